// How many requests the live poller sends per minute in each state: the window shown or not,
// signed in or not, which views are open, and a server that fails or asks to slow down. The
// poller runs its real schedule with time running 100 times as fast, for ten minutes of its
// time per state, against a stand-in server that counts; the table gives requests per minute.
#include <cstdio>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "services/live_poller.h"

using Feed = LivePoller::Feed;
using Outcome = LivePoller::Outcome;

namespace {

struct State {
    const char* name;
    bool shown, signedIn, conversation, list, ordersInView, liveOrders;
    Outcome answer;
};

constexpr double kScale = 0.01;     // 1 s of the poller's time is 10 ms
constexpr int kMinutes = 10;

void run(const State& s) {
    QObject conversation, list, orders;
    LivePoller::watch(Feed::Messages, QStringLiteral("hofmann_farm"), &conversation, [&] { return s.conversation; });
    LivePoller::watch(Feed::Conversations, {}, &list, [&] { return s.list; });
    LivePoller::watch(Feed::Orders, {}, &orders, [&] { return s.ordersInView; });
    LivePoller poller([&](Feed, QString) -> QCoro::Task<Outcome> { co_return s.answer; }, [&] { return s.liveOrders; });
    poller.setPresence(s.shown, s.signedIn);
    QElapsedTimer wall;
    wall.start();
    const qint64 runMs = qint64(kMinutes * 60'000 * kScale);
    while (wall.elapsed() < runMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The poller's own clock is its ticks: what it counted in ten of its minutes.
    const double minutes = double(wall.elapsed()) / (60'000 * kScale);
    const int m = poller.requestsStarted(Feed::Messages), c = poller.requestsStarted(Feed::Conversations),
              o = poller.requestsStarted(Feed::Orders);
    std::printf("| %-44s | %8.1f | %13.1f | %6.1f | %5.1f |\n", s.name, m / minutes, c / minutes, o / minutes,
                (m + c + o) / minutes);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    LivePoller::setTimeScaleForTesting(kScale);
    const State states[] = {
        {"signed in, nothing open, no live order", true, true, false, false, false, false, Outcome::Ok},
        {"signed in, a live order, Orders page closed", true, true, false, false, false, true, Outcome::Ok},
        {"Orders page or order sheet open, live order", true, true, false, false, true, true, Outcome::Ok},
        {"Messages page open", true, true, false, true, false, false, Outcome::Ok},
        {"conversation open", true, true, true, false, false, false, Outcome::Ok},
        {"conversation + order sheet open, live order", true, true, true, true, true, true, Outcome::Ok},
        {"the same, every request fails", true, true, true, true, true, true, Outcome::Failed},
        {"the same, every request answered 429", true, true, true, true, true, true, Outcome::RateLimited},
        {"the same, window minimised", false, true, true, true, true, true, Outcome::Ok},
        {"the same, signed out", true, false, true, true, true, true, Outcome::Ok},
    };
    std::printf("Requests per minute (%d minutes of poller time per state)\n\n", kMinutes);
    std::printf("| %-44s | %8s | %13s | %6s | %5s |\n", "state", "messages", "conversations", "orders", "all");
    std::printf("|%s|%s|%s|%s|%s|\n", "----------------------------------------------", "----------", "---------------",
                "--------", "-------");
    for (const State& s : states)
        run(s);
    return 0;
}
