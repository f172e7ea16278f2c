#pragma once

// The checkout's side of net terms: opens the application sheet with the order's figures,
// lends it the ten business fields, validates them, runs the business check (eligibility by tax
// id, else a full verification), records the outcome as businessInfo and hands over to the
// net-terms orders, or shows the rejection notice.

#include <functional>
#include <optional>

#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include "net_terms/net_terms_sheet.h"
#include "net_terms/values/net_terms_values.h"

#include "net_terms/checkout_host.h"
class QWidget;

namespace business_details {

// Opens the sheet for "payment_30_days" or "payment_60_days" and returns at once.
NetPaymentSheetContentState* showBusinessInfoSheet(CheckoutHost* checkout, const QString& paymentType);
// The sheet's values for the checkout as it stands now.
NetPaymentSheetContent sheetContentFor(CheckoutHost* checkout, const QString& paymentType);

QWidget* buildBusinessTextField(const BusinessTextFieldArgs& args);
netterms::BusinessFields fieldsOf(const CheckoutHost& checkout);
// True when all ten fields pass; otherwise the first error as a banner and false.
bool validateBusinessInfo(CheckoutHost* checkout);
QCoro::Task<void> submitBusinessInfo(CheckoutHostPtr checkout, QPointer<QWidget> sheetContext, QString paymentType,
                                     std::optional<QString> settlementType);
QCoro::Task<void> closeBusinessInfoSheetThenShow(CheckoutHostPtr checkout, QPointer<QWidget> sheetContext,
                                                 std::function<void()> action);
void showVerificationRejectedDialog(CheckoutHost* checkout, const QString& message, bool emailSent);

// The pause between closing the sheet and the rejection notice; tests may shorten it.
inline constexpr int rejectionDelayMs = 240;
void setDelayScaleForTesting(double scale);

}  // namespace business_details
