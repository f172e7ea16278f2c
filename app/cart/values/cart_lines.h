#pragma once

#include <optional>

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "utils/money.h"

// The cart's reading of its lines and their products: the normalised line handed to the checkout,
// the two price rules (the subtotal's and the row's), quantities and the money texts.
namespace cart {

// The one reading of a cart line's quantity (checkout::readCartQuantity), for the row, the subtotal
// and the orders. What it cannot read is no quantity: the line is shown as unreadable and refused
// at checkout, never counted or bought as 1.
std::optional<double> lineQuantity(const QVariant& value);

// A price: a number as it is, a text parsed as a decimal (unparsable: 0), anything else 0; to
// the cent.
Money priceValue(const QVariant& value);

// The product id of a server line: an integral number as it is, otherwise its text with every
// non-digit removed; nullopt when no digit remains.
std::optional<qint64> lineProductId(const QVariant& raw);

// The variant index of a server line: 0 when absent; nullopt when it is not a whole number.
std::optional<qint64> lineVariantIndex(const QVariant& raw);

// The variant a line shows: the one at index when inside the list, the first when the index is
// past the end of a non-empty list, none otherwise. outOfRange tells the second case (its title
// is not used).
std::optional<QVariantMap> chosenVariant(const QVariantMap& product, qint64 variantIdx, bool* outOfRange = nullptr);

// The normalised line: the server line's productId, variantIdx, quantity and addedAt with the
// product's name, price, unit, seller and category.
struct LineTexts {
    QString unknownProduct;
    QString unknownSeller;
};
// quantity is the line's quantity as lineQuantity reads it; a quantity it cannot read stays as the
// server sent it, so that every later reader refuses it too.
QVariantMap normalisedLine(qint64 productId, qint64 variantIdx, const QVariantMap& serverLine,
                           const QVariantMap& product, const LineTexts& texts);
// A line whose product could not be loaded, from what the cart itself holds: its name, price and
// unit when the server line carries them.
QVariantMap lineFromCartOnly(qint64 productId, qint64 variantIdx, const QVariantMap& serverLine, const LineTexts& texts);

// The unit price of a line: the row, the subtotal and the charge use this one figure.
Money lineUnitPrice(const QVariantMap& product, qint64 variantIdx);
Money rowPrice(const QVariantMap& product, qint64 variantIdx);

// How a product reply decides a cart line: only a product the server says is gone, or one that is
// there without the line's variant, takes the line out of the cart.
bool productHasVariant(const QVariantMap& product, qint64 variantIdx);

// (q + delta) x 100 to the nearest whole number, halves away from zero.
qint64 hundredthsAfterStep(double quantity, int delta);

// "€" + amount x rate (rounded to the cent) when the currency is "eur", else "$" + amount; two
// decimals, German separators when the number format is "de".
QString formatMoney(const Money& amount, const QString& currency, double exchangeRate, const QString& numberFormat);
// Two decimals with the number format's separators.
QString formatAmount(double amount, const QString& numberFormat);
// A quantity as "#,##0.00" in US English whatever the number format.
QString formatQuantity(double quantity);
// A quantity as the buyer reads and types it: at most two decimals, no trailing zeros, the number
// format's decimal mark ("12.5"; "12,5" when it is "de"); thousands grouped only when asked.
QString quantityText(double quantity, const QString& numberFormat, bool grouped = false);
// A typed quantity in hundredths of its unit (a third decimal rounds, halves up). The format's
// decimal mark is the decimal mark; the other mark groups thousands where it stands before groups
// of three digits, and is read as the decimal mark anywhere else ("2.5" is 2.5 in German too).
// Anything but a positive number of at most nine whole digits is nullopt: never a guess.
std::optional<qint64> typedQuantityHundredths(const QString& typed, const QString& numberFormat);
// "12.5 kg, 3 lb": the quantities of the lines summed per unit, units in the order they first
// appear; a line whose quantity cannot be read adds nothing.
QString quantitiesByUnit(const QVariantList& lines, const QString& numberFormat);

// The image a row shows: the chosen variant's image_url or primary_image, else the product's,
// else the first entry of its images list (url, else image_url); empty when none.
QString rowImageSource(const QVariantMap& product, qint64 variantIdx);

}  // namespace cart
