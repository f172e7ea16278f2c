/*
 * Runs the group and purchase-approval calls of ApiService against a fake HTTP server and checks
 * both what they send and what they return. addRows() describes the calls as OpCase rows, and
 * groupRow() fills in the fields those rows share. The tests written out here go the same way:
 * build a fixture, sign in, set the reply for a route, await the call, then look at the returned
 * map, the log or the last request. A JSON error body must come back unchanged, while an HTML one
 * must turn into a "Network error" map.
 */
#include <QTest>

#include "api_op_table.h"

using namespace apitest;
using Reply = FakeHttpServer::Reply;

namespace {

const QList<QPair<QByteArray, QByteArray>> kNoCache = {{"Cache-Control", "no-cache, no-store"}, {"Pragma", "no-cache"}};

// One cart line worth 2.5 x 300 = 750. With the shipping cost of 5 the callers pass, that gives
// their total of 755.
QVariantList cartItems()
{
    return {obj({{"product_id", 7}, {"product_name", "Wheat"}, {"quantity", 2.5}, {"price", 300.0}, {"seller_username", "farm"}})};
}

// Takes the row by value and overwrites the fields below, so a row that sets one of them itself
// loses its value. A timeout of 30 gives the expected text "... no reply within 30 s".
OpCase groupRow(OpCase c, int timeout = 10)
{
    c.auth = AuthSent::Held;
    c.noTokenText = QStringLiteral("Not authenticated");
    c.noTokenAsMap = true;
    c.styleT = false;
    c.timeoutSeconds = timeout;
    c.timeoutExpect = QStringLiteral("Network error: TimeoutException: no reply within %1 s").arg(timeout);
    return c;
}

}  // namespace

// The tests written out here each build their own ApiFixture, so a reply set for one row does not
// reach the next.
class TstApiGroups : public QObject {
    Q_OBJECT

    static void addRows()
    {
        // op() holds the call as a lambda: the request must not start before the test has set up
        // its fixture and reply.
        QTest::newRow("getGroups") << groupRow({.call = op([] { return ApiService::getGroups(); }),
            .verb = "GET", .path = "/groups", .extraHeaders = kNoCache});
        // The description comes first and the name second. image_url is expected although no image
        // is passed, because the key goes out as null.
        QTest::newRow("createGroup") << groupRow({.call = op([] { return ApiService::createGroup(QStringLiteral("Our buyers"), QStringLiteral("Mill")); }),
            .verb = "POST", .path = "/groups", .bodyKeys = {"name", "description", "image_url"}}, 30);
        QTest::newRow("joinGroupByCode") << groupRow({.call = op([] { return ApiService::joinGroupByCode(QStringLiteral("ABC123")); }),
            .verb = "POST", .path = "/groups/join-by-code", .bodyKeys = {"invite_code"}});
        QTest::newRow("leaveGroup") << groupRow({.call = op([] { return ApiService::leaveGroup(3); }),
            .verb = "POST", .path = "/groups/3/leave"});
        QTest::newRow("deleteGroup") << groupRow({.call = op([] { return ApiService::deleteGroup(3); }),
            .verb = "DELETE", .path = "/groups/3"});
        // shipping_address is expected here because an address is passed; approvalBodies() covers
        // the call without one.
        QTest::newRow("requestPurchaseApproval") << groupRow({.call = op([] {
                return ApiService::requestPurchaseApproval(3, cartItems(), obj({{"id", 1}, {"city", "Berlin"}}), Money::fromMajor(5.0), Money::fromMajor(755.0)); }),
            .verb = "POST", .path = "/groups/3/approvals", .bodyKeys = {"cart_items", "total_amount", "shipping_cost", "shipping_address"}});
        QTest::newRow("getPendingApprovals") << groupRow({.call = op([] { return ApiService::getPendingApprovals(); }),
            .verb = "GET", .path = "/groups/my-pending-approvals", .extraHeaders = kNoCache});
        QTest::newRow("processPurchaseApproval") << groupRow({.call = op([] { return ApiService::processPurchaseApproval(3, 15, QStringLiteral("rejected")); }),
            .verb = "PUT", .path = "/groups/3/approvals/15", .bodyKeys = {"status"}});
    }

private Q_SLOTS:
    API_OP_TABLE_TESTS

    void failureBodyReturned_data() { OpTableChecks::addColumn(); addRows(); }
    // The whole map is compared, so even "code", which has no meaning to the call, has to survive
    // a status of 500.
    void failureBodyReturned()
    {
        QFETCH(OpCase, c);
        ApiFixture f;
        f.signIn();
        const QVariantMap body = obj({{"success", false}, {"message", "Only admins may do that"}, {"code", 17}});
        f.server.on(c.verb, ApiFixture::api(c.path), Reply::json(500, body));
        QCOMPARE(await(c.call()).toMap(), body);
    }

    void htmlIsNetworkError_data()
    {
        QTest::addColumn<OpCase>("c");
        QTest::addColumn<QString>("logLine");
        const QStringList lines = {"❌ Error fetching groups: ", "❌ Error creating group: ", "❌ Error joining group: ",
            "❌ Error leaving group: ", "❌ Error deleting group: ", "❌ Error requesting purchase approval: ",
            "❌ Error fetching pending approvals: ", "❌ Error processing purchase approval: "};
        // The same rows as addRows(), each with the log line of its failure.
        QTest::addColumn<int>("unused");
        // Rows and log lines are paired by position: the first add() takes lines.at(0), leaveGroup
        // as the fourth takes lines.at(3). Reorder both together.
        int i = 0;
        const auto add = [&](const char* name, OpCase c) { QTest::newRow(name) << c << lines.at(i++) << 0; };
        add("getGroups", {.call = op([] { return ApiService::getGroups(); }), .verb = "GET", .path = "/groups"});
        add("createGroup", {.call = op([] { return ApiService::createGroup("d", "n"); }), .verb = "POST", .path = "/groups"});
        add("joinGroupByCode", {.call = op([] { return ApiService::joinGroupByCode("X"); }), .verb = "POST", .path = "/groups/join-by-code"});
        add("leaveGroup", {.call = op([] { return ApiService::leaveGroup(3); }), .verb = "POST", .path = "/groups/3/leave"});
        add("deleteGroup", {.call = op([] { return ApiService::deleteGroup(3); }), .verb = "DELETE", .path = "/groups/3"});
        // An empty cart and no address will do, since this test looks at the handling of the reply
        // and not at the body sent.
        add("requestPurchaseApproval", {.call = op([] { return ApiService::requestPurchaseApproval(3, {}, std::nullopt, Money(), Money()); }),
            .verb = "POST", .path = "/groups/3/approvals"});
        add("getPendingApprovals", {.call = op([] { return ApiService::getPendingApprovals(); }), .verb = "GET", .path = "/groups/my-pending-approvals"});
        add("processPurchaseApproval", {.call = op([] { return ApiService::processPurchaseApproval(3, 15, "approved"); }),
            .verb = "PUT", .path = "/groups/3/approvals/15"});
    }
    void htmlIsNetworkError()
    {
        QFETCH(OpCase, c);
        QFETCH(QString, logLine);
        ApiFixture f;
        f.signIn();
        f.server.on(c.verb, ApiFixture::api(c.path), Reply::raw(500, "<html><body>Bad gateway</body></html>"));
        // Must exist before the call, or the error line would be missed.
        LogCapture log;
        const QVariantMap r = await(c.call()).toMap();
        // Exactly "success" and "message": nothing else may slip into the failure map.
        QCOMPARE(r.size(), 2);
        QCOMPARE(r.value("success"), QVariant(false));
        QVERIFY(r.value("message").toString().startsWith(QStringLiteral("Network error: FormatException: ")));
        QVERIFY2(log.joined().contains(logLine), qPrintable(log.joined()));
    }

    // createGroup waits up to 30 s: a reply after the 10 s of the other rows is still used.
    void createGroupWaitsLonger()
    {
        ApiFixture f;
        f.signIn();
        // Time limits are scaled down in the tests; this delay lies past the scaled 10 s and
        // within the scaled 30 s.
        f.server.on("POST", ApiFixture::api("/groups"), Reply::json(200, obj({{"success", true}, {"group", obj({{"id", 9}})}})).delayed(150));
        const QVariantMap r = await(ApiService::createGroup(QStringLiteral("d"), QStringLiteral("n")));
        QCOMPARE(r.value("success"), QVariant(true));
        const QVariantMap sent = f.server.lastRequest().jsonObject();
        // The key must be present and null. Testing contains() first matters, as value() on a
        // missing key also gives an empty QVariant.
        QVERIFY(sent.contains("image_url") && records::isNull(sent.value("image_url")));
        // The call was given "d" and then "n", so these two lines catch swapped arguments.
        QCOMPARE(sent.value("name"), QVariant("n"));
        QCOMPARE(sent.value("description"), QVariant("d"));
    }

    void approvalBodies()
    {
        ApiFixture f;
        f.signIn();
        f.server.on("POST", ApiFixture::api("/groups/3/approvals"), Reply::json(200, obj({{"success", true}})));
        f.server.on("PUT", ApiFixture::api("/groups/3/approvals/15"), Reply::json(200, obj({{"success", true}})));
        await(ApiService::requestPurchaseApproval(3, cartItems(), std::nullopt, Money::fromMajor(5.0), Money::fromMajor(755.0)));
        QVariantMap sent = f.server.lastRequest().jsonObject();
        // A missing address drops its key altogether, unlike image_url above, which is sent as
        // null.
        QVERIFY(!sent.contains("shipping_address"));
        // Amounts travel in major units: 755.0, not 75500.
        QCOMPARE(sent.value("total_amount").toDouble(), 755.0);
        QCOMPARE(sent.value("shipping_cost").toDouble(), 5.0);
        QCOMPARE(sent.value("cart_items").toList().first().toMap().value("product_name"), QVariant("Wheat"));
        await(ApiService::processPurchaseApproval(3, 15, QStringLiteral("rejected")));
        // Comparing the whole body shows that the ids 3 and 15 stay in the path and only the
        // status is sent.
        QCOMPARE(f.server.lastRequest().jsonObject(), obj({{"status", "rejected"}}));
    }
};

// The class has Q_OBJECT in a .cpp file, so the generated .moc must be included after it.
QTEST_GUILESS_MAIN(TstApiGroups)
#include "tst_api_groups.moc"
