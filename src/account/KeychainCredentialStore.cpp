#include "account/KeychainCredentialStore.h"

#include <QDebug>
#include <QEventLoop>
#include <QTimer>
#include <qt5keychain/keychain.h>

namespace {

const QString keychainService = QStringLiteral("TavixUpload");
// Long enough for a Secret Service to unlock and answer, short enough not to be noticed as a hang.
constexpr int jobBoundMs = 3000;

} // namespace

bool KeychainCredentialStore::run(QKeychain::Job *job, const std::function<void(QKeychain::Job *)> &onSuccess)
{
    if (unresponsive) {
        delete job;
        return false;
    }
    QEventLoop loop;
    bool finished = false;
    bool ok = false;
    // The context object `loop` disconnects the lambda if the job outlives this call.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job *done) {
        finished = true;
        ok = done->error() == QKeychain::NoError;
        if (ok && onSuccess)
            onSuccess(done);
        if (!ok && done->error() != QKeychain::EntryNotFound)
            qWarning() << "KeychainCredentialStore--" << done->errorString();
        loop.quit();
    });
    QTimer::singleShot(jobBoundMs, &loop, &QEventLoop::quit);
    // Auto-delete stays on: a job that misses the bound deletes itself whenever it ends.
    job->start();
    // A click or key press must not start a second action while the dialog waits here.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) {
        unresponsive = true;
        qWarning() << "KeychainCredentialStore-- the keychain did not answer; passwords are not remembered";
    }
    return ok;
}

QString KeychainCredentialStore::read(const QString &account)
{
    auto *job = new QKeychain::ReadPasswordJob(keychainService);
    job->setKey(account);
    QString password;
    run(job, [&password](QKeychain::Job *done) {
        password = static_cast<QKeychain::ReadPasswordJob *>(done)->textData();
    });
    return password;
}

bool KeychainCredentialStore::write(const QString &account, const QString &password)
{
    auto *job = new QKeychain::WritePasswordJob(keychainService);
    job->setKey(account);
    job->setTextData(password);
    return run(job);
}

void KeychainCredentialStore::remove(const QString &account)
{
    auto *job = new QKeychain::DeletePasswordJob(keychainService);
    job->setKey(account);
    run(job);
}
