#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QPointer>
#include <QSet>
#include <QWidget>

#include "orders/values/order_record.h"
#include "orders/values/orders_future.h"
#include "utils/money.h"

class OrdersViews;
class NuvexBarChart;
class NuvexButton;
class NuvexIconButton;
class OrderCard;
class OrdersFuture;
class OrdersText;
class QScrollArea;
class QVBoxLayout;

// The loading, empty and error views of the Orders page.
class OrdersStateView : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Loading, Empty, Error };
    OrdersStateView(Kind kind, QString message, std::function<void()> onRetry, QWidget* parent = nullptr);
    Kind kind() const { return m_kind; }
    QString title() const { return m_title; }
    QString message() const { return m_message; }
    NuvexButton* retryButton() const { return m_retry; }

private:
    Kind m_kind;
    QString m_title, m_message;
    NuvexButton* m_retry = nullptr;
};

// The cards of the listed orders, each entering once; finished orders can be swiped away.
class OrdersListView : public QWidget {
    Q_OBJECT
public:
    OrdersListView(OrdersViews* views, bool dark, const QList<orders::OrderRecord>& orders, const QList<orders::OrderRecord>& allOrders,
                   QWidget* parent = nullptr);
    QList<OrderCard*> cards() const;
};

// Month button, sort button and sync button.
class OrdersControlsRow : public QWidget {
    Q_OBJECT
public:
    OrdersControlsRow(OrdersViews* views, bool dark, QWidget* parent = nullptr);
    NuvexButton* monthButton() const { return m_month; }
    NuvexIconButton* sortButton() const { return m_sort; }
    NuvexIconButton* syncButton() const { return m_sync; }

private:
    NuvexButton* m_month;
    NuvexIconButton* m_sort;
    NuvexIconButton* m_sync;
};

// What a month's orders cost. Spent is money paid: an order on net terms, or one whose payment
// is still open, is owed, not spent, until it is settled; cancelled, closed, rejected and refunded
// orders are neither.
struct OrdersSpending {
    Money spent;
    Money owed;
    int orders = 0;
};
OrdersSpending ordersSpending(const QList<orders::OrderRecord>& monthOrders);

// Total spent and order count of the chosen month, over the listed orders' amounts as bars; what
// is owed yet is named beneath the total.
class OrdersStatisticsCard : public QWidget {
    Q_OBJECT
public:
    OrdersStatisticsCard(OrdersViews* views, bool dark, const QList<orders::OrderRecord>& orders, QWidget* parent = nullptr);
    QString title() const { return m_title; }
    QString totalSpentText() const { return m_spent; }
    QString owedText() const { return m_owed; }   // empty while nothing is owed
    QString ordersCountText() const { return m_count; }
    NuvexBarChart* chart() const { return m_chart; }   // nullptr without bars

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_dark;
    QString m_title, m_spent, m_owed, m_count;
    NuvexBarChart* m_chart = nullptr;
};

// The Orders page: title, then from the kept request the statistics, the controls and the list,
// or a loading, empty or error view. Redrawn when what it shows has changed.
class OrdersPage : public QWidget {
    Q_OBJECT
public:
    OrdersPage(OrdersViews* views, bool dark, QWidget* parent = nullptr);
    ~OrdersPage() override;

    QScrollArea* scrollArea() const { return m_scroll; }
    QWidget* header() const { return m_header; }
    OrdersStatisticsCard* statistics() const;
    OrdersControlsRow* controls() const;
    OrdersStateView* stateView() const;   // the loading, empty or error view shown, if any
    OrdersListView* list() const;
    QList<OrderCard*> cards() const;
    // Redraws now when anything it shows has changed (the page otherwise does it on the next
    // turn of the event loop after a change).
    void renderNow();
    // True the first time a card key is asked for: its entrance plays only then.
    bool enterOnce(const QString& key);

protected:
    void showEvent(QShowEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void scheduleRender();
    QString signature() const;
    void watch(const std::shared_ptr<OrdersFuture>& future);

    QPointer<OrdersViews> m_views;
    bool m_dark;
    QScrollArea* m_scroll;
    QWidget* m_header;
    QVBoxLayout* m_column;
    QPointer<QWidget> m_body;
    std::shared_ptr<OrdersFuture> m_watched;
    // The reply of the last request that answered; shown above the loading view while a newer
    // request runs, dropped when a request fails.
    std::optional<orders::ListReply> m_lastReply;
    QString m_shownSignature;
    bool m_renderPending = false;
    QSet<QString> m_entered;
};
