#include "messaging/values/conversations_store.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include "account/values/account_scope.h"

#include "services/record_readers.h"

namespace messages {

QDateTime readInstant(const QVariant& value) {
    if (value.typeId() != QMetaType::QString)
        return {};
    QString text = value.toString().trimmed();
    if (text.size() > 10 && text.at(10) == QLatin1Char(' '))
        text[10] = QLatin1Char('T');
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

QByteArray ConversationRecord::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("conversation_id"), id);
    if (!username.isEmpty())
        o.insert(QStringLiteral("other_user_username"), username);
    if (name)
        o.insert(QStringLiteral("other_user_name"), *name);
    if (profileImage)
        o.insert(QStringLiteral("profile_image"), *profileImage);
    if (role)
        o.insert(QStringLiteral("user_role"), *role);
    if (!type.isEmpty())
        o.insert(QStringLiteral("conversation_type"), type);
    if (chatbot)
        o.insert(QStringLiteral("is_chatbot"), true);
    if (group)
        o.insert(QStringLiteral("is_group"), true);
    if (unread)
        o.insert(QStringLiteral("has_unread"), true);
    if (lastMessage)
        o.insert(QStringLiteral("last_message"), *lastMessage);
    if (lastMessageTime.isValid())
        o.insert(QStringLiteral("last_message_time"), lastMessageTime.toString(Qt::ISODateWithMs));
    if (lastMessageSender)
        o.insert(QStringLiteral("last_message_sender"), *lastMessageSender);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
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
    entry.lastMessageSender = newest.senderId.isEmpty() ? std::nullopt : std::optional<QString>(newest.senderId);
    return true;
}

void ConversationsStore::takeConversations(QList<ConversationRecord> entries) {
    QList<ConversationRecord> next = std::move(entries);
    for (ConversationRecord& r : next)
        followNewest(r);
    QStringList changed;
    QHash<QString, const ConversationRecord*> before;
    for (const ConversationRecord& c : std::as_const(m_conversations))
        before.insert(c.id, &c);
    for (const ConversationRecord& c : std::as_const(next)) {
        const ConversationRecord* old = before.take(c.id);
        if (!old || *old != c)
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

bool ConversationsStore::takeMessages(const QString& conversationId, QList<MessageRecord> list) {
    const QList<MessageRecord> next = std::move(list);
    const auto it = m_messages.constFind(conversationId);
    bool same = it != m_messages.constEnd() && it->size() == next.size();
    for (qsizetype i = 0; same && i < next.size(); ++i)
        same = it->at(i) == next.at(i);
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
