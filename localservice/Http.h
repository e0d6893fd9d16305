#pragma once

#include "Store.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <httplib.h>
#include <optional>

class Service;
struct Fault;

QString queryParam(const httplib::Request &request, const char *name);

void replyJson(httplib::Response &response, const QJsonValue &body, int status = 200);
// The API answer envelope: code, status, message, data.
QJsonObject envelope(int code, const QString &message = QString(), const QJsonValue &data = QJsonValue());

// Checks `ptime` and `sign` of an API request against the account's key; every query parameter but
// `sign` and `unsignedNames` is signed. Returns the refusal message, or nothing when it passes.
std::optional<QString> refuseSignedRequest(const httplib::Request &request, const Account &account,
                                           const QStringList &unsignedNames = {});

// The account whose id is the path word of a signed API request, once its time stamp and signature
// pass and no armed "ptime" refusal applies; otherwise the refusal is answered and nothing returned.
std::optional<Account> signedRequestAccount(Service &service, const httplib::Request &request,
                                            httplib::Response &response, const std::optional<Fault> &custom,
                                            const QStringList &unsignedNames = {});

// The category list as the API answers it.
QJsonArray categoryListJson(const QList<Category> &categories);

// Acts out the endpoint's armed fault. Returns true when the answer is made; a protocol refusal that
// only the endpoint understands is left in `custom`.
bool injectFault(Service &service, const QString &endpoint, httplib::Response &response,
                 std::optional<Fault> *custom = nullptr);
