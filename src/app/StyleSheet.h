#pragma once

#include <QString>

// The application style sheet from the resources; empty when it cannot be read.
QString loadStyleSheet();
