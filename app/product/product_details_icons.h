#pragma once

#include <optional>

#include <QColor>
#include <QPainter>
#include <QWidget>

// The icons of the product sheet, by what they stand for; each is drawn from the program's icon
// set (toolkit/material_icons.h).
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
