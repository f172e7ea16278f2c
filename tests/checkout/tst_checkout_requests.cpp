// The checkout's typed requests: the bodies they send (paid, transfer, terms, split and approval
// orders, payment intents), the order key of a payment run, and the order seam's reading of the
// reply.

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

#include "api/api_test_support.h"
#include "services/order_requests.h"
#include "net_terms/values/net_terms_requests.h"

// Builds order, approval, payment data and payment intent requests from a few shared fixtures and
// compares the bodies they produce with hand-written maps, then sends requests through the service
// calls to a fake HTTP server and checks what went out and how replies are read. The body tests
// need no server: baseOrder gives a fresh order, a row changes one aspect of it, and the result is
// compared as a map or as JSON text. The service tests each create their own ApiFixture, register
// replies before calling, and wait for the result with await, so no server state passes between
// tests. The metatype declarations let the data tables hold these types in QVariant columns, and
// stand at global scope because the macro specialises a Qt template.
Q_DECLARE_METATYPE(checkout::OrderRequest)
Q_DECLARE_METATYPE(checkout::PaymentData)

// Named, not unnamed: the bundle compiles this file together with the checkout's other tests.
namespace checkout_requests_test {

using namespace checkout;
using apitest::obj;

// Stands for a key that is sent with JSON null, which the tests keep apart from a key that is left
// out of the body.
const QVariant kNull = QVariant::fromValue(nullptr);

// The "extra" key is there to show that fields beyond id and address survive reading:
// orderCommonFields looks for it again in the body that goes out.
profile::Address shippedTo() {
    return profile::Address::read(obj({{"id", 4}, {"address", "Main St 5, Boston"}, {"extra", "kept"}}));
}

// One record carries card, IBAN and bank account values together, so the sepa, card and bank rows
// of paymentData can share it. Each row then also shows that a method's data leaves out the other
// methods' values.
SavedPayment savedRecord() {
    return SavedPayment::read(obj({{"id", "pm_7"},
                                   {"type", "card"},
                                   {"last4", "4242"},
                                   {"brand", "visa"},
                                   {"iban_last4", "3000"},
                                   {"account_number_last4", "6789"},
                                   {"account_holder_name", "Mia Farmer"}}));
}

// A line of 3 at 31.90 with 10.00 shipping.
OrderRequest baseOrder() {
    // Values differ from field to field so that a swapped key shows up in the comparisons. The
    // unit is set although an order's item leaves it out, because the approval order's item does
    // send it.
    cart::CartLine line;
    line.productId = 12;
    line.variantIdx = 1;
    line.name = QStringLiteral("Oats");
    line.seller = QStringLiteral("millie");
    line.category = QStringLiteral("Grain");
    line.unit = QStringLiteral("t");
    OrderRequest o;
    o.item = OrderItem::of(line, Money::fromMinor(3190), 3);
    o.shippingAddress = shippedTo();
    // The subtotal is written by hand and not worked out from the item: 3 x 3190 = 9570 minor
    // units, and with 1000 shipping the total is 10570, sent as 105.7. A change to price or
    // quantity above has to be carried over here and into the expected figures of the tests.
    o.subtotal = Money::fromMinor(9570);
    o.shippingCost = Money::fromMinor(1000);
    o.total = o.subtotal + o.shippingCost;
    o.shippingType = QStringLiteral("standard");
    o.status = QStringLiteral("confirmed");
    o.paymentMethodType = QStringLiteral("card");
    return o;
}

// Comparing JSON text ignores which numeric QVariant type holds a value, so an int 1 and a qint64
// 1 match. QJsonDocument takes a map or a list at the top, not a bare number, string or null.
// Callers with such values therefore wrap them in a QVariantList; unwrapped, two different scalars
// would both give empty text and compare equal.
QString compactJson(const QVariant& v) { return QString::fromUtf8(QJsonDocument::fromVariant(v).toJson(QJsonDocument::Compact)); }

// Qt Test runs the private slots as test functions, and a slot whose name ends in _data fills the
// rows for the slot named without that ending. The column names there must match the names given
// to QFETCH, and so must the types.
class TestCheckoutRequests : public QObject {
    Q_OBJECT

private slots:
    // What every order sends, whatever its flow: the line, the address as the server sent it, the
    // amounts as numbers of at most two decimals, no commission.
    void orderCommonFields() {
        const QVariantMap b = baseOrder().body();
        QCOMPARE(b.value("totalAmount").toDouble(), 105.7);
        // QCOMPARE on doubles allows a tiny relative difference, so it would let
        // 105.70000000000002 through. Matching the text up to the following comma or brace proves
        // that the number ends after 105.7.
        QVERIFY(compactJson(b).contains(QRegularExpression(QStringLiteral("\"totalAmount\":105.7[,}]"))));
        QVERIFY(compactJson(b).contains(QRegularExpression(QStringLiteral("\"subtotal\":95.7[,}]"))));
        QCOMPARE(b.value("shipping_cost").toDouble(), 10.0);
        QCOMPARE(b.value("platform_commission").toDouble(), 0.0);
        // With no commission the seller's amount is the whole total, shipping included: 95.7 +
        // 10.0 = 105.7. The approval order differs here, since its sellerAmount is the subtotal
        // alone.
        QCOMPARE(b.value("seller_amount").toDouble(), 105.7);
        QCOMPARE(b.value("commission_rate").toDouble(), 0.0);
        QCOMPARE(b.value("shippingAddress").toMap().value("extra").toString(), QStringLiteral("kept"));
        QCOMPARE(b.value("status").toString(), QStringLiteral("confirmed"));
        QCOMPARE(b.value("payment_method_type").toString(), QStringLiteral("card"));
        QCOMPARE(b.value("shipping_type").toString(), QStringLiteral("standard"));
        const QVariantList items = b.value("items").toList();
        QCOMPARE(items.size(), 1);
        // The whole map is compared, so an added key fails as surely as a missing one. The
        // product's number goes out twice, as id and as productId.
        QCOMPARE(items.first().toMap(), obj({{"id", qint64(12)},
                                             {"productId", qint64(12)},
                                             {"name", "Oats"},
                                             {"price", 31.9},
                                             {"quantity", 3.0},
                                             {"seller", "millie"},
                                             {"category", "Grain"},
                                             {"variantIdx", qint64(1)}}));
    }

    // Each flow adds its own keys and no other's.
    void orderFlowFields_data() {
        QTest::addColumn<OrderRequest>("order");
        QTest::addColumn<QVariantMap>("expected");   // key -> value (compared as JSON)
        QTest::addColumn<QStringList>("absent");
        // Keys are grouped by the flow that adds them, so a row can name whole groups that must be
        // missing. A new flow key belongs in one of these groups, otherwise the plain row won't
        // notice it leaking into ordinary orders.
        const QStringList paidKeys{"paymentMethodId", "payment_status", "requires_cleaning_certificate", "cleaning_certificate_fee"};
        const QStringList splitKeys{"split_order", "split_order_part", "parent_order_id"};
        const QStringList otherKeys{"ach_details", "wire_details", "sepa_details", "payment_due_date", "payment_terms_details",
                                    "business_info", "paymentIntentId"};

        OrderRequest plain = baseOrder();
        QTest::newRow("plain") << plain << QVariantMap{} << (paidKeys + splitKeys + otherKeys);

        OrderRequest saved = baseOrder();
        // The certificate flag goes out as the number 1, not as true, and the fee of 2550 minor
        // units as 25.5. The payment reference is a field of the order itself, outside Paid, which
        // is why it is set separately.
        saved.paid = OrderRequest::Paid{.paymentMethodId = savedRecord().id, .paymentStatus = QStringLiteral("paid"),
                                        .cleaningCertificate = true, .cleaningCertificateFee = Money::fromMinor(2550)};
        saved.paymentIntentId = QStringLiteral("pi_9");
        QTest::newRow("paid saved card") << saved
                                         << obj({{"paymentMethodId", "pm_7"}, {"payment_status", "paid"},
                                                 {"requires_cleaning_certificate", 1}, {"cleaning_certificate_fee", 25.5},
                                                 {"paymentIntentId", "pi_9"}})
                                         << splitKeys;

        OrderRequest newCard = baseOrder();
        // An empty method id is still sent, as null. The certificate fields are left at their
        // defaults and must appear as 0 and 0, so a paid order carries all four paid keys whatever
        // was chosen.
        newCard.paid = OrderRequest::Paid{.paymentMethodId = {}, .paymentStatus = QStringLiteral("pending")};
        QTest::newRow("paid without a saved method")
            << newCard
            << obj({{"paymentMethodId", kNull}, {"payment_status", "pending"}, {"requires_cleaning_certificate", 0},
                    {"cleaning_certificate_fee", 0}})
            << QStringList{"business_info"};

        OrderRequest business = newCard;
        netterms::BusinessInfo info;
        info.businessName = QStringLiteral("Acme");
        business.businessInfo = info;
        // Nothing is listed as expected because orderFlowFields checks business_info for each row
        // against the request's own businessInfo.
        QTest::newRow("paid with a business") << business << QVariantMap{} << QStringList{};

        OrderRequest first = baseOrder();
        // A first part has no parent yet, and its body leaves parent_order_id out altogether
        // instead of sending null.
        first.split = SplitPart{.part = 1, .parentId = std::nullopt};
        QTest::newRow("split first") << first << obj({{"split_order", 1}, {"split_order_part", 1}})
                                     << QStringList{"parent_order_id"};
        OrderRequest second = baseOrder();
        second.split = SplitPart{.part = 2, .parentId = 501};
        QTest::newRow("split second") << second << obj({{"split_order", 1}, {"split_order_part", 2}, {"parent_order_id", 501}})
                                      << QStringList{};
        OrderRequest orphan = baseOrder();
        // For a later part the missing parent is sent as null, unlike the first part, where the
        // key is absent. The part number decides between the two: part 1 drops the key, part 3
        // keeps it.
        orphan.split = SplitPart{.part = 3, .parentId = std::nullopt};
        QTest::newRow("split parent not an integer") << orphan << obj({{"split_order_part", 3}, {"parent_order_id", kNull}})
                                                     << QStringList{};

        // The values are positional: routing number, account number, IBAN, holder, as the expected
        // details below show. All three rails share this account, so each row proves that its rail
        // picks out its own numbers.
        const bank_transfer::TransferAccount account{"110000000", "000123456789", "DE89370400440532013000", "Mia", std::nullopt};
        const QString due = QStringLiteral("2026-01-06T09:00:00.000");
        OrderRequest ach = baseOrder();
        // The due date goes out twice for this rail, at the top level and inside ach_details. The
        // customer's own numbers were not given and are sent as empty strings, not as null.
        ach.transfer = TransferTerms{.rail = bank_transfer::Rail::Ach, .account = account, .dueDate = due};
        QTest::newRow("transfer ach")
            << ach
            << obj({{"payment_due_date", due},
                    {"ach_details", obj({{"virtual_account_number", "000123456789"}, {"virtual_routing_number", "110000000"},
                                         {"account_holder", "Mia"}, {"customer_account_number", ""},
                                         {"customer_routing_number", ""}, {"transfer_due_date", due}})}})
            << (paidKeys + QStringList{"wire_details", "sepa_details", "payment_terms_details"});
        OrderRequest wire = baseOrder();
        // The same due date is handed in, yet a wire order sends it nowhere: the top-level key
        // must be absent, and since wire_details is compared as a whole, a transfer_due_date
        // inside it would fail too.
        wire.transfer = TransferTerms{.rail = bank_transfer::Rail::Wire, .account = account, .dueDate = due};
        QTest::newRow("transfer wire")
            << wire
            << obj({{"wire_details", obj({{"virtual_account_number", "000123456789"}, {"virtual_routing_number", "110000000"},
                                          {"account_holder", "Mia"}, {"customer_account_number", ""},
                                          {"customer_routing_number", ""}})}})
            << QStringList{"payment_due_date", "ach_details"};
        OrderRequest sepa = baseOrder();
        // This rail sends the IBAN in place of the account and routing numbers, and repeats the
        // due date in both places as the ach rail does.
        sepa.transfer = TransferTerms{.rail = bank_transfer::Rail::Sepa, .account = account, .dueDate = due};
        QTest::newRow("transfer sepa")
            << sepa
            << obj({{"payment_due_date", due},
                    {"sepa_details", obj({{"virtual_iban", "DE89370400440532013000"}, {"account_holder", "Mia"},
                                          {"customer_iban", ""}, {"transfer_due_date", due}})}})
            << QStringList{"ach_details"};

        OrderRequest terms = baseOrder();
        // Placing on 4 January 2026 at 09:00 with 30 days gives 3 February at 09:00, and the fee
        // of 123 minor units becomes 1.23. Both are checked in orderFlowFields, so the expected
        // map stays empty. The due date belongs in payment_terms_details, hence payment_due_date
        // among the absent keys.
        terms.terms = netterms::TermsDetails{.termDays = 30,
                                             .placed = QDateTime(QDate(2026, 1, 4), QTime(9, 0)),
                                             .businessInfo = std::nullopt,
                                             .overLimitFee = Money::fromMinor(123),
                                             .isOverLimit = true,
                                             .account = {}};
        QTest::newRow("terms") << terms << QVariantMap{} << (paidKeys + QStringList{"ach_details", "payment_due_date"});
    }
    void orderFlowFields() {
        QFETCH(OrderRequest, order);
        QFETCH(QVariantMap, expected);
        QFETCH(QStringList, absent);
        const QVariantMap b = order.body();
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            // The key's presence has to be checked first. A missing key yields an invalid
            // QVariant, which turns into JSON null, so the comparison below would pass by mistake
            // in the rows that expect null.
            QVERIFY2(b.contains(it.key()), qPrintable(it.key()));
            QCOMPARE(compactJson(QVariantList{b.value(it.key())}), compactJson(QVariantList{it.value()}));
        }
        for (const QString& key : absent)
            QVERIFY2(!b.contains(key), qPrintable(key));
        // Comparing two booleans tests both directions in each row: the key is there when the
        // request has business info and missing when it has none. The terms check below works the
        // same way.
        QCOMPARE(b.contains("business_info"), order.businessInfo.has_value());
        if (order.businessInfo)
            QCOMPARE(b.value("business_info").toMap().value("business_name").toString(), order.businessInfo->businessName);
        QCOMPARE(b.contains("payment_terms_details"), order.terms.has_value());
        // The figures here are those of the "terms" row, the one row that sets terms. A second row
        // with other terms would need its expected values as columns.
        if (order.terms) {
            const QVariantMap d = b.value("payment_terms_details").toMap();
            QCOMPARE(d.value("term_days").toInt(), 30);
            QCOMPARE(d.value("over_limit_fee").toDouble(), 1.23);
            QCOMPARE(d.value("due_date").toString(), QStringLiteral("2026-02-03T09:00:00.000"));
        }
    }

    // A run's order key follows the part and the body: a retry of the same request repeats it, a
    // changed body (another address, another reference) is a request of its own.
    void orderKey() {
        // The key is built as run, "-order-", part and a 16-character tail, and the checks vary
        // one input at a time to show that each of them changes the result.
        const OrderRequest order = baseOrder();
        const QByteArray key = orderRequestKey(QStringLiteral("run-1"), 0, order);
        QVERIFY(key.startsWith("run-1-order-0-"));
        QCOMPARE(key.size(), QByteArray("run-1-order-0-").size() + 16);
        // The order is built anew instead of reused, so equality shows that the key depends on the
        // request's contents and not on the object. This holds only while the body has nothing in
        // it that varies from call to call, such as a time or a random value.
        QCOMPARE(orderRequestKey(QStringLiteral("run-1"), 0, baseOrder()), key);
        QVERIFY(orderRequestKey(QStringLiteral("run-1"), 1, order) != key);
        QVERIFY(orderRequestKey(QStringLiteral("run-2"), 0, order) != key);
        OrderRequest referenced = order;
        // Only the reference differs from the first order, so the prefix stays the same and the
        // change has to show in the tail.
        referenced.paymentIntentId = QStringLiteral("pi_1");
        QVERIFY(orderRequestKey(QStringLiteral("run-1"), 0, referenced) != key);
    }

    void approvalOrder_data() {
        QTest::addColumn<QString>("shippingType");
        QTest::addColumn<int>("movanta");
        QTest::newRow("movanta") << "movanta" << 1;
        QTest::newRow("standard") << "standard" << 0;
    }
    void approvalOrder() {
        QFETCH(QString, shippingType);
        QFETCH(int, movanta);
        const OrderRequest base = baseOrder();
        // No total is given: the 105.7 expected below comes from the request adding 9570 and 1000
        // minor units. Apart from the shipping type, both rows use the same values, so the flag
        // can follow nothing else.
        ApprovalOrderRequest a{.item = base.item, .shippingAddress = shippedTo(), .subtotal = base.subtotal,
                               .shippingCost = base.shippingCost, .shippingType = shippingType, .groupId = 9};
        const QVariantMap b = a.body();
        QCOMPARE(b.value("movanta").toInt(), movanta);
        QCOMPARE(b.value("totalAmount").toDouble(), 105.7);
        QCOMPARE(b.value("productSubtotal").toDouble(), 95.7);
        QCOMPARE(b.value("sellerAmount").toDouble(), 95.7);
        QCOMPARE(b.value("shippingCost").toDouble(), 10.0);
        QCOMPARE(b.value("groupId").toLongLong(), 9);
        QCOMPARE(b.value("status").toString(), QStringLiteral("approval_requested"));
        QCOMPARE(b.value("payment_method_type").toString(), QStringLiteral("approval_request"));
        // Checking the type tells a null that was put in the body from a missing key, whose value
        // would be an invalid QVariant of unknown type.
        QCOMPARE(b.value("paymentIntentId").typeId(), QMetaType::Nullptr);
        // This item has its own shape: it uses seller_username where the order's item uses seller,
        // adds the unit, and has neither productId nor category.
        QCOMPARE(b.value("items").toList().value(0).toMap(),
                 obj({{"id", qint64(12)}, {"name", "Oats"}, {"quantity", 3.0}, {"price", 31.9}, {"unit", "t"},
                      {"seller_username", "millie"}, {"variantIdx", qint64(1)}}));
        // The same item takes a third shape here, with product_id and product_name and without
        // unit or variant. The address is left empty because the item list doesn't depend on it.
        PurchaseApprovalRequest p{.groupId = 9, .items = {base.item}, .shippingAddress = std::nullopt};
        QCOMPARE(p.itemsBody(), (QVariantList{obj({{"product_id", qint64(12)}, {"product_name", "Oats"}, {"quantity", 3.0},
                                                    {"price", 31.9}, {"seller_username", "millie"}})}));
    }

    // The payment data of each method: a saved record's values as the server sent them, null
    // where nothing was chosen or sent.
    void paymentData_data() {
        QTest::addColumn<PaymentData>("data");
        QTest::addColumn<QVariant>("expected");
        const SavedPayment s = savedRecord();
        // Payment data with nothing set has no object at all; its body is null itself, and for
        // that reason the comparison wraps both sides in a list.
        QTest::newRow("none") << PaymentData{} << kNull;
        QTest::newRow("new card") << PaymentData::newCard({"4242 4242", "12/30", "123", "Mia"})
                                  << QVariant(obj({{"type", "new_card"}, {"card_number", "4242 4242"}, {"expiry_date", "12/30"},
                                                   {"cvv", "123"}, {"cardholder_name", "Mia"}}));
        QTest::newRow("saved card") << PaymentData::savedCard(s)
                                    << QVariant(obj({{"type", "saved_card"}, {"saved_card_id", "pm_7"}, {"last4", "4242"},
                                                     {"brand", "visa"}}));
        // With no record chosen the keys stay in the body with null values, so the shape sent is
        // the same as for a chosen card.
        QTest::newRow("no saved card") << PaymentData::savedCard(std::nullopt)
                                       << QVariant(obj({{"type", "saved_card"}, {"saved_card_id", kNull}, {"last4", kNull},
                                                        {"brand", kNull}}));
        // The id is a number here and must go out as the number 7, not as the text "7". One value
        // arrives as null and the brand doesn't arrive at all, and both end up as null.
        SavedPayment bare = SavedPayment::read(obj({{"id", 7}, {"last4", kNull}}));
        QTest::newRow("saved card, values not sent")
            << PaymentData::savedCard(bare)
            << QVariant(obj({{"type", "saved_card"}, {"saved_card_id", 7}, {"last4", kNull}, {"brand", kNull}}));
        QTest::newRow("sepa") << PaymentData::sepa(s)
                              << QVariant(obj({{"type", "sepa"}, {"payment_method_id", "pm_7"}, {"iban_last4", "3000"},
                                               {"account_holder_name", "Mia Farmer"}}));
        // The name passed in becomes the type, and ach and wire share the same keys. The next row
        // combines the other name with an empty choice to cover both.
        QTest::newRow("ach") << PaymentData::bankAccount("ach", s)
                             << QVariant(obj({{"type", "ach"}, {"payment_method_id", "pm_7"}, {"account_number_last4", "6789"},
                                              {"account_holder_name", "Mia Farmer"}}));
        QTest::newRow("wire, none chosen")
            << PaymentData::bankAccount("wire", std::nullopt)
            << QVariant(obj({{"type", "wire"}, {"payment_method_id", kNull}, {"account_number_last4", kNull},
                             {"account_holder_name", kNull}}));
        QTest::newRow("type only") << PaymentData::typeOnly("google_pay") << QVariant(obj({{"type", "google_pay"}}));
    }
    void paymentData() {
        QFETCH(PaymentData, data);
        QFETCH(QVariant, expected);
        QCOMPARE(compactJson(QVariantList{data.body()}), compactJson(QVariantList{expected}));
    }

    void paymentIntent_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("sentEmail");
        QTest::newRow("buyer's e-mail, keyed") << "mia@farm.example" << "k-1" << "mia@farm.example";
        // Both fallbacks are tested in one row: an empty e-mail is replaced by a fixed default
        // address, while an empty key gets no replacement and is left out.
        QTest::newRow("no e-mail, no key") << "" << "" << "customer@granivo.app";
    }
    void paymentIntent() {
        QFETCH(QString, email);
        QFETCH(QString, key);
        QFETCH(QString, sentEmail);
        // The line count ends up in two places, the description ("2 items") and the metadata. The
        // method and the data's type differ on purpose in this setup, so payment_method is seen to
        // come from the method field.
        PaymentIntentRequest r{.amount = Money::fromMinor(10570), .method = QStringLiteral("card"),
                               .data = PaymentData::typeOnly("stripe"), .customerEmail = email, .lineCount = 2,
                               .shippingCost = Money::fromMinor(1000), .idempotencyKey = key};
        const QVariantMap b = r.body();
        QVERIFY(compactJson(b).contains(QRegularExpression(QStringLiteral("\"amount\":105.7[,}]"))));
        QCOMPARE(b.value("currency").toString(), QStringLiteral("usd"));
        QCOMPARE(b.value("payment_method").toString(), QStringLiteral("card"));
        QCOMPARE(b.value("customer_email").toString(), sentEmail);
        QCOMPARE(b.value("description").toString(), QStringLiteral("Granivo Order - 2 items"));
        // Metadata values are text, not numbers, and amounts in it keep one decimal when they are
        // whole: 1000 minor units read "10.0", whereas the amounts elsewhere in the body are plain
        // JSON numbers.
        QCOMPARE(b.value("metadata").toMap(),
                 obj({{"order_items_count", "2"}, {"shipping_cost", "10.0"}, {"commission_rate", "0.0"}}));
        QCOMPARE(b.contains("idempotency_key"), !key.isEmpty());
        if (!key.isEmpty())
            QCOMPARE(b.value("idempotency_key").toString(), key);
    }

    // The order seam: the body and key it sends, and the created order's id read from the reply
    // (text only; anything else is a failure for a paid order and no id for a transfer).
    void placedOrder_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<QString>("id");   // empty: none
        // The four replies all report success with a 2xx status, so the id alone decides the
        // outcome. A numeric 501 is not converted to text; it counts as no id, just like null or a
        // missing key.
        QTest::newRow("text id") << 201 << obj({{"success", true}, {"orderId", "501"}}) << "501";
        QTest::newRow("number id") << 201 << obj({{"success", true}, {"orderId", 501}}) << "";
        QTest::newRow("null id") << 201 << obj({{"success", true}, {"orderId", kNull}}) << "";
        QTest::newRow("no id") << 200 << obj({{"success", true}}) << "";
    }
    void placedOrder() {
        QFETCH(int, status);
        QFETCH(QVariantMap, reply);
        QFETCH(QString, id);
        apitest::ApiFixture api;
        // One registered reply has to answer two requests, the paid order and the transfer order
        // posted further down.
        api.server.on("POST", apitest::ApiFixture::api("/orders/create"), FakeHttpServer::Reply::json(status, reply));
        const OrderRequest order = baseOrder();
        if (id.isEmpty()) {
            // The order may well exist on the server at this point, but without an id a paid order
            // is reported as a failure.
            QVERIFY_THROWS_EXCEPTION(ApiException, apitest::await(placeOrder(order, "tok", "key-1")));
        } else {
            QCOMPARE(apitest::await(placeOrder(order, "tok", "key-1")), id);
        }
        // Taken before the transfer order is posted, because after that the last request would be
        // a different one. The request is examined for the failing rows as well, since the body
        // and headers go out before the reply is read.
        const FakeHttpServer::Request sent = api.server.lastRequest();
        // The expected body goes through JSON text and back, so its numbers and nulls have the
        // same types as those parsed from the request.
        QCOMPARE(sent.jsonObject(), QJsonDocument::fromJson(QJsonDocument::fromVariant(order.body()).toJson()).toVariant().toMap());
        QCOMPARE(sent.header("Idempotency-Key"), QByteArray("key-1"));
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer tok"));
        // The same reply that makes placeOrder throw gives an empty optional here, so a caller
        // placing a transfer order must be ready for success without an id.
        const std::optional<QString> transfer = apitest::await(placeTransferOrder(order, "tok", "key-1"));
        QCOMPARE(transfer.value_or(QString()), id);
    }

    // A refused order is the server's failure, never an order.
    void refusedOrder() {
        apitest::ApiFixture api;
        api.server.on("POST", apitest::ApiFixture::api("/orders/create"),
                      FakeHttpServer::Reply::json(500, obj({{"message", "Out of stock"}})));
        // The key is left out of this call, which shows it is optional for a paid order. The
        // transfer call below throws too: its tolerance covers a missing id, not an error status.
        QVERIFY_THROWS_EXCEPTION(ApiException, apitest::await(placeOrder(baseOrder(), "tok")));
        QVERIFY_THROWS_EXCEPTION(ApiException, apitest::await(placeTransferOrder(baseOrder(), "tok", "key-1")));
    }

    // The payment seam sends the key in the body and as the request's key, and a declined card
    // is thrown with its status.
    void payment() {
        apitest::ApiFixture api;
        const QString path = apitest::ApiFixture::api("/stripe/create-payment-intent");
        // Replies are queued because the same path must answer differently in turn: the first
        // charge succeeds and the second is declined. The calls below rely on that order.
        api.server.enqueue("POST", path,
                           FakeHttpServer::Reply::json(200, obj({{"success", true},
                                                                 {"paymentIntent", obj({{"payment_intent_id", "pi_1"},
                                                                                        {"client_secret", "cs"}})}})));
        api.server.enqueue("POST", path, FakeHttpServer::Reply::json(402, obj({{"message", "Card declined"}})));
        // Neither the payment data nor an e-mail is set, so the checks below rest on the key and
        // the reply alone. The same request is sent twice.
        PaymentIntentRequest r{.amount = Money::fromMinor(500), .method = QStringLiteral("card"), .idempotencyKey = "k-9"};
        const PaymentCharge charge = apitest::await(createPayment(r, "tok"));
        QCOMPARE(charge.reference(), QStringLiteral("pi_1"));
        QCOMPARE(api.server.lastRequest().header("Idempotency-Key"), QByteArray("k-9"));
        QCOMPARE(api.server.lastRequest().jsonObject().value("idempotency_key").toString(), QStringLiteral("k-9"));
        // A try block is used instead of the throwing macro because the exception's status has to
        // be read. QFAIL is reached when the call returns normally, so a decline that throws
        // nothing can't pass unnoticed.
        try {
            apitest::await(createPayment(r, "tok"));
            QFAIL("a declined card was taken as paid");
        } catch (const ApiException& e) {
            QCOMPARE(e.status(), 402);
        }
    }

    // The wallet option's balance: a figure only from a successful reply whose balance reads.
    void walletBalance_data() {
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<qint64>("minor");   // -1: unknown
        // Balances arrive in whole currency units and are kept in minor units: 12.5 becomes 1250,
        // and the text "7.25" in the next row becomes 725.
        QTest::newRow("number") << obj({{"success", true}, {"wallet", obj({{"balance", 12.5}})}}) << qint64(1250);
        QTest::newRow("text") << obj({{"success", true}, {"wallet", obj({{"balance", "7.25"}})}}) << qint64(725);
        QTest::newRow("not text or number") << obj({{"success", true}, {"wallet", obj({{"balance", QVariantList{}}})}}) << qint64(-1);
        QTest::newRow("no wallet") << obj({{"success", true}}) << qint64(-1);
        QTest::newRow("said no") << obj({{"success", false}, {"wallet", obj({{"balance", 5}})}}) << qint64(-1);
        // Success has to be the boolean true. A 1 is refused even though the balance beside it is
        // readable.
        QTest::newRow("success as 1") << obj({{"success", 1}, {"wallet", obj({{"balance", 5}})}}) << qint64(-1);
    }
    void walletBalance() {
        QFETCH(QVariantMap, reply);
        QFETCH(qint64, minor);
        apitest::ApiFixture api;
        // The balance call takes no token argument, so the test signs in first.
        api.signIn();
        api.server.on("GET", apitest::ApiFixture::api("/wallet"), FakeHttpServer::Reply::json(200, reply));
        const std::optional<Money> balance = apitest::await(fetchWalletBalance());
        // An unknown balance is mapped to -1 so that it can't be confused with an empty wallet,
        // whose balance would be 0. Each reply has status 200, so the unknown cases come back as
        // an empty optional and not as an exception.
        QCOMPARE(balance ? balance->minor() : qint64(-1), minor);
    }

    // The checkout's and the terms sheets' reads answer the records their readers make, and a
    // read that fails stays a failure.
    void reads() {
        apitest::ApiFixture api;
        api.signIn();
        // One id is text and the other a number, so the list shows that a record with either kind
        // is kept, in the order sent.
        api.server.on("GET", apitest::ApiFixture::api("/stripe/payment-methods"),
                      FakeHttpServer::Reply::json(200, obj({{"success", true},
                                                            {"paymentMethods", QVariantList{obj({{"id", "pm_1"}, {"type", "sepa"}}),
                                                                                            obj({{"id", 2}, {"type", "card"}})}}})));
        const QList<SavedPayment> methods = apitest::await(fetchSavedPayments());
        QCOMPARE(methods.size(), 2);
        QCOMPARE(methods.at(0).idText().value_or(QString()), QStringLiteral("pm_1"));
        QCOMPARE(methods.at(1).type, QStringLiteral("card"));

        api.server.on("GET", apitest::ApiFixture::api("/stripe/monthly-payment-terms-usage"),
                      FakeHttpServer::Reply::json(200, obj({{"success", true}, {"total_usage", 1200.5}})));
        const netterms::TermsUsage usage = apitest::await(netterms::fetchTermsUsage("tok"));
        QVERIFY(usage.succeeded);
        // The usage of 1200.5 is read as 120050 minor units. A missing total would fall back to a
        // default Money and fail the comparison.
        QCOMPARE(usage.total.value_or(Money()).minor(), 120050);

        api.server.on("POST", apitest::ApiFixture::api("/stripe/generate-virtual-account"),
                      FakeHttpServer::Reply::json(200, obj({{"success", true}, {"iban", "DE89370400440532013000"}})));
        const bank_transfer::VirtualAccount account =
            apitest::await(bank_transfer::generateVirtualAccount("tok", "sepa", "Mia", "mia@farm.example", "DE"));
        QCOMPARE(account.iban.value_or(QString()), QStringLiteral("DE89370400440532013000"));
        QCOMPARE(api.server.lastRequest().jsonObject().value("country").toString(), QStringLiteral("DE"));

        // The DUNS number is sent without the blanks around it, under the country's code.
        api.server.on("POST", apitest::ApiFixture::api("/stripe/submit-business-verification"),
                      FakeHttpServer::Reply::json(200, obj({{"success", true}, {"status", "approved"}})));
        netterms::BusinessFields typed;
        typed.businessName = QStringLiteral("Acme");
        typed.duns = QStringLiteral("  123456789 ");
        const netterms::BusinessVerificationResult verified =
            apitest::await(netterms::submitBusinessVerification("tok", typed, "US"));
        QVERIFY(verified.succeeded);
        QCOMPARE(verified.status, QStringLiteral("approved"));
        const QVariantMap sent = api.server.lastRequest().jsonObject();
        QCOMPARE(sent.value("dunsNumber").toString(), QStringLiteral("123456789"));
        QCOMPARE(sent.value("country").toString(), QStringLiteral("US"));

        // This must come after the successful read above, since it gives the same path a failing
        // reply. The second listing path is set to fail as well, so that neither of them can
        // supply a list and hide the error; an empty list in place of an exception would fail the
        // check.
        api.server.on("GET", apitest::ApiFixture::api("/stripe/payment-methods"),
                      FakeHttpServer::Reply::json(500, obj({{"message", "Down"}})));
        api.server.on("GET", apitest::ApiFixture::api("/payment-methods"), FakeHttpServer::Reply::json(500, obj({{"message", "Down"}})));
        QVERIFY_THROWS_EXCEPTION(std::exception, apitest::await(fetchSavedPayments()));
    }
};

}  // namespace checkout_requests_test

// Runs the tests under a QCoreApplication, which gives the network calls an event loop without
// needing a display. The moc include after it is required because the Q_OBJECT class is defined in
// a source file and not in a header.
QTEST_GUILESS_MAIN(checkout_requests_test::TestCheckoutRequests)
#include "tst_checkout_requests.moc"
