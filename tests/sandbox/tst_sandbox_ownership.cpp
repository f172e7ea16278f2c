// One account's records are out of reach of another: every route that acts for a user, called
// with a second account's token and the first account's ids, answers 403 or 404 and changes
// nothing; the listings of the second account show none of the first one's records.
#include "sandbox_process.h"

#include <QJsonArray>
#include <QTest>

namespace {
// The payment is for 500 while ownOrderBody totals 120, so the amount is larger than the order it
// is used for. The payment_intent_id in the reply is what ties the two together in initTestCase.
QJsonObject ownCardPayment()
{
    return QJsonObject{{"amount", 500.0}, {"currency", "usd"}, {"payment_method", "card"},
                       {"payment_data", QJsonObject{{"type", "new_card"}, {"card_number", "4242424242424242"},
                                                    {"expiry_date", "12/39"}, {"cvv", "123"}, {"cardholder_name", "Owner"}}},
                       {"customer_email", "owner@example.test"}, {"description", "Granivo Order - 1 items"}};
}
// Builds the order around the intent id of the owner's earlier payment. The figures agree with
// each other: subtotal 100 plus shipping_cost 20 gives totalAmount 120, and with a commission_rate
// of 0 the seller_amount equals the subtotal.
QJsonObject ownOrderBody(const QString& intent)
{
    return QJsonObject{{"paymentIntentId", intent}, {"totalAmount", 120.0},
                       {"items", QJsonArray{QJsonObject{{"id", 3}, {"productId", 3}, {"name", "Winter Rye"}, {"price", 100},
                                                        {"quantity", 2}, {"seller", "danube_grain"}, {"category", "Grains"}, {"variantIdx", 0}}}},
                       {"shippingAddress", QJsonObject{{"address", "Torstraße 101, Berlin"}, {"lat", 52.529}, {"lng", 13.401}}},
                       {"paymentMethodId", "pm"}, {"status", "confirmed"}, {"payment_status", "paid"}, {"shipping_cost", 20},
                       {"subtotal", 100}, {"commission_rate", 0.0}, {"platform_commission", 0}, {"seller_amount", 100},
                       {"payment_method_type", "card"}, {"shipping_type", "movanta"}, {"requires_cleaning_certificate", false},
                       {"cleaning_certificate_fee", 0}};
}
// Compares ids as text, because some records carry a string id and others a number: a numeric 7
// matches "7". A record without the key reads as 0 and would match the id "0", a value
// initTestCase rejects for the address and the group.
bool listed(const QJsonArray& list, const char* key, const QString& id)
{
    for (const QJsonValue& v : list) {
        const QJsonValue field = v.toObject().value(QLatin1String(key));
        // Going through a 64-bit integer keeps the digits exact; QString::number on a double would
        // turn 1234567 into "1.23457e+06" and that id would not be found.
        const QString text = field.isString() ? field.toString() : QString::number(field.toVariant().toLongLong());
        if (text == id)
            return true;
    }
    return false;
}
} // namespace

// Qt Test runs the private slots in the order they are declared, and this class depends on it:
// initTestCase creates the owner's records, anotherAccountsIdsAreRefused tries the routes as the
// intruder, ownerKeepsEverything checks that those attempts left no trace, and
// listingsShowOnlyOwnRecords looks at the intruder's side. They share one running sandbox and the
// ids below, so a test added in between must leave both accounts' records as they are.
class TstSandboxOwnership : public QObject {
    Q_OBJECT
    SandboxProcess sb;
    // These hold the tokens the two accounts send with their requests, not their user names.
    QString owner, intruder;
    // Filled once by initTestCase and only read afterwards. They are kept as text because they are
    // joined into routes.
    QString orderId, addressId, groupId, approvalId, methodId, transactionId, notificationId;

    static std::string path(const QString& p) { return p.toStdString(); }

private slots:
    // The order of the steps matters: the order needs the intent id, the approval needs the group,
    // and the top-up needs the saved card. A failed check here makes Qt Test skip the other tests,
    // so none of them runs with ids that were not filled in.
    void initTestCase()
    {
        QVERIFY(sb.start());
        owner = sb.newUser("owner_a");
        intruder = sb.newUser("intruder_b");
        QVERIFY(!owner.isEmpty() && !intruder.isEmpty());

        const QString intent = sb.post("/api/stripe/create-payment-intent", ownCardPayment(), owner)
                                   .json.value("paymentIntent").toObject().value("payment_intent_id").toString();
        orderId = sb.post("/api/orders/create", ownOrderBody(intent), owner).json.value("orderId").toString();
        QVERIFY(!orderId.isEmpty());
        // ownerKeepsEverything expects exactly one cart line with quantity 2, so the setup must
        // add nothing else to this cart.
        QCOMPARE(sb.post("/api/cart/add", {{"productId", 3}, {"quantity", 2}, {"variantIdx", 0}}, owner).status, 200);
        // A refused request has no id in its reply, and the chain of conversions then ends in 0,
        // so the comparison with "0" catches the failure. The group, the approval and the
        // transaction are checked the same way.
        addressId = QString::number(sb.post("/api/addresses", {{"address", "Torstraße 101"}, {"city", "Berlin"}, {"country", "DE"}}, owner)
                                        .json.value("address").toObject().value("id").toVariant().toLongLong());
        QVERIFY(addressId != "0");
        groupId = QString::number(sb.post("/api/groups", {{"name", "Owner's buyers"}, {"description", "x"}}, owner)
                                      .json.value("group").toObject().value("id").toVariant().toLongLong());
        QVERIFY(groupId != "0");
        approvalId = QString::number(sb.post(path("/api/groups/" + groupId + "/approvals"),
                                             {{"cart_items", QJsonArray{QJsonObject{{"product_id", 3}, {"quantity", 2}}}}, {"total_amount", 420}}, owner)
                                         .json.value("approval_id").toVariant().toLongLong());
        QVERIFY(approvalId != "0");
        // This is the only message the setup puts in the group's conversation.
        // ownerKeepsEverything counts it, so a post by the intruder that got through would make
        // two.
        QCOMPARE(sb.post(path("/api/messages/conversations/group:" + groupId + "/messages"),
                         {{"message_text", "Group only"}, {"message_type", "text"}}, owner).status, 201);
        QCOMPARE(sb.post("/api/messages/conversations/hofmann_farm/messages",
                         {{"message_text", "Private to the farm"}, {"message_type", "text"}}, owner).status, 201);
        // Saved before the top-up, which is refused for an account without a payment method.
        methodId = sb.post("/api/payment-methods/card", {{"cardNumber", "4242424242424242"}, {"expiryMonth", 1}, {"expiryYear", 2040}, {"cvv", "123"}}, owner)
                       .json.value("paymentMethod").toObject().value("id").toString();
        QVERIFY(!methodId.isEmpty());
        transactionId = QString::number(sb.post("/api/wallet/topup", {{"amount", 50}}, owner).json.value("transaction_id").toVariant().toLongLong());
        QVERIFY(transactionId != "0");
        QCOMPARE(sb.post("/api/notifications/order-success", {{"productName", "Winter Rye"}, {"totalAmount", 120}, {"orderId", orderId}}, owner).status, 200);
        // Exactly one entry is expected, so the steps above must not raise other notifications for
        // the owner; with two, the first could be a different one from the order's.
        const QJsonArray notes = sb.get("/api/notifications", owner).json.value("notifications").toArray();
        QCOMPARE(notes.size(), 1);
        notificationId = QString::number(notes.first().toObject().value("id").toVariant().toLongLong());
    }

    // Qt Test calls this after initTestCase, so the ids are already filled in when the routes are
    // put together. The name of a row is its method followed by its route, which is what a failure
    // prints.
    void anotherAccountsIdsAreRefused_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QJsonObject>("body");
        const QString o = "/api/orders/" + orderId;
        auto row = [](const QString& method, const QString& route, const QJsonObject& body = {}) {
            QTest::newRow(qPrintable(method + " " + route)) << method << route << body;
        };
        // Orders and everything hanging from them.
        row("GET", o);
        row("DELETE", o);
        row("PUT", o + "/received");
        row("GET", o + "/invoice");
        row("POST", o + "/send-invoice");
        row("GET", o + "/auction");
        row("POST", o + "/auction", {{"duration_minutes", 60}});
        row("POST", o + "/auction/accept", {{"bid_id", 1}});
        row("GET", o + "/auction/shipping-info/1");
        row("DELETE", o + "/auction");
        row("GET", o + "/auction/ai-pick");
        row("PATCH", o + "/movanta", {{"movanta", false}});
        row("GET", o + "/available-drivers?radius_km=50");
        row("POST", o + "/select-driver", {{"driver_id", 1}});
        row("GET", o + "/driver-location");
        row("POST", "/api/api/movanta/orders/" + orderId + "/pay-shipping", {{"paymentType", "wallet"}});
        row("POST", "/api/api/orders/" + orderId + "/pay-buyer-waiting-charges");
        row("POST", "/api/messages/order/" + orderId, {{"recipientType", "seller"}, {"message", "Not mine"}});
        // Cart lines: the intruder's own cart has none of them.
        row("PUT", "/api/cart/update", {{"productId", 3}, {"quantity", 100}, {"variantIdx", 0}});
        row("DELETE", "/api/cart/remove/3?variantIdx=0");
        // Addresses.
        row("PUT", "/api/addresses/" + addressId, {{"address", "Elsewhere 1"}, {"city", "Bonn"}, {"country", "DE"}});
        row("DELETE", "/api/addresses/" + addressId);
        row("PUT", "/api/addresses/" + addressId + "/select");
        // Groups, their approvals and their conversation.
        row("POST", "/api/groups/" + groupId + "/leave");
        row("DELETE", "/api/groups/" + groupId);
        row("POST", "/api/groups/" + groupId + "/approvals", {{"cart_items", QJsonArray{QJsonObject{{"productId", 3}}}}, {"total_amount", 1}});
        row("PUT", "/api/groups/" + groupId + "/approvals/" + approvalId, {{"status", "approved"}});
        row("GET", "/api/messages/conversations/group:" + groupId + "/messages");
        row("POST", "/api/messages/conversations/group:" + groupId + "/messages", {{"message_text", "hi"}, {"message_type", "text"}});
        // Payment methods, wallet receipts, notifications.
        row("DELETE", "/api/payment-methods/" + methodId);
        // Here the foreign id travels in the body: the route acts on the intruder's own wallet,
        // but the card to be charged is the owner's.
        row("POST", "/api/wallet/topup", {{"amount", 10}, {"paymentMethodId", methodId}});
        row("GET", "/api/wallet/receipt/" + transactionId);
        row("PUT", "/api/notifications/" + notificationId + "/read");
    }
    void anotherAccountsIdsAreRefused()
    {
        QFETCH(QString, method);
        QFETCH(QString, route);
        QFETCH(QJsonObject, body);
        // A GET goes out without a body, while the other methods send one even when the row gives
        // none; it is then an empty JSON object.
        const SandboxReply r = sb.call(method.toStdString(), route.toStdString(), body.isEmpty() && method == "GET" ? nullptr : &body, intruder);
        // Either refusal will do. A 404 alone could also come from a mistyped route, and the call
        // without a token below tells the two apart: a route that exists must answer 401 there.
        QVERIFY2(r.status == 403 || r.status == 404, qPrintable(QStringLiteral("status %1: %2").arg(r.status).arg(QString::fromStdString(r.body))));
        // The default of true makes a reply without the success field fail; with false it would
        // pass unnoticed.
        QCOMPARE(r.json.value("success").toBool(true), false);
        // Without any token the route asks for one.
        QCOMPARE(sb.call(method.toStdString(), route.toStdString(), method == "GET" ? nullptr : &body).status, 401);
    }

    void ownerKeepsEverything()
    {
        // Runs after the refusals: nothing of the owner's changed.
        const QJsonObject order = sb.get(path("/api/orders/" + orderId), owner).json.value("order").toObject();
        // This also proves that the order was found: the status check below would pass on an empty
        // object.
        QCOMPARE(QString::number(order.value("id").toVariant().toLongLong()), orderId);
        QVERIFY(order.value("status").toString() != "cancelled");
        const QJsonArray cart = sb.get("/api/cart", owner).json.value("cartItems").toArray();
        QCOMPARE(cart.size(), 1);
        // The intruder asked for 100 hundredths, which is 1 unit, so a write that reached this
        // cart would show 1 in place of 2.
        QCOMPARE(cart.first().toObject().value("quantity").toDouble(), 2.0);
        QVERIFY(listed(sb.get("/api/addresses", owner).json.value("addresses").toArray(), "id", addressId));
        QVERIFY(listed(sb.get("/api/groups", owner).json.value("groups").toArray(), "id", groupId));
        QVERIFY(listed(sb.get("/api/payment-methods", owner).json.value("paymentMethods").toArray(), "id", methodId));
        const QJsonArray notes = sb.get("/api/notifications", owner).json.value("notifications").toArray();
        // A missing field reads as true, so only an explicit false counts as unread.
        QCOMPARE(notes.first().toObject().value("read").toBool(true), false);
        QCOMPARE(sb.get(path("/api/messages/conversations/group:" + groupId + "/messages"), owner).json.value("data").toArray().size(), 1);
    }

    // These routes take no id they could refuse, so the replies themselves are checked: a list is
    // either searched for the owner's id or required to be empty. The empty cart and wallet also
    // show that the intruder's refused calls stored nothing there.
    void listingsShowOnlyOwnRecords()
    {
        QVERIFY(!listed(sb.get("/api/orders", intruder).json.value("orders").toArray(), "id", orderId));
        QCOMPARE(sb.get("/api/cart", intruder).json.value("cartItems").toArray().size(), 0);
        QVERIFY(!listed(sb.get("/api/addresses", intruder).json.value("addresses").toArray(), "id", addressId));
        QVERIFY(!listed(sb.get("/api/groups", intruder).json.value("groups").toArray(), "id", groupId));
        QVERIFY(!listed(sb.get("/api/payment-methods", intruder).json.value("paymentMethods").toArray(), "id", methodId));
        QCOMPARE(sb.get("/api/notifications", intruder).json.value("notifications").toArray().size(), 0);
        QCOMPARE(sb.get("/api/groups/my-pending-approvals", intruder).json.value("approvals").toArray().size(), 0);
        QCOMPARE(sb.get("/api/wallet", intruder).json.value("transactions").toArray().size(), 0);
        // The owner's private conversation with the farm is not the intruder's.
        QCOMPARE(sb.get("/api/messages/conversations/hofmann_farm/messages", intruder).json.value("data").toArray().size(), 0);
        // A conversation is addressed by the other party's name, so this is the one between the
        // intruder and the owner, who have not written to each other.
        QCOMPARE(sb.get("/api/messages/conversations/owner_a/messages", intruder).json.value("data").toArray().size(), 0);
        // Looks at the preview text of each conversation instead of requiring an empty list, so a
        // conversation of the intruder's own would not fail the test.
        for (const QJsonValue& c : sb.get("/api/messages/conversations", intruder).json.value("data").toArray())
            QVERIFY(!c.toObject().value("last_message").toString().contains("Private to the farm"));
    }
};

// The class is declared in a .cpp file, so its Q_OBJECT code comes from the .moc include below,
// which has to stay after the class.
QTEST_MAIN(TstSandboxOwnership)
#include "tst_sandbox_ownership.moc"
