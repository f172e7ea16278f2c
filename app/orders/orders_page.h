#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <vector>

#include <QHash>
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
class OrdersFailureNotice;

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

// The listed orders as a view by id: the rows stand in their place at their height, and a row's
// card is made only as it comes near the screen and let go once it is far off. A change touches
// only the rows it names: a row that stays keeps its card, and with it its focus.
class OrdersListView : public QWidget {
    Q_OBJECT
public:
    OrdersListView(OrdersViews* views, bool dark, QScrollArea* area, QWidget* parent = nullptr);
    ~OrdersListView() override;

    // The rows to show, by id, in order; `changed` names those whose record changed since.
    void setRows(const QList<qint64>& ids, const QSet<qint64>& changed);
    QList<qint64> rowIds() const { return m_ids; }
    // The cards made now, in row order.
    QList<OrderCard*> cards() const;
    OrderCard* cardOf(qint64 id) const;
    // Makes the row's card now and scrolls it into view.
    OrderCard* bringIntoView(qint64 id);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Item {
        QPointer<QWidget> holder;
        QPointer<OrderCard> card;
    };
    int heightOf(qsizetype row) const;
    int shapeOf(qint64 id) const;
    void relayout();
    // The rows between two heights of the list (inclusive).
    std::pair<qsizetype, qsizetype> rowsBetween(int top, int bottom) const;
    std::pair<int, int> visibleSpan() const;
    void realizeNear();
    void scheduleRealize();
    OrderCard* realize(qsizetype row);
    void drop(qint64 id);
    int measure(QWidget* holder) const;

    QPointer<OrdersViews> m_views;
    bool m_dark;
    QPointer<QScrollArea> m_area;
    QList<qint64> m_ids;
    QHash<qint64, qsizetype> m_rowOf;
    std::vector<int> m_tops;                  // each row's top; one more for the end
    QHash<qint64, int> m_measured;            // a made row's height
    QHash<int, int> m_shapeHeight;            // the height each shape of card was measured at
    mutable QHash<qint64, int> m_shapes;      // each row's shape, read once per record
    QHash<qint64, Item> m_items;
    bool m_realizePending = false;
    bool m_laying = false;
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

// Total spent and order count of the chosen month, over the listed orders' amounts as bars; what
// is owed yet is named beneath the total.
class OrdersStatisticsCard : public QWidget {
    Q_OBJECT
public:
    // What the card shows, worked out before it is made (and compared, so that an unchanged card
    // is kept).
    struct Figures {
        QString title, spent, owed, count;
        QList<qreal> values;
        QStringList labels;
        bool operator==(const Figures&) const = default;
    };
    static Figures figuresOf(OrdersViews* views, const QList<const orders::OrderRecord*>& all,
                             const QList<const orders::OrderRecord*>& filteredAndSorted, const QWidget* context);
    OrdersStatisticsCard(OrdersViews* views, bool dark, const QList<orders::OrderRecord>& orders, QWidget* parent = nullptr);
    OrdersStatisticsCard(OrdersViews* views, bool dark, Figures figures, QWidget* parent = nullptr);
    const Figures& figures() const { return m_figures; }
    QString title() const { return m_title; }
    QString totalSpentText() const { return m_spent; }
    QString owedText() const { return m_owed; }   // empty while nothing is owed
    QString ordersCountText() const { return m_count; }
    // What Total Spent counts, and what the bars are, as each says under its figure.
    QString spentCountsText() const { return m_spentCounts; }
    QString chartCaption() const { return m_chartCaption; }   // empty without bars
    NuvexBarChart* chart() const { return m_chart; }   // nullptr without bars

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_dark;
    Figures m_figures;
    QString m_title, m_spent, m_owed, m_count, m_spentCounts, m_chartCaption;
    NuvexBarChart* m_chart = nullptr;
};

// The failure of the last load said over the orders still shown: one sentence and Retry.
class OrdersFailureNotice : public QWidget {
    Q_OBJECT
public:
    OrdersFailureNotice(QString message, std::function<void()> onRetry, QWidget* parent = nullptr);
    QString message() const { return m_message; }
    NuvexButton* retryButton() const { return m_retry; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_message;
    NuvexButton* m_retry;
};

// The Orders page: title, then the orders store's list with its statistics and controls, and the
// kept request's state: loading, a failure (over the orders still held, or alone), or none.
// Each part is made again only when what it shows has changed.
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
    OrdersFailureNotice* failureNotice() const;   // a failure said over the orders still shown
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
    void watch(const std::shared_ptr<OrdersFuture>& future);
    void noteChanged(const QList<qint64>& ids);
    // Puts `widget` in its place in the body, in place of the one there (none: the place is empty).
    void place(int slot, QWidget* widget);

    QPointer<OrdersViews> m_views;
    bool m_dark;
    QScrollArea* m_scroll;
    QWidget* m_header;
    QVBoxLayout* m_column;
    QWidget* m_body = nullptr;
    QList<QWidget*> m_slots;                // statistics, controls, notice, state view, list
    QList<QString> m_slotSignatures;
    QPointer<OrdersListView> m_list;
    std::shared_ptr<OrdersFuture> m_watched;
    QSet<qint64> m_changed;                 // records changed since the last draw
    bool m_renderPending = false;
    QSet<QString> m_entered;
};
