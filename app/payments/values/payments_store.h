#pragma once

#include <QList>
#include <QObject>
#include <QVariantList>

#include "payments/values/payment_records.h"

// The signed-in account's saved payment methods and transactions, as the sign-in last read them:
// the one place that changes them. The account page shows how many methods there are.
class PaymentsStore : public QObject {
    Q_OBJECT
public:
    explicit PaymentsStore(QObject* parent = nullptr);
    ~PaymentsStore() override;

    const QList<payments::SavedMethod>& methods() const { return m_methods; }
    const QList<payments::WalletTransaction>& transactions() const { return m_transactions; }

    // The records as read; tells when they differ.
    void setMethods(QList<payments::SavedMethod> methods);
    void setTransactions(QList<payments::WalletTransaction> transactions);
    // The entries of a reply, read once; tells when they differ.
    void replaceMethods(const QVariantList& entries) { setMethods(payments::SavedMethod::readAll(entries)); }
    void replaceTransactions(const QVariantList& entries) { setTransactions(payments::WalletTransaction::readAll(entries)); }
    // The account ended: nothing of it stays.
    void clear();

signals:
    void changed();

private:
    QList<payments::SavedMethod> m_methods;
    QList<payments::WalletTransaction> m_transactions;
};
