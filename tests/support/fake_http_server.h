#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QUrlQuery>
#include <QVariant>

class QTcpSocket;

// A real HTTP/1.1 server on 127.0.0.1 for client tests. It records every request and answers
// with replies scripted per method and path (the path as sent, percent-encoding kept, without
// the query). Unscripted routes get 404 {"message": "no route"}.
class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QString path;                        // raw, e.g. "/api/users/a%2Fb/follow"
        QString query;                       // raw text after "?", empty when none
        QList<QPair<QByteArray, QByteArray>> headers;   // as sent, in order
        QByteArray body;

        bool hasHeader(const QByteArray& name) const;    // case-insensitive
        QByteArray header(const QByteArray& name) const;
        QVariant json() const;                           // parsed body (invalid when not JSON)
        QVariantMap jsonObject() const;
        QUrlQuery queryItems() const { return QUrlQuery(query); }
        QString target() const { return query.isEmpty() ? path : path + QLatin1Char('?') + query; }
    };

    struct Reply {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;   // Content-Type included
        int delayMs = 0;        // answer after this delay
        bool hold = false;      // answer only on releaseHeld()
        bool close = false;     // close the connection after this reply
        bool noReply = false;   // close the connection without any reply
        int cutAfter = -1;      // >= 0: announce the whole body, send this many bytes, close

        static Reply json(int status, const QVariant& value);   // a map or list, as JSON
        static Reply raw(int status, const QByteArray& body,
                         const QByteArray& contentType = "text/html; charset=utf-8");
        static Reply dropConnection();
        Reply& delayed(int ms) { delayMs = ms; return *this; }
        Reply& held() { hold = true; return *this; }
        Reply& closing() { close = true; return *this; }
        Reply& cutAfterBytes(int bytes) { cutAfter = bytes; return *this; }
        Reply& withHeader(const QByteArray& name, const QByteArray& value);
    };

    explicit FakeHttpServer(QObject* parent = nullptr);   // listens at once on a free port
    ~FakeHttpServer() override;

    quint16 port() const;
    QString origin() const;   // "http://127.0.0.1:<port>"
    // An origin on 127.0.0.1 where nothing listens (for "no connection" cases).
    static QString closedOrigin();

    // The reply for every request to method + path (replaces an earlier one).
    void on(const QByteArray& method, const QString& path, const Reply& reply);
    // One-shot replies, used in order before the route's standing reply.
    void enqueue(const QByteArray& method, const QString& path, const Reply& reply);
    void setFallback(const Reply& reply);
    void clearRoutes();

    QList<Request> requests() const { return m_requests; }
    int requestCount() const { return m_requests.size(); }
    Request lastRequest() const { return m_requests.isEmpty() ? Request{} : m_requests.last(); }
    void clearRequests() { m_requests.clear(); }
    // Runs the event loop until count requests have arrived; false on time-out.
    bool waitForRequests(int count, int timeoutMs = 5000);

    int heldCount() const { return m_held.size(); }
    void releaseHeld();   // answers every held request with its scripted reply

Q_SIGNALS:
    void requestReceived(int index);

private:
    struct Connection {
        QByteArray buffer;
    };
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void handle(QTcpSocket* socket, const Request& request, bool clientWantsClose);
    void write(QTcpSocket* socket, const Reply& reply, bool clientWantsClose);
    Reply replyFor(const Request& request);

    QTcpServer m_server;
    QHash<QTcpSocket*, Connection> m_connections;
    QMap<QString, Reply> m_routes;
    QMap<QString, QList<Reply>> m_queued;
    Reply m_fallback;
    QList<Request> m_requests;
    struct Held {
        QPointer<QTcpSocket> socket;
        Reply reply;
        bool clientWantsClose;
    };
    QList<Held> m_held;
};

// Tests pass replies through their data rows.
Q_DECLARE_METATYPE(FakeHttpServer::Reply)
