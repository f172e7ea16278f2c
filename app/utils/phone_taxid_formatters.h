#pragma once

// Input formatters of the business form: a phone number and a tax id rebuilt with the separators
// of their pattern on every edit. Formatting already formatted text gives the same text.

#include <QString>

// What an edit leaves in a field: its text and its selection (collapsed = one cursor).
struct TextEditValue {
    QString text;
    int selectionStart = 0;
    int selectionEnd = 0;
};

class PhoneNumberFormatter {
public:
    // The whole text cleaned to digits and "+": a North American number grouped as
    // "+1 (415) 555-1234" or "(415) 555-1234"; any other country's number ("+49 69 1234567") keeps
    // the groups it was typed in. No digit is dropped.
    static QString format(const QString& text);
    // newValue with the formatted text and the cursor at its end; oldValue is not used.
    TextEditValue formatEditUpdate(const TextEditValue& oldValue, const TextEditValue& newValue) const;
};

class TaxIdFormatter {
public:
    explicit TaxIdFormatter(QString countryCode) : m_countryCode(std::move(countryCode)) {}
    const QString& countryCode() const { return m_countryCode; }

    // Capitals, digits and the separators "-", "/", "." and blank. Digits alone are laid out by the
    // country's pattern while they fit it (US/CA XX-XXXXXXX, DE XXX/XXXX/XXXX, GB XXXXX XXXXX,
    // FR XXX XXX XXX, CH CHE-XXX.XXX.XXX); a number with letters (a VAT id such as DE123456789),
    // more digits than the pattern holds, or another country's number is kept as typed. No digit
    // is ever dropped within kMaxLength characters.
    static constexpr int kMaxLength = 30;
    static QString format(const QString& countryCode, const QString& text);
    TextEditValue formatEditUpdate(const TextEditValue& oldValue, const TextEditValue& newValue) const;

private:
    QString m_countryCode;
};
