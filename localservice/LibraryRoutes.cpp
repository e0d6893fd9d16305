// The video list and search endpoint, the thumbnail image host, and how uploaded videos join the
// lists. Titles are kept the way the service keeps them: with four characters written as entities.
#include "Http.h"
#include "Service.h"
#include "api/Clock.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QColor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSqlQuery>
#include <QUrlQuery>
#include <QVariant>

namespace {

// Category 1 with cataflag 0 lists every video of the account whatever its cataid, and 1 also gets
// a fixed name when the category list has no entry for it.
constexpr qint64 wholeAccount = 1;
constexpr int maxPerPage = 100;

// Every column is kept as text, exactly as stored.
struct StoredVideo {
    QString vid;
    QString cataid;
    QString title;
    QString duration;
    QString times;
    QString status;
    QString ptime;
    QString playerwidth;
    QString playerheight;
};

// This column order is the order videoFromRow() reads by index, so the two must change together.
const char videoColumns[] = "vid, cataid, title, duration, times, status, ptime, playerwidth, playerheight";

StoredVideo videoFromRow(const QSqlQuery &q)
{
    StoredVideo v;
    QString *fields[] = {&v.vid, &v.cataid, &v.title, &v.duration, &v.times, &v.status, &v.ptime, &v.playerwidth,
                         &v.playerheight};
    for (int i = 0; i < 9; ++i)
        *fields[i] = q.value(i).toString();
    return v;
}

// Newest first, as the service lists them.
QList<StoredVideo> videosOf(Service &service, const QString &userId)
{
    // Sorting on ptime as an integer keeps numeric order: as text "9" would come before "10", cast
    // it comes after; equal times fall back to vid order.
    return service.store().withDatabase([&userId](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT %1 FROM videos WHERE userId = ? ORDER BY CAST(ptime AS INTEGER) DESC, vid")
                      .arg(QLatin1String(videoColumns)));
        q.addBindValue(userId);
        execOrThrow(q);
        QList<StoredVideo> list;
        while (q.next())
            list.append(videoFromRow(q));
        return list;
    });
}

void insertVideo(Service &service, const QString &userId, const StoredVideo &v, qint64 size, const QString &path)
{
    service.store().withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO videos (vid, userId, cataid, title, duration, times, status, "
                                 "ptime, playerwidth, playerheight, size, path) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)"));
        // Values are bound in the column order of the statement above.
        for (const QVariant &value : {QVariant(v.vid), QVariant(userId), QVariant(v.cataid), QVariant(v.title),
                                      QVariant(v.duration), QVariant(v.times), QVariant(v.status), QVariant(v.ptime),
                                      QVariant(v.playerwidth), QVariant(v.playerheight), QVariant(size),
                                      QVariant(path)})
            q.addBindValue(value);
        execOrThrow(q);
        return 0;
    });
}

// The category ids a list covers: the category, and with `cataflag` "0" everything below it.
QSet<QString> listedCategories(const QList<Category> &categories, qint64 cataId, bool withSubcategories)
{
    // Ids are compared as text. Example: categories 100 (parent 1), 101 (parent 100), 102 (parent
    // 101) with cataId 100 and subcategories give {100, 101, 102}; a child placed before its
    // parent would be missed.
    QSet<QString> ids{QString::number(cataId)};
    if (!withSubcategories)
        return ids;
    for (const Category &c : categories) {
        // The answer lists every category after its parent, so one pass collects the subtree.
        if (ids.contains(QString::number(c.parentid)))
            ids.insert(QString::number(c.cataid));
    }
    return ids;
}

// Ids are compared as text; an id not in the list names nothing, except 1, which gets the fixed
// default name.
QString categoryName(const QList<Category> &categories, const QString &cataId)
{
    for (const Category &c : categories) {
        if (QString::number(c.cataid) == cataId)
            return c.cataname;
    }
    return cataId == QString::number(wholeAccount) ? QStringLiteral("默认分类") : QString();
}

QJsonObject videoJson(const StoredVideo &v, const QList<Category> &categories)
{
    return {{QStringLiteral("vid"), v.vid},           {QStringLiteral("title"), v.title},
            {QStringLiteral("duration"), v.duration}, {QStringLiteral("times"), v.times},
            {QStringLiteral("status"), v.status},     {QStringLiteral("ptime"), v.ptime},
            {QStringLiteral("playerwidth"), v.playerwidth},
            {QStringLiteral("playerheight"), v.playerheight},
            {QStringLiteral("cataid"), v.cataid},
            {QStringLiteral("cataname"), categoryName(categories, v.cataid)}};
}

struct ListQuery {
    qint64 cataId = 0;
    bool withSubcategories = true;
    QString keyword;
    int perPage = 0;
    int page = 0;
};

std::optional<ListQuery> listQuery(const httplib::Request &req)
{
    QStringList names;
    for (const auto &param : req.params)
        names << QString::fromStdString(param.first);
    // Names are compared as sorted lists, so any extra, missing or repeated parameter refuses the
    // query; keyword is the only optional one.
    names.sort();
    QStringList expected{"cataflag", "cataid", "numPerPage", "pageNum", "ptime", "sign"};
    if (req.has_param("keyword"))
        expected << "keyword";
    expected.sort();
    ListQuery query;
    bool idOk = false;
    bool perPageOk = false;
    bool pageOk = false;
    const QString flag = queryParam(req, "cataflag");
    query.cataId = queryParam(req, "cataid").toLongLong(&idOk);
    query.perPage = queryParam(req, "numPerPage").toInt(&perPageOk);
    query.page = queryParam(req, "pageNum").toInt(&pageOk);
    // "0" means the category's subtree is included.
    query.withSubcategories = flag == QLatin1String("0");
    query.keyword = queryParam(req, "keyword");
    // cataflag must be exactly "0" or "1", numPerPage 1 to 100 and pageNum at least 1;
    // numPerPage=101, for one, is a parameter error.
    if (names != expected || (flag != QLatin1String("0") && flag != QLatin1String("1")) || !idOk || !perPageOk
        || !pageOk || query.perPage < 1 || query.perPage > maxPerPage || query.page < 1)
        return std::nullopt;
    return query;
}

bool listed(const StoredVideo &v, const ListQuery &query, const QSet<QString> &categories)
{
    // Stored titles are entity-encoded, so the keyword is encoded the same way before the
    // case-insensitive match: "a(b" is looked for as "a&#040;b". An empty keyword matches every
    // title.
    const bool inCategory = (query.cataId == wholeAccount && query.withSubcategories) || categories.contains(v.cataid);
    return inCategory && v.title.contains(entityEncodedTitle(query.keyword), Qt::CaseInsensitive);
}

// Unlike the other API answers, a list carries its status as the text "200".
void replyList(httplib::Response &res, const QJsonArray &videos)
{
    replyJson(res, QJsonObject{{QStringLiteral("code"), 200},
                               {QStringLiteral("status"), QStringLiteral("200")},
                               {QStringLiteral("message"), QString()},
                               {QStringLiteral("data"), videos}});
}

void listVideos(Service &service, const httplib::Request &req, httplib::Response &res)
{
    std::optional<Fault> custom;
    if (injectFault(service, QStringLiteral("list"), res, &custom))
        return;
    const std::optional<Account> account = signedRequestAccount(service, req, res, custom);
    if (!account)
        return;
    const std::optional<ListQuery> query = listQuery(req);
    if (!query)
        return replyJson(res, envelope(400, QStringLiteral("parameter error")));
    const QList<Category> categories = service.store().categories(account->userId);
    const QSet<QString> covered = listedCategories(categories, query->cataId, query->withSubcategories);
    QJsonArray page;
    // Skipping counts only videos that pass the filter: page 3 with 10 per page passes over the
    // first 20 matches and then takes up to 10; a page beyond the end answers an empty array.
    int skip = (query->page - 1) * query->perPage;
    for (const StoredVideo &v : videosOf(service, account->userId)) {
        if (!listed(v, *query, covered) || skip-- > 0)
            continue;
        page.append(videoJson(v, categories));
        if (page.size() == query->perPage)
            break;
    }
    replyList(res, page);
}

// ---- thumbnails ---------------------------------------------------------------------------------

bool videoExists(Service &service, const QString &vidPrefix)
{
    // Only the first 32 characters of a stored vid are compared, so the requested name must equal
    // that prefix; a stored vid of 32 characters or fewer must match in full.
    return service.store().withDatabase([&vidPrefix](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT 1 FROM videos WHERE substr(vid, 1, 32) = ?"));
        q.addBindValue(vidPrefix);
        execOrThrow(q);
        return q.next();
    });
}

// A picture of the video's own colours, so each row shows a different one.
QByteArray thumbnailOf(const QString &vid)
{
    // The MD5 digest gives two colours, bytes 0-2 and 3-5, and the image fades between them from
    // left to right, so the same vid always yields the same picture.
    const QByteArray digest = QCryptographicHash::hash(vid.toUtf8(), QCryptographicHash::Md5);
    const QColor from(static_cast<uchar>(digest[0]), static_cast<uchar>(digest[1]), static_cast<uchar>(digest[2]));
    const QColor to(static_cast<uchar>(digest[3]), static_cast<uchar>(digest[4]), static_cast<uchar>(digest[5]));
    QImage image(136, 80, QImage::Format_RGB32);
    for (int x = 0; x < image.width(); ++x) {
        // t runs from 0 at the first column to 1 at column 135, so the last column has exactly the
        // end colour.
        const double t = double(x) / (image.width() - 1);
        const QRgb colour = qRgb(int(from.red() + t * (to.red() - from.red())),
                                 int(from.green() + t * (to.green() - from.green())),
                                 int(from.blue() + t * (to.blue() - from.blue())));
        for (int y = 0; y < image.height(); ++y)
            image.setPixel(x, y, colour);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

void thumbnail(Service &service, const httplib::Request &req, httplib::Response &res)
{
    std::optional<Fault> custom;
    // The fault is consumed before the path is checked, so it hits the next thumbnail request
    // whatever its vid.
    if (injectFault(service, QStringLiteral("thumbnail"), res, &custom))
        return;
    if (custom && custom->kind == QLatin1String("huge")) {
        // Far beyond any thumbnail: a client must not try to decode this.
        res.set_content(std::string(8 * 1024 * 1024, '\xff'), "image/jpeg");
        return;
    }
    const QString vid = QString::fromStdString(req.matches[4]);
    // The path pieces must repeat the vid: its first character, its first ten characters and its
    // 32nd character; a vid starting abcdefghij is served only under /uimage/a/abcdefghij/
    // followed by its 32nd character.
    const bool piecesMatch = QString::fromStdString(req.matches[1]) == vid.left(1)
                             && QString::fromStdString(req.matches[2]) == vid.left(10)
                             && QString::fromStdString(req.matches[3]) == vid.mid(31, 1);
    if (!piecesMatch || !videoExists(service, vid)) {
        // A mismatch or an unknown video is a bare 404 with no body.
        res.status = 404;
        return;
    }
    const QByteArray jpeg = thumbnailOf(vid);
    res.set_content(jpeg.toStdString(), "image/jpeg");
}

// ---- test view ----------------------------------------------------------------------------------

// Puts videos straight into an account: {"userId": .., "videos": [{vid, title, cataid, ...}]}; the
// title is given as the user typed it.
void putVideos(Service &service, const httplib::Request &req, httplib::Response &res)
{
    // A body that is not a JSON object reads as empty: nothing is stored and the answer is still
    // 200. No signature is checked.
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
    const QString userId = body.value(QStringLiteral("userId")).toString();
    for (const QJsonValue &value : body.value(QStringLiteral("videos")).toArray()) {
        const QJsonObject o = value.toObject();
        const auto field = [&o](const char *key, const char *fallback) {
            return o.value(QLatin1String(key)).toString(QString::fromLatin1(fallback));
        };
        // Missing fields take the fallbacks shown, such as cataid 1; the title is encoded here
        // because stored titles are kept encoded and the list matches against that form.
        const StoredVideo v{field("vid", ""),        field("cataid", "1"),
                            entityEncodedTitle(field("title", "")),
                            field("duration", "00:01:00"), field("times", "0"),  field("status", "60"),
                            field("ptime", ""),       field("playerwidth", "800"), field("playerheight", "600")};
        // Videos put here carry size 0 and no file path.
        insertVideo(service, userId, v, 0, QString());
    }
    replyJson(res, envelope(200));
}

} // namespace

// Only these four characters change: "a&(b" becomes "a&amp;&#040;b", whereas replacing "&" last
// would give "a&amp;&amp;#040;b".
QString entityEncodedTitle(QString title)
{
    // "&" first, so the entities written after it keep their own "&".
    static const char *const entities[][2] = {{"&", "&amp;"}, {"(", "&#040;"}, {")", "&#041;"}, {"'", "&#039;"}};
    for (const auto &entity : entities)
        title.replace(QLatin1String(entity[0]), QLatin1String(entity[1]));
    return title;
}

void registerLibraryRoutes(Service &service)
{
    // The path word is the account id that signedRequestAccount() reads from the first capture.
    service.api.Get(R"(/v2/video/([^/]+)/list)", [&service](const httplib::Request &req, httplib::Response &res) {
        listVideos(service, req, res);
    });
    // The four captures are the two prefix directories, the single character and the vid, which
    // thumbnail() checks against one another.
    service.api.Get(R"(/uimage/([^/]*)/([^/]*)/([^/]*)/([^/]+)_0\.jpg)",
                    [&service](const httplib::Request &req, httplib::Response &res) { thumbnail(service, req, res); });
    // A test route, outside the signed API.
    service.api.Post("/__test/videos", [&service](const httplib::Request &req, httplib::Response &res) {
        putVideos(service, req, res);
    });
}
