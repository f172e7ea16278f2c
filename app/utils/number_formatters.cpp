/*
 * Writes numbers as text with the thousands and decimal marks of a chosen format. useNumberFormat
 * keeps the marks in one file-wide variable that groupFixedText reads on each call, so the format
 * has to be set before formatting, and a later change affects just the texts made after it.
 * formatCurrencyUsd goes through formatNumberUS, which rounds, and that through groupFixedText,
 * which groups.
 */
#include "utils/number_formatters.h"

#include <cmath>

namespace {
NumberMarks g_marks;
}  // namespace

NumberMarks numberMarksOf(const QString& numberFormat) {
    if (numberFormat.isEmpty() || numberFormat == QLatin1String("en"))
        return {};
    if (numberFormat == QLatin1String("de"))
        return {QLatin1Char('.'), QLatin1Char(',')};
    // QLocale falls back to the C locale for a name it does not know; the check below gives such
    // codes the default marks.
    const QLocale locale(numberFormat);
    if (locale.language() == QLocale::C)
        return {};
    const QString group = locale.groupSeparator();
    const QString decimal = locale.decimalPoint();
    return {group.isEmpty() ? QLatin1Char(',') : group.at(0), decimal.isEmpty() ? QLatin1Char('.') : decimal.at(0)};
}

QLocale numberLocaleOf(const QString& numberFormat) {
    if (numberFormat == QLatin1String("de"))
        return QLocale(QLocale::German, QLocale::Germany);
    if (!numberFormat.isEmpty() && numberFormat != QLatin1String("en")) {
        const QLocale locale(numberFormat);
        if (locale.language() != QLocale::C)
            return locale;
    }
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

void useNumberFormat(const QString& numberFormat) { g_marks = numberMarksOf(numberFormat); }

NumberMarks currentNumberMarks() { return g_marks; }

QString formatNumberUS(double value, int fractionDigits) {
    const bool negative = value < 0;
    const int digits = std::max(0, fractionDigits);
    const QString sign = negative ? QStringLiteral("-") : QString();
    // The sign stays out of the grouping, which counts each character before the point as a digit:
    // "-123" would become "-,123".
    return sign + groupFixedText(QString::number(std::fabs(value), 'f', digits));
}

QString groupFixedText(const QString& fixed) {
    const QChar thousands = g_marks.group;
    const QChar decimal = g_marks.decimal;
    const qsizetype point = fixed.indexOf(QLatin1Char('.'));
    const QString integerDigits = point < 0 ? fixed : fixed.left(point);
    const QString decimalDigits = point < 0 ? QString() : fixed.mid(point + 1);

    QString grouped;
    grouped.reserve(integerDigits.size() + integerDigits.size() / 3);
    for (qsizetype i = 0; i < integerDigits.size(); ++i) {
        grouped.append(integerDigits.at(i));
        const qsizetype remaining = integerDigits.size() - i - 1;
        // "1234567" has 6 digits left after the 1 and 3 after the 4, giving "1,234,567"; remaining
        // > 0 keeps a mark off the end.
        if (remaining > 0 && remaining % 3 == 0) grouped.append(thousands);
    }
    if (point < 0) return grouped;
    return grouped + decimal + decimalDigits;
}

QString formatCurrencyUsd(double value) {
    return QStringLiteral("$") + formatNumberUS(value, 2);
}
