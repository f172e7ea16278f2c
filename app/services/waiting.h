#pragma once

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

#include <QPointer>

class QObject;

// Ending the coroutines that wait on something which goes away with its owner (a reply whose
// manager is deleted, a sheet whose panel closes, a pause of a page that is gone, the program
// ending): the wait resumes once more, by throwing Cancelled, and the whole chain of awaiting
// tasks unwinds and frees its frames without running any code written for the owner.
// Main thread only.
namespace waiting {

// Deliberately no std::exception: the handlers that turn a failure into a sentence on a screen
// (catch (const std::exception&)) let it pass. A catch (...) lets it go on with
// rethrowIfCancelled().
struct Cancelled {};

// Inside catch (...): throws the exception being handled again when it is a cancellation.
void rethrowIfCancelled();

// Runs fn(false) on a later turn of the event loop. When no later turn comes because the program
// is ending, runs fn(true) then instead, so that whatever waits on it still ends. Without an
// application object, runs fn(false) at once.
void later(std::function<void(bool cancelled)> fn);

// True once the program has begun to end: later() then runs fn(true) at once.
bool ending();

// co_await Pause(duration, owner): a pause that ends with its owner. When the owner is deleted
// first (or the program ends), the wait throws Cancelled. Without an owner it ends with the
// program only.
class Pause {
public:
    Pause(std::chrono::milliseconds duration, QObject* owner);

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle);
    void await_resume() const;

private:
    struct State;
    std::chrono::milliseconds m_duration;
    QPointer<QObject> m_owner;
    bool m_ownerGiven;
    std::shared_ptr<State> m_state;
};

} // namespace waiting
