// A first visit, as a newcomer makes it: the start page greets a visitor and shows how to sign
// in, the empty side panel stays folded, a search for "cheese" finds every cheese once the radius
// that hides them is widened, the product sheet names the product, the keypad takes 2.5, the cart
// takes a typed quantity in its unit and confirms it beside the line, one banner ends the purchase,
// and the order that follows reads its line with its total and unit and one state, Paid. Also a
// checkout closed on its payment step, the start page at 1024x700, the two charts in both themes,
// and the account page keeping its place through a theme change.
#include <algorithm>

#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "checkout/checkout_modal.h"
#include "engine/app_host.h"
#include "feed/filter_choice_tile.h"
#include "feed/home_feed_page.h"
#include "feed/product_card.h"
#include "kit/desktop_sheet_content.h"
#include "kit/nuvex_bar_chart.h"
#include "orders/order_card.h"
#include "roads/road_harness.h"

namespace {

QStringList cardNames(road::Road& road)
{
    QStringList names;
    for (ProductCard* c : road.window()->findChildren<ProductCard*>())
        if (c->isVisible() && c->product())
            names << c->product()->name;
    names.sort();
    return names;
}

QString labelText(road::Road& road, const QString& name)
{
    const QWidget* w = road.find(name);
    return w ? road::textOf(w) : QString();
}

bool panelShown(road::Road& road)
{
    const QWidget* panel = road.window()->findChild<QWidget*>(QStringLiteral("desktopPanelBox"));
    return panel && panel->isVisible();
}

// The close button of the sheet in front (the last shown one that can be closed).
QWidget* visitFrontSheetClose(road::Road& road)
{
    QWidget* last = nullptr;
    for (DesktopSheetContent* sheet : road.window()->findChildren<DesktopSheetContent*>())
        if (sheet->isVisible() && sheet->closeButton() && sheet->closeButton()->isVisible())
            last = sheet->closeButton();
    return last;
}

// What the server holds of a buyer's purchase so far: the cart's lines, the orders, the charges
// and the wallet's balance and payments.
struct Purchases {
    QJsonArray cart;
    qsizetype orders = 0;
    qsizetype payments = 0;
    double balance = 0;
    qsizetype walletPayments = 0;
};

Purchases purchasesOf(road::Road& road, const QString& user)
{
    const QJsonObject state = road.serverState(user);
    Purchases p;
    p.cart = state.value("cart").toArray();
    p.orders = state.value("orders").toArray().size();
    p.payments = state.value("payments").toArray().size();
    const QJsonObject wallet = state.value("wallet").toObject();
    p.balance = wallet.value("balance").toDouble();
    for (const QJsonValue& t : wallet.value("transactions").toArray())
        p.walletPayments += t.toObject().value("type").toString() == QLatin1String("payment") ? 1 : 0;
    return p;
}

// Every cheese of the seed: three of the Cheese category, three of Dairy & Eggs, one spread.
const QStringList kCheeses{"Aged Gouda",  "Alpine Mountain Cheese", "Bavarian Obatzda", "Camembert",
                           "Emmental",    "Mozzarella",             "Young Edam"};

} // namespace

class TstRoadVisit : public QObject {
    Q_OBJECT
private slots:
    void firstVisit()
    {
        road::Road road(QString(), road::Options{{}, {1280, 720}});
        road.launch();
        road.waitForWidget("ProductCard", 20000);
        // A visitor is greeted as new and sees a Sign In button; no side panel takes room yet.
        auto* feed = road.window()->findChild<HomeFeedPage*>();
        QVERIFY(feed);
        QCOMPARE(feed->greeting()->titleText(), QStringLiteral("Welcome to Granivo!"));
        road.waitForWidget("FeedSignInButton");
        QCOMPARE(road::textOf(road.find("FeedSignInButton")), QStringLiteral("Sign In"));
        QVERIFY(!panelShown(road));
        QVERIFY2(feed->width() > 1000, qPrintable(QString::number(feed->width())));
        road.step("start");

        // "Camembert" within 50 km of the default point: nothing, and the feed says why.
        road.type("Search products...", "Camembert");
        road.waitUntil([&] { return feed->isShowingEmpty(); }, "the empty feed");
        QCOMPARE(feed->emptyTitle(), QStringLiteral("No products found"));
        QCOMPARE(feed->emptySubtitle(), QStringLiteral("Products hidden by the 50 km radius: 1"));
        // The categories button stays beside the field while it holds text.
        QVERIFY(road.find("categoriesButton") && road.find("categoriesButton")->isVisible());
        road.step("radius-hides");
        road.click("FeedRadiusAll");
        road.waitUntil([&] { return cardNames(road) == QStringList{"Camembert"}; }, "the Camembert beyond the radius");
        road.waitForText("All Locations");
        // "cheese" finds every cheese: by name, by its category and by what its description calls it.
        road.retype("Search products...", "cheese");
        road.waitUntil([&] { return cardNames(road) == kCheeses; }, "every cheese of the seed");
        road.step("cheese-everywhere");

        // Signing in from the visible button (it makes room for the search while one is typed);
        // the radius stays as chosen.
        road.click("Clear search");
        road.click("FeedSignInButton");
        road.signIn("anna");
        road.openPage("Home");
        road.waitForText("All Locations");
        road.retype("Search products...", "cheese");
        road.waitUntil([&] { return cardNames(road) == kCheeses; }, "the cheeses after signing in");

        // The product sheet is headed by the product's name, not its variant's.
        road.click("Young Edam");
        road.waitUntil([&] { return labelText(road, "productTitle") == QLatin1String("Young Edam"); }, "the heading Young Edam");
        road.step("product");
        // Its picture opens over the whole window, not only the side panel.
        road.click("productImageGallery");
        road.waitForWidget("fullscreenProductImageViewer");
        if (QWidget* viewer = road.find("fullscreenProductImageViewer")) {
            road.waitUntil([&] { return viewer->width() >= road.window()->width() - 2; }, "the viewer across the window");
            QVERIFY(viewer->height() >= road.window()->height() - 2);
        }
        road.step("viewer");
        road.press(Qt::Key_Escape);
        road.waitForGone("fullscreenProductImageViewer");

        // The keypad takes a decimal point: 2.5 reads 2.5; 12.5 kg go into the cart.
        road.click("productActionButton");
        road.waitForWidget("quantityKeypad");
        for (const char* key : {"2", "keypadPointKey", "5"})
            road.click(key);
        road.waitUntil([&] { return labelText(road, "keypadDisplay") == QLatin1String("2.5"); }, "2.5 on the keypad");
        road.step("keypad-2.5");
        for (int i = 0; i < 3; ++i)
            road.click("Delete");
        for (const char* key : {"1", "2", "keypadPointKey", "5"})
            road.click(key);
        road.waitUntil([&] { return labelText(road, "keypadDisplay") == QLatin1String("12.5"); }, "12.5 on the keypad");
        road.click("keypadAddButton");
        road.waitForBanner("Added to cart");
        road.waitForGone("quantityKeypad");
        const QJsonArray cart = road.serverState("anna").value("cart").toArray();
        QCOMPARE(cart.size(), 1);
        QCOMPARE(cart.at(0).toObject().value("quantity").toDouble(), 12.5);

        // Bought with the wallet; the order card reads the line with its unit and its total.
        road.click("Clear search");
        road.click("HeaderCartButton");
        road.waitForText("Young Edam");
        // The quantity is typed in the cart in its unit; the line says it took it, no banner does.
        QCOMPARE(labelText(road, "cartLineUnit"), QStringLiteral("kg"));
        QCOMPARE(labelText(road, "cartUnits"), QStringLiteral("Subtotal (12.5 kg)"));
        road.retype("cartLineQuantity", "15");
        road.press(Qt::Key_Return);
        road.waitUntil([&] { return labelText(road, "cartLineNote") == QStringLiteral("\u2713 Quantity updated!"); },
                       "the line's own confirmation");
        QCOMPARE(road.serverState("anna").value("cart").toArray().at(0).toObject().value("quantity").toDouble(), 15.0);
        road.waitUntil([&] { return labelText(road, "cartUnits") == QLatin1String("Subtotal (15 kg)"); }, "the subtotal of 15 kg");
        QVERIFY2(!road.bannerText().contains(QLatin1String("Quantity")), qPrintable(road.bannerText()));
        road.step("cart");
        road.click("Proceed to Checkout");
        road.waitForText("Continue to Payment");
        road.click("Continue to Payment");
        road.click("Fundara Wallet");
        road.waitForText("Total: $");
        const qsizetype saidBefore = road::Road::announced().size();
        road.click("Complete Order");
        road.waitForText("Order placed successfully!", 15000);
        QCOMPARE(labelText(road, "checkoutSuccessSentence"), QStringLiteral("1 order has been created"));
        road.step("order-placed");
        road.click("Done");
        // One banner for one purchase, and it counts one order as one.
        road.waitForBanner("1 order placed successfully! Total: $");
        road.openPage("Orders");
        QStringList placed;
        for (qsizetype i = saidBefore; i < road::Road::announced().size(); ++i)
            if (road::Road::announced().at(i).contains(QLatin1String("placed successfully"), Qt::CaseInsensitive))
                placed << road::Road::announced().at(i);
        QVERIFY2(placed.size() == 1, qPrintable(placed.join(QLatin1String(" | "))));
        const QJsonArray orders = road.serverState("anna").value("orders").toArray();
        QVERIFY(!orders.isEmpty());
        const QJsonObject order = orders.last().toObject();
        const QJsonObject line = order.value("items").toArray().first().toObject();
        const QString lineTotal = QStringLiteral("$%L1").arg(line.value("amount").toDouble(), 0, 'f', 2);
        OrderCard* card = nullptr;
        road.waitUntil(
            [&] {
                for (OrderCard* c : road.window()->findChildren<OrderCard*>())
                    if (c->isVisible() && c->itemLines().value(0).contains(QLatin1String("Young Edam")))
                        card = c;
                return card != nullptr;
            },
            "the order card of the Young Edam");
        if (card) {
            QVERIFY2(card->itemLines().first().endsWith(QLatin1String(" 15 kg")), qPrintable(card->itemLines().first()));
            QCOMPARE(card->itemPrices().first(), lineTotal);
            // Paid by the wallet: the card says "PAID", the step its sheet shows.
            QCOMPARE(card->badge().text, QStringLiteral("PAID"));
        }
        road.step("order-card");
        // Its sheet is headed "Order #N".
        road.click("viewOrderDetails_" + QString::number(order.value("id").toVariant().toLongLong()));
        road.waitUntil([&] { return labelText(road, "orderNumber").startsWith(QLatin1String("Order #")); }, "the heading Order #");
        QVERIFY(panelShown(road));
        road.waitUntil(
            [&] {
                const QWidget* chip = road.find("statusChip");
                const QLabel* text = chip ? chip->findChild<QLabel*>("pillText") : nullptr;
                return text && text->text() == QLatin1String("Paid");
            },
            "the sheet's Paid");
        road.step("order-sheet");
    }

    // A buyer who closes the checkout on its payment step, the wallet chosen, loses nothing and
    // pays nothing: the cart keeps its line, no order and no charge are made, no success is
    // said; the checkout opened again buys once.
    void closingTheCheckoutMidwayKeepsTheCart()
    {
        // From the cart to the checkout's payment step with the wallet chosen. The checkout chooses
        // the delivery address once the account's addresses are read; a person presses Continue
        // after seeing it.
        const auto toWalletPayment = [](road::Road& road) {
            road.click("Proceed to Checkout");
            road.waitForText("Continue to Payment");
            road.waitUntil([&] {
                const auto sheets = road.window()->window()->findChildren<CheckoutModalState*>();
                return !sheets.isEmpty() && std::all_of(sheets.begin(), sheets.end(), [](CheckoutModalState* c) {
                    return !c->isShown() || !c->isLoadingAddresses;
                });
            }, QStringLiteral("the checkout's delivery address"), 20000);
            road.click("Continue to Payment");
            road.click("Fundara Wallet");
            road.waitForText("Total: $");
        };
        road::Road road(QString(), road::Options{{}, {1280, 720}});
        road.launch();
        road.signIn("anna");
        road.showEveryProduct();
        road.addToCart("Gala", "Gala Apples", "12");
        road.click("HeaderCartButton");
        road.waitForText("Gala Apples");
        const Purchases before = purchasesOf(road, "anna");
        QCOMPARE(before.cart.size(), 1);
        const qsizetype saidBefore = road::Road::announced().size();

        toWalletPayment(road);
        road.waitForWidget("checkoutChargeTotal");
        road.step("payment-step");
        QPointer<QWidget> close = visitFrontSheetClose(road);
        QVERIFY(close);
        road.click(close);
        road.waitForGone("Complete Order");
        road.step("checkout-closed");
        // The cart, opened again, holds its line as it was.
        road.click("HeaderCartButton");
        road.waitForText("Gala Apples");
        road.waitForText("Proceed to Checkout");
        road.step("cart-again");

        const Purchases after = purchasesOf(road, "anna");
        QCOMPARE(after.cart, before.cart);
        QCOMPARE(after.orders, before.orders);
        QCOMPARE(after.payments, before.payments);
        QCOMPARE(after.walletPayments, before.walletPayments);
        QCOMPARE(after.balance, before.balance);
        for (qsizetype i = saidBefore; i < road::Road::announced().size(); ++i)
            QVERIFY2(!road::Road::announced().at(i).contains(QLatin1String("success"), Qt::CaseInsensitive),
                     qPrintable(road::Road::announced().at(i)));

        // Opened again, the checkout buys the line once.
        toWalletPayment(road);
        road.click("Complete Order");
        road.waitForText("Order placed successfully!", 15000);
        const Purchases bought = purchasesOf(road, "anna");
        QCOMPARE(bought.orders, before.orders + 1);
        QCOMPARE(bought.walletPayments, before.walletPayments + 1);
        QVERIFY(bought.balance < before.balance);
        QVERIFY(bought.cart.isEmpty());
    }

    // At 1024x700 the feed has the window, its cards laid out for their width.
    void startPageAt1024()
    {
        road::Road road(QString(), road::Options{{}, {1024, 700}});
        road.launch();
        road.waitForWidget("ProductCard", 20000);
        QVERIFY(!panelShown(road));
        auto* feed = road.window()->findChild<HomeFeedPage*>();
        QVERIFY(feed && feed->width() > 800);
        QCOMPARE(feed->greeting()->titleText(), QStringLiteral("Welcome to Granivo!"));
        QList<ProductCard*> cards;
        for (ProductCard* c : road.window()->findChildren<ProductCard*>())
            if (c->isVisible())
                cards << c;
        QVERIFY(!cards.isEmpty());
        for (ProductCard* c : cards)
            QVERIFY2(c->width() >= 180, qPrintable(QString::number(c->width())));
        road.step("start-1024");

        // A sheet brings the side panel back, and the feed beside it keeps readable cards.
        road.click("Apricots");
        road.waitUntil([&] { return labelText(road, "productTitle") == QLatin1String("Apricots"); }, "the sheet of the Apricots");
        QVERIFY(panelShown(road));
        road.waitUntil(
            [&] {
                for (ProductCard* c : road.window()->findChildren<ProductCard*>())
                    if (c->isVisible() && c->width() < 180)
                        return false;
                return true;
            },
            "cards at least 180 wide beside the panel");
        road.step("panel-back-1024");

        // The chosen category's chip shows its whole name.
        road.click("categoriesButton");
        road.waitForWidget("categorySheet");
        road.click("Honey");
        road.waitForWidget("categoryChip");
        auto* chip = qobject_cast<FilterChoiceTile*>(road.find("categoryChip"));
        QVERIFY(chip);
        road.waitUntil([&] { return chip->shownLabel() == chip->label(); }, "the chip's whole name");
        QCOMPARE(chip->label(), QStringLiteral("Honey"));
        road.step("category-chosen");
    }

    // The statistics card and the wallet card draw a chart with an axis and the bar's value,
    // in the light theme and the dark one.
    void chartsInBothThemes()
    {
        road::Road road(QString(), road::Options{{}, {1280, 720}});
        road.launch();
        road.signIn("anna");
        road.openPage("Orders");
        road.waitForWidget("ordersChart", 20000);
        auto* chart = qobject_cast<NuvexBarChart*>(road.find("ordersChart"));
        QVERIFY(chart);
        QVERIFY(!chart->axisTopText().isEmpty());
        QVERIFY(!chart->highlightedValueText().isEmpty());
        QCOMPARE(chart->labels().size(), chart->bars().size());
        QCOMPARE(chart->chartColor(), QColor(Qt::black));
        // The figures above the chart say the totals; it repeats none of them in a headline.
        QVERIFY(!chart->headlineShown());
        road.step("statistics-light");
        engine::AppHost::instance()->setPlatformBrightness(engine::Brightness::Dark);
        road.waitUntil(
            [&] {
                auto* c = qobject_cast<NuvexBarChart*>(road.find("ordersChart"));
                return c && c->chartColor() == QColor(Qt::white);
            },
            "the statistics chart in the dark theme");
        road.waitForText("My Orders");
        road.step("statistics-dark");
        engine::AppHost::instance()->setPlatformBrightness(engine::Brightness::Light);

        road.openPage("Account");
        road.clickButton("Payment");
        road.waitForWidget("walletChart", 20000);
        auto* wallet = qobject_cast<NuvexBarChart*>(road.find("walletChart"));
        QVERIFY(wallet);
        QVERIFY(!wallet->axisTopText().isEmpty());
        QVERIFY(!wallet->highlightedValueText().isEmpty());
        // The balance is the card's one headline; the chart does not say it again above its bars.
        QVERIFY(!wallet->headlineShown());
        QVERIFY(road.find("walletBalanceLabel"));
        road.step("wallet-light");
        engine::AppHost::instance()->setPlatformBrightness(engine::Brightness::Dark);
        road.waitUntil(
            [&] {
                auto* c = qobject_cast<NuvexBarChart*>(road.find("walletChart"));
                return c && c->chartColor() == QColor(Qt::white);
            },
            "the wallet chart in the dark theme");
        road.waitForText("My Account");
        road.step("wallet-dark");
        engine::AppHost::instance()->setPlatformBrightness(engine::Brightness::Light);
    }

    // The account page keeps its place when the theme changes.
    void accountKeepsItsScrollOnThemeChange()
    {
        road::Road road(QString(), road::Options{{}, {1280, 720}});
        road.launch();
        road.signIn("anna");
        road.openPage("Account");
        const auto area = [&]() -> QScrollArea* {
            QWidget* page = road.find("AccountPage");
            return page ? page->findChild<QScrollArea*>() : nullptr;
        };
        road.waitUntil([&] { return area() && area()->verticalScrollBar()->maximum() > 200; }, "an account page taller than the window");
        area()->verticalScrollBar()->setValue(200);
        const QPointer<QScrollArea> before = area();
        // The page is built again in the new look; the new one opens where the old one was.
        engine::AppHost::instance()->setPlatformBrightness(engine::Brightness::Dark);
        road.waitUntil([&] { return !before && area() && area()->isVisible(); }, "the account page built in the dark look");
        road.waitForText("Account Information");
        road.waitUntil([&] { return area() && area()->verticalScrollBar()->value() == 200; }, "the new page scrolled to 200");
        road.step("account-dark-scrolled");
        engine::AppHost::instance()->setPlatformBrightness(engine::Brightness::Light);
    }
};

QTEST_MAIN(TstRoadVisit)
#include "tst_road_visit.moc"
