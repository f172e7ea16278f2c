#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include "orders/values/order_record.h"

namespace orders {
// The orders list as the server answered it, read once.
struct ListReply {
    bool listed = false;              // success and a list: an answer about the orders (an empty list is "none")
    bool saidSuccess = false;         // the reply's success is the flag true
    QList<qint64> ids;                // the ids of the list's orders that have a usable one, in its order
    std::optional<QString> message;   // the reply's message; none when it sent none

    static ListReply read(const QVariantMap& reply);
};

// The signed-in user's orders, read. A failed request throws as ApiService's requests do.
QCoro::Task<ListReply> fetchOrders();
}  // namespace orders

// The Orders page's kept request: started once, read by every redraw of the page. It settles
// with the reply or with the failure's printable text; several views may watch one request.
class OrdersFuture : public QObject {
    Q_OBJECT
public:
    enum class State { Running, Done, Failed };

    // Starts the task at once.
    explicit OrdersFuture(QCoro::Task<orders::ListReply> task, QObject* parent = nullptr);
    ~OrdersFuture() override;

    State state() const { return m_state; }
    bool isRunning() const { return m_state == State::Running; }
    bool hasReply() const { return m_state == State::Done; }
    const orders::ListReply& reply() const { return m_reply; }
    // The failure as a whole, e.g. "Exception: User is not logged in".
    const QString& error() const { return m_error; }

    // Completes when the request has settled (at once when it already has).
    QCoro::Task<void> wait();

signals:
    void settled();

private:
    void settle(State state, orders::ListReply reply, QString error);

    State m_state = State::Running;
    orders::ListReply m_reply;
    QString m_error;
};
