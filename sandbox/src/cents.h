// Amounts in whole cents. The backend keeps and adds money as integer cents; JSON carries it as
// dollars with at most two decimals (cents / 100.0 is the nearest real to that decimal, and it is
// written back as such: 95.7, never 95.69999999999999).
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cmath>
#include <optional>

namespace sandbox::cents {

// A dollar amount read through its shortest decimal text, rounded half away from zero to the cent
// (40.145 is 40.15, though its binary value lies just below); nullopt when not a finite number
// within a trillion dollars.
inline std::optional<qint64> round(double dollars)
{
    if (!std::isfinite(dollars) || std::fabs(dollars) > 1e12)
        return std::nullopt;
    const QString text = QString::number(std::fabs(dollars), 'f', 6); // a trillion and six decimals: exact enough
    const qsizetype point = text.indexOf('.');
    const qint64 whole = text.left(point).toLongLong();
    const QString fraction = text.mid(point + 1);
    qint64 cents = whole * 100 + fraction.left(2).toLongLong();
    if (fraction.mid(2).toLongLong() >= 5000)
        ++cents;
    return dollars < 0 ? -cents : cents;
}

// A dollar figure the backend computed or stored, in cents; 0 for one that is not a finite amount.
inline qint64 from(double dollars)
{
    return round(dollars).value_or(0);
}

// A JSON number or numeric text ("12.50") in cents; nullopt for anything else.
inline std::optional<qint64> of(const QJsonValue& v)
{
    if (v.isDouble())
        return round(v.toDouble());
    if (v.isString()) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (ok)
            return round(d);
    }
    return std::nullopt;
}

inline qint64 of(const QJsonValue& v, qint64 fallback)
{
    return of(v).value_or(fallback);
}

// True when the amount is a whole number of cents (a real within a millionth of a cent of one).
inline bool isWhole(double dollars)
{
    if (!std::isfinite(dollars))
        return false;
    const double hundredfold = dollars * 100.0;
    return std::fabs(hundredfold - std::nearbyint(hundredfold)) < 1e-4;
}

// A *_cents column's value as a row holds it; 0 for NULL.
inline qint64 stored(const QJsonValue& v)
{
    return v.isDouble() ? static_cast<qint64>(std::llround(v.toDouble())) : 0;
}

inline double dollars(qint64 cents)
{
    return static_cast<double>(cents) / 100.0;
}

inline QJsonValue json(qint64 cents)
{
    return QJsonValue(dollars(cents));
}

// A row read with its `<name>_cents` column, answered as `<name>` in dollars.
inline void answer(QJsonObject& row, const QString& name)
{
    const QString column = name + QStringLiteral("_cents");
    row.insert(name, json(stored(row.value(column))));
    row.remove(column);
}

// "95.70", for logs, notices and receipts.
inline QString text(qint64 cents)
{
    const qint64 a = cents < 0 ? -cents : cents;
    return QStringLiteral("%1%2.%3").arg(cents < 0 ? "-" : "").arg(a / 100).arg(a % 100, 2, 10, QChar('0'));
}

// price x quantity, rounded half away from zero once, on the product. The quantity is read through
// its shortest decimal text, so 0.3 t at $0.15 is 4.5 cents, made 5.
inline qint64 times(qint64 cents, double quantity)
{
    if (!std::isfinite(quantity))
        return 0;
    const QString q = QString::number(quantity, 'g', QLocale::FloatingPointShortest);
    // quantity = digits / 10^scale
    QString digits;
    int scale = 0;
    bool point = false;
    int exponent = 0;
    for (qsizetype i = 0; i < q.size(); ++i) {
        const QChar ch = q[i];
        if (ch == 'e' || ch == 'E') {
            exponent = q.mid(i + 1).toInt();
            break;
        }
        if (ch == '.') {
            point = true;
        } else if (ch.isDigit()) {
            digits += ch;
            if (point)
                ++scale;
        }
    }
    scale -= exponent;
    __extension__ typedef __int128 Wide; // cents x digits may pass 2^63
    const bool negative = (quantity < 0) != (cents < 0);
    Wide n = static_cast<Wide>(cents < 0 ? -cents : cents) * digits.toLongLong();
    for (; scale < 0; ++scale)
        n *= 10;
    Wide d = 1;
    for (int i = 0; i < scale && i < 30; ++i)
        d *= 10;
    Wide r = n / d;
    if ((n % d) * 2 >= d)
        ++r;
    return static_cast<qint64>(negative ? -r : r);
}

// A share of an amount rounded half away from zero (a percentage fee: share 0.01).
inline qint64 share(qint64 cents, double fraction)
{
    return times(cents, fraction);
}

} // namespace sandbox::cents
