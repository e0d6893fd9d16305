#pragma once

#include "account/CredentialStore.h"

#include <QHash>

// Stands in for the system keychain; `answering` false plays a machine without one.
class MemoryCredentialStore : public CredentialStore {
public:
    QString read(const QString &account) override { return answering ? passwords.value(account) : QString(); }

    bool write(const QString &account, const QString &password) override
    {
        if (answering)
            passwords.insert(account, password);
        return answering;
    }

    void remove(const QString &account) override
    {
        if (answering)
            passwords.remove(account);
    }

    QHash<QString, QString> passwords;
    bool answering = true;
};
