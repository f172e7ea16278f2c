#pragma once

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QRectF>
#include <QWidget>

// The icons of the Orders page, its cards and its sheets, drawn from the program's icon set
// (toolkit/material_icons.h).
enum class OrderIcon {
    Document,          // the page title
    DocumentOutline,   // the empty view
    ErrorCircle,       // exclamation mark in a circle
    CheckCircle,       // check mark in a circle
    CheckCircleFilled, // the chosen row of a sheet
    CreditCard,
    Seal,              // filled seal with a check mark
    Clock,
    ThumbUp,
    Box,
    CancelCircle,      // cross in a circle
    CancelCircleFilled,
    Refund,            // circular arrow
    QuestionCircle,
    Calendar,
    SortArrows,        // up and down arrows
    ChartSquare,       // chart in a square
    Flag,
    Hourglass,
    BarChart,
    MoreVertical,      // vertical ellipsis
    Info,
};

// Draws the icon to fill a square of `size` centred in r.
void paintOrderIcon(QPainter& p, const QRectF& r, qreal size, OrderIcon icon, const QColor& color);
// The icon as a QIcon drawn in white, for the kit's tinted glyphs.
QIcon orderIconAsQIcon(OrderIcon icon);

// A fixed-size widget showing one icon in a fixed colour.
class OrderIconView : public QWidget {
public:
    OrderIconView(OrderIcon icon, qreal size, QColor color, QWidget* parent = nullptr);
    OrderIcon icon() const { return m_icon; }
    QColor color() const { return m_color; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    OrderIcon m_icon;
    qreal m_size;
    QColor m_color;
};
