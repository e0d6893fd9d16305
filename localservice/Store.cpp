/*
 * Keeps accounts and categories in one SQLite file, opening a separate connection for each calling
 * thread and holding the store's mutex around every use of one. Connection names are a per-Store
 * UUID plus the thread id, so the destructor removes exactly this store's connections. Accounts
 * are built from JSON, with the plain password turned into the two digests a login compares, and
 * written with INSERT OR REPLACE keyed by email. Categories keep their insertion order through an
 * autoincrement position column. seedDemoData writes the three demo accounts at every start and
 * their category trees only when an account has none.
 */
#include "Store.h"

#include <QCryptographicHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <QVariant>
#include <stdexcept>

namespace {

// Used for statements without bound values, such as CREATE TABLE; a failure throws with the
// driver's error text.
void exec(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        throw std::runtime_error(query.lastError().text().toStdString());
}

// The column indexes follow the order of accountColumns below; the two must change together.
Account accountFromRow(const QSqlQuery &q)
{
    Account a;
    a.email = q.value(0).toString();
    a.passwordSha1 = q.value(1).toString();
    a.passwordMd5 = q.value(2).toString();
    a.loginError = q.value(3).toString();
    a.leftDay = q.value(4).toInt();
    a.remainBytes = q.value(5).toLongLong();
    a.userId = q.value(6).toString();
    a.childUserId = q.value(7).toString();
    a.packageType = q.value(8).toString();
    a.uploadType = q.value(9).toString();
    a.secretKey = q.value(10).toString();
    a.userLevel = q.value(11).toInt();
    a.rootCataId = q.value(12).toLongLong();
    return a;
}

// Shared by the INSERT and the SELECTs, so one column order serves putAccount's bind list and
// accountFromRow.
const char accountColumns[] = "email, passwordSha1, passwordMd5, loginError, leftDay, remainBytes, userId, "
                              "childUserId, packageType, uploadType, secretKey, userLevel, rootCataId";

// Takes the 40 hex digits of the SHA-1 of the UTF-8 password, keeps the first 20 and upper-cases
// them.
QString sha1Prefix(const QString &password)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha1).toHex().left(20).toUpper());
}

QString md5Hex(const QString &password)
{
    return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace

void execOrThrow(QSqlQuery &query)
{
    if (!query.exec())
        throw std::runtime_error(query.lastError().text().toStdString());
}

// A fresh UUID per Store keeps the connection names of two stores in one process apart.
Store::Store(const QString &databasePath)
    : databasePath(databasePath), connectionPrefix(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    createTables({"CREATE TABLE IF NOT EXISTS accounts (email TEXT PRIMARY KEY, passwordSha1 TEXT, passwordMd5 TEXT, "
                  "loginError TEXT, leftDay INTEGER, remainBytes INTEGER, userId TEXT, childUserId TEXT, "
                  "packageType TEXT, uploadType TEXT, secretKey TEXT, userLevel INTEGER, rootCataId INTEGER)",
                  "CREATE TABLE IF NOT EXISTS categories (cataid INTEGER, userId TEXT, parentid INTEGER, "
                  "cataname TEXT, position INTEGER PRIMARY KEY AUTOINCREMENT)"});
}

Store::~Store()
{
    for (const QString &name : QSqlDatabase::connectionNames()) {
        if (name.startsWith(connectionPrefix))
            QSqlDatabase::removeDatabase(name);
    }
}

QSqlDatabase Store::connection()
{
    // The same thread always gets the same name, so later calls reuse its open connection instead
    // of opening another.
    const QString name = connectionPrefix + QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()));
    if (QSqlDatabase::contains(name))
        return QSqlDatabase::database(name);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(databasePath);
    // A database that cannot be opened throws, like every other failure in the store.
    if (!db.open())
        throw std::runtime_error(db.lastError().text().toStdString());
    return db;
}

void Store::createTables(std::initializer_list<const char *> statements)
{
    // Tables are created under the lock, through the calling thread's own connection.
    QMutexLocker lock(&mutex);
    QSqlDatabase db = connection();
    for (const char *sql : statements)
        exec(db, QString::fromLatin1(sql));
}

Account Store::accountFromJson(const QJsonObject &o)
{
    Account a;
    a.email = o.value(QStringLiteral("email")).toString();
    const QString password = o.value(QStringLiteral("password")).toString();
    a.passwordSha1 = sha1Prefix(password);
    a.passwordMd5 = md5Hex(password);
    a.loginError = o.value(QStringLiteral("loginError")).toString();
    // JSON numbers are doubles, so integer fields are read with a default: 365 days, 100 GiB
    // (107,374,182,400 bytes), level 1, package and upload type as given.
    a.leftDay = o.value(QStringLiteral("leftDay")).toInt(365);
    a.remainBytes = static_cast<qint64>(o.value(QStringLiteral("remainBytes")).toDouble(100.0 * 1024 * 1024 * 1024));
    a.userId = o.value(QStringLiteral("userId")).toString();
    a.childUserId = o.value(QStringLiteral("childUserId")).toString();
    a.packageType = o.value(QStringLiteral("packageType")).toString(QStringLiteral("专业版"));
    a.uploadType = o.value(QStringLiteral("uploadType")).toString(QStringLiteral("1"));
    a.secretKey = o.value(QStringLiteral("secretKey")).toString();
    a.userLevel = o.value(QStringLiteral("userLevel")).toInt(1);
    // The JSON key "cataid" fills rootCataId; it defaults to 0, which means the whole tree.
    a.rootCataId = static_cast<qint64>(o.value(QStringLiteral("cataid")).toDouble(0));
    return a;
}

void Store::putAccount(const Account &a)
{
    QMutexLocker lock(&mutex);
    QSqlQuery q(connection());
    // INSERT OR REPLACE on the email key swaps the whole row, so a field absent from the JSON
    // takes its default, not the previous value.
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO accounts (%1) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)")
                  .arg(QLatin1String(accountColumns)));
    for (const QVariant &v : {QVariant(a.email), QVariant(a.passwordSha1), QVariant(a.passwordMd5),
                              QVariant(a.loginError), QVariant(a.leftDay), QVariant(a.remainBytes),
                              QVariant(a.userId), QVariant(a.childUserId), QVariant(a.packageType),
                              QVariant(a.uploadType), QVariant(a.secretKey), QVariant(a.userLevel),
                              QVariant(a.rootCataId)})
        q.addBindValue(v);
    execOrThrow(q);
}

std::optional<Account> Store::accountByEmail(const QString &email)
{
    QMutexLocker lock(&mutex);
    QSqlQuery q(connection());
    q.prepare(QStringLiteral("SELECT %1 FROM accounts WHERE email = ?").arg(QLatin1String(accountColumns)));
    q.addBindValue(email);
    execOrThrow(q);
    // Email is the primary key, so there is at most one row.
    if (!q.next())
        return std::nullopt;
    return accountFromRow(q);
}

std::optional<Account> Store::accountById(const QString &id)
{
    QMutexLocker lock(&mutex);
    QSqlQuery q(connection());
    // An empty QString is bound as NULL, so an account without a child id may hold NULL there.
    q.prepare(QStringLiteral("SELECT %1 FROM accounts WHERE (COALESCE(childUserId, '') <> '' AND childUserId = ?) OR "
                             "(COALESCE(childUserId, '') = '' AND userId = ?)")
                  .arg(QLatin1String(accountColumns)));
    // The same id fills both placeholders: with childUserId "c5" only "c5" matches, while an
    // account with an empty child id is found by its userId, e.g. "10001".
    q.addBindValue(id);
    q.addBindValue(id);
    execOrThrow(q);
    // When several rows match, the first one returned is used.
    if (!q.next())
        return std::nullopt;
    return accountFromRow(q);
}

QList<Category> Store::categories(const QString &userId)
{
    QMutexLocker lock(&mutex);
    QSqlQuery q(connection());
    // position is the autoincrement key, so rows come back in the order they were inserted.
    q.prepare(QStringLiteral("SELECT cataid, parentid, cataname FROM categories WHERE userId = ? ORDER BY position"));
    q.addBindValue(userId);
    execOrThrow(q);
    QList<Category> list;
    while (q.next())
        list.append({q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toString()});
    return list;
}

qint64 Store::addCategory(const QString &userId, const Category &category)
{
    QMutexLocker lock(&mutex);
    QSqlDatabase db = connection();
    // A non-zero cataid is stored as given; cataid is not a key, so duplicates are not refused.
    qint64 id = category.cataid;
    if (id == 0) {
        QSqlQuery next(db);
        // The maximum is taken over all users: an empty table gives 99 + 1 = 100, a maximum of 30
        // gives 31, which qMax raises to 100, and a maximum of 150 gives 151.
        next.prepare(QStringLiteral("SELECT COALESCE(MAX(cataid), 99) + 1 FROM categories"));
        execOrThrow(next);
        next.next();
        id = qMax<qint64>(100, next.value(0).toLongLong());
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO categories (cataid, userId, parentid, cataname) VALUES (?,?,?,?)"));
    q.addBindValue(id);
    q.addBindValue(userId);
    q.addBindValue(category.parentid);
    q.addBindValue(category.cataname);
    execOrThrow(q);
    return id;
}

void Store::setCategories(const QString &userId, const QList<Category> &list)
{
    {
        // The lock is released before the loop because addCategory takes the same mutex for each
        // insert; the delete and the inserts do not form one transaction.
        QMutexLocker lock(&mutex);
        QSqlQuery q(connection());
        q.prepare(QStringLiteral("DELETE FROM categories WHERE userId = ?"));
        q.addBindValue(userId);
        execOrThrow(q);
    }
    for (const Category &c : list)
        addCategory(userId, c);
}

// Fields: email, password, uploadType ("1" block, "0" OSS), rootCataId; only the third account is
// restricted, to category 10.
const DemoAccount demoAccounts[3] = {
    {"demo@tavix.local", "tavix2026", "1", 0},
    {"oss@tavix.local", "tavix2026", "0", 0},
    {"teacher@tavix.local", "tavix2026", "1", 10},
};

namespace {

// Children follow their parents, and a grandchild comes after its parent's sibling, so the tree
// building meets every order the service sends.
const QList<Category> &demoTree()
{
    // A function-local static is built once, on first use, even when several threads call.
    static const QList<Category> tree = {
        {10, 1, QStringLiteral("教学视频")},  {11, 10, QStringLiteral("第一章")},
        {12, 10, QStringLiteral("第二章")},   {13, 11, QStringLiteral("课堂实录")},
        {20, 1, QStringLiteral("宣传片")},    {30, 1, QStringLiteral("活动记录")},
    };
    return tree;
}

// A restricted account sees only its own category and what lies below it.
QList<Category> subtreeOf(qint64 root)
{
    QList<Category> subtree;
    // One pass works because every parent comes before its children; for root 10 it collects 10,
    // 11, 12 and 13 and skips 20 and 30.
    QList<qint64> inside{root};
    for (const Category &c : demoTree()) {
        if (c.cataid == root || inside.contains(c.parentid)) {
            subtree.append(c);
            inside.append(c.cataid);
        }
    }
    return subtree;
}

} // namespace

void seedDemoData(Store &store)
{
    // n runs 1 to 3, giving the user ids 10001, 10002 and 10003.
    int n = 0;
    for (const DemoAccount &demo : demoAccounts) {
        ++n;
        QJsonObject o{{QStringLiteral("email"), QString::fromUtf8(demo.email)},
                      {QStringLiteral("password"), QString::fromUtf8(demo.password)},
                      {QStringLiteral("userId"), QStringLiteral("1000%1").arg(n)},
                      {QStringLiteral("uploadType"), QString::fromUtf8(demo.uploadType)},
                      {QStringLiteral("cataid"), static_cast<double>(demo.rootCataId)},
                      {QStringLiteral("userLevel"), demo.rootCataId == 0 ? 1 : 2},
                      {QStringLiteral("secretKey"), QUuid::createUuid().toString(QUuid::Id128)}};
        Account account = Store::accountFromJson(o);
        // Rewritten at every start, which restores each demo account's password and defaults in a
        // database kept from an earlier run.
        store.putAccount(account);
        // Categories are written only when the account has none, so a list a test stored survives
        // a restart.
        if (store.categories(account.userId).isEmpty())
            store.setCategories(account.userId, demo.rootCataId == 0 ? demoTree() : subtreeOf(demo.rootCataId));
    }
}
