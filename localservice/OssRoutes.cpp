// The object storage endpoint (multipart upload only) on `service.oss`, its callback receiver on
// `service.api`, and the test-only endpoints that hand out credentials and look at stored objects.
#include "Http.h"
#include "OssSignature.h"
#include "Service.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QXmlStreamReader>
#include <stdexcept>

namespace {

// One path serves three roles: the route the receiver is registered on, the only path
// answerCallback() accepts in a callbackUrl, and the tail of the URL ossCallbackUrl() hands out.
const char callbackPath[] = "/v2/ossupload/callback";
// A part list of 10000 entries stays well below this.
constexpr int maxCompleteBody = 4 * 1024 * 1024;

void createTables(Service &service)
{
    // Each table is created only if missing, so data survives a second registration. The keys make
    // a re-sent part replace the earlier one and a second complete of the same bucket and object
    // replace the stored object; oss_requests keeps ETag presence as 0 or 1.
    service.store().createTables({
                 "CREATE TABLE IF NOT EXISTS oss_credentials (accessKeyId TEXT PRIMARY KEY, accessKeySecret TEXT, "
                 "securityToken TEXT)",
                 "CREATE TABLE IF NOT EXISTS oss_uploads (uploadId TEXT PRIMARY KEY, bucket TEXT, object TEXT)",
                 "CREATE TABLE IF NOT EXISTS oss_parts (uploadId TEXT, partNumber INTEGER, etag TEXT, size INTEGER, "
                 "lastModified TEXT, PRIMARY KEY (uploadId, partNumber))",
                 "CREATE TABLE IF NOT EXISTS oss_objects (bucket TEXT, object TEXT, size INTEGER, sha256 TEXT, "
                 "PRIMARY KEY (bucket, object))",
                 "CREATE TABLE IF NOT EXISTS oss_callbacks (id INTEGER PRIMARY KEY AUTOINCREMENT, body TEXT)",
                 "CREATE TABLE IF NOT EXISTS oss_requests (id INTEGER PRIMARY KEY AUTOINCREMENT, method TEXT, "
                 "object TEXT, uploadId TEXT, partNumber INTEGER, contentType TEXT, callback INTEGER, status INTEGER, "
                 "etag INTEGER)"
    });
}

QString randomHex(int bytes)
{
    // Each byte becomes two upper-case hex digits, so randomHex(16) is 32 characters. The system
    // generator is used, so ids differ between runs even when the fault generator is seeded.
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char &c : raw)
        c = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex().toUpper());
}

// ---- answers ------------------------------------------------------------------------------------

QString xmlText(const QString &text) { return text.toHtmlEscaped(); }

void replyXml(httplib::Response &res, const QString &xml, int status = 200)
{
    // Every XML answer gets the declaration prepended and a fresh 24-character request id.
    res.status = status;
    res.set_header("x-oss-request-id", randomHex(12).toStdString());
    res.set_content(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n").append(xml).toStdString(),
                    "application/xml");
}

void replyError(httplib::Response &res, const OssRefusal &refusal)
{
    // Code and message are escaped; the status comes from the refusal, such as 404 for
    // noSuchUpload().
    replyXml(res,
             QStringLiteral("<Error>\n  <Code>%1</Code>\n  <Message>%2</Message>\n  <HostId>localhost</HostId>\n</Error>\n")
                 .arg(xmlText(refusal.code), xmlText(refusal.message)),
             refusal.status);
}

OssRefusal noSuchUpload()
{
    return {QStringLiteral("NoSuchUpload"), QStringLiteral("The specified upload does not exist."), 404};
}

OssRefusal notImplemented()
{
    return {QStringLiteral("NotImplemented"), QStringLiteral("Only multipart uploads are served."), 501};
}

// ---- state --------------------------------------------------------------------------------------

QString ossDir(Service &service, const QString &sub)
{
    // The directory is created on each call, so callers can open files below it straight away.
    const QString path = service.dataDir() + QStringLiteral("/oss/") + sub;
    QDir().mkpath(path);
    return path;
}

// Stored names come from the service's own hex ids and digests, never from the request's path.
QString partPath(Service &service, const QString &uploadId, int partNumber)
{
    // Parts live at parts/<uploadId>/<partNumber>; callers check uploadMatches() first, so the id
    // is one that initiate() issued.
    return ossDir(service, QStringLiteral("parts/") + uploadId) + QLatin1Char('/') + QString::number(partNumber);
}

QString objectPath(Service &service, const OssTarget &target)
{
    // The file name is the SHA-256 hex of "bucket/object", 64 characters, so one target always
    // maps to one file: a later complete overwrites it and receiveCallback() can find it again
    // from the names alone.
    const QByteArray digest =
        QCryptographicHash::hash((target.bucket + QLatin1Char('/') + target.object).toUtf8(), QCryptographicHash::Sha256);
    return ossDir(service, QStringLiteral("objects")) + QLatin1Char('/') + QString::fromLatin1(digest.toHex());
}

std::optional<OssCredentials> credentialsFor(Service &service, const QString &accessKeyId)
{
    // An unknown access key yields no credentials, which reach refuseOssSignature() as nothing.
    return service.store().withDatabase([&](QSqlDatabase &db) -> std::optional<OssCredentials> {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT accessKeySecret, securityToken FROM oss_credentials WHERE accessKeyId = ?"));
        q.addBindValue(accessKeyId);
        execOrThrow(q);
        if (!q.next())
            return std::nullopt;
        return OssCredentials{accessKeyId, q.value(0).toString(), q.value(1).toString()};
    });
}

// The upload must exist and belong to the addressed object.
bool uploadMatches(Service &service, const QString &uploadId, const OssTarget &target)
{
    // An upload id used with another bucket or object counts as unknown and gets NoSuchUpload.
    return service.store().withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT 1 FROM oss_uploads WHERE uploadId = ? AND bucket = ? AND object = ?"));
        q.addBindValue(uploadId);
        q.addBindValue(target.bucket);
        q.addBindValue(target.object);
        execOrThrow(q);
        return q.next();
    });
}

struct StoredPart {
    int number = 0;
    QString etag;
    qint64 size = 0;
    QString lastModified;
};

QList<StoredPart> storedParts(Service &service, const QString &uploadId)
{
    return service.store().withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        // Parts come back in ascending part number, which listParts() relies on for its marker and
        // truncation.
        q.prepare(QStringLiteral("SELECT partNumber, etag, size, lastModified FROM oss_parts WHERE uploadId = ? "
                                 "ORDER BY partNumber"));
        q.addBindValue(uploadId);
        execOrThrow(q);
        QList<StoredPart> parts;
        while (q.next())
            parts.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toLongLong(), q.value(3).toString()});
        return parts;
    });
}

// ---- the request gate ---------------------------------------------------------------------------

// Parses the target and checks framing and signature; answers the refusal itself.
std::optional<OssTarget> admit(Service &service, const httplib::Request &req, httplib::Response &res)
{
    // Framing is checked before the target and the signature, so such a request is refused even
    // when nothing else about it is valid.
    if (req.has_header("Content-Length") && req.has_header("Transfer-Encoding")) {
        replyError(res, {QStringLiteral("InvalidRequest"),
                         QStringLiteral("A request may not carry both Content-Length and Transfer-Encoding."), 400});
        return std::nullopt;
    }
    const std::optional<OssTarget> target = ossTarget(req);
    if (!target) {
        replyError(res, {QStringLiteral("InvalidObjectName"), QStringLiteral("Bucket or object name missing."), 400});
        return std::nullopt;
    }
    // The key id is read from the request, and its stored credentials, if any, go to the signature
    // check.
    const std::optional<OssRefusal> refusal =
        refuseOssSignature(req, *target, credentialsFor(service, ossAccessKeyId(req)));
    if (refusal) {
        replyError(res, *refusal);
        return std::nullopt;
    }
    return target;
}

// Generic faults are acted out here; the protocol ones that all operations share too.
bool faultAnswered(Service &service, const QString &endpoint, httplib::Response &res, std::optional<Fault> *custom)
{
    // custom must not be null here; it is read right after injectFault().
    if (injectFault(service, endpoint, res, custom))
        return true;
    if (!*custom)
        return false;
    const QString kind = (*custom)->kind;
    // badXml answers 200 with a document that never closes; notErrorRoot answers 400 with a root
    // other than Error; errorXml puts the fault's value in the Error code. Any other kind is left
    // to the caller.
    if (kind == QLatin1String("badXml")) {
        replyXml(res, QStringLiteral("<Result><Unclosed></Result>"));
        return true;
    }
    if (kind == QLatin1String("notErrorRoot")) {
        replyXml(res, QStringLiteral("<Oops><Code>Hidden</Code></Oops>"), 400);
        return true;
    }
    if (kind == QLatin1String("errorXml")) {
        replyError(res, {(*custom)->value, QStringLiteral("Refused on request."), 400});
        return true;
    }
    return false;
}

// The upload id and its parts are gone, as after a complete or when the service drops an upload.
void forgetUpload(Service &service, const QString &uploadId)
{
    service.store().withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        // One query object runs both deletes, the part rows before the upload row; the part files
        // go afterwards.
        for (const char *sql : {"DELETE FROM oss_parts WHERE uploadId = ?", "DELETE FROM oss_uploads WHERE uploadId = ?"}) {
            q.prepare(QString::fromLatin1(sql));
            q.addBindValue(uploadId);
            execOrThrow(q);
        }
        return 0;
    });
    QDir(ossDir(service, QStringLiteral("parts/") + uploadId)).removeRecursively();
}

// ---- initiate -----------------------------------------------------------------------------------

void initiate(Service &service, const OssTarget &target, httplib::Response &res)
{
    // Upload ids are 32 upper-case hex characters.
    const QString uploadId = randomHex(16);
    service.store().withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO oss_uploads (uploadId, bucket, object) VALUES (?, ?, ?)"));
        q.addBindValue(uploadId);
        q.addBindValue(target.bucket);
        q.addBindValue(target.object);
        execOrThrow(q);
        return 0;
    });
    // Bucket and key are escaped; the hex upload id goes in as it is.
    replyXml(res, QStringLiteral("<InitiateMultipartUploadResult>\n  <Bucket>%1</Bucket>\n  <Key>%2</Key>\n"
                                 "  <UploadId>%3</UploadId>\n</InitiateMultipartUploadResult>\n")
                      .arg(xmlText(target.bucket), xmlText(target.object), uploadId));
}

// ---- upload part --------------------------------------------------------------------------------

void recordPart(Service &service, const QString &uploadId, const StoredPart &part)
{
    service.store().withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        // Sending a part number again keeps only the newest ETag, size and time.
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO oss_parts (uploadId, partNumber, etag, size, lastModified) "
                                 "VALUES (?, ?, ?, ?, ?)"));
        q.addBindValue(uploadId);
        q.addBindValue(part.number);
        q.addBindValue(part.etag);
        q.addBindValue(part.size);
        q.addBindValue(part.lastModified);
        execOrThrow(q);
        return 0;
    });
}

void uploadPart(Service &service, const httplib::Request &req, const OssTarget &target, httplib::Response &res)
{
    const QString uploadId = queryParam(req, "uploadId");
    bool numeric = false;
    const int number = queryParam(req, "partNumber").toInt(&numeric);
    // The part number is checked first and the upload next, so neither refusal consumes an armed
    // fault.
    if (!numeric || number < 1 || number > 10000) {
        replyError(res, {QStringLiteral("InvalidArgument"), QStringLiteral("Part number must be 1 to 10000."), 400});
        return;
    }
    if (!uploadMatches(service, uploadId, target)) {
        replyError(res, noSuchUpload());
        return;
    }
    std::optional<Fault> custom;
    if (faultAnswered(service, QStringLiteral("oss.uploadPart"), res, &custom))
        return;
    // An InvalidArgument fault names one part number in its value; only that part is refused,
    // though the fault is consumed by whichever part request arrives first, matching or not.
    if (custom && custom->kind == QLatin1String("InvalidArgument") && custom->value.toInt() == number) {
        replyError(res, {QStringLiteral("InvalidArgument"), QStringLiteral("Part refused on request."), 400});
        return;
    }
    // dropUpload removes the upload with its parts, so this and every later request for the id
    // gets NoSuchUpload.
    if (custom && custom->kind == QLatin1String("dropUpload")) {
        forgetUpload(service, uploadId);
        replyError(res, noSuchUpload());
        return;
    }
    const QByteArray body = QByteArray::fromStdString(req.body);
    QFile file(partPath(service, uploadId, number));
    // A failed open or short write answers 500 before any row is written, so the part does not
    // count as stored.
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size()) {
        replyError(res, {QStringLiteral("InternalError"), QStringLiteral("Cannot store the part."), 500});
        return;
    }
    file.close();
    // The ETag is the body's MD5 as 32 upper-case hex digits inside quotes, 34 characters;
    // complete compares it as text, quotes included.
    const QString etag = QLatin1Char('"') +
                         QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex().toUpper()) +
                         QLatin1Char('"');
    recordPart(service, uploadId,
               {number, etag, body.size(), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)});
    // badCrc flips the lowest bit, so the header differs by one bit from the value ossCrc64()
    // computes for the body.
    quint64 crc = ossCrc64(body);
    if (custom && custom->kind == QLatin1String("badCrc"))
        crc ^= 1;
    res.set_header("ETag", etag.toStdString());
    res.set_header("x-oss-hash-crc64ecma", std::to_string(crc));
    res.set_header("x-oss-request-id", randomHex(12).toStdString());
    // The answer carries headers only; the body stays empty.
    res.status = 200;
}

// ---- list parts ---------------------------------------------------------------------------------

QString partXml(const StoredPart &part)
{
    // The chained arg() calls fill %1 with the number, %2 and %3 with the time and escaped ETag,
    // then %4 with the size.
    return QStringLiteral("  <Part>\n    <PartNumber>%1</PartNumber>\n    <LastModified>%2</LastModified>\n"
                          "    <ETag>%3</ETag>\n    <Size>%4</Size>\n  </Part>\n")
        .arg(part.number)
        .arg(part.lastModified, xmlText(part.etag))
        .arg(part.size);
}

void listParts(Service &service, const httplib::Request &req, const OssTarget &target, httplib::Response &res)
{
    const QString uploadId = queryParam(req, "uploadId");
    if (!uploadMatches(service, uploadId, target)) {
        replyError(res, noSuchUpload());
        return;
    }
    std::optional<Fault> custom;
    if (faultAnswered(service, QStringLiteral("oss.listParts"), res, &custom))
        return;
    // max-parts is clamped to 1..1000 and defaults to 1000; a non-numeric value reads as 0 and
    // becomes 1. A missing marker reads as 0, listing from part 1.
    const int maxParts = req.has_param("max-parts") ? qBound(1, queryParam(req, "max-parts").toInt(), 1000) : 1000;
    const int marker = queryParam(req, "part-number-marker").toInt();
    QString parts;
    int listed = 0;
    // With nothing listed, the next marker repeats the given one.
    int last = marker;
    bool truncated = false;
    // Example: parts 1 to 5, marker 2, max-parts 2 list 3 and 4; part 5 then sets IsTruncated and
    // the next marker is 4. When exactly max-parts remain, nothing follows them and IsTruncated
    // stays false.
    for (const StoredPart &part : storedParts(service, uploadId)) {
        if (part.number <= marker)
            continue;
        if (listed == maxParts) {
            truncated = true;
            break;
        }
        parts += partXml(part);
        last = part.number;
        ++listed;
    }
    replyXml(res, QStringLiteral("<ListPartsResult>\n  <Bucket>%1</Bucket>\n  <Key>%2</Key>\n  <UploadId>%3</UploadId>\n"
                                 "  <PartNumberMarker>%4</PartNumberMarker>\n  <NextPartNumberMarker>%5</NextPartNumberMarker>\n"
                                 "  <MaxParts>%6</MaxParts>\n  <IsTruncated>%7</IsTruncated>\n%8</ListPartsResult>\n")
                      .arg(xmlText(target.bucket), xmlText(target.object), uploadId)
                      .arg(marker)
                      .arg(last)
                      .arg(maxParts)
                      .arg(truncated ? QStringLiteral("true") : QStringLiteral("false"), parts));
}

// ---- complete -----------------------------------------------------------------------------------

struct RequestedPart {
    int number = 0;
    QString etag;
};

// Elements are recognised by name alone, at any depth. A missing or non-numeric PartNumber stays
// 0, which refuseParts() turns into an order refusal; only an XML error empties the result.
std::optional<QList<RequestedPart>> parseCompleteBody(const QByteArray &body)
{
    QList<RequestedPart> parts;
    QXmlStreamReader xml(body);
    RequestedPart current;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("Part"))
            current = RequestedPart();
        else if (xml.isStartElement() && xml.name() == QLatin1String("PartNumber"))
            current.number = xml.readElementText().toInt();
        else if (xml.isStartElement() && xml.name() == QLatin1String("ETag"))
            current.etag = xml.readElementText();
        else if (xml.isEndElement() && xml.name() == QLatin1String("Part"))
            parts.append(current);
    }
    if (xml.hasError())
        return std::nullopt;
    return parts;
}

// Every requested part must be stored with the same ETag, in ascending order.
std::optional<OssRefusal> refuseParts(const QList<RequestedPart> &requested, const QList<StoredPart> &stored)
{
    if (requested.isEmpty())
        return OssRefusal{QStringLiteral("InvalidPart"), QStringLiteral("No part listed."), 400};
    // previous starts at 0, so the first number must be at least 1. Example: [1, 3] passes when
    // both are stored, gaps allowed; [2, 2] is InvalidPartOrder; a stored part with another ETag
    // is InvalidPart.
    int previous = 0;
    for (const RequestedPart &part : requested) {
        if (part.number <= previous)
            return OssRefusal{QStringLiteral("InvalidPartOrder"), QStringLiteral("Parts must be in ascending order."), 400};
        previous = part.number;
        const auto match = std::find_if(stored.begin(), stored.end(), [&](const StoredPart &s) {
            return s.number == part.number && s.etag == part.etag;
        });
        if (match == stored.end())
            return OssRefusal{QStringLiteral("InvalidPart"), QStringLiteral("A listed part is missing or its ETag differs."), 400};
    }
    return std::nullopt;
}

struct Assembled {
    qint64 size = 0;
    QString sha256;
};

std::optional<Assembled> assemble(Service &service, const QString &uploadId, const QList<RequestedPart> &parts,
                                  const OssTarget &target)
{
    // The file is truncated first; any part that cannot be opened or written fails the whole
    // assembly.
    QFile out(objectPath(service, target));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return std::nullopt;
    QCryptographicHash sha(QCryptographicHash::Sha256);
    Assembled result;
    for (const RequestedPart &part : parts) {
        QFile in(partPath(service, uploadId, part.number));
        if (!in.open(QIODevice::ReadOnly))
            return std::nullopt;
        // Parts are copied in the requested order in chunks of 1 MiB, and the same chunks feed the
        // digest, so size and SHA-256 describe exactly the bytes written.
        while (!in.atEnd()) {
            const QByteArray chunk = in.read(1 << 20);
            sha.addData(chunk);
            if (out.write(chunk) != chunk.size())
                return std::nullopt;
            result.size += chunk.size();
        }
    }
    result.sha256 = QString::fromLatin1(sha.result().toHex());
    return result;
}

void finishUpload(Service &service, const QString &uploadId, const OssTarget &target, const Assembled &object)
{
    service.store().withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO oss_objects (bucket, object, size, sha256) VALUES (?, ?, ?, ?)"));
        q.addBindValue(target.bucket);
        q.addBindValue(target.object);
        q.addBindValue(object.size);
        q.addBindValue(object.sha256);
        execOrThrow(q);
        return 0;
    });
    // The object is recorded before the upload is forgotten; afterwards the same upload id answers
    // NoSuchUpload, so a repeated complete is refused.
    forgetUpload(service, uploadId);
}

// The callback description names our own receiver; its path is all that is used, so a request can
// never make the service call elsewhere.
void answerCallback(Service &service, const QByteArray &encoded, const OssTarget &target, const Assembled &object,
                    httplib::Response &res)
{
    // The header is base64 of a JSON object; an undecodable one reads as {}, whose empty
    // callbackUrl fails the check below.
    const QJsonObject callback = QJsonDocument::fromJson(QByteArray::fromBase64(encoded)).object();
    const QUrl url(callback.value(QStringLiteral("callbackUrl")).toString());
    // By now the object is stored and the upload forgotten, so a refused or failed callback leaves
    // the object in place.
    if (!url.isValid() || url.path() != QLatin1String(callbackPath)) {
        replyError(res, {QStringLiteral("InvalidArgument"), QStringLiteral("The callback is not valid."), 400});
        return;
    }
    QString body = callback.value(QStringLiteral("callbackBody")).toString();
    // Only ${bucket}, ${object} and ${size} are replaced; any other placeholder is posted as it
    // stands.
    body.replace(QLatin1String("${bucket}"), target.bucket)
        .replace(QLatin1String("${object}"), target.object)
        .replace(QLatin1String("${size}"), QString::number(object.size));
    const QString type = callback.value(QStringLiteral("callbackBodyType")).toString(QStringLiteral("application/x-www-form-urlencoded"));
    const std::unique_ptr<httplib::Client> client = service.apiClient();
    client->set_read_timeout(30, 0);
    // The post goes through the service's own API client, which waits up to 30 seconds for the
    // receiver.
    const auto answer = client->Post(callbackPath, body.toStdString(), type.toStdString());
    if (!answer || answer->status != 200) {
        // No answer or a non-200 status gives CallbackFailed with HTTP 203; a 200 passes the
        // receiver's body through as JSON.
        replyError(res, {QStringLiteral("CallbackFailed"), QStringLiteral("The callback receiver did not answer."), 203});
        return;
    }
    res.status = 200;
    res.set_header("x-oss-request-id", randomHex(12).toStdString());
    res.set_content(answer->body, "application/json");
}

// Steps run in a fixed order: upload check, fault, body parse, part check, assembly, bookkeeping,
// then the callback or the plain result; a refusal at any step ends the request there with the
// stored parts untouched.
void complete(Service &service, const httplib::Request &req, const QByteArray &body, const OssTarget &target,
              httplib::Response &res)
{
    const QString uploadId = queryParam(req, "uploadId");
    if (!uploadMatches(service, uploadId, target)) {
        replyError(res, noSuchUpload());
        return;
    }
    std::optional<Fault> custom;
    if (faultAnswered(service, QStringLiteral("oss.complete"), res, &custom))
        return;
    const std::optional<QList<RequestedPart>> requested = parseCompleteBody(body);
    if (!requested) {
        replyError(res, {QStringLiteral("MalformedXML"), QStringLiteral("The XML you provided was not well-formed."), 400});
        return;
    }
    if (const std::optional<OssRefusal> refusal = refuseParts(*requested, storedParts(service, uploadId))) {
        replyError(res, *refusal);
        return;
    }
    const std::optional<Assembled> object = assemble(service, uploadId, *requested, target);
    if (!object) {
        replyError(res, {QStringLiteral("InternalError"), QStringLiteral("Cannot assemble the object."), 500});
        return;
    }
    finishUpload(service, uploadId, target, *object);
    if (req.has_header("x-oss-callback")) {
        answerCallback(service, QByteArray::fromStdString(req.get_header_value("x-oss-callback")), target, *object, res);
        return;
    }
    replyXml(res, QStringLiteral("<CompleteMultipartUploadResult>\n  <Bucket>%1</Bucket>\n  <Key>%2</Key>\n"
                                 "</CompleteMultipartUploadResult>\n")
                      .arg(xmlText(target.bucket), xmlText(target.object)));
}

// ---- dispatch -----------------------------------------------------------------------------------

// Reads the body itself: httplib refuses form-encoded bodies over 8 KiB when it reads them, and the
// complete request labels its XML part list that way.
QByteArray readBody(const httplib::ContentReader &reader)
{
    // It runs for every POST before admit(), so even a refused request has its body read.
    QByteArray body;
    reader([&body](const char *data, size_t length) {
        body.append(data, int(length));
        // Returning false once more than 4 MiB has been gathered stops the read.
        return body.size() <= maxCompleteBody;
    });
    return body;
}

void handlePost(Service &service, const httplib::Request &req, httplib::Response &res, const QByteArray &body)
{
    const std::optional<OssTarget> target = admit(service, req, res);
    if (!target)
        return;
    // uploads starts an upload and uploadId completes one; a request carrying both is an initiate.
    if (req.has_param("uploads")) {
        std::optional<Fault> custom;
        // Initiate has no upload to check, so its fault is taken as soon as the request is
        // admitted.
        if (!faultAnswered(service, QStringLiteral("oss.initiate"), res, &custom))
            initiate(service, *target, res);
    } else if (req.has_param("uploadId")) {
        complete(service, req, body, *target, res);
    } else {
        replyError(res, notImplemented());
    }
}

void handlePut(Service &service, const httplib::Request &req, httplib::Response &res)
{
    const std::optional<OssTarget> target = admit(service, req, res);
    if (!target)
        return;
    // A part upload needs both parameters; a plain PUT of an object is not served.
    if (req.has_param("uploadId") && req.has_param("partNumber"))
        uploadPart(service, req, *target, res);
    else
        replyError(res, notImplemented());
}

void handleGet(Service &service, const httplib::Request &req, httplib::Response &res)
{
    const std::optional<OssTarget> target = admit(service, req, res);
    if (!target)
        return;
    // Listing parts is the only GET served.
    if (req.has_param("uploadId"))
        listParts(service, req, *target, res);
    else
        replyError(res, notImplemented());
}

// ---- the callback receiver and the test endpoints -------------------------------------------------

// The service lists the video once OSS tells it the object is complete; a receiver that fails makes
// OSS answer the complete with CallbackFailed.
void receiveCallback(Service &service, const httplib::Request &req, httplib::Response &res)
{
    // No pointer is passed, so only generic faults act here; status500 makes the complete end in
    // CallbackFailed.
    if (injectFault(service, QStringLiteral("oss.callback"), res))
        return;
    // Every body is kept, even one that names no video.
    service.store().withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO oss_callbacks (body) VALUES (?)"));
        q.addBindValue(QString::fromStdString(req.body));
        execOrThrow(q);
        return 0;
    });
    // The body is read as a form: a vid and an object name are both needed to list the video, and
    // a size that is not a number reads as 0. objectPath() rebuilds the file name assemble() wrote
    // for the same bucket and object.
    const QUrlQuery form(QString::fromStdString(req.body));
    const auto field = [&form](const char *name) { return form.queryItemValue(QLatin1String(name), QUrl::FullyDecoded); };
    const OssTarget target{field("bucket"), field("object")};
    if (!field("vid").isEmpty() && !target.object.isEmpty())
        recordOssVideo(service, field("vid"), field("size").toLongLong(), objectPath(service, target));
    replyJson(res, QJsonObject{{QStringLiteral("Status"), QStringLiteral("OK")}});
}

// One line per OSS request in arrival order, so a test can see what reached the wire and how it was
// answered. Written by the handler itself, before the answer leaves: a client that has its answer
// must find its request here (the server's logger would run only after the answer is sent).
void journal(Service &service, const httplib::Request &req, const httplib::Response &res)
{
    const std::optional<OssTarget> target = ossTarget(req);
    service.store().withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO oss_requests (method, object, uploadId, partNumber, contentType, callback, "
                                 "status, etag) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        q.addBindValue(QString::fromStdString(req.method));
        q.addBindValue(target ? target->object : QString());
        q.addBindValue(queryParam(req, "uploadId"));
        // A missing partNumber is journaled as 0.
        q.addBindValue(queryParam(req, "partNumber").toInt());
        q.addBindValue(QString::fromStdString(req.get_header_value("Content-Type")));
        q.addBindValue(req.has_header("x-oss-callback") ? 1 : 0);
        // -1 is httplib's unset status, sent as 200, so it is journaled as 200; the garbage fault,
        // for one, leaves it unset.
        q.addBindValue(res.status == -1 ? 200 : res.status);
        q.addBindValue(res.has_header("ETag") ? 1 : 0);
        execOrThrow(q);
        return 0;
    });
}

void listRequests(Service &service, httplib::Response &res)
{
    const QJsonArray requests = service.store().withDatabase([](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT method, object, uploadId, partNumber, contentType, callback, status, etag "
                                 "FROM oss_requests ORDER BY id"));
        execOrThrow(q);
        QJsonArray list;
        while (q.next())
            list.append(QJsonObject{{QStringLiteral("method"), q.value(0).toString()},
                                    {QStringLiteral("object"), q.value(1).toString()},
                                    {QStringLiteral("uploadId"), q.value(2).toString()},
                                    {QStringLiteral("partNumber"), q.value(3).toInt()},
                                    {QStringLiteral("contentType"), q.value(4).toString()},
                                    {QStringLiteral("callback"), q.value(5).toInt() == 1},
                                    {QStringLiteral("status"), q.value(6).toInt()},
                                    {QStringLiteral("etag"), q.value(7).toInt() == 1}});
        return list;
    });
    replyJson(res, envelope(200, QString(), requests));
}

void objectInfo(Service &service, const httplib::Request &req, httplib::Response &res)
{
    // Looked up by the bucket and key query parameters; an unknown pair answers 404 in the HTTP
    // status as well as in the envelope.
    const QJsonObject info = service.store().withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT size, sha256 FROM oss_objects WHERE bucket = ? AND object = ?"));
        q.addBindValue(queryParam(req, "bucket"));
        q.addBindValue(queryParam(req, "key"));
        execOrThrow(q);
        if (!q.next())
            return QJsonObject();
        return QJsonObject{{QStringLiteral("size"), q.value(0).toDouble()}, {QStringLiteral("sha256"), q.value(1).toString()}};
    });
    if (info.isEmpty())
        replyJson(res, envelope(404, QStringLiteral("no such object")), 404);
    else
        replyJson(res, envelope(200, QString(), info));
}

void listCallbacks(Service &service, httplib::Response &res)
{
    // Raw callback bodies, in arrival order.
    const QJsonArray bodies = service.store().withDatabase([](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT body FROM oss_callbacks ORDER BY id"));
        execOrThrow(q);
        QJsonArray list;
        while (q.next())
            list.append(q.value(0).toString());
        return list;
    });
    replyJson(res, envelope(200, QString(), bodies));
}

} // namespace

QJsonObject issueOssCredentials(Service &service)
{
    // The key id is "STS." plus 16 hex characters, the secret 32 and the token 48; they are stored
    // so admit() finds them by key id, and nothing in this file removes them.
    const OssCredentials credentials{QStringLiteral("STS.") + randomHex(8), randomHex(16), randomHex(24)};
    service.store().withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO oss_credentials (accessKeyId, accessKeySecret, securityToken) VALUES (?, ?, ?)"));
        q.addBindValue(credentials.accessKeyId);
        q.addBindValue(credentials.accessKeySecret);
        q.addBindValue(credentials.securityToken);
        execOrThrow(q);
        return 0;
    });
    return {{QStringLiteral("accessKeyId"), credentials.accessKeyId},
            {QStringLiteral("accessKeySecret"), credentials.accessKeySecret},
            {QStringLiteral("securityToken"), credentials.securityToken}};
}

// Clients pass this URL; answerCallback() looks only at its path, so the host part is never
// checked.
QString ossCallbackUrl(const Service &service) { return service.apiBaseUrl() + QLatin1String(callbackPath); }

void registerOssRoutes(Service &service)
{
    // Tables are created before any route can be called.
    createTables(service);
    const char *anyPath = R"(/.*)";
    // POST uses the content-reader overload, so httplib leaves the body to readBody().
    service.oss.Post(anyPath, [&service](const httplib::Request &req, httplib::Response &res,
                                         const httplib::ContentReader &reader) {
        handlePost(service, req, res, readBody(reader));
        journal(service, req, res);
    });
    service.oss.Put(anyPath, [&service](const httplib::Request &req, httplib::Response &res) {
        handlePut(service, req, res);
        journal(service, req, res);
    });
    service.oss.Get(anyPath, [&service](const httplib::Request &req, httplib::Response &res) {
        handleGet(service, req, res);
        journal(service, req, res);
    });
    // The receiver sits on the API server, where answerCallback() posts through
    // service.apiClient().
    service.api.Post(callbackPath, [&service](const httplib::Request &req, httplib::Response &res) {
        receiveCallback(service, req, res);
    });
    // The test routes are registered without signature checks.
    service.api.Post("/__test/oss/credentials", [&service](const httplib::Request &, httplib::Response &res) {
        replyJson(res, envelope(200, QString(), issueOssCredentials(service)));
    });
    service.api.Get("/__test/oss/object", [&service](const httplib::Request &req, httplib::Response &res) {
        objectInfo(service, req, res);
    });
    service.api.Get("/__test/oss/callbacks", [&service](const httplib::Request &, httplib::Response &res) {
        listCallbacks(service, res);
    });
    service.api.Get("/__test/oss/requests", [&service](const httplib::Request &, httplib::Response &res) {
        listRequests(service, res);
    });
}
