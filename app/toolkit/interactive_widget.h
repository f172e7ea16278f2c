#pragma once

#include "toolkit/velocity_tracker.h"

#include <QWidget>

namespace toolkit {

// Base of every tappable control: hover and press state, the click cursor, keyboard activation
// (Space, Enter and Return) and optional horizontal drags with a release velocity. Hover changes
// are deferred until after the pointer update; press changes run as a microtask; both are dropped
// when the widget is gone.
class InteractiveWidget : public QWidget {
    Q_OBJECT
public:
    explicit InteractiveWidget(QWidget* parent = nullptr);

    bool isHovered() const { return m_hovered; }
    bool isPressed() const { return m_pressed; }
    bool hasKeyboardFocus() const { return hasFocus() && m_keyboardFocus; }
    bool isDragging() const { return m_dragging; }

    // Whether taps do something now (a subclass ties this to its action and loading flags).
    virtual bool acceptsTap() const { return isEnabled(); }
    // Re-reads acceptsTap(): cursor and focus policy.
    void refreshInteractivity();

    // Horizontal drags: a press that moves more than the slop sideways becomes a drag instead of a tap.
    void setHorizontalDragEnabled(bool on) { m_dragEnabled = on; }
    static constexpr qreal dragSlop = 4;

signals:
    void tapDown(QPointF pos);
    void tapUp();
    void tapCancel();
    void tapped();
    void hoverChanged(bool hovered);
    void pressChanged(bool pressed);
    void horizontalDragStarted(QPointF pos);
    void horizontalDragUpdated(qreal dx, QPointF pos);
    void horizontalDragEnded(qreal velocityX);

protected:
    // Hooks called after the matching state change.
    virtual void onHoverChanged(bool) {}
    virtual void onPressChanged(bool) {}
    virtual void onTapDown(QPointF) {}
    virtual void onTapUp() {}
    virtual void onTap() {}
    virtual void onDragStart(QPointF) {}
    virtual void onDragUpdate(qreal, QPointF) {}
    virtual void onDragEnd(qreal) {}
    // Enabled state or acceptsTap() changed: re-resolve the look.
    virtual void onInteractivityChanged() {}
    // Whether a press at pos (widget coordinates) belongs to the control; outside it the press is
    // left to the parent.
    virtual bool hitTest(QPointF) const { return true; }
    // Whether a tap down should show the pressed state (defaults to acceptsTap()).
    virtual bool showsPress() const { return acceptsTap(); }

    void setPressedNow(bool pressed);
    void setHoveredNow(bool hovered);

    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void schedulePressed(bool pressed);
    void requestHover(bool hovered);
    bool m_hovered = false;
    bool m_hoverWanted = false;
    bool m_pressed = false;
    bool m_mouseDown = false;
    bool m_keyDown = false;
    bool m_dragging = false;
    bool m_dragEnabled = false;
    bool m_keyboardFocus = false;
    QPointF m_pressPos;
    QPointF m_lastPos;
    VelocityTracker m_velocity;
};

} // namespace toolkit
