/*
 * Sends the program's backend requests and turns replies into JSON or typed exceptions. The token,
 * session id, network manager and test overrides live in one process-wide state. send() picks the
 * token, issues the request, waits, and lets takeReply() reject broken transfers. On top of it sit
 * three result styles: requestT checks the status and throws, requestM folds failures into a map,
 * and requestR logs and rethrows. Callers that must not act on a reply from an earlier sign-in
 * create an ApiSessionGuard before sending and ask it afterwards.
 */
#include "services/api_service.h"
#include "services/api_refusal.h"
#include "services/reply_wait.h"

#include <algorithm>
#include <cmath>

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>

#include "config/app_config.h"
#include "services/device_storage.h"
#include "services/off_thread.h"
#include "services/record_readers.h"

// ---------------------------------------------------------------------------------------------
// Failures
// ---------------------------------------------------------------------------------------------
const char* ApiFailure::what() const noexcept {
    // what() is noexcept, so an exception while building the text would end the program; the fixed
    // name is returned instead. The pointer refers to m_what and holds only until the next call or
    // the end of this object.
    try {
        m_what = toString().toStdString();
    } catch (...) {
        return "ApiFailure";
    }
    return m_what.c_str();
}

QString NetworkException::toString() const {
    switch (m_kind) {
    case Kind::Timeout:
        return QStringLiteral("TimeoutException: ") + m_detail;
    case Kind::NoConnection:
        return QStringLiteral("SocketException: ") + m_detail;
    case Kind::Other:
        break;
    }
    return QStringLiteral("ClientException: ") + m_detail;
}

QString printableFailure(const std::exception& failure) {
    // ApiFailure types give their QString directly, without the detour through what(); other
    // exceptions have their what() bytes read as UTF-8.
    if (const auto* api = dynamic_cast<const ApiFailure*>(&failure)) return api->toString();
    return QString::fromUtf8(failure.what());
}

// ---------------------------------------------------------------------------------------------
// Process-wide state
// ---------------------------------------------------------------------------------------------
namespace {

struct ClientState {
    std::optional<QString> token;
    QString sessionId; // "" before the first sign-in and after sign-out
    // A QPointer, because a manager set from outside stays owned by its creator and may be
    // destroyed first; the pointer then reads null and networkAccessManager() falls back to
    // ownManager.
    QPointer<QNetworkAccessManager> manager;
    QNetworkAccessManager* ownManager = nullptr;
    QString baseUrlOverride;
    double timeoutScale = 1.0;
};

ClientState& state() {
    static ClientState s;
    return s;
}

// Stores the token and starts a new session id, which makes guards from the earlier session report
// a change. saveToken() deliberately takes another path: it replaces the token and keeps the id.
void takeTokenWithNewSession(const QString& token) {
    state().token = token;
    const qint64 micros = QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() * 1000;
    // Milliseconds since the epoch, rounded toward negative infinity.
    const qint64 millis = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
    state().sessionId = QString::number(millis);
    qDebug().noquote() << "🔑 Token set for a new session:" << state().sessionId;
}

// Reading a JSON body of this size takes the window long enough to be felt (hundreds of
// milliseconds for megabytes); smaller ones are read where they are used.
constexpr qsizetype kOffThreadBodyBytes = 256 * 1024;

// True only for a body of at least 262144 bytes whose first non-blank character opens an object or
// a list. A large HTML or plain text body is therefore not handed to a worker for parsing.
bool readsOffThread(const ApiReply& reply) {
    if (reply.body.size() < kOffThreadBodyBytes) return false;
    for (const char c : reply.body) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        return c == '{' || c == '[';
    }
    return false;
}

std::function<void()>& parseHook() {
    static std::function<void()> hook;
    return hook;
}

QString seconds(std::chrono::milliseconds timeout) {
    return QString::number(std::chrono::duration<double>(timeout).count());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Set-up
// ---------------------------------------------------------------------------------------------
void ApiService::setNetworkAccessManager(QNetworkAccessManager* manager) {
    state().manager = manager;
}

QNetworkAccessManager* ApiService::networkAccessManager() {
    ClientState& s = state();
    // The fallback manager is created once and kept in ownManager, so setting and losing an
    // outside manager several times does not create more of them.
    if (!s.manager) {
        if (!s.ownManager) s.ownManager = new QNetworkAccessManager(); // lives as long as the process
        s.manager = s.ownManager;
    }
    return s.manager;
}

void ApiService::setBaseUrlForTesting(const QString& baseUrl) {
    state().baseUrlOverride = baseUrl;
}

QString ApiService::baseUrl() {
    return state().baseUrlOverride.isEmpty() ? AppConfig::apiUrl : state().baseUrlOverride;
}

void ApiService::setTimeoutScaleForTesting(double scale) {
    // Zero or a negative scale would remove or invert the limits, so it counts as 1.0.
    state().timeoutScale = scale > 0 ? scale : 1.0;
}

std::chrono::milliseconds ApiService::effectiveTimeout(std::chrono::milliseconds timeout) {
    if (timeout.count() <= 0) return api_timeouts::none;
    const auto scaled =
        static_cast<qint64>(std::llround(static_cast<double>(timeout.count()) * state().timeoutScale));
    // At least 1 ms, because zero stands for "no limit" further on. With a scale of 0.01, 10000 ms
    // becomes 100 ms, while 10 ms would round to 0 and is raised to 1.
    return std::chrono::milliseconds(std::max<qint64>(1, scaled));
}

// Resets only the sign-in part of the state; the manager, the base URL override, the time-out
// scale and the parse hook stay as they were set.
void ApiService::resetForTesting() {
    state().token.reset();
    state().sessionId.clear();
}

// ---------------------------------------------------------------------------------------------
// Token store
// ---------------------------------------------------------------------------------------------
QCoro::Task<std::optional<QString>> ApiService::getToken() {
    qDebug().noquote() << (state().token ? "🔑 Token held" : "🔑 No token held");
    // A copy: QCoro moves from a non-const lvalue given to co_return.
    co_return std::optional<QString>(state().token);
}

QCoro::Task<void> ApiService::saveTokenForLogin(const QString& token) {
    takeTokenWithNewSession(token);
    co_return;
}

void ApiService::setAccessToken(const QString& token) {
    takeTokenWithNewSession(token);
}

QCoro::Task<void> ApiService::saveToken(const QString& token) {
    state().token = token;
    qDebug().noquote() << "🔑 Token replaced; session unchanged:" << state().sessionId;
    co_return;
}

QCoro::Task<void> ApiService::clearToken() {
    state().token.reset();
    state().sessionId.clear();
    qDebug().noquote() << "🔑 Token cleared; session ended";
    co_return;
}

bool ApiService::hasToken() {
    return state().token.has_value();
}

QString ApiService::sessionId() {
    return state().sessionId;
}

// Takes the user name from the token's middle part: three dot-separated parts, base64url, UTF-8,
// then a JSON object with a "username" member. A failure at one of these steps gives none rather
// than an exception.
std::optional<QString> ApiService::currentUsername() {
    if (!state().token) return std::nullopt;
    const QStringList parts = state().token->split(QLatin1Char('.'));
    if (parts.size() != 3) return std::nullopt;
    QByteArray payload = parts.at(1).toLatin1();
    // Base64 text never has a length of 4n + 1, so no padding could complete it. Otherwise "=" is
    // added up to a multiple of four, since tokens leave it out: a part of 22 characters gets two.
    if (payload.size() % 4 == 1) return std::nullopt;
    while (payload.size() % 4 != 0)
        payload.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::Base64UrlEncoding |
                                                                     QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString json = utf8(*decoded);
    if (utf8.hasError()) return std::nullopt;
    QVariant parsed;
    if (!records::parseJson(json.toUtf8(), &parsed, nullptr) || parsed.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap claims = parsed.toMap();
    return records::textOf(claims.value(QStringLiteral("username")));
}

QCoro::Task<bool> ApiService::isLoggedInAsync() {
    if (state().token) co_return true;
    try {
        const std::optional<QString> stored = co_await DeviceStorage::getString(QStringLiteral("auth_token"));
        if (!stored) co_return false;
        // Only the token is adopted. The session id stays as it is, so a guard created before this
        // call does not see a change.
        state().token = *stored;
        qDebug().noquote() << "🔑 Adopted the stored token; session unchanged:" << state().sessionId;
        co_return true;
    } catch (const std::exception& e) {
        qDebug().noquote() << "Failed to check login status from DeviceStorage: " + printableFailure(e);
        // A storage error counts as not signed in, so callers get a plain answer and no exception.
        co_return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Stale-reply guard
// ---------------------------------------------------------------------------------------------
ApiSessionGuard::ApiSessionGuard(QString operation)
    : m_operation(std::move(operation)), m_session(ApiService::sessionId()) {
    qDebug().noquote() << "🔑" << m_operation << "started in session" << m_session;
}

bool ApiSessionGuard::sessionChanged() const {
    const QString now = ApiService::sessionId();
    // Signing out empties the id and a new sign-in sets another, so both count as a change; a
    // token replaced through saveToken() does not.
    if (now == m_session) return false;
    qDebug().noquote() << "⚠️" << m_operation << "- session changed from" << m_session << "to" << now
                       << "- reply ignored";
    return true;
}

// ---------------------------------------------------------------------------------------------
// Replies
// ---------------------------------------------------------------------------------------------
namespace {

// Takes the charset parameter from a Content-Type value and strips its quotes: application/json;
// charset="ISO-8859-1" gives ISO-8859-1. Without the parameter the result is empty, which
// isUtf8Name() accepts as UTF-8.
QByteArray charsetOf(const QByteArray& contentType) {
    for (const QByteArray& part : contentType.split(';')) {
        const QByteArray p = part.trimmed();
        if (p.toLower().startsWith("charset=")) {
            QByteArray cs = p.mid(8).trimmed();
            if (cs.size() >= 2 && cs.startsWith('"') && cs.endsWith('"')) cs = cs.mid(1, cs.size() - 2);
            return cs;
        }
    }
    return {};
}

bool isUtf8Name(const QByteArray& charset) {
    const QByteArray c = charset.toLower();
    return c.isEmpty() || c == "utf-8" || c == "utf8";
}

} // namespace

QString ApiReply::text() const {
    const QByteArray charset = charsetOf(contentType);
    if (!isUtf8Name(charset)) {
        QStringDecoder decoder(charset.constData());
        // A charset the decoder does not know falls through to UTF-8 instead of failing the reply.
        if (decoder.isValid()) return decoder(body);
    }
    return QString::fromUtf8(body);
}

QByteArray ApiReply::utf8() const {
    // A body that is already UTF-8 is returned as it is, sparing large replies a decode and a
    // re-encode.
    return isUtf8Name(charsetOf(contentType)) ? body : text().toUtf8();
}

QVariant ApiReply::json() const {
    // When send() has already parsed the body on a worker, that result is used. Its error was only
    // stored there and is thrown here, so the caller sees the same FormatException as with a small
    // body parsed on the spot.
    if (parsed) {
        if (!parsed->ok) throw FormatException(parsed->error, status);
        return parsed->value;
    }
    QVariant out;
    QString error;
    if (!records::parseJson(utf8(), &out, &error)) throw FormatException(error, status);
    return out;
}

QVariantMap ApiReply::jsonObject() const {
    const QVariant parsed = json();
    if (parsed.typeId() != QMetaType::QVariantMap)
        throw FormatException(QStringLiteral("expected a JSON object"));
    return parsed.toMap();
}

// ---------------------------------------------------------------------------------------------
// Sending
// ---------------------------------------------------------------------------------------------
QString ApiService::segment(const QString& value) {
    // Encodes one path segment or query value; "a b/c" becomes "a%20b%2Fc", so a slash in the
    // value cannot split the path. The characters in the second argument stay unencoded.
    return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArrayLiteral("!~*'()")));
}

QByteArray ApiService::newIdempotencyKey() {
    // A random UUID, different on each call. A caller that repeats a request under the same key
    // has to keep the value, not ask for another.
    return QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
}

// Performs one request and returns its reply whatever the HTTP status; judging the status is left
// to the callers. It throws ApiException when a needed token is missing and NetworkException when
// no complete reply arrives. The request is taken by value, so it stays alive across the waits.
QCoro::Task<ApiReply> ApiService::send(ApiRequest request) {
    std::optional<QString> token;
    switch (request.auth) {
    case ApiAuth::None:
        break;
    case ApiAuth::Optional:
        // Without a token the request still goes out, just without the Authorization header.
        token = co_await getToken();
        break;
    case ApiAuth::Required:
    case ApiAuth::RequiredNonEmpty:
        token = co_await getToken();
        if (!token || (request.auth == ApiAuth::RequiredNonEmpty && token->isEmpty())) {
            qDebug().noquote() << "❌" << request.path << "-" << request.noTokenText;
            throw ApiException(request.noTokenText);
        }
        break;
    case ApiAuth::Given:
        token = request.token;
        break;
    }

    const QUrl url = QUrl::fromEncoded((baseUrl() + request.path).toUtf8(), QUrl::TolerantMode);
    QNetworkRequest netRequest(url);
    if (request.jsonContentType) netRequest.setRawHeader("Content-Type", "application/json");
    if (token) netRequest.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    // Applied after the standard headers, so an entry with the same name replaces the value set
    // above.
    for (const auto& header : request.headers)
        netRequest.setRawHeader(header.first, header.second);
    if (!request.idempotencyKey.isEmpty()) netRequest.setRawHeader("Idempotency-Key", request.idempotencyKey);

    const QByteArray verb(request.verb);
    QNetworkAccessManager* manager = networkAccessManager();
    QNetworkReply* reply = nullptr;
    if (request.body) {
        const QByteArray data = QJsonDocument::fromVariant(*request.body).toJson(QJsonDocument::Compact);
        reply = manager->sendCustomRequest(netRequest, verb, data);
    } else if (verb == "GET") {
        reply = manager->get(netRequest);
    } else if (verb == "DELETE") {
        reply = manager->deleteResource(netRequest);
    } else {
        reply = manager->sendCustomRequest(netRequest, verb, QByteArray());
    }
    qDebug().noquote() << "📤" << request.verb << request.path;
    // A body its caller reads itself may be large: taken as it arrives, a small piece per turn of
    // the event loop (the network layer's buffer is kept small), rather than gathered in one long
    // read on the window's thread when the reply has finished.
    const auto arrived = std::make_shared<QByteArray>();
    if (request.readsBodyItself) {
        reply->setReadBufferSize(256 * 1024);
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, arrived] {
            if (arrived->isEmpty()) {
                const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
                // The announced length is only a hint for the allocation, capped at 64 MiB: a
                // reply announcing 100 MiB reserves 64 and grows from there. Without a length
                // nothing is reserved.
                if (announced > 0)
                    arrived->reserve(qsizetype(std::min<qint64>(announced, 64 * 1024 * 1024)));
            }
            arrived->append(reply->readAll());
        });
    }

    const auto limit = effectiveTimeout(request.timeout);
    // A timeout of zero or less comes back from effectiveTimeout() as none and is handed on as -1,
    // not as a wait of zero length.
    ReplyWait wait(reply, limit.count() > 0 ? limit : std::chrono::milliseconds{-1});
    const bool finished = co_await wait;
    if (!finished) {
        // The request goes on; its reply is dropped when it comes.
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        // The limit actually waited too: tests scale the time-outs down.
        qDebug().noquote() << "❌" << request.verb << request.path << "- no reply within"
                           << seconds(request.timeout) << "s (waited" << double(limit.count()) / 1000.0 << "s)";
        throw NetworkException(NetworkException::Kind::Timeout,
                               QStringLiteral("no reply within %1 s").arg(seconds(request.timeout)));
    }
    // Deletion waits for the event loop, so the reply can still be read below, and it is released
    // even when takeReply() throws.
    reply->deleteLater();
    ApiReply out = takeReply(reply, QString::fromLatin1(request.verb) + QLatin1Char(' ') + request.path, arrived->size());
    // takeReply() reads only what the handler has not yet taken, so that rest goes behind the
    // pieces already gathered. If the handler took nothing, out.body is complete as it is.
    if (!arrived->isEmpty()) {
        arrived->append(out.body);
        out.body = std::move(*arrived);
    }
    qDebug().noquote() << "📥" << request.verb << request.path << "→" << out.status << "(" << out.body.size()
                       << "bytes)";
    // Large JSON is parsed before the reply is handed out, so a later json() call finds it ready.
    // Callers that read the body themselves are left out, as they would not use the result.
    if (!request.readsBodyItself && readsOffThread(out)) {
        // Named rather than a temporary of the co_await expression (see catalogue_store.cpp).
        QFuture<std::shared_ptr<const ApiReply::Parsed>> pending = offThread<std::shared_ptr<const ApiReply::Parsed>>(
            [copy = ApiReply(out), hook = parseHook()] {
                if (hook) hook();
                auto read = std::make_shared<ApiReply::Parsed>();
                read->ok = records::parseJson(copy.utf8(), &read->value, &read->error);
                return std::shared_ptr<const ApiReply::Parsed>(std::move(read));
            });
        out.parsed = co_await pending;
    }
    co_return out;
}

void ApiService::setParseHookForTesting(std::function<void()> hook) { parseHook() = std::move(hook); }

namespace {

NetworkException::Kind kindOf(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return NetworkException::Kind::NoConnection;
    case QNetworkReply::TimeoutError:
    // This is the error Qt reports for a reply ended with abort(), so a cancelled transfer comes
    // out as a Timeout.
    case QNetworkReply::OperationCanceledError:
        return NetworkException::Kind::Timeout;
    default:
        return NetworkException::Kind::Other;
    }
}

// Failures of the transport itself, as opposed to the error codes Qt gives HTTP statuses.
bool isTransportError(QNetworkReply::NetworkError error) {
    return error != QNetworkReply::NoError &&
           (int(error) < int(QNetworkReply::ContentAccessDenied) || error == QNetworkReply::ProtocolFailure);
}

} // namespace

// Turns a finished QNetworkReply into an ApiReply, or throws when the transfer was incomplete.
// consumed is the number of body bytes the caller has already read; without it a body read in
// pieces would look cut off.
ApiReply ApiService::takeReply(QNetworkReply* reply, const QString& label, qint64 consumed) {
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A missing status means that no HTTP answer came at all.
    if (!statusAttr.isValid() || isTransportError(reply->error())) {
        // With a status, the connection broke after the headers: what came is not the reply.
        const QString detail = statusAttr.isValid()
                                   ? QStringLiteral("the reply was cut off (%1)").arg(reply->errorString())
                                   : reply->errorString();
        qDebug().noquote() << "❌" << label << "-" << detail;
        throw NetworkException(kindOf(reply->error()), detail);
    }
    ApiReply out;
    out.status = statusAttr.toInt();
    out.body = reply->readAll();
    out.contentType = reply->rawHeader("Content-Type");
    // The announced length is the length on the wire; a body the network layer expanded has its
    // own. One the request asked compressed by name comes as sent.
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    const bool asSent = encoding.isEmpty() || encoding == "identity" || reply->request().hasRawHeader("Accept-Encoding");
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 received = consumed + out.body.size();
    // Catches a body that ended early without a transport error. With 1000 bytes announced, 600
    // consumed earlier and 300 read here, 900 is less than 1000 and the reply is rejected as a
    // lost connection. Without an announced length there is nothing to compare.
    if (announced.isValid() && asSent && received < announced.toLongLong()) {
        const QString detail = QStringLiteral("the reply was cut off (%1 of %2 bytes)")
                                   .arg(received)
                                   .arg(announced.toLongLong());
        qDebug().noquote() << "❌" << label << "-" << detail;
        throw NetworkException(NetworkException::Kind::NoConnection, detail);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Result styles
// ---------------------------------------------------------------------------------------------
QVariantMap ApiService::failureMap(const QString& message) {
    return {{QStringLiteral("success"), false}, {QStringLiteral("message"), message}};
}

// Returns the server's own wording, or none, so that acceptT() can tell the caller whether the
// text came from the server or is the rule's default. "error" is consulted only when "message"
// gives no text and the rule allows it.
std::optional<QString> ApiService::serverFailureText(const QVariant& body, const ApiFailureRule& rule) {
    if (body.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = body.toMap();
        if (const auto message = records::optText(map, {QStringLiteral("message")})) return *message;
        if (rule.messageThenError) {
            if (const auto error = records::optText(map, {QStringLiteral("error")})) return *error;
        }
    }
    return std::nullopt;
}

QString ApiService::failureText(const QVariant& body, const ApiFailureRule& rule) {
    return serverFailureText(body, rule).value_or(rule.defaultText);
}

QVariantMap ApiService::acceptT(const ApiReply& reply, const ApiFailureRule& rule) {
    // Parsed before the status is checked, because a refusal takes its text from the body. A body
    // that is not JSON therefore raises FormatException, with the status in it, even for a refused
    // request.
    const QVariant body = reply.json();
    if (std::find(rule.accepted.begin(), rule.accepted.end(), reply.status) == rule.accepted.end()) {
        const std::optional<QString> serverText = serverFailureText(body, rule);
        const QString text = serverText.value_or(rule.defaultText);
        qDebug().noquote() << "❌ Status" << reply.status << "-" << text;
        // With an object as body the whole reply travels in the exception, so a caller can read
        // fields beside the message; other bodies have no such fields and give a plain
        // ApiException.
        if (body.typeId() == QMetaType::QVariantMap)
            throw ApiRefusal(text, reply.status, serverText.has_value(), body.toMap());
        throw ApiException(text, reply.status, serverText.has_value());
    }
    if (body.typeId() != QMetaType::QVariantMap)
        throw FormatException(QStringLiteral("expected a JSON object"));
    return body.toMap();
}

QCoro::Task<QVariantMap> ApiService::requestT(ApiRequest request, ApiFailureRule rule) {
    const ApiReply reply = co_await send(std::move(request));
    co_return acceptT(reply, rule);
}

// For callers that want a map in every case: transport, parse and token failures come back as
// success false with a message. The HTTP status is not looked at, so a refused reply with a JSON
// object is returned as the server sent it.
QCoro::Task<QVariantMap> ApiService::requestM(ApiRequest request, QString logLine) {
    // send() checks the token too, but its exception would be caught below and come out as
    // "Network error: " plus the text. Checking here first returns noTokenText unchanged.
    if (request.auth == ApiAuth::Required || request.auth == ApiAuth::RequiredNonEmpty) {
        const std::optional<QString> token = co_await getToken();
        if (!token || (request.auth == ApiAuth::RequiredNonEmpty && token->isEmpty()))
            co_return failureMap(request.noTokenText);
    }
    try {
        const ApiReply reply = co_await send(std::move(request));
        co_return reply.jsonObject();
    } catch (const std::exception& e) {
        const QString printable = printableFailure(e);
        qDebug().noquote() << logLine + printable;
        co_return failureMap(QStringLiteral("Network error: ") + printable);
    }
}

// Like requestM, it returns the object without judging the status, but failures reach the caller
// as exceptions after the log line.
QCoro::Task<QVariantMap> ApiService::requestR(ApiRequest request, QString logLine) {
    try {
        const ApiReply reply = co_await send(std::move(request));
        co_return reply.jsonObject();
    } catch (const std::exception& e) {
        qDebug().noquote() << logLine + printableFailure(e);
        // A bare throw passes on the original exception with its type, so callers can still tell a
        // NetworkException from a FormatException.
        throw;
    }
}
