/*
 * Chooses the plural form of a whole number from its value or its last one or two digits, by
 * language. Codes are compared exactly, so "pt_BR" or "RU" gets the plain one/other rule at the
 * end.
 */
#include "l10n/plural_forms.h"

namespace l10n {

PluralForm pluralForm(QStringView language, qint64 count)
{
    // The sign plays no part: -21 is treated as 21.
    const qint64 n = count < 0 ? -count : count;
    const qint64 n10 = n % 10;
    const qint64 n100 = n % 100;
    const bool teen = n100 >= 11 && n100 <= 19;
    const auto is = [language](const char* code) { return language == QLatin1String(code); };
    if (is("ru") || is("hr")) {
        // 21 is One, but 11 is not; 22 is Few, but 112 is not, as its last two digits are 12.
        if (n10 == 1 && n100 != 11)
            return PluralForm::One;
        if (n10 >= 2 && n10 <= 4 && !(n100 >= 12 && n100 <= 14))
            return PluralForm::Few;
        return is("ru") ? PluralForm::Many : PluralForm::Other;
    }
    if (is("pl")) {
        // Only 1 itself is One here, so 21 is Many.
        if (n == 1)
            return PluralForm::One;
        if (n10 >= 2 && n10 <= 4 && !(n100 >= 12 && n100 <= 14))
            return PluralForm::Few;
        return PluralForm::Many;
    }
    if (is("cs") || is("sk")) {
        if (n == 1)
            return PluralForm::One;
        return n >= 2 && n <= 4 ? PluralForm::Few : PluralForm::Other;
    }
    if (is("sl")) {
        // The last two digits decide: 101 is One, 102 Two, 103 Few.
        if (n100 == 1)
            return PluralForm::One;
        if (n100 == 2)
            return PluralForm::Two;
        return n100 == 3 || n100 == 4 ? PluralForm::Few : PluralForm::Other;
    }
    if (is("lt")) {
        // Tested first because 11 also ends in 1; 21 is One and 20 is Other.
        if (teen)
            return PluralForm::Other;
        if (n10 == 1)
            return PluralForm::One;
        return n10 >= 2 ? PluralForm::Few : PluralForm::Other;
    }
    if (is("lv")) {
        // 0, 10, 11 and 20 are Zero; 21 is One.
        if (n10 == 0 || teen)
            return PluralForm::Zero;
        return n10 == 1 ? PluralForm::One : PluralForm::Other;
    }
    if (is("ro")) {
        if (n == 1)
            return PluralForm::One;
        // 19 and 119 are Few, 20 and 101 are Other.
        return n == 0 || (n100 >= 2 && n100 <= 19) ? PluralForm::Few : PluralForm::Other;
    }
    // French and Portuguese count nought as one ("0 commande").
    if (is("fr") || is("pt"))
        return n <= 1 ? PluralForm::One : PluralForm::Other;
    return n == 1 ? PluralForm::One : PluralForm::Other;
}

} // namespace l10n
