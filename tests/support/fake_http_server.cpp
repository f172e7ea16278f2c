/*
 * Turns the bytes that arrive on local sockets into requests and answers each from a scripted
 * table. Incoming data gathers in a buffer per connection until a whole request is there; the
 * request is then matched to a reply, recorded, announced by a signal, and answered now, after a
 * delay or on release. All of it runs on the caller's event loop, so a test must let that loop
 * turn. Every reply ends in one writer, which also plays the dropped and cut-off connections.
 */
#include "support/fake_http_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>

namespace {

// The method is upper-cased and the path left as it is, so "get" and "GET" with "/a" both give
// "GET /a", while "/A" is another route.
QString routeKey(const QByteArray& method, const QString& path)
{
    return QString::fromLatin1(method.toUpper()) + QLatin1Char(' ') + path;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

}  // namespace

bool FakeHttpServer::Request::hasHeader(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QByteArray FakeHttpServer::Request::header(const QByteArray& name) const
{
    // The first match wins when a header is repeated. A missing header and an empty one both read
    // as empty here; hasHeader() tells them apart.
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

QVariant FakeHttpServer::Request::json() const
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return {};
    return doc.toVariant();
}

QVariantMap FakeHttpServer::Request::jsonObject() const
{
    // A list, or a body that does not parse, gives an empty map.
    return json().toMap();
}

FakeHttpServer::Reply FakeHttpServer::Reply::json(int status, const QVariant& value)
{
    Reply r;
    r.status = status;
    r.body = QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact);
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
    return r;
}

FakeHttpServer::Reply FakeHttpServer::Reply::raw(int status, const QByteArray& body,
                                                 const QByteArray& contentType)
{
    Reply r;
    r.status = status;
    r.body = body;
    if (!contentType.isEmpty())
        r.headers.append(qMakePair(QByteArray("Content-Type"), contentType));
    return r;
}

FakeHttpServer::Reply FakeHttpServer::Reply::dropConnection()
{
    // The status and body of such a reply are never sent: write() looks at noReply first.
    Reply r;
    r.noReply = true;
    return r;
}

FakeHttpServer::Reply& FakeHttpServer::Reply::withHeader(const QByteArray& name, const QByteArray& value)
{
    headers.append(qMakePair(name, value));
    return *this;
}

FakeHttpServer::FakeHttpServer(QObject* parent)
    : QObject(parent)
    , m_fallback(Reply::json(404, QVariantMap{{QStringLiteral("message"), QStringLiteral("no route")}}))
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeHttpServer::onNewConnection);
    m_server.listen(QHostAddress::LocalHost, 0);
}

FakeHttpServer::~FakeHttpServer()
{
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        // Disconnecting comes first because abort() can emit disconnected at once, and that
        // handler removes from the map this loop is walking.
        it.key()->disconnect(this);
        it.key()->abort();
        it.key()->deleteLater();
    }
}

quint16 FakeHttpServer::port() const
{
    return m_server.serverPort();
}

QString FakeHttpServer::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QString FakeHttpServer::closedOrigin()
{
    QTcpServer probe;
    // Port 0 lets the system pick a free port; closing the probe gives it up, so nothing of this
    // server answers there.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

void FakeHttpServer::on(const QByteArray& method, const QString& path, const Reply& reply)
{
    m_routes.insert(routeKey(method, path), reply);
}

void FakeHttpServer::enqueue(const QByteArray& method, const QString& path, const Reply& reply)
{
    m_queued[routeKey(method, path)].append(reply);
}

void FakeHttpServer::setFallback(const Reply& reply)
{
    m_fallback = reply;
}

void FakeHttpServer::clearRoutes()
{
    // The fallback, the recorded requests and the replies already held stay as they are.
    m_routes.clear();
    m_queued.clear();
}

bool FakeHttpServer::waitForRequests(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The count covers all requests since the last clearRequests(), so earlier ones can satisfy it
    // at once. A request counts before its reply is written.
    while (m_requests.size() < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return m_requests.size() >= count;
}

void FakeHttpServer::releaseHeld()
{
    // The list is emptied first, so a request held while these are written waits for the next
    // release.
    const QList<Held> held = std::exchange(m_held, {});
    for (const Held& h : held)
        if (h.socket)
            write(h.socket, h.reply, h.clientWantsClose);
}

void FakeHttpServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        m_connections.insert(socket, Connection{});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeHttpServer::onReadyRead(QTcpSocket* socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    // One read may bring part of a request or several; an unfinished one stays in the buffer for
    // the next call.
    it->buffer.append(socket->readAll());
    for (;;) {
        // Looked up afresh each round, since handling a request can change the map and leave an
        // old reference dangling.
        QByteArray& buffer = m_connections[socket].buffer;
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        Request request;
        const QList<QByteArray> startLine = lines.value(0).trimmed().split(' ');
        request.method = startLine.value(0);
        const QByteArray target = startLine.value(1);
        const int q = target.indexOf('?');
        request.path = QString::fromLatin1(q < 0 ? target : target.left(q));
        request.query = q < 0 ? QString() : QString::fromLatin1(target.mid(q + 1));
        qsizetype contentLength = 0;
        bool clientWantsClose = false;
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append(qMakePair(name, value));
            // Without this header the body is taken as empty.
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
            if (name.compare("Connection", Qt::CaseInsensitive) == 0 && value.toLower() == "close")
                clientWantsClose = true;
        }
        // The 4 is the blank line's "\r\n\r\n". With headerEnd 50 and a length of 10, 64 bytes are
        // needed; until then the headers are parsed again on each read.
        if (buffer.size() < headerEnd + 4 + contentLength)
            return;
        request.body = buffer.mid(headerEnd + 4, contentLength);
        // Taken out before handling, so a slot that runs the event loop cannot make the same
        // request be read twice. Any bytes left begin the next request.
        buffer.remove(0, headerEnd + 4 + contentLength);
        handle(socket, request, clientWantsClose);
        // Closing the socket may already have removed its entry, and the lookup above would create
        // a new one for it.
        if (!m_connections.contains(socket))
            return;
    }
}

FakeHttpServer::Reply FakeHttpServer::replyFor(const Request& request)
{
    const QString key = routeKey(request.method, request.path);
    auto queued = m_queued.find(key);
    // With 503 queued and 200 standing, the first request gets 503 and the next 200. A used-up
    // queue stays in the map, hence the empty check.
    if (queued != m_queued.end() && !queued->isEmpty())
        return queued->takeFirst();
    return m_routes.value(key, m_fallback);
}

void FakeHttpServer::handle(QTcpSocket* socket, const Request& request, bool clientWantsClose)
{
    // Chosen before the signal goes out, so a slot that scripts new replies affects later requests
    // only.
    const Reply reply = replyFor(request);
    m_requests.append(request);
    Q_EMIT requestReceived(m_requests.size() - 1);
    // A held reply ignores its delay, on release too.
    if (reply.hold) {
        m_held.append({socket, reply, clientWantsClose});
    } else if (reply.delayMs > 0) {
        // The client may hang up during the delay; the guarded pointer is then null and nothing is
        // written.
        QPointer<QTcpSocket> target(socket);
        QTimer::singleShot(reply.delayMs, this, [this, target, reply, clientWantsClose] {
            if (target)
                write(target, reply, clientWantsClose);
        });
    } else {
        write(socket, reply, clientWantsClose);
    }
}

void FakeHttpServer::write(QTcpSocket* socket, const Reply& reply, bool clientWantsClose)
{
    // Checked here rather than on arrival, so a drop can also be delayed or held.
    if (reply.noReply) {
        socket->disconnectFromHost();
        return;
    }
    const bool close = reply.close || clientWantsClose;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto& h : reply.headers)
        out += h.first + ": " + h.second + "\r\n";
    // The full size is announced even for a cut reply: a 100-byte body with cutAfter 10 promises
    // 100 and delivers 10, and cutAfter 0 sends headers alone.
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    if (reply.cutAfter >= 0) {
        // The connection drops after the headers and part of the body.
        socket->write(out + reply.body.left(reply.cutAfter));
        // Unlike abort(), this lets the bytes already queued go out before the connection closes.
        socket->disconnectFromHost();
        return;
    }
    out += reply.body;
    socket->write(out);
    if (close)
        socket->disconnectFromHost();
}
