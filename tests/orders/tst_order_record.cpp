// The order as it is read once from a reply: the key spellings, amounts as numbers and as text to
// the cent, missing fields, the address, the payment facts and the split family.

#include <QSignalSpy>
#include <QTest>

#include "orders/values/order_actions.h"
#include "orders/values/order_record.h"
#include "orders/values/orders_future.h"
#include "orders/values/orders_store.h"

using orders::OrderRecord;

// The tests check how backend replies become values and how OrdersStore keeps those values up to
// date. The first part is plain reading: a map goes into a read function and the record or result
// that comes out is compared field by field. The second part drives the one shared store with
// lists, single replies and local edits, and counts its signals to tell news from repetition.
// Because the store outlives each test, the store tests clear it before they fill it, and their
// signal spies are set up after that filling. The two declarations let test columns carry optional
// ids and edits.
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(orders::OrderEdit)

namespace recordtest {
// Order 41, confirmed, with these keys added.
inline QVariantMap order41(const QVariantMap& more = {}) {
    // The capital letter is on purpose: records lower-case the status, so tests that expect
    // "confirmed" prove the folding, while the raw fields still say "Confirmed".
    QVariantMap base{{"id", 41}, {"status", "Confirmed"}};
    // Keys given by the test are inserted over the base and replace it on a clash, so a row can
    // change the status or even the id.
    for (auto it = more.begin(); it != more.end(); ++it)
        base.insert(it.key(), it.value());
    return base;
}
// An edit of the members the function sets.
template <typename Set>
orders::OrderEdit edit(Set set) {
    // A fresh edit asks for nothing. Only the members the function sets become changes, which
    // keeps "not mentioned" apart from "set to nothing".
    orders::OrderEdit e;
    set(e);
    return e;
}
}  // namespace recordtest

class TestOrderRecord : public QObject {
    Q_OBJECT

private slots:
    // An order is read only if it has a whole, positive id; the columns after "read" are not
    // compared for rows that fail. The number is the one shown to people, which for a split part
    // is built from the parent.
    void identity_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("read");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("number");
        QTest::newRow("plain") << QVariant(recordtest::order41()) << true << qint64(41) << "confirmed" << "41";
        QTest::newRow("id as text") << QVariant(QVariantMap{{"id", "52"}}) << true << qint64(52) << "pending" << "52";
        // The other key spelling, with the id as a real number: 7.0 is whole and so becomes 7.
        QTest::newRow("order_id spelling") << QVariant(QVariantMap{{"order_id", 7.0}, {"status", "SHIPPED"}}) << true
                                           << qint64(7) << "shipped" << "7";
        // The id stays 41, but the number shown is made of parent 40 and part 2. The two must not
        // be mixed up when a request needs the id.
        QTest::newRow("split part") << QVariant(recordtest::order41({{"parent_order_id", "40"}, {"split_order_part", 2}})) << true
                                    << qint64(41) << "confirmed" << "40.2";
        // A null that was sent is treated like a missing status and reads as pending, not as an
        // empty text.
        QTest::newRow("status null") << QVariant(recordtest::order41({{"status", QVariant::fromValue(nullptr)}})) << true << qint64(41)
                                     << "pending" << "41";
        QTest::newRow("no id") << QVariant(QVariantMap{{"status", "pending"}}) << false << qint64(0) << "" << "";
        QTest::newRow("id zero") << QVariant(QVariantMap{{"id", 0}}) << false << qint64(0) << "" << "";
        // The whole text must be a number. Reading just the leading digits would turn this into
        // order 4.
        QTest::newRow("id not whole") << QVariant(QVariantMap{{"id", "4a"}}) << false << qint64(0) << "" << "";
        QTest::newRow("not a record") << QVariant(QVariantList{1}) << false << qint64(0) << "" << "";
    }
    void identity() {
        QFETCH(QVariant, value);
        QFETCH(bool, read);
        const std::optional<OrderRecord> r = OrderRecord::read(value);
        QCOMPARE(r.has_value(), read);
        // There is no record to look at for the unusable inputs; going on would read from an empty
        // optional.
        if (!r)
            return;
        QTEST(r->id, "id");
        QTEST(r->status, "status");
        QTEST(r->displayNumber(), "number");
    }

    // Every amount to the cent, whether sent as a number or as text in either notation.
    void amounts_data() {
        QTest::addColumn<QVariant>("amount");
        QTest::addColumn<qint64>("cents");
        // The noise of binary fractions must vanish: the nearest cent is 11700.
        QTest::newRow("number") << QVariant(117.00000000000001) << qint64(11700);
        // 21.879 is 2187.9 cents and is rounded to 2188, not cut to 2187.
        QTest::newRow("off the cent") << QVariant(21.879) << qint64(2188);
        // As a double, 1.005 lies just under its written value, so multiplying by 100 and rounding
        // would give 100. The expected 101 means the amount is rounded as the decimal number it is
        // written as.
        QTest::newRow("half a cent") << QVariant(1.005) << qint64(101);
        QTest::newRow("integer") << QVariant(3) << qint64(300);
        QTest::newRow("text") << QVariant("12.50") << qint64(1250);
        QTest::newRow("text with blanks") << QVariant(" 7.25 ") << qint64(725);
        QTest::newRow("exponent") << QVariant("1e3") << qint64(100000);
        // A lone comma with two digits behind it is the decimal sign, so this is 12.50 and not
        // 1250.00.
        QTest::newRow("decimal comma") << QVariant("12,50") << qint64(1250);
        // With both signs present the last one is the decimal sign and the other only groups: here
        // the point, in the German row below the comma. Both rows come to 123450 cents.
        QTest::newRow("US grouping") << QVariant("1,234.50") << qint64(123450);
        QTest::newRow("German grouping") << QVariant("1.234,50") << qint64(123450);
        QTest::newRow("not a number") << QVariant("abc") << qint64(0);
        QTest::newRow("missing") << QVariant() << qint64(0);
        // Unlike the missing row, this value is valid, so the keys are sent and hold null. The
        // result is zero either way.
        QTest::newRow("null") << QVariant::fromValue(nullptr) << qint64(0);
        // A QVariant holding true would convert to the number 1; a flag is no amount and must not
        // become one unit of money.
        QTest::newRow("a flag") << QVariant(true) << qint64(0);
    }
    void amounts() {
        QFETCH(QVariant, amount);
        QFETCH(qint64, cents);
        QVariantMap m = recordtest::order41();
        // The same value goes into four different amount keys, so one table proves that they share
        // one reading rule. For the missing row the keys are not inserted at all.
        if (amount.isValid())
            for (const char* key : {"total_amount", "shipping_cost", "buyer_waiting_charges", "cleaning_certificate_fee"})
                m.insert(QLatin1String(key), amount);
        const OrderRecord r = *OrderRecord::read(m);
        QCOMPARE(r.totalAmount, Money::fromMinor(cents));
        QCOMPARE(r.shippingCost, Money::fromMinor(cents));
        QCOMPARE(r.waitingCharges, Money::fromMinor(cents));
        QCOMPARE(r.cleaningCertificateFee, Money::fromMinor(cents));
        // The free function tells an unreadable value by an empty optional. Here that is folded to
        // zero, to match what the record's fields hold.
        QCOMPARE(orders::readAmount(amount).value_or(Money()), Money::fromMinor(cents));
    }

    void totalSpellings() {
        QCOMPARE(OrderRecord::read(recordtest::order41({{"totalAmount", "9.99"}}))->totalAmount, Money::fromMinor(999));
        // When both spellings are sent, total_amount wins: 5 is taken and 9 is ignored.
        QCOMPARE(OrderRecord::read(recordtest::order41({{"total_amount", 5}, {"totalAmount", 9}}))->totalAmount, Money::fromMinor(500));
    }

    void items_data() {
        QTest::addColumn<QVariantMap>("item");
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("quantity");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<qint64>("unitCents");
        QTest::addColumn<qint64>("lineCents");
        QTest::addColumn<std::optional<qint64>>("productId");
        // 3.5 x 2.15 is 7.525, exactly half a cent over 7.52, and is rounded up to 753.
        QTest::newRow("line total from price") << QVariantMap{{"name", "Edam"}, {"quantity", 3.5}, {"unit", "kg"}, {"price", "2.15"},
                                                              {"product_id", 9}}
                                               << "Edam" << 3.5 << "kg" << qint64(215) << qint64(753)
                                               << std::optional<qint64>(9);
        // The sent line total wins over the product: 2 x 10 would be 20.00, but 19.99 stands. The
        // row also covers the second spellings of name, quantity, unit and product id.
        QTest::newRow("line total as sent") << QVariantMap{{"product_name", "Rye"}, {"qty", "2"}, {"unitType", "t"},
                                                           {"price", 10}, {"line_total", "19.99"}, {"productId", "3"}}
                                            << "Rye" << 2.0 << "t" << qint64(1000) << qint64(1999) << std::optional<qint64>(3);
        // The number is taken from the front of the text, with a decimal comma, so 1.5 x 4.00
        // gives 600 cents. The "kg" behind it is dropped and the unit stays empty.
        QTest::newRow("quantity text with a unit") << QVariantMap{{"title", "Oats"}, {"quantity", "1,5 kg"}, {"price", "4,00"}}
                                                   << "Oats" << 1.5 << "" << qint64(400) << qint64(600)
                                                   << std::optional<qint64>();
        // A missing quantity counts as 1 and not 0, while a missing price is zero. The product id
        // stays empty rather than 0.
        QTest::newRow("nothing but a name") << QVariantMap{{"name", "Salt"}} << "Salt" << 1.0 << "" << qint64(0) << qint64(0)
                                            << std::optional<qint64>();
        // The unit is also found under the key the order itself uses for it. 4 x 0.1 must give 40
        // cents, without a trace of the binary fraction.
        QTest::newRow("order unit key") << QVariantMap{{"quantity_unit", "bag"}, {"quantity", 4}, {"price", 0.1}} << ""
                                        << 4.0 << "bag" << qint64(10) << qint64(40) << std::optional<qint64>();
    }
    void items() {
        QFETCH(QVariantMap, item);
        // The text beside the item is there to be skipped: an entry that is no map must not turn
        // into an empty item or spoil the one before it.
        const OrderRecord r = *OrderRecord::read(recordtest::order41({{"items", QVariantList{item, "not an item"}}}));
        // A failed comparison leaves the test function, so first() below is not reached with an
        // empty list.
        QCOMPARE(r.items.size(), 1);
        const orders::OrderItem& i = r.items.first();
        QTEST(i.name, "name");
        QTEST(i.quantity, "quantity");
        QTEST(i.unit, "unit");
        QFETCH(qint64, unitCents);
        QFETCH(qint64, lineCents);
        QCOMPARE(i.unitPrice, Money::fromMinor(unitCents));
        QCOMPARE(i.lineTotal, Money::fromMinor(lineCents));
        QTEST(i.productId, "productId");
    }

    void missingFields() {
        const OrderRecord r = *OrderRecord::read(QVariantMap{{"id", 5}});
        QCOMPARE(r.status, QStringLiteral("pending"));
        // The status falls back to pending, but the text as sent stays empty, so code can still
        // tell a pending order from one that said nothing.
        QVERIFY(r.statusAsSent.isEmpty());
        QVERIFY(r.items.isEmpty());
        QVERIFY(r.totalAmount.isZero());
        // The shipping cost itself would read as zero; this flag is what separates free shipping
        // from a cost that was not named.
        QVERIFY(!r.hasShippingCost);
        QVERIFY(!r.refundAmount);
        QVERIFY(!r.waitingRatePerHour);
        // Free waiting time has a default of 15 minutes, while the hourly rate above stays empty
        // when it is not sent.
        QCOMPARE(r.waitingFreeMinutes, qint64(15));
        QVERIFY(!r.address.available());
        QVERIFY(!r.address.point);
        QVERIFY(!r.terms);
        QVERIFY(!r.hasDriver);
        QVERIFY(!r.isPaid());
        // Absent is a state of its own and not the same as Off, which needs a value that was sent.
        QCOMPARE(r.movanta, OrderRecord::Movanta::Absent);
        QVERIFY(r.securityCode.isEmpty());
        QVERIFY(r.splitFamily.isEmpty());
    }

    void addressAndContacts() {
        // The address arrives as JSON inside a text and is read as a map. It lacks the name, the
        // city and the country, which are then filled from the order's own keys; the first and
        // last name even come in two different spelling styles.
        const OrderRecord r = *OrderRecord::read(recordtest::order41({
            {"address", R"({"id": 12, "street": "Hauptstr.", "house_number": "5", "zip": "10115", "latitude": "52,52", "longitude": 13.4})"},
            {"firstname", "Ada"}, {"last_name", "Lovelace"}, {"city", "Berlin"}, {"country", "DE"},
            {"seller_username", "farm1"}, {"contact_phone", "+49 30 1"}, {"driver_id", "null"},
            {"security_code", "4711"}, {"tracking_number", "TR-1"}}));
        QCOMPARE(r.address.recipient, QStringLiteral("Ada Lovelace"));
        QCOMPARE(r.address.streetLine, QStringLiteral("Hauptstr. 5"));
        QCOMPARE(r.address.postalCode, QStringLiteral("10115"));
        QCOMPARE(r.address.city, QStringLiteral("Berlin"));
        QCOMPARE(r.address.country, QStringLiteral("DE"));
        QCOMPARE(r.address.savedAddressId, std::optional<qint64>(12));
        // The latitude is a text with a decimal comma and the longitude a plain number. Both must
        // be readable for the point to exist.
        QCOMPARE(r.address.point, (std::optional<QPair<double, double>>({52.52, 13.4})));
        QCOMPARE(r.sellerUsername, QStringLiteral("farm1"));
        // No seller name was sent, so the username stands in for it.
        QCOMPARE(r.sellerName, QStringLiteral("farm1"));
        QCOMPARE(r.sellerPhone, QStringLiteral("+49 30 1"));
        // The driver id is the word "null" as a text. It counts as no driver, although the key is
        // there and not empty.
        QVERIFY(!r.hasDriver);
        QCOMPARE(r.securityCode, QStringLiteral("4711"));
        // Without a payload of its own the QR code carries the security code.
        QCOMPARE(r.qrPayload, QStringLiteral("4711"));
        QCOMPARE(r.trackingNumber, QStringLiteral("TR-1"));
    }

    void payment_data() {
        QTest::addColumn<QVariantMap>("more");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("paid");
        QTest::addColumn<bool>("netTerms");
        QTest::addColumn<int>("bank");
        // "succeeded" counts as paid. The bank kind says Sepa even for a card: it is the value of
        // an order that names no other bank details, so it does not prove a bank transfer.
        QTest::newRow("card paid") << QVariantMap{{"payment_method_type", "card"}, {"payment_status", "succeeded"}} << "card"
                                   << true << false << int(orders::BankDetails::Kind::Sepa);
        // No payment type is sent. The presence of the ACH details alone sets both the type and
        // the bank kind.
        QTest::newRow("ach details") << QVariantMap{{"ach_details", QVariantMap{{"virtual_routing_number", "0110"}}}} << "ach"
                                     << false << false << int(orders::BankDetails::Kind::Ach);
        // The type is brought to the short lower-case "wire", and the received flag alone makes
        // the order paid, without any payment status.
        QTest::newRow("wire received") << QVariantMap{{"payment_method_type", "WIRE_TRANSFER"}, {"payment_received", true}}
                                       << "wire" << true << false << int(orders::BankDetails::Kind::Wire);
        // Only a real true counts as received. A text must not mark an order as paid.
        QTest::newRow("received as text is not paid") << QVariantMap{{"payment_received", "true"}} << "" << false << false
                                                      << int(orders::BankDetails::Kind::Sepa);
        // The terms arrive as JSON inside a text. Payment on terms is not payment: the order has
        // net terms and stays unpaid.
        QTest::newRow("net 60") << QVariantMap{{"payment_method_type", "payment_60_days"},
                                               {"payment_terms_details", R"({"due_date": "2026-03-01", "late_fee_schedule": {"first_reminder": {"day": 3, "fee_percent": 0}, "legal_action": {"day": 30, "fee_percent": "5"}}})"}}
                                << "payment_60_days" << false << true << int(orders::BankDetails::Kind::Sepa);
    }
    void payment() {
        QFETCH(QVariantMap, more);
        const OrderRecord r = *OrderRecord::read(recordtest::order41(more));
        QTEST(r.paymentType, "type");
        QTEST(r.isPaid(), "paid");
        QTEST(r.isNetTerms(), "netTerms");
        QTEST(int(r.bank.kind), "bank");
        if (r.terms) {
            QCOMPARE(r.terms->dueDate, QStringLiteral("2026-03-01"));
            QCOMPARE(r.terms->lateFees.size(), 2);
            // A fee of 0 percent is kept as an empty text, so there is nothing to show for the
            // first reminder, while the entry itself stays in the list.
            QCOMPARE(r.terms->lateFees.at(0).feePercent, QString());
            QCOMPARE(r.terms->lateFees.at(1).entry, QStringLiteral("legal_action"));
            QCOMPARE(r.terms->lateFees.at(1).feePercent, QStringLiteral("5"));
        }
        if (r.bank.kind == orders::BankDetails::Kind::Ach)
            QCOMPARE(r.bank.routingNumber, QStringLiteral("0110"));
    }

    // The family may be sent as bare ids, as records or as a mix of both, under several keys. The
    // order's own id, entries without a usable id and repeated ids are left out; the rest keep the
    // order they were sent in.
    void splitFamily_data() {
        QTest::addColumn<QVariantMap>("more");
        QTest::addColumn<QList<qint64>>("ids");
        QTest::addColumn<QStringList>("statuses");
        QTest::newRow("records and ids, self left out")
            << QVariantMap{{"linked_split_orders", QVariantList{41, QVariantMap{{"id", "42"}, {"status", "Shipped"}, {"split_order_part", 2},
                                                                                {"total_amount", "1,234.50"}}, "43"}}}
            << QList<qint64>{42, 43} << QStringList{"Shipped", "pending"};
        // A record that names no status gives an empty one, while a bare id in the other rows
        // gives "pending". The empty text keeps visible that the server described the member but
        // not its status.
        QTest::newRow("other spelling, order_id, no status") << QVariantMap{{"split_family", QVariantList{QVariantMap{{"order_id", 40}}}}}
                                                             << QList<qint64>{40} << QStringList{""};
        QTest::newRow("duplicates once") << QVariantMap{{"split_orders", QVariantList{44, 44, "x"}}} << QList<qint64>{44}
                                         << QStringList{"pending"};
        // A text is not taken apart at its commas; what is not a list gives no members.
        QTest::newRow("not a list") << QVariantMap{{"linked_split_orders", "42,43"}} << QList<qint64>{} << QStringList{};
    }
    void splitFamily() {
        QFETCH(QVariantMap, more);
        QFETCH(QStringList, statuses);
        const OrderRecord r = *OrderRecord::read(recordtest::order41(more));
        // The ids and the members are two views of one list and must match in content and order.
        QTEST(r.splitOrderIds, "ids");
        QStringList seen;
        for (const orders::SplitMember& m : r.splitFamily)
            seen << m.status;
        QCOMPARE(seen, statuses);
        // Only the first row has a member 42 with part and amount. The emptiness is asked first,
        // because first() needs an element.
        if (!r.splitFamily.isEmpty() && r.splitFamily.first().id == 42) {
            QCOMPARE(r.splitFamily.first().part, std::optional<qint64>(2));
            QCOMPARE(r.splitFamily.first().amount, Money::fromMinor(123450));
        }
    }

    // The family as the store holds it: the members it holds as their records, one it does not as
    // a stand-in of its id and named status, parts first; a lone order has none.
    void familyAsHeld_data() {
        QTest::addColumn<QVariantMap>("shown");
        QTest::addColumn<QList<qint64>>("named");
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<QStringList>("statuses");
        // The store holds order 40, which has part 1 and so shows as 40.1 and comes before the
        // shown order's 40.2. The shown order is part of its own family though the store does not
        // hold it.
        QTest::newRow("part with its held root")
            << QVariantMap{{"id", 41}, {"status", "confirmed"}, {"parent_order_id", 40}, {"split_order_part", 2}}
            << QList<qint64>{} << QStringList{"40.1", "40.2"} << QStringList{"delivered", "confirmed"};
        QTest::newRow("a named member not held, no part: last")
            << QVariantMap{{"id", 41}, {"status", "confirmed"}, {"parent_order_id", 40}, {"split_order_part", 2}}
            << QList<qint64>{39} << QStringList{"40.1", "40.2", "39"} << QStringList{"delivered", "confirmed", "pending"};
        // None of the three has a part, so the ids decide: 52 and 51 were sent in falling order
        // and come out rising, after 50.
        QTest::newRow("members the order names")
            << QVariantMap{{"id", 50}, {"status", "accepted"}, {"split_orders", QVariantList{52, 51}}}
            << QList<qint64>{} << QStringList{"50", "51", "52"} << QStringList{"accepted", "pending", "pending"};
        // Here a lone order gives an empty list, not a list of itself, so emptiness can be used to
        // ask whether there is a family at all.
        QTest::newRow("a lone order") << QVariantMap{{"id", 60}, {"status", "accepted"}} << QList<qint64>{} << QStringList{}
                                      << QStringList{};
    }
    void familyAsHeld() {
        QFETCH(QVariantMap, shown);
        QFETCH(QList<qint64>, named);
        OrdersStore* store = OrdersStore::instance();
        store->clear();
        // This is the only order held. It takes its part from split_order_part without having a
        // parent, which leaves its own id as the base of the number.
        store->takeList({QVariantMap{{"id", 40}, {"status", "delivered"}, {"split_order_part", 1}}});
        QList<orders::SplitMember> members;
        for (qint64 id : named)
            members << orders::SplitMember::of(id, QString());
        QStringList numbers, statuses;
        for (const OrderRecord& m : store->family(*OrderRecord::read(shown), members)) {
            numbers << m.displayNumber();
            statuses << m.status;
        }
        QTEST(numbers, "numbers");
        QTEST(statuses, "statuses");
        store->clear();
    }

    // A reply of one order that lags behind a step an earlier reply told keeps that step; an order
    // the server ended shows so at once, and a step on is taken. The list is taken as it says.
    void laggingReplyKeepsTheStep_data() {
        // The "news" column is the number of change signals the reply may cause: none when the
        // earlier step is kept, one when the status moves.
        QTest::addColumn<bool>("list");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("news");
        QTest::newRow("pending behind accepted") << false << "accepted" << "pending" << "accepted" << 0;
        // The driver at the door is a later step than being on the way, so the older message must
        // not move the order back.
        QTest::newRow("in transit behind the driver at the door") << false << "buyer_check_in" << "in_transit" << "buyer_check_in" << 0;
        QTest::newRow("a step on") << false << "accepted" << "in_transit" << "in_transit" << 1;
        // Ending an order is not a step back, whatever it said before: cancelled and, in the next
        // row, rejected are taken at once.
        QTest::newRow("ended") << false << "accepted" << "cancelled" << "cancelled" << 1;
        QTest::newRow("rejected") << false << "confirmed" << "rejected" << "rejected" << 1;
        // The same step back in a single reply would be ignored. The list is taken as it stands,
        // which is how an order can be reopened.
        QTest::newRow("the list reopens a delivered order") << true << "delivered" << "pending" << "pending" << 1;
    }
    void laggingReplyKeepsTheStep() {
        QFETCH(bool, list);
        QFETCH(QString, said);
        QFETCH(QString, reply);
        QFETCH(int, news);
        OrdersStore* store = OrdersStore::instance();
        store->clear();
        store->takeList({recordtest::order41({{"status", said}})});
        // The spy is set up after the first list, so the signal for the order's arrival is not
        // counted as news of the reply.
        QSignalSpy spy(store, &OrdersStore::ordersChanged);
        // takeOrder answers true even when it keeps the earlier step: the reply was read, and
        // whether it changed anything shows in the status and the signal count.
        const QVariantMap answer = recordtest::order41({{"status", reply}});
        if (list)
            store->takeList({answer});
        else
            QVERIFY(store->takeOrder(answer));
        QTEST(store->order(41)->status, "status");
        QCOMPARE(int(spy.size()), news);
        // A kept step stands against the next lagging reply too.
        if (news == 0) {
            store->takeOrder(recordtest::order41({{"status", "pending"}}));
            QTEST(store->order(41)->status, "status");
        }
        store->clear();
    }

    // The answers to the buyer's actions, read once: done or refused with the server's sentence,
    // and what the action brought.
    void closeResult_data() {
        // Only a real true is success. The refund is optional, and the table writes its absence as
        // -1 because 0 could be mistaken for a refund of nothing.
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<qint64>("refundCents");   // -1: none
        QTest::addColumn<bool>("wallet");
        QTest::newRow("refund to the wallet") << QVariantMap{{"success", true}, {"refund", QVariantMap{{"amount", 12.5}, {"method", "wallet"}}}}
                                              << true << "" << qint64(1250) << true;
        // The amount follows the same text rules as the order's amounts. No method is named, so
        // the refund does not count as going to the wallet.
        QTest::newRow("refund as grouped text") << QVariantMap{{"success", true}, {"refund", QVariantMap{{"amount", "1.234,50"}}}}
                                                << true << "" << qint64(123450) << false;
        // A refund of zero is treated as no refund, so nobody is told of money coming back when
        // there is none.
        QTest::newRow("nothing back") << QVariantMap{{"success", true}, {"refund", QVariantMap{{"amount", 0}}}} << true << ""
                                      << qint64(-1) << false;
        QTest::newRow("refused, the message is not this reply's sentence")
            << QVariantMap{{"success", false}, {"error", "Order already shipped"}, {"message", "x"}} << false << "Order already shipped"
            << qint64(-1) << false;
        QTest::newRow("success as text is no success") << QVariantMap{{"success", "true"}} << false << "" << qint64(-1) << false;
    }
    void closeResult() {
        QFETCH(QVariantMap, reply);
        QFETCH(qint64, refundCents);
        const orders::CloseResult r = orders::CloseResult::read(reply);
        QTEST(r.succeeded, "succeeded");
        QTEST(r.refusal, "refusal");
        QCOMPARE(r.refund, refundCents < 0 ? std::nullopt : std::optional<Money>(Money::fromMinor(refundCents)));
        QTEST(r.refundToWallet, "wallet");
    }

    // The id is kept twice, as text and as a number. hasAuction tells only whether the reply
    // brought the auction's record, not whether an id is known.
    void auctionStartResult_data() {
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<bool>("hasAuction");
        QTest::addColumn<QString>("idText");   // "-": none
        QTest::addColumn<qint64>("id");        // 0: none
        QTest::addColumn<QString>("refusal");
        QTest::newRow("the auction's record") << QVariantMap{{"success", true}, {"auction", QVariantMap{{"id", 5}}}} << true << "5"
                                              << qint64(5) << "";
        // The id stands directly in the reply and gives both forms, while hasAuction stays false
        // because there is no record.
        QTest::newRow("the id beside it") << QVariantMap{{"success", true}, {"auction_id", "7"}} << false << "7" << qint64(7) << "";
        // The text survives as sent, but there is no number. Code that needs the number must check
        // it even when a record came along.
        QTest::newRow("an id that is no number") << QVariantMap{{"success", true}, {"auction", QVariantMap{{"id", "A-1"}}}} << true
                                                 << "A-1" << qint64(0) << "";
        // The refusal is taken from "message" here, whereas the answer to closing an order takes
        // its sentence from "error".
        QTest::newRow("refused") << QVariantMap{{"success", false}, {"message", "No capacity"}} << false << "-" << qint64(0)
                                 << "No capacity";
    }
    void auctionStartResult() {
        QFETCH(QVariantMap, reply);
        QFETCH(QString, idText);
        QFETCH(qint64, id);
        const orders::AuctionStartResult r = orders::AuctionStartResult::read(reply);
        QTEST(r.hasAuction, "hasAuction");
        QCOMPARE(r.auctionIdText, idText == u"-" ? std::nullopt : std::optional<QString>(idText));
        QCOMPARE(r.auctionId, id == 0 ? std::nullopt : std::optional<qint64>(id));
        QTEST(r.refusal, "refusal");
    }

    // The id of the remainder may lie inside "split", beside it under another key, or in the
    // remainder's own record. Only the last form also gives a record.
    void splitResult_data() {
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<qint64>("remainderId");   // 0: none
        QTest::addColumn<bool>("record");
        QTest::newRow("inside split") << QVariantMap{{"success", true}, {"split", QVariantMap{{"overflow_order_id", 9}}}} << true
                                      << qint64(9) << false;
        QTest::newRow("the remainder's id as text") << QVariantMap{{"success", true}, {"remainder_order_id", "10"}} << true << qint64(10)
                                                    << false;
        QTest::newRow("the remainder's record")
            << QVariantMap{{"success", true}, {"overflow_order", QVariantMap{{"id", 11}, {"status", "pending"}}}} << true << qint64(11)
            << true;
        QTest::newRow("refused") << QVariantMap{{"success", false}, {"error", "Too small"}} << false << qint64(0) << false;
    }
    void splitResult() {
        QFETCH(QVariantMap, reply);
        QFETCH(qint64, remainderId);
        QFETCH(bool, record);
        const orders::SplitResult r = orders::SplitResult::read(reply);
        QTEST(r.succeeded, "succeeded");
        QCOMPARE(r.remainderOrderId, remainderId == 0 ? std::nullopt : std::optional<qint64>(remainderId));
        QCOMPARE(r.remainderOrder.has_value(), record);
        // With a record the id is taken from it, so both must name the same order.
        if (record)
            QCOMPARE(r.remainderOrder->id, remainderId);
        if (!r.succeeded)
            QCOMPARE(r.refusal, QStringLiteral("Too small"));
    }

    // The list's answer: a list is an answer about the orders (an empty one says "none"); the
    // orders without a usable id are left out; the message rides along for the failure's words.
    void listReply_data() {
        // "listed" and "saidSuccess" are separate answers: the first needs both a true success and
        // a list, the second only the success. An empty list is listed, so it may clear the
        // orders; a missing one must not.
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("saidSuccess");
        QTest::addColumn<QList<qint64>>("ids");
        QTest::addColumn<QString>("message");   // "-": none
        // The record without an id is left out and does not spoil the list around it; the id "4"
        // sent as text counts.
        QTest::newRow("two orders, one without an id")
            << QVariantMap{{"success", true}, {"orders", QVariantList{QVariantMap{{"id", 3}}, QVariantMap{{"status", "x"}}, QVariantMap{{"id", "4"}}}}}
            << true << true << QList<qint64>{3, 4} << "-";
        QTest::newRow("an empty list") << QVariantMap{{"success", true}, {"orders", QVariantList{}}} << true << true << QList<qint64>{}
                                       << "-";
        QTest::newRow("success without a list") << QVariantMap{{"success", true}} << false << true << QList<qint64>{} << "-";
        // A list is there, but success is only a text, so the reply is not taken as an answer
        // about the orders.
        QTest::newRow("success as text") << QVariantMap{{"success", "true"}, {"orders", QVariantList{}}} << false << false
                                         << QList<qint64>{} << "-";
        QTest::newRow("refused with a message") << QVariantMap{{"success", false}, {"message", "Busy"}} << false << false
                                                << QList<qint64>{} << "Busy";
    }
    void listReply() {
        QFETCH(QVariantMap, reply);
        QFETCH(QString, message);
        const orders::ListReply r = orders::ListReply::read(reply);
        QTEST(r.listed, "listed");
        QTEST(r.saidSuccess, "saidSuccess");
        QTEST(r.ids, "ids");
        QCOMPARE(r.message, message == u"-" ? std::nullopt : std::optional<QString>(message));
    }

    // -1 in the table stands for a count that was not readable, which the result holds as an empty
    // optional and not as 0.
    void syncResult_data() {
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<qint64>("updated");   // -1: none
        QTest::addColumn<qint64>("total");     // -1: none
        QTest::newRow("counts") << QVariantMap{{"success", true}, {"updated", 2}, {"total", 5}} << true << qint64(2) << qint64(5);
        QTest::newRow("counts as text") << QVariantMap{{"success", true}, {"updated", "1"}, {"total", "3"}} << true << qint64(1) << qint64(3);
        QTest::newRow("the rate-limited answer") << QVariantMap{{"success", false}, {"message", "Rate limited"}} << false << qint64(-1)
                                                 << qint64(-1);
        // Unreadable counts do not undo the success; they are merely unknown.
        QTest::newRow("no number") << QVariantMap{{"success", true}, {"updated", "some"}, {"total", QVariant()}} << true << qint64(-1)
                                   << qint64(-1);
    }
    void syncResult() {
        QFETCH(QVariantMap, reply);
        QFETCH(qint64, updated);
        QFETCH(qint64, total);
        const orders::SyncResult r = orders::SyncResult::read(reply);
        QTEST(r.succeeded, "succeeded");
        QCOMPARE(r.updated, updated < 0 ? std::nullopt : std::optional<qint64>(updated));
        QCOMPARE(r.total, total < 0 ? std::nullopt : std::optional<qint64>(total));
    }

    // Four states are kept apart. An empty text was sent and so is not Absent, but it says neither
    // on nor off.
    void movanta_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("movanta");
        QTest::newRow("absent") << QVariant() << int(OrderRecord::Movanta::Absent);
        QTest::newRow("one") << QVariant(1) << int(OrderRecord::Movanta::On);
        QTest::newRow("zero text") << QVariant("0") << int(OrderRecord::Movanta::Off);
        QTest::newRow("false") << QVariant(false) << int(OrderRecord::Movanta::Off);
        QTest::newRow("empty text") << QVariant("") << int(OrderRecord::Movanta::EmptyText);
    }
    void movanta() {
        QFETCH(QVariant, value);
        QVariantMap m = recordtest::order41();
        // The row without a value leaves the key out, which is the input that Absent stands for.
        if (value.isValid())
            m.insert("movanta", value);
        QTEST(int(OrderRecord::read(m)->movanta), "movanta");
    }

    // A change made here goes through the store: the record reads it by its own rules, the
    // server's record carries it for the next request, and the store names the one id changed.
    void storeEdit_data() {
        // An edit changes the record and the raw fields together. The last column lists what the
        // raw fields must hold afterwards, in the form the server uses, such as 1 and 0 instead of
        // true and false.
        QTest::addColumn<QVariantMap>("held");
        QTest::addColumn<orders::OrderEdit>("edit");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("hasDriver");
        QTest::addColumn<QString>("driverUsername");
        QTest::addColumn<QString>("auctionStatus");
        QTest::addColumn<int>("movanta");
        QTest::addColumn<QVariantMap>("sentBack");   // keys the server's record holds afterwards
        // The held value is already 1, so an edit that sets movanta to true alone changes nothing;
        // rows that set it to true need another member to count as a change.
        const QVariantMap plain = recordtest::order41({{"movanta", 1}});
        QTest::newRow("driver chosen directly")
            << plain
            << recordtest::edit([](orders::OrderEdit& e) { e.driverId = QStringLiteral("70"); e.driverUsername = QStringLiteral("bob"); e.auctionStatus = QStringLiteral("direct_assigned"); e.movanta = true; })
            << true << "confirmed" << true << "bob" << "direct_assigned" << int(OrderRecord::Movanta::On)
            << QVariantMap{{"driver_id", "70"}, {"auction_status", "direct_assigned"}, {"movanta", 1}};
        // The username is set to a null text, which is a request to empty it: the key is written
        // with a null value. Leaving the member unset would not touch the key.
        QTest::newRow("bid accepted")
            << plain << recordtest::edit([](orders::OrderEdit& e) { e.status = QStringLiteral("accepted"); e.driverId = QStringLiteral("12"); e.driverUsername = QString(); })
            << true << "accepted" << true << "" << "" << int(OrderRecord::Movanta::On)
            << QVariantMap{{"status", "accepted"}, {"driver_id", "12"}, {"driver_username", QVariant()}};
        QTest::newRow("received")
            << plain << recordtest::edit([](orders::OrderEdit& e) { e.status = QStringLiteral("completed"); e.receivedDate = QStringLiteral("2026-03-01T10:00:00"); })
            << true << "completed" << false << "" << "" << int(OrderRecord::Movanta::On)
            << QVariantMap{{"status", "completed"}, {"received_date", "2026-03-01T10:00:00"}};
        QTest::newRow("own shipping")
            << plain << recordtest::edit([](orders::OrderEdit& e) { e.movanta = false; }) << true << "confirmed" << false << "" << ""
            << int(OrderRecord::Movanta::Off) << QVariantMap{{"movanta", 0}};
        // A null id takes the driver away. Both keys stay in the fields with null values, so the
        // next request says so openly instead of leaving them out.
        QTest::newRow("driver gone")
            << recordtest::order41({{"driver_id", 9}, {"driver_username", "ann"}})
            << recordtest::edit([](orders::OrderEdit& e) { e.driverId = QString(); e.driverUsername = QString(); }) << true << "confirmed" << false << ""
            << "" << int(OrderRecord::Movanta::Absent) << QVariantMap{{"driver_id", QVariant()}, {"driver_username", QVariant()}};
        // Each coordinate is written under its short and its long key, so the two spellings cannot
        // disagree later. The value goes in as given, decimal comma included.
        QTest::newRow("points in both spellings")
            << plain << recordtest::edit([](orders::OrderEdit& e) { e.pickupLat = QVariant("48,2"); e.deliveryLng = QVariant(13.4); }) << true << "confirmed"
            << false << "" << "" << int(OrderRecord::Movanta::On)
            << QVariantMap{{"pickup_lat", "48,2"}, {"pickup_latitude", "48,2"}, {"delivery_lng", 13.4}, {"delivery_longitude", 13.4}};
        // The status differs from nothing held, and movanta is on already. The edit is therefore
        // refused as no change, without a signal or a new revision.
        QTest::newRow("what it says already")
            << plain << recordtest::edit([](orders::OrderEdit& e) { e.status = QStringLiteral("Confirmed"); e.movanta = true; }) << false << "confirmed" << false
            << "" << "" << int(OrderRecord::Movanta::On) << QVariantMap{{"status", "Confirmed"}};
        QTest::newRow("nothing asked") << plain << orders::OrderEdit{} << false << "confirmed" << false << "" << ""
                                       << int(OrderRecord::Movanta::On) << QVariantMap{{"movanta", 1}};
    }
    void storeEdit() {
        QFETCH(QVariantMap, held);
        QFETCH(orders::OrderEdit, edit);
        QFETCH(bool, changed);
        QFETCH(QVariantMap, sentBack);
        OrdersStore* store = OrdersStore::instance();
        store->clear();
        QVERIFY(store->takeOrder(held));
        // The revision is noted after the order was taken in, so a rise can only come from the
        // edit below.
        const quint64 before = store->revision();
        QSignalSpy spy(store, &OrdersStore::ordersChanged);
        QSignalSpy actions(store, &OrdersStore::actionNeeded);
        QCOMPARE(store->edit(41, edit), changed);
        QCOMPARE(spy.size(), changed ? 1 : 0);
        // The signal carries the changed ids as its first argument, so listeners can update just
        // those orders.
        if (changed)
            QCOMPARE(spy.first().first().value<QList<qint64>>(), QList<qint64>{41});
        QCOMPARE(store->revision() > before, changed);
        // An edit made here must not raise a call for action, since the user has just acted.
        QCOMPARE(actions.size(), 0);
        const OrderRecord r = *store->order(41);
        QCOMPARE(r.id, qint64(41));
        QTEST(r.status, "status");
        QTEST(r.hasDriver, "hasDriver");
        QTEST(r.driverUsername, "driverUsername");
        QTEST(r.auctionStatus, "auctionStatus");
        QTEST(int(r.movanta), "movanta");
        for (auto it = sentBack.cbegin(); it != sentBack.cend(); ++it) {
            // The presence of the key is checked first, because value() gives an invalid QVariant
            // for a missing key too and would match the rows that expect a null.
            QVERIFY2(r.fields.contains(it.key()), qPrintable(it.key()));
            QCOMPARE(r.fields.value(it.key()), it.value());
        }
        // The edit changed nothing else the order said.
        for (auto it = held.cbegin(); it != held.cend(); ++it)
            if (!sentBack.contains(it.key()) && !(edit.status && it.key() == u"status") && !(edit.movanta && it.key() == u"movanta"))
                QCOMPARE(r.fields.value(it.key()), it.value());
    }

    // An order the store does not hold takes no edit, and the next reply is the server's word
    // again: a reply that still differs from the edited record is news of it.
    void storeEditAndTheNextReply() {
        OrdersStore* store = OrdersStore::instance();
        store->clear();
        QSignalSpy spy(store, &OrdersStore::ordersChanged);
        // The store is empty, so there is nothing to edit: the answer is false, no order is made
        // up from the edit and no signal goes out.
        QVERIFY(!store->edit(41, {.status = QStringLiteral("accepted")}));
        QCOMPARE(spy.size(), 0);
        // This is the first signal, for the order's arrival, and the edit on the next line is the
        // second. The reply after that agrees with the edited record and adds none.
        QVERIFY(store->takeOrder(recordtest::order41()));
        QVERIFY(store->edit(41, {.status = QStringLiteral("accepted")}));
        QVERIFY(store->takeOrder(recordtest::order41({{"status", "accepted"}})));
        QCOMPARE(spy.size(), 2);   // the reply that says what the edit said is no news
        // The reply said accepted: a later one that differs (a step on) is news again.
        QVERIFY(store->takeOrder(recordtest::order41({{"status", "Shipped"}})));
        // Shipped lies beyond accepted, so the rule against lagging replies does not hold it back
        // and the third signal comes.
        QCOMPARE(spy.size(), 3);
        QCOMPARE(store->order(41)->status, QStringLiteral("shipped"));
        store->clear();
    }

    // A reply to a request sent before an edit here tells of the order before it and leaves the
    // edit standing; one sent after it is the server's word.
    void replyAndEditOrder_data() {
        // Both replies say "confirmed" and arrive after the edit to "accepted". Only the moment
        // the request was sent decides which of the two stands.
        QTest::addColumn<bool>("list");
        QTest::addColumn<bool>("askedBefore");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("news");
        QTest::newRow("order, asked before") << false << true << "accepted" << 0;
        // This moves the order back a step and is taken all the same: "accepted" came from an edit
        // here and not from a reply, so it is not protected against a request sent later.
        QTest::newRow("order, asked after") << false << false << "confirmed" << 1;
        QTest::newRow("list, asked before") << true << true << "accepted" << 0;
        QTest::newRow("list, asked after") << true << false << "confirmed" << 1;
    }
    void replyAndEditOrder() {
        QFETCH(bool, list);
        QFETCH(bool, askedBefore);
        QFETCH(int, news);
        OrdersStore* store = OrdersStore::instance();
        store->clear();
        store->takeList({recordtest::order41()});
        // The mark stands for the moment a request is sent. Taken before the edit it makes the
        // reply older than the edit; taken again after it, the reply is newer.
        const quint64 before = store->editMark();
        QVERIFY(store->edit(41, {.status = QStringLiteral("accepted")}));
        const quint64 askedAt = askedBefore ? before : store->editMark();
        QSignalSpy spy(store, &OrdersStore::ordersChanged);
        if (list)
            store->takeList({recordtest::order41()}, askedAt);
        else
            QVERIFY(store->takeOrder(recordtest::order41(), askedAt));
        QTEST(store->order(41)->status, "status");
        QCOMPARE(int(spy.size()), news);
        // Even a list that was asked for too early, and whose record is passed over, leaves the
        // order in its place.
        QCOMPARE(store->listIds(), QList<qint64>{41});
        store->clear();
    }

    // A long list is read on a worker and told apart from what is held there: the store names
    // only the records that changed, came or went, and holds the list in the server's order; a
    // record edited here while the list was read keeps the edit.
    void aLongListTakenOffThreadNamesWhatChanged() {
        OrdersStore* store = OrdersStore::instance();
        store->clear();
        // Ids run downwards from n, so the server's order differs from a sorted one. Ids start at
        // 1, so passing 0 for the changed or skipped id matches no order.
        const auto listOf = [](int n, int changedId, int skippedId) {
            QVariantList list;
            for (int id = n; id >= 1; --id) {
                if (id == skippedId)
                    continue;
                list << QVariantMap{{"id", id}, {"status", id == changedId ? "shipped" : "pending"},
                                    {"total_amount", id}, {"order_date", "2025-01-02T10:00:00Z"}};
            }
            return list;
        };
        const auto take = [&](QVariantList list) {
            bool done = false;
            // The list and the flag are passed as parameters and not captured: parameters are kept
            // with the suspended coroutine, while captures would vanish with this temporary lambda
            // at the end of the statement.
            [](QVariantList l, bool* d) -> QCoro::Task<void> {
                co_await OrdersStore::takeListOffThread(std::move(l));
                *d = true;
            }(std::move(list), &done);
            // Runs the event loop until the task is done. The worker's result has to come back
            // through it, so a plain check here would be too early.
            QTRY_VERIFY(done);
        };
        take(listOf(500, 0, 0));
        QCOMPARE(store->listIds().size(), 500);
        QCOMPARE(store->listIds().first(), qint64(500));
        // Year times 100 plus month: January 2025 gives 202501.
        QCOMPARE(store->order(7)->placedMonth, 202501);
        // The spies start only now, so the arrival of the first 500 orders is not counted.
        QSignalSpy changed(store, &OrdersStore::ordersChanged);
        QSignalSpy list(store, &OrdersStore::listChanged);
        take(listOf(501, 9, 20));   // 501 came, 9 moved on, 20 went
        QCOMPARE(changed.size(), 1);
        QList<qint64> named = changed.first().first().value<QList<qint64>>();
        // The order in which the ids are named is not part of what is promised here, so they are
        // sorted before the comparison.
        std::sort(named.begin(), named.end());
        QCOMPARE(named, (QList<qint64>{9, 20, 501}));
        QCOMPARE(list.size(), 1);
        QCOMPARE(store->order(9)->status, QStringLiteral("shipped"));
        QVERIFY(!store->contains(20));
        // The list ran up to 501 with 20 left out, which makes 500 again. The count alone would
        // hide the change, hence the checks on single ids before it.
        QCOMPARE(store->listIds().size(), 500);
        // The same list again is no news.
        take(listOf(501, 9, 20));
        // The count is still the one from the step before: reading a list anew is no change as
        // long as its records say the same.
        QCOMPARE(changed.size(), 1);
        store->clear();
    }
};

// Makes the application object, whose event loop the off-thread test needs, and runs the private
// slots. The moc file is included after it because the test class is declared in this source file.
QTEST_MAIN(TestOrderRecord)
#include "tst_order_record.moc"
