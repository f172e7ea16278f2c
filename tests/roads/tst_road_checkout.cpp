// Checkout roads: anna pays from her Fundara wallet (debited once, orders made, cart empty), and
// again with the order route failing once; one checkout per cart, and a cart bought by another
// checkout of it is bought once (the money is not kept without an order: she is told,
// and a second press makes the order without a second charge); carla's purchase needs her group's
// approval, and when the group check or the request fails nothing is left waiting.
#include <QJsonArray>
#include <QPointer>
#include <QTest>

#include "roads/road_harness.h"

namespace {

// From the feed to the checkout with one line of Gala Apples (12 kg).
void toTheCheckout(road::Road& road, const QString& user)
{
    road.signIn(user);
    road.showEveryProduct();
    road.addToCart("Gala", "Gala Apples", "12");
    road.click("HeaderCartButton");
    road.waitForText("Gala Apples");
    road.click("Proceed to Checkout");
    road.waitForText("Continue to Payment");
    road.step("checkout");
}

double walletBalance(road::Road& road, const QString& user)
{
    return road.serverState(user).value("wallet").toObject().value("balance").toDouble();
}

int walletPayments(road::Road& road, const QString& user)
{
    int n = 0;
    for (const auto& t : road.serverState(user).value("wallet").toObject().value("transactions").toArray())
        n += t.toObject().value("type").toString() == QLatin1String("payment") ? 1 : 0;
    return n;
}

// The amount "Complete Order" will charge, as the payment step shows it ("Total: $36.10").
double shownTotal(road::Road& road)
{
    const QWidget* label = road.find("checkoutChargeTotal");
    QString text = label ? road::textOf(label) : QString();
    text.remove(QStringLiteral("Total: $")).remove(QLatin1Char(','));
    return text.toDouble();
}

// carla needs a saved method before the cart lets her check out.
bool carlaHasACard(road::Road& road)
{
    const QString token = road.sandbox().login("carla", road::Road::demoPassword("carla"));
    return !token.isEmpty() &&
           road.sandbox().post("/api/payment-methods/card",
                               QJsonObject{{"cardNumber", "4242424242424242"}, {"expiryMonth", 12}, {"expiryYear", 2031},
                                           {"cvv", "123"}, {"cardholderName", "Carla Demo"}, {"setAsDefault", true}},
                               token).status == 200;
}

// carla's orders that still wait for an approval.
int awaitingApproval(road::Road& road)
{
    int n = 0;
    for (const QJsonValue& o : road.serverState("carla").value("orders").toArray())
        n += o.toObject().value("status").toString() == QLatin1String("approval_requested") ? 1 : 0;
    return n;
}

// The catalogue's id of the product of that name (0: none).
int productIdNamed(road::Road& road, const QString& name)
{
    for (const QJsonValue& p : road.sandbox().get("/api/products").json.value("products").toArray())
        if (p.toObject().value("name").toString() == name || p.toObject().value("title").toString() == name)
            return p.toObject().value("id").toInt();
    return 0;
}

// The text of the keypad's display; empty while none is shown.
QString keypadShows(road::Road& road)
{
    const QWidget* display = road.find("keypadDisplay");
    return display ? road::textOf(display) : QString();
}

// The checkout sheets that are on screen.
int checkoutsShown(road::Road& road)
{
    int n = 0;
    for (const QWidget* w : road.window()->findChildren<QWidget*>(QStringLiteral("checkoutModal")))
        n += w->isVisibleTo(road.window()) ? 1 : 0;
    return n;
}

} // namespace

class TstRoadCheckout : public QObject {
    Q_OBJECT

private slots:
    void walletPurchase()
    {
        road::Road road;
        road.launch();
        toTheCheckout(road, "anna");
        const double before = walletBalance(road, "anna");
        const int ordersBefore = road.serverState("anna").value("orders").toArray().size();
        road.click("Continue to Payment");
        road.click("Fundara Wallet");
        road.waitForText("Total: $");
        road.step("wallet chosen");
        const double total = shownTotal(road);
        QVERIFY(total > 0 && total < before);
        road.click("Complete Order");
        road.waitForText("Order placed successfully!", 15000);
        road.step("success");
        const QJsonObject state = road.serverState("anna");
        QCOMPARE(state.value("orders").toArray().size(), ordersBefore + 1);
        QCOMPARE(state.value("orders").toArray().last().toObject().value("payment_status").toString(), QString("paid"));
        QCOMPARE(walletPayments(road, "anna"), 1);
        QCOMPARE(state.value("wallet").toObject().value("balance").toDouble(), before - total);
        const QJsonArray payments = state.value("payments").toArray();
        QCOMPARE(payments.size(), 1);   // the wallet charge, under the reference the order carries
        QCOMPARE(payments.at(0).toObject().value("method").toString(), QString("wallet"));
        QCOMPARE(state.value("orders").toArray().last().toObject().value("paymentIntentId").toString(),
                 payments.at(0).toObject().value("id").toString());
        // The bought line left the cart when its order was made, before Done.
        QVERIFY(state.value("cart").toArray().isEmpty());
        road.click("Done");
        road.waitForBanner("1 order placed successfully! Total: $");
    }

    // Proceed to Checkout a second time brings the open checkout forward; the same cart is then
    // bought by another checkout of it (the buyer's other device, through the API): the open one
    // says so, places and charges nothing, and the server holds one order and one charge.
    void twoCheckoutsOfOneCartBuyItOnce()
    {
        road::Road road;
        road.launch();
        toTheCheckout(road, "anna");
        const double before = walletBalance(road, "anna");
        const int ordersBefore = road.serverState("anna").value("orders").toArray().size();
        road.click("Continue to Payment");
        road.click("Fundara Wallet");
        road.waitForText("Total: $");
        const double total = shownTotal(road);
        const QPointer<QWidget> first = road.find("checkoutModal");
        QVERIFY(first);

        road.click("HeaderCartButton");
        road.waitForWidget("cartProceed");
        road.step("cart again");
        road.click("Proceed to Checkout");
        road.waitUntil([&] { return first && first->isVisibleTo(road.window()) && !road.find("cartModal"); },
                       "the first checkout back in front");
        road.waitUntil([&] { return road.window()->findChildren<QWidget*>("checkoutModal").size() == 1; },
                       "one checkout of the cart");
        QCOMPARE(checkoutsShown(road), 1);
        road.waitForText("Total: $");   // still on its payment step, the wallet chosen
        road.step("one checkout");

        // The other checkout pays for the cart and orders its line.
        const QJsonArray cart = road.serverState("anna").value("cart").toArray();
        QCOMPARE(cart.size(), 1);
        const int productId = cart.at(0).toObject().value("product_id").toInt();
        const QString token = road.sandbox().login("anna", road::Road::demoPassword("anna"));
        const QString reference = QStringLiteral("wallet_other_device_1");
        QCOMPARE(road.sandbox().post("/api/wallet/pay", QJsonObject{{"amount", total}, {"reference_id", reference}}, token).status, 200);
        const auto ordered = road.sandbox().order(token, productId, 12, reference, "wallet");
        QVERIFY2(ordered.status / 100 == 2 && ordered.json.value("success").toBool(), qPrintable(QString::number(ordered.status)));
        QCOMPARE(road.sandbox().del("/api/cart/remove/" + std::to_string(productId) + "?variantIdx=0", token).status, 200);

        road.click("Complete Order");
        road.waitForBanner("This cart has been ordered");
        road.waitForWidget("checkoutCartOrdered");
        road.step("cart was ordered");
        QVERIFY(!road.find("checkoutSuccessDialog"));
        const QJsonObject state = road.serverState("anna");
        QCOMPARE(state.value("orders").toArray().size(), ordersBefore + 1);
        QCOMPARE(walletPayments(road, "anna"), 1);
        QCOMPARE(state.value("payments").toArray().size(), 1);
        QCOMPARE(state.value("wallet").toObject().value("balance").toDouble(), before - total);
        QVERIFY(state.value("cart").toArray().isEmpty());
        // Pressed again: still nothing bought.
        road.click(road.find("checkoutMainButton"));
        QCOMPARE(road.serverState("anna").value("orders").toArray().size(), ordersBefore + 1);
        QCOMPARE(walletPayments(road, "anna"), 1);
    }

    // 3.5 kg of a product sold from 10 kg: the keypad starts at the minimum and refuses less,
    // naming it; nothing reaches the cart.
    void belowTheMinimumIsRefusedAtTheKeypad()
    {
        road::Road road;
        road.launch();
        road.signIn("anna");
        road.showEveryProduct();
        road.retype("Search products...", "Acacia");
        road.click("Acacia Honey");
        road.waitForText("Add to Cart");
        road.click("productActionButton");
        road.waitForWidget("quantityKeypad");
        road.waitUntil([&] { return keypadShows(road) == "10"; }, "the minimum on the keypad");
        road.step("keypad at the minimum");
        for (const QString key : {"3", "keypadPointKey", "5"})
            road.click(key);
        road.waitUntil([&] { return keypadShows(road) == "3.5"; }, "3.5 on the keypad");
        road.click("keypadAddButton");
        road.waitForBanner("Minimum order: 10 kg");
        road.step("refused");
        QVERIFY(road.isShown("quantityKeypad"));
        QVERIFY(!road.bannersSeen().contains("Added to cart"));
        QVERIFY(road.serverState("anna").value("cart").toArray().isEmpty());
    }

    // A cart holding a line below its minimum (the seller raised it after it was added), paid by
    // a new card:
    // the card sheet refuses before anything is charged, and names the minimum.
    void belowTheMinimumByNewCardChargesNothing()
    {
        road::Road road;
        road.launch();
        const int honey = productIdNamed(road, "Acacia Honey");
        const int apples = productIdNamed(road, "Gala Apples");
        QVERIFY(honey > 0 && apples > 0);
        const QString token = road.sandbox().login("anna", road::Road::demoPassword("anna"));
        // 3.5 kg taken while the honey was sold from 1 kg; then its seller made 10 kg the least.
        QCOMPARE(road.sandbox().post("/__sandbox/products/" + std::to_string(honey) + "/min-order", QJsonObject{{"minOrder", 1}}).status, 200);
        QCOMPARE(road.sandbox().post("/api/cart/add", QJsonObject{{"productId", honey}, {"quantity", 3.5}, {"variantIdx", 0}}, token).status, 200);
        QCOMPARE(road.sandbox().post("/__sandbox/products/" + std::to_string(honey) + "/min-order", QJsonObject{{"minOrder", 10}}).status, 200);
        QCOMPARE(road.sandbox().post("/api/cart/add", QJsonObject{{"productId", apples}, {"quantity", 12}, {"variantIdx", 0}}, token).status, 200);
        const int ordersBefore = road.serverState("anna").value("orders").toArray().size();
        road.signIn("anna");
        road.showEveryProduct();
        road.click("HeaderCartButton");
        road.waitForText("Acacia Honey");
        road.click("Proceed to Checkout");
        road.waitForText("Continue to Payment");
        road.click("Continue to Payment");
        road.click("Credit or Debit Card");
        road.waitForWidget("cardPaymentSheet");
        road.type("Card Number", "4242424242424242");
        road.type("Expiry Date", "1231");
        road.type("CVV", "123");
        road.step("card typed");
        road.click("cardSheetPayNow");
        road.waitUntil([&] {
            const QWidget* error = road.find("cardSheetError");
            return error && road::textOf(error).contains("The minimum order for Acacia Honey - Standard is 10 kg.");
        },
                       "the card sheet naming the minimum");
        road.step("refused");
        const QJsonObject state = road.serverState("anna");
        QCOMPARE(state.value("payments").toArray().size(), 0);
        QCOMPARE(state.value("orders").toArray().size(), ordersBefore);
        QCOMPARE(state.value("cart").toArray().size(), 2);
    }

    void walletOrderRouteFailsOnce()
    {
        road::Road road;
        road.launch();
        toTheCheckout(road, "anna");
        const double before = walletBalance(road, "anna");
        const int ordersBefore = road.serverState("anna").value("orders").toArray().size();
        road.click("Continue to Payment");
        road.click("Fundara Wallet");
        road.waitForText("Total: $");
        const double total = shownTotal(road);
        road.fault("/api/orders/create", "POST", 500);
        road.click("Complete Order");
        road.waitForBanner("went through, but the order could not be created");
        road.step("order failed");
        QVERIFY(!road.bannerText().contains("Exception"));
        QJsonObject state = road.serverState("anna");
        QCOMPARE(state.value("orders").toArray().size(), ordersBefore);
        QCOMPARE(state.value("cart").toArray().size(), 1);
        QCOMPARE(walletPayments(road, "anna"), 1);

        // Pressed again: the order is made under the same payment, nothing is charged again.
        road.waitForText("Complete Order");
        road.click("Complete Order");
        road.waitForText("Order placed successfully!", 15000);
        road.step("finished on retry");
        state = road.serverState("anna");
        QCOMPARE(state.value("orders").toArray().size(), ordersBefore + 1);
        QCOMPARE(walletPayments(road, "anna"), 1);
        QCOMPARE(state.value("wallet").toObject().value("balance").toDouble(), before - total);
        QVERIFY(state.value("cart").toArray().isEmpty());
    }

    void approvalWithGroupCheckFailing()
    {
        road::Road road;
        road.launch();
        QVERIFY(carlaHasACard(road));
        toTheCheckout(road, "carla");
        const int ordersBefore = road.serverState("carla").value("orders").toArray().size();
        road.fault("/api/groups", "GET", 500);
        road.click("Continue to Payment");
        road.waitForBanner("approval rules could not be checked");
        road.step("group check failed");
        QVERIFY(!road.isShown("checkoutApprovalDialog"));
        QVERIFY(!road.isShown("Complete Order"));
        QCOMPARE(road.serverState("carla").value("orders").toArray().size(), ordersBefore);

        // Once the groups can be read, the approval request goes out, and its banner is the last.
        road.click("Continue to Payment");
        road.waitForWidget("checkoutApprovalDialog");
        road.click("checkoutApprovalSend");
        road.waitForBanner("approval request sent");
        road.step("approval sent");
        QVERIFY(!road.bannerText().contains("Order placed successfully"));
        const QJsonArray orders = road.serverState("carla").value("orders").toArray();
        QCOMPARE(orders.size(), ordersBefore + 1);
        QCOMPARE(orders.last().toObject().value("status").toString(), QString("approval_requested"));
        road.waitUntil([&] { return road.serverState("carla").value("cart").toArray().isEmpty(); }, "carla's server cart to be empty");
    }

    // The approval request does not reach the server: the order made for it is closed again, so
    // none waits for an approval nobody was asked for; carla is told nothing was saved, her cart
    // keeps its line, and sending again makes one request.
    void failedApprovalRequestLeavesNothingWaiting()
    {
        road::Road road;
        road.launch();
        QVERIFY(carlaHasACard(road));
        toTheCheckout(road, "carla");
        const int waitingBefore = awaitingApproval(road);
        road.fault("/api/groups/*", "POST", 500);
        road.click("Continue to Payment");
        road.waitForWidget("checkoutApprovalDialog");
        road.click("checkoutApprovalSend");
        road.waitForBanner("The approval request could not be sent, so nothing was saved.", 20000);
        road.step("request failed");
        QVERIFY(!road.bannerText().contains("approval request sent"));
        QCOMPARE(awaitingApproval(road), waitingBefore);
        QJsonObject state = road.serverState("carla");
        QCOMPARE(state.value("cart").toArray().size(), 1);
        QCOMPARE(state.value("orders").toArray().last().toObject().value("status").toString(), QString("cancelled"));

        road.click("Continue to Payment");
        road.waitForWidget("checkoutApprovalDialog");
        road.click("checkoutApprovalSend");
        road.waitForBanner("approval request sent", 20000);
        road.step("sent again");
        QCOMPARE(awaitingApproval(road), waitingBefore + 1);
    }
};

QTEST_MAIN(TstRoadCheckout)
#include "tst_road_checkout.moc"
