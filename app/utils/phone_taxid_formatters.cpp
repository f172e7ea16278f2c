#include "utils/phone_taxid_formatters.h"

#include <algorithm>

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
                out += QLatin1Char('-') + part(d, 6, 10);
            return out;
        }
        qsizetype c = 3;
        if (n < 3)
            c = n;
        else if (r.startsWith(QLatin1String("49")) || r.startsWith(QLatin1String("44")))
            c = 2;
        out = QLatin1Char('+') + r.left(c);
        if (n > c) {
            const QString s = r.mid(c);
            out += QStringLiteral(" (") + part(s, 0, 3);
            if (s.size() > 3) {
                const QString t = s.mid(3);
                out += QStringLiteral(") ") + part(t, 0, 4);
                if (t.size() > 4)
                    out += QLatin1Char('-') + part(t, 4, 8);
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
        out += p.left(3) + QStringLiteral(") ") + p.mid(3, 3) + QLatin1Char('-') + part(p, 6, 10);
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
    if (code == QLatin1String("GB"))
        return n <= 5 ? s : s.left(5) + QLatin1Char(' ') + part(s, 5, 10);
    if (code == QLatin1String("FR")) {
        if (n <= 3)
            return s;
        if (n <= 6)
            return s.left(3) + QLatin1Char(' ') + s.mid(3);
        return s.left(3) + QLatin1Char(' ') + s.mid(3, 3) + QLatin1Char(' ') + part(s, 6, 9);
    }
    if (code == QLatin1String("NL")) {
        if (n <= 9)
            return s;
        // The tenth character always reads as the "B" of the VAT number.
        return s.left(9) + QLatin1Char('B') + part(s, 10, 12);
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
