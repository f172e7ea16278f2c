/*
 * Checks how loosely typed data about vehicles and orders becomes section states, quantities,
 * units and split suggestions. NearbyDriver::read and OrderRecord::readAny take raw maps;
 * driverOrderOf reduces an order to one total with a unit, and suggestedSplit sets that total
 * against what the driver can take. The tables pin down which source wins when several are given
 * and when the answer is "nothing" instead of a guess. No window or server is involved: each
 * result depends on its input alone.
 */
#include <QTest>

#include "drivers/values/driver_metrics.h"
#include "drivers/values/driver_records.h"
#include "drivers/values/driver_quantities.h"
#include "drivers/values/driver_sections.h"
#include "support/test_fixtures.h"

using namespace drivers;

namespace {
// "F" free, "O" occupied, "?" unknown, one letter per section.
QString text(const SectionStates& states) {
    // An empty result means that no sections are known at all, which is different from "?", a
    // section that exists in an unknown state.
    QString s;
    for (const auto& st : states)
        if (!st)
            s += QLatin1String("?");
        else
            s += *st ? QLatin1String("F") : QLatin1String("O");
    return s;
}
using testfx::json;
} // namespace

// The section rows show an order of sources: section_states first, then occupied_section_indices
// with sections_count, then vehicle_sections. A source that cannot be used gives way to the next
// one.
class TstDriverLoads : public QObject {
    Q_OBJECT
private slots:
    void sectionStates_data() {
        QTest::addColumn<QVariantMap>("driver");
        QTest::addColumn<QString>("states");
        QTest::newRow("words") << json(R"({"section_states":["free","busy","?"]})") << "FO?";
        // When no entry can be read, the state of the whole truck stands in for each section: busy
        // gives "OO", and without a busy flag the next row gives "FF". One readable entry, as in
        // the row above, is enough to keep "?" for the rest.
        QTest::newRow("all unknown, occupied truck") << json(R"({"section_states":[null,"x"],"busy":true})") << "OO";
        QTest::newRow("all unknown, free truck") << json(R"({"section_states":[null,"x"]})") << "FF";
        // Plain flags may mean free or occupied, and free_sections settles it. Read as free,
        // [true,false,false] has 1 free section; the stated 2 matches the opposite reading, so the
        // result is "OFF". With a stated 1, as in the next row, it stays "FOO".
        QTest::newRow("inverted") << json(R"({"section_states":[true,false,false],"free_sections":2})") << "OFF";
        QTest::newRow("not inverted") << json(R"({"section_states":[true,false,false],"free_sections":1})") << "FOO";
        // One section is free in either reading, so the count decides nothing and true keeps
        // meaning free.
        QTest::newRow("count equals both") << json(R"({"section_states":[true,false],"free_sections":1})") << "FO";
        QTest::newRow("json text") << json(R"({"section_states":"[1, 0]"})") << "FO";
        // The broken text is skipped without an error and the indices are used: section 0 of 2 is
        // occupied, giving "OF".
        QTest::newRow("bad json falls through")
            << QVariantMap{{"section_states", "[1,"}, {"occupied_section_indices", QVariantList{0}}, {"sections_count", 2}} << "OF";
        // Without a count the highest index sets the length: 3 means four sections, numbered from
        // 0. Sections 1 and 3 are occupied, and the index given as text counts like a number.
        QTest::newRow("indices without count") << json(R"({"occupied_section_indices":["1",3]})") << "FOFO";
        // The stated count keeps its length of 3, and index 5 is ignored rather than adding
        // sections.
        QTest::newRow("index beyond count") << json(R"({"occupied_section_indices":[5],"sections_count":3})") << "FFF";
        QTest::newRow("count 0 falls to layout")
            << json(R"({"occupied_section_indices":[0],"sections_count":0,"vehicle_sections":[{"free":true}]})") << "F";
        // Each entry shows another way to state it: is_free "yes" is free, busy 1 is occupied, a
        // load of "0,0" is free and a load of 2 is occupied. The bare 7 is no section object, but
        // it keeps its place as "?".
        QTest::newRow("layout object")
            << json(R"({"vehicle_sections":{"compartments":[{"is_free":"yes"},{"busy":1},{"load":"0,0"},{"load":2},7]}})")
            << "FOFO?";
        QTest::newRow("bare section, free truck") << json(R"({"vehicle_sections":[{}]})") << "F";
        QTest::newRow("bare section, occupied truck") << json(R"({"vehicle_sections":[{}],"is_occupied":1})") << "O";
        QTest::newRow("layout not json") << json(R"({"vehicle_sections":"oops"})") << "";
        // The count comes from outside and would otherwise ask for a billion entries. It is cut to
        // kMaxSections, and index 0 is still applied within that limit.
        QTest::newRow("huge count is bounded")
            << json(R"({"occupied_section_indices":[0],"sections_count":1000000000})") << "O" + QString(kMaxSections - 1, 'F');
    }
    void sectionStates() {
        QFETCH(QVariantMap, driver);
        QFETCH(QString, states);
        QCOMPARE(text(NearbyDriver::read(driver).sections), states);
    }

    void freeFromLayout() {
        auto freeOf = [](const QVariant& layout) { return NearbyDriver::read(QVariantMap{{"vehicle_sections", layout}}).freeSections; };
        QCOMPARE(freeOf(json(R"({"free":"2"})")), std::optional<qint64>(2));
        // Parsed directly because json() yields a map and this layout is a list. Three entries
        // give two free sections, so not every wording counts as free here.
        const QVariant list = QJsonDocument::fromJson(R"([{"free":"TRUE"},{"free":1},{"available":"yes"}])").toVariant();
        QCOMPARE(freeOf(list), std::optional<qint64>(2));
        // A layout that cannot be read gives no value, not 0: "unknown" must stay distinct from
        // "no section free".
        QCOMPARE(freeOf(QVariant("not json")), std::optional<qint64>());
        QCOMPARE(freeOf(QVariant()), std::optional<qint64>());
        // A stated count wins over the layout.
        QCOMPARE(NearbyDriver::read(json(R"({"available_compartments":"5","vehicle_sections":[{"free":true}]})")).freeSections,
                 std::optional<qint64>(5));
    }

    void sectionsDetail_data() {
        QTest::addColumn<QVariantMap>("driver");
        QTest::addColumn<bool>("sectioned");
        QTest::addColumn<QString>("detail");
        // A real boolean false decides that the wagon is not sectioned, though the count is still
        // shown. The text "false" in the next row is not taken as a flag, so the count of 4 makes
        // the wagon sectioned.
        QTest::newRow("flag false, count shown") << json(R"({"has_sections":false,"sections_count":4})") << false
                                                 << "Sections: 4";
        QTest::newRow("text false leaves it to count") << json(R"({"has_sections":"false","sections_count":4})") << true
                                                       << "Sections: 4";
        QTest::newRow("count and free") << json(R"({"sections_count":4,"free_sections":"3"})") << true
                                        << "Sections: 4 • Free: 3";
        // The layout supplies the free count for the text, but it does not make the wagon
        // sectioned.
        QTest::newRow("free from layout") << json(R"({"vehicle_sections":[{"free":true},{"free":false}]})") << false
                                          << "Free: 1";
        QTest::newRow("flag only") << json(R"({"has_sections":true})") << true << "Sectioned wagon";
        QTest::newRow("nothing") << QVariantMap{} << false << "";
    }
    void sectionsDetail() {
        QFETCH(QVariantMap, driver);
        QFETCH(bool, sectioned);
        QFETCH(QString, detail);
        const NearbyDriver read = NearbyDriver::read(driver);
        QCOMPARE(read.sectioned, sectioned);
        QCOMPARE(driverSectionsDetail(read), detail);
    }

    void fmtAndParse() {
        // Whole numbers get no decimals, small ones two, and 25.55 just one. 9.999 keeps its two
        // decimals even though it rounds up to 10.00.
        QCOMPARE(fmtQty(3), QStringLiteral("3"));
        QCOMPARE(fmtQty(3.14159), QStringLiteral("3.14"));
        QCOMPARE(fmtQty(25.55), QStringLiteral("25.6"));
        QCOMPARE(fmtQty(9.999), QStringLiteral("10.00"));
        QCOMPARE(fmtQty(0.5), QStringLiteral("0.50"));
        // Absent: a line without a quantity counts one; present but unreadable: nothing.
        QCOMPARE(parseQuantity(QVariant()), 1.0);
        QCOMPARE(parseQuantity(QVariant("abc")), 0.0);
        QCOMPARE(parseQuantity(QVariant("-5")), 0.0);
        QCOMPARE(parseQuantity(QVariant("12,500")), 12500.0);
    }

    // One reader for every quantity: decimal comma or point, thousands grouping, a unit after the
    // number; it refuses what it cannot read instead of guessing.
    void quantityReader_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<std::optional<double>>("read");
        QTest::newRow("number") << QVariant(7) << std::optional<double>(7);
        QTest::newRow("decimal comma") << QVariant("2,5") << std::optional<double>(2.5);
        QTest::newRow("decimal comma 12,5") << QVariant("12,5") << std::optional<double>(12.5);
        // Three digits after a lone comma make it a grouping mark: "12,500" is 12500, while "12,5"
        // is 12.5. When both marks occur, the last one is the decimal mark, so "1,000.5" and
        // "1.000,5" are the same number.
        QTest::newRow("grouped thousands") << QVariant("12,500") << std::optional<double>(12500);
        QTest::newRow("grouped with decimals") << QVariant("1,000.5") << std::optional<double>(1000.5);
        QTest::newRow("German grouping") << QVariant("1.000,5") << std::optional<double>(1000.5);
        QTest::newRow("with unit") << QVariant("12 t") << std::optional<double>(12);
        QTest::newRow("unit glued") << QVariant("3000kg") << std::optional<double>(3000);
        QTest::newRow("negative text") << QVariant("-5") << std::optional<double>();
        QTest::newRow("negative number") << QVariant(-5) << std::optional<double>();
        QTest::newRow("bad grouping") << QVariant("1,00,0") << std::optional<double>();
        QTest::newRow("words") << QVariant("abc") << std::optional<double>();
        QTest::newRow("empty") << QVariant("") << std::optional<double>();
        // QVariant would convert true to 1, so flags have to be refused explicitly or they would
        // pass as a quantity.
        QTest::newRow("flag") << QVariant(true) << std::optional<double>();
        QTest::newRow("absent") << QVariant() << std::optional<double>();
    }
    void quantityReader() {
        QFETCH(QVariant, value);
        QFETCH(std::optional<double>, read);
        QCOMPARE(readQuantity(value), read);
    }

    // A vehicle without a readable capacity has none: it is not read as one unit.
    void capacityNeedsAValue_data() {
        QTest::addColumn<QVariantMap>("driver");
        QTest::addColumn<QString>("orderUnit");
        QTest::addColumn<bool>("applies");
        QTest::addColumn<double>("capacity");
        QTest::newRow("payload 24 t") << json(R"({"payload_capacity":24,"payload_unit":"t"})") << "t" << true << 24.0;
        QTest::newRow("unit only") << json(R"({"payload_unit":"t"})") << "t" << false << 0.0;
        QTest::newRow("unreadable") << json(R"({"payload_capacity":"lots","payload_unit":"t"})") << "t" << false << 0.0;
        // Crates cannot be compared with tonnes, so the capacity does not apply, yet its value of
        // 24 is still reported. Callers must look at applies before using the number.
        QTest::newRow("order in crates") << json(R"({"payload_capacity":24,"payload_unit":"t"})") << "crates" << false << 24.0;
        // For an order in litres the cargo volume is used. The capacity stays in the vehicle's own
        // unit: 3.5 m3, not 3500 l.
        QTest::newRow("volume") << json(R"({"cargo_capacity":"3,5","cargo_unit":"m3"})") << "l" << true << 3.5;
    }
    void capacityNeedsAValue() {
        QFETCH(QVariantMap, driver);
        QFETCH(QString, orderUnit);
        QFETCH(bool, applies);
        QFETCH(double, capacity);
        const auto c = vehicleCapacityFor(NearbyDriver::read(driver), orderUnit);
        QCOMPARE(c.applies, applies);
        QCOMPARE(c.capacity, capacity);
    }

    void orderQuantity_data() {
        QTest::addColumn<QVariantMap>("order");
        QTest::addColumn<double>("quantity");
        QTest::addColumn<QString>("unit");
        QTest::newRow("totals win")
            << json(R"({"total_quantity":"20","quantity_unit":"t","items":[{"quantity":1,"unit":"kg"}]})") << 20.0 << "t";
        QTest::newRow("empty unit sums items")
            << json(R"({"total_quantity":20,"quantity_unit":"","items":[{"quantity":5,"unit":"kg"},{"qty":3,"unit":"kg"}]})")
            << 8.0 << "kg";
        // 3 t are 3000 kg, and with the other 5 kg the total is 3005 kg.
        QTest::newRow("mixed units add up by size")
            << json(R"({"items":[{"quantity":5,"unit":"kg"},{"quantity":3,"unit":"t"}]})") << 3005.0 << "kg";
        QTest::newRow("weight and volume do not add up")
            << json(R"({"items":[{"quantity":5,"unit":"kg"},{"quantity":3,"unit":"l"}]})") << 0.0 << "kg";
        // One unreadable line makes the whole total 0. Adding just the readable 3 t would
        // understate the order.
        QTest::newRow("unreadable line") << json(R"({"items":[{"quantity":"-5","unit":"t"},{"quantity":3,"unit":"t"}]})")
                                         << 0.0 << "t";
        QTest::newRow("grouped total") << json(R"({"total_quantity":"12,500","quantity_unit":"kg"})") << 12500.0 << "kg";
        QTest::newRow("case differs") << json(R"({"items":[{"quantity":5,"unit":"KG"},{"quantity":3,"unit":"kg"}]})")
                                      << 8.0 << "kg";
        // The second item names no unit and counts as kg. A box has no known size in kg, so
        // nothing is added up and the total is 0.
        QTest::newRow("unknown unit beside kg") << json(R"({"items":[{"unit":"box"},{"amount":"2"}]})") << 0.0 << "kg";
        // The first item states no quantity and counts as 1; the second gives 2 under the key
        // amount. Together they make 3 kg.
        QTest::newRow("item without quantity adds 1") << json(R"({"items":[{"unit":"kg"},{"amount":"2"}]})") << 3.0
                                                      << "kg";
        QTest::newRow("no items") << QVariantMap{} << 0.0 << "kg";
    }
    void orderQuantity() {
        QFETCH(QVariantMap, order);
        QFETCH(double, quantity);
        QFETCH(QString, unit);
        const auto q = driverOrderOf(orders::OrderRecord::readAny(order)).total;
        QCOMPARE(q.quantity, quantity);
        QCOMPARE(q.unit, unit);
    }

    void units() {
        // Weights are converted to kg and volumes to m3: 100 gal are 0.378541 m3. Both "Tonnes"
        // and "tons" mean 1000 kg, and an unknown unit such as crates passes through unchanged.
        QCOMPARE(normalizeToBase("Tonnes", 2), 2000.0);
        QCOMPARE(normalizeToBase("gal", 100), 0.378541);
        QCOMPARE(normalizeToBase("tons", 2), 2000.0);
        QCOMPARE(normalizeToBase("crates", 7), 7.0);
        QVERIFY(isVolumeUnit("  M3 "));
        QVERIFY(!isVolumeUnit("kg"));
        QVERIFY(!isVolumeUnit("boxes"));
    }

    void split_data() {
        QTest::addColumn<QVariantMap>("order");
        QTest::addColumn<QVariantMap>("driver");
        QTest::addColumn<bool>("hasHint");
        QTest::addColumn<double>("fitting");
        QTest::addColumn<double>("remaining");
        QTest::addColumn<QString>("unit");
        const QVariantMap t30 = json(R"({"total_quantity":30,"quantity_unit":"t"})");
        QTest::newRow("payload 24 t") << t30 << json(R"({"payload_capacity":24,"payload_unit":"t"})") << true << 24.0
                                      << 6.0 << "t";
        // 40000 kg are 40 t, more than the 30 t ordered, so there is nothing to split. Comparing
        // the bare numbers without their units would not show this in general.
        QTest::newRow("fits") << t30 << json(R"({"payload_capacity":40000,"payload_unit":"kg"})") << false << 0.0 << 0.0
                              << "";
        // A volume order is measured against the cargo volume, and the large payload in kg is
        // ignored. 3 m3 are 3000 l, which leaves 2000 of the 5000 l.
        QTest::newRow("volume order") << json(R"({"total_quantity":5000,"quantity_unit":"l"})")
                                      << json(R"({"cargo_capacity":3,"cargo_unit":"m3","payload_capacity":99999,"payload_unit":"kg"})")
                                      << true << 3000.0 << 2000.0 << "l";
        QTest::newRow("unit without capacity") << t30 << json(R"({"payload_unit":"t"})") << false << 0.0 << 0.0 << "";
        QTest::newRow("driver fitting") << t30 << json(R"({"fitting_qty":18})") << true << 18.0 << 12.0 << "t";
        QTest::newRow("driver fitting too big") << t30 << json(R"({"fitting_qty":40})") << false << 0.0 << 0.0 << "";
        QTest::newRow("driver remaining, own unknown unit") << t30 << json(R"({"remaining_qty":"8","split_unit":"pallets"})")
                                                            << false << 0.0 << 0.0 << "";
        // The hint uses the driver's unit: 30 t are 30000 kg, and 6000 remaining means 24000 fit.
        // An unknown unit, as in the row above, allows no such conversion and gives no hint.
        QTest::newRow("driver remaining in kg") << t30 << json(R"({"remaining_qty":"6000","split_unit":"kg"})") << true
                                                << 24000.0 << 6000.0 << "kg";
        QTest::newRow("both from driver, adding up") << t30 << json(R"({"fitting_qty":20,"remaining_qty":10})") << true
                                                     << 20.0 << 10.0 << "t";
        // 10 and 50 add up to 60, not to the 30 t ordered, so the driver's figures belong to
        // something else and are dropped.
        QTest::newRow("both from driver, not this order") << t30 << json(R"({"fitting_qty":10,"remaining_qty":50})")
                                                          << false << 0.0 << 0.0 << "";
        QTest::newRow("empty order, driver names both") << QVariantMap{}
                                                        << json(R"({"fitting_qty":10,"remaining_qty":5})") << false
                                                        << 0.0 << 0.0 << "";
        QTest::newRow("empty order, one side") << QVariantMap{} << json(R"({"fitting_qty":10})") << false << 0.0 << 0.0
                                               << "";
    }
    void split() {
        QFETCH(QVariantMap, order);
        QFETCH(QVariantMap, driver);
        QFETCH(bool, hasHint);
        QFETCH(double, fitting);
        QFETCH(double, remaining);
        QFETCH(QString, unit);
        const auto hint = suggestedSplit(driverOrderOf(orders::OrderRecord::readAny(order)).total, NearbyDriver::read(driver));
        QCOMPARE(hint.has_value(), hasHint);
        // Rows without a hint carry placeholder zeros, so they end here. The values compared below
        // are all above zero, which qFuzzyCompare needs to work with a relative tolerance.
        if (!hint)
            return;
        QVERIFY(qFuzzyCompare(hint->fittingQty, fitting));
        QVERIFY(qFuzzyCompare(hint->remainingQty, remaining));
        QCOMPARE(hint->unit, unit);
    }
};

// Only values are tested, so the main function without a GUI application is enough, and the test
// also runs where there is no display.
QTEST_GUILESS_MAIN(TstDriverLoads)
#include "tst_driver_loads.moc"
