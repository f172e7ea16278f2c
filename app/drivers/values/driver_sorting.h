#pragma once

#include <optional>

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "drivers/values/driver_metrics.h"

// Filtering, ordering and distance texts of the nearby-driver list.
namespace drivers {

struct DriverListState {
    QVariantList availableDrivers;
    std::optional<QString> requiredWagonType;
    QString driverSort = QStringLiteral("wagon");   // "wagon", "status" or "distance"
    bool freeDriversOnly = true;
};

double toSortableDouble(const QVariant& v);   // NaN when it does not read
double driverSortDistanceKm(const OrderContext& ctx, const QVariantMap& driver);
bool driverMatchesRequiredWagon(const std::optional<QString>& requiredWagonType, const QVariantMap& driver);
bool driverPassesRequiredWagonFilter(const std::optional<QString>& requiredWagonType, const QVariantMap& driver);
QVariantList sortedDrivers(const OrderContext& ctx, const DriverListState& list);
QString formatRouteDistance(std::optional<double> km, bool miles);
std::optional<QString> driverDistanceCompact(const OrderContext& ctx, const QVariantMap& driver);
// "@handle", else the name, else the fallback text.
QString driverDisplayName(const QVariantMap& driver, const QString& fallback);
// One decimal when the rating reads as a number, else its text unchanged.
QString driverRatingText(const QVariant& rating);

} // namespace drivers
