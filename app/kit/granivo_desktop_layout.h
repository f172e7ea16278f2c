#pragma once

#include "toolkit/text_scale.h"

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include <QCoro/QCoroTask>

class QAbstractScrollArea;
class QVariantAnimation;

// How a scrollable behaves at its ends.
struct GranivoScrollPhysics {
    bool clampAtEnds = true;        // no overscroll bounce
    bool alwaysScrollable = true;   // takes scroll gestures even when the content fits
};

// Static spacing, scrolling and text-scale helpers shared by the desktop screens.
class GranivoDesktopLayout {
public:
    static constexpr qreal cardCornerRadius = 14;

    // 16 left, 12 top, 16 right, 0 bottom on every window size.
    static QMargins pageContentPadding(const QWidget* context);
    static GranivoScrollPhysics adaptiveScrollPhysics(const QWidget* context);
    // Applies the physics to a scroll area (per-pixel scrolling, no bounce).
    static void applyScrollPhysics(QAbstractScrollArea* area, const GranivoScrollPhysics& physics);

    // 0.88 times the scaler in effect at the context, measured at size 14.
    static toolkit::TextScaler desktopUiTextScaler(const QWidget* context);
    // Puts desktopUiTextScaler(subtree) on the subtree (the home page does this for all it holds).
    static void applyDesktopUiTextScaler(QWidget* subtree);
};

// Lets mouse, trackpad, stylus and touch drags scroll a scroll area (Qt scrolls only by wheel and
// scroll bar otherwise). Drags on children that take the mouse themselves (buttons) stay theirs.
class DesktopScrollBehavior : public QObject {
    Q_OBJECT
public:
    // Installs the behaviour on the area; it lives as long as the area does.
    static DesktopScrollBehavior* apply(QAbstractScrollArea* area);
    bool isDragging() const { return m_dragging; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit DesktopScrollBehavior(QAbstractScrollArea* area);
    QPointer<QAbstractScrollArea> m_area;
    QPointer<QWidget> m_viewport;
    bool m_pressed = false;
    bool m_dragging = false;
    QPointF m_pressGlobal;
    int m_startH = 0;
    int m_startV = 0;
};

// The empty panel: a centred sidebar-window icon of size 44, white at 0.24 on dark, black at 0.26 on light.
class DesktopSheetPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit DesktopSheetPlaceholder(QWidget* parent = nullptr);
    QColor iconColor() const;

protected:
    void paintEvent(QPaintEvent*) override;
};

// The activity spinner (radius 10) centred in a square box of the given size. The size bounds the
// box only; the spinner keeps its radius.
class GranivoLoadingIndicator : public QWidget {
    Q_OBJECT
public:
    explicit GranivoLoadingIndicator(qreal size = 24, QWidget* parent = nullptr);
    qreal boxSize() const { return m_size; }
    static constexpr qreal spinnerRadius = 10;
    // Ink of the ticks; without one the platform's usual grey for the theme.
    void setColor(std::optional<QColor> color);
    QColor color() const;
    QSize sizeHint() const override;
    // Paints a spinner of the given radius at a centre and phase (0..1): shared with controls that
    // draw a spinner inside themselves (the loading button).
    static void paintSpinner(QPainter& p, QPointF centre, qreal radius, const QColor& color, qreal phase);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    qreal m_size;
    std::optional<QColor> m_color;
    QVariantAnimation* m_spin;
};

// Pull-to-refresh over a scroll area: pulling the content down by 80 at its top starts the refresh,
// and a spinner shows until the callback's task has finished.
class GranivoSliverRefreshControl : public QWidget {
    Q_OBJECT
public:
    using Refresh = std::function<QCoro::Task<void>()>;
    GranivoSliverRefreshControl(QAbstractScrollArea* area, Refresh onRefresh);
    static constexpr qreal triggerDistance = 80;
    bool isRefreshing() const { return m_refreshing; }
    qreal pullDistance() const { return m_pull; }

signals:
    void refreshStarted();
    void refreshFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    QCoro::Task<void> runRefresh();
    void setPull(qreal pull);
    QPointer<QAbstractScrollArea> m_area;
    Refresh m_onRefresh;
    bool m_tracking = false;
    bool m_refreshing = false;
    qreal m_pull = 0;
    qreal m_pressY = 0;
    qreal m_phase = 0;
    QVariantAnimation* m_spin;
};

// Shows only its fill colour until the first frame has been laid out, then builds its real child
// (a heavy one such as a map) with the builder. Removed before that frame, it never builds.
class LayoutSafeMapSlot : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget*(QWidget* context)>;
    LayoutSafeMapSlot(QColor fill, Builder builder, QWidget* parent = nullptr);
    bool isReady() const { return m_ready; }
    QWidget* child() const { return m_child; }
    QColor fill() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void becomeReady();
    QColor m_fill;
    Builder m_builder;
    bool m_ready = false;
    bool m_scheduled = false;
    QPointer<QWidget> m_child;
};
