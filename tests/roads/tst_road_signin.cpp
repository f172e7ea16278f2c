// Sign-in that cannot be confused: one sign-in at a time, one mailed code for it, an outage that
// keeps the stored sign-in, and a code check that has ended saying what to do.
#include <QJsonArray>
#include <QUrlQuery>
#include <QTest>

#include <httplib.h>

#include "engine/method_channel.h"
#include "roads/road_harness.h"
#include "signin/sign_in_sheets.h"

namespace {

const QString kEnded = QStringLiteral("Too many wrong codes or the code has expired. Please sign in with your password again.");

// The desktop's browser as the test sees it: it records the addresses it was asked to open.
struct Browser {
    std::shared_ptr<QStringList> opened = std::make_shared<QStringList>();
    Browser()
    {
        engine::MethodChannel(QStringLiteral("granivo/url_launcher"))
            .setMethodCallHandler([opened = opened](const QString& method, const QVariant& args) -> QCoro::Task<QVariant> {
                if (method == QLatin1String("launch")) *opened << args.toMap().value(QStringLiteral("url")).toString();
                co_return QVariant(true);
            });
    }
    ~Browser() { engine::MethodChannel(QStringLiteral("granivo/url_launcher")).setMethodCallHandler({}); }
};

// The user on the stand-in Google page, much later: signs in there; the callback link it returns.
QString finishGooglePage(road::Road& road, const QUrl& page, const QString& account)
{
    httplib::Client browser("127.0.0.1", road.sandbox().port());
    const httplib::Params form{{"account", account.toStdString()},
                               {"password", road::Road::demoPassword(account).toStdString()},
                               {"state", QUrlQuery(page).queryItemValue(QStringLiteral("state")).toStdString()}};
    const auto sent = browser.Post("/api/auth/google-login/continue", form);
    if (!sent || sent->status != 302) return {};
    return QString::fromStdString(sent->get_header_value("Location"));
}

// How often the client sent a request to the path.
int requestsTo(road::Road& road, const char* path)
{
    int n = 0;
    const auto reply = road.sandbox().get("/__sandbox/requests?since=0");
    for (const QJsonValue& r : reply.json.value(QStringLiteral("requests")).toArray())
        n += r.toObject().value(QStringLiteral("path")).toString() == QLatin1String(path);
    return n;
}

bool codeSheetVerifying()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        for (auto* sheet : top->findChildren<SignInEmailCodeSheet*>())
            if (sheet->isVerifying()) return true;
    return false;
}

int openCodeSheets()
{
    int n = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        for (auto* sheet : top->findChildren<SignInEmailCodeSheet*>())
            n += sheet->isVisible() ? 1 : 0;
    return n;
}

} // namespace

class TstRoadSignin : public QObject {
    Q_OBJECT
private slots:
    // "Continue with Google", the browser left open; anna signs in with her password instead.
    // Carla finishing the Google page later opens nothing: anna stays signed in and stored.
    void lateGoogleCallbackIsRefused()
    {
        Browser browser;
        road::Road road;
        road.launch();
        road.openPage("profile");
        road.waitForWidget("SignInForm");
        road.click("googleSignInButton");
        road.waitUntil([&] { return !browser.opened->isEmpty(); }, "the Google page to open");
        const QUrl page = browser.opened->isEmpty() ? QUrl() : QUrl(browser.opened->last());
        road.signIn("anna");

        const QString link = finishGooglePage(road, page, QStringLiteral("carla"));
        QVERIFY2(link.startsWith(QStringLiteral("granivo://auth/callback?code=")), qPrintable(link.left(40)));
        engine::EventChannel::emitEvent(QStringLiteral("granivo/deep_links/events"), link);
        road.waitForBanner("This sign-in link was not used: you are already signed in.");
        road.step("late link refused");
        road.openPage("account");
        road.waitForWidget("accountSignOutButton");
        road.waitForText("Anna Keller");
        QVERIFY(!road.visibleTexts().join(u'\n').contains(QStringLiteral("Carla")));
        // Stored for the next start: anna's own sign-in, not the late one.
        QCOMPARE(road.keyringValue("stored_password"), road.demoPassword("anna"));
        QVERIFY(!road.keyringValue("access_token").isEmpty());
    }

    // Enter in the password field signs in; pressed twice it still starts one sign-in, which
    // mails one code, on a sheet titled for signing in.
    void enterTwiceMailsOneCode()
    {
        road::Road road;
        road.launch();
        road.openPage("profile");
        road.waitForWidget("SignInForm");
        road.type("loginIdField", "anna");
        road.type("loginPasswordField", road.demoPassword("anna"));
        road.press(Qt::Key_Return);
        road.press(Qt::Key_Return);
        road.waitForWidget("signInEmailCodeSheet");
        road.waitForText("Enter your sign-in code");
        road.step("one code sheet");
        // Both presses came before the sheet: a second sign-in would have asked by now.
        QCOMPARE(requestsTo(road, "/api/auth/login"), 1);
        QCOMPARE(openCodeSheets(), 1);
        QCOMPARE(road.mailCount("anna", "login"), 1);
        road.type("signInEmailCodeField", road.mailedCode("anna", "login"));
        road.waitForWidget("sidebar_orders", 15000);
        road.waitForBanner("Successfully logged in as Anna Keller");
        QCOMPARE(road.mailCount("anna", "login"), 1);
    }

    // Five wrong codes end the sign-in: the screen gives the server's reason and the way on, and
    // the next sign-in works.
    void fiveWrongCodes()
    {
        road::Road road;
        road.launch();
        road.openPage("profile");
        road.waitForWidget("SignInForm");
        road.type("loginIdField", "anna");
        road.type("loginPasswordField", road.demoPassword("anna"));
        road.click("signInButton");
        road.waitForWidget("signInEmailCodeSheet");
        const QString right = road.mailedCode("anna", "login");
        const QString wrong = right == QLatin1String("00000000") ? QStringLiteral("11111111") : QStringLiteral("00000000");
        for (int i = 1; i <= 5; ++i) {
            road.retype("signInEmailCodeField", wrong);
            // The check has come back (the sheet takes a code again, or has gone after the last).
            road.waitUntil([&] {
                return requestsTo(road, "/api/auth/verify-login-email-code") == i && !codeSheetVerifying();
            }, QStringLiteral("code check %1").arg(i));
            if (i < 5) road.waitForBanner("Invalid code");
        }
        road.waitForBanner(kEnded);
        road.waitForGone("Enter your sign-in code");
        road.step("sign in again");
        QVERIFY(road.isShown("SignInForm"));
        // The form still holds the name and the password: the next sign-in starts from them.
        road.click("signInButton");
        road.waitForWidget("signInEmailCodeSheet");
        road.type("signInEmailCodeField", road.mailedCode("anna", "login"));
        road.waitForWidget("sidebar_orders", 15000);
        road.waitForBanner("Successfully logged in as Anna Keller");
        QCOMPARE(road.mailCount("anna", "login"), 2);
    }

    // Ben (second factor) signed in yesterday. Today the server is down when the program starts:
    // "Use 2FA Code" says the server cannot be reached and keeps his stored sign-in; once the
    // server is back the next start offers it again and it works.
    void restartWhileTheServerIsDown()
    {
        road::Road road;
        road.launch();
        road.signIn("ben");
        road.quit();
        const QString token = road.keyringValue("access_token");
        QVERIFY(!token.isEmpty());

        road.stopServer();
        road.launch();
        road.waitForWidget("signInChoiceSheet", 15000);
        road.click("signInChoiceTwoFactor");
        road.waitForBanner("Connection error during auto-login");
        road.step("server down");
        QCOMPARE(road.keyringValue("access_token"), token);
        QCOMPARE(road.keyringValue("stored_password"), road.demoPassword("ben"));
        road.quit();

        QVERIFY(road.startServer());
        road.launch();
        road.waitForWidget("signInChoiceSheet", 15000);
        road.click("signInChoiceTwoFactor");
        road.waitForWidget("securityVerificationModal");
        road.type("securityCodeField", road.mailedCode("ben", "2fa"));
        road.waitForWidget("sidebar_orders", 15000);
        road.waitForBanner("Successfully logged in as Ben Richter");
        road.step("server back");
    }
};

QTEST_MAIN(TstRoadSignin)
#include "tst_road_signin.moc"
