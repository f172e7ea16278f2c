/*
 * Decides once per logical second which feeds are due and starts their requests. The timer runs
 * only while the window is shown and someone is signed in. Each tick asks for every feed's
 * interval, which depends on the views watching it and on recent failures, and adds to its waiting
 * time until that interval is reached. The answer resets the wait and sets the failure count that
 * stretches the next interval. Watches are shared by all pollers, schedules belong to one.
 */
#include "services/live_poller.h"
#include "services/waiting.h"

#include <algorithm>

#include <QTimer>

namespace {
double& timeScale() {
    static double scale = 1.0;
    return scale;
}
// The schedule advances in steps of one second of logical time.
constexpr int kStepMs = 1000;
}  // namespace

// Takes effect only for pollers constructed afterwards, since the constructor reads the scale
// once.
void LivePoller::setTimeScaleForTesting(double factor) { timeScale() = factor; }

LivePoller::LivePoller(Fetch fetch, LiveOrders liveOrders, QObject* parent)
    : QObject(parent), m_fetch(std::move(fetch)), m_liveOrders(std::move(liveOrders)) {
    m_tick = new QTimer(this);
    // Only real time is scaled: with a factor of 0.01 a tick comes every 10 ms but still counts as
    // one second. At least 1 ms is kept, because a zero interval would fire on every pass of the
    // event loop.
    m_tick->setInterval(std::max(1, int(kStepMs * timeScale())));
    m_tick->setTimerType(Qt::CoarseTimer);
    connect(m_tick, &QTimer::timeout, this, &LivePoller::tick);
}

// Requests under way share this flag and can outlive the poller; they read it before touching any
// member.
LivePoller::~LivePoller() { *m_alive = false; }

void LivePoller::setPresence(bool windowShown, bool signedIn) {
    if (m_signedIn && !signedIn) {
        // The next account starts its own schedule; the views that watch stay registered.
        m_due.clear();
    }
    m_shown = windowShown;
    m_signedIn = signedIn;
    const bool run = m_shown && m_signedIn;
    // A running timer is left alone, because start() would begin its interval anew and delay the
    // next tick.
    if (run && !m_tick->isActive())
        m_tick->start();
    else if (!run)
        m_tick->stop();
}

bool LivePoller::isRunning() const { return m_tick->isActive(); }

// A static inside the function, so a view can register whether or not a poller exists yet.
QList<LivePoller::Watch>& LivePoller::watches() {
    static QList<Watch> list;
    return list;
}

// Entries whose owner is gone are dropped here and on each tick, so a view need not unregister. An
// empty inView counts as in view.
void LivePoller::watch(Feed feed, const QString& key, QObject* owner, std::function<bool()> inView) {
    QList<Watch>& list = watches();
    list.erase(std::remove_if(list.begin(), list.end(), [](const Watch& w) { return !w.owner; }), list.end());
    list.append({feed, key, owner, std::move(inView)});
}

// The feed's number in front keeps equal keys of different feeds apart.
QString LivePoller::slot(Feed feed, const QString& key) { return QString::number(int(feed)) + QLatin1Char(':') + key; }

// The pause before any stretching; 0 means the feed is not to be polled now.
int LivePoller::baseMs(Feed feed, const QString& key) const {
    if (!m_shown || !m_signedIn)
        return 0;
    // A null k matches any key of the feed.
    const auto watched = [&](Feed f, const QString* k) {
        const QList<Watch>& list = watches();
        return std::any_of(list.cbegin(), list.cend(), [&](const Watch& w) {
            return w.owner && w.feed == f && (!k || w.key == *k) && (!w.inView || w.inView());
        });
    };
    switch (feed) {
    case Feed::Messages:
        return watched(Feed::Messages, &key) ? messagesMs : 0;
    case Feed::Conversations:
        // An open conversation also speeds up the list, not just an open list.
        return watched(Feed::Conversations, nullptr) || watched(Feed::Messages, nullptr) ? conversationsMs : conversationsIdleMs;
    case Feed::Orders:
        // The open Orders page follows the whole list (a new order placed elsewhere, its totals);
        // out of view only orders on their way are followed.
        if (watched(Feed::Orders, nullptr))
            return ordersInViewMs;
        // Without this callback, orders are polled as if some were on their way.
        if (m_liveOrders && !m_liveOrders())
            return 0;
        return ordersMs;
    }
    return 0;
}

int LivePoller::intervalMs(Feed feed, const QString& key) const {
    const int base = baseMs(feed, key);
    if (base == 0)
        return 0;
    const Due due = m_due.value(slot(feed, key));
    // Doubles per failure in a row: none gives 1, one gives 2, two give 4, up to maxStretch. A
    // first rate limit counts as one failure, so its 2 is raised to 4 below.
    int stretch = 1;
    for (int i = 0; i < due.failures && stretch < maxStretch; ++i)
        stretch *= 2;
    // A server that asked us to slow down hears from us a quarter as often at least.
    if (due.rateLimited)
        stretch = std::max(stretch, 4);
    return base * std::min(stretch, maxStretch);
}

// Conversations and orders are always candidates, and intervalMs() decides whether they run.
// Messages appear once per key, even when several views watch the same one.
QList<QPair<LivePoller::Feed, QString>> LivePoller::activeFeeds() {
    QList<QPair<Feed, QString>> out{{Feed::Conversations, QString()}, {Feed::Orders, QString()}};
    for (const Watch& w : watches())
        if (w.owner && w.feed == Feed::Messages && !out.contains(qMakePair(Feed::Messages, w.key)))
            out.append({Feed::Messages, w.key});
    return out;
}

void LivePoller::tick() {
    QList<Watch>& list = watches();
    list.erase(std::remove_if(list.begin(), list.end(), [](const Watch& w) { return !w.owner; }), list.end());
    for (const auto& [feed, key] : activeFeeds()) {
        const int interval = intervalMs(feed, key);
        Due& due = m_due[slot(feed, key)];
        if (interval == 0) {
            // Not followed now: when it is again, it waits its full pause from then.
            due.waitedMs = 0;
            continue;
        }
        // No time is counted while a request is out, so a slow server never has two requests for
        // the same slot from this schedule.
        if (due.inFlight)
            continue;
        // With an interval of 5000 the request starts on the fifth tick.
        due.waitedMs += kStepMs;
        if (due.waitedMs >= interval)
            start(feed, key);
    }
}

void LivePoller::start(Feed feed, const QString& key) {
    const QString id = slot(feed, key);
    // Set before the signal and the fetch, so nothing they trigger can make a tick start this slot
    // again.
    m_due[id].inFlight = true;
    ++m_started[feed];
    emit requestStarted(feed, key);
    const std::weak_ptr<bool> alive = m_alive;
    // The lambda captures nothing and takes all it needs as parameters. Those are kept in the
    // coroutine's frame, while captures would vanish with the temporary lambda at the first
    // suspension.
    [](LivePoller* self, std::weak_ptr<bool> alive, QString id, QCoro::Task<Outcome> task) -> QCoro::Task<void> {
        Outcome outcome = Outcome::Failed;
        try {
            outcome = co_await std::move(task);
        } catch (...) {
            waiting::rethrowIfCancelled();
            outcome = Outcome::Failed;
        }
        // The poller may be gone by now, so self must not be used before this check.
        const auto living = alive.lock();
        if (!living || !*living)
            co_return;
        Due& due = self->m_due[id];
        due.inFlight = false;
        // The pause runs from the answer, not from the moment the request was sent.
        due.waitedMs = 0;
        due.rateLimited = outcome == Outcome::RateLimited;
        // A rate limit counts as a failure too; one good answer brings the interval back to its
        // base.
        due.failures = outcome == Outcome::Ok ? 0 : due.failures + 1;
    }(this, alive, id, m_fetch(feed, key));
}
