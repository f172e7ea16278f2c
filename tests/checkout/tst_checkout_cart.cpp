// The checkout as a view of the cart store: one checkout per cart, lines that follow the store,
// and nothing placed or charged for lines the cart no longer holds.

#include <QTest>

#include "cart/values/cart_store.h"
#include "../api/api_test_support.h"
#include "checkout_test_support.h"
#include "kit/granivo_desktop_sheet_stack.h"

using namespace checkouttest;

namespace {

cart::CartLines twoLines() { return {line(7, "2,5", "10", "Wheat"), line(8, 1, 3, "Rye")}; }

// The home page's store holding the lines, as after the cart sheet read them.
CartStore* storeWith(const cart::CartLines& lines) {
    CartStore* store = CartStore::current();
    if (store)
        store->setLines(lines);
    return store;
}

QStringList idsOf(const cart::CartLines& lines) {
    QStringList ids;
    for (const cart::CartLine& l : lines)
        ids << l.id();
    return ids;
}

int moneyRequests(CheckoutFixture& f) {
    return f.requests("POST", "/stripe/create-payment-intent") + f.requests("POST", "/orders/create") +
           f.requests("POST", "/wallet/pay");
}

}  // namespace

class TestCheckoutCart : public QObject {
    Q_OBJECT
private slots:
    // Opening the checkout again while it is open brings that tab forward: one checkout, one tab.
    void secondOpenBringsTheFirstForward() {
        CheckoutFixture f;
        CartStore* store = storeWith(twoLines());
        QVERIFY(store);
        CheckoutModalState* c = f.open(f.params(twoLines(), 28));
        QVERIFY(c);
        auto* stack = GranivoDesktopSheetStackController::instance();
        [](QCoro::Task<toolkit::PageResult> t) -> QCoro::Task<void> { co_await std::move(t); }(
            NuvexBottomSheet::show(new QWidget, f.page, {}));   // another tab comes in front
        QCOMPARE(stack->count(), 2);
        QCOMPARE(stack->selectedIndex(), 1);
        [](QCoro::Task<toolkit::PageResult> t) -> QCoro::Task<void> { co_await std::move(t); }(
            CheckoutModal::open(f.page, f.params({line(9, 1, 1, "Stale copy")}, 1)));
        QCOMPARE(stack->count(), 2);
        QCOMPARE(stack->selectedIndex(), 0);
        QCOMPARE(stack->entries().at(0)->recordKey, CheckoutModal::recordKey());
        QTRY_COMPARE(f.window->findChildren<CheckoutModalState*>().size(), 1);
        QCOMPARE(idsOf(c->cartLines()), idsOf(twoLines()));
    }

    // A line changed, removed or added elsewhere changes the checkout; each line keeps its choices.
    void followsTheStore_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<double>("subtotal");
        QTest::newRow("quantity changed") << "quantity" << QStringList{"7/0", "8/0"} << 73.0;   // 7 × 10 + 3
        QTest::newRow("line removed") << "remove" << QStringList{"8/0"} << 3.0;
        QTest::newRow("line added") << "add" << QStringList{"7/0", "8/0", "9/0"} << 31.0;
    }
    void followsTheStore() {
        QFETCH(QString, change);
        QFETCH(QStringList, ids);
        QFETCH(double, subtotal);
        CheckoutFixture f;
        CartStore* store = storeWith(twoLines());
        QVERIFY(store);
        CheckoutModalState* c = f.open(f.params(twoLines(), 28));
        QVERIFY(c);
        QTRY_VERIFY(c->selectedAddresses.value(1).has_value());
        const QString rye = c->selectedAddresses.value(1)->sent.value(QStringLiteral("address")).toString();
        c->setCleaningCertificate(1, true);
        if (change == QLatin1String("quantity"))
            store->updateQuantity(QStringLiteral("7/0"), 7);
        else if (change == QLatin1String("remove"))
            store->removeLine(QStringLiteral("7/0"));
        else
            store->addLine(line(9, 2, 1.5, "Oats"));
        QTRY_COMPARE(idsOf(c->cartLines()), ids);
        QCOMPARE(c->totalAmount(), Money::fromMajor(subtotal));
        const int ryeAt = int(ids.indexOf(QStringLiteral("8/0")));
        QVERIFY(c->selectedCleaningCertificates.value(ryeAt));   // Rye's choice went with Rye
        QCOMPARE(c->selectedAddresses.value(ryeAt)->sent.value(QStringLiteral("address")).toString(), rye);
        for (int i = 0; i < ids.size(); ++i)
            QVERIFY2(c->selectedAddresses.value(i).has_value(), qPrintable(ids.at(i)));   // a new line: the main address
    }

    // Another purchase ordered the lines: the checkout says so and can neither place nor charge.
    void orderedElsewhereSaysSoAndChargesNothing() {
        CheckoutFixture f;
        CartStore* store = storeWith(twoLines());
        QVERIFY(store);
        CheckoutModalState* c = f.open(f.params(twoLines(), 28));
        QVERIFY(c);
        c->goToStep(1);
        c->selectedPaymentMethod = QStringLiteral("card");
        fillCard(c);
        store->markOrdered(idsOf(twoLines()));
        QTRY_VERIFY(c->cartOrdered());
        QTRY_COMPARE(labelText(c, "checkoutCartOrdered"), QStringLiteral("This cart has been ordered"));
        QVERIFY(!c->mainButton()->isEnabled() || !c->mainButton()->acceptsTap());
        click(c->mainButton());
        apitest::await(c->processPayment());
        QVERIFY(f.waitForBanner());
        QCOMPARE(f.banner(), QStringLiteral("This cart has been ordered"));
        QCOMPARE(moneyRequests(f), 0);
        QVERIFY(c->isShown());
    }

    // The checkout's own purchase: its lines leave the cart one by one, it does not call itself
    // ordered, and the cart store no longer holds them.
    void ownPurchaseEmptiesTheStoreNotTheSheet() {
        CheckoutFixture f;
        CartStore* store = storeWith(twoLines());
        QVERIFY(store);
        f.enqueueOrders({"801", "802"});
        for (int id : {7, 8})
            f.api.server.on("DELETE", api(QStringLiteral("/cart/remove/%1").arg(id)), Reply::json(200, obj({{"success", true}})));
        CheckoutModalState* c = f.open(f.params(twoLines(), 28));
        QVERIFY(c);
        c->goToStep(1);
        c->selectedPaymentMethod = QStringLiteral("card");
        fillCard(c);
        click(c->mainButton());
        QVERIFY(f.waitFor<QWidget>("checkoutSuccessDialog"));
        QVERIFY(!c->cartOrdered());
        QVERIFY(store->lines().isEmpty());
        QCOMPARE(f.requests("POST", "/stripe/create-payment-intent"), 1);
        QCOMPARE(f.requests("POST", "/orders/create"), 2);
    }

    // Before any money moves the server's cart is read: lines it no longer holds are never
    // ordered, and the buyer is told why.
    void serverCartIsReadBeforePaying_data() {
        QTest::addColumn<QString>("cart");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<bool>("ordered");
        QTest::newRow("bought elsewhere") << "empty" << "This cart has been ordered" << true;
        QTest::newRow("quantity changed elsewhere")
            << "changed" << "The cart has changed since this checkout opened. Check the lines and press again." << false;
        QTest::newRow("cart not read") << "failed" << "" << false;
    }
    void serverCartIsReadBeforePaying() {
        QFETCH(QString, cart);
        QFETCH(QString, banner);
        QFETCH(bool, ordered);
        CheckoutFixture f;
        QVERIFY(storeWith(twoLines()));
        CheckoutModalState* c = f.open(f.params(twoLines(), 28));
        QVERIFY(c);
        if (cart == QLatin1String("empty"))
            f.serveCart({});
        else if (cart == QLatin1String("changed"))
            f.serveCart({line(7, 4, "10", "Wheat"), line(8, 1, 3, "Rye")});
        else
            f.api.server.on("GET", api("/cart"), Reply::json(500, obj({})));
        c->goToStep(1);
        c->selectedPaymentMethod = QStringLiteral("card");
        fillCard(c);
        click(c->mainButton());
        QVERIFY(f.waitForBanner());
        if (!banner.isEmpty())
            QCOMPARE(f.banner(), banner);
        else
            QVERIFY2(!f.banner().contains(QStringLiteral("Exception")) && !f.banner().contains(QStringLiteral("500")),
                     qPrintable(f.banner()));
        QCOMPARE(moneyRequests(f), 0);
        QCOMPARE(c->cartOrdered(), ordered);
        QVERIFY(!c->isProcessing);
    }
};

QTEST_MAIN(TestCheckoutCart)
#include "tst_checkout_cart.moc"
