/*
 * Checks the payment-terms, virtual-account, business-verification and reminder calls of
 * ApiService against a fake HTTP server. addRows() lists the calls with their expected request and
 * time-out result, and the tests below go through the outcomes of single calls. They share one
 * pattern: a data row picks a scenario, the test sets the matching reply or points the base URL at
 * a closed origin, and the call is awaited and its result compared. The calls differ in how they
 * report failure: most return a map with success false, generateVirtualAccount throws, and
 * schedulePaymentReminder stays silent.
 */
#include <QTest>

#include "api_op_table.h"

using namespace apitest;
using Reply = FakeHttpServer::Reply;

namespace {

// Fixed arguments for the table row and for reminderNeverFails(). The due date (31 January,
// midnight) and the reminder date (24 January, 09:30) differ in day and time, so a swap would show
// in the body. Both are in UTC, which keeps the expected text independent of the machine's time
// zone.
QCoro::Task<void> reminder()
{
    return ApiService::schedulePaymentReminder(kGivenToken, QStringLiteral("Acme"), QStringLiteral("a@b.c"),
                                               QDateTime(QDate(2027, 1, 31), QTime(0, 0), Qt::UTC), QStringLiteral("55"),
                                               QDateTime(QDate(2027, 1, 24), QTime(9, 30), Qt::UTC), Money::fromMajor(1200.5));
}

// Only the DUNS number varies, because an empty one changes the body: its key is then left out.
// The other arguments are fixed and follow the order of the call, with house number and postal
// code ahead of the street.
QCoro::Task<QVariantMap> verification(QString duns)
{
    return ApiService::submitBusinessVerification(kGivenToken, QStringLiteral("a@b.c"), QStringLiteral("Acme"),
                                                  QStringLiteral("+49 30 1"), QStringLiteral("Berlin"), QStringLiteral("DE"),
                                                  duns, QStringLiteral("5"), QStringLiteral("10115"),
                                                  QStringLiteral("Hauptstr."), kTaxId);
}

// The registry check never fails; its fallback shows in "confidence".
QCoro::Task<QVariantMap> confidenceAsMessage(QCoro::Task<QVariantMap> task)
{
    QVariantMap r = co_await std::move(task);
    // Replaces any message already in the map, so the check's own text is lost here. A result with
    // confidence "unavailable" ends up with the message "unavailable", which its row in addRows()
    // gives as the time-out text.
    r.insert(QStringLiteral("message"), r.value(QStringLiteral("confidence")));
    co_return r;
}

}  // namespace

// The tests without signIn() use calls that get their token as an argument. termsStatusFallback()
// signs in because its call uses the held token, and realtimeCheck() to show that the token is not
// sent.
class TstApiNetTerms : public QObject {
    Q_OBJECT

    static void addRows()
    {
        // Shared by the three rows whose calls return the time-out as a message in their map.
        const QString mTimeout = QStringLiteral("Network error: TimeoutException: no reply within 10 s");
        // The only row that uses the held token, and the only one that sets no time-out fields.
        QTest::newRow("getPaymentTermsStatus") << OpCase{.call = op([] { return ApiService::getPaymentTermsStatus(); }),
            .verb = "GET", .path = "/payment-methods/terms/status", .auth = AuthSent::Held,
            .noTokenText = "Not authenticated", .styleT = false};
        QTest::newRow("getMonthlyPaymentTermsUsage") << OpCase{.call = op([] { return ApiService::getMonthlyPaymentTermsUsage(kGivenToken); }),
            .verb = "GET", .path = "/stripe/monthly-payment-terms-usage", .auth = AuthSent::Given, .styleT = false,
            .timeoutSeconds = 10, .timeoutExpect = mTimeout};
        // This call throws, so its time-out text starts with "Exception: " and wraps the cause,
        // where the map-returning calls say "Network error: ".
        QTest::newRow("generateVirtualAccount") << OpCase{.call = op([] { return ApiService::generateVirtualAccount(kGivenToken, QStringLiteral("ach"), QStringLiteral("Acme"), QStringLiteral("a@b.c"), QStringLiteral("US")); }),
            .verb = "POST", .path = "/stripe/generate-virtual-account", .auth = AuthSent::Given,
            .bodyKeys = {"payment_type", "business_name", "business_email", "country"}, .styleT = false,
            .timeoutSeconds = 10, .timeoutExpect = "Exception: Virtual account generation failed: TimeoutException: no reply within 10 s"};
        QTest::newRow("checkBusinessEligibility") << OpCase{.call = op([] { return ApiService::checkBusinessEligibility(kGivenToken, kTaxId, QStringLiteral("+49 30 1")); }),
            .verb = "POST", .path = "/stripe/check-business-eligibility", .auth = AuthSent::Given,
            .bodyKeys = {"tax_id", "business_phone"}, .styleT = false, .timeoutSeconds = 10, .timeoutExpect = mTimeout};
        // The DUNS number is filled in here, so dunsNumber belongs to the expected keys. The key
        // "state" is expected although no argument supplies it.
        QTest::newRow("submitBusinessVerification") << OpCase{.call = op([] { return verification(QStringLiteral("123456789")); }),
            .verb = "POST", .path = "/stripe/submit-business-verification", .auth = AuthSent::Given,
            .bodyKeys = {"businessName", "taxId", "street", "houseNumber", "postalCode", "city", "state", "country",
                         "businessPhone", "businessEmail", "dunsNumber"},
            .styleT = false, .timeoutSeconds = 10, .timeoutExpect = mTimeout};
        // The DUNS number is empty, so its key is missing from bodyKeys. The call has a limit of
        // 20 s instead of 10 and sends no token.
        QTest::newRow("verifyBusinessRealtime") << OpCase{.call = op([] { return confidenceAsMessage(ApiService::verifyBusinessRealtime(QStringLiteral("Acme"), QStringLiteral("Berlin"), QStringLiteral("DE"), QString(), QStringLiteral("10115"), kTaxId)); }),
            .verb = "POST", .path = "/stripe/verify-business-realtime", .auth = AuthSent::None,
            .bodyKeys = {"businessName", "country", "taxId", "postalCode", "city"}, .styleT = false,
            .timeoutSeconds = 20, .timeoutExpect = "unavailable"};
        // The reminder returns nothing, so doneAfter() supplies a result to compare. "done" is
        // expected even after a time-out, because the call swallows its failures.
        QTest::newRow("schedulePaymentReminder") << OpCase{.call = op([] { return doneAfter(reminder()); }),
            .verb = "POST", .path = "/stripe/schedule-payment-reminder", .auth = AuthSent::Given,
            .bodyKeys = {"order_id", "customer_email", "business_name", "total_amount", "due_date", "reminder_date"},
            .styleT = false, .timeoutSeconds = 10, .timeoutExpect = "done"};
    }

private Q_SLOTS:
    API_OP_TABLE_TESTS

    void termsStatusFallback_data()
    {
        QTest::addColumn<int>("scenario");   // 0 ok, 1 status 403, 2 html, 3 no connection
        QTest::newRow("200") << 0;
        QTest::newRow("403") << 1;
        QTest::newRow("html") << 2;
        QTest::newRow("no connection") << 3;
    }
    // Each of the three failures must give the same map of exactly two keys. The server's message
    // "no" from the 403 is not passed on, and HTML counts as a failure even with status 200.
    void termsStatusFallback()
    {
        QFETCH(int, scenario);
        ApiFixture f;
        f.signIn();
        // The figures agree with each other: 75000 - 100 = 74900 available.
        const QVariantMap ok = obj({{"success", true}, {"enabled", true}, {"used", 100}, {"limit", 75000}, {"available", 74900}, {"daysUntilDue", 12}});
        const QString path = ApiFixture::api("/payment-methods/terms/status");
        if (scenario == 0) f.server.on("GET", path, Reply::json(200, ok));
        if (scenario == 1) f.server.on("GET", path, Reply::json(403, obj({{"message", "no"}})));
        if (scenario == 2) f.server.on("GET", path, Reply::raw(200, "<html></html>"));
        if (scenario == 3) ApiService::setBaseUrlForTesting(FakeHttpServer::closedOrigin() + "/api");
        QCOMPARE(await(ApiService::getPaymentTermsStatus()), scenario == 0 ? ok : obj({{"success", false}, {"enabled", false}}));
    }

    // A failed usage read must not look like "nothing used yet".
    void usageFailureIsNotSuccess_data()
    {
        QTest::addColumn<int>("scenario");   // 0 ok, 1 status 500 message, 2 status 500 html, 3 no connection, 4 held
        QTest::addColumn<QString>("message"); // prefix; empty for the ok case
        QTest::newRow("200") << 0 << "";
        QTest::newRow("500 message") << 1 << "Usage service down";
        QTest::newRow("500 html") << 2 << "Failed to load payment terms usage";
        QTest::newRow("no connection") << 3 << "Network error: SocketException: ";
        QTest::newRow("time-out") << 4 << "Network error: TimeoutException: no reply within 10 s";
    }
    // On a failure the key total_usage must be missing altogether, so a caller cannot mistake it
    // for a usage of zero. The server's message is used when a 500 carries JSON; an HTML body
    // gives the fixed text instead.
    void usageFailureIsNotSuccess()
    {
        QFETCH(int, scenario);
        QFETCH(QString, message);
        ApiFixture f;
        const QVariantMap ok = obj({{"success", true}, {"total_usage", 1250.5}, {"limit", 75000.0}});
        const QString path = ApiFixture::api("/stripe/monthly-payment-terms-usage");
        if (scenario == 0) f.server.on("GET", path, Reply::json(200, ok));
        if (scenario == 1) f.server.on("GET", path, Reply::json(500, obj({{"message", "Usage service down"}})));
        if (scenario == 2) f.server.on("GET", path, Reply::raw(500, "<html></html>"));
        if (scenario == 3) ApiService::setBaseUrlForTesting(FakeHttpServer::closedOrigin() + "/api");
        // The reply is held back, so only the call's own time limit can end the wait.
        if (scenario == 4) f.server.on("GET", path, Reply::json(200, ok).held());
        const QVariantMap r = await(ApiService::getMonthlyPaymentTermsUsage(kGivenToken));
        if (scenario == 0) {
            QCOMPARE(r, ok);
        } else {
            QCOMPARE(r.value("success"), QVariant(false));
            QVERIFY(!r.contains("total_usage"));
            // Compared as a prefix, because the socket error continues with details of its own.
            QVERIFY2(r.value("message").toString().startsWith(message), qPrintable(r.value("message").toString()));
        }
        // Lets the held reply of the time-out row go once the call is over.
        f.server.releaseHeld();
    }

    void virtualAccountOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");   // prefix; "" = returns
        // Failures are wrapped, so the text can hold "Exception: " twice. The row "400 error"
        // expects "Exception: Virtual account generation failed: Exception: Unsupported country".
        const QString p = QStringLiteral("Exception: Virtual account generation failed: ");
        QTest::newRow("200") << 200 << QByteArray(R"({"success":true,"type":"ach","account_number":"900011112222","routing_number":"021000021"})") << "";
        QTest::newRow("201") << 201 << QByteArray(R"({"success":true,"type":"sepa","iban":"DE02100100109307118603"})") << "";
        QTest::newRow("201 refused") << 201 << QByteArray(R"({"success":false})") << p + "Exception: Virtual account generation failed";
        // "error" wins over "message", also when the status is 200 but success is false.
        QTest::newRow("200 refused error") << 200 << QByteArray(R"({"success":false,"error":"Business not verified","message":"m"})") << p + "Exception: Business not verified";
        QTest::newRow("400 error") << 400 << QByteArray(R"({"error":"Unsupported country","message":"m"})") << p + "Exception: Unsupported country";
        // Without "error" the text is built from the status code, and the message "m" is not used.
        QTest::newRow("400 message only") << 400 << QByteArray(R"({"message":"m"})") << p + "Exception: Virtual account error: 400";
        // The body is parsed before the status is judged, so a 502 with HTML ends in a
        // FormatException and not in "Virtual account error: 502".
        QTest::newRow("html") << 502 << QByteArray("<html></html>") << p + "FormatException: ";
    }
    void virtualAccountOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        ApiFixture f;
        f.server.on("POST", ApiFixture::api("/stripe/generate-virtual-account"), Reply::raw(status, body, "application/json"));
        LogCapture log;
        // failureOf() yields the text of the exception, or nullopt when the call returns normally.
        // That is why the rows with an empty failure compare against nullopt.
        const auto seen = failureOf(ApiService::generateVirtualAccount(kGivenToken, QStringLiteral("ach"), QStringLiteral("Acme"),
                                                                      QStringLiteral("a@b.c"), QStringLiteral("US")));
        if (failure.isEmpty())
            QCOMPARE(seen, std::nullopt);
        else
            QVERIFY2(seen && seen->startsWith(failure), qPrintable(seen.value_or("none")));
        // The request is the same in every row, whatever the reply turns out to be.
        QCOMPARE(f.server.lastRequest().jsonObject(), obj({{"payment_type", "ach"}, {"business_name", "Acme"},
                                                          {"business_email", "a@b.c"}, {"country", "US"}}));
        // The account and routing numbers and the IBAN come from the replies of the two successful
        // rows, the token from the request.
        log.verifyNoSecret({kGivenToken, "900011112222", "021000021", "DE02100100109307118603"});
    }

    void eligibility_data()
    {
        QTest::addColumn<int>("scenario");   // 0 ok, 1 status 500, 2 no connection
        QTest::addColumn<QString>("phone");
        QTest::newRow("ok, empty phone") << 0 << "";
        QTest::newRow("500") << 1 << "+1 555";
        QTest::newRow("no connection") << 2 << "+1 555";
    }
    // Covers one success and two failures. A failure must say so in three fields, success,
    // eligible and status, so that a caller reading just one of them does not take the business as
    // approved.
    void eligibility()
    {
        QFETCH(int, scenario);
        QFETCH(QString, phone);
        ApiFixture f;
        const QVariantMap ok = obj({{"success", true}, {"eligible", true}, {"status", "approved"}});
        const QString path = ApiFixture::api("/stripe/check-business-eligibility");
        if (scenario == 0) f.server.on("POST", path, Reply::json(200, ok));
        // Sends the approving body with status 500 on purpose: the status has to decide, not the
        // "eligible": true inside.
        if (scenario == 1) f.server.on("POST", path, Reply::json(500, ok));
        if (scenario == 2) ApiService::setBaseUrlForTesting(FakeHttpServer::closedOrigin() + "/api");
        LogCapture log;
        const QVariantMap r = await(ApiService::checkBusinessEligibility(kGivenToken, kTaxId, phone));
        if (scenario == 0) {
            QCOMPARE(r, ok);
            // The empty phone number is left out of the body, so the tax id is the only key.
            QCOMPARE(f.server.lastRequest().jsonObject(), obj({{"tax_id", kTaxId}}));
        } else {
            QCOMPARE(r.value("success"), QVariant(false));
            QCOMPARE(r.value("eligible"), QVariant(false));
            QCOMPARE(r.value("status"), QVariant("error"));
            const QString message = r.value("message").toString();
            // The 500 has a fixed text and is compared in full; the socket error is compared by
            // its prefix.
            QVERIFY2(scenario == 1 ? message == "Failed to check business eligibility" : message.startsWith("Network error: SocketException: "),
                     qPrintable(message));
        }
        log.verifyNoSecret({kTaxId, kGivenToken});
    }

    void verificationBody()
    {
        ApiFixture f;
        f.server.on("POST", ApiFixture::api("/stripe/submit-business-verification"),
                    Reply::json(201, obj({{"success", true}, {"status", "approved"}, {"email_sent", true}})));
        LogCapture log;
        // The reply has status 201, which has to count as success just as 200 does. The empty DUNS
        // number prepares the check on the body below.
        QCOMPARE(await(verification(QString())).value("status"), QVariant("approved"));
        const QVariantMap sent = f.server.lastRequest().jsonObject();
        QVERIFY(!sent.contains("dunsNumber"));
        // Unlike the DUNS number, the state is sent although it is empty.
        QCOMPARE(sent.value("state"), QVariant(""));
        QCOMPARE(sent.value("taxId"), QVariant(kTaxId));
        QCOMPARE(sent.value("businessEmail"), QVariant("a@b.c"));
        // Sets a new reply for the same route, which the second call must get in place of the 201.
        f.server.on("POST", ApiFixture::api("/stripe/submit-business-verification"), Reply::json(422, obj({{"message", "m"}})));
        // The server's own message "m" is not passed on; the caller gets the fixed text.
        QCOMPARE(await(verification(QString())), ApiService::failureMap("Failed to submit business verification"));
        log.verifyNoSecret({kTaxId, kGivenToken});
    }

    void realtimeCheck_data()
    {
        QTest::addColumn<int>("scenario");   // 0 ok, 1 status 404, 2 held past 20 s, 3 list, 4 no connection
        QTest::addColumn<QString>("confidence");
        QTest::newRow("200") << 0 << "high";
        QTest::newRow("404") << 1 << "not_found";
        QTest::newRow("time-out") << 2 << "unavailable";
        QTest::newRow("list") << 3 << "unavailable";
        QTest::newRow("no connection") << 4 << "unavailable";
    }
    void realtimeCheck()
    {
        QFETCH(int, scenario);
        QFETCH(QString, confidence);
        ApiFixture f;
        // Signed in on purpose: only with a token at hand does the missing Authorization header
        // below prove anything.
        f.signIn();
        const QString path = ApiFixture::api("/stripe/verify-business-realtime");
        const QVariantMap ok = obj({{"success", true}, {"confidence", "high"}, {"foundName", "ACME GMBH"}});
        if (scenario == 0) f.server.on("POST", path, Reply::json(200, ok));
        // The body still says "high", so the expected "not_found" can only come from the status.
        if (scenario == 1) f.server.on("POST", path, Reply::json(404, ok));
        if (scenario == 2) f.server.on("POST", path, Reply::json(200, ok).held());
        // Valid JSON of the wrong shape, a list in place of a map, must end in the fallback too.
        if (scenario == 3) f.server.on("POST", path, Reply::json(200, QVariantList{}));
        if (scenario == 4) ApiService::setBaseUrlForTesting(FakeHttpServer::closedOrigin() + "/api");
        // City, postal code and tax id are empty here and must be missing from the body, which
        // leaves the three keys compared below.
        const QVariantMap r = await(ApiService::verifyBusinessRealtime(QStringLiteral("Acme"), QString(), QStringLiteral("DE"),
                                                                       QStringLiteral("123456789"), QString(), QString()));
        QCOMPARE(r.value("confidence"), QVariant(confidence));
        if (scenario == 0)
            QCOMPARE(r, ok);
        else
            QCOMPARE(r.value("success"), QVariant(false));
        // Without a connection no request reaches the fake server, so there is none to look at.
        if (scenario != 4) {
            const auto req = f.server.lastRequest();
            QVERIFY(!req.hasHeader("Authorization"));
            QCOMPARE(req.jsonObject(), obj({{"businessName", "Acme"}, {"country", "DE"}, {"dunsNumber", "123456789"}}));
        }
        f.server.releaseHeld();
    }

    // Takes the reminder through a refusal, an HTML error and a lost connection in turn. There is
    // no result to compare: the test passes because none of the awaits throws.
    void reminderNeverFails()
    {
        ApiFixture f;
        f.server.on("POST", ApiFixture::api("/stripe/schedule-payment-reminder"), Reply::json(200, obj({{"success", false}, {"error", "x"}})));
        await(reminder());
        // Dates go out as ISO text in UTC with milliseconds: 24 January 2027, 09:30 becomes
        // "2027-01-24T09:30:00.000Z". The amount is sent in major units, as 1200.5.
        QCOMPARE(f.server.lastRequest().jsonObject(), obj({{"order_id", "55"}, {"customer_email", "a@b.c"}, {"business_name", "Acme"},
            {"total_amount", 1200.5}, {"due_date", "2027-01-31T00:00:00.000Z"}, {"reminder_date", "2027-01-24T09:30:00.000Z"}}));
        f.server.on("POST", ApiFixture::api("/stripe/schedule-payment-reminder"), Reply::raw(500, "<html></html>"));
        await(reminder());
        // Comes last, because from here on requests no longer reach the fake server.
        ApiService::setBaseUrlForTesting(FakeHttpServer::closedOrigin() + "/api");
        await(reminder());
    }
};

// The tests need a running event loop for the network but no GUI.
QTEST_GUILESS_MAIN(TstApiNetTerms)
#include "tst_api_net_terms.moc"
