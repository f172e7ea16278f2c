/*
 * Checks the wallet calls of ApiService against a fake HTTP server: what they send and what
 * becomes of refusals, unreadable replies and lost connections. addRows() describes the calls as
 * OpCase rows, and the slots below register a reply, sign in and compare the outcome. The calls
 * treat trouble differently: getWallet turns it into an error map, payFromWallet throws on an
 * unreadable body, and getTransactions falls back to an empty list.
 */
#include <QTest>

#include "api_op_table.h"

using namespace apitest;
using Reply = FakeHttpServer::Reply;

class TstApiWallet : public QObject {
    Q_OBJECT

    static void addRows()
    {
        const QString na = QStringLiteral("Not authenticated");
        QTest::newRow("getWallet") << OpCase{.call = op([] { return ApiService::getWallet(); }),
            .verb = "GET", .path = "/wallet", .auth = AuthSent::Held, .noTokenText = na, .styleT = false};
        QTest::newRow("topUpWallet") << OpCase{.call = op([] { return ApiService::topUpWallet(QStringLiteral("pm_7"), Money::fromMajor(50.0)); }),
            .verb = "POST", .path = "/wallet/topup", .auth = AuthSent::Held, .bodyKeys = {"amount", "paymentMethodId"},
            .noTokenText = na, .styleT = false};
        // Only the amount is passed, yet four keys are listed: the description and the reference
        // keys are filled in by the call itself.
        QTest::newRow("payFromWallet") << OpCase{.call = op([] { return ApiService::payFromWallet(Money::fromMajor(99.9)); }),
            .verb = "POST", .path = "/wallet/pay", .auth = AuthSent::Held,
            .bodyKeys = {"amount", "description", "reference_type", "reference_id"}, .noTokenText = na, .styleT = false};
        QTest::newRow("getTransactions") << OpCase{.call = op([] { return ApiService::getTransactions(); }),
            .verb = "GET", .path = "/stripe/transactions", .auth = AuthSent::Held, .noTokenText = na, .styleT = false};
    }

private Q_SLOTS:
    API_OP_TABLE_TESTS

    void walletReplyWhateverStatus()
    {
        // A status of 423 neither throws nor alters the body; the caller has to look at success in
        // the map.
        ApiFixture f;
        f.signIn();
        const QVariantMap body = obj({{"success", false}, {"message", "Wallet frozen"}});
        f.server.on("GET", ApiFixture::api("/wallet"), Reply::json(423, body));
        QCOMPARE(await(ApiService::getWallet()), body);
    }

    void walletFailuresBecomeErrorMaps_data()
    {
        QTest::addColumn<int>("scenario");   // 0 no connection, 1 html, 2 list
        QTest::addColumn<QString>("errorPrefix");
        QTest::newRow("no connection") << 0 << "SocketException: ";
        QTest::newRow("html") << 1 << "FormatException: ";
        QTest::newRow("list") << 2 << "FormatException: ";
    }
    // Sets up one kind of trouble per row and expects a map with success false rather than an
    // exception.
    void walletFailuresBecomeErrorMaps()
    {
        QFETCH(int, scenario);
        QFETCH(QString, errorPrefix);
        ApiFixture f;
        f.signIn();
        if (scenario == 0) ApiService::setBaseUrlForTesting(FakeHttpServer::closedOrigin() + "/api");
        if (scenario == 1) f.server.on("GET", ApiFixture::api("/wallet"), Reply::raw(200, "<html></html>"));
        // A list is valid JSON, but the wallet reply must be an object, so it ends in the same
        // FormatException prefix as HTML.
        if (scenario == 2) f.server.on("GET", ApiFixture::api("/wallet"), Reply::json(200, QVariantList{1}));
        const QVariantMap r = await(ApiService::getWallet());
        // QVariantMap keeps its keys sorted, hence error before success. Comparing the whole list
        // also rules out further keys.
        QCOMPARE(r.keys(), (QStringList{"error", "success"}));
        QCOMPARE(r.value("success"), QVariant(false));
        QVERIFY2(r.value("error").toString().startsWith(errorPrefix), qPrintable(r.value("error").toString()));
    }

    void topUpWithoutMethodSendsAmountOnly()
    {
        ApiFixture f;
        f.signIn();
        f.server.on("POST", ApiFixture::api("/wallet/topup"), Reply::json(200, obj({{"success", true}, {"balance", "150.00"}, {"transaction_id", 8}})));
        const QVariantMap r = await(ApiService::topUpWallet(std::nullopt, Money::fromMajor(25.5)));
        // Without a payment method the key is left out entirely, not sent as null. The amount goes
        // out in major units, 25.5 and not 2550.
        QCOMPARE(f.server.lastRequest().jsonObject(), obj({{"amount", 25.5}}));
        QCOMPARE(r.value("transaction_id"), QVariant(8));
    }

    // A refusal that can be read comes back unchanged despite its 402 status, while a body that is
    // no JSON throws.
    void payFromWalletKeepsRefusal()
    {
        ApiFixture f;
        f.signIn();
        const QVariantMap refusal = obj({{"success", false}, {"error", "insufficient_balance"}});
        f.server.on("POST", ApiFixture::api("/wallet/pay"), Reply::json(402, refusal));
        QCOMPARE(await(ApiService::payFromWallet(Money::fromMajor(80))), refusal);
        const QVariantMap sent = f.server.lastRequest().jsonObject();
        QCOMPARE(sent.value("amount"), QVariant(80));
        QCOMPARE(sent.value("description"), QVariant("Granivo checkout payment"));
        QCOMPARE(sent.value("reference_type"), QVariant("order_checkout"));
        // reference_id must be present and null, so a missing key is tested for separately from
        // its value.
        QVERIFY(sent.contains("reference_id") && records::isNull(sent.value("reference_id")));
        // Registering the same route again makes the next request get this reply instead of the
        // refusal.
        f.server.on("POST", ApiFixture::api("/wallet/pay"), Reply::raw(500, "<html></html>"));
        const auto seen = failureOf(ApiService::payFromWallet(Money::fromMajor(80)));
        QVERIFY2(seen && seen->startsWith("FormatException: "), qPrintable(seen.value_or("none")));
    }

    void transactions_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count");
        QTest::newRow("list") << 200 << QByteArray(R"({"transactions":[{"id":1},{"id":2},{"id":3}]})") << 3;
        QTest::newRow("key missing") << 200 << QByteArray(R"({"success":true})") << 0;
        QTest::newRow("not a list") << 200 << QByteArray(R"({"transactions":{"id":1}})") << 0;
        QTest::newRow("html") << 200 << QByteArray("<html></html>") << 0;
        // The body holds a good list of one, but the status decides and the list is dropped.
        QTest::newRow("500") << 500 << QByteArray(R"({"transactions":[{"id":1}]})") << 0;
    }
    void transactions()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        ApiFixture f;
        f.signIn();
        f.server.on("GET", ApiFixture::api("/stripe/transactions"), Reply::raw(status, body, "application/json"));
        QCOMPARE(await(ApiService::getTransactions()).size(), count);
        // The same call is repeated without a reachable server; it too must give an empty list and
        // not throw.
        ApiService::setBaseUrlForTesting(FakeHttpServer::closedOrigin() + "/api");
        QCOMPARE(await(ApiService::getTransactions()).size(), 0);
    }
};

QTEST_GUILESS_MAIN(TstApiWallet)
#include "tst_api_wallet.moc"
