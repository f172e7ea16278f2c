// Greenfield buys on net 60 past its weekly terms limit: the checkout shows the over-limit fee,
// the orders are made with it and the server keeps it; its details on file, no form is asked.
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
        // Greenfield's details are on file: the sheet opens on the review, its SEPA account chosen.
        road.waitForWidget("netTermsReview");
        road.waitForText("Over-limit Fee");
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
