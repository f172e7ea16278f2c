#pragma once

#include <functional>

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

// The Orders page's kept request: started once, read by every redraw of the page. It settles
// with the reply or with the failure's printable text; several views may watch one request.
class OrdersFuture : public QObject {
    Q_OBJECT
public:
    enum class State { Running, Done, Failed };

    // Starts the task at once.
    explicit OrdersFuture(QCoro::Task<QVariantMap> task, QObject* parent = nullptr);
    ~OrdersFuture() override;

    State state() const { return m_state; }
    bool isRunning() const { return m_state == State::Running; }
    bool hasReply() const { return m_state == State::Done; }
    const QVariantMap& reply() const { return m_reply; }
    // The failure as a whole, e.g. "Exception: User is not logged in".
    const QString& error() const { return m_error; }

    // Completes when the request has settled (at once when it already has).
    QCoro::Task<void> wait();

signals:
    void settled();

private:
    void settle(State state, QVariantMap reply, QString error);

    State m_state = State::Running;
    QVariantMap m_reply;
    QString m_error;
};
