#include "services/credential_store.h"
#include "l10n/app_localizations.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>

#include <QCoro/QCoroSignal>

#include <qt6keychain/keychain.h>

const QString KeychainCredentialStore::serviceName = QStringLiteral("Granivo");

namespace {

std::unique_ptr<CredentialStore>& registered() {
    static std::unique_ptr<CredentialStore> store;
    return store;
}

// How long one keyring call may take. A Secret Service that does not answer (or a locked
// keyring whose unlock prompt stays open) would otherwise hold every caller for its own 25 s.
std::chrono::milliseconds g_callLimit{4000};
// After a call ran out of time, the next calls within this span fail at once instead of waiting
// again each; later ones try again (the keyring may have been unlocked meanwhile).
constexpr std::chrono::seconds kQuietAfterTimeout{30};
std::optional<QDeadlineTimer> g_quietUntil;

// Runs one QtKeychain job to its end, or until the call's time is up (false). The job is ours to
// delete when it ended; one still running deletes itself when it ends. Its finished signal is
// caught even when the job ends inside start().
QCoro::Task<bool> run(QKeychain::Job* job) {
    job->setAutoDelete(false);
    job->setInsecureFallback(false);   // never a plain-text file in place of the keyring
    if (g_quietUntil && !g_quietUntil->hasExpired())
        co_return false;
    g_quietUntil.reset();
    auto finished = std::make_shared<bool>(false);
    QObject::connect(job, &QKeychain::Job::finished, job, [finished] { *finished = true; });
    job->start();
    if (!*finished)
        co_await qCoro(job, &QKeychain::Job::finished, g_callLimit);
    if (*finished)
        co_return true;
    g_quietUntil = QDeadlineTimer(kQuietAfterTimeout);
    co_return false;
}

// A job that got no answer in time deletes itself when the answer comes, or goes with the
// application when it never does (a keyring that stays silent).
void abandon(QKeychain::Job* job) {
    job->setAutoDelete(true);
    job->setParent(QCoreApplication::instance());
}

CredentialStoreError timedOut(const char* operation, const QString& key) {
    const QString text = QStringLiteral("credential store %1 of %2 got no answer in time").arg(QString::fromLatin1(operation), key);
    qWarning().noquote() << "⚠️" << text;
    // Said once: the sign-in cannot be kept while the keyring does not answer.
    CredentialStore::reportMissingStore();
    return CredentialStoreError(text);
}

CredentialStoreError failure(const char* operation, const QString& key, QKeychain::Job* job) {
    // The key is a name, never a value: it is safe to log.
    const QString text = QStringLiteral("credential store %1 of %2 failed (%3): %4")
                             .arg(QString::fromLatin1(operation), key)
                             .arg(static_cast<int>(job->error()))
                             .arg(job->errorString());
    qWarning().noquote() << "⚠️" << text;
    return CredentialStoreError(text);
}

struct MissingStore {
    std::function<void()> notice;
    bool reported = false;
};

MissingStore& missingStore() {
    static MissingStore state;
    return state;
}

// Failures that mean no store is there at all, as opposed to a refusal by the user.
bool meansNoStore(QKeychain::Error error) {
    return error == QKeychain::NoBackendAvailable || error == QKeychain::OtherError ||
           error == QKeychain::NotImplemented;
}

} // namespace

void CredentialStore::setMissingStoreNotice(std::function<void()> notice) { missingStore().notice = std::move(notice); }

void CredentialStore::reportMissingStore() {
    MissingStore& state = missingStore();
    if (state.reported)
        return;
    state.reported = true;
    qWarning().noquote() << "⚠️ No credential store is running: the sign-in is not kept";
    if (state.notice) {
        const std::function<void()> notice = state.notice;
        notice();
    }
}

bool CredentialStore::missingStoreReported() { return missingStore().reported; }

void CredentialStore::resetMissingStoreForTesting() { missingStore().reported = false; }

QString CredentialStore::missingStoreText(const QString& languageCode) {
    return AppLocalizations{AppLocale::fromTag(languageCode)}.t(QStringLiteral("keyring_missing_notice"));
}

CredentialStore& CredentialStore::instance() {
    auto& store = registered();
    if (!store)
        store = std::make_unique<KeychainCredentialStore>();
    return *store;
}

void CredentialStore::setCallLimitForTesting(std::chrono::milliseconds limit) {
    g_callLimit = limit;
    g_quietUntil.reset();
}

void CredentialStore::setInstanceForTesting(std::unique_ptr<CredentialStore> store) {
    registered() = std::move(store);
}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(const QString& key) {
    std::unique_ptr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(serviceName));
    job->setKey(key);
    if (!co_await run(job.get())) {
        abandon(job.release());
        throw timedOut("read", key);
    }
    switch (job->error()) {
    case QKeychain::NoError:
        co_return QString::fromUtf8(job->binaryData());
    case QKeychain::EntryNotFound:
        co_return std::nullopt;
    default:
        throw failure("read", key, job.get());
    }
}

QCoro::Task<void> KeychainCredentialStore::write(const QString& key, const QString& value) {
    std::unique_ptr<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(serviceName));
    job->setKey(key);
    job->setBinaryData(value.toUtf8());
    if (!co_await run(job.get())) {
        abandon(job.release());
        throw timedOut("write", key);
    }
    if (job->error() != QKeychain::NoError) {
        if (meansNoStore(job->error()))
            reportMissingStore();
        throw failure("write", key, job.get());
    }
}

QCoro::Task<void> KeychainCredentialStore::remove(const QString& key) {
    std::unique_ptr<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(serviceName));
    job->setKey(key);
    if (!co_await run(job.get())) {
        job.release()->setAutoDelete(true);
        throw timedOut("removal", key);
    }
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        if (meansNoStore(job->error()))
            reportMissingStore();
        throw failure("removal", key, job.get());
    }
}
