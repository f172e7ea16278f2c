#pragma once

// Bank transfers of the checkout: reading the generated virtual account, the holder and e-mail
// the account is asked for, the order bodies of ACH, wire and SEPA transfers, and the run that
// creates one waiting order per cart line. Account numbers, routing numbers and IBANs reach the
// log only as their last four characters.

#include <optional>

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include "utils/money.h"

class CheckoutModalState;

// Domain of the made-up e-mail of a buyer without one; the backend only needs a unique address.
#ifndef GRANIVO_PLACEHOLDER_MAIL_DOMAIN
#define GRANIVO_PLACEHOLDER_MAIL_DOMAIN "customers.granivo.app"
#endif

namespace bank_transfer {

enum class Rail { Ach, Wire, Sepa };

// The kind of virtual account asked for: "ach", "wire" or "sepa".
QString paymentTypeSent(Rail rail);
// "ach", "wire" or "sepa".
QString methodName(Rail rail);

// A value of the virtual-account reply: the top-level key, else inside "account", else
// "virtual_" + key; a number as its decimal text; none when absent.
std::optional<QString> virtualAccountValue(const QVariantMap& reply, const QString& key);

// The name the account is asked for: the typed name trimmed, else first and last name, else the
// username, else "Granivo Customer".
QString holderForValidation(const QString& typed, const std::optional<QVariantMap>& user);
// The name on the orders: the typed name trimmed, else the username, else "Granivo Customer".
QString holderForConfirmation(const QString& typed, const std::optional<QVariantMap>& user);
// The user's e-mail, else the holder at the placeholder domain: lower case, accents removed, dots
// for blanks, only letters, digits, "-" and "_" kept ("customer" when nothing is left).
QString emailFor(const QString& holder, const std::optional<QVariantMap>& user);

// "****" and the last four characters once blanks are removed; none below four characters.
std::optional<QString> maskedAccount(const QString& number);
// For the log: "…" and the last four characters, or the length only.
QString logTail(const QString& secret);

// Local ISO-8601 text of a time without a zone (milliseconds always, microseconds never held).
QString dueDateText(const QDateTime& t);

struct TransferAccount {
    QString routingNumber, accountNumber, iban, holder;
    // Euros for one dollar, when the account is a euro account that came with its rate.
    std::optional<double> eurPerUsd = std::nullopt;
};
// The euro rate of a virtual-account reply: its "currency" is "eur" and its "exchange_rate" a
// positive number; none otherwise.
std::optional<double> euroRateOf(const QVariantMap& reply);
// The amount a transfer asks for. A SEPA transfer is made in euros: the total at the account's
// rate, with the invoice's dollars beside it. Without a rate, and on the US rails, the dollars.
QString transferAmountText(Rail rail, const Money& total, const TransferAccount& account, const CheckoutModalState* checkout);
// The details object of a rail ("ach_details", "wire_details", "sepa_details") and its key.
QString detailsKey(Rail rail);
QVariantMap transferDetails(Rail rail, const TransferAccount& account, const QString& dueDate);

// One order per line; fails with "Missing address for item N" before that line's request.
// Starts, from the confirm button, without being awaited: it reports its own outcome. A run while
// another runs does nothing; after a failure the orders already made are kept and a later run
// creates only the lines still missing.
QCoro::Task<void> createTransferOrders(QPointer<CheckoutModalState> checkout, Rail rail, TransferAccount account);

// The clock of the due date; tests may fix it.
void setClockForTesting(std::function<QDateTime()> clock);
QDateTime now();

}  // namespace bank_transfer
