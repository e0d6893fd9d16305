#pragma once

#include <QString>

// Where remembered passwords live, keyed by account name. users.json never holds them.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The stored password, or an empty text when there is none or the store does not answer.
    virtual QString read(const QString &account) = 0;
    // False when the store did not take the password; the caller then simply does not remember it.
    virtual bool write(const QString &account, const QString &password) = 0;
    virtual void remove(const QString &account) = 0;
};
