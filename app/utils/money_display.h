#pragma once

#include <QString>

#include "utils/money.h"

// How amounts are shown. Every amount is charged in US dollars. With the euro as display currency
// every amount on every screen is converted at the one display rate, and where a payment is made
// the screen also says what is charged, in dollars. A display currency without a rate here shows
// the dollars charged, never a dollar figure under another sign.
class MoneyDisplay {
public:
    static constexpr double kEuroRate = 0.85;   // euros for one dollar

    MoneyDisplay() = default;   // dollars as charged
    // The display of a settings code ("eur", "usd", ...): only "eur" converts, at rate. The number
    // format ("de" or "en") is the one the display writes with where a screen names none.
    static MoneyDisplay forCurrency(const QString& currency, double rate = kEuroRate, const QString& numberFormat = {});

    // The display every screen formats with; the home page sets it where it applies the display
    // settings.
    static const MoneyDisplay& current();
    static void setCurrent(const MoneyDisplay& display);

    bool converts() const { return m_converts; }
    double rate() const { return m_converts ? m_rate : 1.0; }

    // The amount as shown ("€8.93" for $10.50 at 0.85). numberFormat "de" takes German separators,
    // "en" the US ones; empty takes the display's own.
    QString show(const Money& amount, const QString& numberFormat = {}) const;
    // A line's total as shown beside its unit price: that price as shown (converted to the cent)
    // times the quantity, so that the figures on the line multiply.
    QString showLineTotal(const Money& unitPrice, double quantity, const QString& numberFormat = {}) const;
    // The amount in the currency it is charged in ("$10.50"); empty numberFormat keeps the
    // separators the formatters use now.
    static QString charged(const Money& amount, const QString& numberFormat = {});
    // The rate the conversion uses, as a number ("0.85", "0,85").
    QString rateText(const QString& numberFormat = {}) const;

    bool operator==(const MoneyDisplay& other) const = default;

private:
    bool m_converts = false;
    double m_rate = 1.0;
    QString m_numberFormat;
};
