#include "account/account_sheets_icons.h"

#include <QHash>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace {
// Every icon is drawn on a 24 x 24 grid with round 1.8 strokes.
void stroke(QPainter& p, const QColor& c, qreal width = 1.8) {
    p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
}

QPainterPath shieldPath() {
    QPainterPath path(QPointF(12, 2.5));
    path.lineTo(19.5, 5.5);
    path.cubicTo(19.5, 13, 16.5, 18.5, 12, 21.5);
    path.cubicTo(7.5, 18.5, 4.5, 13, 4.5, 5.5);
    path.closeSubpath();
    return path;
}

void calendar(QPainter& p) {
    p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2.5, 2.5);
    p.drawLine(QPointF(3.5, 9.5), QPointF(20.5, 9.5));
    p.drawLine(QPointF(8, 3), QPointF(8, 6.5));
    p.drawLine(QPointF(16, 3), QPointF(16, 6.5));
}

void sparkle(QPainter& p, QPointF c, qreal r) {
    QPainterPath path(QPointF(c.x(), c.y() - r));
    path.quadTo(c, QPointF(c.x() + r, c.y()));
    path.quadTo(c, QPointF(c.x(), c.y() + r));
    path.quadTo(c, QPointF(c.x() - r, c.y()));
    path.quadTo(c, QPointF(c.x(), c.y() - r));
    p.drawPath(path);
}

void paintOnGrid(QPainter& p, AccountIcon icon, const QColor& c) {
    stroke(p, c);
    switch (icon) {
    case AccountIcon::At: {
        p.drawEllipse(QPointF(12, 12), 3.6, 3.6);
        QPainterPath path(QPointF(15.6, 8.5));
        path.lineTo(15.6, 13.5);
        path.cubicTo(15.6, 16.5, 20.5, 16.5, 20.5, 12);
        path.arcTo(QRectF(3.5, 3.5, 17, 17), 0, 300);
        p.drawPath(path);
        break;
    }
    case AccountIcon::Calendar:
        calendar(p);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        for (qreal x : {8.0, 12.0, 16.0})
            p.drawEllipse(QPointF(x, 14), 1.1, 1.1);
        break;
    case AccountIcon::CalendarPlus:
        calendar(p);
        p.drawLine(QPointF(12, 12), QPointF(12, 18));
        p.drawLine(QPointF(9, 15), QPointF(15, 15));
        break;
    case AccountIcon::Clock:
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        p.drawLine(QPointF(12, 7), QPointF(12, 12));
        p.drawLine(QPointF(12, 12), QPointF(15.5, 14));
        break;
    case AccountIcon::Home: {
        QPainterPath path(QPointF(3.5, 11));
        path.lineTo(12, 3.5);
        path.lineTo(20.5, 11);
        p.drawPath(path);
        QPainterPath body(QPointF(5.5, 9.5));
        body.lineTo(5.5, 20.5);
        body.lineTo(18.5, 20.5);
        body.lineTo(18.5, 9.5);
        p.drawPath(body);
        p.drawRect(QRectF(10, 14, 4, 6.5));
        break;
    }
    case AccountIcon::Group:
        p.drawEllipse(QPointF(9, 8), 3.2, 3.2);
        p.drawArc(QRectF(3, 13, 12, 12), 0, 180 * 16);
        p.drawEllipse(QPointF(16.5, 9), 2.5, 2.5);
        p.drawArc(QRectF(13.5, 14, 8, 9), 0, 180 * 16);
        break;
    case AccountIcon::Card:
        p.drawRoundedRect(QRectF(2.5, 5.5, 19, 13), 2.5, 2.5);
        p.drawLine(QPointF(2.5, 9.5), QPointF(21.5, 9.5));
        p.drawLine(QPointF(6, 15), QPointF(10, 15));
        break;
    case AccountIcon::Document: {
        QPainterPath sheet(QPointF(6, 2.5));
        sheet.lineTo(14, 2.5);
        sheet.lineTo(19, 7.5);
        sheet.lineTo(19, 21.5);
        sheet.lineTo(6, 21.5);
        sheet.closeSubpath();
        p.drawPath(sheet);
        p.drawLine(QPointF(9, 12), QPointF(16, 12));
        p.drawLine(QPointF(9, 16), QPointF(16, 16));
        break;
    }
    case AccountIcon::Bag:
        p.drawRoundedRect(QRectF(4, 8, 16, 13), 2, 2);
        p.drawArc(QRectF(8, 3, 8, 9), 0, 180 * 16);
        break;
    case AccountIcon::Shield:
        p.drawPath(shieldPath());
        break;
    case AccountIcon::ShieldCheck: {
        p.drawPath(shieldPath());
        QPainterPath tick(QPointF(8.5, 12));
        tick.lineTo(11, 14.5);
        tick.lineTo(15.5, 9.5);
        p.drawPath(tick);
        break;
    }
    case AccountIcon::LockShield:
        p.drawPath(shieldPath());
        p.drawRoundedRect(QRectF(9, 11, 6, 5), 1, 1);
        p.drawArc(QRectF(10, 8, 4, 5), 0, 180 * 16);
        break;
    case AccountIcon::Link:
        p.save();
        p.translate(12, 12);
        p.rotate(-45);
        p.drawRoundedRect(QRectF(-9, -3.5, 9.5, 7), 3.5, 3.5);
        p.drawRoundedRect(QRectF(-0.5, -3.5, 9.5, 7), 3.5, 3.5);
        p.restore();
        break;
    case AccountIcon::Camera: {
        QPainterPath body(QPointF(3, 8));
        body.lineTo(7.5, 8);
        body.lineTo(9, 5.5);
        body.lineTo(15, 5.5);
        body.lineTo(16.5, 8);
        body.lineTo(21, 8);
        body.lineTo(21, 19);
        body.lineTo(3, 19);
        body.closeSubpath();
        p.drawPath(body);
        p.drawEllipse(QPointF(12, 13), 3.3, 3.3);
        break;
    }
    case AccountIcon::Warning: {
        QPainterPath tri(QPointF(12, 3));
        tri.lineTo(21.5, 20);
        tri.lineTo(2.5, 20);
        tri.closeSubpath();
        p.drawPath(tri);
        p.drawLine(QPointF(12, 9.5), QPointF(12, 14));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QPointF(12, 17), 1.1, 1.1);
        break;
    }
    case AccountIcon::Sun:
        p.drawEllipse(QPointF(12, 12), 4, 4);
        for (int i = 0; i < 8; ++i) {
            const qreal a = i * M_PI / 4;
            p.drawLine(QPointF(12 + 6.5 * std::cos(a), 12 + 6.5 * std::sin(a)),
                       QPointF(12 + 9 * std::cos(a), 12 + 9 * std::sin(a)));
        }
        break;
    case AccountIcon::TextSize: {
        QPainterPath big(QPointF(3, 19));
        big.lineTo(8.5, 5);
        big.lineTo(14, 19);
        p.drawPath(big);
        p.drawLine(QPointF(5, 14), QPointF(12, 14));
        QPainterPath small(QPointF(14.5, 19));
        small.lineTo(17.75, 11);
        small.lineTo(21, 19);
        p.drawPath(small);
        break;
    }
    case AccountIcon::Numbers:
        p.drawLine(QPointF(9.5, 3.5), QPointF(7.5, 20.5));
        p.drawLine(QPointF(16.5, 3.5), QPointF(14.5, 20.5));
        p.drawLine(QPointF(4, 8.5), QPointF(20.5, 8.5));
        p.drawLine(QPointF(3.5, 15.5), QPointF(20, 15.5));
        break;
    case AccountIcon::Coins:
        p.drawEllipse(QRectF(3, 4, 12, 5));
        p.drawLine(QPointF(3, 6.5), QPointF(3, 15.5));
        p.drawArc(QRectF(3, 13, 12, 5), 180 * 16, 180 * 16);
        p.drawArc(QRectF(3, 8.5, 12, 5), 180 * 16, 180 * 16);
        p.drawEllipse(QPointF(16, 15), 5, 5);
        break;
    case AccountIcon::Ruler:
        p.save();
        p.translate(12, 12);
        p.rotate(-45);
        p.drawRoundedRect(QRectF(-10, -4, 20, 8), 1.5, 1.5);
        for (qreal x : {-6.0, -2.0, 2.0, 6.0})
            p.drawLine(QPointF(x, -4), QPointF(x, x == -2.0 || x == 6.0 ? -0.5 : 0.5));
        p.restore();
        break;
    case AccountIcon::Weight: {
        p.drawEllipse(QPointF(12, 6), 2.5, 2.5);
        QPainterPath body(QPointF(6.5, 9));
        body.lineTo(17.5, 9);
        body.lineTo(20.5, 20.5);
        body.lineTo(3.5, 20.5);
        body.closeSubpath();
        p.drawPath(body);
        break;
    }
    case AccountIcon::Question: {
        p.drawEllipse(QPointF(12, 12), 9, 9);
        QPainterPath q(QPointF(9.3, 9.5));
        q.cubicTo(9.3, 6, 14.7, 6, 14.7, 9.5);
        q.cubicTo(14.7, 11.5, 12, 11.5, 12, 14);
        p.drawPath(q);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QPointF(12, 17), 1.1, 1.1);
        break;
    }
    case AccountIcon::Sparkles:
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        sparkle(p, QPointF(10, 13), 7);
        sparkle(p, QPointF(18, 5.5), 3.5);
        sparkle(p, QPointF(18.5, 18), 2.5);
        break;
    }
}
} // namespace

void paintAccountIcon(QPainter& p, const QRectF& r, qreal size, AccountIcon icon, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(r.center().x() - size / 2, r.center().y() - size / 2);
    p.scale(size / 24.0, size / 24.0);
    paintOnGrid(p, icon, color);
    p.restore();
}

toolkit::Glyph accountGlyph(AccountIcon icon) {
    static QHash<int, QIcon> cache;
    auto it = cache.find(int(icon));
    if (it == cache.end()) {
        QPixmap pixmap(96, 96);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        paintAccountIcon(p, QRectF(0, 0, 96, 96), 96, icon, Qt::white);
        p.end();
        it = cache.insert(int(icon), QIcon(pixmap));
    }
    return toolkit::Glyph(*it, true);
}
