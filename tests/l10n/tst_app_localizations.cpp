/*
 * Checks the way from a locale to a finished text: the locale picks a language table, a missing
 * key falls back to an alias, to English and at last to its own name, and a count picks the plural
 * form whose placeholders are then filled. The fallback tests use small tables of their own, the
 * others the application's table, which is also held against the JSON files in the source tree.
 * Most tests build their own AppLocalizations from a locale; the last ones reach it through scopes
 * attached to an object tree. Those share the process-wide current locale, which the scope test
 * sets back to English when it is done.
 */
#include "l10n/app_localizations.h"
#include "l10n/plural_forms.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

namespace {

// Reads from the source tree, whose path the build supplies as a macro. A file that cannot be
// opened aborts the whole run, while malformed JSON gives an empty object, which the minimum key
// count in englishTableMatchesItsFile would reject for the English file.
QJsonObject readJson(const QString& name)
{
    QFile f(QStringLiteral(GRANIVO_SOURCE_DIR "/app/l10n/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(f.fileName()));
    return QJsonDocument::fromJson(f.readAll()).object();
}

// A small table where German and Polish lack some keys and only one spelling of the step key
// is present, to show every fallback.
const TranslationTable& fixtureTable()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid in every row.
    static const TranslationTable table({
        {QStringLiteral("en"),
         {{QStringLiteral("greeting"), QStringLiteral("Hello")},
          {QStringLiteral("farewell"), QStringLiteral("Goodbye")},
          {QStringLiteral("register_step_of_total"), QStringLiteral("Step {step} of {total}")}}},
        {QStringLiteral("de"),
         {{QStringLiteral("greeting"), QStringLiteral("Hallo")},
          {QStringLiteral("register_step_of_total"), QStringLiteral("Schritt {step} von {total}")}}},
        {QStringLiteral("pl"), {{QStringLiteral("greeting"), QStringLiteral("Cześć")}}},
    });
    return table;
}

// One day, as a product's delivery time reads it.
const char* oneDayIn(const char* code)
{
    // A code without an entry gives a null pointer, which becomes a null string and fails against
    // the real day text. A language added to countedTextsInEveryLanguage_data therefore needs an
    // entry here as well.
    static const QHash<QString, const char*> days{
        {"en", "1 day"}, {"de", "1 Tag"}, {"es", "1 día"}, {"fr", "1 jour"}, {"ru", "Дней: 1"}, {"it", "1 giorno"},
        {"pt", "1 dia"}, {"pl", "Dni: 1"}, {"nl", "1 dag"}, {"sv", "1 dag"}, {"nb", "1 dag"}, {"da", "1 dag"},
        {"fi", "1 päivä"}, {"el", "1 ημέρα"}, {"cs", "Dní: 1"}, {"hu", "1 nap"}, {"ro", "1 zi"}, {"bg", "1 ден"},
        {"hr", "Dana: 1"}, {"sk", "Dní: 1"}, {"sl", "Dni: 1"}, {"et", "1 päev"}, {"lv", "Dienas: 1"}, {"lt", "Dienų: 1"}};
    return days.value(QString::fromLatin1(code));
}

// Takes the country before the script, the reverse of the AppLocale constructor, so that the many
// rows with a country and no script stay short. Swapping the two would put "AT" in the place of
// the script.
AppLocale localeOf(const QString& language, const QString& country = {}, const QString& script = {})
{
    return AppLocale(language, script, country);
}

} // namespace

// Qt Test pairs each x_data() with x() and runs x() once for every row. Expected values that are
// computed, such as those made with t(), are worked out while the rows are being filled.
class TestAppLocalizations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tableLanguage_data()
    {
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("de-AT reads German") << localeOf("de", "AT") << "de";
        QTest::newRow("de-CH reads German") << localeOf("de", "CH") << "de";
        QTest::newRow("en-CA reads English") << localeOf("en", "CA") << "en";
        QTest::newRow("en-US reads English") << localeOf("en", "US") << "en";
        QTest::newRow("pt-BR reads Portuguese") << localeOf("pt", "BR") << "pt";
        QTest::newRow("nb reads Norwegian") << localeOf("nb", "NO") << "nb";
        // "no" is not mapped to the Norwegian table "nb". As it has no table of its own, English
        // answers.
        QTest::newRow("no is not nb") << localeOf("no") << "en";
        // The old codes are replaced before a table is sought: "iw" becomes "he", which has no
        // table and ends in English, while "mo" becomes "ro", which has one.
        QTest::newRow("iw is reported as he") << localeOf("iw", "IL") << "en";
        QTest::newRow("mo is reported as ro") << localeOf("mo") << "ro";
        QTest::newRow("upper-case DE") << localeOf("DE") << "de";
        // A whole tag handed over as the language code still finds its table: the part before the
        // separator counts, the separator may be an underscore or a hyphen, and case does not
        // matter, so "PT_br" reads "pt".
        QTest::newRow("whole tag de_AT") << localeOf("de_AT") << "de";
        QTest::newRow("whole tag de-AT") << localeOf("de-AT") << "de";
        QTest::newRow("whole tag PT_br") << localeOf("PT_br") << "pt";
        // There is no table for "sr", and the script must not lead to some other language written
        // in Latin letters, so the result is English.
        QTest::newRow("script never selects") << localeOf("sr", "RS", "Latn") << "en";
        QTest::newRow("unknown language") << localeOf("xx") << "en";
        QTest::newRow("empty language") << localeOf("") << "en";
        QTest::newRow("from tag de-CH") << AppLocale::fromTag(u"de-CH") << "de";
        QTest::newRow("from tag zh_Hant_TW") << AppLocale::fromTag(u"zh_Hant_TW") << "en";
        QTest::newRow("from QLocale fr_CA") << AppLocale(QLocale(QStringLiteral("fr_CA"))) << "fr";
    }
    void tableLanguage()
    {
        QFETCH(AppLocale, locale);
        QFETCH(QString, expected);
        QCOMPARE(AppLocalizations(locale).lang(), expected);
    }

    void canonicalCodes()
    {
        // The replacement of old codes already shows in languageCode(), not just in the choice of
        // a table. "no" stays as it is, which is why it finds no Norwegian text.
        QCOMPARE(localeOf("iw").languageCode(), QStringLiteral("he"));
        QCOMPARE(localeOf("mo").languageCode(), QStringLiteral("ro"));
        QCOMPARE(localeOf("no").languageCode(), QStringLiteral("no"));
        const AppLocale tagged = AppLocale::fromTag(u"zh-Hant-TW");
        QCOMPARE(tagged.languageCode(), QStringLiteral("zh"));
        QCOMPARE(tagged.scriptCode(), QStringLiteral("Hant"));
        QCOMPARE(tagged.countryCode(), QStringLiteral("TW"));
        // Language, script and country are joined with hyphens in that order, which gives back the
        // tag the locale was read from.
        QCOMPARE(tagged.toLanguageTag(), QStringLiteral("zh-Hant-TW"));
        const AppLocale fromQt(QLocale(QStringLiteral("de_AT")));
        QCOMPARE(fromQt.languageCode(), QStringLiteral("de"));
        QCOMPARE(fromQt.countryCode(), QStringLiteral("AT"));
    }

    void isSupported_data()
    {
        // Support is judged more strictly than the choice of a table: "DE" and "de_AT" are refused
        // here although lang() finds German for both. The replaced codes count in their new form,
        // so "mo" passes as "ro", and "iw" fails because "he" has no table.
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<bool>("supported");
        QTest::newRow("de") << localeOf("de") << true;
        QTest::newRow("de-AT") << localeOf("de", "AT") << true;
        QTest::newRow("upper-case DE") << localeOf("DE") << false;
        QTest::newRow("whole tag de_AT") << localeOf("de_AT") << false;
        QTest::newRow("nb") << localeOf("nb") << true;
        QTest::newRow("no") << localeOf("no") << false;
        QTest::newRow("mo as ro") << localeOf("mo") << true;
        QTest::newRow("iw as he") << localeOf("iw") << false;
        QTest::newRow("lt") << localeOf("lt", "LT") << true;
    }
    void isSupported()
    {
        QFETCH(AppLocale, locale);
        QFETCH(bool, supported);
        QCOMPARE(AppLocalizationsDelegate::instance().isSupported(locale), supported);
    }

    void delegateLoadsCompleted()
    {
        const auto& delegate = AppLocalizationsDelegate::instance();
        auto task = delegate.load(localeOf("de", "AT"));
        // The task must be complete on return, so a caller gets the texts without a turn of the
        // event loop. The check has to come before the task is moved into waitFor().
        QVERIFY(task.isReady());
        const AppLocalizations loaded = QCoro::waitFor(std::move(task));
        QCOMPARE(loaded.lang(), QStringLiteral("de"));
        // The loaded object keeps the full locale it was asked for. The country survives although
        // the texts come from plain "de".
        QCOMPARE(loaded.locale().countryCode(), QStringLiteral("AT"));
        QVERIFY(!delegate.shouldReload(delegate));
    }

    void fallbacks_data()
    {
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // The order the rows pin down is the key in the chosen language, its other spelling in
        // that language, the same two in English, and last the key itself. Polish asked for
        // "registration_step_of_total" passes through all of its own steps and ends at the English
        // "Step {step} of {total}". The placeholders come back unfilled, because lookup() only
        // finds the text.
        QTest::newRow("language holds the key") << localeOf("de", "AT") << "greeting" << "Hallo";
        QTest::newRow("Polish lacks, English holds") << localeOf("pl") << "farewell" << "Goodbye";
        QTest::newRow("table lacks the language") << localeOf("fr") << "greeting" << "Hello";
        QTest::newRow("no language holds the key") << localeOf("de") << "nowhere_at_all" << "nowhere_at_all";
        QTest::newRow("alias in the chosen language")
            << localeOf("de") << "registration_step_of_total" << "Schritt {step} von {total}";
        QTest::newRow("alias in English") << localeOf("pl") << "registration_step_of_total" << "Step {step} of {total}";
        QTest::newRow("key present, alias unused") << localeOf("de") << "register_step_of_total"
                                                   << "Schritt {step} von {total}";
    }
    void fallbacks()
    {
        QFETCH(AppLocale, locale);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QCOMPARE(AppLocalizations::lookup(fixtureTable(), locale, key), expected);
    }

    void aliasMissingToo()
    {
        // With both spellings missing, the answer is the key that was asked for and not the alias
        // that was tried after it.
        const TranslationTable table({{QStringLiteral("en"), {{QStringLiteral("a"), QStringLiteral("A")}}}});
        QCOMPARE(AppLocalizations::lookup(table, localeOf("en"), QStringLiteral("register_step_of_total")),
                 QStringLiteral("register_step_of_total"));
    }

    void keySetsOfTheTable_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // Keys that English and German alone, English alone or ten languages once held.
        QTest::newRow("es: registration back") << "es" << "registration_back" << "Atrás";
        QTest::newRow("de: company section") << "de" << "section_company" << "Firma";
        QTest::newRow("lv: capacity check") << "lv" << "vehicle_capacity_check"
                                            << "Transportlīdzekļa ietilpības pārbaude";
        QTest::newRow("fr: back") << "fr" << "back" << "Retour";
        QTest::newRow("ru: driver arrived") << "ru" << "driver_arrived" << "Водитель прибыл";
    }
    void keySetsOfTheTable()
    {
        QFETCH(QString, language);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QCOMPARE(AppLocalizations(localeOf(language)).t(key), expected);
        // t() alone could have answered from the English fallback. This asks the table for the
        // language itself, so the text is known to be its own.
        QVERIFY(AppLocalizations::translations().text(language, key));
    }

    void englishTableMatchesItsFile()
    {
        const TranslationTable& table = AppLocalizations::translations();
        const QStringList expectedCodes{"en", "de", "es", "fr", "ru", "it", "pt", "pl", "nl", "sv", "nb", "da",
                                        "fi", "el", "cs", "hu", "ro", "bg", "hr", "sk", "sl", "et", "lv", "lt"};
        // The comparison covers the order as well as the codes, so a new language has to be
        // entered at the same position in the table and in this list. Both ways of asking for the
        // codes must agree.
        QCOMPARE(table.languageCodes(), expectedCodes);
        QCOMPARE(AppLocalizations::supportedLanguageCodes(), expectedCodes);

        const QJsonObject en = readJson(QStringLiteral("en.json"));
        // A lower bound for the file itself: an empty or badly shortened en.json would otherwise
        // be compared with a table that might be just as short.
        QVERIFY(en.size() >= 1181);
        // The loop below walks the keys of the file and would pass by a key that exists in the
        // table alone. The equal counts close that gap.
        QCOMPARE(table.keyCount(u"en"), en.size());
        const QHash<QString, QString> english = table.language(u"en");
        for (auto it = en.begin(); it != en.end(); ++it)
            QCOMPARE(english.value(it.key()), it.value().toString());
    }

    void keySetCounts()
    {
        // The file has two parts: "keys" gives each key the name of its set, and "sets" gives each
        // set name the list of languages that may hold its keys.
        const QJsonObject sets = readJson(QStringLiteral("key_sets.json"));
        const QJsonObject keys = sets.value(QStringLiteral("keys")).toObject();
        QHash<QString, int> counts;
        for (auto it = keys.begin(); it != keys.end(); ++it)
            ++counts[it.value().toString()];
        // Every key belongs to every language, but the plural forms that only some languages
        // tell apart ("few", "many", "two", "zero"): those belong to the languages that use them.
        QCOMPARE(keys.size(), readJson(QStringLiteral("en.json")).size());
        int pluralForms = 0;
        for (const char* form : {"plural_few", "plural_many", "plural_two", "plural_zero"}) {
            // A form without a single key would add 0 to the sum and go unnoticed, so each of the
            // four must occur.
            QVERIFY(counts.value(QLatin1String(form)) > 0);
            pluralForms += counts.value(QLatin1String(form));
        }
        // The five set names have to account for all keys. A key filed under a sixth name would
        // leave the sum short of the total.
        QCOMPARE(counts.value(QStringLiteral("all")) + pluralForms, keys.size());

        // No language holds a key outside its set.
        const QJsonObject setLanguages = sets.value(QStringLiteral("sets")).toObject();
        const TranslationTable& table = AppLocalizations::translations();
        for (const QString& code : table.languageCodes()) {
            const QHash<QString, QString> texts = table.language(code);
            for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
                // A key that the file does not list gets an empty set name and with it no
                // languages, so it fails here just like a key held by the wrong language.
                const QString set = keys.value(it.key()).toString();
                QVERIFY2(setLanguages.value(set).toArray().contains(code), qPrintable(code + ": " + it.key()));
            }
        }
    }

    void textConventionsSurvive()
    {
        const AppLocalizations en(localeOf("en", "US"));
        // Marks inside a text must reach the caller untouched: real line breaks, the double
        // asterisks, emoji outside the 16-bit range, the one-character ellipsis and straight
        // quotes.
        QCOMPARE(en.emailSendingMayFailInDevModenuseThisCodeF(),
                 QStringLiteral("Email sending may fail in dev mode.\nUse this code for testing."));
        QVERIFY(en.logisticsInsurancennAllCargoIsFullyInsuredD().contains(QStringLiteral("**fully insured**")));
        QVERIFY(en.agriculturalProductsOnGranivonnFruitsVegetabl().startsWith(
            QStringLiteral("Agricultural products on Granivo:\n\n\U0001F34E Fruits & Vegetables")));
        QCOMPARE(en.approvalRequestSent(), QStringLiteral("Orders saved & approval request sent! \U0001F4E4"));
        QCOMPARE(en.checkingUsername(), QStringLiteral("Checking username\u2026"));
        QCOMPARE(en.optionalFieldsAreMarkedWithOptional(), QStringLiteral("Optional fields are marked with \"(optional)\"."));
    }

    void getters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const AppLocalizations en(localeOf("en"));
        QTest::newRow("cardNumber") << en.cardNumber() << "Card Number";
        // Two getters that differ by a digit read two separate texts, here the same words in
        // different case. Merging them would change one of the labels on screen.
        QTest::newRow("cardholderName1") << en.cardholderName1() << "Cardholder Name";
        QTest::newRow("cardholderName") << en.cardholderName() << "CARDHOLDER NAME";
        QTest::newRow("countryAT") << en.countryAT() << "Austria";
        QTest::newRow("countryUS") << en.countryUS() << "United States";
        QTest::newRow("countryCode") << en.countryCode() << "Country Code";
        QTest::newRow("sortAZ") << en.sortAZ() << "A \u2192 Z";
        QTest::newRow("continueButton") << en.continueButton() << "Continue";
        QTest::newRow("invalid2FACode") << en.invalid2FACode() << "Invalid 2FA code";
        QTest::newRow("twoFADisabled") << en.twoFADisabled() << "2FA has been successfully disabled";
        // Where the expected text comes from t(), the row proves which key the getter reads and
        // stays valid when the wording changes.
        QTest::newRow("generateNew2faCode") << en.generateNew2faCode() << en.t("generate_new_2fa_code");
        QTest::newRow("keyword delete") << en.textDelete() << "Delete";
        QTest::newRow("keyword or") << en.textOr() << en.t("or");
        // The key ends in an underscore that the getter's name does not have. With that underscore
        // missing, t() would look for a different key.
        QTest::newRow("trailing underscore") << en.biometricAuthenticationIsNotAvailableOnThis()
                                             << en.t("biometric_authentication_is_not_available_on_this_");
        QTest::newRow("digits") << en.de89370400440532013000() << en.t("de89_3704_0044_0532_0130_00");
        QTest::newRow("outOfStock1") << en.outOfStock1() << "Out of Stock";
        QTest::newRow("outOfStock2") << en.outOfStock2() << "Out of stock";
        QTest::newRow("no language holds it: English fallback") << en.validEmailAddress()
                                                                 << "Please enter a valid email address";
        QTest::newRow("German contact section") << AppLocalizations(localeOf("de")).sectionContact() << "Kontakt";
    }
    void getters()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // An expected text that is empty would match a getter that returns nothing, so such a row
        // is refused first.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(text, expected);
    }

    void placeholderMethods_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const AppLocalizations en(localeOf("en", "GB"));
        // English uses the singular for 1 alone, so 0 reads "Drivers" just as 2 does.
        QTest::newRow("viewDriversCount 1") << en.viewDriversCount(1) << "View 1 Driver";
        QTest::newRow("viewDriversCount 0") << en.viewDriversCount(0) << "View 0 Drivers";
        QTest::newRow("viewDriversCount 2") << en.viewDriversCount(2) << "View 2 Drivers";
        QTest::newRow("walletEntriesCount") << en.walletEntriesCount(12) << "12 Entries";
        // The dollar sign belongs to the text and the caller passes the bare number. For
        // shippingCostAmount below it is the other way round: the sign comes with the argument.
        QTest::newRow("currentBalanceAmount") << en.currentBalanceAmount("1,234.50") << "Current balance: $1,234.50";
        // The caller gives the step alone, as a string or as an integer, and the total of 4 is
        // filled in by the method.
        QTest::newRow("registrationStepOfTotal") << en.registrationStepOfTotal(QStringLiteral("3")) << "Step 3 of 4";
        QTest::newRow("registrationStepOfTotal int") << en.registrationStepOfTotal(1) << "Step 1 of 4";
        QTest::newRow("maximumFilesAllowed") << en.maximumFilesAllowed() << "Maximum 2 files allowed";
        // Integers go in without a thousands separator, so 1234 stays "1234" and 1500 stays
        // "1500". Amounts that need grouping arrive as strings already formatted.
        QTest::newRow("orderIdsCount no grouping") << en.orderIdsCount(1234) << "Order IDs (1234):";
        QTest::newRow("productsCount") << en.productsCount(1500) << "Products (1500)";
        QTest::newRow("negative integer") << en.itemsCount(-3) << "Items (-3)";
        QTest::newRow("failedToDownloadFile 0") << en.failedToDownloadFile(0) << "Failed to download file (0)";
        QTest::newRow("capacityRemainingPool")
            << en.capacityRemainingPool("12.5", "t")
            << "The remaining 12.5 t will be posted as a new auction for another driver.";
        QTest::newRow("qtyWithUnit") << en.qtyWithUnit("2.00", "kg") << "Qty: 2.00 kg";
        // An inserted argument must not be searched for placeholders again. The message contains
        // "{error}" itself, and a repeated replacement would put the message inside itself.
        QTest::newRow("argument left unchanged") << en.errorGeneric("bad {error} 50%") << "Error: bad {error} 50%";
        // An empty argument removes the placeholder and nothing else, so the space after the colon
        // remains.
        QTest::newRow("empty argument") << en.paymentCancelledOrFailed(QString()) << "Payment cancelled or failed: ";
        QTest::newRow("wireEndingIn") << en.wireEndingIn("4321") << "Wire \u2022\u2022\u2022\u2022 4321";
        QTest::newRow("termsInfoDue") << en.termsInfoDue(30) << "\u2022 Payment due within 30 days";
        QTest::newRow("shippingCostAmount") << en.shippingCostAmount("$12.00") << "Shipping cost: $12.00";
        QTest::newRow("Polish, once English only")
            << AppLocalizations(localeOf("pl")).registrationFailedWithMessage("busy")
            << QStringLiteral("Rejestracja nie powiod\u0142a si\u0119: busy");
    }
    void placeholderMethods()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    // A counted text takes the form its language gives the count: Russian tells 1, 21 (one) from
    // 2-4, 22 (few) from 5-20, 25 (many); Polish counts 21 as many; Czech has no form for 21 but
    // "other"; Latvian gives 11 and 10 a form of their own; French counts 0 as one.
    void pluralForms_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("drivers");
        QTest::addColumn<QString>("offers");
        // Names each row after its language and count, such as "ru 21", so a failure points at the
        // exact case. The texts are read as UTF-8; for the codes Latin-1 is enough.
        const auto row = [](const char* code, int n, const char* drivers, const char* offers) {
            QTest::addRow("%s %d", code, n) << QString::fromLatin1(code) << n << QString::fromUtf8(drivers) << QString::fromUtf8(offers);
        };
        row("en", 1, "1 driver", "1 offer available");
        row("en", 2, "2 drivers", "2 offers available");
        row("en", 21, "21 drivers", "21 offers available");
        // The German word for drivers is the same in both numbers, so this column could not reveal
        // a wrong form. The offers column can, which is why two texts are checked for each count.
        row("de", 1, "1 Fahrer", "1 Angebot verfügbar");
        row("de", 5, "5 Fahrer", "5 Angebote verfügbar");
        row("el", 1, "1 οδηγός", "1 διαθέσιμη προσφορά");
        row("el", 2, "2 οδηγοί", "2 διαθέσιμες προσφορές");
        row("ru", 1, "1 водитель", "Доступно 1 предложение");
        row("ru", 2, "2 водителя", "Доступно 2 предложения");
        row("ru", 5, "5 водителей", "Доступно 5 предложений");
        row("ru", 11, "11 водителей", "Доступно 11 предложений");
        row("ru", 21, "21 водитель", "Доступно 21 предложение");
        row("ru", 22, "22 водителя", "Доступно 22 предложения");
        row("ru", 25, "25 водителей", "Доступно 25 предложений");
        // The Polish drivers text reads alike for few and many, but the offers differ: "Dostępne 2
        // oferty" against "Dostępnych 5 ofert". The count 12 takes the second form although it
        // ends in 2.
        row("pl", 1, "1 kierowca", "Dostępna 1 oferta");
        row("pl", 2, "2 kierowców", "Dostępne 2 oferty");
        row("pl", 5, "5 kierowców", "Dostępnych 5 ofert");
        row("pl", 21, "21 kierowców", "Dostępnych 21 ofert");
        row("pl", 22, "22 kierowców", "Dostępne 22 oferty");
        row("pl", 12, "12 kierowców", "Dostępnych 12 ofert");
        row("cs", 1, "1 řidič", "1 dostupná nabídka");
        row("cs", 2, "2 řidiči", "2 dostupné nabídky");
        row("cs", 5, "5 řidičů", "5 dostupných nabídek");
        row("cs", 21, "21 řidičů", "21 dostupných nabídek");
        // Croatian goes by the last digit here: 21 is read like 1, 22 takes the few form and 25
        // the remaining one.
        row("hr", 21, "21 vozač", "21 dostupna ponuda");
        row("hr", 22, "22 vozača", "22 dostupne ponude");
        row("hr", 25, "25 vozača", "25 dostupnih ponuda");
        // Slovenian has a form for exactly two, another for 3, and goes by the last two digits, so
        // 101 is read like 1.
        row("sl", 2, "2 voznika", "2 razpoložljivi ponudbi");
        row("sl", 3, "3 vozniki", "3 razpoložljive ponudbe");
        row("sl", 5, "5 voznikov", "5 razpoložljivih ponudb");
        row("sl", 101, "101 voznik", "101 razpoložljiva ponudba");
        // Lithuanian 11 is an exception to the rule of the last digit: 21 takes the singular and
        // 22 the few form, but 11 has the form used for larger amounts.
        row("lt", 11, "11 vairuotojų", "11 galimų pasiūlymų");
        row("lt", 21, "21 vairuotojas", "21 galimas pasiūlymas");
        row("lt", 22, "22 vairuotojai", "22 galimi pasiūlymai");
        row("lv", 1, "1 vadītājs", "1 pieejams piedāvājums");
        row("lv", 11, "11 vadītāju", "11 pieejamu piedāvājumu");
        row("lv", 22, "22 vadītāji", "22 pieejami piedāvājumi");
        // From 20 on Romanian puts "de" between the number and the noun, so 25 needs a text of its
        // own and cannot share the one for 5.
        row("ro", 1, "1 șofer", "1 ofertă disponibilă");
        row("ro", 5, "5 șoferi", "5 oferte disponibile");
        row("ro", 25, "25 de șoferi", "25 de oferte disponibile");
        row("fr", 0, "0 chauffeur", "0 offre disponible");
        row("fr", 2, "2 chauffeurs", "2 offres disponibles");
    }
    void pluralForms()
    {
        QFETCH(QString, code);
        QFETCH(int, count);
        QFETCH(QString, drivers);
        QFETCH(QString, offers);
        // Built from the bare code, since the rules depend on the language and not on the country.
        const AppLocalizations tr(localeOf(code));
        QCOMPARE(tr.driversCount(count), drivers);
        QCOMPARE(tr.offersAvailable(count), offers);
    }

    // Every language counts by its own plural rules (the common CLDR categories for whole
    // numbers), and each counted banner takes the text of the count's form: one order is no
    // "1 orders created!" in any of the 24 languages.
    void countedTextsInEveryLanguage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("forms");      // of 0 1 2 3 5 11 21 22 101 111
        QTest::addColumn<QString>("oneCreated"); // the banner's first sentence for one order
        QTest::addColumn<QString>("oneDay");
        const auto row = [](const char* code, const char* forms, const char* one) {
            QTest::newRow(code) << QString::fromLatin1(code) << QString::fromLatin1(forms) << QString::fromUtf8(one)
                                << QString::fromUtf8(oneDayIn(code));
        };
        // Ten words, one for each count in the order of the test's list, shared by the languages
        // that treat 1 apart and all other counts alike.
        const char* oneOther = "other one other other other other other other other other";
        row("en", oneOther, "1 order created!");
        row("de", oneOther, "1 Bestellung erstellt!");
        row("es", oneOther, "¡1 pedido creado!");
        row("fr", "one one other other other other other other other other", "1 commande créée !");
        // Russian looks at the last digit except for numbers ending in 11 to 14: 21 and 101 are
        // "one" and 22 is "few", while 11 and 111 are "many".
        row("ru", "many one few few many many one few one many", "Создан 1 заказ!");
        row("it", oneOther, "1 ordine creato!");
        row("pt", "one one other other other other other other other other", "1 encomenda criada!");
        // Polish gives "one" to the number 1 itself, so 21 and 101 are "many", unlike in Russian.
        // The few form does go by the last digit, as 22 shows.
        row("pl", "many one few few many many many few many many", "Utworzono 1 zamówienie!");
        row("nl", oneOther, "1 bestelling aangemaakt!");
        row("sv", oneOther, "1 beställning skapad!");
        row("nb", oneOther, "1 bestilling opprettet!");
        row("da", oneOther, "1 ordre oprettet!");
        row("fi", oneOther, "1 tilaus luotu!");
        row("el", oneOther, "Δημιουργήθηκε 1 παραγγελία!");
        // Czech and Slovak look at the whole number: 2 and 3 are "few", but 22 is "other".
        row("cs", "other one few few other other other other other other", "Vytvořena 1 objednávka!");
        row("hu", oneOther, "1 rendelés létrehozva!");
        // Romanian uses "few" for 0 and for last two digits from 2 to 19. So 111, ending in 11, is
        // "few", and 101, ending in 01, is "other".
        row("ro", "few one few few few few other other other few", "1 comandă creată!");
        row("bg", oneOther, "Създадена е 1 поръчка!");
        row("hr", "other one few few other other one few one other", "Izrađena je 1 narudžba!");
        row("sk", "other one few few other other other other other other", "Vytvorená 1 objednávka!");
        row("sl", "other one two few other other other other one other", "Ustvarjeno 1 naročilo!");
        row("et", oneOther, "1 tellimus loodud!");
        // Latvian has a true zero form, used for 0 and also for 11 and 111, while 21 and 101 go
        // with 1.
        row("lv", "zero one other other other zero one other one zero", "Izveidots 1 pasūtījums!");
        // Lithuanian counts 5 as "few", where the Slavic languages in this list already leave that
        // form.
        row("lt", "other one few few few other one few one other", "Sukurtas 1 užsakymas!");
    }
    void countedTextsInEveryLanguage()
    {
        QFETCH(QString, code);
        QFETCH(QString, forms);
        QFETCH(QString, oneCreated);
        QFETCH(QString, oneDay);
        const QStringList names{"zero", "one", "two", "few", "many", "other"};   // in the enum's order
        const QList<int> counts{0, 1, 2, 3, 5, 11, 21, 22, 101, 111};
        const QStringList expected = forms.split(u' ');
        // Guards the indexing below: a row with a word too few would otherwise read past the end
        // of the list.
        QCOMPARE(expected.size(), counts.size());
        const AppLocalizations tr(localeOf(code));
        // Makes sure the language has a table. Without one the texts would come from English, and
        // the comparisons below would be made in the wrong language.
        QCOMPARE(tr.lang(), code);
        for (int i = 0; i < counts.size(); ++i) {
            const int n = counts[i];
            // Uses the enum's value as an index into the names, so a change in the order of the
            // enum has to be repeated in that list.
            const QString form = names.at(int(l10n::pluralForm(code, n)));
            // The count is added to both sides so that a failure tells which number went wrong, as
            // in "other 21" against "one 21".
            QCOMPARE(form + " " + QString::number(n), expected[i] + " " + QString::number(n));
            // Each banner reads its form's text, filled; "other" is the key without a suffix.
            const QString suffix = form == QLatin1String("other") ? QString() : u'_' + form;
            // Rebuilds the expected banner from the stored text. For Russian and 2 the form is
            // "few", so the key is net_terms_orders_created_few, and then the count and the second
            // placeholder are put in.
            const auto filled = [&](const char* key, const QString& second, const QString& value) {
                return tr.t(QString::fromLatin1(key) + suffix).replace("{count}", QString::number(n)).replace(second, value);
            };
            QCOMPARE(tr.netTermsOrdersCreated(n, 30), filled("net_terms_orders_created", "{days}", "30"));
            QCOMPARE(tr.netTermsOrdersConfirmed(n, 60), filled("net_terms_orders_confirmed", "{days}", "60"));
            QCOMPARE(tr.achOrdersCreatedTransfer(n, "$5.00"), filled("ach_orders_created_transfer", "{amount}", "$5.00"));
            QCOMPARE(tr.wireOrdersCreatedTransfer(n, "$5.00"), filled("wire_orders_created_transfer", "{amount}", "$5.00"));
            QCOMPARE(tr.sepaOrdersCreatedTransfer(n, "€5.00"), filled("sepa_orders_created_transfer", "{amount}", "€5.00"));
            // Both sides of the comparisons above start from the same stored text, so a misspelt
            // placeholder would remain in both and still compare equal. A brace left over gives it
            // away.
            QVERIFY2(!tr.netTermsOrdersCreated(n, 30).contains(u'{'), qPrintable(tr.netTermsOrdersCreated(n, 30)));
            // The same for texts whose single placeholder is the count.
            const auto counted = [&](const char* key) { return tr.t(QString::fromLatin1(key) + suffix).replace("{count}", QString::number(n)); };
            QCOMPARE(tr.daysCount(n), counted("days_count"));
            QCOMPARE(tr.daysRemaining(n), counted("days_remaining"));
            QCOMPARE(tr.hoursRemaining(n), counted("hours_remaining"));
            QCOMPARE(tr.moreItemsCount(n), counted("more_items_count"));
        }
        // Compares the beginning alone, because the banner goes on after its first sentence. The
        // wording is written out in the row, so this check does not depend on the key lookup used
        // in the loop.
        QVERIFY2(tr.netTermsOrdersCreated(1, 30).startsWith(oneCreated), qPrintable(tr.netTermsOrdersCreated(1, 30)));
        QVERIFY2(tr.achOrdersCreatedTransfer(1, "$5.00").startsWith(oneCreated), qPrintable(tr.achOrdersCreatedTransfer(1, "$5.00")));
        QCOMPARE(tr.daysCount(1), oneDay);
        // Where the language tells one from many, five orders read otherwise than one.
        if (l10n::pluralForm(code, 5) != l10n::PluralForm::One && code != QLatin1String("hu"))
            QVERIFY(!tr.netTermsOrdersCreated(5, 30).startsWith(QString(oneCreated).replace("1", "5")));
    }

    // The word after a count agrees with it: a group's members and the drivers free and occupied
    // (Russian 1 свободный, 2 свободных; Slovenian has a dual; Latvian a form for 0 and 11).
    void countedWords_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("members");
        QTest::addColumn<QString>("free");
        QTest::addColumn<QString>("occupied");
        // Three texts share a row because a noun and an adjective can follow different patterns
        // for the same count.
        const auto row = [](const char* code, int n, const char* members, const char* free, const char* occupied) {
            QTest::addRow("%s %d", code, n) << QString::fromLatin1(code) << n << QString::fromUtf8(members)
                                            << QString::fromUtf8(free) << QString::fromUtf8(occupied);
        };
        row("en", 0, "0 members", "0 free", "0 occupied");
        row("en", 1, "1 member", "1 free", "1 occupied");
        row("en", 3, "3 members", "3 free", "3 occupied");
        row("de", 1, "1 Mitglied", "1 frei", "1 belegt");
        row("de", 3, "3 Mitglieder", "3 frei", "3 belegt");
        row("el", 1, "1 μέλος", "1 ελεύθερος", "1 κατειλημμένος");
        row("el", 3, "3 μέλη", "3 ελεύθεροι", "3 κατειλημμένοι");
        row("ru", 1, "1 участник", "1 свободный", "1 занятый");
        // The Russian noun separates 3 from 5, "участника" and "участников", while the adjective
        // has one form for both. Copying the pattern of one text to the other would be wrong.
        row("ru", 3, "3 участника", "3 свободных", "3 занятых");
        row("ru", 5, "5 участников", "5 свободных", "5 занятых");
        row("ru", 21, "21 участник", "21 свободный", "21 занятый");
        row("pl", 1, "1 członek", "1 wolny", "1 zajęty");
        row("pl", 22, "22 członków", "22 wolnych", "22 zajętych");
        row("cs", 3, "3 členové", "3 volní", "3 obsazení");
        row("cs", 5, "5 členů", "5 volných", "5 obsazených");
        row("sl", 2, "2 člana", "2 prosta", "2 zasedena");
        row("sl", 5, "5 članov", "5 prostih", "5 zasedenih");
        row("lv", 0, "0 dalībnieku", "0 brīvu", "0 aizņemtu");
        row("lv", 21, "21 dalībnieks", "21 brīvs", "21 aizņemts");
        // The "de" that Romanian needs from 20 on goes before a noun, so "20 de membri" has it and
        // "20 liberi" does not.
        row("ro", 3, "3 membri", "3 liberi", "3 ocupați");
        row("ro", 20, "20 de membri", "20 liberi", "20 ocupați");
        row("fr", 0, "0 membre", "0 libre", "0 occupé");
        row("fr", 2, "2 membres", "2 libres", "2 occupés");
    }
    void countedWords()
    {
        QFETCH(QString, code);
        QFETCH(int, count);
        QFETCH(QString, members);
        QFETCH(QString, free);
        QFETCH(QString, occupied);
        const AppLocalizations tr(localeOf(code));
        QCOMPARE(tr.membersCount(count), members);
        QCOMPARE(tr.driversFreeCount(count), free);
        QCOMPARE(tr.driversOccupiedCount(count), occupied);
    }

    // Whatever the count, each language finds its own text for the form its rule gives: no
    // count falls through to the English text.
    void everyCountHasItsForm()
    {
        // Serves as the measure for the fallback: a text equal to the English one for the same
        // count is taken as not translated. The texts checked below must therefore differ from
        // English in every other language.
        const AppLocalizations en(localeOf("en"));
        for (const QString& code : AppLocalizations::translations().languageCodes()) {
            if (code == u"en")
                continue;
            const AppLocalizations tr(localeOf(code));
            // The rules go by the number or its last two digits, and this range meets every such
            // ending ten times. A failure message such as "ru21" names the language and the count.
            for (int n = 0; n <= 1000; ++n) {
                QVERIFY2(tr.driversCount(n) != en.driversCount(n), qPrintable(code + QString::number(n)));
                QVERIFY2(tr.offersAvailable(n) != en.offersAvailable(n), qPrintable(code + QString::number(n)));
                QVERIFY2(tr.daysAgo(n) != en.daysAgo(n), qPrintable(code + QString::number(n)));
                QVERIFY2(tr.deletedChatsCount(n) != en.deletedChatsCount(n), qPrintable(code + QString::number(n)));
                QVERIFY2(tr.membersCount(n) != en.membersCount(n), qPrintable(code + QString::number(n)));
                QVERIFY2(tr.driversFreeCount(n) != en.driversFreeCount(n), qPrintable(code + QString::number(n)));
                QVERIFY2(tr.driversOccupiedCount(n) != en.driversOccupiedCount(n), qPrintable(code + QString::number(n)));
                QVERIFY2(tr.availableDriversCount(n) != en.availableDriversCount(n), qPrintable(code + QString::number(n)));
            }
        }
    }

    void storedTextsStayUnchanged()
    {
        const AppLocalizations en(localeOf("en"));
        // Reads the raw text first, placeholder included, then fills it through the getter.
        // Filling has to work on a copy, for the table is shared and a changed entry would show
        // "boom" to every later caller.
        const QString before = en.t(QStringLiteral("errorGeneric"));
        QCOMPARE(en.errorGeneric(QStringLiteral("boom")), QStringLiteral("Error: boom"));
        QCOMPARE(before, QStringLiteral("Error: {error}"));
        QCOMPARE(en.t(QStringLiteral("errorGeneric")), before);
        // Compares addresses, not contents: both ways of access must lead to the same table
        // object.
        QCOMPARE(&TranslationTable::instance(), &AppLocalizations::translations());
        QCOMPARE(AppLocalizations::translations().text(u"en", QStringLiteral("orders")),
                 AppLocalizations::translations().text(u"en", QStringLiteral("orders")));
    }

    void ofFindsTheNearestScope()
    {
        // Parents are declared before their children, so the children are destroyed first and
        // leave their parent. In the reverse order a parent would delete an object that lives on
        // the stack.
        QObject root;
        QObject middle(&root);
        QObject leaf(&middle);
        // With no scope in the tree, and also for a null object, the process-wide current locale
        // answers.
        AppLocalizations::setCurrentLocale(localeOf("pl"));
        QCOMPARE(AppLocalizations::of(&leaf).lang(), QStringLiteral("pl"));
        QCOMPARE(AppLocalizations::of(nullptr).lang(), QStringLiteral("pl"));

        // A scope is attached by making it a child of an object. The search starts at the leaf,
        // goes up through its parents and finds this one at the root.
        auto* scope = new AppLocalizationsScope(&root, localeOf("de", "AT"));
        QCOMPARE(AppLocalizationsScope::find(&leaf), scope);
        const AppLocalizations& before = AppLocalizations::of(&leaf);
        QCOMPARE(before.lang(), QStringLiteral("de"));

        // The nearer scope wins for the leaf, while the root, which lies above it, keeps the outer
        // one.
        auto* inner = new AppLocalizationsScope(&middle, localeOf("fr"));
        QCOMPARE(AppLocalizations::of(&leaf).lang(), QStringLiteral("fr"));
        QCOMPARE(AppLocalizations::of(&root).lang(), QStringLiteral("de"));

        QSignalSpy changed(scope, &AppLocalizationsScope::localeChanged);
        scope->setLocale(localeOf("sv"));
        QCOMPARE(changed.count(), 1);
        // Setting the locale that is already in force sends no signal, so the count stays at 1 and
        // listeners are not made to rebuild their texts for nothing.
        scope->setLocale(localeOf("sv"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(AppLocalizations::of(&root).lang(), QStringLiteral("sv"));
        // The reference was taken before the switch to Swedish. It must stay usable and keep its
        // German texts, since a caller may still hold it when the locale changes.
        QCOMPARE(before.lang(), QStringLiteral("de")); // still alive

        // Removing the scopes from the inside out uncovers what lies behind each: first the outer
        // scope with its new locale, then the current locale set at the start.
        delete inner;
        QCOMPARE(AppLocalizations::of(&leaf).lang(), QStringLiteral("sv"));
        delete scope;
        QCOMPARE(AppLocalizations::of(&leaf).lang(), QStringLiteral("pl"));
        // The current locale belongs to the whole process, so it is set back for the tests that
        // follow.
        AppLocalizations::setCurrentLocale(localeOf("en"));
    }

    void ofWithWidgets()
    {
        QWidget window;
        auto* page = new QWidget(&window);
        auto* button = new QWidget(page);
        // Widgets are searched by the same parent chain as plain objects; the button sits two
        // levels below the window that carries the scope. The window owns the page and the scope,
        // so all of them go with it.
        new AppLocalizationsScope(&window, localeOf("nl", "BE"));
        QCOMPARE(AppLocalizations::of(button).lang(), QStringLiteral("nl"));
        QCOMPARE(AppLocalizations::of(button).registrationBack(), QStringLiteral("Terug"));
    }
};

// This macro also creates the application object, which must exist before the QWidget of the last
// test is made.
QTEST_MAIN(TestAppLocalizations)
#include "tst_app_localizations.moc"
