/*
 * Drives the splitting of an order between a driver's vehicle and a new order, through real sheets
 * and a fake server with canned replies. A 30 t order is opened, the consent sheet or the driver
 * request is started on it, buttons are clicked, and then the sheet texts and the recorded
 * requests are compared. Without an auction the driver request itself carries the split; with one,
 * the auction is split first and the driver is requested afterwards. Replies have to be registered
 * before the step that asks for them, and the order sheet has to be open before a split sheet is
 * put over it.
 */
#include <QTest>

#include <QLabel>
#include <QRegularExpression>

#include "auction/auction_section.h"
#include "drivers/driver_find_panel.h"
#include "drivers/driver_request.h"
#include "drivers/driver_split_sheet.h"
#include "l10n/app_localizations.h"
#include "orderdetails/order_details_test_support.h"
#include "services/task_wait.h"
#include "support/test_fixtures.h"

using odtest::Reply;

namespace {
using testfx::labelText;
// The order the tests share: 30 t, which they split into 24 t that fit and 6 t that remain. The
// default id 9 has to agree with the /orders/9 paths registered on the fake server.
QVariantMap t30(QVariant id = 9) {
    return odtest::order(id, "confirmed", {{"movanta", 1}, {"total_quantity", 30}, {"quantity_unit", "t"}});
}
// Saves a picture of the whole window, with a suffix that keeps the light and the dark run from
// overwriting each other. A failed check in here leaves only this helper; the calling test is
// marked as failed but runs on.
void grab(QWidget* w, const QString& name, bool dark) {
    QVERIFY(w);
    QTest::qWait(30);
    QVERIFY(w->window()->grab().save(QStringLiteral(GRANIVO_SCREENSHOT_DIR) + "/" + name + (dark ? "_dark" : "_light") + ".png"));
}
} // namespace

class TstDriverSplit : public QObject {
    Q_OBJECT
private slots:
    // The consent sheet shows both parts and sends nothing until its button is pressed.
    void splitSheetNeedsConsent_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void splitSheetNeedsConsent() {
        QFETCH(bool, dark);
        odtest::DetailsFixture f;
        const QVariantMap order = t30();
        f.serveOrder(order);
        auto* sheet = f.open(order);
        QVERIFY(sheet);
        // Opening the order sheet talks to the server too; the log is emptied so that what follows
        // belongs to the split sheet.
        f.api.server.clearRequests();
        // The last field, the confirm action, stays empty: pressing the button would then send the
        // direct driver request, as the next test shows.
        DriverSplitSheet::show(*sheet, {drivers::NearbyDriver::read(QVariantMap{{"id", 4}, {"name", "Lukas Berger"}, {"estimated_price", 70}}),
                                        dark, "t", 24, 6, {}, {}});
        QWidget* split = f.find(QStringLiteral("driverSplitSheet"));
        QVERIFY(split);
        QCOMPARE(labelText(split, "splitDriverName"), QStringLiteral("Lukas Berger"));
        QCOMPARE(labelText(split, "splitFittingBoxQty"), QStringLiteral("24"));
        QCOMPARE(labelText(split, "splitRemainingBoxQty"), QStringLiteral("6"));
        QCOMPARE(labelText(split, "splitInfo"),
                 QStringLiteral("The remaining 6 t will be posted as a new auction for another driver."));
        grab(split, "driver_split_sheet", dark);
        auto posts = [&] {
            int n = 0;
            for (const auto& r : f.api.server.requests())
                n += r.method == "POST" ? 1 : 0;
            return n;
        };
        QCOMPARE(posts(), 0);
        // Cancel: closed, nothing sent.
        const int open = odtest::DetailsFixture::openSheets();
        odtest::click(split->findChild<NuvexButton*>("splitCancel"));
        QTRY_COMPARE(odtest::DetailsFixture::openSheets(), open - 1);
        QCOMPARE(posts(), 0);
    }

    // Confirmed: one direct request with the split keys (no auction: the request splits), the
    // result sheet with the charge and the new order, and its button opens that order.
    void splitRequestAndResultSheet_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void splitRequestAndResultSheet() {
        QFETCH(bool, dark);
        odtest::DetailsFixture f;
        const QVariantMap order = t30();
        f.serveOrder(order);
        // The reply carries both things the result sheet reports: the charge, and the id 513 of
        // the order that holds the remainder.
        f.api.server.on("POST", odtest::api("/orders/9/select-driver"),
                        Reply::json(200, QVariantMap{{"success", true},
                                                     {"auto_charge", QVariantMap{{"paid", true}, {"amount", 70}, {"method", "wallet"}}},
                                                     {"split", QVariantMap{{"order_id", 513}}}}));
        // The record behind that id. Its parent 500 and part 2 give the number shown to the user,
        // 500.2, in place of the bare id.
        f.api.server.on("GET", odtest::api("/orders/513"),
                        Reply::json(200, QVariantMap{{"success", true},
                                                     {"order", odtest::order(513, "pending", {{"parent_order_id", 500}, {"split_order_part", 2}})}}));
        auto* sheet = f.open(order);
        QVERIFY(sheet);
        DriverSplitSheet::show(*sheet, {drivers::NearbyDriver::read(QVariantMap{{"id", 4}, {"name", "Lukas"}, {"estimated_price", 70}}),
                                        dark, "t", 24, 6, {}, {}});
        QWidget* split = f.find(QStringLiteral("driverSplitSheet"));
        QVERIFY(split);
        odtest::click(split->findChild<NuvexButton*>("splitConfirm"));
        QWidget* result = f.find(QStringLiteral("remainderOrderSheet"));
        QVERIFY(result);
        QCOMPARE(labelText(result, "remainderTitle"), QStringLiteral("Split successful!"));
        QCOMPARE(labelText(result, "remainderCharge"), QStringLiteral("$70.00 charged via Fundara Wallet"));
        QCOMPARE(labelText(result, "remainderOrderTitle"), QStringLiteral("New order #500.2"));
        // The selection still counts as running while the result sheet is up; the flag falls only
        // after that sheet has been answered, which is checked further down.
        QVERIFY(sheet->delivery().isSelectingDriver);
        grab(result, "driver_split_result", dark);
        // Counts the driver requests as well as keeping the body, so that a request sent twice
        // would be noticed.
        int selects = 0;
        QVariantMap body;
        for (const auto& r : f.api.server.requests())
            if (r.path == odtest::api("/orders/9/select-driver")) {
                ++selects;
                body = r.jsonObject();
            }
        QCOMPARE(selects, 1);
        // The request names the part left over, 6, not the 24 that fit. The shipping amount below
        // is the driver's estimated price.
        QCOMPARE(body.value("split_remaining_quantity").toDouble(), 6.0);
        QCOMPARE(body.value("shipping_amount").toDouble(), 70.0);
        auto* open = result->findChild<NuvexButton*>("remainderOpen");
        QVERIFY(open);
        QCOMPARE(open->params().label, QStringLiteral("Open new order & find driver  →"));
        odtest::click(open);
        // The new order opens with some delay, so the window is searched again and again until an
        // order sheet with id 513 turns up.
        QTRY_VERIFY([&] {
            for (auto* s : f.window->findChildren<OrderDetailsModalState*>())
                if (s->order().id == 513)
                    return true;
            return false;
        }());
        QTRY_VERIFY(!sheet->delivery().isSelectingDriver);
        // The first order's sheet must survive the opening of the second.
        QVERIFY(sheet->isShown());
    }

    // After the order was split on its auction, the driver request carries no split keys: the
    // backend would split it again.
    void splitKeysGoOutOnce() {
        odtest::DetailsFixture f;
        const QVariantMap order = t30();
        f.serveOrder(order);
        f.api.server.on("POST", odtest::api("/auctions/12/split-order"),
                        Reply::json(200, QVariantMap{{"success", true}, {"split", QVariantMap{{"overflow_order_id", 31}}}}));
        f.api.server.on("POST", odtest::api("/orders/9/select-driver"), Reply::json(200, QVariantMap{{"success", true}}));
        auto* sheet = f.open(order);
        QVERIFY(sheet);
        // An auction on the order sends the split to the auction's own path; its id 12, given here
        // as text, must match the path registered above.
        sheet->bidding().auction = auction::Auction::read(QVariantMap{{"id", "12"}});
        // The task starts at this call and is kept rather than waited for, because the test has to
        // close the result sheet first. The 1 is the chosen vehicle section, looked for in the
        // request below.
        auto run = DriverRequest::selectDriverDirectlyWithSplit(sheet, drivers::NearbyDriver::read(QVariantMap{{"id", 4}, {"estimated_price", 70}}), 1, "t", 6, 24);
        QWidget* result = f.find(QStringLiteral("remainderOrderSheet"));
        QVERIFY(result);
        // This reply gives only an overflow id and no parent or part, so the title shows the plain
        // number 31.
        QCOMPARE(labelText(result, "remainderOrderTitle"), QStringLiteral("New order #31"));
        odtest::click(result->findChild<NuvexButton*>("remainderClose"));
        test::wait(std::move(run));
        QVariantMap select;
        for (const auto& r : f.api.server.requests())
            if (r.path == odtest::api("/orders/9/select-driver"))
                select = r.jsonObject();
        QVERIFY(!select.contains("split_remaining_quantity"));
        QVERIFY(!select.contains("split_remaining_unit"));
        // Also proves that a driver request was found: with an empty body the two checks above
        // would pass by themselves, but this value would read 0 instead of 1.
        QCOMPARE(select.value("selected_section_index").toInt(), 1);
        QVERIFY(!sheet->delivery().isSelectingDriver);
    }

    // A split that stands with a refused driver request says what happened and offers the driver
    // request again, which then goes out alone.
    void refusedDriverAfterSplitOffersRetry() {
        odtest::DetailsFixture f;
        const QVariantMap order = t30();
        f.serveOrder(order);
        f.api.server.on("POST", odtest::api("/auctions/12/split-order"),
                        Reply::json(200, QVariantMap{{"success", true}, {"split", QVariantMap{{"overflow_order_id", 31}}}}));
        // The queued refusal answers the first driver request; the standing reply registered next
        // answers the retry.
        f.api.server.enqueue("POST", odtest::api("/orders/9/select-driver"),
                             Reply::json(200, QVariantMap{{"success", false}, {"message", "This driver is busy"}}));
        f.api.server.on("POST", odtest::api("/orders/9/select-driver"), Reply::json(200, QVariantMap{{"success", true}}));
        auto* sheet = f.open(order);
        QVERIFY(sheet);
        sheet->bidding().auction = auction::Auction::read(QVariantMap{{"id", 12}});
        // Can be waited for directly, unlike in the test before: the task ends without anybody
        // pressing the retry button.
        test::wait(DriverRequest::selectDriverDirectlyWithSplit(sheet, drivers::NearbyDriver::read(QVariantMap{{"id", 4}}), std::nullopt, "t", 6, 24));
        QWidget* retry = f.find(QStringLiteral("driverRetrySheet"));
        QVERIFY(retry);
        QCOMPARE(labelText(retry, "driverRetryMessage"),
                 QStringLiteral("New order #31 holds the remaining 6 t. The driver request failed: This driver is busy"));
        // The split has changed the order although the driver was refused, so the owner of the
        // sheet is told once.
        QCOMPARE(f.updates, 1);
        odtest::click(retry->findChild<NuvexButton*>("driverRetryButton"));
        QTRY_VERIFY(sheet->delivery().directRequestSent);
        // The retry must keep the driver, id 4, but leave out the split quantity, since the
        // remainder already lives in order 31.
        QVariantMap last = f.api.server.lastRequest().jsonObject();
        QVERIFY(!last.contains("split_remaining_quantity"));
        QCOMPARE(last.value("driver_id").toInt(), 4);
    }

    // The auction's bid acceptance opens the same sheet with its own confirm action.
    void bidAcceptanceUsesTheSheet() {
        odtest::DetailsFixture f;
        const QVariantMap order = t30();
        f.serveOrder(order);
        auto* sheet = f.open(order);
        QVERIFY(sheet);
        // The auction code reaches the sheet through this hook, so it has to be set before it can
        // be called.
        QVERIFY(DriverSheets::installed().showDriverSplitModal);
        double gotFitting = 0, gotRemaining = 0;
        QString gotUnit;
        // The action writes into local variables by reference, so it has to run before the test
        // returns; the wait for the unit below sees to that.
        DriverSheets::installed().showDriverSplitModal(
            *sheet, drivers::NearbyDriver::named("lena"), false, "t", 24, 6, std::nullopt,
            [&](double fitting, double remaining, QString unit) {
                gotFitting = fitting;
                gotRemaining = remaining;
                gotUnit = unit;
            });
        QWidget* split = f.find(QStringLiteral("driverSplitSheet"));
        QVERIFY(split);
        f.api.server.clearRequests();
        odtest::click(split->findChild<NuvexButton*>("splitConfirm"));
        // The unit is the last value the action stores, so once it has arrived the two quantities
        // are there as well.
        QTRY_COMPARE(gotUnit, QStringLiteral("t"));
        QCOMPARE(gotFitting, 24.0);
        QCOMPARE(gotRemaining, 6.0);
        // A confirm action given by the caller replaces the direct driver request, so the button
        // itself must post nothing.
        for (const auto& r : f.api.server.requests())
            QVERIFY(r.method != "POST");
    }

    // Result sheet texts when only an id, or nothing, is known.
    void sheetsFollowLanguageAndLook_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("titleKey");
        QTest::addColumn<QString>("label");   // a label drawn in the text colour (or a shade of it)
        QTest::newRow("consent") << "driverSplitSheet" << "split_order" << "splitDriverName";
        QTest::newRow("result") << "remainderOrderSheet" << "split_successful" << "remainderTitle";
    }
    // Left open in its tab, the consent and the result sheet speak the new language and wear the
    // new look: the same sheet, drawn again in German and dark, its tab named anew.
    void sheetsFollowLanguageAndLook() {
        QFETCH(QString, name);
        QFETCH(QString, titleKey);
        QFETCH(QString, label);
        odtest::DetailsFixture f;
        const QVariantMap order = t30();
        f.serveOrder(order);
        auto* sheet = f.open(order);
        QVERIFY(sheet);
        if (name == u"driverSplitSheet")
            DriverSplitSheet::show(*sheet, {drivers::NearbyDriver::read(QVariantMap{{"id", 4}, {"name", "Lukas Berger"}, {"estimated_price", 70}}),
                                            false, "t", 24, 6, {}, {}});
        else
            DriverSplitSheet::showResult(*sheet, {std::nullopt, false, std::nullopt, "31", "t", 6});
        // The guarded pointer turns null if the sheet is destroyed, which tells a sheet redrawn in
        // place from one that was closed and built anew.
        QPointer<QWidget> shown = f.find(name);
        QVERIFY(shown);
        const int tabs = odtest::DetailsFixture::openSheets();
        // Finds the tab by the widget it holds rather than by its title, which is about to change;
        // an empty text means that no tab holds the sheet.
        const auto tabTitle = [&] {
            for (const DesktopSheetTabEntryPtr& e : GranivoDesktopSheetStackController::instance()->entries())
                if (e->content == shown)
                    return e->title;
            return QString();
        };
        // The colour a label's style sheet gives its text.
        const auto ink = [&] {
            // A redraw may leave several labels with the same name, so the last one that is not
            // hidden is taken.
            QLabel* l = nullptr;
            for (auto* c : shown->findChildren<QLabel*>(label))
                if (!c->isHidden())
                    l = c;
            // The leading group keeps "background-color:" from matching: in "background-color:
            // #fff; color: #000" only the second colour is captured. Without a label or a match
            // the result is an invalid colour, which equals neither black nor white.
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(^|[^-])color: (#[0-9a-fA-F]+)")).match(l ? l->styleSheet() : QString());
            // Its colour without the opacity a hint text adds.
            return m.hasMatch() ? QColor(QColor(m.captured(2)).rgb()) : QColor();
        };
        QCOMPARE(ink(), QColor(Qt::black));
        // A separate German instance supplies the expected texts, independent of the locale the
        // application has set.
        const AppLocalizations de{AppLocale(QStringLiteral("de"))};
        AppLocalizations::setCurrentLocale(AppLocale(QStringLiteral("de")));
        // The event goes through the queue and is deleted by Qt after delivery. The sheet
        // therefore changes only once the event loop runs, which is why the checks below retry.
        QCoreApplication::postEvent(qApp, new QEvent(QEvent::LanguageChange));
        QTRY_COMPARE(shown ? shown->windowTitle() : QString(), de.t(titleKey));
        QTRY_COMPARE(tabTitle(), de.t(titleKey));
        const QString closeName = name == u"driverSplitSheet" ? QStringLiteral("splitCancel") : QStringLiteral("remainderClose");
        const auto closeLabel = [&] {
            for (auto* b : shown->findChildren<NuvexButton*>(closeName))
                if (!b->isHidden())
                    return b->params().label;
            return QString();
        };
        // The two sheets word this button differently: the consent sheet cancels, the result sheet
        // closes.
        QTRY_COMPARE(closeLabel(), name == u"driverSplitSheet" ? de.cancel() : de.close());
        NuvexTheme::setAppBrightness(NuvexBrightness::Dark);
        QTRY_COMPARE(ink(), QColor(Qt::white));
        QVERIFY(shown);
        // The redraw must neither open another tab nor close one.
        QCOMPARE(odtest::DetailsFixture::openSheets(), tabs);
        // Locale and brightness hold for the whole process, so they are set back for the tests
        // that follow and compare English texts.
        AppLocalizations::setCurrentLocale(AppLocale(QStringLiteral("en")));
        NuvexTheme::setAppBrightness(NuvexBrightness::Light);
        QCoreApplication::postEvent(qApp, new QEvent(QEvent::LanguageChange));
        // Lets the posted event reach the sheet while the fixture still exists.
        QTest::qWait(0);
    }

    void resultTexts_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("button");
        QTest::newRow("id only") << "77" << "New order #77" << "Open order #77";
        // With no id there is nothing to open; the empty button text stands for a button that is
        // absent.
        QTest::newRow("nothing") << QString() << "New order created" << "";
    }
    void resultTexts() {
        QFETCH(QString, id);
        QFETCH(QString, title);
        QFETCH(QString, button);
        odtest::DetailsFixture f;
        const QVariantMap order = t30();
        f.serveOrder(order);
        auto* sheet = f.open(order);
        QVERIFY(sheet);
        // The result sheet is built without being shown, so the test owns it. Being declared after
        // the fixture, it is destroyed before the order sheet it was built for.
        std::unique_ptr<QWidget> result(DriverSplitSheet::buildResult(
            *sheet, {drivers::AutoCharge::read({{"paid", true}, {"amount", 12}, {"method", "card"}}), false, std::nullopt, id, "t", 6}));
        QCOMPARE(labelText(result.get(), "remainderOrderTitle"), title);
        QCOMPARE(labelText(result.get(), "remainderCharge"), QStringLiteral("$12.00 charged via **** "));
        auto* open = result->findChild<NuvexButton*>("remainderOpen");
        // A missing button is turned into an empty text, so one comparison serves both rows.
        QCOMPARE(open ? open->params().label : QString(), button);
        QVERIFY(result->findChild<NuvexButton*>("remainderClose"));
    }
};

QTEST_MAIN(TstDriverSplit)
#include "tst_driver_split.moc"
