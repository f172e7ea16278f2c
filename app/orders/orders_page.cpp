#include "orders/orders_page.h"

#include "toolkit/home_render_stats.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QCoreApplication>
#include <QScrollArea>
#include <QVBoxLayout>

#include "orders/order_card.h"
#include "orders/order_card_icons.h"
#include "orders/values/orders_future.h"
#include "orders/values/orders_store.h"
#include "services/live_poller.h"
#include "services/load_failure.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_bar_chart.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_entrance.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "orders/orders_views.h"
#include "services/record_readers.h"
#include "toolkit/animation.h"
#include "toolkit/painting.h"
#include "kit/kit_accessibility.h"

namespace {
// Cards drop in from above and rise from below in turn, each a little slower than the one before.
NuvexEntranceParams cardEntrance(int index) {
    return {.durationMs = 400 + 100 * index, .offset = QPointF(0, index % 2 == 0 ? -30 : 30),
            .slideCurve = toolkit::curves::easeOutCubic(), .fadeCurve = toolkit::curves::easeOutCubic()};
}

// The title slides 30 px in from the left.
NuvexEntranceParams headerEntrance() {
    return {.durationMs = 400, .offset = QPointF(-30, 0), .slideCurve = toolkit::curves::easeOutCubic(),
            .fadeCurve = toolkit::curves::easeOutCubic()};
}

toolkit::TextStyle textStyle(qreal size, int weight, std::optional<qreal> letterSpacing = std::nullopt) {
    return toolkit::TextStyle{size, weight, letterSpacing, 0};
}

QWidget* centred(QWidget* child, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    child->setParent(row);
    layout->addWidget(child);
    layout->addStretch(1);
    return row;
}

// An icon in the page's ink.
class InkIconView : public QWidget {
public:
    InkIconView(OrderIcon icon, qreal size, QWidget* parent) : QWidget(parent), m_icon(icon), m_size(size) {
        setFixedSize(int(size), int(size));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintOrderIcon(p, QRectF(rect()), m_size, m_icon, NuvexTheme::textColor(this));
    }

private:
    OrderIcon m_icon;
    qreal m_size;
};

// The page title: a document icon and "My Orders".
class OrdersHeader : public QWidget {
public:
    explicit OrdersHeader(QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(new InkIconView(OrderIcon::Document, 28, this), 0, Qt::AlignVCenter);
        auto* title = new OrdersText(AppLocalizations::of(parent).myOrders(), textStyle(28, 700, -0.5), OrdersText::ink(), this);
        NuvexAccessibility::markHeading(title);
        row->addWidget(title, 1);
    }
};

// An icon in a fixed colour, or in the page's grey.
class StateIcon : public QWidget {
public:
    StateIcon(OrderIcon icon, QWidget* parent) : QWidget(parent), m_icon(icon) { setFixedSize(64, 64); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintOrderIcon(p, QRectF(rect()), 64, m_icon, NuvexTheme::hintColor(this, 0.4));
    }

private:
    OrderIcon m_icon;
};

OrdersPage* pageAbove(QWidget* w) {
    for (QWidget* at = w; at; at = at->parentWidget())
        if (auto* page = qobject_cast<OrdersPage*>(at))
            return page;
    return nullptr;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Loading, empty and error views

OrdersStateView::OrdersStateView(Kind kind, QString message, std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_message(std::move(message)) {
    setObjectName(QStringLiteral("OrdersStateView"));
    const AppLocalizations& l10n = AppLocalizations::of(parent ? parent : this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 24, 0, 24);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignHCenter);
    if (kind == Kind::Loading) {
        m_title = l10n.loadingYourOrders();
        column->addWidget(centred(new GranivoLoadingIndicator(80), this));
        column->addSpacing(16);
        column->addWidget(new OrdersText(m_title, textStyle(16, 400), OrdersText::hint(0.55), this, true, Qt::AlignHCenter));
        return;
    }
    if (kind == Kind::Empty) {
        m_title = l10n.noOrdersYet();
        m_message = l10n.ordersWillAppearHere();
    } else {
        m_title = l10n.errorLoadingOrders();
    }
    column->addWidget(centred(new StateIcon(kind == Kind::Empty ? OrderIcon::DocumentOutline : OrderIcon::ErrorCircle, this), this));
    column->addSpacing(16);
    column->addWidget(new OrdersText(m_title, textStyle(18, 600), OrdersText::ink(), this, true, Qt::AlignHCenter));
    column->addSpacing(8);
    column->addWidget(new OrdersText(m_message, textStyle(14, 400), OrdersText::hint(0.55), this, true, Qt::AlignHCenter));
    if (kind == Kind::Error) {
        column->addSpacing(24);
        m_retry = new NuvexButton({.label = l10n.retry(), .onPressed = std::move(onRetry), .height = 48}, this);
        column->addWidget(centred(m_retry, this));
    }
}

// ---------------------------------------------------------------------------------------------
// List

OrdersListView::OrdersListView(OrdersViews* views, bool dark, const QList<orders::OrderRecord>& orders,
                               const QList<orders::OrderRecord>& allOrders, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("OrdersListView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    OrdersPage* page = pageAbove(parent);
    QPointer<OrdersViews> guard = views;
    for (qsizetype i = 0; i < orders.size(); ++i) {
        const auto& order = orders.at(i);
        QWidget* card = views->buildOrderCard(dark, order, allOrders, this);
        // Each card enters once: later redraws show it at rest.
        const QString key = QStringLiteral("order_") + QString::number(order.id);
        const bool firstTime = !page || page->enterOnce(key);
        QPointer<NuvexEntrance> slot;
        QWidget* entrance = NuvexEntrance::forRow(card, cardEntrance(int(i)), firstTime, slot, this);
        QWidget* item = entrance;
        if (OrdersViews::isFinalOrderStatus(order.statusAsSent)) {
            auto* swipe = new SwipeToHideOrder(dark, [guard, order] {
                if (guard)
                    guard->hideOrder(order);
            }, entrance, this);
            swipe->setObjectName(QStringLiteral("swipe_") + QString::number(order.id));
            item = swipe;
        } else {
            auto* spaced = new QWidget(this);
            auto* box = new QVBoxLayout(spaced);
            box->setContentsMargins(0, 0, 0, 16);
            entrance->setParent(spaced);
            box->addWidget(entrance);
            item = spaced;
        }
        column->addWidget(item);
    }
}

QList<OrderCard*> OrdersListView::cards() const { return findChildren<OrderCard*>(); }

// ---------------------------------------------------------------------------------------------
// Controls

OrdersControlsRow::OrdersControlsRow(OrdersViews* views, bool dark, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("OrdersControlsRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    QPointer<OrdersViews> guard = views;
    m_month = new NuvexButton({.label = views->getMonthDisplayName(),
                               .onPressed = [guard, dark] { if (guard) guard->showMonthSelector(dark); },
                               .width = NuvexButton::unboundedWidth,
                               .height = 48},
                              this);
    row->addWidget(m_month, 1);
    m_sort = NuvexButton::icon(toolkit::Glyph(orderIconAsQIcon(OrderIcon::MoreVertical)),
                               [guard, dark] { if (guard) guard->showOrdersSortSelector(dark); }, 50, false, this);
    m_sort->setAccessibleName(AppLocalizations::of(parent ? parent : this).sortOrders());
    row->addWidget(m_sort);
    m_sync = NuvexButton::icon(toolkit::Glyph::Refresh,
                               [guard, dark] { if (guard) guard->manualSyncOrderStatuses(dark); }, 50, false, this);
    // What a press does, not what runs while it does.
    m_sync->setAccessibleName(AppLocalizations::of(parent ? parent : this).a11ySyncWithStripe());
    row->addWidget(m_sync);
}

// ---------------------------------------------------------------------------------------------
// Statistics

OrdersStatisticsCard::OrdersStatisticsCard(OrdersViews* views, bool dark, const QList<orders::OrderRecord>& orders, QWidget* parent)
    : QWidget(parent), m_dark(dark) {
    setObjectName(QStringLiteral("OrdersStatisticsCard"));
    const AppLocalizations& l10n = AppLocalizations::of(parent ? parent : this);
    const OrdersSpending spending = ordersSpending(views->filterOrdersByMonth(orders));
    const QList<qreal> values = views->ordersChartValues(orders);
    m_title = views->ordersMonth() == QLatin1String("all") ? l10n.totalStatistics() : l10n.monthlyStatistics();
    m_spent = views->formatCurrency(spending.spent);
    if (spending.owed.isPositive())
        m_owed = l10n.awaitingPayment() + QStringLiteral(": ") + views->formatCurrency(spending.owed);
    m_count = QString::number(spending.orders);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(new InkIconView(OrderIcon::BarChart, 20, this));
    titleRow->addWidget(new OrdersText(m_title, textStyle(16, 600), OrdersText::ink(), this), 1);
    column->addLayout(titleRow);
    column->addSpacing(16);
    auto* figures = new QHBoxLayout;
    figures->setSpacing(20);
    const auto figure = [this](const QString& label, const QString& value, const QColor& colour) {
        auto* box = new QVBoxLayout;
        box->setSpacing(4);
        box->addWidget(new OrdersText(label, textStyle(14, 400), OrdersText::hint(0.6), this));
        box->addWidget(new OrdersText(value, textStyle(24, 700), OrdersText::fixed(colour), this));
        return box;
    };
    figures->addLayout(figure(l10n.totalSpent(), m_spent, OrderCard::green()), 1);
    figures->addLayout(figure(l10n.ordersCount(), m_count, OrderCard::blue()), 1);
    column->addLayout(figures);
    if (!m_owed.isEmpty()) {
        // An unpaid order (net terms, an open transfer) is not in the total: it is named here.
        column->addSpacing(8);
        auto* owed = new OrdersText(m_owed, textStyle(13, 600), OrdersText::hint(0.7), this);
        owed->setObjectName(QStringLiteral("ordersOwed"));
        column->addWidget(owed);
    }
    if (!values.isEmpty()) {
        column->addSpacing(20);
        QPointer<OrdersViews> guard = views;
        m_chart = new NuvexBarChart(values, !dark, [guard](qreal v) { return guard ? guard->formatCurrency(Money::fromMajor(v)) : QString(); },
                                    50, this);
        m_chart->setLabels(views->ordersChartLabels(orders));
        m_chart->setObjectName(QStringLiteral("ordersChart"));
        m_chart->setHeadlineShown(false);   // the figures above say the totals; each bar says its own
        m_chart->setFixedHeight(110);
        column->addWidget(m_chart);
    }
}

void OrdersStatisticsCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = m_dark ? QColor(255, 255, 255, int(255 * 0.05)) : QColor(255, 255, 255, int(255 * 0.8));
    toolkit::fillRoundedRect(p, QRectF(rect()), 25, fill);
    if (!m_dark)
        toolkit::strokeRoundedRect(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 25, 1, QColor(0, 0, 0, 14));
}

// ---------------------------------------------------------------------------------------------
// Page

OrdersPage::OrdersPage(OrdersViews* views, bool dark, QWidget* parent)
    : QWidget(parent), m_views(views), m_dark(dark) {
    setObjectName(QStringLiteral("OrdersPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    GranivoDesktopLayout::applyScrollPhysics(m_scroll, GranivoDesktopLayout::adaptiveScrollPhysics(this));
    DesktopScrollBehavior::apply(m_scroll);
    outer->addWidget(m_scroll);

    auto* content = new QWidget(m_scroll);
    content->setAutoFillBackground(true);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(GranivoDesktopLayout::pageContentPadding(this));
    m_column->setSpacing(0);
    m_column->addSpacing(20);
    // The title enters once: it fades in while it slides into place.
    m_header = new NuvexEntrance(new OrdersHeader(content), headerEntrance(), content);
    m_column->addWidget(m_header);
    m_column->addSpacing(24);
    m_column->addStretch(1);
    m_column->addSpacing(120);
    m_scroll->setWidget(content);

    if (m_views) {
        connect(m_views, &OrdersViews::changed, this, &OrdersPage::scheduleRender);
        connect(&m_views->display(), &DisplaySettings::changed, this, &OrdersPage::scheduleRender);
    }
    connect(NuvexTheme::instance(), &NuvexTheme::changed, this, &OrdersPage::scheduleRender);
    connect(OrdersStore::instance(), &OrdersStore::ordersChanged, this, &OrdersPage::scheduleRender);
    connect(OrdersStore::instance(), &OrdersStore::listChanged, this, &OrdersPage::scheduleRender);
    connect(OrdersStore::instance(), &OrdersStore::requestChanged, this, &OrdersPage::scheduleRender);
    connect(OrdersStore::instance(), &OrdersStore::hiddenChanged, this, &OrdersPage::scheduleRender);
    // While the page is on screen its live orders are followed closely.
    LivePoller::watch(LivePoller::Feed::Orders, {}, this, [this] { return isVisible(); });
    renderNow();
}

OrdersPage::~OrdersPage() = default;

void OrdersPage::watch(const std::shared_ptr<OrdersFuture>& future) {
    if (m_watched == future)
        return;
    if (m_watched)
        disconnect(m_watched.get(), nullptr, this, nullptr);
    m_watched = future;
    if (m_watched)
        connect(m_watched.get(), &OrdersFuture::settled, this, &OrdersPage::scheduleRender);
}

void OrdersPage::scheduleRender() {
    if (m_renderPending)
        return;
    m_renderPending = true;
    QPointer<OrdersPage> self = this;
    QMetaObject::invokeMethod(this, [self] {
        if (!self)
            return;
        self->m_renderPending = false;
        self->renderNow();
    }, Qt::QueuedConnection);
}

QString OrdersPage::signature() const {
    if (!m_views)
        return {};
    const OrdersStore* store = OrdersStore::instance();
    QStringList hidden(store->hiddenIds().begin(), store->hiddenIds().end());
    hidden.sort();
    const OrdersFuture* future = store->request().get();
    return QStringList{QString::number(quintptr(future)),
                       future ? QString::number(int(future->state())) : QStringLiteral("-"),
                       NuvexTheme::isLight(this) ? QStringLiteral("light") : QStringLiteral("dark"),
                       m_views->ordersMonth(), m_views->ordersSortOption(),
                       m_views->showAwaitingOnly() ? QStringLiteral("awaiting") : QString(),
                       hidden.join(QLatin1Char(',')), m_views->formatCurrency(Money::fromMinor(123450)), m_views->display().dateFormat(),
                       m_views->display().resolvedLanguage(), QString::number(m_lastReply.has_value()),
                       QString::number(OrdersStore::instance()->revision())}
        .join(QLatin1Char('|'));
}

void OrdersPage::renderNow() {
    home_render_stats::countPageRender(QStringLiteral("Orders"));
    if (!m_views)
        return;
    // The first draw on screen while signed in starts the request; later draws reuse it.
    if (m_views->shell().isSignedIn() && isVisible())
        m_views->ensureOrdersRequest();
    const std::shared_ptr<OrdersFuture> future = OrdersStore::instance()->request();
    watch(future);
    if (future && future->hasReply())
        m_lastReply = future->reply();
    else if (future && future->state() == OrdersFuture::State::Failed)
        m_lastReply.reset();
    const QString now = signature();
    if (m_body && now == m_shownSignature)
        return;
    m_shownSignature = now;

    const bool dark = !NuvexTheme::isLight(this);
    QPalette palette = m_scroll->viewport()->palette();
    palette.setColor(QPalette::Window, NuvexTheme::backgroundColor(this));
    m_scroll->viewport()->setPalette(palette);
    m_scroll->widget()->setPalette(palette);
    auto* body = new QWidget(m_header->parentWidget());
    body->setObjectName(QStringLiteral("OrdersPageBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const std::optional<orders::ListReply> reply = m_lastReply;
    // Only a list the server sent is shown as the orders, an empty one as "no orders": a reply
    // without a list is no answer about the orders.
    const bool replyOk = reply && reply->listed;
    // The cards show the orders as the store holds them now: a reload of one order elsewhere (its
    // sheet, the poller) reaches its card too.
    QList<orders::OrderRecord> listed;
    if (replyOk) {
        const OrdersStore* store = OrdersStore::instance();
        for (const orders::OrderRecord& read : reply->orders) {
            const std::optional<orders::OrderRecord> held = store->order(read.id);
            listed << (held ? *held : read);
        }
    }
    if (replyOk) {
        column->addWidget(m_views->buildOrdersStatisticsSection(dark, listed, body));
        column->addSpacing(24);
        column->addWidget(m_views->buildOrdersControls(dark, body));
        column->addSpacing(24);
    }
    QWidget* view = nullptr;
    if (!future || future->isRunning())
        view = m_views->buildOrdersLoading(dark, body);
    else if (future->state() == OrdersFuture::State::Failed)
        view = m_views->buildOrdersError(dark, future->error(), body);
    else if (replyOk)
        view = m_views->buildOrdersList(dark, m_views->filterAndSortOrders(listed), listed, body);
    else {
        // A reply of the wrong shape: the server's sentence where it sent one, else the shared one.
        view = m_views->buildOrdersError(dark, failures::wrongShape(reply && reply->message ? *reply->message : QString()).sentence,
                                         body);
    }
    column->addWidget(view);

    if (m_body) {
        m_column->removeWidget(m_body);
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = body;
    // After the title and its 24 px.
    m_column->insertWidget(3, body);
    // Shown, placed and the scrolled content grown to it now: left to the queued show and layout
    // passes, a frame drew a longer body squeezed into the old content's height, cards overlapping.
    if (body->parentWidget()->isVisible()) {
        body->show();
        m_column->activate();
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(m_scroll, &request);
    }
}

bool OrdersPage::enterOnce(const QString& key) {
    if (m_entered.contains(key))
        return false;
    m_entered.insert(key);
    return true;
}

OrdersStatisticsCard* OrdersPage::statistics() const {
    return m_body ? m_body->findChild<OrdersStatisticsCard*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

OrdersControlsRow* OrdersPage::controls() const {
    return m_body ? m_body->findChild<OrdersControlsRow*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

OrdersStateView* OrdersPage::stateView() const {
    return m_body ? m_body->findChild<OrdersStateView*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

OrdersListView* OrdersPage::list() const {
    return m_body ? m_body->findChild<OrdersListView*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QList<OrderCard*> OrdersPage::cards() const {
    OrdersListView* view = list();
    return view ? view->cards() : QList<OrderCard*>{};
}

void OrdersPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    scheduleRender();
}

void OrdersPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), NuvexTheme::backgroundColor(this));
}
