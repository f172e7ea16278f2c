// The order history: status chips, relative dates, amounts in both number formats, item rows and
// their pictures, and the load's outcomes.

#include <QBuffer>
#include "payments_test_support.h"

#include <cstdlib>
#include <ctime>

#include "payments/transaction_history_modal.h"
#include "utils/number_formatters.h"

using namespace paytest;

namespace {

// Name and quantity both carry the item's number, so a text such as "2× Item 2" shows that the two
// were taken from the same entry and in order.
QVariantList items(int n) {
    QVariantList out;
    for (int i = 0; i < n; ++i)
        out << obj({{"name", QStringLiteral("Item %1").arg(i + 1)}, {"quantity", i + 1}});
    return out;
}

// The state pointer does not own the sheet and is null when no sheet appeared; tests check it
// before use. The closed flag is shared with the running open call.
struct HistorySheet {
    std::shared_ptr<bool> closed;
    TransactionHistoryModalState* state = nullptr;
};

// Opens the sheet and returns once its first load has ended, after five seconds at most. The
// result of that wait is dropped on purpose: a load that hangs shows up in the caller's own
// checks.
HistorySheet openHistory(PaymentsFixture& f, const QString& format = QStringLiteral("en")) {
    HistorySheet s;
    s.closed = PaymentsFixture::start(TransactionHistoryModal::open(f.page, format, 540));
    s.state = f.waitFor<TransactionHistoryModalState>();
    if (s.state)
        (void)QTest::qWaitFor([&] { return !s.state->loading; }, 5000);
    // Runs the event loop a little longer, so that widgets rebuilt after the load are in place
    // before a test looks for them.
    QTest::qWait(20);
    return s;
}

// The fixed present for the tests: 12 June reads as today, 11 June as yesterday. An order without
// a date also takes its text from here.
const QDateTime kNow(QDate(2025, 6, 12), QTime(14, 30));

}  // namespace

class TestPaymentsHistory : public QObject {
    Q_OBJECT

private slots:
    // The clock is static and so shared by every state object. Qt Test calls this before each test
    // function and each data row, and cleanup after each one, also when a check failed, so a test
    // may set its own clock without touching the next.
    void init() { TransactionHistoryModalState::setClockForTesting([] { return kNow; }); }
    void cleanup() { TransactionHistoryModalState::setClockForTesting({}); }

    void statusChips_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("color");
        QTest::newRow("DELIVERED") << "DELIVERED" << "Delivered" << "#34c759";
        // "completed" shares label and colour with "DELIVERED", and the two rows together show
        // that the case of the status does not matter.
        QTest::newRow("completed") << "completed" << "Delivered" << "#34c759";
        QTest::newRow("succeeded") << "succeeded" << "Payment Successful" << "#34c759";
        QTest::newRow("picked_up") << "picked_up" << "Picked Up" << "#007aff";
        QTest::newRow("confirmed") << "confirmed" << "Confirmed" << "#5856d6";
        QTest::newRow("pending") << "pending" << "Pending" << "#ff9500";
        QTest::newRow("awaiting") << "awaiting" << "Awaiting Payment" << "#ff9500";
        QTest::newRow("canceled") << "canceled" << "Cancelled" << "#ff3b30";
        QTest::newRow("driver at the door") << "buyer_check_in" << "Driver Arrived" << "#007aff";
        QTest::newRow("refunded") << "refunded" << "Refunded" << "#5856d6";
        QTest::newRow("failed") << "failed" << "Failed" << "#ff3b30";
        // A known status has its own wording; the general rule used further down would have made
        // "Requires Capture" of it.
        QTest::newRow("requires_capture") << "requires_capture" << "Capture Required" << "#ff9500";
        // A status without its own entry is split at the underscores, each part gets a capital
        // first letter, and the chip is grey.
        QTest::newRow("ready_for_pickup") << "ready_for_pickup" << "Ready For Pickup" << "#8e8e93";
        QTest::newRow("in_transit") << "in_transit" << "In Transit" << "#8e8e93";
        // Splitting "a__b" gives "a", an empty part and "b". The empty part is kept, so joining
        // with blanks puts two of them between the letters.
        QTest::newRow("empty parts stay") << "a__b" << "A  B" << "#8e8e93";
        // Only the first letter of a part is raised; the others keep their case, so "HOLD" does
        // not become "Hold".
        QTest::newRow("rest unchanged") << "on_HOLD" << "On HOLD" << "#8e8e93";
    }
    void statusChips() {
        QFETCH(QString, status);
        // The state works without an opened sheet, so the chip rules can be checked without a page
        // or a server.
        TransactionHistoryModalState sheet("en");
        const auto chip = sheet.statusChip(status);
        QTEST(chip.label, "label");
        QTEST(chip.color.name(), "color");
    }

    void dates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("today") << "2025-06-12T08:15:00" << "Today, 08:15";
        QTest::newRow("space for T") << "2025-06-12 08:15:00" << "Today, 08:15";
        QTest::newRow("yesterday") << "2025-06-11T09:05:00" << "Yesterday, 09:05";
        // Relative words reach back one day only; older dates are written out.
        QTest::newRow("three days ago") << "2025-06-09T17:40:00" << "09.06.2025, 17:40";
        // Times with a zone show as local wall time (Berlin, summer time: UTC + 2).
        QTest::newRow("UTC late evening is the next local day") << "2025-06-09T23:50:00Z" << "10.06.2025, 01:50";
        QTest::newRow("offset of the local zone") << "2025-06-10T01:30:00+02:00" << "10.06.2025, 01:30";
        // 20:00 at four hours behind UTC is midnight UTC, which is 02:00 in Berlin on 10 June.
        QTest::newRow("other offset") << "2025-06-09T20:00:00-04:00" << "10.06.2025, 02:00";
        // A date without a time counts as midnight, and the relative word still applies.
        QTest::newRow("date only") << "2025-06-11" << "Yesterday, 00:00";
        // Text that cannot be read as a date is shown as the server sent it.
        QTest::newRow("not a date") << "last week" << "last week";
    }
    void dates() {
        QFETCH(QString, text);
        // The time zone belongs to the whole process, so the old value is saved here and put back
        // below.
        const QByteArray oldTz = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        // The C library reads the variable again only through this call, hence one after setting
        // it and one after restoring it.
        tzset();
        TransactionHistoryModalState sheet("en");
        const QString shown = sheet.formatDate(text);
        if (oldTz.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldTz);
        tzset();
        // The comparison comes after the zone is restored, because a failing one returns from the
        // function at once and would leave Berlin time to the tests that follow.
        QTEST(shown, "shown");
    }

    // The day after the clocks go forward, yesterday's midnight is not 86,400 s before today's.
    void dayAfterDaylightSavingChange() {
        const QByteArray oldTz = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        tzset();
        // Replaces the clock that init set; cleanup takes it away again.
        TransactionHistoryModalState::setClockForTesting([] { return QDateTime(QDate(2025, 3, 31), QTime(10, 0)); });
        TransactionHistoryModalState sheet("en");
        const QString shown = sheet.formatDate("2025-03-30T12:00:00");
        if (oldTz.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldTz);
        tzset();
        // 30 March 2025 had 23 hours in Berlin, so its midnight lies 82,800 s before the next one.
        // The test pins the written-out date for this day.
        QCOMPARE(shown, QStringLiteral("30.03.2025, 12:00"));
    }

    void amounts_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("shown");
        QTest::newRow("en") << "en" << 1234.5 << "$1,234.50";
        // The dollar sign leads in both formats; only the thousands and decimal separators change
        // places.
        QTest::newRow("de") << "de" << 1234.5 << "$1.234,50";
        QTest::newRow("zero de") << "de" << 0.0 << "$0,00";
        // The minus stands between the dollar sign and the number.
        QTest::newRow("negative") << "en" << -12.0 << "$-12.00";
    }
    void amounts() {
        QFETCH(QString, format);
        QFETCH(double, amount);
        TransactionHistoryModalState sheet(format);
        QTEST(sheet.formatCurrency(Money::fromMajor(amount)), "shown");
    }

    void pictureSources_data() {
        QTest::addColumn<QVariantMap>("item");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("key");
        QTest::newRow("image_url") << obj({{"image_url", "http://a/1.png"}, {"primary_image", "http://a/2.png"}}) << "http://a/1.png" << "image_url";
        // An empty text counts as missing, so the search goes on to the next key.
        QTest::newRow("empty image_url") << obj({{"image_url", ""}, {"primary_image", "http://a/2.png"}}) << "http://a/2.png" << "primary_image";
        // An entry of the images list may be an object or plain text. For objects the address is
        // taken from url here and from image_url in the next row.
        QTest::newRow("images object url") << obj({{"images", QVariantList{obj({{"url", "http://a/3.png"}})}}}) << "http://a/3.png" << "images";
        QTest::newRow("images object image_url") << obj({{"images", QVariantList{obj({{"image_url", "http://a/4.png"}})}}})
                                                 << "http://a/4.png" << "images";
        QTest::newRow("images text") << obj({{"images", QVariantList{"/9j/abc"}}}) << "/9j/abc" << "images";
        // An empty list must not be indexed; it ends in the same result as an item without any
        // picture key.
        QTest::newRow("empty images") << obj({{"images", QVariantList{}}}) << "" << "none";
        QTest::newRow("nothing") << QVariantMap() << "" << "none";
    }
    void pictureSources() {
        QFETCH(QVariantMap, item);
        const payments::HistoryItem read = payments::HistoryItem::read(item);
        QTEST(read.picture, "source");
        QTEST(read.pictureKey, "key");
    }

    void decodesInlinePictures() {
        // The picture is drawn and encoded in memory, so the expected bytes are known exactly and
        // no file is needed.
        QImage png(4, 4, QImage::Format_ARGB32);
        png.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        png.save(&buffer, "PNG");
        const QString uri = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
        QCOMPARE(TransactionHistoryModalState::decodeBase64Image(uri), bytes);
        // Text without the data prefix is decoded as base64 as it stands.
        QCOMPARE(TransactionHistoryModalState::decodeBase64Image("/9j/4AAQ"), QByteArray::fromBase64("/9j/4AAQ"));
        // A prefix followed by no valid base64 character gives an empty array.
        QVERIFY(TransactionHistoryModalState::decodeBase64Image("data:image/png;base64,%%%").isEmpty());
    }

    // One card per order, in the server's order, with its number, total, chip, date and items.
    void cards() {
        // The four orders differ in what they leave out: the first has nothing but items, the
        // second has every common field, the third uses other key names and is part of a split
        // order, the fourth is cancelled and refunded.
        PaymentsFixture f;
        f.api.server.on("GET", api("/orders"),
                        Reply::json(200, obj({{"success", true},
                                              {"orders", QVariantList{obj({{"items", items(5)}}),
                                                                      obj({{"id", 77}, {"order_number", "GR-1"}, {"status", "DELIVERED"},
                                                                           {"total_amount", 1234.5}, {"created_at", "2025-06-11T09:05:00"},
                                                                           {"items", items(2)}}),
                                                                      obj({{"id", 78}, {"order_date", "2025-06-01T10:00:00"},
                                                                           {"parent_order_id", 70}, {"split_order_part", 2},
                                                                           {"items", QVariantList{obj({{"title", "Oats"}, {"qty", 2.7}}),
                                                                                                  obj({})}}}),
                                                                      obj({{"id", 79}, {"status", "cancelled"}, {"payment_status", "refunded"},
                                                                           {"items", QVariantList{obj({{"name", "Winter Rye"}, {"quantity", 6}, {"unit", "t"}})}}})}}})));
        HistorySheet s = openHistory(f);
        QVERIFY(s.state);
        const auto cards = visible<QWidget>(s.state->body(), "orderHistoryCard");
        QCOMPARE(cards.size(), 4);
        // From here on the first card shows the fallback for each absent field: no number, a zero
        // total, a pending status and, as its date, the present moment of the test clock.
        QCOMPARE(visibleTexts(cards[0], "orderNumber"), QStringList{"#N/A"});
        QCOMPARE(visibleTexts(cards[0], "orderTotal"), QStringList{"$0.00"});
        QCOMPARE(visibleTexts(cards[0], "orderStatusLabel"), QStringList{"Pending"});
        QCOMPARE(visibleTexts(cards[0], "orderDate"), QStringList{"Today, 14:30"});
        // A card lists two items and counts the rest: five items leave three for the line below.
        QCOMPARE(visibleTexts(cards[0], "orderItemText"), (QStringList{"1× Item 1", "2× Item 2"}));
        QCOMPARE(visibleTexts(cards[0], "orderMoreItems"), QStringList{"+3 more items"});
        // The number the order's card on the Orders page shows, not the backend's reference.
        QCOMPARE(visibleTexts(cards[1], "orderNumber"), QStringList{"#77"});
        QCOMPARE(visibleTexts(cards[1], "orderTotal"), QStringList{"$1,234.50"});
        QCOMPARE(visibleTexts(cards[1], "orderStatusLabel"), QStringList{"Delivered"});
        QCOMPARE(visibleTexts(cards[1], "orderDate"), QStringList{"Yesterday, 09:05"});
        // Two items fit completely, so there is no such line.
        QVERIFY(visibleTexts(cards[1], "orderMoreItems").isEmpty());
        QCOMPARE(visibleTexts(cards[2], "orderNumber"), QStringList{"#70.2"});   // a split part, as its card names it
        // This order has no created_at, and its date comes from order_date.
        QCOMPARE(visibleTexts(cards[2], "orderDate"), QStringList{"01.06.2025, 10:00"});
        // "title" and "qty" serve where "name" and "quantity" are absent. The quantity 2.7 is cut
        // to 2, not rounded to 3, and an empty item still gets a line, with quantity 1.
        QCOMPARE(visibleTexts(cards[2], "orderItemText"), (QStringList{"2× Oats", "1× Unknown item"}));
        // The unit beside the quantity; a cancelled order paid back says so.
        QCOMPARE(visibleTexts(cards[3], "orderItemText"), QStringList{"6 t × Winter Rye"});
        QCOMPARE(visibleTexts(cards[3], "orderStatusLabel"), QStringList{"Refunded"});
        // The request has to carry the signed-in user's token.
        QCOMPARE(f.last("GET", "/orders").header("Authorization"), QByteArray("Bearer tok-secret-123"));
    }

    void germanTotals() {
        PaymentsFixture f;
        f.api.server.on("GET", api("/orders"), Reply::json(200, obj({{"success", true}, {"orders", QVariantList{obj({})}}})));
        HistorySheet s = openHistory(f, "de");
        QCOMPARE(visibleTexts(s.state->body(), "orderTotal"), QStringList{"$0,00"});
        // The number format is shared by the whole process and outlives the sheet, so it is set
        // back to English for the tests that follow.
        useNumberFormat(QStringLiteral("en"));
    }

    // A load that failed says so where the orders would be, with a retry that works; "No Orders"
    // only when the server listed none.
    void failuresSaySo_data() {
        QTest::addColumn<int>("status");   // 0: the connection drops
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("shown");   // empty: the empty state
        QTest::newRow("500 with the server's message") << 500 << QByteArray(R"({"message":"Warehouse offline"})") << true
                                                       << "Warehouse offline";
        QTest::newRow("500 without a body") << 500 << QByteArray() << true << "An error occurred. Please try again.";
        QTest::newRow("network failure") << 0 << QByteArray() << true << "The Granivo server cannot be reached. Check your connection and try again.";
        // The body decides along with the status code: a 200 whose success is false is a failure,
        // even though it lists an order.
        QTest::newRow("success false") << 200 << QByteArray(R"({"success":false,"orders":[{}]})") << true
                                       << "An error occurred. Please try again.";
        QTest::newRow("too many requests") << 429 << QByteArray("{}") << true
                                           << "An error occurred. Please try again.";
        // The server would answer with an order here, yet without a sign-in the sheet must show
        // the failure and not the list.
        QTest::newRow("signed out") << 200 << QByteArray(R"({"success":true,"orders":[{}]})") << false
                                    << "An error occurred. Please try again.";
        // An accepted reply without an orders key means there are none, so this is the empty state
        // and not a failure.
        QTest::newRow("no orders") << 200 << QByteArray(R"({"success":true})") << true << "";
    }
    void failuresSaySo() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, signedIn);
        QFETCH(QString, shown);
        PaymentsFixture f(signedIn);
        f.api.server.on("GET", api("/orders"), status ? Reply::raw(status, body, "application/json") : Reply::dropConnection());
        HistorySheet s = openHistory(f);
        QVERIFY(s.state);
        // The failure is told inside the sheet only; a banner as well would say it twice.
        QVERIFY(f.banner().isEmpty());
        if (shown.isEmpty()) {
            // The body's object name tells which of the three views is shown: the empty state, the
            // failure or the list.
            QCOMPARE(s.state->body()->objectName(), QStringLiteral("orderHistoryEmptyState"));
            QCOMPARE(visibleTexts(s.state->body(), "orderHistoryEmptyTitle"), QStringList{"No Orders"});
            return;
        }
        QCOMPARE(s.state->body()->objectName(), QStringLiteral("orderHistoryLoadFailed"));
        QCOMPARE(visibleTexts(s.state->body(), "orderHistoryLoadFailedTitle"), QStringList{"Error loading orders"});
        QCOMPARE(visibleTexts(s.state->body(), "orderHistoryLoadFailedText"), QStringList{shown});
        QVERIFY(visibleTexts(s.state->body(), "orderHistoryEmptyTitle").isEmpty());
        // In the signed-out row the retry can only succeed once there is a token; the other rows
        // already have one.
        if (!signedIn)
            f.api.signIn();
        // The route gets its new answer before the click, since the retry may send its request at
        // once.
        f.api.server.on("GET", api("/orders"), Reply::json(200, obj({{"success", true}, {"orders", QVariantList{obj({})}}})));
        click(visible<NuvexButton>(s.state->body(), "orderHistoryLoadFailedRetry").value(0));
        QTRY_COMPARE(s.state->body()->objectName(), QStringLiteral("orderHistoryList"));
        // A successful load must also clear the stored failure, not just cover it with the list.
        QVERIFY(!s.state->loadFailure);
    }
};

// These tests build real widgets and therefore need the full application object, unlike the
// formatter tests.
QTEST_MAIN(TestPaymentsHistory)
#include "tst_payments_history.moc"
