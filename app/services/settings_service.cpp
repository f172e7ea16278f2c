/*
 * Keeps the user's settings in the preferences store and passes changes on to the account in the
 * background. An update takes a numbered turn, loads the stored values, merges the change in,
 * saves the result and gives up the turn; it then starts a sync without waiting for it. The sync
 * races the account's request against a time-out, and an accepted answer takes a turn of its own
 * to store the sent values again, leaving out keys changed since. The turns, change counts,
 * backend and pending count are process-wide and have no locks, so this code has to run on one
 * thread.
 */
#include "services/settings_service.h"

#include <coroutine>
#include <memory>

#include <QDebug>
#include <QHash>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroSignal>

#include "engine/app_host.h"
#include "services/api_service.h"
#include "services/safe_prefs.h"
#include "services/storage_error.h"
#include "services/waiting.h"

namespace {

// In milliseconds, so 15 seconds. It limits how long a sync waits for its answer, not the request
// itself, which may still finish later.
constexpr int kDefaultSyncTimeoutMs = 15000;
int g_syncTimeoutMs = kDefaultSyncTimeoutMs;
int g_pendingSyncs = 0;

// Per-key count of local changes, so that a late answer from the account never writes an older
// value over a newer local one.
QHash<QString, quint64>& changeGenerations() {
    // A key that was never changed has no entry and reads as 0, so comparing two counts needs no
    // check for presence.
    static QHash<QString, quint64> generations;
    return generations;
}

SettingsService::Backend defaultBackend() {
    SettingsService::Backend backend;
    // Asked again at each use, so signing in or out takes effect without setting the backend anew.
    backend.isSignedIn = [] { return ApiService::hasToken(); };
    backend.updateUserSettings = [](QVariantMap body) { return ApiService::updateUserSettings(std::move(body)); };
    return backend;
}

SettingsService::Backend& currentBackend() {
    static SettingsService::Backend backend = defaultBackend();
    return backend;
}

// Hands out turns in call order: each load-merge-save waits until the one before it has saved.
class SerialGate : public QObject {
    Q_OBJECT
public:
    // Tickets count up from 0 and m_serving names the one whose turn it is. With tickets 0, 1 and
    // 2 taken, ticket 1 waits until the holder of 0 releases. Each turn that has begun must be
    // released exactly once, or later tickets are let in early or not at all.
    quint64 take() { return m_next++; }
    bool isTurn(quint64 ticket) const { return m_serving == ticket; }
    void release() {
        ++m_serving;
        emit advanced();
    }
signals:
    void advanced();

private:
    quint64 m_next = 0;
    quint64 m_serving = 0;
};

SerialGate* gate() {
    // Created on first use and not deleted, so it is still there while static objects are torn
    // down at exit.
    static auto* g = new SerialGate;
    return g;
}

QCoro::Task<void> waitForTurn(quint64 ticket) {
    // One release wakes every waiter, but the turn belongs to a single ticket, so each checks
    // again and the others go back to waiting.
    while (!gate()->isTurn(ticket))
        co_await qCoro(gate(), &SerialGate::advanced);
}

// Gives up the turn on every way out of a scope, exceptions included. Its users set held to false
// until their wait has ended, because releasing a turn not yet reached would move the gate past
// somebody else's. Clearing held first makes an early release() and the destructor count as one.
struct TurnGuard {
    bool held = true;
    void release() {
        if (held) {
            held = false;
            gate()->release();
        }
    }
    ~TurnGuard() { release(); }
};

QCoro::Task<PrefsStore*> openStore() {
    // An already open store is returned without suspending; otherwise the shared opening is
    // awaited. Callers get a usable pointer or an exception, never null.
    if (PrefsStore* store = SafePrefs::instanceIfOpen())
        co_return store;
    PrefsStore* store = co_await PrefsStore::shared();
    if (!store)
        throw StorageError(QStringLiteral("preferences store unavailable"));
    co_return store;
}

// Settles once: when the account answers or when the time-out fires, whichever comes first.
class SyncRace : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool settled = false;
    bool accepted = false;
    bool timedOut = false;
    QString error;
    // The first call wins. An answer that arrives after the time-out finds settled true and
    // changes nothing, so the outcome cannot flip once the waiter has been told.
    void settle(bool ok, const QString& why) {
        if (settled)
            return;
        settled = true;
        accepted = ok;
        error = why;
        emit done();
    }
signals:
    void done();
};

// Waits for the race to settle; the race deleted unsettled (with the application, at the
// program's end) ends the wait with a cancellation instead of leaving it for ever.
struct RaceSettled {
    struct State {
        std::coroutine_handle<> handle;
        bool resumed = false;
        bool cancelled = false;
    };
    QPointer<SyncRace> race;
    // Shared with the signal handlers, which can still fire after this awaiter and its coroutine
    // frame are gone.
    std::shared_ptr<State> state = std::make_shared<State>();

    // The answer may have come before anyone waits; done() has then already been emitted, and
    // suspending would miss it.
    bool await_ready() const { return !race || race->settled; }
    void await_suspend(std::coroutine_handle<> handle) {
        state->handle = handle;
        const auto settle = [s = state](bool cancelled) {
            // Both signals normally arrive: done() first, then destroyed() once the race is
            // deleted. A coroutine handle may be resumed just once per suspension, so the second
            // signal is ignored.
            if (s->resumed)
                return;
            s->resumed = true;
            // Resuming through later() keeps the coroutine from running inside the signal's
            // emission, where it could act on the race while its handlers are still being called.
            waiting::later([s, cancelled](bool dropped) {
                s->cancelled = cancelled || dropped;
                s->handle.resume();
            });
        };
        QObject::connect(race.data(), &SyncRace::done, race.data(), [settle] { settle(false); });
        QObject::connect(race.data(), &QObject::destroyed, [settle] { settle(true); });
    }
    void await_resume() const {
        // Throwing here means that code after the co_await can use the race without a null check.
        if (state->cancelled || !race)
            throw waiting::Cancelled{};
    }
};

// Runs on its own and reports through the race, so its arguments are copies. All outcomes become a
// flag and a text: a reply with success false gives a refusal with its message, while a reply
// without that key counts as accepted.
QCoro::Task<void> callBackend(std::function<QCoro::Task<QVariantMap>(QVariantMap)> call, QVariantMap body,
                              QPointer<SyncRace> race) {
    bool ok = false;
    QString why;
    try {
        const QVariantMap reply = co_await call(body);
        // A reply that says so explicitly is a refusal even with status 200.
        ok = !(reply.contains(QStringLiteral("success")) && !reply.value(QStringLiteral("success")).toBool());
        if (!ok)
            why = reply.value(QStringLiteral("message")).toString();
    } catch (const std::exception& e) {
        why = QString::fromUtf8(e.what());
    } catch (...) {
        waiting::rethrowIfCancelled();
        why = QStringLiteral("unknown error");
    }
    // The pointer is null when the race was deleted while the request ran; the result then has
    // nobody to go to.
    if (race)
        race->settle(ok, why);
}

// The answer for a sync that changed nothing. A store that cannot be read gives an empty map, so
// this failure does not reach the sync's caller.
QCoro::Task<QVariantMap> storedSettingsOrEmpty() {
    try {
        co_return co_await SettingsService::loadLocalSettings();
    } catch (const std::exception&) {
        co_return QVariantMap{};
    }
}

// Takes a turn because the account's answer can arrive in the middle of an update's load and save.
// The counts are compared after the wait, so changes saved by earlier turns are seen.
QCoro::Task<void> resaveAccepted(QVariantMap sent, QHash<QString, quint64> generationsAtSend) {
    TurnGuard guard;
    guard.held = false;
    const quint64 ticket = gate()->take();
    co_await waitForTurn(ticket);
    guard.held = true;
    QVariantMap unchanged;
    for (auto it = sent.cbegin(); it != sent.cend(); ++it) {
        // For example, a key sent at count 1 and changed again meanwhile stands at 2, so the older
        // value is left out.
        if (changeGenerations().value(it.key()) == generationsAtSend.value(it.key()))
            unchanged.insert(it.key(), it.value());
    }
    try {
        co_await SettingsService::saveLocalSettings(unchanged);
    } catch (const std::exception& e) {
        qWarning().noquote() << "⚠️ Could not store the settings the account accepted:" << e.what();
    }
}

QCoro::Task<void> detachedSync(SettingsChanges changes) {
    // Counts syncs in progress for pendingSyncCount; the sync's result is not needed here.
    ++g_pendingSyncs;
    (void)co_await SettingsService::syncWithBackend(changes);
    --g_pendingSyncs;
}

} // namespace

// The map has a value for every schema entry, stored or default, so callers need not check for
// missing keys. Store keys outside the schema are not read.
QCoro::Task<LocalSettings> SettingsService::loadLocalSettings() {
    PrefsStore* store = co_await openStore();
    LocalSettings map;
    for (const auto& e : LocalSettingsSchema::entries()) {
        QVariant value = e.defaultValue;
        // A value of another type reads as absent (the store logs it) and is replaced on the next save.
        switch (e.type) {
        case LocalSettingsEntry::Type::Text:
            if (auto v = store->getString(e.prefKey))
                value = *v;
            break;
        case LocalSettingsEntry::Type::Integer:
            if (auto v = store->getInt(e.prefKey))
                value = QVariant::fromValue<qint64>(*v);
            break;
        case LocalSettingsEntry::Type::Flag:
            if (auto v = store->getBool(e.prefKey))
                value = *v;
            break;
        }
        map.insert(e.mapKey, value);
    }
    co_return map;
}

// Keys missing from the map stay as stored, and keys outside the schema are ignored. It takes no
// turn itself, so that a caller already holding one does not wait on itself; callers that load,
// merge and save must hold the turn.
QCoro::Task<void> SettingsService::saveLocalSettings(const QVariantMap& settings) {
    const QVariantMap values = settings;   // the caller's map may not outlive the write
    PrefsStore* store = co_await openStore();
    // One file write for the whole change, not one per key.
    PrefsStore::Batch batch;
    for (const auto& e : LocalSettingsSchema::entries()) {
        if (!values.contains(e.mapKey))
            continue;
        const QVariant v = values.value(e.mapKey);
        switch (e.type) {
        case LocalSettingsEntry::Type::Text: batch.setString(e.prefKey, v.toString()); break;
        case LocalSettingsEntry::Type::Integer: batch.setInt(e.prefKey, v.toLongLong()); break;
        case LocalSettingsEntry::Type::Flag: batch.setBool(e.prefKey, v.toBool()); break;
        }
    }
    // A failed write leaves the store's memory as it was, so the exception means that no part of
    // the change was kept.
    if (!co_await store->apply(batch))
        throw StorageError(QStringLiteral("could not write the settings"));
}

double SettingsService::getTextScaleFactor(const QString& textSize, double platformFactor) {
    if (textSize == QLatin1String("small"))
        return 0.85;
    if (textSize == QLatin1String("large"))
        return 1.15;
    if (textSize == QLatin1String("system"))
        return platformFactor;
    // Any other text, an empty one included, gives the normal size.
    return 1.0;
}

double SettingsService::getTextScaleFactor(const QString& textSize) {
    const engine::AppHost* host = engine::AppHost::instance();
    // Without a running host there is no platform scale to ask for, so "system" then gives 1.0.
    return getTextScaleFactor(textSize, host ? host->platformTextScale() : 1.0);
}

QCoro::Task<std::optional<LocalSettings>> SettingsService::updateAllSettings(SettingsChanges changes) {
    // The ticket is drawn before the first suspension, so updates are saved in the order in which
    // they were called.
    const quint64 ticket = gate()->take();
    TurnGuard guard;
    guard.held = false;
    co_await waitForTurn(ticket);
    guard.held = true;

    LocalSettings merged;
    try {
        // Loading inside the turn makes the merge start from what the previous update saved. Two
        // overlapping updates of different keys therefore both survive.
        merged = changes.mergedInto(co_await loadLocalSettings());
        co_await saveLocalSettings(merged);
    } catch (const std::exception& e) {
        qWarning().noquote() << "❌ Saving display settings failed:" << e.what();
        // Returning here lets the guard pass the turn on. The change counts stay untouched and no
        // saved signal is sent.
        co_return std::nullopt;
    }
    // Raised while the turn is still held, so an accepted answer waiting for the next turn already
    // sees the new counts.
    for (const QString& key : changes.toMap().keys())
        ++changeGenerations()[key];
    guard.release();
    emit notifier()->localSettingsSaved();

    // The account follows on its own; the caller applies the change now.
    const bool sync = merged.value(LocalSettingsKeys::syncWithBackend, true).toBool();
    if (sync && !changes.isEmpty()) {
        const Backend& backend = currentBackend();
        if (backend.isSignedIn && backend.isSignedIn())
            detachedSync(changes);
    }
    co_return merged;
}

QCoro::Task<QVariantMap> SettingsService::syncWithBackend(SettingsChanges changes) {
    // A copy, because the backend can be replaced while this coroutine is suspended.
    const Backend backend = currentBackend();
    if (!backend.isSignedIn || !backend.isSignedIn())
        co_return co_await storedSettingsOrEmpty();
    const QVariantMap body = changes.toMap();
    if (body.isEmpty())
        co_return co_await storedSettingsOrEmpty();
    if (!backend.updateUserSettings) {
        qDebug().noquote() << "ℹ️ Settings kept on this device only: no account update available";
        emit notifier()->syncFinished(false);
        co_return co_await storedSettingsOrEmpty();
    }

    QHash<QString, quint64> generationsAtSend;
    // Taken before the request starts, so that any change made while it runs shows up as a higher
    // count.
    for (const QString& key : body.keys())
        generationsAtSend.insert(key, changeGenerations().value(key));

    // Owned by the application, so a program that ends during the wait deletes the race and
    // thereby ends the wait. As the timer's context object, the race also takes the timer's
    // callback with it when deleted.
    QPointer<SyncRace> race = new SyncRace(QCoreApplication::instance());
    QTimer::singleShot(g_syncTimeoutMs, race, [race] {
        if (race && !race->settled) {
            race->timedOut = true;
            race->settle(false, QStringLiteral("timed out"));
        }
    });
    // Not awaited: a QCoro task starts at once and goes on without its handle, so the wait below
    // can end at the time-out while the request is still open.
    callBackend(backend.updateUserSettings, body, race);
    RaceSettled settled{race};
    co_await settled;
    // Copied out before the race is given up for deletion. From then on, a late answer finds it
    // settled or gone.
    const bool accepted = race->accepted;
    const QString error = race->error;
    race->deleteLater();

    if (accepted) {
        co_await resaveAccepted(body, generationsAtSend);
        emit notifier()->syncFinished(true);
        // On success the result holds just the keys that were sent; the other ways out give the
        // full stored settings.
        co_return body;
    }
    qWarning().noquote() << "⚠️ Settings sync with the account failed, kept on this device:" << error;
    emit notifier()->syncFinished(false);
    co_return co_await storedSettingsOrEmpty();
}

void SettingsService::setBackendForTesting(Backend backend) { currentBackend() = std::move(backend); }
void SettingsService::resetBackend() { currentBackend() = defaultBackend(); }
void SettingsService::setSyncTimeoutForTesting(int milliseconds) { g_syncTimeoutMs = milliseconds; }
int SettingsService::syncTimeoutMs() { return g_syncTimeoutMs; }
int SettingsService::pendingSyncCount() { return g_pendingSyncs; }

SettingsNotifier* SettingsService::notifier() {
    static auto* n = new SettingsNotifier;
    return n;
}

#include "settings_service.moc"
