/*
 * Keeps the login dialog's account list in memory as a JSON array and mirrors each change to the
 * file and to the credential store. load must run before the other methods see any account.
 * remember and the password move rewrite the whole file through save, while clear deletes it.
 * Lookups by name take the first entry with that name, so later duplicates are listed by names but
 * never offered or updated.
 */
#include "account/RememberedAccounts.h"

#include "account/CredentialStore.h"
#include "api/AtomicFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString nameKey = QStringLiteral("usrName");
const QString passwordKey = QStringLiteral("usrPwd");
const QString rememberKey = QStringLiteral("isRemberPwd");

QJsonArray readAccountArray(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // Decoding is lenient: QByteArray::fromBase64 skips invalid characters. A document that is not
    // an array, or text that fails to parse, gives an empty array.
    return QJsonDocument::fromJson(QByteArray::fromBase64(file.readAll())).array();
}

int indexOf(const QJsonArray &accounts, const QString &usrName)
{
    // An exact, case-sensitive, linear search; -1 when no entry has the name.
    for (int i = 0; i < accounts.size(); ++i) {
        if (accounts.at(i).toObject().value(nameKey).toString() == usrName)
            return i;
    }
    return -1;
}

} // namespace

RememberedAccounts::RememberedAccounts(const QString &filePath, CredentialStore &credentials)
    : filePath(filePath), credentials(credentials)
{
}

void RememberedAccounts::load()
{
    accounts = readAccountArray(filePath);
    moveFilePasswordsToCredentials();
}

// Files written before passwords moved to the keychain still hold them in clear.
void RememberedAccounts::moveFilePasswordsToCredentials()
{
    bool found = false;
    for (int i = 0; i < accounts.size(); ++i) {
        QJsonObject account = accounts.at(i).toObject();
        const QString password = account.value(passwordKey).toString();
        if (password.isEmpty())
            continue;
        found = true;
        const QString usrName = account.value(nameKey).toString();
        // Only the first entry of a name is ever offered; later duplicates must not overwrite it.
        if (indexOf(accounts, usrName) == i)
            storePassword(usrName, password, account.value(rememberKey).toBool());
        // Every entry's password is blanked, duplicates too, so the rewritten file holds none.
        account.insert(passwordKey, QString());
        accounts.replace(i, account);
    }
    // Saved only when a password was found, so an ordinary load never rewrites the file.
    if (found)
        save();
}

QStringList RememberedAccounts::names() const
{
    QStringList list;
    for (const QJsonValue &account : accounts)
        list.append(account.toObject().value(nameKey).toString());
    return list;
}

std::optional<RememberedAccounts::Entry> RememberedAccounts::find(const QString &usrName) const
{
    const int index = indexOf(accounts, usrName);
    if (index < 0)
        return std::nullopt;
    return Entry{usrName, accounts.at(index).toObject().value(rememberKey).toBool()};
}

QString RememberedAccounts::password(const QString &usrName) const
{
    const std::optional<Entry> entry = find(usrName);
    // The store is read only for an entry marked as remembered; an unmarked or unknown name gives
    // an empty text without asking the store.
    return entry && entry->isRemberPwd ? credentials.read(usrName) : QString();
}

void RememberedAccounts::remember(const QString &usrName, const QString &password, bool isRemberPwd)
{
    const int index = indexOf(accounts, usrName);
    // An existing entry is edited in place and keeps any other keys it holds; usrPwd is forced
    // empty every time.
    QJsonObject account = index < 0 ? QJsonObject() : accounts.at(index).toObject();
    account.insert(nameKey, usrName);
    account.insert(passwordKey, QString());
    account.insert(rememberKey, isRemberPwd);
    if (index < 0)
        accounts.prepend(account);
    else
        accounts.replace(index, account);
    storePassword(usrName, password, isRemberPwd);
    save();
}

void RememberedAccounts::storePassword(const QString &usrName, const QString &password, bool isRemberPwd)
{
    // Unchecking the box removes the stored password, so a later password() gives an empty text.
    if (isRemberPwd)
        credentials.write(usrName, password);
    else
        credentials.remove(usrName);
}

void RememberedAccounts::clear()
{
    // Every listed name is removed from the store, duplicates and empty names included, before the
    // list and the file are dropped; nothing is saved afterwards.
    for (const QString &usrName : names())
        credentials.remove(usrName);
    accounts = QJsonArray();
    QFile::remove(filePath);
}

void RememberedAccounts::save() const
{
    AtomicFile::replace(filePath, QJsonDocument(accounts).toJson(QJsonDocument::Indented).toBase64());
}
