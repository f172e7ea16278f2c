#pragma once

#include <QMap>
#include <QString>

#include "services/credential_store.h"

// A credential store held in memory. setUnreachable(true) makes every operation throw, as a
// machine without a reachable credential store does.
class InMemoryCredentialStore : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(const QString& key) override;
    QCoro::Task<void> write(const QString& key, const QString& value) override;
    QCoro::Task<void> remove(const QString& key) override;

    void setUnreachable(bool unreachable) { m_unreachable = unreachable; }
    // Every call fails as the keyring would for that reason (locked, absent, silent, denied).
    void setRefusal(std::optional<CredentialStoreError::Kind> kind) { m_refusal = kind; }
    bool contains(const QString& key) const { return m_entries.contains(key); }
    QString value(const QString& key) const { return m_entries.value(key); }
    QStringList keys() const { return m_entries.keys(); }
    int writeCount() const { return m_writes; }

    // Installs a fresh store as CredentialStore::instance() and returns it (owned by the registry).
    static InMemoryCredentialStore* install();

private:
    QMap<QString, QString> m_entries;
    bool m_unreachable = false;
    std::optional<CredentialStoreError::Kind> m_refusal;
    int m_writes = 0;
};
