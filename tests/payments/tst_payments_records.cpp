// The payment methods sheet's records as read from the replies: key spellings, numbers as text and
// values of the wrong kind.

#include <QTest>

#include "payments/values/payment_records.h"

using payments::SavedMethod;
using payments::TopUpReply;
using payments::WalletReply;
using payments::WalletTransaction;
using payments::NetTermsCredit;
using payments::PaymentDefaults;

namespace {

using Opt = std::optional<QString>;

// Builds a reply object from key and value pairs. The map sorts by key, so the order in which a
// row writes its pairs is lost; where one spelling wins over another, that choice comes from the
// reader. A key given twice would keep its last value.
QVariantMap obj(std::initializer_list<std::pair<QString, QVariant>> pairs) {
    QVariantMap m;
    for (const auto& [k, v] : pairs)
        m.insert(k, v);
    return m;
}

// A valid variant that holds a null pointer, which is how Qt hands over a JSON null. It differs
// from QVariant(), which is invalid and stands for no value at all; several tables below check
// both.
QVariant null() { return QVariant::fromValue(nullptr); }

}  // namespace

// addColumn and QFETCH pass values through Qt's meta-type system, so both optional types are
// declared to it. The macro specialises a global template, so it has to stand outside the unnamed
// namespace and before the first use in the class.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qint64>)

class TestPaymentsRecords : public QObject {
    Q_OBJECT

private slots:
    // Card values: the nested card object first, then the flat card_ keys; numbers read as text.
    void cardValues_data() {
        QTest::addColumn<QVariantMap>("method");
        QTest::addColumn<Opt>("brand");
        QTest::addColumn<Opt>("last4");
        QTest::addColumn<Opt>("expMonth");
        QTest::addColumn<Opt>("expYear");
        // Numbers of either width become plain digits: int 3 gives "3" and the 64-bit 2027 gives
        // "2027".
        QTest::newRow("nested") << obj({{"card", obj({{"brand", "visa"}, {"last4", "4242"}, {"exp_month", 3}, {"exp_year", qint64(2027)}})}})
                                << Opt("visa") << Opt("4242") << Opt("3") << Opt("2027");
        // The last four digits are text because their zeros count: "0005" must not turn into 5.
        // The year has no key here and so stays without a value instead of becoming empty text.
        QTest::newRow("flat") << obj({{"card_brand", "amex"}, {"card_last4", "0005"}, {"card_exp_month", "12"}})
                              << Opt("amex") << Opt("0005") << Opt("12") << Opt();
        // The choice between nested and flat is made for each field, not once for the whole
        // object. The brand is taken from the nested card although a flat one exists, while the
        // nested last4 is null and so gives way to the flat "1111".
        QTest::newRow("nested wins, null falls through")
            << obj({{"card", obj({{"brand", "visa"}, {"last4", null()}})}, {"card_brand", "amex"}, {"card_last4", "1111"}})
            << Opt("visa") << Opt("1111") << Opt() << Opt();
        // A text under "card" is neither an object to look into nor a brand. The flat keys are
        // still read, and the number 4242 comes out as "4242".
        QTest::newRow("card not an object") << obj({{"card", "visa"}, {"card_last4", 4242}})
                                            << Opt() << Opt("4242") << Opt() << Opt();
        // A list is refused even when its only entry is a text; it is not unwrapped.
        QTest::newRow("list value is no text") << obj({{"card_brand", QVariantList{"visa"}}}) << Opt() << Opt() << Opt() << Opt();
    }
    // QTEST looks up the expected value by column name and compares it as the type of the actual
    // expression. A column must therefore have exactly the type of the field it is checked
    // against, here an optional text for all four.
    void cardValues() {
        QFETCH(QVariantMap, method);
        const SavedMethod m = SavedMethod::read(method);
        QTEST(m.brand, "brand");
        QTEST(m.last4, "last4");
        QTEST(m.expMonth, "expMonth");
        QTEST(m.expYear, "expYear");
    }

    void methodFields_data() {
        QTest::addColumn<QVariantMap>("method");
        QTest::addColumn<Opt>("id");
        QTest::addColumn<bool>("isDefault");
        QTest::addColumn<std::optional<qint64>>("invoiceOrderId");
        // The id is kept as text whatever its type in the reply, so the number 7 reads as "7".
        QTest::newRow("number id, default true") << obj({{"id", qint64(7)}, {"is_default", true}}) << Opt("7") << true
                                                 << std::optional<qint64>();
        // A numeric 1 counts as true for is_default. The success flag of the replies is stricter:
        // there a 1 is refused.
        QTest::newRow("text id, default 1") << obj({{"id", "pm_1"}, {"is_default", qint64(1)}}) << Opt("pm_1") << true
                                            << std::optional<qint64>();
        // Only the flag's kind decides here: the text "true" leaves the method not default, and
        // the missing id has no value.
        QTest::newRow("default as text is not default") << obj({{"is_default", "true"}}) << Opt() << false << std::optional<qint64>();
        QTest::newRow("null id") << obj({{"id", null()}}) << Opt() << false << std::optional<qint64>();
        QTest::newRow("object id") << obj({{"id", obj({{"x", 1}})}}) << Opt() << false << std::optional<qint64>();
        // An order id may arrive as text, but it is stored as a number, so "42" becomes 42.
        QTest::newRow("order id as text") << obj({{"order_id", "42"}}) << Opt() << false << std::optional<qint64>(42);
        // Several keys can carry the order id, and the first one that holds a whole number is
        // used. 2.5 is not cut to 2 and "x" is not read as 0; both are skipped, 9 is taken, and
        // the 3 under related_order_id is not reached.
        QTest::newRow("fraction and word passed over")
            << obj({{"order_id", 2.5}, {"invoice_order_id", "x"}, {"latest_order_id", qint64(9)}, {"related_order_id", 3}})
            << Opt() << false << std::optional<qint64>(9);
    }
    void methodFields() {
        QFETCH(QVariantMap, method);
        const SavedMethod m = SavedMethod::read(method);
        QTEST(m.id, "id");
        QTEST(m.isDefault, "isDefault");
        QTEST(m.invoiceOrderId, "invoiceOrderId");
    }

    void bankFields() {
        // Each field arrives as a different kind to show that they are read alike: the numbers
        // 3000 and 21000021 become their digits, text stays as it is, and a null gives no value.
        // Type and holder name are plain strings, so they are compared without the optional.
        const SavedMethod m = SavedMethod::read(obj({{"type", "wire"},
                                                     {"iban_last4", 3000},
                                                     {"account_number_last4", "6789"},
                                                     {"routing_number", qint64(21000021)},
                                                     {"swift_bic", null()},
                                                     {"account_holder_name", "Anna Berg"}}));
        QCOMPARE(m.type, QStringLiteral("wire"));
        QCOMPARE(m.ibanLast4, Opt("3000"));
        QCOMPARE(m.accountNumberLast4, Opt("6789"));
        QCOMPARE(m.routingNumber, Opt("21000021"));
        QCOMPARE(m.swiftBic, Opt());
        QCOMPARE(m.accountHolderName, QStringLiteral("Anna Berg"));
        // isCard goes by the type text alone: the second method has no card values whatsoever and
        // still counts as a card.
        QVERIFY(!m.isCard() && SavedMethod::read(obj({{"type", "card"}})).isCard());
        // Reading something that is no object gives a record equal to a default one, so a caller
        // gets an empty method and not an error.
        QCOMPARE(SavedMethod::read(QVariant("not an object")), SavedMethod());
    }

    // Amounts to the cent from numbers and numeric text; anything else is zero, never a guess.
    void transactionAmounts_data() {
        // Each amount is kept as a variant so that one column can hold a number, a text, a flag, a
        // null or nothing. The expected value is in cents: 100 gives 10000.
        QTest::addColumn<QVariant>("amount");
        QTest::addColumn<qint64>("minor");
        QTest::newRow("integer") << QVariant(qint64(100)) << qint64(10000);
        // The sign survives the conversion, so -40.25 becomes -4025 cents.
        QTest::newRow("negative fraction") << QVariant(-40.25) << qint64(-4025);
        // Blanks around a numeric text are ignored: " 3.5 " is 350 cents.
        QTest::newRow("text") << QVariant(" 3.5 ") << qint64(350);
        QTest::newRow("word") << QVariant("ten") << qint64(0);
        // Qt would convert true to the number 1, which would show as one dollar. The reader has to
        // look at the value's kind first, so that a flag counts as no amount.
        QTest::newRow("flag") << QVariant(true) << qint64(0);
        QTest::newRow("null") << null() << qint64(0);
        QTest::newRow("absent") << QVariant() << qint64(0);
    }
    void transactionAmounts() {
        QFETCH(QVariant, amount);
        QVariantMap m;
        // The "absent" row carries an invalid variant, and its key is left out entirely. Inserting
        // it would test a key with an invalid value, which is another case.
        if (amount.isValid())
            m.insert("amount", amount);
        QTEST(WalletTransaction::read(m).amount.minor(), "minor");
    }

    void transactionDays_data() {
        QTest::addColumn<QVariant>("createdAt");
        QTest::addColumn<QDate>("day");
        // Half an hour before midnight UTC stays on the 5th, whatever time zone the machine
        // running the test is in.
        QTest::newRow("UTC") << QVariant("2025-03-05T23:30:00Z") << QDate(2025, 3, 5);
        // 01:00 at two hours ahead of UTC is 23:00 UTC of the evening before, so the day is the
        // 5th although the text says the 6th.
        QTest::newRow("offset counts in UTC") << QVariant("2025-03-06T01:00:00+02:00") << QDate(2025, 3, 5);
        // Without a zone there is nothing to convert from, so the day is taken as it is written.
        QTest::newRow("space, no zone, as written") << QVariant("2025-03-06 01:00:00") << QDate(2025, 3, 6);
        QTest::newRow("date only") << QVariant("2025-12-31") << QDate(2025, 12, 31);
        QTest::newRow("word") << QVariant("yesterday") << QDate();
        // Digits that look like a date do not count when they come as a number; the result is the
        // invalid QDate, the same as for a word or a null.
        QTest::newRow("number") << QVariant(qint64(20250305)) << QDate();
        QTest::newRow("null") << null() << QDate();
    }
    void transactionDays() {
        QFETCH(QVariant, createdAt);
        QTEST(WalletTransaction::read(obj({{"created_at", createdAt}})).createdOn, "day");
    }

    void transactionFields() {
        const WalletTransaction t =
            WalletTransaction::read(obj({{"id", qint64(12)}, {"type", "refund"}, {"description", "Order #12"}}));
        QCOMPARE(t.id, Opt("12"));
        QCOMPARE(t.type, QStringLiteral("refund"));
        QCOMPARE(t.description, Opt("Order #12"));
        // Null for the id or the description gives no value, not an empty text. The wallet card
        // relies on that difference when it decides on a receipt button and a row title.
        const WalletTransaction bare = WalletTransaction::read(obj({{"id", null()}, {"description", null()}}));
        QCOMPARE(bare.id, Opt());
        QCOMPARE(bare.description, Opt());
    }

    // Only success true with a wallet is a wallet; otherwise the server's sentence, never $0.00.
    void walletReplies_data() {
        // The << values must match their column types exactly, hence qint64(0) for the balance but
        // a bare 0 for the count. A plain string literal is stored as a QString, so the failure
        // column needs no wrapping.
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("balance");
        QTest::addColumn<int>("transactions");
        QTest::addColumn<QString>("failure");
        const QVariantList two{obj({{"amount", 1}}), obj({{"amount", 2}})};
        QTest::newRow("balance as number") << obj({{"success", true}, {"wallet", obj({{"balance", 1234.5}})}, {"transactions", two}})
                                           << true << qint64(123450) << 2 << "";
        // The reply has no transactions key, which is read as an empty list and does not spoil the
        // success.
        QTest::newRow("balance as text") << obj({{"success", true}, {"wallet", obj({{"balance", "12.30"}})}}) << true << qint64(1230) << 0
                                         << "";
        // An empty wallet object is still a wallet: the reply is ok with a balance of zero. Only
        // the lack of the object makes it fail, as the "no wallet" row shows.
        QTest::newRow("transactions not a list") << obj({{"success", true}, {"wallet", obj({})}, {"transactions", "x"}}) << true
                                                 << qint64(0) << 0 << "";
        // The text "true" is no success. The balance of 5 in the same reply is dropped and stays
        // at 0, so a caller must look at ok before it shows the balance.
        QTest::newRow("success as text") << obj({{"success", "true"}, {"wallet", obj({{"balance", 5}})}, {"message", "no"}}) << false
                                         << qint64(0) << 0 << "no";
        QTest::newRow("no wallet") << obj({{"success", true}, {"wallet", null()}, {"error", "Wallet missing"}}) << false << qint64(0)
                                   << 0 << "Wallet missing";
        // The wallet reply prefers error to message. The top-up reply below does it the other way
        // round, so the two cannot share one order.
        QTest::newRow("error before message") << obj({{"success", false}, {"error", "E"}, {"message", "M"}}) << false << qint64(0) << 0
                                              << "E";
    }
    void walletReplies() {
        QFETCH(QVariantMap, reply);
        const WalletReply w = WalletReply::read(reply);
        QTEST(w.ok, "ok");
        QTEST(w.balance.minor(), "balance");
        QTEST(int(w.transactions.size()), "transactions");
        QTEST(w.failure, "failure");
    }

    void topUpReplies_data() {
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("balance");   // -1: none
        QTest::addColumn<Opt>("transactionId");
        QTest::addColumn<QString>("failure");
        // A transaction id of 0 is a real id and reads as "0". Treating zero as missing would lose
        // the receipt of that top-up.
        QTest::newRow("all") << obj({{"success", true}, {"balance", "60.10"}, {"transaction_id", qint64(0)}}) << true << qint64(6010)
                             << Opt("0") << "";
        // A balance that cannot be read gives no balance, but the top-up itself still counts as
        // done.
        QTest::newRow("balance a word") << obj({{"success", true}, {"balance", "n/a"}, {"transaction_id", null()}}) << true
                                        << qint64(-1) << Opt() << "";
        // A refused top-up carries no balance even when the reply names one: the 5 is ignored and
        // the row expects -1.
        QTest::newRow("message before error") << obj({{"success", false}, {"message", "M"}, {"error", "E"}, {"balance", 5}}) << false
                                              << qint64(-1) << Opt() << "M";
        QTest::newRow("success 1 is no success") << obj({{"success", qint64(1)}}) << false << qint64(-1) << Opt() << "";
    }
    void topUpReplies() {
        QFETCH(QVariantMap, reply);
        const TopUpReply t = TopUpReply::read(reply);
        QTEST(t.ok, "ok");
        // The optional balance is folded into one number so that it fits a qint64 column. With -1
        // standing for none, no row can expect a balance of minus one cent.
        QTEST(t.balance ? t.balance->minor() : qint64(-1), "balance");
        QTEST(t.transactionId, "transactionId");
        QTEST(t.failure, "failure");
    }

    // The credit's amounts to the cent from numbers and numeric text; the limit is $75,000 unless
    // a number names another.
    void netTermsCredit_data() {
        QTest::addColumn<QVariantMap>("status");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<qint64>("available");
        QTest::addColumn<Opt>("days");
        // With nothing sent, the limit is 7500000 cents, that is $75,000, while used and available
        // are zero.
        QTest::newRow("empty") << QVariantMap() << false << qint64(0) << qint64(7500000) << qint64(0) << Opt();
        // In binary 0.1 + 0.2 is slightly more than 0.3, and the reader must still reach 30 cents.
        // The limit of 1000 is given in dollars and becomes 100000 cents.
        QTest::newRow("numbers") << obj({{"enabled", true}, {"used", 0.1 + 0.2}, {"limit", qint64(1000)}, {"available", 999.7}})
                                 << true << qint64(30) << qint64(100000) << qint64(99970) << Opt();
        // Zero days until due is a value, "0", and is kept apart from no due date at all.
        QTest::newRow("text amounts, days 0") << obj({{"enabled", true}, {"used", "125"}, {"available", "1200.5"}, {"daysUntilDue", qint64(0)}})
                                              << true << qint64(12500) << qint64(7500000) << qint64(120050) << Opt("0");
        // A null limit falls back to the default like a missing one, whereas a used amount that
        // cannot be read becomes zero.
        QTest::newRow("bad values") << obj({{"enabled", "true"}, {"used", "lots"}, {"limit", null()}, {"daysUntilDue", null()}})
                                    << false << qint64(0) << qint64(7500000) << qint64(0) << Opt();
        // A limit of 0 is a number and so replaces the default; testing it for truth would wrongly
        // bring back $75,000. The flag needs a real true, so a 1 leaves the credit disabled.
        QTest::newRow("limit zero, enabled 1") << obj({{"enabled", qint64(1)}, {"limit", qint64(0)}, {"daysUntilDue", "12"}}) << false
                                               << qint64(0) << qint64(0) << qint64(0) << Opt("12");
    }
    void netTermsCredit() {
        QFETCH(QVariantMap, status);
        const NetTermsCredit c = NetTermsCredit::read(status);
        QTEST(c.enabled, "enabled");
        QTEST(c.used.minor(), "used");
        QTEST(c.limit.minor(), "limit");
        QTEST(c.available.minor(), "available");
        QTEST(c.daysUntilDue, "days");
    }

    void defaultsAndRefusals() {
        const PaymentDefaults none = PaymentDefaults::read({});
        QCOMPARE(none.product, QStringLiteral("card"));
        QCOMPARE(none.shipping, QStringLiteral("card"));
        // A numeric id is turned into text, 7 into "7", and a null falls back to "card" just as a
        // missing key does.
        const PaymentDefaults chosen =
            PaymentDefaults::read(obj({{"default_payment_product", qint64(7)}, {"default_payment_shipping", null()}}));
        QCOMPARE(chosen.product, QStringLiteral("7"));
        QCOMPARE(chosen.shipping, QStringLiteral("card"));
        // No value means the reply was not a refusal; its message "Saved" is not reported as one.
        QCOMPARE(payments::refusalOf(obj({{"success", true}, {"message", "Saved"}})), Opt());
        // An empty text is a refusal without a sentence, so callers must test whether there is a
        // value and not whether the text is empty.
        QCOMPARE(payments::refusalOf(obj({{"success", "true"}})), Opt(""));
        QCOMPARE(payments::refusalOf(obj({{"success", false}, {"message", "M"}, {"error", "E"}})), Opt("M"));
        // A reply that says nothing of success is a refusal too.
        QCOMPARE(payments::refusalOf(obj({{"error", "E"}})), Opt("E"));
    }

    // An order of the history: its number, total to the cent from a number or a text, status
    // and date as sent, and its lines; what is missing has its stated default.
    void historyOrders_data() {
        QTest::addColumn<QVariantMap>("order");
        QTest::addColumn<QString>("number");
        QTest::addColumn<qint64>("totalCents");
        QTest::addColumn<QString>("status");
        QTest::addColumn<Opt>("placedAt");
        QTest::addColumn<int>("items");
        // The number the order's card shows: its id, a split part by its family's (not the
        // backend's order_number reference).
        QTest::newRow("order_number, numeric total") << obj({{"order_number", "GR-7"}, {"id", 7}, {"total_amount", 95.7}, {"status", "shipped"},
                                                             {"created_at", "2026-12-01T10:00:00Z"}, {"items", QVariantList{obj({}), obj({})}}})
                                                     << "7" << qint64(9570) << "shipped" << Opt("2026-12-01T10:00:00Z") << 2;
        // The shown number is built from the parent's id and the part, 12 and 2 giving "12.2"; the
        // part's own id 15 does not appear.
        QTest::newRow("a split part") << obj({{"order_number", "GRV-000015"}, {"id", 15}, {"parent_order_id", 12}, {"split_order_part", 2}})
                                      << "12.2" << qint64(0) << "pending" << Opt() << 0;
        // Without created_at the date comes from order_date, and it is kept as the text that was
        // sent. A missing status reads as "pending".
        QTest::newRow("id as number, total as text") << obj({{"id", 12}, {"total_amount", "117.00"}, {"order_date", "2026-12-02"}}) << "12"
                                                     << qint64(11700) << "pending" << Opt("2026-12-02") << 0;
        // Neither addend has an exact binary form, so the sum is only close to 95.7 and has to be
        // rounded to 9570 cents. The id "x" is no number, which gives "N/A".
        QTest::newRow("a binary tail is its cent") << obj({{"id", "x"}, {"total_amount", 66.3 + 29.4}}) << "N/A" << qint64(9570) << "pending" << Opt()
                                                   << 0;
        // The dates are deliberately no dates: placedAt is passed on unparsed, so "a" arrives as
        // "a".
        QTest::newRow("created_at wins over order_date") << obj({{"created_at", "a"}, {"order_date", "b"}}) << "N/A" << qint64(0) << "pending"
                                                         << Opt("a") << 0;
        QTest::newRow("nothing") << QVariantMap() << "N/A" << qint64(0) << "pending" << Opt() << 0;
        QTest::newRow("a total that is no amount") << obj({{"total_amount", "soon"}, {"items", "none"}}) << "N/A" << qint64(0) << "pending"
                                                   << Opt() << 0;
        // A null behaves like a missing key for each of these fields, including the status, which
        // goes back to "pending".
        QTest::newRow("null values") << obj({{"order_number", null()}, {"id", null()}, {"total_amount", null()}, {"status", null()}})
                                     << "N/A" << qint64(0) << "pending" << Opt() << 0;
    }
    void historyOrders() {
        QFETCH(QVariantMap, order);
        const payments::HistoryOrder o = payments::HistoryOrder::read(order);
        QTEST(o.number, "number");
        QTEST(o.total.minor(), "totalCents");
        QTEST(o.status, "status");
        QTEST(o.placedAt, "placedAt");
        // size() is not an int in Qt 6, so it is cast to the column's type; QTEST needs the two to
        // be the same.
        QTEST(int(o.items.size()), "items");
    }

    void historyItems_data() {
        QTest::addColumn<QVariantMap>("item");
        QTest::addColumn<Opt>("name");
        QTest::addColumn<qint64>("quantity");
        QTest::newRow("name and quantity") << obj({{"name", "Oats"}, {"quantity", 3}}) << Opt("Oats") << qint64(3);
        // A fractional quantity is cut, not rounded: 2.7 gives 2.
        QTest::newRow("title and qty, a fraction cut") << obj({{"title", "Rye"}, {"qty", 2.7}}) << Opt("Rye") << qint64(2);
        QTest::newRow("productName, quantity as text") << obj({{"productName", "Oil"}, {"quantity", "4"}}) << Opt("Oil") << qint64(4);
        // An item without a quantity counts as one piece, and its name has no value, so a caller
        // has to supply a text to show.
        QTest::newRow("nothing: one of no name") << QVariantMap() << Opt() << qint64(1);
    }
    void historyItems() {
        QFETCH(QVariantMap, item);
        const payments::HistoryItem i = payments::HistoryItem::read(item);
        QTEST(i.name, "name");
        QTEST(i.quantity, "quantity");
    }

    // The history is its orders only when the server says it succeeded; else its sentence.
    void historyReplies() {
        const payments::HistoryReply ok = payments::HistoryReply::read(
            obj({{"success", true}, {"orders", QVariantList{obj({{"id", 1}}), obj({{"id", 2}})}}}));
        QVERIFY(ok.ok);
        QCOMPARE(ok.orders.size(), 2);
        QCOMPARE(ok.orders[1].number, QStringLiteral("2"));
        // Success without an orders key is a valid, empty history, not a failure.
        const payments::HistoryReply none = payments::HistoryReply::read(obj({{"success", true}}));
        QVERIFY(none.ok && none.orders.isEmpty());
        // The refused reply does contain an order, which must not get through; only its sentence
        // is kept.
        const payments::HistoryReply refused = payments::HistoryReply::read(
            obj({{"success", false}, {"error", "down"}, {"orders", QVariantList{obj({{"id", 1}})}}}));
        QVERIFY(!refused.ok);
        QVERIFY(refused.orders.isEmpty());
        QCOMPARE(refused.failure, QStringLiteral("down"));
        // Success as text is refused here as well, and message is preferred to error.
        QCOMPARE(payments::HistoryReply::read(obj({{"success", "true"}, {"message", "Try later"}, {"error", "x"}})).failure, QStringLiteral("Try later"));
        QVERIFY(!payments::HistoryReply::read({}).ok);
    }
};

// Reading records needs no window, so a core application is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(TestPaymentsRecords)
#include "tst_payments_records.moc"
