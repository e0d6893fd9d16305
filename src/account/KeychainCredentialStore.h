#pragma once

#include "account/CredentialStore.h"

#include <functional>

namespace QKeychain {
class Job;
}

// The system keychain through QtKeychain: Secret Service on Linux, Credential Manager on Windows.
// QtKeychain jobs are asynchronous; each one runs in a local event loop with a bound, so the login
// dialog never hangs on a keychain that does not answer. After one unanswered job the keychain is
// treated as absent for the rest of the process.
class KeychainCredentialStore : public CredentialStore {
public:
    QString read(const QString &account) override;
    bool write(const QString &account, const QString &password) override;
    void remove(const QString &account) override;

private:
    // Starts `job` and waits for it; false when it failed or did not finish in time. `onSuccess`
    // reads the job's answer while the job still exists.
    bool run(QKeychain::Job *job, const std::function<void(QKeychain::Job *)> &onSuccess = {});

    bool unresponsive = false;
};
