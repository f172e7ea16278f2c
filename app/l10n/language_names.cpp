/*
 * Supplies what depends on a language's own writing: its name, its place in a sorted list and its
 * capitals. languagesByEndonym() filters the table's codes through languageEndonym() and orders
 * them with sortKey(). The context form of upperCase() takes its language from the localisation in
 * force at that object.
 */
#include "l10n/language_names.h"

#include <QLocale>

#include <algorithm>
#include <utility>

#include "l10n/app_localizations.h"

namespace l10n {

namespace {
struct Endonym {
    const char16_t* code;
    const char16_t* name;
};

// Codes are matched exactly, and a table language without an entry here is left out of
// languagesByEndonym().
constexpr Endonym kEndonyms[] = {
    {u"en", u"English"},     {u"de", u"Deutsch"},     {u"es", u"Espa\u00F1ol"},
    {u"fr", u"Fran\u00E7ais"}, {u"ru", u"\u0420\u0443\u0441\u0441\u043A\u0438\u0439"},
    {u"it", u"Italiano"},    {u"pt", u"Portugu\u00EAs"}, {u"pl", u"Polski"},
    {u"nl", u"Nederlands"},  {u"sv", u"Svenska"},     {u"nb", u"Norsk bokm\u00E5l"},
    {u"da", u"Dansk"},       {u"fi", u"Suomi"},       {u"el", u"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC"},
    {u"cs", u"\u010Ce\u0161tina"}, {u"hu", u"Magyar"}, {u"ro", u"Rom\u00E2n\u0103"},
    {u"bg", u"\u0411\u044A\u043B\u0433\u0430\u0440\u0441\u043A\u0438"}, {u"hr", u"Hrvatski"},
    {u"sk", u"Sloven\u010Dina"}, {u"sl", u"Sloven\u0161\u010Dina"}, {u"et", u"Eesti"},
    {u"lv", u"Latvie\u0161u"}, {u"lt", u"Lietuvi\u0173"},
};

// Script first (Latin, Greek, Cyrillic), then the letters without their marks, then with them.
std::pair<int, QString> sortKey(const QString& name)
{
    // Decomposition splits "Č" into "C" and a combining mark, which the loop then drops.
    const QString plain = name.normalized(QString::NormalizationForm_D);
    QString base;
    for (QChar c : plain)
        if (c.category() != QChar::Mark_NonSpacing)
            base.append(c);
    int script = 0;
    for (QChar c : base) {
        if (!c.isLetter())
            continue;
        switch (c.script()) {
        case QChar::Script_Greek: script = 1; break;
        case QChar::Script_Cyrillic: script = 2; break;
        default: script = 0; break;
        }
        // Leaves the loop after the first letter, which alone decides the script; the breaks above
        // only leave the switch.
        break;
    }
    // U+0001 sorts below every letter, so a name comes before a longer one that begins with it;
    // the full name settles equal bases. "slovencina" sorts before "slovenscina", which puts
    // Slovak ahead of Slovenian.
    return {script, base.toCaseFolded() + u'\u0001' + name};
}
} // namespace

QString languageEndonym(QStringView code)
{
    for (const Endonym& e : kEndonyms)
        if (code == QStringView(e.code))
            return QString::fromUtf16(e.name);
    return {};
}

QStringList languagesByEndonym()
{
    QStringList codes;
    for (const QString& code : AppLocalizations::supportedLanguageCodes())
        if (!languageEndonym(code).isEmpty())
            codes.append(code);
    std::stable_sort(codes.begin(), codes.end(), [](const QString& a, const QString& b) {
        return sortKey(languageEndonym(a)) < sortKey(languageEndonym(b));
    });
    return codes;
}

QString upperCase(const QString& text, QStringView languageCode)
{
    // Two characters are enough to treat "el_GR" as "el".
    const QString language = languageCode.left(2).toString();
    QString upper = QLocale(language).toUpper(text);
    if (language != QLatin1String("el"))
        return upper;
    // Greek capitals drop the tonos (and the polytonic accents and breathings); the dialytika stays.
    const QString split = upper.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(split.size());
    for (QChar c : split) {
        const char16_t u = c.unicode();
        // "Ά" splits into "Α" and U+0301 and loses the mark, while the U+0308 of "Ϊ" is not listed
        // and is joined again below.
        if (u == 0x0301 || u == 0x0300 || u == 0x0342 || u == 0x0313 || u == 0x0314 || u == 0x0345)
            continue;
        out.append(c);
    }
    return out.normalized(QString::NormalizationForm_C);
}

QString upperCase(const QString& text, const QObject* context)
{
    return upperCase(text, AppLocalizations::of(context).lang());
}

} // namespace l10n
