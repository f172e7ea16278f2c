#pragma once

#include "kit/nuvex_theme.h"
#include "toolkit/animation.h"
#include "toolkit/glyph.h"

#include <QMarginsF>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class NuvexTap;
class QVariantAnimation;

struct NuvexSwipeSpec {
    toolkit::Glyph icon{};
    QString label{};
    std::optional<toolkit::Glyph> alternateIcon{};
    std::optional<QString> alternateLabel{};
    bool useAlternate = false;
    std::function<void()> onTriggered{};
    std::optional<QColor> color{};      // the ink when unset
    qreal iconRotation = 0;             // radians

    toolkit::Glyph shownIcon() const { return useAlternate && alternateIcon ? *alternateIcon : icon; }
    QString shownLabel() const { return useAlternate && alternateLabel ? *alternateLabel : label; }
};

struct NuvexSwipeActionParams {
    std::optional<NuvexSwipeSpec> leading{};    // uncovered on the left by dragging right
    std::optional<NuvexSwipeSpec> trailing{};   // uncovered on the right by dragging left
    std::function<void()> onTap{};
    qreal threshold = 92;
    qreal borderRadius = 20;
    QMarginsF margin{};
    QColor backgroundColor = Qt::transparent;
};

// A row that drags sideways to uncover an action; releasing beyond the threshold or flicking fast
// enough fires it, and the row springs back. The row never removes itself.
class NuvexSwipeAction : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal flingVelocity = 1200;
    static constexpr int settleMs = 320;

    NuvexSwipeAction(QWidget* child, NuvexSwipeActionParams params, QWidget* parent = nullptr);

    bool hasLeading() const { return m_params.leading.has_value(); }
    bool hasTrailing() const { return m_params.trailing.has_value(); }
    void onDragStart();
    void onDragUpdate(qreal dx);
    void onDragEnd(qreal velocityX);
    void animateTo();   // settles back to 0

    qreal offset() const { return m_offset; }
    bool isArmed() const { return m_armed; }
    bool isSettling() const;
    qreal progress() const;
    qreal iconScale() const { return m_iconScale.value(); }
    QRectF rowArea() const;       // the area inside the margin
    QRectF revealRect() const;    // the uncovered action area, empty when none
    NuvexTap* tap() const { return m_tap; }
    QWidget* row() const { return m_row; }
    const NuvexSwipeActionParams& params() const { return m_params; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void setOffset(qreal offset);
    void layoutRow();
    void fire(const NuvexSwipeSpec& spec);
    void paintReveal(QPainter& p, const NuvexSwipeSpec& spec, const QRectF& area, bool left) const;

    QWidget* m_child;
    NuvexSwipeActionParams m_params;
    QWidget* m_row;
    NuvexTap* m_tap;
    qreal m_offset = 0;
    bool m_armed = false;
    QPointer<QVariantAnimation> m_settle;
    toolkit::AnimatedValue<qreal> m_iconScale;
};
