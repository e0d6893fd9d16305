#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <optional>

class CredentialStore;

// users.json: the Base64 text of an indented JSON array of {usrName, usrPwd, isRemberPwd}, in the
// order of the login dialog's account list. `usrPwd` is always written empty; a remembered
// password goes to the credential store instead. The file is replaced atomically.
class RememberedAccounts {
public:
    struct Entry {
        QString usrName;
        bool isRemberPwd = false;
    };

    RememberedAccounts(const QString &filePath, CredentialStore &credentials);

    // Reads the file; a missing, undecodable or damaged file gives no accounts. Passwords found in
    // the file move into the credential store once and the file is rewritten without them.
    void load();

    // usrName of every listed account, in file order (empty names included).
    QStringList names() const;
    // The first listed account named exactly `usrName`.
    std::optional<Entry> find(const QString &usrName) const;
    // The remembered password of `usrName`, empty when it is not remembered.
    QString password(const QString &usrName) const;

    // After a successful login answer: a listed account keeps its place, a new one goes to the front.
    void remember(const QString &usrName, const QString &password, bool isRemberPwd);
    // Forgets every account and its password and deletes the file.
    void clear();

private:
    void moveFilePasswordsToCredentials();
    void storePassword(const QString &usrName, const QString &password, bool isRemberPwd);
    // A failure is logged; the previous file then stays intact.
    void save() const;

    QString filePath;
    CredentialStore &credentials;
    QJsonArray accounts;
};
