#include "account/TavixLogin.h"
#include "api/Curl.h"
#include "app/LogHandler.h"
#include "app/OssLogWriter.h"
#include "app/StyleSheet.h"
#include "app/VersionOption.h"
#include "platform/SingleInstance.h"
#include "ui/TavixUploadClient.h"
#include "upload/transport/UploadEngine.h"

#include <QApplication>
#include <QTranslator>

int main(int argc, char *argv[])
{
    if (printVersionWhenAsked(argc, argv))
        return 0;
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    // The engine's global set-up is not safe once worker threads exist; do it before any of them.
    if (!initialiseUploadEngine())
        return 1;

    QTranslator translator;
    translator.load(QStringLiteral(":/qm/qm/qt_zh_CN.qm"));
    app.installTranslator(&translator);

    if (!acquireSingleInstance())
        return 0;
    qInstallMessageHandler(tavixMessageHandler);
    routeOssLogToProgramLog();

    TavixLogin login(nullptr);
    app.setStyleSheet(loadStyleSheet());

    const QString version = login.checkVersion();
    if (version == QLatin1String("update") || version == QLatin1String("error"))
        return 0;
    if (login.exec() != QDialog::Accepted) {
        // The dialog waits for its workers when destroyed; a login still waiting on a silent server must end.
        quittingFlag().store(true);
        return 0;
    }

    TavixUploadClient window(login.accountInfo());
    window.show();
    // Settings first: the upload list reads the parallel limit and the automatic start from them.
    window.loadSettings();
    window.loadUploadData();
    window.loadHistory();
    return app.exec();
}
