#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QString>

#include <QCoro/QCoroTask>

#include "services/storage_error.h"

// The credential store could not be reached or refused the operation.
class AppLocalizations;

class CredentialStoreError : public StorageError {
public:
    // Why: the keyring is locked, no keyring runs, it gave no answer in time, the user (or its
    // policy) refused, or another failure of its own.
    enum class Kind { locked, absent, silent, denied, other };
    explicit CredentialStoreError(const QString& message, Kind kind = Kind::other)
        : StorageError(message), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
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

    // A sign-in cannot be kept for the next start (no keyring, a locked or silent one, a refusal).
    // The notice runs on the first such failure of a process only; the app root shows it and
    // keeps it until the user closes it.
    static void setMissingStoreNotice(std::function<void()> notice);
    static void reportMissingStore();   // no keyring runs
    // again: said even after the first time (the user's own retry failed).
    static void reportUnkept(CredentialStoreError::Kind kind, bool again = false);
    static bool missingStoreReported();
    // Why the reported failure happened (absent until one was reported).
    static CredentialStoreError::Kind reportedKind();
    static void resetMissingStoreForTesting();
    // The notice's sentence in a language: for no keyring, and for each kind.
    static QString missingStoreText(const QString& languageCode);
    static QString unkeptText(CredentialStoreError::Kind kind, const AppLocalizations& l10n);
    // Keeping the sign-in once more, offered on the notice while a sign-in waits to be kept
    // (the keyring may have been unlocked since); empty when nothing waits.
    static void setRetry(std::function<void()> retry);
    static const std::function<void()>& retry();
};

// The system credential store through QtKeychain, with its plain-text fallback switched off.
class KeychainCredentialStore : public CredentialStore {
public:
    static const QString serviceName;   // the application prefix of every credential

    QCoro::Task<std::optional<QString>> read(const QString& key) override;
    QCoro::Task<void> write(const QString& key, const QString& value) override;
    QCoro::Task<void> remove(const QString& key) override;
};
