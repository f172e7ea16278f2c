// The delivery screens' requests at the seam: each answers its record, read by the record's own
// rules, and a failure to load stays a failure, never an empty answer.

#include <functional>

#include <QTest>

#include "api_test_support.h"
#include "services/auction_api.h"
#include "services/drivers_api.h"
#include "services/shipping_api.h"

using namespace apitest;
using Reply = FakeHttpServer::Reply;

namespace {
// Serves what the row needs and gives the answer in a line, or "failed" for a thrown failure.
using Run = std::function<QCoro::Task<QString>(ApiFixture&)>;

// Gives a method as its four fields with a blank between each, even when a field is empty. A
// method without a card therefore ends in two blanks, as in "7 sepa  ". An empty list gives an
// empty string, which can't be mistaken for "failed".
QString methodsLine(const QList<auction::ShippingMethod>& methods) {
    QStringList out;
    for (const auction::ShippingMethod& m : methods)
        out << m.id + ' ' + m.type + ' ' + m.cardBrand + ' ' + m.cardLast4;
    return out.join(", ");
}
// The brand and last4 sit in a nested "card" object here, while methodsLine() reads them as flat
// fields, so the rows using this also check that the record lifts them out.
const QVariantMap kCard = obj({{"id", "pm_1"}, {"type", "card"}, {"card", obj({{"brand", "visa"}, {"last4", "4242"}})}});
}  // namespace

// Lets a Run be stored in a column of the test table and fetched again. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Run)

class TstDeliverySeams : public QObject {
    Q_OBJECT

private slots:
    // The row lambdas are coroutines and capture nothing: what they need comes in through the
    // fixture reference, which answers() keeps alive until the answer is in. A row must register
    // its replies before its first co_await.
    void answers_data() {
        QTest::addColumn<Run>("run");
        QTest::addColumn<QString>("answer");
        QTest::newRow("saved methods") << Run([](ApiFixture& f) -> QCoro::Task<QString> {
            f.server.on("GET", ApiFixture::api("/stripe/payment-methods"),
                        Reply::json(200, obj({{"success", true}, {"paymentMethods", QVariantList{kCard}}})));
            co_return methodsLine(co_await shipping::fetchSavedMethods());
        }) << "pm_1 card visa 4242";
        // Both addresses answer 500, so neither can supply a list. If the error were swallowed,
        // the answer would be an empty string instead of "failed".
        QTest::newRow("saved methods not loaded") << Run([](ApiFixture& f) -> QCoro::Task<QString> {
            f.server.on("GET", ApiFixture::api("/stripe/payment-methods"), Reply::json(500, obj({})));
            f.server.on("GET", ApiFixture::api("/payment-methods"), Reply::json(500, obj({})));
            co_return methodsLine(co_await shipping::fetchSavedMethods());
        }) << "failed";
        // The second method has a numeric id and no card: 7 must come out as the text "7", with
        // brand and last4 left empty.
        QTest::newRow("methods of pay driver now") << Run([](ApiFixture& f) -> QCoro::Task<QString> {
            f.server.on("GET", ApiFixture::api("/stripe/payment-methods"),
                        Reply::json(200, obj({{"success", true}, {"paymentMethods", QVariantList{kCard, obj({{"id", 7}, {"type", "sepa"}})}}})));
            co_return methodsLine(co_await shipping::fetchPaymentMethods());
        }) << "pm_1 card visa 4242, 7 sepa  ";
        QTest::newRow("default for shipping") << Run([](ApiFixture& f) -> QCoro::Task<QString> {
            f.server.on("GET", ApiFixture::api("/wallet/defaults"), Reply::json(200, obj({{"default_payment_shipping", "pm_2"}})));
            co_return co_await shipping::fetchShippingPreference();
        }) << "pm_2";
        // Unlike the other requests answered with a 500 here, this one must not throw: the
        // preference falls back to "card".
        QTest::newRow("default unknown: the card") << Run([](ApiFixture& f) -> QCoro::Task<QString> {
            f.server.on("GET", ApiFixture::api("/wallet/defaults"), Reply::json(500, obj({})));
            co_return co_await shipping::fetchShippingPreference();
        }) << "card";
        QTest::newRow("terms offered") << Run([](ApiFixture& f) -> QCoro::Task<QString> {
            f.server.on("GET", ApiFixture::api("/payment-methods/terms/status"), Reply::json(200, obj({{"enabled", true}})));
            co_return (co_await shipping::fetchTermsOffered()) ? QStringLiteral("offered") : QStringLiteral("not offered");
        }) << "offered";
        // The reply holds the string "true", not the boolean. It must count as not offered, so a
        // loose conversion to bool would break this row.
        QTest::newRow("terms: true only") << Run([](ApiFixture& f) -> QCoro::Task<QString> {
            f.server.on("GET", ApiFixture::api("/payment-methods/terms/status"), Reply::json(200, obj({{"enabled", "true"}})));
            co_return (co_await shipping::fetchTermsOffered()) ? QStringLiteral("offered") : QStringLiteral("not offered");
        }) << "not offered";
        // The displayed number is built from the parent and the part, not from the order's own id:
        // parent 30 and part 2 give "30.2", not "34".
        QTest::newRow("order by id") << Run([](ApiFixture& f) -> QCoro::Task<QString> {
            f.server.on("GET", ApiFixture::api("/orders/34"),
                        Reply::json(200, obj({{"success", true}, {"order", obj({{"id", 34}, {"parent_order_id", 30}, {"split_order_part", 2}})}})));
            const std::optional<orders::OrderRecord> order = co_await drivers::fetchOrder(34);
            co_return order ? order->displayNumber() : QStringLiteral("none");
        }) << "30.2";
        // A 500 has to arrive as an exception. An empty optional would give "none" and fail the
        // row, which keeps a missing order apart from one that couldn't be loaded.
        QTest::newRow("order not loaded") << Run([](ApiFixture& f) -> QCoro::Task<QString> {
            f.server.on("GET", ApiFixture::api("/orders/34"), Reply::json(500, obj({{"message", "later"}})));
            const std::optional<orders::OrderRecord> order = co_await drivers::fetchOrder(34);
            co_return order ? order->displayNumber() : QStringLiteral("none");
        }) << "failed";
        // The bids stand beside the auction in the reply, not inside it, yet are read from
        // load.auction->bids. One bid in the outer list must give "active 1"; "active 0" would
        // mean the two were not joined.
        QTest::newRow("auction load") << Run([](ApiFixture& f) -> QCoro::Task<QString> {
            f.server.on("GET", ApiFixture::api("/orders/5/auction"),
                        Reply::json(200, obj({{"success", true}, {"auction", obj({{"id", 12}, {"status", "active"}})},
                                              {"bids", QVariantList{obj({{"id", 3}, {"amount", 25}})}}})));
            const auction::AuctionLoad load = co_await auction::fetchAuction(5);
            co_return load.auction ? load.auction->status + ' ' + QString::number(load.auction->bids.size()) : QStringLiteral("none");
        }) << "active 1";
        // The point is looked up by id in the list of addresses: id 2 gives its lat and lng, 52.5
        // and 13.4.
        QTest::newRow("saved address point") << Run([](ApiFixture& f) -> QCoro::Task<QString> {
            f.server.on("GET", ApiFixture::api("/addresses"),
                        Reply::json(200, obj({{"success", true}, {"addresses", QVariantList{obj({{"id", 2}, {"lat", 52.5}, {"lng", 13.4}})}}})));
            const std::optional<geodesy::LatLng> point = co_await drivers::fetchSavedAddressPoint(2, false);
            co_return point ? QString::number(point->lat) + ',' + QString::number(point->lng) : QStringLiteral("none");
        }) << "52.5,13.4";
    }
    // Each row gets its own fixture, signed in before the request runs, so replies registered by
    // one row don't reach the next. The comparison stays outside the try block, where "failed" is
    // just another answer to compare.
    void answers() {
        QFETCH(Run, run);
        QFETCH(QString, answer);
        ApiFixture f;
        f.signIn();
        QString seen;
        try {
            seen = await(run(f));
        } catch (const std::exception&) {
            seen = QStringLiteral("failed");
        }
        QCOMPARE(seen, answer);
    }
};

QTEST_GUILESS_MAIN(TstDeliverySeams)
#include "tst_delivery_seams.moc"
