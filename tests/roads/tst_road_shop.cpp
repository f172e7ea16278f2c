// Roads of the shop: the feed as anna sees it in Berlin, categories from the bar's button,
// products opened from a filled feed, and a cart line that survives a failure on its product.
#include <algorithm>

#include <QPointer>
#include <QTest>

#include "feed/product_card.h"
#include "product/product_details_modal.h"
#include "roads/road_harness.h"

class TstRoadShop : public QObject {
    Q_OBJECT
private slots:
    // The first feed already applies the 50 km and A to Z the chips show, so "apple" finds the
    // Gala Apples that were on screen.
    void searchAppleAsAnnaFindsGalaApples()
    {
        road::Road road;
        road.launch();
        road.signIn("anna");
        road.openPage("Home");
        road.waitForWidget("ProductCard", 20000);
        road.waitForText("50 km");
        road.waitForText("A → Z");
        road.step("feed");
        road.type("Search products...", "apple");
        road.waitForText("Gala Apples");
        road.waitForGone("Forest Honey");
        road.waitForGone("No products found", 2000);
        road.step("apple");
    }

    // The categories button is seen and pressed like any control; choosing Honey filters the feed.
    void categoriesFromTheVisibleButton()
    {
        road::Road road;
        road.launch();
        road.signIn("anna");
        road.openPage("Home");
        road.waitForWidget("ProductCard", 20000);
        road.click("categoriesButton");
        road.waitForWidget("categorySheet");
        road.step("sheet");
        road.click("Honey");
        road.waitForText("Forest Honey");
        road.waitForGone("Gala Apples");
        road.step("honey");
    }

    // Products opened one after the other from a filled feed: each opens its sheet, the feed keeps
    // its cards and its order, and the program stays up.
    void openProductsFromAFilledFeed()
    {
        road::Road road;
        road.launch();
        road.signIn("anna");
        road.openPage("Home");
        road.waitForWidget("ProductCard", 20000);
        // The cards in reading order, and the names they show.
        auto cards = [&] {
            QList<ProductCard*> list;
            for (ProductCard* c : road.window()->findChildren<ProductCard*>())
                if (c->isVisible())
                    list.append(c);
            std::sort(list.begin(), list.end(), [](QWidget* a, QWidget* b) {
                const QPoint pa = a->mapToGlobal(QPoint()), pb = b->mapToGlobal(QPoint());
                return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
            });
            return list;
        };
        auto names = [&] {
            QStringList out;
            for (ProductCard* c : cards())
                out << c->product()->name;
            return out;
        };
        const QStringList before = names();
        QVERIFY(before.size() >= 4);
        for (int i = 0; i < 4; ++i) {
            QPointer<ProductCard> card = cards().value(i);
            QVERIFY(card);
            road.click(card);
            road.waitUntil(
                [&] {
                    for (ProductDetailsModal* sheet : road.window()->findChildren<ProductDetailsModal*>())
                        if (sheet->isVisible() && sheet->state()->sheetProduct().name == before.at(i))
                            return true;
                    return false;
                },
                "the sheet of " + before.at(i));
            // The feed lays its cards out in batches after the catalogue arrives, so more may
            // follow the first ones; those it showed keep their places. The side panel that the
            // first sheet brings narrows the feed, which then shows fewer of them, in that order.
            const QStringList now = names();
            QVERIFY(now.size() >= 2);
            if (now.size() >= before.size())
                QCOMPARE(now.mid(0, before.size()), before);
            else
                QCOMPARE(now, before.mid(0, now.size()));
        }
        road.step("opened");
    }

    // One 500 on a line's product keeps the line: shown from what the cart holds, with a retry
    // that loads it; the server cart still holds the line.
    void cartLineSurvivesA500OnItsProduct()
    {
        road::Road road;
        road.launch();
        const QString token = road.sandbox().login("anna", road::Road::demoPassword("anna"));
        QCOMPARE(road.sandbox().post("/api/cart/add", {{"productId", 1}, {"quantity", 3}, {"variantIdx", 0}}, token).status, 200);
        road.signIn("anna");
        road.openPage("Home");
        road.fault("/api/products/1", "GET", 500);
        road.click("HeaderCartButton");
        road.waitForText("Details could not be loaded");
        road.waitForText("Wheat Grade A");
        road.waitForGone("Your cart is empty", 1000);
        road.step("kept");
        QCOMPARE(road.serverState("anna").value("cart").toArray().size(), 1);
        road.click("cartRetry");
        road.waitForGone("Details could not be loaded");
        road.waitForText("Wheat Grade A - Standard");
        road.step("loaded");
        QCOMPARE(road.serverState("anna").value("cart").toArray().size(), 1);
    }
};

QTEST_MAIN(TstRoadShop)
#include "tst_road_shop.moc"
