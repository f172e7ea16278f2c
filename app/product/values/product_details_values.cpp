#include "product/values/product_details_values.h"

#include <cmath>

#include "services/record_readers.h"

namespace product_values {

namespace {
bool isIntegerType(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}
}  // namespace

bool present(const QVariantMap& record, const char* key) {
    return !records::isNull(record.value(QLatin1String(key)));
}

QString textOr(const QVariantMap& record, const char* key) {
    return records::textOf(record.value(QLatin1String(key))).value_or(QString());
}

bool isUsable(const QString& text) {
    return !text.isEmpty() && text != QLatin1String("null");
}

std::optional<qint64> strictInteger(const QVariant& value) {
    if (!isIntegerType(value))
        return std::nullopt;
    return value.toLongLong();
}

bool equalsNumberOne(const QVariant& value) {
    return records::isNumber(value) && value.toDouble() == 1.0;
}

bool isTrueOrOne(const QVariant& value) {
    return (value.typeId() == QMetaType::Bool && value.toBool()) || equalsNumberOne(value);
}

qint64 wholeNumberOr0(const QVariant& value) {
    if (isIntegerType(value))
        return value.toLongLong();
    // A number with a fraction part (even .0) has no whole-number text form.
    if (value.typeId() != QMetaType::QString)
        return 0;
    bool ok = false;
    const qint64 n = value.toString().trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

double decimalOr0(const QVariant& value) {
    if (records::isNumber(value))
        return value.toDouble();
    if (value.typeId() != QMetaType::QString)
        return 0;
    bool ok = false;
    const double d = value.toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0;
}

bool sameValue(const QVariant& a, const QVariant& b) {
    const bool aNone = records::isNull(a), bNone = records::isNull(b);
    if (aNone || bNone)
        return aNone && bNone;
    if (records::isNumber(a) && records::isNumber(b))
        return a.toDouble() == b.toDouble();
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
        return a.toString() == b.toString();
    if (a.typeId() == QMetaType::Bool && b.typeId() == QMetaType::Bool)
        return a.toBool() == b.toBool();
    return false;
}

namespace {

Field fieldOf(const QVariantMap& record, const char* key) {
    if (!present(record, key))
        return std::nullopt;
    return textOr(record, key);
}

QStringList listOf(const QVariant& value) {
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        QStringList items;
        for (const QVariant& item : value.toList())
            items << records::textOf(item).value_or(QString());
        return items;
    }
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (!isUsable(text))
            return {};
        QStringList items;
        for (const QString& part : text.split(QLatin1Char(',')))
            items << part.trimmed();
        return items;
    }
    return {};
}

}  // namespace

SheetVariant SheetVariant::read(const QVariantMap& v) {
    SheetVariant s;
    s.title = fieldOf(v, "title");
    s.subtitle = fieldOf(v, "subtitle");
    s.unit = fieldOf(v, "unit");
    s.mainCategory = fieldOf(v, "mainCategory");
    s.minOrder = fieldOf(v, "minOrder");
    s.stock = fieldOf(v, "stock");
    s.longDesc = fieldOf(v, "longDesc");
    s.ingredients = fieldOf(v, "ingredients");
    s.origin = fieldOf(v, "origin");
    s.bioControlNr = fieldOf(v, "bioControlNr");
    s.dailyProduction = fieldOf(v, "dailyProduction");
    s.terpenes = fieldOf(v, "terpenes");
    s.energyKcal = fieldOf(v, "nutr_energy_kcal");
    s.energyKj = fieldOf(v, "nutr_energy_kj");
    s.fat = fieldOf(v, "nutr_fat");
    s.saturatedFat = fieldOf(v, "nutr_fsat");
    s.carbs = fieldOf(v, "nutr_carb");
    s.sugar = fieldOf(v, "nutr_sugar");
    s.protein = fieldOf(v, "nutr_protein");
    s.salt = fieldOf(v, "nutr_salt");
    s.features = listOf(v.value(QStringLiteral("features")));
    s.allergens = listOf(v.value(QStringLiteral("allergens")));
    s.organic = isTrueOrOne(v.value(QStringLiteral("organic")));
    s.price = Money::fromMajor(decimalOr0(v.value(QStringLiteral("price"))));
    return s;
}

const SheetVariant* SheetProduct::variant(int index) const {
    return index >= 0 && index < variants.size() ? &variants.at(index) : nullptr;
}

SheetProduct SheetProduct::read(const QVariantMap& r) {
    SheetProduct s;
    s.id = strictInteger(r.value(QStringLiteral("id")));
    s.name = fieldOf(r, "name");
    s.title = fieldOf(r, "title");
    s.username = fieldOf(r, "username");
    s.locationStreet = fieldOf(r, "locationStreet");
    s.locationZip = fieldOf(r, "locationZip");
    s.locationCity = fieldOf(r, "locationCity");
    s.locationCountry = fieldOf(r, "locationCountry");
    s.views = fieldOf(r, "views");
    s.createdAt = fieldOf(r, "created_at");
    s.deliveryTime = fieldOf(r, "deliveryTime");
    s.deliveryArea = fieldOf(r, "delivery_area");
    s.country = fieldOf(r, "country");
    s.incoterm = fieldOf(r, "incoterm");
    s.wagonType = fieldOf(r, "wagon_type");
    s.temperatureRequirements = fieldOf(r, "temperature_requirements");
    s.temperatureUnit = fieldOf(r, "temperature_unit");
    if (present(r, "tracking_available"))
        s.trackingAvailable = isTrueOrOne(r.value(QStringLiteral("tracking_available")));
    s.cleaningCertificate = isTrueOrOne(r.value(QStringLiteral("cleaning_certificate")));
    const QVariant variants = r.value(QStringLiteral("variants"));
    s.hasVariantList = variants.typeId() == QMetaType::QVariantList;
    if (s.hasVariantList)
        for (const QVariant& v : variants.toList())
            s.variants.append(SheetVariant::read(v.toMap()));
    return s;
}

}  // namespace product_values
