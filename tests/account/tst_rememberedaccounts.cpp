/*
 * Tests RememberedAccounts against a file in a temporary directory and a MemoryCredentialStore.
 * The file is base64 of an indented JSON array of entries with usrName, usrPwd and isRemberPwd.
 * usrPwd is always written empty; any remembered password lives only in the credential store. init
 * gives every test a new directory and an empty, answering store. Instances are built with a path
 * and the store, then loaded before use. The cases cover unreadable files, the order of the list,
 * remembering an account again, unticking and clearing. They also cover moving old in-file
 * passwords to the store, a store that does not answer, atomic replacement and an unwritable path.
 */
#include "MemoryCredentialStore.h"
#include "account/RememberedAccounts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// A file that cannot be opened reads as empty bytes, so a missing file and an empty one compare
// the same.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY here returns only from this helper. The failure is still recorded, but the calling test
// runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Undoes both layers of the file format. Anything that is not a JSON array decodes to an empty
// array.
QJsonArray decodedFile(const QString &path)
{
    return QJsonDocument::fromJson(QByteArray::fromBase64(fileBytes(path))).array();
}

// The keys, including the spelling "isRemberPwd", are those of the file format.
QJsonObject entry(const QString &name, const QString &password, bool remember)
{
    return {{QStringLiteral("usrName"), name}, {QStringLiteral("usrPwd"), password},
            {QStringLiteral("isRemberPwd"), remember}};
}

// toJson writes indented JSON by default, which the format test expects to find inside the base64.
QByteArray encodedFile(const QJsonArray &accounts)
{
    return QJsonDocument(accounts).toJson().toBase64();
}

} // namespace

class TestRememberedAccounts : public QObject {
    Q_OBJECT

private slots:
    void init();
    void unreadableFileGivesNoAccounts_data();
    void unreadableFileGivesNoAccounts();
    void roundTripKeepsOrderAndFlags();
    void fileFormatHoldsNoPassword();
    void sameAccountKeepsItsPlace();
    void untickedForgetsThePassword();
    void clearDeletesFileAndPasswords();
    void passwordInFileMovesToCredentials();
    void passwordInFileIsDroppedWithoutKeychain();
    void noKeychainStillListsTheAccount();
    void saveReplacesTheFileAtomically();
    void unwritableFileIsSkipped();

private:
    // Held by pointer so that init can replace it; resetting it deletes the previous test's
    // directory.
    std::unique_ptr<QTemporaryDir> dir;
    QString path;
    MemoryCredentialStore credentials;
};

// QtTest calls this before every test function. Assigning a fresh store also restores answering to
// true.
void TestRememberedAccounts::init()
{
    dir = std::make_unique<QTemporaryDir>();
    path = dir->filePath(QStringLiteral("users.json"));
    credentials = MemoryCredentialStore();
}

// "missing" leaves the file absent, while "empty" writes zero bytes. The last row is valid base64
// JSON, but an object rather than an array.
void TestRememberedAccounts::unreadableFileGivesNoAccounts_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("exists");
    QTest::newRow("missing") << QByteArray() << false;
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("not base64 json") << QByteArrayLiteral("@@@ not base64 @@@") << true;
    QTest::newRow("plain json, not base64") << QByteArrayLiteral("[{\"usrName\":\"a@b\"}]") << true;
    QTest::newRow("an object, not an array") << QByteArrayLiteral("{\"usrName\":\"a@b\"}").toBase64() << true;
}

void TestRememberedAccounts::unreadableFileGivesNoAccounts()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);
    if (exists)
        writeFile(path, content);
    RememberedAccounts accounts(path, credentials);
    accounts.load();
    QVERIFY(accounts.names().isEmpty());
    QVERIFY(!accounts.find(QStringLiteral("a@b")));
}

// The inner scope destroys the first instance before the reread, so `reread` sees only what
// reached the file and the store. Names list newest first: the reverse of the remember calls.
void TestRememberedAccounts::roundTripKeepsOrderAndFlags()
{
    {
        RememberedAccounts accounts(path, credentials);
        accounts.load();
        accounts.remember(QStringLiteral("first@x.cn"), QStringLiteral("secret1"), true);
        accounts.remember(QStringLiteral("second@x.cn"), QStringLiteral("secret2"), false);
        accounts.remember(QStringLiteral("张三@x.cn"), QStringLiteral("密码12345"), true);
    }
    RememberedAccounts reread(path, credentials);
    reread.load();
    QCOMPARE(reread.names(), (QStringList{QStringLiteral("张三@x.cn"), "second@x.cn", "first@x.cn"}));
    QVERIFY(reread.find(QStringLiteral("first@x.cn"))->isRemberPwd);
    QVERIFY(!reread.find(QStringLiteral("second@x.cn"))->isRemberPwd);
    QCOMPARE(reread.password(QStringLiteral("first@x.cn")), QStringLiteral("secret1"));
    QCOMPARE(reread.password(QStringLiteral("second@x.cn")), QString());
    QCOMPARE(reread.password(QStringLiteral("张三@x.cn")), QStringLiteral("密码12345"));
}

// The file must be one base64 line with no newline, and the password must not appear in its
// decoded JSON.
void TestRememberedAccounts::fileFormatHoldsNoPassword()
{
    RememberedAccounts accounts(path, credentials);
    accounts.load();
    accounts.remember(QStringLiteral("a@x.cn"), QStringLiteral("hunter22"), true);

    const QByteArray raw = fileBytes(path);
    QVERIFY(!raw.contains('\n'));
    const QByteArray json = QByteArray::fromBase64(raw);
    QVERIFY2(json.contains("\n    {"), "the JSON inside is indented");
    QVERIFY(!json.contains("hunter22"));
    QCOMPARE(decodedFile(path), (QJsonArray{entry(QStringLiteral("a@x.cn"), QString(), true)}));
}

void TestRememberedAccounts::sameAccountKeepsItsPlace()
{
    RememberedAccounts accounts(path, credentials);
    accounts.load();
    accounts.remember(QStringLiteral("a@x.cn"), QStringLiteral("one11"), true);
    accounts.remember(QStringLiteral("b@x.cn"), QStringLiteral("two22"), true);
    accounts.remember(QStringLiteral("a@x.cn"), QStringLiteral("three33"), true);
    QCOMPARE(accounts.names(), (QStringList{"b@x.cn", "a@x.cn"}));
    QCOMPARE(accounts.password(QStringLiteral("a@x.cn")), QStringLiteral("three33"));
    QCOMPARE(decodedFile(path).size(), 2);
}

// Unticking an account that had a password removes it from the store and writes the entry with
// isRemberPwd false.
void TestRememberedAccounts::untickedForgetsThePassword()
{
    RememberedAccounts accounts(path, credentials);
    accounts.load();
    accounts.remember(QStringLiteral("a@x.cn"), QStringLiteral("one11"), true);
    accounts.remember(QStringLiteral("a@x.cn"), QStringLiteral("one11"), false);
    QVERIFY(credentials.passwords.isEmpty());
    QCOMPARE(decodedFile(path), (QJsonArray{entry(QStringLiteral("a@x.cn"), QString(), false)}));
}

// clear removes the file, the in-memory list and every stored password.
void TestRememberedAccounts::clearDeletesFileAndPasswords()
{
    RememberedAccounts accounts(path, credentials);
    accounts.load();
    accounts.remember(QStringLiteral("a@x.cn"), QStringLiteral("one11"), true);
    accounts.remember(QStringLiteral("b@x.cn"), QStringLiteral("two22"), true);
    accounts.clear();
    QVERIFY(!QFile::exists(path));
    QVERIFY(accounts.names().isEmpty());
    QVERIFY(credentials.passwords.isEmpty());
}

// Models a file that still holds passwords. Only the ticked entry's password, "kept1", moves to
// the store; the unticked and duplicate passwords are not kept. The file is rewritten with empty
// passwords, and the duplicate entry stays.
void TestRememberedAccounts::passwordInFileMovesToCredentials()
{
    const QJsonArray old{entry(QStringLiteral("a@x.cn"), QStringLiteral("kept1"), true),
                         entry(QStringLiteral("b@x.cn"), QStringLiteral("notkept"), false),
                         entry(QStringLiteral("a@x.cn"), QStringLiteral("duplicate"), true)};
    writeFile(path, encodedFile(old));
    {
        RememberedAccounts accounts(path, credentials);
        accounts.load();
    }
    QCOMPARE(credentials.passwords, (QHash<QString, QString>{{QStringLiteral("a@x.cn"), QStringLiteral("kept1")}}));
    QCOMPARE(decodedFile(path), (QJsonArray{entry(QStringLiteral("a@x.cn"), QString(), true),
                                            entry(QStringLiteral("b@x.cn"), QString(), false),
                                            entry(QStringLiteral("a@x.cn"), QString(), true)}));

    // A second load over the migrated file must produce the same bytes and still find the moved
    // password.
    const QByteArray migrated = fileBytes(path);
    RememberedAccounts again(path, credentials);
    again.load();
    QCOMPARE(fileBytes(path), migrated);
    QCOMPARE(again.password(QStringLiteral("a@x.cn")), QStringLiteral("kept1"));
}

// With no store answering, the password in the file is still wiped from it and cannot be read
// back.
void TestRememberedAccounts::passwordInFileIsDroppedWithoutKeychain()
{
    credentials.answering = false;
    writeFile(path, encodedFile({entry(QStringLiteral("a@x.cn"), QStringLiteral("kept1"), true)}));
    RememberedAccounts accounts(path, credentials);
    accounts.load();
    QCOMPARE(decodedFile(path), (QJsonArray{entry(QStringLiteral("a@x.cn"), QString(), true)}));
    QCOMPARE(accounts.password(QStringLiteral("a@x.cn")), QString());
}

// A store that refuses the write must not stop the account from being listed and saved.
void TestRememberedAccounts::noKeychainStillListsTheAccount()
{
    credentials.answering = false;
    RememberedAccounts accounts(path, credentials);
    accounts.load();
    accounts.remember(QStringLiteral("a@x.cn"), QStringLiteral("one11"), true);
    QCOMPARE(decodedFile(path), (QJsonArray{entry(QStringLiteral("a@x.cn"), QString(), true)}));
    QCOMPARE(accounts.password(QStringLiteral("a@x.cn")), QString());
}

// A save goes to a new file that is renamed over the old one: a second link to the old file keeps
// the old bytes, which a truncate-and-write would have destroyed.
void TestRememberedAccounts::saveReplacesTheFileAtomically()
{
    RememberedAccounts accounts(path, credentials);
    accounts.load();
    accounts.remember(QStringLiteral("a@x.cn"), QStringLiteral("one11"), true);
    const QByteArray before = fileBytes(path);
    const QString oldLink = dir->filePath(QStringLiteral("old-link"));
    // POSIX link() adds a second name for the same file and returns 0 on success.
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(oldLink).constData()), 0);

    accounts.remember(QStringLiteral("b@x.cn"), QStringLiteral("two22"), true);
    QCOMPARE(fileBytes(oldLink), before);
    QCOMPARE(decodedFile(path).size(), 2);
    // Hidden files are listed too, so any temporary file left behind by the save would show up
    // here.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{QStringLiteral("old-link"), QStringLiteral("users.json")}));
}

// The parent directory does not exist, so the save cannot happen. The account is still kept in
// memory.
void TestRememberedAccounts::unwritableFileIsSkipped()
{
    const QString inMissingDir = dir->filePath(QStringLiteral("missing/users.json"));
    RememberedAccounts accounts(inMissingDir, credentials);
    accounts.load();
    accounts.remember(QStringLiteral("a@x.cn"), QStringLiteral("one11"), true);
    QVERIFY(!QFile::exists(inMissingDir));
    QCOMPARE(accounts.names(), QStringList{QStringLiteral("a@x.cn")});
}

QTEST_GUILESS_MAIN(TestRememberedAccounts)
#include "tst_rememberedaccounts.moc"
