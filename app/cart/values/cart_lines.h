#pragma once

#include <optional>

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "cart/values/cart_line.h"
#include "utils/money.h"

namespace catalogue {
struct Product;
}

// The cart's reading of its lines and their products into CartLine records, quantities and the
// money texts.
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

// The texts a line takes when the records name no product or seller.
struct LineTexts {
    QString unknownProduct;
    QString unknownSeller;
};

// One entry of a cart reply: the line's ids, quantity and addedAt, and what the entry itself
// holds of its product (shown while the product cannot be loaded). Empty texts: not given.
struct CartEntry {
    qint64 productId = 0;
    qint64 variantIdx = 0;
    std::optional<double> quantity;   // none: unreadable (CartLine::quantity)
    QVariant quantitySent;            // the server's unreadable quantity, as sent
    QVariant addedAt;
    QString name;
    Money price;
    QString unit;
    QString seller;
    QString category;
};

// A variant of a line's product. Empty texts: not given.
struct LineVariant {
    QString title;
    std::optional<Money> price;       // none when the variant gives no price
    QString unit;
    QString image;                    // image_url, else primary_image
};

// What a cart line reads of its product's record. Empty texts: not given.
struct LineProduct {
    std::optional<QString> name;      // name, else title
    std::optional<Money> price;
    QList<LineVariant> variants;      // none: sold as one
    QString seller;                   // username
    QString category;
    QString image;                    // image_url, else primary_image, else the first of images
};

// The entry of a cart reply for the line of productId and variantIdx.
CartEntry readCartEntry(qint64 productId, qint64 variantIdx, const QVariantMap& entry);
// The entries of a cart reply, in the server's order; no list (null) is an empty cart. A reply
// without success is a refusal (ApiException: the server's sentence, else refusedText); a list or
// entry of the wrong shape, or a variant index that is no whole number, is a FormatException. An
// entry whose product id cannot be read is left out.
QList<CartEntry> readCartReply(const QVariantMap& reply, const QString& refusedText);
LineProduct readLineProduct(const QVariantMap& product);
// The product of a product reply that says success; none otherwise.
std::optional<LineProduct> readProductReply(const QVariantMap& reply);
// The product decides a cart line: only a product the server says is gone, or one that is there
// without the line's variant, takes the line out of the cart.
bool productHasVariant(const LineProduct& product, qint64 variantIdx);

// The line of a cart entry and its product: the entry's ids, quantity and addedAt with the
// product's name (and the variant's title), unit price, unit, seller, category and picture.
// The unit price is the variant's (the first's when the index is past the end), else the
// product's; the picture the variant's, else the product's.
CartLine lineOf(const CartEntry& entry, const LineProduct& product, const LineTexts& texts);
// The same read from a server entry and a product record.
CartLine readLine(qint64 productId, qint64 variantIdx, const QVariantMap& serverLine, const QVariantMap& product,
                  const LineTexts& texts);
// The line of a product just added from its sheet: the quantity added and the product as the
// catalogue holds it, read as readLine reads them.
CartLine addedLine(qint64 productId, qint64 variantIdx, double quantity, const catalogue::Product& product,
                   const LineTexts& texts);
// A line whose product could not be loaded, from what the cart entry itself holds: its name,
// price and unit when it carries them.
CartLine lineFromEntry(const CartEntry& entry, const LineTexts& texts);

// (q + delta) x 100 to the nearest whole number, halves away from zero.
qint64 hundredthsAfterStep(double quantity, int delta);

// "€" + amount x rate (rounded to the cent) when the currency is "eur", else "$" + amount; two
// decimals, German separators when the number format is "de".
QString formatMoney(const Money& amount, const QString& currency, double exchangeRate, const QString& numberFormat);
// A line's total beside its unit price (MoneyDisplay::showLineTotal): in euros the shown unit
// price times the quantity, in dollars the line's own total.
QString formatLineTotal(const Money& unitPrice, double quantity, const QString& currency, double exchangeRate,
                        const QString& numberFormat);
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
QString quantitiesByUnit(const CartLines& lines, const QString& numberFormat);

}  // namespace cart
