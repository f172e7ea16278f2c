// A buyer's day: anna signs in with her password and the e-mailed code, finds two products, puts
// them into her cart with the keypad, pays with her saved default card and finds the orders
// among hers. Once more with the charge failing once: the error shows, nothing is stored, and a
// second press pays once.
#include <QJsonArray>
#include <QTest>

#include "roads/road_harness.h"

namespace {

const QString kChargeRoute = QStringLiteral("/api/stripe/create-payment-intent");

// Search, open the product, pick the variant, type the quantity on the keypad (hundredths of the
// unit), add it.
void addToCart(road::Road& road, const QString& search, const QString& product, const QString& variant,
               const QStringList& keys, const QString& shown)
{
    road.retype("Search products...", search);
    road.click(product);
    road.waitForText("Add to Cart");
    if (!variant.isEmpty())
        road.click(variant);
    road.step("product " + product);
    road.click("productActionButton");
    road.waitForWidget("quantityKeypad");
    for (const QString& key : keys)
        road.click(key);
    road.waitUntil([&] { return road::textOf(road.find("keypadDisplay")) == shown; }, shown + " on the keypad");
    road.step("keypad " + product);
    road.click("keypadAddButton");
    road.waitForBanner("Added to cart");
    road.waitForGone("quantityKeypad");
}

int countWithStatus(const QJsonArray& payments, const QString& status)
{
    int n = 0;
    for (const auto& p : payments)
        n += p.toObject().value("status").toString() == status ? 1 : 0;
    return n;
}

} // namespace

class TstRoadBuyer : public QObject {
    Q_OBJECT

    // Signed in, two lines in the cart, on the checkout's payment step with the default card chosen.
    void toThePaymentStep(road::Road& road)
    {
        road.launch();
        road.signIn("anna");
        road.openPage("home");
        road.waitForWidget("ProductCard");
        road.step("feed");
        // Anna lives in Berlin, the growers farther than the 50 km the search starts with.
        road.click("50 km");
        road.click("All");
        road.waitForText("All Locations");
        addToCart(road, "Pears", "Conference Pears", "Organic", {"2", "5"}, "25");
        addToCart(road, "Gala", "Gala Apples", {}, {"1", "2"}, "12");
        road.click("Clear search");   // the cart button shows beside an empty search field
        road.click("HeaderCartButton");
        road.waitForText("Conference Pears - Organic");
        road.waitForText("Gala Apples");
        road.step("cart");
        road.click("Proceed to Checkout");
        road.waitForText("Continue to Payment");
        road.step("checkout");
        road.click("Continue to Payment");
        road.waitForWidget("checkoutChosenMethod");   // her default card, chosen already
        road.step("payment");
    }

    // The orders on the Orders page, and the details of the newest.
    void findTheOrder(road::Road& road, qint64 orderId)
    {
        road.openPage("orders");
        road.waitForText(QStringLiteral("Order #%1").arg(orderId));
        road.step("orders");
        road.click("View Details");   // the newest order's
        road.waitForText("Order Details");
        road.waitForText(QString::number(orderId));
        road.waitForText("Order Items (1)");
        road.step("order details");
    }

    static QJsonArray newOrders(const QJsonObject& state, int before)
    {
        const QJsonArray all = state.value("orders").toArray();
        QJsonArray out;
        for (int i = before; i < all.size(); ++i)
            out.append(all.at(i));
        return out;
    }

private slots:
    void payByCard()
    {
        road::Road road;
        const int ordersBefore = 1;   // the delivered order of the seed
        toThePaymentStep(road);
        QCOMPARE(road.serverState("anna").value("cart").toArray().size(), 2);
        road.click("Complete Order");
        road.waitForText("Orders Placed Successfully!", 15000);
        road.step("success");

        QJsonObject state = road.serverState("anna");
        const QJsonArray orders = newOrders(state, ordersBefore);
        QCOMPARE(orders.size(), 2);   // one per cart line
        const QJsonArray payments = state.value("payments").toArray();
        QCOMPARE(payments.size(), 1);   // charged once
        QCOMPARE(payments.at(0).toObject().value("status").toString(), QString("succeeded"));
        QCOMPARE(payments.at(0).toObject().value("method").toString(), QString("card"));

        // The bought lines leave the cart once the buyer has seen the success.
        road.click("Done");
        road.waitForBanner("2 orders placed successfully!");
        road.waitUntil([&] { return road.serverState("anna").value("cart").toArray().isEmpty(); }, "the server cart to be empty");
        findTheOrder(road, orders.last().toObject().value("id").toInteger());
    }

    void chargeFailsOnceThenPays()
    {
        road::Road road;
        toThePaymentStep(road);
        road.fault(kChargeRoute, "POST", 500);
        road.click("Complete Order");
        road.waitForBanner("Payment failed");
        road.step("payment failed");
        QVERIFY2(!road.bannerText().contains("Exception"), qPrintable(road.bannerText()));   // one clean sentence
        QVERIFY(!road.isShown("Orders Placed Successfully!"));
        QJsonObject state = road.serverState("anna");
        QCOMPARE(state.value("orders").toArray().size(), 1);   // the seed's order only
        QCOMPARE(state.value("cart").toArray().size(), 2);
        QCOMPARE(state.value("payments").toArray().size(), 0);

        // The buyer presses again once the button is back.
        road.waitForText("Complete Order");
        road.click("Complete Order");
        road.waitForText("Orders Placed Successfully!", 15000);
        road.step("paid on retry");
        road.click("Done");
        road.waitUntil([&] { return road.serverState("anna").value("cart").toArray().isEmpty(); }, "the server cart to be empty");
        state = road.serverState("anna");
        QCOMPARE(newOrders(state, 1).size(), 2);
        QCOMPARE(countWithStatus(state.value("payments").toArray(), "succeeded"), 1);
        QCOMPARE(state.value("payments").toArray().size(), 1);
    }
};

QTEST_MAIN(TstRoadBuyer)
#include "tst_road_buyer.moc"
