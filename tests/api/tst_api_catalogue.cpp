/*
 * Calls the product, cart, favourites, review and message functions of ApiService against a fake
 * HTTP server and checks both the request that arrives and the value or failure that comes back.
 * Calls that fit one pattern are described as OpCase rows for the shared table tests, and the
 * slots below cover replies and bodies that such a row cannot express. A slot builds its own
 * ApiFixture, registers its routes before the call, awaits the result and then reads what the
 * server recorded. Since lastRequest changes with each call, its checks have to follow directly
 * after the call they belong to.
 */
#include <QThread>
#include <QTest>

#include <memory>

#include "api_op_table.h"

using namespace apitest;
using Reply = FakeHttpServer::Reply;

// QtTest runs the private slots as tests and calls a slot named with _data first to fill the
// columns of its partner. addRows stands outside the slots so that it is not taken for a test
// itself.
class TstApiCatalogue : public QObject {
    Q_OBJECT

    static void addRows()
    {
        // The designated initialisers have to follow the order in which OpCase declares its
        // fields; a field left out keeps its default. This row gives its own timeout text because
        // getProducts words its failures differently from the rows with a defaultText.
        QTest::newRow("getProducts") << OpCase{.call = op([] { return ApiService::getProducts(); }),
            .verb = "GET", .path = "/products", .styleT = false, .timeoutSeconds = 10,
            .timeoutExpect = "Exception: Timeout: Server not responding"};
        QTest::newRow("getProduct") << OpCase{.call = op([] { return ApiService::getProduct(17); }),
            .verb = "GET", .path = "/products/17", .defaultText = "Error loading product"};
        QTest::newRow("incrementProductView") << OpCase{.call = op([] { return ApiService::incrementProductView(17); }),
            .verb = "POST", .path = "/products/17/view", .defaultText = "Error increasing views"};
        QTest::newRow("getCart") << OpCase{.call = op([] { return ApiService::getCart(); }),
            .verb = "GET", .path = "/cart", .auth = AuthSent::Held, .defaultText = "Error loading cart"};
        QTest::newRow("getCartSummary") << OpCase{.call = op([] { return ApiService::getCartSummary(); }),
            .verb = "GET", .path = "/cart/summary", .auth = AuthSent::Held, .defaultText = "Error loading cart summary"};
        // The arguments are product, variant and quantity here, but product, quantity and variant
        // in updateCartQuantity below. So 17, 1, 2.5 means variant 1 and quantity 2.5, while 17,
        // 250, 1 means quantity 250 of variant 1. Swapping them would still compile.
        QTest::newRow("addToCart") << OpCase{.call = op([] { return ApiService::addToCart(17, 1, 2.5); }),
            .verb = "POST", .path = "/cart/add", .auth = AuthSent::Held, .bodyKeys = {"productId", "quantity", "variantIdx"},
            .defaultText = "Error adding to cart"};
        QTest::newRow("updateCartQuantity") << OpCase{.call = op([] { return ApiService::updateCartQuantity(17, 250, 1); }),
            .verb = "PUT", .path = "/cart/update", .auth = AuthSent::Held, .bodyKeys = {"productId", "quantity", "variantIdx"},
            .defaultText = "Error updating quantity"};
        // A removal carries no body keys: the product id goes into the path and the variant into
        // the query.
        QTest::newRow("removeFromCart") << OpCase{.call = op([] { return ApiService::removeFromCart(17, 2); }),
            .verb = "DELETE", .path = "/cart/remove/17", .query = "variantIdx=2", .auth = AuthSent::Held,
            .defaultText = "Error removing from cart"};
        QTest::newRow("clearCart") << OpCase{.call = op([] { return ApiService::clearCart(); }),
            .verb = "DELETE", .path = "/cart/clear", .auth = AuthSent::Held, .defaultText = "Error clearing cart"};
        // The favourites rows have a noTokenText and the cart rows have none, because a cart call
        // without a token still goes to the server, as cartWithoutToken shows.
        QTest::newRow("getFavorites") << OpCase{.call = op([] { return ApiService::getFavorites(); }),
            .verb = "GET", .path = "/users/favorites", .auth = AuthSent::Held, .noTokenText = "Not logged in",
            .defaultText = "Error loading favorites"};
        QTest::newRow("addToFavorites") << OpCase{.call = op([] { return ApiService::addToFavorites(17); }),
            .verb = "POST", .path = "/products/17/favorite", .auth = AuthSent::Held, .noTokenText = "Not logged in",
            .defaultText = "Error adding to favorites"};
        // Adding and removing use the same verb and path, so on the wire the two rows are alike
        // and just the default error text tells them apart.
        QTest::newRow("removeFromFavorites") << OpCase{.call = op([] { return ApiService::removeFromFavorites(17); }),
            .verb = "POST", .path = "/products/17/favorite", .auth = AuthSent::Held, .noTokenText = "Not logged in",
            .defaultText = "Error toggling favorite"};
        QTest::newRow("getReviewStatus") << OpCase{.call = op([] { return ApiService::getReviewStatus(9); }),
            .verb = "GET", .path = "/reviews/status/9", .auth = AuthSent::Held, .noTokenText = "User is not logged in",
            .defaultText = "Failed to get review status", .timeoutSeconds = 10,
            .okReply = obj({{"hasReviewed", true}})};
        // The order id 9 ends up in the path and not among the body keys. The spaces around the
        // text do no harm here, as the row lists key names; messageRules checks the trimmed value.
        QTest::newRow("sendMessage") << OpCase{.call = op([] { return ApiService::sendMessage(QStringLiteral("  hi  "), 9, QStringLiteral("seller")); }),
            .verb = "POST", .path = "/messages/order/9", .auth = AuthSent::Held, .bodyKeys = {"recipientType", "message"},
            .noTokenText = "User is not logged in", .defaultText = "Failed to send message", .timeoutSeconds = 10, .okStatus = 201};
    }

private Q_SLOTS:
    API_OP_TABLE_TESTS

    void productsReplies_data()
    {
        // An empty failure means that the call must succeed, and count and hasSuccess are read in
        // that case alone. The body is raw bytes so that a row can hold something other than JSON.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("hasSuccess");
        QByteArray twelve = "[";
        // The comma goes before each record but the first, which gives [{"id":0},{"id":1}, and so
        // on up to {"id":11}].
        for (int i = 0; i < 12; ++i)
            twelve += (i ? "," : "") + QByteArray(R"({"id":)") + QByteArray::number(i) + "}";
        twelve += "]";
        // A bare array must come back as a map with the 12 records under products and no success
        // key added. The plain "" is stored as a QString by QtTest, which is why the bodies need
        // an explicit QByteArray.
        QTest::newRow("list") << 200 << twelve << "" << 12 << false;
        QTest::newRow("object") << 200 << QByteArray(R"({"success":true,"products":[{"id":1}],"extra":"x"})") << "" << 1 << true;
        // The server's own message, "slow down", does not show up in the failure; the status does.
        QTest::newRow("429") << 429 << QByteArray(R"({"message":"slow down"})")
                             << "Exception: Unknown network error: Exception: Server returned status 429" << 0 << false;
        // The status decides before the body: the same HTML gives the status text with 500 and a
        // FormatException with 200.
        QTest::newRow("500 html") << 500 << QByteArray("<html>") << "Exception: Unknown network error: Exception: Server returned status 500" << 0 << false;
        QTest::newRow("200 html") << 200 << QByteArray("<html>") << "Exception: Unknown network error: FormatException: " << 0 << false;
    }
    void productsReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        QFETCH(int, count);
        QFETCH(bool, hasSuccess);
        ApiFixture f;
        // Signed in on purpose: the header check at the end proves something only if there is a
        // token that could have been sent.
        f.signIn();
        f.server.on("GET", ApiFixture::api("/products"), Reply::raw(status, body, "application/json"));
        if (!failure.isEmpty()) {
            const auto seen = failureOf(ApiService::getProducts());
            // Compares the beginning only, since the parser's words after "FormatException: " are
            // not fixed here. Testing seen first keeps an absent failure from being dereferenced.
            QVERIFY2(seen && seen->startsWith(failure), qPrintable(seen.value_or("none")));
            return;
        }
        const QVariantMap r = await(ApiService::getProducts());
        QCOMPARE(records::list(r, {"products"}).size(), count);
        QCOMPARE(r.contains("success"), hasSuccess);
        QVERIFY(!f.server.lastRequest().hasHeader("Authorization"));   // the catalogue is public
        if (hasSuccess)
            QCOMPARE(r.value("extra"), QVariant("x"));
    }

    // A large JSON body is read on a worker thread, once; a small one, a body that is no JSON and
    // the catalogue (which reads its own on its worker) are left to their readers.
    void largeRepliesAreReadOffTheWindowThread_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("readOnAWorker");
        QTest::addColumn<bool>("fails");
        // 409,600 characters, enough to make a reply count as large; the one-letter name in the
        // small row stays below that limit.
        const QByteArray name(400 * 1024, 'x');
        QTest::newRow("large product") << "/products/17" << QByteArray("{\"success\":true,\"product\":{\"name\":\"" + name + "\"}}")
                                       << true << false;
        QTest::newRow("small product") << "/products/17" << QByteArray("{\"success\":true,\"product\":{\"name\":\"x\"}}") << false << false;
        // Cut off inside the name, so it begins like JSON and is handed to the worker, where
        // reading fails. The count of one also shows that the failure does not lead to a second
        // read.
        QTest::newRow("large broken JSON") << "/products/17" << QByteArray("{\"success\":true,\"product\":{\"name\":\"" + name)
                                           << true << true;
        QTest::newRow("large text, no JSON") << "/products/17" << QByteArray("<html>" + name) << false << true;
        QTest::newRow("large catalogue") << "/products" << QByteArray("{\"success\":true,\"products\":[{\"name\":\"" + name + "\"}]}")
                                         << false << false;
    }
    void largeRepliesAreReadOffTheWindowThread()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(bool, readOnAWorker);
        QFETCH(bool, fails);
        ApiFixture f;
        f.signIn();
        f.server.on("GET", ApiFixture::api(path), Reply::raw(200, body, "application/json"));
        // The hook holds its own share of both counters, so they stay valid for as long as
        // ApiService keeps it. They are atomic because the hook can run on another thread.
        auto reads = std::make_shared<QAtomicInt>(0);
        auto onWorker = std::make_shared<QAtomicInt>(0);
        QThread* window = QThread::currentThread();
        ApiService::setParseHookForTesting([reads, onWorker, window] {
            reads->ref();
            if (QThread::currentThread() != window) onWorker->ref();
        });
        // A failing QCOMPARE returns from the function at once, so the hook is cleared by a guard.
        // Otherwise it would stay set for the tests that run later. The guard needs a name, or it
        // would fire on this very line.
        const auto reset = qScopeGuard([] { ApiService::setParseHookForTesting({}); });
        if (path == QLatin1String("/products")) {
            QCOMPARE(records::list(await(ApiService::getProducts()), {"products"}).size(), 1);
        } else if (fails) {
            QVERIFY(failureOf(ApiService::getProduct(17)).has_value());
        } else {
            const QVariantMap r = await(ApiService::getProduct(17));
            // The reader keeps at most 10,000 characters of a text, on whichever thread it reads.
            QCOMPARE(records::text(records::map(r, {"product"}), {"name"}).size(), readOnAWorker ? 10000 : 1);
        }
        QCOMPARE(reads->loadRelaxed(), readOnAWorker ? 1 : 0);
        // Together the two counters tell the cases apart: 1 and 1 is a single read on a worker, 1
        // and 0 would be a read on the window thread, and 0 and 0 means the hook was not reached.
        QCOMPARE(onWorker->loadRelaxed(), readOnAWorker ? 1 : 0);
    }

    void productsNoConnection()
    {
        ApiFixture f;
        // Set after the fixture is built, so that the call goes to the closed origin instead of
        // the fixture's server.
        ApiService::setBaseUrlForTesting(FakeHttpServer::closedOrigin() + "/api");
        QCOMPARE(failureOf(ApiService::getProducts()),
                 std::optional<QString>(QStringLiteral("Exception: Network error: No internet connection available")));
    }

    void favouriteConflict_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");
        // A message from the server wins; without one, 409 has a text of its own and 500 falls
        // back to the general one.
        QTest::newRow("409 no message") << 409 << QByteArray("{}") << "Exception: Produkt bereits in Favoriten";
        QTest::newRow("409 message") << 409 << QByteArray(R"({"message":"Already there"})") << "Exception: Already there";
        QTest::newRow("500 no message") << 500 << QByteArray("{}") << "Exception: Error adding to favorites";
    }
    void favouriteConflict()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        ApiFixture f;
        f.signIn();
        f.server.on("POST", ApiFixture::api("/products/5/favorite"), Reply::raw(status, body, "application/json"));
        QCOMPARE(failureOf(ApiService::addToFavorites(5)), std::optional<QString>(failure));
    }

    void cartQuantitiesOnTheWire()
    {
        ApiFixture f;
        f.signIn();
        f.server.on("PUT", ApiFixture::api("/cart/update"), Reply::json(200, obj({{"success", true}})));
        f.server.on("POST", ApiFixture::api("/cart/add"), Reply::json(200, obj({{"success", true}})));
        await(ApiService::updateCartQuantity(17, 250, 0));
        QVERIFY2(f.server.lastRequest().body.contains("\"quantity\":250"), f.server.lastRequest().body.constData());
        // The text match alone would also accept 250.5 or 2500, so the parsed type is checked as
        // well: a whole quantity has to arrive as an integer.
        QCOMPARE(f.server.lastRequest().jsonObject().value("quantity").typeId(), QMetaType::LongLong);
        await(ApiService::addToCart(17, 2, 2.5));
        QVERIFY2(f.server.lastRequest().body.contains("\"quantity\":2.5"), f.server.lastRequest().body.constData());
        QCOMPARE(f.server.lastRequest().jsonObject().value("variantIdx"), QVariant(qlonglong(2)));
        QCOMPARE(f.server.lastRequest().jsonObject().value("productId").typeId(), QMetaType::LongLong);
    }

    // Cart rows send the token only while one is held; the server's refusal then applies.
    void cartWithoutToken()
    {
        ApiFixture f;
        f.server.on("GET", ApiFixture::api("/cart"), Reply::json(401, QVariantMap{}));
        QCOMPARE(failureOf(ApiService::getCart()), std::optional<QString>(QStringLiteral("Exception: Error loading cart")));
        // One recorded request proves that the 401 came from the server and that the call was not
        // refused locally.
        QCOMPARE(f.server.requestCount(), 1);
        QVERIFY(!f.server.lastRequest().hasHeader("Authorization"));
    }

    void messageRules()
    {
        ApiFixture f;
        f.signIn(QString());   // an empty token counts as none here
        QCOMPARE(failureOf(ApiService::sendMessage(QStringLiteral("hi"), 9, QStringLiteral("driver"))),
                 std::optional<QString>(QStringLiteral("Exception: User is not logged in")));
        QCOMPARE(failureOf(ApiService::getReviewStatus(9)),
                 std::optional<QString>(QStringLiteral("Exception: User is not logged in")));
        // Has to be checked before the valid sign-in below, whose message is the first request the
        // server may see.
        QCOMPARE(f.server.requestCount(), 0);
        f.signIn();
        f.server.on("POST", ApiFixture::api("/messages/order/9"), Reply::json(201, obj({{"success", true}, {"message", "sent"}})));
        QCOMPARE(await(ApiService::sendMessage(QStringLiteral("  on my way \n"), 9, QStringLiteral("driver"))).value("message"), QVariant("sent"));
        // Trimming takes the outer spaces and the line break and leaves the inner spaces.
        // Comparing the whole object also rules out extra keys, such as the order id.
        QCOMPARE(f.server.lastRequest().jsonObject(), obj({{"recipientType", "driver"}, {"message", "on my way"}}));
    }
};

// Provides a main with an event loop, which the awaited network calls need, but without a GUI. The
// moc include follows because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstApiCatalogue)
#include "tst_api_catalogue.moc"
