#pragma once

#include <chrono>
#include <coroutine>
#include <memory>

#include <QPointer>

class QNetworkReply;

// Waits for a reply to finish, or for a time limit (negative: none) of silence from the server,
// whichever comes first (data arriving restarts the limit, up to ten limits in all);
// co_await gives true when the reply finished. The coroutine resumes exactly once, on a later
// turn of the event loop; when the reply is deleted before that (its manager went away) or the
// program ends first, the wait throws waiting::Cancelled. QCoro's timed wait on a reply can resume
// from a queued call that is delivered after the coroutine has moved on, when the reply finishes
// in the same turn as the limit passes; this one keeps its state apart from the coroutine frame.
class ReplyWait {
public:
    ReplyWait(QNetworkReply* reply, std::chrono::milliseconds limit);

    bool await_ready() const;
    void await_suspend(std::coroutine_handle<> handle);
    bool await_resume() const;

private:
    struct State;
    QPointer<QNetworkReply> m_reply;
    std::chrono::milliseconds m_limit;
    std::shared_ptr<State> m_state;
};
