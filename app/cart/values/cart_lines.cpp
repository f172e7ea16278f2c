/*
 * Turns cart and product replies into CartLine records, and converts quantities and prices to and
 * from the texts the buyer sees. readCartReply checks a reply and has readCartEntry read each
 * entry; readProductReply does the same for a product through readLineProduct. lineOf then joins
 * an entry with its product, while lineFromEntry builds a line from the entry alone. Values that
 * were not given stay empty or nullopt in the intermediate records, and the fallbacks are chosen
 * only when the line is built. The functions from hundredthsAfterStep on work on plain amounts and
 * need no reply.
 */
#include "cart/values/cart_lines.h"

#include "cart/values/cart_quantity.h"

#include <cmath>

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QVariantList>

#include <QDebug>

#include "services/api_service.h"
#include "services/product_record.h"
#include "services/record_readers.h"
#include "utils/money_display.h"
#include "utils/number_formatters.h"

namespace cart {

namespace {

bool isText(const QVariant& v) { return v.typeId() == QMetaType::QString; }

// Missing and null both come back as an invalid QVariant, so callers need a single isValid test.
QVariant present(const QVariantMap& record, const QString& key) {
    const QVariant v = record.value(key);
    return records::isNull(v) ? QVariant() : v;
}

// A number under the key gives an empty text here, whereas givenText would write it out. Titles
// and image addresses therefore count only when they were sent as text.
QString nonEmptyText(const QVariantMap& record, const QString& key) {
    const QVariant v = present(record, key);
    return isText(v) ? v.toString() : QString();
}

// A given value as text (numbers too); empty when absent.
QString givenText(const QVariantMap& record, const QString& key) {
    return records::textOf(present(record, key)).value_or(QString());
}

std::optional<Money> givenPrice(const QVariantMap& record);

QString firstImage(const QVariantMap& record) {
    for (const QString& key : {QStringLiteral("image_url"), QStringLiteral("primary_image")}) {
        const QString s = nonEmptyText(record, key);
        if (!s.isEmpty())
            return s;
    }
    return {};
}

}  // namespace

std::optional<double> lineQuantity(const QVariant& value) { return checkout::readCartQuantity(value); }

// An absent price arrives here as an invalid value and becomes Money(). A caller that must tell
// "no price" from "a price of 0" has to test for absence first, as givenPrice does.
Money priceValue(const QVariant& value) {
    if (records::isNumber(value) || isText(value))
        return Money::read(value);
    return {};
}

std::optional<qint64> lineProductId(const QVariant& raw) {
    if (records::isNumber(raw)) {
        // Integer types return directly through toLongLong, since a detour over double would lose
        // digits above 2^53. A double is taken only when it is whole and below 9.0e15, a range in
        // which doubles hold each whole number exactly.
        const double d = raw.toDouble();
        if (raw.typeId() != QMetaType::Double && raw.typeId() != QMetaType::Float)
            return raw.toLongLong();
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e15)
            return qint64(d);
    }
    const std::optional<QString> text = records::textOf(raw);
    QString digits;
    // Keeps the digits in their order and drops the rest: "p-12" gives 12, and "a1b2" also gives
    // 12. A text without digits, or with more than a qint64 can hold, fails in toLongLong and
    // gives nullopt.
    for (const QChar c : text.value_or(QString()))
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    bool ok = false;
    const qint64 id = digits.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return id;
}

// A negative whole number passes through unchanged; productHasVariant is what turns it down. A
// text such as "1" is not converted but gives nullopt, which makes readCartReply throw.
std::optional<qint64> lineVariantIndex(const QVariant& raw) {
    if (records::isNull(raw))
        return 0;
    if (!records::isNumber(raw))
        return std::nullopt;
    if (raw.typeId() != QMetaType::Double && raw.typeId() != QMetaType::Float)
        return raw.toLongLong();
    const double d = raw.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 1.0e9)
        return std::nullopt;
    return qint64(d);
}

namespace {

// nullopt means the record gives no price, and lets lineOf look further. A price that is there but
// cannot be read comes back as Money() and ends that search.
std::optional<Money> givenPrice(const QVariantMap& record) {
    const QVariant price = present(record, QStringLiteral("price"));
    if (!price.isValid())
        return std::nullopt;
    return priceValue(price);
}

QString or_(const QString& text, const QString& fallback) { return text.isEmpty() ? fallback : text; }

}  // namespace

CartEntry readCartEntry(qint64 productId, qint64 variantIdx, const QVariantMap& entry) {
    CartEntry e;
    e.productId = productId;
    e.variantIdx = variantIdx;
    const QVariant quantity = entry.value(QStringLiteral("quantity"));
    e.quantity = lineQuantity(quantity);
    // Kept only for an unreadable quantity, so a line with a readable one has an invalid
    // quantitySent. Lines are compared field by field, so filling it in every case would make
    // equal lines differ.
    if (!e.quantity)
        e.quantitySent = quantity;
    e.addedAt = entry.value(QStringLiteral("addedAt"));
    e.name = givenText(entry, QStringLiteral("name"));
    e.price = priceValue(present(entry, QStringLiteral("price")));
    e.unit = givenText(entry, QStringLiteral("unit"));
    e.seller = givenText(entry, QStringLiteral("seller"));
    e.category = givenText(entry, QStringLiteral("category"));
    return e;
}

QList<CartEntry> readCartReply(const QVariantMap& reply, const QString& refusedText) {
    if (reply.value(QStringLiteral("success")) != QVariant(true)) {
        // Not the server saying the cart is empty: a refusal, said as one.
        const QString message = records::text(reply, {QStringLiteral("message"), QStringLiteral("error")});
        if (message.isEmpty())
            throw ApiException(refusedText, 200);
        throw ApiException(message, 200, true);
    }
    const QVariant replyLines = reply.value(QStringLiteral("cartItems"));
    // A successful reply without a list is an empty cart, but a value of another type throws
    // below, so a malformed reply is not mistaken for an empty cart.
    if (records::isNull(replyLines))
        return {};
    if (replyLines.typeId() != QMetaType::QVariantList)
        throw FormatException(QStringLiteral("cartItems is not a list"));
    QList<CartEntry> entries;
    for (const QVariant& raw : replyLines.toList()) {
        if (raw.typeId() != QMetaType::QVariantMap)
            throw FormatException(QStringLiteral("a cart line is not an object"));
        const QVariantMap entry = raw.toMap();
        const QVariant rawId = entry.value(QStringLiteral("productId"));
        const std::optional<qint64> productId = lineProductId(rawId);
        // An unreadable product id costs only this entry, while an unreadable variant index
        // further down abandons the whole reply. Callers may thus get fewer entries than the
        // server sent.
        if (!productId) {
            qDebug().noquote() << "⚠️ Skipping item with unparseable productId: " +
                                      records::textOf(rawId).value_or(QStringLiteral("null"));
            continue;
        }
        const std::optional<qint64> variantIdx = lineVariantIndex(entry.value(QStringLiteral("variantIdx")));
        if (!variantIdx)
            throw FormatException(QStringLiteral("variantIdx of product %1 is not a whole number").arg(*productId));
        entries.append(readCartEntry(*productId, *variantIdx, entry));
    }
    return entries;
}

LineProduct readLineProduct(const QVariantMap& product) {
    LineProduct p;
    p.name = records::optText(product, {QStringLiteral("name"), QStringLiteral("title")});
    p.price = givenPrice(product);
    const QVariant variants = product.value(QStringLiteral("variants"));
    if (variants.typeId() == QMetaType::QVariantList) {
        // An element that is no map still adds an empty LineVariant. Skipping it would shift the
        // later variants, and a line's variantIdx would then point at the wrong one.
        for (const QVariant& raw : variants.toList()) {
            const QVariantMap v = raw.toMap();
            p.variants.append(LineVariant{.title = nonEmptyText(v, QStringLiteral("title")),
                                          .price = givenPrice(v),
                                          .unit = givenText(v, QStringLiteral("unit")),
                                          .image = firstImage(v)});
        }
    }
    p.seller = givenText(product, QStringLiteral("username"));
    p.category = givenText(product, QStringLiteral("category"));
    p.image = firstImage(product);
    // Only the first element of images is looked at, its url before its image_url. If it has
    // neither, the picture stays empty even when later elements have one.
    if (p.image.isEmpty()) {
        const QVariantList images = records::list(product, {QStringLiteral("images")});
        if (!images.isEmpty()) {
            const QVariantMap first = images.first().toMap();
            const QString url = nonEmptyText(first, QStringLiteral("url"));
            p.image = url.isEmpty() ? nonEmptyText(first, QStringLiteral("image_url")) : url;
        }
    }
    return p;
}

// A refusal and a success without a product map both give nullopt, so the caller cannot tell them
// apart from the result.
std::optional<LineProduct> readProductReply(const QVariantMap& reply) {
    const QVariant full = reply.value(QStringLiteral("product"));
    if (reply.value(QStringLiteral("success")) != QVariant(true) || full.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return readLineProduct(full.toMap());
}

bool productHasVariant(const LineProduct& product, qint64 variantIdx) {
    // A product without variants is sold as one: only its first place exists.
    if (product.variants.isEmpty())
        return variantIdx == 0;
    // With three variants the indexes 0 to 2 exist. The lower bound matters because
    // lineVariantIndex lets negative numbers through.
    return variantIdx >= 0 && variantIdx < product.variants.size();
}

namespace {

// The entry's ids, quantity and addedAt.
CartLine entryLine(const CartEntry& entry) {
    CartLine line;
    line.productId = entry.productId;
    line.variantIdx = entry.variantIdx;
    line.quantity = entry.quantity;
    line.quantitySent = entry.quantitySent;
    line.addedAt = entry.addedAt;
    return line;
}

}  // namespace

CartLine lineOf(const CartEntry& entry, const LineProduct& product, const LineTexts& texts) {
    CartLine line = entryLine(entry);
    const qint64 idx = entry.variantIdx;
    // variant is null only when the product has no variants, and inside implies that it is set, so
    // the tests on inside below also guard the pointer. With two variants and index 5, the line
    // takes the first variant's unit and price, but neither its title nor its picture.
    const bool inside = idx >= 0 && idx < product.variants.size();
    // The variant a line shows: the one at the index, else the first (whose title is not the line's).
    const LineVariant* variant = inside ? &product.variants.at(idx)
                                        : (product.variants.isEmpty() ? nullptr : &product.variants.first());
    line.name = product.name.value_or(texts.unknownProduct);
    if (inside && !variant->title.isEmpty())
        line.name += QStringLiteral(" - ") + variant->title;
    std::optional<Money> price;
    if (inside)
        price = variant->price;
    // Also reached when the line's own variant gives no price. If variant 1 has none, the first
    // variant costs 4.00 and the product 5.00, the line of variant 1 costs 4.00.
    if (!price && !product.variants.isEmpty())
        price = product.variants.first().price;
    if (!price)
        price = product.price;
    line.unitPrice = price.value_or(Money());
    line.unit = variant ? or_(variant->unit, QStringLiteral("kg")) : QStringLiteral("kg");
    line.seller = or_(product.seller, texts.unknownSeller);
    line.category = or_(product.category, QStringLiteral("General"));
    line.image = inside && !variant->image.isEmpty() ? variant->image : product.image;
    return line;
}

CartLine readLine(qint64 productId, qint64 variantIdx, const QVariantMap& serverLine, const QVariantMap& product,
                  const LineTexts& texts) {
    return lineOf(readCartEntry(productId, variantIdx, serverLine), readLineProduct(product), texts);
}

CartLine addedLine(qint64 productId, qint64 variantIdx, double quantity, const catalogue::Product& product,
                   const LineTexts& texts) {
    // The quantity is wrapped as a server entry so that it passes the same check as one from a
    // reply: 0 or a negative amount yields a line without a quantity. addedAt stays invalid, as
    // the entry has none.
    return readLine(productId, variantIdx, {{QStringLiteral("quantity"), quantity}}, product.toMap(), texts);
}

CartLine lineFromEntry(const CartEntry& entry, const LineTexts& texts) {
    CartLine line = entryLine(entry);
    line.name = or_(entry.name, texts.unknownProduct);
    line.unitPrice = entry.price;
    line.unit = or_(entry.unit, QStringLiteral("kg"));
    line.seller = or_(entry.seller, texts.unknownSeller);
    line.category = or_(entry.category, QStringLiteral("General"));
    // Set here because entryLine leaves the default of true. The picture stays empty, as a
    // CartEntry carries none.
    line.detailsLoaded = false;
    return line;
}

// Nothing is clamped: 2.5 with a delta of 1 gives 350, but 0.5 with a delta of -1 gives -50, so
// the caller must check the lower limit.
qint64 hundredthsAfterStep(double quantity, int delta) {
    // std::round takes halves away from zero.
    return qint64(std::round((quantity + delta) * 100.0));
}

QString formatAmount(double amount, const QString& numberFormat) {
    // formatNumberUS takes no format argument, so the number format has to be set before the call.
    useNumberFormat(numberFormat);
    return formatNumberUS(amount, 2);
}

QString formatMoney(const Money& amount, const QString& currency, double exchangeRate, const QString& numberFormat) {
    return MoneyDisplay::forCurrency(currency, exchangeRate).show(amount, numberFormat.isEmpty() ? QStringLiteral("en") : numberFormat);
}

QString formatLineTotal(const Money& unitPrice, double quantity, const QString& currency, double exchangeRate,
                        const QString& numberFormat) {
    return MoneyDisplay::forCurrency(currency, exchangeRate)
        .showLineTotal(unitPrice, quantity, numberFormat.isEmpty() ? QStringLiteral("en") : numberFormat);
}

QString formatQuantity(double quantity) {
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(quantity, 'f', 2);
}

QString quantityText(double quantity, const QString& numberFormat, bool grouped) {
    QLocale locale = numberLocaleOf(numberFormat);
    locale.setNumberOptions(grouped ? QLocale::DefaultNumberOptions : QLocale::OmitGroupSeparator);
    // Rounding first takes halves away from zero: 0.125 becomes 12.5 hundredths, then 13, and
    // shows as 0.13.
    QString text = locale.toString(std::round(quantity * 100.0) / 100.0, 'f', 2);
    const QChar mark = locale.decimalPoint().at(0);
    // The decimal mark stops the loop, which protects the zeros of the whole part: "100.00"
    // shrinks to "100." and the step after it drops the mark.
    while (text.endsWith(QLatin1Char('0')) && text.contains(mark))
        text.chop(1);
    if (text.endsWith(mark))
        text.chop(1);
    return text;
}

std::optional<qint64> typedQuantityHundredths(const QString& typed, const QString& numberFormat) {
    const QString text = typed.trimmed();
    const QChar decimal = numberMarksOf(numberFormat).decimal == QLatin1Char(',') ? QLatin1Char(',') : QLatin1Char('.');
    const QChar group = decimal == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(',');
    static const QRegularExpression digits(QStringLiteral("^[0-9]*$"));
    QString whole = text;
    QString fraction;
    if (const qsizetype at = text.indexOf(decimal); at >= 0) {
        // Splits at the first decimal mark. A second one stays in the fraction and fails the
        // digits test below.
        whole = text.left(at);
        fraction = text.mid(at + 1);
    } else if (const qsizetype at = text.indexOf(group); text.count(group) == 1 && !(at >= 1 && at <= 3 && text.size() - at - 1 == 3)) {
        // One "other" mark that groups nothing: the buyer's decimal mark.
        whole = text.left(at);
        fraction = text.mid(at + 1);
    }
    if (whole.contains(group)) {
        static const QRegularExpression groupedDigits(QStringLiteral("^[0-9]{1,3}([.,][0-9]{3})+$"));
        if (!groupedDigits.match(whole).hasMatch() || whole.contains(decimal))
            return std::nullopt;
        whole.remove(group);
    }
    if ((whole.isEmpty() && fraction.isEmpty()) || !digits.match(whole).hasMatch() || !digits.match(fraction).hasMatch() ||
        whole.size() > 9)
        return std::nullopt;
    // Counts in whole hundredths, so rounding up carries by itself: "12.345" gives 1200 + 34 + 1 =
    // 1235, and "0.999" gives 99 + 1 = 100. Decimals after the third are ignored. "0.004" comes to
    // 0 and is refused below.
    qint64 hundredths = whole.isEmpty() ? 0 : whole.toLongLong() * 100;
    const QString padded = (fraction + QStringLiteral("000")).left(3);
    hundredths += padded.left(2).toLongLong();
    if (padded.at(2) >= QLatin1Char('5'))
        ++hundredths;
    if (hundredths <= 0)
        return std::nullopt;
    return hundredths;
}

QString quantitiesByUnit(const CartLines& lines, const QString& numberFormat) {
    // QHash keeps no order, so this list remembers which unit came first. Lines of 2 kg, 3 lb and
    // 1.5 kg give "3.5 kg, 3 lb".
    QStringList units;
    QHash<QString, double> sums;
    for (const CartLine& line : lines) {
        if (!line.quantity)
            continue;
        if (!sums.contains(line.unit))
            units.append(line.unit);
        sums[line.unit] += *line.quantity;
    }
    QStringList parts;
    for (const QString& unit : std::as_const(units)) {
        const QString amount = quantityText(sums.value(unit), numberFormat, true);
        parts.append(unit.isEmpty() ? amount : amount + QLatin1Char(' ') + unit);
    }
    return parts.join(QStringLiteral(", "));
}

}  // namespace cart
