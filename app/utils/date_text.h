#pragma once

#include <functional>

#include <QDate>
#include <QString>

// Dates as every screen writes them: one pattern for the whole program, the one the user chose
// in the settings, else the one of the language shown ("dd.MM.yyyy" in German, "MM/dd/yyyy" in
// English). The order sheets, the orders list, the wallet and payments, the net terms and the
// profile all write a day through day(), so no two screens disagree on a date.
namespace date_text {

// Day and month with two digits, the year as its number. The patterns are the settings' five:
// "dd.MM.yyyy", "MM/dd/yyyy", "yyyy-MM-dd", "dd-MM-yyyy", "dd/MM/yyyy" (any other: the first).
QString format(const QDate& date, const QString& pattern);

// The pattern of a table language when the user chose none.
QString languagePattern(const QString& languageCode);
// Which of the five patterns a locale's short date format is closest to.
QString patternOfShortFormat(const QString& shortFormat);

// Where the shell keeps the user's choice: a function that returns the pattern to use. Without
// one, dates follow the language of the current text table.
void setPatternSource(std::function<QString()> source);
QString pattern();

// A day in pattern().
QString day(const QDate& date);
// The day and month alone, as pattern() writes them ("15.01.", "01/15"), for a chart's labels.
QString dayMonth(const QDate& date);
// A day and its time of day: "15.01.2027 09:05".
QString dayAndTime(const QDate& date, const QString& time);

}  // namespace date_text
