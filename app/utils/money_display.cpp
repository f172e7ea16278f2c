/*
 * Formats amounts either in the dollars charged or converted to euros. One shared MoneyDisplay
 * holds the choice, replaced through setCurrent() and read through current(). Before writing a
 * number, each method hands its number format to the formatters, whose marks stay set for later
 * calls that name none.
 */
#include "utils/money_display.h"

#include "utils/number_formatters.h"

namespace {

MoneyDisplay& shared() {
    static MoneyDisplay display;
    return display;
}

// An empty format keeps the marks the formatters use now.
void takeNumberFormat(const QString& numberFormat) {
    if (!numberFormat.isEmpty())
        useNumberFormat(numberFormat);
}

}  // namespace

MoneyDisplay MoneyDisplay::forCurrency(const QString& currency, double rate, const QString& numberFormat) {
    MoneyDisplay d;
    d.m_numberFormat = numberFormat;
    // The code is matched exactly in lower case. Anything else, or a rate of zero or less, shows
    // dollars, though the number format is kept.
    if (currency == QLatin1String("eur") && rate > 0) {
        d.m_converts = true;
        d.m_rate = rate;
    }
    return d;
}

const MoneyDisplay& MoneyDisplay::current() { return shared(); }

void MoneyDisplay::setCurrent(const MoneyDisplay& display) { shared() = display; }

QString MoneyDisplay::show(const Money& amount, const QString& numberFormat) const {
    const QString& format = numberFormat.isEmpty() ? m_numberFormat : numberFormat;
    if (!m_converts)
        return charged(amount, format);
    takeNumberFormat(format);
    return QStringLiteral("€") + formatNumberUS(amount.convert(m_rate, QStringLiteral("EUR")).toMajor(), 2);
}

QString MoneyDisplay::showLineTotal(const Money& unitPrice, double quantity, const QString& numberFormat) const {
    const QString& format = numberFormat.isEmpty() ? m_numberFormat : numberFormat;
    if (!m_converts)
        return charged(unitPrice.times(quantity), format);
    takeNumberFormat(format);
    // Converting the unit price first matters for the cents: $10.50 at 0.85 is €8.93 and three
    // make 26.79, while converting $31.50 would give 26.78.
    return QStringLiteral("€") + formatNumberUS(unitPrice.convert(m_rate, QStringLiteral("EUR")).times(quantity).toMajor(), 2);
}

QString MoneyDisplay::charged(const Money& amount, const QString& numberFormat) {
    takeNumberFormat(numberFormat);
    return amount.formatUsd();
}

QString MoneyDisplay::rateText(const QString& numberFormat) const {
    takeNumberFormat(numberFormat.isEmpty() ? m_numberFormat : numberFormat);
    // Up to four decimals, without trailing zeros: 0.85, 1.0825.
    QString text = formatNumberUS(rate(), 4);
    // Read after takeNumberFormat(), which may just have changed the mark.
    const QChar mark = currentNumberMarks().decimal;
    // Zeros are cut only behind a decimal mark, so those of a whole number survive; "1.0000" ends
    // as "1".
    if (text.contains(mark)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(mark))
            text.chop(1);
    }
    return text;
}
