// The sandbox keeps money to the cent: an amount it receives is whole cents (a real with a binary
// tail is its cent; a third decimal is refused, never rounded into another amount), it stores every
// amount as integer cents, and sums it makes itself come back as exact two-decimal numbers. A
// group's approval total is its own, from the catalogue; a state file of the older layout, which
// kept money in reals, is seeded afresh.
#include "sandbox_process.h"

#include <QJsonArray>
#include <QSet>

#include <cmath>
#include <sqlite3.h>
#include <QTest>

namespace {
// Takes the amount as a QJsonValue so that a caller can send a real or a text exactly as given;
// cardCharges relies on this to post both 66.3 and the text "29.40" through the same body.
QJsonObject moneyCardPayment(const QJsonValue& amount)
{
    return QJsonObject{{"amount", amount}, {"currency", "usd"}, {"payment_method", "card"},
                       {"payment_data", QJsonObject{{"type", "new_card"}, {"card_number", "4242424242424242"}, {"expiry_date", "12/39"},
                                                    {"cvv", "123"}, {"cardholder_name", "Test"}}},
                       {"customer_email", "t@example.test"}, {"description", "Granivo Order - 2 items"}};
}
// One line of quantity 1 whose price is also the order's total, so the client's figures agree with
// each other. They need not agree with the catalogue: termsUsageInCents reads the totals back from
// the replies instead of expecting these.
QJsonObject termsOrder(double total)
{
    return QJsonObject{{"totalAmount", total},
                       {"items", QJsonArray{QJsonObject{{"id", 3}, {"productId", 3}, {"name", "Winter Rye"}, {"price", total},
                                                        {"quantity", 1}, {"seller", "danube_grain"}, {"variantIdx", 0}}}},
                       {"shippingAddress", QJsonObject{{"address", "Torstraße 101, Berlin"}, {"lat", 52.529}, {"lng", 13.401}}},
                       {"status", "pending"}, {"payment_method_type", "payment_30_days"}, {"shipping_type", "movanta"}};
}
// The text of a JSON member as the reply wrote it ("95.7"), so a binary tail cannot hide.
QString written(const std::string& body, const QString& key)
{
    // Searches the raw text because a parsed number would no longer show how it was written. The
    // mark holds both quotes and the colon, so "amount" does not match inside "total_amount", and
    // a space before the colon would make the key go unfound.
    const QString text = QString::fromStdString(body);
    const QString mark = QStringLiteral("\"%1\":").arg(key);
    const qsizetype at = text.indexOf(mark);
    // A missing key gives a null string, which fails a comparison with an expected figure such as
    // "0.3".
    if (at < 0)
        return {};
    // The first occurrence of the key in the body is the one read. The value runs to the next
    // comma or closing brace, which suits numbers: from {"balance":0.3,"x":1} the key balance
    // gives 0.3. A text value containing a comma would be cut there.
    qsizetype end = at + mark.size();
    while (end < text.size() && text[end] != ',' && text[end] != '}')
        ++end;
    return text.mid(at + mark.size(), end - at - mark.size());
}
// A JSON amount that is whole cents is the real nearest to them (95.7, not 95.69999999999999).
bool isCents(const QJsonValue& v)
{
    // The comparison is exact on purpose. 95.69999999999999 rounds to 9570 cents, and 9570 / 100.0
    // is the real nearest to 95.7, which differs from the input, so it fails. A missing member or
    // a text is not a double and fails too.
    return v.isDouble() && v.toDouble() == double(qRound64(v.toDouble() * 100)) / 100.0;
}
// Rounding is needed because the product can fall just below the cent: 0.29 * 100 is
// 28.999999999999996, which truncation would turn into 28. A missing or non-numeric member reads
// as 0, so a comparison with 0 does not show that the member was there.
qint64 centsOf(const QJsonValue& v) { return qRound64(v.toDouble() * 100); }

const QJsonObject kAddress{{"address", "Torstraße 101, Berlin"}, {"lat", 52.529}, {"lng", 13.401}};

// The columns of the state file that are not money and may hold reals.
const QSet<QString> kRealColumns{"quantity", "lat", "lng", "rating", "cargo_capacity"};

// Oil (product 37, $1.70 a litre), its seller pays the freight; tomatoes (18, $2.10 a kg), EXW.
constexpr int kOil = 37, kTomatoes = 18;
} // namespace

// The tests share one running sandbox and thus one state file, so whatever a test writes stays for
// those after it. They keep apart by using their own user names; the seeded greenfield account is
// the one used by more than one test, and termsUsageInCents therefore measures a difference. Most
// tests are tables: a _data slot lists the rows, and the slot of the same name runs once for each.
// olderLayoutIsSeededAfresh starts a process of its own instead, because it needs control over the
// state file before the start.
class TstSandboxMoney : public QObject {
    Q_OBJECT
    SandboxProcess sb;

private slots:
    // A failure here makes QtTest skip the test functions, so none of them runs against a sandbox
    // that did not start.
    void initTestCase() { QVERIFY(sb.start()); }

    // After each flow that moves money, every amount column of the state file is INTEGER cents
    // and holds no real, no other column holding reals is money, and the amounts the flow's
    // replies name are whole cents.
    void everyStoredAmountIsWholeCents_data()
    {
        // The row's name is also its data: the test picks its branch by comparing or
        // prefix-matching this text, so renaming a flow here can send it into the last branch,
        // which takes whatever the others do not match.
        QTest::addColumn<QString>("flow");
        for (const char* flow : {"terms order with the over-limit fee", "group approval", "wallet top-up and payment",
                                 "card payment intent", "auction bid accepted, shipping paid", "auction with a price cap and an auto-accept threshold",
                                 "driver chosen, shipping paid from the wallet"})
            QTest::newRow(flow) << QString::fromLatin1(flow);
    }
    void everyStoredAmountIsWholeCents()
    {
        QFETCH(QString, flow);
        // The flows gather amounts here under a name, and one loop after the branches checks them
        // all. A member missing from a reply is noted as undefined and fails isCents, so noting an
        // amount also requires that it is present and a number.
        QList<std::pair<QString, QJsonValue>> answered;
        const auto note = [&](const char* name, const QJsonValue& v) { answered.append({QLatin1String(name), v}); };
        if (flow.startsWith("terms order")) {
            // A business the company register knows gets terms of $25,000.
            const QString green = sb.newUser("cents_flow_terms");
            QCOMPARE(sb.post("/api/stripe/submit-business-verification", {{"businessName", "Keller Feinkost GmbH"}, {"taxId", "DE814562390"}}, green)
                         .json.value("status").toString(), QString("approved"));
            QCOMPARE(centsOf(sb.get("/api/payment-methods/terms/status", green).json.value("limit")), 2500000);
            // Read from the server instead of assumed. With the whole 2,500,000 cents free, the
            // order inserted below is for 24,950.00, which leaves 5,000 cents for the purchase
            // that goes over the limit.
            const qint64 left = centsOf(sb.get("/api/payment-methods/terms/status", green).json.value("available"));
            // Earlier terms purchases leave $50 of the limit.
            QVERIFY(sb.post("/__sandbox/orders", {{"username", "cents_flow_terms"},
                                                  {"data", QJsonObject{{"total_amount", double(left - 5000) / 100}, {"payment_method_type", "payment_30_days"},
                                                                       {"payment_status", "pending"}}}})
                        .json.value("success").toBool());
            // 39 litres at $1.70 make $66.30 against the $50.00 still free, so $16.30 lies past
            // the limit. The request names no price and no total; the figures checked below are
            // the server's.
            const auto created = sb.post("/api/orders/create",
                                         {{"items", QJsonArray{QJsonObject{{"productId", kOil}, {"quantity", 39}, {"variantIdx", 0}}}},
                                          {"shippingAddress", kAddress}, {"payment_method_type", "payment_60_days"}, {"shipping_type", "movanta"},
                                          {"payment_terms_details", QJsonObject{{"is_over_limit", true}}}},
                                         green);
            QCOMPARE(created.status, 200);
            const QJsonObject order = created.json.value("order").toObject();
            // The fee of 1 % on 1,630 cents is 16.3 cents, kept as 16, and 6,630 + 16 gives the
            // 6,646 below. No freight is in that total, since the oil's seller pays it; the
            // estimate is only noted as an amount.
            QCOMPARE(centsOf(order.value("subtotal")), 6630);
            QCOMPARE(centsOf(order.value("over_limit_fee")), 16);   // 1 % of the $16.30 past the limit
            QCOMPARE(centsOf(order.value("total_amount")), 6646);
            note("total_amount", order.value("total_amount"));
            note("over_limit_fee", order.value("over_limit_fee"));
            note("shipping_estimate", order.value("shipping_estimate"));
            // Asked again after the order, so that used and available are figures the server
            // reckoned with both terms purchases in place.
            const auto status = sb.get("/api/payment-methods/terms/status", green).json;
            note("used", status.value("used"));
            note("limit", status.value("limit"));
            note("available", status.value("available"));
        } else if (flow == "group approval") {
            // Two accounts are needed: the member asks for the approval, and the owner is the one
            // whose pending list shows it.
            const QString owner = sb.newUser("cents_grp_owner"), member = sb.newUser("cents_grp_member");
            const QJsonObject group = sb.post("/api/groups", {{"name", "Cents"}}, owner).json.value("group").toObject();
            note("approval_threshold", group.value("approval_threshold"));
            QCOMPARE(sb.post("/api/groups/join-by-code", {{"invite_code", group.value("invite_code").toString()}}, member).status, 200);
            const std::string gid = std::to_string(group.value("id").toInt());
            // The sum 66.3 + 29.4 is 95.69999999999999 in binary, so the request itself carries a
            // tail, and the reply must name 95.7 for the same amount.
            const auto asked = sb.post("/api/groups/" + gid + "/approvals",
                                       {{"cart_items", QJsonArray{QJsonObject{{"product_id", kOil}, {"product_name", "Sunflower Oil"}, {"quantity", 39}, {"price", 1.7}},
                                                                  QJsonObject{{"product_id", kTomatoes}, {"product_name", "Vine Tomatoes"}, {"quantity", 14}, {"price", 2.1}}}},
                                        {"total_amount", 66.3 + 29.4}, {"shipping_cost", 0}},
                                       member);
            QCOMPARE(asked.status, 200);
            note("total_amount", asked.json.value("total_amount"));
            const QJsonObject pending = sb.get("/api/groups/my-pending-approvals", owner).json.value("approvals").toArray().first().toObject();
            // 6,630 cents of oil and 2,940 of tomatoes. The amount is read through the owner's
            // list, a second way out of the store besides the reply to the member.
            QCOMPARE(centsOf(pending.value("total_amount")), 9570);
            note("pending total_amount", pending.value("total_amount"));
            // The single prices come back through the stored cart, so they are held to the same
            // rule as the totals.
            for (const QJsonValue& item : pending.value("cart_items").toArray())
                note("item price", item.toObject().value("price"));
        } else if (flow.startsWith("wallet")) {
            const QString t = sb.newUser("cents_flow_wallet");
            QCOMPARE(sb.post("/api/payment-methods/card", {{"cardNumber", "4242424242424242"}, {"expiryMonth", 1}, {"expiryYear", 2040}, {"cvv", "123"}}, t).status, 200);
            // Added as reals, 0.1 and 0.2 give 0.30000000000000004, so a balance kept that way
            // would fail isCents at the second top-up. In cents it goes 10, 30 and, after the
            // payment of 7, the 23 expected below.
            note("balance", sb.post("/api/wallet/topup", {{"amount", 0.1}}, t).json.value("balance"));
            note("balance", sb.post("/api/wallet/topup", {{"amount", 0.2}}, t).json.value("balance"));
            note("balance", sb.post("/api/wallet/pay", {{"amount", 0.07}}, t).json.value("balance"));
            const QJsonObject wallet = sb.get("/api/wallet", t).json;
            QCOMPARE(centsOf(wallet.value("wallet").toObject().value("balance")), 23);
            for (const QJsonValue& tx : wallet.value("transactions").toArray())
                note("transaction", tx.toObject().value("amount"));
        } else if (flow.startsWith("card payment")) {
            const QString t = sb.newUser("cents_flow_card");
            // The amount goes out with its binary tail; both the reply and the transaction list
            // read afterwards have to name it as 95.7.
            const auto paid = sb.post("/api/stripe/create-payment-intent", moneyCardPayment(95.69999999999999), t);
            QCOMPARE(paid.status, 200);
            note("amount", paid.json.value("paymentIntent").toObject().value("amount"));
            for (const QJsonValue& tx : sb.get("/api/stripe/transactions", t).json.value("transactions").toArray())
                note("transaction", tx.toObject().value("amount"));
        } else {
            // "auction with" has to be tested before "auction", which is a prefix of it as well.
            // Each of the three flows gets its own account, so orders and wallet balances do not
            // mix.
            const QString t = sb.newUser(flow.startsWith("auction with") ? "cents_flow_limits" : flow.startsWith("auction") ? "cents_flow_auction" : "cents_flow_driver");
            QCOMPARE(sb.post("/api/payment-methods/card", {{"cardNumber", "4242424242424242"}, {"expiryMonth", 1}, {"expiryYear", 2040}, {"cvv", "123"}}, t).status, 200);
            // The driver flow pays its shipping out of this balance; the auction flow pays by
            // card.
            QCOMPARE(sb.post("/api/wallet/topup", {{"amount", 500}}, t).status, 200);
            // The three flows start from the same order: 14 kg at $2.10 is the $29.40 paid here.
            // The goods are EXW, so the shipping is settled apart from the order, which is what
            // these flows go on to do.
            const auto created = sb.order(t, kTomatoes, 14, sb.pay(t, 29.4));
            QCOMPARE(created.status, 200);
            const std::string id = created.json.value("orderId").toString().toStdString();
            if (flow.startsWith("auction with")) {
                // The limits with a binary tail are their cents: the bids stop at the cap and the
                // first one at the threshold is taken.
                QCOMPARE(sb.post("/api/orders/" + id + "/auction", {{"duration_minutes", 60}, {"max_bid_price", 0.1 + 0.2 + 30}, {"auto_accept_threshold", 30.3}}, t).status, 200);
                // Declared outside the wait because the polled expression assigns it: once the
                // wait succeeds, it holds the very reply that satisfied the condition, and the
                // bids are read from that one without a further request.
                QJsonObject reply;
                QTRY_VERIFY_WITH_TIMEOUT((reply = sb.get("/api/orders/" + id + "/auction", t).json).value("auction").toObject().value("status").toString() == "accepted", 15000);
                const QJsonArray bids = reply.value("bids").toArray();
                QVERIFY(!bids.isEmpty());
                // Cap and threshold both come to 3,030 cents. A bid below that would mean the
                // bidding went on past the threshold, and one above it would break the cap.
                for (const QJsonValue& b : bids) {
                    QCOMPARE(centsOf(b.toObject().value("bid_amount")), 3030);
                    note("bid_amount", b.toObject().value("bid_amount"));
                }
            } else if (flow.startsWith("auction")) {
                QCOMPARE(sb.post("/api/orders/" + id + "/auction", {{"duration_minutes", 60}, {"max_bid_price", 123.45}}, t).status, 200);
                QJsonArray bids;
                // Bids arrive while the auction runs, so the list is polled for up to 15 seconds.
                // This auction names no threshold, and the test accepts a bid itself.
                QTRY_VERIFY_WITH_TIMEOUT((bids = sb.get("/api/orders/" + id + "/auction", t).json.value("bids").toArray()).size() >= 3, 15000);
                for (const QJsonValue& b : bids)
                    note("bid_amount", b.toObject().value("bid_amount"));
                const QJsonObject bid = bids.first().toObject();
                QCOMPARE(sb.post("/api/orders/" + id + "/auction/accept", {{"bid_id", bid.value("id").toInt()}}, t).status, 200);
                const auto paid = sb.post("/api/api/movanta/orders/" + id + "/pay-shipping", {{"payment_type", "card"}}, t);
                QCOMPARE(paid.status, 200);
                // The shipping charged is the accepted bid to the cent. Comparing in cents leaves
                // the reals' form out of it; that is checked separately through note.
                QCOMPARE(centsOf(paid.json.value("amount")), centsOf(bid.value("bid_amount")));
                note("amount", paid.json.value("amount"));
            } else {
                const QJsonArray drivers = sb.get("/api/orders/" + id + "/available-drivers?radius_km=2000", t).json.value("drivers").toArray();
                QVERIFY(!drivers.isEmpty());
                // The prices are checked for each driver offered, not just the one chosen, and
                // each driver has to carry all three of them as numbers.
                for (const QJsonValue& d : drivers) {
                    note("estimated_price", d.toObject().value("estimated_price"));
                    note("price_per_km", d.toObject().value("price_per_km"));
                    note("cleaning_certificate_price", d.toObject().value("cleaning_certificate_price"));
                }
                const QJsonObject driver = drivers.first().toObject();
                const auto chosen = sb.post("/api/orders/" + id + "/select-driver", {{"driver_id", driver.value("id").toInt()}}, t);
                QCOMPARE(chosen.status, 200);
                // The price quoted in the list is the one that becomes the order's shipping cost;
                // choosing the driver must not reckon it anew to another cent.
                QCOMPARE(centsOf(chosen.json.value("shipping_cost")), centsOf(driver.value("estimated_price")));
                // Read after the driver is chosen and right before paying, so that the difference
                // checked below is the shipping payment alone.
                const qint64 before = centsOf(sb.get("/api/wallet", t).json.value("wallet").toObject().value("balance"));
                const auto paid = sb.post("/api/api/movanta/orders/" + id + "/pay-shipping", {{"payment_type", "wallet"}}, t);
                QCOMPARE(paid.status, 200);
                QCOMPARE(centsOf(paid.json.value("wallet_balance")), before - centsOf(chosen.json.value("shipping_cost")));
                note("wallet_balance", paid.json.value("wallet_balance"));
            }
            // The flow with a cap and threshold ends at the accepted bid and pays no shipping, so
            // it has neither a paid status nor a charge to look at. The other two read the order
            // again to see the stored amounts, not just the replies to the payment.
            if (!flow.startsWith("auction with")) {
                const QJsonObject order = sb.get("/api/orders/" + id, t).json.value("order").toObject();
                QCOMPARE(order.value("shipping_payment_status").toString(), QString("paid"));
                note("shipping_cost", order.value("shipping_cost"));
                note("charge", order.value("shipping_charges").toArray().first().toObject().value("amount"));
            }
        }
        // Without this, a flow that noted nothing would pass the loop below unchecked.
        QVERIFY(!answered.isEmpty());
        // Seventeen significant digits are enough to tell any two doubles apart, so a failure
        // shows the tail itself; fewer digits could print 95.69999999999999 as 95.7.
        for (const auto& [name, v] : answered)
            QVERIFY2(isCents(v), qPrintable(QStringLiteral("%1 is %2").arg(name).arg(v.toDouble(), 0, 'g', 17)));

        // The report covers the whole state file, so rows left by earlier flows are looked at
        // again after each later one.
        const QJsonObject columns = sb.get("/__sandbox/columns").json;
        // The layout's version is also expected in olderLayoutIsSeededAfresh, so the two figures
        // have to change together.
        QCOMPARE(columns.value("schema_version").toInt(), 3);
        int moneyColumns = 0;
        for (const QJsonValue& v : columns.value("columns").toArray()) {
            const QJsonObject col = v.toObject();
            const QString where = col.value("table").toString() + "." + col.value("column").toString();
            // The name's ending decides what counts as money. The declared type alone would not be
            // enough: SQLite lets an INTEGER column hold a real that has no exact integer form,
            // which is why the values stored as reals are counted too.
            if (col.value("column").toString().endsWith("_cents")) {
                ++moneyColumns;
                QCOMPARE(col.value("type").toString(), QString("INTEGER"));
                QVERIFY2(col.value("reals").toInt() == 0, qPrintable(where));
            } else if (col.value("type").toString() == "REAL" || col.value("reals").toInt() > 0) {
                // A money column named without the ending lands here and fails as soon as it is
                // declared REAL or holds a real. The list goes by column name alone, so a name on
                // it is accepted in whichever table it appears.
                QVERIFY2(kRealColumns.contains(col.value("column").toString()), qPrintable(where + " holds reals"));
            }
        }
        // The count is exact, so adding or removing a _cents column means changing it here. It
        // also catches an empty report, for which the loop above would have nothing to check.
        QCOMPARE(moneyColumns, 11);
    }

    // An auction's limits are kept in whole cents: a real with a binary tail is its cent, a
    // fraction of a cent is refused, and so is a text, which is no amount; the bids stop at the cap and the first bid at the
    // threshold is taken, to the cent.
    void auctionLimitsInCents_data()
    {
        // The limits are QJsonValue so that a row can hold a real, a text or nothing. The <<
        // values of each row must follow the order in which these columns are added.
        QTest::addColumn<QJsonValue>("cap");
        QTest::addColumn<QJsonValue>("threshold");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("auction");   // its status once the bids are in
        QTest::newRow("cap with a binary tail, threshold at the cap") << QJsonValue(0.1 + 0.2 + 30) << QJsonValue(30.3) << 200 << "accepted";
        // The bids stand at the cap of 3,030 cents, one cent above the threshold of 3,029, so none
        // of them is taken and the auction stays active.
        QTest::newRow("threshold a cent below the cap") << QJsonValue(30.30) << QJsonValue(30.29) << 200 << "active";
        QTest::newRow("cap as text") << QJsonValue("30.30") << QJsonValue(30.29) << 400 << "";
        // The default QJsonValue is null, which the test turns into a request without the
        // threshold member.
        QTest::newRow("no threshold") << QJsonValue(30.3) << QJsonValue() << 200 << "active";
        // 30.305 is 3,030.5 cents, so no whole cent stands for it.
        QTest::newRow("a cap with a fraction of a cent") << QJsonValue(30.305) << QJsonValue() << 400 << "";
        // The cap is valid here, so the refusal can only come from the threshold, which is 3,029.5
        // cents.
        QTest::newRow("a threshold with a fraction of a cent") << QJsonValue(30.3) << QJsonValue(30.295) << 400 << "";
    }
    void auctionLimitsInCents()
    {
        QFETCH(QJsonValue, cap);
        QFETCH(QJsonValue, threshold);
        QFETCH(int, status);
        // The function runs once per row, and the static counter outlives each run, so each row
        // gets a new user name.
        static int n = 0;
        const QString t = sb.newUser(QStringLiteral("cents_limits_%1").arg(++n));
        const auto created = sb.order(t, kTomatoes, 14, sb.pay(t, 29.4));
        QCOMPARE(created.status, 200);
        const std::string id = created.json.value("orderId").toString().toStdString();
        QJsonObject body{{"duration_minutes", 60}, {"max_bid_price", cap}};
        if (!threshold.isNull())
            body.insert("auto_accept_threshold", threshold);
        const auto started = sb.post("/api/orders/" + id + "/auction", body, t);
        QCOMPARE(started.status, status);
        if (status != 200) {
            const QString message = started.json.value("message").toString();
            // Either wording passes, as the rows do not say which reason applies: an amount with a
            // fraction of a cent, or a value that is not a number.
            QVERIFY2(message.contains("whole cents") || message.contains("(a number)"), qPrintable(message));
            // A refused start must leave no auction behind; the order is asked again to show that
            // it has none.
            QCOMPARE(sb.get("/api/orders/" + id + "/auction", t).json.value("auction").toObject().isEmpty(), true);
            return;
        }
        QFETCH(QString, auction);
        QJsonObject reply;
        // There are two ways to finish: an auction that accepts a bid need not reach three bids,
        // and one that accepts none has to be given time to collect them before its status means
        // anything.
        QTRY_VERIFY_WITH_TIMEOUT((reply = sb.get("/api/orders/" + id + "/auction", t).json).value("bids").toArray().size() >= 3 ||
                                     reply.value("auction").toObject().value("status").toString() == "accepted",
                                 15000);
        QCOMPARE(reply.value("auction").toObject().value("status").toString(), auction);
        // The expected 3,030 is the cap in each row that gets this far, so the check holds for the
        // accepted and the active auctions alike.
        for (const QJsonValue& b : reply.value("bids").toArray())
            QCOMPARE(centsOf(b.toObject().value("bid_amount")), 3030);
    }

    // The approval's total is the server's: the items at the catalogue's prices plus the shipping
    // of the orders made for them. A client total that differs is refused; the client's prices and
    // shipping figure are not kept.
    void approvalTotalIsTheServers_data()
    {
        QTest::addColumn<QJsonArray>("items");
        QTest::addColumn<QJsonValue>("total");       // what the client names; undefined: none
        QTest::addColumn<QString>("shipping");       // the checkout's order made first: "", "movanta" or "standard"
        QTest::addColumn<int>("status");
        // A value of -1 stands for "the oil plus the shipping of the order made first", which is
        // not known when the table is written; the test works it out.
        QTest::addColumn<qint64>("storedCents");
        const QJsonArray both{QJsonObject{{"product_id", kOil}, {"quantity", 39}, {"price", 1.7}},
                              QJsonObject{{"product_id", kTomatoes}, {"quantity", 14}, {"price", 2.1}}};
        // Taken at the client's own price, 39 litres at $0.01 come to $0.39, the total named in
        // one of the rows below. That request is consistent in itself and is refused because the
        // catalogue makes it $66.30.
        const QJsonArray cheap{QJsonObject{{"product_id", kOil}, {"quantity", 39}, {"price", 0.01}}};
        QTest::newRow("the client's total agrees") << both << QJsonValue(95.69999999999999) << "" << 200 << qint64(9570);
        QTest::newRow("no total named") << both << QJsonValue() << "" << 200 << qint64(9570);
        QTest::newRow("a total a cent short") << both << QJsonValue(95.69) << "" << 400 << qint64(0);
        // 145.70 is the goods' 95.70 plus the 50 that the test sends as shipping_cost, so it would
        // match if the client's shipping figure were counted.
        QTest::newRow("a total with made-up shipping") << both << QJsonValue(145.7) << "" << 400 << qint64(0);
        QTest::newRow("prices the client lowered") << cheap << QJsonValue(0.39) << "" << 400 << qint64(0);
        // With no total to disagree with, the request is accepted, but the amount kept is 39 times
        // the catalogue's 170 cents.
        QTest::newRow("prices the client lowered, no total") << cheap << QJsonValue() << "" << 200 << qint64(6630);
        QTest::newRow("delivery service: shipping charged later") << QJsonArray{both.first()} << QJsonValue(66.3) << "movanta" << 200 << qint64(6630);
        QTest::newRow("the seller's shipping of the order") << QJsonArray{both.first()} << QJsonValue() << "standard" << 200 << qint64(-1);
        QTest::newRow("an unknown product") << QJsonArray{QJsonObject{{"product_id", 999999}, {"quantity", 1}}} << QJsonValue() << "" << 400 << qint64(0);
        QTest::newRow("no quantity") << QJsonArray{QJsonObject{{"product_id", kOil}}} << QJsonValue() << "" << 400 << qint64(0);
    }
    void approvalTotalIsTheServers()
    {
        QFETCH(QJsonArray, items);
        QFETCH(QJsonValue, total);
        QFETCH(QString, shipping);
        QFETCH(int, status);
        QFETCH(qint64, storedCents);
        static int n = 0;
        const QString name = QStringLiteral("cents_appr_%1").arg(++n);
        const QString owner = sb.newUser(name + "_owner"), member = sb.newUser(name);
        const QJsonObject group = sb.post("/api/groups", {{"name", "Approvals"}}, owner).json.value("group").toObject();
        QCOMPARE(sb.post("/api/groups/join-by-code", {{"invite_code", group.value("invite_code").toString()}}, member).status, 200);
        qint64 orderShipping = 0;
        if (!shipping.isEmpty()) {
            // Only the first item goes into the order. That covers the whole cart, because the
            // rows that name a shipping type have a single item.
            const QJsonObject first = items.first().toObject();
            const auto made = sb.post("/api/orders/create",
                                      {{"items", QJsonArray{QJsonObject{{"id", first.value("product_id")}, {"quantity", first.value("quantity")}, {"variantIdx", 0}}}},
                                       {"shippingAddress", kAddress}, {"shipping_type", shipping}, {"status", "approval_requested"},
                                       {"payment_method_type", "approval_request"}, {"groupId", group.value("id")}},
                                      member);
            QCOMPARE(made.status, 200);
            // The shipping comes from the order's reply and serves as the expected value later on.
            // "standard" must charge something and "movanta" nothing yet; a zero for "standard"
            // would leave its row proving nothing about added shipping.
            orderShipping = centsOf(made.json.value("order").toObject().value("shipping_cost"));
            QCOMPARE(orderShipping > 0, shipping == "standard");
        }
        // 6,630 cents is the 39 litres of oil in the one row marked -1.
        if (storedCents < 0)
            storedCents = 6630 + orderShipping;
        // The client claims a shipping cost of 50 in each row. For accepted requests, the
        // comparison with orderShipping below shows that this figure was dropped.
        QJsonObject body{{"cart_items", items}, {"shipping_cost", 50}};
        if (!total.isUndefined())
            body.insert("total_amount", total);
        const auto r = sb.post("/api/groups/" + std::to_string(group.value("id").toInt()) + "/approvals", body, member);
        QCOMPARE(r.status, status);
        // Read before the branch because both outcomes need it: a refusal must leave no approval
        // for this member, an accepted request exactly one.
        const QJsonArray kept = sb.get("/__sandbox/state?username=" + name.toStdString()).json.value("approvals").toArray();
        if (status != 200) {
            QVERIFY(!r.json.value("message").toString().isEmpty());
            // The mismatch refusal also reports a total, which has to be whole cents like any
            // other amount. The unknown product and the missing quantity need only carry a
            // message.
            if (r.json.value("error").toString() == "total_mismatch") {
                QVERIFY2(r.json.value("message").toString().contains("does not match"), qPrintable(r.json.value("message").toString()));
                QVERIFY(isCents(r.json.value("total_amount")));
            }
            QCOMPARE(kept.size(), 0);   // nothing waits on a refused request
            return;
        }
        QCOMPARE(centsOf(r.json.value("total_amount")), storedCents);
        QCOMPARE(kept.size(), 1);
        const QJsonObject approval = kept.first().toObject();
        QCOMPARE(centsOf(approval.value("total_amount")), storedCents);
        QCOMPARE(centsOf(approval.value("shipping_cost")), orderShipping);
        QVERIFY(isCents(approval.value("total_amount")));
        // The kept items carry the catalogue's prices, not the client's.
        for (const QJsonValue& v : approval.value("cart_items").toArray()) {
            const QJsonObject item = v.toObject();
            // Two prices suffice because the accepted rows contain no products but these two. The
            // row with the oil at 0.01 is the one where a kept client price would show, as 1
            // instead of 170.
            QCOMPARE(centsOf(item.value("price")), item.value("product_id").toInt() == kOil ? 170 : 210);
        }
        // The group and its owner are new for each row, so the first approval in the owner's list
        // is the one just made.
        const QJsonObject pending = sb.get("/api/groups/my-pending-approvals", owner).json.value("approvals").toArray().first().toObject();
        QCOMPARE(centsOf(pending.value("total_amount")), storedCents);
    }

    // The rows mark the line between noise and a real fraction: 117.00000000000001 is off by about
    // a hundred-trillionth and counts as 117, while 40.145 is 4,014.5 cents and is refused. A text
    // is refused even where it names whole cents, as "29.40" does.
    void cardCharges_data()
    {
        QTest::addColumn<QJsonValue>("amount");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("stored");   // as the reply writes it
        QTest::newRow("sum with a binary tail") << QJsonValue(95.69999999999999) << 200 << "95.7";
        QTest::newRow("two decimals") << QJsonValue(66.3) << 200 << "66.3";
        QTest::newRow("numeric text") << QJsonValue("29.40") << 400 << "";   // a text is no amount
        QTest::newRow("a fraction of a cent") << QJsonValue(40.145) << 400 << "";
        QTest::newRow("a fraction of a cent as text") << QJsonValue("1.005") << 400 << "";
        QTest::newRow("0.1+0.2") << QJsonValue(0.1 + 0.2) << 200 << "0.3";
        QTest::newRow("117.00000000000001") << QJsonValue(117.00000000000001) << 200 << "117";
        QTest::newRow("below a cent") << QJsonValue(0.004) << 400 << "";   // nothing to charge
    }
    void cardCharges()
    {
        QFETCH(QJsonValue, amount);
        QFETCH(int, status);
        QFETCH(QString, stored);
        // One account serves all the rows, since the static is set on the first run and kept. Its
        // charges therefore add up from row to row.
        static const QString t = sb.newUser("cents_cards");
        const auto r = sb.post("/api/stripe/create-payment-intent", moneyCardPayment(amount), t);
        QCOMPARE(r.status, status);
        if (status != 200)
            return;
        // Compares the reply's text, not its number, so 117 must be written without decimals and
        // 95.7 without a tail.
        QCOMPARE(written(r.body, "amount"), stored);
        // The state lists the charges of the earlier rows too, but the accepted rows have
        // different amounts, so an old charge cannot stand in for this one. The comma after the
        // figure keeps 95.7 from matching the start of a longer number.
        const auto state = sb.get("/__sandbox/state?username=cents_cards");
        QVERIFY(QString::fromStdString(state.body).contains("\"amount\":" + stored + ","));
    }

    // Top-ups of 0.10 and 0.20 and a payment of 0.05 leave 0.25, not 0.25000000000000006.
    void walletStaysOnTheCent()
    {
        // A new account of its own, because the expected balances are absolute figures that count
        // from an empty wallet: 10, 30, 25 and at last 36 cents.
        const QString t = sb.newUser("cents_wallet");
        QCOMPARE(sb.post("/api/payment-methods/card", {{"cardNumber", "4242424242424242"}, {"expiryMonth", 1}, {"expiryYear", 2040}, {"cvv", "123"}}, t).status, 200);
        QCOMPARE(sb.post("/api/wallet/topup", {{"amount", 0.1}}, t).status, 200);
        const auto second = sb.post("/api/wallet/topup", {{"amount", 0.2}}, t);
        QCOMPARE(written(second.body, "balance"), QString("0.3"));
        const auto paid = sb.post("/api/wallet/pay", {{"amount", 0.05}, {"description", "Granivo checkout payment"}}, t);
        QCOMPARE(paid.status, 200);
        QCOMPARE(written(paid.body, "balance"), QString("0.25"));
        // 0.105 names no cent amount: refused, and the balance is untouched.
        QCOMPARE(sb.post("/api/wallet/topup", {{"amount", 0.105}}, t).status, 400);
        // This is what shows that the refused top-up added nothing: 25 cents and 11 make 36, and
        // any part of the 0.105 would have made it more.
        const auto third = sb.post("/api/wallet/topup", {{"amount", 0.11}}, t);
        QCOMPARE(written(third.body, "balance"), QString("0.36"));
    }

    // A line's amount is the price times the quantity rounded once, half away from zero, as the
    // client reckons it: a product whose exact amount ends on half a cent is the cent above, even
    // where the binary product of the two lies just below it (1,234.5 cents read 1,234).
    void lineOnHalfACent()
    {
        const QString t = sb.newUser("cents_lines");
        const QJsonArray products = sb.get("/api/products").json.value("products").toArray();
        // The thousandths serve as the flag as well: zero means that no fitting quantity has been
        // found yet, and a first hit ends both loops.
        qint64 productId = 0, priceCents = 0, thousandths = 0;
        for (const QJsonValue& p : products) {
            const QJsonObject first = p.toObject().value("variants").toArray().first().toObject();
            const qint64 cents = qRound64(first.value("price").toDouble() * 100);
            // Quantities are counted in thousandths to keep the search in integers, so 1.5 is
            // 1,500. It begins at the smallest order the product allows, taken as 1 where the
            // catalogue names none.
            const qint64 from = qRound64(first.value("minOrder").toDouble(1) * 1000);
            // Cents times thousandths is the exact amount in thousandths of a cent, and a
            // remainder of 500 is exactly half a cent. For 1,234,500 the integer way gives
            // (1,234,500 + 500) / 1000 = 1,235, while a binary product just below 1,234.5 rounds
            // to 1,234. The first quantity where the two differ is taken, within nine units above
            // the smallest order.
            for (qint64 k = from; k < from + 9000 && !thousandths; ++k)
                if ((cents * k) % 1000 == 500 && std::llround(static_cast<double>(cents) * (static_cast<double>(k) / 1000.0)) != (cents * k + 500) / 1000)
                    productId = p.toObject().value("id").toInteger(), priceCents = cents, thousandths = k;
            if (thousandths)
                break;
        }
        // The case is searched for in the catalogue, so a change of prices could remove it. The
        // test then fails here instead of passing on a line that rounds the same either way.
        QVERIFY2(thousandths, "no catalogue price and quantity whose binary product falls below the half cent");
        // The intent's amount is a fixed figure unrelated to the line. The order is still expected
        // to go through and to answer with the amount reckoned from its own items.
        const QString intent = sb.post("/api/stripe/create-payment-intent", {{"amount", 1000000}, {"currency", "usd"}, {"payment_data", QJsonObject{{"type", "stripe"}}}}, t)
                                   .json.value("paymentIntent").toObject().value("payment_intent_id").toString();
        const QJsonObject body{{"paymentIntentId", intent},
                               {"items", QJsonArray{QJsonObject{{"productId", productId}, {"quantity", static_cast<double>(thousandths) / 1000.0}, {"variantIdx", 0}}}},
                               {"shippingAddress", QJsonObject{{"address", "Torstraße 101, Berlin"}, {"lat", 52.529}, {"lng", 13.401}}},
                               {"status", "pending"}, {"payment_method_type", "card"}, {"shipping_type", "movanta"}};
        const auto created = sb.post("/api/orders/create", body, t);
        QCOMPARE(created.status, 200);
        // Adding 500 before the integer division rounds the half up, which for these positive
        // amounts is the same as away from zero.
        const qint64 exact = (priceCents * thousandths + 500) / 1000;
        // The shortest form is the fewest digits that read back as the same real, so 1,235 cents
        // become "12.35", the way the replies write an amount.
        const QString expected = QString::number(static_cast<double>(exact) / 100.0, 'g', QLocale::FloatingPointShortest);
        // The order has one line and no shipping charge, so the line's amount, the subtotal and
        // the total must be the same text.
        QCOMPARE(written(created.body, "amount"), expected);
        QCOMPARE(written(created.body, "subtotal"), expected);
        QCOMPARE(written(created.body, "total_amount"), expected);
    }

    // The open net-terms amounts are added in cents. The orders' totals are the server's own
    // (the catalogue's price times the quantity), whatever total the client names.
    void termsUsageInCents()
    {
        const QString green = sb.login("greenfield", kGreenPassword);
        // The account is a seeded one that other tests may use too, so the test measures how much
        // the usage grows and assumes no starting figure.
        const double before = sb.get("/api/payment-methods/terms/status", green).json.value("used").toDouble();
        const auto first = sb.post("/api/orders/create", termsOrder(66.3), green);
        const auto second = sb.post("/api/orders/create", termsOrder(29.4), green);
        QCOMPARE(first.status, 200);
        QCOMPARE(second.status, 200);
        // Each total is turned into cents before adding, so the expected sum is an integer and
        // picks up no binary tail of its own.
        const qint64 orderedCents = qRound64(first.json.value("order").toObject().value("total_amount").toDouble() * 100) +
                                    qRound64(second.json.value("order").toObject().value("total_amount").toDouble() * 100);
        const auto status = sb.get("/api/payment-methods/terms/status", green);
        const qint64 usedCents = qRound64(status.json.value("used").toDouble() * 100);
        QCOMPARE(usedCents, qRound64(before * 100) + orderedCents);
        // The check in cents above would forgive a tail, since it rounds; comparing the text does
        // not.
        QCOMPARE(written(status.body, "used"), QString::number(static_cast<double>(usedCents) / 100.0, 'g', QLocale::FloatingPointShortest));
    }

    // An approved business's terms status names the rail of its saved bank account, with its
    // details; an account without terms gets neither.
    void termsStatusNamesTheSavedRail()
    {
        // The bank rail and the business name expected below come from the seed's data for this
        // account, so they change when the seed does.
        const QString green = sb.login("greenfield", kGreenPassword);
        const QJsonObject status = sb.get("/api/payment-methods/terms/status", green).json;
        QCOMPARE(status.value("settlement_type").toString(), QStringLiteral("sepa"));
        QCOMPARE(status.value("business").toObject().value("business_name").toString(), QStringLiteral("Greenfield Foods GmbH"));
        const QJsonObject plain = sb.get("/api/payment-methods/terms/status", sb.newUser("cents_no_terms")).json;
        QVERIFY(!plain.contains("settlement_type"));
        QVERIFY(!plain.contains("business"));
    }

    // The order-placed notice names the order's own total, whatever figure the client sends, and
    // only for an order of the one who sends it.
    void orderNoticeNamesTheOrdersTotal()
    {
        const QString t = sb.newUser("cents_notice"), other = sb.newUser("cents_notice_other");
        // 14 kg at $2.10 make the $29.40 that the notice must name; the requests below claim 1.01
        // instead.
        const auto created = sb.order(t, kTomatoes, 14, sb.pay(t, 29.4));
        QCOMPARE(created.status, 200);
        const QString id = created.json.value("orderId").toString();
        QCOMPARE(sb.post("/api/notifications/order-success", {{"productName", "Vine Tomatoes"}, {"totalAmount", 1.01}, {"orderId", id}}, t).status, 200);
        // The other user sends the id of an order that exists, so the 404 is about whose order it
        // is. It comes before the lists are read, which lets the counts below show that it left no
        // notice with either user.
        QCOMPARE(sb.post("/api/notifications/order-success", {{"productName", "Vine Tomatoes"}, {"totalAmount", 1.01}, {"orderId", id}}, other).status, 404);
        const QJsonArray notes = sb.get("/api/notifications", t).json.value("notifications").toArray();
        QCOMPARE(notes.size(), 1);
        // The notice writes the amount with two decimals, "29.40", unlike the JSON replies, where
        // the same amount is 29.4.
        QCOMPARE(notes.first().toObject().value("body").toString(), QString("Vine Tomatoes – 29.40 USD"));
        QCOMPARE(sb.get("/api/notifications", other).json.value("notifications").toArray().size(), 0);
    }

    // A state file of an older layout is seeded afresh, saying so; one of the current layout is kept.
    void olderLayoutIsSeededAfresh_data()
    {
        QTest::addColumn<bool>("older");
        QTest::addColumn<QByteArray>("sql");
        // A users table of the older shape with one account in it. Finding old_anna gone after the
        // start shows that the old rows were not carried over.
        const QByteArray users = "CREATE TABLE users(id INTEGER PRIMARY KEY, username TEXT NOT NULL UNIQUE, password_hash TEXT, salt TEXT, "
                                 "terms_limit REAL NOT NULL DEFAULT 0);"
                                 "INSERT INTO users(username, password_hash, salt, terms_limit) VALUES('old_anna', 'x', 'y', 75000.5);";
        // The file sets no user_version, so SQLite reports 0 for it.
        QTest::newRow("money in reals, no version") << true << users + "CREATE TABLE wallets(user_id INTEGER PRIMARY KEY, balance REAL NOT NULL DEFAULT 0);"
                                                                       "INSERT INTO wallets VALUES(1, 250.75);";
        // The fractional limit sits inside JSON in a TEXT column, where a look at the column types
        // would not show it; the file carries its version number, 2, to tell its layout.
        QTest::newRow("schema 2: auction limits as reals in their settings text")
            << true << users + "CREATE TABLE auctions(id INTEGER PRIMARY KEY, order_id INTEGER NOT NULL UNIQUE, status TEXT NOT NULL, "
                               "started_at INTEGER NOT NULL, end_at INTEGER NOT NULL, params TEXT NOT NULL, accepted_bid_id INTEGER);"
                               "INSERT INTO auctions VALUES(1, 1, 'active', 0, 1, '{\"max_bid_price\":123.456}', NULL);"
                               "PRAGMA user_version = 2;";
        QTest::newRow("the current layout") << false << QByteArray();
    }
    void olderLayoutIsSeededAfresh()
    {
        QFETCH(bool, older);
        QFETCH(QByteArray, sql);
        // A process and state file of its own: the file has to be written before the first start,
        // and the shared sandbox is already running on another.
        SandboxProcess fresh;
        if (older) {
            sqlite3* db = nullptr;
            // sqlite3_open expects the path in UTF-8. The file is filled and closed before the
            // sandbox starts, so the two do not hold it at the same time.
            QCOMPARE(sqlite3_open(fresh.statePath().toUtf8().constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
            // The test depends on this start finding the file just written; with an empty one
            // there would be no older layout to notice.
            QVERIFY(fresh.start(false));
        } else {
            QVERIFY(fresh.start(true));
            const QString t = fresh.newUser("kept_buyer");
            QCOMPARE(fresh.post("/api/payment-methods/card", {{"cardNumber", "4242424242424242"}, {"expiryMonth", 1}, {"expiryYear", 2040}, {"cvv", "123"}}, t).status, 200);
            QCOMPARE(fresh.post("/api/wallet/topup", {{"amount", 12.34}}, t).status, 200);
            // The balance must survive a stop and a second start on the same file, so what is read
            // further down comes from the disk, not from the first process's memory.
            fresh.stop();
            QVERIFY(fresh.start(false));
        }
        // Checked in both directions: the notice must appear for an older file and must not appear
        // for a current one.
        QCOMPARE(QString::fromUtf8(fresh.output()).contains("seeding it afresh"), older);
        QCOMPARE(fresh.get("/__sandbox/columns").json.value("schema_version").toInt(), 3);
        QCOMPARE(fresh.get("/__sandbox/state?username=old_anna").status, 404);
        // The seed's accounts are there with their cents; a kept account keeps its own.
        QCOMPARE(centsOf(fresh.get("/__sandbox/state?username=greenfield").json.value("wallet").toObject().value("balance")), 500000);
        // This account exists only in the row with the current layout. There it has to return with
        // its 1,234 cents, in the older rows it is unknown.
        const auto kept = fresh.get("/__sandbox/state?username=kept_buyer");
        QCOMPARE(kept.status, older ? 404 : 200);
        if (!older)
            QCOMPARE(centsOf(kept.json.value("wallet").toObject().value("balance")), 1234);
    }
};

// Runs the class on a QCoreApplication, so no display is needed. The moc file is included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstSandboxMoney)
#include "tst_sandbox_money.moc"
