#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include "utils/money.h"

// How the product sheet reads loosely typed record values: through their text form, absent
// meaning a missing key or JSON null.
namespace product_values {

bool present(const QVariantMap& record, const char* key);
// The text form of the value, empty when absent (or a list or object).
QString textOr(const QVariantMap& record, const char* key);
// Neither empty nor the text "null".
bool isUsable(const QString& text);
// Integers only: a text or a number with a fraction part is none.
std::optional<qint64> strictInteger(const QVariant& value);
// The number 1 (a flag true is not).
bool equalsNumberOne(const QVariant& value);
// The number 1 or the flag true.
bool isTrueOrOne(const QVariant& value);
// The text form read as a whole number; "12.5", "12.0", a fractional number or any other text give 0.
qint64 wholeNumberOr0(const QVariant& value);
// A decimal read from the text form; 0 when absent or not a number.
double decimalOr0(const QVariant& value);
// Equality as the backend's values compare: numbers by value, texts by text, none equals none.
bool sameValue(const QVariant& a, const QVariant& b);

// A field as the sheet reads it: its text form, empty for a list or an object; none when the key
// is missing or null.
using Field = std::optional<QString>;

// What the sheet shows of one variant, read once from the record.
struct SheetVariant {
    Field title, subtitle, unit, mainCategory, minOrder, stock, longDesc;
    Field ingredients, origin, bioControlNr, dailyProduction, terpenes;
    // The nutrition values per 100 g: energy in kcal and kJ, fat, saturated fat, carbohydrates,
    // sugar, protein, salt.
    Field energyKcal, energyKj, fat, saturatedFat, carbs, sugar, protein, salt;
    // A list's entries as text, or a text's comma-separated parts trimmed ("null" or empty: none).
    QStringList features, allergens;
    bool organic = false;   // the number 1 or the flag true
    Money price;            // its decimal form at the cent; zero when it has none

    static SheetVariant read(const QVariantMap& variant);
};

// What the sheet shows of a product, read once from the record (the catalogue's packed one or
// the sheet's load).
struct SheetProduct {
    std::optional<qint64> id;   // an integer only
    Field name, title, username;
    Field locationStreet, locationZip, locationCity, locationCountry;
    Field views, createdAt;
    Field deliveryTime, deliveryArea, country, incoterm, wagonType, temperatureRequirements, temperatureUnit;
    std::optional<bool> trackingAvailable;   // the number 1 or the flag true; none when absent
    bool cleaningCertificate = false;        // the number 1 or the flag true
    bool hasVariantList = false;             // "variants" is a list
    QList<SheetVariant> variants;

    // The variant at the index, or none.
    const SheetVariant* variant(int index) const;
    static SheetProduct read(const QVariantMap& record);
};

}  // namespace product_values
