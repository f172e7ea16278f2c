// The Home page with a dozen products and the Favourites page, in the light and the dark theme,
// in a wide window as the user sees them.

#include <QDir>
#include <QTest>

#include "support/settle.h"
#include "feed_test_support.h"
#include "kit/nuvex_theme.h"

using namespace hometest;
using namespace feedtest;

namespace {
// Builds the catalogue from one table row per product. The running id decides the variations:
// which products get a second variant, which one is always available and which go without a
// picture. Inserting or reordering rows therefore changes the products after them, and prepare()
// picks its favourites by these same ids.
QVariantList showcase() {
    struct Item {
        const char* name;
        const char* category;
        const char* unit;
        double price;
        double stock;
        double minOrder;
        bool organic;
        const char* city;
        const char* seller;
        const char* term;
        int views;
        QColor colour;
    };
    const Item items[] = {
        {"Malting Barley", "Cereal Products", "t", 240, 320, 5, false, "Hamburg", "hof_lindner", "EXW", 184, QColor(0xD9, 0xB1, 0x5B)},
        {"Organic Apples Elstar", "Fruits & Vegetables", "kg", 1.85, 1200, 50, true, "Stade", "altes_land", "FCA", 97, QColor(0xC6, 0x28, 0x28)},
        {"Cold-pressed Rapeseed Oil", "Spices & Oils", "l", 3.40, 0, 20, false, "Leipzig", "oelmuehle", "DAP", 61, QColor(0xF2, 0xC1, 0x2E)},
        {"Aged Gouda", "Cheese", "kg", 14.90, 85, 5, false, "Bremen", "kaeserei_nord", "EXW", 240, QColor(0xF5, 0xA6, 0x23)},
        {"Wildflower Honey", "Honey", "kg", 9.50, 60, 1, true, "Munich", "imkerei_sonne", "null", 45, QColor(0xE0, 0x8E, 0x0B)},
        {"Winter Wheat", "Cereal Products", "t", 215, 900, 10, false, "Magdeburg", "agrar_elbe", "FCA", 302, QColor(0xC8, 0xA0, 0x60)},
        {"Free-range Eggs", "Dairy & Eggs", "pcs", 0.32, 5000, 360, true, "Kassel", "huehnerhof", "EXW", 12, QColor(0xE8, 0xD5, 0xB5)},
        {"Carrots, washed", "Fruits & Vegetables", "kg", 0.78, 2400, 100, true, "Hanover", "gemuese_weber", "EXW", 88, QColor(0xEF, 0x6C, 0x00)},
        {"Smoked Trout Fillet", "Fish & Seafood", "kg", 24.00, 40, 2, false, "Kiel", "forelle_kiel", "DAP", 33, QColor(0xD8, 0x6F, 0x4E)},
        {"Rye Sourdough Bread", "Bakery Products", "pcs", 3.20, 0, 20, false, "Cologne", "baeckerei_roth", "EXW", 150, QColor(0x8D, 0x5B, 0x3A)},
        {"Fresh Basil", "Plants & Herbs", "pcs", 1.10, 300, 24, true, "Dresden", "kraeutergarten", "FCA", 27, QColor(0x38, 0x8E, 0x3C)},
        {"Oat Flakes, fine", "Cereal Products", "kg", 1.45, 780, 25, false, "Rostock", "muehle_ost", "EXW", 64, QColor(0xCF, 0xB9, 0x8A)},
    };
    QVariantList list;
    qint64 id = 1;
    for (const Item& item : items) {
        // The last argument marks a variant as always available. Two rows have a stock of 0: id 3
        // fails the even test and is simply out of stock, id 10 passes it and is available without
        // stock, so the page shows both states.
        QVariantMap v = variant(item.price, item.unit, item.stock, item.minOrder, item.organic, item.stock == 0 && id % 2 == 0);
        v.insert("mainCategory", item.category);
        QVariantList variants{v};
        // Ids 3, 6, 9 and 12 get a second, cheaper variant with ten times the minimum order.
        // Winter Wheat, id 6, is offered at 215 from 10 t and at 193.5 from 100 t.
        if (id % 3 == 0) {
            QVariantMap bulk = variant(item.price * 0.9, item.unit, item.stock, item.minOrder * 10);
            bulk.insert("mainCategory", item.category);
            variants << bulk;
        }
        // The id goes up inside this call, so the picture test on the next line sees the following
        // product's id: products 4 and 9 meet 5 and 10 there and are the two without a picture.
        QVariantMap p = product(id++, item.name, variants, item.city, item.seller, item.term, item.views);
        p.insert("image_url", id % 5 == 0 ? QString() : dataUrl(picturePng(item.colour, QSize(240, 240))));
        list << p;
    }
    return list;
}

// Fills the state first and shows the window last, so the catalogue, the cart count and the
// favourites are in place when the window appears.
void prepare(HomeFixture& f) {
    f.window->resize(1680, 1000);
    f.page->setGeometry(0, 0, 1680, 1000);
    f.signIn();
    f.state->cart.setCount(3);
    f.state->showIntro = false;
    f.state->introOverlayOpacity = 0;
    setCatalogue(f.state, showcase(), 20);
    // Id 99 is not among the twelve products, so these five favourites give four rows on the
    // Favourites page, the number pages() checks.
    f.state->favourites.replaceProducts({2, 4, 7, 11, 99});
    f.state->favourites.replaceSellers(QVariantList{obj({{"username", "altes_land"}, {"bio", "Apples and pears from the Altes Land since 1962"}}),
                              obj({{"username", "imkerei_sonne"}})});
    // The intro fields above are written directly, and a plain assignment notifies nobody, so the
    // change signal is sent by hand.
    emit f.state->changed();
    f.show();
}

// The picture is written but not compared with a stored one, so pages() has to check the content
// before it calls this. A failed check here returns from this helper only, yet still marks the
// test as failed.
void save(HomeFixture& f, const QString& file) {
    testfx::settle();
    const QImage shot = f.window->grab().toImage();
    // QImage::save creates no folders and would return false; mkpath makes the missing ones and
    // also succeeds when the folder exists.
    QDir().mkpath(GRANIVO_SCREENSHOT_DIR);
    QVERIFY(shot.save(QStringLiteral(GRANIVO_SCREENSHOT_DIR "/") + file));
}
} // namespace

class TestFeedScreenshot : public QObject {
    Q_OBJECT

private slots:
    void pages_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("file");
        QTest::newRow("home, light") << false << 0 << "feed_home_light.png";
        QTest::newRow("home, dark") << true << 0 << "feed_home_dark.png";
        QTest::newRow("favourites, light") << false << 3 << "feed_favourites_light.png";
        QTest::newRow("favourites, dark") << true << 3 << "feed_favourites_dark.png";
        QTest::newRow("followed sellers, light") << false << 13 << "feed_following_light.png";
    }
    void pages() {
        QFETCH(bool, dark);
        QFETCH(int, page);
        QFETCH(QString, file);
        // The brightness belongs to the whole application and is set before the fixture builds its
        // widgets. The inner block destroys the fixture before light is set again at the end.
        NuvexTheme::setAppBrightness(dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
        {
            HomeFixture f;
            prepare(f);
            // 13: the Favourites page on its followed-sellers segment.
            f.state->favouritesSegment = page == 13 ? 1 : 0;
            // 13 % 10 is 3, so the two kinds of Favourites rows open the same sidebar entry and
            // differ only in the segment set just before.
            f.state->selectSidebarEntry(page % 10);
            if (page == 0) {
                HomeFeedPage* home = homePage(f);
                QVERIFY(home && home->isVisible());
                QVERIFY(!home->builtCards().isEmpty());
            } else {
                FavouritesPage* favourites = favouritesPage(f);
                QVERIFY(favourites && favourites->isVisible());
                if (page == 13)
                    QCOMPARE(favourites->sellerRows().size(), 2);
                else
                    QCOMPARE(favourites->productRows().size(), 4);
            }
            save(f, file);
        }
        NuvexTheme::setAppBrightness(NuvexBrightness::Light);
    }
};

QTEST_MAIN(TestFeedScreenshot)
#include "tst_feed_screenshot.moc"
