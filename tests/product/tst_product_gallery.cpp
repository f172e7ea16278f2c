// The image area: which pictures the gallery shows per variant, the picture states, the keys,
// the heart button, and the full-screen viewer with its pages, zoom and Escape.

#include <QAccessible>
#include <QBuffer>
#include <QImage>
#include <QWheelEvent>
#include <QSignalSpy>
#include <QTest>

#include "product/product_details_modal.h"
#include "product/product_image_gallery.h"
#include "l10n/app_localizations.h"
#include "product_test_support.h"

using namespace producttest;

namespace {
// Encodes a small one-colour picture in memory, so a test needs neither a file nor a server for
// it. The colours only tell the pages apart.
QString pngDataUrl(QColor colour) {
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// An invalid variantIndex leaves the key out altogether: the picture is then unmarked, which is
// not the same as belonging to variant 0. The key parameter lets a row use the other spelling,
// "variantIndex".
QVariantMap image(const QString& url, QVariant variantIndex = {}, const char* key = "variant_index") {
    QVariantMap m{{QStringLiteral("image_url"), url}};
    if (variantIndex.isValid())
        m.insert(QLatin1String(key), variantIndex);
    return m;
}

// The entries as the sheet reads them from a record's "images".
QList<catalogue::ImageEntry> entries(const QVariantList& images) {
    // A record holding nothing but "images" is enough for the reader, so the list can be tested
    // without a whole product.
    return catalogue::ProductDetails::read({{QStringLiteral("images"), images}}).images;
}

// The id has to stay 7, because the tests serve the record with serveProduct(7, ...); under
// another id the sheet's load would meet the fixture's 404 fallback.
QVariantMap productWithImages(const QVariantList& images, const QVariantList& variants) {
    return obj({{"id", 7}, {"title", "Wheat"}, {"images", images}, {"variants", variants}});
}
} // namespace

// Tests the image area from the picture list up to the full-screen viewer. Tests that need a
// window or server build their own ProductFixture, whose constructor clears the picture cache, so
// a picture loaded by one test cannot answer for another. Where the sheet is involved, its record
// is served before f.open(), which waits for the load to end, so the checks that follow see the
// loaded state. zoom() and resolveImageProvider() work without a fixture.
class TestProductGallery : public QObject {
    Q_OBJECT

private slots:
    // The chosen variant's pictures, else all of them.
    void shownImages_data() {
        QTest::addColumn<QVariantList>("images");
        QTest::addColumn<QVariantList>("variants");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QStringList>("expected");
        // "a" and "c" belong to variant 1 and "b" to variant 0; "c" says so with the other
        // spelling of the key, so the first row fails if only one spelling is read.
        const QVariantList three = {image("a", 1), image("b", 0), image("c", 1, "variantIndex")};
        const QVariantList marks = {obj({{"variantIdx", 0}, {"stock", 1}}), obj({{"variantIdx", 1}, {"stock", 1}})};
        QTest::newRow("two of three carry the mark") << three << marks << 1 << QStringList{"a", "c"};
        QTest::newRow("one carries the mark") << three << marks << 0 << QStringList{"b"};
        // The only variant carries mark 5, which none of the three pictures has, so the selection
        // falls back to all of them instead of showing nothing.
        QTest::newRow("none carries it: all") << three << list({obj({{"variantIdx", 5}})}) << 0 << QStringList{"a", "b", "c"};
        // Neither the variant nor "a" has a mark, and absent matches absent. "b" has mark 1 and is
        // left out, so this is a match and not the fallback.
        QTest::newRow("no mark matches unmarked") << QVariantList{image("a"), image("b", 1)} << list({obj({{"stock", 1}})}) << 0
                                                  << QStringList{"a"};
        // With two variants there is no variant 4 to take a mark from, which also leads to all
        // pictures.
        QTest::newRow("index beyond the variants: all") << three << marks << 4 << QStringList{"a", "b", "c"};
    }
    void shownImages() {
        QFETCH(QVariantList, images);
        QFETCH(QVariantList, variants);
        QFETCH(int, selected);
        QFETCH(QStringList, expected);
        ProductFixture f;
        const QVariantMap product = productWithImages(images, variants);
        f.serveProduct(7, product);
        auto sheet = f.open(f.fullParams(product));
        // Written straight into the state once the load has ended. That also lets a row choose
        // index 4 where only two variants exist.
        sheet->state()->selectedVariantIndex = selected;
        QStringList shown;
        for (const catalogue::ImageEntry& entry : sheet->state()->shownImages())
            shown << entry.source;
        QCOMPARE(shown, expected);
    }

    // Each kind of source ends in its state; the two placeholders do not open the viewer.
    void pictureStates_data() {
        QTest::addColumn<QString>("source");
        // The state travels as an int, so its enum needs no metatype declaration for the table.
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("tappable");
        QTest::newRow("data URL") << pngDataUrl(Qt::red) << int(ProductPicture::State::Ready) << true;
        // "@" is outside the Base64 alphabet, so decoding itself fails. The next row decodes well
        // but yields bytes that are no picture, which is a different state and, unlike this one,
        // can be tapped.
        QTest::newRow("not Base64") << "data:image/png;base64,@@@!" << int(ProductPicture::State::BadData) << false;
        QTest::newRow("no picture") << "data:image/png;base64,aGVsbG8=" << int(ProductPicture::State::NotAPicture) << true;
        QTest::newRow("no source") << "" << int(ProductPicture::State::NoSource) << false;
        QTest::newRow("unreachable") << FakeHttpServer::closedOrigin() + "/x.png" << int(ProductPicture::State::LoadFailed) << true;
    }
    void pictureStates() {
        QFETCH(QString, source);
        QFETCH(int, state);
        QFETCH(bool, tappable);
        ProductFixture f;
        // The second entry makes this a gallery with pages. In singlePicture() the sheet's only
        // picture opens the viewer even as BadData, so these rows do not hold for that case.
        ProductImageGallery gallery(entries({image(source), image(pngDataUrl(Qt::blue))}), 0);
        gallery.resize(400, 360);
        // Polled, since a source that has to be fetched reaches its final state only after the
        // event loop has run.
        QTRY_COMPARE(int(gallery.picture(0).state), state);
        QCOMPARE(gallery.isTappable(0), tappable);
        QSignalSpy taps(&gallery, &ProductImageGallery::pageTapped);
        // Return acts as a tap on the current page, so the signal has to agree with isTappable():
        // one emission for a picture that can be tapped, none for a placeholder.
        QTest::keyClick(&gallery, Qt::Key_Return);
        QCOMPARE(taps.size(), tappable ? 1 : 0);
    }

    // An address is fetched: the spinner until the picture is there.
    void networkPicture() {
        ProductFixture f;
        QImage png(4, 4, QImage::Format_RGB32);
        png.fill(Qt::green);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        png.save(&buffer, "PNG");
        // The server keeps this reply back until releaseHeld(), which holds the gallery in its
        // loading state for as long as the test looks at it.
        f.api.server.on("GET", "/media/p.png", Reply::raw(200, bytes, "image/png").held());
        ProductImageGallery gallery(entries({image(f.api.server.origin() + "/media/p.png")}), 0);
        gallery.resize(400, 360);
        gallery.show();
        // One held request shows that the gallery has asked for the picture; only from then on do
        // the loading checks mean anything.
        QTRY_COMPARE(f.api.server.heldCount(), 1);
        QCOMPARE(gallery.picture(0).state, ProductPicture::State::Loading);
        QVERIFY(gallery.showsLoadingIndicator());
        f.api.server.releaseHeld();
        QTRY_COMPARE(gallery.picture(0).state, ProductPicture::State::Ready);
        QVERIFY(!gallery.showsLoadingIndicator());
        // PNG loses nothing, so the pixel must come back as exactly the green that was filled in.
        QCOMPARE(gallery.picture(0).image.pixelColor(1, 1), QColor(Qt::green));
    }

    // Arrow keys page through the pictures and tell the sheet; one picture does not page.
    void keyboard() {
        ProductFixture f;
        const QVariantMap product = productWithImages({image(pngDataUrl(Qt::red)), image(pngDataUrl(Qt::green)), image(pngDataUrl(Qt::blue))},
                                                      list({obj({{"stock", 1}})}));
        f.serveProduct(7, product);
        auto sheet = f.open(f.fullParams(product));
        auto* gallery = sheet->findChild<ProductImageGallery*>();
        QVERIFY(gallery);
        QVERIFY(gallery->showsIndicators());
        QTest::keyClick(gallery, Qt::Key_Right);
        drain();
        QCOMPARE(sheet->state()->currentImageIndex, 1);
        // Looked up again after each page change, so the test does not depend on the sheet keeping
        // the same gallery widget when its state changes.
        gallery = sheet->findChild<ProductImageGallery*>();
        QCOMPARE(gallery->currentIndex(), 1);
        // From page 1 of three, the first press reaches index 2 and the second has nowhere to go:
        // the index stays at 2 and does not wrap round to 0.
        QTest::keyClick(gallery, Qt::Key_Right);
        QTest::keyClick(gallery, Qt::Key_Right);
        drain();
        QCOMPARE(sheet->state()->currentImageIndex, 2);
        gallery = sheet->findChild<ProductImageGallery*>();
        QTest::keyClick(gallery, Qt::Key_Left);
        drain();
        QCOMPARE(sheet->state()->currentImageIndex, 1);

        ProductImageGallery single(entries({image(pngDataUrl(Qt::red))}), 0);
        QVERIFY(!single.canSwipe());
        QVERIFY(!single.showsIndicators());
        QTest::keyClick(&single, Qt::Key_Right);
        QCOMPARE(single.currentIndex(), 0);
    }

    // A tap opens the viewer at that picture; the viewer pages with the arrows and Escape closes it.
    void viewerFromGallery() {
        ProductFixture f;
        const QVariantMap product = productWithImages({image(pngDataUrl(Qt::red)), image(pngDataUrl(Qt::green)), image(pngDataUrl(Qt::blue))},
                                                      list({obj({{"stock", 1}})}));
        f.serveProduct(7, product);
        auto sheet = f.open(f.fullParams(product));
        auto* gallery = sheet->findChild<ProductImageGallery*>();
        // Moves off the first picture, so a viewer that ignored the tapped page and began at 0
        // would be noticed.
        QTest::keyClick(gallery, Qt::Key_Right);
        drain();
        gallery = sheet->findChild<ProductImageGallery*>();
        QTest::mouseClick(gallery, Qt::LeftButton, {}, QPoint(100, 100));
        drain();
        QPointer<FullscreenProductImageViewer> viewer = f.window.findChild<FullscreenProductImageViewer*>();
        QVERIFY(viewer);
        QCOMPARE(viewer->currentIndex(), 1);
        // The counter counts from one: index 1 of three pictures reads "2/3".
        QCOMPARE(viewer->counterText(), QStringLiteral("2/3"));
        QVERIFY(viewer->imageView()->hasImage());
        QTest::keyClick(viewer, Qt::Key_Right);
        QCOMPARE(viewer->counterText(), QStringLiteral("3/3"));
        // Already on the last picture, so this press must leave the index at 2.
        QTest::keyClick(viewer, Qt::Key_Right);
        QCOMPARE(viewer->currentIndex(), 2);
        QTest::keyClick(viewer, Qt::Key_Escape);
        drain();
        // The QPointer turns null when the viewer is deleted, which may take further turns of the
        // event loop after it closes.
        QTRY_VERIFY(!viewer);
        // Escape may close the viewer alone; the sheet it was opened from has to be there still.
        QVERIFY(sheet);
    }

    // The viewer's close button is a button named in the language shown; its press closes the
    // viewer.
    void viewerCloseButton_data() {
        QTest::addColumn<QLocale>("language");
        QTest::addColumn<QString>("name");
        QTest::newRow("English") << QLocale(QLocale::English) << "Close";
        QTest::newRow("German") << QLocale(QLocale::German) << "Schließen";
    }
    void viewerCloseButton() {
        QFETCH(QLocale, language);
        QFETCH(QString, name);
        AppLocalizations::setCurrentLocale(language);
        // The locale is global and a failing check returns early, so a guard restores English for
        // the tests that follow. Declared before the fixture, it runs after the fixture is gone.
        const auto english = qScopeGuard([] { AppLocalizations::setCurrentLocale(QLocale(QLocale::English)); });
        ProductFixture f;
        const QVariantMap product = productWithImages({image(pngDataUrl(Qt::red))}, list({obj({{"stock", 1}})}));
        f.serveProduct(7, product);
        auto sheet = f.open(f.fullParams(product));
        QVERIFY(sheet);
        QPointer<FullscreenProductImageViewer> viewer = FullscreenProductImageViewer::open(sheet, entries({image(pngDataUrl(Qt::red))}));
        drain();
        QVERIFY(viewer);
        QAccessibleInterface* close = nullptr;
        // Found by role and name, as assistive technology finds it, rather than through
        // closeButton(). A button without a translated accessible name would leave close null.
        for (QWidget* w : viewer->findChildren<QWidget*>()) {
            QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
            if (i && i->role() == QAccessible::Button && i->text(QAccessible::Name) == name) close = i;
        }
        QVERIFY(close);
        QVERIFY(close->actionInterface());
        // Presses through the accessibility interface instead of a mouse click, so the action it
        // offers has to work too.
        close->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        drain();
        QTRY_VERIFY(!viewer);
    }

    // The product's single picture opens the viewer even when it cannot be shown.
    void singlePicture() {
        ProductFixture f;
        // The picture comes from the record's own "image_url", with no "images" list, and its data
        // is not Base64. The sheet still has to make a gallery with one page of it.
        const QVariantMap product = obj({{"id", 7}, {"variants", list({obj({{"stock", 1}})})}, {"image_url", "data:image/png;base64,@@"}});
        f.serveProduct(7, product);
        auto sheet = f.open(f.fullParams(product));
        auto* picture = sheet->findChild<ProductImageGallery*>();
        QVERIFY(picture);
        QCOMPARE(picture->picture(0).state, ProductPicture::State::BadData);
        QVERIFY(!picture->canSwipe());
        // In pictureStates() a BadData page does not react to a tap; as the sheet's only picture
        // it does, and the viewer then opens with no image and no counter.
        QTest::mouseClick(picture, Qt::LeftButton, {}, QPoint(50, 50));
        drain();
        QPointer<FullscreenProductImageViewer> viewer = f.window.findChild<FullscreenProductImageViewer*>();
        QVERIFY(viewer);
        QCOMPARE(viewer->count(), 1);
        QVERIFY(!viewer->showsCounter());
        QVERIFY(!viewer->imageView()->hasImage());
    }

    // The index is clamped; a single picture has no counter; a bad source shows the photo icon.
    void viewerStart_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("initialIndex");
        QTest::addColumn<int>("expected");
        // Three pictures have indexes 0 to 2, so 9 becomes 2, and -2 in the next row becomes 0.
        QTest::newRow("beyond the list") << 3 << 9 << 2;
        QTest::newRow("negative") << 3 << -2 << 0;
        QTest::newRow("single") << 1 << 0 << 0;
    }
    void viewerStart() {
        QFETCH(int, count);
        QFETCH(int, initialIndex);
        QFETCH(int, expected);
        ProductFixture f;
        QVariantList images;
        for (int i = 0; i < count; ++i)
            images << image(pngDataUrl(Qt::red));
        QPointer<FullscreenProductImageViewer> viewer = FullscreenProductImageViewer::open(f.home, entries(images), initialIndex);
        drain();
        QVERIFY(viewer);
        QCOMPARE(viewer->currentIndex(), expected);
        QCOMPARE(viewer->showsCounter(), count > 1);
        QTest::mouseClick(viewer->closeButton(), Qt::LeftButton);
        drain();
        QTRY_VERIFY(!viewer);
        // With no pictures there is no index to clamp to, so open() gives back null and callers
        // must allow for that.
        QVERIFY(!FullscreenProductImageViewer::open(f.home, {}, 0));
    }

    // Tells which entries have a source that can be shown at all. The address may stand under
    // "image_url" or "url" but has to be text in a map: a number, an empty text, broken Base64 and
    // a bare string all give no provider. No server is set up, so the http rows do not depend on a
    // reply.
    void resolveImageProvider_data() {
        QTest::addColumn<QVariant>("entry");
        QTest::addColumn<bool>("has");
        QTest::newRow("image_url") << QVariant(image("http://127.0.0.1:1/a.png")) << true;
        QTest::newRow("url key") << QVariant(obj({{"url", "http://127.0.0.1:1/b.png"}})) << true;
        QTest::newRow("number") << QVariant(obj({{"image_url", 5}})) << false;
        QTest::newRow("empty") << QVariant(image("")) << false;
        QTest::newRow("bad data") << QVariant(image("data:image/png;base64,@@")) << false;
        QTest::newRow("plain text entry") << QVariant(QStringLiteral("http://127.0.0.1:1/c.png")) << false;
    }
    void resolveImageProvider() {
        QFETCH(QVariant, entry);
        QFETCH(bool, has);
        const QList<catalogue::ImageEntry> read = entries({entry});
        // The reader keeps an entry even when its source is unusable, so each row has one entry to
        // resolve.
        QCOMPARE(read.size(), 1);
        QCOMPARE(FullscreenProductImageViewer::resolveImageProvider(read.first()).has_value(), has);
    }

    // Wheel zoom stays between 1 and 4; panning only while zoomed.
    void zoom() {
        ZoomableImageView view;
        view.resize(400, 300);
        QImage picture(200, 100, QImage::Format_RGB32);
        picture.fill(Qt::white);
        view.setImage(picture);
        // The picture is fitted and centred: 400/200 is 2 and 300/100 is 3, the smaller factor
        // wins, giving 400 by 200 with (300 - 200) / 2 = 50 free above and below.
        QCOMPARE(view.imageRect(), QRectF(0, 50, 400, 200));
        // An angle of 120 is one notch of a common wheel; twelve of them are meant to run into the
        // upper limit. The pointer sits at the view's centre, and the exact pan checked below
        // needs the zoom to add no sideways shift there.
        for (int i = 0; i < 12; ++i) {
            QWheelEvent wheel(QPointF(200, 150), view.mapToGlobal(QPointF(200, 150)), {}, QPoint(0, 120), Qt::NoButton, {},
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(&view, &wheel);
        }
        QCOMPARE(view.scale(), ZoomableImageView::maxScale);
        QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(200, 150));
        QTest::mouseMove(&view, QPoint(260, 150));
        QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(260, 150));
        // The drag went from x 200 to 260, and the pan follows the pointer one to one, not
        // multiplied by the scale.
        QCOMPARE(view.pan().x(), 60.0);
        // From 4 this factor would give 0.04, which is held at 1. At that scale the picture fits
        // the view again, so the pan has to return to zero as well.
        view.zoomBy(0.01);
        QCOMPARE(view.scale(), ZoomableImageView::minScale);
        QCOMPARE(view.pan(), QPointF(0, 0));
    }

    // The heart only while signed in and with a picture.
    void heart_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("withPicture");
        QTest::addColumn<bool>("shown");
        QTest::newRow("signed in, picture") << true << true << true;
        QTest::newRow("signed out") << false << true << false;
        QTest::newRow("no picture") << true << false << false;
    }
    void heart() {
        QFETCH(bool, signedIn);
        QFETCH(bool, withPicture);
        QFETCH(bool, shown);
        ProductFixture f;
        if (signedIn)
            f.api.signIn();
        // "images" is empty, so "image_url" alone decides whether the product has a picture.
        QVariantMap product = obj({{"id", 7}, {"variants", list({obj({{"stock", 1}})})}, {"images", QVariantList{}}});
        if (withPicture)
            product.insert(QStringLiteral("image_url"), pngDataUrl(Qt::red));
        f.serveProduct(7, product);
        auto sheet = f.open(f.fullParams(product, signedIn));
        // The sign-in state is set both in the fixture's session and in the sheet's parameters, so
        // the two agree; the sheet's own value is polled until it matches.
        QTRY_COMPARE(sheet->state()->isLoggedIn, signedIn);
        QCOMPARE(bool(sheet->findChild<QWidget*>(QStringLiteral("favoriteButton"))), shown);
        // Without a picture the whole image area is missing, not just the heart. Signed out, the
        // area stays and only the heart goes.
        QCOMPARE(bool(sheet->findChild<QWidget*>(QStringLiteral("productImageArea"))), withPicture);
    }
};

QTEST_MAIN(TestProductGallery)
#include "tst_product_gallery.moc"
