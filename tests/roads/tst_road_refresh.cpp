// The workspace bar's Refresh, pressed through the window on every page it offers, signed out and
// signed in, twice in a row each time: the program stays up, the page reloads what it shows, and
// the data that was on the page is on it again afterwards.
#include <QJsonArray>
#include <QTest>

#include "kit/nuvex_button.h"
#include "roads/road_harness.h"

namespace {

struct PageCheck {
    QString page;       // the sidebar entry
    QString shows;      // a control or text the page shows with its data
    QString reloads;    // a request path the refresh sends; empty: the page only redraws
};

qint64 lastRefreshRequest(road::Road& road)
{
    return qint64(road.sandbox().get("/__sandbox/requests?since=0").json.value("last").toDouble());
}

bool sentSince(road::Road& road, qint64 since, const QString& path)
{
    const QJsonArray requests =
        road.sandbox().get("/__sandbox/requests?since=" + std::to_string(since)).json.value("requests").toArray();
    for (const QJsonValue& r : requests)
        if (r.toObject().value("method").toString() == QLatin1String("GET") && r.toObject().value("path").toString() == path)
            return true;
    return false;
}

// The button takes presses again once the page's reload has ended.
bool refreshIdle(road::Road& road)
{
    auto* button = qobject_cast<NuvexButton*>(road.find(QStringLiteral("desktopRefresh")));
    return button && button->acceptsTap();
}

// Opens the page, waits for its data, presses Refresh twice (each after the last reload ended)
// and waits for the same data again.
void refreshTwice(road::Road& road, const PageCheck& check)
{
    road.openPage(check.page);
    road.waitForText(check.shows, 20000);
    for (int round = 1; round <= 2 && !QTest::currentTestFailed(); ++round) {
        road.waitUntil([&] { return refreshIdle(road); }, "Refresh to take a press");
        const qint64 before = lastRefreshRequest(road);
        road.click(QStringLiteral("desktopRefresh"));
        road.waitUntil([&] { return refreshIdle(road); }, "the reload of " + check.page + " to end", 20000);
        road.waitForText(check.shows, 20000);
        if (!check.reloads.isEmpty())
            road.waitUntil([&] { return sentSince(road, before, check.reloads); }, "GET " + check.reloads + " after the press");
        road.step(check.page + "-refreshed-" + QString::number(round));
    }
}

} // namespace

class TstRoadRefresh : public QObject {
    Q_OBJECT
private slots:
    void signedOut()
    {
        road::Road road;
        road.launch();
        refreshTwice(road, {"home", "ProductCard", "/api/products"});
        refreshTwice(road, {"profile", "SignInForm", {}});
        // A second tab of the same page, from the bar's own button.
        road.click("desktopAddTab");
        refreshTwice(road, {"home", "ProductCard", "/api/products"});
    }

    void signedInThenSignedOut()
    {
        road::Road road;
        road.launch();
        const QString token = road.sandbox().login("anna", road::Road::demoPassword("anna"));
        QCOMPARE(road.sandbox().post("/api/products/7/favorite", {}, token).status, 200);
        const QString favourite =
            road.sandbox().get("/api/products/7").json.value("product").toObject().value("name").toString();
        road.signIn("anna");
        refreshTwice(road, {"home", "ProductCard", "/api/products"});
        refreshTwice(road, {"orders", "Order #1", "/api/orders"});
        refreshTwice(road, {"messages", "Hofmann Hof", "/api/messages/conversations"});
        refreshTwice(road, {"favorites", favourite, "/api/users/favorites"});
        refreshTwice(road, {"account", "Anna Keller", "/api/users/profile"});
        road.click("desktopAddTab");
        refreshTwice(road, {"account", "Anna Keller", "/api/users/profile"});

        // Signed out, with the tabs of the signed-in pages still in the bar.
        road.click("accountSignOutButton");
        road.click("signOutConfirmButton");
        road.waitUntil([&] { return !road.find("sidebar_orders"); }, "the signed-out sidebar");
        refreshTwice(road, {"home", "ProductCard", "/api/products"});
        refreshTwice(road, {"profile", "SignInForm", {}});
    }
};

QTEST_MAIN(TstRoadRefresh)
#include "tst_road_refresh.moc"
