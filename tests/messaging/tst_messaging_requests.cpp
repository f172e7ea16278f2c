// What every messaging request carries: the token each screen may use, the user-name header,
// percent-encoded path segments, the multipart upload's parts, the assistant's body, and a log
// that never shows the token.

#include <QFile>
#include <QJsonDocument>
#include <QTest>

#include "messaging/assistant_chat_page.h"
#include "messaging/chat_modal.h"
#include "messaging/messages_page.h"
#include "kit/nuvex_text_field.h"
#include "messaging_test_support.h"
#include "services/messaging_api.h"

using namespace msgtest;

namespace {
// Builds the body of a successful reply. The extra pairs go in after "success", so a pair with
// that same key would replace the true.
QVariantMap requestOk(std::initializer_list<std::pair<QString, QVariant>> more = {}) {
    QVariantMap m{{QStringLiteral("success"), true}};
    for (const auto& [k, v] : more)
        m.insert(k, v);
    return m;
}
}  // namespace

// Each test builds its own Fixture and registers its replies before it places a screen. It then
// lets the event loop run until the requests have arrived, and compares what the test server
// recorded.
class TestMessagingRequests : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs tokenSource() once per row. Memory has two special values because holding an
    // empty token and holding none are different cases. For the two stored tokens, an empty text
    // means nothing is written.
    void tokenSource_data() {
        QTest::addColumn<QString>("memory");   // "-": none held
        QTest::addColumn<QString>("access");   // "": none stored
        QTest::addColumn<QString>("auth");
        QTest::addColumn<int>("steps");
        QTest::addColumn<QString>("expected");   // "": none
        const int all = int(messaging::TokenSteps::All), memoryOnly = int(messaging::TokenSteps::InMemoryOnly),
                  device = int(messaging::TokenSteps::DeviceAccessToken);
        QTest::newRow("memory first") << "m-tok" << "a-tok" << "t-tok" << all << "m-tok";
        QTest::newRow("empty memory token skipped") << "" << "a-tok" << "t-tok" << all << "a-tok";
        QTest::newRow("auth token last") << "-" << "" << "t-tok" << all << "t-tok";
        // Both stored tokens are present here and must still be ignored, so the expected result is
        // no token at all.
        QTest::newRow("list uses memory alone") << "-" << "a-tok" << "t-tok" << memoryOnly << "";
        QTest::newRow("search uses access token alone") << "m-tok" << "" << "t-tok" << device << "";
        // The in-memory token is set as well, so this row shows that the device step passes over
        // it and takes a-tok.
        QTest::newRow("search finds access token") << "m-tok" << "a-tok" << "t-tok" << device << "a-tok";
    }
    void tokenSource() {
        QFETCH(QString, memory);
        QFETCH(QString, access);
        QFETCH(QString, auth);
        QFETCH(int, steps);
        QFETCH(QString, expected);
        Fixture f;
        // An empty text is still handed over, and only "-" skips the call. That is how the second
        // row gets a token that is held but empty.
        if (memory != QLatin1String("-")) ApiService::setAccessToken(memory);
        if (!access.isEmpty()) await(DeviceStorage::setString(QStringLiteral("access_token"), access));
        if (!auth.isEmpty()) await(DeviceStorage::setString(QStringLiteral("auth_token"), auth));
        // value_or() turns a missing token into an empty text, so the rows that expect "" cannot
        // tell none from empty.
        QCOMPARE(await(messaging::resolveToken(messaging::TokenSteps(steps))).value_or(QString()), expected);
    }

    void currentUsername_data() {
        QTest::addColumn<QString>("stored");   // "-": none stored
        QTest::addColumn<QString>("memoryClaim");
        QTest::addColumn<QString>("expected");
        QTest::newRow("stored name trimmed") << "  mia " << "other" << "mia";
        QTest::newRow("blank stored name ends the search") << "   " << "other" << "";
        QTest::newRow("claim of the in-memory token") << "-" << " other " << "other";
    }
    void currentUsername() {
        QFETCH(QString, stored);
        QFETCH(QString, memoryClaim);
        QFETCH(QString, expected);
        Fixture f;
        // The token is set for every row, so the rows with a stored name also prove that storage
        // goes before the claim.
        ApiService::setAccessToken(jwtFor(memoryClaim));
        if (stored != QLatin1String("-")) await(DeviceStorage::setString(QStringLiteral("username"), stored));
        QCOMPARE(await(messaging::resolveCurrentUsername(std::nullopt)).value_or(QStringLiteral("<none>")), expected);
    }

    // The partner key is one encoded segment of every path; the headers carry the bearer token,
    // the JSON type and the user name.
    void conversationRequestsEncodeThePartner() {
        Fixture f;
        f.signIn();
        // The partner key "a/b c?" must become a%2Fb%20c%3F. Left as it is, the slash would split
        // it into two path segments and the question mark would start a query.
        const QString base = api("/messages/conversations/a%2Fb%20c%3F");
        f.api.server.on("GET", base + "/messages", Reply::json(200, requestOk({{"data", QVariantList{}}})));
        f.api.server.on("GET", api("/users/blocked/a%2Fb%20c%3F"), Reply::json(200, requestOk({{"is_blocked", false}})));
        f.api.server.on("GET", api("/messages/conversations"), Reply::json(200, requestOk({{"data", QVariantList{}}})));
        auto* chat = f.place(new ChatModalState({QStringLiteral("a/b c?"), QStringLiteral("Anna"), false, {}}));
        // Placing the chat sets off the three registered requests without a further call. This
        // waits for their arrival, and the next line waits until the chat has finished loading.
        QVERIFY(f.api.server.waitForRequests(3));
        QTRY_VERIFY(!chat->isLoading);
        const auto messagesReq = f.requestsTo("GET", base + "/messages");
        QCOMPARE(messagesReq.size(), 1);
        QCOMPARE(messagesReq[0].header("Authorization"), "Bearer " + jwtFor("mia").toUtf8());
        QCOMPARE(messagesReq[0].header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(messagesReq[0].header("X-Username"), QByteArray("mia"));
        QCOMPARE(f.count("GET", api("/users/blocked/a%2Fb%20c%3F")), 1);
    }

    void blankUserNameSendsNoHeader() {
        Fixture f;
        f.signIn();
        // Written after signIn(), so the blank name is what storage holds when the chat starts.
        await(DeviceStorage::setString(QStringLiteral("username"), QStringLiteral("   ")));
        f.api.server.on("GET", api("/messages/conversations/anna/messages"), Reply::json(200, requestOk({{"data", QVariantList{}}})));
        auto* chat = f.place(new ChatModalState({QStringLiteral("anna"), QStringLiteral("Anna"), false, {}}));
        QTRY_VERIFY(f.count("GET", api("/messages/conversations")) == 1);
        // The name is resolved to an empty text rather than to none, so the header must be left
        // out for an empty name too.
        QCOMPARE(chat->currentUsername.value_or(QStringLiteral("<none>")), QString());
        // Checks every request recorded so far, whichever path it went to, and names the path on
        // failure.
        for (const auto& r : f.api.server.requests())
            QVERIFY2(!r.hasHeader("X-Username"), qPrintable(r.path));
    }

    void uploadSendsOneFilePart() {
        Fixture f;
        f.signIn();
        // The quotes in the name are there to test the escaping in the part's header further down.
        const QString file = f.dir.filePath(QStringLiteral("crate \"1\".pdf"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("%PDF-1.4 tiny");
        // Closing writes the buffered bytes to disk. Without it the upload could read an empty
        // file.
        out.close();
        f.api.server.on("POST", api("/messages/conversations/group%3A7/messages/file"),
                        Reply::json(201, requestOk({{"messageId", 9}, {"fileUrl", "/uploads/chat/x.pdf"}})));
        // The path is passed already encoded, with group:7 as group%3A7, and the name to send is
        // given apart from the file's own path.
        const ApiReply reply = await(messaging::uploadFile(QStringLiteral("/messages/conversations/group%3A7/messages/file"), file,
                                                           QStringLiteral("crate \"1\".pdf"), QStringLiteral("pdf"),
                                                           jwtFor("mia"), QStringLiteral("mia")));
        QCOMPARE(reply.status, 201);
        const auto r = f.api.server.lastRequest();
        QVERIFY(r.header("Content-Type").startsWith("multipart/form-data; boundary="));
        QCOMPARE(r.header("X-Username"), QByteArray("mia"));
        // The empty line directly after the name shows that this part has no further header, and
        // the closing line break shows that its value is exactly "pdf".
        QVERIFY(r.body.contains("name=\"message_type\"\r\n\r\npdf\r\n"));
        // On the wire each quote in the file name has a backslash before it. Unescaped, the first
        // one would end the filename value early.
        QVERIFY(r.body.contains("name=\"file\"; filename=\"crate \\\"1\\\".pdf\""));
        // The file part is sent as plain bytes even though the message type is pdf.
        QVERIFY(r.body.contains("Content-Type: application/octet-stream"));
        QVERIFY(r.body.contains("%PDF-1.4 tiny"));
    }

    void assistantBodyKeepsItsOrderAndTheLatestTen() {
        Fixture f;
        f.api.server.on("POST", api("/chat/zento"), Reply::json(200, obj({{"response", "Fine."}})));
        // The switch is static and so shared by later pages. It is off only while this page is
        // made and placed, then set back to true so that no other test inherits it.
        ZentoChatPageState::setAutoLoadForTesting(false);
        auto* page = f.place(new ZentoChatPageState({false}));
        ZentoChatPageState::setAutoLoadForTesting(true);
        // Adds m0 to m11, the even ones from the user and the odd ones from the assistant. With a
        // limit of ten, m0 and m1 must drop out.
        for (int i = 0; i < 12; ++i)
            page->messages.append({i % 2 ? "assistant" : "user", QStringLiteral("m%1").arg(i), "2025-06-15T10:00:00.000"});
        QCOMPARE(await(page->getZentoResponse(QStringLiteral("hello"))), QStringLiteral("Fine."));
        const auto r = f.api.server.lastRequest();
        QVERIFY(!r.hasHeader("Authorization"));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        // The order is checked on the raw bytes, because a parsed object is sorted by key and no
        // longer shows it.
        QVERIFY(r.body.startsWith("{\"message\":\"hello\",\"context\":\"You are Zento"));
        const QVariantList history = r.jsonObject().value(QStringLiteral("history")).toList();
        QCOMPARE(history.size(), 10);
        QCOMPARE(history.first().toMap().value(QStringLiteral("content")).toString(), QStringLiteral("m2"));
        // The last entry is m11, so the new question travels in "message" alone and is not
        // repeated in the history.
        QCOMPARE(history.last().toMap().value(QStringLiteral("content")).toString(), QStringLiteral("m11"));
    }

    void logShowsNoToken() {
        // The capture starts before the fixture, so lines logged during set-up and sign-in are
        // searched too.
        apitest::LogCapture log;
        {
            Fixture f;
            const QString token = jwtFor(QStringLiteral("mia"));
            f.signIn();
            // The token is put in device storage as well, so requests that read it from there are
            // also covered.
            await(DeviceStorage::setString(QStringLiteral("access_token"), token));
            f.api.server.on("GET", api("/messages/conversations"), Reply::json(200, requestOk({{"data", QVariantList{}}})));
            f.api.server.on("GET", api("/messages/conversations/anna/messages"), Reply::json(200, requestOk({{"data", QVariantList{}}})));
            f.api.server.on("POST", api("/messages/conversations/anna/messages"), Reply::json(201, requestOk({{"messageId", 5}})));
            auto* list = f.place(new ChatOverviewPageState({false}));
            auto* chat = f.place(new ChatModalState({QStringLiteral("anna"), QStringLiteral("Anna"), false, {}}));
            QTRY_VERIFY(!list->isLoading && !chat->isLoading);
            chat->messageController()->setText(QStringLiteral("Two crates please"));
            await(chat->sendMessage());
            QCOMPARE(f.count("POST", api("/messages/conversations/anna/messages")), 1);
            // Looks for the whole token and also for its second and third dot-separated parts, the
            // payload and the signature, so a token logged in pieces is found as well.
            log.verifyNoSecret({token, token.section(QLatin1Char('.'), 1, 1), token.section(QLatin1Char('.'), 2, 2)});
        }
    }

    // The conversation list's reply is logged by its shape (status and size), never its texts:
    // neither a message nor a partner's name reaches the log.
    void logGivesTheListsShapeNotItsTexts() {
        apitest::LogCapture log;
        {
            Fixture f;
            f.signIn();
            const QString text = QStringLiteral("Meet me at the north gate at nine");
            const QString name = QStringLiteral("Wilhelmina Quarrystone");
            f.api.server.on("GET", api("/messages/conversations"),
                            Reply::json(200, requestOk({{"data", QVariantList{QVariantMap{
                                                     {QStringLiteral("conversation_id"), QStringLiteral("wq")},
                                                     {QStringLiteral("other_user_username"), QStringLiteral("wq")},
                                                     {QStringLiteral("other_user_name"), name},
                                                     {QStringLiteral("last_message"), text},
                                                     {QStringLiteral("last_message_sender"), QStringLiteral("wq")}}}}})));
            auto* list = f.place(new ChatOverviewPageState({false}));
            QTRY_VERIFY(!list->isLoading);
            QCOMPARE(f.count("GET", api("/messages/conversations")), 1);
            // This must hold first: with an empty log the search for the two texts would pass
            // without proving anything.
            QVERIFY(log.joined().contains(QStringLiteral("/messages/conversations")));
            log.verifyNoSecret({text, name});
        }
    }
};

// The class with Q_OBJECT stands in a .cpp file, so its moc output has to be included after it.
// Without that include the test would not link.
QTEST_MAIN(TestMessagingRequests)
#include "tst_messaging_requests.moc"
