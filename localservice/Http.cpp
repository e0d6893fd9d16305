/*
 * Shared pieces of the API route handlers: reading query parameters, writing JSON answers in the
 * code/status/message/data envelope, checking a signed request's time stamp and signature, finding
 * the signing account, and acting out armed faults. A handler calls injectFault() first and hands
 * the protocol fault it leaves behind to signedRequestAccount(), which can turn an armed "ptime"
 * into a refusal. Refusals made here are already written into the response, so the handler only
 * has to return.
 */
#include "Http.h"

#include "Service.h"
#include "api/Clock.h"
#include "api/RequestSignature.h"

#include <QJsonDocument>

namespace {

// How far a request's clock may be from the service's.
constexpr qint64 ptimeWindowMs = 10 * 60 * 1000;

} // namespace

QString queryParam(const httplib::Request &request, const char *name)
{
    // An absent parameter reads as an empty string.
    return QString::fromStdString(request.get_param_value(name));
}

void replyJson(httplib::Response &response, const QJsonValue &body, int status)
{
    // Only arrays are written as arrays; any other value goes through toObject(), so a non-object
    // value becomes {}.
    const QByteArray text = body.isArray() ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                                           : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    // The HTTP status is separate from the envelope code and defaults to 200, so most refusals go
    // out as HTTP 200 with code 400.
    response.status = status;
    response.set_content(text.toStdString(), "application/json; charset=utf-8");
}

QJsonObject envelope(int code, const QString &message, const QJsonValue &data)
{
    return {{QStringLiteral("code"), code},
            {QStringLiteral("status"), code == 200 ? QStringLiteral("success") : QStringLiteral("error")},
            {QStringLiteral("message"), message},
            {QStringLiteral("data"), data}};
}

std::optional<QString> refuseSignedRequest(const httplib::Request &request, const Account &account,
                                           const QStringList &unsignedNames)
{
    bool numeric = false;
    const qint64 ptime = queryParam(request, "ptime").toLongLong(&numeric);
    // Both bounds use the same ten-minute window: a ptime more than that ahead, or not a number,
    // is illegal; one more than that behind is too old.
    if (!numeric || ptime > Clock::currentPtime() + ptimeWindowMs)
        return QStringLiteral("ptime is illegal.");
    if (ptime < Clock::currentPtime() - ptimeWindowMs)
        return QStringLiteral("ptime is too old.");
    SignedPairs pairs;
    // Pairs are collected in the order request.params holds them.
    for (const auto &param : request.params) {
        const QString name = QString::fromStdString(param.first);
        if (name != QLatin1String("sign") && !unsignedNames.contains(name))
            pairs.append({name, QString::fromStdString(param.second)});
    }
    if (requestSignature(pairs, account.secretKey) != queryParam(request, "sign"))
        return QStringLiteral("sign error");
    return std::nullopt;
}

std::optional<Account> signedRequestAccount(Service &service, const httplib::Request &request,
                                            httplib::Response &response, const std::optional<Fault> &custom,
                                            const QStringList &unsignedNames)
{
    const std::optional<Account> account = service.store().accountById(QString::fromStdString(request.matches[1]));
    if (!account) {
        replyJson(response, envelope(400, QStringLiteral("user is not exist")));
        return std::nullopt;
    }
    std::optional<QString> refusal = refuseSignedRequest(request, *account, unsignedNames);
    // An armed "ptime" refusal applies only to a request that otherwise passes, so a real refusal
    // keeps its own message.
    if (!refusal && custom && custom->kind == QLatin1String("ptime"))
        refusal = QStringLiteral("ptime is too old.");
    if (refusal) {
        replyJson(response, envelope(400, *refusal));
        return std::nullopt;
    }
    return account;
}

QJsonArray categoryListJson(const QList<Category> &categories)
{
    QJsonArray list;
    for (const Category &c : categories)
        list.append(QJsonObject{{QStringLiteral("cataid"), static_cast<double>(c.cataid)},
                                {QStringLiteral("parentid"), static_cast<double>(c.parentid)},
                                {QStringLiteral("cataname"), c.cataname}});
    return list;
}

bool injectFault(Service &service, const QString &endpoint, httplib::Response &response,
                 std::optional<Fault> *custom)
{
    const std::optional<Fault> fault = service.faults().take(endpoint);
    if (!fault)
        return false;
    if (fault->kind == QLatin1String("status500")) {
        replyJson(response, envelope(500, QStringLiteral("internal error")), 500);
        return true;
    }
    if (fault->kind == QLatin1String("garbage")) {
        response.set_content("<html>garbage</html>", "text/html");
        return true;
    }
    if (fault->kind == QLatin1String("drop")) {
        // Announce a body and never send it: the peer sees the connection cut mid-answer.
        response.set_content_provider(1024, "application/json",
                                      [](size_t, size_t, httplib::DataSink &) { return false; });
        return true;
    }
    // A stall only delays: after the pause the function returns false and the endpoint answers
    // normally.
    if (fault->kind == QLatin1String("stall")) {
        service.stall(fault->seconds);
        return false;
    }
    // Any other kind is a protocol fault; a caller that passes no pointer has it consumed without
    // effect.
    if (custom)
        *custom = fault;
    return false;
}
