// The Favourites page: counts, the two segments, favourite rows with their heart, followed
// sellers with unfollowing, and the seller name of a product.

#include <QTest>

#include "feed_test_support.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_slider.h"
#include "toolkit/haptics.h"

using namespace hometest;
using namespace feedtest;
using Reply = FakeHttpServer::Reply;

namespace {
// Signs in to a fake home, builds the Favourites page from its state and shows it in a separate
// 900 by 800 window so that real mouse clicks reach it. Members are destroyed in reverse order, so
// the host window goes before the home whose state the page works on. `page` is a plain pointer
// that the fixture never deletes itself.
struct FavouritesFixture {
    HomeFixture home;
    std::unique_ptr<QWidget> host;
    FavouritesPage* page = nullptr;

    FavouritesFixture() {
        host = std::make_unique<QWidget>();
        host->resize(900, 800);
        home.show();
        home.signIn();
        page = static_cast<FavouritesPage*>(home.state->buildFavouritesPage(false, host.get()));
        page->setGeometry(0, 0, 900, 800);
        // Signal and page live on the same thread, so render has finished when `emit changed()`
        // returns. That is why the tests can write to the state, emit, and compare the page on the
        // next line without waiting.
        QObject::connect(home.state, &MyHomePageState::changed, page, &FavouritesPage::render);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    }
    MyHomePageState* state() const { return home.state; }
};

// `at` is in the widget's own coordinates. A null point stands for the centre, so (0, 0) itself
// cannot be clicked through this helper. Pending events are run before returning, so that updates
// posted by the click are done when the caller compares.
void clickAt(QWidget* w, QPoint at = {}) {
    QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
    QCoreApplication::processEvents();
}
} // namespace

// Each test builds its own fixture, so catalogue, favourites and server routes don't carry over
// from one to the next. State tests fill the state, emit `changed()` and read the page back; tests
// that need the server register a reply first, click, and then poll with the QTRY macros, because
// the answer arrives through the event loop.
class TestFavouritesPage : public QObject {
    Q_OBJECT

private slots:
    // Ids 3 and 9 with only 9 loaded: the card counts both, the list shows one row.
    void countsIdsButListsLoadedProducts() {
        FavouritesFixture f;
        // The sample supplies ids 1 and 2, and id 9 is appended, so favourite id 3 has no product
        // to show.
        setCatalogue(f.state(), sampleCatalogue(2) + QVariantList{product(9, "Buckwheat", {variant(4, "kg", 9, 1)})}, 10);
        f.state()->favourites.replaceProducts({3, 9});
        f.state()->favourites.replaceSellers(QVariantList{obj({{"username", "hof"}})});
        // `setCatalogue` emitted before the favourites were filled in, so the page has to be
        // rendered once more.
        emit f.state()->changed();
        QCOMPARE(f.page->productCountText(), QStringLiteral("2"));
        QCOMPARE(f.page->followingCountText(), QStringLiteral("1"));
        const QList<FavoriteProductRow*> rows = f.page->productRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first()->nameText(), QStringLiteral("Buckwheat"));
        QCOMPARE(rows.first()->sellerText(), QStringLiteral("hof_lindner"));
        // The expected text comes from the state's own price function, so this checks that the row
        // uses it, not a particular format. `last()` is the Buckwheat appended as id 9.
        QCOMPARE(rows.first()->priceText(), f.state()->getProductDisplayPrice(*f.state()->catalogue.products().last()));
        QCOMPARE(f.page->emptyTitle(), QString());
    }

    void emptySegments_data() {
        QTest::addColumn<int>("segment");
        QTest::addColumn<QString>("title");
        QTest::newRow("products") << 0 << "No favorite products yet";
        QTest::newRow("followed sellers") << 1 << "Not following anyone yet";
    }
    void emptySegments() {
        QFETCH(int, segment);
        QFETCH(QString, title);
        FavouritesFixture f;
        // Set directly, without a click, so the switch has to take its position from the state.
        f.state()->favouritesSegment = segment;
        emit f.state()->changed();
        QCOMPARE(f.page->emptyTitle(), title);
        QCOMPARE(f.page->segmentSwitch()->selectedIndex(), segment);
        QCOMPARE(f.page->productRows().size() + f.page->sellerRows().size(), 0);
    }

    // Choosing the followed sellers loads them (with the 10 s throttle); the segment survives a
    // rebuild of the page.
    void switchingSegments() {
        FavouritesFixture f;
        f.home.api.server.on("GET", "/api/users/following",
                             Reply::json(200, obj({{"success", true},
                                                   {"users", QVariantList{obj({{"username", "anna"}}),
                                                                          obj({{"username", "bauer"}, {"bio", "Grain farm"}})}}})));
        NuvexSliderExpanded* slider = f.page->segmentSwitch();
        // The haptics counter is shared by the whole process, so only the rise from this starting
        // value means anything.
        const int clicks = toolkit::Haptics::instance()->count(toolkit::Haptics::SelectionClick);
        clickAt(slider, slider->segmentRect(1).center().toPoint());
        QCOMPARE(f.state()->favouritesSegment, 1);
        QVERIFY(toolkit::Haptics::instance()->count(toolkit::Haptics::SelectionClick) > clicks);
        QTRY_COMPARE(f.page->sellerRows().size(), 2);
        clickAt(slider, slider->segmentRect(0).center().toPoint());
        QCOMPARE(f.state()->favouritesSegment, 0);
        QVERIFY(f.page->sellerRows().isEmpty());
        clickAt(slider, slider->segmentRect(1).center().toPoint());
        // No polling here, unlike the first visit: the sellers already loaded must be back as soon
        // as the click is handled.
        QCOMPARE(f.page->sellerRows().size(), 2);
        // Gives an unwanted second request time to reach the server; without the pause the count
        // could be read too early and pass.
        QTest::qWait(20);
        QCOMPARE(f.home.count("GET", "/api/users/following"), 1);

        // The last click left segment 1 in the state, and a new page must start there. Declared
        // after the fixture, this widget is destroyed before the host it was built for.
        auto rebuilt = std::unique_ptr<QWidget>(f.state()->buildFavouritesPage(false, f.host.get()));
        QCOMPARE(static_cast<FavouritesPage*>(rebuilt.get())->segmentSwitch()->selectedIndex(), 1);
    }

    void sellerRows_data() {
        QTest::addColumn<QVariantMap>("entry");
        QTest::addColumn<QStringList>("texts");   // initial, name, bio
        QTest::newRow("no bio") << obj({{"username", "anna"}}) << QStringList{"A", "anna", ""};
        QTest::newRow("bio") << obj({{"username", "bauer"}, {"bio", "Grain farm"}}) << QStringList{"B", "bauer", "Grain farm"};
        QTest::newRow("empty bio") << obj({{"username", "cora"}, {"bio", ""}}) << QStringList{"C", "cora", ""};
        QTest::newRow("no user name") << obj({{"bio", "x"}}) << QStringList{"?", "Unknown", "x"};
        QTest::newRow("empty user name") << obj({{"username", ""}}) << QStringList{"?", "Unknown", ""};
    }
    void sellerRows() {
        QFETCH(QVariantMap, entry);
        QFETCH(QStringList, texts);
        FavouritesFixture f;
        f.state()->favouritesSegment = 1;
        f.state()->favourites.replaceSellers(QVariantList{entry});
        emit f.state()->changed();
        QCOMPARE(f.page->sellerRows().size(), 1);
        FollowedSellerRow* row = f.page->sellerRows().first();
        // The extra parentheses keep the commas in the braces from being read as further macro
        // arguments.
        QCOMPARE((QStringList{row->initial(), row->nameText(), row->bioText()}), texts);
        QCOMPARE(row->followingButton()->params().label, QStringLiteral("Following"));
    }

    // "Following" unfollows: the row goes once the server has confirmed it.
    void unfollow() {
        FavouritesFixture f;
        f.home.api.server.on("DELETE", "/api/users/hof/follow", Reply::json(200, obj({{"success", true}})));
        f.state()->favouritesSegment = 1;
        f.state()->favourites.replaceSellers(QVariantList{obj({{"username", "hof"}}), obj({{"username", "anna"}})});
        emit f.state()->changed();
        FollowedSellerRow* row = f.page->sellerRows().first();
        clickAt(row->followingButton());
        // The rows are fetched anew on every poll, and `row` is not touched after the click, since
        // its widget may go away with the seller.
        QTRY_COMPARE(f.page->sellerRows().size(), 1);
        QCOMPARE(f.page->sellerRows().first()->nameText(), QStringLiteral("anna"));
        QCOMPARE(f.page->followingCountText(), QStringLiteral("1"));
        QCOMPARE(f.home.count("DELETE", "/api/users/hof/follow"), 1);
    }

    void heartRemovesTheRow_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("accepted") << 200;
        QTest::newRow("refused: the row comes back") << 500;
    }
    // The heart takes the id out at once; a refusal puts it back with the error notice.
    void heartRemovesTheRow() {
        QFETCH(int, status);
        FavouritesFixture f;
        hometest::BannerLog banners;
        setCatalogue(f.state(), sampleCatalogue(3), 10);
        f.state()->favourites.replaceProducts({1, 2});
        emit f.state()->changed();
        // One route serves both cases: 200 comes with success true, 500 with success false.
        f.home.api.server.on("POST", "/api/products/2/favorite", Reply::json(status, obj({{"success", status == 200},
                                                                                           {"isFavorite", false}})));
        QCOMPARE(f.page->productRows().size(), 2);
        // Row 1 belongs to product 2, the id in the route above, so this relies on rows keeping
        // the order 1, 2.
        clickAt(f.page->productRows().at(1)->heartButton());
        QCOMPARE(f.page->productCountText(), QStringLiteral("1"));
        QCOMPARE(f.page->productRows().size(), 1);
        if (status == 200) {
            QTRY_VERIFY(banners.messages.contains(QStringLiteral("Removed from favorites")));
            QCOMPARE(f.page->productRows().size(), 1);
        } else {
            QTRY_VERIFY(banners.messages.contains(QStringLiteral("Error updating favorites")));
            // Compared without polling, so the id must already be back by the time the notice is
            // seen.
            QCOMPARE(f.page->productRows().size(), 2);
            QCOMPARE(f.page->productCountText(), QStringLiteral("2"));
        }
    }

    // A tap on a row outside the heart opens the product.
    void rowOpensTheProduct() {
        FavouritesFixture f;
        setCatalogue(f.state(), sampleCatalogue(1), 10);
        f.state()->favourites.replaceProducts({1});
        emit f.state()->changed();
        f.home.api.server.on("POST", "/api/products/1/view", Reply::json(200, obj({{"success", true}})));
        clickAt(f.page->productRows().first(), QPoint(120, 40));
        // The view request is the sign that the product was opened.
        QTRY_COMPARE(f.home.count("POST", "/api/products/1/view"), 1);
        QCOMPARE(f.state()->favourites.productIds(), QList<qint64>{1});
        // The heart opens nothing.
        f.home.api.server.on("POST", "/api/products/1/favorite", Reply::json(200, obj({{"success", true}, {"isFavorite", false}})));
        clickAt(f.page->productRows().first()->heartButton());
        QTRY_COMPARE(f.home.count("POST", "/api/products/1/favorite"), 1);
        // Still the one view from the tap on the row; the heart added none.
        QCOMPARE(f.home.count("POST", "/api/products/1/view"), 1);
    }

    void sellerName_data() {
        // Each row pits keys against each other to fix their order: `seller_name` beats
        // `username`, `username` beats a nested seller's name, and `businessName` beats
        // `firstName` within the object. A `seller` that is plain text is passed over and the
        // search goes on to `seller_username`. The product's own name is never used as a fallback.
        QTest::addColumn<QVariantMap>("product");
        QTest::addColumn<QString>("name");
        QTest::newRow("seller_name first") << obj({{"seller_name", "a"}, {"sellerName", "b"}, {"username", "c"}}) << "a";
        QTest::newRow("username") << obj({{"username", "c"}, {"seller", obj({{"name", "d"}})}}) << "c";
        QTest::newRow("seller object") << obj({{"seller", obj({{"businessName", "Hof GmbH"}, {"firstName", "x"}})}})
                                       << "Hof GmbH";
        QTest::newRow("user object") << obj({{"user", obj({{"firstName", "Lena"}})}, {"owner", "o"}}) << "Lena";
        QTest::newRow("later keys") << obj({{"created_by", "e"}, {"owner", "o"}}) << "e";
        QTest::newRow("seller as text is no object") << obj({{"seller", "flat"}, {"seller_username", "s"}}) << "s";
        QTest::newRow("none") << obj({{"name", "Apples"}}) << "Unknown Seller";
    }
    void sellerName() {
        QFETCH(QVariantMap, product);
        QFETCH(QString, name);
        // The name is worked out from the product alone, so neither sign-in nor a page is needed.
        HomeFixture f;
        QCOMPARE(f.state->getSellerName(catalogue::readProduct(product, {})), name);
    }
};

QTEST_MAIN(TestFavouritesPage)
#include "tst_favourites_page.moc"
