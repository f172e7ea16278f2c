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
#include "profile/values/address.h"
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

// A cart line's product as the checkout reads it, once, from the product reply: what its card,
// the summary, the shipping, the cleaning certificate and the orders take of it.
struct LineProduct {
    struct Variant {
        Money price;                      // readPrice of its "price"
        QString title;
        std::optional<double> minOrder;   // its "minOrder" as a number above 0
    };
    QString name;
    QString unit;
    std::optional<QString> incoterm;      // as sent, when it is text (or a number)
    // The rate of each shipping type, from "shippingCosts" (an object, or a JSON object held as
    // text); none when there are none or they cannot be read.
    QHash<QString, Money> shippingRates;
    bool offersCleaningCertificate = false;   // the flag true or the number 1
    Money cleaningCertificateFee;             // a number, or numeric text
    QString cleaningCertificateDescription;   // a non-empty text, else empty
    std::optional<double> minOrder;           // the product's "minOrder" as a number above 0
    QList<Variant> variants;                  // when "variants" is a list

    static LineProduct read(const QVariantMap& product);
    // The product of a product reply that says success (the boolean true); none otherwise.
    static std::optional<LineProduct> readReply(const QVariantMap& reply);
};

// The payment kind (or saved method's id) the payment defaults name; empty when none.
QString defaultPaymentOf(const QVariantMap& reply);

// The product loaded for a line, if any.
const LineProduct* productFor(const cart::CartLine& line, const QHash<QString, LineProduct>& productDetails);

// What the net-terms and transfer orders buy of a line: its quantity, else the quantity the
// server sent read leniently (parseCartQuantity).
double lenientQuantity(const cart::CartLine& line);

// Rate of one shipping type; 0 without one.
Money shippingRate(const LineProduct& product, const QString& shippingType);
// rate × the line's quantity (an unreadable one ships nothing), rounded to the cent once; 0
// without a product. For the delivery service this is an estimate only.
Money lineShippingEstimate(const cart::CartLine& line, const LineProduct* product, const QString& shippingType);
// What the checkout charges for a line's shipping: the estimate of a fixed-rate shipping; nothing
// for the delivery service, whose driver's price is charged once, when a driver is chosen.
Money lineShippingCost(const cart::CartLine& line, const LineProduct* product, const QString& shippingType);
bool shippingChargedLater(const QString& shippingType);
// Sum over the lines of their charged shipping cost.
Money shippingCost(const cart::CartLines& lines, const QHash<QString, LineProduct>& productDetails,
                    const QMap<int, QString>& shippingTypes);
QString shippingTypeOf(const QMap<int, QString>& shippingTypes, int line);

// Unit prices, each the rule of one place:
// the item card: the variant's price (the title then the product's name, " - " and the variant's
// title) when the product is loaded and holds the line's variant, else the line's name; the
// line's own price when that gives 0.
struct CardPrice {
    Money unitPrice;
    QString title;
};
CardPrice itemCardPrice(const cart::CartLine& line, const LineProduct* product);
// The order summary: the variant's price when loaded and in range, else (or when 0) the line's.
Money summaryUnitPrice(const cart::CartLine& line, const LineProduct* product);
// The orders: the summary's price, so that the charge, the summary and the orders agree.
Money orderUnitPrice(const cart::CartLine& line, const LineProduct* product);

// One-line address text with the country at the end (see the item card).
QString formatAddressDisplay(const profile::Address& address, const QString& noAddressText);

// Delivery-term code of a product ("EXW" without one) and its description.
QString incotermCode(const LineProduct* product);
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

// A saved card or bank account as the checkout reads it, once, from the saved cards or the
// payment methods reply. Card values come from the nested "card" object, else the flat keys,
// else the "card_" ones; the values the payment data send back ride along as the server sent them.
struct SavedPayment {
    QVariant id;                   // as sent; invalid when absent or null
    QString type;                  // "card", "sepa", "ach", "wire" or another kind as sent
    std::optional<QString> brand;
    std::optional<QString> last4;
    std::optional<QString> expMonth;
    std::optional<QString> expYear;
    bool isDefault = false;        // is_default or isDefault true: the card picture's mark
    bool defaultCard = false;      // is_default true: the saved card preselected
    std::optional<QString> ibanLast4;
    std::optional<QString> accountNumberLast4;
    std::optional<QString> routingNumber;
    std::optional<QString> bankCode;   // swift_bic, else routing_number (a wire's)
    QString accountHolderName;
    // What the payment data carry, as the server sent it (invalid when absent or null).
    QVariant last4Sent;            // the flat "last4"
    QVariant brandSent;            // the flat "brand"
    QVariant ibanLast4Sent;
    QVariant accountNumberLast4Sent;
    QVariant accountHolderNameSent;

    std::optional<QString> idText() const;
    // A kind the checkout can charge: card, sepa, ach or wire.
    bool isCheckoutKind() const;
    // The same saved record (their ids as sent are equal).
    bool sameAs(const SavedPayment& other) const { return id == other.id; }

    static SavedPayment read(const QVariant& record);
    static QList<SavedPayment> readAll(const QVariantList& records);
    bool operator==(const SavedPayment&) const = default;
};

}  // namespace checkout

namespace checkout {

// One clean sentence for the user from a failure's printable text: the "Exception: " marks and
// the prefixes that wrapping calls put before a message ("Payment failed: ", "Payment creation
// failed: ", "Error creating order: ", ...) are dropped; a transport failure (no connection,
// time-out, unreadable reply) becomes a plain sentence about the connection or the server.
QString cleanFailureText(const QString& printable);

}  // namespace checkout
