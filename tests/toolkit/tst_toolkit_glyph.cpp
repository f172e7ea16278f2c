// The icon set behind toolkit::Glyph: the font is found (in the bundle, else among the system's
// fonts), and every icon the screens name draws something inside its square.
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>

#include "toolkit/glyph.h"

namespace {

constexpr int kSide = 48;

QImage painted(const toolkit::Glyph& glyph, const QColor& color = Qt::black) {
    QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    glyph.paint(p, QRectF(0, 0, kSide, kSide), kSide, color);
    p.end();
    return image;
}

int inkedPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    return n;
}

// The code points of toolkit/material_icons.h, with their names in the set.
QList<QPair<QString, char16_t>> iconsOfTheSet() {
    QFile header(QStringLiteral(GRANIVO_SOURCE_DIR "/app/toolkit/material_icons.h"));
    if (!header.open(QIODevice::ReadOnly))
        return {};
    QList<QPair<QString, char16_t>> out;
    static const QRegularExpression entry(QStringLiteral("(\\w+) = 0x([0-9a-fA-F]{4}),"));
    auto it = entry.globalMatch(QString::fromUtf8(header.readAll()));
    while (it.hasNext()) {
        const auto m = it.next();
        out.append({m.captured(1), char16_t(m.captured(2).toUShort(nullptr, 16))});
    }
    return out;
}

} // namespace

class TstToolkitGlyph : public QObject {
    Q_OBJECT
private slots:
    void fontIsFound() {
        QVERIFY(toolkit::Glyph::iconFontAvailable());
    }

    // The build puts the font into the bundle, where the program looks first.
    void bundleCarriesTheFont() {
        const QString path = QStringLiteral(GRANIVO_OUT_DIR "/data/fonts/MaterialIcons-Regular.ttf");
        QVERIFY2(QFile::exists(path), qPrintable(path));
        const QRawFont font = toolkit::icon_font::load({path});
        QVERIFY(font.isValid());
        QCOMPARE(font.familyName(), QString::fromLatin1(toolkit::icon_font::kFamily));
    }

    // Without the bundle's copy the system's font (the Debian package) serves; a file that is not
    // a font is passed over.
    void systemFontWhenTheBundleHasNone() {
        QTemporaryFile notAFont;
        QVERIFY(notAFont.open());
        notAFont.write("not a font");
        notAFont.close();
        const QRawFont font = toolkit::icon_font::load({QStringLiteral("/nonexistent/MaterialIcons-Regular.ttf"), notAFont.fileName()});
        QVERIFY(font.isValid());
        QCOMPARE(font.familyName(), QString::fromLatin1(toolkit::icon_font::kFamily));
    }

    void builtinDrawsInItsSquare_data() {
        QTest::addColumn<int>("builtin");
        for (int b = toolkit::Glyph::ChevronRight; b <= toolkit::Glyph::Refresh; ++b)
            QTest::addRow("builtin %d", b) << b;
    }

    void builtinDrawsInItsSquare() {
        QFETCH(int, builtin);
        const toolkit::Glyph glyph(static_cast<toolkit::Glyph::Builtin>(builtin));
        QVERIFY(!glyph.isNull());
        QVERIFY(glyph.materialIcon().has_value());
        const int inked = inkedPixels(painted(glyph));
        // Something a user can see, and not a filled block.
        QVERIFY2(inked > kSide * kSide / 40, qPrintable(QString::number(inked)));
        QVERIFY2(inked < kSide * kSide * 9 / 10, qPrintable(QString::number(inked)));
    }

    // Every icon the screens name exists in the font and keeps inside its square; a code point the
    // font lacks would draw nothing.
    void everyIconOfTheSetHasAGlyph() {
        const auto icons = iconsOfTheSet();
        QVERIFY(icons.size() > 100);
        for (const auto& [name, code] : icons) {
            const QPainterPath path = toolkit::Glyph::outline(toolkit::MaterialIcon(code), 24);
            QVERIFY2(!path.isEmpty(), qPrintable(name));
            const QRectF bounds = path.boundingRect();
            QVERIFY2(std::max(bounds.width(), bounds.height()) > 8 && std::min(bounds.width(), bounds.height()) > 1, qPrintable(name));
            QVERIFY2(QRectF(-0.5, -0.5, 25, 25).contains(bounds), qPrintable(name));
        }
    }

    void drawsInTheGivenColour() {
        const QImage image = painted(toolkit::Glyph::Cart, QColor(0x22, 0xA6, 0x4E));
        bool found = false;
        for (int y = 0; y < kSide && !found; ++y)
            for (int x = 0; x < kSide && !found; ++x)
                found = image.pixel(x, y) == QColor(0x22, 0xA6, 0x4E).rgba();
        QVERIFY(found);
        QCOMPARE(inkedPixels(painted(toolkit::Glyph::Cart, Qt::transparent)), 0);
    }

    // The cart's wheels are solid discs. Drawn as thin rings they read as two empty boxes ("□□")
    // under the basket at the button's size.
    void cartWheelsAreSolid() {
        const QImage cart = painted(toolkit::Glyph::Cart);
        // shopping_cart's wheels are discs of radius 2 at (7, 20) and (17, 20) on its 24 grid.
        for (const QPoint& centre : {QPoint(14, 40), QPoint(34, 40)}) {
            QVERIFY2(qAlpha(cart.pixel(centre)) > 200, qPrintable(QStringLiteral("%1,%2").arg(centre.x()).arg(centre.y())));
            QVERIFY(qAlpha(cart.pixel(centre + QPoint(2, 0))) > 200);
        }
        // Between the wheels there is nothing.
        QCOMPARE(qAlpha(cart.pixel(24, 41)), 0);
    }

    // The set has no "unpin": the pin is drawn struck through.
    void unpinIsThePinStruckThrough() {
        const QImage pin = painted(toolkit::Glyph::Pin);
        const QImage off = painted(toolkit::Glyph::PinOff);
        QVERIFY(inkedPixels(off) > 0);
        QVERIFY(pin != off);
        QVERIFY(!(toolkit::Glyph(toolkit::Glyph::Pin) == toolkit::Glyph(toolkit::Glyph::PinOff)));
    }

    void iconForPlacesThatTakeOne() {
        const QIcon icon = toolkit::Glyph(toolkit::MaterialIcon::ShoppingCart).toIcon(32);
        QVERIFY(!icon.isNull());
        QVERIFY(inkedPixels(icon.pixmap(32, 32).toImage()) > 0);
    }
};

QTEST_MAIN(TstToolkitGlyph)
#include "tst_toolkit_glyph.moc"
