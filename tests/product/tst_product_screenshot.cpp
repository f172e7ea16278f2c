// Screenshots of the product sheet (with variants and without, light and dark), the keypad in
// its quantity and converter modes, and the full-screen viewer.

#include <QBuffer>
#include <QDir>
#include <QApplication>
#include <QPainter>
#include <QTest>

#include "support/settle.h"
#include "product/product_details_modal.h"
#include "product/product_image_gallery.h"
#include "product/quantity_keypad.h"
#include "kit/nuvex_theme.h"
#include "product_test_support.h"

using namespace producttest;

namespace {
// Paints a 320 by 200 picture in memory and returns it as a data URL with a base64 PNG, so the
// image bytes travel inside the record itself. The first colour fills the background, the second a
// circle.
QString picture(QColor a, QColor b) {
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(a);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(b);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(200, 90), 70, 70);
    p.end();
    QByteArray bytes;
    // The buffer writes into bytes without owning it, so bytes is declared first and outlives the
    // buffer.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// Each variant starts as a copy of the standard one and replaces its title, price and variantIdx,
// so stock, nutrition and the texts are shared by all three. A key added to standard therefore
// shows up in the other two as well.
QVariantMap withVariants() {
    QVariantMap standard = obj({{"title", "Wheat Grade A"}, {"subtitle", "Grains · Munich"}, {"price", 265}, {"unit", "t"}, {"stock", 537},
                                {"minOrder", 1}, {"mainCategory", "Agriculture"}, {"variantIdx", 0},
                                {"longDesc", "Milling wheat from Bavarian farms, 13 % protein, cleaned and dried."},
                                {"nutr_energy_kcal", 339}, {"nutr_protein", 13.2}, {"nutr_carb", 71}, {"origin", "Germany"},
                                {"features", "Non-GMO, Sorted, Dried"}, {"allergens", "Gluten"}, {"dailyProduction", 40}});
    QVariantMap organic = standard;
    organic.insert("title", "Organic");
    organic.insert("price", 331.25);
    organic.insert("variantIdx", 1);
    organic.insert("organic", true);
    organic.insert("bioControlNr", "DE-ÖKO-006");
    QVariantMap bulk = standard;
    bulk.insert("title", "Bulk");
    bulk.insert("price", 238.5);
    bulk.insert("variantIdx", 2);
    // Two pictures carry variant_index 0 and one carries 1, which is where the "2/2" in viewer()
    // comes from. The listing date is counted back from now, so its age is ten days whenever the
    // test runs.
    return obj({{"id", 7}, {"title", "Wheat Grade A"}, {"username", "danube_grain"}, {"views", 142},
                {"created_at", QDateTime::currentDateTime().addDays(-10).toString(Qt::ISODate)},
                {"locationStreet", "Viktualienmarkt 3"}, {"locationZip", "80331"}, {"locationCity", "Munich"}, {"locationCountry", "Germany"},
                {"images", list({obj({{"image_url", picture(QColor(0xD7, 0xB8, 0x6E), QColor(0xF4, 0xE3, 0xB1))}, {"variant_index", 0}}),
                                 obj({{"image_url", picture(QColor(0x8B, 0xC3, 0x4A), QColor(0xCD, 0xDC, 0x39))}, {"variant_index", 0}}),
                                 obj({{"image_url", picture(QColor(0x79, 0x55, 0x48), QColor(0xFF, 0xC1, 0x07))}, {"variant_index", 1}})})},
                {"variants", list({standard, organic, bulk})}, {"deliveryTime", 3}, {"delivery_area", "EU"}, {"tracking_available", true},
                {"country", "Germany"}, {"incoterm", "FCA"}, {"wagon_type", "grain_tipper"}});
}

// The plain shape of a record: no variants list, and a single image_url in place of the images
// list.
QVariantMap withoutVariants() {
    return obj({{"id", 8}, {"title", "Raw Honey"}, {"username", "hofmann_farm"}, {"image_url", picture(QColor(0xFF, 0xA0, 0x00), QColor(0xFF, 0xE0, 0x82))},
                {"locationCity", "Hamburg"}, {"locationCountry", "Germany"}});
}

// As the app root does it: the brightness and the palette of plain widgets.
void setBrightness(bool dark) {
    const NuvexBrightness b = dark ? NuvexBrightness::Dark : NuvexBrightness::Light;
    NuvexTheme::setAppBrightness(b);
    QApplication::setPalette(NuvexTheme::palette(b));
}

void save(const QImage& image, const QString& name) {
    QDir().mkpath(GRANIVO_SCREENSHOT_DIR);
    // The path is joined from adjacent literals at compile time, so GRANIVO_SCREENSHOT_DIR has to
    // be a string literal. A failed QVERIFY here marks the test as failed but returns only from
    // this helper, so the caller runs on.
    QVERIFY(image.save(QStringLiteral(GRANIVO_SCREENSHOT_DIR "/") + name));
}
} // namespace

// Opens the sheet, the keypad and the viewer on records served by the fake server and writes what
// the window shows to PNG files. Each test sets the brightness before it builds the fixture, waits
// for late answers, lets the widgets settle and only then grabs. No picture is compared with a
// stored one; the checks cover the page colour, the typed value and the picture counter.
class TestProductScreenshot : public QObject {
    Q_OBJECT

private slots:
    // Runs after each data row, passed or failed. The brightness and palette belong to the whole
    // application, so a dark row would otherwise colour the tests after it.
    void cleanup() { setBrightness(false); }

    void sheet_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("variants");
        QTest::addColumn<QString>("name");
        QTest::newRow("variants, light") << false << true << "product_sheet_variants_light";
        QTest::newRow("variants, dark") << true << true << "product_sheet_variants_dark";
        QTest::newRow("single, light") << false << false << "product_sheet_single_light";
        QTest::newRow("single, dark") << true << false << "product_sheet_single_dark";
    }
    void sheet() {
        QFETCH(bool, dark);
        QFETCH(bool, variants);
        QFETCH(QString, name);
        setBrightness(dark);
        ProductFixture f;
        f.api.signIn();
        const QVariantMap product = variants ? withVariants() : withoutVariants();
        const qint64 id = product.value("id").toLongLong();
        f.serveProduct(id, product);
        // The seller's path has to match the username in the chosen record. It is registered
        // before the sheet opens, so the answer is ready when the sheet asks.
        f.api.server.on("GET", variants ? "/api/users/by-username/danube_grain" : "/api/users/by-username/hofmann_farm",
                        Reply::json(200, obj({{"success", true}, {"user", obj({{"businessName", variants ? "Donau Getreide" : ""}})}})));
        // 7 is the id of the record with variants; the single product has id 8 and is not in this
        // list.
        f.favourites = {7};
        auto sheet = f.open(f.fullParams(product, true, QStringLiteral("de")));
        QTRY_VERIFY(sheet->state()->isLoggedIn);
        // Only the seller of the product with variants is given a business name, so only that row
        // waits for one.
        if (variants)
            QTRY_VERIFY(sheet->state()->sellerBusinessName.has_value());
        testfx::settle();
        drain();
        save(f.window.grab().toImage(), name + QStringLiteral(".png"));
        // Grabbing the content widget renders all of it, including what the window has no room
        // for.
        const QImage whole = sheet->content()->grab().toImage();
        // The page colour behind the content follows the theme.
        const QColor corner = whole.pixelColor(whole.width() - 2, whole.height() - 2);
        // Lightness runs from 0 to 255, so a light page must lie above 128 and a dark one at or
        // below it.
        QCOMPARE(corner.lightness() > 128, !dark);
        save(whole, name + QStringLiteral("_content.png"));
    }

    void keypad_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("modePresses");
        QTest::addColumn<QString>("name");
        QTest::newRow("quantity, light") << false << 0 << "product_keypad_quantity_light.png";
        QTest::newRow("converter, dark") << true << 2 << "product_keypad_converter_dark.png";
    }
    void keypad() {
        QFETCH(bool, dark);
        QFETCH(int, modePresses);
        QFETCH(QString, name);
        setBrightness(dark);
        ProductFixture f;
        f.serveProduct(7, withVariants());
        auto sheet = f.open(f.fullParams(withVariants(), true, QStringLiteral("de")));
        sheet->showQuantityBottomSheet();
        drain();
        auto* keypad = f.window.findChild<QuantityKeypadSheet*>();
        QVERIFY(keypad);
        // Zero presses leave the keypad in the quantity mode it opens in; two bring it to the
        // converter.
        for (int i = 0; i < modePresses; ++i)
            sheet->state()->pressModeKey();
        sheet->state()->pressDigit(QStringLiteral("2"));
        sheet->state()->pressDecimalPoint();
        sheet->state()->pressDigit(QStringLiteral("5"));
        // The digits went to the state directly and not through the keypad's own keys, so the
        // keypad is told to redraw before the grab.
        keypad->redraw();
        testfx::settle();
        // Shown as typed, and the decimal key is there to type it.
        QCOMPARE(sheet->state()->getDisplayValue(), QStringLiteral("2.5"));
        QVERIFY(keypad->pointKey() && keypad->pointKey()->isVisible());
        save(f.window.grab().toImage(), name);
    }

    void viewer() {
        setBrightness(false);
        ProductFixture f;
        f.serveProduct(7, withVariants());
        auto sheet = f.open(f.fullParams(withVariants()));
        // The start index counts from 0 and the counter from 1, so index 1 of two pictures reads
        // "2/2".
        sheet->openFullscreenImageViewer(sheet->state()->shownImages(), 1);
        drain();
        auto* viewer = f.window.findChild<FullscreenProductImageViewer*>();
        QVERIFY(viewer);
        QCOMPARE(viewer->counterText(), QStringLiteral("2/2"));
        testfx::settle();
        save(f.window.grab().toImage(), QStringLiteral("product_viewer.png"));
    }
};

QTEST_MAIN(TestProductScreenshot)
#include "tst_product_screenshot.moc"
