#include "services/reply_wait.h"

#include <algorithm>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QTimer>

#include "services/waiting.h"

struct ReplyWait::State {
    QPointer<QNetworkReply> reply;
    std::coroutine_handle<> handle;
    bool settled = false;
    bool finished = false;
    bool cancelled = false;
};

ReplyWait::ReplyWait(QNetworkReply* reply, std::chrono::milliseconds limit)
    : m_reply(reply), m_limit(limit), m_state(std::make_shared<State>()) {}

bool ReplyWait::await_ready() const {
    if (!m_reply || m_reply->isFinished()) {
        m_state->settled = true;
        m_state->finished = true;
        return true;
    }
    return false;
}

void ReplyWait::await_suspend(std::coroutine_handle<> handle) {
    m_state->handle = handle;
    m_state->reply = m_reply;
    const std::shared_ptr<State> state = m_state;
    // The first of the two outcomes wins; the coroutine resumes on a later turn, never inside
    // the reply's own signal.
    const auto settle = [state](bool finished) {
        if (state->settled)
            return;
        state->settled = true;
        state->finished = finished;
        waiting::later([state](bool cancelled) {
            // A reply deleted before the waiter resumes (its manager went away, at shutdown)
            // ends the waiter with a cancellation, as the code after the wait uses it.
            state->cancelled = cancelled || !state->reply;
            state->handle.resume();
        });
    };
    QObject::connect(m_reply.data(), &QNetworkReply::finished, m_reply.data(), [settle] { settle(true); });
    // Deleted without finishing: the same cancellation.
    QObject::connect(m_reply.data(), &QObject::destroyed, [settle] { settle(false); });
    if (m_limit.count() < 0)
        return;
    // The limit counts the server's silence: a large body that keeps arriving (a catalogue of
    // tens of thousands of products) is not cut off at the limit, one that stalls is. A body
    // trickling in forever still ends, at ten limits in all.
    auto* timer = new QTimer(m_reply.data());
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);   // a coarse timer may fire up to 5 % early on 10 s
    QObject::connect(timer, &QTimer::timeout, m_reply.data(), [settle] { settle(false); });
    const auto limit = m_limit;
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    QObject::connect(m_reply.data(), &QNetworkReply::downloadProgress, timer,
                     [timer, limit, since](qint64 received, qint64) {
                         if (received <= 0 || !timer->isActive())
                             return;
                         const auto left = limit * 10 - std::chrono::milliseconds{since->elapsed()};
                         timer->start(std::max(std::chrono::milliseconds{0}, std::min(limit, left)));
                     });
    timer->start(m_limit);
}

bool ReplyWait::await_resume() const
{
    if (m_state->cancelled)
        throw waiting::Cancelled{};
    return m_state->finished;
}
