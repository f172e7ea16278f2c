/*
 * Turns quantity texts, units and vehicle capacities into comparable numbers and works out how an
 * order splits when a driver cannot take it whole. Quantities are read by readQuantity, and units
 * are brought to a common base by one factor table, with kg for weights and m³ for volumes.
 * suggestedSplit first compares the order with the vehicle's capacity through vehicleCapacityFor
 * and falls back to the split the driver proposed. The kind of unit must be checked before base
 * values are compared, because the table itself does not tell weight from volume.
 */
#include "drivers/values/driver_quantities.h"

#include <algorithm>
#include <cmath>

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include "drivers/values/driver_metrics.h"
#include "drivers/values/driver_records.h"
#include "services/record_readers.h"

namespace drivers {

namespace {

// Factors to the base unit. Keys are lower case because lookups trim and lower the unit first. A
// volume unit added here also belongs in isVolumeUnit, or it would count as a weight.
const QHash<QString, double>& unitFactors() {
    static const QHash<QString, double> factors{
        {"kg", 1},           {"t", 1000},          {"ton", 1000},      {"tonne", 1000},
        {"tonnes", 1000},    {"tons", 1000},       {"mt", 1000},       {"kgs", 1},
        {"kilogram", 1},     {"kilograms", 1},     {"lbs", 0.453592},    {"lb", 0.453592},   {"pound", 0.453592},
        {"pounds", 0.453592}, {"g", 0.001},        {"gram", 0.001},    {"grams", 0.001},
        {"oz", 0.0283495},   {"m³", 1},            {"m3", 1},          {"cbm", 1},
        {"ft³", 0.0283168},  {"ft3", 0.0283168},   {"cbf", 0.0283168}, {"l", 0.001},
        {"liter", 0.001},    {"litre", 0.001},     {"liters", 0.001},  {"litres", 0.001},
        {"ml", 0.000001},    {"gallon", 0.00378541}, {"gallons", 0.00378541}, {"gal", 0.00378541},
    };
    return factors;
}

} // namespace

// Whole numbers get no decimals, others one from 10 up and two below: 12 gives "12", 12.5 gives
// "12.5", 2.5 gives "2.50".
QString fmtQty(double x) {
    if (x == std::trunc(x))
        return QString::number(x, 'f', 0);
    return QString::number(x, 'f', x >= 10 ? 1 : 2);
}

namespace {
// The number part of a quantity text, with "," and "." as decimal point or thousands grouping.
std::optional<double> readNumberText(QString t) {
    if (t.isEmpty() || !t.at(0).isDigit())
        return std::nullopt;
    const qsizetype comma = t.lastIndexOf(','), dot = t.lastIndexOf('.');
    static const QRegularExpression groupedComma(QStringLiteral("^\\d{1,3}(,\\d{3})+(\\.\\d+)?$"));
    static const QRegularExpression groupedDot(QStringLiteral("^\\d{1,3}(\\.\\d{3})+(,\\d+)?$"));
    if (comma >= 0 && dot >= 0) {
        // With both separators present the later one is the decimal point, and the other must
        // group exactly three digits, so "1,00.5" is refused rather than guessed.
        if (dot > comma) {   // 1,000.5
            if (!groupedComma.match(t).hasMatch())
                return std::nullopt;
            t.remove(',');
        } else {             // 1.000,5
            if (!groupedDot.match(t).hasMatch())
                return std::nullopt;
            t.remove('.');
            t.replace(',', '.');
        }
    } else if (comma >= 0) {
        // A lone comma is ambiguous: before exactly three digits it groups, so "12,500" is 12500
        // while "12,50" is 12.5.
        if (groupedComma.match(t).hasMatch())
            t.remove(',');              // 12,500
        else if (t.count(',') == 1)
            t.replace(',', '.');        // 12,5
        else
            return std::nullopt;
    } else if (dot >= 0 && t.count('.') > 1) {
        // Repeated dots must be grouping. A single dot stays the decimal point, so "12.500" reads
        // as 12.5.
        if (!groupedDot.match(t).hasMatch())
            return std::nullopt;
        t.remove('.');                  // 1.000.000
    }
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}
} // namespace

std::optional<double> readQuantity(const QVariant& value) {
    if (!isPresent(value))
        return std::nullopt;
    if (records::isNumber(value)) {
        const double d = value.toDouble();
        if (!std::isfinite(d) || d < 0)
            return std::nullopt;
        return d;
    }
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    // A number, then optionally a unit made of letters: "12", "12,5 t", "3000kg".
    static const QRegularExpression shape(QStringLiteral("^([0-9][0-9.,]*)\\s*([^\\d\\s.,+-][^\\d]*)?$"));
    const QRegularExpressionMatch m = shape.match(value.toString().trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    // The unit in the text is dropped: "3000kg" gives 3000, and the caller has to take the unit
    // from elsewhere.
    return readNumberText(m.captured(1));
}

double parseQuantity(const QVariant& value) {
    if (!isPresent(value))
        return 1;
    return readQuantity(value).value_or(0);
}

bool isKnownUnit(const QString& unit) { return unitFactors().contains(unit.trimmed().toLower()); }

double normalizeToBase(const QString& unit, double x) {
    const auto it = unitFactors().constFind(unit.trimmed().toLower());
    // An unknown unit leaves x unchanged, so the result is a base value only after isKnownUnit has
    // said yes. 2 t gives 2000, 500 l gives 0.5.
    return it == unitFactors().cend() ? x : x * *it;
}

bool isVolumeUnit(const QString& unit) {
    static const QSet<QString> volume{"m³", "m3", "ft³", "ft3", "l", "liter", "litre", "liters",
                                      "litres", "ml", "gallon", "gallons", "gal", "cbm", "cbf"};
    return volume.contains(unit.trimmed().toLower());
}

VehicleCapacity vehicleCapacityFor(const NearbyDriver& driver, const QString& orderUnit) {
    const bool volume = isVolumeUnit(orderUnit);
    VehicleCapacity c;
    // A vehicle without a readable capacity has none; it is not taken for one unit.
    const auto capacity = volume ? driver.cargoCapacity : driver.payloadCapacity;
    c.capacity = capacity.value_or(0);
    c.unit = volume ? driver.cargoUnit : driver.payloadUnit;
    // An unknown order unit was treated as a weight above; the isKnownUnit tests keep it from
    // being compared as one.
    c.applies = capacity && c.capacity > 0 && !c.unit.isEmpty() && isKnownUnit(c.unit) && isKnownUnit(orderUnit) &&
                isVolumeUnit(c.unit) == volume;
    return c;
}

std::optional<SplitHint> calculateSuggestedSplitForDriver(const OrderQuantity& q, const NearbyDriver& driver) {
    if (q.quantity <= 0)
        return std::nullopt;
    const VehicleCapacity cap = vehicleCapacityFor(driver, q.unit);
    if (!cap.applies)
        return std::nullopt;
    const double orderBase = normalizeToBase(q.unit, q.quantity);
    const double capBase = normalizeToBase(cap.unit, cap.capacity);
    // A load that fills the vehicle exactly still fits and needs no split.
    if (orderBase <= 0 || capBase <= 0 || orderBase <= capBase)
        return std::nullopt;
    // Example: 30 t against 24000 kg gives bases 30000 and 24000 and ratio 0.8, so 24 t fit and 6
    // t remain. Scaling the order's own quantity keeps both parts in the order's unit.
    const double ratio = std::clamp(capBase / orderBase, 0.0, 1.0);
    const double fitting = ratio * q.quantity;
    const double remaining = q.quantity - fitting;
    if (remaining <= 0)
        return std::nullopt;
    return SplitHint{fitting, remaining, q.unit};
}

std::optional<SplitHint> splitHintFromDriver(const OrderQuantity& q, const NearbyDriver& driver) {
    const QString orderUnit = q.unit.trimmed();
    auto remaining = driver.proposedRemaining;
    auto fitting = driver.proposedFitting;
    const QString unit = driver.proposedUnit.isEmpty() ? orderUnit : driver.proposedUnit;
    if (!remaining && !fitting)
        return std::nullopt;
    // The driver's proposal is only taken when it splits this order: both parts above 0 and
    // together the order's quantity, in the hint's unit.
    double total = q.quantity;
    if (unit.compare(orderUnit, Qt::CaseInsensitive) != 0) {
        if (!isKnownUnit(unit) || !isKnownUnit(orderUnit) || isVolumeUnit(unit) != isVolumeUnit(orderUnit))
            return std::nullopt;
        // The order's quantity in the proposal's unit: 30 t against a proposal in kg gives 30000 /
        // 1.
        total = normalizeToBase(orderUnit, q.quantity) / normalizeToBase(unit, 1);
    }
    if (total <= 0)
        return std::nullopt;
    // A missing part is the difference to the total: fitting 24000 of 30000 leaves 6000. A part as
    // large as the total would leave nothing for the other, so it is refused.
    if (!remaining) {
        if (*fitting >= total)
            return std::nullopt;
        remaining = total - *fitting;
    } else if (!fitting) {
        if (*remaining >= total)
            return std::nullopt;
        fitting = total - *remaining;
    } else if (std::abs(*fitting + *remaining - total) > 1e-6 * std::max(1.0, total)) {
        // The tolerance absorbs rounding and grows with the total: 0.03 at 30000.
        return std::nullopt;
    }
    return SplitHint{*fitting, *remaining, unit};
}

std::optional<SplitHint> suggestedSplit(const OrderQuantity& order, const NearbyDriver& driver) {
    if (auto hint = calculateSuggestedSplitForDriver(order, driver))
        return hint;
    // Reached also when the stated capacity holds the whole load, so a driver can still propose a
    // split.
    return splitHintFromDriver(order, driver);
}

} // namespace drivers
