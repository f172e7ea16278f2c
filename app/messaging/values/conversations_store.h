#pragma once

#include <optional>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace messages {

struct MessageRecord {
    qint64 id = 0;
    QString senderId;        // text form of sender_id
    QString content;
    QString type;            // "text", "image", "pdf" …
    QDateTime createdAt;     // invalid when the server sent none that reads
    QVariantMap fields;      // the server's record, every key

    static std::optional<MessageRecord> read(const QVariant& value);
};

struct ConversationRecord {
    QString id;              // conversation_id: the partner's user name, "group:<id>" or the assistant
    QString partner;         // other_user_username
    QString lastMessage;
    QDateTime lastMessageTime;
    QVariantMap fields;      // the server's entry, every key; the preview keys follow the newest message

    static std::optional<ConversationRecord> read(const QVariant& value);
};

}  // namespace messages

// The one owner of the signed-in user's conversations and of the messages of those opened. The
// list's reply and every conversation's reply come here; the list and an open conversation draw
// from here, so a message read in the open conversation is the list row's preview at once.
class ConversationsStore : public QObject {
    Q_OBJECT
public:
    static ConversationsStore* instance();

    QList<messages::ConversationRecord> conversations() const { return m_conversations; }
    bool hasList() const { return m_hasList; }
    std::optional<messages::ConversationRecord> conversation(const QString& id) const;
    QList<messages::MessageRecord> messages(const QString& conversationId) const { return m_messages.value(conversationId); }
    bool hasMessages(const QString& conversationId) const { return m_messages.contains(conversationId); }

    // The list reply's entries, as the server sent them (before the device's hidden filter). A
    // preview older than a message this store already holds keeps the newer message.
    void takeConversations(const QVariantList& entries);
    // A conversation's messages reply, oldest first. True when they differ from those held.
    bool takeMessages(const QString& conversationId, const QVariantList& list);
    void clear();

signals:
    void conversationsChanged(const QStringList& ids);
    void messagesChanged(const QString& conversationId);

private:
    using QObject::QObject;
    // The entry's preview from the newest held message when that is newer than the entry's own.
    bool followNewest(messages::ConversationRecord& entry) const;

    QList<messages::ConversationRecord> m_conversations;
    QHash<QString, QList<messages::MessageRecord>> m_messages;
    bool m_hasList = false;
};
