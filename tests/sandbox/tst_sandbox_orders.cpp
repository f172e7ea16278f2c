// Payments, orders, wallet, net terms and business checks of the sandbox.
#include "sandbox_process.h"

#include <QJsonArray>
#include <QtTest>

namespace {
QJsonObject cardPayment(const QString& number, double amount = 120.0, const QString& expiry = "12/39")
{
    return QJsonObject{{"amount", amount}, {"currency", "usd"}, {"payment_method", "card"},
                       {"payment_data", QJsonObject{{"type", "new_card"}, {"card_number", number}, {"expiry_date", expiry},
                                                    {"cvv", "123"}, {"cardholder_name", "Test"}}},
                       {"customer_email", "t@example.test"}, {"description", "Granivo Order - 1 items"}};
}
QJsonObject orderBody(const QString& intent, const QString& method = "card", double total = 120.0, int productId = 3)
{
    return QJsonObject{{"paymentIntentId", intent}, {"totalAmount", total},
                       {"items", QJsonArray{QJsonObject{{"id", productId}, {"productId", productId}, {"name", "Winter Rye"}, {"price", 100},
                                                        {"quantity", 2}, {"seller", "danube_grain"}, {"category", "Grains"}, {"variantIdx", 0}}}},
                       {"shippingAddress", QJsonObject{{"address", "Torstraße 101, Berlin"}, {"lat", 52.529}, {"lng", 13.401}}},
                       {"paymentMethodId", "pm"}, {"status", "confirmed"}, {"payment_status", "paid"}, {"shipping_cost", 20},
                       {"subtotal", 100}, {"commission_rate", 0.0}, {"platform_commission", 0}, {"seller_amount", 100},
                       {"payment_method_type", method}, {"shipping_type", "movanta"}, {"requires_cleaning_certificate", false},
                       {"cleaning_certificate_fee", 0}};
}
} // namespace

class TstSandboxOrders : public QObject {
    Q_OBJECT
    SandboxProcess sb;

    QString paidIntent(const QString& token)
    {
        return sb.post("/api/stripe/create-payment-intent", cardPayment("4242424242424242"), token)
            .json.value("paymentIntent").toObject().value("payment_intent_id").toString();
    }

private slots:
    void initTestCase() { QVERIFY(sb.start()); }

    void testCards_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("expiry");
        QTest::addColumn<int>("status");
        QTest::newRow("approved visa") << "4242 4242 4242 4242" << "12/39" << 200;
        QTest::newRow("approved mastercard") << "5555555555554444" << "01/40" << 200;
        QTest::newRow("declined") << "4000000000000002" << "12/39" << 402;
        QTest::newRow("insufficient funds") << "4000000000009995" << "12/39" << 402;
        QTest::newRow("bad checksum") << "4242424242424241" << "12/39" << 400;
        QTest::newRow("expired") << "4242424242424242" << "01/20" << 402;
        QTest::newRow("bad expiry") << "4242424242424242" << "13/30" << 400;
    }
    void testCards()
    {
        QFETCH(QString, number);
        QFETCH(QString, expiry);
        QFETCH(int, status);
        static const QString t = sb.newUser("cards");
        const auto r = sb.post("/api/stripe/create-payment-intent", cardPayment(number, 50, expiry), t);
        QCOMPARE(r.status, status);
        if (status == 200) {
            const QJsonObject pi = r.json.value("paymentIntent").toObject();
            QVERIFY(pi.value("payment_intent_id").toString().startsWith("pi_"));
            QVERIFY(!pi.value("client_secret").toString().isEmpty());
            QCOMPARE(pi.value("status").toString(), QString("succeeded"));
        } else {
            QCOMPARE(r.json.value("success").toBool(true), false);
            QVERIFY(!r.json.value("message").toString().isEmpty());
        }
        // The card number is never echoed.
        QVERIFY(r.body.find(number.remove(' ').toStdString()) == std::string::npos);
    }

    void savedMethods()
    {
        const QString t = sb.newUser("methods");
        QCOMPARE(sb.get("/api/stripe/payment-methods").status, 401);
        QCOMPARE(sb.post("/api/stripe/payment-methods", {{"type", "card"}, {"card", QJsonObject{{"number", "4000000000000002"}, {"exp_month", 12}, {"exp_year", 2039}, {"cvc", "123"}}}}, t).status, 402);
        QCOMPARE(sb.post("/api/stripe/payment-methods", {{"type", "card"}, {"card", QJsonObject{{"number", "4242424242424242"}, {"exp_month", 12}, {"exp_year", 2039}, {"cvc", "123"}}}}, t).status, 200);
        QCOMPARE(sb.post("/api/payment-methods/card", {{"cardNumber", "5555555555554444"}, {"expiryMonth", 3}, {"expiryYear", 41}, {"cvv", "999"}, {"cardholderName", "M"}, {"setAsDefault", false}}, t).status, 200);
        QCOMPARE(sb.post("/api/payment-methods/sepa", {{"iban", "DE89 3704 0044 0532 0130 00"}, {"accountHolderName", "M"}, {"bankName", QJsonValue::Null}, {"setAsDefault", false}}, t).status, 200);
        QCOMPARE(sb.post("/api/payment-methods/sepa", {{"iban", "DE00 3704 0044 0532 0130 00"}, {"accountHolderName", "M"}}, t).status, 400);
        QCOMPARE(sb.post("/api/payment-methods/ach", {{"routingNumber", "021000021"}, {"accountNumber", "123456789"}, {"accountHolderName", "M"}, {"bankName", QJsonValue::Null}, {"setAsDefault", false}, {"paymentType", "ach"}}, t).status, 200);
        QCOMPARE(sb.post("/api/payment-methods/ach", {{"routingNumber", "DEUTDEFF"}, {"accountNumber", "123456789"}, {"accountHolderName", "M"}, {"paymentType", "wire"}}, t).status, 200);
        QCOMPARE(sb.post("/api/payment-methods/ach", {{"routingNumber", "12"}, {"accountNumber", "123456789"}, {"accountHolderName", "M"}, {"paymentType", "ach"}}, t).status, 400);
        QCOMPARE(sb.post("/api/payment-methods/wise", {{"email", "m@example.test"}, {"accountHolderName", "M"}, {"setAsDefault", false}}, t).status, 200);
        const auto list = sb.get("/api/stripe/payment-methods", t);
        QCOMPARE(list.json.value("paymentMethods").toArray().size(), 6);
        QVERIFY(list.body.find("4242424242424242") == std::string::npos);
        QCOMPARE(list.json.value("paymentMethods").toArray().at(0).toObject().value("card").toObject().value("last4").toString(), QString("4242"));
        const QJsonArray cards = sb.get("/api/stripe/saved-cards", t).json.value("cards").toArray();
        QCOMPARE(cards.size(), 2);
        const QString cardId = cards.at(0).toObject().value("id").toString();
        QCOMPARE(sb.put("/api/wallet/defaults", {{"default_payment_shipping", "wallet"}}, t).status, 200);
        QCOMPARE(sb.put("/api/wallet/defaults", {{"default_payment_product", "pm_someone_else"}}, t).status, 400);
        QCOMPARE(sb.put("/api/wallet/defaults", {{"default_payment_product", cardId}}, t).status, 200);
        const auto defaults = sb.get("/api/wallet/defaults", t).json;
        QCOMPARE(defaults.value("default_payment_product").toString(), cardId);
        QCOMPARE(defaults.value("default_payment_shipping").toString(), QString("wallet"));
        // A saved card pays; another user's method does not exist for this one.
        const QJsonObject saved{{"amount", 10}, {"currency", "usd"}, {"payment_data", QJsonObject{{"type", "saved_card"}, {"saved_card_id", cardId}}}};
        QCOMPARE(sb.post("/api/stripe/create-payment-intent", saved, t).status, 200);
        QCOMPARE(sb.post("/api/stripe/create-payment-intent", saved, sb.newUser("methods_other")).status, 404);
        QCOMPARE(sb.get("/api/stripe/transactions", t).json.value("transactions").toArray().size(), 1);
    }

    void ordersMainPathAndOwnership()
    {
        const QString t = sb.newUser("buyer_o"), other = sb.newUser("buyer_x");
        const auto created = sb.post("/api/orders/create", orderBody(paidIntent(t)), t);
        QCOMPARE(created.status, 200);
        const QString id = created.json.value("orderId").toString();
        QVERIFY(!id.isEmpty());
        QCOMPARE(created.json.value("order").toObject().value("payment_status").toString(), QString("paid"));
        QCOMPARE(created.json.value("order").toObject().value("seller_username").toString(), QString("danube_grain"));
        QCOMPARE(sb.post("/api/notifications/order-success", {{"productName", "Winter Rye"}, {"totalAmount", 120}, {"orderId", id}}, t).status, 200);
        QCOMPARE(sb.get("/api/notifications", t).json.value("notifications").toArray().size(), 1);

        QCOMPARE(sb.get("/api/orders/" + id.toStdString(), t).json.value("order").toObject().value("id").toInt(), id.toInt());
        QCOMPARE(sb.get("/api/orders/" + id.toStdString(), other).status, 404);
        QCOMPARE(sb.get("/api/orders/" + id.toStdString()).status, 401);
        QCOMPARE(sb.get("/api/orders", t).json.value("count").toInt(), 1);
        QCOMPARE(sb.get("/api/orders", other).json.value("orders").toArray().size(), 0);
        QCOMPARE(sb.del("/api/orders/" + id.toStdString(), other).status, 404);
        QCOMPARE(sb.put("/api/orders/" + id.toStdString() + "/received", {}, other).status, 404);

        const auto pdf = sb.get("/api/orders/" + id.toStdString() + "/invoice", t);
        QCOMPARE(pdf.status, 200);
        QCOMPARE(QString::fromStdString(pdf.contentType), QString("application/pdf"));
        QVERIFY(pdf.body.rfind("%PDF-", 0) == 0);
        QCOMPARE(sb.get("/api/orders/" + id.toStdString() + "/invoice", other).status, 404);
        QCOMPARE(sb.post("/api/orders/" + id.toStdString() + "/send-invoice", {}, t).status, 200);
        QCOMPARE(sb.get("/api/reviews/status/" + id.toStdString(), t).json.value("hasReviewed").toBool(true), false);

        QCOMPARE(sb.put("/api/orders/" + id.toStdString() + "/received", {}, t).status, 200);
        QCOMPARE(sb.get("/api/orders/" + id.toStdString(), t).json.value("order").toObject().value("status").toString(), QString("delivered"));
        QCOMPARE(sb.del("/api/orders/" + id.toStdString(), t).status, 409);
    }

    void orderRefusals_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<int>("status");
        QTest::newRow("no items") << "items" << QJsonValue(QJsonArray()) << 400;
        QTest::newRow("negative total") << "totalAmount" << QJsonValue(-1) << 400;
        QTest::newRow("unknown intent") << "paymentIntentId" << QJsonValue("pi_nope") << 400;
        QTest::newRow("unknown product") << "items" << QJsonValue(QJsonArray{QJsonObject{{"productId", 9999}, {"quantity", 1}}}) << 404;
    }
    void orderRefusals()
    {
        QFETCH(QString, field);
        QFETCH(QJsonValue, value);
        QFETCH(int, status);
        static const QString t = sb.newUser("order_refusals");
        QJsonObject body = orderBody("pi_x");
        body.remove("paymentIntentId");
        body.insert(field, value);
        QCOMPARE(sb.post("/api/orders/create", body, t).status, status);
    }

    void walletAndClosingRefunds()
    {
        const QString t = sb.newUser("closer");
        QCOMPARE(sb.post("/api/wallet/topup", {{"amount", 50}}, t).status, 400); // no method yet
        QCOMPARE(sb.post("/api/payment-methods/card", {{"cardNumber", "4242424242424242"}, {"expiryMonth", 1}, {"expiryYear", 2040}, {"cvv", "123"}}, t).status, 200);
        const auto top = sb.post("/api/wallet/topup", {{"amount", 300}}, t);
        QCOMPARE(top.status, 200);
        QCOMPARE(top.json.value("balance").toDouble(), 300.0);
        QVERIFY(top.json.value("transaction_id").toInt() > 0);
        QCOMPARE(sb.post("/api/wallet/topup", {{"amount", -5}}, t).status, 400);
        QCOMPARE(sb.post("/api/wallet/topup", {{"amount", 5}, {"paymentMethodId", "pm_sbx_anna_visa"}}, t).status, 404);
        const auto receipt = sb.get("/api/wallet/receipt/" + std::to_string(top.json.value("transaction_id").toInt()), t);
        QVERIFY(receipt.body.rfind("%PDF-", 0) == 0);
        QCOMPARE(sb.post("/api/wallet/pay", {{"amount", 1000}, {"description", "Granivo checkout payment"}, {"reference_type", "order_checkout"}, {"reference_id", QJsonValue::Null}}, t).status, 402);
        QCOMPARE(sb.post("/api/wallet/pay", {{"amount", 120}, {"description", "Granivo checkout payment"}}, t).status, 200);
        const auto order = sb.post("/api/orders/create", orderBody("", "wallet"), t);
        QCOMPARE(order.status, 200);
        QCOMPARE(sb.del("/api/orders/" + order.json.value("orderId").toString().toStdString(), t).status, 200);
        const auto wallet = sb.get("/api/wallet", t).json;
        QCOMPARE(wallet.value("wallet").toObject().value("balance").toDouble(), 300.0);
        QCOMPARE(wallet.value("transactions").toArray().at(0).toObject().value("type").toString(), QString("refund"));
    }

    void syncMovesPendingOrders()
    {
        const QString t = sb.newUser("syncer");
        QJsonObject body = orderBody(paidIntent(t));
        body["status"] = "pending";
        const auto created = sb.post("/api/orders/create", body, t);
        const auto sync = sb.get("/api/stripe/sync-order-statuses", t);
        QCOMPARE(sync.status, 200);
        QCOMPARE(sync.json.value("updated").toInt(), 1);
        QCOMPARE(sync.json.value("total").toInt(), 1);
        QCOMPARE(sb.get("/api/orders/" + created.json.value("orderId").toString().toStdString(), t).json.value("order").toObject().value("status").toString(), QString("confirmed"));
    }

    void netTerms()
    {
        const QString green = sb.login("greenfield", kGreenPassword);
        const auto status = sb.get("/api/payment-methods/terms/status", green).json;
        QVERIFY(status.value("enabled").toBool());
        QCOMPARE(status.value("limit").toDouble(), 75000.0);
        QCOMPARE(sb.post("/api/orders/create", orderBody("", "payment_30_days", 1000), green).status, 200);
        QCOMPARE(sb.get("/api/payment-methods/terms/status", green).json.value("used").toDouble(), 1000.0);
        QCOMPARE(sb.get("/api/stripe/monthly-payment-terms-usage", green).json.value("total_usage").toDouble(), 1000.0);
        // Past the limit: refused without the over-limit fee, taken with it.
        QCOMPARE(sb.post("/api/orders/create", orderBody("", "payment_60_days", 80000), green).status, 402);
        QJsonObject over = orderBody("", "payment_60_days", 80800);
        over.insert("is_over_limit", true);
        over.insert("over_limit_fee", 68.0);
        const auto taken = sb.post("/api/orders/create", over, green);
        QCOMPARE(taken.status, 200);
        const auto order = sb.get("/api/orders/" + taken.json.value("orderId").toString().toStdString(), green).json.value("order").toObject();
        QCOMPARE(order.value("over_limit_fee").toDouble(), 68.0);
        const QString plain = sb.newUser("no_terms");
        QVERIFY(!sb.get("/api/payment-methods/terms/status", plain).json.value("enabled").toBool(true));
        QCOMPARE(sb.post("/api/orders/create", orderBody("", "payment_30_days", 10), plain).status, 403);
    }

    // A request repeated with its Idempotency-Key (a resend after a dropped connection) gets the
    // first reply and makes no second order, top-up or payment; a new key is a new request.
    void repeatedIdempotencyKey_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("method");   // the order's payment method; empty: not an order
        QTest::newRow("bank-transfer order") << "/api/orders/create" << "sepa";
        QTest::newRow("net-terms order") << "/api/orders/create" << "payment_30_days";
        QTest::newRow("wallet top-up") << "/api/wallet/topup" << "";
        QTest::newRow("payment intent") << "/api/stripe/create-payment-intent" << "";
    }
    void repeatedIdempotencyKey()
    {
        QFETCH(QString, route);
        QFETCH(QString, method);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_').remove('-');
        const QString t = method.startsWith("payment_") ? sb.login("greenfield", kGreenPassword) : sb.newUser("once_" + tag);
        QVERIFY(!t.isEmpty());
        if (route.contains("topup"))
            QCOMPARE(sb.post("/api/payment-methods/card", {{"cardNumber", "4242424242424242"}, {"expiryMonth", 1}, {"expiryYear", 2040}, {"cvv", "123"}}, t).status, 200);
        QJsonObject body = route.contains("orders")   ? orderBody("", method, 40)
                                 : route.contains("topup") ? QJsonObject{{"amount", 25}}
                                                           : cardPayment("4242424242424242", 30);
        if (method.startsWith("payment_")) {
            // The terms test has taken the account past its limit: these orders carry the fee.
            body.insert("is_over_limit", true);
            body.insert("over_limit_fee", 1.0);
        }
        const auto count = [&] {
            if (route.contains("orders"))
                return sb.get("/api/orders", t).json.value("orders").toArray().size();
            if (route.contains("topup"))
                return qsizetype(sb.get("/api/wallet", t).json.value("transactions").toArray().size());
            return qsizetype(sb.get("/api/stripe/transactions", t).json.value("transactions").toArray().size());
        };
        const qsizetype before = count();
        const std::string path = route.toStdString();
        const httplib::Headers key{{"Idempotency-Key", "9b2f6c1e-5d0a-4c7e-8f3b-2a1d4e6f8c90"}};
        const auto first = sb.call("POST", path, &body, t, key);
        QCOMPARE(first.status, 200);
        const auto again = sb.call("POST", path, &body, t, key);
        QCOMPARE(again.status, 200);
        QCOMPARE(again.body, first.body);
        const auto replayed = again.headers.find("Idempotent-Replayed");
        QVERIFY(replayed != again.headers.end());
        QCOMPARE(replayed->second, std::string("true"));
        QCOMPARE(count(), before + 1);
        // The same key on another request is refused and changes nothing.
        QJsonObject other = body;
        other.insert(route.contains("orders") ? "totalAmount" : "amount", 41);
        const auto reused = sb.call("POST", path, &other, t, key);
        QCOMPARE(reused.status, 422);
        QCOMPARE(count(), before + 1);
        // A new key, or none, is a new request.
        QCOMPARE(sb.call("POST", path, &body, t, {{"Idempotency-Key", "second-press"}}).status, 200);
        QCOMPARE(count(), before + 2);
        // Keys are per account: another account's same key is its own request.
        const QString stranger = sb.newUser("stranger_" + tag);
        if (route.contains("topup"))
            QCOMPARE(sb.post("/api/payment-methods/card", {{"cardNumber", "4242424242424242"}, {"expiryMonth", 1}, {"expiryYear", 2040}, {"cvv", "123"}}, stranger).status, 200);
        if (!method.startsWith("payment_")) {
            const auto theirs = sb.call("POST", path, &body, stranger, key);
            QCOMPARE(theirs.status, 200);
            QVERIFY(theirs.body != first.body);
        }
    }

    void malformedIdempotencyKey_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("too long") << QByteArray(256, 'k');
        QTest::newRow("space inside") << QByteArray("two words");
    }
    void malformedIdempotencyKey()
    {
        QFETCH(QByteArray, key);
        const QString t = sb.newUser(QStringLiteral("badkey_%1").arg(key.size()));
        const QJsonObject body{{"amount", 10}};
        const qsizetype before = sb.get("/api/wallet", t).json.value("transactions").toArray().size();
        QCOMPARE(sb.call("POST", "/api/wallet/topup", &body, t, {{"Idempotency-Key", key.toStdString()}}).status, 400);
        QCOMPARE(sb.get("/api/wallet", t).json.value("transactions").toArray().size(), before);
    }

    void businessChecksAndVirtualAccounts()
    {
        const QString t = sb.newUser("bizz");
        const auto ach = sb.post("/api/stripe/generate-virtual-account", {{"payment_type", "ach"}, {"business_name", "Bizz"}, {"business_email", "b@example.test"}, {"country", "US"}}, t);
        QCOMPARE(ach.status, 200);
        QCOMPARE(ach.json.value("routing_number").toString().size(), 9);
        const auto sepa = sb.post("/api/stripe/generate-virtual-account", {{"payment_type", "sepa"}, {"business_name", "Bizz"}, {"business_email", "b@example.test"}, {"country", "DE"}}, t);
        QVERIFY(sepa.json.value("iban").toString().startsWith("DE"));
        QCOMPARE(sb.post("/api/stripe/generate-virtual-account", {{"payment_type", "bitcoin"}}, t).status, 400);
        QCOMPARE(sb.post("/api/stripe/check-business-eligibility", {{"tax_id", "DE123456789"}}, t).json.value("status").toString(), QString("pending"));
        QCOMPARE(sb.post("/api/stripe/submit-business-verification", {{"businessName", "Bizz GmbH"}, {"taxId", "REJECT-1"}, {"state", ""}}, t).json.value("status").toString(), QString("rejected"));
        const auto ok = sb.post("/api/stripe/submit-business-verification", {{"businessName", "Bizz GmbH"}, {"taxId", "DE123456789"}, {"street", "A"}, {"state", ""}}, t);
        QCOMPARE(ok.json.value("status").toString(), QString("approved"));
        QVERIFY(ok.json.value("email_sent").toBool());
        QCOMPARE(sb.post("/api/stripe/check-business-eligibility", {{"tax_id", "DE123456789"}}, t).json.value("status").toString(), QString("approved"));
        QVERIFY(sb.get("/api/payment-methods/terms/status", t).json.value("enabled").toBool());
        const auto rt = sb.post("/api/stripe/verify-business-realtime", {{"businessName", "Bizz GmbH"}, {"country", "DE"}, {"taxId", "DE123456789"}});
        QCOMPARE(rt.json.value("confidence").toString(), QString("high"));
        QCOMPARE(sb.post("/api/stripe/verify-business-realtime", {{"businessName", "Unknown Ltd"}, {"country", "US"}}).json.value("confidence").toString(), QString("not_found"));
        const QString id = sb.post("/api/orders/create", orderBody("", "payment_30_days", 100), t).json.value("orderId").toString();
        QCOMPARE(sb.post("/api/stripe/schedule-payment-reminder", {{"order_id", id}, {"customer_email", "b@example.test"}, {"business_name", "Bizz"}, {"total_amount", 100}, {"due_date", "2030-01-01"}, {"reminder_date", "2029-12-25"}}, t).status, 200);
        QCOMPARE(sb.post("/api/stripe/schedule-payment-reminder", {{"order_id", "1"}}, t).status, 404);
    }
};

QTEST_GUILESS_MAIN(TstSandboxOrders)
#include "tst_sandbox_orders.moc"
