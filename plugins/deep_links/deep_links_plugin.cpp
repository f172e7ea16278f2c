#include "deep_links/deep_links_plugin.h"

#include "engine/engine.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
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

// The local socket is spoken with plain system calls rather than Qt's network library: the
// program then does not load that library (and the Kerberos and proxy libraries it pulls in)
// before its first frame.
bool socketAddress(const QString& path, sockaddr_un& address) {
    const QByteArray name = QFile::encodeName(path);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || size_t(name.size()) >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    return true;
}

// A connected socket to the running program, or -1 when nobody listens there.
int connectTo(const QString& path) {
    sockaddr_un address;
    if (!socketAddress(path, address)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // A program too busy to take the connection is not waited for longer than for its answer.
    const timeval limit{kWaitMs / 1000, (kWaitMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits until fd is ready for events or ms pass; false on a timeout or an error.
bool waitFor(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, ms);
    } while (rc < 0 && errno == EINTR);
    return rc > 0;
}

bool sendAll(int fd, const QByteArray& bytes, int ms) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLOUT, ms)) continue;
        return false;
    }
    return true;
}

// The peer's first line (without its end), or what came before it closed or fell silent for ms.
QByteArray receiveLine(int fd, int ms) {
    QByteArray text;
    char buffer[256];
    while (!text.contains('\n') && waitFor(fd, POLLIN, ms)) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) break;
        text.append(buffer, qsizetype(n));
    }
    const qsizetype nl = text.indexOf('\n');
    return nl < 0 ? text : text.left(nl);
}

// One program's connection to the running one: a line in, an answer out, then the end.
class LinkConnection : public QObject {
public:
    using LineHandler = std::function<void(const QString& link, bool accepted)>;
    LinkConnection(int fd, LineHandler onLine, QObject* parent)
        : QObject(parent), m_fd(fd), m_onLine(std::move(onLine)),
          m_notifier(new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this)) {
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { readAvailable(); });
    }
    ~LinkConnection() override { finish(); }

private:
    void readAvailable() {
        char buffer[1024];
        bool closed = false;
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                m_text.append(buffer, qsizetype(n));
                if (m_text.size() > kMaxLinkBytes + 2) break;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            break;
        }
        const qsizetype nl = m_text.left(kMaxLinkBytes + 2).indexOf('\n');
        if (nl < 0) {
            // Too long to be a link of ours, or the other side left without a whole line.
            if (m_text.size() > kMaxLinkBytes || closed) end();
            return;
        }
        const QString link = QString::fromUtf8(m_text.left(nl + 1).trimmed());
        // An empty line: a second start without a link asks for the window.
        const bool accepted = link.isEmpty() || DeepLinksIsAcceptedLink(link);
        // Out before the link is handled: handling it may end this program.
        sendAll(m_fd, accepted ? QByteArrayLiteral("ok\n") : QByteArrayLiteral("rejected\n"), kWaitMs);
        const LineHandler onLine = m_onLine;
        end();
        onLine(link, accepted);
    }

    void finish() {
        if (m_fd < 0) return;
        m_notifier->setEnabled(false);
        ::close(m_fd);
        m_fd = -1;
    }
    void end() {
        finish();
        deleteLater();
    }

    int m_fd;
    LineHandler m_onLine;
    QSocketNotifier* m_notifier;
    QByteArray m_text;
};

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

    ~DeepLinksPlugin() override {
        if (m_listener < 0) return;
        m_notifier->setEnabled(false);
        ::close(m_listener);
        ::unlink(QFile::encodeName(m_socketPath).constData());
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
        sockaddr_un address;
        if (!socketAddress(path, address)) {
            qWarning() << "deep_links: cannot listen for links: the socket path is too long:" << path;
            return;
        }
        const QByteArray name = QFile::encodeName(path);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0 && !bound && errno == EADDRINUSE) {
            ::unlink(name.constData());
            bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        }
        // Only this user may connect.
        if (!bound || ::chmod(name.constData(), S_IRWXU) != 0 || ::listen(fd, SOMAXCONN) != 0) {
            qWarning() << "deep_links: cannot listen for links:" << std::strerror(errno);
            if (fd >= 0) ::close(fd);
            if (bound) ::unlink(name.constData());
            return;
        }
        m_listener = fd;
        m_socketPath = path;
        m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { acceptPending(); });
    }

    void acceptPending() {
        for (;;) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EINTR) continue;
                return;
            }
            new LinkConnection(
                fd,
                [self = QPointer<DeepLinksPlugin>(this)](const QString& link, bool accepted) {
                    if (!self) return;
                    if (link.isEmpty()) self->raiseWindow();
                    else if (accepted) self->deliver(link);
                },
                this);
        }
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
    int m_listener = -1;
    QString m_socketPath;
    QSocketNotifier* m_notifier = nullptr;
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
        const int fd = connectTo(path);
        if (fd >= 0) {
            sendAll(fd, line, kWaitMs);
            const QByteArray answer = receiveLine(fd, kWaitMs).trimmed();
            ::close(fd);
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
    const int fd = connectTo(path);
    if (fd < 0) return false;
    sendAll(fd, link->toUtf8() + '\n', kWaitMs);
    // The running program answers once it took the link; it has the link either way.
    receiveLine(fd, kWaitMs);
    ::close(fd);
    return true;
}

void DeepLinksPluginRegisterWithRegistrar(engine::PluginRegistrar* registrar) {
    new DeepLinksPlugin(registrar);
}
