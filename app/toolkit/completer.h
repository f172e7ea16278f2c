#pragma once

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QMetaObject>

#include <QCoro/QCoroTask>

namespace toolkit {

// A one-shot result that callers await. complete() stores the value; the awaiting coroutines
// resume on a later turn of the event loop, never inside the call that completed it, so the code
// that completes (a pop, a panel tearing down its tabs) always finishes undisturbed first.
// Copies share one state.
template <typename T>
class Completer {
    struct State {
        std::optional<T> value;
        bool delivered = false;
        std::vector<std::coroutine_handle<>> waiters;
    };

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->delivered; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        T await_resume() { return *state->value; }
    };

public:
    Completer() : d(std::make_shared<State>()) {}

    bool isCompleted() const { return d->value.has_value(); }

    // false (and nothing changes) when already completed.
    bool complete(T value)
    {
        if (d->value) {
            return false;
        }
        d->value.emplace(std::move(value));
        auto state = d;
        auto deliver = [state] {
            state->delivered = true;
            auto waiters = std::move(state->waiters);
            state->waiters.clear();
            for (auto handle : waiters) {
                handle.resume();
            }
        };
        if (auto* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(app, deliver, Qt::QueuedConnection);
        } else {
            deliver();
        }
        return true;
    }

    // Resolves with the value once it has been delivered. Any number of awaiters may wait.
    QCoro::Task<T> future() const { return wait(d); }

private:
    static QCoro::Task<T> wait(std::shared_ptr<State> state)
    {
        // A named awaiter: GCC 12 mishandles aggregate temporaries inside co_await.
        Awaiter awaiter{state};
        co_return co_await awaiter;
    }

    std::shared_ptr<State> d;
};

} // namespace toolkit
