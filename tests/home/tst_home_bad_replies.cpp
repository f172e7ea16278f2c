// Hostile reply bodies on every screen that shows server text: texts of 2 MB, nesting 10,000
// deep, wrong types, NaN and infinities as text, negative and huge numbers. Each screen is opened
// in turn in the workspace against a backend that answers every route with such a body; the
// program's memory stays under 1 GB above what it held before the first screen (such replies once
// took the program from 0.9 to 12.5 GB), and each screen answers (it is drawn whole and its
// accessible names are read) within a second of the window thread's own time.

#include <functional>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTest>

#include <ctime>

#include "home_test_support.h"
#include "orders/orders_views.h"
#include "orders/values/orders_store.h"

using namespace hometest;
using Reply = FakeHttpServer::Reply;

namespace {

enum class Body { LongTexts, DeepNesting, ObjectsForScalars, ScalarsForLists, NotANumber, Negatives };
enum class Screen { Products, ProductSheet, Cart, Orders, OrderSheet, Messages, Payments, Transactions, Profile };

// Under AddressSanitizer freed memory waits in its quarantine (256 MB) before it is reused.
constexpr qint64 kMemoryBound = 1024LL * 1024 * 1024;

qint64 residentBytes() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * 4096 : 0;
}

// The fields the screens show, read as text, numbers, lists and objects.
const QStringList kTexts{"name", "product_name", "title", "status", "description", "seller_name", "other_user_name",
                         "last_message", "content", "first_name", "last_name", "username", "unit", "category",
                         "payment_status", "brand", "last4", "email", "company_name", "created_at"};
const QStringList kNumbers{"price", "total", "total_amount", "quantity", "stock", "amount", "subtotal",
                           "shipping_cost", "unread_count", "totalItems", "variantIdx"};
const QStringList kLists{"items", "variants", "images", "cartItems"};

// One record with every field of the kind the body is about; ids stay readable, so that the
// record reaches the screen.
QVariantMap record(Body body, int id) {
    QVariantMap m{{"id", id}, {"product_id", id}, {"order_id", id}, {"conversation_id", QString::number(id)},
                  {"seller", "s"}, {"seller_username", "s"}, {"other_user_username", QStringLiteral("u%1").arg(id)}};
    switch (body) {
    case Body::LongTexts: {
        const QString mb2(2'000'000, QLatin1Char('W'));
        for (const char* key : {"name", "product_name", "title", "status", "other_user_name", "last_message",
                                "first_name", "username"})
            m.insert(QString::fromLatin1(key), mb2);
        break;
    }
    case Body::DeepNesting:
        break;   // the document is wrapped below
    case Body::ObjectsForScalars:
        for (const QString& key : kTexts + kNumbers)
            m.insert(key, QVariantMap{{"a", QVariantList{1, "b"}}});
        for (const QString& key : kLists)
            m.insert(key, QStringLiteral("not a list"));
        break;
    case Body::ScalarsForLists:
        for (const QString& key : kTexts)
            m.insert(key, QVariantList{1, 2, 3});
        for (const QString& key : kNumbers + kLists)
            m.insert(key, true);
        break;
    case Body::NotANumber: {
        int i = 0;
        for (const QString& key : kNumbers)
            m.insert(key, QStringList{"NaN", "Infinity", "-Infinity", "1e999", "nan"}.at(i++ % 5));
        for (const QString& key : kTexts)
            m.insert(key, QStringLiteral("NaN"));
        break;
    }
    case Body::Negatives:
        for (const QString& key : kNumbers)
            m.insert(key, -1e300);
        m.insert("quantity", -5);
        m.insert("stock", -2147483649LL);
        m.insert("price", -0.01);
        for (const QString& key : kTexts)
            m.insert(key, QStringLiteral("-1"));
        break;
    }
    return m;
}

QByteArray encoded(Body body, const QVariantMap& reply) {
    QByteArray json = QJsonDocument::fromVariant(reply).toJson(QJsonDocument::Compact);
    if (body == Body::DeepNesting) {
        // Every list of the reply nested 10,000 deep (past any reader's depth).
        const QByteArray open(10'000, '['), close(10'000, ']');
        json.replace("[", open).replace("]", close);
    }
    return json;
}

void answerEverything(HomeFixture& f, Body body) {
    const QVariantMap a = record(body, 1), b = record(body, 2);
    auto on = [&](const QString& path, const QVariantMap& reply) {
        f.api.server.on("GET", path, Reply::raw(200, encoded(body, reply), "application/json"));
    };
    on("/api/products", {{"success", true}, {"products", QVariantList{a, b}}});
    on("/api/products/1", {{"success", true}, {"product", a}});
    on("/api/cart", {{"success", true}, {"cartItems", QVariantList{a}}});
    on("/api/orders", {{"success", true}, {"orders", QVariantList{a, b}}});
    on("/api/messages/conversations", {{"success", true}, {"data", QVariantList{a, b}}});
    on("/api/stripe/payment-methods", {{"success", true}, {"paymentMethods", QVariantList{a}}});
    on("/api/stripe/transactions", {{"success", true}, {"transactions", QVariantList{a}}});
    on("/api/users/profile", {{"success", true}, {"user", a}});
    f.api.server.setFallback(Reply::raw(200, encoded(body, {{"success", true}, {"data", QVariantList{a}}}), "application/json"));
}

// Until no request has come for a while (the screen's loads and their follow-ups are answered).
void settle(HomeFixture& f) {
    int quiet = 0, last = -1;
    for (int i = 0; i < 100 && quiet < 4; ++i) {
        QTest::qWait(50);
        const int now = f.api.server.requestCount();
        quiet = now == last ? quiet + 1 : 0;
        last = now;
    }
}

void open(HomeFixture& f, Screen screen, Body body) {
    switch (screen) {
    case Screen::Products:
        f.state->loadProducts(true);
        break;
    case Screen::ProductSheet:
        f.state->showProductDetails(productOf(record(body, 1)));
        break;
    case Screen::Cart:
        f.state->showCartModal();
        break;
    case Screen::Orders:
        f.state->selectSidebarEntry(1);
        break;
    case Screen::OrderSheet:
        OrdersStore::instance()->takeList({record(body, 1), record(body, 2)});
        f.state->orders.showOrderDetails(*orders::OrderRecord::read(record(body, 1)), OrdersStore::instance()->listed());
        break;
    case Screen::Messages:
        f.state->selectSidebarEntry(2);
        break;
    case Screen::Payments:
        f.state->showPaymentMethods();
        break;
    case Screen::Transactions:
        f.state->showTransactionHistory();
        break;
    case Screen::Profile:
        f.state->selectSidebarEntry(4);
        f.state->showProfileEdit();
        break;
    }
}

qint64 threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

}  // namespace

Q_DECLARE_METATYPE(Body)
Q_DECLARE_METATYPE(Screen)

class TestHomeBadReplies : public QObject {
    Q_OBJECT

private slots:
    void screensStayBoundedAndAnswer_data() {
        QTest::addColumn<Body>("body");
        QTest::newRow("2 MB texts") << Body::LongTexts;
        QTest::newRow("10,000 deep") << Body::DeepNesting;
        QTest::newRow("objects for scalars") << Body::ObjectsForScalars;
        QTest::newRow("scalars for lists") << Body::ScalarsForLists;
        QTest::newRow("NaN as text") << Body::NotANumber;
        QTest::newRow("negatives") << Body::Negatives;
    }
    // Every screen in turn, each opened over what the ones before left open.
    void screensStayBoundedAndAnswer() {
        QFETCH(Body, body);
        HomeFixture f;
        answerEverything(f, body);
        f.show();
        QTRY_VERIFY(!f.state->showIntro);
        f.signIn();
        f.state->setSignedIn(true);
        settle(f);
        const qint64 before = residentBytes();
        const QList<std::pair<const char*, Screen>> screens{
            {"products", Screen::Products}, {"product sheet", Screen::ProductSheet}, {"cart", Screen::Cart},
            {"orders", Screen::Orders}, {"order sheet", Screen::OrderSheet}, {"messages", Screen::Messages},
            {"payment methods", Screen::Payments}, {"payments history", Screen::Transactions},
            {"profile", Screen::Profile}};
        for (const auto& [name, screen] : screens) {
            const int asked = f.api.server.requestCount();
            open(f, screen, body);
            // The sheets show the record they are given; the profile shows the one the sign-in read.
            // The others ask, after their opening on a busy machine.
            const bool givenItsRecord =
                screen == Screen::OrderSheet || screen == Screen::ProductSheet || screen == Screen::Profile;
            if (!givenItsRecord)
                QTRY_VERIFY2_WITH_TIMEOUT(f.api.server.requestCount() > asked, name, 15000);
            settle(f);

            // Answers: drawn whole, every accessible name read, and a posted call comes back.
            // The window thread's own time: other programs on a busy machine do not count.
            const qint64 cpuBefore = threadCpuMs();
            QElapsedTimer clock;
            clock.start();
            const QImage shot = f.window->grab().toImage();
            for (QWidget* w : QApplication::allWidgets()) {
                if (!w->isVisible()) continue;
                if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w))
                    (void)face->text(QAccessible::Name);
            }
            bool answered = false;
            QMetaObject::invokeMethod(f.window.get(), [&answered] { answered = true; }, Qt::QueuedConnection);
            QTRY_VERIFY_WITH_TIMEOUT(answered, 5000);
            const qint64 cpu = threadCpuMs() - cpuBefore;
            QVERIFY2(cpu < 1000, qPrintable(QStringLiteral("%1 answered after %2 ms of work (%3 ms in all)")
                                                .arg(name).arg(cpu).arg(clock.elapsed())));
            QVERIFY(!shot.isNull());

            const qint64 grown = residentBytes() - before;
            QVERIFY2(grown < kMemoryBound,
                     qPrintable(QStringLiteral("%1: grew by %2 MB").arg(name).arg(grown / (1024 * 1024))));
            QVERIFY(f.window->isVisible());
        }
    }
};

QTEST_MAIN(TestHomeBadReplies)
#include "tst_home_bad_replies.moc"
