#pragma once

// Where the buyer sends the money: the instruction view inside the bank-transfer sheet once the
// virtual account exists, and the success sheet after the orders were created.

#include <QPointer>
#include <QStringList>

#include "utils/money.h"

#include "bank_transfer/bank_transfer_orders.h"

#include "net_terms/checkout_host.h"
class QWidget;

namespace bank_transfer {

// The scrolling instruction view of a rail; the amount is the checkout's total with shipping.
QWidget* buildValidatedView(CheckoutHost* checkout, Rail rail, bool dark, const TransferAccount& account);
// One row, label at its start and value at its end.
QWidget* buildDetailRow(const QString& label, const QString& value, bool dark);
// Opens the success sheet, not dismissible, without waiting; nothing once the checkout is gone.
void showOrderSuccessDialog(CheckoutHostPtr checkout, Rail rail, const QStringList& orderIds,
                            const TransferAccount& account, Money total);

}  // namespace bank_transfer
