// Delivery service: driver auctions with bids that arrive over time, direct choice, splits, live position, charges.
#include "sandbox.h"
#include "cents.h"

#include <QDateTime>

#include <cmath>

namespace sandbox {

namespace {

// Great-circle distance in kilometres by the haversine formula, from coordinates in degrees. One
// degree of latitude gives about 111.2 km, and two equal points give 0. Every distance in the
// delivery code comes from here, so prices rest on the straight line over the globe and not on
// roads.
double km(double lat1, double lng1, double lat2, double lng2)
{
    constexpr double r = 6371.0, d2r = M_PI / 180.0;
    const double dlat = (lat2 - lat1) * d2r, dlng = (lng2 - lng1) * d2r;
    // The square of half the chord between the points. The product of the cosines shrinks a
    // difference in longitude away from the equator: at 60 degrees of latitude one degree of
    // longitude counts for about half of what it does at the equator.
    const double a = std::sin(dlat / 2) * std::sin(dlat / 2)
        + std::cos(lat1 * d2r) * std::cos(lat2 * d2r) * std::sin(dlng / 2) * std::sin(dlng / 2);
    return 2 * r * std::asin(std::sqrt(a));
}

// The body types a truck can carry, reduced to a few classes of our own.
QString bodyClass(const QString& type)
{
    // Case and surrounding blanks must not matter, since the wanted type comes from the order and
    // the offered one from the driver's row.
    const QString t = type.trimmed().toLower();
    if (t == "grain" || t == "grain_tipper" || t == "grain_tanker")
        return "grain";
    if (t == "milk_tanker" || t == "food_tanker" || t == "dairy_transport" || t == "liquid_food")
        return "liquid_food";
    if (t == "vegetable_oil" || t == "oil" || t == "bitumen_tanker")
        return "oil";
    if (t == "box_truck" || t == "curtain_sider" || t == "flatbed" || t == "dry_goods" || t == "panel_van")
        return "dry_goods";
    if (t == "spices_herbs" || t == "specialty" || t == "organic_bio")
        return "specialty";
    if (t == "nuts_seeds" || t == "dry_bulk" || t == "coffee_tea" || t == "silo_trailer")
        return "dry_bulk";
    // A type outside the lists is its own class, so it matches only the same type. The class names
    // map to themselves, and an empty type stays empty, which the callers read as "any body will
    // do".
    return t;
}

QString iso(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs); }

// Only "t" is taken as tonnes. Any other unit, an empty one included, is divided by 1000, so a
// litre weighs the same as a kilogram: 2500 kg and 2500 l both give 2.5.
double toTonnes(double qty, const QString& unit)
{
    const QString u = unit.toLower();
    if (u == "t")
        return qty;
    return qty / 1000.0; // kg and litres
}

// What a driver asks for cleaning and certifying his vehicle before loading.
constexpr qint64 kCleaningCents = 4500;

// A driver's rate per kilometre for a load: a truck's for the part of it the load fills (never less
// than a third of a truck), a courier's few cents, a little more by the kilogram, for a parcel under
// half a tonne.
qint64 rateCents(qint64 truckPerKmCents, double loadT, double capacityT)
{
    // The third of the truck's rate serves twice: as the ceiling of the parcel rate here and as
    // the floor of the truck rate below, so a parcel never costs more per kilometre than a small
    // truck load.
    const qint64 third = cents::share(truckPerKmCents, 1.0 / 3.0);
    // Eight cents and one more for each 10 kg. With a truck rate of 150 cents the third is 50: a
    // load of 0.25 t costs 8 + 25 = 33 cents per kilometre, while 0.45 t would come to 53 and is
    // held at 50. A negative load counts as zero.
    if (loadT < 0.5)
        return std::min(third, 8 + static_cast<qint64>(std::llround(std::max(0.0, loadT) * 100)));
    // At 150 cents per kilometre and a capacity of 24 t, a load of 12 t pays half, 75 cents; 6 t
    // would be a quarter and is raised to the third, 50 cents. The capacity counts as at least one
    // tonne, which also keeps a zero from being divided by.
    return cents::share(truckPerKmCents, std::clamp(loadT / std::max(1.0, capacityT), 1.0 / 3.0, 1.0));
}

// What a driver asks: that rate times the whole distance he drives (to the pick-up and on to the
// buyer, at the tenth of a kilometre the record shows), rounded once to the cent, and his cleaning
// fee only for a load that needs a cleaned vehicle: the parts the record names, so that they add
// up to what the buyer is charged.
qint64 carriageCents(qint64 perKmCents, double pricedKm, qint64 cleaningCents, bool cleaningNeeded)
{
    // For example 75 cents over 100.0 km is 7500 cents, and with a cleaning fee of 4500 the driver
    // asks 12000. The fee is added after the multiplication, so it doesn't grow with the distance.
    return cents::times(perKmCents, pricedKm) + (cleaningNeeded ? cleaningCents : 0);
}

// How many of the order's units one of the line's units is (a line in tonnes of an order in kg).
double unitFactor(const QString& lineUnit, const QString& orderUnit)
{
    const QString from = lineUnit.trimmed().toLower(), to = orderUnit.trimmed().toLower();
    // A missing unit on either side is read as the same unit, so the line's quantity is taken as
    // it stands.
    if (from.isEmpty() || to.isEmpty() || from == to)
        return 1;
    if (from == "t" && to != "t")
        return 1000;
    if (to == "t")
        return 0.001;
    // What is left are units other than tonnes on both sides, such as litres against kilograms,
    // and they count one to one as in toTonnes.
    return 1;
}

// The flag may be stored as a JSON boolean or as the number 1. Qt's toBool gives its default for a
// number, so both forms are tested; an absent flag means no cleaning.
bool needsCleaning(const QJsonObject& data)
{
    const QJsonValue v = data.value("requires_cleaning_certificate");
    return v.toBool(false) || v.toInt(0) == 1;
}

} // namespace

// Builds the shared helpers as local lambdas, then hands them to the clock handler and the routes.
// Those run after this method has returned, so the helpers and the times are captured by copy; a
// capture by reference would dangle. The Sandbox itself is captured as a pointer and has to
// outlive its handlers. A helper must be defined above the ones that use it.
void Sandbox::registerDelivery()
{
    // Simulated time runs this many times faster than real time. Durations are divided by it, so
    // it must not be zero: at 60 the 15 minutes to the loaded truck take 15 real seconds and the
    // 30 minutes to the buyer take 30.
    const double scale = opt_.timeScale;
    // A driver takes a quarter of an hour to reach the pick-up and load, then half an hour to the buyer.
    const qint64 pickupMs = static_cast<qint64>(15 * 60 * 1000 / scale);
    const qint64 tripMs = static_cast<qint64>(30 * 60 * 1000 / scale);

    // An order keeps most of its fields as JSON text in one column. This gives a parsed copy, so a
    // change to it lasts only once it is passed to saveOrder.
    auto orderData = [](const QJsonObject& row) { return parseObject(row.value("data").toString()); };
    // Turns a missing order into a 404, so the routes that change an order can work with a plain
    // row and need no check of their own.
    auto buyerOrder = [this](Ctx& c, qint64 id) {
        auto row = ownOrder(c, id, false);
        if (!row)
            throw HttpError{404, "Order not found", {}};
        return *row;
    };
    auto driverRecord = [](const QJsonObject& d, double pLat, double pLng, double dLat, double dLng, const QString& wagon,
                           double qtyT, bool cleaning) {
        // The distance to price is rounded after the two legs are added, so the legs shown may not
        // add up to it: 10.04 and 20.04 km are shown as 10.0 and 20.0, while the total is 30.1.
        // The price uses that total.
        const double toPickup = km(d.value("lat").toDouble(), d.value("lng").toDouble(), pLat, pLng);
        const double leg = km(pLat, pLng, dLat, dLng);
        const double totalKm = std::round((toPickup + leg) * 10) / 10;
        const int sections = d.value("sections").toInt(1);
        const double cap = d.value("cargo_capacity").toDouble(24);
        // A load beyond the truck's capacity is priced as a full truck, since the rest needs
        // another one. The driver list, the bids and the direct choice all take their price from
        // this record, so a change here moves all three.
        const qint64 perKm = rateCents(cents::stored(d.value("price_per_km_cents")), std::min(qtyT, cap), cap);
        const qint64 price = carriageCents(perKm, totalKm, kCleaningCents, cleaning);
        // The occupied flag read here is the one drivers() and driverRow() have already corrected
        // for running trips; a raw row of the drivers table would show such a driver as available.
        // An empty wagon matches any vehicle.
        QJsonObject r{{"id", d.value("id")}, {"user_id", d.value("user_id")}, {"username", d.value("username")},
                      {"name", d.value("name")}, {"rating", d.value("rating")}, {"review_count", d.value("review_count")},
                      {"completed_deliveries", d.value("deliveries")}, {"vehicle_type", d.value("vehicle_type")},
                      {"status", d.value("occupied").toInt() ? "busy" : "available"},
                      {"is_occupied", d.value("occupied").toInt() != 0},
                      {"matches_required_wagon", wagon.isEmpty() || bodyClass(wagon) == bodyClass(d.value("vehicle_type").toString())},
                      {"estimated_price", cents::json(price)}, {"price_per_km", cents::json(perKm)},
                      {"cleaning_certificate_price", cents::json(kCleaningCents)},
                      {"distance_to_pickup_km", std::round(toPickup * 10) / 10},
                      {"distance_pickup_to_delivery_km", std::round(leg * 10) / 10},
                      {"distance_total_km", totalKm},
                      {"latitude", d.value("lat")}, {"longitude", d.value("lng")},
                      {"cargo_capacity", cap}, {"cargo_unit", d.value("cargo_unit")},
                      {"payload_capacity", cap}, {"payload_unit", "t"},
                      {"has_sections", sections > 1}, {"sections_count", sections}, {"available_sections", sections}};
        // The capacity is divided evenly, so three sections of a 24 t truck hold 8 t each. They
        // are all reported free and empty.
        if (sections > 1) {
            QJsonArray list;
            for (int i = 0; i < sections; ++i)
                list.append(QJsonObject{{"index", i}, {"capacity", cap / sections}, {"is_free", true}, {"current_load", 0}});
            r.insert("vehicle_sections", list);
        }
        // For 30 t on a 24 t truck, 24 fits and 6 remains. The rest is rounded to the kilogram so
        // that a binary fraction such as 6.1000000000000014 doesn't reach the client, which can
        // send the figure back to ask for a split.
        if (qtyT > cap) {
            r.insert("fitting_qty", cap);
            r.insert("remaining_qty", std::round((qtyT - cap) * 1000) / 1000);
            r.insert("split_unit", "t");
        }
        return r;
    };
    // A driver carrying an order (from acceptance until it is delivered or closed) is on a trip:
    // busy, not offered again and not bidding.
    auto onTrip = [this](const QJsonValue& driverId) {
        // Being on a trip is derived from the orders and stored nowhere else, so a driver becomes
        // free as soon as his order gets one of the listed closing statuses. An order waiting at
        // the buyer's is not among them and still holds its driver.
        return db_.scalar("SELECT COUNT(*) FROM orders WHERE json_extract(data, '$.driver_id') = ? "
                          "AND status NOT IN ('delivered', 'completed', 'cancelled', 'canceled', 'rejected')",
                          {driverId}) > 0;
    };
    auto driverRow = [=, this](qint64 id) {
        // An unknown id gives an empty optional, which the caller has to check.
        auto d = db_.one("SELECT d.*, u.username, json_extract(u.profile, '$.name') AS name FROM drivers d JOIN users u ON u.id = d.user_id WHERE d.id = ?", {id});
        // The flag is set on the copy in memory only. The column in the table keeps its own
        // meaning: a driver marked there stays busy with or without a trip.
        if (d && onTrip(d->value("id")))
            d->insert("occupied", 1);
        return d;
    };
    auto drivers = [=, this] {
        auto rows = db_.query("SELECT d.*, u.username, json_extract(u.profile, '$.name') AS name FROM drivers d JOIN users u ON u.id = d.user_id ORDER BY d.id");
        // The same overlay as in driverRow, at the cost of one query per driver. The list keeps
        // the order of the ids; a caller that wants the nearest first sorts it itself.
        for (QJsonObject& d : rows)
            if (onTrip(d.value("id")))
                d.insert("occupied", 1);
        return rows;
    };
    auto loadTonnes = [](const QJsonObject& data) {
        return toTonnes(data.value("total_quantity").toDouble(), data.value("quantity_unit").toString());
    };
    // The pick-up and delivery points. An address the geocoder could not locate has no point, and
    // none is made up for it: such an order gets no distance and no price until it is corrected.
    auto points = [](const QJsonObject& data, double* pLat, double* pLng, double* dLat, double* dLng) {
        *pLat = data.value("pickup_lat").toDouble(52.52);
        *pLng = data.value("pickup_lng").toDouble(13.40);
        // Both coordinates must be JSON numbers; null, text or a missing key means not located.
        // The delivery point then falls on the pick-up point and the second leg becomes zero, so a
        // caller that shows distances or prices must look at the returned flag first.
        const bool located = data.value("delivery_lat").isDouble() && data.value("delivery_lng").isDouble();
        *dLat = located ? data.value("delivery_lat").toDouble() : *pLat;
        *dLng = located ? data.value("delivery_lng").toDouble() : *pLng;
        return located;
    };
    // The same test as in points(), but as a refusal. The routes that start an auction or choose a
    // driver call it before they write anything.
    auto requireLocated = [](const QJsonObject& data) {
        if (!data.value("delivery_lat").isDouble() || !data.value("delivery_lng").isDouble())
            throw HttpError{409, "The delivery address could not be located; correct it before asking drivers",
                            {{"error", "delivery_not_located"}}};
    };

    // Bids arrive one after another while the auction runs, each at its own time: the clock's ticks
    // enter those whose time has come, the same whenever the ticks fall.
    auto advance = [=, this](const QJsonObject& auction, const QJsonObject& order, qint64 nowMs) {
        // Numbers from the database arrive as JSON doubles. Ids and times in milliseconds lie far
        // below 2^53, so the way back to an integer loses nothing.
        const qint64 id = static_cast<qint64>(auction.value("id").toDouble());
        const qint64 start = static_cast<qint64>(auction.value("started_at").toDouble());
        const qint64 end = static_cast<qint64>(auction.value("end_at").toDouble());
        const QJsonObject data = orderData(order);
        double pLat, pLng, dLat, dLng;
        points(data, &pLat, &pLng, &dLat, &dLng);
        // Six slots must fit before the end, so a step is at most a seventh of the run. At real
        // speed an hour's auction uses the 15 seconds, with slots at 15 to 90 seconds; one of a
        // minute uses 60000 / 7 = 8571 ms, and its last slot comes at 51.4 seconds. The lower
        // bound of 1 ms keeps the slots apart at a very high time scale.
        const qint64 step = std::max<qint64>(1, std::min<qint64>(static_cast<qint64>(15000 / scale), (end - start) / 7));
        auto all = drivers();
        // Carriers whose body suits the goods bid first, the nearest first.
        const QString wagon = bodyClass(data.value("required_wagon_type").toString());
        // A matching body outranks any distance; among equals the shorter way to the pick-up
        // decides. With no wanted type both sides match and distance alone counts. The position in
        // this list sets the bidding slot and so the time and price factor of the bid.
        std::sort(all.begin(), all.end(), [&](const QJsonObject& a, const QJsonObject& b) {
            const bool ma = wagon.isEmpty() || bodyClass(a.value("vehicle_type").toString()) == wagon;
            const bool mb = wagon.isEmpty() || bodyClass(b.value("vehicle_type").toString()) == wagon;
            if (ma != mb)
                return ma;
            return km(a.value("lat").toDouble(), a.value("lng").toDouble(), pLat, pLng) < km(b.value("lat").toDouble(), b.value("lng").toDouble(), pLat, pLng);
        });
        const double loadT = loadTonnes(data);
        int k = 0;
        for (const QJsonObject& d : all) {
            // A busy driver uses up no slot: the next free one moves into his place.
            if (d.value("occupied").toInt() != 0)
                continue;
            if (k >= 6)
                break;
            // The time comes from the auction's start and not from the tick, so a late tick enters
            // all the bids it missed, each with its own time as created_at.
            const qint64 at = start + (k + 1) * step;
            // The slot is counted before the time check, so a bid that isn't due yet still keeps
            // its place. From here on k runs from 1 to 6.
            ++k;
            if (at > nowMs || at > end)
                continue;
            const QJsonObject rec = driverRecord(d, pLat, pLng, dLat, dLng, data.value("required_wagon_type").toString(), loadT,
                                                 needsCleaning(data));
            // The factor varies by slot so that the bids differ: 0.96, 1.00, 1.04, 0.92, 0.96,
            // 1.00 for k from 1 to 6. An estimate of 100.00 gives bids between 92.00 and 104.00.
            qint64 amount = cents::share(cents::of(rec.value("estimated_price"), 0), 0.92 + 0.04 * (k % 4));
            // The buyer's cap lowers a bid to the cap; it doesn't keep the driver out. The column
            // is null when there is no cap, and that must be tested first, as null is not the same
            // as a cap of zero.
            if (!auction.value("max_bid_price_cents").isNull())
                amount = std::min(amount, cents::stored(auction.value("max_bid_price_cents")));
            // Each tick offers again the bids of earlier slots, so OR IGNORE must drop the ones
            // already entered; this rests on a unique constraint on the bids. The eta is in
            // minutes, at 65 km/h plus half an hour: 130 km give 120 + 30 = 150.
            db_.run("INSERT OR IGNORE INTO bids(auction_id, driver_id, bid_amount_cents, eta, message, section_index, created_at) VALUES(?, ?, ?, ?, ?, ?, ?)",
                    {id, d.value("id"), amount, static_cast<int>(rec.value("distance_total_km").toDouble() / 65.0 * 60) + 30,
                     QStringLiteral("%1 can load within %2 h.").arg(d.value("name").toString()).arg(1 + k % 3), 0, iso(at)});
        }
        // Looked at before the end of the auction, so a bid entered by the last tick can still
        // win. The cheapest bid at or below the threshold is taken, and between equal ones the
        // lower id. It is only returned here; the clock handler checks buyer and driver and does
        // the accepting.
        if (!auction.value("auto_accept_threshold_cents").isNull()) {
            auto best = db_.one("SELECT * FROM bids WHERE auction_id = ? AND bid_amount_cents <= ? ORDER BY bid_amount_cents, id LIMIT 1",
                                {id, cents::stored(auction.value("auto_accept_threshold_cents"))});
            if (best)
                return std::optional<QJsonObject>(*best);
        }
        // Ending only changes the status. The bids stay, and the accept route can still take one
        // of them.
        if (nowMs >= end)
            db_.run("UPDATE auctions SET status = 'ended' WHERE id = ?", {id});
        return std::optional<QJsonObject>();
    };
    // The offers of an auction. A driver who has since taken another trip is not offered: his
    // bid could not be accepted (the accepted bid itself stays).
    auto bidRecords = [=, this](qint64 auctionId) {
        // The accepted bid has to be known because its driver is on a trip by the very fact of his
        // being accepted; the filter below would otherwise hide the winner.
        const auto auction = db_.one("SELECT accepted_bid_id FROM auctions WHERE id = ?", {auctionId});
        const QJsonValue acceptedId = auction ? auction->value("accepted_bid_id") : QJsonValue();
        QJsonArray list;
        for (const auto& b : db_.query("SELECT b.*, u.username, json_extract(u.profile, '$.name') AS display_name, d.vehicle_type, d.rating, d.review_count, d.deliveries, d.cargo_capacity, "
                                       "d.cargo_unit, d.user_id FROM bids b JOIN drivers d ON d.id = b.driver_id JOIN users u ON u.id = d.user_id "
                                       "WHERE b.auction_id = ? ORDER BY b.bid_amount_cents, b.id",
                                       {auctionId})) {
            if (b.value("id") != acceptedId && onTrip(b.value("driver_id")))
                continue;
            list.append(QJsonObject{{"id", b.value("id")}, {"auction_id", auctionId}, {"driver_id", b.value("driver_id")},
                                    {"driver_username", b.value("username")},
                                    {"driver_name", b.value("display_name").toString().isEmpty() ? b.value("username") : b.value("display_name")},
                                    {"driver_image", QStringLiteral("/media/avatars/%1.png").arg(static_cast<qint64>(b.value("user_id").toDouble()))},
                                    {"vehicle_type", b.value("vehicle_type")}, {"rating", b.value("rating")},
                                    {"review_count", b.value("review_count")}, {"completed_deliveries", b.value("deliveries")},
                                    {"estimated_delivery_time", b.value("eta")}, {"bid_amount", cents::json(cents::stored(b.value("bid_amount_cents")))},
                                    {"price_type", "total"}, {"message", b.value("message")}, {"section_index", b.value("section_index")},
                                    {"cargo_capacity", b.value("cargo_capacity")}, {"cargo_unit", b.value("cargo_unit")},
                                    {"payload_capacity", b.value("cargo_capacity")}, {"payload_unit", "t"},
                                    {"created_at", b.value("created_at")}});
        }
        return list;
    };
    auto auctionRecord = [](const QJsonObject& a) {
        // Times leave as ISO text, while the table holds milliseconds. The buyer's price cap and
        // auto-accept threshold are left out of the record.
        return QJsonObject{{"id", a.value("id")}, {"order_id", a.value("order_id")}, {"status", a.value("status")},
                           {"started_at", iso(static_cast<qint64>(a.value("started_at").toDouble()))},
                           {"end_time", iso(static_cast<qint64>(a.value("end_at").toDouble()))},
                           {"accepted_bid_id", a.value("accepted_bid_id")}, {"winning_bid_id", a.value("accepted_bid_id")}};
    };
    // Assigns a driver; charges the delivery cost at once when the buyer chose the wallet for it.
    // how: "accepted" for an auction's winner, "direct_assigned" for a driver the buyer chose himself.
    auto assignDriver = [=, this](const User& buyer, const QJsonObject& orderRow, qint64 driverId, qint64 amount, const QString& how) {
        // The data is taken from the row the caller passes and saved whole at the end, so the row
        // must be current: an older one would undo changes saved in between, such as a split.
        const qint64 orderId = static_cast<qint64>(orderRow.value("id").toDouble());
        QJsonObject data = orderData(orderRow);
        // The driver must exist, as the row is used below without a check. The callers take the id
        // from a bid or have looked the driver up just before.
        auto d = db_.one("SELECT d.*, u.username FROM drivers d JOIN users u ON u.id = d.user_id WHERE d.id = ?", {driverId});
        // The hand-over: the buyer shows the code (and its QR form) and the driver confirms it.
        if (data.value("security_code").toString().isEmpty())
            data.insert("security_code", randomDigits(6));
        // Built after the security code is settled, because it contains it: order 12 with code
        // 123456 gives GRANIVO-HANDOVER:12:123456. An order that already has a code keeps it.
        data.insert("qr_code", QStringLiteral("GRANIVO-HANDOVER:%1:%2").arg(orderId).arg(data.value("security_code").toString()));
        // The driver's price replaces the checkout's estimate: transport is charged once.
        data.insert("shipping_estimate_replaced", data.value("shipping_estimate"));
        data.insert("driver_id", driverId);
        data.insert("driver_username", d->value("username"));
        data.insert("auction_status", how);
        data.insert("shipping_cost", cents::json(amount));
        // The zero point of the trip: tripAt derives loading, position and arrival from this time
        // alone.
        data.insert("driver_assigned_at", epochNow());
        data.insert("driver_latitude", d->value("lat"));
        data.insert("driver_longitude", d->value("lng"));
        // The start is kept apart from the current position. tripAt overwrites driver_latitude and
        // driver_longitude with the moving point, and without a fixed start each reading would
        // begin from the last one.
        data.insert("driver_start_lat", d->value("lat"));
        data.insert("driver_start_lng", d->value("lng"));
        data.insert("driver_location_updated_at", now());
        QJsonObject autoCharge;
        const QJsonObject settings = parseObject(buyer.row.value("settings").toString());
        // A wallet that falls short is no error here: the driver is assigned all the same and the
        // cost stays open for the pay-shipping route. A balance equal to the amount is enough.
        if (data.value("buyer_pays_shipping").toBool() && settings.value("default_payment_shipping").toString() == "wallet"
            && walletCents(buyer.id) >= amount) {
            walletBookCents(buyer.id, "payment", amount, QStringLiteral("Delivery of order %1").arg(orderId));
            data.insert("shipping_payment_status", "paid");
            data.insert("shipping_payment_type", "wallet");
            autoCharge = QJsonObject{{"paid", true}, {"amount", cents::json(amount)}, {"method", "wallet"}};
        } else if (data.value("shipping_payment_status").toString().isEmpty()) {
            // Who owes the delivery cost, so the buyer's client can offer to pay it.
            data.insert("shipping_payment_status", data.value("buyer_pays_shipping").toBool() ? "pending" : "seller_pays");
        }
        // From the status "accepted" on, the clock handler moves the order along and onTrip counts
        // the driver as busy.
        saveOrder(orderId, data, "accepted");
        // The first part is an empty object when nothing was charged, which the routes test before
        // they add auto_charge to their reply.
        return std::make_pair(autoCharge, data.value("shipping_payment_status").toString());
    };
    // Splits the part that a truck cannot carry off an order. Quantities are reckoned in thousandths
    // of the order's unit and money in cents: the new part takes its share rounded, the old one
    // keeps the rest, so the parts add up to the whole. Every part of a family names the first
    // order as its parent and takes the next part number, so each name is unique in the family.
    auto splitOff = [this](const QJsonObject& orderRow, double overflow, const QString& unit) {
        const qint64 orderId = static_cast<qint64>(orderRow.value("id").toDouble());
        QJsonObject data = parseObject(orderRow.value("data").toString());
        const QString orderUnit = data.value("quantity_unit").toString();
        // An overflow of 6 t on an order in kilograms becomes 6000. When either unit is empty, the
        // figure is taken to be in the order's own unit.
        if (unit.toLower() == "t" && orderUnit.toLower() != "t" && !orderUnit.isEmpty())
            overflow *= 1000; // a truck's figure in tonnes, the order's in kilograms or litres
        // Whole thousandths, so that the two parts add up without binary fractions: 30000 kg is
        // held as 30000000 and an overflow of 6000 kg as 6000000.
        const qint64 wholeQty = std::llround(data.value("total_quantity").toDouble() * 1000);
        const qint64 restQty = std::llround(overflow * 1000);
        // Neither part may be empty. This also guarantees that the whole quantity is above zero,
        // which the shares below divide by, and it comes before the first write.
        if (!(restQty > 0) || restQty >= wholeQty)
            throw HttpError{400, "The overflow quantity must lie between 0 and the order's quantity", {}};
        // The lines move whole where they fit in the part split off (the last lines first), and
        // one line gives the rest of it, so no part's items weigh more than the part.
        struct Line { QJsonObject item; qint64 qty, inOrderUnit, amount, movedQty = 0, movedAmount = 0; double perOrderUnit; };
        // For each line, qty counts thousandths of the line's own unit and inOrderUnit the same
        // load in thousandths of the order's unit; amounts are cents. A line of 5 t in an order in
        // kilograms has qty 5000 and inOrderUnit 5000000. The moved fields start at zero and say
        // how much goes to the new part.
        QList<Line> lines;
        for (const QJsonValue& v : data.value("items").toArray()) {
            Line l{v.toObject(), 0, 0, 0, 0, 0, unitFactor(v.toObject().value("unit").toString(), orderUnit)};
            l.qty = std::llround(l.item.value("quantity").toDouble() * 1000);
            l.inOrderUnit = std::llround(static_cast<double>(l.qty) * l.perOrderUnit);
            // A line without an amount of its own is worth its price times its quantity.
            l.amount = cents::from(l.item.value("amount").toDouble(l.item.value("price").toDouble() * l.item.value("quantity").toDouble()));
            lines.append(l);
        }
        // What the new part still lacks, in thousandths of the order's unit. The two passes below
        // bring it down.
        qint64 need = restQty;
        qsizetype kept = lines.size();
        // First pass, whole lines. With lines of 10, 8 and 12 t and 15 t to move, the 12 goes and
        // 3 are left to find; neither 8 nor 10 fits into that. The count of kept lines stops at
        // one, so the old order isn't left without a line.
        for (qsizetype i = lines.size() - 1; i >= 0 && need > 0; --i)
            if (kept > 1 && lines[i].inOrderUnit > 0 && lines[i].inOrderUnit <= need) {
                --kept;
                lines[i].movedQty = lines[i].qty;
                lines[i].movedAmount = lines[i].amount;
                need -= lines[i].inOrderUnit;
            }
        // Second pass, one line is divided. In the same example the 8 t line gives 3 and keeps 5.
        // The comparison is strict, so the line keeps a remainder; setting need to zero ends the
        // loop after the first such line.
        for (qsizetype i = lines.size() - 1; i >= 0 && need > 0; --i)
            if (lines[i].movedQty == 0 && lines[i].inOrderUnit > need) {
                lines[i].movedQty = std::llround(static_cast<double>(need) / lines[i].perOrderUnit);
                // Cents times thousandths can grow large, so the product is formed in long double
                // and rounded once. The line later keeps its amount less this figure, so no cent
                // is lost or made.
                lines[i].movedAmount = static_cast<qint64>(std::llround(static_cast<long double>(lines[i].amount) * lines[i].movedQty / lines[i].qty));
                need = 0;
            }
        qint64 goods = 0, movedGoods = 0;
        for (const Line& l : lines) {
            goods += l.amount;
            movedGoods += l.movedAmount;
        }
        // Money follows the goods that move (the quantity where the lines name no amounts).
        const auto shareOf = [&](qint64 whole) {
            // With goods of 1000.00, of which 200.00 move, a fee of 9.99 gives the new part 2.00
            // (199.8 cents rounded) and leaves 7.99. Lines whose amounts sum to zero can't be
            // divided by, hence the share by quantity as the other way.
            if (goods > 0)
                return static_cast<qint64>(std::llround(static_cast<long double>(whole) * movedGoods / goods));
            return static_cast<qint64>(std::llround(static_cast<long double>(whole) * restQty / wholeQty));
        };
        // For the transport estimate, which follows the load carried and not the value of the
        // goods.
        const auto byQuantity = [&](qint64 whole) {
            return static_cast<qint64>(std::llround(static_cast<long double>(whole) * restQty / wholeQty));
        };
        // The new part begins as a copy of the whole order, so address, terms and other fields
        // carry over. What belongs to a driver, to payments made or to the first order's place in
        // the family must then be taken out, or the new part would look assigned or paid.
        QJsonObject rest = data;
        for (const char* k : {"driver_id", "driver_username", "auction_status", "driver_assigned_at", "driver_latitude", "driver_longitude",
                              "driver_location_updated_at", "driver_start_lat", "driver_start_lng", "shipping_charges", "shipping_payment_type", "qr_code", "arrived_at",
                              "linked_split_orders", "split_parts"})
            rest.remove(QLatin1String(k));
        rest.insert("shipping_cost", 0.0);
        rest.insert("shipping_payment_status", data.value("buyer_pays_shipping").toBool() ? "pending" : "seller_pays");
        // Each part is handed over by itself and so needs its own code; the QR text was removed
        // above because it contains the old one, and assignDriver builds it anew.
        rest.insert("security_code", randomDigits(6));
        for (const char* k : {"total_amount", "subtotal", "shipping_estimate", "over_limit_fee"}) {
            if (!data.contains(QLatin1String(k)))
                continue;
            // Only the new part is rounded, and the old one gets the difference. Rounding both
            // could make the sum a cent too high or too low.
            const qint64 whole = cents::from(data.value(QLatin1String(k)).toDouble());
            const qint64 part = qstrcmp(k, "shipping_estimate") == 0 ? byQuantity(whole) : shareOf(whole);
            rest.insert(QLatin1String(k), cents::dollars(part));
            data.insert(QLatin1String(k), cents::dollars(whole - part));
        }
        rest.insert("seller_amount", rest.value("total_amount"));
        data.insert("seller_amount", data.value("total_amount"));
        QJsonArray keptItems, restItems;
        for (const Line& l : lines) {
            // A line moved whole appears only in the new part, an untouched one only in the old,
            // and the divided line in both with its two quantities and amounts.
            if (l.movedQty < l.qty) {
                QJsonObject kept = l.item;
                kept.insert("quantity", static_cast<double>(l.qty - l.movedQty) / 1000);
                kept.insert("amount", cents::dollars(l.amount - l.movedAmount));
                keptItems.append(kept);
            }
            if (l.movedQty > 0) {
                QJsonObject moved = l.item;
                moved.insert("quantity", static_cast<double>(l.movedQty) / 1000);
                moved.insert("amount", cents::dollars(l.movedAmount));
                restItems.append(moved);
            }
        }
        data.insert("items", keptItems);
        rest.insert("items", restItems);
        rest.insert("total_quantity", static_cast<double>(restQty) / 1000);
        data.insert("total_quantity", static_cast<double>(wholeQty - restQty) / 1000);

        // Splitting a part names the first order as parent and not the part it came from, so the
        // family stays one level deep and a single query on parent_order_id finds it.
        const qint64 rootId = data.contains("parent_order_id") ? static_cast<qint64>(data.value("parent_order_id").toDouble()) : orderId;
        // When the first order itself is split, its data in hand is used; otherwise the counter
        // has to be read from the first order's row, as the parts don't carry it.
        QJsonObject root = rootId == orderId ? data : parseObject(db_.one("SELECT data FROM orders WHERE id = ?", {rootId})->value("data").toString());
        // The counter starts at 1 for the first order. Its first split makes part 2 and sets the
        // counter to 2; if part 2 is then split, the new order is part 3 and not a second part 2.
        const int parts = std::max(1, root.value("split_parts").toInt(1));
        data.insert("split_order", 1);
        if (!data.contains("split_order_part"))
            data.insert("split_order_part", 1);
        rest.insert("split_order", 1);
        rest.insert("parent_order_id", rootId);
        rest.insert("split_order_part", parts + 1);
        // The new order takes over buyer, seller and status. It must be in the table before the
        // family is gathered below, which finds it by its parent_order_id.
        db_.run("INSERT INTO orders(buyer_id, seller_id, data, status, created_at, updated_at) VALUES(?, ?, ?, ?, ?, ?)",
                {orderRow.value("buyer_id"), orderRow.value("seller_id"), toText(rest), orderRow.value("status"), now(), now()});
        const qint64 newId = db_.lastId();
        saveOrder(orderId, data, orderRow.value("status").toString());
        // Every member of the family lists the others.
        QList<qint64> family{rootId};
        for (const auto& row : db_.query("SELECT id FROM orders WHERE json_extract(data, '$.parent_order_id') = ? ORDER BY id", {rootId}))
            family << static_cast<qint64>(row.value("id").toDouble());
        // The rows are read again because the split order and the new one have just been written;
        // using the objects from above would miss what other members hold. The first order isn't
        // found by the parent query and is therefore put into the list by hand.
        for (qint64 member : family) {
            auto row = db_.one("SELECT data, status FROM orders WHERE id = ?", {member});
            QJsonObject d = parseObject(row->value("data").toString());
            QJsonArray others;
            for (qint64 o : family)
                if (o != member)
                    others.append(o);
            d.insert("linked_split_orders", others);
            // Only the first order carries the counter. It is raised here, after the new part took
            // its number from the old value, and is saved with the links.
            if (member == rootId) {
                d.insert("split_parts", parts + 1);
                d.insert("split_order", 1);
                if (!d.contains("split_order_part"))
                    d.insert("split_order_part", 1);
            }
            saveOrder(member, d, row->value("status").toString());
        }
        log(QStringLiteral("✂ order %1 split: %2 %3 to order %4").arg(orderId).arg(static_cast<double>(restQty) / 1000).arg(orderUnit).arg(newId));
        return newId;
    };
    // The split-off part looks for its own driver: an auction as the first one ran (an hour when
    // the first had none), with its price cap but without its auto-accept threshold.
    auto postAuction = [=, this](qint64 orderId, QJsonObject params, const QJsonValue& maxBidCents) {
        // Written into the parameters as well, so a later split of this part finds the duration
        // and can pass it on.
        if (!params.contains("duration_minutes"))
            params.insert("duration_minutes", 60);
        const qint64 minutes = params.value("duration_minutes").toInteger(60);
        const qint64 start = epochNow();
        // The end is reckoned in real milliseconds: 60 minutes at a time scale of 60 last one real
        // minute. The threshold column isn't named, so it takes its default. A null cap must stay
        // null in the table, since advance() would read a number as a limit.
        db_.run("INSERT OR IGNORE INTO auctions(order_id, status, started_at, end_at, params, max_bid_price_cents) VALUES(?, 'active', ?, ?, ?, ?)",
                {orderId, start, start + static_cast<qint64>(static_cast<double>(minutes) * 60000 / scale), toText(params),
                 maxBidCents.isNull() ? QVariant() : QVariant(cents::stored(maxBidCents))});
        // The order is read afresh, because splitOff saved it with its family links only a moment
        // ago.
        auto row = db_.one("SELECT data, status FROM orders WHERE id = ?", {orderId});
        QJsonObject d = parseObject(row->value("data").toString());
        d.insert("auction_status", "active");
        saveOrder(orderId, d, row->value("status").toString());
        return *db_.one("SELECT * FROM auctions WHERE order_id = ?", {orderId});
    };

    // A trip as the clock has it at a moment: the assigned driver drives in a straight line to the
    // pick-up point and loads (the order stays "accepted") in pickupMs, then to the delivery point
    // in tripMs ("in_transit", the progress counting this leg); from the moment of arrival the
    // order is at the buyer's ("buyer_check_in"), and until the hand-over or the payment each
    // minute past the free ones costs the waiting rate.
    auto tripAt = [=](QJsonObject& data, QString& status, qint64 nowMs) {
        // Works only on the data and status passed in and saves nothing, so it serves both for a
        // view of the present and for the clock. An order without a driver or a numeric assignment
        // time is left as it is.
        if (!data.contains("driver_id") || !data.value("driver_assigned_at").isDouble())
            return;
        const qint64 assigned = static_cast<qint64>(data.value("driver_assigned_at").toDouble());
        const QString s = status.toLower();
        if (s == "accepted" || s == "in_transit") {
            double pLat, pLng, dLat, dLng;
            points(data, &pLat, &pLng, &dLat, &dLng);
            // At real speed the truck is loaded 15 minutes after the assignment and arrives after
            // 45. Both times are fixed by the assignment, so the result doesn't depend on how
            // often or when this is called.
            const qint64 loaded = assigned + pickupMs, arrival = loaded + tripMs;
            // An order already in transit takes the other branch even before the loading time,
            // with its progress held at 0, so a status never falls back to the way to the pick-up.
            if (nowMs < loaded && s == "accepted") {
                // Five minutes after the assignment a third of the way to the pick-up is done.
                // Latitude and longitude are each moved by that share from the start that
                // assignDriver kept.
                const double toPickup = std::clamp(static_cast<double>(nowMs - assigned) / static_cast<double>(pickupMs), 0.0, 1.0);
                const double sLat = data.value("driver_start_lat").toDouble(pLat), sLng = data.value("driver_start_lng").toDouble(pLng);
                data.insert("trip_progress", 0.0);
                data.insert("driver_latitude", sLat + (pLat - sLat) * toPickup);
                data.insert("driver_longitude", sLng + (pLng - sLng) * toPickup);
                data.insert("driver_location_updated_at", iso(nowMs));
            } else {
                // Thirty minutes after the assignment, 15 of the 30 minutes of this leg have
                // passed and the progress is 0.5. The upper limit holds the truck at the buyer's
                // once it has arrived.
                const double progress = std::clamp(static_cast<double>(nowMs - loaded) / static_cast<double>(tripMs), 0.0, 1.0);
                data.insert("trip_progress", progress);
                data.insert("driver_latitude", pLat + (dLat - pLat) * progress);
                data.insert("driver_longitude", pLng + (dLng - pLng) * progress);
                data.insert("driver_location_updated_at", iso(std::min(nowMs, arrival)));
                status = "in_transit";
                if (nowMs >= arrival) {
                    status = "buyer_check_in";
                    // The computed moment of arrival and not the time of the call, so that a late
                    // tick or request takes nothing off the waiting time.
                    data.insert("arrived_at", arrival);
                }
            }
        }
        // Checked after the trip, so a call past the arrival sets the status and reckons the
        // waiting in one go. Once the charges are paid, the stored figures stay as they are.
        if (status.toLower() != "buyer_check_in" || !data.value("arrived_at").isDouble() || data.value("waiting_charges_paid").toBool())
            return;
        data.insert("trip_progress", 1.0);
        // Real milliseconds are turned back into simulated seconds: one real minute at a time
        // scale of 60 is an hour of waiting.
        const double waited = static_cast<double>(nowMs - static_cast<qint64>(data.value("arrived_at").toDouble())) * scale / 1000.0;
        const double free = data.value("waiting_free_minutes").toDouble(15) * 60;
        data.insert("buyer_waiting_seconds", std::max(0.0, std::floor(waited)));
        // An hour of waiting less 15 free minutes leaves 2700 seconds, and at 30 per hour that
        // costs 22.50. The charge grows by the second and not by the begun minute; within the free
        // time it is zero.
        data.insert("buyer_waiting_charges",
                    cents::json(cents::of(std::max(0.0, waited - free) / 3600.0 * data.value("waiting_rate_per_hour").toDouble(30), 0)));
    };
    // The same function is given to the order clock and used by the handler below, so a position
    // shown and a status saved follow one calculation.
    setOrderClock(tripAt);
    onClock([=, this](qint64 nowMs) {
        // Auctions: the bids whose time has come; a bid under the auto-accept threshold wins; the
        // auction ends at its end time.
        for (const QJsonObject& a : db_.query("SELECT * FROM auctions WHERE status = 'active'")) {
            auto order = db_.one("SELECT * FROM orders WHERE id = ?", {a.value("order_id")});
            // An auction whose order is gone is closed, or it would come up again at each tick.
            if (!order) {
                db_.run("UPDATE auctions SET status = 'ended' WHERE id = ?", {a.value("id")});
                continue;
            }
            const std::optional<QJsonObject> won = advance(a, *order, nowMs);
            if (!won)
                continue;
            auto buyer = userById(static_cast<qint64>(order->value("buyer_id").toDouble()));
            // The bid is checked once more against the present state: the order may have a driver
            // by now, and the driver may have been assigned by another auction earlier in this
            // same loop. onTrip asks the database each time, so it sees that assignment.
            if (!buyer || orderData(*order).contains("driver_id") || onTrip(won->value("driver_id")))
                continue;
            // The auction is marked before the driver is assigned. From then on it is no longer
            // active, so the next tick doesn't pick it up, and the accept route refuses a second
            // bid.
            db_.run("UPDATE auctions SET status = 'accepted', accepted_bid_id = ? WHERE id = ?", {won->value("id"), a.value("id")});
            assignDriver(*buyer, *order, static_cast<qint64>(won->value("driver_id").toDouble()), cents::stored(won->value("bid_amount_cents")),
                         QStringLiteral("accepted"));
            log(QStringLiteral("🤝 auction %1: bid %2 accepted by its threshold").arg(a.value("id").toInteger()).arg(won->value("id").toInteger()));
        }
        // Trips: an order whose driver set off is in transit, and at the buyer's once he arrives.
        for (const QJsonObject& o : db_.query("SELECT id, data, status FROM orders WHERE status IN ('accepted', 'in_transit') "
                                              "AND json_extract(data, '$.driver_id') IS NOT NULL")) {
            // The trip is worked out on a copy. A long gap between ticks can take an order from
            // "accepted" straight to "buyer_check_in", as the status comes from the time and not
            // from the step before.
            QJsonObject data = orderData(o);
            const QString before = o.value("status").toString();
            QString status = before;
            tripAt(data, status, nowMs);
            // Only a change of status is written. Positions between two changes are worked out
            // when they are asked for, which spares a write for each order at each tick.
            if (status == before)
                continue;
            // The progress is a figure of the moment; a stored one would be out of date at the
            // next reading.
            data.remove("trip_progress");
            saveOrder(static_cast<qint64>(o.value("id").toDouble()), data, status);
            if (status == "buyer_check_in")
                log(QStringLiteral("📍 order %1: the driver has arrived").arg(o.value("id").toInteger()));
        }
    });

    route("GET", R"(/api/orders/(\d+)/auction)", Auth::Required, [=, this](Ctx& c) {
        auto order = ownOrder(c, c.id(1));
        if (!order)
            throw HttpError{404, "Order not found", {}};
        const QJsonObject data = orderData(*order);
        // The bids start as an empty list, so the client finds the key even without an auction;
        // the auction key is there only when one exists.
        QJsonObject reply{{"success", true}, {"incoterm", data.value("incoterm")}, {"buyer_pays_shipping", data.value("buyer_pays_shipping")},
                          {"shipping_payment_status", data.value("shipping_payment_status")},
                          {"shipping_payment_type", data.value("shipping_payment_type")},
                          {"shipping_payment_due_date", data.value("shipping_payment_due_date")}, {"bids", QJsonArray()}};
        if (auto a = db_.one("SELECT * FROM auctions WHERE order_id = ?", {c.id(1)})) {
            reply.insert("auction", auctionRecord(*a));
            reply.insert("bids", bidRecords(static_cast<qint64>(a->value("id").toDouble())));
        }
        c.ok(reply);
    });

    route("POST", R"(/api/orders/(\d+)/auction)", Auth::Required, [=, this](Ctx& c) {
        // The checks all come before the first write, so a refused request leaves neither an
        // auction nor a changed order behind.
        const QJsonObject order = buyerOrder(c, c.id(1));
        const QJsonObject data = orderData(order);
        if (!data.value("movanta").toBool())
            throw HttpError{400, "The delivery service is switched off for this order", {}};
        if (data.contains("driver_id"))
            throw HttpError{409, "A driver is already assigned", {}};
        // An auction that has ended without a winner still counts. It has to be removed by the
        // DELETE route before a new one can start.
        if (db_.one("SELECT id FROM auctions WHERE order_id = ?", {c.id(1)}))
            throw HttpError{409, "An auction already exists for this order", {}};
        requireLocated(data);
        const qint64 minutes = c.integer("duration_minutes");
        if (minutes < 1 || minutes > 24 * 60)
            throw HttpError{400, "duration_minutes must be between 1 and 1440", {}};
        QJsonObject params{{"duration_minutes", minutes}};
        if (c.body.contains("min_bids") && !c.body.value("min_bids").isNull())
            params.insert("min_bids", c.num("min_bids"));
        params.insert("zento_ai_enabled", c.body.value("zento_ai_enabled").toBool(false));
        // The limits are money: whole cents in their own columns (a fraction of a cent is refused).
        const auto limit = [&c](const char* key) {
            // An absent or null limit becomes SQL NULL, which advance() reads as no limit. A zero
            // sent by the client is passed on as an amount and isn't turned into "none".
            return c.body.contains(QLatin1String(key)) && !c.body.value(QLatin1String(key)).isNull() ? QVariant(c.amountCents(key)) : QVariant();
        };
        const QVariant maxBid = limit("max_bid_price"), autoAccept = limit("auto_accept_threshold");
        const qint64 start = epochNow();
        // The times are real milliseconds, as in postAuction: 1440 minutes at a time scale of 60
        // end after 24 real minutes.
        db_.run("INSERT INTO auctions(order_id, status, started_at, end_at, params, max_bid_price_cents, auto_accept_threshold_cents) "
                "VALUES(?, 'active', ?, ?, ?, ?, ?)",
                {c.id(1), start, start + static_cast<qint64>(minutes * 60000 / scale), toText(params), maxBid, autoAccept});
        QJsonObject d = data;
        d.insert("auction_status", "active");
        saveOrder(c.id(1), d, order.value("status").toString());
        c.ok(QJsonObject{{"success", true}, {"message", "Auction started"},
                         {"auction", auctionRecord(*db_.one("SELECT * FROM auctions WHERE order_id = ?", {c.id(1)}))}});
    });

    route("POST", R"(/api/orders/(\d+)/auction/accept)", Auth::Required, [=, this](Ctx& c) {
        const QJsonObject order = buyerOrder(c, c.id(1));
        const qint64 bidId = c.integer("bid_id");
        auto a = db_.one("SELECT * FROM auctions WHERE order_id = ?", {c.id(1)});
        if (!a)
            throw HttpError{404, "No auction for this order", {}};
        // Only an accepted bid bars the way, not the auction's status, so the buyer can still
        // choose among the bids after the end.
        if (!a->value("accepted_bid_id").isNull())
            throw HttpError{409, "A bid was already accepted", {}};
        // The bid is looked up together with its auction, so an id that belongs to another order's
        // auction is answered as not found.
        auto bid = db_.one("SELECT * FROM bids WHERE id = ? AND auction_id = ?", {bidId, a->value("id")});
        if (!bid)
            throw HttpError{404, "Bid not found", {}};
        // The driver may have won elsewhere since he bid; his bid stays in the table, though
        // bidRecords no longer lists it.
        if (onTrip(bid->value("driver_id")))
            throw HttpError{409, "This driver has taken another trip meanwhile", {{"error", "driver_busy"}}};
        db_.run("UPDATE auctions SET status = 'accepted', accepted_bid_id = ? WHERE id = ?", {bidId, a->value("id")});
        const auto [charge, shippingStatus] = assignDriver(c.me(), order, static_cast<qint64>(bid->value("driver_id").toDouble()), cents::stored(bid->value("bid_amount_cents")),
                                                        QStringLiteral("accepted"));
        QJsonObject reply{{"success", true}, {"message", "Bid accepted"}, {"shipping_payment_status", shippingStatus}};
        if (!charge.isEmpty())
            reply.insert("auto_charge", charge);
        c.ok(reply);
    });

    route("GET", R"(/api/orders/(\d+)/auction/shipping-info/(\d+))", Auth::Required, [=, this](Ctx& c) {
        auto order = ownOrder(c, c.id(1));
        if (!order)
            throw HttpError{404, "Order not found", {}};
        // The join ties the bid to the order in the address, so the price of a bid on some other
        // order can't be read through this one.
        auto bid = db_.one("SELECT b.* FROM bids b JOIN auctions a ON a.id = b.auction_id WHERE b.id = ? AND a.order_id = ?", {c.id(2), c.id(1)});
        if (!bid)
            throw HttpError{404, "Bid not found", {}};
        const QJsonObject data = orderData(*order);
        c.ok(QJsonObject{{"success", true}, {"buyer_pays_shipping", data.value("buyer_pays_shipping")},
                         {"shipping_cost", cents::json(cents::stored(bid->value("bid_amount_cents")))}, {"incoterm", data.value("incoterm")}});
    });

    route("DELETE", R"(/api/orders/(\d+)/auction)", Auth::Required, [=, this](Ctx& c) {
        const QJsonObject order = buyerOrder(c, c.id(1));
        auto a = db_.one("SELECT * FROM auctions WHERE order_id = ?", {c.id(1)});
        if (!a)
            throw HttpError{404, "No auction for this order", {}};
        // After an acceptance the driver is already written into the order, and removing the
        // auction would leave the trip running without the bid it came from.
        if (!a->value("accepted_bid_id").isNull())
            throw HttpError{409, "A driver was already accepted", {}};
        // The bids go first, while the auction they refer to still exists. With both gone, a new
        // auction may be started for the order.
        db_.run("DELETE FROM bids WHERE auction_id = ?", {a->value("id")});
        db_.run("DELETE FROM auctions WHERE id = ?", {a->value("id")});
        QJsonObject d = orderData(order);
        d.remove("auction_status");
        saveOrder(c.id(1), d, order.value("status").toString());
        c.ok("Auction removed");
    });

    route("GET", R"(/api/orders/(\d+)/auction/ai-pick)", Auth::Required, [=, this](Ctx& c) {
        auto order = ownOrder(c, c.id(1));
        if (!order)
            throw HttpError{404, "Order not found", {}};
        auto a = db_.one("SELECT * FROM auctions WHERE order_id = ?", {c.id(1)});
        if (!a)
            throw HttpError{404, "No auction for this order", {{"error", "No auction for this order"}}};
        // bidRecords leaves out drivers who have taken another trip, so the pick can be accepted
        // at this moment; if all bidders are away, the answer is the same as with no bids.
        const QJsonArray bids = bidRecords(static_cast<qint64>(a->value("id").toDouble()));
        if (bids.isEmpty())
            throw HttpError{404, "No bids yet", {{"error", "No bids yet"}}};
        // The lowest and highest price span the scale for the price score; the starting values lie
        // outside any real amount, so the first bid sets both.
        double lo = 1e18, hi = 0;
        for (const QJsonValue& b : bids) {
            lo = std::min(lo, b.toObject().value("bid_amount").toDouble());
            hi = std::max(hi, b.toObject().value("bid_amount").toDouble());
        }
        QJsonObject best;
        double bestScore = -1;
        for (const QJsonValue& v : bids) {
            const QJsonObject b = v.toObject();
            // The cheapest bid scores 1 and the dearest 0. With a single bid or equal prices there
            // is no span to divide by, and all get 1.
            const double priceScore = hi > lo ? (hi - b.value("bid_amount").toDouble()) / (hi - lo) : 1.0;
            // Price gives up to 60 points, each rating point 8, and each minute costs 0.02. A
            // cheapest bid with rating 4.5 and 150 minutes gets 60 + 36 - 3 = 93.0; a dearest one
            // with 4.9 and 90 minutes gets 39.2 - 1.8 = 37.4.
            const double score = std::round((60 * priceScore + 8 * b.value("rating").toDouble() - 0.02 * b.value("estimated_delivery_time").toDouble()) * 10) / 10;
            // Strictly greater, so of equal scores the first stays; the list is sorted by price,
            // so that is the cheaper one.
            if (score > bestScore) {
                bestScore = score;
                best = b;
                best.insert("ai_score", score);
                // The pick names the driver's deliveries as the client reads them there.
                best.insert("total_deliveries", b.value("completed_deliveries"));
            }
        }
        c.ok(QJsonObject{{"success", true}, {"best_bid", best}});
    });

    route("PATCH", R"(/api/orders/(\d+)/movanta)", Auth::Required, [=, this](Ctx& c) {
        const QJsonObject order = buyerOrder(c, c.id(1));
        // Only a true JSON boolean is taken. A lenient reading would turn a missing field into
        // false and delete a running auction.
        if (!c.body.value("movanta").isBool())
            throw HttpError{400, "Missing or invalid field: movanta", {}};
        QJsonObject d = orderData(order);
        if (d.contains("driver_id"))
            throw HttpError{409, "A driver is already assigned", {}};
        const bool on = c.body.value("movanta").toBool();
        d.insert("movanta", on);
        d.insert("shipping_type", on ? "movanta" : "standard");
        // Switching off also removes the auction, or the clock would go on entering bids and could
        // assign a driver. The bids go first, as their query needs the auction's row. Switching on
        // again starts no auction.
        if (!on) {
            db_.run("DELETE FROM bids WHERE auction_id IN (SELECT id FROM auctions WHERE order_id = ?)", {c.id(1)});
            db_.run("DELETE FROM auctions WHERE order_id = ?", {c.id(1)});
            d.remove("auction_status");
        }
        saveOrder(c.id(1), d, order.value("status").toString());
        c.ok(on ? "Delivery service switched on" : "Delivery service switched off; arrange your own shipping");
    });

    route("GET", R"(/api/orders/(\d+)/available-drivers)", Auth::Required, [=, this](Ctx& c) {
        auto order = ownOrder(c, c.id(1));
        if (!order)
            throw HttpError{404, "Order not found", {}};
        bool ok = false;
        const double radius = c.query("radius_km").toDouble(&ok);
        if (!ok || radius <= 0 || radius > 20000)
            throw HttpError{400, "radius_km must be a positive number", {}};
        const bool includeOccupied = c.query("include_occupied") == "true";
        const QJsonObject data = orderData(*order);
        double pLat, pLng, dLat, dLng;
        const bool located = points(data, &pLat, &pLng, &dLat, &dLng);
        const QString wagon = data.value("required_wagon_type").toString();
        const double qtyT = toTonnes(data.value("total_quantity").toDouble(), data.value("quantity_unit").toString());
        QJsonArray list;
        for (const QJsonObject& d : drivers()) {
            if (!includeOccupied && d.value("occupied").toInt() != 0)
                continue;
            // The radius is measured from the driver to the pick-up alone; how far the buyer lives
            // plays no part.
            if (km(d.value("lat").toDouble(), d.value("lng").toDouble(), pLat, pLng) > radius)
                continue;
            QJsonObject r = driverRecord(d, pLat, pLng, dLat, dLng, wagon, qtyT, needsCleaning(data));
            // Without a located address points() has put the delivery on the pick-up, so these
            // figures would cover the way to the pick-up only and pass for the whole. The rate per
            // kilometre doesn't depend on the distance and stays.
            if (!located)
                for (const char* k : {"estimated_price", "distance_pickup_to_delivery_km", "distance_total_km"})
                    r.remove(QLatin1String(k));
            list.append(r);
        }
        QJsonObject reply{{"success", true}, {"drivers", list}, {"required_wagon_type", wagon},
                          {"required_wagon_normalized", bodyClass(wagon)}, {"pickup_lat", pLat}, {"pickup_lng", pLng},
                          {"radius_km", radius}, {"delivery_located", located}};
        if (located) {
            reply.insert("delivery_lat", dLat);
            reply.insert("delivery_lng", dLng);
        }
        c.ok(reply);
    });

    route("POST", R"(/api/orders/(\d+)/select-driver)", Auth::Required, [=, this](Ctx& c) {
        const QJsonObject order = buyerOrder(c, c.id(1));
        const qint64 driverId = c.integer("driver_id");
        QJsonObject data = orderData(order);
        if (!data.value("movanta").toBool())
            throw HttpError{400, "The delivery service is switched off for this order", {}};
        if (data.contains("driver_id"))
            throw HttpError{409, "A driver is already assigned", {}};
        requireLocated(data);
        // Read through driverRow, so the check for a busy driver also covers one who is on a trip
        // at present.
        auto d = driverRow(driverId);
        if (!d)
            throw HttpError{404, "Driver not found", {}};
        if (d->value("occupied").toInt() != 0)
            throw HttpError{409, "This driver is busy", {}};
        QJsonObject reply{{"success", true}, {"message", QStringLiteral("%1 will deliver this order").arg(d->value("name").toString())}};
        QJsonObject current = order;
        // The split comes before the price, so the driver is paid for what he really carries: of
        // 30 t with 6 split off, the load priced is 24 t. The split-off order gets an auction of
        // its own at once, with no price cap.
        if (c.body.contains("split_remaining_quantity") && c.num("split_remaining_quantity") > 0) {
            const qint64 rest = splitOff(order, c.num("split_remaining_quantity"), c.optStr("split_remaining_unit"));
            const QJsonObject auction = postAuction(rest, QJsonObject{}, QJsonValue());
            reply.insert("split", QJsonObject{{"order_id", rest}, {"auction_id", auction.value("id")}});
            reply.insert("remainder_order_id", rest);
            reply.insert("remainder_auction_id", auction.value("id"));
            // splitOff has saved the smaller order, so the row from the start of the request is
            // out of date. Passing that one to assignDriver would write the full quantity back.
            current = *ownOrder(c, c.id(1), false);
        }
        // The price is the driver's for this load and distance; a figure the client names is not taken.
        double pLat, pLng, dLat, dLng;
        points(data, &pLat, &pLng, &dLat, &dLng);
        const QJsonObject priced = orderData(current);
        // The empty wagon affects only the match flag of the record, which isn't used here. The
        // points come from the data before the split, which a split doesn't change; load and
        // cleaning come from the current order.
        const qint64 amount = cents::of(driverRecord(*d, pLat, pLng, dLat, dLng, QString(), loadTonnes(priced), needsCleaning(priced))
                                            .value("estimated_price"), 0);
        reply.insert("shipping_cost", cents::json(amount));
        // An auction that still runs is dropped before the driver is assigned, so no bid remains
        // that could be accepted for an order that has its driver.
        db_.run("DELETE FROM bids WHERE auction_id IN (SELECT id FROM auctions WHERE order_id = ?)", {c.id(1)});
        db_.run("DELETE FROM auctions WHERE order_id = ?", {c.id(1)});
        const auto [charge, shippingStatus] = assignDriver(c.me(), current, driverId, amount, QStringLiteral("direct_assigned"));
        if (!charge.isEmpty())
            reply.insert("auto_charge", charge);
        reply.insert("shipping_payment_status", shippingStatus);
        c.ok(reply);
    });

    route("POST", R"(/api/auctions/(\d+)/split-order)", Auth::Required, [=, this](Ctx& c) {
        auto a = db_.one("SELECT * FROM auctions WHERE id = ?", {c.id(1)});
        if (!a)
            throw HttpError{404, "Auction not found", {}};
        // The address names an auction and not an order, so whether the caller may touch it is
        // decided by way of the auction's order.
        const QJsonObject order = buyerOrder(c, static_cast<qint64>(a->value("order_id").toDouble()));
        c.integer("section_index");
        c.num("section_capacity");
        const qint64 rest = splitOff(order, c.num("overflow_quantity"), c.str("split_unit"));
        // Parameters and price cap are taken from the first auction's row, so the new part runs
        // for the same number of minutes, counted from now.
        const QJsonObject auction = postAuction(rest, parseObject(a->value("params").toString()), a->value("max_bid_price_cents"));
        // Read again, since the family links and the auction status were saved after the order was
        // inserted.
        auto restRow = ownOrder(c, rest, false);
        c.ok(QJsonObject{{"success", true}, {"message", "Order split"},
                         {"split", QJsonObject{{"overflow_order_id", rest}, {"auction_id", auction.value("id")}}},
                         {"overflow_order", orderRecord(*restRow)}});
    });

    // A split the buyer asks for, before any driver is chosen: the rest becomes an order of its own
    // and neither part starts an auction. A part may be split again the same way.
    route("POST", R"(/api/orders/(\d+)/split)", Auth::Required, [=, this](Ctx& c) {
        const QJsonObject order = buyerOrder(c, c.id(1));
        const QString status = order.value("status").toString();
        if (status != QLatin1String("pending") && status != QLatin1String("confirmed"))
            throw HttpError{409, "Only a pending or confirmed order can be split", {}};
        if (orderData(order).contains("driver_id"))
            throw HttpError{409, "A driver is already assigned; an order on its way cannot be split", {}};
        // A row of any status blocks the split, an ended auction too. Its bids were priced for the
        // whole load and would no longer fit the smaller order.
        if (db_.one("SELECT id FROM auctions WHERE order_id = ?", {c.id(1)}))
            throw HttpError{409, "A driver auction runs for this order; cancel it to split the order", {}};
        const qint64 rest = splitOff(order, c.num("overflow_quantity"), c.str("split_unit"));
        auto restRow = ownOrder(c, rest, false);
        c.ok(QJsonObject{{"success", true}, {"message", "Order split"}, {"split", QJsonObject{{"overflow_order_id", rest}}},
                         {"remainder_order_id", rest}, {"overflow_order", orderRecord(*restRow)}});
    });

    route("GET", R"(/api/orders/(\d+)/driver-location)", Auth::Required, [=, this](Ctx& c) {
        auto order = ownOrder(c, c.id(1));
        if (!order)
            throw HttpError{404, "Order not found", {}};
        QJsonObject data = orderData(*order);
        if (!data.contains("driver_id")) {
            c.ok(QJsonObject{{"success", true}, {"message", "No driver assigned yet"}});
            return;
        }
        QString status = order->value("status").toString();
        // Brings the copies of data and status to the present moment. Nothing is saved here: the
        // change of status is left to the clock handler.
        orderAtNow(data, status);
        const QJsonObject at{{"latitude", data.value("driver_latitude")}, {"longitude", data.value("driver_longitude")},
                             {"updatedAt", data.value("driver_location_updated_at")}};
        // No progress in the data means that the order is past its trip, so the driver is shown at
        // the end of the way.
        c.ok(QJsonObject{{"success", true}, {"status", status}, {"progress", data.value("trip_progress").toDouble(1.0)}, {"location", at}});
    });

    route("POST", R"(/api/api/movanta/orders/(\d+)/pay-shipping)", Auth::Required, [=, this](Ctx& c) {
        auto order = ownOrder(c, c.id(1));
        if (!order)
            throw HttpError{404, "Order not found", {}};
        const QString type = c.str("payment_type");
        const QString methodId = c.optStr("payment_method_id");
        QJsonObject data = orderData(*order);
        // The amount is the one on the order, set when the driver was assigned. The client names
        // only the kind of payment, not the sum.
        const qint64 amount = cents::of(data.value("shipping_cost"), 0);
        if (!data.contains("driver_id") || amount <= 0)
            throw HttpError{400, "There is no delivery cost to pay yet", {}};
        const QString current = data.value("shipping_payment_status").toString();
        // A deferred cost counts as settled too, or it could be charged a second time by another
        // method.
        if (current == "paid" || current == "deferred")
            throw HttpError{409, "The delivery cost is already paid", {{"error", "already_paid"}}};
        QJsonObject reply{{"success", true}, {"amount", cents::json(amount)}};
        QJsonObject charge{{"amount", cents::json(amount)}, {"payment_type", type}, {"at", now()}};
        if (type == "net_30" || type == "net_60") {
            // The user is read anew, so the terms and their limit are those of this moment.
            auto u = userById(c.me().id);
            if (u->row.value("terms_enabled").toInt() == 0)
                throw HttpError{403, "Net terms are not enabled for this account", {{"error", "terms_not_enabled"}}};
            // Reaching the limit exactly is allowed: with 900.00 used and a limit of 1000.00, a
            // cost of 100.00 passes and one of 100.01 is refused.
            if (termsUsedCents(c.me().id) + amount > cents::stored(u->row.value("terms_limit_cents")))
                throw HttpError{402, "Net terms credit limit exceeded", {{"error", "terms_limit_exceeded"}}};
            const QString due = isoIn(86400LL * (type == "net_60" ? 60 : 30));
            data.insert("shipping_payment_status", "deferred");
            data.insert("shipping_payment_due_date", due);
            reply.insert("deferred", true);
            reply.insert("payment_type", type);
            reply.insert("due_date", due);
            reply.insert("message", "The delivery cost is deferred to your net terms");
        } else if (type == "wallet") {
            // A missing wallet and one that holds too little get different errors, so the client
            // can tell whether to open a wallet or to top it up.
            if (!db_.one("SELECT user_id FROM wallets WHERE user_id = ?", {c.me().id}))
                throw HttpError{400, "You have no wallet yet", {{"error", "no_wallet"}}};
            if (walletCents(c.me().id) < amount)
                throw HttpError{402, "Insufficient wallet balance", {{"error", "insufficient_balance"}}};
            // Booked only after the checks have passed, and before the balance is read for the
            // reply, which therefore shows what is left.
            walletBookCents(c.me().id, "payment", amount, QStringLiteral("Delivery of order %1").arg(c.id(1)));
            data.insert("shipping_payment_status", "paid");
            reply.insert("wallet_balance", cents::json(walletCents(c.me().id)));
            reply.insert("message", "Delivery paid from your wallet");
        } else {
            // A given method must be the buyer's own and of the named kind; otherwise the default of the kind.
            std::optional<QJsonObject> pm;
            if (!methodId.isEmpty()) {
                pm = db_.one("SELECT * FROM payment_methods WHERE id = ? AND user_id = ?", {methodId, c.me().id});
                if (!pm)
                    throw HttpError{404, "Payment method not found", {{"error", "no_payment_method"}}};
                if (pm->value("type").toString() != type)
                    throw HttpError{400, "The payment method is not of the named kind", {}};
            } else {
                // The default comes first in the order, but any saved method of the kind will do
                // when none is marked.
                pm = db_.one("SELECT * FROM payment_methods WHERE user_id = ? AND type = ? ORDER BY is_default DESC LIMIT 1", {c.me().id, type});
                if (!pm)
                    throw HttpError{400, "No saved payment method of this kind", {{"error", "no_payment_method"}}};
            }
            const QJsonObject pmd = parseObject(pm->value("data").toString());
            // The last digits sit in a different place for each kind of method: a card's first,
            // then an IBAN's, then an account number's. If none is there, the text is empty.
            const QString last4 = pmd.value("card").toObject().value("last4").toString(pmd.value("iban_last4").toString(pmd.value("account_number_last4").toString()));
            data.insert("shipping_payment_status", "paid");
            charge.insert("payment_method_id", pm->value("id"));
            reply.insert("payment_method", QJsonObject{{"id", pm->value("id")}, {"type", type}, {"last4", last4}});
            reply.insert("message", "Delivery paid");
        }
        // Every charge stays on the order, so a repeated payment would show.
        QJsonArray charges = data.value("shipping_charges").toArray();
        charges.append(charge);
        data.insert("shipping_charges", charges);
        data.insert("shipping_payment_type", type);
        // Reached only when a branch has gone through, as each refusal throws before it. The
        // status is written back as it was: paying for the delivery doesn't move the order.
        saveOrder(c.id(1), data, order->value("status").toString());
        c.ok(reply);
    });

    route("POST", R"(/api/api/orders/(\d+)/pay-buyer-waiting-charges)", Auth::Required, [=, this](Ctx& c) {
        const QJsonObject order = buyerOrder(c, c.id(1));
        QJsonObject data = orderData(order);
        QString status = order.value("status").toString();
        // The waiting up to this moment is what is paid; it stands still from here.
        orderAtNow(data, status);
        // orderAtNow leaves the progress in the data, and the order is saved below, so it is taken
        // out as in the clock handler.
        data.remove("trip_progress");
        const qint64 charges = cents::of(data.value("buyer_waiting_charges"), 0);
        // Tested before the amount, because a paid order keeps its charges above zero and would
        // otherwise be charged again.
        if (data.value("waiting_charges_paid").toBool())
            throw HttpError{409, "Waiting charges already paid", {}};
        if (charges <= 0)
            throw HttpError{400, "There are no waiting charges to pay", {}};
        QJsonObject reply{{"success", true}, {"amount", cents::json(charges)}};
        // The wallet comes first if it covers the whole sum; otherwise a saved card is named as
        // the method. The sum is not divided between the two.
        if (walletCents(c.me().id) >= charges) {
            walletBookCents(c.me().id, "payment", charges, QStringLiteral("Waiting charges of order %1").arg(c.id(1)));
            reply.insert("method", "wallet");
        } else if (db_.one("SELECT id FROM payment_methods WHERE user_id = ? AND type = 'card'", {c.me().id})) {
            reply.insert("method", "card");
        } else {
            throw HttpError{402, "Insufficient wallet balance and no saved card", {{"error", "insufficient_balance"}}};
        }
        // From here tripAt returns before it reckons the waiting, so the stored seconds and
        // charges stay at what was paid.
        data.insert("waiting_charges_paid", true);
        // Saves the status as the clock has it now. An order that arrived since the last tick is
        // thereby recorded as "buyer_check_in" together with its arrival time.
        saveOrder(c.id(1), data, status);
        reply.insert("message", "Waiting charges paid");
        c.ok(reply);
    });
}

} // namespace sandbox
