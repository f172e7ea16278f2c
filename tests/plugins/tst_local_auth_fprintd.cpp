// Biometric sign-in through fprintd: the plug-in against a stand-in fprintd service on a private
// session bus of its own (the test runs under dbus-run-session, which tears the bus down with it
// even when the test crashes), and "not available" where there is none.
#include <QRegularExpression>
#include <QTest>

#include <QCoro/QCoroTask>

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "local_auth/local_auth_plugin.h"
#include "local_auth/local_auth_prompt.h"
#include "support/fake_fprintd.h"

using fakefprintd::FakeFprintd;

namespace {

struct FprintdOutcome {
    QVariant value;
    QString error;     // the channel error's code
    QString message;   // and the sentence it carries
};

FprintdOutcome callFprintd(const QString& method)
{
    QVariantMap args;
    args.insert(QStringLiteral("localizedReason"), QStringLiteral("Sign in"));
    const engine::MethodChannel channel(QStringLiteral("granivo/local_auth"));
    return QCoro::waitFor([&]() -> QCoro::Task<FprintdOutcome> {
        FprintdOutcome out;
        try {
            out.value = co_await channel.invokeMethod(method, QVariant(args));
        } catch (const engine::ChannelError& e) {
            out.error = e.code();
            out.message = e.message();
        }
        co_return out;
    }());
}

// What the check showed through the prompt interface.
struct PromptRecord {
    int opened = 0;
    bool open = false;
    QString reason;
    QString guidance;
    QStringList statuses;
    std::function<void()> cancel;
};

class RecordingPrompt final : public LocalAuthPrompt {
public:
    explicit RecordingPrompt(std::shared_ptr<PromptRecord> record) : m_record(std::move(record)) {}
    ~RecordingPrompt() override { m_record->open = false; }
    void showStatus(const QString& text) override { m_record->statuses << text; }

private:
    std::shared_ptr<PromptRecord> m_record;
};

std::shared_ptr<PromptRecord> installRecordingPrompt()
{
    auto record = std::make_shared<PromptRecord>();
    LocalAuthUsePrompt([record](const LocalAuthPromptRequest& request) -> std::unique_ptr<LocalAuthPrompt> {
        ++record->opened;
        record->open = true;
        record->reason = request.reason;
        record->guidance = request.guidance;
        record->cancel = request.cancel;
        return std::make_unique<RecordingPrompt>(record);
    });
    return record;
}

} // namespace

class TstLocalAuthFprintd : public QObject {
    Q_OBJECT
    QString m_address;
    std::unique_ptr<engine::ViewController> m_controller;
    std::unique_ptr<fakefprintd::Service> m_service;
    FakeFprintd* m_fake = nullptr;   // the running service's, none while it is stopped

    void startService()
    {
        QVERIFY(m_service->start());
        m_fake = m_service->fake();
    }
    void stopService()
    {
        m_service->stop();
        m_fake = nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The private session bus the wrapper started: nothing of the machine's buses is touched.
        m_address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        QVERIFY2(!m_address.isEmpty(), "no session bus: run under dbus-run-session");
        m_service = std::make_unique<fakefprintd::Service>(m_address, QStringLiteral("fake_fprintd"));
        QVERIFY(m_service->connection().isConnected());

        engine::EngineProject p = engine::EngineProject::fromDataFolder("data");
        p.aotLibraryPath = QStringLiteral(GRANIVO_FAKE_APP);
        m_controller = engine::ViewController::create(800, 600, engine::Engine::create(p));
        QVERIFY(m_controller);
        LocalAuthPluginRegisterWithRegistrar(m_controller->engine()->getRegistrarForPlugin("LocalAuthPlugin"));
        LocalAuthUseFprintdBus(m_address);
    }
    void init() { startService(); }
    void cleanup()
    {
        LocalAuthUsePrompt({});
        stopService();
    }
    void cleanupTestCase()
    {
        LocalAuthUseFprintdBus(QString());
        m_controller.reset();
        m_service.reset();
    }

    void availability_data()
    {
        QTest::addColumn<bool>("service");
        QTest::addColumn<bool>("device");
        QTest::addColumn<bool>("enrolled");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<QVariantList>("biometrics");
        const QVariantList fingerprint{QStringLiteral("fingerprint")};
        QTest::newRow("reader with an enrolled finger") << true << true << true << true << fingerprint;
        QTest::newRow("reader without an enrolled finger") << true << true << false << true << QVariantList{};
        QTest::newRow("fprintd without a reader") << true << false << true << false << QVariantList{};
        QTest::newRow("no fprintd") << false << true << true << false << QVariantList{};
    }
    void availability()
    {
        QFETCH(bool, service);
        QFETCH(bool, device);
        QFETCH(bool, enrolled);
        QFETCH(bool, supported);
        QFETCH(QVariantList, biometrics);
        if (!service) stopService();
        else {
            m_fake->hasDevice = device;
            if (!enrolled) m_fake->fingers.clear();
        }
        QCOMPARE(callFprintd(QStringLiteral("isDeviceSupported")).value, QVariant(supported));
        QCOMPARE(callFprintd(QStringLiteral("getAvailableBiometrics")).value, QVariant(biometrics));
        if (!service || !device || !enrolled) {
            const FprintdOutcome auth = callFprintd(QStringLiteral("authenticate"));
            QVERIFY(!auth.error.isEmpty());
            QVERIFY(!m_fake || !m_fake->calls.join(' ').contains(QStringLiteral("Claim")));
        }
        if (!service) startService();   // cleanup() stops it again
    }

    // The reader's calls the plug-in made, in order.
    QStringList deviceCalls() const
    {
        return m_fake->calls.filter(QRegularExpression(QStringLiteral("^(Claim|Verify|Release)")));
    }

    void verification_data()
    {
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<QVariant>("passed");
        QTest::addColumn<QString>("message");   // of the failure, none when the check ends with an answer
        QTest::newRow("match") << QStringList{"verify-match"} << QVariant(true) << QString();
        QTest::newRow("match after a retry")
            << QStringList{"verify-retry-scan", "verify-swipe-too-short", "verify-match"} << QVariant(true) << QString();
        QTest::newRow("no match") << QStringList{"verify-no-match"} << QVariant(false) << QString();
        QTest::newRow("no match after a retry")
            << QStringList{"verify-retry-scan", "verify-finger-not-centered", "verify-no-match"} << QVariant(false) << QString();
        QTest::newRow("reader disconnected")
            << QStringList{"verify-retry-scan", "verify-disconnected"} << QVariant() << "The fingerprint reader was disconnected";
        QTest::newRow("reader error") << QStringList{"verify-unknown-error"} << QVariant() << "The fingerprint reader failed";
    }
    void verification()
    {
        QFETCH(QStringList, statuses);
        QFETCH(QVariant, passed);
        QFETCH(QString, message);
        m_fake->statuses = statuses;
        const FprintdOutcome auth = callFprintd(QStringLiteral("authenticate"));
        QCOMPARE(auth.error, message.isEmpty() ? QString() : QStringLiteral("NotAvailable"));
        QCOMPARE(auth.message, message);
        QCOMPARE(auth.value, passed);
        // The reader is claimed for the user who runs the program, any finger is asked for, and the
        // reader is given back.
        QCOMPARE(deviceCalls(), (QStringList{"Claim()", "VerifyStart(any)", "VerifyStop()", "Release()"}));
        QCOMPARE(callFprintd(QStringLiteral("stopAuthentication")).value, QVariant(false));
    }

    // A verification that does not start still gives the reader back.
    void verificationNotStarted()
    {
        m_fake->verifyStartError = QStringLiteral("net.reactivated.Fprint.Error.Internal");
        const FprintdOutcome auth = callFprintd(QStringLiteral("authenticate"));
        QCOMPARE(auth.error, QStringLiteral("NotAvailable"));
        QCOMPARE(auth.message, QStringLiteral("The fingerprint reader failed"));
        QCOMPARE(deviceCalls(), (QStringList{"Claim()", "VerifyStart(any)", "Release()"}));
    }

    // fprintd leaving the bus mid-scan ends the check at once instead of waiting for a finger.
    void serviceLeavesWhileScanning()
    {
        m_fake->vanishWhileScanning = true;
        const FprintdOutcome auth = callFprintd(QStringLiteral("authenticate"));
        QCOMPARE(auth.error, QStringLiteral("NotAvailable"));
        QCOMPARE(auth.message, QStringLiteral("The fingerprint reader was disconnected"));
        QCOMPARE(callFprintd(QStringLiteral("stopAuthentication")).value, QVariant(false));
    }

    void readerInUse()
    {
        m_fake->claimError = QStringLiteral("net.reactivated.Fprint.Error.AlreadyInUse");
        const FprintdOutcome auth = callFprintd(QStringLiteral("authenticate"));
        QCOMPARE(auth.error, QStringLiteral("NotAvailable"));
        QVERIFY(!m_fake->calls.join(' ').contains(QStringLiteral("VerifyStart")));
    }

    // A stop while the reader waits for a finger (the sheet closed, the user cancelled) ends the
    // check as not passed and frees the reader; a second check meanwhile is refused.
    void stoppedWhileWaiting()
    {
        m_fake->answerScans = false;
        struct Pending {
            FprintdOutcome outcome;
            bool done = false;
        };
        // Shared with the call, which may outlive this function when a check below fails.
        auto pending = std::make_shared<Pending>();
        [](std::shared_ptr<Pending> p) -> QCoro::Task<void> {
            try {
                p->outcome.value = co_await engine::MethodChannel(QStringLiteral("granivo/local_auth"))
                                       .invokeMethod(QStringLiteral("authenticate"));
            } catch (const engine::ChannelError& e) {
                p->outcome.error = e.code();
            }
            p->done = true;
        }(pending);
        QTRY_VERIFY(m_fake->calls.contains(QStringLiteral("VerifyStart(any)")));
        QCOMPARE(callFprintd(QStringLiteral("authenticate")).error, QStringLiteral("auth_in_progress"));
        QCOMPARE(callFprintd(QStringLiteral("stopAuthentication")).value, QVariant(true));
        QTRY_VERIFY(pending->done);
        QCOMPARE(pending->outcome.error, QString());
        QCOMPARE(pending->outcome.value, QVariant(false));
        QCOMPARE(deviceCalls(), (QStringList{"Claim()", "VerifyStart(any)", "VerifyStop()", "Release()"}));
        QCOMPARE(callFprintd(QStringLiteral("stopAuthentication")).value, QVariant(false));
    }

    // With a prompt: it shows the caller's reason from the claim on, each status of the scan under
    // way, and a finger not recognised may try again twice before the check says no.
    void promptFollowsTheCheck_data()
    {
        QTest::addColumn<QList<QStringList>>("scans");
        QTest::addColumn<QVariant>("passed");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("scanCount");
        const QString retry = QStringLiteral("Not read – touch the reader again");
        const QString noMatch = QStringLiteral("Not recognised – try again");
        QTest::newRow("match after retries")
            << QList<QStringList>{{"verify-retry-scan", "verify-swipe-too-short", "verify-match"}} << QVariant(true)
            << QStringList{retry, QStringLiteral("Swipe too short – swipe again")} << 1;
        QTest::newRow("recognised on the second finger")
            << QList<QStringList>{{"verify-no-match"}, {"verify-match"}} << QVariant(true) << QStringList{noMatch} << 2;
        QTest::newRow("not recognised three times")
            << QList<QStringList>{{"verify-no-match"}, {"verify-retry-scan", "verify-no-match"}, {"verify-no-match"}}
            << QVariant(false) << QStringList{noMatch, retry, noMatch} << 3;
        QTest::newRow("reader unplugged after a miss")
            << QList<QStringList>{{"verify-no-match"}, {"verify-disconnected"}} << QVariant() << QStringList{noMatch} << 2;
    }
    void promptFollowsTheCheck()
    {
        QFETCH(QList<QStringList>, scans);
        QFETCH(QVariant, passed);
        QFETCH(QStringList, shown);
        QFETCH(int, scanCount);
        const auto record = installRecordingPrompt();
        m_fake->scans = scans;
        const FprintdOutcome auth = callFprintd(QStringLiteral("authenticate"));
        QCOMPARE(auth.value, passed);
        QCOMPARE(auth.error.isEmpty(), passed.isValid());
        QCOMPARE(record->opened, 1);
        QVERIFY(!record->open);
        QCOMPARE(record->reason, QStringLiteral("Sign in"));
        QCOMPARE(record->guidance, QStringLiteral("Touch the fingerprint reader"));
        QCOMPARE(record->statuses, shown);
        QStringList expected{"Claim()"};
        for (int i = 0; i < scanCount; ++i) expected << "VerifyStart(any)" << "VerifyStop()";
        expected << "Release()";
        QCOMPARE(deviceCalls(), expected);
        record->cancel();   // after the end: nothing to stop, nothing breaks
        QCOMPARE(callFprintd(QStringLiteral("stopAuthentication")).value, QVariant(false));
    }

    // No reader, no finger: no prompt opens.
    void noPromptWithoutAFinger()
    {
        const auto record = installRecordingPrompt();
        m_fake->fingers.clear();
        QCOMPARE(callFprintd(QStringLiteral("authenticate")).error, QStringLiteral("NotEnrolled"));
        QCOMPARE(record->opened, 0);
    }

    // The prompt's Cancel stops the scan, closes the prompt and frees the reader: not passed.
    void promptCancelled()
    {
        const auto record = installRecordingPrompt();
        m_fake->answerScans = false;
        auto done = std::make_shared<std::optional<FprintdOutcome>>();
        [](std::shared_ptr<std::optional<FprintdOutcome>> out) -> QCoro::Task<void> {
            FprintdOutcome o;
            try {
                o.value = co_await engine::MethodChannel(QStringLiteral("granivo/local_auth"))
                              .invokeMethod(QStringLiteral("authenticate"));
            } catch (const engine::ChannelError& e) {
                o.error = e.code();
            }
            *out = o;
        }(done);
        QTRY_VERIFY(m_fake->calls.contains(QStringLiteral("VerifyStart(any)")));
        QVERIFY(record->open);
        record->cancel();
        record->cancel();
        QTRY_VERIFY(done->has_value());
        QCOMPARE((*done)->error, QString());
        QCOMPARE((*done)->value, QVariant(false));
        QVERIFY(!record->open);
        QCOMPARE(deviceCalls(), (QStringList{"Claim()", "VerifyStart(any)", "VerifyStop()", "Release()"}));
    }

    // Without an address the system bus is asked; a bus that cannot be reached means no reader.
    void unreachableBus()
    {
        LocalAuthUseFprintdBus(QStringLiteral("unix:path=/nonexistent/granivo-bus"));
        QCOMPARE(callFprintd(QStringLiteral("isDeviceSupported")).value, QVariant(false));
        QCOMPARE(callFprintd(QStringLiteral("authenticate")).error, QStringLiteral("NotAvailable"));
        LocalAuthUseFprintdBus(m_address);
    }
};

QTEST_MAIN(TstLocalAuthFprintd)
#include "tst_local_auth_fprintd.moc"
