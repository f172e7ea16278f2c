/*
 * Checks how a driver is chosen for an order, from the raw driver record to the state of the open
 * order sheet once the server has answered. The first cases call helpers directly and need no
 * server: the id check, the amount in cents, the banner text. The others register replies on a
 * fake server, open a sheet, run a request through DriverRequest and compare what was sent with
 * the sheet's record, delivery flags, banner and update count. Opening a sheet sends a reload of
 * its own, so the cases wait for it, hold it back or filter it out before judging the requests.
 */
#include <QTest>

#include "drivers/driver_request.h"
#include "kit/nuvex_button.h"
#include "orderdetails/order_details_test_support.h"
#include "services/task_wait.h"

using odtest::Reply;

namespace {
// Test rows hold raw maps as JSON would give them; passing them through read() means the parsing
// rules are tested along with the request code.
drivers::NearbyDriver driverOf(const QVariantMap& record) { return drivers::NearbyDriver::read(record); }
} // namespace

class TstDriverRequest : public QObject {
    Q_OBJECT
private slots:
    // An id is accepted as digits in text or as a whole number held in a double, and both give the
    // same integer.
    void helpers() {
        QCOMPARE(DriverRequest::requestDriverId(driverOf({{"id", "42"}})), std::optional<qint64>(42));
        QCOMPARE(DriverRequest::requestDriverId(driverOf({{"id", 42.0}})), std::optional<qint64>(42));
        // Zero and negative ids, plain text, a fraction and an absent value must all give no id;
        // 4.5 in particular must not be cut down to 4.
        for (const QVariant& bad : {QVariant(0), QVariant(-3), QVariant("x"), QVariant(4.5), QVariant()})
            QVERIFY(!DriverRequest::requestDriverId(driverOf({{"id", bad}})));
    }

    // The record's own amount in cents: the first present key decides, "," is the decimal point.
    void ownAmount_data() {
        QTest::addColumn<QVariantMap>("driver");
        QTest::addColumn<qint64>("cents");
        // Zero counts as a present value, so price 80 is never reached. Skipping zeros would turn
        // this row into 8000 cents.
        QTest::newRow("zero estimate stops the walk") << QVariantMap{{"estimated_price", 0}, {"price", 80}} << qint64(0);
        // "12,5" is twelve and a half, not nothing.
        QTest::newRow("\"12,5\"") << QVariantMap{{"estimated_price", "12,5"}} << qint64(1250);
        QTest::newRow("bid text") << QVariantMap{{"bid_amount", "90.5"}} << qint64(9050);
        // The double nearest to 1.005 lies just below it, and times 100 it gives
        // 100.49999999999999, which plain rounding would turn into 100. The expected 101 needs
        // rounding that follows the decimal digits as written.
        QTest::newRow("1.005") << QVariantMap{{"price", 1.005}} << qint64(101);
        // The sum is 0.30000000000000004 as a double; the stray tail must not reach the cents.
        QTest::newRow("0.1+0.2") << QVariantMap{{"price", 0.1 + 0.2}} << qint64(30);
        QTest::newRow("117.00000000000001") << QVariantMap{{"bid_amount", 117.00000000000001}} << qint64(11700);
        // With "," as the decimal point this text would have two of them, so the amount is 0
        // rather than a guess such as 1.23 or 1234.50.
        QTest::newRow("\"1,234.50\" does not read") << QVariantMap{{"estimated_price", "1,234.50"}} << qint64(0);
    }
    void ownAmount() {
        QFETCH(QVariantMap, driver);
        QFETCH(qint64, cents);
        // The comparison is between whole cents, so a result that is off by one cannot hide in a
        // floating-point tolerance.
        QCOMPARE(driverOf(driver).ownAmount.minor(), cents);
    }

    // The server assigns the driver at once: the banner says so, and names a charge only with its
    // amount and method; nothing waits for the driver's answer.
    void banners_data() {
        // The column is a plain QVariant because the charge may be missing altogether, which a map
        // column could not express.
        QTest::addColumn<QVariant>("charge");
        QTest::addColumn<QString>("text");
        const QString assigned = "✓ A driver has been assigned to your order";
        QTest::newRow("none") << QVariant() << assigned;
        // The amount alone proves nothing: with paid false the 5 must not show up in the banner.
        QTest::newRow("not paid") << QVariant(QVariantMap{{"paid", false}, {"amount", 5}}) << assigned;
        // The method "wallet" is shown under its display name, and 12.5 is padded to two decimals.
        QTest::newRow("wallet") << QVariant(QVariantMap{{"paid", true}, {"amount", 12.5}, {"method", "wallet"}})
                                << assigned + " · $12.50 charged via Fundara Wallet";
        // When the last four digits are known they stand in place of the word "card"; the row
        // "amount as text" below has none and falls back to that word.
        QTest::newRow("card, thousands") << QVariant(QVariantMap{{"paid", true}, {"amount", 1230}, {"method", "card"}, {"last4", "4242"}})
                                         << assigned + " · $1,230.00 charged via **** 4242";
        QTest::newRow("paid without an amount") << QVariant(QVariantMap{{"paid", true}}) << assigned;
        // Only a real boolean counts as paid. The text "true" leaves the plain banner, and the
        // reply is still not flagged as malformed.
        QTest::newRow("paid as text is no payment") << QVariant(QVariantMap{{"paid", "true"}, {"amount", 5}}) << assigned;
        QTest::newRow("amount as text") << QVariant(QVariantMap{{"paid", true}, {"amount", "12,5"}, {"method", "card"}})
                                        << assigned + " · $12.50 charged via card";
    }
    void banners() {
        QFETCH(QVariant, charge);
        QFETCH(QString, text);
        const auto reply = drivers::DriverRequestReply::read({{"success", true}, {"auto_charge", charge}});
        // This holds for all rows, including the absent charge and the odd ones: they are read as
        // no charge or as a usable one, not as a broken reply.
        QVERIFY(!reply.autoChargeMalformed);
        QCOMPARE(DriverRequest::assignedBanner(reply.autoCharge), text);
        // The text equals the banner at this point, so the check also keeps wording about a
        // pending confirmation out of the expected rows.
        QVERIFY(!text.contains(QStringLiteral("confirming")));
    }

    void requestBody_data() {
        QTest::addColumn<QVariantMap>("driver");
        QTest::addColumn<int>("section");   // -2: none
        // The complete set of keys the request may carry; a key left out of this map must be
        // absent from the request too.
        QTest::addColumn<QVariantMap>("body");
        // Section 0 is a valid index and has to be sent, so a test for "non-zero" in the request
        // code would break this row. The text id "42" goes out as the number 42.
        QTest::newRow("amount and section 0")
            << QVariantMap{{"id", "42"}, {"estimated_price", 55.5}} << 0
            << QVariantMap{{"driver_id", 42}, {"shipping_amount", 55.5}, {"selected_section_index", 0}};
        // A zero amount and a negative section are both left out of the body instead of being sent
        // as 0 and -1. The 80 is not used as a substitute, since the zero estimate has already
        // decided the amount.
        QTest::newRow("zero amount, section -1") << QVariantMap{{"id", 7}, {"estimated_price", 0}, {"price", 80}} << -1
                                                 << QVariantMap{{"driver_id", 7}};
        QTest::newRow("no section") << QVariantMap{{"id", 7}, {"bid_amount", "20"}} << -2
                                    << QVariantMap{{"driver_id", 7}, {"shipping_amount", 20}};
        // The body carries the cents as written: 0.3, never 0.30000000000000004.
        QTest::newRow("0.1+0.2") << QVariantMap{{"id", 7}, {"estimated_price", 0.1 + 0.2}} << -2
                                 << QVariantMap{{"driver_id", 7}, {"shipping_amount", 0.3}};
        // The amount goes through cents first: 1.005 becomes 101 cents and is sent as 1.01.
        QTest::newRow("1.005") << QVariantMap{{"id", 7}, {"price", 1.005}} << -2
                               << QVariantMap{{"driver_id", 7}, {"shipping_amount", 1.01}};
    }
    // Sends one request per row and then checks both sides of it: the body the server received and
    // what the sheet made of the reply.
    void requestBody() {
        QFETCH(QVariantMap, driver);
        QFETCH(int, section);
        QFETCH(QVariantMap, body);
        odtest::DetailsFixture f;
        const QVariantMap order = odtest::order(9, "pending");
        f.serveOrder(order);
        // The reply is the same for all rows, so the charge in the final banner comes from here
        // and not from the amount the row sends.
        f.api.server.on("POST", odtest::api("/orders/9/select-driver"),
                        Reply::json(200, QVariantMap{{"success", true},
                                                     {"auto_charge", QVariantMap{{"paid", true}, {"amount", 12.5}, {"method", "wallet"}}}}));
        auto* sheet = f.open(order);
        QVERIFY(sheet);
        // The sheet's opening reload is on its way before the request (see reloadAnsweredAfterRequest).
        QTRY_VERIFY(f.requests("GET", odtest::api("/orders/9")) > 0);
        // The name is added here rather than in the rows because it is not part of the request
        // body; it is needed for the check of driverUsername below.
        driver.insert("username", "bob");
        // Section -2 leaves the optional empty, while -1 is handed over as a value, so "no
        // section" and "negative section" are tested as separate inputs.
        std::optional<qint64> index;
        if (section != -2)
            index = section;
        test::wait(DriverRequest::selectDriverDirectly(sheet, driverOf(driver), index));
        // This takes the last request received, which is why the opening GET had to arrive before
        // the driver was selected.
        const auto req = f.api.server.lastRequest();
        QCOMPARE(req.path, odtest::api("/orders/9/select-driver"));
        const QVariantMap sent = req.jsonObject();
        // QVariantMap keeps its keys sorted, so the lists can be compared directly: a missing key
        // fails as surely as an extra one.
        QCOMPARE(sent.keys(), body.keys());
        // Values are compared as doubles because the rows use integers where the parsed JSON may
        // hold floating-point numbers.
        for (auto it = body.cbegin(); it != body.cend(); ++it)
            QCOMPARE(sent.value(it.key()).toDouble(), it.value().toDouble());
        if (body.contains("shipping_amount")) {
            // This looks at the raw bytes and relies on compact JSON without a space after the
            // colon; 55.5 is searched for as "shipping_amount":55.5.
            const QByteArray written = "\"shipping_amount\":" + QByteArray::number(body.value("shipping_amount").toDouble(), 'g', 15);
            QVERIFY2(req.body.contains(written), req.body.constData());
        }
        QCOMPARE(sheet->order().auctionStatus, QStringLiteral("direct_assigned"));
        QCOMPARE(sheet->order().driverUsername, QStringLiteral("bob"));
        QVERIFY(sheet->order().movanta == orders::OrderRecord::Movanta::On);
        // The two flags part ways on success: the sent flag stays on, while the busy flag must be
        // off again once the request is over.
        QVERIFY(sheet->delivery().directRequestSent);
        QVERIFY(!sheet->delivery().isSelectingDriver);
        // One successful selection reports exactly one update; the failure cases below expect
        // none.
        QCOMPARE(f.updates, 1);
        QTRY_COMPARE(f.banner(), QStringLiteral("✓ A driver has been assigned to your order · $12.50 charged via Fundara Wallet"));
    }

    // The server assigns the driver at once and names his price and who owes it: the sheet keeps
    // both, and where a payment state came the locked choices show the transport's row with it.
    void driverPriceOwedAfterTheChoice_data() {
        QTest::addColumn<QVariantMap>("reply");
        // 0.0 and an empty status stand for "not in the reply", so the last row can share the
        // checks of the others.
        QTest::addColumn<double>("cost");
        QTest::addColumn<QString>("status");
        QTest::newRow("owed by the buyer") << QVariantMap{{"success", true}, {"shipping_cost", 146.25}, {"shipping_payment_status", "pending"}}
                                           << 146.25 << QStringLiteral("pending");
        QTest::newRow("paid from the wallet")
            << QVariantMap{{"success", true}, {"shipping_cost", 12.5}, {"shipping_payment_status", "paid"},
                           {"auto_charge", QVariantMap{{"paid", true}, {"amount", 12.5}, {"method", "wallet"}}}}
            << 12.5 << QStringLiteral("paid");
        QTest::newRow("reply without them") << QVariantMap{{"success", true}} << 0.0 << QString();
    }
    void driverPriceOwedAfterTheChoice() {
        QFETCH(QVariantMap, reply);
        QFETCH(double, cost);
        QFETCH(QString, status);
        odtest::DetailsFixture f;
        const QVariantMap order = odtest::order(9, "pending");
        f.serveOrder(order);
        f.api.server.on("POST", odtest::api("/orders/9/select-driver"), Reply::json(200, reply));
        auto* sheet = f.open(order);
        QVERIFY(sheet);
        QTRY_VERIFY(f.requests("GET", odtest::api("/orders/9")) > 0);
        test::wait(DriverRequest::selectDriverDirectly(sheet, driverOf({{"id", 7}, {"username", "bob"}}), std::nullopt));
        QCOMPARE(sheet->delivery().shippingCost, Money::fromMajor(cost));
        // An unset status reads as an empty string here, which matches the row whose reply names
        // none.
        QCOMPARE(sheet->delivery().shippingPaymentStatus.value_or(QString()), status);
        // The flag follows the presence of a payment state, not its value: it is on for "pending"
        // and equally for "paid".
        QCOMPARE(sheet->delivery().buyerPaysShipping, !status.isEmpty());
        QCOMPARE(sheet->order().shippingPaymentStatusAsSent, status);
    }

    // The sheet's opening reload was sent before the request and answers after it: its reply
    // still carries the order without the driver and must not undo the assignment on screen.
    void reloadAnsweredAfterRequest() {
        odtest::DetailsFixture f;
        const QVariantMap order = odtest::order(9, "pending");
        // A held reply leaves the request received but unanswered until releaseHeld(), which fixes
        // the order: reload sent, driver assigned, old reload answered.
        f.api.server.on("GET", odtest::api("/orders/9"), Reply::json(200, QVariantMap{{"success", true}, {"order", order}}).held());
        f.api.server.on("POST", odtest::api("/orders/9/select-driver"), Reply::json(200, QVariantMap{{"success", true}}));
        // The hooks are shared beyond this test, so the current loader is kept: the replacement
        // calls it, and it is put back at the end.
        auto& hooks = AuctionSections::installed();
        const auto auctionLoad = hooks.loadAuctionIfNeeded;
        int reloadsDone = 0;   // the hook runs once a reload's reply has been handled
        hooks.loadAuctionIfNeeded = [&](AuctionHost& s) {
            ++reloadsDone;
            // Without an earlier loader the replacement returns a task that finishes at once, so
            // the caller still has something to await.
            return auctionLoad ? auctionLoad(s) : []() -> QCoro::Task<void> { co_return; }();
        };
        // The replacement refers to local variables of this test. The guard is declared after them
        // and so runs before they are gone, also when a check fails and returns early.
        const auto restore = qScopeGuard([&] { hooks.loadAuctionIfNeeded = auctionLoad; });
        auto* sheet = f.open(order);
        QVERIFY(sheet);
        // Makes sure the reload left before the driver is selected; otherwise it would count as
        // sent after the change, and the case would test nothing.
        QTRY_COMPARE(f.requests("GET", odtest::api("/orders/9")), 1);
        test::wait(DriverRequest::selectDriverDirectly(sheet, driverOf({{"id", 7}, {"username", "bob"}}), std::nullopt));
        QCOMPARE(sheet->order().auctionStatus, QStringLiteral("direct_assigned"));
        f.api.server.releaseHeld();
        // Waiting for the counter proves the outdated reply has really been handled. Without it
        // the next checks could pass merely because the reply had not arrived yet.
        QTRY_COMPARE(reloadsDone, 1);
        QCOMPARE(sheet->order().auctionStatus, QStringLiteral("direct_assigned"));
        QCOMPARE(sheet->order().driverUsername, QStringLiteral("bob"));
        QVERIFY(sheet->order().movanta == orders::OrderRecord::Movanta::On);

        // A reload sent after the change shows what the server says.
        f.api.server.on("GET", odtest::api("/orders/9"),
                        Reply::json(200, QVariantMap{{"success", true}, {"order", odtest::order(9, "cancelled")}}));
        // The protection must not outlast the old reply: this reload is newer than the assignment,
        // so its "cancelled" has to reach the sheet.
        sheet->refreshOrderData();
        QTRY_COMPARE(reloadsDone, 2);
        QCOMPARE(sheet->order().statusAsSent, QStringLiteral("cancelled"));
    }

    // A refused or failed request reads as one sentence: the server's where it sent one, else
    // the general one; never the client's diagnostic.
    void failures_data() {
        QTest::addColumn<QVariantMap>("driver");
        QTest::addColumn<int>("status");   // 0: the connection drops
        QTest::addColumn<QByteArray>("body");
        // Whether a POST may reach the server at all; only the invalid id is stopped before that.
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("banner");
        const QString general = QStringLiteral("An error occurred. Please try again.");
        // Id 0 is turned down on the client, so the prepared status and body are never used.
        QTest::newRow("invalid id") << QVariantMap{{"id", 0}} << 200 << QByteArray("{}") << false
                                    << "Invalid driver id — please refresh the driver list and try again.";
        // An HTTP status of 200 is not enough: success false makes it a refusal, and the server's
        // sentence is shown unchanged.
        QTest::newRow("refused") << QVariantMap{{"id", 3}} << 200 << QByteArray(R"({"success":false,"message":"Driver busy"})")
                                 << true << "Driver busy";
        QTest::newRow("refused without message") << QVariantMap{{"id", 3}} << 200 << QByteArray(R"({"success":false})")
                                                 << true << general;
        // The message is taken from an error status as well, even though this body has no success
        // key.
        QTest::newRow("500 with server message") << QVariantMap{{"id", 3}} << 500
                                                 << QByteArray(R"({"message":"Warehouse offline"})") << true
                                                 << "Warehouse offline";
        QTest::newRow("500 without body") << QVariantMap{{"id", 3}} << 500 << QByteArray() << true << general;
        QTest::newRow("network failure") << QVariantMap{{"id", 3}} << 0 << QByteArray() << true << "The Granivo server cannot be reached. Check your connection and try again.";
    }
    void failures() {
        QFETCH(QVariantMap, driver);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, sent);
        QFETCH(QString, banner);
        odtest::DetailsFixture f;
        const QVariantMap order = odtest::order(9, "pending");
        f.serveOrder(order);
        f.api.server.on("POST", odtest::api("/orders/9/select-driver"),
                        status == 0 ? Reply::dropConnection() : Reply::raw(status, body, "application/json"));
        auto* sheet = f.open(order);
        QVERIFY(sheet);
        f.api.server.clearRequests();
        test::wait(DriverRequest::selectDriverDirectly(sheet, driverOf(driver), std::nullopt));
        // The search is for a POST instead of a request count, because the sheet's own GET may
        // still arrive after the log was cleared.
        bool posted = false;
        for (const auto& r : f.api.server.requests())
            posted = posted || r.method == "POST";
        QCOMPARE(posted, sent);
        QTRY_COMPARE(f.banner(), banner);
        // A failure must leave the sheet ready for another try: nothing marked as sent, not busy,
        // no assignment and no update reported.
        QVERIFY(!sheet->delivery().directRequestSent);
        QVERIFY(!sheet->delivery().isSelectingDriver);
        QVERIFY(sheet->order().auctionStatus != u"direct_assigned");
        QCOMPARE(f.updates, 0);
    }

    // Follows a selection with a split from end to end: the split request, the driver request for
    // order 9, and the fetch of the remainder order, whose id 31 comes from the split reply.
    void splitBodies() {
        odtest::DetailsFixture f;
        const QVariantMap order = odtest::order(9, "pending");
        f.serveOrder(order);
        f.api.server.on("POST", odtest::api("/auctions/12/split-order"),
                        Reply::json(200, QVariantMap{{"success", true}, {"split", QVariantMap{{"overflow_order_id", 31}}}}));
        f.api.server.on("POST", odtest::api("/orders/9/select-driver"), Reply::json(200, QVariantMap{{"success", true}}));
        f.api.server.on("GET", odtest::api("/orders/31"),
                        Reply::json(200, QVariantMap{{"success", true}, {"order", QVariantMap{{"id", 31}}}}));
        auto* sheet = f.open(order);
        QVERIFY(sheet);
        // The auction id is given as text here and as a number in the failing case below; both
        // must lead to the path /auctions/12.
        sheet->bidding().auction = auction::Auction::read(QVariantMap{{"id", "12"}});
        // The task is kept and not awaited yet, because it does not finish while the result sheet
        // is open; waiting here would block before the click that closes it.
        auto run = DriverRequest::selectDriverDirectlyWithSplit(sheet, driverOf({{"id", 4}, {"estimated_price", 70}}), 1, "t", 6, 24);
        // The result sheet stands until it is closed.
        QWidget* result = f.find(QStringLiteral("remainderOrderSheet"));
        QVERIFY(result);
        odtest::click(result->findChild<NuvexButton*>("remainderClose"));
        test::wait(std::move(run));
        QVariantMap splitBody, selectBody;
        bool fetchedRemainder = false;
        // The bodies are picked by path, so the sheet's own requests in the same log do not
        // matter.
        for (const auto& r : f.api.server.requests()) {
            if (r.path == odtest::api("/auctions/12/split-order"))
                splitBody = r.jsonObject();
            if (r.path == odtest::api("/orders/9/select-driver"))
                selectBody = r.jsonObject();
            fetchedRemainder = fetchedRemainder || r.path == odtest::api("/orders/31");
        }
        // The arguments 6 and 24 are easy to swap: 24 is the capacity of the section and 6 the
        // quantity that does not fit.
        QCOMPARE(splitBody.value("section_index").toInt(), 1);
        QCOMPARE(splitBody.value("section_capacity").toDouble(), 24.0);
        QCOMPARE(splitBody.value("overflow_quantity").toDouble(), 6.0);
        QCOMPARE(splitBody.value("split_unit").toString(), QStringLiteral("t"));
        QCOMPARE(selectBody.value("driver_id").toInt(), 4);
        QCOMPARE(selectBody.value("shipping_amount").toDouble(), 70.0);
        QCOMPARE(selectBody.value("selected_section_index").toInt(), 1);
        // Split once: the keys are not sent again after the split-order request.
        QVERIFY(!selectBody.contains("split_remaining_quantity"));
        QVERIFY(!selectBody.contains("split_remaining_unit"));
        QVERIFY(fetchedRemainder);
        QVERIFY(sheet->delivery().directRequestSent);
        QVERIFY(!sheet->delivery().isSelectingDriver);
        QCOMPARE(f.updates, 1);
    }

    // The split comes first and its failure ends the run, so the driver is not requested for an
    // order that was never divided. No result sheet opens, and the task can be awaited directly.
    void failedSplitSendsNoDriverRequest() {
        odtest::DetailsFixture f;
        const QVariantMap order = odtest::order(9, "pending");
        f.serveOrder(order);
        f.api.server.on("POST", odtest::api("/auctions/12/split-order"), Reply::json(200, QVariantMap{{"success", false}}));
        auto* sheet = f.open(order);
        QVERIFY(sheet);
        sheet->bidding().auction = auction::Auction::read(QVariantMap{{"id", 12}});
        f.api.server.clearRequests();
        test::wait(DriverRequest::selectDriverDirectlyWithSplit(sheet, driverOf({{"id", 4}}), std::nullopt, "t", 6, 24));
        for (const auto& r : f.api.server.requests())
            QVERIFY(r.path != odtest::api("/orders/9/select-driver"));
        QTRY_COMPARE(f.banner(), QStringLiteral("Split order failed"));
        QVERIFY(!sheet->delivery().isSelectingDriver);
        QVERIFY(!sheet->delivery().directRequestSent);
    }
};

// The sheets are widgets, so this needs the main function that sets up an application with a user
// interface. The moc file is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_MAIN(TstDriverRequest)
#include "tst_driver_request.moc"
