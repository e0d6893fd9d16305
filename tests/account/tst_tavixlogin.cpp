/*
 * Drives the login dialog end to end against a local service running in-process. Each test seeds
 * accounts or arms failures on that service, builds a shown dialog that shares one in-memory
 * credential store, and drives its widgets by object name. It then checks the tip label, the
 * dialog result, the account info and the remembered-accounts file. initTestCase routes URL
 * opening to openUrl and installs a log collector, while init and cleanup give each test a fresh
 * temporary working directory, an empty store, URL list and log, the real clock and a disarmed
 * service. login returns only once the dialog is accepted or its button is usable again, so every
 * check after it sees a settled dialog.
 */
#include "MemoryCredentialStore.h"
#include "account/TavixLogin.h"
#include "api/Clock.h"
#include "support/LocalService.h"
#include "ui/MessageInfo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

// Upper bound in milliseconds for every QTRY wait on the service or the dialog; a test that
// reaches it fails instead of hanging.
constexpr int answerBoundMs = 20000;
const QString goodPassword = QStringLiteral("Passw0rd!");
const QString secretKey = QStringLiteral("sk-4f1d2a7c");

// Every log line written while a test runs, from any thread.
QMutex logMutex;
// Read and written only under logMutex because messages may be produced on worker threads; init
// empties it before each test.
QStringList logLines;
// Handler that was active before captureMessage; every message is forwarded to it and
// cleanupTestCase reinstalls it.
QtMessageHandler previousHandler = nullptr;

// The inner scope releases logMutex before forwarding, so the chained handler never runs while the
// lock is held.
void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&logMutex);
        logLines.append(message);
    }
    previousHandler(type, context, message);
}

QJsonObject accountJson(const QString &email, const QJsonObject &overrides = {})
{
    QJsonObject account{{QStringLiteral("email"), email},
                        {QStringLiteral("password"), goodPassword},
                        {QStringLiteral("userId"), QStringLiteral("u-") + email.section(QLatin1Char('@'), 0, 0)},
                        {QStringLiteral("childUserId"), QString()},
                        {QStringLiteral("secretKey"), secretKey}};
    // Overrides are inserted last, so a key such as "leftDay" is added and an existing key such as
    // "password" is replaced.
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        account.insert(it.key(), it.value());
    return account;
}

// Lower-case hex digest of the UTF-8 bytes, used to build the hashed password forms the log must
// not contain.
QString hexDigest(const QString &text, QCryptographicHash::Algorithm algorithm)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), algorithm).toHex());
}

// Answers every MessageInfo that opens while it lives with its OK button and keeps the texts.
class MessageAnswerer : public QObject {
public:
    // The 10 ms timer fires inside any nested event loop on the GUI thread, so boxes opened
    // modally during a login are still answered.
    MessageAnswerer()
    {
        connect(&timer, &QTimer::timeout, this, [this] { answerOpenBoxes(); });
        timer.start(10);
    }

    // Label text of each answered box, in the order they were found.
    QStringList texts;

private:
    void answerOpenBoxes()
    {
        // Only visible MessageInfo top-level widgets count, so boxes already hidden are skipped on
        // later ticks.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<MessageInfo *>(widget);
            if (!box || !box->isVisible())
                continue;
            // The label must be named "messageLbl" and the button "addBtn"; a box without them
            // would make findChild return null here.
            texts.append(box->findChild<QLabel *>(QStringLiteral("messageLbl"))->text());
            box->findChild<QPushButton *>(QStringLiteral("addBtn"))->click();
        }
    }

    // Owned by the answerer, so polling stops when the answerer leaves scope at the end of a test.
    QTimer timer;
};

} // namespace

// QtTest fixture; besides the test slots it owns the shared service, the per-test directory and
// credential store, and the list of URLs the dialog tried to open.
class TestTavixLogin : public QObject {
    Q_OBJECT

public slots:
    // QDesktopServices calls this slot by the name "openUrl" for http and https, so no browser
    // starts and every URL is recorded.
    void openUrl(const QUrl &url) { openedUrls.append(url); }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void layoutAndTexts();
    void validation_data();
    void validation();
    void returnLogsInEscapeIsIgnored();
    void returnWhileARequestIsOutIsIgnored_data();
    void returnWhileARequestIsOutIsIgnored();
    void refusals_data();
    void refusals();
    void successFillsAccountInfo_data();
    void successFillsAccountInfo();
    void demoAccountsSignIn_data();
    void demoAccountsSignIn();
    void noDaysLeft();
    void spaceWarning_data();
    void spaceWarning();
    void categoryCheck_data();
    void categoryCheck();
    void refusedTimeStamp();
    void remembersAccountForNextStart_data();
    void remembersAccountForNextStart();
    void sameAccountTwiceThirdGoesFirst();
    void clearHistory();
    void accountPages_data();
    void accountPages();
    void closeButtonRejects();
    void noSecretInTheLog();

private:
    // Each call builds a new shown dialog on the same credential store; in login(*newDialog(),
    // ...) the dialog is destroyed at the end of that statement.
    std::unique_ptr<TavixLogin> newDialog();
    // Only types into the email, password and remember widgets; nothing is submitted.
    static void fillIn(TavixLogin &dialog, const QString &email, const QString &password, bool remember = true);
    // Types, clicks "登录" and waits until the dialog is accepted or usable again.
    void login(TavixLogin &dialog, const QString &email, const QString &password, bool remember = true);
    static QString tips(TavixLogin &dialog);
    // Names of the remembered accounts in file order; empty when users.json is absent.
    QStringList rememberedFileNames() const;

    // Started once for the whole run; cleanup disarms its failures after each test.
    std::unique_ptr<LocalService> service;
    // Made the current directory in init, so the users.json the dialog writes through a relative
    // path lands inside it.
    std::unique_ptr<QTemporaryDir> work;
    // Passed to every dialog by reference; clearHistory checks that its passwords are emptied.
    MemoryCredentialStore credentials;
    QList<QUrl> openedUrls;
};

void TestTavixLogin::initTestCase()
{
    service = std::make_unique<LocalService>();
    QVERIFY(service->isRunning());
    // Sends every http and https opening to openUrl, which accountPages and noDaysLeft compare
    // against.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
    // Keeps the handler being replaced so captureMessage can forward to it.
    previousHandler = qInstallMessageHandler(captureMessage);
}

void TestTavixLogin::cleanupTestCase()
{
    qInstallMessageHandler(previousHandler);
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void TestTavixLogin::init()
{
    // Reassigning destroys the previous QTemporaryDir, which removes it together with the last
    // test's users.json.
    work = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir::setCurrent(work->path()));
    // A fresh store keeps passwords remembered by one test from appearing in the next.
    credentials = MemoryCredentialStore();
    openedUrls.clear();
    // Locked like every other access to logLines.
    QMutexLocker lock(&logMutex);
    logLines.clear();
}

void TestTavixLogin::cleanup()
{
    // An empty function drops any time override a test installed, such as the one in
    // refusedTimeStamp.
    Clock::setForTest({});
    // Failures armed by a test that never triggered them would otherwise hit the next test's
    // requests.
    service->resetFaults();
}

std::unique_ptr<TavixLogin> TestTavixLogin::newDialog()
{
    // No parent: the returned unique_ptr alone owns the dialog.
    auto dialog = std::make_unique<TavixLogin>(nullptr, credentials);
    // Shown so visibility checks and key clicks reach it.
    dialog->show();
    return dialog;
}

void TestTavixLogin::fillIn(TavixLogin &dialog, const QString &email, const QString &password, bool remember)
{
    dialog.findChild<QComboBox *>(QStringLiteral("usrCBX"))->setEditText(email);
    dialog.findChild<QLineEdit *>(QStringLiteral("pwdEdit"))->setText(password);
    dialog.findChild<QCheckBox *>(QStringLiteral("rememberPwdCBox"))->setChecked(remember);
}

void TestTavixLogin::login(TavixLogin &dialog, const QString &email, const QString &password, bool remember)
{
    fillIn(dialog, email, password, remember);
    auto *button = dialog.findChild<QPushButton *>(QStringLiteral("loginBtn"));
    QTest::mouseClick(button, Qt::LeftButton);
    // Accepted covers a success; an enabled button covers local rejection and every refusal. A
    // login that neither succeeds nor re-enables fails after answerBoundMs.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.result() == QDialog::Accepted || button->isEnabled(), answerBoundMs);
}

QString TestTavixLogin::tips(TavixLogin &dialog)
{
    return dialog.findChild<QLabel *>(QStringLiteral("tipsLbl"))->text();
}

QStringList TestTavixLogin::rememberedFileNames() const
{
    // The file holds Base64 of a JSON array of objects; only the "usrName" of each entry is read
    // here.
    QFile file(work->filePath(QStringLiteral("users.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    // Content that does not decode gives an empty array and therefore an empty list.
    for (const QJsonValue &v : QJsonDocument::fromJson(QByteArray::fromBase64(file.readAll())).array())
        names.append(v.toObject().value(QStringLiteral("usrName")).toString());
    return names;
}

void TestTavixLogin::layoutAndTexts()
{
    // Fixes the object names, texts, window flags and sizes that the helpers and the other tests
    // rely on to find widgets.
    const auto dialog = newDialog();
    QCOMPARE(dialog->objectName(), QStringLiteral("TavixLogin"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("塔维克斯上传客户端"));
    QVERIFY(dialog->windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    auto *user = dialog->findChild<QComboBox *>(QStringLiteral("usrCBX"));
    QVERIFY(user->isEditable());
    QCOMPARE(user->lineEdit()->placeholderText(), QStringLiteral("电子邮箱"));
    QCOMPARE(user->size(), QSize(220, 30));
    auto *password = dialog->findChild<QLineEdit *>(QStringLiteral("pwdEdit"));
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QCOMPARE(password->placeholderText(), QStringLiteral("密码"));
    QCOMPARE(dialog->findChild<QCheckBox *>(QStringLiteral("rememberPwdCBox"))->text(), QStringLiteral("记住密码"));
    QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("forgetPwdBtn"))->text(), QStringLiteral("忘记密码？"));
    QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("loginBtn"))->text(), QStringLiteral("登录"));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("registerTipsLbl"))->text(), QStringLiteral("还没有账号？去"));
    QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("registerBtn"))->text(), QStringLiteral("注册账号"));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("tipsLbl"))->alignment(), Qt::AlignCenter);
    QCOMPARE(dialog->findChild<QWidget *>(QStringLiteral("customTitle"))->size(), QSize(320, 60));
}

void TestTavixLogin::validation_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("tip");
    // Every row fails a local check before any request is sent. The email is trimmed first, so
    // blanks alone count as no email.
    QTest::newRow("no e-mail") << "" << goodPassword << QStringLiteral("请输入您的邮箱");
    QTest::newRow("blanks only") << "   " << goodPassword << QStringLiteral("请输入您的邮箱");
    QTest::newRow("no at sign") << "demo.tavix.cn" << goodPassword << QStringLiteral("账号格式有误,请检查");
    QTest::newRow("no password") << "a@b" << "" << QStringLiteral("请输入您的密码");
    QTest::newRow("password blanks only") << "a@b" << "   " << QStringLiteral("请输入您的密码");
    // Typing the old prompt text as the password is treated like an empty password.
    QTest::newRow("the old prompt text") << "a@b" << QStringLiteral("请输入您的登录密码") << QStringLiteral("请输入您的密码");
    // Four characters are rejected locally; the "five characters are sent" row in refusals shows
    // that five reach the service.
    QTest::newRow("four characters") << "a@b" << "abcd" << QStringLiteral("密码有误,请仔细检查");
}

void TestTavixLogin::validation()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, tip);
    const auto dialog = newDialog();
    login(*dialog, email, password);
    QCOMPARE(tips(*dialog), tip);
    // After a local rejection the button returns to its idle label.
    QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("loginBtn"))->text(), QStringLiteral("登录"));
    // A locally rejected login writes no users.json.
    QVERIFY(!QFile::exists(work->filePath(QStringLiteral("users.json"))));
}

void TestTavixLogin::returnLogsInEscapeIsIgnored()
{
    const QString email = QStringLiteral("return@tavix.cn");
    service->putAccount(accountJson(email));
    const auto dialog = newDialog();
    auto *user = dialog->findChild<QComboBox *>(QStringLiteral("usrCBX"));
    user->setEditText(email);
    dialog->findChild<QLineEdit *>(QStringLiteral("pwdEdit"))->setText(QStringLiteral("abcd"));
    // Return in the email field submits just as the button does. The four-character password is
    // rejected locally, so the combo gains no history entry.
    QTest::keyClick(user->lineEdit(), Qt::Key_Return);
    QCOMPARE(tips(*dialog), QStringLiteral("密码有误,请仔细检查"));
    QCOMPARE(user->count(), 0);

    // Escape would normally reject a QDialog; this dialog must stay open.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    QVERIFY(dialog->isVisible());

    dialog->findChild<QLineEdit *>(QStringLiteral("pwdEdit"))->setText(goodPassword);
    // Return in the password field submits the valid password, which the service accepts.
    QTest::keyClick(dialog->findChild<QLineEdit *>(QStringLiteral("pwdEdit")), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->result(), int(QDialog::Accepted), answerBoundMs);
}

void TestTavixLogin::returnWhileARequestIsOutIsIgnored_data()
{
    QTest::addColumn<QString>("stalledEndpoint");
    // "login" stalls the first request; "cata" lets the login succeed and stalls the category
    // check that follows it.
    QTest::newRow("during the login") << "login";
    QTest::newRow("during the category check") << "cata";
}

// The service accepts the request and stays silent far longer than any wait of the dialog: Return
// must neither freeze the dialog nor start a second request, and closing must still work.
void TestTavixLogin::returnWhileARequestIsOutIsIgnored()
{
    QFETCH(QString, stalledEndpoint);
    const QString email = QStringLiteral("twice@tavix.cn");
    service->putAccount(accountJson(email));
    // faultArmed turns false once the stalled request has reached the service, which the wait
    // below relies on.
    service->setFault(stalledEndpoint, QStringLiteral("stall"), 1, 600);
    auto dialog = newDialog();
    fillIn(*dialog, email, goodPassword);
    auto *button = dialog->findChild<QPushButton *>(QStringLiteral("loginBtn"));
    QTest::mouseClick(button, Qt::LeftButton);
    // Waits until the request is actually outstanding, so the Return presses below arrive while
    // the dialog is busy.
    QTRY_VERIFY_WITH_TIMEOUT(!service->faultArmed(stalledEndpoint), answerBoundMs);
    QVERIFY(!button->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("正在登录,请稍后"));
    // Would start a second login (armed with no stall) if Return were heard.
    QTest::keyClick(dialog.get(), Qt::Key_Return);
    // Both places Return can submit from are tried: the dialog itself and the password field.
    QTest::keyClick(dialog->findChild<QLineEdit *>(QStringLiteral("pwdEdit")), Qt::Key_Return);
    QVERIFY(!button->isEnabled());
    // Still Rejected, QDialog's initial result, with no tip: nothing has finished.
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QVERIFY(tips(*dialog).isEmpty());

    // The close button must hide the dialog even while the request is outstanding.
    dialog->findChild<QPushButton *>(QStringLiteral("closeBtn"))->click();
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    dialog.reset(); // ends the stalled request through its stop flag, within the owner's limit
}

void TestTavixLogin::refusals_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("loginError");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("tip");
    const QString ok = goodPassword;
    // loginError is stored on the account and returned by the service; fault makes the login
    // endpoint fail at the transport level. Unknown errors and unreadable answers leave the tip
    // empty.
    QTest::newRow("wrong password") << "wrongpw@tavix.cn" << "wrong-one" << "" << "" << QStringLiteral("密码有误, 登录失败");
    QTest::newRow("five characters are sent") << "five@tavix.cn" << "abcde" << "" << "" << QStringLiteral("密码有误, 登录失败");
    QTest::newRow("unknown user") << "nobody@tavix.cn" << ok << "" << "" << QStringLiteral("用户不存在,登录失败");
    // A lone "@" passes the local format check and reaches the service, which has no such user.
    QTest::newRow("an at sign is enough locally") << "@" << ok << "" << "" << QStringLiteral("用户不存在,登录失败");
    QTest::newRow("status") << "status@tavix.cn" << ok << "user status error" << "" << QStringLiteral("您的账号状态异常");
    QTest::newRow("expired") << "expired@tavix.cn" << ok << "user expired" << "" << QStringLiteral("您的账号已过期");
    QTest::newRow("live account") << "live@tavix.cn" << ok << "sub user not allow" << "" << QStringLiteral("请勿使用直播账号登录");
    QTest::newRow("other refusal") << "other@tavix.cn" << ok << "quota rules changed" << "" << QString();
    QTest::newRow("status 500") << "s500@tavix.cn" << ok << "" << "status500" << QStringLiteral("服务器异常，请检查网络");
    QTest::newRow("dropped answer") << "drop@tavix.cn" << ok << "" << "drop" << QStringLiteral("服务器异常，请检查网络");
    QTest::newRow("garbage answer") << "garbage@tavix.cn" << ok << "" << "garbage" << QString();
}

void TestTavixLogin::refusals()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, loginError);
    QFETCH(QString, fault);
    QFETCH(QString, tip);
    // Rows for "nobody" and "@" stay unknown to the service; every other row gets an account
    // carrying its loginError.
    if (!email.startsWith(QLatin1String("nobody")) && email != QLatin1String("@"))
        service->putAccount(accountJson(email, {{QStringLiteral("loginError"), loginError}}));
    if (!fault.isEmpty())
        service->setFault(QStringLiteral("login"), fault);
    const auto dialog = newDialog();
    login(*dialog, email, password);
    QCOMPARE(tips(*dialog), tip);
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("loginBtn"))->text(), QStringLiteral("登录"));
    // No refusal may write the remembered-accounts file.
    QVERIFY(rememberedFileNames().isEmpty());
}

void TestTavixLogin::successFillsAccountInfo_data()
{
    QTest::addColumn<QString>("childUserId");
    QTest::addColumn<QString>("effectiveUserId");
    QTest::newRow("main account") << "" << "u-main";
    QTest::newRow("child account") << "c-77" << "c-77";
}

void TestTavixLogin::successFillsAccountInfo()
{
    QFETCH(QString, childUserId);
    QFETCH(QString, effectiveUserId);
    const QString email = QStringLiteral("main@tavix.cn");
    // remainBytes is 12.5 GiB: 13421772800 / 1073741824 = 12.5, shown with two decimals as
    // "12.50".
    service->putAccount(accountJson(email, {{QStringLiteral("childUserId"), childUserId},
                                            {QStringLiteral("leftDay"), 42},
                                            {QStringLiteral("remainBytes"), 12.5 * 1024 * 1024 * 1024},
                                            {QStringLiteral("packageType"), QStringLiteral("专业版")},
                                            {QStringLiteral("uploadType"), QStringLiteral("0")}}));
    const auto dialog = newDialog();
    // Blanks around the email are trimmed, so usrName equals the bare address.
    login(*dialog, QStringLiteral("  ") + email + QStringLiteral(" "), goodPassword);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    const AccountInfo *account = dialog->accountInfo();
    QCOMPARE(account->usrName, email);
    QCOMPARE(account->userId, QStringLiteral("u-main"));
    QCOMPARE(account->childUserId, effectiveUserId);
    QCOMPARE(account->remainSpace, QStringLiteral("12.50"));
    QCOMPARE(account->packageType, QStringLiteral("专业版"));
    QCOMPARE(account->secretKey, secretKey);
    QCOMPARE(account->leftDay, 42);
    QCOMPARE(account->uploadType, QStringLiteral("0"));
}

// What ./run offers: the seeded accounts pass the whole login, category check included.
void TestTavixLogin::demoAccountsSignIn_data()
{
    // index selects one of the service's seeded accounts, and uploadType is the value seeded for
    // it.
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("uploadType");
    QTest::newRow("block transport") << 0 << "1";
    QTest::newRow("OSS transport") << 1 << "0";
    QTest::newRow("restricted to one category") << 2 << "1";
}

void TestTavixLogin::demoAccountsSignIn()
{
    QFETCH(int, index);
    QFETCH(QString, uploadType);
    const auto dialog = newDialog();
    // Credentials come from the service itself, so the test follows whatever accounts it seeds.
    login(*dialog, service->demoEmail(index), service->demoPassword(index));
    QCOMPARE(tips(*dialog), QString());
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(dialog->accountInfo()->uploadType, uploadType);
}

void TestTavixLogin::noDaysLeft()
{
    const QString email = QStringLiteral("nodays@tavix.cn");
    // A leftDay of 0 makes the dialog show a box and refuse the login.
    service->putAccount(accountJson(email, {{QStringLiteral("leftDay"), 0}}));
    // Created before the dialog so its timer is already running when the box opens during login.
    MessageAnswerer answerer;
    const auto dialog = newDialog();
    login(*dialog, email, goodPassword);
    QCOMPARE(answerer.texts, QStringList{QStringLiteral("您好，您的剩余天数不足1天")});
    // After the box, the service's base URL is opened exactly once.
    QCOMPARE(openedUrls, QList<QUrl>{QUrl(service->baseUrl())});
    QCOMPARE(tips(*dialog), QStringLiteral("剩余天数不足，请联系客服续费"));
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    // The account is remembered even though the login is refused, so saving happens before the day
    // check.
    QCOMPARE(rememberedFileNames(), QStringList{email});
}

void TestTavixLogin::spaceWarning_data()
{
    QTest::addColumn<double>("remainBytes");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("remainSpace");
    const QStringList warning{QStringLiteral("您好，您的空间已不足1G")};
    // 1073741823 bytes is one byte below 2^30; it rounds to "1.00" yet still warns, so the
    // threshold compares bytes, not the rounded text.
    QTest::newRow("one byte below 1 GiB") << 1073741823.0 << warning << "1.00";
    // -5 bytes is a tiny negative number of GiB, which formats as "-0.00".
    QTest::newRow("negative") << -5.0 << warning << "-0.00";
    // Exactly 2^30 bytes does not warn: only values strictly below 1 GiB do.
    QTest::newRow("exactly 1 GiB") << 1073741824.0 << QStringList() << "1.00";
}

void TestTavixLogin::spaceWarning()
{
    QFETCH(double, remainBytes);
    QFETCH(QStringList, boxes);
    QFETCH(QString, remainSpace);
    const QString email = QStringLiteral("space@tavix.cn");
    service->putAccount(accountJson(email, {{QStringLiteral("remainBytes"), remainBytes}}));
    MessageAnswerer answerer;
    const auto dialog = newDialog();
    login(*dialog, email, goodPassword);
    QCOMPARE(answerer.texts, boxes);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(dialog->accountInfo()->remainSpace, remainSpace);
}

void TestTavixLogin::categoryCheck_data()
{
    QTest::addColumn<int>("userLevel");
    QTest::addColumn<double>("cataid");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("tip");
    // Level 4 with cataid 0 is refused with a tip, while a root category (7) lets it pass. Level 1
    // passes with cataid 0, and a failed or unreadable category answer refuses without a tip.
    QTest::newRow("sub-account without root category") << 4 << 0.0 << "" << false << QStringLiteral("您没有目录权限，登录失败");
    QTest::newRow("sub-account with root category") << 4 << 7.0 << "" << true << QString();
    QTest::newRow("main account, cataid 0") << 1 << 0.0 << "" << true << QString();
    QTest::newRow("category request fails") << 1 << 0.0 << "status500" << false << QString();
    QTest::newRow("category answer is garbage") << 1 << 0.0 << "garbage" << false << QString();
}

void TestTavixLogin::categoryCheck()
{
    QFETCH(int, userLevel);
    QFETCH(double, cataid);
    QFETCH(QString, fault);
    QFETCH(bool, accepted);
    QFETCH(QString, tip);
    const QString email = QStringLiteral("level@tavix.cn");
    service->putAccount(accountJson(email, {{QStringLiteral("userLevel"), userLevel}, {QStringLiteral("cataid"), cataid}}));
    if (!fault.isEmpty())
        service->setFault(QStringLiteral("cata"), fault);
    const auto dialog = newDialog();
    login(*dialog, email, goodPassword);
    QCOMPARE(dialog->result() == QDialog::Accepted, accepted);
    QCOMPARE(tips(*dialog), tip);
    // Remembered in every row, accepted or not, so saving precedes the category check.
    QCOMPARE(rememberedFileNames(), QStringList{email});
    // Only refused dialogs must show the idle label again.
    if (!accepted)
        QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("loginBtn"))->text(), QStringLiteral("登录"));
}

void TestTavixLogin::refusedTimeStamp()
{
    const QString email = QStringLiteral("clock@tavix.cn");
    service->putAccount(accountJson(email));
    // Shifts the clock three years back, so the request carries a stale timestamp and the dialog
    // shows the clock tip.
    Clock::setForTest([] { return QDateTime::currentDateTime().addYears(-3); });
    const auto dialog = newDialog();
    login(*dialog, email, goodPassword);
    QCOMPARE(tips(*dialog), QStringLiteral("系统时间错误，请检查系统时间"));
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
}

void TestTavixLogin::remembersAccountForNextStart_data()
{
    QTest::addColumn<bool>("remember");
    QTest::addColumn<QString>("shownPassword");
    QTest::newRow("ticked") << true << goodPassword;
    QTest::newRow("unticked") << false << QString();
}

void TestTavixLogin::remembersAccountForNextStart()
{
    QFETCH(bool, remember);
    QFETCH(QString, shownPassword);
    const QString email = QStringLiteral("remember@tavix.cn");
    service->putAccount(accountJson(email));
    // The first dialog logs in and is destroyed at the end of the statement; the second reads what
    // it saved.
    login(*newDialog(), email, goodPassword, remember);

    const auto next = newDialog();
    auto *user = next->findChild<QComboBox *>(QStringLiteral("usrCBX"));
    QCOMPARE(user->currentText(), email);
    // One history entry plus the clear-history item at index 1.
    QCOMPARE(user->count(), 2);
    QCOMPARE(user->itemText(1), QStringLiteral("清空历史记录"));
    // The stored password is filled in only when the box was ticked.
    QCOMPARE(next->findChild<QLineEdit *>(QStringLiteral("pwdEdit"))->text(), shownPassword);
    QCOMPARE(next->findChild<QCheckBox *>(QStringLiteral("rememberPwdCBox"))->isChecked(), remember);
    QFile file(work->filePath(QStringLiteral("users.json")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The decoded file never contains the password bytes, whether or not the box was ticked.
    QVERIFY(!QByteArray::fromBase64(file.readAll()).contains(goodPassword.toUtf8()));
}

void TestTavixLogin::sameAccountTwiceThirdGoesFirst()
{
    const QStringList emails{QStringLiteral("one@tavix.cn"), QStringLiteral("two@tavix.cn"), QStringLiteral("three@tavix.cn")};
    for (const QString &email : emails)
        service->putAccount(accountJson(email));
    login(*newDialog(), emails[0], goodPassword);
    login(*newDialog(), emails[1], goodPassword);
    login(*newDialog(), emails[0], goodPassword);
    // Logging in as one, two, then one again leaves two entries with the latest first: a repeated
    // account moves to the front instead of being listed twice.
    QCOMPARE(rememberedFileNames(), (QStringList{emails[1], emails[0]}));
    login(*newDialog(), emails[2], goodPassword);
    // A new account goes to the front, giving newest-first order.
    QCOMPARE(rememberedFileNames(), (QStringList{emails[2], emails[1], emails[0]}));

    const auto next = newDialog();
    auto *user = next->findChild<QComboBox *>(QStringLiteral("usrCBX"));
    // Index 2 is the oldest entry, emails[0]; selecting it fills in its stored password.
    user->setCurrentIndex(2);
    QCOMPARE(next->findChild<QLineEdit *>(QStringLiteral("pwdEdit"))->text(), goodPassword);
    QCOMPARE(user->currentText(), emails[0]);
}

void TestTavixLogin::clearHistory()
{
    const QString email = QStringLiteral("clear@tavix.cn");
    service->putAccount(accountJson(email));
    login(*newDialog(), email, goodPassword);

    const auto dialog = newDialog();
    auto *user = dialog->findChild<QComboBox *>(QStringLiteral("usrCBX"));
    // Choosing the clear item empties the combo, the password field, the file and the credential
    // store.
    user->setCurrentIndex(user->findText(QStringLiteral("清空历史记录")));
    QCOMPARE(user->count(), 0);
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("pwdEdit"))->text(), QString());
    QVERIFY(!QFile::exists(work->filePath(QStringLiteral("users.json"))));
    QVERIFY(credentials.passwords.isEmpty());
    // A dialog created afterwards starts with no history either.
    QCOMPARE(newDialog()->findChild<QComboBox *>(QStringLiteral("usrCBX"))->count(), 0);
}

void TestTavixLogin::accountPages_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("path");
    // Each path is appended to the service's base URL.
    QTest::newRow("forgotten password") << "forgetPwdBtn" << "/front/user/forget";
    QTest::newRow("registration") << "registerBtn" << "/v2/register";
}

void TestTavixLogin::accountPages()
{
    QFETCH(QString, button);
    QFETCH(QString, path);
    const auto dialog = newDialog();
    QTest::mouseClick(dialog->findChild<QPushButton *>(button), Qt::LeftButton);
    QCOMPARE(openedUrls, QList<QUrl>{QUrl(service->baseUrl() + path)});
}

void TestTavixLogin::closeButtonRejects()
{
    const auto dialog = newDialog();
    // Queued so the click happens inside exec's event loop; a click before exec would leave exec
    // waiting.
    QTimer::singleShot(0, dialog.get(), [&dialog] {
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("closeBtn")), Qt::LeftButton);
    });
    QCOMPARE(dialog->exec(), int(QDialog::Rejected));
}

void TestTavixLogin::noSecretInTheLog()
{
    const QString email = QStringLiteral("quiet@tavix.cn");
    service->putAccount(accountJson(email));
    // Every login fails with status 500, which still produces log lines to search.
    service->setFault(QStringLiteral("login"), QStringLiteral("status500"));
    login(*newDialog(), email, goodPassword);
    login(*newDialog(), email, goodPassword);

    // Searched forms: the plain password, the first 20 upper-case hex digits of its SHA-1, its MD5
    // hex and the secret key. The case-insensitive search also catches lower-case hex.
    const QStringList secrets{goodPassword, hexDigest(goodPassword, QCryptographicHash::Sha1).left(20).toUpper(),
                              hexDigest(goodPassword, QCryptographicHash::Md5), secretKey};
    QMutexLocker lock(&logMutex);
    // An empty log would pass the loop trivially, so at least one line is required.
    QVERIFY(!logLines.isEmpty());
    for (const QString &line : qAsConst(logLines)) {
        for (const QString &secret : secrets)
            QVERIFY2(!line.contains(secret, Qt::CaseInsensitive), qPrintable(line));
    }
}

QTEST_MAIN(TestTavixLogin)
#include "tst_tavixlogin.moc"
