#include "local_auth/local_auth_plugin.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDebug>
#include <QHash>
#include <QPointer>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

#include "engine/engine.h"
#include "local_auth/local_auth_prompt.h"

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
// scan under way. The first end of a scan counts: a status that arrives before anyone waits is kept.
class VerifyWatch : public QObject {
    Q_OBJECT
public:
    std::optional<QString> result;   // how the scan under way ended
    bool over = false;               // stopped or gone: no further scan
    bool retrying = false;           // between a finger not recognised and the next scan
    std::function<void(const QString&)> progress;

    // A new scan: the last one's end is forgotten, and a late end of it never reaches this one.
    void nextScan() {
        result.reset();
        retrying = false;
        ++m_scan;
    }

    void finish(const QString& status) {
        if (result) return;
        result = status;
        // The waiting check resumes from the event loop, never inside the emitter that ended it (a
        // D-Bus signal, the service watcher, a stop call): its end destroys this and the watcher.
        QMetaObject::invokeMethod(
            this, [this, scan = m_scan, status] { if (scan == m_scan) Q_EMIT ended(status); }, Qt::QueuedConnection);
    }

    // Whether the stop ended a check that would have gone on.
    bool stop() {
        if (over) return false;
        const bool effective = !result || retrying;
        over = true;
        finish(QStringLiteral("verify-stopped"));
        return effective;
    }

public Q_SLOTS:
    void onStatus(const QString& status, bool done) {
        if (done) finish(status);
        else if (!result && progress) progress(status);
    }
    void onVanished() {
        over = true;
        finish(QStringLiteral("verify-disconnected"));
    }

Q_SIGNALS:
    void ended(const QString& result);

private:
    int m_scan = 0;
};

QPointer<VerifyWatch> g_running;   // the verification under way, if any
LocalAuthPromptFactory g_prompt;   // none: checks show nothing
// With a prompt the user sees "not recognised" and may put the finger on again, as pam_fprintd
// allows; without one a single scan decides.
constexpr int kScansWithPrompt = 3;

engine::ChannelError readerFailed(const QString& result) {
    if (result == QLatin1String("verify-disconnected"))
        return engine::ChannelError(QStringLiteral("NotAvailable"),
                                    QStringLiteral("The fingerprint reader was disconnected"));
    return engine::ChannelError(QStringLiteral("NotAvailable"), QStringLiteral("The fingerprint reader failed"));
}

QCoro::Task<bool> authenticate(QString reason, QPointer<QObject> view) {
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

    // The prompt shows from here until the check ends, whichever way it ends.
    std::unique_ptr<LocalAuthPrompt> prompt;
    if (g_prompt && !watch.over) {
        QPointer<VerifyWatch> guard(&watch);
        prompt = g_prompt({.reason = reason,
                           .guidance = QStringLiteral("Touch the fingerprint reader"),
                           .view = view.data(),
                           .cancel = [guard] { if (guard) guard->stop(); }});
    }
    if (prompt)
        watch.progress = [&prompt](const QString& status) {
            const QString text = LocalAuthStatusText(status);
            if (!text.isEmpty()) prompt->showStatus(text);
        };
    if (watch.over) co_return false;   // stopped before the reader was claimed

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
    QString result = QStringLiteral("verify-stopped");
    for (int scans = prompt ? kScansWithPrompt : 1; scans > 0 && !watch.over; --scans) {
        watch.nextScan();
        const QDBusMessage started = co_await callDevice(connection, *device, kVerifyStart, QVariantList() << kAny);
        if (started.type() != QDBusMessage::ReplyMessage) {
            if (!watch.result) {
                qDebug().noquote() << "❌ Fingerprint verification not started:" << started.errorName();
                watch.result = QStringLiteral("verify-unknown-error");
            }
            result = *watch.result;
            break;
        }
        if (!watch.result) co_await qCoro(&watch, &VerifyWatch::ended, kScanTimeout);
        if (!watch.result) watch.result = QStringLiteral("verify-timeout");
        result = *watch.result;
        const bool again = result == QLatin1String("verify-no-match") && scans > 1 && !watch.over;
        watch.retrying = again;
        co_await callDevice(connection, *device, kVerifyStop);
        if (!again) break;
        if (prompt) prompt->showStatus(LocalAuthStatusText(result));
    }
    connection.disconnect(kService, *device, kDeviceInterface, QStringLiteral("VerifyStatus"), &watch,
                          SLOT(onStatus(QString, bool)));
    QObject::disconnect(&vanished, nullptr, &watch, nullptr);
    watch.over = true;
    co_await callDevice(connection, *device, kRelease);
    qDebug().noquote() << "🔐 Fingerprint check:" << result;
    if (result == QLatin1String("verify-match")) co_return true;
    if (result == QLatin1String("verify-no-match") || result == QLatin1String("verify-stopped") ||
        result == QLatin1String("verify-timeout"))
        co_return false;
    throw readerFailed(result);
}

} // namespace

void LocalAuthUsePrompt(LocalAuthPromptFactory factory) { g_prompt = std::move(factory); }

QString LocalAuthStatusText(const QString& status) {
    // fprintd's own names (net.reactivated.Fprint.Device.VerifyStatus).
    static const QHash<QString, QString> texts{
        {QStringLiteral("verify-no-match"), QStringLiteral("Not recognised – try again")},
        {QStringLiteral("verify-retry-scan"), QStringLiteral("Not read – touch the reader again")},
        {QStringLiteral("verify-swipe-too-short"), QStringLiteral("Swipe too short – swipe again")},
        {QStringLiteral("verify-finger-not-centered"), QStringLiteral("Finger not centred – touch the reader again")},
        {QStringLiteral("verify-remove-and-retry"), QStringLiteral("Lift your finger and try again")},
    };
    return texts.value(status);
}

void LocalAuthUseFprintdBus(const QString& address) {
    if (!g_busAddress.isEmpty()) QDBusConnection::disconnectFromBus(kPrivateBusName);
    g_busAddress = address;
}

void LocalAuthPluginRegisterWithRegistrar(engine::PluginRegistrar* registrar) {
    registrar->setMethodCallHandler(
        kChannel, [registrar](const QString& method, const QVariant& arguments) -> QCoro::Task<QVariant> {
            // The prompt sits over the program's window; a registrar without an engine has none.
            QPointer<QObject> view = registrar->engine() ? registrar->view() : nullptr;
            if (method == QLatin1String("isDeviceSupported") || method == QLatin1String("deviceSupportsBiometrics"))
                co_return QVariant((co_await defaultDevice(bus())).has_value());
            if (method == QLatin1String("getAvailableBiometrics")) {
                QDBusConnection connection = bus();
                const std::optional<QString> device = co_await defaultDevice(connection);
                if (!device || (co_await enrolledFingers(connection, *device)).isEmpty()) co_return QVariant(QVariantList{});
                co_return QVariant(QVariantList{QStringLiteral("fingerprint")});
            }
            if (method == QLatin1String("stopAuthentication")) {
                co_return QVariant(g_running && g_running->stop());
            }
            if (method == QLatin1String("authenticate"))
                co_return QVariant(co_await authenticate(arguments.toMap().value(QStringLiteral("localizedReason")).toString(), view));
            throw engine::ChannelError(
                QStringLiteral("unimplemented"),
                QStringLiteral("not implemented: %1 on channel %2").arg(method, kChannel));
        });
}

#include "local_auth_plugin.moc"
