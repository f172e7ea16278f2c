// Conversations, order messages, file uploads, blocking, user search and the assistant.
#include "sandbox.h"
#include "cents.h"

#include <QRegularExpression>

#include <algorithm>
#include <initializer_list>

namespace sandbox {

namespace {
// Builds the pattern for a LIKE search that finds the text anywhere and takes it literally. It
// works only in a query that says ESCAPE '\', as the user search below does.
QString likePattern(const QString& text)
{
    QString s = text;
    // The backslash is doubled first; done last, it would also double the backslashes just put
    // before % and _. So "5%_a" becomes "5\%\_a", and "%5\%\_a%" once wrapped.
    s.replace('\\', "\\\\").replace('%', "\\%").replace('_', "\\_");
    return "%" + s + "%";
}
} // namespace

// Hands the message, blocking, search and assistant handlers to route(). The local lambdas at the
// top are shared by several handlers, which take them by copy with [=]: a reference to a local
// would dangle as soon as this method returns.
void Sandbox::registerMessages()
{
    // Turns the user name in a path or body into an account. It throws instead of returning
    // nothing, so callers can use the result without a test.
    auto partnerOf = [this](Ctx& c, const QString& key) {
        auto u = userByName(key);
        // A hit counts only when its user name equals the trimmed key, ignoring case. Should the
        // lookup match on something else, the answer is still 404.
        if (!u || u->username.compare(key.trimmed(), Qt::CaseInsensitive) != 0)
            throw HttpError{404, "User not found", {}};
        if (u->id == c.me().id)
            throw HttpError{400, "You cannot message yourself", {}};
        return *u;
    };
    // Turns "group:12" into 12 and makes sure that the caller belongs to that group. The callers
    // have already tested for the prefix, so cutting six characters is right.
    auto groupOf = [this](Ctx& c, const QString& key) -> qint64 {
        bool ok = false;
        const qint64 gid = key.mid(6).toLongLong(&ok);
        // A malformed number and a group the caller is not in give the same 404, so the reply does
        // not reveal whether the group exists.
        if (!ok || !db_.one("SELECT 1 AS x FROM group_members WHERE group_id = ? AND user_id = ?", {gid, c.me().id}))
            throw HttpError{404, "Conversation not found", {}};
        return gid;
    };
    // True when either of the two has blocked the other. The ids are bound as a, b, b, a to cover
    // both directions in one query.
    auto blockedBetween = [this](qint64 a, qint64 b) {
        return db_.one("SELECT 1 AS x FROM blocks WHERE (user_id = ? AND blocked_id = ?) OR (user_id = ? AND blocked_id = ?)", {a, b, b, a}).has_value();
    };
    // Shapes one row for the client. The query must supply "sender" as a user name and, for a
    // direct message, "receiver" too; a group row needs no receiver because its group id stands
    // in.
    auto messageRecord = [](const QJsonObject& m, const QString& me) {
        QJsonObject r{{"id", m.value("id")}, {"sender_id", m.value("sender")}, {"content", m.value("content")},
                      {"message_type", m.value("message_type")}, {"created_at", m.value("created_at")}, {"current_user_id", me},
                      {"is_read", m.value("read").toInt() != 0}};
        // Numbers in a JSON row are doubles, so the id is cast to an integer before it is printed.
        // Group 7 gives "group:7", the same key that groupOf() reads back.
        r.insert("receiver_id", m.value("group_id").isNull() ? m.value("receiver") : QJsonValue(QStringLiteral("group:%1").arg(static_cast<qint64>(m.value("group_id").toDouble()))));
        // The address goes out under both spellings, and both keys are absent for a message
        // without a file.
        if (!m.value("file_url").isNull()) {
            r.insert("file_url", m.value("file_url"));
            r.insert("fileUrl", m.value("file_url"));
        }
        if (!m.value("order_id").isNull())
            r.insert("order_id", m.value("order_id"));
        return r;
    };
    // Stores one message to a partner or a group; returns its id.
    auto post = [=, this](Ctx& c, const QString& key, const QString& type, const QString& content, const QString& fileUrl) {
        // Exactly one of the two gets a value. The other stays an empty QVariant for a NULL
        // column, which matters because the queries below tell direct from group messages by
        // group_id IS NULL.
        QVariant receiver, group;
        if (key.startsWith("group:")) {
            group = groupOf(c, key);
        } else {
            const User p = partnerOf(c, key);
            // Checked for direct messages in both directions, so the one who set the block cannot
            // write either. Group posts do not come through here.
            if (blockedBetween(c.me().id, p.id))
                throw HttpError{403, "You cannot message this user", {}};
            receiver = p.id;
        }
        // An empty address is stored as a null and not as an empty text, since messageRecord()
        // decides by isNull() whether to send the file keys.
        db_.run("INSERT INTO messages(sender_id, receiver_id, group_id, content, message_type, file_url, created_at) VALUES(?, ?, ?, ?, ?, ?, ?)",
                {c.me().id, receiver, group, content, type, fileUrl.isEmpty() ? QVariant() : QVariant(fileUrl), now()});
        // Has to follow the insert directly: another insert in between would change the id that is
        // returned.
        return db_.lastId();
    };

    // Builds the list in three parts: direct partners with the latest first, then the caller's
    // groups, then the assistant.
    route("GET", "/api/messages/conversations", Auth::Required, [this](Ctx& c) {
        const qint64 me = c.me().id;
        QJsonArray list;
        // The inner query names the other party of each direct message, and the outer one folds
        // these into one row per partner. With message 5 sent to B, 6 received from C and 7
        // received unread from B, B comes first with last_id 7 and unread 1, then C with last_id
        // 6. Messages the caller sent do not count as unread.
        for (const auto& row : db_.query(
                 "SELECT partner, MAX(id) AS last_id, SUM(CASE WHEN receiver_id = ? AND read = 0 THEN 1 ELSE 0 END) AS unread FROM ("
                 " SELECT id, receiver_id, read, CASE WHEN sender_id = ? THEN receiver_id ELSE sender_id END AS partner FROM messages"
                 " WHERE group_id IS NULL AND (sender_id = ? OR receiver_id = ?)) GROUP BY partner ORDER BY last_id DESC",
                 {me, me, me, me})) {
            // A partner whose account is not found is left out, and the rest of the list still
            // goes out.
            auto p = userById(static_cast<qint64>(row.value("partner").toDouble()));
            if (!p)
                continue;
            // last_id was just read from the messages table, so the row is there as long as its
            // sender still has a users row to join.
            auto last = db_.one("SELECT m.*, u.username AS sender FROM messages m JOIN users u ON u.id = m.sender_id WHERE m.id = ?", {row.value("last_id")});
            const QString role = p->row.value("role").toString();
            // The conversation id is the partner's user name, which is what partnerOf() expects
            // when the client opens the conversation. For a file message the preview is a paper
            // clip and the content, which holds the file's name.
            list.append(QJsonObject{{"conversation_id", p->username}, {"conversation_type", role == "driver" ? "driver" : "direct"},
                                    {"is_group", false}, {"is_chatbot", false}, {"user_role", role},
                                    {"other_user_name", parseObject(p->row.value("profile").toString()).value("name").toString(p->username)},
                                    {"other_user_username", p->username},
                                    {"profile_image", QStringLiteral("%1/media/avatars/%2.png").arg(origin_).arg(p->id)},
                                    {"last_message", last->value("message_type").toString() == "text" ? last->value("content") : QJsonValue(QStringLiteral("📎 %1").arg(last->value("content").toString()))},
                                    {"last_message_time", last->value("created_at")}, {"last_message_sender", last->value("sender")},
                                    {"has_unread", row.value("unread").toInt() > 0}});
        }
        // Groups report has_unread as false throughout, because a message has a single read flag
        // for all its readers and the reading route sets it for direct messages alone.
        for (const auto& g : db_.query("SELECT g.id, g.name FROM purchase_groups g JOIN group_members m ON m.group_id = g.id WHERE m.user_id = ?", {me})) {
            auto last = db_.one("SELECT m.*, u.username AS sender FROM messages m JOIN users u ON u.id = m.sender_id WHERE m.group_id = ? ORDER BY m.id DESC LIMIT 1", {g.value("id")});
            QJsonObject entry{{"conversation_id", QStringLiteral("group:%1").arg(static_cast<qint64>(g.value("id").toDouble()))},
                              {"conversation_type", "group"}, {"is_group", true}, {"is_chatbot", false},
                              {"other_user_name", g.value("name")}, {"other_user_username", QStringLiteral("group:%1").arg(static_cast<qint64>(g.value("id").toDouble()))},
                              {"has_unread", false}};
            // A group in which nobody has written yet is still listed, just without the three
            // last_message keys.
            if (last) {
                entry.insert("last_message", last->value("content"));
                entry.insert("last_message_time", last->value("created_at"));
                entry.insert("last_message_sender", last->value("sender"));
            }
            list.append(entry);
        }
        // Every account has the assistant among its conversations; it has sent nothing, so there is
        // no last message (the client shows its own line in the user's language).
        list.append(QJsonObject{{"conversation_id", "zento"}, {"conversation_type", "chatbot"}, {"is_chatbot", true},
                                {"is_group", false}, {"other_user_name", "Zento"}, {"other_user_username", "zento"},
                                {"has_unread", false}});
        c.ok(QJsonObject{{"success", true}, {"data", list}});
    });

    // Returns a conversation with the oldest message first. For a direct one, the reading itself
    // marks the partner's messages as read.
    route("GET", R"(/api/messages/conversations/([^/]+)/messages)", Auth::Required, [=, this](Ctx& c) {
        const QString key = c.match(1);
        QJsonArray list;
        if (key.startsWith("group:")) {
            // Membership is settled here, before any row of the group is read.
            const qint64 gid = groupOf(c, key);
            for (const auto& m : db_.query("SELECT m.*, u.username AS sender FROM messages m JOIN users u ON u.id = m.sender_id WHERE m.group_id = ? ORDER BY m.id", {gid}))
                list.append(messageRecord(m, c.me().username));
        } else {
            const User p = partnerOf(c, key);
            // Selects both directions between the two accounts. Messages written through the order
            // route show up here as well, as the filter looks at sender, receiver and group only;
            // messageRecord() then adds their order_id.
            for (const auto& m : db_.query("SELECT m.*, s.username AS sender, r.username AS receiver FROM messages m JOIN users s ON s.id = m.sender_id "
                                           "JOIN users r ON r.id = m.receiver_id WHERE m.group_id IS NULL AND "
                                           "((m.sender_id = ? AND m.receiver_id = ?) OR (m.sender_id = ? AND m.receiver_id = ?)) ORDER BY m.id",
                                           {c.me().id, p.id, p.id, c.me().id}))
                list.append(messageRecord(m, c.me().username));
            // Runs after the rows were read, so a new message is sent out once with is_read false
            // and with true from the next request on. Only what the partner sent is marked; the
            // caller's own messages wait for the partner to open them.
            db_.run("UPDATE messages SET read = 1 WHERE sender_id = ? AND receiver_id = ? AND group_id IS NULL", {p.id, c.me().id});
        }
        c.ok(QJsonObject{{"success", true}, {"data", list}, {"message", "Messages loaded"}});
    });

    route("POST", R"(/api/messages/conversations/([^/]+)/messages)", Auth::Required, [=](Ctx& c) {
        const QString text = c.str("message_text").trimmed();
        // The length is taken after trimming and counts UTF-16 units, so an emoji outside the
        // basic plane counts as two.
        if (text.size() > 5000)
            throw HttpError{400, "Message too long", {}};
        const QString type = c.body.value("message_type").toString("text");
        // Files have their own two routes below, which check the content or the address; this one
        // takes text alone.
        if (type != "text")
            throw HttpError{400, "message_type must be text here", {}};
        // post() throws for an unknown partner, a foreign group or a block before it inserts, so
        // an id here means that the message is stored.
        const qint64 id = post(c, c.match(1), "text", text, QString());
        c.json(201, QJsonObject{{"success", true}, {"messageId", id}, {"message", "Message sent"}});
    });

    // Takes a file in the form, keeps it in the uploads table and sends a message that points to
    // it.
    route("POST", R"(/api/messages/conversations/([^/]+)/messages/file)", Auth::Required, [=, this](Ctx& c) {
        if (!c.req.is_multipart_form_data() || !c.req.has_file("file"))
            throw HttpError{400, "A multipart form with a file part is expected", {}};
        const auto file = c.req.get_file_value("file");
        // A form without message_type is treated as an image and must then pass the image test
        // below.
        const QString type = c.req.has_file("message_type") ? QString::fromStdString(c.req.get_file_value("message_type").content) : "image";
        // The upper bound is 10 * 1024 * 1024 = 10485760 bytes, and a file of exactly that size is
        // accepted.
        if (file.content.empty() || file.content.size() > 10 * 1024 * 1024)
            throw HttpError{400, "The file must hold 1 byte to 10 MB", {}};
        QString ext, mime;
        const std::string& data = file.content;
        // The first bytes of the file decide, not the name or the media type the client states.
        // The stored type and the extension both come from this test.
        if (type == "pdf") {
            if (data.rfind("%PDF", 0) != 0)
                throw HttpError{400, "The file is not a PDF document", {}};
            ext = "pdf";
            mime = "application/pdf";
        } else if (type == "image") {
            // rfind with position 0 is a "starts with" test. The escape \x89 ends before the P,
            // which is no hex digit. In the JPEG test the casts are needed because a signed char
            // holding 0xFF would compare as -1.
            if (data.rfind("\x89PNG", 0) == 0) {
                ext = "png";
                mime = "image/png";
            } else if (data.size() > 2 && static_cast<unsigned char>(data[0]) == 0xFF && static_cast<unsigned char>(data[1]) == 0xD8) {
                ext = "jpg";
                mime = "image/jpeg";
            } else {
                throw HttpError{400, "The file is not a PNG or JPEG image", {}};
            }
        } else {
            throw HttpError{400, "message_type must be image or pdf", {}};
        }
        // Stored names are ours; the client's file name is kept only as the message text.
        const QString name = randomToken(12);
        // Keeps what follows the last slash or backslash, as some clients send a whole path:
        // "C:\docs\offer.pdf" becomes "offer.pdf". A path that ends in a separator leaves nothing
        // and gets the default name.
        QString fileName = QString::fromStdString(file.filename).section('/', -1).section('\\', -1);
        if (fileName.isEmpty())
            fileName = type == "pdf" ? "Document" : "Image";
        // The bytes are stored as Base64, which is plain ASCII and passes through a text value
        // unchanged.
        db_.run("INSERT INTO uploads(name, user_id, content_type, data, file_name, created_at) VALUES(?, ?, ?, ?, ?, ?)",
                {name, c.me().id, mime, QString::fromLatin1(QByteArray::fromStdString(data).toBase64()), fileName, now()});
        // The row is named by the token alone; the extension appears only in the address.
        const QString url = QStringLiteral("%1/uploads/chat/%2.%3").arg(origin_, name, ext);
        const qint64 id = post(c, c.match(1), type, fileName, url);
        c.json(201, QJsonObject{{"success", true}, {"messageId", id}, {"fileUrl", url}});
    });

    // Sends a message that points to an address the client already has. Only the address is
    // stored; nothing is fetched here.
    route("POST", R"(/api/messages/conversations/([^/]+)/messages/url)", Auth::Required, [=](Ctx& c) {
        const QString type = c.str("message_type");
        if (type != "image" && type != "pdf")
            throw HttpError{400, "message_type must be image or pdf", {}};
        const QString url = c.str("file_url").trimmed();
        if (!url.startsWith("https://") && !url.startsWith("http://") && !url.startsWith("/uploads/") && !url.startsWith("uploads/"))
            throw HttpError{400, "file_url must be an http(s) address or an uploads path", {}};
        const qint64 id = post(c, c.match(1), type, c.body.value("file_name").toString(type == "pdf" ? "Document" : "Image"), url);
        c.json(201, QJsonObject{{"success", true}, {"messageId", id}, {"message", "Message sent"}});
    });

    // Writes to the other side of an order. The client names a role, and the account is worked out
    // here from the order.
    route("POST", R"(/api/messages/order/(\d+))", Auth::Required, [this](Ctx& c) {
        auto order = ownOrder(c, c.id(1));
        if (!order)
            throw HttpError{404, "Order not found", {}};
        const QString to = c.str("recipientType");
        const QString text = c.str("message").trimmed();
        if (text.size() > 5000)
            throw HttpError{400, "Message too long", {}};
        QVariant receiver;
        // With buyer 4 and seller 9, "seller" leads to 9 when 4 writes and to 4 when 9 writes.
        if (to == "seller") {
            receiver = order->value("seller_id").toVariant();
            if (static_cast<qint64>(order->value("seller_id").toDouble()) == c.me().id)
                receiver = order->value("buyer_id").toVariant(); // a seller writing back reaches the buyer
        } else if (to == "driver") {
            // driver_id points into the drivers table, not to an account, so it is translated into
            // the driver's user id below. An order without the key has no driver yet.
            const QJsonObject data = parseObject(order->value("data").toString());
            if (!data.contains("driver_id"))
                throw HttpError{404, "No driver assigned to this order", {}};
            receiver = db_.one("SELECT user_id FROM drivers WHERE id = ?", {data.value("driver_id")})->value("user_id").toVariant();
        } else {
            throw HttpError{400, "recipientType must be seller or driver", {}};
        }
        // recipient_type keeps the client's word, so a seller's answer to the buyer is stored with
        // "seller" too; receiver_id tells who really gets it.
        db_.run("INSERT INTO messages(sender_id, receiver_id, order_id, recipient_type, content, message_type, created_at) VALUES(?, ?, ?, ?, ?, 'text', ?)",
                {c.me().id, receiver, c.id(1), to, text, now()});
        c.json(201, QJsonObject{{"success", true}, {"message", "Message sent"}, {"messageId", db_.lastId()}});
    });

    route("GET", "/api/users/blocked", Auth::Required, [this](Ctx& c) {
        QJsonArray list;
        for (const auto& row : db_.query("SELECT u.id, u.username, json_extract(u.profile, '$.name') AS name, b.created_at FROM blocks b "
                                         "JOIN users u ON u.id = b.blocked_id WHERE b.user_id = ? ORDER BY b.created_at DESC",
                                         {c.me().id}))
            list.append(QJsonObject{{"id", row.value("id")}, {"username", row.value("username")}, {"name", row.value("name")},
                                    {"blocked_at", row.value("created_at")}});
        c.ok(QJsonObject{{"success", true}, {"data", list}});
    });
    route("GET", R"(/api/users/blocked/([^/]+))", Auth::Required, [=, this](Ctx& c) {
        const User p = partnerOf(c, c.match(1));
        // Looks at the caller's own block only. A block set by the other side is not reported
        // here, though it stops messages just the same.
        const bool blocked = db_.one("SELECT 1 AS x FROM blocks WHERE user_id = ? AND blocked_id = ?", {c.me().id, p.id}).has_value();
        c.ok(QJsonObject{{"success", true}, {"is_blocked", blocked}});
    });
    route("POST", "/api/users/block", Auth::Required, [=, this](Ctx& c) {
        // The account may be named by its numeric id or by its user name; the JSON type decides
        // which.
        const QJsonValue v = c.body.value("blocked_user_id");
        const QString key = v.isDouble() ? QString() : c.str("blocked_user_id");
        // The lambda is called on the spot so that p is initialised in one expression on either
        // path. By id, an unknown account and the caller's own both give 404, while partnerOf()
        // answers 400 for the caller's own name.
        User p = v.isDouble() ? [&] {
            auto u = userById(static_cast<qint64>(v.toDouble()));
            if (!u || u->id == c.me().id)
                throw HttpError{404, "User not found", {}};
            return *u;
        }()
                              : partnerOf(c, key);
        // OR IGNORE lets a repeated block end in the same reply as the first one.
        db_.run("INSERT OR IGNORE INTO blocks(user_id, blocked_id, created_at) VALUES(?, ?, ?)", {c.me().id, p.id, now()});
        c.ok(QStringLiteral("%1 is blocked").arg(p.username));
    });
    route("DELETE", R"(/api/users/unblock/([^/]+))", Auth::Required, [=, this](Ctx& c) {
        const User p = partnerOf(c, c.match(1));
        // The number of deleted rows tells whether there was a block, which saves a query
        // beforehand.
        if (db_.run("DELETE FROM blocks WHERE user_id = ? AND blocked_id = ?", {c.me().id, p.id}) == 0)
            throw HttpError{404, "This user is not blocked", {}};
        c.ok(QStringLiteral("%1 is unblocked").arg(p.username));
    });

    route("GET", "/api/users/search", Auth::Required, [this](Ctx& c) {
        const QString q = c.query("q").trimmed();
        if (q.size() < 2)
            throw HttpError{400, "The search text needs at least 2 characters", {}};
        QJsonArray users;
        // In C++ the '\\' reaches SQL as a single backslash, the escape character likePattern()
        // uses. The pattern is bound twice, for the user name and for the profile name.
        for (const auto& row : db_.query("SELECT * FROM users WHERE deleted = 0 AND verified = 1 AND id != ? AND "
                                         "(username LIKE ? ESCAPE '\\' OR json_extract(profile, '$.name') LIKE ? ESCAPE '\\') ORDER BY username LIMIT 25",
                                         {c.me().id, likePattern(q), likePattern(q)})) {
            const QJsonObject p = parseObject(row.value("profile").toString());
            const qint64 id = static_cast<qint64>(row.value("id").toDouble());
            users.append(QJsonObject{{"id", id}, {"username", row.value("username")}, {"name", p.value("name").toString(row.value("username").toString())},
                                     {"isBusiness", row.value("is_business").toInt() != 0}, {"role", row.value("role")},
                                     {"avatar", QStringLiteral("/media/avatars/%1.png").arg(id)}});
        }
        c.ok(QJsonObject{{"success", true}, {"users", users}});
    });

    // The assistant's stand-in answers from what the sandbox holds: the catalogue's products that
    // the question names, the asking account's orders, else a short note on the topic it names.
    route("POST", "/api/chat/zento", Auth::Optional, [this](Ctx& c) {
        // Answers come in a fixed order of preference: products found, late fees, the caller's
        // orders, terms, drivers, nothing found, and last a short introduction.
        const QString question = c.str("message").trimmed();
        if (question.size() > 4000)
            throw HttpError{400, "Message too long", {}};
        const QString q = question.toLower();
        // Words that say nothing about a product. Without this list a question such as "which
        // product do you sell" would be searched for in the catalogue.
        static const QStringList common = {
            "which", "what", "where", "when", "have", "has", "you", "your", "the", "and", "for", "can", "are", "there", "with",
            "from", "about", "any", "sell", "buy", "how", "much", "many", "does", "who", "this", "that", "get", "need", "want",
            "some", "price", "product", "order", "show", "tell", "list", "available", "offer", "deliver", "delivery", "kind",
            "type", "cost", "per", "near", "here", "all", "our", "would", "like", "please", "could", "shop", "seller", "status"};
        // Words are compared whole, each also without a plural ending: "fee" is not found in
        // "Feed", "apples" is "Gala Apples" and "cheeses" is "Cheese".
        static const QRegularExpression nonLetters(QStringLiteral("[^\\p{L}\\d]+"));
        // Drops one final s from words longer than three letters: "apples" becomes "apple", while
        // "gas" stays whole.
        const auto stem = [](QString word) {
            if (word.endsWith(u's') && word.size() > 3)
                word.chop(1);
            return word;
        };
        // Lets the two differ by one final e, which covers plurals in -es: "tomatoes" is cut to
        // "tomatoe", and that equals "tomato".
        const auto sameWord = [](const QString& a, const QString& b) {
            return a == b || (a.endsWith(u'e') && a.chopped(1) == b) || (b.endsWith(u'e') && b.chopped(1) == a);
        };
        const QStringList words = q.split(nonLetters, Qt::SkipEmptyParts);
        // Compares with the words as typed, without stem(), which is why the topic lists below
        // name singular and plural.
        const auto asks = [&words](std::initializer_list<const char*> topic) {
            return std::any_of(topic.begin(), topic.end(), [&](const char* t) { return words.contains(QLatin1String(t)); });
        };
        QStringList stems;
        for (const QString& word : words) {
            if (common.contains(word))
                continue;
            const QString w = stem(word);
            // The common words are tested again after the cut, since "products" is not in the list
            // but "product" is. "Which apples do you have" leaves just "apple": "do" is too short
            // and the rest are common.
            if (w.size() >= 3 && !common.contains(w) && !stems.contains(w))
                stems << w;
        }
        QStringList lines;
        if (!stems.isEmpty()) {
            // The products are filtered here and not in SQL, because the comparison works on whole
            // stemmed words.
            for (const auto& row : db_.query("SELECT p.id, p.data, u.username AS seller, u.profile AS seller_profile FROM products p "
                                             "JOIN users u ON u.id = p.seller_id ORDER BY p.id")) {
                const QJsonObject d = parseObject(row.value("data").toString());
                const QString name = d.value("name").toString();
                QStringList hay;
                // Name and category go through the same split and stem() as the question;
                // otherwise the two sides could not be compared.
                for (const QString& w : (name + u' ' + d.value("category").toString()).toLower().split(nonLetters, Qt::SkipEmptyParts))
                    hay << stem(w);
                // One matching word is enough for a product to be listed.
                if (!std::any_of(stems.begin(), stems.end(), [&](const QString& w) {
                        return std::any_of(hay.begin(), hay.end(), [&](const QString& h) { return sameWord(w, h); });
                    }))
                    continue;
                const QString seller = parseObject(row.value("seller_profile").toString()).value("name").toString(row.value("seller").toString());
                const auto price = cents::of(d.value("price"));
                // All four texts go into one arg() call, which fills the places in a single pass;
                // a "%2" inside a product's name is then not taken for a place.
                lines << QStringLiteral("- **%1**: $%2 per %3 from %4")
                             .arg(name, price ? cents::text(*price) : QStringLiteral("?"), d.value("unit").toString("unit"), seller);
                // Stops at six products, those with the lowest ids among the matches.
                if (lines.size() == 6)
                    break;
            }
        }
        QString answer;
        // Products win over topics. The late fee is asked about before the terms, so a question
        // naming both "net" and "fee" gets the fee.
        if (!lines.isEmpty()) {
            answer = QStringLiteral("From the catalogue:\n") + lines.join(u'\n');
        } else if (asks({"late", "fee", "fees", "overdue"})) {
            answer = "On **net 30** or **net 60** terms a late fee of **15%** of the invoice amount applies from **day 31** "
                     "(or day 61); it is not negotiable.";
        } else if (c.user && asks({"order", "orders", "bought", "purchase", "purchases"})) {
            // Needs a signed-in account. A guest asking "my orders" passes on to the introduction,
            // since "my" is too short and "order" is a common word.
            QStringList orders;
            for (const auto& row : db_.query("SELECT id, data, status FROM orders WHERE buyer_id = ? ORDER BY id DESC LIMIT 5", {c.user->id})) {
                const QJsonObject d = parseObject(row.value("data").toString());
                QStringList names;
                for (const QJsonValue& item : d.value("items").toArray())
                    names << item.toObject().value("name").toString();
                const qint64 total = cents::of(d.value("total_amount"), cents::of(d.value("totalAmount"), 0));
                // The id is filled in first and is a plain number; the three texts then follow in
                // one call, so none of them is searched for places.
                orders << QStringLiteral("- Order **#%1** (%2): %3, $%4")
                              .arg(row.value("id").toVariant().toLongLong())
                              .arg(row.value("status").toString(), names.join(QStringLiteral(", ")), cents::text(total));
            }
            answer = orders.isEmpty() ? QStringLiteral("You have no orders yet.")
                                      : QStringLiteral("Your latest orders:\n") + orders.join(u'\n');
        } else if (asks({"net", "terms", "term", "invoice", "invoices"})) {
            answer = "Verified businesses can buy on **net 30** or **net 60** terms within their credit limit. Payments go to the virtual account shown on the invoice.";
        } else if (asks({"driver", "drivers", "auction", "auctions", "delivery", "deliveries", "movanta"})) {
            answer = "Start a driver auction from the order details, or pick a nearby driver directly. Bids arrive within minutes.";
        } else if (!stems.isEmpty()) {
            // Reached when the question named something that neither the catalogue nor a topic
            // knows. The stems hold only letters and digits, so they bring no % into the chained
            // arg() calls.
            answer = QStringLiteral("The catalogue holds nothing called \"%1\" right now; %2 products from %3 sellers are listed.")
                         .arg(stems.join(u' '))
                         .arg(db_.scalar("SELECT COUNT(*) FROM products"))
                         .arg(db_.scalar("SELECT COUNT(DISTINCT seller_id) FROM products"));
        } else {
            answer = "I am Zento, the Granivo assistant (sandbox). Ask me about products, your orders, payments, net terms or delivery.";
        }
        if (c.user)
            answer = QStringLiteral("Hi %1! %2").arg(c.user->username, answer);
        c.ok(QJsonObject{{"success", true}, {"response", answer}});
    });
}

} // namespace sandbox
