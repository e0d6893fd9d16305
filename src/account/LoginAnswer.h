#pragma once

#include "account/AccountInfo.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// What the service's login and category answers mean for the login dialog; no widgets here.
namespace LoginAnswer {

// The unsigned login request. Carries the password digests: never log it.
QString loginUrl(const QString &email, const QString &password);
// The signed category request that checks the account's category rights.
QString categoryUrl(const QString &effectiveUserId, const QString &secretKey);

// An answer without "rtoken" is a refusal; the text for the tips label, possibly empty.
bool isAccepted(const QString &answer);
QString refusalText(const QString &answer);

// The `data` object of an accepted answer; nullopt when the answer is not an object holding one.
std::optional<QJsonObject> loginData(const QString &answer);
// Below 1 GiB (negative included) the user is warned, but the login goes on.
bool isSpaceLow(const QJsonObject &data);
AccountInfo accountFromLoginData(const QJsonObject &data, const QString &usrName);

// The category answer: passed, or refused with a text for the tips label (possibly empty).
struct CategoryCheck {
    bool passed = false;
    QString text;
};
CategoryCheck checkCategoryAnswer(const QString &answer);

} // namespace LoginAnswer
