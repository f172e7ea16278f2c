#include "drivers/values/driver_sorting.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "utils/wagon_catalog.h"
#include "services/record_readers.h"

namespace drivers {

double toSortableDouble(const QVariant& v) {
    if (records::isNumber(v))
        return v.toDouble();
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (ok)
            return d;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

double driverSortDistanceKm(const OrderContext& ctx, const QVariantMap& driver) {
    const auto total = driverDistanceTotalKm(ctx, driver);
    if (total && *total > 0)
        return *total;
    const QVariant reported = isPresent(driver.value("distance_km")) ? driver.value("distance_km") : driver.value("distance");
    return toSortableDouble(reported);
}

bool driverMatchesRequiredWagon(const std::optional<QString>& requiredWagonType, const QVariantMap& driver) {
    const QVariant flag = driver.value("matches_required_wagon");
    if (flag.typeId() == QMetaType::Bool)
        return flag.toBool();
    if (records::isNumber(flag))
        return flag.toDouble() != 0;
    if (flag.typeId() == QMetaType::QString) {
        const QString t = flag.toString().trimmed().toLower();
        if (t == "1" || t == "true")
            return true;
    }
    const QString required = normalizeWagonTypeId(requiredWagonType);
    if (required.isEmpty())
        return true;
    const QString own = normalizeWagonTypeId(driver.value("vehicle_type").toString());
    if (own.isEmpty())
        return false;
    return own == required;
}

bool driverPassesRequiredWagonFilter(const std::optional<QString>& requiredWagonType, const QVariantMap& driver) {
    if (!requiredWagonType || requiredWagonType->trimmed().isEmpty())
        return true;
    return driverMatchesRequiredWagon(requiredWagonType, driver);
}

namespace {
// Drivers without a distance go last; returns <0, 0, >0.
int compareDistance(double a, double b) {
    const bool na = std::isnan(a), nb = std::isnan(b);
    if (na || nb)
        return na == nb ? 0 : (na ? 1 : -1);
    return a < b ? -1 : (a > b ? 1 : 0);
}
} // namespace

QVariantList sortedDrivers(const OrderContext& ctx, const DriverListState& list) {
    struct Row {
        QVariant driver;
        bool matches;
        bool occupied;
        double distance;
    };
    QList<Row> rows;
    for (const QVariant& entry : list.availableDrivers) {
        const QVariantMap d = entry.toMap();
        if (!driverPassesRequiredWagonFilter(list.requiredWagonType, d))
            continue;
        const bool occupied = isDriverOccupied(d);
        if (occupied && list.freeDriversOnly)
            continue;
        rows << Row{entry, driverMatchesRequiredWagon(list.requiredWagonType, d), occupied, driverSortDistanceKm(ctx, d)};
    }
    const QString key = list.driverSort;
    std::stable_sort(rows.begin(), rows.end(), [&key](const Row& a, const Row& b) {
        if (key == QLatin1String("wagon") && a.matches != b.matches)
            return a.matches;
        if ((key == QLatin1String("wagon") || key == QLatin1String("status")) && a.occupied != b.occupied)
            return !a.occupied;
        return compareDistance(a.distance, b.distance) < 0;
    });
    QVariantList out;
    for (const Row& r : rows)
        out << r.driver;
    return out;
}

QString formatRouteDistance(std::optional<double> km, bool miles) {
    if (!km)
        return QStringLiteral("—");
    const double value = miles ? *km / kKmPerMile : *km;
    return QString::number(value, 'f', value < 100 ? 1 : 0) + (miles ? QStringLiteral(" mi") : QStringLiteral(" km"));
}

std::optional<QString> driverDistanceCompact(const OrderContext& ctx, const QVariantMap& driver) {
    if (const auto total = driverDistanceTotalKm(ctx, driver))
        return formatRouteDistance(total, ctx.milesSystem);
    const auto leg1 = driverLeg1KmForTotal(ctx, driver);
    if (!leg1)
        return std::nullopt;
    const QString first = formatRouteDistance(leg1, ctx.milesSystem);
    if (ctx.roadPickupToDeliveryKm && *ctx.roadPickupToDeliveryKm > 0)
        return first + QStringLiteral(" → ") + formatRouteDistance(ctx.roadPickupToDeliveryKm, ctx.milesSystem);
    if (const auto leg2 = driverDistancePickupToDeliveryKm(driver))
        return first + QStringLiteral(" → ") + formatRouteDistance(leg2, ctx.milesSystem);
    return first;
}

QString driverDisplayName(const QVariantMap& driver, const QString& fallback) {
    // One name per driver on every sheet: the display name, else the user name as a handle.
    if (isPresent(driver.value("name")) && !driver.value("name").toString().trimmed().isEmpty())
        return driver.value("name").toString().trimmed();
    const QString handle = driver.value("username").toString().trimmed();
    if (!handle.isEmpty())
        return QLatin1Char('@') + handle;
    return fallback;
}

QString driverRatingText(const QVariant& rating) {
    if (records::isNumber(rating))
        return QString::number(rating.toDouble(), 'f', 1);
    bool ok = false;
    const double d = rating.toString().trimmed().toDouble(&ok);
    return ok ? QString::number(d, 'f', 1) : rating.toString();
}

} // namespace drivers
