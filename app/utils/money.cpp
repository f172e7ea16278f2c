/*
 * Does exact arithmetic on money held as integer minor units. Text and reals are first turned into
 * a Decimal (digits and a scale), and toMinorUnits() rounds that to the currency's exponent.
 * Quantities, percentages and exchange rates become integer fractions through asFraction(), are
 * multiplied in 128 bits and are rounded by divideRounded(). Reading reports an amount that does
 * not fit, whereas arithmetic clamps to the 64-bit range through saturated().
 */
#include "utils/money.h"

#include <cmath>
#include <limits>

#include <QLocale>

#include "utils/number_formatters.h"

namespace {

__extension__ typedef __int128 Wide;   // room for amount × quantity without overflow

constexpr int kMaxDigits = 36;   // 10^36 still fits a signed 128-bit integer with room to multiply

// Zero or a negative n gives 1. 10^38 is the largest power of ten the type holds, so callers bound
// n first.
Wide pow10(int n) {
    Wide p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

// value = digits / 10^scale (scale may be negative)
struct Decimal {
    // "12.50" is digits 1250 with scale 2; "1.2e6" is digits 12 with scale -5.
    Wide digits = 0;
    int scale = 0;
};

// [+-]digits[.digits][e[+-]digits], surrounding blanks allowed.
std::optional<Decimal> parsePlain(QStringView text) {
    text = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    Decimal d;
    int significant = 0;
    bool anyDigit = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'.' && !point) {
            point = true;
            continue;
        }
        if (c < u'0' || c > u'9') break;
        anyDigit = true;
        // Leading zeros do not use up the precision, but after the point they still count for the
        // scale: "0.05" gives digits 5 and scale 2.
        if (significant == 0 && c == u'0') {
            if (point) ++d.scale;
            continue;
        }
        if (significant >= kMaxDigits) {   // digits past the precision only move the point
            if (!point) --d.scale;
            continue;
        }
        d.digits = d.digits * 10 + (c.unicode() - u'0');
        ++significant;
        if (point) ++d.scale;
    }
    // Refuses empty text, a lone sign and a lone point.
    if (!anyDigit) return std::nullopt;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool expNegative = false;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) expNegative = text[i++] == u'-';
        if (i >= text.size()) return std::nullopt;
        int e = 0;
        // The cap lets a very long exponent run through without overflowing the int; amounts that
        // far out are sorted out by toMinorUnits().
        for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
            e = std::min(e * 10 + (text[i].unicode() - u'0'), 100000);
        d.scale += expNegative ? e : -e;
    }
    // Anything left over, such as a unit, a comma or a second point, makes the whole text
    // unreadable instead of being cut off.
    if (i != text.size()) return std::nullopt;
    if (negative) d.digits = -d.digits;
    return d;
}

QString normalised(QString text, Money::TextForm form) {
    using F = Money::TextForm;
    switch (form) {
    case F::Plain:
        return text;
    case F::Stripped: {
        QString kept;
        for (const QChar c : std::as_const(text))
            if ((c >= u'0' && c <= u'9') || c == u'.' || c == u',') kept.append(c);
        text = kept;
        // The commas kept above still have to become points, which the next case does.
        [[fallthrough]];
    }
    case F::CommaAsPoint:
        return text.replace(u',', u'.');
    case F::EitherMark: {
        text = text.trimmed();
        const qsizetype comma = text.lastIndexOf(u',');
        const qsizetype point = text.lastIndexOf(u'.');
        // With both marks present the later one is the decimal mark: "1.234,50" loses its point
        // and becomes "1234.50", and "1,234.50" loses its comma. With commas alone each becomes a
        // point, so "1,234,567" ends up with two points and parsePlain() refuses it.
        if (comma >= 0 && point >= 0) {
            if (point < comma) return text.remove(u'.').replace(u',', u'.');
            return text.remove(u',');
        }
        if (comma >= 0) return text.replace(u',', u'.');
        return text;
    }
    }
    return text;
}

// numerator / denominator rounded half away from zero; denominator > 0.
Wide divideRounded(Wide numerator, Wide denominator) {
    // Integer division cuts towards zero, so the rounding is done on the magnitude and the sign
    // put back: -5 / 2 gives 2 with remainder 1, doubled to 2, which reaches the denominator,
    // hence -3.
    const bool negative = numerator < 0;
    const Wide n = negative ? -numerator : numerator;
    Wide q = n / denominator;
    if ((n % denominator) * 2 >= denominator) ++q;
    return negative ? -q : q;
}

bool fitsMinor(Wide v) {
    return v >= std::numeric_limits<qint64>::min() && v <= std::numeric_limits<qint64>::max();
}

// The decimal in minor units of the given exponent, rounded half away from zero.
std::optional<qint64> toMinorUnits(const Decimal& d, int exponent) {
    // For dollars, 12.345 has digits 12345 and scale 3, so the shift is -1 and 12345 / 10 rounds
    // to 1235 cents.
    const int shift = exponent - d.scale;   // minor = digits * 10^shift
    // Zero is answered before the range tests, or a text like "0e50" would be refused as too
    // large.
    if (d.digits == 0) return 0;
    Wide v = 0;
    if (shift >= 0) {
        // Any non-zero digit times 10^19 already exceeds 64 bits, and a larger shift could
        // overflow pow10().
        if (shift > 19) return std::nullopt;
        // Dividing the limit tells whether the product fits before it is computed; up to 36 digits
        // times 10^19 would overflow even 128 bits.
        const Wide limit = Wide(std::numeric_limits<qint64>::max()) / pow10(shift);
        if (d.digits > limit || d.digits < -limit) return std::nullopt;
        v = d.digits * pow10(shift);
    } else {
        // The digits stay below 10^36, so dividing by 10^38 or more leaves less than half a unit,
        // and pow10() is kept within its range.
        if (-shift > kMaxDigits + 1) return 0;
        v = divideRounded(d.digits, pow10(-shift));
    }
    if (!fitsMinor(v)) return std::nullopt;
    return static_cast<qint64>(v);
}

// A real at its shortest decimal text; nullopt when not finite.
std::optional<Decimal> decimalOf(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    // The shortest text that gives the same double back recovers the decimal as written, such as
    // 1.005. It may come in exponent form, which parsePlain() accepts.
    return parsePlain(QString::number(value, 'g', QLocale::FloatingPointShortest));
}

// digits * 10^-scale as a fraction with a positive denominator, the scale kept within reach.
void asFraction(Decimal d, Wide* numerator, Wide* denominator) {
    // Digits 2 with scale -6 become 2000000 / 1, and digits 35 with scale 1 become 35 / 10.
    if (d.scale < 0) {
        const int up = std::min(-d.scale, 18);
        *numerator = d.digits * pow10(up);
        *denominator = 1;
        return;
    }
    // Past 18 decimals the factor cannot move a realistic amount by half a minor unit.
    while (d.scale > 18) {
        d.digits = divideRounded(d.digits, 10);
        --d.scale;
    }
    *numerator = d.digits;
    *denominator = pow10(d.scale);
}

qint64 saturated(Wide v) {
    if (v > std::numeric_limits<qint64>::max()) return std::numeric_limits<qint64>::max();
    if (v < std::numeric_limits<qint64>::min()) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(v);
}

}  // namespace

// A code in neither list, the empty one included, counts as having two decimals. Case does not
// matter.
int Money::exponentOf(const QString& currency) {
    static const QStringList none = {"BIF", "CLP", "DJF", "GNF", "ISK", "JPY", "KMF", "KRW", "PYG",
                                     "RWF", "UGX", "UYI", "VND", "VUV", "XAF", "XOF", "XPF"};
    static const QStringList three = {"BHD", "IQD", "JOD", "KWD", "LYD", "OMR", "TND"};
    const QString code = currency.toUpper();
    if (none.contains(code)) return 0;
    if (three.contains(code)) return 3;
    return 2;
}

Money Money::fromMinor(qint64 minor, const QString& currency) {
    return Money(minor, currency.toUpper());
}

Money Money::fromMajor(double major, const QString& currency) {
    const QString code = currency.toUpper();
    const auto d = decimalOf(major);
    // A real that is not finite or does not fit becomes zero here, where fromValue() would return
    // nullopt.
    if (!d) return Money(0, code);
    return Money(toMinorUnits(*d, exponentOf(code)).value_or(0), code);
}

std::optional<Money> Money::parse(const QString& text, TextForm form, const QString& currency) {
    const auto d = parsePlain(normalised(text, form));
    if (!d) return std::nullopt;
    const QString code = currency.toUpper();
    const auto minor = toMinorUnits(*d, exponentOf(code));
    if (!minor) return std::nullopt;
    return Money(*minor, code);
}

std::optional<Money> Money::fromValue(const QVariant& value, TextForm form, const QString& currency) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    // Every numeric type goes through a double and ignores the text form. A bool, a list or an
    // empty variant reaches the default and gives nullopt.
    case QMetaType::Float: {
        const double major = value.toDouble();
        const auto d = decimalOf(major);
        if (!d) return std::nullopt;
        const QString code = currency.toUpper();
        const auto minor = toMinorUnits(*d, exponentOf(code));
        if (!minor) return std::nullopt;
        return Money(*minor, code);
    }
    case QMetaType::QString:
        return parse(value.toString(), form, currency);
    case QMetaType::QByteArray:
        return parse(QString::fromUtf8(value.toByteArray()), form, currency);
    default:
        return std::nullopt;
    }
}

Money Money::read(const QVariant& value, TextForm form, const QString& currency) {
    return fromValue(value, form, currency).value_or(Money(0, currency.toUpper()));
}

QString Money::joinedCurrency(const Money& other) const {
    // A zero amount is neutral, so a running total that starts at zero dollars takes the currency
    // of the first non-zero amount added. If both are zero, the left side's currency stays.
    if (other.m_currency == m_currency || other.m_minor == 0) return m_currency;
    if (m_minor == 0) return other.m_currency;
    // Stops only builds with assertions on; elsewhere the minor units are combined as they are
    // under the left side's currency.
    Q_ASSERT_X(false, "Money", "amounts of two currencies combined");
    return m_currency;
}

Money Money::operator+(const Money& other) const {
    return Money(saturated(Wide(m_minor) + other.m_minor), joinedCurrency(other));
}

Money Money::operator-(const Money& other) const {
    return Money(saturated(Wide(m_minor) - other.m_minor), joinedCurrency(other));
}

Money Money::operator-() const {
    // Widened first because the lowest 64-bit value has no positive counterpart; it clamps to the
    // highest.
    return Money(saturated(-Wide(m_minor)), m_currency);
}

Money& Money::operator+=(const Money& other) {
    return *this = *this + other;
}

Money& Money::operator-=(const Money& other) {
    return *this = *this - other;
}

std::strong_ordering Money::operator<=>(const Money& other) const {
    // Minor units are compared without conversion, so 500 JPY ranks below 6.00 USD (600). The
    // currency breaks ties, which keeps the order in step with operator==.
    if (const auto c = m_minor <=> other.m_minor; c != 0) return c;
    return QString::compare(m_currency, other.m_currency) <=> 0;
}

Money Money::times(qint64 numerator, qint64 denominator) const {
    if (denominator == 0) return Money(0, m_currency);
    Wide n = Wide(m_minor) * numerator;
    Wide den = denominator;
    // divideRounded() needs a positive denominator, so a negative sign moves to the numerator.
    if (den < 0) {
        n = -n;
        den = -den;
    }
    return Money(saturated(divideRounded(n, den)), m_currency);
}

Money Money::times(double quantity) const {
    const auto d = decimalOf(quantity);
    if (!d) return Money(0, m_currency);
    Wide num = 0;
    Wide den = 1;
    asFraction(*d, &num, &den);
    // $2.15 times 3.5 is 215 * 35 / 10 = 752.5, rounded to 753 cents. A quantity that is not
    // finite has already returned zero.
    return Money(saturated(divideRounded(Wide(m_minor) * num, den)), m_currency);
}

Money Money::percent(double rate) const {
    const auto d = decimalOf(rate);
    if (!d) return Money(0, m_currency);
    Wide num = 0;
    Wide den = 1;
    asFraction(*d, &num, &den);
    // The extra 100 goes into the denominator so that rounding happens once: 8.25 % of $10.00 is
    // 1000 * 825 / (100 * 100) = 82.5, giving 83 cents.
    return Money(saturated(divideRounded(Wide(m_minor) * num, den * 100)), m_currency);
}

QList<Money> Money::allocate(const QList<double>& weights) const {
    QList<Money> parts;
    if (weights.isEmpty()) return parts;
    // Weights to integers at one common scale (at most 6 decimals: grams of a tonne).
    int scale = 0;
    QList<Decimal> decimals;
    for (const double w : weights) {
        // Negative and non-finite weights count as zero but still get an entry, so the parts line
        // up with the weights by index.
        Decimal d = (std::isfinite(w) && w > 0) ? decimalOf(w).value_or(Decimal{}) : Decimal{};
        if (d.digits <= 0) d = Decimal{};
        while (d.scale > 6) {
            d.digits = divideRounded(d.digits, 10);
            --d.scale;
        }
        while (d.scale < 0 && d.digits < pow10(20)) {
            d.digits *= 10;
            ++d.scale;
        }
        scale = std::max(scale, d.scale);
        decimals.append(d);
    }
    QList<Wide> units;
    Wide total = 0;
    for (const Decimal& d : std::as_const(decimals)) {
        // Weights 1 and 0.25 meet at scale 2 and become 100 and 25.
        const Wide u = d.digits * pow10(scale - d.scale);
        units.append(u);
        total += u;
    }
    // Equal units avoid a division by zero below and split the amount evenly.
    if (total == 0) {
        units.fill(1);
        total = units.size();
    }
    const bool negative = m_minor < 0;
    // Splitting the magnitude makes the division round down and leaves a non-negative rest for
    // negative amounts as well; the sign returns when the parts are built.
    const Wide whole = negative ? -Wide(m_minor) : Wide(m_minor);
    QList<Wide> shares;
    QList<Wide> remainders;
    Wide given = 0;
    for (const Wide u : std::as_const(units)) {
        const Wide product = whole * u;
        // 100 cents over three equal weights gives shares of 33 with remainder 1 each; the cent
        // left over goes to the first part, for 34, 33 and 33.
        shares.append(product / total);
        remainders.append(product % total);
        given += product / total;
    }
    for (Wide left = whole - given; left > 0; --left) {
        qsizetype best = -1;
        // The strict comparison lets the earlier part win a tie. The units left are fewer than the
        // parts with a non-zero remainder, so a part of zero weight gets none.
        for (qsizetype i = 0; i < remainders.size(); ++i)
            if (remainders[i] >= 0 && (best < 0 || remainders[i] > remainders[best])) best = i;
        if (best < 0) break;
        ++shares[best];
        remainders[best] = -1;   // one extra unit per part at most
    }
    for (const Wide s : std::as_const(shares)) parts.append(Money(saturated(negative ? -s : s), m_currency));
    return parts;
}

Money Money::convert(double rate, const QString& toCurrency) const {
    const QString code = toCurrency.toUpper();
    const auto d = decimalOf(rate);
    if (!d) return Money(0, code);
    Wide num = 0;
    Wide den = 1;
    asFraction(*d, &num, &den);
    // The rate relates major units, so the difference in decimals is corrected here: $10.00 to JPY
    // at 150 has shift -2 and gives 1000 * 150 / 100 = 1500 yen.
    const int shift = exponentOf(code) - exponent();
    if (shift >= 0) num *= pow10(shift);
    else den *= pow10(-shift);
    return Money(saturated(divideRounded(Wide(m_minor) * num, den)), code);
}

double Money::toMajor() const {
    // Both operands are exact, and the division rounds once: the nearest real to the decimal.
    return static_cast<double>(m_minor) / static_cast<double>(static_cast<qint64>(pow10(exponent())));
}

QString Money::toPlainText() const {
    const int e = exponent();
    const Wide v = m_minor < 0 ? -Wide(m_minor) : Wide(m_minor);
    const Wide unit = pow10(e);
    QString text = QString::number(static_cast<qulonglong>(v / unit));
    // The padding keeps leading zeros of the fraction: 5 cents are "0.05", not "0.5". The sign is
    // added from m_minor because a whole part of 0 could not carry it.
    if (e > 0)
        text += QLatin1Char('.') + QString::number(static_cast<qulonglong>(v % unit)).rightJustified(e, u'0');
    return m_minor < 0 ? QLatin1Char('-') + text : text;
}

QString Money::formatUsd() const {
    if (exponent() != 2)
        return formatCurrencyUsd(toMajor());
    // From the minor units: no real rounds a large amount's cents.
    const QString plain = toPlainText();
    const bool negative = plain.startsWith(QLatin1Char('-'));
    // The minus stands after the dollar sign, and the grouping receives the text without it.
    return QStringLiteral("$") + (negative ? QStringLiteral("-") : QString()) + groupFixedText(negative ? plain.mid(1) : plain);
}

Money sumOf(const QList<Money>& amounts, const QString& currency) {
    // An empty list gives zero in the requested currency.
    Money total = Money::fromMinor(0, currency);
    for (const Money& m : amounts) total += m;
    return total;
}
