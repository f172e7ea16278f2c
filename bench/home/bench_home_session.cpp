// Sign-in and sign-out on the home page: the real home page in an offscreen window, the backend
// faked on loopback. Each round signs in (password, then the second-factor code) and out again
// while the Home page is on screen; the program prints how often the workspace and each page were
// built and drawn, and the process CPU time of each phase (medians over the rounds).
//
// Run: build/<preset>/bench-bin/bench_home_session [--rounds N] [--products N] [--paths]
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "toolkit/home_render_stats.h"
#include "home/my_home_page.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_text_field.h"
#include "kit/top_notification.h"
#include "services/api_service.h"
#include "services/safe_prefs.h"
#include "signin/security_verification_modal.h"
#include "signin/session_flows.h"
#include "signin/sign_out_confirm_sheet.h"
#include "support/fake_http_server.h"
#include "support/in_memory_credential_store.h"
#include "toolkit/animation.h"

namespace {

using Reply = FakeHttpServer::Reply;

// CLOCK_PROCESS_CPUTIME_ID sums the CPU time of every thread in the process, so the fake server's
// work is counted too, while time spent asleep in a wait is not. Only differences between two
// calls are meaningful. For example, 2 s and 500000000 ns give 2500.0.
double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// Lets a JSON object be written as a nested brace list. If a key is repeated, the last value wins,
// because insert() replaces the earlier one.
QVariantMap obj(std::initializer_list<std::pair<QString, QVariant>> pairs) {
    QVariantMap m;
    for (const auto& [k, v] : pairs)
        m.insert(k, v);
    return m;
}

// The products depend only on their index, so runs with the same count load identical data. Ids
// start at 1, and a count of 0 gives an empty list. For i = 9 the seller is farm2, the category
// Dairy & Eggs (9 % 4 = 1), the incoterm EXW and the price "11.5".
QVariantList catalogue(int count) {
    QVariantList list;
    static const QStringList categories{QStringLiteral("Fruits & Vegetables"), QStringLiteral("Dairy & Eggs"),
                                        QStringLiteral("Honey"), QStringLiteral("Cheese")};
    for (int i = 1; i <= count; ++i) {
        list.append(obj({{"id", i},
                         {"name", QStringLiteral("Product %1").arg(i)},
                         {"seller_name", QStringLiteral("farm%1").arg(i % 7)},
                         {"username", QStringLiteral("farm%1").arg(i % 7)},
                         {"category", categories.at(i % categories.size())},
                         {"incoterm", i % 2 ? "EXW" : "FCA"},
                         {"variants", QVariantList{obj({{"price", QString::number(2.5 + i % 13)},
                                                        {"unit", "kg"},
                                                        {"stock", 100 + i},
                                                        {"minOrder", 1},
                                                        {"mainCategory", categories.at(i % categories.size())}})}}}));
    }
    return list;
}

// Replies are registered per method and path, so the user name, password and code typed in a round
// do not select the answer. The whole catalogue is generated here, before any phase is timed.
void script(FakeHttpServer& server, int products) {
    const auto api = [](const char* path) { return QStringLiteral("/api") + QString::fromLatin1(path); };
    const QVariantMap user = obj({{"id", 7}, {"username", "ada"}, {"name", "Ada L"}, {"email", "ada@farm.example"}});
    // A path without a scripted reply gets this 404.
    server.setFallback(Reply::json(404, obj({{"success", false}, {"message", "Not Found"}})));
    server.on("GET", api("/products"), Reply::json(200, obj({{"success", true}, {"products", catalogue(products)}})));
    // Login answers without an access token and demands the second factor; the token comes from
    // verify-2fa below. This is what makes the code sheet appear that each round waits for.
    server.on("POST", api("/auth/login"),
              Reply::json(200, obj({{"success", true}, {"requiresTwoFactor", true}, {"username", "ada"}})));
    server.on("POST", api("/auth/verify-2fa"),
              Reply::json(200, obj({{"success", true}, {"accessToken", "tok-bench-2fa"}, {"user", user}})));
    server.on("GET", api("/users/profile"), Reply::json(200, obj({{"success", true}, {"user", user}})));
    server.on("GET", api("/payment-methods"), Reply::json(200, obj({{"success", true}, {"paymentMethods", QVariantList{}}})));
    server.on("GET", api("/stripe/payment-methods"), Reply::json(200, obj({{"success", true}, {"paymentMethods", QVariantList{}}})));
    server.on("GET", api("/stripe/transactions"), Reply::json(200, obj({{"success", true}, {"transactions", QVariantList{}}})));
    server.on("GET", api("/cart/summary"), Reply::json(200, obj({{"success", true}, {"totalItems", 3}})));
    server.on("GET", api("/users/favorites"), Reply::json(200, obj({{"success", true}, {"favorites", QVariantList{3, 5}}})));
    server.on("GET", api("/users/following"), Reply::json(200, obj({{"success", true}, {"following", QVariantList{}}})));
    server.on("GET", api("/addresses"), Reply::json(200, obj({{"success", true}, {"addresses", QVariantList{}}})));
}

// Waits until cond holds and then until no request has reached the server for quietMs.
bool settle(FakeHttpServer& server, const std::function<bool()>& cond, int quietMs = 300, int timeoutMs = 20000) {
    // Started before the first wait, so that the condition and the quiet period share one time
    // limit.
    QElapsedTimer total;
    total.start();
    if (!QTest::qWaitFor(cond, timeoutMs))
        return false;
    // Counting starts only once cond holds; requests sent before that do not matter. cond is not
    // tested again afterwards.
    int seen = server.requestCount();
    QElapsedTimer quiet;
    quiet.start();
    // With the defaults, if cond holds at 2.0 s and the last request arrives at 2.1 s, the
    // function returns at about 2.4 s. Requests that keep coming less than quietMs apart end in
    // false at the time limit.
    while (quiet.elapsed() < quietMs) {
        if (total.elapsed() > timeoutMs)
            return false;
        // qWait keeps the event loop running, so replies, follow-up requests and repaints proceed
        // during the quiet period.
        QTest::qWait(10);
        if (server.requestCount() != seen) {
            seen = server.requestCount();
            quiet.restart();
        }
    }
    return true;
}

// Polls the widget tree below root, at any depth, while events are processed, for up to 10 s.
// Returns null if no T turns up, so callers must check. The widget stays owned by its parent.
template <typename T>
T* waitForChild(QWidget* root) {
    T* found = nullptr;
    (void)QTest::qWaitFor([&] { return (found = root->findChild<T*>()) != nullptr; }, 10000);
    return found;
}

// Takes its argument by value because it sorts it; the caller's samples keep their round order. An
// odd count gives the middle value, an even count the mean of the middle two: {4, 1, 3, 2} gives
// 2.5. No samples give 0.
double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Samples of one phase, sign-in or sign-out. Each call of record() appends one entry to every
// vector, so index n is the same round in all of them.
struct Phase {
    std::vector<double> cpu;
    std::vector<int> workspace;
    QMap<QString, std::vector<int>> builds;
    QMap<QString, std::vector<int>> renders;

    // Reads the global render counters as they stand, so home_render_stats::reset() must have been
    // called at the start of the phase; otherwise the counts of the previous phase would be
    // included.
    void record(double ms) {
        cpu.push_back(ms);
        workspace.push_back(home_render_stats::workspaceRenders());
        const auto b = home_render_stats::pageBuilds();
        const auto r = home_render_stats::pageRenders();
        for (const QString& page : {QStringLiteral("Home"), QStringLiteral("Orders"), QStringLiteral("Messages"),
                                    QStringLiteral("Favourites"), QStringLiteral("Account")}) {
            // A page that has no entry in the counters is recorded as 0, so idle rounds still
            // weigh in the median.
            builds[page].push_back(b.value(page));
            renders[page].push_back(r.value(page));
        }
    }
    void print(const char* name) const {
        // Converts to double first, so that an even number of rounds can give a half: {3, 4}
        // prints as 3.5.
        const auto med = [](const std::vector<int>& v) {
            std::vector<double> d(v.begin(), v.end());
            return median(d);
        };
        std::printf("%-9s cpu %8.1f ms   workspace renders %5.1f\n", name, median(cpu), med(workspace));
        // QMap iterates in key order, so the pages print alphabetically, not in the order record()
        // lists them. builds and renders hold the same keys.
        for (auto it = builds.cbegin(); it != builds.cend(); ++it)
            std::printf("          %-11s builds %4.1f   renders %5.1f\n", qPrintable(it.key()), med(it.value()),
                        med(renders.value(it.key())));
    }
};

} // namespace

int main(int argc, char** argv) {
    // The environment has to be set before QApplication is constructed, because Qt picks the
    // platform plugin there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false;qt.qpa.*=false");
    // HOME and the XDG directories point into a temporary directory, which keeps the user's own
    // settings out of the measurement and is removed when main returns.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    QApplication app(argc, argv);
    int rounds = 5;
    int products = 60;
    bool paths = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        // An option that takes a value is recognised only if another argument follows, and ++i
        // consumes that value. Text that is not a number parses as 0, so "--rounds abc" runs one
        // round.
        if (args[i] == QLatin1String("--rounds") && i + 1 < args.size())
            rounds = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--products") && i + 1 < args.size())
            products = std::max(0, args[++i].toInt());
        else if (args[i] == QLatin1String("--paths"))
            paths = true;
    }

    // Preferences, credentials and time factors are replaced before the page is created, so that
    // it never starts with the real ones.
    SafePrefs::resetForTesting(home.filePath(QStringLiteral("prefs.json")));
    SafePrefs::setDelayFactorForTesting(0);
    InMemoryCredentialStore::install();
    TopNotification::setTimeFactorForTesting(0.01);
    toolkit::setAnimationTimeScaleForTesting(0);
    MyHomePageState::setTimeScaleForTesting(0.01);
    MyHomePageState::setStartupEnabledForTesting(false);
    SignInFlow::setTimeScaleForTesting(0.01);

    FakeHttpServer server;
    QNetworkAccessManager manager;
    // The service is handed a pointer to a local object; it is cleared again at the end of main,
    // before the manager is destroyed.
    ApiService::setNetworkAccessManager(&manager);
    // The "/api" suffix must match the prefix that script() puts before each path, or requests
    // fall through to the 404.
    ApiService::setBaseUrlForTesting(server.origin() + QStringLiteral("/api"));
    ApiService::resetForTesting();
    script(server, products);

    // Declared after the server and the manager, so it is destroyed before them, taking the
    // overlay and the page, its children, with it.
    QWidget window;
    window.resize(1280, 720);
    new TopNotificationOverlay(&window);
    auto* page = new MyHomePage(&window);
    page->setGeometry(0, 0, 1280, 720);
    MyHomePageState* state = page->state();
    window.show();
    if (!QTest::qWaitForWindowExposed(&window) ||
        !settle(server, [state] { return !state->showIntro; })) {
        std::fprintf(stderr, "the home page did not come up\n");
        return 1;
    }
    // The catalogue is loaded before the rounds begin, so its first load is not part of any
    // sample.
    state->loadProducts(true);
    if (!settle(server, [state] { return !state->feedState().isLoading && !state->catalogue.isEmpty(); })) {
        std::fprintf(stderr, "the catalogue did not load\n");
        return 1;
    }

    // What each change of the home state said it touched, over all rounds.
    QMap<QString, int> kindsSeen;
    const bool showKinds = args.contains(QStringLiteral("--kinds"));
    // Connected after the catalogue has loaded, so only changes made during the rounds are
    // counted. The key is the flag value in hexadecimal: a change with bits 2 and 8 set counts
    // under "a".
    QObject::connect(state, &MyHomePageState::changed, state, [&kindsSeen](MyHomePageState::ChangeKinds kinds) {
        kindsSeen[QString::number(uint(kinds.toInt()), 16)]++;
    });
    Phase signIn, signOut;
    for (int round = 0; round < rounds; ++round) {
        // Drops the requests of start-up and of earlier rounds, so that the list printed for
        // --paths holds only this sign-in.
        server.clearRequests();
        home_render_stats::reset();
        double start = cpuMs();
        state->loginIdInput()->setText(QStringLiteral("ada"));
        state->passwordInput()->setText(QStringLiteral("pw-Secret-77"));
        state->login();
        auto* code = waitForChild<SecurityVerificationModal>(&window);
        if (!code) {
            std::fprintf(stderr, "no second-factor sheet\n");
            return 1;
        }
        // No button is pressed afterwards; the wait below relies on the filled-in code being
        // submitted by itself.
        code->codeController()->setText(QStringLiteral("12345678"));
        // Being logged in is not enough: the login field must also have been emptied, and then the
        // requests that follow sign-in must have died down, so their work falls into this phase.
        if (!settle(server, [state] { return state->session->isLoggedIn && state->loginIdInput()->text().isEmpty(); })) {
            std::fprintf(stderr, "sign-in did not complete\n");
            return 1;
        }
        // The time is read before record() runs, so the bookkeeping is not measured.
        signIn.record(cpuMs() - start);
        // Printed for the first round only and outside both timed phases. The set drops repeated
        // requests and has no fixed order.
        if (paths && round == 0) {
            QSet<QString> seen;
            for (const auto& r : server.requests())
                seen.insert(QString::fromLatin1(r.method) + QLatin1Char(' ') + r.path);
            for (const QString& p : seen)
                std::printf("  sign-in request: %s\n", qPrintable(p));
        }

        // Starts the counters afresh, so that sign-out does not inherit the builds and renders of
        // sign-in.
        home_render_stats::reset();
        start = cpuMs();
        state->logout();
        auto* confirm = waitForChild<SignOutConfirmSheet>(&window);
        if (!confirm) {
            std::fprintf(stderr, "no sign-out sheet\n");
            return 1;
        }
        // Calls the button's handler directly, without a simulated mouse click, so no pointer
        // events enter the measurement.
        confirm->confirmButton()->params().onPressed();
        if (!settle(server, [state] { return !state->session->isLoggedIn; })) {
            std::fprintf(stderr, "sign-out did not complete\n");
            return 1;
        }
        signOut.record(cpuMs() - start);
    }
    std::printf("home page sign-in and sign-out, %d rounds, %d products, on the Home page (medians)\n", rounds,
                products);
    signIn.print("sign-in");
    // These are totals over both phases and all rounds, not medians, although they appear between
    // the two tables.
    if (showKinds)
        for (auto it = kindsSeen.cbegin(); it != kindsSeen.cend(); ++it)
            std::printf("  changes of kinds 0x%s: %d\n", qPrintable(it.key()), it.value());
    signOut.print("sign-out");
    page->deleteLater();
    ApiService::setNetworkAccessManager(nullptr);
    return 0;
}
