#pragma once

// A stand-in for fprintd (net.reactivated.Fprint) for tests: the parts the local-auth plug-in
// uses, served on a connection of the test's own to a private bus.
#include <memory>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QTimer>

namespace fakefprintd {

inline const QString kService = QStringLiteral("net.reactivated.Fprint");
inline const QString kManagerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
inline const QString kDevicePath = QStringLiteral("/net/reactivated/Fprint/Device/0");
inline const QString kDeviceInterface = QStringLiteral("net.reactivated.Fprint.Device");

// The parts of fprintd the plug-in uses: the manager's default device, and the device's enrolled
// fingers, claim, verification with its VerifyStatus signals, and release.
class FakeFprintd : public QDBusVirtualObject {
public:
    bool hasDevice = true;
    QStringList fingers{QStringLiteral("right-index-finger")};
    QString claimError;                 // an error name for Claim, empty: claimed
    QStringList statuses;               // VerifyStatus results sent after VerifyStart; the last ends it
    QList<QStringList> scans;           // per VerifyStart in turn, when set; statuses once they are used up
    bool holdLast = false;              // true: the ending status waits for sendHeld()
    bool answerScans = true;            // false: no finger is ever put on the reader
    bool vanishWhileScanning = false;   // true: the service leaves the bus once the scan has started
    QString verifyStartError;           // an error name for VerifyStart, empty: started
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
            if (!verifyStartError.isEmpty()) {
                connection.send(message.createErrorReply(verifyStartError, QStringLiteral("Verification failed to start")));
                return true;
            }
            connection.send(message.createReply());
            // The reader reports after the call has returned, one scan after another. The timers
            // belong to this object: a row's last scan never reaches the next row's service.
            if (vanishWhileScanning) QTimer::singleShot(10, this, [this] { m_bus.unregisterService(kService); });
            else if (answerScans) {
                const QStringList scan = m_scan < scans.size() ? scans.at(m_scan) : statuses;
                ++m_scan;
                QTimer::singleShot(10, this, [this, scan] { sendStatuses(scan, 0); });
            }
        } else {
            connection.send(message.createReply());   // VerifyStop, Release
        }
        return true;
    }

    // Sends the ending status held back by holdLast; false when none waits.
    bool sendHeld()
    {
        if (m_held.isEmpty()) return false;
        send(m_held, true);
        m_held.clear();
        return true;
    }

private:
    void send(const QString& status, bool done)
    {
        QDBusMessage signal = QDBusMessage::createSignal(kDevicePath, kDeviceInterface, QStringLiteral("VerifyStatus"));
        signal << status << done;
        m_bus.send(signal);
    }
    void sendStatuses(const QStringList& scan, int from)
    {
        if (from >= scan.size()) return;
        const bool last = from == scan.size() - 1;
        if (last && holdLast) {
            m_held = scan.at(from);
            return;
        }
        send(scan.at(from), last);
        if (!last) QTimer::singleShot(10, this, [this, scan, from] { sendStatuses(scan, from + 1); });
    }

    QDBusConnection m_bus;
    int m_scan = 0;
    QString m_held;
};

// The fake registered as the service on its own connection to the bus at address; stop() (or the
// value's end) takes it off the bus.
class Service {
public:
    Service(QString address, QString connectionName) : m_address(std::move(address)), m_name(std::move(connectionName)) {}
    ~Service()
    {
        stop();
        QDBusConnection::disconnectFromBus(m_name);
    }

    FakeFprintd* fake() const { return m_fake.get(); }
    bool running() const { return m_fake != nullptr; }

    bool start()
    {
        QDBusConnection bus = connection();
        m_fake = std::make_unique<FakeFprintd>(bus);
        return bus.registerVirtualObject(kManagerPath, m_fake.get()) && bus.registerVirtualObject(kDevicePath, m_fake.get()) &&
               bus.registerService(kService);
    }
    void stop()
    {
        if (!m_fake) return;
        QDBusConnection bus = connection();
        bus.unregisterService(kService);
        bus.unregisterObject(kManagerPath);
        bus.unregisterObject(kDevicePath);
        m_fake.reset();
    }
    QDBusConnection connection() const { return QDBusConnection::connectToBus(m_address, m_name); }

private:
    QString m_address;
    QString m_name;
    std::unique_ptr<FakeFprintd> m_fake;
};

} // namespace fakefprintd
