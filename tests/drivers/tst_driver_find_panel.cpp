/*
 * Checks the find-driver panel of an order sheet: which rows, counts, notices and buttons it shows
 * for a given delivery state, and how taps and failed loads change that state. The usual path is
 * to serve an order, open the sheet on it, write into sheet->delivery() and call
 * DriverFindPanel::buildFindDriverUI. After changing the state a test builds the panel again and
 * reads the new one. Widgets are found by object name, so renaming one in the panel breaks its
 * test. Locale and app brightness are shared by the whole process, and tests that change them set
 * them back.
 */
#include <QSignalSpy>
#include <QTest>

#include <QLabel>
#include <QVBoxLayout>

#include "drivers/driver_find_panel.h"
#include "drivers/driver_loads.h"
#include "kit/nuvex_button.h"
#include "l10n/app_localizations.h"
#include "services/task_wait.h"
#include "auction/auction_test_support.h"
#include "orderdetails/order_details_test_support.h"
#include "support/focus_ring.h"
#include "support/test_fixtures.h"
#include "drivers/driver_test_support.h"

namespace {
using drivertest::recordsOf;
// Raw maps, used in two ways: sampleDrivers() turns them into records, and the retry test sends
// them as the server's JSON answer. Bruno is the only busy driver and the only one with
// distance_km instead of distance_total_km. Tests pick drivers by position, at(1) for Bruno and
// at(2) for Carla, so reordering the entries changes what they check.
QVariantList sampleDriverMaps() {
    return {
        QVariantMap{{"id", 1}, {"username", " anna "}, {"rating", 4.66}, {"vehicle_type", "reefer"},
                    {"distance_total_km", 42}, {"price_per_km", 1.2}, {"sections_count", 4}, {"free_sections", 2}},
        QVariantMap{{"id", 2}, {"name", "Bruno"}, {"busy", true}, {"distance_km", 5}},
        QVariantMap{{"id", 3}, {"name", "Carla"}, {"distance_total_km", 12}, {"estimated_price", 90}},
    };
}
QList<drivers::NearbyDriver> sampleDrivers() { return recordsOf(sampleDriverMaps()); }
// findChildren walks children in the order they were added to their parent, so the list mirrors
// the order of the rows. Comparing it whole checks both which drivers are shown and how they are
// sorted.
QStringList rowIds(QWidget* panel) {
    QStringList ids;
    for (auto* w : panel->findChildren<QWidget*>("driverRow"))
        ids << w->property("driverId").toString();
    return ids;
}
using testfx::labelText;
} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot without that ending, which then runs once per row and reads the row with QFETCH.
class TstDriverFindPanel : public QObject {
    Q_OBJECT
private slots:
    // The panel of a confirmed order sits inside the sheet's delivery block; building it once must
    // not make the sheet build itself again.
    void opensInsideConfirmedOrder_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void opensInsideConfirmedOrder() {
        QFETCH(bool, dark);
        auctiontest::AuctionFixture f;
        NuvexTheme::setAppBrightness(dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
        const QVariantMap order = auctiontest::movantaOrder();
        f.serveOrder(order);
        // The order has no auction, so the sheet is expected to settle on auctionChoosingView,
        // where the mode selector is looked up next.
        f.serveAuction(hometest::obj({{"success", true}, {"auction", QVariant()}}));
        auto* sheet = f.openLoaded(order);
        QVERIFY(sheet);
        QTRY_COMPARE(auctiontest::AuctionFixture::viewName(sheet), QStringLiteral("auctionChoosingView"));
        auto* selector = f.find<QWidget>(QStringLiteral("driverModeSelector"));
        QVERIFY(selector);
        // The spy starts after the brightness was set, so it counts just what opening the panel
        // causes. The count must still be 0 at the end: building one panel must not announce a
        // theme change to the whole app.
        QSignalSpy global(NuvexTheme::instance(), &NuvexTheme::changed);
        // The selector is a single widget, so the position of the click decides the mode. Three
        // quarters of the width lies in the right half, which selects findDriver.
        QTest::mouseClick(selector, Qt::LeftButton, {}, QPoint(selector->width() * 3 / 4, selector->height() / 2));
        QTRY_COMPARE(sheet->delivery().driverMode, QStringLiteral("findDriver"));
        // QPointer turns null by itself when the widget is deleted. A plain pointer would dangle,
        // and the checks below could not tell a rebuilt panel from a living one.
        QPointer<QWidget> panel = f.find<QWidget>(QStringLiteral("findDriverPanel"));
        QVERIFY(panel);
        // Settled: the same panel is still the one shown after the loop has run a while.
        QTRY_VERIFY(!sheet->delivery().isLoadingDrivers);
        // Looked up again because the end of the load may have replaced the panel. From here on
        // the same widget has to outlive five rounds of the event loop; a sheet that kept
        // rebuilding itself would delete it and leave the pointer null.
        panel = f.find<QWidget>(QStringLiteral("findDriverPanel"));
        QVERIFY(panel);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QVERIFY(panel);
        QVERIFY(panel->isVisible());
        QCOMPARE(global.count(), 0);
        // Asks for the theme as the panel sees it, so a panel that falls back to light colours in
        // a dark app fails here.
        QCOMPARE(NuvexTheme::isLight(panel), !dark);
        // Without this the dark row would leave the app dark for the tests that run after it.
        NuvexTheme::setAppBrightness(NuvexBrightness::Light);
    }

    void listsCountsAndSorts() {
        odtest::DetailsFixture f;
        const QVariantMap order = odtest::order(9, "pending");
        f.serveOrder(order);
        auto* sheet = f.open(order);
        QVERIFY(sheet);
        sheet->delivery().availableDrivers = sampleDrivers();
        // The caller owns the returned panel. The pointer is declared after the fixture, so the
        // panel is deleted while the fixture still exists.
        std::unique_ptr<QWidget> panel(DriverFindPanel::buildFindDriverUI(*sheet, false));
        // Free only by default: Bruno (occupied) is hidden; by wagon, then free, then distance.
        QCOMPARE(rowIds(panel.get()), (QStringList{"3", "1"}));
        // The counts are taken after the free-only filter. Bruno is already gone, so the header
        // says 2 drivers and 0 occupied, not 3 and 1.
        QCOMPARE(labelText(panel.get(), "driverCounts"), QStringLiteral("2 drivers • 2 free • 0 occupied"));
        QCOMPARE(labelText(panel.get(), "driverRequiredWagon"), QStringLiteral("Required wagon: Unknown"));

        sheet->delivery().freeDriversOnly = false;
        sheet->delivery().driverSort = "distance";
        panel.reset(DriverFindPanel::buildFindDriverUI(*sheet, false));
        // By distance alone: Bruno 5, Carla 12, Anna 42. Being busy does not push Bruno back under
        // this key, and his distance_km counts just like the others' distance_total_km.
        QCOMPARE(rowIds(panel.get()), (QStringList{"2", "3", "1"}));
        QCOMPARE(labelText(panel.get(), "driverCounts"), QStringLiteral("3 drivers • 2 free • 1 occupied"));

        // A tap on a chip sets the key.
        auto* chip = panel->findChild<QWidget*>("driverSort_status");
        QVERIFY(chip);
        // Shown before the click so that the chip is laid out and its centre is a real point on
        // it.
        panel->show();
        QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center());
        QTRY_COMPARE(sheet->delivery().driverSort, QStringLiteral("status"));
    }

    // The header's counts and the list's title, each word agreeing with its number in the buyer's
    // language.
    void countsAgreeWithTheirNumbers_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("counts");
        QTest::addColumn<QString>("title");
        // The numbers 3, 2 and 1 call for different word forms. Russian shows it best: 3 takes
        // "водителя", while 1 takes the singular "занятый"; Greek likewise has a plural for 2 and
        // a singular for 1.
        QTest::newRow("English") << "en" << "3 drivers • 2 free • 1 occupied" << "3 Available Drivers";
        QTest::newRow("German") << "de" << "3 Fahrer • 2 frei • 1 belegt" << "3 verfügbare Fahrer";
        QTest::newRow("Greek") << "el" << "3 οδηγοί • 2 ελεύθεροι • 1 κατειλημμένος" << "3 διαθέσιμοι οδηγοί";
        QTest::newRow("Russian") << "ru" << "3 водителя • 2 свободных • 1 занятый" << "3 доступных водителя";
    }
    void countsAgreeWithTheirNumbers() {
        QFETCH(QString, language);
        QFETCH(QString, counts);
        QFETCH(QString, title);
        AppLocalizations::setCurrentLocale(AppLocale(language));
        // A failing QCOMPARE returns from the function at once, so the locale is restored by a
        // guard and not by a last line. The guard is declared before the fixture and therefore
        // runs after the fixture is gone.
        const auto english = qScopeGuard([] { AppLocalizations::setCurrentLocale(AppLocale(QStringLiteral("en"))); });
        odtest::DetailsFixture f;
        const QVariantMap order = odtest::order(9, "pending");
        f.serveOrder(order);
        auto* sheet = f.open(order);
        QVERIFY(sheet);
        sheet->delivery().availableDrivers = sampleDrivers();
        sheet->delivery().freeDriversOnly = false;
        std::unique_ptr<QWidget> panel(DriverFindPanel::buildFindDriverUI(*sheet, false));
        QCOMPARE(labelText(panel.get(), "driverCounts"), counts);
        QCOMPARE(labelText(panel.get(), "driverListTitle"), title);
    }

    // An empty list says why and offers a way on: busy drivers shown, or the auction.
    void emptyListSaysWhyAndOffersAWayOn() {
        odtest::DetailsFixture f;
        const QVariantMap order = odtest::order(9, "pending");
        f.serveOrder(order);
        auto* sheet = f.open(order);
        QVERIFY(sheet);
        // One driver, and he is busy: the list has an entry, but the free-only filter leaves no
        // row. The reason must then blame the filter and not the search radius.
        sheet->delivery().availableDrivers = recordsOf({QVariantMap{{"id", 7}, {"username", "eva"}, {"busy", true}}});
        sheet->delivery().freeDriversOnly = true;
        std::unique_ptr<QWidget> panel(DriverFindPanel::buildFindDriverUI(*sheet, false));
        QCOMPARE(labelText(panel.get(), "driverEmptyReason"), QStringLiteral("Every driver nearby with the right wagon is busy right now."));
        // Calling the handler directly needs no visible panel. It only has to flip the flag; the
        // row for driver 7 is then checked on a newly built panel.
        panel->findChild<NuvexButton*>("driverShowBusy")->params().onPressed();
        QVERIFY(!sheet->delivery().freeDriversOnly);
        panel.reset(DriverFindPanel::buildFindDriverUI(*sheet, false));
        QCOMPARE(rowIds(panel.get()), QStringList{"7"});

        // With no driver at all the filter is not the cause, so the text names the search radius
        // and a new search is offered.
        sheet->delivery().availableDrivers.clear();
        panel.reset(DriverFindPanel::buildFindDriverUI(*sheet, false));
        QCOMPARE(labelText(panel.get(), "driverEmptyReason"), QStringLiteral("No driver was found within 500 km."));
        QVERIFY(panel->findChild<NuvexButton*>("driverSearchAgain"));
        // Set first so that the change to "auction" can only come from the button.
        sheet->delivery().driverMode = QStringLiteral("findDriver");
        panel->findChild<NuvexButton*>("driverUseAuction")->params().onPressed();
        QCOMPARE(sheet->delivery().driverMode, QStringLiteral("auction"));
    }

    void occupiedTapOnlyInforms() {
        odtest::DetailsFixture f;
        const QVariantMap order = odtest::order(9, "pending");
        f.serveOrder(order);
        auto* sheet = f.open(order);
        QVERIFY(sheet);
        const int before = odtest::DetailsFixture::openSheets();
        DriverFindPanel::onDriverTap(*sheet, sampleDrivers().at(1), false);
        QTRY_COMPARE(f.banner(), QStringLiteral("This driver is currently occupied"));
        // Compared after the banner has appeared, when the tap has been handled. Checked earlier,
        // an unchanged number could just mean that nothing had happened yet.
        QCOMPARE(odtest::DetailsFixture::openSheets(), before);
        // A free driver without capacity data goes straight to the confirmation.
        DriverFindPanel::onDriverTap(*sheet, sampleDrivers().at(2), false);
        QTRY_VERIFY(f.window->findChild<QWidget*>("driverConfirmSheet"));
    }

    // The confirmation names the suggested split in the buyer's language.
    void confirmationSaysTheSplit_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("English") << "en" << "Split suggested: 18 t fit, 12 t as new order.";
        QTest::newRow("German") << "de" << "Aufteilung vorgeschlagen: 18 t passen, 12 t als neue Bestellung.";
        QTest::newRow("Russian") << "ru" << "Предложено разделение: 18 t помещается, 12 t — новым заказом.";
    }
    void confirmationSaysTheSplit() {
        QFETCH(QString, language);
        QFETCH(QString, sentence);
        AppLocalizations::setCurrentLocale(AppLocale(language));
        const auto english = qScopeGuard([] { AppLocalizations::setCurrentLocale(AppLocale(QStringLiteral("en"))); });
        odtest::DetailsFixture f;
        QVariantMap order = odtest::order(9, "pending");
        // 30 t ordered and 18 fitting leave 12 for the new order, the two numbers in every
        // expected sentence. The driver states fitting_qty without a unit, so 18 is taken in the
        // order's unit, t.
        order.insert("total_quantity", 30);
        order.insert("quantity_unit", "t");
        f.serveOrder(order);
        auto* sheet = f.open(order);
        QVERIFY(sheet);
        DriverFindPanel::showRegularDriverConfirmation(*sheet, drivers::NearbyDriver::read(QVariantMap{{"id", 3}, {"name", "Carla"}, {"fitting_qty", 18}}),
                                                       false, std::nullopt);
        QWidget* confirm = nullptr;
        // The assignment sits inside the condition, so each retry searches again and the pointer
        // is set once the sheet has appeared.
        QTRY_VERIFY((confirm = f.window->findChild<QWidget*>("driverConfirmSheet")));
        QStringList texts;
        for (auto* l : confirm->findChildren<QLabel*>())
            texts << l->text();
        // One label has to hold the whole sentence. On failure the message lists all label texts,
        // which shows what was said instead.
        QVERIFY2(texts.contains(sentence), qPrintable(texts.join(QStringLiteral(" | "))));
    }

    void nothingBelowHeaderWhenAllOccupied() {
        odtest::DetailsFixture f;
        const QVariantMap order = odtest::order(9, "pending");
        f.serveOrder(order);
        auto* sheet = f.open(order);
        QVERIFY(sheet);
        // The free-only default removes the only driver before counting, so even the occupied
        // count is 0. Without rows there is nothing to sort, and the sort chips are left out.
        sheet->delivery().availableDrivers = {sampleDrivers().at(1)};
        std::unique_ptr<QWidget> panel(DriverFindPanel::buildFindDriverUI(*sheet, false));
        QCOMPARE(labelText(panel.get(), "driverCounts"), QStringLiteral("0 drivers • 0 free • 0 occupied"));
        QVERIFY(!panel->findChild<QWidget*>("driverSort_wagon"));
        QVERIFY(!panel->findChild<QWidget*>("driverAssignedCard"));
    }

    // The server assigns a driver chosen directly at once: the panel says he is selected, in a
    // success's green that reads on either page, and nothing says a request is pending.
    void assignedDriverIsSaidSo_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("fromThisSheet");   // else the order came with its driver
        QTest::newRow("light, chosen here") << false << true;
        QTest::newRow("dark, order with a driver") << true << false;
    }
    void assignedDriverIsSaidSo() {
        QFETCH(bool, dark);
        QFETCH(bool, fromThisSheet);
        odtest::DetailsFixture f;
        const QVariantMap order = odtest::order(9, "pending");
        f.serveOrder(order);
        auto* sheet = f.open(order);
        QVERIFY(sheet);
        // Two independent ways lead to the same card: the flag this sheet sets after a direct
        // choice, and a driver id on the order itself. The second goes through the store under id
        // 9, the id of the order the sheet shows.
        if (fromThisSheet)
            sheet->delivery().directRequestSent = true;
        else
        {
            orders::OrderEdit assigned;
            assigned.driverId = QStringLiteral("70");
            QVERIFY(OrdersStore::instance()->edit(9, assigned));
        }
        std::unique_ptr<QWidget> panel(DriverFindPanel::buildFindDriverUI(*sheet, dark));
        QVERIFY(panel->findChild<QWidget*>("driverAssignedCard"));
        auto* title = panel->findChild<QLabel*>("driverAssignedTitle");
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("✓ Driver Selected"));
        QStringList texts;
        for (auto* l : panel->findChildren<QLabel*>())
            texts << l->text();
        QVERIFY(texts.contains(QStringLiteral("A driver has been assigned to your order")));
        // Every label is searched, not just the card's title, so wording for a pending request
        // fails wherever it stands in the panel.
        for (const QString& t : texts) {
            QVERIFY2(!t.contains(QStringLiteral("confirming")), qPrintable(t));
            QVERIFY2(!t.contains(QStringLiteral("Processing")), qPrintable(t));
        }
        // Green on its page, at least 4.5:1 against it.
        const QColor shown = QColor(title->styleSheet().section(QStringLiteral("color: "), 1).section(QLatin1Char(';'), 0, 0));
        // The colour is cut out of the title's style sheet, from the first "color: " up to the
        // next semicolon. If none can be read, the QColor is invalid with all channels 0, and
        // green is then not greater than red, so this fails too.
        QVERIFY2(shown.green() > shown.red() && shown.green() > shown.blue(), qPrintable(shown.name()));
        const QColor page = dark ? QColor(Qt::black) : QColor(Qt::white);
        QVERIFY2(focusring::contrast(shown, page) >= 4.5, qPrintable(shown.name()));
    }

    // A failed load says so where the drivers would be, in one sentence, with a retry that
    // loads them; the list from before is not shown as the current one.
    void loadFailureTakesTheListsPlace_data() {
        QTest::addColumn<int>("status");   // 0: the connection drops
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("sentence");
        // A message in the body is quoted after the prefix. Without one a general sentence stands
        // alone, and a dropped connection, which has no HTTP status, gets its own explanation.
        QTest::newRow("500 with server message") << 500 << QByteArray(R"({"message":"Warehouse offline"})")
                                                 << "Error loading data: Warehouse offline";
        QTest::newRow("500 without body") << 500 << QByteArray() << "An error occurred. Please try again.";
        QTest::newRow("network failure") << 0 << QByteArray() << "Error loading data: The Granivo server cannot be reached. Check your connection and try again.";
    }
    void loadFailureTakesTheListsPlace() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, sentence);
        odtest::DetailsFixture f;
        const QVariantMap order = odtest::order(9, "pending");
        f.serveOrder(order);
        const QString path = odtest::api("/orders/9/available-drivers");
        f.api.server.on("GET", path, status == 0 ? odtest::Reply::dropConnection()
                                                 : odtest::Reply::raw(status, body, "application/json"));
        auto* sheet = f.open(order);
        QVERIFY(sheet);
        // Puts an earlier result in place, so the empty row list below shows that old drivers are
        // hidden after a failure and were not simply missing.
        sheet->delivery().availableDrivers = sampleDrivers();
        test::wait(driverloads::loadAvailableDrivers(driverloads::hostFor(*sheet)));
        QCOMPARE(sheet->delivery().driversLoadFailure, sentence);
        std::unique_ptr<QWidget> panel(DriverFindPanel::buildFindDriverUI(*sheet, false));
        QCOMPARE(labelText(panel.get(), "driverLoadFailureText"), sentence);
        QVERIFY(rowIds(panel.get()).isEmpty());
        // Answers the same path with success from now on, so the retry button meets a server that
        // works again.
        f.api.server.on("GET", path, odtest::Reply::json(200, QVariantMap{{"success", true}, {"drivers", sampleDriverMaps()}}));
        auto* retry = panel->findChild<NuvexButton*>("driverLoadRetry");
        QVERIFY(retry);
        panel->show();
        QTest::mouseClick(retry, Qt::LeftButton, {}, retry->rect().center());
        QTRY_COMPARE(sheet->delivery().availableDrivers.size(), 3);
        // The click only starts the load. The failure text and the new panel are read after the
        // loading flag has dropped.
        QTRY_VERIFY(!sheet->delivery().isLoadingDrivers);
        QVERIFY(sheet->delivery().driversLoadFailure.isEmpty());
        panel.reset(DriverFindPanel::buildFindDriverUI(*sheet, false));
        QVERIFY(!panel->findChild<QWidget*>("driverLoadFailure"));
        QCOMPARE(rowIds(panel.get()), (QStringList{"3", "1"}));
    }

    // The server found no point for the delivery address: the panel says so where the drivers
    // would be, shows no distance or price, and the order gets no point made up for it.
    void unlocatedAddressShowsNoDistanceOrPrice() {
        odtest::DetailsFixture f;
        const QVariantMap order = odtest::order(9, "pending");
        f.serveOrder(order);
        // The reply is a success with a pickup point and a driver, yet delivery_located is false.
        // That flag alone must be treated like a failed load: the sentence lands in
        // driversLoadFailure and Carla gets no row.
        f.api.server.on("GET", odtest::api("/orders/9/available-drivers"),
                        odtest::Reply::json(200, QVariantMap{{"success", true}, {"delivery_located", false}, {"pickup_lat", 48.21}, {"pickup_lng", 16.37},
                                                             {"drivers", QVariantList{QVariantMap{{"id", 3}, {"name", "Carla"}, {"vehicle_type", "reefer"}}}}}));
        auto* sheet = f.open(order);
        QVERIFY(sheet);
        test::wait(driverloads::loadAvailableDrivers(driverloads::hostFor(*sheet)));
        const QString sentence = QStringLiteral("This address could not be located, so no distance or price can be shown.");
        QCOMPARE(sheet->delivery().driversLoadFailure, sentence);
        // Compares each spelling of the coordinates with the order as it was served, so neither
        // the pickup point nor a default may be written in as the delivery point.
        for (const char* k : {"delivery_lat", "delivery_lng", "delivery_latitude", "delivery_longitude"})
            QCOMPARE(sheet->order().fields.value(QLatin1String(k)), order.value(QLatin1String(k)));
        std::unique_ptr<QWidget> panel(DriverFindPanel::buildFindDriverUI(*sheet, false));
        QCOMPARE(labelText(panel.get(), "driverLoadFailureText"), sentence);
        QVERIFY(rowIds(panel.get()).isEmpty());
        for (auto* l : panel->findChildren<QLabel*>()) {
            QVERIFY2(!l->text().contains(QLatin1Char('$')), qPrintable(l->text()));
            QVERIFY2(!l->text().contains(QStringLiteral(" km")), qPrintable(l->text()));
        }
    }

    void screenshots_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void screenshots() {
        QFETCH(bool, dark);
        odtest::DetailsFixture f;
        const QVariantMap order = odtest::order(9, "pending");
        f.serveOrder(order);
        auto* sheet = f.open(order);
        QVERIFY(sheet);
        sheet->delivery().availableDrivers = sampleDrivers();
        sheet->delivery().freeDriversOnly = false;
        sheet->delivery().requiredWagonType = QString();
        QWidget frame;
        // The theme is overridden for this frame, so no app-wide brightness has to be restored.
        // The palette is set as well, because it paints the page behind the panel.
        NuvexTheme::setOverride(&frame, dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
        QPalette palette = frame.palette();
        palette.setColor(QPalette::Window, dark ? Qt::black : Qt::white);
        frame.setPalette(palette);
        frame.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&frame);
        // The layout makes the panel a child of the frame, which deletes it, so no unique_ptr is
        // used here. The stretch below takes the spare height and keeps the panel at the top.
        layout->addWidget(DriverFindPanel::buildFindDriverUI(*sheet, dark));
        layout->addStretch(1);
        frame.resize(420, 760);
        frame.show();
        // The picture is taken after the window is exposed and has had 50 ms to settle. It is only
        // saved, not compared with a reference, so a changed look does not fail the test.
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QTest::qWait(50);
        const QString path = QStringLiteral(GRANIVO_SCREENSHOT_DIR) + "/find_driver_panel_" + (dark ? "dark" : "light") + ".png";
        QVERIFY(frame.grab().save(path));
    }
};

// The class uses widgets, so it needs the main function with a full application object. As it is
// declared in a .cpp file, its moc output is included at the end.
QTEST_MAIN(TstDriverFindPanel)
#include "tst_driver_find_panel.moc"
