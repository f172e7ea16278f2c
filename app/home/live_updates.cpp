/*
 * Links the home page to the live poller and to the notices of the orders store. Window events,
 * session changes and application state changes all lead to refreshPresence, which finds the
 * page's current window, works out whether it is shown and whether someone is signed in, and
 * passes both to the poller. Separately, the store's actionNeeded signal leads to announce, which
 * words the change and shows it. Page and window are held as guarded pointers, so they read as
 * null once destroyed.
 */
#include "home/live_updates.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include "home/my_home_page.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "orders/values/orders_store.h"
#include "services/desktop_notifier.h"
#include "services/live_feeds.h"
#include "services/live_poller.h"
#include "sheet_openers.h"

LiveUpdates::LiveUpdates(MyHomePage* page) : QObject(page), m_page(page) {
    m_poller = new LivePoller(&live_feeds::fetch,
                              [] {
                                  // True until the store holds a list, and from then on only while
                                  // it has a live order.
                                  const OrdersStore* store = OrdersStore::instance();
                                  return !store->hasList() || store->hasLiveOrder();
                              },
                              this);
    connect(OrdersStore::instance(), &OrdersStore::actionNeeded, this, &LiveUpdates::announce);
    // Messages announce themselves the same way.
    SheetOpeners::standard().followMessages(page);
    // The new application state is not read; its change only prompts another look at the window.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &LiveUpdates::refreshPresence);
    if (MyHomePageState* state = page->state())
        connect(state, &MyHomePageState::changed, this, [this](MyHomePageState::ChangeKinds kinds) {
            if (kinds.testFlag(MyHomePageState::Change::Session))
                refreshPresence();
        });
    page->installEventFilter(this);
}

LiveUpdates::~LiveUpdates() = default;

// The page's top-level window changes when the page is reparented, so the filter moves from the
// old window to the new one. With the same window nothing is done.
void LiveUpdates::followWindow() {
    QWidget* window = m_page ? m_page->window() : nullptr;
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window && m_window != m_page)
        m_window->installEventFilter(this);
}

void LiveUpdates::refreshPresence() {
    followWindow();
    // Qt still reports a minimised window as visible, hence the separate check. The page itself
    // can also be hidden inside a visible window.
    const bool shown = m_window && m_window->isVisible() && !m_window->isMinimized() && m_page && m_page->isVisible();
    const bool signedIn = m_page && m_page->state() && m_page->state()->session->isLoggedIn;
    m_poller->setPresence(shown, signedIn);
}

bool LiveUpdates::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    case QEvent::ParentChange:
        // After the change has run, so that the window's state reads as it now is.
        QMetaObject::invokeMethod(this, &LiveUpdates::refreshPresence, Qt::QueuedConnection);
        break;
    default:
        break;
    }
    // Events are only observed here, so the page and its window still receive them.
    return QObject::eventFilter(watched, event);
}

QString LiveUpdates::actionTitle(const QWidget* context, orders::OrderAction action, int bids) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    switch (action) {
    case orders::OrderAction::DriverArrived:
        return l10n.driverArrived();
    case orders::OrderAction::WaitingChargesStarted:
        return l10n.waitingCharges();
    case orders::OrderAction::AuctionEndedWithOffers:
        return l10n.auctionEnded();
    case orders::OrderAction::NewBid:
        // A count of 0 still reads as one offer, since the action itself reports a bid.
        return l10n.offersAvailable(qMax(bids, 1));
    case orders::OrderAction::PaymentNeeded:
        return l10n.shippingPaymentRequired();
    }
    return {};
}

void LiveUpdates::announce(qint64 orderId, orders::OrderAction action) {
    if (!m_page || !m_page->state() || !m_page->state()->session->isLoggedIn)
        return;
    const AppLocalizations& l10n = AppLocalizations::of(m_page);
    const std::optional<orders::OrderRecord> record = OrdersStore::instance()->order(orderId);
    // An order the store does not hold is named by its id: 57 gives "#57".
    const QString number = record ? record->displayNumber() : QString::number(orderId);
    const QString title = actionTitle(m_page, action, OrdersStore::instance()->bidCount(orderId));
    const QString body = l10n.orderDetails() + QStringLiteral(" #") + number;
    TopNotification::show(m_page, body, NotificationType::info, title);
    QWidget* window = m_page->window();
    if (!window || !window->isActiveWindow())
        DesktopNotifier::notify(title, body);
}
