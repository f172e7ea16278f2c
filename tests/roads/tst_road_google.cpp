// "Continue with Google" opens the sandbox's stand-in for the Google page; the program is closed
// meanwhile, and the callback link the page returns starts it again: the new run takes the link
// because it carries the state of the sign-in the last run started. A link with another state is
// refused, and the user is told.
#include <QUrlQuery>
#include <QTest>

#include <httplib.h>

#include "engine/method_channel.h"
#include "home/desktop_workspace.h"
#include "roads/road_harness.h"

namespace {

const QString kRefusal = QStringLiteral("This sign-in link does not answer a sign-in started here. Please sign in again.");

// The desktop's browser as the test sees it: it records the addresses it was asked to open.
struct GoogleBrowser {
    std::shared_ptr<QStringList> opened = std::make_shared<QStringList>();
    GoogleBrowser()
    {
        engine::MethodChannel(QStringLiteral("granivo/url_launcher"))
            .setMethodCallHandler([opened = opened](const QString& method, const QVariant& args) -> QCoro::Task<QVariant> {
                if (method == QLatin1String("launch")) *opened << args.toMap().value(QStringLiteral("url")).toString();
                co_return QVariant(true);
            });
    }
    ~GoogleBrowser() { engine::MethodChannel(QStringLiteral("granivo/url_launcher")).setMethodCallHandler({}); }
};

// The user in the browser on the stand-in page: signs in there; returns the callback link the
// page redirects to.
QString signInOnThePage(road::Road& road, const QUrl& page, const QString& account, const QString& state)
{
    httplib::Client browser("127.0.0.1", road.sandbox().port());
    const std::string target = page.path(QUrl::FullyEncoded).toStdString() + "?" + page.query(QUrl::FullyEncoded).toStdString();
    const auto shown = browser.Get(target.c_str());
    if (!shown || shown->status != 200) return {};
    const httplib::Params form{{"account", account.toStdString()},
                               {"password", road::Road::demoPassword(account).toStdString()},
                               {"state", state.toStdString()}};
    const auto sent = browser.Post("/api/auth/google-login/continue", form);
    if (!sent || sent->status != 302) return {};
    return QString::fromStdString(sent->get_header_value("Location"));
}

// The start's word-mark layer has gone and the pages show.
bool introEnded(road::Road& road)
{
    return road.waitUntil([&] {
        const auto* intro = road.window() ? road.window()->findChild<HomeIntroLayer*>() : nullptr;
        return intro && !intro->isVisible();
    }, "the intro to end", 15000);
}

// Presses "Continue with Google" on the account page; returns the page's address.
QUrl startGoogleSignIn(road::Road& road, const GoogleBrowser& browser)
{
    road.openPage("profile");
    road.waitForWidget("SignInForm");
    road.click("googleSignInButton");
    road.waitUntil([&] { return !browser.opened->isEmpty(); }, "the Google page to open");
    road.step("google page opened");
    return browser.opened->isEmpty() ? QUrl() : QUrl(browser.opened->last());
}

} // namespace

class TstRoadGoogle : public QObject {
    Q_OBJECT
private slots:
    void callbackStartsTheProgram()
    {
        GoogleBrowser browser;
        road::Road road;
        road.launch();
        const QUrl page = startGoogleSignIn(road, browser);
        QCOMPARE(browser.opened->size(), 1);
        QCOMPARE(page.path(), QStringLiteral("/api/auth/google-login"));
        const QString state = QUrlQuery(page).queryItemValue(QStringLiteral("state"));
        QCOMPARE(QByteArray::fromBase64(state.toLatin1(), QByteArray::Base64UrlEncoding).size(), 16);

        // The user closes the program while the browser shows the page.
        road.quit();
        const QString link = signInOnThePage(road, page, QStringLiteral("anna"), state);
        // A short one-use code, not the record: the program redeems it.
        QVERIFY2(link.startsWith(QStringLiteral("granivo://auth/callback?code=")), qPrintable(link.left(40)));
        QVERIFY(link.size() < 200);
        QCOMPARE(QUrlQuery(QUrl(link)).queryItemValue(QStringLiteral("state")), state);

        // The link starts the program.
        road.launch({link});
        road.waitForBanner("Successfully signed in with Google!", 15000);
        road.waitForWidget("sidebar_orders", 15000);
        introEnded(road);
        road.openPage("account");
        road.waitForWidget("accountSignOutButton");
        road.step("signed in");
        QVERIFY(!road.isShown("SignInForm"));
        QVERIFY(!road.keyringValue("access_token").isEmpty());
        QCOMPARE(road.keyringValue("stored_password"), QStringLiteral("GOOGLE_AUTH"));
    }

    // A link that carries another state is refused; the user's own sign-in still waits for its link.
    void linkWithAnotherStateIsRefused()
    {
        GoogleBrowser browser;
        road::Road road;
        road.launch();
        const QUrl page = startGoogleSignIn(road, browser);
        const QString state = QUrlQuery(page).queryItemValue(QStringLiteral("state"));
        QVERIFY(!state.isEmpty());
        road.quit();

        const QString foreign = signInOnThePage(road, page, QStringLiteral("anna"), QStringLiteral("c3RyYW5nZXJzLXN0YXRlLTE"));
        QCOMPARE(QUrlQuery(QUrl(foreign)).queryItemValue(QStringLiteral("state")), QStringLiteral("c3RyYW5nZXJzLXN0YXRlLTE"));
        road.launch({foreign});
        road.waitForBanner(kRefusal);
        introEnded(road);
        road.openPage("profile");
        road.waitForWidget("SignInForm");
        road.step("refused");
        QVERIFY(!road.isShown("accountSignOutButton"));
        QVERIFY(road.keyringValue("access_token").isEmpty());
        road.quit();

        const QString own = signInOnThePage(road, page, QStringLiteral("anna"), state);
        road.launch({own});
        road.waitForBanner("Successfully signed in with Google!", 15000);
        road.waitForWidget("sidebar_orders", 15000);
        introEnded(road);
        road.openPage("account");
        road.waitForWidget("accountSignOutButton");
        road.step("own link signs in");
        QVERIFY(!road.keyringValue("access_token").isEmpty());
    }
};

QTEST_MAIN(TstRoadGoogle)
#include "tst_road_google.moc"
