#pragma once

#include <QString>
#include <QStringView>

class AppLocalizations;

namespace l10n {

// The word a screen shows for a status the server sends ("buyer_check_in", "READY_FOR_PICKUP"):
// the table's text for every status the program knows; an unknown one keeps the server's words
// with "_" as spaces, each word capitalised, as no table can name it.
QString statusWord(const AppLocalizations& l10n, QStringView status);
// The same in capitals by the language's rules (badges and pills).
QString statusWordUpper(const AppLocalizations& l10n, QStringView status);

} // namespace l10n
