#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QString>

#include <QCoro/QCoroTask>

#include "services/storage_error.h"

// The credential store could not be reached or refused the operation.
class CredentialStoreError : public StorageError {
public:
    using StorageError::StorageError;
};

// The operating system's per-user store for secrets, behind an interface so tests can swap it.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // nullopt when no credential exists under key; throws CredentialStoreError when unreachable.
    virtual QCoro::Task<std::optional<QString>> read(const QString& key) = 0;
    // Throws CredentialStoreError; nothing is ever written anywhere else instead.
    virtual QCoro::Task<void> write(const QString& key, const QString& value) = 0;
    // Removing an absent credential is no error; throws CredentialStoreError when unreachable.
    virtual QCoro::Task<void> remove(const QString& key) = 0;

    static CredentialStore& instance();   // the QtKeychain-backed store unless a test set one
    static void setInstanceForTesting(std::unique_ptr<CredentialStore> store);   // nullptr → default
    // The keyring's calls end after this long without an answer (a few seconds in the program).
    static void setCallLimitForTesting(std::chrono::milliseconds limit);

    // No store is running (no Secret Service on the bus): a sign-in cannot be kept for the next
    // start. The notice runs on the first such failure of a process only; the app root shows it.
    static void setMissingStoreNotice(std::function<void()> notice);
    static void reportMissingStore();
    static bool missingStoreReported();
    static void resetMissingStoreForTesting();
    // The notice's sentence in a language (German or English).
    static QString missingStoreText(const QString& languageCode);
};

// The system credential store through QtKeychain, with its plain-text fallback switched off.
class KeychainCredentialStore : public CredentialStore {
public:
    static const QString serviceName;   // the application prefix of every credential

    QCoro::Task<std::optional<QString>> read(const QString& key) override;
    QCoro::Task<void> write(const QString& key, const QString& value) override;
    QCoro::Task<void> remove(const QString& key) override;
};
