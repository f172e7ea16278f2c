// Start-up benchmark: spawns each program several times on the offscreen platform, takes the time
// from spawning to the first-frame marker on its standard output and the peak resident memory,
// and prints the medians side by side with their ratio.
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Sample {
    double ms = 0;
    double mib = 0;
    bool ok = false;
};

Sample runOnce(const std::string& program, const std::vector<std::string>& env) {
    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return {};
    }
    Sample s;
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) {
        text.append(buf, size_t(n));
        if (!s.ok && text.find("granivo-first-frame") != std::string::npos) {
            s.ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            s.ok = true;
        }
    }
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    s.mib = double(usage.ru_maxrss) / 1024.0;
    return s;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

struct Result {
    double ms = 0;
    double mib = 0;
    int failures = 0;
};

Result measure(const std::string& program, const std::vector<std::string>& env, int runs) {
    runOnce(program, env); // warm the page cache
    std::vector<double> ms, mib;
    Result r;
    for (int i = 0; i < runs; ++i) {
        const Sample s = runOnce(program, env);
        if (!s.ok) {
            ++r.failures;
            continue;
        }
        ms.push_back(s.ms);
        mib.push_back(s.mib);
    }
    r.ms = median(ms);
    r.mib = median(mib);
    return r;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 9;
    std::string granivo = GRANIVO_NEW_BIN;
    std::string bare = GRANIVO_BARE_BIN;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--program") && i + 1 < argc)
            granivo = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--runs N] [--program path/to/granivo_new]\n", argv[0]);
            return 2;
        }
    }

    // A private home, config and runtime folder: the benchmark leaves the user's files alone.
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home.filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        bool keep = true;
        for (const char* drop : {"QT_QPA_PLATFORM=", "HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=",
                                 "XDG_RUNTIME_DIR=", "GRANIVO_STARTUP_PROBE="})
            keep = keep && kv.rfind(drop, 0) != 0;
        if (keep) env.push_back(kv);
    }
    const std::string h = home.path().toStdString();
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("GRANIVO_STARTUP_PROBE=1");
    env.push_back("HOME=" + h);
    env.push_back("XDG_CONFIG_HOME=" + h + "/config");
    env.push_back("XDG_DATA_HOME=" + h + "/data");
    env.push_back("XDG_RUNTIME_DIR=" + h + "/run");

    const Result b = measure(bare, env, runs);
    const Result g = measure(granivo, env, runs);
    std::printf("start-up on the offscreen platform, median of %d runs\n", runs);
    std::printf("%-14s %18s %18s\n", "program", "first frame (ms)", "peak memory (MiB)");
    std::printf("%-14s %18.1f %18.1f\n", "bare Qt window", b.ms, b.mib);
    std::printf("%-14s %18.1f %18.1f\n", "granivo_new", g.ms, g.mib);
    const double rt = b.ms > 0 ? g.ms / b.ms : 0;
    const double rm = b.mib > 0 ? g.mib / b.mib : 0;
    std::printf("%-14s %18.2f %18.2f   (target: at most 1.50)\n", "ratio", rt, rm);
    if (b.failures || g.failures) {
        std::fprintf(stderr, "runs without a first frame: bare %d, granivo_new %d\n", b.failures, g.failures);
        return 1;
    }
    return 0;
}
