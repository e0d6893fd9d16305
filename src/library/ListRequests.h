#pragma once

#include <QString>

// Who asks: the account values every list request is signed with.
struct ListAccount {
    QString childUserId;
    QString secretKey;
};

// Only the first page of 100 videos is ever asked for.
// `cataFlag` "0" includes the subcategories, "1" lists the category alone.
QString videoListUrl(const QString &apiUrl, const ListAccount &account, const QString &cataFlag,
                     const QString &cataId, qint64 ptime);

// A title search over the whole account.
QString videoSearchUrl(const QString &apiUrl, const ListAccount &account, const QString &keyword, qint64 ptime);
