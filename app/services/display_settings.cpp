/*
 * Keeps one set of display values, reports changes to them by key, and works out what an unset or
 * "system" value means on this desktop. Writes go through the setters or replace, which store
 * first and emit changed afterwards, so a slot reads the new values. A resolved value is the
 * chosen setting as it stands, or else is derived from the platform locale. Number and date
 * formats fall back on the resolved language, so a language change can alter both although changed
 * names only the language key.
 */
#include "services/display_settings.h"

#include <QHash>
#include <QLocale>
#include <QPointer>
#include <QSet>

#include "engine/app_host.h"
#include "l10n/app_localizations.h"
#include "utils/date_text.h"
#include "utils/money_display.h"

namespace {
// The most recently constructed instance, held without owning it.
QPointer<DisplaySettings> g_current;

// The host's first locale outranks the system one, which serves when there is no host or its list
// is empty. Nothing is cached, so a later call sees a changed list.
QLocale platformLocale() {
    QLocale locale = QLocale::system();
    if (const engine::AppHost* host = engine::AppHost::instance(); host && !host->platformLocales().isEmpty())
        locale = host->platformLocales().first();
    return locale;
}

// The desktop's country code in upper case ("DE"), empty when its locale names none.
QString platformCountry() {
    const QLocale locale = platformLocale();
    if (locale.language() == QLocale::C || locale.territory() == QLocale::AnyTerritory)
        return {};
    return QLocale::territoryToCode(locale.territory()).toUpper();
}

QString platformLanguage() {
    const QLocale locale = platformLocale();
    if (locale.language() == QLocale::C)
        return {};
    return QLocale::languageToCode(locale.language()).toLower();
}

bool isChosen(const QString& setting) { return !setting.isEmpty() && setting != QLatin1String("system"); }

// The text fields of the values, by key.
QString DisplayValues::* textField(const QString& key) {
    if (key == DisplayKeys::theme)
        return &DisplayValues::theme;
    if (key == DisplayKeys::textSize)
        return &DisplayValues::textSize;
    if (key == DisplayKeys::language)
        return &DisplayValues::language;
    if (key == DisplayKeys::numberFormat)
        return &DisplayValues::numberFormat;
    if (key == DisplayKeys::currency)
        return &DisplayValues::currency;
    if (key == DisplayKeys::distanceUnit)
        return &DisplayValues::distanceUnit;
    if (key == DisplayKeys::weightUnit)
        return &DisplayValues::weightUnit;
    if (key == DisplayKeys::dateFormat)
        return &DisplayValues::dateFormat;
    // The rate and the dock are not text, so their keys end here like unknown ones; setText turns
    // the null into false.
    return nullptr;
}

// Has to hold the same keys as textField: replace uses the pointer for a listed key without a null
// check, and a key left out would be stored without being named in changed.
const QStringList& textKeys() {
    static const QStringList keys{DisplayKeys::theme,        DisplayKeys::textSize,   DisplayKeys::language,
                                  DisplayKeys::numberFormat, DisplayKeys::currency,   DisplayKeys::distanceUnit,
                                  DisplayKeys::weightUnit,   DisplayKeys::dateFormat};
    return keys;
}
}  // namespace

DisplaySettings::DisplaySettings(QObject* parent) : QObject(parent) { g_current = this; }

DisplaySettings::~DisplaySettings() {
    // A new instance may be built before the old one goes: with A and then B built, destroying A
    // leaves B current.
    if (g_current == this)
        g_current = nullptr;
}

DisplaySettings* DisplaySettings::current() { return g_current; }

bool DisplaySettings::setText(const QString& key, const QString& value) {
    QString DisplayValues::*field = textField(key);
    if (!field)
        return false;
    // An equal value emits nothing yet still returns true, because the result tells only whether
    // the key is known.
    if (m_values.*field != value) {
        m_values.*field = value;
        emit changed({key});
    }
    return true;
}

void DisplaySettings::setExchangeRate(double rate) {
    if (rate == m_values.exchangeRate)
        return;
    m_values.exchangeRate = rate;
    emit changed({DisplayKeys::exchangeRate});
}

void DisplaySettings::setDockEnabled(bool enabled) {
    if (enabled == m_values.dockEnabled)
        return;
    m_values.dockEnabled = enabled;
    emit changed({DisplayKeys::dockEnabled});
}

void DisplaySettings::replace(const DisplayValues& values) {
    QStringList keys;
    // The comparison has to come before the assignment below, after which no field would differ. A
    // load that changes theme and currency gives one signal with both keys.
    for (const QString& key : textKeys()) {
        QString DisplayValues::*field = textField(key);
        if (m_values.*field != values.*field)
            keys << key;
    }
    if (m_values.exchangeRate != values.exchangeRate)
        keys << DisplayKeys::exchangeRate;
    if (m_values.dockEnabled != values.dockEnabled)
        keys << DisplayKeys::dockEnabled;
    m_values = values;
    if (!keys.isEmpty())
        emit changed(keys);
}

QString DisplaySettings::resolvedLanguage(const DisplayValues& values) {
    // A chosen language is returned unchecked; only the desktop's is looked up in the table.
    if (isChosen(values.language))
        return values.language;
    // The desktop's language when the table has it (Norwegian desktops say "no" or "nn" for Bokmål's table).
    QString code = platformLanguage();
    if (code == QLatin1String("no") || code == QLatin1String("nn"))
        code = QStringLiteral("nb");
    return AppLocalizations::supportedLanguageCodes().contains(code) ? code : QStringLiteral("en");
}

QString DisplaySettings::resolvedNumberFormat(const DisplayValues& values) {
    if (isChosen(values.numberFormat))
        return values.numberFormat;
    // Unless a format is chosen, numbers follow the language shown, with its own marks: English
    // writes 1,234.56, German 1.234,56, Russian 1 234,56 (the language's code names its marks).
    return resolvedLanguage(values);
}

QString DisplaySettings::resolvedCurrency(const DisplayValues& values) {
    if (isChosen(values.currency))
        return values.currency;
    static const QSet<QString> euro{"AT", "BE", "CY", "DE", "EE", "ES", "FI", "FR", "GR", "HR", "IE", "IT",
                                    "LT", "LU", "LV", "MT", "NL", "PT", "SI", "SK"};
    static const QHash<QString, QString> byCountry{
        {"GB", "gbp"}, {"PL", "pln"}, {"CZ", "czk"}, {"HU", "huf"}, {"SE", "sek"}, {"DK", "dkk"}, {"NO", "nok"},
        {"CH", "chf"}, {"BG", "bgn"}, {"RO", "ron"}, {"CA", "cad"}, {"MX", "mxn"}, {"RU", "rub"}};
    // DE gives eur from the set and PL gives pln from the map; US is in neither and ends at usd,
    // as does an empty country.
    const QString country = platformCountry();
    if (euro.contains(country))
        return QStringLiteral("eur");
    return byCountry.value(country, QStringLiteral("usd"));
}

QString DisplaySettings::resolvedDistanceUnit(const DisplayValues& values) {
    if (isChosen(values.distanceUnit))
        return values.distanceUnit;
    static const QSet<QString> milesRegions{QStringLiteral("US"), QStringLiteral("GB"), QStringLiteral("MM"),
                                            QStringLiteral("LR")};
    return milesRegions.contains(platformCountry()) ? QStringLiteral("miles") : QStringLiteral("km");
}

QString DisplaySettings::resolvedDateFormat(const DisplayValues& values) {
    if (isChosen(values.dateFormat))
        return values.dateFormat;
    // Unless a format is chosen, dates follow the language shown, in the desktop's region where the
    // desktop speaks that language (English writes 01/31/2025 in the US, 31-01-2025 in Britain).
    const QString language = resolvedLanguage(values);
    const QString country = platformCountry();
    // Answered before QLocale is asked, so Qt's own British pattern plays no part.
    if (language == QLatin1String("en") && country == QLatin1String("GB"))
        return QStringLiteral("dd-MM-yyyy");
    QLocale locale(language + QLatin1Char('_') + country);
    // When the language and country pair yields a locale of another language, the language alone
    // is used, so that the date order fits the text shown.
    if (locale.language() != QLocale(language).language())
        locale = QLocale(language);
    return date_text::patternOfShortFormat(locale.dateFormat(QLocale::ShortFormat));
}

// Currency, rate and number format are read at each call, so a text made earlier does not follow a
// change and has to be formatted again after changed.
QString DisplaySettings::formatMoney(const Money& amount) const {
    return MoneyDisplay::forCurrency(resolvedCurrency(), m_values.exchangeRate).show(amount, resolvedNumberFormat());
}
