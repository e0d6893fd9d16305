// Shows the upload page with rows in each state, for a screenshot (scripts/screenshot.sh): a private
// local service whose block endpoint answers slowly, five videos dropped on the list, the first
// paused, one whose start is refused (it waits to retry), the others uploading or waiting.
// Needs TAVIX_LOCALSERVICE (the service binary) in the environment.

#include "UploadListDriver.h"
#include "account/AccountInfo.h"
#include "app/StyleSheet.h"
#include "support/LocalService.h"
#include "support/TestFiles.h"
#include "ui/TavixUploadClient.h"

#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setStyleSheet(loadStyleSheet());
    LocalService service;
    if (!service.isRunning())
        return 1;
    QTemporaryDir workDir;
    QTemporaryDir files;
    QDir::setCurrent(workDir.path());
    AccountInfo account;
    account.usrName = QStringLiteral("demo@tavix.local");
    account.userId = account.childUserId = QStringLiteral("80001");
    account.secretKey = QStringLiteral("demo-key");
    account.uploadType = QStringLiteral("1");
    account.packageType = QStringLiteral("专业版");
    account.leftDay = 365;
    service.putAccount({{"email", account.usrName}, {"password", "pw"}, {"userId", account.userId},
                        {"childUserId", account.childUserId}, {"secretKey", account.secretKey}, {"uploadType", "1"},
                        {"cataid", 0},
                        {"cataList", QJsonArray{QJsonObject{{"cataid", 10}, {"parentid", 1}, {"cataname", "教学视频"}}}}});
    service.setFault(QStringLiteral("mkblk"), QStringLiteral("stall"), -1, 30);
    const QStringList names{"第一课 绪论.mp4", "第二课 实验演示.mkv", "宣传片.avi", "课堂实录 2017-11-28.mp4", "片头.flv"};
    QStringList paths;
    for (int i = 0; i < names.size(); ++i)
        paths << writeVaryingFile(files, names.at(i), (i + 1) * 9437184 + i * 123457);

    TavixUploadClient window(&account);
    window.show();
    window.loadUploadData();
    auto *list = window.findChild<QListWidget *>(QStringLiteral("uploadListWidget"));
    const auto rowButton = [list](int row) {
        return list->itemWidget(list->item(row))->findChild<QPushButton *>(QStringLiteral("suspendBtn"));
    };
    // A speed is shown once the row's worker has passed its first requests and sends blocks.
    const auto sending = [list](int row) {
        for (const QLabel *label : list->itemWidget(list->item(row))->findChildren<QLabel *>()) {
            if (label->text().endsWith(QStringLiteral("KB/s")))
                return true;
        }
        return false;
    };
    QTimer poll;
    int step = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (step == 0 && categoriesLoaded(&window) && dropFiles(&window, paths, QPoint(400, 300)))
            step = 1;
        else if (step == 1 && list->count() == names.size() && sending(0) && sending(1)) {
            // Starts are refused from now on, so the row started next shows "连接中" and retries.
            service.setFault(QStringLiteral("init"), QStringLiteral("status500"), -1);
            rowButton(0)->click();
            step = 2;
        }
    });
    poll.start(200);
    return app.exec();
}
