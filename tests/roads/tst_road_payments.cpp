// Anna's payment methods: she adds a second card, the account page counts both, the card shows her
// name, and "Set as Default" makes it the default on the server.
#include <QJsonArray>
#include <QLabel>
#include <QTest>

#include "payments/payment_methods_artwork.h"
#include "payments/payment_methods_modal.h"
#include "roads/road_harness.h"

namespace {

QJsonObject methodEnding(const QJsonArray& methods, const QString& id) {
    for (const auto& m : methods)
        if (m.toObject().value("id").toString() == id)
            return m.toObject();
    return {};
}

QString newMethodId(const QJsonArray& methods) {
    for (const auto& m : methods)
        if (m.toObject().value("id").toString() != QLatin1String("pm_sbx_anna_visa"))
            return m.toObject().value("id").toString();
    return {};
}

// The "Set as Default" pill under the card whose number ends in last4.
QWidget* pillOfCard(road::Road& road, const QString& last4) {
    for (QWidget* tile : road.window()->window()->findChildren<QWidget*>(QStringLiteral("methodArtworkTile"))) {
        auto* card = tile->findChild<payart::CreditCardWidget*>();
        if (tile->isVisible() && card && card->last4() == last4)
            return tile->findChild<QWidget*>(QStringLiteral("setDefaultPill"));
    }
    return nullptr;
}

} // namespace

class TstRoadPayments : public QObject {
    Q_OBJECT

    // From the account page: the add sheet, a Mastercard in her name.
    static void addSecondCard(road::Road& road)
    {
        road.clickButton("Payment");
        road.waitForWidget("paymentMethodsModal");
        road.waitForText("SAVED PAYMENT METHODS");
        road.click("addMethodFooterButton");
        road.waitForWidget("addPaymentMethodSheet");
        road.type("Card Number", "5555555555554444");
        road.type("Expiry", "1230");
        road.type("CVV", "123");
        road.type("Cardholder Name", "Anna Keller");
        road.step("card typed");
        road.click("savePaymentMethodButton");
        road.waitForBanner("Payment method saved successfully!");
        road.waitForGone("addPaymentMethodSheet");
    }

private slots:
    void setAsDefaultIsStoredByTheServer()
    {
        road::Road road;
        road.launch();
        road.signIn("anna");
        road.openPage("Account");
        road.waitForText("1 method available");
        addSecondCard(road);
        road.waitForText("2 methods available");
        road.step("two methods");
        const QString added = newMethodId(road.serverState("anna").value("paymentMethods").toArray());
        QVERIFY(!added.isEmpty());

        road.clickButton("Payment");
        road.waitForWidget("paymentMethodsModal");
        // Both of the sheet's loads in (each redraws the list), then the pill of the new card.
        road.waitUntil([&] {
            auto* sheet = road.window()->window()->findChild<PaymentMethodsModalState*>();
            return sheet && sheet->isVisible() && !sheet->isLoading && sheet->walletLoaded;
        }, "the payment methods and the wallet loaded");
        QWidget* pill = nullptr;
        road.waitUntil([&] { return (pill = pillOfCard(road, "4444")) != nullptr; }, "the new card's default pill");
        // Her name on the card she saved.
        QString holder;
        for (auto* card : road.window()->window()->findChildren<payart::CreditCardWidget*>())
            if (card->isVisible() && card->last4() == QLatin1String("4444"))
                holder = card->cardholderName();
        QCOMPARE(holder, QString("Anna Keller"));
        road.step("methods");
        road.click(pill);
        road.waitForBanner("Default updated");
        road.step("default set");

        const QJsonObject state = road.serverState("anna");
        const QJsonArray methods = state.value("paymentMethods").toArray();
        QCOMPARE(methodEnding(methods, added).value("is_default").toInteger(), 1);
        QCOMPARE(methodEnding(methods, "pm_sbx_anna_visa").value("is_default").toInteger(), 0);
        QCOMPARE(state.value("settings").toObject().value("default_payment_product").toString(), added);
        // On screen: the new card carries the mark, the old one offers it.
        road.waitUntil([&] {
            QWidget* p = pillOfCard(road, "4444");
            auto* label = p ? p->findChild<QLabel*>("defaultPillLabel") : nullptr;
            return label && label->text() == QLatin1String("DEFAULT");
        }, "the DEFAULT mark on the new card");
        QWidget* old = pillOfCard(road, "4242");
        QVERIFY(old);
        QCOMPARE(old->findChild<QLabel*>("defaultPillLabel")->text(), QString("Set as Default"));
    }
};

QTEST_MAIN(TstRoadPayments)
#include "tst_road_payments.moc"
