/*
 * Judges card numbers, expiry dates, security codes and IBANs while they are being typed. Each
 * check normalises the text first, then weighs its length and content to tell an entry that can
 * still be completed from one that is already wrong. The card checks share digitsOf() and
 * cardBrand(), so the brand found from the leading digits decides both the number's lengths and
 * the code's length. No state is kept between calls.
 */
#include "utils/entry_checks.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>

namespace entry_checks {
namespace {

// Blanks are dropped and any other non-digit makes the whole result "x", which cannot be confused
// with a real result because those hold digits only. Empty input gives an empty string, which the
// callers treat as incomplete.
QString digitsOf(const QString& typed) {
    QString digits;
    for (const QChar c : typed)
        if (c.isDigit())
            digits += c;
        else if (!c.isSpace())
            return QStringLiteral("x");   // no digit string at all
    return digits;
}

// Walks from the right and doubles every second digit; taking 9 off a two-digit product equals
// adding its digits (7 gives 14, then 5). For 4242 4242 4242 4242 the eight 4s become 8s, so 64 +
// 16 = 80 and the number passes. An empty string would pass too, so the length has to be checked
// first.
bool luhn(const QString& digits) {
    int sum = 0;
    bool twice = false;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        int d = digits.at(i).digitValue();
        if (twice) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
        twice = !twice;
    }
    return sum % 10 == 0;
}

// Keep each list ascending and non-empty: cardNumber() takes last() as the longest length.
QList<int> lengthsOf(const QString& brand) {
    if (brand == QLatin1String("visa"))
        return {13, 16};
    if (brand == QLatin1String("amex"))
        return {15};
    if (brand == QLatin1String("mastercard") || brand == QLatin1String("discover"))
        return {16};
    return {14, 15, 16};
}

}  // namespace

QString cardBrand(const QString& digits) {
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

Verdict cardNumber(const QString& typed) {
    const QString digits = digitsOf(typed);
    if (digits == QLatin1String("x"))
        return Verdict::Invalid;
    const QList<int> lengths = lengthsOf(cardBrand(digits));
    const int n = int(digits.size());
    if (n > lengths.last())
        return Verdict::Invalid;
    // A 13-digit Visa number that fails the check digit is Incomplete, since three more digits may
    // follow; at 16 digits the same failure is Invalid.
    const bool complete = lengths.contains(n);
    if (complete && luhn(digits))
        return Verdict::Fine;
    // A shorter length that fails may still grow into a longer valid one.
    return n == lengths.last() ? Verdict::Invalid : Verdict::Incomplete;
}

Verdict expiry(const QString& typed, const QDate& today) {
    const QString t = typed.trimmed();
    // The month is judged as soon as two characters are there: "13" and "1/" are Invalid (the
    // latter converts to 0), while "1" and "12/" are Incomplete.
    if (t.size() < 5)
        return t.size() >= 2 && (t.left(2).toInt() < 1 || t.left(2).toInt() > 12) ? Verdict::Invalid : Verdict::Incomplete;
    if (t.size() != 5 || t.at(2) != QLatin1Char('/'))
        return Verdict::Invalid;
    bool okMonth = false, okYear = false;
    const int month = t.left(2).toInt(&okMonth);
    // Two-digit years are taken as 20YY, so "27" is 2027.
    const int year = 2000 + t.mid(3, 2).toInt(&okYear);
    if (!okMonth || !okYear || month < 1 || month > 12)
        return Verdict::Invalid;
    // Valid through the last day of its month.
    if (year < today.year() || (year == today.year() && month < today.month()))
        return Verdict::Invalid;
    return Verdict::Fine;
}

Verdict cvv(const QString& typed, const QString& cardNumber) {
    const QString digits = digitsOf(typed);
    if (digits == QLatin1String("x"))
        return Verdict::Invalid;
    // A card number that is empty or holds other characters has the brand "card", so three digits
    // are expected.
    const int needed = cardBrand(digitsOf(cardNumber)) == QLatin1String("amex") ? 4 : 3;
    if (digits.size() < needed)
        return Verdict::Incomplete;
    return digits.size() == needed ? Verdict::Fine : Verdict::Invalid;
}

Verdict iban(const QString& typed) {
    QString s;
    for (const QChar c : typed)
        if (!c.isSpace())
            s += c.toUpper();
    // Too short for the full test, but the first two characters must already be letters: "D" and
    // "DE8" are Incomplete, "1" and "D1" Invalid.
    if (s.size() < 4)
        return s.isEmpty() || (s.at(0).isLetter() && (s.size() < 2 || s.at(1).isLetter())) ? Verdict::Incomplete
                                                                                           : Verdict::Invalid;
    for (const QChar c : s)
        if (!(c.isDigit() || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))))
            return Verdict::Invalid;
    if (!s.at(0).isLetter() || !s.at(1).isLetter() || !s.at(2).isDigit() || !s.at(3).isDigit())
        return Verdict::Invalid;
    static const QHash<QString, int> lengths{
        {"AT", 20}, {"BE", 16}, {"BG", 22}, {"CH", 21}, {"CY", 28}, {"CZ", 24}, {"DE", 22}, {"DK", 18}, {"EE", 20},
        {"ES", 24}, {"FI", 18}, {"FR", 27}, {"GB", 22}, {"GR", 27}, {"HR", 21}, {"HU", 28}, {"IE", 22}, {"IT", 27},
        {"LT", 20}, {"LU", 20}, {"LV", 21}, {"MT", 31}, {"NL", 18}, {"NO", 15}, {"PL", 28}, {"PT", 25}, {"RO", 24},
        {"SE", 24}, {"SI", 19}, {"SK", 24}};
    // Zero stands for a country not in the table and switches both length tests below to the
    // general range. "DE" with 21 characters is Incomplete and with 23 Invalid.
    const int wanted = lengths.value(s.left(2), 0);
    const int n = int(s.size());
    if (wanted ? n < wanted : n < 15)
        return Verdict::Incomplete;
    if (wanted ? n > wanted : n > 34)
        return Verdict::Invalid;
    // Moved: the first four characters to the end, letters as 10..35, remainder by 97 digit by digit.
    const QString moved = s.mid(4) + s.left(4);
    int remainder = 0;
    for (const QChar c : moved) {
        const int v = c.isDigit() ? c.digitValue() : c.unicode() - 'A' + 10;
        // A letter's value has two digits and so shifts the remainder by 100 instead of 10:
        // remainder 5 followed by D (13) gives 513 % 97 = 28. Reducing at each step keeps the
        // number within an int, however long the IBAN is.
        remainder = (v >= 10 ? remainder * 100 + v : remainder * 10 + v) % 97;
    }
    if (remainder == 1)
        return Verdict::Fine;
    // Without a known length, a longer entry may still come right.
    return wanted || n == 34 ? Verdict::Invalid : Verdict::Incomplete;
}

}  // namespace entry_checks
