#pragma once

#include <optional>

#include <QString>
#include <QVariant>

#include "orders/values/order_places.h"

// Order quantities and units, vehicle capacity and the split a driver's vehicle calls for.
namespace drivers {

struct NearbyDriver;

// How much of the order fits the vehicle and what is released as a new order.
struct SplitHint {
    double fittingQty = 0;
    double remainingQty = 0;
    QString unit;
};

struct VehicleCapacity {
    double capacity = 0;
    QString unit;
    bool applies = false;
};

QString fmtQty(double x);
// The one quantity reader: a number, or a text such as "12,5", "12,500", "1,000.5", "1.000,5" or
// "12 t" (a unit after the number is allowed); none for what it cannot read, for a negative
// quantity and for anything that is not a number or text.
std::optional<double> readQuantity(const QVariant& value);
// readQuantity for a present value; 1 when the value is absent (a line without a quantity).
// A present value that cannot be read gives 0, which no comparison takes for a quantity.
double parseQuantity(const QVariant& value);
// Whether the unit is one whose size is known (weight or volume).
bool isKnownUnit(const QString& unit);
double normalizeToBase(const QString& unit, double x);
bool isVolumeUnit(const QString& unit);
// The capacity of the driver's vehicle in the kind (volume or weight) of the order's unit; it
// applies only when the vehicle names a readable capacity and both units are known and of the
// same kind.
VehicleCapacity vehicleCapacityFor(const NearbyDriver& driver, const QString& orderUnit);
std::optional<SplitHint> calculateSuggestedSplitForDriver(const OrderQuantity& order, const NearbyDriver& driver);
std::optional<SplitHint> splitHintFromDriver(const OrderQuantity& order, const NearbyDriver& driver);
// The capacity split when there is one, else the driver's own proposal.
std::optional<SplitHint> suggestedSplit(const OrderQuantity& order, const NearbyDriver& driver);

} // namespace drivers
