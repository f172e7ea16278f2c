#pragma once

#include <memory>
#include <optional>
#include <utility>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include "orders/orders_shell.h"
#include "sheet_openers.h"
#include "orders/values/order_record.h"
#include "orders/values/orders_future.h"
#include "services/display_settings.h"
#include "utils/money.h"

class QWidget;

// What a month's orders cost. Spent is money paid: the goods once paid and a delivery driver's
// shipping once paid; an order on net terms, or one whose payment is still open, is owed, not
// spent, until it is settled; cancelled, closed, rejected and refunded orders are neither.
struct OrdersSpending {
    Money spent;
    Money owed;
    int orders = 0;
};
OrdersSpending ordersSpending(const QList<orders::OrderRecord>& monthOrders);

// The Orders page's builders and actions: the kept request (in OrdersStore), the list's filters,
// sort and statistics, the cards and their texts, the hidden finished orders and the
// payment-status sync. It works on the orders store, the display settings and the shell; the
// page and its sheets follow changed() and the store's signals.
class OrdersViews : public QObject, public OrdersPageViews {
    Q_OBJECT
public:
    using OrderList = QList<orders::OrderRecord>;
    // The same orders by reference (the store's records, or a list's), for long lists.
    using OrderRefs = QList<const orders::OrderRecord*>;
    OrdersViews(OrdersShell& shell, DisplaySettings& display, QObject* parent = nullptr);
    ~OrdersViews() override;

    OrdersShell& shell() const { return m_shell; }
    DisplaySettings& display() const { return m_display; }
    // Where the sheets open; none once the shell is gone.
    QWidget* context() const { return m_shell.sheetContext(); }
    // Two decimals in the display currency.
    QString formatCurrency(const Money& amount) const;

    // ---- the page and its request ---------------------------------------------------------------
    // The page, built under its parent; the request starts when it is first on screen.
    QWidget* buildOrdersPage(bool dark, QWidget* parent = nullptr) override;
    OrdersViews& views() override { return *this; }
    // The store's kept request, made now when there is none (the page's draw while signed in).
    std::shared_ptr<OrdersFuture> ensureOrdersRequest();
    // Starts the payment-status sync without waiting, then loads the orders (one more try on failure).
    QCoro::Task<orders::ListReply> loadOrdersWithSync();
    // The pause before the orders are asked for again after a rate-limit answer; tests shorten it.
    static int& ordersRetryAfterRateLimitMs();
    // The workspace's refresh of the Orders page: a new kept request, waited for.
    QCoro::Task<void> refreshOrders() override;
    // Drops the kept request; the page then starts a new one. A completed sign-in, a change
    // reported by the order sheet and Retry do this.
    void discardOrdersRequest() override;
    QWidget* buildOrdersLoading(bool dark, QWidget* parent = nullptr);
    QWidget* buildOrdersEmpty(bool dark, QWidget* parent = nullptr);
    QWidget* buildOrdersError(bool dark, const QString& message, QWidget* parent = nullptr);
    QWidget* buildOrdersList(bool dark, const OrderList& shownOrders, const OrderList& allOrders,
                             QWidget* parent = nullptr);
    void showOrderDetails(const orders::OrderRecord& order, const OrderList& allOrders);

    // ---- filters, sort and statistics -----------------------------------------------------------
    // Month filter ("all" or yyyy-MM), sort and the awaiting-only filter of the list.
    QString ordersMonth() const;
    QString ordersSortOption() const { return m_sortOption; }
    bool showAwaitingOnly() const { return m_awaitingOnly; }
    void chooseOrdersMonth(const QString& month);
    void chooseOrdersSortOption(const QString& option);
    void toggleAwaitingOnly();
    // Back to all months, newest first, every order (the account's end); says nothing.
    void resetFilters() override;
    OrderList filterOrdersByMonth(const OrderList& orders) const;
    OrderList filterAndSortOrders(const OrderList& orders) const;
    OrderList sortOrdersByOption(const OrderList& orders) const;
    OrderRefs filterRefsByMonth(const OrderRefs& orders) const;
    OrderRefs filterAndSortRefs(const OrderRefs& orders) const;
    OrderRefs sortRefsByOption(const OrderRefs& orders) const;
    // What the chosen month's orders cost and how many they are. The total adds the amounts the
    // cards show, in cents.
    struct MonthlyStats {
        Money totalSpent;
        int totalOrders = 0;
    };
    MonthlyStats calculateMonthlyStats(const OrderList& orders) const;
    // What the chosen month's orders cost (see OrdersSpending).
    OrdersSpending spendingOf(const OrderRefs& orders) const;
    // The bar chart: what was paid for each listed order that was paid for, in list order, and
    // each bar's order number as its card shows it ("#412.2").
    struct ChartBars {
        QList<qreal> values;
        QStringList labels;
    };
    ChartBars chartBarsOf(const OrderRefs& filteredAndSorted) const;
    QList<qreal> ordersChartValues(const OrderList& orders) const;
    QStringList ordersChartLabels(const OrderList& orders) const;
    QString getMonthDisplayName() const;
    // The month sheet's rows after "All Months": label and value of this and the 11 months before.
    QList<std::pair<QString, QString>> recentOrderMonths() const;
    QWidget* buildOrdersControls(bool dark, QWidget* parent = nullptr);
    QWidget* buildOrdersStatisticsSection(bool dark, const OrderList& orders, QWidget* parent = nullptr);
    void showMonthSelector(bool dark);
    void showOrdersSortSelector(bool dark);

    // ---- cards, numbers and families ------------------------------------------------------------
    // The card of one order, its date text, headline and display number (412, 412.2, "—").
    QWidget* buildOrderCard(bool dark, const orders::OrderRecord& order, const OrderList& allOrders,
                            QWidget* parent = nullptr);
    QString formatOrderDate(const QDateTime& date) const;
    static QString formatOrderHeadline(const orders::OrderRecord& order);
    static QString displaySplitOrderNumber(const orders::OrderRecord& order);
    // The order's split family among the listed orders, itself included: parts first, the root
    // (no part) last.
    static QList<orders::SplitMember> extractSplitOrderFamilyEntries(const orders::OrderRecord& order,
                                                                     const OrderList& allOrders);
    static bool isFinalOrderStatus(const QString& status);
    // Whether the card can show the order's date (read once per distinct text).
    static bool hasReadableDate(const orders::OrderRecord& order);

    // ---- hidden finished orders -----------------------------------------------------------------
    // "dismissed_order_ids_<user name in lower case>", or nothing without a user name.
    std::optional<QString> dismissedOrderStorageKey(std::optional<QString> username = std::nullopt) const;
    QCoro::Task<void> saveDismissedOrderIds();
    // The hidden orders the device keeps for the user (the signed-in one without a name).
    QCoro::Task<void> loadDismissedOrderIds(std::optional<QString> username = std::nullopt) override;
    // Hides a finished order's card and stores the hidden ids without waiting.
    void hideOrder(const orders::OrderRecord& order);

    // The sync button: progress sheet, then the result or failure sheet.
    QCoro::Task<void> manualSyncOrderStatuses(bool dark);

    // An order's amount at its cent (half away from zero), as orders::readAmount reads it;
    // anything else is zero.
    static Money parsePrice(const QVariant& value);
    // An order's ISO-8601 date: in UTC when the text carries a zone, else local; none when unreadable.
    static std::optional<QDateTime> parseOrderDate(const QVariant& value);

signals:
    // The filters or the hidden orders changed, the request was replaced, or a sheet asks the
    // page to redraw.
    void changed();

private:
    OrdersShell& m_shell;
    DisplaySettings& m_display;
    QString m_month;   // empty: all months
    QString m_sortOption = QStringLiteral("date_desc");
    bool m_awaitingOnly = false;
};
