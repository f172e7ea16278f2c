// Roads of an order after the purchase: the driver auction from its start to the paid shipping
// (also with a charge that fails once), a manual split, net terms for the shipping, a net 30
// order that is unpaid on every screen, a cancelled wallet order's refund, and the Orders page's
// Refresh after the backend moved an order.
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>

#include "orders/order_card.h"
#include "orders/orders_page.h"
#include "roads/road_harness.h"

namespace {

// Bids arrive every quarter of a second and a one-hour auction lasts a minute.
road::Options ordersAuctionPace() {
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

// "$7,200.00" → 720000 for the first amount in the text; -1 when it holds none.
qint64 ordersCentsShown(const QString& text) {
    static const QRegularExpression amount(QStringLiteral("\\$([0-9,]+)\\.([0-9]{2})"));
    const QRegularExpressionMatch m = amount.match(text);
    if (!m.hasMatch())
        return -1;
    return QString(m.captured(1)).remove(QLatin1Char(',')).toLongLong() * 100 + m.captured(2).toLongLong();
}

// What the server's orders of a buyer add up to: paid, and owed yet (not cancelled, closed,
// rejected or refunded, and not paid).
std::pair<qint64, qint64> paidAndOwedCents(const QJsonArray& orders) {
    static const QStringList gone{"closed", "cancelled", "canceled", "refunded", "rejected"};
    qint64 paid = 0, owed = 0;
    for (const QJsonValue& v : orders) {
        const QJsonObject o = v.toObject();
        const QString payment = o.value("payment_status").toString().toLower();
        if (gone.contains(o.value("status").toString().toLower()) || payment == QLatin1String("refunded"))
            continue;
        const qint64 amount = qRound64(o.value("total_amount").toDouble() * 100);
        const bool isPaid = payment == QLatin1String("paid") || payment == QLatin1String("succeeded") ||
                            payment == QLatin1String("completed") || o.value("payment_received").toBool() ||
                            o.value("status").toString().toLower() == QLatin1String("completed");
        (isPaid ? paid : owed) += amount;
    }
    return {paid, owed};
}

// Every text of the Orders page's card of an order, its item rows first, joined.
QString cardTexts(road::Road& road, qint64 id) {
    QWidget* button = road.find(QStringLiteral("viewOrderDetails_%1").arg(id));
    QWidget* card = button;
    while (card && card->objectName() != QLatin1String("OrderCard"))
        card = card->parentWidget();
    QStringList out;
    if (auto* orderCard = qobject_cast<OrderCard*>(card))
        out << orderCard->itemLines();   // painted rows, not labels
    if (card)
        for (QWidget* w : card->findChildren<QWidget*>())
            if (w->isVisible() && !road::textOf(w).isEmpty())
                out << road::textOf(w);
    return out.join(QLatin1Char('|'));
}

// A text on screen that calls the order paid.
QString paidWordShown(road::Road& road) {
    for (const QString& t : road.visibleTexts())
        if (t.compare(QLatin1String("Paid"), Qt::CaseInsensitive) == 0 || t.startsWith(QStringLiteral("Paid ·")))
            return t;
    return {};
}

}  // namespace

class TstRoadOrders : public QObject {
    Q_OBJECT
private slots:
    // Start, bids, accept, pay with the saved Visa: the server holds one charge of that card.
    void annaAuctionPaidWithTheSavedCard() {
        road::Road road(QString(), ordersAuctionPace());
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
        // Anna's account has no net terms: none are offered for the shipping.
        QVERIFY(road.isShown(QStringLiteral("option_card")));
        QVERIFY(!road.isShown(QStringLiteral("option_net_30")));
        QVERIFY(!road.isShown(QStringLiteral("option_net_60")));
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
        road::Road road(QString(), ordersAuctionPace());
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

    // A manual split of 30 t starts no auction: the sheet reloads with the order's new quantity and
    // still offers what applies to it (split again, start an auction); each part carries its own
    // tonnes and money, on the Orders page and on the server, and together they are the whole.
    void annaManualSplitShowsTheNewState() {
        road::Road road(QString(), ordersAuctionPace());
        road.launch();
        const qint64 id = placeOrder(road, QStringLiteral("anna"),
                                     QJsonObject{{"items", QJsonArray{QJsonObject{{"id", 2}, {"productId", 2}, {"name", "Malting Barley"}, {"price", 240},
                                                                                  {"quantity", 30}, {"unit", "t"}, {"seller", "danube_grain"}}}},
                                                 {"total_amount", 7200.0}, {"subtotal", 7200.0}, {"total_quantity", 30}});
        QVERIFY(id > 0);
        road.signIn(QStringLiteral("anna"));
        openOrder(road, id);
        // The sheet has loaded its auction block before the split is offered for a click.
        road.waitForWidget(QStringLiteral("startAuctionButton"));
        settled(road, QStringLiteral("splitOrderPill"));
        road.click(QStringLiteral("splitOrderPill"));
        road.waitForWidget(QStringLiteral("orderSplitSheet"));
        road.type(QStringLiteral("splitQuantityField"), QStringLiteral("24"));
        road.click(QStringLiteral("createSplitButton"));
        // The new order is offered in a sheet of its own; closing it shows the split order again.
        road.waitForText(QStringLiteral("Split successful!"), 20000);
        road.step("remainder");
        road.click(QStringLiteral("Close"));
        road.waitUntil([&] { return road.isShown(QStringLiteral("splitOrderPill")) && road.isShown(QStringLiteral("startAuctionButton")); },
                       QStringLiteral("the split and the auction still offered after a split"), 20000);
        road.step("split");
        const QJsonObject order = serverOrder(road, QStringLiteral("anna"), id);
        QCOMPARE(order.value("total_quantity").toDouble(), 24.0);
        QVERIFY2(!order.contains(QLatin1String("auction_status")), qPrintable(order.value("auction_status").toString()));
        QCOMPARE(order.value("linked_split_orders").toArray().size(), 1);
        // The parts share the 30 t and the 7,200.00 between them, each with its own items, and
        // each has a name of its own in the family.
        const qint64 restId = order.value("linked_split_orders").toArray().at(0).toInteger();
        const QJsonObject rest = serverOrder(road, QStringLiteral("anna"), restId);
        QCOMPARE(rest.value("total_quantity").toDouble(), 6.0);
        QCOMPARE(order.value("total_amount").toDouble(), 5760.0);
        QCOMPARE(rest.value("total_amount").toDouble(), 1440.0);
        QCOMPARE(order.value("items").toArray().at(0).toObject().value("quantity").toDouble(), 24.0);
        QCOMPARE(rest.value("items").toArray().at(0).toObject().value("quantity").toDouble(), 6.0);
        QCOMPARE(order.value("total_amount").toDouble() + rest.value("total_amount").toDouble(), 7200.0);
        QCOMPARE(rest.value("parent_order_id").toInteger(), id);
        QVERIFY(rest.value("split_order_part").toInt() != order.value("split_order_part").toInt());

        // On the Orders page each card reads its own part.
        road.press(Qt::Key_Escape);
        road.waitUntil([&] { return !road.isShown(QStringLiteral("orderDetailsHeader")); }, QStringLiteral("the sheet closed"));
        road.openPage(QStringLiteral("Orders"));
        road.waitForWidget(QStringLiteral("viewOrderDetails_%1").arg(restId), 15000);
        road.waitUntil([&] { return cardTexts(road, id).contains(QStringLiteral("• Malting Barley 24 t")) &&
                                    cardTexts(road, restId).contains(QStringLiteral("• Malting Barley 6 t")); },
                       QStringLiteral("the cards of 24 t and 6 t"), 15000);
        QVERIFY2(cardTexts(road, id).contains(QLatin1String("$5,760.00")), qPrintable(cardTexts(road, id)));
        QVERIFY2(cardTexts(road, restId).contains(QLatin1String("$1,440.00")), qPrintable(cardTexts(road, restId)));
        road.step("split-cards");
    }

    // Greenfield pays the delivery on net 30: the business check passes and the server records the
    // deferral on its terms.
    void greenfieldShippingOnNetTerms() {
        road::Road road(QString(), ordersAuctionPace());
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

    // Greenfield buys on net 30: the order is unpaid until it is settled, and no screen calls it
    // paid: not the Orders page's card, not the sheet's status, summary or payment sheet.
    void greenfieldNet30OrderReadsUnpaidEverywhere() {
        road::Road road;
        road.launch();
        const int before = road.serverState(QStringLiteral("greenfield")).value("orders").toArray().size();
        road.signIn(QStringLiteral("greenfield"));
        road.showEveryProduct();
        road.addToCart(QStringLiteral("Gala"), QStringLiteral("Gala Apples"), QStringLiteral("120"));
        road.click(QStringLiteral("HeaderCartButton"));
        road.waitForText(QStringLiteral("Proceed to Checkout"));
        road.click(QStringLiteral("Proceed to Checkout"));
        road.waitForText(QStringLiteral("Continue to Payment"));
        road.click(QStringLiteral("Continue to Payment"));
        road.click(QStringLiteral("checkoutOption_payment_30_days"));
        road.waitForWidget(QStringLiteral("netPaymentSheet"), 15000);
        road.waitForWidget(QStringLiteral("netTermsReview"));
        road.click(QStringLiteral("netTermsEditLink"));
        road.waitForWidget(QStringLiteral("netTermsBusinessForm"));
        road.click(QStringLiteral("netTermsCountryTile"));
        road.waitForWidget(QStringLiteral("netTermsCountrySelector"));
        road.click(QStringLiteral("Germany"));
        road.waitForGone(QStringLiteral("netTermsCountrySelector"));
        const QList<std::pair<const char*, const char*>> typed{
            {"netTermsBusinessName", "Greenfield Foods GmbH"}, {"netTermsTaxId", "DE298765432"},
            {"netTermsBusinessEmail", "procurement@greenfield.demo.granivo.test"}, {"netTermsBusinessPhone", "+49 69 555010"},
            {"netTermsStreet", "Hanauer Landstraße"}, {"netTermsHouseNumber", "180"}, {"netTermsPostalCode", "60314"},
            {"netTermsCity", "Frankfurt"}};
        for (const auto& [field, text] : typed)
            road.retype(QString::fromLatin1(field), QString::fromUtf8(text));
        road.click(QStringLiteral("netTermsFormContinue"));
        road.waitForWidget(QStringLiteral("netTermsReview"));
        if (road.isShown(QStringLiteral("netTermsSettlement_sepa")))
            road.click(QStringLiteral("netTermsSettlement_sepa"));
        road.click(QStringLiteral("netTermsVerifyButton"));
        road.waitForWidget(QStringLiteral("netTermsSuccessDialog"), 30000);
        road.click(QStringLiteral("netTermsSuccessDone"));
        road.waitForGone(QStringLiteral("netTermsSuccessDialog"));
        const QJsonArray orders = road.serverState(QStringLiteral("greenfield")).value("orders").toArray();
        QCOMPARE(orders.size(), before + 1);
        const QJsonObject order = orders.last().toObject();
        const qint64 id = order.value("id").toInteger();
        QCOMPARE(order.value("payment_method_type").toString(), QStringLiteral("payment_30_days"));
        QCOMPARE(order.value("payment_status").toString(), QStringLiteral("pending"));

        road.openPage(QStringLiteral("Orders"));
        road.waitForWidget(QStringLiteral("viewOrderDetails_%1").arg(id), 15000);
        road.waitUntil([&] { return cardTexts(road, id).contains(QLatin1String("AWAITING PAYMENT")); },
                       QStringLiteral("the card awaiting payment"), 15000);
        QVERIFY2(!cardTexts(road, id).contains(QLatin1String("CONFIRMED")), qPrintable(cardTexts(road, id)));
        // Total Spent is the money paid: the net 30 order is named beneath it as awaiting payment.
        auto* stats = road.window()->window()->findChild<OrdersStatisticsCard*>();
        QVERIFY(stats);
        const auto [paidCents, owedCents] = paidAndOwedCents(road.serverState(QStringLiteral("greenfield")).value("orders").toArray());
        QVERIFY(owedCents >= qRound64(order.value("total_amount").toDouble() * 100));
        QCOMPARE(ordersCentsShown(stats->totalSpentText()), paidCents);
        QVERIFY2(stats->owedText().startsWith(QLatin1String("Awaiting Payment: ")), qPrintable(stats->owedText()));
        QCOMPARE(ordersCentsShown(stats->owedText()), owedCents);
        QVERIFY(road.visibleTexts().contains(stats->owedText()));
        road.step("card");
        openOrder(road, id);
        road.waitForWidget(QStringLiteral("paymentRow"));
        road.waitUntil([&] { return road.visibleTexts().join(QLatin1Char('|')).contains(QStringLiteral("Unpaid · $")); },
                       QStringLiteral("the summary's payment reading Unpaid"));
        QVERIFY2(paidWordShown(road).isEmpty(), qPrintable(paidWordShown(road)));
        QVERIFY(road::textOf(road.find(QStringLiteral("statusChip"))) != QLatin1String("Paid"));
        road.step("sheet");
        road.click(QStringLiteral("paymentRow"));
        road.waitForWidget(QStringLiteral("paymentTotalRow"));
        QWidget* total = road.find(QStringLiteral("paymentTotalRow"));
        QVERIFY(total);
        QCOMPARE(total->property("paymentState").toString(), QStringLiteral("Unpaid"));
        QVERIFY2(paidWordShown(road).isEmpty(), qPrintable(paidWordShown(road)));
        road.step("payment-sheet");
    }

    // Anna cancels an order paid from her wallet: the money goes back, the banner says how much,
    // and the order then reads Refunded with that amount, on the server as on the sheet.
    void annaCancelsAWalletOrderAndSeesTheRefund() {
        road::Road road;
        road.launch();
        road.signIn(QStringLiteral("anna"));
        road.showEveryProduct();
        road.addToCart(QStringLiteral("Gala"), QStringLiteral("Gala Apples"), QStringLiteral("12"));
        road.click(QStringLiteral("HeaderCartButton"));
        road.waitForText(QStringLiteral("Gala Apples"));
        road.click(QStringLiteral("Proceed to Checkout"));
        road.click(QStringLiteral("Continue to Payment"));
        road.click(QStringLiteral("Fundara Wallet"));
        road.waitForText(QStringLiteral("Total: $"));
        const double before = road.serverState(QStringLiteral("anna")).value("wallet").toObject().value("balance").toDouble();
        road.click(QStringLiteral("Complete Order"));
        road.waitForText(QStringLiteral("Order placed successfully!"), 20000);   // one order
        road.click(QStringLiteral("Done"));
        QJsonObject order = road.serverState(QStringLiteral("anna")).value("orders").toArray().last().toObject();
        const qint64 id = order.value("id").toInteger();
        const double paid = order.value("total_amount").toDouble();
        QVERIFY(paid > 0);
        const QString amount = QStringLiteral("$") + QString::number(paid, 'f', 2);

        openOrder(road, id);
        // The sheet redraws as its loads come in: the button clicked is the one that stays.
        road.waitForWidget(QStringLiteral("startAuctionButton"), 15000);
        settled(road, QStringLiteral("cancelOrderButton"));
        road.click(QStringLiteral("cancelOrderButton"));
        road.waitForWidget(QStringLiteral("confirmCancelButton"), 15000);
        road.click(QStringLiteral("confirmCancelButton"));
        road.waitForBanner(QStringLiteral("Order cancelled: ") + amount + QStringLiteral(" went back to your wallet."), 20000);
        road.step("cancelled");
        order = serverOrder(road, QStringLiteral("anna"), id);
        QCOMPARE(order.value("payment_status").toString(), QStringLiteral("refunded"));
        QCOMPARE(order.value("refund_amount").toDouble(), paid);
        QCOMPARE(road.serverState(QStringLiteral("anna")).value("wallet").toObject().value("balance").toDouble(), before);

        // Opened again, the cancelled order says what went back; nothing reads "Open".
        openOrder(road, id);
        road.waitForWidget(QStringLiteral("cancelledCard"));
        road.waitUntil([&] {
            QWidget* refund = road.find(QStringLiteral("cancelledRefund"));
            return refund && road::textOf(refund) == QStringLiteral("Refunded · ") + amount;
        }, QStringLiteral("the cancelled order reading Refunded · ") + amount, 15000);
        for (const QString& t : road.visibleTexts())
            QVERIFY2(t.compare(QLatin1String("Open"), Qt::CaseInsensitive) != 0 && !t.startsWith(QStringLiteral("Open ·")), qPrintable(t));
        road.step("refund-shown");
    }

    // An order placed elsewhere while the Orders page is open comes in with the next poll (10 s
    // while the page shows), with the totals; the card already shown stays the card it was.
    void anOrderPlacedElsewhereShowsWithinAPoll() {
        road::Road road;
        road.launch();
        const qint64 first = placeOrder(road, QStringLiteral("anna"), QJsonObject{{"movanta", false}});
        QVERIFY(first > 0);
        road.signIn(QStringLiteral("anna"));
        road.openPage(QStringLiteral("Orders"));
        const QString firstDetails = QStringLiteral("viewOrderDetails_%1").arg(first);
        road.waitForWidget(firstDetails, 15000);
        settled(road, firstDetails);
        QPointer<QWidget> firstButton = road.find(firstDetails);
        auto* stats = road.window()->window()->findChild<OrdersStatisticsCard*>();
        QVERIFY(stats);
        const int countBefore = stats->ordersCountText().toInt();
        const qint64 spentBefore = ordersCentsShown(stats->totalSpentText());
        road.step("before");

        const qint64 second = placeOrder(road, QStringLiteral("anna"),
                                         QJsonObject{{"movanta", false}, {"total_amount", 1234.5}, {"subtotal", 1234.5}});
        QVERIFY(second > 0);
        // One poll, with room for a slow machine: no Refresh, no other step of the buyer.
        road.waitForWidget(QStringLiteral("viewOrderDetails_%1").arg(second), 15000);
        road.waitUntil(
            [&] {
                auto* now = road.window()->window()->findChild<OrdersStatisticsCard*>();
                return now && now->ordersCountText().toInt() == countBefore + 1 &&
                       ordersCentsShown(now->totalSpentText()) == spentBefore + 123450;
            },
            QStringLiteral("the totals with the new order"), 5000);
        QVERIFY2(firstButton && firstButton == road.find(firstDetails), "the first card was made again");
        road.step("after-poll");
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
        road.waitForText(QStringLiteral("PAID"));
        QCOMPARE(road.sandbox().post(QStringLiteral("/__sandbox/orders/%1/status").arg(id).toStdString(), QJsonObject{{"status", "shipped"}}).status,
                 200);
        road.click(QStringLiteral("desktopRefresh"));
        road.waitForText(QStringLiteral("SHIPPED"), 15000);
        road.waitForGone(QStringLiteral("PAID"));
        road.step("refreshed");
    }
};

QTEST_MAIN(TstRoadOrders)
#include "tst_road_orders.moc"
