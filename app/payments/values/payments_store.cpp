#include "payments/values/payments_store.h"

PaymentsStore::PaymentsStore(QObject* parent) : QObject(parent) {}

PaymentsStore::~PaymentsStore() = default;

void PaymentsStore::replaceMethods(const QVariantList& entries) {
    QList<payments::SavedMethod> next = payments::SavedMethod::readAll(entries);
    if (next == m_methods)
        return;
    m_methods = std::move(next);
    emit changed();
}

void PaymentsStore::replaceTransactions(const QVariantList& entries) {
    QList<payments::WalletTransaction> next = payments::WalletTransaction::readAll(entries);
    if (next == m_transactions)
        return;
    m_transactions = std::move(next);
    emit changed();
}

void PaymentsStore::clear() {
    if (m_methods.isEmpty() && m_transactions.isEmpty())
        return;
    m_methods.clear();
    m_transactions.clear();
    emit changed();
}
