/*
 * Writes dates as text under one pattern for the whole program. pattern() first asks the function
 * stored by setPatternSource() and otherwise reduces the current language's short date format to
 * one of five patterns. day() and dayAndTime() pass that pattern to format(), while dayMonth()
 * matches it itself. The pattern is looked up on each call, so nothing here has to be refreshed
 * after the choice changes.
 */
#include "utils/date_text.h"

#include <QLocale>

#include "l10n/app_localizations.h"

namespace date_text {

namespace {
// A local static is built at first use, so setPatternSource() works even during static
// initialisation elsewhere.
std::function<QString()>& source() {
    static std::function<QString()> s;
    return s;
}
}  // namespace

QString format(const QDate& date, const QString& pattern) {
    const QString dd = QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0'));
    const QString mm = QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0'));
    const QString yyyy = QString::number(date.year());
    if (pattern == QLatin1String("MM/dd/yyyy"))
        return mm + u'/' + dd + u'/' + yyyy;
    if (pattern == QLatin1String("yyyy-MM-dd"))
        return yyyy + u'-' + mm + u'-' + dd;
    if (pattern == QLatin1String("dd-MM-yyyy"))
        return dd + u'-' + mm + u'-' + yyyy;
    if (pattern == QLatin1String("dd/MM/yyyy"))
        return dd + u'/' + mm + u'/' + yyyy;
    return dd + u'.' + mm + u'.' + yyyy;
}

QString languagePattern(const QString& languageCode) {
    return patternOfShortFormat(QLocale(languageCode).dateFormat(QLocale::ShortFormat));
}

QString patternOfShortFormat(const QString& shortFormat) {
    // The leading letter is tested before the separators: a format like "yyyy. MM. dd." also
    // contains dots and would otherwise be taken as day first.
    if (shortFormat.startsWith(QLatin1Char('y')))
        return QStringLiteral("yyyy-MM-dd");
    if (shortFormat.startsWith(QLatin1Char('M')))
        return QStringLiteral("MM/dd/yyyy");
    if (shortFormat.contains(QLatin1Char('.')))
        return QStringLiteral("dd.MM.yyyy");
    if (shortFormat.contains(QLatin1Char('-')))
        return QStringLiteral("dd-MM-yyyy");
    return QStringLiteral("dd/MM/yyyy");
}

void setPatternSource(std::function<QString()> s) { source() = std::move(s); }

QString pattern() {
    if (source()) {
        // An empty answer counts as no choice and falls through to the language.
        const QString chosen = source()();
        if (!chosen.isEmpty())
            return chosen;
    }
    return languagePattern(AppLocalizations::current().lang());
}

QString day(const QDate& date) { return format(date, pattern()); }

QString dayMonth(const QDate& date) {
    const QString p = pattern();
    const QString dd = QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0'));
    const QString mm = QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0'));
    if (p == QLatin1String("MM/dd/yyyy"))
        return mm + u'/' + dd;
    if (p == QLatin1String("yyyy-MM-dd"))
        return mm + u'-' + dd;
    if (p == QLatin1String("dd-MM-yyyy"))
        return dd + u'-' + mm;
    if (p == QLatin1String("dd/MM/yyyy"))
        return dd + u'/' + mm;
    // Also reached by an unknown pattern, matching the fallback in format().
    return dd + u'.' + mm + u'.';
}

QString dayAndTime(const QDate& date, const QString& time) { return day(date) + u' ' + time; }

}  // namespace date_text
