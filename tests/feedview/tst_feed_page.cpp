// The Home page: grid columns by width, the "Show more" button, the search bar's button box, the
// chip labels, the greeting, the refresh and the lazily built cells.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "feed/category_sheet.h"
#include "feed/header_cart_button.h"
#include "feed/product_card.h"
#include "feed_test_support.h"
#include "kit/nuvex_button.h"
#include "kit/scroll_edge_arrows.h"
#include "kit/nuvex_text_field.h"
#include "services/record_readers.h"
#include "toolkit/haptics.h"

using namespace hometest;
using namespace feedtest;
using Reply = FakeHttpServer::Reply;

namespace {
// A Home page of its own size in a window of its own, redrawn on every change of the state.
struct FeedPageFixture {
    HomeFixture home;
    std::unique_ptr<QWidget> host;
    HomeFeedPage* page = nullptr;

    explicit FeedPageFixture(QSize size = {1000, 700}) {
        host = std::make_unique<QWidget>();
        host->resize(size);
        page = static_cast<HomeFeedPage*>(home.state->buildHomePage(false, host.get()));
        page->setGeometry(QRect(QPoint(0, 0), size));
        QObject::connect(home.state, &MyHomePageState::changed, page, &HomeFeedPage::render);
        home.show();
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    }
    MyHomePageState* state() const { return home.state; }
    // Sizes the page so that its grid has exactly this width for its cells.
    void setGridWidth(int width) {
        const int target = width + 2 * HomeFeedPage::gridSidePadding;
        page->resize(target, page->height());
        const int chrome = page->width() - page->scrollArea()->viewport()->width();
        page->resize(target + chrome, page->height());
        host->resize(page->size());
        QCOMPARE(page->scrollArea()->viewport()->width(), target);
    }
};

void click(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    QCoreApplication::processEvents();
}
} // namespace

class TestFeedPage : public QObject {
    Q_OBJECT

private slots:
    void columnsFollowTheGridWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("ratio");
        QTest::newRow("1201") << 1201 << 5 << 0.84;
        QTest::newRow("1200") << 1200 << 4 << 0.78;
        QTest::newRow("901") << 901 << 4 << 0.78;
        QTest::newRow("900") << 900 << 3 << 0.72;
        QTest::newRow("601") << 601 << 3 << 0.72;
        QTest::newRow("600") << 600 << 2 << 0.86;
        QTest::newRow("380") << 380 << 2 << 0.86;
        QTest::newRow("379: one card a row, not slivers") << 379 << 1 << 0.86;
        QTest::newRow("290") << 290 << 1 << 0.86;
    }
    // The columns and the cell shape follow the width left for the cells; cells stand 14 apart.
    void columnsFollowTheGridWidth() {
        QFETCH(int, width);
        QFETCH(int, columns);
        QFETCH(double, ratio);
        FeedPageFixture f({1400, 900});
        setCatalogue(f.state(), sampleCatalogue(12), 12);
        f.setGridWidth(width);
        const QRect first = f.page->cellRect(0);
        int inFirstRow = 0;
        for (ProductCard* card : f.page->builtCards())
            if (card->geometry().top() == first.top())
                ++inFirstRow;
        QCOMPARE(inFirstRow, columns);
        QCOMPARE(first.left(), HomeFeedPage::gridSidePadding);
        if (columns > 1)
            QVERIFY(qAbs(f.page->cellRect(1).left() - first.right() - 1 - HomeFeedPage::cellSpacing) <= 1);
        else
            QVERIFY(qAbs(f.page->cellRect(1).top() - first.bottom() - 1 - HomeFeedPage::cellSpacing) <= 1);
        QVERIFY(qAbs(double(first.width()) / first.height() - ratio) < 0.01);
        const QRect lastInRow = f.page->cellRect(columns - 1);
        QVERIFY(qAbs(lastInRow.right() + 1 - (width + HomeFeedPage::gridSidePadding)) <= 1);
    }

    void showMore_data() {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("visible");
        QTest::addColumn<int>("cells");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("cellsAfterPress");
        QTest::newRow("25 after a filter") << 25 << 20 << 20 << "Show more (5 remaining)" << 25;
        QTest::newRow("35, ten more per press") << 35 << 20 << 20 << "Show more (15 remaining)" << 30;
        QTest::newRow("8 fit") << 8 << 10 << 8 << QString() << 8;
    }
    // The button counts what is not shown; a press shows ten more, and at the end it gives way.
    void showMore() {
        QFETCH(int, total);
        QFETCH(int, visible);
        QFETCH(int, cells);
        QFETCH(QString, label);
        QFETCH(int, cellsAfterPress);
        FeedPageFixture f;
        setCatalogue(f.state(), sampleCatalogue(total), visible);
        QCOMPARE(f.page->cellCount(), cells);
        NuvexButton* more = f.page->showMoreButton();
        QCOMPARE(more->isVisible(), !label.isEmpty());
        if (label.isEmpty())
            return;
        QCOMPARE(more->params().label, label);
        const int haptics = toolkit::Haptics::instance()->count(toolkit::Haptics::LightImpact);
        f.page->scrollArea()->ensureWidgetVisible(more);
        click(more);
        QTRY_COMPARE(f.page->cellCount(), cellsAfterPress);
        QCOMPARE(toolkit::Haptics::instance()->count(toolkit::Haptics::LightImpact), haptics + 1);
        QCOMPARE(more->isVisible(), cellsAfterPress < total);
    }

    // The button also shows while a load runs, for the cards already listed.
    void showMoreWhileLoading() {
        FeedPageFixture f;
        setCatalogue(f.state(), sampleCatalogue(25), 20);
        f.state()->feedState().isLoading = true;
        emit f.state()->changed();
        QVERIFY(f.page->isShowingLoading());
        QVERIFY(f.page->showMoreButton()->isVisible());
        QCOMPARE(f.page->showMoreButton()->params().label, QStringLiteral("Show more (5 remaining)"));
        // The loading state stands in for the grid.
        QVERIFY(f.page->builtCards().isEmpty());
        f.state()->feedState().isLoading = false;
        emit f.state()->changed();
        QVERIFY(!f.page->builtCards().isEmpty());
    }

    void searchKeepsTheCart_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed in: categories and cart") << true;
        QTest::newRow("signed out: categories and Sign In") << false;
    }
    // Typing keeps the cart in reach (what a search result added is one press away); signed out,
    // it narrows the box to the categories button, which stays with its badge, and fades Sign In.
    // The clear icon brings Sign In back and lists the catalogue again.
    void searchKeepsTheCart() {
        QFETCH(bool, signedIn);
        FeedPageFixture f;
        if (signedIn)
            f.home.signIn();
        setCatalogue(f.state(), sampleCatalogue(16), 20);
        FeedSearchBar* bar = f.page->searchBar();
        const qreal boxWidth = signedIn ? 170 : 74 + 8 + bar->signInButton()->width();
        QCOMPARE(bar->buttonBoxWidth(), boxWidth);
        QCOMPARE(bar->cartButton()->isVisible(), signedIn);
        QCOMPARE(bar->signInButton()->isVisible(), !signedIn);
        QVERIFY(!bar->clearButton()->isVisible());

        QTest::keyClicks(bar->searchField()->lineEdit(), QStringLiteral("barley"));
        QCOMPARE(f.state()->feedState().searchQuery, QStringLiteral("barley"));
        QVERIFY(f.state()->feedState().hasSearchText);
        QTRY_COMPARE(bar->buttonBoxWidth(), signedIn ? boxWidth : qreal(74));
        QTRY_COMPARE(bar->buttonOpacity(), signedIn ? qreal(1) : qreal(0));
        QCOMPARE(bar->cartButton()->isVisible(), signedIn);
        if (signedIn) {
            const QRect cart(bar->cartButton()->mapTo(bar, QPoint(0, 0)), bar->cartButton()->size());
            QVERIFY(bar->rect().contains(cart));
        }
        QVERIFY(bar->clearButton()->isVisible());
        // The categories button stays whole inside the bar, right of the field.
        QVERIFY(bar->categoriesButton()->isVisible());
        const QRect categories(bar->categoriesButton()->mapTo(bar, QPoint(0, 0)), bar->categoriesButton()->size());
        QVERIFY2(bar->rect().contains(categories), qPrintable(QStringLiteral("categories at %1,%2").arg(categories.x()).arg(categories.width())));
        QVERIFY(categories.left() >= bar->searchField()->geometry().right());
        QTRY_COMPARE(f.state()->feedState().filteredProducts.size(), 2);   // "Malting Barley 1" and "... 9", once typing pauses

        click(bar->clearButton());
        QCOMPARE(f.state()->feedState().searchQuery, QString());
        QVERIFY(!f.state()->feedState().hasSearchText);
        QCOMPARE(bar->searchField()->text(), QString());
        QTRY_COMPARE(bar->buttonBoxWidth(), boxWidth);
        QTRY_COMPARE(bar->buttonOpacity(), qreal(1));
        QVERIFY(!bar->clearButton()->isVisible());
        QCOMPARE(f.state()->feedState().filteredProducts.size(), 16);
    }

    // A chosen category stays in sight while a search is typed: the categories button keeps its
    // badge whole inside the bar, so an empty result has its reason on screen.
    void chosenCategoryStaysInSightWhileSearching() {
        FeedPageFixture f;
        f.home.signIn();
        setCatalogue(f.state(), sampleCatalogue(16), 20);
        f.state()->feedState().selectedCategories = {QStringLiteral("Cheese")};
        f.state()->feedState().notifyChanged();
        FeedSearchBar* bar = f.page->searchBar();
        auto* categories = qobject_cast<CategoriesButton*>(bar->categoriesButton());
        QVERIFY(categories);
        QTRY_COMPARE(categories->badgeText(), QStringLiteral("1"));
        // Typed with the focus in the field, as the buyer does.
        f.host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.host.get()));
        bar->searchField()->lineEdit()->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(bar->searchField()->lineEdit()->hasFocus());
        QTest::keyClicks(bar->searchField()->lineEdit(), QStringLiteral("Weizen"));
        QVERIFY(bar->searchField()->lineEdit()->hasFocus());
        QTRY_COMPARE(bar->buttonBoxWidth(), qreal(170));   // the cart stays beside it
        auto* badge = categories->findChild<QLabel*>(QStringLiteral("categoriesBadge"));
        QVERIFY(badge && badge->isVisible());
        QCOMPARE(categories->badgeText(), QStringLiteral("1"));
        const QRect shown(badge->mapTo(bar, QPoint(0, 0)), badge->size());
        QVERIFY2(bar->rect().contains(shown), qPrintable(QStringLiteral("badge at %1,%2").arg(shown.x()).arg(shown.y())));
        QVERIFY(!bar->searchField()->geometry().intersects(shown));
        QVERIFY(categories->showsFilledIcon());
    }

    void radiusChip_data() {
        QTest::addColumn<double>("radiusKm");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("label");
        QTest::newRow("50 km") << 50.0 << "km" << "50 km";
        QTest::newRow("50 km in miles") << 50.0 << "miles" << "31 mi";
        QTest::newRow("fraction truncated") << 80.9 << "km" << "80 km";
        QTest::newRow("9999 km") << 9999.0 << "km" << "All Locations";
        QTest::newRow("beyond, in miles") << 20000.0 << "miles" << "All Locations";
    }
    void radiusChip() {
        QFETCH(double, radiusKm);
        QFETCH(QString, unit);
        QFETCH(QString, label);
        FeedPageFixture f;
        f.state()->display.setDistanceUnit(unit);
        f.state()->feedState().radiusKm = radiusKm;
        emit f.state()->changed();
        QCOMPARE(f.page->chipRow()->radiusChip()->params().label, label);
    }

    // A sort chip marks itself, sorts, and a second tap on it sorts again.
    void sortChips() {
        FeedPageFixture f;
        setCatalogue(f.state(), sampleCatalogue(6), 10);
        const QList<NuvexButton*> chips = f.page->chipRow()->sortChips();
        QStringList labels;
        for (NuvexButton* chip : chips)
            labels << chip->params().label;
        QCOMPARE(labels, (QStringList{"A → Z", "Z → A", "Unit", "Low Price", "High Price"}));
        QVERIFY(!chips.at(0)->params().isSecondary);
        click(chips.at(4));
        QCOMPARE(f.state()->feedState().sortOption, QStringLiteral("price_desc"));
        QVERIFY(chips.at(0)->params().isSecondary);
        QVERIFY(!chips.at(4)->params().isSecondary);
        QCOMPARE(f.state()->feedState().filteredProducts.first()->id, 6);
        // Reordered by hand; the marked chip's tap puts the sort back.
        std::reverse(f.state()->feedState().filteredProducts.begin(), f.state()->feedState().filteredProducts.end());
        click(chips.at(4));
        QCOMPARE(f.state()->feedState().filteredProducts.first()->id, 6);
    }

    void greeting_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("text");
        QTest::newRow("visitor, signed out") << false << QString() << "Welcome to Granivo!";
        QTest::newRow("signed in, no user name") << true << QString() << "Welcome back!";
        QTest::newRow("signed in, user name") << true << "mia" << "Welcome back, @mia!";
    }
    void greeting() {
        QFETCH(bool, signedIn);
        QFETCH(QString, username);
        QFETCH(QString, text);
        FeedPageFixture f;
        f.state()->session.edit([&](SignInSession& next) { next.isLoggedIn = signedIn; });
        f.state()->session.edit([&](SignInSession& next) { next.userUsername = username; });
        emit f.state()->changed();
        QCOMPARE(f.page->greeting()->titleText(), text);
        QCOMPARE(f.page->greeting()->subtitleText(), QStringLiteral("Discover fresh products and connect with local sellers"));
    }

    // A chip row cut at the page's edge shows an arrow on the side where more chips lie; the
    // arrow scrolls there, and the row that fits shows none.
    void chipRowShowsThatMoreFollow_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("cut");
        QTest::newRow("narrow page") << 420 << true;
        QTest::newRow("wide page") << 1400 << false;
    }
    void chipRowShowsThatMoreFollow() {
        QFETCH(int, width);
        QFETCH(bool, cut);
        FeedPageFixture f({width, 700});
        ScrollEdgeArrows* arrows = f.page->chipRow()->arrows();
        QVERIFY(arrows);
        QTRY_COMPARE(arrows->rightArrow()->isVisible(), cut);
        QVERIFY(!arrows->leftArrow()->isVisible());
        if (!cut)
            return;
        QScrollArea* row = f.page->chipRow()->findChild<QScrollArea*>();
        click(arrows->rightArrow());
        QTRY_VERIFY(row->horizontalScrollBar()->value() > 0);
        QTRY_VERIFY(arrows->leftArrow()->isVisible());
        // The arrows sit inside the row, at its ends.
        QVERIFY(row->rect().contains(arrows->leftArrow()->geometry()));
        QVERIFY(row->rect().contains(arrows->rightArrow()->geometry()));
    }

    // A visitor's Sign In button opens the sign-in form.
    void signInButtonOpensTheForm() {
        FeedPageFixture f;
        NuvexButton* signIn = f.page->searchBar()->signInButton();
        QVERIFY(signIn->isVisible());
        QCOMPARE(signIn->params().label, QStringLiteral("Sign In"));
        click(signIn);
        QCOMPARE(f.state()->currentPageIndex, 1);
        f.home.signIn();
        QVERIFY(!signIn->isVisible());
    }

    // Loading, then the grid, then the empty state: exactly one of them at a time.
    void contentStates() {
        FeedPageFixture f;
        f.state()->feedState().isLoading = true;
        emit f.state()->changed();
        QVERIFY(f.page->isShowingLoading());
        QVERIFY(!f.page->isShowingEmpty());
        QCOMPARE(f.page->builtCards().size(), 0);
        setCatalogue(f.state(), sampleCatalogue(3), 10);
        QVERIFY(!f.page->isShowingLoading());
        QVERIFY(!f.page->isShowingEmpty());
        QCOMPARE(f.page->builtCards().size(), 3);
        f.state()->feedState().filteredProducts.clear();
        emit f.state()->changed();
        QVERIFY(f.page->isShowingEmpty());
        QTRY_COMPARE(f.page->findChildren<ProductCard*>().size(), 0);
    }

    void refresh_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed out: products only") << false;
        QTest::newRow("signed in: cart count and favourites too") << true;
    }
    // A refresh cancels a pending catalogue retry, ignores the load throttle and, signed in,
    // reloads the cart count and the favourites.
    void refresh() {
        QFETCH(bool, signedIn);
        FeedPageFixture f;
        if (signedIn)
            f.home.signIn();
        FakeHttpServer& server = f.home.api.server;
        server.enqueue("GET", "/api/products", Reply::json(429, obj({{"message", "Too many requests"}})));
        server.on("GET", "/api/products", Reply::json(200, obj({{"success", true}, {"products", sampleCatalogue(4)}})));
        server.on("GET", "/api/cart/summary", Reply::json(200, obj({{"success", true}, {"totalItems", 2}})));
        server.on("GET", "/api/users/favorites", Reply::json(200, obj({{"success", true}, {"favorites", QVariantList{}}})));
        await(f.state()->loadProducts());
        QVERIFY(f.state()->productsRetryTimer && f.state()->productsRetryTimer->isActive());
        QVERIFY(f.state()->lastProductsLoad.has_value());

        await(f.state()->refreshHomePage());
        QVERIFY(!f.state()->productsRetryTimer->isActive());
        QCOMPARE(f.home.count("GET", "/api/products"), 2);
        QCOMPARE(f.state()->catalogue.size(), 4);
        QCOMPARE(f.home.count("GET", "/api/cart/summary"), signedIn ? 1 : 0);
        QCOMPARE(f.home.count("GET", "/api/users/favorites"), signedIn ? 1 : 0);
    }

    // With 200 products listed only the cards in view (and 120 pixels beyond) exist; scrolling
    // to the end builds the last ones and drops the first.
    void onlyVisibleCellsAreBuilt() {
        FeedPageFixture f({1000, 700});
        setCatalogue(f.state(), sampleCatalogue(200), 200);
        QCOMPARE(f.page->cellCount(), 200);
        // The built cards' ids, each checked to lie within the view and its margin.
        auto builtIds = [&](bool* inView) {
            const int scroll = f.page->scrollArea()->verticalScrollBar()->value();
            const int height = f.page->scrollArea()->viewport()->height();
            QList<qint64> ids;
            *inView = true;
            for (ProductCard* card : f.page->builtCards()) {
                ids << card->productId();
                *inView = *inView && card->geometry().bottom() >= scroll - HomeFeedPage::cacheExtent &&
                          card->geometry().top() <= scroll + height + HomeFeedPage::cacheExtent;
            }
            return ids;
        };
        bool inView = false;
        QList<qint64> ids = builtIds(&inView);
        QVERIFY(inView);
        QVERIFY(!ids.isEmpty() && ids.size() <= 20);
        QVERIFY(ids.contains(1));
        QScrollBar* bar = f.page->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
        ids = builtIds(&inView);
        QVERIFY(inView);
        QVERIFY(!ids.isEmpty() && ids.size() <= 20);
        QVERIFY(ids.contains(200));
        QVERIFY(!ids.contains(1));
        QTRY_VERIFY(f.page->findChildren<ProductCard*>().size() <= 20);
    }

    void tapReloadsWhileCardsAreDropped_data() {
        QTest::addColumn<bool>("scrolled");
        QTest::newRow("top of the feed") << false;
        QTest::newRow("scrolled down") << true;
    }
    // A tap on a card counts a view and reloads the catalogue: every card is dropped while the
    // tapped one holds the focus, and the focus moving on scrolls the page under the drop. The
    // reload then builds the grid again.
    void tapReloadsWhileCardsAreDropped() {
        QFETCH(bool, scrolled);
        FeedPageFixture f({1000, 700});
        FakeHttpServer& server = f.home.api.server;
        server.on("POST", "/api/products/7/view", Reply::json(200, obj({{"success", true}})));
        server.on("GET", "/api/products", Reply::json(200, obj({{"success", true}, {"products", sampleCatalogue(60)}})));
        setCatalogue(f.state(), sampleCatalogue(60), 60);
        if (scrolled)
            f.page->scrollArea()->verticalScrollBar()->setValue(300);
        ProductCard* tapped = nullptr;
        for (ProductCard* card : f.page->builtCards())
            if (card->productId() == 7)
                tapped = card;
        QVERIFY(tapped);
        // Tab focus: the card's focus ring is what makes the scroll area follow the focus.
        tapped->setFocus(Qt::TabFocusReason);
        QVERIFY(tapped->hasFocus());
        click(tapped);
        // Opening a product counts a view and no longer downloads the catalogue again.
        QTRY_COMPARE_WITH_TIMEOUT(f.home.count("POST", "/api/products/7/view"), 1, 5000);
        QCOMPARE(f.home.count("GET", "/api/products"), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!f.state()->feedState().isLoading, 5000);
        QCOMPARE(f.home.count("POST", "/api/products/7/view"), 1);
        QTRY_VERIFY(!f.page->builtCards().isEmpty());
        for (ProductCard* card : f.page->builtCards())
            QVERIFY(card->isVisible());
    }

    // Dropping a focused card scrolls the page from inside the drop; the nested pass must leave
    // one card per cell and none of the dropped ones.
    void droppingTheFocusedCardScrolls() {
        FeedPageFixture f({1000, 700});
        setCatalogue(f.state(), sampleCatalogue(60), 60);
        QList<ProductCard*> cards = f.page->builtCards();
        QVERIFY(cards.size() > 4);
        cards.first()->setFocus(Qt::TabFocusReason);
        f.state()->feedState().isLoading = true;
        emit f.state()->changed();
        QCOMPARE(f.page->builtCards().size(), 0);
        f.state()->feedState().isLoading = false;
        emit f.state()->changed();
        const QList<ProductCard*> rebuilt = f.page->builtCards();
        QVERIFY(!rebuilt.isEmpty());
        QSet<qint64> ids;
        for (ProductCard* card : rebuilt)
            ids.insert(card->productId());
        QCOMPARE(ids.size(), rebuilt.size());
    }

    // The sticky bar scrolls with the greeting, then stays pinned at the top.
    void stickyBar() {
        FeedPageFixture f({1000, 700});
        setCatalogue(f.state(), sampleCatalogue(40), 40);
        const int restingTop = f.page->searchBar()->y();
        QVERIFY(restingTop > 0);
        QScrollBar* bar = f.page->scrollArea()->verticalScrollBar();
        bar->setValue(restingTop / 2);
        QCOMPARE(f.page->searchBar()->y(), restingTop - restingTop / 2);
        bar->setValue(600);
        QCOMPARE(f.page->searchBar()->y(), 0);
        QCOMPARE(f.state()->feedState().homeScrollOffset, 600);
    }

    // A failed catalogue load says so where the grid is, with a retry that loads; never "No
    // products found", which only an empty catalogue shows.
    void failedLoadSaysSoWithARetry_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("rate limited") << 429 << "The Granivo server is busy with too many requests. Please try again in a moment.";
        QTest::newRow("server error") << 500 << "The Granivo server ran into a problem. Please try again.";
        QTest::newRow("server down") << 0 << "The Granivo server cannot be reached. Check your connection and try again.";
    }
    void failedLoadSaysSoWithARetry() {
        QFETCH(int, status);
        QFETCH(QString, sentence);
        FeedPageFixture f;
        f.home.api.server.on("GET", "/api/products", Reply::json(200, obj({{"success", true}, {"products", sampleCatalogue(6)}})));
        const QString base = ApiService::baseUrl();
        if (status == 0)
            ApiService::setBaseUrlForTesting(QStringLiteral("http://127.0.0.1:1/api"));   // nothing listens there
        else
            f.home.api.server.enqueue("GET", "/api/products", Reply::json(status, obj({{"success", false}})));
        f.state()->feedState().radiusKm = 9999;
        await(f.state()->loadProducts());
        QVERIFY(f.page->isShowingFailure());
        QVERIFY(!f.page->isShowingEmpty());
        QVERIFY(!f.page->isShowingLoading());
        QCOMPARE(f.page->failureText()->text(), sentence);
        QVERIFY(f.page->retryButton()->isVisible());
        ApiService::setBaseUrlForTesting(base);
        click(f.page->retryButton());
        QTRY_VERIFY(!f.page->isShowingFailure());
        QTRY_COMPARE(f.page->cellCount(), 6);
        QVERIFY(!f.page->isShowingEmpty());
    }

    // A 200 reply that is no catalogue is a failed load: said with a retry over the cards of the
    // last good load, never "No products found".
    void wrongShapeKeepsTheLastCatalogue_data() {
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<QString>("sentence");
        const QString unreadable = QStringLiteral("The Granivo server sent a reply that could not be read. Please try again.");
        QTest::newRow("success false") << obj({{"success", false}}) << unreadable;
        QTest::newRow("success false with an empty list") << obj({{"success", false}, {"products", QVariantList{}}}) << unreadable;
        QTest::newRow("success false with a sentence") << obj({{"success", false}, {"message", "Catalogue paused"}})
                                                       << "Catalogue paused.";
        QTest::newRow("products a text") << obj({{"success", true}, {"products", "none"}}) << unreadable;
        QTest::newRow("products an object") << obj({{"success", true}, {"products", obj({{"id", 1}})}}) << unreadable;
    }
    void wrongShapeKeepsTheLastCatalogue() {
        QFETCH(QVariantMap, reply);
        QFETCH(QString, sentence);
        FeedPageFixture f;
        f.home.api.server.on("GET", "/api/products", Reply::json(200, obj({{"success", true}, {"products", sampleCatalogue(6)}})));
        f.state()->feedState().radiusKm = 9999;
        await(f.state()->loadProducts(true));
        QCOMPARE(f.page->cellCount(), 6);
        f.home.api.server.enqueue("GET", "/api/products", Reply::json(200, reply));
        await(f.state()->loadProducts(true));
        QVERIFY(f.page->isShowingFailure());
        QCOMPARE(f.page->failureText()->text(), sentence);
        QVERIFY(f.page->retryButton()->isVisible());
        QVERIFY(!f.page->isShowingEmpty());
        QCOMPARE(f.state()->catalogue.size(), 6);
        QCOMPARE(f.page->cellCount(), 6);   // the last good catalogue stays under the failure
        const int asked = f.home.count("GET", "/api/products");
        click(f.page->retryButton());
        QTRY_COMPARE(f.home.count("GET", "/api/products"), asked + 1);
        QTRY_VERIFY(!f.state()->feedState().isLoading);
        QVERIFY(!f.page->isShowingFailure());
        QCOMPARE(f.page->cellCount(), 6);
    }

    // An empty catalogue from the server is the empty state, not a failure.
    void emptyCatalogueIsTheEmptyState() {
        FeedPageFixture f;
        f.home.api.server.on("GET", "/api/products", Reply::json(200, obj({{"success", true}, {"products", QVariantList{}}})));
        await(f.state()->loadProducts());
        QVERIFY(f.page->isShowingEmpty());
        QVERIFY(!f.page->isShowingFailure());
    }

    // Each button of the bar gets its own room: the categories button is seen whole beside the
    // cart button, and a press opens the category sheet.
    void categoriesButtonIsVisibleAndPressable() {
        FeedPageFixture f;
        f.home.signIn();
        setCatalogue(f.state(), sampleCatalogue(4), 20);
        FeedSearchBar* bar = f.page->searchBar();
        QWidget* categories = bar->categoriesButton();
        const QRect cat(categories->mapTo(bar, QPoint(0, 0)), categories->size());
        const QRect cart(bar->cartButton()->mapTo(bar, QPoint(0, 0)), bar->cartButton()->size());
        QCOMPARE(cat.size(), QSize(62, 62));
        QVERIFY(!cat.intersects(cart));
        QVERIFY(bar->rect().contains(cat));
        QVERIFY(!bar->searchField()->geometry().intersects(cat));
        // What the window has at the button's centre is the button itself, nothing over it.
        QWidget* window = bar->window();
        const QPoint centre = categories->mapTo(window, categories->rect().center());
        QWidget* hit = window->childAt(centre);
        QVERIFY(hit);
        QVERIFY(hit == categories || categories->isAncestorOf(hit));
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(window, centre));
        QTRY_VERIFY([] {
            for (QWidget* w : QApplication::allWidgets())
                if (w->inherits("CategorySheet") && w->isVisible())
                    return true;
            return false;
        }());
    }

    // The search filters once typing pauses, not at every key.
    void searchIsDebounced() {
        FeedPageFixture f;
        setCatalogue(f.state(), sampleCatalogue(16), 20);
        f.state()->feedState().radiusKm = 9999;
        QTest::keyClicks(f.page->searchBar()->searchField()->lineEdit(), QStringLiteral("barley"));
        QCOMPARE(f.state()->feedState().searchQuery, QStringLiteral("barley"));
        QCOMPARE(f.state()->feedState().filteredProducts.size(), 16);
        QTRY_COMPARE(f.state()->feedState().filteredProducts.size(), 2);
    }

    // A page laid out while hidden at a sliver of width (a split pane about to show) takes the
    // width it is shown at.
    void hiddenPageTakesTheWidthItIsShownAt() {
        HomeFixture home;
        QWidget host;
        host.resize(1000, 700);
        auto* pane = new QWidget(&host);
        pane->setGeometry(0, 0, 60, 700);
        pane->hide();
        auto* page = static_cast<HomeFeedPage*>(home.state->buildHomePage(false, pane));
        page->setGeometry(0, 0, 60, 700);
        QObject::connect(home.state, &MyHomePageState::changed, page, &HomeFeedPage::render);
        setCatalogue(home.state, sampleCatalogue(8), 20);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        pane->setGeometry(0, 0, 900, 700);
        page->setGeometry(0, 0, 900, 700);
        pane->show();
        QTRY_COMPARE(page->scrollArea()->widget()->width(), page->scrollArea()->viewport()->width());
        QVERIFY(page->scrollArea()->viewport()->width() > 800);
        QCOMPARE(page->gridMetrics().columns, 3);
        QVERIFY(!page->builtCards().isEmpty());
        for (ProductCard* card : page->builtCards())
            QVERIFY(qAbs(card->width() - page->cellRect(0).width()) <= 1);
    }

    // In the workspace's split view both Home panes are laid out at their own width at once, not
    // at a sliver until the window is resized.
    void splitPanesTakeTheirWidth() {
        HomeFixture f;
        f.show();
        f.state->showIntro = false;
        setCatalogue(f.state, sampleCatalogue(12), 20);
        f.state->desktopTabs = {0, 0};
        f.state->startDesktopSplit(1, 0);
        QList<HomeFeedPage*> panes;
        QTRY_VERIFY([&] {
            panes.clear();
            for (HomeFeedPage* p : f.page->workspace()->findChildren<HomeFeedPage*>())
                if (p->isVisible())
                    panes.append(p);
            return panes.size() == 2;
        }());
        for (HomeFeedPage* pane : panes) {
            QVERIFY2(pane->width() > 300, qPrintable(QString::number(pane->width())));
            QTRY_COMPARE(pane->scrollArea()->widget()->width(), pane->scrollArea()->viewport()->width());
            QVERIFY(pane->scrollArea()->viewport()->width() > 300);
            QVERIFY(!pane->builtCards().isEmpty());
            for (ProductCard* card : pane->builtCards())
                QVERIFY(qAbs(card->width() - pane->cellRect(0).width()) <= 1);
        }
    }
};

QTEST_MAIN(TestFeedPage)
#include "tst_feed_page.moc"
