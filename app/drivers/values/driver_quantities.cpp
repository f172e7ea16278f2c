#include "drivers/values/driver_quantities.h"

#include <algorithm>
#include <cmath>

#include <QDebug>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include "drivers/values/driver_metrics.h"
#include "services/record_readers.h"

namespace drivers {

namespace {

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

QVariant firstPresent(const QVariantMap& map, const QStringList& keys) {
    for (const QString& key : keys) {
        const QVariant v = map.value(key);
        if (isPresent(v))
            return v;
    }
    return {};
}

std::optional<double> readQuantityHere(const QVariant& v);

std::optional<double> firstPositiveQuantity(const QVariantMap& driver, const QStringList& keys) {
    for (const QString& key : keys) {
        const QVariant v = driver.value(key);
        if (!isPresent(v))
            continue;
        const auto q = readQuantityHere(v);
        if (q && *q > 0)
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

namespace {
// The number part of a quantity text, with "," and "." as decimal point or thousands grouping.
std::optional<double> readNumberText(QString t) {
    if (t.isEmpty() || !t.at(0).isDigit())
        return std::nullopt;
    const qsizetype comma = t.lastIndexOf(','), dot = t.lastIndexOf('.');
    static const QRegularExpression groupedComma(QStringLiteral("^\\d{1,3}(,\\d{3})+(\\.\\d+)?$"));
    static const QRegularExpression groupedDot(QStringLiteral("^\\d{1,3}(\\.\\d{3})+(,\\d+)?$"));
    if (comma >= 0 && dot >= 0) {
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
        if (groupedComma.match(t).hasMatch())
            t.remove(',');              // 12,500
        else if (t.count(',') == 1)
            t.replace(',', '.');        // 12,5
        else
            return std::nullopt;
    } else if (dot >= 0 && t.count('.') > 1) {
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
    return readNumberText(m.captured(1));
}

double parseQuantity(const QVariant& value) {
    if (!isPresent(value))
        return 1;
    return readQuantity(value).value_or(0);
}

namespace {
std::optional<double> readQuantityHere(const QVariant& v) { return readQuantity(v); }
} // namespace

bool isKnownUnit(const QString& unit) { return unitFactors().contains(unit.trimmed().toLower()); }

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
        return {readQuantity(total).value_or(0), totalUnit};
    const QVariantList items = order.value("items").toList();
    if (items.isEmpty())
        return {0, QStringLiteral("kg")};
    struct Line {
        double quantity;
        QString unit;
    };
    QList<Line> lines;
    for (const QVariant& entry : items) {
        const QVariantMap item = entry.toMap();
        const QVariant q = firstPresent(item, {"quantity", "qty", "amount"});
        const std::optional<double> quantity = q.isValid() ? readQuantity(q) : std::optional<double>(1);
        if (!quantity)
            return {0, getItemUnit(item)};   // a line that cannot be read leaves the total unknown
        lines << Line{*quantity, getItemUnit(item)};
    }
    bool same = true;
    for (const Line& l : lines)
        same = same && l.unit == lines.first().unit;
    double sum = 0;
    if (same) {
        for (const Line& l : lines)
            sum += l.quantity;
        return {sum, lines.first().unit};
    }
    // Different units add up only through their sizes: weights in kg, volumes in litres.
    const bool volume = isVolumeUnit(lines.first().unit);
    for (const Line& l : lines) {
        if (!isKnownUnit(l.unit) || isVolumeUnit(l.unit) != volume)
            return {0, QStringLiteral("kg")};
        sum += normalizeToBase(l.unit, l.quantity);
    }
    if (volume)
        return {sum / 0.001, QStringLiteral("l")};
    return {sum, QStringLiteral("kg")};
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
    // A vehicle without a readable capacity has none; it is not taken for one unit.
    const auto capacity = readQuantity(driver.value(volume ? "cargo_capacity" : "payload_capacity"));
    c.capacity = capacity.value_or(0);
    c.unit = driver.value(volume ? "cargo_unit" : "payload_unit").toString();
    c.applies = capacity && c.capacity > 0 && !c.unit.isEmpty() && isKnownUnit(c.unit) && isKnownUnit(orderUnit) &&
                isVolumeUnit(c.unit) == volume;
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
    // The driver's proposal is only taken when it splits this order: both parts above 0 and
    // together the order's quantity, in the hint's unit.
    double total = q.quantity;
    if (unit.compare(orderUnit, Qt::CaseInsensitive) != 0) {
        if (!isKnownUnit(unit) || !isKnownUnit(orderUnit) || isVolumeUnit(unit) != isVolumeUnit(orderUnit))
            return std::nullopt;
        total = normalizeToBase(orderUnit, q.quantity) / normalizeToBase(unit, 1);
    }
    if (total <= 0)
        return std::nullopt;
    if (!remaining) {
        if (*fitting >= total)
            return std::nullopt;
        remaining = total - *fitting;
    } else if (!fitting) {
        if (*remaining >= total)
            return std::nullopt;
        fitting = total - *remaining;
    } else if (std::abs(*fitting + *remaining - total) > 1e-6 * std::max(1.0, total)) {
        return std::nullopt;
    }
    return SplitHint{*fitting, *remaining, unit};
}

std::optional<SplitHint> suggestedSplit(const QVariantMap& order, const QVariantMap& driver) {
    if (auto hint = calculateSuggestedSplitForDriver(order, driver))
        return hint;
    return splitHintFromDriver(order, driver);
}

} // namespace drivers
