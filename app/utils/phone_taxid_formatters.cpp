#include "utils/phone_taxid_formatters.h"

#include <algorithm>

#include <QStringList>

namespace {

// t[a..min(b, size)], empty when a is past the end.
QString part(const QString& t, qsizetype a, qsizetype b) {
    if (a >= t.size())
        return {};
    return t.mid(a, std::min(b, t.size()) - a);
}

TextEditValue collapsedAtEnd(const TextEditValue& value, const QString& text) {
    TextEditValue out = value;
    out.text = text;
    out.selectionStart = out.selectionEnd = int(text.size());
    return out;
}

// Length of the country calling code at the start of the digits after "+".
qsizetype countryCodeLength(const QString& digits) {
    if (digits.startsWith(QLatin1Char('1')) || digits.startsWith(QLatin1Char('7')))
        return 1;
    static const QStringList twoDigit{
        QStringLiteral("20"), QStringLiteral("27"), QStringLiteral("30"), QStringLiteral("31"), QStringLiteral("32"),
        QStringLiteral("33"), QStringLiteral("34"), QStringLiteral("36"), QStringLiteral("39"), QStringLiteral("40"),
        QStringLiteral("41"), QStringLiteral("43"), QStringLiteral("44"), QStringLiteral("45"), QStringLiteral("46"),
        QStringLiteral("47"), QStringLiteral("48"), QStringLiteral("49"), QStringLiteral("51"), QStringLiteral("52"),
        QStringLiteral("53"), QStringLiteral("54"), QStringLiteral("55"), QStringLiteral("56"), QStringLiteral("57"),
        QStringLiteral("58"), QStringLiteral("60"), QStringLiteral("61"), QStringLiteral("62"), QStringLiteral("63"),
        QStringLiteral("64"), QStringLiteral("65"), QStringLiteral("66"), QStringLiteral("81"), QStringLiteral("82"),
        QStringLiteral("84"), QStringLiteral("86"), QStringLiteral("90"), QStringLiteral("91"), QStringLiteral("92"),
        QStringLiteral("93"), QStringLiteral("94"), QStringLiteral("95"), QStringLiteral("98")};
    if (digits.size() >= 2 && twoDigit.contains(digits.left(2)))
        return 2;
    return 3;
}

}  // namespace

QString PhoneNumberFormatter::format(const QString& text) {
    QString p;
    for (QChar c : text)
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+'))
            p.append(c);
    if (p.isEmpty())
        return {};
    QString out;
    if (p.startsWith(QLatin1Char('+'))) {
        if (p.size() == 1)
            return QStringLiteral("+");
        const QString r = p.mid(1);
        const qsizetype n = r.size();
        if (r.startsWith(QLatin1Char('1')) && n > 1) {
            // North American numbering: +1 (AAA) BBB-CCCC.
            const QString d = r.mid(1);
            const qsizetype dl = d.size();
            out = QStringLiteral("+1 (") + part(d, 0, 3);
            if (dl > 3)
                out += QStringLiteral(") ") + part(d, 3, 6);
            if (dl > 6)
                out += QLatin1Char('-') + d.mid(6);
            return out;
        }
        // The country code's own length (E.164): 7 alone, the two-digit codes, else three.
        const qsizetype c = std::min(n, countryCodeLength(r));
        out = QLatin1Char('+') + r.left(c);
        if (n > c) {
            const QString s = r.mid(c);
            out += QStringLiteral(" (") + part(s, 0, 3);
            if (s.size() > 3) {
                const QString t = s.mid(3);
                out += QStringLiteral(") ") + part(t, 0, 4);
                // The last group takes every digit left: none is dropped.
                if (t.size() > 4)
                    out += QLatin1Char('-') + t.mid(4);
            }
        }
        return out;
    }
    const qsizetype l = p.size();
    out = QStringLiteral("(");
    if (l <= 3)
        out += p;
    else if (l <= 6)
        out += p.left(3) + QStringLiteral(") ") + p.mid(3);
    else
        out += p.left(3) + QStringLiteral(") ") + p.mid(3, 3) + QLatin1Char('-') + p.mid(6);
    return out;
}

TextEditValue PhoneNumberFormatter::formatEditUpdate(const TextEditValue& oldValue, const TextEditValue& newValue) const {
    Q_UNUSED(oldValue);
    return collapsedAtEnd(newValue, format(newValue.text));
}

QString TaxIdFormatter::format(const QString& countryCode, const QString& text) {
    QString s;
    for (QChar c : text.toUpper())
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
            s.append(c);
    const qsizetype n = s.size();
    if (n == 0)
        return {};
    const QString code = countryCode;
    if (code == QLatin1String("US") || code == QLatin1String("CA"))
        return n <= 2 ? s : s.left(2) + QLatin1Char('-') + part(s, 2, 9);
    if (code == QLatin1String("DE")) {
        if (n <= 3)
            return s;
        if (n <= 7)
            return s.left(3) + QLatin1Char('/') + s.mid(3);
        return s.left(3) + QLatin1Char('/') + s.mid(3, 4) + QLatin1Char('/') + part(s, 7, 11);
    }
    if (code == QLatin1String("GB")) {
        // A ten-digit UTR or a VAT number with its branch (up to twelve): nothing is cut off.
        const QString body = s.left(12);
        if (body.size() <= 5)
            return body;
        if (body.size() <= 10)
            return body.left(5) + QLatin1Char(' ') + body.mid(5);
        return body.left(5) + QLatin1Char(' ') + body.mid(5, 5) + QLatin1Char(' ') + body.mid(10);
    }
    if (code == QLatin1String("FR")) {
        if (n <= 3)
            return s;
        if (n <= 6)
            return s.left(3) + QLatin1Char(' ') + s.mid(3);
        return s.left(3) + QLatin1Char(' ') + s.mid(3, 3) + QLatin1Char(' ') + part(s, 6, 9);
    }
    if (code == QLatin1String("NL")) {
        // Nine digits, the "B" of the VAT number, two digits. A "B" typed in tenth place is that
        // letter; anything else typed there is kept after the "B" instead of being written over.
        const QString prefix = s.startsWith(QLatin1String("NL")) ? QStringLiteral("NL") : QString();
        const QString body = s.mid(prefix.size());
        if (body.size() <= 9)
            return prefix + body;
        QString rest = body.mid(9);
        if (rest.startsWith(QLatin1Char('B')))
            rest.remove(0, 1);
        return prefix + body.left(9) + QLatin1Char('B') + rest.left(2);
    }
    if (code == QLatin1String("CH")) {
        QString u = s;
        u.remove(QStringLiteral("CHE"));
        const qsizetype m = u.size();
        const QString prefix = QStringLiteral("CHE-");
        if (m <= 3)
            return prefix + u;
        if (m <= 6)
            return prefix + u.left(3) + QLatin1Char('.') + u.mid(3);
        return prefix + u.left(3) + QLatin1Char('.') + u.mid(3, 3) + QLatin1Char('.') + part(u, 6, 9);
    }
    return s.left(15);
}

TextEditValue TaxIdFormatter::formatEditUpdate(const TextEditValue& oldValue, const TextEditValue& newValue) const {
    Q_UNUSED(oldValue);
    return collapsedAtEnd(newValue, format(m_countryCode, newValue.text));
}
