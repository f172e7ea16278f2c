#pragma once

#include "kit/nuvex_theme.h"
#include "toolkit/animation.h"
#include "toolkit/glyph.h"
#include "toolkit/interactive_widget.h"

#include <QMargins>
#include <functional>
#include <limits>
#include <optional>

class QVariantAnimation;
namespace toolkit { class ScaleEffect; }

struct NuvexButtonParams {
    QString label{};
    std::function<void()> onPressed{};      // none = disabled
    std::optional<QColor> backgroundColor{};
    std::optional<QColor> foregroundColor{};
    toolkit::Glyph icon{};
    bool isLoading = false;
    bool isDestructive = false;
    bool isSecondary = false;
    std::optional<qreal> width{};           // unboundedWidth = as wide as the parent allows
    qreal height = 48;
    std::optional<QMarginsF> padding{};
    std::optional<NuvexBorderRadius> borderRadius{};
    QString accessibleName{};               // defaults to the label
};

// The push button: a rounded monochrome box with an optional icon and a one-line label, or a circle
// when it has only an icon. Touch heights 48 and 56 are drawn 32 tall.
class NuvexButton : public toolkit::InteractiveWidget {
    Q_OBJECT
public:
    static constexpr qreal unboundedWidth = std::numeric_limits<qreal>::infinity();

    explicit NuvexButton(NuvexButtonParams params = {}, QWidget* parent = nullptr);
    // The circular icon button; sizes 44, 40 and 38 are compacted to 32, 30 and 30.
    static class NuvexIconButton* icon(toolkit::Glyph glyph, std::function<void()> onPressed, qreal size,
                                       bool isSecondary = false, QWidget* parent = nullptr);

    // Rebuild with new parameters; pressed and hovered survive.
    void setParams(NuvexButtonParams params);
    const NuvexButtonParams& params() const { return m_params; }
    void setLabel(const QString& label);
    void setLoading(bool loading);
    void setOnPressed(std::function<void()> onPressed);

    bool acceptsTap() const override;
    bool isQuiet() const;

    // Resolved metrics.
    static qreal compactHeight(qreal requested);
    virtual QSizeF boxSize() const;        // the drawn box (its width may follow the widget's)
    virtual qreal cornerRadius() const;    // uniform radius used when borderRadius is unset
    QMarginsF contentPadding() const;
    bool isIconOnly() const;
    QRectF boxRect() const;                // the box inside the widget, centred

    // Resolved colours for the current state (targets of the 150 ms animation).
    QColor targetFill() const;
    QColor targetInk() const;
    QColor currentFill() const { return m_fill.value(); }
    QColor currentInk() const { return m_ink.value(); }
    qreal pressScale() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    struct IconButtonTag {};
    NuvexButton(IconButtonTag, NuvexButtonParams params, qreal pressedScale, QWidget* parent);
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void onHoverChanged(bool) override;
    void onPressChanged(bool) override;
    void onTap() override;
    void onInteractivityChanged() override;
    bool hitTest(QPointF pos) const override { return boxRect().contains(pos); }
    virtual void paintContent(QPainter& p, const QRectF& box, const QColor& ink);
    void updateTargets();
    // Starts at the resting look; called once the most derived constructor has its metrics.
    void init();

    NuvexButtonParams m_params;

private:
    qreal m_pressedScale;
    toolkit::AnimationController* m_press;
    toolkit::AnimatedValue<QColor> m_fill;
    toolkit::AnimatedValue<QColor> m_ink;
    toolkit::AnimatedValue<qreal> m_boxW;
    toolkit::AnimatedValue<qreal> m_boxH;
    QVariantAnimation* m_spin;
};

// Circular icon-only button: the icon at 16.5 in a circle of the compacted size.
class NuvexIconButton : public NuvexButton {
    Q_OBJECT
public:
    NuvexIconButton(toolkit::Glyph glyph, std::function<void()> onPressed, qreal size, bool isSecondary = false,
                    QWidget* parent = nullptr);
    static qreal compactDiameter(qreal requested);
    qreal diameter() const { return compactDiameter(m_size); }
    qreal requestedSize() const { return m_size; }
    bool acceptsTap() const override;
    QSizeF boxSize() const override;
    qreal cornerRadius() const override { return diameter() / 2; }

protected:
    void paintContent(QPainter& p, const QRectF& box, const QColor& ink) override;

private:
    qreal m_size;
};

struct NuvexTapCallbacks {
    std::function<void()> onTap{};
    std::function<void(QPointF)> onHorizontalDragStart{};
    std::function<void(qreal dx, QPointF pos)> onHorizontalDragUpdate{};
    std::function<void(qreal velocityX)> onHorizontalDragEnd{};
};

// Gives any content a press-shrink to 0.97, a light haptic on tap, and passes horizontal drags on.
class NuvexTap : public toolkit::InteractiveWidget {
    Q_OBJECT
public:
    using Callbacks = NuvexTapCallbacks;
    explicit NuvexTap(QWidget* child, Callbacks callbacks = {}, QWidget* parent = nullptr);
    void setCallbacks(Callbacks callbacks);
    const Callbacks& callbacks() const { return m_cb; }
    QWidget* child() const { return m_child; }
    qreal scale() const;
    bool acceptsTap() const override { return bool(m_cb.onTap) && isEnabled(); }

protected:
    bool showsPress() const override { return bool(m_cb.onTap); }
    void onTapDown(QPointF) override;
    void onTapUp() override;
    void onTap() override;
    void onDragStart(QPointF pos) override;
    void onDragUpdate(qreal dx, QPointF pos) override;
    void onDragEnd(qreal v) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    QWidget* m_child;
    Callbacks m_cb;
    toolkit::AnimationController* m_press;
    toolkit::ScaleEffect* m_effect;
};
