#include "engine/desktop_open.h"

#include <chrono>
#include <coroutine>
#include <memory>

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace engine {

namespace {

std::function<DesktopOpen(const QUrl&)>& testOpener() {
    static std::function<DesktopOpen(const QUrl&)> opener;
    return opener;
}

#ifdef Q_OS_LINUX
// How an opener's run came out within the time it is given.
enum class RunEnd { Finished, NotStarted, StillRunning };

// Waits for the process to end, to fail to start, or for the limit, whichever comes first. Its
// connections outlive the wait (the process may end long after), so every one of them checks a
// shared flag before it touches the waiting coroutine: only the first resumes it.
class ProcessRun {
public:
    ProcessRun(QProcess* process, std::chrono::milliseconds limit) : m_process(process), m_limit(limit) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        auto over = std::make_shared<bool>(false);
        auto* timer = new QTimer(m_process);
        timer->setSingleShot(true);
        auto end = [this, over, waiting, timer](RunEnd how) {
            if (*over)
                return;
            *over = true;
            timer->stop();
            m_end = how;
            waiting.resume();
        };
        QObject::connect(m_process, &QProcess::finished, m_process, [end] { end(RunEnd::Finished); });
        QObject::connect(m_process, &QProcess::errorOccurred, m_process, [end](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                end(RunEnd::NotStarted);
        });
        QObject::connect(timer, &QTimer::timeout, m_process, [end] { end(RunEnd::StillRunning); });
        timer->start(m_limit);
    }
    RunEnd await_resume() const noexcept { return m_end; }

private:
    QProcess* m_process;
    std::chrono::milliseconds m_limit;
    RunEnd m_end = RunEnd::StillRunning;
};
#endif

}  // namespace

void setDesktopOpenerForTesting(std::function<DesktopOpen(const QUrl&)> opener) { testOpener() = std::move(opener); }

QCoro::Task<DesktopOpen> openWithDesktop(QUrl target) {
    if (testOpener())
        co_return testOpener()(target);
    if (!target.isValid())
        co_return DesktopOpen::Failed;
#ifdef Q_OS_LINUX
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        co_return DesktopOpen::NoApp;
    // Parentless: an opener that outlives its caller (it waits for the viewer it started) is
    // neither killed with it nor leaked; it is deleted once it ends.
    auto* process = new QProcess;
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    const QStringList arguments{target.isLocalFile() ? target.toLocalFile() : target.toString(QUrl::FullyEncoded)};
    process->start(opener, arguments);
    if (process->state() == QProcess::NotRunning) {   // refused at once, before any wait
        process->deleteLater();
        co_return DesktopOpen::NoApp;
    }
    using namespace std::chrono_literals;
    const RunEnd end = co_await ProcessRun(process, 4s);
    if (end == RunEnd::NotStarted) {
        process->deleteLater();
        co_return DesktopOpen::NoApp;
    }
    if (end == RunEnd::StillRunning) {
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        co_return DesktopOpen::Opened;
    }
    process->deleteLater();
    if (process->exitStatus() != QProcess::NormalExit)
        co_return DesktopOpen::Failed;
    switch (process->exitCode()) {
    case 0:
        co_return DesktopOpen::Opened;
    case 3:   // a tool it needs is missing
    case 4:   // no program for this kind of file
        co_return DesktopOpen::NoApp;
    default:
        co_return DesktopOpen::Failed;
    }
#else
    co_return QDesktopServices::openUrl(target) ? DesktopOpen::Opened : DesktopOpen::Failed;
#endif
}

}  // namespace engine
