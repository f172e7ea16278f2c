// The Home page with a product sheet open, in the small windows and text sizes buyers use: no
// card text elided to nothing, and the sheet's variant prices never under its sticky bar.
// Screenshots of each case go to the screenshot folder.

#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "feed_test_support.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "product/product_details_modal.h"
#include "services/settings_service.h"
#include "support/painted_texts.h"
#include "toolkit/text_scale.h"

using namespace hometest;
using namespace feedtest;

namespace {

QVariantList catalogueWithLongNames() {
    struct Item {
        const char* name;
        const char* category;
        const char* unit;
        double price;
    };
    const Item items[] = {
        {"Apricot Jam with Vanilla", "Jams & Spreads", "jar", 4.20},
        {"Organic Apples Elstar", "Fruits & Vegetables", "kg", 1.85},
        {"Cold-pressed Rapeseed Oil", "Spices & Oils", "l", 3.40},
        {"Frozen Butter Croissants", "Bakery Products (frozen)", "pcs", 0.65},
        {"Winter Rye", "Cereal Products", "t", 215},
        {"Tomato Soup, ready to heat", "Soups & Ready Meals", "l", 2.90},
    };
    QVariantList list;
    qint64 id = 1;
    for (const Item& item : items) {
        QVariantList variants;
        for (int v = 0; v < 3; ++v) {
            QVariantMap var = variant(item.price * (1 + v * 0.1), item.unit, 500, 10 * (v + 1), v == 0);
            var.insert("mainCategory", item.category);
            variants << var;
        }
        list << product(id++, item.name, variants, "Hamburg", "hof_lindner_und_soehne", "FCA", 10);
    }
    return list;
}

// A text cut to an ellipsis with less than three letters before it says nothing ("🛒 …", "Мин…").
bool elidedToNothing(const QString& text) {
    const QString t = text.trimmed();
    if (!t.endsWith(QChar(0x2026)))
        return false;
    return std::count_if(t.cbegin(), t.cend(), [](QChar c) { return c.isLetterOrNumber(); }) < 3;
}

QRect rectIn(QWidget* w, QWidget* in) { return QRect(w->mapTo(in, QPoint(0, 0)), w->size()); }

}  // namespace

class TestFeedLayouts : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { toolkit::TextScale::setAppScaler({1.0}); }

    void cardsAndSheetFit_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QString>("textSize");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("file");
        QTest::newRow("1024x600, large") << QSize(1024, 600) << "large" << "en" << "feed_layout_1024x600_large.png";
        QTest::newRow("1280x720, medium") << QSize(1280, 720) << "medium" << "en" << "feed_layout_1280x720_medium.png";
        QTest::newRow("1280x720, medium, German") << QSize(1280, 720) << "medium" << "de" << "feed_layout_1280x720_medium_de.png";
        QTest::newRow("1280x720, medium, Russian") << QSize(1280, 720) << "medium" << "ru" << "feed_layout_1280x720_medium_ru.png";
    }
    void cardsAndSheetFit() {
        QFETCH(QSize, window);
        QFETCH(QString, textSize);
        QFETCH(QString, language);
        QFETCH(QString, file);
        // The text size as the app root applies it.
        toolkit::TextScale::setAppScaler({SettingsService::getTextScaleFactor(textSize, 1.0)});
        HomeFixture f;
        f.window->resize(window);
        f.page->setGeometry(QRect(QPoint(0, 0), window));
        f.state->display.setTextSize(textSize);
        f.state->display.setLanguage(language);
        f.signIn();
        f.state->showIntro = false;
        f.state->introOverlayOpacity = 0;
        f.state->feedState().radiusKm = 9999;
        const QVariantList products = catalogueWithLongNames();
        setCatalogue(f.state, products, 20);
        for (const QVariant& p : products)
            f.api.server.on("GET", QStringLiteral("/api/products/%1").arg(p.toMap().value("id").toLongLong()),
                            FakeHttpServer::Reply::json(200, obj({{"success", true}, {"product", p}})));
        f.show();
        QTRY_VERIFY(GranivoDesktopSheetStackController::instance()->isPanelAttached());
        f.state->showProductDetails(f.state->catalogue.products().first());
        QTRY_COMPARE(GranivoDesktopSheetStackController::instance()->count(), 1);
        ProductDetailsModal* sheet = nullptr;
        QTRY_VERIFY((sheet = f.window->findChild<ProductDetailsModal*>()) && sheet->isVisible());
        QTRY_VERIFY(sheet->findChild<QWidget*>(QStringLiteral("variantChip")));
        HomeFeedPage* home = homePage(f);
        QVERIFY(home && home->isVisible());
        QTRY_VERIFY(!home->builtCards().isEmpty());

        QTest::qWait(50);   // the panel's slide-in animation is off; one paint for the picture
        const QImage shot = f.window->grab().toImage();
        QDir().mkpath(GRANIVO_SCREENSHOT_DIR);
        QVERIFY(shot.save(QStringLiteral(GRANIVO_SCREENSHOT_DIR "/") + file));

        // Every card on screen names its product (the cards paint through a cached layer: their
        // lines are read from the card).
        int cards = 0;
        for (ProductCard* card : home->builtCards()) {
            if (!card->isVisible() || card->visibleRegion().isEmpty())
                continue;
            ++cards;
            QVERIFY(!card->nameText().isEmpty());
            QVERIFY(card->width() >= 160);
        }
        QVERIFY(cards >= 1);

        // The sheet's texts are whole enough to read, and its variant prices lie above its sticky bar.
        for (const QString& text : painted::lines(painted::textsOf(sheet)))
            QVERIFY2(!elidedToNothing(text), qPrintable(QStringLiteral("sheet text cut to nothing: \"%1\"").arg(text)));
        // Each price, scrolled into view, shows above the sticky bar, not under it.
        QScrollArea* scroll = nullptr;
        for (QScrollArea* area : sheet->findChildren<QScrollArea*>())
            if (area->isVisible() && (!scroll || area->height() > scroll->height()))
                scroll = area;
        QVERIFY(scroll);
        QWidget* bar = sheet->findChild<QWidget*>(QStringLiteral("productActionBar"));
        QVERIFY(bar && bar->isVisible());
        const QRect barRect = rectIn(bar, sheet);
        int prices = 0;
        for (QWidget* price : sheet->findChildren<QWidget*>()) {
            if (price->objectName() != u"variantChip" && price->objectName() != u"productPrice")
                continue;
            if (!price->isVisible() || !scroll->widget()->isAncestorOf(price))
                continue;
            ++prices;
            scroll->ensureWidgetVisible(price, 0, 8);
            QVERIFY2(!rectIn(price, sheet).intersects(barRect),
                     qPrintable(QStringLiteral("%1 at %2..%3 under the bar at %4")
                                    .arg(price->objectName())
                                    .arg(rectIn(price, sheet).top())
                                    .arg(rectIn(price, sheet).bottom())
                                    .arg(barRect.y())));
        }
        QVERIFY(prices >= 2);
        const QImage end = f.window->grab().toImage();
        QVERIFY(end.save(QStringLiteral(GRANIVO_SCREENSHOT_DIR "/") + QString(file).replace(QStringLiteral(".png"), QStringLiteral("_sheet_end.png"))));
    }
};

QTEST_MAIN(TestFeedLayouts)
#include "tst_feed_layouts.moc"
