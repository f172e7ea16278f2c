// Roads of an order after the purchase: the driver auction from its start to the paid shipping
// (also with a charge that fails once), a manual split, net terms for the shipping, and the
// Orders page's Refresh after the backend moved an order.
#include <QElapsedTimer>
#include <QPointer>
#include <QtTest>

#include "roads/road_harness.h"

namespace {

// Bids arrive every quarter of a second and a one-hour auction lasts a minute.
road::Options auctionPace() {
    road::Options options;
    options.sandboxArgs = {QStringLiteral("--time-scale"), QStringLiteral("60")};
    return options;
}

// An order as the checkout leaves it: 20 t, carried by the delivery service, the buyer pays the
// delivery.
qint64 placeOrder(road::Road& road, const QString& username, const QJsonObject& extra = {}) {
    QJsonObject data{{"items", QJsonArray{QJsonObject{{"id", 2}, {"productId", 2}, {"name", "Malting Barley"}, {"price", 240},
                                                      {"quantity", 20}, {"unit", "t"}, {"seller", "danube_grain"}}}},
                     {"total_amount", 4800.0}, {"subtotal", 4800.0}, {"payment_status", "paid"}, {"payment_method_type", "card"},
                     {"movanta", true}, {"shipping_type", "movanta"}, {"incoterm", "EXW"}, {"buyer_pays_shipping", true},
                     {"total_quantity", 20}, {"quantity_unit", "t"}, {"pickup_lat", 48.21}, {"pickup_lng", 16.37},
                     {"delivery_lat", 52.529}, {"delivery_lng", 13.401}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        data.insert(it.key(), it.value());
    const SandboxReply reply = road.sandbox().post("/__sandbox/orders", QJsonObject{{"username", username}, {"data", data}});
    return qint64(reply.json.value("id").toDouble());
}

QJsonObject serverOrder(road::Road& road, const QString& username, qint64 id) {
    for (const QJsonValue& v : road.serverState(username).value("orders").toArray())
        if (qint64(v.toObject().value("id").toDouble()) == id)
            return v.toObject();
    return {};
}

bool openOrder(road::Road& road, qint64 id) {
    const QString details = QStringLiteral("viewOrderDetails_%1").arg(id);
    return road.openPage(QStringLiteral("Orders")) && settled(road, details) && road.click(details) &&
           road.waitForWidget(QStringLiteral("orderDetailsHeader"), 15000);
}

// Starts the auction and waits until bids have come in on their own.
bool auctionWithBids(road::Road& road) {
    return settled(road, QStringLiteral("startAuctionButton")) && road.click(QStringLiteral("startAuctionButton")) && road.waitForBanner(QStringLiteral("Auction started")) &&
           road.waitUntil(
               [&road] {
                   QWidget* view = road.find(QStringLiteral("viewDriversButton"));
                   return view && road::textOf(view).startsWith(QLatin1String("View "));
               },
               QStringLiteral("bids shown without a refresh"), 20000);
}

// Accepts the first bid of the bids sheet and waits for the payment step.
bool acceptFirstBid(road::Road& road) {
    return road.click(QStringLiteral("viewDriversButton")) && road.waitForWidget(QStringLiteral("bidsSheet")) &&
           road.click(QStringLiteral("acceptBidButton")) && road.waitForWidget(QStringLiteral("shippingPaymentChoiceSheet"));
}

}  // namespace

class TstRoadOrders : public QObject {
    Q_OBJECT
private slots:
    // Start, bids, accept, pay with the saved Visa: the server holds one charge of that card.
    void annaAuctionPaidWithTheSavedCard() {
        road::Road road(QString(), auctionPace());
        road.launch();
        const qint64 id = placeOrder(road, QStringLiteral("anna"));
        QVERIFY(id > 0);
        road.signIn(QStringLiteral("anna"));
        openOrder(road, id);
        road.waitForWidget(QStringLiteral("startAuctionButton"));
        road.step("order");
        auctionWithBids(road);
        road.step("bids");
        acceptFirstBid(road);
        road.step("payment-choice");
        road.click(QStringLiteral("choiceConfirmButton"));
        road.waitUntil([&] { return serverOrder(road, QStringLiteral("anna"), id).value("shipping_payment_status").toString() == "paid"; },
                       QStringLiteral("the shipping paid on the server"), 20000);
        road.waitForText(QStringLiteral("Shipping Paid"), 20000);
        road.step("paid");
        const QJsonObject order = serverOrder(road, QStringLiteral("anna"), id);
        QVERIFY(order.contains("driver_id"));
        const QJsonArray charges = order.value("shipping_charges").toArray();
        QCOMPARE(charges.size(), 1);
        QCOMPARE(charges.first().toObject().value("payment_method_id").toString(), QStringLiteral("pm_sbx_anna_visa"));
        QCOMPARE(charges.first().toObject().value("amount").toDouble(), order.value("shipping_cost").toDouble());
    }

    // The charge fails once: nothing claims success, the order stays unpaid, and "Pay Driver Now"
    // then pays it exactly once.
    void annaChargeFailsOnceThenPaysOnce() {
        road::Road road(QString(), auctionPace());
        road.launch();
        const qint64 id = placeOrder(road, QStringLiteral("anna"));
        QVERIFY(id > 0);
        road.fault(QStringLiteral("/api/api/movanta/orders/%1/pay-shipping").arg(id), QStringLiteral("POST"), 500);
        road.signIn(QStringLiteral("anna"));
        openOrder(road, id);
        road.waitForWidget(QStringLiteral("startAuctionButton"));
        auctionWithBids(road);
        acceptFirstBid(road);
        road.click(QStringLiteral("choiceConfirmButton"));
        QStringList banners;
        const auto watch = [&] {
            const QString text = road.bannerText();
            // The sign-in's own banner may still be up on a slow machine.
            if (!text.isEmpty() && !banners.contains(text) && !text.startsWith(QLatin1String("Successfully logged in")))
                banners << text;
        };
        road.waitUntil(
            [&] {
                watch();
                QWidget* pay = road.find(QStringLiteral("payDriverNowButton"));
                return pay && pay->isEnabled();
            },
            QStringLiteral("\"Pay Driver Now\" ready after the refused charge"), 20000);
        road.step("charge-failed");
        for (const QString& text : std::as_const(banners))
            QVERIFY2(!text.contains(QLatin1String("successful"), Qt::CaseInsensitive) && !text.contains(QLatin1String("Shipping paid")),
                     qPrintable(text));
        QJsonObject order = serverOrder(road, QStringLiteral("anna"), id);
        QCOMPARE(order.value("shipping_payment_status").toString(), QStringLiteral("pending"));
        QVERIFY(order.value("shipping_charges").toArray().isEmpty());
        road.click(QStringLiteral("payDriverNowButton"));
        road.waitForWidget(QStringLiteral("shippingPickerSheet"));
        road.click(QStringLiteral("pickerPayButton"));
        road.waitForText(QStringLiteral("Shipping Paid"), 20000);
        road.step("paid-on-retry");
        order = serverOrder(road, QStringLiteral("anna"), id);
        QCOMPARE(order.value("shipping_payment_status").toString(), QStringLiteral("paid"));
        QCOMPARE(order.value("shipping_charges").toArray().size(), 1);
    }

    // A manual split: the sheet reloads and shows the auction the split started, with no offer to
    // split or start again; the server holds both parts.
    void annaManualSplitShowsTheNewState() {
        road::Road road(QString(), auctionPace());
        road.launch();
        const qint64 id = placeOrder(road, QStringLiteral("anna"));
        QVERIFY(id > 0);
        road.signIn(QStringLiteral("anna"));
        openOrder(road, id);
        // The sheet has loaded its auction block before the split is offered for a click.
        road.waitForWidget(QStringLiteral("startAuctionButton"));
        settled(road, QStringLiteral("splitOrderPill"));
        road.click(QStringLiteral("splitOrderPill"));
        road.waitForWidget(QStringLiteral("orderSplitSheet"));
        road.type(QStringLiteral("splitQuantityField"), QStringLiteral("12"));
        road.click(QStringLiteral("createSplitButton"));
        // The new order is offered in a sheet of its own; closing it shows the split order again.
        road.waitForText(QStringLiteral("Split successful!"), 20000);
        road.step("remainder");
        road.click(QStringLiteral("Close"));
        road.waitForWidget(QStringLiteral("auctionActiveView"), 20000);
        road.waitUntil([&] { return !road.isShown(QStringLiteral("splitOrderPill")) && !road.isShown(QStringLiteral("startAuctionButton")); },
                       QStringLiteral("no split or start offer once the split's auction runs"));
        road.step("split");
        const QJsonObject order = serverOrder(road, QStringLiteral("anna"), id);
        QCOMPARE(order.value("total_quantity").toDouble(), 12.0);
        QCOMPARE(order.value("auction_status").toString(), QStringLiteral("active"));
        QCOMPARE(order.value("linked_split_orders").toArray().size(), 1);
        // The parts share the 20 t and the 4,800.00 between them, each with its own items, and
        // each has a name of its own in the family.
        const QJsonObject rest = serverOrder(road, QStringLiteral("anna"), order.value("linked_split_orders").toArray().at(0).toInteger());
        QCOMPARE(rest.value("total_quantity").toDouble(), 8.0);
        QCOMPARE(order.value("total_amount").toDouble(), 2880.0);
        QCOMPARE(rest.value("total_amount").toDouble(), 1920.0);
        QCOMPARE(order.value("items").toArray().at(0).toObject().value("quantity").toDouble(), 12.0);
        QCOMPARE(rest.value("items").toArray().at(0).toObject().value("quantity").toDouble(), 8.0);
        QCOMPARE(rest.value("parent_order_id").toInteger(), id);
        QVERIFY(rest.value("split_order_part").toInt() != order.value("split_order_part").toInt());
    }

    // Greenfield pays the delivery on net 30: the business check passes and the server records the
    // deferral on its terms.
    void greenfieldShippingOnNetTerms() {
        road::Road road(QString(), auctionPace());
        road.launch();
        const qint64 id = placeOrder(road, QStringLiteral("greenfield"));
        QVERIFY(id > 0);
        road.signIn(QStringLiteral("greenfield"));
        openOrder(road, id);
        road.waitForWidget(QStringLiteral("startAuctionButton"));
        auctionWithBids(road);
        acceptFirstBid(road);
        road.click(QStringLiteral("option_net_30"));
        road.click(QStringLiteral("choiceConfirmButton"));
        road.waitForWidget(QStringLiteral("shippingNetPaymentSheet"), 15000);
        road.step("net-terms");
        road.click(QStringLiteral("netContinueButton"));
        const QStringList typed{QStringLiteral("Greenfield Foods GmbH"), QStringLiteral("DE298765432"),
                                QStringLiteral("procurement@greenfield.demo.granivo.test"), QStringLiteral("+49 69 555010"),
                                QStringLiteral("Hanauer Landstraße"), QStringLiteral("180"), QStringLiteral("60314"),
                                QStringLiteral("Frankfurt"), QStringLiteral("Germany")};
        for (int i = 0; i < typed.size(); ++i)
            road.type(QStringLiteral("businessField%1").arg(i), typed.at(i));
        road.click(QStringLiteral("netSubmitButton"));
        road.waitUntil(
            [&] { return serverOrder(road, QStringLiteral("greenfield"), id).value("shipping_payment_status").toString() == "deferred"; },
            QStringLiteral("the shipping deferred on the server"), 20000);
        road.waitForText(QStringLiteral("Shipping Payment Deferred"), 20000);
        road.step("deferred");
        const QJsonObject order = serverOrder(road, QStringLiteral("greenfield"), id);
        QCOMPARE(order.value("shipping_payment_type").toString(), QStringLiteral("net_30"));
        QVERIFY(!order.value("shipping_payment_due_date").toString().isEmpty());
        QCOMPARE(order.value("shipping_charges").toArray().size(), 1);
    }

    // The backend moves an order; the workspace's Refresh shows it.
    void refreshShowsTheMovedOrder() {
        road::Road road;
        road.launch();
        const qint64 id = placeOrder(road, QStringLiteral("anna"), QJsonObject{{"movanta", false}});
        QVERIFY(id > 0);
        road.signIn(QStringLiteral("anna"));
        road.openPage(QStringLiteral("Orders"));
        road.waitForWidget(QStringLiteral("viewOrderDetails_%1").arg(id));
        road.waitForText(QStringLiteral("CONFIRMED"));
        QCOMPARE(road.sandbox().post(QStringLiteral("/__sandbox/orders/%1/status").arg(id).toStdString(), QJsonObject{{"status", "shipped"}}).status,
                 200);
        road.click(QStringLiteral("desktopRefresh"));
        road.waitForText(QStringLiteral("SHIPPED"), 15000);
        road.waitForGone(QStringLiteral("CONFIRMED"));
        road.step("refreshed");
    }
};

QTEST_MAIN(TstRoadOrders)
#include "tst_road_orders.moc"
