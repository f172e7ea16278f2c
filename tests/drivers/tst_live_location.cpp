/*
 * Tests the live location sheet against a fake HTTP server that answers for the API and the map
 * tiles. The sheet reads the driver's position and the address book side by side, and the tests
 * tell the two apart by isLoading and deliveryLoading(). Replies can be held back, which lets a
 * test look at the sheet while one read hangs. Time scales shorten waits that would take seconds;
 * they are shared by the process and set back after use.
 */
#include <QTimer>
#include <QTest>

#include <QDir>
#include <QLabel>
#include <QPointer>

#include "drivers/live_location_modal.h"
#include "drivers/map_view.h"
#include "kit/top_notification.h"
#include "services/api_service.h"
#include "services/routing_service.h"
#include "support/fake_http_server.h"
#include "support/test_fixtures.h"

using Reply = FakeHttpServer::Reply;

namespace {
// Every banner shown while it lives, however short its stay.
class BannerSpy : public QObject {
public:
    // Installed on the application object, the filter sees events before the widgets they are
    // meant for. It writes into the caller's list, which therefore has to be declared before the
    // spy and outlive it.
    explicit BannerSpy(QStringList& out) : m_out(out) { QCoreApplication::instance()->installEventFilter(this); }
    ~BannerSpy() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    // Notes the message when a banner is shown, so one that is gone again before the test looks is
    // still counted. Returning false passes the event on; the banner appears as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (const auto* banner = qobject_cast<const TopNotificationWidget*>(watched))
                m_out << banner->message();
        return false;
    }

private:
    QStringList& m_out;
};
}  // namespace

// The server is a child of the test object but is deleted after each test, so that replies and
// recorded requests do not carry over.
class TstLiveLocation : public QObject {
    Q_OBJECT
    FakeHttpServer* server = nullptr;

    // A single address at 48.1, 11.5. No order in these tests uses that point, so a delivery
    // latitude of 48.1 proves that it came from the address book.
    static QVariantMap addressBook() {
        return {{"addresses", QVariantList{QVariantMap{{"id", 1}, {"latitude", 48.1}, {"longitude", 11.5}}}}};
    }
    // The report is dated 30 seconds back, so the status reads in seconds and has about half a
    // minute before it would turn to minutes.
    static Reply driverAt(double lat, double lng) {
        return Reply::json(200, QVariantMap{{"success", true},
                                            {"location", QVariantMap{{"latitude", lat}, {"longitude", lng},
                                                                     {"updatedAt", QDateTime::currentDateTimeUtc().addSecs(-30).toString(Qt::ISODate)}}}});
    }
    // Labels in the order in which the map holds its markers; the delivery point comes before the
    // driver when both are there.
    static QStringList markerLabels(const LiveLocationModalState& sheet) {
        QStringList labels;
        for (const auto& m : sheet.mapView()->markers())
            labels << m.label;
        return labels;
    }

    // Counts by path. Query items are kept apart from it in the request, so a call with parameters
    // is counted too.
    int count(const QString& path) const {
        int n = 0;
        for (const auto& r : server->requests())
            n += r.path == path ? 1 : 0;
        return n;
    }

private slots:
    // The reset comes before the base address and token, which it could otherwise wipe out. By
    // default the address book is empty and any other path answers 404, so a test has a driver
    // position or nearby drivers just when it registers them.
    void init() {
        server = new FakeHttpServer(this);
        ApiService::resetForTesting();
        ApiService::setBaseUrlForTesting(server->origin() + "/api");
        ApiService::setAccessToken("token-for-tests");
        routing::Endpoints::setGeocodingOriginForTesting(server->origin());
        routing::Endpoints::setTileOriginForTesting(server->origin());
        server->on("GET", "/api/addresses", Reply::json(200, QVariantMap{{"addresses", QVariantList{}}}));
        server->setFallback(Reply::json(404, QVariantMap{{"success", false}}));
    }
    void cleanup() {
        LiveLocationModalState::setTimeScaleForTesting(1.0);
        ApiService::setTimeoutScaleForTesting(1.0);
        // Held replies are let go before the server that holds them is deleted.
        server->releaseHeld();
        delete server;
        server = nullptr;
    }

    // The rows sit on both sides of the change from seconds to minutes. Minutes are cut, not
    // rounded: 125 s is 2 minutes and 5 seconds and reads 2m.
    void ages_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("59") << 59 << "59s ago";
        QTest::newRow("60") << 60 << "1m ago";
        QTest::newRow("125") << 125 << "2m ago";
    }
    void ages() {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        LiveLocationModalState sheet({1, {}, false});
        // As long as no update time is set there is no age to tell, and the text says that it is
        // loading.
        QCOMPARE(sheet.formatLastUpdate(), QStringLiteral("Loading..."));
        sheet.lastUpdate = QDateTime::currentDateTimeUtc().addSecs(-seconds);
        QCOMPARE(sheet.formatLastUpdate(), text);
    }

    // Between two refreshes the age counts on: the status line is set again each second, the map
    // stays the same widget.
    void ageCountsOnBetweenRefreshes() {
        LiveLocationModalState sheet({1, {}, false});
        // The first load has to be over. Its answer would otherwise overwrite the update time that
        // the test sets by hand below.
        QTRY_VERIFY(sheet.lastUpdate.has_value() && !sheet.isLoading);
        // The server reports no position here. Without this flag the status line would say that
        // the position is not available instead of giving an age.
        sheet.hasDriverPosition = true;
        const QPointer<MapView> map = sheet.mapView();
        sheet.lastUpdate = QDateTime::currentDateTimeUtc().addSecs(-40);
        // The label changes once a second, so by the time it is read one more second may have
        // passed; both texts are right. The limit of 2.5 s leaves room for two ticks.
        QTRY_VERIFY_WITH_TIMEOUT(sheet.statusLabel()->text() == "40s ago" || sheet.statusLabel()->text() == "41s ago", 2500);
        sheet.lastUpdate = QDateTime::currentDateTimeUtc().addSecs(-125);
        QTRY_COMPARE_WITH_TIMEOUT(sheet.statusLabel()->text(), QStringLiteral("2m ago"), 2500);
        // A map rebuilt with each tick would be another object, and would lose its tiles and the
        // place the user moved it to.
        QCOMPARE(sheet.mapView(), map.data());
        QVERIFY(sheet.ageTimer()->isActive());
    }

    // The header follows the sheet's theme: the title and the status read on the dark sheet too.
    void headerInTheSheetsTheme_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void headerInTheSheetsTheme() {
        QFETCH(bool, dark);
        QWidget ground;
        ground.setAutoFillBackground(true);
        QPalette palette = ground.palette();
        palette.setColor(QPalette::Window, dark ? Qt::black : Qt::white);
        ground.setPalette(palette);
        ground.resize(420, 520);
        // The ground owns the sheet and shows through as its background, so the grab below has the
        // title on the colour it is meant for.
        auto* sheet = new LiveLocationModalState({5, orders::OrderRecord::readAny(QVariantMap{{"id", 5}, {"delivery_lat", 52.5}, {"delivery_lng", 13.4}}), dark}, &ground);
        sheet->resize(420, 520);
        ground.show();
        QTRY_VERIFY(sheet->lastUpdate.has_value() && !sheet->isLoading);
        const QColor ink = dark ? QColor(Qt::white) : QColor(Qt::black);
        auto* title = sheet->findChild<QLabel*>("liveLocationTitle");
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("Live Location"));
        QCOMPARE(title->palette().color(QPalette::WindowText), ink);
        QColor status = sheet->findChild<QLabel*>("liveLocationStatus")->palette().color(QPalette::WindowText);
        // rgb() leaves the alpha out, so this compares the colour alone. The next check sets the
        // limit for how faint the status may be.
        QCOMPARE(status.rgb(), ink.rgb());
        QVERIFY(status.alphaF() >= 0.6);
        // The delivery pin is drawn in the ink; its label in the other colour.
        const QColor pin = sheet->mapView()->markers().value(0).color;
        QCOMPARE(pin, ink);
        QCOMPARE(MapView::labelInkOn(pin), dark ? QColor(Qt::black) : QColor(Qt::white));
        // save() does not create folders, so the directory has to exist before the picture is
        // written.
        QDir().mkpath(GRANIVO_SCREENSHOT_DIR);
        QVERIFY(ground.grab().save(QStringLiteral(GRANIVO_SCREENSHOT_DIR "/live_location_header_%1.png").arg(dark ? "dark" : "light")));
    }

    // Without a reported position the sheet says so; the delivery point is not drawn as the driver.
    void noDriverPositionIsSaid() {
        // The delivery point is buried in the address, as JSON text with decimal commas. It has to
        // come out as 50.1, which is checked below.
        const QVariantMap order{{"id", 3}, {"address", R"({"location": {"lat": "50,1", "lng": "8,6"}})"}};
        LiveLocationModalState sheet({3, orders::OrderRecord::readAny(order), false});
        sheet.resize(400, 500);
        sheet.show();
        QTRY_VERIFY(sheet.lastUpdate.has_value() && !sheet.isLoading);
        QVERIFY(!sheet.hasDriverPosition);
        QCOMPARE(sheet.findChild<QLabel*>("liveLocationStatus")->text(), QStringLiteral("Driver position not available yet"));
        QCOMPARE(sheet.deliveryLat, std::optional<double>(50.1));
        QStringList labels;
        for (const auto& m : sheet.mapView()->markers())
            labels << m.label;
        // Just the house. A driver's dot here would show the delivery point as if the driver stood
        // there.
        QCOMPARE(labels, QStringList{QStringLiteral("⌂")});
        QVERIFY(count("/api/orders/3/driver-location") >= 1);
        // Nearby drivers are asked for even though the order's own driver has no position. The
        // request may go out after the load has ended, hence the wait.
        QTRY_VERIFY(count("/api/orders/3/available-drivers") >= 1);
    }

    // Addresses that did not load are no empty address book: with no delivery point from
    // elsewhere the sheet says so, once, and its refresh asks again; with one it stays quiet.
    void failedAddressReadIsSaid_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("deliveryInOrder");
        QTest::addColumn<QString>("said");
        QTest::newRow("500 with the server's message") << QByteArray(R"({"message":"Warehouse offline"})") << false
                                                       << "Error loading addresses: Warehouse offline";
        // With no body there is no message from the server to quote, so the general sentence takes
        // its place.
        QTest::newRow("500 without a body") << QByteArray() << false
                                            << "Error loading addresses: An error occurred. Please try again.";
        QTest::newRow("delivery point in the order") << QByteArray(R"({"message":"Warehouse offline"})") << true << "";
    }
    void failedAddressReadIsSaid() {
        QFETCH(QByteArray, body);
        QFETCH(bool, deliveryInOrder);
        QFETCH(QString, said);
        TopNotification::resetForTesting();
        // Banners stay for a hundredth of their time, which keeps the test short. That is also why
        // a spy collects them instead of a search for a visible one.
        TopNotification::setTimeFactorForTesting(0.01);
        QStringList banners;
        BannerSpy spy(banners);
        server->on("GET", "/api/addresses", Reply::raw(500, body, "application/json"));
        QVariantMap order{{"id", 6}};
        // Gives the sheet a delivery point that does not depend on the address book; the failed
        // read then costs the user nothing.
        if (deliveryInOrder) {
            order.insert("delivery_lat", 51.0);
            order.insert("delivery_lng", 7.0);
        }
        QWidget host;
        // Stands in the window before the sheet does, so it is there when the first failure is
        // reported.
        new TopNotificationOverlay(&host);
        auto* sheet = new LiveLocationModalState({6, orders::OrderRecord::readAny(order), false}, &host);
        host.resize(400, 500);
        sheet->resize(400, 500);
        host.show();
        // Both reads have to be over: isLoading covers the position, deliveryLoading() the
        // addresses, and either may finish first.
        QTRY_VERIFY(sheet->lastUpdate.has_value() && !sheet->isLoading && !sheet->deliveryLoading());
        if (said.isEmpty()) {
            QVERIFY2(banners.isEmpty(), qPrintable(banners.join(" | ")));
            QCOMPARE(sheet->deliveryLat, std::optional<double>(51.0));
        } else {
            QTRY_COMPARE(banners.value(0), said);
            QVERIFY(!sheet->deliveryLat);
        }
        // The same failure again is not said twice; a read that works places the delivery point.
        const int reads = count("/api/addresses");
        sheet->loadLocation();
        QTRY_VERIFY(count("/api/addresses") > reads && !sheet->isLoading && !sheet->deliveryLoading());
        QCOMPARE(banners.size(), said.isEmpty() ? 0 : 1);
        server->on("GET", "/api/addresses",
                   Reply::json(200, QVariantMap{{"addresses", QVariantList{QVariantMap{{"id", 1}, {"latitude", 48.1}, {"longitude", 11.5}}}}}));
        auto* refresh = sheet->findChild<QWidget*>("liveLocationRefresh");
        QVERIFY(refresh);
        QTest::mouseClick(refresh, Qt::LeftButton, {}, refresh->rect().center());
        // In the row where the order had 51.0 the value changes as well: an address book that
        // loads takes precedence over the point in the order.
        QTRY_COMPARE(sheet->deliveryLat, std::optional<double>(48.1));
        // A read that works adds no banner, so the number stays at one, or at none for the quiet
        // row.
        QCOMPARE(banners.size(), said.isEmpty() ? 0 : 1);
        TopNotification::setTimeFactorForTesting(1.0);
    }

    // An address book that does not answer holds nothing up: the driver's position is shown, its
    // age counts on and the refresh asks for the position again; the late address book still
    // places the delivery point.
    void answersWhileTheAddressesHang() {
        // A held reply is taken in by the server but not sent until releaseHeld(), so the sheet
        // sees a request without an answer.
        server->on("GET", "/api/addresses", Reply::json(200, addressBook()).held());
        server->on("GET", "/api/orders/9/driver-location", driverAt(51.2, 6.8));
        QWidget host;
        auto* sheet = new LiveLocationModalState({9, orders::OrderRecord::readAny(QVariantMap{{"id", 9}}), false}, &host);
        host.resize(400, 500);
        sheet->resize(400, 500);
        host.show();
        QTRY_COMPARE(server->heldCount(), 1);
        QTRY_VERIFY(sheet->hasDriverPosition && !sheet->isLoading);
        // The position has arrived while the addresses are still out, which shows that neither
        // read waits for the other.
        QVERIFY(sheet->deliveryLoading());
        QCOMPARE(sheet->driverLat, 51.2);
        QCOMPARE(sheet->driverLng, 6.8);
        QCOMPARE(markerLabels(*sheet), QStringList{QStringLiteral("●")});
        // The age counts on while the read waits.
        sheet->lastUpdate = QDateTime::currentDateTimeUtc().addSecs(-125);
        QTRY_COMPARE_WITH_TIMEOUT(sheet->statusLabel()->text(), QStringLiteral("2m ago"), 2500);
        QVERIFY(sheet->ageTimer()->isActive());
        // The refresh asks for the position again, not for a second address book.
        const int reads = count("/api/orders/9/driver-location");
        // The second answer differs from the first, 51.3 instead of 51.2, so the check below
        // cannot pass on the old position.
        server->on("GET", "/api/orders/9/driver-location", driverAt(51.3, 6.9));
        auto* refresh = sheet->findChild<QWidget*>("liveLocationRefresh");
        QVERIFY(refresh);
        QTest::mouseClick(refresh, Qt::LeftButton, {}, refresh->rect().center());
        QTRY_VERIFY(count("/api/orders/9/driver-location") > reads && !sheet->isLoading);
        QCOMPARE(sheet->driverLat, 51.3);
        // The first address read is still open, so the refresh leaves it alone and the count stays
        // at 1.
        QCOMPARE(count("/api/addresses"), 1);
        // The age was put at 125 seconds by hand. Reading in seconds again means that the new
        // report has replaced it.
        QVERIFY(sheet->statusLabel()->text().endsWith(QStringLiteral("s ago")));
        server->releaseHeld();
        // The answer belongs to the first request and is still taken, although a refresh has run
        // in between.
        QTRY_COMPARE(sheet->deliveryLat, std::optional<double>(48.1));
        QVERIFY(!sheet->deliveryLoading());
        QCOMPARE(markerLabels(*sheet), (QStringList{QStringLiteral("⌂"), QStringLiteral("●")}));
    }

    // After the time limit the sheet says once that the addresses could not be read and goes on
    // with the driver's position; the refresh asks for the address book again.
    void addressReadOverItsTimeLimitIsSaid() {
        ApiService::setTimeoutScaleForTesting(0.05);   // 10 s → 500 ms
        TopNotification::resetForTesting();
        TopNotification::setTimeFactorForTesting(0.01);
        QStringList banners;
        BannerSpy spy(banners);
        server->on("GET", "/api/addresses", Reply::json(200, addressBook()).held());
        server->on("GET", "/api/orders/9/driver-location", driverAt(51.2, 6.8));
        QWidget host;
        new TopNotificationOverlay(&host);
        auto* sheet = new LiveLocationModalState({9, orders::OrderRecord::readAny(QVariantMap{{"id", 9}}), false}, &host);
        host.resize(400, 500);
        sheet->resize(400, 500);
        host.show();
        // The reply stays held, so it is the client's own limit that ends the read. The text names
        // the time-out, unlike the general sentence for an empty error.
        QTRY_COMPARE(banners.value(0), QStringLiteral("Error loading addresses: The Granivo server did not answer in time. Please try again."));
        QTRY_VERIFY(!sheet->isLoading && !sheet->deliveryLoading());
        QCOMPARE(banners.size(), 1);
        // The time-out ends the address read alone; the position that came in meanwhile stays on
        // the map.
        QVERIFY(sheet->hasDriverPosition);
        QCOMPARE(sheet->driverLat, 51.2);
        QVERIFY(!sheet->deliveryLat);
        QCOMPARE(markerLabels(*sheet), QStringList{QStringLiteral("●")});
        QVERIFY(sheet->statusLabel()->text().endsWith(QStringLiteral("s ago")));
        auto* refresh = sheet->findChild<QWidget*>("liveLocationRefresh");
        QVERIFY(refresh);
        QTest::mouseClick(refresh, Qt::LeftButton, {}, refresh->rect().center());
        // The first read has ended with its time-out, so this time the refresh does send a second
        // one.
        QTRY_COMPARE(count("/api/addresses"), 2);
        QTRY_VERIFY(!sheet->isLoading && !sheet->deliveryLoading());
        // The second read is held too and runs into the same limit. The same failure in a row is
        // told once, so no further banner comes.
        QCOMPARE(banners.size(), 1);
        QVERIFY(sheet->hasDriverPosition);
        TopNotification::setTimeFactorForTesting(1.0);
    }

    // Neither the order nor the server has any point. The sheet must still finish loading and
    // leave the map without markers.
    void noCoordinatesAtAll() {
        LiveLocationModalState sheet({4, orders::OrderRecord::readAny(QVariantMap{{"id", 4}}), true});
        sheet.show();
        // Waits for the request first: before it goes out, isLoading may be false simply because
        // nothing has started.
        QTRY_VERIFY(count("/api/orders/4/driver-location") >= 1);
        QTRY_VERIFY(!sheet.isLoading);
        QCOMPARE(sheet.findChild<QLabel*>("liveLocationStatus")->text(), QStringLiteral("Driver position not available yet"));
        QVERIFY(sheet.mapView()->markers().isEmpty());
    }

    // 0,0 is no position.
    void zeroPositionIsNoPosition() {
        // A successful answer with both coordinates at zero. The flag for success alone must not
        // turn it into a position.
        server->on("GET", "/api/orders/8/driver-location",
                   Reply::json(200, QVariantMap{{"success", true}, {"location", QVariantMap{{"latitude", 0}, {"longitude", 0}}}}));
        LiveLocationModalState sheet({8, orders::OrderRecord::readAny(QVariantMap{{"id", 8}, {"delivery_lat", 51.0}, {"delivery_lng", 7.0}}), false});
        sheet.show();
        QTRY_VERIFY(sheet.lastUpdate.has_value() && !sheet.isLoading);
        QVERIFY(!sheet.hasDriverPosition);
        // The delivery point at 51.0, 7.0 may be on the map; what fails the test is a marker with
        // both coordinates at zero.
        for (const auto& m : sheet.mapView()->markers())
            QVERIFY(m.position.lat != 0 || m.position.lng != 0);
    }

    // An order id counts when it is a whole number other than zero. Text is read with the spaces
    // around it ignored and 57.0 passes as 57, while 5.5 is refused rather than rounded to a
    // different order.
    void orderIds_data() {
        QTest::addColumn<QVariant>("id");
        QTest::addColumn<std::optional<qint64>>("read");
        QTest::newRow("integer") << QVariant(57) << std::optional<qint64>(57);
        QTest::newRow("integer text") << QVariant(" 57 ") << std::optional<qint64>(57);
        QTest::newRow("whole real") << QVariant(57.0) << std::optional<qint64>(57);
        QTest::newRow("fraction") << QVariant(5.5) << std::optional<qint64>();
        QTest::newRow("words") << QVariant("abc") << std::optional<qint64>();
        QTest::newRow("zero") << QVariant(0) << std::optional<qint64>();
        QTest::newRow("absent") << QVariant() << std::optional<qint64>();
    }
    void orderIds() {
        QFETCH(QVariant, id);
        QFETCH(std::optional<qint64>, read);
        QCOMPARE(LiveLocationModalState::liveOrderId(id), read);
    }

    // The server mixes text and numbers, here "51.2" beside 6.8, and both have to be read. Nearby
    // drivers come from a second request, whose parameters are checked as well.
    void reportedPositionAndNearbyDrivers() {
        server->on("GET", "/api/orders/5/driver-location",
                   Reply::json(200, QVariantMap{{"success", true},
                                                {"location", QVariantMap{{"latitude", "51.2"}, {"longitude", 6.8},
                                                                         {"updatedAt", QDateTime::currentDateTimeUtc().addSecs(-30).toString(Qt::ISODate)}}}}));
        server->on("GET", "/api/orders/5/available-drivers",
                   Reply::json(200, QVariantMap{{"success", true},
                                                {"drivers", QVariantList{QVariantMap{{"latitude", 0}, {"longitude", 13.4}, {"username", ""}},
                                                                         QVariantMap{{"name", "Nobody"}}}}}));
        LiveLocationModalState sheet({5, orders::OrderRecord::readAny(QVariantMap{{"id", 5}, {"delivery_lat", 51.0}, {"delivery_lng", 7.0}}), false});
        sheet.show();
        QTRY_VERIFY(sheet.lastUpdate.has_value() && !sheet.isLoading);
        QCOMPARE(sheet.driverLat, 51.2);
        QVERIFY(sheet.hasDriverPosition);
        QVERIFY(sheet.formatLastUpdate().endsWith("s ago"));
        // One of the two is left. A latitude of 0 with a longitude of 13.4 is a real place and
        // stays; the entry without coordinates is dropped. Just the pair 0,0 stands for no
        // position.
        QTRY_COMPARE(sheet.nearbyDrivers.size(), 1);
        // Takes the first matching request. If there is none it returns an empty one, and the
        // comparison of the radius then fails.
        const auto req = [&] {
            for (const auto& r : server->requests())
                if (r.path == "/api/orders/5/available-drivers")
                    return r;
            return FakeHttpServer::Request{};
        }();
        QCOMPARE(req.queryItems().queryItemValue("radius_km"), QStringLiteral("250.0"));
        // The parameter is left out altogether, not sent as false.
        QVERIFY(!req.queryItems().hasQueryItem("include_occupied"));
    }

    void refreshesWhileOpenAndRefusesOverlap() {
        LiveLocationModalState::setTimeScaleForTesting(0.002);   // 30 s → 60 ms
        server->on("GET", "/api/orders/6/driver-location", Reply::json(200, QVariantMap{{"location", QVariantMap{{"latitude", 50}, {"longitude", 8}}}}));
        {
            LiveLocationModalState sheet({6, orders::OrderRecord::readAny(QVariantMap{{"id", 6}}), false});
            sheet.show();
            QTRY_VERIFY(sheet.refreshTimer() && sheet.refreshTimer()->isActive());
            // 30000 ms times 0.002 gives 60 ms, so this checks both the normal interval and that
            // the scale is applied to it.
            QCOMPARE(sheet.refreshTimer()->interval(), 60);
            // The first load and at least two by the timer.
            QTRY_VERIFY(count("/api/orders/6/driver-location") >= 3);
            // While the address read waits, no second one is sent. The timer stops and its last
            // refresh ends first: one begun after the hold would wait out its own time limit.
            sheet.refreshTimer()->stop();
            QTRY_VERIFY(!sheet.isLoading && !sheet.deliveryLoading());
            server->on("GET", "/api/addresses", Reply::json(200, QVariantMap{{"addresses", QVariantList{}}}).held());
            const int before = count("/api/addresses");
            sheet.loadLocation();
            // The second call comes while the first still waits for its answer, so together they
            // may send one address request.
            sheet.loadLocation();
            QTRY_COMPARE(server->heldCount(), 1);
            QCOMPARE(count("/api/addresses"), before + 1);
        }
        // Closed: nothing more is asked. A request sent just before the close may still be on its
        // way to the server; what counts is what comes after that.
        QTest::qWait(60);
        const int after = server->requestCount();
        // More than two intervals of 60 ms. A timer that had outlived the sheet would have sent
        // something by then.
        QTest::qWait(150);
        QCOMPARE(server->requestCount(), after);
    }
};

// Supplies main() with the application object that the widgets and the banner spy rely on.
QTEST_MAIN(TstLiveLocation)
#include "tst_live_location.moc"
