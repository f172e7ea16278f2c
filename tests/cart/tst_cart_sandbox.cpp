// The cart and seller profile sheets against the sandbox backend: real cart lines and products,
// a quantity change and clearing as the server keeps them; a seeded seller's profile and following.

#include <QLabel>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

#include "../api/api_test_support.h"
#include "cart/cart_images.h"
#include "cart/values/cart_lines.h"
#include "cart/cart_modal.h"
#include "product/seller_profile_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/top_notification.h"
#include "sandbox/sandbox_process.h"
#include "services/safe_prefs.h"
#include "toolkit/animation.h"

using apitest::await;

// Both tests talk to one sandbox process as the same signed-in user, so what one leaves on the
// server is there for the next: the cart test empties the cart before it adds lines, and the
// profile test counts on a user who follows nobody yet. initTestCase points the static services at
// that process and shortens their delays; cleanupTestCase resets them before the members are
// destroyed.
class TestCartSandbox : public QObject {
    Q_OBJECT
    SandboxProcess sb;
    QTemporaryDir dir;
    // ApiService is handed the address of this member, so cleanupTestCase has to set the pointer
    // back to null before the test object goes.
    QNetworkAccessManager manager;

private slots:
    void initTestCase() {
        QVERIFY(sb.start());
        ApiService::setNetworkAccessManager(&manager);
        ApiService::resetForTesting();
        ApiService::setBaseUrlForTesting(sb.baseUrl());
        const QString token = sb.login(QStringLiteral("anna"), kAnnaPassword);
        QVERIFY(!token.isEmpty());
        ApiService::setAccessToken(token);
        SafePrefs::resetForTesting(dir.filePath(QStringLiteral("prefs.json")));
        SafePrefs::setDelayFactorForTesting(0);
        toolkit::setAnimationTimeScaleForTesting(0);
        TopNotification::setTimeFactorForTesting(0.01);
        SellerProfileModalState::setTimeScaleForTesting(0.01);
    }
    void cleanupTestCase() {
        manager.clearConnectionCache();
        ApiService::setNetworkAccessManager(nullptr);
        ApiService::setBaseUrlForTesting({});
        ApiService::resetForTesting();
        SafePrefs::resetForTesting();
    }

    void cartFollowsTheServer() {
        const QVariantList catalogue = await(ApiService::getProducts()).value("products").toList();
        QVariantMap withVariants, plain;
        for (const QVariant& v : catalogue) {
            const QVariantMap p = v.toMap();
            // The first product with at least two variants becomes withVariants; the first one
            // that does not fill that role becomes plain. With products of 0, 3 and 2 variants,
            // the first is plain, the second withVariants and the third is skipped.
            if (withVariants.isEmpty() && p.value("variants").toList().size() >= 2)
                withVariants = p;
            else if (plain.isEmpty())
                plain = p;
        }
        QVERIFY(!withVariants.isEmpty() && !plain.isEmpty());
        // The cart lives on the server; without clearing it, lines left from earlier would upset
        // the count of 2 and the indexes 0 and 1 below.
        await(ApiService::clearCart());
        QVERIFY(await(ApiService::addToCart(plain.value("id").toLongLong(), 0, 2.5)).value("success").toBool());
        QVERIFY(await(ApiService::addToCart(withVariants.value("id").toLongLong(), 1, 3)).value("success").toBool());

        QWidget window;
        window.resize(520, 720);
        int changed = 0;
        QStringList notices;
        auto* cart = new CartModalState({.onShowMessage = [&](const QString& m, bool, bool) { notices << m; },
                                         .onCartChanged = [&] { ++changed; },
                                         .currency = QStringLiteral("usd")},
                                        &window);
        cart->resize(520, 720);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(!cart->isLoading, 10000);
        QCOMPARE(cart->lines().size(), 2);
        const cart::CartLine first = cart->lines()[0];
        const cart::CartLine second = cart->lines()[1];
        QCOMPARE(first.productId, plain.value("id").toLongLong());
        // quantity is an optional: an empty one turns into -1 and fails the comparison, where
        // dereferencing it would be undefined behaviour.
        QCOMPARE(first.quantity.value_or(-1), 2.5);
        QCOMPARE(second.variantIdx, 1);
        const QString variantTitle = withVariants.value("variants").toList().at(1).toMap().value("title").toString();
        // A variant's line is named product, dash, variant, as in "Apples - Gala"; with an
        // untitled variant the product's name stands alone.
        QCOMPARE(second.name,
                 withVariants.value("name").toString() + (variantTitle.isEmpty() ? QString() : " - " + variantTitle));
        const cart::LineTexts texts{QStringLiteral("?"), QStringLiteral("?")};
        // The subtotal is worked out from the catalogue's own products: with unit prices of 4.00
        // and 2.00 it would be 4.00 x 2.5 + 2.00 x 3 = 16.00. Only unitPrice is taken from these
        // lines, so their texts play no part.
        const Money expected = cart::readLine(1, 0, {}, plain, texts).unitPrice.times(2.5) +
                               cart::readLine(2, 1, {}, withVariants, texts).unitPrice.times(3);
        // Were no price readable, both sides could be zero and the comparison would prove nothing.
        QVERIFY(expected.isPositive());
        QCOMPARE(cart->calculateSubtotal(), expected);

        // The sandbox serves its product pictures over HTTP: the rows fetch them.
        const QList<CartImageTile*> tiles = cart->findChildren<CartImageTile*>("cartImage");
        QCOMPARE(tiles.size(), 2);
        // The wait ends when no tile is Loading any more, and the loop after it asks for Shown. A
        // picture that fails thus stops the test at once instead of using up the 10 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(tiles.begin(), tiles.end(),
                                             [](CartImageTile* t) { return t->state() != CartImageTile::State::Loading; }),
                                 10000);
        for (CartImageTile* t : tiles)
            QCOMPARE(t->state(), CartImageTile::State::Shown);
        QDir().mkpath(GRANIVO_SCREENSHOT_DIR);
        QVERIFY(window.grab().save(QStringLiteral(GRANIVO_SCREENSHOT_DIR "/cart_sandbox.png")));

        QTest::mouseClick(cart->plusButton(0), Qt::LeftButton, {}, cart->plusButton(0)->rect().center());
        // Said beside the line, not as a notice of the sheet.
        QTRY_VERIFY_WITH_TIMEOUT(cart->findChild<QLabel*>("cartLineNote") && cart->findChild<QLabel*>("cartLineNote")->isVisibleTo(cart), 10000);
        QCOMPARE(cart->findChild<QLabel*>("cartLineNote")->text(), QStringLiteral("\u2713 Quantity updated!"));
        QVERIFY(notices.isEmpty());
        QCOMPARE(changed, 1);
        // Asked of the server again, so that 2.5 + 1 = 3.5 is what it stored and not just what the
        // sheet shows.
        const QVariantList lines = await(ApiService::getCart()).value("cartItems").toList();
        QCOMPARE(lines.at(0).toMap().value("quantity").toDouble(), 3.5);
        QCOMPARE(cart->lines()[0].quantity.value_or(-1), 3.5);

        QTest::mouseClick(cart->clearButton(), Qt::LeftButton, {}, cart->clearButton()->rect().center());
        // value(0) yields an empty string while the list is still empty, so polling can begin
        // before the notice arrives.
        QTRY_COMPARE_WITH_TIMEOUT(notices.value(0), QStringLiteral("Cart cleared!"), 10000);
        QVERIFY(cart->lines().isEmpty());
        QCOMPARE(await(ApiService::getCartSummary()).value("totalItems").toInt(), 0);
    }

    void sellerProfileAndFollowing() {
        const QVariantList catalogue = await(ApiService::getProducts()).value("products").toList();
        int own = 0;
        for (const QVariant& v : catalogue)
            if (v.toMap().value("username").toString().toLower() == QLatin1String("hofmann_farm"))
                ++own;
        // Keeps the two counts below from being a comparison of zero with zero.
        QVERIFY(own > 0);

        QWidget window;
        window.resize(520, 720);
        new TopNotificationOverlay(&window);
        auto* sheet = new SellerProfileModalState({.sellerId = QStringLiteral("hofmann_farm"), .sellerName = QStringLiteral("hofmann_farm")},
                                                  &window);
        sheet->resize(520, 720);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->isLoading, 10000);
        QCOMPARE(sheet->shownName(), QStringLiteral("Hofmann Hof"));
        QCOMPARE(sheet->shownHandle(), QStringLiteral("@hofmann_farm"));
        QCOMPARE(sheet->chipTexts().value(0), QStringLiteral("%1 Products").arg(own));
        // At most five rows: seven products give 5, three give 3.
        QCOMPARE(sheet->productRows().size(), std::min(own, 5));

        QTest::mouseClick(sheet->followButton(), Qt::LeftButton, {}, sheet->followButton()->rect().center());
        QTRY_VERIFY_WITH_TIMEOUT(sheet->isFollowing && !sheet->isTogglingFollow, 10000);
        const QVariantList following = await(ApiService::getFollowedUsers()).value("users").toList();
        QCOMPARE(following.size(), 1);
        QCOMPARE(following.at(0).toMap().value("username").toString(), QStringLiteral("hofmann_farm"));
        TopNotification::resetForTesting();
    }
};

// QTEST_MAIN supplies main(). The moc file is included after it because a Q_OBJECT class declared
// in a .cpp needs its generated code in the same place.
QTEST_MAIN(TestCartSandbox)
#include "tst_cart_sandbox.moc"
