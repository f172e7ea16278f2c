#pragma once
// Lets what the last step set off on this thread run, with no guessed pause.
#include <QCoreApplication>

namespace testfx {

// Delivers every event posted so far and those they post in turn (a bounded number of rounds),
// deletions asked for with deleteLater included: a check that something did NOT happen looks after
// this, and so does a picture taken of a redraw.
inline void settle(int rounds = 8) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace testfx
