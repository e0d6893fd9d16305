#pragma once

#include "Store.h"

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

// Acts out the endpoint's armed fault. Returns true when the answer is made; a protocol refusal that
// only the endpoint understands is left in `custom`.
bool injectFault(Service &service, const QString &endpoint, httplib::Response &response,
                 std::optional<Fault> *custom = nullptr);
