#include "engine/method_channel.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QHash>

#include <chrono>

namespace engine {
namespace {
QHash<QString, MethodHandler>& handlers() {
    static QHash<QString, MethodHandler> map;
    return map;
}
QList<EventChannel*>& listeners() {
    static QList<EventChannel*> list;
    return list;
}
} // namespace

MethodChannel::MethodChannel(QString name) : m_name(std::move(name)) {}

QCoro::Task<QVariant> MethodChannel::invokeMethod(const QString& method, const QVariant& arguments) const {
    // Copies first: the channel object and the arguments may be gone once this call suspends.
    const QString name = m_name;
    const QString methodName = method;
    const QVariant args = arguments;
    auto it = handlers().constFind(name);
    if ((it == handlers().constEnd() || !*it) && QCoreApplication::instance()) {
        // A call made before its plug-in registered (a host that runs the entry point first) is,
        // like any message to the native side, looked at on the next turn of the event loop.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        it = handlers().constFind(name);
    }
    if (it == handlers().constEnd() || !*it) {
        throw ChannelError(QStringLiteral("unimplemented"),
                           QStringLiteral("not implemented: %1 on channel %2").arg(methodName, name));
    }
    MethodHandler handler = *it; // a copy: the handler may be replaced while the call runs
    co_return co_await handler(methodName, args);
}

void MethodChannel::setMethodCallHandler(MethodHandler handler) const {
    if (handler)
        handlers().insert(m_name, std::move(handler));
    else
        handlers().remove(m_name);
}

EventChannel::EventChannel(QString name, QObject* parent) : QObject(parent), m_name(std::move(name)) {
    listeners().append(this);
    connect(this, &QObject::destroyed, [this] { listeners().removeAll(this); });
}

void EventChannel::emitEvent(const QString& name, const QVariant& event) {
    const auto copy = listeners();
    for (EventChannel* l : copy)
        if (l->m_name == name) Q_EMIT l->eventReceived(event);
}

} // namespace engine
