#pragma once

#include "account/AccountInfo.h"
#include "api/Curl.h"
#include "ossclient/aos_http_io.h"
#include "support/LocalService.h"
#include "ui/TavixUploadClient.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

// A signed-in account of the block transport that acts as itself (no child account).
inline AccountInfo windowAccount(const QString &email, const QString &userId, const QString &secretKey)
{
    AccountInfo account;
    account.usrName = email;
    account.userId = account.childUserId = userId;
    account.secretKey = secretKey;
    account.uploadType = QStringLiteral("1");
    return account;
}

// One category of the tree the service hands out.
inline QJsonObject categoryElement(int id, int parent, const QString &name)
{
    return {{QStringLiteral("cataid"), id}, {QStringLiteral("parentid"), parent}, {QStringLiteral("cataname"), name}};
}

// Puts the signed-in `account` on the service, so the main window opened for it loads `cataList`
// under the root category `rootCataId` (0 or 1: the whole tree, another id: a restricted account).
inline void putWindowAccount(LocalService &service, const AccountInfo &account, int rootCataId,
                             const QJsonArray &cataList)
{
    service.putAccount({{QStringLiteral("email"), account.usrName},
                        {QStringLiteral("password"), QStringLiteral("pw")},
                        {QStringLiteral("userId"), account.userId},
                        {QStringLiteral("childUserId"), account.childUserId},
                        {QStringLiteral("secretKey"), account.secretKey},
                        {QStringLiteral("cataid"), rootCataId},
                        {QStringLiteral("cataList"), cataList}});
}

// What the main window's tests share: a private local service, a working directory of their own (the
// window keeps the account's files below it), the signed-in account and the window opened for it.
class WindowFixture {
protected:
    // For initTestCase: false when the service did not start or the directory cannot be entered.
    bool startUp() { return service.isRunning() && QDir::setCurrent(workingDir.path()); }

    // For cleanup: closes the window the test left and undoes what the window set process-wide.
    void closeWindow()
    {
        delete window;
        window = nullptr;
        // Only the closing flow shuts the library down; a window that stayed open leaves it running.
        aos_http_io_deinitialize();
        // The flag is process-wide; a test that closed the window must not abort the next test's requests.
        quittingFlag().store(false);
    }

    template <typename T>
    T *child(const char *name) const { return window->findChild<T *>(QLatin1String(name)); }

    LocalService service;
    QTemporaryDir workingDir;
    AccountInfo account;
    TavixUploadClient *window = nullptr;
};
