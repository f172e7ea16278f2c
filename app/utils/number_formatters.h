#pragma once

#include <QString>

// Set by each screen from its number-format setting ("de" → true) just before it formats.
// True: "." groups thousands and "," separates decimals; false: the US style.
extern bool useGermanNumberFormat;

// Thousands grouping and fractionDigits decimals, rounded as fixed-point formatting does.
QString formatNumberUS(double value, int fractionDigits = 2);
// A text of digits with an optional "." and decimals ("1234.50"), grouped and marked as
// formatNumberUS writes it ("1,234.50", "1.234,50"); nothing is rounded.
QString groupFixedText(const QString& fixed);
// "$" in front of formatNumberUS(value, 2), sign included ("$-1,234.50").
QString formatCurrencyUsd(double value);
