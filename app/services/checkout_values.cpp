/*
 * Turns the loosely typed values of cart lines, product replies and saved payment records into the
 * checkout's figures and texts. A product record passes through LineProduct::read, and the price
 * and shipping functions then work on the resulting struct, or on a null pointer when a line has
 * no product loaded. Input that cannot be read mostly ends in a default (zero money, an empty
 * optional, a fixed text) instead of an error for the caller. formatCurrency, chargeNote and
 * cleanFailureText also ask the current money display or language at the time of the call, so the
 * same arguments can give another text later.
 */
#include "services/checkout_values.h"
#include "utils/entry_checks.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QRegularExpression>

#include "l10n/app_localizations.h"
#include "services/record_readers.h"
#include "utils/money_display.h"
#include "utils/number_formatters.h"

namespace checkout {

namespace {

// Looks at the stored type, not at what QVariant could convert: a variant holding the number 5 is
// not text here.
bool isText(const QVariant& v) { return v.typeId() == QMetaType::QString; }

std::optional<double> parseDecimal(const QString& text) {
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return d;
}

// The variant of a line when the product is loaded and its list holds the line's index.
const LineProduct::Variant* lineVariant(const cart::CartLine& line, const LineProduct* product) {
    // The null test has to come first, and the index is compared at its full width before the cast
    // to int below.
    if (!product || line.variantIdx < 0 || line.variantIdx >= product->variants.size())
        return nullptr;
    // The pointer leads into the product's own list, so it holds only while that product lives and
    // its variants are not altered.
    return &product->variants.at(int(line.variantIdx));
}

}  // namespace

// The type is tested first because QVariant::toBool would also turn the number 1 or the text "yes"
// into true.
bool isTrue(const QVariant& value) { return value.typeId() == QMetaType::Bool && value.toBool(); }

bool isTrueOrOne(const QVariant& value) {
    if (isTrue(value))
        return true;
    // Compared as a double, so an integer 1 and a decimal 1.0 both pass, while 0.5 and 2 do not.
    return records::isNumber(value) && value.toDouble() == 1.0;
}

// An empty format counts as "en" here, in formatCharged and in chargeNote; keep the three alike,
// or amounts shown side by side could differ in their separators.
QString formatCurrency(const Money& amount, const QString& numberFormat) {
    return MoneyDisplay::current().show(amount, numberFormat.isEmpty() ? QStringLiteral("en") : numberFormat);
}

QString formatCharged(const Money& amount, const QString& numberFormat) {
    return MoneyDisplay::charged(amount, numberFormat.isEmpty() ? QStringLiteral("en") : numberFormat);
}

QString chargeNote(const AppLocalizations& l10n, const Money& amount, const QString& numberFormat) {
    const MoneyDisplay& display = MoneyDisplay::current();
    if (!display.converts())
        return {};
    // One format serves both the amount and the rate, so the separators match within the sentence.
    const QString format = numberFormat.isEmpty() ? QStringLiteral("en") : numberFormat;
    return l10n.chargedInDollars(MoneyDisplay::charged(amount, format), display.rateText(format));
}

QString plainDollars(const Money& amount) { return QStringLiteral("$") + amount.toPlainText(); }

double parseCartQuantity(const QVariant& value) {
    if (records::isNumber(value))
        return value.toDouble();
    // A comma is taken as the decimal mark, not as grouping: " 2,5 " becomes "2.5" and reads as
    // 2.5, and "1,500" reads as 1.5. "1,234.5" turns into "1.234.5", which does not parse and
    // gives 1.
    if (isText(value))
        return parseDecimal(value.toString().trimmed().replace(QLatin1Char(','), QLatin1Char('.'))).value_or(1.0);
    return 1.0;
}

Money readPrice(const QVariant& value) {
    if (records::isNumber(value) || isText(value))
        return Money::read(value);
    return {};
}

namespace {

// "minOrder" as QVariant reads it as a number, when that is above 0.
std::optional<double> minimumOf(const QVariant& value) {
    bool ok = false;
    const double minimum = value.toDouble(&ok);
    // Numeric text passes too: "12" gives 12, while "0", -3 and "abc" give no minimum. Callers
    // therefore never see a minimum of zero or less.
    return ok && minimum > 0 ? std::optional<double>(minimum) : std::nullopt;
}

// Brings both shapes of the table, a decoded map or JSON text, to one QVariantMap, so the rates
// are read by a single loop.
QHash<QString, Money> shippingRatesOf(const QVariant& costs) {
    if (records::isNull(costs))
        return {};
    QVariantMap table;
    if (costs.typeId() == QMetaType::QVariantMap) {
        // Already decoded by the reply's parser: read it as the text would have been.
        table = costs.toMap();
    } else {
        const std::optional<QString> text = records::textOf(costs);
        // Text that does not open with a brace is dropped without a log line; only text that looks
        // like an object and then fails to parse is reported below.
        if (!text || !text->startsWith(QLatin1Char('{')))
            return {};
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            qDebug().noquote() << "Error parsing shipping costs: " +
                                      (error.error != QJsonParseError::NoError ? error.errorString()
                                                                               : QStringLiteral("not an object"));
            return {};
        }
        table = doc.object().toVariantMap();
    }
    QHash<QString, Money> rates;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        const QVariant rate = it.value();
        // Each key is kept even when its rate has no text form; such a rate is read from an empty
        // string.
        rates.insert(it.key(), records::isNumber(rate) ? Money::read(rate) : Money::read(records::textOf(rate).value_or(QString())));
    }
    return rates;
}

}  // namespace

// The success flag goes through isTrue, so a reply that says 1 is refused. Once it passes, the
// optional is filled whatever the "product" member held, so a result alone does not prove that the
// reply described a product.
std::optional<LineProduct> LineProduct::readReply(const QVariantMap& reply) {
    if (!isTrue(reply.value(QStringLiteral("success"))))
        return std::nullopt;
    return read(records::map(reply, {QStringLiteral("product")}));
}

QString defaultPaymentOf(const QVariantMap& reply) { return records::text(reply, {QStringLiteral("default_payment_product")}); }

// Has no failure result: a missing member leaves its field at the default, and an empty map gives
// a product without variants or shipping rates.
LineProduct LineProduct::read(const QVariantMap& product) {
    LineProduct p;
    p.name = records::text(product, {QStringLiteral("name")});
    p.unit = records::text(product, {QStringLiteral("unit")});
    p.incoterm = records::textOf(product.value(QStringLiteral("incoterm")));
    p.shippingRates = shippingRatesOf(product.value(QStringLiteral("shippingCosts")));
    p.offersCleaningCertificate = isTrueOrOne(product.value(QStringLiteral("offers_cleaning_certificate")));
    p.cleaningCertificateFee = Money::read(product.value(QStringLiteral("cleaning_certificate_fee")));
    const QVariant description = product.value(QStringLiteral("cleaning_certificate_description"));
    // Only a string is taken; a number is not converted and leaves the description empty.
    if (description.typeId() == QMetaType::QString)
        p.cleaningCertificateDescription = description.toString();
    p.minOrder = minimumOf(product.value(QStringLiteral("minOrder")));
    const QVariant variants = product.value(QStringLiteral("variants"));
    if (variants.typeId() == QMetaType::QVariantList) {
        for (const QVariant& raw : variants.toList()) {
            const QVariantMap v = raw.toMap();
            // An element that is not a map is still appended, as a blank variant, because a cart
            // line names its variant by position. Skipping the middle one of three would move the
            // third to index 1, and lines holding index 2 would lose their price.
            p.variants.append({readPrice(v.value(QStringLiteral("price"))), records::text(v, {QStringLiteral("title")}),
                               minimumOf(v.value(QStringLiteral("minOrder")))});
        }
    }
    return p;
}

const LineProduct* productFor(const cart::CartLine& line, const QHash<QString, LineProduct>& productDetails) {
    // The hash is keyed by the product id in decimal text, so whoever fills it must write the keys
    // the same way: id 42 under "42".
    auto it = productDetails.constFind(QString::number(line.productId));
    // The result points into the caller's hash; it must not be used after the hash is changed or
    // destroyed, nor taken from a temporary one.
    return it == productDetails.constEnd() ? nullptr : &it.value();
}

double lenientQuantity(const cart::CartLine& line) {
    // Tests whether a quantity is there, not its value, so a quantity of 0 stays 0. When none is
    // there, the sent value may still read as 1, whereas lineShippingEstimate counts the same line
    // as 0.
    return line.quantity ? *line.quantity : parseCartQuantity(line.quantitySent);
}

Money shippingRate(const LineProduct& product, const QString& shippingType) {
    return product.shippingRates.value(shippingType);
}

Money lineShippingEstimate(const cart::CartLine& line, const LineProduct* product, const QString& shippingType) {
    if (!product)
        return {};
    // A line whose quantity cannot be read is never bought, so it ships nothing.
    return shippingRate(*product, shippingType).times(line.quantity.value_or(0));
}

// The text must stay the same as the default in shippingTypeOf, which relies on it to make an
// unchosen line free of charge here.
bool shippingChargedLater(const QString& shippingType) { return shippingType == QLatin1String("movanta"); }

Money lineShippingCost(const cart::CartLine& line, const LineProduct* product, const QString& shippingType) {
    return shippingChargedLater(shippingType) ? Money() : lineShippingEstimate(line, product, shippingType);
}

QString shippingTypeOf(const QMap<int, QString>& shippingTypes, int line) {
    // A line without an entry counts as the delivery service and so adds nothing to shippingCost.
    return shippingTypes.value(line, QStringLiteral("movanta"));
}

Money shippingCost(const cart::CartLines& lines, const QHash<QString, LineProduct>& productDetails,
                    const QMap<int, QString>& shippingTypes) {
    Money total;
    for (int i = 0; i < lines.size(); ++i)
        total += lineShippingCost(lines.at(i), productFor(lines.at(i), productDetails), shippingTypeOf(shippingTypes, i));
    return total;
}

CardPrice itemCardPrice(const cart::CartLine& line, const LineProduct* product) {
    CardPrice result;
    result.title = line.name;
    if (const LineProduct::Variant* variant = lineVariant(line, product)) {
        result.unitPrice = variant->price;
        // product needs no test of its own: lineVariant returns a variant only when product is not
        // null.
        result.title = product->name + QStringLiteral(" - ") + variant->title;
    }
    // Price and title are settled apart: a variant priced 0 keeps its title on the card but takes
    // the line's price.
    if (result.unitPrice.isZero())
        result.unitPrice = line.unitPrice;
    return result;
}

// Follows the same price rule as itemCardPrice; change both together, or the card and the summary
// disagree. A variant at 0.00 on a line at 12.50 gives 12.50.
Money summaryUnitPrice(const cart::CartLine& line, const LineProduct* product) {
    Money price;
    if (const LineProduct::Variant* variant = lineVariant(line, product))
        price = variant->price;
    if (price.isZero())
        price = line.unitPrice;
    return price;
}

Money orderUnitPrice(const cart::CartLine& line, const LineProduct* product) {
    // The summary's figure: a variant without a price is not sold for nothing.
    return summaryUnitPrice(line, product);
}

QString formatAddressDisplay(const profile::Address& address, const QString& noAddressText) {
    const QString a = address.line.value_or(QString());
    const QString c = address.countryText();
    // Moves a leading country to the end: "Germany, Hauptstr. 1, Berlin" with the country
    // "Germany" has "ger" in its first part, so that part is dropped and the result is "Hauptstr.
    // 1, Berlin, Germany".
    if (a.contains(QLatin1Char(','))) {
        QStringList parts = a.split(QLatin1Char(','));
        for (QString& p : parts)
            p = p.trimmed();
        // A country shorter than three letters cannot be matched by its first three.
        if (parts.size() >= 2 && parts.first().size() > 2 && c.size() >= 3 &&
            parts.first().toLower().contains(c.toLower().left(3))) {
            return parts.mid(1).join(QStringLiteral(", ")) + QStringLiteral(", ") + c;
        }
    }
    // The country is appended only when the line does not already hold it in any letter case, so
    // "Hauptstr. 1, Berlin, Germany" stays as it is.
    if (!c.isEmpty() && !a.toLower().contains(c.toLower()))
        return a + QStringLiteral(", ") + c;
    return a.isEmpty() ? noAddressText : a;
}

QString incotermCode(const LineProduct* product) {
    if (!product)
        return QStringLiteral("EXW");
    const std::optional<QString>& code = product->incoterm;
    if (!code || code->isEmpty())
        return QStringLiteral("EXW");
    // Upper case matters because incotermDescription compares exactly: "fob" has to become "FOB"
    // to find its text. An unknown code passes through and gets the standard terms there.
    return code->toUpper();
}

QString incotermDescription(const QString& code, const AppLocalizations& l10n) {
    if (code == QLatin1String("EXW")) return l10n.exWorksSellerMakesGoodsAvailableAtTheirPre();
    if (code == QLatin1String("FCA")) return l10n.freeCarrierSellerDeliversToCarrierAtNamedP();
    if (code == QLatin1String("CPT")) return l10n.carriagePaidToSellerPaysFreightToDestinatio();
    if (code == QLatin1String("CIP")) return l10n.carriageAndInsurancePaidSellerPaysFreightAn();
    if (code == QLatin1String("DAP")) return l10n.deliveredAtPlaceSellerDeliversToNamedDestin();
    if (code == QLatin1String("DPU")) return l10n.deliveredAtPlaceUnloadedSellerDeliversAndUn();
    if (code == QLatin1String("DDP")) return l10n.deliveredDutyPaidSellerPaysAllCostsToDesti();
    if (code == QLatin1String("FAS")) return l10n.freeAlongsideShipSellerDeliversAlongsideVess();
    if (code == QLatin1String("FOB")) return l10n.freeOnBoardSellerDeliversGoodsOnBoardVesse();
    if (code == QLatin1String("CFR")) return l10n.costAndFreightSellerPaysFreightToDestinatio();
    if (code == QLatin1String("CIF")) return l10n.costInsuranceAndFreightSellerPaysFreightAnd();
    return l10n.standardDeliveryTerms();
}

QString detectCardBrand(const QString& digits) { return entry_checks::cardBrand(digits); }

// The brand is tested before the theme, so a known brand looks the same in light and dark; dark
// only chooses between the two fallback gradients.
QList<QColor> cardGradient(const QString& brand, bool dark) {
    auto c = [](QRgb v) { return QColor::fromRgba(v); };
    if (brand == QLatin1String("visa")) return {c(0xFF1A1F71), c(0xFF0D47A1), c(0xFF1565C0)};
    if (brand == QLatin1String("mastercard")) return {c(0xFFEB001B), c(0xFFF79E1B), c(0xFFFF9100)};
    if (brand == QLatin1String("amex")) return {c(0xFF006FCF), c(0xFF0288D1), c(0xFF00A3E0)};
    if (brand == QLatin1String("discover")) return {c(0xFFFF6000), c(0xFFFF7B00), c(0xFFFF9000)};
    if (dark) return {c(0xFF2C3E50), c(0xFF34495E), c(0xFF4A5568)};
    return {c(0xFF667EEA), c(0xFF764BA2), c(0xFF8B5CF6)};
}

QString maskedCardNumber(const QString& typed) {
    QString digits = typed;
    digits.remove(QLatin1Char(' '));
    // Counted after the blanks are gone: "42 4" holds three characters and shows only stars, while
    // "4242 42" shows "4242 42" reduced to its last four, "4242".
    if (digits.size() < 4)
        return QStringLiteral("**** **** **** ****");
    return QStringLiteral("**** **** **** ") + digits.right(4);
}

// Expects text without blanks, since each character counts towards the groups of four, blanks
// included.
QString formatCardNumber(const QString& text, bool selectionCollapsed) {
    if (!selectionCollapsed)
        return text;
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        out.append(text.at(i));
        // The second test keeps a blank from trailing: "4242" stays as it is and "42424" becomes
        // "4242 4".
        if ((i + 1) % 4 == 0 && i + 1 != text.size())
            out.append(QLatin1Char(' '));
    }
    return out;
}

// Takes out the slash with every other non-digit and sets it anew, so running it on its own result
// changes nothing: "12/3" becomes "123" and then "12/3" again. It only arranges digits and does
// not check the month: "1399" gives "13/99".
QString formatExpiry(const QString& text) {
    QString digits;
    for (QChar ch : text)
        if (ch.isDigit())
            digits.append(ch);
    if (digits.size() >= 2)
        return digits.left(2) + QLatin1Char('/') + digits.mid(2);
    return digits;
}

QString shortestDecimal(double value) {
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // 3 gives "3" and then "3.0", while 0.5 already has its point. Exponent forms, inf and nan are
    // left alone, as ".0" after them would not make a number.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1String("inf")) &&
        !text.contains(QLatin1String("nan")))
        text += QStringLiteral(".0");
    return text;
}

namespace {

// Turns a null member into the invalid variant that an absent one gives, so callers need only
// isValid and records compare equal whichever of the two was sent.
QVariant present(const QVariantMap& record, const QString& key) {
    const QVariant v = record.value(key);
    return records::isNull(v) ? QVariant() : v;
}

// The nested card's value, else the flat one, else the "card_" one.
std::optional<QString> cardValue(const QVariantMap& record, const QString& key) {
    // Presence decides the fallback, not readability. A null "last4" in the nested card lets the
    // search go on to "last4" and then "card_last4", but a value that is there ends it even if
    // textOf can make no text of it.
    QVariant v;
    const QVariant card = record.value(QStringLiteral("card"));
    if (card.typeId() == QMetaType::QVariantMap)
        v = present(card.toMap(), key);
    if (!v.isValid())
        v = present(record, key);
    if (!v.isValid())
        v = present(record, QStringLiteral("card_") + key);
    return records::textOf(v);
}

}  // namespace

std::optional<QString> SavedPayment::idText() const { return records::textOf(id); }

bool SavedPayment::isCheckoutKind() const {
    // The comparison is case-sensitive, so "Card" is not a checkout kind.
    return type == u"card" || type == u"sepa" || type == u"ach" || type == u"wire";
}

SavedPayment SavedPayment::read(const QVariant& value) {
    // A value that is not a map becomes an empty one, which gives a blank record and no failure.
    const QVariantMap m = value.toMap();
    SavedPayment s;
    s.id = present(m, QStringLiteral("id"));
    s.type = records::text(m, {QStringLiteral("type")});
    s.brand = cardValue(m, QStringLiteral("brand"));
    s.last4 = cardValue(m, QStringLiteral("last4"));
    s.expMonth = cardValue(m, QStringLiteral("exp_month"));
    s.expYear = cardValue(m, QStringLiteral("exp_year"));
    s.defaultCard = isTrue(m.value(QStringLiteral("is_default")));
    // defaultCard implies isDefault but not the reverse: a record with only "isDefault" true gets
    // the mark without being preselected.
    s.isDefault = s.defaultCard || isTrue(m.value(QStringLiteral("isDefault")));
    s.ibanLast4 = records::textOf(present(m, QStringLiteral("iban_last4")));
    s.accountNumberLast4 = records::textOf(present(m, QStringLiteral("account_number_last4")));
    s.routingNumber = records::textOf(present(m, QStringLiteral("routing_number")));
    s.bankCode = records::textOf(records::value(m, {QStringLiteral("swift_bic"), QStringLiteral("routing_number")}));
    s.accountHolderName = records::textOf(present(m, QStringLiteral("account_holder_name"))).value_or(QString());
    // These values bypass cardValue and textOf: they keep the type that was sent and come from the
    // flat keys alone. A "last4" found only in the nested card therefore fills last4 but leaves
    // last4Sent invalid.
    s.last4Sent = present(m, QStringLiteral("last4"));
    s.brandSent = present(m, QStringLiteral("brand"));
    s.ibanLast4Sent = present(m, QStringLiteral("iban_last4"));
    s.accountNumberLast4Sent = present(m, QStringLiteral("account_number_last4"));
    s.accountHolderNameSent = present(m, QStringLiteral("account_holder_name"));
    return s;
}

// Keeps length and order, one record for each value, so positions in the result match those in the
// reply.
QList<SavedPayment> SavedPayment::readAll(const QVariantList& values) {
    QList<SavedPayment> out;
    out.reserve(values.size());
    for (const QVariant& v : values)
        out.append(read(v));
    return out;
}

}  // namespace checkout

namespace checkout {

QString cleanFailureText(const QString& printable) {
    static const QStringList wrappers{
        QStringLiteral("Exception: "),           QStringLiteral("Payment failed: "),
        QStringLiteral("Payment creation failed: "), QStringLiteral("Error creating order: "),
        QStringLiteral("Error saving order: "),  QStringLiteral("Network error: "),
        QStringLiteral("Stripe payment error: ")};
    QString text = printable.trimmed();
    bool stripped = true;
    // Wrappers can nest in any order, so passes repeat until one strips nothing. "Network error:
    // Exception: Card declined" loses "Network error: " in the first pass and "Exception: " in the
    // second, because that wrapper stands earlier in the list. Each strip shortens the text, so
    // the loop ends.
    while (stripped) {
        stripped = false;
        for (const QString& w : wrappers) {
            if (text.startsWith(w)) {
                text = text.mid(w.size()).trimmed();
                stripped = true;
            }
        }
    }
    // The failure kinds are looked for only after stripping, since they may stand behind a
    // wrapper: "Exception: SocketException: ..." is recognised only once "Exception: " is gone.
    if (text.startsWith(QLatin1String("TimeoutException")))
        return AppLocalizations::current().requestTimeoutServerTookTooLongToRespond();
    if (text.startsWith(QLatin1String("SocketException")) || text.startsWith(QLatin1String("ClientException")) ||
        text.startsWith(QLatin1String("No internet connection")))
        return AppLocalizations::current().serverCannotBeReached();
    // Text that was empty, or has nothing left after stripping, gets this message too, so no blank
    // failure is passed on.
    if (text.startsWith(QLatin1String("FormatException")) || text.isEmpty())
        return AppLocalizations::current().feedErrorUnreadable();
    // Only the failure's own words reach this point; the translated sentences have already
    // returned. "Card declined" becomes "Card declined.", while "Try again?" keeps its mark.
    if (!text.endsWith(QLatin1Char('.')) && !text.endsWith(QLatin1Char('!')) && !text.endsWith(QLatin1Char('?')))
        text += QLatin1Char('.');
    return text;
}

}  // namespace checkout
