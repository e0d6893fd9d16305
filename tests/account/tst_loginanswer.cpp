// Answers the local service never sends: damaged, mistyped or out-of-range values.
#include "account/LoginAnswer.h"

#include <QJsonDocument>
#include <QtTest>

namespace {

// Parses `json` into an object. A document whose top level is not an object, such as an array or
// broken text, gives an empty object, so every field then reads as missing.
QJsonObject dataOf(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// Table-driven checks of LoginAnswer's parsing. Each row feeds one raw answer, or one login data
// object, and compares the parsed fields with the expected values.
class TestLoginAnswer : public QObject {
    Q_OBJECT

private slots:
    void loginDataNeedsAnObject_data();
    void loginDataNeedsAnObject();
    void accountFields_data();
    void accountFields();
    void categoryAnswer_data();
    void categoryAnswer();
};

// Every row must count as accepted, even plain text. The rows differ only in whether loginData
// finds a usable part: that needs a top-level object whose "data" is itself an object.
void TestLoginAnswer::loginDataNeedsAnObject_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("hasData");
    QTest::newRow("rtoken in plain text") << "rtoken" << false;
    QTest::newRow("no data") << R"({"rtoken":"t"})" << false;
    QTest::newRow("data is an array") << R"({"rtoken":"t","data":[]})" << false;
    QTest::newRow("top level is an array") << R"([{"rtoken":"t","data":{}}])" << false;
    QTest::newRow("data object") << R"({"rtoken":"t","data":{}})" << true;
}

void TestLoginAnswer::loginDataNeedsAnObject()
{
    QFETCH(QString, answer);
    QFETCH(bool, hasData);
    QVERIFY(LoginAnswer::isAccepted(answer));
    QCOMPARE(LoginAnswer::loginData(answer).has_value(), hasData);
}

// Numbers given where strings belong read as empty ids, and a missing childUserId falls back to
// userId. A string leftDay reads as 0. The expected remainSpace strings agree with bytes clamped
// to the 64-bit range and divided by 2^30, shown with two decimals: 2^63 / 2^30 gives
// 8589934592.00. 1073741823.9 truncates to 1073741823, and divided by 2^30 that rounds to 1.00.
void TestLoginAnswer::accountFields_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("childUserId");
    QTest::addColumn<int>("leftDay");
    QTest::addColumn<QString>("remainSpace");
    QTest::addColumn<bool>("spaceLow");
    QTest::newRow("numbers where strings belong") << QByteArray(R"({"userId":123,"childUserId":9,"leftDay":3})")
                                                  << "" << "" << 3 << "0.00" << true;
    QTest::newRow("string days read as 0") << QByteArray(R"({"userId":"u","leftDay":"30"})") << "u" << "u" << 0 << "0.00" << true;
    QTest::newRow("huge space is clamped") << QByteArray(R"({"userId":"u","leftDay":1,"remainBytes":1e300})")
                                           << "u" << "u" << 1 << "8589934592.00" << false;
    QTest::newRow("hugely negative space") << QByteArray(R"({"userId":"u","leftDay":1,"remainBytes":-1e300})")
                                           << "u" << "u" << 1 << "-8589934592.00" << true;
    QTest::newRow("fractional bytes truncate") << QByteArray(R"({"userId":"u","leftDay":1,"remainBytes":1073741823.9})")
                                               << "u" << "u" << 1 << "1.00" << true;
}

void TestLoginAnswer::accountFields()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, userId);
    QFETCH(QString, childUserId);
    QFETCH(int, leftDay);
    QFETCH(QString, remainSpace);
    QFETCH(bool, spaceLow);
    // The login name is not part of the data; it is passed in and must come back as usrName.
    const AccountInfo account = LoginAnswer::accountFromLoginData(dataOf(data), QStringLiteral("a@b"));
    QCOMPARE(account.usrName, QStringLiteral("a@b"));
    QCOMPARE(account.userId, userId);
    QCOMPARE(account.childUserId, childUserId);
    QCOMPARE(account.leftDay, leftDay);
    QCOMPARE(account.remainSpace, remainSpace);
    // The low-space verdict is read from the same data on its own, not from the AccountInfo.
    QCOMPARE(LoginAnswer::isSpaceLow(dataOf(data)), spaceLow);
}

// Only a numeric code of 200 passes. A refusal whose message is "ptime is illegal." maps to the
// clock text, and any other refusal has no text. For level 4 a fractional cataid truncates to 0
// and fails with the permission text, while a huge cataid passes. A 200 answer without data also
// passes.
void TestLoginAnswer::categoryAnswer_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<QString>("text");
    const QString clock = QStringLiteral("系统时间错误，请检查系统时间");
    QTest::newRow("transport failure") << "error" << false << QString();
    QTest::newRow("array") << "[]" << false << QString();
    QTest::newRow("code as a string") << R"({"code":"200","data":{}})" << false << QString();
    QTest::newRow("ptime illegal") << R"({"code":400,"message":"ptime is illegal."})" << false << clock;
    QTest::newRow("other refusal") << R"({"code":400,"message":"sign error"})" << false << QString();
    QTest::newRow("level 4, cataid 0.9 truncates to 0")
        << R"({"code":200,"data":{"userLevel":4,"cataid":0.9}})" << false << QStringLiteral("您没有目录权限，登录失败");
    QTest::newRow("level 4, huge cataid") << R"({"code":200,"data":{"userLevel":4,"cataid":1e300}})" << true << QString();
    QTest::newRow("no data") << R"({"code":200})" << true << QString();
}

void TestLoginAnswer::categoryAnswer()
{
    QFETCH(QString, answer);
    QFETCH(bool, passed);
    QFETCH(QString, text);
    const LoginAnswer::CategoryCheck check = LoginAnswer::checkCategoryAnswer(answer);
    QCOMPARE(check.passed, passed);
    QCOMPARE(check.text, text);
}

QTEST_GUILESS_MAIN(TestLoginAnswer)
#include "tst_loginanswer.moc"
