#include "messaging/values/conversations_store.h"

#include <QCoreApplication>
#include <QPointer>

#include "account/values/account_scope.h"

#include "services/record_readers.h"

namespace messages {

namespace {
QDateTime instantOf(const QVariant& value) {
    if (value.typeId() != QMetaType::QString)
        return {};
    QString text = value.toString().trimmed();
    if (text.size() > 10 && text.at(10) == QLatin1Char(' '))
        text[10] = QLatin1Char('T');
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}
}  // namespace

std::optional<MessageRecord> MessageRecord::read(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap m = value.toMap();
    MessageRecord r;
    r.id = records::integer(m, {QStringLiteral("id"), QStringLiteral("message_id")});
    r.senderId = records::text(m, {QStringLiteral("sender_id"), QStringLiteral("sender")});
    r.content = records::text(m, {QStringLiteral("content")});
    r.type = records::text(m, {QStringLiteral("message_type")}, QStringLiteral("text"));
    r.createdAt = instantOf(m.value(QStringLiteral("created_at")));
    r.fields = m;
    return r;
}

std::optional<ConversationRecord> ConversationRecord::read(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap m = value.toMap();
    ConversationRecord r;
    r.id = records::text(m, {QStringLiteral("conversation_id")});
    r.partner = records::text(m, {QStringLiteral("other_user_username")}, r.id);
    if (r.id.isEmpty())
        r.id = r.partner;
    if (r.id.isEmpty())
        return std::nullopt;
    r.lastMessage = records::text(m, {QStringLiteral("last_message")});
    r.lastMessageTime = instantOf(m.value(QStringLiteral("last_message_time")));
    r.fields = m;
    return r;
}

}  // namespace messages

using messages::ConversationRecord;
using messages::MessageRecord;

ConversationsStore* ConversationsStore::instance() {
    static QPointer<ConversationsStore> store;
    if (!store) {
        store = new ConversationsStore(QCoreApplication::instance());
        // What the account held ends with it.
        QObject::connect(AccountScope::instance(), &AccountScope::ended, store, &ConversationsStore::clear);
    }
    return store;
}

std::optional<ConversationRecord> ConversationsStore::conversation(const QString& id) const {
    for (const ConversationRecord& c : m_conversations)
        if (c.id == id)
            return c;
    return std::nullopt;
}

bool ConversationsStore::followNewest(ConversationRecord& entry) const {
    const auto it = m_messages.constFind(entry.id);
    if (it == m_messages.constEnd() || it->isEmpty())
        return false;
    const MessageRecord& newest = it->constLast();
    if (!newest.createdAt.isValid() || (entry.lastMessageTime.isValid() && newest.createdAt <= entry.lastMessageTime))
        return false;
    entry.lastMessage = newest.type == u"text" ? newest.content : QStringLiteral("📎 ") + newest.content;
    entry.lastMessageTime = newest.createdAt;
    entry.fields.insert(QStringLiteral("last_message"), entry.lastMessage);
    entry.fields.insert(QStringLiteral("last_message_time"), newest.fields.value(QStringLiteral("created_at")));
    entry.fields.insert(QStringLiteral("last_message_sender"), newest.fields.value(QStringLiteral("sender_id")));
    return true;
}

void ConversationsStore::takeConversations(const QVariantList& entries) {
    QList<ConversationRecord> next;
    for (const QVariant& e : entries) {
        std::optional<ConversationRecord> r = ConversationRecord::read(e);
        if (!r)
            continue;
        followNewest(*r);
        next << *r;
    }
    QStringList changed;
    QHash<QString, const ConversationRecord*> before;
    for (const ConversationRecord& c : std::as_const(m_conversations))
        before.insert(c.id, &c);
    for (const ConversationRecord& c : std::as_const(next)) {
        const ConversationRecord* old = before.take(c.id);
        if (!old || old->fields != c.fields)
            changed << c.id;
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        changed << it.key();
    const bool first = !m_hasList;
    m_conversations = next;
    m_hasList = true;
    if (!changed.isEmpty() || first)
        emit conversationsChanged(changed);
}

bool ConversationsStore::takeMessages(const QString& conversationId, const QVariantList& list) {
    QList<MessageRecord> next;
    for (const QVariant& v : list)
        if (std::optional<MessageRecord> r = MessageRecord::read(v))
            next << *r;
    const auto it = m_messages.constFind(conversationId);
    bool same = it != m_messages.constEnd() && it->size() == next.size();
    for (qsizetype i = 0; same && i < next.size(); ++i)
        same = it->at(i).fields == next.at(i).fields;
    if (same)
        return false;
    m_messages.insert(conversationId, next);
    emit messagesChanged(conversationId);
    for (ConversationRecord& c : m_conversations) {
        if (c.id == conversationId && followNewest(c)) {
            emit conversationsChanged({conversationId});
            break;
        }
    }
    return true;
}

void ConversationsStore::clear() {
    const bool had = m_hasList || !m_messages.isEmpty();
    QStringList ids;
    for (const ConversationRecord& c : std::as_const(m_conversations))
        ids << c.id;
    const QStringList opened = m_messages.keys();
    m_conversations.clear();
    m_messages.clear();
    m_hasList = false;
    for (const QString& id : opened)
        emit messagesChanged(id);
    if (had)
        emit conversationsChanged(ids);
}
