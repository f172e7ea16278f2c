#pragma once

#include <QString>

class AppLocalizations;

namespace l10n {

// A country as the backend names it (its English name, "Germany", or its two-letter code, "DE")
// in the language of `l10n` ("Deutschland"), from the text table's country names. Qt's own
// territory names are English only (QLocale::territoryToString) or in the territory's own
// language (nativeTerritoryName), so the table holds them. Any other text stays as it came.
QString countryName(const QString& country, const AppLocalizations& l10n);

} // namespace l10n
