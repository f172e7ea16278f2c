#include "services/credential_store.h"
#include "l10n/app_localizations.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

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
// A write into a locked keyring asks the user to unlock it: the prompt is waited for this long.
constexpr std::chrono::minutes kPromptLimit{2};
std::optional<QDeadlineTimer> g_quietUntil;

// Runs one QtKeychain job to its end, or until the call's time is up (false). The job is ours to
// delete when it ended; one still running deletes itself when it ends. Its finished signal is
// caught even when the job ends inside start().
QCoro::Task<bool> run(QKeychain::Job* job, std::chrono::milliseconds limit = g_callLimit) {
    job->setAutoDelete(false);
    job->setInsecureFallback(false);   // never a plain-text file in place of the keyring
    if (g_quietUntil && !g_quietUntil->hasExpired())
        co_return false;
    g_quietUntil.reset();
    auto finished = std::make_shared<bool>(false);
    QObject::connect(job, &QKeychain::Job::finished, job, [finished] { *finished = true; });
    job->start();
    if (!*finished)
        co_await qCoro(job, &QKeychain::Job::finished, limit);
    if (*finished)
        co_return true;
    g_quietUntil = QDeadlineTimer(kQuietAfterTimeout);
    co_return false;
}

#ifdef Q_OS_LINUX
// A property of a collection of the Secret Service, asked of D-Bus.
QDBusMessage readProperty(const QString& collection, const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), collection,
                                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.Secret.Collection") << name;
    return call;
}
#endif

// Whether the Secret Service's default collection is locked; nullopt when that cannot be told
// (no Secret Service, another backend). A locked collection finds no entries, so its answers to
// a read or a removal ("not found", "done") would be untrue: it is asked first.
QCoro::Task<std::optional<bool>> defaultCollectionLocked() {
#ifdef Q_OS_LINUX
    if (g_quietUntil && !g_quietUntil->hasExpired())
        co_return std::nullopt;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return std::nullopt;
    const QDBusMessage call = readProperty(QStringLiteral("/org/freedesktop/secrets/aliases/default"), QStringLiteral("Locked"));
    std::unique_ptr<QDBusPendingCallWatcher> watcher(
        new QDBusPendingCallWatcher(bus.asyncCall(call, int(g_callLimit.count()))));
    if (!watcher->isFinished())
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished, g_callLimit + std::chrono::milliseconds(200));
    if (!watcher->isFinished() || (watcher->isError() && watcher->error().type() == QDBusError::NoReply)) {
        g_quietUntil = QDeadlineTimer(kQuietAfterTimeout);
        co_return std::nullopt;   // the job's own limit then tells "no answer"
    }
    if (watcher->isError())
        co_return std::nullopt;
    const QList<QVariant> args = watcher->reply().arguments();
    if (args.isEmpty())
        co_return std::nullopt;
    co_return qvariant_cast<QDBusVariant>(args.first()).variant().toBool();
#else
    co_return std::nullopt;
#endif
}

CredentialStoreError lockedError(const char* operation, const QString& key) {
    const QString text = QStringLiteral("credential store %1 of %2 refused: the keyring is locked").arg(QString::fromLatin1(operation), key);
    qWarning().noquote() << "⚠️" << text;
    return CredentialStoreError(text, CredentialStoreError::Kind::locked);
}

// A job that got no answer in time deletes itself when the answer comes, or goes with the
// application when it never does (a keyring that stays silent).
void abandon(QKeychain::Job* job) {
    job->setAutoDelete(true);
    job->setParent(QCoreApplication::instance());
}

using Kind = CredentialStoreError::Kind;

CredentialStoreError timedOut(const char* operation, const QString& key) {
    const QString text = QStringLiteral("credential store %1 of %2 got no answer in time").arg(QString::fromLatin1(operation), key);
    qWarning().noquote() << "⚠️" << text;
    // Said once: the sign-in cannot be kept while the keyring does not answer.
    CredentialStore::reportUnkept(Kind::silent);
    return CredentialStoreError(text, Kind::silent);
}

// What a failed job means for the user. The Secret Service answers a locked collection with
// "IsLocked" (QtKeychain: AccessDenied) and a dismissed unlock prompt as a refusal.
Kind kindOf(QKeychain::Job* job) {
    const QString words = job->errorString();
    switch (job->error()) {
    case QKeychain::AccessDenied:
        return Kind::locked;
    case QKeychain::AccessDeniedByUser:
        return Kind::denied;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return Kind::absent;
    case QKeychain::OtherError:
        if (words.contains(QLatin1String("locked"), Qt::CaseInsensitive)) return Kind::locked;
        if (words.contains(QLatin1String("dismiss"), Qt::CaseInsensitive) ||
            words.contains(QLatin1String("cancel"), Qt::CaseInsensitive))
            return Kind::denied;
        return Kind::absent;   // no bus, no service on it
    default:
        return Kind::other;
    }
}

CredentialStoreError failure(const char* operation, const QString& key, QKeychain::Job* job) {
    // The key is a name, never a value: it is safe to log.
    const QString text = QStringLiteral("credential store %1 of %2 failed (%3): %4")
                             .arg(QString::fromLatin1(operation), key)
                             .arg(static_cast<int>(job->error()))
                             .arg(job->errorString());
    qWarning().noquote() << "⚠️" << text;
    return CredentialStoreError(text, kindOf(job));
}

struct MissingStore {
    std::function<void()> notice;
    std::function<void()> retry;
    bool reported = false;
    Kind kind = Kind::absent;
};

MissingStore& missingStore() {
    static MissingStore state;
    return state;
}

} // namespace

void CredentialStore::setMissingStoreNotice(std::function<void()> notice) { missingStore().notice = std::move(notice); }

void CredentialStore::reportMissingStore() { reportUnkept(Kind::absent); }

void CredentialStore::reportUnkept(CredentialStoreError::Kind kind, bool again) {
    MissingStore& state = missingStore();
    if (state.reported && !again)
        return;
    state.reported = true;
    state.kind = kind == Kind::other ? Kind::absent : kind;
    qWarning().noquote() << "⚠️ The credential store cannot keep the sign-in (" << int(state.kind) << ")";
    if (state.notice) {
        const std::function<void()> notice = state.notice;
        notice();
    }
}

bool CredentialStore::missingStoreReported() { return missingStore().reported; }

CredentialStoreError::Kind CredentialStore::reportedKind() { return missingStore().kind; }

void CredentialStore::resetMissingStoreForTesting() {
    missingStore().reported = false;
    missingStore().kind = Kind::absent;
    missingStore().retry = {};
}

void CredentialStore::setRetry(std::function<void()> retry) {
    MissingStore& state = missingStore();
    state.retry = std::move(retry);
    // A notice already up for this failure takes the retry.
    if (state.reported && state.retry && state.notice) {
        const std::function<void()> notice = state.notice;
        notice();
    }
}

const std::function<void()>& CredentialStore::retry() { return missingStore().retry; }

QString CredentialStore::missingStoreText(const QString& languageCode) {
    return unkeptText(Kind::absent, AppLocalizations{AppLocale::fromTag(languageCode)});
}

QString CredentialStore::unkeptText(CredentialStoreError::Kind kind, const AppLocalizations& l10n) {
    switch (kind) {
    case Kind::locked:
        return l10n.keyringLockedNotice();
    case Kind::silent:
        return l10n.signInNotKept();
    case Kind::denied:
        return l10n.keyringDeniedNotice();
    case Kind::absent:
    case Kind::other:
        break;
    }
    return l10n.t(QStringLiteral("keyring_missing_notice"));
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
    // A locked keyring asks the user to unlock it: the prompt is waited for. Still locked after
    // (the prompt dismissed, or none could be shown), its "not found" would be untrue.
    const bool locked = (co_await defaultCollectionLocked()).value_or(false);
    std::unique_ptr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(serviceName));
    job->setKey(key);
    if (!co_await run(job.get(), locked ? std::chrono::milliseconds(kPromptLimit) : g_callLimit)) {
        abandon(job.release());
        throw timedOut("read", key);
    }
    if (locked && job->error() != QKeychain::NoError && (co_await defaultCollectionLocked()).value_or(false))
        throw lockedError("read", key);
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
    const bool locked = (co_await defaultCollectionLocked()).value_or(false);
    if (!co_await run(job.get(), locked ? std::chrono::milliseconds(kPromptLimit) : g_callLimit)) {
        abandon(job.release());
        throw timedOut("write", key);
    }
    if (job->error() != QKeychain::NoError) {
        CredentialStoreError error = failure("write", key, job.get());
        reportUnkept(error.kind());
        throw error;
    }
}

QCoro::Task<void> KeychainCredentialStore::remove(const QString& key) {
    // As for a read: the unlock prompt is waited for, and a keyring still locked after it has
    // removed nothing, whatever the call answered.
    const bool locked = (co_await defaultCollectionLocked()).value_or(false);
    std::unique_ptr<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(serviceName));
    job->setKey(key);
    if (!co_await run(job.get(), locked ? std::chrono::milliseconds(kPromptLimit) : g_callLimit)) {
        job.release()->setAutoDelete(true);
        throw timedOut("removal", key);
    }
    if (locked && (co_await defaultCollectionLocked()).value_or(false)) {
        CredentialStoreError error = lockedError("removal", key);
        reportUnkept(error.kind());
        throw error;
    }
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        CredentialStoreError error = failure("removal", key, job.get());
        reportUnkept(error.kind());
        throw error;
    }
}
