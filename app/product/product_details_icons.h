#pragma once

#include <optional>

#include <QColor>
#include <QPainter>
#include <QWidget>

// Line icons of the product sheet, drawn on a 24 by 24 grid (the toolkit's glyph set has no
// photo, copy, leaf, rail car and the like).
enum class ProductIcon {
    Photo, Warning, Copy, Info, Heart, HeartFilled, Leaf, Shield, BarChart, Flask, List, Clock, Globe,
    Location, Flag, Briefcase, RailCar, Seal, Thermometer, CheckCircle, CheckCircleFilled, CrossCircle,
    Close, DeleteLeft, NumberSign, Multiply, SwapHoriz, ChevronDown, ChevronRight, Person
};

// Paints the icon to fill a square of `size` centred in `box`.
void paintProductIcon(QPainter& p, ProductIcon icon, const QRectF& box, qreal size, const QColor& color);

class ProductIconWidget : public QWidget {
    Q_OBJECT
public:
    ProductIconWidget(ProductIcon icon, qreal size, QColor color, QWidget* parent = nullptr);
    ProductIcon icon() const { return m_icon; }
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ProductIcon m_icon;
    qreal m_size;
    QColor m_color;
};
