#pragma once

// The checkout's own payment requests beside ApiService's: the wallet charge under the payment
// reference the orders then carry, and the refund of what a payment holds beyond its orders.

#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include "utils/money.h"

namespace checkout {

// POST /wallet/pay as ApiService::payFromWallet, with reference_id set to the reference, so that
// the backend keeps the charge under it and a repeated request charges nothing twice. The decoded
// reply whatever the status; a transport failure is raised.
QCoro::Task<QVariantMap> payFromWalletWithReference(Money amount, QString reference);

// Gives back what the payment under the reference holds beyond the orders made with it: a wallet
// reference ("wallet_…") through POST /wallet/refund, a payment intent through POST
// /stripe/refund. The decoded reply whatever the status; a transport failure is raised.
QCoro::Task<QVariantMap> refundCheckoutPayment(QString reference, QString token);

}  // namespace checkout
