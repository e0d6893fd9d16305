// A client window in a process of its own, so a test can kill it mid-upload: restores the saved
// list, drops the files named on the command line, and exits once the list has run empty.
// Arguments: working directory, e-mail, user id, secret key, upload type ("0" OSS, "1" block),
// files to add...

#include "UploadListDriver.h"
#include "account/AccountInfo.h"
#include "ui/TavixUploadClient.h"

#include <QDir>
#include <QListWidget>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 6)
        return 2;
    QDir::setCurrent(args.at(1));
    AccountInfo account;
    account.usrName = args.at(2);
    account.userId = args.at(3);
    account.childUserId = args.at(3);
    account.secretKey = args.at(4);
    account.uploadType = args.at(5);
    const QStringList files = args.mid(6);

    TavixUploadClient window(&account);
    window.show();
    window.loadUploadData();
    auto *list = window.findChild<QListWidget *>(QStringLiteral("uploadListWidget"));
    bool dropped = files.isEmpty();
    bool seenRows = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!dropped && categoriesLoaded(&window))
            dropped = dropFiles(&window, files);
        seenRows = seenRows || list->count() > 0;
        if (dropped && seenRows && list->count() == 0)
            app.quit();
    });
    poll.start(50);
    return app.exec();
}
