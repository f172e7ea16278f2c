#pragma once

// The drivers' replies read once into records: a nearby driver with its vehicle and sections, the
// nearby-driver list, the direct request's and the split's replies, the driver's live position,
// and what the drivers screens take from the order. The screens read these fields, not maps.

#include <cmath>
#include <limits>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "drivers/values/driver_geodesy.h"
#include "drivers/values/driver_quantities.h"
#include "drivers/values/driver_sections.h"
#include "orders/values/order_record.h"
#include "utils/money.h"

namespace drivers {

struct NearbyDriver {
    std::optional<qint64> id;        // an integral number or integer text
    QString idText;                  // the id as given, as text: rows and markers compare by it
    QString name;                    // the display name, trimmed; empty when none
    QString username;                // as given
    QString handleName;              // driver_username, else username, as given
    std::optional<QString> rating;   // one decimal when it reads as a number, else its text
    std::optional<double> ratingValue;   // the rating as a number ("," read as the point)
    bool occupied = false;
    QString vehicleType;
    std::optional<bool> matchesRequiredWagon;   // the server's own verdict, when it gives one
    std::optional<geodesy::LatLng> position;

    // Rates as given (they may go below the cent); the amounts to the cent.
    std::optional<double> pricePerKm, pricePerMile;
    std::optional<Money> estimate;        // estimated_price, else price: the first that reads
    std::optional<Money> basePrice;
    std::optional<Money> cleaningPrice;
    Money ownAmount;                      // the first present of estimated_price, price, bid_amount

    // Distances the server reported, in km (miles converted); positive only.
    std::optional<double> toPickupKm, pickupToDeliveryKm, totalKm;
    double sortFallbackKm = std::numeric_limits<double>::quiet_NaN();   // distance_km, else distance

    SectionStates sections;               // in truck order
    std::optional<qint64> sectionCount;
    std::optional<qint64> freeSections;   // as stated, else counted in the layout
    bool sectioned = false;

    std::optional<double> payloadCapacity, cargoCapacity;
    QString payloadUnit, cargoUnit;

    // The driver's own split proposal.
    std::optional<double> proposedRemaining, proposedFitting;
    QString proposedUnit;

    // Anything but an object reads as an empty record.
    static NearbyDriver read(const QVariant& value);
    // A driver known by a name only (a bid's): it is the display name and the user name.
    static NearbyDriver named(const QString& name);
    // The display name, else "@username", else the fallback.
    QString displayName(const QString& fallback) const;
};

// The pickup and delivery points a reply placed, as it gave them; none for a point it did not send.
struct ReplyPoints {
    std::optional<QVariant> pickupLat, pickupLng, deliveryLat, deliveryLng;
};

// The nearby-driver load's reply.
struct NearbyDriversReply {
    bool success = false;                 // the JSON value true only
    QList<NearbyDriver> drivers;
    std::optional<QString> requiredWagonType;
    // The server's pickup and delivery points (pickup_lat, pickup_lng, delivery_lat, delivery_lng);
    // the order takes them.
    ReplyPoints points;
    std::optional<bool> deliveryLocated;
    std::optional<QString> message;       // only when it is text

    // Throws std::runtime_error when drivers is no list or an entry no object.
    static NearbyDriversReply read(const QVariantMap& reply);
};

// A charge made with a request (auto_charge).
struct AutoCharge {
    bool paid = false;                    // the JSON value true only
    std::optional<Money> amount;          // a number or a text with "," as its point
    QString method;
    QString last4;

    static AutoCharge read(const QVariantMap& charge);
};

// The reply of the direct driver request.
struct DriverRequestReply {
    bool success = false;                 // the JSON value true only
    std::optional<QString> message;
    bool messageMalformed = false;        // present, and no text
    std::optional<AutoCharge> autoCharge;
    bool autoChargeMalformed = false;     // present, and no object
    std::optional<Money> shippingCost;    // a JSON number above zero
    QString shippingPaymentStatus;        // text only
    QString remainderOrderId;             // split.order_id, else remainder_order_id; empty: none
    bool splitMalformed = false;          // split present, and no object

    static DriverRequestReply read(const QVariantMap& reply);
};

// The reply of splitting an order for a driver.
struct SplitReply {
    bool success = false;
    std::optional<QString> message;
    QString remainderOrderId;             // split.overflow_order_id, else remainder_order_id
    bool splitMalformed = false;

    static SplitReply read(const QVariantMap& reply);
};

// The order of a reply to fetching one by id: its order when success holds (a truth value) and it
// is an object, else the reply itself when it names an id; nothing when that reads as no order.
std::optional<orders::OrderRecord> fetchedOrderOf(const QVariantMap& reply);

// What the drivers screens take from the order.
struct DriverOrder {
    std::optional<qint64> id;             // an integral JSON number
    bool hasDriver = false;
    bool requiresCleaningCertificate = false;
    std::optional<geodesy::LatLng> pickup;     // the order's own pickup point
    std::optional<geodesy::LatLng> delivery;   // its own delivery point, else the driver's stored one
    std::optional<geodesy::LatLng> storedDriverPosition;
    OrderQuantity total;                  // the order's quantity and unit; 0 when unknown
};

// The order as the sheet shows it and the order it was opened with (the driver's stored position
// may be only in that one).
DriverOrder driverOrderOf(const orders::OrderRecord& order, const orders::OrderRecord& openedWith = {});

// The live sheet's delivery point from the address book (GET /addresses): the address the order
// names, else the one marked selected, else the first; none when it has no usable point.
std::optional<geodesy::LatLng> liveSavedAddressPoint(const QVariantList& addresses, std::optional<qint64> addressId);

}  // namespace drivers
