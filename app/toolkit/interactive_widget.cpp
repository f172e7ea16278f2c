/*
 * Turns raw mouse, key and focus events into hover, press, tap and horizontal drag, each reported
 * first to a hook method and then as a signal. A left press inside the hit shape opens a gesture;
 * moving far enough sideways makes it a drag, which excludes the tap, and otherwise the release
 * may tap. Space and the Enter keys take a shorter path to the same onTap() and tapped(). Hover
 * and pressed states are changed through scheduled calls, so they can lag behind the event that
 * caused them. Handlers may delete the widget, so several paths watch it with a QPointer.
 */
#include "toolkit/interactive_widget.h"

#include "toolkit/scheduling.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

namespace toolkit {

InteractiveWidget::InteractiveWidget(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
    // Without tracking, moves arrive only while a button is held, and mouseMoveEvent() could not
    // follow hover inside the widget.
    setMouseTracking(true);
    refreshInteractivity();
}

void InteractiveWidget::refreshInteractivity()
{
    // The focus policy is only set here, so this must run again whenever the answer of
    // acceptsTap() changes. changeEvent() does so for enabling and disabling.
    const bool on = acceptsTap();
    setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
    onInteractivityChanged();
    update();
}

void InteractiveWidget::setHoveredNow(bool hovered)
{
    // Scheduled calls can repeat a state; this keeps the hook and the signal to real changes.
    if (m_hovered == hovered) return;
    m_hovered = hovered;
    onHoverChanged(hovered);
    emit hoverChanged(hovered);
    update();
}

void InteractiveWidget::setPressedNow(bool pressed)
{
    if (m_pressed == pressed) return;
    m_pressed = pressed;
    onPressChanged(pressed);
    emit pressChanged(pressed);
    update();
}

void InteractiveWidget::schedulePressed(bool pressed)
{
    scheduleMicrotask(this, [this, pressed] { setPressedNow(pressed); });
}

void InteractiveWidget::requestHover(bool hovered)
{
    // Recorded at once, while m_hovered waits for the scheduled call. mouseMoveEvent() compares
    // with this value, so moving about inside the shape does not schedule a call for every event.
    m_hoverWanted = hovered;
    scheduleAfterPointerUpdate(this, [this, hovered] { setHoveredNow(hovered); });
}

void InteractiveWidget::enterEvent(QEnterEvent* e)
{
    QWidget::enterEvent(e);
    requestHover(hitTest(e->position()));
}

void InteractiveWidget::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    requestHover(false);
}

void InteractiveWidget::mousePressEvent(QMouseEvent* e)
{
    // An ignored press goes on to the parent widget, so empty space beside the shape does not
    // swallow clicks.
    if (e->button() != Qt::LeftButton || !hitTest(e->position())) {
        e->ignore();
        return;
    }
    e->accept();
    m_mouseDown = true;
    m_dragging = false;
    m_pressPos = m_lastPos = e->position();
    // Samples of an earlier gesture would distort the speed of this one.
    m_velocity.reset();
    // Global positions keep the speed right even if the widget itself moves under the pointer
    // during the drag.
    m_velocity.addPosition(qint64(e->timestamp()), e->globalPosition());
    if (showsPress()) schedulePressed(true);
    onTapDown(e->position());
    emit tapDown(e->position());
}

void InteractiveWidget::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_mouseDown) {
        // Only the control's own shape hovers (a centred button leaves empty space beside it).
        const bool inside = hitTest(e->position());
        if (inside != m_hoverWanted) requestHover(inside);
        setCursor(inside && acceptsTap() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        QWidget::mouseMoveEvent(e);
        return;
    }
    m_velocity.addPosition(qint64(e->timestamp()), e->globalPosition());
    const QPointF pos = e->position();
    if (m_dragEnabled && !m_dragging) {
        const QPointF d = pos - m_pressPos;
        // The sideways distance must exceed the slop and be no smaller than the vertical one. With
        // a slop of 10, a move of (12, 5) or (12, 12) starts a drag, but (12, 15) does not.
        if (std::abs(d.x()) > dragSlop && std::abs(d.x()) >= std::abs(d.y())) {
            // The press turns into a drag: the tap is cancelled.
            m_dragging = true;
            schedulePressed(false);
            // Each hook or signal below may delete this widget, which clears the pointer, so it is
            // checked before members are touched again.
            QPointer<InteractiveWidget> self(this);
            emit tapCancel();
            if (!self) return;
            onDragStart(m_pressPos);
            if (!self) return;
            emit horizontalDragStarted(m_pressPos);
            if (!self) return;
            m_lastPos = m_pressPos;
        }
    }
    if (m_dragging) {
        // m_lastPos is still the press point at the first update, so the slop is not lost: a press
        // at x = 100 that becomes a drag at 112 reports 12.
        const qreal dx = pos.x() - m_lastPos.x();
        m_lastPos = pos;
        QPointer<InteractiveWidget> self(this);
        onDragUpdate(dx, pos);
        if (self) emit horizontalDragUpdated(dx, pos);
    }
}

void InteractiveWidget::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !m_mouseDown) {
        e->ignore();
        return;
    }
    // Cleared before handlers run, so that they find the gesture already closed.
    m_mouseDown = false;
    if (m_dragging) {
        m_dragging = false;
        const qreal v = m_velocity.velocity(qint64(e->timestamp())).x();
        QPointer<InteractiveWidget> self(this);
        onDragEnd(v);
        if (self) emit horizontalDragEnded(v);
        // A drag ends here, without tapUp or a tap.
        return;
    }
    schedulePressed(false);
    // The tap's action may delete this control (a screen rebuilt on press): stop touching it then.
    QPointer<InteractiveWidget> self(this);
    onTapUp();
    emit tapUp();
    if (!self) return;
    // acceptsTap() is asked now, not at the press, so a control that stopped accepting taps in
    // between does not fire.
    if (rect().contains(e->position().toPoint()) && acceptsTap()) {
        onTap();
        if (self) emit tapped();
    }
}

void InteractiveWidget::keyPressEvent(QKeyEvent* e)
{
    const int k = e->key();
    if ((k == Qt::Key_Space || k == Qt::Key_Return || k == Qt::Key_Enter) && acceptsTap()) {
        // A held key repeats its press event; the repeats are accepted but start nothing new.
        if (!e->isAutoRepeat()) {
            m_keyDown = true;
            schedulePressed(true);
        }
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void InteractiveWidget::keyReleaseEvent(QKeyEvent* e)
{
    const int k = e->key();
    // m_keyDown ensures that the press began here: a key pressed elsewhere and released after
    // focus arrived does not tap.
    if ((k == Qt::Key_Space || k == Qt::Key_Return || k == Qt::Key_Enter) && m_keyDown) {
        // Some platforms send a release with each repeat; only the real one ends the press.
        if (e->isAutoRepeat()) {
            e->accept();
            return;
        }
        m_keyDown = false;
        schedulePressed(false);
        e->accept();
        if (acceptsTap()) {
            QPointer<InteractiveWidget> self(this);
            onTap();
            if (self) emit tapped();
        }
        return;
    }
    QWidget::keyReleaseEvent(e);
}

void InteractiveWidget::focusInEvent(QFocusEvent* e)
{
    // Focus gained by a mouse click leaves the flag false.
    m_keyboardFocus = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason ||
                      e->reason() == Qt::ShortcutFocusReason || e->reason() == Qt::OtherFocusReason;
    QWidget::focusInEvent(e);
    update();
}

void InteractiveWidget::focusOutEvent(QFocusEvent* e)
{
    m_keyboardFocus = false;
    // The release will go to another widget, so the press ends here, without a tap.
    if (m_keyDown) {
        m_keyDown = false;
        schedulePressed(false);
    }
    QWidget::focusOutEvent(e);
    update();
}

void InteractiveWidget::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) refreshInteractivity();
}

} // namespace toolkit
