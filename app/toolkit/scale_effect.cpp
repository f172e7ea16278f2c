/*
 * Draws a widget's rendered content scaled about its centre, switching itself off at scale 1.
 */
#include "toolkit/scale_effect.h"

#include <QPainter>

namespace toolkit {

void ScaleEffect::setScale(qreal s)
{
    if (qFuzzyCompare(s, m_scale)) return;
    m_scale = s;
    setEnabled(!qFuzzyCompare(s, 1.0));
    update();
}

void ScaleEffect::draw(QPainter* painter)
{
    if (qFuzzyCompare(m_scale, 1.0)) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pm = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    const QRectF bounds = boundingRectFor(sourceBoundingRect(Qt::LogicalCoordinates));
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF c = bounds.center();
    // The centre stays fixed: at scale 0.9 a source 100 wide has its left edge move from 0 to 5
    // and its right edge to 95.
    painter->translate(c);
    painter->scale(m_scale, m_scale);
    painter->translate(-c);
    painter->drawPixmap(offset, pm);
    painter->restore();
}

} // namespace toolkit
