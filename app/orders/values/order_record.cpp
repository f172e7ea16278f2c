#include "orders/values/order_record.h"

#include "services/record_readers.h"

namespace orders {

namespace {

QString lowerText(const QVariantMap& m, records::Keys keys) { return records::text(m, keys).trimmed().toLower(); }

std::optional<qint64> idOf(const QVariant& v) {
    if (v.typeId() == QMetaType::QVariantMap) {
        const QVariantMap m = v.toMap();
        return records::optInteger(m, {QStringLiteral("id"), QStringLiteral("order_id")});
    }
    return records::integerOf(v);
}


}  // namespace

std::optional<OrderRecord> OrderRecord::read(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap m = value.toMap();
    const std::optional<qint64> id = records::optInteger(m, {QStringLiteral("id"), QStringLiteral("order_id")});
    if (!id || *id <= 0)
        return std::nullopt;
    OrderRecord r;
    r.id = *id;
    r.status = lowerText(m, {QStringLiteral("status")});
    if (r.status.isEmpty())
        r.status = QStringLiteral("pending");
    r.auctionStatus = lowerText(m, {QStringLiteral("auction_status")});
    r.shippingPaymentStatus = lowerText(m, {QStringLiteral("shipping_payment_status")});
    const QString driver = records::text(m, {QStringLiteral("driver_id")}).trimmed();
    r.hasDriver = !driver.isEmpty() && driver != u"null";
    r.waitingChargesPaid = records::flag(m, {QStringLiteral("waiting_charges_paid")});
    r.waitingCharges = Money::read(m.value(QStringLiteral("buyer_waiting_charges")));
    r.parentOrderId = records::optInteger(m, {QStringLiteral("parent_order_id")});
    for (const char* key : {"linked_split_orders", "split_orders", "split_family"}) {
        const QVariant family = m.value(QLatin1String(key));
        if (family.typeId() != QMetaType::QVariantList)
            continue;
        for (const QVariant& entry : family.toList())
            if (const auto member = idOf(entry); member && *member != r.id && !r.splitOrderIds.contains(*member))
                r.splitOrderIds << *member;
        break;
    }
    for (const QVariant& entry : records::list(m, {QStringLiteral("items")})) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap item = entry.toMap();
        OrderItem i;
        i.productId = records::optInteger(item, {QStringLiteral("product_id"), QStringLiteral("productId"), QStringLiteral("id")});
        i.name = records::text(item, {QStringLiteral("name"), QStringLiteral("product_name"), QStringLiteral("title")});
        i.quantity = records::number(item, {QStringLiteral("quantity"), QStringLiteral("qty"), QStringLiteral("amount")}, 1);
        i.unit = records::text(item, {QStringLiteral("unit"), QStringLiteral("unitType"), QStringLiteral("variant_unit"),
                                      QStringLiteral("product_unit")});
        r.items << i;
    }
    const QString updated = records::text(m, {QStringLiteral("updated_at"), QStringLiteral("updatedAt")});
    if (!updated.isEmpty())
        r.updatedAt = QDateTime::fromString(updated, Qt::ISODateWithMs);
    r.fields = m;
    return r;
}

bool OrderRecord::isFinal() const {
    static const QStringList finals{QStringLiteral("delivered"), QStringLiteral("completed"), QStringLiteral("cancelled"),
                                    QStringLiteral("canceled"),  QStringLiteral("rejected"),  QStringLiteral("refunded"),
                                    QStringLiteral("closed")};
    return finals.contains(status);
}

bool OrderRecord::isLive() const {
    if (isFinal())
        return false;
    if (auctionStatus == u"active")
        return true;
    static const QStringList underway{QStringLiteral("in_transit"), QStringLiteral("picked_up"), QStringLiteral("shipped"),
                                      QStringLiteral("buyer_check_in"), QStringLiteral("ready_for_pickup")};
    if (underway.contains(status))
        return true;
    if (hasDriver || auctionStatus == u"direct_assigned" || auctionStatus == u"accepted")
        return true;
    return waitingCharges.isPositive() && !waitingChargesPaid;
}

QList<OrderAction> actionsBetween(const OrderRecord& before, const OrderRecord& after) {
    QList<OrderAction> out;
    if (after.status == u"buyer_check_in" && before.status != u"buyer_check_in")
        out << OrderAction::DriverArrived;
    if (after.waitingCharges.isPositive() && !after.waitingChargesPaid &&
        (!before.waitingCharges.isPositive() || before.waitingChargesPaid))
        out << OrderAction::WaitingChargesStarted;
    // An auction that stopped running on its own (not taken, not called off) waits for a choice.
    if (before.auctionStatus == u"active" && after.auctionStatus != u"active" && after.auctionStatus != u"accepted" &&
        after.auctionStatus != u"cancelled" && after.auctionStatus != u"direct_assigned" && !after.auctionStatus.isEmpty())
        out << OrderAction::AuctionEndedWithOffers;
    if (after.shippingPaymentStatus == u"pending" && before.shippingPaymentStatus != u"pending")
        out << OrderAction::PaymentNeeded;
    return out;
}

}  // namespace orders
