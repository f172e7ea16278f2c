// Sign-in against the real keyring of the test's session (gnome-keyring on a private D-Bus): a
// second-factor account stays signed in from start to start, a locked keyring is said and keeps
// nothing of the earlier account once unlocked, the code sheet takes the digits typed at once,
// and an outage during the automatic sign-in keeps its way back.
#include <QTest>

#include <QApplication>

#include "kit/standing_notice.h"
#include "kit/top_notification.h"
#include "roads/road_harness.h"
#include "signin/session_flows.h"

namespace {

road::Options withKeyring()
{
    road::Options options;
    options.realKeyring = true;
    return options;
}

const char* const kKeyringNotice = "standingNotice_keyring";
const char* const kOutageNotice = "standingNotice_autoLogin";

// The second-factor sheet's field has the focus: digits typed now go into it.
bool codeFieldHasTheKeys(road::Road& road)
{
    return road.waitUntil(
        [&] {
            QWidget* field = road.find("securityCodeField");
            QWidget* focus = QApplication::focusWidget();
            return field && focus && field->isAncestorOf(focus);
        },
        QStringLiteral("the code field to have the focus (it is on %1)")
            .arg(QApplication::focusWidget() ? QString::fromLatin1(QApplication::focusWidget()->metaObject()->className()) + QLatin1Char(' ') +
                                                   QApplication::focusWidget()->objectName()
                                             : QStringLiteral("nothing")));
}

} // namespace

class TstRoadKeyring : public QObject {
    Q_OBJECT
private slots:
    // Ben has a second factor. The restart's password and his code keep the sign-in in the
    // keyring; the next start signs him in with "Use 2FA Code" and the digits typed at once.
    void secondFactorAccountStaysSignedIn()
    {
        road::Road road(QString(), withKeyring());
        road.launch();
        road.signIn("ben");
        road.waitUntil([&] { return road.keyringValue("stored_password") == road.demoPassword("ben"); }, "ben's password in the keyring");
        road.quit();

        road.launch();
        road.waitForWidget("signInChoiceSheet");
        road.click("signInChoicePassword");
        road.waitForWidget("signInPasswordSheet");
        road.type("signInPasswordField", road.demoPassword("ben"));
        road.click("signInPasswordSubmit");
        road.waitForWidget("securityVerificationModal");
        road.step("code after password");
        road.type("securityCodeField", road.mailedCode("ben", "2fa"));
        road.waitForWidget("sidebar_orders", 15000);
        road.waitForBanner("Successfully logged in");
        // Kept for the next start: the name, the password, the fresh token.
        road.waitUntil([] { return SignInFlow::signInsBeingKept() == 0; }, "the sign-in kept");
        QCOMPARE(road.keyringValue("stored_password"), road.demoPassword("ben"));
        QVERIFY(!road.keyringValue("access_token").isEmpty());
        QVERIFY(!road.isShown(kKeyringNotice));
        road.quit();

        road.launch();
        road.waitForWidget("signInChoiceSheet");
        road.step("choice again");
        road.click("signInChoiceTwoFactor");
        road.waitForWidget("securityVerificationModal");
        // No click into the field: the sheet has the keys.
        codeFieldHasTheKeys(road);
        road.typeKeys(road.mailedCode("ben", "2fa"));
        road.waitForWidget("sidebar_orders", 15000);
        road.step("signed in by code");
        road.waitUntil([&] { return road.keyringValue("stored_password") == road.demoPassword("ben"); }, "kept again");
    }

    // Ben was kept; the keyring is locked, and Anna signs in. The notice says so and stays (the
    // success banner comes and goes above it), nothing claims a kept sign-in, and once unlocked
    // the retry keeps Anna's in place of Ben's.
    void lockedKeyringIsSaidAndLeavesNoEarlierSecret()
    {
        road::Road road(QString(), withKeyring());
        road.launch();
        road.signIn("ben");
        road.waitUntil([&] { return road.keyringValue("stored_password") == road.demoPassword("ben"); }, "ben's password in the keyring");
        const QString bensToken = road.keyringValue("access_token");
        road.quit();

        road.lockKeyring();
        road.launch();
        road.signIn("anna");
        road.waitForWidget(kKeyringNotice);
        road.waitForBanner("Successfully logged in as Anna Keller");
        road.step("locked");
        QWidget* notice = road.find(kKeyringNotice);
        QVERIFY(notice);
        QVERIFY(road.visibleTexts().join("|").contains("Your keyring is locked"));
        // The banner is gone; the notice stays, where no banner covers it.
        road.waitUntil([] { return !TopNotification::isShowing(); }, "the banner to go", 15000);
        QVERIFY(road.isShown(kKeyringNotice));
        road.step("notice stays");
        // Nothing claims a kept sign-in.
        QVERIFY(road.keyringLocked());
        road.quit();
        road.launch();
        road.signIn("anna");   // no stored sign-in offered: the form
        road.waitForWidget(kKeyringNotice);

        road.unlockKeyring();
        road.click("standingNoticeAction");
        road.waitForBanner("Your sign-in is kept for the next start.");
        road.waitForGone(kKeyringNotice);
        QCOMPARE(road.keyringValue("stored_password"), road.demoPassword("anna"));
        QVERIFY(road.keyringValue("access_token") != bensToken);
        QVERIFY(!road.keyringValue("access_token").isEmpty());
        road.step("kept after unlocking");
        road.quit();
        road.launch();
        road.waitForWidget("signInChoiceSheet");
    }

    // The server is down when Ben's automatic sign-in asks it: the notice keeps the way back.
    // Retry while it is down says so again; once the sandbox answers, the sign-in goes on by
    // itself, and the header's Sign In takes the stored sign-in, not the password form.
    void outageDuringAutomaticSignInKeepsTheWayBack()
    {
        road::Road road(QString(), withKeyring());
        road.launch();
        road.signIn("ben");
        road.waitUntil([&] { return !road.keyringValue("access_token").isEmpty(); }, "a token in the keyring");
        road.quit();

        road.stopServer();
        road.launch();
        road.waitForWidget("signInChoiceSheet");
        road.click("signInChoiceTwoFactor");
        road.waitForWidget(kOutageNotice, 20000);
        road.step("outage");
        road.click("standingNoticeAction");   // still down
        road.waitForWidget(kOutageNotice, 20000);
        QVERIFY(!road.isShown("securityVerificationModal"));

        road.click("FeedSignInButton");       // the header's Sign In: the stored sign-in's retry
        road.waitForWidget(kOutageNotice, 20000);
        QVERIFY(!road.isShown("SignInForm"));

        road.startServer();
        road.waitForWidget("securityVerificationModal", 20000);   // by itself
        road.waitForGone(kOutageNotice);
        road.step("back");
        codeFieldHasTheKeys(road);
        road.typeKeys(road.mailedCode("ben", "2fa"));
        road.waitForWidget("sidebar_orders", 15000);
        road.waitUntil([&] { return road.keyringValue("stored_password") == road.demoPassword("ben"); }, "kept again");
    }
};

QTEST_MAIN(TstRoadKeyring)
#include "tst_road_keyring.moc"
