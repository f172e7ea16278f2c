// End to end: the client's ApiService against the sandbox backend on a free loopback port.
// Sign in with password and e-mailed code, load the catalogue, add to the cart, read the cart summary.
#include "sandbox/sandbox_process.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QTest>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

#include <QNetworkAccessManager>

#include "services/api_service.h"

namespace {

// Awaits the task and leaves either its value or its exception with run(), then ends the loop.
// Nobody awaits the task that drive() itself returns, so an exception escaping from here would go
// unnoticed; it is caught and handed over instead.
template<typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::optional<T>* result, std::exception_ptr* error, QEventLoop* loop)
{
    try {
        result->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    // quit() does nothing on a loop that is not running yet, so run() has to look at the result
    // before it enters the loop.
    loop->quit();
}

// Runs one client operation to its end on a nested event loop; rethrows its failure.
template<typename T>
T run(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr error;
    // Ends the loop after 15 s if the operation never finishes, so a hanging request cannot block
    // the test program for good.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(15000);
    // QCoro tasks start at once, so the operation may already be over when this call returns. The
    // pointers refer to locals of this function, which therefore has to stay until the coroutine
    // has ended.
    auto runner = drive<T>(std::move(task), &result, &error, &loop);
    // An operation that finished without suspending has already called quit() in vain; entering
    // the loop now would wait for the guard timer.
    if (!result && !error)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    // Neither a value nor an error means that the guard ended the loop. qFatal() stops the program
    // here, while the coroutine still holds pointers into this frame.
    if (!result)
        qFatal("client operation did not finish within 15 s");
    return std::move(*result);
}

// The counterpart of drive() for tasks without a value. With nothing to store, the done flag marks
// the end, and it is set after the catch so that a failure counts as finished too.
QCoro::Task<void> driveVoid(QCoro::Task<void> task, std::exception_ptr* error, bool* done, QEventLoop* loop)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

// std::optional<void> is not a valid type, so the template above cannot serve these tasks.
// Overload resolution prefers this plain function for Task<void>.
void run(QCoro::Task<void> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(15000);
    auto runner = driveVoid(std::move(task), &error, &done, &loop);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if (!done)
        qFatal("client operation did not finish within 15 s");
}

// Turns a caught exception into text the tests can compare. The pointer must not be null, so
// callers check it first. An exception of neither type below is not caught here and goes on to the
// caller.
QString failureText(const std::exception_ptr& e)
{
    try {
        std::rethrow_exception(e);
    } catch (const ApiFailure& f) {
        return f.toString();
    } catch (const std::exception& f) {
        return QString::fromUtf8(f.what());
    }
    return {};
}

} // namespace

// The tests share one server and one ApiService session, and Qt Test runs them in the order they
// are declared. Sign-ins, orders and carts therefore carry over from one test to the next, and a
// new test has to allow for what the earlier ones left behind.
class TstE2eSigninCart : public QObject {
    Q_OBJECT
    SandboxProcess sb;

private slots:
    void initTestCase()
    {
        // The server has to be running before its address is read, because it listens on whichever
        // free port it got.
        QVERIFY(sb.start());
        ApiService::resetForTesting();
        ApiService::setBaseUrlForTesting(sb.baseUrl());
    }
    void cleanupTestCase()
    {
        // Idle keep-alive connections would hold the server's workers while it stops.
        ApiService::networkAccessManager()->clearConnectionCache();
        ApiService::setBaseUrlForTesting(QString());
        ApiService::resetForTesting();
    }

    void signInWithEmailedCodeThenShop()
    {
        // Password step: the account has no second factor, so the flow goes on with an e-mailed code.
        const QVariantMap login = run(ApiService::login("anna", kAnnaPassword));
        QVERIFY(login.value("success").toBool());
        QVERIFY(!login.value("requiresTwoFactor").toBool());
        // Drops any session the password step may have opened, so that the hasToken() check after
        // the code step proves that the code brought the token.
        run(ApiService::clearToken());
        QVERIFY(!ApiService::hasToken());

        QVERIFY(run(ApiService::sendLoginEmailCode("anna")).value("success").toBool());
        const QString code = sb.code("anna", "login");
        QCOMPARE(code.size(), 8);

        // A wrong code is refused with the server's text.
        std::exception_ptr refused;
        try {
            // The code sent must differ from the real one: "00000000" is used unless that is the
            // real code, in which case "11111111" goes out.
            run(ApiService::verifyLoginEmailCode("anna", code == "00000000" ? "11111111" : "00000000"));
        } catch (...) {
            refused = std::current_exception();
        }
        QVERIFY(refused);
        QCOMPARE(failureText(refused), QString("Exception: Invalid code"));
        QVERIFY(!ApiService::hasToken());

        // The same code must still work after one wrong attempt, so a refusal may not use it up.
        const QVariantMap verified = run(ApiService::verifyLoginEmailCode("anna", code));
        QVERIFY(verified.value("success").toBool());
        QVERIFY(!verified.value("refreshToken").toString().isEmpty());
        QVERIFY(ApiService::hasToken());
        QCOMPARE(ApiService::currentUsername().value_or(QString()), QString("anna"));

        const QVariantList products = run(ApiService::getProducts()).value("products").toList();
        // Also makes sure that index 4 below exists.
        QVERIFY(products.size() >= 60);
        const QVariantMap product = products.at(4).toMap();
        const qint64 productId = product.value("id").toLongLong();
        QVERIFY(productId > 0);

        // The counts below are exact, so the cart has to start out empty.
        run(ApiService::clearCart());
        // Adding the same product and variant twice must raise the quantity of one line, not
        // create a second: 2.5 + 1.0 gives 3.5, while totalItems counts lines and stays at 1.
        QVERIFY(run(ApiService::addToCart(productId, 0, 2.5)).value("success").toBool());
        QVERIFY(run(ApiService::addToCart(productId, 0, 1.0)).value("success").toBool());
        QCOMPARE(run(ApiService::getCartSummary()).value("totalItems").toInt(), 1);
        const QVariantList lines = run(ApiService::getCart()).value("cartItems").toList();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.at(0).toMap().value("quantity").toDouble(), 3.5);
        QCOMPARE(lines.at(0).toMap().value("productId").toLongLong(), productId);
    }

    // For this account the password alone is not enough: login() answers with requiresTwoFactor,
    // and verify2FA() completes the sign-in. The payment and order steps then use that session's
    // token.
    void secondFactorThenCheckout()
    {
        const QVariantMap login = run(ApiService::login("ben", kBenPassword));
        QVERIFY(login.value("requiresTwoFactor").toBool());
        QCOMPARE(login.value("username").toString(), QString("ben"));
        const QVariantMap verified = run(ApiService::verify2FA("ben", sb.code("ben", "2fa")));
        QVERIFY(verified.value("success").toBool());
        QCOMPARE(ApiService::currentUsername().value_or(QString()), QString("ben"));
        const std::optional<QVariantMap> profile = run(ApiService::getUserProfile());
        QVERIFY(profile.has_value());
        QCOMPARE(profile->value("user").toMap().value("username").toString(), QString("ben"));
        QVERIFY(!run(ApiService::getUserAddresses()).isEmpty());

        const QString token = run(ApiService::getToken()).value_or(QString());
        // The first card number is expected to be declined with the server's text, the second to
        // go through. Everything else in the two requests is the same.
        const QVariantMap declined = QVariantMap{{"amount", 49.5}, {"currency", "usd"}, {"payment_method", "card"},
            {"payment_data", QVariantMap{{"type", "new_card"}, {"card_number", "4000000000000002"}, {"expiry_date", "12/39"}, {"cvv", "123"}}}};
        std::exception_ptr failed;
        try {
            run(ApiService::createStripePayment(declined, token));
        } catch (...) {
            failed = std::current_exception();
        }
        QVERIFY(failed);
        QVERIFY2(failureText(failed).contains("Your card was declined."), qPrintable(failureText(failed)));

        // Works on a copy, so replacing payment_data leaves the declined request as it was.
        QVariantMap approved = declined;
        approved["payment_data"] = QVariantMap{{"type", "new_card"}, {"card_number", "4242424242424242"}, {"expiry_date", "12/39"}, {"cvv", "123"}};
        const QVariantMap intent = run(ApiService::createStripePayment(approved, token));
        const QString intentId = intent.value("payment_intent_id").toString();
        QVERIFY(intentId.startsWith("pi_"));
        // The figures agree with each other: 45 pieces at 1.1 make 49.5, the same as totalAmount
        // here and the amount of the payment. The payment intent's id ties the order to that
        // payment.
        const QVariantMap order{{"paymentIntentId", intentId}, {"totalAmount", 49.5},
            {"items", QVariantList{QVariantMap{{"id", 8}, {"productId", 8}, {"name", "Gala Apples"}, {"price", 1.1}, {"quantity", 45}, {"variantIdx", 0}}}},
            {"shippingAddress", QVariantMap{{"address", "Hohe Straße 52, Cologne"}, {"lat", 50.9375}, {"lng", 6.9603}}},
            {"status", "confirmed"}, {"payment_status", "paid"}, {"payment_method_type", "card"}, {"shipping_type", "movanta"}};
        const QVariantMap created = run(ApiService::createOrder(order, token));
        QVERIFY(!created.value("orderId").toString().isEmpty());
        const QVariantList orders = run(ApiService::getUserOrders()).value("orders").toList();
        // Holds only while no earlier test places an order for this account.
        QCOMPARE(orders.size(), 1);
        QCOMPARE(orders.at(0).toMap().value("payment_status").toString(), QString("paid"));
        QVERIFY(run(ApiService::startDriverAuction(created.value("orderId").toLongLong())).value("success").toBool());
        // Bids arrive some time after the auction starts. QTRY_VERIFY evaluates the whole
        // expression again on each try, so every try asks the server anew.
        QTRY_VERIFY(!run(ApiService::getOrderAuction(created.value("orderId").toLongLong())).value("bids").toList().isEmpty());
    }

    void injectedRateLimitReachesTheFeedText()
    {
        // Makes the server answer the product request with status 429. The test never withdraws
        // the fault, so the last check also shows that it is spent after one failed call.
        QCOMPARE(sb.post("/__sandbox/faults", {{"route", "/products"}, {"method", "GET"}, {"status", 429}}).status, 200);
        std::exception_ptr failed;
        try {
            run(ApiService::getProducts());
        } catch (...) {
            failed = std::current_exception();
        }
        QVERIFY(failed);
        const QString text = failureText(failed);
        QVERIFY2(text.contains("429"), qPrintable(text));
        QVERIFY(run(ApiService::getProducts()).value("products").toList().size() >= 60);
    }

    void cartWithoutSessionIsRefused()
    {
        // The test before the last one leaves a user signed in, so the token has to go first.
        run(ApiService::clearToken());
        std::exception_ptr failed;
        try {
            run(ApiService::getCartSummary());
        } catch (...) {
            failed = std::current_exception();
        }
        QVERIFY(failed);
        QCOMPARE(failureText(failed), QString("Exception: Authentication required"));
    }
};

QTEST_GUILESS_MAIN(TstE2eSigninCart)
#include "tst_e2e_signin_cart.moc"
