#include "cart/values/cart_lines.h"

#include "checkout/values/cart_quantity.h"

#include <cmath>

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QVariantList>

#include "services/record_readers.h"
#include "utils/money_display.h"
#include "utils/number_formatters.h"

namespace cart {

namespace {

bool isText(const QVariant& v) { return v.typeId() == QMetaType::QString; }

std::optional<QVariantList> variantsOf(const QVariantMap& product) {
    const QVariant v = product.value(QStringLiteral("variants"));
    if (v.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return v.toList();
}

// The variant at the index, only when the index is inside the list.
std::optional<QVariantMap> variantAt(const QVariantMap& product, qint64 variantIdx) {
    const std::optional<QVariantList> variants = variantsOf(product);
    if (!variants || variantIdx < 0 || variantIdx >= variants->size())
        return std::nullopt;
    return variants->at(int(variantIdx)).toMap();
}

QVariant present(const QVariantMap& record, const QString& key) {
    const QVariant v = record.value(key);
    return records::isNull(v) ? QVariant() : v;
}

QString nonEmptyText(const QVariantMap& record, const QString& key) {
    const QVariant v = present(record, key);
    return isText(v) ? v.toString() : QString();
}

}  // namespace

std::optional<double> lineQuantity(const QVariant& value) { return checkout::readCartQuantity(value); }

Money priceValue(const QVariant& value) {
    if (records::isNumber(value) || isText(value))
        return Money::read(value);
    return {};
}

std::optional<qint64> lineProductId(const QVariant& raw) {
    if (records::isNumber(raw)) {
        const double d = raw.toDouble();
        if (raw.typeId() != QMetaType::Double && raw.typeId() != QMetaType::Float)
            return raw.toLongLong();
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e15)
            return qint64(d);
    }
    const std::optional<QString> text = records::textOf(raw);
    QString digits;
    for (const QChar c : text.value_or(QString()))
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    bool ok = false;
    const qint64 id = digits.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return id;
}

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

// The variant a line shows: the one at the index when inside the list, the first when the index
// is past the end of a non-empty list (outOfRange tells that case: its title is not the line's).
std::optional<QVariantMap> chosenVariant(const QVariantMap& product, qint64 variantIdx, bool* outOfRange) {
    *outOfRange = false;
    const std::optional<QVariantList> variants = variantsOf(product);
    if (!variants || variants->isEmpty())
        return std::nullopt;
    if (variantIdx >= 0 && variantIdx < variants->size())
        return variants->at(int(variantIdx)).toMap();
    *outOfRange = true;
    return variants->first().toMap();
}

Money unitPriceOf(const QVariantMap& product, qint64 variantIdx) {
    const std::optional<QVariantList> variants = variantsOf(product);
    QVariant price;
    if (!variants) {
        price = present(product, QStringLiteral("price"));
    } else {
        if (const std::optional<QVariantMap> v = variantAt(product, variantIdx))
            price = present(*v, QStringLiteral("price"));
        if (!price.isValid() && !variants->isEmpty())
            price = present(variants->first().toMap(), QStringLiteral("price"));
        if (!price.isValid())
            price = present(product, QStringLiteral("price"));
    }
    return priceValue(price);
}

QString imageOf(const QVariantMap& product, qint64 variantIdx) {
    if (const std::optional<QVariantMap> v = variantAt(product, variantIdx)) {
        for (const QString& key : {QStringLiteral("image_url"), QStringLiteral("primary_image")}) {
            const QString s = nonEmptyText(*v, key);
            if (!s.isEmpty())
                return s;
        }
    }
    for (const QString& key : {QStringLiteral("image_url"), QStringLiteral("primary_image")}) {
        const QString s = nonEmptyText(product, key);
        if (!s.isEmpty())
            return s;
    }
    const QVariantList images = records::list(product, {QStringLiteral("images")});
    if (!images.isEmpty()) {
        const QVariantMap first = images.first().toMap();
        const QString url = nonEmptyText(first, QStringLiteral("url"));
        return url.isEmpty() ? nonEmptyText(first, QStringLiteral("image_url")) : url;
    }
    return {};
}

// The entry's ids, quantity and addedAt.
CartLine lineOf(qint64 productId, qint64 variantIdx, const QVariantMap& serverLine) {
    CartLine line;
    line.productId = productId;
    line.variantIdx = variantIdx;
    const QVariant quantity = serverLine.value(QStringLiteral("quantity"));
    line.quantity = lineQuantity(quantity);
    if (!line.quantity)
        line.quantitySent = quantity;
    line.addedAt = serverLine.value(QStringLiteral("addedAt"));
    return line;
}

QString textOr(const QVariantMap& record, const QString& key, const QString& fallback) {
    const QString text = records::textOf(present(record, key)).value_or(QString());
    return text.isEmpty() ? fallback : text;
}

}  // namespace

CartLine readLine(qint64 productId, qint64 variantIdx, const QVariantMap& serverLine, const QVariantMap& product,
                  const LineTexts& texts) {
    CartLine line = lineOf(productId, variantIdx, serverLine);
    bool outOfRange = false;
    const std::optional<QVariantMap> variant = chosenVariant(product, variantIdx, &outOfRange);
    line.name = records::optText(product, {QStringLiteral("name"), QStringLiteral("title")}).value_or(texts.unknownProduct);
    if (variant && !outOfRange) {
        const QString title = nonEmptyText(*variant, QStringLiteral("title"));
        if (!title.isEmpty())
            line.name += QStringLiteral(" - ") + title;
    }
    line.unitPrice = unitPriceOf(product, variantIdx);
    line.unit = variant ? textOr(*variant, QStringLiteral("unit"), QStringLiteral("kg")) : QStringLiteral("kg");
    line.seller = textOr(product, QStringLiteral("username"), texts.unknownSeller);
    line.category = textOr(product, QStringLiteral("category"), QStringLiteral("General"));
    line.image = imageOf(product, variantIdx);
    return line;
}

CartLine readLineFromCartOnly(qint64 productId, qint64 variantIdx, const QVariantMap& serverLine, const LineTexts& texts) {
    CartLine line = lineOf(productId, variantIdx, serverLine);
    line.name = textOr(serverLine, QStringLiteral("name"), texts.unknownProduct);
    line.unitPrice = priceValue(present(serverLine, QStringLiteral("price")));
    line.unit = textOr(serverLine, QStringLiteral("unit"), QStringLiteral("kg"));
    line.seller = textOr(serverLine, QStringLiteral("seller"), texts.unknownSeller);
    line.category = textOr(serverLine, QStringLiteral("category"), QStringLiteral("General"));
    line.detailsLoaded = false;
    return line;
}

bool productHasVariant(const QVariantMap& product, qint64 variantIdx) {
    const std::optional<QVariantList> variants = variantsOf(product);
    // A product without a variants list is sold as one: only its first place exists.
    if (!variants || variants->isEmpty())
        return variantIdx == 0;
    return variantIdx >= 0 && variantIdx < variants->size();
}

qint64 hundredthsAfterStep(double quantity, int delta) {
    // std::round takes halves away from zero.
    return qint64(std::round((quantity + delta) * 100.0));
}

QString formatAmount(double amount, const QString& numberFormat) {
    useNumberFormat(numberFormat);
    return formatNumberUS(amount, 2);
}

QString formatMoney(const Money& amount, const QString& currency, double exchangeRate, const QString& numberFormat) {
    return MoneyDisplay::forCurrency(currency, exchangeRate).show(amount, numberFormat.isEmpty() ? QStringLiteral("en") : numberFormat);
}

QString formatQuantity(double quantity) {
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(quantity, 'f', 2);
}

QString quantityText(double quantity, const QString& numberFormat, bool grouped) {
    QLocale locale = numberLocaleOf(numberFormat);
    locale.setNumberOptions(grouped ? QLocale::DefaultNumberOptions : QLocale::OmitGroupSeparator);
    QString text = locale.toString(std::round(quantity * 100.0) / 100.0, 'f', 2);
    const QChar mark = locale.decimalPoint().at(0);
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
