// The pure rules of bank transfers and net terms: the two input formatters, the weekly limit and
// its fee, the term dates and late fees, the countries, the business form's checks, the registry
// check's cards and the reading of a generated virtual account.

#include <QTest>

#include "bank_transfer/bank_transfer_orders.h"
#include "l10n/app_localizations.h"
#include "net_terms/net_terms_orders.h"
#include "net_terms/values/net_terms_values.h"
#include "utils/phone_taxid_formatters.h"

using namespace netterms;

namespace {
// Builds a reply map in one expression, so that a row can nest maps inside maps. A key given twice
// keeps its later value, because QMap::insert replaces.
QVariantMap fields(std::initializer_list<std::pair<QString, QVariant>> pairs) {
    QVariantMap m;
    for (const auto& [k, v] : pairs)
        m.insert(k, v);
    return m;
}
// A present key holding null, as a parsed JSON null would be. It is a valid QVariant of type
// nullptr_t, unlike QVariant(), which is invalid and which the tests below use for "key absent".
QVariant null() { return QVariant::fromValue(nullptr); }
}  // namespace

// Makes the type known to the meta-type system that addColumn, the rows and QFETCH go through. It
// has to stand at namespace scope, ahead of the class that uses it.
Q_DECLARE_METATYPE(std::optional<qint64>)

class TstNetTermsValues : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs phone() once for each row added here, pairing the two by the _data suffix.
    // Column names and types must match the QFETCH lines there exactly, or the row fails at run
    // time.
    void phone_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("letters only") << "abc def" << "";
        QTest::newRow("plus alone") << "+" << "+";
        QTest::newRow("local 10") << "415 555 1234" << "(415) 555-1234";
        // Twelve digits against a pattern of ten: the groups stay 3 and 3, and the last one grows
        // to six rather than losing what was typed.
        QTest::newRow("local extra digits kept") << "415555123499" << "(415) 555-123499";
        // The bracket stays open while the first group is still being filled. Four digits, as in
        // the next row, close it and start the second group, still without a hyphen.
        QTest::newRow("local 2") << "12" << "(12";
        QTest::newRow("local 4") << "1234" << "(123) 4";
        QTest::newRow("plus one") << "+1" << "+1";
        // Three digits after +1 fill the group but do not close the bracket; the full number in
        // the next row shows it closed.
        QTest::newRow("nanp partial") << "+1 415" << "+1 (415";
        QTest::newRow("nanp full") << "+1 415 555 1234" << "+1 (415) 555-1234";
        // Outside North America a number keeps the groups it was typed in: no US pattern over it.
        QTest::newRow("germany") << "+49 301 234 567" << "+49 301 234 567";
        QTest::newRow("frankfurt") << "+49 69 1234567" << "+49 69 1234567";
        // No blanks were typed, so none are put in: twelve digits after the country code come back
        // as one run.
        QTest::newRow("germany twelve digits") << "+49123456789012" << "+49123456789012";
        // Were the trailing blank dropped, the next digit typed would join the 49 and a new group
        // could not be started.
        QTest::newRow("a blank typed after a group stays") << "+49 " << "+49 ";
        // A hyphen and a run of two slashes each end up as a single blank, so repeated separators
        // do not widen the gap.
        QTest::newRow("separators become one blank") << "+49-69//1234" << "+49 69 1234";
        QTest::newRow("uk") << "+44 123 456 789 0" << "+44 123 456 789 0";
        QTest::newRow("nanp eleventh digit kept") << "+1 415 555 12345" << "+1 (415) 555-12345";
        QTest::newRow("national eleventh digit kept") << "41555512345" << "(415) 555-12345";
        QTest::newRow("russia") << "+7 495 123 4567" << "+7 495 123 4567";
        QTest::newRow("france") << "+33 1 23 45 67 89" << "+33 1 23 45 67 89";
        QTest::newRow("ireland") << "+353 87 123 4567" << "+353 87 123 4567";
        // Only a leading plus marks an international number. Here it takes one of the three places
        // of the first group: "12+" fills it, and the 3 opens the next.
        QTest::newRow("inner plus counts") << "12+3" << "(12+) 3";
        // Text that is already formatted must come back unchanged, otherwise the number would
        // shift with every further edit.
        QTest::newRow("formatted again") << "+49 301 2345 67" << "+49 301 2345 67";
        // The brackets vanish and the hyphen becomes a blank, while ") " still gives just one
        // blank: 301, 2345 and 67 remain as the groups.
        QTest::newRow("a US-style mask is undone") << "+49 (301) 2345-67" << "+49 301 2345 67";
    }
    void phone() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        // The old value is empty, so the result has to come from the new text alone. The caret
        // goes in at 1 and is expected at the end of the shown text, which for the "empty" row
        // means 0, although 1 already lay past its end.
        const TextEditValue out = PhoneNumberFormatter().formatEditUpdate({}, {typed, 1, 1});
        QCOMPARE(out.text, shown);
        QCOMPARE(out.selectionStart, int(shown.size()));
        QCOMPARE(out.selectionEnd, int(shown.size()));
    }

    // Rows for taxId(). The country picks the digit pattern, and a separator appears only once a
    // digit follows it. Input that outgrows the pattern, or that carries letters, is not forced
    // into it.
    void taxId_data() {
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("us") << "US" << "123456789" << "12-3456789";
        // More digits than the pattern holds: kept as typed, none dropped.
        QTest::newRow("us more digits kept") << "US" << "12345678999" << "12345678999";
        // One digit does not fill the first group of two, so there is no hyphen yet. The Canadian
        // row below has three digits and gets one: "12-3".
        QTest::newRow("us short") << "US" << "1" << "1";
        QTest::newRow("ca") << "CA" << "123" << "12-3";
        // The German pattern is 3/4/3, ten digits in all. Typed blanks are thrown away before the
        // slashes go in.
        QTest::newRow("de full") << "DE" << "123 4567 891" << "123/4567/891";
        // Seven digits fill the first two groups exactly, and no slash trails after them.
        QTest::newRow("de seven") << "DE" << "1234567" << "123/4567";
        QTest::newRow("de tax number") << "DE" << "2181508150" << "218/1508/150";
        QTest::newRow("de twelfth kept") << "DE" << "123456789012" << "123456789012";
        // A VAT id with its letters is kept as typed, whatever country is chosen (or none yet).
        QTest::newRow("de vat id") << "DE" << "DE123456789" << "DE123456789";
        QTest::newRow("de vat id before a country") << "US" << "DE123456789" << "DE123456789";
        // Letters are raised to capitals, but the blanks inside stay, because an id with letters
        // is not regrouped. The same number as bare digits would lose its blanks, as in "de full".
        QTest::newRow("vat id in small letters") << "DE" << "de 123 456 789" << "DE 123 456 789";
        QTest::newRow("gb lower case") << "GB" << "gb123" << "GB123";
        // Ten bare digits split into 5 and 5. The British ids with a GB prefix, above and below
        // this row, are only raised to capitals.
        QTest::newRow("gb split") << "GB" << "1234567890" << "12345 67890";
        QTest::newRow("gb vat with branch") << "GB" << "GB123456789012" << "GB123456789012";
        QTest::newRow("fr") << "FR" << "123456789" << "123 456 789";
        // Nine digits make three groups of three. A tenth has no place in the pattern, so the
        // whole number returns to bare digits instead of keeping a part of the grouping.
        QTest::newRow("fr tenth kept") << "FR" << "1234567890" << "1234567890";
        QTest::newRow("nl digits as typed") << "NL" << "1234567890" << "1234567890";
        QTest::newRow("nl vat id") << "NL" << "nl123456789b01" << "NL123456789B01";
        // A prefix being typed by hand must not gain a second "CHE-" in front of it.
        QTest::newRow("ch prefix as typed") << "CH" << "CHE" << "CHE";
        // Bare digits get the prefix and the dots added. The next row feeds that result back in
        // and expects it unchanged, so the prefix is not added twice.
        QTest::newRow("ch digits") << "CH" << "123456789" << "CHE-123.456.789";
        QTest::newRow("ch formatted again") << "CH" << "CHE-123.456.789" << "CHE-123.456.789";
        QTest::newRow("other as typed") << "ES" << "ESB12345678" << "ESB12345678";
        // The one case where input is lost: 34 characters are cut to 30.
        QTest::newRow("cut at the field's length") << "ES" << QString(34, u'1') << QString(30, u'1');
        // Separators alone count as nothing typed. Even for Switzerland no bare "CHE-" appears.
        QTest::newRow("empty") << "CH" << " -./" << "";
    }
    void taxId() {
        QFETCH(QString, country);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        const TextEditValue out = TaxIdFormatter(country).formatEditUpdate({}, {typed, 0, 0});
        QCOMPARE(out.text, shown);
        QCOMPARE(out.selectionStart, int(shown.size()));
    }

    // Amounts are in major units. The remainder is 75000 minus the usage and may go below zero; an
    // order is over only when its total is greater than the remainder, and the fee is 1 % of the
    // part above it.
    void limit_data() {
        QTest::addColumn<double>("usage");
        QTest::addColumn<double>("orderTotal");
        QTest::addColumn<double>("remaining");
        QTest::addColumn<bool>("over");
        QTest::addColumn<double>("fee");
        QTest::newRow("well within") << 0.0 << 1000.0 << 75000.0 << false << 0.0;
        // 74000 + 1000 lands on the limit itself, which still counts as within it and costs no
        // fee.
        QTest::newRow("exactly the remainder") << 74000.0 << 1000.0 << 1000.0 << false << 0.0;
        // 500 is left of the limit, so 500 of the 1000 lies above it, and 1 % of that is 5.00.
        QTest::newRow("half over") << 74500.0 << 1000.0 << 500.0 << true << 5.0;
        // Only this order's part above the limit pays the fee: earlier purchases past it paid theirs.
        QTest::newRow("past the limit") << 80000.0 << 1000.0 << -5000.0 << true << 10.0;
        // 1 % of $90.45 is 90.45 cents: the fee is 90 cents, the total whole cents.
        QTest::newRow("fee to the cent") << 75000.0 << 90.45 << 0.0 << true << 0.90;
        // 1 % of 90.50 is 90.5 cents, which rounds up to 91; the total with fee is then 91.41.
        QTest::newRow("half a cent up") << 75000.0 << 90.50 << 0.0 << true << 0.91;
    }
    void limit() {
        QFETCH(double, usage);
        QFETCH(double, orderTotal);
        QFETCH(double, remaining);
        QFETCH(bool, over);
        QFETCH(double, fee);
        // The order total comes first and the usage second. Both are Money, so swapping them would
        // still compile and give wrong figures.
        const LimitFigures f = limitFigures(Money::fromMajor(orderTotal), Money::fromMajor(usage));
        QCOMPARE(f.remainingLimit, Money::fromMajor(remaining));
        QCOMPARE(f.isOverLimit, over);
        QCOMPARE(f.overLimitFee, Money::fromMajor(fee));
        QCOMPARE(f.totalWithFee(), Money::fromMajor(orderTotal + fee));
    }

    // Per order, as the server books them: the first order pays only on its part past what was
    // left, the later ones on all of theirs, each rounded to the cent on its own.
    void orderFees_data() {
        QTest::addColumn<double>("usage");
        QTest::addColumn<QList<double>>("orders");
        QTest::addColumn<QList<double>>("fees");
        QTest::newRow("under the limit") << 1000.0 << QList<double>{600, 400} << QList<double>{0, 0};
        QTest::newRow("exactly at the limit") << 74000.0 << QList<double>{600, 400} << QList<double>{0, 0};
        // 500 is left. The first order takes 400 of it without a fee, the second has 100 left for
        // its 600 and pays 1 % of 500. In the next row the same orders are swapped: 100 of the 600
        // is over, then all of the 400, giving 1 and 4.
        QTest::newRow("second order crosses") << 74500.0 << QList<double>{400, 600} << QList<double>{0, 5};
        QTest::newRow("first order crosses") << 74500.0 << QList<double>{600, 400} << QList<double>{1, 4};
        // With the usage already at 80000 nothing is left, so both orders pay on their full
        // amounts: 6 and 4.
        QTest::newRow("already past") << 80000.0 << QList<double>{600, 400} << QList<double>{6, 4};
        // 0.375 + 0.385 per order rounds to 0.38 + 0.39 = 0.77, where the sum's fee is 0.76.
        QTest::newRow("rounded per order") << 75000.0 << QList<double>{37.5, 38.5} << QList<double>{0.38, 0.39};
        // No orders gives an empty list, not a single zero fee.
        QTest::newRow("no orders") << 74500.0 << QList<double>{} << QList<double>{};
    }
    void orderFees() {
        QFETCH(double, usage);
        QFETCH(QList<double>, orders);
        QFETCH(QList<double>, fees);
        QList<Money> totals, expected;
        for (double o : orders)
            totals.append(Money::fromMajor(o));
        for (double f : fees)
            expected.append(Money::fromMajor(f));
        // The qualifier is needed: inside this class a plain orderFees finds the test slot, not
        // the function under test. Comparing whole lists also checks that there is one fee per
        // order, in the same sequence.
        QCOMPARE(netterms::orderFees(totals, Money::fromMajor(usage)), expected);
    }

    void usageFraction_data() {
        QTest::addColumn<double>("usage");
        QTest::addColumn<double>("fraction");
        // 60000 of the 75000 limit is 0.8. The two rows after this pin the clamping: 90000 would
        // be 1.2 and is held at 1.0, and a negative usage is held at 0.0.
        QTest::newRow("0.8") << 60000.0 << 0.8;
        QTest::newRow("full") << 90000.0 << 1.0;
        QTest::newRow("negative") << -10.0 << 0.0;
    }
    void usageFraction() {
        QFETCH(double, usage);
        QFETCH(double, fraction);
        QCOMPARE(netterms::usageFraction(Money::fromMajor(usage)), fraction);
        // The second argument replaces the default limit. A limit of zero must give 0.0 rather
        // than divide by zero, whatever the usage of the row.
        QCOMPARE(netterms::usageFraction(Money::fromMajor(usage), Money()), 0.0);
    }

    // Net 60 placed on a day: due 60 days on, reminder 25 (not 55), late fees at due, +2, +4.
    void termDatesAndSchedule() {
        const QDateTime placed(QDate(2026, 1, 4), QTime(9, 30, 15, 250));
        // From 4 January, 27 days reach the end of the month and February adds 28, which makes 55;
        // the last 5 of the 60 lead to 5 March.
        const TermDates d = termDates(placed, termDaysFor(QStringLiteral("payment_60_days")));
        QCOMPARE(d.due.date(), QDate(2026, 3, 5));
        QCOMPARE(d.reminder.date(), QDate(2026, 1, 29));
        // Compares the full date and time, so the first late fee falls at the hour the order was
        // placed, not at midnight.
        QCOMPARE(d.firstLateFee, d.due);
        QCOMPARE(d.secondLateFee.date(), QDate(2026, 3, 7));
        QCOMPARE(d.legalAction.date(), QDate(2026, 3, 9));
        // The text keeps the milliseconds and has no zone or offset at its end.
        QCOMPARE(isoLocal(d.due), QStringLiteral("2026-03-05T09:30:15.250"));
        // The month comes first: 03/05 is 5 March. A day above 12 is not used here, so only the
        // expected text tells the two readings apart.
        QCOMPARE(sheetDateText(d.due.date()), QStringLiteral("03/05/2026"));
        QCOMPARE(plainDateText(d.due.date()), QStringLiteral("03/05/2026"));
        QCOMPARE(termDaysFor(QStringLiteral("payment_30_days")), 30);

        // The schedule counts in days from the order, with the same steps as the dates above: 60,
        // 60 + 2 and 60 + 4.
        const QVariantMap s = lateFeeSchedule(60);
        const QVariantMap first = s.value("first_reminder").toMap(), suspended = s.value("account_suspended").toMap(),
                          legal = s.value("legal_action").toMap();
        // Whole maps are compared, so an extra key in an entry fails the test just as a missing
        // one does.
        QCOMPARE(first, fields({{"day", 60}, {"fee_percent", 5}, {"action", "First Reminder"}}));
        QCOMPARE(suspended, fields({{"day", 62}, {"fee_percent", 15}, {"action", "Account Suspended"}}));
        QCOMPARE(legal, fields({{"day", 64}, {"fee_percent", 0}, {"action", "Legal Action - Lawsuit"}}));
    }

    // The details of one line: ACH pair or SEPA pair by the account's type.
    void paymentTermsDetails_data() {
        // The other rail's keys must be missing altogether; a key present with an empty value
        // would fail the row.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("sepa") << "sepa" << QStringList{"virtual_iban", "virtual_bic"}
                              << QStringList{"virtual_account_number", "virtual_routing_number"};
        QTest::newRow("ach") << "ach" << QStringList{"virtual_account_number", "virtual_routing_number"}
                             << QStringList{"virtual_iban", "virtual_bic"};
    }
    void paymentTermsDetails() {
        QFETCH(QString, type);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        // Both pairs are filled whatever the type, so a missing key in the result can come only
        // from the type and not from an empty value. The fields are set by position and are all
        // text, so a change of their order in the struct would compile unnoticed.
        net_terms_orders::SettlementAccount a{type, "Acme", "000123456789", "110000000", "DE89370400440532013000", "COBADEFF"};
        const QDateTime placed(QDate(2026, 1, 4), QTime(9, 0));
        netterms::BusinessInfo business;
        business.verificationStatus = QStringLiteral("approved");
        // Designated initialisers must follow the order in which the struct declares its fields,
        // so reordering them here breaks the build.
        const QVariantMap d = netterms::TermsDetails{.termDays = 30,
                                                     .placed = placed,
                                                     .businessInfo = business,
                                                     .overLimitFee = Money::fromMinor(300),
                                                     .isOverLimit = true,
                                                     .account = a}
                                  .body();
        for (const QString& k : present)
            QVERIFY2(d.contains(k), qPrintable(k));
        for (const QString& k : absent)
            QVERIFY2(!d.contains(k), qPrintable(k));
        QCOMPARE(d.value("term_days").toInt(), 30);
        // 4 January plus 30 days is 3 February. The reminder stays at 25 days, 29 January, as for
        // net 60, and legal action follows 4 days after the due date, on 7 February.
        QCOMPARE(d.value("due_date").toString(), QStringLiteral("2026-02-03T09:00:00.000"));
        QCOMPARE(d.value("reminder_date").toString(), QStringLiteral("2026-01-29T09:00:00.000"));
        QCOMPARE(d.value("legal_action_date").toString(), QStringLiteral("2026-02-07T09:00:00.000"));
        QCOMPARE(d.value("payment_system").toString(), type);
        // The fee goes in as 300 minor units and is written to the body as the major amount 3.0.
        QCOMPARE(d.value("over_limit_fee").toDouble(), 3.0);
        QCOMPARE(d.value("is_over_limit").toBool(), true);
        QCOMPARE(d.value("business_info").toMap().value("verification_status").toString(), QStringLiteral("approved"));
    }

    // A settlement account whose values are not text fails before any order; absent ones read empty.
    void settlementAccount() {
        const netterms::SettlementAccount a = netterms::SettlementAccount::read(fields({{"success", true}}));
        // A reply that names no type is read as an ACH account.
        QCOMPARE(a.type, QStringLiteral("ach"));
        QCOMPARE(a.accountNumber, QString());
        // A number in a text field is refused, not converted. Catching std::exception accepts
        // whatever type derived from it the reader throws.
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 netterms::SettlementAccount::read(fields({{"success", true}, {"account_number", 1234}})));
        // The generating reply: only true is success; an account that does not read is kept as its
        // failure, told when the orders are made.
        QVERIFY(!netterms::GeneratedAccount::read(fields({{"success", 1}, {"iban", "DE89"}})).succeeded);
        const netterms::GeneratedAccount sepa =
            netterms::GeneratedAccount::read(fields({{"success", true}, {"type", "sepa"}, {"iban", "DE89"}}));
        // The account and the failure exclude each other: one is set when the reply reads, the
        // other when it does not.
        QVERIFY(sepa.succeeded && sepa.account && !sepa.unreadable);
        QCOMPARE(sepa.account->iban, QStringLiteral("DE89"));
        // The same map that throws in SettlementAccount::read above does not throw here. The reply
        // still counts as succeeded, so callers must look at the account as well as at succeeded
        // before using it.
        const netterms::GeneratedAccount bad = netterms::GeneratedAccount::read(fields({{"success", true}, {"account_number", 1234}}));
        QVERIFY(bad.succeeded && !bad.account && bad.unreadable);
    }

    // An invalid QVariant stands for "not given", for the chosen rail and for the user's country
    // alike. A usable choice wins, then the country decides, and ACH is what remains.
    void settlementChoice_data() {
        QTest::addColumn<QVariant>("given");
        QTest::addColumn<QVariant>("country");
        QTest::addColumn<QString>("rail");
        // The choice is matched without regard to case and beats the country: a US user who asks
        // for SEPA gets it.
        QTest::newRow("given sepa") << QVariant("SEPA") << QVariant("US") << "sepa";
        // "card" is not a rail that terms settle by, so it is passed over and the country decides.
        // " de " is trimmed and matched in small letters.
        QTest::newRow("given other, german user") << QVariant("card") << QVariant(" de ") << "sepa";
        QTest::newRow("none, us user") << QVariant() << QVariant("US") << "ach";
        QTest::newRow("none, no country") << QVariant() << QVariant() << "ach";
    }
    void settlementChoice() {
        QFETCH(QVariant, given);
        QFETCH(QVariant, country);
        QFETCH(QString, rail);
        QVariantMap user;
        // Leaves the key out entirely when there is no country, so the reader sees an absent field
        // and not one with an invalid value.
        if (country.isValid())
            user.insert("country", country);
        const std::optional<QString> g = given.isValid() ? std::optional<QString>(given.toString()) : std::nullopt;
        QCOMPARE(net_terms_orders::settlementFor(g, signin::SessionUser::read(user)), rail);
    }

    // Three lookups over one name. Their fallbacks agree on "US" and "VAT / Tax ID", but the two
    // code lookups do not accept the same input, so one cannot stand in for the other.
    void countries_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("checkoutCode");
        QTest::addColumn<QString>("formCode");
        QTest::addColumn<QString>("hint");
        QTest::newRow("germany") << "Germany" << "DE" << "DE" << "XXX/XXXX/XXXX";
        // Names are matched with their case, so "germany" is unknown and falls back.
        QTest::newRow("lower case name") << "germany" << "US" << "US" << "VAT / Tax ID";
        // The checkout lookup also takes a two-letter code and raises it to capitals; the form's
        // lookup and the hint know full names only.
        QTest::newRow("two letters") << "de" << "DE" << "US" << "VAT / Tax ID";
        QTest::newRow("unlisted") << "Atlantis" << "US" << "US" << "VAT / Tax ID";
        QTest::newRow("empty") << "" << "US" << "US" << "VAT / Tax ID";
        QTest::newRow("netherlands") << "Netherlands" << "NL" << "NL" << "XXXXXXXXXXBXX";
        QTest::newRow("switzerland") << "Switzerland" << "CH" << "CH" << "CHE-XXX.XXX.XXX";
        QTest::newRow("canada") << "Canada" << "CA" << "CA" << "XX-XXXXXXX";
    }
    void countries() {
        QFETCH(QString, name);
        QFETCH(QString, checkoutCode);
        QFETCH(QString, formCode);
        QFETCH(QString, hint);
        QCOMPARE(countryNameToCode(name), checkoutCode);
        QCOMPARE(formCountryCode(name), formCode);
        QCOMPARE(taxIdHint(name), hint);
    }
    void sepaCountries() {
        // The check ignores case. GB and VA are members of the payment area without being in the
        // EU, so a list of EU states would fail here.
        QVERIFY(isSepaCountry("gb"));
        QVERIFY(isSepaCountry("VA"));
        QVERIFY(!isSepaCountry("US"));
        QCOMPARE(formCountries().size(), 20);
        // Index 14 is the fifteenth entry. This pins the order of the list as well as its content:
        // a country inserted ahead of it moves the prefix and fails the test.
        QCOMPARE(formCountries().at(14).phonePrefix, QStringLiteral("+358"));
    }

    // Each row spoils a valid form in the named field. The error is a localisation key, and an
    // empty one means that the form passes.
    void businessValidation_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error");
        QTest::newRow("all good") << "" << "" << "";
        // Only emptiness is checked: three blanks count as a name, while the next row with no
        // characters fails.
        QTest::newRow("name of blanks passes") << "businessName" << "   " << "";
        QTest::newRow("no name") << "businessName" << "" << "please_enter_your_business_name";
        QTest::newRow("no tax id") << "taxId" << "" << "please_enter_your_tax_id_ein";
        QTest::newRow("no street") << "street" << "" << "please_enter_your_street_name";
        QTest::newRow("no house number") << "houseNumber" << "" << "please_enter_your_house_number";
        QTest::newRow("no postal code") << "postalCode" << "" << "please_enter_your_postal_code";
        QTest::newRow("no city") << "city" << "" << "please_enter_your_city";
        QTest::newRow("no country") << "country" << "" << "please_enter_your_country";
        // Only digits count, and six are too few. The message is the one for a missing phone. In
        // the next row the plus and the blanks are ignored and 2 + 3 + 2 + 2 digits pass.
        QTest::newRow("six digits and a hyphen") << "phone" << "123-456" << "please_enter_your_business_phone";
        QTest::newRow("eight digits, plus and blanks") << "phone" << "+49 301 23 45" << "";
        // With both fields empty just one error comes back, the phone's, which fixes the order of
        // the checks.
        QTest::newRow("phone before e-mail") << "phone+email" << "" << "please_enter_your_business_phone";
        QTest::newRow("no e-mail") << "email" << "" << "please_enter_your_business_email";
        // Hyphens are not counted: 2 + 3 + 4 digits make nine. The field may be left empty, but
        // once filled it must hold nine, so eight are refused.
        QTest::newRow("duns nine with hyphens") << "duns" << "12-345-6789" << "";
        QTest::newRow("duns eight") << "duns" << "12345678" << "please_enter_valid_duns";
        QTest::newRow("duns empty") << "duns" << "" << "";
    }
    void businessValidation() {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, error);
        // A form that passes on its own, so an error can come only from the field a row replaces.
        // The "all good" row names no field and leaves it untouched.
        BusinessFields f{"Acme", "12-3456789", "Main St", "5", "02110", "Boston", "United States", "+1 (617) 555-0100",
                         "ap@acme.example", "123456789"};
        if (field == "businessName") f.businessName = value;
        if (field == "taxId") f.taxId = value;
        if (field == "street") f.street = value;
        if (field == "houseNumber") f.houseNumber = value;
        if (field == "postalCode") f.postalCode = value;
        if (field == "city") f.city = value;
        if (field == "country") f.country = value;
        if (field == "phone" || field == "phone+email") f.phone = value;
        if (field == "email" || field == "phone+email") f.email = value;
        if (field == "duns") f.duns = value;
        QCOMPARE(firstBusinessError(f).value_or(QString()), error);
    }

    // In these rows the action label is empty exactly where the order goes on without asking,
    // since no button is needed then.
    void verifyCards_data() {
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<bool>("goesOn");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("accent");
        // The jurisdiction is shown in capitals next to the name found. With neither in the reply,
        // as in the next row, a general sentence takes their place.
        QTest::newRow("high with name") << fields({{"confidence", "high"}, {"foundName", "Acme Foods LLC"}, {"jurisdiction", "us_ma"}})
                                        << true << "Business verified" << "Found as \"Acme Foods LLC\" · US_MA" << "" << "#28a745";
        QTest::newRow("high bare") << fields({{"confidence", "high"}}) << true << "Business verified"
                                   << "Your business was confirmed in the registry." << "" << "#28a745";
        QTest::newRow("medium") << fields({{"confidence", "medium"}, {"foundName", "Acme"}}) << false
                                << "Close match found — please confirm" << "Closest registry match:\n\"Acme\"\n\nIs this your company?"
                                << "Yes, place order" << "#17a2b8";
        // Low confidence by itself stops to ask, as the "low" row shows. The fallback flag inside
        // "checks" turns the same confidence into a card that goes on.
        QTest::newRow("small private")
            << fields({{"confidence", "low"}, {"checks", fields({{"smallPrivateFallback", true}})}}) << true << "Small private business"
            << "Your EIN and ZIP code are valid. Small private businesses are often not in public databases — your order will be "
               "reviewed within 1 business day."
            << "" << "#fd7e14";
        QTest::newRow("low") << fields({{"confidence", "low"}}) << false << "Name doesn't match closely"
                             << "Low-confidence match. Your order will require manual review before credit terms are granted."
                             << "Proceed (manual review)" << "#fd7e14";
        // Only a check known to have failed is listed: the EIN is valid and goes unmentioned, the
        // ZIP code is named.
        QTest::newRow("not found, zip only") << fields({{"confidence", "not_found"}, {"einValid", true}, {"zipValid", false}}) << false
                                             << "Could not validate business"
                                             << "ZIP code not found\n\nPlease double-check your details. You may still proceed — "
                                                "credit terms will require manual review."
                                             << "Proceed (manual review)" << "#dc3545";
        // Neither flag is in the reply. Absent is not the same as false, so no failed check is
        // listed and the general text appears.
        QTest::newRow("not found, client-made") << fields({{"success", false}, {"confidence", "not_found"}}) << false
                                                << "Could not validate business"
                                                << "Business not found in US/EU registries. You may proceed — your application "
                                                   "will require manual review."
                                                << "Proceed (manual review)" << "#dc3545";
        // A check that could not be made asks the buyer; it approves nothing.
        QTest::newRow("no confidence") << fields({{"success", true}}) << false << "Verification service unavailable"
                                       << "Could not reach verification databases. You may proceed — your order will wait for "
                                          "manual review."
                                       << "Proceed (manual review)" << "#aaaaaa";
        // A confidence the reader does not know ends on the same card as a missing one, so a new
        // value from the server asks the buyer instead of passing.
        QTest::newRow("other value asks") << fields({{"confidence", "weird"}}) << false << "Verification service unavailable"
                                          << "Could not reach verification databases. You may proceed — your order will wait for "
                                             "manual review."
                                          << "Proceed (manual review)" << "#aaaaaa";
    }
    void verifyCards() {
        QFETCH(QVariantMap, reply);
        QFETCH(bool, goesOn);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QString, action);
        QFETCH(QString, accent);
        const RealtimeVerification result = RealtimeVerification::read(reply);
        QCOMPARE(goesOnWithoutAsking(result), goesOn);
        // A default AppLocalizations supplies the English texts that the rows expect.
        const VerifyCard card = verifyCard(result, AppLocalizations());
        QCOMPARE(card.title, title);
        QCOMPARE(card.message, message);
        QCOMPARE(card.actionLabel, action);
        // QColor::name() gives "#rrggbb" in small letters, so the expected colours have to be
        // written that way.
        QCOMPARE(card.accent.name(), accent);
    }

    void virtualAccount_data() {
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<QString>("routing");
        QTest::addColumn<QString>("account");
        QTest::newRow("top level") << fields({{"routing_number", "110000000"}, {"account_number", "000123456789"}}) << "110000000"
                                   << "000123456789";
        // When the top level lacks the fields, they are looked up in the nested "account" map.
        QTest::newRow("inside account") << fields({{"account", fields({{"routing_number", "021"}, {"account_number", "9876"}})}}) << "021"
                                        << "9876";
        QTest::newRow("virtual spellings") << fields({{"virtual_routing_number", "111"}, {"virtual_account_number", "222"}}) << "111"
                                           << "222";
        // Numbers are turned into text. The account needs qint64, because 123456789012 does not
        // fit in 32 bits. A number also cannot carry leading zeros, so those survive only when the
        // reply sends text, as in the first row.
        QTest::newRow("numbers as text") << fields({{"routing_number", 110000000}, {"account_number", qint64(123456789012)}})
                                         << "110000000" << "123456789012";
        // The top-level routing number hides the nested one. Neither level has an account number,
        // which gives no value at all rather than an empty text.
        QTest::newRow("top wins") << fields({{"routing_number", "1"}, {"account", fields({{"routing_number", "2"}})}}) << "1" << "<none>";
    }
    void virtualAccount() {
        QFETCH(QVariantMap, reply);
        QFETCH(QString, routing);
        QFETCH(QString, account);
        QCOMPARE(bank_transfer::virtualAccountValue(reply, "routing_number").value_or("<none>"), routing);
        QCOMPARE(bank_transfer::virtualAccountValue(reply, "account_number").value_or("<none>"), account);
    }

    // Three values come from one typed name and one user. A typed name, once trimmed, wins for
    // both holders. Without one, validation uses first and last name and confirmation uses the
    // username, so the two may differ.
    void holders_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QVariantMap>("user");
        QTest::addColumn<QString>("validation");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("email");
        // Taken from the build's own definition, so the expected addresses follow it when it
        // changes.
        const QString domain = QStringLiteral(GRANIVO_PLACEHOLDER_MAIL_DOMAIN);
        QTest::newRow("typed with blanks") << "  Ann Lee " << fields({{"email", "a@x.example"}}) << "Ann Lee" << "Ann Lee" << "a@x.example";
        // Validation joins the trimmed names, confirmation takes the username. With no e-mail in
        // the session, the address is made from the validation name in small letters, with a dot
        // for the blank.
        QTest::newRow("names") << "" << fields({{"firstname", " Mia "}, {"lastname", "Farmer"}, {"username", "mia"}}) << "Mia Farmer"
                               << "mia" << "mia.farmer@" + domain;
        // A last name of blanks adds nothing, not even a trailing blank after "Mia". There is no
        // username either, so confirmation falls back to the fixed name.
        QTest::newRow("blank last name") << "" << fields({{"firstname", "Mia"}, {"lastname", "  "}}) << "Mia" << "Granivo Customer"
                                         << "mia@" + domain;
        QTest::newRow("nothing") << " " << QVariantMap() << "Granivo Customer" << "Granivo Customer" << "granivo.customer@" + domain;
        // The made-up address keeps only what an address may hold.
        QTest::newRow("accents and signs") << "  Zoë O'Brien & Söhne <x> " << QVariantMap() << "Zoë O'Brien & Söhne <x>"
                                           << "Zoë O'Brien & Söhne <x>" << "zoe.obrien.sohne.x@" + domain;
        // Nothing usable is left for the address, so "customer" stands in, while the holder stays
        // as typed.
        QTest::newRow("only signs") << "@@@" << QVariantMap() << "@@@" << "@@@" << "customer@" + domain;
    }
    void holders() {
        QFETCH(QString, typed);
        QFETCH(QVariantMap, user);
        QFETCH(QString, validation);
        QFETCH(QString, confirmation);
        QFETCH(QString, email);
        // An empty map becomes no user at all, so those rows cover a buyer without a session
        // rather than a session with empty fields.
        const bank_transfer::Buyer u = bank_transfer::Buyer::read(user.isEmpty() ? std::nullopt : std::optional(signin::SessionUser::read(user)));
        const QString holder = bank_transfer::holderForValidation(typed, u);
        QCOMPARE(holder, validation);
        QCOMPARE(bank_transfer::holderForConfirmation(typed, u), confirmation);
        // The address is built from the validation holder. Passing the confirmation one would give
        // "mia@" in the "names" row instead of "mia.farmer@".
        QCOMPARE(bank_transfer::emailFor(holder, u), email);
    }

    void maskedAccount() {
        QCOMPARE(bank_transfer::maskedAccount(QString()), std::optional<QString>());
        // Blanks do not count, which leaves three digits: too few for a tail of four, so there is
        // no masked text, just as for an empty number.
        QCOMPARE(bank_transfer::maskedAccount(" 12 3"), std::optional<QString>());
        QCOMPARE(bank_transfer::maskedAccount("0001 2345 6789").value(), QStringLiteral("****6789"));
        QVERIFY(!bank_transfer::logTail("000123456789").contains("0001234"));
        // A tail of four would be the whole number here, so a number this short must not appear in
        // the log text.
        QVERIFY(!bank_transfer::logTail("1234").contains("1234"));
    }

    // This week's usage is known only from a successful reply with a number (null is nothing
    // used); the figure is read to the cent.
    void termsUsage_data() {
        // Rows for termsUsage(). An empty optional means the usage is unknown, which must stay
        // apart from 0, nothing used.
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<std::optional<qint64>>("cents");
        // The double lies just under 95.70. Cutting it off would give 9569 cents; rounding gives
        // 9570.
        QTest::newRow("a number") << fields({{"success", true}, {"total_usage", 95.69999999999999}, {"limit", 75000}}) << true
                                  << std::optional<qint64>(9570);
        QTest::newRow("a whole number") << fields({{"success", true}, {"total_usage", 120}}) << true << std::optional<qint64>(12000);
        QTest::newRow("null is nothing used") << fields({{"success", true}, {"total_usage", null()}}) << true << std::optional<qint64>(0);
        QTest::newRow("absent is nothing used") << fields({{"success", true}}) << true << std::optional<qint64>(0);
        // The reply succeeded, but text is not converted to an amount, so the usage is unknown and
        // not 95.70 or 0.
        QTest::newRow("a text figure is not known") << fields({{"success", true}, {"total_usage", "95.70"}}) << true << std::optional<qint64>();
        // The figure in a failed reply is ignored, although it could be read. The text "true" in
        // the next row is no success either.
        QTest::newRow("no success") << fields({{"success", false}, {"total_usage", 10}}) << false << std::optional<qint64>();
        QTest::newRow("success as text") << fields({{"success", "true"}, {"total_usage", 10}}) << false << std::optional<qint64>();
    }
    void termsUsage() {
        QFETCH(QVariantMap, reply);
        QFETCH(std::optional<qint64>, cents);
        const TermsUsage u = TermsUsage::read(reply);
        // QTEST fetches the named column itself and compares with it, which is why there is no
        // QFETCH for it.
        QTEST(u.succeeded, "succeeded");
        // QCOMPARE leaves the test when it fails, so once this line passes, a set cents guarantees
        // that u.total may be dereferenced below.
        QCOMPARE(u.total.has_value(), cents.has_value());
        if (cents)
            QCOMPARE(u.total->minor(), *cents);
    }

    // A created order: its id as text only; the stored total and fee to the cent when the reply
    // carries the stored order's total.
    void createdTermsOrders_data() {
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<QString>("id");   // "<none>": not known
        QTest::addColumn<bool>("priced");
        QTest::addColumn<std::optional<qint64>>("totalCents");
        QTest::addColumn<qint64>("feeCents");
        // The fee lies two maps deep, under the order's payment_terms_details, while the id is at
        // the top of the reply: 66.46 reads as 6646 cents and 0.16 as 16.
        QTest::newRow("id, total and fee") << fields({{"orderId", "51"}, {"order", fields({{"total_amount", 66.46}, {"payment_terms_details", fields({{"over_limit_fee", 0.16}})}})}})
                                           << "51" << true << std::optional<qint64>(6646) << qint64(16);
        // Amounts sent as text are accepted here, unlike the weekly usage in termsUsage().
        QTest::newRow("amounts as text") << fields({{"orderId", "52"}, {"order", fields({{"total_amount", "66.46"}, {"payment_terms_details", fields({{"over_limit_fee", "0.16"}})}})}})
                                         << "52" << true << std::optional<qint64>(6646) << qint64(16);
        QTest::newRow("a total without a fee") << fields({{"orderId", "53"}, {"order", fields({{"total_amount", 10}})}}) << "53" << true
                                               << std::optional<qint64>(1000) << qint64(0);
        // "priced" says that the stored order carries a total, not that the total could be read.
        // Callers have to check total on its own, since it is empty here while priced is true.
        QTest::newRow("a total that is no amount") << fields({{"orderId", "54"}, {"order", fields({{"total_amount", "soon"}})}}) << "54" << true
                                                   << std::optional<qint64>() << qint64(0);
        QTest::newRow("no stored order") << fields({{"orderId", "55"}}) << "55" << false << std::optional<qint64>() << qint64(0);
        // A numeric id is not turned into text; it counts as not known.
        QTest::newRow("numeric id") << fields({{"orderId", 56}}) << "<none>" << false << std::optional<qint64>() << qint64(0);
    }
    void createdTermsOrders() {
        QFETCH(QVariantMap, reply);
        QFETCH(std::optional<qint64>, totalCents);
        const CreatedTermsOrder o = CreatedTermsOrder::read(reply);
        QTEST(o.id.value_or(QStringLiteral("<none>")), "id");
        QTEST(o.priced, "priced");
        // Turns the optional amount into optional cents, so that one comparison covers both "not
        // known" and the exact value.
        QCOMPARE(o.total ? std::optional<qint64>(o.total->minor()) : std::nullopt, totalCents);
        QTEST(o.overLimitFee.minor(), "feeCents");
    }

    void businessReplies() {
        const BusinessEligibility approved = BusinessEligibility::read(
            fields({{"success", true}, {"eligible", true}, {"status", "approved"}, {"business", fields({{"business_name", "Keller GmbH"}, {"tax_id", 814562390}})}}));
        QVERIFY(approved.approved && approved.namesBusiness);
        QCOMPARE(approved.businessName, QStringLiteral("Keller GmbH"));
        // The tax id arrives as a number and is read as text, unlike the order id above, which has
        // to be text already.
        QCOMPARE(approved.taxId, QStringLiteral("814562390"));
        // "business" is text and not a map, so no business is named. The approval still holds, as
        // it rests on the status and needs neither success nor eligible.
        const BusinessEligibility bare = BusinessEligibility::read(fields({{"status", "approved"}, {"business", "Keller"}}));
        QVERIFY(bare.approved && !bare.namesBusiness);
        QVERIFY(!BusinessEligibility::read(fields({{"status", "pending"}})).approved);
        QVERIFY(!BusinessEligibility::read({}).approved);

        const BusinessVerificationResult rejected = BusinessVerificationResult::read(
            fields({{"success", true}, {"status", "rejected"}, {"email_sent", true}, {"message", "Not in the register"}}));
        QVERIFY(rejected.succeeded && rejected.emailSent);
        QCOMPARE(rejected.status, QStringLiteral("rejected"));
        QCOMPARE(rejected.message, std::optional<QString>(QStringLiteral("Not in the register")));
        // Flags must be real booleans: 1 and "yes" both read as false. A null message is no
        // message, not an empty one.
        const BusinessVerificationResult bare2 = BusinessVerificationResult::read(fields({{"success", 1}, {"email_sent", "yes"}, {"message", null()}}));
        QVERIFY(!bare2.succeeded && !bare2.emailSent && !bare2.message);
        QVERIFY(bare2.status.isEmpty());
    }

    void registeredBusiness() {
        // The values are trimmed on reading: the name and the country both carry blanks here and
        // are expected without them.
        const RegisteredBusiness b = RegisteredBusiness::read(fields({{"success", true}, {"business", fields({{"business_name", " Keller GmbH "}, {"tax_id", "DE814562390"},
                                                                  {"house_number", "12a"}, {"postal_code", "10115"}, {"country", " Germany"}})}}));
        QVERIFY(!b.isEmpty());
        QCOMPARE(b.businessName, QStringLiteral("Keller GmbH"));
        QCOMPARE(b.houseNumber, QStringLiteral("12a"));
        QCOMPARE(b.postalCode, QStringLiteral("10115"));
        QCOMPARE(b.country, QStringLiteral("Germany"));
        QVERIFY(b.email.isEmpty() && b.city.isEmpty());
        QVERIFY(!b.settlementType);
        QVERIFY(RegisteredBusiness::read(fields({{"success", true}})).isEmpty());
        // A field holding only blanks is empty after trimming, so a business made of such fields
        // counts as none.
        QVERIFY(RegisteredBusiness::read(fields({{"business", fields({{"city", "  "}})}})).isEmpty());
    }

    // The saved rail is taken only when it is one the terms settle by.
    void registeredSettlement_data() {
        // Rows for registeredSettlement(). An empty expected text means that no rail was taken.
        QTest::addColumn<QVariant>("sent");
        QTest::addColumn<QString>("read");
        QTest::newRow("sepa") << QVariant(QStringLiteral("sepa")) << QStringLiteral("sepa");
        // The value is trimmed and lowered before it is compared, so the stored rail is always one
        // of the small-letter names.
        QTest::newRow("ACH spaced") << QVariant(QStringLiteral(" ACH ")) << QStringLiteral("ach");
        QTest::newRow("wire") << QVariant(QStringLiteral("wire")) << QString();
        QTest::newRow("card") << QVariant(QStringLiteral("card")) << QString();
        QTest::newRow("number") << QVariant(3) << QString();
        QTest::newRow("absent") << QVariant() << QString();
    }
    void registeredSettlement() {
        QFETCH(QVariant, sent);
        QFETCH(QString, read);
        QVariantMap status = fields({{"success", true}, {"business", fields({{"business_name", "Keller GmbH"}})}});
        // The rail sits at the top of the reply, beside "business" and not inside it. With an
        // invalid value the key is left out.
        if (sent.isValid())
            status.insert(QStringLiteral("settlement_type"), sent);
        const RegisteredBusiness b = RegisteredBusiness::read(status);
        QCOMPARE(b.settlementType.value_or(QString()), read);
    }

    void realtimeVerification() {
        const RealtimeVerification r = RealtimeVerification::read(fields({{"confidence", "low"}, {"checks", fields({{"smallPrivateFallback", true}})},
                                                                       {"foundName", "Keller"}, {"jurisdiction", "de"}, {"einValid", false}}));
        QCOMPARE(r.confidence, QStringLiteral("low"));
        QVERIFY(r.smallPrivateFallback);
        QCOMPARE(r.foundName, QStringLiteral("Keller"));
        QCOMPARE(r.jurisdiction, QStringLiteral("de"));
        // These flags have three states. False means the check failed and unset means it was not
        // reported; the "not found" card lists only the former.
        QCOMPARE(r.einValid, std::optional<bool>(false));
        QCOMPARE(r.zipValid, std::optional<bool>());
        // Values of the wrong type are dropped, not converted: the number 3 becomes "unavailable",
        // the text "x" is not a map of checks, and the text "false" leaves the flag unset instead
        // of marking the ZIP code as bad.
        const RealtimeVerification odd = RealtimeVerification::read(fields({{"confidence", 3}, {"checks", "x"}, {"zipValid", "false"}}));
        QCOMPARE(odd.confidence, QStringLiteral("unavailable"));
        QVERIFY(!odd.smallPrivateFallback);
        QCOMPARE(odd.zipValid, std::optional<bool>());
    }
};

// Runs the tests under a QCoreApplication, so they need no display. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstNetTermsValues)
#include "tst_netterms_values.moc"
