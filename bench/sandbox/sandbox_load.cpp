// Load check: many concurrent clients read the catalogue and add to their carts; prints req/s and latency
// percentiles, then checks that no request failed and no cart line was lost. Exit code 1 on any fault.
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <httplib.h>

#include <signal.h>
#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

// Starts the sandbox as a child process on a temporary database, learns its port from its output,
// and gives each simulated client an account and a product whose stock covers its adds. One thread
// per client then waits at a common start signal, alternates reads with adds, and records its own
// latencies. After the threads are joined, the carts are read back and compared with what the adds
// should have left, and only then is the sandbox stopped and the result printed. Bad arguments end
// the run with exit code 2 before anything is started.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int clients = 200, perClient = 50;
    const QStringList args = app.arguments();
    static const char* const usage =
        "usage: bench_sandbox_load [--clients N] [--requests M]\n"
        "  --clients N    concurrent clients, one account each (default 200)\n"
        "  --requests M   requests per client, at least 2 (default 50)\n";
    bool bad = false;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if ((args[i] == "--clients" || args[i] == "--requests") && i + 1 < args.size()) {
            bool ok = false;
            // Text that is not a number is stored as 0, so the range check after the loop rejects
            // it along with values that are too small.
            const int n = args[i + 1].toInt(&ok);
            (args[i] == "--clients" ? clients : perClient) = ok ? n : 0;
            ++i;
        } else {
            // An option given last, without its value, also ends up here.
            bad = true;
        }
    }
    // The first add is a client's second request, so with a single request each cart would stay
    // empty and be counted as lost.
    if (bad || clients < 1 || perClient < 2) {
        std::fputs(usage, stderr);
        return 2;
    }

    // Declared before the process, so on every return the process object is destroyed before the
    // directory holding its database is removed.
    QTemporaryDir dir;
    QProcess server;
    // Runs in the child before the sandbox is executed: the kernel ends the sandbox if this
    // program dies without stopping it.
    server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    server.start(QStringLiteral(GRANIVO_SANDBOX_BIN),
                 {"--port", "0", "--db", dir.filePath("state.db"), "--reset", "--test-routes", "--quiet", "--threads", "256"});
    if (!server.waitForStarted(5000)) {
        std::fprintf(stderr, "cannot start the sandbox\n");
        return 1;
    }
    int port = 0;
    QByteArray out;
    static const QRegularExpression re(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
    // Output is accumulated because the line with the port may arrive in pieces; the wait lasts at
    // most about ten seconds.
    for (int i = 0; i < 100 && port == 0; ++i) {
        server.waitForReadyRead(100);
        out += server.readAllStandardOutput();
        if (auto m = re.match(QString::fromUtf8(out)); m.hasMatch())
            port = m.captured(1).toInt();
    }
    if (port == 0) {
        std::fprintf(stderr, "the sandbox did not report its port\n");
        return 1;
    }

    // One account per client, so every cart can be checked afterwards.
    std::vector<std::string> tokens;
    {
        httplib::Client cli("127.0.0.1", port);
        for (int i = 0; i < clients; ++i) {
            const std::string body = "{\"username\":\"load" + std::to_string(i) + "\"}";
            auto r = cli.Post("/__sandbox/users", body, "application/json");
            if (!r || r->status != 200) {
                std::fprintf(stderr, "cannot create account %d\n", i);
                return 1;
            }
            // Tokens are stored in client order, so index c is the account of client c both under
            // load and in the cart check.
            tokens.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object().value("accessToken").toString().toStdString());
        }
    }

    // Each client adds its product's minimum order every time, so the line stays within the
    // product's limits (the sandbox refuses a line below its minimum or above its stock).
    std::vector<int> products;
    // Runs parallel to products: the same index gives a product and the quantity of one add.
    std::vector<double> steps;
    {
        httplib::Client cli("127.0.0.1", port);
        auto r = cli.Get("/api/products");
        const QJsonArray list = r ? QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object().value("products").toArray() : QJsonArray();
        for (const QJsonValue& v : list) {
            const QJsonObject p = v.toObject();
            const QJsonObject first = p.value("variants").toArray().at(0).toObject();
            // The first variant is the one the clients add (variantIdx 0); fields it lacks fall
            // back to the product's own.
            const QJsonObject& line = first.isEmpty() ? p : first;
            const double step = std::max(1.0, line.value("minOrder").toDouble(p.value("minOrder").toDouble(1)));
            const double stock = line.value("stock").toDouble(p.value("stock").toDouble(0));
            // Stock has to cover all adds of one client: with 50 requests there are 25 adds, so a
            // step of 10 needs a stock of 250.
            if (line.value("alwaysAvailable").toBool(p.value("alwaysAvailable").toBool()) || stock >= step * (perClient / 2)) {
                products.push_back(p.value("id").toInt());
                steps.push_back(step);
            }
        }
        if (products.empty()) {
            std::fprintf(stderr, "the sandbox offers no product a client can add %d times\n", perClient / 2);
            return 1;
        }
    }
    // Clients wrap round the list: with 3 products, client 4 gets index 1.
    auto productOf = [&](int c) { return products[static_cast<size_t>(c) % products.size()]; };
    auto stepOf = [&](int c) { return steps[static_cast<size_t>(c) % steps.size()]; };

    // Sized before the threads start, and each thread writes only to its own element, so no lock
    // is needed.
    std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
    std::atomic<int> errors{0};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            httplib::Client cli("127.0.0.1", port);
            cli.set_keep_alive(true);
            cli.set_read_timeout(30, 0);
            const httplib::Headers auth = {{"Authorization", "Bearer " + tokens[static_cast<size_t>(c)]}};
            const std::string add = "{\"productId\":" + std::to_string(productOf(c)) + ",\"quantity\":" + std::to_string(stepOf(c)) +
                                    ",\"variantIdx\":0}";
            auto& lat = latencies[static_cast<size_t>(c)];
            lat.reserve(static_cast<size_t>(perClient));
            // Counted once the thread's setup is done; it then spins until go, so all clients
            // start together.
            ready++;
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < perClient; ++i) {
                const auto t0 = std::chrono::steady_clock::now();
                // Even turns read and odd turns add, which gives perClient / 2 adds rounded down:
                // 5 requests make 3 reads and 2 adds.
                auto r = i % 2 == 0 ? cli.Get("/api/products") : cli.Post("/api/cart/add", auth, add, "application/json");
                const auto t1 = std::chrono::steady_clock::now();
                lat.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                // A missing response counts as an error like any status but 200; its latency has
                // been recorded all the same.
                if (!r || r->status != 200)
                    errors++;
            }
        });
    }
    // Keeps thread creation out of the measured time.
    while (ready < clients)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto start = std::chrono::steady_clock::now();
    go = true;
    for (auto& t : threads)
        t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // Every client added the same line perClient/2 times: exactly one line of that many steps must be there.
    int lost = 0;
    {
        httplib::Client cli("127.0.0.1", port);
        for (int c = 0; c < clients; ++c) {
            auto r = cli.Get("/api/cart", {{"Authorization", "Bearer " + tokens[static_cast<size_t>(c)]}});
            const QJsonArray items = r ? QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object().value("cartItems").toArray() : QJsonArray();
            // The quantity must match exactly, for example 250 for 25 adds of 10; a cart that
            // could not be read gives an empty list and counts as lost.
            if (items.size() != 1 || items.at(0).toObject().value("quantity").toDouble() != stepOf(c) * (perClient / 2))
                ++lost;
        }
    }
    server.terminate();
    server.waitForFinished(5000);

    std::vector<double> all;
    for (auto& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    // Picks from the sorted latencies by rank, capped at the last one: of 10,000 samples, p50 is
    // the one at index 5000. The argument check guarantees at least two samples.
    auto pct = [&](double p) { return all[std::min(all.size() - 1, static_cast<size_t>(p * static_cast<double>(all.size())))]; };
    std::printf("sandbox load check: %d clients x %d requests (GET /products, POST /cart/add)\n", clients, perClient);
    std::printf("  requests   %zu in %.2f s  ->  %.0f req/s\n", all.size(), seconds, static_cast<double>(all.size()) / seconds);
    std::printf("  latency    p50 %.1f ms   p90 %.1f ms   p99 %.1f ms   max %.1f ms\n", pct(0.50), pct(0.90), pct(0.99), all.back());
    std::printf("  errors     %d\n  lost carts %d\n", errors.load(), lost);
    return errors == 0 && lost == 0 ? 0 : 1;
}
