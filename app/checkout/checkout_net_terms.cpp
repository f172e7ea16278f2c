// Where the bank-transfer and net-terms work plugs into the checkout: the weekly net-terms usage
// and the SEPA, ACH, wire and business sheets (bank_transfer_*, business_details, net_terms_*).

#include "bank_transfer/bank_transfer_sheet.h"
#include "net_terms/business_details.h"
#include "checkout/checkout_modal.h"
#include "net_terms/net_terms_orders.h"

// Sets weeklyUsage from this week's net-terms usage ("total_usage", 0 on any failure).
QCoro::Task<void> CheckoutModalState::loadWeeklyUsage() {
    return net_terms_orders::loadWeeklyUsage(CheckoutHostPtr(this));
}

// The net-terms business sheet for "payment_30_days" or "payment_60_days".
void CheckoutModalState::showBusinessInfoSheet(const QString& method) { business_details::showBusinessInfoSheet(this, method); }

// The SEPA, ACH and wire-transfer checkout sheets; none of them selects its option.
void CheckoutModalState::showSepaPaymentSheet() { BankTransferSheet::open(this, bank_transfer::Rail::Sepa); }
void CheckoutModalState::showAchPaymentSheet() { BankTransferSheet::open(this, bank_transfer::Rail::Ach); }
void CheckoutModalState::showWirePaymentSheet() { BankTransferSheet::open(this, bank_transfer::Rail::Wire); }
