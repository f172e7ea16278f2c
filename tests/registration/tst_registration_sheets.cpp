/*
 * Drives the e-mail verification and password reset sheets in a real window against a local fake
 * HTTP server. A test sets the server's answer, opens a sheet, types or calls its action, then
 * looks at the request body, the banner text and whether the sheet is still there. Sheets close
 * and answer through the event loop, so results are waited for with QTRY macros or by draining
 * events. The banner is shared between tests and is cleared before each one.
 */
#include <QDir>
#include <QKeyEvent>

#include "reg_test_support.h"
#include "support/settle.h"

#include <QSignalSpy>

#include "signin/email_verification_sheet.h"
#include "signin/password_reset_modal.h"
#include "kit/desktop_sheet_content.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "services/api_service.h"

using namespace apitest;
using Reply = FakeHttpServer::Reply;

namespace {
// These are built before main runs, so ApiFixture::api has to work without an application object
// or a fixture.
const QString verifyPath = ApiFixture::api(QStringLiteral("/auth/verify-email"));
const QString resendPath = ApiFixture::api(QStringLiteral("/auth/resend-verification-code"));
const QString forgotPath = ApiFixture::api(QStringLiteral("/auth/forgot-password"));
const QString resetPath = ApiFixture::api(QStringLiteral("/auth/reset-password"));

// Finds an open sheet by its type anywhere below the window. Pending events run first, so a sheet
// that is built or removed through the event loop is up to date. The result is null when there is
// none.
template <typename T>
T* sheetIn(RegWindow& w)
{
    drainEvents();
    return w.window.findChild<T*>();
}
} // namespace

// The temporary directory is a member, so it lasts for all tests and is deleted with the test
// object.
class TstRegistrationSheets : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // The address is passed with blanks around it on purpose: tests that read it back from the
    // sheet or the request thereby check the trimming too. The caller must expect null if no sheet
    // came up.
    EmailVerificationSheet* openVerification(RegWindow& w)
    {
        EmailVerificationModal::open(w.home, QStringLiteral("  anna@example.com "));
        return sheetIn<EmailVerificationSheet>(w);
    }

private slots:
    void initTestCase() { setUpRegistrationTests(m_dir); }
    // Runs before each test and each data row, so a banner left by the previous one cannot satisfy
    // a comparison.
    void init() { clearBanner(); }

    // ---- e-mail verification ------------------------------------------------------------------

    void sevenDigitsAreRefusedWithoutRequest()
    {
        // The fixture is declared before the window. Destruction goes the other way round, so the
        // window and its sheets are gone before the server is.
        ApiFixture f;
        RegWindow w;
        EmailVerificationSheet* s = openVerification(w);
        QVERIFY(s);
        QCOMPARE(s->email(), QStringLiteral("anna@example.com"));
        typeInto(s->codeField(), "1234567");
        s->pressVerify();
        QCOMPARE(bannerText(), QStringLiteral("Please enter the 8-digit code"));
        // Gives a request started by mistake the chance to reach the server. Counting straight
        // after the press could miss it.
        drainEvents();
        QCOMPARE(f.server.requestCount(), 0);
    }

    void eighthDigitVerifiesOnceAndCloses()
    {
        ApiFixture f;
        // The answer is held back until releaseHeld, which keeps the sheet in its verifying state
        // long enough to be examined.
        f.server.on("POST", verifyPath, Reply::json(201, obj({{"success", true}})).held());
        RegWindow w;
        // QPointer turns null when the sheet is deleted, which is how closing is detected. A plain
        // pointer would dangle.
        QPointer<EmailVerificationSheet> s = openVerification(w);
        // Nothing is pressed here: the eighth digit alone starts the request.
        typeInto(s->codeField(), "12345678");
        QVERIFY(f.server.waitForRequests(1));
        QVERIFY(s->isVerifying());
        // A button without a handler is a disabled one, so neither a second check nor a resend can
        // be started meanwhile.
        QVERIFY(!s->verifyButton()->params().onPressed);
        QVERIFY(!s->resendButton()->params().onPressed);
        // Removing the last digit and typing it again completes the code a second time. The count
        // must stay at 1 while the first request is open.
        QTest::keyClick(s->codeField()->lineEdit(), Qt::Key_Backspace);
        typeInto(s->codeField(), "8");
        drainEvents();
        QCOMPARE(f.server.requestCount(), 1);
        const QVariantMap body = f.server.lastRequest().jsonObject();
        QCOMPARE(body.value("email").toString(), QStringLiteral("anna@example.com"));
        QCOMPARE(body.value("code").toString(), QStringLiteral("12345678"));
        f.server.releaseHeld();
        QTRY_VERIFY(!s);
        QCOMPARE(bannerText(), QStringLiteral("Account created successfully! You can now sign in."));
    }

    // A server that signs the new account in hands out a token; nobody is shown signed in, so it is
    // not kept.
    void verifiedAccountLeavesNoToken()
    {
        ApiFixture f;
        // The answer carries a token next to the success flag. The sheet still closes with the
        // usual message, and the token check comes after that, when the answer has been dealt
        // with.
        f.server.on("POST", verifyPath, Reply::json(201, obj({{"success", true}, {"accessToken", "tok-verified-1"}})));
        RegWindow w;
        QPointer<EmailVerificationSheet> s = openVerification(w);
        typeInto(s->codeField(), "12345678");
        QTRY_VERIFY(!s);
        QCOMPARE(bannerText(), QStringLiteral("Account created successfully! You can now sign in."));
        QVERIFY(!ApiService::hasToken());
    }

    void refusedCodeShowsMessage_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<QString>("banner");
        // Status 200 is not enough: success false is a refusal too. The server's message is shown
        // if there is one, otherwise the general text, whatever the status.
        QTest::newRow("message") << 200 << obj({{"success", false}, {"message", "Code expired"}}) << "Code expired";
        QTest::newRow("no message") << 200 << obj({{"success", false}}) << "Verification failed";
        QTest::newRow("400") << 400 << obj({{"message", "Wrong code"}}) << "Wrong code";
        QTest::newRow("400 bare") << 400 << obj({}) << "Verification failed";
    }
    void refusedCodeShowsMessage()
    {
        QFETCH(int, status);
        QFETCH(QVariantMap, reply);
        QFETCH(QString, banner);
        ApiFixture f;
        f.server.on("POST", verifyPath, Reply::json(status, reply));
        RegWindow w;
        EmailVerificationSheet* s = openVerification(w);
        typeInto(s->codeField(), "12345678");
        // The verifying flag must already be up when typeInto returns. Otherwise this wait would
        // end at once and the banner would be read too early.
        QTRY_VERIFY(!s->isVerifying());
        QCOMPARE(bannerText(), banner);
        // A refused code stays in the field, so one wrong digit can be corrected without typing
        // all eight again.
        QCOMPARE(s->codeController()->text(), QStringLiteral("12345678"));
    }

    void resend_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<QString>("banner");
        QTest::newRow("sent") << 200 << obj({{"success", true}}) << "Verification code resent";
        // An answer that arrives but says no gives another text than a failed request without
        // details, which reads "The code could not be sent."
        QTest::newRow("not sent") << 200 << obj({{"success", false}}) << "Verification failed";
        // Here the text comes in "error", not in "message", and it must reach the banner as well.
        QTest::newRow("500 error") << 500 << obj({{"error", "Mailer down"}}) << "Mailer down";
        QTest::newRow("500 bare") << 500 << obj({}) << "The code could not be sent.";
    }
    void resend()
    {
        QFETCH(int, status);
        QFETCH(QVariantMap, reply);
        QFETCH(QString, banner);
        ApiFixture f;
        f.server.on("POST", resendPath, Reply::json(status, reply));
        RegWindow w;
        EmailVerificationSheet* s = openVerification(w);
        s->resend();
        // Resending marks itself as running before the call returns, so the wait below really
        // waits for the answer.
        QVERIFY(s->isResending());
        QTRY_VERIFY(!s->isResending());
        QCOMPARE(bannerText(), banner);
        QCOMPARE(f.server.lastRequest().jsonObject().value("email").toString(), QStringLiteral("anna@example.com"));
    }

    void closedWhileVerifyingShowsNothing()
    {
        ApiFixture f;
        f.server.on("POST", verifyPath, Reply::json(200, obj({{"success", false}, {"message", "late"}})).held());
        RegWindow w;
        QPointer<EmailVerificationSheet> s = openVerification(w);
        typeInto(s->codeField(), "12345678");
        QVERIFY(f.server.waitForRequests(1));
        // The spy is set up before closing. If closing the sheet aborts the request, that ending
        // is counted as well and the wait below is not in vain.
        QSignalSpy answered(&f.manager, &QNetworkAccessManager::finished);
        s->closeButton()->params().onPressed();
        QTRY_VERIFY(!s);
        // Released only after the sheet is gone, so a refusal with a message meets no sheet. A
        // handler that still ran would put "late" in the banner.
        f.server.releaseHeld();
        QTRY_VERIFY2(answered.count() >= 1, "the late reply came in or was dropped");
        testfx::settle();                    // and whatever it set off has run
        QCOMPARE(bannerText(), QString());
    }

    void notClosedByEscapeOrOutsideClick()
    {
        RegWindow w;
        QPointer<EmailVerificationSheet> s = openVerification(w);
        testfx::settle();
        auto* frame = qobject_cast<DesktopSheetContent*>(s->parentWidget());
        // The frame may sit several levels above the sheet, so the parents are walked upwards
        // until one has the right type or none is left.
        for (QWidget* p = s->parentWidget(); p && !frame; p = p->parentWidget())
            frame = qobject_cast<DesktopSheetContent*>(p);
        QVERIFY(frame);
        QVERIFY(!frame->isDismissible());
        // Escape is sent to the frame and to the text field, as either could be the one that
        // handles the key.
        QTest::keyClick(frame, Qt::Key_Escape);
        QTest::keyClick(s->codeField()->lineEdit(), Qt::Key_Escape);
        auto* route = w.window.findChild<BouncingBottomSheetRoute*>();
        QVERIFY(route);
        QVERIFY(!route->barrierDismissible());
        // The point lies close to the top left corner of the route, away from the sheet, so the
        // click lands on the barrier.
        QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(10, 10));
        drainEvents();
        // Closing may be animated, so the test waits for things to settle before it trusts that
        // the sheet is still there.
        testfx::settle();
        QVERIFY(s);
        // Its own button closes it.
        s->closeButton()->params().onPressed();
        QTRY_VERIFY(!s);
    }

    void screenshotsOfTheSheets()
    {
        RegWindow w(QSize(1100, 820));
        // Saving a pixmap does not create folders, so the directory must exist first. The macro
        // has to be a string literal, since it is joined to the file names below.
        QDir().mkpath(GRANIVO_SCREENSHOT_DIR);
        QPointer<EmailVerificationSheet> v = openVerification(w);
        // Four digits fill the field partly and do not start a request, which matters because this
        // test sets up no server.
        typeInto(v->codeField(), "1234");
        testfx::settle();
        QVERIFY(w.window.grab().save(QStringLiteral(GRANIVO_SCREENSHOT_DIR "/registration_verify_email.png")));
        v->close();
        // Waits until the first sheet has gone, so the second picture does not show both.
        QTRY_VERIFY(!v);
        PasswordResetModal::openReset(w.home, "anna@example.com");
        QPointer<ResetPasswordSheet> r = sheetIn<ResetPasswordSheet>(w);
        testfx::settle();
        // What is checked is that the file could be written. How the sheet looks is left to
        // whoever opens the picture.
        QVERIFY(w.window.grab().save(QStringLiteral(GRANIVO_SCREENSHOT_DIR "/registration_reset_password.png")));
    }

    // ---- password reset ---------------------------------------------------------------------

    void forgotPassword_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<bool>("resetOpens");
        // The status and reply of this row are never used, because a blank entry is refused before
        // anything is sent.
        QTest::newRow("blank") << "   " << 200 << obj({}) << "Please enter your email address" << false;
        // A user name without an @ is accepted and sent trimmed, so this field must not be checked
        // as an e-mail address. The empty banner is not compared on this path.
        QTest::newRow("user name sent") << " anna " << 200 << obj({{"success", true}}) << "" << true;
        // The server's own message is not shown here, unlike in the verification sheet: "No such
        // user" gives way to the general text.
        QTest::newRow("refused") << "anna@example.com" << 404 << obj({{"message", "No such user"}})
                                 << "Failed to send reset link" << false;
        QTest::newRow("success false") << "anna@example.com" << 200 << obj({{"success", false}, {"message", "x"}})
                                       << "Failed to send reset link" << false;
    }
    void forgotPassword()
    {
        QFETCH(QString, typed);
        QFETCH(int, status);
        QFETCH(QVariantMap, reply);
        QFETCH(QString, banner);
        QFETCH(bool, resetOpens);
        ApiFixture f;
        f.server.on("POST", forgotPath, Reply::json(status, reply));
        RegWindow w;
        PasswordResetModal::open(w.home);
        QPointer<ForgotPasswordSheet> s = sheetIn<ForgotPasswordSheet>(w);
        QVERIFY(s);
        s->emailController()->setText(typed);
        s->send();
        if (typed.trimmed().isEmpty()) {
            QCOMPARE(bannerText(), banner);
            drainEvents();
            QCOMPARE(f.server.requestCount(), 0);
            return;
        }
        QVERIFY(s->isSending());
        QCOMPARE(s->sendButton()->params().label, QStringLiteral("Sending..."));
        QVERIFY(f.server.waitForRequests(1));
        QCOMPARE(f.server.lastRequest().jsonObject().value("email").toString(), typed.trimmed());
        if (resetOpens) {
            // The first sheet has to disappear before the next one is looked for. The trimmed
            // entry is handed on, so it need not be typed again.
            QTRY_VERIFY(!s);
            auto* reset = sheetIn<ResetPasswordSheet>(w);
            QVERIFY(reset);
            QCOMPARE(reset->email(), typed.trimmed());
        } else {
            QTRY_VERIFY(!s->isSending());
            QCOMPARE(bannerText(), banner);
            // After a refusal the reset sheet must not open, as there is no code to enter.
            QVERIFY(!w.window.findChild<ResetPasswordSheet*>());
        }
    }

    void resetChecks_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("banner");
        // The server's rule (8 characters) is checked first, before the code counts.
        QTest::newRow("five digits") << "12345" << "secret12" << "secret12" << "Please enter the 6-digit code";
        QTest::newRow("short password") << "123456" << "12345" << "12345" << "Password must be at least 8 characters";
        QTest::newRow("seven characters") << "123456" << "secret1" << "secret1" << "Password must be at least 8 characters";
        // Both the code and the password are wrong here, and the password message wins. This row
        // fixes the order of the two checks.
        QTest::newRow("short, no code yet") << "" << "secret1" << "secret1" << "Password must be at least 8 characters";
        // Eight characters with the blank, seven without it: the length is taken after trimming.
        QTest::newRow("short with blank") << "123456" << "secret1 " << "secret1 " << "Password must be at least 8 characters";
        // Both passwords are long enough and the code is complete, so the difference between them
        // is the only thing left to report.
        QTest::newRow("mismatch") << "123456" << "secret12" << "secret21" << "Passwords do not match";
    }
    void resetChecks()
    {
        QFETCH(QString, code);
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(QString, banner);
        ApiFixture f;
        RegWindow w;
        PasswordResetModal::openReset(w.home, "anna@example.com");
        auto* s = sheetIn<ResetPasswordSheet>(w);
        QVERIFY(s);
        s->codeController()->setText(code);
        s->passwordController()->setText(password);
        s->confirmationController()->setText(confirmation);
        s->reset();
        QCOMPARE(bannerText(), banner);
        // All rows here must be stopped on the client, so events are run before the requests are
        // counted.
        drainEvents();
        QCOMPARE(f.server.requestCount(), 0);
    }

    void resetSendsTrimmedPasswordAndCloses()
    {
        ApiFixture f;
        f.server.on("POST", resetPath, Reply::json(200, obj({{"success", true}})));
        RegWindow w;
        PasswordResetModal::openReset(w.home, " anna@example.com ");
        QPointer<ResetPasswordSheet> s = sheetIn<ResetPasswordSheet>(w);
        s->codeController()->setText("123456");
        s->passwordController()->setText(" secret12 ");
        s->confirmationController()->setText(" secret12 ");
        s->reset();
        QVERIFY(s->isResetting());
        QCOMPARE(s->resetButton()->params().label, QStringLiteral("Resetting..."));
        // The sheet closes once the answer is in, so by then the request read below has certainly
        // arrived.
        QTRY_VERIFY(!s);
        const QVariantMap body = f.server.lastRequest().jsonObject();
        QCOMPARE(body.value("email").toString(), QStringLiteral("anna@example.com"));
        QCOMPARE(body.value("code").toString(), QStringLiteral("123456"));
        // Trimmed as sign-in trims it, so the new password can be used to sign in.
        QCOMPARE(body.value("newPassword").toString(), QStringLiteral("secret12"));
        QCOMPARE(bannerText(), QStringLiteral("Password successfully reset! You can now log in."));
    }

    void refusedResetKeepsValues_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<QString>("banner");
        // Unlike when asking for a code, the server's message is shown here if it sends one.
        QTest::newRow("server message") << 400 << obj({{"message", "Code expired"}}) << "Code expired";
        QTest::newRow("bare refusal") << 400 << obj({}) << "Failed to reset password";
        QTest::newRow("success false") << 200 << obj({{"success", false}}) << "Failed to reset password";
    }
    void refusedResetKeepsValues()
    {
        QFETCH(int, status);
        QFETCH(QVariantMap, reply);
        QFETCH(QString, banner);
        ApiFixture f;
        f.server.on("POST", resetPath, Reply::json(status, reply));
        RegWindow w;
        PasswordResetModal::openReset(w.home, "anna@example.com");
        // A plain pointer will do, because a refused reset leaves the sheet open.
        auto* s = sheetIn<ResetPasswordSheet>(w);
        s->codeController()->setText("123456");
        s->passwordController()->setText("secret12");
        s->confirmationController()->setText("secret12");
        s->reset();
        QTRY_VERIFY(!s->isResetting());
        QCOMPARE(bannerText(), banner);
        // Both values must still be there after the refusal, so that the user can try again
        // without retyping.
        QCOMPARE(s->codeController()->text(), QStringLiteral("123456"));
        QCOMPARE(s->passwordController()->text(), QStringLiteral("secret12"));
    }

    void noCodeOrPasswordInTheLog()
    {
        // Declared first, so that it records from before the fixture and the window exist until
        // after both are destroyed.
        LogCapture log;
        ApiFixture f;
        // Both requests are answered with errors, so the log is checked on the failure paths,
        // where request details are most likely to be written.
        f.server.on("POST", resetPath, Reply::json(500, obj({})));
        f.server.on("POST", verifyPath, Reply::json(400, obj({})));
        RegWindow w;
        PasswordResetModal::openReset(w.home, "anna@example.com");
        auto* s = sheetIn<ResetPasswordSheet>(w);
        s->codeController()->setText("654321");
        s->passwordController()->setText("Sup3rSecret");
        s->confirmationController()->setText("Sup3rSecret");
        s->reset();
        // The reset is finished before the second sheet opens, so each secret has been through its
        // whole request by the time the log is searched.
        QTRY_VERIFY(!s->isResetting());
        EmailVerificationSheet* v = openVerification(w);
        typeInto(v->codeField(), "87654321");
        QTRY_VERIFY(!v->isVerifying());
        // The reset code 654321 is also the end of 87654321, so a logged verification code would
        // be found under both entries.
        log.verifyNoSecret({"654321", "Sup3rSecret", "87654321"});
    }
};

// These tests create widgets, so they need the full application object and not the core one used
// for the rules.
QTEST_MAIN(TstRegistrationSheets)
#include "tst_registration_sheets.moc"
