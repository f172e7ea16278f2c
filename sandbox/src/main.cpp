// granivo-sandbox: a local stand-in for the platform's backend, on loopback only.
#include "sandbox.h"

#include <QGuiApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

void usage()
{
    std::printf(
        "Usage: granivo-sandbox [options]\n"
        "  --port N          port on 127.0.0.1 (default 8765; 0 picks a free one)\n"
        "  --db PATH         state file (default $XDG_DATA_HOME/granivo-sandbox/state.db)\n"
        "  --reset           start from the seed, dropping the saved state\n"
        "  --test-routes     enable /__sandbox/codes, /__sandbox/mail, /__sandbox/faults, /__sandbox/users, /__sandbox/state (tests only)\n"
        "  --time-scale F    run auctions and driver trips F times faster (default 1)\n"
        "  --threads N       worker threads (default 64; each open connection holds one)\n"
        "  --quiet           no request log\n"
        "  --products N      a new state file (or --reset) seeds a catalogue of N products\n");
}

std::string defaultDbPath()
{
    // An unset XDG_DATA_HOME and one set to an empty string both read as empty here, so both fall
    // back to the .local/share folder under the home directory.
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + "/.local/share";
    return (base + "/granivo-sandbox/state.db").toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    sandbox::Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Advances the loop's own i, so the value is consumed and not parsed again as an option.
        // When the option is the last argument it ends the process with status 2.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "missing value for %s\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        // std::stoi and std::stod throw for text that is no number and for numbers too large for
        // the type. Both exceptions derive from std::exception, so either ends in the bad value
        // message.
        try {
            if (a == "--port")
                opt.port = std::stoi(next());
            else if (a == "--db")
                opt.dbPath = next();
            else if (a == "--reset")
                opt.reset = true;
            else if (a == "--test-routes")
                opt.testRoutes = true;
            else if (a == "--time-scale")
                opt.timeScale = std::stod(next());
            else if (a == "--threads")
                opt.threads = std::stoi(next());
            else if (a == "--quiet")
                opt.quiet = true;
            else if (a == "--products")
                opt.products = std::stoi(next());
            else if (a == "--help" || a == "-h") {
                usage();
                return 0;
            } else {
                std::fprintf(stderr, "unknown option %s\n", a.c_str());
                usage();
                return 2;
            }
        } catch (const std::exception&) {
            std::fprintf(stderr, "bad value for %s\n", a.c_str());
            return 2;
        }
    }
    if (opt.port < 0 || opt.port > 65535 || opt.timeScale <= 0 || opt.threads < 1 || opt.threads > 1024 ||
        opt.products < 0 || opt.products > 1000000) {
        std::fprintf(stderr, "option out of range\n");
        return 2;
    }
    if (opt.dbPath.empty())
        opt.dbPath = defaultDbPath();
    // SQLite creates a missing database file but not its folders, so the parent directory has to
    // exist before the state file is opened.
    QDir().mkpath(QFileInfo(QString::fromStdString(opt.dbPath)).absolutePath());

    // Signals are taken by one thread that stops the server cleanly.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Threads inherit the signal mask of their creator. Blocking here, before any other thread
    // starts, keeps SIGINT and SIGTERM pending for sigwait; a thread with them unblocked could
    // take one and end the process at once.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Without this, writing to a connection the client has closed would kill the process; ignored,
    // the write just fails with an error.
    std::signal(SIGPIPE, SIG_IGN);

    // The map tiles are drawn with Qt's painter, whose fonts need a GUI application; the sandbox
    // never opens a window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt gets an argument list holding only the program name, so it never sees the sandbox's
    // options. It keeps references to both variables, so they must outlive gui.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QGuiApplication gui(qtArgc, qtArgv);

    sandbox::Sandbox sb(opt);
    std::string error;
    if (!sb.open(&error)) {
        std::fprintf(stderr, "cannot open state file %s: %s\n", opt.dbPath.c_str(), error.c_str());
        return 1;
    }
    // With --port 0 the system picks the port, so the message below prints the returned number
    // rather than opt.port.
    const int port = sb.bind();
    if (port < 0) {
        std::fprintf(stderr, "cannot listen on %s:%d\n", opt.host.c_str(), opt.port);
        return 1;
    }
    std::printf("granivo-sandbox listening on http://%s:%d/api (state %s%s)\n", opt.host.c_str(), port, opt.dbPath.c_str(),
                opt.testRoutes ? ", test routes on" : "");
    // Output to a pipe or file is buffered in blocks, so a script waiting for the listening line
    // would not see it without the flush.
    std::fflush(stdout);

    std::thread waiter([&sb, set] {
        int sig = 0;
        sigwait(&set, &sig);
        sb.stop();
    });
    // Detached because sigwait may never return: if run() ended without a signal, joining this
    // thread would hang the exit.
    waiter.detach();
    sb.run();
    std::printf("granivo-sandbox stopped\n");
    std::fflush(stdout);
    return 0;
}
