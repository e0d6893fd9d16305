#include "account/TavixLogin.h"
#include "api/Curl.h"
#include "app/LogHandler.h"
#include "app/OssLogWriter.h"
#include "app/StyleSheet.h"
#include "app/VersionOption.h"
#include "app/WriteCheck.h"
#include "platform/SingleInstance.h"
#include "ui/MessageInfo.h"
#include "ui/TavixUploadClient.h"
#include "upload/transport/UploadEngine.h"

#include <QApplication>
#include <QDir>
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
