/*
 * The login dialog fills the account box from the remembered accounts and validates what is typed.
 * It then runs two requests one after the other on worker threads: the login request first, then
 * the signed category request. Each answer arrives in a slot that ends its request first. failWith
 * puts the button back on any refusal, and accept() closes the dialog only after the category
 * check passed. The typed email and password, the secret key and the effective user id stay in
 * members between the two requests.
 */
#include "account/TavixLogin.h"

#include "account/KeychainCredentialStore.h"
#include "account/LoginAnswer.h"
#include "api/GetJsonThread.h"
#include "api/ServiceConfig.h"
#include "ui/MessageInfo.h"
#include "update/StartupVersionCheck.h"
#include "ui_TavixLogin.h"

#include <QDesktopServices>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QUrl>

namespace {

const QString clearHistoryText = QStringLiteral("清空历史记录");
const QString loginText = QStringLiteral("登录");
const QString waitingText = QStringLiteral("正在登录,请稍后");
const QString networkFailureText = QStringLiteral("服务器异常，请检查网络");

QString usersFilePath()
{
    return QDir::currentPath() + QStringLiteral("/users.json");
}

void openAccountPage(const QString &path)
{
    QDesktopServices::openUrl(QUrl(ServiceConfig::accountUrl() + path));
}

} // namespace

// Delegates with a store of its own, so the dialog owns the keychain store for its whole lifetime.
TavixLogin::TavixLogin(QWidget *parent) : TavixLogin(parent, std::make_unique<KeychainCredentialStore>(), nullptr) {}

// Borrows the caller's store; ownCredentials stays empty, and that is how the private constructor
// picks the borrowed one.
TavixLogin::TavixLogin(QWidget *parent, CredentialStore &credentials) : TavixLogin(parent, nullptr, &credentials) {}

// The header declares ownCredentials before remembered, so the owned store already exists when
// remembered binds its reference to it. That declaration order must be kept.
TavixLogin::TavixLogin(QWidget *parent, std::unique_ptr<CredentialStore> ownStore, CredentialStore *borrowedStore)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      ui(std::make_unique<Ui::TavixLogin>()),
      ownCredentials(std::move(ownStore)),
      account(std::make_unique<AccountInfo>()),
      remembered(usersFilePath(), ownCredentials ? *ownCredentials : *borrowedStore)
{
    // The ui widgets exist only after setupUi, so setUpWidgets must run before the connects that
    // name them.
    setUpWidgets();
    connect(ui->loginBtn, &QPushButton::clicked, this, &TavixLogin::loginBtnClickSlot);
    connect(ui->forgetPwdBtn, &QPushButton::clicked, this, &TavixLogin::forgetPwdBtnClickSlot);
    connect(ui->registerBtn, &QPushButton::clicked, this, &TavixLogin::registerBtnClickSlot);
    connect(ui->usrCBX, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &TavixLogin::usrIndexChangedSlot);
    // Loaded after the connects, so the items that fillAccountList adds already drive
    // usrIndexChangedSlot and fill the password field and checkbox.
    remembered.load();
    fillAccountList();
}

TavixLogin::~TavixLogin() = default;

QString TavixLogin::checkVersion()
{
    return runVersionCheck(this);
}

void TavixLogin::setUpWidgets()
{
    ui->setupUi(this);
    ui->customTitle->setTitlePixmap(QPixmap(QStringLiteral(":/res/Resources/loginTitle.png")));
    // The style sheet sizes pop-up items only on a QListView.
    ui->usrCBX->setView(new QListView(ui->usrCBX));
    ui->usrCBX->lineEdit()->setPlaceholderText(QStringLiteral("电子邮箱"));
}

void TavixLogin::fillAccountList()
{
    const QStringList names = remembered.names();
    // The first append selects the first account, which already runs usrIndexChangedSlot.
    for (const QString &usrName : names)
        ui->usrCBX->addItem(usrName);
    // The edit text goes to the first non-empty name: with names "" and "a@b" the box shows "a@b"
    // and its remembered password.
    for (const QString &usrName : names) {
        if (usrName.isEmpty())
            continue;
        ui->usrCBX->setEditText(usrName);
        showRememberedAccount(usrName);
        break;
    }
    // The clear-history item goes last, and only when some account is listed; choosing it is
    // handled in usrIndexChangedSlot.
    if (!names.isEmpty())
        ui->usrCBX->addItem(clearHistoryText);
}

void TavixLogin::showRememberedAccount(const QString &usrName)
{
    const std::optional<RememberedAccounts::Entry> entry = remembered.find(usrName);
    if (!entry)
        return;
    // A name that matches no entry leaves the password field and checkbox as they were.
    ui->pwdEdit->setText(remembered.password(usrName));
    ui->rememberPwdCBox->setChecked(entry->isRemberPwd);
}

void TavixLogin::usrIndexChangedSlot(int)
{
    // Any text other than the clear-history item is looked up as an account name.
    if (ui->usrCBX->currentText() != clearHistoryText) {
        showRememberedAccount(ui->usrCBX->currentText());
        return;
    }
    // Forget first: clearing the list re-enters this slot, which then finds nothing.
    remembered.clear();
    ui->usrCBX->clear();
    ui->pwdEdit->clear();
}

void TavixLogin::keyPressEvent(QKeyEvent *event)
{
    // The answer on the way decides; a second request would only race it.
    if (event->key() == Qt::Key_Return && !requestOut())
        loginBtnClickSlot();
}

void TavixLogin::forgetPwdBtnClickSlot()
{
    openAccountPage(QStringLiteral("/front/user/forget"));
}

void TavixLogin::registerBtnClickSlot()
{
    openAccountPage(QStringLiteral("/v2/register"));
}

QString TavixLogin::validationText() const
{
    // The checks run in this order and the first failure wins. An email "ab" fails the '@' check
    // before the password is looked at. "a@b" with password "1234" fails only the length check. A
    // password equal to the prompt text counts as empty.
    if (typedEmail.isEmpty())
        return QStringLiteral("请输入您的邮箱");
    if (!typedEmail.contains(QLatin1Char('@')))
        return QStringLiteral("账号格式有误,请检查");
    if (typedPassword.isEmpty() || typedPassword == QStringLiteral("请输入您的登录密码"))
        return QStringLiteral("请输入您的密码");
    if (typedPassword.size() < 5)
        return QStringLiteral("密码有误,请仔细检查");
    return QString();
}

void TavixLogin::loginBtnClickSlot()
{
    // Both values are trimmed and kept in members, because the answer slots remember and use
    // exactly these.
    typedEmail = ui->usrCBX->currentText().trimmed();
    typedPassword = ui->pwdEdit->text().trimmed();
    ui->tipsLbl->clear();
    const QString invalid = validationText();
    if (!invalid.isEmpty()) {
        ui->tipsLbl->setText(invalid);
        ui->loginBtn->setEnabled(true);
        return;
    }
    // Nothing is sent while a login or category request is out.
    if (!requestOut())
        startLogin();
}

void TavixLogin::startLogin()
{
    ui->loginBtn->setText(waitingText);
    // The button stays disabled until failWith; a passed category check closes the dialog without
    // re-enabling it.
    ui->loginBtn->setEnabled(false);
    auto *worker = new GetJsonThread(LoginAnswer::loginUrl(typedEmail, typedPassword));
    // The lambda is connected with loginRequest.receiver() as its context object, so it runs in
    // that object's thread and the connection goes away when that object is destroyed.
    connect(worker, &GetJsonThread::Result, loginRequest.receiver(),
            [this](QString answer) { loginThreadResultSlot(answer); });
    loginRequest.start(worker);
}

void TavixLogin::failWith(const QString &text)
{
    ui->tipsLbl->setText(text);
    ui->loginBtn->setText(loginText);
    ui->loginBtn->setEnabled(true);
}

void TavixLogin::showMessage(const QString &text)
{
    MessageInfo box(this, QStringLiteral("提示"), text, QStringLiteral("确定"), QString());
    box.exec();
}

void TavixLogin::loginThreadResultSlot(QString answer)
{
    // Ended first, so requestOut is false again before any box is shown or the category request
    // starts.
    loginRequest.end();
    if (!LoginAnswer::isAccepted(answer)) {
        failWith(LoginAnswer::refusalText(answer));
        return;
    }
    // Remembered as soon as the answer is accepted and before its data is read, so an account
    // later refused for days or categories still stays listed.
    remembered.remember(typedEmail, typedPassword, ui->rememberPwdCBox->isChecked());
    const std::optional<QJsonObject> loginData = LoginAnswer::loginData(answer);
    if (!loginData) {
        // An accepted answer without a data object is reported with the network text.
        failWith(networkFailureText);
        return;
    }
    if (acceptLoginData(*loginData))
        startCategoryCheck();
}

bool TavixLogin::acceptLoginData(const QJsonObject &loginData)
{
    const AccountInfo answered = LoginAnswer::accountFromLoginData(loginData, typedEmail);
    // A missing leftDay reads as 0 and is refused like an expired account: the user sees a box,
    // the support page opens and the button comes back.
    if (answered.leftDay <= 0) {
        showMessage(QStringLiteral("您好，您的剩余天数不足1天"));
        QDesktopServices::openUrl(QUrl(ServiceConfig::chatUrl()));
        failWith(QStringLiteral("剩余天数不足，请联系客服续费"));
        return false;
    }
    // Low space only warns, after the user closes the box; the login goes on.
    if (LoginAnswer::isSpaceLow(loginData))
        showMessage(QStringLiteral("您好，您的空间已不足1G"));
    *account = answered;
    secretKey = answered.secretKey;
    // childUserId, which falls back to userId, is the id the category request is built and signed
    // for.
    effectiveUserId = answered.childUserId;
    return true;
}

void TavixLogin::startCategoryCheck()
{
    auto *worker = new GetJsonThread(LoginAnswer::categoryUrl(effectiveUserId, secretKey));
    connect(worker, &GetJsonThread::Result, cataRequest.receiver(),
            [this](QString catajs) { logincataThreadResultSlot(catajs); });
    cataRequest.start(worker);
}

void TavixLogin::logincataThreadResultSlot(QString catajs)
{
    cataRequest.end();
    const LoginAnswer::CategoryCheck check = LoginAnswer::checkCategoryAnswer(catajs);
    // A passed check closes the dialog as accepted; a refusal shows its text, which may be empty,
    // and re-enables the button.
    if (check.passed)
        accept();
    else
        failWith(check.text);
}
