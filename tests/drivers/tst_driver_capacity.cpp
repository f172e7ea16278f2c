/*
 * Tests the capacity sheet at two levels. The section plan is computed straight from a driver
 * record, with no widget involved. The other tests build the sheet over an opened order details
 * sheet and look up its labels, bar and buttons by object name, so those names are part of what is
 * tested. In both cases the driver starts as a short JSON text.
 */
#include <QJsonDocument>
#include <QTest>

#include <QLabel>

#include "drivers/driver_capacity_sheet.h"
#include "orderdetails/order_details_test_support.h"

namespace {
// Malformed JSON raises no error here: fromJson gives a null document, so read receives an invalid
// variant.
drivers::NearbyDriver json(const char* text) { return drivers::NearbyDriver::read(QJsonDocument::fromJson(text).toVariant()); }
}

class TstDriverCapacity : public QObject {
    Q_OBJECT
private slots:
    void plans() {
        // Sections are numbered from 0: with 0 and 2 of four taken, 1 and 3 remain, and the lowest
        // of them is preselected.
        auto p = DriverCapacitySheet::sectionPlan(json(R"({"sections_count":4,"occupied_section_indices":[0,2]})"));
        QCOMPARE(p.count, std::optional<qint64>(4));
        QCOMPARE(p.free, qint64(2));
        QCOMPARE(p.occupied, qint64(2));
        QVERIFY(p.showSections && p.showChooser);
        QCOMPARE(p.selectable, (QList<int>{1, 3}));
        QCOMPARE(p.chosen, std::optional<int>(1));
        // Count beyond the state list: free while below the free count.
        p = DriverCapacitySheet::sectionPlan(json(R"({"sections_count":3,"free_sections":1})"));
        // One free section out of three makes only index 0 selectable.
        QCOMPARE(p.sections.size(), 3);
        QCOMPARE(p.selectable, (QList<int>{0}));
        p = DriverCapacitySheet::sectionPlan(json(R"({"payload_capacity":24})"));
        QVERIFY(!p.showSections && !p.chosen);
    }

    // The badge tells the fill in whole per cent (at most 999); the bar fills up to the whole width,
    // in ink when the order fits and in red when it does not.
    void fillBadgeAndBar_data() {
        QTest::addColumn<double>("fill");
        QTest::addColumn<bool>("fits");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<double>("bar");
        QTest::newRow("30 t on 24 t") << 125.0 << false << "125%" << 1.0;
        QTest::newRow("12 t on 24 t") << 50.0 << true << "50%" << 0.5;
        // 2.5 / 24 is about 10.42 per cent: the badge drops the fraction, while the bar keeps it.
        QTest::newRow("2.5 t on 24 t") << 2.5 / 24 * 100 << true << "10%" << 2.5 / 24;
        QTest::newRow("a thousand times") << 999.0 << false << "999%" << 1.0;
    }
    void fillBadgeAndBar() {
        QFETCH(double, fill);
        QFETCH(bool, fits);
        QFETCH(QString, badge);
        QFETCH(double, bar);
        odtest::DetailsFixture f;
        const QVariantMap order = odtest::order(9, "pending");
        f.serveOrder(order);
        auto* sheet = f.open(order);
        QVERIFY(sheet);
        // The fill and the fits flag are passed in ready-made, so the zero weights have no bearing
        // on the expected badge.
        DriverCapacitySheet view(*sheet, {json(R"({"id":4,"name":"Anna"})"), false, fits, "t", "t", fill, 0, 0, 0, 24});
        QCOMPARE(view.findChild<QLabel*>("capacityBadge")->text(), badge);
        auto* fillBar = view.findChild<CapacityFillBar*>("capacityFillBar");
        QVERIFY(fillBar);
        QVERIFY(qAbs(fillBar->fraction() - bar) < 1e-9);
        QCOMPARE(fillBar->fillColor(), fits ? QColor(Qt::black) : QColor(0xC6, 0x28, 0x28));
        QCOMPARE(fillBar->height(), 5);
    }

    void doesNotFit() {
        odtest::DetailsFixture f;
        const QVariantMap order = odtest::order(9, "pending");
        f.serveOrder(order);
        auto* sheet = f.open(order);
        QVERIFY(sheet);
        // 30 on 24 gives the 125 per cent. Both sections are free, yet the false fits flag alone
        // must replace the select button with split and proceed.
        DriverCapacitySheet view(*sheet, {json(R"({"id":4,"name":"Anna","sections_count":2,"free_sections":2})"), false,
                                          false, "t", "t", 125, 30000, 30, 24000, 24});
        QCOMPARE(view.findChild<QLabel*>("capacityOrder")->text(), QStringLiteral("Orders\n30 t"));
        QCOMPARE(view.findChild<QLabel*>("capacityVehicle")->text(), QStringLiteral("Vehicle\n24 t"));
        QVERIFY(view.findChild<QLabel*>("capacityResult")->text().contains("doesn't fit"));
        QVERIFY(view.findChild<QWidget*>("capacitySplit"));
        QVERIFY(view.findChild<QWidget*>("capacityProceed"));
        QVERIFY(!view.findChild<QWidget*>("capacitySelect"));
        // A section can still be chosen when the order does not fit; 1 is the second of the two.
        view.choose(1);
        QCOMPARE(view.chosenSection(), std::optional<int>(1));
    }
};

QTEST_MAIN(TstDriverCapacity)
#include "tst_driver_capacity.moc"
