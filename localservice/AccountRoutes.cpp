// Sign-in and the category tree.
#include "Http.h"
#include "Service.h"

#include <QJsonArray>
#include <QUuid>

namespace {

// Builds the data object of a successful login from the stored account, with remainBytes cast to
// double, the JSON number type.
QJsonObject loginData(const Account &a)
{
    return {{QStringLiteral("leftDay"), a.leftDay},
            {QStringLiteral("remainBytes"), static_cast<double>(a.remainBytes)},
            {QStringLiteral("userId"), a.userId},
            {QStringLiteral("childUserId"), a.childUserId},
            {QStringLiteral("packageType"), a.packageType},
            {QStringLiteral("uploadType"), a.uploadType},
            {QStringLiteral("secretKey"), a.secretKey}};
}

void login(Service &service, const httplib::Request &req, httplib::Response &res)
{
    // When injectFault returns true for "login", the response is left as it set it and no account
    // is looked up.
    if (injectFault(service, QStringLiteral("login"), res))
        return;
    const std::optional<Account> account = service.store().accountByEmail(queryParam(req, "email"));
    if (!account) {
        replyJson(res, envelope(400, QStringLiteral("user is not exist")));
        return;
    }
    // The SHA-1 and MD5 query parameters must both match the stored values, and a mismatch in
    // either gives the same password error.
    if (queryParam(req, "password") != account->passwordSha1 || queryParam(req, "passwordMd5") != account->passwordMd5) {
        replyJson(res, envelope(400, QStringLiteral("password error")));
        return;
    }
    // A non-empty loginError refuses an otherwise correct sign-in with that text, still under code
    // 400.
    if (!account->loginError.isEmpty()) {
        replyJson(res, envelope(400, account->loginError));
        return;
    }
    QJsonObject answer = envelope(200, QString(), loginData(*account));
    // Each successful login gets a fresh random rtoken of 32 hex digits without braces or dashes,
    // placed beside data rather than inside it.
    answer.insert(QStringLiteral("rtoken"), QUuid::createUuid().toString(QUuid::Id128));
    replyJson(res, answer);
}

void categories(Service &service, const httplib::Request &req, httplib::Response &res)
{
    std::optional<Fault> custom;
    // custom is filled by injectFault and then handed on to signedRequestAccount.
    if (injectFault(service, QStringLiteral("cata"), res, &custom))
        return;
    const std::optional<Account> account = signedRequestAccount(service, req, res, custom);
    // With no account, this handler returns without writing to res itself.
    if (!account)
        return;
    const QJsonObject data{{QStringLiteral("userLevel"), account->userLevel},
                           {QStringLiteral("cataid"), static_cast<double>(account->rootCataId)},
                           {QStringLiteral("cataList"), categoryListJson(service.store().categories(account->userId))}};
    replyJson(res, envelope(200, QString(), data));
}

} // namespace

void registerAccountRoutes(Service &service)
{
    // The handlers capture service by reference, so it must outlive the routes registered on its
    // api.
    service.api.Get("/v2/user/login", [&service](const httplib::Request &req, httplib::Response &res) {
        login(service, req, res);
    });
    service.api.Get(R"(/v2/video/([^/]+)/cata)", [&service](const httplib::Request &req, httplib::Response &res) {
        categories(service, req, res);
    });
}
