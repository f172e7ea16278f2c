/*
 * Checks the payment calls of ApiService against a fake HTTP server: creating a payment, saving
 * cards and bank accounts, listing payment methods and handling the default choices. The OpCase
 * rows in addRows describe the request of each operation, and the handwritten slots cover how
 * replies are turned into results, exceptions or a second request. Those slots share one pattern:
 * build a fixture, sign in if the held token is used, register replies, call, then compare the
 * outcome and the recorded requests. Much of the attention goes to fallbacks, where the number of
 * requests matters as much as the result, and to keeping card and account data out of the log.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "api_op_table.h"

using namespace apitest;
using Reply = FakeHttpServer::Reply;

namespace {

// Used both as the argument and as the expected body in paymentIntentOutcomes. It holds kCard and
// kCvc, which gives the log check there something to find, and its metadata values are strings,
// even the numeric ones.
QVariantMap paymentRequest()
{
    return obj({{"amount", 1234.5}, {"currency", "usd"}, {"payment_method", "card"},
                {"payment_data", obj({{"type", "new_card"}, {"card_number", kCard}, {"expiry_date", "12/30"},
                                      {"cvv", kCvc}, {"cardholder_name", "Anna Berg"}})},
                {"customer_email", "anna@example.com"}, {"description", "Granivo Order - 1 items"},
                {"metadata", obj({{"order_items_count", "1"}, {"shipping_cost", "10"}, {"commission_rate", "0.0"}})}});
}

// Reply for the two rows that list payment methods. It has to report success with a list, because
// getUserPaymentMethods turns to a second endpoint when the first one refuses.
const QVariantMap kMethodsOk = obj({{"success", true}, {"paymentMethods", QVariantList{obj({{"id", "pm_1"}})}}});

}  // namespace

// Has no fields of its own. Fixtures live inside the slots, so registered replies and request
// counts start afresh for each data row.
class TstApiPayments : public QObject {
    Q_OBJECT

    static void addRows()
    {
        // Expected by every row here that uses the held token. The two rows with AuthSent::Given
        // receive the token as an argument and set no such text.
        const QString na = QStringLiteral("Not authenticated");
        QTest::newRow("createStripePayment") << OpCase{.call = op([] { return ApiService::createStripePayment(paymentRequest(), kGivenToken); }),
            .verb = "POST", .path = "/stripe/create-payment-intent", .auth = AuthSent::Given,
            .bodyKeys = {"amount", "currency", "payment_method", "payment_data", "customer_email", "description", "metadata"},
            .styleT = false};
        // The last two arguments are month and year, in that order; saveCardFallback confirms this
        // by expecting exp_month 12 and exp_year 2030.
        QTest::newRow("saveCard") << OpCase{.call = op([] { return ApiService::saveCard(kCard, QStringLiteral("Anna Berg"), kCvc, 12, 2030); }),
            .verb = "POST", .path = "/stripe/payment-methods", .auth = AuthSent::Held, .bodyKeys = {"type", "card", "billing_details"},
            .noTokenText = na, .styleT = false};
        // "setAsDefault" is not an argument of this call but is still part of the body; bankBodies
        // expects it to be false.
        QTest::newRow("saveSepaAccount") << OpCase{.call = op([] { return ApiService::saveSepaAccount(QStringLiteral("Anna"), QStringLiteral("Bank"), kIban); }),
            .verb = "POST", .path = "/payment-methods/sepa", .auth = AuthSent::Held,
            .bodyKeys = {"iban", "accountHolderName", "bankName", "setAsDefault"}, .noTokenText = na, .styleT = false};
        // The account number comes before the routing number in the call. "bankName" and
        // "paymentType" are not given, yet both keys must be sent: bankBodies expects null for the
        // first and "ach" for the second.
        QTest::newRow("saveAchAccount") << OpCase{.call = op([] { return ApiService::saveAchAccount(QStringLiteral("Anna"), kAccount, kRouting); }),
            .verb = "POST", .path = "/payment-methods/ach", .auth = AuthSent::Held,
            .bodyKeys = {"routingNumber", "accountNumber", "accountHolderName", "bankName", "setAsDefault", "paymentType"},
            .noTokenText = na, .styleT = false};
        QTest::newRow("saveWiseAccount") << OpCase{.call = op([] { return ApiService::saveWiseAccount(QStringLiteral("Anna"), QStringLiteral("a@b.c")); }),
            .verb = "POST", .path = "/payment-methods/wise", .auth = AuthSent::Held,
            .bodyKeys = {"email", "accountHolderName", "setAsDefault"}, .noTokenText = na, .styleT = false};
        QTest::newRow("getPaymentMethods") << OpCase{.call = op([] { return ApiService::getPaymentMethods(); }),
            .verb = "GET", .path = "/stripe/payment-methods", .auth = AuthSent::Held, .noTokenText = na, .styleT = false,
            .okReply = kMethodsOk};
        // Has the same path and reply as the row above, because the first request of both
        // operations is the same. They differ once that request fails, which userMethodsFallback
        // covers.
        QTest::newRow("getUserPaymentMethods") << OpCase{.call = op([] { return ApiService::getUserPaymentMethods(); }),
            .verb = "GET", .path = "/stripe/payment-methods", .auth = AuthSent::Held, .noTokenText = na, .styleT = false,
            .okReply = kMethodsOk};
        QTest::newRow("getSavedCards") << OpCase{.call = op([] { return ApiService::getSavedCards(kGivenToken); }),
            .verb = "GET", .path = "/stripe/saved-cards", .auth = AuthSent::Given, .styleT = false};
        QTest::newRow("getPaymentDefaults") << OpCase{.call = op([] { return ApiService::getPaymentDefaults(); }),
            .verb = "GET", .path = "/wallet/defaults", .auth = AuthSent::Held, .noTokenText = na, .styleT = false};
        // Both choices are given, so both keys are expected. A choice that is left out also loses
        // its key, as setDefaultsSendsGivenKeysOnly shows.
        QTest::newRow("setPaymentDefaults") << OpCase{.call = op([] { return ApiService::setPaymentDefaults(QStringLiteral("wallet"), QStringLiteral("card")); }),
            .verb = "PUT", .path = "/wallet/defaults", .auth = AuthSent::Held,
            .bodyKeys = {"default_payment_product", "default_payment_shipping"}, .noTokenText = na, .styleT = false};
    }

private Q_SLOTS:
    // Must remain among the private slots for Qt Test to run what it adds. The rows of addRows are
    // not used by the slots written out below.
    API_OP_TABLE_TESTS

    void paymentIntentOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");     // "" = returns
        QTest::addColumn<QVariantMap>("result");
        // Put in front of each failure text in this table; the inner text then starts with its own
        // "Exception: " or "FormatException: ".
        const QString p = QStringLiteral("Exception: Payment creation failed: ");
        // A "paymentIntent" object is unwrapped, so the caller gets its two fields without
        // "success". The secret is typed out in the raw body and has to stay equal to
        // kClientSecret, or both the result and the log check lose their meaning.
        QTest::newRow("intent") << 200 << QByteArray(R"({"success":true,"paymentIntent":{"payment_intent_id":"pi_1","client_secret":"pi_1_secret_abcdef"}})")
                                << "" << obj({{"payment_intent_id", "pi_1"}, {"client_secret", kClientSecret}});
        // Without a "paymentIntent" object the whole reply is returned, "success" included.
        QTest::newRow("201 whole reply") << 201 << QByteArray(R"({"success":true,"payment_intent_id":"pi_2"})")
                                         << "" << obj({{"success", true}, {"payment_intent_id", "pi_2"}});
        // Status 200 is not enough: "success": false makes the call fail, with the server's
        // message if there is one and a default text otherwise.
        QTest::newRow("200 refused") << 200 << QByteArray(R"({"success":false})") << p + "Exception: Stripe payment creation failed" << QVariantMap{};
        QTest::newRow("200 refused message") << 200 << QByteArray(R"({"success":false,"message":"Card declined"})") << p + "Exception: Card declined" << QVariantMap{};
        // An error status without a message puts the number into the text, here 402.
        QTest::newRow("402 empty") << 402 << QByteArray("{}") << p + "Exception: Stripe payment error: 402" << QVariantMap{};
        QTest::newRow("400 message") << 400 << QByteArray(R"({"message":"Bad amount"})") << p + "Exception: Bad amount" << QVariantMap{};
        QTest::newRow("html") << 502 << QByteArray("<html></html>") << p + "FormatException: " << QVariantMap{};
    }
    void paymentIntentOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        QFETCH(QVariantMap, result);
        ApiFixture f;
        f.server.on("POST", ApiFixture::api("/stripe/create-payment-intent"), Reply::raw(status, body, "application/json"));
        LogCapture log;
        if (failure.isEmpty()) {
            QCOMPARE(await(ApiService::createStripePayment(paymentRequest(), kGivenToken)), result);
            // The request must arrive exactly as the caller built it, including the nested payment
            // data and the metadata.
            QCOMPARE(f.server.lastRequest().jsonObject(), paymentRequest());
        } else {
            const auto seen = failureOf(ApiService::createStripePayment(paymentRequest(), kGivenToken));
            QVERIFY2(seen && seen->startsWith(failure), qPrintable(seen.value_or("none")));
        }
        // The client secret comes from the reply and the other three values from the caller, so
        // this covers logging in both directions.
        log.verifyNoSecret({kGivenToken, kCard, kCvc, kClientSecret});
    }

    // The legacy endpoint gets the card only when the first one does not exist.
    void saveCardFallback_data()
    {
        // Only 404 and 405 lead to the second endpoint. Declines, refused input and a 500 are
        // final answers, because sending the card again after one of them could store it against
        // the server's decision.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("fallback");
        QTest::newRow("saved") << 200 << QByteArray(R"({"success":true,"message":"Card saved"})") << false;
        // A decline sent with status 200 is handed back as it is, so the caller has to read
        // "success" and not rely on the absence of an exception.
        QTest::newRow("200 declined") << 200 << QByteArray(R"({"success":false,"message":"Card declined"})") << false;
        QTest::newRow("402 declined") << 402 << QByteArray(R"({"success":false,"message":"Card declined"})") << false;
        QTest::newRow("400 refused") << 400 << QByteArray(R"({"success":false,"message":"Invalid expiry"})") << false;
        QTest::newRow("500") << 500 << QByteArray(R"({"success":false})") << false;
        QTest::newRow("404 json") << 404 << QByteArray(R"({"message":"no route"})") << true;
        QTest::newRow("404 html") << 404 << QByteArray("<html>Cannot POST</html>") << true;
        // An empty body is not JSON either, yet the fallback still happens. The status has to be
        // judged before the body is parsed, or this row and the 404 with HTML would end in a parse
        // error.
        QTest::newRow("405") << 405 << QByteArray("") << true;
    }
    void saveCardFallback()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, fallback);
        ApiFixture f;
        f.signIn();
        f.server.on("POST", ApiFixture::api("/stripe/payment-methods"), Reply::raw(status, body, "application/json"));
        // The text differs from the replies in the table, so the result shows which endpoint it
        // came from. Its status 400 also shows that a refusal by the second endpoint is returned
        // and not thrown.
        const QVariantMap second = obj({{"success", false}, {"message", "Legacy refused"}});
        f.server.on("POST", ApiFixture::api("/payment-methods/card"), Reply::json(400, second));
        LogCapture log;
        const QVariantMap r = await(ApiService::saveCard(kCard, QStringLiteral("Anna Berg"), kCvc, 12, 2030));
        const auto reqs = f.server.requests();
        // Counts the requests before looking at their contents, since reqs.at(1) exists only in
        // the fallback rows.
        QCOMPARE(reqs.size(), fallback ? 2 : 1);
        QCOMPARE(reqs.first().jsonObject(), obj({{"type", "card"},
            {"card", obj({{"number", kCard}, {"exp_month", 12}, {"exp_year", 2030}, {"cvc", kCvc}})},
            {"billing_details", obj({{"name", "Anna Berg"}})}}));
        if (fallback) {
            QCOMPARE(reqs.at(1).path, ApiFixture::api("/payment-methods/card"));
            // The second endpoint takes the same card in a flat form with other names: exp_month
            // becomes expiryMonth, cvc becomes cvv, and setAsDefault is added as false.
            QCOMPARE(reqs.at(1).jsonObject(), obj({{"cardNumber", kCard}, {"expiryMonth", 12}, {"expiryYear", 2030},
                {"cvv", kCvc}, {"cardholderName", "Anna Berg"}, {"setAsDefault", false}}));
            QCOMPARE(r, second);
        } else {
            // The expected map is parsed from the row's own body, so a row without fallback must
            // carry a JSON object.
            QCOMPARE(r, QJsonDocument::fromJson(body).object().toVariantMap());
        }
        log.verifyNoSecret({kToken, kCard, kCvc});
        // Also proves that something was captured: an empty log would contain no secrets, but it
        // could not pass this line.
        QVERIFY(log.joined().contains("4242"));   // the last four are enough to tell cards apart
    }

    // A 500 with HTML is neither a refusal that can be read nor a sign of a missing endpoint. The
    // parse error goes to the caller without a prefix, and the card is not sent a second time.
    void saveCardNonJsonEndsWithoutFallback()
    {
        ApiFixture f;
        f.signIn();
        f.server.on("POST", ApiFixture::api("/stripe/payment-methods"), Reply::raw(500, "<html></html>"));
        const auto seen = failureOf(ApiService::saveCard(kCard, QStringLiteral("Anna"), kCvc, 1, 2031));
        QVERIFY2(seen && seen->startsWith("FormatException: "), qPrintable(seen.value_or("none")));
        QCOMPARE(f.server.requestCount(), 1);
    }

    void bankBodies()
    {
        ApiFixture f;
        f.signIn();
        // A 400 with a JSON object is returned as a result, so "Bad IBAN" reaches the caller as
        // data.
        f.server.on("POST", ApiFixture::api("/payment-methods/sepa"), Reply::json(400, obj({{"success", false}, {"message", "Bad IBAN"}})));
        f.server.on("POST", ApiFixture::api("/payment-methods/ach"), Reply::json(200, obj({{"success", true}})));
        LogCapture log;
        QCOMPARE(await(ApiService::saveSepaAccount(QStringLiteral("Anna"), std::nullopt, kIban)),
                 obj({{"success", false}, {"message", "Bad IBAN"}}));
        QVariantMap sent = f.server.lastRequest().jsonObject();
        // Checks contains as well as the value, because QVariantMap::value gives an invalid
        // QVariant for a missing key, which could pass for null. The key has to be present with a
        // null in it.
        QVERIFY(sent.contains("bankName") && records::isNull(sent.value("bankName")));
        QCOMPARE(sent.value("iban"), QVariant(kIban));
        QCOMPARE(sent.value("setAsDefault"), QVariant(false));
        // Passing "wire" replaces the default payment type, and a bank code made of letters must
        // go through the routingNumber field unchanged.
        await(ApiService::saveAchAccount(QStringLiteral("Anna"), kAccount, QStringLiteral("DEUTDEFF"), QStringLiteral("wire")));
        sent = f.server.lastRequest().jsonObject();
        QCOMPARE(sent.value("paymentType"), QVariant("wire"));
        QCOMPARE(sent.value("routingNumber"), QVariant("DEUTDEFF"));
        QCOMPARE(sent.value("accountNumber"), QVariant(kAccount));
        QVERIFY(sent.contains("bankName") && records::isNull(sent.value("bankName")));
        // The same call without the last argument must fall back to "ach".
        await(ApiService::saveAchAccount(QStringLiteral("Anna"), kAccount, kRouting));
        QCOMPARE(f.server.lastRequest().jsonObject().value("paymentType"), QVariant("ach"));
        log.verifyNoSecret({kIban, kAccount, kToken});
    }

    // Runs the same seven cases against two list operations, which gives 14 rows. "count" is the
    // expected list length and is not read when a failure text is set.
    void methodLists_data()
    {
        QTest::addColumn<int>("which");     // 0 getPaymentMethods, 1 getSavedCards
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("count");
        for (int which : {0, 1}) {
            const QByteArray key = which == 0 ? "paymentMethods" : "cards";
            const QString n = which == 0 ? QStringLiteral("methods ") : QStringLiteral("cards ");
            // The key is spliced between two raw strings, the first ending in a quote and the
            // second starting with one, so "cards" gives
            // {"success":true,"cards":[{"id":1},{"id":2}]}. The + binds tighter than <<, which
            // makes the joined text a single column value.
            QTest::newRow(qPrintable(n + "list")) << which << 200 << QByteArray(R"({"success":true,")" + key + R"(":[{"id":1},{"id":2}]})") << "" << 2;
            // One item is listed, but "success": false overrides it and the result is empty.
            QTest::newRow(qPrintable(n + "success false")) << which << 200 << QByteArray(R"({"success":false,")" + key + R"(":[{"id":1}]})") << "" << 0;
            QTest::newRow(qPrintable(n + "key missing")) << which << 200 << QByteArray(R"({"success":true})") << "" << 0;
            QTest::newRow(qPrintable(n + "401 message")) << which << 401 << QByteArray(R"({"message":"Token expired"})") << "Exception: Token expired" << 0;
            // 401 and 403 throw where other error statuses do not, so a caller can tell a rejected
            // token from having no saved methods.
            QTest::newRow(qPrintable(n + "403 empty")) << which << 403 << QByteArray("{}") << "Exception: Authentication failed" << 0;
            // A server error gives an empty list and no exception, even though its body is HTML.
            // The same body with status 200 is a FormatException in the next row.
            QTest::newRow(qPrintable(n + "500")) << which << 500 << QByteArray("<html></html>") << "" << 0;
            QTest::newRow(qPrintable(n + "200 html")) << which << 200 << QByteArray("<html></html>") << "FormatException: " << 0;
        }
    }
    void methodLists()
    {
        QFETCH(int, which);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        QFETCH(int, count);
        ApiFixture f;
        f.signIn();
        f.server.on("GET", ApiFixture::api(which == 0 ? "/stripe/payment-methods" : "/stripe/saved-cards"),
                    Reply::raw(status, body, "application/json"));
        // Wrapped in a lambda so that the request starts inside the branch that awaits it.
        // getSavedCards takes its token as an argument, while getPaymentMethods relies on the
        // sign-in above.
        auto call = [which] { return which == 0 ? ApiService::getPaymentMethods() : ApiService::getSavedCards(kGivenToken); };
        if (failure.isEmpty()) {
            QCOMPARE(await(call()).size(), count);
        } else {
            const auto seen = failureOf(call());
            QVERIFY2(seen && seen->startsWith(failure), qPrintable(seen.value_or("none")));
        }
        // Neither operation retries or turns to another endpoint, not even after an error.
        QCOMPARE(f.server.requestCount(), 1);
    }

    void userMethodsFallback_data()
    {
        QTest::addColumn<int>("firstStatus");
        QTest::addColumn<QByteArray>("firstBody");
        QTest::addColumn<int>("secondStatus");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("count");
        // The first endpoint lists one method here and the second one always two, so "count" tells
        // which of them supplied the result.
        QTest::newRow("first list") << 200 << QByteArray(R"({"success":true,"paymentMethods":[{"id":1}]})") << 200 << 1 << 1;
        QTest::newRow("first 500, second list") << 500 << QByteArray("<html></html>") << 200 << 2 << 2;
        QTest::newRow("first refused, second list") << 200 << QByteArray(R"({"success":false})") << 200 << 2 << 2;
        // Even a 401 leads to the second endpoint, although getPaymentMethods throws for the same
        // reply.
        QTest::newRow("first 401, second list") << 401 << QByteArray("{}") << 200 << 2 << 2;
        QTest::newRow("both fail") << 500 << QByteArray("{}") << 500 << 2 << -1;   // -1: a failure, not an empty list
    }
    void userMethodsFallback()
    {
        QFETCH(int, firstStatus);
        QFETCH(QByteArray, firstBody);
        QFETCH(int, secondStatus);
        QFETCH(int, requests);
        QFETCH(int, count);
        ApiFixture f;
        f.signIn();
        f.server.on("GET", ApiFixture::api("/stripe/payment-methods"), Reply::raw(firstStatus, firstBody, "application/json"));
        f.server.on("GET", ApiFixture::api("/payment-methods"),
                    Reply::json(secondStatus, obj({{"success", true}, {"paymentMethods", QVariantList{obj({{"id", 1}}), obj({{"id", 2}})}}})));
        if (count < 0) {
            bool failed = false;
            // Catches the exception itself instead of using failureOf, because the check is about
            // the numeric status it carries, which must be that of the second reply.
            try {
                await(ApiService::getUserPaymentMethods());
            } catch (const ApiException& e) {
                failed = e.status() == secondStatus;
            }
            QVERIFY(failed);
        } else {
            QCOMPARE(await(ApiService::getUserPaymentMethods()).size(), count);
        }
        QCOMPARE(f.server.requestCount(), requests);
        // In the fallback rows the last request is the second one, so this shows that the token is
        // sent along there too.
        QCOMPARE(f.server.lastRequest().header("Authorization"), "Bearer " + kToken.toUtf8());
    }

    void defaultsFallback_data()
    {
        QTest::addColumn<int>("scenario");   // 0 ok, 1 status 500, 2 html 200, 3 no connection
        QTest::newRow("200") << 0;
        QTest::newRow("500") << 1;
        QTest::newRow("html") << 2;
        QTest::newRow("no connection") << 3;
    }
    void defaultsFallback()
    {
        QFETCH(int, scenario);
        ApiFixture f;
        f.signIn();
        // The values differ from "card", the choice used when loading fails, so a real reply
        // cannot be confused with the fallback.
        const QVariantMap ok = obj({{"success", true}, {"default_payment_product", "wallet"}, {"default_payment_shipping", "pm_7"}});
        const QString path = ApiFixture::api("/wallet/defaults");
        if (scenario == 0) f.server.on("GET", path, Reply::json(200, ok));
        // The body is the same valid map as for success, so only the status can be what makes the
        // result fall back.
        if (scenario == 1) f.server.on("GET", path, Reply::json(500, ok));
        if (scenario == 2) f.server.on("GET", path, Reply::raw(200, "<html></html>"));
        if (scenario == 3) ApiService::setBaseUrlForTesting(FakeHttpServer::closedOrigin() + "/api");
        // In the three failing scenarios nothing is thrown. The caller gets "card" for both
        // choices, and "success": false marks them as not loaded from the server.
        QCOMPARE(await(ApiService::getPaymentDefaults()),
                 scenario == 0 ? ok : obj({{"success", false}, {"default_payment_product", "card"}, {"default_payment_shipping", "card"}}));
    }

    void setDefaultsSendsGivenKeysOnly()
    {
        ApiFixture f;
        f.signIn();
        f.server.on("PUT", ApiFixture::api("/wallet/defaults"), Reply::json(400, obj({{"success", false}})));
        // An absent choice is left out of the body and not sent as null, in contrast to bankName
        // in bankBodies. The 400 reply comes back as a plain result.
        QCOMPARE(await(ApiService::setPaymentDefaults(std::nullopt, QStringLiteral("wallet"))), obj({{"success", false}}));
        QCOMPARE(f.server.lastRequest().jsonObject(), obj({{"default_payment_shipping", "wallet"}}));
        await(ApiService::setPaymentDefaults());
        // With no choices at all the request still carries a JSON object, an empty one.
        QCOMPARE(f.server.lastRequest().json(), QVariant(QVariantMap{}));
        // Registers the same method and path again, and the call that follows relies on this newer
        // reply being the one served.
        f.server.on("PUT", ApiFixture::api("/wallet/defaults"), Reply::raw(500, "<html></html>"));
        // Unlike getPaymentDefaults, which hides an unreadable reply behind "card", saving has to
        // report it, or the caller would believe the choice was stored.
        const auto seen = failureOf(ApiService::setPaymentDefaults(QStringLiteral("card")));
        QVERIFY2(seen && seen->startsWith("FormatException: "), qPrintable(seen.value_or("none")));
    }
};

// Runs the slots under a QCoreApplication, whose event loop needs no GUI. The .moc file has to be
// included after the class, since it defines the meta-object code for it.
QTEST_GUILESS_MAIN(TstApiPayments)
#include "tst_api_payments.moc"
