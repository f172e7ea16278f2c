#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

#include "kit/kit_accessibility.h"
#include "orders/order_card_icons.h"
#include "orders/values/order_record.h"
#include "toolkit/text_scale.h"
#include "utils/money.h"

class NuvexButton;
class NuvexSwipeAction;
class QGraphicsOpacityEffect;
namespace toolkit { class AnimationController; }

// A text of the Orders page in a text-scaled style; its colour is worked out when drawn, so it
// follows the theme where it is placed. Wrapping texts grow in height with their width.
class OrdersText : public QWidget {
    Q_OBJECT
public:
    using Tone = std::function<QColor(const QWidget*)>;
    OrdersText(QString text, toolkit::TextStyle style, Tone tone, QWidget* parent = nullptr, bool wrap = false,
               Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter, bool italic = false);
    QString text() const { return m_text; }
    QColor color() const { return m_tone(this); }
    QFont textFont() const;

    static Tone ink();
    static Tone hint(qreal opacity = 0.55);
    static Tone fixed(QColor color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_wrap; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
    toolkit::TextStyle m_style;
    Tone m_tone;
    bool m_wrap;
    Qt::Alignment m_alignment;
    bool m_italic;
};

// The badge of an order's status: text, icon and colour.
struct OrderBadge {
    QString text;
    OrderIcon icon;
    QColor color;
};

// The status pill of a card.
class OrderStatusBadge : public QWidget {
    Q_OBJECT
public:
    OrderStatusBadge(OrderBadge badge, QWidget* parent = nullptr);
    const OrderBadge& badge() const { return m_badge; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    OrderBadge m_badge;
};

// What a card writes as the page's settings say: the order's headline, its date (empty when it
// does not read), its total, and how an item's amount is written.
struct OrderCardTexts {
    QString headline;
    QString date;
    QString total;
    std::function<QString(const Money&)> money;
};

// One order: number, date, status badge, the first three items, the total and View Details.
// The card is the row's one keyboard stop: it names the order's number, status, total and date,
// and Enter or Space opens the order as View Details does.
class OrderCard : public QWidget, public NuvexAccessibleControl {
    Q_OBJECT
public:
    OrderCard(OrderCardTexts texts, bool dark, orders::OrderRecord order, std::function<void()> onViewDetails,
              QWidget* parent = nullptr);

    // The badge for a status (any case) and the order's payment status.
    static OrderBadge badgeFor(const orders::OrderRecord& order, const QWidget* context);
    static QColor green() { return QColor(0x34, 0xC7, 0x59); }
    static QColor orange() { return QColor(0xFF, 0x95, 0x00); }
    static QColor blue() { return QColor(0x00, 0x7A, 0xFF); }
    static QColor red() { return QColor(0xFF, 0x3B, 0x30); }
    static QColor teal() { return QColor(0x30, 0xB0, 0xC7); }
    static QColor purple() { return QColor(0xAF, 0x52, 0xDE); }
    static QColor grey() { return QColor(0x8E, 0x8E, 0x93); }

    const orders::OrderRecord& order() const { return m_order; }
    QString headlineText() const { return m_headline; }
    QString dateText() const { return m_date; }   // empty when the date does not read
    const OrderBadge& badge() const { return m_badge; }
    QString itemsTitle() const { return m_itemsTitle; }   // empty without items
    QStringList itemLines() const { return m_itemLines; }  // "• name 3.5 kg" and its line total per row
    QStringList itemPrices() const { return m_itemPrices; }
    QString moreItemsText() const { return m_more; }
    QString totalText() const { return m_total; }
    NuvexButton* viewDetailsButton() const { return m_viewDetails; }

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    bool accessiblePressable() const override { return bool(m_onOpen); }
    void accessiblePress() override;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::function<void()> m_onOpen;
    bool m_keyboardFocus = false;
    orders::OrderRecord m_order;
    bool m_dark;
    QString m_headline, m_date, m_itemsTitle, m_more, m_total;
    QStringList m_itemLines, m_itemPrices;
    OrderBadge m_badge;
    NuvexButton* m_viewDetails = nullptr;
};

// A finished order's card that can be swiped away: dragging it left uncovers "Hide"; firing it
// folds the card up (320 ms) and then calls onHide.
class SwipeToHideOrder : public QWidget {
    Q_OBJECT
public:
    static constexpr int collapseMs = 320;
    SwipeToHideOrder(bool isDark, std::function<void()> onHide, QWidget* child, QWidget* parent = nullptr);
    ~SwipeToHideOrder() override;

    NuvexSwipeAction* swipe() const { return m_swipe; }
    qreal heightFactor() const;
    qreal opacity() const;
    bool isCollapsing() const { return m_collapsing; }
    // What the swipe's Hide does.
    void collapse();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void applyCollapse();
    std::function<void()> m_onHide;
    NuvexSwipeAction* m_swipe;
    toolkit::AnimationController* m_collapseController;
    QGraphicsOpacityEffect* m_effect;
    bool m_collapsing = false;
};
