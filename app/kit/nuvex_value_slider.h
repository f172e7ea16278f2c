#pragma once

#include "toolkit/animation.h"

#include <QColor>
#include <QWidget>
#include <functional>

class QPainter;

// Draws the value slider for one frame of its press animation.
class PremiumSliderPainter {
public:
    qreal t = 0;                 // position 0..1
    qreal pressT = 0;            // press 0..1
    qreal trackThickness = 4;
    qreal thumbRadius = 9;
    qreal sideInset = 16.2;
    QColor activeColor;
    QColor trackColor;
    QColor thumbColor;
    QColor dotColor;
    QString label;
    const QWidget* context = nullptr;   // for the text scale of the label

    void paint(QPainter& p, const QSizeF& size) const;
    void drawLabel(QPainter& p, const QSizeF& size, qreal thumbX, qreal trackY) const;
    bool shouldRepaint(const PremiumSliderPainter& old) const;

    static qreal trackY(qreal height) { return (height - 20) / 2 + 20; }
    qreal thumbX(qreal width) const { return sideInset + t * (width - 2 * sideInset); }
    QSizeF thumbSize() const;
    qreal dotRadius() const { return thumbRadius * 0.22 * (1 - 0.6 * pressT); }
    QSizeF bubbleSize() const;
    QRectF bubbleRect(const QSizeF& size) const;
};

// A continuous slider over [min, max]. It does not keep the value: onChanged reports the value under
// the pointer and the screen sets it back.
class NuvexValueSlider : public QWidget {
    Q_OBJECT
public:
    NuvexValueSlider(qreal value, std::function<void(qreal)> onChanged, qreal min, qreal max, QWidget* parent = nullptr);

    static constexpr qreal thumbRadius = 9;
    static constexpr qreal sideInset = 1.8 * 9;
    static constexpr int fixedHeight = 54;

    void setValue(qreal value);
    qreal value() const { return m_value; }
    qreal position() const;                 // t, clamped
    qreal valueAt(qreal x) const;           // what a pointer at x reports
    QString labelText() const;
    qreal pressValue() const { return m_press->curved(); }
    bool isDragging() const { return m_dragging; }
    PremiumSliderPainter painter() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    void report(qreal x);
    void startDrag(qreal x);
    void endDrag();
    qreal m_value;
    std::function<void(qreal)> m_onChanged;
    qreal m_min;
    qreal m_max;
    bool m_down = false;
    bool m_dragging = false;
    bool m_keyboardFocus = false;
    qreal m_pressX = 0;
    toolkit::AnimationController* m_press;
};
