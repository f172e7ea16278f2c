// The Orders page against a fake backend: one kept request with its background sync, the
// loading, empty and error views, Retry, the workspace's refresh, a change reported by the order
// sheet, a purchase in the checkout, the card entrances and hiding finished orders.

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include "l10n/app_localizations.h"
#include "orders/values/orders_store.h"
#include "checkout/checkout_modal.h"
#include "kit/nuvex_entrance.h"
#include "kit/nuvex_swipe_action.h"
#include "orders_test_support.h"
#include "services/live_feeds.h"
#include "support/settle.h"

#include <QScrollArea>
#include <QScrollBar>


using namespace orderstest;

namespace {
QVariantList fourOrders() {
    return {order(1, "pending", "2025-03-01T10:00:00Z", 10), order(2, "delivered", "2025-02-01T10:00:00Z", 20),
            order(3, "confirmed", "2025-01-01T10:00:00Z", 30), order(4, "shipped", "2024-12-01T10:00:00Z", 40)};
}

QStringList cardHeadlines(OrdersPage* page) {
    QStringList out;
    for (OrderCard* card : page->cards())
        out << card->headlineText();
    return out;
}

OrderCard* cardOf(OrdersPage* page, qint64 id) {
    for (OrderCard* card : page->cards())
        if (card->order().id == id)
            return card;
    return nullptr;
}

// Orders 1..n, one an hour from the start of 2024: the newest is n.
QVariantList hourlyOrders(int n) {
    QVariantList out;
    const QDateTime start(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 1; i <= n; ++i)
        out << order(i, "pending", start.addSecs(3600LL * i).toString(Qt::ISODate), i);
    return out;
}

// The poller's request for the orders list, answered.
void poll() { (void)hometest::await(live_feeds::fetch(LivePoller::Feed::Orders, QString())); }

// Drags a card left past the action's width and lets go.
void swipeAway(NuvexSwipeAction* swipe) {
    swipe->onDragStart();
    swipe->onDragUpdate(-120);
    swipe->onDragEnd(0);
}

// What keeps a card from showing whole: a height below what its content asks, a text outside it
// or two of its own children (texts, item rows, badge, button) over each other.
QStringList cardProblems(OrderCard* card) {
    QStringList out;
    const int needed = std::max(card->minimumSizeHint().height(),
                                card->hasHeightForWidth() ? card->heightForWidth(card->width()) : card->sizeHint().height());
    if (card->height() < needed)
        out << QStringLiteral("%1 is %2 px high, its content asks %3").arg(card->headlineText()).arg(card->height()).arg(needed);
    QList<QRect> boxes;
    for (QWidget* w : card->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->isVisibleTo(card))
            boxes << QRect(w->mapTo(card, QPoint(0, 0)), w->size());
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        if (!card->rect().contains(boxes[i]))
            out << QStringLiteral("%1: a child outside the card").arg(card->headlineText());
        for (qsizetype j = i + 1; j < boxes.size(); ++j)
            if (boxes[i].intersects(boxes[j]))
                out << QStringLiteral("%1: children %2 and %3 overlap").arg(card->headlineText()).arg(i).arg(j);
    }
    return out;
}

QStringList wholeCardProblems(OrdersPage* page) {
    QStringList out;
    for (OrderCard* card : page->cards())
        out << cardProblems(card);
    return out;
}

// Notes every card drawn in a state it should not show.
struct CardFrames : QObject {
    QStringList problems;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            if (auto* card = qobject_cast<OrderCard*>(o))
                problems << cardProblems(card);
        return false;
    }
};
} // namespace

class TestOrdersPage : public QObject {
    Q_OBJECT

private slots:
    void firstDrawStartsOneRequestAndOneSync() {
        OrdersFixture f;
        f.serveOrders(fourOrders());
        OrdersPage* page = f.openPage();
        QCOMPARE(page->stateView()->kind(), OrdersStateView::Kind::Loading);
        QCOMPARE(page->stateView()->title(), QStringLiteral("Loading your orders..."));
        QTRY_COMPARE(page->cards().size(), 4);
        QCOMPARE(f.count("GET", api("/orders")), 1);
        QTRY_COMPARE(f.count("GET", api("/stripe/sync-order-statuses")), 1);
        QVERIFY(page->statistics());
        QVERIFY(page->controls());

        // Month, sort and hiding redraw from the kept reply.
        QSignalSpy reloads(OrdersStore::instance(), &OrdersStore::requestChanged);
        f.state->orders.chooseOrdersSortOption("price_desc");
        QTRY_COMPARE(cardHeadlines(page).first(), QStringLiteral("Order #4"));
        f.state->orders.chooseOrdersMonth("2025-02");
        QTRY_COMPARE(cardHeadlines(page), QStringList{"Order #2"});
        f.state->orders.hideOrder(rec(order(2, "delivered", "", 0)));
        QTRY_COMPARE(page->stateView() ? page->stateView()->kind() : OrdersStateView::Kind::Loading,
                     OrdersStateView::Kind::Empty);
        testfx::settle();
        QCOMPARE(reloads.count(), 0);
        QCOMPARE(f.count("GET", api("/orders")), 1);
        QCOMPARE(f.count("GET", api("/stripe/sync-order-statuses")), 1);
    }

    // The workspace builds its pages ahead: the request waits until the page is on screen.
    void aPageBuiltAheadWaitsUntilShown() {
        OrdersFixture f;
        f.serveOrders(fourOrders());
        OrdersStore::instance()->discardRequest();
        auto* page = qobject_cast<OrdersPage*>(f.state->orders.buildOrdersPage(false, f.window.get()));
        testfx::settle();
        QVERIFY(!OrdersStore::instance()->request());
        QCOMPARE(f.count("GET", api("/orders")), 0);
        page->setGeometry(0, 0, 900, 720);
        page->show();
        QTRY_COMPARE(page->cards().size(), 4);
        QCOMPARE(f.count("GET", api("/orders")), 1);
    }

    // A rate-limited load is asked again only after a pause, not at once.
    void rateLimitWaitsBeforeTheSecondTry() {
        OrdersFixture f;
        const int kept = OrdersViews::ordersRetryAfterRateLimitMs();
        OrdersViews::ordersRetryAfterRateLimitMs() = 300;
        f.api.server.enqueue("GET", api("/orders"), Reply::json(429, obj({{"message", "slow down"}})));
        f.serveOrders(fourOrders());
        QElapsedTimer clock;
        clock.start();
        OrdersPage* page = f.openPage();
        QTRY_COMPARE(f.count("GET", api("/orders")), 1);
        const qint64 first = clock.elapsed();
        QTRY_COMPARE(page->cards().size(), 4);
        QCOMPARE(f.count("GET", api("/orders")), 2);
        QVERIFY2(clock.elapsed() - first >= 250, qPrintable(QString::number(clock.elapsed() - first)));
        OrdersViews::ordersRetryAfterRateLimitMs() = kept;
    }

    void secondTryAfterAFailure() {
        OrdersFixture f;
        f.api.server.enqueue("GET", api("/orders"), Reply::json(500, obj({{"message", "Database busy"}})));
        f.serveOrders(fourOrders());
        OrdersPage* page = f.openPage();
        QTRY_COMPARE(page->cards().size(), 4);
        QCOMPARE(f.count("GET", api("/orders")), 2);
        QCOMPARE(f.count("GET", api("/stripe/sync-order-statuses")), 1);
    }

    // Both tries fail: the failure as a whole, in one sentence where the orders would be (the
    // server's where the body carries one, the server named when it cannot be reached); Retry
    // loads again and shows the loading view.
    void errorViewAndRetry_data() {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("500 with a sentence") << Reply::json(500, obj({{"message", "Database busy"}})) << "Database busy.";
        QTest::newRow("500 without body") << Reply::raw(500, QByteArray()) << "The Granivo server ran into a problem. Please try again.";
        QTest::newRow("500 with a developer's text") << Reply::json(500, obj({{"message", "SQLSTATE[HY000]: General error"}}))
                                                     << "The Granivo server ran into a problem. Please try again.";
        QTest::newRow("cut-off reply")
            << Reply::raw(200, R"({"success":true,"orders":[]})", "application/json").cutAfterBytes(10)
            << "The Granivo server cannot be reached. Check your connection and try again.";
    }
    void errorViewAndRetry() {
        QFETCH(Reply, reply);
        QFETCH(QString, message);
        OrdersFixture f;
        f.api.server.on("GET", api("/orders"), reply);
        OrdersPage* page = f.openPage();
        QTRY_COMPARE_WITH_TIMEOUT(page->stateView() ? int(page->stateView()->kind()) : -1, int(OrdersStateView::Kind::Error), 10000);
        QCOMPARE(page->stateView()->title(), QStringLiteral("Error loading orders"));
        // One sentence, without developer text in front of it.
        QCOMPARE(page->stateView()->message(), message);
        QVERIFY(!page->statistics());
        QVERIFY(!page->controls());
        QCOMPARE(f.count("GET", api("/orders")), 2);

        f.api.server.on("GET", api("/orders"),
                        Reply::json(200, obj({{"success", true}, {"orders", fourOrders()}})).held());
        click(page->stateView()->retryButton());
        QTRY_COMPARE(f.api.server.heldCount(), 1);
        QCOMPARE(page->stateView()->kind(), OrdersStateView::Kind::Loading);
        f.api.server.releaseHeld();
        QTRY_COMPARE(page->cards().size(), 4);
        QCOMPARE(f.count("GET", api("/stripe/sync-order-statuses")), 2);
    }

    void replyViews_data() {
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<int>("view");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("statistics");
        QTest::newRow("success false without message") << obj({{"success", false}}) << int(OrdersStateView::Kind::Error)
                                                       << "The Granivo server sent a reply that could not be read. Please try again." << false;
        QTest::newRow("success false with message") << obj({{"success", false}, {"message", "Account locked"}})
                                                    << int(OrdersStateView::Kind::Error) << "Account locked." << false;
        QTest::newRow("success true, no orders") << obj({{"success", true}, {"orders", QVariantList{}}})
                                                 << int(OrdersStateView::Kind::Empty)
                                                 << "Your orders will appear here once you make a purchase" << true;
        // No list is no answer: never "no orders yet".
        QTest::newRow("success true without a list") << obj({{"success", true}}) << int(OrdersStateView::Kind::Error)
                                                     << "The Granivo server sent a reply that could not be read. Please try again." << false;
    }
    void replyViews() {
        QFETCH(QVariantMap, reply);
        QFETCH(int, view);
        QFETCH(QString, message);
        QFETCH(bool, statistics);
        OrdersFixture f;
        f.api.server.on("GET", api("/orders"), Reply::json(200, reply));
        OrdersPage* page = f.openPage();
        QTRY_VERIFY(page->stateView() && page->stateView()->kind() != OrdersStateView::Kind::Loading);
        QCOMPARE(int(page->stateView()->kind()), view);
        QCOMPARE(page->stateView()->message(), message);
        QCOMPARE(bool(page->statistics()), statistics);
        QCOMPARE(bool(page->controls()), statistics);
        if (statistics) {
            QCOMPARE(page->statistics()->ordersCountText(), QStringLiteral("0"));
            QCOMPARE(page->statistics()->totalSpentText(), f.state->formatCurrency(Money()));
            QVERIFY(!page->statistics()->chart());
        }
    }

    // The workspace's refresh keeps the last statistics and controls above the loading view.
    void refreshKeepsLastReplyAbove() {
        OrdersFixture f;
        f.serveOrders(fourOrders());
        OrdersPage* page = f.openPage();
        QTRY_COMPARE(page->cards().size(), 4);
        f.api.server.on("GET", api("/orders"),
                        Reply::json(200, obj({{"success", true}, {"orders", QVariantList{fourOrders().first()}}})).held());
        bool refreshed = false;
        [](MyHomePageState* s, bool* done) -> QCoro::Task<void> {
            co_await s->orders.refreshOrders();
            *done = true;
        }(f.state, &refreshed);
        QTRY_COMPARE(f.api.server.heldCount(), 1);
        QTRY_COMPARE(page->stateView() ? int(page->stateView()->kind()) : -1, int(OrdersStateView::Kind::Loading));
        QVERIFY(page->statistics());
        QCOMPARE(page->statistics()->ordersCountText(), QStringLiteral("4"));
        QVERIFY(page->controls());
        QVERIFY(!refreshed);
        f.api.server.releaseHeld();
        QTRY_VERIFY(refreshed);
        QTRY_COMPARE(page->cards().size(), 1);
        QCOMPARE(page->statistics()->ordersCountText(), QStringLiteral("1"));
    }

    // A change reported by the order sheet loads again at once; the sheet closing alone does not.
    void orderSheetChangeReloads() {
        OrdersFixture f;
        f.serveOrders(fourOrders());
        RecordingOrderSheets sheets;
        OrdersPage* page = f.openPage();
        QTRY_COMPARE(page->cards().size(), 4);
        click(page->cards().first()->viewDetailsButton());
        QCOMPARE(sheets.opened.size(), 1);
        const std::function<void()> reportChange = sheets.opened.first().onOrderUpdated;
        QVERIFY(reportChange);
        {
            QSignalSpy reloads(OrdersStore::instance(), &OrdersStore::requestChanged);
            testfx::settle();
            QCOMPARE(reloads.count(), 0);   // opening the sheet loads nothing
        }
        QCOMPARE(f.count("GET", api("/orders")), 1);
        f.api.server.on("GET", api("/orders"), Reply::json(200, obj({{"success", true}, {"orders", fourOrders()}})).held());
        reportChange();
        QTRY_COMPARE(f.api.server.heldCount(), 1);
        QCOMPARE(page->stateView()->kind(), OrdersStateView::Kind::Loading);
        f.api.server.releaseHeld();
        QTRY_COMPARE(page->cards().size(), 4);
        QCOMPARE(f.count("GET", api("/orders")), 2);
    }

    // A purchase in the checkout the home page opened loads the orders again: at once when the
    // page is on screen, else when it is next shown (it had kept the list from before).
    void aPurchaseReloadsTheOrders_data() {
        QTest::addColumn<bool>("shownDuringPurchase");
        QTest::newRow("page shown") << true;
        QTest::newRow("page hidden, then shown") << false;
    }
    void aPurchaseReloadsTheOrders() {
        QFETCH(bool, shownDuringPurchase);
        OrdersFixture f;
        f.serveOrders({fourOrders().first()});
        OrdersPage* page = f.openPage();
        QTRY_COMPARE(page->cards().size(), 1);
        if (!shownDuringPurchase)
            page->hide();   // the user goes shopping on another page
        f.serveOrders(fourOrders());

        cart::CartLine line;
        line.productId = 12;
        line.quantity = 2;
        f.state->showCheckoutModal(false, {line}, Money::fromMinor(2000));
        CheckoutModalState* checkout = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (checkout = f.window->findChild<CheckoutModalState*>()) != nullptr; }, 5000));
        checkout->params().onOrderComplete();
        if (!shownDuringPurchase) {
            testfx::settle();
            QVERIFY(!OrdersStore::instance()->request());   // the kept list is dropped, and nothing loads off screen
            QCOMPARE(f.count("GET", api("/orders")), 1);
            page->show();
        }
        QTRY_COMPARE(page->cards().size(), 4);
        QCOMPARE(f.count("GET", api("/orders")), 2);
        QCOMPARE(page->statistics()->ordersCountText(), QStringLiteral("4"));
    }

    // An order the store does not hold (the account changed under the tap) opens no blank sheet:
    // the tap says so.
    void anOrderNotHeldSaysSo() {
        OrdersFixture f;
        f.serveOrders(fourOrders());
        OrdersPage* page = f.openPage();
        QTRY_COMPARE(page->cards().size(), 4);
        f.state->openOrderDetails(987654, {}, {});
        QCOMPARE(f.banner(), QStringLiteral("Order Details is not available yet"));
        QCOMPARE(OrdersFixture::openSheets(), 0);
    }

    void cardEntrances() {
        OrdersFixture f;
        f.serveOrders(fourOrders());
        OrdersPage* page = f.openPage();
        QTRY_COMPARE(page->cards().size(), 4);
        const auto entranceOf = [](OrderCard* card) { return qobject_cast<NuvexEntrance*>(card->parentWidget()); };
        const auto pinned = [](NuvexEntrance* e, int durationMs, QPointF offset) {
            QVERIFY(e);
            QCOMPARE(e->params().durationMs, durationMs);
            QCOMPARE(e->params().delayMs, 0);
            QCOMPARE(e->params().offset, offset);
            QCOMPARE(e->params().relativeOffset, QPointF());
            QCOMPARE(e->params().slideCurve, toolkit::curves::easeOutCubic());
            QCOMPARE(e->params().fadeCurve, toolkit::curves::easeOutCubic());
        };
        pinned(entranceOf(page->cards().at(0)), 400, QPointF(0, -30));
        pinned(entranceOf(page->cards().at(1)), 500, QPointF(0, 30));
        pinned(entranceOf(page->cards().at(3)), 700, QPointF(0, 30));
        // The title slides in from the left.
        pinned(qobject_cast<NuvexEntrance*>(page->header()), 400, QPointF(-30, 0));
        // Only finished orders can be swiped away.
        QCOMPARE(page->findChildren<SwipeToHideOrder*>().size(), 1);
        QVERIFY(page->findChild<SwipeToHideOrder*>(QStringLiteral("swipe_2")));
    }

    // A refresh that brings an order with another status and more item lines draws its card whole,
    // from its first frame on: as tall as its content asks, and no two of its texts over each other.
    void refreshedCardKeepsItsContentWhole() {
        OrdersFixture f;
        f.serveOrders({order(2, "confirmed", "2025-03-01T10:00:00Z", 240), order(1, "delivered", "2025-02-01T10:00:00Z", 240)});
        OrdersPage* page = f.openPage();
        QTRY_COMPARE(page->cards().size(), 2);
        QTRY_COMPARE(NuvexEntrance::runningCount(), 0);
        CardFrames frames;
        qApp->installEventFilter(&frames);
        const QVariantList lines{item("Malting Barley", 20, 240), item("Winter Wheat", 5, 60), item("Rye", 3, 30),
                                 item("Oats", 1, 10)};
        f.serveOrders({order(2, "shipped", "2025-03-01T10:00:00Z", 340, {{"items", lines}}),
                       order(1, "delivered", "2025-02-01T10:00:00Z", 240)});
        bool refreshed = false;
        [](MyHomePageState* s, bool* done) -> QCoro::Task<void> {
            co_await s->orders.refreshOrders();
            *done = true;
        }(f.state, &refreshed);
        QTRY_VERIFY(refreshed);
        QTRY_VERIFY(!page->cards().isEmpty() && page->cards().first()->headlineText() == QStringLiteral("Order #2") &&
                    page->cards().first()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size() >= 11);
        QCOMPARE(page->cards().size(), 2);
        // The first frame drawn after the new list came in.
        const QStringList atOnce = wholeCardProblems(page);
        QVERIFY2(atOnce.isEmpty(), qPrintable(atOnce.join(QStringLiteral("; "))));
        QTRY_COMPARE(NuvexEntrance::runningCount(), 0);
        testfx::settle();   // the frames the last step asked for are drawn
        qApp->removeEventFilter(&frames);
        QVERIFY2(frames.problems.isEmpty(), qPrintable(frames.problems.join(QStringLiteral("; "))));
        const QStringList settled = wholeCardProblems(page);
        QVERIFY2(settled.isEmpty(), qPrintable(settled.join(QStringLiteral("; "))));
    }

    // Swiped away: gone from the list, stored for the user, and still hidden after a restart;
    // the same id on an order that is no longer final shows again.
    void hidingAFinishedOrder() {
        OrdersFixture f;
        f.serveOrders(fourOrders());
        OrdersPage* page = f.openPage();
        QTRY_COMPARE(page->cards().size(), 4);
        swipeAway(page->findChild<SwipeToHideOrder*>(QStringLiteral("swipe_2"))->swipe());
        QTRY_COMPARE(cardHeadlines(page), (QStringList{"Order #1", "Order #3", "Order #4"}));
        QCOMPARE(OrdersStore::instance()->hiddenIds(), QSet<QString>{"2"});
        QTRY_COMPARE(f.prefs()->getStringList("dismissed_order_ids_mia").value_or(QStringList{}), QStringList{"2"});
        // The statistics still count it.
        QCOMPARE(page->statistics()->ordersCountText(), QStringLiteral("4"));

        SafePrefs::resetForTesting(f.dir.filePath(QStringLiteral("prefs.json")));
        OrdersStore::instance()->setHidden({});
        hometest::await(f.state->orders.loadDismissedOrderIds(QStringLiteral("Mia")));
        QTRY_COMPARE(cardHeadlines(page), (QStringList{"Order #1", "Order #3", "Order #4"}));

        QVariantList reopened = fourOrders();
        QVariantMap second = reopened.at(1).toMap();
        second.insert("status", "pending");
        reopened[1] = second;
        f.serveOrders(reopened);
        f.state->orders.discardOrdersRequest();
        QTRY_COMPARE(cardHeadlines(page), (QStringList{"Order #1", "Order #2", "Order #3", "Order #4"}));
    }

    // Every reply that lists the orders reaches the open page (here the poller's): a new order
    // is put in its place, a changed one drawn again, a removed one taken out, and the totals
    // follow; the other cards stay the widgets they were, the focused one with its focus.
    void aPollReachesTheOpenPage() {
        OrdersFixture f;
        f.serveOrders(fourOrders());
        OrdersPage* page = f.openPage();
        QTRY_COMPARE(page->cards().size(), 4);
        QPointer<OrderCard> first = cardOf(page, 1), third = cardOf(page, 3), fourth = cardOf(page, 4);
        third->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), third.data());

        QVariantList next = fourOrders();
        next.removeAt(1);                                                             // order 2 went
        next[2] = order(4, "delivered", "2024-12-01T10:00:00Z", 40);                  // order 4 moved on
        next.prepend(order(5, "pending", "2025-04-01T10:00:00Z", 50, {{"payment_status", "paid"}}));   // a new one
        f.serveOrders(next);
        poll();
        QTRY_COMPARE(cardHeadlines(page), (QStringList{"Order #5", "Order #1", "Order #3", "Order #4"}));
        QCOMPARE(cardOf(page, 1), first.data());
        QCOMPARE(cardOf(page, 3), third.data());
        QCOMPARE(QApplication::focusWidget(), third.data());
        QVERIFY(!fourth || cardOf(page, 4) != fourth.data());
        QCOMPARE(cardOf(page, 4)->badge().text, QStringLiteral("DELIVERED"));
        QCOMPARE(page->statistics()->ordersCountText(), QStringLiteral("4"));
        QCOMPARE(page->statistics()->totalSpentText(), f.state->formatCurrency(Money::fromMinor(5000)));
        // The page's own request was not made again: it shows what the store holds.
        QCOMPARE(f.count("GET", api("/orders")), 2);
        QVERIFY(page->stateView() == nullptr);
    }

    // A long list makes cards only near the screen; scrolled to its end, the last rows are made
    // and the first let go.
    void rowsAreMadeAsTheyComeIntoView() {
        OrdersFixture f;
        f.serveOrders(hourlyOrders(400));
        OrdersPage* page = f.openPage();
        QTRY_VERIFY(!page->cards().isEmpty());
        QTRY_COMPARE(page->cards().first()->order().id, qint64(400));
        testfx::settle();   // the rows a screen ahead come a few per turn
        QVERIFY2(page->cards().size() < 20, qPrintable(QString::number(page->cards().size())));
        QScrollBar* bar = page->scrollArea()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 400 * 100);
        bar->setValue(bar->maximum());
        QTRY_VERIFY(page->list()->cardOf(1));
        QTRY_VERIFY(!page->list()->cardOf(400));
        QVERIFY2(page->cards().size() < 30, qPrintable(QString::number(page->cards().size())));
        // Every card made stands where its row is, in the list's order.
        const QList<OrderCard*> made = page->cards();
        for (qsizetype i = 1; i < made.size(); ++i)
            QVERIFY(made[i]->mapTo(page->list(), QPoint()).y() > made[i - 1]->mapTo(page->list(), QPoint()).y());
    }

    // Each row is one keyboard stop naming the order's number, status, total and date; Tab goes
    // from row to row (rows further down are made as Tab reaches them) and Enter opens the order.
    void tabReachesEachRowAndEnterOpensIt() {
        OrdersFixture f;
        RecordingOrderSheets sheets;
        f.serveOrders(hourlyOrders(40));
        OrdersPage* page = f.openPage();
        QTRY_VERIFY(!page->cards().isEmpty());
        OrderCard* top = page->cards().first();
        QCOMPARE(top->order().id, qint64(40));
        QCOMPARE(top->accessibleName(), QStringList({top->headlineText(), top->badge().text,
                                                     QStringLiteral("Total ") + top->totalText(), top->dateText()})
                                            .join(QStringLiteral(", ")));
        QVERIFY(top->accessibleName().startsWith(QStringLiteral("Order #40, PROCESSING, Total ")));
        QCOMPARE(top->viewDetailsButton()->focusPolicy(), Qt::NoFocus);
        top->setFocus(Qt::TabFocusReason);
        for (qint64 id = 39; id >= 1; --id) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            auto* focused = qobject_cast<OrderCard*>(QApplication::focusWidget());
            QVERIFY2(focused, qPrintable(QStringLiteral("after order %1: %2").arg(id + 1).arg(
                                  QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing")));
            QCOMPARE(focused->order().id, id);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(qobject_cast<OrderCard*>(QApplication::focusWidget())->order().id, qint64(2));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(sheets.opened.size(), 1);
        QCOMPARE(sheets.opened.first().orderId, qint64(2));
    }

    // A 200 reply of the wrong shape is a failure: its sentence and Retry over the orders held,
    // which stay on screen; Retry with a good answer takes the sentence away.
    void aWrongShapeKeepsTheLastOrders_data() {
        QTest::addColumn<QVariantMap>("reply");
        QTest::newRow("success false") << obj({{"success", false}});
        QTest::newRow("orders not a list") << obj({{"success", true}, {"orders", "none"}});
        QTest::newRow("orders an object") << obj({{"success", true}, {"orders", obj({{"id", 1}})}});
        QTest::newRow("no orders") << obj({{"success", true}});
    }
    void aWrongShapeKeepsTheLastOrders() {
        QFETCH(QVariantMap, reply);
        OrdersFixture f;
        f.serveOrders(fourOrders());
        OrdersPage* page = f.openPage();
        QTRY_COMPARE(page->cards().size(), 4);
        f.api.server.on("GET", api("/orders"), Reply::json(200, reply));
        f.state->orders.discardOrdersRequest();
        QTRY_VERIFY_WITH_TIMEOUT(page->failureNotice(), 10000);
        const QString said = page->failureNotice()->message();
        QVERIFY(!said.isEmpty());
        QVERIFY2(said.endsWith(u'.') && !said.contains(QLatin1String("Exception")), qPrintable(said));
        QCOMPARE(cardHeadlines(page), (QStringList{"Order #1", "Order #2", "Order #3", "Order #4"}));
        QCOMPARE(page->statistics()->ordersCountText(), QStringLiteral("4"));
        QVERIFY(!page->stateView());
        // A poll of the same shape changes nothing shown.
        poll();
        QCOMPARE(page->cards().size(), 4);

        f.serveOrders(fourOrders());
        click(page->failureNotice()->retryButton());
        QTRY_VERIFY(!page->failureNotice());
        QTRY_COMPARE(page->cards().size(), 4);
    }

    void signedOutDrawStartsNothing() {
        OrdersFixture f;
        f.state->session.edit([&](SignInSession& next) { next.isLoggedIn = false; });
        OrdersStore::instance()->discardRequest();
        auto* page = new OrdersPage(&f.state->orders, false, f.window.get());
        page->show();
        testfx::settle();
        QVERIFY(!OrdersStore::instance()->request());
        // A refresh signed out replaces the request, which fails without sending anything.
        ApiService::resetForTesting();
        hometest::await(f.state->orders.refreshOrders());
        QVERIFY(OrdersStore::instance()->request());
        // The client's "User is not logged in" reads as the table's sentence.
        QCOMPARE(OrdersStore::instance()->request()->error(), AppLocalizations().pleaseLoginFirst() + u'.');
        QCOMPARE(f.count("GET", api("/orders")), 0);
    }
};

QTEST_MAIN(TestOrdersPage)
#include "tst_orders_page.moc"
