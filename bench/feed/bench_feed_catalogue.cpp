// The feed at scale. For each size, in a process of its own (so that peak memory is that size's):
// a sandbox seeded with N products, the home page built offscreen against it, and
//   - the time from the process start to a filled feed (cards on screen), and from the
//     catalogue request to it;
//   - ms per search key while "apple" is typed key by key (filter and redraw), and the filter alone;
//   - ms per sort for each of the five sorts over the whole catalogue;
//   - peak resident memory of the client.
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "feed/home_feed_page.h"
#include "feed/values/feed_index.h"
#include "home/my_home_page.h"
#include "kit/top_notification.h"
#include "services/api_service.h"
#include "services/safe_prefs.h"

namespace {

QElapsedTimer g_sinceStart;

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

double msOf(const std::function<void()>& work) {
    QElapsedTimer t;
    t.start();
    work();
    return t.nsecsElapsed() / 1e6;
}

int runOne(int products) {
    QTemporaryDir dir;
    QProcess server;
    server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    server.start(QStringLiteral(GRANIVO_SANDBOX_BIN), {"--port", "0", "--db", dir.filePath("state.db"), "--reset", "--quiet",
                                                     "--products", QString::number(products)});
    int port = 0;
    QByteArray out;
    static const QRegularExpression re(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
    for (int i = 0; i < 1200 && port == 0; ++i) {
        server.waitForReadyRead(100);
        out += server.readAllStandardOutput();
        if (auto m = re.match(QString::fromUtf8(out)); m.hasMatch())
            port = m.captured(1).toInt();
    }
    if (port == 0) {
        std::fprintf(stderr, "the sandbox did not start\n");
        return 1;
    }
    const QString base = QStringLiteral("http://127.0.0.1:%1/api").arg(port);
    // The sandbox builds its catalogue reply once; that is the server's time, not the client's.
    QProcess::execute(QStringLiteral("curl"), {"-s", "-o", "/dev/null", base + "/products"});
    // The catalogue reply's bytes on the wire, asked as the client asks (Qt's Accept-Encoding).
    const auto wireBytes = [&](const QString& acceptEncoding) {
        QProcess curl;
        curl.start(QStringLiteral("curl"), {"-s", "-o", "/dev/null", "-w", "%{size_download}", "-H",
                                            "Accept-Encoding: " + acceptEncoding, base + "/products"});
        curl.waitForFinished(60000);
        return curl.readAllStandardOutput().toLongLong();
    };
    const qint64 gzipBytes = wireBytes(QStringLiteral("gzip, deflate"));
    const qint64 plainBytes = wireBytes(QStringLiteral("identity"));

    SafePrefs::resetForTesting(dir.filePath(QStringLiteral("prefs.json")));
    ApiService::setBaseUrlForTesting(base);
    QWidget window;
    window.resize(1280, 800);
    new TopNotificationOverlay(&window);
    g_sinceStart.restart();
    auto* page = new MyHomePage(&window);
    page->setGeometry(0, 0, 1280, 800);
    window.show();
    MyHomePageState* state = page->state();
    qint64 requestAt = -1;
    QObject::connect(state, &MyHomePageState::changed, state, [&] {
        if (requestAt < 0 && state->isLoading)
            requestAt = g_sinceStart.elapsed();
    });
    const bool filled = waitFor(
        [&] {
            auto* feed = window.findChild<HomeFeedPage*>();
            return !state->showIntro && !state->isLoading && !state->products.isEmpty() && feed && !feed->builtCards().isEmpty();
        },
        180'000);
    const qint64 fillMs = g_sinceStart.elapsed();
    if (!filled) {
        std::fprintf(stderr, "%d products: the feed did not fill\n", products);
        return 1;
    }

    // Everything in view, so that search and sort work on the whole catalogue.
    state->radiusKm = 9999;
    state->filterProducts();
    const QString word = QStringLiteral("apple");
    std::vector<double> keys, filterOnly;
    feed::FilterInputs inputs;
    inputs.radiusKm = 9999;
    for (int round = 0; round < 3; ++round) {
        for (int i = 1; i <= word.size(); ++i) {
            state->searchQuery = word.left(i);
            keys.push_back(msOf([&] { state->filterProducts(); }));
            inputs.searchQuery = word.left(i);
            filterOnly.push_back(msOf([&] { (void)state->feedIndex.filter(inputs); }));
        }
        state->searchQuery.clear();
        state->filterProducts();
    }
    std::vector<std::pair<QString, double>> sorts;
    for (const char* option : {"name_asc", "name_desc", "price_asc", "price_desc", "unit"}) {
        state->sortOption = QString::fromLatin1(option);
        double best = 1e9;
        for (int round = 0; round < 3; ++round)
            best = std::min(best, msOf([&] { state->applySorting(); }));
        sorts.emplace_back(state->sortOption, best);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    std::printf("%d products\n", products);
    std::printf("  catalogue on the wire:       %lld bytes compressed (%lld plain)\n", (long long)gzipBytes,
                (long long)plainBytes);
    std::printf("  start to filled feed:        %lld ms (catalogue request to filled: %lld ms)\n", (long long)fillMs,
                (long long)(requestAt >= 0 ? fillMs - requestAt : -1));
    std::printf("  search key (filter + redraw): median %.2f ms, worst %.2f ms\n", median(keys),
                *std::max_element(keys.begin(), keys.end()));
    std::printf("  search key (filter alone):   median %.2f ms\n", median(filterOnly));
    for (const auto& [option, ms] : sorts)
        std::printf("  sort %-10s               %.2f ms\n", qPrintable(option), ms);
    std::printf("  peak memory:                 %.0f MiB\n", peakMiB());
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    g_sinceStart.start();
    QList<int> sizes{10000, 50000};
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--sizes") {
            sizes.clear();
            for (const QByteArray& s : QByteArray(argv[i + 1]).split(','))
                sizes << s.toInt();
        }
    if (sizes.size() > 1) {
        // One process per size: each one's peak memory is its own.
        int failures = 0;
        for (int n : sizes) {
            const pid_t pid = fork();
            if (pid == 0) {
                const QByteArray one = QByteArray::number(n);
                execl("/proc/self/exe", argv[0], "--sizes", one.constData(), static_cast<char*>(nullptr));
                _exit(127);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            failures += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        return failures ? 1 : 0;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QApplication app(argc, argv);
    return runOne(sizes.value(0, 10000));
}
