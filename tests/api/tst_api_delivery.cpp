/*
 * Checks the ApiService calls for driver auctions, driver selection, order splitting, driver
 * location and shipping charges against a fake HTTP server. Rows in addRows describe what the
 * calls have in common, and the slots below compare exact bodies, queries and paths and the
 * handling of special replies. Failures arrive in two ways: the auction calls return a map with
 * success false, which is compared after await, while location and charge calls can throw, which
 * failureOf turns into text. A slot signs in its own fixture and registers routes before it calls,
 * because the order of requests and their count are part of what is checked.
 */
#include <QTest>

#include "api_op_table.h"

using namespace apitest;
using Reply = FakeHttpServer::Reply;

// addColumn and QFETCH in selectDriverBodies pass these types through QMetaType. The declarations
// have to stand at global scope and before that first use.
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<double>)

class TstApiDelivery : public QObject {
    Q_OBJECT

    static void addRows()
    {
        const QString na = QStringLiteral("Not authenticated");
        // The 10 s in this text belongs to timeoutSeconds = 10 in the helper below; change both
        // together.
        const QString mTimeout = QStringLiteral("Network error: TimeoutException: no reply within 10 s");
        // Builds a row from the settings the auction calls share: token sent, a missing token
        // reported as a map, a limit of 10 seconds and the same timeout text. bodyKeys comes
        // before query, so a row with a query and no body has to pass {} first, as
        // getAvailableDrivers does.
        const auto m = [&](const char* name, std::function<QCoro::Task<QVariant>()> call, QByteArray verb, QString path,
                           QStringList bodyKeys = {}, QString query = {}) {
            QTest::newRow(name) << OpCase{.call = std::move(call), .verb = verb, .path = path, .query = query,
                .auth = AuthSent::Held, .bodyKeys = bodyKeys, .noTokenText = na, .noTokenAsMap = true,
                .styleT = false, .timeoutSeconds = 10, .timeoutExpect = mTimeout};
        };
        m("getOrderAuction", op([] { return ApiService::getOrderAuction(17); }), "GET", "/orders/17/auction");
        // Only the duration is expected, as the price limits, the minimum of bids and the flag are
        // left out of the body unless given; see startAuctionBodies.
        m("startDriverAuction", op([] { return ApiService::startDriverAuction(17); }), "POST", "/orders/17/auction",
          {"duration_minutes"});
        m("acceptDriverBid", op([] { return ApiService::acceptDriverBid(17, QStringLiteral("42")); }), "POST",
          "/orders/17/auction/accept", {"bid_id"});
        m("getShippingInfo", op([] { return ApiService::getShippingInfo(QStringLiteral("17"), 42); }), "GET",
          "/orders/17/auction/shipping-info/42");
        m("cancelDriverAuction", op([] { return ApiService::cancelDriverAuction(17); }), "DELETE", "/orders/17/auction");
        // Same verb and path as the cancel row. The two calls differ in the message they return
        // for a 404, which removeAuction404IsDone checks.
        m("resetDriverAuction", op([] { return ApiService::resetDriverAuction(17); }), "DELETE", "/orders/17/auction");
        m("zentoAiPickBestDriver", op([] { return ApiService::zentoAiPickBestDriver(17); }), "GET", "/orders/17/auction/ai-pick");
        m("setMovantaEnabled", op([] { return ApiService::setMovantaEnabled(17); }), "PATCH", "/orders/17/movanta", {"movanta"});
        // The whole number 100 is written as 100.0 in the query.
        m("getAvailableDrivers", op([] { return ApiService::getAvailableDrivers(17, 100); }), "GET",
          "/orders/17/available-drivers", {}, "radius_km=100.0");
        // Section -1 and an absent amount both mean "not given", which leaves driver_id as the
        // single key.
        m("selectDriverDirectly", op([] { return ApiService::selectDriverDirectly(17, 3, -1, std::nullopt); }), "POST",
          "/orders/17/select-driver", {"driver_id"});
        // The arguments run section, unit, overflow, capacity, which is not the order of the keys:
        // 4.5 is the overflow_quantity and 20 the section_capacity.
        m("splitAuctionOrder", op([] { return ApiService::splitAuctionOrder(8, 1, QStringLiteral("t"), 4.5, 20); }), "POST",
          "/auctions/8/split-order", {"section_index", "section_capacity", "overflow_quantity", "split_unit"});
        QTest::newRow("getDriverLocation") << OpCase{.call = op([] { return ApiService::getDriverLocation(17); }),
            .verb = "GET", .path = "/orders/17/driver-location", .auth = AuthSent::Held, .noTokenText = "User is not logged in",
            .defaultText = "Error loading driver location", .timeoutSeconds = 10};
        // A seller name is passed so that seller_username appears in the body; an empty or absent
        // one drops the key.
        QTest::newRow("chargeShippingPayment") << OpCase{.call = op([] { return ApiService::chargeShippingPayment(17, QStringLiteral("wallet"), QStringLiteral("seller1")); }),
            .verb = "POST", .path = "/api/movanta/orders/17/pay-shipping", .auth = AuthSent::Held,
            .bodyKeys = {"payment_type", "seller_username"}, .noTokenText = na, .styleT = false};
        // payBuyerWaitingCharges sends the empty object {}, which the table reads as a body-less row:
        // see chargesUseDoubledApiPath.
    }

private Q_SLOTS:
    API_OP_TABLE_TESTS

    void bidIds_data()
    {
        // Both ids are QVariants because the calls accept a number as well as text for either of
        // them.
        QTest::addColumn<QVariant>("orderId");
        QTest::addColumn<QVariant>("bidId");
        QTest::addColumn<qint64>("sentBid");   // 0: refused locally
        QTest::newRow("text bid") << QVariant(17) << QVariant("42") << qint64(42);
        QTest::newRow("integer bid") << QVariant("17") << QVariant(qint64(43)) << qint64(43);
        QTest::newRow("abc") << QVariant(17) << QVariant("abc") << qint64(0);
        QTest::newRow("zero order") << QVariant(0) << QVariant(5) << qint64(0);
        // Text with a fraction is refused and not cut down to bid 4.
        QTest::newRow("fraction text") << QVariant(17) << QVariant("4.5") << qint64(0);
        QTest::newRow("none") << QVariant(17) << QVariant() << qint64(0);
    }
    void bidIds()
    {
        QFETCH(QVariant, orderId);
        QFETCH(QVariant, bidId);
        QFETCH(qint64, sentBid);
        ApiFixture f;
        f.signIn();
        f.server.on("POST", ApiFixture::api("/orders/17/auction/accept"), Reply::json(200, obj({{"success", true}})));
        // The fallback answers getShippingInfo, whose path changes with the bid id of the row.
        f.server.setFallback(Reply::json(200, obj({{"success", true}, {"shipping_cost", 12.5}})));
        const QVariantMap invalid = ApiService::failureMap("Invalid order or bid ID");
        const QVariantMap accepted = await(ApiService::acceptDriverBid(orderId, bidId));
        // Both calls are made before the branch, so a refused row shows with a single count that
        // neither of them sent a request.
        const QVariantMap info = await(ApiService::getShippingInfo(orderId, bidId));
        if (sentBid == 0) {
            QCOMPARE(accepted, invalid);
            QCOMPARE(info, invalid);
            QCOMPARE(f.server.requestCount(), 0);
            return;
        }
        const auto reqs = f.server.requests();
        // Stops the test here if a request is missing, before at(0) and at(1) index the list.
        QCOMPARE(reqs.size(), 2);
        // The same bid travels in two ways, as an integer in the body when accepting and as a path
        // segment when asking for shipping info. The text "42" must therefore arrive as the number
        // 42.
        QCOMPARE(reqs.at(0).jsonObject(), obj({{"bid_id", sentBid}}));
        QCOMPARE(reqs.at(1).path, ApiFixture::api(QStringLiteral("/orders/17/auction/shipping-info/%1").arg(sentBid)));
        QCOMPARE(info.value("shipping_cost"), QVariant(12.5));
    }

    void removeAuction404IsDone_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariantMap>("result");
        // For statuses other than 404 the server's own object has to come back unchanged.
        const QVariantMap refused = obj({{"success", false}, {"message", "Bids already accepted"}});
        // An auction that is already gone counts as removed, so a 404 becomes success with a
        // message made by the client.
        QTest::newRow("cancel 404") << true << 404 << obj({{"success", true}, {"message", "Auction cancelled"}});
        QTest::newRow("reset 404") << false << 404 << obj({{"success", true}, {"message", "Auction reset"}});
        QTest::newRow("cancel 409") << true << 409 << refused;
        QTest::newRow("reset 409") << false << 409 << refused;
    }
    void removeAuction404IsDone()
    {
        QFETCH(bool, cancel);
        QFETCH(int, status);
        QFETCH(QVariantMap, result);
        ApiFixture f;
        f.signIn();
        f.server.on("DELETE", ApiFixture::api("/orders/17/auction"),
                    status == 404 ? Reply::raw(404, "<html>Not found</html>")
                                  : Reply::json(status, obj({{"success", false}, {"message", "Bids already accepted"}})));
        QCOMPARE(await(cancel ? ApiService::cancelDriverAuction(17) : ApiService::resetDriverAuction(17)), result);
    }

    void startAuctionBodies()
    {
        ApiFixture f;
        f.signIn();
        f.server.on("POST", ApiFixture::api("/orders/17/auction"), Reply::json(201, obj({{"success", true}, {"auction_id", 5}})));
        QCOMPARE(await(ApiService::startDriverAuction(17)).value("auction_id"), QVariant(5));
        // 60 minutes is the default duration. As the whole object is compared, an optional key
        // sent without need would fail the test.
        QCOMPARE(f.server.lastRequest().jsonObject(), obj({{"duration_minutes", 60}}));
        // Amounts are built from minor units and sent in major ones: 25000 becomes 250.0 and 18050
        // becomes 180.5.
        await(ApiService::startDriverAuction(17, 90, Money::fromMinor(25000), Money::fromMinor(18050), true, 3));
        QCOMPARE(f.server.lastRequest().jsonObject(), obj({{"duration_minutes", 90}, {"max_bid_price", 250.0},
            {"auto_accept_threshold", 180.5}, {"min_bids", 3}, {"zento_ai_enabled", true}}));
        // Written from the cents: 0.3, not the 0.30000000000000004 of a sum of reals.
        await(ApiService::startDriverAuction(17, 30, Money::fromMinor(10) + Money::fromMinor(20), Money::fromMinor(1)));
        const QByteArray written = f.server.lastRequest().body;
        // Looks at the raw bytes, because the digits as written are what matters. After 0.3 there
        // has to be a comma or a closing brace, so 0.30000000000000004 does not match.
        QVERIFY2(QRegularExpression(QStringLiteral("\"max_bid_price\":0\\.3[,}]")).match(QString::fromUtf8(written)).hasMatch(), written.constData());
        QVERIFY2(QRegularExpression(QStringLiteral("\"auto_accept_threshold\":0\\.01[,}]")).match(QString::fromUtf8(written)).hasMatch(), written.constData());
        await(ApiService::startDriverAuction(17, 30, std::nullopt, std::nullopt, false));
        // A flag of false is left out just like the absent prices; it is not sent as false.
        QCOMPARE(f.server.lastRequest().jsonObject(), obj({{"duration_minutes", 30}}));
    }

    void movantaAlwaysOff()
    {
        ApiFixture f;
        f.signIn();
        f.server.on("PATCH", ApiFixture::api("/orders/17/movanta"), Reply::json(200, obj({{"success", true}})));
        await(ApiService::setMovantaEnabled(17));
        // The call takes the order id and no flag, and the value it sends is false.
        QCOMPARE(f.server.lastRequest().jsonObject(), obj({{"movanta", false}}));
    }

    void driverQueries_data()
    {
        QTest::addColumn<double>("radius");
        QTest::addColumn<bool>("occupied");
        QTest::addColumn<QString>("query");
        // Queries are compared as text, so the order of the parameters and the decimal point
        // count. include_occupied appears only when it is true.
        QTest::newRow("250 with occupied") << 250.0 << true << "radius_km=250.0&include_occupied=true";
        QTest::newRow("250") << 250.0 << false << "radius_km=250.0";
        QTest::newRow("fraction") << 12.5 << false << "radius_km=12.5";
    }
    void driverQueries()
    {
        QFETCH(double, radius);
        QFETCH(bool, occupied);
        QFETCH(QString, query);
        ApiFixture f;
        f.signIn();
        f.server.on("GET", ApiFixture::api("/orders/17/available-drivers"), Reply::json(200, obj({{"success", true}, {"drivers", QVariantList{}}})));
        await(ApiService::getAvailableDrivers(17, radius, occupied));
        QCOMPARE(f.server.lastRequest().query, query);
    }

    void selectDriverBodies_data()
    {
        QTest::addColumn<std::optional<qint64>>("section");
        QTest::addColumn<std::optional<double>>("amount");
        QTest::addColumn<std::optional<double>>("splitQty");
        QTest::addColumn<QVariantMap>("body");
        QTest::newRow("driver only") << std::optional<qint64>(-1) << std::optional<double>() << std::optional<double>() << obj({{"driver_id", 3}});
        // An amount or a split quantity of 0 counts as not given, the same as an empty optional.
        QTest::newRow("no section") << std::optional<qint64>() << std::optional<double>(0) << std::optional<double>(0) << obj({{"driver_id", 3}});
        // Section 0 is a real index and has to be sent, unlike -1 in the first row; a plain test
        // for non-zero would lose it.
        QTest::newRow("section 0") << std::optional<qint64>(0) << std::optional<double>() << std::optional<double>() << obj({{"driver_id", 3}, {"selected_section_index", 0}});
        // The slot passes the unit "t" for each row, yet it is expected here alone, because the
        // unit goes out only together with a split quantity.
        QTest::newRow("all") << std::optional<qint64>(2) << std::optional<double>(140.5) << std::optional<double>(4.5)
                             << obj({{"driver_id", 3}, {"selected_section_index", 2}, {"shipping_amount", 140.5},
                                     {"split_remaining_quantity", 4.5}, {"split_remaining_unit", "t"}});
    }
    void selectDriverBodies()
    {
        QFETCH(std::optional<qint64>, section);
        QFETCH(std::optional<double>, amount);
        QFETCH(std::optional<double>, splitQty);
        QFETCH(QVariantMap, body);
        ApiFixture f;
        f.signIn();
        f.server.on("POST", ApiFixture::api("/orders/17/select-driver"), Reply::json(200, obj({{"success", true}, {"remainder_order_id", 18}})));
        // The column holds a plain double, which becomes Money here; an empty optional stays empty
        // so that the key can be left out.
        const std::optional<Money> charge = amount ? std::optional<Money>(Money::fromMajor(*amount)) : std::nullopt;
        QCOMPARE(await(ApiService::selectDriverDirectly(17, 3, section, charge, splitQty, QStringLiteral("t"))).value("remainder_order_id"), QVariant(18));
        QCOMPARE(f.server.lastRequest().jsonObject(), body);
    }

    void splitNeedsAnObject()
    {
        ApiFixture f;
        f.signIn();
        // Valid JSON with status 200, but a list: the call answers with its own failure map, since
        // callers expect an object.
        f.server.on("POST", ApiFixture::api("/auctions/8/split-order"), Reply::json(200, QVariantList{1, 2}));
        QCOMPARE(await(ApiService::splitAuctionOrder(8, 1, QStringLiteral("t"), 4.5, 20)),
                 ApiService::failureMap("Invalid response format from server"));
        QCOMPARE(f.server.lastRequest().jsonObject(), obj({{"section_index", 1}, {"section_capacity", 20.0},
            {"overflow_quantity", 4.5}, {"split_unit", "t"}}));
        const QVariantMap split = obj({{"success", false}, {"error", "Section full"}});
        // Registers the same route again, so the next call gets this reply. An object sent with
        // 409 is passed on as it is, including its error key.
        f.server.on("POST", ApiFixture::api("/auctions/8/split-order"), Reply::json(409, split));
        QCOMPARE(await(ApiService::splitAuctionOrder(8, 1, QStringLiteral("t"), 4.5, 20)), split);
    }

    void driverLocationFailures()
    {
        ApiFixture f;
        f.signIn();
        f.server.on("GET", ApiFixture::api("/orders/17/driver-location"), Reply::json(404, obj({{"success", false}})));
        // The reply has no message, so the default text is used.
        QCOMPARE(failureOf(ApiService::getDriverLocation(17)), std::optional<QString>("Exception: Error loading driver location"));
        f.signIn(QString());
        QCOMPARE(failureOf(ApiService::getDriverLocation(17)), std::optional<QString>("Exception: User is not logged in"));
        // The count stays at the one request from the 404 case, so the call with an empty token
        // was refused before anything was sent.
        QCOMPARE(f.server.requestCount(), 1);
    }

    // Both charge routes sit under a second "/api" after the base URL.
    void chargesUseDoubledApiPath()
    {
        ApiFixture f;
        f.signIn();
        const QVariantMap charged = obj({{"success", false}, {"error", "insufficient_balance"}, {"message", "Top up first"}});
        f.server.on("POST", "/api/api/movanta/orders/17/pay-shipping", Reply::json(402, charged));
        f.server.on("POST", "/api/api/orders/17/pay-buyer-waiting-charges", Reply::json(200, obj({{"success", true}})));
        // A 402 with a JSON object is returned as a map and not thrown, so the caller can read the
        // error key. The empty seller name is left out of the body, and so is the absent one in
        // the next call.
        QCOMPARE(await(ApiService::chargeShippingPayment(QStringLiteral("17"), QStringLiteral("card"), QString())), charged);
        QCOMPARE(f.server.lastRequest().jsonObject(), obj({{"payment_type", "card"}}));
        await(ApiService::chargeShippingPayment(17, QStringLiteral("card"), std::nullopt));
        QCOMPARE(f.server.lastRequest().jsonObject(), obj({{"payment_type", "card"}}));
        QCOMPARE(await(ApiService::payBuyerWaitingCharges(17)), obj({{"success", true}}));
        // The call has no values to send but still sends an empty object, along with the JSON
        // content type checked below.
        QCOMPARE(f.server.lastRequest().body, QByteArray("{}"));
        QCOMPARE(f.server.lastRequest().header("Authorization"), "Bearer " + kToken.toUtf8());
        QCOMPARE(f.server.lastRequest().header("Content-Type"), QByteArray("application/json"));
        // An id that is not a number cannot add a path segment.
        f.server.setFallback(Reply::json(404, obj({{"success", false}})));
        await(ApiService::chargeShippingPayment(QStringLiteral("17/../../x"), QStringLiteral("card"), std::nullopt));
        // Each of the three slashes in the id is written as %2F while the dots stay, so the id
        // remains one segment between orders and pay-shipping.
        QCOMPARE(f.server.lastRequest().path, QStringLiteral("/api/api/movanta/orders/17%2F..%2F..%2Fx/pay-shipping"));
    }

    void chargeFailuresRethrown()
    {
        ApiFixture f;
        // Without a token this call throws, where the auction calls return a map, and nothing is
        // sent.
        QCOMPARE(failureOf(ApiService::payBuyerWaitingCharges(17)), std::optional<QString>("Exception: Not authenticated"));
        QCOMPARE(f.server.requestCount(), 0);
        f.signIn();
        f.server.on("POST", "/api/api/movanta/orders/17/pay-shipping", Reply::raw(500, "<html></html>"));
        const auto seen = failureOf(ApiService::chargeShippingPayment(17, QStringLiteral("wallet"), QStringLiteral("s")));
        // HTML cannot be read as a map, so the parser's failure reaches the caller under its own
        // name, without the "Exception: " in front that getProducts puts there.
        QVERIFY2(seen && seen->startsWith("FormatException: "), qPrintable(seen.value_or("none")));
        // Still signed in at this point, so the call gets past the token check and fails at the
        // connection, which surfaces as a SocketException.
        ApiService::setBaseUrlForTesting(FakeHttpServer::closedOrigin() + "/api");
        const auto offline = failureOf(ApiService::payBuyerWaitingCharges(17));
        QVERIFY2(offline && offline->startsWith("SocketException: "), qPrintable(offline.value_or("none")));
    }
};

// Makes this test a program of its own, with an event loop for the awaited calls and no GUI. The
// moc output has to be included after the class it describes.
QTEST_GUILESS_MAIN(TstApiDelivery)
#include "tst_api_delivery.moc"
