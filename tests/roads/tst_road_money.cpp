// Greenfield buys 39 l of sunflower oil at $1.70 ($66.30) and 14 kg of vine tomatoes at $2.10
// ($29.40) on net 60, with the delivery estimated and, past the week's terms limit, the over-limit fee. In
// reals these lines are 66.29999… and 29.400000000000002; every amount the server keeps and the
// screen shows is whole cents, and the parts add up to the whole to the cent.
#include <QJsonArray>
#include <QtTest>

#include "roads/road_harness.h"

namespace {

constexpr qint64 kLimitCents = 7'500'000;
constexpr qint64 kUsedBeforeCents = 7'495'000;   // $50 left of the week's limit

// A JSON amount that is whole cents is the real nearest to them (95.7, not 95.69999999999999).
bool isCents(const QJsonValue& v)
{
    return v.isDouble() && v.toDouble() == double(qRound64(v.toDouble() * 100)) / 100.0;
}
qint64 cents(const QJsonValue& v) { return qRound64(v.toDouble() * 100); }

// "$1,234.50" → 123450; -1 when the text holds no amount.
qint64 centsShown(QString text)
{
    text = text.section(QLatin1Char('$'), 1).section(QLatin1Char(' '), 0, 0).remove(QLatin1Char(','));
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point < 0 || text.size() - point != 3)
        return -1;
    bool ok = false;
    const qint64 v = text.remove(QLatin1Char('.')).toLongLong(&ok);
    return ok ? v : -1;
}

// The amounts of the success sheet's line cards: the label of each that is an amount alone.
QList<qint64> lineAmountsShown()
{
    QList<qint64> out;
    for (QWidget* root : QApplication::topLevelWidgets())
        for (QWidget* card : root->findChildren<QWidget*>(QStringLiteral("netTermsSuccessLine")))
            if (card->isVisible())
                for (QWidget* label : card->findChildren<QWidget*>())
                    if (const QString t = road::textOf(label); t.startsWith(QLatin1Char('$')))
                        out.append(centsShown(t));
    return out;
}

} // namespace

class TstRoadMoney : public QObject {
    Q_OBJECT
private slots:
    void twoLinesShippingAndTermsFeeInCents()
    {
        road::Road road;
        road.launch();
        const QJsonObject earlier{
            {"items", QJsonArray{QJsonObject{{"id", 2}, {"productId", 2}, {"name", "Malting Barley"}, {"price", 240},
                                             {"quantity", 312.2916666666667}, {"unit", "t"}, {"seller", "danube_grain"}}}},
            {"total_amount", double(kUsedBeforeCents) / 100}, {"payment_method_type", "payment_30_days"}, {"payment_status", "pending"}};
        QVERIFY(road.sandbox().post("/__sandbox/orders", QJsonObject{{"username", "greenfield"}, {"data", earlier}}).json.value("success").toBool());
        const int ordersBefore = road.serverState("greenfield").value("orders").toArray().size();

        road.signIn("greenfield");
        road.showEveryProduct();
        road.addToCart("Sunflower", "Sunflower Oil", "39");
        road.addToCart("Vine", "Vine Tomatoes", "14");
        road.click("HeaderCartButton");
        road.waitForText("Proceed to Checkout");
        road.waitForText("$95.70");   // the cart's subtotal
        road.step("cart");
        road.click("Proceed to Checkout");
        road.waitForText("Continue to Payment");
        road.waitForText("$66.30");
        road.waitForText("$29.40");
        // The delivery service's shipping is an estimate here, in whole cents; its driver's price
        // is charged once, when a driver is chosen, so these orders carry none of it.
        QVERIFY(road.waitForWidget("checkoutItemShipping"));
        const qint64 estimate = centsShown(road::textOf(road.find("checkoutItemShipping")));
        QVERIFY(estimate > 0);
        road.step("checkout");
        road.click("Continue to Payment");
        road.click("checkoutOption_payment_60_days");
        road.waitForWidget("netPaymentSheet", 15000);
        road.waitForWidget("netTermsOverview");
        road.waitForText("Over-limit fee (1%)");
        road.click("netTermsOverviewContinue");
        road.waitForWidget("netTermsBusinessForm");
        road.click("netTermsCountryTile");
        road.waitForWidget("netTermsCountrySelector");
        road.click("Germany");
        road.waitForGone("netTermsCountrySelector");
        const QList<std::pair<const char*, const char*>> typed{
            {"netTermsBusinessName", "Greenfield Foods GmbH"}, {"netTermsTaxId", "04523456789"},
            {"netTermsBusinessEmail", "procurement@greenfield.demo.granivo.test"}, {"netTermsBusinessPhone", "+49 69 555010"},
            {"netTermsStreet", "Hanauer Landstraße"}, {"netTermsHouseNumber", "180"}, {"netTermsPostalCode", "60314"},
            {"netTermsCity", "Frankfurt"}};
        for (const auto& [field, text] : typed)
            road.retype(QString::fromLatin1(field), QString::fromUtf8(text));
        road.click("netTermsFormContinue");
        road.waitForWidget("netTermsReview");
        if (road.isShown("netTermsSettlement_sepa"))
            road.click("netTermsSettlement_sepa");
        road.click("netTermsVerifyButton");
        road.waitForWidget("netTermsSuccessDialog", 30000);
        road.waitForWidget("netTermsSuccessFeeChip");
        road.step("success");

        // On the server: two orders, every amount whole cents, and each order's parts its total.
        const QJsonArray all = road.serverState("greenfield").value("orders").toArray();
        QCOMPARE(all.size(), ordersBefore + 2);
        qint64 goods = 0, shipping = 0, fees = 0, totals = 0;
        qint64 used = kUsedBeforeCents;
        QList<qint64> subtotals;
        for (int i = ordersBefore; i < all.size(); ++i) {
            const QJsonObject order = all.at(i).toObject();
            const QJsonObject item = order.value("items").toArray().first().toObject();
            const QJsonObject terms = order.value("payment_terms_details").toObject();
            for (const auto& [name, v] : QList<std::pair<QString, QJsonValue>>{
                     {"total_amount", order.value("total_amount")}, {"subtotal", order.value("subtotal")},
                     {"shipping_cost", order.value("shipping_cost")}, {"seller_amount", order.value("seller_amount")},
                     {"item price", item.value("price")}, {"over_limit_fee", terms.value("over_limit_fee")}})
                QVERIFY2(isCents(v), qPrintable(QStringLiteral("order %1: %2 is %3").arg(i).arg(name).arg(v.toDouble(), 0, 'g', 17)));
            QCOMPARE(cents(order.value("total_amount")),
                     cents(order.value("subtotal")) + cents(order.value("shipping_cost")) + cents(terms.value("over_limit_fee")));
            // Each order pays 1 % of what it goes past the limit left when it was placed, rounded
            // half away from zero once.
            const qint64 charged = cents(order.value("subtotal")) + cents(order.value("shipping_cost"));
            const qint64 excess = charged - std::max<qint64>(0, kLimitCents - used);
            QCOMPARE(cents(terms.value("over_limit_fee")), excess > 0 ? (excess + 50) / 100 : 0);
            used += cents(order.value("total_amount"));
            subtotals.append(cents(order.value("subtotal")));
            goods += cents(order.value("subtotal"));
            shipping += cents(order.value("shipping_cost"));
            fees += cents(terms.value("over_limit_fee"));
            totals += cents(order.value("total_amount"));
        }
        std::sort(subtotals.begin(), subtotals.end());
        QCOMPARE(subtotals, (QList<qint64>{2940, 6630}));
        QCOMPARE(shipping, 0);
        QVERIFY(fees > 0);
        QCOMPARE(totals, goods + shipping + fees);

        // On screen: the same cents.
        QCOMPARE(centsShown(road::textOf(road.find("netTermsSuccessTotal"))), totals);
        QCOMPARE(centsShown(road::textOf(road.find("netTermsSuccessFeeChip"))), fees);
        QCOMPARE(centsShown(road::textOf(road.find("netTermsSuccessGrandTotal"))), totals);
        QCOMPARE(centsShown(road::textOf(road.find("netTermsSuccessShipping"))), shipping);
        qint64 linesShown = 0;
        const QList<qint64> lineAmounts = lineAmountsShown();
        QCOMPARE(lineAmounts.size(), 2);
        for (const qint64 c : lineAmounts)
            linesShown += c;
        QCOMPARE(linesShown, goods + shipping);
        road.click("netTermsSuccessDone");
        road.waitForGone("netTermsSuccessDialog");
    }
};

QTEST_MAIN(TstRoadMoney)
#include "tst_road_money.moc"
