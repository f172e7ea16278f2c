/*
 * Checks the text produced for plain numbers and dollar amounts under a chosen number format. The
 * tests select a format with useNumberFormat(), then call formatNumberUS() or formatCurrencyUsd()
 * and compare the whole string, marks and sign included. The chosen format is shared state that
 * outlives the call, so it has to be set before anything is formatted.
 */
#include <QTest>

#include "utils/number_formatters.h"

class TstNumberFormatters : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this after each table row as well as after a test without a table, so a German
    // row cannot leave its marks to the next one.
    void cleanup() { useNumberFormat(QStringLiteral("en")); }

    void formatNumber_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("fractionDigits");
        QTest::addColumn<bool>("german");
        QTest::addColumn<QString>("expected");
        QTest::newRow("millions") << 1234567.891 << 2 << false << "1,234,567.89";
        QTest::newRow("millions de") << 1234567.891 << 2 << true << "1.234.567,89";
        QTest::newRow("999") << 999.0 << 2 << false << "999.00";
        QTest::newRow("1000") << 1000.0 << 2 << false << "1,000.00";
        QTest::newRow("zero") << 0.0 << 2 << false << "0.00";
        // 1234.5 is exact in binary, so this is a real tie: it must go up to 1,235, where rounding
        // half to even would give 1,234.
        QTest::newRow("no decimals rounds") << 1234.5 << 0 << false << "1,235";
        QTest::newRow("no decimals de") << 1234.5 << 0 << true << "1.235";
        QTest::newRow("negative") << -1234.5 << 2 << false << "-1,234.50";
        // The value rounds to zero at two digits, yet the minus sign is kept.
        QTest::newRow("negative zero rounds") << -0.004 << 2 << false << "-0.00";
        QTest::newRow("three digits") << 2.5 << 3 << false << "2.500";
        QTest::newRow("six digit group") << 123456.0 << 2 << false << "123,456.00";
        QTest::newRow("seven digit group") << 1000000.0 << 1 << true << "1.000.000,0";
        QTest::newRow("binary rounding") << 1.005 << 2 << false << "1.00";   // 1.005 is 1.00499… in binary
        // A negative digit count acts like 0: 12.7 is rounded to 13 and no decimal mark is
        // written.
        QTest::newRow("negative fraction digits") << 12.7 << -1 << false << "13";
    }
    void formatNumber()
    {
        QFETCH(double, value);
        QFETCH(int, fractionDigits);
        QFETCH(bool, german);
        QFETCH(QString, expected);
        useNumberFormat(german ? QStringLiteral("de") : QStringLiteral("en"));
        QCOMPARE(formatNumberUS(value, fractionDigits), expected);
    }

    void currency_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("german");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << 1234.5 << false << "$1,234.50";
        // The minus sign stands between the dollar sign and the digits, not in front of both.
        QTest::newRow("negative") << -1234.5 << false << "$-1,234.50";
        QTest::newRow("german") << 1234.5 << true << "$1.234,50";
    }
    void currency()
    {
        QFETCH(double, value);
        QFETCH(bool, german);
        QFETCH(QString, expected);
        useNumberFormat(german ? QStringLiteral("de") : QStringLiteral("en"));
        QCOMPARE(formatCurrencyUsd(value), expected);
    }

    // With no format chosen numbers follow the language's own marks: a space groups thousands in
    // Russian, French, Polish and Swedish, a point in Greek and Italian; the two formats a user
    // can choose stay as they are whatever the language.
    void marksOfTheLanguage_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en") << "en" << "4,800.00";
        QTest::newRow("de") << "de" << "4.800,00";
        // U+00A0 is a no-break space, and the French row expects the narrower U+202F; both look
        // like a blank on screen but compare as different characters.
        QTest::newRow("ru") << "ru" << QString::fromUtf8("4\u00A0800,00");
        QTest::newRow("pl") << "pl" << QString::fromUtf8("4\u00A0800,00");
        QTest::newRow("sv") << "sv" << QString::fromUtf8("4\u00A0800,00");
        QTest::newRow("cs") << "cs" << QString::fromUtf8("4\u00A0800,00");
        QTest::newRow("fr") << "fr" << QString::fromUtf8("4\u202F800,00");
        QTest::newRow("el") << "el" << "4.800,00";
        QTest::newRow("it") << "it" << "4.800,00";
        // An empty format and an unknown language code both fall back to the English marks.
        QTest::newRow("no format") << "" << "4,800.00";
        QTest::newRow("not a language") << "xx" << "4,800.00";
    }
    void marksOfTheLanguage()
    {
        QFETCH(QString, format);
        QFETCH(QString, expected);
        useNumberFormat(format);
        QCOMPARE(formatNumberUS(4800), expected);
        // One column serves both checks, since a negative amount is the positive text behind "$-":
        // for de, -4800 gives $-4.800,00.
        QCOMPARE(formatCurrencyUsd(-4800), QStringLiteral("$-") + expected);
    }

    // The flag set by one caller stays until the next caller sets it.
    void flagPersists()
    {
        useNumberFormat(QStringLiteral("de"));
        QCOMPARE(formatNumberUS(1000), QStringLiteral("1.000,00"));
        QCOMPARE(formatCurrencyUsd(1000), QStringLiteral("$1.000,00"));
        useNumberFormat(QStringLiteral("en"));
        QCOMPARE(formatNumberUS(1000), QStringLiteral("1,000.00"));
    }
};

QTEST_GUILESS_MAIN(TstNumberFormatters)
#include "tst_number_formatters.moc"
