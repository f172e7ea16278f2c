#pragma once

#include <optional>

#include <QString>
#include <QVariant>
#include <QVariantMap>

// Order quantities and units, vehicle capacity and the split a driver's vehicle calls for.
namespace drivers {

// How much of the order fits the vehicle and what is released as a new order.
struct SplitHint {
    double fittingQty = 0;
    double remainingQty = 0;
    QString unit;
    QVariantMap toMap() const;
};

struct OrderQuantity {
    double quantity = 0;
    QString unit;
};

struct VehicleCapacity {
    double capacity = 0;
    QString unit;
    bool applies = false;
};

QString fmtQty(double x);
double parseQuantity(const QVariant& value);
QString getItemUnit(const QVariantMap& item);
OrderQuantity getOrderTotalQuantityAndUnit(const QVariantMap& order);
double normalizeToBase(const QString& unit, double x);
bool isVolumeUnit(const QString& unit);
// The capacity of the driver's vehicle in the kind (volume or weight) of the order's unit.
VehicleCapacity vehicleCapacityFor(const QVariantMap& driver, const QString& orderUnit);
std::optional<SplitHint> calculateSuggestedSplitForDriver(const QVariantMap& order, const QVariantMap& driver);
std::optional<SplitHint> splitHintFromDriver(const QVariantMap& order, const QVariantMap& driver);
// The capacity split when there is one, else the driver's own proposal.
std::optional<SplitHint> suggestedSplit(const QVariantMap& order, const QVariantMap& driver);

} // namespace drivers
