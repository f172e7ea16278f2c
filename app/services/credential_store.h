#pragma once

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
};

// The system credential store through QtKeychain, with its plain-text fallback switched off.
class KeychainCredentialStore : public CredentialStore {
public:
    static const QString serviceName;   // the application prefix of every credential

    QCoro::Task<std::optional<QString>> read(const QString& key) override;
    QCoro::Task<void> write(const QString& key, const QString& value) override;
    QCoro::Task<void> remove(const QString& key) override;
};
