// The messaging records read from the backend's replies and from the device's cache: the one
// place that knows their keys.
#include <QVariantMap>

#include "messaging/values/assistant_answers.h"
#include "messaging/values/conversations_store.h"
#include "messaging/values/user_records.h"
#include "services/api_service.h"
#include "services/record_readers.h"

namespace messages {

namespace {

// The type is tested before the value because QVariant::toBool alone would also take the number 1
// or a text such as "yes" for true.
bool isTrue(const QVariant& value) {
    return value.typeId() == QMetaType::Bool && value.toBool();
}
}  // namespace

std::optional<MessageRecord> MessageRecord::read(const QVariant& value) {
    // Only an object can be a message; any other value gives no record instead of one filled with
    // defaults.
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap m = value.toMap();
    MessageRecord r;
    r.id = records::integer(m, {QStringLiteral("id"), QStringLiteral("message_id")});
    r.senderId = records::text(m, {QStringLiteral("sender_id"), QStringLiteral("sender")});
    const std::optional<QString> content = records::optText(m, {QStringLiteral("content")});
    r.content = content.value_or(QString());
    // An absent content and an empty one both leave r.content empty, and hasContent is what keeps
    // the two apart.
    r.hasContent = content.has_value();
    r.type = records::text(m, {QStringLiteral("message_type")}, QStringLiteral("text"));
    r.createdAt = readInstant(m.value(QStringLiteral("created_at")));
    // A message without a sender is nobody's own, even where the reply names no current user.
    const QString sender = records::text(m, {QStringLiteral("sender_id")});
    // The test reads sender_id itself, not r.senderId, which may hold the value of sender instead.
    // A message that carries sender but no sender_id is therefore not own.
    r.own = !sender.isEmpty() && sender == records::text(m, {QStringLiteral("current_user_id")});
    // Two spellings, each on its own: a file_url that is no text leaves fileUrl to answer.
    r.fileUrl = records::optText(m, {QStringLiteral("file_url")})
                    .value_or(records::optText(m, {QStringLiteral("fileUrl")}).value_or(QString()));
    return r;
}

std::optional<ConversationRecord> ConversationRecord::read(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap m = value.toMap();
    ConversationRecord r;
    r.id = records::text(m, {QStringLiteral("conversation_id")});
    r.username = records::text(m, {QStringLiteral("other_user_username")});
    // partner borrows the conversation id when no user name was sent, while username stays empty
    // and so still shows that none came.
    r.partner = records::text(m, {QStringLiteral("other_user_username")}, r.id);
    // The borrowing also works the other way: without a conversation_id but with the user name
    // "ana", both partner and id become "ana". This has to come before the group test below, which
    // looks at the id's prefix.
    if (r.id.isEmpty())
        r.id = r.partner;
    // Reached with an empty id only when neither key gave a text; such an entry could not be
    // addressed, so it is dropped.
    if (r.id.isEmpty())
        return std::nullopt;
    r.name = records::optText(m, {QStringLiteral("other_user_name")});
    r.profileImage = records::optText(m, {QStringLiteral("profile_image")});
    const QVariant role = m.value(QStringLiteral("user_role"));
    // A null role leaves r.role as constructed, whereas a value that has no text form sets it to
    // an empty text.
    if (!records::isNull(role))
        r.role = records::textOf(role).value_or(QString());
    r.type = records::text(m, {QStringLiteral("conversation_type")});
    r.chatbot = isTrue(m.value(QStringLiteral("is_chatbot")));
    // Each of the three signs is enough by itself, so an id such as "group:5" marks a group even
    // when is_group is missing or false.
    r.group = isTrue(m.value(QStringLiteral("is_group"))) || r.type == u"group" || r.id.startsWith(u"group:");
    r.unread = isTrue(m.value(QStringLiteral("has_unread")));
    r.lastMessage = records::optText(m, {QStringLiteral("last_message")});
    r.lastMessageTime = readInstant(m.value(QStringLiteral("last_message_time")));
    r.lastMessageSender = records::optText(m, {QStringLiteral("last_message_sender")});
    return r;
}

// Three outcomes are possible: text that is not a JSON object throws, an object without any id
// gives nothing, and the rest goes through the same reader as a server reply.
std::optional<ConversationRecord> ConversationRecord::readCached(const QString& text) {
    QVariant parsed;
    if (!records::parseJson(text.toUtf8(), &parsed, nullptr) || parsed.typeId() != QMetaType::QVariantMap)
        throw FormatException(QStringLiteral("a cached entry is not an object"));
    return read(parsed);
}

BlockedUser BlockedUser::read(const QVariant& value) {
    // Unlike the readers above, this one refuses nothing: a value that is no map turns into an
    // empty map and the record's texts stay empty.
    const QVariantMap m = value.toMap();
    BlockedUser u;
    u.username = records::text(m, {QStringLiteral("username")});
    u.name = records::text(m, {QStringLiteral("name")}, u.username);
    const QString at = records::text(m, {QStringLiteral("blocked_at")});
    // Set from the sent text and not from the parsed instant, so a date that was sent counts as
    // given whatever readInstant makes of it.
    u.blockedAtGiven = !at.isEmpty();
    u.blockedAt = readInstant(at);
    return u;
}

FoundUser FoundUser::read(const QVariant& value) {
    const QVariantMap m = value.toMap();
    FoundUser u;
    u.username = records::text(m, {QStringLiteral("username")});
    u.displayName = records::text(m, {QStringLiteral("name")}, u.username);
    u.avatar = records::optText(m, {QStringLiteral("avatar")});
    const QVariant business = m.value(QStringLiteral("isBusiness"));
    // A flag sent as a number or as text leaves business false.
    u.business = business.typeId() == QMetaType::Bool && business.toBool();
    return u;
}

}  // namespace messages

namespace assistant {

std::optional<Entry> Entry::read(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap m = value.toMap();
    // The members are filled by position, so these three reads must keep the order in which Entry
    // declares them. Missing keys do not refuse the entry.
    return Entry{records::text(m, {QStringLiteral("role")}), records::text(m, {QStringLiteral("content")}),
                 records::text(m, {QStringLiteral("timestamp")})};
}

}  // namespace assistant
