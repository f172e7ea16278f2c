// The shortest road: the program starts, anna signs in with her password and the e-mailed code,
// and her feed shows.
#include <QTest>

#include "roads/road_harness.h"

class TstRoadFirst : public QObject {
    Q_OBJECT
private slots:
    void signInAndSeeTheFeed()
    {
        road::Road road;
        road.launch();
        road.step("started");
        road.signIn("anna");
        road.openPage("home");
        road.waitForWidget("ProductCard");
        road.step("feed");
        QVERIFY(road.serverState("anna").value("cart").isArray());
    }
};

QTEST_MAIN(TstRoadFirst)
#include "tst_road_first.moc"
