// The screens that carry the most icons, in the light and the dark theme: anna's account page,
// her payment methods, the feed with the sidebar, a product, one of her orders and her
// favourites. Each step leaves a PNG to look at.
#include <QJsonArray>
#include <QTest>

#include "engine/app_host.h"

#include "roads/road_harness.h"

namespace {

// A confirmed 20 t order of anna's, as the checkout leaves it.
qint64 placeOrder(road::Road& road) {
    const QJsonObject data{
        {"items", QJsonArray{QJsonObject{{"id", 2}, {"productId", 2}, {"name", "Malting Barley"}, {"price", 240},
                                         {"quantity", 20}, {"unit", "t"}, {"seller", "danube_grain"}}}},
        {"total_amount", 4800.0}, {"subtotal", 4800.0}, {"payment_status", "paid"}, {"payment_method_type", "card"},
        {"status", "confirmed"}, {"shipping_type", "movanta"}, {"incoterm", "EXW"}, {"buyer_pays_shipping", true},
        {"total_quantity", 20}, {"quantity_unit", "t"}};
    const SandboxReply reply =
        road.sandbox().post("/__sandbox/orders", QJsonObject{{"username", "anna"}, {"data", data}});
    return qint64(reply.json.value("id").toDouble());
}

// Lets the screen's entry animations and loads finish before a step's picture: nothing under
// way and the same frame on two looks. A screen that keeps moving (a spinner) is pictured as it
// is once nothing is under way.
void stillScreen(road::Road& road) {
    if (!road.waitUntil([] { return road::quiet(); }, QStringLiteral("no request under way and no entrance running")))
        return;
    QImage last;
    (void)QTest::qWaitFor(
        [&] {
            const QImage now = road.window()->grab().toImage();
            const bool same = now == last;
            last = now;
            return same;
        },
        2000);
}

} // namespace

class TstRoadIcons : public QObject {
    Q_OBJECT
private slots:
    void iconScreens_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void iconScreens() {
        QFETCH(bool, dark);
        road::Road road(dark ? QStringLiteral("icons-dark") : QStringLiteral("icons-light"));
        road.launch();
        // The program follows the desktop's theme until the user picks one.
        engine::AppHost::instance()->setPlatformBrightness(dark ? engine::Brightness::Dark : engine::Brightness::Light);
        const qint64 id = placeOrder(road);
        QVERIFY(id > 0);
        // One favourite, so the feed shows a filled heart beside outlined ones.
        const QString token = road.sandbox().signIn("anna", road::Road::demoPassword("anna")).json.value("accessToken").toString();
        QVERIFY(!token.isEmpty());
        qint64 apricots = 0;
        for (const QJsonValue& product : road.sandbox().get("/api/products").json.value("products").toArray())
            if (product.toObject().value("name").toString() == QLatin1String("Apricots"))
                apricots = qint64(product.toObject().value("id").toDouble());
        QVERIFY(apricots > 0);
        QCOMPARE(road.sandbox().post("/api/products/" + std::to_string(apricots) + "/favorite", {}, token).status, 200);
        road.signIn(QStringLiteral("anna"));
        road.openPage(QStringLiteral("Account"));
        road.waitForText(QStringLiteral("Payment Methods"));
        road.waitForText(QStringLiteral("Account Information"));
        stillScreen(road);
        road.step("account");
        road.click(QStringLiteral("Payment Methods"));
        road.waitForText(QStringLiteral("DEFAULT"), 15000);
        stillScreen(road);
        road.step("payment-methods");

        road.openPage(QStringLiteral("home"));
        road.waitForWidget(QStringLiteral("ProductCard"));
        stillScreen(road);
        road.step("feed");
        road.click(QStringLiteral("ProductCard"));
        road.waitForText(QStringLiteral("Add to Cart"));
        stillScreen(road);
        road.step("product");

        const QString details = QStringLiteral("viewOrderDetails_%1").arg(id);
        road.openPage(QStringLiteral("Orders"));
        road.waitForWidget(details, 15000);
        road.click(details);
        road.waitForWidget(QStringLiteral("orderDetailsHeader"), 15000);
        road.waitForText(QStringLiteral("Order Items (1)"));
        stillScreen(road);
        road.step("order-details");

        road.openPage(QStringLiteral("favorites"));
        road.waitForWidget(QStringLiteral("FavouritesPage"), 15000);
        road.waitForText(QStringLiteral("Apricots"), 15000);
        stillScreen(road);
        road.step("favourites");
    }
};

QTEST_MAIN(TstRoadIcons)
#include "tst_road_icons.moc"
