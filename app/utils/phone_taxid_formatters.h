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
    // The whole text cleaned to digits and "+", then grouped after the country code (its real
    // length: "+1", "+49", "+353"): "+1 (415) 555-1234", "+49 (301) 2345-67", "(415) 555-1234".
    // The last group holds every digit left over; none is dropped.
    static QString format(const QString& text);
    // newValue with the formatted text and the cursor at its end; oldValue is not used.
    TextEditValue formatEditUpdate(const TextEditValue& oldValue, const TextEditValue& newValue) const;
};

class TaxIdFormatter {
public:
    explicit TaxIdFormatter(QString countryCode) : m_countryCode(std::move(countryCode)) {}
    const QString& countryCode() const { return m_countryCode; }

    // Capitals and digits only, laid out by the country's pattern (US/CA XX-XXXXXXX,
    // DE XXX/XXXX/XXXX, GB XXXXX XXXXX XX, FR XXX XXX XXX, NL nine characters, B, two characters,
    // CH CHE-XXX.XXX.XXX, anything else up to 15 characters).
    static QString format(const QString& countryCode, const QString& text);
    TextEditValue formatEditUpdate(const TextEditValue& oldValue, const TextEditValue& newValue) const;

private:
    QString m_countryCode;
};
