// The month and sort sheets of the Orders page: their rows, the chosen row's check, and a tap
// that sets the choice, redraws the list from the kept reply and closes the sheet.

#include <QTest>

#include "orders/orders_page_sheets.h"
#include "kit/nuvex_list_tile.h"
#include "orders_test_support.h"
#include "toolkit/elided_label.h"

using namespace orderstest;

namespace {
// Opens the month and sort sheets over a page filled from a canned reply and taps their rows. Each
// test checks both ends of a tap: the choice is read from the shared orders state at once, while
// the closing sheet and the redrawn cards are waited for. The helpers read row titles, click a row
// and look for a colour in what a widget draws.
QStringList titles(const QList<NuvexListTile*>& rows) {
    QStringList out;
    for (NuvexListTile* row : rows)
        out << row->titleLabel()->text();
    return out;
}

// The click goes to the row's hoverable part, not to the row widget itself.
void tap(NuvexListTile* row) { click(row->hoverable()); }

// Some pixel of the widget is drawn in (nearly) the colour.
bool drawsColour(QWidget* w, const QColor& colour) {
    // Each channel may be off by up to 11, so a red of 200 matches 189 to 211. The scan stops at
    // the first pixel that fits.
    const QImage image = w->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 12 && std::abs(c.green() - colour.green()) < 12 &&
                std::abs(c.blue() - colour.blue()) < 12)
                return true;
        }
    return false;
}
} // namespace

class TestOrdersSheets : public QObject {
    Q_OBJECT

private slots:
    void monthSheet() {
        OrdersFixture f;
        // The month rows count back from the current month, so the clock must be fixed for their
        // titles to be known.
        MyHomePageState::setClockForTesting([] { return QDateTime(QDate(2025, 3, 15), QTime(9, 0)); });
        f.serveOrders({order(1, "pending", "2025-03-02T10:00:00Z", 10), order(2, "pending", "2025-02-02T10:00:00Z", 20)});
        OrdersPage* page = f.openPage();
        QTRY_COMPARE(page->cards().size(), 2);
        QCOMPARE(page->controls()->monthButton()->params().label, QStringLiteral("All Months"));
        click(page->controls()->monthButton());
        auto* sheet = f.waitForSheet<OrdersMonthSheet>();
        QVERIFY(sheet);
        // One row for all months plus twelve months, from March 2025 back to April 2024.
        QCOMPARE(sheet->rows().size(), 13);
        QCOMPARE(titles(sheet->rows()).mid(0, 3), (QStringList{"All Months", "March 2025", "February 2025"}));
        QCOMPARE(titles(sheet->rows()).last(), QStringLiteral("April 2024"));
        QCOMPARE(sheet->checkedRow(), 0);
        QCOMPARE(GranivoDesktopSheetStackController::instance()->entries().first()->maxHeight, std::optional<qreal>(450));

        // Row 0 is "All Months" and row 1 is March, so row 2 is February 2025.
        tap(sheet->rows().at(2));
        QCOMPARE(f.state->orders.ordersMonth(), QStringLiteral("2025-02"));
        QTRY_COMPARE(OrdersFixture::openSheets(), 0);
        // Only order 2 is dated in February.
        QTRY_COMPARE(page->cards().size(), 1);
        QCOMPARE(page->statistics()->title(), QStringLiteral("Monthly Statistics"));
        QCOMPARE(page->controls()->monthButton()->params().label, QStringLiteral("February 2025"));
        // Still the one request from opening the page: the month is filtered from the reply
        // already held.
        QCOMPARE(f.count("GET", api("/orders")), 1);

        // Opening the sheet again shows that the check follows the stored month. The first sheet
        // is already gone here, so the wait cannot find it by mistake.
        click(page->controls()->monthButton());
        sheet = f.waitForSheet<OrdersMonthSheet>();
        QVERIFY(sheet);
        QCOMPARE(sheet->checkedRow(), 2);
    }

    void sortSheet_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QStringList>("headlines");
        QTest::newRow("newest first") << 0 << "date_desc" << QStringList{"Order #1", "Order #2", "Order #3"};
        QTest::newRow("highest price") << 1 << "price_desc" << QStringList{"Order #3", "Order #2", "Order #1"};
        // The expected order is delivered, pending, shipped, which is also the alphabetical order
        // of the status words.
        QTest::newRow("by status") << 2 << "status" << QStringList{"Order #2", "Order #3", "Order #1"};
    }
    void sortSheet() {
        QFETCH(int, row);
        QFETCH(QString, option);
        QFETCH(QStringList, headlines);
        OrdersFixture f;
        f.serveOrders({order(1, "shipped", "2025-03-03T10:00:00Z", 10), order(2, "delivered", "2025-03-02T10:00:00Z", 20),
                       order(3, "pending", "2025-03-01T10:00:00Z", 30)});
        OrdersPage* page = f.openPage();
        QTRY_COMPARE(page->cards().size(), 3);
        // No row of the sheet stands for the oldest-first option, so no row is checked and the tap
        // below changes the option in each case.
        f.state->orders.chooseOrdersSortOption(QStringLiteral("date_asc"));
        click(page->controls()->sortButton());
        auto* sheet = f.waitForSheet<OrdersSortSheet>();
        QVERIFY(sheet);
        QCOMPARE(titles(sheet->sortRows()), (QStringList{"Newest First", "Highest Price", "By Status"}));
        QCOMPARE(sheet->checkedRow(), -1);
        tap(sheet->sortRows().at(row));
        QCOMPARE(f.state->orders.ordersSortOption(), option);
        QTRY_COMPARE(OrdersFixture::openSheets(), 0);
        // The size is tested first, so the first card is not read while the list is empty during a
        // redraw.
        QTRY_VERIFY(page->cards().size() == 3 && page->cards().first()->headlineText() == headlines.first());
        QStringList shown;
        for (OrderCard* card : page->cards())
            shown << card->headlineText();
        QCOMPARE(shown, headlines);
    }

    // The awaiting row flips the filter, tinted orange while it is on.
    void awaitingRow() {
        OrdersFixture f;
        f.serveOrders({order(1, "shipped", "2025-03-03T10:00:00Z", 10), order(2, "pending", "2025-03-02T10:00:00Z", 20)});
        OrdersPage* page = f.openPage();
        QTRY_COMPARE(page->cards().size(), 2);
        f.state->orders.showOrdersSortSelector(false);
        auto* sheet = f.waitForSheet<OrdersSortSheet>();
        QVERIFY(sheet);
        QCOMPARE(sheet->awaitingRow()->titleLabel()->text(), QStringLiteral("Show Awaiting Only"));
        // With the filter off the title has either no colour of its own or one that is not orange.
        QVERIFY(!sheet->awaitingRow()->titleColor().isValid() || sheet->awaitingRow()->titleColor() != OrderCard::orange());
        tap(sheet->awaitingRow());
        QVERIFY(f.state->orders.showAwaitingOnly());
        QTRY_COMPARE(OrdersFixture::openSheets(), 0);
        // The pending order counts as awaiting and the shipped one does not.
        QTRY_COMPARE(page->cards().size(), 1);
        QCOMPARE(page->cards().first()->headlineText(), QStringLiteral("Order #2"));

        f.state->orders.showOrdersSortSelector(false);
        // Waits for the sheet and then for its row; the null test on the left keeps the row from
        // being read too early.
        QTRY_VERIFY((sheet = f.window->findChild<OrdersSortSheet*>()) && sheet->awaitingRow());
        QCOMPARE(sheet->awaitingRow()->titleColor(), OrderCard::orange());
        // The leading box is checked by its pixels, to show that the orange is really drawn.
        QVERIFY(drawsColour(sheet->awaitingRow()->leadingBox(), OrderCard::orange()));
        // The same row also switches the filter off again, which brings both orders back.
        tap(sheet->awaitingRow());
        QVERIFY(!f.state->orders.showAwaitingOnly());
        QTRY_COMPARE(page->cards().size(), 2);
    }
};

QTEST_MAIN(TestOrdersSheets)
#include "tst_orders_sheets.moc"
