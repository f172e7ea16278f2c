#pragma once

#include <chrono>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include "messaging/values/conversations_store.h"
#include "messaging/values/user_records.h"
#include "services/api_service.h"

// The requests of the messaging screens. They are built here rather than in ApiService because
// each screen picks its own token source, user-name header and time-out; the frame (access
// manager, base URL, failure kinds, no secrets in the log) is the same as ApiService's.
namespace messaging {

// Where a screen looks for the bearer token, in this order, stopping at the first non-empty one.
enum class TokenSteps {
    InMemoryOnly,        // ApiService::getToken
    All,                 // in memory, then the per-device "access_token", then "auth_token"
    DeviceAccessToken,   // the per-device "access_token" alone
};
QCoro::Task<std::optional<QString>> resolveToken(TokenSteps steps = TokenSteps::All);

// The "username" claim of a JSON Web Token's payload, trimmed; nothing when the token is not
// three dot-separated parts, the payload does not decode or the claim is absent or blank.
std::optional<QString> usernameFromJwt(const QString& token);

// The signed-in user's name: the per-device "username" (trimmed), else the in-memory token's
// claim, else the claim of `token`. A stored but blank name ends the search as "".
QCoro::Task<std::optional<QString>> resolveCurrentUsername(std::optional<QString> token);

// The backend base URL ("…/api") and the server origin (the same without "/api").
QString apiUrl();
QString serverOrigin();
// Percent-encodes one path segment or query value.
QString segment(const QString& value);

// The envelope test: `success` must be the JSON value true.
bool isJsonTrue(const QVariant& value);
bool succeeded(const QVariantMap& reply);
// The parsed reply object; throws FormatException when the body is not a JSON object.
QVariantMap replyObject(const ApiReply& reply);

// A reply object read once: the envelope and the members the messaging screens use, each as sent.
struct ReplyBody {
    bool success = false;             // `success` is the JSON value true
    std::optional<QString> message;   // the server's sentence (text form)
    std::optional<QString> error;
    QVariant data;                    // the records: a list, null or absent
    QVariant isBlocked;               // is_blocked
    QVariant messageId;
    QVariant fileUrl;
    QVariant users;
    QVariant response;                // the assistant's answer

    QVariantList dataList() const;    // data when it is a list, else empty
    bool hasDataList() const;         // data is a list (an empty one too)

    // The records of `data`, each entry read by its record's reader; entries that are no record
    // are skipped. Null or absent data is no records; data of any other kind throws
    // FormatException: a reply that says something else is not an empty list.
    QList<messages::ConversationRecord> conversations() const;
    QList<messages::MessageRecord> messages() const;
    QList<messages::BlockedUser> blockedUsers() const;
    // The users of `users`, which must be a list; throws FormatException otherwise.
    QList<messages::FoundUser> foundUsers() const;
    // The assistant's `response`: nothing when null or absent; throws FormatException when it is
    // no text.
    std::optional<QString> answer() const;
    // is_blocked: false when null or absent; throws FormatException when it is no flag.
    bool blocked() const;
    // messageId of a sent text: a whole number, also as text; none otherwise.
    std::optional<qint64> sentMessageId() const;
    // messageId of a stored file: a number, its fraction cut; none for anything else.
    std::optional<qint64> fileMessageId() const;
    // fileUrl when it is text that is not empty.
    std::optional<QString> uploadedFileUrl() const;
    // Throws FormatException when the body is not a JSON object.
    static ReplyBody read(const ApiReply& reply);
};

struct Request {
    const char* verb = "GET";
    QString path{};                            // after apiUrl(); data values already segment()ed
    std::optional<QString> token{};            // "Authorization: Bearer …" when given
    std::optional<QString> username{};         // "X-Username" when given and not empty
    std::optional<QByteArray> jsonBody{};      // sent as is, with "Content-Type: application/json"
    bool jsonContentType = true;
    std::chrono::milliseconds timeout{0};      // 0: none of its own (scaled in tests)
    QByteArray idempotencyKey{};               // "Idempotency-Key" when given: a repeat is answered once
};

// Sends and waits. Any HTTP status is returned; no reply at all throws NetworkException
// (NoConnection, Timeout or Other).
QCoro::Task<ApiReply> send(Request request);

// POST of one file as multipart form data: the text field "message_type" and the file part
// "file" streamed from disk. Only "Authorization" and "X-Username" are set by hand.
QCoro::Task<ApiReply> uploadFile(QString path, QString localFile, QString fileName, QString messageType,
                                 QString token, std::optional<QString> username);

// How long a plain download may take as a whole, and how many bytes it may bring.
struct DownloadLimits {
    std::chrono::milliseconds timeout{120'000};
    qint64 maxBytes = 50LL * 1024 * 1024;
};
// The limits of a picture shown in a conversation (held in memory).
inline constexpr DownloadLimits kPictureLimits{std::chrono::milliseconds{60'000}, 20LL * 1024 * 1024};

// A plain GET of a full URL without any header of ours, into memory. Past the time limit it
// fails with a time-out, past the size cap with ApiException; a reply cut off on the way is a
// NetworkException.
QCoro::Task<ApiReply> plainGet(QUrl url, DownloadLimits limits = kPictureLimits);

// A plain GET streamed into targetPath, which appears only when the whole body of a 200 reply
// is on disk (written beside it and renamed into place). The same limits and failures as
// plainGet; any other status is returned and leaves no file.
QCoro::Task<int> downloadToFile(QUrl url, QString targetPath, DownloadLimits limits = {});

// JSON text of a value with object keys in the order given (QVariantMap would sort them).
QByteArray orderedObject(const QList<QPair<QString, QVariant>>& fields);

}  // namespace messaging
