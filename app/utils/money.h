#pragma once

#include <compare>
#include <optional>

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariant>

// An amount in integer minor units (cents for USD) of one ISO 4217 currency. Every price, total,
// fee, charge, balance and limit is one of these; doubles appear only where a reply is read, where
// a request body is written and where an existing formatter takes the amount.
class Money {
public:
    // How a text amount is read. Replies differ by route, and each reader keeps its own rule:
    //   Plain        a decimal point only, as JSON numbers are written ("12.5", " 2.50 ")
    //   CommaAsPoint every "," becomes "." first: "12,5" is 12.5 and "1,234.50" does not read
    //   EitherMark   the later of "," and "." is the decimal mark, the other groups thousands:
    //                "1,234.50" and "1.234,50" are 1234.5, "12,5" is 12.5, "1,234,567" does not read
    //   Stripped     every character but digits, "." and "," is dropped, then as CommaAsPoint
    //                ("$12,50" is 12.5)
    enum class TextForm { Plain, CommaAsPoint, EitherMark, Stripped };

    Money() = default;   // zero US dollars
    static Money fromMinor(qint64 minor, const QString& currency = usd());
    // A real amount in major units, read through its shortest decimal text (1.005 is 1.01, not
    // 1.00 as its binary value 1.00499… would give), rounded half away from zero.
    static Money fromMajor(double major, const QString& currency = usd());
    // A JSON number (integer or real) or a text in the given form; nullopt for anything else,
    // for text that does not read, and for amounts beyond the range of the minor units.
    static std::optional<Money> fromValue(const QVariant& value, TextForm form = TextForm::Plain,
                                          const QString& currency = usd());
    static std::optional<Money> parse(const QString& text, TextForm form = TextForm::Plain,
                                      const QString& currency = usd());
    // fromValue, or zero of the currency.
    static Money read(const QVariant& value, TextForm form = TextForm::Plain, const QString& currency = usd());

    static QString usd() { return QStringLiteral("USD"); }
    // Decimals of the currency's minor unit: 2 for USD and EUR, 0 for JPY, 3 for KWD.
    static int exponentOf(const QString& currency);

    qint64 minor() const { return m_minor; }
    const QString& currency() const { return m_currency; }
    int exponent() const { return exponentOf(m_currency); }
    bool isZero() const { return m_minor == 0; }
    bool isNegative() const { return m_minor < 0; }
    bool isPositive() const { return m_minor > 0; }

    // Exact: the minor units are added. Both sides carry the same currency (a zero of another
    // currency takes this one's).
    Money operator+(const Money& other) const;
    Money operator-(const Money& other) const;
    Money operator-() const;
    Money& operator+=(const Money& other);
    Money& operator-=(const Money& other);
    bool operator==(const Money& other) const = default;
    std::strong_ordering operator<=>(const Money& other) const;

    // The amount times a quantity (3.5 kg at $2.15), rounded half away from zero once, on the
    // product. The quantity is taken at its shortest decimal text, so 0.1 is one tenth.
    Money times(double quantity) const;
    Money times(qint64 numerator, qint64 denominator) const;
    // A percentage of the amount (1 % of $90.40 is $0.90), rounded half away from zero.
    Money percent(double rate) const;
    // Parts in proportion to the weights that always add up to this amount: each part is
    // rounded down, and the minor units left over go one each to the parts with the largest
    // remainders (the earlier part on a tie). Weights that are all zero give equal parts.
    QList<Money> allocate(const QList<double>& weights) const;
    // The amount at an exchange rate (1 of this currency = rate of the other), rounded half away
    // from zero in the other currency's minor units.
    Money convert(double rate, const QString& toCurrency) const;

    // The amount in major units, nearest real (66.30 + 29.40 is the real 95.7). For formatters
    // and for the bodies of requests.
    double toMajor() const;
    // A JSON number with at most the currency's decimals, written back as such (95.7, never
    // 95.69999999999999).
    QJsonValue toJson() const { return QJsonValue(toMajor()); }
    QVariant toVariant() const { return QVariant(toMajor()); }
    // Fixed decimals without grouping ("95.70"), for amounts a request carries as text.
    QString toPlainText() const;

    // "$" and two decimals through formatCurrencyUsd (German separators when that flag is set).
    QString formatUsd() const;

private:
    Money(qint64 minor, QString currency) : m_minor(minor), m_currency(std::move(currency)) {}
    QString joinedCurrency(const Money& other) const;

    qint64 m_minor = 0;
    QString m_currency = usd();
};

// Sum of amounts of one currency.
Money sumOf(const QList<Money>& amounts, const QString& currency = Money::usd());
