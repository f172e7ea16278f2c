/*
 * Holds two record lists and emits changed() after a list that differs has been replaced, so slots
 * read the new values; clear() empties both lists before its single signal.
 */
#include "payments/values/payments_store.h"

PaymentsStore::PaymentsStore(QObject* parent) : QObject(parent) {}

PaymentsStore::~PaymentsStore() = default;

void PaymentsStore::setMethods(QList<payments::SavedMethod> methods) {
    if (methods == m_methods)
        return;
    m_methods = std::move(methods);
    emit changed();
}

void PaymentsStore::setTransactions(QList<payments::WalletTransaction> transactions) {
    if (transactions == m_transactions)
        return;
    m_transactions = std::move(transactions);
    emit changed();
}

void PaymentsStore::clear() {
    if (m_methods.isEmpty() && m_transactions.isEmpty())
        return;
    m_methods.clear();
    m_transactions.clear();
    emit changed();
}
