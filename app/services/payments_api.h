#pragma once

#include <optional>

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include "payments/values/payment_records.h"
#include "utils/money.h"

// The payment screens' requests, each answered with its records: the screens never hold a reply.
// A refusal is the server's sentence (see refusalOf); a failure to reach it is thrown as
// ApiService's requests throw it.
namespace payments {

QCoro::Task<QList<SavedMethod>> fetchSavedMethods();
QCoro::Task<NetTermsCredit> fetchNetTermsCredit();
QCoro::Task<PaymentDefaults> fetchDefaults();
// nullopt: saved; else the server's refusal (refusalOf).
QCoro::Task<std::optional<QString>> saveDefaults(std::optional<QString> product, std::optional<QString> shipping);

// nullopt: saved; else the server's refusal (saveRefusalOf).
QCoro::Task<std::optional<QString>> saveCard(QString cardNumber, QString cardholderName, QString cvc, int expMonth,
                                             int expYear);
QCoro::Task<std::optional<QString>> saveSepaAccount(QString holder, std::optional<QString> bankName, QString iban);
// kind: "ach" or "wire".
QCoro::Task<std::optional<QString>> saveBankAccount(QString holder, QString accountNumber, QString routingNumber,
                                                    QString kind);

// A wallet that cannot be read answers not ok, with the failure's text.
QCoro::Task<WalletReply> fetchWallet();
QCoro::Task<TopUpReply> topUpWallet(std::optional<QString> methodId, Money amount);

QCoro::Task<HistoryReply> fetchOrderHistory();

}  // namespace payments
