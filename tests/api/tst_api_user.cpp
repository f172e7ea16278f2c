/*
 * Runs the user calls of ApiService against a fake HTTP server and compares the requests it
 * receives, the results handed back and the wording of failures. addRows() describes one OpCase
 * per call, while the slots written out below cover behaviour that depends on the session or on
 * the form of the reply. Those slots build their own ApiFixture, so a route registered in one test
 * doesn't serve another. A reply has to be registered before the call that needs it is awaited.
 * Failures surface in two ways: some calls throw, others log and return an empty optional, and the
 * tests pin down which is which.
 */
#include <QTest>

#include "api_op_table.h"

using namespace apitest;
using Reply = FakeHttpServer::Reply;

// Qt Test finds the rows of a slot through the slot named the same plus _data, so the two have to
// be renamed together.
class TstApiUser : public QObject {
    Q_OBJECT

    static void addRows()
    {
        const QVariantMap profile = obj({{"success", true}, {"user", obj({{"username", "anna"}, {"email", "a@b.c"}})}});
        // The call is handed over as a lambda, so it is described here rather than started. Fields
        // a row leaves out keep OpCase's defaults. Designated initialisers must follow the
        // declaration order of the members, so an added field has to go in at its declared place.
        QTest::newRow("getUserProfile") << OpCase{.call = op([] { return ApiService::getUserProfile(); }),
            .verb = "GET", .path = "/users/profile", .auth = AuthSent::Held, .noTokenText = "Not authenticated",
            .defaultText = "Error loading profile", .timeoutSeconds = 10, .okReply = profile};
        // Only postalCode is set and the image is std::nullopt, so postal_code is the one key
        // listed for the body.
        QTest::newRow("updateUserProfile") << OpCase{.call = op([] {
                ApiProfileUpdate v;
                v.postalCode = QStringLiteral("10115");
                return ApiService::updateUserProfile(std::nullopt, v); }),
            .verb = "PUT", .path = "/users/profile", .auth = AuthSent::Held, .bodyKeys = {"postal_code"},
            .noTokenText = "Not authenticated", .defaultText = "Error updating profile"};
        QTest::newRow("updateUserSettings") << OpCase{.call = op([] {
                return ApiService::updateUserSettings(obj({{"theme", "dark"}, {"biometric_enabled", true}})); }),
            .verb = "PUT", .path = "/users/settings", .auth = AuthSent::Held, .bodyKeys = {"theme", "biometric_enabled"},
            .noTokenText = "Not authenticated", .defaultText = "Error updating settings"};
        // The slash in the name has to travel as %2F; sent raw it would split the name into two
        // path segments.
        QTest::newRow("getUserByUsername") << OpCase{.call = op([] { return ApiService::getUserByUsername(QStringLiteral("a/b")); }),
            .verb = "GET", .path = "/users/by-username/a%2Fb", .styleT = false, .timeoutSeconds = 10, .timeoutExpect = "<none>",
            .okReply = obj({{"success", true}, {"user", obj({{"username", "a/b"}})}})};
        QTest::newRow("followUser") << OpCase{.call = op([] { return ApiService::followUser(QStringLiteral("anna b")); }),
            .verb = "POST", .path = "/users/anna%20b/follow", .auth = AuthSent::Held, .noTokenText = "Not logged in",
            .defaultText = "Error following user"};
        // A raw question mark would start the query and cut /follow off the path, so it has to
        // arrive as %3F. The path has the same form as followUser's; only the verb tells the two
        // apart.
        QTest::newRow("unfollowUser") << OpCase{.call = op([] { return ApiService::unfollowUser(QStringLiteral("x?y")); }),
            .verb = "DELETE", .path = "/users/x%3Fy/follow", .auth = AuthSent::Held, .noTokenText = "Not logged in",
            .defaultText = "Error unfollowing user"};
        QTest::newRow("getFollowedUsers") << OpCase{.call = op([] { return ApiService::getFollowedUsers(); }),
            .verb = "GET", .path = "/users/following", .auth = AuthSent::Held, .noTokenText = "Not logged in", .styleT = false};
    }

private Q_SLOTS:
    API_OP_TABLE_TESTS

    // The profile read drops a reply that belongs to an earlier sign-in.
    void profileStaleGuard_data()
    {
        QTest::addColumn<int>("change");   // 0 none, 1 sign-out, 2 new sign-in, 3 token refresh
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("used");
        QTest::newRow("unchanged") << 0 << 200 << true;
        QTest::newRow("sign-out, 200") << 1 << 200 << false;
        QTest::newRow("new sign-in, 200") << 2 << 200 << false;
        // A failed reply to the earlier sign-in is dropped just like a successful one: no
        // exception and no profile, although the status is 500.
        QTest::newRow("new sign-in, 500") << 2 << 500 << false;
        // Saving a refreshed token continues the same sign-in, so the reply still counts.
        QTest::newRow("token refresh") << 3 << 200 << true;
    }
    // Holds the server's reply back, changes the session in the meantime and then lets the reply
    // go, so that it arrives in a different session from the one that asked.
    void profileStaleGuard()
    {
        QFETCH(int, change);
        QFETCH(int, status);
        QFETCH(bool, used);
        ApiFixture f;
        f.signIn(QStringLiteral("first"));
        f.server.on("GET", ApiFixture::api("/users/profile"),
                    Reply::json(status, obj({{"success", status == 200}, {"user", obj({{"username", "anna"}})}})).held());
        auto task = ApiService::getUserProfile();
        // The session may change only after the request has reached the server; otherwise the call
        // might not yet have gone out under the first sign-in.
        QVERIFY(f.server.waitForRequests(1));
        if (change == 1)
            await(ApiService::clearToken());
        if (change == 2) {
            await(ApiService::clearToken());
            QTest::qWait(2);   // a later millisecond
            await(ApiService::saveTokenForLogin(QStringLiteral("second")));
        }
        if (change == 3)
            await(ApiService::saveToken(QStringLiteral("refreshed")));
        // Capturing starts after the session change and before the release, so the log checked
        // below comes from the handling of the reply.
        LogCapture log;
        f.server.releaseHeld();
        std::optional<QString> failure;
        std::optional<QVariantMap> result;
        // An exception is turned into text rather than left to escape, so the comparison below
        // shows its wording when a row fails.
        try {
            result = await(std::move(task));
        } catch (const std::exception& e) {
            failure = printableFailure(e);
        }
        QCOMPARE(failure, std::nullopt);
        QCOMPARE(result.has_value(), used);
        if (used)
            QCOMPARE(records::map(*result, {"user"}).value("username"), QVariant("anna"));
        else
            QVERIFY(log.joined().contains(QStringLiteral("ignored")));
    }

    // Without a token the call has to fail before it reaches the network, which the request count
    // of 0 confirms.
    void profileWithoutToken()
    {
        ApiFixture f;
        await(ApiService::clearToken());
        QCOMPARE(failureOf(ApiService::getUserProfile()), std::optional<QString>(QStringLiteral("Exception: Not authenticated")));
        QCOMPARE(f.server.requestCount(), 0);
    }

    void profileUpdateBodies()
    {
        ApiFixture f;
        f.signIn();
        f.server.on("PUT", ApiFixture::api("/users/profile"), Reply::json(200, obj({{"success", true}})));
        await(ApiService::updateUserProfile(QStringLiteral("data:image/png;base64,AA")));
        // The whole body is compared, so profile fields that were not set must be absent; sending
        // them as null would fail here too.
        QCOMPARE(f.server.lastRequest().jsonObject(), obj({{"profileImage", "data:image/png;base64,AA"}}));
        ApiProfileUpdate all;
        all.username = "u"; all.name = "n"; all.email = "e"; all.phone = "p"; all.birthdate = "1990-01-02";
        all.address = "a"; all.street = "s"; all.houseNumber = "7"; all.postalCode = "z"; all.city = "c";
        all.country = "DE"; all.businessName = "bn"; all.businessDescription = "bd"; all.businessSize = "bs";
        all.businessCountry = "bc";
        await(ApiService::updateUserProfile(std::nullopt, all));
        QStringList keys = f.server.lastRequest().jsonObject().keys();
        // The spelling is mixed on purpose of the protocol as tested: houseNumber becomes
        // house_number and postalCode becomes postal_code, while the business fields keep their
        // capitals. profileImage is missing because the image is std::nullopt.
        QStringList expected = {"username", "name", "email", "phone", "birthdate", "address", "street", "house_number",
            "postal_code", "city", "country", "businessName", "businessDescription", "businessSize", "businessCountry"};
        keys.sort();
        expected.sort();
        QCOMPARE(keys, expected);
        // The house number stays text and isn't turned into a number.
        QCOMPARE(f.server.lastRequest().jsonObject().value("house_number"), QVariant("7"));
    }

    // An empty failure means that the result is compared with expected; otherwise expected is an
    // unused empty map.
    void followedUsers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QVariantMap>("expected");
        const QVariantList three = {obj({{"username", "a"}}), obj({{"username", "b"}}), obj({{"username", "c"}})};
        QTest::newRow("bare list") << 200 << QByteArray(R"([{"username":"a"},{"username":"b"},{"username":"c"}])") << ""
                                   << obj({{"success", true}, {"users", three}});
        QTest::newRow("users key") << 200 << QByteArray(R"({"success":true,"users":[{"username":"a"}]})") << ""
                                   << obj({{"success", true}, {"users", QVariantList{obj({{"username", "a"}})}}});
        // An object without a users key is itself placed under users, so here users holds a map
        // and not a list.
        QTest::newRow("no users key") << 200 << QByteArray(R"({"success":true,"x":1})") << ""
                                      << obj({{"success", true}, {"users", obj({{"success", true}, {"x", 1}})}});
        // The body is no JSON, yet no format failure is expected: the status alone leads to the
        // fixed message and the empty list.
        QTest::newRow("404") << 404 << QByteArray("not found") << ""
                             << obj({{"success", false}, {"message", "Following feature not yet implemented"}, {"users", QVariantList{}}});
        // The server's own text, boom, isn't part of the expected failure; only the status is.
        QTest::newRow("500") << 500 << QByteArray(R"({"message":"boom"})") << "Exception: Error loading followed users: Status 500" << QVariantMap{};
        QTest::newRow("html 200") << 200 << QByteArray("<html>") << "FormatException: " << QVariantMap{};
    }
    void followedUsers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        QFETCH(QVariantMap, expected);
        ApiFixture f;
        f.signIn();
        f.server.on("GET", ApiFixture::api("/users/following"), Reply::raw(status, body, "application/json"));
        if (!failure.isEmpty()) {
            const auto seen = failureOf(ApiService::getFollowedUsers());
            // Testing seen first keeps an empty optional from being dereferenced when the call
            // unexpectedly succeeds.
            QVERIFY2(seen && seen->startsWith(failure), qPrintable(seen.value_or("none")));
            return;
        }
        QCOMPARE(await(ApiService::getFollowedUsers()), expected);
    }

    void userByUsername_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("found");
        QTest::newRow("200") << 200 << QByteArray(R"({"success":true,"user":{"username":"anna","showPhone":true}})") << true;
        QTest::newRow("404") << 404 << QByteArray(R"({"message":"No such user"})") << false;
        QTest::newRow("500 empty") << 500 << QByteArray("{}") << false;
        QTest::newRow("html") << 200 << QByteArray("<html>") << false;
    }
    // Nobody signs in here. An error status or an unreadable body gives an empty optional instead
    // of an exception, so the log line is what tells a failure from an unknown name.
    void userByUsername()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, found);
        ApiFixture f;
        f.server.on("GET", ApiFixture::api("/users/by-username/anna"), Reply::raw(status, body, "application/json"));
        LogCapture log;
        const auto user = await(ApiService::getUserByUsername(QStringLiteral("anna")));
        QCOMPARE(user.has_value(), found);
        if (!found)
            QVERIFY(log.joined().contains(QStringLiteral("Error in getUserByUsername: ")));
    }

    void userByUsernameNoConnection()
    {
        ApiFixture f;
        // With the base address moved to closedOrigin() no HTTP reply comes at all, and the result
        // is the same empty optional as for a 404.
        ApiService::setBaseUrlForTesting(FakeHttpServer::closedOrigin() + "/api");
        QCOMPARE(await(ApiService::getUserByUsername(QStringLiteral("anna"))), std::nullopt);
    }
};

// The guiless form creates a QCoreApplication, which gives the tests an event loop without a
// display. The moc file comes after the class because Q_OBJECT is used in a source file.
QTEST_GUILESS_MAIN(TstApiUser)
#include "tst_api_user.moc"
