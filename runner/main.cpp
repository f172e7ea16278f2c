#include <QApplication>
#include <QFile>

#include <cstdio>

#include "deep_links/deep_links_plugin.h"
#include "engine/engine.h"
#include "engine/startup_trace.h"
#include "library_preloader.h"
#include "platform/win32.h"
#include "runner_main.h"
#include "utils.h"

int main(int argc, char** argv) {
    engine::startupMark("main entered");
    platform::SetProcessArguments(argc, argv);
    QApplication app(argc, argv);
    // The application library's system libraries (the network library and the keyring's, with
    // theirs) are mapped on a thread of their own while this one goes on to the window.
    const engine::EngineProject project = engine::EngineProject::fromDataFolder(QString::fromUtf16(kDataFolder));
    const LibraryPreloader preload(
        QFile::encodeName(engine::resolveAgainstProgramFolder(project.aotLibraryPath)).toStdString(),
        QFile::encodeName(engine::resolveAgainstProgramFolder(QStringLiteral("."))).toStdString());
    QCoreApplication::setApplicationVersion(QStringLiteral(GRANIVO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("granivo_new"));
    engine::startupMark("application object");

    // A link opened while the program runs goes to the running program; this one ends.
    QStringList arguments;
    for (const std::string& a : CollectLaunchArguments())
        arguments.append(QString::fromStdString(a));
    const DeepLinksHandOverResult handOver = DeepLinksHandOverToRunningInstance(arguments);
    engine::startupMark("asked for a running program");
    switch (handOver.outcome) {
    case DeepLinksHandOver::StartHere:
        break;
    case DeepLinksHandOver::HandedOver:
        return 0;
    case DeepLinksHandOver::Refused:
    case DeepLinksHandOver::Unreachable:
        std::fprintf(stderr, "%s\n", handOver.message.toLocal8Bit().constData());
        return handOver.outcome == DeepLinksHandOver::Refused ? 2 : 1;
    }

    return RunnerMain(nullptr, nullptr, platform::GetCommandLineW(), platform::SW_SHOWNORMAL);
}
