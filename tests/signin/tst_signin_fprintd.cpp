// Biometric sign-in on a desktop with fprintd: the real local-auth plug-in against a fake fprintd
// on a private session bus (the test runs under dbus-run-session), through the restore at start,
// the choice sheet and the code sheet.
#include "signin_fixture.h"

#include <QRegularExpression>

#include "engine/engine.h"
#include "local_auth/local_auth_plugin.h"
#include "support/fake_fprintd.h"

using namespace signintest;

namespace {

void press(NuvexButton* button)
{
    QVERIFY(button);
    QVERIFY2(button->params().onPressed, "button is disabled");
    button->params().onPressed();
}

// The sign-in flows with the plug-in the program registers.
struct Desktop {
    Fixture f;
    engine::PluginRegistrar registrar{QStringLiteral("LocalAuthPlugin"), nullptr};

    Desktop() { LocalAuthPluginRegisterWithRegistrar(&registrar); }

    // A stored sign-in with biometrics switched on, restored as at start.
    void restore()
    {
        f.storeSession(true, QString(), QStringLiteral("ada"), QStringLiteral("pw-Secret-77"));
        await(DeviceStorage::setBool(QStringLiteral("biometric_enabled"), true));
        await(f.flow.checkBiometricAvailability());
        await(f.flow.loadStoredCredentials());
        await(f.flow.tryAutoLogin());
        drainEvents();
    }
};

} // namespace

class TstSigninFprintd : public QObject {
    Q_OBJECT
    std::unique_ptr<fakefprintd::Service> m_service;

    QStringList readerCalls() const
    {
        return m_service->fake()->calls.filter(QRegularExpression(QStringLiteral("^(Claim|Verify|Release)")));
    }

private slots:
    void initTestCase()
    {
        const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        QVERIFY2(!address.isEmpty(), "no session bus: run under dbus-run-session");
        m_service = std::make_unique<fakefprintd::Service>(address, QStringLiteral("fake_fprintd"));
        LocalAuthUseFprintdBus(address);
    }
    void init() { QVERIFY(m_service->start()); }
    void cleanup() { m_service->stop(); }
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
};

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
    QCOMPARE(d.f.flow.choiceSheet->biometricButton() != nullptr, available);
    QVERIFY(d.f.flow.choiceSheet->passwordButton());
    if (m_service->running()) QVERIFY(!m_service->fake()->calls.join(' ').contains(QStringLiteral("Claim")));
    if (!service) QVERIFY(m_service->start());   // cleanup() stops it again
}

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
    d.f.api.server.on("POST", apitest::ApiFixture::api("/auth/login"),
                      Reply::json(200, obj({{"success", true}, {"accessToken", "tok-login-aaa"},
                                            {"user", obj({{"username", "ada"}, {"name", "Ada L"}})}})));
    d.restore();
    QVERIFY(d.f.flow.choiceSheet);
    press(d.f.flow.choiceSheet->biometricButton());
    if (signedIn) {
        QVERIFY(Fixture::waitFor([&] { return d.f.host.s.isLoggedIn; }));
        QCOMPARE(d.f.api.server.requests().first().path, QStringLiteral("/api/auth/login"));
        QCOMPARE(d.f.api.server.requests().first().jsonObject().value("password").toString(),
                 QStringLiteral("pw-Secret-77"));
        QVERIFY(d.f.host.banners.filter(QStringLiteral("error: ")).isEmpty());
    } else {
        QVERIFY(Fixture::waitFor([&] { return !d.f.host.banners.isEmpty(); }));
        QCOMPARE(d.f.host.banners, QStringList{QStringLiteral("error: Failed to verify biometric authentication")});
        drainEvents();
        QVERIFY(!d.f.host.s.isLoggedIn);
        QCOMPARE(d.f.api.server.requestCount(), 0);
        QCOMPARE(d.f.stored(QStringLiteral("stored_password")), QStringLiteral("pw-Secret-77"));
    }
    QVERIFY(Fixture::waitFor([&] { return readerCalls().contains(QStringLiteral("Release()")); }));
    QCOMPARE(readerCalls(), (QStringList{"Claim()", "VerifyStart(any)", "VerifyStop()", "Release()"}));
    sharedLog().verifyNoSecret(secrets());
}

// The code sheet closed while the reader waits for a finger gives the reader back at once.
void TstSigninFprintd::codeSheetClosedMidScan()
{
    m_service->fake()->answerScans = false;
    Desktop d;
    int verified = 0;
    QPointer<SecurityVerificationModal> modal =
        new SecurityVerificationModal({.onCodeEntered = {},
                                       .onBiometricVerified = [&] { ++verified; },
                                       .onCancel = {},
                                       .biometricAllowed = [] { return true; }},
                                      d.f.host.context);
    modal->show();
    press(modal->biometricButton());
    QVERIFY(Fixture::waitFor([&] { return readerCalls().contains(QStringLiteral("VerifyStart(any)")); }));
    delete modal.data();
    QVERIFY(Fixture::waitFor([&] { return readerCalls().contains(QStringLiteral("Release()")); }));
    QCOMPARE(readerCalls(), (QStringList{"Claim()", "VerifyStart(any)", "VerifyStop()", "Release()"}));
    drainEvents();
    QCOMPARE(verified, 0);
}

QTEST_MAIN(TstSigninFprintd)
#include "tst_signin_fprintd.moc"
