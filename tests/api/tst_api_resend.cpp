// Order-creating and money-moving requests carry one Idempotency-Key per call: Qt resends a request
// whose connection dropped before the reply, a POST too, and the resend must carry the same key so
// that the server answers it with the first reply instead of acting twice.
#include <QSet>
#include <QUuid>
#include <QTest>

#include "api_op_table.h"

using namespace apitest;
using Reply = FakeHttpServer::Reply;

class TstApiResend : public QObject {
    Q_OBJECT

    static void rows()
    {
        QTest::addColumn<OpCase>("c");
        const auto row = [](const char* name, OpCase c) { QTest::newRow(name) << c; };
        row("checkout order", {.call = op([] {
                                   return ApiService::createOrder(
                                       obj({{"totalAmount", 40.0}, {"payment_method_type", "sepa"},
                                            {"items", QVariantList{obj({{"id", 3}, {"quantity", 1}})}}}),
                                       kGivenToken);
                               }),
                               .path = "/orders/create"});
        row("payment intent", {.call = op([] {
                                   return ApiService::createStripePayment(
                                       obj({{"amount", 40.0}, {"currency", "usd"}, {"idempotency_key", "run-1"}}), kGivenToken);
                               }),
                               .path = "/stripe/create-payment-intent"});
        row("wallet top-up", {.call = op([] { return ApiService::topUpWallet(QStringLiteral("pm_7"), Money::fromMajor(25.0)); }),
                              .path = "/wallet/topup"});
        row("wallet payment", {.call = op([] { return ApiService::payFromWallet(Money::fromMajor(12.5)); }), .path = "/wallet/pay"});
        row("bid accepted", {.call = op([] { return ApiService::acceptDriverBid(5, 9); }), .path = "/orders/5/auction/accept"});
        row("delivery payment", {.call = op([] {
                                     return ApiService::chargeShippingPayment(5, QStringLiteral("card"), std::nullopt,
                                                                              QStringLiteral("pm_7"));
                                 }),
                                 .path = "/api/movanta/orders/5/pay-shipping"});
        row("waiting charges", {.call = op([] { return ApiService::payBuyerWaitingCharges(5); }),
                                .path = "/api/orders/5/pay-buyer-waiting-charges"});
    }

    static QVariantMap okReply()
    {
        return obj({{"success", true}, {"message", "ok"}, {"orderId", "71"},
                    {"paymentIntent", obj({{"id", "pi_1"}, {"payment_intent_id", "pi_1"}, {"status", "succeeded"}})}});
    }

private Q_SLOTS:
    // The server reads the first request and drops the connection without a reply; the client's
    // network layer sends it again, with the same key, and the call ends with the one reply. A
    // server that keeps one order per key therefore holds one order.
    void resendAfterDroppedConnectionKeepsItsKey_data() { rows(); }
    void resendAfterDroppedConnectionKeepsItsKey()
    {
        QFETCH(OpCase, c);
        ApiFixture f;
        f.signIn(kToken);
        const QString path = c.path.startsWith(QLatin1String("/api/")) ? QStringLiteral("/api") + c.path : ApiFixture::api(c.path);
        f.server.enqueue("POST", path, Reply::dropConnection());
        f.server.on("POST", path, Reply::json(200, okReply()));
        const QVariantMap result = await(c.call()).toMap();
        QVERIFY2(!result.isEmpty(), "the call ended without the reply");
        QVERIFY(result.value(QStringLiteral("success"), true).toBool());

        const QList<FakeHttpServer::Request> sent = f.server.requests();
        QCOMPARE(sent.size(), 2);
        const QByteArray key = sent[0].header("Idempotency-Key");
        QVERIFY(!key.isEmpty());
        QVERIFY2(!QUuid::fromString(QString::fromLatin1(key)).isNull(), key.constData());
        QCOMPARE(sent[1].header("Idempotency-Key"), key);
        QCOMPARE(sent[1].body, sent[0].body);
        QSet<QByteArray> orders;
        for (const auto& r : sent)
            orders.insert(r.header("Idempotency-Key"));
        QCOMPARE(orders.size(), 1);

        // A new press is a new request with a key of its own.
        f.server.clearRequests();
        await(c.call());
        QCOMPARE(f.server.requestCount(), 1);
        const QByteArray next = f.server.lastRequest().header("Idempotency-Key");
        QVERIFY(!next.isEmpty());
        QVERIFY(next != key);
    }

    // Reads and requests that move nothing carry no key.
    void readsCarryNoKey()
    {
        ApiFixture f;
        f.signIn(kToken);
        f.server.on("GET", ApiFixture::api("/wallet"), Reply::json(200, obj({{"success", true}})));
        await(ApiService::getWallet());
        QCOMPARE(f.server.requestCount(), 1);
        QVERIFY(!f.server.lastRequest().hasHeader("Idempotency-Key"));
    }
};

QTEST_MAIN(TstApiResend)
#include "tst_api_resend.moc"
