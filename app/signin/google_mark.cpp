/*
 * Draws the mark from four arcs and one bar, each length a fraction of the square's side, so it
 * stays sharp at any size; a QIconEngine lets one shared QIcon use the same painting.
 */
#include "signin/google_mark.h"

#include <QIconEngine>
#include <QPainterPath>
#include <algorithm>

namespace google_mark {

void paint(QPainter& p, const QRectF& r) {
    const qreal s = std::min(r.width(), r.height());
    if (s <= 0)
        return;
    const QPointF c = r.center();
    const qreal stroke = s * 0.19;
    // Radius of the stroke's middle line: for s = 100 the stroke is 19 and the radius 36.5, so the
    // ring ends at 46 and leaves a margin of 4.
    const qreal radius = s / 2 - stroke / 2 - s * 0.04;
    const QRectF ring(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    // Angles counter-clockwise from three o'clock; the opening lies between 0° and 45°.
    const struct {
        qreal from, span;
        QColor colour;
    } arcs[] = {{45, 110, kRed}, {155, 50, kYellow}, {205, 110, kGreen}, {315, 45, kBlue}};
    for (const auto& arc : arcs) {
        p.setPen(QPen(arc.colour, stroke, Qt::SolidLine, Qt::FlatCap));
        // QPainter counts arcs in sixteenths of a degree, so 45° becomes 720.
        p.drawArc(ring, int(arc.from * 16), int(arc.span * 16));
    }
    // The bar from the middle to the ring's outer edge, its lower edge on the centre line.
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawRect(QRectF(c.x() - s * 0.01, c.y() - stroke * 0.95, radius + stroke / 2 + s * 0.01, stroke * 0.95));
    p.restore();
}

namespace {
class MarkEngine : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        google_mark::paint(*painter, QRectF(rect));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pm(size);
        // A new QPixmap holds undefined pixels until it is filled.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(), size), mode, state);
        return pm;
    }
    QIconEngine* clone() const override { return new MarkEngine; }
};
} // namespace

const QIcon& icon() {
    static const QIcon mark(new MarkEngine);
    return mark;
}

} // namespace google_mark
