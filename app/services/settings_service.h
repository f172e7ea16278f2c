#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include "services/local_settings.h"

// Reports what happens to the account copy of the display settings; the app root and tests listen.
class SettingsNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    // A backend update has ended: accepted, refused, failed or timed out.
    void syncFinished(bool accepted);
    // One settings change has been merged and saved locally.
    void localSettingsSaved();
};

// Loads, merges and saves the display settings in the preferences store and, while a user is signed
// in, sends each change to the account. Keeps no settings of its own: every read is a fresh load.
class SettingsService {
public:
    // All eight entries; a stored value of the wrong type reads as its default. Throws StorageError
    // when the store cannot be opened.
    static QCoro::Task<LocalSettings> loadLocalSettings();
    // Writes every one of the eight keys present in settings, in table order, awaiting each write.
    // Throws StorageError when a write is refused.
    static QCoro::Task<void> saveLocalSettings(const QVariantMap& settings);

    // "small" 0.85, "large" 1.15, "system" the platform's factor, anything else 1.0.
    static double getTextScaleFactor(const QString& textSize);
    static double getTextScaleFactor(const QString& textSize, double platformFactor);

    // Load, merge the given values, save: one change at a time, in call order, so quick changes
    // never drop each other's keys. Returns the merged settings, or nothing when the store failed.
    // The account update then runs on its own (with a time-out), so the caller can apply the
    // change at once; its failure is logged and the local value stays.
    static QCoro::Task<std::optional<LocalSettings>> updateAllSettings(SettingsChanges changes);
    // Sends the given values to the account. Returns the changed values when the server took them,
    // else the stored settings.
    static QCoro::Task<QVariantMap> syncWithBackend(SettingsChanges changes);

    // The account side, replaceable for tests. isSignedIn tells whether a login token is held;
    // updateUserSettings sends the body and throws on failure.
    struct Backend {
        std::function<bool()> isSignedIn;
        std::function<QCoro::Task<QVariantMap>(QVariantMap)> updateUserSettings;
    };
    static void setBackendForTesting(Backend backend);
    static void resetBackend();
    // The time-out of one account update (15 s as shipped).
    static void setSyncTimeoutForTesting(int milliseconds);
    static int syncTimeoutMs();
    static int pendingSyncCount();
    static SettingsNotifier* notifier();
};
