#include "drivers/values/driver_quantities.h"

#include <algorithm>
#include <cmath>

#include <QDebug>
#include <QHash>
#include <QSet>

#include "drivers/values/driver_metrics.h"

namespace drivers {

namespace {

const QHash<QString, double>& unitFactors() {
    static const QHash<QString, double> factors{
        {"kg", 1},           {"t", 1000},          {"ton", 1000},      {"tonne", 1000},
        {"tonnes", 1000},    {"lbs", 0.453592},    {"lb", 0.453592},   {"pound", 0.453592},
        {"pounds", 0.453592}, {"g", 0.001},        {"gram", 0.001},    {"grams", 0.001},
        {"oz", 0.0283495},   {"m³", 1},            {"m3", 1},          {"cbm", 1},
        {"ft³", 0.0283168},  {"ft3", 0.0283168},   {"cbf", 0.0283168}, {"l", 0.001},
        {"liter", 0.001},    {"litre", 0.001},     {"liters", 0.001},  {"litres", 0.001},
        {"ml", 0.000001},    {"gallon", 0.00378541}, {"gallons", 0.00378541}, {"gal", 0.00378541},
    };
    return factors;
}

QVariant firstPresent(const QVariantMap& map, const QStringList& keys) {
    for (const QString& key : keys) {
        const QVariant v = map.value(key);
        if (isPresent(v))
            return v;
    }
    return {};
}

std::optional<double> firstPositiveQuantity(const QVariantMap& driver, const QStringList& keys) {
    for (const QString& key : keys) {
        const QVariant v = driver.value(key);
        if (!isPresent(v))
            continue;
        const double q = parseQuantity(v);
        if (q > 0)
            return q;
    }
    return std::nullopt;
}

} // namespace

QVariantMap SplitHint::toMap() const {
    return {{"fittingQty", fittingQty}, {"remainingQty", remainingQty}, {"unit", unit}};
}

QString fmtQty(double x) {
    if (x == std::trunc(x))
        return QString::number(x, 'f', 0);
    return QString::number(x, 'f', x >= 10 ? 1 : 2);
}

double parseQuantity(const QVariant& value) {
    if (!isPresent(value))
        return 1;
    if (isNumber(value))
        return value.toDouble();
    if (value.typeId() != QMetaType::QString)
        return 1;
    QString kept;
    for (const QChar c : value.toString())
        if ((c >= '0' && c <= '9') || c == '.' || c == ',')
            kept += c;
    kept.replace(',', '.');
    bool ok = false;
    const double d = kept.toDouble(&ok);
    return ok ? d : 1;
}

QString getItemUnit(const QVariantMap& item) {
    static const QStringList keys{"unit", "unitType", "variant_unit", "product_unit"};
    for (const QString& key : keys) {
        const QVariant v = item.value(key);
        if (isPresent(v) && !v.toString().isEmpty()) {
            qDebug().noquote() << "item unit from" << key << "product_id" << item.value("product_id").toString()
                               << "variantId" << item.value("variantId").toString();
            return v.toString();
        }
    }
    qDebug().noquote() << "item unit assumed kg; keys" << item.keys().join(',');
    return QStringLiteral("kg");
}

OrderQuantity getOrderTotalQuantityAndUnit(const QVariantMap& order) {
    const QVariant total = order.value("total_quantity");
    const QString totalUnit = order.value("quantity_unit").toString();
    if (isPresent(total) && !totalUnit.isEmpty())
        return {parseQuantity(total), totalUnit};
    const QVariantList items = order.value("items").toList();
    if (items.isEmpty())
        return {0, QStringLiteral("kg")};
    double sum = 0;
    QString unit;
    bool mixed = false;
    for (int i = 0; i < items.size(); ++i) {
        const QVariantMap item = items.at(i).toMap();
        const QVariant q = firstPresent(item, {"quantity", "qty", "amount"});
        sum += q.isValid() ? parseQuantity(q) : 1;
        const QString itemUnit = getItemUnit(item);
        if (i == 0)
            unit = itemUnit;
        else if (itemUnit != unit)
            mixed = true;
    }
    return {sum, mixed ? QStringLiteral("kg") : unit};
}

double normalizeToBase(const QString& unit, double x) {
    const auto it = unitFactors().constFind(unit.trimmed().toLower());
    return it == unitFactors().cend() ? x : x * *it;
}

bool isVolumeUnit(const QString& unit) {
    static const QSet<QString> volume{"m³", "m3", "ft³", "ft3", "l", "liter", "litre", "liters",
                                      "litres", "ml", "gallon", "gallons", "gal", "cbm", "cbf"};
    return volume.contains(unit.trimmed().toLower());
}

VehicleCapacity vehicleCapacityFor(const QVariantMap& driver, const QString& orderUnit) {
    const bool volume = isVolumeUnit(orderUnit);
    VehicleCapacity c;
    c.capacity = parseQuantity(driver.value(volume ? "cargo_capacity" : "payload_capacity"));
    c.unit = driver.value(volume ? "cargo_unit" : "payload_unit").toString();
    c.applies = c.capacity > 0 && !c.unit.isEmpty();
    return c;
}

std::optional<SplitHint> calculateSuggestedSplitForDriver(const QVariantMap& order, const QVariantMap& driver) {
    const OrderQuantity q = getOrderTotalQuantityAndUnit(order);
    if (q.quantity <= 0)
        return std::nullopt;
    const VehicleCapacity cap = vehicleCapacityFor(driver, q.unit);
    if (!cap.applies)
        return std::nullopt;
    const double orderBase = normalizeToBase(q.unit, q.quantity);
    const double capBase = normalizeToBase(cap.unit, cap.capacity);
    if (orderBase <= 0 || capBase <= 0 || orderBase <= capBase)
        return std::nullopt;
    const double ratio = std::clamp(capBase / orderBase, 0.0, 1.0);
    const double fitting = ratio * q.quantity;
    const double remaining = q.quantity - fitting;
    if (remaining <= 0)
        return std::nullopt;
    return SplitHint{fitting, remaining, q.unit};
}

std::optional<SplitHint> splitHintFromDriver(const QVariantMap& order, const QVariantMap& driver) {
    const OrderQuantity q = getOrderTotalQuantityAndUnit(order);
    const QString orderUnit = q.unit.trimmed();
    auto remaining = firstPositiveQuantity(driver, {"remaining_qty", "remaining_quantity", "split_remaining_quantity",
                                                    "overflow_quantity"});
    auto fitting = firstPositiveQuantity(driver, {"fitting_qty", "fitting_quantity", "section_capacity",
                                                  "split_section_capacity"});
    QString unit = orderUnit;
    for (const char* key : {"split_unit", "quantity_unit", "order_unit"}) {
        const QString t = driver.value(key).toString().trimmed();
        if (!t.isEmpty()) {
            unit = t;
            break;
        }
    }
    if (!remaining && !fitting)
        return std::nullopt;
    if (!remaining) {
        if (*fitting >= q.quantity)
            return std::nullopt;
        remaining = q.quantity - *fitting;
    } else if (!fitting) {
        if (*remaining >= q.quantity)
            return std::nullopt;
        fitting = q.quantity - *remaining;
    }
    return SplitHint{*fitting, *remaining, unit};
}

std::optional<SplitHint> suggestedSplit(const QVariantMap& order, const QVariantMap& driver) {
    if (auto hint = calculateSuggestedSplitForDriver(order, driver))
        return hint;
    return splitHintFromDriver(order, driver);
}

} // namespace drivers
