/*
 * Delays a callback twice: the post-frame scheduler, when one is set, holds it until the frame is
 * over, then a queued call lets the event in progress finish.
 */
#include "services/pointer_safe.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace {

PostFrameScheduler& scheduler() {
    static PostFrameScheduler s;
    return s;
}

// Queued on the application object: runs once the event being handled now is done.
void runAfterCurrentEvent(std::function<void()> callback) {
    QObject* context = QCoreApplication::instance();
    // With no application object there is no event loop to queue on, so the callback is dropped.
    if (!context)
        return;
    QMetaObject::invokeMethod(context, std::move(callback), Qt::QueuedConnection);
}

} // namespace

void setPostFrameScheduler(PostFrameScheduler s) { scheduler() = std::move(s); }

void scheduleAfterPointerUpdate(std::function<void()> callback) {
    if (!callback)
        return;
    auto afterFrame = [callback = std::move(callback)]() mutable {
        runAfterCurrentEvent(std::move(callback));
    };
    if (scheduler())
        scheduler()(std::move(afterFrame));
    else
        runAfterCurrentEvent(std::move(afterFrame));
}
