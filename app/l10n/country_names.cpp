#include "l10n/country_names.h"

#include <QHash>

#include "l10n/app_localizations.h"

namespace l10n {
namespace {

constexpr QLatin1String kPrefix("country_");

// The table's country keys by their English name in lower case, and by their code.
const QHash<QString, QString>& countryKeys() {
    static const QHash<QString, QString> keys = [] {
        QHash<QString, QString> byName;
        const QHash<QString, QString> english = AppLocalizations::translations().language(u"en");
        for (auto it = english.cbegin(); it != english.cend(); ++it) {
            const QString code = it.key().mid(kPrefix.size());
            // Only the two-letter keys are countries ("country_code" is a field label).
            if (it.key().startsWith(kPrefix) && code.size() == 2) {
                byName.insert(it.value().toLower(), it.key());
                byName.insert(code, it.key());
            }
        }
        return byName;
    }();
    return keys;
}

}  // namespace

QString countryName(const QString& country, const AppLocalizations& l10n) {
    const QString key = countryKeys().value(country.trimmed().toLower());
    return key.isEmpty() ? country : l10n.t(key);
}

}  // namespace l10n
