// Pictures of the cart with three lines (light and dark; quantities typed in their units), the
// empty cart and a seller profile, each in the home page's panel.

#include <QBuffer>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include "cart_test_support.h"
#include "kit/nuvex_theme.h"

using namespace carttest;

namespace {
// Builds a small picture in memory: a 64 pixel square with a darker disc of 36 pixels, centred by
// the margins 14 + 36 + 14 = 64. As a base64 PNG in a data URL it travels inside the served JSON
// and needs no route of its own on the fake server.
QString dataUrl(const QColor& colour) {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(colour);
    QPainter p(&image);
    p.setBrush(colour.darker(140));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRect(14, 14, 36, 36));
    // The painter has to let go of the image before it is encoded.
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// The 80 ms wait runs the event loop, so pending layout and painting can be done before the window
// is grabbed. A failed save is recorded by QVERIFY, which returns from this helper and not from
// the test that called it.
void save(CartFixture& f, const QString& file) {
    QTest::qWait(80);
    const QImage shot = f.window->grab().toImage();
    QDir().mkpath(GRANIVO_SCREENSHOT_DIR);
    QVERIFY(shot.save(QStringLiteral(GRANIVO_SCREENSHOT_DIR "/") + file));
}
}  // namespace

class TestCartScreenshots : public QObject {
    Q_OBJECT

private slots:
    void cartWithThreeLines_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void cartWithThreeLines() {
        QFETCH(bool, dark);
        // The brightness is global: it is set before the fixture builds its widgets, and the inner
        // block destroys them before the last line puts Light back for the tests that follow.
        NuvexTheme::setAppBrightness(dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
        {
            CartFixture f;
            // Quantities come as numbers and as text, and the third argument picks the variant:
            // product 7 takes index 1, Elstar, with its own price, unit and picture.
            f.serveCart({line(12, 2.5), line(7, 1, 1), line(3, "12")});
            f.serveProduct(12, obj({{"name", "Wildflower Honey"}, {"price", "12.50"}, {"image_url", dataUrl(QColor(0xF2, 0xB1, 0x34))}}));
            f.serveProduct(7, obj({{"name", "Apples"},
                                   {"variants", QVariantList{obj({{"title", "Gala"}, {"price", 2}, {"unit", "lb"}}),
                                                             obj({{"title", "Elstar, organic"}, {"price", "3.40"}, {"unit", "crate"},
                                                                  {"image_url", dataUrl(QColor(0xC6, 0x28, 0x28))}})}}}));
            f.serveProduct(3, obj({{"name", "Stone-ground Rye Flour from the Eifel mill, unbleached"}, {"price", 1.8}}));
            CartModalState* cart = f.openCart(f.params());
            QVERIFY(cart);
            QCOMPARE(cart->lines().size(), 3);
            // What the picture shows: each quantity in a field beside its unit, the subtotal per unit.
            QStringList quantities, units;
            for (QLineEdit* field : cart->findChildren<QLineEdit*>("cartLineQuantity"))
                quantities << field->text();
            for (QLabel* unit : cart->findChildren<QLabel*>("cartLineUnit"))
                units << unit->text();
            QCOMPARE(quantities, (QStringList{"2.5", "1", "12"}));
            // Products 12 and 3 name no unit, which is why kg is expected for both.
            QCOMPARE(units, (QStringList{"kg", "crate", "kg"}));
            // Amounts are added per unit: 2.5 + 12 = 14.5 kg, with the crate counted apart.
            QCOMPARE(labelText(cart, "cartUnits"), QStringLiteral("Subtotal (14.5 kg, 1 crate)"));
            // 2.5 x 12.50 = 31.25, 1 x 3.40 = 3.40 and 12 x 1.80 = 21.60, together 56.25.
            QCOMPARE(labelText(cart, "cartSubtotal"), QStringLiteral("$56.25"));
            save(f, dark ? QStringLiteral("cart_three_lines_dark.png") : QStringLiteral("cart_three_lines_light.png"));
        }
        NuvexTheme::setAppBrightness(NuvexBrightness::Light);
    }

    void emptyCart() {
        CartFixture f;
        f.serveCart({});
        CartModalState* cart = f.openCart(f.params());
        QVERIFY(cart);
        save(f, QStringLiteral("cart_empty.png"));
    }

    void sellerProfile() {
        CartFixture f;
        f.api.server.on("GET", api("/users/by-username/farmer_joe"),
                        Reply::json(200, obj({{"success", true},
                                              {"user", obj({{"username", "farmer_joe"}, {"businessName", "Joe's Organic Farm"},
                                                            {"createdAt", "2024-03-05T10:00:00Z"}, {"showPhone", true},
                                                            {"phone", "+49 30 1234 5678"}, {"profilePic", dataUrl(QColor(0x2E, 0x7D, 0x32))}})}})));
        QVariantList list;
        // Seven products, more than the five rows expected below. Prices run from 12.50 to 27.50,
        // and hues in steps of 45 give each product a colour of its own.
        for (int i = 1; i <= 7; ++i)
            list << obj({{"id", i}, {"title", QStringLiteral("Seasonal crop box %1").arg(i)}, {"price", 10 + i * 2.5},
                         {"username", "farmer_joe"}, {"locationCity", "Lyon"}, {"locationCountry", "FR"},
                         {"images", QVariantList{dataUrl(QColor::fromHsv(i * 45, 160, 220))}}});
        f.api.server.on("GET", api("/products"), Reply::json(200, obj({{"success", true}, {"products", list}})));
        SellerProfileModalState* sheet = f.openSeller("farmer_joe", "farmer_joe");
        QVERIFY(sheet);
        QCOMPARE(sheet->productRows().size(), 5);
        save(f, QStringLiteral("seller_profile.png"));
    }
};

QTEST_MAIN(TestCartScreenshots)
#include "tst_cart_screenshots.moc"
