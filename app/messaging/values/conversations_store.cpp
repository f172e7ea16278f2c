#include "messaging/values/conversations_store.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>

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

QList<MessageRecord> ConversationsStore::messages(const QString& conversationId) const {
    QList<MessageRecord> list = m_messages.value(conversationId);
    const auto out = m_outgoing.constFind(conversationId);
    if (out != m_outgoing.constEnd()) list.append(*out);
    return list;
}

void ConversationsStore::announceNewer(const QString& conversationId, const QString& sender, const QString& preview,
                                       const QDateTime& at) {
    QDateTime& until = m_announcedUntil[conversationId];
    if (at.isValid() && until.isValid() && at <= until) return;
    if (at.isValid()) until = at;
    emit messageArrived(conversationId, sender, preview);
}

namespace {
QString arrivalPreview(const MessageRecord& m) {
    return m.type == u"text" ? m.content : QStringLiteral("📎 ") + m.content;
}
}  // namespace

void ConversationsStore::takeConversations(QList<ConversationRecord> entries) {
    QList<ConversationRecord> next = std::move(entries);
    for (ConversationRecord& r : next)
        followNewest(r);
    QStringList changed;
    QHash<QString, const ConversationRecord*> before;
    for (const ConversationRecord& c : std::as_const(m_conversations))
        before.insert(c.id, &c);
    // What is newer than anything held or announced of a conversation is news; a first list
    // only says where the news starts.
    QList<const ConversationRecord*> news;
    for (const ConversationRecord& c : std::as_const(next)) {
        const ConversationRecord* old = before.take(c.id);
        if (!old || *old != c)
            changed << c.id;
        if (!c.lastMessageTime.isValid()) continue;
        QDateTime& until = m_announcedUntil[c.id];
        const bool newer = !until.isValid() || c.lastMessageTime > until;
        if (m_hasList && newer && c.lastMessageSender && (!old || old->lastMessageTime != c.lastMessageTime))
            news << &c;
        else if (newer)
            until = c.lastMessageTime;
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        changed << it.key();
    const bool first = !m_hasList;
    m_conversations = next;
    m_hasList = true;
    if (!changed.isEmpty() || first)
        emit conversationsChanged(changed);
    for (const ConversationRecord* c : std::as_const(news))
        announceNewer(c->id, *c->lastMessageSender, c->lastMessage.value_or(QString()), c->lastMessageTime);
}

bool ConversationsStore::takeMessages(const QString& conversationId, QList<MessageRecord> list) {
    QList<MessageRecord> next = std::move(list);
    // A line sent from here keeps the key its row is known by.
    if (!m_sentKeys.isEmpty())
        for (MessageRecord& m : next)
            if (const auto key = m_sentKeys.constFind(m.id); m.id != 0 && key != m_sentKeys.constEnd()) m.clientKey = *key;
    const auto it = m_messages.constFind(conversationId);
    const bool known = it != m_messages.constEnd();
    bool same = known && it->size() == next.size();
    for (qsizetype i = 0; same && i < next.size(); ++i)
        same = it->at(i) == next.at(i);
    if (same)
        return false;
    // The newest message of someone else that was not held before.
    const MessageRecord* news = nullptr;
    if (known) {
        QSet<qint64> held;
        held.reserve(it->size());
        for (const MessageRecord& m : *it)
            held.insert(m.id);
        for (const MessageRecord& m : std::as_const(next))
            if (!m.own && m.id != 0 && !held.contains(m.id)) news = &m;
    }
    QDateTime newest;
    for (const MessageRecord& m : std::as_const(next))
        if (m.createdAt.isValid() && (!newest.isValid() || m.createdAt > newest)) newest = m.createdAt;
    m_messages.insert(conversationId, next);
    emit messagesChanged(conversationId);
    for (ConversationRecord& c : m_conversations) {
        if (c.id == conversationId && followNewest(c)) {
            emit conversationsChanged({conversationId});
            break;
        }
    }
    if (news) {
        const MessageRecord arrived = *news;
        announceNewer(conversationId, arrived.senderId, arrivalPreview(arrived), arrived.createdAt);
    }
    QDateTime& until = m_announcedUntil[conversationId];
    if (newest.isValid() && (!until.isValid() || newest > until)) until = newest;
    return true;
}

void ConversationsStore::addOutgoing(const QString& conversationId, MessageRecord entry) {
    entry.pending = true;
    entry.sendFailed = false;
    if (entry.clientKey.isEmpty()) entry.clientKey = entry.requestKey;
    m_outgoing[conversationId].append(std::move(entry));
    emit messagesChanged(conversationId);
}

void ConversationsStore::markOutgoing(const QString& conversationId, const QString& key, bool failed) {
    const auto it = m_outgoing.find(conversationId);
    if (it == m_outgoing.end()) return;
    for (MessageRecord& m : *it) {
        if (m.requestKey != key) continue;
        if (m.sendFailed == failed) return;
        m.sendFailed = failed;
        emit messagesChanged(conversationId);
        return;
    }
}

void ConversationsStore::confirmOutgoing(const QString& conversationId, const QString& key, qint64 serverId,
                                         const QString& fileUrl) {
    const auto it = m_outgoing.find(conversationId);
    if (it == m_outgoing.end()) return;
    for (qsizetype i = 0; i < it->size(); ++i) {
        if (it->at(i).requestKey != key) continue;
        MessageRecord sent = it->takeAt(i);
        if (it->isEmpty()) m_outgoing.erase(it);
        sent.pending = false;
        sent.sendFailed = false;
        sent.requestKey.clear();
        sent.localFilePath.clear();
        sent.id = serverId;
        if (!fileUrl.isEmpty()) sent.fileUrl = fileUrl;
        if (serverId != 0) m_sentKeys.insert(serverId, sent.clientKey);
        QList<MessageRecord>& held = m_messages[conversationId];
        // A poll may have brought it already.
        bool there = false;
        for (MessageRecord& m : held) {
            if (serverId != 0 && m.id == serverId) {
                m.clientKey = sent.clientKey;
                there = true;
                break;
            }
        }
        if (!there) held.append(sent);
        emit messagesChanged(conversationId);
        for (ConversationRecord& c : m_conversations) {
            if (c.id == conversationId && followNewest(c)) {
                emit conversationsChanged({conversationId});
                break;
            }
        }
        return;
    }
}

void ConversationsStore::dropOutgoing(const QString& conversationId, const QString& key) {
    const auto it = m_outgoing.find(conversationId);
    if (it == m_outgoing.end()) return;
    for (qsizetype i = 0; i < it->size(); ++i) {
        if (it->at(i).requestKey != key) continue;
        it->removeAt(i);
        if (it->isEmpty()) m_outgoing.erase(it);
        emit messagesChanged(conversationId);
        return;
    }
}

void ConversationsStore::clear() {
    const bool had = m_hasList || !m_messages.isEmpty();
    QStringList ids;
    for (const ConversationRecord& c : std::as_const(m_conversations))
        ids << c.id;
    QStringList opened = m_messages.keys();
    for (const QString& id : m_outgoing.keys())
        if (!opened.contains(id)) opened << id;
    m_conversations.clear();
    m_messages.clear();
    m_outgoing.clear();
    m_sentKeys.clear();
    m_announcedUntil.clear();
    m_hasList = false;
    for (const QString& id : opened)
        emit messagesChanged(id);
    if (had)
        emit conversationsChanged(ids);
}
