/*
 * Validates signed requests in an OSS-like scheme for a local service. ossTarget takes bucket and
 * object from either a "bucket.localhost" host or a "/bucket/object" path. ossStringToSign builds
 * the canonical text from the method, content headers, date, sorted x-oss- headers, the resource
 * and selected query keys. ossAccessKeyId reads the key id from the Authorization header, so the
 * caller can look up credentials before calling refuseOssSignature. That function runs its checks
 * in a fixed order and returns the first refusal, or nothing when the request passes. ossCrc64
 * computes a 64-bit CRC over a byte buffer.
 */
#include "OssSignature.h"

#include "api/Clock.h"

#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QStringList>
#include <QUrl>
#include <array>

namespace {

// How far the client's Date may be from the service's clock.
constexpr qint64 dateWindowSeconds = 15 * 60;

// Only query keys in this list enter the signed resource, and they are matched case-sensitively.
const QStringList signedSubResources = {
    QStringLiteral("acl"), QStringLiteral("uploadId"), QStringLiteral("uploads"), QStringLiteral("partNumber"),
    QStringLiteral("response-content-type"), QStringLiteral("response-content-language"),
    QStringLiteral("response-expires"), QStringLiteral("response-cache-control"),
    QStringLiteral("response-content-disposition"), QStringLiteral("response-content-encoding"),
    QStringLiteral("append"), QStringLiteral("position"), QStringLiteral("lifecycle"), QStringLiteral("delete"),
    QStringLiteral("live"), QStringLiteral("status"), QStringLiteral("comp"), QStringLiteral("vod"),
    QStringLiteral("startTime"), QStringLiteral("endTime"), QStringLiteral("x-oss-process"),
    QStringLiteral("security-token")};

QByteArray header(const httplib::Request &req, const char *name)
{
    return QByteArray::fromStdString(req.get_header_value(name));
}

QByteArray dateHeader(const httplib::Request &req)
{
    // x-oss-date takes precedence over Date, both in the signed text and in the skew check.
    return req.has_header("x-oss-date") ? header(req, "x-oss-date") : header(req, "Date");
}

// Names are lowercased and values trimmed, then the pairs are sorted by name and then value. For
// example, "X-OSS-Meta-B:  2 " and "x-oss-acl: private" give
// "x-oss-acl:private\nx-oss-meta-b:2\n". The result is empty when there are no such headers.
QByteArray canonicalHeaders(const httplib::Request &req)
{
    QList<QPair<QByteArray, QByteArray>> lines;
    for (const auto &h : req.headers) {
        const QByteArray name = QByteArray::fromStdString(h.first).toLower();
        if (name.startsWith("x-oss-"))
            lines.append({name, QByteArray::fromStdString(h.second).trimmed()});
    }
    std::sort(lines.begin(), lines.end());
    QByteArray text;
    for (const auto &line : lines)
        text += line.first + ':' + line.second + '\n';
    return text;
}

// Repeated keys appear once and are sorted case-insensitively. A value is appended only when it is
// non-empty, so "?uploadId=7&acl" yields "?acl&uploadId=7".
QByteArray subResources(const httplib::Request &req)
{
    QStringList keys;
    for (const auto &p : req.params) {
        const QString key = QString::fromStdString(p.first);
        if (signedSubResources.contains(key) && !keys.contains(key))
            keys.append(key);
    }
    std::sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    QByteArray text;
    for (const QString &key : keys) {
        text += text.isEmpty() ? '?' : '&';
        text += key.toUtf8();
        const std::string value = req.get_param_value(key.toStdString().c_str());
        if (!value.empty())
            text += '=' + QByteArray::fromStdString(value);
    }
    return text;
}

std::optional<QDateTime> parseHttpDate(const QByteArray &text)
{
    // The C locale fixes English day and month names, and the text must end in a literal GMT.
    QDateTime date = QLocale::c().toDateTime(QString::fromLatin1(text), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!date.isValid())
        return std::nullopt;
    // The zone is set to UTC because the format names GMT.
    date.setTimeSpec(Qt::UTC);
    return date;
}

// Every byte is visited with no early exit, so the running time does not depend on where the first
// mismatch lies. Only a length difference returns early.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (int i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// The signature is the text after the last colon, or empty when there is no colon.
QByteArray authorizationSignature(const httplib::Request &req)
{
    const QByteArray value = header(req, "Authorization");
    const int colon = value.lastIndexOf(':');
    return colon < 0 ? QByteArray() : value.mid(colon + 1);
}

} // namespace

std::optional<OssTarget> ossTarget(const httplib::Request &req)
{
    // Any port is stripped from Host before matching.
    const QString host = QString::fromStdString(req.get_header_value("Host")).section(QLatin1Char(':'), 0, 0);
    const QString path = QString::fromStdString(req.path);
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    OssTarget target;
    // "photos.localhost" with path "/a/b.jpg" gives bucket "photos" and object "a/b.jpg".
    // Otherwise "/photos/a/b.jpg" gives the same result from the path alone.
    if (host.endsWith(QLatin1String(".localhost"))) {
        target.bucket = host.left(host.size() - int(sizeof(".localhost") - 1));
        target.object = path.mid(1);
    } else {
        target.bucket = path.mid(1).section(QLatin1Char('/'), 0, 0);
        target.object = path.mid(1).section(QLatin1Char('/'), 1);
    }
    // Requests for the root or a bare bucket yield no target.
    if (target.bucket.isEmpty() || target.object.isEmpty())
        return std::nullopt;
    return target;
}

QByteArray ossStringToSign(const httplib::Request &req, const OssTarget &target)
{
    // Absent headers still add an empty line, so each field keeps its line position.
    QByteArray text = QByteArray::fromStdString(req.method) + '\n';
    text += header(req, "Content-MD5") + '\n';
    text += header(req, "Content-Type") + '\n';
    text += dateHeader(req) + '\n';
    text += canonicalHeaders(req);
    // The resource comes from the parsed target, not the raw path, so both addressing styles sign
    // the same text.
    text += '/' + target.bucket.toUtf8() + '/' + target.object.toUtf8();
    text += subResources(req);
    return text;
}

QString ossAccessKeyId(const httplib::Request &req)
{
    const QByteArray value = header(req, "Authorization");
    // "OSS AK1:sig" yields "AK1", the text between the prefix and the last colon.
    if (!value.startsWith("OSS ") || !value.contains(':'))
        return QString();
    return QString::fromUtf8(value.mid(4, value.lastIndexOf(':') - 4));
}

std::optional<OssRefusal> refuseOssSignature(const httplib::Request &req, const OssTarget &target,
                                             const std::optional<OssCredentials> &credentials)
{
    // The checks run in order, so the first failing one decides the error code.
    if (!credentials)
        return OssRefusal{QStringLiteral("InvalidAccessKeyId"), QStringLiteral("The OSS Access Key Id you provided does not exist in our records.")};
    if (!sameBytes(header(req, "x-oss-security-token"), credentials->securityToken.toUtf8()))
        return OssRefusal{QStringLiteral("InvalidSecurityToken"), QStringLiteral("The security token you provided is invalid.")};
    const std::optional<QDateTime> date = parseHttpDate(dateHeader(req));
    if (!date)
        return OssRefusal{QStringLiteral("AccessDenied"), QStringLiteral("The request carries no valid date.")};
    // The absolute value limits requests dated in the past and in the future alike, to 15 minutes
    // either way.
    if (qAbs(date->secsTo(Clock::now())) > dateWindowSeconds)
        return OssRefusal{QStringLiteral("RequestTimeTooSkewed"), QStringLiteral("The difference between the request time and the current time is too large.")};
    // The expected signature is the Base64 of HMAC-SHA1 over the canonical text, keyed by the
    // secret.
    const QByteArray expected = QMessageAuthenticationCode::hash(ossStringToSign(req, target),
                                                                 credentials->accessKeySecret.toUtf8(),
                                                                 QCryptographicHash::Sha1)
                                    .toBase64();
    if (!sameBytes(authorizationSignature(req), expected))
        return OssRefusal{QStringLiteral("SignatureDoesNotMatch"), QStringLiteral("The request signature we calculated does not match the signature you provided.")};
    return std::nullopt;
}

quint64 ossCrc64(const QByteArray &data)
{
    // The table is built once, on the first call, with a reflected bitwise loop over each byte
    // value.
    static const std::array<quint64, 256> table = [] {
        std::array<quint64, 256> t{};
        for (quint64 n = 0; n < 256; ++n) {
            quint64 crc = n;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1) ? (crc >> 1) ^ 0xC96C5795D7870F42ULL : crc >> 1;
            t[n] = crc;
        }
        return t;
    }();
    // The register starts as all ones and is inverted at the end, so empty input returns 0.
    quint64 crc = ~0ULL;
    for (const char byte : data)
        crc = table[(crc ^ static_cast<unsigned char>(byte)) & 0xff] ^ (crc >> 8);
    return ~crc;
}
