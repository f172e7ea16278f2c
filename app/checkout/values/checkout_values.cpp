/*
 * Turns loosely typed cart, product, address and card records into the prices, shipping costs and
 * texts that checkout displays. Cart lines are flattened into maps, each line is matched to its
 * loaded product by a normalised id, and the pair then yields a unit price and a shipping cost. A
 * null product pointer stands for one that is not loaded, and the pricing functions accept it.
 * Input that cannot be read mostly ends in a fallback value or an empty optional instead of an
 * error. Shipping choices are tied to lines by position, so the cart list and the choice map must
 * stay in step.
 */
#include "checkout/values/checkout_values.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QRegularExpression>

#include "checkout/values/cart_quantity.h"
#include "l10n/app_localizations.h"
#include "services/record_readers.h"
#include "utils/money_display.h"
#include "utils/number_formatters.h"

namespace checkout {

namespace {

bool isInteger(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

bool isText(const QVariant& v) { return v.typeId() == QMetaType::QString; }

std::optional<double> parseDecimal(const QString& text) {
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return d;
}

// The variant of a line when the product is loaded, the line names one and the list holds it.
std::optional<QVariantMap> lineVariant(const QVariantMap& line, const QVariantMap* product) {
    if (!product)
        return std::nullopt;
    const QVariant idx = line.value(QStringLiteral("variantIdx"));
    if (records::isNull(idx))
        return std::nullopt;
    const std::optional<qint64> index = records::integerOf(idx);
    const QVariant variants = product->value(QStringLiteral("variants"));
    // An index that cannot be read as an integer, or is negative, counts as no variant, as does a
    // product whose variants are not a list.
    if (!index || *index < 0 || variants.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList list = variants.toList();
    // A list of 3 variants accepts indexes 0 to 2; an index left over from a longer list gives no
    // variant.
    if (*index >= list.size())
        return std::nullopt;
    return list.at(int(*index)).toMap();
}

}  // namespace

// Accepts only a real boolean; a number or a text such as "true" gives false.
bool isTrue(const QVariant& value) { return value.typeId() == QMetaType::Bool && value.toBool(); }

bool isTrueOrOne(const QVariant& value) {
    if (isTrue(value))
        return true;
    return records::isNumber(value) && value.toDouble() == 1.0;
}

// Shows the amount through the current display settings, whereas formatCharged goes through
// MoneyDisplay::charged and does not consult them here. Both use "en" when no number format is
// given.
QString formatCurrency(const Money& amount, const QString& numberFormat) {
    return MoneyDisplay::current().show(amount, numberFormat.isEmpty() ? QStringLiteral("en") : numberFormat);
}

QString formatCharged(const Money& amount, const QString& numberFormat) {
    return MoneyDisplay::charged(amount, numberFormat.isEmpty() ? QStringLiteral("en") : numberFormat);
}

// Gives an empty text when the current display does not convert, so there is no note to show in
// that case.
QString chargeNote(const AppLocalizations& l10n, const Money& amount, const QString& numberFormat) {
    const MoneyDisplay& display = MoneyDisplay::current();
    if (!display.converts())
        return {};
    const QString format = numberFormat.isEmpty() ? QStringLiteral("en") : numberFormat;
    return l10n.chargedInDollars(MoneyDisplay::charged(amount, format), display.rateText(format));
}

QString plainDollars(const Money& amount) { return QStringLiteral("$") + amount.toPlainText(); }

// A decimal comma is accepted: "2,5" becomes "2.5" and gives 2.5. Unreadable text and other types
// count as 1.0, unlike lineShippingEstimate, which takes an unreadable quantity as 0.
double parseCartQuantity(const QVariant& value) {
    if (records::isNumber(value))
        return value.toDouble();
    if (isText(value))
        return parseDecimal(value.toString().trimmed().replace(QLatin1Char(','), QLatin1Char('.'))).value_or(1.0);
    return 1.0;
}

// Types other than number or text give a default Money, which itemCardPrice and summaryUnitPrice
// test with isZero to move on to the price on the line.
Money readPrice(const QVariant& value) {
    if (records::isNumber(value) || isText(value))
        return Money::read(value);
    return {};
}

// Brings the different forms of an id to one integer: 42, 42.0 and "SKU-0042" all give 42. For
// text, digits are gathered from the whole string, so "12-34" gives 1234.
std::optional<qint64> productIdOf(const QVariant& value) {
    if (isInteger(value))
        return value.toLongLong();
    if (value.typeId() == QMetaType::Double) {
        const double d = value.toDouble();
        if (d == double(qint64(d)))
            return qint64(d);
    }
    if (records::isNull(value))
        return std::nullopt;
    const std::optional<QString> text = records::textOf(value);
    if (!text)
        return std::nullopt;
    QString digits;
    // Compares with ASCII digits because QChar::isDigit would also let in digits of other scripts.
    for (QChar c : *text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    if (digits.isEmpty())
        return std::nullopt;
    // A run of digits too large for qint64 fails to convert and gives no id instead of a wrong
    // one.
    bool ok = false;
    const qint64 id = digits.toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

// Null, a double or unreadable text gives 0, the first index. lineVariant differs: there a null
// index means that no variant was chosen.
qint64 variantIndexOf(const QVariant& value) {
    if (isInteger(value))
        return value.toLongLong();
    if (isText(value)) {
        bool ok = false;
        const qint64 v = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return v;
    }
    return 0;
}

// The keys written here are the ones the functions below look up, so rename them in both places.
// The price travels as plain text, which readPrice accepts. When a line has no parsed quantity,
// the value as sent is passed on, leaving its reading to later code.
QVariantList linesOfCart(const cart::CartLines& lines) {
    QVariantList out;
    out.reserve(lines.size());
    for (const cart::CartLine& line : lines)
        out << QVariantMap{
            {QStringLiteral("productId"), line.productId},
            {QStringLiteral("variantIdx"), line.variantIdx},
            {QStringLiteral("quantity"), line.quantity ? QVariant(*line.quantity) : line.quantitySent},
            {QStringLiteral("addedAt"), line.addedAt},
            {QStringLiteral("name"), line.name},
            {QStringLiteral("price"), line.unitPrice.toPlainText()},
            {QStringLiteral("unit"), line.unit},
            {QStringLiteral("seller"), line.seller},
            {QStringLiteral("category"), line.category},
        };
    return out;
}

// The result points into productDetails, so it is valid only while that hash lives unchanged; do
// not pass a temporary. Keys must be plain decimal ids: "SKU-0042" on the line looks up "42".
const QVariantMap* productFor(const QVariantMap& line, const QHash<QString, QVariantMap>& productDetails) {
    const std::optional<qint64> id = productIdOf(line.value(QStringLiteral("productId")));
    if (!id)
        return nullptr;
    auto it = productDetails.constFind(QString::number(*id));
    return it == productDetails.constEnd() ? nullptr : &it.value();
}

// Looks up the rate for one unit. The table may be a decoded map or JSON text such as {"movanta":
// 4.5}. A missing table, broken JSON or an unlisted shipping type gives a default Money.
Money shippingRate(const QVariantMap& product, const QString& shippingType) {
    const QVariant costs = product.value(QStringLiteral("shippingCosts"));
    if (records::isNull(costs))
        return {};
    QVariantMap table;
    if (costs.typeId() == QMetaType::QVariantMap) {
        // Already decoded by the reply's parser: read it as the text would have been.
        table = costs.toMap();
    } else {
        const std::optional<QString> text = records::textOf(costs);
        // Text that does not open with a brace is turned away before parsing, so it leaves no
        // entry in the debug log.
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
    if (!table.contains(shippingType))
        return {};
    const QVariant rate = table.value(shippingType);
    if (records::isNumber(rate))
        return Money::read(rate);
    return Money::read(records::textOf(rate).value_or(QString()));
}

// Multiplies the unit rate by the quantity whatever the shipping type: a rate of 4.50 and a
// quantity of 3 give 13.50. Types charged later get a figure here too, while lineShippingCost
// leaves them out.
Money lineShippingEstimate(const QVariantMap& line, const QVariantMap* product, const QString& shippingType) {
    if (!product)
        return {};
    // A line whose quantity cannot be read is never bought, so it ships nothing.
    return shippingRate(*product, shippingType).times(readCartQuantity(line.value(QStringLiteral("quantity"))).value_or(0));
}

bool shippingChargedLater(const QString& shippingType) { return shippingType == QLatin1String("movanta"); }

Money lineShippingCost(const QVariantMap& line, const QVariantMap* product, const QString& shippingType) {
    return shippingChargedLater(shippingType) ? Money() : lineShippingEstimate(line, product, shippingType);
}

// A line without a choice gets "movanta", the type shippingChargedLater recognises, so it adds
// nothing to the shipping total until another type is picked.
QString shippingTypeOf(const QMap<int, QString>& shippingTypes, int line) {
    return shippingTypes.value(line, QStringLiteral("movanta"));
}

// The position i is also the key into shippingTypes, so removing or reordering lines means
// re-keying that map. For example, 3 units at 4.00 plus 2 units at 5.00 total 22.00, and a
// "movanta" line adds nothing.
Money shippingCost(const QVariantList& cartItems, const QHash<QString, QVariantMap>& productDetails,
                    const QMap<int, QString>& shippingTypes) {
    Money total;
    for (int i = 0; i < cartItems.size(); ++i) {
        const QVariantMap line = cartItems.at(i).toMap();
        total += lineShippingCost(line, productFor(line, productDetails), shippingTypeOf(shippingTypes, i));
    }
    return total;
}

// Without a variant index the product's own price is used. With a valid index, the variant sets
// the price and the title becomes "name - variant title". An index that matches no variant takes
// neither and leaves the price to the line.
CardPrice itemCardPrice(const QVariantMap& line, const QVariantMap* product, const QString& fallbackTitle) {
    CardPrice result;
    result.title = records::text(line, {QStringLiteral("name")}, fallbackTitle);
    if (product) {
        const QVariant idx = line.value(QStringLiteral("variantIdx"));
        if (records::isNull(idx)) {
            result.unitPrice = readPrice(product->value(QStringLiteral("price")));
        } else if (const std::optional<QVariantMap> variant = lineVariant(line, product)) {
            result.unitPrice = readPrice(variant->value(QStringLiteral("price")));
            result.title = records::text(*product, {QStringLiteral("name")}) + QStringLiteral(" - ") +
                           records::text(*variant, {QStringLiteral("title")});
        }
    }
    // A zero price is treated as missing, so the price stored on the line takes over.
    if (result.unitPrice.isZero())
        result.unitPrice = readPrice(line.value(QStringLiteral("price")));
    return result;
}

// Skips the product's own price, unlike itemCardPrice. For a line without a variant, with 10.00 on
// the product and 9.00 on the line, this gives 9.00 and the card shows 10.00.
Money summaryUnitPrice(const QVariantMap& line, const QVariantMap* product) {
    Money price;
    if (const std::optional<QVariantMap> variant = lineVariant(line, product))
        price = readPrice(variant->value(QStringLiteral("price")));
    if (price.isZero())
        price = readPrice(line.value(QStringLiteral("price")));
    return price;
}

Money orderUnitPrice(const QVariantMap& line, const QVariantMap* product) {
    // The summary's figure: a variant without a price is not sold for nothing.
    return summaryUnitPrice(line, product);
}

// Moves a leading country to the end: "Germany, Berlin, Main St 1" with country "Germany" becomes
// "Berlin, Main St 1, Germany". The match needs only the country's first three letters, ignoring
// case, somewhere in the first part.
QString formatAddressDisplay(const QVariantMap& address, const QString& noAddressText) {
    const QString a = records::text(address, {QStringLiteral("address")});
    const QString c = records::text(address, {QStringLiteral("country")});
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
    // Adds the country only if the address does not mention it yet: "Main St 1, Berlin" with
    // "Germany" gains ", Germany".
    if (!c.isEmpty() && !a.toLower().contains(c.toLower()))
        return a + QStringLiteral(", ") + c;
    return a.isEmpty() ? noAddressText : a;
}

QString incotermCode(const QVariantMap* product) {
    if (!product)
        return QStringLiteral("EXW");
    const std::optional<QString> code = records::textOf(product->value(QStringLiteral("incoterm")));
    if (!code || code->isEmpty())
        return QStringLiteral("EXW");
    // Upper case is needed because incotermDescription compares exactly; "fob" would otherwise get
    // the standard text.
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

// Judges by the leading digits, so the answer can change during typing: "5" is still "card", while
// "53" is "mastercard". The returned names are the keys that cardGradient compares.
QString detectCardBrand(const QString& digits) {
    if (digits.isEmpty())
        return QStringLiteral("card");
    if (digits.startsWith(QLatin1Char('4')))
        return QStringLiteral("visa");
    static const QRegularExpression master(QStringLiteral("^5[1-5]"));
    static const QRegularExpression amex(QStringLiteral("^3[47]"));
    if (master.match(digits).hasMatch())
        return QStringLiteral("mastercard");
    if (amex.match(digits).hasMatch())
        return QStringLiteral("amex");
    if (digits.startsWith(QLatin1Char('6')))
        return QStringLiteral("discover");
    return QStringLiteral("card");
}

QList<QColor> cardGradient(const QString& brand, bool dark) {
    auto c = [](QRgb v) { return QColor::fromRgba(v); };
    if (brand == QLatin1String("visa")) return {c(0xFF1A1F71), c(0xFF0D47A1), c(0xFF1565C0)};
    if (brand == QLatin1String("mastercard")) return {c(0xFFEB001B), c(0xFFF79E1B), c(0xFFFF9100)};
    if (brand == QLatin1String("amex")) return {c(0xFF006FCF), c(0xFF0288D1), c(0xFF00A3E0)};
    if (brand == QLatin1String("discover")) return {c(0xFFFF6000), c(0xFFFF7B00), c(0xFFFF9000)};
    // Only the fallback colours depend on the theme; the four named brands look the same in dark
    // and light.
    if (dark) return {c(0xFF2C3E50), c(0xFF34495E), c(0xFF4A5568)};
    return {c(0xFF667EEA), c(0xFF764BA2), c(0xFF8B5CF6)};
}

// Spaces are dropped before counting, so "4111 2" shows 1112 at the end. Below four digits
// everything stays masked.
QString maskedCardNumber(const QString& typed) {
    QString digits = typed;
    digits.remove(QLatin1Char(' '));
    if (digits.size() < 4)
        return QStringLiteral("**** **** **** ****");
    return QStringLiteral("**** **** **** ") + digits.right(4);
}

// Counts every character, so text must arrive without its spaces. "424242424" becomes "4242 4242
// 4", and "4242" gets no trailing space. While a range is selected the text is left as it is.
QString formatCardNumber(const QString& text, bool selectionCollapsed) {
    if (!selectionCollapsed)
        return text;
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        out.append(text.at(i));
        if ((i + 1) % 4 == 0 && i + 1 != text.size())
            out.append(QLatin1Char(' '));
    }
    return out;
}

// Rebuilds the text from its digits on each call, so an existing slash is not doubled: "12/27"
// gives "1227" and then "12/27" again. The slash appears with the second digit.
QString formatExpiry(const QString& text) {
    QString digits;
    for (QChar ch : text)
        if (ch.isDigit())
            digits.append(ch);
    if (digits.size() >= 2)
        return digits.left(2) + QLatin1Char('/') + digits.mid(2);
    return digits;
}

// Keeps a decimal mark on whole numbers: 3 gives "3.0" and 0.1 stays "0.1". Exponent forms,
// infinity and nan are left without a suffix.
QString shortestDecimal(double value) {
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1String("inf")) &&
        !text.contains(QLatin1String("nan")))
        text += QStringLiteral(".0");
    return text;
}

// Tries three places in order: for "brand", the nested card map, then "brand", then "card_brand".
// A null counts as absent, so it does not hide a value further down.
QVariant savedCardValue(const QVariantMap& record, const QString& key) {
    const QVariant card = record.value(QStringLiteral("card"));
    if (card.typeId() == QMetaType::QVariantMap) {
        const QVariant v = card.toMap().value(key);
        if (!records::isNull(v))
            return v;
    }
    const QVariant plain = record.value(key);
    if (!records::isNull(plain))
        return plain;
    const QVariant prefixed = record.value(QStringLiteral("card_") + key);
    return records::isNull(prefixed) ? QVariant() : prefixed;
}

bool savedCardIsDefault(const QVariantMap& record) {
    return isTrue(record.value(QStringLiteral("is_default"))) || isTrue(record.value(QStringLiteral("isDefault")));
}

}  // namespace checkout

namespace checkout {

// Turns a raw failure text into a sentence for display: "Exception: Payment failed: Card declined"
// becomes "Card declined."
QString cleanFailureText(const QString& printable) {
    static const QStringList wrappers{
        QStringLiteral("Exception: "),           QStringLiteral("Payment failed: "),
        QStringLiteral("Payment creation failed: "), QStringLiteral("Error creating order: "),
        QStringLiteral("Error saving order: "),  QStringLiteral("Network error: "),
        QStringLiteral("Stripe payment error: ")};
    QString text = printable.trimmed();
    bool stripped = true;
    // Wrappers can be nested in an order other than the list's, so passes repeat until one removes
    // nothing. "Network error: Exception: Declined" needs two passes, and a third ends the loop.
    // Each removal shortens the text, so the loop must finish.
    while (stripped) {
        stripped = false;
        for (const QString& w : wrappers) {
            if (text.startsWith(w)) {
                text = text.mid(w.size()).trimmed();
                stripped = true;
            }
        }
    }
    // These checks must follow the stripping, since they look only at the start of the text and a
    // wrapper would hide the exception name.
    if (text.startsWith(QLatin1String("TimeoutException")))
        return AppLocalizations::current().requestTimeoutServerTookTooLongToRespond();
    if (text.startsWith(QLatin1String("SocketException")) || text.startsWith(QLatin1String("ClientException")) ||
        text.startsWith(QLatin1String("No internet connection")))
        return AppLocalizations::current().serverCannotBeReached();
    if (text.startsWith(QLatin1String("FormatException")) || text.isEmpty())
        return AppLocalizations::current().feedErrorUnreadable();
    if (!text.endsWith(QLatin1Char('.')) && !text.endsWith(QLatin1Char('!')) && !text.endsWith(QLatin1Char('?')))
        text += QLatin1Char('.');
    return text;
}

}  // namespace checkout
