/*
 * Carries messaging requests to the backend and turns the answers into typed data. send() and
 * uploadFile() build a request and wait in finish(), which hands over an ApiReply or throws on a
 * timeout; ReplyBody::read() parses the JSON once, and its accessors check a field's type when
 * asked for it. Downloads go through limitedGet() instead, which watches size and time while the
 * bytes arrive. resolveToken() and resolveCurrentUsername() look up the credentials a request can
 * carry. Failures travel as exceptions, so callers of these coroutines must be ready to catch
 * them.
 */
#include "services/messaging_api.h"
#include "services/reply_wait.h"

#include <cmath>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QStringDecoder>

#include <QCoro/QCoroNetworkReply>

#include "l10n/app_localizations.h"
#include "services/device_storage.h"
#include "services/record_readers.h"

namespace messaging {

namespace {

QString fileNotWritable(const QString& error) {
    return AppLocalizations::current().t(QStringLiteral("file_not_writable")).replace(QStringLiteral("{error}"), error);
}

// An empty text counts as no value, so a search moves on to its next source instead of ending on a
// blank token.
std::optional<QString> nonEmpty(const std::optional<QString>& value) {
    if (value && !value->isEmpty()) return value;
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> deviceValue(QString key) {
    try {
        co_return co_await DeviceStorage::getString(key);
    } catch (const std::exception& e) {
        // A storage fault is logged and then treated like a missing value, so the callers can
        // still try their other sources.
        qDebug().noquote() << "❌ Could not read" << key << "-" << printableFailure(e);
    }
    co_return std::nullopt;
}

// Waits for a reply and turns "no reply" into the NetworkException kinds of the backend client.
QCoro::Task<ApiReply> finish(QNetworkReply* reply, QString label, std::chrono::milliseconds timeout) {
    const auto limit = ApiService::effectiveTimeout(timeout);
    // uploadFile() passes 0; a limit that is not above zero reaches ReplyWait as -1 ms rather than
    // as a wait of no length.
    ReplyWait wait(reply, limit.count() > 0 ? limit : std::chrono::milliseconds{-1});
    const bool finished = co_await wait;
    if (!finished) {
        // The request goes on; its reply is dropped when it comes.
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        qDebug().noquote() << "❌" << label << "- no reply in time";
        // The text names the timeout the caller asked for, not the effective one: 1500 ms reads
        // "no reply within 1.5 s".
        throw NetworkException(NetworkException::Kind::Timeout,
                               QStringLiteral("no reply within %1 s").arg(double(timeout.count()) / 1000.0));
    }
    // deleteLater() frees the reply once control is back in the event loop, so takeReply() can
    // still read it, and it is freed even if takeReply() throws.
    reply->deleteLater();
    ApiReply out = ApiService::takeReply(reply, label);
    co_return out;
}

QUrl urlFor(const QString& path) {
    // The path is read as already encoded, so an escape such as %2F stays one; free text has to be
    // encoded before it becomes part of a path.
    return QUrl::fromEncoded((apiUrl() + path).toUtf8(), QUrl::TolerantMode);
}

// A file name as it may stand inside a quoted Content-Disposition parameter.
QByteArray dispositionName(const QString& name) {
    QString safe = name;
    // A line break inside the name would end the header line early.
    safe.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    // Backslashes are doubled before quotes are escaped; the other way round, the backslash added
    // in front of a quote would be doubled too. The name a"b becomes a\"b.
    safe.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return safe.toUtf8();
}

}  // namespace

QCoro::Task<std::optional<QString>> resolveToken(TokenSteps steps) {
    // The sources are tried in a fixed order: ApiService, then "access_token", then "auth_token"
    // on the device. InMemoryOnly stops after the first, DeviceAccessToken tries just the second,
    // and other values go on until one gives a token that is not empty.
    if (steps != TokenSteps::DeviceAccessToken) {
        if (auto token = nonEmpty(co_await ApiService::getToken())) co_return token;
        if (steps == TokenSteps::InMemoryOnly) co_return std::nullopt;
    }
    const QString accessKey = QStringLiteral("access_token");
    if (auto token = nonEmpty(co_await deviceValue(accessKey))) co_return token;
    if (steps == TokenSteps::DeviceAccessToken) co_return std::nullopt;
    const QString authKey = QStringLiteral("auth_token");
    co_return nonEmpty(co_await deviceValue(authKey));
}

std::optional<QString> usernameFromJwt(const QString& token) {
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3) return std::nullopt;
    QByteArray payload = parts.at(1).toLatin1();
    // JWT parts come without base64 padding, so it is put back up to a multiple of four: a payload
    // of 10 characters gets two '='.
    while (payload.size() % 4 != 0)
        payload.append('=');
    // Without the abort flag, characters outside the alphabet would be skipped and a damaged
    // payload decoded into something else.
    const auto decoded =
        QByteArray::fromBase64Encoding(payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    // Stateless makes a character cut off at the end count as an error; otherwise the decoder
    // would hold its bytes back for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString json = utf8(*decoded);
    if (utf8.hasError()) return std::nullopt;
    QVariant parsed;
    if (!records::parseJson(json.toUtf8(), &parsed, nullptr) || parsed.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const std::optional<QString> claim = records::textOf(parsed.toMap().value(QStringLiteral("username")));
    if (!claim) return std::nullopt;
    const QString trimmed = claim->trimmed();
    // A name made of blanks alone is no name.
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

// Asks the device first, then ApiService, and reads the token last. Unlike in resolveToken(), a
// stored empty text ends the search; send() and uploadFile() then leave out the X-Username header.
QCoro::Task<std::optional<QString>> resolveCurrentUsername(std::optional<QString> token) {
    const QString key = QStringLiteral("username");
    if (const auto stored = co_await deviceValue(key)) co_return stored->trimmed();
    if (const auto fromMemory = ApiService::currentUsername()) co_return fromMemory->trimmed();
    if (token) co_return usernameFromJwt(*token);
    co_return std::nullopt;
}

QString apiUrl() {
    return ApiService::baseUrl();
}

QString serverOrigin() {
    QString base = apiUrl();
    // The 4 is the length of "/api": "host/api" gives "host", while "host/api/" does not match and
    // comes back whole.
    if (base.endsWith(QLatin1String("/api"))) base.chop(4);
    return base;
}

QString segment(const QString& value) {
    return ApiService::segment(value);
}

bool isJsonTrue(const QVariant& value) {
    // The type is checked first because toBool() alone would also accept the number 1 or the text
    // "true".
    return value.typeId() == QMetaType::Bool && value.toBool();
}

bool succeeded(const QVariantMap& reply) {
    // A reply without a "success" field counts as failed, since the missing value is not a Bool.
    return isJsonTrue(reply.value(QStringLiteral("success")));
}

// Bad JSON and valid JSON of another shape, such as a bare list, both end in a FormatException, so
// callers have one case to handle.
QVariantMap replyObject(const ApiReply& reply) {
    QVariant parsed;
    QString error;
    if (!records::parseJson(reply.body, &parsed, &error)) throw FormatException(error);
    if (parsed.typeId() != QMetaType::QVariantMap) throw FormatException(QStringLiteral("the reply is not a JSON object"));
    return parsed.toMap();
}

// The lenient way to read `data`: a wrong type gives an empty list, where recordsOf() throws.
// hasDataList() tells that case from a list that really is empty.
QVariantList ReplyBody::dataList() const {
    return data.typeId() == QMetaType::QVariantList ? data.toList() : QVariantList{};
}

bool ReplyBody::hasDataList() const {
    return data.typeId() == QMetaType::QVariantList;
}

namespace {
// `data` as a list of entries: null or absent is none, anything else but a list is a format fault.
QVariantList recordsOf(const QVariant& data) {
    if (!data.isValid() || records::isNull(data)) return {};
    if (data.typeId() != QMetaType::QVariantList) throw FormatException(QStringLiteral("data is not a list"));
    return data.toList();
}
}  // namespace

// Entries that read() does not accept are skipped, so the result can be shorter than `data`; one
// bad entry does not cost the whole list.
QList<messages::ConversationRecord> ReplyBody::conversations() const {
    QList<messages::ConversationRecord> list;
    for (const QVariant& item : recordsOf(data))
        if (std::optional<messages::ConversationRecord> entry = messages::ConversationRecord::read(item))
            list.append(std::move(*entry));
    return list;
}

QList<messages::MessageRecord> ReplyBody::messages() const {
    QList<messages::MessageRecord> list;
    for (const QVariant& item : recordsOf(data))
        if (std::optional<messages::MessageRecord> entry = messages::MessageRecord::read(item))
            list.append(std::move(*entry));
    return list;
}

// No entry is skipped here, unlike in conversations() and messages().
QList<messages::BlockedUser> ReplyBody::blockedUsers() const {
    QList<messages::BlockedUser> list;
    for (const QVariant& item : recordsOf(data))
        list.append(messages::BlockedUser::read(item));
    return list;
}

QList<messages::FoundUser> ReplyBody::foundUsers() const {
    // Stricter than recordsOf(): a missing "users" field is a format fault too, not an empty
    // result.
    if (users.typeId() != QMetaType::QVariantList) throw FormatException(QStringLiteral("users is not a list"));
    QList<messages::FoundUser> list;
    for (const QVariant& user : users.toList())
        list.append(messages::FoundUser::read(user));
    return list;
}

std::optional<QString> ReplyBody::answer() const {
    // Null means there is no answer; a number or an object in its place is a fault.
    if (records::isNull(response)) return std::nullopt;
    if (response.typeId() != QMetaType::QString) throw FormatException(QStringLiteral("response is not a text"));
    return response.toString();
}

bool ReplyBody::blocked() const {
    // Null reads as not blocked, but a value of another type, even the number 1, throws instead of
    // being interpreted.
    if (records::isNull(isBlocked)) return false;
    if (isBlocked.typeId() != QMetaType::Bool) throw FormatException(QStringLiteral("is_blocked is not a flag"));
    return isBlocked.toBool();
}

std::optional<qint64> ReplyBody::sentMessageId() const {
    return records::integerOf(messageId);
}

// Takes numbers only: 41.9 is cut to 41, and the text "41" gives nothing. The isfinite() test must
// come before the cast, because converting NaN or infinity to an integer is undefined.
std::optional<qint64> ReplyBody::fileMessageId() const {
    if (messageId.typeId() == QMetaType::LongLong || messageId.typeId() == QMetaType::Int) return messageId.toLongLong();
    if (messageId.typeId() == QMetaType::Double && std::isfinite(messageId.toDouble())) return qint64(messageId.toDouble());
    return std::nullopt;
}

std::optional<QString> ReplyBody::uploadedFileUrl() const {
    if (fileUrl.typeId() != QMetaType::QString || fileUrl.toString().isEmpty()) return std::nullopt;
    return fileUrl.toString();
}

// Throws when the body is not a JSON object. The fields kept as raw values are not checked here,
// so a wrong type in `users` does not stop a caller who reads just `data`.
ReplyBody ReplyBody::read(const ApiReply& reply) {
    const QVariantMap m = replyObject(reply);
    ReplyBody body;
    body.success = succeeded(m);
    body.message = records::optText(m, {QStringLiteral("message")});
    body.error = records::optText(m, {QStringLiteral("error")});
    body.data = m.value(QStringLiteral("data"));
    body.isBlocked = m.value(QStringLiteral("is_blocked"));
    body.messageId = m.value(QStringLiteral("messageId"));
    body.fileUrl = m.value(QStringLiteral("fileUrl"));
    body.users = m.value(QStringLiteral("users"));
    body.response = m.value(QStringLiteral("response"));
    return body;
}

QCoro::Task<ApiReply> send(Request request) {
    QNetworkRequest netRequest(urlFor(request.path));
    if (request.jsonContentType) netRequest.setRawHeader("Content-Type", "application/json");
    if (request.token) netRequest.setRawHeader("Authorization", "Bearer " + request.token->toUtf8());
    if (request.username && !request.username->isEmpty())
        netRequest.setRawHeader("X-Username", request.username->toUtf8());
    if (!request.idempotencyKey.isEmpty()) netRequest.setRawHeader("Idempotency-Key", request.idempotencyKey);
    QNetworkAccessManager* manager = ApiService::networkAccessManager();
    QNetworkReply* reply = nullptr;
    const QByteArray verb(request.verb);
    // A body decides before the verb does: even a GET or DELETE that has one goes out as a custom
    // request, because the plain calls below send none. Other verbs without a body, such as POST,
    // are sent with an empty one.
    if (request.jsonBody)
        reply = manager->sendCustomRequest(netRequest, verb, *request.jsonBody);
    else if (verb == "GET")
        reply = manager->get(netRequest);
    else if (verb == "DELETE")
        reply = manager->deleteResource(netRequest);
    else
        reply = manager->sendCustomRequest(netRequest, verb, QByteArray());
    const QString label = QString::fromLatin1(request.verb) + QLatin1Char(' ') + request.path;
    // The log says whether a token was present, not what it is.
    qDebug().noquote() << "📤" << label << (request.token ? "(token found)" : "(no token)");
    ApiReply out = co_await finish(reply, label, request.timeout);
    qDebug().noquote() << "📥" << label << "→" << out.status;
    co_return out;
}

QCoro::Task<ApiReply> uploadFile(QString path, QString localFile, QString fileName, QString messageType, QString token,
                                 std::optional<QString> username) {
    auto* file = new QFile(localFile);
    if (!file->open(QIODevice::ReadOnly)) {
        // The text is copied before the file object that supplies it is deleted; at this point the
        // file has no parent yet, so it must be freed by hand.
        const QString error = file->errorString();
        delete file;
        throw ApiException(AppLocalizations::current().t(QStringLiteral("file_not_readable")).replace(QStringLiteral("{error}"), error));
    }
    auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    // From here ownership forms a chain: the file belongs to the multipart, which is later given
    // to the reply. When finish() disposes of the reply, all three go together.
    file->setParent(multi);
    QHttpPart typePart;
    typePart.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArrayLiteral("form-data; name=\"message_type\""));
    typePart.setBody(messageType.toUtf8());
    multi->append(typePart);
    QHttpPart filePart;
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QByteArrayLiteral("form-data; name=\"file\"; filename=\"") + dispositionName(fileName) + '"');
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    filePart.setRawHeader("Content-Length", QByteArray::number(file->size()));
    // The part reads from the open file while sending instead of loading it into memory, and it
    // does not take ownership, so the file must live as long as the transfer.
    filePart.setBodyDevice(file);
    multi->append(filePart);

    QNetworkRequest netRequest(urlFor(path));
    netRequest.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (username && !username->isEmpty()) netRequest.setRawHeader("X-Username", username->toUtf8());
    QNetworkReply* reply = ApiService::networkAccessManager()->post(netRequest, multi);
    // post() does not take over the multipart, which has to outlast the request; as a child of the
    // reply it does, even when finish() throws on a timeout.
    multi->setParent(reply);
    const QString label = QStringLiteral("POST ") + path;
    qDebug().noquote() << "📤" << label << "(" << file->size() << "bytes, token found)";
    ApiReply out = co_await finish(reply, label, std::chrono::milliseconds{0});
    qDebug().noquote() << "📥" << label << "→" << out.status;
    co_return out;
}

namespace {

// The part of a download that outlives any one turn: the bytes so far, where they go, and why
// the transfer was stopped.
struct Transfer {
    // Counts the bytes already written to the file. Without a file it stays 0, because the bytes
    // remain in the reply's buffer.
    qint64 received = 0;
    bool tooLarge = false;
    QSaveFile* file = nullptr;   // null: kept in the reply's buffer
    // Empty means no fault. The signal handler stores the text here and limitedGet() throws it
    // after the wait, where the caller can catch it.
    QByteArray writeError;
};

// Rounded to whole megabytes of 1024 × 1024 bytes: 26214400 gives "25".
QString megabytes(qint64 bytes) { return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 0); }

// Sends the GET with its limits and waits for the end; the reply is finished (or aborted) when
// this returns, and deleted later.
QCoro::Task<ApiReply> limitedGet(QUrl url, DownloadLimits limits, QSaveFile* file) {
    QNetworkRequest netRequest(url);
    QNetworkReply* reply = ApiService::networkAccessManager()->get(netRequest);
    // The label goes to the log, so the query and user parts of the URL, which can hold
    // credentials, are left off.
    const QString label = QStringLiteral("GET ") + url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
    // Shared between this coroutine and the two handlers, which stay connected as long as the
    // reply exists and so can outlast the coroutine when it throws.
    auto transfer = std::make_shared<Transfer>();
    transfer->file = file;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, transfer, limits] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Stops an oversized download before its body is read. A server that sends no length gets
        // past this test, and the count in the next handler takes over.
        if (length.isValid() && length.toLongLong() > limits.maxBytes) {
            transfer->tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, transfer, limits] {
        if (transfer->tooLarge) return;
        const qint64 pending = reply->bytesAvailable();
        // Adds what was written earlier to what is waiting now. With a limit of 1000 and 900
        // written, 100 pending bytes still pass and 101 stop the transfer. Without a file the
        // buffer holds everything so far, so the sum is right there too.
        if (transfer->received + pending > limits.maxBytes) {
            transfer->tooLarge = true;
            reply->abort();
            return;
        }
        if (!transfer->file) return;   // stays in the reply's buffer
        const QByteArray chunk = reply->readAll();
        transfer->received += chunk.size();
        // A short write, as on a full disk, counts as a failure just like an error does.
        if (transfer->file->write(chunk) != chunk.size()) {
            transfer->writeError = transfer->file->errorString().toUtf8();
            reply->abort();
        }
    });
    ReplyWait wait(reply, ApiService::effectiveTimeout(limits.timeout));
    const bool finished = co_await wait;
    if (!finished) {
        // Connected before abort(), which emits finished itself; a later connection would miss the
        // signal and the reply would not be freed.
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        // The transfer must end before the throw: in downloadToFile() the file is destroyed as the
        // exception unwinds, and the handler would otherwise go on writing to it.
        reply->abort();
        qDebug().noquote() << "❌" << label << "- not done within" << limits.timeout.count() / 1000 << "s";
        throw NetworkException(NetworkException::Kind::Timeout,
                               QStringLiteral("not done within %1 s").arg(limits.timeout.count() / 1000));
    }
    reply->deleteLater();
    // An abort() from a handler ends the wait like a normal finish, so the stored reasons are
    // checked before the reply is read as an answer.
    if (transfer->tooLarge) {
        qDebug().noquote() << "❌" << label << "- larger than" << megabytes(limits.maxBytes) << "MB";
        throw ApiException(AppLocalizations::current().t(QStringLiteral("file_larger_than_mb")).replace(QStringLiteral("{size}"), megabytes(limits.maxBytes)));
    }
    if (!transfer->writeError.isEmpty())
        throw ApiException(fileNotWritable(QString::fromUtf8(transfer->writeError)));
    // The count is passed along because bytes already moved to the file are no longer in the
    // reply.
    ApiReply out = ApiService::takeReply(reply, label, transfer->received);
    // The handler empties the buffer as it writes, so a body still present here is the part it did
    // not take and belongs at the end of the file.
    if (transfer->file && !out.body.isEmpty() && transfer->file->write(out.body) != out.body.size())
        throw ApiException(fileNotWritable(transfer->file->errorString()));
    qDebug().noquote() << "📥" << label << "→" << out.status;
    co_return out;
}

}  // namespace

// With no file the body is held in memory, so maxBytes bounds memory use as well.
QCoro::Task<ApiReply> plainGet(QUrl url, DownloadLimits limits) {
    co_return co_await limitedGet(std::move(url), limits, nullptr);
}

QCoro::Task<int> downloadToFile(QUrl url, QString targetPath, DownloadLimits limits) {
    // QSaveFile writes to a temporary file and replaces the target on commit(). An exit without
    // it, by exception or by status, leaves an existing target as it was.
    QSaveFile file(targetPath);
    if (!file.open(QIODevice::WriteOnly)) throw ApiException(fileNotWritable(file.errorString()));
    const ApiReply reply = co_await limitedGet(std::move(url), limits, &file);
    // The body of an error answer has gone into the temporary file too, so it is dropped here, and
    // the caller learns of the failure from the returned status, not from an exception.
    if (reply.status != 200) {
        file.cancelWriting();
        co_return reply.status;
    }
    if (!file.commit()) throw ApiException(fileNotWritable(file.errorString()));
    co_return reply.status;
}

// Writes the fields in the order given, which QJsonObject would replace with sorted keys. An empty
// list gives {}, and a key given twice is written twice.
QByteArray orderedObject(const QList<QPair<QString, QVariant>>& fields) {
    QByteArray out("{");
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ',';
        // Key and value are wrapped in an array so that QJsonDocument, which takes an array or
        // object at the top, does the escaping.
        const QByteArray pair =
            QJsonDocument(QJsonArray{QJsonValue(fields[i].first), QJsonValue::fromVariant(fields[i].second)})
                .toJson(QJsonDocument::Compact);
        // "[key,value]" → "key:value"
        const QByteArray key = QJsonDocument(QJsonArray{QJsonValue(fields[i].first)}).toJson(QJsonDocument::Compact);
        const QByteArray keyText = key.mid(1, key.size() - 2);
        // For the key a with value 1, the pair is ["a",1] with 7 characters and keyText is "a" in
        // its quotes with 3. The value starts at 3 + 2 = 5, past the bracket, key and comma, and
        // is 7 - 3 - 3 = 1 long, which gives "a":1. This relies on the compact format, which puts
        // no space after the comma.
        out += keyText + ':' + pair.mid(keyText.size() + 2, pair.size() - keyText.size() - 3);
    }
    out += '}';
    return out;
}

}  // namespace messaging
