// The feed at scale. For each size, in a process of its own (so that peak memory is that size's):
// a sandbox seeded with N products (0: the default seed), the home page built offscreen against
// it, and
//   - the time from the process start to a filled feed (cards on screen), and from the
//     catalogue request to it;
//   - where that time goes: the moments of the catalogue's load from its request (first byte,
//     body done, read started and done, indexed, handed to the UI thread, put in the store, feed
//     filled), how long the records' readers took, and the rate of the whole read (text bytes
//     per ms from the read's start to the last record read);
//   - how late a 10 ms timer on the UI thread fired at worst from the request to the filled feed
//     (the window takes no input while it is late);
//   - ms per search key while "apple" is typed key by key (filter and redraw), and the filter alone;
//   - ms per sort for each of the five sorts over the whole catalogue;
//   - the whole feed scrolled through with every card shown: ms per step and the steps whose view
//     showed a cell without its card;
//   - peak resident memory of the client.
// With several sizes it ends with the start-to-filled ratio of each size to the default seed.
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "feed/home_feed_page.h"
#include "feed/product_card.h"
#include "feed/values/feed_index.h"
#include "home/my_home_page.h"
#include "kit/top_notification.h"
#include "services/api_service.h"
#include "services/catalogue_store.h"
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
        // Waits for the next event (the 10 ms ticker comes at the latest) rather than spinning:
        // a spinning loop takes a core from the threads that read the catalogue.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The moments of the catalogue's load, in ms since the start; -1 until they come. Set on the
// threads where they happen.
struct Moments {
    std::atomic<qint64> sent{-1}, firstByte{-1}, bodyDone{-1}, readStarted{-1}, read{-1}, indexed{-1}, handedOver{-1},
        stored{-1};
    std::atomic<qint64> readingNs{0};
};
Moments g_moments;

void note(std::atomic<qint64>& moment) {
    qint64 unset = -1;
    moment.compare_exchange_strong(unset, g_sinceStart.elapsed());
}

// The client's network layer, which notes when the catalogue's request goes out and its first
// byte comes.
class NotingNetwork : public QNetworkAccessManager {
protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override {
        QNetworkReply* reply = QNetworkAccessManager::createRequest(op, request, data);
        if (request.url().path().endsWith(QLatin1String("/products"))) {
            note(g_moments.sent);
            connect(reply, &QIODevice::readyRead, reply, [] { note(g_moments.firstByte); });
        }
        return reply;
    }
};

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
    QStringList arguments{"--port", "0", "--db", dir.filePath("state.db"), "--reset", "--quiet"};
    if (products > 0)
        arguments << "--products" << QString::number(products);
    server.start(QStringLiteral(GRANIVO_SANDBOX_BIN), arguments);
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
    NotingNetwork network;
    ApiService::setNetworkAccessManager(&network);
    using Mark = catalogue::CatalogueStore::FetchMark;
    catalogue::CatalogueStore::setFetchMarkHookForTesting([](Mark at, qint64 ns) {
        switch (at) {
        case Mark::BodyDone: note(g_moments.bodyDone); break;
        case Mark::ReadStarted: note(g_moments.readStarted); break;
        case Mark::Read:
            if (g_moments.read < 0)
                g_moments.readingNs = ns;
            note(g_moments.read);
            break;
        case Mark::Indexed: note(g_moments.indexed); break;
        case Mark::HandedOver: note(g_moments.handedOver); break;
        }
    });
    QWidget window;
    window.resize(1280, 800);
    new TopNotificationOverlay(&window);
    g_sinceStart.restart();
    auto* page = new MyHomePage(&window);
    page->setGeometry(0, 0, 1280, 800);
    window.show();
    MyHomePageState* state = page->state();
    // Everything in view from the start: the generated catalogues lie all over the map, and a feed
    // that hides them behind the default radius has no cards to fill.
    state->feedState().radiusKm = 9999;
    qint64 requestAt = -1;
    QObject::connect(&state->catalogue, &catalogue::CatalogueStore::changed, state, [] { note(g_moments.stored); });
    QObject::connect(state, &MyHomePageState::changed, state, [&] {
        if (requestAt < 0 && state->feedState().isLoading)
            requestAt = g_sinceStart.elapsed();
    });
    // A 10 ms timer on the UI thread: its worst lateness from the request to the filled feed.
    constexpr qint64 tickMs = 10;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    qint64 lastTick = -1, worstLateMs = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = g_sinceStart.elapsed();
        if (requestAt >= 0 && lastTick >= 0)
            worstLateMs = std::max(worstLateMs, now - lastTick - tickMs);
        lastTick = now;
    });
    ticker.start(tickMs);
    const bool filled = waitFor(
        [&] {
            auto* feed = window.findChild<HomeFeedPage*>();
            return !state->showIntro && !state->feedState().isLoading && !state->catalogue.isEmpty() && feed && !feed->builtCards().isEmpty();
        },
        180'000);
    const qint64 fillMs = g_sinceStart.elapsed();
    // The tick due when the feed filled counts too.
    if (lastTick >= 0)
        worstLateMs = std::max(worstLateMs, fillMs - lastTick - tickMs);
    ticker.stop();
    if (!filled) {
        auto* feed = window.findChild<HomeFeedPage*>();
        std::fprintf(stderr, "%d products: the feed did not fill (intro %d, loading %d, %d products held, %d cards, radius %.0f km)%s%s\n",
                     products, int(state->showIntro), int(state->feedState().isLoading), int(state->catalogue.size()),
                     feed ? int(feed->builtCards().size()) : -1, state->feedState().radiusKm,
                     state->feedState().productsLoadFailure ? ": " : "",
                     state->feedState().productsLoadFailure ? qPrintable(state->feedState().productsLoadFailure->sentence) : "");
        return 1;
    }

    // Everything in view, so that search and sort work on the whole catalogue.
    state->feedState().radiusKm = 9999;
    state->filterProducts();
    const QString word = QStringLiteral("apple");
    std::vector<double> keys, filterOnly;
    feed::FilterInputs inputs;
    inputs.radiusKm = 9999;
    for (int round = 0; round < 3; ++round) {
        for (int i = 1; i <= word.size(); ++i) {
            state->feedState().searchQuery = word.left(i);
            keys.push_back(msOf([&] { state->filterProducts(); }));
            inputs.searchQuery = word.left(i);
            filterOnly.push_back(msOf([&] { (void)state->catalogue.index().filter(inputs); }));
        }
        state->feedState().searchQuery.clear();
        state->filterProducts();
    }
    std::vector<std::pair<QString, double>> sorts;
    for (const char* option : {"name_asc", "name_desc", "price_asc", "price_desc", "unit"}) {
        state->feedState().sortOption = QString::fromLatin1(option);
        double best = 1e9;
        for (int round = 0; round < 3; ++round)
            best = std::min(best, msOf([&] { state->applySorting(); }));
        sorts.emplace_back(state->feedState().sortOption, best);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    if (products > 0)
        std::printf("%d products\n", products);
    else
        std::printf("default seed (%d products)\n", int(state->catalogue.size()));
    std::printf("  catalogue on the wire:       %lld bytes compressed (%lld plain)\n", (long long)gzipBytes,
                (long long)plainBytes);
    std::printf("  start to filled feed:        %lld ms (catalogue request to filled: %lld ms)\n", (long long)fillMs,
                (long long)(requestAt >= 0 ? fillMs - requestAt : -1));
    {
        // Each moment after the request, and the step from the moment before.
        const qint64 from = g_moments.sent >= 0 ? g_moments.sent.load() : requestAt;
        qint64 last = from;
        const auto step = [&](const char* name, qint64 at) {
            if (at < 0) {
                std::printf("    %-22s -\n", name);
                return;
            }
            std::printf("    %-22s +%5lld ms  (step %4lld ms)\n", name, (long long)(at - from), (long long)(at - last));
            last = at;
        };
        std::printf("  the load from its request (at %lld ms since the start):\n", (long long)from);
        step("first byte", g_moments.firstByte);
        step("body done", g_moments.bodyDone);
        step("read started", g_moments.readStarted);
        step("records read", g_moments.read);
        step("indexed", g_moments.indexed);
        step("handed to the UI", g_moments.handedOver);
        step("in the store", g_moments.stored);
        step("feed filled", fillMs);
        if (g_moments.read >= 0 && g_moments.readStarted >= 0)
            std::printf("    of the read: records %.0f ms (from the first batch handed to the readers to the last "
                        "one read)\n",
                        g_moments.readingNs / 1e6);
    }
    if (g_moments.read > g_moments.readStarted && g_moments.readStarted >= 0) {
        // The whole read: expanding the text and reading its records, which run side by side.
        const qint64 readMs = g_moments.read - g_moments.readStarted;
        std::printf("  records read:                %.0f MB/s (%lld bytes of text in %lld ms, from the read's start "
                    "to the last record)\n",
                    double(plainBytes) / double(readMs) / 1e3, (long long)plainBytes, (long long)readMs);
    }
    std::printf("  UI timer lateness, load:     worst %lld ms\n", (long long)worstLateMs);
    std::printf("  search key (filter + redraw): median %.2f ms, worst %.2f ms\n", median(keys),
                *std::max_element(keys.begin(), keys.end()));
    std::printf("  search key (filter alone):   median %.2f ms\n", median(filterOnly));
    for (const auto& [option, ms] : sorts)
        std::printf("  sort %-10s               %.2f ms\n", qPrintable(option), ms);
    std::printf("  peak memory:                 %.0f MiB\n", peakMiB());
    // Last (its cards are not in the peak above): the whole feed scrolled through, a view or a
    // few at a time, every card shown (as if "show more" had been pressed until the end): the worst step
    // (the scroll, the cards it makes and the view's repaint) and the steps whose view showed a
    // cell without its card.
    struct Scroll {
        int steps = 0, lacking = 0, stride = 1;
        double worstMs = 0, medianMs = 0;
        qsizetype cells = 0;
    } scroll;
    {
        state->feedState().sortOption = QStringLiteral("name_asc");
        state->filterProducts();
        state->feedState().visibleProductCount = int(state->feedState().filteredProducts.size());
        state->feedState().notifyChanged();
        QCoreApplication::processEvents();
        auto* feed = window.findChild<HomeFeedPage*>();
        auto* area = feed ? feed->findChild<QScrollArea*>() : nullptr;
        if (area) {
            QScrollBar* bar = area->verticalScrollBar();
            QWidget* view = area->viewport();
            std::vector<double> steps;
            scroll.cells = state->feedState().visibleProductCount;
            // A view at a time; a long feed at most kSteps places spread over its whole length
            // (every few views, each a jump that makes a whole view of cards).
            constexpr int kSteps = 1500;
            const int page = std::max(1, view->height());
            const int stride = std::max(page, int((qint64(bar->maximum()) + kSteps - 1) / kSteps));
            scroll.stride = stride / page;
            for (int value = 0;; value += stride) {
                const int at = std::min(value, bar->maximum());
                // A frame: the scroll, what it posted (the new cards' layout and polish), the paint.
                steps.push_back(msOf([&] {
                    bar->setValue(at);
                    QCoreApplication::sendPostedEvents();
                    view->repaint();
                }));
                // The cards in view, by rows: each row but the last full, rows one after another
                // from the view's top to its bottom (or the grid's ends).
                const QRect seen(0, at, view->width(), view->height());
                QMap<int, int> rows;   // top -> cards
                int rowStep = 0;
                for (ProductCard* card : feed->builtCards())
                    if (card->isVisible() && card->geometry().intersects(seen))
                        ++rows[card->geometry().top()];
                for (ProductCard* card : feed->builtCards())
                    rowStep = std::max(rowStep, card->geometry().height());
                bool whole = !rows.isEmpty() || at > 0;
                int columns = 0, previous = -1;
                for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
                    columns = std::max(columns, it.value());
                    if (previous >= 0 && it.key() - previous > rowStep + 40)
                        whole = false;   // a row missing between two
                    previous = it.key();
                }
                const auto last = std::prev(rows.cend());
                for (auto it = rows.cbegin(); it != rows.cend(); ++it)
                    if (it.value() < columns && it != last)
                        whole = false;   // a card missing in a row
                if (!rows.isEmpty()) {
                    // A gap above the first row in view or below the last (but the grid's own ends).
                    if (rows.firstKey() > at + 40 && rows.firstKey() - rowStep - 40 > 0 && at > 0 && rows.firstKey() > rowStep + 400)
                        whole = false;
                    if (last.key() + rowStep + 40 < at + view->height() && at < bar->maximum())
                        whole = false;
                }
                if (!whole)
                    ++scroll.lacking;
                // The cards scrolled away go now, as the event loop would let them.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                if (at >= bar->maximum())
                    break;
            }
            scroll.steps = int(steps.size());
            scroll.worstMs = *std::max_element(steps.begin(), steps.end());
            std::sort(steps.begin(), steps.end());
            scroll.medianMs = steps[steps.size() / 2];
            bar->setValue(0);
        }
        state->feedState().visibleProductCount = 20;
        state->feedState().notifyChanged();
    }
    std::printf("  scroll through the feed:     %d steps of %d view(s) over %lld cards, median %.2f ms, worst %.2f ms; "
                "steps with a cell in view lacking its card: %d\n",
                scroll.steps, scroll.stride, (long long)scroll.cells, scroll.medianMs, scroll.worstMs, scroll.lacking);
    std::fflush(stdout);
    return 0;
}

}  // namespace

// Runs one size in a process of its own, echoing its report; returns its start-to-filled time.
std::optional<long long> runChild(const char* self, int n, int* failures) {
    const std::string command = std::string("'") + self + "' --sizes " + std::to_string(n);
    FILE* child = popen(command.c_str(), "r");
    if (!child) {
        ++*failures;
        return std::nullopt;
    }
    std::optional<long long> fill;
    char line[512];
    while (std::fgets(line, sizeof line, child)) {
        std::fputs(line, stdout);
        long long ms = 0;
        if (std::sscanf(line, "  start to filled feed: %lld ms", &ms) == 1)
            fill = ms;
    }
    std::fflush(stdout);
    const int status = pclose(child);
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        ++*failures;
    return fill;
}

int main(int argc, char** argv) {
    g_sinceStart.start();
    QList<int> sizes{0, 10000, 50000};
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--sizes") {
            sizes.clear();
            for (const QByteArray& s : QByteArray(argv[i + 1]).split(','))
                sizes << s.toInt();
        }
    if (sizes.size() > 1) {
        // One process per size: each one's peak memory is its own.
        int failures = 0;
        const QByteArray self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().toLocal8Bit();
        std::vector<std::pair<int, std::optional<long long>>> fills;
        for (int n : sizes)
            fills.emplace_back(n, runChild(self.constData(), n, &failures));
        const auto seed = std::find_if(fills.begin(), fills.end(), [](const auto& f) { return f.first == 0; });
        if (seed != fills.end() && seed->second && *seed->second > 0)
            for (const auto& [n, ms] : fills)
                if (n > 0 && ms)
                    std::printf("start to filled feed, %d products / default seed: %.2f\n", n,
                                double(*ms) / double(*seed->second));
        return failures ? 1 : 0;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QApplication app(argc, argv);
    return runOne(sizes.value(0, 10000));
}
