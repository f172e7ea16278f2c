#include "engine/desktop_open.h"

#include <chrono>

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

#include <QCoro/QCoroProcess>

namespace engine {

namespace {

std::function<DesktopOpen(const QUrl&)>& testOpener() {
    static std::function<DesktopOpen(const QUrl&)> opener;
    return opener;
}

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
    // Named rather than temporaries of the co_await expressions: the compiler may destroy such a
    // temporary twice.
    auto awaitable = qCoro(process);
    QCoro::Task<bool> starting = awaitable.start(opener, arguments);
    const bool started = co_await std::move(starting);
    if (!started) {
        process->deleteLater();
        co_return DesktopOpen::NoApp;
    }
    using namespace std::chrono_literals;
    QCoro::Task<bool> finishing = awaitable.waitForFinished(4s);
    const bool ended = co_await std::move(finishing);
    if (!ended) {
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
