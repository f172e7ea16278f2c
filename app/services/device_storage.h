#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include "services/storage_error.h"

// Sign-in data under per-device keys (key + "_" + device id). The secret keys live in the
// credential store, everything else in the preferences store. Failures of either store reach the
// caller as StorageError (CredentialStoreError for the credential store).
class DeviceStorage {
public:
    static const QStringList secretKeys;   // auth_token, access_token, refresh_token, stored_password
    static bool isSecretKey(const QString& key);

    static QCoro::Task<QString> getDeviceId();
    static QCoro::Task<QString> getKey(const QString& key);
    static QCoro::Task<std::optional<QString>> getString(const QString& key);
    static QCoro::Task<bool> getBool(const QString& key);   // false when absent
    static QCoro::Task<void> setString(const QString& key, const QString& value);
    static QCoro::Task<void> setBool(const QString& key, bool value);
    static QCoro::Task<void> remove(const QString& key);
    static QCoro::Task<void> clearAll();
};
