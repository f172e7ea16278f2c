// The Orders page with eight orders, one of them split into two transports, in the light and the
// dark theme; and its sort sheet.

#include <QDir>
#include <QTest>

#include "support/settle.h"
#include "orders/orders_page_sheets.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_theme.h"
#include "orders_test_support.h"

using namespace orderstest;

namespace {
// Renders the Orders page from fixed orders, once per theme, and saves the images to the
// screenshot directory. Each run sets the theme, the clock and the display formats before it
// builds the page, since these decide what is drawn. The page is grabbed first, then the sort
// sheet in the fixture's window, with a settle before each grab. A few checks on card count,
// headline and background guard against saving a wrong picture.
QVariantList eightOrders() {
    const auto items = [](std::initializer_list<std::tuple<const char*, double, double>> list) {
        QVariantList out;
        for (const auto& [name, qty, price] : list)
            out << item(name, qty, price);
        return out;
    };
    // The split order adds up: 1038 holds 20 at 120, which is 2400, and its parts 1039 and 1040
    // hold 12 and 8, which is 1440 plus 960.
    return {
        order(1042, "pending", "2025-03-10T08:15:00Z", 1840,
              {{"items", items({{"Malting Barley", 4, 320}, {"Winter Wheat", 2, 280}, {"Rye Flour", 1.5, 120},
                                {"Oat Flakes", 3, 60}, {"Spelt Grain", 1, 80}})}}),
        order(1043, "confirmed", "2025-03-09T16:40:00Z", 960, {{"payment_status", "paid"},
                                                               {"items", items({{"Sunflower Oil", 12, 80}})}}),
        order(1038, "confirmed", "2025-03-04T09:00:00Z", 2400,
              {{"split_order", true}, {"items", items({{"Durum Semolina", 20, 120}})}}),
        order(1039, "shipped", "2025-03-05T11:30:00Z", 1440,
              {{"parent_order_id", 1038}, {"split_order_part", 1}, {"items", items({{"Durum Semolina", 12, 120}})}}),
        order(1040, "pending", "2025-03-05T11:31:00Z", 960,
              {{"parent_order_id", 1038}, {"split_order_part", 2}, {"items", items({{"Durum Semolina", 8, 120}})}}),
        order(1021, "delivered", "2025-02-12T07:20:00Z", 615.5, {{"items", items({{"Buckwheat", 5, 123.1}})}}),
        order(1017, "cancelled", "2025-02-02T13:00:00Z", 210, {{"items", items({{"Millet", 2, 105}})}}),
        order(1009, "ready_for_pickup", "2025-01-20T10:00:00Z", 388, {{"items", items({{"Honey", 8, 48.5}})}}),
    };
}
} // namespace

class TestOrdersScreenshot : public QObject {
    Q_OBJECT

private slots:
    void page_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("file");
        QTest::newRow("light") << false << "orders_page_light.png";
        QTest::newRow("dark") << true << "orders_page_dark.png";
    }
    void page() {
        QFETCH(bool, dark);
        QFETCH(QString, file);
        NuvexTheme::setAppBrightness(dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
        OrdersFixture f;
        // With the clock fixed, the pictures do not depend on the day the test runs.
        MyHomePageState::setClockForTesting([] { return QDateTime(QDate(2025, 3, 10), QTime(12, 0), Qt::UTC); });
        f.state->display.setCurrency(QStringLiteral("eur"));
        f.state->display.setNumberFormat(QStringLiteral("de"));
        f.state->display.setDateFormat(QStringLiteral("dd.MM.yyyy"));
        f.serveOrders(eightOrders());
        auto* page = new OrdersPage(&f.state->orders, dark, nullptr);
        // Declared after the fixture, so the page is destroyed before the state it points to, also
        // when a failed check returns early.
        std::unique_ptr<OrdersPage> owner(page);
        page->resize(860, 2900);
        page->show();
        QTRY_COMPARE(page->cards().size(), 8);
        // Order 1039 is part 1 of order 1038, so its headline shows the parent's id and the part
        // number instead of its own id.
        QCOMPARE(page->cards().at(3)->headlineText(), QStringLiteral("Order #1038.1"));
        testfx::settle();
        const QImage shot = page->grab().toImage();
        // A pixel close to the bottom left corner shows the bare background, which must be pure
        // black or white to match the theme.
        QCOMPARE(shot.pixelColor(4, shot.height() - 4), dark ? QColor(Qt::black) : QColor(Qt::white));
        // Saving an image does not create missing directories.
        QDir().mkpath(GRANIVO_SCREENSHOT_DIR);
        QVERIFY(shot.save(QStringLiteral(GRANIVO_SCREENSHOT_DIR "/") + file));

        // The sort sheet in the panel.
        f.state->orders.toggleAwaitingOnly();
        f.state->orders.showOrdersSortSelector(dark);
        auto* sheet = f.waitForSheet<OrdersSortSheet>();
        QVERIFY(sheet);
        testfx::settle();
        // Cuts the 12 characters of "orders_page_" off the name, so "orders_page_light.png" is
        // saved as "orders_sort_light.png".
        QVERIFY(f.window->grab().toImage().save(QStringLiteral(GRANIVO_SCREENSHOT_DIR "/orders_sort_") + file.mid(12)));
        NuvexBottomSheet::hide(sheet);
        QTRY_COMPARE(OrdersFixture::openSheets(), 0);
        testfx::settle();   // the sheet's result is handed over on a later turn of the event loop
        // The brightness is set for the whole application, so it is put back for whatever runs
        // next.
        NuvexTheme::setAppBrightness(NuvexBrightness::Light);
    }
};

QTEST_MAIN(TestOrdersScreenshot)
#include "tst_orders_screenshot.moc"
