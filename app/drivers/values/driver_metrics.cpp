/*
 * Derives what is shown about a driver for an order: distances, prices and their texts. Price
 * functions prefer figures that come with the driver and compute their own only as a fallback;
 * distance functions prefer road distances, then the driver's figures, then a straight line. An
 * empty optional means unknown and is passed up through the chain rather than replaced by zero.
 * driverPricedParts is the shared core, used by both the estimate and its explanatory text so that
 * the two agree.
 */
#include "drivers/values/driver_metrics.h"

#include <cmath>

#include "utils/money.h"
#include "utils/number_formatters.h"
#include "services/record_readers.h"
#include "l10n/app_localizations.h"

namespace drivers {

namespace {
// Absent, zero and negative figures are all treated as not given.
bool positive(std::optional<double> v) { return v && *v > 0; }
} // namespace

bool isPresent(const QVariant& v) { return v.isValid() && !v.isNull(); }

// Text counts as true only for 1, true or yes, whatever its case or surrounding spaces; an invalid
// value becomes empty text and so false.
bool isTruthy(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (records::isNumber(v))
        return v.toDouble() != 0;
    const QString text = v.toString().trimmed().toLower();
    return text == "1" || text == "true" || text == "yes";
}

bool usesMilesSystem(const QLocale& locale) {
    // QLocale already maps retired region codes (BU, DD, ZR, ...) to their successors.
    const QString code = QLocale::territoryToCode(locale.territory()).toUpper();
    return code == "US" || code == "GB" || code == "LR" || code == "MM";
}

// The rate per kilometre wins if both are given; a rate per mile is divided by the kilometres in a
// mile.
std::optional<double> driverEffectivePricePerKm(const NearbyDriver& driver) {
    if (positive(driver.pricePerKm))
        return driver.pricePerKm;
    if (positive(driver.pricePerMile))
        return *driver.pricePerMile / kKmPerMile;
    return std::nullopt;
}

// Gives a breakdown only if the rounded parts really multiply to the price. For example, 123.44 km
// at 2.00 is reckoned as 123.4 × 2.00 = 246.80. No total distance, no rate or a differing estimate
// gives none, and callers then take their own fallback.
std::optional<PricedParts> driverPricedParts(const OrderContext& ctx, const NearbyDriver& driver) {
    if (!positive(driver.totalKm))
        return std::nullopt;
    PricedParts p;
    if (ctx.milesSystem && positive(driver.pricePerMile)) {
        // In miles as shown, at the tenth of a mile, so the shown parts multiply.
        p.miles = true;
        p.distance = std::round(*driver.totalKm / kKmPerMile * 10) / 10;
        p.rate = Money::fromMajor(*driver.pricePerMile);
    } else if (const auto perKm = driverEffectivePricePerKm(driver)) {
        p.distance = std::round(*driver.totalKm * 10) / 10;
        p.rate = Money::fromMajor(*perKm);
    } else {
        return std::nullopt;
    }
    // The rate at the cent, times the distance, rounded once; the cleaning only for a load that needs it.
    p.total = p.rate.times(p.distance);
    if (ctx.order.requiresCleaningCertificate && driver.cleaningPrice && driver.cleaningPrice->isPositive()) {
        p.cleaning = driver.cleaningPrice;
        p.total += *driver.cleaningPrice;
    }
    // A server total that is not these parts is what it charges: shown alone, not as a product.
    if (driver.estimate && driver.estimate->isPositive() && *driver.estimate != p.total)
        return std::nullopt;
    return p;
}

// Tries the priced parts, then the driver's estimate, then a price computed from distance. The
// override therefore matters only in the last case, and a non-positive one is ignored in favour of
// driverDistanceTotalKm.
std::optional<Money> driverEstimatedPrice(const OrderContext& ctx, const NearbyDriver& driver,
                                          std::optional<double> totalKmOverride) {
    const auto& cleaning = driver.cleaningPrice;
    const bool cleaningPart = ctx.order.requiresCleaningCertificate && cleaning && cleaning->isPositive();
    // Where the server names its rate and the distance it reckons, the price is the sum of those
    // parts as shown, as the server books it.
    if (const auto parts = driverPricedParts(ctx, driver))
        return parts->total;
    if (driver.estimate && driver.estimate->isPositive())
        return driver.estimate;
    std::optional<double> distance = positive(totalKmOverride) ? totalKmOverride : driverDistanceTotalKm(ctx, driver);
    if (positive(distance)) {
        const double d = *distance;
        const auto perKm = driverEffectivePricePerKm(driver);
        const auto& perMile = driver.pricePerMile;
        const auto& base = driver.basePrice;
        // A rate may go below the cent; its product with the distance is rounded once, to the cent.
        Money price;
        if (positive(perKm)) {
            // In the miles system a given mile rate is applied directly, not by way of its
            // converted kilometre rate.
            price = Money::fromMajor((ctx.milesSystem && positive(perMile)) ? (d / kKmPerMile) * *perMile : d * *perKm);
        } else if (base && !base->isNegative()) {
            price = *base + Money::fromMajor(1.2 * d);
        } else {
            // With neither rate nor base price, 1.5 per km applies with a floor of 25.00: 10 km
            // gives 25.00 instead of 15.00, and 100 km gives 150.00.
            price = std::max(Money::fromMajor(1.5 * d), Money::fromMinor(2500));
        }
        if (cleaningPart)
            price += *cleaning;
        return price;
    }
    return std::nullopt;
}

QString formatMoney(const Money& amount, const QString& numberFormat) {
    // The format has to be set before formatUsd is called, as it is not passed to it.
    useNumberFormat(numberFormat);
    return amount.formatUsd();
}

// Without a breakdown only the rate is listed, converted if it is given in the other unit. With
// neither rate nor cleaning fee the result is an empty string.
QString driverPricingDetail(const OrderContext& ctx, const NearbyDriver& driver) {
    const auto& perKm = driver.pricePerKm;
    const auto& perMile = driver.pricePerMile;
    const auto& cleaning = driver.cleaningPrice;
    QStringList parts;
    if (const auto p = driverPricedParts(ctx, driver)) {
        // The distance the price is reckoned on heads the rate, so the parts shown multiply.
        parts << QString::number(p->distance, 'f', 1) + (p->miles ? QStringLiteral(" mi × ") : QStringLiteral(" km × ")) +
                     formatMoney(p->rate, ctx.numberFormat) + (p->miles ? QStringLiteral("/mi") : QStringLiteral("/km"));
    } else if (ctx.milesSystem) {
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
    // The cleaning is a part of the price only for a load that needs it.
    if (ctx.order.requiresCleaningCertificate && cleaning && cleaning->isPositive())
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
        // Accepts a decimal comma: 52,52 reads as 52.52. Text with both a thousands comma and a
        // point, such as 1,234.5, becomes 1.234.5 and is refused.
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
    // Exactly 0, 0 is taken as coordinates not set, not as a place.
    if (*lat == 0 && *lng == 0)
        return false;
    return *lat >= -90 && *lat <= 90 && *lng >= -180 && *lng <= 180;
}

bool isSameCoordinatePair(std::optional<double> lat, std::optional<double> lng, double otherLat, double otherLng) {
    if (!isValidCoordinatePair(lat, lng) || !isValidCoordinatePair(otherLat, otherLng))
        return false;
    // The tolerance of 0.0001 degrees is about 11 m in latitude.
    return std::abs(*lat - otherLat) < 0.0001 && std::abs(*lng - otherLng) < 0.0001;
}

// This and the delivery counterpart fall back to a default point, so their result suits a map but
// not a distance; the known variants below stay empty instead.
geodesy::LatLng resolvePickupCoordinates(const OrderContext& ctx) { return ctx.order.pickup.value_or(kDefaultPickup); }

geodesy::LatLng resolveDeliveryCoordinates(const OrderContext& ctx) {
    return ctx.order.delivery.value_or(kDefaultDelivery);
}

std::optional<geodesy::LatLng> knownPickupCoordinates(const OrderContext& ctx) { return ctx.order.pickup; }
std::optional<geodesy::LatLng> knownDeliveryCoordinates(const OrderContext& ctx) { return ctx.order.delivery; }

std::optional<double> straightLineKm(geodesy::LatLng a, geodesy::LatLng b) {
    if (!isValidCoordinatePair(a.lat, a.lng) || !isValidCoordinatePair(b.lat, b.lng))
        return std::nullopt;
    const auto metres = geodesy::vincentyMetres(a, b);
    if (!metres)
        return std::nullopt;
    // Rounded to whole kilometres, so points 400 m apart give 0, which driverDistanceTotalKm does
    // not accept as a first leg.
    return std::round(*metres / 1000.0);
}

std::optional<double> driverStraightLineDriverToPickupKm(const OrderContext& ctx, const NearbyDriver& driver) {
    // Without the order's own pickup point a distance to it would be a made-up figure.
    const auto pickup = knownPickupCoordinates(ctx);
    if (!driver.position || !pickup)
        return std::nullopt;
    return straightLineKm(*driver.position, *pickup);
}

// A road distance counts only if it is above zero, whereas the driver's own figure is taken even
// at 0 and then prevents the straight-line fallback.
std::optional<double> driverLeg1KmForTotal(const OrderContext& ctx, const NearbyDriver& driver) {
    if (driver.id) {
        const auto it = ctx.roadDriverToPickupKmById.constFind(*driver.id);
        if (it != ctx.roadDriverToPickupKmById.cend() && *it > 0)
            return *it;
    }
    if (driver.toPickupKm)
        return driver.toPickupKm;
    return driverStraightLineDriverToPickupKm(ctx, driver);
}

// Adds the two legs: 50 km to the pickup and 300 km by road give 350. With no second leg known,
// the first is returned alone; with no usable first leg, the driver's own total is returned, which
// may be empty.
std::optional<double> driverDistanceTotalKm(const OrderContext& ctx, const NearbyDriver& driver) {
    const auto leg1 = driverLeg1KmForTotal(ctx, driver);
    if (positive(leg1)) {
        if (positive(ctx.roadPickupToDeliveryKm))
            return *leg1 + *ctx.roadPickupToDeliveryKm;
        if (driver.pickupToDeliveryKm)
            return *leg1 + *driver.pickupToDeliveryKm;
        return leg1;
    }
    return driver.totalKm;
}

// Takes kilometres in either case; the flag selects only the unit shown.
QString formatDistance(double km, bool miles, int decimals) {
    const double value = miles ? km / kKmPerMile : km;
    return QString::number(value, 'f', decimals) + (miles ? QStringLiteral(" mi") : QStringLiteral(" km"));
}

} // namespace drivers
