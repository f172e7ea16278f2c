#pragma once

#include <exception>
#include <optional>
#include <type_traits>

#include <QEventLoop>

#include <QCoro/QCoroTask>

// Runs a task to its end in a nested event loop, like QCoro::waitFor, but passes an exception
// on to the caller (QCoro 0.8's waitFor never returns when the task throws).
namespace test {

namespace detail {
template<typename T>
struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
};

template<typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, Outcome<T>* out) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            out->value = true;
        } else {
            out->value = co_await std::move(task);
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
    out->loop.quit();
}
} // namespace detail

template<typename T>
T wait(QCoro::Task<T>&& task) {
    detail::Outcome<T> out;
    auto driver = detail::drive<T>(std::move(task), &out);
    if (!out.done)
        out.loop.exec();
    if (out.error)
        std::rethrow_exception(out.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*out.value);
}

} // namespace test
