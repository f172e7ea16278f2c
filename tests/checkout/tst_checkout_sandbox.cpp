// The checkout against the sandbox backend: the seeded user's cart, addresses and products; a
// declined card leaves everything as it was, a good card creates one order per line and empties
// the cart; the Fundara wallet is debited once under the reference its orders carry, also when
// the order route fails once, and refunded when the checkout is left without its orders; a group
// check that cannot be made buys nothing.

#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include "../api/api_test_support.h"
#include "cart/cart_modal.h"
#include "checkout/checkout_modal.h"
#include "services/checkout_values.h"
#include "kit/nuvex_text_field.h"
#include "kit/top_notification.h"
#include "sandbox/sandbox_process.h"
#include "services/safe_prefs.h"
#include "toolkit/animation.h"

using apitest::await;

// Runs the real checkout widget against one backend process, shared by every case together with
// one network manager and Anna's token. initTestCase starts the process, signs in and points
// ApiService at it. A case then fills the server cart, reads it through the cart sheet, hands
// lines and subtotal to a checkout, sets the payment fields directly and awaits processPayment.
// Orders and wallet movements stay on the server from case to case, so they are compared with
// readings taken just before paying, while the cart is cleared first and compared with plain
// counts.
class TestCheckoutSandbox : public QObject {
    Q_OBJECT
    SandboxProcess sb;
    // Holds the prefs.json that initTestCase points SafePrefs at, so the preferences of whoever
    // runs the test are not used. The directory goes away with the test object.
    QTemporaryDir dir;
    // ApiService gets only a pointer to this, so cleanupTestCase takes it back before the member
    // is destroyed.
    QNetworkAccessManager manager;
    // Anna's bearer token. The approval case replaces it in ApiService with carla's and puts this
    // one back at its end.
    QString token;

    // Asks the server on each call, so it counts what the backend holds and not what the checkout
    // believes. A reply without an "orders" list counts as 0.
    int orderCount() {
        return int(await(ApiService::getUserOrders()).value(QStringLiteral("orders")).toList().size());
    }
    // Keeps the server's order. walletPurchase takes the first entry as the order it just made, so
    // it relies on the newest being listed first.
    QVariantList orders() { return await(ApiService::getUserOrders()).value(QStringLiteral("orders")).toList(); }
    double walletBalance() {
        return await(ApiService::getWallet()).value(QStringLiteral("wallet")).toMap().value(QStringLiteral("balance")).toDouble();
    }
    // Counts only transactions of type "payment": the comparison adds 1 for such a row and 0 for
    // another type, so the count shows how often the wallet was charged, whatever the balance
    // says.
    int walletPayments() {
        int n = 0;
        for (const QVariant& t : await(ApiService::getWallet()).value(QStringLiteral("transactions")).toList())
            n += t.toMap().value(QStringLiteral("type")).toString() == QLatin1String("payment");
        return n;
    }
    // The signed-in user as the session keeps it: the user of the profile reply.
    signin::SessionUser sessionUser() {
        // A profile that did not load becomes an empty map, so read() still gets a map to work on.
        return signin::SessionUser::read(await(ApiService::getUserProfile()).value_or(QVariantMap()).value(QStringLiteral("user")).toMap());
    }
    // Counts cart lines, not quantities: one product ordered 25 times is 1.
    int cartSize() { return int(await(ApiService::getCart()).value(QStringLiteral("cartItems")).toList().size()); }
    // Makes the sandbox answer matching requests with a 500, as many times as count says. A
    // failing QCOMPARE in here marks the test as failed but returns only from this helper; the
    // calling case runs on.
    void fault(const QString& method, const QString& route, int count = 1) {
        QCOMPARE(sb.post("/__sandbox/faults", QJsonObject{{"method", method}, {"route", route}, {"status", 500}, {"count", count}})
                     .status,
                 200);
    }

    // The server cart of the signed-in user with one line of the first product, as the cart
    // sheet hands it over.
    cart::CartLines oneLineCart(QWidget& window, Money* subtotal) {
        const QVariantList catalogue = await(ApiService::getProducts()).value("products").toList();
        // Lines left by an earlier case would be bought too, and the callers expect exactly one.
        await(ApiService::clearCart());
        // The cheapest product, once: well within a demo wallet.
        QVariantMap cheapest;
        // The first product is taken because cheapest is still empty; after that only a strictly
        // lower price replaces it, so of two equal prices the earlier stays.
        for (const QVariant& p : catalogue)
            if (cheapest.isEmpty() || p.toMap().value("price").toDouble() < cheapest.value("price").toDouble())
                cheapest = p.toMap();
        // At its minimum order: less is refused before anything is charged.
        const double minimum = std::max(1.0, cheapest.value("minOrder").toDouble());
        // With a minOrder of 25 the quantity is 25; a missing or zero minOrder gives 1. The empty
        // check comes first, so no product id is read from an empty map. An early return leaves
        // *subtotal untouched, and the callers stop at their check for one line.
        if (cheapest.isEmpty() || !await(ApiService::addToCart(cheapest.value("id").toLongLong(), 0, minimum)).value("success").toBool())
            return {};
        auto* cart = new CartModalState({.currency = QStringLiteral("usd")}, &window);
        cart->resize(520, 760);
        cart->show();
        // The sheet fetches the cart itself; lines and subtotal are complete only once it has
        // loaded.
        if (!QTest::qWaitFor([&] { return !cart->isLoading; }, 10000))
            return {};
        const cart::CartLines lines = cart->lines();
        *subtotal = cart->calculateSubtotal();
        // Lines and subtotal are already copied out, so the sheet can go and the checkout is alone
        // in the window.
        delete cart;
        return lines;
    }
    // Returns null when the opening loads take longer than ten seconds, so callers check the
    // result before using it. The window owns the checkout. The completed counter is held by
    // pointer and must outlive any payment that can still finish.
    CheckoutModalState* openCheckout(QWidget& window, const cart::CartLines& lines, Money subtotal, int* completed,
                                     const QString& bearer) {
        auto* checkout = new CheckoutModalState({.lines = lines,
                                                 .totalAmount = subtotal,
                                                 .accessToken = bearer,
                                                 .user = sessionUser(),
                                                 .onOrderComplete = [completed] { ++*completed; },
                                                 .numberFormat = QStringLiteral("en")},
                                                &window);
        checkout->resize(520, 760);
        checkout->show();
        // productDetails has one entry per product, not per line, so this count is reached only
        // when each line is a different product. Two lines of one product would wait until the
        // timeout.
        if (!QTest::qWaitFor([&] {
                return !checkout->isLoadingAddresses && checkout->productDetails.size() == lines.size() &&
                       checkout->selectedAddresses.value(0);
            }, 10000))
            return nullptr;
        return checkout;
    }
    // Empty when no banner is up, so a comparison fails with a readable text instead of reading
    // through a null pointer.
    static QString banner() { return TopNotification::current() ? TopNotification::current()->message() : QString(); }

private slots:
    void initTestCase() {
        // Must come first: the base URL and the login below need the running process.
        QVERIFY(sb.start());
        ApiService::setNetworkAccessManager(&manager);
        ApiService::resetForTesting();
        ApiService::setBaseUrlForTesting(sb.baseUrl());
        token = sb.login(QStringLiteral("anna"), kAnnaPassword);
        QVERIFY(!token.isEmpty());
        ApiService::setAccessToken(token);
        SafePrefs::resetForTesting(dir.filePath(QStringLiteral("prefs.json")));
        // Together with the animation scale below, this keeps the cases from waiting on delays
        // that are not under test.
        SafePrefs::setDelayFactorForTesting(0);
        toolkit::setAnimationTimeScaleForTesting(0);
        // Banners stay as long as shipped, so that the test can read each one.
        TopNotification::setTimeFactorForTesting(1.0);
    }
    // Closes the kept connections and withdraws the manager while it still exists, then puts
    // ApiService and SafePrefs back to their defaults.
    void cleanupTestCase() {
        manager.clearConnectionCache();
        ApiService::setNetworkAccessManager(nullptr);
        ApiService::setBaseUrlForTesting({});
        ApiService::resetForTesting();
        SafePrefs::resetForTesting();
    }

    void cardPurchase() {
        const QVariantList catalogue = await(ApiService::getProducts()).value("products").toList();
        // Two different products are needed, because the case expects one order for each line.
        QVERIFY(catalogue.size() >= 2);
        await(ApiService::clearCart());
        QVERIFY(await(ApiService::addToCart(catalogue[0].toMap().value("id").toLongLong(), 0, 2)).value("success").toBool());
        // A fractional quantity beside the whole one above, so both kinds go through cart and
        // checkout.
        QVERIFY(await(ApiService::addToCart(catalogue[1].toMap().value("id").toLongLong(), 0, 1.5)).value("success").toBool());

        QWidget window;
        window.resize(520, 760);
        new TopNotificationOverlay(&window);
        auto* cart = new CartModalState({.currency = QStringLiteral("usd")}, &window);
        cart->resize(520, 760);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(!cart->isLoading, 10000);
        QCOMPARE(cart->lines().size(), 2);
        const cart::CartLines lines = cart->lines();
        const Money subtotal = cart->calculateSubtotal();
        // Hidden rather than deleted: the sheet stays a child of the window and is destroyed with
        // it.
        cart->hide();

        int completed = 0;
        const signin::SessionUser user = sessionUser();
        auto* checkout = new CheckoutModalState({.lines = lines,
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
        // Read before the declined attempt, so one figure serves both checks: unchanged after the
        // decline, two more after the good card.
        const int before = orderCount();

        checkout->selectedPaymentMethod = QStringLiteral("card");
        checkout->cardholderNameController->setText(QStringLiteral("Anna Demo"));
        // The sandbox declines this number, which gives the message compared below.
        checkout->cardNumberController->setText(QStringLiteral("4000 0000 0000 0002"));
        checkout->expiryDateController->setText(QStringLiteral("12/39"));
        checkout->cvvController->setText(QStringLiteral("123"));
        await(checkout->processPayment());
        QCOMPARE(TopNotification::current() ? TopNotification::current()->message() : QString(),
                 QStringLiteral("Payment failed: Your card was declined."));
        QCOMPARE(orderCount(), before);
        QCOMPARE(completed, 0);

        // Only the number changes. The same checkout is used again, so this also shows that a
        // decline leaves it ready for another attempt with the other fields intact.
        checkout->cardNumberController->setText(QStringLiteral("4242 4242 4242 4242"));
        await(checkout->processPayment());
        // Once for the whole checkout, although two orders are made.
        QCOMPARE(completed, 1);
        QCOMPARE(orderCount(), before + 2);
        // The banner of the declined attempt may still be showing, so this polls until the new one
        // replaces it. Only the text up to the dollar sign is compared, not the amount.
        QTRY_VERIFY_WITH_TIMEOUT(TopNotification::current() &&
                                     TopNotification::current()->message().startsWith(QStringLiteral("2 orders placed successfully! Total: $")),
                                 5000);
        QVERIFY(await(ApiService::getCart()).value("cartItems").toList().isEmpty());
    }

    // The wallet pays once; the sandbox knows the wallet's reference, so the order is made under
    // it, paid, and the cart is empty.
    void walletPurchase() {
        QWidget window;
        window.resize(520, 760);
        new TopNotificationOverlay(&window);
        window.show();
        Money subtotal;
        const cart::CartLines lines = oneLineCart(window, &subtotal);
        QCOMPARE(lines.size(), 1);
        int completed = 0;
        CheckoutModalState* checkout = openCheckout(window, lines, subtotal, &completed, token);
        QVERIFY(checkout);
        const double before = walletBalance();
        const int payments = walletPayments();
        const int ordersBefore = orderCount();
        // Taken from the checkout and not from the subtotal, since this is the figure it charges.
        const double total = checkout->checkoutTotal().toMajor();
        // With a total of 0 the balance check below would pass without any debit, and a total
        // above the balance could not be paid.
        QVERIFY(total > 0 && total < before);
        checkout->selectedPaymentMethod = QStringLiteral("wallet");
        await(checkout->processPayment());
        QCOMPARE(completed, 1);
        // QCOMPARE compares doubles with a small tolerance, so rounding in the subtraction does
        // not fail the test.
        QCOMPARE(walletBalance(), before - total);
        QCOMPARE(walletPayments(), payments + 1);
        QCOMPARE(orderCount(), ordersBefore + 1);
        const QVariantMap order = orders().first().toMap();
        QVERIFY2(order.value("paymentIntentId").toString().startsWith(QLatin1String("wallet_")), qPrintable(order.value("paymentIntentId").toString()));
        QCOMPARE(order.value("payment_status").toString(), QStringLiteral("paid"));
        QCOMPARE(cartSize(), 0);
    }

    // The order route fails once after the wallet has paid: no money is kept without an order
    // (the buyer is told and can finish), a retry makes the order without charging again; left
    // instead, the checkout refunds the wallet.
    void walletOrderFailsOnce_data() {
        QTest::addColumn<bool>("retry");
        QTest::newRow("retried") << true;
        QTest::newRow("left") << false;
    }
    void walletOrderFailsOnce() {
        QFETCH(bool, retry);
        QWidget window;
        window.resize(520, 760);
        new TopNotificationOverlay(&window);
        window.show();
        Money subtotal;
        const cart::CartLines lines = oneLineCart(window, &subtotal);
        QCOMPARE(lines.size(), 1);
        int completed = 0;
        // QPointer turns null once the widget is destroyed, so the case never holds a dangling
        // pointer after the delete below.
        QPointer<CheckoutModalState> checkout = openCheckout(window, lines, subtotal, &completed, token);
        QVERIFY(checkout);
        const double before = walletBalance();
        const int payments = walletPayments();
        const int ordersBefore = orderCount();
        const double total = checkout->checkoutTotal().toMajor();
        // Set only now, after the checkout has opened, so the one failure falls on the order
        // request of the payment that follows.
        fault(QStringLiteral("POST"), QStringLiteral("/api/orders/create"));
        checkout->selectedPaymentMethod = QStringLiteral("wallet");
        await(checkout->processPayment());
        QVERIFY2(banner().startsWith(QStringLiteral("Your payment of $")) && banner().contains(QLatin1String("you will not be charged again")),
                 qPrintable(banner()));
        QVERIFY(!banner().contains(QLatin1String("Exception")));
        QCOMPARE(completed, 0);
        QCOMPARE(orderCount(), ordersBefore);
        QCOMPARE(cartSize(), 1);
        // The wallet is debited before the order is requested, so at this point the money is gone
        // and no order exists.
        QCOMPARE(walletBalance(), before - total);
        if (retry) {
            // The single fault is used up, so the order request goes through this time.
            await(checkout->processPayment());
            QCOMPARE(completed, 1);
            QCOMPARE(orderCount(), ordersBefore + 1);
            QCOMPARE(walletPayments(), payments + 1);   // charged once
            QCOMPARE(walletBalance(), before - total);
            QCOMPARE(cartSize(), 0);
            return;
        }
        // Destroying the widget stands for a buyer who leaves. The refund is finished only
        // afterwards, so the balance is polled rather than read once.
        delete checkout.data();
        QTRY_COMPARE_WITH_TIMEOUT(walletBalance(), before, 10000);
        QCOMPARE(orderCount(), ordersBefore);
        QCOMPARE(cartSize(), 1);
        // The overlay belongs to the window, not to the checkout, so this message can still appear
        // after the checkout is gone.
        QTRY_VERIFY_WITH_TIMEOUT(banner().startsWith(QStringLiteral("The order could not be created, so $")), 5000);
        // The refunded payment takes no late order.
        await(ApiService::clearCart());
    }

    // carla's purchases need her group's approval: when the group check fails, nothing is made
    // and nothing is paid.
    void approvalCheckFailingBuysNothing() {
        const QString carla = sb.login(QStringLiteral("carla"), QStringLiteral("Carla-Demo-2024"));
        QVERIFY(!carla.isEmpty());
        ApiService::setAccessToken(carla);
        QWidget window;
        window.resize(520, 760);
        new TopNotificationOverlay(&window);
        window.show();
        Money subtotal;
        const cart::CartLines lines = oneLineCart(window, &subtotal);
        QCOMPARE(lines.size(), 1);
        int completed = 0;
        CheckoutModalState* checkout = openCheckout(window, lines, subtotal, &completed, carla);
        QVERIFY(checkout);
        // The group loads beside the other checkout data; a loaded machine may answer it last.
        QTRY_VERIFY_WITH_TIMEOUT(checkout->userGroup && checkout->userGroup->requiresMyApproval, 15000);
        const double before = walletBalance();
        const int ordersBefore = orderCount();
        // Planted after the group has loaded. Set earlier, the checkout's own opening request to
        // this route would use up the one failure and the check before payment would succeed.
        fault(QStringLiteral("GET"), QStringLiteral("/api/groups"));
        checkout->selectedPaymentMethod = QStringLiteral("wallet");
        await(checkout->processPayment());
        // The last part is the sandbox's own error text, which the checkout appends to its
        // sentence.
        QCOMPARE(banner(), QStringLiteral("Your purchasing group's approval rules could not be checked, so nothing was bought: "
                                          "Injected failure 500"));
        QCOMPARE(orderCount(), ordersBefore);
        QCOMPARE(walletBalance(), before);
        QCOMPARE(completed, 0);
        QCOMPARE(checkout->currentStep, 0);
        // Clears any fault that was not used up, so that it cannot hit the requests that follow.
        sb.del("/__sandbox/faults");
        await(ApiService::clearCart());
        ApiService::setAccessToken(token);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc include must follow because
// the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestCheckoutSandbox)
#include "tst_checkout_sandbox.moc"
