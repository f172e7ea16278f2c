// The restore at start and automatic sign-in, end to end through ApiService against the fake
// server: the choice sheet, the token path, the stored-credential paths and the password sheet.
#include <QJsonDocument>
#include "signin_fixture.h"

using namespace signintest;

namespace {

// The suffix that storage keys carry underneath DeviceStorage. Checks that read the credential
// store or preferences directly append it, as in "stored_password_desktop_unknown"; those going
// through stored() use the bare key.
const QString kAutoDevice = QStringLiteral("_desktop_unknown");

// Builds a token in three dot-separated parts of which only the middle one depends on the user
// name. The flow can read the name from it, but the last part is fixed text and not computed from
// the payload.
QString jwtFor(const QString& username)
{
    // The URL-safe alphabet without padding is the form a JWT uses; ordinary Base64 could put "+",
    // "/" or "=" into the token.
    const QByteArray payload = QJsonDocument::fromVariant(obj({{"username", username}, {"sid", "tok-stored-ddd"}}))
                                   .toJson(QJsonDocument::Compact)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") + QString::fromLatin1(payload) + QStringLiteral(".c2lnbmF0dXJl");
}

// Calls the button's callback directly, so no mouse position or finished animation is needed.
void pressOn(NuvexButton* button)
{
    // QVERIFY returns from this helper only. It marks the test as failed and prevents the null
    // access below, but the calling test goes on with its next line.
    QVERIFY(button);
    // An empty callback is how a disabled button shows itself; calling it would throw.
    QVERIFY2(button->params().onPressed, "button is disabled");
    button->params().onPressed();
}

// failure: the reader's error, thrown by the check instead of an answer.
void fakeBiometrics(bool enrolled, bool passes, const QString& failure = QString())
{
    // The values are captured by copy because the handler is called long after this function has
    // returned.
    engine::MethodChannel(QStringLiteral("granivo/local_auth"))
        .setMethodCallHandler([enrolled, passes, failure](const QString& method, const QVariant&) -> QCoro::Task<QVariant> {
            if (method == QLatin1String("isDeviceSupported")) co_return QVariant(true);
            // The device always counts as supported; a reader without a registered finger is
            // expressed by an empty list here.
            if (method == QLatin1String("getAvailableBiometrics"))
                co_return enrolled ? QVariant(QVariantList{QStringLiteral("fingerprint")}) : QVariant(QVariantList{});
            // A failure text takes precedence over passes. Without one, "authenticate" falls
            // through to the last line and answers with passes.
            if (method == QLatin1String("authenticate") && !failure.isEmpty())
                throw engine::ChannelError(QStringLiteral("NotAvailable"), failure);
            co_return QVariant(passes);
        });
}

// The start-up's share of the sign-in: biometrics, the stored sign-in, then the offer.
void restore(Fixture& f)
{
    // Each step is awaited before the next, because the offer depends on what the earlier two
    // found: whether a biometric button may appear, and which account is stored.
    await(f.flow.checkBiometricAvailability());
    await(f.flow.loadStoredCredentials());
    await(f.flow.tryAutoLogin());
    // Lets the work queued for the next frame run, so that the choice sheet, if there is one,
    // exists when restore() returns.
    drainEvents();
}

} // namespace

// Each slot builds its own Fixture, so stored data does not pass between them; the log does. Qt
// Test runs slots in declaration order, and logHoldsNoSecret needs the ones above it to have run,
// because it reads what they logged.
class TstSigninAuto : public QObject {
    Q_OBJECT
private slots:
    void restoreOffers_data();
    void restoreOffers();
    void storedPasswordStaysOutOfTheForm();
    void closingTheChoiceLeavesNothingHeld();
    void choiceButtons_data();
    void choiceButtons();
    void biometricTokenSignIn();
    void biometricNotPassed_data();
    void biometricNotPassed();
    void tokenSignInWithRefusedProfile();
    void tokenSignInReadsUser_data();
    void tokenSignInReadsUser();
    void tokenSecondFactorKeepsFreshToken();
    void storedCredentialsApplySecondFactorRule();
    void externalMarkerIsNeverSentAsPassword();
    void passwordSheetCancelSignsOutCompletely();
    void passwordSheetSignsIn();
    void passwordSheetWithSecondFactorKeepsTheSignIn();
    void logHoldsNoSecret();
    void outageKeepsTheStoredSignIn_data();
    void outageKeepsTheStoredSignIn();
    void googleAccountIsOfferedGoogle();
};

// An empty tokenKey means that no token is stored; otherwise it names the key the token is stored
// under, since either of two keys is enough for the offer.
void TstSigninAuto::restoreOffers_data()
{
    QTest::addColumn<bool>("autoLogin");
    QTest::addColumn<QString>("tokenKey");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("offered");
    QTest::newRow("enabled with access token") << true << "access_token" << "" << "" << true;
    QTest::newRow("enabled with only auth token") << true << "auth_token" << "" << "" << true;
    QTest::newRow("enabled with name and password") << true << "" << "ada" << "pw-Secret-77" << true;
    // A name alone cannot sign anyone in, so nothing is offered even with automatic sign-in
    // enabled.
    QTest::newRow("enabled with name only") << true << "" << "ada" << "" << false;
    // Everything needed is stored here, which shows that the flag by itself decides against the
    // offer.
    QTest::newRow("disabled with token") << false << "access_token" << "ada" << "pw-Secret-77" << false;
}

void TstSigninAuto::restoreOffers()
{
    QFETCH(bool, autoLogin);
    QFETCH(QString, tokenKey);
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(bool, offered);
    Fixture f;
    // The token argument stays empty because storeSession writes only "access_token"; the next
    // line stores it under the key the row asks for.
    f.storeSession(autoLogin, QString(), name, password);
    if (!tokenKey.isEmpty()) await(DeviceStorage::setString(tokenKey, QStringLiteral("tok-stored-ddd")));
    restore(f);
    QCOMPARE(!f.flow.choiceSheet.isNull(), offered);
    // A held token needs both an offer and a stored token. For "enabled with name and password"
    // this is true && false, so the sheet is open while autoLoginToken stays empty.
    QCOMPARE(f.flow.autoLoginToken.has_value(), offered && !tokenKey.isEmpty());
    // The stored token is not held before the user has passed the choice.
    QVERIFY(!ApiService::hasToken());
    // Restoring works from local storage alone; the server hears nothing until the user chooses.
    QCOMPARE(f.api.server.requestCount(), 0);
    QVERIFY(!f.host.s.isLoggedIn);
}

void TstSigninAuto::storedPasswordStaysOutOfTheForm()
{
    {
        // The inner scope ends this Fixture before the second one is built, as both install the
        // same process-wide store and preferences.
        Fixture f;
        f.storeSession(true, QString(), QStringLiteral("ada"), QStringLiteral("pw-Secret-77"));
        await(f.flow.loadStoredCredentials());
        QCOMPARE(f.host.username, QStringLiteral("ada"));
        QVERIFY(f.host.password.isEmpty());
    }
    // A name typed before the stored one is read is kept, not replaced.
    Fixture f;
    f.storeSession(true, QString(), QStringLiteral("ada"), QStringLiteral("pw-Secret-77"));
    // Set before loadStoredCredentials() runs, in the place where the form would hold what the
    // user typed.
    f.host.username = QStringLiteral("bert");
    await(f.flow.loadStoredCredentials());
    QCOMPARE(f.host.username, QStringLiteral("bert"));
}

void TstSigninAuto::closingTheChoiceLeavesNothingHeld()
{
    Fixture f;
    f.storeSession(true, QStringLiteral("tok-stored-ddd"), QStringLiteral("ada"), QStringLiteral("pw-Secret-77"));
    restore(f);
    QVERIFY(f.flow.choiceSheet);
    // Escape does not close it; the window-style close (a plain pop) does, and nothing follows.
    QTest::keyClick(f.flow.choiceSheet, Qt::Key_Escape);
    drainEvents();
    QVERIFY(f.flow.choiceSheet);
    // Closes the sheet without any of its buttons, so no choice reaches the flow.
    NuvexBottomSheet::hide(f.flow.choiceSheet);
    QVERIFY(Fixture::waitFor([&] { return f.flow.choiceSheet.isNull(); }));
    // What must not happen cannot be waited for, so a short pause gives any late follow-up the
    // time to show before the checks.
    QTest::qWait(30);
    QVERIFY(!ApiService::hasToken());
    QCOMPARE(f.api.server.requestCount(), 0);
    // Closing the sheet declines this one offer only; the stored account is still there for the
    // next start.
    QCOMPARE(f.stored(QStringLiteral("stored_username")), QStringLiteral("ada"));
}

void TstSigninAuto::choiceButtons_data()
{
    // enrolled is what the reader reports and biometricOn what the user has stored as a setting.
    // The rows vary them separately because the button needs both.
    QTest::addColumn<bool>("enrolled");
    QTest::addColumn<bool>("biometricOn");
    QTest::addColumn<bool>("twoFactor");
    QTest::newRow("password only") << true << false << false;
    QTest::newRow("biometric") << true << true << false;
    QTest::newRow("not enrolled") << false << true << false;
    QTest::newRow("second factor") << false << false << true;
}

void TstSigninAuto::choiceButtons()
{
    QFETCH(bool, enrolled);
    QFETCH(bool, biometricOn);
    QFETCH(bool, twoFactor);
    Fixture f;
    fakeBiometrics(enrolled, true);
    f.storeSession(true, QStringLiteral("tok-stored-ddd"), QStringLiteral("ada"), QString());
    // Written before restore(), which builds the sheet from the stored settings.
    await(DeviceStorage::setBool(QStringLiteral("biometric_enabled"), biometricOn));
    if (twoFactor) {
        // The second factor is recorded twice, as a general flag and as a list of accounts. The
        // list names "ada", the same account as the stored user name.
        await(f.prefs()->setBool(QStringLiteral("has_2fa_enabled"), true));
        await(f.prefs()->setStringList(QStringLiteral("has_2fa_enabled_accounts"), {QStringLiteral("ada")}));
    }
    restore(f);
    QVERIFY(f.flow.choiceSheet);
    // "biometric" gives true && true and shows the button; "password only" and "not enrolled" each
    // lack one half and must not show it.
    QCOMPARE(f.flow.choiceSheet->biometricButton() != nullptr, enrolled && biometricOn);
    QCOMPARE(f.flow.choiceSheet->twoFactorButton() != nullptr, twoFactor);
    // Password entry is offered in every row, so a user without a reader or a second factor still
    // has a way in.
    QVERIFY(f.flow.choiceSheet->passwordButton());
}

void TstSigninAuto::biometricTokenSignIn()
{
    Fixture f;
    fakeBiometrics(true, true);
    // Both a token and a password are stored, so the test also shows which of them the flow tries
    // first.
    f.storeSession(true, QStringLiteral("tok-stored-ddd"), QStringLiteral("ada"), QStringLiteral("pw-Secret-77"));
    await(DeviceStorage::setBool(QStringLiteral("biometric_enabled"), true));
    restore(f);
    QVERIFY(f.flow.choiceSheet);
    pressOn(f.flow.choiceSheet->biometricButton());
    // Waits for the banner as well as the session, so that the checks below see the sign-in after
    // it was announced and not just the moment the flag changed.
    QVERIFY(Fixture::waitFor([&] { return f.host.s.isLoggedIn && !f.host.banners.isEmpty(); }));
    // The first request is the profile read with the stored token, not a login with the password.
    QCOMPARE(f.api.server.requests().first().path, QStringLiteral("/api/users/profile"));
    QCOMPARE(f.api.server.requests().first().header("Authorization"), QByteArray("Bearer tok-stored-ddd"));
    // The display name comes from the server's profile, "Ada L", and not from the stored user name
    // "ada".
    QCOMPARE(f.host.s.userName, QStringLiteral("Ada L"));
    // The token is given up once used, so a later attempt cannot pick it up again from the flow.
    QVERIFY(!f.flow.autoLoginToken);
    // The stored sign-in is renewed without the form ever holding the password.
    QCOMPARE(f.creds->value(QStringLiteral("stored_password") + kAutoDevice), QStringLiteral("pw-Secret-77"));
    // The profile reply brings no new token, so the stored one is kept as it was.
    QCOMPARE(f.creds->value(QStringLiteral("access_token") + kAutoDevice), QStringLiteral("tok-stored-ddd"));
}

void TstSigninAuto::biometricNotPassed_data()
{
    QTest::addColumn<QString>("failure");   // none: the finger was not recognised
    QTest::addColumn<bool>("twoFactor");
    QTest::newRow("not recognised") << QString() << false;
    QTest::newRow("reader disconnected") << QStringLiteral("The fingerprint reader was disconnected") << false;
    QTest::newRow("not recognised, second factor on") << QString() << true;
}

// A check that does not pass says so in one sentence; nobody is signed in, the stored sign-in
// stays, and with a second factor its check follows.
void TstSigninAuto::biometricNotPassed()
{
    QFETCH(QString, failure);
    QFETCH(bool, twoFactor);
    Fixture f;
    // passes is false in every row. With a failure text the check throws instead of answering, and
    // both ways must end in the same banner.
    fakeBiometrics(true, false, failure);
    // No token is stored, so the second-factor row has to go through the stored password.
    f.storeSession(true, QString(), QStringLiteral("ada"), QStringLiteral("pw-Secret-77"));
    await(DeviceStorage::setBool(QStringLiteral("biometric_enabled"), true));
    if (twoFactor) {
        await(f.prefs()->setBool(QStringLiteral("has_2fa_enabled"), true));
        await(f.prefs()->setStringList(QStringLiteral("has_2fa_enabled_accounts"), {QStringLiteral("ada")}));
        // The reply carries a token, yet its has_2fa_enabled makes the flow ask for a code before
        // anyone is signed in.
        f.api.server.on("POST", apitest::ApiFixture::api("/auth/login"),
                        Reply::json(200, obj({{"success", true}, {"accessToken", "tok-login-aaa"},
                                              {"user", obj({{"username", "ada"}, {"has_2fa_enabled", true}})}})));
    }
    restore(f);
    QVERIFY(f.flow.choiceSheet && f.flow.choiceSheet->biometricButton());
    pressOn(f.flow.choiceSheet->biometricButton());
    QVERIFY(Fixture::waitFor([&] { return !f.host.banners.isEmpty(); }));
    // Comparing the whole list proves that there is exactly one banner and that the reader's own
    // error text is not shown in it.
    QCOMPARE(f.host.banners, QStringList{QStringLiteral("error: Failed to verify biometric authentication")});
    if (twoFactor) {
        QVERIFY(Fixture::waitFor([&] { return !f.flow.secondFactorSheet.isNull(); }));
        // A single login request is what opened the code sheet; the failed finger check adds no
        // other call.
        QCOMPARE(f.paths(), QStringList{QStringLiteral("POST /api/auth/login")});
    } else {
        // Gives a wrongly queued request the chance to be sent before the count is compared with
        // zero.
        drainEvents();
        QCOMPARE(f.api.server.requestCount(), 0);
    }
    QVERIFY(!f.host.s.isLoggedIn);
    // Failing the finger check costs the user nothing stored, so the next start can offer the same
    // choices.
    QCOMPARE(f.stored(QStringLiteral("stored_password")), QStringLiteral("pw-Secret-77"));
}

void TstSigninAuto::tokenSignInReadsUser_data()
{
    // The column is a QVariant because the rows send different JSON types for the same field: an
    // object, null and text.
    QTest::addColumn<QVariant>("user");
    QTest::addColumn<QString>("name");   // "-": nobody signed in
    // Both fields are present here, and the name wins over the user name.
    QTest::newRow("own name") << QVariant(obj({{"username", "ada"}, {"name", "Countess"}})) << "Countess";
    QTest::newRow("name from its parts") << QVariant(obj({{"username", "ada"}, {"firstname", "Ada"}, {"lastname", "Byron"}}))
                                         << "Ada Byron";
    // Sends the key with a JSON null, which is a different reply from one that leaves "user" out.
    QTest::newRow("user null") << QVariant::fromValue(nullptr) << "-";
    QTest::newRow("user is text") << QVariant(QStringLiteral("ada")) << "-";
}

// The stored token's profile read opens the session only with a user record, named by its parts
// when it has no name.
void TstSigninAuto::tokenSignInReadsUser()
{
    QFETCH(QVariant, user);
    QFETCH(QString, name);
    Fixture f;
    // Registered after the Fixture was built, so it replaces the default profile reply.
    f.api.server.on("GET", apitest::ApiFixture::api("/users/profile"), Reply::json(200, obj({{"user", user}})));
    f.storeSession(true, QStringLiteral("tok-stored-ddd"), QStringLiteral("ada"), QString());
    // The same token is stored under both keys, as the restore accepts either of them.
    await(DeviceStorage::setString(QStringLiteral("auth_token"), QStringLiteral("tok-stored-ddd")));
    restore(f);
    QVERIFY(f.flow.autoLoginToken);
    // Calls the token path directly, without a button, so the choice sheet is still open while it
    // runs.
    await(f.flow.performTokenAutoLogin(*f.flow.autoLoginToken, f.flow.autoLoginProvider));
    // Waiting for isLoggedIn alone would time out in the "-" rows. There, the end shows in the
    // flow dropping its token, so either result counts once the host is no longer busy.
    QVERIFY(Fixture::waitFor([&] { return !f.host.authenticating && (f.host.s.isLoggedIn || !f.flow.autoLoginToken); }));
    QCOMPARE(f.host.s.isLoggedIn, name != QLatin1String("-"));
    if (f.host.s.isLoggedIn)
        QCOMPARE(f.host.s.userName, name);
    else
        QVERIFY(!ApiService::hasToken());
}

void TstSigninAuto::tokenSignInWithRefusedProfile()
{
    Fixture f;
    // A 401 is the server's refusal of the token, in contrast to a connection that fails, and is
    // what permits deleting the stored tokens.
    f.api.server.on("GET", apitest::ApiFixture::api("/users/profile"), Reply::json(401, obj({{"message", "jwt expired"}})));
    f.storeSession(true, QStringLiteral("tok-stored-ddd"), QStringLiteral("ada"), QString());
    await(DeviceStorage::setString(QStringLiteral("auth_token"), QStringLiteral("tok-stored-ddd")));
    restore(f);
    QVERIFY(f.flow.autoLoginToken);
    await(f.flow.performTokenAutoLogin(*f.flow.autoLoginToken, f.flow.autoLoginProvider));
    // Both conditions are needed: a dropped token alone could be seen while the flow is still
    // clearing storage.
    QVERIFY(Fixture::waitFor([&] { return !f.host.authenticating && !f.flow.autoLoginToken; }));
    QVERIFY(!f.host.s.isLoggedIn);
    QVERIFY(!ApiService::hasToken());
    // An expired session ends quietly, since the user did nothing that calls for an error message.
    QVERIFY(f.host.banners.isEmpty());
    // Both keys must go. If one stayed, the next start could offer the refused token again, as
    // either key is enough.
    QCOMPARE(f.stored(QStringLiteral("access_token")), QStringLiteral("<none>"));
    QCOMPARE(f.stored(QStringLiteral("auth_token")), QStringLiteral("<none>"));
    QVERIFY(!f.storedFlag(QStringLiteral("auto_login_enabled")));
    QCOMPARE(f.stored(QStringLiteral("stored_username")), QStringLiteral("ada"));
    // The next start offers nothing, although the user name remains.
    NuvexBottomSheet::hide(f.flow.choiceSheet);
    QVERIFY(Fixture::waitFor([&] { return f.flow.choiceSheet.isNull(); }));
    restore(f);
    QVERIFY(f.flow.choiceSheet.isNull());
}

void TstSigninAuto::tokenSecondFactorKeepsFreshToken()
{
    Fixture f;
    // The token names "ada" while storage names "someone-else", so the user name in the later
    // request shows which of the two the flow trusted.
    const QString stored = jwtFor(QStringLiteral("ada"));
    f.storeSession(true, stored, QStringLiteral("someone-else"), QString());
    await(f.prefs()->setBool(QStringLiteral("has_2fa_enabled"), true));
    // Listed under the stored name, because the second-factor button is decided before the token's
    // own claim plays a part.
    await(f.prefs()->setStringList(QStringLiteral("has_2fa_enabled_accounts"), {QStringLiteral("someone-else")}));
    // The reply has a token but no user record, so the flow must read the profile again to learn
    // who signed in.
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/verify-2fa"),
                    Reply::json(200, obj({{"success", true}, {"accessToken", "tok-fresh-ggg"}})));
    restore(f);
    QVERIFY(f.flow.choiceSheet && f.flow.choiceSheet->twoFactorButton());
    pressOn(f.flow.choiceSheet->twoFactorButton());
    QVERIFY(Fixture::waitFor([&] { return !f.flow.secondFactorSheet.isNull(); }));
    // The stored session's profile read opens the server's check; the token is not held after it.
    QCOMPARE(f.api.server.requests().first().path, QStringLiteral("/api/users/profile"));
    QCOMPARE(f.api.server.requests().first().header("Authorization"), QByteArray("Bearer ") + stored.toUtf8());
    // The profile read needed the old token only for that one request; while the code is open, no
    // request may go out as a signed-in user.
    QVERIFY(!ApiService::hasToken());
    QVERIFY(!f.host.s.isLoggedIn);
    // Entering the full code is enough; the test presses no button, and the sheet submits it by
    // itself.
    f.flow.secondFactorSheet->codeController()->setText(QStringLiteral("87654321"));
    QVERIFY(Fixture::waitFor([&] { return f.host.s.isLoggedIn; }));
    // Requests arrive as 0: profile with the stored token, 1: the code check, 2: profile with the
    // fresh token. Logging in comes after all three, so the indexes exist here.
    const auto verify = f.api.server.requests().at(1);
    QCOMPARE(verify.jsonObject().value("username").toString(), QStringLiteral("ada"));   // the token's claim
    QCOMPARE(verify.jsonObject().value("twoFactorCode").toString(), QStringLiteral("87654321"));
    QCOMPARE(f.api.server.requests().at(2).path, QStringLiteral("/api/users/profile"));
    QCOMPARE(f.api.server.requests().at(2).header("Authorization"), QByteArray("Bearer tok-fresh-ggg"));
    // The session keeps the token from the code check, not the stored one it started with.
    QCOMPARE(f.host.s.accessToken, QStringLiteral("tok-fresh-ggg"));
    // This token is built at run time and is not in the list from secrets(), so it needs its own
    // check.
    sharedLog().verifyNoSecret({stored});
}

void TstSigninAuto::storedCredentialsApplySecondFactorRule()
{
    Fixture f;
    fakeBiometrics(true, true);
    // Without a token the biometric choice has to post the stored name and password.
    f.storeSession(true, QString(), QStringLiteral("ada"), QStringLiteral("pw-Secret-77"));
    await(DeviceStorage::setBool(QStringLiteral("biometric_enabled"), true));
    // The login succeeds and returns a token. The account's has_2fa_enabled must still hold back
    // the session, or the stored password would get around the second factor.
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/login"),
                    Reply::json(200, obj({{"success", true}, {"accessToken", "tok-login-aaa"},
                                          {"user", obj({{"username", "ada"}, {"has_2fa_enabled", true}})}})));
    restore(f);
    pressOn(f.flow.choiceSheet->biometricButton());
    QVERIFY(Fixture::waitFor([&] { return !f.flow.secondFactorSheet.isNull(); }));
    QVERIFY(!f.host.s.isLoggedIn);
    QVERIFY(!ApiService::hasToken());
    // The stored password goes to the server unchanged, although it was never put into the form.
    QCOMPARE(f.api.server.requests().first().jsonObject().value("password").toString(), QStringLiteral("pw-Secret-77"));
}

void TstSigninAuto::externalMarkerIsNeverSentAsPassword()
{
    Fixture f;
    QStringList launched;
    engine::MethodChannel(QStringLiteral("granivo/url_launcher"))
        .setMethodCallHandler([&](const QString& method, const QVariant& args) -> QCoro::Task<QVariant> {
            // Only "launch" is recorded. Other calls on this channel are answered with true as
            // well, so a preliminary question does not stop the launch.
            if (method == QLatin1String("launch")) launched << args.toMap().value("url").toString();
            co_return QVariant(true);
        });
    // The text in the password field marks an account without a password; it is not something to
    // log in with.
    f.storeSession(true, QString(), QStringLiteral("gina@example.com"), QStringLiteral("GOOGLE_AUTH"));
    await(f.flow.show2FALoginForAutoLogin());
    // Zero requests proves that the marker was not posted to the login route, not even in a failed
    // attempt.
    QCOMPARE(f.api.server.requestCount(), 0);
    QCOMPARE(launched.size(), 1);
    QVERIFY(launched.first().startsWith(ApiService::baseUrl() + QStringLiteral("/auth/google-login?state=")));
    // The flow remembers that it is waiting for the browser; nobody is signed in yet at this
    // point.
    QVERIFY(f.flow.browserSignInPending());
}

void TstSigninAuto::passwordSheetCancelSignsOutCompletely()
{
    Fixture f;
    // Token, name and password are all stored, so there is something of each kind for the sign-out
    // to remove.
    f.storeSession(true, QStringLiteral("tok-stored-ddd"), QStringLiteral("ada"), QStringLiteral("pw-Secret-77"));
    await(f.prefs()->setString(QStringLiteral("dismissed_order_ids_ada"), QStringLiteral("[]")));
    restore(f);
    pressOn(f.flow.choiceSheet->passwordButton());
    QVERIFY(Fixture::waitFor([&] { return !f.flow.passwordSheet.isNull(); }));
    pressOn(f.flow.passwordSheet->cancelButton());
    // The move to the first page is taken as the sign that the sign-out has run, and a count of
    // one also shows it did not run twice.
    QVERIFY(Fixture::waitFor([&] { return f.host.firstPageMoves == 1; }));
    QVERIFY(!f.host.s.isLoggedIn);
    QVERIFY(f.host.username.isEmpty());
    QVERIFY(!ApiService::hasToken());
    QCOMPARE(f.stored(QStringLiteral("stored_username")), QStringLiteral("<none>"));
    // Looks at the whole credential store instead of single keys, so an entry left under another
    // name would be noticed too.
    QVERIFY(f.creds->keys().isEmpty());
    // The account's hidden orders stay for its next sign-in.
    QVERIFY(f.prefs()->containsKey(QStringLiteral("dismissed_order_ids_ada")));
    // Cancelling is purely local: the stored token is deleted without being used for a request.
    QCOMPARE(f.api.server.requestCount(), 0);
}

void TstSigninAuto::passwordSheetSignsIn()
{
    Fixture f;
    f.storeSession(true, QString(), QStringLiteral("ada"), QStringLiteral("old-password"));
    // A queued reply is used once and before the standing one below, so the first attempt gets the
    // 401 and the second the success.
    f.api.server.enqueue("POST", apitest::ApiFixture::api("/auth/login"), Reply::json(401, obj({{"message", "Wrong password"}})));
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/login"),
                    Reply::json(200, obj({{"success", true}, {"accessToken", "tok-login-aaa"},
                                          {"user", obj({{"username", "ada"}, {"name", "Ada L"}, {"email", "ada@example.com"}})}})));
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/send-login-email-code"), Reply::json(200, obj({{"success", true}})));
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/verify-login-email-code"),
                    Reply::json(200, obj({{"success", true}, {"accessToken", "tok-code-bbb"}, {"refreshToken", "refresh-fff"}})));
    restore(f);
    pressOn(f.flow.choiceSheet->passwordButton());
    QVERIFY(Fixture::waitFor([&] { return !f.flow.passwordSheet.isNull(); }));
    // The spaces around the password are there on purpose: the request checked further down must
    // contain "pw-Secret-77" without them.
    f.flow.passwordSheet->passwordController()->setText(QStringLiteral(" pw-Secret-77 "));
    f.flow.passwordSheet->pressSignIn();
    // The request is counted before its reply has been handled, so the test also waits until the
    // sheet is no longer busy and can be pressed again.
    QVERIFY(Fixture::waitFor([&] { return f.api.server.requestCount() == 1 && !f.flow.passwordSheet->isBusy(); }));
    QVERIFY(!f.host.s.isLoggedIn);
    QVERIFY(f.flow.passwordSheet);   // stays open for another try
    // Nothing is typed again, so the sheet must have kept the text through the failed attempt.
    f.flow.passwordSheet->pressSignIn();

    // The right password leads to the e-mailed code, as at the sign-in with the form: no session
    // and no token yet, and what is stored for the next start stays.
    QVERIFY(Fixture::waitFor([&] { return f.flow.emailCodeSheet && f.flow.passwordSheet.isNull(); }));
    // Skips entry 0, the refused login, and takes the two that follow: the accepted login and the
    // request for the code.
    QCOMPARE(f.paths().mid(1, 2), (QStringList{"POST /api/auth/login", "POST /api/auth/send-login-email-code"}));
    // The login field is called "email" but takes the account's user name as well.
    QCOMPARE(f.api.server.requests().at(1).jsonObject().value("email").toString(), QStringLiteral("ada"));
    QCOMPARE(f.api.server.requests().at(1).jsonObject().value("password").toString(), QStringLiteral("pw-Secret-77"));
    QCOMPARE(f.api.server.requests().at(2).jsonObject().value("username").toString(), QStringLiteral("ada"));
    QVERIFY(!f.host.s.isLoggedIn);
    QVERIFY(!ApiService::hasToken());
    QCOMPARE(f.stored(QStringLiteral("stored_username")), QStringLiteral("ada"));

    // As with the second factor, setting the complete code submits it without a button.
    f.flow.emailCodeSheet->codeController()->setText(QStringLiteral("12345678"));
    QVERIFY(Fixture::waitFor([&] { return f.host.s.isLoggedIn; }));
    // The login reply's "tok-login-aaa" was only a step on the way; the session must hold the
    // token issued for the code.
    QCOMPARE(f.host.s.accessToken, QStringLiteral("tok-code-bbb"));
    // The password that worked is the one kept for the next start.
    QVERIFY(Fixture::waitFor([&] { return f.creds->value(QStringLiteral("stored_password") + kAutoDevice) == QStringLiteral("pw-Secret-77"); }));
}

// The restart's password with the account's second factor keeps the sign-in as every other
// path does: the sheet closing for the code forgets nothing, and the next start is offered it.
void TstSigninAuto::passwordSheetWithSecondFactorKeepsTheSignIn()
{
    Fixture f;
    f.storeSession(true, QString(), QStringLiteral("ada"), QStringLiteral("pw-Secret-77"));
    // This reply has no token at all, only the demand for a second factor, unlike the replies
    // elsewhere that send a token together with has_2fa_enabled.
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/login"),
                    Reply::json(200, obj({{"success", true}, {"requiresTwoFactor", true}, {"username", "ada"}})));
    // The flag arrives as the number 1 instead of true, so the flow has to accept both forms.
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/verify-2fa"),
                    Reply::json(200, obj({{"success", true}, {"accessToken", "tok-2fa-ccc"},
                                          {"user", obj({{"username", "ada"}, {"name", "Ada L"}, {"email", "ada@example.com"},
                                                        {"has_2fa_enabled", qint64(1)}})}})));
    // The log is shared by all slots, and earlier ones may have logged a full sign-out.
    // Remembering its length limits the searches below to this test's lines.
    const qsizetype logMark = sharedLog().lines().size();
    restore(f);
    pressOn(f.flow.choiceSheet->passwordButton());
    QVERIFY(Fixture::waitFor([&] { return !f.flow.passwordSheet.isNull(); }));
    f.flow.passwordSheet->passwordController()->setText(QStringLiteral("pw-Secret-77"));
    f.flow.passwordSheet->pressSignIn();
    // The password sheet closes by itself to make room for the code, which must not be taken for
    // the user cancelling it.
    QVERIFY(Fixture::waitFor([&] { return f.flow.secondFactorSheet && f.flow.passwordSheet.isNull(); }));
    // Runs whatever the closing sheet has queued, so that a mistaken sign-out would show in the
    // checks that follow.
    drainEvents();
    // Nothing was forgotten while the code is asked for.
    QCOMPARE(f.stored(QStringLiteral("stored_username")), QStringLiteral("ada"));
    // Reads the preferences directly, hence the device suffix on the key; a missing value counts
    // as false and fails the check.
    QVERIFY(f.prefs()->getBool(QStringLiteral("auto_login_enabled") + kAutoDevice).value_or(false));
    QVERIFY(!sharedLog().lines().mid(logMark).join(QLatin1Char('\n')).contains(QStringLiteral("COMPLETE LOGOUT")));

    f.flow.secondFactorSheet->codeController()->setText(QStringLiteral("12345678"));
    QVERIFY(Fixture::waitFor([&] { return f.host.s.isLoggedIn; }));
    // Saving continues after the session is open, so the stored token is waited for instead of
    // compared at once.
    QVERIFY(Fixture::waitFor([&] { return f.creds->value(QStringLiteral("access_token") + kAutoDevice) == QStringLiteral("tok-2fa-ccc"); }));
    QCOMPARE(f.creds->value(QStringLiteral("stored_password") + kAutoDevice), QStringLiteral("pw-Secret-77"));
    QVERIFY(f.prefs()->getBool(QStringLiteral("auto_login_enabled") + kAutoDevice).value_or(false));
    QCOMPARE(f.stored(QStringLiteral("stored_username")), QStringLiteral("ada"));
    // Checks that saving was not skipped on the way, which the stored values alone could hide, as
    // most of them were there before.
    QVERIFY(!sharedLog().lines().mid(logMark).join(QLatin1Char('\n')).contains(QStringLiteral("skipping save")));
}

void TstSigninAuto::logHoldsNoSecret()
{
    // An empty capture would pass the search below without proving anything, so a minimum number
    // of lines is required first.
    QVERIFY(sharedLog().lines().size() > 20);
    // "old-password" is used by a single test and is not part of secrets(), so it is added here.
    sharedLog().verifyNoSecret(secrets() + QStringList{QStringLiteral("old-password")});
}

// Creates the application object the widgets need and runs the slots. Those defined further down
// take part too, as the class already declares them.
QTEST_MAIN(TstSigninAuto)
#include "tst_signin_auto.moc"

void TstSigninAuto::outageKeepsTheStoredSignIn_data()
{
    // The text selects which button of the choice sheet is pressed; combined with refused it gives
    // all four cases.
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("refused");   // the server refused the stored session (else: no answer)
    QTest::newRow("second factor, server down") << "2fa" << false;
    QTest::newRow("second factor, session refused") << "2fa" << true;
    QTest::newRow("biometric, server down") << "biometric" << false;
    QTest::newRow("biometric, session refused") << "biometric" << true;
}

// Only the server's refusal ends a stored sign-in. A connection that fails says so and keeps the
// tokens and automatic sign-in for the next try, and never posts the stored password instead.
void TstSigninAuto::outageKeepsTheStoredSignIn()
{
    QFETCH(QString, choice);
    QFETCH(bool, refused);
    Fixture f;
    fakeBiometrics(true, true);
    // Dropping the connection leaves the request without any status, whereas the 401 is an answer.
    // The flow must tell the two apart.
    f.api.server.on("GET", apitest::ApiFixture::api("/users/profile"),
                    refused ? Reply::json(401, obj({{"message", "jwt expired"}})) : Reply::dropConnection());
    // The login route would work in every row, so in the outage rows a wrongly posted password
    // would succeed and show up in paths().
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/login"),
                    Reply::json(200, obj({{"success", true}, {"requiresTwoFactor", true}, {"username", "ada"}})));
    f.storeSession(true, jwtFor(QStringLiteral("ada")), QStringLiteral("ada"), QStringLiteral("pw-Secret-77"));
    await(DeviceStorage::setBool(QStringLiteral("biometric_enabled"), true));
    // The second factor is recorded in all rows, not just the "2fa" ones, so both buttons are on
    // the sheet each time.
    await(f.prefs()->setBool(QStringLiteral("has_2fa_enabled"), true));
    await(f.prefs()->setStringList(QStringLiteral("has_2fa_enabled_accounts"), {QStringLiteral("ada")}));
    restore(f);
    QVERIFY(f.flow.choiceSheet);
    pressOn(choice == QLatin1String("2fa") ? f.flow.choiceSheet->twoFactorButton() : f.flow.choiceSheet->biometricButton());
    if (refused) {
        // Removing the refused token is common to both choices and is awaited first; what follows
        // it differs.
        QVERIFY(Fixture::waitFor([&] { return f.stored(QStringLiteral("access_token")) == QLatin1String("<none>"); }));
        if (choice == QLatin1String("2fa")) {
            // The stored password opens the second factor instead.
            QVERIFY(Fixture::waitFor([&] { return f.paths().contains(QStringLiteral("POST /api/auth/login")); }));
        } else {
            // With biometrics, the refusal turns automatic sign-in off.
            QVERIFY(Fixture::waitFor([&] { return !f.storedFlag(QStringLiteral("auto_login_enabled")); }));
        }
        // The remaining checks describe an outage, where everything stored must survive, and would
        // be wrong after a refusal.
        return;
    }
    QVERIFY(Fixture::waitFor([&] { return !f.host.banners.isEmpty(); }));
    // The text is taken from the localizations, so rewording the message does not break the test,
    // while a second banner would.
    QCOMPARE(f.host.banners, QStringList{QStringLiteral("error: ") + AppLocalizations::of(nullptr).connectionError()});
    // Lets any follow-up to the failed request run before the test claims that no login was
    // posted.
    drainEvents();
    QVERIFY(!f.paths().contains(QStringLiteral("POST /api/auth/login")));
    // jwtFor() gives the same text for the same name, so calling it again yields the token that
    // was stored.
    QCOMPARE(f.stored(QStringLiteral("access_token")), jwtFor(QStringLiteral("ada")));
    QCOMPARE(f.stored(QStringLiteral("stored_password")), QStringLiteral("pw-Secret-77"));
    QVERIFY(f.storedFlag(QStringLiteral("auto_login_enabled")));
    QVERIFY(!f.host.s.isLoggedIn);
    // The host must be free again, or the page would stay busy after a failed attempt.
    QVERIFY(!f.host.authenticating);
    QVERIFY(!ApiService::hasToken());
}

// A Google account's stored sign-in has no password: the restart offers Google again.
void TstSigninAuto::googleAccountIsOfferedGoogle()
{
    Fixture f;
    // Held jointly by the test and the handler, so a handler that outlives this function still
    // writes to a valid list.
    auto launched = std::make_shared<QStringList>();
    engine::MethodChannel(QStringLiteral("granivo/url_launcher"))
        .setMethodCallHandler([launched](const QString& method, const QVariant& args) -> QCoro::Task<QVariant> {
            if (method == QLatin1String("launch")) *launched << args.toMap().value("url").toString();
            co_return QVariant(true);
        });
    f.storeSession(true, QString(), QStringLiteral("gina@example.com"), QStringLiteral("GOOGLE_AUTH"));
    // Stored next to the marker in the password field, as a Google sign-in records itself in both
    // places.
    await(DeviceStorage::setBool(QStringLiteral("is_google_login"), true));
    restore(f);
    QVERIFY(f.flow.choiceSheet);
    // Password entry would lead nowhere for this account, so its button is left out, unlike for an
    // account with a password.
    QVERIFY(!f.flow.choiceSheet->passwordButton());
    QVERIFY(f.flow.choiceSheet->googleButton());
    pressOn(f.flow.choiceSheet->googleButton());
    QVERIFY(Fixture::waitFor([&] { return launched->size() == 1; }));
    QVERIFY(launched->first().startsWith(ApiService::baseUrl() + QStringLiteral("/auth/google-login?state=")));
    // The sign-in page is handed to the browser as an address, so the app itself sends no request
    // to the server.
    QVERIFY(f.api.server.requests().isEmpty());
}
