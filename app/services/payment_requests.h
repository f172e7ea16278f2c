#pragma once

// The checkout's own payment requests beside ApiService's (the wallet charge under the payment
// reference the orders then carry, and the refund of what a payment holds beyond its orders), and
// the replies of the checkout's charges, read once into records.

#include <exception>
#include <optional>

#include <QList>
#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include "services/checkout_values.h"
#include "profile/values/group_records.h"
#include "utils/money.h"

namespace checkout {

// A card, saved-method or device-wallet payment the server made: its reference and the device
// sheet's secret, each only as text.
struct PaymentCharge {
    std::optional<QString> paymentIntentId;
    std::optional<QString> clientSecret;   // none when empty
    static PaymentCharge read(const QVariantMap& reply);
    // The payment's reference; a charge without one is a failure.
    QString reference() const;
};

// A wallet charge: taken only on the boolean true; else the server's sentence (or "Wallet payment failed").
struct WalletCharge {
    bool succeeded = false;
    QString message;
    static WalletCharge read(const QVariantMap& reply);
};

// A refund: what went back when it succeeded, else the server's message as it sent it.
struct Refund {
    bool succeeded = false;
    Money amount;
    QString message;
    static Refund read(const QVariantMap& reply);
};

// The wallet's balance: known only from a successful reply whose balance reads as an amount.
std::optional<Money> walletBalanceOf(const QVariantMap& reply);

// The wallet's balance as walletBalanceOf reads it; none when unknown.
QCoro::Task<std::optional<Money>> fetchWalletBalance();

// The id of a created order; an order without one (text only) is a failure.
QString createdOrderIdOf(const QVariantMap& reply);

// Whether a reply says success with the boolean true, and its message when it does not.
struct Outcome {
    bool succeeded = false;
    QString message;
    static Outcome read(const QVariantMap& reply);
};

// An order that waits for its group's approval: made only on true; its id (order.id, else orderId)
// when given as text.
struct ApprovalOrder {
    bool succeeded = false;
    std::optional<QString> id;
    static ApprovalOrder read(const QVariantMap& reply);
};

// The buyer's groups as the checkout reads them: only a reply that says true holds groups; groups
// that do not read are kept as the failure, raised by groups().
struct CheckoutGroups {
    bool succeeded = false;
    QString message;
    std::exception_ptr unreadable;
    static CheckoutGroups read(const QVariantMap& reply);
    const QList<profile::Group>& groups() const;

private:
    QList<profile::Group> m_groups;
};

// The settings of one device-wallet payment: the client secret is handed to the provider's sheet
// and nowhere else.
struct DeviceSheetSettings {
    QString clientSecret;
    QString merchantDisplayName = QStringLiteral("Granivo");
    bool customFlow = false;
    bool allowsDelayedPaymentMethods = false;
    bool googlePay = false;   // merchant country "US", currency "USD", test environment
    bool applePay = false;    // merchant country "US"
    // What the sheet's channel receives for initPaymentSheet.
    QVariantMap arguments() const;
};

// The checkout's reads, each answered with its records (failures thrown as ApiService throws them).
QCoro::Task<QList<SavedPayment>> fetchSavedPayments();              // the payment methods
QCoro::Task<QList<SavedPayment>> fetchSavedCards(QString token);     // the saved cards
QCoro::Task<QString> fetchDefaultPayment();                          // defaultPaymentOf
QCoro::Task<std::optional<LineProduct>> fetchLineProduct(qint64 productId);
QCoro::Task<CheckoutGroups> fetchCheckoutGroups();
// Closes an order; an outcome that is not the boolean true is no success.
QCoro::Task<Outcome> closeOrder(qint64 orderId);

// POST /wallet/pay as ApiService::payFromWallet, with reference_id set to the reference, so that
// the backend keeps the charge under it and a repeated request charges nothing twice. The reply
// whatever the status; a transport failure is raised.
QCoro::Task<WalletCharge> payFromWalletWithReference(Money amount, QString reference);

// Gives back what the payment under the reference holds beyond the orders made with it: a wallet
// reference ("wallet_…") through POST /wallet/refund, a payment intent through POST
// /stripe/refund. The reply whatever the status; a transport failure is raised.
QCoro::Task<Refund> refundCheckoutPayment(QString reference, QString token);

}  // namespace checkout
