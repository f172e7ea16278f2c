/*
 * Checks the order, notification, status sync and invoice calls of ApiService against a fake HTTP
 * server, looking at both the request that was sent and the outcome the caller sees. Test slots
 * build their own ApiFixture, sign in where the call uses the held token, register a reply for a
 * method and path, and then make the call. await yields the value of a call and failureOf the text
 * of its failure, after which the server's recorded requests can be inspected. The OpCase rows in
 * addRows describe the same operations in table form, while the handwritten slots cover outcomes
 * that differ per operation. Reply, token and base URL must be in place before the call starts.
 */
#include <QTest>

#include "api_op_table.h"

using namespace apitest;
using Reply = FakeHttpServer::Reply;

namespace {

// Serves both as the order that is sent and as the body expected at the server. Its top-level keys
// are repeated in the createOrder row of addRows, and its account number, routing number and tax
// id in the log check of createOrderOutcomes, so a change here has to be made there too.
QVariantMap sampleOrder()
{
    return obj({{"paymentIntentId", "pi_1"}, {"totalAmount", 120.5}, {"status", "confirmed"},
                {"items", QVariantList{obj({{"id", 3}, {"name", "Wheat"}, {"quantity", 2}})}},
                {"ach_details", obj({{"customer_account_number", "000123456789"}, {"customer_routing_number", "110000000"}})},
                {"business_info", obj({{"business_name", "Acme"}, {"tax_id", "DE811907980"}})}});
}

// A minimal body that opens with the PDF header. The invoice tests expect it back byte for byte,
// whereas the bodies in invoiceFailures that are empty or hold HTML or JSON are refused even with
// status 200.
const QByteArray kPdf = QByteArray("%PDF-1.4\n1 0 obj\n<<>>\nendobj\n%%EOF\n");

}  // namespace

// Keeps no fields, so state passes between slots only through ApiService itself. Qt Test pairs a
// slot with the one of the same name ending in _data and runs it once per row added there.
class TstApiOrders : public QObject {
    Q_OBJECT

    static void addRows()
    {
        // Expected by the rows that use the held token, except closeOrder, which has its own
        // wording.
        const QString loggedOut = QStringLiteral("User is not logged in");
        // For the two operations that report a timeout as a "Network error" text, closeOrder and
        // sendInvoiceEmail. The 10 in the text goes with timeoutSeconds = 10 in those rows, so the
        // two must change together.
        const QString mTimeout = QStringLiteral("Network error: TimeoutException: no reply within 10 s");
        // The token is an argument here, hence AuthSent::Given and no noTokenText. The body keys
        // are the top-level ones of sampleOrder; createOrderOutcomes compares the nested values.
        QTest::newRow("createOrder") << OpCase{.call = op([] { return ApiService::createOrder(sampleOrder(), kGivenToken); }),
            .verb = "POST", .path = "/orders/create", .auth = AuthSent::Given,
            .bodyKeys = {"paymentIntentId", "totalAmount", "status", "items", "ach_details", "business_info"},
            .styleT = false};
        // A timeout is expected to end as "done" and not as an error, in line with
        // notificationNeverFails: a lost notification must not look like a failed order.
        QTest::newRow("sendOrderNotification") << OpCase{.call = op([] { return doneAfter(ApiService::sendOrderNotification(kGivenToken, QStringLiteral("77"), QStringLiteral("Wheat"), Money::fromMajor(12.5))); }),
            .verb = "POST", .path = "/notifications/order-success", .auth = AuthSent::Given,
            .bodyKeys = {"productName", "totalAmount", "orderId"}, .styleT = false, .timeoutSeconds = 10, .timeoutExpect = "done"};
        // Of the rows here, only this one and markOrderAsReceived give a defaultText, and they are
        // also the two that leave styleT at its default.
        QTest::newRow("getOrder") << OpCase{.call = op([] { return ApiService::getOrder(5); }),
            .verb = "GET", .path = "/orders/5", .auth = AuthSent::Held, .noTokenText = loggedOut,
            .defaultText = "Error loading order"};
        QTest::newRow("getUserOrders") << OpCase{.call = op([] { return ApiService::getUserOrders(); }),
            .verb = "GET", .path = "/orders", .auth = AuthSent::Held, .noTokenText = loggedOut, .styleT = false};
        // A missing token comes back as a result map and not as an exception, which is what
        // noTokenAsMap states; sendInvoiceEmail behaves the same way.
        QTest::newRow("closeOrder") << OpCase{.call = op([] { return ApiService::closeOrder(5); }),
            .verb = "DELETE", .path = "/orders/5", .auth = AuthSent::Held, .noTokenText = "Not authenticated",
            .noTokenAsMap = true, .styleT = false, .timeoutSeconds = 10, .timeoutExpect = mTimeout};
        QTest::newRow("markOrderAsReceived") << OpCase{.call = op([] { return ApiService::markOrderAsReceived(5); }),
            .verb = "PUT", .path = "/orders/5/received", .auth = AuthSent::Held, .noTokenText = loggedOut,
            .defaultText = "Error marking order as received"};
        // The timeout text of this operation is its own, without the "TimeoutException" wording
        // that mTimeout carries.
        QTest::newRow("syncOrderStatusesWithStripe") << OpCase{.call = op([] { return ApiService::syncOrderStatusesWithStripe(); }),
            .verb = "GET", .path = "/stripe/sync-order-statuses", .auth = AuthSent::Held, .noTokenText = loggedOut,
            .styleT = false, .timeoutSeconds = 10, .timeoutExpect = "Exception: Request timeout"};
        QTest::newRow("sendInvoiceEmail") << OpCase{.call = op([] { return ApiService::sendInvoiceEmail(5); }),
            .verb = "POST", .path = "/orders/5/send-invoice", .auth = AuthSent::Held, .noTokenText = loggedOut,
            .noTokenAsMap = true, .styleT = false, .timeoutSeconds = 10, .timeoutExpect = mTimeout};
    }

private Q_SLOTS:
    // Has to stand in the slots section, because Qt Test runs private slots only. None of the
    // handwritten slots calls addRows, so its rows matter only to the table tests.
    API_OP_TABLE_TESTS

    void createOrderOutcomes_data()
    {
        // The order of the columns is the order in which the rows stream their values, and QFETCH
        // later finds them by name and type. A new column therefore needs a value in each row and
        // a matching QFETCH.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");   // prefix; "" = succeeds
        QTest::newRow("200") << 200 << QByteArray(R"({"success":true,"orderId":"41"})") << "";
        QTest::newRow("201") << 201 << QByteArray(R"({"success":true,"orderId":"42"})") << "";
        // The server's message is wrapped twice: "Out of stock" first becomes "Exception: Out of
        // stock", and the operation then puts "Exception: Error creating order: " in front of it.
        QTest::newRow("400 message") << 400 << QByteArray(R"({"message":"Out of stock"})")
                                     << "Exception: Error creating order: Exception: Out of stock";
        // With no message in the reply, the default text takes its place inside the same wrapper,
        // which is why "Error creating order" shows up twice.
        QTest::newRow("500 empty") << 500 << QByteArray("{}") << "Exception: Error creating order: Exception: Error creating order";
        // The expected text stops after "FormatException: " so that the parser's own wording,
        // which may vary, is not part of the check.
        QTest::newRow("html") << 502 << QByteArray("<html></html>") << "Exception: Error creating order: FormatException: ";
        // "[1]" is valid JSON but not an object, and it counts as a format failure even with
        // status 200.
        QTest::newRow("200 list") << 200 << QByteArray("[1]") << "Exception: Error creating order: FormatException: ";
    }
    void createOrderOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        ApiFixture f;
        f.server.on("POST", ApiFixture::api("/orders/create"), Reply::raw(status, body, "application/json"));
        // Created before the call, so that what is logged while the request runs is captured.
        LogCapture log;
        // failureOf turns the outcome into an optional text: nullopt for success, otherwise the
        // failure message.
        const auto seen = failureOf(ApiService::createOrder(sampleOrder(), kGivenToken));
        if (failure.isEmpty()) {
            QCOMPARE(seen, std::nullopt);
            // Compares the entire body, so a key that is dropped, renamed or added on the way out
            // fails the test, as does a changed nested value.
            QCOMPARE(f.server.lastRequest().jsonObject(), sampleOrder());
        } else {
            QVERIFY2(seen && seen->startsWith(failure), qPrintable(seen.value_or("none")));
        }
        // Placed after the branches so that failing replies are covered as well as successful
        // ones: neither path may write the token, the bank numbers or the tax id to the log.
        log.verifyNoSecret({kGivenToken, "000123456789", "110000000", "DE811907980"});
    }

    void createOrderNoConnection()
    {
        ApiFixture f;
        // Set after the fixture is built, so that the call goes to an origin where nothing listens
        // instead of f.server. The "/api" part has to be added by hand because closedOrigin gives
        // just the origin.
        ApiService::setBaseUrlForTesting(FakeHttpServer::closedOrigin() + "/api");
        const auto seen = failureOf(ApiService::createOrder(sampleOrder(), kGivenToken));
        QVERIFY2(seen && seen->startsWith("Exception: Error creating order: SocketException: "), qPrintable(seen.value_or("none")));
    }

    // There is no result to compare. await throws when a call fails, so getting past both awaits,
    // first with a 500 reply and then with no connection, is the check itself.
    void notificationNeverFails()
    {
        ApiFixture f;
        f.server.on("POST", ApiFixture::api("/notifications/order-success"), Reply::json(500, obj({{"message", "down"}})));
        await(ApiService::sendOrderNotification(kGivenToken, QStringLiteral("77"), QStringLiteral("Wheat"), Money::fromMajor(12.5)));
        // The amount travels in major units as a plain number, 12.5 and not 1250, and the order id
        // stays the string "77".
        QCOMPARE(f.server.lastRequest().jsonObject(), obj({{"productName", "Wheat"}, {"totalAmount", 12.5}, {"orderId", "77"}}));
        ApiService::setBaseUrlForTesting(FakeHttpServer::closedOrigin() + "/api");
        await(ApiService::sendOrderNotification(kGivenToken, QStringLiteral("77"), QStringLiteral("Wheat"), Money::fromMajor(12.5)));
    }

    void userOrdersOutcomes_data()
    {
        // Unlike createOrderOutcomes, the failure texts here are compared in full and not as
        // prefixes.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");   // "" = succeeds
        QTest::newRow("200 list") << 200 << QByteArray(R"({"success":true,"count":1,"orders":[{"id":1}]})") << "";
        // A missing "orders" key is accepted, but in the next row a key that holds an object
        // instead of a list is not.
        QTest::newRow("200 no orders key") << 200 << QByteArray(R"({"success":true})") << "";
        QTest::newRow("200 orders not a list") << 200 << QByteArray(R"({"success":true,"orders":{"id":1}})") << "Exception: Invalid response format";
        QTest::newRow("200 list body") << 200 << QByteArray(R"([{"id":1}])") << "Exception: Invalid response format";
        QTest::newRow("200 html") << 200 << QByteArray("<html></html>") << "Exception: Invalid response format";
        // Status 429 has a fixed text, and the server's "slow down" is not passed on. For the 500
        // below, the server's message is what the caller sees.
        QTest::newRow("429") << 429 << QByteArray(R"({"message":"slow down"})") << "Exception: Too many requests. Please wait a moment and try again.";
        QTest::newRow("500 message") << 500 << QByteArray(R"({"message":"Database down"})") << "Exception: Database down";
        QTest::newRow("500 empty") << 500 << QByteArray("{}") << "Exception: Error loading orders";
        // Unreadable HTML is reported by status: with 502 the number appears in the text, while
        // the same kind of body under 200 gives "Invalid response format".
        QTest::newRow("502 html") << 502 << QByteArray("<html>Bad gateway</html>") << "Exception: Server error (502). Please try again later.";
    }
    void userOrdersOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        ApiFixture f;
        f.signIn();
        f.server.on("GET", ApiFixture::api("/orders"), Reply::raw(status, body, "application/json"));
        // Only success or failure is compared here, not the contents of the returned list.
        QCOMPARE(failureOf(ApiService::getUserOrders()), failure.isEmpty() ? std::nullopt : std::optional<QString>(failure));
    }

    void userOrdersEmptyToken()
    {
        ApiFixture f;
        // Signs in with an empty token, which is a different state from never signing in but must
        // be refused with the same text.
        f.signIn(QString());
        QCOMPARE(failureOf(ApiService::getUserOrders()), std::optional<QString>("Exception: User is not logged in"));
        // Shows that the refusal happens before anything is sent, so no request with an empty
        // bearer value reaches the server.
        QCOMPARE(f.server.requestCount(), 0);
    }

    void userOrdersStaleReplyDropped_data()
    {
        QTest::addColumn<bool>("newSignIn");   // else a token refresh, which keeps the session
        QTest::newRow("sign-out and new sign-in") << true;
        QTest::newRow("token refresh") << false;
    }
    // Holds the reply back, changes the token while the request is in flight and then lets the
    // reply through. A reply that belongs to an earlier session must not be handed to the next
    // user, but a refreshed token must not discard it.
    void userOrdersStaleReplyDropped()
    {
        QFETCH(bool, newSignIn);
        ApiFixture f;
        f.signIn();
        f.server.on("GET", ApiFixture::api("/orders"), Reply::json(200, obj({{"success", true}, {"orders", QVariantList{}}})).held());
        auto task = ApiService::getUserOrders();
        // The session may change only once the request has arrived. Without this wait the call
        // might still pick up the new token, and there would be no stale reply to test.
        QVERIFY(f.server.waitForRequests(1));
        if (newSignIn) {
            await(ApiService::clearToken());
            QTest::qWait(2);
            f.signIn(QStringLiteral("tok-other-789"));
        } else {
            // Saving a token without clearing the old one first counts as the same session, so the
            // held reply is still accepted.
            await(ApiService::saveToken(QStringLiteral("tok-refreshed")));
        }
        f.server.releaseHeld();
        const auto seen = failureOf(std::move(task));
        QCOMPARE(seen, newSignIn ? std::optional<QString>("Exception: Session changed - please retry") : std::nullopt);
    }

    void syncOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");     // "" = returns
        QTest::addColumn<QVariantMap>("result");  // when it returns
        // Built with ApiService::failureMap, so the rows check that the sync returns that same map
        // without spelling out its keys here.
        const QVariantMap limited = ApiService::failureMap(QStringLiteral("Rate limited"));
        QTest::newRow("200") << 200 << QByteArray(R"({"success":true,"updated":2,"total":5})") << ""
                             << obj({{"success", true}, {"updated", 2}, {"total", 5}});
        QTest::newRow("429") << 429 << QByteArray("{}") << "" << limited;
        // A 500 whose message speaks of a rate limit is treated like a 429: it returns the "Rate
        // limited" map and does not throw.
        QTest::newRow("500 rate limit message") << 500 << QByteArray(R"({"message":"Rate limit exceeded"})") << "" << limited;
        // In the failing rows the empty map merely fills the result column; syncOutcomes does not
        // look at it when a failure text is set.
        QTest::newRow("500 message") << 500 << QByteArray(R"({"message":"Stripe down"})") << "Exception: Stripe down" << QVariantMap{};
        QTest::newRow("500 empty") << 500 << QByteArray("{}") << "Exception: Error syncing order statuses" << QVariantMap{};
        // For a body that is not JSON the status decides the text: 502 is named in the message,
        // while 200 gives "Invalid response from server".
        QTest::newRow("502 html") << 502 << QByteArray("<html></html>") << "Exception: Server error: 502" << QVariantMap{};
        QTest::newRow("200 html") << 200 << QByteArray("<html></html>") << "Exception: Invalid response from server" << QVariantMap{};
        QTest::newRow("200 list") << 200 << QByteArray("[]") << "Exception: Invalid response from server" << QVariantMap{};
    }
    void syncOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        QFETCH(QVariantMap, result);
        ApiFixture f;
        f.signIn();
        f.server.on("GET", ApiFixture::api("/stripe/sync-order-statuses"), Reply::raw(status, body, "application/json"));
        if (failure.isEmpty())
            QCOMPARE(await(ApiService::syncOrderStatusesWithStripe()), result);
        else
            QCOMPARE(failureOf(ApiService::syncOrderStatusesWithStripe()), std::optional<QString>(failure));
    }

    // Being rate limited yields a map, but lacking a token must surface as an exception, so that a
    // caller cannot mistake it for a sync result.
    void syncEmptyTokenIsNotAResult()
    {
        ApiFixture f;
        f.signIn(QString());
        QCOMPARE(failureOf(ApiService::syncOrderStatusesWithStripe()), std::optional<QString>("Exception: User is not logged in"));
        QCOMPARE(f.server.requestCount(), 0);
    }

    void closeOrderKeepsRefusal()
    {
        ApiFixture f;
        f.signIn();
        // The 403 reply has to come back as an ordinary value with its map unchanged, so the
        // caller can read "Not your order" from it.
        const QVariantMap refusal = obj({{"success", false}, {"error", "Not your order"}});
        f.server.on("DELETE", ApiFixture::api("/orders/9"), Reply::json(403, refusal));
        QCOMPARE(await(ApiService::closeOrder(9)), refusal);
    }

    void markReceivedPrefersError()
    {
        ApiFixture f;
        f.signIn();
        // Carries both keys on purpose: "error" has to win over "message", so "Already received"
        // is expected and "m" is not.
        f.server.on("PUT", ApiFixture::api("/orders/9/received"), Reply::json(409, obj({{"message", "m"}, {"error", "Already received"}})));
        QCOMPARE(failureOf(ApiService::markOrderAsReceived(9)), std::optional<QString>("Exception: Already received"));
        QVERIFY(f.server.lastRequest().body.isEmpty());
    }

    void invoiceBytesAndContentType()
    {
        ApiFixture f;
        f.signIn();
        f.server.on("GET", ApiFixture::api("/orders/12/invoice"), Reply::raw(200, kPdf, "application/pdf"));
        const ApiService::InvoicePdf pdf = await(ApiService::downloadInvoicePdf(12));
        QCOMPARE(pdf.bytes, kPdf);
        QCOMPARE(pdf.contentType, QByteArray("application/pdf"));
        const auto req = f.server.lastRequest();
        QCOMPARE(req.method, QByteArray("GET"));
        QCOMPARE(req.header("Authorization"), "Bearer " + kToken.toUtf8());
        // The request has no body, so it must not announce a type for one.
        QVERIFY(!req.hasHeader("Content-Type"));
        QVERIFY(req.body.isEmpty());
    }

    // The failure text is taken from "error" if that is a string; anything else ends in the
    // default text. Status 200 alone does not make a reply an invoice.
    void invoiceFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("failure");
        QTest::newRow("404 error text") << 404 << QByteArray(R"({"error":"Invoice not found"})") << QByteArray("application/json") << "Exception: Invoice not found";
        QTest::newRow("404 error not a text") << 404 << QByteArray(R"({"error":{"code":4}})") << QByteArray("application/json") << "Exception: Error downloading invoice";
        // "message" is not consulted for invoices, unlike in getUserOrders, so "gone" gives way to
        // the default text.
        QTest::newRow("404 message only") << 404 << QByteArray(R"({"message":"gone"})") << QByteArray("application/json") << "Exception: Error downloading invoice";
        QTest::newRow("500 html") << 500 << QByteArray("<html></html>") << QByteArray("text/html") << "Exception: Error downloading invoice";
        QTest::newRow("200 html, not a pdf") << 200 << QByteArray("<html>Sign in</html>") << QByteArray("text/html") << "Exception: Error downloading invoice";
        QTest::newRow("200 json error, not a pdf") << 200 << QByteArray(R"({"error":"Invoice not ready"})") << QByteArray("application/json") << "Exception: Invoice not ready";
        // The content type claims a PDF, but an empty body is still a failure and not an invoice
        // of zero bytes.
        QTest::newRow("200 empty") << 200 << QByteArray() << QByteArray("application/pdf") << "Exception: Error downloading invoice";
    }
    void invoiceFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, failure);
        ApiFixture f;
        f.signIn();
        f.server.on("GET", ApiFixture::api("/orders/12/invoice"), Reply::raw(status, body, contentType));
        QCOMPARE(failureOf(ApiService::downloadInvoicePdf(12)), std::optional<QString>(failure));
    }

    // Runs through three token states on one fixture: never signed in, signed in with an empty
    // token, and signed in properly. The request count is taken before the third, so zero covers
    // both refusals.
    void invoiceNoTokenAndTimeout()
    {
        ApiFixture f;
        QCOMPARE(failureOf(ApiService::downloadInvoicePdf(12)), std::optional<QString>("Exception: User is not logged in"));
        f.signIn(QString());
        QCOMPARE(failureOf(ApiService::downloadInvoicePdf(12)), std::optional<QString>("Exception: User is not logged in"));
        QCOMPARE(f.server.requestCount(), 0);
        f.signIn();
        f.server.on("GET", ApiFixture::api("/orders/12/invoice"), Reply::raw(200, kPdf, "application/pdf").held());
        // The reply is held, so the call can end only by its timeout. The text reaches the caller
        // without an "Exception: " or "Network error: " prefix, and it names 30 s where the table
        // rows above use 10.
        QCOMPARE(failureOf(ApiService::downloadInvoicePdf(12)), std::optional<QString>("TimeoutException: no reply within 30 s"));
        f.server.releaseHeld();
        // A reply after the default 10 s is still within this row's 30 s.
        f.server.on("GET", ApiFixture::api("/orders/12/invoice"), Reply::raw(200, kPdf, "application/pdf").delayed(150));
        QCOMPARE(await(ApiService::downloadInvoicePdf(12)).bytes, kPdf);
    }

    void invoiceEmailOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QVariantMap>("result");
        QTest::newRow("200") << 200 << QByteArray(R"({"success":true,"message":"sent"})") << obj({{"success", true}, {"message", "sent"}});
        // "error" is preferred to "message" here too, and the 500 is returned as a failure map
        // instead of being thrown.
        QTest::newRow("500 error") << 500 << QByteArray(R"({"error":"Mail down","message":"m"})") << ApiService::failureMap("Mail down");
        QTest::newRow("500 empty") << 500 << QByteArray("{}") << ApiService::failureMap("Failed to send invoice");
    }
    void invoiceEmailOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QVariantMap, result);
        ApiFixture f;
        f.signIn();
        f.server.on("POST", ApiFixture::api("/orders/4/send-invoice"), Reply::raw(status, body, "application/json"));
        QCOMPARE(await(ApiService::sendInvoiceEmail(4)), result);
        QVERIFY(f.server.lastRequest().body.isEmpty());
    }

    void invoiceEmailEmptyTokenAndHtml()
    {
        ApiFixture f;
        f.signIn(QString());
        // The same empty token makes downloadInvoicePdf throw; here it becomes a failure map, as
        // the noTokenAsMap entry in addRows says.
        QCOMPARE(await(ApiService::sendInvoiceEmail(4)), ApiService::failureMap("User is not logged in"));
        QCOMPARE(f.server.requestCount(), 0);
        f.signIn();
        f.server.on("POST", ApiFixture::api("/orders/4/send-invoice"), Reply::raw(502, "<html></html>"));
        // Even an HTML reply does not throw. The parse error is reported under "message" in the
        // returned map, and only its beginning is compared.
        const QString message = await(ApiService::sendInvoiceEmail(4)).value("message").toString();
        QVERIFY2(message.startsWith("Network error: FormatException: "), qPrintable(message));
    }
};

QTEST_GUILESS_MAIN(TstApiOrders)
#include "tst_api_orders.moc"
