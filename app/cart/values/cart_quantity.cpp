/*
 * Reads a cart quantity of whatever type the server sent as a double, or as none, and words
 * quantities for display. readCartQuantity sends numbers straight to positive and texts to
 * readText, which strips or swaps separators until plainDecimal can parse them. Both paths end in
 * positive, so a returned quantity is finite and above 0.
 */
#include "cart/values/cart_quantity.h"
#include "l10n/app_localizations.h"

#include <cmath>

#include <QLocale>
#include <QRegularExpression>

namespace checkout {

namespace {

std::optional<double> positive(double d) {
    // The finite test is needed for NaN, which would pass the comparison with 0.
    if (!std::isfinite(d) || d <= 0)
        return std::nullopt;
    return d;
}

// Digits with at most one decimal point, nothing else (no sign, no exponent, no blanks).
std::optional<double> plainDecimal(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^(\\d+(\\.\\d*)?|\\.\\d+)$"));
    if (!re.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double d = QLocale::c().toDouble(text, &ok);
    return ok ? positive(d) : std::nullopt;
}

std::optional<double> readText(QString text) {
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const qsizetype commas = text.count(QLatin1Char(','));
    const qsizetype dots = text.count(QLatin1Char('.'));
    if (commas == 0 && dots <= 1)
        return plainDecimal(text);
    // A single separator is always the decimal one, so "1,234" is 1.234 here.
    if (dots == 0 && commas == 1)
        return plainDecimal(text.replace(QLatin1Char(','), QLatin1Char('.')));
    // Grouped thousands: one separator kind groups, the other (if any) is the decimal one.
    static const QRegularExpression commaGroups(QStringLiteral("^\\d{1,3}(,\\d{3})+(\\.\\d+)?$"));
    static const QRegularExpression dotGroups(QStringLiteral("^\\d{1,3}(\\.\\d{3})+(,\\d+)?$"));
    if (commaGroups.match(text).hasMatch() && (dots == 1 || commas > 1))
        return plainDecimal(text.remove(QLatin1Char(',')));
    // The dots must go before the comma becomes one, or the decimal point would be removed with
    // them: "1.234,5" turns into "1234,5" and then "1234.5".
    if (dotGroups.match(text).hasMatch() && (commas == 1 || dots > 1))
        return plainDecimal(text.remove(QLatin1Char('.')).replace(QLatin1Char(','), QLatin1Char('.')));
    return std::nullopt;
}

}  // namespace

std::optional<double> readCartQuantity(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return positive(value.toDouble());
    case QMetaType::QString:
        return readText(value.toString());
    // A bool lands here too, so true is not read as a quantity of 1.
    default:
        return std::nullopt;
    }
}

QString quantityWithUnit(const QLocale& numbers, double quantity, const QString& unit) {
    const QString shown = unit.trimmed();
    return numbers.toString(quantity, 'f', 2) + QLatin1Char(' ') + (shown.isEmpty() ? QStringLiteral("kg") : shown);
}

QString unreadableQuantityMessage(const QString& name) {
    return AppLocalizations::current().t(QStringLiteral("quantity_unreadable_for")).replace(QStringLiteral("{name}"), name);
}

}  // namespace checkout
