#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "drivers/values/driver_metrics.h"

// Filtering, ordering and distance texts of the nearby-driver list.
namespace drivers {

struct DriverListState {
    QList<NearbyDriver> availableDrivers;
    std::optional<QString> requiredWagonType;
    QString driverSort = QStringLiteral("wagon");   // "wagon", "status" or "distance"
    bool freeDriversOnly = true;
};

double driverSortDistanceKm(const OrderContext& ctx, const NearbyDriver& driver);   // NaN: none
bool driverMatchesRequiredWagon(const std::optional<QString>& requiredWagonType, const NearbyDriver& driver);
bool driverPassesRequiredWagonFilter(const std::optional<QString>& requiredWagonType, const NearbyDriver& driver);
QList<NearbyDriver> sortedDrivers(const OrderContext& ctx, const DriverListState& list);
// Why the list shows no driver: none was found within the search's widest radius, none found has
// the wagon the load needs, or every one that has it is busy (and busy drivers are hidden).
enum class EmptyListReason { NotEmpty, NoneNearby, WagonType, AllBusy };
EmptyListReason emptyListReason(const DriverListState& list);
QString formatRouteDistance(std::optional<double> km, bool miles);
std::optional<QString> driverDistanceCompact(const OrderContext& ctx, const NearbyDriver& driver);

} // namespace drivers
