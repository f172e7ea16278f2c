// The second-factor sheet's biometric refusal, as the user reads it.

#include "profile_test_support.h"

#include "signin/security_verification_modal.h"

using namespace profiletest;

class TestProfileSecurity : public QObject {
    Q_OBJECT

private slots:
    // Pressed while biometrics are no longer allowed: the banner names the refusal, nobody is called.
    void refusedBiometricCheck() {
        ProfileFixture f;
        int verified = 0;
        auto* sheet = new SecurityVerificationModal({.onCodeEntered = [](const QString&) {},
                                                     .onBiometricVerified = [&verified] { ++verified; },
                                                     .onCancel = [] {},
                                                     .biometricAllowed = [] { return false; }},
                                                    f.page);
        sheet->show();
        sheet->tryBiometricAuth();
        QCOMPARE(f.banner(), QStringLiteral("Biometric login failed: Exception: Biometric authentication not available or not enabled"));
        QVERIFY(!sheet->isAuthenticating());
        QCOMPARE(verified, 0);
    }
};

QTEST_MAIN(TestProfileSecurity)
#include "tst_profile_security.moc"
