/*
 * Flattens a product's loosely typed map into the typed values of the product sheet and of a
 * seller's profile. Both "of" functions unpack the product's record and pass the map to "read",
 * which does the work and also takes a map from elsewhere. The small readers at the top settle
 * what counts as absent, as a flag, as a decimal or as a list, so a value of an odd type ends as
 * an empty or zero field and never stops the read.
 */
#include "services/product_details.h"

#include <cmath>

#include "services/record_readers.h"

namespace catalogue {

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

// Stricter than the text form beside it: 12 gives an id, while "12" as text or 12.0 as a real
// gives none.
std::optional<qint64> strictInteger(const QVariant& value) {
    if (!isIntegerType(value))
        return std::nullopt;
    return value.toLongLong();
}

bool isTrueOrOne(const QVariant& value) {
    return (value.typeId() == QMetaType::Bool && value.toBool()) || (records::isNumber(value) && value.toDouble() == 1.0);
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

// Keeps absent and empty apart: a missing key or null gives nullopt, while a list or an object
// gives an empty text, so the caller still knows that something was there.
DetailField fieldOf(const QVariantMap& record, const char* key) {
    const QVariant v = record.value(QLatin1String(key));
    if (records::isNull(v))
        return std::nullopt;
    return records::textOf(v).value_or(QString());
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
        // Tested before any trimming, so only the exact text "null" counts as no list.
        if (text.isEmpty() || text == QLatin1String("null"))
            return {};
        QStringList items;
        // Empty parts are kept: "milk, ,soy" gives three entries, the middle one empty.
        for (const QString& part : text.split(QLatin1Char(',')))
            items << part.trimmed();
        return items;
    }
    return {};
}

VariantDetails readVariant(const QVariantMap& v) {
    VariantDetails s;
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
    s.imageMark = ValueMark::of(v.value(QStringLiteral("variantIdx")));
    return s;
}

ImageEntry readImage(const QVariant& entry) {
    ImageEntry image;
    // An entry that is no object still yields an empty image, so the images keep the count and the
    // positions of the record's list.
    if (entry.typeId() != QMetaType::QVariantMap)
        return image;
    const QVariantMap map = entry.toMap();
    for (const char* key : {"image_url", "imageUrl", "url"}) {
        const QVariant v = map.value(QLatin1String(key));
        // Only null or missing moves on to the next spelling. An empty "image_url" ends the search
        // with an empty source, even when "url" holds one.
        if (records::isNull(v))
            continue;
        image.sourceIsText = v.typeId() == QMetaType::QString;
        image.source = image.sourceIsText ? v.toString() : records::textOf(v).value_or(QString());
        break;
    }
    image.variantMark = ValueMark::of(
        records::value(map, {QStringLiteral("variant_index"), QStringLiteral("variantIndex"), QStringLiteral("variant_idx")}));
    return image;
}

}  // namespace

ValueMark ValueMark::of(const QVariant& value) {
    ValueMark m;
    if (records::isNull(value))
        return m;
    // Every numeric type is reduced to a double, so an integer 2 from one place and a real 2.0
    // from another compare equal.
    if (records::isNumber(value)) {
        m.kind = Kind::Number;
        m.number = value.toDouble();
    } else if (value.typeId() == QMetaType::QString) {
        m.kind = Kind::Text;
        m.text = value.toString();
    } else if (value.typeId() == QMetaType::Bool) {
        m.kind = Kind::Flag;
        m.flag = value.toBool();
    } else {
        m.kind = Kind::Other;
    }
    return m;
}

bool ValueMark::sameAs(const ValueMark& other) const {
    // Settled before the kinds are compared: none equals none and nothing else. Other reaches the
    // default below, so a mark made from a list does not even equal itself.
    if (kind == Kind::None || other.kind == Kind::None)
        return kind == other.kind;
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::Number:
        return number == other.number;
    case Kind::Text:
        return text == other.text;
    case Kind::Flag:
        return flag == other.flag;
    default:
        return false;
    }
}

// The pointer leads into the variants list: it holds only as long as these details live and the
// list is not changed.
const VariantDetails* ProductDetails::variant(int index) const {
    return index >= 0 && index < variants.size() ? &variants.at(index) : nullptr;
}

ProductDetails ProductDetails::of(const Product& product) { return read(product.toMap()); }

ProductDetails ProductDetails::read(const QVariantMap& r) {
    ProductDetails s;
    s.id = strictInteger(r.value(QStringLiteral("id")));
    s.idText = fieldOf(r, "id");
    s.name = fieldOf(r, "name");
    s.title = fieldOf(r, "title");
    s.username = fieldOf(r, "username");
    s.imageUrl = fieldOf(r, "image_url");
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
    // Three states: a missing or null key leaves it unset, 0 makes it false, 1 or true makes it
    // true.
    if (!records::isNull(r.value(QStringLiteral("tracking_available"))))
        s.trackingAvailable = isTrueOrOne(r.value(QStringLiteral("tracking_available")));
    s.cleaningCertificate = isTrueOrOne(r.value(QStringLiteral("cleaning_certificate")));
    const QVariant variants = r.value(QStringLiteral("variants"));
    // Kept beside the list itself because an empty "variants" sets it too, which the empty QList
    // alone could not tell from a missing key.
    s.hasVariantList = variants.typeId() == QMetaType::QVariantList;
    if (s.hasVariantList)
        for (const QVariant& v : variants.toList())
            s.variants.append(readVariant(v.toMap()));
    const QVariant images = r.value(QStringLiteral("images"));
    if (images.typeId() == QMetaType::QVariantList)
        for (const QVariant& entry : images.toList())
            s.images.append(readImage(entry));
    return s;
}

SellerListing SellerListing::of(const Product& product) { return read(product.toMap()); }

SellerListing SellerListing::read(const QVariantMap& record) {
    const auto textOf = [](const QVariant& v) { return records::textOf(v).value_or(QString()); };
    SellerListing l;
    l.title = records::textOf(records::value(record, {QStringLiteral("title")}));
    // A non-empty variant list is enough; whether a variant has a price of its own is not looked
    // at here.
    l.priced = records::has(record, {QStringLiteral("price")}) || !records::list(record, {QStringLiteral("variants")}).isEmpty();
    l.unit = records::text(record, {QStringLiteral("unit")});
    const QVariantList images = records::list(record, {QStringLiteral("images")});
    if (!images.isEmpty()) {
        // Only the first image counts. When it has no source the picture stays empty: the record's
        // own picture is read only if there are no images at all.
        const QVariant first = images.first();
        if (first.typeId() == QMetaType::QString)
            l.picture = first.toString();
        else
            l.picture = textOf(records::value(first.toMap(), {QStringLiteral("image_url"), QStringLiteral("imageUrl"), QStringLiteral("url")}));
    } else {
        l.picture = textOf(records::value(record, {QStringLiteral("image_url"), QStringLiteral("imageUrl"), QStringLiteral("image")}));
    }
    l.picture = l.picture.trimmed();
    const QVariant username = records::value(record, {QStringLiteral("username")});
    // Kept apart from the text form, since a username that is a list or an object is there and yet
    // has no text.
    l.hasUsername = username.isValid();
    l.username = records::textOf(username);
    l.createdAt = textOf(records::value(record, {QStringLiteral("created_at")}));
    l.city = textOf(records::value(record, {QStringLiteral("locationCity"), QStringLiteral("city")}));
    l.country = textOf(records::value(record, {QStringLiteral("locationCountry"), QStringLiteral("country")}));
    l.placeCity = textOf(records::value(record, {QStringLiteral("locationCity"), QStringLiteral("city"), QStringLiteral("businessCity")}));
    l.placeCountry =
        textOf(records::value(record, {QStringLiteral("locationCountry"), QStringLiteral("country"), QStringLiteral("businessCountry")}));
    return l;
}

}  // namespace catalogue
