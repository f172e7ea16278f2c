// The poller's schedule: which feed is asked how often in each state of the window and the
// views, how failures and "slow down" answers stretch the pause, and that nothing is asked while
// the window is hidden or nobody is signed in.
#include <QTest>

#include "services/desktop_notifier.h"
#include "services/live_poller.h"

using Feed = LivePoller::Feed;
using Outcome = LivePoller::Outcome;

namespace {
struct Views {
    QObject conversation, list, ordersPage;
    bool conversationShown = false, listShown = false, ordersShown = false;
    Views() {
        LivePoller::watch(Feed::Messages, QStringLiteral("hofmann_farm"), &conversation, [this] { return conversationShown; });
        LivePoller::watch(Feed::Conversations, {}, &list, [this] { return listShown; });
        LivePoller::watch(Feed::Orders, {}, &ordersPage, [this] { return ordersShown; });
    }
};
}  // namespace

class TstLivePoller : public QObject {
    Q_OBJECT
private slots:
    void intervals_data() {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("conversation");
        QTest::addColumn<bool>("list");
        QTest::addColumn<bool>("ordersPage");
        QTest::addColumn<bool>("liveOrders");
        QTest::addColumn<QList<int>>("messagesConversationsOrders");
        // The list is asked at a slower pace while nothing of messaging is open: a message still
        // announces itself.
        QTest::newRow("signed in, nothing open, no live order") << true << true << false << false << false << false
                                                                << QList<int>{0, 60000, 0};
        QTest::newRow("signed in, a live order elsewhere") << true << true << false << false << false << true
                                                           << QList<int>{0, 60000, 60000};
        QTest::newRow("orders page with a live order") << true << true << false << false << true << true
                                                       << QList<int>{0, 60000, 10000};
        // The open page follows the whole list: an order placed elsewhere shows within a poll.
        QTest::newRow("orders page, no live order") << true << true << false << false << true << false
                                                    << QList<int>{0, 60000, 10000};
        QTest::newRow("conversation open") << true << true << true << false << false << false << QList<int>{5000, 30000, 0};
        QTest::newRow("conversation list open") << true << true << false << true << false << false << QList<int>{0, 30000, 0};
        QTest::newRow("all of it") << true << true << true << true << true << true << QList<int>{5000, 30000, 10000};
        QTest::newRow("minimised") << false << true << true << true << true << true << QList<int>{0, 0, 0};
        QTest::newRow("signed out") << true << false << true << true << true << true << QList<int>{0, 0, 0};
    }
    void intervals() {
        QFETCH(bool, liveOrders);
        Views views;
        QFETCH(bool, conversation);
        QFETCH(bool, list);
        QFETCH(bool, ordersPage);
        views.conversationShown = conversation;
        views.listShown = list;
        views.ordersShown = ordersPage;
        LivePoller poller([](Feed, QString) -> QCoro::Task<Outcome> { co_return Outcome::Ok; }, [&] { return liveOrders; });
        QFETCH(bool, shown);
        QFETCH(bool, signedIn);
        poller.setPresence(shown, signedIn);
        QCOMPARE(poller.isRunning(), shown && signedIn);
        const QList<int> got{poller.intervalMs(Feed::Messages, QStringLiteral("hofmann_farm")),
                             poller.intervalMs(Feed::Conversations), poller.intervalMs(Feed::Orders)};
        QTEST(got, "messagesConversationsOrders");
    }

    // Failures double the pause up to 16 times; a "slow down" answer is at least 4 times; the
    // first answer that works brings the pace back. Time runs 1000 times as fast here.
    void backsOffAndRecovers_data() {
        QTest::addColumn<QList<int>>("outcomes");   // Outcome values, one per request
        QTest::addColumn<QList<int>>("pauses");     // the pause after each of them
        QTest::newRow("failures") << QList<int>{int(Outcome::Failed), int(Outcome::Failed), int(Outcome::Failed), int(Outcome::Failed),
                                                int(Outcome::Failed), int(Outcome::Ok)}
                                  << QList<int>{10000, 20000, 40000, 80000, 80000, 5000};
        QTest::newRow("rate limited") << QList<int>{int(Outcome::RateLimited), int(Outcome::RateLimited), int(Outcome::Ok)}
                                      << QList<int>{20000, 20000, 5000};
    }
    void backsOffAndRecovers() {
        QFETCH(QList<int>, outcomes);
        QFETCH(QList<int>, pauses);
        LivePoller::setTimeScaleForTesting(0.001);
        Views views;
        views.conversationShown = true;
        int asked = 0;
        // The pause in force as each later request goes out: read by the request itself, so a
        // busy machine cannot step past one while the test looks.
        QList<int> seen;
        LivePoller* self = nullptr;
        LivePoller poller(
            [&](Feed feed, QString) -> QCoro::Task<Outcome> {
                if (feed != Feed::Messages)
                    co_return Outcome::Ok;
                if (asked > 0 && self)
                    seen << self->intervalMs(Feed::Messages, QStringLiteral("hofmann_farm"));
                co_return Outcome(outcomes.value(asked++, int(Outcome::Ok)));
            },
            [] { return false; });
        self = &poller;
        poller.setPresence(true, true);
        QTRY_VERIFY_WITH_TIMEOUT(seen.size() >= pauses.size(), 10000);
        QCOMPARE(seen.mid(0, pauses.size()), pauses);
        LivePoller::setTimeScaleForTesting(1.0);
    }

    // Minimised or signed out, the poller asks nothing; shown again it goes on.
    void stopsWhileHiddenOrSignedOut() {
        LivePoller::setTimeScaleForTesting(0.001);
        Views views;
        views.conversationShown = true;
        LivePoller poller([](Feed, QString) -> QCoro::Task<Outcome> { co_return Outcome::Ok; }, [] { return false; });
        poller.setPresence(true, true);
        QTRY_VERIFY_WITH_TIMEOUT(poller.requestsStarted(Feed::Messages) >= 2, 2000);
        for (const auto& [shown, signedIn] : {std::pair{false, true}, std::pair{true, false}}) {
            poller.setPresence(shown, signedIn);
            QVERIFY(!poller.isRunning());
            const int before = poller.requestsStarted(Feed::Messages);
            // Twelve pauses of the conversation at this pace: none may start a request.
            QVERIFY2(!QTest::qWaitFor([&] { return poller.requestsStarted(Feed::Messages) != before; }, 60),
                     "a request started while hidden or signed out");
        }
        poller.setPresence(true, true);
        const int before = poller.requestsStarted(Feed::Messages);
        QTRY_VERIFY_WITH_TIMEOUT(poller.requestsStarted(Feed::Messages) > before, 2000);
        LivePoller::setTimeScaleForTesting(1.0);
    }

    // A notice goes to the sink in place; with none and no session bus it is dropped quietly.
    void desktopNoticeGoesToTheSink() {
        QStringList got;
        DesktopNotifier::setSinkForTesting([&](const QString& summary, const QString& body) { got << summary + " | " + body; });
        DesktopNotifier::notify(QStringLiteral("Driver Arrived"), QStringLiteral("Order Details #12"));
        QCOMPARE(got, QStringList{"Driver Arrived | Order Details #12"});
        DesktopNotifier::setSinkForTesting({});
    }
};

QTEST_GUILESS_MAIN(TstLivePoller)
#include "tst_live_poller.moc"
