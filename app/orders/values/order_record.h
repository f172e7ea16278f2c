#pragma once

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "utils/money.h"

// The order as the client holds it: read once from any reply that carries it. The fields the
// live views and the poller decide on are typed; the server's record rides along whole, so a
// later request or a sheet that still draws from it loses nothing.
namespace orders {

struct OrderItem {
    std::optional<qint64> productId;
    QString name;
    double quantity = 0;   // in the item's unit
    QString unit;
};

struct OrderRecord {
    qint64 id = 0;
    QString status;                 // lower case; "pending" when the server sent none
    QString auctionStatus;          // lower case; empty without an auction
    QString shippingPaymentStatus;  // lower case
    bool hasDriver = false;
    bool waitingChargesPaid = false;
    Money waitingCharges;           // what the buyer owes for the driver's wait
    std::optional<qint64> parentOrderId;   // the order this part was split from
    QList<qint64> splitOrderIds;           // the family's other members the order names
    QList<OrderItem> items;
    QDateTime updatedAt;
    QVariantMap fields;             // the server's record, every key

    // Nothing for a value that is no record or has no usable id.
    static std::optional<OrderRecord> read(const QVariant& value);

    // Something happens without the buyer: an auction runs, a driver is requested, assigned, on
    // the way or waiting, or waiting charges accrue. Such orders are followed.
    bool isLive() const;
    bool isFinal() const;
};

// A change the buyer must act on, from one reading of an order to the next.
enum class OrderAction {
    DriverArrived,
    WaitingChargesStarted,
    AuctionEndedWithOffers,
    NewBid,
    PaymentNeeded,
};

// What the newer reading asks of the buyer that the older did not.
QList<OrderAction> actionsBetween(const OrderRecord& before, const OrderRecord& after);

}  // namespace orders
