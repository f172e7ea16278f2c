#pragma once

// A driver's bid and the order's auction as the delivery replies carry them, read once; the
// auction screens read these fields and never the reply's maps.

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include "utils/money.h"

namespace auction {

struct Bid {
    QString id;                        // the id as text: 12 and "12" are one bid; empty when absent
    std::optional<qint64> auctionId;
    QString driverId;                  // as text; empty when absent
    QString driverUsername;
    QString driverName;                // the display name, else the user name, else empty
    std::optional<Money> amount;       // nothing when the bid states none
    QString priceType;                 // per_km, per_mile, else a total
    std::optional<double> rating;      // avg_rating, else rating
    int reviews = 0;
    int deliveries = 0;                // completed, else total deliveries; a fraction counts 0
    double deliveriesFigure = 0;       // the same figure as given, for the sort
    std::optional<QString> eta;        // the estimated minutes as given
    QString message;
    QString vehicleType;
    std::optional<qint64> sectionIndex;   // a JSON number only, without its fraction
    std::optional<double> payloadCapacity, cargoCapacity;
    QString payloadUnit, cargoUnit;
    // Each vehicle section's share of the vehicle in percent, nothing where it is unreadable.
    QList<std::optional<double>> sectionShares;
    QDateTime createdAt;               // invalid when absent or no instant
    std::optional<QString> aiScore;    // the assistant's pick carries it

    // Reads a bid record; anything but an object reads as an empty bid.
    static Bid read(const QVariant& value);
    Money price() const { return amount.value_or(Money()); }
    bool operator==(const Bid&) const = default;
};

struct Auction {
    std::optional<qint64> id;
    QString status;
    std::optional<QDateTime> endTime;      // read as UTC when it names no zone
    std::optional<QString> winningBidId;   // as id text; nothing when null or absent
    std::optional<QString> acceptedBidId;
    std::optional<Money> maxBid;           // the rules it was started with, when stated
    std::optional<Money> autoAccept;
    QList<Bid> bids;

    // Reads an auction record with the bids listed beside it.
    static Auction read(const QVariant& value, const QVariantList& bids = {});
    bool isActive() const { return status == u"active"; }
    bool hasWinner() const { return winningBidId || acceptedBidId; }
    // The winning id, else the accepted one; acceptedId the reverse, as the reply uses them.
    std::optional<QString> winningId() const { return winningBidId ? winningBidId : acceptedBidId; }
    std::optional<QString> acceptedId() const { return acceptedBidId ? acceptedBidId : winningBidId; }
    std::optional<Bid> bidWithId(const std::optional<QString>& id) const;
    bool operator==(const Auction&) const = default;
};

// The shipping facts of a bid: who pays the driver, the cost and the incoterm.
struct ShippingInfo {
    bool buyerPays = false;   // the JSON value true only
    Money cost;
    QString incoterm;

    static ShippingInfo read(const QVariant& reply);
    bool operator==(const ShippingInfo&) const = default;
};

// A charge of the order's shipping: the automatic charge of an acceptance (auto_charge) or what
// paying the shipping charged.
struct ShippingCharge {
    bool paid = false;                      // the JSON value true only
    std::optional<Money> amount;            // a JSON number only
    QString method;                         // "wallet" or a method type
    QString last4;                          // the charged method's, else the record's own
    std::optional<QString> walletBalance;   // a number in plain figures, other text as given

    static ShippingCharge read(const QVariant& record);
    bool operator==(const ShippingCharge&) const = default;
};

// The reply of accepting a bid.
struct BidAcceptance {
    bool accepted = false;
    QString failure;                        // error, else message
    QString paymentStatus;                  // shipping_payment_status
    std::optional<ShippingCharge> charge;   // only when auto_charge is an object

    static BidAcceptance read(const QVariant& reply);
};

// The reply of paying the shipping: charged at once, or deferred to the buyer's terms.
struct ShippingPaymentReply {
    bool success = false;
    bool deferred = false;
    QString message, error;
    std::optional<QString> paymentType, dueDate;   // of a deferral; nothing when null or absent
    ShippingCharge charge;

    static ShippingPaymentReply read(const QVariant& reply);
};

// What a delivery request's reply says of its outcome.
struct ReplyOutcome {
    bool success = false;                       // success as a truth value (true, a number not 0, a text but "false" or "0")
    QString message, error;                     // the text form of a scalar; empty for none, null, lists and maps
    std::optional<QString> messageText, errorText;   // only when it is text
    bool messageMalformed = false, errorMalformed = false;   // present, not null, and no text

    static ReplyOutcome read(const QVariant& reply);
};

// The reply of a bid's shipping facts.
struct ShippingInfoReply {
    ReplyOutcome outcome;
    ShippingInfo info;

    static ShippingInfoReply read(const QVariant& reply);
};

// The reply of saving a payment method: the saved method's id.
struct SavedMethodReply {
    ReplyOutcome outcome;
    QString methodId;                   // paymentMethod.id, else payment_method.id, else id; empty when none

    static SavedMethodReply read(const QVariantMap& reply);
};

// A saved card or bank account as the shipping sheets offer and charge it.
struct ShippingMethod {
    QString id;                 // the id as text (12 and "12" alike); empty when absent
    bool hasId = false;         // an id is present and not null
    QString type;               // text form: "card", "sepa", "sepa_debit", "ach", "us_bank_account", "wire", ...
    // The card's values: the nested card object's where it states one, else the method's own.
    QString cardBrand, cardLast4, cardExpMonth, cardExpYear;
    // The method's own values, as the default method's label reads them.
    QString brand, last4;
    QString ibanLast4, accountNumberLast4, routingNumber, swiftBic, accountHolderName;
    bool isDefault = false;        // is_default is the JSON value true
    bool isDefaultCamel = false;   // isDefault is the JSON value true; a card counts either

    // Text forms of scalars; null, lists and objects read as empty.
    static ShippingMethod read(const QVariant& value);
    static QList<ShippingMethod> readAll(const QVariantList& values);
    bool operator==(const ShippingMethod&) const = default;
};

// The business verification's reply as the shipping's net terms read it.
struct BusinessVerificationReply {
    ReplyOutcome outcome;
    QString status;                     // text form; "rejected" refuses the terms

    static BusinessVerificationReply read(const QVariant& reply);
};

// The auction load's reply: the auction with its bids and the order's shipping facts.
struct AuctionLoad {
    ReplyOutcome outcome;
    std::optional<Auction> auction;     // read on success only
    QString incoterm;                   // text form; empty when none
    bool buyerPaysShipping = false;     // the JSON value true only
    // Non-empty text forms only.
    std::optional<QString> shippingPaymentStatus, shippingPaymentType, shippingPaymentDueDate;

    // Throws std::runtime_error on a successful reply whose auction or one of its bids is not an object.
    static AuctionLoad read(const QVariantMap& reply);
};

// The reply of starting an auction.
struct AuctionStart {
    ReplyOutcome outcome;
    std::optional<Auction> auction;     // only when the reply's auction is an object

    static AuctionStart read(const QVariantMap& reply);
};

// The assistant's pick of the best bid.
struct BestBidReply {
    ReplyOutcome outcome;
    std::optional<Bid> bestBid;         // only when best_bid is an object

    static BestBidReply read(const QVariantMap& reply);
};

// The auction of an auction load's reply with its bids; nothing when the reply holds none.
// Throws std::runtime_error when the auction or one of the bids is not an object.
std::optional<Auction> auctionOfReply(const QVariantMap& reply);

}  // namespace auction
