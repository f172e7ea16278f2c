#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

class QObject;

// Names and letter case that belong to a language rather than to a text of the table.
namespace l10n {

// The language's own name ("Deutsch", "Ελληνικά", "Polski"): the same whichever language the
// program shows, so a reader finds theirs. Empty for a code that is no table language.
QString languageEndonym(QStringView code);

// The table's languages in the order a picker lists them: by their own names, Latin script first
// (a letter with marks beside its base letter: "Čeština" among the C's), then Greek, then Cyrillic.
QStringList languagesByEndonym();

// `text` in upper case by the rules of `languageCode`: Greek capitals carry no tonos
// ("Σύνοψη" -> "ΣΥΝΟΨΗ", a dialytika stays), German ß becomes SS; every screen that writes a
// heading or a status word in capitals goes through this.
QString upperCase(const QString& text, QStringView languageCode);
// The same in the language shown at `context` (its nearest localisation scope, else the app's).
QString upperCase(const QString& text, const QObject* context);

} // namespace l10n
