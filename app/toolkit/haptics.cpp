/*
 * Creates the shared object on first use, and anew after it was destroyed.
 */
#include "toolkit/haptics.h"

#include <QCoreApplication>
#include <QPointer>

namespace toolkit {

Haptics* Haptics::instance()
{
    static QPointer<Haptics> inst;
    if (!inst) inst = new Haptics(QCoreApplication::instance());
    return inst;
}

} // namespace toolkit
