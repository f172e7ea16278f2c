#include "deep_links/deep_links_plugin.h"

#include "engine/engine.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kChannel = QStringLiteral("granivo/deep_links");
const QString kEvents = QStringLiteral("granivo/deep_links/events");
constexpr qsizetype kMaxLinkBytes = 4096;
constexpr int kWaitMs = 2000;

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
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_server->listen(path)) {
            // A socket file left by a program that ended without cleaning up: nobody answers on it.
            QLocalSocket probe;
            probe.connectToServer(path);
            if (probe.waitForConnected(200)) {
                qWarning() << "deep_links: another program already serves links";
                return;
            }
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
            const bool accepted = DeepLinksIsAcceptedLink(link);
            socket->write(accepted ? "ok\n" : "rejected\n");
            socket->disconnectFromServer();
            if (accepted) deliver(link);
        });
    }

    void deliver(const QString& link) {
        m_latestLink = link;
        if (QWidget* view = m_registrar->view()) {
            QWidget* top = view->window();
            if (top->isVisible()) {
                top->raise();
                top->activateWindow();
            }
        }
        engine::EventChannel::emitEvent(kEvents, link);
    }

    engine::PluginRegistrar* m_registrar;
    QLocalServer* m_server = nullptr;
    std::optional<QString> m_initialLink;
    std::optional<QString> m_latestLink;
};

} // namespace

bool DeepLinksIsAcceptedLink(const QString& text) {
    if (text.isEmpty() || text.toUtf8().size() > kMaxLinkBytes) return false;
    for (QChar c : text)
        if (c.category() == QChar::Other_Control) return false;
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme().compare(QLatin1String("granivo"), Qt::CaseInsensitive) == 0;
}

std::optional<QString> DeepLinksFindLink(const QStringList& arguments) {
    for (const QString& a : arguments)
        if (DeepLinksIsAcceptedLink(a)) return a;
    return std::nullopt;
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
