/*
 * Wraps a widget and moves it from an offset into place while an opacity effect on the wrapper
 * fades it in. A single linear animation supplies elapsed time; follow() takes off the delay and
 * setProgress() turns the rest into opacity and position, each through its own curve. Rows that
 * are rebuilt hand over that elapsed time through forRow() and continueFrom(). Entrances and the
 * separate fadeIn() share one running counter.
 */
#include "kit/nuvex_entrance.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <cmath>

namespace {

int s_running = 0;

// Counts the animation while it runs; a running one that is destroyed reports its stop too.
void track(QAbstractAnimation* anim)
{
    // Leaving Running is what counts down, so a pause followed by a stop is subtracted once.
    QObject::connect(anim, &QAbstractAnimation::stateChanged, anim,
                     [](QAbstractAnimation::State now, QAbstractAnimation::State was) {
                         if (now == QAbstractAnimation::Running)
                             ++s_running;
                         else if (was == QAbstractAnimation::Running)
                             --s_running;
                     });
}

} // namespace

NuvexEntrance::NuvexEntrance(QWidget* child, NuvexEntranceParams params, QWidget* parent)
    : QWidget(parent), m_child(child), m_params(std::move(params))
{
    child->setParent(this);
    setSizePolicy(child->sizePolicy());
    setMaximumSize(child->maximumSize());
    const int ms = toolkit::scaledDuration(m_params.durationMs);
    if (ms <= 0) {
        // No animation or effect exists on this path, so m_anim stays null and the child stands in
        // its final place.
        setProgress(1);
        return;
    }
    m_delayMs = std::max(0, toolkit::scaledDuration(m_params.delayMs));
    m_effect = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(m_effect);
    auto* anim = new QVariantAnimation(this);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    // One animation covers the wait and the move, so that a rebuild can take over both.
    anim->setDuration(m_delayMs + ms);
    // The elapsed time is read instead of the animated value, because the value spans delay and
    // move together.
    connect(anim, &QVariantAnimation::valueChanged, this, [this, anim] { follow(anim->currentTime()); });
    connect(anim, &QVariantAnimation::finished, this, [this] { setProgress(1); });
    track(anim);
    m_anim = anim;
    // Puts the child at its start, transparent, before the first tick or show.
    setProgress(0);
    if (m_params.startWhenShown)
        m_waitingForShow = true;
    else
        start();
}

void NuvexEntrance::start()
{
    m_waitingForShow = false;
    // The animation deletes itself once stopped and the QPointer m_anim turns null, so later calls
    // do nothing.
    if (m_anim && m_anim->state() == QAbstractAnimation::Stopped)
        m_anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void NuvexEntrance::follow(int elapsedMs)
{
    const int ms = m_anim ? m_anim->duration() - m_delayMs : 0;
    // With a delay of 100 and a move of 300, 250 ms elapsed gives 0.5. During the delay the result
    // is negative and setProgress() clamps it to 0.
    setProgress(ms > 0 ? qreal(elapsedMs - m_delayMs) / ms : 1);
}

void NuvexEntrance::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (m_waitingForShow)
        start();
}

int NuvexEntrance::runningCount() { return s_running; }

QWidget* NuvexEntrance::forRow(QWidget* row, NuvexEntranceParams params, bool firstBuild, QPointer<NuvexEntrance>& slot,
                              QWidget* parent)
{
    // A rebuild gets a wrapper only while the slot's entrance is running or waiting; an empty
    // slot, as after that entrance was destroyed, gives the bare row.
    if (!firstBuild && !(slot && (slot->isRunning() || slot->isWaitingForShow()))) {
        if (parent) row->setParent(parent);
        return row;
    }
    auto* entrance = new NuvexEntrance(row, std::move(params), parent);
    if (!firstBuild) entrance->continueFrom(slot);
    slot = entrance;
    return entrance;
}

void NuvexEntrance::continueFrom(const NuvexEntrance* previous)
{
    if (!m_anim) return;
    // A previous one that waits for its show: this one waits for its own.
    if (previous && previous->isWaitingForShow() && m_waitingForShow) return;
    // Starting comes first, since the jump in time below must act on a running animation: at the
    // total duration it then finishes and settles the child.
    start();
    if (previous && previous->isRunning())
        m_anim->setCurrentTime(previous->animation()->currentTime());
    else
        m_anim->setCurrentTime(m_anim->totalDuration());
}

QVariantAnimation* NuvexEntrance::fadeIn(QWidget* widget, int durationMs, QEasingCurve curve)
{
    const int ms = toolkit::scaledDuration(durationMs);
    // A widget that has an effect of its own keeps it, unfaded.
    if (!widget || ms <= 0 || widget->graphicsEffect()) return nullptr;
    // The effect belongs to the widget and the animation to the effect, so replacing the effect or
    // deleting the widget ends the fade as well.
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0);
    widget->setGraphicsEffect(effect);
    auto* anim = new QVariantAnimation(effect);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setDuration(ms);
    anim->setEasingCurve(curve);
    connect(anim, &QVariantAnimation::valueChanged, effect, [effect](const QVariant& v) { effect->setOpacity(v.toReal()); });
    // At the end the widget paints directly again.
    connect(anim, &QVariantAnimation::finished, effect, [effect] { effect->setEnabled(false); });
    track(anim);
    anim->start();
    return anim;
}

qreal NuvexEntrance::opacity() const { return m_params.fadeCurve.valueForProgress(m_t); }

QPointF NuvexEntrance::currentOffset() const
{
    // A relative x of 0.5 at width 200 starts the child 100 to the right; when the slide curve
    // reaches 0.75, 25 remain.
    const QPointF start = m_params.offset + QPointF(m_params.relativeOffset.x() * width(), m_params.relativeOffset.y() * height());
    return start * (1 - m_params.slideCurve.valueForProgress(m_t));
}

bool NuvexEntrance::isRunning() const { return m_anim && m_anim->state() == QAbstractAnimation::Running; }

void NuvexEntrance::setProgress(qreal t)
{
    m_t = std::clamp(t, 0.0, 1.0);
    if (m_effect) {
        m_effect->setOpacity(opacity());
        // At full progress the effect is switched off, so the content no longer paints through it.
        m_effect->setEnabled(m_t < 1);
    }
    const QPointF at = currentOffset();
    m_child->setGeometry(QRect(QPoint(int(std::lround(at.x())), int(std::lround(at.y()))), size()));
}

QSize NuvexEntrance::sizeHint() const { return m_child->sizeHint(); }
QSize NuvexEntrance::minimumSizeHint() const { return m_child->minimumSizeHint(); }
bool NuvexEntrance::hasHeightForWidth() const { return m_child->hasHeightForWidth(); }
int NuvexEntrance::heightForWidth(int width) const { return m_child->heightForWidth(width); }

// Size and relative offset both depend on the wrapper's size, so the child is placed again at
// unchanged progress.
void NuvexEntrance::resizeEvent(QResizeEvent*) { setProgress(m_t); }

bool NuvexEntrance::event(QEvent* e)
{
    // The wrapper has no layout: content that grows asks the wrapper's own parent.
    if (e->type() == QEvent::LayoutRequest) updateGeometry();
    return QWidget::event(e);
}
