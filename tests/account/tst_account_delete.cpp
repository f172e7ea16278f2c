// Deleting the account: the password sheet, the request as typed, the signed-out home page on
// success, and the idle sheet after a refusal or a failure.

#include "account_test_support.h"
#include "account/account_sheets.h"
#include "home/desktop_workspace.h"
#include "services/safe_prefs.h"

using namespace accounttest;

namespace {

// The row tap goes through the page as a user's would. The returned pointer comes straight from
// waitFor(), so check it before use.
DeleteAccountSheet* openDeletion(AccountFixture& f, AccountPage* page) {
    tapRow(page->row(QStringLiteral("Delete Account")));
    return f.waitFor<DeleteAccountSheet>();
}

}  // namespace

class TestAccountDelete : public QObject {
    Q_OBJECT

private slots:
    void needsASession() {
        AccountFixture f;
        // Clearing the access token is enough to make the tap end in a banner, with the rest of
        // the session left as the fixture made it.
        f.state->session.edit([&](SignInSession& next) { next.accessToken.clear(); });
        AccountPage* page = f.buildPage();
        tapRow(page->row(QStringLiteral("Delete Account")));
        QCOMPARE(f.banner(), QStringLiteral("Please login first"));
        QCOMPARE(f.bannerType(), std::optional<NotificationType>(NotificationType::error));
        // A sheet that never opens gives no signal to wait for. The short wait gives a wrongly
        // opened one time to appear before the count.
        QTest::qWait(30);
        QCOMPARE(f.openSheets(), 0);
    }

    void emptyPasswordSendsNothing() {
        AccountFixture f;
        AccountPage* page = f.buildPage();
        DeleteAccountSheet* sheet = openDeletion(f, page);
        QVERIFY(sheet);
        QVERIFY(sheet->passwordField()->isObscured());
        QCOMPARE(sheet->passwordField()->params().hintText, QStringLiteral("Enter your password to confirm"));
        // The password field is still untouched here, so this is a press with an empty password.
        press(sheet->deleteButton());
        QCOMPARE(f.banner(), QStringLiteral("Please enter your password"));
        QCOMPARE(f.bannerType(), std::optional<NotificationType>(NotificationType::error));
        QTest::qWait(30);
        QCOMPARE(f.requests("DELETE", "/users/account"), 0);
        QVERIFY(!sheet->isBusy());
    }

    void cancelCloses() {
        AccountFixture f;
        AccountPage* page = f.buildPage();
        DeleteAccountSheet* sheet = openDeletion(f, page);
        sheet->passwordController()->setText(QStringLiteral("pw"));
        press(sheet->cancelButton());
        QVERIFY(f.gone<DeleteAccountSheet>());
        // This counts requests to any route, so building the page, opening the sheet and
        // cancelling it must together stay off the network.
        QCOMPARE(f.api.server.requestCount(), 0);
        QVERIFY(f.state->session->isLoggedIn);
    }

    // Success signs this device out on the Home page; a refusal or failure leaves the sheet idle
    // with the password kept.
    void outcome_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QVariant>("reply");   // a map, or nothing for a dropped connection
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<QString>("banner");
        QTest::newRow("deleted") << "pw-1" << QVariant(obj({{"success", true}, {"message", "ok"}})) << 200 << true
                                 << "Account deleted successfully";
        // Three spaces are a password, not an empty field: the request goes out and its body
        // carries them untrimmed.
        QTest::newRow("spaces are sent as typed") << "   " << QVariant(obj({{"success", true}})) << 200 << true
                                                  << "Account deleted successfully";
        QTest::newRow("wrong password") << "pw-1" << QVariant(obj({{"success", false}, {"message", "Password is incorrect"}}))
                                        << 403 << false << "Password is incorrect";
        // A refusal without a message falls back to the general text. The next row shows that a
        // message is used even when the reply has no "success" key.
        QTest::newRow("refused without message") << "pw-1" << QVariant(obj({{"success", false}})) << 500 << false
                                                 << "Failed to delete account";
        QTest::newRow("server sentence on a 500") << "pw-1" << QVariant(obj({{"message", "Warehouse offline"}})) << 500 << false
                                                  << "Warehouse offline";
        // The invalid QVariant selects a dropped connection, so the status 0 in this row is never
        // sent.
        QTest::newRow("no connection") << "pw-1" << QVariant() << 0 << false
                                       << "Failed to delete account: The Granivo server cannot be reached. Check your connection and try again.";
    }
    void outcome() {
        QFETCH(QString, password);
        QFETCH(QVariant, reply);
        QFETCH(int, status);
        QFETCH(bool, deleted);
        AccountFixture f;
        // Capturing starts before the sheet is opened, so verifyNoSecret() covers the log of the
        // whole deletion.
        apitest::LogCapture log;
        // A valid reply is held back so that the busy state can be examined before the answer
        // arrives.
        f.api.server.on("DELETE", api("/users/account"),
                        reply.isValid() ? Reply::json(status, reply).held() : Reply::dropConnection());
        apitest::await(DeviceStorage::setString(QStringLiteral("stored_username"), QStringLiteral("mia")));
        f.state->session.edit([&](SignInSession& next) { next.currentUser = signin::SessionUser::read(QVariantMap{{"username", "mia"}}); });
        f.state->payments.replaceMethods({QVariantMap{{"id", "pm_mia"}}});
        // Entry 4 is a page other than Home. A deletion must lead to index 0, while a refusal must
        // leave index 4 in place, so the two outcomes can't be confused.
        f.state->selectSidebarEntry(4);
        AccountPage* page = f.buildPage();
        DeleteAccountSheet* sheet = openDeletion(f, page);
        QVERIFY(sheet);
        sheet->passwordController()->setText(password);
        press(sheet->deleteButton());
        // These checks follow the press without any wait: the sheet has to lock itself within the
        // press handler. An empty onPressed is how a button shows that it can't be pressed, so a
        // second deletion or a cancel can't start while the first is under way.
        QVERIFY(sheet->isBusy());
        QCOMPARE(sheet->deleteButton()->params().label, QStringLiteral("Deleting..."));
        QVERIFY(!sheet->deleteButton()->params().onPressed);
        QVERIFY(!sheet->cancelButton()->params().onPressed);
        QVERIFY(!sheet->passwordField()->isEnabled());
        if (reply.isValid()) {
            QTRY_COMPARE(f.api.server.heldCount(), 1);
            f.api.server.releaseHeld();
        }
        QFETCH(QString, banner);
        QTRY_COMPARE(f.banner(), banner);
        QCOMPARE(f.bannerType(), std::optional<NotificationType>(deleted ? NotificationType::success : NotificationType::error));
        const QVariantMap body = f.last("DELETE", "/users/account").jsonObject();
        // The whole body is compared, so an additional field would fail as well as a trimmed
        // password. The confirmation is a fixed text that the user doesn't type.
        QCOMPARE(body, (QVariantMap{{"password", password}, {"confirmation", "DELETE_MY_ACCOUNT"}}));
        log.verifyNoSecret({QStringLiteral("pw-1")});
        if (deleted) {
            QVERIFY(f.gone<DeleteAccountSheet>());
            QVERIFY(!f.state->session->isLoggedIn);
            QCOMPARE(f.state->session->userName, QString());
            QCOMPARE(f.state->session->userUsername, QString());
            QCOMPARE(f.state->session->userEmail, QString());
            QCOMPARE(f.state->currentPageIndex, 0);
            QVERIFY(page->showsSignInForm());
            // nullopt means that the key itself is gone from the device; an empty stored name
            // would not pass.
            QCOMPARE(apitest::await(DeviceStorage::getString(QStringLiteral("stored_username"))), std::nullopt);
            // Nothing of the account is left in memory to be sent or shown again.
            QVERIFY(f.state->session->accessToken.isEmpty());
            QVERIFY(!ApiService::hasToken());
            QVERIFY(!f.state->session->currentUser);
            QVERIFY(f.state->payments.methods().isEmpty());
        } else {
            QVERIFY(sheet->isVisible());
            // The banner can show before the sheet is idle again, so this check polls. The checks
            // after it rely on the sheet having been unlocked.
            QTRY_VERIFY(!sheet->isBusy());
            QCOMPARE(sheet->passwordController()->text(), password);
            QVERIFY(sheet->deleteButton()->params().onPressed);
            QCOMPARE(sheet->deleteButton()->params().label, QStringLiteral("Delete My Account"));
            QVERIFY(sheet->passwordField()->isEnabled());
            QVERIFY(f.state->session->isLoggedIn);
            QCOMPARE(f.state->currentPageIndex, 4);
            QCOMPARE(f.state->session->accessToken, QStringLiteral("tok-secret-123"));
            QVERIFY(ApiService::hasToken());
            QVERIFY(f.state->session->currentUser);
            // The one method put in before the deletion must still be there: a refusal may not
            // clear account data ahead of the server's consent.
            QCOMPARE(f.state->payments.methods().size(), 1);
        }
    }
};

QTEST_MAIN(TestAccountDelete)
#include "tst_account_delete.moc"
