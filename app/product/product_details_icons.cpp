#include "product/product_details_icons.h"

#include <QPainterPath>
#include <cmath>

namespace {

QPainterPath heartPath() {
    QPainterPath path;
    path.moveTo(12, 20.5);
    path.cubicTo(4, 15, 2.5, 11.5, 2.5, 8.5);
    path.cubicTo(2.5, 5.5, 4.8, 3.5, 7.3, 3.5);
    path.cubicTo(9.3, 3.5, 11, 4.7, 12, 6.5);
    path.cubicTo(13, 4.7, 14.7, 3.5, 16.7, 3.5);
    path.cubicTo(19.2, 3.5, 21.5, 5.5, 21.5, 8.5);
    path.cubicTo(21.5, 11.5, 20, 15, 12, 20.5);
    path.closeSubpath();
    return path;
}

void paintGrid(QPainter& p, ProductIcon icon, const QColor& c) {
    QPen pen(c, 1.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case ProductIcon::Photo:
        p.drawRoundedRect(QRectF(3, 4.5, 18, 15), 2.5, 2.5);
        p.drawEllipse(QPointF(8.5, 9.5), 1.8, 1.8);
        p.drawPolyline(QPolygonF({QPointF(3.5, 17.5), QPointF(9, 12.5), QPointF(13, 16), QPointF(16, 13), QPointF(20.5, 17)}));
        break;
    case ProductIcon::Warning:
        p.drawPolygon(QPolygonF({QPointF(12, 3.5), QPointF(21.5, 20), QPointF(2.5, 20)}));
        p.drawLine(QPointF(12, 9.5), QPointF(12, 14));
        p.setBrush(c);
        p.drawEllipse(QPointF(12, 17), 0.6, 0.6);
        break;
    case ProductIcon::Copy:
        p.drawRoundedRect(QRectF(8.5, 8.5, 12, 12), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(15.5, 8.5), QPointF(15.5, 5.5), QPointF(15, 3.5), QPointF(5.5, 3.5),
                                  QPointF(3.5, 5.5), QPointF(3.5, 15), QPointF(5.5, 15.5), QPointF(8.5, 15.5)}));
        break;
    case ProductIcon::Info:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        p.setBrush(c);
        p.drawEllipse(QPointF(12, 7.8), 0.6, 0.6);
        break;
    case ProductIcon::Heart:
        p.drawPath(heartPath());
        break;
    case ProductIcon::HeartFilled:
        p.setBrush(c);
        p.drawPath(heartPath());
        break;
    case ProductIcon::Leaf: {
        QPainterPath leaf;
        leaf.moveTo(5, 19);
        leaf.cubicTo(4, 10, 10, 4, 20, 4);
        leaf.cubicTo(20, 14, 14, 20, 5, 19);
        p.drawPath(leaf);
        p.drawLine(QPointF(5, 19), QPointF(14, 10));
        break;
    }
    case ProductIcon::Shield: {
        QPainterPath s;
        s.moveTo(12, 3);
        s.lineTo(19.5, 6);
        s.cubicTo(19.5, 13, 17, 18, 12, 21);
        s.cubicTo(7, 18, 4.5, 13, 4.5, 6);
        s.closeSubpath();
        p.drawPath(s);
        p.drawPolyline(QPolygonF({QPointF(8.5, 12), QPointF(11, 14.5), QPointF(15.5, 9.5)}));
        break;
    }
    case ProductIcon::BarChart:
        p.drawLine(QPointF(6, 20), QPointF(6, 12));
        p.drawLine(QPointF(12, 20), QPointF(12, 5));
        p.drawLine(QPointF(18, 20), QPointF(18, 9));
        p.drawLine(QPointF(3, 20.5), QPointF(21, 20.5));
        break;
    case ProductIcon::Flask:
        p.drawPolyline(QPolygonF({QPointF(9.5, 3.5), QPointF(9.5, 9.5), QPointF(4.5, 18.5), QPointF(5.5, 20.5),
                                  QPointF(18.5, 20.5), QPointF(19.5, 18.5), QPointF(14.5, 9.5), QPointF(14.5, 3.5)}));
        p.drawLine(QPointF(8, 3.5), QPointF(16, 3.5));
        p.drawLine(QPointF(7, 15), QPointF(17, 15));
        break;
    case ProductIcon::List:
        for (int i = 0; i < 3; ++i) {
            const qreal y = 6.5 + i * 5.5;
            p.drawLine(QPointF(9, y), QPointF(20.5, y));
            p.drawPoint(QPointF(4.5, y));
        }
        break;
    case ProductIcon::Clock:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawPolyline(QPolygonF({QPointF(12, 7), QPointF(12, 12), QPointF(15.5, 14)}));
        break;
    case ProductIcon::Globe:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawEllipse(QPointF(12, 12), 4, 9);
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
        break;
    case ProductIcon::Location: {
        QPainterPath pin;
        pin.moveTo(12, 21);
        pin.cubicTo(7, 15.5, 5, 12.5, 5, 9.5);
        pin.cubicTo(5, 5.5, 8.2, 3, 12, 3);
        pin.cubicTo(15.8, 3, 19, 5.5, 19, 9.5);
        pin.cubicTo(19, 12.5, 17, 15.5, 12, 21);
        p.drawPath(pin);
        p.drawEllipse(QPointF(12, 9.5), 2.5, 2.5);
        break;
    }
    case ProductIcon::Flag:
        p.drawLine(QPointF(5.5, 21), QPointF(5.5, 3.5));
        p.drawPolygon(QPolygonF({QPointF(5.5, 4), QPointF(19, 4), QPointF(16, 8.5), QPointF(19, 13), QPointF(5.5, 13)}));
        break;
    case ProductIcon::Briefcase:
        p.drawRoundedRect(QRectF(3, 7.5, 18, 12.5), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(9, 7.5), QPointF(9, 4.5), QPointF(15, 4.5), QPointF(15, 7.5)}));
        p.drawLine(QPointF(3, 13), QPointF(21, 13));
        break;
    case ProductIcon::RailCar:
        p.drawRoundedRect(QRectF(3, 5, 18, 11), 1.5, 1.5);
        p.drawLine(QPointF(9, 5), QPointF(9, 16));
        p.drawLine(QPointF(15, 5), QPointF(15, 16));
        p.drawEllipse(QPointF(7.5, 18.5), 1.8, 1.8);
        p.drawEllipse(QPointF(16.5, 18.5), 1.8, 1.8);
        break;
    case ProductIcon::Seal:
        p.drawEllipse(QPointF(12, 9.5), 6.5, 6.5);
        p.drawPolyline(QPolygonF({QPointF(8.5, 14.5), QPointF(7, 21), QPointF(12, 18.5), QPointF(17, 21), QPointF(15.5, 14.5)}));
        p.drawPolyline(QPolygonF({QPointF(9.3, 9.6), QPointF(11.3, 11.6), QPointF(14.8, 7.8)}));
        break;
    case ProductIcon::Thermometer:
        p.drawPolyline(QPolygonF({QPointF(10, 14), QPointF(10, 5), QPointF(11, 3.5), QPointF(13, 3.5), QPointF(14, 5),
                                  QPointF(14, 14)}));
        p.drawArc(QRectF(7.5, 13, 9, 9), int(60 * 16), int(-300 * 16));
        p.drawLine(QPointF(12, 9), QPointF(12, 16));
        break;
    case ProductIcon::CheckCircle:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawPolyline(QPolygonF({QPointF(8, 12.3), QPointF(11, 15.2), QPointF(16.2, 9.2)}));
        break;
    case ProductIcon::CheckCircleFilled: {
        QPainterPath circle;
        circle.addEllipse(QPointF(12, 12), 10, 10);
        QPainterPathStroker st;
        st.setWidth(2.2);
        st.setCapStyle(Qt::RoundCap);
        st.setJoinStyle(Qt::RoundJoin);
        QPainterPath tick;
        tick.moveTo(7.8, 12.3);
        tick.lineTo(11, 15.4);
        tick.lineTo(16.4, 9.2);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPath(circle.subtracted(st.createStroke(tick)));
        break;
    }
    case ProductIcon::CrossCircle:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(9, 9), QPointF(15, 15));
        p.drawLine(QPointF(15, 9), QPointF(9, 15));
        break;
    case ProductIcon::Close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case ProductIcon::DeleteLeft:
        p.drawPolygon(QPolygonF({QPointF(8, 5), QPointF(21, 5), QPointF(21, 19), QPointF(8, 19), QPointF(2.5, 12)}));
        p.drawLine(QPointF(11.5, 9), QPointF(17.5, 15));
        p.drawLine(QPointF(17.5, 9), QPointF(11.5, 15));
        break;
    case ProductIcon::NumberSign:
        p.drawLine(QPointF(10, 4), QPointF(8, 20));
        p.drawLine(QPointF(16, 4), QPointF(14, 20));
        p.drawLine(QPointF(4.5, 9), QPointF(20, 9));
        p.drawLine(QPointF(4, 15), QPointF(19.5, 15));
        break;
    case ProductIcon::Multiply:
        p.drawLine(QPointF(7, 7), QPointF(17, 17));
        p.drawLine(QPointF(17, 7), QPointF(7, 17));
        break;
    case ProductIcon::SwapHoriz:
        p.drawLine(QPointF(4, 8.5), QPointF(19, 8.5));
        p.drawPolyline(QPolygonF({QPointF(15.5, 5), QPointF(19, 8.5), QPointF(15.5, 12)}));
        p.drawLine(QPointF(20, 15.5), QPointF(5, 15.5));
        p.drawPolyline(QPolygonF({QPointF(8.5, 12), QPointF(5, 15.5), QPointF(8.5, 19)}));
        break;
    case ProductIcon::ChevronDown:
        p.drawPolyline(QPolygonF({QPointF(6, 9), QPointF(12, 15), QPointF(18, 9)}));
        break;
    case ProductIcon::ChevronRight:
        p.drawPolyline(QPolygonF({QPointF(9, 5), QPointF(16, 12), QPointF(9, 19)}));
        break;
    case ProductIcon::Person:
        p.drawEllipse(QPointF(12, 8), 4, 4);
        p.drawArc(QRectF(4.5, 14, 15, 13), 0, 180 * 16);
        break;
    }
}

} // namespace

void paintProductIcon(QPainter& p, ProductIcon icon, const QRectF& box, qreal size, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF c = box.center();
    p.translate(c.x() - size / 2, c.y() - size / 2);
    p.scale(size / 24.0, size / 24.0);
    paintGrid(p, icon, color);
    p.restore();
}

ProductIconWidget::ProductIconWidget(ProductIcon icon, qreal size, QColor color, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_size(size), m_color(color) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
}

void ProductIconWidget::setColor(const QColor& color) {
    m_color = color;
    update();
}

QSize ProductIconWidget::sizeHint() const {
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void ProductIconWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintProductIcon(p, m_icon, rect(), m_size, m_color);
}
