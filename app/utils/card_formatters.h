#pragma once

#include <QString>

#include "utils/text_editing_value.h"

// What the card, IBAN and amount fields of the payment screens turn typed text into. Each
// function is one step of a field's chain and takes the text the step before it produced; the
// caret is always put at the end of the result.
namespace card_formatters {

// Keeps the characters 0-9.
QString digitsOnly(const QString& text);
// Keeps the characters A-Z, a-z and 0-9.
QString alphanumericOnly(const QString& text);
// At most n characters; an entry into a field that already holds exactly n leaves it unchanged.
QString lengthLimit(const QString& before, const QString& after, int n);
// One blank after every fourth character unless it is the last one.
QString groupInFours(const QString& text);

// Add-method card number: blanks removed, then grouped in fours.
QString addMethodCardNumber(const QString& text);
// Add-method expiry: slashes removed, one put before the third character ("123" -> "12/3").
QString addMethodExpiry(const QString& text);
// IBAN: blanks removed, upper case, grouped in fours.
QString iban(const QString& text);
// Wallet amount: the digits are cents of a signed 64-bit number ("123456" -> "1,234.56"); a
// number outside that range reads as 0; no digit gives the empty text.
QString currencyInput(const QString& text);
// Auction amount: at most 10 digits, filled from the right as cents; no digit gives the empty text.
QString currencyRtl(const QString& text);
// "," before every group of three digits counted from the right.
QString groupThousands(const QString& digits);

// The whole chains of the add-method sheet and the top-up sheet, as their fields run them.
QString addMethodCardNumberChain(const QString& before, const QString& after);
QString addMethodExpiryChain(const QString& before, const QString& after);
QString ibanChain(const QString& before, const QString& after);

// The add-method card number and expiry as edits: digits only, at most 16 (4) of them (an entry
// into a full field leaves it as it was), grouped in fours (a slash before the third digit), and
// the caret after the same digit it followed in what was typed, so an edit in the middle goes on
// where it was made.
TextEditingValue addMethodCardNumberEdit(const TextEditingValue& before, const TextEditingValue& after);
TextEditingValue addMethodExpiryEdit(const TextEditingValue& before, const TextEditingValue& after);
// The offset right after the count-th digit of text (0 for a count below 1, the end when the text
// has fewer digits).
int offsetAfterDigits(const QString& text, int count);

}  // namespace card_formatters
