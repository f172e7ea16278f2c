// Open views follow their records: one panel tab per record, an order's sheet, its tab and its
// card redraw from the orders store, a running auction repaints its countdown alone (its
// accessible tree stays the same objects), news the buyer must act on raises a banner and a
// desktop notice, and the sign-out puts the home's filters back.
#include <QAccessible>
#include <QLabel>
#include <QTest>

#include "home/account_end.h"
#include "auction/auction_test_support.h"
#include "home/live_updates.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_entrance.h"
#include "orders/values/order_readings.h"
#include "orders/values/orders_store.h"
#include "services/desktop_notifier.h"
#include "support/settle.h"

using namespace auctiontest;

namespace {
GranivoDesktopSheetStackController* sheets() { return GranivoDesktopSheetStackController::instance(); }

// Every object of the accessible tree under the interface, in reading order.
void walk(QAccessibleInterface* iface, QList<QObject*>& out, int depth = 0) {
    if (!iface || !iface->isValid() || depth > 40)
        return;
    out << iface->object();
    for (int i = 0; i < iface->childCount(); ++i)
        walk(iface->child(i), out, depth + 1);
}
}  // namespace

class TstLiveViews : public QObject {
    Q_OBJECT
private slots:
    void init() { OrdersStore::instance()->clear(); }

    // Opening a record that a tab shows selects that tab; the count stays; another record opens
    // its own.
    void oneTabPerRecord_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("again");
        QTest::addColumn<int>("tabs");
        QTest::newRow("same order") << "order:5" << "order:5" << 2;
        QTest::newRow("another order") << "order:5" << "order:6" << 3;
        QTest::newRow("same conversation") << "conversation:hofmann_farm" << "conversation:hofmann_farm" << 2;
        QTest::newRow("no record, two tabs") << "" << "" << 3;
    }
    void oneTabPerRecord() {
        QFETCH(QString, first);
        QFETCH(QString, again);
        odtest::DetailsFixture f;
        const auto open = [&](const QString& key, const QString& title) {
            auto* content = new QLabel(title);
            content->setWindowTitle(title);
            NuvexSheetOptions options;
            options.recordKey = key;
            NuvexBottomSheet::show(content, f.page, options);
            return QPointer<QLabel>(content);
        };
        open(first, QStringLiteral("First"));
        QPointer<QLabel> other = open(QStringLiteral("product:9"), QStringLiteral("Other"));
        QCOMPARE(sheets()->count(), 2);
        QCOMPARE(sheets()->selectedIndex(), 1);
        QPointer<QLabel> second = open(again, QStringLiteral("Second"));
        QTEST(sheets()->count(), "tabs");
        QFETCH(int, tabs);
        if (tabs == 2) {
            QCOMPARE(sheets()->selectedIndex(), 0);
            QTRY_VERIFY(!second);   // the duplicate content went
        } else {
            QCOMPARE(sheets()->selectedIndex(), 2);
        }
        QVERIFY(other);
    }

    // The order's sheet, its tab and its card show the record the store holds: a reload from
    // anywhere redraws them (status, number after a split), without reopening.
    void orderSheetFollowsTheStore() {
        odtest::DetailsFixture f;
        const QVariantMap placed = odtest::order(5, "accepted", {{"movanta", 0}});
        f.serveOrder(placed);
        OrderDetailsModalState* sheet = f.open(placed);
        QVERIFY(sheet);
        QTRY_COMPARE(f.count("GET", odtest::api("/orders/5")), 1);
        QTRY_COMPARE(sheets()->entries().constFirst()->title, QStringLiteral("Order Details #5"));
        QVariantMap arrived = placed;
        arrived.insert("status", "buyer_check_in");
        arrived.insert("parent_order_id", 3);
        arrived.insert("split_order_part", 1);
        const QString numberAfter = orderdetails::displayOrderNumberFor(arrived);
        OrdersStore::instance()->takeOrder(arrived);
        QCOMPARE(sheet->order().statusAsSent, QStringLiteral("buyer_check_in"));
        QVERIFY(child<QWidget>(sheet, "handOverConfirmButton"));
        QTRY_COMPARE(sheets()->entries().constFirst()->title, QStringLiteral("Order Details #") + numberAfter);
        // Opening it again shows the same tab.
        OrderDetailsModal::open(f.page, OrderDetailsModal{*orders::OrderRecord::read(placed), {}, {}, "en"});
        QCOMPARE(sheets()->count(), 1);
    }

    // News the buyer must act on: a banner in the window; while another window is the active
    // one, a desktop notice too.
    void actionNeededIsAnnounced() {
        odtest::DetailsFixture f;
        QStringList notices;
        DesktopNotifier::setSinkForTesting([&](const QString& s, const QString& b) { notices << s + " | " + b; });
        f.window->activateWindow();
        QTRY_VERIFY(f.window->isActiveWindow());
        OrdersStore::instance()->takeOrder(odtest::order(12, "in_transit", {{"driver_id", 70}}));
        OrdersStore::instance()->takeOrder(odtest::order(12, "buyer_check_in", {{"driver_id", 70}}));
        QTRY_COMPARE(f.banner(), QStringLiteral("Order Details #12"));
        QCOMPARE(notices, QStringList{});
        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_VERIFY(!f.window->isActiveWindow());
        OrdersStore::instance()->takeOrder(odtest::order(12, "buyer_check_in", {{"driver_id", 70}, {"shipping_payment_status", "pending"}}));
        QCOMPARE(notices, QStringList{"Shipping Payment Required | Order Details #12"});
        DesktopNotifier::setSinkForTesting({});
    }

    // A running auction, read by an accessibility client 20 times a second for 10 s of its
    // countdown: the same objects every time, the panel never empty, the countdown moving.
    void auctionAccessibleTreeStaysPut() {
        AuctionFixture f;
        QElapsedTimer clock;
        clock.start();
        OrderDetailsModalState::setClockForTesting([&clock] { return kNow.addMSecs(clock.elapsed()); });
        f.serveAuction(obj({{"success", true}, {"auction", activeAuction(600)}, {"bids", QVariantList{bid(1, 80)}}}));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QVERIFY(sheet);
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionActiveView"));
        QTRY_COMPARE(NuvexEntrance::runningCount(), 0);   // the entrance is over
        testfx::settle();                                 // and the layout passes it set off
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(sheet);
        QVERIFY(root);
        QList<QObject*> first;
        walk(root, first);
        QVERIFY(first.size() > 10);
        QLabel* countdown = child<QLabel>(sheet, "auctionCountdown");
        QVERIFY(countdown);
        QVERIFY(first.contains(countdown));
        const QString startText = countdown->text();
        const int loadsBefore = f.count("GET", AuctionFixture::auctionPath());
        // Twenty reads a second, at least 200 of them, and on until the countdown has moved and a
        // quiet reload has come in.
        const auto moved = [&] {
            return countdown->text() != startText && f.count("GET", AuctionFixture::auctionPath()) > loadsBefore;
        };
        for (int read = 0; read < 200 || !moved(); ++read) {
            QVERIFY2(read < 600, "the countdown did not move or no quiet reload came within 30 s of reads");
            QTest::qWait(50);   // the reader's pace, not a wait for anything
            QList<QObject*> now;
            walk(QAccessible::queryAccessibleInterface(sheet), now);
            QVERIFY2(now == first, qPrintable(QStringLiteral("read %1: %2 objects, %3 at first").arg(read).arg(now.size()).arg(first.size())));
        }
        QVERIFY(countdown->text() != startText);
        // Its quiet reloads went on meanwhile (every 5 s) and changed nothing on screen.
        QVERIFY(f.count("GET", AuctionFixture::auctionPath()) > loadsBefore);
    }

    // The home's search, categories, delivery terms, radius and sort end with the account.
    void signOutResetsHomeFilters() {
        hometest::HomeFixture f;
        f.show();
        f.signIn();
        f.state->feedState().selectedCategories = {QStringLiteral("Grain")};
        f.state->feedState().selectedIncoterms = {QStringLiteral("FOB")};
        f.state->feedState().sortOption = QStringLiteral("price_desc");
        f.state->feedState().radiusKm = 250;
        f.state->feedState().searchQuery = QStringLiteral("wheat");
        bool ended = false;
        [](MyHomePageState* state, bool& done) -> QCoro::Task<void> {
            co_await account_data::endAccount(state);
            done = true;
        }(f.state, ended);
        QTRY_VERIFY(ended);
        QCOMPARE(f.state->feedState().sortOption, QStringLiteral("name_asc"));
        QCOMPARE(f.state->feedState().radiusKm, 50.0);
        QVERIFY(f.state->feedState().selectedCategories.isEmpty());
        QVERIFY(f.state->feedState().selectedIncoterms.isEmpty());
        QVERIFY(f.state->feedState().searchQuery.isEmpty());
    }
};

QTEST_MAIN(TstLiveViews)
#include "tst_live_views.moc"
