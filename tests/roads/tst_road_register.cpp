// A new account registers, closes its verification sheet without the code, and comes back later:
// the sign-in says the address is unverified and offers the code entry again; with the mailed
// code the address is verified and the account signs in.
#include <QTest>

#include "roads/road_harness.h"

class TstRoadRegister : public QObject {
    Q_OBJECT
private slots:
    void verificationClosedAndCompletedLater()
    {
        const QString user = QStringLiteral("rita.rowan");
        const QString email = QStringLiteral("rita@farm.example");
        const QString password = QStringLiteral("Rita-Orchard-77");

        road::Road road;
        road.launch();
        road.openPage("profile");
        road.click("createAccountButton");
        road.waitForWidget("registrationWizard");
        road.type("First Name", "Rita");
        road.type("Last Name", "Rowan");
        road.type("Email Address", email);
        road.type("Phone Number", "5550101234");
        road.step("personal");
        road.click("registrationPrimary");   // to the address (optional)
        road.waitForText("Step 2");
        road.click("registrationPrimary");   // to the business (optional)
        road.waitForText("Step 3");
        road.click("registrationPrimary");   // to the credentials
        road.waitForText("Step 4");
        road.type("Username", user);
        road.waitForText("Username is available");
        road.type("Password", password);
        road.type("Confirm Password", password);
        road.step("credentials");
        road.click("registrationPrimary");
        road.waitForWidget("emailVerificationSheet", 15000);
        road.step("verification");
        QVERIFY(!road.mailedCode(email, "verify").isEmpty());

        // Closed without the code: the account stays unverified.
        road.click("emailVerificationClose");
        road.waitForGone("emailVerificationSheet");
        road.step("closed");

        // Later: the sign-in refuses the unverified address and offers the code entry again.
        road.openPage("profile");
        road.waitForWidget("SignInForm");
        road.type("loginIdField", user);
        road.type("loginPasswordField", password);
        road.click("signInButton");
        road.waitForBanner("Please verify your e-mail address before signing in");
        road.waitForWidget("emailVerificationSheet");
        road.waitForText(email);
        road.step("offered again");
        road.click("Resend Code");
        road.waitForBanner("Verification code resent");
        road.type("emailVerificationCodeField", road.mailedCode(email, "verify"));
        road.waitForBanner("Account created successfully! You can now sign in.");
        road.waitForGone("emailVerificationSheet");
        road.step("verified");

        // The form still holds the name and the password: sign in.
        road.click("signInButton");
        road.waitForWidget("signInEmailCodeSheet");
        road.type("signInEmailCodeField", road.mailedCode(user, "login"));
        road.waitForWidget("sidebar_orders", 15000);
        road.waitForBanner("Successfully logged in as Rita Rowan");
        road.step("signed in");
    }
};

QTEST_MAIN(TstRoadRegister)
#include "tst_road_register.moc"
