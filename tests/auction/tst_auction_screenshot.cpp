// Screenshots of the delivery block: an active auction with bids, the start panel and the bids
// sheet, each light and dark.

#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "auction_test_support.h"
#include "auction/bids_sheet.h"

using namespace auctiontest;

namespace {
// The QVERIFY checks return only from this helper: a failed grab or save marks the test as failed,
// yet the caller carries on. The directory macro must be a string literal, since it is joined to
// "/" at compile time.
void shoot(QWidget* window, const QString& name) {
    QDir().mkpath(GRANIVO_SCREENSHOT_DIR);
    const QImage image = window->grab().toImage();
    QVERIFY(!image.isNull());
    QVERIFY(image.save(QStringLiteral(GRANIVO_SCREENSHOT_DIR "/") + name + QStringLiteral(".png")));
}

// The three bids differ in what they carry: the first is nearly complete, the second is priced per
// km and uses the keys rating and total_deliveries instead of avg_rating and completed_deliveries,
// and the third has little beyond a name.
QVariantList sampleBids() {
    return {bid(1, 180, {{"driver_username", "lena"}, {"avg_rating", 4.8}, {"review_count", 23}, {"completed_deliveries", 140},
                         {"estimated_delivery_time", 45}, {"vehicle_type", "Tautliner 24 t"}, {"message", "Can load tomorrow at 8."}}),
            bid(2, 2.4, {{"driver_username", "jonas"}, {"price_type", "per_km"}, {"rating", 4.2}, {"review_count", 5}, {"total_deliveries", 31}}),
            bid(3, 240, {{"driver_username", "amir"}})};
}
}  // namespace

class TestAuctionScreenshot : public QObject {
    Q_OBJECT

private slots:
    void screens_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("screen");
        QTest::newRow("active light") << false << "active";
        QTest::newRow("active dark") << true << "active";
        QTest::newRow("bids light") << false << "bids";
        QTest::newRow("bids dark") << true << "bids";
        QTest::newRow("start light") << false << "start";
        QTest::newRow("start dark") << true << "start";
    }
    void screens() {
        QFETCH(bool, dark);
        QFETCH(QString, screen);
        // Brightness and palette apply to the whole application, so both are set before the
        // fixture builds its widgets.
        NuvexTheme::setAppBrightness(dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
        QApplication::setPalette(NuvexTheme::palette(dark ? NuvexBrightness::Dark : NuvexBrightness::Light));
        {
            AuctionFixture f;
            // A reply without an auction leads to the start panel. The other screens get one with
            // 754 seconds left, which is 12:34.
            if (screen == "start")
                f.serveAuction(obj({{"success", true}}));
            else
                f.serveAuction(obj({{"success", true}, {"auction", activeAuction(754)}, {"bids", sampleBids()}}));
            OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
            QVERIFY(sheet);
            QTRY_VERIFY(!AuctionFixture::viewName(sheet).isEmpty());
            if (screen == "active") {
                sheet->bidding().zentoPickEnabled = true;
                sheet->rebuild();
            }
            if (screen == "bids") {
                click(button(sheet, "viewDriversButton"));
                QVERIFY(f.find<BidsSheet>("bidsSheet"));
            } else {
                settle();
                QWidget* slot = child<QWidget>(sheet, "driverAuctionSlot");
                QVERIFY(slot);
                auto* scroll = sheet->findChild<QScrollArea*>("orderDetailsScroll");
                // Moves the block's top to 8 pixels below the upper edge: a block at y 600 scrolls
                // to 592. The scroll bar clamps values outside its range.
                if (scroll)
                    scroll->verticalScrollBar()->setValue(slot->mapTo(scroll->widget(), QPoint(0, 0)).y() - 8);
            }
            QTest::qWait(60);
            shoot(f.window.get(), QStringLiteral("auction_%1_%2").arg(screen, dark ? "dark" : "light"));
        }
        // The inner scope has ended, so the fixture is gone before the application turns light
        // again.
        NuvexTheme::setAppBrightness(NuvexBrightness::Light);
        QApplication::setPalette(NuvexTheme::palette(NuvexBrightness::Light));
    }
};

QTEST_MAIN(TestAuctionScreenshot)
#include "tst_auction_screenshot.moc"
