/*
 * Checks amounts of money held as whole minor units: read from text and reals, rounded, added,
 * multiplied, split, converted and written out again. Each test takes its rows from the function
 * of the same name ending in _data. Amounts are compared as integers, so no tolerance hides a lost
 * cent. Ties round away from zero throughout. The number format is shared between tests, so it is
 * put back after each row.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "utils/money.h"
#include "utils/number_formatters.h"

using Form = Money::TextForm;
// Lets the form travel as a table column. Form above is an alias of the same type, so the columns
// may use the short name.
Q_DECLARE_METATYPE(Money::TextForm)

using Minors = QList<qint64>;

class TstMoney : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this after every row, failed ones included, so a German row of texts cannot
    // leave its separators to the next one.
    void cleanup() { useNumberFormat(QStringLiteral("en")); }

    // Text and JSON values as replies carry them; "-" marks a value that does not read.
    void reading_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<Form>("form");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("expected");   // minor units, or "-"
        // With both marks present the later one is the decimal mark, so this row and the next give
        // the same 123450.
        QTest::newRow("grouped, either mark") << QVariant("1,234.50") << Form::EitherMark << "USD" << "123450";
        QTest::newRow("german, either mark") << QVariant("1.234,50") << Form::EitherMark << "USD" << "123450";
        QTest::newRow("comma, either mark") << QVariant("12,5") << Form::EitherMark << "USD" << "1250";
        // Two commas and no point leave no decimal mark to pick, so the text is refused instead of
        // being read as 1234567.
        QTest::newRow("two groups do not read") << QVariant("1,234,567") << Form::EitherMark << "USD" << "-";
        QTest::newRow("comma as point") << QVariant("12,5") << Form::CommaAsPoint << "USD" << "1250";
        // Once the comma counts as a point, this text has two points and is no number.
        QTest::newRow("grouped, comma as point") << QVariant("1,234.50") << Form::CommaAsPoint << "USD" << "-";
        QTest::newRow("comma, plain") << QVariant("12,5") << Form::Plain << "USD" << "-";
        QTest::newRow("grouped, plain") << QVariant("1,234.50") << Form::Plain << "USD" << "-";
        QTest::newRow("blanks around") << QVariant(" 2.50 ") << Form::Plain << "USD" << "250";
        QTest::newRow("stripped sign") << QVariant("$12,50") << Form::Stripped << "USD" << "1250";
        // The exponent is honoured: 1e3 is 1000 dollars, hence 100000 cents.
        QTest::newRow("exponent") << QVariant("1e3") << Form::Plain << "USD" << "100000";
        QTest::newRow("not a number") << QVariant("abc") << Form::Plain << "USD" << "-";
        QTest::newRow("empty") << QVariant("") << Form::EitherMark << "USD" << "-";
        // 40.145 is 4014.5 cents, a tie that goes away from zero: 4015 here and -4015 in the next
        // row.
        QTest::newRow("third decimal up") << QVariant("40.145") << Form::Plain << "USD" << "4015";
        QTest::newRow("third decimal up, negative") << QVariant("-40.145") << Form::Plain << "USD" << "-4015";
        QTest::newRow("below half a cent") << QVariant("0.004999") << Form::Plain << "USD" << "0";
        // The currency sets the scale. Yen have no minor unit, so 1234.5 rounds to 1235; dinars
        // have 1000 to the unit, so 1.2345 becomes 1234.5 and then 1235.
        QTest::newRow("yen has no decimals") << QVariant("1234.5") << Form::Plain << "JPY" << "1235";
        QTest::newRow("dinar has three") << QVariant("1.2345") << Form::Plain << "KWD" << "1235";
        // Adding prices as reals leaves such tails; rounding to the cent takes 9569.999999999999
        // back to 9570.
        QTest::newRow("real sum of two prices") << QVariant(95.69999999999999) << Form::Plain << "USD" << "9570";
        QTest::newRow("real with binary tail") << QVariant(2.3000000000000003) << Form::Plain << "USD" << "230";
        QTest::newRow("real below the cent") << QVariant(0.759) << Form::Plain << "USD" << "76";
        QTest::newRow("real half cent") << QVariant(40.145) << Form::Plain << "USD" << "4015";
        QTest::newRow("integer") << QVariant(qint64(7200)) << Form::Plain << "USD" << "720000";
        // 1e30 dollars would be 1e32 cents, far beyond the 9.2e18 or so that a qint64 holds, so
        // the value is refused and not wrapped.
        QTest::newRow("beyond range") << QVariant("1e30") << Form::Plain << "USD" << "-";
        // A QVariant would convert true to the number 1; it must not pass as one dollar.
        QTest::newRow("flag") << QVariant(true) << Form::Plain << "USD" << "-";
        QTest::newRow("null") << QVariant::fromValue(nullptr) << Form::Plain << "USD" << "-";
    }
    void reading()
    {
        QFETCH(QVariant, value);
        QFETCH(Form, form);
        QFETCH(QString, currency);
        QFETCH(QString, expected);
        const auto m = Money::fromValue(value, form, currency);
        // A value that does not read shows as "-", which keeps it apart from an amount that reads
        // as 0, such as 0.004999.
        QCOMPARE(m ? QString::number(m->minor()) : QStringLiteral("-"), expected);
        if (m) QCOMPARE(m->currency(), currency);
        // read gives zero where fromValue gives nothing, so its callers cannot tell an unreadable
        // value from a true zero.
        QCOMPARE(Money::read(value, form, currency).minor(), m ? m->minor() : 0);
    }

    // Reals at their shortest decimal text, half away from zero.
    void rounding_data()
    {
        QTest::addColumn<double>("major");
        QTest::addColumn<qint64>("minor");
        // 0.125 is exact in binary, so 12.5 cents is a real tie and shows the rounding rule
        // itself; the rows with 1.005 and 2.675 depend on the decimal text instead.
        QTest::newRow("half up") << 0.125 << qint64(13);
        QTest::newRow("half away, negative") << -0.125 << qint64(-13);
        QTest::newRow("1.005 as written") << 1.005 << qint64(101);   // binary 1.00499…
        QTest::newRow("2.675 as written") << 2.675 << qint64(268);
        QTest::newRow("below half") << 0.0049 << qint64(0);
        // fromMajor has no way to report failure, so infinity becomes zero.
        QTest::newRow("not finite") << qInf() << qint64(0);
    }
    void rounding()
    {
        QFETCH(double, major);
        QFETCH(qint64, minor);
        QCOMPARE(Money::fromMajor(major).minor(), minor);
    }

    void sums_data()
    {
        QTest::addColumn<Minors>("amounts");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QByteArray>("body");   // the sum as a request carries it
        // The body carries the shortest number, without trailing zeros: 9570 cents is 95.7, and
        // 11700 below is 117.
        QTest::newRow("two cart lines") << Minors{6630, 2940} << qint64(9570) << QByteArray("95.7");
        // In reals 0.1 + 0.2 is 0.30000000000000004; added as cents it stays 0.3.
        QTest::newRow("tenths") << Minors{10, 20} << qint64(30) << QByteArray("0.3");
        QTest::newRow("order with shipping") << Minors{11470, 230} << qint64(11700) << QByteArray("117");
        QTest::newRow("refund") << Minors{4015, -4015} << qint64(0) << QByteArray("0");
        // The parentheses matter: this is a list of a hundred sevens, while braces would make a
        // list of the two numbers 100 and 7.
        QTest::newRow("many small") << Minors(100, 7) << qint64(700) << QByteArray("7");
    }
    void sums()
    {
        QFETCH(Minors, amounts);
        QFETCH(qint64, total);
        QFETCH(QByteArray, body);
        QList<Money> list;
        for (const qint64 a : std::as_const(amounts)) list.append(Money::fromMinor(a));
        const Money sum = sumOf(list);
        QCOMPARE(sum.minor(), total);
        // A default Money has to start at zero for the running total to equal sumOf.
        Money running;
        for (const Money& m : std::as_const(list)) running += m;
        QCOMPARE(running, sum);
        // Written through both ways a request body is built.
        const QByteArray fromJson = QJsonDocument(QJsonObject{{"amount", sum.toJson()}}).toJson(QJsonDocument::Compact);
        // The whole JSON text is compared, so the amount must be written as a bare number, without
        // quotes.
        QCOMPARE(fromJson, "{\"amount\":" + body + "}");
        const QByteArray fromMap =
            QJsonDocument(QJsonObject::fromVariantMap({{"amount", sum.toVariant()}})).toJson(QJsonDocument::Compact);
        QCOMPARE(fromMap, fromJson);
        // And read back to the same cents.
        QCOMPARE(Money::fromValue(QJsonDocument::fromJson(fromJson).object().value("amount").toVariant())->minor(), total);
    }

    void quantities_data()
    {
        QTest::addColumn<qint64>("price");
        QTest::addColumn<double>("quantity");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("3.5 kg") << qint64(215) << 3.5 << qint64(753);   // 752.5
        QTest::newRow("a tenth") << qint64(1000) << 0.1 << qint64(100);
        QTest::newRow("0.3 of 15 cents") << qint64(15) << 0.3 << qint64(5);   // 4.5; 15 * 0.3 in reals is 4.4999…
        QTest::newRow("half a cent") << qint64(1) << 0.5 << qint64(1);
        QTest::newRow("half a cent, negative") << qint64(-1) << 0.5 << qint64(-1);
        QTest::newRow("24 t") << qint64(30000) << 24.0 << qint64(720000);
        // 6630 * 0.01 is 66.3 cents, which rounds down to 66.
        QTest::newRow("hundredths") << qint64(6630) << 0.01 << qint64(66);
    }
    void quantities()
    {
        QFETCH(qint64, price);
        QFETCH(double, quantity);
        QFETCH(qint64, expected);
        QCOMPARE(Money::fromMinor(price).times(quantity).minor(), expected);
    }

    void fees_data()
    {
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<double>("rate");
        QTest::addColumn<qint64>("fee");
        // The rate is a percentage, not a fraction: 1.0 takes a hundredth of 9040, which is 90.4
        // and rounds to 90.
        QTest::newRow("1 % of $90.40") << qint64(9040) << 1.0 << qint64(90);
        QTest::newRow("2.5 % of $95.70") << qint64(9570) << 2.5 << qint64(239);   // 2.3925
        QTest::newRow("1 % of 50 cents") << qint64(50) << 1.0 << qint64(1);      // half a cent
        QTest::newRow("1.5 % of $10") << qint64(1000) << 1.5 << qint64(15);
        QTest::newRow("no fee") << qint64(9040) << 0.0 << qint64(0);
    }
    void fees()
    {
        QFETCH(qint64, amount);
        QFETCH(double, rate);
        QFETCH(qint64, fee);
        QCOMPARE(Money::fromMinor(amount).percent(rate).minor(), fee);
    }

    void shares_data()
    {
        QTest::addColumn<qint64>("whole");
        QTest::addColumn<QList<double>>("weights");
        QTest::addColumn<Minors>("parts");
        QTest::newRow("24 t / 6 t of $7,200") << qint64(720000) << QList<double>{24, 6} << Minors{576000, 144000};
        // Each third is 33.33 and is cut to 33, which leaves one cent over. The remainders are
        // equal, so the first part gets it.
        QTest::newRow("thirds") << qint64(100) << QList<double>{1, 1, 1} << Minors{34, 33, 33};
        QTest::newRow("thirds, negative") << qint64(-100) << QList<double>{1, 1, 1} << Minors{-34, -33, -33};
        // The exact parts are 667.33 and 333.67. Cut to 667 and 333 they miss one cent, which goes
        // to the second part for its larger remainder.
        QTest::newRow("largest remainder") << qint64(1001) << QList<double>{2, 1} << Minors{667, 334};
        QTest::newRow("remainder to the larger") << qint64(10) << QList<double>{1, 2} << Minors{3, 7};
        // The exact parts are about 7051.58 and 2518.42, so the cent left over goes to the first.
        QTest::newRow("fractional tonnes") << qint64(9570) << QList<double>{3.5, 1.25} << Minors{7052, 2518};
        // Weights that add up to zero would mean a division by zero; the whole is split evenly
        // instead, with the odd cent going to the first part.
        QTest::newRow("no weights") << qint64(101) << QList<double>{0, 0} << Minors{51, 50};
        QTest::newRow("one part") << qint64(9570) << QList<double>{7} << Minors{9570};
    }
    void shares()
    {
        QFETCH(qint64, whole);
        QFETCH(QList<double>, weights);
        QFETCH(Minors, parts);
        const QList<Money> got = Money::fromMinor(whole).allocate(weights);
        Minors minors;
        for (const Money& m : got) minors.append(m.minor());
        QCOMPARE(minors, parts);
        // The parts must add up to the whole exactly. Rounding each third of 100 by itself would
        // give 99.
        QCOMPARE(sumOf(got).minor(), whole);
    }

    void conversion_data()
    {
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<QString>("from");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("to");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("dollars to euros") << qint64(123450) << "USD" << 0.85 << "EUR" << qint64(104933);   // 1049.325
        QTest::newRow("even") << qint64(10000) << "USD" << 0.85 << "EUR" << qint64(8500);
        // The rate applies to major units, so the scale changes with the currency: 1000 cents are
        // 10 dollars, or 1512.37 yen, rounded to 1512. The next row goes the other way, from 6.60
        // dollars to 660 cents.
        QTest::newRow("to yen") << qint64(1000) << "USD" << 151.237 << "JPY" << qint64(1512);
        QTest::newRow("from yen") << qint64(1000) << "JPY" << 0.0066 << "USD" << qint64(660);
        QTest::newRow("negative") << qint64(-123450) << "USD" << 0.85 << "EUR" << qint64(-104933);
    }
    void conversion()
    {
        QFETCH(qint64, amount);
        QFETCH(QString, from);
        QFETCH(double, rate);
        QFETCH(QString, to);
        QFETCH(qint64, expected);
        const Money converted = Money::fromMinor(amount, from).convert(rate, to);
        QCOMPARE(converted.minor(), expected);
        QCOMPARE(converted.currency(), to);
    }

    void texts_data()
    {
        QTest::addColumn<qint64>("minor");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<bool>("german");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("shown");
        QTest::newRow("sum") << qint64(9570) << "USD" << false << "95.70" << "$95.70";
        QTest::newRow("thousands") << qint64(123450) << "USD" << false << "1234.50" << "$1,234.50";
        QTest::newRow("german") << qint64(123450) << "USD" << true << "1234.50" << "$1.234,50";
        // The minus sign stands between the dollar sign and the digits.
        QTest::newRow("negative") << qint64(-123450) << "USD" << false << "-1234.50" << "$-1,234.50";
        // The whole part is 0 and cannot carry a sign, so the minus has to come from the amount
        // itself.
        QTest::newRow("cents only") << qint64(-5) << "USD" << false << "-0.05" << "$-0.05";
        // Written from the cents: a real near 9e13 is a cent or two off, so fixed decimals of it
        // would show another amount.
        QTest::newRow("beyond a real's cents") << qint64(9007199254740993) << "USD" << false << "90071992547409.93"
                                               << "$90,071,992,547,409.93";
        // This is 2^53 + 3. Beyond 2^53 a double cannot hold odd integers, so passing the cents
        // through one would already change the last digit.
        QTest::newRow("beyond, german") << qint64(9007199254740995) << "USD" << true << "90071992547409.95"
                                        << "$90.071.992.547.409,95";
    }
    void texts()
    {
        QFETCH(qint64, minor);
        QFETCH(QString, currency);
        QFETCH(bool, german);
        QFETCH(QString, plain);
        QFETCH(QString, shown);
        const Money m = Money::fromMinor(minor, currency);
        // Compared before the row's number format is set; the plain text has a point and no
        // grouping even in the German rows.
        QCOMPARE(m.toPlainText(), plain);
        // Must come before formatUsd, whose separators follow the current number format.
        useNumberFormat(german ? QStringLiteral("de") : QStringLiteral("en"));
        QCOMPARE(m.formatUsd(), shown);
    }
};

// Nothing here paints or needs a font, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TstMoney)
#include "tst_money.moc"
