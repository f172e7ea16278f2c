#pragma once

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QCoro/QCoroTask>

#include "services/waiting.h"

namespace toolkit {

// A one-shot result that callers await. complete() stores the value; the awaiting coroutines
// resume on a later turn of the event loop, never inside the call that completed it, so the code
// that completes (a pop, a panel tearing down its tabs) always finishes undisturbed first.
// Copies share one state. When the last copy goes without a value (nobody can complete it any
// more), or the program ends before the value is delivered, the awaiters end with
// waiting::Cancelled instead of waiting for ever.
template <typename T>
class Completer {
    struct State {
        std::optional<T> value;
        bool delivered = false;
        bool cancelled = false;
        std::vector<std::coroutine_handle<>> waiters;
    };

    static void deliver(const std::shared_ptr<State>& state, bool cancelled)
    {
        state->delivered = true;
        state->cancelled = state->cancelled || cancelled;
        auto waiters = std::move(state->waiters);
        state->waiters.clear();
        for (auto handle : waiters) {
            handle.resume();
        }
    }

    // The completers' share; the awaiters hold only the state, so that the last completer going
    // is seen.
    struct Owner {
        std::shared_ptr<State> state = std::make_shared<State>();
        Owner() = default;
        Owner(const Owner&) = delete;
        Owner& operator=(const Owner&) = delete;
        ~Owner()
        {
            if (state->value) {
                return;
            }
            auto abandoned = state;
            waiting::later([abandoned](bool) { deliver(abandoned, true); });
        }
    };

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->delivered; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        T await_resume()
        {
            if (state->cancelled) {
                throw waiting::Cancelled{};
            }
            return *state->value;
        }
    };

public:
    Completer() : d(std::make_shared<Owner>()) {}

    bool isCompleted() const { return d->state->value.has_value(); }

    // false (and nothing changes) when already completed.
    bool complete(T value)
    {
        if (d->state->value) {
            return false;
        }
        d->state->value.emplace(std::move(value));
        auto state = d->state;
        waiting::later([state](bool cancelled) { deliver(state, cancelled); });
        return true;
    }

    // Resolves with the value once it has been delivered. Any number of awaiters may wait.
    QCoro::Task<T> future() const { return wait(d->state); }

private:
    static QCoro::Task<T> wait(std::shared_ptr<State> state)
    {
        // A named awaiter: GCC 12 mishandles aggregate temporaries inside co_await.
        Awaiter awaiter{state};
        co_return co_await awaiter;
    }

    std::shared_ptr<Owner> d;
};

} // namespace toolkit
