// Money and dates in the user's regional choices: currency, number and date format from the
// settings or the platform's locale, relative dates, and the reading of prices.

#include <QTest>

#include "engine/app_host.h"
#include "orders_test_support.h"
#include "utils/money_display.h"

using namespace orderstest;

// Each data-driven slot takes its rows from the _data slot of the same name and runs once per row.
// Tests that depend on the desktop give the host a platform locale, build a HomeFixture, write to
// its display settings and read the result back through the page state. The price rows call the
// parser directly and need no page.
class TestRegionalFormats : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_view;
    // The host is built on the raw pointer held by m_view, so it is declared after it: members are
    // destroyed in reverse order, and the widget outlives the host.
    std::unique_ptr<engine::AppHost> m_host;

private slots:
    // Qt Test calls this before each data row, not just once per slot, so a platform locale set
    // for one row sits on a host that the next row does not share.
    void init() {
        m_view = std::make_unique<QWidget>();
        m_host = std::make_unique<engine::AppHost>(m_view.get());
    }
    void cleanup() {
        m_host.reset();
        m_view.reset();
    }

    void fromPlatform_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("numberFormat");
        QTest::addColumn<QString>("dateFormat");
        // A bare "en" reaches the program as en_US.
        QTest::newRow("en without region") << "en" << "usd" << "en" << "MM/dd/yyyy";
        // Language and region are read apart: the region gives the euro and the slashes, while the
        // number format is the bare language code "nl".
        QTest::newRow("nl_BE") << "nl_BE" << "eur" << "nl" << "dd/MM/yyyy";
        QTest::newRow("en_US") << "en_US" << "usd" << "en" << "MM/dd/yyyy";
        QTest::newRow("de_AT") << "de_AT" << "eur" << "de" << "dd.MM.yyyy";
        // Same language as en_US, so the number format stays "en", but the region changes both the
        // currency and the date pattern.
        QTest::newRow("en_GB") << "en_GB" << "gbp" << "en" << "dd-MM-yyyy";
        QTest::newRow("fr_CH") << "fr_CH" << "chf" << "fr" << "dd.MM.yyyy";
        QTest::newRow("pl_PL") << "pl_PL" << "pln" << "pl" << "dd.MM.yyyy";
        QTest::newRow("es_MX") << "es_MX" << "mxn" << "es" << "dd/MM/yyyy";
        QTest::newRow("nb_NO") << "nb_NO" << "nok" << "nb" << "dd.MM.yyyy";
    }
    void fromPlatform() {
        QFETCH(QString, locale);
        QFETCH(QString, currency);
        QFETCH(QString, numberFormat);
        QFETCH(QString, dateFormat);
        // The locale is set before the fixture exists, so the page state is built and read under
        // this row's desktop.
        m_host->setPlatformLocales({QLocale(locale)});
        hometest::HomeFixture f;
        // All three settings are put to "system", so no result can come from an explicit choice.
        f.state->display.setCurrency(QStringLiteral("system"));
        f.state->display.setNumberFormat(QStringLiteral("system"));
        f.state->display.setDateFormat(QStringLiteral("system"));
        QCOMPARE(f.state->resolveCurrency(), currency);
        QCOMPARE(f.state->resolveNumberFormat(), numberFormat);
        QCOMPARE(f.state->resolveDateFormat(), dateFormat);
        // The preview does not resolve "system".
        QCOMPARE(MyHomePageState::formatDatePreview(QDate(2025, 1, 31), f.state->display.dateFormat()), QStringLiteral("31.01.2025"));
    }

    // Numbers follow the language shown unless a format is chosen; the desktop's language counts
    // only while the language is "system".
    void numberFormatFollowsLanguage_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("chosenFormat");
        QTest::addColumn<QString>("numberFormat");
        QTest::newRow("German chosen on an English desktop") << "en_US" << "de" << "system" << "de";
        QTest::newRow("Greek chosen") << "en_US" << "el" << "system" << "el";
        QTest::newRow("Russian chosen") << "en_US" << "ru" << "system" << "ru";
        QTest::newRow("English chosen on a German desktop") << "de_DE" << "en" << "system" << "en";
        QTest::newRow("Greek desktop, language system") << "el_GR" << "system" << "system" << "el";
        // Desktop, language and format all differ here (en, ru, de), which shows the ranking: the
        // explicit format wins over both others.
        QTest::newRow("German format chosen in Russian") << "en_US" << "ru" << "de" << "de";
        QTest::newRow("format chosen over the language") << "en_US" << "el" << "en" << "en";
    }
    void numberFormatFollowsLanguage() {
        QFETCH(QString, platform);
        QFETCH(QString, language);
        QFETCH(QString, chosenFormat);
        m_host->setPlatformLocales({QLocale(platform)});
        hometest::HomeFixture f;
        f.state->display.setLanguage(language);
        f.state->display.setNumberFormat(chosenFormat);
        // QTEST fetches the expected value from the named column itself, which is why
        // "numberFormat" is not fetched above.
        QTEST(f.state->resolveNumberFormat(), "numberFormat");
    }

    // Dates follow the language shown unless a format is chosen: one pattern for every screen.
    void dateFormatFollowsLanguage_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("chosenFormat");
        QTest::addColumn<QString>("dateFormat");
        QTest::newRow("German chosen on a US desktop") << "en_US" << "de" << "system" << "dd.MM.yyyy";
        QTest::newRow("Russian chosen on a US desktop") << "en_US" << "ru" << "system" << "dd.MM.yyyy";
        // A chosen language that differs from the desktop's brings its own pattern: Greek slashes,
        // not the dots of de_DE.
        QTest::newRow("Greek chosen on a German desktop") << "de_DE" << "el" << "system" << "dd/MM/yyyy";
        QTest::newRow("Swedish chosen") << "en_US" << "sv" << "system" << "yyyy-MM-dd";
        // When the chosen language is also the desktop's, the region still counts: en_GB gives
        // dd-MM-yyyy where en_US gives MM/dd/yyyy.
        QTest::newRow("English chosen on a British desktop") << "en_GB" << "en" << "system" << "dd-MM-yyyy";
        QTest::newRow("English on a US desktop") << "en_US" << "system" << "system" << "MM/dd/yyyy";
        QTest::newRow("format chosen over the language") << "en_US" << "de" << "yyyy-MM-dd" << "yyyy-MM-dd";
    }
    void dateFormatFollowsLanguage() {
        QFETCH(QString, platform);
        QFETCH(QString, language);
        QFETCH(QString, chosenFormat);
        m_host->setPlatformLocales({QLocale(platform)});
        hometest::HomeFixture f;
        f.state->display.setLanguage(language);
        f.state->display.setDateFormat(chosenFormat);
        QTEST(f.state->resolveDateFormat(), "dateFormat");
    }

    // Amounts are charged in dollars: the euro display converts at its one rate, any other
    // display currency shows the dollars charged (never the dollar figure under another sign).
    void currency_data() {
        QTest::addColumn<QString>("numberFormat");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("text");
        QTest::newRow("de, eur converted") << "de" << "eur" << qint64(123450) << "€1.049,33";   // 1,049.325 rounds up
        // The euro rows imply a rate of 0.85: 525.00 * 0.85 = 446.25, with nothing to round.
        QTest::newRow("en, eur, a $525.00 order") << "en" << "eur" << qint64(52500) << "€446.25";
        // The minus sign stands between the currency sign and the digits, for converted and
        // unconverted amounts alike.
        QTest::newRow("en, eur, negative") << "en" << "eur" << qint64(-1000) << "€-8.50";
        QTest::newRow("en, sek has no rate: dollars") << "en" << "sek" << qint64(123450) << "$1,234.50";
        // The number format still applies when the currency falls back: German grouping and
        // decimal comma under a dollar sign.
        QTest::newRow("de, pln has no rate: dollars") << "de" << "pln" << qint64(123450) << "$1.234,50";
        QTest::newRow("en, usd, negative") << "en" << "usd" << qint64(-123450) << "$-1,234.50";
        QTest::newRow("unknown code reads as dollars") << "en" << "xyz" << qint64(100) << "$1.00";
    }
    void currency() {
        QFETCH(QString, numberFormat);
        QFETCH(QString, currency);
        QFETCH(qint64, cents);
        QFETCH(QString, text);
        hometest::HomeFixture f;
        f.state->display.setNumberFormat(numberFormat);
        f.state->display.setCurrency(currency);
        // The rate is a setting of its own, apart from the currency code, so each row must set
        // both. Currencies other than the euro get 1.0, which leaves the figure as charged.
        f.state->display.setExchangeRate(currency == u"eur" ? MoneyDisplay::kEuroRate : 1.0);
        QCOMPARE(f.state->formatCurrency(Money::fromMinor(cents)), text);
    }

    void relativeDate_data() {
        QTest::addColumn<qint64>("secondsBack");
        QTest::addColumn<QString>("text");
        // Now: 2025-06-15 12:00 local time, date format dd/MM/yyyy.
        QTest::newRow("30 minutes back") << qint64(30 * 60) << "Today 11:30";
        // 26 hours before 12:00 on 15 June is 10:00 on 14 June, so this is the previous calendar
        // day as well as more than 24 hours back.
        QTest::newRow("a day back") << qint64(26 * 3600) << "Yesterday 10:00";
        QTest::newRow("three days") << qint64(3 * 86400) << "3 days ago";
        // A negative offset lies in the future, which has no relative wording and falls back to
        // the full date and time.
        QTest::newRow("two days ahead") << qint64(-2 * 86400) << "17/06/2025 12:00";
        QTest::newRow("8 days") << qint64(8 * 86400) << "1 week ago";
        // Weeks are whole sevens rounded down: 29 / 7 gives 4. One day more and the wording
        // changes to months.
        QTest::newRow("29 days") << qint64(29 * 86400) << "4 weeks ago";
        QTest::newRow("30 days") << qint64(30 * 86400) << "1 month ago";
        // Months are counted as 30 days: 364 / 30 gives 12, so "12 months ago" appears although a
        // full year has not passed.
        QTest::newRow("364 days") << qint64(364 * 86400) << "12 months ago";
        // Beyond a year the date is written out: 365 days back is 15 June 2024, and 35 more is 11
        // May.
        QTest::newRow("400 days") << qint64(400 * 86400) << "11/05/2024 12:00";
    }
    void relativeDate() {
        QFETCH(qint64, secondsBack);
        QFETCH(QString, text);
        hometest::HomeFixture f;
        const QDateTime now(QDate(2025, 6, 15), QTime(12, 0));
        // The lambda holds its own copy of now, so the clock can still be called after this
        // function's local is gone.
        MyHomePageState::setClockForTesting([now] { return now; });
        f.state->display.setDateFormat(QStringLiteral("dd/MM/yyyy"));
        QCOMPARE(f.state->formatDate(now.addSecs(-secondsBack)), text);
    }

    // An absent date and a present but invalid one are told apart, each with its own text.
    void missingAndBrokenDates() {
        hometest::HomeFixture f;
        QCOMPARE(f.state->formatDate(std::nullopt), QStringLiteral("No date"));
        QCOMPARE(f.state->formatDate(QDateTime()), QStringLiteral("Invalid date format"));
    }

    void parsePrice_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<qint64>("cents");
        QTest::newRow("text 12.50") << QVariant("12.50") << qint64(1250);
        // The card reads a decimal comma as the order's sheet does ($0.00 beside the sheet's $12.50 before).
        QTest::newRow("text with a comma") << QVariant("12,50") << qint64(1250);
        // A comma followed later by a dot is a grouping mark, unlike the decimal comma of "12,50".
        QTest::newRow("grouped text") << QVariant("1,234.50") << qint64(123450);
        QTest::newRow("number 3") << QVariant(3) << qint64(300);
        QTest::newRow("blanks around") << QVariant(" 7.25 ") << qint64(725);
        // Exponents are accepted in text: 1e3 is 1000.00, hence 100000 cents.
        QTest::newRow("exponent") << QVariant("1e3") << qint64(100000);
        // Amounts the server stored off the cent read at the cent, half away from zero.
        QTest::newRow("a real off the cent") << QVariant(21.879) << qint64(2188);
        QTest::newRow("a sum's binary tail") << QVariant(117.00000000000001) << qint64(11700);
        // The double nearest 1.005 lies slightly below it, so multiplying by 100 and rounding
        // would give 100. The expected 101 requires rounding the decimal value as written.
        QTest::newRow("half a cent") << QVariant(1.005) << qint64(101);
        QTest::newRow("half a cent as text") << QVariant("0.125") << qint64(13);
        // A floating-point parser can accept "inf" as a number, so a successful conversion alone
        // is not enough; the price must be finite.
        QTest::newRow("not a number") << QVariant("inf") << qint64(0);
        QTest::newRow("missing") << QVariant() << qint64(0);
        // A QVariant holding true converts to 1, so the type has to be looked at before the
        // conversion, or a flag would read as a price.
        QTest::newRow("a flag") << QVariant(true) << qint64(0);
        QTest::newRow("a list") << QVariant(QVariantList{1}) << qint64(0);
    }
    void parsePrice() {
        QFETCH(QVariant, value);
        QFETCH(qint64, cents);
        QCOMPARE(OrdersViews::parsePrice(value), Money::fromMinor(cents));
    }
};

// Supplies main() for this test program. The .moc include after it is needed because the Q_OBJECT
// class is defined in a .cpp file, not in a header.
QTEST_MAIN(TestRegionalFormats)
#include "tst_regional_formats.moc"
