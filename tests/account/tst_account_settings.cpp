// The settings sheet: its rows and their current values, each picker's choice applied and kept,
// the exchange rate that follows the currency, a store that refuses, and the legal and help links.

#include <QAccessible>
#include <QFile>

#include "account_test_support.h"
#include "account/settings_sheet.h"
#include "kit/nuvex_list_tile.h"
#include "l10n/app_localizations.h"
#include "services/safe_prefs.h"
#include "services/settings_service.h"

using namespace accounttest;

namespace {

// Callers must check the result before use: openPicker and most tests treat a null sheet as "it
// never appeared". The wait is needed because the sheet is looked up in the fixture after
// showSettings() returns, not handed back by it.
SettingsSheet* openSettings(AccountFixture& f) {
    f.state->showSettings();
    return f.waitFor<SettingsSheet>();
}

// Settings row → its picker, the settings sheet closed first.
SettingsPickerSheet* openPicker(AccountFixture& f, const QString& row) {
    // Goes through the real sheet rather than building a picker directly, so each picker test also
    // covers the tap on the row. A missing sheet or an unknown row title gives null here, which
    // the caller's QVERIFY then reports.
    SettingsSheet* sheet = openSettings(f);
    if (!sheet || !sheet->row(row))
        return nullptr;
    // The settings sheet has to be gone before the picker is looked for; if it stays open the
    // function gives up with null, so a picker stacked on top of an open sheet counts as a
    // failure.
    tapRow(sheet->row(row));
    if (!f.gone<SettingsSheet>())
        return nullptr;
    return f.waitFor<SettingsPickerSheet>();
}

// Lets a data row name a display setting as text. The keys are the ones the settings are stored
// under, which is why camelCase ("textSize") and snake_case ("distance_unit") are mixed:
// choiceAppliesAndPersists uses the same string to read the stores and tells the two kinds apart
// by the underscore.
QString field(MyHomePageState* s, const QString& name) {
    const QHash<QString, QString> fields{{"theme", s->display.theme()},     {"textSize", s->display.textSize()},
                                         {"language", s->display.language()}, {"numberFormat", s->display.numberFormat()},
                                         {"currency", s->display.currency()},      {"distance_unit", s->display.distanceUnit()},
                                         {"weight_unit", s->display.weightUnit()}, {"date_format", s->display.dateFormat()}};
    // A name missing from the table gives an empty string, so a misspelt field in a data row fails
    // its comparison instead of crashing.
    return fields.value(name);
}

// Puts all eight settings that field() can read on "system", so a test does not depend on the
// values the fixture starts with. It changes only the display object in memory through its
// setters; the exchange rate is left alone.
void startWithSystemValues(MyHomePageState* s) {
    s->display.setTheme(QStringLiteral("system"));
    s->display.setTextSize(QStringLiteral("system"));
    s->display.setLanguage(QStringLiteral("system"));
    s->display.setNumberFormat(QStringLiteral("system"));
    s->display.setCurrency(QStringLiteral("system"));
    s->display.setDistanceUnit(QStringLiteral("system"));
    s->display.setWeightUnit(QStringLiteral("system"));
    s->display.setDateFormat(QStringLiteral("system"));
}

// Records what the URL launcher is asked.
struct Launcher {
    QStringList calls;
    // The two answers are separate because the app may ask canLaunch first or call launch straight
    // away; a test sets both to false to imitate a device without a browser.
    bool canLaunch = true;
    bool launches = true;
    void install() {
        // The handler captures this, so the Launcher has to stay alive and in place for as long as
        // the app may still call the channel.
        engine::MethodChannel(QStringLiteral("granivo/url_launcher"))
            .setMethodCallHandler([this](const QString& method, const QVariant& args) -> QCoro::Task<QVariant> {
                const QVariantMap a = args.toMap();
                calls << method + QLatin1Char(' ') + a.value("url").toString() +
                             (a.contains("mode") ? QLatin1Char(' ') + a.value("mode").toString() : QString());
                // Any method other than canLaunch is answered with launches, so the reply is
                // always a bool.
                co_return QVariant(method == QLatin1String("canLaunch") ? canLaunch : launches);
            });
    }
};

}  // namespace

// Each test builds its own AccountFixture, and a slot ending in _data supplies the rows for the
// slot of the same name. QTEST(actual, "column") compares with that column of the current row,
// which is why some columns are never fetched by name.
class TestAccountSettings : public QObject {
    Q_OBJECT

private slots:
    // Date labels contain an example of the current date, so the clock is fixed before each test.
    // 5 March is a day whose number differs from its month's, which keeps 03/05/2025 (US) and
    // 05/03/2025 (European) distinguishable.
    void init() { MyHomePageState::setClockForTesting([] { return QDateTime(QDate(2025, 3, 5), QTime(10, 0)); }); }
    // An empty function removes the fixed clock after each test, including a failed one, because
    // QtTest runs cleanup() either way.
    void cleanup() { MyHomePageState::setClockForTesting({}); }

    void rowsShowTheCurrentValues() {
        AccountFixture f;
        startWithSystemValues(f.state);
        f.state->display.setWeightUnit(QStringLiteral("lbs"));
        f.state->display.setDateFormat(QStringLiteral("dd.MM.yyyy"));
        // No theme option is called "sepia": the row is expected to fall back to "Phone Settings"
        // instead of showing the raw value. The other unset rows, such as Text Size, read
        // "System".
        f.state->display.setTheme(QStringLiteral("sepia"));
        SettingsSheet* sheet = openSettings(f);
        QVERIFY(sheet);
        // The order counts as well as the set: eight settings first, then the three link rows.
        QCOMPARE(sheet->rowTitles(),
                 (QStringList{"Theme", "Text Size", "Language", "Number Format", "Currency", "Distance Unit", "Weight Unit",
                              "Date Format", "Terms and Conditions", "Privacy Policy", "General Help"}));
        QCOMPARE(subtitle(sheet->row("Theme")), QStringLiteral("Phone Settings"));
        QCOMPARE(subtitle(sheet->row("Text Size")), QStringLiteral("System"));
        QCOMPARE(subtitle(sheet->row("Weight Unit")), QStringLiteral("Pounds (lbs)"));
        // The label joins the format's name and pattern with the fixed clock's date, 5 March 2025,
        // written in that pattern.
        QCOMPARE(subtitle(sheet->row("Date Format")), QStringLiteral("German (dd.MM.yyyy) - 05.03.2025"));
        QCOMPARE(subtitle(sheet->row("Privacy Policy")), QStringLiteral("How we handle your data"));
    }

    // A screen reader hears a setting with what it is set to, and a link row by its title.
    void rowsNameTheirValues_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("theme") << "Theme" << "Theme, Light" << "Light";
        QTest::newRow("weight") << "Weight Unit" << "Weight Unit, Pounds (lbs)" << "Pounds (lbs)";
        QTest::newRow("text size") << "Text Size" << "Text Size, System" << "System";
        // The link row's subtitle is a description, not a setting, so it is expected as the
        // accessible value but must not be joined to the name.
        QTest::newRow("link") << "Privacy Policy" << "Privacy Policy" << "How we handle your data";
    }
    void rowsNameTheirValues() {
        QFETCH(QString, row);
        AccountFixture f;
        startWithSystemValues(f.state);
        f.state->display.setWeightUnit(QStringLiteral("lbs"));
        f.state->display.setTheme(QStringLiteral("light"));
        SettingsSheet* sheet = openSettings(f);
        QVERIFY(sheet);
        NuvexListTile* tile = sheet->row(row);
        QVERIFY(tile && tile->hoverable());
        // The accessible interface is taken from the tile's hoverable() part, not from the tile,
        // since that is the control expected to carry the name and value.
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(tile->hoverable());
        QVERIFY(control);
        QTEST(control->text(QAccessible::Name), "name");
        QTEST(control->text(QAccessible::Value), "value");
    }

    // A choice closes the picker, takes effect at once and is still there when the settings are
    // loaded again.
    void choiceAppliesAndPersists_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shownAfter");
        // Compared only in the currency rows; the 1.0 in the other rows is just a filler.
        QTest::addColumn<double>("rate");
        QTest::newRow("theme") << "Theme" << "Dark" << "theme" << "dark" << "Dark" << 1.0;
        QTest::newRow("text size") << "Text Size" << "Large" << "textSize" << "large" << "Large" << 1.0;
        QTest::newRow("language") << "Language" << "Deutsch" << "language" << "de" << "Deutsch" << 1.0;
        QTest::newRow("number format") << "Number Format" << "German (1.234,56)" << "numberFormat" << "de"
                                       << "German (1.234,56)" << 1.0;
        QTest::newRow("euro") << "Currency" << "Euro (€)" << "currency" << "eur" << "Euro (€)" << 0.85;
        // Starting from the 0.85 the test puts in place, a change to francs must bring the rate to
        // 1.0, so a rate kept from the euro would fail here.
        QTest::newRow("franc") << "Currency" << "Swiss Franc (CHF)" << "currency" << "chf" << "Swiss Franc (CHF)" << 1.0;
        QTest::newRow("distance") << "Distance Unit" << "miles" << "distance_unit" << "miles" << "miles" << 1.0;
        // The picker's option reads "Kilogram" but the settings row then reads "Kilograms (kg)",
        // which is why the option and shownAfter are separate columns.
        QTest::newRow("weight") << "Weight Unit" << "Kilogram" << "weight_unit" << "kg" << "Kilograms (kg)" << 1.0;
        QTest::newRow("date format") << "Date Format" << "ISO Format (yyyy-MM-dd) - 2025-03-05" << "date_format"
                                     << "yyyy-MM-dd" << "ISO Format (yyyy-MM-dd) - 2025-03-05" << 1.0;
    }
    void choiceAppliesAndPersists() {
        QFETCH(QString, row);
        QFETCH(QString, option);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(double, rate);
        AccountFixture f;
        startWithSystemValues(f.state);
        f.state->display.setExchangeRate(0.85);   // a rate left from an earlier euro choice
        SettingsPickerSheet* picker = openPicker(f, row);
        QVERIFY(picker);
        QVERIFY(picker->choose(option));
        QVERIFY(f.gone<SettingsPickerSheet>());
        // The choice is applied asynchronously, hence the retrying compare. The leading :: is
        // needed because the fetched local variable field hides the helper function of that name.
        QTRY_COMPARE(::field(f.state, field), value);
        // Names without an underscore (theme, textSize, language, numberFormat, currency) are read
        // back through SettingsService and confirmed by a banner. The unit and date names, such as
        // "weight_unit", are found directly in the preferences under that key and show no banner.
        const bool appearance = !field.contains(QLatin1Char('_'));
        if (appearance) {
            QTRY_COMPARE(f.banner(), QStringLiteral("Settings updated successfully"));
            // Reads the stored copy, not the display object, so a choice that was applied but not
            // saved fails here.
            QCOMPARE(apitest::await(SettingsService::loadLocalSettings()).value(field).toString(), value);
        } else {
            // getString returns an optional, so a key that was never written differs from one
            // holding an empty string.
            QTRY_COMPARE(f.prefs()->getString(field), std::optional<QString>(value));
            QCOMPARE(f.banner(), QString());
        }
        if (field == QLatin1String("currency"))
            QCOMPARE(f.state->display.exchangeRate(), rate);
        // Loaded again from the stores, as at the next start.
        startWithSystemValues(f.state);
        // The display was just set back to "system", so the chosen value can only return through
        // this load; without that reset the next comparison would pass on what was left in memory.
        apitest::await(f.state->loadAppearanceSettings());
        QCOMPARE(::field(f.state, field), value);
        SettingsSheet* sheet = openSettings(f);
        QTEST(subtitle(sheet->row(row)), "shownAfter");
    }

    // The chosen option is marked; an unknown stored value marks none and reads "System".
    void markedOption_data() {
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("marked");
        QTest::addColumn<QString>("shown");
        QTest::newRow("pound") << "gbp" << "British Pound (£)" << "British Pound (£)";
        QTest::newRow("system") << "system" << "System" << "System";
        // The empty marked column means no option is marked, yet the row still falls back to
        // "System". The "system" row shows the same text but does have its option marked.
        QTest::newRow("unknown code") << "xyz" << "" << "System";
    }
    void markedOption() {
        QFETCH(QString, currency);
        AccountFixture f;
        startWithSystemValues(f.state);
        f.state->display.setCurrency(currency);
        SettingsSheet* sheet = openSettings(f);
        QTEST(subtitle(sheet->row("Currency")), "shown");
        SettingsPickerSheet* picker = openPicker(f, QStringLiteral("Currency"));
        QVERIFY(picker);
        QTEST(picker->markedLabel(), "marked");
        // "System" and fifteen currencies; adding or removing a currency means changing this
        // number.
        QCOMPARE(picker->labels().size(), 16);
        QCOMPARE(picker->labels().first(), QStringLiteral("System"));
    }

    // Every table language under its own name, in the same order whichever language is shown, so
    // a reader of any finds theirs; "System" leads without a telephone.
    void languagePickerNamesEachLanguageInItself_data() {
        QTest::addColumn<QString>("shown");
        QTest::newRow("English") << "en";
        QTest::newRow("Russian") << "ru";
        QTest::newRow("Greek") << "el";
    }
    void languagePickerNamesEachLanguageInItself() {
        QFETCH(QString, shown);
        AccountFixture f;
        startWithSystemValues(f.state);
        // The options are built while the tested language is current, and English is restored
        // before the first check, so a failing comparison, which returns at once, cannot leave the
        // other language set for later tests.
        AppLocalizations::setCurrentLocale(AppLocale(shown));
        const QList<SettingsOption> options = settings_options::language(AppLocalizations::current());
        AppLocalizations::setCurrentLocale(AppLocale(QStringLiteral("en")));
        QStringList labels;
        for (const SettingsOption& o : options)
            labels << o.label;
        // "System" plus the 24 languages listed below.
        QCOMPARE(labels.size(), 25);
        // Only this first label is translated, so it is compared with the text in the shown
        // language, while the rest must be the same in all three rows.
        QCOMPARE(labels.first(), AppLocalizations(AppLocale(shown)).system());
        QCOMPARE(labels.mid(1),
                 (QStringList{"Čeština", "Dansk", "Deutsch", "Eesti", "English", "Español", "Français", "Hrvatski",
                              "Italiano", "Latviešu", "Lietuvių", "Magyar", "Nederlands", "Norsk bokmål", "Polski",
                              "Português", "Română", "Slovenčina", "Slovenščina", "Suomi", "Svenska", "Ελληνικά",
                              "Български", "Русский"}));
        QVERIFY(!(options.first().icon == toolkit::Glyph(toolkit::Glyph::Phone)));
        QStringList codes;
        for (const SettingsOption& o : options.mid(1))
            codes << o.value;
        // The picker is ordered by the languages' own names and the code list may be ordered
        // differently, so both are sorted before comparing. Equality in both directions catches a
        // supported language missing from the picker as well as an option without a table.
        QStringList all = AppLocalizations::supportedLanguageCodes();
        std::sort(codes.begin(), codes.end());
        std::sort(all.begin(), all.end());
        QCOMPARE(codes, all);
    }

    void datePickerPreviews() {
        AccountFixture f;
        startWithSystemValues(f.state);
        SettingsPickerSheet* picker = openPicker(f, QStringLiteral("Date Format"));
        QVERIFY(picker);
        QCOMPARE(picker->labels(), (QStringList{"System", "German (dd.MM.yyyy) - 05.03.2025", "US Format (MM/dd/yyyy) - 03/05/2025",
                                                "ISO Format (yyyy-MM-dd) - 2025-03-05", "UK Format (dd-MM-yyyy) - 05-03-2025",
                                                "European (dd/MM/yyyy) - 05/03/2025"}));
    }

    // The same option again is saved again and confirmed.
    void samePickedAgain() {
        AccountFixture f;
        startWithSystemValues(f.state);
        f.state->display.setTheme(QStringLiteral("light"));
        SettingsPickerSheet* picker = openPicker(f, QStringLiteral("Theme"));
        // "Light" is already marked before the tap, so the banner that follows can only come from
        // the repeated save, not from a changed value.
        QCOMPARE(picker->markedLabel(), QStringLiteral("Light"));
        picker->choose(QStringLiteral("Light"));
        QTRY_COMPARE(f.banner(), QStringLiteral("Settings updated successfully"));
        QCOMPARE(apitest::await(SettingsService::loadLocalSettings()).value("theme").toString(), QStringLiteral("light"));
    }

    // A store that cannot be written: the failure banner, and the field keeps its old value.
    void storeRefuses() {
        AccountFixture f;
        startWithSystemValues(f.state);
        // A plain file takes the place of the folder in the preferences path, so
        // "not-a-folder/prefs.json" cannot be created beneath it. This fails whatever rights the
        // test runs with, which removing write permission would not.
        QFile blocker(f.dir.filePath(QStringLiteral("not-a-folder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        SafePrefs::resetForTesting(f.dir.filePath(QStringLiteral("not-a-folder/prefs.json")));
        // Calls the update directly and awaits it, so the banner and the field are final
        // afterwards and plain comparisons are enough.
        apitest::await(f.state->updateAppearanceSetting(QStringLiteral("currency"), QStringLiteral("eur")));
        QCOMPARE(f.banner(), QStringLiteral("Failed to update settings"));
        QCOMPARE(f.state->display.currency(), QStringLiteral("system"));
    }

    void links_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("canLaunch");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("banner");
        const QString terms = "https://web.test/us/us_legal_app#granivo_terms";
        const QString privacy = "https://web.test/us/us_legal_app#granivo_privacy";
        QTest::newRow("terms") << "Terms and Conditions" << true
                               << QStringList{"canLaunch " + terms, "launch " + terms + " externalApplication"} << "";
        QTest::newRow("privacy") << "Privacy Policy" << true
                                 << QStringList{"canLaunch " + privacy, "launch " + privacy + " externalApplication"} << "";
        // A negative canLaunch answer has to stop the flow: no launch entry may follow, and the
        // banner tells the user.
        QTest::newRow("terms, no browser") << "Terms and Conditions" << false << QStringList{"canLaunch " + terms}
                                           << "Could not open legal page";
        // The help page is opened without asking first, and its failure is not shown.
        QTest::newRow("help") << "General Help" << false
                              << QStringList{"launch https://web.test/us/us_help externalApplication"} << "";
    }
    void links() {
        QFETCH(QString, row);
        QFETCH(bool, canLaunch);
        QFETCH(QStringList, calls);
        // Set before the fixture exists, so the address is in place for whatever reads it. The
        // trailing slash is deliberate input: the expected links have a single slash before "us".
        qputenv("GRANIVO_WEB_ORIGIN", "https://web.test/");
        AccountFixture f;
        Launcher launcher;
        launcher.canLaunch = canLaunch;
        launcher.launches = canLaunch;
        launcher.install();
        SettingsSheet* sheet = openSettings(f);
        tapRow(sheet->row(row));
        // Following a link also closes the settings sheet, in the failing rows too.
        QVERIFY(f.gone<SettingsSheet>());
        QTRY_COMPARE(launcher.calls, calls);
        QFETCH(QString, banner);
        // An empty banner would match at once and prove nothing, so the retrying compare is used
        // only when a text is expected.
        if (!banner.isEmpty())
            QTRY_COMPARE(f.banner(), banner);
        // Gives a late banner time to appear, so the final check also shows that the successful
        // links and the failed help page stay silent.
        QTest::qWait(30);
        QCOMPARE(f.banner(), banner);
        qunsetenv("GRANIVO_WEB_ORIGIN");
    }
};

// Supplies main() and the application object the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file and not in a header.
QTEST_MAIN(TestAccountSettings)
#include "tst_account_settings.moc"
