// What a message, a conversation entry, a blocked or found user and an assistant entry read as:
// the key spellings the server uses, numbers as text, flags only as the JSON value true, and
// values of the wrong kind.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "messaging/values/assistant_answers.h"
#include "messaging/values/conversations_store.h"
#include "messaging/values/user_records.h"
#include "services/api_service.h"
#include "services/messaging_api.h"

using messages::ConversationRecord;
using messages::MessageRecord;

namespace {
// Stands in for an absent optional, so that "absent" and "given but empty" stay two different
// expectations in a plain QString column. No row may use "-" as a real value, as it would read as
// absent.
const QString kNone = QStringLiteral("-");   // a column's "not given"

// A valid QVariant holding nullptr, the form Qt gives a JSON null when it turns a document into
// variants. A default QVariant() would be invalid instead and would test a different case from a
// key that is there with a null value.
QVariant null() { return QVariant::fromValue(nullptr); }
// Turns an optional into the text its column holds: no value becomes "-", while an empty string
// stays empty.
QString orNone(const std::optional<QString>& text) { return text.value_or(kNone); }
// Wraps a body as a 200 reply of type JSON. Status and type are the same in every row, so a
// differing result can only come from the body.
ApiReply replyWith(const QByteArray& body) {
    ApiReply r;
    r.status = 200;
    r.body = body;
    r.contentType = "application/json";
    return r;
}
// Makes a time comparable as text whatever zone it was read in. Qt::ISODate writes no
// milliseconds, so 10:00:00.250Z comes out as 10:00:00Z and the fraction is not checked here.
QString instant(const QDateTime& t) { return t.isValid() ? t.toUTC().toString(Qt::ISODate) : kNone; }
}  // namespace

// Most tests are tables: QtTest runs a slot such as message() once for each row that
// message_data() adds. QFETCH and QTEST find a column by its name, while the values of a row go in
// by position, so a new column needs a value in the same place in every row.
class TestMessagingRecords : public QObject {
    Q_OBJECT
private slots:
    void message_data() {
        QTest::addColumn<QVariant>("record");
        QTest::addColumn<bool>("read");
        // Values must have exactly the column's type, as QtTest does not convert them. A plain 17
        // would be an int and be refused, hence qint64(17) in the rows. String literals are the
        // exception and go in as QString.
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("content");   // kNone: not given
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("own");
        QTest::addColumn<QString>("fileUrl");
        QTest::addColumn<QString>("createdAt");   // UTC, kNone: none that reads

        // The id "17" becomes the number 17 and the sender 7 becomes the text "7". The message is
        // own because the sender is compared with current_user_id as text: the number 7 and the
        // text "7" match.
        QTest::newRow("the server's message, numbers as text")
            << QVariant(QVariantMap{{"id", "17"}, {"sender_id", 7}, {"current_user_id", "7"}, {"content", "Hi"},
                                    {"message_type", "text"}, {"created_at", "2025-03-05T10:00:00Z"}})
            << true << qint64(17) << "7" << "Hi" << "text" << true << "" << "2025-03-05T10:00:00Z";
        // The id comes from message_id because id is absent. A missing message_type gives "text",
        // and missing content is not the same as empty content. The time has a space in place of
        // the T and still reads.
        QTest::newRow("other spellings: message_id, sender; a partner's message")
            << QVariant(QVariantMap{{"message_id", 5}, {"sender", "anna"}, {"sender_id", "anna"}, {"current_user_id", "mia"},
                                    {"created_at", "2025-03-05 10:00:00.250Z"}})
            << true << qint64(5) << "anna" << kNone << "text" << false << "" << "2025-03-05T10:00:00Z";
        // The sender's name falls back to sender, but ownership rests on sender_id alone. Both
        // names are "mia" here and the message is still not own.
        QTest::newRow("sender only as sender is no own message")
            << QVariant(QVariantMap{{"id", 1}, {"sender", "mia"}, {"current_user_id", "mia"}})
            << true << qint64(1) << "mia" << kNone << "text" << false << "" << kNone;
        // Here sender_id is null and current_user_id is absent. Two missing values must not count
        // as equal, or every message without a sender would appear as the user's own.
        QTest::newRow("no sender is nobody's own message")
            << QVariant(QVariantMap{{"id", 4}, {"sender_id", null()}}) << true << qint64(4) << "" << kNone << "text" << false
            << "" << kNone;
        QTest::newRow("nulls: no id, the text type, no content")
            << QVariant(QVariantMap{{"id", null()}, {"message_type", null()}, {"content", null()}, {"created_at", null()}})
            << true << qint64(0) << "" << kNone << "text" << false << "" << kNone;
        // A given id decides even when it is unusable: 17.5 is no whole number, so the id is 0,
        // and the 3 under message_id is not taken in its place.
        QTest::newRow("an id with a fraction, an id as integer text")
            << QVariant(QVariantMap{{"id", 17.5}, {"message_id", 3}}) << true << qint64(0) << "" << kNone << "text" << false
            << "" << kNone;
        // Text that spells a whole number as a decimal still counts as whole, so "17.0" gives 17,
        // unlike 17.5 above.
        QTest::newRow("id 17.0 as text") << QVariant(QVariantMap{{"id", "17.0"}}) << true << qint64(17) << "" << kNone << "text"
                                          << false << "" << kNone;
        // Both spellings are given and file_url wins. The content is expected as "" and not as
        // kNone, because an empty text that was sent counts as given.
        QTest::newRow("file_url before fileUrl")
            << QVariant(QVariantMap{{"message_type", "pdf"}, {"content", ""}, {"file_url", "/uploads/a.pdf"}, {"fileUrl", "b.pdf"}})
            << true << qint64(0) << "" << "" << "pdf" << false << "/uploads/a.pdf" << kNone;
        // The fallback depends on the kind of value and not just on the key being there: file_url
        // holds a list, so the search goes on to fileUrl.
        QTest::newRow("a file_url that is no text leaves fileUrl")
            << QVariant(QVariantMap{{"message_type", "image"}, {"file_url", QVariantList{1}}, {"fileUrl", "uploads/p.png"}})
            << true << qint64(0) << "" << kNone << "image" << false << "uploads/p.png" << kNone;
        // A bad time costs only the time. The record is still read with id 2, and createdAt is
        // left invalid.
        QTest::newRow("times that do not read")
            << QVariant(QVariantMap{{"id", 2}, {"created_at", "yesterday"}}) << true << qint64(2) << "" << kNone << "text" << false
            << "" << kNone;
        // A number is not taken as seconds since the epoch; only text is read as a time.
        QTest::newRow("a time as a number") << QVariant(QVariantMap{{"id", 2}, {"created_at", 1700000000}}) << true << qint64(2)
                                             << "" << kNone << "text" << false << "" << kNone;
        // With read false, the remaining values only fill the columns, since message() stops
        // before it looks at them.
        QTest::newRow("not an object") << QVariant(QStringLiteral("hello")) << false << qint64(0) << "" << kNone << "" << false
                                       << "" << kNone;
        QTest::newRow("a list") << QVariant(QVariantList{QVariantMap{{"id", 1}}}) << false << qint64(0) << "" << kNone << ""
                                << false << "" << kNone;
    }
    void message() {
        QFETCH(QVariant, record);
        QFETCH(bool, read);
        const std::optional<MessageRecord> m = MessageRecord::read(record);
        QCOMPARE(m.has_value(), read);
        // Rows that expect no record end here. Going on would dereference an empty optional.
        if (!m) return;
        QTEST(m->id, "id");
        QTEST(m->senderId, "sender");
        // The flag is asked before the text, so that content sent as "" and content not sent give
        // different results, "" and "-".
        QTEST(m->hasContent ? m->content : kNone, "content");
        QTEST(m->type, "type");
        QTEST(m->own, "own");
        QTEST(m->fileUrl, "fileUrl");
        QTEST(instant(m->createdAt), "createdAt");
        // What only the client marks is never read from the server.
        QVERIFY(!m->pending);
    }

    // A record from the server may carry keys that look like the client's own marks. All three
    // must be ignored: otherwise a received message could show as still being sent, or point at a
    // file on this device.
    void pendingMarksAreNotRead() {
        const auto m = MessageRecord::read(QVariantMap{{"id", 1}, {"isPending", true}, {"client_request_id", "k"},
                                                       {"local_file_path", "/etc/passwd"}});
        QVERIFY(m);
        QVERIFY(!m->pending);
        QVERIFY(m->requestKey.isEmpty());
        QVERIFY(m->localFilePath.isEmpty());
    }

    // The optional texts use kNone for "not given", while id and partner are plain strings.
    // "delivery" has no field behind it in this test; it is the result of deliveryService().
    void conversation_data() {
        QTest::addColumn<QVariant>("record");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("partner");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("image");
        QTest::addColumn<bool>("chatbot");
        QTest::addColumn<bool>("group");
        QTest::addColumn<bool>("unread");
        QTest::addColumn<bool>("delivery");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("lastTime");
        QTest::addColumn<QString>("lastSender");

        QTest::newRow("the server's entry")
            << QVariant(QVariantMap{{"conversation_id", "anna"}, {"other_user_username", "anna"}, {"other_user_name", "Anna Field"},
                                    {"user_role", "buyer"}, {"profile_image", "/p.png"}, {"has_unread", true},
                                    {"last_message", "Hi"}, {"last_message_time", "2025-03-05T10:00:00Z"},
                                    {"last_message_sender", "anna"}})
            << true << "anna" << "anna" << "Anna Field" << "buyer" << "/p.png" << false << false << true << false << "Hi"
            << "2025-03-05T10:00:00Z" << "anna";
        // The fallback works both ways. Without conversation_id the user name "ben" becomes the
        // id, and in the next row, without a user name, the id 42 becomes the partner, both as
        // text.
        QTest::newRow("no conversation_id: the user name is the key")
            << QVariant(QVariantMap{{"other_user_username", "ben"}, {"last_message_time", "2025-03-05 11:30:00Z"}})
            << true << "ben" << "ben" << kNone << kNone << kNone << false << false << false << false << kNone
            << "2025-03-05T11:30:00Z" << kNone;
        QTest::newRow("the key as a number") << QVariant(QVariantMap{{"conversation_id", 42}}) << true << "42" << "42" << kNone
                                             << kNone << kNone << false << false << false << false << kNone << kNone << kNone;
        // A null user name counts as absent, so nothing is left to identify the entry and it is
        // not read, although it has a last message.
        QTest::newRow("neither key: no entry") << QVariant(QVariantMap{{"last_message", "x"}, {"other_user_username", null()}})
                                               << false << "" << "" << kNone << kNone << kNone << false << false << false
                                               << false << kNone << kNone << kNone;
        // Only the JSON value true sets a flag. "true", 1 and "yes" all leave it false, so a flag
        // sent in another form is off and not an error.
        QTest::newRow("flags as text or 1 are no flags")
            << QVariant(QVariantMap{{"conversation_id", "x"}, {"is_chatbot", "true"}, {"has_unread", 1}, {"is_group", "yes"}})
            << true << "x" << "x" << kNone << kNone << kNone << false << false << false << false << kNone << kNone << kNone;
        QTest::newRow("the assistant") << QVariant(QVariantMap{{"conversation_id", "zento"}, {"is_chatbot", true}}) << true
                                       << "zento" << "zento" << kNone << kNone << kNone << true << false << false << false
                                       << kNone << kNone << kNone;
        // A key starting with "group:" is enough to make a group, without a type or flag. The two
        // rows after this show that the type "group" or a true is_group is also enough on its own,
        // with keys that say nothing.
        QTest::newRow("a group by its key") << QVariant(QVariantMap{{"conversation_id", "group:3"}, {"other_user_name", "Co-op"}})
                                            << true << "group:3" << "group:3" << "Co-op" << kNone << kNone << false << true
                                            << false << false << kNone << kNone << kNone;
        QTest::newRow("a group by its type")
            << QVariant(QVariantMap{{"conversation_id", "7"}, {"conversation_type", "group"}}) << true << "7" << "7" << kNone
            << kNone << kNone << false << true << false << false << kNone << kNone << kNone;
        QTest::newRow("a group by its flag") << QVariant(QVariantMap{{"conversation_id", "8"}, {"is_group", true}}) << true << "8"
                                             << "8" << kNone << kNone << kNone << false << true << false << false << kNone
                                             << kNone << kNone;
        // The conversation type alone makes deliveryService() true, for this type and for "driver"
        // in the next row. Neither is a group.
        QTest::newRow("a delivery service")
            << QVariant(QVariantMap{{"conversation_id", "m1"}, {"conversation_type", "movanta"}}) << true << "m1" << "m1" << kNone
            << kNone << kNone << false << false << false << true << kNone << kNone << kNone;
        QTest::newRow("a driver") << QVariant(QVariantMap{{"conversation_id", "d1"}, {"conversation_type", "driver"}}) << true
                                  << "d1" << "d1" << kNone << kNone << kNone << false << false << false << true << kNone
                                  << kNone << kNone;
        // Null and a wrong kind differ for the role: null gives no role, while a list gives a role
        // that is there but empty. A last_message_time of "soon" leaves the time invalid and keeps
        // the entry.
        QTest::newRow("nulls are not given; a role that is no text is given empty")
            << QVariant(QVariantMap{{"conversation_id", "c"}, {"other_user_name", null()}, {"user_role", QVariantList{"x"}},
                                    {"profile_image", null()}, {"last_message", null()}, {"last_message_time", "soon"}})
            << true << "c" << "c" << kNone << "" << kNone << false << false << false << false << kNone << kNone << kNone;
        // An empty picture stays given, so "" and a missing picture can be told apart. The number
        // 12 as last message becomes the text "12".
        QTest::newRow("a null role is none; an empty picture is given")
            << QVariant(QVariantMap{{"conversation_id", "c"}, {"user_role", null()}, {"profile_image", ""}, {"last_message", 12}})
            << true << "c" << "c" << kNone << kNone << "" << false << false << false << false << "12" << kNone << kNone;
        QTest::newRow("not an object") << QVariant(QVariantList{}) << false << "" << "" << kNone << kNone << kNone << false
                                       << false << false << false << kNone << kNone << kNone;
    }
    // Besides checking the fields, this writes each readable entry out again and reads it back, so
    // every row of the table also tests the stored form.
    void conversation() {
        QFETCH(QVariant, record);
        QFETCH(bool, read);
        const std::optional<ConversationRecord> c = ConversationRecord::read(record);
        QCOMPARE(c.has_value(), read);
        if (!c) return;
        QTEST(c->id, "id");
        QTEST(c->partner, "partner");
        QTEST(orNone(c->name), "name");
        QTEST(orNone(c->role), "role");
        QTEST(orNone(c->profileImage), "image");
        QTEST(c->chatbot, "chatbot");
        QTEST(c->group, "group");
        QTEST(c->unread, "unread");
        QTEST(c->deliveryService(), "delivery");
        QTEST(orNone(c->lastMessage), "last");
        QTEST(instant(c->lastMessageTime), "lastTime");
        QTEST(orNone(c->lastMessageSender), "lastSender");
        // The device's copy of the list reads back as the same entry.
        const QJsonDocument doc = QJsonDocument::fromJson(c->toJson());
        // fromJson() gives a null document for text it cannot parse, and object() on that would be
        // empty. Checking here makes broken output fail at this point and not as a puzzling
        // mismatch below.
        QVERIFY(doc.isObject());
        // Both sides are optionals, so this fails if nothing is read back as well as if the entry
        // differs. The entry goes back through the same read() as a server record, so toJson() has
        // to write keys and kinds that read() accepts.
        QVERIFY(ConversationRecord::read(doc.object().toVariantMap()) == c);
        // The same text goes through the cache's own reader, which parses it itself and throws on
        // text that is no object.
        QVERIFY(ConversationRecord::readCached(QString::fromUtf8(c->toJson())) == c);
    }

    // A cached entry that is no object spoils the whole copy; an object without an id reads as none.
    void cachedConversation_data() {
        // Three outcomes need two columns: throws is true for a fault, and with throws false an id
        // of kNone means that an object was read but gave no entry.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<QString>("id");
        QTest::newRow("an entry") << R"({"conversation_id":"c7","other_user_username":"mia"})" << false << "c7";
        QTest::newRow("no id, the partner's name") << R"({"other_user_username":"mia"})" << false << "mia";
        // An empty object is well formed, so it gives no entry and no exception. Empty text, the
        // last row, is not JSON at all and throws.
        QTest::newRow("no id at all") << "{}" << false << kNone;
        QTest::newRow("a list") << "[1]" << true << kNone;
        // This is valid JSON, a string with its quotes, but not an object, so it throws just as
        // broken JSON does.
        QTest::newRow("a text") << R"("c7")" << true << kNone;
        QTest::newRow("not json") << "{conversation_id" << true << kNone;
        QTest::newRow("empty") << "" << true << kNone;
    }
    void cachedConversation() {
        QFETCH(QString, text);
        QFETCH(bool, throws);
        if (throws) {
            // Only a FormatException passes; another exception type, or none, fails the row. The
            // return then skips the second read, which would throw outside of any check.
            QVERIFY_THROWS_EXCEPTION(FormatException, ConversationRecord::readCached(text));
            return;
        }
        const std::optional<ConversationRecord> c = ConversationRecord::readCached(text);
        QTEST(c ? c->id : kNone, "id");
    }

    // A blocked user has two facts about the time: whether one was given, and what it reads as.
    // They are separate columns because a time can be given and still be unreadable.
    void blockedUser_data() {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("timeGiven");
        QTest::addColumn<QString>("blockedAt");
        QTest::newRow("named, blocked at a time")
            << QVariantMap{{"username", "green_farm"}, {"name", "Green Farm"}, {"blocked_at", "2025-03-01 09:00:00Z"}}
            << "green_farm" << "Green Farm" << true << "2025-03-01T09:00:00Z";
        QTest::newRow("no name: the user name") << QVariantMap{{"username", "ben"}, {"name", null()}} << "ben" << "ben" << false
                                                << kNone;
        // "soon" sets blockedAtGiven but leaves blockedAt invalid. The user name 12 becomes text,
        // and with no name given it serves as the name too.
        QTest::newRow("a time that does not read is still given")
            << QVariantMap{{"username", 12}, {"blocked_at", "soon"}} << "12" << "12" << true << kNone;
        QTest::newRow("a time as a number") << QVariantMap{{"username", "a"}, {"blocked_at", 5}} << "a" << "a" << true << kNone;
        // Empty text counts as no time at all, in contrast to "soon" and the number 5, which count
        // as given but unreadable.
        QTest::newRow("an empty time is none") << QVariantMap{{"username", "a"}, {"blocked_at", ""}} << "a" << "a" << false
                                               << kNone;
    }
    // read() returns a plain value and not an optional, so a blocked user is not turned away for
    // what its record lacks.
    void blockedUser() {
        QFETCH(QVariantMap, record);
        const messages::BlockedUser u = messages::BlockedUser::read(record);
        QTEST(u.username, "username");
        QTEST(u.name, "name");
        QTEST(u.blockedAtGiven, "timeGiven");
        QTEST(instant(u.blockedAt), "blockedAt");
    }

    void foundUser_data() {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("avatar");
        QTest::addColumn<bool>("business");
        QTest::newRow("a business with a picture")
            << QVariantMap{{"username", "greenfield"}, {"name", "Greenfield Foods"}, {"avatar", "/a.png"}, {"isBusiness", true}}
            << "greenfield" << "Greenfield Foods" << "/a.png" << true;
        // A null avatar gives no picture, and the absent name falls back to the user name.
        QTest::newRow("no name: the user name; no picture")
            << QVariantMap{{"username", "gregor"}, {"avatar", null()}} << "gregor" << "gregor" << kNone << false;
        // Only a missing name falls back to the user name: the empty name given here stays "" and
        // does not become "12". The flag as text is false, as in the conversation entries.
        QTest::newRow("a number as user name, the flag as text")
            << QVariantMap{{"username", 12}, {"name", ""}, {"isBusiness", "true"}} << "12" << "" << kNone << false;
    }
    void foundUser() {
        QFETCH(QVariantMap, record);
        const messages::FoundUser u = messages::FoundUser::read(record);
        QTEST(u.username, "username");
        QTEST(u.displayName, "displayName");
        QTEST(orNone(u.avatar), "avatar");
        QTEST(u.business, "business");
    }

    void replyBody_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("records");
        QTest::newRow("a list") << QByteArray(R"({"success":true,"data":[{"id":1},{"id":2}]})") << true << kNone << kNone << 2;
        // The outcome and the data are read independently: success is false, yet the one record is
        // still there. Callers have to ask for success themselves.
        QTest::newRow("success as text is none")
            << QByteArray(R"({"success":"true","message":"Blocked","data":[{"id":1}]})") << false << "Blocked" << kNone << 1;
        QTest::newRow("success 1 is none, a number as message")
            << QByteArray(R"({"success":1,"message":404,"error":"Not found"})") << false << "404" << "Not found" << 0;
        // dataList() is the lenient way to the data: an object counts as no records. The typed
        // readers tested in replyRecords() throw for the same body.
        QTest::newRow("data that is no list has no records")
            << QByteArray(R"({"success":true,"data":{"id":1},"message":null})") << true << kNone << kNone << 0;
        QTest::newRow("null data") << QByteArray(R"({"success":true,"data":null})") << true << kNone << kNone << 0;
    }
    void replyBody() {
        QFETCH(QByteArray, body);
        const messaging::ReplyBody r = messaging::ReplyBody::read(replyWith(body));
        QTEST(r.success, "success");
        QTEST(orNone(r.message), "message");
        QTEST(orNone(r.error), "error");
        // The cast is there because QTEST compares with an int column and both sides must have the
        // same type.
        QTEST(int(r.dataList().size()), "records");
    }

    // The records of a reply: null or absent data is none, data of another kind is a fault and
    // never an empty list; entries that are no record are skipped by the records that need one.
    void replyRecords_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("conversations");   // -1: FormatException
        QTest::addColumn<int>("messages");
        QTest::addColumn<int>("blocked");
        // The text "x" is no object, so conversations() and messages() skip it and give 2 each.
        // blockedUsers() keeps an entry for all three, because its records are read without a way
        // to say "none".
        QTest::newRow("entries and one that is no record")
            << QByteArray(R"({"success":true,"data":[{"conversation_id":"anna","id":1},"x",{"other_user_username":"bob","id":2}]})")
            << 2 << 2 << 3;
        // One record gives different counts by its readers' needs: a conversation needs an id or
        // user name, so 0, while a message without an id is still a message, with id 0, so 1.
        QTest::newRow("an entry without any id is no conversation")
            << QByteArray(R"({"success":true,"data":[{"content":"hi"}]})") << 0 << 1 << 1;
        QTest::newRow("empty list") << QByteArray(R"({"success":true,"data":[]})") << 0 << 0 << 0;
        QTest::newRow("absent") << QByteArray(R"({"success":true})") << 0 << 0 << 0;
        QTest::newRow("null") << QByteArray(R"({"success":true,"data":null})") << 0 << 0 << 0;
        // Data of the wrong kind is a fault in all three readers. Taken as an empty list, it would
        // look like a user who has no conversations or messages.
        QTest::newRow("an object") << QByteArray(R"({"success":true,"data":{"id":1}})") << -1 << -1 << -1;
        QTest::newRow("a text") << QByteArray(R"({"success":true,"data":"none"})") << -1 << -1 << -1;
    }
    void replyRecords() {
        QFETCH(QByteArray, body);
        const messaging::ReplyBody r = messaging::ReplyBody::read(replyWith(body));
        // Takes the call as a lambda so that a throw happens inside the try and becomes -1. Each
        // reader is counted on its own, so a fault in one does not hide the result of the others.
        // Other exceptions are not caught and fail the test.
        const auto count = [](auto read) {
            try {
                return int(read().size());
            } catch (const FormatException&) {
                return -1;
            }
        };
        QTEST(count([&] { return r.conversations(); }), "conversations");
        QTEST(count([&] { return r.messages(); }), "messages");
        QTEST(count([&] { return r.blockedUsers(); }), "blocked");
    }

    // One record carries the keys of both a conversation and a message, and each reader picks out
    // its own.
    void replyRecordsAsRead() {
        const messaging::ReplyBody r = messaging::ReplyBody::read(replyWith(
            R"({"success":true,"data":[{"conversation_id":"anna","other_user_name":"Anna","id":4,"content":"Hi","sender_id":7}]})"));
        const QList<ConversationRecord> c = r.conversations();
        // The size is checked before c[0] is used, as indexing an empty list is an error in Qt.
        // QCOMPARE leaves the function when it fails.
        QCOMPARE(c.size(), 1);
        // The expected entry is built from the two conversation keys alone, so id, content and
        // sender_id must make no difference to the conversation read from the reply.
        QCOMPARE(c[0], *ConversationRecord::read(QVariantMap{{"conversation_id", "anna"}, {"other_user_name", "Anna"}}));
        const QList<MessageRecord> m = r.messages();
        QCOMPARE(m.size(), 1);
        QCOMPARE(m[0].id, 4);
        QCOMPARE(m[0].content, QStringLiteral("Hi"));
        QCOMPARE(m[0].senderId, QStringLiteral("7"));
    }

    // The users a search found: a list, or the reply is a fault (an empty list is nobody).
    void foundUsers_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("users");   // -1: FormatException
        QTest::newRow("two") << QByteArray(R"({"success":true,"users":[{"username":"a"},{"username":"b"}]})") << 2;
        QTest::newRow("none") << QByteArray(R"({"success":true,"users":[]})") << 0;
        // An absent or null list is a fault here, unlike the data of replyRecords(), where it
        // means no records. A search that found nobody must say so with an empty list.
        QTest::newRow("absent") << QByteArray(R"({"success":true})") << -1;
        QTest::newRow("null") << QByteArray(R"({"success":true,"users":null})") << -1;
        QTest::newRow("an object") << QByteArray(R"({"success":true,"users":{"username":"a"}})") << -1;
    }
    void foundUsers() {
        QFETCH(QByteArray, body);
        const messaging::ReplyBody r = messaging::ReplyBody::read(replyWith(body));
        // Starts as the fault value and is only replaced when foundUsers() returns, so a
        // FormatException leaves -1 standing.
        int users = -1;
        try {
            users = int(r.foundUsers().size());
        } catch (const FormatException&) {
        }
        QTEST(users, "users");
    }

    // The assistant's answer: text, nothing when null or absent, a fault when of another kind.
    void assistantAnswer_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("answer");   // kNone: nothing; "!": FormatException
        QTest::newRow("text") << QByteArray(R"({"response":"Hello"})") << "Hello";
        // An empty answer is still an answer, so it stays "" and is kept apart from the null and
        // absent rows.
        QTest::newRow("empty text") << QByteArray(R"({"response":""})") << "";
        QTest::newRow("null") << QByteArray(R"({"response":null})") << kNone;
        QTest::newRow("absent") << QByteArray(R"({"success":true})") << kNone;
        // A number is not turned into text here, although the reply's message field accepts one:
        // there 404 reads as "404", here 5 throws.
        QTest::newRow("a number") << QByteArray(R"({"response":5})") << "!";
        QTest::newRow("an object") << QByteArray(R"({"response":{"text":"Hi"}})") << "!";
    }
    void assistantAnswer() {
        QFETCH(QByteArray, body);
        const messaging::ReplyBody r = messaging::ReplyBody::read(replyWith(body));
        QString answer;
        try {
            answer = orNone(r.answer());
        } catch (const FormatException&) {
            answer = QStringLiteral("!");
        }
        QTEST(answer, "answer");
    }

    // The scalars of the chat's replies, each by its own rule.
    void replyScalars_data() {
        // The sentId and fileId columns both come from the key messageId, read by two different
        // rules. The rows below give it in forms where the two agree and where they part.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("blocked");       // "!": FormatException
        QTest::addColumn<qint64>("sentId");         // -1: none
        QTest::addColumn<qint64>("fileId");         // -1: none
        QTest::addColumn<QString>("fileUrl");
        QTest::newRow("nothing given") << QByteArray("{}") << "false" << qint64(-1) << qint64(-1) << kNone;
        QTest::newRow("all null") << QByteArray(R"({"is_blocked":null,"messageId":null,"fileUrl":null})") << "false"
                                  << qint64(-1) << qint64(-1) << kNone;
        QTest::newRow("good values") << QByteArray(R"({"is_blocked":true,"messageId":41,"fileUrl":"uploads/a.pdf"})") << "true"
                                     << qint64(41) << qint64(41) << "uploads/a.pdf";
        // 11.0 has no fraction, so both rules take it as 11.
        QTest::newRow("a whole number as a decimal") << QByteArray(R"({"is_blocked":false,"messageId":11.0})") << "false"
                                                     << qint64(11) << qint64(11) << kNone;
        // For 11.5 the rules part: fileMessageId() cuts it to 11, while sentMessageId() gives
        // nothing. An empty fileUrl counts as no URL.
        QTest::newRow("a fraction: cut for a file, none for a text")
            << QByteArray(R"({"messageId":11.5,"fileUrl":""})") << "false" << qint64(-1) << qint64(11) << kNone;
        // The other way round: the text "12" is taken by sentMessageId() and refused by
        // fileMessageId(). A fileUrl that is a number gives none and does not throw.
        QTest::newRow("the id as text: a text's only")
            << QByteArray(R"({"messageId":"12","fileUrl":5})") << "false" << qint64(12) << qint64(-1) << kNone;
        // Only blocked() is strict. Absent or null means not blocked, but a value of another kind
        // throws, so an unclear answer is not taken for "not blocked".
        QTest::newRow("the flag as text") << QByteArray(R"({"is_blocked":"true"})") << "!" << qint64(-1) << qint64(-1) << kNone;
    }
    void replyScalars() {
        QFETCH(QByteArray, body);
        const messaging::ReplyBody r = messaging::ReplyBody::read(replyWith(body));
        QString blocked;
        try {
            blocked = r.blocked() ? QStringLiteral("true") : QStringLiteral("false");
        } catch (const FormatException&) {
            blocked = QStringLiteral("!");
        }
        QTEST(blocked, "blocked");
        // The absent id is mapped to -1 to fit a qint64 column, so no row may use -1 as a real id.
        QTEST(r.sentMessageId().value_or(-1), "sentId");
        QTEST(r.fileMessageId().value_or(-1), "fileId");
        QTEST(orNone(r.uploadedFileUrl()), "fileUrl");
    }

    // The conversation with the assistant as the device keeps it, read back; a stored text that
    // is no list of objects is a fault, not an empty conversation.
    void assistantStoredConversation_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("entries");   // -1: FormatException
        // The entries themselves are read leniently: the second has a number as content and no
        // timestamp, and still counts.
        QTest::newRow("two") << R"([{"role":"user","content":"Hi","timestamp":"t1"},{"role":"assistant","content":5}])" << 2;
        QTest::newRow("empty") << "[]" << 0;
        // One entry that is no object spoils the whole text, where the lists in a server reply
        // would skip it.
        QTest::newRow("an entry that is no object") << R"([{"role":"user"},"x"])" << -1;
        QTest::newRow("an object") << R"({"role":"user"})" << -1;
        QTest::newRow("no JSON") << "not json" << -1;
        // Empty text is a fault too. A conversation without entries is stored as "[]", as the row
        // above shows.
        QTest::newRow("nothing") << "" << -1;
    }
    void assistantStoredConversation() {
        QFETCH(QString, text);
        int entries = -1;
        try {
            entries = int(assistant::readStoredConversation(text).size());
        } catch (const FormatException&) {
        }
        QTEST(entries, "entries");
    }

    // Writes entries and reads them back. The quotes in the second content must be escaped when
    // written, or the text would no longer parse.
    void assistantStoredConversationRoundTrip() {
        const QList<assistant::Entry> kept{{"user", "Where is my order?", "2025-03-05T10:00:00.000"},
                                           {"assistant", "On its way \"soon\"", "2025-03-05T10:00:01.000"}};
        const QString text = assistant::storedConversationText(kept);
        // The text must start with the list and its first object directly, with no line break or
        // indentation between them.
        QCOMPARE(text.left(2), QStringLiteral("[{"));
        QCOMPARE(assistant::readStoredConversation(text), kept);
        QCOMPARE(assistant::readStoredConversation(assistant::storedConversationText({})), QList<assistant::Entry>{});
    }

    // The question's body: its keys in order, and only the latest entries of the conversation.
    void assistantQuestionBody() {
        // Five entries with contents "0" to "4" and a limit of 3: the history must hold "2", "3"
        // and "4", the latest ones, with the oldest first.
        QList<assistant::Entry> conversation;
        for (int i = 0; i < 5; ++i)
            conversation.append({"user", QString::number(i), "t"});
        const QByteArray body = assistant::questionBody("Fees?", conversation, 3);
        // The order of the keys is checked on the raw bytes, because QJsonObject sorts its keys
        // and the order is lost once the body is parsed.
        QVERIFY2(body.startsWith(R"({"message":"Fees?","context":)"), body.constData());
        const QJsonObject o = QJsonDocument::fromJson(body).object();
        QCOMPARE(o.value("context").toString(), assistant::contextText());
        const QJsonArray history = o.value("history").toArray();
        QCOMPARE(history.size(), 3);
        QCOMPARE(history.first().toObject().value("content").toString(), QStringLiteral("2"));
        QCOMPARE(history.last().toObject().value("content").toString(), QStringLiteral("4"));
        // With no entries to send, the limit of 3 must not lead to reading before the start of the
        // list, and the history is empty.
        QCOMPARE(QJsonDocument::fromJson(assistant::questionBody("Hi", {}, 3)).object().value("history").toArray().size(), 0);
    }

    void replyBodyThatIsNoObject() {
        // A list, broken JSON and an empty body are refused by read() itself, before any of the
        // field readers can be called.
        for (const QByteArray& body : {QByteArray("[1,2]"), QByteArray("not json"), QByteArray("")})
            QVERIFY_THROWS_EXCEPTION(FormatException, messaging::ReplyBody::read(replyWith(body)));
    }

    // An entry is read, written and read again. The content 5 becomes the text "5" on the first
    // read, so the second read sees text and must give an equal entry.
    void assistantEntry() {
        const auto e = assistant::Entry::read(QVariantMap{{"role", "user"}, {"content", 5}, {"timestamp", "2025-03-05T10:00:00.000"}});
        QVERIFY(e);
        QVERIFY(e->own());
        QCOMPARE(e->content, QStringLiteral("5"));
        QVERIFY(assistant::Entry::read(e->toJson().toVariantMap()) == e);
        // The role decides whose entry it is. With the role alone the record still reads: content
        // and timestamp may be missing.
        QVERIFY(!assistant::Entry::read(QVariantMap{{"role", "assistant"}})->own());
        QVERIFY(!assistant::Entry::read(QStringLiteral("hi")));
        QVERIFY(!assistant::Entry::read(QVariantList{}));
    }
};

// Runs with a QCoreApplication and no GUI, so these tests need no display. A test that creates a
// widget cannot be added here without changing this macro.
QTEST_GUILESS_MAIN(TestMessagingRecords)
#include "tst_messaging_records.moc"
