#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <stdexcept>

namespace engine {

// A failed channel call: no handler ("not implemented"), or the handler's own error.
class ChannelError : public std::runtime_error {
public:
    ChannelError(QString code, QString message)
        : std::runtime_error(message.toStdString()), m_code(std::move(code)), m_message(std::move(message)) {}
    const QString& code() const { return m_code; }
    const QString& message() const { return m_message; }

private:
    QString m_code;
    QString m_message;
};

using MethodHandler = std::function<QCoro::Task<QVariant>(const QString& method, const QVariant& arguments)>;

// A named channel between the app and native code. Every channel of one name shares the
// handler registered in the process-wide messenger; calls run on the UI thread.
class MethodChannel {
public:
    explicit MethodChannel(QString name);
    const QString& name() const { return m_name; }

    // Throws ChannelError("unimplemented", ...) when nobody handles the channel.
    QCoro::Task<QVariant> invokeMethod(const QString& method, const QVariant& arguments = {}) const;
    void setMethodCallHandler(MethodHandler handler) const;

private:
    QString m_name;
};

// A channel's event stream (the deep-link plug-in's later links, for example).
class EventChannel : public QObject {
    Q_OBJECT
public:
    explicit EventChannel(QString name, QObject* parent = nullptr);
    const QString& name() const { return m_name; }
    // Native side: deliver one event to every listener of this name.
    static void emitEvent(const QString& name, const QVariant& event);

Q_SIGNALS:
    void eventReceived(const QVariant& value);

private:
    QString m_name;
};

} // namespace engine
