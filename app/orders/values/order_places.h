#pragma once

// The points an order carries, read once with the order's record by the rules of the drivers'
// screens (read in driver_records.cpp, beside the drivers' other readers): the driver search and
// its maps, and the live location sheet. The screens read these fields, not the order's map.

#include <optional>

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include "services/address_parts.h"
#include "utils/lat_lng.h"

namespace drivers {

// An order's quantity in its unit.
struct OrderQuantity {
    double quantity = 0;
    QString unit;
};

// The driver's last reported position.
struct DriverLocation {
    std::optional<double> lat, lng;       // "." as the point only
    std::optional<QDateTime> updatedAt;

    // The location reply ({"location": {latitude, longitude, updatedAt}}).
    static DriverLocation read(const QVariantMap& reply);
};

struct OrderPlaces {
    std::optional<qint64> numberId;   // the order's id when it is an integral JSON number: a text id fails the drivers' requests

    // The driver search's reading: the first key present, in many spellings; the addresses as
    // maps or JSON texts.
    std::optional<geodesy::LatLng> pickup;         // the order's, its address's, else the first item's or cart line's
    std::optional<geodesy::LatLng> delivery;       // the order's own or its delivery addresses'
    std::optional<geodesy::LatLng> storedDriver;   // where the order keeps the driver, in any spelling
    OrderQuantity total;                           // the order's quantity and unit; 0 when unknown
    bool requiresCleaningCertificate = false;      // true, a number not 0, or "1", "true", "yes" in any case
    routing::AddressParts deliveryAddress;         // what the sheet's maps ask the geocoder: the merged delivery address

    // The live sheet's reading: the first key that reads as a number ("," as the point too), of
    // the order and its address only.
    std::optional<geodesy::LatLng> liveDelivery;
    routing::AddressParts liveAddress;             // what the live sheet asks the geocoder
    // The driver's position the order stores (driver_latitude, driver_longitude,
    // driver_location_updated_at).
    DriverLocation driverLocation;

    static OrderPlaces read(const QVariantMap& order);
};

} // namespace drivers
