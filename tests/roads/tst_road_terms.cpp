// Greenfield, an approved business, buys on net 30 twice: the business form comes filled from the
// account and its approval each time, and a VAT id typed into it stays as typed, also when the
// country is picked.
#include <QJsonArray>
#include <QLineEdit>
#include <QTest>

#include "roads/road_harness.h"

namespace {

// Gala apples into the cart and on to the net 30 form.
bool toTheBusinessForm(road::Road& road)
{
    road.showEveryProduct();
    road.addToCart("Gala", "Gala Apples", "120");
    road.click("HeaderCartButton");
    road.waitForText("Proceed to Checkout");
    road.click("Proceed to Checkout");
    road.waitForText("Continue to Payment");
    road.click("Continue to Payment");
    road.click("checkoutOption_payment_30_days");
    road.waitForWidget("netPaymentSheet", 15000);
    road.waitForWidget("netTermsOverview");
    road.click("netTermsOverviewContinue");
    return road.waitForWidget("netTermsBusinessForm");
}

QString fieldText(road::Road& road, const char* name)
{
    QWidget* field = road.find(QString::fromLatin1(name));
    auto* edit = field ? field->findChild<QLineEdit*>() : nullptr;
    return edit ? edit->text() : QStringLiteral("(no field %1)").arg(QString::fromLatin1(name));
}

// The form as the account and the approval fill it.
void expectFilled(road::Road& road)
{
    const QList<std::pair<const char*, QString>> filled{
        {"netTermsBusinessName", QStringLiteral("Greenfield Foods GmbH")},
        {"netTermsTaxId", QStringLiteral("DE298765432")},
        {"netTermsBusinessEmail", QStringLiteral("procurement@greenfield.demo.granivo.test")},
        {"netTermsBusinessPhone", QStringLiteral("+49 69 555010")},
        {"netTermsStreet", QStringLiteral("Hanauer Landstraße")},
        {"netTermsHouseNumber", QStringLiteral("180")},
        {"netTermsPostalCode", QStringLiteral("60314")},
        {"netTermsCity", QStringLiteral("Frankfurt")}};
    for (const auto& entry : filled) {
        const char* field = entry.first;
        const QString& text = entry.second;
        road.waitUntil([&] { return fieldText(road, field) == text; },
                       QStringLiteral("%1 filled with \"%2\" (shows \"%3\")").arg(QString::fromLatin1(field), text, fieldText(road, field)));
    }
    road.waitForText("Germany");
}

// On through the review to the order.
void finish(road::Road& road)
{
    road.click("netTermsFormContinue");
    road.waitForWidget("netTermsReview");
    if (road.isShown("netTermsSettlement_sepa"))
        road.click("netTermsSettlement_sepa");
    road.click("netTermsVerifyButton");
    road.waitForWidget("netTermsSuccessDialog", 30000);
    road.step("ordered");
    road.click("netTermsSuccessDone");
    road.waitForGone("netTermsSuccessDialog");
}

} // namespace

class TstRoadTerms : public QObject {
    Q_OBJECT
private slots:
    void greenfieldBuysTwiceWithTheFormFilled()
    {
        road::Road road;
        road.launch();
        const int ordersBefore = road.serverState("greenfield").value("orders").toArray().size();
        road.signIn("greenfield");

        QVERIFY(toTheBusinessForm(road));
        expectFilled(road);
        road.step("first-filled");
        finish(road);
        QCOMPARE(road.serverState("greenfield").value("orders").toArray().size(), ordersBefore + 1);

        // The second purchase: filled again, and a VAT id typed in stays as typed.
        QVERIFY(toTheBusinessForm(road));
        expectFilled(road);
        road.retype("netTermsTaxId", "DE123456789");
        QCOMPARE(fieldText(road, "netTermsTaxId"), QStringLiteral("DE123456789"));
        road.click("netTermsCountryTile");
        road.waitForWidget("netTermsCountrySelector");
        road.click("Germany");
        road.waitForGone("netTermsCountrySelector");
        QCOMPARE(fieldText(road, "netTermsTaxId"), QStringLiteral("DE123456789"));
        road.retype("netTermsBusinessPhone", "+49 69 1234567");
        QCOMPARE(fieldText(road, "netTermsBusinessPhone"), QStringLiteral("+49 69 1234567"));
        road.step("second-typed");
        // The registered VAT id again, for the approval.
        road.retype("netTermsTaxId", "DE298765432");
        finish(road);
        QCOMPARE(road.serverState("greenfield").value("orders").toArray().size(), ordersBefore + 2);
        const QJsonObject last = road.serverState("greenfield").value("orders").toArray().last().toObject();
        QCOMPARE(last.value("payment_method_type").toString(), QStringLiteral("payment_30_days"));
    }
};

QTEST_MAIN(TstRoadTerms)
#include "tst_road_terms.moc"
