#include "account/TavixLogin.h"
#include "api/Curl.h"
#include "app/LogHandler.h"
#include "app/StyleSheet.h"
#include "platform/SingleInstance.h"
#include "ui/TavixUploadClient.h"

#include <QApplication>
#include <QTranslator>
#include <curl/curl.h>

int main(int argc, char *argv[])
{
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    // libcurl's global set-up is not safe once worker threads exist; do it before any of them.
    curl_global_init(CURL_GLOBAL_ALL);

    QTranslator translator;
    translator.load(QStringLiteral(":/qm/qm/qt_zh_CN.qm"));
    app.installTranslator(&translator);

    if (!acquireSingleInstance())
        return 0;
    qInstallMessageHandler(tavixMessageHandler);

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
    window.loadUploadData();
    return app.exec();
}
