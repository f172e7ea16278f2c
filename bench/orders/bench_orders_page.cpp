// The Orders page at scale. For each size, in a process of its own (so that peak memory is that
// size's), a server process of this program answers GET /api/orders with N orders in the shape
// the backend lists them, and the Orders page is built offscreen against it (1280 x 720):
//   - the time from showing the page to its first rows on screen, and to the page settled;
//   - the worst stall of the window's thread (the lateness of a 5 ms timer) while the page loads,
//     while it is scrolled through, while a poll brings one new order, and while it is sorted;
//   - whether the polled order reaches the open page, and how long it took;
//   - peak resident memory of the client.
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "orders/order_card.h"
#include "orders/orders_page.h"
#include "orders/orders_shell.h"
#include "orders/orders_views.h"
#include "orders/values/orders_store.h"
#include "services/api_service.h"
#include "services/display_settings.h"
#include "services/live_feeds.h"
#include "services/safe_prefs.h"

namespace {

// ---- the server ------------------------------------------------------------------------------

// The ids and references a real order carries differ from order to order (payment references,
// tracking numbers): without them the list compresses a hundredfold, which no backend's does and
// which the network layer refuses as a decompression bomb.
QString token(quint32 seed, int length) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString out;
    quint32 x = seed * 2654435761u + 12345u;
    for (int i = 0; i < length; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out += QLatin1Char(alphabet[x % 62]);
    }
    return out;
}

std::string orderJson(int id, int total) {
    static const char* const statuses[] = {"delivered", "confirmed", "pending", "in_transit", "cancelled", "completed", "accepted"};
    static const char* const names[] = {"Winter Wheat", "Forest Honey", "Young Edam", "Sunflower Oil", "Red Apples"};
    const char* status = statuses[id % 7];
    // Spread over the last 400 days, the newest last.
    const QDateTime at = QDateTime::currentDateTimeUtc().addSecs(-qint64(total - id) * 400 * 86400 / std::max(1, total));
    const int itemCount = 1 + id % 4;
    std::string items;
    double sum = 0;
    for (int i = 0; i < itemCount; ++i) {
        const double price = 2.5 + (id * 7 + i * 3) % 40;
        const double qty = 10 + (id + i) % 90;
        sum += price * qty;
        if (i)
            items += ',';
        items += QStringLiteral(R"({"productId":%1,"name":"%2","quantity":%3,"price":%4,"unit":"kg","variantIdx":0,"seller":"danube_grain","image_url":"http://127.0.0.1/images/products/%1/0.png"})")
                     .arg(1 + (id + i) % 300).arg(QLatin1String(names[(id + i) % 5])).arg(qty).arg(price)
                     .toStdString();
    }
    const QString address = QStringLiteral(R"({"id":3,"street":"Hauptstrasse","house_number":"12","city":"Vienna","postal_code":"1010","country":"Austria","lat":48.2,"lng":16.37})");
    QString split;
    // Every 40th order was split into two parts.
    if (id % 40 == 2)
        split = QStringLiteral(R"("parent_order_id":%1,"split_order_part":2,"split_order":true,)").arg(id - 1);
    return QStringLiteral(
               R"({"id":%1,"status":"%2",%3"username":"bench","seller_username":"danube_grain","created_at":"%4","order_date":"%4",)"
               R"("order_number":"GRV-%5","items":[%6],"payment_method_type":"card","subtotal":%7,"total_amount":%7,)"
               R"("commission_rate":0,"platform_commission":0,"seller_amount":%7,"requires_cleaning_certificate":0,)"
               R"("cleaning_certificate_fee":0,"payment_status":"%8","pickup_lat":47.5,"pickup_lng":19.04,)"
               R"("delivery_lat":48.2,"delivery_lng":16.37,"shippingAddress":%9,"shipping_address":%9,)"
               R"("shipping_type":"movanta","movanta":true,"shipping_estimate":120.5,"shipping_cost":0,"incoterm":"EXW",)"
               R"("buyer_pays_shipping":true,"seller_pays_shipping":false,"shipping_payment_status":"pending",)"
               R"("total_quantity":%10,"quantity_unit":"kg","waiting_free_minutes":15,"waiting_rate_per_hour":30,)"
               R"("buyer_waiting_charges":0,"waiting_charges_paid":false,"security_code":"%11","required_wagon_type":"box",)"
               R"("paymentIntentId":"pi_%12","tracking_number":"MV%13"})")
        .arg(id)
        .arg(QLatin1String(status))
        .arg(split)
        .arg(at.toString(Qt::ISODate))
        .arg(id, 6, 10, QLatin1Char('0'))
        .arg(QString(items.c_str()))
        .arg(QString::number(sum, 'f', 2))
        .arg(QLatin1String(id % 3 ? "paid" : "pending"))
        .arg(address)
        .arg(10 * itemCount)
        .arg(100000 + id % 900000)
        .arg(token(quint32(id), 24))
        .arg(token(quint32(id) + 7777777u, 16))
        .toStdString();
}

int serve(int count) {
    std::vector<std::string> orders;
    orders.reserve(size_t(count) + 16);
    for (int id = 1; id <= count; ++id)
        orders.push_back(orderJson(id, count));
    std::mutex mutex;
    httplib::Server server;
    server.Get("/api/orders", [&](const httplib::Request&, httplib::Response& res) {
        std::string body = "{\"success\":true,\"orders\":[";
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (size_t i = 0; i < orders.size(); ++i) {
                if (i)
                    body += ',';
                body += orders[i];
            }
            body += "],\"count\":" + std::to_string(orders.size()) + "}";
        }
        // Sent as it is: compressing 30 MB is the server's time, not the client's (and this type
        // is one the server library leaves uncompressed).
        res.set_content(std::move(body), "application/json; charset=utf-8");
    });
    // One more order, the newest, as if placed elsewhere.
    server.Post("/bench/add", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mutex);
        const int id = int(orders.size()) + 1;
        orders.push_back(orderJson(id, id));
        res.set_content(std::to_string(id), "text/plain");
    });
    server.Get("/api/stripe/sync-order-statuses", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"success":true,"updated":0,"total":0})", "application/json");
    });
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        res.status = 200;
        res.set_content(R"({"success":true})", "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::printf("port %d\n", port);
    std::fflush(stdout);
    server.listen_after_bind();
    return 0;
}

// ---- the client ------------------------------------------------------------------------------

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
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void idle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

class BenchShell final : public OrdersShell {
public:
    explicit BenchShell(QWidget* window) : m_window(window) {}
    QWidget* sheetContext() const override { return m_window; }
    bool isSignedIn() const override { return true; }
    QString accountName() const override { return QStringLiteral("bench"); }
    QDateTime currentTime() const override { return QDateTime::currentDateTime(); }
    void openOrderDetails(qint64, const QList<orders::SplitMember>&, std::function<void()>) override {}

private:
    QWidget* m_window;
};

// The worst lateness of a 5 ms timer on the window's thread since the last reset.
class StallMeter : public QObject {
public:
    StallMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.elapsed();
            if (m_last >= 0) {
                m_worst = std::max(m_worst, now - m_last - kTickMs);
                // With the log on, each long stall is written where it ends, among the requests.
                if (m_log && now - m_last - kTickMs > 40)
                    qDebug().noquote() << "⏱ stall of" << (now - m_last - kTickMs) << "ms ends";
            }
            m_last = now;
        });
        m_clock.start();
        m_timer.start(kTickMs);
    }
    void reset() {
        m_worst = 0;
        m_last = m_clock.elapsed();
    }
    qint64 worst() const { return std::max(m_worst, m_clock.elapsed() - m_last - kTickMs); }

private:
    static constexpr qint64 kTickMs = 5;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1, m_worst = 0;
    bool m_log = !qgetenv("GRANIVO_BENCH_LOG").isEmpty();
};

int runOne(const char* self, int count) {
    QProcess server;
    server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    server.start(QString::fromLocal8Bit(self), {QStringLiteral("--serve"), QString::number(count)});
    int port = 0;
    QByteArray out;
    static const QRegularExpression re(QStringLiteral("port (\\d+)"));
    for (int i = 0; i < 600 && port == 0; ++i) {
        server.waitForReadyRead(100);
        out += server.readAllStandardOutput();
        if (auto m = re.match(QString::fromUtf8(out)); m.hasMatch())
            port = m.captured(1).toInt();
    }
    if (port <= 0) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(port);
    QTemporaryDir dir;
    SafePrefs::resetForTesting(dir.filePath(QStringLiteral("prefs.json")));
    ApiService::setBaseUrlForTesting(origin + QStringLiteral("/api"));
    ApiService::setAccessToken(QStringLiteral("tok-bench"));

    QWidget window;
    window.resize(1280, 720);
    DisplaySettings display;
    BenchShell shell(&window);
    OrdersViews views(shell, display);
    StallMeter stall;

    QElapsedTimer clock;
    clock.start();
    stall.reset();
    auto* page = qobject_cast<OrdersPage*>(views.buildOrdersPage(false, &window));
    page->setGeometry(0, 0, 1280, 720);
    window.show();
    const auto rowsOnScreen = [&] {
        for (OrderCard* card : page->cards())
            if (card->isVisible() && !card->visibleRegion().isEmpty())
                return true;
        return false;
    };
    if (!waitFor(rowsOnScreen, 300'000)) {
        std::fprintf(stderr, "%d orders: no rows within 300 s\n", count);
        return 1;
    }
    const qint64 firstRowsMs = clock.elapsed();
    const auto settled = [&] {
        const auto request = OrdersStore::instance()->request();
        return request && !request->isRunning() && OrdersStore::instance()->hasList();
    };
    (void)waitFor(settled, 300'000);
    idle(500);
    const qint64 settledMs = clock.elapsed() - 500;
    const qint64 loadStall = stall.worst();
    const qint64 cardsMade = page->cards().size();

    // Scrolled through a screen at a time for 40 screens, then to the end and back to the top.
    QScrollBar* bar = page->scrollArea()->verticalScrollBar();
    stall.reset();
    const int step = page->scrollArea()->viewport()->height();
    for (int i = 0; i < 40 && bar->value() < bar->maximum(); ++i) {
        bar->setValue(bar->value() + step);
        idle(20);
    }
    bar->setValue(bar->maximum());
    idle(100);
    bar->setValue(0);
    idle(100);
    const qint64 scrollStall = stall.worst();

    // One more order on the server; the poller's request brings it.
    QProcess add;
    add.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-d"), QString(), origin + QStringLiteral("/bench/add")});
    add.waitForFinished(10000);
    const qint64 newId = add.readAllStandardOutput().trimmed().toLongLong();
    idle(50);
    stall.reset();
    QElapsedTimer pollClock;
    pollClock.start();
    bool polled = false;
    [](bool* done) -> QCoro::Task<void> {
        co_await live_feeds::fetch(LivePoller::Feed::Orders, QString());
        *done = true;
    }(&polled);
    (void)waitFor([&] { return polled; }, 120'000);
    const auto onPage = [&] {
        for (OrderCard* card : page->cards())
            if (card->order().id == newId)
                return true;
        return false;
    };
    const bool shown = waitFor(onPage, 3000);
    const qint64 pollMs = pollClock.elapsed();
    idle(200);
    const qint64 pollStall = stall.worst();

    // Highest price first, then newest first again.
    stall.reset();
    views.chooseOrdersSortOption(QStringLiteral("price_desc"));
    idle(300);
    views.chooseOrdersSortOption(QStringLiteral("date_desc"));
    idle(300);
    const qint64 sortStall = stall.worst();

    std::printf("%d orders\n", count);
    std::printf("  first rows on screen:        %lld ms after the page is shown\n", (long long)firstRowsMs);
    std::printf("  page settled:                %lld ms (%lld order cards made)\n", (long long)settledMs, (long long)cardsMade);
    std::printf("  worst stall, load:           %lld ms\n", (long long)loadStall);
    std::printf("  worst stall, scrolling:      %lld ms\n", (long long)scrollStall);
    std::printf("  worst stall, poll:           %lld ms\n", (long long)pollStall);
    std::printf("  worst stall, sort:           %lld ms\n", (long long)sortStall);
    std::printf("  polled new order on page:    %s (%lld ms from the poll's start)\n", shown ? "yes" : "no",
                (long long)(shown ? pollMs : -1));
    std::printf("  peak memory:                 %.0f MiB\n", peakMiB());
    std::fflush(stdout);
    server.kill();
    server.waitForFinished(2000);
    return 0;
}

bool runChild(const char* self, int n) {
    const std::string command = std::string("'") + self + "' --sizes " + std::to_string(n);
    FILE* child = popen(command.c_str(), "r");
    if (!child)
        return false;
    char line[512];
    while (std::fgets(line, sizeof line, child))
        std::fputs(line, stdout);
    std::fflush(stdout);
    const int status = pclose(child);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    QList<int> sizes{1000, 20000};
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--serve")
            return serve(QByteArray(argv[i + 1]).toInt());
        if (QByteArray(argv[i]) == "--sizes") {
            sizes.clear();
            for (const QByteArray& s : QByteArray(argv[i + 1]).split(','))
                sizes << s.toInt();
        }
    }
    const QByteArray self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().toLocal8Bit();
    if (sizes.size() > 1) {
        // One process per size: each one's peak memory is its own.
        int failures = 0;
        for (int n : sizes)
            failures += runChild(self.constData(), n) ? 0 : 1;
        return failures ? 1 : 0;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // GRANIVO_BENCH_LOG=1 keeps the client's log (its requests and replies) on stderr.
    if (qgetenv("GRANIVO_BENCH_LOG").isEmpty())
        qputenv("QT_LOGGING_RULES", "*.debug=false");
    QApplication app(argc, argv);
    return runOne(self.constData(), sizes.value(0, 1000));
}
