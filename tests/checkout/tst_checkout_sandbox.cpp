// The checkout against the sandbox backend: the seeded user's cart, addresses and products; a
// declined card leaves everything as it was, a good card creates one order per line and empties
// the cart.

#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QtTest>

#include "../api/api_test_support.h"
#include "cart/cart_modal.h"
#include "checkout/checkout_modal.h"
#include "kit/nuvex_text_field.h"
#include "kit/top_notification.h"
#include "sandbox/sandbox_process.h"
#include "services/safe_prefs.h"
#include "toolkit/animation.h"

using apitest::await;

class TestCheckoutSandbox : public QObject {
    Q_OBJECT
    SandboxProcess sb;
    QTemporaryDir dir;
    QNetworkAccessManager manager;
    QString token;

    int orderCount() {
        return int(await(ApiService::getUserOrders()).value(QStringLiteral("orders")).toList().size());
    }

private slots:
    void initTestCase() {
        QVERIFY(sb.start());
        ApiService::setNetworkAccessManager(&manager);
        ApiService::resetForTesting();
        ApiService::setBaseUrlForTesting(sb.baseUrl());
        token = sb.login(QStringLiteral("anna"), kAnnaPassword);
        QVERIFY(!token.isEmpty());
        ApiService::setAccessToken(token);
        SafePrefs::resetForTesting(dir.filePath(QStringLiteral("prefs.json")));
        SafePrefs::setDelayFactorForTesting(0);
        toolkit::setAnimationTimeScaleForTesting(0);
        // Banners stay as long as shipped, so that the test can read each one.
        TopNotification::setTimeFactorForTesting(1.0);
    }
    void cleanupTestCase() {
        manager.clearConnectionCache();
        ApiService::setNetworkAccessManager(nullptr);
        ApiService::setBaseUrlForTesting({});
        ApiService::resetForTesting();
        SafePrefs::resetForTesting();
    }

    void cardPurchase() {
        const QVariantList catalogue = await(ApiService::getProducts()).value("products").toList();
        QVERIFY(catalogue.size() >= 2);
        await(ApiService::clearCart());
        QVERIFY(await(ApiService::addToCart(catalogue[0].toMap().value("id").toLongLong(), 0, 2)).value("success").toBool());
        QVERIFY(await(ApiService::addToCart(catalogue[1].toMap().value("id").toLongLong(), 0, 1.5)).value("success").toBool());

        QWidget window;
        window.resize(520, 760);
        new TopNotificationOverlay(&window);
        auto* cart = new CartModalState({.currency = QStringLiteral("usd")}, &window);
        cart->resize(520, 760);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(!cart->isLoading, 10000);
        QCOMPARE(cart->cartItems.size(), 2);
        const QVariantList lines = cart->cartItems;
        const double subtotal = cart->calculateSubtotal();
        cart->hide();

        int completed = 0;
        const std::optional<QVariantMap> user = await(ApiService::getUserProfile());
        auto* checkout = new CheckoutModalState({.cartItems = lines,
                                                 .totalAmount = subtotal,
                                                 .accessToken = token,
                                                 .user = user,
                                                 .onOrderComplete = [&] { ++completed; },
                                                 .numberFormat = QStringLiteral("en")},
                                                &window);
        checkout->resize(520, 760);
        checkout->show();
        QTRY_VERIFY_WITH_TIMEOUT(!checkout->isLoadingAddresses && checkout->productDetails.size() == 2, 10000);
        QVERIFY(!checkout->userAddresses.isEmpty());
        QVERIFY(checkout->selectedAddresses.value(0) && checkout->selectedAddresses.value(1));
        const int before = orderCount();

        checkout->selectedPaymentMethod = QStringLiteral("card");
        checkout->cardholderNameController->setText(QStringLiteral("Anna Demo"));
        checkout->cardNumberController->setText(QStringLiteral("4000 0000 0000 0002"));
        checkout->expiryDateController->setText(QStringLiteral("12/39"));
        checkout->cvvController->setText(QStringLiteral("123"));
        await(checkout->processPayment());
        QCOMPARE(TopNotification::current() ? TopNotification::current()->message() : QString(),
                 QStringLiteral("Payment failed: Exception: Payment creation failed: Exception: Your card was declined."));
        QCOMPARE(orderCount(), before);
        QCOMPARE(completed, 0);

        checkout->cardNumberController->setText(QStringLiteral("4242 4242 4242 4242"));
        await(checkout->processPayment());
        QCOMPARE(completed, 1);
        QCOMPARE(orderCount(), before + 2);
        QTRY_VERIFY_WITH_TIMEOUT(TopNotification::current() &&
                                     TopNotification::current()->message().startsWith(QStringLiteral("2 orders placed successfully! Total: $")),
                                 5000);
        QVERIFY(await(ApiService::getCart()).value("cartItems").toList().isEmpty());
    }
};

QTEST_MAIN(TestCheckoutSandbox)
#include "tst_checkout_sandbox.moc"
