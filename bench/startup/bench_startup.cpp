// Start-up benchmark: spawns each program several times, in turns, on the offscreen platform (or
// on X11, under a private Xvfb), takes the time from spawning to the first-frame marker on its standard
// output, the peak resident memory and the CPU time of the run (which ends after that frame), and
// prints the medians side by side with their ratio, and the fastest run of each.
// The window's first frame shows the engine's view; granivo_new draws its app root in a later
// frame (the preferences' opening waits before the root is built), so a third set of runs takes
// the time to that frame. --trace also starts granivo_new once with its start-up trace on, up to
// the app root's frame, and prints the trace.
// Beside its own figures it measures as a user sees the start, from outside the process: on X11
// under a private Xvfb, the time from spawning to a top-level window of the program's title being
// mapped and visible (polled with `xdotool search --onlyvisible`), and the peak memory 0.3 s later,
// for granivo_new and the bare window (kept open with --stay), alternated run by run.
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. main() filters this list for the measured
// programs, and Xvfb::start() passes it on unchanged.
extern char** environ;

namespace {

// One run's figures. A default-made Sample, with ok false, is what runOnce() returns when it
// cannot start the program.
struct Sample {
    double ms = 0;
    double mib = 0;
    double cpuMs = 0; // user + system time of the whole run: less swayed by the machine's load
    // Set once the marker has been seen; the program's exit status plays no part in it.
    bool ok = false;
};

// Each marker must match, byte for byte, what the programs print, as runOnce() searches their
// output for it.
constexpr const char* kFirstFrame = "granivo-first-frame";
constexpr const char* kAppFrame = "granivo-app-frame";

// Starts the program with its standard output on a pipe, reads that pipe to its end, then reaps
// the process for its memory and CPU figures. It returns only when the program has closed its
// output and ended, so the environment must make the program quit by itself. With trace set,
// standard error is collected there too.
Sample runOnce(const std::string& program, const std::vector<std::string>& env, const char* marker,
               std::string* trace = nullptr) {
    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Opened only for a trace; every later use of these two is behind the same test.
    int err[2] = {-1, -1};
    if (trace) {
        if (pipe(err) != 0) return {};
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, err[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }

    // These pointers borrow the strings in env, which therefore has to stay unchanged until
    // posix_spawn() has returned.
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

    // Taken just before the spawn, so the time includes exec and the dynamic loader as well as the
    // program's own work.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // Unlike posix_spawnp() below, this does not search PATH: program has to be a path.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must go, or read() below would never report the end of
    // the output, even after the child had ended.
    close(out[1]);
    if (trace) close(err[1]);
    if (rc != 0) {
        close(out[0]);
        if (trace) close(err[0]);
        return {};
    }
    Sample s;
    std::string text;
    char buf[256];
    ssize_t n;
    // Reading goes on after the marker, up to the end of the output, so that the CPU time and peak
    // memory cover the whole run.
    while ((n = read(out[0], buf, sizeof buf)) > 0) {
        text.append(buf, size_t(n));
        // The search runs over all text so far because a marker may be split between two reads,
        // such as "granivo-first-" and then "frame". Testing ok first keeps the time of the first
        // sighting.
        if (!s.ok && text.find(marker) != std::string::npos) {
            s.ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            s.ok = true;
        }
    }
    close(out[0]);
    if (trace) {
        while ((n = read(err[0], buf, sizeof buf)) > 0)
            trace->append(buf, size_t(n));
        close(err[0]);
    }
    int status = 0;
    rusage usage{};
    // wait4() gives the usage of this one child; getrusage() with RUSAGE_CHILDREN would mix in the
    // children reaped earlier.
    wait4(pid, &status, 0, &usage);
    // Linux gives ru_maxrss in KiB, so 51200 becomes 50 MiB.
    s.mib = double(usage.ru_maxrss) / 1024.0;
    // Seconds times 1000 plus microseconds over 1000: 1 s and 250000 µs make 1250 ms.
    s.cpuMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    return s;
}

// Takes a copy, since it sorts, and leaves the caller's run order alone. {3, 1, 2} gives 2, {4, 1,
// 3, 2} gives the mean of the middle two, 2.5, and an empty list gives 0.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The summary of one subject's runs. measureInTurns() counts the failures as it goes and fills in
// the rest after the last run.
struct Result {
    double ms = 0;
    double fastestMs = 0; // on a loaded machine the closest to the program's own cost
    double mib = 0;
    double cpuMs = 0;
    int failures = 0;
};

// One program with its environment and the marker to wait for. The three lists grow together, one
// entry for each successful run, and marker is only borrowed, so it must outlive the subject.
struct Subject {
    std::string program;
    std::vector<std::string> env;
    const char* marker = nullptr;
    Result result;
    std::vector<double> ms, mib, cpuMs;
};

// The programs take turns, run by run, so that a change in the machine's load meanwhile falls on
// all alike rather than on whichever ran last.
void measureInTurns(std::vector<Subject>& subjects, int runs) {
    // The results of these first runs are dropped, and a failure here is not counted.
    for (Subject& s : subjects)
        runOnce(s.program, s.env, s.marker); // warm the page cache
    const size_t n = subjects.size();
    for (int i = 0; i < runs; ++i) {
        for (size_t k = 0; k < n; ++k) {
            // With three subjects the orders are 0 1 2, then 1 2 0, then 2 0 1, and so on.
            Subject& subject = subjects[(size_t(i) + k) % n]; // each goes first in turn, too
            const Sample s = runOnce(subject.program, subject.env, subject.marker);
            // A failed run adds to none of the lists, so its zeros cannot pull the medians down.
            if (!s.ok) {
                ++subject.result.failures;
                continue;
            }
            subject.ms.push_back(s.ms);
            subject.mib.push_back(s.mib);
            subject.cpuMs.push_back(s.cpuMs);
        }
    }
    for (Subject& s : subjects) {
        s.result.ms = median(s.ms);
        // min_element() returns end() for an empty list, which must not be dereferenced; with no
        // successful run the figure is 0, as median() gives.
        s.result.fastestMs = s.ms.empty() ? 0 : *std::min_element(s.ms.begin(), s.ms.end());
        s.result.mib = median(s.mib);
        s.result.cpuMs = median(s.cpuMs);
    }
}

// A private X server for the xcb runs; its display number comes back through a pipe.
struct Xvfb {
    // 0 means that there is no server to stop, which the destructor relies on.
    pid_t pid = 0;
    std::string display;

    // Lets the server choose its display and waits until it has written the number to the pipe, so
    // no free number has to be guessed and no fixed delay is needed. Returns false when the server
    // cannot be spawned or ends without giving a number.
    bool start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        // The child inherits the pipe's write end under the same descriptor number, as pipe() does
        // not set close-on-exec, so the number can be passed as text.
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                              nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        // With this copy closed, a server that dies before writing ends the read below instead of
        // leaving it waiting.
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            // After a failed spawn the value of pid is unspecified, and the destructor would
            // otherwise send a signal to it.
            pid = 0;
            return false;
        }
        char buf[32];
        std::string number;
        ssize_t n;
        // Waits for the newline because the number may arrive in pieces: "9" alone could be the
        // start of "99".
        while (number.find('\n') == std::string::npos && (n = read(fds[0], buf, sizeof buf)) > 0)
            number.append(buf, size_t(n));
        close(fds[0]);
        // "99\n" is cut to "99", which makes the display ":99".
        while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
            number.pop_back();
        // The pid stays set here, so the destructor still reaps the server.
        if (number.empty()) return false;
        display = ":" + number;
        return true;
    }
    // Waits after the signal, so that no zombie is left and the server has gone when the
    // destructor returns.
    ~Xvfb() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};


// Spawns a program (found on PATH) whose output goes nowhere; 0 when it cannot.
pid_t spawnQuiet(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    // The caller has to reap the returned process. args needs at least the program's name, as
    // argv[0] is what is looked up.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv, envp;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : 0;
}

// Whether a top-level window of exactly this title is mapped and visible, as xdotool finds it.
bool windowShown(const std::string& title, const std::vector<std::string>& env) {
    // xdotool reads the name as a regular expression: the anchors keep "bare" from matching a
    // longer title, and a title with special characters would not be taken literally. Its exit
    // status is 0 when a window was found.
    const pid_t pid = spawnQuiet({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, env);
    int status = 0;
    // The pid test has to come first: waitpid(0, ...) would wait for any child in the process
    // group and could reap the program being measured.
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The process's peak resident memory so far (VmHWM), in MiB; 0 when it is gone.
double peakSoFarMiB(pid_t pid) {
    // For "VmHWM:   51200 kB", atof() skips the blanks after the six characters of the label and
    // stops at the unit, which gives 50 MiB. A process that has ended but is not yet reaped has no
    // such line, so it gives 0 as well.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// Asks the process to end and polls for up to 200 times 10 ms, about 2 s. After that SIGKILL,
// which cannot be ignored, lets the last wait block without a limit.
void endProcess(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// A program measured through its window instead of a marker. main() fills it by position, so the
// order of the fields matters; ms and mib grow together.
struct OutsideSubject {
    std::vector<std::string> args;
    std::string title;
    std::vector<double> ms, mib;
    int failures = 0;
};

// One start seen from outside: spawn to the window shown, then the peak memory 0.3 s later.
void runOutside(OutsideSubject& subject, const std::vector<std::string>& env) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = spawnQuiet(subject.args, env);
    if (pid <= 0) {
        ++subject.failures;
        return;
    }
    bool shown = false;
    double ms = 0;
    while (!shown) {
        // Renewed in each round for the time limit below; the figure that is kept is taken after
        // the loop.
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // Gives up after 20 s, or as soon as the program has ended by itself. There is no sleep in
        // this loop: each xdotool call takes its own time and so sets how finely the start is
        // measured.
        if (ms > 20000 || waitpid(pid, nullptr, WNOHANG) == pid)
            break;
        shown = windowShown(subject.title, env);
    }
    if (!shown) {
        ++subject.failures;
        endProcess(pid);
        return;
    }
    // Taken again once the search has succeeded, so it includes that last xdotool call, for both
    // programs alike, but not the pause that follows.
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double mib = peakSoFarMiB(pid);
    endProcess(pid);
    // 0 means that the program ended during the pause. The whole run then counts as failed, so its
    // time is not kept either.
    if (mib <= 0) {
        ++subject.failures;
        return;
    }
    subject.ms.push_back(ms);
    subject.mib.push_back(mib);
}

// Tries each folder of PATH in turn. For "/usr/bin:/bin" the first piece ends at the colon, 8, and
// the second at the string's length, 13, since min() turns find()'s npos into that length; from
// then becomes 14 and the loop ends.
bool onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t from = 0;
    while (from <= dirs.size()) {
        const size_t to = std::min(dirs.find(':', from), dirs.size());
        if (access((dirs.substr(from, to - from) + "/" + name).c_str(), X_OK) == 0)
            return true;
        from = to + 1;
    }
    return false;
}

} // namespace

// Reads the options, builds a private environment, measures to the markers in turns, prints the
// optional trace and the table, then measures from outside. It returns 2 for a wrong option, 1
// when an X server cannot start or a counted run failed, and 0 otherwise.
int main(int argc, char** argv) {
    int runs = 9;
    int outsideRuns = 7;
    bool trace = false;
    std::string platform = "offscreen";
    // Both default paths are macros that the build has to define as string literals.
    std::string granivo = GRANIVO_NEW_BIN;
    std::string bare = GRANIVO_BARE_BIN;
    std::string against; // another build of granivo_new, in the same rotation: a before/after comparison
    // An option without its value, or a platform other than the two known ones, falls through to
    // the usage text. atoi() gives 0 for text that is no number, so "--runs abc" means one run and
    // "--outside abc" means none.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--program") && i + 1 < argc)
            granivo = argv[++i];
        else if (!std::strcmp(argv[i], "--against") && i + 1 < argc)
            against = argv[++i];
        else if (!std::strcmp(argv[i], "--platform") && i + 1 < argc &&
                 (!std::strcmp(argv[i + 1], "offscreen") || !std::strcmp(argv[i + 1], "xcb")))
            platform = argv[++i];
        else if (!std::strcmp(argv[i], "--outside") && i + 1 < argc)
            outsideRuns = std::max(0, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--trace"))
            trace = true;
        else {
            std::fprintf(stderr,
                         "usage: %s [--runs N] [--platform offscreen|xcb] [--trace] [--program path/to/granivo_new]\n"
                         "          [--against path/to/other/granivo_new] [--outside N]\n"
                         "  xcb runs the programs under a private Xvfb; --against runs another build's\n"
                         "  granivo_new to its first frame in the same turns (before/after a change);\n"
                         "  --outside: runs of each program measured from outside (default 7, 0: none)\n",
                         argv[0]);
            return 2;
        }
    }

    // A private home, config and runtime folder: the benchmark leaves the user's files alone.
    QTemporaryDir home;
    // The runtime folder must be open to its owner alone, as the XDG rules ask and Qt checks. The
    // temporary folder is removed when home goes out of scope, so home has to outlive all runs.
    QDir(home.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home.filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    std::vector<std::string> env;
    // Takes out the variables that are set anew below, since a name listed twice could yield the
    // old value, and those that would lead to the user's own display. The "=" in each entry keeps
    // "HOME=" from matching a longer name.
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        bool keep = true;
        for (const char* drop : {"QT_QPA_PLATFORM=", "HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=",
                                 "XDG_RUNTIME_DIR=", "GRANIVO_STARTUP_PROBE=", "GRANIVO_STARTUP_TRACE=",
                                 "DISPLAY=", "WAYLAND_DISPLAY="})
            keep = keep && kv.rfind(drop, 0) != 0;
        if (keep) env.push_back(kv);
    }
    const std::string h = home.path().toStdString();
    // Declared at this level so that the server lives until main() returns, as the runs from
    // outside may use it again.
    Xvfb xvfb;
    if (platform == "xcb") {
        if (!xvfb.start()) {
            std::fprintf(stderr, "cannot start Xvfb (scripts/install-deps installs it)\n");
            return 1;
        }
        env.push_back("DISPLAY=" + xvfb.display);
    }
    env.push_back("QT_QPA_PLATFORM=" + platform);
    env.push_back("HOME=" + h);
    env.push_back("XDG_CONFIG_HOME=" + h + "/config");
    env.push_back("XDG_DATA_HOME=" + h + "/data");
    env.push_back("XDG_RUNTIME_DIR=" + h + "/run");
    // Copied once env is complete. env itself stays without a probe variable, because the runs
    // from outside need a window that stays open.
    std::vector<std::string> windowProbe = env, appProbe = env;
    windowProbe.push_back("GRANIVO_STARTUP_PROBE=1");
    appProbe.push_back("GRANIVO_STARTUP_PROBE=app");

    const auto subject = [](const std::string& program, const std::vector<std::string>& environment,
                            const char* marker) {
        Subject s;
        s.program = program;
        s.env = environment;
        s.marker = marker;
        return s;
    };
    // The order is fixed: the code below reads these by index, and index 3 exists only with
    // --against.
    std::vector<Subject> subjects = {subject(bare, windowProbe, kFirstFrame), subject(granivo, windowProbe, kFirstFrame),
                                     subject(granivo, appProbe, kAppFrame)};
    if (!against.empty()) subjects.push_back(subject(against, windowProbe, kFirstFrame));
    measureInTurns(subjects, runs);
    // These refer into the vector, so nothing may be added to subjects from here on.
    const Result& b = subjects[0].result;
    const Result& g = subjects[1].result;
    const Result& a = subjects[2].result;
    // A separate run after the measuring, so the cost of tracing does not enter the medians.
    if (trace) {
        std::vector<std::string> traced = appProbe;
        traced.push_back("GRANIVO_STARTUP_TRACE=1");
        std::string lines;
        const Sample s = runOnce(granivo, traced, kAppFrame, &lines);
        std::printf("start-up trace of one start of granivo_new (%s):\n", platform.c_str());
        size_t from = 0;
        // Splits the collected standard error into lines, also taking a last one without a
        // newline, and prints only those that begin with "startup ", which leaves out other
        // messages.
        while (from < lines.size()) {
            size_t to = lines.find('\n', from);
            if (to == std::string::npos) to = lines.size();
            const std::string line = lines.substr(from, to - from);
            if (line.rfind("startup ", 0) == 0) std::printf("  %s\n", line.c_str());
            from = to + 1;
        }
        std::printf("  spawn to the app root's first frame: %.2f ms (the rest is exec and the loader before the "
                    "first line)\n\n",
                    s.ms);
    }
    std::printf("start-up on the %s platform, median of %d runs\n",
                platform == "xcb" ? "xcb (Xvfb)" : "offscreen", runs);
    std::printf("%-24s %18s %18s %14s %14s\n", "program", "first frame (ms)", "peak memory (MiB)", "CPU (ms)",
                "fastest (ms)");
    const auto row = [](const char* name, const Result& r) {
        std::printf("%-24s %18.1f %18.1f %14.1f %14.1f\n", name, r.ms, r.mib, r.cpuMs, r.fastestMs);
    };
    // Gives 0 instead of dividing by zero when the yardstick has no successful run.
    const auto ratio = [](double x, double y) { return y > 0 ? x / y : 0; };
    // Always relative to the bare window: 120 ms against its 100 ms prints 1.20.
    const auto ratios = [&](const char* name, const Result& r, const char* note) {
        std::printf("%-24s %18.2f %18.2f %14.2f %14.2f%s\n", name, ratio(r.ms, b.ms), ratio(r.mib, b.mib),
                    ratio(r.cpuMs, b.cpuMs), ratio(r.fastestMs, b.fastestMs), note);
    };
    row("bare Qt window", b);
    row("granivo_new", g);
    // The target is only printed; missing it does not change the exit status.
    ratios("ratio", g, "   (target: at most 1.20 and 1.50)");
    row("granivo_new, app root", a);
    ratios("ratio, app root", a, "");
    if (!against.empty()) {
        row("other build (--against)", subjects[3].result);
        ratios("ratio, other build", subjects[3].result, "");
    }

    int outsideFailures = 0;
    // A missing xdotool only skips this part and is not counted as a failure.
    if (outsideRuns > 0 && !onPath("xdotool")) {
        std::printf("\nno measure from outside: xdotool is missing (scripts/install-deps installs it)\n");
    } else if (outsideRuns > 0) {
        // Started only when the programs ran offscreen; otherwise its pid stays 0 and its
        // destructor does nothing. It has to live to the end of this block, through all the runs
        // below.
        Xvfb ownX;
        std::string display = xvfb.display;
        if (platform != "xcb") {
            if (!ownX.start()) {
                std::fprintf(stderr, "cannot start Xvfb (scripts/install-deps installs it)\n");
                return 1;
            }
            display = ownX.display;
        }
        // The platform and display are replaced, not just appended, so that neither name is listed
        // twice.
        std::vector<std::string> outsideEnv;
        for (const std::string& kv : env)
            if (kv.rfind("QT_QPA_PLATFORM=", 0) != 0 && kv.rfind("DISPLAY=", 0) != 0)
                outsideEnv.push_back(kv);
        outsideEnv.push_back("QT_QPA_PLATFORM=xcb");
        outsideEnv.push_back("DISPLAY=" + display);
        // Without --stay the bare program would quit after its first frame, before its memory
        // could be read. The titles must equal those the programs give their windows, as the
        // search is for the exact title.
        OutsideSubject bareOut{{bare, "--stay"}, "bare", {}, {}, 0};
        OutsideSubject granivoOut{{granivo}, "Granivo", {}, {}, 0};
        runOutside(bareOut, outsideEnv);   // warm the page cache
        runOutside(granivoOut, outsideEnv);
        // Drops the figures and failures of the two warming runs.
        bareOut.ms.clear(), bareOut.mib.clear(), granivoOut.ms.clear(), granivoOut.mib.clear();
        bareOut.failures = granivoOut.failures = 0;
        for (int i = 0; i < outsideRuns; ++i) {
            // Even rounds start with the bare window and odd ones with granivo_new, so neither
            // always runs first.
            OutsideSubject& first = i % 2 ? granivoOut : bareOut;
            OutsideSubject& second = i % 2 ? bareOut : granivoOut;
            runOutside(first, outsideEnv);
            runOutside(second, outsideEnv);
        }
        // The lowest and highest value, such as "101.2-118.7". An empty list gives "-", as there
        // is no element to dereference.
        const auto spread = [](const std::vector<double>& v) {
            char text[64];
            if (v.empty())
                return std::string("-");
            std::snprintf(text, sizeof text, "%.1f-%.1f", *std::min_element(v.begin(), v.end()),
                          *std::max_element(v.begin(), v.end()));
            return std::string(text);
        };
        std::printf("\nas a user sees it, from outside (X11 under Xvfb, xdotool): spawn to the window mapped and "
                    "visible,\npeak memory 0.3 s after it; median of %d runs, alternated\n",
                    outsideRuns);
        std::printf("%-24s %18s %18s %16s %16s\n", "program", "window shown (ms)", "peak memory (MiB)", "range (ms)",
                    "range (MiB)");
        for (const OutsideSubject* o : {&bareOut, &granivoOut})
            std::printf("%-24s %18.1f %18.1f %16s %16s\n", o == &bareOut ? "bare Qt window" : "granivo_new",
                        median(o->ms), median(o->mib), spread(o->ms).c_str(), spread(o->mib).c_str());
        std::printf("%-24s %18.2f %18.2f   (target: at most 1.25 and 1.60)\n", "ratio, from outside",
                    ratio(median(granivoOut.ms), median(bareOut.ms)), ratio(median(granivoOut.mib), median(bareOut.mib)));
        outsideFailures = bareOut.failures + granivoOut.failures;
        if (outsideFailures)
            std::fprintf(stderr, "runs from outside without a window shown: bare %d, granivo_new %d\n",
                         bareOut.failures, granivoOut.failures);
    }
    const int otherFailures = against.empty() ? 0 : subjects[3].result.failures;
    if (outsideFailures)
        return 1;
    // The table has been printed by now even if runs failed; the status tells a calling script
    // that some figures rest on fewer runs.
    if (b.failures || g.failures || a.failures || otherFailures) {
        std::fprintf(stderr,
                     "runs without their frame: bare %d, granivo_new %d, granivo_new's app root %d, other build %d\n",
                     b.failures, g.failures, a.failures, otherFailures);
        return 1;
    }
    return 0;
}
