#pragma once

#include <functional>
#include <utility>

namespace toolkit {

// Calls a copy of a stored handler. The handler may replace or clear the stored one (a screen that
// re-renders on press does), and the closure it is running has to outlive the call.
template <typename R, typename... P, typename... A>
void invokeHandler(const std::function<R(P...)>& handler, A&&... args)
{
    if (!handler) return;
    const std::function<R(P...)> running = handler;
    running(std::forward<A>(args)...);
}

} // namespace toolkit
