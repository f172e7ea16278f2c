// Category emoji and names in the display language.

#include <QTest>

#include "engine/app_host.h"
#include "home/home_test_support.h"
#include "l10n/app_localizations.h"
#include "utils/category_names.h"

using namespace hometest;

// Checks the category table from two sides: fixed rows for single names, and a sweep over the
// whole table that finds gaps after a category or language is added.
class TestCategoryNames : public QObject {
    Q_OBJECT

private slots:
    void emoji_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Honey") << "Honey" << QStringLiteral("\U0001F36F");
        QTest::newRow("frozen bakery is its own row") << "Bakery Products (frozen)" << QStringLiteral("\U0001F950");
        // The comparison is exact, so the selector U+FE0F after the symbol is part of the expected
        // text.
        QTest::newRow("with presentation selector") << "Organic Products" << QStringLiteral("\u267B\uFE0F");
        QTest::newRow("map with selector") << "Regional Specialties" << QStringLiteral("\U0001F5FA\uFE0F");
        // A name that is not in the table gets the shopping bags symbol. The match is exact, so
        // "honey" and an empty name end up there as well.
        QTest::newRow("unknown name") << "Pet Food" << QStringLiteral("\U0001F6CD\uFE0F");
        QTest::newRow("names are case-sensitive") << "honey" << QStringLiteral("\U0001F6CD\uFE0F");
        QTest::newRow("empty") << "" << QStringLiteral("\U0001F6CD\uFE0F");
    }
    void emoji() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(MyHomePageState::getCategoryEmoji(name), expected);
    }

    void tableCoversEveryCategoryAndLanguage() {
        // Both lists must hold the same names in the same order, so a category added to one has to
        // be added to the other at the same place.
        QCOMPARE(category_names::englishNames(), MyHomePageState::fallbackCategoryNames());
        const QStringList languages = category_names::languageColumns();
        // Every table language but English, whose names are the names themselves.
        QCOMPARE(languages.size(), AppLocalizations::supportedLanguageCodes().size() - 1);
        for (const QString& name : category_names::englishNames()) {
            // The fallback symbol would mean that the category has no emoji of its own in the
            // table.
            QVERIFY2(category_names::emoji(name) != category_names::fallbackEmoji(), qPrintable(name));
            for (const QString& language : languages)
                QVERIFY2(!category_names::localizedName(name, language).isEmpty(), qPrintable(name + " " + language));
        }
    }

    void localized_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // A chosen language wins over the platform's; only "system" takes the platform's language.
        // English on a German platform therefore keeps "Cheese"-style English names, while
        // "system" with fr_FR gives "Fromage". An unknown category comes back unchanged.
        QTest::newRow("German") << "de" << "en_US" << "Fruits & Vegetables" << "Obst & Gemüse";
        QTest::newRow("Latvian") << "lv" << "en_US" << "Gift Items" << "Dāvanu Preces";
        QTest::newRow("Greek") << "el" << "en_US" << "Bakery Products (frozen)" << "Αρτοποιεία (κατεψ.)";
        QTest::newRow("English") << "en" << "de_DE" << "Fruits & Vegetables" << "Fruits & Vegetables";
        QTest::newRow("Estonian") << "et" << "en_US" << "Honey" << "Mesi";
        QTest::newRow("Slovenian") << "sl" << "en_US" << "Cheese" << "Sir";
        QTest::newRow("Lithuanian, last column") << "lt" << "en_US" << "Gift Items" << "Dovanos";
        QTest::newRow("unknown category") << "de" << "en_US" << "Pet Food" << "Pet Food";
        QTest::newRow("All Categories is never looked up") << "de" << "en_US" << "All Categories" << "All Categories";
        QTest::newRow("system on a French platform") << "system" << "fr_FR" << "Cheese" << "Fromage";
        // Every language of the table can come from the platform, not only the first seven.
        QTest::newRow("system on a Polish platform") << "system" << "pl_PL" << "Cheese" << "Ser";
        QTest::newRow("system on an Estonian platform") << "system" << "et_EE" << "Honey" << "Mesi";
        QTest::newRow("Polish chosen") << "pl" << "en_US" << "Cheese" << "Ser";
    }
    void localized() {
        QFETCH(QString, setting);
        QFETCH(QString, platform);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // Keeps the application's current locale at English in every row, so a translated name can
        // come only from the setting or the platform locale.
        AppLocalizations::setCurrentLocale(QLocale(QStringLiteral("en_US")));
        HomeFixture f;
        engine::AppHost host;
        // Each row gets its own host with a single platform locale. For "system" and pl_PL, the
        // lookup goes from the platform to the Polish column and gives "Ser".
        host.setPlatformLocales({QLocale(platform)});
        f.state->display.setLanguage(setting);
        QCOMPARE(f.state->getCategoryLocalizedName(name), expected);
    }
};

QTEST_MAIN(TestCategoryNames)
#include "tst_category_names.moc"
