#include "payments/payment_methods_icons.h"

#include <QHash>
#include <QIcon>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPixmap>

namespace {

// Drawn on a 24 x 24 grid with round 1.8 strokes.
void pen(QPainter& p, const QColor& c, qreal w = 1.8) {
    p.setPen(QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
}

void arrow(QPainter& p, QPointF from, QPointF to, bool headAtTo) {
    p.drawLine(from, to);
    const QPointF tip = headAtTo ? to : from;
    const QPointF d = (headAtTo ? from - to : to - from) / 2.2;
    p.drawLine(tip, tip + QPointF(d.x(), 0));
    p.drawLine(tip, tip + QPointF(0, d.y()));
}

void onGrid(QPainter& p, PaymentIcon icon, const QColor& c) {
    pen(p, c);
    switch (icon) {
    case PaymentIcon::CreditCard:
        p.drawRoundedRect(QRectF(2.5, 5.5, 19, 13), 2.5, 2.5);
        p.drawLine(QPointF(2.5, 10), QPointF(21.5, 10));
        p.drawLine(QPointF(6, 15), QPointF(10, 15));
        break;
    case PaymentIcon::DollarCircle: {
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        QPainterPath s(QPointF(15, 8.8));
        s.cubicTo(14.2, 7.6, 9, 7.2, 9, 9.9);
        s.cubicTo(9, 12.4, 15, 11.4, 15, 14.1);
        s.cubicTo(15, 16.8, 9.8, 16.4, 8.9, 15.1);
        p.drawPath(s);
        p.drawLine(QPointF(12, 5.8), QPointF(12, 7.4));
        p.drawLine(QPointF(12, 16.6), QPointF(12, 18.2));
        break;
    }
    case PaymentIcon::Bank:
        p.drawLine(QPointF(3, 9), QPointF(12, 3.5));
        p.drawLine(QPointF(12, 3.5), QPointF(21, 9));
        p.drawLine(QPointF(3, 9), QPointF(21, 9));
        for (qreal x : {6.0, 10.0, 14.0, 18.0})
            p.drawLine(QPointF(x, 11.5), QPointF(x, 17.5));
        p.drawLine(QPointF(3, 20.5), QPointF(21, 20.5));
        break;
    case PaymentIcon::Building:
        p.drawRect(QRectF(5, 3, 10, 18));
        p.drawLine(QPointF(15, 9), QPointF(19.5, 9));
        p.drawLine(QPointF(19.5, 9), QPointF(19.5, 21));
        p.drawLine(QPointF(3, 21), QPointF(21, 21));
        for (qreal y : {7.0, 11.0, 15.0}) {
            p.drawPoint(QPointF(8.5, y));
            p.drawPoint(QPointF(11.5, y));
        }
        break;
    case PaymentIcon::Bag: {
        QPainterPath bag(QPointF(4.5, 8));
        bag.lineTo(19.5, 8);
        bag.lineTo(18.5, 21);
        bag.lineTo(5.5, 21);
        bag.closeSubpath();
        p.drawPath(bag);
        p.drawArc(QRectF(8.5, 3, 7, 8), 0, 180 * 16);
        break;
    }
    case PaymentIcon::Car:
        p.drawRoundedRect(QRectF(3, 10.5, 18, 6.5), 2, 2);
        p.drawLine(QPointF(6, 10.5), QPointF(8, 5.5));
        p.drawLine(QPointF(8, 5.5), QPointF(16, 5.5));
        p.drawLine(QPointF(16, 5.5), QPointF(18, 10.5));
        p.drawEllipse(QPointF(7.5, 18), 1.8, 1.8);
        p.drawEllipse(QPointF(16.5, 18), 1.8, 1.8);
        break;
    case PaymentIcon::PaperPlane: {
        QPainterPath plane(QPointF(21, 3));
        plane.lineTo(3, 10.5);
        plane.lineTo(10.5, 13.5);
        plane.lineTo(13.5, 21);
        plane.closeSubpath();
        p.drawPath(plane);
        p.drawLine(QPointF(21, 3), QPointF(10.5, 13.5));
        break;
    }
    case PaymentIcon::DocumentDownload:
    case PaymentIcon::Document: {
        QPainterPath doc(QPointF(6, 2.5));
        doc.lineTo(14, 2.5);
        doc.lineTo(19, 7.5);
        doc.lineTo(19, 21.5);
        doc.lineTo(6, 21.5);
        doc.closeSubpath();
        p.drawPath(doc);
        p.drawLine(QPointF(14, 2.5), QPointF(14, 7.5));
        p.drawLine(QPointF(14, 7.5), QPointF(19, 7.5));
        if (icon == PaymentIcon::DocumentDownload) {
            p.drawLine(QPointF(12.5, 10.5), QPointF(12.5, 17.5));
            p.drawLine(QPointF(9.5, 14.5), QPointF(12.5, 17.5));
            p.drawLine(QPointF(15.5, 14.5), QPointF(12.5, 17.5));
        } else {
            p.drawLine(QPointF(9, 12.5), QPointF(16, 12.5));
            p.drawLine(QPointF(9, 16.5), QPointF(16, 16.5));
        }
        break;
    }
    case PaymentIcon::ArrowDownLeft:
        arrow(p, QPointF(6, 18), QPointF(18, 6), false);
        break;
    case PaymentIcon::ArrowUpRight:
        arrow(p, QPointF(6, 18), QPointF(18, 6), true);
        break;
    case PaymentIcon::ArrowUpRightCircle:
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        arrow(p, QPointF(8.5, 15.5), QPointF(15.5, 8.5), true);
        break;
    case PaymentIcon::Calendar:
        p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2.5, 2.5);
        p.drawLine(QPointF(3.5, 9.5), QPointF(20.5, 9.5));
        p.drawLine(QPointF(8, 3), QPointF(8, 6.5));
        p.drawLine(QPointF(16, 3), QPointF(16, 6.5));
        break;
    case PaymentIcon::Hash:
        p.drawLine(QPointF(9.5, 3.5), QPointF(7.5, 20.5));
        p.drawLine(QPointF(16.5, 3.5), QPointF(14.5, 20.5));
        p.drawLine(QPointF(4.5, 9), QPointF(20, 9));
        p.drawLine(QPointF(4, 15), QPointF(19.5, 15));
        break;
    case PaymentIcon::CheckCircle: {
        // The check is cut out of the disc, so it shows whatever lies beneath.
        QPainterPath disc;
        disc.addEllipse(QPointF(12, 12), 10, 10);
        QPainterPath check(QPointF(7.5, 12.3));
        check.lineTo(10.6, 15.3);
        check.lineTo(16.5, 9);
        QPainterPathStroker stroker;
        stroker.setWidth(2.2);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPath(disc.subtracted(stroker.createStroke(check)));
        break;
    }
    case PaymentIcon::EmptyCircle:
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        break;
    case PaymentIcon::ShieldLock: {
        QPainterPath shield(QPointF(12, 2.5));
        shield.lineTo(19.5, 5.5);
        shield.cubicTo(19.5, 13, 16.5, 18.5, 12, 21.5);
        shield.cubicTo(7.5, 18.5, 4.5, 13, 4.5, 5.5);
        shield.closeSubpath();
        p.drawPath(shield);
        p.drawRoundedRect(QRectF(9, 11, 6, 5), 1, 1);
        p.drawArc(QRectF(10, 8, 4, 5), 0, 180 * 16);
        break;
    }
    case PaymentIcon::Photo:
        p.drawRoundedRect(QRectF(3, 4.5, 18, 15), 2.5, 2.5);
        p.drawEllipse(QPointF(8.5, 9.5), 1.6, 1.6);
        p.drawLine(QPointF(3.5, 17.5), QPointF(9.5, 12.5));
        p.drawLine(QPointF(9.5, 12.5), QPointF(13, 15.5));
        p.drawLine(QPointF(13, 15.5), QPointF(16, 13));
        p.drawLine(QPointF(16, 13), QPointF(20.5, 17));
        break;
    case PaymentIcon::Delete:
        p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        p.drawLine(QPointF(9.5, 6.5), QPointF(10, 3.5));
        p.drawLine(QPointF(10, 3.5), QPointF(14, 3.5));
        p.drawLine(QPointF(14, 3.5), QPointF(14.5, 6.5));
        p.drawLine(QPointF(6, 6.5), QPointF(7, 20.5));
        p.drawLine(QPointF(7, 20.5), QPointF(17, 20.5));
        p.drawLine(QPointF(17, 20.5), QPointF(18, 6.5));
        p.drawLine(QPointF(10, 10.5), QPointF(10, 16.5));
        p.drawLine(QPointF(14, 10.5), QPointF(14, 16.5));
        break;
    }
}

}  // namespace

void paintPaymentIcon(QPainter& p, const QRectF& r, qreal size, PaymentIcon icon, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(r.center().x() - size / 2, r.center().y() - size / 2, size, size);
    p.translate(box.topLeft());
    p.scale(size / 24.0, size / 24.0);
    onGrid(p, icon, color);
    p.restore();
}

toolkit::Glyph paymentGlyph(PaymentIcon icon) {
    static QHash<int, QIcon> cache;
    auto it = cache.find(int(icon));
    if (it == cache.end()) {
        QPixmap pixmap(96, 96);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        paintPaymentIcon(p, QRectF(0, 0, 96, 96), 96, icon, Qt::white);
        p.end();
        it = cache.insert(int(icon), QIcon(pixmap));
    }
    return toolkit::Glyph(*it, true);
}
