/*
 * Holds the account's conversations and their messages in memory and signals what changed. Lists
 * from the server enter through takeConversations and takeMessages, which compare them with what
 * is held; lines written here enter through addOutgoing and are then marked, confirmed or dropped
 * by their request key. In each message list the pending lines form the tail, and most methods
 * find the border by walking back from the end. m_announcedUntil keeps, per conversation, the time
 * up to which messages count as announced, so that both ways in do not report the same one twice.
 */
#include "messaging/values/conversations_store.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>

#include "services/account_scope.h"

#include "services/record_readers.h"

namespace messages {

QDateTime readInstant(const QVariant& value) {
    if (value.typeId() != QMetaType::QString)
        return {};
    QString text = value.toString().trimmed();
    // A date takes ten characters, so index 10 is where the time is split off; a blank there
    // becomes the ISO "T". Text that cannot be parsed gives an invalid time.
    if (text.size() > 10 && text.at(10) == QLatin1Char(' '))
        text[10] = QLatin1Char('T');
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

// Empty texts, false flags and absent optionals are left out, so a missing key stands for them. An
// optional that holds an empty string is still written.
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
    // The application object owns the store and deletes it; QPointer then turns null, so a later
    // call makes a new store instead of returning a dangling pointer.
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

// Changes only the entry passed in and returns true if it did, which tells callers whether to
// signal. The message must be strictly later than the preview, so an equal time changes nothing.
bool ConversationsStore::followNewest(ConversationRecord& entry) const {
    const QList<MessageRecord>& list = messages(entry.id);
    qsizetype last = list.size() - 1;
    while (last >= 0 && list.at(last).pending) --last;   // a line not yet stored is no preview
    if (last < 0)
        return false;
    const MessageRecord& newest = list.at(last);
    if (!newest.createdAt.isValid() || (entry.lastMessageTime.isValid() && newest.createdAt <= entry.lastMessageTime))
        return false;
    entry.lastMessage = newest.type == u"text" ? newest.content : QStringLiteral("📎 ") + newest.content;
    entry.lastMessageTime = newest.createdAt;
    entry.lastMessageSender = newest.senderId.isEmpty() ? std::nullopt : std::optional<QString>(newest.senderId);
    return true;
}

// The reference points into m_messages or to a shared empty list, so it must not be kept across a
// change of that conversation's messages.
const QList<MessageRecord>& ConversationsStore::messages(const QString& conversationId) const {
    static const QList<MessageRecord> none;
    const auto it = m_messages.constFind(conversationId);
    return it == m_messages.constEnd() ? none : *it;
}

QList<MessageRecord> ConversationsStore::outgoing(const QString& conversationId) const {
    const QList<MessageRecord>& list = messages(conversationId);
    qsizetype first = list.size();
    while (first > 0 && list.at(first - 1).pending) --first;
    return list.mid(first);
}

void ConversationsStore::announceNewer(const QString& conversationId, const QString& sender, const QString& preview,
                                       const QDateTime& at) {
    // A message at or before the mark is dropped, so the same time is not announced twice. Without
    // a valid time it is announced and the mark stays where it was.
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
    // These pointers lead into m_conversations and are good only until it is replaced below.
    // Entries found in the new list are taken out, so what remains are the conversations that have
    // gone.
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
        // For news the mark is left alone, because announceNewer raises it and would drop a
        // message the mark already covers. Otherwise a newer time raises it silently: with the
        // first list, without a sender, or when the time held is unchanged.
        if (m_hasList && newer && c.lastMessageSender && (!old || old->lastMessageTime != c.lastMessageTime))
            news << &c;
        else if (newer)
            until = c.lastMessageTime;
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        changed << it.key();
    const bool first = !m_hasList;
    // Copied, not moved: the pointers in news lead into next, which keeps its data alive while
    // slots of the signals below may change m_conversations.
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
    const QList<MessageRecord>& held = messages(conversationId);
    qsizetype serverCount = held.size();
    while (serverCount > 0 && held.at(serverCount - 1).pending) --serverCount;
    const bool known = m_loaded.contains(conversationId);
    // A first load never counts as the same, so even an empty list is recorded as loaded and
    // signalled.
    bool same = known && serverCount == next.size();
    for (qsizetype i = 0; same && i < next.size(); ++i)
        same = held.at(i) == next.at(i);
    if (same)
        return false;
    // The newest message of someone else that was not held before.
    const MessageRecord* news = nullptr;
    if (known) {
        QSet<qint64> ids;
        ids.reserve(serverCount);
        for (qsizetype i = 0; i < serverCount; ++i)
            ids.insert(held.at(i).id);
        for (const MessageRecord& m : std::as_const(next))
            if (!m.own && m.id != 0 && !ids.contains(m.id)) news = &m;
    }
    QDateTime newest;
    for (const MessageRecord& m : std::as_const(next))
        if (m.createdAt.isValid() && (!newest.isValid() || m.createdAt > newest)) newest = m.createdAt;
    // The lines still on their way stay after the server's, in their order.
    next.append(held.mid(serverCount));
    // held refers to the list replaced here, so its pending tail had to be copied before.
    m_messages.insert(conversationId, next);
    m_loaded.insert(conversationId);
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
    // Raised after announceNewer, which would otherwise find the arrival already covered. Own
    // messages count too.
    QDateTime& until = m_announcedUntil[conversationId];
    if (newest.isValid() && (!until.isValid() || newest > until)) until = newest;
    return true;
}

// Does not mark the conversation as loaded, so the server's first list still counts as a first
// load.
void ConversationsStore::addOutgoing(const QString& conversationId, MessageRecord entry) {
    entry.pending = true;
    entry.sendFailed = false;
    if (entry.clientKey.isEmpty()) entry.clientKey = entry.requestKey;
    m_messages[conversationId].append(std::move(entry));
    emit messagesChanged(conversationId);
}

namespace {
// The pending line under `key`, looked for from the end where such lines stand; -1: none.
qsizetype pendingAt(const QList<MessageRecord>& list, const QString& key) {
    // Stops at the first line that is not pending, so a confirmed line is not found and confirming
    // it again does nothing.
    for (qsizetype i = list.size() - 1; i >= 0 && list.at(i).pending; --i)
        if (list.at(i).requestKey == key) return i;
    return -1;
}
}  // namespace

void ConversationsStore::markOutgoing(const QString& conversationId, const QString& key, bool failed) {
    const auto it = m_messages.find(conversationId);
    if (it == m_messages.end()) return;
    const qsizetype at = pendingAt(*it, key);
    if (at < 0 || it->at(at).sendFailed == failed) return;
    (*it)[at].sendFailed = failed;
    emit messagesChanged(conversationId);
}

void ConversationsStore::confirmOutgoing(const QString& conversationId, const QString& key, qint64 serverId,
                                         const QString& fileUrl) {
    const auto it = m_messages.find(conversationId);
    if (it == m_messages.end()) return;
    QList<MessageRecord>& list = *it;
    const qsizetype at = pendingAt(list, key);
    if (at < 0) return;
    const QString clientKey = list.at(at).clientKey;
    if (serverId != 0) m_sentKeys.insert(serverId, clientKey);
    // A poll may have brought it already: that one stands for it, known by the same key.
    qsizetype there = -1;
    for (qsizetype i = 0; serverId != 0 && i < list.size(); ++i)
        if (!list.at(i).pending && list.at(i).id == serverId) there = i;
    if (there >= 0) {
        list[there].clientKey = clientKey;
        list.removeAt(at);
    } else {
        // It becomes the server's newest, before the lines still pending.
        MessageRecord sent = list.takeAt(at);
        sent.pending = false;
        sent.sendFailed = false;
        sent.requestKey.clear();
        sent.localFilePath.clear();
        sent.id = serverId;
        if (!fileUrl.isEmpty()) sent.fileUrl = fileUrl;
        // With 10, 11, A, B held, where A and B are pending, confirming B as 12 gives 10, 11, 12,
        // A. The pending lines thus remain the tail.
        qsizetype firstPending = list.size();
        while (firstPending > 0 && list.at(firstPending - 1).pending) --firstPending;
        list.insert(firstPending, std::move(sent));
    }
    emit messagesChanged(conversationId);
    for (ConversationRecord& c : m_conversations) {
        if (c.id == conversationId && followNewest(c)) {
            emit conversationsChanged({conversationId});
            break;
        }
    }
}

// The list of conversations needs no signal, since followNewest does not take a preview from
// pending lines.
void ConversationsStore::dropOutgoing(const QString& conversationId, const QString& key) {
    const auto it = m_messages.find(conversationId);
    if (it == m_messages.end()) return;
    const qsizetype at = pendingAt(*it, key);
    if (at < 0) return;
    it->removeAt(at);
    emit messagesChanged(conversationId);
}

// The ids are collected first and the signals sent last, so listeners find the store already
// empty. With m_hasList false again, the next list is treated as a first one and announces
// nothing.
void ConversationsStore::clear() {
    const bool had = m_hasList || !m_messages.isEmpty();
    QStringList ids;
    for (const ConversationRecord& c : std::as_const(m_conversations))
        ids << c.id;
    const QStringList opened = m_messages.keys();
    m_conversations.clear();
    m_messages.clear();
    m_loaded.clear();
    m_sentKeys.clear();
    m_announcedUntil.clear();
    m_hasList = false;
    for (const QString& id : opened)
        emit messagesChanged(id);
    if (had)
        emit conversationsChanged(ids);
}
