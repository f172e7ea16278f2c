/*
 * Holds credentials in a map and fails on demand. Read, write and remove check the same two
 * switches before they touch the map, so a refused write neither stores its value nor raises the
 * write count.
 */
#include "support/in_memory_credential_store.h"

namespace {
// With only m_unreachable set, kind is empty and the error is reported as other; a refusal passes
// its own kind, even when both are set.
CredentialStoreError unreachable(std::optional<CredentialStoreError::Kind> kind = std::nullopt) {
    return CredentialStoreError(QStringLiteral("credential store unreachable (test)"),
                                kind.value_or(CredentialStoreError::Kind::other));
}
} // namespace

QCoro::Task<std::optional<QString>> InMemoryCredentialStore::read(const QString& key) {
    if (m_unreachable || m_refusal)
        throw unreachable(m_refusal);
    if (!m_entries.contains(key))
        co_return std::nullopt;
    co_return m_entries.value(key);
}

QCoro::Task<void> InMemoryCredentialStore::write(const QString& key, const QString& value) {
    if (m_unreachable || m_refusal)
        throw unreachable(m_refusal);
    m_entries.insert(key, value);
    ++m_writes;
    co_return;
}

QCoro::Task<void> InMemoryCredentialStore::remove(const QString& key) {
    if (m_unreachable || m_refusal)
        throw unreachable(m_refusal);
    m_entries.remove(key);
    co_return;
}

InMemoryCredentialStore* InMemoryCredentialStore::install() {
    auto store = std::make_unique<InMemoryCredentialStore>();
    InMemoryCredentialStore* raw = store.get();
    CredentialStore::setInstanceForTesting(std::move(store));
    return raw;
}
