// Biometric sign-in through fprintd: the plug-in against a stand-in fprintd service on a private
// bus of its own (a dbus-daemon this test starts), and "not available" where there is none.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <QCoro/QCoroTask>

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "local_auth/local_auth_plugin.h"

namespace {

const QString kService = QStringLiteral("net.reactivated.Fprint");
const QString kManagerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
const QString kDevicePath = QStringLiteral("/net/reactivated/Fprint/Device/0");
const QString kDeviceInterface = QStringLiteral("net.reactivated.Fprint.Device");

// The parts of fprintd the plug-in uses: the manager's default device, and the device's enrolled
// fingers, claim, verification with its VerifyStatus signals, and release.
class FakeFprintd : public QDBusVirtualObject {
public:
    bool hasDevice = true;
    QStringList fingers{QStringLiteral("right-index-finger")};
    QString claimError;                 // an error name for Claim, empty: claimed
    QStringList statuses;               // VerifyStatus results sent after VerifyStart; the last ends it
    bool answerScans = true;            // false: no finger is ever put on the reader
    QStringList calls;

    explicit FakeFprintd(QDBusConnection connection) : m_bus(connection) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        calls << member + QLatin1Char('(') + (message.arguments().isEmpty() ? QString() : message.arguments().first().toString()) +
                     QLatin1Char(')');
        if (message.path() == kManagerPath && member == QLatin1String("GetDefaultDevice")) {
            connection.send(hasDevice ? message.createReply(QVariant::fromValue(QDBusObjectPath(kDevicePath)))
                                      : message.createErrorReply(QStringLiteral("net.reactivated.Fprint.Error.NoSuchDevice"),
                                                                 QStringLiteral("No devices available")));
            return true;
        }
        if (message.path() != kDevicePath) return false;
        if (member == QLatin1String("ListEnrolledFingers")) {
            connection.send(fingers.isEmpty()
                                ? message.createErrorReply(QStringLiteral("net.reactivated.Fprint.Error.NoEnrolledPrints"),
                                                           QStringLiteral("No fingerprints enrolled"))
                                : message.createReply(fingers));
        } else if (member == QLatin1String("Claim")) {
            connection.send(claimError.isEmpty() ? message.createReply()
                                                 : message.createErrorReply(claimError, QStringLiteral("Device was already claimed")));
        } else if (member == QLatin1String("VerifyStart")) {
            connection.send(message.createReply());
            if (answerScans) {
                // The reader reports after the call has returned, one scan after another.
                QTimer::singleShot(10, [this] { sendStatuses(0); });
            }
        } else {
            connection.send(message.createReply());   // VerifyStop, Release
        }
        return true;
    }

private:
    void sendStatuses(int from)
    {
        if (from >= statuses.size()) return;
        QDBusMessage signal = QDBusMessage::createSignal(kDevicePath, kDeviceInterface, QStringLiteral("VerifyStatus"));
        signal << statuses.at(from) << (from == statuses.size() - 1);
        m_bus.send(signal);
        QTimer::singleShot(10, [this, from] { sendStatuses(from + 1); });
    }

    QDBusConnection m_bus;
};

struct Outcome {
    QVariant value;
    QString error;   // the channel error's code
};

Outcome call(const QString& method)
{
    QVariantMap args;
    args.insert(QStringLiteral("localizedReason"), QStringLiteral("Sign in"));
    const engine::MethodChannel channel(QStringLiteral("granivo/local_auth"));
    return QCoro::waitFor([&]() -> QCoro::Task<Outcome> {
        Outcome out;
        try {
            out.value = co_await channel.invokeMethod(method, QVariant(args));
        } catch (const engine::ChannelError& e) {
            out.error = e.code();
        }
        co_return out;
    }());
}

} // namespace

class TstLocalAuthFprintd : public QObject {
    Q_OBJECT
    QProcess m_daemon;
    QString m_address;
    std::unique_ptr<engine::ViewController> m_controller;
    std::unique_ptr<FakeFprintd> m_fake;

    QDBusConnection serviceBus() { return QDBusConnection::connectToBus(m_address, QStringLiteral("fake_fprintd")); }

    void startService()
    {
        QDBusConnection bus = serviceBus();
        m_fake = std::make_unique<FakeFprintd>(bus);
        QVERIFY(bus.registerVirtualObject(kManagerPath, m_fake.get()));
        QVERIFY(bus.registerVirtualObject(kDevicePath, m_fake.get()));
        QVERIFY(bus.registerService(kService));
    }
    void stopService()
    {
        QDBusConnection bus = serviceBus();
        bus.unregisterService(kService);
        bus.unregisterObject(kManagerPath);
        bus.unregisterObject(kDevicePath);
        m_fake.reset();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A private bus, as dbus-run-session gives one: nothing of the machine's buses is touched.
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                       QStringLiteral("--print-address=1")});
        QVERIFY2(m_daemon.waitForStarted(5000), "dbus-daemon did not start");
        QTRY_VERIFY_WITH_TIMEOUT(m_daemon.canReadLine(), 5000);
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QVERIFY(m_address.startsWith(QStringLiteral("unix:")));
        QVERIFY(serviceBus().isConnected());

        engine::EngineProject p = engine::EngineProject::fromDataFolder("data");
        p.aotLibraryPath = QStringLiteral(GRANIVO_FAKE_APP);
        m_controller = engine::ViewController::create(800, 600, engine::Engine::create(p));
        QVERIFY(m_controller);
        LocalAuthPluginRegisterWithRegistrar(m_controller->engine()->getRegistrarForPlugin("LocalAuthPlugin"));
        LocalAuthUseFprintdBus(m_address);
    }
    void init() { startService(); }
    void cleanup() { stopService(); }
    void cleanupTestCase()
    {
        LocalAuthUseFprintdBus(QString());
        m_controller.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("fake_fprintd"));
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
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
        QCOMPARE(call(QStringLiteral("isDeviceSupported")).value, QVariant(supported));
        QCOMPARE(call(QStringLiteral("getAvailableBiometrics")).value, QVariant(biometrics));
        if (!service || !device || !enrolled) {
            const Outcome auth = call(QStringLiteral("authenticate"));
            QVERIFY(!auth.error.isEmpty());
            QVERIFY(!m_fake || !m_fake->calls.join(' ').contains(QStringLiteral("Claim")));
        }
        if (!service) startService();   // cleanup() stops it again
    }

    void verification_data()
    {
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<bool>("passed");
        QTest::newRow("match") << QStringList{"verify-match"} << true;
        QTest::newRow("match after a retry") << QStringList{"verify-retry-scan", "verify-swipe-too-short", "verify-match"} << true;
        QTest::newRow("no match") << QStringList{"verify-no-match"} << false;
    }
    void verification()
    {
        QFETCH(QStringList, statuses);
        QFETCH(bool, passed);
        m_fake->statuses = statuses;
        const Outcome auth = call(QStringLiteral("authenticate"));
        QCOMPARE(auth.error, QString());
        QCOMPARE(auth.value, QVariant(passed));
        // The reader is claimed for the user who runs the program, any finger is asked for, and the
        // reader is given back.
        const QStringList device = m_fake->calls.filter(QRegularExpression(QStringLiteral("^(Claim|Verify|Release)")));
        QCOMPARE(device, (QStringList{"Claim()", "VerifyStart(any)", "VerifyStop()", "Release()"}));
    }

    void readerInUse()
    {
        m_fake->claimError = QStringLiteral("net.reactivated.Fprint.Error.AlreadyInUse");
        const Outcome auth = call(QStringLiteral("authenticate"));
        QCOMPARE(auth.error, QStringLiteral("NotAvailable"));
        QVERIFY(!m_fake->calls.join(' ').contains(QStringLiteral("VerifyStart")));
    }

    // A stop while the reader waits for a finger ends the check as not passed, and frees the reader.
    void stoppedWhileWaiting()
    {
        m_fake->answerScans = false;
        Outcome auth;
        bool done = false;
        const engine::MethodChannel channel(QStringLiteral("granivo/local_auth"));
        const QString method = QStringLiteral("authenticate");
        [](const engine::MethodChannel* ch, const QString* name, Outcome* out, bool* finished) -> QCoro::Task<void> {
            try {
                out->value = co_await ch->invokeMethod(*name);
            } catch (const engine::ChannelError& e) {
                out->error = e.code();
            }
            *finished = true;
        }(&channel, &method, &auth, &done);
        QTRY_VERIFY(m_fake->calls.contains(QStringLiteral("VerifyStart(any)")));
        QCOMPARE(call(QStringLiteral("stopAuthentication")).value, QVariant(true));
        QTRY_VERIFY(done);
        QCOMPARE(auth.value, QVariant(false));
        QTRY_VERIFY(m_fake->calls.contains(QStringLiteral("Release()")));
        QCOMPARE(call(QStringLiteral("stopAuthentication")).value, QVariant(false));
    }

    // Without an address the system bus is asked; a bus that cannot be reached means no reader.
    void unreachableBus()
    {
        LocalAuthUseFprintdBus(QStringLiteral("unix:path=/nonexistent/granivo-bus"));
        QCOMPARE(call(QStringLiteral("isDeviceSupported")).value, QVariant(false));
        QCOMPARE(call(QStringLiteral("authenticate")).error, QStringLiteral("NotAvailable"));
        LocalAuthUseFprintdBus(m_address);
    }
};

QTEST_MAIN(TstLocalAuthFprintd)
#include "tst_local_auth_fprintd.moc"
