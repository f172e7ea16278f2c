// The home page's shell: start-up order and timings, the right panel's width, the sidebar and
// its page index, the intro, the user's location and the account page's sign-in form.

#include <QScopeGuard>
#include <QStackedWidget>
#include <cmath>
#include <QTest>

#include "support/focus_ring.h"
#include "account/account_page.h"
#include "feed/header_cart_button.h"
#include "home/desktop_workspace.h"
#include "signin/registration_wizard.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "home_test_support.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_text_field.h"
#include "kit/nuvex_theme.h"
#include "sheet_openers.h"

using namespace hometest;
using Reply = FakeHttpServer::Reply;

namespace {
// Notes what the home page asks to open, and opens none of these sheets.
class RecordingSheets final : public ProgramSheets {
public:
    QStringList asked;
    ProductSheet product;
    CartSheet cart;
    CheckoutSheet checkout;

    QWidget* categorySheet(FeedHost*) override { return note(QStringLiteral("categories")); }
    QWidget* incotermsSheet(FeedHost*, QStringList available) override {
        return note(QStringLiteral("incoterms ") + available.join(QLatin1Char(',')));
    }
    QWidget* radiusSheet(FeedHost*) override { return note(QStringLiteral("radius")); }
    void openProduct(QWidget*, ProductSheet sheet) override {
        asked << QStringLiteral("product");
        product = std::move(sheet);
    }
    QCoro::Task<toolkit::PageResult> openCart(QWidget*, CartSheet sheet) override {
        asked << QStringLiteral("cart");
        cart = std::move(sheet);
        co_return std::nullopt;
    }
    QCoro::Task<toolkit::PageResult> openCheckout(QWidget*, CheckoutSheet sheet) override {
        asked << QStringLiteral("checkout");
        checkout = std::move(sheet);
        co_return std::nullopt;
    }
    bool openOrderDetails(QWidget*, OrderSheet sheet) override {
        asked << QStringLiteral("order ") + QString::number(sheet.orderId);
        return true;
    }
    void openRegistration(QWidget*, RegistrationSheet sheet) override {
        asked << QStringLiteral("registration ") + sheet.formatDate(QDate(1990, 4, 12));
    }
    void openPasswordReset(QWidget*) override { asked << QStringLiteral("password reset"); }
    QCoro::Task<void> openChangePassword(QWidget*, QString accessToken) override {
        asked << QStringLiteral("password ") + accessToken;
        co_return;
    }
    QCoro::Task<void> openAddresses(QWidget*, QString accessToken, double heightShare) override {
        asked << QStringLiteral("addresses %1 %2").arg(accessToken).arg(heightShare);
        co_return;
    }
    QCoro::Task<void> openPaymentMethods(QWidget*, std::function<void()>) override {
        asked << QStringLiteral("payment methods");
        co_return;
    }
    QCoro::Task<void> openTransactionHistory(QWidget*, QString numberFormat, double) override {
        asked << QStringLiteral("history ") + numberFormat;
        co_return;
    }

private:
    QWidget* note(const QString& what) {
        asked << what;
        return new QWidget;
    }
};
}  // namespace

class TestHomeShell : public QObject {
    Q_OBJECT

private slots:
    // The home page opens the features' sheets through the openers, with its own state in what it
    // passes.
    void sheetsOpenThroughTheOpeners() {
        RecordingSheets sheets;
        SheetOpeners::replaceForTesting(&sheets);
        const auto restore = qScopeGuard([] { SheetOpeners::replaceForTesting(nullptr); });
        HomeFixture f;
        f.show();
        f.state->catalogue.replace(catalogue::readProducts(
            QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("Oats")}, {QStringLiteral("incoterm"), QStringLiteral("fca")}}}));
        f.state->showCategoryModal(false);
        f.state->showIncotermsModal(false);
        f.state->showRadiusSettings(false);
        QCOMPARE(sheets.asked, (QStringList{"categories", "incoterms FCA", "radius"}));

        f.signIn();
        f.state->showProductDetails(f.state->catalogue.products().first());
        QTRY_COMPARE(sheets.asked.last(), QStringLiteral("product"));
        QCOMPARE(sheets.product.product->name, QStringLiteral("Oats"));
        QVERIFY(sheets.product.isLoggedIn);

        f.state->showCartModal();
        QCOMPARE(sheets.asked.last(), QStringLiteral("cart"));
        QCOMPARE(sheets.cart.currency, f.state->resolveCurrency());
        QVERIFY(sheets.cart.onCheckout);
        // The cart's way to the checkout goes through the same openers.
        sheets.cart.onCheckout(false, cart::CartLines{}, Money::fromMinor(1250));
        QCOMPARE(sheets.asked.last(), QStringLiteral("checkout"));
        QCOMPARE(sheets.checkout.totalAmount, Money::fromMinor(1250));

        // The account's sheets, with the session's token and the formats in force.
        sheets.asked.clear();
        f.state->session.edit([](SignInSession& next) { next.accessToken = QStringLiteral("tok-mia"); });
        f.state->display.setNumberFormat(QStringLiteral("de"));
        f.state->showRegister();
        f.state->showForgotPassword();
        f.state->showChangePasswordModal();
        f.state->showAddresses();
        f.state->showPaymentMethods();
        f.state->showTransactionHistory();
        const QString token = QStringLiteral("tok-mia");
        QCOMPARE(sheets.asked, (QStringList{QStringLiteral("registration ") +
                                                MyHomePageState::formatDatePreview(QDate(1990, 4, 12), f.state->resolveDateFormat()),
                                            "password reset", "password " + token, "addresses " + token + " 0.8",
                                            "payment methods", "history de"}));
    }

    void wideScreen_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("wide");
        QTest::newRow("900") << 900.0 << false;
        QTest::newRow("900.5") << 900.5 << true;
        QTest::newRow("1280") << 1280.0 << true;
    }
    void wideScreen() {
        QFETCH(double, width);
        QFETCH(bool, wide);
        QCOMPARE(MyHomePageState::isWideWidth(width), wide);
    }

    void maxPanelWidth_data() {
        QTest::addColumn<double>("window");
        QTest::addColumn<double>("sidebar");
        QTest::addColumn<double>("expected");
        QTest::newRow("1600 wide, capped at 960") << 1600.0 << 72.0 << 960.0;
        QTest::newRow("1000 wide") << 1000.0 << 72.0 << 574.0;
        QTest::newRow("too narrow, never below 340") << 500.0 << 72.0 << 340.0;
        QTest::newRow("intro sidebar 0") << 1000.0 << 0.0 << 646.0;
    }
    void maxPanelWidth() {
        QFETCH(double, window);
        QFETCH(double, sidebar);
        QFETCH(double, expected);
        QCOMPARE(MyHomePageState::maxRightPanelWidthFor(window, sidebar), expected);
    }

    // The stored width is taken within 340..980 and then capped to what the window allows.
    void storedPanelWidth_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<double>("expected");
        QTest::newRow("absent") << QVariant() << 1280 << 520.0;
        QTest::newRow("980 taken, capped by a 1600 window") << QVariant(980.0) << 1600 << 960.0;
        QTest::newRow("980 capped by a 1000 window") << QVariant(980.0) << 1000 << 574.0;
        QTest::newRow("981 ignored") << QVariant(981.0) << 1600 << 520.0;
        QTest::newRow("340 taken") << QVariant(340.0) << 1280 << 340.0;
        QTest::newRow("339.9 ignored") << QVariant(339.9) << 1280 << 520.0;
        QTest::newRow("another type ignored") << QVariant(QStringLiteral("600")) << 1280 << 520.0;
        QTest::newRow("520 default capped by a 800 window") << QVariant() << 800 << 374.0;
    }
    void storedPanelWidth() {
        QFETCH(QVariant, stored);
        QFETCH(int, windowWidth);
        QFETCH(double, expected);
        HomeFixture f;
        const QString key = QStringLiteral("granivo_desktop_right_panel_width");
        if (stored.typeId() == QMetaType::Double)
            QVERIFY(await(f.prefs()->setDouble(key, stored.toDouble())));
        else if (stored.isValid())
            QVERIFY(await(f.prefs()->setString(key, stored.toString())));
        f.window->resize(windowWidth, 720);
        f.page->setGeometry(0, 0, windowWidth, 720);
        f.show();
        QTRY_VERIFY(!f.state->showIntro);
        await(f.state->loadDesktopChromePrefs());
        QTRY_COMPARE(f.state->rightPanelWidth, expected);
        QVERIFY(f.page->panelHost());
        QTRY_COMPARE(f.page->panelHost()->width(), int(expected));
    }

    // Signing in keeps the user where they were: on the account page (page 1 signed out, page 4
    // signed in, where page 1 is Orders) or on Home; the tabs follow.
    void signInKeepsThePage_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<QList<int>>("tabs");
        QTest::addColumn<int>("after");
        QTest::addColumn<QList<int>>("tabsAfter");
        QTest::newRow("account page") << 1 << QList<int>{0, 1} << 4 << QList<int>{0, 4};
        QTest::newRow("home") << 0 << QList<int>{0, 1} << 0 << QList<int>{0, 4};
    }
    void signInKeepsThePage() {
        QFETCH(int, before);
        QFETCH(QList<int>, tabs);
        QFETCH(int, after);
        QFETCH(QList<int>, tabsAfter);
        HomeFixture f;
        f.show();
        QTRY_VERIFY(!f.state->showIntro);
        DesktopWorkspace* ws = f.page->workspace();
        f.state->desktopTabs = tabs;
        f.state->activeTabIndex = tabs.indexOf(before);
        f.state->selectSidebarEntry(before);
        f.api.signIn();
        f.state->setSignedIn(true);   // as the sign-in's session hand-over does
        QCOMPARE(f.state->currentPageIndex, after);
        QCOMPARE(f.state->sidebarIndex, after);
        QCOMPARE(f.state->desktopTabs, tabsAfter);
        QTRY_COMPARE(ws->pageView()->currentIndex(), after);
        QCOMPARE(ws->pageKindFor(after), after == 0 ? DesktopWorkspace::PageKind::Home : DesktopWorkspace::PageKind::Account);
        for (SidebarItem* item : ws->sidebar()->items())
            QCOMPARE(item->isSelected(), item->pageIndex() == after);
    }

    // The sidebar's tap clamps the index to the pages of the sign-in state and moves the page,
    // the highlight and the active tab together; signing out goes back to Home.
    void sidebarIndexClamping() {
        HomeFixture f;
        f.show();
        QTRY_VERIFY(!f.state->showIntro);
        DesktopWorkspace* ws = f.page->workspace();
        QCOMPARE(ws->pageCount(), 2);
        QCOMPARE(ws->sidebar()->items().size(), 2);
        f.state->selectSidebarEntry(3);   // signed out: the account page
        QCOMPARE(f.state->currentPageIndex, 1);
        QCOMPARE(f.state->sidebarIndex, 1);
        QCOMPARE(f.state->desktopTabs, QList<int>{1});
        QCOMPARE(ws->pageView()->currentIndex(), 1);
        QVERIFY(qobject_cast<AccountPage*>(ws->currentPage()));
        QCOMPARE(ws->pageNameFor(3), QStringLiteral("Account"));

        f.signIn();
        f.state->setSignedIn(true);
        QCOMPARE(ws->pageCount(), 5);
        QCOMPARE(ws->sidebar()->items().size(), 5);
        f.state->selectSidebarEntry(4);
        QCOMPARE(f.state->currentPageIndex, 4);
        QVERIFY(qobject_cast<AccountPage*>(ws->currentPage()));
        f.state->selectSidebarEntry(9);
        QCOMPARE(f.state->currentPageIndex, 4);
        f.state->selectSidebarEntry(2);
        QCOMPARE(ws->currentPage()->objectName(), QStringLiteral("MessagesPage"));
        for (SidebarItem* item : ws->sidebar()->items())
            QCOMPARE(item->isSelected(), item->pageIndex() == 2);

        f.state->setSignedIn(false);
        QCOMPARE(f.state->currentPageIndex, 0);
        QCOMPARE(f.state->sidebarIndex, 0);
        QCOMPARE(ws->pageCount(), 2);
        QCOMPARE(ws->pageView()->currentIndex(), 0);
        // A tab still holding a page of the signed-in state is clamped where it is used.
        f.state->desktopTabs = {3};
        f.state->currentPageIndex = 3;
        emit f.state->changed();
        QCOMPARE(ws->pageView()->currentIndex(), 1);
    }

    void sidebarLabelsAndTooltips() {
        HomeFixture f;
        f.signIn();
        f.show();
        QStringList labels;
        for (SidebarItem* item : f.page->workspace()->sidebar()->items()) {
            labels << item->label();
            QCOMPARE(item->toolTip(), item->label());
        }
        QCOMPARE(labels, (QStringList{"Home", "Orders", "Messages", "Favorites", "Account"}));
        // Hovering asks for the tooltip after 400 ms (scaled here).
        SidebarItem* orders = f.page->workspace()->sidebar()->items().at(1);
        struct TipCounter : QObject {
            int tips = 0;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::ToolTip)
                    ++tips;
                return false;
            }
        } counter;
        orders->installEventFilter(&counter);
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), orders->mapToGlobal(QPointF(10, 10)));
        QCoreApplication::sendEvent(orders, &enter);
        QTRY_COMPARE(counter.tips, 1);
        orders->removeEventFilter(&counter);
        QTest::mouseClick(f.page->workspace()->sidebar()->items().at(3), Qt::LeftButton);
        QCOMPARE(f.state->currentPageIndex, 3);
    }

    // An entry's field fades between the ink and nothing: on every frame its icon is drawn in a
    // colour that reads on the field as it is then, never in the colour of the field (the page
    // just left keeps a dark field for a moment, the page just chosen a light one).
    void sidebarIconReadsWhileItsFieldFades_data() {
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<bool>("settled");
        QTest::addColumn<bool>("dark");
        QTest::newRow("left, the moment it is left") << false << false << false;
        QTest::newRow("left, once the fade is over") << false << true << false;
        QTest::newRow("chosen, the moment it is chosen") << true << false << false;
        QTest::newRow("chosen, once the fade is over") << true << true << false;
        QTest::newRow("dark theme, the moment it is left") << false << false << true;
        QTest::newRow("dark theme, the moment it is chosen") << true << false << true;
    }
    void sidebarIconReadsWhileItsFieldFades() {
        QFETCH(bool, chosen);
        QFETCH(bool, settled);
        QFETCH(bool, dark);
        NuvexTheme::setAppBrightness(dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
        QWidget host;
        host.resize(60, 60);
        auto* item = new SidebarItem(1, SidebarIcon::Document, QStringLiteral("Orders"), &host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const int fade = SidebarItem::animationMs * 3;
        if (!chosen) {
            item->setSelected(true);
            QTest::qWait(fade);
        }
        item->setSelected(chosen);
        if (settled)
            QTest::qWait(fade);
        const QImage image = item->grab().toImage();
        // The field beside the icon, and the icon's ink: the pixel of its box that differs most.
        const QColor field = image.pixelColor(6, image.height() / 2);
        const int box = SidebarItem::iconSize;
        const int left = (image.width() - box) / 2, top = (image.height() - box) / 2;
        int contrast = 0;
        for (int y = top; y < top + box; ++y)
            for (int x = left; x < left + box; ++x)
                contrast = std::max(contrast, std::abs(image.pixelColor(x, y).lightness() - field.lightness()));
        NuvexTheme::setAppBrightness(NuvexBrightness::Light);
        QVERIFY2(contrast > 100,
                 qPrintable(QStringLiteral("field lightness %1, strongest icon contrast %2").arg(field.lightness()).arg(contrast)));
    }

    // After the first frame the intro fades and the normal layout with the panel shows.
    void introEnds() {
        HomeFixture f;
        QVERIFY(f.state->showIntro);
        QVERIFY(!f.page->panelHost());
        f.show();
        QTRY_VERIFY(!f.state->showIntro);
        QCOMPARE(f.state->introSidebarWidth, 72.0);
        QCOMPARE(f.state->introOverlayOpacity, 0.0);
        QVERIFY(f.page->panelHost());
        QCOMPARE(f.page->panelHost()->width(), 520);
        QVERIFY(f.page->workspace()->pageView()->isVisible());
    }

    // The restore steps, then products at 0.5 s, the cart count at 2.5 s, the seller switches at
    // 3 s, the cached favourites at 3.5 s and the followed sellers at 5 s (scaled by 3/10 here: the
    // chain's replies on a busy machine stay well inside the 450 ms to the followed sellers).
    void startupOrder_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("signed in") << true
                                   << QStringList{"restored", "loadProducts", "loadCartCount",
                                                  "loadSellerNotificationSettings", "loadFavoritesFromPrefs",
                                                  "loadFollowedUsersFromServer"};
        QTest::newRow("signed out") << false
                                    << QStringList{"restored", "loadProducts", "loadFavoritesFromPrefs",
                                                   "loadSellerNotificationSettings"};
    }
    void startupOrder() {
        QFETCH(bool, signedIn);
        QFETCH(QStringList, expected);
        HomeFixture f(true, 0.3);
        f.api.server.on("GET", "/api/products", Reply::json(200, obj({{"success", true}, {"products", QVariantList{}}})));
        f.api.server.on("GET", "/api/cart/summary", Reply::json(200, obj({{"success", true}, {"totalItems", 3}})));
        f.api.server.on("GET", "/api/users/following", Reply::json(200, obj({{"users", QVariantList{}}})));
        f.api.server.on("GET", "/api/users/favorites", Reply::json(200, obj({{"success", true}, {"favorites", QVariantList{}}})));
        f.api.server.on("GET", "/api/addresses", Reply::json(200, obj({{"addresses", QVariantList{}}})));
        if (signedIn)
            f.signIn();
        QElapsedTimer clock;
        clock.start();
        f.show();
        QTRY_VERIFY_WITH_TIMEOUT(f.state->startupTrace.contains("restored"), 3000);
        const qint64 restoredAt = clock.elapsed();
        QTRY_VERIFY_WITH_TIMEOUT(f.state->startupTrace.size() >= expected.size(), 5000);
        QTest::qWait(150);   // past the last one: nothing else follows
        // The chain products → cart → cached favourites and the two timers are each in order;
        // with these scaled delays the whole trace also follows the shipped timings.
        QStringList sorted = f.state->startupTrace;
        QCOMPARE(sorted.size(), expected.size());
        for (const QString& step : expected)
            QVERIFY2(f.state->startupTrace.contains(step), qPrintable(step));
        const auto at = [&f](const char* step) { return f.state->startupTrace.indexOf(QString::fromLatin1(step)); };
        QVERIFY(at("restored") == 0);
        QVERIFY(at("loadProducts") < at("loadFavoritesFromPrefs"));
        QVERIFY(at("loadProducts") < at("loadSellerNotificationSettings"));
        if (signedIn) {
            QVERIFY(at("loadProducts") < at("loadCartCount"));
            QVERIFY(at("loadCartCount") < at("loadFavoritesFromPrefs"));
            QVERIFY(at("loadSellerNotificationSettings") < at("loadFollowedUsersFromServer"));
            QVERIFY(at("loadFavoritesFromPrefs") < at("loadFollowedUsersFromServer"));
        }
        // The loads happen at their scaled times after the restore, never before.
        QVERIFY(clock.elapsed() - restoredAt >= (signedIn ? 500 : 300));
        QCOMPARE(f.count("GET", "/api/products"), 1);
        QCOMPARE(f.count("GET", "/api/cart/summary"), signedIn ? 1 : 0);
        if (signedIn)
            QCOMPARE(f.state->cart.count(), 3);
        QVERIFY(f.state->pushInitialized);
    }

    void userLocation_data() {
        QTest::addColumn<QVariantList>("addresses");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lng");
        const QVariantMap noLng = obj({{"isSelected", 1}, {"lat", 1.5}});
        const QVariantMap second = obj({{"isSelected", 1}, {"lat", QStringLiteral("48.137")}, {"lng", 11.575}});
        const QVariantMap flagTrue = obj({{"isSelected", true}, {"lat", 40.0}, {"lng", 3.0}});
        const QVariantMap word = obj({{"isSelected", 1}, {"lat", QStringLiteral("north")}, {"lng", 2.0}});
        const QVariantMap notChosen = obj({{"isSelected", false}, {"lat", 50.9}, {"lng", 6.9}});
        QTest::newRow("first without lng skipped") << QVariantList{noLng, second} << 48.137 << 11.575;
        // The server marks the selected address with true.
        QTest::newRow("isSelected true") << QVariantList{notChosen, flagTrue} << 40.0 << 3.0;
        QTest::newRow("not selected is not used") << QVariantList{notChosen} << 52.52 << 13.405;
        // A place that does not read is no place, not the Gulf of Guinea.
        QTest::newRow("a word is skipped") << QVariantList{word} << 52.52 << 13.405;
        QTest::newRow("no addresses") << QVariantList{} << 52.52 << 13.405;
    }
    void userLocation() {
        QFETCH(QVariantList, addresses);
        QFETCH(double, lat);
        QFETCH(double, lng);
        HomeFixture f;
        f.api.server.on("GET", "/api/addresses", Reply::json(200, obj({{"addresses", addresses}})));
        f.signIn();
        await(f.state->loadUserLocation());
        QCOMPARE(*f.state->userLatitude, lat);
        QCOMPARE(*f.state->userLongitude, lng);
    }

    // The radius follows the account: signing in reads its selected address, signing out goes
    // back to the default point, and the feed is filtered again each time.
    void userLocationFollowsTheSession() {
        HomeFixture f;
        f.api.server.on("GET", "/api/addresses",
                        Reply::json(200, obj({{"addresses", QVariantList{obj({{"isSelected", true}, {"lat", 50.94}, {"lng", 6.96}})}}})));
        f.state->catalogue.replace(catalogue::readProducts(QVariantList{
            obj({{"id", 1}, {"name", "Cologne Rye"}, {"lat", 50.95}, {"lng", 6.97}}),
            obj({{"id", 2}, {"name", "Berlin Oats"}, {"lat", 52.52}, {"lng", 13.40}})}));
        await(f.state->loadUserLocation());
        f.state->filterProducts();
        QCOMPARE(f.state->feedState().filteredProducts.size(), 1);
        QCOMPARE(f.state->feedState().filteredProducts.first()->name, QStringLiteral("Berlin Oats"));
        f.api.signIn();
        f.state->setSignedIn(true);
        QTRY_COMPARE(*f.state->userLatitude, 50.94);
        QCOMPARE(f.state->feedState().filteredProducts.size(), 1);
        QCOMPARE(f.state->feedState().filteredProducts.first()->name, QStringLiteral("Cologne Rye"));
        f.state->setSignedIn(false);
        QTRY_COMPARE(*f.state->userLatitude, 52.52);
        QCOMPARE(f.state->feedState().filteredProducts.first()->name, QStringLiteral("Berlin Oats"));
    }

    // An empty feed that only the radius empties says how many products lie beyond it.
    void radiusHiddenCount_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<double>("radius");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("hidden");
        QTest::newRow("all far away") << "cheese" << 50.0 << 0 << 2;
        QTest::newRow("nothing matches anywhere") << "tractor" << 50.0 << 0 << 0;
        QTest::newRow("some near") << "" << 50.0 << 1 << 0;
        QTest::newRow("everywhere") << "cheese" << 9999.0 << 2 << 0;
    }
    void radiusHiddenCount() {
        QFETCH(QString, query);
        QFETCH(double, radius);
        QFETCH(int, shown);
        QFETCH(int, hidden);
        HomeFixture f;
        await(f.state->loadUserLocation());
        f.state->catalogue.replace(catalogue::readProducts(QVariantList{
            obj({{"id", 1}, {"name", "Gouda"}, {"category", "Cheese"}, {"lat", 51.92}, {"lng", 4.48}}),
            obj({{"id", 2}, {"name", "Emmental"}, {"category", "Cheese"}, {"lat", 48.14}, {"lng", 11.58}}),
            obj({{"id", 3}, {"name", "Oats"}, {"lat", 52.52}, {"lng", 13.40}})}));
        f.state->feedState().searchQuery = query;
        f.state->feedState().radiusKm = radius;
        f.state->filterProducts();
        QCOMPARE(f.state->feedState().filteredProducts.size(), shown);
        QCOMPARE(f.state->feedState().productsHiddenByRadius, hidden);
    }

    // The chosen radius is the next start's radius.
    void radiusIsKeptForTheNextStart() {
        QTemporaryDir keep;
        const QString prefs = keep.filePath(QStringLiteral("kept.json"));
        {
            HomeFixture f;
            SafePrefs::resetForTesting(prefs);
            f.state->setRadiusKm(200);
            QTRY_COMPARE(f.prefs()->getDouble(QString::fromLatin1(MyHomePageState::radiusPrefsKey)), std::optional<double>(200));
        }
        HomeFixture g;
        SafePrefs::resetForTesting(prefs);
        QCOMPARE(g.state->feedState().radiusKm, 50.0);
        await(g.state->loadStoredRadius());
        QCOMPARE(g.state->feedState().radiusKm, 200.0);
    }

    void userLocationSignedOutMakesNoRequest() {
        HomeFixture f;
        await(f.state->loadUserLocation());
        QCOMPARE(*f.state->userLatitude, 52.52);
        QCOMPARE(*f.state->userLongitude, 13.405);
        QCOMPARE(f.api.server.requestCount(), 0);
    }

    void pushStartupLogsOnce() {
        HomeFixture f;
        apitest::LogCapture log;
        await(f.state->initializePushNotifications());
        await(f.state->initializePushNotifications());
        QCOMPARE(log.lines().filter(QStringLiteral("Push initialization failed")).size(), 1);
    }

    void bottomMessage_data() {
        QTest::addColumn<bool>("isError");
        QTest::addColumn<bool>("isSuccess");
        QTest::addColumn<int>("type");
        QTest::newRow("no flags") << false << false << int(NotificationType::success);
        QTest::newRow("isSuccess") << false << true << int(NotificationType::success);
        QTest::newRow("isError") << true << false << int(NotificationType::error);
    }
    void bottomMessage() {
        QFETCH(bool, isError);
        QFETCH(bool, isSuccess);
        QFETCH(int, type);
        HomeFixture f;
        f.show();
        f.state->showBottomMessage(QStringLiteral("Hello"), isError, isSuccess);
        QCOMPARE(f.banner(), QStringLiteral("Hello"));
        QCOMPARE(int(*f.bannerType()), type);
    }

    void disposeClearsRegistration() {
        auto f = std::make_unique<HomeFixture>();
        QCOMPARE(MyHomePageState::registered(), f->state);
        f.reset();
        QCOMPARE(MyHomePageState::registered(), nullptr);
    }

    // Signed out the account page is the sign-in form; the eye shows the password; while a
    // sign-in runs the button reads "Signing In..." and the form's buttons wait.
    void signInForm() {
        HomeFixture f;
        f.show();
        f.state->selectSidebarEntry(1);
        auto* account = qobject_cast<AccountPage*>(f.page->workspace()->currentPage());
        QVERIFY(account);
        QVERIFY(account->showsSignInForm());
        QCOMPARE(account->loginField()->params().hintText, QStringLiteral("Username or Email"));
        QCOMPARE(account->loginField()->params().keyboardType, NuvexKeyboardType::Email);
        QCOMPARE(account->passwordField()->params().hintText, QStringLiteral("Password"));
        QCOMPARE(account->signInButton()->params().label, QStringLiteral("Sign In"));
        QCOMPARE(account->createAccountButton()->params().label, QStringLiteral("Create Account"));
        QCOMPARE(account->googleButton()->params().label, QStringLiteral("Continue with Google"));
        QCOMPARE(account->forgotPasswordButton()->params().label, QStringLiteral("Forgot Password?"));
        QVERIFY(account->passwordField()->isObscured());
        QTest::mouseClick(account->eyeToggle(), Qt::LeftButton);
        QVERIFY(f.state->accountFacts().passwordVisible);
        QVERIFY(!account->passwordField()->isObscured());

        // The typed name lands in the state's field.
        f.state->loginIdInput()->setText(QStringLiteral("mia"));
        QCOMPARE(account->loginField()->text(), QStringLiteral("mia"));

        f.state->isSigningIn = true;
        emit f.state->changed();
        QCOMPARE(account->signInButton()->params().label, QStringLiteral("Signing In..."));
        QVERIFY(!account->signInButton()->params().onPressed);
        QVERIFY(!account->createAccountButton()->params().onPressed);
        QVERIFY(!account->googleButton()->params().onPressed);
        QVERIFY(account->forgotPasswordButton()->params().onPressed);
        f.state->isSigningIn = false;
        emit f.state->changed();
        QCOMPARE(account->signInButton()->params().label, QStringLiteral("Sign In"));
        // The sign-in flow checks the form: a name without a password is refused.
        account->signInButton()->params().onPressed();
        QVERIFY(f.banner().contains(QStringLiteral("Please enter username and password")));
    }

    // "Create Account" opens the registration wizard and "Forgot Password?" the reset sheet, both
    // over the home page.
    void accountPageOpensRegistrationAndReset() {
        HomeFixture f;
        f.show();
        // Sheets open in the right panel once the intro has ended.
        QVERIFY(QTest::qWaitFor([] { return GranivoDesktopSheetStackController::instance()->isPanelAttached(); }, 5000));
        f.state->selectSidebarEntry(1);
        auto* account = qobject_cast<AccountPage*>(f.page->workspace()->currentPage());
        QVERIFY(account);
        account->createAccountButton()->params().onPressed();
        QTRY_VERIFY(f.page->window()->findChild<RegistrationWizard*>());
        account->forgotPasswordButton()->params().onPressed();
        QTRY_VERIFY(f.page->window()->findChild<QWidget*>(QStringLiteral("forgotPasswordSheet")));
        QVERIFY(!f.banner().contains(QStringLiteral("not available")));
    }

    // The side panel takes room only while a sheet is open in it: empty, it folds away and the
    // workspace has the window; the first sheet brings it back, and it goes with the last.
    void emptyPanelFoldsAway() {
        HomeFixture f;
        f.show();
        QVERIFY(QTest::qWaitFor([] { return GranivoDesktopSheetStackController::instance()->isPanelAttached(); }, 5000));
        QTRY_VERIFY(!f.state->showIntro);
        QVERIFY(!f.page->panelHost()->isVisible());
        QCOMPARE(f.page->workspace()->width(), 1280);
        f.state->selectSidebarEntry(1);
        auto* account = qobject_cast<AccountPage*>(f.page->workspace()->currentPage());
        QVERIFY(account);
        account->forgotPasswordButton()->params().onPressed();
        QTRY_VERIFY(f.page->panelHost()->isVisible());
        const int panel = f.page->panelHost()->width();
        QVERIFY(panel >= 340);
        QCOMPARE(f.page->workspace()->width(), 1280 - panel);
        QCOMPARE(f.page->panelHost()->geometry().right(), 1279);
        GranivoDesktopSheetStackController::instance()->closeAll();
        QTRY_VERIFY(!f.page->panelHost()->isVisible());
        QCOMPARE(f.page->workspace()->width(), 1280);
    }

    // The cart's rate follows the currency in force: the euro rate for eur, back to 1 otherwise.
    void exchangeRateFollowsCurrency_data() {
        QTest::addColumn<QString>("currency");
        QTest::addColumn<double>("rate");
        QTest::newRow("euro") << "eur" << 0.85;
        QTest::newRow("dollar after a euro rate") << "usd" << 1.0;
        QTest::newRow("pound after a euro rate") << "gbp" << 1.0;
    }
    void exchangeRateFollowsCurrency() {
        QFETCH(QString, currency);
        HomeFixture f;
        QVERIFY(await(f.prefs()->setString(QStringLiteral("currency"), currency)));
        f.state->display.setExchangeRate(0.85);
        await(f.state->loadAppearanceSettings());
        QTEST(f.state->display.exchangeRate(), "rate");
    }

    // A theme change draws the pages again in the new colours; the page and the typed name stay.
    void themeChangeKeepsPageAndForm() {
        HomeFixture f;
        f.show();
        f.state->selectSidebarEntry(1);
        f.state->loginIdInput()->setText(QStringLiteral("mia"));
        NuvexTheme::setAppBrightness(NuvexBrightness::Dark);
        QTRY_VERIFY(f.page->isDark());
        auto* account = qobject_cast<AccountPage*>(f.page->workspace()->currentPage());
        NuvexTheme::setAppBrightness(NuvexBrightness::Light);
        QVERIFY(account);
        QCOMPARE(f.state->currentPageIndex, 1);
        QCOMPARE(account->loginField()->text(), QStringLiteral("mia"));
    }

    // The count badge sits on the cart button: it takes the button's colours the other way round,
    // so it reads in both themes (drawn in the page's ink it was black on the black button).
    void cartBadgeStandsOutOnTheButton_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void cartBadgeStandsOutOnTheButton() {
        QFETCH(bool, dark);
        NuvexTheme::setAppBrightness(dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
        HomeFixture f;
        f.signIn();
        f.show();
        f.state->cart.setCount(3);
        emit f.state->changed(MyHomePageState::Change::Cart);
        HeaderCartButton* cart = nullptr;
        QTRY_VERIFY((cart = f.page->findChild<HeaderCartButton*>()) && cart->isVisible());
        QTRY_COMPARE(cart->badgeText(), QStringLiteral("3"));
        const HeaderCartButton::BadgeColours colours = cart->badgeColours();
        QColor button = cart->button()->targetFill();
        button.setAlpha(255);
        QCOMPARE(button, dark ? QColor(Qt::white) : QColor(Qt::black));
        QVERIFY2(focusring::contrast(colours.fill, button) >= 3.0, qPrintable(colours.fill.name()));
        QVERIFY2(focusring::contrast(colours.text, colours.fill) >= 4.5, qPrintable(colours.text.name()));
        NuvexTheme::setAppBrightness(NuvexBrightness::Light);
    }

    void signedInAccountPage() {
        HomeFixture f;
        f.signIn();
        f.state->session.edit([&](SignInSession& next) { next.twoFactorEnabled = true; });
        f.state->session.edit([&](SignInSession& next) { next.isGoogleConnected = true; });
        f.show();
        f.state->selectSidebarEntry(4);
        auto* account = qobject_cast<AccountPage*>(f.page->workspace()->currentPage());
        QVERIFY(account);
        QVERIFY(!account->showsSignInForm());
        QVERIFY(account->logOutButton());
        QCOMPARE(account->logOutButton()->params().label, QStringLiteral("Log Out"));
        QCOMPARE(account->flagText("twoFactor"), QStringLiteral("Enabled"));
        QCOMPARE(account->flagText("biometric"), QStringLiteral("Not Available"));
        QCOMPARE(account->flagText("google"), QStringLiteral("Online"));
        f.state->biometricAvailable = true;
        f.state->session.edit([&](SignInSession& next) { next.biometricEnabled = true; });
        emit f.state->changed();
        QCOMPARE(account->flagText("biometric"), QStringLiteral("Enabled"));
    }
};

QTEST_MAIN(TestHomeShell)
#include "tst_home_shell.moc"
