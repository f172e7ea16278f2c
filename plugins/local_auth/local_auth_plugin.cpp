#include "local_auth/local_auth_plugin.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDebug>
#include <QPointer>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

#include "engine/engine.h"

namespace {

const QString kChannel = QStringLiteral("granivo/local_auth");
const QString kService = QStringLiteral("net.reactivated.Fprint");
const QString kManagerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
const QString kManagerInterface = QStringLiteral("net.reactivated.Fprint.Manager");
const QString kDeviceInterface = QStringLiteral("net.reactivated.Fprint.Device");
const QString kPrivateBusName = QStringLiteral("granivo_fprintd_bus");
const QString kClaim = QStringLiteral("Claim");
const QString kGetDefaultDevice = QStringLiteral("GetDefaultDevice");
const QString kListEnrolledFingers = QStringLiteral("ListEnrolledFingers");
const QString kRelease = QStringLiteral("Release");
const QString kVerifyStart = QStringLiteral("VerifyStart");
const QString kVerifyStop = QStringLiteral("VerifyStop");
const QString kAny = QStringLiteral("any");
constexpr int kCallTimeoutMs = 5000;
// fprintd ends a verification on its own after a while; this is the last resort.
constexpr std::chrono::seconds kScanTimeout{60};

QString g_busAddress;   // empty: the system bus

QDBusConnection bus() {
    if (g_busAddress.isEmpty()) return QDBusConnection::systemBus();
    return QDBusConnection::connectToBus(g_busAddress, kPrivateBusName);
}

engine::ChannelError notAvailable() {
    return engine::ChannelError(QStringLiteral("NotAvailable"),
                                QStringLiteral("Biometric authentication is not available on this device"));
}

QCoro::Task<QDBusMessage> call(QDBusConnection connection, QDBusMessage message) {
    QDBusPendingCallWatcher watcher(connection.asyncCall(message, kCallTimeoutMs));
    if (!watcher.isFinished()) co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    co_return watcher.reply();
}

QCoro::Task<QDBusMessage> callDevice(QDBusConnection connection, QString device, QString method, QVariantList args = QVariantList()) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, device, kDeviceInterface, method);
    m.setArguments(args);
    co_return co_await call(connection, m);
}

// The reader fprintd offers, when the service runs and has one.
QCoro::Task<std::optional<QString>> defaultDevice(QDBusConnection connection) {
    if (!connection.isConnected()) co_return std::nullopt;
    const QDBusMessage reply = co_await call(
        connection, QDBusMessage::createMethodCall(kService, kManagerPath, kManagerInterface, kGetDefaultDevice));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qDebug().noquote() << "ℹ️ No fingerprint reader:" << reply.errorName();
        co_return std::nullopt;
    }
    const QString path = qvariant_cast<QDBusObjectPath>(reply.arguments().first()).path();
    if (path.isEmpty()) co_return std::nullopt;
    co_return path;
}

// The fingers enrolled for the user who runs the program ("" names the caller to fprintd).
QCoro::Task<QStringList> enrolledFingers(QDBusConnection connection, QString device) {
    QVariantList args;
    args << QString();
    const QDBusMessage reply = co_await callDevice(connection, device, kListEnrolledFingers, args);
    QStringList fingers;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        fingers = reply.arguments().first().toStringList();
    co_return fingers;
}

// Collects the reader's VerifyStatus signals, and the service's disappearance, until one ends the
// verification. The first end counts: a status that arrives before anyone waits is kept.
class VerifyWatch : public QObject {
    Q_OBJECT
public:
    std::optional<QString> result;

    void finish(const QString& status) {
        if (result) return;
        result = status;
        // The waiting check resumes from the event loop, never inside the emitter that ended it (a
        // D-Bus signal, the service watcher, a stop call): its end destroys this and the watcher.
        QMetaObject::invokeMethod(this, [this, status] { Q_EMIT ended(status); }, Qt::QueuedConnection);
    }

public Q_SLOTS:
    void onStatus(const QString& status, bool done) {
        if (done) finish(status);
    }
    void onVanished() { finish(QStringLiteral("verify-disconnected")); }

Q_SIGNALS:
    void ended(const QString& result);
};

QPointer<VerifyWatch> g_running;   // the verification under way, if any

engine::ChannelError readerFailed(const QString& result) {
    if (result == QLatin1String("verify-disconnected"))
        return engine::ChannelError(QStringLiteral("NotAvailable"),
                                    QStringLiteral("The fingerprint reader was disconnected"));
    return engine::ChannelError(QStringLiteral("NotAvailable"), QStringLiteral("The fingerprint reader failed"));
}

QCoro::Task<bool> authenticate() {
    // One verification at a time: fprintd gives the reader to one claim only.
    if (g_running) throw engine::ChannelError(QStringLiteral("auth_in_progress"), QStringLiteral("Authentication in progress"));
    VerifyWatch watch;
    g_running = &watch;
    struct Running {
        ~Running() { g_running = nullptr; }
    } running;

    QDBusConnection connection = bus();
    const std::optional<QString> device = co_await defaultDevice(connection);
    if (!device) throw notAvailable();
    if ((co_await enrolledFingers(connection, *device)).isEmpty())
        throw engine::ChannelError(QStringLiteral("NotEnrolled"), QStringLiteral("No fingerprint is enrolled for this user"));
    if (watch.result) co_return false;   // stopped before the reader was claimed

    const QDBusMessage claimed = co_await callDevice(connection, *device, kClaim, QVariantList() << QString());
    if (claimed.type() != QDBusMessage::ReplyMessage) {
        qDebug().noquote() << "❌ Fingerprint reader not claimed:" << claimed.errorName();
        throw engine::ChannelError(QStringLiteral("NotAvailable"),
                                   QStringLiteral("The fingerprint reader is busy or not permitted for this user"));
    }
    // From here on the reader is ours and goes back to the system whatever happens.
    QDBusServiceWatcher vanished(kService, connection, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&vanished, &QDBusServiceWatcher::serviceUnregistered, &watch, &VerifyWatch::onVanished);
    connection.connect(kService, *device, kDeviceInterface, QStringLiteral("VerifyStatus"), &watch,
                       SLOT(onStatus(QString, bool)));
    const bool verifying = !watch.result;
    QDBusMessage started;
    if (verifying) started = co_await callDevice(connection, *device, kVerifyStart, QVariantList() << kAny);
    if (verifying && started.type() == QDBusMessage::ReplyMessage) {
        if (!watch.result) co_await qCoro(&watch, &VerifyWatch::ended, kScanTimeout);
        if (!watch.result) watch.result = QStringLiteral("verify-timeout");
    } else if (verifying && !watch.result) {
        qDebug().noquote() << "❌ Fingerprint verification not started:" << started.errorName();
        watch.result = QStringLiteral("verify-unknown-error");
    }
    connection.disconnect(kService, *device, kDeviceInterface, QStringLiteral("VerifyStatus"), &watch,
                          SLOT(onStatus(QString, bool)));
    QObject::disconnect(&vanished, nullptr, &watch, nullptr);
    const QString result = *watch.result;
    if (started.type() == QDBusMessage::ReplyMessage) co_await callDevice(connection, *device, kVerifyStop);
    co_await callDevice(connection, *device, kRelease);
    qDebug().noquote() << "🔐 Fingerprint check:" << result;
    if (result == QLatin1String("verify-match")) co_return true;
    if (result == QLatin1String("verify-no-match") || result == QLatin1String("verify-stopped") ||
        result == QLatin1String("verify-timeout"))
        co_return false;
    throw readerFailed(result);
}

} // namespace

void LocalAuthUseFprintdBus(const QString& address) {
    if (!g_busAddress.isEmpty()) QDBusConnection::disconnectFromBus(kPrivateBusName);
    g_busAddress = address;
}

void LocalAuthPluginRegisterWithRegistrar(engine::PluginRegistrar* registrar) {
    registrar->setMethodCallHandler(
        kChannel, [](const QString& method, const QVariant&) -> QCoro::Task<QVariant> {
            if (method == QLatin1String("isDeviceSupported") || method == QLatin1String("deviceSupportsBiometrics"))
                co_return QVariant((co_await defaultDevice(bus())).has_value());
            if (method == QLatin1String("getAvailableBiometrics")) {
                QDBusConnection connection = bus();
                const std::optional<QString> device = co_await defaultDevice(connection);
                if (!device || (co_await enrolledFingers(connection, *device)).isEmpty()) co_return QVariant(QVariantList{});
                co_return QVariant(QVariantList{QStringLiteral("fingerprint")});
            }
            if (method == QLatin1String("stopAuthentication")) {
                if (!g_running || g_running->result) co_return QVariant(false);
                g_running->finish(QStringLiteral("verify-stopped"));
                co_return QVariant(true);
            }
            if (method == QLatin1String("authenticate")) co_return QVariant(co_await authenticate());
            throw engine::ChannelError(
                QStringLiteral("unimplemented"),
                QStringLiteral("not implemented: %1 on channel %2").arg(method, kChannel));
        });
}

#include "local_auth_plugin.moc"
