// Favourites and followed sellers against a fake backend: the optimistic toggle and its
// reversal, the server and offline lists, the followed-sellers throttle and retry, unfollowing.

#include <QJsonDocument>
#include <QTest>

#include "home_test_support.h"
#include "l10n/app_localizations.h"
#include "services/device_storage.h"

using namespace hometest;
using Reply = FakeHttpServer::Reply;


namespace {
// The product id 7 is part of this path, so a test that scripts or counts toggles here has to
// toggle product 7; a request for another id would go uncounted.
const QString kToggle7 = QStringLiteral("/api/products/7/favorite");
const QString kFavorites = QStringLiteral("/api/users/favorites");
const QString kFollowing = QStringLiteral("/api/users/following");

// A missing key reads as an empty list, so comparing the result with an empty list cannot tell
// "stored as empty" from "never stored".
QStringList storedFavourites(HomeFixture& f) {
    return f.prefs()->getStringList(QStringLiteral("favorite_products")).value_or(QStringList{});
}
} // namespace

// The tests call the page's state directly and then compare up to four places that have to agree:
// the list in memory, the copy in the preferences, the requests the fake server counted and the
// banner shown to the user. Each test makes its own HomeFixture, and scripted replies have to be
// in place before the call that needs them.
class TestHomeFavourites : public QObject {
    Q_OBJECT

private slots:
    // The page is shown but nobody signs in. The toggle has to stop before it touches the list,
    // and the count of 0 covers the whole server, so showing the page may not send a request
    // either.
    void toggleSignedOut() {
        HomeFixture f;
        f.show();
        await(f.state->toggleFavorite(7));
        QCOMPARE(f.banner(), QStringLiteral("Please login to follow sellers"));
        QVERIFY(f.state->favourites.productIds().isEmpty());
        QCOMPARE(f.api.server.requestCount(), 0);
    }

    // Two quick taps: in the list after the first, out after the second; two requests; the
    // store holds the final list.
    void toggleTwiceQuickly() {
        HomeFixture f;
        f.show();
        f.signIn();
        // Queued replies are used up in order, so the first tap is answered "favourite" and the
        // second "not favourite". The delay keeps the first reply outstanding while the second tap
        // is made.
        f.api.server.enqueue("POST", kToggle7, Reply::json(200, obj({{"success", true}, {"isFavorite", true}})).delayed(20));
        f.api.server.enqueue("POST", kToggle7, Reply::json(200, obj({{"success", true}, {"isFavorite", false}})).delayed(20));
        // The call is deliberately not awaited: the list is checked before a reply can have been
        // handled, which proves that the change is made at once. Awaiting here would also remove
        // the overlap of the two toggles.
        auto first = f.state->toggleFavorite(7);
        QCOMPARE(f.state->favourites.productIds(), QList<qint64>{7});
        auto second = f.state->toggleFavorite(7);
        QVERIFY(f.state->favourites.productIds().isEmpty());
        // Both calls have to finish before the counts and the stored list are read, or the checks
        // would see a half-done state.
        await(std::move(first));
        await(std::move(second));
        QCOMPARE(f.count("POST", kToggle7), 2);
        QVERIFY(f.state->favourites.productIds().isEmpty());
        QCOMPARE(storedFavourites(f), QStringList{});
        // The banner is that of the second tap, so the message matches the final list.
        QCOMPARE(f.banner(), QStringLiteral("Removed from favorites"));
    }

    // A refused request, or no token at all, undoes the change and says so: the screen's words
    // and the server's sentence where the body carries one.
    void toggleFailureReverts_data() {
        // The screen's own words stand alone or are followed by a colon and a reason; each row's
        // expected text is built from this one string.
        const QString own = QStringLiteral("Error updating favorites");
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<bool>("wasFavourite");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("shown");
        const Reply offline = Reply::json(500, obj({{"message", "Warehouse offline"}}));
        QTest::newRow("server error, adding") << true << false << offline << own + ": Warehouse offline";
        QTest::newRow("server error, removing") << true << true << offline << own + ": Warehouse offline";
        // With no body there is no reason to add, so the screen's own words stand alone. The
        // developer's text in the next row is dropped and gives the same result.
        QTest::newRow("500 without body") << true << false << Reply::raw(500, QByteArray()) << own;
        QTest::newRow("developer's text") << true << false << Reply::json(500, obj({{"message", "Null check operator used on a null value"}}))
                                          << own;
        // Only the first 8 bytes of the body arrive, {"succes, so the status 200 must not count as
        // success. The change is undone and the reason given is that the server cannot be reached.
        QTest::newRow("cut-off reply") << true << false
                                       << Reply::raw(200, R"({"success":true,"isFavorite":true})", "application/json").cutAfterBytes(8)
                                       << own + ": " + AppLocalizations().serverCannotBeReached();
        // The reply in this row is never used, since without a token the expected number of
        // requests is 0.
        QTest::newRow("no token") << false << false << offline << own;
    }
    void toggleFailureReverts() {
        QFETCH(bool, withToken);
        QFETCH(bool, wasFavourite);
        QFETCH(Reply, reply);
        QFETCH(QString, shown);
        HomeFixture f;
        f.show();
        f.signIn();
        // This comes after signIn() so that the sign-in has already happened when the token is
        // taken away; the toggle then fails without sending a request.
        if (!withToken)
            ApiService::resetForTesting();
        if (wasFavourite)
            f.state->favourites.replaceProducts({7});
        // A standing reply, unlike a queued one, would answer a second request too, so a wrong
        // repeat after a failure shows up in the count below.
        f.api.server.on("POST", kToggle7, reply);
        await(f.state->toggleFavorite(7));
        // Undoing means going back to the list as it was before the tap: {7} when removing failed,
        // empty when adding failed.
        QCOMPARE(f.state->favourites.productIds(), wasFavourite ? QList<qint64>{7} : QList<qint64>{});
        QCOMPARE(f.banner(), shown);
        QCOMPARE(*f.bannerType(), NotificationType::error);
        QCOMPARE(f.count("POST", kToggle7), withToken ? 1 : 0);
    }

    // The server already holds what the user asks for: no toggle goes out.
    void noRequestWhenServerMatches() {
        HomeFixture f;
        f.show();
        f.signIn();
        // The id arrives as the text "7" and has to be read as the number 7.
        f.api.server.on("GET", kFavorites, Reply::json(200, obj({{"success", true}, {"favorites", QVariantList{obj({{"product_id", "7"}})}}})));
        await(f.state->loadFavoritesFromServer());
        QCOMPARE(f.state->favourites.productIds(), QList<qint64>{7});
        // This empties only the list on the page, while what the load learned from the server
        // stays known. The tap then asks for "favourite", finds that the server already has it,
        // and adds 7 without a request.
        f.state->favourites.replaceProducts({});   // an older stored copy came in meanwhile
        await(f.state->toggleFavorite(7));
        QCOMPARE(f.count("POST", kToggle7), 0);
        QCOMPARE(f.state->favourites.productIds(), QList<qint64>{7});
        QCOMPARE(f.banner(), QStringLiteral("Added to favorites"));
    }

    // The toggle answered the opposite of what was asked (the server was out of step): one
    // more toggle puts it right.
    void outOfStepServerToggledOnceMore() {
        HomeFixture f;
        f.show();
        f.signIn();
        // The tap asks for "favourite". The first reply says false, which is the opposite, so a
        // second toggle goes out and its reply says true, as asked.
        f.api.server.enqueue("POST", kToggle7, Reply::json(200, obj({{"success", true}, {"isFavorite", false}})));
        f.api.server.enqueue("POST", kToggle7, Reply::json(200, obj({{"success", true}, {"isFavorite", true}})));
        // One await covers both requests, so the correction is part of the same call and the
        // banner is the one for the final result.
        await(f.state->toggleFavorite(7));
        QCOMPARE(f.count("POST", kToggle7), 2);
        QCOMPARE(f.state->favourites.productIds(), QList<qint64>{7});
        QCOMPARE(f.banner(), QStringLiteral("Added to favorites"));
    }

    // A 409 in answer to adding means that the product is a favourite already, which is what the
    // user wanted. It is therefore handled as success: 7 stays in the list and no error is shown.
    void addAnsweredAlreadyFavourite() {
        HomeFixture f;
        f.show();
        f.signIn();
        f.api.server.on("POST", kToggle7, Reply::json(409, QVariantMap{}));
        await(f.state->toggleFavorite(7));
        QCOMPARE(f.state->favourites.productIds(), QList<qint64>{7});
        QCOMPARE(f.banner(), QStringLiteral("Added to favorites"));
    }

    // This path changes the list and the stored copy without sending a request, and it works
    // without a sign-in. The same call adds 5 the first time and removes it the second time.
    void modalToggle() {
        HomeFixture f;
        f.state->onFavoriteToggleFromModal(5);
        QCOMPARE(f.state->favourites.productIds(), QList<qint64>{5});
        // The call is not awaited, so the test polls until the stored copy has caught up.
        QTRY_COMPARE(storedFavourites(f), QStringList{"5"});
        f.state->onFavoriteToggleFromModal(5);
        QVERIFY(f.state->favourites.productIds().isEmpty());
        QCOMPARE(f.api.server.requestCount(), 0);
    }

    void favouritesFromServer() {
        HomeFixture f;
        f.signIn();
        // Three shapes of entry: an id as text under "product_id", a number under "id", and a text
        // that is no number. The first two give 12 and 5 in the server's order; the third is
        // dropped without spoiling the rest.
        const QVariantList list{obj({{"product_id", "12"}}), obj({{"id", 5}}), obj({{"product_id", "abc"}})};
        f.api.server.on("GET", kFavorites, Reply::json(200, obj({{"success", true}, {"favorites", list}})));
        await(f.state->loadFavoritesFromServer());
        QCOMPARE(f.state->favourites.productIds(), (QList<qint64>{12, 5}));
        QCOMPARE(storedFavourites(f), (QStringList{"12", "5"}));
    }

    // A reply with status 200 but no "success" is treated like a server error. Otherwise its empty
    // list would replace the favourites stored on the device.
    void favouritesFallBackOffline_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariantMap>("body");
        QTest::newRow("no success") << 200 << obj({{"favorites", QVariantList{}}});
        QTest::newRow("server error") << 500 << obj({{"message", "down"}});
    }
    void favouritesFallBackOffline() {
        QFETCH(int, status);
        QFETCH(QVariantMap, body);
        HomeFixture f;
        f.show();
        f.signIn();
        // The stored list has to be written before the load, because the load falls back to it
        // when the server's answer is refused.
        QVERIFY(await(f.prefs()->setStringList(QStringLiteral("favorite_products"), {"3", "4"})));
        f.api.server.on("GET", kFavorites, Reply::json(status, body));
        await(f.state->loadFavoritesFromServer());
        QCOMPARE(f.state->favourites.productIds(), (QList<qint64>{3, 4}));
        QCOMPARE(f.banner(), QStringLiteral("Could not sync favorites. Using offline data."));
    }

    // One unreadable entry makes the whole stored list unusable: 3 is not taken from {"3", "x"},
    // and the list in memory stays {1}.
    void storedFavouritesUnreadableKeepList() {
        HomeFixture f;
        f.state->favourites.replaceProducts({1});
        QVERIFY(await(f.prefs()->setStringList(QStringLiteral("favorite_products"), {"3", "x"})));
        await(f.state->loadFavoritesFromPrefs());
        QCOMPARE(f.state->favourites.productIds(), QList<qint64>{1});
    }

    // Two loads within 10 s send one request; 11 s after the first start a second one goes out.
    // The user himself is left out of the list.
    void followedSellersThrottleAndSelf() {
        HomeFixture f;
        QDateTime t = QDateTime(QDate(2026, 1, 1), QTime(12, 0));
        // The clock reads t by reference, so changing t below moves the page's time without
        // waiting.
        MyHomePageState::setClockForTesting([&t] { return t; });
        f.signIn();
        // The stored name is how the load recognises the user's own entry, "mia", in the reply;
        // only "hof" is left.
        await(DeviceStorage::setString(QStringLiteral("stored_username"), QStringLiteral("mia")));
        const QVariantList users{obj({{"username", "hof"}, {"name", "Hof"}}), obj({{"username", "mia"}})};
        f.api.server.on("GET", kFollowing, Reply::json(200, obj({{"users", users}})));
        await(f.state->loadFollowedUsersFromServer());
        // At 5 s the second call is inside the 10 s limit and sends nothing. Adding 6 s more makes
        // 11 s since the first start, so the third call goes out.
        t = t.addSecs(5);
        await(f.state->loadFollowedUsersFromServer());
        QCOMPARE(f.count("GET", kFollowing), 1);
        QCOMPARE(f.state->favourites.sellers().size(), 1);
        QCOMPARE(f.state->favourites.sellers().first().username, QStringLiteral("hof"));
        const QStringList stored = f.prefs()->getStringList(QStringLiteral("followed_users")).value_or(QStringList{});
        QCOMPARE(stored.size(), 1);
        // Each seller is stored as a JSON text, so the name is looked for together with its
        // quotes.
        QVERIFY(stored.first().contains(QStringLiteral("\"hof\"")));
        t = t.addSecs(6);
        await(f.state->loadFollowedUsersFromServer());
        QCOMPARE(f.count("GET", kFollowing), 2);
        QVERIFY(!f.state->isLoadingFollowedUsers);
    }

    void followedSellersFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("retry");
        QTest::addColumn<int>("expectedSize");   // local list 1 entry, stored list 2 entries
        QTest::newRow("429: keep, retry") << 429 << true << 1;
        QTest::newRow("404: keep") << 404 << false << 1;
        QTest::newRow("500: stored list") << 500 << false << 2;
    }
    // The sizes tell where the list came from: one seller means that the list in memory was kept,
    // two mean that the stored list replaced it.
    void followedSellersFailures() {
        QFETCH(int, status);
        QFETCH(bool, retry);
        QFETCH(int, expectedSize);
        HomeFixture f;
        f.signIn();
        f.state->favourites.replaceSellers(QVariantList{obj({{"username", "a"}})});
        const QStringList stored{QStringLiteral("{\"username\":\"b\"}"), QStringLiteral("{\"username\":\"c\"}")};
        QVERIFY(await(f.prefs()->setStringList(QStringLiteral("followed_users"), stored)));
        f.api.server.on("GET", kFollowing, Reply::json(status, obj({{"message", "x"}})));
        await(f.state->loadFollowedUsersFromServer());
        QCOMPARE(f.state->favourites.sellers().size(), expectedSize);
        // The timer may not have been created when no retry was due, so the pointer is tested
        // before the timer is asked.
        QCOMPARE(bool(f.state->followedUsersRetryTimer && f.state->followedUsersRetryTimer->isActive()), retry);
        QVERIFY(!f.state->isLoadingFollowedUsers);
    }

    // A rate-limited products load leaves a retry waiting, and loading the followed sellers has to
    // stop it. The first load is not forced, because a forced one would start no retry to cancel.
    void followedSellersLoadCancelsProductsRetry() {
        HomeFixture f;
        f.api.server.on("GET", "/api/products", Reply::json(429, obj({{"message", "Too many requests"}})));
        await(f.state->loadProducts());
        QVERIFY(f.state->productsRetryTimer->isActive());
        await(f.state->loadFollowedUsersFromServer());   // without a token: the stored list
        QVERIFY(!f.state->productsRetryTimer->isActive());
    }

    // A seller is removed only when the reply says "success" true. A 200 with "success" false, a
    // 500 and a reply that breaks off all have to leave the seller in the list.
    void unfollow_data() {
        const QString own = QStringLiteral("Failed to unfollow user");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<QString>("banner");
        QTest::newRow("confirmed") << Reply::json(200, obj({{"success", true}})) << true << QStringLiteral("Unfollowed Hof Berg");
        QTest::newRow("refused") << Reply::json(200, obj({{"success", false}})) << false << own;
        QTest::newRow("refused with a sentence") << Reply::json(200, obj({{"success", false}, {"message", "Seller is busy"}})) << false
                                                 << own + ": Seller is busy";
        QTest::newRow("request fails: not shown as done") << Reply::json(500, obj({{"message", "Warehouse offline"}})) << false
                                                          << own + ": Warehouse offline";
        QTest::newRow("500 without body") << Reply::raw(500, QByteArray()) << false << own;
        QTest::newRow("cut-off reply") << Reply::raw(200, R"({"success":true})", "application/json").cutAfterBytes(5) << false
                                       << own + ": " + AppLocalizations().serverCannotBeReached();
    }
    void unfollow() {
        QFETCH(Reply, reply);
        QFETCH(bool, removed);
        QFETCH(QString, banner);
        HomeFixture f;
        f.show();
        f.signIn();
        const QVariantMap hof = obj({{"username", "hof"}, {"name", "Hof Berg"}});
        // The second seller shows that only the named one goes: 1 is left after a confirmed
        // unfollow, 2 after a refused one.
        f.state->favourites.replaceSellers(QVariantList{hof, obj({{"username", "kai"}})});
        // This flag for the single seller is stored apart from the list and has to go together
        // with the seller.
        QVERIFY(await(f.prefs()->setBool(QStringLiteral("following_hof"), true)));
        f.api.server.on("DELETE", "/api/users/hof/follow", reply);
        await(f.state->unfollowSeller(*favourites::FollowedSeller::read(hof)));
        QCOMPARE(f.state->favourites.sellers().size(), removed ? 1 : 2);
        // The check is for the key itself, so a confirmed unfollow has to remove it; setting it to
        // false would not be enough.
        QCOMPARE(f.prefs()->containsKey(QStringLiteral("following_hof")), !removed);
        QCOMPARE(f.banner(), banner);
    }
};

// The macro supplies main() and runs the private slots; a slot ending in _data supplies the rows
// for the slot of the same name. The moc include below is needed because the Q_OBJECT class is
// defined in this source file.
QTEST_MAIN(TestHomeFavourites)
#include "tst_home_favourites.moc"
