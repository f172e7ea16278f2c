#pragma once

#include <optional>

#include <QHash>
#include <QLocale>
#include <QString>
#include <QVariant>

#include "drivers/values/driver_geodesy.h"
#include "drivers/values/driver_records.h"
#include "utils/money.h"

// Positions, distances and the estimated delivery price of a nearby driver for an order. Pure
// functions of the order's facts and the driver's record.
namespace drivers {

inline constexpr double kKmPerMile = 1.609344;
inline constexpr geodesy::LatLng kDefaultPickup{52.520008, 13.404954};
inline constexpr geodesy::LatLng kDefaultDelivery{51.1657, 10.4515};

// What the order sheet knows that the readers need.
struct OrderContext {
    DriverOrder order;
    std::optional<double> roadPickupToDeliveryKm;
    QHash<qint64, double> roadDriverToPickupKmById;
    bool milesSystem = false;                 // usesMilesSystem of the interface locale
    QString numberFormat;                     // "de": German separators for money
};

// ---- value readers ----
bool isPresent(const QVariant& v);
bool isTruthy(const QVariant& v);
bool usesMilesSystem(const QLocale& locale);

// ---- price ----
std::optional<double> driverEffectivePricePerKm(const NearbyDriver& driver);
// The parts a driver's price is made of, as shown: the distance he names (km, or miles at the tenth
// for a per-mile rate in the miles system) times his rate, and the cleaning when the load needs it.
// None without a distance and a rate, or when the server's total is not their sum.
struct PricedParts {
    double distance = 0;
    bool miles = false;
    Money rate;
    std::optional<Money> cleaning;
    Money total;
};
std::optional<PricedParts> driverPricedParts(const OrderContext& ctx, const NearbyDriver& driver);
std::optional<Money> driverEstimatedPrice(const OrderContext& ctx, const NearbyDriver& driver,
                                          std::optional<double> totalKmOverride = std::nullopt);
QString driverPricingDetail(const OrderContext& ctx, const NearbyDriver& driver);
// "$" and two decimals, German separators for "de".
QString formatMoney(const Money& amount, const QString& numberFormat);

// ---- coordinates and distances ----
std::optional<double> parseCoordinate(const QVariant& v);
bool isValidCoordinatePair(std::optional<double> lat, std::optional<double> lng);
bool isSameCoordinatePair(std::optional<double> lat, std::optional<double> lng, double otherLat, double otherLng);
geodesy::LatLng resolvePickupCoordinates(const OrderContext& ctx);
geodesy::LatLng resolveDeliveryCoordinates(const OrderContext& ctx);
// The same points when the order really gives them; none where the readers above fall back to
// the default points, whose distances would be made up.
std::optional<geodesy::LatLng> knownPickupCoordinates(const OrderContext& ctx);
std::optional<geodesy::LatLng> knownDeliveryCoordinates(const OrderContext& ctx);
// Vincenty distance in km rounded to whole km (halves away from zero).
std::optional<double> straightLineKm(geodesy::LatLng a, geodesy::LatLng b);
std::optional<double> driverStraightLineDriverToPickupKm(const OrderContext& ctx, const NearbyDriver& driver);
std::optional<double> driverLeg1KmForTotal(const OrderContext& ctx, const NearbyDriver& driver);
std::optional<double> driverDistanceTotalKm(const OrderContext& ctx, const NearbyDriver& driver);

// Km or miles with the unit, for display ("12.5 km", "7.8 mi").
QString formatDistance(double km, bool miles, int decimals = 1);

} // namespace drivers
