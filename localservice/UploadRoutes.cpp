// The video console's upload bookkeeping, the upload initialisation of both transports and the
// block-upload endpoint ("mkblk", "mkfile"). Blocks are kept per batch under the data directory and
// named by ids the service makes; the only client value in a path is the batch, which must be a plain
// token, so no request can reach outside the data directory.
#include "Http.h"
#include "Service.h"
#include "api/Clock.h"
#include "api/ServiceConfig.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <stdexcept>

namespace {

// 4 MiB, 4,194,304 bytes: no block may be larger, and every block but the last must be exactly
// this size.
constexpr qint64 blockSize = 4194304;

// One row of upload_files without its token digest; fileid is always an id the service made.
struct UploadFile {
    QString fileid;
    QString userId;
    QString vid;
    QString cataid;
    QString title;
    qint64 filesize = 0;
    // The yyyyMMdd day of the first init; a resume must send it back unchanged.
    QString dateStr;
};

struct Block {
    int index = 0;
    qint64 size = 0;
    QString path;
};

QString header(const httplib::Request &req, const char *name)
{
    return QString::fromStdString(req.get_header_value(name));
}

// 32 hex digits without braces or dashes; used for file ids, block contexts and upload tokens.
QString newId() { return QUuid::createUuid().toString(QUuid::Id128); }

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The pattern is compiled on every call; each caller anchors it with ^ and $ so the whole text
// must match.
bool matches(const QString &text, const char *pattern)
{
    return QRegularExpression(QString::fromLatin1(pattern)).match(text).hasMatch();
}

void replyText(httplib::Response &res, const QByteArray &text, int status = 200)
{
    res.status = status;
    res.set_content(text.toStdString(), "text/plain; charset=utf-8");
}

void refuse(httplib::Response &res, int status, const QString &message)
{
    replyJson(res, envelope(status, message), status);
}

void alreadyExists(httplib::Response &res)
{
    // HTTP 406 with this error text is the protocol's answer for work that is already done.
    replyJson(res, QJsonObject{{QStringLiteral("error"), QStringLiteral("File Already Exist")}}, 406);
}

void createTables(Service &service)
{
    // console_videos holds the console's registrations, upload_files the block inits,
    // upload_blocks the stored blocks, videos the finished files and oss_inits the owner of each
    // OSS upload.
    service.store().createTables({
                 "CREATE TABLE IF NOT EXISTS console_videos (vid TEXT PRIMARY KEY, title TEXT, childuserid TEXT, "
                 "cataid TEXT)",
                 "CREATE TABLE IF NOT EXISTS upload_files (fileid TEXT PRIMARY KEY, userId TEXT, vid TEXT, "
                 "cataid TEXT, title TEXT, filesize INTEGER, dateStr TEXT, tokenDigest TEXT)",
                 "CREATE TABLE IF NOT EXISTS upload_blocks (ctx TEXT PRIMARY KEY, fileid TEXT, batch TEXT, "
                 "blockIndex INTEGER, size INTEGER, path TEXT, position INTEGER)",
                 "CREATE TABLE IF NOT EXISTS videos (vid TEXT PRIMARY KEY, userId TEXT, cataid TEXT, title TEXT, "
                 "duration TEXT, times TEXT, status TEXT, ptime TEXT, playerwidth TEXT, playerheight TEXT, "
                 "size INTEGER, path TEXT)",
                 "CREATE TABLE IF NOT EXISTS oss_inits (vid TEXT PRIMARY KEY, userId TEXT)"
    });
}

// ---- console ------------------------------------------------------------------------------------

bool consoleSignatureValid(const httplib::Request &req)
{
    // The expected sign is the lower-case hex MD5 of the configured prefix followed by the vid.
    const QString vid = queryParam(req, "vid");
    const QString expected = QString::fromLatin1(
        QCryptographicHash::hash((ServiceConfig::consoleSignPrefix() + vid).toUtf8(), QCryptographicHash::Md5).toHex());
    // An empty vid is refused even when its sign would match.
    return !vid.isEmpty() && queryParam(req, "sign") == expected;
}

bool videoHeld(Service &service, const QString &vid)
{
    return service.store().withDatabase([&vid](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT 1 FROM videos WHERE vid = ?"));
        q.addBindValue(vid);
        execOrThrow(q);
        return q.next();
    });
}

void checkVideo(Service &service, const httplib::Request &req, httplib::Response &res)
{
    std::optional<Fault> custom;
    if (injectFault(service, QStringLiteral("check"), res, &custom))
        return;
    if (!consoleSignatureValid(req))
        return replyText(res, "sign error", 400);
    // A "held" fault reports the video as held without looking it up.
    const bool held = (custom && custom->kind == QLatin1String("held")) || videoHeld(service, queryParam(req, "vid"));
    // The answer is bare text, "1" or "0", not a JSON envelope.
    replyText(res, held ? "1" : "0");
}

void insertVideo(Service &service, const httplib::Request &req, httplib::Response &res)
{
    if (injectFault(service, QStringLiteral("insert"), res))
        return;
    if (!consoleSignatureValid(req))
        return refuse(res, 400, QStringLiteral("sign error"));
    // INSERT OR REPLACE on vid, so registering a vid again overwrites its title, child user and
    // category; absent parameters are stored as empty strings.
    service.store().withDatabase([&req](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO console_videos (vid, title, childuserid, cataid) "
                                 "VALUES (?,?,?,?)"));
        for (const char *name : {"vid", "title", "childuserid", "cataid"})
            q.addBindValue(queryParam(req, name));
        execOrThrow(q);
        return 0;
    });
    replyJson(res, envelope(200));
}

void cancelVideo(Service &service, const httplib::Request &req, httplib::Response &res)
{
    if (injectFault(service, QStringLiteral("cancel"), res))
        return;
    if (!consoleSignatureValid(req))
        return refuse(res, 400, QStringLiteral("sign error"));
    service.store().withDatabase([&req](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("DELETE FROM console_videos WHERE vid = ?"));
        q.addBindValue(queryParam(req, "vid"));
        execOrThrow(q);
        return 0;
    });
    replyJson(res, envelope(200));
}

// ---- initialisation -----------------------------------------------------------------------------

QStringList paramNames(const httplib::Request &req)
{
    // Sorted so the comparison ignores parameter order; a name sent twice appears twice and no
    // longer matches the expected set.
    QStringList names;
    for (const auto &param : req.params)
        names << QString::fromStdString(param.first);
    names.sort();
    return names;
}

// The exact parameter set of each variant; anything else is a client that does not speak the protocol.
bool hasVariantParams(const httplib::Request &req, bool block, bool resume)
{
    // A new block init must send exactly these nine names plus describ and tag (11), a block
    // resume adds fileid and dateStr (13), and an OSS init sends only the nine.
    QStringList expected{"cataid", "filename", "filesize", "luping", "ptime", "sign", "title", "uploadType", "vid"};
    if (block)
        expected << "describ" << "tag";
    if (resume)
        expected << "fileid" << "dateStr";
    expected.sort();
    return paramNames(req) == expected;
}

std::optional<UploadFile> uploadFileWhere(Service &service, const QString &column, const QString &value)
{
    return service.store().withDatabase([&](QSqlDatabase &db) -> std::optional<UploadFile> {
        QSqlQuery q(db);
        // The column name is put into the SQL text, so only the fixed names "fileid" and
        // "tokenDigest" are passed here.
        q.prepare(QStringLiteral("SELECT fileid, userId, vid, cataid, title, filesize, dateStr FROM upload_files "
                                 "WHERE %1 = ?").arg(column));
        q.addBindValue(value);
        execOrThrow(q);
        if (!q.next())
            return std::nullopt;
        return UploadFile{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                          q.value(4).toString(), q.value(5).toLongLong(), q.value(6).toString()};
    });
}

void saveUploadFile(Service &service, const UploadFile &file, const QString &token)
{
    service.store().withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        // Keyed by fileid: a resume replaces the row, so its new token digest replaces the old one
        // and the earlier token no longer finds the upload.
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO upload_files (fileid, userId, vid, cataid, title, filesize, "
                                 "dateStr, tokenDigest) VALUES (?,?,?,?,?,?,?,?)"));
        // Only the SHA-256 of the token is kept; authorisedUpload hashes the presented header the
        // same way to find the row.
        for (const QVariant &v : {QVariant(file.fileid), QVariant(file.userId), QVariant(file.vid),
                                  QVariant(file.cataid), QVariant(file.title), QVariant(file.filesize),
                                  QVariant(file.dateStr), QVariant(sha256Hex(token.toUtf8()))})
            q.addBindValue(v);
        execOrThrow(q);
        return 0;
    });
}

// The file a block init names: a new one, or the one a resume names if it is this upload's.
std::optional<UploadFile> initFile(Service &service, const httplib::Request &req, const Account &account)
{
    const QString fileid = queryParam(req, "fileid");
    // A new upload gets a fresh id and today's date from Clock.
    UploadFile file{newId(), account.userId, queryParam(req, "vid"), queryParam(req, "cataid"),
                    queryParam(req, "title"), queryParam(req, "filesize").toLongLong(),
                    Clock::now().toString(QStringLiteral("yyyyMMdd"))};
    if (!req.has_param("fileid"))
        return file;
    const std::optional<UploadFile> known = uploadFileWhere(service, QStringLiteral("fileid"), fileid);
    // A resume must repeat the owner, vid, size and dateStr of the stored upload; an unknown
    // fileid or any difference gives nullopt.
    if (!known || known->userId != account.userId || known->vid != file.vid || known->filesize != file.filesize
        || known->dateStr != queryParam(req, "dateStr"))
        return std::nullopt;
    // The stored row is returned, so a resume keeps the original title and category, not those of
    // the request.
    return known;
}

// Shared refusals of both init endpoints; answers and returns the account only when the request passes.
std::optional<Account> acceptedInit(Service &service, const httplib::Request &req, httplib::Response &res,
                                    const char *endpoint, bool block, std::optional<Fault> &custom)
{
    // A fault that answers ends the request; one that does not may still leave its kind in custom
    // for later checks.
    if (injectFault(service, QString::fromLatin1(endpoint), res, &custom))
        return std::nullopt;
    // For the block variant describ and tag are left out of the signature check.
    const QStringList unsignedNames = block ? QStringList{QStringLiteral("describ"), QStringLiteral("tag")} : QStringList();
    const std::optional<Account> account = signedRequestAccount(service, req, res, custom, unsignedNames);
    // When no account comes back, this function writes no answer of its own.
    if (!account)
        return std::nullopt;
    const QString uploadType = block ? QStringLiteral("client_block_chunk") : QStringLiteral("client_oss_chunk");
    // Resume parameters are accepted only for block inits. vid must be 1 to 128 letters, digits or
    // underscores, and filesize must be positive, so "0" or "abc", which toLongLong reads as 0, is
    // refused.
    if (!hasVariantParams(req, block, block && req.has_param("fileid")) || queryParam(req, "uploadType") != uploadType
        || !matches(queryParam(req, "vid"), "^[0-9A-Za-z_]{1,128}$") || queryParam(req, "filesize").toLongLong() <= 0) {
        replyJson(res, envelope(400, QStringLiteral("parameter error")));
        return std::nullopt;
    }
    // Checked after validation, so a malformed request still gets "parameter error" while a
    // "refuse" fault is armed.
    if (custom && custom->kind == QLatin1String("refuse")) {
        replyJson(res, envelope(400, QStringLiteral("upload refused")));
        return std::nullopt;
    }
    return account;
}

double remainSpace(const Account &account, const std::optional<Fault> &custom)
{
    // A "remainSpace" fault replaces the account's free bytes with the test's number, read as a
    // double.
    if (custom && custom->kind == QLatin1String("remainSpace"))
        return custom->value.toDouble();
    return static_cast<double>(account.remainBytes);
}

void initBlockUpload(Service &service, const httplib::Request &req, httplib::Response &res)
{
    std::optional<Fault> custom;
    const std::optional<Account> account = acceptedInit(service, req, res, "init", true, custom);
    if (!account)
        return;
    const std::optional<UploadFile> file = initFile(service, req, *account);
    if (!file)
        return replyJson(res, envelope(400, QStringLiteral("fileid is illegal.")));
    // 64 hex digits from two ids; every init, resumes included, issues a new token.
    const QString token = newId() + newId();
    saveUploadFile(service, *file, token);
    const QJsonObject data{{QStringLiteral("remainSpace"), remainSpace(*account, custom)},
                           {QStringLiteral("fileid"), file->fileid},
                           {QStringLiteral("dateStr"), file->dateStr},
                           {QStringLiteral("uploadToken"), token},
                           {QStringLiteral("host"), service.apiBaseUrl()}};
    replyJson(res, envelope(200, QString(), data));
}

// A test may ask for a callback text longer than one header line usually carries.
QString callbackPadding(const std::optional<Fault> &custom)
{
    if (!custom || custom->kind != QLatin1String("longCallback"))
        return QString();
    // For example, the value "5000" appends "&pad=" followed by 5000 'x' characters.
    return QStringLiteral("&pad=") + QString(custom->value.toInt(), QLatin1Char('x'));
}

// The console learns no owner when the uploader is the main account (its childuserid is empty), so
// the signed initialisation is what ties an OSS upload to its account, as mkfile does for blocks.
void rememberOssOwner(Service &service, const QString &vid, const QString &userId)
{
    service.store().withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO oss_inits (vid, userId) VALUES (?, ?)"));
        q.addBindValue(vid);
        q.addBindValue(userId);
        execOrThrow(q);
        return 0;
    });
}

void initOssUpload(Service &service, const httplib::Request &req, httplib::Response &res)
{
    std::optional<Fault> custom;
    const std::optional<Account> account = acceptedInit(service, req, res, "ossinit", false, custom);
    if (!account)
        return;
    // Stored before the answer so the OSS callback can find the owner; a later init for the same
    // vid replaces it.
    rememberOssOwner(service, queryParam(req, "vid"), account->userId);
    // What OSS is to post to the service once the object is complete.
    const QJsonObject callback{{QStringLiteral("callbackUrl"), ossCallbackUrl(service)},
                               {QStringLiteral("callbackBody"),
                                QStringLiteral("vid=%1&bucket=${bucket}&object=${object}&size=${size}%2")
                                    .arg(queryParam(req, "vid"), callbackPadding(custom))},
                               {QStringLiteral("callbackBodyType"), QStringLiteral("application/x-www-form-urlencoded")}};
    const QJsonObject credentials = issueOssCredentials(service);
    const auto credential = [&credentials](const char *key) { return credentials.value(QLatin1String(key)); };
    // The callback goes out as compact JSON text inside a string field, not as a nested object.
    const QJsonObject data{{QStringLiteral("remainSpace"), remainSpace(*account, custom)},
                           {QStringLiteral("callback"),
                            QString::fromUtf8(QJsonDocument(callback).toJson(QJsonDocument::Compact))},
                           {QStringLiteral("endpoint"), service.ossEndpoint()},
                           {QStringLiteral("accessId"), credential("accessKeyId")},
                           {QStringLiteral("accessKey"), credential("accessKeySecret")},
                           {QStringLiteral("token"), credential("securityToken")}};
    replyJson(res, envelope(200, QString(), data));
}

// ---- block endpoint -----------------------------------------------------------------------------

// The upload a block request belongs to, when its token, batch, type and length headers are right.
std::optional<UploadFile> authorisedUpload(Service &service, const httplib::Request &req, const char *contentType,
                                           qint64 announcedLength)
{
    // The header carries the raw upload token from the init answer.
    const QString token = header(req, "Authorization");
    // The type must match exactly. UploadBatch must be 1 to 64 letters, digits, '_' or '-', so it
    // can hold neither '/' nor '.'. Both the Content-Length header, compared as text (e.g.
    // "4194304"), and the received body must equal the announced length.
    if (token.isEmpty() || header(req, "Content-Type") != QLatin1String(contentType)
        || !matches(header(req, "UploadBatch"), "^[0-9A-Za-z_-]{1,64}$")
        || header(req, "Content-Length") != QString::number(announcedLength)
        || static_cast<qint64>(req.body.size()) != announcedLength)
        return std::nullopt;
    return uploadFileWhere(service, QStringLiteral("tokenDigest"), sha256Hex(token.toUtf8()));
}

QString blockDir(Service &service, const UploadFile &file, const QString &batch)
{
    // The path is dataDir/blocks/<fileid>/<batch>, built only from a service id and the checked
    // batch token.
    return service.dataDir() + QStringLiteral("/blocks/%1/%2").arg(file.fileid, batch);
}

void makeBlock(Service &service, const httplib::Request &req, httplib::Response &res)
{
    // The first capture is the block length and the second its index in the file.
    const qint64 length = QString::fromStdString(req.matches[1]).toLongLong();
    const int index = QString::fromStdString(req.matches[2]).toInt();
    std::optional<Fault> custom;
    // The fault keyed by this index, e.g. "mkblk/3", is tried first, and the general "mkblk" fault
    // only when that one does not answer.
    if (injectFault(service, QStringLiteral("mkblk/%1").arg(index), res, &custom)
        || injectFault(service, QStringLiteral("mkblk"), res, &custom))
        return;
    // An "exists" fault answers before the token or the body is checked.
    if (custom && custom->kind == QLatin1String("exists"))
        return alreadyExists(res);
    const std::optional<UploadFile> file = authorisedUpload(service, req, "application/octet-stream", length);
    // A bad token, a length of 0 or one above 4 MiB all get the same 401 answer.
    if (!file || length < 1 || length > blockSize)
        return refuse(res, 401, QStringLiteral("bad block request"));
    const QString batch = header(req, "UploadBatch");
    const QString dir = blockDir(service, *file, batch);
    // The block file is named by a fresh context id, never by anything the client sent.
    const QString ctx = newId();
    QDir().mkpath(dir);
    QFile out(dir + QLatin1Char('/') + ctx);
    // A short write counts as a failure, as does a file that cannot be opened.
    if (!out.open(QIODevice::WriteOnly) || out.write(req.body.data(), length) != length)
        return refuse(res, 500, QStringLiteral("cannot store block"));
    service.store().withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO upload_blocks (ctx, fileid, batch, blockIndex, size, path, position) "
                                 "VALUES (?,?,?,?,?,?, (SELECT COUNT(*) FROM upload_blocks))"));
        for (const QVariant &v : {QVariant(ctx), QVariant(file->fileid), QVariant(batch), QVariant(index),
                                  QVariant(length), QVariant(out.fileName())})
            q.addBindValue(v);
        execOrThrow(q);
        return 0;
    });
    // The client lists these ctx values in mkfile; offset echoes the stored length.
    replyJson(res, QJsonObject{{QStringLiteral("ctx"), ctx}, {QStringLiteral("offset"), static_cast<double>(length)}});
}

std::optional<Block> blockOf(Service &service, const QString &ctx, const QString &fileid, const QString &batch)
{
    return service.store().withDatabase([&](QSqlDatabase &db) -> std::optional<Block> {
        QSqlQuery q(db);
        // The context must belong to this upload and this batch, so one from another batch or
        // upload is not found.
        q.prepare(QStringLiteral("SELECT blockIndex, size, path FROM upload_blocks WHERE ctx = ? AND fileid = ? "
                                 "AND batch = ?"));
        q.addBindValue(ctx);
        q.addBindValue(fileid);
        q.addBindValue(batch);
        execOrThrow(q);
        if (!q.next())
            return std::nullopt;
        return Block{q.value(0).toInt(), q.value(1).toLongLong(), q.value(2).toString()};
    });
}

// The blocks the context list names, when they are exactly blocks 0..n-1 of this batch in order,
// full 4 MiB blocks but the last, adding up to the file's size.
std::optional<QList<Block>> blocksToAssemble(Service &service, const UploadFile &file, const QString &batch,
                                             const QByteArray &contexts)
{
    QList<Block> blocks;
    qint64 total = 0;
    // The body is a comma-separated list of contexts: a 9,000,000-byte file passes as three blocks
    // with indices 0, 1 and 2 and sizes 4,194,304, 4,194,304 and 611,392.
    const QList<QByteArray> list = contexts.split(',');
    for (int i = 0; i < list.size(); ++i) {
        const std::optional<Block> block = blockOf(service, QString::fromLatin1(list.at(i)), file.fileid, batch);
        const bool last = i == list.size() - 1;
        // Each block's index must equal its place in the list; an empty body splits into one empty
        // context, which finds no block.
        if (!block || block->index != i || (!last && block->size != blockSize))
            return std::nullopt;
        total += block->size;
        blocks.append(*block);
    }
    if (total != file.filesize)
        return std::nullopt;
    return blocks;
}

// Joins the blocks into the video's file; the SHA-1 of the whole is the answer's hash. The file is
// replaced only once it is whole: a late duplicate mkfile whose blocks are already gone (the client
// gave up on it and sent another) must not truncate the video the other one made.
std::optional<QString> assemble(const QList<Block> &blocks, const QString &target)
{
    QDir().mkpath(QFileInfo(target).absolutePath());
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return std::nullopt;
    // The hash covers the blocks' bytes in list order, so it is the SHA-1 of the assembled file.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const Block &block : blocks) {
        QFile in(block.path);
        if (!in.open(QIODevice::ReadOnly))
            return std::nullopt;
        // Each block is read whole into memory, at most 4 MiB at a time.
        const QByteArray bytes = in.readAll();
        hash.addData(bytes);
        if (out.write(bytes) != bytes.size())
            return std::nullopt;
    }
    // Only commit replaces the target; an early return leaves the previous file in place.
    if (!out.commit())
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

void recordVideo(Service &service, const UploadFile &file, const QString &path)
{
    // INSERT OR REPLACE on vid: a second upload of the same vid replaces the listed video.
    service.store().withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO videos (vid, userId, cataid, title, duration, times, status, "
                                 "ptime, playerwidth, playerheight, size, path) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)"));
        // A new video waits for encoding ("10") until the service's encoder would take it.
        for (const QVariant &v : {QVariant(file.vid), QVariant(file.userId), QVariant(file.cataid),
                                  QVariant(entityEncodedTitle(file.title)), QVariant(QStringLiteral("00:00:00")), QVariant(QStringLiteral("0")),
                                  QVariant(QStringLiteral("10")), QVariant(QString::number(Clock::currentPtime())),
                                  QVariant(QStringLiteral("800")), QVariant(QStringLiteral("600")),
                                  QVariant(file.filesize), QVariant(path)})
            q.addBindValue(v);
        execOrThrow(q);
        return 0;
    });
}

void fileResponse(httplib::Response &res, const QString &hash, const QString &vid, int data)
{
    // The response field holds JSON as text, e.g. {"code":200,"data":1}.
    const QJsonObject response{{QStringLiteral("code"), 200}, {QStringLiteral("data"), data}};
    replyJson(res, QJsonObject{{QStringLiteral("hash"), hash},
                               {QStringLiteral("key"), vid},
                               {QStringLiteral("response"),
                                QString::fromUtf8(QJsonDocument(response).toJson(QJsonDocument::Compact))}});
}

// A fault that answers mkfile in one of the protocol's own ways; true when it answered.
bool mkfileRefusal(const std::optional<Fault> &custom, httplib::Response &res)
{
    if (!custom)
        return false;
    // Kinds other than these three return false, so mkfile goes on as usual.
    if (custom->kind == QLatin1String("exists"))
        alreadyExists(res);
    else if (custom->kind == QLatin1String("dataZero"))
        fileResponse(res, QStringLiteral("0"), QString(), 0);
    else if (custom->kind == QLatin1String("noHash"))
        replyJson(res, QJsonObject{{QStringLiteral("response"), QStringLiteral("{\"data\":1}")}});
    else
        return false;
    return true;
}

QString videoPath(Service &service, const QString &vid)
{
    return service.store().withDatabase([&vid](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT path FROM videos WHERE vid = ?"));
        q.addBindValue(vid);
        execOrThrow(q);
        // Empty when the vid is not listed.
        return q.next() ? q.value(0).toString() : QString();
    });
}

void makeFile(Service &service, const httplib::Request &req, httplib::Response &res)
{
    std::optional<Fault> custom;
    if (injectFault(service, QStringLiteral("mkfile"), res, &custom) || mkfileRefusal(custom, res))
        return;
    // The size in the path must equal the file size the init announced.
    const qint64 size = QString::fromStdString(req.matches[1]).toLongLong();
    const std::optional<UploadFile> file =
        authorisedUpload(service, req, "text/plain;charset=UTF-8", static_cast<qint64>(req.body.size()));
    if (!file || file->filesize != size)
        return refuse(res, 401, QStringLiteral("bad file request"));
    const QString batch = header(req, "UploadBatch");
    // Named by fileid, so a resumed upload, which keeps its fileid, assembles into the same file.
    const QString target = service.dataDir() + QStringLiteral("/videos/%1.dat").arg(file->fileid);
    // Assembled by an earlier mkfile whose answer the client never got: its blocks are gone, and the
    // protocol says so with "File Already Exist", which the client takes as done.
    if (videoPath(service, file->vid) == target && QFile::exists(target))
        return alreadyExists(res);
    const auto blocks = blocksToAssemble(service, *file, batch, QByteArray::fromStdString(req.body));
    if (!blocks)
        return refuse(res, 400, QStringLiteral("contexts do not make the file"));
    const std::optional<QString> hash = assemble(*blocks, target);
    if (!hash)
        return refuse(res, 500, QStringLiteral("cannot assemble"));
    // The block files are removed only after a successful assembly; their upload_blocks rows stay,
    // so listBlocks still reports them.
    QDir(blockDir(service, *file, batch)).removeRecursively();
    recordVideo(service, *file, target);
    fileResponse(res, *hash, file->vid, 1);
}

} // namespace

void recordOssVideo(Service &service, const QString &vid, qint64 size, const QString &path)
{
    // The fileid stays empty: an OSS upload has no row in upload_files.
    UploadFile file;
    file.vid = vid;
    file.filesize = size;
    service.store().withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT c.title, c.cataid, o.userId FROM console_videos c "
                                 "LEFT JOIN oss_inits o ON o.vid = c.vid WHERE c.vid = ?"));
        q.addBindValue(vid);
        execOrThrow(q);
        // Without a console registration the title, category and owner stay empty and the video is
        // still recorded.
        if (q.next()) {
            file.title = q.value(0).toString();
            file.cataid = q.value(1).toString();
            file.userId = q.value(2).toString();
        }
        return 0;
    });
    recordVideo(service, file, path);
}

namespace {

// ---- test views ---------------------------------------------------------------------------------

void describeVideo(Service &service, const httplib::Request &req, httplib::Response &res)
{
    // An unknown vid gives an empty path and a 404.
    const QString path = videoPath(service, queryParam(req, "vid"));
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return replyJson(res, envelope(404, QStringLiteral("no such video")), 404);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The file is hashed as it is read rather than loaded whole.
    hash.addData(&file);
    replyJson(res, envelope(200, QString(),
                            QJsonObject{{QStringLiteral("size"), static_cast<double>(file.size())},
                                        {QStringLiteral("sha256"), QString::fromLatin1(hash.result().toHex())}}));
}

// The block indices the service accepted for a vid, in arrival order.
void listBlocks(Service &service, const httplib::Request &req, httplib::Response &res)
{
    const QString vid = queryParam(req, "vid");
    const QJsonArray list = service.store().withDatabase([&vid](QSqlDatabase &db) {
        QSqlQuery q(db);
        // The join through upload_files limits this to block uploads; the global position keeps
        // arrival order.
        q.prepare(QStringLiteral("SELECT b.blockIndex FROM upload_blocks b JOIN upload_files f ON b.fileid = f.fileid "
                                 "WHERE f.vid = ? ORDER BY b.position"));
        q.addBindValue(vid);
        execOrThrow(q);
        QJsonArray indices;
        while (q.next())
            indices.append(q.value(0).toInt());
        return indices;
    });
    replyJson(res, envelope(200, QString(), list));
}

// How each block-endpoint request reached the service (the client's port, whether it announced
// "Expect"), so tests can check the client's connection policy.
class BlockRequestLog {
public:
    void add(const httplib::Request &req)
    {
        const QMutexLocker locker(&lock);
        // The client's port shows whether requests reused one connection; "expect" records whether
        // an Expect header was sent.
        entries.append(QJsonObject{{QStringLiteral("path"), QString::fromStdString(req.path)},
                                   {QStringLiteral("port"), req.remote_port},
                                   {QStringLiteral("expect"), req.has_header("Expect")}});
    }
    QJsonArray list()
    {
        const QMutexLocker locker(&lock);
        // Returns a copy taken under the lock, so callers never see a list in the middle of an
        // append.
        return entries;
    }

private:
    QMutex lock;
    QJsonArray entries;
};

BlockRequestLog &blockRequestLog()
{
    // One log for the whole process, shared by every Service and never cleared.
    static BlockRequestLog log;
    return log;
}

httplib::Server::Handler logged(httplib::Server::Handler handler)
{
    // The request is logged before the handler runs, so refused and fault-answered requests appear
    // too.
    return [handler](const httplib::Request &req, httplib::Response &res) {
        blockRequestLog().add(req);
        handler(req, res);
    };
}

void listBlockRequests(Service &, const httplib::Request &, httplib::Response &res)
{
    replyJson(res, envelope(200, QString(), blockRequestLog().list()));
}

template <typename Handler>
httplib::Server::Handler route(Service &service, Handler handler)
{
    // The service is captured by reference, so it must outlive the server that holds the route.
    return [&service, handler](const httplib::Request &req, httplib::Response &res) { handler(service, req, res); };
}

// The console requests are plain links; a client may send them either way.
template <typename Handler>
void getOrPost(Service &service, const char *path, Handler handler)
{
    service.api.Get(path, route(service, handler));
    // GET and POST run the same handler, which reads only query parameters.
    service.api.Post(path, route(service, handler));
}

} // namespace

void registerUploadRoutes(Service &service)
{
    // The tables are created before any route is registered, since every handler queries them.
    createTables(service);
    getOrPost(service, "/uc/video/checkUploadingVideo", checkVideo);
    getOrPost(service, "/uc/video/insertUploadingVideo", insertVideo);
    getOrPost(service, "/uc/video/cancelUploadingVideo", cancelVideo);
    service.api.Post(R"(/v2/uploadvideo_block/([^/]+)/init)", route(service, initBlockUpload));
    service.api.Post(R"(/v2/ossupload/([^/]+)/init)", route(service, initOssUpload));
    // Only the block endpoint's mkblk and mkfile requests go into the request log.
    service.api.Post(R"(/mkblk/(\d+)/(\d+))", logged(route(service, makeBlock)));
    service.api.Post(R"(/mkfile/(\d+))", logged(route(service, makeFile)));
    service.api.Get("/__test/video", route(service, describeVideo));
    service.api.Get("/__test/blocks", route(service, listBlocks));
    service.api.Get("/__test/blockRequests", route(service, listBlockRequests));
}
