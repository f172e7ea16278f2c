#include "services/reply_wait.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QTimer>

struct ReplyWait::State {
    QPointer<QNetworkReply> reply;
    std::coroutine_handle<> handle;
    bool settled = false;
    bool finished = false;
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
    // The first of the two outcomes wins; the coroutine resumes on the next turn, never inside
    // the reply's own signal.
    const auto settle = [state](bool finished) {
        if (state->settled)
            return;
        state->settled = true;
        state->finished = finished;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [state] {
            if (state->reply)
                state->handle.resume();
        }, Qt::QueuedConnection);
    };
    // A reply deleted before the waiter resumes (its manager went away, at shutdown) resumes
    // nobody, as the code after the wait uses it.
    QObject::connect(m_reply.data(), &QNetworkReply::finished, m_reply.data(), [settle] { settle(true); });
    if (m_limit.count() >= 0)
        // Precise: a coarse timer may fire up to 5 % early on a 10 s limit.
        QTimer::singleShot(m_limit, Qt::PreciseTimer, m_reply.data(), [settle] { settle(false); });
}

bool ReplyWait::await_resume() const { return m_state->finished; }
