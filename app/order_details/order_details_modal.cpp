/*
 * Drives the sheet that shows one order: it keeps a working copy of the order, follows the shared
 * store's news of it and redraws the blocks whose content differs. Loads and edits mostly write to
 * the store, whose signal leads back to applyOrder; that refreshes the delivery and waiting fields
 * before it redraws. The first show starts the review check and the reload, and the auction hook
 * and the split family come after the reload. Coroutines keep a QPointer to the sheet and test it
 * after each wait, because the sheet can be closed or destroyed while a reply is under way.
 */
#include "order_details/order_details_modal.h"

#include <algorithm>
#include <cmath>

#include <QDebug>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "kit/sheet_blocks.h"
#include "orders/values/order_readings.h"
#include "orders/values/order_actions.h"
#include "orders/values/orders_store.h"
#include "services/live_poller.h"
#include "kit/display_follow.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_card.h"
#include "kit/nuvex_text_field.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "l10n/status_words.h"
#include "services/api_service.h"
#include "services/display_settings.h"
#include "services/failure_text.h"
#include "services/record_readers.h"

namespace od = orderdetails;

namespace {
// One slot for the whole process, created on first use. While it is empty, clockNow() reads the
// system clock.
std::function<QDateTime()>& clockSlot() {
    static std::function<QDateTime()> clock;
    return clock;
}

}  // namespace

QCoro::Task<toolkit::PageResult> OrderDetailsModal::open(QWidget* context, OrderDetailsModal params, double heightShare) {
    // Read before params is moved into the state object on the next line.
    const qint64 id = params.order.id;
    auto* sheet = new OrderDetailsModalState(std::move(params));
    NuvexSheetOptions options;
    if (id > 0)
        options.recordKey = recordKeyFor(id);
    // The limit is a share of the window that holds the context: a window 1000 high at 0.85 gives
    // 850. With no context the option keeps its default.
    if (QWidget* window = context ? context->window() : nullptr)
        options.maxHeight = window->height() * heightShare;
    options.useRootNavigator = true;
    return NuvexBottomSheet::show(sheet, context, options);
}

QString OrderDetailsModal::recordKeyFor(qint64 orderId) { return QStringLiteral("order:") + QString::number(orderId); }

// The order of steps matters: the store is given the order before initState() reads it back, and
// the signals are connected after that, so seeding the store does not trigger a redraw of a
// half-built sheet. The closing rebuild() finds no content yet and therefore builds everything.
OrderDetailsModalState::OrderDetailsModalState(OrderDetailsModal params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params)) {
    setObjectName(QStringLiteral("orderDetailsModal"));
    // The panel tab's title: the order's number, as its header shows it.
    setWindowTitle(AppLocalizations::of(parent ? parent : this).orderDetails() + QStringLiteral(" #") +
                   m_params.order.displayNumber());
    // A record the store already holds is left alone, since the opener's copy may be older. Orders
    // without a positive id are never put there.
    if (m_params.order.id > 0 && !OrdersStore::instance()->contains(m_params.order.id))
        OrdersStore::instance()->takeOrder(m_params.order.fields);
    // The list holds the addresses of the pointer members, so each pass of the loop fills one of
    // them in. The sheet is the parent of the controllers and frees them.
    for (NuvexTextController** c :
         {&m_bidding.customDurationController, &m_bidding.maxBidController, &m_bidding.autoAcceptController, &m_bidding.minBidsController,
          &m_bidding.businessNameController, &m_bidding.taxIdController, &m_bidding.streetController, &m_bidding.houseNumberController, &m_bidding.postalCodeController,
          &m_bidding.cityController, &m_bidding.countryController, &m_bidding.phoneController, &m_bidding.emailController})
        *c = new NuvexTextController(QString(), this);
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_root->setSpacing(0);
    setAutoFillBackground(true);
    initState();
    // A theme change builds everything anew even if dark stays dark. rebuild() would keep each
    // block whose content compares equal, and with it the old look.
    connect(NuvexTheme::instance(), &NuvexTheme::changed, this, [this] { buildAll(); });
    // Amounts, dates and units follow the display settings: the blocks they change are redrawn.
    followDisplaySettings(this, [this] {
        // With no settings object the last known format stays in force, which is the opener's if
        // none was read before.
        if (const DisplaySettings* settings = DisplaySettings::current())
            m_followedNumberFormat = settings->resolvedNumberFormat();
        rebuild();
    });
    // The sheet is a view of the order the store holds: whatever reply brought news of it (the
    // list's refresh, the poller, a split, another view's reload) redraws it here.
    connect(OrdersStore::instance(), &OrdersStore::ordersChanged, this, [this](const QList<qint64>& ids) {
        // The id is read at each signal, so after a switch to another part of a split the handler
        // follows that part.
        const qint64 id = order().id;
        if (id <= 0 || m_closed)
            return;
        // News of the shown order is handled first and returns, so a signal that also names its
        // siblings causes one redraw, not two.
        if (ids.contains(id)) {
            if (const std::optional<orders::OrderRecord> record = OrdersStore::instance()->order(id))
                applyOrder(*record);
            return;
        }
        // Another member of the family: the switcher names it.
        const QList<orders::OrderRecord> members = splitFamily();
        // splitFamily() is empty until the family has loaded once, so news of siblings before that
        // moment changes nothing here.
        if (std::any_of(members.cbegin(), members.cend(), [&](const orders::OrderRecord& m) { return ids.contains(m.id); }))
            redrawChanged();
    });
    LivePoller::watch(LivePoller::Feed::Orders, {}, this, [this] { return isVisible() && !m_closed; });
    rebuild();
}

void OrderDetailsModalState::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange || m_languagePending)
        return;
    // Every child hears the same change: the sheet redraws once, after them.
    m_languagePending = true;
    // Language events that arrive before the queued call runs are folded into it by the flag. The
    // flag is cleared before the redraw, so a later change can queue another one. With the sheet
    // as the context object, Qt drops the call if the sheet is destroyed first.
    QMetaObject::invokeMethod(this, [this] {
        m_languagePending = false;
        rebuild();
    }, Qt::QueuedConnection);
}

OrderDetailsModalState::~OrderDetailsModalState() {
    m_closed = true;
    dispose();
}

void OrderDetailsModalState::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Built before it was placed: the host may draw in the other look.
    if (isDark() != m_builtDark)
        rebuild();
    // A widget can be shown many times, for instance when its tab is selected again; the loads
    // start on the first show alone.
    if (m_setUp)
        return;
    m_setUp = true;
    // The first frame shows the order as the opener passed it; both loads run behind it.
    checkReviewStatus();
    // The returned tasks are not awaited. QCoro runs each one up to its first wait at once and
    // carries on when the reply comes, so both requests overlap and neither may assume the other
    // has finished.
    refreshOrderData();
}

void OrderDetailsModalState::notifyOrderUpdated() {
    if (m_params.onOrderUpdated)
        m_params.onOrderUpdated();
}

void OrderDetailsModalState::openOrderSheet(orders::OrderRecord order) {
    // The new sheet gets no split family but shares the callback, so a change made there still
    // reaches the original opener. It takes the number format in force now, not the one this sheet
    // was opened with.
    OrderDetailsModal::open(this, OrderDetailsModal{std::move(order), {}, m_params.onOrderUpdated, numberFormat()}, 0.85);
}

void OrderDetailsModalState::amendOrder(const orders::OrderEdit& edit) {
    const qint64 id = m_order.id;
    // The store's news of this id is taken in without a redraw: the caller redraws once, after
    // its own state. An order the store does not hold (signed out meanwhile) is changed here alone.
    if (id > 0 && OrdersStore::instance()->contains(id)) {
        // The flag works because the signal connection is direct: applyOrder runs inside edit()
        // and sees it set. With a queued connection it would be false again by then, and the sheet
        // would redraw before the caller had set its own state.
        m_amending = true;
        OrdersStore::instance()->edit(id, edit);
        m_amending = false;
        return;
    }
    m_order = orders::edited(m_order, edit);
}

void OrderDetailsModalState::initState() {
    // The store's record wins over the opener's, which serves only when the store has none under
    // this id.
    m_order = OrdersStore::instance()->order(m_params.order.id).value_or(m_params.order);
    const orders::OrderRecord& o = order();
    m_bidding.isLoadingAuction = od::isMovantaOrder(o);
    if (!o.shippingPaymentStatusAsSent.isEmpty()) {
        m_delivery.shippingPaymentStatus = o.shippingPaymentStatusAsSent;
        // At set-up the payer is derived from the payment status: "pending" or "paid" means the
        // buyer pays, any other non-empty value means not. After a reload applyOrder takes the
        // payer from the record instead, and only if it names an incoterm.
        m_delivery.buyerPaysShipping = o.shippingPaymentStatusAsSent == u"pending" || o.shippingPaymentStatusAsSent == u"paid";
    }
    if (o.shippingCost.isPositive())
        m_delivery.shippingCost = o.shippingCost;
    if (o.waitingCharges.isPositive())
        buyerWaitingCharges = o.waitingCharges;
    readShippingAndWaiting(o);
}

// The waiting fields, the same at set-up and after a reload (set-up never resets them).
void OrderDetailsModalState::readShippingAndWaiting(const orders::OrderRecord& o) {
    // A record without seconds or without a rate keeps the values known so far, while the free
    // minutes and the paid flag are overwritten each time.
    if (o.waitingSeconds)
        buyerWaitingSeconds = *o.waitingSeconds;
    waitingFreeMinutes = o.waitingFreeMinutes;
    if (o.waitingRatePerHour)
        waitingRatePerHour = o.waitingRatePerHour;
    waitingChargesPaid = o.waitingChargesPaid;
    // Comes last because the clock's start condition reads waitingChargesPaid, set just above.
    followWaitingClock(o);
}

void OrderDetailsModalState::followWaitingClock(const orders::OrderRecord& o) {
    const QString status = o.status.trimmed().toLower();
    // The clock needs an arrival time, unpaid charges and a status that is neither terminal nor of
    // rank 6 or higher. Whether it runs also decides if the waiting card is shown and which
    // figures it carries, so callers redraw after this.
    const bool runs = o.arrivedAt && !waitingChargesPaid && !od::isTerminalStatus(status) && od::statusRank(status) < 6;
    if (!runs) {
        if (m_waitingClock)
            m_waitingClock->stop();
        return;
    }
    if (!m_waitingClock) {
        m_waitingClock = new QTimer(this);
        m_waitingClock->setInterval(1000);
        connect(m_waitingClock, &QTimer::timeout, this, [this] { tickWaitingClock(); });
    }
    // Calling start() on a running QTimer begins its interval again, so frequent news of the order
    // would keep putting the next tick off.
    if (!m_waitingClock->isActive())
        m_waitingClock->start();
}

qint64 OrderDetailsModalState::waitedSecondsNow() const {
    // The time is measured from the arrival on each call, not added up tick by tick, so late or
    // missed ticks lose nothing: arrival at 10:00:00 and now 10:20:00 gives 1200. The floor of 0
    // covers a local clock that runs behind the arrival time.
    if (m_waitingClock && m_waitingClock->isActive() && order().arrivedAt)
        return std::max<qint64>(0, order().arrivedAt->secsTo(clockNow()));
    return buyerWaitingSeconds;
}

Money OrderDetailsModalState::waitingChargeNow() const {
    // Without an hourly rate the stored charge is returned even while the seconds count on.
    if (!(m_waitingClock && m_waitingClock->isActive() && order().arrivedAt && waitingRatePerHour))
        return buyerWaitingCharges;
    const qint64 chargeable = od::chargeableSeconds(waitedSecondsNow(), waitingFreeMinutes);
    // Whole cents, half away from zero, as the server books it.
    const qint64 minor = qint64(std::llround(double(chargeable) * double(waitingRatePerHour->minor()) / 3600.0));
    return Money::fromMinor(minor, waitingRatePerHour->currency());
}

bool OrderDetailsModalState::showsWaitingCard() const {
    return buyerWaitingCharges.isPositive() || (m_waitingClock && m_waitingClock->isActive());
}

// Changes texts in place once a second instead of redrawing, so focus and scroll position are
// untouched. The labels are found by object name: a name changed where the card is built but not
// here would leave that figure standing still without an error.
void OrderDetailsModalState::tickWaitingClock() {
    if (!isShown() || !m_content)
        return;
    QWidget* card = m_content->findChild<QWidget*>(QStringLiteral("waitingChargesCard"));
    if (!card)
        return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const qint64 waited = waitedSecondsNow();
    const QString charge = formatCurrency(waitingChargeNow());
    if (auto* row = card->findChild<sheetui::InfoRow*>(QStringLiteral("waitingRow")))
        row->setSubtitle(od::fmtSecs(waited));
    const auto setLine = [card](const QString& name, const QString& value) {
        if (auto* label = card->findChild<QLabel*>(name)) {
            label->setText(value);
            if (QWidget* line = label->parentWidget())
                line->setProperty("value", value);
        }
    };
    setLine(QStringLiteral("waitedValue"), od::fmtSecs(waited));
    setLine(QStringLiteral("chargeableValue"), od::fmtSecs(od::chargeableSeconds(waited, waitingFreeMinutes)));
    if (!waitingChargesPaid) {
        if (QWidget* badge = card->findChild<QWidget*>(QStringLiteral("waitingBadge")))
            if (auto* text = badge->findChild<QLabel*>(QStringLiteral("pillText")))
                text->setText(charge);
        if (auto* pay = card->findChild<NuvexButton*>(QStringLiteral("payWaitingButton")))
            pay->setLabel(l10n.payAmount(charge));
    }
}

QCoro::Task<void> OrderDetailsModalState::checkReviewStatus() {
    if (order().status != u"delivered")
        co_return;
    QPointer<OrderDetailsModalState> self(this);
    const qint64 id = order().id;
    try {
        // An unusable id is thrown inside the try, so it ends in the same log line as a failed
        // request and leaves hasReviewed as it was.
        if (id <= 0)
            throw ApiException(AppLocalizations::current().invalidOrderId());
        const bool reviewed = co_await orders::hasReviewed(id);
        if (self)
            self->hasReviewed = reviewed;
    } catch (const std::exception& e) {
        qWarning().noquote() << "Order details: review status failed:" << printableFailure(e);
    }
}

QCoro::Task<void> OrderDetailsModalState::refreshOrderData() {
    QPointer<OrderDetailsModalState> self(this);
    const qint64 id = order().id;
    try {
        if (id <= 0)
            throw ApiException(AppLocalizations::current().invalidOrderId());
        // The reply goes to the store, whose news of this id redraws the sheet.
        co_await OrdersStore::reload(id);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Order details: reload failed:" << printableFailure(e);
    }
    // A failed reload does not end the work: the auction and the family are still loaded, based on
    // the order already held.
    if (!self || !self->isShown())
        co_return;
    // The auction section is reached through an installed hook, which may be empty. It runs after
    // the reload so that it sees the newest record.
    if (const auto& hook = AuctionSections::installed().loadAuctionIfNeeded)
        hook(*self);
    self->loadSplitFamilyIfNeeded();
}

void OrderDetailsModalState::applyOrder(const orders::OrderRecord& next) {
    // The store keeps a lagging reply from taking the order back a step.
    m_order = next;
    // An empty incoterm counts as "not stated" here, so the term and the payer keep their earlier
    // values.
    if (!next.incoterm.isEmpty()) {
        m_delivery.incoterm = next.incoterm;
        m_delivery.buyerPaysShipping = next.buyerPaysShipping;
    }
    if (!next.shippingPaymentStatusAsSent.isEmpty())
        m_delivery.shippingPaymentStatus = next.shippingPaymentStatusAsSent;
    // A cost of zero does not replace a known one: with 12.00 held, a record carrying 0 leaves
    // 12.00.
    if (next.shippingCost.isPositive())
        m_delivery.shippingCost = next.shippingCost;
    // Unlike the shipping cost, a charge of zero is taken over when the record says it has
    // charges, so a charge can drop back to nothing. This must precede the redraw below, which
    // draws from these fields.
    if (next.hasWaitingCharges)
        buyerWaitingCharges = next.waitingCharges;
    readShippingAndWaiting(next);
    if (!m_amending)
        redrawChanged();
}

// May run more than once; the flag makes later calls do nothing. Once it is set, buildAll() and
// redrawChanged() return at once, so no widgets are made for a sheet that is going away.
void OrderDetailsModalState::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_bidding.auctionTimer) {
        // deleteLater() leaves the timer alive until control returns to the event loop, so this
        // may be called from the timer's own handler.
        m_bidding.auctionTimer->stop();
        m_bidding.auctionTimer->deleteLater();
        m_bidding.auctionTimer = nullptr;
    }
}

void OrderDetailsModalState::closeSheet() {
    if (m_closed)
        return;
    // Set before hiding, so a second call made while the sheet closes returns above and cannot
    // hide it twice.
    m_closed = true;
    NuvexBottomSheet::hide(this);
}

void OrderDetailsModalState::rebuild() {
    // A sheet on screen redraws only the blocks whose content changed: a new bid replaces the
    // delivery block, never the header, the summary or their accessible objects.
    if (m_content && m_header && m_bodyColumn && isDark() == m_builtDark)
        redrawChanged();
    else
        buildAll();
}

void OrderDetailsModalState::buildAll() {
    if (m_disposed)
        return;
    // The tab's title follows the order and the language, as the header does.
    setWindowTitle(AppLocalizations::of(this).orderDetails() + QStringLiteral(" #") + order().displayNumber());
    const bool dark = isDark();
    m_builtDark = dark;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, sheetui::surface(dark));
    setPalette(pal);
    int offset = 0;
    // Read while the old scroll area is still the current one, and put back at the end; a first
    // build starts at 0.
    if (m_scroll)
        offset = m_scroll->verticalScrollBar()->value();
    // The old frame may contain the button whose click led here, so it is destroyed later. Hiding
    // it now takes it out of the layout's space until then.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("orderDetailsFrame"));
    NuvexCardFlatScope::set(m_content, true);
    m_contentColumn = new QVBoxLayout(m_content);
    m_contentColumn->setContentsMargins(0, 0, 0, 0);
    m_contentColumn->setSpacing(0);
    m_header = buildMovantaSheetHeader(dark);
    m_contentColumn->addWidget(m_header);
    m_scroll = new QScrollArea(m_content);
    m_scroll->setObjectName(QStringLiteral("orderDetailsScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("orderDetailsContent"));
    m_bodyColumn = new QVBoxLayout(body);
    m_bodyColumn->setContentsMargins(16, 8, 16, 24);
    m_bodyColumn->setSpacing(14);
    // Replaces entries that point into the old frame. Left in place, they would make the next
    // redrawChanged() compare against destroyed widgets.
    m_sections = buildSections(dark);
    for (const Section& section : std::as_const(m_sections))
        m_bodyColumn->addWidget(section.widget);
    // The stretch takes up spare height, so a short list of blocks stays at the top instead of
    // being pulled apart.
    m_bodyColumn->addStretch(1);
    // The body and the viewport are not filled, so the surface colour set on the sheet's palette
    // shows through them.
    body->setAutoFillBackground(false);
    m_scroll->setWidget(body);
    m_scroll->viewport()->setAutoFillBackground(false);
    DesktopScrollBehavior::apply(m_scroll);
    // The stretch factor gives the scroll area the height the header leaves, which keeps the
    // header fixed while the blocks scroll.
    m_contentColumn->addWidget(m_scroll, 1);
    m_root->addWidget(m_content);
    m_scroll->verticalScrollBar()->setValue(offset);
}

void OrderDetailsModalState::retire(QWidget* block) {
    // Off the sheet at once (no lookup finds it), destroyed once the event that led here is done.
    block->hide();
    // Without a parent nothing else owns the block, so the deleteLater() that follows is what
    // frees it.
    block->setParent(nullptr);
    block->deleteLater();
}

// Builds a fresh header and a fresh set of blocks, compares each with the one on screen and keeps
// the old widget where the content is equal. The builders therefore run on every redraw and many
// of their widgets are deleted straight away, so a builder must not rely on its widget staying
// alive.
void OrderDetailsModalState::redrawChanged() {
    if (m_disposed)
        return;
    if (!m_content || !m_header || !m_bodyColumn || isDark() != m_builtDark) {
        buildAll();
        return;
    }
    setWindowTitle(AppLocalizations::of(this).orderDetails() + QStringLiteral(" #") + order().displayNumber());
    const bool dark = m_builtDark;
    QWidget* header = buildMovantaSheetHeader(dark);
    // An unused new header can be deleted directly: it was never shown, so no handler can be
    // running in it.
    if (sheetui::shownContent(header) == sheetui::shownContent(m_header)) {
        delete header;
    } else {
        // replaceWidget() hands back the layout item of the old header, which the caller must
        // delete. The old widget itself is not freed by this and goes to retire().
        delete m_contentColumn->replaceWidget(m_header, header);
        retire(m_header);
        m_header = header;
    }
    // Blocks are matched by key, so keys must be unique within the list: of two blocks with the
    // same key only the later would be found here, and the other would never be retired.
    QHash<QString, QWidget*> shown;
    for (const Section& section : std::as_const(m_sections))
        shown.insert(section.key, section.widget);
    QList<Section> next = buildSections(dark);
    for (Section& section : next) {
        // take() removes each match, so what is left afterwards is what has vanished. With A and B
        // on screen and B and C wanted, B is compared, C is new and A remains to be retired.
        QWidget* was = shown.take(section.key);
        if (!was)
            continue;
        if (sheetui::shownContent(was) == sheetui::shownContent(section.widget)) {
            delete section.widget;
            section.widget = was;
        } else {
            retire(was);
        }
    }
    for (QWidget* gone : std::as_const(shown))
        retire(gone);
    // The blocks in their new order; a kept block is moved, not rebuilt.
    while (QLayoutItem* item = m_bodyColumn->takeAt(0))
        delete item;
    // Deleting the layout items above freed neither the kept blocks nor the new ones, as a layout
    // item does not own its widget. The old stretch went with them; otherwise one more would pile
    // up at each redraw.
    for (const Section& section : std::as_const(next))
        m_bodyColumn->addWidget(section.widget);
    m_bodyColumn->addStretch(1);
    m_sections = std::move(next);
}

// ---- shared helpers --------------------------------------------------------------------------

void OrderDetailsModalState::showErrorDialog(const QString& title, const QString& message) {
    TopNotification::show(this, message, NotificationType::error, title);
}

void OrderDetailsModalState::showSuccessSnackBar(const QString& message) {
    TopNotification::show(this, message, NotificationType::success);
}

QString OrderDetailsModalState::numberFormat() const {
    // The opener's until the settings change: an open sheet follows a change of them.
    return m_followedNumberFormat.value_or(m_params.numberFormat);
}

QString OrderDetailsModalState::formatCurrency(const QVariant& amount) const {
    return od::formatCurrency(amount, numberFormat());
}

QString OrderDetailsModalState::formatCurrency(const Money& amount) const {
    return od::formatCurrency(amount, numberFormat());
}

Money OrderDetailsModalState::parsePrice(const QVariant& value) { return od::parsePrice(value); }

QDateTime OrderDetailsModalState::clockNow() {
    return clockSlot() ? clockSlot()() : QDateTime::currentDateTime();
}

// Passing an empty function brings the system clock back.
void OrderDetailsModalState::setClockForTesting(std::function<QDateTime()> clock) { clockSlot() = std::move(clock); }

void OrderDetailsModalState::openSubSheet(QWidget* content, std::optional<qreal> maxHeight) {
    NuvexSheetOptions options;
    options.maxHeight = maxHeight;
    NuvexBottomSheet::show(content, this, options);
}

// ---- split family ----------------------------------------------------------------------------

std::optional<qint64> OrderDetailsModalState::toOrderInt(const QVariant& value) { return od::toOrderInt(value); }


QList<orders::OrderRecord> OrderDetailsModalState::splitFamily() const {
    if (!m_familyShown)
        return {};
    return OrdersStore::instance()->family(order(), m_params.splitFamily);
}

QCoro::Task<void> OrderDetailsModalState::loadSplitFamilyIfNeeded() {
    // A copy, because m_order can be replaced while the family is loading.
    const orders::OrderRecord shown = order();
    // Asks the store directly, since splitFamily() answers with nothing until m_familyShown is set
    // further down.
    if (OrdersStore::instance()->family(shown, m_params.splitFamily).isEmpty()) {
        if (m_familyShown) {
            m_familyShown = false;
            rebuild();
        }
        co_return;
    }
    QPointer<OrderDetailsModalState> self(this);
    // Each member's answer reaches the store; the switcher reads them there.
    co_await OrdersStore::reloadFamily(shown, m_params.splitFamily);
    if (!self || !self->isShown())
        co_return;
    // Has to be set before the loop below, which reads splitFamily() and would otherwise find no
    // members.
    self->m_familyShown = true;
    const qint64 currentId = self->order().id;
    const qint64 target = self->selectedSplitOrderId.value_or(currentId);
    bool found = false;
    for (const orders::OrderRecord& m : self->splitFamily())
        found = found || m.id == target;
    // A selection that is not in the family falls back to the shown order: with 12 selected,
    // members 10 and 11 and 10 on screen, it becomes 10. With no selection the shown order is the
    // target from the start.
    self->selectedSplitOrderId = found ? target : currentId;
    self->redrawChanged();
}

// Falls back to the bare id for an order outside the family, and for every id until the family has
// loaded.
QString OrderDetailsModalState::displayNumberForOrderId(qint64 id) const {
    for (const orders::OrderRecord& m : splitFamily())
        if (m.id == id)
            return m.displayNumber();
    return QString::number(id);
}

QString OrderDetailsModalState::splitHeaderLabel() const {
    const QList<od::FamilyEntry> entries = od::resolveLinkedSplitOrders(order(), m_params.splitFamily);
    // Two linked orders numbered 1001 and 1002 give "1001 & 1002". A single entry counts as no
    // split and shows the order's own number, or the general word for orders if that is empty.
    if (entries.size() >= 2) {
        QStringList parts;
        for (const od::FamilyEntry& e : entries)
            parts << displayNumberForOrderId(e.id);
        return parts.join(QStringLiteral(" & "));
    }
    const QString own = order().displayNumber();
    return own.isEmpty() ? AppLocalizations::of(this).orders() : own;
}

QCoro::Task<void> OrderDetailsModalState::switchToSplitOrder(qint64 id) {
    if (order().id == id)
        co_return;
    // The choice is recorded and drawn before the request, while m_order stays the previous part
    // until the reply has been taken in.
    selectedSplitOrderId = id;
    rebuild();
    QPointer<OrderDetailsModalState> self(this);
    try {
        const bool answered = co_await OrdersStore::reload(id);
        if (!self || !self->isShown() || !answered)
            co_return;
        // The part as the store took it from the reply.
        std::optional<orders::OrderRecord> part = OrdersStore::instance()->order(id);
        if (!part)
            co_return;
        // From here on the store's signal is matched against the new id. News of this part during
        // the reload did not reach applyOrder, since the sheet still showed the other one, so the
        // record is fetched and set here.
        self->m_order = std::move(*part);
        // The auction belonged to the previous part. Clearing it makes auctionId() empty until one
        // is loaded for the new part.
        self->bidding().auction.reset();
        self->bidding().isLoadingAuction = false;
        self->rebuild();
        self->checkReviewStatus();
        if (const auto& hook = AuctionSections::installed().loadAuctionIfNeeded)
            hook(*self);
        self->loadSplitFamilyIfNeeded();
    } catch (const std::exception& e) {
        if (self && self->isShown())
            TopNotification::failure(self, AppLocalizations::of(self).failedToLoadOrder(), e);
    }
}

// ---- header texts ----------------------------------------------------------------------------

QString OrderDetailsModalState::formatStatusText(const QString& status) const {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Matching ignores case, so "Picked_Up" finds its text, but an unlisted status is passed on as
    // it was received.
    const QString lower = status.toLower();
    if (lower == u"ready_for_pickup")
        return l10n.readyForPickup();
    if (lower == u"picked_up")
        return l10n.pickedUp();
    // The statuses the text table names; any other shows its own words.
    if (lower == u"pending")
        return l10n.pending();
    if (lower == u"confirmed")
        return l10n.confirmed();
    if (lower == u"accepted")
        return l10n.accepted();
    if (lower == u"processing")
        return l10n.processing();
    if (lower == u"shipped")
        return l10n.shipped();
    if (lower == u"in_transit")
        return l10n.transit();
    if (lower == u"delivered")
        return l10n.delivered();
    if (lower == u"cancelled")
        return l10n.cancelled();
    if (lower == u"paid")
        return l10n.paid();
    if (lower == u"failed")
        return l10n.failed();
    return l10n::statusWord(l10n, status);
}

QString OrderDetailsModalState::formatOrderDate() const {
    return od::formatOrderDate(order()).value_or(AppLocalizations::of(this).unknownDate());
}

QString OrderDetailsModalState::formatDate(const QVariant& value) const {
    return od::formatDate(value).value_or(AppLocalizations::of(this).invalidDate());
}

QString OrderDetailsModalState::getDeliveryCountdown() const {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Uses now(), so a clock fixed by a test governs the countdown as well.
    const od::Countdown c = od::deliveryCountdown(order(), now());
    switch (c.kind) {
    case od::CountdownKind::Overdue:
        return l10n.deliveryOverdue();
    case od::CountdownKind::Days:
        return l10n.daysRemaining(c.amount);
    case od::CountdownKind::Hours:
        return l10n.hoursRemaining(c.amount);
    case od::CountdownKind::Today:
        return l10n.deliveryToday();
    case od::CountdownKind::Delivered:
        return l10n.delivered();
    case od::CountdownKind::Unknown:
        break;
    }
    return l10n.deliveryTimeUnknown();
}

bool OrderDetailsModalState::orderHasMeaningfulReceivedTimestamp() const {
    return od::hasMeaningfulReceivedTimestamp(order());
}

// ---- quantities and addresses ----------------------------------------------------------------

std::optional<qint64> OrderDetailsModalState::extractOrderAddressId() const { return order().address.savedAddressId; }

QCoro::Task<std::optional<QPair<double, double>>> OrderDetailsModalState::resolveDeliveryFromUserAddresses() {
    // Copied for the same reason as elsewhere: the order may change during the wait.
    const orders::OrderAddress address = order().address;
    if (address.point)
        co_return address.point;
    QPointer<OrderDetailsModalState> self(this);
    QString said;
    try {
        const std::optional<QPair<double, double>> point = co_await od::fetchSavedAddressPoint(address.savedAddressId);
        // A successful read forgets the last failure, so the same error is announced again if it
        // returns later.
        if (self)
            self->m_shownAddressFailure.clear();
        co_return point;
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Order sheet: addresses not loaded: " + printableFailure(e);
        if (self) {
            const AppLocalizations& l10n = AppLocalizations::of(self);
            said = l10n.errorLoadingAddresses(userFailureText(e, l10n.anErrorOccurredPleaseTryAgain(), l10n));
        }
    }
    // The same text is announced once in a row: two failed reads alike give one message, while
    // failure, success, failure gives two. A read that succeeds without finding a point returns
    // nothing and stays silent.
    if (self && self->isShown() && said != self->m_shownAddressFailure) {
        self->m_shownAddressFailure = said;
        TopNotification::error(self, said);
    }
    co_return std::nullopt;
}

double OrderDetailsModalState::parseQuantity(const QVariant& value) { return od::parseQuantity(value); }
QPair<double, QString> OrderDetailsModalState::getOrderTotalQuantityAndUnit() const {
    return od::totalQuantityAndUnit(order());
}
QString OrderDetailsModalState::fmtQty(double quantity) { return od::fmtQty(quantity); }
std::optional<double> OrderDetailsModalState::parseCoordinate(const QVariant& value) { return od::parseCoordinate(value); }
QString OrderDetailsModalState::getSellerPhone() const { return order().sellerPhone; }
