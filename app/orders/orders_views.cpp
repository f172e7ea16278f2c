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
#include "orders/values/orders_future.h"
#include "orders/values/orders_store.h"
#include "orders/orders_page_sheets.h"
#include "kit/nuvex_bottom_sheet.h"
#include "l10n/app_localizations.h"
#include "order_details/values/order_details_values.h"
#include "services/api_service.h"
#include "services/failure_text.h"
#include "services/record_readers.h"
#include "services/safe_prefs.h"
#include "services/waiting.h"
#include "utils/date_text.h"

namespace {
// A month's name as the language writes it standing alone ("January", "Januar", "Январь").
QString monthName(const QString& language, int month) {
    const QString name = QLocale(language).standaloneMonthName(month, QLocale::LongFormat);
    return name.left(1).toUpper() + name.mid(1);
}

bool isText(const QVariant& v) { return v.typeId() == QMetaType::QString; }

bool isRecord(const QVariant& v) {
    return v.typeId() == QMetaType::QVariantMap || v.typeId() == QMetaType::QVariantHash;
}

// A number's integer part, a text holding a whole number, else nothing.
std::optional<qint64> toOrderInt(const QVariant& v) {
    if (records::isNumber(v)) {
        const double d = v.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
            return qint64(std::trunc(d));
        return v.toLongLong();
    }
    if (isText(v)) {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

QString lowerStatus(const QVariantMap& order) {
    const QVariant status = order.value(QStringLiteral("status"));
    return records::isNull(status) ? QString() : status.toString().toLower();
}

QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

QString clockText(const QDateTime& date) { return twoDigits(date.time().hour()) + ':' + twoDigits(date.time().minute()); }

// Whole days from the date to now, rounded toward zero.
qint64 wholeDaysBack(const QDateTime& date, const QDateTime& now) {
    const qint64 ms = date.msecsTo(now);
    return ms / (24LL * 3600 * 1000);
}

QString monthKey(const QDate& date) { return QString::number(date.year()) + '-' + twoDigits(date.month()); }
} // namespace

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

std::shared_ptr<OrdersFuture> OrdersViews::ensureOrdersRequest() {
    OrdersStore* store = OrdersStore::instance();
    if (!store->request())
        store->setRequest(std::shared_ptr<OrdersFuture>(new OrdersFuture(loadOrdersWithSync())));
    return store->request();
}

QCoro::Task<QVariantMap> OrdersViews::loadOrdersWithSync() {
    // The sync runs beside the orders request; its effect shows at the next request.
    [](QCoro::Task<QVariantMap> sync) -> QCoro::Task<void> {
        try {
            co_await std::move(sync);
        } catch (const std::exception& e) {
            qDebug().noquote() << "⚠️ Background payment-status sync failed:" << printableFailure(e);
        }
    }(ApiService::syncOrderStatusesWithStripe());
    bool rateLimited = false;
    try {
        co_return co_await ApiService::getUserOrders();
    } catch (const std::exception& e) {
        const QString failure = printableFailure(e);
        // A server that asks us to slow down is asked again only after a pause.
        rateLimited = failure.contains(QStringLiteral("Too many requests"));
        qDebug().noquote() << "⚠️ Orders not loaded, trying once more:" << failure;
    }
    if (rateLimited) {
        waiting::Pause pause(std::chrono::milliseconds(ordersRetryAfterRateLimitMs()), nullptr);
        co_await pause;
    }
    co_return co_await ApiService::getUserOrders();
}

int& OrdersViews::ordersRetryAfterRateLimitMs() {
    static int ms = 2000;
    return ms;
}

QCoro::Task<void> OrdersViews::refreshOrders() {
    std::shared_ptr<OrdersFuture> future(new OrdersFuture(loadOrdersWithSync()));
    OrdersStore::instance()->setRequest(future);
    emit changed();
    co_await future->wait();
}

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
                                   if (self)
                                       self->discardOrdersRequest();
                               },
                               parent);
}

QWidget* OrdersViews::buildOrdersList(bool dark, const QVariantList& shownOrders, const QVariantList& allOrders,
                                          QWidget* parent) {
    QVariantList kept;
    for (const QVariant& entry : shownOrders) {
        const QVariantMap order = entry.toMap();
        const QString id = order.value(QStringLiteral("id")).toString();
        if (OrdersStore::instance()->isHidden(id) && isFinalOrderStatus(lowerStatus(order)))
            continue;
        kept << entry;
    }
    if (kept.isEmpty())
        return buildOrdersEmpty(dark, parent);
    return new OrdersListView(this, dark, kept, allOrders, parent);
}

void OrdersViews::showOrderDetails(const QVariantMap& order, const QVariantList& allOrders) {
    const QVariantList family = extractSplitOrderFamilyEntries(order, allOrders);
    QPointer<OrdersViews> self = this;
    auto onOrderUpdated = [self] {
        if (self)
            self->discardOrdersRequest();
    };
    m_shell.openOrderDetails(order, family, std::move(onOrderUpdated));
}

// ---------------------------------------------------------------------------------------------
// Filters, sort and statistics

QString OrdersViews::ordersMonth() const {
    return m_month.isEmpty() ? QStringLiteral("all") : m_month;
}

QVariantList OrdersViews::filterOrdersByMonth(const QVariantList& orders) const {
    const QString month = ordersMonth();
    if (month == QLatin1String("all"))
        return orders;
    QVariantList kept;
    for (const QVariant& entry : orders) {
        const std::optional<QDateTime> date = parseOrderDate(entry.toMap().value(QStringLiteral("order_date")));
        if (date && monthKey(date->date()) == month)
            kept << entry;
    }
    return kept;
}

QVariantList OrdersViews::filterAndSortOrders(const QVariantList& orders) const {
    QVariantList list = filterOrdersByMonth(orders);
    if (m_awaitingOnly) {
        static const QSet<QString> awaiting{QStringLiteral("awaiting"), QStringLiteral("confirmed"),
                                            QStringLiteral("pending")};
        const auto familyKey = [](const QVariant& entry) -> std::optional<qint64> {
            if (!isRecord(entry))
                return std::nullopt;
            const QVariantMap order = entry.toMap();
            const std::optional<qint64> id = toOrderInt(order.value(QStringLiteral("id")));
            if (!id)
                return std::nullopt;
            const std::optional<qint64> parent = toOrderInt(order.value(QStringLiteral("parent_order_id")));
            return parent ? parent : id;
        };
        QVariantList awaitingOrders;
        QSet<qint64> keys;
        for (const QVariant& entry : std::as_const(list)) {
            if (!awaiting.contains(lowerStatus(entry.toMap())))
                continue;
            awaitingOrders << entry;
            if (const std::optional<qint64> key = familyKey(entry))
                keys.insert(*key);
        }
        if (keys.isEmpty()) {
            list = awaitingOrders;
        } else {
            QVariantList families;
            for (const QVariant& entry : std::as_const(list))
                if (const std::optional<qint64> key = familyKey(entry); key && keys.contains(*key))
                    families << entry;
            list = families;
        }
    }
    return sortOrdersByOption(list);
}

QVariantList OrdersViews::sortOrdersByOption(const QVariantList& orders) const {
    QVariantList sorted = orders;
    const QString option = m_sortOption;
    const QDateTime current = m_shell.currentTime();
    const auto dateOf = [&current](const QVariant& entry) {
        return parseOrderDate(entry.toMap().value(QStringLiteral("order_date"))).value_or(current);
    };
    const auto amountOf = [](const QVariant& entry) {
        return parsePrice(entry.toMap().value(QStringLiteral("total_amount")));
    };
    const auto statusOf = [](const QVariant& entry) {
        const QVariant status = entry.toMap().value(QStringLiteral("status"));
        return records::isNull(status) ? QString() : status.toString();
    };
    if (option == QLatin1String("date_desc"))
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](const QVariant& a, const QVariant& b) { return dateOf(a) > dateOf(b); });
    else if (option == QLatin1String("date_asc"))
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](const QVariant& a, const QVariant& b) { return dateOf(a) < dateOf(b); });
    else if (option == QLatin1String("price_desc"))
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](const QVariant& a, const QVariant& b) { return amountOf(a) > amountOf(b); });
    else if (option == QLatin1String("price_asc"))
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](const QVariant& a, const QVariant& b) { return amountOf(a) < amountOf(b); });
    else if (option == QLatin1String("status"))
        std::stable_sort(sorted.begin(), sorted.end(), [&](const QVariant& a, const QVariant& b) {
            return QString::compare(statusOf(a), statusOf(b), Qt::CaseSensitive) < 0;
        });
    return sorted;
}

namespace {
// Orders whose money was never spent or came back: neither counted nor charted.
bool isUnspentStatus(const QString& status) {
    static const QSet<QString> unspent{QStringLiteral("closed"), QStringLiteral("cancelled"), QStringLiteral("canceled"),
                                       QStringLiteral("refunded"), QStringLiteral("rejected")};
    return unspent.contains(status);
}
}  // namespace

OrdersSpending ordersSpending(const QVariantList& monthOrders) {
    OrdersSpending out;
    for (const QVariant& entry : monthOrders) {
        const QVariantMap order = entry.toMap();
        if (isUnspentStatus(lowerStatus(order)))
            continue;
        ++out.orders;
        const Money amount = OrdersViews::parsePrice(order.value(QStringLiteral("total_amount")));
        switch (orderdetails::paymentState(order)) {
        case orderdetails::PaymentState::Paid:
            out.spent += amount;
            break;
        case orderdetails::PaymentState::Unpaid:
            out.owed += amount;
            break;
        case orderdetails::PaymentState::Refunded:
            break;   // the money came back
        }
    }
    return out;
}

OrdersViews::MonthlyStats OrdersViews::calculateMonthlyStats(const QVariantList& orders) const {
    const OrdersSpending spending = ordersSpending(filterOrdersByMonth(orders));
    MonthlyStats stats;
    stats.totalSpent = spending.spent;
    stats.totalOrders = spending.orders;
    return stats;
}

QList<qreal> OrdersViews::ordersChartValues(const QVariantList& orders) const {
    QList<qreal> values;
    for (const QVariant& entry : filterAndSortOrders(orders)) {
        const QVariantMap order = entry.toMap();
        const QString status = lowerStatus(order);
        if (isUnspentStatus(status))
            continue;
        const Money amount = parsePrice(order.value(QStringLiteral("total_amount")));
        if (amount.isPositive())
            values << amount.toMajor();
    }
    return values;
}

QStringList OrdersViews::ordersChartLabels(const QVariantList& orders) const {
    QStringList labels;
    for (const QVariant& entry : filterAndSortOrders(orders)) {
        const QVariantMap order = entry.toMap();
        if (isUnspentStatus(lowerStatus(order)) || !parsePrice(order.value(QStringLiteral("total_amount"))).isPositive())
            continue;
        labels << QStringLiteral("#") + records::text(order, {QStringLiteral("id")});
    }
    return labels;
}

QString OrdersViews::getMonthDisplayName() const {
    const AppLocalizations& l10n = AppLocalizations::of(context());
    const QString month = ordersMonth();
    if (month == QLatin1String("all"))
        return l10n.allMonths();
    const QStringList parts = month.split(QLatin1Char('-'));
    if (parts.size() != 2)
        return l10n.allMonths();
    bool ok = false;
    int number = parts.at(1).toInt(&ok);
    if (!ok || number < 1 || number > 12)
        number = 1;
    return monthName(l10n.lang(), number) + ' ' + parts.at(0);
}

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

QWidget* OrdersViews::buildOrdersStatisticsSection(bool dark, const QVariantList& orders, QWidget* parent) {
    return new OrdersStatisticsCard(this, dark, orders, parent);
}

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

void OrdersViews::resetFilters() {
    m_sortOption = QStringLiteral("date_desc");
    m_month.clear();
    m_awaitingOnly = false;
}

// ---------------------------------------------------------------------------------------------
// Cards, numbers and families

QWidget* OrdersViews::buildOrderCard(bool dark, const QVariantMap& order, const QVariantList& allOrders,
                                         QWidget* parent) {
    QPointer<OrdersViews> self = this;
    OrderCardTexts texts{.headline = formatOrderHeadline(order), .date = {}, .total = formatCurrency(parsePrice(order.value(QStringLiteral("total_amount")))),
                         .money = [self](const Money& amount) { return self ? self->formatCurrency(amount) : QString(); }};
    if (const std::optional<QDateTime> date = parseOrderDate(order.value(QStringLiteral("order_date"))))
        texts.date = formatOrderDate(*date);
    return new OrderCard(std::move(texts), dark, order,
                         [self, order, allOrders] {
                             if (self)
                                 self->showOrderDetails(order, allOrders);
                         },
                         parent);
}

QString OrdersViews::formatOrderDate(const QDateTime& date) const {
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

QString OrdersViews::formatOrderHeadline(const QVariantMap& order) {
    return AppLocalizations::current().orderNumberHeadline(displaySplitOrderNumber(order));
}

QString OrdersViews::displaySplitOrderNumber(const QVariantMap& order) {
    const std::optional<qint64> id = toOrderInt(order.value(QStringLiteral("id")));
    if (!id)
        return QStringLiteral("—");
    const qint64 base = toOrderInt(order.value(QStringLiteral("parent_order_id"))).value_or(*id);
    const std::optional<qint64> part = toOrderInt(order.value(QStringLiteral("split_order_part")));
    if (part && *part >= 1)
        return QString::number(base) + '.' + QString::number(*part);
    return QString::number(base);
}

QVariantList OrdersViews::extractSplitOrderFamilyEntries(const QVariantMap& order, const QVariantList& allOrders) {
    const std::optional<qint64> id = toOrderInt(order.value(QStringLiteral("id")));
    if (!id)
        return {};
    const qint64 root = toOrderInt(order.value(QStringLiteral("parent_order_id"))).value_or(*id);
    QList<qint64> ids{*id};
    QHash<qint64, QVariantMap> members{{*id, order}};
    for (const QVariant& entry : allOrders) {
        if (!isRecord(entry))
            continue;
        const QVariantMap other = entry.toMap();
        const std::optional<qint64> otherId = toOrderInt(other.value(QStringLiteral("id")));
        if (!otherId)
            continue;
        if (*otherId != root && toOrderInt(other.value(QStringLiteral("parent_order_id"))) != root)
            continue;
        if (!members.contains(*otherId))
            ids << *otherId;
        members.insert(*otherId, other);
    }
    const auto partOf = [&members](qint64 key) {
        return toOrderInt(members.value(key).value(QStringLiteral("split_order_part"))).value_or(999);
    };
    std::stable_sort(ids.begin(), ids.end(), [&](qint64 a, qint64 b) {
        const qint64 pa = partOf(a), pb = partOf(b);
        return pa != pb ? pa < pb : a < b;
    });
    QVariantList entries;
    for (const qint64 key : std::as_const(ids)) {
        const QVariantMap member = members.value(key);
        QVariantMap entry;
        entry.insert(QStringLiteral("id"), key);
        const QVariant status = member.value(QStringLiteral("status"));
        entry.insert(QStringLiteral("status"), records::isNull(status) ? QStringLiteral("pending") : status.toString());
        entry.insert(QStringLiteral("amount"), member.contains(QStringLiteral("total_amount"))
                                                   ? member.value(QStringLiteral("total_amount"))
                                                   : member.value(QStringLiteral("amount")));
        for (const QString& field : {QStringLiteral("parent_order_id"), QStringLiteral("split_order_part"),
                                     QStringLiteral("split_order")})
            if (member.contains(field))
                entry.insert(field, member.value(field));
        entries << entry;
    }
    return entries;
}

bool OrdersViews::isFinalOrderStatus(const QString& status) {
    // "succeeded" is a paid order still on its way, so it is not final and cannot be hidden.
    static const QSet<QString> finals{QStringLiteral("completed"), QStringLiteral("delivered"),
                                      QStringLiteral("cancelled"), QStringLiteral("canceled"),
                                      QStringLiteral("refunded"),  QStringLiteral("closed")};
    return finals.contains(status.toLower());
}

// ---------------------------------------------------------------------------------------------
// Hidden finished orders

std::optional<QString> OrdersViews::dismissedOrderStorageKey(std::optional<QString> username) const {
    QString name;
    if (username)
        name = *username;
    else
        name = m_shell.accountName();
    name = name.trimmed().toLower();
    if (name.isEmpty())
        return std::nullopt;
    return QStringLiteral("dismissed_order_ids_") + name;
}

QCoro::Task<void> OrdersViews::saveDismissedOrderIds() {
    const std::optional<QString> key = dismissedOrderStorageKey();
    if (!key)
        co_return;
    const QSet<QString>& hidden = OrdersStore::instance()->hiddenIds();
    QStringList ids(hidden.begin(), hidden.end());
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
        if (name.isEmpty())
            name = m_shell.accountName().trimmed();
        if (name.isEmpty()) {
            OrdersStore::instance()->setHidden({});
            co_return;
        }
        PrefsStore* store = co_await SafePrefs::getInstance();
        if (!self || !self->context() || !store)
            co_return;
        const QStringList stored =
            store->getStringList(QStringLiteral("dismissed_order_ids_") + name.toLower()).value_or(QStringList{});
        OrdersStore::instance()->setHidden(QSet<QString>(stored.begin(), stored.end()));
        emit self->changed();
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Dismissed orders not loaded:" << e.what();
    }
}

void OrdersViews::hideOrder(const QVariantMap& order) {
    OrdersStore::instance()->hide(order.value(QStringLiteral("id")).toString());
    emit changed();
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
    QPointer<QWidget> progress = new OrdersSyncProgressSheet(dark);
    NuvexBottomSheet::show(progress, context,
                           {.isDismissible = false, .maxHeight = std::nullopt, .sheetTitle = l10n.syncingWithStripe(),
                            .useRootNavigator = false, .enableDrag = false});
    const auto closeProgress = [&progress] {
        if (progress)
            NuvexBottomSheet::hide(progress);
    };
    std::optional<QVariantMap> reply;
    QString failure;
    const QString notSynced = l10n.orderStatusesNotSynced();
    try {
        reply = co_await ApiService::syncOrderStatusesWithStripe();
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Order sync failed:" << printableFailure(e);
        // A refused reply without the server's sentence shows the screen's words, not a stand-in
        // with its status; the sync's own texts (not signed in, time-out) are sentences.
        const auto* api = dynamic_cast<const ApiException*>(&e);
        failure = api && api->status() == 0 ? userFailureText(e, QString())
                                            : failureNotice(QString(), e, notSynced);
    }
    closeProgress();
    if (!self || !context)
        co_return;
    // A refused sync (rate limit) changed nothing: it is a failure, not "Sync Complete".
    if (reply && !(reply->value(QStringLiteral("success")).typeId() == QMetaType::Bool && reply->value(QStringLiteral("success")).toBool())) {
        const QString message = records::text(*reply, {QStringLiteral("message")});
        failure = message == QLatin1String("Rate limited") || message.isEmpty()
                      ? AppLocalizations::current().t(QStringLiteral("orders_sync_busy"))
                      : failureNotice(QString(), message);
        reply.reset();
    }
    if (reply) {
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

Money OrdersViews::parsePrice(const QVariant& value) {
    if (records::isNumber(value))
        return Money::fromMajor(value.toDouble());
    if (isText(value)) {
        bool ok = false;
        const double d = QLocale::c().toDouble(value.toString().trimmed(), &ok);
        return ok ? Money::fromMajor(d) : Money();
    }
    return Money();
}

std::optional<QDateTime> OrdersViews::parseOrderDate(const QVariant& value) {
    if (records::isNull(value))
        return std::nullopt;
    QString text = value.toString().trimmed();
    // The forms a backend writes: a blank instead of "T", more than three fraction digits, an
    // offset without a colon.
    static const QRegularExpression shape(QStringLiteral(
        R"(^(\d{4}-\d{2}-\d{2})(?:[T ](\d{2}:\d{2}(?::\d{2})?)(?:[.,](\d+))?)?\s*(Z|z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const QRegularExpressionMatch m = shape.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date = QDate::fromString(m.captured(1), Qt::ISODate);
    QTime time(0, 0);
    if (m.hasCaptured(2)) {
        time = QTime::fromString(m.captured(2), m.captured(2).size() == 5 ? QStringLiteral("HH:mm") : QStringLiteral("HH:mm:ss"));
        if (m.hasCaptured(3))
            time = time.addMSecs(m.captured(3).left(3).leftJustified(3, QLatin1Char('0')).toInt());
    }
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QString zone = m.captured(4);
    if (zone.isEmpty())
        return QDateTime(date, time);
    int offsetSeconds = 0;
    if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) != 0) {
        const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        offsetSeconds = (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    // Read as UTC: the clock and calendar of the instant in UTC, not converted to local time.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}
