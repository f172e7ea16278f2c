#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include "services/product_record.h"
#include "utils/money.h"

// What the product sheet shows of a record, read once from the catalogue's packed record or the
// sheet's own load: every field as its text form, absent meaning a missing key or JSON null.
namespace catalogue {

// A field's text form, empty for a list or an object; none when the key is missing or null.
using DetailField = std::optional<QString>;

// A scalar kept to compare as the backend does: numbers by value, texts by text, flags by flag;
// none (a missing key or null) equals only none, and a list or an object equals nothing.
struct ValueMark {
    enum class Kind { None, Number, Text, Flag, Other };
    Kind kind = Kind::None;
    double number = 0;
    QString text;
    bool flag = false;

    static ValueMark of(const QVariant& value);
    bool sameAs(const ValueMark& other) const;
};

// One entry of a product's "images".
struct ImageEntry {
    // "image_url", else "imageUrl", else "url", the first that is there: its text form, empty
    // when none is (or the entry is no object).
    QString source;
    bool sourceIsText = false;   // that value was text, not a number or a flag
    ValueMark variantMark;       // "variant_index", else "variantIndex", else "variant_idx"

    static ImageEntry withSource(const QString& source) { return {source, true, {}}; }
};

struct VariantDetails {
    DetailField title, subtitle, unit, mainCategory, minOrder, stock, longDesc;
    DetailField ingredients, origin, bioControlNr, dailyProduction, terpenes;
    // The nutrition values per 100 g: energy in kcal and kJ, fat, saturated fat, carbohydrates,
    // sugar, protein, salt.
    DetailField energyKcal, energyKj, fat, saturatedFat, carbs, sugar, protein, salt;
    // A list's entries as text, or a text's comma-separated parts trimmed ("null" or empty: none).
    QStringList features, allergens;
    bool organic = false;   // the number 1 or the flag true
    Money price;            // its decimal form at the cent; zero when it has none
    ValueMark imageMark;    // "variantIdx": the images of this variant carry it
};

struct ProductDetails {
    std::optional<qint64> id;   // an integer only
    DetailField idText;
    DetailField name, title, username, imageUrl;
    DetailField locationStreet, locationZip, locationCity, locationCountry;
    DetailField views, createdAt;
    DetailField deliveryTime, deliveryArea, country, incoterm, wagonType, temperatureRequirements, temperatureUnit;
    std::optional<bool> trackingAvailable;   // the number 1 or the flag true; none when absent
    bool cleaningCertificate = false;        // the number 1 or the flag true
    bool hasVariantList = false;             // "variants" is a list
    QList<VariantDetails> variants;
    QList<ImageEntry> images;                // "images", when a list

    // The variant at the index, or none.
    const VariantDetails* variant(int index) const;

    static ProductDetails of(const Product& product);
    static ProductDetails read(const QVariantMap& record);
};

// What a seller's profile lists of one of the seller's products.
struct SellerListing {
    std::optional<QString> title;   // "title" as text
    bool priced = false;            // the record names a price or a variant
    QString unit;                   // the record's own "unit"
    QString picture;                // the first image's source, else the record's own picture; trimmed
    bool hasUsername = false;       // "username" is there and not null
    std::optional<QString> username;  // its text form
    QString createdAt;
    QString city, country;          // "locationCity" or "city"; "locationCountry" or "country"
    QString placeCity, placeCountry;  // those, else the business's

    static SellerListing of(const Product& product);
    static SellerListing read(const QVariantMap& record);
};

}  // namespace catalogue
