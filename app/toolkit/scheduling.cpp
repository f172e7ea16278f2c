/*
 * Defers callbacks and ties them to the life of a guard; a null guard means the callback never
 * runs.
 */
#include "toolkit/scheduling.h"

#include "services/pointer_safe.h"

#include <QMetaObject>
#include <QPointer>

namespace toolkit {

void scheduleAfterPointerUpdate(QObject* guard, std::function<void()> fn)
{
    if (!guard) return;
    ::scheduleAfterPointerUpdate([g = QPointer<QObject>(guard), fn = std::move(fn)] {
        if (g) fn();
    });
}

void scheduleMicrotask(QObject* guard, std::function<void()> fn)
{
    if (!guard) return;
    // Qt discards the queued call if guard is destroyed first.
    QMetaObject::invokeMethod(guard, std::move(fn), Qt::QueuedConnection);
}

} // namespace toolkit
