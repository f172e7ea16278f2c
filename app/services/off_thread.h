#pragma once

#include <memory>

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

// Runs work on the shared pool of worker threads; the future finishes with its result. The work
// owns what it reads (captured by value): the awaiting frame may be gone when it ends.
template <typename T, typename Work>
QFuture<T> offThread(Work work) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}
