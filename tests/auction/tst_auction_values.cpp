// The rules of the delivery block: which view it shows, how replies and bids read, the start
// panel's inputs, the bid sort, the capacity split and the shipping payment texts.

#include <QTest>

#include "auction/values/auction_values.h"

using auction::Auction;
using auction::Bid;
using auction::View;

namespace {
// Builds the record literals that feed the readers in these tests. A key listed twice keeps its
// last value, since insert replaces, and the entries' own order is lost because the map sorts by
// key.
QVariantMap m(std::initializer_list<std::pair<QString, QVariant>> entries) {
    QVariantMap out;
    for (const auto& [k, v] : entries)
        out.insert(k, v);
    return out;
}
// A fixed UTC instant stands in for the current time. It is passed into the functions that compare
// against an end time, so results depend neither on the day the tests run nor on the machine's
// time zone.
const QDateTime kClock = QDateTime(QDate(2025, 3, 5), QTime(10, 0), Qt::UTC);
// Writes an end time relative to kClock, positive for the future and negative for the past. The
// clock is UTC, so the text carries a trailing Z: isoAt(-5) gives 2025-03-05T09:59:55Z. Fractions
// of a second are not written.
QString isoAt(qint64 secondsFromNow) { return kClock.addSecs(secondsFromNow).toString(Qt::ISODate); }
Bid readBid(std::initializer_list<std::pair<QString, QVariant>> entries) { return Bid::read(m(entries)); }
// Keeps the records in the order given. The sort and recommendation tests rely on that, because
// they check which of two equal bids comes first.
QList<Bid> bids(const QVariantList& records) {
    QList<Bid> out;
    for (const QVariant& r : records)
        out << Bid::read(r);
    return out;
}
// Reads an auction without passing any bids. Tests that need bids beside the auction call
// Auction::read with its second argument instead.
Auction auctionOf(std::initializer_list<std::pair<QString, QVariant>> entries) { return Auction::read(m(entries)); }
// Reduces a bid list to its ids, so that an expected order can be written as plain strings and a
// failed comparison shows where the order differs.
QStringList idsOf(const QList<Bid>& list) {
    QStringList out;
    for (const Bid& b : list)
        out << b.id;
    return out;
}
}  // namespace

// QTest stores column values by their Qt meta type, and these column types are not Qt's own. The
// macro has to stand at global scope, outside the anonymous namespace and the class, and before
// the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(std::optional<QVariantMap>)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(auction::View)

class TestAuctionValues : public QObject {
    Q_OBJECT

private slots:
    // QTest pairs a slot with the slot of the same name plus _data by name alone, so both must be
    // renamed together. Each row streams its values in the order of the columns and with exactly
    // their types. The offers column is a count of bids, from which view() builds the list.
    void view_data() {
        QTest::addColumn<bool>("loading");
        QTest::addColumn<std::optional<QVariantMap>>("auction");
        QTest::addColumn<QVariantMap>("order");
        QTest::addColumn<bool>("direct");
        QTest::addColumn<int>("offers");
        QTest::addColumn<View>("view");
        const QVariantMap plain = m({{"status", "confirmed"}});
        const QVariantMap withDriver = m({{"status", "confirmed"}, {"driver_id", 7}});
        const auto active = m({{"status", "active"}, {"end_time", isoAt(120)}});
        // The status still says active although the end passed five seconds before kClock. The
        // rows built on it show what the clock decides when the stored status has not caught up.
        const auto endedActive = m({{"status", "active"}, {"end_time", isoAt(-5)}});
        // The auction here would give Active on its own, as the "active" row shows, so this row
        // proves that the loading flag is decided first.
        QTest::newRow("loading wins") << true << std::optional<QVariantMap>(active) << plain << false << 0 << View::Loading;
        QTest::newRow("no auction") << false << std::optional<QVariantMap>() << plain << false << 0 << View::Choosing;
        // Differs from the row above only in the direct flag. That flag alone locks the block,
        // although the order has no driver yet.
        QTest::newRow("direct request from this sheet") << false << std::optional<QVariantMap>() << plain << true << 0 << View::Locked;
        // The status is shipped so that auction_status alone accounts for the lock: the same order
        // without it gives Choosing in the "driver, no auction status, shipped" row. The value is
        // in upper case here and has to be recognised in that form.
        QTest::newRow("driver, direct_assigned")
            << false << std::optional<QVariantMap>() << m({{"status", "shipped"}, {"driver_id", 7}, {"auction_status", "DIRECT_ASSIGNED"}}) << false
            << 0 << View::Locked;
        // Without an auction status, a driver on the order locks the block while the order is
        // confirmed. The next row changes only the order's status to shipped and falls back to
        // Choosing.
        QTest::newRow("driver, no auction status, confirmed") << false << std::optional<QVariantMap>() << withDriver << false << 0 << View::Locked;
        QTest::newRow("driver, no auction status, shipped")
            << false << std::optional<QVariantMap>() << m({{"status", "shipped"}, {"driver_id", 7}}) << false << 0 << View::Choosing;
        // The text "null" counts as no driver. Taken as an id it would give Locked, like the
        // confirmed order with driver 7.
        QTest::newRow("driver id text null") << false << std::optional<QVariantMap>() << m({{"status", "confirmed"}, {"driver_id", "null"}})
                                             << false << 0 << View::Choosing;
        QTest::newRow("active") << false << std::optional<QVariantMap>(active) << plain << false << 0 << View::Active;
        // An end time that does not parse is treated as unknown, and an auction with an unknown
        // end is not ended. It therefore stays Active instead of expiring, which matches isEnded
        // returning false without an end time.
        QTest::newRow("active, unparsable end") << false << std::optional<QVariantMap>(m({{"status", "active"}, {"end_time", "soon"}})) << plain
                                                << false << 0 << View::Active;
        QTest::newRow("active, ended, no winner") << false << std::optional<QVariantMap>(endedActive) << plain << false << 0 << View::Expired;
        // An accepted bid keeps an ended auction in view. The offers count is 0, so bid 3 is not
        // in the list: the id on the auction is enough and no matching bid is looked for.
        QTest::newRow("active, ended, winner")
            << false << std::optional<QVariantMap>(m({{"status", "active"}, {"end_time", isoAt(-5)}, {"accepted_bid_id", 3}})) << plain << false
            << 0 << View::Active;
        // Same ended auction as in the "no winner" row, but the order already has a driver, and
        // that also keeps it from reading as Expired.
        QTest::newRow("active, ended, order has driver") << false << std::optional<QVariantMap>(endedActive) << withDriver << false << 0 << View::Active;
        // Once the auction's status is completed, a winning id gives Completed, again without the
        // winning bid being among the bids.
        QTest::newRow("closed with winner") << false << std::optional<QVariantMap>(m({{"status", "completed"}, {"winning_bid_id", 3}})) << plain
                                            << false << 0 << View::Completed;
        // The auction was cancelled and names no winner, yet the driver on the order makes the
        // result Completed. The last row has the same auction without a driver and gives Expired.
        QTest::newRow("closed, order has driver") << false << std::optional<QVariantMap>(m({{"status", "cancelled"}})) << withDriver << false
                                                  << 0 << View::Completed;
        // Ended with offers: they stay in view and can be chosen; expired only without any.
        QTest::newRow("active, ended, offers") << false << std::optional<QVariantMap>(endedActive) << plain << false << 3 << View::Active;
        // An ended status from the server is handled like an end time that has passed: two offers
        // keep the view Active, and the next row with none gives Expired.
        QTest::newRow("ended by the server, offers")
            << false << std::optional<QVariantMap>(m({{"status", "ended"}, {"end_time", isoAt(-5)}})) << plain << false << 2 << View::Active;
        QTest::newRow("ended by the server, none")
            << false << std::optional<QVariantMap>(m({{"status", "ended"}, {"end_time", isoAt(-5)}})) << plain << false << 0 << View::Expired;
        // Offers rescue an ended auction but not a cancelled one. A change that looks only at the
        // number of bids would break this row.
        QTest::newRow("cancelled with offers") << false << std::optional<QVariantMap>(m({{"status", "cancelled"}})) << plain << false << 2
                                               << View::Expired;
        QTest::newRow("cancelled, nobody") << false << std::optional<QVariantMap>(m({{"status", "cancelled"}})) << plain << false << 0 << View::Expired;
    }
    void view() {
        QFETCH(bool, loading);
        QFETCH(std::optional<QVariantMap>, auction);
        QFETCH(QVariantMap, order);
        QFETCH(bool, direct);
        QFETCH(int, offers);
        QFETCH(View, view);
        std::optional<Auction> read;
        // The bids are identical copies of one record, because here only their number is under
        // test. A missing auction must stay an empty optional: reading an empty map would produce
        // an auction without a status, which is a different input from no auction.
        if (auction)
            read = Auction::read(*auction, QVariantList(offers, m({{"id", 1}})));
        QCOMPARE(auction::chooseView(loading, read, orders::OrderRecord::readAny(order), direct, kClock), view);
    }

    void needsLoad_data() {
        QTest::addColumn<QVariantMap>("order");
        QTest::addColumn<bool>("loads");
        // The capital letter in the status is deliberate, since the comparison must ignore case.
        // The movanta flag is given as the number 1 here and as true in the next row, and both
        // count as set.
        QTest::newRow("confirmed movanta") << m({{"status", "Confirmed"}, {"movanta", 1}}) << true;
        QTest::newRow("delivered movanta") << m({{"status", "delivered"}, {"movanta", true}}) << true;
        // The flag is set, so the order's status alone blocks the load. A load is wanted for a
        // confirmed or delivered order but not for one that is in transit or cancelled.
        QTest::newRow("in transit") << m({{"status", "in_transit"}, {"movanta", 1}}) << false;
        QTest::newRow("cancelled") << m({{"status", "cancelled"}, {"movanta", 1}}) << false;
        // This row and the next two give the unset forms of the flag: empty text, the text "0" and
        // false. The status is confirmed in all three, so a flag wrongly taken as set would turn
        // the result to true.
        QTest::newRow("movanta empty text") << m({{"status", "confirmed"}, {"movanta", ""}}) << false;
        QTest::newRow("movanta 0 text") << m({{"status", "confirmed"}, {"movanta", "0"}}) << false;
        QTest::newRow("movanta false") << m({{"status", "confirmed"}, {"movanta", false}}) << false;
        // A pending order loads only with deferred payment. This row and the next differ just in
        // payment_method_type, which is absent here and payment_30_days there.
        QTest::newRow("pending, not net terms") << m({{"status", "pending"}, {"movanta", 1}}) << false;
        QTest::newRow("pending, net terms") << m({{"status", "pending"}, {"movanta", 1}, {"payment_method_type", "payment_30_days"}}) << true;
    }
    void needsLoad() {
        QFETCH(QVariantMap, order);
        QFETCH(bool, loads);
        QCOMPARE(auction::needsAuctionLoad(orders::OrderRecord::readAny(order)), loads);
    }

    // Each row sends one raw value through three readers: the plain number, the two-decimal text
    // and the exact amount in cents. Having them side by side shows that the text and the cents
    // agree even where the plain number carries a binary tail.
    void reading_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<qint64>("cents");
        // An invalid QVariant reads as zero in all three forms. These readers have no way to say
        // "absent", so a caller that must tell absent from zero has to check before calling them,
        // as the bid reader's optional amount does.
        QTest::newRow("null") << QVariant() << 0.0 << "0.00" << qint64(0);
        QTest::newRow("number") << QVariant(180) << 180.0 << "180.00" << qint64(18000);
        // Surrounding spaces are ignored, and 12.5 is filled up to two decimals in the text form.
        QTest::newRow("text") << QVariant(" 12.5 ") << 12.5 << "12.50" << qint64(1250);
        // A comma makes the value unreadable here, so it gives zero and not 12.5 or 125. The price
        // field differs: readRulePrice takes the same text as 125.00 because it treats the comma
        // as a thousands separator.
        QTest::newRow("decimal comma") << QVariant("12,5") << 0.0 << "0.00" << qint64(0);
        // A list is not unwrapped, even with a single number in it. The element 1 must not turn up
        // as an amount.
        QTest::newRow("list") << QVariant(QVariantList{1}) << 0.0 << "0.00" << qint64(0);
        // A price off the cent is read at its cent, half away from zero (1.005 is 1.00499… in binary).
        QTest::newRow("half a cent") << QVariant(1.005) << 1.005 << "1.01" << qint64(101);
        // Text follows the same rounding as a real: 40.145 is 4014.5 cents, and the half goes away
        // from zero to 4015.
        QTest::newRow("half a cent as text") << QVariant("40.145") << 40.145 << "40.15" << qint64(4015);
        // The number column repeats the expression, so the plain reading is expected to keep
        // whatever tail the addition leaves. The amount and the cents must still land on 95.70.
        QTest::newRow("a sum's binary tail") << QVariant(66.3 + 29.4) << 66.3 + 29.4 << "95.70" << qint64(9570);
        QTest::newRow("0.1+0.2") << QVariant(0.1 + 0.2) << 0.1 + 0.2 << "0.30" << qint64(30);
        QTest::newRow("117.00000000000001") << QVariant(117.00000000000001) << 117.00000000000001 << "117.00" << qint64(11700);
        // Digits past a real's precision still reach the cent: 2^53 + 0.015 is no real.
        QTest::newRow("long text") << QVariant("9007199254740993.015") << 9007199254740992.0 << "9007199254740993.02"
                                   << qint64(900719925474099302);
    }
    void reading() {
        QFETCH(QVariant, value);
        QFETCH(double, number);
        QFETCH(QString, amount);
        QFETCH(qint64, cents);
        // QCOMPARE compares doubles with a relative tolerance, so a difference in the sixteenth
        // digit passes here. The two lines below compare text and cents exactly, and they are what
        // guards the rounding.
        QCOMPARE(auction::parseNumericValue(value), number);
        QCOMPARE(auction::parseBidAmount(value), amount);
        QCOMPARE(auction::parseAmountValue(value), Money::fromMinor(cents));
    }

    // One name per driver on every sheet: the display name the bid carries, else the user name.
    void driverNames_data() {
        QTest::addColumn<QVariantMap>("bid");
        QTest::addColumn<QString>("name");
        QTest::newRow("display name") << m({{"driver_name", "Eva Gruber"}, {"driver_username", "driver_eva"}}) << "Eva Gruber";
        // Without driver_name the reader falls back to driver_username. The two following rows
        // show that a name of only spaces and a null name count as missing too, so neither hides
        // the user name behind a blank.
        QTest::newRow("user name only") << m({{"driver_username", "driver_eva"}}) << "driver_eva";
        QTest::newRow("blank display name") << m({{"driver_name", "  "}, {"driver_username", "driver_eva"}}) << "driver_eva";
        QTest::newRow("null display name") << m({{"driver_name", QVariant()}, {"driver_username", "driver_eva"}}) << "driver_eva";
        // With neither name the result is an empty string and not an optional, so whoever shows
        // the name has to handle the empty case.
        QTest::newRow("neither") << m({{"id", 3}}) << "";
    }
    void driverNames() {
        QFETCH(QVariantMap, bid);
        QFETCH(QString, name);
        QCOMPARE(Bid::read(bid).driverName, name);
    }

    // A bid is read once: each figure from the spelling the reply uses, numbers also as text, and a
    // value of the wrong kind as absent or zero, never as a figure it does not state.
    void bidRecord_data() {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("driver");
        QTest::addColumn<qint64>("cents");        // -1: no amount
        QTest::addColumn<std::optional<double>>("rating");
        QTest::addColumn<int>("reviews");
        QTest::addColumn<int>("deliveries");
        QTest::addColumn<QString>("eta");         // "-": none
        QTest::addColumn<qint64>("section");      // -1: none
        QTest::addColumn<qint64>("auctionId");    // -1: none
        // A row value must have the column's exact type, so a bare std::nullopt would not fit the
        // rating column. The explicit qint64 and std::optional<double> in the rows below are there
        // for the same reason.
        const auto none = std::optional<double>();
        // The base case, with each figure as a JSON number. The numeric id 12 becomes the text
        // "12" and the amount 180 becomes 18000 cents, while section and auction stay whole
        // numbers.
        QTest::newRow("numbers") << m({{"id", 12}, {"driver_name", "Eva"}, {"bid_amount", 180}, {"rating", 4.5}, {"review_count", 7},
                                       {"completed_deliveries", 30}, {"estimated_delivery_time", 45}, {"section_index", 1}, {"auction_id", 40}})
                                 << "12" << "Eva" << qint64(18000) << std::optional<double>(4.5) << 7 << 30 << "45" << qint64(1) << qint64(40);
        // Uses the second spellings (driver_username, avg_rating, total_deliveries) with figures
        // as text. The exception is section_index: as text it is taken as absent, although
        // auction_id as text still reads as 40.
        QTest::newRow("numbers as text") << m({{"id", "12"}, {"driver_username", "eva"}, {"bid_amount", " 180.5 "}, {"avg_rating", "4.8"},
                                               {"review_count", "7"}, {"total_deliveries", "30"}, {"estimated_delivery_time", "45"},
                                               {"section_index", "1"}, {"auction_id", "40"}})
                                         << "12" << "eva" << qint64(18050) << std::optional<double>(4.8) << 7 << 30 << "45" << qint64(-1) << qint64(40);
        // A whole real loses its decimal point, so 12.0 gives the id "12" and matches an id sent
        // as an integer or as text. Fractions are cut, not rounded: 7.9 reviews become 7 and
        // section 2.7 becomes 2.
        QTest::newRow("whole real id, fraction cut") << m({{"id", 12.0}, {"review_count", 7.9}, {"section_index", 2.7}, {"auction_id", 40.0}})
                                                     << "12" << "" << qint64(-1) << none << 7 << 0 << "-" << qint64(2) << qint64(40);
        // Both spellings are present with different figures, which fixes the order of preference:
        // avg_rating 4.8 wins over rating 3.0, and 5 completed deliveries win over a total of 9.
        QTest::newRow("avg_rating before rating, completed before total")
            << m({{"avg_rating", 4.8}, {"rating", 3.0}, {"completed_deliveries", 5}, {"total_deliveries", 9}})
            << "" << "" << qint64(-1) << std::optional<double>(4.8) << 0 << 5 << "-" << qint64(-1) << qint64(-1);
        // A key that is present but null must not stop the search, so rating 3 and a total of 9
        // are used. A null amount is absent (-1), while the unreadable text "12,5" in the next row
        // gives an amount of zero.
        QTest::newRow("null spellings fall through")
            << m({{"avg_rating", QVariant::fromValue(nullptr)}, {"rating", 3}, {"completed_deliveries", QVariant::fromValue(nullptr)},
                  {"total_deliveries", 9}, {"driver_name", QVariant::fromValue(nullptr)}, {"driver_username", "eva"},
                  {"bid_amount", QVariant::fromValue(nullptr)}, {"estimated_delivery_time", QVariant::fromValue(nullptr)}})
            << "" << "eva" << qint64(-1) << std::optional<double>(3) << 0 << 9 << "-" << qint64(-1) << qint64(-1);
        // Wrong values end up differently by field. The amount becomes zero, but rating, section
        // and auction become absent. 12.5 deliveries give 0, where 7.9 reviews in the earlier row
        // gave 7. The flag true is not taken as section 1, and a list holding a name gives no
        // name.
        QTest::newRow("bad values") << m({{"bid_amount", "12,5"}, {"rating", "good"}, {"review_count", "many"}, {"completed_deliveries", 12.5},
                                          {"section_index", true}, {"auction_id", "x"}, {"driver_name", QVariantList{"Eva"}}})
                                    << "" << "" << qint64(0) << none << 0 << 0 << "-" << qint64(-1) << qint64(-1);
    }
    void bidRecord() {
        QFETCH(QVariantMap, record);
        QFETCH(QString, id);
        QFETCH(QString, driver);
        QFETCH(qint64, cents);
        QFETCH(std::optional<double>, rating);
        QFETCH(int, reviews);
        QFETCH(int, deliveries);
        QFETCH(QString, eta);
        QFETCH(qint64, section);
        QFETCH(qint64, auctionId);
        const Bid b = Bid::read(record);
        QCOMPARE(b.id, id);
        QCOMPARE(b.driverName, driver);
        // The row's -1 is turned into an empty optional, so a bid without an amount is told apart
        // from a bid of zero. The eta, section and auction checks below use their markers in the
        // same way.
        QCOMPARE(b.amount, cents < 0 ? std::optional<Money>() : std::optional<Money>(Money::fromMinor(cents)));
        QCOMPARE(b.rating, rating);
        QCOMPARE(b.reviews, reviews);
        QCOMPARE(b.deliveries, deliveries);
        QCOMPARE(b.eta, eta == u"-" ? std::optional<QString>() : std::optional<QString>(eta));
        QCOMPARE(b.sectionIndex, section < 0 ? std::optional<qint64>() : std::optional<qint64>(section));
        QCOMPARE(b.auctionId, auctionId < 0 ? std::optional<qint64>() : std::optional<qint64>(auctionId));
    }

    // The vehicle's capacity and its sections, given as a list or as JSON text.
    void bidCapacity() {
        // The second section has an unreadable share and must still take its place in the list as
        // nullopt. Dropping it would shift later sections, and section_index would then pick the
        // wrong share.
        const Bid listed = readBid({{"payload_capacity", "24000"}, {"payload_unit", "kg"}, {"cargo_capacity", 12}, {"cargo_unit", "m3"},
                                {"vehicle_sections", QVariantList{m({{"percentage", 60}}), m({{"percentage", "?"}})}}});
        QCOMPARE(listed.payloadCapacity, std::optional<double>(24000));
        QCOMPARE(listed.cargoCapacity, std::optional<double>(12));
        QCOMPARE(listed.payloadUnit, QStringLiteral("kg"));
        QCOMPARE(listed.sectionShares, (QList<std::optional<double>>{60.0, std::nullopt}));
        // Sections sent as JSON text are parsed into the same list as real ones. A capacity that
        // is no number is left empty instead of zero, because zero would claim a vehicle that
        // carries nothing.
        const Bid asText = readBid({{"vehicle_sections", "[{\"percentage\":40}]"}, {"payload_capacity", "lots"}});
        QCOMPARE(asText.sectionShares, (QList<std::optional<double>>{40.0}));
        QVERIFY(!asText.payloadCapacity);
        // Broken JSON gives an empty list and throws nothing, so one bad field does not lose the
        // whole bid.
        QVERIFY(readBid({{"vehicle_sections", "not json"}}).sectionShares.isEmpty());
    }

    void auctionRecord() {
        // Mixes the forms a reply may use: the id and a price as text, the other price as a
        // number, an end time without a zone and a null winner. 250.5 becomes 25050 cents, and the
        // null winner counts as no winner.
        const Auction a = auctionOf({{"id", "40"}, {"status", "active"}, {"end_time", "2025-03-05T10:01:05"}, {"max_bid_price", "250.5"},
                                     {"auto_accept_threshold", 200}, {"winning_bid_id", QVariant::fromValue(nullptr)}});
        QCOMPARE(a.id, std::optional<qint64>(40));
        QVERIFY(a.isActive());
        QCOMPARE(a.endTime, std::optional<QDateTime>(QDateTime(QDate(2025, 3, 5), QTime(10, 1, 5), Qt::UTC)));
        QCOMPARE(a.maxBid, std::optional<Money>(Money::fromMinor(25050)));
        QCOMPARE(a.autoAccept, std::optional<Money>(Money::fromMinor(20000)));
        QVERIFY(!a.hasWinner());
        // An auction id with a fraction is refused, not cut to 40, since a cut id could point to
        // another auction. A numeric status is kept as the text "3", and the unparsable end and
        // the null price are left empty.
        const Auction bad = auctionOf({{"id", 40.5}, {"status", 3}, {"end_time", "soon"}, {"max_bid_price", QVariant::fromValue(nullptr)}});
        QVERIFY(!bad.id);
        QCOMPARE(bad.status, QStringLiteral("3"));
        QVERIFY(!bad.endTime);
        QVERIFY(!bad.maxBid);
    }

    // The load's reply: its auction with the bids beside it; one that is no object fails the load
    // rather than reading as no auction.
    void auctionOfReply_data() {
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<int>("bids");   // -1: no auction, -2: the reply is refused as unreadable
        // The expected number covers two facts at once: 0 or more means that an auction was read
        // with that many bids. An auction without a bids key therefore expects 0, which is
        // different from -1 for no auction.
        QTest::newRow("auction and bids") << m({{"auction", m({{"id", 40}})}, {"bids", QVariantList{m({{"id", 1}}), m({{"id", 2}})}}}) << 2;
        QTest::newRow("auction, bids absent") << m({{"auction", m({{"id", 40}})}}) << 0;
        // A reply without an auction is a normal answer, and so is a null one in the next row.
        // Only a value of another kind, such as the text "40", makes the reply unreadable.
        QTest::newRow("no auction") << m({{"bids", QVariantList{}}}) << -1;
        QTest::newRow("null auction") << m({{"auction", QVariant::fromValue(nullptr)}}) << -1;
        QTest::newRow("auction as text") << m({{"auction", "40"}}) << -2;
        // One bad entry refuses the whole reply. Skipping it would show a list with a bid missing
        // and nothing to tell the user so.
        QTest::newRow("a bid as a number") << m({{"auction", m({{"id", 40}})}, {"bids", QVariantList{m({{"id", 1}}), 2}}}) << -2;
    }
    void auctionOfReply() {
        QFETCH(QVariantMap, reply);
        QFETCH(int, bids);
        // The refused rows have to leave here, because the call below would throw again and end
        // the test function with an uncaught exception.
        if (bids == -2) {
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, auction::auctionOfReply(reply));
            return;
        }
        const auto a = auction::auctionOfReply(reply);
        QCOMPARE(a.has_value(), bids >= 0);
        if (a)
            QCOMPARE(int(a->bids.size()), bids);
    }

    // What a request's reply says of its outcome: a truthy success, texts and the malformed ones.
    void replyOutcome_data() {
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");       // the text form
        QTest::addColumn<QString>("messageText");   // "-": none
        QTest::addColumn<bool>("messageMalformed");
        QTest::addColumn<bool>("errorMalformed");
        QTest::newRow("success, text") << m({{"success", true}, {"message", "Done"}}) << true << "Done" << "Done" << false << false;
        // Success is read as a truth value, so the texts "true" and "false" and the number 1 are
        // understood. Rows without the key expect false: a reply that does not claim success is a
        // failure.
        QTest::newRow("success as text") << m({{"success", "true"}}) << true << "" << "-" << false << false;
        QTest::newRow("success false text") << m({{"success", "false"}}) << false << "" << "-" << false << false;
        QTest::newRow("success 1") << m({{"success", 1}}) << true << "" << "-" << false << false;
        // A number in message is available in two ways: the text form gives "5" for display, while
        // messageText stays empty and the malformed flag is raised for callers that accept only
        // real text.
        QTest::newRow("message number") << m({{"message", 5}}) << false << "5" << "-" << true << false;
        // Null means that there is no message. It is not flagged as malformed, unlike the number
        // above or the list in the next row.
        QTest::newRow("message null") << m({{"message", QVariant::fromValue(nullptr)}}) << false << "" << "-" << false << false;
        QTest::newRow("error list") << m({{"error", QVariantList{1}}}) << false << "" << "-" << false << true;
    }
    void replyOutcome() {
        QFETCH(QVariantMap, reply);
        QFETCH(bool, success);
        QFETCH(QString, message);
        QFETCH(QString, messageText);
        QFETCH(bool, messageMalformed);
        QFETCH(bool, errorMalformed);
        const auto r = auction::ReplyOutcome::read(reply);
        QCOMPARE(r.success, success);
        QCOMPARE(r.message, message);
        QCOMPARE(r.messageText.value_or("-"), messageText);
        QCOMPARE(r.messageMalformed, messageMalformed);
        QCOMPARE(r.errorMalformed, errorMalformed);
    }

    // The load reads its auction and shipping facts only when it succeeded.
    void auctionLoad() {
        // Reads a successful load in full. The empty shipping_payment_type comes out as absent, as
        // if the key were missing, whereas the status "paid" is kept.
        const auto load = auction::AuctionLoad::read(
            m({{"success", true}, {"auction", m({{"id", 40}})}, {"incoterm", "FCA"}, {"buyer_pays_shipping", "true"},
               {"shipping_payment_status", "paid"}, {"shipping_payment_type", ""}}));
        QVERIFY(load.auction);
        QCOMPARE(load.incoterm, QStringLiteral("FCA"));
        QVERIFY(!load.buyerPaysShipping);   // the JSON value true only
        QCOMPARE(load.shippingPaymentStatus, std::optional<QString>("paid"));
        QVERIFY(!load.shippingPaymentType);
        // The auction here is the text "40", which would throw in a successful load, as the check
        // three lines below shows. With success false it is not looked at, so the server's own
        // message reaches the caller instead of a reading error.
        const auto refused = auction::AuctionLoad::read(m({{"success", false}, {"auction", "40"}, {"message", "No"}}));
        QVERIFY(!refused.auction);
        QCOMPARE(refused.outcome.messageText, std::optional<QString>("No"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, auction::AuctionLoad::read(m({{"success", true}, {"auction", "40"}})));
        // The start reply is more lenient than the load: the same text in place of an auction
        // gives no auction and no exception. The best-bid reply treats a best_bid that is no
        // object in the same way.
        QVERIFY(!auction::AuctionStart::read(m({{"success", true}, {"auction", "40"}})).auction);
        QVERIFY(auction::BestBidReply::read(m({{"best_bid", m({{"id", 3}})}})).bestBid);
        QVERIFY(!auction::BestBidReply::read(m({{"best_bid", 3}})).bestBid);
        // A saved method's id: the nested record's first, else the reply's own.
        QCOMPARE(auction::SavedMethodReply::read(m({{"payment_method", m({{"id", 12}})}, {"id", 3}})).methodId, QStringLiteral("12"));
        // The nested record may also be spelled paymentMethod. Its empty id does not count, so the
        // reply's own id is used. In the line below the nested value is plain text and there is no
        // own id, which leaves the result empty.
        QCOMPARE(auction::SavedMethodReply::read(m({{"paymentMethod", m({{"id", ""}})}, {"id", "pm_9"}})).methodId, QStringLiteral("pm_9"));
        QVERIFY(auction::SavedMethodReply::read(m({{"paymentMethod", "pm_1"}})).methodId.isEmpty());
    }

    void winnerByIdText() {
        // The winner is given as the real 12.0 and the bid's id as the text "12". Both become the
        // same text before they are compared, so the bid is found. The second bid carries the
        // accepted id, which shows that winningId prefers its own key.
        const Auction a = Auction::read(m({{"winning_bid_id", 12.0}, {"accepted_bid_id", 13}}), {m({{"id", "12"}, {"bid_amount", 90}}), m({{"id", 13}})});
        const auto found = a.bidWithId(a.winningId());
        QVERIFY(found);
        QCOMPARE(found->price(), Money::fromMinor(9000));
        QVERIFY(!a.bidWithId(QStringLiteral("99")));
        // An auction without a winner passes an empty optional straight into the lookup, and that
        // must find nothing. It must not match a bid that has no id.
        QVERIFY(!a.bidWithId(std::nullopt));
        QCOMPARE(a.winningId(), std::optional<QString>("12"));
        QCOMPARE(a.acceptedId(), std::optional<QString>("13"));
        // Either key stands in for the other: with only accepted_bid_id set, winningId gives 2,
        // and in the next line a null accepted id gives the winning id 1. When both are set, as
        // above, each keeps its own value.
        QCOMPARE(auctionOf({{"accepted_bid_id", 2}}).winningId(), std::optional<QString>("2"));
        QCOMPARE(auctionOf({{"winning_bid_id", 1}, {"accepted_bid_id", QVariant::fromValue(nullptr)}}).acceptedId(), std::optional<QString>("1"));
        QVERIFY(!auctionOf({{"winning_bid_id", QVariant::fromValue(nullptr)}}).hasWinner());
    }

    void countdown_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("65 s") << qint64(65) << "1:05";
        // Minutes are not carried over into hours: 7500 seconds show as 125:00 and not as 2:05:00.
        // The seconds always take two digits, as 1:05 shows, while the minutes are not padded.
        QTest::newRow("125 min") << qint64(125 * 60) << "125:00";
        QTest::newRow("zero") << qint64(0) << "0:00";
    }
    void countdown() {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(auction::countdownText(seconds), text);
        // Runs the same seconds through an end time and back against the same clock. The -1 stands
        // for an unreadable end, so the zero row still proves that exactly zero seconds were read.
        QCOMPARE(auction::secondsLeft(auctionOf({{"end_time", isoAt(seconds)}}), kClock).value_or(-1), seconds);
    }

    // Compares the complete list, so adding, removing or reordering a preset fails here as well as
    // changing a label. Full hours are expected as hours, the shorter presets as minutes.
    void presetLabels() {
        QStringList labels;
        for (int p : auction::presets())
            labels << auction::presetLabel(p);
        QCOMPARE(labels, QStringList({"15m", "30m", "1h", "2h"}));
    }

    // The limits are 5 and 180 minutes, both allowed, and the rows step just over each edge. A
    // fraction is refused and not cut to 7. The -1 stands for "not valid" and lies outside the
    // allowed range.
    void duration_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("minutes");
        QTest::newRow("4") << "4" << -1;
        QTest::newRow("5") << "5" << 5;
        QTest::newRow("180") << "180" << 180;
        QTest::newRow("181") << "181" << -1;
        QTest::newRow("not whole") << "7.5" << -1;
    }
    void duration() {
        QFETCH(QString, text);
        QFETCH(int, minutes);
        QCOMPARE(auction::validDuration(text).value_or(-1), minutes);
    }

    // Typed digits are taken as cents and fill the field from the right, so a single 5 shows as
    // 0.05 and 15000 as 150.00.
    void centsField_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<qint64>("cents");   // -1: does not read
        QTest::newRow("7 digits") << "1234567" << "12,345.67" << qint64(1234567);
        QTest::newRow("single 5") << "5" << "0.05" << qint64(5);
        QTest::newRow("150.00") << "15000" << "150.00" << qint64(15000);
        // Ten digits are the limit and further ones are dropped at the end: 12345678901 keeps
        // 1234567890, which shows as 12,345,678.90.
        QTest::newRow("eleventh digit dropped") << "12345678901" << "12,345,678.90" << qint64(1234567890);
        QTest::newRow("letters dropped") << "1a2b" << "0.12" << qint64(12);
        // An empty field stays empty instead of turning into 0.00. Because empty text does not
        // read as a price, the panel can tell "nothing typed" from zero.
        QTest::newRow("nothing") << "" << "" << qint64(-1);
    }
    void centsField() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(qint64, cents);
        QCOMPARE(auction::centsFieldText(typed), shown);
        // The shown text goes into readRulePrice, not the typed one. The formatter and the reader
        // must therefore agree on separators, or the field could not read what it displays.
        const auto read = auction::readRulePrice(shown);
        QCOMPARE(read ? read->minor() : -1, cents);
    }

    // A typed price is read at the cent from its text: "," groups thousands, "." is the point.
    void rulePrice_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("cents");   // -1: does not read
        // 1.005 is 100.5 cents and rounds away from zero to 101, the same rule that
        // parseAmountValue follows.
        QTest::newRow("1.005") << "1.005" << qint64(101);
        QTest::newRow("1,234.50") << "1,234.50" << qint64(123450);
        QTest::newRow("0.30000000000000004") << "0.30000000000000004" << qint64(30);
        QTest::newRow("117.00000000000001") << "117.00000000000001" << qint64(11700);
        // The comma is removed wherever it stands, not just at thousands, so 12,5 becomes 125,
        // which is 12500 cents. Someone typing a decimal comma gets ten times the price they
        // meant.
        QTest::newRow("12,5 is 125") << "12,5" << qint64(12500);
        QTest::newRow("words") << "twelve" << qint64(-1);
    }
    void rulePrice() {
        QFETCH(QString, text);
        QFETCH(qint64, cents);
        const auto read = auction::readRulePrice(text);
        QCOMPARE(read ? read->minor() : -1, cents);
    }

    void ruleCount() {
        // The reader accepts 0 as a whole number. Refusing a zero is left to ruleProblem, which
        // startRules checks below; only text that is no whole number fails here.
        QCOMPARE(auction::readRuleCount("3").value_or(-1), 3);
        QCOMPARE(auction::readRuleCount("0").value_or(-1), 0);
        QVERIFY(!auction::readRuleCount("3.5"));
    }

    void sort_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("order");
        // A missing amount sorts as zero and comes first. The per-km bid is placed by its bare
        // figure, 2.5, without regard to its unit, so the order is 0, 2.5, 100, 150.
        QTest::newRow("price up, missing amount first") << "price" << true << QStringList{"none", "km", "b", "a"};
        QTest::newRow("price down") << "price" << false << QStringList{"a", "b", "km", "none"};
        // Bid b has no reviews and still leads with 4.8 over 4.1. The other two have no rating, so
        // they tie and stay in the order they were given.
        QTest::newRow("rating down, review count ignored") << "rating" << false << QStringList{"b", "a", "km", "none"};
        // The fraction counts when sorting: 12.5 comes before 12, then 3, then the missing one.
        // The bid's own deliveries field would read 12.5 as 0 and put km near the end, so the sort
        // has to use sortValue.
        QTest::newRow("deliveries down, fraction sorts") << "deliveries" << false << QStringList{"km", "a", "b", "none"};
        // With an unknown key there is nothing to compare, and the list comes back unchanged. No
        // key is substituted and nothing fails.
        QTest::newRow("unknown key keeps order") << "speed" << true << QStringList{"a", "b", "km", "none"};
    }
    void sort() {
        QFETCH(QString, key);
        QFETCH(bool, ascending);
        QFETCH(QStringList, order);
        const QList<Bid> list = bids({m({{"id", "a"}, {"bid_amount", 150}, {"rating", 4.1}, {"completed_deliveries", "12"}}),
                                      m({{"id", "b"}, {"bid_amount", "100"}, {"avg_rating", 4.8}, {"review_count", 0}, {"total_deliveries", 3}}),
                                      m({{"id", "km"}, {"bid_amount", 2.5}, {"price_type", "per_km"}, {"completed_deliveries", 12.5}}),
                                      m({{"id", "none"}})});
        QCOMPARE(idsOf(auction::sortedBids(list, key, ascending)), order);
    }

    // Bids of one cent are one price: 0.30000000000000004 does not sort above 0.3, and 1.005 is 1.01.
    void sortInCents_data() {
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("order");
        // In cents the bids are 30, 30, 101, 101 and 11700. Bids of the same price keep their
        // given order, so sum stays before plain and half before text.
        QTest::newRow("up") << true << QStringList{"sum", "plain", "half", "text", "whole"};
        // Equal bids keep their given order when sorting downwards too. Sorting upwards and then
        // reversing the list would put plain before sum and text before half, and fail this row.
        QTest::newRow("down") << false << QStringList{"whole", "half", "text", "sum", "plain"};
    }
    void sortInCents() {
        QFETCH(bool, ascending);
        QFETCH(QStringList, order);
        const QList<Bid> list = bids({m({{"id", "sum"}, {"bid_amount", 0.1 + 0.2}}), m({{"id", "plain"}, {"bid_amount", 0.3}}),
                                      m({{"id", "whole"}, {"bid_amount", 117.00000000000001}}), m({{"id", "half"}, {"bid_amount", 1.005}}),
                                      m({{"id", "text"}, {"bid_amount", "1.01"}})});
        QCOMPARE(idsOf(auction::sortedBids(list, "price", ascending)), order);
    }

    void bidReadings() {
        QCOMPARE(readBid({{"completed_deliveries", "12"}}).deliveries, 12);
        // Set against the next line, this shows two readings of one value: a count with a fraction
        // is shown as 0 deliveries, but sortValue still ranks it at 12.5.
        QCOMPARE(readBid({{"completed_deliveries", 12.5}}).deliveries, 0);
        QCOMPARE(auction::sortValue(readBid({{"completed_deliveries", 12.5}}), "deliveries"), 12.5);
        QCOMPARE(auction::priceUnitSuffix(readBid({{"price_type", "per_mile"}})), QStringLiteral("/mi"));
        // A bid without a price type gets an empty suffix, so the price stands without a unit.
        QCOMPARE(auction::priceUnitSuffix(readBid({})), QString());
        QCOMPARE(readBid({{"rating", "4.5"}}).rating.value_or(0), 4.5);
        QVERIFY(!readBid({}).rating);
    }

    void split_data() {
        QTest::addColumn<double>("qty");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QVariantMap>("bid");
        QTest::addColumn<double>("fitting");
        QTest::addColumn<double>("remaining");
        // The capacity is converted into the order's unit before comparing: 24000 kg are 24 t, so
        // 24 of the 30 t fit and 6 remain.
        QTest::newRow("30 t on 24000 kg") << 30.0 << "t" << m({{"payload_capacity", 24000}, {"payload_unit", "kg"}}) << 24.0 << 6.0;
        // The section index counts from zero, so 1 picks the second share, 50 %. Half of 24 t
        // gives 12 t, and 18 t remain. Counting from one would pick the 100 % section and give 24.
        QTest::newRow("half section")
            << 30.0 << "t"
            << m({{"payload_capacity", 24000}, {"payload_unit", "kg"}, {"section_index", 1},
                  {"vehicle_sections", QVariantList{m({{"percentage", 100}}), m({{"percentage", 50}})}}})
            << 12.0 << 18.0;
        QTest::newRow("sections as JSON text")
            << 30.0 << "t"
            << m({{"payload_capacity", 24000}, {"payload_unit", "kg"}, {"section_index", 1}, {"vehicle_sections", "[{\"percentage\":100},{\"percentage\":50}]"}})
            << 12.0 << 18.0;
        // An order in m3 is compared with cargo_capacity instead of the payload. 10 fits into 12,
        // so there is nothing to split, and -1 stands for no suggestion.
        QTest::newRow("10 m3 fits 12 m3") << 10.0 << "m3" << m({{"cargo_capacity", 12}, {"cargo_unit", "m3"}}) << -1.0 << -1.0;
        // Without a unit 24000 could be kilograms or tonnes. No unit is assumed, so no split is
        // suggested.
        QTest::newRow("no capacity unit") << 30.0 << "t" << m({{"payload_capacity", 24000}}) << -1.0 << -1.0;
        // An absent or unreadable figure is unknown: never a capacity of 1 or a share of 1 %.
        QTest::newRow("absent capacity: no split") << 30.0 << "t" << m({{"payload_unit", "kg"}}) << -1.0 << -1.0;
        QTest::newRow("unreadable capacity: no split") << 30.0 << "t" << m({{"payload_capacity", "lots"}, {"payload_unit", "kg"}}) << -1.0 << -1.0;
        // The chosen section exists but its share cannot be read. The whole capacity is used then,
        // giving 24 and 6; a share of zero would claim that nothing fits.
        QTest::newRow("unreadable share: whole vehicle")
            << 30.0 << "t"
            << m({{"payload_capacity", 24000}, {"payload_unit", "kg"}, {"section_index", 0}, {"vehicle_sections", QVariantList{m({{"percentage", "?"}})}}})
            << 24.0 << 6.0;
        QTest::newRow("capacity as text") << 30.0 << "t" << m({{"payload_capacity", "24000"}, {"payload_unit", "kg"}}) << 24.0 << 6.0;
    }
    // The backend's times are UTC: an end time without a zone is not this machine's clock.
    void zonelessEndTimeIsUtc() {
        const QDateTime now(QDate(2025, 3, 5), QTime(10, 0), Qt::UTC);
        // From 10:00:00 to 10:01:05 is 65 seconds. The next line names the same instant with an
        // offset, 11:01:05+01:00, and must give the same 65, so an offset that is present has to
        // be honoured.
        QCOMPARE(auction::secondsLeft(auctionOf({{"end_time", "2025-03-05T10:01:05"}}), now).value_or(0), qint64(65));
        QCOMPARE(auction::secondsLeft(auctionOf({{"end_time", "2025-03-05T11:01:05+01:00"}}), now).value_or(0), qint64(65));
        QVERIFY(auction::isEnded(auctionOf({{"end_time", "2025-03-05T09:59:59"}}), now));
        QVERIFY(!auction::isEnded(auctionOf({{"end_time", "2025-03-05T10:00:30"}}), now));
        // No time left is reported for an unreadable end, and an auction without one is not ended.
        // Together these keep an auction open when its end is unknown.
        QVERIFY(!auction::secondsLeft(auctionOf({{"end_time", "soon"}}), now));
        QVERIFY(!auction::isEnded(auctionOf({}), now));
    }

    void overduePauses_data() {
        // The pause doubles with each reload already made: 1, 2, 4 seconds. After nine reloads
        // doubling would give 512, so the limit of 60 applies. This keeps an auction whose end has
        // passed from being asked for again and again in quick succession.
        QTest::addColumn<int>("reloads");
        QTest::addColumn<int>("pause");
        QTest::newRow("first at once") << 0 << 1;
        QTest::newRow("then 2 s") << 1 << 2;
        QTest::newRow("then 4 s") << 2 << 4;
        QTest::newRow("capped at a minute") << 9 << 60;
    }
    void overduePauses() {
        QFETCH(int, reloads);
        QFETCH(int, pause);
        QCOMPARE(auction::overdueReloadPauseSeconds(reloads), pause);
    }

    void recommendedAndEta() {
        // The cheapest bid wins by value, so the text "100" beats 150. Bid c has no amount and
        // must be left out: counted as zero, as in the price sort, it would win.
        QCOMPARE(auction::recommendedBidId(bids({m({{"id", "a"}, {"bid_amount", 150}}), m({{"id", "b"}, {"bid_amount", "100"}}), m({{"id", "c"}})})),
                 QStringLiteral("b"));
        // A tie goes to the earlier bid; a bid without an id is never recommended.
        QCOMPARE(auction::recommendedBidId(bids({m({{"bid_amount", 1}}), m({{"id", "x"}, {"bid_amount", 90}}), m({{"id", "y"}, {"bid_amount", "90.00"}})})),
                 QStringLiteral("x"));
        QCOMPARE(auction::recommendedBidId({}), QString());
        QCOMPARE(auction::etaText(45), QString());
        // The value is in minutes: 1203 is 20 hours and 3 minutes, and 1440 as text is exactly one
        // day with the empty parts left out. The 45 in the line above gives no text at all.
        QCOMPARE(auction::etaText(1203), QStringLiteral("~20 h 3 min"));
        QCOMPARE(auction::etaText("1440"), QStringLiteral("~1 d"));
        QCOMPARE(auction::etaText("soon"), QString());
    }

    void completeCardEntry_data() {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("expiry");
        QTest::addColumn<QString>("cvc");
        QTest::addColumn<bool>("complete");
        // Spaces in the number are ignored. The two rows below use one 15-digit number, once with
        // spaces, and show that it needs a four-digit code, where the 16-digit number here takes
        // three.
        QTest::newRow("visa") << "4242 4242 4242 4242" << "12/30" << "123" << true;
        QTest::newRow("amex with four") << "3782 8224 6310 005" << "01/29" << "1234" << true;
        QTest::newRow("amex with three") << "378282246310005" << "01/29" << "123" << false;
        // Month 13 makes the whole entry incomplete, and so does a number of four digits in the
        // next row. The other fields are fine in each case, so just one rule is tested at a time.
        QTest::newRow("month 13") << "4242424242424242" << "13/30" << "123" << false;
        QTest::newRow("short number") << "4242" << "12/30" << "123" << false;
    }
    void completeCardEntry() {
        QFETCH(QString, number);
        QFETCH(QString, expiry);
        QFETCH(QString, cvc);
        QFETCH(bool, complete);
        const auto card = auction::readCardEntry(number, expiry, cvc);
        QCOMPARE(card.has_value(), complete);
        // The guard keeps the card from being dereferenced when nothing was read. The year check
        // shows that the two typed digits become a full year, so 29 must give 2029.
        if (card && complete)
            QVERIFY(card->expYear >= 2029 && card->expMonth >= 1);
    }

    void startRules() {
        using R = auction::RuleInputs;
        // The inputs are three pairs of a switch and its value: the maximum price, the auto-accept
        // price and the count. With every switch off the values may be missing, and no problem is
        // reported.
        QVERIFY(!auction::ruleProblem(R{}));
        const auto usd = [](qint64 cents) { return std::optional<Money>(Money::fromMinor(cents)); };
        QVERIFY(!auction::ruleProblem(R{true, usd(15000), true, usd(12000), true, 2}));
        // Compared in cents: an auto-accept price equal to the maximum is allowed.
        QVERIFY(!auction::ruleProblem(R{true, auction::readRulePrice("0.3"), true, auction::readRulePrice("0.30000000000000004"), false, std::nullopt}));
        // 0.004 is not zero as typed but rounds to 0 cents. The rule therefore has to test the
        // amount in cents, or a maximum price of nothing would pass.
        QVERIFY(auction::ruleProblem(R{true, auction::readRulePrice("0.004"), false, std::nullopt, false, std::nullopt}));
        // A switch that is on without a readable value is a problem. The lines after it refuse an
        // auto-accept price of 150.00 above the maximum of 100.00, and a count of zero.
        QVERIFY(auction::ruleProblem(R{true, std::nullopt, false, std::nullopt, false, std::nullopt}));
        QVERIFY(auction::ruleProblem(R{true, usd(10000), true, usd(15000), false, std::nullopt}));
        QVERIFY(auction::ruleProblem(R{false, std::nullopt, false, std::nullopt, true, 0}));
    }

    void overCapacityText() {
        const auto hint = auction::suggestedSplit(30, "t", readBid({{"payload_capacity", 24000}, {"payload_unit", "kg"}}));
        // QVERIFY leaves the test when there is no hint, and the dereference below depends on
        // that.
        QVERIFY(hint);
        QCOMPARE(auction::overCapacityText(*hint, 30),
                 QStringLiteral("This vehicle carries 24 t of the 30 t ordered, so the driver was not accepted. Choose a driver with a larger vehicle."));
        // Quantities are written without filling zeros, and up to three decimals survive, as 0.125
        // shows. This is why the sentence above says 24 t and not 24.00 t.
        QCOMPARE(auction::quantityText(6.5), QStringLiteral("6.5"));
        QCOMPARE(auction::quantityText(0.125), QStringLiteral("0.125"));
    }
    void split() {
        QFETCH(double, qty);
        QFETCH(QString, unit);
        QFETCH(QVariantMap, bid);
        QFETCH(double, fitting);
        QFETCH(double, remaining);
        const auto hint = auction::suggestedSplit(qty, unit, Bid::read(bid));
        // A negative figure marks the rows where no split may be suggested. They must return here,
        // since there is no hint to read below.
        if (fitting < 0) {
            QVERIFY(!hint);
            return;
        }
        QVERIFY(hint);
        QCOMPARE(hint->fittingQty, fitting);
        QCOMPARE(hint->remainingQty, remaining);
        // The hint speaks in the order's unit, not the vehicle's: a capacity of 24000 kg is
        // reported as 24 t for an order in t.
        QCOMPARE(hint->unit, unit);
    }

    void dueDate() {
        QCOMPARE(auction::dueDateText("2025-03-05T10:00:00Z"), QStringLiteral("03/05/2025"));
        // In UTC this instant is already 04:30 on 6 March. The expected date is the one written in
        // the text, so the time must not be converted before the day is taken.
        QCOMPARE(auction::dueDateText("2025-03-05T23:30:00-05:00"), QStringLiteral("03/05/2025"));
        // Text that is no date gives an empty string, not the raw words.
        QCOMPARE(auction::dueDateText("next Friday"), QString());
    }

    void owes_data() {
        // The order used here has mia as the buyer and sam as the seller. Pending makes the buyer
        // owe and seller_pays the seller, and each status is tried with both users so that neither
        // owes in the other's place.
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("owes");
        QTest::newRow("pending buyer") << "pending" << "mia" << true;
        QTest::newRow("pending seller") << "pending" << "sam" << false;
        QTest::newRow("seller pays, seller") << "seller_pays" << "sam" << true;
        QTest::newRow("seller pays, buyer") << "seller_pays" << "mia" << false;
        QTest::newRow("paid") << "paid" << "mia" << false;
        // Without a signed-in user nobody owes, even though the payment is pending.
        QTest::newRow("nobody signed in") << "pending" << "" << false;
    }
    void owes() {
        QFETCH(QString, status);
        QFETCH(QString, user);
        QFETCH(bool, owes);
        QCOMPARE(auction::owesShipping(status, user, orders::OrderRecord::readAny(m({{"username", "mia"}, {"seller_username", "sam"}}))), owes);
    }

    void method_data() {
        QTest::addColumn<QVariant>("preference");
        QTest::addColumn<bool>("defaultsLoaded");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("label");
        QTest::newRow("saved sepa by id") << QVariant("pm_2") << true << true << "sepa" << "IBAN ••3000";
        // The saved id is the real 7.0 and the preference the integer 7, and both become the text
        // "7". The label shows dots only, because this method keeps its brand and digits in the
        // nested card.
        QTest::newRow("saved by a numeric id") << QVariant(7) << true << true << "card" << "Card ••••••";
        QTest::newRow("wallet") << QVariant("wallet") << true << true << "wallet" << "Wallet";
        // The preference names a kind, not an id, and the first saved method of that kind is
        // taken: pm_1, not the card with id 7. A missing or null preference in the next two rows
        // ends at the same card.
        QTest::newRow("card type, first saved card") << QVariant("card") << true << true << "card" << "visa ••4242";
        QTest::newRow("absent means card") << QVariant() << true << true << "card" << "visa ••4242";
        QTest::newRow("null means card") << QVariant::fromValue(nullptr) << true << true << "card" << "visa ••4242";
        // No saved method has this kind, so the kind itself is returned and its label is the
        // upper-case word. The next row shows the same for a kind that is not among the saved
        // ones.
        QTest::newRow("ach without saved ach") << QVariant("ach") << true << true << "ach" << "ACH";
        QTest::newRow("other type") << QVariant("klarna") << true << true << "klarna" << "KLARNA";
        // Without the list of saved methods the wallet preference is dropped and a card payment is
        // offered. The next row does the same when the defaults are missing, although pm_2 is in
        // the list.
        QTest::newRow("load failed") << QVariant("wallet") << true << false << "card" << "Card now";
        QTest::newRow("defaults failed") << QVariant("pm_2") << false << true << "card" << "Card now";
    }
    void method() {
        QFETCH(QVariant, preference);
        QFETCH(bool, defaultsLoaded);
        QFETCH(bool, loaded);
        QFETCH(QString, type);
        QFETCH(QString, label);
        // The default's label reads the method's own keys, not a nested card's.
        const QVariantList methods{m({{"id", "pm_1"}, {"type", "card"}, {"brand", "visa"}, {"last4", "4242"}}),
                                   m({{"id", "pm_2"}, {"type", "sepa"}, {"iban_last4", "3000"}}),
                                   m({{"id", 7.0}, {"type", "card"}, {"card", m({{"brand", "amex"}, {"last4", "0005"}})}}),
                                   m({{"id", QVariant::fromValue(nullptr)}, {"type", "wallet"}})};
        QVariantMap defaults;
        // An invalid variant means that the key is left out. QVariant::fromValue(nullptr) is
        // valid, so the null row does insert the key with a null value, and the two rows test
        // different inputs.
        if (preference.isValid())
            defaults.insert("default_payment_shipping", preference);
        // An empty optional means that the request failed. That is not the same as an empty
        // preference or an empty list, which are answers and are resolved normally.
        const auto r = auction::resolveShippingMethod(
            defaultsLoaded ? std::optional<QString>(auction::shippingPreferenceOf(defaults)) : std::nullopt,
            loaded ? std::optional<QList<auction::ShippingMethod>>(auction::ShippingMethod::readAll(methods)) : std::nullopt);
        QCOMPARE(r.type, type);
        QCOMPARE(auction::methodLabel(r, "Wallet", "Card now"), label);
    }

    void shippingPreference_data() {
        QTest::addColumn<QVariantMap>("defaults");
        QTest::addColumn<QString>("preference");
        QTest::newRow("absent") << QVariantMap{} << "card";
        QTest::newRow("null") << m({{"default_payment_shipping", QVariant::fromValue(nullptr)}}) << "card";
        QTest::newRow("a kind") << m({{"default_payment_shipping", "wallet"}}) << "wallet";
        // A numeric default becomes text so that it can be matched against saved ids. A list in
        // the next row gives an empty preference and not "card": only an absent or null value
        // falls back to the card.
        QTest::newRow("a number") << m({{"default_payment_shipping", 17}}) << "17";
        QTest::newRow("a list") << m({{"default_payment_shipping", QVariantList{"card"}}}) << "";
    }
    void shippingPreference() {
        QFETCH(QVariantMap, defaults);
        QFETCH(QString, preference);
        QCOMPARE(auction::shippingPreferenceOf(defaults), preference);
    }

    // What the shipping sheets take from a saved method, as one line: id (and whether one is
    // named), type, the card's brand/last4/month/year, the method's own brand/last4, the bank
    // values (iban, account, routing, swift, holder) and the two default flags.
    void shippingMethod_data() {
        QTest::addColumn<QVariant>("record");
        QTest::addColumn<QString>("read");
        const QVariant null = QVariant::fromValue(nullptr);
        // A value that is no object gives an entirely empty method. The minus marks that no id was
        // named, and the final 00 are the two default flags, both off.
        QTest::newRow("no object") << QVariant("pm_1") << "|-|||||||||||||00";
        // The nested card supplies the card fields, while the record's own brand and last4 are
        // kept apart in their own places. Both sets are needed, because methodLabel reads only the
        // method's own.
        QTest::newRow("nested card first")
            << QVariant(m({{"id", "pm_1"}, {"type", "card"}, {"brand", "flat"}, {"last4", "1111"},
                           {"card", m({{"brand", "visa"}, {"last4", "4242"}, {"exp_month", 12}, {"exp_year", 2030}})}}))
            << "pm_1|+|card|visa|4242|12|2030|flat|1111||||||00";
        // Each card field falls back separately: the nested brand is null, so amex is taken, and
        // the month is missing there, so the outer 3 is used.
        QTest::newRow("nested null or absent: the method's own")
            << QVariant(m({{"id", 12}, {"type", "card"}, {"brand", "amex"}, {"exp_month", 3}, {"card", m({{"brand", null}})}}))
            << "12|+|card|amex||3||amex|||||||00";
        // A nested value of the wrong kind is not the same as null. The list blocks the fallback,
        // so the card's brand stays empty although the record has amex.
        QTest::newRow("nested list reads empty")
            << QVariant(m({{"id", 12.0}, {"brand", "amex"}, {"card", m({{"brand", QVariantList{"x"}}})}}))
            << "12|+||||||amex|||||||00";
        // When card is plain text the record's own keys are used. Its brand wins, card_brand is
        // not taken, and the number 4242 becomes text.
        QTest::newRow("card no object: flat keys")
            << QVariant(m({{"id", "pm_3"}, {"type", "card"}, {"card", "visa"}, {"brand", "visa"}, {"last4", 4242}, {"card_brand", "mc"}}))
            << "pm_3|+|card|visa|4242|||visa|4242||||||00";
        QTest::newRow("null id") << QVariant(m({{"id", null}, {"type", "sepa"}})) << "|-|sepa||||||||||||00";
        QTest::newRow("bank account")
            << QVariant(m({{"id", "ba_1"}, {"type", "wire"}, {"iban_last4", "3000"}, {"account_number_last4", 6789},
                           {"routing_number", "110000000"}, {"swift_bic", "DEUTDEFF"}, {"account_holder_name", null}}))
            << "ba_1|+|wire|||||||3000|6789|110000000|DEUTDEFF||00";
        // The number 1 does not set a default flag, and neither does the text "true" in the next
        // row. Both spellings are kept as separate flags, so the final pair reads 10 here and 01
        // there.
        QTest::newRow("defaults: JSON true only")
            << QVariant(m({{"id", "a"}, {"is_default", true}, {"isDefault", 1}})) << "a|+|||||||||||||10";
        QTest::newRow("camel default")
            << QVariant(m({{"id", "a"}, {"is_default", "true"}, {"isDefault", true}})) << "a|+|||||||||||||01";
    }
    void shippingMethod() {
        QFETCH(QVariant, record);
        QFETCH(QString, read);
        const auction::ShippingMethod s = auction::ShippingMethod::read(record);
        // Joining the fields makes one comparison cover them all, and their order must match the
        // expected lines. A field added in the middle shifts every row. The bools print as 0 or 1
        // and share the last place.
        const QString line = QStringList{s.id, s.hasId ? "+" : "-", s.type, s.cardBrand, s.cardLast4, s.cardExpMonth,
                                         s.cardExpYear, s.brand, s.last4, s.ibanLast4, s.accountNumberLast4,
                                         s.routingNumber, s.swiftBic, s.accountHolderName,
                                         QString::number(s.isDefault) + QString::number(s.isDefaultCamel)}
                                 .join('|');
        QCOMPARE(line, read);
    }

    void businessVerification_data() {
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("approved") << m({{"success", true}, {"status", "approved"}}) << true << "approved" << "";
        QTest::newRow("rejected with a sentence") << m({{"success", true}, {"status", "rejected"}, {"message", "No"}}) << true
                                                  << "rejected" << "No";
        QTest::newRow("refused") << m({{"success", false}, {"message", "Failed to submit business verification"}}) << false << ""
                                 << "Failed to submit business verification";
        // Success may be any truth value, and a numeric status is kept as text. An object as
        // status in the last row reads as empty, without turning the success into a failure.
        QTest::newRow("success as a truth value") << m({{"success", 1}, {"status", 5}}) << true << "5" << "";
        QTest::newRow("nothing") << QVariantMap{} << false << "" << "";
        QTest::newRow("status no text") << m({{"success", true}, {"status", m({{"a", 1}})}}) << true << "" << "";
    }
    void businessVerification() {
        QFETCH(QVariantMap, reply);
        QFETCH(bool, success);
        QFETCH(QString, status);
        QFETCH(QString, message);
        const auto r = auction::BusinessVerificationReply::read(reply);
        QCOMPARE(r.outcome.success, success);
        QCOMPARE(r.status, status);
        QCOMPARE(r.outcome.message, message);
    }

    void chargeTexts() {
        // Goes through the complete payment reply instead of reading the charge alone, so the
        // texts below also depend on the reply passing its amount, balance and nested method on to
        // its charge.
        const auto paid = [](const QVariantMap& reply) { return auction::ShippingPaymentReply::read(reply).charge; };
        QCOMPARE(auction::chargeSuccessText("wallet", paid(m({{"amount", 180}, {"wallet_balance", 20.5}}))),
                 QStringLiteral("💰 Paid from Fundara Wallet: $180.00 — Balance: $20.50"));
        // No balance in the reply: none shown, never a made-up $0.00.
        QCOMPARE(auction::chargeSuccessText("wallet", paid(m({{"amount", 180}}))), QStringLiteral("💰 Paid from Fundara Wallet: $180.00"));
        QCOMPARE(auction::chargeSuccessText("card", paid(m({{"amount", 9.5}, {"payment_method", m({{"last4", "4242"}})}}))),
                 QStringLiteral("✅ Shipping paid: $9.50 ••••4242"));
    }

    // The charge is read once: the amount only as a JSON number, the flag only as true, the
    // balance in plain figures or as the text it came as, the last digits of the charged method
    // before the record's own.
    void shippingCharge_data() {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<bool>("paid");
        QTest::addColumn<qint64>("cents");      // -1: no amount
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("last4");
        QTest::addColumn<QString>("balance");   // "-": none
        // The balance 20 is written as 20.00, ready to be shown. A balance that is no number stays
        // as it came, as n/a shows further down, and a null one is left out.
        QTest::newRow("automatic wallet charge") << m({{"paid", true}, {"amount", 180.5}, {"method", "wallet"}, {"wallet_balance", 20}})
                                                 << true << qint64(18050) << "wallet" << "" << "20.00";
        // Both places carry digits, and those of the method that was charged win: 4242 and not
        // 1111. The next row has no nested method and uses the record's own number as text.
        QTest::newRow("card charge") << m({{"paid", true}, {"amount", 9}, {"method", "card"}, {"last4", "1111"},
                                           {"payment_method", m({{"last4", "4242"}})}})
                                     << true << qint64(900) << "card" << "4242" << "-";
        QTest::newRow("own last digits") << m({{"paid", true}, {"amount", 9}, {"last4", 1111}}) << true << qint64(900) << "" << "1111" << "-";
        // Amounts are stricter here than in bids: the text "180" gives no amount at all, and the
        // text "true" does not mark the charge as paid. In the next row the number 1 does not
        // either.
        QTest::newRow("amount and flag as text") << m({{"paid", "true"}, {"amount", "180"}, {"wallet_balance", "n/a"}})
                                                 << false << qint64(-1) << "" << "" << "n/a";
        QTest::newRow("flag as 1, null balance") << m({{"paid", 1}, {"wallet_balance", QVariant::fromValue(nullptr)}})
                                                 << false << qint64(-1) << "" << "" << "-";
    }
    void shippingCharge() {
        QFETCH(QVariantMap, record);
        QFETCH(bool, paid);
        QFETCH(qint64, cents);
        QFETCH(QString, method);
        QFETCH(QString, last4);
        QFETCH(QString, balance);
        const auction::ShippingCharge c = auction::ShippingCharge::read(record);
        QCOMPARE(c.paid, paid);
        QCOMPARE(c.amount, cents < 0 ? std::optional<Money>() : std::optional<Money>(Money::fromMinor(cents)));
        QCOMPARE(c.method, method);
        QCOMPARE(c.last4, last4);
        QCOMPARE(c.walletBalance, balance == u"-" ? std::optional<QString>() : std::optional<QString>(balance));
    }

    void shippingReplies() {
        // An automatic charge inside the acceptance is read by the same rules as a separate one,
        // so 25 becomes 2500 cents.
        const auto accepted = auction::BidAcceptance::read(
            m({{"success", true}, {"shipping_payment_status", "paid"}, {"auto_charge", m({{"paid", true}, {"amount", 25}, {"method", "wallet"}})}}));
        QVERIFY(accepted.accepted);
        QCOMPARE(accepted.paymentStatus, QStringLiteral("paid"));
        QVERIFY(accepted.charge);
        QCOMPARE(accepted.charge->amount, std::optional<Money>(Money::fromMinor(2500)));
        // The auto_charge is the text "none" and no object, which gives no charge rather than an
        // exception. The failure text comes from message, because there is no error here.
        const auto refused = auction::BidAcceptance::read(m({{"success", false}, {"message", "Auction closed"}, {"auto_charge", "none"}}));
        QVERIFY(!refused.accepted);
        QCOMPARE(refused.failure, QStringLiteral("Auction closed"));
        QVERIFY(!refused.charge);
        // With both texts present, error is used before message.
        QCOMPARE(auction::BidAcceptance::read(m({{"error", "taken"}, {"message", "Bid taken"}})).failure, QStringLiteral("taken"));

        // A deferred payment can succeed without a due date. The null must stay absent, so that no
        // date is shown for it.
        const auto deferred = auction::ShippingPaymentReply::read(
            m({{"success", true}, {"deferred", true}, {"payment_type", "net_30"}, {"due_date", QVariant::fromValue(nullptr)}}));
        QVERIFY(deferred.success && deferred.deferred);
        QCOMPARE(deferred.paymentType, std::optional<QString>("net_30"));
        QVERIFY(!deferred.dueDate);

        // The two fields differ in strictness: the text "true" does not make the buyer pay,
        // whereas the cost as text is accepted and gives 1250 cents. The last line confirms that a
        // real true is taken.
        const auto info = auction::ShippingInfo::read(m({{"buyer_pays_shipping", "true"}, {"shipping_cost", "12.5"}, {"incoterm", "DAP"}}));
        QVERIFY(!info.buyerPays);
        QCOMPARE(info.cost, Money::fromMinor(1250));
        QCOMPARE(info.incoterm, QStringLiteral("DAP"));
        QVERIFY(auction::ShippingInfo::read(m({{"buyer_pays_shipping", true}})).buyerPays);
    }

    void normalizeLabel_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("spaces") << "  Net    30  " << "Net 30";
        // The repeated word is recognised without regard to case, and the first spelling stays:
        // ACH is kept and ach dropped.
        QTest::newRow("repeated word") << "ACH ach Direct Debit" << "ACH Direct Debit";
        QTest::newRow("single word") << "  Wire " << "Wire";
    }
    void normalizeLabel() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(auction::normalizeSheetLabel(in), out);
    }

    void cardEntry() {
        // 17 digits are typed and the last one is dropped, then the 16 that remain are set in
        // groups of four. Anything that is not a digit is removed first, as the next line shows.
        QCOMPARE(auction::cardNumberFieldText("42424242424242421"), QStringLiteral("4242 4242 4242 4242"));
        QCOMPARE(auction::cardNumberFieldText("4x2"), QStringLiteral("42"));
        QCOMPARE(auction::expiryFieldText("1226"), QStringLiteral("12/26"));
        QCOMPARE(auction::expiryFieldText("12265"), QStringLiteral("12/26"));
        // The slash appears only once a third digit is there. Adding it right after the month
        // would put it back each time the user deletes it. Digits past the fourth are dropped, so
        // 12265 still reads 12/26.
        QCOMPARE(auction::expiryFieldText("12"), QStringLiteral("12"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The include after it brings in
// the generated meta-object code, which is required because the Q_OBJECT class is defined in a
// source file and not in a header.
QTEST_GUILESS_MAIN(TestAuctionValues)
#include "tst_auction_values.moc"
