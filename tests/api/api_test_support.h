#pragma once

// Helpers shared by the backend-client tests: a fake server wired into ApiService, a blocking
// wait for coroutine results, and a log capture that checks no secret reaches the log.

#include <exception>
#include <functional>
#include <optional>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QStringList>
#include <QTest>

#include <QCoro/QCoroTask>

#include "services/api_service.h"
#include "services/record_readers.h"
#include "support/fake_http_server.h"

namespace apitest {

// Runs a task to its end on a nested event loop and hands back its value or rethrows its
// failure (QCoro::waitFor would never return from a task that throws).
namespace detail {
template<typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::optional<T>* result, std::exception_ptr* error,
                        bool* done, QEventLoop* loop)
{
    try {
        result->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}
inline QCoro::Task<void> driveVoid(QCoro::Task<void> task, std::exception_ptr* error, bool* done,
                                   QEventLoop* loop)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}
inline void spin(QEventLoop& loop, const bool& done)
{
    if (done)
        return;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(15000);
    loop.exec();
    if (!done)
        qFatal("task did not finish within 15 s");
}
}  // namespace detail

template<typename T>
T await(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::optional<T> result;
    std::exception_ptr error;
    auto runner = detail::drive<T>(std::move(task), &result, &error, &done, &loop);
    detail::spin(loop, done);
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}
inline void await(QCoro::Task<void> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    auto runner = detail::driveVoid(std::move(task), &error, &done, &loop);
    detail::spin(loop, done);
    if (error)
        std::rethrow_exception(error);
}

// The text a failing task threw (printable form), or nullopt when it succeeded.
template<typename T>
std::optional<QString> failureOf(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const std::exception& e) {
        return printableFailure(e);
    }
    return std::nullopt;
}

// Collects every log line while alive.
class LogCapture {
public:
    LogCapture() { s_lines = QStringList{}; s_previous = qInstallMessageHandler(&LogCapture::handler); }
    ~LogCapture() { qInstallMessageHandler(s_previous); }
    QStringList lines() const { return s_lines; }
    QString joined() const { return s_lines.join(QLatin1Char('\n')); }
    // Fails the test when a line holds one of the secrets.
    void verifyNoSecret(const QStringList& secrets) const
    {
        for (const QString& line : std::as_const(s_lines))
            for (const QString& secret : secrets)
                QVERIFY2(!line.contains(secret), qPrintable(QStringLiteral("secret in log: ") + line));
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
    {
        s_lines.append(msg);
        if (type == QtFatalMsg || type == QtCriticalMsg)
            s_previous(type, ctx, msg);
    }
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

// A fake server with ApiService pointed at it ("<origin>/api"), time-outs scaled by 3/10 (a
// 10 s limit waits 3 s): enough for a reply of the in-process server on a busy machine under the
// sanitizers, not for a real one. Tests of the time-outs themselves scale them further down.
struct ApiFixture {
    FakeHttpServer server;
    QNetworkAccessManager manager;

    ApiFixture()
    {
        ApiService::setNetworkAccessManager(&manager);
        ApiService::setBaseUrlForTesting(server.origin() + QStringLiteral("/api"));
        ApiService::setTimeoutScaleForTesting(qEnvironmentVariableIsSet("API_TEST_SCALE") ? qEnvironmentVariable("API_TEST_SCALE").toDouble() : 0.3);
        ApiService::resetForTesting();
    }
    ~ApiFixture()
    {
        ApiService::setNetworkAccessManager(nullptr);
        ApiService::setBaseUrlForTesting({});
        ApiService::setTimeoutScaleForTesting(1.0);
        ApiService::resetForTesting();
    }
    static QString api(const QString& path) { return QStringLiteral("/api") + path; }
    // The 3/10 scale suits the in-process fake server only: a test against a server process
    // (the sandbox) under a loaded machine needs the operations' real time-outs.
    void useRealTimeouts() { ApiService::setTimeoutScaleForTesting(1.0); }
    void signIn(const QString& token = QStringLiteral("tok-secret-123")) { ApiService::setAccessToken(token); }
};

inline QVariantMap obj(std::initializer_list<std::pair<QString, QVariant>> items)
{
    QVariantMap m;
    for (const auto& [k, v] : items)
        m.insert(k, v);
    return m;
}

}  // namespace apitest
