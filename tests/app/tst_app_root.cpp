/*
 * Runs the app root against a host with chosen platform values and a throwaway preferences file,
 * and checks which of the two decides theme, text scale, language and date format. init() prepares
 * store, view and host; a test then adjusts them, builds the root with makeApp() and reads the
 * outcome from its state, its theme or the app-wide helpers. Preferences meant for the first load
 * must be written before makeApp(), while host changes made after it test the live reaction. Some
 * of what is checked is process-wide, such as the application font and the registered states, so a
 * root must not outlive its test.
 */
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontInfo>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include "engine/app_host.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "my_app.h"
#include "home/my_home_page.h"
#include "services/safe_prefs.h"
#include "services/settings_service.h"
#include "toolkit/text_scale.h"

using engine::Brightness;

class TestAppRoot : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    int m_storeCount = 0;
    // The host is built on a raw pointer to the view. Declared after it, the host is also
    // destroyed before it.
    std::unique_ptr<QWidget> m_view;
    std::unique_ptr<engine::AppHost> m_host;

    PrefsStore* store() { return QCoro::waitFor(PrefsStore::shared()); }

    // The counter gives a new file name per call, prefs1.json, then prefs2.json, so no test or
    // data row reads what an earlier one stored.
    void freshStore() {
        SafePrefs::resetForTesting(m_dir.filePath(QStringLiteral("prefs%1.json").arg(++m_storeCount)));
        SafePrefs::setDelayFactorForTesting(0);
    }

    // The app root, with its stored settings loaded.
    std::unique_ptr<MyApp> makeApp() {
        auto app = std::make_unique<MyApp>(m_host.get());
        QCoro::waitFor(app->state()->loadAppSettings());   // the load the set-up started, awaited here
        return app;
    }

private slots:
    void initTestCase() { MyHomePageState::setStartupEnabledForTesting(false); }   // no backend here
    // QtTest calls this before each test function and again for each data row. The fixed platform
    // values keep the results independent of the machine's own theme, scaling and language.
    void init() {
        freshStore();
        m_view = std::make_unique<QWidget>();
        m_host = std::make_unique<engine::AppHost>(m_view.get());
        m_host->setPlatformBrightness(Brightness::Light);
        m_host->setPlatformTextScale(1.0);
        m_host->setPlatformLocales({QLocale("en_US")});
    }
    // Same order as destruction by the members would give: the host goes while its view still
    // exists.
    void cleanup() {
        m_host.reset();
        m_view.reset();
    }

    // Emoji fall back to the colour emoji font where the text font has none.
    void emojiFallBackToTheEmojiFont() {
        if (!QFontDatabase::families().contains(MyApp::emojiFamily))
            QSKIP("the emoji font is not installed here");
        auto app = makeApp();
        QVERIFY(QApplication::font().families().contains(MyApp::emojiFamily));
        QVERIFY(app->font().families().contains(MyApp::emojiFamily));
        QCOMPARE(app->font().families().count(MyApp::emojiFamily), 1);
        // Covers fonts that name just the text family and carry no fallback list of their own.
        // Case is ignored because the substitute's name may come back in another case.
        QVERIFY(QFont::substitutes(QApplication::font().families().constFirst()).contains(MyApp::emojiFamily, Qt::CaseInsensitive));
        // Fonts the pages derive from the root keep the fallback.
        QWidget child(app.get());
        QVERIFY(child.font().families().contains(MyApp::emojiFamily));
        // A second root adds it no second time.
        auto again = makeApp();
        // The first root is still alive here, so both have handled the same application font.
        QCOMPARE(QApplication::font().families().count(MyApp::emojiFamily), 1);
    }

    // Letters, digits and spaces stay in the text font: the emoji font has digits and a space of
    // its own, far wider, and must only stand in for what the text font lacks.
    void emojiFallbackKeepsTextInTheTextFont() {
        if (!QFontDatabase::families().contains(MyApp::emojiFamily))
            QSKIP("the emoji font is not installed here");
        QFont alias;
        alias.setFamilies({QStringLiteral("Sans Serif")});
        const QFont fallback = MyApp::withEmojiFallback(alias);
        QVERIFY(fallback.families().contains(MyApp::emojiFamily));
        // QFontInfo reports the font really chosen, not the one asked for, so equal names show
        // that the emoji family did not take over as the main font.
        QCOMPARE(QFontInfo(fallback).family(), QFontInfo(alias).family());
        const QString text = QStringLiteral("Order 12 34, $1,200.50");
        // Equal widths show that digits and blanks still come from the text font; the emoji font's
        // wider ones would lengthen the line.
        QCOMPARE(QFontMetricsF(fallback).horizontalAdvance(text), QFontMetricsF(alias).horizontalAdvance(text));
        // The root's own font, and a font that names the default family itself.
        auto app = makeApp();
        // Rebuilds the root's font without the emoji family, to have a reference with the same
        // size and style for the width comparison.
        QFont rootText = app->font();
        QStringList textFamilies = rootText.families();
        textFamilies.removeAll(MyApp::emojiFamily);
        rootText.setFamilies(textFamilies);
        QCOMPARE(QFontMetricsF(app->font()).horizontalAdvance(text), QFontMetricsF(rootText).horizontalAdvance(text));
        QFont named(QStringLiteral("Sans Serif"), app->font().pointSize());
        QVERIFY(QFontInfo(named).family().compare(MyApp::emojiFamily, Qt::CaseInsensitive) != 0);
    }

    // The first row's locale is taken as it is. In the second, fr_BE resolves by language to
    // fr_FR, so the resolved locale can differ from the platform's.
    void firstStartFollowsPlatform_data() {
        QTest::addColumn<int>("brightness");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("resolved");
        QTest::newRow("dark de_AT") << int(Brightness::Dark) << 1.25 << "de_AT" << "de_AT";
        QTest::newRow("light fr_BE") << int(Brightness::Light) << 1.0 << "fr_BE" << "fr_FR";
    }
    void firstStartFollowsPlatform() {
        QFETCH(int, brightness);
        QFETCH(double, scale);
        QFETCH(QString, locale);
        QFETCH(QString, resolved);
        m_host->setPlatformBrightness(Brightness(brightness));
        m_host->setPlatformTextScale(scale);
        m_host->setPlatformLocales({QLocale(locale)});
        auto app = makeApp();
        QCOMPARE(app->state()->themeMode(), ThemeMode::System);
        QCOMPARE(int(app->state()->brightness()), brightness);
        QCOMPARE(app->frameTheme().dark, brightness == int(Brightness::Dark));
        // Theme and text scale are also published app-wide, so the test checks those copies as
        // well as the root's own state.
        QCOMPARE(NuvexTheme::appBrightness() == NuvexBrightness::Dark, brightness == int(Brightness::Dark));
        QCOMPARE(app->state()->textScale(), scale);
        QCOMPARE(toolkit::TextScale::appScaler().factor, scale);
        QCOMPARE(app->state()->resolvedLocale().toString(), resolved);
        QCOMPARE(MyAppState::registered(), app->state());
    }

    void platformDarkRebuildsOnlyInSystemMode_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("dark");
        QTest::newRow("system") << "system" << true;
        QTest::newRow("light") << "light" << false;
    }
    // The root starts light in both rows: once by following the platform, once because "light" is
    // stored. Only the first may turn dark when the platform does, in the frame theme and in the
    // palette alike.
    void platformDarkRebuildsOnlyInSystemMode() {
        QFETCH(QString, theme);
        QFETCH(bool, dark);
        QVERIFY(QCoro::waitFor(store()->setString("theme_mode", theme)));
        auto app = makeApp();
        QVERIFY(!app->frameTheme().dark);
        m_host->setPlatformBrightness(Brightness::Dark);
        QCOMPARE(app->frameTheme().dark, dark);   // at once, no event loop turn
        QCOMPARE(app->palette().color(QPalette::Window) == QColor::fromRgba(0xFF050506), dark);
    }

    void textScaleFollowsPlatformOnlyWhileSystem_data() {
        QTest::addColumn<QString>("textSize");
        QTest::addColumn<double>("before");
        QTest::addColumn<double>("after");
        QTest::newRow("system") << "system" << 1.0 << 1.4;
        QTest::newRow("large") << "large" << 1.15 << 1.15;
        QTest::newRow("small") << "small" << 0.85 << 0.85;
    }
    // A stored size replaces the platform's scale and is not multiplied by it: with "large", a
    // platform scale of 1.4 still gives 1.15, not 1.61.
    void textScaleFollowsPlatformOnlyWhileSystem() {
        QFETCH(QString, textSize);
        QFETCH(double, before);
        QFETCH(double, after);
        QVERIFY(QCoro::waitFor(store()->setString("text_size", textSize)));
        auto app = makeApp();
        QCOMPARE(app->state()->textScale(), before);
        m_host->setPlatformTextScale(1.4);
        QCOMPARE(app->state()->textScale(), after);
        QCOMPARE(toolkit::TextScale::appScaler().factor, after);
    }

    void languageSetting_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("resolved");
        QTest::newRow("system follows de_AT") << "system" << "de_AT";
        QTest::newRow("fr forces French") << "fr" << "fr_FR";
        QTest::newRow("pt-BR normalised") << "pt-BR" << "pt_PT";
        // A chosen language that isn't supported goes to the first supported locale, en_US, and
        // not back to the platform's de_AT.
        QTest::newRow("unsupported falls to first") << "ja" << "en_US";
    }
    void languageSetting() {
        QFETCH(QString, language);
        QFETCH(QString, resolved);
        m_host->setPlatformLocales({QLocale("de_AT")});
        QVERIFY(QCoro::waitFor(store()->setString("language", language)));
        auto app = makeApp();
        QCOMPARE(app->state()->resolvedLocale().toString(), resolved);
        // Every page below the app root reads its texts in that language.
        QCOMPARE(AppLocalizations::of(app->homePage()).lang(), resolved.section('_', 0, 0));
        QCOMPARE(AppLocalizations::current().lang(), resolved.section('_', 0, 0));
    }

    void languageSystemFollowsLaterPlatformChanges() {
        auto app = makeApp();
        MyAppState::updateLocale("de");
        m_host->setPlatformLocales({QLocale("nl_BE")});
        QCOMPARE(app->state()->resolvedLocale().toString(), QStringLiteral("de_DE"));
        // Trimming and ignoring case make this "system". The nl_BE set while German was fixed had
        // no effect then, but the host kept it, so it applies now without another platform change.
        MyAppState::updateLocale(" System ");
        QVERIFY(app->state()->followsSystemLocale());
        QCOMPARE(app->state()->resolvedLocale().toString(), QStringLiteral("nl_BE"));
        m_host->setPlatformLocales({QLocale("sv_SE")});
        QCOMPARE(app->state()->resolvedLocale().toString(), QStringLiteral("sv_SE"));
    }

    // The settings sheet's path: save, then apply the theme at once.
    void updateThemeAppliesSavedSettings() {
        auto app = makeApp();
        QVERIFY(QCoro::waitFor(SettingsService::updateAllSettings({.textSize = "large", .theme = "dark"})));
        QCoro::waitFor(MyAppState::updateTheme());
        QCOMPARE(app->state()->themeMode(), ThemeMode::Dark);
        QVERIFY(app->frameTheme().dark);
        // The text size saved along with the theme must come through too: "large" gives 1.15.
        QCOMPARE(app->state()->textScale(), 1.15);
    }

    void tooltipsInFrameStyle_data() {
        QTest::addColumn<int>("brightness");
        QTest::addColumn<QColor>("background");
        QTest::newRow("light") << int(Brightness::Light) << QColor::fromRgbF(0, 0, 0, 0.9f);
        QTest::newRow("dark") << int(Brightness::Dark) << QColor::fromRgbF(1, 1, 1, 0.92f);
    }
    void tooltipsInFrameStyle() {
        QFETCH(int, brightness);
        QFETCH(QColor, background);
        m_host->setPlatformBrightness(Brightness(brightness));
        auto app = makeApp();
        app->resize(600, 400);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        auto* button = new QWidget(app->homePage());
        button->setGeometry(10, 10, 50, 20);
        button->setToolTip(QStringLiteral("Open the cart"));
        button->show();
        // Sending the help event directly avoids waiting for the hover delay. It needs the same
        // point twice, in the button's coordinates and on the screen.
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(button, &help);
        QWidget* popup = app->tooltipPopup();
        QVERIFY(popup->isVisible());
        // Compared through rgba(), at 8 bits per channel, so finer rounding differences in the
        // alpha value don't matter.
        QCOMPARE(app->frameTheme().tooltip.background.rgba(), background.rgba());
        QCOMPARE(app->frameTheme().tooltip.showMs, 4000);
        QTest::mouseClick(button, Qt::LeftButton);
        // The click must hide the popup and not delete it, as the pointer fetched earlier is used
        // again here.
        QVERIFY(!popup->isVisible());
    }

    // The rows fix the order of preference. A match by language holds against a later entry of
    // another language, so es_AR before fr_CA gives es_ES. A later entry of the same language may
    // still improve it: en_GB, then en_CA, gives en_CA. With no language match the country
    // decides, ca_ES giving es_ES, and after that the first supported locale.
    void resolution_data() {
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QString>("resolved");
        QTest::newRow("exact") << QStringList{"de_CH"} << "de_CH";
        QTest::newRow("language only") << QStringList{"nl"} << "nl_NL";
        QTest::newRow("language of first wins") << QStringList{"es_AR", "fr_CA"} << "es_ES";
        QTest::newRow("same language next may match better") << QStringList{"en_GB", "en_CA"} << "en_CA";
        QTest::newRow("second exact beats nothing") << QStringList{"ja_JP", "it_IT"} << "it_IT";
        QTest::newRow("country only") << QStringList{"ca_ES"} << "es_ES";
        QTest::newRow("nothing") << QStringList{"ja_JP"} << "en_US";
        QTest::newRow("empty list") << QStringList{} << "en_US";
    }
    void resolution() {
        QFETCH(QStringList, preferred);
        QFETCH(QString, resolved);
        QList<LocaleCode> list;
        for (const QString& p : preferred)
            list.append(LocaleCode{p.section('_', 0, 0), p.section('_', 1, 1)});
        QCOMPARE(SupportedLocales::resolve(list).toString(), resolved);
    }

    // The order matters as well as the content, since the first entry is the fallback when nothing
    // matches. With 31 locales in 24 languages, some languages are listed with several countries.
    void supportedLocales() {
        const auto& all = SupportedLocales::all();
        QCOMPARE(all.size(), 31);
        QCOMPARE(all.first().toString(), QStringLiteral("en_US"));
        QCOMPARE(all.last().toString(), QStringLiteral("lt_LT"));
        QSet<QString> languages;
        for (const auto& l : all)
            languages.insert(l.languageCode);
        QCOMPARE(languages.size(), 24);
    }

    // Blanks are trimmed, case is lowered and the country is cut off after either a hyphen or an
    // underscore. Empty input means "system".
    void normalizeLanguageCode_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("pt-BR") << "pt-BR" << "pt";
        QTest::newRow("PT_br") << "PT_br" << "pt";
        QTest::newRow("blanks") << " de " << "de";
        QTest::newRow("empty") << "" << "system";
        QTest::newRow("SYSTEM") << "SYSTEM" << "system";
    }
    void normalizeLanguageCode() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(MyAppState::normalizeLanguageCode(input), expected);
    }

    void formatDateGlobally_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("expected");
        const QDate d(2024, 3, 5);
        QTest::newRow("US") << d << "MM/dd/yyyy" << "03/05/2024";
        QTest::newRow("ISO") << d << "yyyy-MM-dd" << "2024-03-05";
        QTest::newRow("dash") << d << "dd-MM-yyyy" << "05-03-2024";
        QTest::newRow("slash") << d << "dd/MM/yyyy" << "05/03/2024";
        QTest::newRow("dot") << d << "dd.MM.yyyy" << "05.03.2024";
        // A pattern that isn't one of the known ones, here "system", is formatted as dd.MM.yyyy.
        QTest::newRow("other") << d << "system" << "05.03.2024";
        // Years are not padded to four digits: 987 stays "987", also in the ISO pattern.
        QTest::newRow("year 987") << QDate(987, 11, 9) << "dd.MM.yyyy" << "09.11.987";
        QTest::newRow("year 987 ISO") << QDate(987, 1, 2) << "yyyy-MM-dd" << "987-01-02";
    }
    void formatDateGlobally() {
        QFETCH(QDate, date);
        QFETCH(QString, pattern);
        QFETCH(QString, expected);
        QCOMPARE(MyApp::formatDateGlobally(QDateTime(date, QTime(13, 45)), pattern), expected);
    }

    // No root is built here, so this also relies on earlier tests having taken their home page out
    // of the registry.
    void currentDateFormatWithoutHomePage() {
        QCOMPARE(MyHomePageState::registered(), nullptr);
        QCOMPARE(MyApp::getCurrentDateFormat(), QStringLiteral("dd.MM.yyyy"));
    }

    void currentDateFormatFromHomePage_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("expected");
        // An empty "stored" means the key is not written at all, so this row tests a missing
        // setting, which must act like "system".
        QTest::newRow("absent, US") << "" << "en_US" << "MM/dd/yyyy";
        QTest::newRow("system, GB") << "system" << "en_GB" << "dd-MM-yyyy";
        QTest::newRow("system, CH") << "system" << "de_CH" << "dd.MM.yyyy";
        QTest::newRow("system, FR") << "system" << "fr_FR" << "dd/MM/yyyy";
        QTest::newRow("fixed") << "yyyy-MM-dd" << "en_US" << "yyyy-MM-dd";
    }
    void currentDateFormatFromHomePage() {
        QFETCH(QString, stored);
        QFETCH(QString, platform);
        QFETCH(QString, expected);
        m_host->setPlatformLocales({QLocale(platform)});
        if (!stored.isEmpty())
            QVERIFY(QCoro::waitFor(store()->setString("date_format", stored)));
        auto app = makeApp();
        MyHomePageState* home = MyHomePageState::registered();
        QVERIFY(home);
        // The home page exists but has not read its settings, so even an en_US platform gets the
        // default pattern until loadAppearanceSettings() has finished.
        QCOMPARE(MyApp::getCurrentDateFormat(), QStringLiteral("dd.MM.yyyy"));   // not loaded yet
        QCoro::waitFor(home->loadAppearanceSettings());
        QCOMPARE(home->display.dateFormat(), stored.isEmpty() ? QStringLiteral("system") : stored);
        QCOMPARE(MyApp::getCurrentDateFormat(), expected);
        // Destroyed here and not at the end of the scope, so that the test can see both
        // registrations cleared. The home pointer must not be used after this.
        app.reset();
        QCOMPARE(MyHomePageState::registered(), nullptr);
        QCOMPARE(MyAppState::registered(), nullptr);
    }
};

QTEST_MAIN(TestAppRoot)
#include "tst_app_root.moc"
