#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <initializer_list>
#include <QString>
#include <optional>

struct Account {
    QString email;
    QString passwordSha1;   // first 20 upper-case hex digits of the SHA-1, as the client sends it
    QString passwordMd5;    // lower-case hex MD5
    QString loginError;     // when set, the login is refused with this phrase
    int leftDay = 365;
    qint64 remainBytes = 0;
    QString userId;
    QString childUserId;
    QString packageType;
    QString uploadType;     // "1" block transport, "0" OSS
    QString secretKey;
    int userLevel = 1;
    qint64 rootCataId = 0;  // 0 or 1: the whole tree; anything else: a restricted account
};

struct Category {
    qint64 cataid = 0;
    qint64 parentid = 1;
    QString cataname;
};

// Runs a prepared query; a failure is a broken service, so it throws.
void execOrThrow(QSqlQuery &query);

// Accounts, categories and videos in SQLite. Every method may be called from any server thread;
// each thread gets its own connection and one mutex serialises them.
class Store {
public:
    explicit Store(const QString &databasePath);
    ~Store();

    static Account accountFromJson(const QJsonObject &object);

    void putAccount(const Account &account);
    std::optional<Account> accountByEmail(const QString &email);
    // The account whose effective id ({id} of the API paths) is `id`.
    std::optional<Account> accountById(const QString &id);

    // Categories of the account in the order they are answered.
    QList<Category> categories(const QString &userId);
    // Appends a category; `cataid` 0 picks the next free id.
    qint64 addCategory(const QString &userId, const Category &category);
    void setCategories(const QString &userId, const QList<Category> &categories);

    // CREATE TABLE statements of an endpoint file's own tables.
    void createTables(std::initializer_list<const char *> statements);

    // Runs `work` with this thread's connection under the store's lock; for endpoint files that
    // keep tables of their own.
    template <typename Work>
    auto withDatabase(Work work)
    {
        QMutexLocker lock(&mutex);
        QSqlDatabase db = connection();
        return work(db);
    }

private:
    QSqlDatabase connection();

    QString databasePath;
    QString connectionPrefix;
    QMutex mutex;
};

// The accounts `./run` and the tests start with.
struct DemoAccount {
    const char *email;
    const char *password;
    const char *uploadType;
    qint64 rootCataId;  // 0: the whole tree; otherwise the one category the account may use
};
extern const DemoAccount demoAccounts[3];
void seedDemoData(Store &store);
