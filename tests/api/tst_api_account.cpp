/*
 * Checks the account and sign-in calls of ApiService against an in-process fake server: the
 * request that goes out, the map or exception that comes back, and the token and session held
 * afterwards. addRows describes one plain case per operation, and the slots after it cover what is
 * special to a call. ApiService keeps its state in statics, so each test body starts with its own
 * ApiFixture, which points the service at the server and resets it. A reply has to be registered
 * after that and before the call is awaited. Where secrets travel, a LogCapture is opened before
 * the call and searched after it.
 */
#include <QTest>

#include "api_op_table.h"

using namespace apitest;
using Reply = FakeHttpServer::Reply;

namespace {

// Sent as the password and later searched for in the log. The search is a plain substring match,
// so the value has to be one that no ordinary log line holds by chance.
const QString kPassword = QStringLiteral("pw-Secret!42");
// Long enough that a port, a status or a duration in a log line is unlikely to match it.
const QString kCode = QStringLiteral("81726354");

// Sets only six text and date fields and leaves phone, address, coordinates and the company fields
// unset. registerBody relies on that to see how unset values are sent, so filling in phone,
// latitude or longitude here would break it.
ApiRegistration registration(bool withImage)
{
    ApiRegistration r;
    r.name = QStringLiteral("Anna");
    r.family = QStringLiteral("Berg");
    r.email = QStringLiteral("anna@example.com");
    r.password = kPassword;
    r.username = QStringLiteral("anna");
    // Month and day have one digit each, so the expected "1990-03-07" also shows that they are
    // padded with zeros.
    r.birthdate = QDate(1990, 3, 7);
    // Decides whether the key exists at all: without an image profileImage must be absent from the
    // body, while an unset phone must be there as null.
    if (withImage)
        r.profileImage = QStringLiteral("data:image/png;base64,AAAA");
    return r;
}

}  // namespace

// Qt Test runs the private slots as tests and uses a slot named like a test plus "_data" to fill
// its table. addRows stands outside the slots section, so it is not run as a test itself.
class TstApiAccount : public QObject {
    Q_OBJECT

    static void addRows()
    {
        // Sixteen keys, although registration(false) sets only six fields: the other ten belong in
        // the body even when unset. profileImage is not listed because no image is passed.
        const QStringList registrationKeys = {"name", "family", "email", "password", "phone", "address", "username",
            "birthdate", "latitude", "longitude", "company_name", "company_website", "company_description",
            "business_size", "country", "tax_id"};
        // The login name goes out under "email" even when it is a user name, as here. Designated
        // initializers must follow the order in which OpCase declares its fields, and a field left
        // out keeps its default.
        QTest::newRow("login") << OpCase{.call = op([] { return ApiService::login(QStringLiteral("anna"), kPassword); }),
            .verb = "POST", .path = "/auth/login", .bodyKeys = {"email", "password"}, .defaultText = "Login error"};
        QTest::newRow("verify2FA") << OpCase{.call = op([] { return ApiService::verify2FA(QStringLiteral("anna"), kCode); }),
            .verb = "POST", .path = "/auth/verify-2fa", .bodyKeys = {"username", "twoFactorCode"},
            .defaultText = "2FA verification error"};
        QTest::newRow("sendLoginEmailCode") << OpCase{.call = op([] { return ApiService::sendLoginEmailCode(QStringLiteral("anna")); }),
            .verb = "POST", .path = "/auth/send-login-email-code", .bodyKeys = {"username"},
            .defaultText = "Failed to send login code", .timeoutSeconds = 10};
        QTest::newRow("verifyLoginEmailCode") << OpCase{.call = op([] { return ApiService::verifyLoginEmailCode(QStringLiteral("anna"), kCode); }),
            .verb = "POST", .path = "/auth/verify-login-email-code", .bodyKeys = {"username", "code"},
            .defaultText = "Invalid login code", .timeoutSeconds = 10};
        QTest::newRow("register") << OpCase{.call = op([] { return ApiService::registerUser(registration(false)); }),
            .verb = "POST", .path = "/auth/register", .bodyKeys = registrationKeys, .defaultText = "Registration failed"};
        QTest::newRow("verifyEmail") << OpCase{.call = op([] { return ApiService::verifyEmail(QStringLiteral("a@b.c"), kCode); }),
            .verb = "POST", .path = "/auth/verify-email", .bodyKeys = {"email", "code"}, .defaultText = "Verification error"};
        QTest::newRow("resendVerificationCode") << OpCase{.call = op([] { return ApiService::resendVerificationCode(QStringLiteral("a@b.c")); }),
            .verb = "POST", .path = "/auth/resend-verification-code", .bodyKeys = {"email"},
            .defaultText = "Failed to resend code", .timeoutSeconds = 10};
        // The padded, mixed-case input "  Anna.B " is expected as "anna.b" in the path, so the
        // name is trimmed and lower-cased before the URL is built.
        QTest::newRow("checkUsernameAvailability") << OpCase{.call = op([] { return ApiService::checkUsernameAvailability(QStringLiteral("  Anna.B ")); }),
            .verb = "GET", .path = "/auth/check-username/anna.b", .defaultText = "Username check failed", .timeoutSeconds = 10};
        // The two password reset calls report a failure in the map they return instead of
        // throwing, which passwordReset checks in detail. Their rows therefore name no default
        // text.
        QTest::newRow("requestPasswordReset") << OpCase{.call = op([] { return ApiService::requestPasswordReset(QStringLiteral("a@b.c")); }),
            .verb = "POST", .path = "/auth/forgot-password", .bodyKeys = {"email"}, .styleT = false};
        QTest::newRow("resetPassword") << OpCase{.call = op([] { return ApiService::resetPassword(QStringLiteral("a@b.c"), kCode, kPassword); }),
            .verb = "POST", .path = "/auth/reset-password", .bodyKeys = {"email", "code", "newPassword"}, .styleT = false};
        // The token is an argument of this call, hence AuthSent::Given. The rows with
        // AuthSent::Held use the token that ApiService keeps.
        QTest::newRow("changePassword") << OpCase{.call = op([] { return ApiService::changePassword(kGivenToken, kPassword, QStringLiteral("new-Secret-9")); }),
            .verb = "POST", .path = "/auth/change-password", .auth = AuthSent::Given, .bodyKeys = {"currentPassword", "newPassword"},
            .defaultText = "Error changing password"};
        // This call turns its failures into a map too, even the missing token and the time-out.
        // The expected text names the nominal 10 s although the fixture shortens the real wait, to
        // 3 s at the default scale of 0.3.
        QTest::newRow("deleteAccount") << OpCase{.call = op([] { return ApiService::deleteAccount(kPassword); }),
            .verb = "DELETE", .path = "/users/account", .auth = AuthSent::Held, .bodyKeys = {"password", "confirmation"},
            .noTokenText = "Not authenticated", .noTokenAsMap = true, .styleT = false, .timeoutSeconds = 10,
            .timeoutExpect = "Error deleting account: TimeoutException: no reply within 10 s"};
        // Shares verb, path and body keys with save2FACode. Only the values in the body tell the
        // two apart, and secondFactorBodies compares those.
        QTest::newRow("disable2FA") << OpCase{.call = op([] { return ApiService::disable2FA(); }),
            .verb = "PUT", .path = "/users/2fa", .auth = AuthSent::Held, .bodyKeys = {"twofa", "has_2fa_enabled"},
            .noTokenText = "Not authenticated", .defaultText = "2FA disable error", .timeoutSeconds = 10};
        QTest::newRow("save2FACode") << OpCase{.call = op([] { return ApiService::save2FACode(kCode); }),
            .verb = "PUT", .path = "/users/2fa", .auth = AuthSent::Held, .bodyKeys = {"twofa", "has_2fa_enabled"},
            .noTokenText = "Not authenticated", .defaultText = "2FA save error", .timeoutSeconds = 10};
    }

private Q_SLOTS:
    API_OP_TABLE_TESTS

    void loginTwoFactorResult()
    {
        ApiFixture f;
        // A token is held beforehand so that the checks at the end can tell a session left alone
        // from one that was replaced or cleared.
        f.signIn(QStringLiteral("old-token"));
        const QString session = ApiService::sessionId();
        // The reply carries a token and an unknown key on purpose: while the second factor is
        // outstanding, neither may reach the result and the token may not be stored.
        f.server.on("POST", ApiFixture::api("/auth/login"), Reply::json(200, obj({{"success", true}, {"requiresTwoFactor", true},
            {"username", "anna"}, {"accessToken", "should-not-be-taken"}, {"extra", 1}})));
        const QVariantMap r = await(ApiService::login(QStringLiteral("anna@example.com"), kPassword));
        // The result is built anew, not passed through: "accessToken" and "extra" are gone, and
        // "user" is put together from the e-mail given to login and the user name in the reply.
        // Comparing whole maps makes any additional key fail the test.
        QCOMPARE(r, obj({{"success", true}, {"requiresTwoFactor", true}, {"username", "anna"},
            {"user", obj({{"email", "anna@example.com"}, {"username", "anna"}, {"has_2fa_enabled", true}})}}));
        QCOMPARE(await(ApiService::getToken()), std::optional<QString>(QStringLiteral("old-token")));
        QCOMPARE(ApiService::sessionId(), session);
        QCOMPARE(f.server.lastRequest().jsonObject(), obj({{"email", "anna@example.com"}, {"password", kPassword}}));
    }

    void loginOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");      // "" = returns
        QTest::addColumn<QVariant>("tokenAfter");  // invalid: none held
        // The only row that ends with a token. The others start from a reset service and must
        // leave it without one.
        QTest::newRow("complete") << 200 << QByteArray(R"({"success":true,"accessToken":"new-tok","user":{"username":"anna"}})") << "" << QVariant("new-tok");
        // A refusal sent with status 200 is returned, not thrown, so a caller of login has to look
        // at "success" as well as catch exceptions.
        QTest::newRow("refused 200") << 200 << QByteArray(R"({"success":false,"message":"Wrong password"})") << "" << QVariant();
        QTest::newRow("no token in reply") << 200 << QByteArray(R"({"success":true})") << "" << QVariant();
        // An error status throws. The text is the server's message when there is one, and the
        // call's own default, as in the next row, when the body is an empty object.
        QTest::newRow("401 message") << 401 << QByteArray(R"({"message":"Invalid credentials"})") << "Exception: Invalid credentials" << QVariant();
        QTest::newRow("500 empty") << 500 << QByteArray("{}") << "Exception: Login error" << QVariant();
        // A reply without "success" counts as malformed, and its token is not taken although it is
        // present.
        QTest::newRow("success missing") << 200 << QByteArray(R"({"accessToken":"x"})") << "FormatException: " << QVariant();
    }
    void loginOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        QFETCH(QVariant, tokenAfter);
        ApiFixture f;
        f.server.on("POST", ApiFixture::api("/auth/login"), Reply::raw(status, body, "application/json"));
        // Opened after the fixture, so only the login is recorded. Only one LogCapture may live at
        // a time, because its lines and the previous handler are static.
        LogCapture log;
        // failureOf drops the returned map and keeps only the thrown text, so this test judges a
        // login by its failure text, the token and the log.
        const auto seen = failureOf(ApiService::login(QStringLiteral("anna"), kPassword));
        // Only the start of the text is compared, which lets the "FormatException: " row pass
        // whatever detail follows. An empty expected text means that nothing may be thrown.
        if (failure.isEmpty())
            QCOMPARE(seen, std::nullopt);
        else
            QVERIFY2(seen && seen->startsWith(failure), qPrintable(seen.value_or("none")));
        // An invalid QVariant in the row stands for no token, so its validity is the expected
        // answer of hasToken.
        QCOMPARE(ApiService::hasToken(), tokenAfter.isValid());
        if (tokenAfter.isValid()) {
            QCOMPARE(await(ApiService::getToken()), std::optional<QString>(tokenAfter.toString()));
            QVERIFY(!ApiService::sessionId().isEmpty());
        }
        // Who signs in, never anything of the password (not even its length).
        QVERIFY(log.joined().contains(QStringLiteral("POST /auth/login for anna")));
        QVERIFY(!log.joined().contains(QStringLiteral("length"), Qt::CaseInsensitive));
        log.verifyNoSecret({kPassword, QStringLiteral("new-tok")});
    }

    void verify2FATakesToken()
    {
        ApiFixture f;
        // A wrong code with status 200 comes back as a map, as with login, and must not start a
        // session.
        f.server.on("POST", ApiFixture::api("/auth/verify-2fa"), Reply::json(200, obj({{"success", false}, {"message", "Wrong code"}})));
        QCOMPARE(await(ApiService::verify2FA(QStringLiteral("anna"), kCode)).value("message"), QVariant("Wrong code"));
        QVERIFY(!ApiService::hasToken());
        // Registering the same verb and path again has to replace the earlier reply, since the
        // second call is expected to see success.
        f.server.on("POST", ApiFixture::api("/auth/verify-2fa"), Reply::json(200, obj({{"success", true}, {"accessToken", "t-2fa"}})));
        LogCapture log;
        await(ApiService::verify2FA(QStringLiteral("anna"), kCode));
        QCOMPARE(await(ApiService::getToken()), std::optional<QString>(QStringLiteral("t-2fa")));
        QCOMPARE(f.server.lastRequest().jsonObject(), obj({{"username", "anna"}, {"twoFactorCode", kCode}}));
        log.verifyNoSecret({kCode, QStringLiteral("t-2fa")});
    }

    void verifyLoginEmailCode_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("tokenTaken");
        // Unlike login and verify2FA, this call throws on "success": false even with status 200,
        // and uses its default text when the reply has no message.
        QTest::newRow("success false, no message") << QByteArray(R"({"success":false})") << "Exception: Invalid login code" << false;
        QTest::newRow("success false, message") << QByteArray(R"({"success":false,"message":"Expired"})") << "Exception: Expired" << false;
        QTest::newRow("success, no token") << QByteArray(R"({"success":true})") << "" << false;
        // A null token is treated like a missing one: the call succeeds and nothing is stored.
        QTest::newRow("success, null token") << QByteArray(R"({"success":true,"accessToken":null})") << "" << false;
        QTest::newRow("success, token") << QByteArray(R"({"success":true,"accessToken":"t-mail","refreshToken":"r"})") << "" << true;
    }
    void verifyLoginEmailCode()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        QFETCH(bool, tokenTaken);
        ApiFixture f;
        f.server.on("POST", ApiFixture::api("/auth/verify-login-email-code"), Reply::raw(200, body, "application/json"));
        const auto seen = failureOf(ApiService::verifyLoginEmailCode(QStringLiteral("anna"), kCode));
        // The whole text is compared here, not just its start, so the "Exception: " prefix has to
        // be in the row.
        QCOMPARE(seen, failure.isEmpty() ? std::nullopt : std::optional<QString>(failure));
        QCOMPARE(ApiService::hasToken(), tokenTaken);
        // The session id has to be present exactly when a token was taken, so the two are checked
        // side by side.
        QCOMPARE(ApiService::sessionId().isEmpty(), !tokenTaken);
    }

    void verifyEmail201StartsSession()
    {
        ApiFixture f;
        // Status 201 must count as success just like 200, and the token in such a reply starts a
        // session.
        f.server.on("POST", ApiFixture::api("/auth/verify-email"), Reply::json(201, obj({{"success", true}, {"accessToken", "t-mail"}})));
        await(ApiService::verifyEmail(QStringLiteral("a@b.c"), kCode));
        QCOMPARE(await(ApiService::getToken()), std::optional<QString>(QStringLiteral("t-mail")));
        QVERIFY(!ApiService::sessionId().isEmpty());
    }

    void checkUsernameBlank()
    {
        ApiFixture f;
        // Three blanks leave nothing after trimming, so the answer is made locally. The request
        // count of 0 below proves that the server was not asked.
        const QVariantMap r = await(ApiService::checkUsernameAvailability(QStringLiteral("   ")));
        QCOMPARE(r, obj({{"success", false}, {"available", false}, {"message", "Username is required"}}));
        QCOMPARE(f.server.requestCount(), 0);
    }

    void checkUsernameEncodedAndErrorText()
    {
        ApiFixture f;
        // "A/../X?y" is lower-cased and then encoded as a single path segment: each "/" becomes
        // %2F and "?" becomes %3F. Left raw, the dots could climb to another path and the "?"
        // would start a query, which the empty query below rules out.
        f.server.on("GET", ApiFixture::api("/auth/check-username/a%2F..%2Fx%3Fy"), Reply::json(409, obj({{"error", "Taken"}})));
        // The reply has no "message", so the text must come from its "error" key.
        QCOMPARE(failureOf(ApiService::checkUsernameAvailability(QStringLiteral("A/../X?y"))),
                 std::optional<QString>(QStringLiteral("Exception: Taken")));
        QCOMPARE(f.server.lastRequest().query, QString());
    }

    void registerBody()
    {
        ApiFixture f;
        f.server.on("POST", ApiFixture::api("/auth/register"), Reply::json(200, obj({{"success", true}})));
        LogCapture log;
        await(ApiService::registerUser(registration(false)));
        QVariantMap sent = f.server.lastRequest().jsonObject();
        QVERIFY(!sent.contains("profileImage"));
        // Both halves are needed: value() gives an invalid QVariant for a missing key, so a null
        // test alone could not tell a null that was sent from a key that was left out.
        QVERIFY(records::isNull(sent.value("latitude")) && sent.contains("latitude"));
        QVERIFY(records::isNull(sent.value("longitude")) && sent.contains("longitude"));
        QVERIFY(records::isNull(sent.value("phone")) && sent.contains("phone"));
        QCOMPARE(sent.value("birthdate"), QVariant("1990-03-07"));
        QCOMPARE(sent.value("family"), QVariant("Berg"));
        await(ApiService::registerUser(registration(true)));
        sent = f.server.lastRequest().jsonObject();
        QCOMPARE(sent.value("profileImage"), QVariant("data:image/png;base64,AAAA"));
        f.server.on("POST", ApiFixture::api("/auth/register"), Reply::json(400, obj({{"error", "Email taken"}})));
        QCOMPARE(failureOf(ApiService::registerUser(registration(false))), std::optional<QString>(QStringLiteral("Exception: Email taken")));
        // The capture has been open since before the first call, so this covers all three
        // registrations, the refused one included.
        log.verifyNoSecret({kPassword});
    }

    void passwordReset_data()
    {
        QTest::addColumn<int>("scenario");   // 0 ok, 1 refused with message, 2 refused empty, 3 html, 4 no connection
        QTest::addColumn<bool>("request");   // requestPasswordReset, else resetPassword
        QTest::addColumn<QVariantMap>("expected");
        // Shared by the html and no-connection rows: when no usable reply arrives, the caller gets
        // this general sentence without any technical detail.
        const QVariantMap fixed = ApiService::failureMap(QStringLiteral("An error occurred. Please try again."));
        // Gives ten rows, five scenarios for each of the two calls, named for example "request ok"
        // and "reset html". Only the default text differs between the calls.
        for (bool request : {true, false}) {
            const QString name = request ? QStringLiteral("request ") : QStringLiteral("reset ");
            const QString def = request ? QStringLiteral("Failed to send reset link") : QStringLiteral("Failed to reset password");
            QTest::newRow(qPrintable(name + "ok")) << 0 << request << obj({{"success", true}, {"message", "sent"}});
            QTest::newRow(qPrintable(name + "message")) << 1 << request << ApiService::failureMap(QStringLiteral("Unknown e-mail"));
            QTest::newRow(qPrintable(name + "default")) << 2 << request << ApiService::failureMap(def);
            QTest::newRow(qPrintable(name + "html")) << 3 << request << fixed;
            QTest::newRow(qPrintable(name + "no connection")) << 4 << request << fixed;
        }
    }
    void passwordReset()
    {
        QFETCH(int, scenario);
        QFETCH(bool, request);
        QFETCH(QVariantMap, expected);
        ApiFixture f;
        const QString path = ApiFixture::api(request ? "/auth/forgot-password" : "/auth/reset-password");
        if (scenario == 0) f.server.on("POST", path, Reply::json(200, obj({{"success", true}, {"message", "sent"}})));
        if (scenario == 1) f.server.on("POST", path, Reply::json(404, obj({{"success", false}, {"message", "Unknown e-mail"}})));
        // An empty object is valid JSON without a message, so the call's default text is expected.
        // The html body of scenario 3 cannot be parsed and leads to the general sentence.
        if (scenario == 2) f.server.on("POST", path, Reply::json(500, QVariantMap{}));
        if (scenario == 3) f.server.on("POST", path, Reply::raw(502, "<html></html>"));
        // Overrides the address the fixture has set, so nothing answers. It needs no undoing here,
        // because the fixture's destructor clears the base URL.
        if (scenario == 4) ApiService::setBaseUrlForTesting(FakeHttpServer::closedOrigin() + "/api");
        const QVariantMap r = request ? await(ApiService::requestPasswordReset(QStringLiteral("a@b.c")))
                                      : await(ApiService::resetPassword(QStringLiteral("a@b.c"), kCode, kPassword));
        QCOMPARE(r, expected);
    }

    void deleteAccount_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QVariantMap>("expected");
        QTest::addColumn<bool>("tokenHeld");
        // "success" and the text are supplied by the call, since the reply is an empty object and
        // only the status says that it worked.
        QTest::newRow("200 no message") << 200 << QByteArray("{}") << obj({{"success", true}, {"message", "Account deleted successfully"}}) << false;
        QTest::newRow("200 message") << 200 << QByteArray(R"({"message":"Bye"})") << obj({{"success", true}, {"message", "Bye"}}) << false;
        // A refused deletion keeps the user signed in. The next row shows that this holds for 401
        // too: a wrong password does not drop the token.
        QTest::newRow("403 no message") << 403 << QByteArray("{}") << ApiService::failureMap("Failed to delete account") << true;
        QTest::newRow("401 message") << 401 << QByteArray(R"({"message":"Wrong password"})") << ApiService::failureMap("Wrong password") << true;
    }
    void deleteAccount()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QVariantMap, expected);
        QFETCH(bool, tokenHeld);
        ApiFixture f;
        f.signIn(kToken);
        f.server.on("DELETE", ApiFixture::api("/users/account"), Reply::raw(status, body, "application/json"));
        LogCapture log;
        QCOMPARE(await(ApiService::deleteAccount(kPassword)), expected);
        QCOMPARE(ApiService::hasToken(), tokenHeld);
        // The confirmation word is added by the call itself and is not a parameter, so the exact
        // body is compared.
        QCOMPARE(f.server.lastRequest().jsonObject(), obj({{"password", kPassword}, {"confirmation", "DELETE_MY_ACCOUNT"}}));
        log.verifyNoSecret({kPassword, kToken});
    }

    void deleteAccountNonJson()
    {
        ApiFixture f;
        f.signIn(kToken);
        f.server.on("DELETE", ApiFixture::api("/users/account"), Reply::raw(500, "<html></html>"));
        const QVariantMap r = await(ApiService::deleteAccount(kPassword));
        QCOMPARE(r.value("success"), QVariant(false));
        // Here the kind of failure is passed on, in contrast to the password reset calls. Only the
        // start is compared, because the parser's own wording follows.
        QVERIFY(r.value("message").toString().startsWith(QStringLiteral("Error deleting account: FormatException: ")));
        QVERIFY(ApiService::hasToken());
    }

    void secondFactorBodies()
    {
        ApiFixture f;
        f.signIn(kToken);
        // One registered reply serves both calls below; lastRequest is read after each, before the
        // next call replaces it.
        f.server.on("PUT", ApiFixture::api("/users/2fa"), Reply::json(200, obj({{"success", true}})));
        LogCapture log;
        await(ApiService::disable2FA());
        // Switching off still sends both keys, with the flag false, while saving a code sends the
        // code and the flag true.
        QCOMPARE(f.server.lastRequest().jsonObject(), obj({{"twofa", ""}, {"has_2fa_enabled", false}}));
        await(ApiService::save2FACode(kCode));
        QCOMPARE(f.server.lastRequest().jsonObject(), obj({{"twofa", kCode}, {"has_2fa_enabled", true}}));
        log.verifyNoSecret({kCode, kToken});
    }
};

QTEST_GUILESS_MAIN(TstApiAccount)
#include "tst_api_account.moc"
