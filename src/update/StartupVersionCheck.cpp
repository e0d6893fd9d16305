/*
 * Runs the start-up check in order. A broken installation shows a box, opens the download page and
 * gives "error". Otherwise the version list decides whether the update dialog appears at all, and
 * the dialog's result becomes "update" or "notUpdate".
 */
#include "update/StartupVersionCheck.h"

#include "ui/MessageInfo.h"
#include "update/UpdateDialog.h"
#include "update/VersionCheck.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

QString runVersionCheck(QWidget *parent)
{
    const VersionCheck::Installation state =
        VersionCheck::installation(QDir::currentPath() + QStringLiteral("/version.ini"));
    if (state != VersionCheck::Installation::Intact) {
        MessageInfo box(parent, QStringLiteral("提示"), VersionCheck::installationFailureText(state),
                        QStringLiteral("确定"), QString());
        box.exec();
        QDesktopServices::openUrl(QUrl(VersionCheck::downloadPageUrl()));
        return QStringLiteral("error");
    }
    const std::optional<VersionCheck::Release> release =
        VersionCheck::announcedRelease(VersionCheck::requestVersionList());
    // With no announced release, or one that offersUpdate turns down, start-up goes on to the
    // login.
    if (!release || !VersionCheck::offersUpdate(*release))
        return QStringLiteral("notUpdate");
    // A digest that may have been changed on the way proves nothing about the installer.
    const bool digestTrusted = VersionCheck::isTrustedSource(VersionCheck::versionListUrl());
    // With an empty digest the dialog never downloads; its button offers the download page
    // instead.
    UpdateDialog dialog(parent, digestTrusted ? release->sha256 : QString());
    return dialog.exec() == QDialog::Accepted ? QStringLiteral("update") : QStringLiteral("notUpdate");
}
