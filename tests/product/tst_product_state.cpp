// The product sheet's state against a fake backend: the full record load, the signed-in state,
// the variant rules and out-of-stock table, the favourite toggle, the seller's picture and name.

#include <QLabel>
#include <QTest>

#include "product/product_details_ui.h"

#include "feed/product_card.h"
#include "product/product_details_modal.h"
#include "kit/nuvex_button.h"
#include "product_test_support.h"

using namespace producttest;

namespace {
// Both routes carry id 7, the id that opener() and the other product maps in these tests use.
// Tests serve a route and then count its requests by the same text, so a new id has to change in
// all these places together.
const QString kProduct7 = QStringLiteral("/api/products/7");
const QString kToggle7 = QStringLiteral("/api/products/7/favorite");

// The record the sheet is opened with. Its product title and its variant title differ on purpose:
// titleText() gives the variant's, so "Standard" on the sheet means this record is still the one
// shown. It has no picture, which keeps the heart away.
QVariantMap opener() {
    return obj({{"id", 7}, {"title", "Opener wheat"}, {"username", "hofmann_farm"},
                {"variants", list({variant("Standard", 5, 2.5)})}});
}

QString labelText(QWidget* root, const char* name) {
    auto* l = root ? root->findChild<QLabel*>(QLatin1String(name)) : nullptr;
    return l ? l->text() : QStringLiteral("<none>");
}
} // namespace

// Qt Test runs a slot once for each row of the slot named after it with _data. The tests build
// their own ProductFixture, so backend answers, favourites and messages start fresh. The haptics
// counter and the seller profile opener are shared by the whole process, and tests that use them
// reset them.
class TestProductState : public QObject {
    Q_OBJECT

private slots:
    // The full record replaces the opener's; every unusable answer keeps the opener's record, ends
    // the loading state and shows nothing.
    void loading_data() {
        // The values of a row are streamed in the order of these columns and must have exactly
        // their types. QFETCH finds them by the column name and the variable name, which therefore
        // have to match.
        QTest::addColumn<QVariant>("id");
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariantMap>("body");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("requests");
        // The variant is called "Organic" where the opener's is "Standard", so the title alone
        // tells which of the two records the sheet is using.
        const QVariantMap full = obj({{"id", 7}, {"title", "Full wheat"}, {"variants", list({variant("Organic", 3, 3.0)})}});
        QTest::newRow("full record") << QVariant(7) << 200 << obj({{"success", true}, {"product", full}}) << "Organic" << 1;
        QTest::newRow("server error") << QVariant(7) << 500 << obj({{"message", "boom"}}) << "Standard" << 1;
        // A complete product comes along with the refusal, so keeping "Standard" shows that the
        // success flag decides, not the presence of a product.
        QTest::newRow("success false") << QVariant(7) << 200 << obj({{"success", false}, {"product", full}}) << "Standard" << 1;
        QTest::newRow("no product") << QVariant(7) << 200 << obj({{"success", true}}) << "Standard" << 1;
        // The id must be a number. The server would give a good answer here, so "Standard"
        // together with 0 requests shows that the sheet did not ask at all.
        QTest::newRow("id as text") << QVariant(QStringLiteral("7")) << 200 << obj({{"success", true}, {"product", full}})
                                    << "Standard" << 0;
        QTest::newRow("no id") << QVariant() << 200 << obj({{"success", true}, {"product", full}}) << "Standard" << 0;
    }
    void loading() {
        QFETCH(QVariant, id);
        QFETCH(int, status);
        QFETCH(QVariantMap, body);
        QFETCH(QString, title);
        QFETCH(int, requests);
        ProductFixture f;
        // The answer has to be in place before the sheet opens, because opening it sends the
        // request.
        f.api.server.on("GET", kProduct7, Reply::json(status, body));
        QVariantMap product = opener();
        // opener() already has an id, so the invalid variant of the "no id" row must take the key
        // out; leaving the map alone would test id 7 again.
        if (id.isValid())
            product.insert(QStringLiteral("id"), id);
        else
            product.remove(QStringLiteral("id"));
        auto sheet = f.open(f.fullParams(product));
        QVERIFY(sheet);
        // Checked without waiting: by the time this open() returns, the load must have ended, for
        // failed answers and for rows that send no request too.
        QVERIFY(!sheet->state()->isLoading);
        // The title is compared in the state and in the drawn label, so a state that changed
        // without its view being rebuilt fails on the second check.
        QCOMPARE(sheet->state()->titleText(), title);
        QCOMPARE(labelText(sheet->content(), "productTitle"), title);
        QCOMPARE(f.count("GET", kProduct7), requests);
        // Failed loads are silent: even the 500 with its "boom" text must not reach the user,
        // since the opener's record is still usable.
        QVERIFY(f.messages.isEmpty());
        QVERIFY(!sheet->findChild<QWidget*>(QStringLiteral("productLoading")));
    }

    // While the record loads, the spinner shows and the button already follows the opener's record.
    void loadingIndicatorThenContent() {
        ProductFixture f;
        // A held answer stays at the server until releaseHeld(), which keeps the sheet in its
        // loading state for as long as the checks need.
        f.api.server.on("GET", kProduct7, Reply::json(200, obj({{"success", true}, {"product", opener()}})).held());
        // The tests that hold the product's answer pass false here, since the load cannot end
        // before they release it themselves.
        auto sheet = f.open(f.fullParams(opener()), false);
        QVERIFY(f.api.server.waitForRequests(1));
        QTRY_COMPARE(f.api.server.heldCount(), 1);
        QVERIFY(sheet->state()->isLoading);
        QVERIFY(sheet->findChild<QWidget*>(QStringLiteral("productLoading")));
        // The label comes from the opener's variant, whose stock of 5 makes it buyable before the
        // full record is there.
        QCOMPARE(sheet->actionButton()->params().label, QStringLiteral("Add to Cart"));
        // The answer still has to travel through the event loop, so the end of loading is waited
        // for and not checked at once.
        f.api.server.releaseHeld();
        QTRY_VERIFY(!sheet->state()->isLoading);
        QVERIFY(sheet->content());
    }

    // Signed out when the opener says so (without asking), else as the token store answers.
    void loginStatus_data() {
        // A number because the opener has three cases: -1 becomes nullopt below, 0 becomes false
        // and 1 becomes true.
        QTest::addColumn<int>("openerSays");   // -1: absent
        QTest::addColumn<bool>("token");
        QTest::addColumn<bool>("expected");
        // The opener's "no" wins over a stored token.
        QTest::newRow("opener false, token held") << 0 << true << false;
        // The opener's "yes" is not enough by itself: without a token the user still counts as
        // signed out.
        QTest::newRow("opener true, no token") << 1 << false << false;
        QTest::newRow("opener true, token") << 1 << true << true;
        QTest::newRow("absent, token") << -1 << true << true;
        QTest::newRow("absent, no token") << -1 << false << false;
    }
    void loginStatus() {
        QFETCH(int, openerSays);
        QFETCH(bool, token);
        QFETCH(bool, expected);
        ProductFixture f;
        if (token)
            f.api.signIn();
        f.serveProduct(7, opener());
        auto sheet = f.open(f.fullParams(opener(), openerSays < 0 ? std::nullopt : std::optional<bool>(openerSays == 1)));
        // The token store may answer after the sheet is open, so the state is polled until it fits
        // or the wait runs out.
        QTRY_COMPARE(sheet->state()->isLoggedIn, expected);
        // The heart shows only while signed in (the product here has no picture: never).
        QVERIFY(!sheet->findChild<QWidget*>(QStringLiteral("favoriteButton")));
    }

    // The feed card and the sheet read one record by the catalogue's rules: what the card offers
    // ("12 left", "In Stock") the sheet sells, and what it does not the sheet calls out of stock.
    void cardAndSheetAgree_data() {
        QTest::addColumn<QVariantMap>("variant");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("sheet");
        // The fraction is dropped, so 12.5 reads as 12 on the card, whether the stock came as text
        // or as a number.
        QTest::newRow("stock text 12.5") << obj({{"stock", "12.5"}, {"price", 2}}) << "12 left" << "In Stock";
        QTest::newRow("stock number 12.5") << obj({{"stock", 12.5}, {"price", 2}}) << "12 left" << "In Stock";
        // The availability flag wins over a stock of 0, and the card then names no count.
        QTest::newRow("always available true") << obj({{"alwaysAvailable", true}, {"stock", 0}}) << "In Stock" << "In Stock";
        QTest::newRow("always available 1") << obj({{"alwaysAvailable", 1}}) << "In Stock" << "In Stock";
        // An empty card text means that the card offers nothing; the test relies on this when it
        // compares the card with the sheet.
        QTest::newRow("stock 0") << obj({{"stock", 0}}) << "" << "Out of stock";
        QTest::newRow("stock not a number") << obj({{"stock", "plenty"}}) << "" << "Out of stock";
    }
    void cardAndSheetAgree() {
        QFETCH(QVariantMap, variant);
        ProductFixture f;
        const QVariantMap product = obj({{"id", 7}, {"name", "Wheat"}, {"variants", list({variant})}});
        f.serveProduct(7, product);
        // One parsed record goes to the card and to the sheet's parameters, so a disagreement can
        // only come from how the two read it, not from different data.
        const catalogue::ProductPtr record = ProductFixture::record(product);
        ProductCard card(nullptr, record, true);
        QTEST(card.stockText(), "card");
        ProductDetailsModalParams params = f.fullParams(product);
        params.product = record;
        auto sheet = f.open(std::move(params));
        QVERIFY(sheet);
        QTEST(sheet->state()->getStockText(), "sheet");
        // Ties the two views to each other and not just to the table: the sheet is out of stock
        // exactly when the card has no stock text, and only then does its button have no action.
        QCOMPARE(sheet->state()->isOutOfStock(), card.stockText().isEmpty());
        QCOMPARE(bool(sheet->actionButton()->params().onPressed), !card.stockText().isEmpty());
    }

    // Which variant is current and whether it can be bought.
    void outOfStock_data() {
        // A QVariant, so that an invalid one can stand for a missing key, apart from a key that
        // holds an empty list.
        QTest::addColumn<QVariant>("variants");
        QTest::addColumn<bool>("out");
        QTest::addColumn<QString>("stockText");
        // Wraps the fields of a single variant into the list that the product's "variants" key
        // expects.
        auto one = [](std::initializer_list<std::pair<QString, QVariant>> v) { return QVariant(list({obj(v)})); };
        // The two spellings are different results and are compared exactly. "Out of Stock" appears
        // where there is no variant or no stock value to read, "Out of stock" where a stock value
        // was given but leaves nothing to sell.
        QTest::newRow("no variants") << QVariant() << true << "Out of Stock";
        QTest::newRow("empty list") << QVariant(QVariantList{}) << true << "Out of Stock";
        QTest::newRow("stock 12") << one({{"stock", 12}}) << false << "In Stock";
        QTest::newRow("stock text 12") << one({{"stock", "12"}}) << false << "In Stock";
        QTest::newRow("stock text 12.5") << one({{"stock", "12.5"}}) << false << "In Stock";
        QTest::newRow("stock text 12.0") << one({{"stock", "12.0"}}) << false << "In Stock";
        QTest::newRow("stock number 12.5") << one({{"stock", 12.5}}) << false << "In Stock";
        // Whole units count: 0.5 is cut to 0, so the variant cannot be bought, while 12.5 above
        // leaves 12.
        QTest::newRow("stock text 0.5 counts none") << one({{"stock", "0.5"}}) << true << "Out of stock";
        QTest::newRow("stock 0") << one({{"stock", "0"}}) << true << "Out of stock";
        QTest::newRow("stock negative") << one({{"stock", -3}}) << true << "Out of stock";
        QTest::newRow("stock abc") << one({{"stock", "abc"}}) << true << "Out of stock";
        QTest::newRow("stock absent") << one({{"price", 2}}) << true << "Out of Stock";
        QTest::newRow("always available 1") << one({{"alwaysAvailable", 1}}) << false << "In Stock";
        QTest::newRow("always available true") << one({{"alwaysAvailable", true}}) << false << "In Stock";
        // The text "true" is not taken as a flag, unlike true and 1. With no stock key either, the
        // variant ends up like the "stock absent" row.
        QTest::newRow("always available text") << one({{"alwaysAvailable", "true"}}) << true << "Out of Stock";
    }
    void outOfStock() {
        QFETCH(QVariant, variants);
        QFETCH(bool, out);
        QFETCH(QString, stockText);
        ProductFixture f;
        QVariantMap product = obj({{"id", 7}, {"title", "Wheat"}});
        if (variants.isValid())
            product.insert(QStringLiteral("variants"), variants);
        f.serveProduct(7, product);
        auto sheet = f.open(f.fullParams(product));
        QCOMPARE(sheet->state()->isOutOfStock(), out);
        QCOMPARE(sheet->state()->getStockText(), stockText);
        QCOMPARE(labelText(sheet->content(), "stockText"), stockText);
        // The button has one spelling for both cases, so its label is derived from the flag and
        // not from stockText.
        QCOMPARE(sheet->actionButton()->params().label, out ? QStringLiteral("Out of stock") : QStringLiteral("Add to Cart"));
        QCOMPARE(bool(sheet->actionButton()->params().onPressed), !out);
        // With no variant to ask, the title falls back to the product's own and the price is shown
        // as zero.
        if (!variants.isValid() || variants.toList().isEmpty()) {
            QCOMPARE(sheet->state()->titleText(), QStringLiteral("Wheat"));
            QCOMPARE(labelText(sheet->content(), "productPrice"), QStringLiteral("$0.00"));
        }
    }

    // The selector appears only for a loaded record of several variants; a chip chooses its
    // variant and sends the gallery back to the first picture.
    void variantPicking() {
        ProductFixture f;
        // The second variant has no title, a price given as text and no stock; the third costs
        // 1234.5, enough to need a thousands separator.
        const QVariantList variants = list({variant("Standard", 5, 2.5), obj({{"stock", 0}, {"price", "4.75"}, {"unit", "t"}}),
                                            variant("Bulk", 9, 1234.5, "t")});
        QVariantMap product = obj({{"id", 7}, {"title", "Wheat"}, {"variants", variants}});
        f.api.server.on("GET", kProduct7, Reply::json(200, obj({{"success", true}, {"product", product}})).held());
        // The language "de" decides how prices are written below: a dot between thousands and a
        // comma before the cents.
        auto sheet = f.open(f.fullParams(product, true, QStringLiteral("de")), false);
        QTRY_COMPARE(f.api.server.heldCount(), 1);
        // The opener's record has three variants, but the selector waits for the full record.
        QVERIFY(!sheet->findChild<QWidget*>(QStringLiteral("variantSelector")));
        f.api.server.releaseHeld();
        QTRY_VERIFY(!sheet->state()->isLoading);
        auto* selector = sheet->content()->findChild<QWidget*>(QStringLiteral("variantSelector"));
        QVERIFY(selector);
        const auto chips = selector->findChildren<toolkit::InteractiveWidget*>(QStringLiteral("variantChip"));
        // Checked before the chips are used, because at() with an index beyond the list stops the
        // whole test program.
        QCOMPARE(chips.size(), 3);
        // A variant without a title is named by its position counted from one, so index 1 becomes
        // "Variant 2".
        QCOMPARE(chips.at(1)->accessibleName(), QStringLiteral("Variant 2"));
        // Moved away from 0 first; otherwise the check that choosing a variant returns to the
        // first picture would pass without any reset.
        sheet->state()->currentImageIndex = 2;
        // The counter belongs to the process, so taps of earlier tests would add to the single
        // impact expected below.
        toolkit::Haptics::instance()->resetCounts();
        QTest::mouseClick(chips.at(2), Qt::LeftButton);
        drain();
        QTRY_COMPARE(sheet->state()->selectedVariantIndex, 2);
        QCOMPARE(sheet->state()->currentImageIndex, 0);
        QCOMPARE(toolkit::Haptics::instance()->count(toolkit::Haptics::LightImpact), 1);
        QCOMPARE(labelText(sheet->content(), "productTitle"), QStringLiteral("Bulk"));
        // 1234.5 gets its thousands dot, its decimal comma and a second decimal: "$1.234,50".
        QCOMPARE(labelText(sheet->content(), "productPrice"), QStringLiteral("$1.234,50"));
        QCOMPARE(labelText(sheet->content(), "productPriceUnit"), QStringLiteral(" / t"));
        // The second variant has no title: the product's title, and out of stock.
        sheet->state()->selectVariant(1);
        // Read straight after selectVariant(), so the content must already be rebuilt when that
        // call returns.
        QCOMPARE(sheet->state()->titleText(), QStringLiteral("Wheat"));
        QCOMPARE(labelText(sheet->content(), "productPrice"), QStringLiteral("$4,75"));
        QCOMPARE(sheet->actionButton()->params().label, QStringLiteral("Out of stock"));
    }

    // The toggle changes the heart only after the server confirmed; failures say "Error".
    void favouriteToggle_data() {
        // "told" says whether the opener's callback hears of the change. "message" is the notice
        // shown, with empty meaning none.
        QTest::addColumn<bool>("wasFavourite");
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariantMap>("body");
        QTest::addColumn<bool>("nowFavourite");
        QTest::addColumn<bool>("told");
        QTest::addColumn<QString>("message");
        QTest::newRow("add confirmed") << false << true << 200 << obj({{"success", true}}) << true << true << "";
        QTest::newRow("remove confirmed") << true << true << 200 << obj({{"success", true}}) << false << true << "";
        // A proper refusal is quiet: the heart stays as it was, with no callback, no haptic tap
        // and no notice.
        QTest::newRow("success false") << false << true << 200 << obj({{"success", false}}) << false << false << "";
        QTest::newRow("server error") << true << true << 500 << obj({{"message", "boom"}}) << true << false << "Error";
        // "yes" is not a boolean, so the answer counts as broken and gives an error, unlike a
        // plain false.
        QTest::newRow("success not a flag") << false << true << 200 << obj({{"success", "yes"}}) << false << false << "Error";
        // The server is ready to confirm, so the error and the request count of 0 show that the
        // toggle stops before sending anything.
        QTest::newRow("no token") << false << false << 200 << obj({{"success", true}}) << false << false << "Error";
    }
    void favouriteToggle() {
        QFETCH(bool, wasFavourite);
        QFETCH(bool, withToken);
        QFETCH(int, status);
        QFETCH(QVariantMap, body);
        QFETCH(bool, nowFavourite);
        QFETCH(bool, told);
        QFETCH(QString, message);
        ProductFixture f;
        if (withToken)
            f.api.signIn();
        // The sheet takes its first mark from this list, so it must be filled before the sheet
        // opens.
        if (wasFavourite)
            f.favourites = {7};
        QVariantMap product = opener();
        // The heart is shown only for a product with a picture, and opener() has none. A data URL
        // carries its content itself, so no further request is needed for it.
        product.insert(QStringLiteral("image_url"), QStringLiteral("data:image/png;base64,AAAA"));
        f.serveProduct(7, product);
        f.api.server.on("POST", kToggle7, Reply::json(status, body));
        auto sheet = f.open(f.fullParams(product));
        QCOMPARE(sheet->state()->isFavorite, wasFavourite);
        toolkit::Haptics::instance()->resetCounts();
        // Signed out there is no heart to click, so the state is called directly to reach the same
        // path.
        if (withToken) {
            QTRY_VERIFY(sheet->state()->isLoggedIn);
            auto* heart = sheet->findChild<toolkit::InteractiveWidget*>(QStringLiteral("favoriteButton"));
            QVERIFY(heart);
            QTest::mouseClick(heart, Qt::LeftButton);
        } else {
            sheet->state()->toggleFavorite();
        }
        // Rows with a callback or a notice wait for one of the two. The refused row produces
        // neither, so the arrival of its request is all there is to wait for.
        if (told || !message.isEmpty())
            QTRY_VERIFY(!f.toggles.isEmpty() || !f.messages.isEmpty());
        else
            QTRY_COMPARE(f.count("POST", kToggle7), 1);
        // For the refused row the wait above only proves that the request arrived, so drain() has
        // to come before the state is read.
        drain();
        QCOMPARE(sheet->state()->isFavorite, nowFavourite);
        QCOMPARE(f.toggles, told ? QList<qint64>{7} : QList<qint64>{});
        // The tap is felt on confirmation and not on the click: one impact when the opener was
        // told, none for the failures.
        QCOMPARE(toolkit::Haptics::instance()->count(toolkit::Haptics::MediumImpact), told ? 1 : 0);
        QCOMPARE(f.messageTexts(), message.isEmpty() ? QStringList{} : QStringList{message});
        if (!message.isEmpty())
            QVERIFY(f.messages.first().isError);
        QCOMPARE(f.count("POST", kToggle7), withToken ? 1 : 0);
    }

    // Closed before the answer: no flip, no callback, no notice.
    void favouriteAnswerAfterClose() {
        ProductFixture f;
        f.api.signIn();
        f.serveProduct(7, opener());
        // Only the toggle's answer is held; the product's is served normally, so a held count of 1
        // means that the toggle is under way.
        f.api.server.on("POST", kToggle7, Reply::json(200, obj({{"success", true}})).held());
        auto sheet = f.open(f.fullParams(opener()));
        sheet->state()->toggleFavorite();
        QTRY_COMPARE(f.api.server.heldCount(), 1);
        sheet->closeSheet();
        drain();
        // The sheet must really be gone before the answer is released, or the test would only
        // cover a sheet that is still closing. The pointer turns null when that happens.
        QTRY_VERIFY(!sheet);
        f.api.server.releaseHeld();
        // There is no event to wait for when nothing should happen, so a fixed pause gives a late
        // callback the time to show itself.
        QTest::qWait(30);
        drain();
        QVERIFY(f.toggles.isEmpty());
        QVERIFY(f.messages.isEmpty());
    }

    // A favourite confirmed meanwhile by the opener's list agrees with the mark after the load.
    void favouriteMarkFollowsOpenerList() {
        ProductFixture f;
        f.api.server.on("GET", kProduct7, Reply::json(200, obj({{"success", true}, {"product", opener()}})).held());
        auto sheet = f.open(f.fullParams(opener()), false);
        QTRY_COMPARE(f.api.server.heldCount(), 1);
        QVERIFY(!sheet->state()->isFavorite);
        // Changed after the sheet has read the list once and before the answer arrives. The mark
        // can turn true only if the list is read again when the load ends.
        f.favourites = {7};
        f.api.server.releaseHeld();
        QTRY_VERIFY(!sheet->state()->isLoading);
        QVERIFY(sheet->state()->isFavorite);
    }

    // The seller's picture and business name, each ignored when empty or "null".
    void sellerProfile_data() {
        // QVariant columns let a row carry a text, an empty text or a JSON null.
        QTest::addColumn<QVariant>("picture");
        QTest::addColumn<QVariant>("business");
        QTest::addColumn<bool>("hasPicture");
        QTest::addColumn<QString>("businessShown");
        QTest::newRow("both") << QVariant("http://127.0.0.1:1/a.png") << QVariant("Hofmann Hof") << true << "Hofmann Hof";
        QTest::newRow("null texts") << QVariant("null") << QVariant("null") << false << "<none>";
        QTest::newRow("empty") << QVariant("") << QVariant("") << false << "<none>";
        // A variant holding nullptr is valid, so the key is present with a null value, which
        // differs from leaving the key out.
        QTest::newRow("JSON null") << QVariant::fromValue(nullptr) << QVariant::fromValue(nullptr) << false << "<none>";
    }
    void sellerProfile() {
        QFETCH(QVariant, picture);
        QFETCH(QVariant, business);
        QFETCH(bool, hasPicture);
        QFETCH(QString, businessShown);
        ProductFixture f;
        f.serveProduct(7, opener());
        f.api.server.on("GET", "/api/users/by-username/hofmann_farm",
                        Reply::json(200, obj({{"success", true}, {"user", obj({{"profilePic", picture}, {"businessName", business}})}})));
        auto sheet = f.open(f.fullParams(opener()));
        QTRY_COMPARE(f.count("GET", "/api/users/by-username/hofmann_farm"), 1);
        drain();
        // Only the presence of a picture address is checked, not that an image could be loaded
        // from it.
        QTRY_COMPARE(sheet->state()->sellerProfilePic.has_value(), hasPicture);
        QCOMPARE(labelText(sheet->content(), "sellerBusinessName"), businessShown);
        QCOMPARE(labelText(sheet->content(), "sellerHandle"), QStringLiteral("@hofmann_farm"));
    }

    // Without a user name: no request, the card says "Seller" and opens no profile (there is no
    // user called "Seller" to show).
    void sellerWithoutUsername_data() {
        QTest::addColumn<QVariant>("username");
        QTest::newRow("absent") << QVariant();
        // A valid variant around an empty string: the key is inserted, whereas the invalid variant
        // of the first row leaves it out.
        QTest::newRow("empty") << QVariant(QString());
        QTest::newRow("null text") << QVariant(QStringLiteral("null"));
    }
    void sellerWithoutUsername() {
        QFETCH(QVariant, username);
        ProductFixture f;
        QVariantMap product = opener();
        product.remove(QStringLiteral("username"));
        if (username.isValid())
            product.insert(QStringLiteral("username"), username);
        f.serveProduct(7, product);
        int opened = 0;
        ProductDetailsModal::setSellerProfileOpener([&](QWidget*, const QString&, const QString&) { ++opened; });
        auto sheet = f.open(f.bareParams(product));
        // The one request is the product's own; a profile request for the missing user would make
        // it two.
        QCOMPARE(f.api.server.requestCount(), 1);
        QCOMPARE(labelText(sheet->content(), "sellerHandle"), QStringLiteral("Seller"));
        QVERIFY(!sheet->state()->hasSellerUsername());
        auto* card = sheet->content()->findChild<product_ui::Surface*>(QStringLiteral("sellerCard"));
        QVERIFY(card);
        QVERIFY(!card->acceptsTap());
        // The card refuses taps, and the method behind it is called directly as well, so both ways
        // to the profile are shown to stay shut.
        sheet->openSellerProfile();
        QCOMPARE(opened, 0);
        // The opener is set for the class and not for this sheet, and it captures the local
        // counter by reference. It must be cleared before that counter goes out of scope.
        ProductDetailsModal::setSellerProfileOpener({});
    }
};

// Creates a full QApplication, which the widgets in these tests need. The moc include after it is
// required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestProductState)
#include "tst_product_state.moc"
