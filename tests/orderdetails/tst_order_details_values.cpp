// Readings of an order on its details sheet: steps and progress, split numbers, payment kinds,
// deadlines, waiting times, money, addresses and the invoice file's place.

#include <QTest>

#include "orders/values/order_readings.h"
#include "utils/number_formatters.h"

namespace od = orderdetails;

// The splitNumbers table has a column of QList<orders::SplitMember>. QTest keeps its cells by
// metatype, and Qt can handle the list once the element type itself is declared.
Q_DECLARE_METATYPE(orders::SplitMember)

namespace {
// Builds one JSON-like object; calls nest for objects within objects. A key given twice keeps its
// last value, because insert replaces.
QVariantMap fields(std::initializer_list<std::pair<QString, QVariant>> pairs) {
    QVariantMap m;
    for (const auto& [k, v] : pairs)
        m.insert(k, v);
    return m;
}
// A JSON null as Qt hands it over: the variant is valid but holds nullptr. It differs from
// QVariant(), which is invalid and stands for a field that is not there, and several rows below
// depend on that difference.
const QVariant jsonNull = QVariant::fromValue(nullptr);
// The clock is passed into the functions that measure time, so every countdown here is counted
// from this fixed noon and gives the same result on any day.
const QDateTime kNow(QDate(2025, 3, 10), QTime(12, 0), Qt::UTC);
// An ISO text lying the given seconds before kNow: ago(3600) is "2025-03-10T11:00:00Z". The UTC
// clock puts the Z at its end.
QString ago(qint64 seconds) { return kNow.addSecs(-seconds).toString(Qt::ISODate); }
// The order as the readers take it: the reply's record read once.
orders::OrderRecord rec(const QVariantMap& m) { return orders::OrderRecord::readAny(m); }
}  // namespace

// QTest runs a slot once for each row of the slot with the same name plus _data, and once if there
// is no such slot. Renaming one of a pair without the other leaves QFETCH without its columns.
class TestOrderDetailsValues : public QObject {
    Q_OBJECT

private slots:
    // The percent counts the current step as done: (index + 1) of steps, so index 4 of 7 gives 5/7
    // = 71 and index 0 of 2 gives 50. An order gets either the seven-step row or the two-step one,
    // depending on movanta.
    void progress_data() {
        QTest::addColumn<QVariant>("movanta");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("percent");
        QTest::newRow("absent movanta, pending") << QVariant() << "pending" << 7 << 0 << 14;
        QTest::newRow("shipped is in transit") << QVariant(1) << "shipped" << 7 << 4 << 71;
        QTest::newRow("in_transit is in transit") << QVariant(1) << "in_transit" << 7 << 4 << 71;
        // An empty movanta text keeps the seven steps, just as 1 or a missing field does.
        QTest::newRow("completed is the last step") << QVariant("") << "completed" << 7 << 6 << 100;
        QTest::newRow("unknown status is the first") << QVariant(1) << "teleported" << 7 << 0 << 14;
        QTest::newRow("movanta 0, check-in delivered") << QVariant(0) << "buyer_check_in" << 2 << 1 << 100;
        QTest::newRow("movanta false, confirmed") << QVariant(false) << "confirmed" << 2 << 0 << 50;
        // The text "0" selects the short row as the number 0 and false do, so the flag may arrive
        // in any of these three forms.
        QTest::newRow("movanta \"0\", delivered") << QVariant("0") << "delivered" << 2 << 1 << 100;
    }
    void progress() {
        QFETCH(QVariant, movanta);
        QFETCH(QString, status);
        QVariantMap order = fields({{"status", status}});
        // An invalid cell means the key is left out of the order altogether. Inserting it anyway
        // would test a field that is present but empty.
        if (movanta.isValid())
            order.insert("movanta", movanta);
        QFETCH(int, steps);
        QFETCH(int, index);
        QFETCH(int, percent);
        const auto shown = od::progressSteps(rec(order));
        QCOMPARE(int(shown.size()), steps);
        // The index depends on the number of steps too, so the size of the list just built is
        // passed on: "delivered" is index 1 of two steps, and an unknown status falls to index 0.
        const int current = od::currentStepIndex(status, int(shown.size()));
        QCOMPARE(current, index);
        QCOMPARE(od::progressPercent(current, int(shown.size())), percent);
    }

    void statusWordsAndReloadRank() {
        // Underscores become blanks, and each word gets one capital with the rest in lower case,
        // whatever the case of the input.
        QCOMPARE(od::formatStatusWords("awaiting_payment"), QStringLiteral("Awaiting Payment"));
        QCOMPARE(od::formatStatusWords("SHIPPED"), QStringLiteral("Shipped"));
        // The first argument is the status on the sheet, the second the one from the reload. A
        // reload that is further behind loses, one that is further on wins.
        QCOMPARE(od::chosenReloadStatus("accepted", "pending"), QStringLiteral("accepted"));
        QCOMPARE(od::chosenReloadStatus("accepted", "delivered"), QStringLiteral("delivered"));
        // The driver set off: a reload saying so moves the sheet on, and a lagging one does not
        // take an arrival back.
        QCOMPARE(od::chosenReloadStatus("accepted", "in_transit"), QStringLiteral("in_transit"));
        QCOMPARE(od::chosenReloadStatus("buyer_check_in", "in_transit"), QStringLiteral("buyer_check_in"));
        // An order the backend ended shows as ended, whatever it was before.
        QCOMPARE(od::chosenReloadStatus("confirmed", "cancelled"), QStringLiteral("cancelled"));
        QCOMPARE(od::chosenReloadStatus("accepted", "rejected"), QStringLiteral("rejected"));
        // The spelling with one l also counts as an ended order, and it is returned as received,
        // not turned into the other spelling.
        QCOMPARE(od::chosenReloadStatus("shipped", "canceled"), QStringLiteral("canceled"));
        QCOMPARE(od::chosenReloadStatus("pending", "cancelled"), QStringLiteral("cancelled"));
    }

    void movantaTests() {
        // The two tests disagree on an empty text: isMovantaOrder says no, isMovantaForContent
        // says yes. They cannot be swapped for each other; a JSON null is a no for the content
        // test.
        QVERIFY(!od::isMovantaOrder(rec(fields({{"movanta", ""}}))));
        QVERIFY(od::isMovantaForContent(rec(fields({{"movanta", ""}}))));
        QVERIFY(!od::isMovantaForContent(rec(fields({{"movanta", jsonNull}}))));
        QVERIFY(od::isMovantaOrder(rec(fields({{"movanta", "yes"}}))));
        // Either sign is enough for net terms: the method type payment_60_days, or a
        // payment_terms_details field, even when it holds just an empty object.
        QVERIFY(rec(fields({{"payment_method_type", "payment_60_days"}})).isNetTerms());
        QVERIFY(rec(fields({{"payment_terms_details", "{}"}})).isNetTerms());
        QVERIFY(!rec(fields({{"payment_method_type", "card"}})).isNetTerms());
    }

    void dates() {
        // The expected hour is the one written before the Z. On a machine outside UTC this holds
        // only if the reader does not shift the time to the local zone.
        QCOMPARE(*od::formatOrderDate(rec(fields({{"order_date", "2025-03-05T14:07:00Z"}}))), QStringLiteral("03/05/2025 at 14:07"));
        // A text that is no date gives an empty optional, so the caller has to check before it
        // dereferences.
        QVERIFY(!od::formatOrderDate(rec(fields({{"order_date", "soon"}}))));
        // A missing value and an unreadable one are kept apart: nothing at all reads "N/A", while
        // a plain number such as 12 gives an empty optional. This format also has no "at" between
        // day and time.
        QCOMPARE(*od::formatDate(QVariant()), QStringLiteral("N/A"));
        QCOMPARE(*od::formatDate(QVariant("2025-03-05 14:07:00")), QStringLiteral("03/05/2025 14:07"));
        QVERIFY(!od::formatDate(QVariant(12)));
        // A database's zero date and the word NULL, even with blanks around it, are placeholders
        // and not a receipt.
        QVERIFY(!od::hasMeaningfulReceivedTimestamp(rec(fields({{"received_date", "0000-00-00 00:00:00"}}))));
        QVERIFY(!od::hasMeaningfulReceivedTimestamp(rec(fields({{"received_date", " NULL "}}))));
        // A null received_date does not end the search: receivedAt is read next, and its real date
        // counts.
        QVERIFY(od::hasMeaningfulReceivedTimestamp(rec(fields({{"received_date", jsonNull}, {"receivedAt", "2025-03-05T10:00:00Z"}}))));
    }

    // The countdown ends 72 hours after the order. 49 h ago leaves 23, shown in hours; 20 h ago
    // leaves 52, shown as 2 whole days; 71.5 h ago leaves half an hour and reads as today. Today
    // and Overdue carry the amount 0.
    void deliveryCountdown_data() {
        QTest::addColumn<qint64>("placedAgo");
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("amount");
        QTest::newRow("49 h ago") << qint64(49 * 3600) << int(od::CountdownKind::Hours) << qint64(23);
        QTest::newRow("20 h ago") << qint64(20 * 3600) << int(od::CountdownKind::Days) << qint64(2);
        QTest::newRow("71.5 h ago") << qint64(71 * 3600 + 1800) << int(od::CountdownKind::Today) << qint64(0);
        QTest::newRow("80 h ago") << qint64(80 * 3600) << int(od::CountdownKind::Overdue) << qint64(0);
    }
    void deliveryCountdown() {
        QFETCH(qint64, placedAgo);
        const od::Countdown c = od::deliveryCountdown(rec(fields({{"order_date", ago(placedAgo)}})), kNow);
        QFETCH(int, kind);
        QCOMPARE(int(c.kind), kind);
        QFETCH(qint64, amount);
        QCOMPARE(c.amount, amount);
    }

    // Once delivered there is nothing left to count down to.
    void deliveredOrderHasNoCountdown_data() {
        QTest::addColumn<QString>("status");
        QTest::newRow("delivered") << "delivered";
        // The capitals check that the status is compared without regard to case.
        QTest::newRow("completed") << "COMPLETED";
    }
    void deliveredOrderHasNoCountdown() {
        QFETCH(QString, status);
        // Placed 20 hours ago, this order would show 2 days left if its status were not looked at,
        // so the test cannot pass by way of the date alone.
        const od::Countdown c = od::deliveryCountdown(rec(fields({{"order_date", ago(20 * 3600)}, {"status", status}})), kNow);
        QCOMPARE(int(c.kind), int(od::CountdownKind::Delivered));
    }

    // The transfer's own due date decides; the order date plus 48 h only stands in without one.
    void paymentDeadlineFollowsTheDueDate() {
        // The two dates are chosen to disagree: 47 hours after the order the 48-hour rule would
        // leave one hour and be urgent, while the due date leaves five days.
        const od::Deadline d = od::paymentDeadline(rec(fields({{"date", ago(47 * 3600)}, {"payment_due_date", kNow.addSecs(5 * 24 * 3600).toString(Qt::ISODate)}})), kNow);
        QVERIFY(d.valid);
        QCOMPARE(int(d.state), int(od::Deadline::Normal));
        QCOMPARE(d.days, qint64(5));
        // The other way round: the order is one minute old, but its due date passed an hour ago,
        // and the due date still decides.
        const od::Deadline late = od::paymentDeadline(rec(fields({{"date", ago(60)}, {"payment_due_date", kNow.addSecs(-3600).toString(Qt::ISODate)}})), kNow);
        QCOMPARE(int(late.state), int(od::Deadline::Expired));
    }

    // Paid by card: the order's payment status says so, without a received transfer.
    void paidByCard_data() {
        QTest::addColumn<QVariantMap>("order");
        QTest::addColumn<bool>("paid");
        QTest::newRow("card paid") << fields({{"status", "confirmed"}, {"payment_status", "paid"}}) << true;
        QTest::newRow("intent succeeded") << fields({{"status", "accepted"}, {"payment_status", "succeeded"}}) << true;
        QTest::newRow("payment completed") << fields({{"status", "confirmed"}, {"payment_status", "completed"}}) << true;
        QTest::newRow("PAID in capitals") << fields({{"status", "confirmed"}, {"payment_status", "PAID"}}) << true;
        QTest::newRow("transfer received") << fields({{"status", "confirmed"}, {"payment_received", true}}) << true;
        // Only a boolean true marks the transfer as received; the number 1 is not taken for it,
        // unlike the looser reading of movanta.
        QTest::newRow("received as 1 does not count") << fields({{"status", "confirmed"}, {"payment_received", 1}}) << false;
        QTest::newRow("pending payment") << fields({{"status", "waiting"}, {"payment_status", "pending"}}) << false;
    }
    void paidByCard() {
        QFETCH(QVariantMap, order);
        QFETCH(bool, paid);
        QCOMPARE(rec(order).isPaid(), paid);
    }

    // Without a due date the limit is 48 hours after the order. The units column is
    // days:hours:minutes left, so 1 min ago gives 1:23:59 and 30 h ago gives 0:18:00. The rows
    // place the change from UnderDay to Urgent somewhere between 18 and 5.5 hours left.
    void paymentDeadline_data() {
        QTest::addColumn<qint64>("placedAgo");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("units");
        QTest::newRow("47h59m ago") << qint64(47 * 3600 + 59 * 60) << int(od::Deadline::Urgent) << "0:00:01";
        QTest::newRow("1 min ago") << qint64(60) << int(od::Deadline::Normal) << "1:23:59";
        QTest::newRow("30 h ago") << qint64(30 * 3600) << int(od::Deadline::UnderDay) << "0:18:00";
        QTest::newRow("42h30m ago") << qint64(42 * 3600 + 1800) << int(od::Deadline::Urgent) << "0:05:30";
        // Past the limit the units count the time gone by since then, without a sign: 49 - 48 is
        // one hour, shown as 0:01:00. The state alone tells it from an hour left.
        QTest::newRow("49 h ago") << qint64(49 * 3600) << int(od::Deadline::Expired) << "0:01:00";
    }
    void paymentDeadline() {
        QFETCH(qint64, placedAgo);
        const od::Deadline d = od::paymentDeadline(rec(fields({{"date", ago(placedAgo)}})), kNow);
        QVERIFY(d.valid);
        QFETCH(int, state);
        QCOMPARE(int(d.state), state);
        QFETCH(QString, units);
        // Hours and minutes are padded to two digits to match the table's text; the days are not.
        QCOMPARE(QStringLiteral("%1:%2:%3").arg(d.days).arg(d.hours, 2, 10, QLatin1Char('0')).arg(d.minutes, 2, 10, QLatin1Char('0')),
                 units);
        // An unreadable date gives an invalid deadline, so valid has to be checked before state or
        // units are used.
        QVERIFY(!od::paymentDeadline(rec(fields({{"order_date", "not a date"}})), kNow).valid);
    }

    // A figure is shown at its cent, rounded half away from zero: a stored 2.675 reads $2.68 like
    // the order card, where fixed decimals of the real (2.67499…) gave $2.67.
    void money_data() {
        QTest::addColumn<QVariant>("amount");
        QTest::addColumn<QString>("numberFormat");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<qint64>("cents");
        QTest::newRow("decimal comma text") << QVariant("12,5") << "en" << "$12.50" << qint64(1250);
        QTest::newRow("German marks") << QVariant("12,5") << "de" << "$12,50" << qint64(1250);
        // The German format swaps both marks, the point for thousands and the comma for decimals,
        // but leaves the dollar sign in front.
        QTest::newRow("a number, German grouping") << QVariant(1234.5) << "de" << "$1.234,50" << qint64(123450);
        QTest::newRow("half a cent above") << QVariant(2.675) << "en" << "$2.68" << qint64(268);
        // The sum of two reals need not be exactly 95.70 in binary. The row demands the right cent
        // in spite of that.
        QTest::newRow("a sum with a binary tail") << QVariant(66.3 + 29.4) << "en" << "$95.70" << qint64(9570);
        // Half a cent below zero also moves away from zero, to -1 cent and not to 0. The minus
        // stands between the dollar sign and the digits.
        QTest::newRow("half a cent below zero") << QVariant(-0.005) << "en" << "$-0.01" << qint64(-1);
        QTest::newRow("missing") << QVariant() << "en" << "$0.00" << qint64(0);
    }
    void money() {
        QFETCH(QVariant, amount);
        QFETCH(QString, numberFormat);
        QFETCH(qint64, cents);
        // QTEST compares with the "shown" cell of the current row, so that column needs no QFETCH.
        QTEST(od::formatCurrency(amount, numberFormat), "shown");
        // The same text must come from the raw value and from the finished Money, or a figure
        // would change depending on which of the two a screen holds.
        QTEST(od::formatCurrency(Money::fromMinor(cents), numberFormat), "shown");
        QCOMPARE(od::currencyMoney(amount), Money::fromMinor(cents));
        QCOMPARE(od::parsePrice(QVariant()), Money());
        // The number format is set outside this object, so each row ends by putting it back to
        // English for the tests that follow. A failed comparison above returns early and skips
        // this.
        useNumberFormat(QStringLiteral("en"));
    }

    // Grouping marks are not decimals: a thousand is never 1.234 or $0.00.
    void moneyText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("cents");
        // With both marks in a text the last one is the decimal mark, so this row and the German
        // one below reach the same 123450 cents.
        QTest::newRow("US grouping and decimals") << "1,234.50" << qint64(123450);
        QTest::newRow("German grouping and decimals") << "1.234,50" << qint64(123450);
        // A lone comma before exactly three digits groups thousands, while before one or two
        // digits it is a decimal comma: "1,234" is 1234.00, but "12,5" is 12.50. A lone point is
        // not treated this way, as "1.005" below shows.
        QTest::newRow("comma grouping alone") << "EUR 1,234" << qint64(123400);
        // A mark that occurs more than once can only be grouping, for the comma here as for the
        // point in the next row.
        QTest::newRow("several groups") << "1,234,567" << qint64(123456700);
        QTest::newRow("point groups") << "1.234.567" << qint64(123456700);
        QTest::newRow("decimal comma") << "12,5" << qint64(1250);
        QTest::newRow("two decimal comma") << "12,50" << qint64(1250);
        QTest::newRow("decimal point") << "$ 99.95" << qint64(9995);
        QTest::newRow("negative") << "-20.00" << qint64(-2000);
        // The written digits reach the cent without a real between: 1.005 is 1.01, not 1.00.
        QTest::newRow("half a cent") << "1.005" << qint64(101);
        QTest::newRow("a sum's binary tail") << "0.30000000000000004" << qint64(30);
        QTest::newRow("117.00000000000001") << "117.00000000000001" << qint64(11700);
    }
    void moneyText() {
        QFETCH(QString, text);
        QFETCH(qint64, cents);
        // Three readers take the same text and must agree to the cent; this one returns an
        // optional, the other two a plain Money.
        QCOMPARE(od::readMoneyText(text), std::optional<Money>(Money::fromMinor(cents)));
        QCOMPARE(od::parsePrice(text), Money::fromMinor(cents));
        QCOMPARE(od::currencyMoney(text), Money::fromMinor(cents));
        QCOMPARE(od::formatCurrency("1,234.50", "en"), QStringLiteral("$1,234.50"));
        useNumberFormat(QStringLiteral("en"));
    }

    // A details object outranks the named type, and it counts even when empty: a "card" with
    // sepa_details is "sepa", a "wire" with ach_details is "ach". A JSON null does not count as
    // details.
    void paymentType_data() {
        QTest::addColumn<QVariantMap>("order");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("nameKey");
        QTest::newRow("us bank account") << fields({{"payment_method_type", "us_bank_account"}}) << "ach" << "ach_bank_transfer";
        QTest::newRow("card with sepa details") << fields({{"payment_method_type", "card"}, {"sepa_details", QVariantMap{}}}) << "sepa"
                                                << "sepa_direct_debit";
        QTest::newRow("ach details win") << fields({{"payment_method_type", "wire"}, {"ach_details", QVariantMap{}}}) << "ach"
                                         << "ach_bank_transfer";
        QTest::newRow("null details do not count") << fields({{"payment_method_type", "Card"}, {"sepa_details", jsonNull}}) << "card"
                                                   << "credit_card";
        // A type with no known name passes through unchanged but has no name key.
        // fallbackPaymentName can build a label from such a type.
        QTest::newRow("wallet") << fields({{"payment_method_type", "wallet"}}) << "wallet" << "";
        QTest::newRow("absent") << QVariantMap{} << "" << "";
    }
    void paymentType() {
        QFETCH(QVariantMap, order);
        QFETCH(QString, type);
        QFETCH(QString, nameKey);
        const QString actual = od::actualPaymentType(order);
        QCOMPARE(actual, type);
        // The name key is optional; value_or turns a missing one into the empty text that the
        // table uses for "no key".
        QCOMPARE(od::paymentMethodNameKey(actual).value_or(QString()), nameKey);
    }

    void paymentTermsAndFees() {
        QCOMPARE(od::fallbackPaymentName("google_pay"), QStringLiteral("GOOGLE PAY"));
        // The terms may come as JSON text. Only an object is accepted: blank text and a JSON array
        // both give nothing.
        QVERIFY(od::paymentTermsDetails(fields({{"payment_terms_details", "{\"term_days\": 60}"}})));
        QVERIFY(!od::paymentTermsDetails(fields({{"payment_terms_details", "   "}})));
        QVERIFY(!od::paymentTermsDetails(fields({{"payment_terms_details", "[1]"}})));
        // Returns the terms by value, because the record they are read from is a temporary that
        // ends with the statement. The details must be ones the record accepts as terms, since the
        // result is dereferenced without a check.
        const auto terms = [](const QVariantMap& details) {
            return *rec(fields({{"payment_terms_details", details}})).terms;
        };
        QCOMPARE(od::businessVerificationLabel(terms(fields({{"business_info", fields({{"verification_status", "APPROVED"}})}}))),
                 QStringLiteral("Accepted"));
        // Written as every screen writes a day (English: the month first).
        QCOMPARE(od::formatPaymentTermsDate("2025-03-05T12:00:00Z"), QStringLiteral("03/05/2025"));
        // A text that is no date is shown as it came instead of being dropped.
        QCOMPARE(od::formatPaymentTermsDate("next week"), QStringLiteral("next week"));
        // Days left are counted whole: 30 hours ahead reads "1d left", 5 hours ahead reads
        // "Today", and a single minute past the date is already Overdue.
        QCOMPARE(od::dueDateState(kNow.addSecs(30 * 3600).toString(Qt::ISODate), kNow).pill, QStringLiteral("1d left"));
        QCOMPARE(od::dueDateState(kNow.addSecs(5 * 3600).toString(Qt::ISODate), kNow).pill, QStringLiteral("Today"));
        QCOMPARE(od::dueDateState(kNow.addSecs(-60).toString(Qt::ISODate), kNow).state, od::DueDate::Overdue);
        QCOMPARE(od::dueDateState(kNow.addDays(10).toString(Qt::ISODate), kNow).state, od::DueDate::Later);
        const auto rows = od::lateFeeRows(
            terms(fields({{"late_fee_schedule", fields({{"legal_action", fields({{"day", 4}, {"fee_percent", 15}, {"action", "Legal action"}})},
                                                        {"first_reminder", fields({{"day", 25}, {"fee_percent", 0}})}})}}))
                .lateFees);
        // The reminder on day 25 comes before the legal action on day 4, so the rows are not
        // sorted by day. A fee of 0 percent leaves the fee out of the subtitle.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).subtitle, QStringLiteral("Day 25"));
        QCOMPARE(rows.at(1).subtitle, QStringLiteral("Day 4 · +15% Late Fee"));
        // The step is named by the table, whatever the server calls it.
        QCOMPARE(rows.at(1).title, QStringLiteral("Legal Action"));
        QCOMPARE(rows.at(0).title, QStringLiteral("Payment Reminder"));
        // A schedule that is a list and not an object gives no rows, rather than an error.
        QVERIFY(od::lateFeeRows(terms(fields({{"late_fee_schedule", QVariantList{1}}})).lateFees).isEmpty());
        // Read as every amount of the order is: "12,5" is 12.50.
        QCOMPARE(rec(fields({{"cleaning_certificate_fee", "12,5"}})).cleaningCertificateFee, Money::fromMinor(1250));
        // The real nearest to 1.005 lies slightly below it, so plain rounding of the binary value
        // would give 1.00. The fee must still come out as 101 cents.
        QCOMPARE(rec(fields({{"cleaning_certificate_fee", 1.005}})).cleaningCertificateFee, Money::fromMinor(101));
        QCOMPARE(rec(fields({{"cleaning_certificate_fee", "40.145"}})).cleaningCertificateFee, Money::fromMinor(4015));
        // Twenty characters is the longest id shown whole. From 21 on, the first 17 and three dots
        // are shown, which again makes 20.
        QCOMPARE(od::shortPaymentId(QString(20, 'a')), QString(20, 'a'));
        QCOMPARE(od::shortPaymentId(QString(21, 'a')), QString(17, 'a') + "...");
    }

    // Each expected row is written as label=value, with a star after the label when the value can
    // be copied. Values in braces are the text keys that stand in where the order has no value of
    // its own.
    void bankRows_data() {
        QTest::addColumn<QVariantMap>("order");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("ach without details")
            << fields({{"payment_method_type", "ach"}})
            << QStringList{"bank_label={us_bank_account}", "routing_number*={not_available_1}", "account_number*={not_available_1}"};
        // The virtual routing number goes before the plain one, 111 over 222. The empty bank name
        // counts as missing and falls back to the text key, and no method type is needed because
        // ach_details already decides the kind.
        QTest::newRow("ach prefers virtual numbers")
            << fields({{"ach_details", fields({{"virtual_routing_number", "111"}, {"routing_number", "222"}, {"account_number", "9"},
                                         {"bank_name", ""}, {"account_holder", "Farm Ltd"}})}})
            << QStringList{"account_holder=Farm Ltd", "bank_label={us_bank_account}", "routing_number*=111", "account_number*=9"};
        QTest::newRow("wire transfer type") << fields({{"payment_method_type", "wire_transfer"}})
                                            << QStringList{"bank_label={international_wire}", "swiftbic_code*={not_available_1}",
                                                           "account_number*={not_available_1}"};
        QTest::newRow("sepa without details") << fields({{"payment_method_type", "sepa"}}) << QStringList{"iban*={iban_not_available}"};
        QTest::newRow("card falls to sepa") << fields({{"payment_method_type", "card"}, {"sepa_details", fields({{"virtual_iban", "DE89"}, {"bic", "COBADEFF"}})}})
                                            << QStringList{"iban*=DE89", "bic_swift*=COBADEFF"};
    }
    void bankRows() {
        QFETCH(QVariantMap, order);
        QStringList shown;
        // Each row is folded into one text, so a single list comparison checks label, value, copy
        // mark and order together.
        for (const od::BankRow& r : od::bankRows(rec(order)))
            shown << r.labelKey + (r.copyable ? "*" : "") + "=" + r.value;
        QFETCH(QStringList, rows);
        QCOMPARE(shown, rows);
    }

    // The wait is given in seconds but the free time in minutes: 1500 - 15 * 60 leaves 600
    // seconds, shown as "10m 0s".
    void waitingTimes_data() {
        QTest::addColumn<qint64>("waited");
        QTest::addColumn<qint64>("free");
        QTest::addColumn<QString>("waitedText");
        QTest::addColumn<QString>("chargeable");
        QTest::newRow("25 min, 15 free") << qint64(1500) << qint64(15) << "25m 0s" << "10m 0s";
        // A wait shorter than the free time costs nothing; the difference of -300 seconds is held
        // at 0.
        QTest::newRow("10 min, 15 free") << qint64(600) << qint64(15) << "10m 0s" << "0s";
        // From one hour on the seconds are dropped: 3725 seconds are 1 h 2 min 5 s and read "1h
        // 2m". The chargeable 2825 seconds stay under an hour and keep theirs, "47m 5s".
        QTest::newRow("over an hour") << qint64(3725) << qint64(15) << "1h 2m" << "47m 5s";
        QTest::newRow("seconds only") << qint64(45) << qint64(0) << "45s" << "45s";
        QTest::newRow("negative count") << qint64(-30) << qint64(15) << "0s" << "0s";
    }
    void waitingTimes() {
        QFETCH(qint64, waited);
        QFETCH(qint64, free);
        QFETCH(QString, waitedText);
        QCOMPARE(od::fmtSecs(waited), waitedText);
        QFETCH(QString, chargeable);
        QCOMPARE(od::fmtSecs(od::chargeableSeconds(waited, free)), chargeable);
    }

    void handOverCodes() {
        // The QR content is the security code if there is one, even when it came as a number, and
        // otherwise the order's qr_code. securityCode itself has no such fallback and stays empty.
        QCOMPARE(od::qrPayload(fields({{"security_code", 4821}})), QStringLiteral("4821"));
        QCOMPARE(od::spacedCode("4821"), QStringLiteral("4  8  2  1"));
        QCOMPARE(od::qrPayload(fields({{"qr_code", "QR-1"}})), QStringLiteral("QR-1"));
        QCOMPARE(od::securityCode(fields({{"qr_code", "QR-1"}})), QString());
    }

    // The family column lists id:status pairs in rising id order, with the order itself among
    // them. An entry that is no number, like "x", is skipped, an order without a status counts as
    // pending, and a split part of 0 adds no suffix to the display number.
    void splitNumbers_data() {
        QTest::addColumn<QVariantMap>("order");
        QTest::addColumn<QList<orders::SplitMember>>("input");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("display");
        using orders::SplitMember;
        QTest::newRow("alone") << fields({{"id", 7}, {"status", "pending"}}) << QList<SplitMember>{} << "7:pending" << "7";
        // The parent joins the family through parent_order_id alone, as pending because nothing
        // states its status. The display number is then the parent's id and the part, 120.2, and
        // not the order's own 121.
        QTest::newRow("part with parent") << fields({{"id", 121}, {"status", "confirmed"}, {"parent_order_id", 120}, {"split_order_part", 2}})
                                          << QList<SplitMember>{} << "120:pending 121:confirmed" << "120.2";
        // The order's bare ids are pending: they say no status, and override the list's word.
        QTest::newRow("plain ids become pending")
            << fields({{"id", "5"}, {"split_orders", QVariantList{6, "7", "x"}}, {"split_order_part", 0}})
            << QList<SplitMember>{SplitMember::of(6, "shipped")} << "5:pending 6:pending 7:pending" << "5";
        QTest::newRow("a member the list names") << fields({{"id", 9}, {"status", "accepted"}})
                                                 << QList<SplitMember>{SplitMember::of(8, "delivered")} << "8:delivered 9:accepted"
                                                 << "9";
        // Unlike a bare id, a family entry that is an object without a status does not override
        // the list: member 8 stays "delivered".
        QTest::newRow("a member without a status keeps the one known")
            << fields({{"id", 9}, {"status", "accepted"}, {"split_family", QVariantList{fields({{"order_id", 8}})}}})
            << QList<SplitMember>{SplitMember::of(8, "delivered")} << "8:delivered 9:accepted" << "9";
    }
    void splitNumbers() {
        QFETCH(QVariantMap, order);
        QFETCH(QList<orders::SplitMember>, input);
        QFETCH(QString, family);
        QStringList resolved;
        for (const od::FamilyEntry& e : od::resolveLinkedSplitOrders(rec(order), input))
            resolved << QString::number(e.id) + ":" + e.status;
        QCOMPARE(resolved.join(' '), family);
        QFETCH(QString, display);
        QCOMPARE(od::displayOrderNumberFor(order), display);
    }

    // Without a numeric id there is no number to show, and the result is empty rather than the raw
    // text.
    void numberWithoutId() { QVERIFY(od::displayOrderNumberFor(fields({{"id", "abc"}})).isEmpty()); }

    void quantities() {
        // The number of decimals depends on the value: whole amounts show none, thirds keep two
        // (3.33, 6.67), and 12.26 is rounded to one, 12.3.
        QCOMPARE(od::fmtQty(12), QStringLiteral("12"));
        QCOMPARE(od::fmtQty(10.0 / 3), QStringLiteral("3.33"));
        QCOMPARE(od::fmtQty(20.0 / 3), QStringLiteral("6.67"));
        QCOMPARE(od::fmtQty(12.26), QStringLiteral("12.3"));
        QCOMPARE(od::parseQuantity("2,5 kg"), 2.5);
        // A missing quantity counts as one piece, not as zero.
        QCOMPARE(od::parseQuantity(QVariant()), 1.0);
        // The amounts add up to 2.5 + 3 = 5.5, read from either qty or quantity. One item says "t"
        // and the other names no unit, and the total then comes out under "kg".
        const auto mixed = od::totalQuantityAndUnit(rec(fields({{"items", QVariantList{fields({{"qty", "2,5"}, {"unit", "t"}}), fields({{"quantity", 3}})}}})));
        QCOMPARE(mixed.first, 5.5);
        QCOMPARE(mixed.second, QStringLiteral("kg"));
        // A total that the order states itself is taken together with its own unit; no items are
        // needed.
        const auto given = od::totalQuantityAndUnit(rec(fields({{"total_quantity", "10"}, {"quantity_unit", "t"}})));
        QCOMPARE(given.first, 10.0);
        QCOMPARE(given.second, QStringLiteral("t"));
        // An order without items totals 0. The default of one applies to a quantity missing from
        // an item, not to missing items.
        QCOMPARE(od::totalQuantityAndUnit(rec(QVariantMap{})).first, 0.0);
        QCOMPARE(*od::parseDecimalInput("2,5"), 2.5);
        QVERIFY(!od::parseDecimalInput("two"));
    }

    void addressResolution() {
        // The address comes as JSON text and delivery_address as an object, both with a city. The
        // result is merged field by field: the delivery city wins and is trimmed to "Bonn", while
        // the house number is filled in from the address text.
        const QVariantMap order = fields({{"address", "{\"city\": \"Ulm\", \"house_number\": \"4\", \"street\": \"Hauptstr.\"}"},
                                       {"delivery_address", fields({{"city", " Bonn "}, {"delivery_latitude", 50.7}})},
                                       {"firstname", "  Ana "},
                                       {"last_name", "Lee"}});
        const QVariantMap map = od::resolveDeliveryAddressMap(order);
        QCOMPARE(map.value("city").toString(), QStringLiteral("Bonn"));
        QCOMPARE(map.value("house_number").toString(), QStringLiteral("4"));
        // The name is put together from the order's own name fields, here firstname and last_name,
        // with the blanks around each removed.
        QCOMPARE(map.value("name").toString(), QStringLiteral("Ana Lee"));
        QCOMPARE(map.value("delivery_latitude").toDouble(), 50.7);
        QVERIFY(od::isNullish(map.value("country")));
        const od::AddressLines lines = od::addressLines(map);
        QCOMPARE(lines.street, QStringLiteral("Hauptstr. 4"));
        QVERIFY(lines.available());

        // Free text that is not JSON is not split into parts, so it leaves no available address. A
        // name alone is not enough either.
        QVERIFY(!od::addressLines(od::resolveDeliveryAddressMap(fields({{"address", "Main Street 5, Springfield"}}))).available());
        QVERIFY(!od::addressLines(fields({{"name", "Only A Name"}})).available());
        // The word "null" counts as a missing street, and full_address takes its place. The
        // numeric zip becomes the postal code as text.
        const od::AddressLines fallback = od::addressLines(fields({{"street", "null"}, {"full_address", "Dock 3"}, {"zip", 80331}}));
        QCOMPARE(fallback.street, QStringLiteral("Dock 3"));
        QCOMPARE(fallback.postalCode, QStringLiteral("80331"));
    }

    void savedAddressCoordinates() {
        // Two of the three addresses are marked as selected, in different spellings, and one has a
        // decimal comma in its latitude, so the choice and the reading are tested together.
        const QVariantList saved{fields({{"id", 1}, {"lat", 1.0}, {"lng", 2.0}}),
                                 fields({{"id", 2}, {"is_selected", "TRUE"}, {"latitude", "52,52"}, {"longitude", "13.4"}}),
                                 fields({{"id", 3}, {"is_selected", "1"}, {"lat", 5}, {"lng", 6}})};
        // As the sheet reads it: the order's own point, else the saved address it names.
        const auto coordinatesFromAddresses = [](const QVariantList& addresses, const QVariantMap& order) {
            const orders::OrderAddress a = rec(order).address;
            return a.point ? a.point : od::pointFromSavedAddresses(addresses, a.savedAddressId);
        };
        // Id 99 matches no saved address, so the first selected one is used: number 2, although
        // number 3 is selected as well.
        auto point = coordinatesFromAddresses(saved, fields({{"address", fields({{"id", 99}})}}));
        // QVERIFY leaves the test on failure, which keeps the next line from dereferencing an
        // empty point.
        QVERIFY(point);
        QCOMPARE(point->first, 52.52);
        // A named address goes before a selected one, and the text "3" matches the number 3:
        // latitude 5, not 52.52.
        point = coordinatesFromAddresses(saved, fields({{"address", "{\"id\": \"3\"}"}}));
        QCOMPARE(point->first, 5.0);
        // The point 0, 0 is treated as not set, and a latitude above 90 is refused in the next
        // check; both give no point instead of a wrong place on the map.
        QVERIFY(!coordinatesFromAddresses({fields({{"lat", 0}, {"lng", 0}})}, {}));
        QVERIFY(!coordinatesFromAddresses({fields({{"lat", 91}, {"lng", 0}})}, {}));
        QVERIFY(!coordinatesFromAddresses({}, {}));
        // The order's own point wins over any saved address, also the one it names.
        point = coordinatesFromAddresses(saved, fields({{"address", fields({{"id", 3}})}, {"delivery_latitude", 48.1}, {"delivery_longitude", "11.5"}}));
        QVERIFY(point);
        QCOMPARE(point->first, 48.1);
        QCOMPARE(point->second, 11.5);
        // The order's own point may also sit inside delivery_address, under latitude and longitude
        // instead of the delivery_ names used above.
        point = coordinatesFromAddresses(saved, fields({{"delivery_address", fields({{"latitude", 50.0}, {"longitude", 8.0}})}}));
        QVERIFY(point);
        QCOMPARE(point->first, 50.0);
    }

    // Only a whole number names the order to cancel; digits picked out of a text never do.
    void cancelIds_data() {
        QTest::addColumn<QVariant>("id");
        QTest::addColumn<qint64>("cancelled");   // 0: refused
        QTest::newRow("number text") << QVariant("1234") << qint64(1234);
        QTest::newRow("number") << QVariant(88) << qint64(88);
        QTest::newRow("blanks around") << QVariant(" 42 ") << qint64(42);
        QTest::newRow("digits in a text") << QVariant("ORD-77") << qint64(0);
        QTest::newRow("two numbers") << QVariant("12-34") << qint64(0);
        QTest::newRow("no digits") << QVariant("ORD") << qint64(0);
        // A fraction is refused and not cut to 12, which would name a different order.
        QTest::newRow("fraction") << QVariant(12.5) << qint64(0);
        QTest::newRow("zero") << QVariant(0) << qint64(0);
    }
    void cancelIds() {
        QFETCH(QVariant, id);
        QFETCH(qint64, cancelled);
        // value_or turns a refusal into 0, the value the table uses for it.
        QCOMPARE(od::cancelOrderId(id).value_or(0), cancelled);
    }

    void invoicePaths_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("inside");
        QTest::newRow("product") << od::invoiceFileName("product", 88) << true;
        QTest::newRow("driver") << od::invoiceFileName("driver", 88) << true;
        QTest::newRow("parent folder") << "../Product_Invoice_1.pdf" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        // The backslash is refused too, although Linux would accept it as an ordinary character in
        // a file name; on Windows it separates folders.
        QTest::newRow("backslash") << "..\\x.pdf" << false;
        QTest::newRow("dots") << ".." << false;
    }
    void invoicePaths() {
        QFETCH(QString, name);
        const std::optional<QString> path = od::pathInsideFolder("/home/mia/Documents", name);
        QFETCH(bool, inside);
        QCOMPARE(path.has_value(), inside);
        // A refused name has no path to look at. For an accepted one the parent must be exactly
        // the given folder, not one below it.
        if (path)
            QCOMPARE(QFileInfo(*path).absolutePath(), QStringLiteral("/home/mia/Documents"));
        QCOMPARE(od::invoiceFileName("product", 88), QStringLiteral("Product_Invoice_88.pdf"));
        QCOMPARE(od::invoiceFileName("driver", 88), QStringLiteral("Driver_Invoice_88.pdf"));
    }

    // The check goes by the content's opening bytes, not by a file name, so an HTML error page
    // received in place of the invoice is turned away, and so is an empty reply.
    void pdfCheck() {
        QVERIFY(od::looksLikePdf("%PDF-1.7\n..."));
        QVERIFY(!od::looksLikePdf("<html>error</html>"));
        QVERIFY(!od::looksLikePdf(""));
    }
};

// Runs on a QCoreApplication, so the tests need no display; code that draws or opens windows would
// need QTEST_MAIN. The moc file is included below because a class with Q_OBJECT that is defined in
// a .cpp file has its generated code compiled there.
QTEST_GUILESS_MAIN(TestOrderDetailsValues)
#include "tst_order_details_values.moc"
