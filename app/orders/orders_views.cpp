// The Orders page's operations: the kept orders request, filters, sort and statistics, card
// texts, split families, hidden finished orders, the payment-status sync and the orders' money
// and dates.
#include "orders/orders_views.h"

#include <algorithm>
#include <cmath>

#include <QDebug>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include "orders/order_card.h"
#include "orders/orders_page.h"
#include "orders/values/order_actions.h"
#include "orders/values/orders_future.h"
#include "orders/values/orders_store.h"
#include "orders/orders_page_sheets.h"
#include "kit/nuvex_bottom_sheet.h"
#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/failure_text.h"
#include "services/record_readers.h"
#include "services/safe_prefs.h"
#include "services/waiting.h"
#include "utils/date_text.h"

namespace {
// A month's name as the language writes it standing alone ("January", "Januar", "Январь").
QString monthName(const QString& language, int month) {
    // Some languages write months in lower case, so the first letter is raised: French "janvier"
    // becomes "Janvier". The month must be 1 to 12; QLocale gives an empty name for anything else.
    const QString name = QLocale(language).standaloneMonthName(month, QLocale::LongFormat);
    return name.left(1).toUpper() + name.mid(1);
}

using orders::OrderRecord;

// The status as the server wrote it, in lower case; empty when it sent none.
QString lowerStatus(const OrderRecord& order) { return order.statusAsSent.toLower(); }

// Parses the date text again for display on a card. Sorting and month filtering do not come here;
// they use the values stored in the record, through placedKey().
std::optional<QDateTime> placedAt(const OrderRecord& order) { return OrdersViews::parseOrderDate(QVariant(order.orderDate)); }

// Pads with a zero to two places, so 7 gives "07"; longer numbers are not cut.
QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

QString clockText(const QDateTime& date) { return twoDigits(date.time().hour()) + ':' + twoDigits(date.time().minute()); }

// Whole days from the date to now, rounded toward zero.
qint64 wholeDaysBack(const QDateTime& date, const QDateTime& now) {
    // Counts spans of 24 hours, not calendar days: 47 hours back gives 1, and 23 hours back or
    // ahead both give 0. The LL suffix keeps the arithmetic in 64 bits.
    const qint64 ms = date.msecsTo(now);
    return ms / (24LL * 3600 * 1000);
}

// Gives keys such as "2025-03". monthNumber() and getMonthDisplayName() split them at the hyphen,
// so the form must stay the same in all three.
QString monthKey(const QDate& date) { return QString::number(date.year()) + '-' + twoDigits(date.month()); }
} // namespace

// OrdersShell is abstract, so only a reference to the caller's object is held; the shell must
// outlive this object.
OrdersViews::OrdersViews(OrdersShell& shell, DisplaySettings& display, QObject* parent)
    : QObject(parent), m_shell(shell), m_display(display) {}

OrdersViews::~OrdersViews() = default;

QString OrdersViews::formatCurrency(const Money& amount) const { return m_display.formatMoney(amount); }

// ---------------------------------------------------------------------------------------------
// Page and request

QWidget* OrdersViews::buildOrdersPage(bool dark, QWidget* parent) {
    // The workspace builds its pages ahead; the request starts when the page is first on screen.
    return new OrdersPage(this, dark, parent);
}

// The request lives in the shared store, so repeated calls get the same one and do not load again.
// A new one starts only after the store's request was dropped by discardOrdersRequest() or
// replaced by refreshOrders().
std::shared_ptr<OrdersFuture> OrdersViews::ensureOrdersRequest() {
    OrdersStore* store = OrdersStore::instance();
    if (!store->request())
        store->setRequest(std::shared_ptr<OrdersFuture>(new OrdersFuture(loadOrdersWithSync())));
    return store->request();
}

// Starts the sync without waiting for it, then fetches the orders and, if that fails, fetches them
// once more. Only the second fetch can pass its failure on to the caller.
QCoro::Task<orders::ListReply> OrdersViews::loadOrdersWithSync() {
    // The sync runs beside the orders request; its effect shows at the next request.
    [](QCoro::Task<orders::SyncResult> sync) -> QCoro::Task<void> {
        // The sync task comes in as a parameter because parameters are moved into the coroutine's
        // own frame. Captures would die with this temporary lambda while the coroutine is still
        // waiting. The catch keeps a failed sync from disturbing the orders request.
        try {
            co_await std::move(sync);
        } catch (const std::exception& e) {
            qDebug().noquote() << "⚠️ Background payment-status sync failed:" << printableFailure(e);
        }
    }(orders::syncPaymentStatuses());
    bool rateLimited = false;
    try {
        co_return co_await orders::fetchOrders();
    } catch (const std::exception& e) {
        // C++ does not allow co_await inside a catch block, so the handler only notes what kind of
        // failure it was, and the pause and the second attempt follow after it.
        const QString failure = printableFailure(e);
        // A server that asks us to slow down is asked again only after a pause.
        rateLimited = failure.contains(QStringLiteral("Too many requests"));
        qDebug().noquote() << "⚠️ Orders not loaded, trying once more:" << failure;
    }
    if (rateLimited) {
        // Only the rate-limited case waits; after any other failure the second attempt starts at
        // once.
        waiting::Pause pause(std::chrono::milliseconds(ordersRetryAfterRateLimitMs()), nullptr);
        co_await pause;
    }
    // Outside the try on purpose: if this attempt throws too, the exception travels through the
    // task to whoever awaits the request.
    co_return co_await orders::fetchOrders();
}

// Hands out a reference to one value shared by the whole process, so a caller can change the
// pause. It starts at 2000 ms, which is two seconds.
int& OrdersViews::ordersRetryAfterRateLimitMs() {
    static int ms = 2000;
    return ms;
}

// The new request is stored before changed() goes out, so listeners that ask for the request
// already get this one. The local shared pointer keeps it alive during the wait even if another
// refresh replaces it in the store.
QCoro::Task<void> OrdersViews::refreshOrders() {
    std::shared_ptr<OrdersFuture> future(new OrdersFuture(loadOrdersWithSync()));
    OrdersStore::instance()->setRequest(future);
    emit changed();
    co_await future->wait();
}

// Only drops the held request and loads nothing itself. The next call of ensureOrdersRequest(),
// for example from a listener of changed(), starts the new one.
void OrdersViews::discardOrdersRequest() {
    OrdersStore::instance()->discardRequest();
    emit changed();
}

QWidget* OrdersViews::buildOrdersLoading(bool dark, QWidget* parent) {
    Q_UNUSED(dark)
    return new OrdersStateView(OrdersStateView::Kind::Loading, {}, {}, parent);
}

QWidget* OrdersViews::buildOrdersEmpty(bool dark, QWidget* parent) {
    Q_UNUSED(dark)
    return new OrdersStateView(OrdersStateView::Kind::Empty, {}, {}, parent);
}

QWidget* OrdersViews::buildOrdersError(bool dark, const QString& message, QWidget* parent) {
    Q_UNUSED(dark)
    QPointer<OrdersViews> self = this;
    // One clean sentence under the title; the general one when the server sent none fit to show.
    return new OrdersStateView(OrdersStateView::Kind::Error, failureNotice(QString(), message),
                               [self] {
                                   // The retry button can outlive this object, so the pointer is
                                   // tested before the request is dropped.
                                   if (self)
                                       self->discardOrdersRequest();
                               },
                               parent);
}

QWidget* OrdersViews::buildOrdersList(bool dark, const OrderList& shownOrders, const OrderList& allOrders,
                                          QWidget* parent) {
    Q_UNUSED(allOrders)
    QList<qint64> kept;
    for (const OrderRecord& order : shownOrders) {
        // Both conditions are needed: a hidden order whose status is not final, or is no longer
        // final, stays in the list, so an order still under way cannot disappear.
        if (OrdersStore::instance()->isHidden(QString::number(order.id)) && isFinalOrderStatus(lowerStatus(order)))
            continue;
        kept << order.id;
    }
    // Tested after the hidden orders are left out, so a list whose orders are all hidden shows the
    // empty state and not a blank list.
    if (kept.isEmpty())
        return buildOrdersEmpty(dark, parent);
    auto* list = new OrdersListView(this, dark, nullptr, parent);
    list->setRows(kept, {});
    return list;
}

void OrdersViews::showOrderDetails(const OrderRecord& order, const OrderList& allOrders) {
    // A card of the page names no list: its family is found among the orders held now.
    const QList<orders::SplitMember> family =
        extractSplitOrderFamilyEntries(order, allOrders.isEmpty() ? OrdersStore::instance()->listed() : allOrders);
    QPointer<OrdersViews> self = this;
    // Runs after a change in the order's sheet, possibly long after this call, hence the guarded
    // pointer. Dropping the request makes the next one load the changed order.
    auto onOrderUpdated = [self] {
        if (self)
            self->discardOrdersRequest();
    };
    m_shell.openOrderDetails(order.id, family, std::move(onOrderUpdated));
}

// ---------------------------------------------------------------------------------------------
// Filters, sort and statistics

QString OrdersViews::ordersMonth() const {
    return m_month.isEmpty() ? QStringLiteral("all") : m_month;
}

namespace {
// An order's date as the list sorts and files it, read with the record.
struct PlacedKey {
    // False when the record has no readable date; the other two fields are then 0 and must not be
    // used.
    bool ok = false;
    qint64 msecs = 0;     // the instant, for sorting
    int month = 0;        // yyyy * 100 + mm of the date as read
};

PlacedKey placedKey(const OrderRecord& order) {
    if (!order.placedMsecs)
        return {};
    return {true, *order.placedMsecs, order.placedMonth};
}

// "2025-03" as yyyy * 100 + mm; 0 for anything else.
int monthNumber(const QString& month) {
    // value() gives an empty string for a missing part, so text without a hyphen fails in toInt()
    // and does not read past the list. "2025-03" gives 2025 * 100 + 3 = 202503, while "all" gives
    // 0.
    const QStringList parts = month.split(QLatin1Char('-'));
    bool okYear = false, okMonth = false;
    const int year = parts.value(0).toInt(&okYear), number = parts.value(1).toInt(&okMonth);
    return parts.size() == 2 && okYear && okMonth ? year * 100 + number : 0;
}

// The result points into the given list, so it is valid only while that list lives unchanged. It
// lets filters and sorts move pointers and not whole records.
template <typename List>
OrdersViews::OrderRefs refsOf(const List& orders) {
    OrdersViews::OrderRefs refs;
    refs.reserve(orders.size());
    for (const OrderRecord& order : orders)
        refs << &order;
    return refs;
}

// Turns pointers back into records of their own. The public methods that return an OrderList end
// here, so their callers hold nothing that depends on the input list.
OrdersViews::OrderList copiesOf(const OrdersViews::OrderRefs& refs) {
    OrdersViews::OrderList out;
    out.reserve(refs.size());
    for (const OrderRecord* order : refs)
        out << *order;
    return out;
}
} // namespace

bool OrdersViews::hasReadableDate(const OrderRecord& order) { return placedKey(order).ok; }

// An order without a readable date passes only under "all"; any chosen month leaves it out. The
// order of the input is kept.
OrdersViews::OrderRefs OrdersViews::filterRefsByMonth(const OrderRefs& orders) const {
    const QString month = ordersMonth();
    if (month == QLatin1String("all"))
        return orders;
    const int wanted = monthNumber(month);
    OrderRefs kept;
    for (const OrderRecord* order : orders) {
        const PlacedKey key = placedKey(*order);
        if (key.ok && key.month == wanted)
            kept << order;
    }
    return kept;
}

OrdersViews::OrderList OrdersViews::filterOrdersByMonth(const OrderList& orders) const {
    // Answers the unfiltered case at once, without building pointers and copying each record.
    if (ordersMonth() == QLatin1String("all"))
        return orders;
    return copiesOf(filterRefsByMonth(refsOf(orders)));
}

// The steps run in a fixed order: month, then awaiting filter, then sort. The awaiting filter
// therefore sees only the family members placed in the chosen month.
OrdersViews::OrderRefs OrdersViews::filterAndSortRefs(const OrderRefs& orders) const {
    OrderRefs list = filterRefsByMonth(orders);
    if (m_awaitingOnly) {
        static const QSet<QString> awaiting{QStringLiteral("awaiting"), QStringLiteral("confirmed"),
                                            QStringLiteral("pending")};
        OrderRefs awaitingOrders;
        QSet<qint64> keys;
        // First pass: finds the orders that are themselves waiting and notes the base id of each
        // one's family.
        for (const OrderRecord* order : std::as_const(list)) {
            if (!awaiting.contains(lowerStatus(*order)))
                continue;
            awaitingOrders << order;
            keys.insert(order->baseId());
        }
        if (keys.isEmpty()) {
            list = awaitingOrders;
        } else {
            // Second pass: keeps every order whose family has a waiting member, so split orders
            // stay together. With two orders of base id 10, one "pending" and one "delivered",
            // both stay. It walks the original list, which preserves its order.
            OrderRefs families;
            for (const OrderRecord* order : std::as_const(list))
                if (keys.contains(order->baseId()))
                    families << order;
            list = families;
        }
    }
    return sortRefsByOption(list);
}

OrdersViews::OrderList OrdersViews::filterAndSortOrders(const OrderList& orders) const {
    return copiesOf(filterAndSortRefs(refsOf(orders)));
}

// Works on a copy of the pointer list. The sorts are stable, so equal orders keep their incoming
// sequence, and an option not named here leaves the list as it came.
OrdersViews::OrderRefs OrdersViews::sortRefsByOption(const OrderRefs& orders) const {
    OrderRefs sorted = orders;
    const QString option = m_sortOption;
    if (option == QLatin1String("date_desc") || option == QLatin1String("date_asc")) {
        // Each date read once; one without a readable date stands at the current time.
        const qint64 now = m_shell.currentTime().toMSecsSinceEpoch();
        // Keys are worked out once before sorting, and the clock is read only once, so the undated
        // orders all share one value. With newest first they stand ahead of the orders from the
        // past.
        std::vector<std::pair<qint64, const OrderRecord*>> keyed;
        keyed.reserve(size_t(sorted.size()));
        for (const OrderRecord* order : std::as_const(sorted)) {
            const PlacedKey key = placedKey(*order);
            keyed.emplace_back(key.ok ? key.msecs : now, order);
        }
        const bool newest = option == QLatin1String("date_desc");
        // Both directions use a strict comparison; allowing equality would break the ordering rule
        // std::stable_sort depends on.
        std::stable_sort(keyed.begin(), keyed.end(), [newest](const auto& a, const auto& b) {
            return newest ? a.first > b.first : a.first < b.first;
        });
        for (size_t i = 0; i < keyed.size(); ++i)
            sorted[qsizetype(i)] = keyed[i].second;
    } else if (option == QLatin1String("price_desc")) {
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const OrderRecord* a, const OrderRecord* b) { return a->totalAmount > b->totalAmount; });
    } else if (option == QLatin1String("price_asc")) {
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const OrderRecord* a, const OrderRecord* b) { return a->totalAmount < b->totalAmount; });
    } else if (option == QLatin1String("status")) {
        // Sorts by the text of the status as the server sent it, not by its stage in the order's
        // life: "delivered" comes before "pending".
        std::stable_sort(sorted.begin(), sorted.end(), [](const OrderRecord* a, const OrderRecord* b) {
            return QString::compare(a->statusAsSent, b->statusAsSent, Qt::CaseSensitive) < 0;
        });
    }
    return sorted;
}

OrdersViews::OrderList OrdersViews::sortOrdersByOption(const OrderList& orders) const {
    return copiesOf(sortRefsByOption(refsOf(orders)));
}

namespace {
// Orders whose money was never spent or came back: neither counted nor charted.
bool isUnspentStatus(const QString& status) {
    // The names are in lower case, so callers must pass the status through lowerStatus() first.
    static const QSet<QString> unspent{QStringLiteral("closed"), QStringLiteral("cancelled"), QStringLiteral("canceled"),
                                       QStringLiteral("refunded"), QStringLiteral("rejected")};
    return unspent.contains(status);
}

// What was paid for one order.
Money paidFor(const OrderRecord& order) {
    // isRefunded() is asked as well as the status, since a refund need not show in the status
    // text.
    if (isUnspentStatus(lowerStatus(order)) || order.isRefunded())
        return Money();
    // Goods and delivery are judged separately. Goods of 100 paid and a driver of 20 paid give
    // 120; if only the driver is paid the result is 20, and if only the goods are paid it is 100.
    Money paid = order.isPaid() ? order.totalAmount : Money();
    // A delivery-service driver is paid apart from the goods (a standard shipping cost is in the
    // order's total already).
    if (order.movanta == OrderRecord::Movanta::On && order.shippingPaymentStatus == u"paid" && order.shippingCost.isPositive())
        paid += order.shippingCost;
    return paid;
}

// With one order of 100 paid, one of 40 unpaid and one of 30 cancelled, none with a separate
// delivery, the result is 2 orders, 100 spent and 40 owed.
OrdersSpending spendingOfRefs(const OrdersViews::OrderRefs& monthOrders) {
    OrdersSpending out;
    for (const OrderRecord* order : monthOrders) {
        if (isUnspentStatus(lowerStatus(*order)))
            continue;
        ++out.orders;
        // Such an order has already been counted above; it adds to neither spent nor owed.
        if (order->isRefunded())
            continue;   // the money came back
        out.spent += paidFor(*order);
        // An unpaid order can add to both sums: its paid delivery went into spent just above, and
        // its total is owed here.
        if (!order->isPaid())
            out.owed += order->totalAmount;
    }
    return out;
}
}  // namespace

// Applies no month filter and takes the list as already chosen, unlike spendingOf(), which filters
// by the selected month first.
OrdersSpending ordersSpending(const QList<OrderRecord>& monthOrders) { return spendingOfRefs(refsOf(monthOrders)); }

OrdersSpending OrdersViews::spendingOf(const OrderRefs& orders) const { return spendingOfRefs(filterRefsByMonth(orders)); }

OrdersViews::MonthlyStats OrdersViews::calculateMonthlyStats(const OrderList& orders) const {
    // The month filter is applied inside spendingOf(), so the full list belongs here. The awaiting
    // filter has no effect on these figures.
    const OrdersSpending spending = spendingOf(refsOf(orders));
    MonthlyStats stats;
    stats.totalSpent = spending.spent;
    stats.totalOrders = spending.orders;
    return stats;
}

OrdersViews::ChartBars OrdersViews::chartBarsOf(const OrderRefs& filteredAndSorted) const {
    // Money paid only: an order still owed (a transfer not yet in, net terms) has no bar.
    ChartBars bars;
    for (const OrderRecord* order : filteredAndSorted) {
        const Money paid = paidFor(*order);
        if (!paid.isPositive())
            continue;
        // Value and label are added together or not at all, so the same index in both lists means
        // the same order.
        bars.values << paid.toMajor();
        bars.labels << QStringLiteral("#") + order->displayNumber();
    }
    return bars;
}

// Values and labels each run the whole filter and sort. To match by index, both must be asked with
// the same list and with no change of filter in between.
QList<qreal> OrdersViews::ordersChartValues(const OrderList& orders) const {
    return chartBarsOf(filterAndSortRefs(refsOf(orders))).values;
}

QStringList OrdersViews::ordersChartLabels(const OrderList& orders) const {
    return chartBarsOf(filterAndSortRefs(refsOf(orders))).labels;
}

QString OrdersViews::getMonthDisplayName() const {
    const AppLocalizations& l10n = AppLocalizations::of(context());
    const QString month = ordersMonth();
    if (month == QLatin1String("all"))
        return l10n.allMonths();
    // "2025-03" is shown as "March 2025" in English. A key without exactly two parts is shown as
    // all months, and an unreadable or impossible month number falls back to January.
    const QStringList parts = month.split(QLatin1Char('-'));
    if (parts.size() != 2)
        return l10n.allMonths();
    bool ok = false;
    int number = parts.at(1).toInt(&ok);
    if (!ok || number < 1 || number > 12)
        number = 1;
    return monthName(l10n.lang(), number) + ' ' + parts.at(0);
}

// Runs from the current month backwards. With today in March 2025 the first key is "2025-03", the
// fourth "2024-12" and the last "2024-04"; addMonths() takes care of the change of year.
QList<std::pair<QString, QString>> OrdersViews::recentOrderMonths() const {
    const QDate today = m_shell.currentTime().toLocalTime().date();
    const QDate first(today.year(), today.month(), 1);
    const QString language = AppLocalizations::of(context()).lang();
    QList<std::pair<QString, QString>> months;
    for (int i = 0; i < 12; ++i) {
        const QDate month = first.addMonths(-i);
        months.append({monthName(language, month.month()) + ' ' + QString::number(month.year()), monthKey(month)});
    }
    return months;
}

QWidget* OrdersViews::buildOrdersControls(bool dark, QWidget* parent) {
    return new OrdersControlsRow(this, dark, parent);
}

QWidget* OrdersViews::buildOrdersStatisticsSection(bool dark, const OrderList& orders, QWidget* parent) {
    return new OrdersStatisticsCard(this, dark, orders, parent);
}

// The context is tested before the sheet is built, because the sheet has no parent and would have
// nowhere to open.
void OrdersViews::showMonthSelector(bool dark) {
    if (!context())
        return;
    auto* sheet = new OrdersMonthSheet(this, dark);
    NuvexBottomSheet::show(sheet, context(), {.isDismissible = true, .maxHeight = 450, .sheetTitle = std::nullopt,
                                           .useRootNavigator = true, .enableDrag = true});
}

void OrdersViews::showOrdersSortSelector(bool dark) {
    if (!context())
        return;
    auto* sheet = new OrdersSortSheet(this, dark);
    NuvexBottomSheet::show(sheet, context(), {.isDismissible = true, .maxHeight = 500, .sheetTitle = std::nullopt,
                                           .useRootNavigator = true, .enableDrag = true});
}

// Takes "all" or a key from recentOrderMonths() and does not check it. Here and in the two methods
// below the value is set before changed() goes out, so listeners read the new state.
void OrdersViews::chooseOrdersMonth(const QString& month) {
    m_month = month;
    emit changed();
}

void OrdersViews::chooseOrdersSortOption(const QString& option) {
    m_sortOption = option;
    emit changed();
}

void OrdersViews::toggleAwaitingOnly() {
    m_awaitingOnly = !m_awaitingOnly;
    emit changed();
}

// Sends no changed(), unlike the three setters above, so the caller has to see to the redraw. The
// cleared month reads as "all" through ordersMonth().
void OrdersViews::resetFilters() {
    m_sortOption = QStringLiteral("date_desc");
    m_month.clear();
    m_awaitingOnly = false;
}

// ---------------------------------------------------------------------------------------------
// Cards, numbers and families

QWidget* OrdersViews::buildOrderCard(bool dark, const OrderRecord& order, const OrderList& allOrders,
                                         QWidget* parent) {
    QPointer<OrdersViews> self = this;
    // The card gets finished texts and a function for further amounts, so it needs no knowledge of
    // the display settings. Once this object is gone, that function returns an empty text.
    OrderCardTexts texts{.headline = formatOrderHeadline(order), .date = {}, .total = formatCurrency(order.totalAmount),
                         .money = [self](const Money& amount) { return self ? self->formatCurrency(amount) : QString(); }};
    // An unreadable date leaves the card's date text empty.
    if (const std::optional<QDateTime> date = placedAt(order))
        texts.date = formatOrderDate(*date);
    // The order and the list are captured by value, since the card can be tapped long after the
    // caller's own copies are gone.
    return new OrderCard(std::move(texts), dark, order,
                         [self, order, allOrders] {
                             if (self)
                                 self->showOrderDetails(order, allOrders);
                         },
                         parent);
}

QString OrdersViews::formatOrderDate(const QDateTime& date) const {
    // 0 reads as today, 1 as yesterday, 2 to 6 as days ago, and all else as a full date. An order
    // 30 hours old gives 1, and one exactly 7 days old already shows its date. A date less than 24
    // hours ahead also gives 0.
    const qint64 days = wholeDaysBack(date, m_shell.currentTime());
    const AppLocalizations& l10n = AppLocalizations::of(context());
    // A date a day or more ahead (a wrong clock) is written as the date itself.
    if (days == 0)
        return l10n.todayAtTime(clockText(date));
    if (days == 1)
        return l10n.yesterdayAtTime(clockText(date));
    if (days > 1 && days < 7)
        return l10n.daysAgo(int(days));
    return date_text::dayAndTime(date.date(), clockText(date));
}

QString OrdersViews::formatOrderHeadline(const OrderRecord& order) {
    return AppLocalizations::current().orderNumberHeadline(displaySplitOrderNumber(order));
}

QString OrdersViews::displaySplitOrderNumber(const OrderRecord& order) { return order.displayNumber(); }

QList<orders::SplitMember> OrdersViews::extractSplitOrderFamilyEntries(const OrderRecord& order, const OrderList& allOrders) {
    // The family is every listed order that has this base id as its own id or as its parent's,
    // together with the order passed in, even when the list does not hold that one.
    const qint64 root = order.baseId();
    QList<qint64> ids{order.id};
    QHash<qint64, OrderRecord> members{{order.id, order}};
    for (const OrderRecord& other : allOrders) {
        if (other.id != root && other.parentOrderId != root)
            continue;
        // ids gets each order once, while the record below is overwritten. If the list holds the
        // passed order too, the list's copy is the one used.
        if (!members.contains(other.id))
            ids << other.id;
        members.insert(other.id, other);
    }
    // Orders without a part number count as 999 and so follow the numbered parts; equal parts go
    // by id. Id 10 without a part, 12 as part 2 and 11 as part 1 come out as 11, 12, 10.
    const auto partOf = [&members](qint64 key) { return members.value(key).splitOrderPart.value_or(999); };
    std::stable_sort(ids.begin(), ids.end(), [&](qint64 a, qint64 b) {
        const qint64 pa = partOf(a), pb = partOf(b);
        return pa != pb ? pa < pb : a < b;
    });
    QList<orders::SplitMember> entries;
    for (const qint64 key : std::as_const(ids)) {
        const OrderRecord& member = members[key];
        entries << orders::SplitMember{.id = key,
                                       .status = member.statusAsSent.isEmpty() ? QStringLiteral("pending") : member.statusAsSent,
                                       .parentOrderId = member.parentOrderId,
                                       .part = member.splitOrderPart,
                                       .amount = member.totalAmount};
    }
    return entries;
}

bool OrdersViews::isFinalOrderStatus(const QString& status) {
    // "succeeded" is a paid order still on its way, so it is not final and cannot be hidden.
    static const QSet<QString> finals{QStringLiteral("completed"), QStringLiteral("delivered"),
                                      QStringLiteral("cancelled"), QStringLiteral("canceled"),
                                      QStringLiteral("refunded"),  QStringLiteral("closed")};
    // Lowers the text itself, so any spelling may be passed. An empty or unknown status is not
    // final.
    return finals.contains(status.toLower());
}

// ---------------------------------------------------------------------------------------------
// Hidden finished orders

std::optional<QString> OrdersViews::dismissedOrderStorageKey(std::optional<QString> username) const {
    // A username given by the caller is used even if it is blank, and then there is no key; the
    // signed-in account is asked only when none is given.
    QString name;
    if (username)
        name = *username;
    else
        name = m_shell.accountName();
    name = name.trimmed().toLower();
    // Trimming and lowering make " User " and "user" share "dismissed_order_ids_user". Without a
    // name there is no key, so nothing is stored for a signed-out user.
    if (name.isEmpty())
        return std::nullopt;
    return QStringLiteral("dismissed_order_ids_") + name;
}

QCoro::Task<void> OrdersViews::saveDismissedOrderIds() {
    const std::optional<QString> key = dismissedOrderStorageKey();
    if (!key)
        co_return;
    const QSet<QString>& hidden = OrdersStore::instance()->hiddenIds();
    // The ids are copied before the first wait, so hiding another order in the meantime cannot
    // change the list being written. After that point the method no longer touches this object.
    QStringList ids(hidden.begin(), hidden.end());
    // A QSet has no fixed order; sorting makes the same set of orders be written as the same list.
    ids.sort();
    try {
        PrefsStore* store = co_await SafePrefs::getInstance();
        if (!store)
            co_return;
        if (!co_await store->setStringList(*key, ids))
            qDebug().noquote() << "⚠️ Hidden orders not saved";
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Hidden orders not saved:" << e.what();
    }
}

QCoro::Task<void> OrdersViews::loadDismissedOrderIds(std::optional<QString> username) {
    QPointer<OrdersViews> self = this;
    try {
        QString name = username.value_or(QString()).trimmed();
        // Reads the account before the first wait, while this object is certain to exist. Here a
        // blank username does fall back to the signed-in account.
        if (name.isEmpty())
            name = m_shell.accountName().trimmed();
        if (name.isEmpty()) {
            // Without a user the hidden set is emptied, so the ids of an earlier account do not
            // carry over. No changed() is sent on this path.
            OrdersStore::instance()->setHidden({});
            co_return;
        }
        PrefsStore* store = co_await SafePrefs::getInstance();
        // This object or its page may have gone during the wait, so members are reached only
        // through self from here on.
        if (!self || !self->context() || !store)
            co_return;
        // The key is put together by hand and must match dismissedOrderStorageKey(), or saved
        // orders would not be found again. A user with nothing stored gets an empty set.
        const QStringList stored =
            store->getStringList(QStringLiteral("dismissed_order_ids_") + name.toLower()).value_or(QStringList{});
        OrdersStore::instance()->setHidden(QSet<QString>(stored.begin(), stored.end()));
        emit self->changed();
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Dismissed orders not loaded:" << e.what();
    }
}

// Does not test the status; buildOrdersList() leaves out only those hidden orders that are final.
void OrdersViews::hideOrder(const OrderRecord& order) {
    OrdersStore::instance()->hide(QString::number(order.id));
    emit changed();
    // The returned task is not awaited. A QCoro task starts at once and runs on without its
    // handle, and the method logs its own failures, so the page need not wait for the disk.
    saveDismissedOrderIds();
}

// ---------------------------------------------------------------------------------------------
// Payment-status sync

QCoro::Task<void> OrdersViews::manualSyncOrderStatuses(bool dark) {
    if (!context())
        co_return;
    QPointer<OrdersViews> self = this;
    QPointer<QWidget> context = this->context();
    const AppLocalizations& l10n = AppLocalizations::of(context);
    // The user cannot dismiss this sheet, so each way out of the sync below has to pass through
    // closeProgress().
    QPointer<QWidget> progress = new OrdersSyncProgressSheet(dark);
    NuvexBottomSheet::show(progress, context,
                           {.isDismissible = false, .maxHeight = std::nullopt, .sheetTitle = l10n.syncingWithStripe(),
                            .useRootNavigator = false, .enableDrag = false});
    // Capturing by reference works because progress lives in the coroutine's frame and lasts
    // through the wait. Should the sheet already be gone, the call does nothing.
    const auto closeProgress = [&progress] {
        if (progress)
            NuvexBottomSheet::hide(progress);
    };
    // Stays empty when the sync throws, and is emptied again for a refused reply; whether it holds
    // a value decides which sheet opens at the end.
    std::optional<orders::SyncResult> reply;
    QString failure;
    const QString notSynced = l10n.orderStatusesNotSynced();
    try {
        reply = co_await orders::syncPaymentStatuses();
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Order sync failed:" << printableFailure(e);
        // A refused reply without the server's sentence shows the screen's words, not a stand-in
        // with its status; the sync's own texts (not signed in, time-out) are sentences.
        const auto* api = dynamic_cast<const ApiException*>(&e);
        failure = api && api->status() == 0 ? userFailureText(e, QString())
                                            : failureNotice(QString(), e, notSynced);
    }
    // Must come before the test below, so that the progress sheet is closed even when this object
    // has gone and nothing else will be shown.
    closeProgress();
    if (!self || !context)
        co_return;
    // A refused sync (rate limit) changed nothing: it is a failure, not "Sync Complete".
    if (reply && !reply->succeeded) {
        const QString message = reply->message.value_or(QString());
        // The bare "Rate limited" and a missing or empty message are replaced by the translated
        // busy text; any other message goes through failureNotice().
        failure = message == QLatin1String("Rate limited") || message.isEmpty()
                      ? AppLocalizations::current().t(QStringLiteral("orders_sync_busy"))
                      : failureNotice(QString(), message);
        reply.reset();
    }
    if (reply) {
        // The sheet can stay open for any length of time, so OK announces a change only if this
        // object and its page still exist.
        auto* sheet = new OrdersSyncResultSheet(dark, *reply, [self] {
            if (self && self->context())
                emit self->changed();
        });
        NuvexBottomSheet::show(sheet, context,
                               {.isDismissible = true, .maxHeight = 500, .sheetTitle = l10n.syncComplete(),
                                .useRootNavigator = false, .enableDrag = true});
    } else {
        auto* sheet = new OrdersSyncFailedSheet(dark, failure);
        NuvexBottomSheet::show(sheet, context,
                               {.isDismissible = true, .maxHeight = 400, .sheetTitle = l10n.syncFailed(),
                                .useRootNavigator = false, .enableDrag = true});
    }
}

// ---------------------------------------------------------------------------------------------
// Regional formats

Money OrdersViews::parsePrice(const QVariant& value) { return orders::readAmount(value).value_or(Money()); }

// A null value means no date, which the caller must handle. Anything else is turned into text and
// left to readOrderDate(), which may also find no date in it.
std::optional<QDateTime> OrdersViews::parseOrderDate(const QVariant& value) {
    if (records::isNull(value))
        return std::nullopt;
    return orders::readOrderDate(value.toString());
}
