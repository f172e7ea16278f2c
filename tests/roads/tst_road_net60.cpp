// Greenfield buys on net 60 past its weekly terms limit: the checkout shows the over-limit fee,
// the orders are made with it and the server keeps it.
#include <QJsonArray>
#include <cmath>
#include <QTest>

#include "roads/road_harness.h"

namespace {

constexpr double kLimit = 75000;
constexpr double kUsedBefore = 74950;   // 50 left of the week's limit

double feeOnScreen(road::Road& road) {
    const QWidget* chip = road.find(QStringLiteral("netTermsSuccessFeeChip"));
    QString text = chip ? road::textOf(chip) : QString();
    // "Includes $2.15 over-limit fee"
    text = text.section(QLatin1Char('$'), 1).section(QLatin1Char(' '), 0, 0).remove(QLatin1Char(','));
    return text.toDouble();
}

} // namespace

class TstRoadNet60 : public QObject {
    Q_OBJECT
private slots:
    void greenfieldNet60OverTheLimit() {
        road::Road road;
        road.launch();
        // An earlier purchase on terms this week, still unpaid.
        const QJsonObject earlier{
            {"items", QJsonArray{QJsonObject{{"id", 2}, {"productId", 2}, {"name", "Malting Barley"}, {"price", 240},
                                             {"quantity", 311}, {"unit", "t"}, {"seller", "danube_grain"}}}},
            {"total_amount", kUsedBefore}, {"payment_method_type", "payment_30_days"}, {"payment_status", "pending"}};
        QVERIFY(road.sandbox().post("/__sandbox/orders", QJsonObject{{"username", "greenfield"}, {"data", earlier}}).json.value("success").toBool());
        const int ordersBefore = road.serverState("greenfield").value("orders").toArray().size();

        road.signIn("greenfield");
        road.showEveryProduct();
        road.addToCart("Gala", "Gala Apples", "120");
        road.click("HeaderCartButton");
        road.waitForText("Proceed to Checkout");
        road.click("Proceed to Checkout");
        road.waitForText("Continue to Payment");
        road.click("Continue to Payment");
        road.click("checkoutOption_payment_60_days");
        road.waitForWidget("netPaymentSheet", 15000);
        road.waitForWidget("netTermsOverview");
        road.waitForText("Over-limit fee (1%)");
        road.step("net60-overview");
        road.click("netTermsOverviewContinue");
        road.waitForWidget("netTermsBusinessForm");
        // The country first: choosing it sets the tax number's format.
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
        road.step("business-form");
        road.click("netTermsFormContinue");
        road.waitForWidget("netTermsReview");
        if (road.isShown("netTermsSettlement_sepa"))
            road.click("netTermsSettlement_sepa");
        road.step("review");
        road.click("netTermsVerifyButton");
        road.waitForWidget("netTermsSuccessDialog", 30000);
        road.waitForWidget("netTermsSuccessFeeChip");
        road.step("success");
        const double shownFee = feeOnScreen(road);
        QVERIFY2(shownFee > 0, qPrintable(road.visibleTexts().join(" | ")));

        const QJsonArray orders = road.serverState("greenfield").value("orders").toArray();
        QCOMPARE(orders.size(), ordersBefore + 1);
        const QJsonObject order = orders.last().toObject();
        QCOMPARE(order.value("payment_method_type").toString(), QStringLiteral("payment_60_days"));
        QVERIFY(order.value("is_over_limit").toBool());
        const double fee = order.value("over_limit_fee").toDouble();
        // The sheet shows it in cents.
        QVERIFY2(std::abs(fee - shownFee) < 0.005, qPrintable(QStringLiteral("%1 stored, %2 shown").arg(fee).arg(shownFee)));
        // 1 % of what the purchase goes past the 50 that were left; the order's total carries it.
        const double total = order.value("total_amount").toDouble();
        const double beforeFee = total - fee;
        QVERIFY(beforeFee > kLimit - kUsedBefore);
        QVERIFY2(std::abs(fee - (beforeFee - (kLimit - kUsedBefore)) * 0.01) < 0.011,
                 qPrintable(QStringLiteral("fee %1 on %2").arg(fee).arg(beforeFee)));
        QVERIFY(!order.value("payment_due_date").toString().isEmpty());
        road.click("netTermsSuccessDone");
        road.waitForGone("netTermsSuccessDialog");
    }
};

QTEST_MAIN(TstRoadNet60)
#include "tst_road_net60.moc"
