// The account page's biometric switch on a desktop with fprintd: the real local-auth plug-in and
// its prompt against a fake fprintd on a private session bus (the test runs under
// dbus-run-session).
#include "account_test_support.h"
#include "engine/engine.h"
#include "kit/nuvex_switch.h"
#include "local_auth/fingerprint_prompt.h"
#include "local_auth/local_auth_plugin.h"
#include "local_auth/local_auth_prompt.h"
#include "support/fake_fprintd.h"

#include <QRegularExpression>

using namespace accounttest;

namespace {

NuvexSwitch* switchOf(AccountPage* page) {
    NuvexListTile* row = page->row(QStringLiteral("Biometric Authentication"));
    return row ? row->toggleSwitch() : nullptr;
}

FingerprintPrompt* shownPrompt() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* prompt = qobject_cast<FingerprintPrompt*>(w); prompt && prompt->isVisible()) return prompt;
    return nullptr;
}

}  // namespace

class TestAccountFprintd : public QObject {
    Q_OBJECT
    std::unique_ptr<fakefprintd::Service> m_service;

    QStringList readerCalls() const {
        return m_service->fake()->calls.filter(QRegularExpression(QStringLiteral("^(Claim|Verify|Release)")));
    }

private slots:
    void initTestCase() {
        const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        QVERIFY2(!address.isEmpty(), "no session bus: run under dbus-run-session");
        m_service = std::make_unique<fakefprintd::Service>(address, QStringLiteral("fake_fprintd"));
        LocalAuthUseFprintdBus(address);
        LocalAuthUseFingerprintPrompt();
    }
    void init() { QVERIFY(m_service->start()); }
    void cleanup() { m_service->stop(); }
    void cleanupTestCase() {
        LocalAuthUsePrompt({});
        LocalAuthUseFprintdBus(QString());
        m_service.reset();
    }

    void enableWithFinger_data() {
        QTest::addColumn<QList<QStringList>>("scans");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("banner");
        QTest::newRow("recognised") << QList<QStringList>{{"verify-retry-scan", "verify-match"}} << false << true
                                    << "Biometric authentication enabled";
        QTest::newRow("not recognised")
            << QList<QStringList>{{"verify-no-match"}, {"verify-no-match"}, {"verify-no-match"}} << false << false << "";
        QTest::newRow("cancelled") << QList<QStringList>{{"verify-retry-scan", "verify-match"}} << true << false << "";
        QTest::newRow("reader unplugged") << QList<QStringList>{{"verify-retry-scan", "verify-disconnected"}} << false
                                          << false << "Failed to verify biometric authentication";
    }
    // Switching biometrics on asks for a finger through the prompt with the page's reason. Only a
    // recognised finger switches it on; a finger not recognised or a cancel leave it off without a
    // word, since the prompt told; a failed reader says so. The reader is given back every time.
    void enableWithFinger() {
        QFETCH(QList<QStringList>, scans);
        QFETCH(bool, cancel);
        QFETCH(bool, enabled);
        QFETCH(QString, banner);
        m_service->fake()->scans = scans;
        m_service->fake()->holdLast = true;
        AccountFixture f;
        engine::PluginRegistrar registrar(QStringLiteral("LocalAuthPlugin"), nullptr);
        LocalAuthPluginRegisterWithRegistrar(&registrar);
        f.api.server.on("PUT", api("/users/settings"), Reply::json(200, obj({{"success", true}})));
        f.state->biometricAvailable = true;
        AccountPage* page = f.buildPage();
        tap(switchOf(page));

        // The first scan's status, then each later scan's, until the last one ends the check.
        QVERIFY(QTest::qWaitFor([] { return shownPrompt() != nullptr; }, 5000));
        QPointer<FingerprintPrompt> prompt = shownPrompt();
        QCOMPARE(prompt->reason(), QStringLiteral("Verify your identity to enable biometric authentication"));
        for (qsizetype i = 0; i < scans.size(); ++i) {
            if (cancel) {
                // The user gives up while the reader waits for a finger.
                QTRY_COMPARE(prompt->status(), QStringLiteral("Not read – touch the reader again"));
                prompt->cancelButton()->params().onPressed();
                break;
            }
            QVERIFY(QTest::qWaitFor([&] { return m_service->fake()->sendHeld(); }, 5000));
            if (i + 1 < scans.size()) {
                QTRY_COMPARE(prompt->status(), QStringLiteral("Not recognised – try again"));
                QVERIFY(prompt->isVisible());
                QCOMPARE(f.state->session->biometricEnabled, false);
            }
        }
        if (!banner.isEmpty())
            QTRY_COMPARE(f.banner(), banner);
        QVERIFY(QTest::qWaitFor([&] { return !prompt; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return readerCalls().contains(QStringLiteral("Release()")); }, 5000));
        QCoreApplication::processEvents();
        QCOMPARE(f.banner(), banner);
        QCOMPARE(f.state->session->biometricEnabled, enabled);
        QCOMPARE(switchOf(page)->value(), enabled);
        QCOMPARE(page->flagText("biometric"), enabled ? QStringLiteral("Enabled") : QStringLiteral("Available"));
        QCOMPARE(apitest::await(DeviceStorage::getBool(QStringLiteral("biometric_enabled"))), enabled);
        QCOMPARE(f.requests("PUT", "/users/settings"), enabled ? 1 : 0);
    }
};

QTEST_MAIN(TestAccountFprintd)
#include "tst_account_fprintd.moc"
