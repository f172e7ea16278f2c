// The seller profile sheet against a fake backend: the record from the user and the catalogue,
// the catalogue alone or nothing; following and unfollowing with the stored flag and list; a
// store that cannot be written; what a signed-out buyer sees; opening one of the products.

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>

#include <atomic>

#include "cart_test_support.h"
#include "feed/favourites_page.h"
#include "feed/shop_sign_out.h"
#include "messaging/chat_modal.h"
#include "product/product_details_modal.h"
#include "services/catalogue_store.h"
#include "services/safe_prefs.h"

using namespace carttest;

namespace {
// Paths as the request counts take them; the fake server's routes get them through api(). kFollow
// serves both ways: POST follows and DELETE unfollows.
const QString kUser = QStringLiteral("/users/by-username/farmer_joe");
const QString kProducts = QStringLiteral("/products");
const QString kFollow = QStringLiteral("/users/farmer_joe/follow");
// The stored text of a new entry up to the quote that opens followed_since, since the time differs
// from run to run. Its name and its product_count of 3 fit the seller opened as Joe with three
// products in followStoresFlagAndEntry.
const QString kNewEntryStart = QStringLiteral(
    "{\"id\":\"farmer_joe\",\"username\":\"farmer_joe\",\"name\":\"Joe\",\"bio\":\"Seller\",\"avatar\":null,"
    "\"avatar_url\":null,\"is_seller\":true,\"isBusiness\":true,\"seller_id\":\"farmer_joe\",\"product_count\":3,"
    "\"isVerified\":false,\"followed_since\":\"");

// Gives n products with ids and titles counting from 1, so n = 2 yields Crop 1 and Crop 2.
// firstExtra goes into the first one alone and replaces keys of the same name.
QVariantList products(int n, const QString& username, const QVariantMap& firstExtra = {}) {
    QVariantList list;
    for (int i = 1; i <= n; ++i) {
        QVariantMap p = obj({{"id", i}, {"title", QStringLiteral("Crop %1").arg(i)}, {"username", username}});
        if (i == 1)
            p.insert(firstExtra);
        list << p;
    }
    return list;
}

// A missing list reads as empty. A text that is not JSON becomes an empty object and still counts,
// so size() is the number of stored entries.
QList<QJsonObject> storedFollowed(carttest::CartFixture& f) {
    QList<QJsonObject> out;
    for (const QString& t : f.prefs()->getStringList(QStringLiteral("followed_users")).value_or(QStringList{}))
        out << QJsonDocument::fromJson(t.toUtf8()).object();
    return out;
}

// Waits until the list is written, so a sheet opened afterwards finds it. On failure QVERIFY
// leaves this helper, while the calling test runs on and is marked as failed.
void storeFollowed(carttest::CartFixture& f, const QStringList& texts) {
    QVERIFY(hometest::await(f.prefs()->setStringList(QStringLiteral("followed_users"), texts)));
}
}  // namespace

// A test builds its own CartFixture, puts the served replies and stored preferences in place and
// then opens the sheet, because loading starts with opening. What came of it is read in several
// places: the sheet's flags and labels, the fixture's banner, the following_farmer_joe flag and
// the followed_users list in the preferences, and the number of requests that reached the server.
class TestSellerProfile : public QObject {
    Q_OBJECT

private slots:
    void loading_data() {
        // The rows below give their values in this order and with these types; the test fetches
        // them by column name.
        QTest::addColumn<int>("userStatus");
        QTest::addColumn<QVariantMap>("user");
        QTest::addColumn<int>("catalogueStatus");
        QTest::addColumn<QVariantList>("catalogue");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("handle");
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<bool>("contact");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<int>("rows");

        const QVariantMap joe = obj({{"username", "farmer_joe"}, {"businessName", "Joe's Farm"},
                                     {"createdAt", "2024-03-05T10:00:00Z"}, {"showPhone", true}, {"phone", "+49 30 1234"}});
        // The username differs in case from the seller's id and still matches. With the product of
        // someone else eight are served, seven count and five get a row; the place comes from the
        // first product, the only one that has any.
        QVariantList seven = products(7, "Farmer_Joe", obj({{"locationCity", "Lyon"}, {"locationCountry", "FR"}}));
        seven << obj({{"id", 50}, {"title", "Other"}, {"username", "someone"}});
        QTest::newRow("profile with products")
            << 200 << joe << 200 << seven << "Joe's Farm" << "@farmer_joe"
            << QStringList{"7 Products", "Lyon, FR", "Mar 2024"} << true << "Products (7)" << 5;

        // Without a businessName the username is the shown name and the handle stays empty. The
        // phone is sent, but showPhone false keeps the contact card away.
        const QVariantMap quiet = obj({{"username", "farmer_joe"}, {"showPhone", false}, {"phone", "+49 30 1234"}});
        QTest::newRow("profile without products")
            << 200 << quiet << 200 << products(1, "someone") << "farmer_joe" << "" << QStringList{"0 Products"} << false << ""
            << 0;

        // A createdAt that is no date is shown as it came, where 2024-03-05T10:00:00Z above
        // becomes Mar 2024.
        const QVariantMap odd = obj({{"username", "farmer_joe"}, {"createdAt", "long ago"}});
        QTest::newRow("date that does not parse")
            << 200 << odd << 200 << QVariantList{} << "farmer_joe" << "" << QStringList{"0 Products", "long ago"} << false
            << "" << 0;

        // One product matches by seller_id, whatever its case, and the other by username. The
        // place is read from city when there is no locationCity, and the missing date leaves an
        // empty third chip.
        QVariantList bySellerId{obj({{"id", 1}, {"title", "Leeks"}, {"seller_id", "FARMER_JOE"}, {"city", "Ghent"}}),
                                obj({{"id", 2}, {"title", "Kale"}, {"username", "farmer_joe"}})};
        QTest::newRow("no profile: catalogue by seller id")
            << 404 << QVariantMap{} << 200 << bySellerId << "farmer_joe" << "" << QStringList{"2 Products", "Ghent", ""}
            << false << "Products (2)" << 2;

        // Both requests fail and the sheet still finishes loading, with the name its opener gave
        // and a single chip.
        QTest::newRow("nothing loads") << 404 << QVariantMap{} << 500 << QVariantList{} << "farmer_joe" << ""
                                       << QStringList{"0 Products"} << false << "" << 0;
    }
    void loading() {
        QFETCH(int, userStatus);
        QFETCH(QVariantMap, user);
        QFETCH(int, catalogueStatus);
        QFETCH(QVariantList, catalogue);
        CartFixture f;
        f.api.server.on("GET", api(kUser),
                        Reply::json(userStatus, userStatus == 200 ? obj({{"success", true}, {"user", user}}) : obj({{"message", "no"}})));
        f.api.server.on("GET", api(kProducts),
                        Reply::json(catalogueStatus, obj({{"success", true}, {"products", catalogue}})));
        SellerProfileModalState* sheet = f.openSeller("farmer_joe", "farmer_joe");
        QVERIFY(sheet);
        QTEST(sheet->shownName(), "name");
        QTEST(sheet->shownHandle(), "handle");
        QTEST(sheet->chipTexts(), "chips");
        QTEST(sheet->contactCard() != nullptr, "contact");
        QFETCH(QString, heading);
        QCOMPARE(labelText(sheet, "sellerProductsHeading"), heading);
        QTEST(int(sheet->productRows().size()), "rows");
        if (sheet->contactCard())
            QCOMPARE(sheet->findChild<toolkit::ElidedLabel*>("sellerPhone")->text(), QStringLiteral("+49 30 1234"));
    }

    // The catalogue is read into records on a worker thread, never parsed on the window's; only
    // the seller's own products become whole records for the rows.
    void catalogueReadOffTheWindowThread() {
        CartFixture f;
        // Atomic because the hook may run on a worker thread while the test thread goes on with
        // its event loop.
        std::atomic<int> offThread{0};
        std::atomic<int> onThread{0};
        QThread* window = QThread::currentThread();
        // The test runs on the window's thread, so comparing thread pointers tells which side did
        // the reading.
        catalogue::CatalogueStore::setReadHookForTesting([&] { (QThread::currentThread() == window ? onThread : offThread)++; });
        f.api.server.on("GET", api(kUser), Reply::json(200, obj({{"success", true}, {"user", obj({{"username", "farmer_joe"}})}})));
        QVariantList catalogue = products(3, "farmer_joe");
        catalogue << obj({{"id", 50}, {"title", "Other"}, {"username", "someone"}});
        f.api.server.on("GET", api(kProducts), Reply::json(200, obj({{"success", true}, {"products", catalogue}})));
        SellerProfileModalState* sheet = f.openSeller("farmer_joe", "farmer_joe");
        // The hook refers to local variables, so it is taken out before the first check that could
        // return from the test.
        catalogue::CatalogueStore::setReadHookForTesting({});
        QVERIFY(sheet);
        QCOMPARE(offThread.load(), 1);
        QCOMPARE(onThread.load(), 0);
        QCOMPARE(labelText(sheet, "sellerProductsHeading"), QStringLiteral("Products (3)"));
        QCOMPARE(int(sheet->productRows().size()), 3);
    }

    // Until the record is there the header shows what the opener gave.
    void headerWhileLoading() {
        CartFixture f;
        // held() keeps the user's reply back until releaseHeld(), which leaves the sheet in its
        // loading state.
        f.api.server.on("GET", api(kUser), Reply::json(200, obj({{"success", true}})).held());
        // The last argument, false, keeps openSeller from waiting for the end of loading, which
        // cannot come while the reply is held.
        SellerProfileModalState* sheet = f.openSeller("farmer_joe", "farmer_joe", false);
        QVERIFY(sheet);
        QVERIFY(sheet->isLoading);
        QCOMPARE(sheet->shownName(), QStringLiteral("farmer_joe"));
        QCOMPARE(sheet->shownHandle(), QString());
        QCOMPARE(sheet->chipTexts(), (QStringList{"0 Products", "Unknown"}));
        QVERIFY(sheet->findChild<QWidget*>("sellerLoading"));
        f.api.server.releaseHeld();
    }

    // The seller's products carry their price as the feed's cards write it: two decimals, the
    // variants' range, and the unit.
    void productPricesAsTheFeed_data() {
        QTest::addColumn<QVariantMap>("product");
        QTest::addColumn<QString>("price");
        QTest::newRow("one price") << obj({{"id", 1}, {"title", "Aged Gouda"}, {"username", "farmer_joe"}, {"price", 11.5},
                                           {"unit", "kg"}})
                                   << "$11.50/kg";
        // The range runs from the lowest variant price to the highest, 2.20 to 2.75, with the
        // shared unit written once.
        QTest::newRow("variants' range") << obj({{"id", 2}, {"title", "Quark"}, {"username", "farmer_joe"}, {"price", 2.2},
                                                 {"variants", QVariantList{obj({{"title", "Standard"}, {"price", 2.2}, {"unit", "kg"}}),
                                                                           obj({{"title", "Organic"}, {"price", 2.75}, {"unit", "kg"}})}}})
                                         << "$2.20–$2.75/kg";
        QTest::newRow("no price: no line") << obj({{"id", 3}, {"title", "Hay"}, {"username", "farmer_joe"}}) << "";
    }
    void productPricesAsTheFeed() {
        QFETCH(QVariantMap, product);
        QFETCH(QString, price);
        CartFixture f;
        f.api.server.on("GET", api(kUser), Reply::json(200, obj({{"success", true}, {"user", obj({{"username", "farmer_joe"}})}})));
        f.api.server.on("GET", api(kProducts), Reply::json(200, obj({{"success", true}, {"products", QVariantList{product}}})));
        SellerProfileModalState* sheet = f.openSeller("farmer_joe", "farmer_joe");
        QVERIFY(sheet);
        QCOMPARE(int(sheet->productRows().size()), 1);
        // A product without a price has no such label: findChild gives null, which is read as the
        // empty text of the last row.
        auto* shown = sheet->findChild<QLabel*>("sellerProductPrice");
        QCOMPARE(shown ? shown->text() : QString(), price);
    }

    void signedOutSeesNoActions() {
        CartFixture f;
        // The reset signs the buyer out, so it comes after the fixture is set up and before the
        // sheet is opened.
        ApiService::resetForTesting();
        SellerProfileModalState* sheet = f.openSeller("farmer_joe", "farmer_joe");
        QVERIFY(sheet);
        QVERIFY(!sheet->followButton());
        QVERIFY(!sheet->messageButton());
        // There is no button to click, so the method is called directly; it has to check the
        // sign-in for itself.
        hometest::await(sheet->toggleFollow());
        QCOMPARE(f.banner(), QStringLiteral("Please login to follow sellers"));
        // getBool returns an optional, and an empty one means that the flag was not written at
        // all, not even as false.
        QVERIFY(!f.prefs()->getBool(QStringLiteral("following_farmer_joe")));
    }

    // A follow the server refuses, or cannot take, changes nothing here and says why.
    void followRefusedChangesNothing_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<QString>("said");
        // A message that comes with an error status is shown with a full stop added.
        QTest::newRow("backend down") << 500 << obj({{"message", "Database offline"}}) << "Database offline.";
        QTest::newRow("refused") << 400 << obj({{"success", false}, {"message", "You cannot follow yourself"}})
                                 << "You cannot follow yourself.";
        // A reply with status 200 is a refusal too when success is false; its message is shown
        // just as sent.
        QTest::newRow("success false") << 200 << obj({{"success", false}, {"message", "Following is paused"}}) << "Following is paused";
    }
    void followRefusedChangesNothing() {
        QFETCH(int, status);
        QFETCH(QVariantMap, reply);
        QFETCH(QString, said);
        CartFixture f;
        f.api.server.on("POST", api(kFollow), Reply::json(status, reply));
        f.api.server.on("GET", api(kUser), Reply::json(200, obj({{"success", true}, {"user", obj({{"username", "farmer_joe"}})}})));
        f.api.server.on("GET", api(kProducts), Reply::json(200, obj({{"success", true}, {"products", QVariantList{}}})));
        SellerProfileModalState* sheet = f.openSeller("farmer_joe", "Joe");
        QVERIFY(sheet);
        click(sheet->followButton());
        // isFollowing is false from the start and proves nothing by itself, so the test waits for
        // the toggle to end; the click raises isTogglingFollow at once.
        QTRY_VERIFY(!sheet->isTogglingFollow);
        QVERIFY(!sheet->isFollowing);
        QCOMPARE(sheet->followButton()->params().label, QStringLiteral("Follow"));
        QCOMPARE(f.banner(), said);
        QCOMPARE(*f.bannerType(), NotificationType::error);
        // The failed request is not repeated.
        QCOMPARE(f.requests("POST", kFollow), 1);
        QVERIFY(!f.prefs()->getBool(QStringLiteral("following_farmer_joe")).value_or(false));
        QVERIFY(storedFollowed(f).isEmpty());
    }

    // A follow the server takes stores the flag and the list entry.
    void followStoresFlagAndEntry() {
        CartFixture f;
        f.api.server.on("POST", api(kFollow), Reply::json(200, obj({{"success", true}, {"message", "You now follow farmer_joe"}})));
        // Three products, which the stored entry keeps as product_count.
        f.api.server.on("GET", api(kProducts), Reply::json(200, obj({{"success", true}, {"products", products(3, "farmer_joe")}})));
        f.api.server.on("GET", api(kUser), Reply::json(200, obj({{"success", true}, {"user", obj({{"username", "farmer_joe"}})}})));
        // The favourites page, built before the follow, counts it as soon as it is made.
        FavouritesPage favourites(f.state);
        QCOMPARE(favourites.followingCountText(), QStringLiteral("0"));
        SellerProfileModalState* sheet = f.openSeller("farmer_joe", "Joe");
        QVERIFY(sheet);
        QCOMPARE(sheet->followButton()->params().label, QStringLiteral("Follow"));
        click(sheet->followButton());
        // Checked without waiting: the flag and the button's loading state are there as soon as
        // the click returns.
        QVERIFY(sheet->isTogglingFollow);
        QVERIFY(sheet->followButton()->params().isLoading);
        QTRY_VERIFY(sheet->isFollowing);
        // No wait here either: by the time isFollowing is seen as true the toggle is over, and the
        // flag and the list below are already stored.
        QVERIFY(!sheet->isTogglingFollow);
        QCOMPARE(sheet->followButton()->params().label, QStringLiteral("Done"));
        QCOMPARE(f.banner(), QStringLiteral("Follow: Joe"));
        QCOMPARE(*f.bannerType(), NotificationType::success);
        QCOMPARE(f.requests("POST", kFollow), 1);
        QCOMPARE(f.prefs()->getBool(QStringLiteral("following_farmer_joe")), std::optional<bool>(true));
        const QList<QJsonObject> list = storedFollowed(f);
        QCOMPARE(list.size(), 1);
        // The home page counts the new follow at once (the favourites page's "Following").
        QCOMPARE(f.state->favourites.sellers().size(), 1);
        QCOMPARE(favourites.followingCountText(), QStringLiteral("1"));
        const QJsonObject e = list[0];
        // Stored with the keys in the order the favourites page and older versions expect.
        const QString text = f.prefs()->getStringList(QStringLiteral("followed_users"))->value(0);
        // Compared as text because a QJsonObject sorts its keys and no longer knows the order they
        // were stored in.
        QVERIFY2(text.startsWith(kNewEntryStart), qPrintable(text));
        QCOMPARE(e.value("id").toString(), QStringLiteral("farmer_joe"));
        QCOMPARE(e.value("seller_id").toString(), QStringLiteral("farmer_joe"));
        QCOMPARE(e.value("username").toString(), QStringLiteral("farmer_joe"));
        QCOMPARE(e.value("name").toString(), QStringLiteral("Joe"));
        QCOMPARE(e.value("bio").toString(), QStringLiteral("Seller"));
        // A missing key would be undefined and not null, so this also shows that the key was
        // written.
        QVERIFY(e.value("avatar").isNull());
        QVERIFY(e.value("avatar_url").isNull());
        QCOMPARE(e.value("is_seller").toBool(), true);
        QCOMPARE(e.value("isBusiness").toBool(), true);
        QCOMPARE(e.value("isVerified").toBool(), false);
        QCOMPARE(e.value("product_count").toInt(), 3);
        // Date and time with six digits of a second and no zone: 2024-03-05T10:00:00.000000 fits,
        // the same with a Z at the end does not.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}$"))
                    .match(e.value("followed_since").toString())
                    .hasMatch());
    }

    void followKnownSellerAddsNoSecondEntry() {
        CartFixture f;
        f.api.server.on("POST", api(kFollow), Reply::json(200, obj({{"success", true}})));
        f.api.server.on("GET", api(kUser), Reply::json(200, obj({{"success", true}, {"user", obj({{"username", "farmer_joe"}})}})));
        f.api.server.on("GET", api(kProducts), Reply::json(200, obj({{"success", true}, {"products", QVariantList{}}})));
        // The list knows the seller while the following flag is unset, so the button still offers
        // to follow, and the follow has to find this entry instead of adding one.
        storeFollowed(f, {QStringLiteral(R"({"seller_id":"farmer_joe","name":"Joe"})")});
        SellerProfileModalState* sheet = f.openSeller("farmer_joe", "Joe");
        QVERIFY(sheet);
        click(sheet->followButton());
        QTRY_VERIFY(sheet->isFollowing);
        QCOMPARE(storedFollowed(f).size(), 1);
    }

    // Every entry of this seller goes, by id or by name; a numeric seller_id is another seller;
    // a corrupt entry is kept as it was stored.
    void unfollowRemovesEveryMatch() {
        CartFixture f;
        f.api.server.on("DELETE", api(kFollow), Reply::json(200, obj({{"success", true}})));
        f.api.server.on("GET", api(kUser), Reply::json(200, obj({{"success", true}, {"user", obj({{"username", "farmer_joe"}})}})));
        f.api.server.on("GET", api(kProducts), Reply::json(200, obj({{"success", true}, {"products", QVariantList{}}})));
        // Set before the sheet opens, so that it starts out as following and the click unfollows.
        QVERIFY(hometest::await(f.prefs()->setBool(QStringLiteral("following_farmer_joe"), true)));
        // Of the five entries three go: the first by seller_id, the second because its username is
        // the name Joe, the fourth by id. The number 5 does not match and farmer_joe_2 is not
        // taken for farmer_joe, so sharing the start of the name is not enough.
        storeFollowed(f, {QStringLiteral(R"({"seller_id":"farmer_joe"})"), QStringLiteral(R"({"seller_id":"x9","username":"Joe"})"),
                          QStringLiteral(R"({"seller_id":5,"username":"farmer_joe_2"})"), QStringLiteral(R"({"id":"farmer_joe"})"),
                          QStringLiteral("not json")});
        SellerProfileModalState* sheet = f.openSeller("farmer_joe", "Joe");
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isFollowing);
        click(sheet->followButton());
        QTRY_VERIFY(!sheet->isFollowing && !sheet->isTogglingFollow);
        QCOMPARE(f.banner(), QStringLiteral("Remove: Joe"));
        QCOMPARE(f.requests("DELETE", kFollow), 1);
        QCOMPARE(f.prefs()->getBool(QStringLiteral("following_farmer_joe")), std::optional<bool>(false));
        // The other entries stay as they were written, the corrupt one too.
        const QStringList kept{QStringLiteral("{\"seller_id\":5,\"username\":\"farmer_joe_2\"}"), QStringLiteral("not json")};
        // The texts are compared unparsed, so an entry that was written anew in another form would
        // show.
        QCOMPARE(f.prefs()->getStringList(QStringLiteral("followed_users")).value_or(QStringList{}), kept);
    }

    // A store that cannot be written: the button goes back, nothing else is touched.
    void followFailsWhenStoreCannotBeWritten() {
        CartFixture f;
        QTemporaryDir dir;
        // A plain file in the place of a directory: nothing can be created beneath it, whatever
        // rights the test runs with.
        const QString blocker = dir.filePath(QStringLiteral("blocker"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        SafePrefs::resetForTesting(blocker + QStringLiteral("/prefs.json"));
        // The server accepts the follow, so what fails is the local store.
        f.api.server.on("POST", api(kFollow), Reply::json(200, obj({{"success", true}})));
        f.api.server.on("GET", api(kUser), Reply::json(200, obj({{"success", true}, {"user", obj({{"username", "farmer_joe"}})}})));
        f.api.server.on("GET", api(kProducts), Reply::json(200, obj({{"success", true}, {"products", QVariantList{}}})));
        SellerProfileModalState* sheet = f.openSeller("farmer_joe", "Joe");
        QVERIFY(sheet);
        click(sheet->followButton());
        QTRY_VERIFY(!sheet->isTogglingFollow);
        QVERIFY(!sheet->isFollowing);
        QCOMPARE(sheet->followButton()->params().label, QStringLiteral("Follow"));
        QCOMPARE(f.banner(), QStringLiteral("Unknown error"));
        QCOMPARE(*f.bannerType(), NotificationType::error);
        QCOMPARE(f.requests("POST", kFollow), 1);
    }

    // Signed in, "Message" closes the seller sheet and opens the conversation with the seller.
    void messageOpensTheConversation() {
        CartFixture f;
        SellerProfileModalState* sheet = f.openSeller("farmer_joe", "Joe");
        QVERIFY(sheet);
        // A QPointer turns null when the sheet is deleted, so the test can wait for that without
        // touching a dead object.
        QPointer<SellerProfileModalState> seller(sheet);
        click(sheet->messageButton());
        ChatModalState* chat = nullptr;
        // The predicate stores what it finds, so chat is set once the wait succeeds.
        QVERIFY(QTest::qWaitFor([&] { return (chat = f.window->findChild<ChatModalState*>()) != nullptr; }, 5000));
        QCOMPARE(chat->params().partnerId, QStringLiteral("farmer_joe"));
        QCOMPARE(chat->params().partnerName, QStringLiteral("Joe"));
        QTRY_VERIFY(!seller);
    }

    // A product row closes the sheet, then hands the product to the product sheet's opener.
    void productRowOpensProduct() {
        CartFixture f;
        f.api.server.on("GET", api(kProducts), Reply::json(200, obj({{"success", true}, {"products", products(2, "farmer_joe")}})));
        catalogue::ProductPtr opened;
        // -1 tells an opener that was not called from one called with no sheet open, which is the
        // 0 expected below.
        int sheetsWhenOpened = -1;
        SellerProfileModal::setProductOpener([&](QWidget*, const catalogue::ProductPtr& product) {
            opened = product;
            sheetsWhenOpened = CartFixture::openSheets();
        });
        SellerProfileModalState* sheet = f.openSeller("farmer_joe", "Joe");
        QVERIFY(sheet);
        QCOMPARE(sheet->productRows().size(), 2);
        // Rows count from 0 and titles from 1, so row 1 is Crop 2.
        click(sheet->productRows().at(1));
        QVERIFY(opened);
        QCOMPARE(opened->toMap().value("title").toString(), QStringLiteral("Crop 2"));
        QCOMPARE(sheetsWhenOpened, 0);
    }

    // Without an opener of its own the home page opens the product sheet in the seller's place.
    void productRowOpensProductSheet() {
        CartFixture f;
        f.api.server.on("GET", api(kProducts), Reply::json(200, obj({{"success", true}, {"products", products(2, "farmer_joe")}})));
        SellerProfileModalState* sheet = f.openSeller("farmer_joe", "Joe");
        QVERIFY(sheet);
        QPointer<SellerProfileModalState> seller(sheet);
        click(sheet->productRows().at(0));
        ProductDetailsModal* product = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (product = f.window->findChild<ProductDetailsModal*>()) != nullptr; }, 5000));
        QTRY_VERIFY(!seller);
        // Row 0 holds the product with id 1; opening its sheet reports one view to the server.
        QCOMPARE(f.requests("POST", "/products/1/view"), 1);
    }

    // The product sheet's seller row opens this sheet for the product's seller.
    void productSheetOpensSellerProfile() {
        CartFixture f;
        // readProducts makes a record of the raw map, the form in which the sheet takes its
        // product.
        ProductDetailsModal* product =
            ProductDetailsModal::open(
                f.page, {.product = catalogue::readProducts({obj({{"id", 4}, {"title", "Leeks"}, {"username", "farmer_joe"}})}).first()});
        QVERIFY(product);
        product->openSellerProfile();
        SellerProfileModalState* sheet = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (sheet = f.window->findChild<SellerProfileModalState*>()) != nullptr; }, 5000));
        // The product names its seller by username alone, which therefore serves as both id and
        // name.
        QCOMPARE(sheet->params().sellerId, QStringLiteral("farmer_joe"));
        QCOMPARE(sheet->params().sellerName, QStringLiteral("farmer_joe"));
    }

    // At sign-out the shop's sheets close and the followed sellers are forgotten, so that the
    // next account starts without them.
    void signOutClearsSheetsAndFollowing() {
        CartFixture f;
        // The follow is put in three places, the flag, the stored list and the favourites in
        // memory, so that the checks below show all three being cleared.
        QVERIFY(hometest::await(f.prefs()->setBool(QStringLiteral("following_farmer_joe"), true)));
        storeFollowed(f, {QStringLiteral(R"({"seller_id":"farmer_joe"})")});
        f.state->favourites.replaceSellers(QVariantList{obj({{"username", "farmer_joe"}})});
        QPointer<ProductDetailsModal> product =
            ProductDetailsModal::open(
                f.page, {.product = catalogue::readProducts({obj({{"id", 4}, {"title", "Leeks"}, {"username", "farmer_joe"}})}).first()});
        // Opened while the product sheet is there, so two sheets have to close.
        QPointer<SellerProfileModalState> seller = f.openSeller("farmer_joe", "Joe");
        QVERIFY(product);
        QVERIFY(seller);
        hometest::await(shop::clearForSignOut(&f.state->favourites));
        QTRY_VERIFY(!product);
        QTRY_VERIFY(!seller);
        QVERIFY(f.state->favourites.sellers().isEmpty());
        // The key itself is gone, whereas unfollowing writes the flag as false.
        QVERIFY(!f.prefs()->getBool(QStringLiteral("following_farmer_joe")).has_value());
        QVERIFY(f.prefs()->getStringList(QStringLiteral("followed_users")).value_or(QStringList{}).isEmpty());
        // Nothing open: nothing to do, no failure.
        hometest::await(shop::clearForSignOut(&f.state->favourites));
    }
};

QTEST_MAIN(TestSellerProfile)
#include "tst_seller_profile.moc"
