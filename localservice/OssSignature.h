#pragma once

#include <QByteArray>
#include <QString>
#include <httplib.h>
#include <optional>

// What an OSS request addresses: virtual host "bucket.localhost:PORT" or path-style "/bucket/key".
struct OssTarget {
    QString bucket;
    QString object;
};
std::optional<OssTarget> ossTarget(const httplib::Request &req);

struct OssCredentials {
    QString accessKeyId;
    QString accessKeySecret;
    QString securityToken;
};

// Why a request is refused: the OSS error code, message and HTTP status.
struct OssRefusal {
    QString code;
    QString message;
    int status = 403;
};

// The string the client must have signed, rebuilt from what arrived.
QByteArray ossStringToSign(const httplib::Request &req, const OssTarget &target);
// Checks the Authorization header against `credentials`, the security token and the date window.
std::optional<OssRefusal> refuseOssSignature(const httplib::Request &req, const OssTarget &target,
                                             const std::optional<OssCredentials> &credentials);
// The access key id named in "Authorization: OSS id:signature", or empty.
QString ossAccessKeyId(const httplib::Request &req);

// CRC-64/XZ, as answered in "x-oss-hash-crc64ecma".
quint64 ossCrc64(const QByteArray &data);
