#include "account/TavixLogin.h"
#include "api/Curl.h"
#include "app/LogHandler.h"
#include "app/StyleSheet.h"
#include "app/WriteCheck.h"
#include "platform/SingleInstance.h"
#include "ui/MessageInfo.h"
#include "ui/TavixUploadClient.h"

#include <QApplication>
#include <QDir>
#include <QTranslator>
#include <curl/curl.h>
#include <memory>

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
    // A full disk would otherwise lose every later save without a word. Said before the log takes
    // the messages over, because the log cannot be written either.
    const QString unwritable = unwritableFoldersNotice(QDir::currentPath());
    std::unique_ptr<MessageInfo> unwritableBox;
    if (!unwritable.isEmpty()) {
        qCritical().noquote() << unwritable;
        unwritableBox = std::make_unique<MessageInfo>(nullptr, QStringLiteral("提示"), unwritable,
                                                      QStringLiteral("确定"), QString());
        unwritableBox->show();
    }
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
    // Settings first: the upload list reads the parallel limit and the automatic start from them.
    window.loadSettings();
    window.loadHistory();
    return app.exec();
}
