/*
 * Feeds JSON replies and variant maps to the readers for drivers, replies, locations and orders,
 * and checks the typed fields that come out. Most cases turn on the difference between a key that
 * is missing, one that is null and one that is present but unreadable, since the readers treat
 * these differently from field to field. Malformed replies are covered too: some make the reader
 * throw, others only set a flag. The later tests carry order records on into driverOrderOf,
 * liveSavedAddressPoint and fetchedOrderOf, which choose between several sources for one value.
 * The tests share no state beyond the constant for a JSON null.
 */
#include <QTest>

#include "drivers/values/driver_records.h"
#include "support/test_fixtures.h"

using namespace drivers;
using std::optional;

namespace {
using testfx::json;
// A valid variant holding a null pointer, which is how Qt turns a JSON null into a variant. It is
// not the same as QVariant(), which is invalid and stands for an absent key below.
const QVariant kNull = QVariant::fromValue(nullptr);
} // namespace


// The drivers' replies read once: key spellings, numbers as text, missing values and money to the cent.
class TstDriverRecords : public QObject {
    Q_OBJECT
private slots:
    void driverId_data() {
        QTest::addColumn<QVariant>("id");
        QTest::addColumn<optional<qint64>>("read");
        QTest::addColumn<QString>("text");
        QTest::newRow("number") << QVariant(7) << optional<qint64>(7) << "7";
        // The number is read without the blanks, while the text keeps the id exactly as it was
        // sent.
        QTest::newRow("integer text") << QVariant(" 42 ") << optional<qint64>(42) << " 42 ";
        // JSON numbers may arrive as reals. A whole one is an id, and its text is "42" without a
        // decimal part.
        QTest::newRow("whole real") << QVariant(42.0) << optional<qint64>(42) << "42";
        // A fraction is not cut down to 4, which could be another driver's id; the text still
        // holds what was sent.
        QTest::newRow("fraction is no id") << QVariant(4.5) << optional<qint64>() << "4.5";
        QTest::newRow("words") << QVariant("drv-9") << optional<qint64>() << "drv-9";
        QTest::newRow("null") << kNull << optional<qint64>() << "";
        QTest::newRow("absent") << QVariant() << optional<qint64>() << "";
    }
    void driverId() {
        QFETCH(QVariant, id);
        QFETCH(optional<qint64>, read);
        QFETCH(QString, text);
        // An invalid id builds a map without the key. kNull is valid, so its row really tests a
        // key that is present with a null.
        const NearbyDriver d = NearbyDriver::read(id.isValid() ? QVariantMap{{"id", id}} : QVariantMap{});
        QCOMPARE(d.id, read);
        QCOMPARE(d.idText, text);
    }

    // Every amount is read to the cent; rates keep their fraction of a cent.
    void amounts_data() {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<qint64>("estimate");   // -1: none
        QTest::addColumn<qint64>("base");
        QTest::addColumn<qint64>("cleaning");
        // The driver's own amount is not optional: 0 stands for nothing found and also for a first
        // present key that does not read. So "1,234.50" followed by a price of 80 gives an
        // estimate of 80.00 but an own amount of 0.
        QTest::addColumn<qint64>("own");
        QTest::newRow("numbers") << json(R"({"estimated_price":146.25,"base_price":10,"cleaning_certificate_price":40})")
                                 << qint64(14625) << qint64(1000) << qint64(4000) << qint64(14625);
        // price serves as the estimate when estimated_price is missing, and estimated_base_price
        // is another spelling of the base price. "7,05" is 705 cents.
        QTest::newRow("decimal comma text") << json(R"({"price":"12,5","estimated_base_price":"7,05"})") << qint64(1250)
                                            << qint64(705) << qint64(-1) << qint64(1250);
        // The sum as a real is 0.30000000000000004, and reading it to the cent drops the error.
        QTest::newRow("0.1+0.2") << QVariantMap{{"estimated_price", 0.1 + 0.2}} << qint64(30) << qint64(-1) << qint64(-1)
                                 << qint64(30);
        // The nearest real to 1.005 lies just below it, so rounding the binary value would give
        // 100 cents; rounding the written amount gives 101.
        QTest::newRow("1.005 half away from zero") << QVariantMap{{"price", 1.005}} << qint64(101) << qint64(-1)
                                                   << qint64(-1) << qint64(101);
        // The first of the keys that reads gives the estimate; the own amount takes the first present one.
        QTest::newRow("unreadable estimate, price next") << json(R"({"estimated_price":"1,234.50","price":80})")
                                                         << qint64(8000) << qint64(-1) << qint64(-1) << qint64(0);
        // bid_amount counts for the driver's own amount but not for the estimate, so the two lists
        // of keys are not the same.
        QTest::newRow("bid amount only") << json(R"({"bid_amount":"90.5"})") << qint64(-1) << qint64(-1) << qint64(-1)
                                         << qint64(9050);
        // A null is passed over by both walks, so here the estimate and the own amount agree on
        // 3.00.
        QTest::newRow("null skipped") << QVariantMap{{"estimated_price", kNull}, {"price", 3}} << qint64(300) << qint64(-1)
                                      << qint64(-1) << qint64(300);
        QTest::newRow("nothing") << QVariantMap{} << qint64(-1) << qint64(-1) << qint64(-1) << qint64(0);
    }
    void amounts() {
        QFETCH(QVariantMap, record);
        QFETCH(qint64, estimate);
        QFETCH(qint64, base);
        QFETCH(qint64, cleaning);
        QFETCH(qint64, own);
        const NearbyDriver d = NearbyDriver::read(record);
        // Turns a missing amount into -1, so that one integer column can hold both cases. This
        // works as long as no row expects a negative amount.
        auto cents = [](const optional<Money>& m) { return m ? m->minor() : qint64(-1); };
        QCOMPARE(cents(d.estimate), estimate);
        QCOMPARE(cents(d.basePrice), base);
        QCOMPARE(cents(d.cleaningPrice), cleaning);
        QCOMPARE(d.ownAmount.minor(), own);
    }

    void rates() {
        // The rate 1.455 must keep its third decimal: rounded to the cent, it would be wrong by
        // 5.00 over 1000 km. The camel case spelling is accepted, and "x" leaves the per-mile rate
        // empty.
        const NearbyDriver d = NearbyDriver::read(json(R"({"pricePerKm":"1,455","price_per_mile":"x"})"));
        QCOMPARE(d.pricePerKm, optional<double>(1.455));
        QCOMPARE(d.pricePerMile, optional<double>());
    }

    void distances_data() {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<optional<double>>("toPickup");
        QTest::addColumn<optional<double>>("leg");
        QTest::addColumn<optional<double>>("total");
        // Each of the three distances is given under a different style of key, and the first one
        // also as text with a decimal comma.
        QTest::newRow("km spellings") << json(R"({"driver_to_pickup_km":"3,5","pickup_to_delivery_km":40,"total_distance_km":44})")
                                      << optional<double>(3.5) << optional<double>(40) << optional<double>(44);
        // Miles are converted while reading, so the fields hold kilometres: 10 × 1.609344 =
        // 16.09344 and 20 × 1.609344 = 32.18688. distance_miles is a total, not a leg.
        QTest::newRow("miles") << json(R"({"distance_to_pickup_miles":10,"distance_miles":"20"})")
                               << optional<double>(16.09344) << optional<double>() << optional<double>(32.18688);
        // A distance of 0 is read as not given, unlike a rate, where 0 is kept as a number.
        QTest::newRow("zero is none") << json(R"({"distance_to_pickup_km":0,"distance_km":0})") << optional<double>()
                                      << optional<double>() << optional<double>();
        // The bare distance is a total whose unit comes from distance_unit, matched without regard
        // to capitals.
        QTest::newRow("bare distance in mi") << json(R"({"distance":10,"distance_unit":"Miles"})") << optional<double>()
                                             << optional<double>() << optional<double>(16.09344);
        QTest::newRow("nothing") << QVariantMap{} << optional<double>() << optional<double>() << optional<double>();
    }
    void distances() {
        QFETCH(QVariantMap, record);
        QFETCH(optional<double>, toPickup);
        QFETCH(optional<double>, leg);
        QFETCH(optional<double>, total);
        const NearbyDriver d = NearbyDriver::read(record);
        // Two missing values are the same, and one missing against one present is not. The values
        // are read only after both are known to be there; the comparison is relative because of
        // the conversion from miles.
        auto same = [](optional<double> a, optional<double> b) { return a.has_value() == b.has_value() && (!a || qFuzzyCompare(*a, *b)); };
        QVERIFY(same(d.toPickupKm, toPickup));
        QVERIFY(same(d.pickupToDeliveryKm, leg));
        QVERIFY(same(d.totalKm, total));
    }

    void positionAndNames() {
        // One record mixes snake case, camel case, decimal commas, a blank name and a handle with
        // two @ signs, so that the fields are seen to be read independently of one another.
        NearbyDriver d = NearbyDriver::read(json(R"({"current_latitude":"52,5","currentLongitude":"13,4","name":"  ",
                                                     "username":"max","driver_username":"@@max_m","vehicle_type":"reefer",
                                                     "busy":"assigned","matches_required_wagon":"TRUE"})"));
        QVERIFY(d.position);
        QCOMPARE(d.position->lat, 52.5);
        QCOMPARE(d.position->lng, 13.4);
        // A name of blanks only is read as empty, and this is what lets the display name fall back
        // to the username.
        QCOMPARE(d.name, QString());
        // The username gets an @ in front. The text passed in is not used here, since the record
        // has something to show.
        QCOMPARE(d.displayName("Find Driver"), QStringLiteral("@max"));
        // The handle is kept as it was sent, both @ signs included; the reader does not tidy it.
        QCOMPARE(d.handleName, QStringLiteral("@@max_m"));
        QCOMPARE(d.vehicleType, QStringLiteral("reefer"));
        // The word "assigned" under busy counts as occupied, although the key would suggest a yes
        // or no.
        QVERIFY(d.occupied);
        QCOMPARE(d.matchesRequiredWagon, optional<bool>(true));
        // 0,0 and out-of-range points are no position; a text verdict other than true is none.
        d = NearbyDriver::read(json(R"({"lat":0,"lng":0,"matches_required_wagon":"no"})"));
        QVERIFY(!d.position);
        // "no" gives an empty verdict and not false, so a caller must handle three states: true,
        // false and not known.
        QCOMPARE(d.matchesRequiredWagon, optional<bool>());
        // A latitude of 95 is past the pole, and the valid longitude does not save the point.
        QVERIFY(!NearbyDriver::read(json(R"({"latitude":95,"longitude":10})")).position);
        // Anything but an object is an empty record.
        QVERIFY(!NearbyDriver::read(QVariant("driver")).id);
    }

    void vehicleAndProposal() {
        // Quantities arrive as text in several shapes: "24 t" carries its unit behind the number,
        // "3,5" has a decimal comma, and " t " has blanks around the unit that are removed.
        const NearbyDriver d = NearbyDriver::read(json(R"({"payload_capacity":"24 t","payload_unit":"t","cargo_capacity":"3,5",
                                                           "cargo_unit":"m3","overflow_quantity":"6","section_capacity":-2,
                                                           "split_section_capacity":"18","order_unit":" t "})"));
        QCOMPARE(d.payloadCapacity, optional<double>(24));
        QCOMPARE(d.cargoCapacity, optional<double>(3.5));
        QCOMPARE(d.payloadUnit, QStringLiteral("t"));
        // overflow_quantity fills the part that remains, while the section capacities below fill
        // the part that fits.
        QCOMPARE(d.proposedRemaining, optional<double>(6));
        QCOMPARE(d.proposedFitting, optional<double>(18));   // the negative one is skipped
        QCOMPARE(d.proposedUnit, QStringLiteral("t"));
    }

    void listReply() {
        // The fields are wrong on purpose in different ways: an id as text, a null coordinate and
        // a number where the message should be text.
        const NearbyDriversReply r = NearbyDriversReply::read(
            json(R"({"success":true,"drivers":[{"id":1},{"id":"2"}],"required_wagon_normalized":"reefer",
                     "pickup_lat":"48,2","delivery_lng":null,"delivery_located":false,"message":7})"));
        QVERIFY(r.success);
        QCOMPARE(r.drivers.size(), 2);
        QCOMPARE(r.drivers.at(1).id, optional<qint64>(2));
        QCOMPARE(r.requiredWagonType, optional<QString>("reefer"));
        // The points are kept as raw variants, so the comma text comes through unchanged and
        // reading it as a number is left to a later step.
        QCOMPARE(r.points.pickupLat, std::optional<QVariant>("48,2"));
        // delivery_lng is null in the reply and ends up empty, just like the two keys that are not
        // there.
        QVERIFY(!r.points.pickupLng && !r.points.deliveryLat && !r.points.deliveryLng);
        QCOMPARE(r.deliveryLocated, optional<bool>(false));
        // A number is not turned into text: a message of 7 is no message.
        QCOMPARE(r.message, optional<QString>());
        // "true" as text is no success; a refusal's drivers are not read.
        const NearbyDriversReply refused = NearbyDriversReply::read(json(R"({"success":"true","drivers":7,"message":"later"})"));
        // The drivers field holds a 7 here, which would be an error in a successful reply; it goes
        // unnoticed because the refusal is recognised first.
        QVERIFY(!refused.success);
        QCOMPARE(refused.message, optional<QString>("later"));
        // In a successful reply, drivers must be a list of objects. An object in its place throws,
        // and so does a list with one bad entry: the reply is rejected as a whole rather than
        // shown with drivers left out.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, NearbyDriversReply::read(json(R"({"success":true,"drivers":{}})")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, NearbyDriversReply::read(json(R"({"success":true,"drivers":[1]})")));
    }

    void requestReply_data() {
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<bool>("success");
        QTest::addColumn<qint64>("cost");       // -1: none
        QTest::addColumn<qint64>("charged");    // -1: no charge read
        // The remainder's id is compared as text, because the server may send a number such as 31
        // or a text such as "R-7".
        QTest::addColumn<QString>("remainder");
        QTest::addColumn<QString>("broken");    // which part is no object / no text
        // The remainder's id comes from order_id inside split. The charge's amount is accepted as
        // text with a decimal comma, which the shipping cost of the same reply would not be.
        QTest::newRow("assigned, charged")
            << json(R"({"success":true,"shipping_cost":146.25,"shipping_payment_status":"paid",
                        "auto_charge":{"paid":true,"amount":"146,25","method":"card","last4":4242},"split":{"order_id":31}})")
            << true << qint64(14625) << qint64(14625) << "31" << "";
        // shipping_cost is read only when it is a number, so "12.5" gives no cost rather than
        // 12.50. The flat remainder_order_id is used as there is no split.
        QTest::newRow("cost as text is not read") << json(R"({"success":true,"shipping_cost":"12.5","remainder_order_id":"R-7"})")
                                                  << true << qint64(-1) << qint64(-1) << "R-7" << "";
        QTest::newRow("117.00000000000001") << QVariantMap{{"success", true}, {"shipping_cost", 117.00000000000001}}
                                            << true << qint64(11700) << qint64(-1) << "" << "";
        // A message that is an object sets the malformed flag; the refusal itself is still read.
        QTest::newRow("refused, message no text") << json(R"({"success":false,"message":{"code":1}})") << false << qint64(-1)
                                                  << qint64(-1) << "" << "message";
        QTest::newRow("charge no object") << json(R"({"success":true,"auto_charge":"yes"})") << true << qint64(-1)
                                          << qint64(-1) << "" << "charge";
        // A split that is present but no object blocks the flat id as well: remainder_order_id is
        // 31 here, yet the result stays empty.
        QTest::newRow("split no object") << json(R"({"success":true,"split":[31],"remainder_order_id":31})") << true
                                         << qint64(-1) << qint64(-1) << "" << "split";
    }
    void requestReply() {
        QFETCH(QVariantMap, reply);
        QFETCH(bool, success);
        QFETCH(qint64, cost);
        QFETCH(qint64, charged);
        QFETCH(QString, remainder);
        QFETCH(QString, broken);
        const DriverRequestReply r = DriverRequestReply::read(reply);
        QCOMPARE(r.success, success);
        QCOMPARE(r.shippingCost ? r.shippingCost->minor() : qint64(-1), cost);
        // A missing charge and a charge without an amount both come out as -1; the malformed flag
        // below tells whether a charge was sent in the wrong form.
        QCOMPARE(r.autoCharge && r.autoCharge->amount ? r.autoCharge->amount->minor() : qint64(-1), charged);
        QCOMPARE(r.remainderOrderId, remainder);
        // Exactly the part named in the row may be flagged. Comparing all three flags each time
        // also catches one that is set by mistake.
        QCOMPARE(r.messageMalformed, broken == "message");
        QCOMPARE(r.autoChargeMalformed, broken == "charge");
        QCOMPARE(r.splitMalformed, broken == "split");
        // Only the row with a charge has these details. last4 is sent as the number 4242 and must
        // come out as text.
        if (charged >= 0) {
            QVERIFY(r.autoCharge->paid);
            QCOMPARE(r.autoCharge->last4, QStringLiteral("4242"));
            QCOMPARE(r.shippingPaymentStatus, QStringLiteral("paid"));
        }
    }

    void splitReply() {
        // The id inside split wins over the flat one: 31 and not 40. overflow_order_id is accepted
        // there as a spelling.
        SplitReply r = SplitReply::read(json(R"({"success":true,"split":{"overflow_order_id":31},"remainder_order_id":40})"));
        QVERIFY(r.success);
        QCOMPARE(r.remainderOrderId, QStringLiteral("31"));
        r = SplitReply::read(json(R"({"success":true,"remainder_order_id":40})"));
        QCOMPARE(r.remainderOrderId, QStringLiteral("40"));
        r = SplitReply::read(json(R"({"success":false,"message":"no"})"));
        QVERIFY(!r.success);
        QCOMPARE(r.message, optional<QString>("no"));
        // A split given as text is flagged, not thrown, so the caller still gets a reply it can
        // inspect.
        QVERIFY(SplitReply::read(json(R"({"success":true,"split":"31"})")).splitMalformed);
    }

    void location_data() {
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<optional<double>>("lat");
        QTest::addColumn<optional<double>>("lng");
        QTest::addColumn<bool>("timed");
        // The longitude is text with a decimal point, which reads, and the time is ISO 8601 with
        // milliseconds.
        QTest::newRow("numbers and time")
            << json(R"({"location":{"latitude":51.2,"longitude":"6.8","updatedAt":"2026-12-17T08:00:00.250Z"}})")
            << optional<double>(51.2) << optional<double>(6.8) << true;
        // The location's point is a plain number: a decimal comma does not read.
        QTest::newRow("comma") << json(R"({"location":{"latitude":"51,2","longitude":6.8,"updatedAt":"later"}})")
                               << optional<double>() << optional<double>(6.8) << false;
        // With the longitude key missing, the latitude is dropped too. This differs from the row
        // before, where both keys are present and the one that reads is kept.
        QTest::newRow("one coordinate") << json(R"({"location":{"latitude":51.2}})") << optional<double>()
                                        << optional<double>() << false;
        QTest::newRow("no location") << json(R"({"success":false})") << optional<double>() << optional<double>() << false;
    }
    void location() {
        QFETCH(QVariantMap, reply);
        QFETCH(optional<double>, lat);
        QFETCH(optional<double>, lng);
        QFETCH(bool, timed);
        // The reply's nested location and the order's flat driver_ keys below both end in a
        // DriverLocation, so the two ways of reading are checked side by side.
        const DriverLocation l = DriverLocation::read(reply);
        QCOMPARE(l.lat, lat);
        QCOMPARE(l.lng, lng);
        QCOMPARE(l.updatedAt.has_value(), timed);
        // The order part does not depend on the row, so it is repeated unchanged for each of them.
        const DriverLocation stored = orders::OrderRecord::readAny(
            json(R"({"driver_latitude":"50.1","driver_longitude":8.6,"driver_location_updated_at":"2026-12-17T08:00:00Z"})"))
                                          .places.driverLocation;
        QCOMPARE(stored.lat, optional<double>(50.1));
        QVERIFY(stored.updatedAt);
    }

    void order() {
        // Lets each case be written as JSON text; the record then goes through the same reader as
        // a real order.
        const auto record = [](const char* text) { return orders::OrderRecord::readAny(json(text)); };
        // The order's values come in mixed form: a null driver, "yes" for the certificate, a
        // quantity and a latitude as text, and a delivery point that is found only inside the
        // address.
        DriverOrder o = driverOrderOf(record(R"({"id":9,"driver_id":null,"requires_cleaning_certificate":"yes",
                                               "total_quantity":"30","quantity_unit":"t","pickup_lat":"52,52","pickup_lng":13.4,
                                               "delivery_address":{"latitude":52.39,"longitude":13.06}})"));
        QCOMPARE(o.id, optional<qint64>(9));
        // A null driver_id means that no driver is assigned; the key being present is not enough.
        QVERIFY(!o.hasDriver);
        QVERIFY(o.requiresCleaningCertificate);
        QCOMPARE(o.total.quantity, 30.0);
        QCOMPARE(o.total.unit, QStringLiteral("t"));
        QVERIFY(o.pickup && o.delivery);
        QCOMPARE(o.pickup->lat, 52.52);
        QCOMPARE(o.delivery->lng, 13.06);
        // An id in text is not the order's; the stored driver of the order opened with stands in
        // for the delivery point.
        o = driverOrderOf(record(R"({"id":"9","driver_id":4})"), record(R"({"driver_lat":50.1,"driver_lng":8.6})"));
        // The id must be a number here: "9" leaves it empty, although a driver's id is accepted as
        // text.
        QCOMPARE(o.id, optional<qint64>());
        QVERIFY(o.hasDriver);
        // One point serves two purposes: it is the stored driver position and, since the order has
        // no delivery point, the delivery as well.
        QVERIFY(o.storedDriverPosition && o.delivery);
        QCOMPARE(o.delivery->lat, 50.1);
        QVERIFY(!o.pickup);
        // A pickup on the delivery point is a placeholder; the first item's point is not asked then.
        o = driverOrderOf(record(R"({"pickup_lat":50.1,"pickup_lng":8.6,"delivery_lat":50.1,"delivery_lng":8.6,
                                     "items":[{"pickup_lat":48.1,"pickup_lng":11.5}]})"));
        // The item does have a usable point, 48.1 and 11.5, so this fails if the search goes on
        // after a placeholder pickup.
        QVERIFY(o.delivery && !o.pickup);
        // Without its own, the first item with a point gives the pickup.
        o = driverOrderOf(record(R"({"pickup_lat":0,"pickup_lng":0,"items":[{"name":"x"},{"product_lat":"48,1","product_lng":11.5}]})"));
        QVERIFY(o.pickup);
        // The order's 0,0 counts as no point of its own, which opens the way to the items. The
        // first has no coordinates, so the second gives 48.1.
        QCOMPARE(o.pickup->lat, 48.1);
        // The order's own stored driver wins over the one it was opened with.
        o = driverOrderOf(record(R"({"driver_latitude":49.0,"driver_longitude":8.0})"),
                          record(R"({"driver_lat":50.1,"driver_lng":8.6})"));
        QCOMPARE(o.storedDriverPosition->lat, 49.0);
    }

    void places() {
        // The live sheet reads the first value that reads, the order's then its address's.
        auto p = orders::OrderRecord::readAny(json(R"({"delivery_lat":"x","address_lat":"48,5","delivery_lng":11,
                                                       "address":{"id":"7","city":"Bonn"}})"));
        // "x" does not read, so address_lat is tried and gives 48.5. This walk goes past
        // unreadable values, whereas the pickup used for the metrics stops at the first key that
        // is present.
        QVERIFY(p.places.liveDelivery);
        QCOMPARE(p.places.liveDelivery->lat, 48.5);
        QCOMPARE(p.places.liveDelivery->lng, 11.0);
        QCOMPARE(p.places.liveAddress.city, QStringLiteral("Bonn"));
        // The id of the saved address may be text: "7" becomes 7.
        QCOMPARE(p.address.savedAddressId, optional<qint64>(7));
        // The address is JSON text with its point one level down, under location. The shipping
        // address has only a latitude and must not displace that point.
        p = orders::OrderRecord::readAny({{"address", R"({"location": {"lat": "50,1", "lng": "8,6"}})"},
                                          {"shipping_address", QVariantMap{{"lat", 1}}}});
        QVERIFY(p.places.liveDelivery);
        QCOMPARE(p.places.liveDelivery->lat, 50.1);
        QVERIFY(!orders::OrderRecord::readAny(json(R"({"shipping_latitude":0,"shipping_longitude":0})")).places.liveDelivery);
        // Text that is not JSON gives no address fields, and reading it does not fail.
        QVERIFY(!orders::OrderRecord::readAny(json(R"({"address":"not json"})")).address.savedAddressId);
        // An edit that places points is read again into them.
        const auto placed = orders::edited(orders::OrderRecord::readAny(json(R"({"id":3})")),
                                           {.pickupLat = QVariant(52.5), .pickupLng = QVariant("13,4")});
        // The record had only an id before the edit, so this point can come from nowhere but the
        // edit, which takes raw values: a number and a text with a comma.
        QVERIFY(placed.places.pickup);
        QCOMPARE(placed.places.pickup->lng, 13.4);
    }

    void savedAddressPoint_data() {
        QTest::addColumn<QVariantList>("addresses");
        QTest::addColumn<optional<qint64>>("addressId");
        QTest::addColumn<optional<double>>("lat");
        // The three addresses differ in one respect each: a is plain, b is the selected one with
        // its id as text, and c has only 0,0, which is no point.
        const QVariantMap a{{"id", 1}, {"lat", 10}, {"lng", 20}};
        const QVariantMap b{{"id", "2"}, {"latitude", "30,5"}, {"longitude", 40}, {"is_selected", 1}};
        const QVariantMap c{{"id", 3}, {"delivery_lat", 0}, {"delivery_lng", 0}};
        // The address the order names wins over the selected one: a gives 10, although b is marked
        // as selected.
        QTest::newRow("the order's") << QVariantList{a, b} << optional<qint64>(1) << optional<double>(10);
        QTest::newRow("id as text") << QVariantList{a, b} << optional<qint64>(2) << optional<double>(30.5);
        QTest::newRow("selected") << QVariantList{a, b} << optional<qint64>() << optional<double>(30.5);
        // An id that matches no address is treated like no id, and the selected address is used.
        QTest::newRow("unknown id, selected") << QVariantList{a, b} << optional<qint64>(9) << optional<double>(30.5);
        // With no id and nothing selected, the first address in the list stands in.
        QTest::newRow("first") << QVariantList{a} << optional<qint64>() << optional<double>(10);
        // Once the named address is found the choice is final: c has no point, and a is not used
        // in its place, since that would show a different address from the order's.
        QTest::newRow("no point") << QVariantList{c, a} << optional<qint64>(3) << optional<double>();
        QTest::newRow("none") << QVariantList{} << optional<qint64>(1) << optional<double>();
    }
    void savedAddressPoint() {
        QFETCH(QVariantList, addresses);
        QFETCH(optional<qint64>, addressId);
        QFETCH(optional<double>, lat);
        const auto p = liveSavedAddressPoint(addresses, addressId);
        // Only the latitude is compared; it differs between the addresses, which is enough to tell
        // which one was chosen.
        QCOMPARE(p ? optional<double>(p->lat) : optional<double>(), lat);
    }

    // The order a fetch by id answers, as the split's result sheet opens it.
    void fetchedOrder_data() {
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<optional<qint64>>("id");
        const QVariantMap order{{"id", 34}, {"status", "pending"}};
        QTest::newRow("success with the order") << QVariantMap{{"success", true}, {"order", order}} << optional<qint64>(34);
        // Success may be a text such as "1" here, while the driver list above accepts only a real
        // true.
        QTest::newRow("success as a truth value") << QVariantMap{{"success", "1"}, {"order", order}} << optional<qint64>(34);
        QTest::newRow("nested wins over the reply's id")
            << QVariantMap{{"success", true}, {"id", 9}, {"order", order}} << optional<qint64>(34);
        // A reply without success and order is taken as the order itself, and its id may be text:
        // "35" becomes 35.
        QTest::newRow("the bare record") << QVariantMap{{"id", "35"}, {"status", "pending"}} << optional<qint64>(35);
        // The refusal wins even though a complete order came along with it.
        QTest::newRow("refused") << QVariantMap{{"success", false}, {"order", order}} << optional<qint64>();
        // An order field that is no object gives no order, and the "34" in it is not taken as an
        // id.
        QTest::newRow("order no object") << QVariantMap{{"success", true}, {"order", "34"}} << optional<qint64>();
        // A record without a usable id is no order at all, so the whole result is empty rather
        // than a record with id 0.
        QTest::newRow("nested without a usable id")
            << QVariantMap{{"success", true}, {"order", QVariantMap{{"id", "abc"}}}} << optional<qint64>();
        QTest::newRow("null id") << QVariantMap{{"id", QVariant::fromValue(nullptr)}} << optional<qint64>();
        QTest::newRow("empty") << QVariantMap{} << optional<qint64>();
    }
    void fetchedOrder() {
        QFETCH(QVariantMap, reply);
        QFETCH(optional<qint64>, id);
        const optional<orders::OrderRecord> read = fetchedOrderOf(reply);
        // Missing orders and ids are brought into one optional, so a single comparison covers both
        // whether an order was read and which one.
        QCOMPARE(read ? optional<qint64>(read->id) : optional<qint64>(), id);
    }
};

// This macro defines main, so these tests have to be built as a program separate from other test
// classes that use it.
QTEST_GUILESS_MAIN(TstDriverRecords)
#include "tst_driver_records.moc"
