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

#include <QCoro/QCoroTask>

#include "bank_transfer/values/transfer_records.h"
#include "utils/money.h"

#include "net_terms/checkout_host.h"

namespace bank_transfer {

// The kind of virtual account asked for: "ach", "wire" or "sepa".
QString paymentTypeSent(Rail rail);

// "****" and the last four characters once blanks are removed; none below four characters.
std::optional<QString> maskedAccount(const QString& number);
// For the log: "…" and the last four characters, or the length only.
QString logTail(const QString& secret);

// Local ISO-8601 text of a time without a zone (milliseconds always, microseconds never held).
QString dueDateText(const QDateTime& t);

// The amount a transfer asks for, as the sheets write it: a SEPA transfer's euros with the
// invoice's dollars beside them; else the dollars.
QString transferAmountText(Rail rail, const Money& total, const TransferAccount& account, const CheckoutHost* checkout);

// One order per line; fails with "Missing address for item N" before that line's request.
// Starts, from the confirm button, without being awaited: it reports its own outcome. A run while
// another runs does nothing; after a failure the orders already made are kept and a later run
// creates only the lines still missing.
QCoro::Task<void> createTransferOrders(CheckoutHostPtr checkout, Rail rail, TransferAccount account);

// The clock of the due date; tests may fix it.
void setClockForTesting(std::function<QDateTime()> clock);
QDateTime now();

}  // namespace bank_transfer
