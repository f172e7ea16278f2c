/*
 * Hands a notice to the replaceable sink when one is set, and otherwise sends it to the session
 * bus as a notification call. The send path can also be called directly, which bypasses the sink
 * and tells the caller whether the call went out.
 */
#include "services/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDebug>
#include <QVariantMap>

namespace {
// A function-local static is built on first use, so a sink may be set during start-up of other
// statics.
DesktopNotifier::Sink& sink() {
    static DesktopNotifier::Sink s;
    return s;
}
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
}  // namespace

void DesktopNotifier::setSinkForTesting(Sink s) { sink() = std::move(s); }

void DesktopNotifier::notify(const QString& summary, const QString& body) {
    if (sink()) {
        sink()(summary, body);
        return;
    }
    sendOverDBus(summary, body);
}

bool DesktopNotifier::sendOverDBus(const QString& summary, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Checked in this order because the registration query needs a connected bus and its
    // interface. A true result means the call was queued, not that the notice was shown.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kService)) {
        qDebug().noquote() << "🔕 No desktop notification service; the notice stays in the window";
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the server's)
    call << QStringLiteral("Granivo") << quint32(0) << QStringLiteral("granivo") << summary << body << QStringList{}
         << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("granivo")}} << qint32(-1);
    // Not waited for: the window never stalls on the desktop's service.
    return bus.send(call);
}
