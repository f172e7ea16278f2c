// The home page's cart entry: signed out it only says so; signed in the cart opens as a panel tab
// titled "Cart" with the home page's display settings, its closing reloads the cart count, and its
// proceed action leads to the checkout.

#include <QTest>

#include "cart_test_support.h"
#include "services/checkout_values.h"
#include "checkout/checkout_modal.h"

using namespace carttest;

class TestCartHome : public QObject {
    Q_OBJECT

private slots:
    void signedOutOnlySaysSo() {
        CartFixture f;
        ApiService::resetForTesting();
        f.state->showCartModal();
        QCOMPARE(f.banner(), QStringLiteral("Please login to view your cart"));
        QCOMPARE(*f.bannerType(), NotificationType::error);
        QTest::qWait(20);
        QCOMPARE(CartFixture::openSheets(), 0);
        QVERIFY(!f.state->isSheetOpen);
        QCOMPARE(f.api.server.requestCount(), 0);
    }

    void signedInOpensCartAndReloadsCountOnClose() {
        CartFixture f;
        f.signIn();
        f.state->display.setCurrency(QStringLiteral("eur"));
        f.state->display.setExchangeRate(0.5);
        f.state->display.setNumberFormat(QStringLiteral("de"));
        f.serveCart({line(12, 2)});
        f.serveProduct(12, obj({{"name", "Honey"}, {"price", 1000}}));
        f.api.server.on("GET", api("/cart/summary"), Reply::json(200, obj({{"success", true}, {"totalItems", 2}})));
        f.state->showCartModal();
        CartModalState* cart = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (cart = f.window->findChild<CartModalState*>()) != nullptr; }, 5000));
        QTRY_VERIFY(f.state->isSheetOpen);
        QCOMPARE(GranivoDesktopSheetStackController::instance()->entries().value(0)->title, QStringLiteral("Cart"));
        QTRY_VERIFY(!cart->isLoading);
        QCOMPARE(labelText(cart, "cartSubtotal"), QStringLiteral("€1.000,00"));
        QCOMPARE(f.requests("GET", "/cart/summary"), 0);

        NuvexBottomSheet::hide(cart);
        QTRY_VERIFY(!f.state->isSheetOpen);
        QTRY_COMPARE(f.requests("GET", "/cart/summary"), 1);
        QTRY_COMPARE(f.state->cart.count(), 2);
    }

    // Changes made in the cart reach the home page's count through its debounced reload.
    void cartChangesReloadTheCount() {
        CartFixture f;
        f.signIn();
        f.serveCart({line(12, 2)});
        f.serveProduct(12, obj({{"name", "Honey"}, {"price", 3}}));
        f.api.server.on("DELETE", api("/cart/remove/12"), Reply::json(200, obj({{"success", true}})));
        f.api.server.on("GET", api("/cart/summary"), Reply::json(200, obj({{"success", true}, {"totalItems", 0}})));
        f.state->showCartModal();
        CartModalState* cart = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (cart = f.window->findChild<CartModalState*>()) != nullptr; }, 5000));
        QTRY_VERIFY(!cart->isLoading);
        click(cart->deleteButton(0));
        QTRY_COMPARE(f.banner(), QStringLiteral("Item removed from cart!"));
        QCOMPARE(*f.bannerType(), NotificationType::success);
        QTRY_COMPARE(f.requests("GET", "/cart/summary"), 1);
    }

    // The cart's proceed action leads to the checkout with the same lines and the unconverted
    // subtotal; the home page neither waits for it nor counts it as its open sheet.
    void proceedOpensCheckout() {
        CartFixture f;
        f.signIn();
        f.state->session.edit([&](SignInSession& next) { next.accessToken = QStringLiteral("tok-secret-123"); });
        f.state->display.setCurrency(QStringLiteral("eur"));
        f.state->display.setExchangeRate(0.5);
        f.api.server.on("GET", api("/stripe/payment-methods"),
                        Reply::json(200, obj({{"success", true}, {"paymentMethods", QVariantList{obj({{"id", "pm_1"}})}}})));
        f.api.server.on("GET", api("/cart/summary"), Reply::json(200, obj({{"success", true}, {"totalItems", 1}})));
        f.serveCart({line(12, 2)});
        f.serveProduct(12, obj({{"name", "Honey"}, {"price", "12.50"}}));
        f.state->showCartModal();
        CartModalState* cart = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (cart = f.window->findChild<CartModalState*>()) != nullptr; }, 5000));
        QTRY_VERIFY(!cart->isLoading && cart->hasPaymentMethods);
        // The sheet shows the home page's store, and the checkout takes that store's lines.
        QCOMPARE(cart->store(), &f.state->cart);
        const cart::CartLines lines = f.state->cart.lines();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].unitPrice, Money::fromMinor(1250));
        click(cart->proceedButton());
        CheckoutModalState* checkout = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (checkout = f.window->findChild<CheckoutModalState*>()) != nullptr; }, 5000));
        QCOMPARE(checkout->cartLines(), lines);
        QCOMPARE(checkout->totalAmount(), Money::fromMajor(25.0));
        QCOMPARE(checkout->token(), QStringLiteral("tok-secret-123"));
        QTRY_COMPARE(CartFixture::openSheets(), 1);
        QCOMPARE(GranivoDesktopSheetStackController::instance()->entries().value(0)->title, QStringLiteral("Checkout"));
        QTRY_VERIFY(!f.state->isSheetOpen);

        // A finished purchase reloads the count; what was bought is said once, by the way of paying,
        // not a second time here.
        const int counts = f.requests("GET", "/cart/summary");
        checkout->params().onOrderComplete();
        QTRY_COMPARE(f.requests("GET", "/cart/summary"), counts + 1);
        QCOMPARE(f.banner(), QString());
    }
};

QTEST_MAIN(TestCartHome)
#include "tst_cart_home.moc"
