/*
 * Runs one request for the orders list and hands its outcome to whoever watches it. The
 * constructor passes the task to drive(), a coroutine that awaits it and then calls settle(),
 * which stores the outcome and signals. wait() makes that signal awaitable, and the destructor
 * sends it too when no outcome came. fetchOrders() gives a task of the fitting type, its reply
 * read by ListReply::read().
 */
#include "orders/values/orders_future.h"

#include <stdexcept>

#include <QPointer>

#include <QCoro/QCoroSignal>

#include "services/load_failure.h"
#include "services/api_service.h"
#include "services/record_readers.h"
#include "services/waiting.h"

namespace {
// The object may be destroyed during the await; the QPointer is then null and the outcome is
// dropped. settle comes as a callback because the member of that name is private.
QCoro::Task<void> drive(QPointer<OrdersFuture> target, QCoro::Task<orders::ListReply> task,
                        std::function<void(OrdersFuture*, bool, orders::ListReply, QString)> settle) {
    try {
        orders::ListReply reply = co_await std::move(task);
        if (target)
            settle(target, true, std::move(reply), {});
    } catch (const std::exception& e) {
        // Said where the orders would be: one sentence, the server named when it cannot be reached.
        if (target)
            settle(target, false, {}, failures::describe(e).sentence);
    } catch (...) {
        // Comes before settling, so that what it rethrows leaves the coroutine and is not shown as
        // a failed load.
        waiting::rethrowIfCancelled();
        if (target)
            settle(target, false, {}, failures::describe(std::runtime_error("")).sentence);
    }
}
} // namespace

OrdersFuture::OrdersFuture(QCoro::Task<orders::ListReply> task, QObject* parent) : QObject(parent) {
    drive(this, std::move(task), [](OrdersFuture* f, bool ok, orders::ListReply reply, QString error) {
        f->settle(ok ? State::Done : State::Failed, std::move(reply), std::move(error));
    });
}

orders::ListReply orders::ListReply::read(const QVariantMap& reply) {
    ListReply r;
    const QVariant success = reply.value(QStringLiteral("success"));
    r.saidSuccess = success.typeId() == QMetaType::Bool && success.toBool();
    const QVariant list = reply.value(QStringLiteral("orders"));
    // Types must match exactly: success sent as 1 or "true" gives listed = false, and ids stays
    // empty.
    r.listed = r.saidSuccess && list.typeId() == QMetaType::QVariantList;
    // The records themselves are the orders store's (read there, off the window's thread).
    if (r.listed)
        for (const QVariant& entry : list.toList())
            if (entry.typeId() == QMetaType::QVariantMap)
                if (const auto id = records::optInteger(entry.toMap(), {QStringLiteral("id"), QStringLiteral("order_id")}); id && *id > 0)
                    r.ids << *id;
    const QVariant message = reply.value(QStringLiteral("message"));
    if (!records::isNull(message))
        r.message = message.toString();
    return r;
}

QCoro::Task<orders::ListReply> orders::fetchOrders() {
    const QVariantMap reply = co_await ApiService::getUserOrders(ApiService::OrdersInReply::IdsOnly);
    co_return ListReply::read(reply);
}

void OrdersFuture::settle(State state, orders::ListReply reply, QString error) {
    // Set before the signal, since slots read these fields from within the emit.
    m_state = state;
    m_reply = std::move(reply);
    m_error = std::move(error);
    emit settled();
}

QCoro::Task<void> OrdersFuture::wait() {
    if (!isRunning())
        co_return;
    // Resumes on settling, or when the request is dropped unsettled (see the destructor); the
    // object is not touched afterwards.
    co_await qCoro(this, &OrdersFuture::settled);
}

OrdersFuture::~OrdersFuture() {
    if (isRunning())
        emit settled();
}
