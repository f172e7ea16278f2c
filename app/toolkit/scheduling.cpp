#include "toolkit/scheduling.h"

#include <QMetaObject>

namespace toolkit {

void scheduleAfterPointerUpdate(QObject* guard, std::function<void()> fn)
{
    if (!guard) return;
    // Queued calls bound to guard are discarded by Qt when guard is destroyed first.
    QMetaObject::invokeMethod(guard, std::move(fn), Qt::QueuedConnection);
}

void scheduleMicrotask(QObject* guard, std::function<void()> fn)
{
    if (!guard) return;
    QMetaObject::invokeMethod(guard, std::move(fn), Qt::QueuedConnection);
}

} // namespace toolkit
