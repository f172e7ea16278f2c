#pragma once

// The checkout's reading of cart lines, product records and addresses, and the texts it derives
// from them. Pure functions: every screen and payment flow of the checkout reads through these so
// that the amounts on screen and in the requests agree.

#include <optional>

#include <QColor>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include "cart/values/cart_line.h"
#include "utils/money.h"

class AppLocalizations;

namespace checkout {

// Only the boolean true (not 1, not "true").
bool isTrue(const QVariant& value);
// true or the number 1.
bool isTrueOrOne(const QVariant& value);

// The amount as every screen shows it (the display currency at its rate), German separators when
// numberFormat is "de".
QString formatCurrency(const Money& amount, const QString& numberFormat);
// The amount as it is charged: "$" and two decimals.
QString formatCharged(const Money& amount, const QString& numberFormat);
// Beside an amount shown converted: what is charged, in dollars, and at which rate it is shown;
// empty while amounts show as charged.
QString chargeNote(const AppLocalizations& l10n, const Money& amount, const QString& numberFormat);
// "$" and two decimals without grouping (the approval dialog and the cleaning fee).
QString plainDollars(const Money& amount);

// A number as it is; a text trimmed with "," read as "."; anything else, or a text that does
// not parse, 1. What is bought reads through readCartQuantity (cart_quantity.h), which refuses
// an unreadable quantity instead.
double parseCartQuantity(const QVariant& value);
// A price: numeric text parsed (0 when it does not parse), a number as it is, anything else 0;
// to the cent.
Money readPrice(const QVariant& value);

// The integer of a product id, or the integer its digits form ("p-12" → 12); none without digits.
std::optional<qint64> productIdOf(const QVariant& value);
// A variant index: an integer, else its text parsed as an integer, else 0.
qint64 variantIndexOf(const QVariant& value);

// The cart store's lines as the checkout reads them (productId, variantIdx, quantity, addedAt,
// name, price, unit, seller, category); a quantity that cannot be read goes as the server sent it.
QVariantList linesOfCart(const cart::CartLines& lines);

// The product loaded for a line, if any.
const QVariantMap* productFor(const QVariantMap& line, const QHash<QString, QVariantMap>& productDetails);

// Rate of one shipping type from the product's "shippingCosts" (a JSON object held as text).
// No costs, no such key or costs that cannot be read give 0; a decode failure is logged.
Money shippingRate(const QVariantMap& product, const QString& shippingType);
// rate × the line's quantity (readCartQuantity; an unreadable one ships nothing), rounded to the
// cent once; 0 without a product. For the delivery service this is an estimate only.
Money lineShippingEstimate(const QVariantMap& line, const QVariantMap* product, const QString& shippingType);
// What the checkout charges for a line's shipping: the estimate of a fixed-rate shipping; nothing
// for the delivery service, whose driver's price is charged once, when a driver is chosen.
Money lineShippingCost(const QVariantMap& line, const QVariantMap* product, const QString& shippingType);
bool shippingChargedLater(const QString& shippingType);
// Sum over the lines of their charged shipping cost.
Money shippingCost(const QVariantList& cartItems, const QHash<QString, QVariantMap>& productDetails,
                    const QMap<int, QString>& shippingTypes);
QString shippingTypeOf(const QMap<int, QString>& shippingTypes, int line);

// Unit prices, each the rule of one place:
// the item card: variant price (title gets " - " + variant) else product price, then the line's
// own price when that gives 0; 0 without a product.
struct CardPrice {
    Money unitPrice;
    QString title;
};
CardPrice itemCardPrice(const QVariantMap& line, const QVariantMap* product, const QString& fallbackTitle);
// The order summary: the variant's price when loaded and in range, else (or when 0) the line's.
Money summaryUnitPrice(const QVariantMap& line, const QVariantMap* product);
// The orders: the summary's price, so that the charge, the summary and the orders agree.
Money orderUnitPrice(const QVariantMap& line, const QVariantMap* product);

// One-line address text with the country at the end (see the item card).
QString formatAddressDisplay(const QVariantMap& address, const QString& noAddressText);

// Delivery-term code of a product ("EXW" without one) and its description.
QString incotermCode(const QVariantMap* product);
QString incotermDescription(const QString& code, const AppLocalizations& l10n);

// Card brand from the leading digits: visa, mastercard, amex, discover or card.
QString detectCardBrand(const QString& digits);
QList<QColor> cardGradient(const QString& brand, bool dark);
// "**** **** **** " and the last four, all stars below four characters.
QString maskedCardNumber(const QString& typed);

// The card-number field's filter: a blank after every fourth character when more follow; a
// selection left by the edit passes the text unchanged.
QString formatCardNumber(const QString& text, bool selectionCollapsed = true);
// The expiry field's filter: digits only, "/" after the first two.
QString formatExpiry(const QString& text);

// Shortest decimal form that reads back as the same number; whole numbers end in ".0".
QString shortestDecimal(double value);

// Saved payment records: the first present value of the keys, card keys looked up in "card" first.
QVariant savedCardValue(const QVariantMap& record, const QString& key);
bool savedCardIsDefault(const QVariantMap& record);

}  // namespace checkout

namespace checkout {

// One clean sentence for the user from a failure's printable text: the "Exception: " marks and
// the prefixes that wrapping calls put before a message ("Payment failed: ", "Payment creation
// failed: ", "Error creating order: ", ...) are dropped; a transport failure (no connection,
// time-out, unreadable reply) becomes a plain sentence about the connection or the server.
QString cleanFailureText(const QString& printable);

}  // namespace checkout
