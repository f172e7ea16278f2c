#pragma once

#include <optional>

#include <QString>
#include <QVariant>
#include <QVariantMap>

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

}  // namespace product_values
