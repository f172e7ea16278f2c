#include "orders/order_card_icons.h"

#include <QImage>
#include <QPainterPath>
#include <functional>
#include <QPixmap>
#include <cmath>

namespace {
// Every icon is drawn on a 24 x 24 grid.
void strokeOnly(QPainter& p, const QColor& c, qreal width = 2.0) {
    QPen pen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
}

void fillOnly(QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
}

QPainterPath checkPath(QPointF a, QPointF b, QPointF c) {
    QPainterPath path(a);
    path.lineTo(b);
    path.lineTo(c);
    return path;
}

// Knocks a shape out of a filled one by drawing it in the clear composition mode.
void knockOut(QPainter& p, const std::function<void()>& draw) {
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    draw();
    p.restore();
}
} // namespace

namespace {
// Draws on the 24-unit grid of a painter of its own (the knock-outs clear pixels of the icon only).
void paintOnGrid(QPainter& p, OrderIcon icon, const QColor& color) {
    switch (icon) {
    case OrderIcon::Document:
    case OrderIcon::DocumentOutline: {
        QPainterPath sheet;
        sheet.moveTo(6, 2.5);
        sheet.lineTo(14, 2.5);
        sheet.lineTo(19.5, 8);
        sheet.lineTo(19.5, 21.5);
        sheet.lineTo(6, 21.5);
        sheet.closeSubpath();
        if (icon == OrderIcon::Document) {
            fillOnly(p, color);
            p.drawPath(sheet);
            knockOut(p, [&] {
                QPen pen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap);
                p.setPen(pen);
                p.drawLine(QPointF(9, 12), QPointF(16.5, 12));
                p.drawLine(QPointF(9, 15.5), QPointF(16.5, 15.5));
                p.drawLine(QPointF(9, 19), QPointF(13.5, 19));
            });
        } else {
            strokeOnly(p, color, 1.5);
            p.drawPath(sheet);
            p.drawPolyline(QPolygonF{QPointF(14, 2.5), QPointF(14, 8), QPointF(19.5, 8)});
            p.drawLine(QPointF(9, 12.5), QPointF(16.5, 12.5));
            p.drawLine(QPointF(9, 16), QPointF(16.5, 16));
        }
        break;
    }
    case OrderIcon::ErrorCircle:
        strokeOnly(p, color);
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(12, 7.5), QPointF(12, 13));
        fillOnly(p, color);
        p.drawEllipse(QPointF(12, 16.3), 1.2, 1.2);
        break;
    case OrderIcon::CheckCircle:
        strokeOnly(p, color);
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawPath(checkPath({8, 12.2}, {10.8, 15}, {16, 9.5}));
        break;
    case OrderIcon::CheckCircleFilled:
        fillOnly(p, color);
        p.drawEllipse(QRectF(2, 2, 20, 20));
        knockOut(p, [&] {
            p.setPen(QPen(Qt::black, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPath(checkPath({7.5, 12.2}, {10.6, 15.2}, {16.5, 9.2}));
        });
        break;
    case OrderIcon::CreditCard:
        fillOnly(p, color);
        p.drawRoundedRect(QRectF(2, 5, 20, 14), 2.5, 2.5);
        knockOut(p, [&] {
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.drawRect(QRectF(2, 8.5, 20, 2.5));
            p.drawRoundedRect(QRectF(5, 14, 5, 2), 1, 1);
        });
        break;
    case OrderIcon::Seal: {
        QPainterPath seal;
        for (int i = 0; i < 16; ++i) {
            const qreal angle = M_PI * 2 * i / 16 - M_PI / 2;
            const qreal radius = i % 2 ? 8.2 : 10;
            const QPointF point(12 + radius * std::cos(angle), 12 + radius * std::sin(angle));
            i ? seal.lineTo(point) : seal.moveTo(point);
        }
        seal.closeSubpath();
        fillOnly(p, color);
        p.drawPath(seal);
        knockOut(p, [&] {
            p.setPen(QPen(Qt::black, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPath(checkPath({8, 12.2}, {10.8, 15}, {16, 9.5}));
        });
        break;
    }
    case OrderIcon::Clock:
        strokeOnly(p, color);
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawPolyline(QPolygonF{QPointF(12, 7), QPointF(12, 12), QPointF(15.5, 14)});
        break;
    case OrderIcon::ThumbUp: {
        fillOnly(p, color);
        p.drawRoundedRect(QRectF(2, 10, 4, 11), 1, 1);
        QPainterPath hand;
        hand.moveTo(8, 10.5);
        hand.lineTo(12.5, 3.5);
        hand.cubicTo(14, 3, 15.2, 4.2, 14.8, 5.8);
        hand.lineTo(14, 9.5);
        hand.lineTo(20, 9.5);
        hand.cubicTo(21.3, 9.5, 22.2, 10.8, 21.8, 12);
        hand.lineTo(19.5, 19.5);
        hand.cubicTo(19.2, 20.5, 18.4, 21, 17.5, 21);
        hand.lineTo(8, 21);
        hand.closeSubpath();
        p.drawPath(hand);
        break;
    }
    case OrderIcon::Box: {
        strokeOnly(p, color, 1.8);
        QPainterPath box;
        box.moveTo(12, 2.8);
        box.lineTo(20.5, 7.3);
        box.lineTo(20.5, 16.7);
        box.lineTo(12, 21.2);
        box.lineTo(3.5, 16.7);
        box.lineTo(3.5, 7.3);
        box.closeSubpath();
        p.drawPath(box);
        p.drawPolyline(QPolygonF{QPointF(3.5, 7.3), QPointF(12, 11.8), QPointF(20.5, 7.3)});
        p.drawLine(QPointF(12, 11.8), QPointF(12, 21.2));
        break;
    }
    case OrderIcon::CancelCircle:
        strokeOnly(p, color);
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(9, 9), QPointF(15, 15));
        p.drawLine(QPointF(15, 9), QPointF(9, 15));
        break;
    case OrderIcon::CancelCircleFilled:
        fillOnly(p, color);
        p.drawEllipse(QRectF(2, 2, 20, 20));
        knockOut(p, [&] {
            p.setPen(QPen(Qt::black, 2.2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(8.5, 8.5), QPointF(15.5, 15.5));
            p.drawLine(QPointF(15.5, 8.5), QPointF(8.5, 15.5));
        });
        break;
    case OrderIcon::Refund: {
        strokeOnly(p, color);
        p.drawArc(QRectF(4, 4, 16, 16), 100 * 16, 300 * 16);
        fillOnly(p, color);
        QPainterPath head;
        head.moveTo(6.2, 3.2);
        head.lineTo(11.5, 5.4);
        head.lineTo(7.2, 9.4);
        head.closeSubpath();
        p.drawPath(head);
        break;
    }
    case OrderIcon::QuestionCircle: {
        strokeOnly(p, color);
        p.drawEllipse(QRectF(3, 3, 18, 18));
        QPainterPath q;
        q.moveTo(9.5, 9.8);
        q.cubicTo(9.5, 6.8, 14.5, 6.8, 14.5, 9.8);
        q.cubicTo(14.5, 11.8, 12, 11.8, 12, 13.8);
        p.drawPath(q);
        fillOnly(p, color);
        p.drawEllipse(QPointF(12, 16.8), 1.15, 1.15);
        break;
    }
    case OrderIcon::Calendar:
        strokeOnly(p, color, 1.8);
        p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2.5, 2.5);
        p.drawLine(QPointF(3.5, 9.5), QPointF(20.5, 9.5));
        p.drawLine(QPointF(8, 3), QPointF(8, 6.5));
        p.drawLine(QPointF(16, 3), QPointF(16, 6.5));
        fillOnly(p, color);
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 3; ++col)
                p.drawEllipse(QPointF(8 + col * 4, 13.3 + row * 3.6), 1, 1);
        break;
    case OrderIcon::SortArrows:
        strokeOnly(p, color);
        p.drawLine(QPointF(8, 4), QPointF(8, 20));
        p.drawPolyline(QPolygonF{QPointF(4.5, 7.5), QPointF(8, 4), QPointF(11.5, 7.5)});
        p.drawLine(QPointF(16, 4), QPointF(16, 20));
        p.drawPolyline(QPolygonF{QPointF(12.5, 16.5), QPointF(16, 20), QPointF(19.5, 16.5)});
        break;
    case OrderIcon::ChartSquare:
        strokeOnly(p, color, 1.8);
        p.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 3, 3);
        p.drawLine(QPointF(8, 16), QPointF(8, 12));
        p.drawLine(QPointF(12, 16), QPointF(12, 8));
        p.drawLine(QPointF(16, 16), QPointF(16, 10.5));
        break;
    case OrderIcon::Flag: {
        strokeOnly(p, color);
        p.drawLine(QPointF(5, 3), QPointF(5, 21));
        QPainterPath flag;
        flag.moveTo(5, 4);
        flag.cubicTo(9, 2, 12, 6.5, 19, 4.5);
        flag.lineTo(19, 13);
        flag.cubicTo(12, 15, 9, 10.5, 5, 12.5);
        p.drawPath(flag);
        break;
    }
    case OrderIcon::Hourglass: {
        strokeOnly(p, color, 1.8);
        p.drawLine(QPointF(6, 3), QPointF(18, 3));
        p.drawLine(QPointF(6, 21), QPointF(18, 21));
        QPainterPath glass;
        glass.moveTo(7, 3);
        glass.cubicTo(7, 9, 11, 10, 11, 12);
        glass.cubicTo(11, 14, 7, 15, 7, 21);
        glass.moveTo(17, 3);
        glass.cubicTo(17, 9, 13, 10, 13, 12);
        glass.cubicTo(13, 14, 17, 15, 17, 21);
        p.drawPath(glass);
        fillOnly(p, color);
        QPainterPath sand;
        sand.moveTo(9, 19.5);
        sand.lineTo(12, 16.5);
        sand.lineTo(15, 19.5);
        sand.closeSubpath();
        p.drawPath(sand);
        break;
    }
    case OrderIcon::BarChart:
        fillOnly(p, color);
        p.drawRoundedRect(QRectF(4, 12, 4, 9), 1, 1);
        p.drawRoundedRect(QRectF(10, 4, 4, 17), 1, 1);
        p.drawRoundedRect(QRectF(16, 8, 4, 13), 1, 1);
        break;
    case OrderIcon::MoreVertical:
        fillOnly(p, color);
        p.drawEllipse(QPointF(12, 4.5), 2.6, 2.6);
        p.drawEllipse(QPointF(12, 12), 2.6, 2.6);
        p.drawEllipse(QPointF(12, 19.5), 2.6, 2.6);
        break;
    case OrderIcon::Info:
        strokeOnly(p, color);
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        fillOnly(p, color);
        p.drawEllipse(QPointF(12, 7.8), 1.2, 1.2);
        break;
    }
}
} // namespace

void paintOrderIcon(QPainter& p, const QRectF& r, qreal size, OrderIcon icon, const QColor& color) {
    if (size <= 0)
        return;
    const qreal dpr = p.device() ? std::max<qreal>(1.0, p.device()->devicePixelRatioF()) : 1.0;
    const int px = int(std::ceil(size * dpr * 2));
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter ip(&image);
        ip.setRenderHint(QPainter::Antialiasing);
        ip.scale(px / 24.0, px / 24.0);
        paintOnGrid(ip, icon, color);
    }
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(r.center().x() - size / 2, r.center().y() - size / 2, size, size), image);
    p.restore();
}

QIcon orderIconAsQIcon(OrderIcon icon) {
    QPixmap pixmap(96, 96);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paintOrderIcon(p, QRectF(0, 0, 96, 96), 96, icon, Qt::white);
    p.end();
    return QIcon(pixmap);
}

OrderIconView::OrderIconView(OrderIcon icon, qreal size, QColor color, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_size(size), m_color(std::move(color)) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize OrderIconView::sizeHint() const { return QSize(int(std::ceil(m_size)), int(std::ceil(m_size))); }

void OrderIconView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintOrderIcon(p, QRectF(rect()), m_size, m_icon, m_color);
}
