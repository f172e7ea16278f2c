#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <utility>
#include <vector>

#include "l10n/app_localizations_accessors.h" // generated: one getter per key, the placeholder methods

// A locale as the localisation lookup sees it: a language code, an optional script code and an
// optional country code, kept as given (a language code may even hold a whole tag such as
// "de_AT"). Deprecated language codes are reported under their current ones ("iw" as "he",
// "mo" as "ro"), as platform locales do.
class AppLocale {
public:
    AppLocale() = default; // "en"
    explicit AppLocale(QString languageCode, QString scriptCode = {}, QString countryCode = {});
    explicit AppLocale(const QLocale& locale); // language and territory of a Qt locale

    // "de-AT", "de_AT", "zh-Hant-TW": splits the tag into its subtags.
    static AppLocale fromTag(QStringView tag);

    const QString& languageCode() const { return m_language; } // canonical form
    const QString& scriptCode() const { return m_script; }
    const QString& countryCode() const { return m_country; }
    QString toLanguageTag() const; // subtags joined by "-"
    QLocale toQLocale() const;

    bool operator==(const AppLocale& other) const = default;

private:
    QString m_language = QStringLiteral("en");
    QString m_script;
    QString m_country;
};

// The text table: 24 languages, each a map from key to text. Built in one step by its first read
// and never changed afterwards; lookups hand out the stored texts themselves.
class TranslationTable {
public:
    static const TranslationTable& instance();
    // A table of the given languages (code, key -> text), English first; for tests and tools.
    explicit TranslationTable(const QList<std::pair<QString, QHash<QString, QString>>>& languages);

    const QStringList& languageCodes() const { return m_codes; }
    bool hasLanguage(QStringView code) const { return languageIndex(code) >= 0; }
    int languageIndex(QStringView code) const; // -1 when the table lacks the language
    int keyIndex(QStringView key) const { return m_keyIndex.value(KeyView{key}, -1); }
    // The text of a key in one language, nullptr when that language lacks it.
    const QString* text(int language, int key) const;
    const QString* text(QStringView languageCode, const QString& key) const;
    // One language's table as a map (a copy; empty for a language the table lacks).
    QHash<QString, QString> language(QStringView code) const;
    int keyCount(QStringView code) const;
    int englishIndex() const { return m_english; }

private:
    TranslationTable();
    int m_english = 0;
    struct LanguageTexts {
        std::vector<QString> texts; // by key index
        std::vector<bool> present;
        int count = 0;
    };
    // Keys hash without Qt's per-process seed: the seeded string hash costs over 100 ns, ten times
    // the seedless one, and the keys are the program's own constants.
    struct KeyView {
        QStringView text;
        bool operator==(const KeyView& other) const { return text == other.text; }
    };
    friend size_t qHash(const KeyView& key, size_t seed) { return qHash(key.text, size_t(0)) ^ seed; }
    void indexKeys();

    QStringList m_codes;
    std::vector<quint32> m_packedCodes; // two UTF-16 units of each code
    std::vector<QString> m_keys;        // by key index; m_keyIndex points into them
    QHash<KeyView, int> m_keyIndex;
    std::vector<LanguageTexts> m_languages;
};

class AppLocalizations : public AppLocalizationsAccessors {
public:
    AppLocalizations() = default; // English
    explicit AppLocalizations(const AppLocale& locale);
    explicit AppLocalizations(const QLocale& locale);

    // The instance of the nearest AppLocalizationsScope up the parent chain of `context`, else
    // the app's current one (setCurrentLocale). Callers use it at once and do not keep it.
    static const AppLocalizations& of(const QObject* context);
    static void setCurrentLocale(const AppLocale& locale);
    static void setCurrentLocale(const QLocale& locale);
    static const AppLocalizations& current();

    static const TranslationTable& translations() { return TranslationTable::instance(); }
    static const QStringList& supportedLanguageCodes();

    // The key's text in the table language, else in English, else the text of its alias (if it
    // has one), else the key itself.
    QString t(const QString& key) const;
    // The code of the table this instance reads, worked out from its locale at each call.
    QString lang() const;
    const AppLocale& locale() const { return m_locale; }

    using AppLocalizationsAccessors::registrationStepOfTotal;
    // For callers that hold the step as a number; {total} is the wizard's four steps.
    QString registrationStepOfTotal(int step, int total = 4) const;

    // t and lang over a given table.
    static QString lookup(const TranslationTable& table, const AppLocale& locale, const QString& key);
    static int tableLanguage(const TranslationTable& table, const AppLocale& locale);

private:

    AppLocale m_locale;
};

// Creates the AppLocalizations of a locale for the app root's localisation scope.
class AppLocalizationsDelegate {
public:
    static const AppLocalizationsDelegate& instance();

    // Whether the locale's language code, exactly as reported (no change of case), is one of the
    // 24 table languages; country and script are ignored.
    bool isSupported(const AppLocale& locale) const;
    bool isSupported(const QLocale& locale) const { return isSupported(AppLocale(locale)); }
    // Already complete when returned: the scope never waits for its texts.
    QCoro::Task<AppLocalizations> load(const AppLocale& locale) const;
    AppLocalizations loadNow(const AppLocale& locale) const { return AppLocalizations(locale); }
    bool shouldReload(const AppLocalizationsDelegate& /*old*/) const { return false; }
};

// Provides an AppLocalizations to every object below `host` (usually the app root widget).
// A new locale loads a new instance; the earlier ones stay alive with the scope, so a reference
// handed out before the change never dangles.
class AppLocalizationsScope : public QObject {
    Q_OBJECT
public:
    AppLocalizationsScope(QObject* host, const AppLocale& locale);
    ~AppLocalizationsScope() override;

    const AppLocalizations& localizations() const { return *m_instances.back(); }
    void setLocale(const AppLocale& locale);

    // The nearest scope at or above `context`, nullptr when there is none.
    static AppLocalizationsScope* find(const QObject* context);

Q_SIGNALS:
    void localeChanged();

private:
    std::vector<std::unique_ptr<const AppLocalizations>> m_instances;
};
