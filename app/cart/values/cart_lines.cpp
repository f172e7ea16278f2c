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

// The line's quantity as read, or the server's value unchanged when it cannot be read.
QVariant quantityOf(const QVariantMap& serverLine) {
    const QVariant raw = serverLine.value(QStringLiteral("quantity"));
    const std::optional<double> q = lineQuantity(raw);
    return q ? QVariant(*q) : raw;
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

std::optional<QVariantMap> chosenVariant(const QVariantMap& product, qint64 variantIdx, bool* outOfRange) {
    if (outOfRange)
        *outOfRange = false;
    const std::optional<QVariantList> variants = variantsOf(product);
    if (!variants || variants->isEmpty())
        return std::nullopt;
    if (variantIdx >= 0 && variantIdx < variants->size())
        return variants->at(int(variantIdx)).toMap();
    if (outOfRange)
        *outOfRange = true;
    return variants->first().toMap();
}

QVariantMap normalisedLine(qint64 productId, qint64 variantIdx, const QVariantMap& serverLine,
                           const QVariantMap& product, const LineTexts& texts) {
    bool outOfRange = false;
    const std::optional<QVariantMap> variant = chosenVariant(product, variantIdx, &outOfRange);

    const QVariant productName = present(product, QStringLiteral("name"));
    QString name = productName.isValid() ? records::textOf(productName).value_or(texts.unknownProduct)
                                         : texts.unknownProduct;
    if (variant && !outOfRange) {
        const QString title = nonEmptyText(*variant, QStringLiteral("title"));
        if (!title.isEmpty())
            name += QStringLiteral(" - ") + title;
    }

    QVariant price = variant ? present(*variant, QStringLiteral("price")) : QVariant();
    if (!price.isValid())
        price = present(product, QStringLiteral("price"));
    if (!price.isValid())
        price = QStringLiteral("0.00");

    QVariant unit = variant ? present(*variant, QStringLiteral("unit")) : QVariant();
    if (!unit.isValid())
        unit = QStringLiteral("kg");

    QVariant seller = present(product, QStringLiteral("username"));
    if (!seller.isValid())
        seller = texts.unknownSeller;
    QVariant category = present(product, QStringLiteral("category"));
    if (!category.isValid())
        category = QStringLiteral("General");

    return QVariantMap{
        {QStringLiteral("productId"), productId},
        {QStringLiteral("variantIdx"), variantIdx},
        {QStringLiteral("quantity"), quantityOf(serverLine)},
        {QStringLiteral("addedAt"), serverLine.value(QStringLiteral("addedAt"))},
        {QStringLiteral("name"), name},
        {QStringLiteral("price"), price},
        {QStringLiteral("unit"), unit},
        {QStringLiteral("seller"), seller},
        {QStringLiteral("category"), category},
    };
}

QVariantMap lineFromCartOnly(qint64 productId, qint64 variantIdx, const QVariantMap& serverLine, const LineTexts& texts) {
    const QString name = records::text(serverLine, {QStringLiteral("name")}, texts.unknownProduct);
    QVariant price = present(serverLine, QStringLiteral("price"));
    if (!price.isValid())
        price = QStringLiteral("0.00");
    const QString unit = records::text(serverLine, {QStringLiteral("unit")}, QStringLiteral("kg"));
    return QVariantMap{
        {QStringLiteral("productId"), productId},
        {QStringLiteral("variantIdx"), variantIdx},
        {QStringLiteral("quantity"), quantityOf(serverLine)},
        {QStringLiteral("addedAt"), serverLine.value(QStringLiteral("addedAt"))},
        {QStringLiteral("name"), name.isEmpty() ? texts.unknownProduct : name},
        {QStringLiteral("price"), price},
        {QStringLiteral("unit"), unit.isEmpty() ? QStringLiteral("kg") : unit},
        {QStringLiteral("seller"), records::text(serverLine, {QStringLiteral("seller")}, texts.unknownSeller)},
        {QStringLiteral("category"), records::text(serverLine, {QStringLiteral("category")}, QStringLiteral("General"))},
    };
}

Money lineUnitPrice(const QVariantMap& product, qint64 variantIdx) {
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

Money rowPrice(const QVariantMap& product, qint64 variantIdx) { return lineUnitPrice(product, variantIdx); }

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

QString quantitiesByUnit(const QVariantList& lines, const QString& numberFormat) {
    QStringList units;
    QHash<QString, double> sums;
    for (const QVariant& v : lines) {
        const QVariantMap line = v.toMap();
        const std::optional<double> quantity = lineQuantity(line.value(QStringLiteral("quantity")));
        if (!quantity)
            continue;
        const QString unit = records::text(line, {QStringLiteral("unit")});
        if (!sums.contains(unit))
            units.append(unit);
        sums[unit] += *quantity;
    }
    QStringList parts;
    for (const QString& unit : std::as_const(units)) {
        const QString amount = quantityText(sums.value(unit), numberFormat, true);
        parts.append(unit.isEmpty() ? amount : amount + QLatin1Char(' ') + unit);
    }
    return parts.join(QStringLiteral(", "));
}

QString rowImageSource(const QVariantMap& product, qint64 variantIdx) {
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

}  // namespace cart
