// Roads of the direct driver choice and the maps, against the sandbox's own routes, address search
// and tiles: nothing leaves the machine.
#include <QTest>

#include <QJsonArray>

#include "drivers/expanded_driver_map.h"
#include "drivers/live_location_modal.h"
#include "drivers/map_view.h"
#include "kit/nuvex_button.h"
#include "order_details/order_details_modal.h"
#include "orders/order_card.h"
#include "roads/road_harness.h"

namespace {
// A confirmed Movanta order of malting barley (picked up in Hamburg) for anna's Berlin address.
QString placeOrder(road::Road& road, double tonnes) {
    SandboxProcess& sb = road.sandbox();
    const QString token = sb.login(QStringLiteral("anna"), road::Road::demoPassword(QStringLiteral("anna")));
    // Paid by card first: the server takes no order that no payment covers.
    const QString payment = sb.pay(token, 240.0 * tonnes);
    return sb.order(token, 2, tonnes, payment).json.value("orderId").toString();
}

OrderDetailsModalState* openOrder(road::Road& road, const QString& id) {
    road.openPage(QStringLiteral("Orders"));
    road.waitForWidget(QStringLiteral("OrderCard"));
    // The card whose headline names the order, and its "View Details".
    const auto detailsButton = [&]() -> QWidget* {
        QWidget* button = nullptr;
        for (QWidget* card : road.window()->window()->findChildren<QWidget*>(QStringLiteral("OrderCard"))) {
            bool named = false;
            for (QWidget* w : card->findChildren<QWidget*>())
                named = named || road::textOf(w) == QStringLiteral("Order #") + id;
            if (named && card->isVisible())
                button = card->findChild<NuvexButton*>();
        }
        return button;
    };
    road.waitUntil([&] { return detailsButton() != nullptr; }, QStringLiteral("the card of order ") + id);
    // The list may redraw (payment sync) between finding the card and the click: the card is
    // found again on every try.
    road.click(std::function<QWidget*()>(detailsButton), QStringLiteral("the details of order ") + id);
    road.waitForWidget(QStringLiteral("orderDetailsModal"));
    for (auto* s : road.window()->window()->findChildren<OrderDetailsModalState*>())
        if (QString::number(s->order().id) == id)
            return s;
    return road.window()->window()->findChild<OrderDetailsModalState*>();
}

// The segment of the driver-mode slider on its right half.
bool chooseFindDriver(road::Road& road) {
    if (!road.waitForWidget(QStringLiteral("driverModeSelector")))
        return false;
    QWidget* selector = road.find(QStringLiteral("driverModeSelector"));
    QTest::mouseClick(selector, Qt::LeftButton, {}, QPoint(selector->width() * 3 / 4, selector->height() / 2));
    return road.waitForWidget(QStringLiteral("findDriverPanel"));
}

// Waits until the panel has loaded its drivers and stopped redrawing (road legs arrive after the
// list), so that the control found is the one clicked.
bool waitSettled(road::Road& road, OrderDetailsModalState* sheet, const QString& control) {
    QPointer<QWidget> last;
    return road.waitUntil([&] {
        QWidget* now = road.find(control);
        // The same control twice with nothing under way: the road legs that redraw the panel are in.
        const bool same = sheet && !sheet->delivery().isLoadingDrivers && now && now == last && road::quiet();
        last = now;
        return same;
    }, QStringLiteral("the driver panel to settle (loaded, no request under way)"), 30000);
}

// Clicks a marker of the map by id.
bool clickMarker(road::Road& road, MapView* map, const QString& id) {
    for (const MapView::Marker& m : map->markers()) {
        if (m.id != id)
            continue;
        const QPointF c = MapView::worldPixel(map->center(), map->zoomLevel());
        const QPointF at = MapView::worldPixel(m.position, map->zoomLevel()) - c + QPointF(map->width() / 2.0, map->height() / 2.0);
        QTest::mouseClick(map, Qt::LeftButton, {}, at.toPoint());
        return true;
    }
    return road.waitUntil([] { return false; }, QStringLiteral("a marker ") + id, 1);
}
} // namespace

class TstRoadDrivers : public QObject {
    Q_OBJECT
private slots:
    // Confirmed order → Find Driver → the drivers on the map → a driver's road route → the direct
    // request → the driver's live location on the sandbox's tiles.
    void findDriverOnTheMap() {
        road::Road road;
        road.launch();
        const QString id = placeOrder(road, 12);
        QVERIFY(!id.isEmpty());
        road.signIn(QStringLiteral("anna"));
        OrderDetailsModalState* sheet = openOrder(road, id);
        QVERIFY(sheet);
        QVERIFY(chooseFindDriver(road));
        road.waitForWidget(QStringLiteral("driverRow"));
        waitSettled(road, sheet, QStringLiteral("driverCounts"));
        road.step("find-driver");
        road.click(QStringLiteral("driverCounts"));   // the header card opens the map
        road.waitForWidget(QStringLiteral("expandedDriverMap"), 30000);
        auto* map = road.window()->window()->findChild<ExpandedDriverMapSheet*>();
        QVERIFY(map);
        road.waitUntil([&] { return !map->map()->isAnimating() && map->map()->tilesLoaded() >= 4 && map->map()->tilesPending() == 0; },
                       QStringLiteral("the map's tiles"), 20000);
        QVERIFY(map->map()->tileNotice().isEmpty());
        QCOMPARE(map->map()->attribution(), QStringLiteral("Sandbox map · demo places only"));
        road.step("drivers-on-map");
        QString driverId;
        for (const MapView::Marker& m : map->map()->markers())
            if (m.kind == MapView::MarkerKind::Truck)
                driverId = m.id;
        QVERIFY(!driverId.isEmpty());
        QVERIFY(clickMarker(road, map->map(), driverId));
        road.waitForWidget(QStringLiteral("mapTotalPrice"), 20000);
        road.waitUntil([&] { return map->routeSummary().has_value(); }, QStringLiteral("the route figures"), 20000);
        // A road route, not a straight line.
        QCOMPARE(map->map()->routes().size(), 2);
        QVERIFY(map->map()->routes().first().points.size() > 4);
        QVERIFY(!map->map()->routes().first().dashed);
        QVERIFY(!map->routeSummary()->estimate);
        road.step("driver-route");
        road.click(QStringLiteral("mapSelectDriver"));
        road.waitForWidget(QStringLiteral("driverCapacitySheet"));
        road.step("capacity-fits");
        road.click(QStringLiteral("capacitySelect"));
        road.waitForWidget(QStringLiteral("driverConfirmSheet"));
        road.click(QStringLiteral("driverSelectButton"));
        road.waitForBanner(QStringLiteral("A driver has been assigned to your order"));
        bool assigned = false;
        for (const QJsonValue& o : road.serverState(QStringLiteral("anna")).value("orders").toArray())
            if (o.toObject().value("id").toVariant().toString() == id)
                assigned = !o.toObject().value("driver_id").isUndefined() && !o.toObject().value("driver_id").isNull();
        QVERIFY(assigned);

        // The live location of the driver. Its button belongs to the delivery section of an order
        // under way; a confirmed order opens the sheet through the same hook.
        QVERIFY(DriverSheets::installed().showLiveLocation);
        DriverSheets::installed().showLiveLocation(*sheet);
        road.waitForWidget(QStringLiteral("liveLocationSheet"));
        auto* live = road.window()->window()->findChild<LiveLocationModalState*>();
        QVERIFY(live);
        road.waitUntil([&] { return live->hasDriverPosition && live->mapView()->tilesLoaded() >= 4 && live->mapView()->tilesPending() == 0; },
                       QStringLiteral("the driver's position on the map"), 20000);
        QVERIFY(live->mapView()->tileNotice().isEmpty());
        road.step("live-location");
    }

    // An order larger than one vehicle: the capacity sheet, the split sheet, the result sheet, and
    // the new order opened from it.
    void splitWithADriver() {
        road::Road road;
        road.launch();
        const QString id = placeOrder(road, 30);
        QVERIFY(!id.isEmpty());
        const int before = road.serverState(QStringLiteral("anna")).value("orders").toArray().size();
        road.signIn(QStringLiteral("anna"));
        OrderDetailsModalState* sheet = openOrder(road, id);
        QVERIFY(sheet);
        QVERIFY(chooseFindDriver(road));
        road.waitForWidget(QStringLiteral("driverRow"));
        waitSettled(road, sheet, QStringLiteral("driverRow"));
        road.click(QStringLiteral("driverRow"));
        road.waitForWidget(QStringLiteral("driverCapacitySheet"));
        road.waitForText(QStringLiteral("125%"));
        road.step("capacity-too-small");
        road.click(QStringLiteral("capacitySplit"));
        road.waitForWidget(QStringLiteral("driverSplitSheet"));
        road.waitForText(QStringLiteral("The remaining 6 t will be posted as a new auction for another driver."));
        road.step("split-sheet");
        road.click(QStringLiteral("splitConfirm"));
        road.waitForWidget(QStringLiteral("remainderOrderSheet"), 20000);
        road.waitForText(QStringLiteral("Split successful!"));
        road.step("split-result");
        const QJsonObject state = road.serverState(QStringLiteral("anna"));
        const QJsonArray orders = state.value("orders").toArray();
        QCOMPARE(orders.size(), before + 1);   // split once
        // Each part carries its own quantity and money, and together they are what was paid:
        // 30 t at 240.00 is 7,200.00, as 24 t and 6 t.
        QJsonObject kept, moved;
        for (const QJsonValue& v : orders) {
            if (v.toObject().value("id").toVariant().toString() == id)
                kept = v.toObject();
            else if (v.toObject().value("parent_order_id").toVariant().toString() == id)
                moved = v.toObject();
        }
        QCOMPARE(kept.value("total_quantity").toDouble(), 24.0);
        QCOMPARE(kept.value("total_amount").toDouble(), 5760.0);
        QCOMPARE(kept.value("items").toArray().at(0).toObject().value("quantity").toDouble(), 24.0);
        QCOMPARE(moved.value("total_quantity").toDouble(), 6.0);
        QCOMPARE(moved.value("total_amount").toDouble(), 1440.0);
        QCOMPARE(moved.value("items").toArray().at(0).toObject().value("quantity").toDouble(), 6.0);
        double paid = 0;
        for (const QJsonValue& p : state.value("payments").toArray())
            paid += p.toObject().value("amount").toDouble();
        QCOMPARE(kept.value("total_amount").toDouble() + moved.value("total_amount").toDouble(), paid);
        // Transport once: the driver's price is the order's shipping, charged by itself; the goods'
        // payment holds none of it, and the rest of the load is up for auction as the sheet said.
        QVERIFY(kept.value("shipping_cost").toDouble() > 0);
        QVERIFY(kept.value("shipping_charges").toArray().size() <= 1);
        QCOMPARE(moved.value("shipping_cost").toDouble(), 0.0);
        QCOMPARE(moved.value("auction_status").toString(), QStringLiteral("active"));
        road.click(QStringLiteral("remainderOpen"));
        road.waitUntil([&] {
            for (auto* s : road.window()->window()->findChildren<OrderDetailsModalState*>())
                if (QString::number(s->order().id) != id && s->isVisible())
                    return true;
            return false;
        }, QStringLiteral("the new order's sheet"), 20000);
        road.step("new-order");
        // The Orders page beside the sheet reads each part's own tonnes and money.
        const auto cardOf = [&](const QString& orderId) -> OrderCard* {
            QWidget* button = road.find(QStringLiteral("viewOrderDetails_") + orderId);
            while (button && !qobject_cast<OrderCard*>(button))
                button = button->parentWidget();
            return qobject_cast<OrderCard*>(button);
        };
        const QString movedId = moved.value("id").toVariant().toString();
        road.waitUntil([&] {
            OrderCard* k = cardOf(id);
            OrderCard* m = cardOf(movedId);
            return k && m && k->itemLines().contains(QStringLiteral("• Malting Barley 24 t")) &&
                   m->itemLines().contains(QStringLiteral("• Malting Barley 6 t"));
        }, QStringLiteral("the cards of the 24 t and 6 t parts"), 20000);
        const auto shows = [&](OrderCard* card, const QString& text) {
            if (!card)
                return false;
            for (QWidget* w : card->findChildren<QWidget*>())
                if (w->isVisible() && road::textOf(w) == text)
                    return true;
            return false;
        };
        QVERIFY(shows(cardOf(id), QStringLiteral("$5,760.00")));
        QVERIFY(shows(cardOf(movedId), QStringLiteral("$1,440.00")));
    }

    // A profile address located through the sandbox's address search.
    void profileAddressThroughTheGeocoder() {
        road::Road road;
        road.launch();
        road.signIn(QStringLiteral("anna"));
        road.openPage(QStringLiteral("Account"));
        road.click(QStringLiteral("Manage Addresses"));
        road.waitForWidget(QStringLiteral("addressesModal"));
        road.click(QStringLiteral("addAddressButton"));
        road.waitForWidget(QStringLiteral("addressForm"));
        road.type(QStringLiteral("Street"), QStringLiteral("Unter den Linden"));
        road.type(QStringLiteral("House Number"), QStringLiteral("10"));
        road.type(QStringLiteral("Postal Code"), QStringLiteral("10117"));
        road.type(QStringLiteral("City"), QStringLiteral("Berlin"));
        road.click(QStringLiteral("countryRow"));
        road.click(QStringLiteral("Germany"));
        road.waitForGone(QStringLiteral("Select Country"));
        road.step("address-form");
        road.click(QStringLiteral("addressSubmitButton"));
        road.waitForGone(QStringLiteral("addressSubmitButton"), 20000);
        road.waitForText(QStringLiteral("Unter den Linden"), 20000);
        road.step("address-added");
        SandboxProcess& sb = road.sandbox();
        const QString token = sb.login(QStringLiteral("anna"), road::Road::demoPassword(QStringLiteral("anna")));
        const auto reply = sb.get("/api/addresses", token);
        QJsonObject added;
        const QJsonArray list = reply.json.value("addresses").toArray();
        for (const QJsonValue& a : list)
            if (a.toObject().value("street").toString() == QStringLiteral("Unter den Linden"))
                added = a.toObject();
        QVERIFY2(!added.isEmpty(), reply.body.c_str());
        // Where the gazetteer has Unter den Linden, not 0,0 and not a default point.
        QVERIFY(std::abs(added.value("lat").toVariant().toDouble() - 52.517) < 0.01);
        QVERIFY(std::abs(added.value("lng").toVariant().toDouble() - 13.389) < 0.01);
    }
};

QTEST_MAIN(TstRoadDrivers)
#include "tst_road_drivers.moc"
