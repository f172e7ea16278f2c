// Biometric sign-in and the second factor: the switch with its prompt outcomes, the state read
// from the profile, the set-up and replacement of the code, and switching it off.

#include "support/settle.h"
#include "account_test_support.h"
#include "account/account_sheets.h"
#include "kit/nuvex_switch.h"
#include "services/safe_prefs.h"

#include <QAccessible>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>

using namespace accounttest;

namespace {

// Drives the account page's rows and sheets against a scripted server and a scripted biometric
// prompt, then compares the places where the outcome shows: banner, session, page flag, stored
// flag and request body. Prompt names the answers the platform can give, and fakePrompt installs
// one of them on the channel before a test taps the switch. Each test builds its own
// AccountFixture and sets the starting replies and session before it opens a page or sheet. Where
// the app answers later the tests wait for the result; where nothing may happen they settle first
// and then check that nothing did.
enum class Prompt { Confirmed, Cancelled, Fails };

// The platform's prompt answers as given.
void fakePrompt(Prompt prompt, QVariantMap* asked = nullptr) {
    // The handler is registered under the channel's name, so code that calls this channel reaches
    // it without being handed anything.
    engine::MethodChannel(QStringLiteral("granivo/local_auth"))
        .setMethodCallHandler([prompt, asked](const QString& method, const QVariant& args) -> QCoro::Task<QVariant> {
            // Other calls on the channel get a plain true, so only the prompt itself varies
            // between tests.
            if (method != QLatin1String("authenticate"))
                co_return QVariant(true);
            // The arguments are stored before the outcome is decided, so they can be checked for a
            // cancelled or failing prompt too. The pointer is captured as it is: the caller's map
            // must live as long as the prompt can be asked.
            if (asked)
                *asked = args.toMap();
            // Thrown inside a coroutine, the error reaches the caller when it awaits the task, as
            // a platform failure and not as a false answer.
            if (prompt == Prompt::Fails)
                throw engine::ChannelError(QStringLiteral("NotEnrolled"), QStringLiteral("no biometrics enrolled"));
            co_return QVariant(prompt == Prompt::Confirmed);
        });
}

// Finds the switch through the row's visible title, so a changed title makes this return null. A
// missing row gives null as well.
NuvexSwitch* switchOf(AccountPage* page) {
    NuvexListTile* row = page->row(QStringLiteral("Biometric Authentication"));
    return row ? row->toggleSwitch() : nullptr;
}

// The optional keeps apart a flag that was never written (nullopt) and one written as false; the
// tests rely on that to prove that a failure stores nothing.
std::optional<bool> prefsFlag(AccountFixture& f) { return f.prefs()->getBool(QStringLiteral("has_2fa_enabled")); }

// Goes through the row as a user would, so the profile read that precedes the sheet takes place as
// well.
TwoFactorManagementSheet* openManagement(AccountFixture& f, AccountPage* page) {
    tapRow(page->row(QStringLiteral("Two-Factor Authentication")));
    return f.waitFor<TwoFactorManagementSheet>();
}

}  // namespace

// The data tables carry Prompt in a QVariant. The macro specialises a Qt template and so has to
// stand at global scope, after the enum and outside the unnamed namespace.
Q_DECLARE_METATYPE(Prompt)

class TestAccountSecurity : public QObject {
    Q_OBJECT

private slots:
    // The stock desktop has no biometrics (no fprintd): the row says so, and a flip changes
    // nothing but says why.
    void biometricsNotAvailable() {
        // Neither a prompt nor biometricAvailable is set here, so the fixture's own starting state
        // is what the page reports.
        AccountFixture f;
        AccountPage* page = f.buildPage();
        QCOMPARE(page->flagText("biometric"), QStringLiteral("Not Available"));
        NuvexSwitch* toggle = switchOf(page);
        QVERIFY(toggle);
        tap(toggle);
        QTRY_COMPARE(f.banner(), QStringLiteral("Biometric authentication is not available on this device"));
        // Waits, because the switch may show the flipped value for a moment before the refusal
        // puts it back.
        QTRY_VERIFY(!toggle->value());
        QVERIFY(!f.state->session->biometricEnabled);
        // The same request made straight to the state, without the switch: the refusal must come
        // from the state and not just from the widget.
        apitest::await(f.state->toggleBiometricSetting(true));
        QCOMPARE(f.banner(), QStringLiteral("Biometric authentication is not available on this device"));
        QCOMPARE(f.bannerType(), std::optional<NotificationType>(NotificationType::error));
        QVERIFY(!f.state->session->biometricEnabled);
        // Counts over both attempts, the tap and the direct call.
        QCOMPARE(f.requests("PUT", "/users/settings"), 0);
    }

    // The enabled column is the outcome expected in the session, on the switch and in device
    // storage alike; an empty banner means that nothing is said.
    void enableBiometrics_data() {
        QTest::addColumn<Prompt>("prompt");
        QTest::addColumn<int>("serverStatus");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("banner");
        QTest::newRow("confirmed") << Prompt::Confirmed << 200 << true << "Biometric authentication enabled";
        // The server's copy is secondary: with status 500 the setting still ends up on and the
        // success banner still appears.
        QTest::newRow("confirmed, account copy fails") << Prompt::Confirmed << 500 << true << "Biometric authentication enabled";
        // Cancelling is the user's own choice and no error, so it leaves the switch off without a
        // message. A prompt that fails does get one.
        QTest::newRow("cancelled") << Prompt::Cancelled << 200 << false << "";
        QTest::newRow("prompt fails") << Prompt::Fails << 200 << false << "Failed to verify biometric authentication";
    }
    // Taps the switch once with the row's prompt answer and compares every place that holds the
    // setting, so that they cannot drift apart.
    void enableBiometrics() {
        QFETCH(Prompt, prompt);
        QFETCH(int, serverStatus);
        QFETCH(bool, enabled);
        AccountFixture f;
        f.api.server.on("PUT", api("/users/settings"), Reply::json(serverStatus, obj({{"success", serverStatus == 200}})));
        QVariantMap asked;
        fakePrompt(prompt, &asked);
        // Set before the page is built, so that the row starts as Available and the tap gets as
        // far as the prompt.
        f.state->biometricAvailable = true;
        AccountPage* page = f.buildPage();
        QCOMPARE(page->flagText("biometric"), QStringLiteral("Available"));
        tap(switchOf(page));
        QFETCH(QString, banner);
        // The banner is empty before the tap too, so waiting for an empty one would succeed at
        // once and prove nothing. The recorded arguments show that the prompt was reached, and
        // settling lets its answer take effect.
        if (banner.isEmpty()) {
            QTRY_VERIFY2(!asked.isEmpty(), "the prompt was asked");
            testfx::settle();   // and its answer taken
        } else
            QTRY_COMPARE(f.banner(), banner);
        QCOMPARE(f.banner(), banner);
        QCOMPARE(f.state->session->biometricEnabled, enabled);
        QCOMPARE(switchOf(page)->value(), enabled);
        QCOMPARE(page->flagText("biometric"), enabled ? QStringLiteral("Enabled") : QStringLiteral("Available"));
        QCOMPARE(apitest::await(DeviceStorage::getBool(QStringLiteral("biometric_enabled"))), enabled);
        // One request in both confirmed rows, also when the server answers 500; none when the
        // prompt did not confirm.
        QCOMPARE(f.requests("PUT", "/users/settings"), enabled ? 1 : 0);
        if (enabled)
            QCOMPARE(f.last("PUT", "/users/settings").jsonObject(), (QVariantMap{{"biometric_enabled", true}}));
        // What the prompt was asked for.
        QCOMPARE(asked.value("biometricOnly"), QVariant(true));
        // These hold for all rows, as the fake prompt records its arguments before it answers.
        QCOMPARE(asked.value("stickyAuth"), QVariant(true));
        QCOMPARE(asked.value("useErrorDialogs"), QVariant(true));
        QCOMPARE(asked.value("sensitiveTransaction"), QVariant(true));
        QCOMPARE(asked.value("localizedReason").toString(), QStringLiteral("Verify your identity to enable biometric authentication"));
    }

    // Off needs no prompt.
    void disableBiometrics() {
        AccountFixture f;
        f.api.server.on("PUT", api("/users/settings"), Reply::json(200, obj({{"success", true}})));
        // A prompt that throws is installed on purpose: if switching off asked for it, no
        // confirmation could come back.
        fakePrompt(Prompt::Fails);
        f.state->biometricAvailable = true;
        // The setting is on in the session and in device storage before the page is built, so the
        // test can see both being cleared.
        f.state->session.edit([&](SignInSession& next) { next.biometricEnabled = true; });
        apitest::await(DeviceStorage::setBool(QStringLiteral("biometric_enabled"), true));
        AccountPage* page = f.buildPage();
        QVERIFY(switchOf(page)->value());
        tap(switchOf(page));
        QTRY_COMPARE(f.banner(), QStringLiteral("Biometric authentication disabled"));
        QCOMPARE(f.bannerType(), std::optional<NotificationType>(NotificationType::success));
        QVERIFY(!f.state->session->biometricEnabled);
        QVERIFY(!switchOf(page)->value());
        QVERIFY(!apitest::await(DeviceStorage::getBool(QStringLiteral("biometric_enabled"))));
        QCOMPARE(f.last("PUT", "/users/settings").jsonObject(), (QVariantMap{{"biometric_enabled", false}}));
    }

    // The management sheet opens after the profile has been read; its flag decides what it offers.
    void stateFromProfile_data() {
        // flag is the value the profile sends, before the state held until then, and on the state
        // expected once the sheet is open.
        QTest::addColumn<QVariant>("flag");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("before");
        QTest::addColumn<bool>("on");
        // Text counts as on despite its capitals and trailing blank; the next rows cover numbers.
        QTest::newRow("YES and a blank") << QVariant("YES ") << 200 << false << true;
        QTest::newRow("number 1") << QVariant(1) << 200 << false << true;
        QTest::newRow("number 0") << QVariant(0) << 200 << true << false;
        // A successful profile without the flag means off, even though the session said on before.
        QTest::newRow("missing") << QVariant() << 200 << true << false;
        // A failed read keeps the earlier state in both directions. The second of these rows sends
        // true along with status 500, to show that the body of a failed reply is not used.
        QTest::newRow("profile fails, kept on") << QVariant() << 500 << true << true;
        QTest::newRow("profile fails, kept off") << QVariant(true) << 500 << false << false;
    }
    // Opens the management sheet and checks that session, sheet and page agree. For "number 0" the
    // session starts on, the reply carries 0, and the sheet must then offer Setup 2FA with no
    // button for switching off.
    void stateFromProfile() {
        QFETCH(QVariant, flag);
        QFETCH(int, status);
        QFETCH(bool, before);
        QFETCH(bool, on);
        AccountFixture f;
        QVariantMap user{{"username", "mia"}};
        // An invalid QVariant stands for a missing key, so the key is left out and not sent as
        // null.
        if (flag.isValid())
            user.insert("has_2fa_enabled", flag);
        f.api.server.on("GET", api("/users/profile"), Reply::json(status, obj({{"success", status == 200}, {"user", user}})));
        f.state->session.edit([&](SignInSession& next) { next.twoFactorEnabled = before; });
        AccountPage* page = f.buildPage();
        TwoFactorManagementSheet* sheet = openManagement(f, page);
        QVERIFY(sheet);
        // No waiting is needed here: the sheet opens only after the profile has been read, so the
        // session already holds the result.
        QCOMPARE(f.state->session->twoFactorEnabled, on);
        QCOMPARE(sheet->statusText(), on ? QStringLiteral("2FA enabled") : QStringLiteral("2FA disabled"));
        QCOMPARE(sheet->primaryButton()->params().label, on ? QStringLiteral("Generate New Code") : QStringLiteral("Setup 2FA"));
        // The button for switching off is absent, not merely disabled, while the second factor is
        // off.
        QCOMPARE(sheet->disableButton() != nullptr, on);
        QCOMPARE(page->flagText("twoFactor"), on ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
        // Only a successful read writes the stored flag. After a failure it must still be
        // unwritten, even where the session says on.
        if (status == 200)
            QCOMPARE(prefsFlag(f), std::optional<bool>(on));
        else
            QCOMPARE(prefsFlag(f), std::nullopt);
    }

    // Follows the way from the management sheet into the set-up and types by key, so the field's
    // own filter is tested together with the check on saving.
    void codeMustHaveEightDigits() {
        AccountFixture f;
        AccountPage* page = f.buildPage();
        openManagement(f, page);
        press(f.waitFor<TwoFactorManagementSheet>()->primaryButton());
        TwoFactorSetupSheet* setup = f.waitFor<TwoFactorSetupSheet>();
        QVERIFY(setup);
        QVERIFY(f.gone<TwoFactorManagementSheet>());
        // Nine keys are pressed; the letter and the dash are dropped, which leaves seven digits,
        // one short of a full code.
        QTest::keyClicks(setup->codeField()->lineEdit(), QStringLiteral("12a34-567"));
        QCOMPARE(setup->codeController()->text(), QStringLiteral("1234567"));
        press(setup->saveButton());
        QCOMPARE(f.banner(), QStringLiteral("Please enter the 8-digit code"));
        QCOMPARE(f.bannerType(), std::optional<NotificationType>(NotificationType::error));
        // Gives a request sent by mistake the time to arrive, so the count of zero means
        // something.
        testfx::settle();
        QCOMPARE(f.requests("PUT", "/users/2fa"), 0);
        QVERIFY(setup->isVisible());
        // More than eight are not taken.
        QTest::keyClicks(setup->codeField()->lineEdit(), QStringLiteral("89"));
        // The 8 completes the code and the 9 is dropped: 1234567 becomes 12345678.
        QCOMPARE(setup->codeController()->text(), QStringLiteral("12345678"));
    }

    // The code is a secret: masked and a password field to a screen reader until the eye shows it.
    void codeIsMasked() {
        AccountFixture f;
        // The sheet is built directly, without page or window, since only its own field and eye
        // button matter here.
        TwoFactorSetupSheet sheet(f.state, false);
        sheet.codeController()->setText(QStringLiteral("48120733"));
        QLineEdit* edit = sheet.codeField()->lineEdit();
        QVERIFY(edit);
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(edit);
        QVERIFY(field);
        QVERIFY(field->state().passwordEdit);
        // Looks for the first four digits only, so a partly readable value would fail as well.
        QVERIFY(!field->text(QAccessible::Value).contains(QStringLiteral("4812")));
        QAccessibleInterface* eye = QAccessible::queryAccessibleInterface(sheet.showCodeButton());
        QVERIFY(eye);
        QCOMPARE(eye->text(QAccessible::Name), QStringLiteral("Show password"));
        QVERIFY(!eye->state().checked);
        tap(sheet.showCodeButton());
        // The eye changes how the code is shown and announced; the checks below make sure that its
        // own checked state follows and the text stays as typed.
        QCOMPARE(sheet.codeField()->lineEdit()->echoMode(), QLineEdit::Normal);
        QVERIFY(eye->state().checked);
        QCOMPARE(sheet.codeController()->text(), QStringLiteral("48120733"));
    }

    // Draws twice over a field that already holds text, and expects a full code each time.
    void randomCode() {
        AccountFixture f;
        TwoFactorSetupSheet sheet(f.state, false);
        sheet.codeController()->setText(QStringLiteral("11"));
        tap(sheet.randomCodeLink());
        const QString first = sheet.codeController()->text();
        tap(sheet.randomCodeLink());
        const QString second = sheet.codeController()->text();
        // The anchors demand exactly eight digits, so a short draw without its leading zeros would
        // fail, and so would one added to the 11 typed before.
        static const QRegularExpression eightDigits(QStringLiteral("^[0-9]{8}$"));
        QVERIFY(eightDigits.match(first).hasMatch());
        QVERIFY(eightDigits.match(second).hasMatch());
        QVERIFY(first != second);   // two independent draws (equal once in 10^8)
    }

    // A saved code closes the sheet; a refusal or a failure keeps it open with the code typed and
    // one clean sentence in it, and the next press saves.
    void saveCode_data() {
        // on says whether this save succeeds, not whether the second factor ends up on: a failed
        // replacement leaves the earlier one in force.
        QTest::addColumn<bool>("isUpdate");
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariant>("reply");   // a map, or nothing for a dropped connection
        QTest::addColumn<QString>("banner");
        QTest::addColumn<bool>("on");
        QTest::newRow("first set-up") << false << 200 << QVariant(obj({{"success", true}})) << "2FA code saved successfully"
                                      << true;
        QTest::newRow("replaced") << true << 200 << QVariant(obj({{"success", true}})) << "2FA code updated successfully"
                                  << true;
        QTest::newRow("refused") << false << 400 << QVariant(obj({{"success", false}, {"message", "Code rejected"}}))
                                 << "Error saving 2FA code: Code rejected" << false;
        // Status 200 with success false is still a failure. Without a message from the server the
        // sentence ends there, with no colon.
        QTest::newRow("not accepted, no message") << true << 200 << QVariant(obj({{"success", false}}))
                                                  << "Error saving 2FA code" << false;
        QTest::newRow("server down") << false << 500 << QVariant(obj({{"message", "Database offline"}}))
                                     << "Error saving 2FA code: Database offline" << false;
        // The invalid reply selects the dropped connection, so the status of 0 is never sent.
        QTest::newRow("no connection") << false << 0 << QVariant()
                                       << "Error saving 2FA code: The Granivo server cannot be reached. Check your connection and try again." << false;
    }
    // Saves once with the row's reply, checks the busy state and the outcome, and after a failure
    // saves again from the same sheet.
    void saveCode() {
        QFETCH(bool, isUpdate);
        QFETCH(int, status);
        QFETCH(QVariant, reply);
        QFETCH(bool, on);
        AccountFixture f;
        apitest::LogCapture log;
        // The reply is held back so that the busy state can be looked at before the answer
        // arrives. A dropped connection has no reply to hold.
        f.api.server.on("PUT", api("/users/2fa"), reply.isValid() ? Reply::json(status, reply).held() : Reply::dropConnection());
        f.state->session.edit([&](SignInSession& next) { next.twoFactorEnabled = isUpdate; });
        AccountPage* page = f.buildPage();
        // Opens the set-up directly, without the management sheet, so isUpdate alone decides the
        // title and the button's label.
        f.state->showSetup2FAModal(isUpdate);
        TwoFactorSetupSheet* setup = f.waitFor<TwoFactorSetupSheet>();
        QVERIFY(setup);
        QCOMPARE(setup->title(), isUpdate ? QStringLiteral("Generate New 2FA Code") : QStringLiteral("Setup 2FA"));
        QCOMPARE(setup->saveButton()->params().label, isUpdate ? QStringLiteral("Update Code") : QStringLiteral("Save Code"));
        // Eight zeros would shrink to a single 0 if the code were ever turned into a number. The
        // same text is searched for in the log and the preferences at the end.
        setup->codeController()->setText(QStringLiteral("00000000"));
        press(setup->saveButton());
        // Busy until the server answers: both buttons off.
        QVERIFY(f.state->isSigningIn);
        QCOMPARE(setup->saveButton()->params().label, QStringLiteral("Saving..."));
        QVERIFY(!setup->saveButton()->params().onPressed);
        QVERIFY(!setup->cancelButton()->params().onPressed);
        if (reply.isValid()) {
            // The held count reaches 1 once the request is at the server; only then is there a
            // reply to release.
            QTRY_COMPARE(f.api.server.heldCount(), 1);
            f.api.server.releaseHeld();
        }
        QFETCH(QString, banner);
        QTRY_COMPARE(f.banner(), banner);
        QCOMPARE(f.bannerType(), std::optional<NotificationType>(on ? NotificationType::success : NotificationType::error));
        QVERIFY(!f.state->isSigningIn);
        // In "not accepted, no message" on is false but isUpdate true, so the session stays on and
        // the page keeps showing Enabled.
        QCOMPARE(f.state->session->twoFactorEnabled, on || isUpdate);
        QCOMPARE(page->flagText("twoFactor"), on || isUpdate ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
        // The stored flag is written only by a save that worked. A failed replacement leaves it
        // unwritten, because the test set the earlier state in the session alone.
        QCOMPARE(prefsFlag(f), on ? std::optional<bool>(true) : std::nullopt);
        // Leading zeros count; the code goes to the server once and nowhere else.
        if (reply.isValid())
            QCOMPARE(f.last("PUT", "/users/2fa").jsonObject(),
                     (QVariantMap{{"twofa", "00000000"}, {"has_2fa_enabled", true}}));
        if (on) {
            QVERIFY(f.gone<TwoFactorSetupSheet>());
        } else {
            // Leaves time for a late close, so that a sheet still visible afterwards has really
            // stayed open.
            testfx::settle();
            QVERIFY(setup->isVisible());
            // The sheet shows the very sentence of the banner, so the reason can still be read
            // next to the code.
            QCOMPARE(setup->failureText(), banner);
            QCOMPARE(setup->codeController()->text(), QStringLiteral("00000000"));
            QCOMPARE(setup->saveButton()->params().label, isUpdate ? QStringLiteral("Update Code") : QStringLiteral("Save Code"));
            // The retry saves, and the sheet closes.
            f.api.server.on("PUT", api("/users/2fa"), Reply::json(200, obj({{"success", true}})));
            // The same sheet and the same typed code are used again, which shows that the busy
            // state was fully undone by the failure.
            press(setup->saveButton());
            QVERIFY(f.gone<TwoFactorSetupSheet>());
            QVERIFY(f.state->session->twoFactorEnabled);
            QCOMPARE(f.bannerType(), std::optional<NotificationType>(NotificationType::success));
        }
        log.verifyNoSecret({QStringLiteral("00000000")});
        // The raw file is searched instead of a single key, so the code would be found under
        // whatever name it had been stored.
        QFile prefsFile(f.dir.filePath(QStringLiteral("prefs.json")));
        if (prefsFile.open(QIODevice::ReadOnly))
            QVERIFY(!prefsFile.readAll().contains("00000000"));
    }

    // Counts requests on all paths, not only the one for the code: opening the set-up and leaving
    // it again must not contact the server.
    void cancelSetup() {
        AccountFixture f;
        f.state->showSetup2FAModal(false);
        TwoFactorSetupSheet* setup = f.waitFor<TwoFactorSetupSheet>();
        press(setup->cancelButton());
        QVERIFY(f.gone<TwoFactorSetupSheet>());
        QCOMPARE(f.api.server.requestCount(), 0);
    }

    // Here on is the state left afterwards, so a refusal expects true. In the rows for saving a
    // code, on means that the save worked.
    void disable_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<bool>("on");
        QTest::newRow("switched off") << 200 << obj({{"success", true}}) << "2FA has been successfully disabled" << false;
        QTest::newRow("refused") << 403 << obj({{"success", false}, {"message", "Not allowed"}})
                                 << "Error disabling 2FA: Not allowed" << true;
        QTest::newRow("not accepted, no message") << 200 << obj({{"success", false}})
                                                  << "Error disabling 2FA" << true;
    }
    // Walks from the row through the management sheet to the confirmation, then checks that a
    // refusal leaves the second factor on everywhere.
    void disable() {
        QFETCH(int, status);
        QFETCH(QVariantMap, reply);
        QFETCH(bool, on);
        AccountFixture f;
        f.api.server.on("PUT", api("/users/2fa"), Reply::json(status, reply));
        f.state->session.edit([&](SignInSession& next) { next.twoFactorEnabled = true; });
        AccountPage* page = f.buildPage();
        // No profile reply is set up, so the read fails and the sheet goes by the session value
        // set above.
        TwoFactorManagementSheet* management = openManagement(f, page);
        QVERIFY(management);
        press(management->disableButton());
        DisableTwoFactorSheet* confirm = f.waitFor<DisableTwoFactorSheet>();
        QVERIFY(confirm);
        QVERIFY(f.gone<TwoFactorManagementSheet>());
        press(confirm->confirmButton());
        QFETCH(QString, banner);
        QTRY_COMPARE(f.banner(), banner);
        // The confirmation closes after a refusal too, unlike the set-up sheet, as it holds no
        // typed text worth keeping; the banner carries the reason.
        QVERIFY(f.gone<DisableTwoFactorSheet>());
        // Switching off uses the same request as saving a code, told apart by has_2fa_enabled
        // being false.
        QCOMPARE(f.last("PUT", "/users/2fa").jsonObject(), (QVariantMap{{"twofa", ""}, {"has_2fa_enabled", false}}));
        QCOMPARE(f.state->session->twoFactorEnabled, on);
        QVERIFY(!f.state->isSigningIn);
        QCOMPARE(page->flagText("twoFactor"), on ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
        QCOMPARE(f.openSheets(), 0);
        // The next opening (profile unreachable) offers what the state now holds.
        TwoFactorManagementSheet* again = openManagement(f, page);
        QVERIFY(again);
        QCOMPARE(again->primaryButton()->params().label, on ? QStringLiteral("Generate New Code") : QStringLiteral("Setup 2FA"));
    }

    // Opens the confirmation directly and cancels it; neither the server nor the session may
    // notice.
    void disableCancelled() {
        AccountFixture f;
        f.state->session.edit([&](SignInSession& next) { next.twoFactorEnabled = true; });
        f.state->showDisable2FAConfirmation();
        DisableTwoFactorSheet* confirm = f.waitFor<DisableTwoFactorSheet>();
        press(confirm->cancelButton());
        QVERIFY(f.gone<DisableTwoFactorSheet>());
        // Settles after the sheet has gone, so that a request sent late would still be counted.
        testfx::settle();
        QCOMPARE(f.requests("PUT", "/users/2fa"), 0);
        QVERIFY(f.state->session->twoFactorEnabled);
    }
};

// Each test slot runs once per row of the slot that has its name with _data added, or once if
// there is none. The moc output follows because the test class is defined in this .cpp.
QTEST_MAIN(TestAccountSecurity)
#include "tst_account_security.moc"
