// Greenfield buys 39 l of sunflower oil at $1.70 ($66.30) and 14 kg of vine tomatoes at $2.10
// ($29.40) on net 60, with the delivery estimated and, past the week's terms limit, the over-limit fee. In
// reals these lines are 66.29999… and 29.400000000000002; every amount the server keeps and the
// screen shows is whole cents, and the parts add up to the whole to the cent. The tomatoes leave
// the farm at the buyer's cost (EXW): a driver of the auction carries them and greenfield pays his
// price from her SEPA account, the same cents on the sheet, on the order and in its charge.
#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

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

// "$12.34" → 1234 for the first amount anywhere in the text; -1 when it holds none.
qint64 firstCentsIn(const QString& text)
{
    static const QRegularExpression amount(QStringLiteral("\\$([0-9,]+)\\.([0-9]{2})"));
    const QRegularExpressionMatch m = amount.match(text);
    if (!m.hasMatch())
        return -1;
    return QString(m.captured(1)).remove(QLatin1Char(',')).toLongLong() * 100 + m.captured(2).toLongLong();
}

// Every visible text inside the control named `name`, joined.
QString textsIn(road::Road& road, const QString& name)
{
    QWidget* box = road.find(name);
    if (!box)
        return {};
    QStringList out;
    for (QWidget* w : box->findChildren<QWidget*>())
        if (w->isVisible() && !road::textOf(w).isEmpty())
            out << road::textOf(w);
    return out.join(QLatin1Char('|'));
}

QJsonObject moneyServerOrder(road::Road& road, qint64 id)
{
    for (const QJsonValue& v : road.serverState(QStringLiteral("greenfield")).value("orders").toArray())
        if (v.toObject().value("id").toInteger() == id)
            return v.toObject();
    return {};
}

// Every amount of an order the server answers, by name.
QList<std::pair<QString, QJsonValue>> orderAmounts(const QJsonObject& order)
{
    QList<std::pair<QString, QJsonValue>> out;
    for (const char* k : {"total_amount", "subtotal", "shipping_cost", "seller_amount", "cleaning_certificate_fee", "shipping_estimate"})
        if (order.contains(QLatin1String(k)))
            out.append({QLatin1String(k), order.value(QLatin1String(k))});
    for (const QJsonValue& item : order.value("items").toArray())
        out.append({QStringLiteral("item price"), item.toObject().value("price")});
    if (order.value("payment_terms_details").toObject().contains("over_limit_fee"))
        out.append({QStringLiteral("over_limit_fee"), order.value("payment_terms_details").toObject().value("over_limit_fee")});
    for (const QJsonValue& charge : order.value("shipping_charges").toArray())
        out.append({QStringLiteral("shipping charge"), charge.toObject().value("amount")});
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
        // Greenfield's details are on file: the sheet opens on the review; the form is a link away.
        road.waitForWidget("netTermsReview");
        road.waitForText("Over-limit Fee");
        road.click("netTermsEditLink");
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

        // The tomatoes' delivery: the auction's offer is taken and paid from the saved SEPA account.
        qint64 tomatoes = -1;
        for (int i = ordersBefore; i < all.size(); ++i)
            if (all.at(i).toObject().value("items").toArray().first().toObject().value("name").toString() == QLatin1String("Vine Tomatoes"))
                tomatoes = all.at(i).toObject().value("id").toInteger();
        QVERIFY(tomatoes > 0);
        QVERIFY(moneyServerOrder(road, tomatoes).value("buyer_pays_shipping").toBool());
        const QString details = QStringLiteral("viewOrderDetails_%1").arg(tomatoes);
        road.openPage("Orders");
        road::settled(road, details);
        road.click(details);
        road.waitForWidget("orderDetailsHeader", 15000);
        road::settled(road, "startAuctionButton");
        road.click("startAuctionButton");
        road.waitForBanner("Auction started");
        road.waitUntil([&road] {
            QWidget* view = road.find(QStringLiteral("viewDriversButton"));
            return view && road::textOf(view).startsWith(QLatin1String("View "));
        }, QStringLiteral("the auction's offers"), 20000);
        road.click("viewDriversButton");
        road.waitForWidget("bidsSheet");
        road.click("acceptBidButton");
        road.waitForWidget("shippingPaymentChoiceSheet", 15000);
        road.waitForWidget("savedTile_saved_sepa");
        road.click("savedTile_saved_sepa");
        road.waitForWidget("choiceTotal");
        const qint64 quoted = centsShown(road::textOf(road.find("choiceTotal")));
        QVERIFY2(quoted > 0, qPrintable(road::textOf(road.find("choiceTotal"))));
        road.step("shipping-choice");
        road.click("choiceConfirmButton");
        road.waitUntil([&] { return moneyServerOrder(road, tomatoes).value("shipping_payment_status").toString() == "paid"; },
                       QStringLiteral("the delivery paid on the server"), 30000);
        road.waitForWidget("shippingStatusRow", 20000);
        road.waitUntil([&] { return textsIn(road, QStringLiteral("shippingStatusRow")).contains(QLatin1String("Shipping Paid")); },
                       QStringLiteral("\"Shipping Paid\" on the sheet"), 20000);
        road.step("shipping-paid");

        // One charge, the driver's price in cents: the same on the sheet, on the order and in the charge.
        const QJsonObject paid = moneyServerOrder(road, tomatoes);
        QVERIFY(isCents(paid.value("shipping_cost")));
        const qint64 driverPrice = cents(paid.value("shipping_cost"));
        QCOMPARE(driverPrice, quoted);
        const QJsonArray charges = paid.value("shipping_charges").toArray();
        QCOMPARE(charges.size(), 1);
        QVERIFY(isCents(charges.first().toObject().value("amount")));
        QCOMPARE(cents(charges.first().toObject().value("amount")), driverPrice);
        QCOMPARE(charges.first().toObject().value("payment_type").toString(), QString("sepa"));
        QCOMPARE(firstCentsIn(textsIn(road, "shippingStatusRow")), driverPrice);
        // The goods' totals are what they were: the delivery is charged apart.
        QCOMPARE(cents(paid.value("total_amount")), cents(paid.value("subtotal")) + cents(paid.value("payment_terms_details").toObject().value("over_limit_fee")));

        // Every amount the server holds for greenfield is whole cents.
        const QJsonObject state = road.serverState("greenfield");
        for (const QJsonValue& o : state.value("orders").toArray())
            for (const auto& [name, v] : orderAmounts(o.toObject()))
                QVERIFY2(isCents(v), qPrintable(QStringLiteral("order %1: %2 is %3").arg(o.toObject().value("id").toInteger()).arg(name).arg(v.toDouble(), 0, 'g', 17)));
        for (const QJsonValue& t : state.value("wallet").toObject().value("transactions").toArray())
            QVERIFY(isCents(t.toObject().value("amount")));
        QVERIFY(isCents(state.value("wallet").toObject().value("balance")));
        for (const QJsonValue& p : state.value("payments").toArray())
            QVERIFY(isCents(p.toObject().value("amount")));
    }
};

QTEST_MAIN(TstRoadMoney)
#include "tst_road_money.moc"
