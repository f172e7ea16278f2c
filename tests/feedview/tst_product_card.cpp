// The product card: its texts in both layouts, its picture sources, the data-URL cache, the
// favourite button and opening the product.

#include <QAccessible>
#include <QTest>

#include "toolkit/image_loader.h"
#include "feed/product_card.h"
#include "product/product_details_modal.h"
#include "feed_test_support.h"
#include "../support/focus_ring.h"
#include "toolkit/haptics.h"
#include "utils/category_names.h"
#include "utils/money_display.h"
#include "l10n/app_localizations.h"

using namespace hometest;
using namespace feedtest;
using Reply = FakeHttpServer::Reply;

namespace {
// Reads a one-element list and takes the first result, so the map must be one that readProducts
// accepts: first() needs a non-empty list.
catalogue::ProductPtr preprocessed(MyHomePageState*, const QVariantMap& product) {
    return catalogue::readProducts({product}).first();
}

// The caller owns the card even when a host is given as its parent. Declare the card after the
// fixture: it is then destroyed first and takes itself out of the parent's children, so the window
// does not delete it a second time. Without a host the card is a top-level widget.
std::unique_ptr<ProductCard> cardFor(HomeFixture& f, const QVariantMap& product, bool wide, QWidget* host = nullptr) {
    auto card = std::make_unique<ProductCard>(f.state, preprocessed(f.state, product), wide, host);
    card->resize(wide ? 230 : 170, wide ? 295 : 200);
    return card;
}

// Clicks the centre of the widget and then runs the events already waiting, so that follow-up work
// queued by the click is done on return. It does not wait for network replies; callers use QTRY
// checks for those.
void clickCard(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    QCoreApplication::processEvents();
}
} // namespace

// The tests feed a product map through cardFor() and read the result from the card's getters, its
// accessible name or a grab of its pixels. Requests go to the fixture's fake server, whose
// counters show what a click or a repeated picture really sent. The heart's focus ring is tested
// on a bare button, without fixture or card.
class TestProductCard : public QObject {
    Q_OBJECT

private slots:
    // Runs before every data row. The image loader is shared by the whole process, so a picture or
    // a failure remembered from an earlier row would otherwise answer for the next one and upset
    // the request counts.
    void init() { ImageLoader::instance()->clearForTesting(); }

    void texts_data() {
        QTest::addColumn<QVariantMap>("product");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<QStringList>("texts");   // name, price, unit, seller, stock, minimum, term, place, views
        // The highest price stands in the middle, so the range cannot come from the first and last
        // variant. The stocks add up, 2 + 0 + 5 giving "7 left", and the lower-case term is shown
        // in capitals.
        const QVariantMap three = product(1, "Malting Barley", {variant(180, "t", 2, 5), variant(200, "t", 0, 5),
                                                                 variant(190, "t", 5, 5)}, "Hamburg", "hof_lindner", "fca", 12);
        QTest::newRow("three variants, wide") << three << true
                                              << QStringList{"Malting Barley", "$180.00–$200.00", "t", "@hof_lindner",
                                                             "7 left", "Min 5", "FCA", "Hamburg", "12"};
        QTest::newRow("three variants, compact") << three << false
                                                 << QStringList{"Malting Barley", "$180.00–$200.00", "t", "@hof_lindner",
                                                                "", "", "", "", ""};
        // Both stocks are 0, but one variant that is always available is enough for "In Stock". A
        // minimum of 1 and a view count of 0 say nothing useful and give empty texts.
        QTest::newRow("always available, minimum 1")
            << product(2, "Rye Flour", {variant(0.9, "kg", 0, 1), variant(1.1, "kg", 0, 1, false, true)}, "Leipzig", "muehle",
                       "EXW", 0)
            << true << QStringList{"Rye Flour", "$0.90–$1.10", "kg", "@muehle", "In Stock", "", "EXW", "Leipzig", ""};
        // The term is the word "null" as text, not a missing value, and has to disappear like the
        // empty city. With no stock and no variant that is always available, the stock text is
        // empty too.
        QTest::newRow("no stock, term null")
            << product(3, "Oat Flakes", {variant(2.5, "kg", 0, 10)}, "", "hafer", "null", 0) << true
            << QStringList{"Oat Flakes", "$2.50", "kg", "@hafer", "", "Min 10", "", "", ""};
        // The view count may come under either key, so "views" is removed first to make sure the
        // 40 is read from "view_count". A minimum of 0 is treated like 1 and shows nothing.
        QVariantMap counted = product(4, "Spelt", {variant(3, "kg", 1, 0)});
        counted.remove("views");
        counted.insert("view_count", 40);
        QTest::newRow("views as view_count") << counted << true
                                             << QStringList{"Spelt", "$3.00", "kg", "@hof_lindner", "1 left", "", "EXW",
                                                            "Hamburg", "40"};
    }
    void texts() {
        QFETCH(QVariantMap, product);
        QFETCH(bool, wide);
        QFETCH(QStringList, texts);
        HomeFixture f;
        auto card = cardFor(f, product, wide);
        // The order has to match the texts column, because the two lists are compared position by
        // position.
        const QStringList shown{card->nameText(), card->priceText(), card->unitText(), card->sellerLine(),
                                card->stockText(), card->minOrderText(), card->deliveryTermLabel(), card->placeText(),
                                card->viewsText()};
        QCOMPARE(shown, texts);
        // The accessible name begins with name and price in both layouts, for example "Malting
        // Barley, $180.00–$200.00".
        QVERIFY(card->accessibleName().startsWith(texts.at(0) + QStringLiteral(", ") + texts.at(1)));
    }

    // Without variants the price is the product's own, as the currency formatter gives it, and
    // there is no unit, seller or stock.
    void productWithoutVariants() {
        HomeFixture f;
        // The price is a string here, "12.5", and has to arrive as 1250 minor units. City and term
        // sit on the product itself, which is why they survive without variants.
        QVariantMap plain = obj({{"id", 9}, {"name", "Honey"}, {"price", "12.5"}, {"category", "Honey"},
                                 {"locationCity", "Bremen"}, {"incoterm", "DAP"}});
        auto card = cardFor(f, plain, true);
        QCOMPARE(card->priceText(), f.state->formatCurrency(Money::fromMinor(1250)));
        QCOMPARE(card->unitText(), QString());
        QCOMPARE(card->sellerLine(), QString());
        QCOMPARE(card->stockText(), QString());
        QCOMPARE(card->categoryLabel(), QString());   // the preprocessing keeps no category without variants
        QCOMPARE(card->placeText(), QStringLiteral("Bremen"));
        QCOMPARE(card->deliveryTermLabel(), QStringLiteral("DAP"));
    }

    // A new language reaches a card that is on screen: its category, stock and minimum, and its
    // heart's name read in the new language, and the same card shows them (no rebuild).
    void followsTheLanguage_data() {
        QTest::addColumn<QString>("code");
        QTest::newRow("Greek") << "el";
        QTest::newRow("German") << "de";
        QTest::newRow("Russian") << "ru";
    }
    void followsTheLanguage() {
        QFETCH(QString, code);
        HomeFixture f;
        QVariantMap jar = variant(4, "kg", 7, 5);
        jar.insert("mainCategory", "Jams & Spreads");
        QVariantMap jam = product(5, "Apricot Jam", {jar});
        jam.insert("category", "Jams & Spreads");
        auto card = cardFor(f, jam, true);
        card->show();
        QCOMPARE(card->categoryLabel(), QStringLiteral("Jams & Spreads"));
        const QImage before = card->grab().toImage();
        // A failed check returns from the test at once, so the guard, not a last line, puts
        // English back; otherwise the following rows and tests would run in the wrong language.
        const auto restore = qScopeGuard([] { AppLocalizations::setCurrentLocale(AppLocale(QStringLiteral("en"))); });
        AppLocalizations::setCurrentLocale(AppLocale(code));
        QEvent change(QEvent::LanguageChange);
        // sendEvent delivers the event before it returns, so the new texts can be checked without
        // running the event loop.
        QCoreApplication::sendEvent(card.get(), &change);
        const AppLocalizations tr{AppLocale(code)};
        QCOMPARE(card->categoryLabel(), category_names::localizedName(QStringLiteral("Jams & Spreads"), code));
        // A missing translation that fell back to the English name would still pass the comparison
        // above, since both sides would fall back alike. This check rules that out.
        QVERIFY(card->categoryLabel() != QStringLiteral("Jams & Spreads"));
        QCOMPARE(card->stockText(), tr.stockLeft(7));
        QCOMPARE(card->minOrderText(), tr.minOrderCount(5));
        QCOMPARE(card->favoriteButton()->accessibleName(), tr.a11yFavorite() + QStringLiteral(", Apricot Jam"));
        // The getters could be right while the card still paints its old texts, so the pixels have
        // to differ from the grab made in English.
        QVERIFY(card->grab().toImage() != before);
    }

    // The page's redraw for a new display currency reaches the cards it keeps.
    void priceFollowsTheDisplay() {
        HomeFixture f;
        auto card = cardFor(f, product(6, "Spelt", {variant(10, "kg", 3, 1)}), true);
        QCOMPARE(card->priceText(), QStringLiteral("$10.00"));
        // A copy of the display taken before the change; the guard below captures it and puts it
        // back however the test ends.
        const MoneyDisplay before = MoneyDisplay::current();
        const auto restore = qScopeGuard([before] { MoneyDisplay::setCurrent(before); });
        MoneyDisplay::setCurrent(MoneyDisplay::forCurrency(QStringLiteral("eur"), MoneyDisplay::kEuroRate, QStringLiteral("de")));
        // The card is asked to refresh explicitly after the display has changed. The expected text
        // then shows $10.00 as 8.50, a factor of 0.85, with a decimal comma, and the accessible
        // name has to follow the visible price.
        card->refresh();
        QCOMPARE(card->priceText(), QStringLiteral("€8,50"));
        QVERIFY(card->accessibleName().contains(QStringLiteral("€8,50")));
    }

    void pictures_data() {
        QTest::addColumn<QString>("imageUrl");
        QTest::addColumn<QString>("variantImage");
        QTest::addColumn<int>("kind");
        const QString png = dataUrl(picturePng(Qt::red));
        QString wrapped = png;
        // Works from the end to the front, so an insertion does not shift the positions still to
        // come. Stopping above 40 keeps the breaks out of the "data:image/png;base64," prefix,
        // which is 22 characters long; only the payload is wrapped.
        for (qsizetype i = wrapped.size() - 60; i > 40; i -= 60)
            wrapped.insert(i, QStringLiteral("\r\n "));
        QTest::newRow("none") << QString() << QString() << int(ProductCard::Picture::Placeholder);
        QTest::newRow("data URL") << png << QString() << int(ProductCard::Picture::Memory);
        QTest::newRow("data URL with line breaks") << wrapped << QString() << int(ProductCard::Picture::Memory);
        QTest::newRow("broken base64") << QStringLiteral("data:image/png;base64,@@@not*base64") << QString()
                                       << int(ProductCard::Picture::Placeholder);
        QTest::newRow("no comma") << QStringLiteral("data:image/png;base64") << QString()
                                  << int(ProductCard::Picture::Placeholder);
        // The base64 is valid here, unlike in the two rows before, so the placeholder has to come
        // from the image decoding that follows.
        QTest::newRow("decodes, but no picture") << QStringLiteral("data:image/png;base64,aGVsbG8=") << QString()
                                                 << int(ProductCard::Picture::Placeholder);
        QTest::newRow("first variant picture") << QString() << png << int(ProductCard::Picture::Memory);
    }
    void pictures() {
        QFETCH(QString, imageUrl);
        QFETCH(QString, variantImage);
        QFETCH(int, kind);
        HomeFixture f;
        QVariantMap v = variant(5, "kg", 3, 1);
        if (!variantImage.isEmpty())
            v.insert("images", QVariantList{variantImage});
        QVariantMap p = product(1, "Apples", {v});
        p.insert("image_url", imageUrl);
        auto card = cardFor(f, p, true);
        // Read straight after construction, without waiting: a data URL is settled without the
        // event loop, unlike the network pictures below.
        QCOMPARE(int(card->pictureKind()), kind);
        if (!variantImage.isEmpty())
            QCOMPARE(card->pictureSource(), variantImage);
    }

    // Network pictures come through the shared loader; a failure or a source that is no web
    // address leaves the placeholder.
    void networkPictures_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("kind");
        QTest::newRow("loaded") << "/img/apple.png" << 200 << int(ProductCard::Picture::Network);
        QTest::newRow("not found") << "/img/missing.png" << 404 << int(ProductCard::Picture::Placeholder);
        QTest::newRow("not a picture") << "/img/page.png" << 200 << int(ProductCard::Picture::Placeholder);
    }
    void networkPictures() {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(int, kind);
        HomeFixture f;
        // Each failing row has a single cause. The 404 row still sends a valid PNG, so only its
        // status can reject it; the "page" row answers 200 as image/png, so only its HTML body
        // can.
        const QByteArray body = path.contains("page") ? QByteArray("<html></html>") : picturePng(Qt::green);
        f.api.server.on("GET", path, Reply::raw(status, body, "image/png"));
        QVariantMap p = product(1, "Apples", {variant(5, "kg", 3, 1)});
        p.insert("image_url", f.api.server.origin() + path);
        auto card = cardFor(f, p, true);
        // Waits for success and failure alike. The loader is asked for address and size together,
        // so the size here has to be the one the card requests; for another size nothing would be
        // pending and the wait would end too early.
        QTRY_VERIFY(!ImageLoader::instance()->isPending(p.value("image_url").toString(), QSize(220, 220)));
        QCOMPARE(int(card->pictureKind()), kind);
        QCOMPARE(f.count("GET", path), 1);
        // A second card of the same picture takes it from memory (or the known failure).
        auto again = cardFor(f, p, true);
        QCOMPARE(int(again->pictureKind()), kind);
        // Still one request in total, also for the two failures: a known failure is not tried
        // again by a new card.
        QCOMPARE(f.count("GET", path), 1);
    }

    void unfetchableSources_data() {
        QTest::addColumn<QString>("source");
        QTest::newRow("local file") << "file:///etc/hostname";
        QTest::newRow("relative") << "images/apple.png";
        QTest::newRow("other scheme") << "ftp://127.0.0.1/apple.png";
    }
    void unfetchableSources() {
        QFETCH(QString, source);
        HomeFixture f;
        QVariantMap p = product(1, "Apples", {variant(5, "kg", 3, 1)});
        p.insert("image_url", source);
        auto card = cardFor(f, p, true);
        QCOMPARE(card->pictureKind(), ProductCard::Picture::Placeholder);
        // The loader has recorded the failure by the time the card is built, with no wait. The ftp
        // row names a host and a path, so it is the scheme that rules it out.
        QVERIFY(ImageLoader::instance()->hasFailed(source, QSize(220, 220)));
    }

    // The data-URL cache keeps the 24 most recently drawn sources; failures are not kept.
    void dataImageCache() {
        HomeFixture f;
        MyHomePageState* s = f.state;
        QStringList sources;
        // The payloads are the numbers 0 to 24 as text. They are no pictures, but this cache keeps
        // decoded bytes and does not look at what they contain.
        for (int i = 0; i < 25; ++i)
            sources << QStringLiteral("data:image/png;base64,") + QString::fromLatin1(QByteArray::number(i).toBase64());
        for (int i = 0; i < 24; ++i)
            QVERIFY(s->decodeDataImageCached(sources.at(i)).has_value());
        QCOMPARE(s->dataImageCache.size(), 24);
        // Drawing the first again makes it the most recent: the second goes when the 25th comes.
        QCOMPARE(*s->decodeDataImageCached(sources.at(0)), QByteArray("0"));
        QVERIFY(s->decodeDataImageCached(sources.at(24)).has_value());
        QCOMPARE(s->dataImageCache.size(), 24);
        QVERIFY(s->dataImageCache.contains(sources.at(0)));
        QVERIFY(!s->dataImageCache.contains(sources.at(1)));
        QVERIFY(s->dataImageCache.contains(sources.at(24)));
        // A payload of invalid characters and one of blanks only both give no value, and the size
        // check after them shows that neither took a place or pushed out an entry.
        QVERIFY(!s->decodeDataImageCached(QStringLiteral("data:image/png;base64,!!!")).has_value());
        QVERIFY(!s->decodeDataImageCached(QStringLiteral("data:image/png;base64,   ")).has_value());
        QCOMPARE(s->dataImageCache.size(), 24);
        // Emptied with the home page.
        s->dispose();
        QVERIFY(s->dataImageCache.isEmpty());
        // The state can still decode after dispose(). The order list must then hold this source
        // alone: if only the map had been emptied, the old sources would still stand in front of
        // it.
        QVERIFY(s->decodeDataImageCached(sources.at(3)).has_value());
        QCOMPARE(s->dataImageCacheOrder, QStringList{sources.at(3)});
    }

    void favouriteButton_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed in") << true;
        QTest::newRow("signed out: no heart") << false;
    }
    // The heart toggles the favourite without opening the product; a tap elsewhere, Enter or
    // Space opens it.
    void favouriteButton() {
        QFETCH(bool, signedIn);
        HomeFixture f;
        // isVisible() is true only if every ancestor is visible too, so the window has to be shown
        // before the heart's visibility means anything. The card joins a window already on screen
        // and therefore needs its own show() below.
        f.show();
        if (signedIn)
            f.signIn();
        f.api.server.on("POST", "/api/products/7/view", Reply::json(200, obj({{"success", true}})));
        f.api.server.on("POST", "/api/products/7/favorite", Reply::json(200, obj({{"success", true}, {"isFavorite", true}})));
        auto card = cardFor(f, product(7, "Honey", {variant(9, "kg", 3, 1)}), false, f.window.get());
        card->show();
        QCOMPARE(card->favoriteButton()->isVisible(), signedIn);
        if (signedIn) {
            // A screen reader hears whose heart it is and whether it is on.
            QAccessibleInterface* heart = QAccessible::queryAccessibleInterface(card->favoriteButton());
            QVERIFY(heart);
            QCOMPARE(heart->text(QAccessible::Name), QStringLiteral("Favorite, Honey"));
            QVERIFY(heart->state().checkable);
            QVERIFY(!heart->state().checked);
            QVERIFY(!card->favoriteButton()->isFavorite());
            clickCard(card->favoriteButton());
            // The favourite is expected right after the click, whereas the banner is waited for.
            QCOMPARE(f.state->favourites.productIds(), QList<qint64>{7});
            QTRY_COMPARE(f.banner(), QStringLiteral("Added to favorites"));
            QCOMPARE(f.count("POST", "/api/products/7/favorite"), 1);
            card->refresh();
            QVERIFY(card->favoriteButton()->isFavorite());
            QVERIFY(heart->state().checked);
        }
        // The heart opened nothing: no view was counted.
        QCOMPARE(f.count("POST", "/api/products/7/view"), 0);
        // On the compact card of 170 x 200 this is the point (85, 180), near the bottom edge.
        QTest::mouseClick(card.get(), Qt::LeftButton, {}, QPoint(card->width() / 2, card->height() - 20));
        QTRY_COMPARE(f.count("POST", "/api/products/7/view"), 1);
        QTRY_VERIFY(f.window->findChild<ProductDetailsModal*>() != nullptr);
        card->setFocus(Qt::TabFocusReason);
        QTest::keyClick(card.get(), Qt::Key_Return);
        QTRY_COMPARE(f.count("POST", "/api/products/7/view"), 2);
        QTest::keyClick(card.get(), Qt::Key_Space);
        QTRY_COMPARE(f.count("POST", "/api/products/7/view"), 3);
        // Opening the product three times has not touched the favourites: the one set by the heart
        // remains, or none when signed out.
        QCOMPARE(f.state->favourites.productIds().size(), signedIn ? 1 : 0);
    }

    // Each card's heart follows its own product's favourite record: a change of another product
    // leaves it as it is, and the card needs no redraw of the page.
    void heartFollowsItsRecord_data() {
        QTest::addColumn<QList<qint64>>("favourites");
        QTest::addColumn<bool>("seven");
        QTest::addColumn<bool>("eight");
        QTest::newRow("none") << QList<qint64>{} << false << false;
        QTest::newRow("this one") << QList<qint64>{7} << true << false;
        QTest::newRow("the other one") << QList<qint64>{8} << false << true;
        QTest::newRow("both, either order") << QList<qint64>{8, 7} << true << true;
    }
    void heartFollowsItsRecord() {
        QFETCH(QList<qint64>, favourites);
        HomeFixture f;
        f.show();
        f.signIn();
        auto seven = cardFor(f, product(7, "Honey", {variant(9, "kg", 3, 1)}), false, f.window.get());
        auto eight = cardFor(f, product(8, "Wax", {variant(4, "kg", 3, 1)}), false, f.window.get());
        // Both cards exist before the favourites are replaced and neither is refreshed, so the
        // hearts can only be right if they react to the change themselves.
        f.state->favourites.replaceProducts(favourites);
        QTEST(seven->favoriteButton()->isFavorite(), "seven");
        QTEST(eight->favoriteButton()->isFavorite(), "eight");
        // Also done in rows where 7 is no favourite, where it must change nothing. Product 8 keeps
        // the value its row gave it in every case.
        f.state->favourites.setFavourite(7, false);
        QVERIFY(!seven->favoriteButton()->isFavorite());
        QTEST(eight->favoriteButton()->isFavorite(), "eight");
    }

    // The heart's focus ring shows round its circle, on a light and a dark page (it was drawn
    // outside the button, where nothing of it showed).
    void heartFocusRing_data() {
        QTest::addColumn<QColor>("page");
        QTest::newRow("light") << QColor(Qt::white);
        QTest::newRow("dark") << QColor(Qt::black);
    }
    void heartFocusRing() {
        QFETCH(QColor, page);
        QWidget window;
        window.setAutoFillBackground(true);
        QPalette pal = window.palette();
        pal.setColor(QPalette::Window, page);
        window.setPalette(pal);
        auto* heart = new FavoriteHeartButton(36, 18, &window);
        heart->move(20, 20);
        window.resize(80, 80);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The window may give focus to the heart when it becomes active. It has to be taken away
        // first, or the resting picture would already contain the ring and the two grabs would not
        // differ.
        if (QApplication::focusWidget())
            QApplication::focusWidget()->clearFocus();
        // Reaches 8 pixels beyond the button on each side, so what is painted around it is
        // compared as well. Both grabs use this same area, which lets them be compared pixel by
        // pixel.
        const QRect area = heart->geometry().adjusted(-8, -8, 8, 8);
        const QImage resting = window.grab(area).toImage();
        heart->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(heart->hasFocus());
        const QImage focused = window.grab(area).toImage();
        // Saved before the checks, so the pictures are there to look at when a check fails. The
        // row's name keeps the light and dark files apart.
        focusring::save(resting, focused, QStringLiteral("feed"), QStringLiteral("heart-") + QString::fromLatin1(QTest::currentDataTag()));
        const focusring::Ring ring = focusring::measure(resting, focused);
        // Two measures are needed: the count shows that enough pixels changed clearly, and the box
        // that they spread in both directions, which a short line or a single spot would not.
        QVERIFY2(ring.strong >= 40, qPrintable(QStringLiteral("%1 pixels stand out").arg(ring.strong)));
        QVERIFY2(ring.box.width() >= 28 && ring.box.height() >= 28,
                 qPrintable(QStringLiteral("the ring spans %1 x %2").arg(ring.box.width()).arg(ring.box.height())));
    }
};

QTEST_MAIN(TestProductCard)
#include "tst_product_card.moc"
