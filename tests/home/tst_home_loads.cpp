// The home page's loads against a fake backend: the cart count with its cache, debounce and
// bounded rate-limit retry; the catalogue with its throttle, retry and preprocessing.

#include <QTest>

#include "feed/header_cart_button.h"
#include "home_test_support.h"
#include "support/settle.h"

using namespace hometest;
using Reply = FakeHttpServer::Reply;


namespace {
// The path doubles as the key for scripting replies and for counting requests.
const QString kSummary = QStringLiteral("/api/cart/summary");
const QString kProducts = QStringLiteral("/api/products");

// Builds a variant record as the server would send it. Stock and minimum order are left out when
// not given, so a missing value can be tested apart from a value of 0.
QVariantMap variant(const QVariant& price, const QVariant& stock = {}, const QVariant& minOrder = {}) {
    QVariantMap v{{QStringLiteral("price"), price}, {QStringLiteral("unit"), QStringLiteral("kg")}};
    if (stock.isValid())
        v.insert(QStringLiteral("stock"), stock);
    // An empty map is still a valid QVariant, so passing QVariantMap{} does insert an odd
    // "minOrder"; only a default QVariant leaves the key out.
    if (minOrder.isValid())
        v.insert(QStringLiteral("minOrder"), minOrder);
    return v;
}
} // namespace

// The cart and catalogue tests follow one pattern: script the server's reply, run a load on the
// page's state, then check what is shown, what is cached, how many requests went out and whether a
// timer is still running. Time is steered either by replacing the page's clock, for the throttle,
// or by polling until a timer has fired, for retries and the debounce.
class TestHomeLoads : public QObject {
    Q_OBJECT

private slots:
    // The test starts with 1 on show and 4 in the cache, so the result tells its source: 7 or 0
    // comes from the reply, 4 from the cache, and 1 means that nothing was changed.
    void cartCount_data() {
        QTest::addColumn<QVariant>("reply");   // JSON body for 200
        QTest::addColumn<int>("expectedCount");
        QTest::addColumn<qint64>("expectedCache");
        QTest::newRow("count") << QVariant(obj({{"success", true}, {"totalItems", 7}})) << 7 << qint64(7);
        QTest::newRow("absent counts 0") << QVariant(obj({{"success", true}})) << 0 << qint64(0);
        // 2.5 is neither rounded nor cut to 2. The reply is taken as unreadable, the cached 4 is
        // shown and the cache stays as it is.
        QTest::newRow("not an integer: cache") << QVariant(obj({{"success", true}, {"totalItems", 2.5}})) << 4 << qint64(4);
        // The 9 in a reply that reports no success is ignored, and the cache is not used either:
        // the count on show stays 1.
        QTest::newRow("success false: unchanged") << QVariant(obj({{"success", false}, {"totalItems", 9}})) << 1 << qint64(4);
    }
    void cartCount() {
        QFETCH(QVariant, reply);
        QFETCH(int, expectedCount);
        QFETCH(qint64, expectedCache);
        HomeFixture f;
        f.signIn();
        QVERIFY(await(f.prefs()->setInt(QStringLiteral("cached_cart_count"), 4)));
        f.state->cart.setCount(1);
        f.api.server.on("GET", kSummary, Reply::json(200, reply));
        await(f.state->loadCartCount());
        QCOMPARE(f.state->cart.count(), expectedCount);
        // The fallback of -1 makes a missing key fail the test; with 0 it would pass unnoticed in
        // the row that expects a cached 0.
        QCOMPARE(f.prefs()->getInt(QStringLiteral("cached_cart_count")).value_or(-1), expectedCache);
        // No retry is due: the retry timer is not running, and nothing else was asked.
        QVERIFY(!f.state->cartCountRetryTimer || !f.state->cartCountRetryTimer->isActive());
        // A stray request gets the chance to arrive before the requests are counted.
        testfx::settle();
        QCOMPARE(f.count("GET", kSummary), 1);
    }

    void badgeText_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        // 99 is the last count written out in full; from 100 on the text stays "99+", however
        // large the count.
        QTest::newRow("99") << 99 << "99";
        QTest::newRow("100") << 100 << "99+";
        QTest::newRow("250") << 250 << "99+";
    }
    void badgeText() {
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(HeaderCartButton::countText(count), text);
    }

    // A rate-limit answer shows the cached count and asks again after 2 s, a few times at most.
    void cartCountRateLimitRetriesBounded() {
        HomeFixture f;
        f.signIn();
        QVERIFY(await(f.prefs()->setInt(QStringLiteral("cached_cart_count"), 5)));
        // This reply stands for each request, so the retries are refused as well and only the
        // limit on their number can end them.
        f.api.server.on("GET", kSummary, Reply::json(429, obj({{"success", false}, {"message", "Too many requests"}})));
        await(f.state->loadCartCount());
        QCOMPARE(f.state->cart.count(), 5);
        QVERIFY(f.state->cartCountRetryTimer && f.state->cartCountRetryTimer->isActive());
        // The total is the first request plus the permitted retries. The test takes the limit from
        // the page's own constant, so changing that constant does not break it.
        QTRY_COMPARE(f.count("GET", kSummary), 1 + MyHomePageState::maxCartCountRetries);
        QTRY_VERIFY(!f.state->cartCountRetryTimer->isActive());
        testfx::settle();   // the timer is off: nothing else is due
        QCOMPARE(f.count("GET", kSummary), 1 + MyHomePageState::maxCartCountRetries);
    }

    // The queued 429 is used up by the first request, and the standing reply then answers the
    // retry with 3. That makes two requests in all.
    void cartCountRetrySucceedsAfterRateLimit() {
        HomeFixture f;
        f.signIn();
        f.api.server.enqueue("GET", kSummary, Reply::json(429, obj({{"message", "Too many requests"}})));
        f.api.server.on("GET", kSummary, Reply::json(200, obj({{"success", true}, {"totalItems", 3}})));
        await(f.state->loadCartCount());
        QTRY_COMPARE(f.state->cart.count(), 3);
        QCOMPARE(f.count("GET", kSummary), 2);
        // A successful load sets the counter back to 0; otherwise retries used up now would be
        // missing at the next rate limit.
        QCOMPARE(f.state->cartCountRetries, 0);
    }

    // The retry timer is the page's: it stops when the page goes away.
    void cartCountRetryStopsWithThePage() {
        auto f = std::make_unique<HomeFixture>();
        f->signIn();
        f->api.server.on("GET", kSummary, Reply::json(429, obj({{"message", "Too many requests"}})));
        await(f->state->loadCartCount());
        QVERIFY(f->state->cartCountRetryTimer->isActive());
        // A QPointer turns null when its object is destroyed, so it can be tested after the page
        // is gone, where a plain pointer would dangle.
        QPointer<QTimer> retry = f->state->cartCountRetryTimer;
        delete f->page;
        QVERIFY2(!retry, "the retry timer outlived the page");
        testfx::settle();
        // The server belongs to the fixture and outlives the page, so a request sent after the
        // deletion would still be counted.
        QCOMPARE(f->count("GET", kSummary), 1);
    }

    // Three changes in a row have to end in a single load, because each call within the debounce
    // time only puts the load off.
    void cartChangesDebounced() {
        HomeFixture f;
        f.signIn();
        f.api.server.on("GET", kSummary, Reply::json(200, obj({{"success", true}, {"totalItems", 2}})));
        // Back to back: with the debounce scaled to a millisecond, any wait between the calls
        // could outlast it on a busy machine.
        for (int i = 0; i < 3; ++i)
            f.state->onCartChanged();
        QTRY_COMPARE(f.state->cart.count(), 2);
        // An active timer here would mean that a second load is still to come.
        QVERIFY(!f.state->cartCountDebounce->isActive());   // one load, and none still due
        testfx::settle();
        QCOMPARE(f.count("GET", kSummary), 1);
    }

    // Asking for the cart without a sign-in shows an error banner that tells the user to log in.
    void cartSignedOut() {
        HomeFixture f;
        f.show();
        f.state->showCartModal();
        QCOMPARE(f.banner(), QStringLiteral("Please login to view your cart"));
        QCOMPARE(*f.bannerType(), NotificationType::error);
    }

    // Within 10 s of the last load's start a call only logs; at 10 s it loads; force loads at once.
    void productsThrottle() {
        HomeFixture f;
        QDateTime t = QDateTime(QDate(2026, 1, 1), QTime(12, 0));
        // The clock reads t by reference, so the steps below move the throttle's time exactly and
        // without waiting.
        MyHomePageState::setClockForTesting([&t] { return t; });
        f.api.server.on("GET", kProducts, Reply::json(200, obj({{"success", true}, {"products", QVariantList{obj({{"id", 1}})}}})));
        await(f.state->loadProducts());
        QCOMPARE(f.count("GET", kProducts), 1);
        QCOMPARE(f.state->catalogue.size(), 1);
        QCOMPARE(f.state->categories.size(), 25);
        t = t.addMSecs(9900);
        // The capture starts after the first load, so the message found in it comes from the call
        // that was held back.
        apitest::LogCapture log;
        await(f.state->loadProducts());
        QCOMPARE(f.count("GET", kProducts), 1);
        // 9900 ms have passed and the message says 9s: the elapsed time is cut to whole seconds,
        // not rounded to 10, which would contradict the refusal.
        QVERIFY(log.joined().contains(QStringLiteral("⏳ Products rate limited: Last load was 9s ago, cooldown is 10s")));
        // 9900 ms and 100 ms make exactly 10 s, and the load goes out. The limit therefore holds
        // back only calls that come earlier than 10 s.
        t = t.addMSecs(100);
        await(f.state->loadProducts());
        QCOMPARE(f.count("GET", kProducts), 2);
        // The clock has not moved since the last load, so only the force argument can let this
        // request through.
        await(f.state->loadProducts(true));
        QCOMPARE(f.count("GET", kProducts), 3);
    }

    void productsWhileLoadingDoesNothing() {
        HomeFixture f;
        // The held reply keeps the first load unfinished until releaseHeld(), which gives the test
        // a steady state in which a load is running.
        f.api.server.on("GET", kProducts, Reply::json(200, obj({{"products", QVariantList{}}})).held());
        auto first = f.state->loadProducts(true);
        // The first request has to have reached the server before the second call, or the count of
        // 1 below would not show which call sent it.
        QVERIFY(f.api.server.waitForRequests(1));
        QVERIFY(f.state->feedState().isLoading);
        // Forcing passes the throttle but not a load already running. This call has to return by
        // itself, since the reply to the first one is still held.
        await(f.state->loadProducts(true));
        QCOMPARE(f.count("GET", kProducts), 1);
        f.api.server.releaseHeld();
        await(std::move(first));
        QVERIFY(!f.state->feedState().isLoading);
        QCOMPARE(f.state->catalogue.size(), 0);
    }

    // A rate-limit answer starts one retry; a forced load starts none; other failures show a notice.
    void productsRateLimit() {
        HomeFixture f;
        QDateTime t = QDateTime(QDate(2026, 1, 1), QTime(12, 0));
        MyHomePageState::setClockForTesting([&t] { return t; });
        f.show();
        f.api.server.on("GET", kProducts, Reply::json(429, obj({{"message", "Too many requests"}})));
        // The forced load is refused with 429 and may not leave a retry running; the loading state
        // has to end all the same.
        await(f.state->loadProducts(true));
        QVERIFY(!f.state->productsRetryTimer || !f.state->productsRetryTimer->isActive());
        QVERIFY(!f.state->feedState().isLoading);
        // The clock stands still, so without clearing the time of the last load the next unforced
        // call would be throttled and never meet the 429.
        f.state->lastProductsLoad.reset();
        await(f.state->loadProducts());
        QCOMPARE(f.count("GET", kProducts), 2);
        QVERIFY(f.state->productsRetryTimer && f.state->productsRetryTimer->isActive());
        // The pointer is kept to show that a second refusal goes on using the same timer and does
        // not set up another one beside it.
        QTimer* timer = f.state->productsRetryTimer;
        f.state->lastProductsLoad.reset();
        await(f.state->loadProducts());
        QCOMPARE(f.state->productsRetryTimer, timer);
        QCOMPARE(f.banner(), QString());   // a rate limit shows nothing
        // 120 s (scaled for the timer, real for the throttle): the retry loads again.
        t = t.addSecs(121);
        // The new reply has to replace the 429 before the event loop runs again and the retry
        // fires. The catalogue has been empty until now, so a size of 1 proves that the retry
        // loaded product 3.
        f.api.server.on("GET", kProducts, Reply::json(200, obj({{"products", QVariantList{obj({{"id", 3}})}}})));
        QTRY_VERIFY_WITH_TIMEOUT(f.state->catalogue.size() == 1, 5000);
    }

    // Said where the grid is (with a retry there), in one sentence: the server's where the body
    // carries one, never a developer's text, the server named when the reply broke off.
    void productsServerError_data() {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("sentence");
        const QString problem = QStringLiteral("The Granivo server ran into a problem. Please try again.");
        // The server's text has no full stop, and the sentence shown gets one.
        QTest::newRow("500 with a sentence") << Reply::json(500, obj({{"message", "Warehouse offline"}})) << "Warehouse offline.";
        QTest::newRow("500 without body") << Reply::raw(500, QByteArray()) << problem;
        // The SQLSTATE text is recognised as meant for developers, so the user sees the same
        // general sentence as for a 500 without a body.
        QTest::newRow("500 with a developer's text") << Reply::json(500, obj({{"message", "SQLSTATE[HY000]: General error"}}))
                                                     << problem;
        // The reply ends after {"success", so it is reported as a server that cannot be reached,
        // although the status was 200.
        QTest::newRow("cut-off reply") << Reply::raw(200, R"({"success":true,"products":[]})", "application/json").cutAfterBytes(10)
                                       << "The Granivo server cannot be reached. Check your connection and try again.";
    }
    void productsServerError() {
        QFETCH(Reply, reply);
        QFETCH(QString, sentence);
        HomeFixture f;
        f.show();
        // One product is on the grid before the load, so that a failure which cleared the grid
        // would be noticed.
        f.state->catalogue.replace(catalogue::readProducts({obj({{"id", 9}})}));
        f.api.server.on("GET", kProducts, reply);
        await(f.state->loadProducts(true));
        QVERIFY(f.state->feedState().productsLoadFailure);
        QCOMPARE(f.state->feedState().productsLoadFailure->sentence, sentence);
        QCOMPARE(f.state->catalogue.size(), 1);   // the grid keeps what it showed
        QVERIFY(!f.state->feedState().isLoading);
        // The categories are there although the catalogue did not load. Their slugs are compared
        // as exact text, brackets included, so changing how a slug is formed breaks this check.
        QCOMPARE(f.state->categories.first().slug, QStringLiteral("fruits-and-vegetables"));
        QCOMPARE(f.state->categories.at(13).slug, QStringLiteral("bakery-products-(frozen)"));
    }

    void priceText_data() {
        QTest::addColumn<QVariantMap>("product");
        QTest::addColumn<QString>("text");
        // The price of 0 is left out of the range; with it the text would begin at $0.00 instead
        // of $4.00.
        QTest::newRow("range") << obj({{"variants", QVariantList{variant("4"), variant("9.5"), variant("0")}}})
                               << QStringLiteral("$4.00–$9.50");
        QTest::newRow("single") << obj({{"variants", QVariantList{variant(12)}}}) << QStringLiteral("$12.00");
        // The ends are compared and written in cents: 0.1 + 0.2 becomes 30 and 117.00000000000001
        // becomes 11700. The 1.005 lies between them and does not appear.
        QTest::newRow("range at the cent") << obj({{"variants", QVariantList{variant(1.005), variant(117.00000000000001), variant(0.1 + 0.2)}}})
                                           << QStringLiteral("$0.30–$117.00");
        // The two numbers differ as reals, but both are 30 cents, so one price is shown and not a
        // range from $0.30 to $0.30.
        QTest::newRow("one cent, two reals") << obj({{"variants", QVariantList{variant(0.1 + 0.2), variant("0.3")}}})
                                             << QStringLiteral("$0.30");
        QTest::newRow("no variants: its price, not its shipping cost")
            << obj({{"price", 10}, {"shipping_cost", 7}}) << QStringLiteral("$10.00");
        QTest::newRow("only zero prices") << obj({{"variants", QVariantList{variant(0)}}}) << QStringLiteral("$0.00");
    }
    void priceText() {
        QFETCH(QVariantMap, product);
        QFETCH(QString, text);
        HomeFixture f;
        // Currency and number format are fixed here because the expected texts contain the dollar
        // sign and a decimal point.
        f.state->display.setCurrency(QStringLiteral("usd"));
        f.state->display.setNumberFormat(QStringLiteral("en"));
        const catalogue::Product read = catalogue::readProduct(product, {});
        // The range is used when there is one, otherwise the product's display price. The argument
        // of value_or is worked out in both cases, so the display price has to cope with the
        // products in all these rows.
        QCOMPARE(catalogue::variantPriceRange(read).value_or(f.state->getProductDisplayPrice(read)), text);
    }

    void productPrice_data() {
        QTest::addColumn<QVariantMap>("product");
        QTest::addColumn<qint64>("cents");
        // The first variant's price goes before the product's own: the result is 325 cents, not
        // 900.
        QTest::newRow("first variant") << obj({{"variants", QVariantList{variant("3.25")}}, {"price", 9}}) << qint64(325);
        QTest::newRow("price beats shipping cost") << obj({{"shipping_cost", 7}, {"price", 10}}) << qint64(1000);
        // A text with a comma is not read as a price at all. "10,5" becomes neither 10.50 nor 105,
        // and the thousands comma in the next row also gives 0.
        QTest::newRow("price as text with comma") << obj({{"price", QStringLiteral("10,5")}}) << qint64(0);
        QTest::newRow("thousands as text") << obj({{"price", QStringLiteral("1,234.50")}}) << qint64(0);
        QTest::newRow("shipping cost alone is no price") << obj({{"shipping_cost", 7}}) << qint64(0);
        // At the cent from the digits as written: 1.005 * 100 is 100.49999… as reals.
        QTest::newRow("1.005") << obj({{"price", 1.005}}) << qint64(101);
        QTest::newRow("1.005 as text") << obj({{"variants", QVariantList{variant("1.005")}}}) << qint64(101);
        QTest::newRow("0.1+0.2") << obj({{"price", 0.1 + 0.2}}) << qint64(30);
        QTest::newRow("117.00000000000001") << obj({{"price", 117.00000000000001}}) << qint64(11700);
        QTest::newRow("nothing") << QVariantMap{} << qint64(0);
    }
    // The price is worked out while the record is read, so neither a page nor the server is needed
    // here.
    void productPrice() {
        QFETCH(QVariantMap, product);
        QFETCH(qint64, cents);
        QCOMPARE(catalogue::readProduct(product, {}).feedPriceMinor, cents);
    }

    // Stock and minimum order given as numeric text are taken; an odd value counts 0 and the
    // rest of the catalogue still loads.
    void preprocessingQuantities() {
        HomeFixture f;
        QVariantMap first = variant(2, "5", "3");
        // The number 1 has to be read as true for this field.
        first.insert("alwaysAvailable", 1);
        first.insert("images", QVariantList{"x.png"});
        const QVariantMap a = obj({{"id", 1}, {"seller_name", "Hof"}, {"category", "Honey"},
                                   {"variants", QVariantList{first, variant(3, 2.7)}}});
        // Both quantities are unusable here, a word as stock and a map as minimum order. Each
        // counts 0, and the product itself stays in the catalogue.
        const QVariantMap b = obj({{"id", 2}, {"variants", QVariantList{variant(1, "lots", QVariantMap{})}}});
        f.api.server.on("GET", kProducts, Reply::json(200, obj({{"products", QVariantList{a, b}}})));
        await(f.state->loadProducts(true));
        QCOMPARE(f.state->catalogue.size(), 2);
        // No filter is set, so the filtered list has to hold the same products in the same order
        // as the catalogue.
        QCOMPARE(f.state->feedState().filteredProducts, f.state->catalogue.products());
        const catalogue::Product& p = *f.state->catalogue.products().at(0);
        // The stock is added up over the variants: the text "5" gives 5 and 2.7 is cut to 2, which
        // makes 7. Rounding 2.7 up would give 8.
        QCOMPARE(p.totalStock, 7);
        QCOMPARE(p.minOrder, 3);
        QCOMPARE(p.alwaysAvailable, true);
        // The product has no image of its own in this record; the address comes from its first
        // variant.
        QCOMPARE(p.imageUrl, QStringLiteral("x.png"));
        QCOMPARE(p.cardSeller, QStringLiteral("Hof"));
        QCOMPARE(p.category, QStringLiteral("Honey"));
        QCOMPARE(p.unit, QStringLiteral("kg"));
        QCOMPARE(p.toMap(), a);   // the whole record rides along as sent
        const catalogue::Product& q = *f.state->catalogue.products().at(1);
        QCOMPARE(q.totalStock, 0);
        QCOMPARE(q.minOrder, 0);
    }

    // A successful reply without a "products" key counts as an empty catalogue and removes product
    // 9 from the grid. A failed load is different: it leaves the grid as it was.
    void productsReplyWithoutList() {
        HomeFixture f;
        f.state->catalogue.replace(catalogue::readProducts({obj({{"id", 9}})}));
        f.api.server.on("GET", kProducts, Reply::json(200, obj({{"success", true}})));
        await(f.state->loadProducts(true));
        QVERIFY(f.state->catalogue.isEmpty());
    }

    void userProductCount() {
        HomeFixture f;
        f.signIn();
        // The count is made for this user, so the id and the name have to be in the session before
        // the call.
        f.state->session.edit([&](SignInSession& next) { next.currentUser = signin::SessionUser::read(obj({{"id", 42}, {"username", "mia"}})); });
        // One product carries the user's name, one the id as text and one the id as a number, yet
        // the expected count is 2, so not all three ways of naming the seller count.
        const QVariantList list{obj({{"username", "mia"}}), obj({{"username", "x"}, {"seller_id", "42"}}),
                                obj({{"username", "x"}, {"seller_id", 42}}), obj({{"username", "farm"}})};
        f.api.server.on("GET", kProducts, Reply::json(200, obj({{"success", true}, {"products", list}})));
        await(f.state->calculateUserProductCount());
        // The count is an optional value. Comparing it with a filled one also fails when the count
        // was never set.
        QCOMPARE(f.state->session->currentUser->productCount, std::optional<int>(2));
    }
};

// The generated main() sets up the application whose event loop the timers and the awaited replies
// depend on.
QTEST_MAIN(TestHomeLoads)
#include "tst_home_loads.moc"
