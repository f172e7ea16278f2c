#pragma once

#include <QChar>
#include <QLocale>
#include <QString>

// The marks a number is written with: thousands group and decimal separator.
struct NumberMarks {
    QChar group = QLatin1Char(',');
    QChar decimal = QLatin1Char('.');
};

// The marks of a number format: "en" (or none) writes 1,234.56 and "de" 1.234,56, the two a user
// can choose; a table language's code writes as that language does ("ru" 1 234,56, "fr"
// 1 234,56, "el" 1.234,56), which is what numbers follow while no format is chosen.
NumberMarks numberMarksOf(const QString& numberFormat);
// The Qt locale that writes numbers with those marks.
QLocale numberLocaleOf(const QString& numberFormat);

// Set by each screen from its number format just before it formats; formatNumberUS writes with it.
void useNumberFormat(const QString& numberFormat);
NumberMarks currentNumberMarks();

// Thousands grouping and fractionDigits decimals, rounded as fixed-point formatting does.
QString formatNumberUS(double value, int fractionDigits = 2);
// A text of digits with an optional "." and decimals ("1234.50"), grouped and marked as
// formatNumberUS writes it ("1,234.50", "1.234,50"); nothing is rounded.
QString groupFixedText(const QString& fixed);
// "$" in front of formatNumberUS(value, 2), sign included ("$-1,234.50").
QString formatCurrencyUsd(double value);
