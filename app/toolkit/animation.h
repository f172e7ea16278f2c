#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QVariantAnimation>
#include <functional>

namespace toolkit {

// The standard motion curves as cubic Bézier easing curves.
namespace curves {
QEasingCurve linear();
QEasingCurve ease();
QEasingCurve easeIn();
QEasingCurve easeOut();
QEasingCurve easeInOut();
QEasingCurve easeOutCubic();
QEasingCurve easeInOutCubic();
QEasingCurve easeOutBack();
QEasingCurve cubic(qreal x1, qreal y1, qreal x2, qreal y2);
} // namespace curves

// Global time factor for every animation made here. Tests set it to 0 to make every animation jump
// straight to its end; the durations themselves stay as written.
void setAnimationTimeScaleForTesting(qreal factor);
qreal animationTimeScale();

// A controller with a linear value from 0 to 1 (like a press animation). forward()/reverse() run
// from the current value towards the end, taking the share of the duration that is left. curved()
// is the value through the curve.
class AnimationController : public QObject {
    Q_OBJECT
public:
    AnimationController(int durationMs, QEasingCurve curve, QObject* parent);
    void forward();
    void reverse();
    void stop();
    void setValue(qreal v);
    qreal value() const { return m_value; }
    qreal curved() const { return m_curve.valueForProgress(m_value); }
    int durationMs() const { return m_durationMs; }
    bool isAnimating() const;
    // The curved value mapped onto [from, to].
    qreal lerp(qreal from, qreal to) const { return from + (to - from) * curved(); }

signals:
    void valueChanged(qreal value);
    void finished();

private:
    void runTo(qreal target);
    int m_durationMs;
    QEasingCurve m_curve;
    qreal m_value = 0;
    QVariantAnimation* m_anim;
};

// A value that moves to each new target from wherever it is now over a fixed duration and curve:
// the implicit animation of a size, colour or position change. T is qreal, QColor or QPointF/QRectF.
template <typename T>
class AnimatedValue {
public:
    AnimatedValue(QObject* owner, int durationMs, QEasingCurve curve, T initial,
                  std::function<void()> onTick);
    ~AnimatedValue();
    AnimatedValue(const AnimatedValue&) = delete;
    AnimatedValue& operator=(const AnimatedValue&) = delete;
    void setTarget(const T& target);          // animated
    void jumpTo(const T& value);              // immediate
    const T& value() const { return m_value; }
    const T& target() const { return m_target; }
    bool isAnimating() const { return m_anim && m_anim->state() == QAbstractAnimation::Running; }
    QVariantAnimation* animation() const { return m_anim; }

private:
    T m_value;
    T m_target;
    T m_from;
    QEasingCurve m_curve;
    int m_durationMs;
    QPointer<QVariantAnimation> m_anim;
    std::function<void()> m_onTick;
};

qreal lerp(qreal a, qreal b, qreal t);
QColor lerp(const QColor& a, const QColor& b, qreal t);
QPointF lerp(const QPointF& a, const QPointF& b, qreal t);
QRectF lerp(const QRectF& a, const QRectF& b, qreal t);

// Runs `path` from 0 to 1 over durationMs with a curve, calling tick(curvedT) on each frame while
// `owner` lives; returns the animation (owned by owner) so it can be stopped, or nullptr when the
// time scale made it instant (tick(1) has then already run).
QVariantAnimation* animate(QObject* owner, int durationMs, QEasingCurve curve, std::function<void(qreal)> tick);

int scaledDuration(int durationMs);

} // namespace toolkit
