// Password sign-in with the e-mailed code or the second factor, the browser sign-in's callback
// links and sign-out, end to end through ApiService against the fake server.
#include <QJsonDocument>
#include "signin_fixture.h"

#include <QLineEdit>

#include <QCoro/QCoroSignal>

#include "signin/email_verification_sheet.h"
#include "signin/password_reset_modal.h"
#include "signin/registration_wizard.h"
#include "toolkit/haptics.h"
#include "toolkit/image_loader.h"

using namespace signintest;

namespace {

// The storage tests append this suffix to a bare key: stored_password is looked up as
// stored_password_desktop_unknown. The sign-out test also uses it the other way round, to
// recognise device keys by their ending. Keys checked without it, such as has_2fa_enabled, are
// separate entries.
const QString kDevice = QStringLiteral("_desktop_unknown");

// The flag comes back as the integer 1 when set and as a boolean false when not, so the tests
// built on this reply cover both forms. The token differs from the one each code step returns,
// which lets a test tell which reply a session was opened with.
QVariantMap loginReply(bool has2fa)
{
    return obj({{"success", true},
                {"accessToken", "tok-login-aaa"},
                {"user", obj({{"username", "ada"}, {"email", "ada@example.com"}, {"name", "Ada L"},
                              {"has_2fa_enabled", has2fa ? QVariant(qint64(1)) : QVariant(false)}})}});
}

// Calls the handler directly, with no mouse event, so it works without the button being visible or
// laid out. A null handler means disabled. The checks return from this helper alone: after a
// failure here the calling test still runs its next line.
void invokeOnPressed(NuvexButton* button)
{
    QVERIFY(button);
    QVERIFY2(button->params().onPressed, "button is disabled");
    button->params().onPressed();
}

// The JSON is percent-encoded twice, so one round of decoding by a URL parser still leaves encoded
// text. An opening brace becomes %7B in the first pass and %257B in the second, because the
// percent sign itself is encoded again.
QString dataLink(const QVariantMap& payload)
{
    const QByteArray json = QJsonDocument::fromVariant(payload).toJson(QJsonDocument::Compact);
    const QString once = QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(json)));
    return QStringLiteral("granivo://auth/callback?data=") + QString::fromLatin1(QUrl::toPercentEncoding(once));
}

// The same payload in plain Base64 rather than percent-encoding. The address differs too: here
// auth-callback is the host, while the other link forms use the host auth with the path /callback,
// so the flow has to accept both spellings.
QString base64Link(const QVariantMap& payload)
{
    const QByteArray json = QJsonDocument::fromVariant(payload).toJson(QJsonDocument::Compact);
    return QStringLiteral("granivo://auth-callback?data=") + QString::fromLatin1(json.toBase64());
}

// Both switches leave their key out of the user map instead of setting it to false or to empty
// text. With both off the user holds just an e-mail address and a name. The token and the refresh
// token are present in each variant, also when a second factor is still owed.
QVariantMap linkPayload(bool has2fa, bool withUsername)
{
    QVariantMap user = obj({{"email", "gina@example.com"}, {"name", "Gina"}});
    if (withUsername) user.insert(QStringLiteral("username"), QStringLiteral("gina"));
    if (has2fa) user.insert(QStringLiteral("has_2fa_enabled"), qint64(1));
    return obj({{"success", true}, {"accessToken", "tok-link-eee"}, {"refreshToken", "refresh-fff"}, {"user", user}});
}

// The reader behind the local-auth channel: recognises the finger or not, fails, or waits for a
// finger until the check is stopped.
class FakeReader : public QObject {
    Q_OBJECT
public:
    // The mode decides how a check ends: Recognised and NotRecognised answer true and false,
    // Disconnected throws a channel error, and Waits suspends until stopAuthentication arrives.
    enum Mode { Recognised, NotRecognised, Disconnected, Waits };
    Mode mode = Recognised;
    bool waiting = false;
    int stops = 0;

    // Registers the handler on the channel, replacing what answered there before. The handler
    // holds a QPointer rather than the bare object because the registration can outlast the fake,
    // which the tests create on the stack.
    void install()
    {
        engine::MethodChannel(QStringLiteral("granivo/local_auth"))
            .setMethodCallHandler([reader = QPointer<FakeReader>(this)](const QString& method,
                                                                       const QVariant&) -> QCoro::Task<QVariant> {
                QPointer<FakeReader> r = reader;
                // Once the fake is destroyed a late call gets a plain false, as for a finger that
                // was not recognised.
                if (!r) co_return QVariant(false);
                if (method == QLatin1String("stopAuthentication")) {
                    ++r->stops;
                    // The old value is saved before the flag is cleared, as it decides both
                    // whether the signal is sent and what the call returns. Clearing comes before
                    // the signal, so code resumed by stopped() already sees a reader that is no
                    // longer waiting.
                    const bool wasWaiting = r->waiting;
                    r->waiting = false;
                    if (wasWaiting) Q_EMIT r->stopped();
                    co_return QVariant(wasWaiting);
                }
                if (r->mode == Disconnected)
                    throw engine::ChannelError(QStringLiteral("NotAvailable"),
                                               QStringLiteral("The fingerprint reader was disconnected"));
                if (r->mode == Waits) {
                    // Set before suspending, so a test can poll it to learn that the check is
                    // under way. After the wait the coroutine returns at once without touching the
                    // fake again.
                    r->waiting = true;
                    co_await qCoro(r.data(), &FakeReader::stopped);
                    co_return QVariant(false);
                }
                co_return QVariant(r->mode == Recognised);
            });
    }

Q_SIGNALS:
    void stopped();
};

// Every banner shown while it lives: at the fixture's time factor a banner stays a few
// milliseconds, too short to poll.
class BannerLog : public QObject {
public:
    // Installed on the application object, the filter sees the events of all the widgets in this
    // thread, so a banner is caught whichever window it appears in. It has to exist before the
    // action whose banner is expected.
    BannerLog() { QCoreApplication::instance()->installEventFilter(this); }
    ~BannerLog() override { QCoreApplication::instance()->removeEventFilter(this); }
    QStringList messages;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The text is taken at the moment of the Show event, so messages keeps the order of
        // appearance and holds a banner's text after the widget has gone. A banner shown twice is
        // listed twice.
        if (event->type() == QEvent::Show)
            if (const auto* banner = qobject_cast<const TopNotificationWidget*>(watched)) messages << banner->message();
        // False lets the event travel on, so watching does not change how the banner behaves.
        return false;
    }
};

// Starts "Continue with Google" with a launcher that only records; returns the state the page's
// address carries.
QString startBrowserSignIn(Fixture& f)
{
    // Shared ownership is needed because the handler stays registered on the channel after this
    // function returns. A captured reference to a local list would dangle at the next launch call.
    auto launched = std::make_shared<QStringList>();
    engine::MethodChannel(QStringLiteral("granivo/url_launcher"))
        .setMethodCallHandler([launched](const QString& method, const QVariant& args) -> QCoro::Task<QVariant> {
            if (method == QLatin1String("launch")) *launched << args.toMap().value("url").toString();
            co_return QVariant(true);
        });
    await(f.flow.signInWithGoogle());
    // An empty result stands for a launch that did not go as expected: none, more than one, or a
    // page other than /auth/google-login under the service's base address. Callers check for it
    // before they build a link.
    if (launched->size() != 1) return {};
    const QUrl url(launched->first());
    if (url.toString(QUrl::RemoveQuery) != ApiService::baseUrl() + QStringLiteral("/auth/google-login")) return {};
    return QUrlQuery(url).queryItemValue(QStringLiteral("state"));
}

QString withState(const QString& link, const QString& state)
{
    return link + (link.contains(QLatin1Char('?')) ? QStringLiteral("&state=") : QStringLiteral("?state=")) + state;
}

// The host's banner list stores each banner as its kind, a colon and the text, hence the error
// prefix. This is the banner for a link that no pending browser sign-in accounts for, compared
// whole in the tests below.
QString unexpectedLinkBanner()
{
    return QStringLiteral("error: ") + AppLocalizations::of(nullptr).signInLinkUnexpected();
}

} // namespace

class TstSigninFlows : public QObject {
    Q_OBJECT
private slots:
    void closingTheCodeSheetCancelsTheSignIn();
    void wrongCodeIsTypedAgainInItsSheet();
    // Qt Test does not run a slot ending in _data as a test. It calls it first to fill the table,
    // then runs the slot of the same name once for each row, so the two names have to stay in
    // step.
    void endedSessionLeavesNoPicture_data();
    void endedSessionLeavesNoPicture();
    void unansweredRedemptionLeavesTheLinkGood();
    void oneSheetPerFlow();
    void enterSendsTheResetLink();
    void passwordWithEmailedCode();
    void passwordWithSecondFactor_data();
    void passwordWithSecondFactor();
    void wrongSecondFactorCode_data();
    void wrongSecondFactorCode();
    void refusedLoginBannerHasNoExceptionPrefix();
    void loginFailureIsOneSentence_data();
    void loginFailureIsOneSentence();
    void callbackErrorIsOneSentence_data();
    void callbackErrorIsOneSentence();
    void resultWithoutTokenIsAFailure();
    void loginReplyWithoutUserKeepsNoToken();
    void deviceSecondFactorFlagBelongsToItsAccount();
    void securityModalHandsOverDigitsOnly();
    void securityModalBiometric_data();
    void securityModalBiometric();
    void securityModalClosedMidScan();
    void unverifiedAccountGetsTheCodeEntry_data();
    void unverifiedAccountGetsTheCodeEntry();
    void browserSignInState();
    void callbackLinks_data();
    void callbackLinks();
    void callbackLinkStartsTheProgram_data();
    void callbackLinkStartsTheProgram();
    void callbackNeedingSecondFactor_data();
    void callbackNeedingSecondFactor();
    void signOut();
    void signOutCancelled();
    void onePressOneSignIn();
    void browserSignInEndsWithTheNext_data();
    void browserSignInEndsWithTheNext();
    void endedCodeCheckSaysTheWayOn_data();
    void endedCodeCheckSaysTheWayOn();
    void refusedCodeLinkSaysWhy();
    // Qt Test runs the slots in the order they are declared here, and this one reads the log the
    // earlier tests have filled. Its place near the end matters: moved to the front, it would not
    // find the twenty lines and the sign-in message it demands.
    void logHoldsNoSecret();
    void profileReloadKeepsAKnownName_data();
    void profileReloadKeepsAKnownName();
};

// Follows one sign-in by request index: 0 is the password step, 1 mails the code, 2 checks the
// code, and from 3 on the session's own data is loaded. The code reply brings a token but no user,
// so the names shown afterwards have to come from the login reply held in between.
void TstSigninFlows::passwordWithEmailedCode()
{
    Fixture f;
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/login"), Reply::json(200, loginReply(false)));
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/send-login-email-code"), Reply::json(200, obj({{"success", true}})));
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/verify-login-email-code"),
                    Reply::json(200, obj({{"success", true}, {"accessToken", "tok-code-bbb"}, {"refreshToken", "refresh-fff"}})));
    // The spaces around both values are deliberate. The request has to carry ada and pw-Secret-77,
    // and the credential store must later hold the trimmed password as well.
    f.host.username = QStringLiteral("  ada ");
    f.host.password = QStringLiteral(" pw-Secret-77  ");
    await(f.flow.login());
    QVERIFY(f.flow.emailCodeSheet);
    QVERIFY(!ApiService::hasToken());   // the login reply's token was dropped
    QVERIFY(!f.host.authenticating);
    const auto loginBody = f.api.server.requests().at(0).jsonObject();
    QCOMPARE(loginBody.value("email").toString(), QStringLiteral("ada"));
    QCOMPARE(loginBody.value("password").toString(), QStringLiteral("pw-Secret-77"));
    QCOMPARE(f.api.server.lastRequest().jsonObject().value("username").toString(), QStringLiteral("ada"));

    // Seven characters are refused by the sheet's button.
    f.flow.emailCodeSheet->codeController()->setText(QStringLiteral("1234567"));
    // The count stays at 2, the login and the mailing, so the short code caused no request.
    f.flow.emailCodeSheet->pressVerify();
    QCOMPARE(f.api.server.requestCount(), 2);
    // The eighth verifies at once.
    f.flow.emailCodeSheet->codeController()->setText(QStringLiteral("12345678"));
    // Setting the text starts the check but does not wait for it. The session flag, the host call
    // and, on the next line, the banner are polled because they appear while the event loop runs.
    QVERIFY(Fixture::waitFor([&] { return f.host.s.isLoggedIn && f.host.calls.contains("clearOrdersLoad"); }));
    QVERIFY(Fixture::waitFor([&] { return !f.host.banners.isEmpty(); }));

    const QStringList paths = f.paths();
    QCOMPARE(paths.at(2), QStringLiteral("POST /api/auth/verify-login-email-code"));
    QCOMPARE(f.api.server.requests().at(2).jsonObject().value("code").toString(), QStringLiteral("12345678"));
    // Every later request carries the code reply's token.
    QVERIFY(paths.size() > 3);
    // Requests 0 to 2 belong to the steps before the session and are left out. From index 3 the
    // header must name tok-code-bbb; tok-login-aaa here would mean the password step's token had
    // been put to use.
    for (int i = 3; i < paths.size(); ++i)
        QCOMPARE(f.api.server.requests().at(i).header("Authorization"), QByteArray("Bearer tok-code-bbb"));
    // Only the first load has a fixed place. The profile request is looked for anywhere in the
    // list, so its order among the later loads can change without failing the test.
    QCOMPARE(paths.at(3), QStringLiteral("GET /api/stripe/payment-methods"));
    QVERIFY(paths.contains(QStringLiteral("GET /api/users/profile")));
    QCOMPARE(f.host.s.accessToken, QStringLiteral("tok-code-bbb"));
    QCOMPARE(f.host.s.userUsername, QStringLiteral("ada"));
    QCOMPARE(f.host.payments.size(), 1);
    QCOMPARE(f.host.banners.last(), QStringLiteral("success: ") + AppLocalizations::of(nullptr).loggedInAs("Ada L"));
    // A finished sign-in empties the form fields, and the held login result is released too. After
    // a refused second-factor code, by contrast, the result is kept.
    QVERIFY(f.host.username.isEmpty() && f.host.password.isEmpty());
    QVERIFY(!f.flow.pendingLoginResult);

    // Stored: the name in the preferences, the secrets in the credential store only.
    QCOMPARE(f.prefs()->getString(QStringLiteral("stored_username") + kDevice).value_or(QString()), QStringLiteral("ada"));
    QCOMPARE(f.creds->value(QStringLiteral("stored_password") + kDevice), QStringLiteral("pw-Secret-77"));
    QCOMPARE(f.creds->value(QStringLiteral("access_token") + kDevice), QStringLiteral("tok-code-bbb"));
    QCOMPARE(f.creds->value(QStringLiteral("auth_token") + kDevice), QStringLiteral("tok-code-bbb"));
    QVERIFY(f.storedFlag(QStringLiteral("auto_login_enabled")));
    // This flag is stored under its bare name, without the device suffix that the stored name and
    // the secrets carry.
    QCOMPARE(f.prefs()->getBool(QStringLiteral("has_2fa_enabled")), std::optional<bool>(false));
    QFile file(f.dir.filePath(QStringLiteral("prefs.json")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Reads the bytes of the file instead of asking the preferences object, so a secret written
    // under an unexpected key would be found as well.
    const QByteArray onDisk = file.readAll();
    QVERIFY(!onDisk.contains("pw-Secret-77"));
    QVERIFY(!onDisk.contains("tok-code-bbb"));
    // Favourites 500 ms and followed sellers 2 s after (scaled).
    QVERIFY(Fixture::waitFor([&] { return f.host.calls.contains("loadFollowedUsersFromServer"); }));
    QVERIFY(f.host.calls.contains("loadFavoritesFromServer"));
    QVERIFY(f.host.calls.contains("loadDismissedOrderIds:ada"));
}

// Two ways for the server to ask for the second factor: an explicit requiresTwoFactor with no
// token, or an ordinary reply with token whose user has the flag set to 1. The first row types a
// hyphen, so 1234-5678 has to reach the server as 12345678.
void TstSigninFlows::passwordWithSecondFactor_data()
{
    QTest::addColumn<QVariantMap>("reply");
    QTest::addColumn<QString>("typed");
    QTest::newRow("requiresTwoFactor") << obj({{"success", true}, {"requiresTwoFactor", true}, {"username", "ada"}})
                                       << QStringLiteral("1234-5678");
    QTest::newRow("user has_2fa_enabled 1") << loginReply(true) << QStringLiteral("12345678");
}

// Whichever form the reply takes, the second-factor sheet opens instead of the e-mailed code, and
// the session is opened with the token of the verify step.
void TstSigninFlows::passwordWithSecondFactor()
{
    QFETCH(QVariantMap, reply);
    QFETCH(QString, typed);
    Fixture f;
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/login"), Reply::json(200, reply));
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/verify-2fa"),
                    Reply::json(200, obj({{"success", true}, {"accessToken", "tok-2fa-ccc"},
                                          {"user", obj({{"username", "ada"}, {"name", "Ada L"}, {"has_2fa_enabled", true}})}})));
    f.host.username = QStringLiteral("ada");
    f.host.password = QStringLiteral("pw-Secret-77");
    await(f.flow.login());
    // Counts most for the row whose login reply does carry a token: it must not be in use while
    // the second factor is still owed.
    QVERIFY(!ApiService::hasToken());
    QVERIFY(f.host.s.twoFactorEnabled);
    QVERIFY(Fixture::waitFor([&] { return !f.flow.secondFactorSheet.isNull(); }));
    QVERIFY(!f.paths().contains(QStringLiteral("POST /api/auth/send-login-email-code")));
    f.flow.secondFactorSheet->codeController()->setText(typed);
    QVERIFY(Fixture::waitFor([&] { return f.host.s.isLoggedIn; }));
    // Request 0 was the password step, so the check is request 1 with nothing in between. That
    // also shows that no code was mailed on the way.
    const auto verify = f.api.server.requests().at(1);
    QCOMPARE(verify.path, QStringLiteral("/api/auth/verify-2fa"));
    QCOMPARE(verify.jsonObject().value("twoFactorCode").toString(), QStringLiteral("12345678"));
    QCOMPARE(verify.jsonObject().value("username").toString(), QStringLiteral("ada"));
    QCOMPARE(f.host.s.accessToken, QStringLiteral("tok-2fa-ccc"));
    // The session flag can turn true before the first data request has reached the server, so the
    // request is awaited before its header is read.
    QVERIFY(Fixture::waitFor([&] { return f.api.server.requestCount() > 2; }));
    QCOMPARE(f.api.server.requests().at(2).header("Authorization"), QByteArray("Bearer tok-2fa-ccc"));
    QVERIFY(Fixture::waitFor([&] { return !f.host.banners.isEmpty(); }));
    QCOMPARE(f.prefs()->getBool(QStringLiteral("has_2fa_enabled")), std::optional<bool>(true));
}

// A refusal with a sentence shows that sentence after "Authentication failed:", whether it comes
// as success false with status 200 or as a 401. Without a sentence the localised invalid-code text
// fills in. The developer's wording in the 500 row is replaced by the general sentence, which has
// no such prefix.
void TstSigninFlows::wrongSecondFactorCode_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QVariantMap>("reply");
    QTest::addColumn<QString>("banner");
    QTest::newRow("refused") << 200 << obj({{"success", false}, {"message", "Code expired"}})
                             << QStringLiteral("error: Authentication failed: Code expired");
    QTest::newRow("refused without text") << 200 << obj({{"success", false}})
                                          << QStringLiteral("error: Authentication failed: ") + AppLocalizations::of(nullptr).invalid2FACode();
    QTest::newRow("401") << 401 << obj({{"message", "Invalid code"}}) << QStringLiteral("error: Authentication failed: Invalid code");
    QTest::newRow("developer text") << 500 << obj({{"message", "Second factor required but no user named"}})
                                    << QStringLiteral("error: ") + AppLocalizations::of(nullptr).anErrorOccurredPleaseTryAgain();
}

void TstSigninFlows::wrongSecondFactorCode()
{
    QFETCH(int, status);
    QFETCH(QVariantMap, reply);
    QFETCH(QString, banner);
    Fixture f;
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/verify-2fa"), Reply::json(status, reply));
    // The haptics object is a singleton and its counters outlive a row. Without the reset, the
    // second row would count the impact of the first and the expected 1 would fail.
    toolkit::Haptics::instance()->resetCounts();
    // Puts the flow straight into the state after the password step, so authenticate2FA can be
    // called without a login request or a sheet. The held result supplies the user name for the
    // check.
    f.flow.pendingLoginResult = signin::LoginResult::read(obj({{"success", true}, {"requiresTwoFactor", true}, {"username", "ada"}}));
    await(f.flow.authenticate2FA(QStringLiteral("8765-4321")));
    QCOMPARE(f.host.banners, QStringList{banner});
    QVERIFY(!f.host.s.isLoggedIn);
    QVERIFY(!ApiService::hasToken());
    QVERIFY(!f.host.authenticating);
    QCOMPARE(toolkit::Haptics::instance()->count(toolkit::Haptics::HeavyImpact), 1);
    QVERIFY(f.flow.pendingLoginResult);   // stays until the next sign-in
}

// Two refusals in one fixture: first the server's 401, whose text is wrapped by the localised
// login failure, then an empty password, which is answered with the request to fill in both
// fields.
void TstSigninFlows::refusedLoginBannerHasNoExceptionPrefix()
{
    Fixture f;
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/login"), Reply::json(401, obj({{"message", "Wrong password"}})));
    f.host.username = QStringLiteral("ada");
    f.host.password = QStringLiteral("pw-Secret-77");
    await(f.flow.login());
    QCOMPARE(f.host.banners, QStringList{QStringLiteral("error: ") +
                                         AppLocalizations::of(nullptr).loginFailedWithError("Wrong password")});
    QVERIFY(!f.host.authenticating);
    f.host.banners.clear();
    f.host.password.clear();
    await(f.flow.login());
    QCOMPARE(f.host.banners, QStringList{QStringLiteral("error: ") + AppLocalizations::of(nullptr).enterUsernamePassword()});
}

// A sentence meant for users is kept and wrapped, and repeated "Exception: " prefixes are stripped
// until "Account locked" remains. Developer wording and an HTML page give the general sentence
// instead, unwrapped. A dropped connection is wrapped again, around the text that the server
// cannot be reached.
void TstSigninFlows::loginFailureIsOneSentence_data()
{
    QTest::addColumn<int>("status");   // 0: the connection drops
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("banner");
    const AppLocalizations& l = AppLocalizations::of(nullptr);
    QTest::newRow("server sentence") << 500 << QByteArray(R"({"message":"Database busy"})")
                                     << l.loginFailedWithError(QStringLiteral("Database busy"));
    QTest::newRow("chained sentence") << 423 << QByteArray(R"({"message":"Exception: Exception: Account locked"})")
                                      << l.loginFailedWithError(QStringLiteral("Account locked"));
    QTest::newRow("developer text") << 500 << QByteArray(R"({"message":"not implemented: login on channel auth"})")
                                    << l.anErrorOccurredPleaseTryAgain();
    QTest::newRow("html page") << 502 << QByteArray("<html><body>Bad Gateway</body></html>")
                               << l.anErrorOccurredPleaseTryAgain();
    QTest::newRow("connection drops") << 0 << QByteArray()
                                      << l.loginFailedWithError(l.serverCannotBeReached());
}

// Whatever the server or the network does, the banner is one sentence for the user.
void TstSigninFlows::loginFailureIsOneSentence()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, banner);
    Fixture f;
    // The body is sent as raw bytes so that a reply which is not JSON can be tested. The content
    // type follows the first character: an opening brace means application/json, anything else
    // text/html. Status 0 never reaches that choice, as it drops the connection.
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/login"),
                    status == 0 ? Reply::dropConnection()
                                : Reply::raw(status, body, body.startsWith('{') ? "application/json" : "text/html"));
    f.host.username = QStringLiteral("ada");
    f.host.password = QStringLiteral("pw-Secret-77");
    await(f.flow.login());
    QCOMPARE(f.host.banners, QStringList{QStringLiteral("error: ") + banner});
    QVERIFY(!f.host.banners.first().contains(QStringLiteral("Exception")));
    QVERIFY(!f.host.s.isLoggedIn);
    QVERIFY(!f.host.authenticating);
}

// A readable sentence is shown as it came, without a login-failure wrapper around it. Prefixes are
// stripped as for the password step, while developer wording and an absent error both end in the
// general sign-in failure.
void TstSigninFlows::callbackErrorIsOneSentence_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("banner");
    const AppLocalizations& l = AppLocalizations::of(nullptr);
    QTest::newRow("provider sentence") << "Google sign-in failed: unknown account" << "Google sign-in failed: unknown account";
    QTest::newRow("chained") << "Exception: Exception: Account disabled" << "Account disabled";
    QTest::newRow("developer text") << "Null check operator used on a null value" << l.signInFailed();
    QTest::newRow("none") << "" << l.signInFailed();
}

// A callback whose payload reports a failure: its sentence, clean, or the general sign-in failure.
void TstSigninFlows::callbackErrorIsOneSentence()
{
    QFETCH(QString, error);
    QFETCH(QString, banner);
    Fixture f;
    // The callback needs the state of a sign-in that was really started. With no state or a wrong
    // one the link would be turned away as unexpected, and the payload's error would not be the
    // text shown.
    const QString state = startBrowserSignIn(f);
    QVERIFY(!state.isEmpty());
    QVariantMap payload{{QStringLiteral("success"), false}};
    // For the row "none" the key is left out altogether, so the payload reports a failure with no
    // reason given.
    if (!error.isEmpty()) payload.insert(QStringLiteral("error"), error);
    f.flow.handleDeepLinkUri(QUrl(withState(dataLink(payload), state)));
    QVERIFY(Fixture::waitFor([&] { return !f.host.banners.isEmpty(); }));
    QCOMPARE(f.host.banners, QStringList{QStringLiteral("error: ") + banner});
    QVERIFY(!f.host.s.isLoggedIn);
}

// Success and a token are not enough without a user. The token is dropped, the credential store
// stays empty, and the request count of 1 shows that the flow stopped before mailing a code.
void TstSigninFlows::loginReplyWithoutUserKeepsNoToken()
{
    Fixture f;
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/login"),
                    Reply::json(200, obj({{"success", true}, {"accessToken", "tok-login-aaa"}})));
    f.host.username = QStringLiteral("ada");
    f.host.password = QStringLiteral("pw-Secret-77");
    await(f.flow.login());
    QVERIFY(!ApiService::hasToken());
    QVERIFY(!f.host.s.isLoggedIn);
    QVERIFY(!f.host.authenticating);
    QCOMPARE(f.host.banners, QStringList{QStringLiteral("error: ") + AppLocalizations::of(nullptr).loginFailedNoUserData()});
    QVERIFY(f.creds->keys().isEmpty());
    QCOMPARE(f.api.server.requestCount(), 1);
}

void TstSigninFlows::resultWithoutTokenIsAFailure()
{
    Fixture f;
    // An earlier token is in place on purpose. A result without its own token must not open a
    // session on the old one, and the failure clears the old one as well. The request count of 0
    // shows that nothing was loaded with it first.
    ApiService::setAccessToken(QStringLiteral("tok-stored-ddd"));
    await(f.flow.completeLogin(signin::LoginResult::read(obj({{"success", true}, {"user", obj({{"username", "ada"}})}}))));
    QVERIFY(!f.host.s.isLoggedIn);
    QVERIFY(!ApiService::hasToken());
    QCOMPARE(f.host.banners.size(), 1);
    QVERIFY(f.host.banners.first().startsWith(QStringLiteral("error: ")));
    QCOMPARE(f.api.server.requestCount(), 0);
    // No user: the documented banner, nothing changes.
    f.host.banners.clear();
    await(f.flow.completeLogin(signin::LoginResult::read(obj({{"success", true}, {"accessToken", "tok-login-aaa"}}))));
    QCOMPARE(f.host.banners, QStringList{QStringLiteral("error: ") + AppLocalizations::of(nullptr).loginFailedNoUserData()});
    QVERIFY(!f.host.s.isLoggedIn);
}

// The device flag says a second factor is in use, and the account list says whose it is. Both
// logins get a reply without the flag, so the difference comes from the list: bob's entry leaves
// ada with the e-mailed code, ada's own entry gives her the second-factor sheet.
void TstSigninFlows::deviceSecondFactorFlagBelongsToItsAccount()
{
    Fixture f;
    await(f.prefs()->setBool(QStringLiteral("has_2fa_enabled"), true));
    await(f.prefs()->setStringList(QStringLiteral("has_2fa_enabled_accounts"), {QStringLiteral("bob")}));
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/login"), Reply::json(200, loginReply(false)));
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/send-login-email-code"), Reply::json(200, obj({{"success", true}})));
    f.host.username = QStringLiteral("ada");
    f.host.password = QStringLiteral("pw-Secret-77");
    await(f.flow.login());
    QVERIFY(f.flow.emailCodeSheet);   // ada gets the e-mailed code, not bob's second factor
    QVERIFY(f.paths().contains(QStringLiteral("POST /api/auth/send-login-email-code")));

    Fixture g;
    await(g.prefs()->setBool(QStringLiteral("has_2fa_enabled"), true));
    await(g.prefs()->setStringList(QStringLiteral("has_2fa_enabled_accounts"), {QStringLiteral("ada")}));
    g.api.server.on("POST", apitest::ApiFixture::api("/auth/login"), Reply::json(200, loginReply(false)));
    // Typed with a capital while the list, like the server's reply, has ada: the entry must still
    // be found for this sign-in. The request count of 1 below then shows that no code was mailed.
    g.host.username = QStringLiteral("Ada");
    g.host.password = QStringLiteral("pw-Secret-77");
    await(g.flow.login());
    QVERIFY(Fixture::waitFor([&] { return !g.flow.secondFactorSheet.isNull(); }));
    QCOMPARE(g.api.server.requestCount(), 1);
}

void TstSigninFlows::securityModalHandsOverDigitsOnly()
{
    QWidget parent;
    QStringList handed;
    int cancels = 0;
    // Built on a bare widget without the fixture, since the callbacks are all the modal needs
    // here. With biometricAllowed answering false, the biometric section is not offered.
    auto* modal = new SecurityVerificationModal({.onCodeEntered = [&](const QString& c) { handed << c; },
                                                 .onBiometricVerified = {},
                                                 .onCancel = [&] { ++cancels; },
                                                 .biometricAllowed = [] { return false; }},
                                                &parent);
    QVERIFY(!modal->showsBiometricSection());
    modal->codeController()->setText(QStringLiteral("1234567"));
    // A disabled button has a null handler, so seven digits leave nothing to press. The boxes
    // count from 0: box 6 shows the seventh digit and box 7 still shows the placeholder dot.
    QVERIFY(!modal->verifyButton()->params().onPressed);
    QCOMPARE(modal->boxText(6), QStringLiteral("7"));
    QCOMPARE(modal->boxText(7), QStringLiteral("•"));
    // The hyphen is removed, which leaves 123456789, and the text is cut to eight digits,
    // 12345678. The code is handed over once although the field's text was corrected on the way;
    // the button press below hands it over a second time.
    modal->codeController()->setText(QStringLiteral("1234-56789"));
    QCOMPARE(modal->codeController()->text(), QStringLiteral("12345678"));
    QCOMPARE(handed, QStringList{QStringLiteral("12345678")});
    invokeOnPressed(modal->verifyButton());
    QCOMPARE(handed.size(), 2);
    invokeOnPressed(modal->cancelButton());
    QCOMPARE(cancels, 1);
}

// The three endings of a check. A pass calls the callback once and shows no banner. A finger that
// is not recognised has a fixed sentence, and a channel error has its own message appended to a
// different one.
void TstSigninFlows::securityModalBiometric_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("verified");
    QTest::addColumn<QString>("banner");
    QTest::newRow("recognised") << int(FakeReader::Recognised) << 1 << QString();
    QTest::newRow("not recognised") << int(FakeReader::NotRecognised) << 0
                                    << QStringLiteral("Failed to verify biometric authentication");
    QTest::newRow("reader disconnected") << int(FakeReader::Disconnected) << 0
                                         << QStringLiteral("Biometric login failed: The fingerprint reader was disconnected");
}

// The code sheet's biometric shortcut: a check that does not pass says so in one sentence and
// leaves the code entry and the shortcut usable.
void TstSigninFlows::securityModalBiometric()
{
    QFETCH(int, mode);
    QFETCH(int, verified);
    QFETCH(QString, banner);
    Fixture f;
    // The overlay is created by hand because the modal's banners need a layer in the window to
    // appear in. The fixture's window owns it.
    new TopNotificationOverlay(&f.window.window);   // the app root's banner layer
    BannerLog banners;
    FakeReader reader;
    reader.mode = FakeReader::Mode(mode);
    reader.install();
    int verifiedCount = 0;
    QStringList handed;
    auto* modal = new SecurityVerificationModal({.onCodeEntered = [&](const QString& c) { handed << c; },
                                                 .onBiometricVerified = [&] { ++verifiedCount; },
                                                 .onCancel = {},
                                                 .biometricAllowed = [] { return true; }},
                                                f.host.context);
    modal->show();
    QVERIFY(modal->showsBiometricSection());
    invokeOnPressed(modal->biometricButton());
    QVERIFY(Fixture::waitFor([&] { return !modal->isAuthenticating(); }));
    QCOMPARE(verifiedCount, verified);
    // A banner can follow a moment after the check has ended, so it is awaited when one is
    // expected. In the row without one there is nothing to wait for, and the drained events give
    // an unwanted banner its chance to show.
    if (!banner.isEmpty()) QVERIFY(Fixture::waitFor([&] { return !banners.messages.isEmpty(); }));
    drainEvents();
    QCOMPARE(banners.messages, banner.isEmpty() ? QStringList() : QStringList{banner});
    QVERIFY(modal->biometricButton()->params().onPressed);
    // The code entry still works after the check, whatever its result: the eighth digit hands the
    // code over as usual.
    modal->codeController()->setText(QStringLiteral("12345678"));
    QCOMPARE(handed, QStringList{QStringLiteral("12345678")});
    // A check that came to its own end needs no stop call. The next test covers the case where one
    // is due.
    QCOMPARE(reader.stops, 0);
    // Deleted while the locals its callbacks capture by reference are still alive. They are
    // destroyed before the fixture, so a modal left to the window's clean-up would outlive them.
    delete modal;
}

// Closing the sheet while the reader waits for a finger stops the check, so the reader is given
// back; the check's end touches nothing.
void TstSigninFlows::securityModalClosedMidScan()
{
    Fixture f;
    new TopNotificationOverlay(&f.window.window);
    BannerLog banners;
    FakeReader reader;
    reader.mode = FakeReader::Waits;
    reader.install();
    int verifiedCount = 0;
    // A QPointer, as the modal is deleted in the middle of the test and must not be reached
    // through a stale address afterwards.
    QPointer<SecurityVerificationModal> modal =
        new SecurityVerificationModal({.onCodeEntered = {},
                                       .onBiometricVerified = [&] { ++verifiedCount; },
                                       .onCancel = {},
                                       .biometricAllowed = [] { return true; }},
                                      f.host.context);
    modal->show();
    invokeOnPressed(modal->biometricButton());
    // Waits until the reader really has the check in hand. Deleting the modal earlier might end it
    // before there was anything to stop.
    QVERIFY(Fixture::waitFor([&] { return reader.waiting; }));
    QVERIFY(modal->isAuthenticating());
    delete modal.data();
    // Exactly one stop, and the reader no longer waiting. The stopped check answers false, which
    // on an open modal means a failure banner; the events are drained next to show that here
    // neither a banner nor a callback follows.
    QVERIFY(Fixture::waitFor([&] { return reader.stops == 1 && !reader.waiting; }));
    drainEvents();
    QCOMPARE(verifiedCount, 0);
    QCOMPARE(banners.messages, QStringList());
}

// The code entry needs three things: status 403, the flag, and an address to mail to. The reply's
// address serves if there is one, otherwise the typed name if it is an address; plain "ada" is
// not. The last row has flag and address but a 401, so it is an ordinary refusal.
void TstSigninFlows::unverifiedAccountGetsTheCodeEntry_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QVariantMap>("reply");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("email");   // empty: no code entry is offered
    const QString text = QStringLiteral("Please verify your e-mail address before signing in");
    QTest::newRow("named address") << 403
                                   << obj({{"success", false}, {"message", text}, {"requiresEmailVerification", true},
                                           {"email", "ada@example.com"}})
                                   << "ada" << "ada@example.com";
    QTest::newRow("typed address") << 403 << obj({{"success", false}, {"message", text}, {"requiresEmailVerification", true}})
                                   << "Ada@Example.com" << "Ada@Example.com";
    QTest::newRow("no address known") << 403 << obj({{"success", false}, {"message", text}, {"requiresEmailVerification", true}})
                                      << "ada" << "";
    QTest::newRow("other refusal") << 403 << obj({{"success", false}, {"message", "Account locked"}}) << "ada" << "";
    QTest::newRow("wrong password") << 401
                                    << obj({{"success", false}, {"message", "Invalid credentials"},
                                            {"requiresEmailVerification", true}, {"email", "ada@example.com"}})
                                    << "ada" << "";
}

// Sign-in refused for an unverified address opens the code entry again: the verification sheet,
// which can mail a new code and verifies the address.
void TstSigninFlows::unverifiedAccountGetsTheCodeEntry()
{
    QFETCH(int, status);
    QFETCH(QVariantMap, reply);
    QFETCH(QString, typed);
    QFETCH(QString, email);
    Fixture f;
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/login"), Reply::json(status, reply));
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/resend-verification-code"), Reply::json(200, obj({{"success", true}})));
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/verify-email"),
                    Reply::json(200, obj({{"success", true}, {"accessToken", "tok-fresh-ggg"}})));
    f.host.username = typed;
    f.host.password = QStringLiteral("pw-Secret-77");
    await(f.flow.login());
    QVERIFY(!f.host.authenticating);
    QVERIFY(!f.host.s.isLoggedIn);
    QCOMPARE(f.host.banners.size(), 1);
    // Without a usable address the refusal is treated like any other login failure. The localised
    // sentence is filled with an empty text and trimmed, leaving its opening words to compare, so
    // the test does not depend on the reason that follows.
    if (email.isEmpty()) {
        QVERIFY(f.flow.verificationSheet.isNull());
        QVERIFY(f.host.banners.first().startsWith(QStringLiteral("error: ") +
                                                  AppLocalizations::of(nullptr).loginFailedWithError(QString()).trimmed()));
        return;
    }
    // Here the server's sentence is shown as it is, not wrapped as a failed login, and the sheet
    // comes up beside it.
    QCOMPARE(f.host.banners.first(), QStringLiteral("error: ") + reply.value("message").toString());
    QVERIFY(Fixture::waitFor([&] { return f.flow.verificationSheet && f.flow.verificationSheet->isVisible(); }));
    EmailVerificationSheet* sheet = f.flow.verificationSheet;
    QCOMPARE(sheet->email(), email);

    sheet->resendButton()->params().onPressed();
    // Request 1 was the login and request 2 is the resend. Both conditions are needed: the server
    // counts the request before the sheet has dealt with the reply, and the sheet should be idle
    // again before digits are typed.
    QVERIFY(Fixture::waitFor([&] { return f.api.server.requestCount() == 2 && !sheet->isResending(); }));
    QCOMPARE(f.api.server.lastRequest().path, apitest::ApiFixture::api("/auth/resend-verification-code"));
    QCOMPARE(f.api.server.lastRequest().jsonObject().value("email").toString(), email);

    // From here the sheet may close and be destroyed at any time, so the lines below go through
    // the flow's pointer and no longer through the local one.
    QTest::keyClicks(sheet->codeField()->lineEdit(), QStringLiteral("12345678"));   // the eighth digit verifies
    QVERIFY(Fixture::waitFor([&] { return f.flow.verificationSheet.isNull() || !f.flow.verificationSheet->isVisible(); }));
    QCOMPARE(f.api.server.lastRequest().path, apitest::ApiFixture::api("/auth/verify-email"));
    QCOMPARE(f.api.server.lastRequest().jsonObject().value("email").toString(), email);
    // Verified, not signed in: the verification's token is not kept.
    QVERIFY(!ApiService::hasToken());
    QVERIFY(!f.host.s.isLoggedIn);
}

// The Google page's address carries a fresh 128-bit state, also kept in the preferences store.
void TstSigninFlows::browserSignInState()
{
    Fixture f;
    const QString first = startBrowserSignIn(f);
    // 16 bytes are the 128 bits. The state uses the URL alphabet of Base64, so it contains no plus
    // sign or slash that a query could distort.
    QCOMPARE(QByteArray::fromBase64(first.toLatin1(), QByteArray::Base64UrlEncoding).size(), 16);
    QCOMPARE(f.prefs()->getString(QStringLiteral("google_sign_in_state")), std::optional<QString>(first));
    QVERIFY(f.prefs()->getInt(QStringLiteral("google_sign_in_started_at")).has_value());
    // A second start replaces the stored state, so a link from the first browser page no longer
    // matches.
    const QString second = startBrowserSignIn(f);
    QVERIFY(!second.isEmpty());
    QVERIFY(second != first);
    QCOMPARE(f.prefs()->getString(QStringLiteral("google_sign_in_state")), std::optional<QString>(second));
}

// Four link forms times five situations give twenty rows. Just one situation signs in: the sign-in
// was started 5 seconds ago and the link carries its state. A sign-in 601 seconds old is over, and
// neither an absent nor a foreign state is accepted.
void TstSigninFlows::callbackLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<int>("pendingAgeSecs");   // -1: no browser sign-in was started
    QTest::addColumn<QString>("state");        // "ok": the sign-in's own state
    QTest::addColumn<bool>("signsIn");
    // This form carries its fields directly in the query instead of in an encoded payload, and its
    // path ends in a slash. It holds the same account and tokens as the payload forms, so the
    // checks after a sign-in are shared.
    const QString query = QStringLiteral("granivo://auth/callback/?success=true&username=gina&email=gina%40example.com"
                                         "&name=Gina&accessToken=tok-link-eee&refreshToken=refresh-fff");
    const QList<std::pair<const char*, QString>> forms{{"data link", dataLink(linkPayload(false, true))},
                                                       {"code link", QStringLiteral("granivo://auth/callback?code=c0de-Link_1")},
                                                       {"base64 link", base64Link(linkPayload(false, true))},
                                                       {"query link", query}};
    for (const auto& form : forms) {
        const char* name = form.first;
        const QString& link = form.second;
        // The row's name must outlive the call: newRow copies it.
        const auto row = [&](const char* what) { return QStringLiteral("%1 %2").arg(QLatin1String(name), QLatin1String(what)).toUtf8(); };
        QTest::newRow(row("while pending").constData()) << link << 5 << "ok" << true;
        QTest::newRow(row("not pending").constData()) << link << -1 << "" << false;
        QTest::newRow(row("expired").constData()) << link << 601 << "ok" << false;
        QTest::newRow(row("without state").constData()) << link << 5 << "" << false;
        QTest::newRow(row("another state").constData()) << link << 5 << "AAAAAAAAAAAAAAAAAAAAAA" << false;
    }
}

void TstSigninFlows::callbackLinks()
{
    QFETCH(QString, link);
    QFETCH(int, pendingAgeSecs);
    QFETCH(QString, state);
    QFETCH(bool, signsIn);
    Fixture f;
    // The record behind a link's short code.
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/google-callback"), Reply::json(200, linkPayload(false, true)));
    // Answers the question for an initial link with nothing, so the link reaches the flow through
    // the event channel alone. The listener is set up before the browser sign-in, as in a program
    // that is already running.
    engine::MethodChannel(QStringLiteral("granivo/deep_links"))
        .setMethodCallHandler([](const QString&, const QVariant&) -> QCoro::Task<QVariant> { co_return QVariant(); });
    await(f.flow.initDeepLinkListener());
    const QDateTime start = QDateTime::currentDateTimeUtc();
    if (pendingAgeSecs >= 0) {
        // The clock is held at one instant while the sign-in is recorded and then moved on by the
        // row's age. The age is therefore exact, 5 or 601 seconds, however long the test itself
        // takes.
        SignInFlow::setClockForTesting([start] { return start; });
        const QString own = startBrowserSignIn(f);
        QVERIFY(!own.isEmpty());
        // A browser sign-in that is waiting for its link does not count as authenticating, so the
        // page is not left busy if the user never returns.
        QVERIFY(!f.host.authenticating);
        // The table cannot know the state, as it is made afresh in each run, so the word ok is
        // replaced by the one just issued.
        if (state == QLatin1String("ok")) state = own;
        SignInFlow::setClockForTesting([start, pendingAgeSecs] { return start.addSecs(pendingAgeSecs); });
    }
    if (!state.isEmpty()) link = withState(link, state);
    engine::EventChannel::emitEvent(QStringLiteral("granivo/deep_links/events"), link);
    if (signsIn) {
        QVERIFY(Fixture::waitFor([&] { return f.host.s.isLoggedIn && !f.host.banners.isEmpty(); }));
        QCOMPARE(f.host.s.accessToken, QStringLiteral("tok-link-eee"));
        // An account that came through the browser has no password to store. The marker
        // GOOGLE_AUTH takes its place, and the e-mail address, not the user name, is kept as the
        // stored name.
        QCOMPARE(f.creds->value(QStringLiteral("stored_password") + kDevice), QStringLiteral("GOOGLE_AUTH"));
        QCOMPARE(f.stored(QStringLiteral("stored_username")), QStringLiteral("gina@example.com"));
        QVERIFY(f.storedFlag(QStringLiteral("is_google_login")));
        // The code form holds no tokens and needs one request to fetch its record. Its first
        // request with the session's token is therefore number 1, while for the other forms it is
        // number 0.
        const bool byCode = link.contains(QStringLiteral("?code="));
        QVERIFY(Fixture::waitFor([&] { return f.api.server.requestCount() > (byCode ? 1 : 0); }));
        if (byCode) {
            QCOMPARE(f.api.server.requests().first().path, apitest::ApiFixture::api("/auth/google-callback"));
            QCOMPARE(f.api.server.requests().first().jsonObject().value("code").toString(), QStringLiteral("c0de-Link_1"));
        }
        QCOMPARE(f.api.server.requests().at(byCode ? 1 : 0).header("Authorization"), QByteArray("Bearer tok-link-eee"));
        QVERIFY(f.host.banners.last().startsWith(QStringLiteral("success: ")));
        // Success removes the stored state. The session is emptied next because a link that meets
        // a signed-in user gets a different banner; with nobody signed in, the refusal can be put
        // down to the used state.
        QVERIFY(!f.prefs()->getString(QStringLiteral("google_sign_in_state")).has_value());
        // One use: the same link again is refused, and the user is told.
        f.host.s = SignInSession{};
        f.host.banners.clear();
        engine::EventChannel::emitEvent(QStringLiteral("granivo/deep_links/events"), link);
        QVERIFY(Fixture::waitFor([&] { return !f.host.banners.isEmpty(); }));
        QCOMPARE(f.host.banners, QStringList{unexpectedLinkBanner()});
        QVERIFY(!f.host.s.isLoggedIn);
    } else {
        // The refusal comes before any use of the link's content. The request count of 0 shows
        // that even a code link is not redeemed, and nothing of the account is stored.
        QVERIFY(Fixture::waitFor([&] { return !f.host.banners.isEmpty(); }));
        QCOMPARE(f.host.banners, QStringList{unexpectedLinkBanner()});
        QVERIFY(!f.host.s.isLoggedIn);
        QVERIFY(!ApiService::hasToken());
        QCOMPARE(f.api.server.requestCount(), 0);
        QCOMPARE(f.stored(QStringLiteral("stored_username")), QStringLiteral("<none>"));
    }
}

// The window outlasts 300 seconds and is over at 601. The third row is well within it but carries
// a state that was not issued here, which is refused all the same.
void TstSigninFlows::callbackLinkStartsTheProgram_data()
{
    QTest::addColumn<int>("ageSecs");
    QTest::addColumn<bool>("ownState");
    QTest::addColumn<bool>("signsIn");
    QTest::newRow("within the window") << 300 << true << true;
    QTest::newRow("after the window") << 601 << true << false;
    QTest::newRow("another sign-in's link") << 30 << false << false;
}

// "Continue with Google", the program ends, and the callback link starts it again: the new run
// finds the sign-in in the preferences store.
void TstSigninFlows::callbackLinkStartsTheProgram()
{
    QFETCH(int, ageSecs);
    QFETCH(bool, ownState);
    QFETCH(bool, signsIn);
    Fixture f;
    const QDateTime start = QDateTime::currentDateTimeUtc();
    SignInFlow::setClockForTesting([start] { return start; });
    // The state is written to the preferences file at this point. The later flow has nothing else
    // to go by, since the one that started the sign-in is not asked again.
    const QString state = startBrowserSignIn(f);
    QVERIFY(!state.isEmpty());
    // The next run: a new flow over the preferences file read afresh.
    SafePrefs::resetForTesting(f.dir.filePath(QStringLiteral("prefs.json")));
    SignInFlow::setClockForTesting([start, ageSecs] { return start.addSecs(ageSecs); });
    const QString link = withState(dataLink(linkPayload(false, true)), ownState ? state : QStringLiteral("Zm9yZWlnbi1zdGF0ZS0xMjM"));
    engine::MethodChannel(QStringLiteral("granivo/deep_links"))
        .setMethodCallHandler([link](const QString& method, const QVariant&) -> QCoro::Task<QVariant> {
            // A program started by a link asks for it with getInitialLink, so the link arrives in
            // this answer and no event is sent.
            co_return method == QLatin1String("getInitialLink") ? QVariant(link) : QVariant();
        });
    // A second flow over the same host takes the part of the new run, and its banners and session
    // land where the checks can read them.
    SignInFlow next(&f.host);
    await(next.initDeepLinkListener());
    QVERIFY(Fixture::waitFor([&] { return !f.host.banners.isEmpty(); }));
    if (!signsIn) {
        QCOMPARE(f.host.banners, QStringList{unexpectedLinkBanner()});
        QVERIFY(!f.host.s.isLoggedIn);
        QVERIFY(!ApiService::hasToken());
        return;
    }
    QVERIFY(Fixture::waitFor([&] { return f.host.s.isLoggedIn; }));
    QCOMPARE(f.host.s.accessToken, QStringLiteral("tok-link-eee"));
    QCOMPARE(f.host.banners.last(), QStringLiteral("success: ") + AppLocalizations::of(nullptr).signedInWithGoogle());
    QVERIFY(!f.prefs()->getString(QStringLiteral("google_sign_in_state")).has_value());
}

// Each link form comes with and without a user name, always with the second factor due. The
// payload forms state the flag as the number 1, the query form as the text true, and both have to
// be understood.
void TstSigninFlows::callbackNeedingSecondFactor_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("named");
    QTest::newRow("data link") << dataLink(linkPayload(true, true)) << true;
    QTest::newRow("data link without user name") << dataLink(linkPayload(true, false)) << false;
    QTest::newRow("base64 link") << base64Link(linkPayload(true, true)) << true;
    QTest::newRow("base64 link without user name") << base64Link(linkPayload(true, false)) << false;
    QTest::newRow("query link") << QStringLiteral("granivo://auth/callback/?success=true&username=gina&has_2fa_enabled=true"
                                                  "&accessToken=tok-link-eee")
                                << true;
    QTest::newRow("query link without user name")
        << QStringLiteral("granivo://auth/callback/?success=true&has_2fa_enabled=true&accessToken=tok-link-eee") << false;
}

void TstSigninFlows::callbackNeedingSecondFactor()
{
    QFETCH(QString, link);
    QFETCH(bool, named);
    Fixture f;
    engine::MethodChannel(QStringLiteral("granivo/url_launcher"))
        .setMethodCallHandler([](const QString&, const QVariant&) -> QCoro::Task<QVariant> { co_return QVariant(true); });
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/verify-2fa"),
                    Reply::json(200, obj({{"success", true}, {"accessToken", "tok-2fa-ccc"},
                                          {"user", obj({{"username", "gina"}, {"email", "gina@example.com"}})}})));
    const QString state = startBrowserSignIn(f);
    QVERIFY(!state.isEmpty());
    f.flow.handleDeepLinkUri(QUrl(withState(link, state)));
    // The link's outcome: the code sheet, or the refusal's banner.
    QVERIFY(Fixture::waitFor([&] { return !f.flow.secondFactorSheet.isNull() || !f.host.banners.isEmpty(); }));
    // Although the link brings a token, it opens no session until the second factor has been
    // checked.
    QVERIFY(!f.host.s.isLoggedIn);
    QVERIFY(!ApiService::hasToken());
    // The check sends the user name with the code, so without a name there is nothing to check
    // against. The sign-in ends with an error and no sheet, and the link's account is not stored.
    if (!named) {
        QVERIFY(f.flow.secondFactorSheet.isNull());
        QCOMPARE(f.host.banners.size(), 1);
        QVERIFY(f.host.banners.first().startsWith(QStringLiteral("error: ")));
        QCOMPARE(f.stored(QStringLiteral("stored_password")), QStringLiteral("<none>"));
        return;
    }
    QVERIFY(Fixture::waitFor([&] { return !f.flow.secondFactorSheet.isNull(); }));
    f.flow.secondFactorSheet->codeController()->setText(QStringLiteral("12345678"));
    QVERIFY(Fixture::waitFor([&] { return f.host.s.isLoggedIn; }));
    QCOMPARE(f.host.s.accessToken, QStringLiteral("tok-2fa-ccc"));
    // Storing follows the opening of the session, so it is awaited. The marker shows that the
    // account is still treated as a browser sign-in after passing through the code sheet.
    QVERIFY(Fixture::waitFor([&] { return f.creds->value(QStringLiteral("stored_password") + kDevice) == QLatin1String("GOOGLE_AUTH"); }));
    // The verify reply says nothing about the flag here, so the value true has to be carried over
    // from the link.
    QCOMPARE(f.prefs()->getBool(QStringLiteral("has_2fa_enabled")), std::optional<bool>(true));
}

// Fills the device with a full session and some entries that belong to the program rather than the
// session, then signs out through the confirmation sheet. The first kind has to go and the second
// has to stay.
void TstSigninFlows::signOut()
{
    Fixture f;
    f.storeSession(true, QStringLiteral("tok-stored-ddd"), QStringLiteral("ada"), QStringLiteral("pw-Secret-77"));
    await(DeviceStorage::setString(QStringLiteral("refresh_token"), QStringLiteral("refresh-fff")));
    await(DeviceStorage::setBool(QStringLiteral("biometric_enabled"), true));
    await(DeviceStorage::setBool(QStringLiteral("is_google_login"), false));
    await(f.prefs()->setBool(QStringLiteral("has_2fa_enabled"), true));
    await(f.prefs()->setString(QStringLiteral("favorite_products"), QStringLiteral("[1,2]")));
    await(f.prefs()->setString(QStringLiteral("theme_mode"), QStringLiteral("dark")));
    await(f.prefs()->setString(QStringLiteral("cached_conversations"), QStringLiteral("[]")));
    ApiService::setAccessToken(QStringLiteral("tok-stored-ddd"));
    f.host.s.isLoggedIn = true;
    f.host.s.userUsername = QStringLiteral("ada");
    f.host.s.accessToken = QStringLiteral("tok-stored-ddd");
    f.host.s.biometricEnabled = true;

    f.flow.logout();
    QVERIFY(Fixture::waitFor([&] { return !f.flow.signOutSheet.isNull(); }));
    invokeOnPressed(f.flow.signOutSheet->confirmButton());
    QVERIFY(Fixture::waitFor([&] { return !f.host.s.isLoggedIn; }));
    // Signing out is a local matter: the session is gone and no request was sent.
    QCOMPARE(f.api.server.requestCount(), 0);
    QVERIFY(!ApiService::hasToken());
    QCOMPARE(f.host.firstPageMoves, 1);
    QVERIFY(f.host.s.accessToken.isEmpty() && f.host.s.userUsername.isEmpty() && !f.host.s.biometricEnabled);
    // Checks by the suffix instead of by a list of names, so a device key added later is covered
    // too. The offending key is printed on failure.
    for (const QString& key : f.prefs()->getKeys()) QVERIFY2(!key.endsWith(kDevice), qPrintable(key));
    QVERIFY(f.creds->keys().isEmpty());
    // The flag is set to false, not removed. Favourites, theme and cached conversations have no
    // device suffix and come through unchanged.
    QCOMPARE(f.prefs()->getBool(QStringLiteral("has_2fa_enabled")), std::optional<bool>(false));
    QCOMPARE(f.prefs()->getString(QStringLiteral("favorite_products")), std::optional<QString>(QStringLiteral("[1,2]")));
    QCOMPARE(f.prefs()->getString(QStringLiteral("theme_mode")), std::optional<QString>(QStringLiteral("dark")));
    QVERIFY(f.prefs()->containsKey(QStringLiteral("cached_conversations")));
}

// Cancelling has to leave all three places alone: the session in memory, the token in ApiService
// and the stored name. The sheet's end is awaited first, so a late sign-out would have had time to
// begin.
void TstSigninFlows::signOutCancelled()
{
    Fixture f;
    f.storeSession(true, QStringLiteral("tok-stored-ddd"), QStringLiteral("ada"), QStringLiteral("pw-Secret-77"));
    ApiService::setAccessToken(QStringLiteral("tok-stored-ddd"));
    f.host.s.isLoggedIn = true;
    f.flow.logout();
    QVERIFY(Fixture::waitFor([&] { return !f.flow.signOutSheet.isNull(); }));
    invokeOnPressed(f.flow.signOutSheet->cancelButton());
    QVERIFY(Fixture::waitFor([&] { return f.flow.signOutSheet.isNull(); }));
    QVERIFY(f.host.s.isLoggedIn);
    QVERIFY(ApiService::hasToken());
    QCOMPARE(f.stored(QStringLiteral("stored_username")), QStringLiteral("ada"));
}

void TstSigninFlows::logHoldsNoSecret()
{
    const QStringList lines = sharedLog().lines();
    // Guards against a check that passes because nothing was logged. The line about user ada shows
    // in addition that the log in hand is the one the sign-ins wrote to.
    QVERIFY(lines.size() > 20);
    QVERIFY(sharedLog().joined().contains(QStringLiteral("Login started for user: ada")));
    sharedLog().verifyNoSecret(secrets());
}

// The second profile read (after a save, a refresh) merges into a session that already shows a
// name: a null name there leaves it; a fresh session takes the first and last name instead.
void TstSigninFlows::profileReloadKeepsAKnownName_data()
{
    QTest::addColumn<QString>("known");
    QTest::addColumn<QVariantMap>("user");
    QTest::addColumn<QString>("shown");
    const QVariantMap base = obj({{"username", "ada"}, {"email", "ada@example.com"}});
    // Copies the base user and adds or replaces the given fields, so a row states just what
    // differs from username and e-mail.
    const auto with = [&base](std::initializer_list<std::pair<const char*, QVariant>> more) {
        QVariantMap m = base;
        for (const auto& [k, v] : more) m.insert(QString::fromLatin1(k), v);
        return m;
    };
    // Becomes an explicit JSON null, which is not the same as an absent key. The table has rows
    // for both, and both leave a known name as it was.
    const QVariant null = QVariant::fromValue(nullptr);
    QTest::newRow("null keeps the known name") << "Ada L" << with({{"name", null}}) << "Ada L";
    QTest::newRow("null with parts keeps it too")
        << "Ada L" << with({{"name", null}, {"firstname", "Augusta"}, {"lastname", "King"}}) << "Ada L";
    QTest::newRow("absent keeps it") << "Ada L" << base << "Ada L";
    QTest::newRow("a new name replaces it") << "Ada L" << with({{"name", "Ada Lovelace"}}) << "Ada Lovelace";
    QTest::newRow("a number is its text") << "Ada L" << with({{"name", 7}}) << "7";
    // With no name known the parts are joined by a space: Ada and King give "Ada King". The next
    // row has a first name alone and expects "Ada", with no space left over.
    QTest::newRow("null, none known: the parts") << "" << with({{"name", null}, {"firstname", "Ada"}, {"lastname", "King"}})
                                                 << "Ada King";
    QTest::newRow("null, none known: the first name") << "" << with({{"name", null}, {"firstname", "Ada"}}) << "Ada";
    QTest::newRow("null, none known, no parts") << "" << with({{"name", null}}) << "";
}

void TstSigninFlows::profileReloadKeepsAKnownName()
{
    QFETCH(QString, known);
    QFETCH(QVariantMap, user);
    QFETCH(QString, shown);
    Fixture f;
    ApiService::setAccessToken(QStringLiteral("tok-stored-ddd"));
    // The session is set up by hand, without a sign-in, so the known name is exactly the row's and
    // the profile read is the one thing that can change it.
    f.host.s.isLoggedIn = true;
    f.host.s.userUsername = QStringLiteral("ada");
    f.host.s.userName = known;
    f.api.server.on("GET", apitest::ApiFixture::api("/users/profile"), Reply::json(200, obj({{"user", user}})));
    await(f.flow.loadRealData());
    QCOMPARE(f.host.s.userName, shown);
    // Read again: the same.
    await(f.flow.loadRealData());
    QCOMPARE(f.host.s.userName, shown);
    QVERIFY2(f.host.banners.isEmpty(), qPrintable(f.host.banners.join(QLatin1Char('|'))));
}

// The server does not answer when a code link is redeemed: the failure is said, and the same
// link pressed again (the server back) signs in, instead of "answers no sign-in started here".
void TstSigninFlows::unansweredRedemptionLeavesTheLinkGood()
{
    Fixture f;
    // The queued reply is taken first and once; the standing reply on the next line answers from
    // then on. The first redemption thus gets a 503 and the second gets the record.
    f.api.server.enqueue("POST", apitest::ApiFixture::api("/auth/google-callback"),
                         Reply::json(503, obj({{"success", false}, {"message", "Service unavailable"}})));
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/google-callback"), Reply::json(200, linkPayload(false, true)));
    engine::MethodChannel(QStringLiteral("granivo/deep_links"))
        .setMethodCallHandler([](const QString&, const QVariant&) -> QCoro::Task<QVariant> { co_return QVariant(); });
    await(f.flow.initDeepLinkListener());
    const QString state = startBrowserSignIn(f);
    const QString link = withState(QStringLiteral("granivo://auth/callback?code=c0de-Link_1"), state);
    engine::EventChannel::emitEvent(QStringLiteral("granivo/deep_links/events"), link);
    QVERIFY(Fixture::waitFor([&] { return !f.host.banners.isEmpty(); }));
    QVERIFY(f.host.banners.first().startsWith(QStringLiteral("error: ")));
    QVERIFY(!f.host.banners.first().contains(AppLocalizations::of(nullptr).signInLinkUnexpected()));
    QVERIFY(!f.host.s.isLoggedIn);
    // Lets the failure be handled to its end before the pending state is read. A sign-in given up
    // a moment after the banner would otherwise go unnoticed.
    drainEvents();
    QVERIFY(f.flow.browserSignInPending());
    f.host.banners.clear();
    engine::EventChannel::emitEvent(QStringLiteral("granivo/deep_links/events"), link);
    QVERIFY(Fixture::waitFor([&] { return f.host.s.isLoggedIn; }));
    QVERIFY(!f.host.banners.join(QLatin1Char('|')).contains(AppLocalizations::of(nullptr).signInLinkUnexpected()));
}

// Three ways for the session to end after a restart: its stored credentials are cleared, another
// account signs in, or the user signs out.
void TstSigninFlows::endedSessionLeavesNoPicture_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("restart, then Cancel") << "cancel";
    QTest::newRow("restart, then another account") << "other";
    QTest::newRow("sign-out") << "sign-out";
}

// The account's profile picture leaves the picture cache however its session ended, a restart
// in between included.
void TstSigninFlows::endedSessionLeavesNoPicture()
{
    QFETCH(QString, end);
    Fixture f;
    const QString picture = QUrl(ApiService::baseUrl()).resolved(QUrl(QStringLiteral("/uploads/ben-avatar.png"))).toString();
    ImageLoader::instance()->request(picture, QSize(40, 40));
    // The loader's record of the failed picture serves as the trace to look for. No picture has to
    // be delivered: the record exists while the cache knows the address at this size, and it
    // disappears when the picture is removed.
    QVERIFY(Fixture::waitFor([&] { return ImageLoader::instance()->hasFailed(picture, QSize(40, 40)); }));   // known to the cache
    QVariantMap reply = loginReply(false);
    QVariantMap user = reply.value(QStringLiteral("user")).toMap();
    user.insert(QStringLiteral("username"), QStringLiteral("ben"));
    user.insert(QStringLiteral("profileImage"), picture);
    reply.insert(QStringLiteral("user"), user);
    // Signs in as ben, whose user data names the picture. This is where the flow learns which
    // address belongs to the account.
    await(f.flow.completeLogin(signin::LoginResult::read(reply)));
    drainEvents();
    QVERIFY(ImageLoader::instance()->hasFailed(picture, QSize(40, 40)));   // the account's own stays while it is in

    // The program starts again: a new flow, no session in memory.
    SignInFlow restarted{&f.host};
    // With the session emptied and a new flow in charge, the address can no longer be taken from
    // memory. It has to come from what the sign-in left on the device.
    f.host.s = SignInSession{};
    if (end == QLatin1String("cancel")) {
        await(restarted.clearStoredCredentials());
    } else if (end == QLatin1String("other")) {
        await(restarted.completeLogin(signin::LoginResult::read(loginReply(false))));   // ada
    } else {
        f.host.s.isLoggedIn = true;
        await(restarted.performLogout());
    }
    drainEvents();
    QVERIFY(!ImageLoader::instance()->hasFailed(picture, QSize(40, 40)));
}

// A wrong second-factor code leaves its sheet open, emptied, for the next try (the digits typed
// on go nowhere else); a check the server ended closes it and says why.
void TstSigninFlows::wrongCodeIsTypedAgainInItsSheet()
{
    Fixture f;
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/login"),
                    Reply::json(200, obj({{"success", true}, {"requiresTwoFactor", true}, {"username", "ada"}})));
    // Both replies have status 401. What sets them apart is signInAgain: without it the user may
    // try again in the same sheet, with it the whole check is over.
    f.api.server.enqueue("POST", apitest::ApiFixture::api("/auth/verify-2fa"), Reply::json(401, obj({{"message", "Invalid code"}})));
    f.api.server.enqueue("POST", apitest::ApiFixture::api("/auth/verify-2fa"),
                         Reply::json(401, obj({{"success", false}, {"message", "Too many wrong codes. Please sign in again."}, {"signInAgain", true}})));
    f.host.username = QStringLiteral("ada");
    f.host.password = QStringLiteral("pw-Secret-77");
    await(f.flow.login());
    QVERIFY(Fixture::waitFor([&] { return !f.flow.secondFactorSheet.isNull(); }));
    QPointer<SecurityVerificationModal> sheet = f.flow.secondFactorSheet;
    sheet->codeController()->setText(QStringLiteral("11111111"));
    QVERIFY(Fixture::waitFor([&] { return !f.host.banners.isEmpty(); }));
    QCOMPARE(f.host.banners, QStringList{QStringLiteral("error: Authentication failed: Invalid code")});
    drainEvents();
    // The sheet must be there, visible and not on its way out. The property is checked as well
    // because a sheet that is closing can still be visible for a while.
    QVERIFY(sheet && sheet->isVisible() && !sheet->property("signInSheetClosing").toBool());
    QVERIFY(sheet->enteredCode().isEmpty());
    f.host.banners.clear();
    // The second code goes out from the same sheet, with no new password step before it.
    sheet->codeController()->setText(QStringLiteral("22222222"));
    QVERIFY(Fixture::waitFor([&] { return !f.host.banners.isEmpty(); }));
    QVERIFY(f.host.banners.first().contains(QStringLiteral("Too many wrong codes. Please sign in again.")));
    QVERIFY(Fixture::waitFor([&] { return !sheet || sheet->property("signInSheetClosing").toBool(); }));
    QVERIFY(!f.host.s.isLoggedIn);
}

// Closed while its code is checked, the code sheet's sign-in ends: the accepted code opens no
// session behind it and nothing is kept.
void TstSigninFlows::closingTheCodeSheetCancelsTheSignIn()
{
    Fixture f;
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/login"), Reply::json(200, loginReply(false)));
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/send-login-email-code"), Reply::json(200, obj({{"success", true}})));
    // The held reply keeps the check open: the server has the request but answers only on
    // releaseHeld. That gives the test a definite moment between sending the code and its
    // acceptance.
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/verify-login-email-code"),
                    Reply::json(200, obj({{"success", true}, {"accessToken", "tok-code-bbb"}})).held());
    f.host.username = QStringLiteral("ada");
    f.host.password = QStringLiteral("pw-Secret-77");
    await(f.flow.login());
    QVERIFY(f.flow.emailCodeSheet);
    f.flow.emailCodeSheet->codeController()->setText(QStringLiteral("12345678"));
    // Login, mailing and code check make three. Waiting for the third makes sure the sheet is
    // closed during the check and not before it.
    QVERIFY(f.api.server.waitForRequests(3));
    QCOMPARE(f.paths().last(), QStringLiteral("POST /api/auth/verify-login-email-code"));
    NuvexBottomSheet::hide(f.flow.emailCodeSheet);
    QVERIFY(Fixture::waitFor([&] { return f.flow.emailCodeSheet.isNull() || !f.flow.emailCodeSheet->isVisible(); }));
    // The acceptance, token included, now reaches a sign-in whose sheet has gone. The events are
    // drained before and after the busy flag is awaited, so a session opened late would show up in
    // the checks.
    f.api.server.releaseHeld();
    drainEvents();
    QVERIFY(Fixture::waitFor([&] { return !f.host.authenticating; }));
    drainEvents();
    QVERIFY(!f.host.s.isLoggedIn);
    QVERIFY(!ApiService::hasToken());
    QVERIFY(!f.creds->contains(QStringLiteral("stored_password") + kDevice));
    QVERIFY(!f.creds->contains(QStringLiteral("access_token") + kDevice));
}

// One sheet per flow: a second open brings the first forward, and a sign-in ends the
// verification's sheet.
void TstSigninFlows::oneSheetPerFlow()
{
    Fixture f;
    // The argument just names the type to count, which is why the callers pass a null pointer.
    // Widgets marked flowSheetClosed are skipped, since a closed sheet may remain a child of the
    // window for some time.
    auto shown = [&f]<typename T>(T*) {
        int n = 0;
        for (T* w : f.window.window.findChildren<T*>())
            if (!w->property("flowSheetClosed").toBool()) ++n;
        return n;
    };
    RegistrationWizardModal::open(f.window.home);
    RegistrationWizardModal::open(f.window.home);
    drainEvents();
    QCOMPARE(shown(static_cast<RegistrationWizard*>(nullptr)), 1);
    PasswordResetModal::open(f.window.home);
    PasswordResetModal::open(f.window.home);
    drainEvents();
    QCOMPARE(shown(static_cast<ForgotPasswordSheet*>(nullptr)), 1);
    EmailVerificationSheet* first = EmailVerificationModal::open(f.window.home, QStringLiteral("ada@example.com"));
    // The same address in other letters and with a space at the end has to count as the same
    // verification, so the first sheet is returned, not a second one.
    EmailVerificationSheet* again = EmailVerificationModal::open(f.window.home, QStringLiteral("ADA@example.com "));
    QCOMPARE(again, first);
    drainEvents();
    QCOMPARE(shown(static_cast<EmailVerificationSheet*>(nullptr)), 1);

    // The account signs in: its verification (and the reset) has ended.
    QPointer<EmailVerificationSheet> verification(first);
    // The reply's user has the address that is being verified. Completing the sign-in closes that
    // sheet and the password reset as well.
    await(f.flow.completeLogin(signin::LoginResult::read(loginReply(false))));
    QVERIFY(Fixture::waitFor([&] { return verification.isNull() || !verification->isVisible(); }));
    QCOMPARE(shown(static_cast<EmailVerificationSheet*>(nullptr)), 0);
    QCOMPARE(shown(static_cast<ForgotPasswordSheet*>(nullptr)), 0);
}

// Enter in the one field of "Forgot Password" sends the link, as the button does.
void TstSigninFlows::enterSendsTheResetLink()
{
    Fixture f;
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/forgot-password"), Reply::json(200, obj({{"success", true}})));
    PasswordResetModal::open(f.window.home);
    QVERIFY(Fixture::waitFor([&] { return f.sheet<ForgotPasswordSheet>() && f.sheet<ForgotPasswordSheet>()->isVisible(); }));
    auto* field = f.sheet<ForgotPasswordSheet>()->findChild<NuvexTextField*>();
    QVERIFY(field);
    // The keys go to the focus proxy, the inner widget that takes the typing, because the field
    // itself is a wrapper around it.
    QTest::keyClicks(field->focusProxy(), QStringLiteral("ada@example.com"));
    QTest::keyClick(field->focusProxy(), Qt::Key_Return);
    QVERIFY(f.api.server.waitForRequests(1));
    QCOMPARE(f.paths().last(), QStringLiteral("POST /api/auth/forgot-password"));
    QCOMPARE(f.api.server.requests().last().jsonObject().value("email").toString(), QStringLiteral("ada@example.com"));
}

// The moc file is included here because classes with Q_OBJECT are defined in this source file. The
// tests defined further down still run: their slots are declared in the class above, which is all
// that moc reads.
QTEST_MAIN(TstSigninFlows)
#include "tst_signin_flows.moc"

// A second press while a sign-in runs, or while its code sheet is open, starts nothing: one
// request to the password step, one code mailed.
void TstSigninFlows::onePressOneSignIn()
{
    Fixture f;
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/login"), Reply::json(200, loginReply(false)));
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/send-login-email-code"), Reply::json(200, obj({{"success", true}})));
    f.host.username = QStringLiteral("ada");
    f.host.password = QStringLiteral("pw-Secret-77");
    // Started but not awaited, so the second press meets a sign-in in progress. The task is kept
    // in a variable and awaited afterwards to let the first one finish.
    auto first = f.flow.login();
    await(f.flow.login());
    await(std::move(first));
    QVERIFY(f.flow.emailCodeSheet);
    // The third press comes when the login call has returned and just the open sheet stands for
    // the sign-in. The complete path list below has one login and one mailing for all three.
    await(f.flow.login());
    QCOMPARE(f.paths(), (QStringList{QStringLiteral("POST /api/auth/login"), QStringLiteral("POST /api/auth/send-login-email-code")}));
    QCOMPARE(f.window.window.findChildren<SignInEmailCodeSheet*>().size(), 1);
}

// The late link is refused in each row, but the reason differs: after the password sign-in it
// meets an open session, after the other two it meets nobody signed in.
void TstSigninFlows::browserSignInEndsWithTheNext_data()
{
    QTest::addColumn<QString>("next");
    QTest::addColumn<bool>("signedIn");   // the session the late link finds
    QTest::newRow("password sign-in") << "password" << true;
    QTest::newRow("sign-out") << "sign-out" << false;
    QTest::newRow("second factor cancelled") << "cancel" << false;
}

// "Continue with Google", the browser left open, then another sign-in, a sign-out or a cancel:
// the browser sign-in has ended, and its late link opens nothing and replaces nothing.
void TstSigninFlows::browserSignInEndsWithTheNext()
{
    QFETCH(QString, next);
    QFETCH(bool, signedIn);
    Fixture f;
    engine::MethodChannel(QStringLiteral("granivo/deep_links"))
        .setMethodCallHandler([](const QString&, const QVariant&) -> QCoro::Task<QVariant> { co_return QVariant(); });
    await(f.flow.initDeepLinkListener());
    const QString state = startBrowserSignIn(f);
    QVERIFY(!state.isEmpty());
    f.host.username = QStringLiteral("ada");
    f.host.password = QStringLiteral("pw-Secret-77");
    if (next == QLatin1String("password")) {
        f.api.server.on("POST", apitest::ApiFixture::api("/auth/login"), Reply::json(200, loginReply(false)));
        f.api.server.on("POST", apitest::ApiFixture::api("/auth/send-login-email-code"), Reply::json(200, obj({{"success", true}})));
        f.api.server.on("POST", apitest::ApiFixture::api("/auth/verify-login-email-code"),
                        Reply::json(200, obj({{"success", true}, {"accessToken", "tok-code-bbb"}})));
        await(f.flow.login());
        QVERIFY(f.flow.emailCodeSheet);
        f.flow.emailCodeSheet->codeController()->setText(QStringLiteral("12345678"));
        QVERIFY(Fixture::waitFor([&] { return f.host.s.isLoggedIn && !f.host.banners.isEmpty(); }));
    } else if (next == QLatin1String("sign-out")) {
        f.host.s.isLoggedIn = true;
        // Calls the sign-out itself, without the confirmation sheet, which has its own test.
        await(f.flow.performLogout());
    } else {
        f.api.server.on("POST", apitest::ApiFixture::api("/auth/login"),
                        Reply::json(200, obj({{"success", true}, {"requiresTwoFactor", true}, {"username", "ada"}})));
        await(f.flow.login());
        QVERIFY(Fixture::waitFor([&] { return !f.flow.secondFactorSheet.isNull(); }));
        invokeOnPressed(f.flow.secondFactorSheet->cancelButton());
    }
    // The removal of the stored state is the sign that the browser sign-in has ended. It is
    // awaited since it may come after the action that caused it.
    QVERIFY(Fixture::waitFor([&] { return !f.prefs()->getString(QStringLiteral("google_sign_in_state")).has_value(); }));
    f.host.banners.clear();
    // The banners are cleared and the requests counted just before the link, so what is found
    // afterwards is the link's doing. A count that has not moved means no account data was loaded
    // for it.
    const int before = f.api.server.requestCount();
    engine::EventChannel::emitEvent(QStringLiteral("granivo/deep_links/events"), withState(dataLink(linkPayload(false, true)), state));
    QVERIFY(Fixture::waitFor([&] { return !f.host.banners.isEmpty(); }));
    QCOMPARE(f.host.banners, QStringList{signedIn ? QStringLiteral("error: ") + AppLocalizations::of(nullptr).signInLinkWhileSignedIn()
                                                  : unexpectedLinkBanner()});
    drainEvents();
    QCOMPARE(f.api.server.requestCount(), before);
    QCOMPARE(f.host.s.isLoggedIn, signedIn);
    // The link names another user and token. The session and the stored password must still be
    // ada's, and GOOGLE_AUTH in the store would mean the link had replaced them.
    if (signedIn) {
        QCOMPARE(f.host.s.userUsername, QStringLiteral("ada"));
        QCOMPARE(f.host.s.accessToken, QStringLiteral("tok-code-bbb"));
        QCOMPARE(f.creds->value(QStringLiteral("stored_password") + kDevice), QStringLiteral("pw-Secret-77"));
    }
}

// The end of the check can come to light at either button: when a code is checked or when a new
// one is asked for.
void TstSigninFlows::endedCodeCheckSaysTheWayOn_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("fifth wrong code") << "verify";
    QTest::newRow("resend after the end") << "resend";
}

// The server ends the code check (too many wrong codes, or expired): the code sheet closes, the
// server's reason with the way on is shown, no "resent" is claimed, and the next sign-in works.
void TstSigninFlows::endedCodeCheckSaysTheWayOn()
{
    QFETCH(QString, step);
    const QString reason = QStringLiteral("Too many wrong codes or the code has expired. Please sign in with your password again.");
    Fixture f;
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/login"), Reply::json(200, loginReply(false)));
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/send-login-email-code"), Reply::json(200, obj({{"success", true}})));
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/verify-login-email-code"),
                    Reply::json(401, obj({{"success", false}, {"message", reason}, {"signInAgain", true}})));
    f.host.username = QStringLiteral("ada");
    f.host.password = QStringLiteral("pw-Secret-77");
    await(f.flow.login());
    QPointer<SignInEmailCodeSheet> sheet = f.flow.emailCodeSheet;
    QVERIFY(sheet);
    // Listens for banner widgets in addition to the host's own list, so a message that a new code
    // was sent would be noticed even if it did not go through the host.
    BannerLog shown;
    if (step == QLatin1String("verify")) {
        sheet->codeController()->setText(QStringLiteral("00000001"));
    } else {
        // Registered after the first code was mailed, this reply takes the place of the earlier
        // one on the same route. Its status is 409 where the check answers 401; both carry
        // signInAgain, and both have to end the same way.
        f.api.server.on("POST", apitest::ApiFixture::api("/auth/send-login-email-code"),
                        Reply::json(409, obj({{"success", false}, {"message", reason}, {"signInAgain", true}})));
        invokeOnPressed(sheet->resendButton());
    }
    QVERIFY(Fixture::waitFor([&] { return !f.host.banners.isEmpty(); }));
    // The server's sentence stands alone after the error prefix, because it already tells the user
    // what to do next.
    QCOMPARE(f.host.banners, QStringList{QStringLiteral("error: ") + reason});
    QVERIFY(Fixture::waitFor([&] { return sheet.isNull() || !sheet->isVisible(); }));
    QVERIFY(!shown.messages.contains(AppLocalizations::of(nullptr).verificationCodeResent()));
    // The held result goes with the ended check. Kept, it would let another code be tried for a
    // sign-in the server has closed.
    QVERIFY(!f.flow.pendingLoginResult);
    QVERIFY(!f.host.s.isLoggedIn);
    // The way on: the next sign-in starts from the password again.
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/send-login-email-code"), Reply::json(200, obj({{"success", true}})));
    f.host.username = QStringLiteral("ada");
    f.host.password = QStringLiteral("pw-Secret-77");
    await(f.flow.login());
    // The new sheet must be a different object from the first. The login count of 2 confirms that
    // the flow went back to the password step.
    QVERIFY(f.flow.emailCodeSheet && f.flow.emailCodeSheet != sheet);
    QCOMPARE(f.paths().count(QStringLiteral("POST /api/auth/login")), 2);
}

// A code link whose record the server no longer gives says why in the window.
void TstSigninFlows::refusedCodeLinkSaysWhy()
{
    Fixture f;
    const QString why = QStringLiteral("This sign-in link has expired or was already used. Please sign in again.");
    // A 400 with a reason is a real answer, unlike the 503 of the unanswered redemption. The
    // reason is shown inside the localised sign-in failure, and no session is opened.
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/google-callback"), Reply::json(400, obj({{"success", false}, {"message", why}})));
    engine::MethodChannel(QStringLiteral("granivo/deep_links"))
        .setMethodCallHandler([](const QString&, const QVariant&) -> QCoro::Task<QVariant> { co_return QVariant(); });
    await(f.flow.initDeepLinkListener());
    const QString state = startBrowserSignIn(f);
    engine::EventChannel::emitEvent(QStringLiteral("granivo/deep_links/events"),
                                    withState(QStringLiteral("granivo://auth/callback?code=old-code-123"), state));
    QVERIFY(Fixture::waitFor([&] { return !f.host.banners.isEmpty(); }));
    QCOMPARE(f.host.banners, QStringList{QStringLiteral("error: ") + AppLocalizations::of(nullptr).signInFailedWithError(why)});
    QVERIFY(!f.host.s.isLoggedIn);
}
