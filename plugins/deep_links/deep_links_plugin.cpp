#include "deep_links/deep_links_plugin.h"

#include "engine/engine.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QUrl>

#include <map>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kChannel = QStringLiteral("granivo/deep_links");
const QString kEvents = QStringLiteral("granivo/deep_links/events");
constexpr qsizetype kMaxLinkBytes = DeepLinksMaxBytes;
constexpr int kWaitMs = 2000;
// A running program that is still starting up listens a moment later: a second start keeps
// trying this long before it gives up.
constexpr int kHandOverMs = 8000;

// The user's private runtime folder: XDG_RUNTIME_DIR, else a folder of our own in /tmp that
// belongs to us and nobody else may enter.
QString runtimeFolder() {
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty()) dir = QDir::tempPath() + QStringLiteral("/granivo_new-%1").arg(::getuid());
    const QByteArray path = QFile::encodeName(dir);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 0077) != 0)
        return {};
    return dir;
}

class DeepLinksPlugin : public QObject {
public:
    DeepLinksPlugin(engine::PluginRegistrar* registrar) : QObject(registrar), m_registrar(registrar) {
        m_initialLink = DeepLinksFindLink(registrar->launchArguments());
        m_latestLink = m_initialLink;
        registrar->setMethodCallHandler(
            kChannel, [this](const QString& method, const QVariant&) -> QCoro::Task<QVariant> {
                if (method == QLatin1String("getInitialLink"))
                    co_return m_initialLink ? QVariant(*m_initialLink) : QVariant();
                if (method == QLatin1String("getLatestLink"))
                    co_return m_latestLink ? QVariant(*m_latestLink) : QVariant();
                throw engine::ChannelError(
                    QStringLiteral("unimplemented"),
                    QStringLiteral("not implemented: %1 on channel %2").arg(method, kChannel));
            });
        listen();
    }

private:
    void listen() {
        const QString path = DeepLinksSocketPath();
        if (path.isEmpty()) return;
        // The links belong to the program that holds the claim, as long as it lives; a socket
        // file found while we hold it was left by a program that ended.
        if (!DeepLinksClaimInstance()) {
            qWarning() << "deep_links: another program serves links";
            return;
        }
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_server->listen(path)) {
            QLocalServer::removeServer(path);
            if (!m_server->listen(path)) {
                qWarning() << "deep_links: cannot listen for links:" << m_server->errorString();
                return;
            }
        }
        connect(m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* s = m_server->nextPendingConnection())
                accept(s);
        });
    }

    void accept(QLocalSocket* socket) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            const qsizetype nl = socket->peek(kMaxLinkBytes + 2).indexOf('\n');
            if (nl < 0) {
                if (socket->bytesAvailable() > kMaxLinkBytes)
                    socket->abort(); // too long to be a link of ours
                return;
            }
            const QString link = QString::fromUtf8(socket->read(nl + 1).trimmed());
            // An empty line: a second start without a link asks for the window.
            const bool accepted = link.isEmpty() || DeepLinksIsAcceptedLink(link);
            socket->write(accepted ? "ok\n" : "rejected\n");
            // Out before the link is handled: handling it may end this program.
            socket->flush();
            socket->disconnectFromServer();
            if (link.isEmpty()) raiseWindow();
            else if (accepted) deliver(link);
        });
    }

    void raiseWindow() {
        if (QWidget* view = m_registrar->view()) {
            QWidget* top = view->window();
            if (top->isVisible()) {
                top->raise();
                top->activateWindow();
            }
        }
    }

    void deliver(const QString& link) {
        m_latestLink = link;
        raiseWindow();
        engine::EventChannel::emitEvent(kEvents, link);
    }

    engine::PluginRegistrar* m_registrar;
    QLocalServer* m_server = nullptr;
    std::optional<QString> m_initialLink;
    std::optional<QString> m_latestLink;
};

} // namespace

bool DeepLinksClaimInstance() {
    const QString socket = DeepLinksSocketPath();
    if (socket.isEmpty()) return false;
    const QString lockPath = socket + QStringLiteral(".lock");
    // Held until the process ends; the kernel lets go of it even after a crash, so a claim that
    // succeeds proves that no program of ours is alive.
    static std::map<QString, int> held;
    if (held.count(lockPath)) return true;
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    const QByteArray me = QByteArray::number(qint64(::getpid()));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Held: by another program, or by this one through another open of the file.
        char buffer[32] = {};
        const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
        ::close(fd);
        return n > 0 && QByteArray(buffer, int(n)).trimmed() == me;
    }
    // The owner's process id, so that the owner recognises its own claim.
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, me.constData(), size_t(me.size()), 0) != me.size()) {
        ::close(fd);
        return false;
    }
    held.emplace(lockPath, fd);
    return true;
}

DeepLinksHandOverResult DeepLinksHandOverToRunningInstance(const QStringList& arguments) {
    const QString path = DeepLinksSocketPath();
    if (path.isEmpty() || DeepLinksClaimInstance()) return {DeepLinksHandOver::StartHere, {}};
    // Another program of ours is running: it gets what we were given, and this one ends.
    const std::optional<QString> attempt = DeepLinksFindLinkAttempt(arguments);
    if (attempt) {
        const QString refusal = DeepLinksRefusal(*attempt);
        if (!refusal.isEmpty())
            return {DeepLinksHandOver::Refused, QStringLiteral("Granivo did not open the link: %1.").arg(refusal)};
    }
    const QByteArray line = (attempt ? attempt->toUtf8() : QByteArray()) + '\n';
    QDeadlineTimer deadline(kHandOverMs);
    do {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(kWaitMs)) {
            socket.write(line);
            socket.waitForBytesWritten(kWaitMs);
            while (!socket.canReadLine() && socket.waitForReadyRead(kWaitMs)) {
            }
            const QByteArray answer = socket.readLine().trimmed();
            socket.disconnectFromServer();
            if (answer == "rejected")
                return {DeepLinksHandOver::Refused, QStringLiteral("Granivo did not open the link: the running program refused it.")};
            // "ok", or the line was read and the program ended before it answered: never sent twice.
            return {DeepLinksHandOver::HandedOver, {}};
        }
        ::usleep(100 * 1000);
    } while (!deadline.hasExpired());
    return {DeepLinksHandOver::Unreachable, QStringLiteral("Granivo is already running but does not answer.")};
}

QString DeepLinksSocketPath() {
    const QString dir = runtimeFolder();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/granivo_new-links");
}

bool DeepLinksForwardToRunningInstance(const QStringList& arguments) {
    const std::optional<QString> link = DeepLinksFindLink(arguments);
    const QString path = DeepLinksSocketPath();
    if (!link || path.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(kWaitMs)) return false;
    socket.write(link->toUtf8() + '\n');
    socket.waitForBytesWritten(kWaitMs);
    // The running program answers once it took the link; it has the link either way.
    while (!socket.canReadLine() && socket.waitForReadyRead(kWaitMs)) {
    }
    socket.disconnectFromServer();
    return true;
}

void DeepLinksPluginRegisterWithRegistrar(engine::PluginRegistrar* registrar) {
    new DeepLinksPlugin(registrar);
}
