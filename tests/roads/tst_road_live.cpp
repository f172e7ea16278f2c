// Roads of the live views: what the server changes while anna looks reaches her open screens on
// its own (a seller's message, a driver's arrival), and an order already open is shown, not
// opened twice.
#include <QtTest>

#include "kit/granivo_desktop_sheet_stack.h"
#include "roads/road_harness.h"

namespace {

// An order of anna's with a driver on the way, as the delivery service would have left it.
qint64 placeOrderOnTheWay(road::Road& road) {
    const QJsonObject data{{"items", QJsonArray{QJsonObject{{"id", 2}, {"productId", 2}, {"name", "Malting Barley"}, {"price", 240},
                                                            {"quantity", 20}, {"unit", "t"}, {"seller", "danube_grain"}}}},
                           {"total_amount", 4800.0}, {"subtotal", 4800.0}, {"payment_status", "paid"},
                           {"payment_method_type", "card"}, {"movanta", true}, {"incoterm", "EXW"},
                           {"driver_id", 901}, {"driver_username", "lena_trucks"}, {"auction_status", "accepted"}};
    const SandboxReply reply = road.sandbox().post("/__sandbox/orders",
                                                   QJsonObject{{"username", "anna"}, {"status", "in_transit"}, {"data", data}});
    return qint64(reply.json.value("id").toDouble());
}

int panelTabs() { return GranivoDesktopSheetStackController::instance()->count(); }

}  // namespace

class TstRoadLive : public QObject {
    Q_OBJECT
private slots:
    // The seller writes while anna's conversation is open: the message shows there within 10 s,
    // and the list's row under it previews it.
    void sellersMessageReachesTheOpenConversation() {
        road::Road road;
        road.launch();
        road.signIn(QStringLiteral("anna"));
        road.openPage(QStringLiteral("messages"));
        road.waitForWidget(QStringLiteral("conversation:hofmann_farm"), 20000);
        road.click(QStringLiteral("conversation:hofmann_farm"));
        road.waitForWidget(QStringLiteral("chatModal"));
        road.waitForText(QStringLiteral("Hello, are the potatoes available in 25 kg sacks?"));
        const QString text = QStringLiteral("The 25 kg sacks are packed and ready for Tuesday.");
        QCOMPARE(road.sandbox().post("/__sandbox/messages",
                                     QJsonObject{{"from", "hofmann_farm"}, {"to", "anna"}, {"content", text}}).status, 200);
        const auto shownTimes = [&] {
            int n = 0;
            for (const QString& t : road.visibleTexts())
                n += t.contains(text) ? 1 : 0;
            return n;
        };
        road.waitUntil([&] { return shownTimes() >= 2; },
                       QStringLiteral("the message in the conversation and in the list's preview"), 10000);
        road.step("message-arrived");
    }

    // The driver arrives while the order's sheet is open: "Driver Arrived" and a banner within
    // 15 s, while the free waiting time still runs (no charge yet). Reopening the order from the
    // list shows its tab again.
    void driverArrivalReachesTheOpenSheet() {
        road::Road road;
        road.launch();
        const qint64 id = placeOrderOnTheWay(road);
        QVERIFY(id > 0);
        road.signIn(QStringLiteral("anna"));
        road.openPage(QStringLiteral("Orders"));
        const QString details = QStringLiteral("viewOrderDetails_%1").arg(id);
        road.click(details);
        road.waitForWidget(QStringLiteral("orderDetailsHeader"), 15000);
        road.step("on-the-way");
        const int tabs = panelTabs();
        QCOMPARE(road.sandbox().post(QStringLiteral("/__sandbox/orders/%1/status").arg(id).toStdString(),
                                     QJsonObject{{"status", "buyer_check_in"}}).status, 200);
        road.waitForBanner(QStringLiteral("#%1").arg(id), 15000);
        road.waitForText(QStringLiteral("Driver Arrived"), 1000);
        road.waitForWidget(QStringLiteral("handOverConfirmButton"), 1000);
        road.step("driver-arrived");
        QCOMPARE(road.bannerText().isEmpty(), false);
        // No waiting charge is owed yet: the buyer heard of the arrival first.
        const QJsonArray orders = road.serverState(QStringLiteral("anna")).value("orders").toArray();
        for (const QJsonValue& o : orders)
            if (qint64(o["id"].toDouble()) == id)
                QCOMPARE(o["buyer_waiting_charges"].toDouble(), 0.0);
        road.click(details);
        road.waitUntil([&] { return panelTabs() == tabs; }, QStringLiteral("the order's own tab again"), 3000);
        QCOMPARE(panelTabs(), tabs);
        road.step("reopened");
    }
};

QTEST_MAIN(TstRoadLive)
#include "tst_road_live.moc"
