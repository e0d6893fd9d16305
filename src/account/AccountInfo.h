#pragma once

#include <QString>

// The signed-in account. Filled by the login dialog on a successful login answer and read by
// everything that calls the service; `secretKey` signs requests and lives in memory only.
struct AccountInfo {
    QString usrName;      // the e-mail address as typed, trimmed
    QString childUserId;  // the effective user id: the {id} path word of the API URLs
    QString remainSpace;  // remaining space in GiB with two decimals, e.g. "12.50"
    QString packageType;
    QString secretKey;
    int leftDay = 0;      // remaining days of the account's package
    QString userId;
    QString uploadType;   // "0" selects the OSS transport, anything else the block transport
};
