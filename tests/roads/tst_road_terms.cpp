// Greenfield, an approved business, buys on net 30: the sheet opens on the review with its saved
// SEPA account chosen and no form to fill, and the success sheet shows the over-limit fee the
// server booked. Its business form, one link away, comes filled from the account and its
// approval, and a VAT id typed into it stays as typed, also when the country is picked.
#include <QJsonArray>
#include <QLineEdit>
#include <QTest>

#include "net_terms/net_terms_sheet.h"
#include "roads/road_harness.h"

namespace {

// Gala apples into the cart and on to the net 30 sheet, which opens on its review.
bool toTheReview(road::Road& road)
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
    return road.waitForWidget("netTermsReview");
}

// On from the review to the business form, through its edit link.
bool toTheBusinessForm(road::Road& road)
{
    if (!toTheReview(road))
        return false;
    road.click("netTermsEditLink");
    return road.waitForWidget("netTermsBusinessForm");
}

std::optional<QString> chosenRail(road::Road& road)
{
    auto* sheet = qobject_cast<NetPaymentSheetContentState*>(road.find(QStringLiteral("netPaymentSheet")));
    return sheet ? sheet->settlementType : std::nullopt;
}

// "Includes $2.15 over-limit fee" → 215.
qint64 feeCentsOnScreen(road::Road& road)
{
    const QWidget* chip = road.find(QStringLiteral("netTermsSuccessFeeChip"));
    const QString text = chip ? road::textOf(chip) : QString();
    const QString amount = text.section(QLatin1Char('$'), 1).section(QLatin1Char(' '), 0, 0).remove(QLatin1Char(','));
    bool ok = false;
    const double dollars = amount.toDouble(&ok);
    return ok ? qRound64(dollars * 100) : -1;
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

// On from the form through the review to the order.
void finish(road::Road& road)
{
    road.click("netTermsFormContinue");
    road.waitForWidget("netTermsReview");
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
    // Past its weekly limit by an earlier unpaid purchase, Greenfield buys on net 30 in one press:
    // no overview, no form, its SEPA account chosen, and the fee shown is the one the server booked.
    void approvedCompanyTakesNoFormAndShowsTheServersFee()
    {
        road::Road road;
        road.launch();
        const QJsonObject earlier{
            {"items", QJsonArray{QJsonObject{{"id", 2}, {"productId", 2}, {"name", "Malting Barley"}, {"price", 240},
                                             {"quantity", 312}, {"unit", "t"}, {"seller", "danube_grain"}}}},
            {"total_amount", 74950}, {"payment_method_type", "payment_30_days"}, {"payment_status", "pending"}};
        QVERIFY(road.sandbox().post("/__sandbox/orders", QJsonObject{{"username", "greenfield"}, {"data", earlier}}).json.value("success").toBool());
        const int ordersBefore = road.serverState("greenfield").value("orders").toArray().size();
        road.signIn("greenfield");

        QVERIFY(toTheReview(road));
        QVERIFY(!road.isShown("netTermsBusinessForm"));
        QVERIFY(!road.isShown("netTermsOverview"));
        QCOMPARE(chosenRail(road), std::optional<QString>(QStringLiteral("sepa")));
        road.waitForText("Over-limit Fee");
        road.step("review-in-one-step");
        road.click("netTermsVerifyButton");
        road.waitForWidget("netTermsSuccessDialog", 30000);
        road.waitForWidget("netTermsSuccessFeeChip");
        road.step("server-fee");

        const QJsonArray orders = road.serverState("greenfield").value("orders").toArray();
        QCOMPARE(orders.size(), ordersBefore + 1);
        const QJsonObject order = orders.last().toObject();
        QCOMPARE(order.value("payment_method_type").toString(), QStringLiteral("payment_30_days"));
        QVERIFY(order.value("is_over_limit").toBool());
        const qint64 bookedCents = qRound64(order.value("over_limit_fee").toDouble() * 100);
        QVERIFY(bookedCents > 0);
        QCOMPARE(feeCentsOnScreen(road), bookedCents);
        road.click("netTermsSuccessDone");
        road.waitForGone("netTermsSuccessDialog");
    }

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
