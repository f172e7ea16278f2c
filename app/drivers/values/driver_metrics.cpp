#include "drivers/values/driver_metrics.h"

#include <cmath>

#include <QJsonDocument>

#include "utils/money.h"
#include "utils/number_formatters.h"
#include "services/record_readers.h"
#include "l10n/app_localizations.h"

namespace drivers {

namespace {

const QStringList kOccupancyKeys{"is_occupied", "is_busy", "busy", "occupied", "availability_status"};
const QStringList kPerKmKeys{"price_per_km", "pricePerKm"};
const QStringList kPerMileKeys{"price_per_mile", "pricePerMile"};
const QStringList kEstimateKeys{"estimated_price", "price"};
const QStringList kBaseKeys{"estimated_base_price", "base_price"};
const QStringList kCleaningKeys{"cleaning_certificate_price"};

const QStringList kPickupLat{"pickup_latitude", "pickup_lat", "origin_latitude", "origin_lat",
                             "seller_latitude", "seller_lat", "location_latitude", "location_lat"};
const QStringList kPickupLng{"pickup_longitude", "pickup_lng", "pickup_lon", "origin_longitude",
                             "origin_lng", "origin_lon", "seller_longitude", "seller_lng",
                             "seller_lon", "location_longitude", "location_lng", "location_lon"};
const QStringList kItemLat{"pickup_latitude", "pickup_lat", "product_latitude", "product_lat"};
const QStringList kItemLng{"pickup_longitude", "pickup_lng", "pickup_lon",
                           "product_longitude", "product_lng", "product_lon"};
const QStringList kDeliveryLat{"delivery_latitude", "delivery_lat", "address_latitude", "address_lat",
                               "buyer_latitude", "buyer_lat", "shipping_latitude", "shipping_lat"};
const QStringList kDeliveryLng{"delivery_longitude", "delivery_lng", "address_longitude", "address_lng",
                               "buyer_longitude", "buyer_lng", "shipping_longitude", "shipping_lng"};
const QStringList kLocationLat{"lat", "latitude"};
const QStringList kLocationLng{"lng", "longitude", "lon"};
const QStringList kStoredDriverLat{"driver_latitude", "driver_lat", "latitude", "lat"};
const QStringList kStoredDriverLng{"driver_longitude", "driver_lng", "driver_lon", "longitude", "lng", "lon"};
const QStringList kRecordLat{"latitude", "lat", "current_latitude", "currentLatitude"};
const QStringList kRecordLng{"longitude", "lng", "lon", "current_longitude", "currentLongitude"};

const QStringList kToPickupKm{"distance_to_pickup_km", "driver_to_pickup_km", "distance_driver_to_pickup_km"};
const QStringList kToPickupMi{"distance_to_pickup_miles", "driver_to_pickup_miles", "distance_driver_to_pickup_miles"};
const QStringList kLegKm{"distance_pickup_to_delivery_km", "pickup_to_delivery_km", "distance_pickup_delivery_km"};
const QStringList kLegMi{"distance_pickup_to_delivery_miles", "pickup_to_delivery_miles",
                         "distance_pickup_delivery_miles"};
const QStringList kTotalKm{"distance_total_km", "total_distance_km", "distance_km"};
const QStringList kTotalMi{"distance_total_miles", "total_distance_miles", "distance_miles", "distance_mi"};

QStringList plus(QStringList a, const QStringList& b) {
    a += b;
    return a;
}

// The value of the first key that is present and not null; invalid when none is.
QVariant firstPresent(const QVariantMap& map, const QStringList& keys) {
    for (const QString& key : keys) {
        const QVariant v = map.value(key);
        if (isPresent(v))
            return v;
    }
    return {};
}

std::optional<double> coordinateByChain(const QVariantMap& map, const QStringList& keys) {
    return parseCoordinate(firstPresent(map, keys));
}

// A map, or a non-blank text holding a JSON object; anything else gives none.
std::optional<QVariantMap> mapOrJson(const QVariant& v) {
    if (v.typeId() == QMetaType::QVariantMap)
        return v.toMap();
    if (v.typeId() == QMetaType::QString) {
        const QString text = v.toString().trimmed();
        if (text.isEmpty())
            return std::nullopt;
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        if (doc.isObject())
            return doc.toVariant().toMap();
    }
    return std::nullopt;
}

void fillFromLocation(const QVariantMap& address, std::optional<double>& lat, std::optional<double>& lng) {
    const QVariant location = address.value("location");
    if (location.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap loc = location.toMap();
    if (!lat)
        lat = coordinateByChain(loc, kLocationLat);
    if (!lng)
        lng = coordinateByChain(loc, kLocationLng);
}

QVariantList cartEntries(const QVariant& cart) {
    QVariant value = cart;
    if (value.typeId() == QMetaType::QString) {
        const QJsonDocument doc = QJsonDocument::fromJson(value.toString().trimmed().toUtf8());
        if (doc.isNull())
            return {};
        value = doc.toVariant();
    }
    if (value.typeId() == QMetaType::QVariantList)
        return value.toList();
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariant items = value.toMap().value("items");
        if (items.typeId() == QMetaType::QVariantList)
            return items.toList();
    }
    return {};
}

bool positive(std::optional<double> v) { return v && *v > 0; }

} // namespace

bool isPresent(const QVariant& v) { return v.isValid() && !v.isNull(); }

bool isTruthy(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (records::isNumber(v))
        return v.toDouble() != 0;
    const QString text = v.toString().trimmed().toLower();
    return text == "1" || text == "true" || text == "yes";
}

std::optional<qint64> driverIntByKeys(const QVariantMap& record, const QStringList& keys) {
    for (const QString& key : keys) {
        const QVariant v = record.value(key);
        if (!isPresent(v))
            continue;
        if (records::isNumber(v)) {
            const double d = v.toDouble();
            if (std::isfinite(d))
                return static_cast<qint64>(std::trunc(d));
            continue;
        }
        bool ok = false;
        const qint64 parsed = v.toString().trimmed().toLongLong(&ok);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

std::optional<double> driverDoubleByKeys(const QVariantMap& record, const QStringList& keys) {
    for (const QString& key : keys) {
        const QVariant v = record.value(key);
        if (!isPresent(v))
            continue;
        if (records::isNumber(v))
            return v.toDouble();
        QString text = v.toString();
        text.replace(',', '.');
        bool ok = false;
        const double parsed = text.trimmed().toDouble(&ok);
        if (ok && std::isfinite(parsed))
            return parsed;
    }
    return std::nullopt;
}

std::optional<Money> driverMoneyByKeys(const QVariantMap& record, const QStringList& keys) {
    for (const QString& key : keys) {
        const QVariant v = record.value(key);
        if (!isPresent(v))
            continue;
        if (const auto amount = Money::fromValue(v, Money::TextForm::CommaAsPoint))
            return amount;
    }
    return std::nullopt;
}

bool isDriverOccupied(const QVariantMap& record) {
    const QVariant v = firstPresent(record, kOccupancyKeys);
    if (!v.isValid())
        return false;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (records::isNumber(v))
        return v.toDouble() != 0;
    const QString text = v.toString().trimmed().toLower();
    return text == "1" || text == "true" || text == "occupied" || text == "busy" || text == "assigned" ||
           text == "unavailable";
}

bool usesMilesSystem(const QLocale& locale) {
    // QLocale already maps retired region codes (BU, DD, ZR, ...) to their successors.
    const QString code = QLocale::territoryToCode(locale.territory()).toUpper();
    return code == "US" || code == "GB" || code == "LR" || code == "MM";
}

bool orderRequiresCleaningCertificate(const QVariantMap& currentOrder) {
    return isTruthy(currentOrder.value("requires_cleaning_certificate"));
}

std::optional<double> driverEffectivePricePerKm(const QVariantMap& record) {
    const auto perKm = driverDoubleByKeys(record, kPerKmKeys);
    if (positive(perKm))
        return perKm;
    const auto perMile = driverDoubleByKeys(record, kPerMileKeys);
    if (positive(perMile))
        return *perMile / kKmPerMile;
    return std::nullopt;
}

std::optional<Money> driverEstimatedPrice(const OrderContext& ctx, const QVariantMap& record,
                                          std::optional<double> totalKmOverride) {
    const auto estimate = driverMoneyByKeys(record, kEstimateKeys);
    // The server's price for this load and distance is what choosing the driver charges: shown as
    // it is, never replaced by a figure of the rate alone.
    if (estimate && estimate->isPositive())
        return estimate;
    std::optional<double> distance = positive(totalKmOverride) ? totalKmOverride : driverDistanceTotalKm(ctx, record);
    if (positive(distance)) {
        const double d = *distance;
        const auto perKm = driverEffectivePricePerKm(record);
        const auto perMile = driverDoubleByKeys(record, kPerMileKeys);
        const auto base = driverMoneyByKeys(record, kBaseKeys);
        const auto cleaning = driverMoneyByKeys(record, kCleaningKeys);
        // A rate may go below the cent; its product with the distance is rounded once, to the cent.
        Money price;
        if (positive(perKm)) {
            price = Money::fromMajor((ctx.milesSystem && positive(perMile)) ? (d / kKmPerMile) * *perMile : d * *perKm);
        } else if (base && !base->isNegative()) {
            price = *base + Money::fromMajor(1.2 * d);
        } else {
            price = std::max(Money::fromMajor(1.5 * d), Money::fromMinor(2500));
        }
        if (orderRequiresCleaningCertificate(ctx.currentOrder) && cleaning && cleaning->isPositive())
            price += *cleaning;
        return price;
    }
    return std::nullopt;
}

QString formatMoney(const Money& amount, const QString& numberFormat) {
    useNumberFormat(numberFormat);
    return amount.formatUsd();
}

QString driverPricingDetail(const OrderContext& ctx, const QVariantMap& record) {
    const auto perKm = driverDoubleByKeys(record, kPerKmKeys);
    const auto perMile = driverDoubleByKeys(record, kPerMileKeys);
    const auto cleaning = driverMoneyByKeys(record, kCleaningKeys);
    QStringList parts;
    if (ctx.milesSystem) {
        if (positive(perMile))
            parts << formatMoney(Money::fromMajor(*perMile), ctx.numberFormat) + "/mi";
        else if (positive(perKm))
            parts << formatMoney(Money::fromMajor(*perKm * kKmPerMile), ctx.numberFormat) + "/mi";
    } else {
        if (positive(perKm))
            parts << formatMoney(Money::fromMajor(*perKm), ctx.numberFormat) + "/km";
        else if (positive(perMile))
            parts << formatMoney(Money::fromMajor(*perMile / kKmPerMile), ctx.numberFormat) + "/km";
    }
    if (cleaning && cleaning->isPositive())
        parts << AppLocalizations::current().t(QStringLiteral("cleaning_fee_amount")).replace(QStringLiteral("{amount}"), formatMoney(*cleaning, ctx.numberFormat));
    return parts.join(QStringLiteral(" • "));
}

std::optional<double> parseCoordinate(const QVariant& v) {
    if (!isPresent(v))
        return std::nullopt;
    if (records::isNumber(v))
        return v.toDouble();
    if (v.typeId() == QMetaType::QString) {
        QString text = v.toString().trimmed();
        text.replace(',', '.');
        bool ok = false;
        const double d = text.toDouble(&ok);
        if (ok && std::isfinite(d))
            return d;
    }
    return std::nullopt;
}

bool isValidCoordinatePair(std::optional<double> lat, std::optional<double> lng) {
    if (!lat || !lng)
        return false;
    if (*lat == 0 && *lng == 0)
        return false;
    return *lat >= -90 && *lat <= 90 && *lng >= -180 && *lng <= 180;
}

bool isSameCoordinatePair(std::optional<double> lat, std::optional<double> lng, double otherLat, double otherLng) {
    if (!isValidCoordinatePair(lat, lng) || !isValidCoordinatePair(otherLat, otherLng))
        return false;
    return std::abs(*lat - otherLat) < 0.0001 && std::abs(*lng - otherLng) < 0.0001;
}

QVariantMap mergedDeliveryAddress(const QVariantMap& order) {
    QVariantMap merged;
    for (const char* key : {"address", "shipping_address", "delivery_address"}) {
        if (const auto part = mapOrJson(order.value(key)))
            for (auto it = part->cbegin(); it != part->cend(); ++it)
                merged.insert(it.key(), it.value());
    }
    return merged;
}

namespace {
std::optional<geodesy::LatLng> pickupFromOrder(const OrderContext& ctx);
std::optional<geodesy::LatLng> deliveryFromOrder(const OrderContext& ctx);
} // namespace

geodesy::LatLng resolvePickupCoordinates(const OrderContext& ctx) { return pickupFromOrder(ctx).value_or(kDefaultPickup); }

geodesy::LatLng resolveDeliveryCoordinates(const OrderContext& ctx) {
    return deliveryFromOrder(ctx).value_or(kDefaultDelivery);
}

std::optional<geodesy::LatLng> knownPickupCoordinates(const OrderContext& ctx) { return pickupFromOrder(ctx); }
std::optional<geodesy::LatLng> knownDeliveryCoordinates(const OrderContext& ctx) { return deliveryFromOrder(ctx); }

namespace {
std::optional<geodesy::LatLng> pickupFromOrder(const OrderContext& ctx) {
    const QVariantMap& order = ctx.currentOrder;
    std::optional<double> lat = coordinateByChain(order, kPickupLat);
    std::optional<double> lng = coordinateByChain(order, kPickupLng);

    if (const auto address = mapOrJson(order.value("address"))) {
        if (!lat)
            lat = coordinateByChain(*address, plus(kPickupLat, {"latitude", "lat"}));
        if (!lng)
            lng = coordinateByChain(*address, plus(kPickupLng, {"longitude", "lng", "lon"}));
        fillFromLocation(*address, lat, lng);
    }

    if (!isValidCoordinatePair(lat, lng)) {
        QVariantList entries;
        const QVariant items = order.value("items");
        if (items.typeId() == QMetaType::QVariantList)
            entries = items.toList();
        entries += cartEntries(order.value("cart"));
        for (const QVariant& entry : entries) {
            if (entry.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap item = entry.toMap();
            const auto itemLat = coordinateByChain(item, kItemLat);
            const auto itemLng = coordinateByChain(item, kItemLng);
            if (isValidCoordinatePair(itemLat, itemLng)) {
                lat = itemLat;
                lng = itemLng;
                break;
            }
        }
    }

    // A pickup on top of the delivery point is a placeholder, not a position.
    const geodesy::LatLng delivery = resolveDeliveryCoordinates(ctx);
    if (isSameCoordinatePair(lat, lng, delivery.lat, delivery.lng)) {
        lat.reset();
        lng.reset();
    }
    if (isValidCoordinatePair(lat, lng))
        return geodesy::LatLng{*lat, *lng};
    return std::nullopt;
}

std::optional<geodesy::LatLng> deliveryFromOrder(const OrderContext& ctx) {
    const QVariantMap& order = ctx.currentOrder;
    std::optional<double> lat = coordinateByChain(order, kDeliveryLat);
    std::optional<double> lng = coordinateByChain(order, kDeliveryLng);
    const QVariantMap address = mergedDeliveryAddress(order);
    if (!lat)
        lat = coordinateByChain(address, plus(kDeliveryLat, {"latitude", "lat"}));
    if (!lng)
        lng = coordinateByChain(address, plus(kDeliveryLng, {"longitude", "lng", "lon"}));
    fillFromLocation(address, lat, lng);
    if (isValidCoordinatePair(lat, lng))
        return geodesy::LatLng{*lat, *lng};
    if (const auto driver = resolveDriverCoordinates(ctx))
        return *driver;
    return std::nullopt;
}
} // namespace

std::optional<geodesy::LatLng> resolveDriverCoordinates(const OrderContext& ctx) {
    for (const QVariantMap* map : {&ctx.currentOrder, &ctx.order}) {
        const auto lat = coordinateByChain(*map, kStoredDriverLat);
        const auto lng = coordinateByChain(*map, kStoredDriverLng);
        if (isValidCoordinatePair(lat, lng))
            return geodesy::LatLng{*lat, *lng};
    }
    return std::nullopt;
}

std::optional<geodesy::LatLng> driverCoordinates(const QVariantMap& record) {
    const QVariantMap location = record.value("location").toMap();
    QVariant latValue = firstPresent(record, kRecordLat);
    if (!latValue.isValid())
        latValue = firstPresent(location, kLocationLat);
    QVariant lngValue = firstPresent(record, kRecordLng);
    if (!lngValue.isValid())
        lngValue = firstPresent(location, kLocationLng);
    const auto lat = parseCoordinate(latValue);
    const auto lng = parseCoordinate(lngValue);
    if (isValidCoordinatePair(lat, lng))
        return geodesy::LatLng{*lat, *lng};
    return std::nullopt;
}

std::optional<double> straightLineKm(geodesy::LatLng a, geodesy::LatLng b) {
    if (!isValidCoordinatePair(a.lat, a.lng) || !isValidCoordinatePair(b.lat, b.lng))
        return std::nullopt;
    const auto metres = geodesy::vincentyMetres(a, b);
    if (!metres)
        return std::nullopt;
    return std::round(*metres / 1000.0);
}

std::optional<double> driverStraightLineDriverToPickupKm(const OrderContext& ctx, const QVariantMap& record) {
    const auto driver = driverCoordinates(record);
    // Without the order's own pickup point a distance to it would be a made-up figure.
    const auto pickup = knownPickupCoordinates(ctx);
    if (!driver || !pickup)
        return std::nullopt;
    return straightLineKm(*driver, *pickup);
}

namespace {
std::optional<double> kmOrMiles(const QVariantMap& record, const QStringList& km, const QStringList& miles) {
    const auto k = driverDoubleByKeys(record, km);
    if (positive(k))
        return k;
    const auto m = driverDoubleByKeys(record, miles);
    if (positive(m))
        return *m * kKmPerMile;
    return std::nullopt;
}
} // namespace

std::optional<double> driverDistanceToPickupKm(const QVariantMap& record) {
    return kmOrMiles(record, kToPickupKm, kToPickupMi);
}

std::optional<double> driverDistancePickupToDeliveryKm(const QVariantMap& record) {
    return kmOrMiles(record, kLegKm, kLegMi);
}

std::optional<double> driverLeg1KmForTotal(const OrderContext& ctx, const QVariantMap& record) {
    if (const auto id = driverIntByKeys(record, {"id"})) {
        const auto it = ctx.roadDriverToPickupKmById.constFind(*id);
        if (it != ctx.roadDriverToPickupKmById.cend() && *it > 0)
            return *it;
    }
    if (const auto reported = driverDistanceToPickupKm(record))
        return reported;
    return driverStraightLineDriverToPickupKm(ctx, record);
}

std::optional<double> driverDistanceTotalKm(const OrderContext& ctx, const QVariantMap& record) {
    const auto leg1 = driverLeg1KmForTotal(ctx, record);
    if (positive(leg1)) {
        if (positive(ctx.roadPickupToDeliveryKm))
            return *leg1 + *ctx.roadPickupToDeliveryKm;
        if (const auto leg2 = driverDistancePickupToDeliveryKm(record))
            return *leg1 + *leg2;
        return leg1;
    }
    if (const auto total = kmOrMiles(record, kTotalKm, kTotalMi))
        return total;
    const auto distance = driverDoubleByKeys(record, {"distance"});
    if (positive(distance)) {
        const QVariant unitValue = record.contains("distance_unit") ? record.value("distance_unit") : record.value("unit");
        const QString unit = unitValue.toString().trimmed().toLower();
        if (unit == "mi" || unit == "mile" || unit == "miles")
            return *distance * kKmPerMile;
        return distance;
    }
    return std::nullopt;
}

QString formatDistance(double km, bool miles, int decimals) {
    const double value = miles ? km / kKmPerMile : km;
    return QString::number(value, 'f', decimals) + (miles ? QStringLiteral(" mi") : QStringLiteral(" km"));
}

} // namespace drivers
