#include "support/in_memory_credential_store.h"

namespace {
CredentialStoreError unreachable() {
    return CredentialStoreError(QStringLiteral("credential store unreachable (test)"));
}
} // namespace

QCoro::Task<std::optional<QString>> InMemoryCredentialStore::read(const QString& key) {
    if (m_unreachable)
        throw unreachable();
    if (!m_entries.contains(key))
        co_return std::nullopt;
    co_return m_entries.value(key);
}

QCoro::Task<void> InMemoryCredentialStore::write(const QString& key, const QString& value) {
    if (m_unreachable)
        throw unreachable();
    m_entries.insert(key, value);
    ++m_writes;
    co_return;
}

QCoro::Task<void> InMemoryCredentialStore::remove(const QString& key) {
    if (m_unreachable)
        throw unreachable();
    m_entries.remove(key);
    co_return;
}

InMemoryCredentialStore* InMemoryCredentialStore::install() {
    auto store = std::make_unique<InMemoryCredentialStore>();
    InMemoryCredentialStore* raw = store.get();
    CredentialStore::setInstanceForTesting(std::move(store));
    return raw;
}
