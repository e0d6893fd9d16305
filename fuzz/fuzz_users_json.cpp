// users.json: the remembered accounts of the login dialog.
#include "ScratchFile.h"
#include "account/CredentialStore.h"
#include "account/RememberedAccounts.h"

#include <QHash>

namespace {

class MemoryCredentials : public CredentialStore {
public:
    QString read(const QString &account) override { return passwords.value(account); }
    bool write(const QString &account, const QString &password) override
    {
        passwords.insert(account, password);
        return true;
    }
    void remove(const QString &account) override { passwords.remove(account); }

private:
    QHash<QString, QString> passwords;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = scratchFileWith(data, size);
    MemoryCredentials credentials;
    RememberedAccounts accounts(path, credentials);
    accounts.load();
    const QStringList names = accounts.names();
    for (const QString &name : names) {
        if (!accounts.find(name))
            __builtin_trap();
        accounts.password(name);
    }
    // A load that moved passwords out rewrote the file: the rewritten file must list the same names.
    RememberedAccounts reloaded(path, credentials);
    reloaded.load();
    if (reloaded.names() != names)
        __builtin_trap();
    return 0;
}
