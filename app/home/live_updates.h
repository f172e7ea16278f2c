#pragma once

#include <QObject>
#include <QPointer>

#include "orders/values/order_record.h"

class LivePoller;
class MyHomePage;
class QWidget;

// The home page's side of the live views: it tells the poller whether the window is shown and
// someone is signed in, and announces what the buyer must act on (a banner in the window, and a
// desktop notification when the window is not the active one).
class LiveUpdates : public QObject {
    Q_OBJECT
public:
    explicit LiveUpdates(MyHomePage* page);
    ~LiveUpdates() override;

    LivePoller* poller() const { return m_poller; }
    // Looks at the window again (shown, minimised, signed in).
    void refreshPresence();
    // The banner's and the notice's words for an order's change; a new bid names the offers the
    // auction holds (`bids`).
    static QString actionTitle(const QWidget* context, orders::OrderAction action, int bids = 1);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void announce(qint64 orderId, orders::OrderAction action);
    void followWindow();

    QPointer<MyHomePage> m_page;
    QPointer<QWidget> m_window;
    LivePoller* m_poller = nullptr;
};
