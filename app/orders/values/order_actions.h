#pragma once

#include <initializer_list>
#include <optional>

#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include "orders/values/order_record.h"
#include "utils/money.h"

// The buyer's actions on an order, each answer read once into what the screens need: done or
// refused with the server's sentence, and what the action brought (a refund, an auction, the
// remainder of a split). No screen reads these replies' maps.
namespace orders {

struct ActionResult {
    bool succeeded = false;   // the reply's "success" is the flag true
    QString refusal;          // the reply's own sentence for a refusal, cleaned; empty when it gives none

    // The sentence is looked for under these keys, in turn.
    static ActionResult read(const QVariantMap& reply, std::initializer_list<const char*> refusalKeys);
};

// A cancellation: the money of a paid order went back.
struct CloseResult : ActionResult {
    std::optional<Money> refund;   // what went back, when the reply says a positive amount
    bool refundToWallet = false;   // to the buyer's wallet, else to the card

    static CloseResult read(const QVariantMap& reply);
};

// The auction a manual split runs on.
struct AuctionStartResult : ActionResult {
    bool hasAuction = false;                 // the reply carries an auction record
    std::optional<QString> auctionIdText;    // auction.id, else auction_id, as sent; none when neither
    std::optional<qint64> auctionId;         // that id when it reads as one

    static AuctionStartResult read(const QVariantMap& reply);
};

// A split: the order the remainder became.
struct SplitResult : ActionResult {
    std::optional<qint64> remainderOrderId;   // overflow_order_id, remainder_order_id or overflow_order.id
    std::optional<OrderRecord> remainderOrder;   // as the reply carries it (overflow_order)

    static SplitResult read(const QVariantMap& reply);
};

// The payment-status sync: how many orders it changed, of how many.
struct SyncResult : ActionResult {
    std::optional<QString> message;        // the reply's message; none when it sent none
    std::optional<qint64> updated, total;  // none when the reply says no number (the rate-limited answer)

    static SyncResult read(const QVariantMap& reply);
};

QCoro::Task<CloseResult> closeOrder(qint64 orderId);
QCoro::Task<ActionResult> markReceived(qint64 orderId);
QCoro::Task<ActionResult> payWaitingCharges(qint64 orderId);
QCoro::Task<SplitResult> splitAuction(qint64 auctionId, qint64 sectionIndex, QString unit, double overflowQuantity,
                                      double sectionCapacity);
// The buyer's own split of an order without a driver: no auction starts on either part.
QCoro::Task<SplitResult> splitOrder(qint64 orderId, QString unit, double overflowQuantity);
QCoro::Task<SyncResult> syncPaymentStatuses();
// Whether the buyer reviewed the delivered order.
QCoro::Task<bool> hasReviewed(qint64 orderId);

}  // namespace orders
