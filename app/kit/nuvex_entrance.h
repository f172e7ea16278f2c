#pragma once

#include "toolkit/animation.h"

#include <QPointF>
#include <QPointer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QVariantAnimation;

struct NuvexEntranceParams {
    int durationMs = 300;
    int delayMs = 0;            // how long the content waits aside and faded before it moves
    QPointF offset{};           // where the content starts, in pixels from its place
    QPointF relativeOffset{};   // the same as a share of the content's own size
    QEasingCurve slideCurve = toolkit::curves::easeOutCubic();
    QEasingCurve fadeCurve = toolkit::curves::easeOutCubic();
    bool startWhenShown = false;  // the wait begins at the first show, not when the wrapper is made
};

// Content that fades in while it slides into its place, once, from the moment it is made (or first
// shown). The animation belongs to the wrapper and ends with it; with the animations switched off
// (time scale 0) the content stands in its place at once.
class NuvexEntrance : public QWidget {
    Q_OBJECT
public:
    NuvexEntrance(QWidget* child, NuvexEntranceParams params, QWidget* parent = nullptr);

    // For lists that rebuild their rows: on a row's first build its entrance; on a rebuild while
    // that entrance still runs, one that goes on from where it stands; afterwards the bare row.
    // `slot` keeps the row's entrance from one build to the next.
    static QWidget* forRow(QWidget* row, NuvexEntranceParams params, bool firstBuild, QPointer<NuvexEntrance>& slot,
                           QWidget* parent = nullptr);
    // Goes on from where `previous` stands; a previous one that has ended ends this one too.
    void continueFrom(const NuvexEntrance* previous);

    // Entrances and fades that run now, in every window: what screenshots wait out.
    static int runningCount();

    // A fade of the widget itself, for content that is placed by others (a whole screen).
    static QVariantAnimation* fadeIn(QWidget* widget, int durationMs, QEasingCurve curve);

    QWidget* child() const { return m_child; }
    const NuvexEntranceParams& params() const { return m_params; }
    qreal progress() const { return m_t; }          // 0 to 1, linear in time, after the delay
    qreal opacity() const;
    QPointF currentOffset() const;
    bool isRunning() const;                         // the delay counts
    bool isWaitingForShow() const { return m_waitingForShow; }
    QVariantAnimation* animation() const { return m_anim; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void setProgress(qreal t);
    void start();
    void follow(int elapsedMs);
    QWidget* m_child;
    NuvexEntranceParams m_params;
    qreal m_t = 1;
    QGraphicsOpacityEffect* m_effect = nullptr;
    QPointer<QVariantAnimation> m_anim;
    int m_delayMs = 0;       // scaled
    bool m_waitingForShow = false;
};
