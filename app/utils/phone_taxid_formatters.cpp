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
        // Other countries group their numbers their own way ("+49 69 1234567", "+44 20 7946 0958"):
        // the digits stay grouped as typed, with one blank between groups; none is dropped.
        out = QStringLiteral("+");
        bool gap = false;
        for (QChar ch : text.mid(text.indexOf(QLatin1Char('+')) + 1)) {
            if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) {
                if (gap && out.size() > 1)
                    out += QLatin1Char(' ');
                gap = false;
                out += ch;
            } else if (ch == QLatin1Char(' ') || ch == QLatin1Char('-') || ch == QLatin1Char('/') || ch == QLatin1Char('(') ||
                       ch == QLatin1Char(')') || ch == QLatin1Char('.')) {
                gap = true;
            }
        }
        // A blank typed after the last digit stays, so that the next group can be typed.
        if (gap && out.size() > 1 && text.endsWith(QLatin1Char(' ')))
            out += QLatin1Char(' ');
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
    // Capitals, digits and the separators a tax id is written with; nothing else.
    QString typed;
    QString s;
    for (QChar c : text.toUpper()) {
        const bool alnum = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        if (alnum)
            s.append(c);
        if (alnum || c == QLatin1Char('-') || c == QLatin1Char('/') || c == QLatin1Char('.') ||
            (c == QLatin1Char(' ') && !typed.isEmpty() && !typed.endsWith(QLatin1Char(' '))))
            typed.append(c);
    }
    const qsizetype n = s.size();
    if (n == 0)
        return {};
    // A number written with its letters (a VAT id "DE123456789", "CHE-123.456.789", "NL…B01") is
    // kept as typed: a country's digit pattern is not laid over it.
    const bool digitsOnly = std::all_of(s.begin(), s.end(), [](QChar c) { return c.isDigit(); });
    if (!digitsOnly)
        return typed.left(kMaxLength);
    // The country's own pattern while the digits fit it; more digits than it holds are kept as typed.
    const QString code = countryCode;
    if ((code == QLatin1String("US") || code == QLatin1String("CA")) && n <= 9)
        return n <= 2 ? s : s.left(2) + QLatin1Char('-') + s.mid(2);
    if (code == QLatin1String("DE") && n <= 11) {
        if (n <= 3)
            return s;
        if (n <= 7)
            return s.left(3) + QLatin1Char('/') + s.mid(3);
        return s.left(3) + QLatin1Char('/') + s.mid(3, 4) + QLatin1Char('/') + s.mid(7);
    }
    if (code == QLatin1String("GB") && n <= 10)
        return n <= 5 ? s : s.left(5) + QLatin1Char(' ') + s.mid(5);
    if (code == QLatin1String("FR") && n <= 9) {
        if (n <= 3)
            return s;
        if (n <= 6)
            return s.left(3) + QLatin1Char(' ') + s.mid(3);
        return s.left(3) + QLatin1Char(' ') + s.mid(3, 3) + QLatin1Char(' ') + s.mid(6);
    }
    if (code == QLatin1String("CH") && n <= 9) {
        if (n <= 3)
            return QStringLiteral("CHE-") + s;
        if (n <= 6)
            return QStringLiteral("CHE-") + s.left(3) + QLatin1Char('.') + s.mid(3);
        return QStringLiteral("CHE-") + s.left(3) + QLatin1Char('.') + s.mid(3, 3) + QLatin1Char('.') + s.mid(6);
    }
    return typed.left(kMaxLength);
}

TextEditValue TaxIdFormatter::formatEditUpdate(const TextEditValue& oldValue, const TextEditValue& newValue) const {
    Q_UNUSED(oldValue);
    return collapsedAtEnd(newValue, format(m_countryCode, newValue.text));
}
