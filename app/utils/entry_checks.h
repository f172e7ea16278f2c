#pragma once

#include <QDate>
#include <QString>

// Checks of a card or bank account as it is typed, so that a wrong entry is said at once; the
// server's verdict still holds for what passes them.
namespace entry_checks {

enum class Verdict {
    Fine,         // nothing to say (complete and valid)
    Incomplete,   // fewer characters than it needs: said only when the entry is used
    Invalid,      // wrong as it stands: said at once
};

// The brand by the leading digits: "visa", "mastercard", "amex", "discover", else "card".
QString cardBrand(const QString& digits);

// A card number's digits (spaces ignored) by its brand's lengths (Visa 13 or 16, Mastercard and
// Discover 16, Amex 15, others 14 to 16: what the card field takes) and the Luhn check digit. A
// number is judged once it reaches its brand's longest length, or passes at a shorter one.
Verdict cardNumber(const QString& typed);
// "MM/YY": a month from 01 to 12, not before the month of `today`.
Verdict expiry(const QString& typed, const QDate& today);
// Four digits for Amex, three for the others.
Verdict cvv(const QString& typed, const QString& cardNumber);
// An IBAN (spaces ignored, any case): its country's length where known (15 to 34 otherwise)
// and check digits that make it 1 modulo 97.
Verdict iban(const QString& typed);

}  // namespace entry_checks
