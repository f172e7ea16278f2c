#pragma once

#include <optional>

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "orders/values/order_places.h"
#include "utils/money.h"

// The order as the client holds it: read once from any reply that carries it, so that every
// screen of orders reads these fields and none reads the server's map. The server's record rides
// along whole (fields) for requests that send it back and for telling a changed record.
namespace orders {

struct OrderItem {
    std::optional<qint64> productId;
    QString name;                 // empty when the server sent none
    double quantity = 1;          // in the item's unit (quantity, qty or amount; 1 when none reads)
    bool quantityGiven = false;   // the item says its quantity as a number
    QString unit;                 // as the item names it; empty when it names none
    Money unitPrice;
    Money lineTotal;              // the server's line amount, else the unit price times the quantity
    QString picture;              // the picture's address, empty without one
};

// A member of an order's split family as the order or the list names it.
struct SplitMember {
    qint64 id = 0;
    QString status;                      // as sent; empty when a record names none, "pending" for a bare id
    std::optional<qint64> parentOrderId;
    std::optional<qint64> part;          // split_order_part
    Money amount;                        // total_amount, else amount

    static SplitMember of(qint64 id, QString status) {
        SplitMember m;
        m.id = id;
        m.status = std::move(status);
        return m;
    }
};

// Where the order goes, from its address record (any of address, shipping_address and
// delivery_address, also as JSON text) and the order's own name and address fields.
struct OrderAddress {
    std::optional<qint64> savedAddressId;   // the saved address the order names
    QString recipient, street, houseNumber, city, postalCode, country;
    QString streetLine;                     // street and house number as one line
    std::optional<QPair<double, double>> point;   // the delivery point the order carries
    bool available() const {
        return !streetLine.isEmpty() || !city.isEmpty() || !postalCode.isEmpty() || !country.isEmpty();
    }
};

// The bank account a transfer goes to.
struct BankDetails {
    enum class Kind { Ach, Wire, Sepa } kind = Kind::Sepa;
    QString accountHolder, bankName, bankAddress, routingNumber, accountNumber, iban, bic;
};

struct LateFeeStep {
    QString entry;       // first_reminder, account_suspended, legal_action
    QString day;         // as sent
    QString feePercent;  // as sent; empty when none or zero
};

// The business that buys on terms, as the terms name it.
struct BusinessInfo {
    QString name, taxId, email, phone, street, houseNumber, postalCode, city, country;
};

// Net terms: what the buyer agreed to pay when.
struct PaymentTerms {
    QString dueDate;                 // as sent; empty without one
    QString termDays;                // "30" when the terms name none
    QString verificationStatus;      // the business check: approved, rejected, pending (lower case)
    std::optional<BusinessInfo> business;
    QString virtualAccountNumber, virtualRoutingNumber, accountHolder;
    std::optional<Money> overLimitFee;   // only when the terms say the order is over the limit
    bool hasLateFeeSchedule = false;
    QList<LateFeeStep> lateFees;
};

struct OrderRecord {
    qint64 id = 0;
    QString status;                 // lower case; "pending" when the server sent none
    QString statusAsSent;           // the server's word, empty when none
    QString auctionStatus;          // lower case; empty without an auction
    QString shippingPaymentStatus;  // lower case
    QString shippingPaymentStatusAsSent;
    QString paymentStatus;          // lower case
    QString paymentStatusAsSent;
    bool hasDriver = false;
    bool waitingChargesPaid = false;
    Money waitingCharges;           // what the buyer owes for the driver's wait
    bool hasWaitingCharges = false; // the server said it
    std::optional<qint64> parentOrderId;   // the order this part was split from
    std::optional<qint64> splitOrderPart;
    bool splitOrder = false;               // the order says it is a part of a split
    QList<qint64> splitOrderIds;           // the family's other members the order names
    QList<SplitMember> splitFamily;        // the members as the order names them, itself not among them
    QList<OrderItem> items;
    QDateTime updatedAt;

    // Dates as sent; each screen reads them in its own calendar form.
    QString orderDate, createdAt, receivedDate, shippedDate, paymentDueDate;
    // order_date read once (see readOrderDate): its instant, and its year * 100 + month as
    // written; none when it does not read.
    std::optional<qint64> placedMsecs;
    int placedMonth = 0;

    // Money, in the order's currency.
    Money totalAmount;
    Money shippingCost;
    bool hasShippingCost = false;
    Money cleaningCertificateFee;
    std::optional<Money> refundAmount;
    std::optional<Money> waitingRatePerHour;
    std::optional<qint64> waitingSeconds;
    qint64 waitingFreeMinutes = 15;
    std::optional<double> totalQuantity;
    QString quantityUnit;

    // Delivery.
    enum class Movanta { Absent, Off, EmptyText, On } movanta = Movanta::Absent;
    QString incoterm;
    bool buyerPaysShipping = false;
    bool requiresCleaningCertificate = false;
    bool isApprovalRequest = false;
    QString trackingNumber;
    OrderAddress address;

    // People.
    QString buyerUsername;          // the buyer's user name (username)
    QString sellerId, sellerUsername, sellerName, sellerPhone;
    QString driverId, driverUsername, driverName, driverPhone;

    // Payment.
    QString paymentMethodType;      // lower case, as sent
    QString paymentType;            // what was used: ach, sepa, wire or the method type
    bool paymentReceived = false;
    QString paymentIntentId;
    BankDetails bank;
    std::optional<PaymentTerms> terms;

    // Hand-over.
    QString securityCode;
    QString qrPayload;              // the QR code's text, else the security code

    // Pickup, delivery and the driver's stored position, as the drivers' screens read them.
    drivers::OrderPlaces places;

    QVariantMap fields;             // the server's record, every key: for sending back only

    // Nothing for a value that is no record or has no usable id.
    static std::optional<OrderRecord> read(const QVariant& value);
    // The same reading of a record whatever its id (0 when it has none usable).
    static OrderRecord readAny(const QVariantMap& record);

    // Something happens without the buyer: an auction runs, a driver is requested, assigned, on
    // the way or waiting, or waiting charges accrue. Such orders are followed.
    bool isLive() const;
    bool isFinal() const;
    // Paid as the sheet and the card name it: received, completed, or a card payment recorded.
    bool isPaid() const;
    bool isRefunded() const { return paymentStatus == u"refunded"; }
    bool isNetTerms() const;
    // The number the buyer knows: the root's id, and the part after a point (412.2); empty
    // without an id.
    QString displayNumber() const;
    qint64 baseId() const { return parentOrderId.value_or(id); }
};

// A change made here before the server tells of it (a driver chosen, the order received): each
// member given replaces what the record says. The server's record takes the same keys, so that a
// request that sends it back carries the change and the next reply tells whether it still differs.
struct OrderEdit {
    // Every member has a default so that designated initialisers may leave any of them out.
    std::optional<QString> status{};
    std::optional<QString> receivedDate{};
    std::optional<QString> driverId{};          // empty: no driver
    std::optional<QString> driverUsername{};    // empty: none
    std::optional<QString> auctionStatus{};
    std::optional<QString> shippingPaymentStatus{};
    std::optional<bool> movanta{};
    // The pickup and delivery points a reply placed, as it gave them (any of the reader's forms).
    std::optional<QVariant> pickupLat{}, pickupLng{}, deliveryLat{}, deliveryLng{};

    bool isEmpty() const;
};

// The record with the edit made, read again by the record's own rules.
OrderRecord edited(const OrderRecord& record, const OrderEdit& edit);

// An order's ISO-8601 date: in UTC when the text carries a zone (the clock and calendar of the
// instant in UTC, not converted to local time), else local; none when unreadable. The forms a
// backend writes are read too: a blank instead of "T", more than three fraction digits, an
// offset without a colon.
std::optional<QDateTime> readOrderDate(const QString& text);

// An order's amount as the orders screens read it: a JSON number at its cent, a text in C
// notation ("12.50", "1e3") or with grouping and decimal marks told apart ("1,234.50",
// "1.234,50", "12,5"); none for anything else.
std::optional<Money> readAmount(const QVariant& value);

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
