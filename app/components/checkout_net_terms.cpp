// Where the bank-transfer and net-terms work plugs into the checkout: the weekly net-terms usage
// and the SEPA, ACH, wire and business sheets. Until that work lands each sheet only tells that it
// is not available; the payment step and its option rows already call these.

#include <QDebug>

#include "components/checkout_modal.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"

namespace {
void notAvailable(CheckoutModalState* checkout, const char* what) {
    qDebug().noquote() << "ℹ️ Checkout:" << what << "is not available yet";
    TopNotification::info(checkout, AppLocalizations::of(checkout).notAvailable1());
}
}  // namespace

// Hook: sets weeklyUsage from this week's net-terms usage ("total_usage", 0 on any failure).
QCoro::Task<void> CheckoutModalState::loadWeeklyUsage() {
    co_return;
}

// Hook: the net-terms business sheet for "payment_30_days" or "payment_60_days".
void CheckoutModalState::showBusinessInfoSheet(const QString& method) {
    Q_UNUSED(method);
    notAvailable(this, "net payment terms");
}

// Hooks: the SEPA, ACH and wire-transfer checkout sheets.
void CheckoutModalState::showSepaPaymentSheet() { notAvailable(this, "SEPA checkout"); }
void CheckoutModalState::showAchPaymentSheet() { notAvailable(this, "ACH checkout"); }
void CheckoutModalState::showWirePaymentSheet() { notAvailable(this, "wire-transfer checkout"); }
