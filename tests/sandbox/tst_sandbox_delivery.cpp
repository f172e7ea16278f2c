// Delivery service, messaging and the sandbox-only fault injection.
#include "sandbox_process.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <cmath>


// Starts one sandbox server as a child process and drives it over HTTP, checking statuses and JSON
// for auctions, driver choice, order splits, waiting charges, messages and injected faults. Qt
// Test runs initTestCase first and then the argument-free slots in the order they are declared,
// with each _data slot feeding rows to the test of the same name. The tests share that server, its
// drivers and the buyer account, so an order, a busy driver or a payment default left by one test
// is still there for the next. Simulated time runs 6000 times faster than real time, so one real
// millisecond is 6 s and results that need time are polled with the QTRY macros. A failed QVERIFY
// or QCOMPARE returns from the function it stands in, so the steps after it do not run.
class TstSandboxDelivery : public QObject {
    Q_OBJECT
    SandboxProcess sb;
    // The token of the shared account, set once in initTestCase and passed as the last argument of
    // the requests made in its name. Tests that need a clean account or a stranger call sb.newUser
    // for a token of their own.
    QString buyer;

    // Pays first and then orders with that payment, because the order call takes the payment's
    // result as an argument. The id comes back as std::string so that it can be joined into
    // request paths. If the reply holds no orderId string the result is empty, and the caller
    // fails at its next status check rather than here.
    std::string newOrder(int productId = 1, double quantity = 2)
    {
        return sb.order(buyer, productId, quantity, sb.pay(buyer, 10000)).json.value("orderId").toString().toStdString();
    }

private slots:
    // Prepares what later tests lean on: a card and 5000 in the wallet, both on the shared buyer.
    // If a check fails here, Qt Test does not run the other tests.
    void initTestCase()
    {
        // Auctions and trips run 6000 times faster than real time here.
        QVERIFY(sb.start(true, {"--time-scale", "6000"}));
        buyer = sb.newUser("deliv_buyer");
        // The card's last four digits come back in splitThroughTheAuctionAndPayShipping, which
        // expects "4242" on the payment, so the two places change together.
        QCOMPARE(sb.post("/api/payment-methods/card", {{"cardNumber", "4242424242424242"}, {"expiryMonth", 1}, {"expiryYear", 2040}, {"cvv", "123"}}, buyer).status, 200);
        QCOMPARE(sb.post("/api/wallet/topup", {{"amount", 5000}}, buyer).status, 200);
    }

    // Walks one order through the whole life of an auction: none, refused, open, with bids,
    // accepted, closed. The order of the steps matters, since most of the expected statuses depend
    // on the state the step before left.
    void auctionBidsArriveAndOneIsAccepted()
    {
        const std::string id = newOrder();
        // A key that is absent reads as undefined, so an "auction" that is null or an empty object
        // would fail this check.
        QCOMPARE(sb.get("/api/orders/" + id + "/auction", buyer).json.value("auction").isUndefined(), true);
        // A length of zero is a bad request and must leave no auction behind, or the valid request
        // after it would get 409 instead of 200.
        QCOMPARE(sb.post("/api/orders/" + id + "/auction", {{"duration_minutes", 0}}, buyer).status, 400);
        // Sixty simulated minutes are 3,600,000 ms / 6000 = 600 ms of real time. The top price of
        // 5000 is what the bids are checked against further down.
        QCOMPARE(sb.post("/api/orders/" + id + "/auction", {{"duration_minutes", 60}, {"max_bid_price", 5000}}, buyer).status, 200);
        // One order carries one auction at a time, so a second request conflicts with the one that
        // is open.
        QCOMPARE(sb.post("/api/orders/" + id + "/auction", {{"duration_minutes", 60}}, buyer).status, 409);
        // A stranger gets the same answer as for an order that does not exist, not a 403 that
        // would confirm its id.
        QCOMPARE(sb.get("/api/orders/" + id + "/auction", sb.newUser("nosy")).status, 404);
        QJsonArray bids;
        // The assignment sits inside the polled expression, so when the wait ends bids holds the
        // reply that met the condition and the loop below needs no further request.
        QTRY_VERIFY((bids = sb.get("/api/orders/" + id + "/auction", buyer).json.value("bids").toArray()).size() >= 3);
        for (const QJsonValue& b : bids) {
            QVERIFY(b.toObject().value("bid_amount").toDouble() > 0);
            QVERIFY(b.toObject().value("bid_amount").toDouble() <= 5000);
            QVERIFY(!b.toObject().value("driver_username").toString().isEmpty());
        }
        // The suggested bid is used for the rest of the test, so its id, driver and amount all
        // come from a single reply.
        const QJsonObject best = sb.get("/api/orders/" + id + "/auction/ai-pick", buyer).json.value("best_bid").toObject();
        QVERIFY(best.contains("ai_score"));
        const std::string bid = std::to_string(best.value("id").toInt());
        // The quote for a bid has to be the bid's own amount. QCOMPARE compares doubles with a
        // tiny relative tolerance, so the decimal text of the JSON does not upset it.
        QCOMPARE(sb.get("/api/orders/" + id + "/auction/shipping-info/" + bid, buyer).json.value("shipping_cost").toDouble(), best.value("bid_amount").toDouble());
        QCOMPARE(sb.get("/api/orders/" + id + "/auction/shipping-info/999999", buyer).status, 404);
        // An unknown bid is tried while the auction is still open. The refusal must change
        // nothing, as the real bid is accepted right after it.
        QCOMPARE(sb.post("/api/orders/" + id + "/auction/accept", {{"bid_id", 999999}}, buyer).status, 404);
        const auto accepted = sb.post("/api/orders/" + id + "/auction/accept", {{"bid_id", best.value("id").toInt()}}, buyer);
        QCOMPARE(accepted.status, 200);
        // Once a bid is accepted the auction is settled: accepting again, even the same bid, and
        // cancelling are both conflicts.
        QCOMPARE(sb.post("/api/orders/" + id + "/auction/accept", {{"bid_id", best.value("id").toInt()}}, buyer).status, 409);
        QCOMPARE(sb.del("/api/orders/" + id + "/auction", buyer).status, 409);
        const QJsonObject order = sb.get("/api/orders/" + id, buyer).json.value("order").toObject();
        // Accepting copies the winner onto the order itself, so the driver and the price are read
        // from the order record and not from the auction.
        QCOMPARE(order.value("driver_username").toString(), best.value("driver_username").toString());
        QCOMPARE(order.value("shipping_cost").toDouble(), best.value("bid_amount").toDouble());
    }

    // Covers the two ways out of an auction: cancelling it, which leaves the order open for
    // another, and switching the order's movanta flag off, which rules auctions out.
    void auctionCancelAndSwitchOff()
    {
        const std::string id = newOrder(2);
        // There is nothing to cancel yet, hence 404. After an accepted bid the same request gives
        // 409, as the test before this one shows.
        QCOMPARE(sb.del("/api/orders/" + id + "/auction", buyer).status, 404);
        QCOMPARE(sb.post("/api/orders/" + id + "/auction", {{"duration_minutes", 30}}, buyer).status, 200);
        QCOMPARE(sb.del("/api/orders/" + id + "/auction", buyer).status, 200);
        // The flag must be a JSON boolean. The text "no" is refused rather than converted, and the
        // order stays as it was until the valid request below.
        QCOMPARE(sb.patch("/api/orders/" + id + "/movanta", {{"movanta", "no"}}, buyer).status, 400);
        QCOMPARE(sb.patch("/api/orders/" + id + "/movanta", {{"movanta", false}}, buyer).status, 200);
        // With the flag off an auction is a bad request (400), not a conflict (409). The earlier
        // auction was cancelled, so it is not what stands in the way.
        QCOMPARE(sb.post("/api/orders/" + id + "/auction", {{"duration_minutes", 30}}, buyer).status, 400);
        // Switching the flag off also moves the order to standard shipping.
        QCOMPARE(sb.get("/api/orders/" + id, buyer).json.value("order").toObject().value("shipping_type").toString(), QString("standard"));
    }

    // An address the geocoder could not locate gets no point: the drivers come without a distance
    // or a price, and neither an auction nor a driver can be asked for until it is corrected.
    void unlocatedAddressGetsNoDistanceOrPrice()
    {
        // The order is built by hand because newOrder offers no way to give an address. Everything
        // but the address is ordinary, so the missing point is what explains the refusals below.
        const auto created = sb.post("/api/orders/create",
                                     {{"items", QJsonArray{QJsonObject{{"productId", 1}, {"quantity", 2}, {"variantIdx", 0}}}},
                                      {"paymentIntentId", sb.pay(buyer, 10000)}, {"payment_method_type", "card"}, {"shipping_type", "movanta"},
                                      {"shippingAddress", QJsonObject{{"address", "Nowhere Lane 0, Atlantis"}}}},
                                     buyer);
        QCOMPARE(created.status, 200);
        const std::string id = created.json.value("orderId").toString().toStdString();
        // An empty id would turn the paths below into different routes and the failures would be
        // hard to read, so it is caught here.
        QVERIFY(!id.empty());
        const QJsonObject order = sb.get("/api/orders/" + id, buyer).json.value("order").toObject();
        // The keys have to be absent, not zero: latitude 0, longitude 0 is a real place, and a
        // distance worked out from it would look valid.
        QVERIFY(!order.contains("delivery_lat") && !order.contains("delivery_lng"));
        const QJsonObject reply = sb.get("/api/orders/" + id + "/available-drivers?radius_km=2000.0&include_occupied=true", buyer).json;
        // The default of true makes a missing key fail the check, so the reply has to say false
        // outright.
        QCOMPARE(reply.value("delivery_located").toBool(true), false);
        QVERIFY(!reply.contains("delivery_lat") && !reply.contains("delivery_lng"));
        const QJsonArray drivers = reply.value("drivers").toArray();
        // Without this an empty list would pass the loop below without checking anything.
        QVERIFY(!drivers.isEmpty());
        // Zero stands for "none found". The last free driver in the list is kept, which is enough
        // here because the request made for him is meant to be refused.
        int freeDriver = 0;
        for (const QJsonValue& v : drivers) {
            const QJsonObject d = v.toObject();
            // Passing the key as the message of QVERIFY2 makes a failure name the field that
            // should not be there.
            for (const char* k : {"estimated_price", "distance_pickup_to_delivery_km", "distance_total_km"})
                QVERIFY2(!d.contains(QLatin1String(k)), k);
            if (!d.value("is_occupied").toBool())
                freeDriver = d.value("id").toInt();
        }
        QVERIFY(freeDriver > 0);
        // Both requests must fail on the address and nothing else, so the error code is compared
        // as well as the 409, which this API also uses for other conflicts.
        const auto auction = sb.post("/api/orders/" + id + "/auction", {{"duration_minutes", 60}}, buyer);
        QCOMPARE(auction.status, 409);
        QCOMPARE(auction.json.value("error").toString(), QString("delivery_not_located"));
        const auto chosen = sb.post("/api/orders/" + id + "/select-driver", {{"driver_id", freeDriver}}, buyer);
        QCOMPARE(chosen.status, 409);
        QCOMPARE(chosen.json.value("error").toString(), QString("delivery_not_located"));
        const QJsonObject after = sb.get("/api/orders/" + id, buyer).json.value("order").toObject();
        // The refusals must leave the order untouched, with no driver and no shipping cost. A
        // missing shipping_cost also reads as 0.0, so either form passes.
        QVERIFY(!after.contains("driver_id"));
        QCOMPARE(after.value("shipping_cost").toDouble(), 0.0);
    }

    // Follows a directly chosen driver from the choice through two splits and the trip to the
    // waiting charge at the buyer's. The trip runs in real time behind these requests, so the
    // first position is read at once and the later stages are waited for.
    void directChoiceWithSplitAndLiveLocation()
    {
        const std::string id = newOrder(2, 30); // 30 t of barley (EXW: the buyer pays delivery): more than one truck carries
        // A radius that is not a number is refused instead of falling back to some default.
        QCOMPARE(sb.get("/api/orders/" + id + "/available-drivers?radius_km=abc", buyer).status, 400);
        // The wide search has a larger radius and also lists occupied drivers, so the near one
        // must come out strictly smaller. The occupied ones are needed further down to try
        // choosing a busy driver.
        const auto near = sb.get("/api/orders/" + id + "/available-drivers?radius_km=100.0", buyer).json;
        const auto wide = sb.get("/api/orders/" + id + "/available-drivers?radius_km=2000.0&include_occupied=true", buyer).json;
        QVERIFY(near.value("drivers").toArray().size() < wide.value("drivers").toArray().size());
        QVERIFY(!near.value("required_wagon_type").toString().isEmpty());
        // Free and with the required wagon: both are needed, since the quantities expected below
        // rest on what this driver's vehicle holds.
        QJsonObject driver;
        for (const QJsonValue& v : wide.value("drivers").toArray())
            if (!v.toObject().value("is_occupied").toBool() && v.toObject().value("matches_required_wagon").toBool())
                driver = v.toObject();
        QVERIFY(!driver.isEmpty());
        // The order is 30 t and the part this driver keeps is 24 t, so 30 - 24 = 6 t are left. The
        // same 6 is sent as split_remaining_quantity when he is chosen.
        QCOMPARE(driver.value("remaining_qty").toDouble(), 6.0);
        QJsonObject busy;
        for (const QJsonValue& v : wide.value("drivers").toArray())
            if (v.toObject().value("is_occupied").toBool())
                busy = v.toObject();
        // A known driver who is occupied is a conflict, while an id that belongs to nobody is not
        // found. Neither attempt may assign anyone, because the valid choice follows on the same
        // order.
        QCOMPARE(sb.post("/api/orders/" + id + "/select-driver", {{"driver_id", busy.value("id").toInt()}}, buyer).status, 409);
        QCOMPARE(sb.post("/api/orders/" + id + "/select-driver", {{"driver_id", 4242}}, buyer).status, 404);

        // With the wallet as default the choice of a driver charges the shipping straight away,
        // which auto_charge shows below. The setting stays on the shared buyer until
        // splitThroughTheAuctionAndPayShipping changes it to the card.
        QCOMPARE(sb.put("/api/wallet/defaults", {{"default_payment_shipping", "wallet"}}, buyer).status, 200);
        // The amount of 321.5 is there to be ignored: the order must end up with the driver's own
        // price. The 6 t named as remaining become a second order, whose id comes back under
        // split.
        const auto chosen = sb.post("/api/orders/" + id + "/select-driver",
                                    {{"driver_id", driver.value("id").toInt()}, {"shipping_amount", 321.5}, {"selected_section_index", 0},
                                     {"split_remaining_quantity", 6}, {"split_remaining_unit", "t"}}, buyer);
        QCOMPARE(chosen.status, 200);
        // Read the position at once: at this time scale the whole trip lasts 450 ms.
        const auto loc = [&] { return sb.get("/api/orders/" + id + "/driver-location", buyer).json; };
        // Kept for later, when a second reading has to show more progress than this one. Any
        // request put before this line uses up part of the 450 ms trip.
        const QJsonObject first = loc();
        QVERIFY(first.value("location").toObject().contains("latitude"));
        QVERIFY(first.value("progress").toDouble() < 1.0);
        QVERIFY(chosen.json.value("auto_charge").toObject().value("paid").toBool());
        // toInt gives 0 when the reply has no split, so the check for a positive number also
        // proves that the second order was made.
        const int rest = chosen.json.value("split").toObject().value("order_id").toInt();
        QVERIFY(rest > 0);
        // Each part carries its own quantity and money, and together they are the whole: 30 t at 240.00.
        const QJsonObject kept = sb.get("/api/orders/" + id, buyer).json.value("order").toObject();
        const QJsonObject moved = sb.get("/api/orders/" + std::to_string(rest), buyer).json.value("order").toObject();
        // A driver chosen directly reads so, not as an auction's winner (a reopened order would
        // offer an auction again).
        QCOMPARE(kept.value("auction_status").toString(), QStringLiteral("direct_assigned"));
        QCOMPARE(kept.value("total_quantity").toDouble(), 24.0);
        // 24 t at 240.00 are 5760, and the 6 t of the other part are 1440. Together they give the
        // 7200 of the undivided 30 t, so no money is lost or counted twice.
        QCOMPARE(kept.value("total_amount").toDouble(), 5760.0);
        QCOMPARE(kept.value("items").toArray().at(0).toObject().value("quantity").toDouble(), 24.0);
        QCOMPARE(moved.value("total_quantity").toDouble(), 6.0);
        QCOMPARE(moved.value("total_amount").toDouble(), 1440.0);
        QCOMPARE(moved.value("items").toArray().at(0).toObject().value("quantity").toDouble(), 6.0);
        // The new part points back to the order it was taken from, and the parts are numbered from
        // 1, with the original order as the first.
        QCOMPARE(moved.value("parent_order_id").toInt(), std::stoi(id));
        QCOMPARE(kept.value("split_order_part").toInt(), 1);
        QCOMPARE(moved.value("split_order_part").toInt(), 2);
        // The driver's own price is charged, not a figure the client names, and the rest is up for auction.
        QVERIFY(kept.value("shipping_cost").toDouble() != 321.5);
        // The amount charged and the cost on the order must be the same figure. The check before
        // it has already ruled out the client's.
        QCOMPARE(kept.value("shipping_cost").toDouble(), chosen.json.value("auto_charge").toObject().value("amount").toDouble());
        // At this time scale the rest's auction lasts a fraction of a second: on a busy machine it
        // may have ended by the time it is read, but it was started.
        const QString restStatus = sb.get("/api/orders/" + std::to_string(rest) + "/auction", buyer).json.value("auction").toObject().value("status").toString();
        // A missing auction would give an empty status and fail, so this tells an auction that has
        // already ended from one that was not started.
        QVERIFY2(restStatus == "active" || restStatus == "ended", qPrintable(restStatus));
        // On his trip the driver is no free driver any more, for this order or another.
        for (const QJsonValue& v : sb.get("/api/orders/" + std::to_string(rest) + "/available-drivers?radius_km=5000.0", buyer).json.value("drivers").toArray())
            QVERIFY(v.toObject().value("id").toInt() != driver.value("id").toInt());
        // A fresh order of 20 t is used so that the refusal comes from the driver being on a trip
        // and not from the state of the order.
        QCOMPARE(sb.post("/api/orders/" + newOrder(2, 20) + "/select-driver", {{"driver_id", driver.value("id").toInt()}}, buyer).status, 409);
        // The wallet was charged when the driver was chosen, so paying the shipping again is a
        // conflict.
        QCOMPARE(sb.post("/api/api/movanta/orders/" + id + "/pay-shipping", {{"payment_type", "wallet"}}, buyer).status, 409);

        // Split again by hand: the part of 6 t gives 2 t to a new part, named by the family's next number.
        const int restAuction = sb.get("/api/orders/" + std::to_string(rest) + "/auction", buyer).json.value("auction").toObject().value("id").toInt();
        // This route takes the auction's id, not the order's, which is why the auction was read
        // first. The two figures add up to the part being divided: 4 t stay and 2 t go.
        const auto again = sb.post("/api/auctions/" + std::to_string(restAuction) + "/split-order",
                                   {{"section_index", 0}, {"section_capacity", 4}, {"overflow_quantity", 2}, {"split_unit", "t"}}, buyer);
        QCOMPARE(again.status, 200);
        const QJsonObject third = again.json.value("overflow_order").toObject();
        // The parent is the very first order and not the part that was just divided, so a family
        // stays one level deep however often it is split.
        QCOMPARE(third.value("parent_order_id").toInt(), std::stoi(id));
        QCOMPARE(third.value("split_order_part").toInt(), 3);
        // 2 t at 240.00 are 480, taken from the 1440 of the second part, which keeps 4 t and 960
        // as well as its number 2.
        QCOMPARE(third.value("total_amount").toDouble(), 480.0);
        const QJsonObject secondPart = sb.get("/api/orders/" + std::to_string(rest), buyer).json.value("order").toObject();
        QCOMPARE(secondPart.value("total_amount").toDouble(), 960.0);
        QCOMPARE(secondPart.value("split_order_part").toInt(), 2);

        // The position moves along the straight line from pick-up to delivery.
        QJsonObject second;
        // Progress must have grown since the first reading. The reply that shows it is kept,
        // because its position is checked against its own progress below.
        QTRY_VERIFY((second = loc()).value("progress").toDouble() > first.value("progress").toDouble());
        // Just the coordinates of the two ends are used from this reply; the drivers in it do not
        // matter.
        const QJsonObject drivers = sb.get("/api/orders/" + id + "/available-drivers?radius_km=5000.0", buyer).json;
        const double pLat = drivers.value("pickup_lat").toDouble(), pLng = drivers.value("pickup_lng").toDouble();
        const double dLat = drivers.value("delivery_lat").toDouble(), dLng = drivers.value("delivery_lng").toDouble();
        const QJsonObject at = second.value("location").toObject();
        const double t = second.value("progress").toDouble();
        // The expected point is the pick-up plus the share t of the way: from latitude 48 to 50
        // with t = 0.5 it would be 49. Position and progress come from the same reply, so the time
        // between requests does not disturb the result, and 0.05 degrees are allowed for rounding.
        QVERIFY(std::abs(at.value("latitude").toDouble() - (pLat + (dLat - pLat) * t)) < 0.05);
        QVERIFY(std::abs(at.value("longitude").toDouble() - (pLng + (dLng - pLng) * t)) < 0.05);

        // At the buyer's, waiting beyond the free minutes costs money.
        QTRY_COMPARE(loc().value("status").toString(), QString("buyer_check_in"));
        // The stranger tries first, while the charge is still unpaid, so that the 404 is about
        // whose order it is.
        QCOMPARE(sb.post("/api/api/orders/" + id + "/pay-buyer-waiting-charges", {}, sb.newUser("stranger")).status, 404);
        // The driver is at the buyer's by now, but the first quarter of an hour is free, about 150
        // ms here, so the charge has to be waited for.
        QTRY_VERIFY(sb.get("/api/orders/" + id + "/driver-location", buyer).status == 200
                    && sb.get("/api/orders/" + id, buyer).json.value("order").toObject().value("buyer_waiting_charges").toDouble() > 0);
        // The charge can be paid once; a second payment finds it settled and gets 409 instead of
        // taking the money again.
        QCOMPARE(sb.post("/api/api/orders/" + id + "/pay-buyer-waiting-charges", {}, buyer).status, 200);
        QCOMPARE(sb.post("/api/api/orders/" + id + "/pay-buyer-waiting-charges", {}, buyer).status, 409);
    }

    // A free driver for an order, chosen directly; the order's id and its record afterwards.
    QJsonObject chooseDriver(const std::string& id)
    {
        // This stands among the slots but takes an argument and returns a value, so Qt Test does
        // not run it as a test. It reads the driver list and the order but not the driver's
        // position, which tripsRunWhetherReadOrNot relies on.
        const QJsonObject wide = sb.get("/api/orders/" + id + "/available-drivers?radius_km=5000.0", buyer).json;
        for (const QJsonValue& v : wide.value("drivers").toArray())
            if (!v.toObject().value("is_occupied").toBool()) {
                const auto chosen = sb.post("/api/orders/" + id + "/select-driver", {{"driver_id", v.toObject().value("id").toInt()}}, buyer);
                // A driver may be refused although the list shows him free, so the search simply
                // goes on to the next one.
                if (chosen.status == 200)
                    return sb.get("/api/orders/" + id, buyer).json.value("order").toObject();
            }
        // An empty object means that nobody could be assigned. Callers check for it, as the
        // missing fields would otherwise read as zeros and empty strings.
        return {};
    }

    // The trip runs on the server's clock: an order whose position nobody reads arrives at the
    // buyer's on time (a quarter of an hour to load, half an hour on the road: 450 ms at this time
    // scale), exactly as one read all along.
    void tripsRunWhetherReadOrNot()
    {
        // Two orders made alike, so that being read is the difference between them. Nothing may
        // ask for the position of the unread one before its arrival has been logged.
        const std::string unread = newOrder(1, 2), watched = newOrder(2, 2);
        const QJsonObject a = chooseDriver(unread);
        QVERIFY2(!a.isEmpty(), "no free driver");
        const QJsonObject b = chooseDriver(watched);
        QVERIFY2(!b.isEmpty(), "no free driver");
        // The clock, not a read, moves the order on: the sandbox says so when the driver arrives.
        const QByteArray arrived = "order " + QByteArray::fromStdString(unread) + ": the driver has arrived";
        // The server's own output is polled because asking over HTTP would be the very read this
        // order has to do without.
        QTRY_VERIFY2(sb.output().contains(arrived), "the sandbox's log line that the unread order's driver arrived");
        // The other order is asked for its position again and again while its trip runs, which is
        // the case being compared.
        QTRY_COMPARE(sb.get("/api/orders/" + watched + "/driver-location", buyer).json.value("status").toString(), QString("buyer_check_in"));
        for (const std::string& id : {unread, watched}) {
            // The stamps are in real milliseconds: 45 minutes are 2,700,000 ms, and divided by
            // 6000 that is 450. An exact match needs the arrival to be reckoned from the
            // assignment, as a measured one would be off by the timer's delay.
            const QJsonObject o = sb.get("/api/orders/" + id, buyer).json.value("order").toObject();
            QCOMPARE(o.value("status").toString(), QString("buyer_check_in"));
            // On time: three quarters of an hour after the driver was assigned, not when somebody looked.
            QCOMPARE(o.value("arrived_at").toInteger() - o.value("driver_assigned_at").toInteger(), qint64(450));
        }
        // A read changes nothing: the positions read give the stored arrival, again and again.
        const QJsonObject before = sb.get("/api/orders/" + unread, buyer).json.value("order").toObject();
        for (int i = 0; i < 3; ++i)
            QCOMPARE(sb.get("/api/orders/" + unread + "/driver-location", buyer).json.value("status").toString(), QString("buyer_check_in"));
        // The two JSON values are compared as they are, without conversion, so three position
        // reads may not shift the stored arrival even by a millisecond.
        QCOMPARE(sb.get("/api/orders/" + unread, buyer).json.value("order").toObject().value("arrived_at"), before.value("arrived_at"));
        // Handed over, the drivers are free for the next tests.
        for (const std::string& id : {unread, watched})
            QCOMPARE(sb.put("/api/orders/" + id + "/received", {}, buyer).status, 200);
    }

    // Waiting at the buyer's costs by the minute past the free quarter of an hour, and grows between
    // two reads by the time that passed between them (6000 times real time here).
    void waitingChargesGrowWithTheTime()
    {
        // Checks a charge that grows while it is being read, so it compares the growth between two
        // reads with the real time around them instead of expecting a fixed amount.
        const std::string id = newOrder(3, 2);
        QVERIFY2(!chooseDriver(id).isEmpty(), "no free driver");
        // Fetches the record anew on each call, so two calls in a row may show different waiting
        // times until the charge is paid.
        const auto order = [&] { return sb.get("/api/orders/" + id, buyer).json.value("order").toObject(); };
        // Past the free minutes (150 ms after the arrival here).
        QTRY_VERIFY(order().value("buyer_waiting_charges").toDouble() > 0);
        // The clock starts before the first read is sent, so the time when the second one is done
        // covers the longest stretch that can lie between the two readings.
        QElapsedTimer clock;
        clock.start();
        const QJsonObject first = order();
        const qint64 firstDone = clock.elapsed();
        // The second read once five more minutes of waiting show, each read bracketed by the time.
        QJsonObject second;
        // The three values are overwritten together on each call. QTRY_VERIFY may call this many
        // times, and whichever call is the last leaves a reading with the times that belong to it.
        qint64 secondSent = 0, secondDone = 0;
        const auto readAgain = [&] {
            secondSent = clock.elapsed();
            second = order();
            secondDone = clock.elapsed();
            // 300 simulated seconds are 50 ms of real time, enough for the growth to stand out
            // from rounding.
            return second.value("buyer_waiting_seconds").toDouble() >= first.value("buyer_waiting_seconds").toDouble() + 300;
        };
        QTRY_VERIFY(readAgain());
        // If the first read was done at 5 ms and the second was sent at 60 ms and done at 65 ms,
        // the growth must lie between 6 x 55 - 1 = 329 s and 6 x 65 + 1 = 391 s. A slow machine
        // widens the range instead of failing the test.
        const double grown = second.value("buyer_waiting_seconds").toDouble() - first.value("buyer_waiting_seconds").toDouble();
        // 6 s of waiting per real millisecond, between the reads' earliest and latest moments.
        QVERIFY2(grown >= 6.0 * double(secondSent - firstDone) - 1 && grown <= 6.0 * double(secondDone) + 1,
                 qPrintable(QStringLiteral("%1 s of waiting in %2 to %3 ms").arg(grown).arg(secondSent - firstDone).arg(secondDone)));
        // At $30 an hour, to the cent.
        const double charged = second.value("buyer_waiting_charges").toDouble() - first.value("buyer_waiting_charges").toDouble();
        // 300 s of waiting come to 300 / 3600 x 30 = $2.50. Two cents are allowed because the
        // difference is between two amounts that may each have been rounded.
        QVERIFY2(std::abs(charged - grown / 3600.0 * 30.0) <= 0.02, qPrintable(QStringLiteral("%1 for %2 s").arg(charged).arg(grown)));
        // Paid, the waiting stands still: what was paid is what the order keeps.
        const auto paid = sb.post("/api/api/orders/" + id + "/pay-buyer-waiting-charges", {}, buyer);
        QCOMPARE(paid.status, 200);
        const double amount = paid.json.value("amount").toDouble();
        // The waiting went on between the last read and the payment, so the amount paid may be
        // higher than the one read but not lower.
        QVERIFY(amount >= second.value("buyer_waiting_charges").toDouble());
        // A fresh read after the payment has to show exactly the amount paid, which it could not
        // do if the charge were still growing.
        QCOMPARE(order().value("buyer_waiting_charges").toDouble(), amount);
        QVERIFY(order().value("waiting_charges_paid").toBool());
        // Receiving the goods ends the trip and frees the driver. Leaving this out would leave
        // later tests with one driver fewer.
        QCOMPARE(sb.put("/api/orders/" + id + "/received", {}, buyer).status, 200);
    }

    // A few kilograms travel at a courier's rate, not a truck's: even a bidder from far away, paid
    // for his whole run, asks a small part of what a truck would.
    void smallLoadsGetCourierPrices()
    {
        const std::string id = newOrder(23, 10); // 10 kg of Gouda
        // No top price is given, so the low bids checked below are the result of the pricing and
        // not of a limit in the request.
        QCOMPARE(sb.post("/api/orders/" + id + "/auction", {{"duration_minutes", 60}}, buyer).status, 200);
        QJsonArray bids;
        QTRY_VERIFY((bids = sb.get("/api/orders/" + id + "/auction", buyer).json.value("bids").toArray()).size() >= 3);
        for (const QJsonValue& b : bids) {
            // The offending amount is printed on failure. The lower bound of 10 catches a price
            // that has shrunk to almost nothing for so light a load.
            QVERIFY2(b.toObject().value("bid_amount").toDouble() < 250, qPrintable(QString::number(b.toObject().value("bid_amount").toDouble())));
            QVERIFY(b.toObject().value("bid_amount").toDouble() > 10);
        }
    }

    // What a driver asks fits the load and the distance: a few kilograms travel as a courier's
    // parcel (3.5 kg of cheese over 300 km is no milk tanker at $825), two tonnes take a share of
    // a truck, a full load the whole truck, and the farther leg costs more.
    void pricesFitTheLoadAndTheDistance_data()
    {
        // The names and types here must match the QFETCH lines of the test, which looks the
        // columns up by name at run time.
        QTest::addColumn<double>("quantity");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("legKm");   // due north of the pick-up in Vienna
        QTest::addColumn<double>("lowest");  // bounds of the nearest driver's price, dollars
        QTest::addColumn<double>("highest");
        // The rows come in pairs that keep the load and double the distance. The ranges of a pair
        // overlap, so a row checks its own bounds and does not compare its price with the other
        // row's.
        QTest::newRow("3.5 kg over 300 km: a courier") << 3.5 << "kg" << 300.0 << 15.0 << 60.0;
        QTest::newRow("3.5 kg over 600 km: a courier, farther") << 3.5 << "kg" << 600.0 << 30.0 << 80.0;
        QTest::newRow("2 t over 300 km: a third of a truck") << 2.0 << "t" << 300.0 << 100.0 << 400.0;
        QTest::newRow("24 t over 300 km: a whole truck") << 24.0 << "t" << 300.0 << 300.0 << 1300.0;
        QTest::newRow("24 t over 600 km: a whole truck, farther") << 24.0 << "t" << 600.0 << 700.0 << 1800.0;
    }
    // Places an order with exact coordinates through the sandbox route, since a checkout address
    // would not give a chosen distance, and then checks the price of the driver nearest to the
    // pick-up.
    void pricesFitTheLoadAndTheDistance()
    {
        QFETCH(double, quantity);
        QFETCH(QString, unit);
        QFETCH(double, legKm);
        QFETCH(double, lowest);
        QFETCH(double, highest);
        // The function runs once for each row. Being static, the counter goes on from row to row
        // and gives each one a new user name.
        static int n = 0;
        const QString name = QStringLiteral("pricing_%1").arg(++n);
        const QString token = sb.newUser(name);
        // Both ends share the longitude, so the leg runs along a meridian, where a degree is about
        // 111.2 km. For 300 km the latitude is 48.21 + 300 / 111.2 = 50.91.
        const QJsonObject data{{"items", QJsonArray{QJsonObject{{"name", "Load"}, {"price", 1}, {"quantity", quantity}, {"unit", unit}}}},
                               {"total_amount", 1.0}, {"payment_status", "paid"}, {"movanta", true}, {"buyer_pays_shipping", true},
                               {"total_quantity", quantity}, {"quantity_unit", unit}, {"pickup_lat", 48.21}, {"pickup_lng", 16.37},
                               {"delivery_lat", 48.21 + legKm / 111.2}, {"delivery_lng", 16.37}};
        const auto made = sb.post("/__sandbox/orders", QJsonObject{{"username", name}, {"data", data}});
        QCOMPARE(made.status, 200);
        // The sandbox route returns the id as a number, unlike the order route behind newOrder,
        // which returns it as text.
        const std::string id = std::to_string(made.json.value("id").toInt());
        const QJsonArray list = sb.get("/api/orders/" + id + "/available-drivers?radius_km=5000.0", token).json.value("drivers").toArray();
        QVERIFY(!list.isEmpty());
        // The nearest driver is used because his run to the pick-up adds least to the price, which
        // keeps the bounds about the load and the leg. The first driver is taken while this is
        // empty, and at equal distance the earlier one stays.
        QJsonObject nearest;
        for (const QJsonValue& v : list)
            if (nearest.isEmpty() || v.toObject().value("distance_to_pickup_km").toDouble() < nearest.value("distance_to_pickup_km").toDouble())
                nearest = v.toObject();
        // Confirms that the coordinates gave the intended leg before the price is judged. The 5 km
        // cover the rounded length of a degree.
        QVERIFY(std::abs(nearest.value("distance_pickup_to_delivery_km").toDouble() - legKm) < 5);
        const double price = nearest.value("estimated_price").toDouble();
        QVERIFY2(price >= lowest && price <= highest, qPrintable(QStringLiteral("%1 by %2").arg(price).arg(nearest.value("vehicle_type").toString())));
        // No driver, however far from the pick-up, asks a truck's rate for a parcel.
        if (unit == QLatin1String("kg"))
            for (const QJsonValue& v : list)
                QVERIFY2(v.toObject().value("price_per_km").toDouble() <= 0.4, qPrintable(QString::number(v.toObject().value("price_per_km").toDouble())));
    }

    // A driver's price is the parts his record names: the rate times the whole distance, rounded
    // once to the cent, and the cleaning only for a load that needs it; choosing him charges that.
    void priceIsTheSumOfItsParts_data()
    {
        // Both rows use the same order and differ in the cleaning flag alone, so the cleaning
        // price must appear in one sum and stay out of the other.
        QTest::addColumn<bool>("cleaning");
        QTest::newRow("no cleaning needed") << false;
        QTest::newRow("cleaning needed") << true;
    }
    // Rebuilds each driver's price from the fields of his own record, in whole cents, and then
    // chooses a free one to see that the same price is charged.
    void priceIsTheSumOfItsParts()
    {
        QFETCH(bool, cleaning);
        static int n = 0;
        const QString name = QStringLiteral("parts_%1").arg(++n);
        const QString token = sb.newUser(name);
        // The card registered in initTestCase belongs to the shared buyer, so this row's new user
        // gets one of his own before he chooses a driver.
        QCOMPARE(sb.post("/api/payment-methods/card", {{"cardNumber", "4242424242424242"}, {"expiryMonth", 1}, {"expiryYear", 2040}, {"cvv", "123"}}, token).status, 200);
        const QJsonObject data{{"items", QJsonArray{QJsonObject{{"name", "Load"}, {"price", 1}, {"quantity", 6}, {"unit", "t"}}}},
                               {"total_amount", 1.0}, {"payment_status", "paid"}, {"movanta", true}, {"buyer_pays_shipping", true},
                               {"total_quantity", 6}, {"quantity_unit", "t"}, {"pickup_lat", 48.21}, {"pickup_lng", 16.37},
                               {"delivery_lat", 50.08}, {"delivery_lng", 14.44}, {"requires_cleaning_certificate", cleaning ? 1 : 0}};
        const auto made = sb.post("/__sandbox/orders", QJsonObject{{"username", name}, {"data", data}});
        QCOMPARE(made.status, 200);
        const std::string id = std::to_string(made.json.value("id").toInt());
        const QJsonArray list = sb.get("/api/orders/" + id + "/available-drivers?radius_km=5000.0", token).json.value("drivers").toArray();
        // Several drivers are required so that the formula is tried on different rates and
        // distances.
        QVERIFY(list.size() >= 3);
        // Rounds instead of cutting off, since a decimal amount is rarely exact as a double: 0.29
        // x 100 is 28.999999999999996, which a plain cast would turn into 28.
        auto cents = [](const QJsonValue& v) { return std::llround(v.toDouble() * 100); };
        QJsonObject free;
        for (const QJsonValue& v : list) {
            const QJsonObject d = v.toObject();
            // Tenths of a kilometre times cents per kilometre, half a cent up.
            const qint64 tenths = std::llround(d.value("distance_total_km").toDouble() * 10);
            // At $1.25 a kilometre over 312.5 km this is 125 x 3125 = 390625 tenths of a cent;
            // adding 5 and dividing by 10 gives 39063, so $390.625 becomes $390.63. Whole numbers
            // keep the half cent exact, and rounding the parts of the distance separately could
            // give another result.
            const qint64 distancePart = (cents(d.value("price_per_km")) * tenths + 5) / 10;
            // Without the need for cleaning this part is 0, even if the driver's record names a
            // price for it.
            const qint64 cleaningPart = cleaning ? cents(d.value("cleaning_certificate_price")) : 0;
            // When cleaning is needed the price must be there and positive, or the sum would also
            // hold for a driver whose cleaning price is missing.
            QVERIFY(!cleaning || cleaningPart > 0);
            QCOMPARE(cents(d.value("estimated_price")), distancePart + cleaningPart);
            if (free.isEmpty() && !d.value("is_occupied").toBool())
                free = d;
        }
        QVERIFY(!free.isEmpty());
        // The client names an amount of 1, which must have no effect on what is charged.
        const auto chosen = sb.post("/api/orders/" + id + "/select-driver", {{"driver_id", free.value("id").toInt()}, {"shipping_amount", 1}}, token);
        QCOMPARE(chosen.status, 200);
        QCOMPARE(cents(chosen.json.value("shipping_cost")), cents(free.value("estimated_price")));
    }

    // A driver who takes a trip leaves the other auctions: his offers there are no longer listed,
    // and an offer of his accepted by its number is refused, so no driver carries two orders at once.
    void driverOnATripLeavesTheOtherAuctions()
    {
        // Two orders that the same vehicles can serve: one is up for auction and the other takes a
        // bidder away from it.
        const std::string first = newOrder(2, 2), second = newOrder(2, 2);
        QCOMPARE(sb.post("/api/orders/" + second + "/auction", {{"duration_minutes", 60}}, buyer).status, 200);
        QJsonArray bids;
        QTRY_VERIFY((bids = sb.get("/api/orders/" + second + "/auction", buyer).json.value("bids").toArray()).size() >= 3);
        // The offer is kept from the first list, because that list is replaced below and the offer
        // is then no longer in it.
        const QJsonObject offer = bids.at(0).toObject();
        const int driver = offer.value("driver_id").toInt();
        QCOMPARE(sb.post("/api/orders/" + first + "/select-driver", {{"driver_id", driver}}, buyer).status, 200);
        // Read once and not polled: the driver's offers must be gone as soon as the request that
        // assigned him has returned.
        bids = sb.get("/api/orders/" + second + "/auction", buyer).json.value("bids").toArray();
        // The other bidders have to remain. An empty list would pass the loop and leave nothing to
        // accept afterwards.
        QVERIFY(!bids.isEmpty());
        for (const QJsonValue& b : bids)
            QVERIFY(b.toObject().value("driver_id").toInt() != driver);
        // Someone who loaded the page earlier can still send the old number, so it is refused when
        // accepted and not merely hidden. The error code sets it apart from the conflict of an
        // auction already decided.
        const auto refused = sb.post("/api/orders/" + second + "/auction/accept", {{"bid_id", offer.value("id").toInt()}}, buyer);
        QCOMPARE(refused.status, 409);
        QCOMPARE(refused.json.value("error").toString(), QStringLiteral("driver_busy"));
        // Another offer is still taken, and the accepted one stays in view.
        const int other = bids.at(0).toObject().value("id").toInt();
        // This id comes from the refreshed list, so it belongs to a different driver. The refusal
        // before it must have left the auction open.
        QCOMPARE(sb.post("/api/orders/" + second + "/auction/accept", {{"bid_id", other}}, buyer).status, 200);
        // The driver of the accepted offer is now on a trip himself, so hiding the offers of busy
        // drivers must make an exception for his.
        bool kept = false;
        for (const QJsonValue& b : sb.get("/api/orders/" + second + "/auction", buyer).json.value("bids").toArray())
            kept = kept || b.toObject().value("id").toInt() == other;
        QVERIFY(kept);
    }

    // Splits an order while its auction runs, accepts a bid on what remains and pays the shipping
    // by card as a separate step.
    void splitThroughTheAuctionAndPayShipping()
    {
        const std::string id = newOrder(3, 10); // 10 t of rye
        QCOMPARE(sb.post("/api/orders/" + id + "/auction", {{"duration_minutes", 60}}, buyer).status, 200);
        // The split route goes by the auction's id, while the auction itself is read through the
        // order.
        const int auction = sb.get("/api/orders/" + id + "/auction", buyer).json.value("auction").toObject().value("id").toInt();
        const std::string path = "/api/auctions/" + std::to_string(auction) + "/split-order";
        // 12 t cannot be taken out of 10 t. The refusal must leave the quantity alone, as the
        // valid split of 8 t and 2 t follows at once.
        QCOMPARE(sb.post(path, {{"section_index", 0}, {"section_capacity", 8}, {"overflow_quantity", 12}, {"split_unit", "t"}}, buyer).status, 400);
        const auto split = sb.post(path, {{"section_index", 0}, {"section_capacity", 8}, {"overflow_quantity", 2}, {"split_unit", "t"}}, buyer);
        QCOMPARE(split.status, 200);
        QVERIFY(split.json.value("split").toObject().value("overflow_order_id").toInt() > 0);
        QCOMPARE(sb.post(path, {{"section_index", 0}, {"section_capacity", 8}, {"overflow_quantity", 2}, {"split_unit", "t"}}, sb.newUser("splitter")).status, 404);

        QJsonArray bids;
        // The original order keeps its auction after the split and still draws bids.
        QTRY_VERIFY(!(bids = sb.get("/api/orders/" + id + "/auction", buyer).json.value("bids").toArray()).isEmpty());
        // There is no driver yet and so no price to pay, which makes this a bad request.
        QCOMPARE(sb.post("/api/api/movanta/orders/" + id + "/pay-shipping", {{"payment_type", "card"}}, buyer).status, 400);
        // Set before the bid is accepted. Under the wallet default an earlier test saw the
        // shipping charged along with the choice of driver, and a separate payment was then
        // refused with 409.
        QCOMPARE(sb.put("/api/wallet/defaults", {{"default_payment_shipping", "card"}}, buyer).status, 200);
        QCOMPARE(sb.post("/api/orders/" + id + "/auction/accept", {{"bid_id", bids.at(0).toObject().value("id").toInt()}}, buyer).status, 200);
        const auto paid = sb.post("/api/api/movanta/orders/" + id + "/pay-shipping", {{"payment_type", "card"}, {"seller_username", "hofmann_farm"}}, buyer);
        QCOMPARE(paid.status, 200);
        // The payment names the card registered in initTestCase, and the auction's reply then
        // shows the shipping as paid.
        QCOMPARE(paid.json.value("payment_method").toObject().value("last4").toString(), QString("4242"));
        QCOMPARE(sb.get("/api/orders/" + id + "/auction", buyer).json.value("shipping_payment_status").toString(), QString("paid"));
    }

    // The buyer's own split starts no auction; each part can be split again until a driver or an
    // auction is on it. A mixed order gives whole lines where they fit, and one line the rest, so
    // each part's items weigh what the part does and its money is that of its goods.
    void splitWithoutAnAuctionByWholeLines()
    {
        const QString name = QStringLiteral("own_splitter");
        const QString token = sb.newUser(name);
        // The two lines use different units on purpose: 24 t and 6000 kg make 30000 kg. The money
        // is 24 x 200 = 4800 and 6000 x 0.5 = 3000, together 7800, so a wrong conversion shows in
        // the quantities as well as in the amounts.
        const QJsonObject data{{"items", QJsonArray{QJsonObject{{"name", "Wheat"}, {"price", 200}, {"quantity", 24}, {"unit", "t"}, {"amount", 4800}},
                                                    QJsonObject{{"name", "Oats"}, {"price", 0.5}, {"quantity", 6000}, {"unit", "kg"}, {"amount", 3000}}}},
                               {"total_amount", 7800.0}, {"subtotal", 7800.0}, {"payment_status", "paid"}, {"movanta", true},
                               {"buyer_pays_shipping", true}, {"total_quantity", 30000}, {"quantity_unit", "kg"},
                               {"pickup_lat", 48.21}, {"pickup_lng", 16.37}, {"delivery_lat", 50.08}, {"delivery_lng", 14.44}};
        const auto made = sb.post("/__sandbox/orders", QJsonObject{{"username", name}, {"data", data}});
        QCOMPARE(made.status, 200);
        const std::string id = std::to_string(made.json.value("id").toInt());
        auto orderOf = [&](const std::string& o) { return sb.get("/api/orders/" + o, token).json.value("order").toObject(); };
        // Turns the lines into one text such as "Wheat 24 t 4800", so that one comparison covers
        // name, quantity, unit, amount, the number of lines and their order.
        auto items = [](const QJsonObject& o) {
            QStringList out;
            for (const QJsonValue& v : o.value("items").toArray())
                out << QStringLiteral("%1 %2 %3 %4").arg(v.toObject().value("name").toString()).arg(v.toObject().value("quantity").toDouble())
                           .arg(v.toObject().value("unit").toString()).arg(v.toObject().value("amount").toDouble());
            return out.join(QStringLiteral(", "));
        };
        QCOMPARE(sb.post("/api/orders/" + id + "/split", {{"overflow_quantity", 6000}, {"split_unit", "kg"}}, sb.newUser("split_stranger")).status, 404);
        // Taking out all 30000 kg would leave the first order empty, so a split has to be smaller
        // than the whole.
        QCOMPARE(sb.post("/api/orders/" + id + "/split", {{"overflow_quantity", 30000}, {"split_unit", "kg"}}, token).status, 400);
        // 6000 kg is exactly the line of oats, so that line should move as a whole and the wheat
        // stay undivided.
        const auto split = sb.post("/api/orders/" + id + "/split", {{"overflow_quantity", 6000}, {"split_unit", "kg"}}, token);
        QCOMPARE(split.status, 200);
        const std::string rest = std::to_string(split.json.value("split").toObject().value("overflow_order_id").toInt());
        QCOMPARE(items(orderOf(id)), QStringLiteral("Wheat 24 t 4800"));
        QCOMPARE(items(orderOf(rest)), QStringLiteral("Oats 6000 kg 3000"));
        QCOMPARE(orderOf(id).value("total_amount").toDouble(), 4800.0);
        QCOMPARE(orderOf(rest).value("total_amount").toDouble(), 3000.0);
        // No auction on either part.
        for (const std::string& o : {id, rest}) {
            // The key itself must be missing, because a status of any kind would mean that the
            // split had touched the auction.
            QVERIFY(!orderOf(o).contains("auction_status"));
            QVERIFY(!sb.get("/api/orders/" + o + "/auction", token).json.contains("auction"));
        }
        // The split-off part splits again: a part of its one line.
        const auto again = sb.post("/api/orders/" + rest + "/split", {{"overflow_quantity", 2}, {"split_unit", "t"}}, token);
        QCOMPARE(again.status, 200);
        const std::string third = std::to_string(again.json.value("split").toObject().value("overflow_order_id").toInt());
        // The split is asked for in tonnes and the line is in kilograms: 2 t are 2000 kg for 1000,
        // and the 4000 kg that stay cost 2000. The line keeps its own unit.
        QCOMPARE(items(orderOf(rest)), QStringLiteral("Oats 4000 kg 2000"));
        QCOMPARE(items(orderOf(third)), QStringLiteral("Oats 2000 kg 1000"));
        // The third part belongs to the first order, as with the split through an auction, and not
        // to the part it was cut from.
        QCOMPARE(orderOf(third).value("parent_order_id").toInteger(), made.json.value("id").toInteger());
        // An order with an auction on it is not split; the refusal says what to do.
        QCOMPARE(sb.post("/api/orders/" + id + "/auction", {{"duration_minutes", 60}}, token).status, 200);
        // The quantity is possible, since 24 t are left, so the open auction is the reason for the
        // refusal.
        const auto refused = sb.post("/api/orders/" + id + "/split", {{"overflow_quantity", 4}, {"split_unit", "t"}}, token);
        QCOMPARE(refused.status, 409);
        QVERIFY2(refused.json.value("message").toString().contains(QLatin1String("cancel it")), qPrintable(refused.json.value("message").toString()));
    }

    // Runs through one conversation between two existing accounts: text, file, link, blocking and
    // what outsiders see. The message count in it depends on nothing else having written to this
    // conversation before.
    void messaging()
    {
        const QString anna = sb.login("anna", kAnnaPassword);
        const QJsonArray conversations = sb.get("/api/messages/conversations", anna).json.value("data").toArray();
        QVERIFY(!conversations.isEmpty());
        // The order of the list is part of the check: the seller comes first and the chatbot last.
        QCOMPARE(conversations.at(0).toObject().value("other_user_username").toString(), QString("hofmann_farm"));
        QVERIFY(conversations.last().toObject().value("is_chatbot").toBool());
        QCOMPARE(sb.post("/api/messages/conversations/hofmann_farm/messages", {{"message_text", "Ten sacks, please."}, {"message_type", "text"}}, anna).status, 201);
        QCOMPARE(sb.post("/api/messages/conversations/nobody_here/messages", {{"message_text", "hi"}, {"message_type", "text"}}, anna).status, 404);
        QCOMPARE(sb.post("/api/messages/conversations/hofmann_farm/messages", {{"message_type", "text"}}, anna).status, 400);
        const QJsonArray messages = sb.get("/api/messages/conversations/hofmann_farm/messages", anna).json.value("data").toArray();
        // The message just sent and two from before make three; the sends refused with 404 and 400
        // must not have been stored.
        QCOMPARE(messages.size(), 3);
        QCOMPARE(messages.last().toObject().value("sender_id").toString(), QString("anna"));
        // The reader's own id comes with the message, so a client can tell its own messages by
        // comparing it with sender_id.
        QCOMPARE(messages.last().toObject().value("current_user_id").toString(), QString("anna"));

        // File upload: the stored file is served back by the sandbox.
        httplib::Client cli("127.0.0.1", sb.port());
        // The PNG signature followed by plain text. The same bytes are sent again below under
        // another type, so the announced type is what differs between the two uploads.
        const std::string png = "\x89PNG\r\n\x1a\n-not-really-but-enough";
        // Files go as a multipart form, so this uses the HTTP client directly in place of the JSON
        // calls of sb, and has to set the bearer token itself.
        httplib::MultipartFormDataItems items = {{"message_type", "image", "", ""}, {"file", png, "photo.png", "application/octet-stream"}};
        auto up = cli.Post("/api/messages/conversations/hofmann_farm/messages/file", {{"Authorization", "Bearer " + anna.toStdString()}}, items);
        // The client's result is empty when no reply arrived, so it is tested before the status is
        // read through it.
        QVERIFY(up);
        QCOMPARE(up->status, 201);
        const QJsonObject upReply = QJsonDocument::fromJson(QByteArray::fromStdString(up->body)).object();
        const QString url = upReply.value("fileUrl").toString();
        QVERIFY(url.startsWith(QStringLiteral("http://127.0.0.1:%1/uploads/chat/").arg(sb.port())));
        // The URL is absolute and sb.get takes a path, so the part before /uploads is cut off. The
        // bytes must come back unchanged.
        QCOMPARE(sb.get(url.mid(url.indexOf("/uploads")).toStdString()).body, png);
        // A PNG announced as a PDF is refused, whatever the file's name says.
        httplib::MultipartFormDataItems bad = {{"message_type", "pdf", "", ""}, {"file", png, "x.pdf", "application/octet-stream"}};
        QCOMPARE(cli.Post("/api/messages/conversations/hofmann_farm/messages/file", {{"Authorization", "Bearer " + anna.toStdString()}}, bad)->status, 400);
        // A link that a browser would run as a script when clicked must not get into a
        // conversation.
        QCOMPARE(sb.post("/api/messages/conversations/hofmann_farm/messages/url", {{"message_type", "pdf"}, {"file_url", "javascript:alert(1)"}, {"file_name", "x"}}, anna).status, 400);

        // Blocking stops messages both ways.
        const QString seller = sb.login("hofmann_farm", "Seller-Demo-2024");
        // The seller does the blocking, and anna is the one whose next message is turned away with
        // 403.
        QCOMPARE(sb.post("/api/users/block", {{"blocked_user_id", "anna"}}, seller).status, 200);
        QVERIFY(sb.get("/api/users/blocked/anna", seller).json.value("is_blocked").toBool());
        QCOMPARE(sb.get("/api/users/blocked", seller).json.value("data").toArray().at(0).toObject().value("username").toString(), QString("anna"));
        QCOMPARE(sb.post("/api/messages/conversations/hofmann_farm/messages", {{"message_text", "hello?"}, {"message_type", "text"}}, anna).status, 403);
        QCOMPARE(sb.del("/api/users/unblock/anna", seller).status, 200);
        // The first call has removed the block, so the second finds none. Unblocking also leaves
        // the two accounts as they were before this part.
        QCOMPARE(sb.del("/api/users/unblock/anna", seller).status, 404);

        // Other people's conversations stay closed.
        const QString outsider = sb.newUser("eaves");
        // Conversations are addressed by the other party's name, so the same path gives an
        // outsider his own, empty conversation with the seller and not anna's.
        QCOMPARE(sb.get("/api/messages/conversations/hofmann_farm/messages", outsider).json.value("data").toArray().size(), 0);
        // A group he does not belong to is answered as not found.
        QCOMPARE(sb.get("/api/messages/conversations/group:1/messages", outsider).status, 404);

        QVERIFY(!sb.get("/api/users/search?q=hof", anna).json.value("users").toArray().isEmpty());
        // %25 is an encoded percent sign. Taken as a wildcard in a LIKE pattern it would match
        // every name, so finding nobody shows that it is treated as an ordinary character.
        QCOMPARE(sb.get("/api/users/search?q=%25", anna).json.value("users").toArray().size(), 0);
        // Sent without a token: general questions are answered for visitors who are not signed in.
        QVERIFY(sb.post("/api/chat/zento", {{"message", "How do net terms work?"}, {"context", "x"}, {"history", QJsonArray()}}).json.value("response").toString().contains("net"));
    }

    // The assistant's stand-in answers the question asked: the catalogue's products it names, the
    // asking account's own orders.
    void assistantAnswersFromTheCatalogueAndTheOrders_data()
    {
        // The columns are the question, whether anna is signed in, the texts the answer must hold
        // and those it must not.
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QStringList>("holds");
        QTest::addColumn<QStringList>("lacks");
        QTest::newRow("cheeses") << "Which cheeses do you have?" << false
                                 << QStringList{"Alpine Mountain Cheese", "Young Edam", "Camembert"} << QStringList{"auction"};
        // The dollar sign stands for a price, so the row does not depend on the product's actual
        // figure.
        QTest::newRow("a product named") << "What does barley cost?" << false << QStringList{"Malting Barley", "$"} << QStringList{};
        // The one row that signs in: the greeting and the order list have to come from the account
        // behind the token.
        QTest::newRow("my orders") << "What is the status of my orders?" << true << QStringList{"Hi anna!", "Your latest orders", "Order **#"}
                                   << QStringList{};
        QTest::newRow("nothing of the kind") << "Do you have unobtainium?" << false << QStringList{"unobtainium"}
                                             << QStringList{"auction"};
        // Whole words: "fee" is not in "Feed Oats", "net" not in "internet".
        QTest::newRow("the late fee") << "What is the late fee?" << false << QStringList{"15%", "day 31"}
                                      << QStringList{"Feed Oats", "From the catalogue"};
        QTest::newRow("no topic inside a word") << "Is the internet down?" << false << QStringList{}
                                                << QStringList{"net 30", "Feed"};
    }
    // Asks one question and looks for fragments of the answer, so the wording around them can
    // change without breaking a row.
    void assistantAnswersFromTheCatalogueAndTheOrders()
    {
        QFETCH(QString, question);
        QFETCH(bool, signedIn);
        QFETCH(QStringList, holds);
        QFETCH(QStringList, lacks);
        // The token stays empty for visitors, so the same request serves both cases.
        const QString token = signedIn ? sb.login("anna", kAnnaPassword) : QString();
        const auto reply = sb.post("/api/chat/zento", {{"message", question}, {"context", "x"}, {"history", QJsonArray()}}, token);
        QCOMPARE(reply.status, 200);
        const QString answer = reply.json.value("response").toString();
        // The whole answer is printed on failure, as a missing fragment alone would not show what
        // was said instead.
        for (const QString& text : holds)
            QVERIFY2(answer.contains(text), qPrintable(answer));
        for (const QString& text : lacks)
            QVERIFY2(!answer.contains(text), qPrintable(answer));
    }

    // Messages tied to an order go to a role, not to a user name, so who receives them depends on
    // the order itself.
    void orderMessages()
    {
        const std::string id = newOrder(3);
        QCOMPARE(sb.post("/api/messages/order/" + id, {{"recipientType", "seller"}, {"message", "When can you load?"}}, buyer).status, 201);
        // The order is new and has no driver, so the role is valid but nobody fills it: 404. An
        // unknown role such as "boss" is a bad request instead.
        QCOMPARE(sb.post("/api/messages/order/" + id, {{"recipientType", "driver"}, {"message", "Hi"}}, buyer).status, 404);
        QCOMPARE(sb.post("/api/messages/order/" + id, {{"recipientType", "boss"}, {"message", "Hi"}}, buyer).status, 400);
        QCOMPARE(sb.post("/api/messages/order/" + id, {{"recipientType", "seller"}, {"message", "Hi"}}, sb.newUser("msg_other")).status, 404);
    }

    // Shows each kind of fault on a route of its own, so that one left over cannot be mistaken for
    // the next. Routes are named without the /api in front.
    void faultInjection()
    {
        // A count of 2 spoils two requests and is then used up, which is why the third gets a
        // normal reply.
        QCOMPARE(sb.post("/__sandbox/faults", {{"route", "/products"}, {"method", "GET"}, {"status", 429}, {"count", 2}}).status, 200);
        QCOMPARE(sb.get("/api/products").status, 429);
        QCOMPARE(sb.get("/api/products").status, 429);
        QCOMPARE(sb.get("/api/products").status, 200);

        QCOMPARE(sb.post("/__sandbox/faults", {{"route", "/orders"}, {"mode", "non_json"}, {"status", 502}}).status, 200);
        const auto html = sb.get("/api/orders", buyer);
        QCOMPARE(html.status, 502);
        // The body is HTML, so parsing it gives an empty object; the text itself is still there in
        // body.
        QVERIFY(html.json.isEmpty());
        QVERIFY(html.body.find("<html>") != std::string::npos);

        // A delayed request is held up for 200 ms and then answered as usual.
        QCOMPARE(sb.post("/__sandbox/faults", {{"route", "/cart/summary"}, {"mode", "delay"}, {"delay_ms", 200}}).status, 200);
        QCOMPARE(sb.get("/api/cart/summary", buyer).status, 200);

        QCOMPARE(sb.post("/__sandbox/faults", {{"route", "/users/profile"}, {"mode", "cut"}}).status, 200);
        // Status 0 stands for no HTTP reply at all, as the connection was cut. No count was given,
        // and the next request succeeds, so by default a fault acts once.
        QCOMPARE(sb.get("/api/users/profile", buyer).status, 0);
        QCOMPARE(sb.get("/api/users/profile", buyer).status, 200);

        // The star lets one fault cover the paths that begin this way, and the given body replaces
        // the usual one.
        QCOMPARE(sb.post("/__sandbox/faults", {{"route", "/groups*"}, {"status", 500}, {"body", "{\"success\":false,\"message\":\"boom\"}"}}).status, 200);
        QCOMPARE(sb.get("/api/groups/my-pending-approvals", buyer).json.value("message").toString(), QString("boom"));
        QCOMPARE(sb.post("/__sandbox/faults", {{"route", "/x"}, {"mode", "explode"}}).status, 400);
        // This fault is set and then cleared before any request meets it. The normal reply at the
        // end proves that DELETE removed it, and it leaves no fault for the next test.
        QCOMPARE(sb.post("/__sandbox/faults", {{"route", "/products"}}).status, 200);
        QCOMPARE(sb.del("/__sandbox/faults").status, 200);
        QCOMPARE(sb.get("/api/products").status, 200);
    }

    // Every request is in the request log, a faulted one with its fault: a test can count them.
    void requestLogHoldsFaultedRequests()
    {
        // Remembers where the log stands, so that requests of earlier tests to the same path are
        // not counted below.
        const qint64 since = qint64(sb.get("/__sandbox/requests?since=0").json.value("last").toDouble());
        QCOMPARE(sb.post("/__sandbox/faults", {{"route", "/cart/summary"}, {"method", "GET"}, {"status", 503}, {"count", 2}}).status, 200);
        QCOMPARE(sb.get("/api/cart/summary", buyer).status, 503);
        QCOMPARE(sb.get("/api/cart/summary", buyer).status, 503);
        QCOMPARE(sb.get("/api/cart/summary", buyer).status, 200);
        QJsonArray summaries;
        // The log holds other requests too, such as the one that set the fault, so it is filtered
        // by path.
        for (const QJsonValue& v : sb.get("/__sandbox/requests?since=" + std::to_string(since)).json.value("requests").toArray())
            if (v.toObject().value("path").toString() == "/api/cart/summary")
                summaries.append(v);
        // Two faulted requests and a normal one: a request counts even if a fault answered it.
        QCOMPARE(summaries.size(), 3);
        for (int i = 0; i < 2; ++i) {
            const QJsonObject fault = summaries.at(i).toObject().value("fault").toObject();
            QCOMPARE(fault.value("mode").toString(), QString("status"));
            QCOMPARE(fault.value("status").toInt(), 503);
            // The log names the account behind the token and not the token itself, also for
            // requests that a fault cut short.
            QCOMPARE(summaries.at(i).toObject().value("user").toString(), QString("deliv_buyer"));
        }
        // The key must be there with the value null, because a missing key reads as undefined and
        // would fail.
        QVERIFY(summaries.at(2).toObject().value("fault").isNull());
    }

    // Hostile replies of any size up to the cap, made while they are sent: a text of 2 MB and one
    // of 50 MB, a list of a million elements; a larger one is refused with the cap named.
    void faultBodiesOfAnySize_data()
    {
        QTest::addColumn<QJsonObject>("generate");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("tail");
        // The extra 11 bytes are the 9 of the opening {"name":" and the 2 of the closing "}.
        QTest::newRow("2 MB text") << QJsonObject{{"prefix", "{\"name\":\""}, {"repeat", "x"}, {"times", 2 * 1024 * 1024}, {"suffix", "\"}"}}
                                   << qint64(2 * 1024 * 1024 + 11) << QByteArray("{\"name\":\"xxx") << QByteArray("xxx\"}");
        QTest::newRow("50 MB text") << QJsonObject{{"prefix", "{\"name\":\""}, {"repeat", "yy"}, {"times", 25 * 1024 * 1024}, {"suffix", "\"}"}}
                                    << qint64(50 * 1024 * 1024 + 11) << QByteArray("{\"name\":\"yyy") << QByteArray("yyy\"}");
        // 13 bytes of prefix, a million elements of 8 bytes, 999,999 commas between them and 2
        // bytes of suffix make 9,000,014. Separators stand between elements only, hence one fewer
        // than there are elements.
        QTest::newRow("a million elements") << QJsonObject{{"prefix", "{\"products\":["}, {"repeat", "{\"id\":7}"}, {"separator", ","},
                                                           {"times", 1000000}, {"suffix", "]}"}}
                                            << qint64(13 + 8 * 1000000 + 999999 + 2) << QByteArray("{\"products\":[{\"id\":7},{")
                                            << QByteArray("{\"id\":7}]}");
    }
    // Sets a generated body for the next request, then checks its length and both ends. With the
    // exact length known, a body cut short or repeated once too often cannot pass.
    void faultBodiesOfAnySize()
    {
        QFETCH(QJsonObject, generate);
        QFETCH(qint64, size);
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, tail);
        // One fault for one request, so no row leaves a large reply behind for the next.
        QCOMPARE(sb.post("/__sandbox/faults", {{"route", "/products"}, {"method", "GET"}, {"status", 200}, {"generate", generate}}).status, 200);
        const auto r = sb.get("/api/products");
        QCOMPARE(r.status, 200);
        QCOMPARE(qint64(r.body.size()), size);
        QVERIFY(QByteArray::fromStdString(r.body.substr(0, size_t(head.size()))) == head);
        QVERIFY(QByteArray::fromStdString(r.body.substr(r.body.size() - size_t(tail.size()))) == tail);
        // The rows of 2 MB and 9 MB are also parsed as JSON; the one of 50 MB is judged by its
        // length and ends alone.
        if (size < 20 * 1024 * 1024)
            QVERIFY(!QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).isNull());
    }
    void faultBodiesHaveACap()
    {
        // A plain body longer than any request text, and a made one past the cap.
        const QString long30k(30000, QLatin1Char('z'));
        QCOMPARE(sb.post("/__sandbox/faults", {{"route", "/products"}, {"method", "GET"}, {"mode", "non_json"}, {"body", long30k}}).status, 200);
        QCOMPARE(sb.get("/api/products").body.size(), size_t(30000));
        // 65 x 1,048,576 single bytes are 68,157,440, just over the cap of 67,108,864. The fault
        // is refused when it is set, before any body is made for a request.
        const auto refused = sb.post("/__sandbox/faults", {{"route", "/products"}, {"generate", QJsonObject{{"repeat", "x"}, {"times", 65 * 1024 * 1024}}}});
        QCOMPARE(refused.status, 413);
        QVERIFY2(refused.json.value("message").toString().contains("67108864"), refused.body.c_str());
        QCOMPARE(refused.json.value("max_bytes").toInteger(), qint64(64 * 1024 * 1024));
        // The refused fault was not stored, so the route answers normally.
        QCOMPARE(sb.get("/api/products").status, 200);
    }

    // Starts a second server without the flag and checks that the test routes do not exist there
    // while the ordinary ones do.
    void sandboxRoutesNeedTheirFlag()
    {
        // Without --test-routes: start by hand.
        QProcess p;
        // Runs in the child before the program starts and asks Linux to send it SIGTERM when the
        // parent dies, so a crashed test run leaves no server behind.
        p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // Port 0 lets the system choose a free port, so this server does not collide with the
        // shared one. It also has a database file of its own, which --reset starts afresh.
        p.start(QStringLiteral(GRANIVO_SANDBOX_BIN), {"--port", "0", "--db", QDir::temp().filePath("granivo-sandbox-flagless.db"), "--reset"});
        QVERIFY(p.waitForStarted());
        // Output arrives in pieces and the line with the port may be split between two reads, so
        // it is collected and the whole text is searched each time.
        QByteArray out;
        int port = 0;
        // A cold start from the seed takes a while on a busy machine under the sanitizers.
        for (QDeadlineTimer until(60000); port == 0 && !until.hasExpired();) {
            // Waits at most 100 ms at a time, so the loop gets back to its deadline even if the
            // server prints nothing.
            p.waitForReadyRead(100);
            out += p.readAllStandardOutput();
            const auto m = QRegularExpression("listening on http://127\\.0\\.0\\.1:(\\d+)").match(QString::fromUtf8(out));
            if (m.hasMatch())
                port = m.captured(1).toInt();
        }
        // Port 0 means that the line did not appear within the minute.
        QVERIFY(port > 0);
        httplib::Client cli("127.0.0.1", port);
        QCOMPARE(cli.Get("/__sandbox/codes?username=anna")->status, 404);
        QCOMPARE(cli.Post("/__sandbox/faults", "{\"route\":\"/products\"}", "application/json")->status, 404);
        // An ordinary route has to work, or the two 404 replies could come from a server that
        // answers nothing.
        QCOMPARE(cli.Get("/api/products")->status, 200);
        p.terminate();
        // The server has to be gone before its database file is removed, as it could otherwise
        // still be writing to it.
        QVERIFY(p.waitForFinished(5000));
        QFile::remove(QDir::temp().filePath("granivo-sandbox-flagless.db"));
    }
};

// Provides main with a QCoreApplication, so the tests run without a display. The .moc include
// after it is needed because a class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TstSandboxDelivery)
#include "tst_sandbox_delivery.moc"
