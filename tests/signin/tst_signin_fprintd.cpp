// Biometric sign-in on a desktop with fprintd: the real local-auth plug-in against a fake fprintd
// on a private session bus (the test runs under dbus-run-session), through the restore at start,
// the choice sheet and the code sheet.
#include "signin_fixture.h"

#include <QAccessible>
#include <QDir>
#include <QRegularExpression>

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "kit/nuvex_theme.h"
#include "local_auth/fingerprint_prompt.h"
#include "local_auth/local_auth_plugin.h"
#include "local_auth/local_auth_prompt.h"
#include "support/fake_fprintd.h"

using namespace signintest;

namespace {

// Calls the button's handler directly, so no mouse event, focus or layout is involved. A null
// button or an empty handler fails the test here, but QVERIFY returns only from this helper, and
// the calling test carries on to its next line.
void press(NuvexButton* button)
{
    QVERIFY(button);
    QVERIFY2(button->params().onPressed, "button is disabled");
    button->params().onPressed();
}

// The sign-in flows with the plug-in the program registers.
struct Desktop {
    // Declared before the registrar, so the fixture is built first and destroyed last.
    Fixture f;
    engine::PluginRegistrar registrar{QStringLiteral("LocalAuthPlugin"), nullptr};

    // Registers the real plug-in before any flow runs, so whatever the sheets ask of local
    // authentication reaches it and, through it, the fake reader.
    Desktop() { LocalAuthPluginRegisterWithRegistrar(&registrar); }

    // A stored sign-in with biometrics switched on, restored as at start.
    void restore()
    {
        f.storeSession(true, QString(), QStringLiteral("ada"), QStringLiteral("pw-Secret-77"));
        // The switch is stored before the flows run. They then go in the order of a start:
        // availability, stored credentials, automatic sign-in. The tests look for the choice sheet
        // only after the last step and the drained events.
        await(DeviceStorage::setBool(QStringLiteral("biometric_enabled"), true));
        await(f.flow.checkBiometricAvailability());
        await(f.flow.loadStoredCredentials());
        await(f.flow.tryAutoLogin());
        drainEvents();
    }
};

// The fingerprint prompt on screen, if one is.
FingerprintPrompt* shownPrompt()
{
    // A dialog with a parent widget is still a top-level window, so this finds the prompt whatever
    // it sits on. The visibility test skips one that is already closed but not yet deleted.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* prompt = qobject_cast<FingerprintPrompt*>(w); prompt && prompt->isVisible()) return prompt;
    return nullptr;
}

// Must match the prompt's status line character for character, dash included. The tests wait for
// this text to know that "verify-retry-scan" has reached the screen.
const QString kRetryText = QStringLiteral("Not read – touch the reader again");

} // namespace

// One fake service serves the whole run, but it is started before each data row and stopped after
// it. A test sets the fake's fields first and only then triggers the check that reads them.
class TstSigninFprintd : public QObject {
    Q_OBJECT
    std::unique_ptr<fakefprintd::Service> m_service;

    // Keeps only the calls that take, use or free the reader, in the order they arrived. Lookups
    // made while checking availability drop out, so tests can compare the whole list with Claim,
    // VerifyStart, VerifyStop, Release.
    QStringList readerCalls() const
    {
        return m_service->fake()->calls.filter(QRegularExpression(QStringLiteral("^(Claim|Verify|Release)")));
    }

private slots:
    void initTestCase()
    {
        // fprintd normally lives on the system bus. The fake and the plug-in are both pointed at
        // the private session bus here, and without an address there is nothing to run against.
        const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        QVERIFY2(!address.isEmpty(), "no session bus: run under dbus-run-session");
        m_service = std::make_unique<fakefprintd::Service>(address, QStringLiteral("fake_fprintd"));
        LocalAuthUseFprintdBus(address);
    }
    void init() { QVERIFY(m_service->start()); }
    // Runs after each row, even a failed one, so a prompt or a dark theme chosen by one test does
    // not carry over into the next.
    void cleanup()
    {
        LocalAuthUsePrompt({});
        NuvexTheme::setAppBrightness(NuvexBrightness::Light);
        m_service->stop();
    }
    // The plug-in is turned away from the private bus before the service on it is destroyed.
    void cleanupTestCase()
    {
        LocalAuthUseFprintdBus(QString());
        m_service.reset();
    }

    void availability_data();
    void availability();
    void choiceSheetScan_data();
    void choiceSheetScan();
    void codeSheetClosedMidScan();
    void promptDuringSignIn_data();
    void promptDuringSignIn();
    void promptOwnerGoneMidScan_data();
    void promptOwnerGoneMidScan();
    void promptScreenshot_data();
    void promptScreenshot();
};

// Each unavailable row switches off one condition and leaves the other two true, so a failure
// points to the condition that was missed.
void TstSigninFprintd::availability_data()
{
    QTest::addColumn<bool>("service");
    QTest::addColumn<bool>("reader");
    QTest::addColumn<bool>("enrolled");
    QTest::newRow("reader with an enrolled finger") << true << true << true;
    QTest::newRow("no enrolled finger") << true << true << false;
    QTest::newRow("no reader") << true << false << true;
    QTest::newRow("no fprintd") << false << true << true;
}

// "Use Biometric" is offered only where fprintd has a reader and an enrolled finger; elsewhere
// biometrics are not available and the password choice remains.
void TstSigninFprintd::availability()
{
    QFETCH(bool, service);
    QFETCH(bool, reader);
    QFETCH(bool, enrolled);
    // The fake is changed before the restore, because that is when availability is asked. With the
    // service stopped there is no reader to configure, so the other two columns are left unused.
    if (!service) m_service->stop();
    else {
        m_service->fake()->hasDevice = reader;
        if (!enrolled) m_service->fake()->fingers.clear();
    }
    Desktop d;
    d.restore();
    const bool available = service && reader && enrolled;
    QCOMPARE(d.f.host.biometricAvailable(), available);
    QVERIFY(d.f.flow.choiceSheet);
    // The button is null, not merely disabled, when biometrics are unavailable; the password
    // button must exist in every row.
    QCOMPARE(d.f.flow.choiceSheet->biometricButton() != nullptr, available);
    QVERIFY(d.f.flow.choiceSheet->passwordButton());
    // Asking whether a finger could be used must not claim the reader, since a claim shuts out
    // other programs. The call list is read only while the service runs.
    if (m_service->running()) QVERIFY(!m_service->fake()->calls.join(' ').contains(QStringLiteral("Claim")));
    if (!service) QVERIFY(m_service->start());   // cleanup() stops it again
}

// The statuses are what the reader reports for one scan, in order. "verify-retry-scan" does not
// end the scan, so the second row fails on the "verify-no-match" that follows it.
void TstSigninFprintd::choiceSheetScan_data()
{
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<bool>("signedIn");
    QTest::newRow("finger recognised") << QStringList{"verify-match"} << true;
    QTest::newRow("finger not recognised") << QStringList{"verify-retry-scan", "verify-no-match"} << false;
    QTest::newRow("reader unplugged") << QStringList{"verify-disconnected"} << false;
}

// A recognised finger signs in with the stored sign-in; any other end says so in one sentence and
// leaves the stored sign-in for another way in. The reader is given back in every case.
void TstSigninFprintd::choiceSheetScan()
{
    QFETCH(QStringList, statuses);
    QFETCH(bool, signedIn);
    m_service->fake()->statuses = statuses;
    Desktop d;
    // The reply is in place for the failing rows too. A login sent by mistake would succeed there
    // and be caught by the request count of 0.
    d.f.api.server.on("POST", apitest::ApiFixture::api("/auth/login"),
                      Reply::json(200, obj({{"success", true}, {"accessToken", "tok-login-aaa"},
                                            {"user", obj({{"username", "ada"}, {"name", "Ada L"}})}})));
    d.restore();
    QVERIFY(d.f.flow.choiceSheet);
    press(d.f.flow.choiceSheet->biometricButton());
    if (signedIn) {
        QVERIFY(Fixture::waitFor([&] { return d.f.host.s.isLoggedIn; }));
        // The first request must already be the login, carrying the stored password: the finger
        // unlocks the stored sign-in and is not itself sent as a proof.
        QCOMPARE(d.f.api.server.requests().first().path, QStringLiteral("/api/auth/login"));
        QCOMPARE(d.f.api.server.requests().first().jsonObject().value("password").toString(),
                 QStringLiteral("pw-Secret-77"));
        QVERIFY(d.f.host.banners.filter(QStringLiteral("error: ")).isEmpty());
    } else {
        QVERIFY(Fixture::waitFor([&] { return !d.f.host.banners.isEmpty(); }));
        QCOMPARE(d.f.host.banners, QStringList{QStringLiteral("error: Failed to verify biometric authentication")});
        // Lets queued work finish before checking that nothing happened; otherwise a late login
        // request would go unnoticed.
        drainEvents();
        QVERIFY(!d.f.host.s.isLoggedIn);
        QCOMPARE(d.f.api.server.requestCount(), 0);
        QCOMPARE(d.f.stored(QStringLiteral("stored_password")), QStringLiteral("pw-Secret-77"));
    }
    // The release travels over the bus and may arrive after the sign-in or the banner, so it is
    // awaited. The exact comparison then also catches a second claim, or a release before the
    // stop.
    QVERIFY(Fixture::waitFor([&] { return readerCalls().contains(QStringLiteral("Release()")); }));
    QCOMPARE(readerCalls(), (QStringList{"Claim()", "VerifyStart(any)", "VerifyStop()", "Release()"}));
    sharedLog().verifyNoSecret(secrets());
}

// The code sheet closed while the reader waits for a finger gives the reader back at once.
void TstSigninFprintd::codeSheetClosedMidScan()
{
    // The reader accepts the scan but never reports a status, which holds the check at the point
    // where the sheet is closed.
    m_service->fake()->answerScans = false;
    Desktop d;
    int verified = 0;
    // A QPointer turns null when the sheet is deleted, whoever deletes it. The callback counts
    // into a local variable so that a late success shows up.
    QPointer<SecurityVerificationModal> modal =
        new SecurityVerificationModal({.onCodeEntered = {},
                                       .onBiometricVerified = [&] { ++verified; },
                                       .onCancel = {},
                                       .biometricAllowed = [] { return true; }},
                                      d.f.host.context);
    modal->show();
    press(modal->biometricButton());
    // Waits until the scan has really begun. Deleting the sheet earlier would test a check that
    // had not yet claimed the reader.
    QVERIFY(Fixture::waitFor([&] { return readerCalls().contains(QStringLiteral("VerifyStart(any)")); }));
    // Deleted outright, without pressing Cancel, so the destruction alone has to stop the scan.
    delete modal.data();
    QVERIFY(Fixture::waitFor([&] { return readerCalls().contains(QStringLiteral("Release()")); }));
    QCOMPARE(readerCalls(), (QStringList{"Claim()", "VerifyStart(any)", "VerifyStop()", "Release()"}));
    drainEvents();
    QCOMPARE(verified, 0);
}

void TstSigninFprintd::promptDuringSignIn_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("finger recognised") << "match";
    QTest::newRow("cancelled") << "cancel";
    QTest::newRow("cancelled with Escape") << "escape";
}

// The check shows its prompt over the window with the sign-in's reason and the reader's status;
// a match closes it and signs in, Cancel (or Escape) closes it at once, frees the reader and
// leaves the user signed out with the stored sign-in kept.
void TstSigninFprintd::promptDuringSignIn()
{
    QFETCH(QString, end);
    // Switches on the on-screen prompt, which the earlier tests run without; cleanup() removes it
    // again.
    LocalAuthUseFingerprintPrompt();
    // With holdLast the fake sends "verify-retry-scan" and keeps "verify-match" back until
    // sendHeld(). The prompt therefore stays open with the retry text for as long as the checks
    // below need.
    m_service->fake()->statuses = {"verify-retry-scan", "verify-match"};
    m_service->fake()->holdLast = true;
    Desktop d;
    d.f.api.server.on("POST", apitest::ApiFixture::api("/auth/login"),
                      Reply::json(200, obj({{"success", true}, {"accessToken", "tok-login-aaa"},
                                            {"user", obj({{"username", "ada"}, {"name", "Ada L"}})}})));
    d.restore();
    QVERIFY(d.f.flow.choiceSheet);
    press(d.f.flow.choiceSheet->biometricButton());
    QVERIFY(Fixture::waitFor([] { return shownPrompt() && shownPrompt()->status() == kRetryText; }));
    // Taken as a QPointer because the prompt is deleted during the test; the checks after the end
    // rely on it turning null.
    QPointer<FingerprintPrompt> prompt = shownPrompt();
    QCOMPARE(prompt->reason(), AppLocalizations::current().authenticateToAccessYourAccount());
    QCOMPARE(prompt->guidance(), QStringLiteral("Touch the fingerprint reader"));
    QVERIFY(prompt->isModal());
    // A screen reader must meet a dialog named by the reason, with a real push button for Cancel.
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(prompt);
    QVERIFY(access);
    QCOMPARE(access->role(), QAccessible::Dialog);
    QCOMPARE(access->text(QAccessible::Name), prompt->reason());
    QCOMPARE(QAccessible::queryAccessibleInterface(prompt->cancelButton())->role(), QAccessible::PushButton);
    // A retry is not a match, so nothing may have been sent to the server yet.
    QCOMPARE(d.f.api.server.requestCount(), 0);

    if (end == QLatin1String("match")) {
        QVERIFY(m_service->fake()->sendHeld());
        QVERIFY(Fixture::waitFor([&] { return d.f.host.s.isLoggedIn; }));
    } else {
        if (end == QLatin1String("escape")) QTest::keyClick(prompt, Qt::Key_Escape);
        else press(prompt->cancelButton());
        // Checked without waiting, on purpose. The prompt may be deleted or only hidden at this
        // point, so the null test comes first.
        QVERIFY(!prompt || !prompt->isVisible());   // gone at once, before the reader answers
        QVERIFY(Fixture::waitFor([&] { return readerCalls().contains(QStringLiteral("Release()")); }));
        drainEvents();
        QVERIFY(!d.f.host.s.isLoggedIn);
        QCOMPARE(d.f.api.server.requestCount(), 0);
        QCOMPARE(d.f.stored(QStringLiteral("stored_password")), QStringLiteral("pw-Secret-77"));
        QCOMPARE(d.f.stored(QStringLiteral("stored_username")), QStringLiteral("ada"));
    }
    // Hiding and deletion can be separate steps, so the deletion is awaited. The reader's calls
    // must then be the same four whether the check ended by a match or by Cancel.
    QVERIFY(Fixture::waitFor([&] { return !prompt; }));
    QVERIFY(!shownPrompt());
    QVERIFY(Fixture::waitFor([&] { return readerCalls().contains(QStringLiteral("Release()")); }));
    QCOMPARE(readerCalls(), (QStringList{"Claim()", "VerifyStart(any)", "VerifyStop()", "Release()"}));
    sharedLog().verifyNoSecret(secrets());
}

void TstSigninFprintd::promptOwnerGoneMidScan_data()
{
    QTest::addColumn<bool>("window");
    QTest::newRow("the code sheet closes") << false;
    QTest::newRow("the prompt's window closes") << true;
}

// Whatever goes while the reader waits for a finger, the sheet that asked or the window the prompt
// sits on, the check stops, the prompt goes and the reader is given back.
void TstSigninFprintd::promptOwnerGoneMidScan()
{
    QFETCH(bool, window);
    // Counts the log lines written when a check ends. The log is shared by all rows, so only
    // growth past endedBefore tells that this row's check is over: with 2 lines before, it waits
    // for a third.
    const auto checksEnded = [] { return sharedLog().lines().filter(QStringLiteral("Fingerprint check:")).size(); };
    const qsizetype endedBefore = checksEnded();
    LocalAuthUseFingerprintPrompt();
    m_service->fake()->answerScans = false;
    Desktop d;
    // Created in both rows but shown and made active only in the window row, where the prompt is
    // expected to take it as its parent.
    auto* other = new QWidget;
    other->resize(600, 400);
    if (window) {
        other->show();
        other->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(other));
    }
    int verified = 0;
    QPointer<SecurityVerificationModal> modal =
        new SecurityVerificationModal({.onCodeEntered = {},
                                       .onBiometricVerified = [&] { ++verified; },
                                       .onCancel = {},
                                       .biometricAllowed = [] { return true; }},
                                      d.f.host.context);
    modal->show();
    press(modal->biometricButton());
    // Both conditions are needed: the scan must be running and the prompt visible, or the deletion
    // below would hit a check only half begun.
    QVERIFY(Fixture::waitFor([&] { return readerCalls().contains(QStringLiteral("VerifyStart(any)")) && shownPrompt(); }));
    QPointer<FingerprintPrompt> prompt = shownPrompt();
    QCOMPARE(prompt->reason(), AppLocalizations::current().pleaseAuthenticateToVerifyYourIdentity());
    if (window) {
        QCOMPARE(prompt->parentWidget(), other);
        // Deleting a widget deletes its children within the same call, so the prompt must be gone
        // on the very next line, with no wait.
        delete other;
        QVERIFY(!prompt);
    } else {
        // Here the prompt does not belong to the sheet, so it goes through the stopped check; its
        // end is awaited further down.
        delete modal.data();
        delete other;
    }
    QVERIFY(Fixture::waitFor([&] { return readerCalls().contains(QStringLiteral("Release()")); }));
    QCOMPARE(readerCalls(), (QStringList{"Claim()", "VerifyStart(any)", "VerifyStop()", "Release()"}));
    QVERIFY(Fixture::waitFor([&] { return !prompt; }));
    // The check ends only once the release is answered; until then a new check is refused as one
    // already under way, and the next row would find no prompt.
    QVERIFY(Fixture::waitFor([&] { return checksEnded() > endedBefore; }));
    drainEvents();
    QCOMPARE(verified, 0);
    // Does nothing in the row that already deleted the sheet: the QPointer is null by then, and
    // deleting null is allowed.
    delete modal.data();
}

void TstSigninFprintd::promptScreenshot_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// The prompt in both themes, with the account page's reason and a status: every line whole, in the
// theme's colours.
void TstSigninFprintd::promptScreenshot()
{
    QFETCH(bool, dark);
    // Set before the check starts, so the prompt is built in the theme under test.
    NuvexTheme::setAppBrightness(dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
    LocalAuthUseFingerprintPrompt();
    m_service->fake()->statuses = {"verify-retry-scan", "verify-match"};
    m_service->fake()->holdLast = true;
    Desktop d;
    const QString reason = AppLocalizations::current().verifyYourIdentityToEnableBiometricAuthentic();
    // Holds three states: no answer yet, false and true. It is shared because the coroutine may
    // still write to it after a failed check has made this function return.
    auto passed = std::make_shared<std::optional<bool>>();
    // The reason and the result are parameters, not captures. A coroutine copies its parameters
    // into its own frame, while captures would die with the temporary lambda at the end of this
    // statement, before the answer arrives.
    [](QString reason, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
        const QVariantMap args{{QStringLiteral("localizedReason"), reason}};
        const QVariant answer = co_await engine::MethodChannel(QStringLiteral("granivo/local_auth"))
                                    .invokeMethod(QStringLiteral("authenticate"), QVariant(args));
        *out = answer.toBool();
    }(reason, passed);
    QVERIFY(Fixture::waitFor([] { return shownPrompt() && shownPrompt()->status() == kRetryText; }));
    QPointer<FingerprintPrompt> prompt = shownPrompt();
    drainEvents();
    QCOMPARE(prompt->reason(), reason);
    // The labels are found by object name, so renaming one in the prompt fails here.
    for (const char* name : {"fingerprintPromptReason", "fingerprintPromptGuidance", "fingerprintPromptStatus"}) {
        auto* line = prompt->findChild<QLabel*>(QString::fromLatin1(name));
        QVERIFY(line);
        // A wrapped label needs a height that depends on its width. If the text needs 40 pixels at
        // the current width and the label has 36, the last line is cut and the check fails.
        QVERIFY2(line->heightForWidth(line->width()) <= line->height(), name);   // wrapped, not cut
        // A widget's geometry is in its parent's coordinates, so comparing it with the prompt's
        // rectangle holds for labels placed directly in the prompt.
        QVERIFY(prompt->rect().contains(line->geometry()));
    }
    auto* title = prompt->findChild<QLabel*>(QStringLiteral("fingerprintPromptReason"));
    QCOMPARE(title->palette().color(QPalette::WindowText), NuvexTheme::textColor(prompt));
    QCOMPARE(NuvexTheme::isLight(prompt), !dark);
    QVERIFY(prompt->rect().contains(prompt->cancelButton()->geometry()));
    QCOMPARE(prompt->cancelButton()->params().label, AppLocalizations::current().cancel());
    const QImage shot = prompt->grab().toImage();
    QVERIFY(!shot.isNull());
    // The image is measured in device pixels and the prompt in logical ones: at a ratio of 2, a
    // prompt 300 wide gives an image 600 wide.
    QCOMPARE(shot.width(), prompt->width() * shot.devicePixelRatio());
    // Saving an image does not create missing folders, so the folder is made first.
    QDir().mkpath(QStringLiteral(GRANIVO_SCREENSHOT_DIR));
    const QString path = QStringLiteral(GRANIVO_SCREENSHOT_DIR) + (dark ? "/fingerprint_prompt_dark.png" : "/fingerprint_prompt_light.png");
    QVERIFY(shot.save(path));
    qInfo().noquote() << "screenshot:" << path;
    // Lets the held match through so that the check ends within this row. The answer must reach
    // the caller as true and the prompt must be deleted.
    QVERIFY(m_service->fake()->sendHeld());
    QVERIFY(Fixture::waitFor([&] { return passed->has_value() && !prompt; }));
    QCOMPARE(**passed, true);
}

QTEST_MAIN(TstSigninFprintd)
#include "tst_signin_fprintd.moc"
