// Payments, orders, wallet, net terms and business checks of the sandbox.
#include "sandbox_process.h"

#include <QJsonArray>
#include <QTest>

namespace {
// Builds the request for a new card: the number goes out exactly as given, spaces included, so a
// caller can test formatted input. Currency, name and security code are fixed and acceptable,
// which leaves the number, the amount and the expiry as the reasons for a refusal.
QJsonObject cardPayment(const QString& number, double amount = 120.0, const QString& expiry = "12/39")
{
    return QJsonObject{{"amount", amount}, {"currency", "usd"}, {"payment_method", "card"},
                       {"payment_data", QJsonObject{{"type", "new_card"}, {"card_number", number}, {"expiry_date", expiry},
                                                    {"cvv", "123"}, {"cardholder_name", "Test"}}},
                       {"customer_email", "t@example.test"}, {"description", "Granivo Order - 1 items"}};
}
// Builds an order for product 3, two units. Its money fields are what a client claims, not what
// the server charges: the item says price 100 and the total defaults to 120, while the tests below
// expect 2 x 210.00 = 420.00. The intent ties the order to its payment; an empty one suits methods
// that are settled later, such as a bank transfer or net terms.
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

// Drives one sandbox server over HTTP and checks status codes, reply fields and what later reads
// return. The server starts once in initTestCase and keeps its state between tests, so nearly
// every test signs up an account of its own and passes the token on. The exception is the
// greenfield account: netTerms counts its credit from zero and repeatedIdempotencyKey uses it
// afterwards, so those two must keep their order; Qt Test runs the slots as declared.
class TstSandboxOrders : public QObject {
    Q_OBJECT
    SandboxProcess sb;

    // Pays 1000 by an approved card and returns the payment's reference, enough for the 420.00 of
    // a default order. If the payment fails, the JSON lookups fall through to an empty string, so
    // the failure shows up in the order that uses it.
    QString paidIntent(const QString& token)
    {
        return sb.post("/api/stripe/create-payment-intent", cardPayment("4242424242424242", 1000), token)
            .json.value("paymentIntent").toObject().value("payment_intent_id").toString();
    }

private slots:
    // Without a running server no request can succeed; when this check fails, Qt Test skips the
    // test functions instead of letting each one fail.
    void initTestCase() { QVERIFY(sb.start()); }

    // The rows separate two kinds of refusal: 400 for input that is malformed, 402 for a
    // well-formed card that cannot be charged.
    void testCards_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("expiry");
        QTest::addColumn<int>("status");
        // The number is sent with its spaces, so the server has to accept the form people type as
        // well as plain digits.
        QTest::newRow("approved visa") << "4242 4242 4242 4242" << "12/39" << 200;
        QTest::newRow("approved mastercard") << "5555555555554444" << "01/40" << 200;
        QTest::newRow("declined") << "4000000000000002" << "12/39" << 402;
        QTest::newRow("insufficient funds") << "4000000000009995" << "12/39" << 402;
        // Only the last digit differs from the approved card. The Luhn sum drops from 80 to 79,
        // which is no multiple of 10, so the number is malformed rather than declined.
        QTest::newRow("bad checksum") << "4242424242424241" << "12/39" << 400;
        // A real month in the past is a refused card, 402; month 13 in the next row is no date at
        // all, 400.
        QTest::newRow("expired") << "4242424242424242" << "01/20" << 402;
        QTest::newRow("bad expiry") << "4242424242424242" << "13/30" << 400;
    }
    void testCards()
    {
        QFETCH(QString, number);
        QFETCH(QString, expiry);
        QFETCH(int, status);
        // This function runs once for every row, and static makes the account on the first run
        // only; the later rows reuse its token.
        static const QString t = sb.newUser("cards");
        const auto r = sb.post("/api/stripe/create-payment-intent", cardPayment(number, 50, expiry), t);
        QCOMPARE(r.status, status);
        if (status == 200) {
            const QJsonObject pi = r.json.value("paymentIntent").toObject();
            QVERIFY(pi.value("payment_intent_id").toString().startsWith("pi_"));
            QVERIFY(!pi.value("client_secret").toString().isEmpty());
            QCOMPARE(pi.value("status").toString(), QString("succeeded"));
        } else {
            // The default of true makes a reply without a success field fail here, since a plain
            // toBool() would read it as false and pass.
            QCOMPARE(r.json.value("success").toBool(true), false);
            QVERIFY(!r.json.value("message").toString().isEmpty());
        }
        // The card number is never echoed.
        QVERIFY(r.body.find(number.remove(' ').toStdString()) == std::string::npos);
    }

    // Saves methods through several routes, then checks that they land in one list, that refused
    // ones leave no entry, and that a saved card can serve as a default and as a means of payment.
    void savedMethods()
    {
        const QString t = sb.newUser("methods");
        QCOMPARE(sb.get("/api/stripe/payment-methods").status, 401);
        // The declined card is refused while being saved, before any payment, and must not appear
        // in the list counted below.
        QCOMPARE(sb.post("/api/stripe/payment-methods", {{"type", "card"}, {"card", QJsonObject{{"number", "4000000000000002"}, {"exp_month", 12}, {"exp_year", 2039}, {"cvc", "123"}}}}, t).status, 402);
        QCOMPARE(sb.post("/api/stripe/payment-methods", {{"type", "card"}, {"card", QJsonObject{{"number", "4242424242424242"}, {"exp_month", 12}, {"exp_year", 2039}, {"cvc", "123"}}}}, t).status, 200);
        // This route takes a two-digit year, 41, where the call above sent 2039; both forms have
        // to be accepted.
        QCOMPARE(sb.post("/api/payment-methods/card", {{"cardNumber", "5555555555554444"}, {"expiryMonth", 3}, {"expiryYear", 41}, {"cvv", "999"}, {"cardholderName", "M"}, {"setAsDefault", false}}, t).status, 200);
        QCOMPARE(sb.post("/api/payment-methods/sepa", {{"iban", "DE89 3704 0044 0532 0130 00"}, {"accountHolderName", "M"}, {"bankName", QJsonValue::Null}, {"setAsDefault", false}}, t).status, 200);
        // Same account as above with check digits 00 in place of 89, so the IBAN checksum no
        // longer holds.
        QCOMPARE(sb.post("/api/payment-methods/sepa", {{"iban", "DE00 3704 0044 0532 0130 00"}, {"accountHolderName", "M"}}, t).status, 400);
        QCOMPARE(sb.post("/api/payment-methods/ach", {{"routingNumber", "021000021"}, {"accountNumber", "123456789"}, {"accountHolderName", "M"}, {"bankName", QJsonValue::Null}, {"setAsDefault", false}, {"paymentType", "ach"}}, t).status, 200);
        // A wire accepts a bank code made of letters in the routing field. The ach type in the
        // next call still needs a proper routing number, so "12" is refused.
        QCOMPARE(sb.post("/api/payment-methods/ach", {{"routingNumber", "DEUTDEFF"}, {"accountNumber", "123456789"}, {"accountHolderName", "M"}, {"paymentType", "wire"}}, t).status, 200);
        QCOMPARE(sb.post("/api/payment-methods/ach", {{"routingNumber", "12"}, {"accountNumber", "123456789"}, {"accountHolderName", "M"}, {"paymentType", "ach"}}, t).status, 400);
        QCOMPARE(sb.post("/api/payment-methods/wise", {{"email", "m@example.test"}, {"accountHolderName", "M"}, {"setAsDefault", false}}, t).status, 200);
        const auto list = sb.get("/api/stripe/payment-methods", t);
        // Six saves answered 200: two cards, one SEPA account, one ACH, one wire and one Wise. The
        // declined card, the bad IBAN and the short routing number add nothing.
        QCOMPARE(list.json.value("paymentMethods").toArray().size(), 6);
        QVERIFY(list.body.find("4242424242424242") == std::string::npos);
        // The list shows the last four digits instead of the full number, and the card saved first
        // comes first.
        QCOMPARE(list.json.value("paymentMethods").toArray().at(0).toObject().value("card").toObject().value("last4").toString(), QString("4242"));
        const QJsonArray cards = sb.get("/api/stripe/saved-cards", t).json.value("cards").toArray();
        // Of the six methods just two are cards; the bank accounts and the Wise entry stay out of
        // this route.
        QCOMPARE(cards.size(), 2);
        const QString cardId = cards.at(0).toObject().value("id").toString();
        // Each call sets one default and leaves the other alone. Shipping is set first and read
        // back after the product default has changed, so a write that cleared absent fields would
        // show.
        QCOMPARE(sb.put("/api/wallet/defaults", {{"default_payment_shipping", "wallet"}}, t).status, 200);
        // A default must name a method this account owns; an unknown id is refused.
        QCOMPARE(sb.put("/api/wallet/defaults", {{"default_payment_product", "pm_someone_else"}}, t).status, 400);
        QCOMPARE(sb.put("/api/wallet/defaults", {{"default_payment_product", cardId}}, t).status, 200);
        const auto defaults = sb.get("/api/wallet/defaults", t).json;
        QCOMPARE(defaults.value("default_payment_product").toString(), cardId);
        QCOMPARE(defaults.value("default_payment_shipping").toString(), QString("wallet"));
        // A saved card pays; another user's method does not exist for this one.
        const QJsonObject saved{{"amount", 10}, {"currency", "usd"}, {"payment_data", QJsonObject{{"type", "saved_card"}, {"saved_card_id", cardId}}}};
        QCOMPARE(sb.post("/api/stripe/create-payment-intent", saved, t).status, 200);
        QCOMPARE(sb.post("/api/stripe/create-payment-intent", saved, sb.newUser("methods_other")).status, 404);
        // Saving methods creates no transaction, and the stranger's refused attempt is not booked
        // here, so the one saved-card payment is all there is.
        QCOMPARE(sb.get("/api/stripe/transactions", t).json.value("transactions").toArray().size(), 1);
    }

    // Follows one order from payment to delivery while a second account tries the same routes. The
    // foreign attempts come before the owner's own steps, so the later successes also show that
    // those attempts changed nothing.
    void ordersMainPathAndOwnership()
    {
        const QString t = sb.newUser("buyer_o"), other = sb.newUser("buyer_x");
        const auto created = sb.post("/api/orders/create", orderBody(paidIntent(t)), t);
        QCOMPARE(created.status, 200);
        // The reply gives orderId as a string: toString() on a JSON number would yield an empty
        // one. Inside the order object the id is a number, hence the toInt() comparison further
        // down.
        const QString id = created.json.value("orderId").toString();
        QVERIFY(!id.isEmpty());
        QCOMPARE(created.json.value("order").toObject().value("payment_status").toString(), QString("paid"));
        // The seller is read from the order itself, not from the item list, so creation has to
        // carry it over.
        QCOMPARE(created.json.value("order").toObject().value("seller_username").toString(), QString("danube_grain"));
        QCOMPARE(sb.post("/api/notifications/order-success", {{"productName", "Winter Rye"}, {"totalAmount", 120}, {"orderId", id}}, t).status, 200);
        // Exactly one notification exists after both the order and the explicit call, so the buyer
        // is not told twice.
        QCOMPARE(sb.get("/api/notifications", t).json.value("notifications").toArray().size(), 1);

        QCOMPARE(sb.get("/api/orders/" + id.toStdString(), t).json.value("order").toObject().value("id").toInt(), id.toInt());
        // Someone else's order answers 404, as if it did not exist, so the reply does not reveal
        // that the id is in use. No token at all is a different case and gives 401.
        QCOMPARE(sb.get("/api/orders/" + id.toStdString(), other).status, 404);
        QCOMPARE(sb.get("/api/orders/" + id.toStdString()).status, 401);
        QCOMPARE(sb.get("/api/orders", t).json.value("count").toInt(), 1);
        QCOMPARE(sb.get("/api/orders", other).json.value("orders").toArray().size(), 0);
        QCOMPARE(sb.del("/api/orders/" + id.toStdString(), other).status, 404);
        QCOMPARE(sb.put("/api/orders/" + id.toStdString() + "/received", {}, other).status, 404);

        const auto pdf = sb.get("/api/orders/" + id.toStdString() + "/invoice", t);
        QCOMPARE(pdf.status, 200);
        QCOMPARE(QString::fromStdString(pdf.contentType), QString("application/pdf"));
        // rfind with start position 0 can only match at the very beginning, which makes it a
        // prefix test: the body must open with the PDF signature.
        QVERIFY(pdf.body.rfind("%PDF-", 0) == 0);
        QCOMPARE(sb.get("/api/orders/" + id.toStdString() + "/invoice", other).status, 404);
        QCOMPARE(sb.post("/api/orders/" + id.toStdString() + "/send-invoice", {}, t).status, 200);
        QCOMPARE(sb.get("/api/reviews/status/" + id.toStdString(), t).json.value("hasReviewed").toBool(true), false);

        // Confirming receipt moves the order to delivered, and from then on it can no longer be
        // closed: the delete below gets 409. This has to stay after the other checks, because the
        // change is final for this order.
        QCOMPARE(sb.put("/api/orders/" + id.toStdString() + "/received", {}, t).status, 200);
        QCOMPARE(sb.get("/api/orders/" + id.toStdString(), t).json.value("order").toObject().value("status").toString(), QString("delivered"));
        QCOMPARE(sb.del("/api/orders/" + id.toStdString(), t).status, 409);
    }

    // Each row replaces one field of an otherwise valid order and names the status it must bring.
    void orderRefusals_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<int>("status");
        QTest::newRow("no items") << "items" << QJsonValue(QJsonArray()) << 400;
        QTest::newRow("negative quantity") << "items" << QJsonValue(QJsonArray{QJsonObject{{"productId", 3}, {"quantity", -5}}}) << 400;
        // A reference that is given but unknown is bad input, 400. An order with no payment at all
        // is well formed but unpaid and gets 402 in the next test.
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
        // The intent is taken out, so the rows about items carry no payment. They still expect 400
        // or 404 rather than 402, which means the items are checked before the payment. The
        // unknown-intent row puts the field back through insert.
        body.remove("paymentIntentId");
        body.insert(field, value);
        QCOMPARE(sb.post("/api/orders/create", body, t).status, status);
    }

    // The server trusts no figure, state or key form from the client. Each row is a few requests
    // by one new account: a payment ("pay": amount, card, key) or an order of Winter Rye at
    // 210.00 a tonne ("order": fields laid over a plain order paid by the row's last payment),
    // with the status it must answer and what it must hold afterwards.
    void clientFiguresAndKeys_data()
    {
        QTest::addColumn<QJsonArray>("steps");
        // Describes a payment step. An empty key means that the request is sent without an
        // idempotency key.
        const auto pay = [](double amount, const QString& key = {}, const QString& card = "4242424242424242", int status = 200) {
            return QJsonObject{{"pay", amount}, {"key", key}, {"card", card}, {"status", status}};
        };
        // Describes an order step. For an accepted order, holds names fields of the stored order;
        // for a refused one, only a message is compared.
        const auto order = [](const QJsonObject& fields, int status, const QJsonObject& holds = {}) {
            return QJsonObject{{"order", fields}, {"status", status}, {"holds", holds}};
        };
        // Two tonnes at the server's 210.00 make 420.00; the price of 1 sent here must have no
        // effect.
        const QJsonArray twoTonnes{QJsonObject{{"productId", 3}, {"quantity", 2}, {"variantIdx", 0}, {"price", 1}}};
        QTest::newRow("forged total, price and status")
            << QJsonArray{pay(500), order({{"items", twoTonnes}, {"totalAmount", 0}, {"status", "delivered"}, {"payment_status", "refunded"}}, 200,
                                          {{"total_amount", 420.0}, {"status", "confirmed"}, {"payment_status", "paid"}})};
        // The client's word that the order is paid counts for nothing: with a null reference there
        // is no money behind it.
        QTest::newRow("paid without a payment")
            << QJsonArray{order({{"payment_status", "paid"}, {"status", "confirmed"}, {"paymentIntentId", QJsonValue::Null}}, 402)};
        // A bank transfer arrives later, so the order is taken without a payment, but it waits as
        // pending whatever payment_status the client sent.
        QTest::newRow("bank transfer forged paid")
            << QJsonArray{order({{"payment_method_type", "ach"}, {"paymentIntentId", QJsonValue::Null}, {"payment_status", "paid"}}, 200,
                                {{"payment_status", "pending"}, {"status", "waiting"}})};
        // The claimed total matches the payment, but the goods cost 420.00, so 100 does not cover
        // them.
        QTest::newRow("payment smaller than the goods")
            << QJsonArray{pay(100), order({{"totalAmount", 100}}, 402)};
        // The first order uses 420 of the 630 and leaves 210. The second, 1.5 t x 210.00 = 315.00,
        // would fit the whole payment but not the rest of it.
        QTest::newRow("one payment, orders beyond it")
            << QJsonArray{pay(630), order({}, 200),
                          order({{"items", QJsonArray{QJsonObject{{"productId", 3}, {"quantity", 1.5}, {"variantIdx", 0}}}}}, 402)};
        QTest::newRow("negative quantity")
            << QJsonArray{pay(500), order({{"items", QJsonArray{QJsonObject{{"productId", 3}, {"quantity", -5}}}}, {"quantity", -5}}, 400)};
        QTest::newRow("zero quantity")
            << QJsonArray{pay(500), order({{"items", QJsonArray{QJsonObject{{"productId", 3}, {"quantity", 0}}}}}, 400)};
        // Quantity 3.5 is positive but below this product's minimum of 10 kg. The message is
        // compared as well, because other faults also answer 400.
        QTest::newRow("below the minimum order")
            << QJsonArray{pay(500), order({{"items", QJsonArray{QJsonObject{{"productId", 8}, {"quantity", 3.5}}}}}, 400,
                                          {{"message", "The minimum order for Gala Apples is 10 kg"}})};
        // same_as 0 points at the first payment of the row: the retry must return that reference
        // and book nothing new.
        QTest::newRow("same key on a retry")
            << QJsonArray{pay(50, "press-1"), QJsonObject{{"pay", 50}, {"key", "press-1"}, {"status", 200}, {"same_as", 0}}};
        // In an SQL LIKE a percent sign matches any text, so a key used as a pattern would find
        // the earlier payment. Keys have to be compared literally.
        QTest::newRow("percent key is no pattern")
            << QJsonArray{pay(50, "press-1"), QJsonObject{{"pay", 50}, {"key", "%"}, {"status", 200}, {"new_payment", true}}};
        // An underscore matches any single character in a LIKE, so press_1 would find press-1 if
        // keys were treated as patterns.
        QTest::newRow("underscore key is no pattern")
            << QJsonArray{pay(50, "press-1"), QJsonObject{{"pay", 50}, {"key", "press_1"}, {"status", 200}, {"new_payment", true}}};
        // The outcome belongs to the key: even a good card gets the stored refusal. The next row
        // shows the way out, which is a new key.
        QTest::newRow("declined, the same key again stays declined")
            << QJsonArray{pay(50, "press-1", "4000000000000002", 402), pay(50, "press-1", "4242424242424242", 402)};
        QTest::newRow("declined, a new card with a new key pays")
            << QJsonArray{pay(50, "press-1", "4000000000000002", 402), QJsonObject{{"pay", 50}, {"key", "press-2"}, {"card", "4242424242424242"}, {"status", 200}, {"new_payment", true}}};
    }
    // Plays a row's steps in order for one account, remembering each payment's reference so that
    // later steps can refer to it or spend it.
    void clientFiguresAndKeys()
    {
        QFETCH(QJsonArray, steps);
        static int row = 0;
        // The counter gives every row its own account, careful_1, careful_2 and so on, so press-1
        // can be used in several rows without meeting an earlier payment.
        const QString t = sb.newUser(QStringLiteral("careful_%1").arg(++row));
        QVERIFY(!t.isEmpty());
        QStringList payments;   // the reference of each payment step, in order
        QString lastPayment;
        // Asks the server instead of counting replies, so a payment booked twice behind a single
        // answer would be noticed.
        const auto paymentCount = [&] { return sb.get("/api/stripe/transactions", t).json.value("transactions").toArray().size(); };
        for (int i = 0; i < steps.size(); ++i) {
            const QJsonObject step = steps.at(i).toObject();
            const int status = step.value("status").toInt();
            if (step.contains("pay")) {
                // Must be read before the request below, since both checks measure the change that
                // request makes.
                const qsizetype before = paymentCount();
                QJsonObject body{{"amount", step.value("pay")}, {"currency", "usd"},
                                 {"payment_data", QJsonObject{{"type", "new_card"}, {"card_number", step.value("card").toString("4242424242424242")},
                                                              {"expiry_date", "12/39"}, {"cvv", "123"}}}};
                if (!step.value("key").toString().isEmpty())
                    body.insert("idempotency_key", step.value("key"));
                const auto r = sb.post("/api/stripe/create-payment-intent", body, t);
                QCOMPARE(r.status, status);
                const QString id = r.json.value("paymentIntent").toObject().value("payment_intent_id").toString();
                if (step.contains("same_as")) {
                    QCOMPARE(id, payments.value(step.value("same_as").toInt()));
                    QCOMPARE(paymentCount(), before);
                }
                if (step.value("new_payment").toBool()) {
                    // This check has to come before the reference is appended, or the list would
                    // contain it every time.
                    QVERIFY(!payments.contains(id));
                    QCOMPARE(paymentCount(), before + 1);
                }
                // Refused payments are added too, even with an empty reference, so that same_as
                // indexes keep matching the payment steps.
                payments << id;
                // A refused payment does not replace the last good one, which is what the
                // following orders spend.
                if (!id.isEmpty())
                    lastPayment = id;
                continue;
            }
            QJsonObject body = orderBody(lastPayment);
            const QJsonObject fields = step.value("order").toObject();
            // insert overwrites a field that is already there, so a row can replace the payment
            // reference with null or swap the whole item list.
            for (auto it = fields.begin(); it != fields.end(); ++it)
                body.insert(it.key(), it.value());
            const auto r = sb.post("/api/orders/create", body, t);
            QCOMPARE(r.status, status);
            const QJsonObject holds = step.value("holds").toObject();
            if (holds.contains("message"))
                QCOMPARE(r.json.value("message").toString(), holds.value("message").toString());
            if (status != 200)
                continue;
            // Reads the order back instead of trusting the creation reply, so the checks see what
            // was stored.
            const QJsonObject stored = sb.get("/api/orders/" + r.json.value("orderId").toString().toStdString(), t).json.value("order").toObject();
            for (auto it = holds.begin(); it != holds.end(); ++it)
                QCOMPARE(stored.value(it.key()).toVariant(), it.value().toVariant());
            // The server's own price must be stored, although the requests said 100 or 1. The
            // accepted rows all order product 3; a new accepted row with another product would
            // need its price here.
            QCOMPARE(stored.value("items").toArray().at(0).toObject().value("price").toDouble(), 210.0);
        }
    }

    // Follows the balance through one order: 600 after the top-up, 180 after paying 420, and 600
    // again once the order is closed.
    void walletAndClosingRefunds()
    {
        const QString t = sb.newUser("closer");
        QCOMPARE(sb.post("/api/wallet/topup", {{"amount", 50}}, t).status, 400); // no method yet
        QCOMPARE(sb.post("/api/payment-methods/card", {{"cardNumber", "4242424242424242"}, {"expiryMonth", 1}, {"expiryYear", 2040}, {"cvv", "123"}}, t).status, 200);
        const auto top = sb.post("/api/wallet/topup", {{"amount", 600}}, t);
        QCOMPARE(top.status, 200);
        QCOMPARE(top.json.value("balance").toDouble(), 600.0);
        // toInt() gives 0 for an absent or non-numeric field, so this proves that there is a real
        // id; the receipt below is fetched with it.
        QVERIFY(top.json.value("transaction_id").toInt() > 0);
        QCOMPARE(sb.post("/api/wallet/topup", {{"amount", -5}}, t).status, 400);
        // The named method is not one of this account's, so it is not found, although the account
        // has a card that could pay.
        QCOMPARE(sb.post("/api/wallet/topup", {{"amount", 5}, {"paymentMethodId", "pm_sbx_anna_visa"}}, t).status, 404);
        const auto receipt = sb.get("/api/wallet/receipt/" + std::to_string(top.json.value("transaction_id").toInt()), t);
        QVERIFY(receipt.body.rfind("%PDF-", 0) == 0);
        // 1000 is more than the 600 in the wallet, so the charge is refused and the balance must
        // stay whole for the steps that follow.
        QCOMPARE(sb.post("/api/wallet/pay", {{"amount", 1000}, {"description", "Granivo checkout payment"}, {"reference_type", "order_checkout"}, {"reference_id", QJsonValue::Null}}, t).status, 402);
        // An order names the wallet charge that pays it; without one it is not taken.
        QCOMPARE(sb.post("/api/orders/create", orderBody("", "wallet"), t).status, 402);
        // The caller chooses this reference. The order sends it as paymentIntentId, which is how
        // the server finds the charge, and 420 is exactly the price of the goods.
        QCOMPARE(sb.post("/api/wallet/pay", {{"amount", 420}, {"description", "Granivo checkout payment"}, {"reference_id", "wallet_closer_1"}}, t).status, 200);
        const auto order = sb.post("/api/orders/create", orderBody("wallet_closer_1", "wallet"), t);
        QCOMPARE(order.status, 200);
        QCOMPARE(order.json.value("order").toObject().value("payment_status").toString(), QString("paid"));
        // Closing it gives the amount back and says so.
        const auto closed = sb.del("/api/orders/" + order.json.value("orderId").toString().toStdString(), t);
        QCOMPARE(closed.status, 200);
        QCOMPARE(closed.json.value("refund").toObject().value("amount").toDouble(), 420.0);
        QCOMPARE(closed.json.value("refund").toObject().value("method").toString(), QString("wallet"));
        // The 420 is back on top of the remaining 180. The newest transaction comes first in the
        // list, so index 0 is the refund.
        const auto wallet = sb.get("/api/wallet", t).json;
        QCOMPARE(wallet.value("wallet").toObject().value("balance").toDouble(), 600.0);
        QCOMPARE(wallet.value("transactions").toArray().at(0).toObject().value("type").toString(), QString("refund"));
        // A closed order is not erased: its owner can still read it, with the refund recorded on
        // it.
        const QJsonObject after = sb.get("/api/orders/" + order.json.value("orderId").toString().toStdString(), t).json.value("order").toObject();
        QCOMPARE(after.value("payment_status").toString(), QString("refunded"));
        QCOMPARE(after.value("refund_amount").toDouble(), 420.0);
        // The payment's own refund gives nothing twice.
        QCOMPARE(sb.post("/api/wallet/refund", {{"reference_id", "wallet_closer_1"}}, t).json.value("amount").toDouble(), 0.0);
        // The unchanged balance confirms that the second refund request moved no money.
        QCOMPARE(sb.get("/api/wallet", t).json.value("wallet").toObject().value("balance").toDouble(), 600.0);
    }

    void syncLeavesUnconfirmedPaymentsOpen()
    {
        // A device-wallet payment waits for its confirmation: its order is not paid, before or after a sync.
        const QString t = sb.newUser("syncer");
        // No card is sent, so the payment is opened but not completed. Its 500 would cover the
        // 420.00 order, so the amount is not what keeps the order pending.
        const QString intent = sb.post("/api/stripe/create-payment-intent", {{"amount", 500}, {"currency", "usd"}, {"payment_data", QJsonObject{{"type", "stripe"}}}}, t)
                                   .json.value("paymentIntent").toObject().value("payment_intent_id").toString();
        const auto created = sb.post("/api/orders/create", orderBody(intent), t);
        QCOMPARE(created.status, 200);
        QCOMPARE(created.json.value("order").toObject().value("status").toString(), QString("pending"));
        const auto sync = sb.get("/api/stripe/sync-order-statuses", t);
        QCOMPARE(sync.status, 200);
        // The sync looked at the one order and changed none, because the payment behind it is
        // still unconfirmed.
        QCOMPARE(sync.json.value("updated").toInt(), 0);
        QCOMPARE(sync.json.value("total").toInt(), 1);
        const QJsonObject order = sb.get("/api/orders/" + created.json.value("orderId").toString().toStdString(), t).json.value("order").toObject();
        QCOMPARE(order.value("status").toString(), QString("pending"));
        QCOMPARE(order.value("payment_status").toString(), QString("pending"));
    }

    // Checks the credit line of an approved account: what an order uses up, what happens past the
    // limit, and that an account without terms gets none. The figures assume that nothing has been
    // ordered on terms by this account before.
    void netTerms()
    {
        const QString green = sb.login("greenfield", kGreenPassword);
        const auto status = sb.get("/api/payment-methods/terms/status", green).json;
        QVERIFY(status.value("enabled").toBool());
        QCOMPARE(status.value("limit").toDouble(), 75000.0);
        const auto first = sb.post("/api/orders/create", orderBody("", "payment_30_days", 1000), green);
        QCOMPARE(first.status, 200);
        // A terms order is unpaid until it is settled.
        QCOMPARE(first.json.value("order").toObject().value("payment_status").toString(), QString("pending"));
        // The goods' price of 420.00 is charged against the limit, not the 1000 sent. Both usage
        // routes have to report the same figure.
        QCOMPARE(sb.get("/api/payment-methods/terms/status", green).json.value("used").toDouble(), 420.0);
        QCOMPARE(sb.get("/api/stripe/monthly-payment-terms-usage", green).json.value("total_usage").toDouble(), 420.0);
        // Past the limit: refused unless the buyer takes the over-limit fee, which is computed here
        // (1 % of the part above what was left: 400 t of rye is 84,000.00, 74,580.00 was left).
        QJsonObject over = orderBody("", "payment_60_days", 80000);
        over.insert("items", QJsonArray{QJsonObject{{"productId", 3}, {"quantity", 400}, {"variantIdx", 0}}});
        // This refusal must leave the used credit as it was; otherwise the fee below would be
        // worked out from a smaller remainder.
        QCOMPARE(sb.post("/api/orders/create", over, green).status, 402);
        // The flag is the buyer's consent to the fee. The amount of 1.0 sent with it is not what
        // gets charged.
        over.insert("is_over_limit", true);
        over.insert("over_limit_fee", 1.0);
        const auto taken = sb.post("/api/orders/create", over, green);
        QCOMPARE(taken.status, 200);
        const auto order = sb.get("/api/orders/" + taken.json.value("orderId").toString().toStdString(), green).json.value("order").toObject();
        // 84,000.00 - 74,580.00 = 9,420.00 over the limit, and 1 % of that is 94.20. The fee is
        // added to the goods, which gives the total of 84,094.20.
        QCOMPARE(order.value("over_limit_fee").toDouble(), 94.2);
        QCOMPARE(order.value("total_amount").toDouble(), 84094.2);
        const QString plain = sb.newUser("no_terms");
        QVERIFY(!sb.get("/api/payment-methods/terms/status", plain).json.value("enabled").toBool(true));
        // The amount is tiny, so the refusal comes from having no terms at all: 403, unlike the
        // 402 for going past a limit.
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
        // Turns the row name into part of a user name: "bank-transfer order" becomes
        // "banktransfer_order".
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_').remove('-');
        // Net terms need an approved account, so that row logs in to the existing one; the others
        // get a fresh account.
        const QString t = method.startsWith("payment_") ? sb.login("greenfield", kGreenPassword) : sb.newUser("once_" + tag);
        QVERIFY(!t.isEmpty());
        // A top-up is refused while the account has no payment method, so a card is saved first.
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
        // Counts the records that the route under test creates. The branches must all return the
        // same type, because the lambda's return type is deduced.
        const auto count = [&] {
            if (route.contains("orders"))
                return sb.get("/api/orders", t).json.value("orders").toArray().size();
            if (route.contains("topup"))
                return qsizetype(sb.get("/api/wallet", t).json.value("transactions").toArray().size());
            return qsizetype(sb.get("/api/stripe/transactions", t).json.value("transactions").toArray().size());
        };
        // The starting count is not zero in the net-terms row, as that account already has orders,
        // so the checks below use differences.
        const qsizetype before = count();
        const std::string path = route.toStdString();
        const httplib::Headers key{{"Idempotency-Key", "9b2f6c1e-5d0a-4c7e-8f3b-2a1d4e6f8c90"}};
        const auto first = sb.call("POST", path, &body, t, key);
        QCOMPARE(first.status, 200);
        const auto again = sb.call("POST", path, &body, t, key);
        QCOMPARE(again.status, 200);
        // The whole body has to match byte for byte, ids included, so a second record with a
        // similar reply would not pass.
        QCOMPARE(again.body, first.body);
        // This header is how a client can tell a replay from a fresh result. The iterator is
        // checked before it is read.
        const auto replayed = again.headers.find("Idempotent-Replayed");
        QVERIFY(replayed != again.headers.end());
        QCOMPARE(replayed->second, std::string("true"));
        QCOMPARE(count(), before + 1);
        // The same key on another request is refused and changes nothing.
        QJsonObject other = body;
        // 41 differs from the amounts used above (40, 25 and 30), so the body changes in every
        // row. For an order the difference counts even though the server works out the total
        // itself.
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
        // A new account has no net terms and would be refused for that reason, so this part runs
        // for the other rows only.
        if (!method.startsWith("payment_")) {
            const auto theirs = sb.call("POST", path, &body, stranger, key);
            QCOMPARE(theirs.status, 200);
            // The stranger must get a result of their own; an equal body would mean that the first
            // account's reply had been handed over.
            QVERIFY(theirs.body != first.body);
        }
    }

    // A key that breaks the format is an error in itself; it is not ignored and the request is not
    // carried out without it.
    void malformedIdempotencyKey_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("too long") << QByteArray(256, 'k');
        QTest::newRow("space inside") << QByteArray("two words");
    }
    void malformedIdempotencyKey()
    {
        QFETCH(QByteArray, key);
        // The key's length makes the user name unique: badkey_256 and badkey_9. A new row needs a
        // length not used yet.
        const QString t = sb.newUser(QStringLiteral("badkey_%1").arg(key.size()));
        const QJsonObject body{{"amount", 10}};
        const qsizetype before = sb.get("/api/wallet", t).json.value("transactions").toArray().size();
        QCOMPARE(sb.call("POST", "/api/wallet/topup", &body, t, {{"Idempotency-Key", key.toStdString()}}).status, 400);
        QCOMPARE(sb.get("/api/wallet", t).json.value("transactions").toArray().size(), before);
    }

    // Takes one account through rejected, pending and approved in that order. The terms are read
    // after the last two, so the test shows that a pending check gives no credit and that earlier
    // failures do not block a later approval.
    void businessChecksAndVirtualAccounts()
    {
        const QString t = sb.newUser("bizz");
        const auto ach = sb.post("/api/stripe/generate-virtual-account", {{"payment_type", "ach"}, {"business_name", "Bizz"}, {"business_email", "b@example.test"}, {"country", "US"}}, t);
        QCOMPARE(ach.status, 200);
        // A US routing number has nine digits; it is compared as a string so that leading zeros
        // count.
        QCOMPARE(ach.json.value("routing_number").toString().size(), 9);
        const auto sepa = sb.post("/api/stripe/generate-virtual-account", {{"payment_type", "sepa"}, {"business_name", "Bizz"}, {"business_email", "b@example.test"}, {"country", "DE"}}, t);
        QVERIFY(sepa.json.value("iban").toString().startsWith("DE"));
        // A euro account says so, with its rate for a dollar; a US account is in dollars.
        QCOMPARE(sepa.json.value("currency").toString(), QString("eur"));
        QCOMPARE(sepa.json.value("exchange_rate").toDouble(), 0.85);
        QVERIFY(!ach.json.contains("currency"));
        QCOMPARE(sb.post("/api/stripe/generate-virtual-account", {{"payment_type", "bitcoin"}}, t).status, 400);
        // Nothing has been submitted yet, so a well-formed tax id alone is pending, not approved.
        QCOMPARE(sb.post("/api/stripe/check-business-eligibility", {{"tax_id", "DE123456789"}}, t).json.value("status").toString(), QString("pending"));
        QCOMPARE(sb.post("/api/stripe/submit-business-verification", {{"businessName", "Bizz GmbH"}, {"taxId", "REJECT-1"}, {"state", ""}}, t).json.value("status").toString(), QString("rejected"));
        // A made-up company with a well-formed tax id is not in the register: it waits for a review
        // and gets no terms.
        const auto madeUp = sb.post("/api/stripe/submit-business-verification", {{"businessName", "Bizz GmbH"}, {"taxId", "DE123456789"}, {"street", "A"}, {"state", ""}}, t);
        QCOMPARE(madeUp.json.value("status").toString(), QString("pending"));
        QVERIFY(!sb.get("/api/payment-methods/terms/status", t).json.value("enabled").toBool(true));
        // This check is called without a token. A well-formed tax id that the register does not
        // confirm gives medium; a confirmed company below gives high, and one sent with no tax id
        // gives not_found.
        QCOMPARE(sb.post("/api/stripe/verify-business-realtime", {{"businessName", "Bizz GmbH"}, {"country", "DE"}, {"taxId", "DE123456789"}}).json.value("confidence").toString(), QString("medium"));
        // The tax id is sent with spaces here and asked for without them below; both must lead to
        // the same company.
        const auto ok = sb.post("/api/stripe/submit-business-verification", {{"businessName", "Keller Feinkost GmbH"}, {"taxId", "DE 814 562 390"}, {"street", "A"}, {"state", ""}}, t);
        QCOMPARE(ok.json.value("status").toString(), QString("approved"));
        QVERIFY(ok.json.value("email_sent").toBool());
        QCOMPARE(sb.post("/api/stripe/check-business-eligibility", {{"tax_id", "DE814562390"}}, t).json.value("status").toString(), QString("approved"));
        QVERIFY(sb.get("/api/payment-methods/terms/status", t).json.value("enabled").toBool());
        const auto rt = sb.post("/api/stripe/verify-business-realtime", {{"businessName", "Keller Feinkost GmbH"}, {"country", "DE"}, {"taxId", "DE814562390"}});
        QCOMPARE(rt.json.value("confidence").toString(), QString("high"));
        QCOMPARE(sb.post("/api/stripe/verify-business-realtime", {{"businessName", "Unknown Ltd"}, {"country", "US"}}).json.value("confidence").toString(), QString("not_found"));
        // This works only after the approval above, since an account without terms is refused. The
        // id is needed for the reminder.
        const QString id = sb.post("/api/orders/create", orderBody("", "payment_30_days", 100), t).json.value("orderId").toString();
        QCOMPARE(sb.post("/api/stripe/schedule-payment-reminder", {{"order_id", id}, {"customer_email", "b@example.test"}, {"business_name", "Bizz"}, {"total_amount", 100}, {"due_date", "2030-01-01"}, {"reminder_date", "2029-12-25"}}, t).status, 200);
        // Order 1 is not one this account placed, so no reminder can be scheduled for it.
        QCOMPARE(sb.post("/api/stripe/schedule-payment-reminder", {{"order_id", "1"}}, t).status, 404);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below has to
// stay because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TstSandboxOrders)
#include "tst_sandbox_orders.moc"
