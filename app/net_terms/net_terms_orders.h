#pragma once

// Net-terms purchases of the checkout: this week's usage, the settlement account, one order per
// cart line with its due date, reminder, late-fee schedule and share of any over-limit fee, the
// payment reminders and the success sheet.

#include <optional>

#include <QDateTime>
#include <QPointer>
#include <QStringList>

#include <QCoro/QCoroTask>

#include "net_terms/values/net_terms_values.h"
#include "signin/values/sign_in_records.h"
#include "utils/money.h"

#include "net_terms/checkout_host.h"

namespace net_terms_orders {

// Sets the checkout's weeklyUsage from "total_usage" of a successful reply (0 when it does not
// read); a reply without success leaves it.
QCoro::Task<void> loadWeeklyUsage(CheckoutHostPtr checkout);

// Chooses ACH or SEPA, has the settlement account generated and creates the orders. Never fails
// to its caller: failures end in a banner.
QCoro::Task<void> processPaymentTermsPayment(CheckoutHostPtr checkout, QString paymentType, bool verified,
                                             std::optional<QString> settlementType);
QCoro::Task<void> createPaymentTermsOrder(CheckoutHostPtr checkout, QString paymentType,
                                          netterms::GeneratedAccount generated, bool verified);

using netterms::SettlementAccount;
// "ach" or "sepa": a given choice, else by the user's country.
QString settlementFor(const std::optional<QString>& given, const std::optional<signin::SessionUser>& user);

// The clock of the dates; tests may fix it.
void setClockForTesting(std::function<QDateTime()> clock);

// Opens the success sheet and completes when it closes; nothing once the checkout is gone.
QCoro::Task<void> showPaymentTermsSuccessDialog(CheckoutHostPtr checkout, QStringList orderIds, int termDays,
                                                QDateTime dueDate, bool verified, Money totalWithFee, Money overLimitFee);

}  // namespace net_terms_orders
