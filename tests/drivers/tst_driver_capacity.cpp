#include <QtTest>

#include <QLabel>

#include "drivers/driver_capacity_sheet.h"
#include "orderdetails/order_details_test_support.h"

namespace {
QVariantMap json(const char* text) { return QJsonDocument::fromJson(text).toVariant().toMap(); }
}

class TstDriverCapacity : public QObject {
    Q_OBJECT
private slots:
    void plans() {
        auto p = DriverCapacitySheet::sectionPlan(json(R"({"sections_count":4,"occupied_section_indices":[0,2]})"));
        QCOMPARE(p.count, std::optional<qint64>(4));
        QCOMPARE(p.free, qint64(2));
        QCOMPARE(p.occupied, qint64(2));
        QVERIFY(p.showSections && p.showChooser);
        QCOMPARE(p.selectable, (QList<int>{1, 3}));
        QCOMPARE(p.chosen, std::optional<int>(1));
        // Count beyond the state list: free while below the free count.
        p = DriverCapacitySheet::sectionPlan(json(R"({"sections_count":3,"free_sections":1})"));
        QCOMPARE(p.sections.size(), 3);
        QCOMPARE(p.selectable, (QList<int>{0}));
        p = DriverCapacitySheet::sectionPlan(json(R"({"payload_capacity":24})"));
        QVERIFY(!p.showSections && !p.chosen);
    }

    void doesNotFit() {
        odtest::DetailsFixture f;
        const QVariantMap order = odtest::order(9, "pending");
        f.serveOrder(order);
        auto* sheet = f.open(order);
        QVERIFY(sheet);
        DriverCapacitySheet view(*sheet, {json(R"({"id":4,"name":"Anna","sections_count":2,"free_sections":2})"), false,
                                          false, "t", "t", 125, 30000, 30, 24000, 24});
        QCOMPARE(view.findChild<QLabel*>("capacityOrder")->text(), QStringLiteral("Orders\n30 t"));
        QCOMPARE(view.findChild<QLabel*>("capacityVehicle")->text(), QStringLiteral("Vehicle\n24 t"));
        QVERIFY(view.findChild<QLabel*>("capacityResult")->text().endsWith("125%"));
        QVERIFY(view.findChild<QWidget*>("capacitySplit"));
        QVERIFY(view.findChild<QWidget*>("capacityProceed"));
        QVERIFY(!view.findChild<QWidget*>("capacitySelect"));
        view.choose(1);
        QCOMPARE(view.chosenSection(), std::optional<int>(1));
    }
};

QTEST_MAIN(TstDriverCapacity)
#include "tst_driver_capacity.moc"
