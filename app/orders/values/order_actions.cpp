/*
 * Turns the server's answers to a buyer's order actions into small typed results. Each coroutine
 * at the end awaits one ApiService call and hands the reply map to the matching read function,
 * except the review check, which takes a single flag from it. The richer readers first let
 * ActionResult::read fill the success flag and refusal, then add their own fields. Nothing is kept
 * between calls, and a field the reply lacks stays at its default or empty optional.
 */
#include "orders/values/order_actions.h"

#include <cmath>

#include "orders/values/order_readings.h"
#include "services/api_service.h"
#include "services/failure_text.h"

namespace orders {

namespace od = orderdetails;

// Keys are tried in the order given and the first text still non-empty after cleaning wins, so
// {"error", "message"} uses "message" only when "error" yields nothing. The refusal is read
// whatever the success flag says, so test succeeded first.
ActionResult ActionResult::read(const QVariantMap& reply, std::initializer_list<const char*> refusalKeys) {
    ActionResult r;
    const QVariant s = reply.value(QStringLiteral("success"));
    // The type check comes first because QVariant's toBool would also accept a number 1 or the
    // text "true"; here those count as not succeeded.
    r.succeeded = s.typeId() == QMetaType::Bool && s.toBool();
    for (const char* key : refusalKeys) {
        r.refusal = cleanFailureText(od::textForm(reply.value(QLatin1String(key))));
        if (!r.refusal.isEmpty())
            break;
    }
    return r;
}

CloseResult CloseResult::read(const QVariantMap& reply) {
    CloseResult r;
    // Assigning through the base reference fills only the inherited part; the refund fields keep
    // their defaults until set below.
    static_cast<ActionResult&>(r) = ActionResult::read(reply, {"error"});
    const QVariantMap refund = reply.value(QStringLiteral("refund")).toMap();
    // A zero, negative or unreadable amount leaves refund empty, so a present refund is always
    // above zero.
    if (const std::optional<Money> back = readAmount(refund.value(QStringLiteral("amount"))); back && back->isPositive())
        r.refund = back;
    r.refundToWallet = od::textForm(refund.value(QStringLiteral("method"))) == u"wallet";
    return r;
}

AuctionStartResult AuctionStartResult::read(const QVariantMap& reply) {
    AuctionStartResult r;
    static_cast<ActionResult&>(r) = ActionResult::read(reply, {"message"});
    const QVariant auction = reply.value(QStringLiteral("auction"));
    // Independent of the id: a reply with only auction_id 31 gives hasAuction false, yet auctionId
    // can still be 31.
    r.hasAuction = !od::isNullish(auction);
    QVariant id = auction.toMap().value(QStringLiteral("id"));
    if (od::isNullish(id))
        id = reply.value(QStringLiteral("auction_id"));
    if (!od::isNullish(id)) {
        r.auctionIdText = od::textForm(id);
        r.auctionId = od::toOrderInt(id);
    }
    return r;
}

SplitResult SplitResult::read(const QVariantMap& reply) {
    SplitResult r;
    static_cast<ActionResult&>(r) = ActionResult::read(reply, {"error", "message"});
    const QVariant split = reply.value(QStringLiteral("split"));
    // With a nested "split" map, the two id keys are looked up only there; otherwise the reply
    // itself is searched. overflow_order is read from the top level either way.
    const QVariantMap data = split.typeId() == QMetaType::QVariantMap ? split.toMap() : reply;
    const QVariant overflow = reply.value(QStringLiteral("overflow_order"));
    QVariant id = data.value(QStringLiteral("overflow_order_id"));
    if (od::isNullish(id))
        id = data.value(QStringLiteral("remainder_order_id"));
    if (od::isNullish(id))
        id = overflow.toMap().value(QStringLiteral("id"));
    r.remainderOrderId = od::toOrderInt(id);
    if (overflow.typeId() == QMetaType::QVariantMap)
        r.remainderOrder = OrderRecord::readAny(overflow.toMap());
    return r;
}

SyncResult SyncResult::read(const QVariantMap& reply) {
    SyncResult r;
    // No refusal keys are passed, so refusal stays empty here; the server's sentence goes into
    // message instead.
    static_cast<ActionResult&>(r) = ActionResult::read(reply, {});
    const QVariant message = reply.value(QStringLiteral("message"));
    if (!od::isNullish(message))
        r.message = message.toString();
    // Keeps "no number" apart from a real 0. Numeric text converts too, and fractions are cut
    // toward zero: "12.9" gives 12, "abc" gives none.
    const auto count = [&reply](const char* key) -> std::optional<qint64> {
        const QVariant v = reply.value(QLatin1String(key));
        if (od::isNullish(v))
            return std::nullopt;
        bool ok = false;
        const double n = v.toDouble(&ok);
        return ok && std::isfinite(n) ? std::optional<qint64>(qint64(n)) : std::nullopt;
    };
    r.updated = count("updated");
    r.total = count("total");
    return r;
}

// Each reply is awaited into a name of its own: GCC 12 destroys a temporary beside a co_await
// twice, and a braced list there does not compile.
QCoro::Task<SyncResult> syncPaymentStatuses() {
    const QVariantMap reply = co_await ApiService::syncOrderStatusesWithStripe();
    co_return SyncResult::read(reply);
}

QCoro::Task<CloseResult> closeOrder(qint64 orderId) {
    const QVariantMap reply = co_await ApiService::closeOrder(orderId);
    co_return CloseResult::read(reply);
}

QCoro::Task<ActionResult> markReceived(qint64 orderId) {
    const QVariantMap reply = co_await ApiService::markOrderAsReceived(orderId);
    co_return ActionResult::read(reply, {"error", "message"});
}

QCoro::Task<ActionResult> payWaitingCharges(qint64 orderId) {
    const QVariantMap reply = co_await ApiService::payBuyerWaitingCharges(orderId);
    co_return ActionResult::read(reply, {"error", "message"});
}

QCoro::Task<SplitResult> splitAuction(qint64 auctionId, qint64 sectionIndex, QString unit, double overflowQuantity,
                                      double sectionCapacity) {
    const QVariantMap reply =
        co_await ApiService::splitAuctionOrder(auctionId, sectionIndex, std::move(unit), overflowQuantity, sectionCapacity);
    co_return SplitResult::read(reply);
}

QCoro::Task<SplitResult> splitOrder(qint64 orderId, QString unit, double overflowQuantity) {
    const QVariantMap reply = co_await ApiService::splitOrder(orderId, std::move(unit), overflowQuantity);
    co_return SplitResult::read(reply);
}

QCoro::Task<bool> hasReviewed(qint64 orderId) {
    const QVariantMap reply = co_await ApiService::getReviewStatus(orderId);
    co_return od::isTrueOrOne(reply.value(QStringLiteral("hasReviewed")));
}

}  // namespace orders
