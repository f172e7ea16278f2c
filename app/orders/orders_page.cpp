/*
 * Builds the scrolling orders page from a column of slots and redraws it from the orders store.
 * Signals from the store, the views, the display settings and the theme queue one render, which
 * reads the request's state, filters and sorts the held orders, and replaces the parts whose
 * signature has changed. The list places its rows by running offsets and keeps card widgets just
 * near the visible area, using guessed heights until a card is measured. Ids of changed orders
 * gather on the page until a render hands them to the list, and the page also remembers which
 * cards have already made their entrance.
 */
#include "orders/orders_page.h"

#include "toolkit/home_render_stats.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QApplication>
#include <QPainter>
#include <QCoreApplication>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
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
#include "services/failure_text.h"
#include "services/record_readers.h"
#include "toolkit/animation.h"
#include "toolkit/painting.h"
#include "kit/kit_accessibility.h"

namespace {
// Cards drop in from above and rise from below in turn, each a little slower than the one before.
NuvexEntranceParams cardEntrance(int index) {
    // Row 0 takes 400 ms and drops from 30 px above, row 1 takes 500 ms and rises from 30 px
    // below, and row 11, the last that enters, takes 1500 ms.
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

// Equal stretches on both sides keep the child in the middle at its own width. The row becomes the
// child's parent and so its owner, which is why callers may pass a widget made without one.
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
        // The colour is looked up at paint time, so a theme change needs a repaint and no new
        // widget.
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

// Starts at w itself and climbs the parents. Gives null when the list is used outside a page, and
// realize() then has no record of entrances to ask.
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
    // Loading ends here with the indicator and one line: it has no message text and no retry
    // button.
    if (kind == Kind::Loading) {
        m_title = l10n.loadingYourOrders();
        column->addWidget(centred(new GranivoLoadingIndicator(80), this));
        column->addSpacing(16);
        column->addWidget(new OrdersText(m_title, textStyle(16, 400), OrdersText::hint(0.55), this, true, Qt::AlignHCenter));
        return;
    }
    // The empty view replaces whatever message the caller passed with its own text, while the
    // error view keeps the caller's sentence.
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

namespace {
// The first rows enter as the page opens; rows reached by scrolling show at rest.
constexpr qsizetype kEnteringRows = 12;
// Cards are made a screen ahead of what shows (a few per turn of the event loop) and let go
// three screens off.
constexpr int kAheadScreens = 1;
// Wider than the span in which cards are made, so that scrolling to and fro does not make and drop
// the same cards. With an 800 px viewport showing 5000 to 5800, cards are made from 4200 to 6600
// and kept from 2600 to 8200.
constexpr int kKeepScreens = 3;
// Spreads the building of cards over turns of the event loop: eight missing rows ahead take three
// turns, of 3, 3 and 2 cards.
constexpr int kMadeAheadPerTurn = 3;

// What a card's height depends on: a date line, its item rows and the "more items" line.
int shapeOfRecord(const orders::OrderRecord& order) {
    // Packed in bits: bit 0 is the date line, bits 1 and 2 the item rows (0 to 3), bit 3 the line
    // for further items. A dated order with five items gives 1 + 6 + 8 = 15. estimateForShape()
    // unpacks the same bits, so the two must change together.
    const int rows = int(std::min<qsizetype>(3, order.items.size()));
    return (order.placedMsecs ? 1 : 0) | rows << 1 | (order.items.size() > 3 ? 8 : 0);
}

// A card's height before one of its shape was measured.
int estimateForShape(int shape) {
    // For shape 15 this gives 150 + 20 + (46 + 3 * 22) + 20 = 302 px; an undated order without
    // items gives 150. A wrong guess shifts the rows below once the card is measured.
    const int rows = (shape >> 1) & 3;
    return 150 + ((shape & 1) ? 20 : 0) + (rows ? 46 + rows * 22 : 0) + ((shape & 8) ? 20 : 0);
}
} // namespace

// The area may be null: the list then follows no scrolling and treats its first 2000 px as
// visible.
OrdersListView::OrdersListView(OrdersViews* views, bool dark, QScrollArea* area, QWidget* parent)
    : QWidget(parent), m_views(views), m_dark(dark), m_area(area) {
    setObjectName(QStringLiteral("OrdersListView"));
    // The height is set by relayout() from the rows, so the surrounding layout must not stretch or
    // squeeze it.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Holds one entry more than there are rows: entry i is where row i starts and the last is the
    // total height. Starting with a single 0 keeps back() valid for an empty list.
    m_tops = {0};
    if (m_area) {
        // The rows that scroll in are made before the frame that shows them.
        connect(m_area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { realizeNear(); });
        // A taller viewport uncovers rows without the scroll bar's value changing, so its resize
        // is watched too.
        m_area->viewport()->installEventFilter(this);
    }
}

OrdersListView::~OrdersListView() = default;

QSize OrdersListView::sizeHint() const { return QSize(100, m_tops.empty() ? 0 : m_tops.back()); }

// Cached by id. An order the store does not hold counts as shape 0, and that answer stays until
// setRows() names the id as changed.
int OrdersListView::shapeOf(qint64 id) const {
    if (const auto it = m_shapes.constFind(id); it != m_shapes.constEnd())
        return *it;
    const orders::OrderRecord* record = OrdersStore::instance()->peek(id);
    const int shape = record ? shapeOfRecord(*record) : 0;
    m_shapes.insert(id, shape);
    return shape;
}

// Takes the best height known: the one measured for this order, else the latest measured for any
// card of the same shape, else the estimate. Since the answer changes as cards are made, offsets
// computed earlier go stale and relayout() has to follow.
int OrdersListView::heightOf(qsizetype row) const {
    const qint64 id = m_ids.at(row);
    if (const auto it = m_measured.constFind(id); it != m_measured.constEnd())
        return *it;
    const int shape = shapeOf(id);
    return m_shapeHeight.value(shape, estimateForShape(shape));
}

int OrdersListView::measure(QWidget* holder) const {
    // A list that has not been laid out yet can be very narrow, and wrapped texts would then
    // measure far too tall. Below 320 px the height is taken as if the list were 320 wide.
    const int w = std::max(width(), 320);
    return holder->hasHeightForWidth() ? holder->heightForWidth(w) : holder->sizeHint().height();
}

// Takes the new row order and the ids whose records changed. Cards of unchanged orders are kept
// and just moved, so a reordering or a single update does not rebuild the whole list.
void OrdersListView::setRows(const QList<qint64>& ids, const QSet<qint64>& changed) {
    QSet<qint64> rebuild;
    // A changed order loses its cached height and shape even when it has no card at the moment, so
    // the next relayout() works them out from the new record. Only those with a card need one made
    // again.
    for (qint64 id : changed) {
        m_measured.remove(id);
        m_shapes.remove(id);
        if (m_items.contains(id))
            rebuild.insert(id);
    }
    if (ids == m_ids && rebuild.isEmpty())
        return;
    // The row lookup is rebuilt before the cards are sorted out, because the test for a card that
    // left the list reads it.
    m_ids = ids;
    m_rowOf.clear();
    m_rowOf.reserve(m_ids.size());
    for (qsizetype i = 0; i < m_ids.size(); ++i)
        m_rowOf.insert(m_ids.at(i), i);
    // A changed record's card is made again; one that left the list goes.
    QList<qint64> gone;
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it)
        if (!m_rowOf.contains(it.key()) || rebuild.contains(it.key()))
            gone << it.key();
    // The focused row is noted before its card is dropped, since hiding the card takes the focus
    // away. An order that left the list is not noted: there is no row to give the focus back to.
    QSet<qint64> refocus;
    QWidget* focus = QApplication::focusWidget();
    // Runs over a separate list because drop() removes entries from m_items, which must not happen
    // while iterating it.
    for (qint64 id : std::as_const(gone)) {
        const Item item = m_items.value(id);
        if (focus && item.holder && item.holder->isAncestorOf(focus) && m_rowOf.contains(id))
            refocus.insert(id);
        drop(id);
    }
    // The offsets come first: realizeNear() finds the visible rows through m_tops, and realize()
    // places a new card by it.
    relayout();
    realizeNear();
    // The card may lie outside the span just made, so it is asked for by row; realize() returns
    // the existing one when there is one.
    for (qint64 id : std::as_const(refocus))
        if (OrderCard* card = realize(m_rowOf.value(id)))
            card->setFocus(Qt::OtherFocusReason);
}

// The part of the list that shows, in the list's own coordinates. A hidden list gives an empty
// span, on which realizeNear() makes nothing.
std::pair<int, int> OrdersListView::visibleSpan() const {
    if (!isVisible())
        return {0, 0};
    if (!m_area)
        return {0, 2000};
    QWidget* viewport = m_area->viewport();
    // The list's origin seen from the viewport, negated. If the list starts 300 px down the
    // content and the content is scrolled by 1000, the origin lies at -700, so top is 700. The
    // value is negative while the list starts below the viewport's top edge.
    const int top = -mapTo(viewport, QPoint(0, 0)).y();
    return {top, top + viewport->height()};
}

// Row numbers, both ends included; {0, -1} stands for none, so a loop from first to last does not
// run. With tops {0, 200, 400, 600} and the span 250 to 450, the first end above 250 is 400, which
// is row 1, and the last start not above 450 is 400, which is row 2.
std::pair<qsizetype, qsizetype> OrdersListView::rowsBetween(int top, int bottom) const {
    if (m_ids.isEmpty() || bottom < 0 || top > m_tops.back())
        return {0, -1};
    // The first row that ends below top, and the last that starts above bottom.
    const auto first = std::upper_bound(m_tops.begin() + 1, m_tops.end(), std::max(0, top));
    const auto last = std::upper_bound(m_tops.begin(), m_tops.end() - 1, bottom);
    return {qsizetype(first - (m_tops.begin() + 1)), qsizetype(last - m_tops.begin()) - 1};
}

// Works in three passes: rows on screen are all made at once, rows within a screen are made a few
// per call, and cards far away are dropped. It runs on scrolling, after setRows() and from the
// queued call.
void OrdersListView::realizeNear() {
    if (m_ids.isEmpty() || !m_views)
        return;
    const auto [top, bottom] = visibleSpan();
    if (bottom <= top)
        return;
    // The floor of 200 px keeps a useful margin ahead when the viewport is very low.
    const int screen = std::max(200, bottom - top);
    bool grew = false;
    const auto [first, last] = rowsBetween(top, bottom);
    for (qsizetype r = first; r <= last; ++r)
        if (!m_items.contains(m_ids.at(r))) {
            realize(r);
            grew = true;
        }
    // Ahead and behind, a few per turn.
    const auto [aheadFirst, aheadLast] = rowsBetween(top - screen * kAheadScreens, bottom + screen * kAheadScreens);
    int made = 0;
    bool more = false;
    for (qsizetype r = aheadFirst; r <= aheadLast && !more; ++r) {
        if (m_items.contains(m_ids.at(r)))
            continue;
        // Another missing row was found after the quota was used up, so a further turn is needed.
        // When exactly three were missing, the loop ends without asking for one.
        if (made == kMadeAheadPerTurn) {
            more = true;
            break;
        }
        realize(r);
        ++made;
        grew = true;
    }
    // Far off: let go, unless the row holds the focus or is folding away.
    const auto [keepFirst, keepLast] = rowsBetween(top - screen * kKeepScreens, bottom + screen * kKeepScreens);
    QList<qint64> far;
    QWidget* focus = QApplication::focusWidget();
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
        const qsizetype row = m_rowOf.value(it.key(), -1);
        if (row >= keepFirst && row <= keepLast)
            continue;
        // Dropping the holder of the focused widget would lose the user's place in the keyboard
        // order, however far the list is scrolled.
        if (!it->holder || (focus && it->holder->isAncestorOf(focus)))
            continue;
        // The order is hidden at the end of the fold, so deleting the card in the middle would
        // leave it unhidden.
        if (auto* swipe = qobject_cast<SwipeToHideOrder*>(it->holder.data()); swipe && swipe->isCollapsing())
            continue;
        far << it.key();
    }
    // No relayout is needed for the dropped cards: their measured heights stay cached, so the
    // offsets do not move.
    for (qint64 id : std::as_const(far))
        drop(id);
    // New cards have brought measured heights in place of guesses, so the rows below them must
    // shift.
    if (grew)
        relayout();
    if (more)
        scheduleRealize();
}

// Several calls within one turn of the event loop end in a single pass.
void OrdersListView::scheduleRealize() {
    if (m_realizePending)
        return;
    m_realizePending = true;
    QPointer<OrdersListView> self = this;
    QMetaObject::invokeMethod(this, [self] {
        if (!self)
            return;
        // Cleared before the pass, because realizeNear() may call scheduleRealize() again for the
        // remaining rows. With the flag still set, that call would return at once and the chain
        // would stop after one turn.
        self->m_realizePending = false;
        self->realizeNear();
    }, Qt::QueuedConnection);
}

// Makes the card of a row, or returns the one already there. Rows out of range give null, so
// callers may pass row - 1 or row + 1 unchecked. A new card can be taller or shorter than its slot
// was: the caller must run relayout() to move the rows below.
OrderCard* OrdersListView::realize(qsizetype row) {
    if (row < 0 || row >= m_ids.size() || !m_views)
        return nullptr;
    const qint64 id = m_ids.at(row);
    if (const auto it = m_items.constFind(id); it != m_items.constEnd() && it->holder)
        return it->card;
    const std::optional<orders::OrderRecord> held = OrdersStore::instance()->order(id);
    if (!held)
        return nullptr;
    const orders::OrderRecord& order = *held;
    auto* card = qobject_cast<OrderCard*>(m_views->buildOrderCard(m_dark, order, {}, this));
    if (!card)
        return nullptr;
    // Lets eventFilter() see the card take the focus, so that its neighbours are made in time.
    card->installEventFilter(this);
    // Each card enters once, the first rows only: later draws show it at rest.
    OrdersPage* page = pageAbove(parentWidget());
    const QString key = QStringLiteral("order_") + QString::number(order.id);
    // The page is asked first, whatever the row, so the key is used up even past the entering
    // rows: an order first made at row 20 does not play an entrance if it later moves to the top.
    const bool firstTime = (!page || page->enterOnce(key)) && row < kEnteringRows;
    QPointer<NuvexEntrance> slot;
    QWidget* entrance = NuvexEntrance::forRow(card, cardEntrance(int(row)), firstTime, slot, this);
    QWidget* holder = nullptr;
    // Orders with a final status get the swipe holder that can hide them; the others sit in a
    // plain holder, which adds the 16 px gap below the card.
    if (OrdersViews::isFinalOrderStatus(order.statusAsSent)) {
        QPointer<OrdersViews> guard = m_views;
        // Runs after the fold, well after the swipe, so the handler checks that the views still
        // exist and holds its own copy of the order instead of a reference to this function's
        // local one.
        auto* swipe = new SwipeToHideOrder(m_dark, [guard, order] {
            if (guard)
                guard->hideOrder(order);
        }, entrance, this);
        swipe->setObjectName(QStringLiteral("swipe_") + QString::number(order.id));
        holder = swipe;
    } else {
        holder = new QWidget(this);
        auto* box = new QVBoxLayout(holder);
        box->setContentsMargins(0, 0, 0, 16);
        entrance->setParent(holder);
        box->addWidget(entrance);
    }
    m_items.insert(id, Item{holder, card});
    const int h = measure(holder);
    m_measured.insert(id, h);
    // From now on, rows of the same shape that have no card yet use this height instead of the
    // estimate.
    m_shapeHeight.insert(shapeOfRecord(order), h);
    holder->setGeometry(0, m_tops.at(row), width(), h);
    // A child added to a parent already on screen stays hidden until it is shown explicitly.
    holder->show();
    return card;
}

// The entry leaves the map first, so the list no longer counts the card, and the widget is hidden
// at once but deleted from the event loop, as one of its own handlers may still be running. An id
// without a card is ignored.
void OrdersListView::drop(qint64 id) {
    const Item item = m_items.take(id);
    if (item.holder) {
        item.holder->hide();
        item.holder->deleteLater();
    }
}

// Recomputes the offsets as a running sum and moves the existing holders to them: heights 302 and
// 150 give tops {0, 302, 452}. Rows without a card take up their guessed height, which keeps the
// scroll bar's range close to the final one.
void OrdersListView::relayout() {
    if (m_laying)
        return;
    // Changing geometry below can lead back here through resizeEvent() or a layout request; the
    // flag stops that nested call while the offsets are being used.
    m_laying = true;
    m_tops.assign(size_t(m_ids.size()) + 1, 0);
    for (qsizetype i = 0; i < m_ids.size(); ++i)
        m_tops[size_t(i) + 1] = m_tops[size_t(i)] + heightOf(i);
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
        const qsizetype row = m_rowOf.value(it.key(), -1);
        if (row >= 0 && it->holder)
            it->holder->setGeometry(0, m_tops[size_t(row)], width(), m_tops[size_t(row) + 1] - m_tops[size_t(row)]);
    }
    // Set only on a real difference, as a new fixed height makes the parent layouts run again.
    if (height() != m_tops.back())
        setFixedHeight(m_tops.back());
    m_laying = false;
}

// The cards that exist now, from top to bottom; rows without a card are missing from the result.
// The map is keyed by order id, so the cards are sorted by row.
QList<OrderCard*> OrdersListView::cards() const {
    QList<std::pair<qsizetype, OrderCard*>> made;
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it)
        if (it->card && it->holder && !it->holder->isHidden())
            made.append({m_rowOf.value(it.key(), -1), it->card});
    std::sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<OrderCard*> out;
    for (const auto& [row, card] : made)
        out << card;
    return out;
}

OrderCard* OrdersListView::cardOf(qint64 id) const {
    const auto it = m_items.constFind(id);
    return it != m_items.constEnd() ? it->card.data() : nullptr;
}

// Makes the card if needed, so an order far outside the visible span can be reached. An unknown id
// has no row and gives null.
OrderCard* OrdersListView::bringIntoView(qint64 id) {
    const qsizetype row = m_rowOf.value(id, -1);
    OrderCard* card = realize(row);
    if (!card)
        return nullptr;
    // The offsets are settled before scrolling, otherwise the view would aim at a place computed
    // from guessed heights.
    relayout();
    if (m_area)
        m_area->ensureWidgetVisible(card, 16, 16);
    return card;
}

bool OrdersListView::event(QEvent* event) {
    switch (event->type()) {
    // The list has no layout object of its own, so it answers its children's requests here.
    // Measuring again and comparing with the cached height keeps requests that change nothing from
    // causing a relayout.
    case QEvent::LayoutRequest: {
        // A card's height changed (a finished one folding away, new content): the rows follow.
        bool moved = false;
        for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
            if (!it->holder)
                continue;
            const int h = measure(it->holder);
            if (m_measured.value(it.key(), -1) != h) {
                m_measured.insert(it.key(), h);
                moved = true;
            }
        }
        if (moved)
            relayout();
        break;
    }
    // While the list was hidden its visible span was empty and no cards were made, so they are
    // made now. The call is queued to let the geometry settle first.
    case QEvent::Show:
        scheduleRealize();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool OrdersListView::eventFilter(QObject* watched, QEvent* event) {
    if (m_area && watched == m_area->viewport() && event->type() == QEvent::Resize) {
        scheduleRealize();
    } else if (event->type() == QEvent::FocusIn) {
        // The rows beside the focused one are made now, so that Tab and Shift+Tab reach them.
        if (auto* card = qobject_cast<OrderCard*>(watched)) {
            const qsizetype row = m_rowOf.value(card->order().id, -1);
            if (row >= 0) {
                // Noted before the two calls below, since afterwards a card just made cannot be
                // told from one that was already there.
                const bool before = m_items.contains(m_ids.value(row - 1)), after = m_items.contains(m_ids.value(row + 1));
                realize(row - 1);
                realize(row + 1);
                if (!before || !after)
                    relayout();
            }
        }
    }
    // The events are only observed: the base class lets them go on to the card or the viewport.
    return QWidget::eventFilter(watched, event);
}

void OrdersListView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A change of height alone comes from relayout() itself and needs no second pass.
    if (event->oldSize().width() != width())
        relayout();
}

// ---------------------------------------------------------------------------------------------
// Controls

OrdersControlsRow::OrdersControlsRow(OrdersViews* views, bool dark, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("OrdersControlsRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // The buttons can outlive the views, so each handler checks the pointer before using it.
    QPointer<OrdersViews> guard = views;
    // The month's name is read once, at construction. The page puts the same name in this row's
    // signature, so choosing another month builds a new row.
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

OrdersStatisticsCard::Figures OrdersStatisticsCard::figuresOf(OrdersViews* views, const QList<const orders::OrderRecord*>& all,
                                                              const QList<const orders::OrderRecord*>& filteredAndSorted,
                                                              const QWidget* context) {
    const AppLocalizations& l10n = context ? AppLocalizations::of(context) : AppLocalizations::current();
    // The two sums have different sources: spending is worked out from all the orders passed in,
    // the chart's bars from the filtered and sorted ones.
    const OrdersSpending spending = views->spendingOf(all);
    const OrdersViews::ChartBars bars = views->chartBarsOf(filteredAndSorted);
    Figures f;
    f.title = views->ordersMonth() == QLatin1String("all") ? l10n.totalStatistics() : l10n.monthlyStatistics();
    f.spent = views->formatCurrency(spending.spent);
    // Stays empty when nothing is owed, and the card then leaves the line out.
    if (spending.owed.isPositive())
        f.owed = l10n.awaitingPayment() + QStringLiteral(": ") + views->formatCurrency(spending.owed);
    f.count = QString::number(spending.orders);
    f.values = bars.values;
    f.labels = bars.labels;
    return f;
}

namespace {
// The pointers lead into the caller's list, so it must outlive them and not be changed meanwhile.
QList<const orders::OrderRecord*> refsOfList(const QList<orders::OrderRecord>& orders) {
    QList<const orders::OrderRecord*> refs;
    for (const orders::OrderRecord& order : orders)
        refs << &order;
    return refs;
}
} // namespace

OrdersStatisticsCard::OrdersStatisticsCard(OrdersViews* views, bool dark, const QList<orders::OrderRecord>& orders, QWidget* parent)
    : OrdersStatisticsCard(views, dark, figuresOf(views, refsOfList(orders), views->filterAndSortRefs(refsOfList(orders)), parent), parent) {}

// Takes texts that are already formatted. The page compares them with the next render's figures to
// decide whether the card must be built again.
OrdersStatisticsCard::OrdersStatisticsCard(OrdersViews* views, bool dark, Figures figures, QWidget* parent)
    : QWidget(parent), m_dark(dark), m_figures(std::move(figures)) {
    setObjectName(QStringLiteral("OrdersStatisticsCard"));
    const AppLocalizations& l10n = AppLocalizations::of(parent ? parent : this);
    m_title = m_figures.title;
    m_spent = m_figures.spent;
    m_owed = m_figures.owed;
    m_count = m_figures.count;
    const QList<qreal>& values = m_figures.values;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(new InkIconView(OrderIcon::BarChart, 20, this));
    titleRow->addWidget(new OrdersText(m_title, textStyle(16, 600), OrdersText::ink(), this), 1);
    column->addLayout(titleRow);
    column->addSpacing(16);
    auto* figureRow = new QHBoxLayout;
    figureRow->setSpacing(20);
    // Builds one figure as a label above its value. An empty counts text leaves out the note; the
    // layout returned gets its owner when the caller adds it to the row.
    const auto figure = [this](const QString& label, const QString& value, const QColor& colour, const QString& counts) {
        auto* box = new QVBoxLayout;
        box->setSpacing(4);
        box->addWidget(new OrdersText(label, textStyle(14, 400), OrdersText::hint(0.6), this));
        box->addWidget(new OrdersText(value, textStyle(24, 700), OrdersText::fixed(colour), this));
        if (!counts.isEmpty()) {
            // What the figure counts, under it.
            auto* note = new OrdersText(counts, textStyle(12, 400), OrdersText::hint(0.55), this);
            note->setObjectName(QStringLiteral("ordersSpentCounts"));
            box->addWidget(note);
        }
        return box;
    };
    m_spentCounts = l10n.totalSpentCounts();
    figureRow->addLayout(figure(l10n.totalSpent(), m_spent, OrderCard::green(), m_spentCounts), 1);
    figureRow->addLayout(figure(l10n.ordersCount(), m_count, OrderCard::blue(), QString()), 1);
    column->addLayout(figureRow);
    if (!m_owed.isEmpty()) {
        // An unpaid order (net terms, an open transfer) is not in the total: it is named here.
        column->addSpacing(8);
        auto* owed = new OrdersText(m_owed, textStyle(13, 600), OrdersText::hint(0.7), this);
        owed->setObjectName(QStringLiteral("ordersOwed"));
        column->addWidget(owed);
    }
    // Without bars, both the caption and the chart are left out, and m_chart is not set here.
    if (!values.isEmpty()) {
        column->addSpacing(20);
        // The bars are money paid: an order still owed has none.
        m_chartCaption = l10n.ordersChartPaidOnly();
        auto* caption = new OrdersText(m_chartCaption, textStyle(12, 500), OrdersText::hint(0.6), this);
        caption->setObjectName(QStringLiteral("ordersChartCaption"));
        column->addWidget(caption);
        column->addSpacing(6);
        QPointer<OrdersViews> guard = views;
        // The bars are plain numbers in major units, so a value is turned back into Money before
        // it is formatted in the user's currency. The chart may ask after the views are gone, and
        // then gets an empty text.
        m_chart = new NuvexBarChart(values, !dark, [guard](qreal v) { return guard ? guard->formatCurrency(Money::fromMajor(v)) : QString(); },
                                    50, this);
        m_chart->setLabels(m_figures.labels);
        m_chart->setObjectName(QStringLiteral("ordersChart"));
        m_chart->setAccessibleName(m_chartCaption);
        m_chart->setHeadlineShown(false);   // the figures above say the totals; each bar says its own
        m_chart->setFixedHeight(110);
        column->addWidget(m_chart);
    }
}

void OrdersStatisticsCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The alpha comes to 12 of 255 on a dark theme and 204 on a light one, so the page's
    // background shows through in both.
    const QColor fill = m_dark ? QColor(255, 255, 255, int(255 * 0.05)) : QColor(255, 255, 255, int(255 * 0.8));
    toolkit::fillRoundedRect(p, QRectF(rect()), 25, fill);
    // The half pixel inset keeps the 1 px line wholly inside the widget; drawn on the edge itself,
    // half of it would be clipped.
    if (!m_dark)
        toolkit::strokeRoundedRect(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 25, 1, QColor(0, 0, 0, 14));
}

// ---------------------------------------------------------------------------------------------
// Failure over the orders still shown

OrdersFailureNotice::OrdersFailureNotice(QString message, std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent), m_message(std::move(message)) {
    setObjectName(QStringLiteral("OrdersFailureNotice"));
    const AppLocalizations& l10n = AppLocalizations::of(parent ? parent : this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 14, 14, 14);
    row->setSpacing(12);
    auto* text = new OrdersText(l10n.errorLoadingOrders() + QStringLiteral(". ") + m_message, textStyle(14, 500),
                                OrdersText::ink(), this, true);
    row->addWidget(text, 1);
    m_retry = new NuvexButton({.label = l10n.retry(), .onPressed = std::move(onRetry), .height = 40}, this);
    row->addWidget(m_retry, 0, Qt::AlignVCenter);
    // A screen reader gets the heading as the name and the failure's sentence as the description.
    setAccessibleName(l10n.errorLoadingOrders());
    setAccessibleDescription(m_message);
}

void OrdersFailureNotice::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    toolkit::fillRoundedRect(p, QRectF(rect()), 18, NuvexTheme::withOpacity(OrderCard::red(), 0.1));
}

// ---------------------------------------------------------------------------------------------
// Page

namespace {
// The order here is the order on the page, and the values index the slots, their signatures and
// kSlotGap. A new part goes before SlotCount and needs its gap at the same position.
enum Slot { StatisticsSlot, ControlsSlot, NoticeSlot, StateSlot, ListSlot, SlotCount };
// The space under each part.
constexpr int kSlotGap[SlotCount] = {24, 24, 16, 0, 0};
} // namespace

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
    m_body = new QWidget(content);
    m_body->setObjectName(QStringLiteral("OrdersPageBody"));
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    // The gap is the slot's own bottom margin, so a hidden slot takes its gap with it and leaves
    // no hole. All slots start hidden, with a null signature, until a render fills them.
    for (int i = 0; i < SlotCount; ++i) {
        auto* slot = new QWidget(m_body);
        auto* box = new QVBoxLayout(slot);
        box->setContentsMargins(0, 0, 0, kSlotGap[i]);
        box->setSpacing(0);
        slot->hide();
        body->addWidget(slot);
        m_slots << slot;
        m_slotSignatures << QString();
    }
    m_column->addWidget(m_body);
    m_column->addStretch(1);
    m_column->addSpacing(120);
    m_scroll->setWidget(content);
    m_list = new OrdersListView(views, dark, m_scroll, m_slots[ListSlot]);
    m_slots[ListSlot]->layout()->addWidget(m_list);

    // The views may be null: the page then stays without content, as renderNow() returns early.
    if (m_views) {
        connect(m_views, &OrdersViews::changed, this, &OrdersPage::scheduleRender);
        connect(&m_views->display(), &DisplaySettings::changed, this, &OrdersPage::scheduleRender);
    }
    connect(NuvexTheme::instance(), &NuvexTheme::changed, this, &OrdersPage::scheduleRender);
    // This signal alone goes through noteChanged(), because it names the orders whose cards must
    // be made again.
    connect(OrdersStore::instance(), &OrdersStore::ordersChanged, this, &OrdersPage::noteChanged);
    connect(OrdersStore::instance(), &OrdersStore::listChanged, this, &OrdersPage::scheduleRender);
    connect(OrdersStore::instance(), &OrdersStore::requestChanged, this, &OrdersPage::scheduleRender);
    connect(OrdersStore::instance(), &OrdersStore::hiddenChanged, this, &OrdersPage::scheduleRender);
    // While the page is on screen its orders are followed closely.
    LivePoller::watch(LivePoller::Feed::Orders, {}, this, [this] { return isVisible(); });
    // Drawn directly, so the parts exist as soon as the constructor returns. The page is not
    // visible yet, so this first pass does not start the request; showEvent() queues the render
    // that can.
    renderNow();
}

OrdersPage::~OrdersPage() = default;

// Follows one request at a time. The old one is disconnected, so that a request already replaced
// does not cause a render when it settles.
void OrdersPage::watch(const std::shared_ptr<OrdersFuture>& future) {
    if (m_watched == future)
        return;
    if (m_watched)
        disconnect(m_watched.get(), nullptr, this, nullptr);
    m_watched = future;
    if (m_watched)
        connect(m_watched.get(), &OrdersFuture::settled, this, &OrdersPage::scheduleRender);
}

// Ids pile up until a render passes them to a visible list or makes the list anew, so changes that
// arrive while the list is hidden are not lost.
void OrdersPage::noteChanged(const QList<qint64>& ids) {
    for (qint64 id : ids)
        m_changed.insert(id);
    scheduleRender();
}

// Joins the signals of one turn into a single render: a reply that changes the list, some orders
// and the request leads to one pass.
void OrdersPage::scheduleRender() {
    if (m_renderPending)
        return;
    m_renderPending = true;
    QPointer<OrdersPage> self = this;
    QMetaObject::invokeMethod(this, [self] {
        if (!self)
            return;
        // Cleared before rendering, so that a signal raised during the render queues another one
        // instead of being dropped.
        self->m_renderPending = false;
        self->renderNow();
    }, Qt::QueuedConnection);
}

// Puts a widget into a slot, or empties and hides the slot when given null. The list slot is just
// shown or hidden: its widget is kept between renders and replaced by renderNow() itself.
void OrdersPage::place(int slot, QWidget* widget) {
    QWidget* holder = m_slots.at(slot);
    if (slot != ListSlot) {
        // The part it replaces goes (later: a press handler inside it may be running).
        for (QWidget* old : holder->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (old == widget)
                continue;
            holder->layout()->removeWidget(old);
            old->hide();
            old->deleteLater();
        }
        if (widget) {
            widget->setParent(holder);
            holder->layout()->addWidget(widget);
            widget->show();
        }
    }
    holder->setVisible(widget != nullptr);
}

// Derives the whole page from the current state, so it can run any number of times. The order
// counts: request, then orders held, then slots, then list, then layout.
void OrdersPage::renderNow() {
    home_render_stats::countPageRender(QStringLiteral("Orders"));
    if (!m_views)
        return;
    // The first draw on screen while signed in starts the request; later draws reuse it.
    if (m_views->shell().isSignedIn() && isVisible())
        m_views->ensureOrdersRequest();
    const std::shared_ptr<OrdersFuture> future = OrdersStore::instance()->request();
    watch(future);
    const OrdersStore* store = OrdersStore::instance();
    const bool dark = !NuvexTheme::isLight(this);
    QPalette palette = m_scroll->viewport()->palette();
    palette.setColor(QPalette::Window, NuvexTheme::backgroundColor(this));
    m_scroll->viewport()->setPalette(palette);
    m_scroll->widget()->setPalette(palette);

    // What the kept request says: still running, failed (with its sentence), or answered.
    enum class Request { Running, Failed, Answered } request = Request::Answered;
    QString said;
    // With no request at all the page counts as running and shows the loading view.
    if (!future || future->isRunning()) {
        request = Request::Running;
    } else if (future->state() == OrdersFuture::State::Failed) {
        request = Request::Failed;
        said = future->error();
    } else if (!future->reply().listed) {
        // A reply without a list is no answer about the orders: the server's sentence where it
        // sent one, else the shared one for a reply of the wrong shape.
        const orders::ListReply& reply = future->reply();
        request = Request::Failed;
        said = failures::wrongShape(reply.message ? *reply.message : QString()).sentence;
    }
    // One clean sentence, the general one when the server sent none fit to show.
    const QString failure = request == Request::Failed ? ::failureNotice(QString(), said) : QString();
    // The orders are the store's: every reply that lists them (this page's, the poller's) lands
    // there, and the page shows what it holds.
    const bool held = store->hasList();
    // Read in place: nothing below changes the store.
    QList<const orders::OrderRecord*> all;
    if (held) {
        const QList<qint64>& ids = store->listIds();
        all.reserve(ids.size());
        for (qint64 id : ids)
            if (const orders::OrderRecord* r = store->peek(id))
                all << r;
    }
    const QList<const orders::OrderRecord*> sorted = held ? m_views->filterAndSortRefs(all) : QList<const orders::OrderRecord*>{};
    // Hiding holds only while the order's status is final, so a hidden order that becomes open
    // again returns to the list. The statistics below are given the orders before this filter,
    // hidden ones included.
    QList<qint64> shown;
    shown.reserve(sorted.size());
    for (const orders::OrderRecord* order : sorted)
        if (!(store->isHidden(QString::number(order->id)) && OrdersViews::isFinalOrderStatus(order->statusAsSent)))
            shown << order->id;

    // The look every card is drawn in: a change makes them all again.
    const QString look = QStringList{dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                     m_views->formatCurrency(Money::fromMinor(123450)), m_views->display().dateFormat(),
                                     m_views->display().resolvedLanguage()}
                             .join(QLatin1Char('|'));
    // Fills a slot only when its signature changed or it is hidden, so an unchanged part keeps its
    // widgets and their focus. A null signature empties the slot. The maker runs at once, within
    // this render, which is why the makers below may capture locals by reference.
    const auto setPart = [this](int slot, const QString& signature, const std::function<QWidget*()>& make) {
        if (signature.isNull()) {
            m_slotSignatures[slot] = QString();
            place(slot, nullptr);
            return;
        }
        if (m_slotSignatures[slot] == signature && !m_slots[slot]->isHidden())
            return;
        m_slotSignatures[slot] = signature;
        place(slot, make());
    };

    // Statistics and controls over the orders held, also while a newer request runs or failed.
    QWidget* body = m_body;
    if (held) {
        const OrdersStatisticsCard::Figures figures = OrdersStatisticsCard::figuresOf(m_views, all, sorted, this);
        const OrdersStatisticsCard* card = statistics();
        // The signature holds the look but not the figures. When the figures alone changed, the
        // slot is emptied first; otherwise setPart() would find the same signature and keep the
        // old card.
        if (!card || !(card->figures() == figures) || m_slotSignatures[StatisticsSlot] != look)
            setPart(StatisticsSlot, QString(), {});
        setPart(StatisticsSlot, look, [&] { return new OrdersStatisticsCard(m_views, dark, figures, body); });
        setPart(ControlsSlot, look + QLatin1Char('|') + m_views->getMonthDisplayName(),
                [&] { return m_views->buildOrdersControls(dark, body); });
    } else {
        setPart(StatisticsSlot, QString(), {});
        setPart(ControlsSlot, QString(), {});
    }
    QPointer<OrdersViews> views = m_views;
    // Retrying just discards the kept request; the page asks for one in renderNow(), when it is
    // visible and the user is signed in.
    const auto retry = [views] {
        if (views)
            views->discardOrdersRequest();
    };
    // A failure with orders held is said over them; without, in place of the list.
    setPart(NoticeSlot, request == Request::Failed && held ? look + QLatin1Char('|') + failure : QString(),
            [&] { return new OrdersFailureNotice(failure, retry, body); });
    // Loading wins over orders already held; a failure takes this slot only when none are held;
    // the empty view also covers a filter that leaves nothing to show. If no case applies, the
    // signature stays null and the slot is emptied, which is exactly when the list is shown.
    QString stateSignature;
    std::function<QWidget*()> makeState;
    if (request == Request::Running) {
        stateSignature = look + QStringLiteral("|loading");
        makeState = [&] { return m_views->buildOrdersLoading(dark, body); };
    } else if (request == Request::Failed && !held) {
        stateSignature = look + QStringLiteral("|error|") + failure;
        makeState = [&] { return m_views->buildOrdersError(dark, said, body); };
    } else if (shown.isEmpty()) {
        stateSignature = look + QStringLiteral("|empty");
        makeState = [&] { return m_views->buildOrdersEmpty(dark, body); };
    }
    setPart(StateSlot, stateSignature, makeState);

    // The list: its rows follow the store by id; the look changing makes every card again.
    const bool listShown = held && request != Request::Running && !shown.isEmpty();
    // A new look needs a new list, because the old one's cards and cached heights belong to the
    // old look. place() leaves the list slot's children alone, so the old list is removed here.
    if (m_slotSignatures[ListSlot] != look) {
        m_slotSignatures[ListSlot] = look;
        if (m_list) {
            m_list->hide();
            m_list->deleteLater();
        }
        m_list = new OrdersListView(m_views, dark, m_scroll, m_slots[ListSlot]);
        m_slots[ListSlot]->layout()->addWidget(m_list);
        // The new list has no cards or cached heights, so there is nothing left to make again.
        m_changed.clear();
    }
    place(ListSlot, listShown ? m_list.data() : nullptr);
    if (listShown) {
        // Shown before its rows are set: setRows() makes cards for the visible span, and that is
        // empty while the list is hidden.
        m_list->show();
        m_list->setRows(shown, m_changed);
        // Forgotten only once handed over; while the list is not shown, the ids wait for a later
        // render.
        m_changed.clear();
    }
    // Placed and the scrolled content grown to it now: left to the queued layout passes, a frame
    // drew the new parts squeezed into the old content's height.
    if (body->isVisible()) {
        m_column->activate();
        // Sent, not posted, so that the scroll area fits its content before this function returns.
        QEvent layout(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(m_scroll, &layout);
    }
}

// True the first time a key is seen. The page keeps the keys, not the list, so a list made anew
// after a change of look shows its cards at rest.
bool OrdersPage::enterOnce(const QString& key) {
    if (m_entered.contains(key))
        return false;
    m_entered.insert(key);
    return true;
}

namespace {
template <typename T>
T* partOf(QWidget* slot) {
    // A hidden slot counts as empty even if it still has a child, because a replaced part lives on
    // until the event loop deletes it.
    return slot && !slot->isHidden() ? slot->findChild<T*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}
} // namespace

OrdersStatisticsCard* OrdersPage::statistics() const { return partOf<OrdersStatisticsCard>(m_slots.value(StatisticsSlot)); }

OrdersControlsRow* OrdersPage::controls() const { return partOf<OrdersControlsRow>(m_slots.value(ControlsSlot)); }

OrdersStateView* OrdersPage::stateView() const { return partOf<OrdersStateView>(m_slots.value(StateSlot)); }

OrdersFailureNotice* OrdersPage::failureNotice() const { return partOf<OrdersFailureNotice>(m_slots.value(NoticeSlot)); }

// Null while the loading, empty or error view stands in its place, though the list widget itself
// still exists.
OrdersListView* OrdersPage::list() const {
    return m_list && !m_slots.value(ListSlot)->isHidden() ? m_list.data() : nullptr;
}

QList<OrderCard*> OrdersPage::cards() const {
    OrdersListView* view = list();
    return view ? view->cards() : QList<OrderCard*>{};
}

void OrdersPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Renders made while hidden did not start the request, so showing the page queues one that
    // can.
    scheduleRender();
}

void OrdersPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), NuvexTheme::backgroundColor(this));
}
