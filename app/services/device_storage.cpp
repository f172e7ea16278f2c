/*
 * Stores settings and secrets under names that carry the device id, choosing the place by key:
 * names in the secret list go to the credential store, others to the preferences store. Each
 * operation first builds the per-device name, then obtains the preferences store, so a failure
 * there ends secret operations too. Reading a secret also moves a plain copy out of the
 * preferences, and writing or removing one clears such a copy. Failures reach the caller as
 * exceptions, apart from one clean-up that is only logged.
 */
#include "services/device_storage.h"

#include <QDebug>

#include "services/credential_store.h"
#include "services/safe_prefs.h"

// Matched against the bare key, before the device suffix is added. A name added here is moved over
// by its next string read; setBool and getBool do not consult the list.
const QStringList DeviceStorage::secretKeys = {
    QStringLiteral("auth_token"), QStringLiteral("access_token"), QStringLiteral("refresh_token"),
    QStringLiteral("stored_password")};

namespace {

std::optional<QString>& cachedDeviceId() {
    static std::optional<QString> id;
    return id;
}

QCoro::Task<PrefsStore*> prefs() {
    PrefsStore* store = co_await PrefsStore::shared();   // throws StorageError
    co_return store;
}

// Turns a false result from the preferences store into an exception, so callers cannot go on as if
// the change was kept. With "remove" the message ends in "could not remove
// auth_token_desktop_unknown".
void requirePersisted(bool persisted, const QString& what, const QString& perDeviceKey) {
    if (!persisted)
        throw StorageError(QStringLiteral("preferences store could not %1 %2").arg(what, perDeviceKey));
}

} // namespace

bool DeviceStorage::isSecretKey(const QString& key) { return secretKeys.contains(key); }

QCoro::Task<QString> DeviceStorage::getDeviceId() {
    auto& id = cachedDeviceId();
    if (!id) {
        id = QStringLiteral("desktop_unknown");
        qDebug().noquote() << "📱 Device ID: " + *id;
    }
    co_return QString(*id);   // a copy: the cached id must never be moved from
}

// Joins key and id with an underscore: auth_token becomes auth_token_desktop_unknown. clearAll
// relies on this exact ending, so both must change together, and a new format would no longer find
// existing entries.
QCoro::Task<QString> DeviceStorage::getKey(const QString& key) {
    const QString deviceId = co_await getDeviceId();
    co_return key + QLatin1Char('_') + deviceId;
}

QCoro::Task<std::optional<QString>> DeviceStorage::getString(const QString& key) {
    const QString perDeviceKey = co_await getKey(key);
    PrefsStore* store = co_await prefs();
    if (!isSecretKey(key))
        co_return store->getString(perDeviceKey);

    CredentialStore& credentials = CredentialStore::instance();
    // An unreachable store throws here, so the plain copy is never returned in its place.
    std::optional<QString> secret = co_await credentials.read(perDeviceKey);
    // A failed removal is not thrown here, because the caller can still have the secret; the next
    // read tries the removal again.
    if (secret) {
        // The secret is safe in the credential store; a plain copy next to it only leaks it.
        if (store->containsKey(perDeviceKey) && !co_await store->remove(perDeviceKey))
            qWarning().noquote() << "⚠️ Could not remove the old copy of " + perDeviceKey;
        co_return secret;
    }

    // An earlier version kept secrets in the preferences store: move the copy over. The plain
    // copy goes only once the credential store holds the value.
    if (!store->containsKey(perDeviceKey))
        co_return std::nullopt;
    const std::optional<QString> plain = store->getString(perDeviceKey);
    if (!plain)
        co_return std::nullopt;
    co_await credentials.write(perDeviceKey, *plain);
    // When this throws, the credential store already holds the value, so the next read takes the
    // branch above and returns it.
    requirePersisted(co_await store->remove(perDeviceKey), QStringLiteral("remove the old copy of"),
                     perDeviceKey);
    qDebug().noquote() << "🔐 Moved to the credential store: " + perDeviceKey;
    co_return plain;
}

QCoro::Task<bool> DeviceStorage::getBool(const QString& key) {
    const QString perDeviceKey = co_await getKey(key);
    PrefsStore* store = co_await prefs();
    // A key that was never set reads the same as one stored as false.
    co_return store->getBool(perDeviceKey).value_or(false);
}

QCoro::Task<void> DeviceStorage::setString(const QString& key, const QString& value) {
    const QString perDeviceKey = co_await getKey(key);
    PrefsStore* store = co_await prefs();
    if (isSecretKey(key)) {
        co_await CredentialStore::instance().write(perDeviceKey, value);
        // A plain copy left by an earlier version is stale now and must not linger.
        if (store->containsKey(perDeviceKey))
            requirePersisted(co_await store->remove(perDeviceKey),
                             QStringLiteral("remove the old copy of"), perDeviceKey);
    } else {
        requirePersisted(co_await store->setString(perDeviceKey, value), QStringLiteral("save"),
                         perDeviceKey);
    }
    qDebug().noquote() << "💾 Saved: " + perDeviceKey;
}

QCoro::Task<void> DeviceStorage::setBool(const QString& key, bool value) {
    const QString perDeviceKey = co_await getKey(key);
    PrefsStore* store = co_await prefs();
    requirePersisted(co_await store->setBool(perDeviceKey, value), QStringLiteral("save"),
                     perDeviceKey);
    qDebug().noquote() << "💾 Saved: " + perDeviceKey + " = " +
                              (value ? QStringLiteral("true") : QStringLiteral("false"));
}

QCoro::Task<void> DeviceStorage::remove(const QString& key) {
    const QString perDeviceKey = co_await getKey(key);
    PrefsStore* store = co_await prefs();
    // The plain copy goes first: if it stayed behind after the credential was removed, the next
    // getString would move it back and revive the secret.
    requirePersisted(co_await store->remove(perDeviceKey), QStringLiteral("remove"), perDeviceKey);
    if (isSecretKey(key))
        co_await CredentialStore::instance().remove(perDeviceKey);
    qDebug().noquote() << "🗑️ Removed: " + perDeviceKey;
}

QCoro::Task<void> DeviceStorage::clearAll() {
    const QString deviceId = co_await getDeviceId();
    const QString suffix = QLatin1Char('_') + deviceId;
    PrefsStore* store = co_await prefs();

    int removed = 0;
    for (const QString& key : store->getKeys()) {
        // Entries without this device's suffix stay untouched.
        if (!key.endsWith(suffix))
            continue;
        requirePersisted(co_await store->remove(key), QStringLiteral("remove"), key);
        ++removed;
    }
    // The credential store interface cannot list its entries, so each known secret name is
    // removed, present or not. The first failure throws and leaves the later names in place; the
    // logged count covers preferences entries only.
    for (const QString& key : secretKeys)
        co_await CredentialStore::instance().remove(key + suffix);

    qDebug().noquote() << QStringLiteral("🗑️ Cleared %1 device-specific keys for device: %2")
                              .arg(removed)
                              .arg(deviceId);
}
