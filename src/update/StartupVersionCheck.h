#pragma once

#include <QString>

class QWidget;

// The version check of start-up: "notUpdate" (go on to the login), "update" (the verified installer
// runs, quit) or "error" (the installation is broken and the download page is open, quit). Its boxes
// and the update dialog are children of `parent`.
QString runVersionCheck(QWidget *parent);
