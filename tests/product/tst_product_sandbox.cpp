// The product sheet against the sandbox backend: a seeded product with its pictures, sections and
// seller, a favourite confirmed by the server, and a quantity that lands in the server cart.

#include <QLabel>
#include <QNetworkAccessManager>
#include <QTest>

#include "../sandbox/sandbox_process.h"
#include "product/product_details_modal.h"
#include "product/product_image_gallery.h"
#include "services/record_readers.h"
#include "product_test_support.h"

using namespace producttest;

namespace {
// The sheet's requests give up after 10 s; a loaded machine may take most of that, so the test
// waits a whole limit and more before it calls a step missing.
constexpr int kServerWait = 20000;
} // namespace

class TestProductSandbox : public QObject {
    Q_OBJECT
    SandboxProcess sb;

private slots:
    void initTestCase() { QVERIFY(sb.start()); }

    void seededProduct() {
        ProductFixture f;
        // A server process, not the in-process fake: the operations' own time-outs.
        f.api.useRealTimeouts();
        ApiService::setBaseUrlForTesting(sb.baseUrl());
        const QString token = sb.newUser(QStringLiteral("sheet_buyer"));
        QVERIFY(!token.isEmpty());
        ApiService::setAccessToken(token);
        // The opener's record is the feed entry; the sheet loads the full one.
        QVariant catalogue;
        QString error;
        QVERIFY(records::parseJson(QByteArray::fromStdString(sb.get("/api/products").body), &catalogue, &error));
        const QVariantMap product = catalogue.toMap().value("products").toList().first().toMap();
        auto sheet = f.open(f.fullParams(product, true, QStringLiteral("de")), true, kServerWait);
        QVERIFY(sheet);
        QVERIFY(sheet->state()->loadedProduct);
        QTRY_VERIFY_WITH_TIMEOUT(sheet->state()->sellerBusinessName.has_value(), kServerWait);
        QVERIFY(sheet->state()->sellerProfilePic->startsWith(QStringLiteral("http://127.0.0.1:")));

        // One picture per variant, each fetched from the sandbox.
        QVERIFY(sheet->state()->loadedVariantCount() > 1);
        QCOMPARE(sheet->state()->shownImages().size(), 1);
        auto* gallery = sheet->findChild<ProductImageGallery*>();
        QVERIFY(gallery);
        QTRY_COMPARE_WITH_TIMEOUT(gallery->picture(0).state, ProductPicture::State::Ready, kServerWait);
        sheet->state()->selectVariant(1);
        QCOMPARE(sheet->state()->shownImages().first().source.right(6), QStringLiteral("-1.png"));

        // The sections have something to show for every seeded product.
        for (const char* name : {"productDetailsTable", "nutritionTable", "ingredientsSection", "shippingInfo"})
            QVERIFY2(sheet->content()->findChild<QWidget*>(QLatin1String(name)), name);
        QVERIFY(!sheet->state()->shippingInfo().deliveryInformation.isEmpty());
        QVERIFY(!sheet->state()->shippingInfo().tradeDetails.isEmpty());

        // A favourite the server confirms.
        QTRY_VERIFY_WITH_TIMEOUT(sheet->state()->isLoggedIn, kServerWait);
        await(sheet->state()->toggleFavorite());
        QVERIFY(sheet->state()->isFavorite);
        QCOMPARE(f.toggles.size(), 1);

        // 2.5 of the second variant into the server cart; the sheet closes.
        sheet->state()->resetKeypad();
        sheet->state()->pressDigit(QStringLiteral("2"));
        sheet->state()->pressDecimalPoint();
        sheet->state()->pressDigit(QStringLiteral("5"));
        await(sheet->state()->addToCartFromBottomSheet());
        QCOMPARE(f.messageTexts(), QStringList{QStringLiteral("Added to cart")});
        QCOMPARE(f.cartChanged, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet, kServerWait);
        const QJsonArray items = sb.get("/api/cart", token).json.value("cartItems").toArray();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().toObject().value("variantIdx").toInt(), 1);
        QCOMPARE(items.first().toObject().value("quantity").toDouble(), 2.5);
    }
};

QTEST_MAIN(TestProductSandbox)
#include "tst_product_sandbox.moc"
