#pragma once

#include <optional>

#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include "drivers/values/driver_geodesy.h"
#include "utils/money.h"

// Readers of nearby-driver records (loosely typed maps from the backend), their positions,
// distances and estimated delivery price. Pure functions of the order and the record.
namespace drivers {

inline constexpr double kKmPerMile = 1.609344;
inline constexpr geodesy::LatLng kDefaultPickup{52.520008, 13.404954};
inline constexpr geodesy::LatLng kDefaultDelivery{51.1657, 10.4515};

// What the order sheet knows that the readers need.
struct OrderContext {
    QVariantMap currentOrder;                 // the order as the sheet shows it
    QVariantMap order;                        // the order the sheet was opened with
    std::optional<double> roadPickupToDeliveryKm;
    QHash<qint64, double> roadDriverToPickupKmById;
    bool milesSystem = false;                 // usesMilesSystem of the interface locale
    QString numberFormat;                     // "de": German separators for money
};

// ---- value readers ----
bool isPresent(const QVariant& v);
bool isTruthy(const QVariant& v);
std::optional<qint64> driverIntByKeys(const QVariantMap& record, const QStringList& keys);
std::optional<double> driverDoubleByKeys(const QVariantMap& record, const QStringList& keys);
// The first of the keys whose value reads as an amount, "," read as the decimal point.
std::optional<Money> driverMoneyByKeys(const QVariantMap& record, const QStringList& keys);
bool isDriverOccupied(const QVariantMap& record);
bool usesMilesSystem(const QLocale& locale);
bool orderRequiresCleaningCertificate(const QVariantMap& currentOrder);

// ---- price ----
std::optional<double> driverEffectivePricePerKm(const QVariantMap& record);
std::optional<Money> driverEstimatedPrice(const OrderContext& ctx, const QVariantMap& record,
                                          std::optional<double> totalKmOverride = std::nullopt);
QString driverPricingDetail(const OrderContext& ctx, const QVariantMap& record);
// "$" and two decimals, German separators for "de".
QString formatMoney(const Money& amount, const QString& numberFormat);

// ---- coordinates and distances ----
std::optional<double> parseCoordinate(const QVariant& v);
bool isValidCoordinatePair(std::optional<double> lat, std::optional<double> lng);
bool isSameCoordinatePair(std::optional<double> lat, std::optional<double> lng, double otherLat, double otherLng);
// The order's address, shipping_address and delivery_address (maps or JSON texts) merged, later keys winning.
QVariantMap mergedDeliveryAddress(const QVariantMap& order);
geodesy::LatLng resolvePickupCoordinates(const OrderContext& ctx);
geodesy::LatLng resolveDeliveryCoordinates(const OrderContext& ctx);
// The same points when the order really gives them; none where the readers above fall back to
// the default points, whose distances would be made up.
std::optional<geodesy::LatLng> knownPickupCoordinates(const OrderContext& ctx);
std::optional<geodesy::LatLng> knownDeliveryCoordinates(const OrderContext& ctx);
std::optional<geodesy::LatLng> resolveDriverCoordinates(const OrderContext& ctx);
std::optional<geodesy::LatLng> driverCoordinates(const QVariantMap& record);
// Vincenty distance in km rounded to whole km (halves away from zero).
std::optional<double> straightLineKm(geodesy::LatLng a, geodesy::LatLng b);
std::optional<double> driverStraightLineDriverToPickupKm(const OrderContext& ctx, const QVariantMap& record);
std::optional<double> driverDistanceToPickupKm(const QVariantMap& record);
std::optional<double> driverLeg1KmForTotal(const OrderContext& ctx, const QVariantMap& record);
std::optional<double> driverDistancePickupToDeliveryKm(const QVariantMap& record);
std::optional<double> driverDistanceTotalKm(const OrderContext& ctx, const QVariantMap& record);

// Km or miles with the unit, for display ("12.5 km", "7.8 mi").
QString formatDistance(double km, bool miles, int decimals = 1);

} // namespace drivers
