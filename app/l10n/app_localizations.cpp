/*
 * Turns a text key and a locale into a text. AppLocale keeps the subtags, TranslationTable gives
 * every key one index shared by all languages, and AppLocalizations::lookup() joins the two,
 * falling back to English and then to an alias. Instances live either in a process-wide list or in
 * a scope in the QObject tree, and of() chooses between them. Both owners append a new instance on
 * a change of locale and read the last one, so their lists must never be empty.
 */
#include "l10n/app_localizations.h"

#include "l10n/translation_data.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <array>
#include <utility>

namespace {

QString fromData(const char16_t* data, const l10n_data::Span& span)
{
    // The blobs are constant for the life of the process, so the strings borrow them: building
    // the table allocates no text and handing out a text copies nothing.
    return QString::fromRawData(reinterpret_cast<const QChar*>(data + span.offset),
                                static_cast<qsizetype>(span.length));
}

// Deprecated ISO 639 codes and their current ones, as platform locales report them.
QString canonicalLanguage(QString code)
{
    // The comparison is case-sensitive: "iw" becomes "he", while "IW" is kept as it came.
    static const std::array<std::pair<QStringView, QStringView>, 5> deprecated{{
        {u"in", u"id"},
        {u"iw", u"he"},
        {u"ji", u"yi"},
        {u"jw", u"jv"},
        {u"mo", u"ro"},
    }};
    for (const auto& [old, current] : deprecated) {
        if (code == old)
            return current.toString();
    }
    return code;
}

// Lower-cases a language code and finds it in the table; two ASCII letters (every real code)
// are folded on the stack.
int findLowered(const TranslationTable& table, QStringView code)
{
    if (code.size() == 2 && code[0].unicode() < 0x80 && code[1].unicode() < 0x80) {
        // Setting bit 0x20 turns an ASCII capital into its small letter, "D" (0x44) into "d"
        // (0x64). The isUpper() test leaves other characters alone; "_" (0x5F) would otherwise
        // become 0x7F.
        const char16_t folded[2] = {
            static_cast<char16_t>(code[0].unicode() | (QChar::isUpper(code[0].unicode()) ? 0x20 : 0)),
            static_cast<char16_t>(code[1].unicode() | (QChar::isUpper(code[1].unicode()) ? 0x20 : 0)),
        };
        return table.languageIndex(QStringView(folded, 2));
    }
    if (code.isEmpty())
        return -1;
    // Longer and non-ASCII codes get the full Unicode lower-casing; languageIndex() then refuses a
    // result that is not two units long.
    return table.languageIndex(code.toString().toLower());
}

// This key and registrationStepKey() stand in for each other in lookup(). Both are static, so a
// call hands out a reference and builds no string.
const QString& registerStepKey()
{
    static const QString key = QStringLiteral("register_step_of_total");
    return key;
}

const QString& registrationStepKey()
{
    static const QString key = QStringLiteral("registration_step_of_total");
    return key;
}

// The constructor adds a default instance, so back() is valid before the first setCurrentLocale().
// The pointers keep each instance at its address when the vector grows.
struct CurrentLocalizations {
    std::vector<std::unique_ptr<const AppLocalizations>> instances;
    CurrentLocalizations() { instances.push_back(std::make_unique<const AppLocalizations>(AppLocale())); }
};

CurrentLocalizations& currentLocalizations()
{
    static CurrentLocalizations current;
    return current;
}

} // namespace

// --- AppLocale ----------------------------------------------------------------------------------

AppLocale::AppLocale(QString languageCode, QString scriptCode, QString countryCode)
    : m_language(canonicalLanguage(std::move(languageCode)))
    , m_script(std::move(scriptCode))
    , m_country(std::move(countryCode))
{
}

// The script of the Qt locale is not carried over. AnyTerritory becomes an empty country, so
// toLanguageTag() adds no subtag for it.
AppLocale::AppLocale(const QLocale& locale)
    : AppLocale(QLocale::languageToCode(locale.language()), {},
                locale.territory() == QLocale::AnyTerritory ? QString()
                                                            : QLocale::territoryToCode(locale.territory()))
{
}

AppLocale AppLocale::fromTag(QStringView tag)
{
    QString language, script, country;
    qsizetype start = 0;
    bool first = true;
    // The loop runs one step past the last character so that the end of the tag closes the final
    // part: "zh-Hant-TW" is cut at 2, 7 and 10. The first part is the language whatever its
    // length, and an empty tag gives an empty language. A four-character part counts as a script
    // only before a country, the first later part of two or three characters is the country, and
    // other parts are dropped.
    for (qsizetype i = 0; i <= tag.size(); ++i) {
        if (i < tag.size() && tag[i] != u'-' && tag[i] != u'_')
            continue;
        const QStringView part = tag.mid(start, i - start);
        start = i + 1;
        if (first) {
            language = part.toString();
            first = false;
        } else if (part.size() == 4 && script.isEmpty() && country.isEmpty()) {
            script = part.toString();
        } else if ((part.size() == 2 || part.size() == 3) && country.isEmpty()) {
            country = part.toString();
        }
    }
    return AppLocale(language, script, country);
}

QString AppLocale::toLanguageTag() const
{
    QStringList parts{m_language};
    if (!m_script.isEmpty())
        parts << m_script;
    if (!m_country.isEmpty())
        parts << m_country;
    return parts.join(u'-');
}

QLocale AppLocale::toQLocale() const
{
    return QLocale(toLanguageTag());
}

// --- TranslationTable ---------------------------------------------------------------------------

const TranslationTable& TranslationTable::instance()
{
    static const TranslationTable table;
    return table;
}

TranslationTable::TranslationTable()
{
    using namespace l10n_data;
    m_keys.reserve(static_cast<size_t>(kKeyCount));
    for (int k = 0; k < kKeyCount; ++k)
        m_keys.push_back(fromData(kKeyData, kKeySpans[k]));
    // Must follow the loop above, since the index is made from the finished key list.
    indexKeys();
    m_languages.resize(static_cast<size_t>(kLanguageCount));
    for (int l = 0; l < kLanguageCount; ++l) {
        const Language& source = kLanguages[l];
        m_codes << QString::fromRawData(reinterpret_cast<const QChar*>(source.code), 2);
        LanguageTexts& target = m_languages[static_cast<size_t>(l)];
        target.texts.resize(static_cast<size_t>(kKeyCount));
        target.present.assign(static_cast<size_t>(kKeyCount), false);
        for (int k = 0; k < kKeyCount; ++k) {
            // `present` stays false for a missing text, which keeps it apart from a text that
            // exists but is empty.
            if (source.spans[k].offset == kMissing)
                continue;
            target.texts[static_cast<size_t>(k)] = fromData(source.data, source.spans[k]);
            target.present[static_cast<size_t>(k)] = true;
            ++target.count;
        }
    }
    // Both UTF-16 units go into one number, so a language is found by integer comparison: "de"
    // becomes 0x00640065. A code of another length still gets an entry, 0, to keep the positions
    // equal to those in m_codes.
    for (const QString& code : std::as_const(m_codes))
        m_packedCodes.push_back(code.size() == 2 ? (quint32(code[0].unicode()) << 16) | code[1].unicode() : 0);
    // Without English languageIndex() gives -1, and the first language then serves as the
    // fallback.
    m_english = std::max(0, languageIndex(u"en"));
}

// Works in two passes: the first collects the keys of all languages, so that the second can give
// each language arrays of the same full size. Keys are numbered in the order the hashes yield
// them, which is unspecified, so an index should come from keyIndex() and not be assumed.
TranslationTable::TranslationTable(const QList<std::pair<QString, QHash<QString, QString>>>& languages)
{
    QSet<QString> seen;
    for (const auto& [code, texts] : languages) {
        for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
            if (!seen.contains(it.key())) {
                seen.insert(it.key());
                m_keys.push_back(it.key());
            }
        }
    }
    indexKeys();
    for (const auto& [code, texts] : languages) {
        m_codes << code;
        LanguageTexts target;
        target.texts.resize(m_keys.size());
        target.present.assign(m_keys.size(), false);
        for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
            // keyIndex() cannot return -1 here, because the first pass collected every key of
            // every language.
            const auto k = static_cast<size_t>(keyIndex(it.key()));
            target.texts[k] = it.value();
            target.present[k] = true;
            ++target.count;
        }
        m_languages.push_back(std::move(target));
    }
    for (const QString& code : std::as_const(m_codes))
        m_packedCodes.push_back(code.size() == 2 ? (quint32(code[0].unicode()) << 16) | code[1].unicode() : 0);
    m_english = std::max(0, languageIndex(u"en"));
}

// The index holds views of the strings in m_keys, not copies, so m_keys must be complete before
// this runs and stay unchanged afterwards.
void TranslationTable::indexKeys()
{
    m_keyIndex.reserve(static_cast<qsizetype>(m_keys.size()));
    for (size_t k = 0; k < m_keys.size(); ++k)
        m_keyIndex.insert(KeyView{m_keys[k]}, static_cast<int>(k));
}

// Compares the code exactly, so "DE" is not found; findLowered() folds the case first. If a code
// occurs twice, the first entry wins.
int TranslationTable::languageIndex(QStringView code) const
{
    if (code.size() != 2)
        return -1; // every code of the table has two letters
    const quint32 packed = (quint32(code[0].unicode()) << 16) | code[1].unicode();
    for (size_t i = 0; i < m_packedCodes.size(); ++i) {
        if (m_packedCodes[i] == packed)
            return static_cast<int>(i);
    }
    return -1;
}

// Accepts the -1 that languageIndex() and keyIndex() give for a miss and answers nullptr, so
// callers can chain the calls without checks. The pointer refers to the table's own string and is
// valid as long as the table.
const QString* TranslationTable::text(int language, int key) const
{
    if (language < 0 || language >= static_cast<int>(m_languages.size()) || key < 0)
        return nullptr;
    const LanguageTexts& texts = m_languages[static_cast<size_t>(language)];
    if (key >= static_cast<int>(texts.texts.size()) || !texts.present[static_cast<size_t>(key)])
        return nullptr;
    return &texts.texts[static_cast<size_t>(key)];
}

const QString* TranslationTable::text(QStringView languageCode, const QString& key) const
{
    return text(languageIndex(languageCode), keyIndex(key));
}

QHash<QString, QString> TranslationTable::language(QStringView code) const
{
    QHash<QString, QString> result;
    const int l = languageIndex(code);
    if (l < 0)
        return result;
    for (size_t k = 0; k < m_keys.size(); ++k) {
        if (const QString* s = text(l, static_cast<int>(k)))
            result.insert(m_keys[k], *s);
    }
    return result;
}

// The number of keys this language itself has; texts it would borrow from English are not counted.
int TranslationTable::keyCount(QStringView code) const
{
    const int l = languageIndex(code);
    return l < 0 ? 0 : m_languages[static_cast<size_t>(l)].count;
}

// --- AppLocalizations ---------------------------------------------------------------------------

AppLocalizations::AppLocalizations(const AppLocale& locale)
    : m_locale(locale)
{
}

AppLocalizations::AppLocalizations(const QLocale& locale)
    : m_locale(locale)
{
}

const QStringList& AppLocalizations::supportedLanguageCodes()
{
    return TranslationTable::instance().languageCodes();
}

// Only the language code decides; the locale's script and country are not looked at. An empty or
// unknown code ends at the fallback language.
int AppLocalizations::tableLanguage(const TranslationTable& table, const AppLocale& locale)
{
    const QString& code = locale.languageCode();
    const int direct = findLowered(table, code);
    if (direct >= 0)
        return direct;
    // The whole tag with "-" read as "_", lower-cased, up to its first "_": the language code
    // comes first in the tag, so this is the language code's part before its first "-" or "_"
    // (a code that holds a whole tag, such as "pt_BR").
    qsizetype cut = 0;
    while (cut < code.size() && code[cut] != u'-' && code[cut] != u'_')
        ++cut;
    // Without a separator the head would be the whole code, which has already been tried.
    if (cut < code.size()) {
        const int head = findLowered(table, QStringView(code).left(cut));
        if (head >= 0)
            return head;
    }
    return table.englishIndex();
}

QString AppLocalizations::lang() const
{
    const TranslationTable& table = TranslationTable::instance();
    return table.languageCodes().at(tableLanguage(table, m_locale));
}

namespace {

// Gives nullptr when neither the language nor English has the key, even if some third language
// does.
const QString* findWithFallback(const TranslationTable& table, int language, const QString& key)
{
    const int k = table.keyIndex(key);
    if (k < 0)
        return nullptr;
    if (const QString* s = table.text(language, k))
        return s;
    return table.text(table.englishIndex(), k);
}

} // namespace

// English is tried for the key itself before the alias is considered, so an English text under the
// requested key wins over a text in the user's language under the alias.
QString AppLocalizations::lookup(const TranslationTable& table, const AppLocale& locale, const QString& key)
{
    if (const QString* s = findWithFallback(table, tableLanguage(table, locale), key))
        return *s;
    const QString* alias = nullptr;
    if (key == registerStepKey())
        alias = &registrationStepKey();
    else if (key == registrationStepKey())
        alias = &registerStepKey();
    if (alias) {
        if (const QString* s = findWithFallback(table, tableLanguage(table, locale), *alias))
            return *s;
    }
    return key;
}

QString AppLocalizations::t(const QString& key) const
{
    return lookup(TranslationTable::instance(), m_locale, key);
}

QString AppLocalizations::registrationStepOfTotal(int step, int total) const
{
    // `s` is a separate QString, so replacing the placeholders leaves the table's text as it was.
    // "{step}/{total}" with 2 and 4 becomes "2/4"; a text without placeholders comes back
    // unchanged.
    QString s = t(registrationStepKey());
    s.replace(QStringLiteral("{step}"), QString::number(step));
    s.replace(QStringLiteral("{total}"), QString::number(total));
    return s;
}

const AppLocalizations& AppLocalizations::current()
{
    return *currentLocalizations().instances.back();
}

void AppLocalizations::setCurrentLocale(const AppLocale& locale)
{
    // Earlier instances stay alive: a screen may still hold a reference from `of`.
    currentLocalizations().instances.push_back(std::make_unique<const AppLocalizations>(locale));
}

void AppLocalizations::setCurrentLocale(const QLocale& locale)
{
    setCurrentLocale(AppLocale(locale));
}

// A null context finds no scope and so gets the app's current instance.
const AppLocalizations& AppLocalizations::of(const QObject* context)
{
    if (const AppLocalizationsScope* scope = AppLocalizationsScope::find(context))
        return scope->localizations();
    return current();
}

// --- AppLocalizationsDelegate -------------------------------------------------------------------

const AppLocalizationsDelegate& AppLocalizationsDelegate::instance()
{
    static const AppLocalizationsDelegate delegate;
    return delegate;
}

// Stricter than tableLanguage(), which also folds case and cuts a tag: a code held as "pt_BR" is
// refused here although its "pt" part can still be looked up.
bool AppLocalizationsDelegate::isSupported(const AppLocale& locale) const
{
    return AppLocalizations::supportedLanguageCodes().contains(locale.languageCode(), Qt::CaseSensitive);
}

// Nothing is awaited, so `locale` is read before the call returns and the reference need not
// outlive it.
QCoro::Task<AppLocalizations> AppLocalizationsDelegate::load(const AppLocale& locale) const
{
    co_return AppLocalizations(locale);
}

// --- AppLocalizationsScope ----------------------------------------------------------------------

AppLocalizationsScope::AppLocalizationsScope(QObject* host, const AppLocale& locale)
    : QObject(host)
{
    // Filled here so that localizations() has an instance from the start. As a child of `host` the
    // scope is deleted with it, and find() meets it among the host's children.
    m_instances.push_back(std::make_unique<const AppLocalizations>(AppLocalizationsDelegate::instance().loadNow(locale)));
}

AppLocalizationsScope::~AppLocalizationsScope() = default;

void AppLocalizationsScope::setLocale(const AppLocale& locale)
{
    // An equal locale adds no instance and sends no signal.
    if (localizations().locale() == locale)
        return;
    m_instances.push_back(std::make_unique<const AppLocalizations>(AppLocalizationsDelegate::instance().loadNow(locale)));
    // Sent after the new instance is in place, so a slot that calls localizations() reads the new
    // language.
    Q_EMIT localeChanged();
}

AppLocalizationsScope* AppLocalizationsScope::find(const QObject* context)
{
    // A scope is a child of its host and thus usually a sibling of the widgets it serves, so each
    // level checks the object itself and then its direct children. A deeper search would also pick
    // up scopes that belong to other branches of the tree.
    for (const QObject* o = context; o; o = o->parent()) {
        if (auto* self = qobject_cast<AppLocalizationsScope*>(const_cast<QObject*>(o)))
            return self;
        if (auto* scope = o->findChild<AppLocalizationsScope*>(QString(), Qt::FindDirectChildrenOnly))
            return scope;
    }
    return nullptr;
}
