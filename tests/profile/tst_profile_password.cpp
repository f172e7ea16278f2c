/*
 * Drives the change-password sheet from its validators up to the HTTP request and the banner that
 * follows. The rule rows call the validators on a sheet built by itself, while the other tests
 * open it on the fixture's page with a fake server behind it. Those that submit set the server's
 * reply first, then open the sheet, fill its three controllers and click the button. They wait for
 * a banner, a finished flag or an arrived request, because the answer comes asynchronously.
 */
#include <QAccessible>
// The password sheet: the local rules, the request it sends and how each failure reads.

#include "support/settle.h"
#include "profile_test_support.h"

#include "api/api_test_support.h"
#include "profile/change_password_modal.h"

using namespace profiletest;

namespace {

// Opens the sheet with a fixed token and returns its state once the fixture finds it. `done` is
// optional: it receives the shared flag that turns true when the opening task finishes, so a
// caller can wait for the sheet to close.
ChangePasswordModalState* openPasswordSheet(ProfileFixture& f, std::shared_ptr<bool>* done = nullptr) {
    auto d = ProfileFixture::start(ChangePasswordModal::open(f.page, QStringLiteral("bearer-xyz")));
    if (done)
        *done = d;
    return f.waitFor<ChangePasswordModalState>();
}

// Sets the text through the controllers instead of sending key events, so blanks and case arrive
// exactly as given.
void fillPassword(ChangePasswordModalState* s, const QString& current, const QString& next, const QString& confirm) {
    s->currentPasswordController->setText(current);
    s->newPasswordController->setText(next);
    s->confirmPasswordController->setText(confirm);
}

}  // namespace

class TestProfilePassword : public QObject {
    Q_OBJECT

private slots:
    void rules_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("newMessage");
        QTest::addColumn<QString>("confirmMessage");
        // The server's rule: at least 8 characters.
        QTest::newRow("eight characters pass") << "old-pw" << "abcdefgh" << "abcdefgh" << "" << "";
        // The confirmation equals the new password in the short rows, so its message stays empty:
        // it is checked for equality only, not for length.
        QTest::newRow("seven characters") << "old-pw" << "abcdefg" << "abcdefg" << "Password must be at least 8 characters" << "";
        QTest::newRow("six characters") << "old-pw" << "abcdef" << "abcdef" << "Password must be at least 8 characters" << "";
        // Seven blanks get the length message, not the "required" one, so a blank entry counts as
        // text.
        QTest::newRow("seven blanks") << "old-pw" << "       " << "       " << "Password must be at least 8 characters" << "";
        // Two blanks and six letters make 8 characters and pass; trimmed, they would be 6 and
        // fail.
        QTest::newRow("blanks are counted") << "old-pw" << "  abcdef" << "  abcdef" << "" << "";
        // `secret12` has exactly 8 characters, so the length rule passes and the comparison with
        // the current password gives the message.
        QTest::newRow("same as current") << "secret12" << "secret12" << "secret12"
                                         << "New password must be different from current password" << "";
        QTest::newRow("differs only in case") << "secret12" << "Secret12" << "Secret12" << "" << "";
        QTest::newRow("confirmation differs") << "old-pw" << "abcdefgh" << "abcdefgH" << "" << "Passwords do not match";
    }
    void rules() {
        QFETCH(QString, current);
        QFETCH(QString, next);
        QFETCH(QString, confirm);
        ChangePasswordModalState sheet(QStringLiteral("t"));
        // All three controllers must be filled before the validators run: each takes only its own
        // text as argument and reads the field it compares with from the sheet.
        fillPassword(&sheet, current, next, confirm);
        // A validator returns no value when the text is accepted; `value_or` turns that into the
        // empty string the data rows use for "no message".
        QTEST(sheet.validateNewPassword(next).value_or(QString()), "newMessage");
        QTEST(sheet.validateConfirmPassword(confirm).value_or(QString()), "confirmMessage");
        QVERIFY(!sheet.validateCurrentPassword(current));
    }

    // All three empty: three messages, nothing sent; typing does not clear them.
    void emptyFormShowsThreeMessages() {
        ProfileFixture f;
        ChangePasswordModalState* sheet = openPasswordSheet(f);
        QVERIFY(sheet);
        click(sheet->changeButton());
        QCOMPARE(sheet->currentField()->errorText(), QStringLiteral("Current password is required"));
        QCOMPARE(sheet->newField()->errorText(), QStringLiteral("New password is required"));
        QCOMPARE(sheet->confirmField()->errorText(), QStringLiteral("Please confirm your new password"));
        sheet->currentPasswordController->setText(QStringLiteral("x"));
        QCOMPARE(sheet->currentField()->errorText(), QStringLiteral("Current password is required"));
        // A request that should not happen cannot be waited for, so pending work is let through
        // before the count is read.
        testfx::settle();
        QCOMPARE(f.requests("POST", "/auth/change-password"), 0);
    }

    void successClosesTheSheet() {
        ProfileFixture f;
        // The capture starts before the sheet opens, so log lines from the whole exchange are
        // covered by the check at the end.
        apitest::LogCapture log;
        f.api.server.on("POST", api("/auth/change-password"), Reply::json(200, obj({{"success", true}, {"message", "ok"}})));
        std::shared_ptr<bool> done;
        ChangePasswordModalState* sheet = openPasswordSheet(f, &done);
        // The outer blanks are part of the passwords and must reach the server. The new one counts
        // 9 characters with them and 7 without, so trimming would also break the length rule.
        fillPassword(sheet, QStringLiteral(" old pw "), QStringLiteral(" new pw1 "), QStringLiteral(" new pw1 "));
        click(sheet->changeButton());
        QVERIFY(QTest::qWaitFor([&] { return *done; }, 5000));
        const FakeHttpServer::Request request = f.last("POST", api("/auth/change-password"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer bearer-xyz"));
        QCOMPARE(request.jsonObject().value("currentPassword").toString(), QStringLiteral(" old pw "));
        QCOMPARE(request.jsonObject().value("newPassword").toString(), QStringLiteral(" new pw1 "));
        // The banner is the app's own sentence, not the `ok` in the server's reply.
        QCOMPARE(f.banner(), QStringLiteral("Password changed successfully!"));
        // The passwords are searched for without their outer blanks, so a trimmed copy in the log
        // is found as well as an exact one.
        log.verifyNoSecret({QStringLiteral("old pw"), QStringLiteral("new pw1")});
    }

    // One clean sentence: the server's own where its body carries one, the two known refusals in
    // the user's language, the transport named, else "Error changing password".
    void failures_data() {
        QTest::addColumn<int>("status");   // 0: the connection drops
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<QString>("banner");
        // A 200 status alone is no success: `success` set to false in the body makes it a refusal.
        QTest::newRow("refused with its message") << 200 << obj({{"success", false}, {"message", "Try later"}}) << "Try later";
        QTest::newRow("refused without a message") << 200 << obj({{"success", false}}) << "Error changing password";
        // Repeated `Exception: ` prefixes are all removed, so only the sentence behind them is
        // shown.
        QTest::newRow("refused with a chain") << 200 << obj({{"success", false}, {"message", "Exception: Exception: Try later"}})
                                              << "Try later";
        // The number 42 is not turned into text; the reply is handled as if it had no message.
        QTest::newRow("message that is no text") << 200 << obj({{"success", false}, {"message", 42}}) << "Error changing password";
        // The known refusals are recognised by their wording regardless of the first letter's
        // case, and the app's sentence replaces the server's.
        QTest::newRow("wrong current password") << 400 << obj({{"message", "current password is incorrect"}})
                                                << "Current password is incorrect";
        QTest::newRow("capital C matches too") << 400 << obj({{"message", "Current password is incorrect"}})
                                               << "Current password is incorrect";
        QTest::newRow("weak in capitals") << 400 << obj({{"message", "Password too weak"}})
                                          << "Password is too weak. Please choose a stronger password.";
        QTest::newRow("too weak") << 400 << obj({{"message", "password too weak"}})
                                  << "Password is too weak. Please choose a stronger password.";
        // A server error keeps its own message too, so the fallback depends on the message being
        // absent and not on the status.
        QTest::newRow("500 with the server's message") << 500 << obj({{"message", "Warehouse offline"}}) << "Warehouse offline";
        QTest::newRow("500 without a body") << 500 << QVariantMap() << "Error changing password";
        QTest::newRow("network failure") << 0 << QVariantMap() << "The Granivo server cannot be reached. Check your connection and try again.";
    }
    void failures() {
        QFETCH(int, status);
        QFETCH(QVariantMap, reply);
        ProfileFixture f;
        // Status 0 is no HTTP status; it selects the dropped connection, and `reply` is ignored in
        // that row.
        f.api.server.on("POST", api("/auth/change-password"), status ? Reply::json(status, reply) : Reply::dropConnection());
        ChangePasswordModalState* sheet = openPasswordSheet(f);
        // These values pass every local rule (8 characters, different from the current one,
        // confirmed), so the click does send a request.
        fillPassword(sheet, QStringLiteral("old-pw"), QStringLiteral("new-pw-1"), QStringLiteral("new-pw-1"));
        click(sheet->changeButton());
        QVERIFY(QTest::qWaitFor([&] { return !f.banner().isEmpty(); }, 5000));
        QTEST(f.banner(), "banner");
        // After a failure the user must be able to try again at once: loading has ended, the
        // button takes taps, the typed password is kept and the sheet is still open.
        QVERIFY(!sheet->isLoading);
        QVERIFY(sheet->changeButton()->acceptsTap());
        QCOMPARE(sheet->newPasswordController->text(), QStringLiteral("new-pw-1"));
        QCOMPARE(ProfileFixture::openSheets(), 1);
    }

    // While the request runs neither button acts; the eye buttons act on their own field only.
    void busyAndVisibility() {
        ProfileFixture f;
        // The held reply keeps the request in flight until `releaseHeld`, so the busy state can be
        // examined without racing the answer.
        f.api.server.on("POST", api("/auth/change-password"), Reply::json(200, obj({{"success", true}})).held());
        ChangePasswordModalState* sheet = openPasswordSheet(f);
        QVERIFY(sheet->currentField()->isObscured() && sheet->newField()->isObscured() && sheet->confirmField()->isObscured());
        // Each eye is named for what it does, its field its description, its state pressed or not.
        for (int i = 0; i < 3; ++i) {
            // The names are read before any eye is clicked, while all three fields are hidden and
            // each button therefore offers to show.
            QCOMPARE(sheet->visibilityButton(i)->accessibleName(), AppLocalizations::of(sheet->visibilityButton(i)).a11yShowPassword());
            QVERIFY(!sheet->visibilityButton(i)->accessibleDescription().isEmpty());
        }
        QVERIFY(sheet->visibilityButton(0)->accessibleDescription() != sheet->visibilityButton(1)->accessibleDescription());
        click(sheet->visibilityButton(1));
        QVERIFY(!sheet->newField()->isObscured());
        QVERIFY(sheet->currentField()->isObscured() && sheet->confirmField()->isObscured());
        // The pressed state is read through the accessibility interface, which is what a screen
        // reader gets, and button 0 must stay unpressed.
        QVERIFY(QAccessible::queryAccessibleInterface(sheet->visibilityButton(1))->state().checked);
        QVERIFY(!QAccessible::queryAccessibleInterface(sheet->visibilityButton(0))->state().checked);
        fillPassword(sheet, QStringLiteral("old-pw"), QStringLiteral("new-pw-1"), QStringLiteral("new-pw-1"));
        click(sheet->changeButton());
        // Waiting until the server has the request makes sure the buttons are checked while it
        // runs, not before it was sent.
        QVERIFY(f.api.server.waitForRequests(1));
        QVERIFY(!sheet->changeButton()->acceptsTap());
        QVERIFY(!sheet->cancelButton()->acceptsTap());
        // The reply is let go at the end so that the request can finish and is not left hanging
        // when the fixture is destroyed.
        f.api.server.releaseHeld();
    }
};

// Generates this program's `main`. The moc output is included after it because a class with
// Q_OBJECT is declared in this source and not in a header.
QTEST_MAIN(TestProfilePassword)
#include "tst_profile_password.moc"
