#pragma once

#include "kit/nuvex_theme.h"
#include "toolkit/animation.h"
#include "toolkit/haptics.h"

#include <QCoreApplication>
#include <QPoint>
#include <QTest>
#include <QWidget>

namespace kittest {

// Runs the queued hover and press steps (they take up to two turns of the event loop).
inline void flush()
{
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

// Moves the pointer into a widget so that it gets an Enter event on the offscreen platform.
inline void hover(QWidget* w, QPoint at = QPoint(-1, -1))
{
    if (at == QPoint(-1, -1)) at = w->rect().center();
    QTest::mouseMove(w, at);
    QEnterEvent enter(at, w->mapTo(w->window(), at), w->mapToGlobal(at));
    QCoreApplication::sendEvent(w, &enter);
    flush();
}

inline void unhover(QWidget* w)
{
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(w, &leave);
    flush();
}

struct InstantAnimations {
    InstantAnimations() { toolkit::setAnimationTimeScaleForTesting(0); }
    ~InstantAnimations() { toolkit::setAnimationTimeScaleForTesting(1); }
};

// The state every widget test starts from: light theme, no haptic feedback counted yet.
inline void lightThemeNoHaptics()
{
    NuvexTheme::setAppBrightness(NuvexBrightness::Light);
    toolkit::Haptics::instance()->resetCounts();
}

} // namespace kittest
