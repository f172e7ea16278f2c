// The sign-in flows wired into the real home page: the account page's sign-in, the offer of
// automatic sign-in at start and sign-out.
#include "home/home_test_support.h"

#include "signin/security_verification_modal.h"
#include "signin/sign_in_sheets.h"
#include "signin/sign_out_confirm_sheet.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_text_field.h"
#include "services/device_storage.h"
#include "signin/session_flows.h"
#include "support/in_memory_credential_store.h"

using namespace hometest;
using Reply = FakeHttpServer::Reply;

namespace {

// Looks for a sheet of type T anywhere below root for up to 5 seconds, while events keep running.
// The wait's own result is dropped because found already tells: it is null on a timeout, which
// callers check.
template <typename T>
T* findSheet(QWidget* root)
{
    T* found = nullptr;
    (void)QTest::qWaitFor([&] { return (found = root->findChild<T*>()) != nullptr; }, 5000);
    return found;
}

// Sheets open in the home page's right panel once the intro has ended.
bool panelReady()
{
    // Each test waits for this after show() and before it looks for a sheet.
    return QTest::qWaitFor([] { return GranivoDesktopSheetStackController::instance()->isPanelAttached(); }, 5000);
}

} // namespace

class TstSigninHome : public QObject {
    Q_OBJECT
private slots:
    void signInWithSecondFactor();
    void startOffersTheChoiceWithoutHoldingTheToken();
    void signOut();
};

// Signs in through the page's own fields and is asked for a code before the session opens.
void TstSigninHome::signInWithSecondFactor()
{
    // Installed before the fixture, so the page never reaches the real keyring of the machine.
    InMemoryCredentialStore::install();
    SignInFlow::setTimeScaleForTesting(0.01);
    HomeFixture f;
    f.show();
    QVERIFY(panelReady());
    // This reply asks for the second factor and carries no token. The token checked at the end can
    // therefore only come from the verify-2fa reply.
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/login"),
                    Reply::json(200, hometest::obj({{"success", true}, {"requiresTwoFactor", true}, {"username", "ada"}})));
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/verify-2fa"),
                    Reply::json(200, hometest::obj({{"success", true}, {"accessToken", "tok-2fa-ccc"},
                                          {"user", hometest::obj({{"username", "ada"}, {"name", "Ada L"}})}})));
    f.state->loginIdInput()->setText(QStringLiteral("ada"));
    f.state->passwordInput()->setText(QStringLiteral("pw-Secret-77"));
    f.state->login();
    auto* sheet = findSheet<SecurityVerificationModal>(f.window.get());
    QVERIFY(sheet);
    // A partly filled code for the screenshot; the short wait lets the sheet repaint before it is
    // grabbed.
    sheet->codeController()->setText(QStringLiteral("1234"));
    QTest::qWait(50);
    f.window->grab().save(QStringLiteral(GRANIVO_SCREENSHOT_DIR "/signin_second_factor.png"));
    // Replaces the four digits with all eight. No button is pressed afterwards: the full code
    // sends itself.
    sheet->codeController()->setText(QStringLiteral("12345678"));
    QVERIFY(QTest::qWaitFor([&] { return f.state->session->isLoggedIn; }, 5000));
    QCOMPARE(f.state->session->accessToken, QStringLiteral("tok-2fa-ccc"));
    QCOMPARE(f.state->session->userName, QStringLiteral("Ada L"));
    // The login field is cleared once the sign-in is done, possibly a little after the session
    // opens, hence the wait.
    QVERIFY(QTest::qWaitFor([&] { return f.state->loginIdInput()->text().isEmpty(); }, 5000));
}

void TstSigninHome::startOffersTheChoiceWithoutHoldingTheToken()
{
    InMemoryCredentialStore::install();
    HomeFixture f(true);   // the start-up runs when the page is first shown
    // Everything is stored before show(), because the start-up reads it then. Values stored later
    // would be missed and no choice offered.
    await(DeviceStorage::setBool(QStringLiteral("auto_login_enabled"), true));
    await(DeviceStorage::setString(QStringLiteral("access_token"), QStringLiteral("tok-stored-ddd")));
    await(DeviceStorage::setString(QStringLiteral("stored_username"), QStringLiteral("ada")));
    await(DeviceStorage::setString(QStringLiteral("stored_password"), QStringLiteral("pw-Secret-77")));
    f.show();
    QVERIFY(panelReady());
    QVERIFY(findSheet<SignInChoiceSheet>(f.window.get()));
    // A stored token is not put to use until the user chooses. The name is filled in as a help,
    // while the password stays out of the field.
    QVERIFY(!ApiService::hasToken());
    QCOMPARE(f.state->loginIdInput()->text(), QStringLiteral("ada"));
    QVERIFY(f.state->passwordInput()->text().isEmpty());
}

void TstSigninHome::signOut()
{
    InMemoryCredentialStore::install();
    HomeFixture f;
    f.show();
    QVERIFY(panelReady());
    // Builds the signed-in state directly, token and session separately, so the test does not
    // depend on the login flow.
    f.api.signIn();
    f.state->session.edit([&](SignInSession& next) { next.isLoggedIn = true; });
    f.state->session.edit([&](SignInSession& next) { next.userUsername = QStringLiteral("mia"); });
    // Gives the sign-out something to remove; without it the last check would pass even if nothing
    // were cleared.
    await(DeviceStorage::setString(QStringLiteral("stored_username"), QStringLiteral("mia")));
    // Only opens the confirmation sheet. The session ends after its confirm button is pressed.
    f.state->logout();
    auto* sheet = findSheet<SignOutConfirmSheet>(f.window.get());
    QVERIFY(sheet);
    sheet->confirmButton()->params().onPressed();
    QVERIFY(QTest::qWaitFor([&] { return !f.state->session->isLoggedIn; }, 5000));
    QVERIFY(!ApiService::hasToken());
    QCOMPARE(f.state->currentPageIndex, 0);
    // getString() gives an empty optional for a missing key, so this checks that the name is gone.
    QVERIFY(!await(DeviceStorage::getString(QStringLiteral("stored_username"))));
}

QTEST_MAIN(TstSigninHome)
#include "tst_signin_home.moc"
