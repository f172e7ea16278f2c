#pragma once

// The checkout's requests as typed values: the orders it creates (paid, by transfer, on terms or
// waiting for a group's approval), the approval request and the payment intent. The screens fill
// these in; the functions here turn them into the bodies the server reads and answer typed
// records. Amounts are Money and leave as numbers of at most two decimals.

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include "bank_transfer/values/transfer_records.h"
#include "cart/values/cart_line.h"
#include "services/checkout_values.h"
#include "services/payment_requests.h"
#include "net_terms/values/net_terms_values.h"
#include "profile/values/address.h"
#include "utils/money.h"

namespace checkout {

// One cart line as an order names it.
struct OrderItem {
    qint64 productId = 0;
    QString name{};
    Money price{};          // the unit price the order is made at
    double quantity = 0;
    QString unit{};
    QString seller{};
    QString category{};
    qint64 variantIdx = -1;

    // The line's names; price and quantity are the order's.
    static OrderItem of(const cart::CartLine& line, const Money& price, double quantity);
    QVariantMap body() const;           // an order's item
    QVariantMap approvalBody() const;   // an approval order's item
};

// The place of an order among the orders of one card payment for several lines.
struct SplitPart {
    int part = 1;                        // from 1
    // The first order's id as an integer; sent as null when it is not one. Not sent by the first.
    std::optional<qint64> parentId{};
};

// An order's settlement by bank transfer: the rail's details object and, but for a wire, the
// due date beside it.
struct TransferTerms {
    bank_transfer::Rail rail = bank_transfer::Rail::Ach;
    bank_transfer::TransferAccount account{};
    QString dueDate{};   // bank_transfer::dueDateText
};

// A created order (paid, by transfer or on terms).
struct OrderRequest {
    OrderItem item{};
    profile::Address shippingAddress{};   // sent back whole, as the server sent it
    Money total{};
    Money subtotal{};
    Money shippingCost{};
    QString shippingType{};
    QString status{};              // "confirmed", "waiting", "pending"
    QString paymentMethodType{};   // "card", "saved_card", "ach", "payment_30_days", …

    // A paid order (card, saved method, wallets): the method's id, the payment's state and the
    // cleaning certificate are sent, and the payment's reference once it is known.
    struct Paid {
        QVariant paymentMethodId{};   // the saved card's id as sent; null when there is none
        QString paymentStatus{};      // "paid", "pending"
        bool cleaningCertificate = false;
        Money cleaningCertificateFee{};
    };
    std::optional<Paid> paid{};
    std::optional<netterms::BusinessInfo> businessInfo{};   // a paid order's business, when recorded
    std::optional<QString> paymentIntentId{};
    std::optional<SplitPart> split{};
    std::optional<TransferTerms> transfer{};
    std::optional<netterms::TermsDetails> terms{};

    // No commission is taken: the seller gets the total.
    Money commission() const { return total.percent(0.0); }
    QVariantMap body() const;
};

// The key of one order request of a payment run: the run's key, the part and the body it sends,
// so that a retry of the same request repeats its key and a changed body is a request of its own.
QByteArray orderRequestKey(const QString& runKey, int part, const OrderRequest& order);

// An order that waits for the group's approval of the purchase.
struct ApprovalOrderRequest {
    OrderItem item{};
    profile::Address shippingAddress{};
    Money subtotal{};
    Money shippingCost{};
    QString shippingType{};
    qint64 groupId = 0;
    QVariantMap body() const;
};
// The key of one approval order of a press, as orderRequestKey.
QByteArray orderRequestKey(const QString& runKey, int part, const ApprovalOrderRequest& order);

// The group's approval asked for the whole purchase.
struct PurchaseApprovalRequest {
    qint64 groupId = 0;
    QList<OrderItem> items{};   // each at the cart's unit price and quantity
    std::optional<profile::Address> shippingAddress{};
    Money shippingCost{};
    Money total{};
    QVariantList itemsBody() const;
};

// A card typed into the checkout; it reaches the payment request and nothing else.
struct NewCard {
    QString number{}, expiry{}, cvv{}, holder{};
};

// What a payment intent carries about the method it charges.
struct PaymentData {
    enum class Kind { None, NewCard, SavedCard, Sepa, BankAccount, TypeOnly };
    Kind kind = Kind::None;
    QString type;                          // BankAccount ("ach", "wire") and TypeOnly
    NewCard card{};                          // NewCard
    std::optional<SavedPayment> saved{};     // SavedCard, Sepa, BankAccount; none: nothing chosen

    static PaymentData newCard(NewCard card);
    static PaymentData savedCard(std::optional<SavedPayment> card);
    static PaymentData sepa(std::optional<SavedPayment> account);
    static PaymentData bankAccount(QString type, std::optional<SavedPayment> account);
    static PaymentData typeOnly(QString type);
    // Null for Kind::None.
    QVariant body() const;
};

struct PaymentIntentRequest {
    Money amount{};
    QString currency = QStringLiteral("usd");
    QString method{};
    PaymentData data{};
    QString customerEmail{};   // empty: the shop's placeholder address
    int lineCount = 0;
    Money shippingCost{};
    QString idempotencyKey{};  // sent in the body and as the request's key; empty: neither
    QVariantMap body() const;
};

// POST /orders/create; the created order's id (text only). A reply without one is a failure.
QCoro::Task<QString> placeOrder(OrderRequest order, QString token, QByteArray idempotencyKey = {});
// The same; none when the reply names no order (whether one was made is then unknown).
// Each under the key of its press (orderRequestKey), kept for the retries of that press.
QCoro::Task<std::optional<QString>> placeTransferOrder(OrderRequest order, QString token, QByteArray idempotencyKey);
// The same, with what the server charged for a terms order.
QCoro::Task<netterms::CreatedTermsOrder> placeTermsOrder(OrderRequest order, QString token, QByteArray idempotencyKey);
QCoro::Task<ApprovalOrder> placeApprovalOrder(ApprovalOrderRequest order, QString token, QByteArray idempotencyKey);
QCoro::Task<Outcome> requestPurchaseApproval(PurchaseApprovalRequest request);
// The payment intent; a refusal (a declined card) is thrown with the reply's status.
QCoro::Task<PaymentCharge> createPayment(PaymentIntentRequest request, QString token);

}  // namespace checkout
