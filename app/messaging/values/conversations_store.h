#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>

namespace messages {

// An ISO-8601 instant given as text, with a space or a "T" before the time and with or without a
// zone (without one it is local time); invalid when the value is no text or does not parse.
QDateTime readInstant(const QVariant& value);

// One message of a conversation, read once from the server's record (the readers of this file's
// records live at the API seam, services/messaging_records.cpp). The client's own entries
// (sent and not yet confirmed) carry the pending part.
struct MessageRecord {
    qint64 id = 0;           // id or message_id; 0: none given
    QString senderId;        // text form of sender_id (or sender)
    QString content;
    bool hasContent = false; // content was given (it may be empty)
    QString type;            // message_type: "text", "image", "pdf" …
    QDateTime createdAt;     // invalid when the server sent none that reads
    bool own = false;        // sender_id is given and is current_user_id
    QString fileUrl;         // file_url, else fileUrl
    // The client's entry until the server confirms it.
    bool pending = false;
    bool sendFailed = false; // pending and its last try failed: it waits for a retry
    QString requestKey;      // the send's idempotency key, the entry's identity while pending
    QString localFilePath;   // the picked file, shown until the upload is done
    QString clientKey;       // the key it was sent under, kept once confirmed: its row stays the same row

    static std::optional<MessageRecord> read(const QVariant& value);
    bool operator==(const MessageRecord&) const = default;
};

// One entry of the conversation list.
struct ConversationRecord {
    QString id;              // conversation_id: the partner's user name, "group:<id>" or the assistant
    QString partner;         // other_user_username, else the id
    QString username;        // other_user_username as given ("" when absent)
    std::optional<QString> name;   // other_user_name
    std::optional<QString> profileImage;
    std::optional<QString> role;   // user_role; "" when given but not text
    QString type;            // conversation_type
    bool chatbot = false;    // is_chatbot, the JSON value true only
    bool group = false;      // is_group true, conversation_type "group" or a "group:" id
    bool unread = false;     // has_unread, the JSON value true only
    std::optional<QString> lastMessage;        // follows the newest message held
    QDateTime lastMessageTime;
    std::optional<QString> lastMessageSender;

    bool deliveryService() const { return type == u"driver" || type == u"movanta"; }
    static std::optional<ConversationRecord> read(const QVariant& value);
    // The entry as the server's JSON object, read back by read() (the device's copy of the list).
    QByteArray toJson() const;
    // A cached entry's text read back; throws FormatException when it is not a JSON object.
    static std::optional<ConversationRecord> readCached(const QString& text);
    bool operator==(const ConversationRecord&) const = default;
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
    // The conversation as its views show it: the server's messages, then the lines sent from
    // here that it has not confirmed yet, in the order they were written. Views read it in place
    // (a copy they kept would make every change here copy the whole conversation).
    const QList<messages::MessageRecord>& messages(const QString& conversationId) const;
    // The lines written here and not confirmed (sending, or failed and waiting for a retry).
    QList<messages::MessageRecord> outgoing(const QString& conversationId) const;
    // The server's list of the conversation came at least once.
    bool hasMessages(const QString& conversationId) const { return m_loaded.contains(conversationId); }

    // The list reply's entries, as the server sent them (before the device's hidden filter). A
    // preview older than a message this store already holds keeps the newer message.
    void takeConversations(QList<messages::ConversationRecord> entries);
    // A conversation's messages reply, oldest first. True when they differ from those held.
    bool takeMessages(const QString& conversationId, QList<messages::MessageRecord> list);

    // A line written here, pending under its request key, after the others written before it.
    void addOutgoing(const QString& conversationId, messages::MessageRecord entry);
    // The waiting line under `key`: its try failed (it waits for a retry), or it is tried again.
    void markOutgoing(const QString& conversationId, const QString& key, bool failed);
    // The server stored the line: it becomes the server's message `serverId` (with its file's
    // address for a file), in the place of the server's list, and keeps its row.
    void confirmOutgoing(const QString& conversationId, const QString& key, qint64 serverId, const QString& fileUrl = {});
    void dropOutgoing(const QString& conversationId, const QString& key);
    void clear();

signals:
    void conversationsChanged(const QStringList& ids);
    void messagesChanged(const QString& conversationId);
    // A message of someone else that this store had not held, in a conversation it had heard of
    // before (a first load announces nothing). From a conversation's reply or from the list's
    // newer preview; the same message from both is announced once.
    void messageArrived(const QString& conversationId, const QString& sender, const QString& preview);

private:
    using QObject::QObject;
    // The entry's preview from the newest held message when that is newer than the entry's own.
    bool followNewest(messages::ConversationRecord& entry) const;
    void announceNewer(const QString& conversationId, const QString& sender, const QString& preview, const QDateTime& at);

    QList<messages::ConversationRecord> m_conversations;
    // Per conversation: the server's messages, then the pending lines written here.
    QHash<QString, QList<messages::MessageRecord>> m_messages;
    QSet<QString> m_loaded;
    QHash<qint64, QString> m_sentKeys;            // server id of a line sent from here → its key
    QHash<QString, QDateTime> m_announcedUntil;   // per conversation: the newest message announced or held
    bool m_hasList = false;
};
