// Transport is paid once: anna buys 2 t of malting barley through the checkout, which shows the
// delivery service's figure as an estimate it does not charge; the driver is then chosen by the
// auction or directly, and his price is the one charge for the transport. An auction that ends
// with offers keeps them to choose from. A driver who drives the whole way is met with the trip's
// hand-over codes.
#include <QJsonArray>
#include <QPointer>
#include <QTest>

#include "order_details/order_qr_view.h"
#include "order_details/order_details_modal.h"
#include "roads/road_harness.h"

namespace {

qint64 transportCents(const QJsonValue& v) { return qRound64(v.toDouble() * 100); }

// "$12.34" → 1234 for the first amount in the text; -1 when it holds none.
qint64 transportCentsShown(const QString& text)
{
    static const QRegularExpression amount(QStringLiteral("\\$([0-9,]+)\\.([0-9]{2})"));
    const QRegularExpressionMatch m = amount.match(text);
    if (!m.hasMatch())
        return -1;
    return QString(m.captured(1)).remove(QLatin1Char(',')).toLongLong() * 100 + m.captured(2).toLongLong();
}

// Every text inside the control named `name`, joined (a row's title, value and button).
QString transportTextsIn(road::Road& road, const QString& name)
{
    QWidget* box = road.find(name);
    if (!box)
        return {};
    QStringList out;
    for (QWidget* w : box->findChildren<QWidget*>())
        if (w->isVisible() && !road::textOf(w).isEmpty())
            out << road::textOf(w);
    return out.join(QLatin1Char('|'));
}

QJsonObject transportServerOrder(road::Road& road, qint64 id)
{
    for (const QJsonValue& v : road.serverState(QStringLiteral("anna")).value("orders").toArray())
        if (v.toObject().value("id").toInteger() == id)
            return v.toObject();
    return {};
}

// The checkout of 2 t of malting barley with anna's default card; the delivery service's shipping
// shows as an estimate and the total charged is the goods alone. Returns the new order's id.
qint64 buyBarley(road::Road& road, qint64* estimateShown)
{
    const int before = road.serverState(QStringLiteral("anna")).value("orders").toArray().size();
    road.signIn(QStringLiteral("anna"));
    road.showEveryProduct();
    road.addToCart(QStringLiteral("Barley"), QStringLiteral("Malting Barley"), QStringLiteral("2"));
    road.click(QStringLiteral("HeaderCartButton"));
    road.waitForText(QStringLiteral("Proceed to Checkout"));
    road.click(QStringLiteral("Proceed to Checkout"));
    road.waitForText(QStringLiteral("Continue to Payment"));
    road.waitForWidget(QStringLiteral("checkoutItemShipping"));
    *estimateShown = transportCentsShown(road::textOf(road.find(QStringLiteral("checkoutItemShipping"))));
    road.waitForText(QStringLiteral("An estimate, not charged now"));
    road.step("checkout-estimate");
    road.click(QStringLiteral("Continue to Payment"));
    road.waitForWidget(QStringLiteral("checkoutChosenMethod"));
    road.waitForText(QStringLiteral("Total: $480.00"));
    road.click(QStringLiteral("Complete Order"));
    road.waitForText(QStringLiteral("Order placed successfully!"), 20000);   // one order
    road.click(QStringLiteral("Done"));
    const QJsonArray orders = road.serverState(QStringLiteral("anna")).value("orders").toArray();
    return orders.size() == before + 1 ? orders.last().toObject().value("id").toInteger() : -1;
}

OrderDetailsModalState* openTransportOrder(road::Road& road, qint64 id)
{
    const QString details = QStringLiteral("viewOrderDetails_%1").arg(id);
    road.openPage(QStringLiteral("Orders"));
    road::settled(road, details);
    road.click(details);
    road.waitForWidget(QStringLiteral("orderDetailsHeader"), 15000);
    for (auto* s : road.window()->window()->findChildren<OrderDetailsModalState*>())
        if (s->order().id == id)
            return s;
    return nullptr;
}

// The transport price the route's last sheet named before the payment.
qint64 quotedCents = -1;

// The auction's offers arrive and the first is accepted, the saved card pays it.
bool byAuction(road::Road& road, OrderDetailsModalState*)
{
    road::settled(road, QStringLiteral("startAuctionButton"));
    road.click(QStringLiteral("startAuctionButton"));
    road.waitForBanner(QStringLiteral("Auction started"));
    road.waitUntil([&road] {
        QWidget* view = road.find(QStringLiteral("viewDriversButton"));
        return view && road::textOf(view).startsWith(QLatin1String("View "));
    }, QStringLiteral("the auction's offers"), 20000);
    road.click(QStringLiteral("viewDriversButton"));
    road.waitForWidget(QStringLiteral("bidsSheet"));
    road.click(QStringLiteral("acceptBidButton"));
    road.waitForWidget(QStringLiteral("shippingPaymentChoiceSheet"));
    road.waitForWidget(QStringLiteral("choiceTotal"));
    quotedCents = transportCentsShown(road::textOf(road.find(QStringLiteral("choiceTotal"))));
    return road.click(QStringLiteral("choiceConfirmButton"));
}

// A free driver of the list, confirmed directly; "Pay Driver Now" then pays his price.
bool byDirectDriver(road::Road& road, OrderDetailsModalState* sheet)
{
    road.waitForWidget(QStringLiteral("driverModeSelector"));
    if (QWidget* selector = road.find(QStringLiteral("driverModeSelector")))
        QTest::mouseClick(selector, Qt::LeftButton, {}, QPoint(selector->width() * 3 / 4, selector->height() / 2));
    road.waitForWidget(QStringLiteral("findDriverPanel"));
    road.waitForWidget(QStringLiteral("driverRow"), 20000);
    // The list settles once its road legs are in: loaded, nothing under way, the same row twice.
    QPointer<QWidget> last;
    road.waitUntil([&] {
        QWidget* now = road.find(QStringLiteral("driverRow"));
        const bool same = sheet && !sheet->delivery().isLoadingDrivers && now && now == last && road::quiet();
        last = now;
        return same;
    }, QStringLiteral("the driver list to settle (loaded, no request under way)"), 30000);
    road.click(QStringLiteral("driverRow"));
    road.waitForWidget(QStringLiteral("driverCapacitySheet"));
    road.click(QStringLiteral("capacitySelect"));
    road.waitForWidget(QStringLiteral("driverConfirmSheet"));
    // The sentence says what confirming does (nothing is charged by it here) and names the
    // price that paying then charges.
    road.waitForWidget(QStringLiteral("driverChargeNote"));
    quotedCents = transportCentsShown(road::textOf(road.find(QStringLiteral("driverChargeNote"))));
    road.step("driver-confirm");
    road.click(QStringLiteral("driverSelectButton"));
    // The server assigns him at once: the sheet says so, and nothing waits for his answer.
    if (!road.waitForBanner(QStringLiteral("A driver has been assigned to your order"), 30000))
        return false;
    road.waitUntil([&] {
        QWidget* pay = road.find(QStringLiteral("payDriverNowButton"));
        return pay && pay->isEnabled();
    }, QStringLiteral("\"Pay Driver Now\" for the chosen driver"), 30000);
    const QString shown = road.visibleTexts().join(QLatin1Char('|'));
    if (!shown.contains(QLatin1String("Driver Selected")) || shown.contains(QLatin1String("Awaiting Driver Response")) ||
        shown.contains(QLatin1String("confirming shortly"))) {
        qWarning().noquote() << "the sheet after the choice:" << shown;
        return false;
    }
    road.step("driver-assigned");
    road.click(QStringLiteral("payDriverNowButton"));
    road.waitForWidget(QStringLiteral("shippingPickerSheet"));
    return road.click(QStringLiteral("pickerPayButton"));
}

using Route = bool (*)(road::Road&, OrderDetailsModalState*);

} // namespace

Q_DECLARE_METATYPE(Route)

class TstRoadTransport : public QObject {
    Q_OBJECT
private slots:
    void transportPaidOnceAfterTheCheckout_data()
    {
        QTest::addColumn<Route>("route");
        QTest::newRow("auction") << Route(byAuction);
        QTest::newRow("direct driver") << Route(byDirectDriver);
    }
    void transportPaidOnceAfterTheCheckout()
    {
        QFETCH(Route, route);
        // The trip runs on the server's clock: at five times real time the driver is on the road
        // for six minutes, so the paid transport is read before he is at the door; the auction's
        // offers come every three seconds.
        road::Options slow;
        slow.sandboxArgs = {QStringLiteral("--time-scale"), QStringLiteral("5")};
        road::Road road(QString(), slow);
        road.launch();
        qint64 estimate = -1;
        const qint64 id = buyBarley(road, &estimate);
        QVERIFY(id > 0);
        QVERIFY2(estimate > 0, "the checkout shows the delivery estimate");
        // The card paid the goods alone; the estimate is kept, not charged.
        QJsonObject order = transportServerOrder(road, id);
        QCOMPARE(transportCents(order.value("subtotal")), 48000);
        QCOMPARE(transportCents(order.value("total_amount")), 48000);
        QCOMPARE(transportCents(order.value("shipping_cost")), 0);
        QCOMPARE(transportCents(order.value("shipping_estimate")), estimate);

        OrderDetailsModalState* sheet = openTransportOrder(road, id);
        QVERIFY(sheet);
        quotedCents = -1;
        QVERIFY(route(road, sheet));
        road.waitUntil([&] { return transportServerOrder(road, id).value("shipping_payment_status").toString() == "paid"; },
                       QStringLiteral("the transport paid on the server"), 30000);
        road.waitForWidget(QStringLiteral("shippingStatusRow"), 20000);
        road.waitUntil([&] { return transportTextsIn(road, QStringLiteral("shippingStatusRow")).contains(QLatin1String("Shipping Paid")); },
                       QStringLiteral("\"Shipping Paid\" on the sheet"), 20000);
        road.step("transport-paid");

        // One charge for the transport, the driver's price; the goods' payment holds none of it,
        // and all that was charged is the goods and that price.
        const QJsonObject state = road.serverState(QStringLiteral("anna"));
        order = transportServerOrder(road, id);
        const qint64 driverPrice = transportCents(order.value("shipping_cost"));
        QVERIFY(driverPrice > 0);
        const QJsonArray charges = order.value("shipping_charges").toArray();
        QCOMPARE(charges.size(), 1);
        QCOMPARE(transportCents(charges.first().toObject().value("amount")), driverPrice);
        QCOMPARE(quotedCents, driverPrice);   // what the sheet named is what was charged
        qint64 goodsCharged = 0;
        for (const QJsonValue& p : state.value("payments").toArray())
            if (p.toObject().value("status").toString() == QLatin1String("succeeded"))
                goodsCharged += transportCents(p.toObject().value("amount"));
        QCOMPARE(goodsCharged, transportCents(order.value("total_amount")));
        QCOMPARE(transportCents(order.value("subtotal")) + transportCents(order.value("cleaning_certificate_fee")), transportCents(order.value("total_amount")));
        // The sheet names the price that was charged, not the estimate.
        QCOMPARE(transportCentsShown(transportTextsIn(road, QStringLiteral("shippingStatusRow"))), driverPrice);

        // Opened again, the order still reads its paid transport and offers no second driver.
        road.press(Qt::Key_Escape);
        road.waitUntil([&] { return !road.isShown(QStringLiteral("orderDetailsHeader")); }, QStringLiteral("the sheet closed"));
        openTransportOrder(road, id);
        road.waitUntil([&] { return transportTextsIn(road, QStringLiteral("shippingStatusRow")).contains(QLatin1String("Shipping Paid")); },
                       QStringLiteral("\"Shipping Paid\" on the reopened sheet"), 20000);
        QCOMPARE(transportCentsShown(transportTextsIn(road, QStringLiteral("shippingStatusRow"))), driverPrice);
        // The choices may stay in view, dimmed, but none can be pressed.
        QWidget* start = road.find(QStringLiteral("startAuctionButton"));
        QVERIFY(!start || !start->isEnabled());
        QVERIFY(!road.isShown(QStringLiteral("payDriverNowButton")));
        road.step("reopened");
    }

    // The auction runs out with offers in: they stay in view and one is still taken; "No driver
    // was selected" is not said.
    void auctionEndsWithOffers()
    {
        road::Road road;   // an hour's auction lasts six seconds
        road.launch();
        qint64 estimate = -1;
        const qint64 id = buyBarley(road, &estimate);
        QVERIFY(id > 0);
        openTransportOrder(road, id);
        road::settled(road, QStringLiteral("startAuctionButton"));
        road.click(QStringLiteral("startAuctionButton"));
        road.waitForBanner(QStringLiteral("Auction started"));
        road.waitUntil([&] {
            QWidget* header = road.find(QStringLiteral("auctionHeaderLabel"));
            return header && road::textOf(header) == QLatin1String("Auction Ended");
        },
                       QStringLiteral("the auction to end"), 30000);
        road.waitForWidget(QStringLiteral("auctionActiveView"));
        road.waitUntil([&] {
            QWidget* view = road.find(QStringLiteral("viewDriversButton"));
            return view && road::textOf(view).startsWith(QLatin1String("View "));
        }, QStringLiteral("the offers still offered"), 20000);
        QVERIFY(!road.isShown(QStringLiteral("auctionExpiredView")));
        QVERIFY(!road.visibleTexts().contains(QStringLiteral("No driver was selected")));
        road.step("ended-with-offers");
        road.click(QStringLiteral("viewDriversButton"));
        road.waitForWidget(QStringLiteral("bidsSheet"));
        road.click(QStringLiteral("acceptBidButton"));
        road.waitForWidget(QStringLiteral("shippingPaymentChoiceSheet"));
        road.click(QStringLiteral("choiceConfirmButton"));
        road.waitUntil([&] { return transportServerOrder(road, id).value("shipping_payment_status").toString() == "paid"; },
                       QStringLiteral("the transport paid on the server"), 30000);
        const QJsonObject order = transportServerOrder(road, id);
        QVERIFY(order.contains("driver_id"));
        QCOMPARE(order.value("shipping_charges").toArray().size(), 1);
        road.step("offer-taken");
    }

    // The auction's driver drives the whole way (half an hour takes three seconds here) while anna
    // follows him on the live map: at the door the order's sheet asks her to show the QR code and
    // the digits, and both are the trip's own, as the server holds them.
    void handOverShowsTheTripsCodes()
    {
        road::Road road;
        road.launch();
        qint64 estimate = -1;
        const qint64 id = buyBarley(road, &estimate);
        QVERIFY(id > 0);
        OrderDetailsModalState* sheet = openTransportOrder(road, id);
        QVERIFY(sheet);
        QVERIFY(byAuction(road, sheet));
        road.waitUntil([&] { return transportServerOrder(road, id).value("shipping_payment_status").toString() == "paid"; },
                       QStringLiteral("the transport paid on the server"), 30000);
        road.click(QStringLiteral("deliveryRow"));
        road.waitForWidget(QStringLiteral("deliverySheet"));
        road.click(QStringLiteral("liveLocationButton"));
        road.waitForWidget(QStringLiteral("liveLocationSheet"));
        // The driver drives on the server's clock, whether the map asks or not.
        road.waitUntil([&] { return transportServerOrder(road, id).value("status").toString() == QLatin1String("buyer_check_in"); },
                       QStringLiteral("the driver at the door on the server"), 30000);
        road.step("driver-at-the-door");
        const QJsonObject order = transportServerOrder(road, id);
        const QString code = order.value("security_code").toString();
        const QString qrPayload = order.value("qr_code").toString();
        QVERIFY2(!code.isEmpty() && !qrPayload.isEmpty(), "the trip carries a code and its QR form");
        QVERIFY(qrPayload.contains(code));

        // Back on the order's sheet, which the server's change reaches on its own.
        for (int i = 0; i < 3 && !road.isShown(QStringLiteral("orderDetailsHeader")); ++i)
            road.press(Qt::Key_Escape);
        openTransportOrder(road, id);
        road.waitForWidget(QStringLiteral("handOverCheck"), 30000);
        road.waitForText(QStringLiteral("Show QR code & verification code to the driver"));
        road.waitForWidget(QStringLiteral("verificationCode"));
        QCOMPARE(road::textOf(road.find(QStringLiteral("verificationCode"))).remove(QLatin1Char(' ')), code);
        auto* qr = qobject_cast<OrderQrView*>(road.find(QStringLiteral("orderQrCode")));
        QVERIFY(qr);
        QCOMPARE(qr->payload(), qrPayload);
        // The picture is the QR code of that payload, whole and large enough to scan (at least
        // 21 modules of 5 pixels), and the screen draws it as it is.
        const QImage expected = renderQrCode(qrPayload, 5, 0);
        QVERIFY(!expected.isNull());
        QCOMPARE(qr->image(), expected);
        QVERIFY(qr->image().width() >= 21 * 5);
        const QImage drawn = qr->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal ratio = drawn.devicePixelRatio();
        const QImage inner = drawn.copy(QRect(QPoint(16, 16) * ratio, expected.size() * ratio))
                                 .scaled(expected.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
        QCOMPARE(inner, expected.convertToFormat(QImage::Format_RGB32));
        QVERIFY(road.isShown(QStringLiteral("handOverConfirmButton")));
        // The order's card on the Orders page beside the sheet says why the driver waits.
        road.waitForText(QStringLiteral("DRIVER ARRIVED"));
        QVERIFY(!road.visibleTexts().contains(QStringLiteral("BUYER CHECK IN")));
        road.step("hand-over");
    }
};

QTEST_MAIN(TstRoadTransport)
#include "tst_road_transport.moc"
