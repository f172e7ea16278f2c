/*
 * Supplies easing curves, interpolation and three ways to animate: a controller between 0 and 1, a
 * value that follows its target, and a one-off run with a callback. Each is driven by a
 * QVariantAnimation and takes its length from scaledDuration() when a run starts, so a new time
 * factor does not alter a run under way. A scaled length of 0 skips the animation and reports the
 * end within the call itself, so callbacks and slots must be ready beforehand.
 */
#include "toolkit/animation.h"

#include <QRectF>
#include <cmath>

namespace toolkit {

namespace curves {
// The spline starts at (0, 0) and must end at (1, 1). x is time and y is progress, so x belongs in
// 0 to 1 while y may go beyond.
QEasingCurve cubic(qreal x1, qreal y1, qreal x2, qreal y2)
{
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return c;
}
QEasingCurve linear() { return QEasingCurve(QEasingCurve::Linear); }
QEasingCurve ease() { return cubic(0.25, 0.1, 0.25, 1.0); }
QEasingCurve easeIn() { return cubic(0.42, 0.0, 1.0, 1.0); }
QEasingCurve easeOut() { return cubic(0.0, 0.0, 0.58, 1.0); }
QEasingCurve easeInOut() { return cubic(0.42, 0.0, 0.58, 1.0); }
QEasingCurve easeOutCubic() { return cubic(0.215, 0.61, 0.355, 1.0); }
QEasingCurve easeInOutCubic() { return cubic(0.645, 0.045, 0.355, 1.0); }
// The 1.275 carries progress past 1 before it settles, so users of this curve meet values beyond
// the target.
QEasingCurve easeOutBack() { return cubic(0.175, 0.885, 0.32, 1.275); }
} // namespace curves

namespace {
qreal g_timeScale = 1.0;
}

// Negative factors become 0, which makes runs instant.
void setAnimationTimeScaleForTesting(qreal factor) { g_timeScale = std::max<qreal>(0, factor); }
qreal animationTimeScale() { return g_timeScale; }
// 300 ms at factor 0.5 gives 150; 1 ms at 0.4 rounds to 0 and so becomes instant.
int scaledDuration(int durationMs) { return int(std::lround(durationMs * g_timeScale)); }

// t is not clamped: lerp(10, 20, 1.1) gives 21, which lets overshooting curves work.
qreal lerp(qreal a, qreal b, qreal t) { return a + (b - a) * t; }
QColor lerp(const QColor& a, const QColor& b, qreal t)
{
    const QColor x = a.toRgb(), y = b.toRgb();
    return QColor::fromRgbF(float(lerp(x.redF(), y.redF(), t)), float(lerp(x.greenF(), y.greenF(), t)),
                            float(lerp(x.blueF(), y.blueF(), t)), float(lerp(x.alphaF(), y.alphaF(), t)));
}
QPointF lerp(const QPointF& a, const QPointF& b, qreal t) { return a + (b - a) * t; }
QRectF lerp(const QRectF& a, const QRectF& b, qreal t)
{
    return QRectF(lerp(a.topLeft(), b.topLeft(), t), QSizeF(lerp(a.width(), b.width(), t), lerp(a.height(), b.height(), t)));
}

// --- AnimationController -------------------------------------------------------------------------

AnimationController::AnimationController(int durationMs, QEasingCurve curve, QObject* parent)
    : QObject(parent), m_durationMs(durationMs), m_curve(std::move(curve)), m_anim(new QVariantAnimation(this))
{
    // The value is stored before the signal, so slots calling value() or curved() see the new one.
    // The curve is not given to the animation; curved() applies it on reading.
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_value = v.toReal();
        emit valueChanged(m_value);
    });
    connect(m_anim, &QVariantAnimation::finished, this, &AnimationController::finished);
}

bool AnimationController::isAnimating() const { return m_anim->state() == QAbstractAnimation::Running; }

void AnimationController::runTo(qreal target)
{
    m_anim->stop();
    // Takes the share still to go: with 200 ms and a value of 0.25, reverse() runs 50 ms and
    // forward() 150.
    const int ms = scaledDuration(int(std::lround(m_durationMs * std::abs(target - m_value))));
    if (ms <= 0 || m_value == target) {
        const bool moved = m_value != target;
        m_value = target;
        if (moved) emit valueChanged(m_value);
        // Sent even when the value was already at the target, so code waiting for the end is still
        // told.
        emit finished();
        return;
    }
    m_anim->setDuration(ms);
    m_anim->setStartValue(m_value);
    m_anim->setEndValue(target);
    m_anim->start();
}

void AnimationController::forward() { runTo(1.0); }
void AnimationController::reverse() { runTo(0.0); }
void AnimationController::stop() { m_anim->stop(); }
void AnimationController::setValue(qreal v)
{
    m_anim->stop();
    if (m_value == v) return;
    m_value = v;
    emit valueChanged(m_value);
}

// --- AnimatedValue -----------------------------------------------------------------------------

template <typename T>
AnimatedValue<T>::AnimatedValue(QObject* owner, int durationMs, QEasingCurve curve, T initial,
                                std::function<void()> onTick)
    : m_value(initial), m_target(initial), m_from(initial), m_curve(std::move(curve)), m_durationMs(durationMs),
      m_anim(new QVariantAnimation(owner)), m_onTick(std::move(onTick))
{
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    // The animation is a plain 0 to 1 clock; curve and interpolation are applied here, so one
    // clock serves every T.
    QObject::connect(m_anim, &QVariantAnimation::valueChanged, m_anim, [this](const QVariant& v) {
        m_value = lerp(m_from, m_target, m_curve.valueForProgress(v.toReal()));
        if (m_onTick) m_onTick();
    });
    QObject::connect(m_anim, &QVariantAnimation::finished, m_anim, [this] {
        m_value = m_target;
        if (m_onTick) m_onTick();
    });
}

template <typename T>
AnimatedValue<T>::~AnimatedValue()
{
    // The slots capture this, so the animation must not outlive it. The QPointer is null if the
    // owner already deleted it, and deleting null does nothing.
    delete m_anim.data();
}

template <typename T>
void AnimatedValue<T>::setTarget(const T& target)
{
    // Repeating the current target does not restart the run.
    if (target == m_target || !m_anim) return;
    m_anim->stop();
    // Starting from the present value avoids a jump: turned back at 40 on the way to 100, it moves
    // from 40, over the full duration.
    m_from = m_value;
    m_target = target;
    const int ms = scaledDuration(m_durationMs);
    if (ms <= 0) {
        m_value = target;
        if (m_onTick) m_onTick();
        return;
    }
    m_anim->setDuration(ms);
    m_anim->start();
}

template <typename T>
void AnimatedValue<T>::jumpTo(const T& value)
{
    if (m_anim) m_anim->stop();
    // The target moves too, so a run cannot resume towards the old one.
    m_from = m_target = m_value = value;
    if (m_onTick) m_onTick();
}

// The template bodies live in this source file, so another T needs its own line here to link.
template class AnimatedValue<qreal>;
template class AnimatedValue<QColor>;
template class AnimatedValue<QPointF>;
template class AnimatedValue<QRectF>;

QVariantAnimation* animate(QObject* owner, int durationMs, QEasingCurve curve, std::function<void(qreal)> tick)
{
    auto* anim = new QVariantAnimation(owner);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setEasingCurve(curve);
    QObject::connect(anim, &QVariantAnimation::valueChanged, owner, [tick](const QVariant& v) { tick(v.toReal()); });
    const int ms = scaledDuration(durationMs);
    if (ms <= 0) {
        // Deleted before the tick, because tick may destroy the owner and with it this child.
        delete anim;
        tick(1.0);
        return nullptr;
    }
    anim->setDuration(ms);
    // The animation deletes itself once it ends or is stopped, so a caller should not keep the
    // returned pointer beyond that.
    anim->start(QAbstractAnimation::DeleteWhenStopped);
    return anim;
}

} // namespace toolkit
