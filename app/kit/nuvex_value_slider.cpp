/*
 * Draws a horizontal slider and turns presses, drags and keys into values handed to a callback.
 * Input never changes the stored value: the handlers work out a candidate and pass it to the
 * callback, and the thumb moves only once the owner calls setValue(). Each paint builds a new
 * PremiumSliderPainter from the value, the theme and the press animation, so the painter carries
 * nothing from one frame to the next. The animation runs forward when a drag starts and back when
 * it ends; it stretches the thumb and fades in the value bubble.
 */
#include "kit/nuvex_value_slider.h"

#include "toolkit/callback.h"

#include "kit/nuvex_theme.h"
#include "toolkit/haptics.h"
#include "toolkit/painting.h"
#include "toolkit/text_scale.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace {
const toolkit::TextStyle kBubbleText{11, 700, -0.2};
constexpr qreal kDragSlop = 3;
} // namespace

// --- PremiumSliderPainter ------------------------------------------------------------------------

QSizeF PremiumSliderPainter::thumbSize() const
{
    // A press widens the thumb and flattens it a little. With radius 9 it is 18 by 18 at rest and
    // 30.6 by 15.3 at pressT 1.
    const qreal r = thumbRadius;
    return {2 * r + 1.4 * pressT * r, 2 * r - 0.3 * pressT * r};
}

QSizeF PremiumSliderPainter::bubbleSize() const
{
    // drawLabel() picks its font by the same rule; if the two differed, the text would no longer
    // fit the box measured here.
    const QFontMetricsF fm(context ? toolkit::scaledFont(context, kBubbleText) : toolkit::unscaledFont(kBubbleText));
    return {fm.horizontalAdvance(label) + 16, fm.height() + 6};
}

QRectF PremiumSliderPainter::bubbleRect(const QSizeF& size) const
{
    const QSizeF b = bubbleSize();
    const qreal y = trackY(size.height());
    // The bubble stays 4 px inside both edges. At width 240 a 40 px bubble may centre between 24
    // and 216, so with the thumb at 16.2 it sits at 24.
    const qreal lo = b.width() / 2 + 4;
    const qreal hi = size.width() - b.width() / 2 - 4;
    // Narrower than the bubble: keep it centred on the control.
    const qreal cx = lo <= hi ? std::clamp(thumbX(size.width()), lo, hi) : size.width() / 2;
    // The upper bound is raised to at least 0 because std::clamp needs ordered bounds. At height
    // 54 the track lies at 37, so a 20 px bubble centres at 37 - 9 - 6 - 10 = 12.
    const qreal cy = std::clamp(y - thumbRadius - 6 - b.height() / 2, 0.0, std::max(0.0, y - thumbRadius - 4));
    return QRectF(cx - b.width() / 2, cy - b.height() / 2, b.width(), b.height());
}

void PremiumSliderPainter::paint(QPainter& p, const QSizeF& size) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal W = size.width();
    const qreal y = trackY(size.height());
    const qreal a = sideInset;
    const qreal half = trackThickness / 2;
    // A control narrower than its two insets gets an empty track instead of a negative width.
    const QRectF track(a, y - half, std::max(0.0, W - 2 * a), trackThickness);
    p.fillPath(toolkit::roundedRectPath(track, 4), trackColor);
    const qreal tx = thumbX(W);
    // At the lower end the fill and its gradient would have no length, so both are skipped.
    if (t > 0.001) {
        const QRectF fill(a, y - half, std::max(0.0, tx - a), trackThickness);
        QLinearGradient g(QPointF(a, 0), QPointF(tx, 0));
        g.setColorAt(0, NuvexTheme::withOpacity(activeColor, 0.55));
        g.setColorAt(1, activeColor);
        p.fillPath(toolkit::roundedRectPath(fill, 4), g);
        if (pressT > 0.01) toolkit::fillBlurredPath(p, toolkit::roundedRectPath(fill, 4), NuvexTheme::withOpacity(activeColor, pressT * 0.18), 6);
    }
    const QSizeF ts = thumbSize();
    const QRectF thumb(tx - ts.width() / 2, y - ts.height() / 2, ts.width(), ts.height());
    // The shadow shape is 2 px larger than the thumb on each side and goes down first, so the
    // thumb covers its middle. Pressing deepens it from 0.1 to 0.2 opacity.
    toolkit::fillBlurredPath(p, toolkit::roundedRectPath(thumb.adjusted(-2, -2, 2, 2), ts.height() / 2 + 2),
                             NuvexTheme::withOpacity(Qt::black, 0.1 + 0.1 * pressT), 6 + 4 * pressT);
    p.fillPath(toolkit::roundedRectPath(thumb, ts.height() / 2), thumbColor);
    // The dot shrinks from 1.98 px at rest towards 0.79 at full press, so the limit of 1 drops it
    // once pressT passes about 0.82.
    const qreal dot = dotRadius();
    if (dot > 1) {
        p.setPen(Qt::NoPen);
        p.setBrush(NuvexTheme::withOpacity(dotColor, 0.35));
        p.drawEllipse(QPointF(tx, y), dot, dot);
    }
    if (pressT > 0.01) drawLabel(p, size, tx, y);
    p.restore();
}

void PremiumSliderPainter::drawLabel(QPainter& p, const QSizeF& size, qreal, qreal) const
{
    const QRectF b = bubbleRect(size);
    const QColor fill = NuvexTheme::withOpacity(thumbColor, pressT);
    const QPainterPath shape = toolkit::roundedRectPath(b, 6);
    toolkit::fillBlurredPath(p, shape, fill, 4 * pressT);
    p.fillPath(shape, fill);
    p.save();
    p.setFont(context ? toolkit::scaledFont(context, kBubbleText) : toolkit::unscaledFont(kBubbleText));
    p.setPen(dotColor);
    p.drawText(b, Qt::AlignCenter | Qt::TextSingleLine, label);
    p.restore();
}

bool PremiumSliderPainter::shouldRepaint(const PremiumSliderPainter& o) const
{
    return t != o.t || pressT != o.pressT || activeColor != o.activeColor || trackColor != o.trackColor ||
           thumbColor != o.thumbColor || label != o.label;
}

// --- NuvexValueSlider ----------------------------------------------------------------------------

NuvexValueSlider::NuvexValueSlider(qreal value, std::function<void(qreal)> onChanged, qreal min, qreal max, QWidget* parent)
    : QWidget(parent), m_value(value), m_onChanged(std::move(onChanged)), m_min(min), m_max(max),
      m_press(new toolkit::AnimationController(180, toolkit::curves::easeOutCubic(), this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(fixedHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    // An animation tick needs no more than a repaint, as painter() reads the curve again each
    // time.
    connect(m_press, &toolkit::AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
    NuvexTheme::watch(this, qOverload<>(&QWidget::update));
}

QSize NuvexValueSlider::sizeHint() const { return QSize(240, fixedHeight); }

// Does not call the callback, so the owner can call this from inside it without a loop. The value
// is kept as given; position() clamps it for drawing.
void NuvexValueSlider::setValue(qreal value)
{
    m_value = value;
    setAccessibleDescription(labelText());
    update();
}

qreal NuvexValueSlider::position() const
{
    // An empty or reversed range puts the thumb at the start, which also avoids a division by
    // zero.
    if (m_max <= m_min) return 0;
    return std::clamp((m_value - m_min) / (m_max - m_min), 0.0, 1.0);
}

qreal NuvexValueSlider::valueAt(qreal x) const
{
    // The inverse of the painter's thumbX(), so both must use the same inset. At width 240 the
    // track is 207.6 long, and x = 120 gives t = 0.5, the middle of the range.
    const qreal L = width() - 2 * sideInset;
    // No track length left: every position reports the lower end.
    const qreal t = L > 0 ? std::clamp((x - sideInset) / L, 0.0, 1.0) : 0.0;
    return m_min + t * (m_max - m_min);
}

QString NuvexValueSlider::labelText() const { return QString::number(m_value, 'f', 1); }

PremiumSliderPainter NuvexValueSlider::painter() const
{
    const bool light = NuvexTheme::isLight(this);
    PremiumSliderPainter sp;
    sp.t = position();
    sp.pressT = m_press->curved();
    sp.activeColor = light ? QColor(Qt::black) : QColor(Qt::white);
    sp.trackColor = light ? NuvexTheme::withOpacity(Qt::black, 0.07) : NuvexTheme::withOpacity(Qt::white, 0.1);
    sp.thumbColor = sp.activeColor;
    // The opposite of the thumb colour, because the dot lies on the thumb and the bubble text lies
    // on a fill of the thumb colour.
    sp.dotColor = light ? QColor(Qt::white) : QColor(Qt::black);
    sp.label = labelText();
    // A plain pointer to this widget: the returned painter must not outlive it.
    sp.context = this;
    return sp;
}

void NuvexValueSlider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    painter().paint(p, QSizeF(size()));
    if (m_keyboardFocus && hasFocus()) {
        const qreal y = PremiumSliderPainter::trackY(height());
        const qreal x = painter().thumbX(width());
        // Set again because paint() restored the painter to its state before the call.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(NuvexTheme::withOpacity(NuvexTheme::ink(this), 0.5), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(x, y), thumbRadius + 4, thumbRadius + 4);
    }
}

void NuvexValueSlider::report(qreal x)
{
    toolkit::invokeHandler(m_onChanged, valueAt(x));
}

void NuvexValueSlider::startDrag(qreal x)
{
    // Set before report(), so a callback that asks isDragging() already gets true.
    m_dragging = true;
    m_press->forward();
    toolkit::Haptics::lightImpact();
    report(x);
}

void NuvexValueSlider::endDrag()
{
    m_dragging = false;
    m_press->reverse();
    toolkit::Haptics::lightImpact();
}

void NuvexValueSlider::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    // A press reports at once, so a plain click picks a value without starting a drag or its
    // animation.
    m_down = true;
    m_pressX = e->position().x();
    toolkit::Haptics::selectionClick();
    report(e->position().x());
}

void NuvexValueSlider::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_down) return;
    const qreal x = e->position().x();
    if (!m_dragging) {
        // Moves up to 3 px from the press are dropped: after a press at 100, 103 does nothing and
        // 104 starts the drag. Once dragging, each move reports, even back at 100.
        if (std::abs(x - m_pressX) <= kDragSlop) return;
        startDrag(x);
        return;
    }
    report(x);
}

void NuvexValueSlider::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !m_down) return;
    m_down = false;
    if (m_dragging) endDrag();
}

void NuvexValueSlider::keyPressEvent(QKeyEvent* e)
{
    // Steps follow the range: over 0 to 50 an arrow key moves by 0.5 and a page key by 5.
    const qreal range = m_max - m_min;
    qreal next = m_value;
    switch (e->key()) {
    case Qt::Key_Left: case Qt::Key_Down: next -= range / 100; break;
    case Qt::Key_Right: case Qt::Key_Up: next += range / 100; break;
    case Qt::Key_PageDown: next -= range / 10; break;
    case Qt::Key_PageUp: next += range / 10; break;
    case Qt::Key_Home: next = m_min; break;
    case Qt::Key_End: next = m_max; break;
    default: QWidget::keyPressEvent(e); return;
    }
    e->accept();
    // Ordering the bounds keeps std::clamp valid for a reversed range. At an end the key still
    // reports the unchanged value.
    next = std::clamp(next, std::min(m_min, m_max), std::max(m_min, m_max));
    toolkit::invokeHandler(m_onChanged, next);
}

void NuvexValueSlider::focusInEvent(QFocusEvent* e)
{
    // The focus ring is for keyboard users, so focus from a click shows none. A bare setFocus()
    // counts as OtherFocusReason and does show it.
    m_keyboardFocus = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason ||
                      e->reason() == Qt::OtherFocusReason;
    update();
}

void NuvexValueSlider::focusOutEvent(QFocusEvent*)
{
    m_keyboardFocus = false;
    update();
}
