// The sync button of the Orders page: a progress sheet while the backend checks the payments,
// then a result sheet with its counts or a failure sheet with the reason; the list is not reloaded.

#include <QTest>

#include "orders/orders_page_sheets.h"
#include "orders_test_support.h"

using namespace orderstest;

namespace {
// Runs the sync to the point where its result or failure sheet is open.
void runSync(OrdersFixture& f) { hometest::await(f.state->orders.manualSyncOrderStatuses(false)); }
} // namespace

// Plays the backend's possible answers to a sync and checks which sheet the user ends up with. The
// data-driven tests set the canned reply first and then run the sync to its end, because the reply
// must be in place when the request goes out. The test of the progress sheet instead holds the
// reply back and starts the sync without waiting for it. Closing sheets takes time, so the checks
// on open sheets mostly poll.
class TestOrdersSync : public QObject {
    Q_OBJECT

private slots:
    void resultSheet_data() {
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<bool>("updates");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("updated");
        QTest::addColumn<QString>("total");
        QTest::addColumn<bool>("greenCount");
        QTest::newRow("nothing changed") << obj({{"success", true}, {"updated", 0}, {"total", 12}}) << false
                                         << "Synchronization completed" << "0" << "12" << false;
        // Without a message in the reply the sheet falls back to its own sentence, and a count
        // above zero is shown in green.
        QTest::newRow("three changed, no message") << obj({{"success", true}, {"updated", 3}, {"total", 5}}) << true
                                                   << "Synchronization completed" << "3" << "5" << true;
        QTest::newRow("the server's message") << obj({{"success", true}, {"updated", 1}, {"total", 1}, {"message", "1 order paid"}})
                                              << true << "1 order paid" << "1" << "1" << true;
    }
    void resultSheet() {
        QFETCH(QVariantMap, reply);
        QFETCH(bool, updates);
        QFETCH(QString, message);
        QFETCH(QString, updated);
        QFETCH(QString, total);
        QFETCH(bool, greenCount);
        OrdersFixture f;
        f.api.server.on("GET", api("/stripe/sync-order-statuses"), Reply::json(200, reply));
        runSync(f);
        QCOMPARE(f.count("GET", api("/stripe/sync-order-statuses")), 1);
        // The progress sheet has to go away by itself, leaving the result sheet as the one open
        // sheet.
        QTRY_VERIFY(!f.window->findChild<OrdersSyncProgressSheet*>());
        auto* sheet = f.waitForSheet<OrdersSyncResultSheet>();
        QVERIFY(sheet);
        QTRY_COMPARE(OrdersFixture::openSheets(), 1);
        QCOMPARE(OrdersFixture::sheetTitle(0), QStringLiteral("Sync Complete"));
        QCOMPARE(sheet->showsUpdates(), updates);
        QCOMPARE(sheet->messageText(), message);
        QCOMPARE(sheet->updatedText(), updated);
        QCOMPARE(sheet->totalText(), total);
        // A count of 0 keeps the normal text colour, so green marks a real change.
        QCOMPARE(sheet->updatedColor(), greenCount ? OrderCard::green() : NuvexTheme::textColor(sheet));

        int redraws = 0;
        // The sheet is the context object, so the connection ends with it and the lambda cannot
        // touch the local counter after this method returns.
        connect(&f.state->orders, &OrdersViews::changed, sheet, [&redraws] { ++redraws; });
        click(sheet->okButton());
        // Compared without waiting: the click on OK itself must announce the change, exactly once.
        QCOMPARE(redraws, 1);
        QTRY_COMPARE(OrdersFixture::openSheets(), 0);
    }

    void failureSheet_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // The server's own sentence is shown as it came, with nothing put in front of it.
        QTest::newRow("server message without prefix") << 500 << QByteArray(R"({"message":"Stripe is down"})") << "Stripe is down";
        // Without the server's sentence the screen's own words, never a stand-in with a status code.
        const QString own = QStringLiteral("The order statuses could not be synced. Please try again.");
        QTest::newRow("no message") << 403 << QByteArray(R"({"success":false})") << own;
        QTest::newRow("not JSON") << 502 << QByteArray("<html>bad gateway</html>") << own;
        QTest::newRow("500 without a body") << 500 << QByteArray() << own;
        QTest::newRow("200 that is not JSON") << 200 << QByteArray("oops") << own;
        // A rate-limited sync synced nothing: it fails, it does not complete.
        QTest::newRow("rate limited") << 429 << QByteArray(R"({"message":"slow down"})")
                                      << "Too many requests - please wait a moment and sync again.";
        // The status code alone does not decide: a 200 reply with success set to false still opens
        // the failure sheet.
        QTest::newRow("refused with a message") << 200 << QByteArray(R"({"success":false,"message":"Stripe keys missing"})")
                                                << "Stripe keys missing";
    }
    void failureSheet() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        OrdersFixture f;
        // A body that starts with a brace is sent as JSON. The rest, the empty body included, goes
        // out as HTML, as a gateway's error page would.
        f.api.server.on("GET", api("/stripe/sync-order-statuses"),
                        Reply::raw(status, body, body.startsWith('{') ? "application/json" : "text/html"));
        runSync(f);
        auto* sheet = f.waitForSheet<OrdersSyncFailedSheet>();
        QVERIFY(sheet);
        QCOMPARE(sheet->messageText(), message);
        QTRY_COMPARE(OrdersFixture::openSheets(), 1);
        QCOMPARE(OrdersFixture::sheetTitle(0), QStringLiteral("Sync Failed"));
        click(sheet->okButton());
        QTRY_COMPARE(OrdersFixture::openSheets(), 0);
    }

    void withoutTokenNothingIsSent() {
        OrdersFixture f;
        // Drops the access token that the sync needs.
        ApiService::resetForTesting();
        // Forgets the requests made so far, so that the count of 0 below speaks for the sync
        // alone.
        f.api.server.clearRequests();
        runSync(f);
        auto* sheet = f.waitForSheet<OrdersSyncFailedSheet>();
        QVERIFY(sheet);
        QCOMPARE(sheet->messageText(), QStringLiteral("Please login first"));
        QCOMPARE(f.api.server.requestCount(), 0);
    }

    // The progress sheet stays until the answer is in, and cannot be dismissed.
    void progressSheetWhileRunning() {
        OrdersFixture f;
        f.api.server.on("GET", api("/stripe/sync-order-statuses"),
                        Reply::json(200, obj({{"success", true}, {"updated", 2}, {"total", 2}})).held());
        // The flag turns true once the sync task has finished, which shows below that it is still
        // running while the reply is held.
        bool done = false;
        // The sync is started without blocking the test, since waiting for it here would never end
        // while the reply is held. The pointers are passed as parameters, not captured: parameters
        // are copied into the coroutine's frame, while captures would die with the temporary
        // lambda at the end of this statement.
        [](OrdersFixture* fx, bool* finished) -> QCoro::Task<void> {
            co_await fx->state->orders.manualSyncOrderStatuses(true);
            *finished = true;
        }(&f, &done);
        // Once the server holds the request, the sync is known to be waiting for its answer.
        QTRY_COMPARE(f.api.server.heldCount(), 1);
        QVERIFY(f.window->findChild<OrdersSyncProgressSheet*>());
        QCOMPARE(OrdersFixture::openSheets(), 1);
        QCOMPARE(OrdersFixture::sheetTitle(0), QStringLiteral("Syncing with Stripe..."));
        // The user must not be able to close this sheet while the sync is under way.
        QVERIFY(!GranivoDesktopSheetStackController::instance()->entries().first()->dismissible);
        QVERIFY(!done);
        f.api.server.releaseHeld();
        QTRY_VERIFY(done);
        // The progress sheet gives way to the result sheet, so the count settles at one, not two.
        QTRY_COMPARE(OrdersFixture::openSheets(), 1);
        QCOMPARE(OrdersFixture::sheetTitle(0), QStringLiteral("Sync Complete"));
    }

    // The list keeps the kept reply: a sync loads no orders.
    void syncDoesNotReloadTheList() {
        OrdersFixture f;
        f.serveOrders({order(1, "pending", "2025-01-02T10:00:00Z", 10)});
        OrdersPage* page = f.openPage();
        QTRY_COMPARE(page->cards().size(), 1);
        click(page->controls()->syncButton());
        auto* sheet = f.waitForSheet<OrdersSyncResultSheet>();
        QVERIFY(sheet);
        click(sheet->okButton());
        // Leaves a moment for a stray reload to reach the server; without it the count could be
        // read too soon and pass wrongly.
        QTest::qWait(30);
        QCOMPARE(f.count("GET", api("/orders")), 1);
        // The card still shows the badge of the pending order from the first reply.
        QCOMPARE(page->cards().first()->badge().text, QStringLiteral("PROCESSING"));
    }
};

QTEST_MAIN(TestOrdersSync)
#include "tst_orders_sync.moc"
