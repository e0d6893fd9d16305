#pragma once

#include "account/AccountInfo.h"
#include "account/RememberedAccounts.h"
#include "api/WorkerOwner.h"

#include <QDialog>

#include <memory>

class CredentialStore;
class QJsonObject;

namespace Ui {
class TavixLogin;
}

// The first window: offers the remembered accounts, signs in, checks the account's category rights
// and fills AccountInfo. exec() returns accepted only when all of that passed.
class TavixLogin : public QDialog {
    Q_OBJECT
public:
    // Remembered passwords go to the system keychain.
    explicit TavixLogin(QWidget *parent = nullptr);
    // Remembered passwords go to `credentials`, which must outlive the dialog.
    TavixLogin(QWidget *parent, CredentialStore &credentials);
    ~TavixLogin() override;

    // Filled by a successful login answer; owned by the dialog, which outlives the main window.
    AccountInfo *accountInfo() const { return account.get(); }

    // The version check of start-up ("notUpdate", "update" or "error"), run here so that its boxes
    // and the update dialog are children of this dialog.
    QString checkVersion();

protected:
    // Return acts like the login button while no login or category request is out; every other
    // key, Escape included, is ignored.
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void loginBtnClickSlot();
    void forgetPwdBtnClickSlot();
    void registerBtnClickSlot();
    void usrIndexChangedSlot(int index);
    void loginThreadResultSlot(QString answer);
    void logincataThreadResultSlot(QString catajs);

private:
    // Exactly one of `ownStore` and `borrowedStore` is set.
    TavixLogin(QWidget *parent, std::unique_ptr<CredentialStore> ownStore, CredentialStore *borrowedStore);
    void setUpWidgets();
    void fillAccountList();
    void showRememberedAccount(const QString &usrName);
    // The first failed check's text, empty when the typed values may be sent.
    QString validationText() const;
    void startLogin();
    // Shows `text` and makes the login button usable again.
    void failWith(const QString &text);
    // False when the account may not be used (no days left); the user has then been told.
    bool acceptLoginData(const QJsonObject &loginData);
    void startCategoryCheck();
    bool requestOut() const { return !loginRequest.isIdle() || !cataRequest.isIdle(); }
    void showMessage(const QString &text);

    std::unique_ptr<Ui::TavixLogin> ui;
    std::unique_ptr<CredentialStore> ownCredentials;
    std::unique_ptr<AccountInfo> account;
    RememberedAccounts remembered;
    // Both end within WorkerOwner::stopLimitMs when the dialog goes away.
    WorkerOwner loginRequest;
    WorkerOwner cataRequest;
    QString typedEmail;
    QString typedPassword;
    QString secretKey;
    QString effectiveUserId;
};
