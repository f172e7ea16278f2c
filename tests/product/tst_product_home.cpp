// The home page opens the product sheet: the view is counted first, the sheet becomes a tab of
// the right-hand panel with the home page's callbacks, and what it reports reaches the home page.

#include <QDir>
#include <QLabel>
#include <QTest>

#include "../home/home_test_support.h"
#include "product/product_details_modal.h"
#include "kit/granivo_desktop_sheet_stack.h"

using namespace hometest;
using Reply = FakeHttpServer::Reply;

namespace {
QVariantMap wheat() {
    return hometest::obj({{"id", 7}, {"title", "Wheat"}, {"image_url", "data:image/png;base64,@@"},
                {"variants", QVariantList{hometest::obj({{"title", "Standard"}, {"stock", 5}, {"price", 1234.5}, {"unit", "t"}})}}});
}
} // namespace

class TestProductHome : public QObject {
    Q_OBJECT

private slots:
    void opensAfterTheViewIsCounted() {
        HomeFixture f(true, 0.01);
        f.api.server.on("GET", "/api/products", Reply::json(200, hometest::obj({{"success", true}, {"products", QVariantList{wheat()}}})));
        f.api.server.on("GET", "/api/products/7", Reply::json(200, hometest::obj({{"success", true}, {"product", wheat()}})));
        f.api.server.on("POST", "/api/products/7/view", Reply::json(200, hometest::obj({{"success", true}, {"views", 3}})).held());
        f.api.server.on("POST", "/api/products/7/favorite", Reply::json(200, hometest::obj({{"success", true}})));
        f.signIn();
        f.show();
        QTRY_VERIFY(!f.state->showIntro);
        f.state->display.setNumberFormat(QStringLiteral("de"));
        auto* controller = GranivoDesktopSheetStackController::instance();
        const int tabsBefore = controller->count();
        // Opening a product fetches that product only: the catalogue is not loaded again, also
        // when its throttle would allow it.
        QTRY_VERIFY(f.count("GET", "/api/products") >= 1 && !f.state->feedState().isLoading);
        const int catalogueLoads = f.count("GET", "/api/products");
        f.state->lastProductsLoad.reset();
        auto opening = f.state->showProductDetails(productOf(wheat()));
        // Not before the view request has been answered.
        QTRY_COMPARE(f.count("POST", "/api/products/7/view"), 1);
        QTRY_COMPARE(f.api.server.heldCount(), 1);
        QTest::qWait(20);
        QCOMPARE(controller->count(), tabsBefore);
        f.api.server.releaseHeld();
        await(std::move(opening));
        QTRY_COMPARE(controller->count(), tabsBefore + 1);
        QPointer<ProductDetailsModal> sheet = f.page->window()->findChild<ProductDetailsModal*>();
        QVERIFY(sheet);
        QTRY_VERIFY(!sheet->state()->isLoading);
        QCOMPARE(f.count("GET", "/api/products/7"), 1);
        QCOMPARE(f.count("GET", "/api/products"), catalogueLoads);
        const ProductDetailsModalParams& params = sheet->state()->params();
        QCOMPARE(params.isLoggedIn, std::optional<bool>(true));
        QCOMPARE(params.numberFormat, std::optional<QString>(QStringLiteral("de")));
        QCOMPARE(sheet->content()->findChild<QLabel*>(QStringLiteral("productPrice"))->text(), QStringLiteral("$1.234,50"));
        QDir().mkpath(GRANIVO_SCREENSHOT_DIR);
        QVERIFY(f.window->grab().save(QStringLiteral(GRANIVO_SCREENSHOT_DIR "/product_sheet_in_panel.png")));

        // A confirmed favourite reaches the home page's list, which the sheet reads live.
        QTRY_VERIFY(sheet->state()->isLoggedIn);
        await(sheet->state()->toggleFavorite());
        QVERIFY(sheet->state()->isFavorite);
        QCOMPARE(f.state->favourites.productIds(), QList<qint64>{7});
        QCOMPARE(params.favoriteIds(), QList<qint64>{7});

        // An error notice of the sheet becomes the home page's error banner.
        params.onShowMessage(QStringLiteral("Invalid quantity"), true, false);
        QCOMPARE(f.banner(), QStringLiteral("Invalid quantity"));
        QCOMPARE(*f.bannerType(), NotificationType::error);
    }

    // Without an id: no view request, the sheet opens at once.
    void withoutId() {
        HomeFixture f(true, 0.01);
        f.show();
        QTRY_VERIFY(!f.state->showIntro);
        QVariantMap product = wheat();
        product.remove(QStringLiteral("id"));
        await(f.state->showProductDetails(productOf(product)));
        QTRY_VERIFY(f.page->window()->findChild<ProductDetailsModal*>());
        for (const auto& r : f.api.server.requests())
            QVERIFY2(!r.path.endsWith(QLatin1String("/view")), qPrintable(r.path));
    }
};

QTEST_MAIN(TestProductHome)
#include "tst_product_home.moc"
