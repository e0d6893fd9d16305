// Runs against a real Secret Service: ctest starts it under its own D-Bus session with an unlocked
// gnome-keyring (see CMakeLists.txt), and a second run with no reachable bus at all.
#include "account/KeychainCredentialStore.h"

#include <QtTest>

class TestKeychain : public QObject {
    Q_OBJECT

private slots:
    void writeReadRemove_data();
    void writeReadRemove();
    void missingEntryReadsEmpty();
    void absentKeychainRemembersNothing();
};

void TestKeychain::writeReadRemove_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::newRow("ascii") << "demo@tavix.cn" << "Passw0rd!";
    QTest::newRow("chinese, blanks and quotes") << QStringLiteral("张三@例子.cn") << QStringLiteral("密 码\"'&=");
}

void TestKeychain::writeReadRemove()
{
    QFETCH(QString, account);
    QFETCH(QString, password);
    KeychainCredentialStore store;
    QVERIFY(store.write(account, QStringLiteral("an older one")));
    QVERIFY(store.write(account, password));
    QCOMPARE(store.read(account), password);

    KeychainCredentialStore laterRun;
    QCOMPARE(laterRun.read(account), password);
    laterRun.remove(account);
    QCOMPARE(laterRun.read(account), QString());
}

void TestKeychain::missingEntryReadsEmpty()
{
    KeychainCredentialStore store;
    QCOMPARE(store.read(QStringLiteral("never-stored@tavix.cn")), QString());
}

// Registered as its own ctest entry with DBUS_SESSION_BUS_ADDRESS pointing nowhere.
void TestKeychain::absentKeychainRemembersNothing()
{
    KeychainCredentialStore store;
    QVERIFY(!store.write(QStringLiteral("demo@tavix.cn"), QStringLiteral("Passw0rd!")));
    QCOMPARE(store.read(QStringLiteral("demo@tavix.cn")), QString());
    store.remove(QStringLiteral("demo@tavix.cn"));
}

QTEST_GUILESS_MAIN(TestKeychain)
#include "tst_keychain.moc"
