/*
 * Chooses, orders and describes the nearby drivers of an order. sortedDrivers first drops drivers
 * the wagon filter or the free-only switch rejects, then sorts the rest on values computed once
 * per driver. emptyListReason applies the same two tests to the same DriverListState, so the two
 * have to change together. The compact distance text prefers a known total and otherwise shows the
 * legs separately.
 */
#include "drivers/values/driver_sorting.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "utils/wagon_catalog.h"

namespace drivers {

// A total of zero counts as no total, just like a missing one; the driver's own fallback then
// decides.
double driverSortDistanceKm(const OrderContext& ctx, const NearbyDriver& driver) {
    const auto total = driverDistanceTotalKm(ctx, driver);
    if (total && *total > 0)
        return *total;
    return driver.sortFallbackKm;
}

bool driverMatchesRequiredWagon(const std::optional<QString>& requiredWagonType, const NearbyDriver& driver) {
    // An answer already stored on the driver wins over comparing the normalized wagon types below.
    if (driver.matchesRequiredWagon)
        return *driver.matchesRequiredWagon;
    const QString required = normalizeWagonTypeId(requiredWagonType);
    if (required.isEmpty())
        return true;
    const QString own = normalizeWagonTypeId(driver.vehicleType);
    if (own.isEmpty())
        return false;
    return own == required;
}

bool driverPassesRequiredWagonFilter(const std::optional<QString>& requiredWagonType, const NearbyDriver& driver) {
    // A blank requirement lets every driver through, even one whose stored answer is false.
    if (!requiredWagonType || requiredWagonType->trimmed().isEmpty())
        return true;
    return driverMatchesRequiredWagon(requiredWagonType, driver);
}

namespace {
// Drivers without a distance go last; returns <0, 0, >0.
int compareDistance(double a, double b) {
    // NaN compares false with everything, so it would look equal to every distance and break the
    // consistent ordering std::stable_sort needs.
    const bool na = std::isnan(a), nb = std::isnan(b);
    if (na || nb)
        return na == nb ? 0 : (na ? 1 : -1);
    return a < b ? -1 : (a > b ? 1 : 0);
}
} // namespace

EmptyListReason emptyListReason(const DriverListState& list) {
    if (list.availableDrivers.isEmpty())
        return EmptyListReason::NoneNearby;
    bool anyWagon = false;
    for (const NearbyDriver& d : list.availableDrivers) {
        if (!driverPassesRequiredWagonFilter(list.requiredWagonType, d))
            continue;
        // One driver that sortedDrivers would keep settles the answer.
        if (!d.occupied || !list.freeDriversOnly)
            return EmptyListReason::NotEmpty;
        anyWagon = true;
    }
    return anyWagon ? EmptyListReason::AllBusy : EmptyListReason::WagonType;
}

QList<NearbyDriver> sortedDrivers(const OrderContext& ctx, const DriverListState& list) {
    struct Row {
        // Points into list.availableDrivers, which stays unchanged until the rows are copied out.
        const NearbyDriver* driver;
        bool matches;
        bool occupied;
        double distance;
    };
    QList<Row> rows;
    for (const NearbyDriver& d : list.availableDrivers) {
        if (!driverPassesRequiredWagonFilter(list.requiredWagonType, d))
            continue;
        const bool occupied = d.occupied;
        if (occupied && list.freeDriversOnly)
            continue;
        rows << Row{&d, driverMatchesRequiredWagon(list.requiredWagonType, d), occupied, driverSortDistanceKm(ctx, d)};
    }
    const QString key = list.driverSort;
    // "wagon" orders by match, free before occupied, then distance; "status" skips the match; any
    // other key leaves distance alone. Full ties keep their incoming order.
    std::stable_sort(rows.begin(), rows.end(), [&key](const Row& a, const Row& b) {
        if (key == QLatin1String("wagon") && a.matches != b.matches)
            return a.matches;
        if ((key == QLatin1String("wagon") || key == QLatin1String("status")) && a.occupied != b.occupied)
            return !a.occupied;
        return compareDistance(a.distance, b.distance) < 0;
    });
    QList<NearbyDriver> out;
    out.reserve(rows.size());
    for (const Row& r : rows)
        out << *r.driver;
    return out;
}

QString formatRouteDistance(std::optional<double> km, bool miles) {
    if (!km)
        return QStringLiteral("—");
    // The limit is tested before rounding: 99.5 gives "99.5", 120.4 gives "120".
    const double value = miles ? *km / kKmPerMile : *km;
    return QString::number(value, 'f', value < 100 ? 1 : 0) + (miles ? QStringLiteral(" mi") : QStringLiteral(" km"));
}

std::optional<QString> driverDistanceCompact(const OrderContext& ctx, const NearbyDriver& driver) {
    if (const auto total = driverDistanceTotalKm(ctx, driver))
        return formatRouteDistance(total, ctx.milesSystem);
    const auto leg1 = driverLeg1KmForTotal(ctx, driver);
    if (!leg1)
        return std::nullopt;
    const QString first = formatRouteDistance(leg1, ctx.milesSystem);
    // The order's road distance goes before the driver's own second leg.
    if (ctx.roadPickupToDeliveryKm && *ctx.roadPickupToDeliveryKm > 0)
        return first + QStringLiteral(" → ") + formatRouteDistance(ctx.roadPickupToDeliveryKm, ctx.milesSystem);
    if (const auto leg2 = driver.pickupToDeliveryKm)
        return first + QStringLiteral(" → ") + formatRouteDistance(leg2, ctx.milesSystem);
    return first;
}

} // namespace drivers
