#include "toolkit/glyph.h"

#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace toolkit {

namespace {

// Built-in glyphs are drawn on a 24 by 24 grid with round strokes.
void paintBuiltin(QPainter& p, Glyph::Builtin b, const QColor& c)
{
    QPen pen(c, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (b) {
    case Glyph::None:
        break;
    case Glyph::ChevronRight:
        p.drawPolyline(QPolygonF({QPointF(9, 5), QPointF(16, 12), QPointF(9, 19)}));
        break;
    case Glyph::ChevronLeft:
        p.drawPolyline(QPolygonF({QPointF(15, 5), QPointF(8, 12), QPointF(15, 19)}));
        break;
    case Glyph::ArrowBack:
        p.drawLine(QPointF(20, 12), QPointF(5, 12));
        p.drawPolyline(QPolygonF({QPointF(11, 6), QPointF(5, 12), QPointF(11, 18)}));
        break;
    case Glyph::Search:
        p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
        p.drawLine(QPointF(15, 15), QPointF(20, 20));
        break;
    case Glyph::CancelCircle: {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        QPainterPath circle;
        circle.addEllipse(QPointF(12, 12), 10, 10);
        QPainterPath cross;
        QPainterPathStroker st;
        st.setWidth(2.2);
        st.setCapStyle(Qt::RoundCap);
        QPainterPath lines;
        lines.moveTo(8.5, 8.5);
        lines.lineTo(15.5, 15.5);
        lines.moveTo(15.5, 8.5);
        lines.lineTo(8.5, 15.5);
        p.drawPath(circle.subtracted(st.createStroke(lines)));
        break;
    }
    case Glyph::Close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case Glyph::Check:
        p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 7)}));
        break;
    case Glyph::Plus:
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case Glyph::Minus:
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case Glyph::Trash:
        p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        p.drawPolyline(QPolygonF({QPointF(9, 6.5), QPointF(9.5, 3.5), QPointF(14.5, 3.5), QPointF(15, 6.5)}));
        p.drawPolyline(QPolygonF({QPointF(6, 6.5), QPointF(7, 20), QPointF(17, 20), QPointF(18, 6.5)}));
        p.drawLine(QPointF(10, 10), QPointF(10, 16.5));
        p.drawLine(QPointF(14, 10), QPointF(14, 16.5));
        break;
    case Glyph::Pin:
    case Glyph::PinOff:
        p.drawPolygon(QPolygonF({QPointF(9, 3.5), QPointF(15, 3.5), QPointF(14, 9), QPointF(17.5, 13.5),
                                 QPointF(6.5, 13.5), QPointF(10, 9)}));
        p.drawLine(QPointF(12, 13.5), QPointF(12, 20.5));
        if (b == Glyph::PinOff) p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    case Glyph::Archive:
        p.drawRoundedRect(QRectF(3.5, 4, 17, 5), 1, 1);
        p.drawPolyline(QPolygonF({QPointF(5, 9), QPointF(5, 20), QPointF(19, 20), QPointF(19, 9)}));
        p.drawLine(QPointF(10, 13), QPointF(14, 13));
        break;
    case Glyph::Sidebar:
        p.drawRoundedRect(QRectF(3, 4.5, 18, 15), 2, 2);
        p.fillRect(QRectF(14, 5.5, 6, 13), c);
        break;
    case Glyph::Eye:
    case Glyph::EyeOff: {
        QPainterPath eye;
        eye.moveTo(2.5, 12);
        eye.quadTo(12, 2.5, 21.5, 12);
        eye.quadTo(12, 21.5, 2.5, 12);
        p.drawPath(eye);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        if (b == Glyph::EyeOff) p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    }
    case Glyph::Settings: {
        p.drawEllipse(QPointF(12, 12), 3, 3);
        for (int i = 0; i < 8; ++i) {
            const qreal a = i * M_PI / 4;
            p.drawLine(QPointF(12 + 6 * std::cos(a), 12 + 6 * std::sin(a)), QPointF(12 + 8.5 * std::cos(a), 12 + 8.5 * std::sin(a)));
        }
        p.drawEllipse(QPointF(12, 12), 6, 6);
        break;
    }
    case Glyph::Bell: {
        QPainterPath bell;
        bell.moveTo(6, 17);
        bell.lineTo(6, 11);
        bell.cubicTo(6, 6, 9, 4, 12, 4);
        bell.cubicTo(15, 4, 18, 6, 18, 11);
        bell.lineTo(18, 17);
        bell.closeSubpath();
        p.drawPath(bell);
        p.drawLine(QPointF(4.5, 17), QPointF(19.5, 17));
        p.drawLine(QPointF(10.5, 20), QPointF(13.5, 20));
        break;
    }
    case Glyph::Person:
        p.drawEllipse(QPointF(12, 8), 3.5, 3.5);
        p.drawArc(QRectF(5, 14, 14, 12), 0, 180 * 16);
        break;
    case Glyph::Heart: {
        QPainterPath h;
        h.moveTo(12, 20);
        h.cubicTo(2, 13, 3, 5, 8, 5);
        h.cubicTo(10, 5, 11.5, 6.5, 12, 8);
        h.cubicTo(12.5, 6.5, 14, 5, 16, 5);
        h.cubicTo(21, 5, 22, 13, 12, 20);
        p.drawPath(h);
        break;
    }
    case Glyph::Star: {
        QPolygonF star;
        for (int i = 0; i < 10; ++i) {
            const qreal a = -M_PI / 2 + i * M_PI / 5;
            const qreal rr = (i % 2) ? 3.8 : 9;
            star << QPointF(12 + rr * std::cos(a), 12.5 + rr * std::sin(a));
        }
        p.drawPolygon(star);
        break;
    }
    case Glyph::Lock:
        p.drawRoundedRect(QRectF(5, 10.5, 14, 10), 2, 2);
        p.drawArc(QRectF(8, 4, 8, 10), 0, 180 * 16);
        p.drawLine(QPointF(8, 9), QPointF(8, 10.5));
        p.drawLine(QPointF(16, 9), QPointF(16, 10.5));
        break;
    case Glyph::Mail:
        p.drawRoundedRect(QRectF(3, 5.5, 18, 13), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(3.5, 7), QPointF(12, 13), QPointF(20.5, 7)}));
        break;
    case Glyph::Phone:
        p.drawRoundedRect(QRectF(7, 2.5, 10, 19), 2, 2);
        p.drawLine(QPointF(11, 18.5), QPointF(13, 18.5));
        break;
    case Glyph::Cart:
        p.drawPolyline(QPolygonF({QPointF(2.5, 4), QPointF(5.5, 4), QPointF(8, 15.5), QPointF(18, 15.5), QPointF(20.5, 7.5), QPointF(6.5, 7.5)}));
        p.drawEllipse(QPointF(9, 19.5), 1.3, 1.3);
        p.drawEllipse(QPointF(17, 19.5), 1.3, 1.3);
        break;
    case Glyph::Moon: {
        QPainterPath m;
        m.addEllipse(QPointF(12, 12), 8, 8);
        QPainterPath cut;
        cut.addEllipse(QPointF(16, 8.5), 7, 7);
        p.drawPath(m.subtracted(cut));
        break;
    }
    case Glyph::Globe:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawEllipse(QPointF(12, 12), 4, 9);
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
        break;
    case Glyph::Logout:
        p.drawPolyline(QPolygonF({QPointF(13, 4), QPointF(5, 4), QPointF(5, 20), QPointF(13, 20)}));
        p.drawLine(QPointF(10, 12), QPointF(20, 12));
        p.drawPolyline(QPolygonF({QPointF(16, 8), QPointF(20, 12), QPointF(16, 16)}));
        break;
    case Glyph::Refresh:
        // An open circle with an arrow head at its upper end.
        p.drawArc(QRectF(5, 5, 14, 14), 60 * 16, 300 * 16);
        p.drawPolyline(QPolygonF({QPointF(15.5, 3.5), QPointF(16.2, 7.2), QPointF(12.6, 8.2)}));
        break;
    case Glyph::Info:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        p.drawPoint(QPointF(12, 7.8));
        break;
    }
}

} // namespace

void Glyph::paint(QPainter& p, const QRectF& r, qreal size, const QColor& color) const
{
    if (isNull() || size <= 0 || color.alpha() == 0) return;
    const QRectF box(r.center().x() - size / 2, r.center().y() - size / 2, size, size);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (m_builtin != None) {
        p.translate(box.topLeft());
        p.scale(size / 24.0, size / 24.0);
        paintBuiltin(p, m_builtin, color);
    } else {
        const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        const int px = std::max(1, int(std::ceil(size * dpr)));
        QPixmap pm = m_icon.pixmap(QSize(px, px));
        if (m_tint) {
            QPainter tp(&pm);
            tp.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tp.fillRect(pm.rect(), color);
        }
        p.drawPixmap(box, pm, QRectF(pm.rect()));
    }
    p.restore();
}

} // namespace toolkit
