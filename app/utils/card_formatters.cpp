/*
 * Turns typed text into the shown form of card, expiry, IBAN and amount fields. The chain
 * functions filter the new text, limit its length and then put the separators in, so separators
 * never count towards the limit. The edit functions go through digitEdit, which also carries the
 * caret over by counting digits instead of characters.
 */
#include "utils/card_formatters.h"

#include <algorithm>
#include <limits>

namespace card_formatters {

QString digitsOnly(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (c >= u'0' && c <= u'9')
            out.append(c);
    return out;
}

QString alphanumericOnly(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))
            out.append(c);
    return out;
}

// The check on before comes second, so deleting or replacing within the limit still works in a
// full field. A long paste into a field that is not full is cut to its first n characters.
QString lengthLimit(const QString& before, const QString& after, int n) {
    if (after.size() <= n)
        return after;
    if (before.size() == n)
        return before;
    return after.left(n);
}

QString groupInFours(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 4);
    for (qsizetype i = 0; i < text.size(); ++i) {
        out.append(text[i]);
        if ((i + 1) % 4 == 0 && i + 1 != text.size())
            out.append(u' ');
    }
    return out;
}

QString addMethodCardNumber(const QString& text) {
    QString plain = text;
    plain.remove(u' ');
    return groupInFours(plain);
}

QString addMethodExpiry(const QString& text) {
    QString plain = text;
    plain.remove(u'/');
    // Text that is empty or holds only slashes comes back as it is.
    if (plain.isEmpty())
        return text;
    QString out;
    for (qsizetype i = 0; i < plain.size(); ++i) {
        if (i == 2)
            out.append(u'/');
        out.append(plain[i]);
    }
    return out;
}

QString iban(const QString& text) {
    QString plain = text;
    plain.remove(u' ');
    return groupInFours(plain.toUpper());
}

QString groupThousands(const QString& digits) {
    QString out;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        // The distance to the end decides, not the index: with 7 digits the commas fall before
        // indexes 1 and 4, as in "1,234,567".
        if (i > 0 && (n - i) % 3 == 0)
            out.append(u',');
        out.append(digits[i]);
    }
    return out;
}

QString currencyInput(const QString& text) {
    const QString digits = digitsOnly(text);
    if (digits.isEmpty())
        return {};
    bool ok = false;
    qint64 cents = digits.toLongLong(&ok);
    if (!ok)
        cents = 0;
    const QString whole = groupThousands(QString::number(cents / 100));
    // The remainder is padded to two digits, so "5" gives "0.05".
    return whole + u'.' + QStringLiteral("%1").arg(cents % 100, 2, 10, QLatin1Char('0'));
}

QString currencyRtl(const QString& text) {
    // Digits after the tenth are dropped from the end.
    QString digits = digitsOnly(text).left(10);
    if (digits.isEmpty())
        return {};
    // Three digits guarantee one before the point: "5" becomes "005", which is shown as "0.05".
    if (digits.size() < 3)
        digits = digits.rightJustified(3, u'0');
    const QString cents = digits.right(2);
    QString whole = digits.left(digits.size() - 2);
    while (whole.startsWith(u'0'))
        whole.remove(0, 1);
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    return groupThousands(whole) + u'.' + cents;
}

QString addMethodCardNumberChain(const QString& before, const QString& after) {
    return addMethodCardNumber(lengthLimit(before, digitsOnly(after), 16));
}

QString addMethodExpiryChain(const QString& before, const QString& after) {
    return addMethodExpiry(lengthLimit(before, digitsOnly(after), 4));
}

QString ibanChain(const QString& before, const QString& after) {
    return iban(lengthLimit(before, alphanumericOnly(after), 34));
}

int offsetAfterDigits(const QString& text, int count) {
    if (count < 1)
        return 0;
    int seen = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The test for a digit must come first, because seen may only advance on digits.
        if (text[i] >= u'0' && text[i] <= u'9' && ++seen == count)
            return int(i + 1);
    }
    return int(text.size());
}

namespace {
// Digits before the caret of an edit, the caret limited to the text.
int digitsBeforeCaret(const TextEditingValue& value) {
    // A negative selectionExtent counts as a caret at the end of the text.
    const int caret = std::clamp(value.selectionExtent < 0 ? int(value.text.size()) : value.selectionExtent, 0,
                                 int(value.text.size()));
    return int(digitsOnly(value.text.left(caret)).size());
}

// Typing 9 after the 4 of "1234 5678" gives "12349 5678" with five digits before the caret. The
// digits are shaped to "1234 9567 8" and the caret goes to offset 6, past the new blank and right
// behind the 9.
TextEditingValue digitEdit(const TextEditingValue& before, const TextEditingValue& after, int maxDigits,
                           QString (*shape)(const QString&)) {
    const QString had = digitsOnly(before.text);
    const QString digits = digitsOnly(after.text);
    if (digits.size() > maxDigits && had.size() == maxDigits) {
        // A full field takes no more digits: it stays as it was, caret included.
        TextEditingValue kept = before;
        kept.composingStart = kept.composingEnd = -1;
        return kept;
    }
    const QString shown = shape(digits.left(maxDigits));
    // The caret's digit count is capped as well, since a long paste can leave more digits before
    // it than are kept.
    return TextEditingValue::withCaret(shown, offsetAfterDigits(shown, std::min(digitsBeforeCaret(after), maxDigits)));
}
}  // namespace

TextEditingValue addMethodCardNumberEdit(const TextEditingValue& before, const TextEditingValue& after) {
    return digitEdit(before, after, 16, &groupInFours);
}

TextEditingValue addMethodExpiryEdit(const TextEditingValue& before, const TextEditingValue& after) {
    return digitEdit(before, after, 4, &addMethodExpiry);
}

}  // namespace card_formatters
