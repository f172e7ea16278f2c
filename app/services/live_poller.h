#pragma once

#include <functional>

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

class QTimer;

// The platform has no push service: what changes on the server while the buyer looks is asked
// for on a schedule. An open conversation every 5 s, the conversation list every 30 s while it or
// a conversation is open, orders in a live state every 10 s while their sheet or the Orders page
// is open and every 60 s otherwise. Nothing while the window is hidden or minimised or nobody is
// signed in; a failure or a "slow down" answer stretches the pause, a success ends the stretch.
class LivePoller : public QObject {
    Q_OBJECT
public:
    enum class Feed { Messages, Conversations, Orders };
    Q_ENUM(Feed)
    enum class Outcome { Ok, Failed, RateLimited };

    static constexpr int messagesMs = 5'000;
    static constexpr int conversationsMs = 30'000;
    // Nothing of messaging on screen: the list is still asked, so that a message announces itself.
    static constexpr int conversationsIdleMs = 60'000;
    static constexpr int ordersInViewMs = 10'000;
    static constexpr int ordersMs = 60'000;
    static constexpr int maxStretch = 16;   // a failing feed waits at most 16 times its pause

    // What a feed asks the server; the key is the conversation's id for Messages, empty otherwise.
    using Fetch = std::function<QCoro::Task<Outcome>(Feed feed, QString key)>;
    // Whether any order is in a live state (or none is known yet, so the list must be asked).
    using LiveOrders = std::function<bool()>;

    explicit LivePoller(Fetch fetch, LiveOrders liveOrders, QObject* parent = nullptr);
    ~LivePoller() override;

    // The window is shown and not minimised; someone is signed in.
    void setPresence(bool windowShown, bool signedIn);
    bool isRunning() const;

    // A view that wants a feed followed while it lives and `inView` says it is on screen: an open
    // conversation (Messages, its id), the conversation list (Conversations), the Orders page or
    // an order's sheet (Orders, a list view: faster pace).
    // Views register whether or not a poller runs yet; each poller reads the same registrations.
    static void watch(Feed feed, const QString& key, QObject* owner, std::function<bool()> inView);

    // The pause in force for a feed now (0: not asked at all).
    int intervalMs(Feed feed, const QString& key = {}) const;
    // The requests started so far, per feed.
    int requestsStarted(Feed feed) const { return m_started.value(feed); }

    // Scales every pause (1.0 = as shipped); the constants stay as they are.
    static void setTimeScaleForTesting(double factor);

signals:
    void requestStarted(LivePoller::Feed feed, const QString& key);

private:
    struct Watch {
        Feed feed;
        QString key;
        QPointer<QObject> owner;
        std::function<bool()> inView;
    };
    struct Due {
        int waitedMs = 0;      // logical time since the last answer
        int failures = 0;      // in a row
        bool rateLimited = false;
        bool inFlight = false;
    };

    void tick();
    int baseMs(Feed feed, const QString& key) const;
    static QList<QPair<Feed, QString>> activeFeeds();
    void start(Feed feed, const QString& key);
    static QString slot(Feed feed, const QString& key);

    Fetch m_fetch;
    LiveOrders m_liveOrders;
    static QList<Watch>& watches();
    QHash<QString, Due> m_due;
    QHash<Feed, int> m_started;
    QTimer* m_tick = nullptr;
    bool m_shown = false;
    bool m_signedIn = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
