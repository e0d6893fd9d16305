// What a test may switch on or look at. Only reachable on loopback, like the whole service.
#include "Http.h"
#include "Service.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

QJsonObject bodyObject(const httplib::Request &req)
{
    // A body that is not a JSON object gives an empty object, so every field falls back to its
    // default.
    return QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
}

void setFault(Service &service, const httplib::Request &req, httplib::Response &res)
{
    const QJsonObject o = bodyObject(req);
    const QString endpoint = o.value(QStringLiteral("endpoint")).toString();
    // endpoint is the only required field.
    if (endpoint.isEmpty()) {
        replyJson(res, envelope(400, QStringLiteral("endpoint missing")), 400);
        return;
    }
    // A missing kind or value becomes an empty string and missing seconds become 0.
    Fault fault{o.value(QStringLiteral("kind")).toString(), o.value(QStringLiteral("seconds")).toInt(),
                o.value(QStringLiteral("value")).toString()};
    // count defaults to 1 when the body gives none.
    service.faults().set(endpoint, fault, o.value(QStringLiteral("count")).toInt(1));
    replyJson(res, envelope(200));
}

void putAccount(Service &service, const httplib::Request &req, httplib::Response &res)
{
    const QJsonObject o = bodyObject(req);
    // The "password" field is hashed the same way as for the demo accounts.
    const Account account = Store::accountFromJson(o);
    // email is the table's key and userId owns the categories, so neither may be empty.
    if (account.email.isEmpty() || account.userId.isEmpty()) {
        replyJson(res, envelope(400, QStringLiteral("email and userId are required")), 400);
        return;
    }
    service.store().putAccount(account);
    // The category list is replaced only when cataList is present; an empty array removes all of
    // the account's categories.
    if (o.contains(QStringLiteral("cataList"))) {
        QList<Category> list;
        for (const QJsonValue &v : o.value(QStringLiteral("cataList")).toArray()) {
            const QJsonObject c = v.toObject();
            // A missing cataid is 0, which lets addCategory pick the next free id; a missing
            // parentid is also read as 0 here.
            list.append({static_cast<qint64>(c.value(QStringLiteral("cataid")).toDouble()),
                         static_cast<qint64>(c.value(QStringLiteral("parentid")).toDouble()),
                         c.value(QStringLiteral("cataname")).toString()});
        }
        service.store().setCategories(account.userId, list);
    }
    replyJson(res, envelope(200));
}

void listCategories(Service &service, const httplib::Request &req, httplib::Response &res)
{
    // Without a userId the query looks for an empty user id and answers an empty list.
    replyJson(res, envelope(200, QString(), categoryListJson(service.store().categories(queryParam(req, "userId")))));
}

} // namespace

void registerTestRoutes(Service &service)
{
    service.api.Post("/__test/fault", [&service](const httplib::Request &req, httplib::Response &res) {
        setFault(service, req, res);
    });
    service.api.Get("/__test/fault", [&service](const httplib::Request &req, httplib::Response &res) {
        const bool armed = service.faults().isArmed(queryParam(req, "endpoint"));
        replyJson(res, envelope(200, QString(), QJsonObject{{QStringLiteral("armed"), armed}}));
    });
    // {"probability": 0.1, "seed": 1, "stallSeconds": 40}: random faults on the upload endpoints.
    service.api.Post("/__test/randomFaults", [&service](const httplib::Request &req, httplib::Response &res) {
        const QJsonObject o = bodyObject(req);
        // The seed is read as an int and converted, so a negative seed wraps around to a large
        // unsigned value.
        service.faults().setRandom(o.value(QStringLiteral("probability")).toDouble(),
                                   static_cast<quint32>(o.value(QStringLiteral("seed")).toInt()),
                                   o.value(QStringLiteral("stallSeconds")).toInt());
        replyJson(res, envelope(200));
    });
    service.api.Get("/__test/randomFaults", [&service](const httplib::Request &, httplib::Response &res) {
        replyJson(res, envelope(200, QString(), service.faults().randomCounts()));
    });
    service.api.Post("/__test/reset", [&service](const httplib::Request &, httplib::Response &res) {
        // Only faults are cleared; accounts, categories and uploads stay.
        service.faults().clear();
        replyJson(res, envelope(200));
    });
    service.api.Post("/__test/account", [&service](const httplib::Request &req, httplib::Response &res) {
        putAccount(service, req, res);
    });
    service.api.Get("/__test/categories", [&service](const httplib::Request &req, httplib::Response &res) {
        listCategories(service, req, res);
    });
}
