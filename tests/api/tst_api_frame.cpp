/*
 * Runs the static ApiService calls against a fake HTTP server and checks both ends: what went over
 * the wire and what the caller gets back. A typical test builds a fixture, registers a reply for a
 * verb and path, awaits a call, then compares the result and the request the server recorded.
 * Token and session state sit in ApiService itself and would outlast the fixture. The three
 * request styles differ mainly in how a failure reaches the caller: requestT throws, requestM
 * folds it into the returned map, and requestR does some of each.
 */
#include <QJsonDocument>
#include <QTest>

#include "api_test_support.h"

using namespace apitest;
using Reply = FakeHttpServer::Reply;

namespace {

// Builds a three-part token whose middle part is the given JSON in base64url without padding. The
// outer parts are fixed text, so only the payload differs between rows.
QString jwt(const QByteArray& payloadJson)
{
    return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.")
        + QString::fromLatin1(payloadJson.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
        + QStringLiteral(".c2ln");
}

// A body as a server sends it with Content-Encoding "gzip" or "deflate" (a zlib stream).
QByteArray encoded(const QByteArray& plain, const QByteArray& encoding)
{
    // What remains is a zlib stream: two header bytes, the deflate data and a four-byte checksum.
    // That is the form the "deflate" encoding carries, so it can be returned as it is.
    const QByteArray zlib = qCompress(plain, 9).mid(4); // qCompress puts the length in front
    if (encoding == "deflate")
        return zlib;
    // gzip ends with a CRC-32 of the plain bytes, while the zlib checksum is a different sum
    // (Adler-32), so the CRC has to be worked out here, bit by bit.
    quint32 crc = 0xffffffffu;
    for (const char c : plain) {
        crc ^= quint8(c);
        // Shifts one bit out per round. 0u - (crc & 1u) is all ones when the low bit is set and
        // zero otherwise, so the constant is XORed in only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    // Least significant byte first, whatever the machine's own order: 0x01020304 becomes 04 03 02
    // 01.
    const auto le32 = [](quint32 v) {
        QByteArray b(4, 0);
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (8 * i)) & 0xff);
        return b;
    };
    // The explicit length 10 is needed because the header holds zero bytes, at which a plain C
    // string would end. mid(2) and chopped(4) take the zlib header and checksum off the deflate
    // data; the CRC and the plain length follow as the gzip trailer.
    return QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", 10) + zlib.mid(2).chopped(4) + le32(crc)
        + le32(quint32(plain.size()));
}

}  // namespace

class TstApiFrame : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row must start signed out: currentUsername() expects no name before it sets its token,
    // although the row before it has set one.
    void cleanup() { ApiService::resetForTesting(); }

    void currentUsername_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QVariant>("expected");   // invalid: none
        QTest::newRow("plain") << jwt(R"({"username":"anna"})") << QVariant(QStringLiteral("anna"));
        QTest::newRow("numeric") << jwt(R"({"username":42})") << QVariant(QStringLiteral("42"));
        QTest::newRow("utf8") << jwt(R"({"username":"jürgen"})") << QVariant(QStringLiteral("jürgen"));
        QTest::newRow("no claim") << jwt(R"({"sub":"x"})") << QVariant();
        QTest::newRow("null claim") << jwt(R"({"username":null})") << QVariant();
        QTest::newRow("two parts") << QStringLiteral("a.b") << QVariant();
        QTest::newRow("four parts") << QStringLiteral("a.b.c.d") << QVariant();
        // This row and the next two fail one step later each: the middle part is not base64, then
        // decodes to text that is not JSON, then is JSON but no object. Each gives no name and no
        // exception.
        QTest::newRow("bad base64") << QStringLiteral("a.@@@.c") << QVariant();
        QTest::newRow("not json") << jwt("hello") << QVariant();
        QTest::newRow("json list") << jwt(R"(["anna"])") << QVariant();
    }
    void currentUsername()
    {
        QFETCH(QString, token);
        QFETCH(QVariant, expected);
        QCOMPARE(ApiService::currentUsername(), std::nullopt);
        ApiService::setAccessToken(token);
        const auto name = ApiService::currentUsername();
        QCOMPARE(name.has_value(), expected.isValid());
        if (name)
            QCOMPARE(*name, expected.toString());
    }

    // The session id is the clock in milliseconds at the moment a token is first set. Saving
    // another token keeps it, clearing the token removes it, and a login save gives an id again.
    void sessionIds()
    {
        QCOMPARE(ApiService::sessionId(), QString());
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        ApiService::setAccessToken(QStringLiteral("t1"));
        const QString first = ApiService::sessionId();
        QVERIFY(first.toLongLong() >= before && first.toLongLong() <= QDateTime::currentMSecsSinceEpoch());
        await(ApiService::saveToken(QStringLiteral("t2")));
        QCOMPARE(ApiService::sessionId(), first);
        QCOMPARE(await(ApiService::getToken()), std::optional<QString>(QStringLiteral("t2")));
        await(ApiService::clearToken());
        QCOMPARE(ApiService::sessionId(), QString());
        QVERIFY(!ApiService::hasToken());
        QCOMPARE(await(ApiService::getToken()), std::nullopt);
        await(ApiService::saveTokenForLogin(QStringLiteral("t3")));
        QVERIFY(ApiService::hasToken());
        QVERIFY(!ApiService::sessionId().isEmpty());
    }

    void segment_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("slash") << "a/b" << "a%2Fb";
        // Dots stay as they are; escaping the slashes is enough to keep ".." from acting as a path
        // step.
        QTest::newRow("dots") << "a/../b" << "a%2F..%2Fb";
        QTest::newRow("query") << "x?y" << "x%3Fy";
        QTest::newRow("hash amp") << "a#b&c=d" << "a%23b%26c%3Dd";
        QTest::newRow("blank") << "a b" << "a%20b";
        // A percent sign is escaped too, so text that is already encoded gets encoded a second
        // time: pass the raw value, once.
        QTest::newRow("percent") << "100%" << "100%25";
        QTest::newRow("marks kept") << "A-z_0.!~*'()" << "A-z_0.!~*'()";
        QTest::newRow("utf8") << "é" << "%C3%A9";
    }
    void segment()
    {
        QFETCH(QString, value);
        QFETCH(QString, encoded);
        QCOMPARE(ApiService::segment(value), encoded);
    }

    // An encoded segment reaches the server as sent: no extra path segment, no query.
    void segmentOnTheWire()
    {
        ApiFixture f;
        f.server.on("GET", ApiFixture::api("/users/by-username/a%2F..%2Fb%3Fx%3D1"), Reply::json(200, obj({{"success", true}})));
        const ApiReply reply = await(ApiService::send({.verb = "GET",
            .path = QStringLiteral("/users/by-username/") + ApiService::segment(QStringLiteral("a/../b?x=1"))}));
        QCOMPARE(reply.status, 200);
        // The recorded path is still in escaped form. Had %2F or %3F been decoded on the way,
        // "a/../b" would have become several segments and "x=1" a query.
        QCOMPARE(f.server.lastRequest().path, ApiFixture::api("/users/by-username/a%2F..%2Fb%3Fx%3D1"));
        QCOMPARE(f.server.lastRequest().query, QString());
    }

    // A token held but empty and no token at all are different cases: the first is a valid
    // QVariant with an empty string, the second an invalid one.
    void authRules_data()
    {
        QTest::addColumn<int>("auth");
        QTest::addColumn<QVariant>("held");        // invalid: no token held
        QTest::addColumn<QString>("given");
        QTest::addColumn<QVariant>("sentBearer");  // invalid: no header; else the token sent
        QTest::addColumn<bool>("refused");         // failed before any request
        const auto none = QVariant();
        QTest::newRow("none, held") << int(ApiAuth::None) << QVariant("held-1") << "" << none << false;
        QTest::newRow("optional, held") << int(ApiAuth::Optional) << QVariant("held-1") << "" << QVariant("held-1") << false;
        QTest::newRow("optional, none") << int(ApiAuth::Optional) << none << "" << none << false;
        QTest::newRow("required, held") << int(ApiAuth::Required) << QVariant("held-1") << "" << QVariant("held-1") << false;
        QTest::newRow("required, none") << int(ApiAuth::Required) << none << "" << none << true;
        // Required asks only that a token is held, so the empty one passes and the header goes out
        // without a token in it; RequiredNonEmpty refuses it in the next row.
        QTest::newRow("required, empty") << int(ApiAuth::Required) << QVariant("") << "" << QVariant("") << false;
        QTest::newRow("non-empty, empty") << int(ApiAuth::RequiredNonEmpty) << QVariant("") << "" << none << true;
        QTest::newRow("non-empty, held") << int(ApiAuth::RequiredNonEmpty) << QVariant("held-1") << "" << QVariant("held-1") << false;
        QTest::newRow("given") << int(ApiAuth::Given) << QVariant("held-1") << "given-2" << QVariant("given-2") << false;
    }
    void authRules()
    {
        QFETCH(int, auth);
        QFETCH(QVariant, held);
        QFETCH(QString, given);
        QFETCH(QVariant, sentBearer);
        QFETCH(bool, refused);
        ApiFixture f;
        if (held.isValid())
            f.signIn(held.toString());
        f.server.on("GET", ApiFixture::api("/x"), Reply::json(200, obj({{"success", true}})));
        const auto failure = failureOf(ApiService::send({.verb = "GET", .path = QStringLiteral("/x"),
            .auth = ApiAuth(auth), .noTokenText = QStringLiteral("Not logged in"), .token = given}));
        if (refused) {
            QCOMPARE(failure, std::optional<QString>(QStringLiteral("Exception: Not logged in")));
            QCOMPARE(f.server.requestCount(), 0);
            return;
        }
        QCOMPARE(failure, std::nullopt);
        QCOMPARE(f.server.requestCount(), 1);
        const auto req = f.server.lastRequest();
        QCOMPARE(req.hasHeader("Authorization"), sentBearer.isValid());
        // For the empty token the expected "Bearer " is trimmed to "Bearer", because under HTTP's
        // rules a space at the end of a header value is not part of the value.
        if (sentBearer.isValid())
            QCOMPARE(req.header("Authorization"), QByteArray("Bearer " + sentBearer.toString().toUtf8()).trimmed());
        QCOMPARE(req.header("Content-Type"), QByteArray("application/json"));
    }

    void verbsAndBodies_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<bool>("withBody");
        QTest::newRow("GET") << QByteArray("GET") << false;
        QTest::newRow("POST") << QByteArray("POST") << true;
        QTest::newRow("POST no body") << QByteArray("POST") << false;
        QTest::newRow("PUT") << QByteArray("PUT") << true;
        QTest::newRow("DELETE") << QByteArray("DELETE") << false;
        QTest::newRow("DELETE body") << QByteArray("DELETE") << true;
        QTest::newRow("PATCH") << QByteArray("PATCH") << true;
    }
    void verbsAndBodies()
    {
        QFETCH(QByteArray, verb);
        QFETCH(bool, withBody);
        ApiFixture f;
        f.server.on(verb, ApiFixture::api("/thing/7"), Reply::json(200, obj({{"success", true}})));
        ApiRequest request{.verb = verb.constData(), .path = QStringLiteral("/thing/7"),
                           .headers = {{"Cache-Control", "no-cache, no-store"}, {"Pragma", "no-cache"}}};
        const QVariantMap body = obj({{"id", 7}, {"qty", 2.5}, {"note", QVariant::fromValue(nullptr)},
                                      {"flag", true}, {"name", QStringLiteral("Zoë")}});
        if (withBody)
            request.body = body;
        const QVariantMap result = await(ApiService::requestT(request, {.defaultText = QStringLiteral("d")}));
        QCOMPARE(result.value("success"), QVariant(true));
        const auto req = f.server.lastRequest();
        QCOMPARE(req.method, verb);
        QCOMPARE(req.header("Cache-Control"), QByteArray("no-cache, no-store"));
        QCOMPARE(req.header("Pragma"), QByteArray("no-cache"));
        if (withBody) {
            const QVariantMap sent = req.jsonObject();
            QCOMPARE(sent.value("id").typeId(), QMetaType::LongLong);   // an integer on the wire
            // Looks at the raw text, because the parsed value might not tell 7 from 7.0. A comma
            // or a brace may follow, depending on whether id is the last key.
            QCOMPARE(req.body.contains("\"id\":7,") || req.body.contains("\"id\":7}"), true);
            QCOMPARE(sent.value("qty").toDouble(), 2.5);
            // contains() is needed as well, since value() of a missing key also returns an empty
            // variant: the null has to be sent, not left out.
            QVERIFY(sent.contains("note") && records::isNull(sent.value("note")));
            QCOMPARE(sent.value("name").toString(), QStringLiteral("Zoë"));
        } else {
            QVERIFY(req.body.isEmpty());
        }
    }

    void styleT_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("messageThenError");
        QTest::addColumn<QString>("expected");   // "" = success
        QTest::newRow("ok") << 200 << QByteArray(R"({"success":true})") << false << "";
        QTest::newRow("201 accepted") << 201 << QByteArray(R"({"success":true})") << false << "";
        QTest::newRow("message") << 400 << QByteArray(R"({"message":"Out of stock"})") << false << "Exception: Out of stock";
        // An empty message still counts as a message and wins over the default text; a missing one
        // does not, and neither does the null one further down.
        QTest::newRow("empty message kept") << 400 << QByteArray(R"({"message":""})") << false << "Exception: ";
        QTest::newRow("empty object") << 500 << QByteArray("{}") << false << "Exception: Default text";
        // error is read only when messageThenError is set, and then only after message; the next
        // three rows show the order.
        QTest::newRow("error ignored") << 500 << QByteArray(R"({"error":"E"})") << false << "Exception: Default text";
        QTest::newRow("error used") << 500 << QByteArray(R"({"error":"E"})") << true << "Exception: E";
        QTest::newRow("null message, error") << 500 << QByteArray(R"({"message":null,"error":"E"})") << true << "Exception: E";
        QTest::newRow("message before error") << 500 << QByteArray(R"({"message":"M","error":"E"})") << true << "Exception: M";
        QTest::newRow("list body") << 500 << QByteArray("[1]") << false << "Exception: Default text";
        QTest::newRow("401 plain") << 401 << QByteArray(R"({"message":"Expired"})") << false << "Exception: Expired";
        // An unreadable body hides the status: 502 here and 200 in the next row both end as a
        // decoding error.
        QTest::newRow("html") << 502 << QByteArray("<html>Bad gateway</html>") << false << "FormatException:";
        QTest::newRow("html on 200") << 200 << QByteArray("<html>ok</html>") << false << "FormatException:";
    }
    void styleT()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, messageThenError);
        QFETCH(QString, expected);
        ApiFixture f;
        f.signIn();
        f.server.on("POST", ApiFixture::api("/t"), Reply::raw(status, body, "application/json"));
        const auto failure = failureOf(ApiService::requestT({.verb = "POST", .path = QStringLiteral("/t")},
            {.defaultText = QStringLiteral("Default text"), .accepted = {200, 201}, .messageThenError = messageThenError}));
        // expected is read in three ways: empty means success, a final colon means that only the
        // start is compared, and anything else must match in full. "Exception: " ends in a space,
        // so the empty-message row is compared in full.
        if (expected.isEmpty()) {
            QCOMPARE(failure, std::nullopt);
        } else if (expected.endsWith(QLatin1Char(':'))) {
            QVERIFY(failure && failure->startsWith(expected));
        } else {
            QCOMPARE(failure, std::optional<QString>(expected));
        }
        QVERIFY(ApiService::hasToken());   // no status clears the token
    }

    void styleM_data()
    {
        QTest::addColumn<int>("scenario");   // 0 reply, 1 html, 2 time-out, 3 no token, 4 no connection
        QTest::addColumn<QString>("message");
        QTest::newRow("failure body returned") << 0 << "Nope";
        QTest::newRow("html") << 1 << "Network error: FormatException:";
        QTest::newRow("time-out") << 2 << "Network error: TimeoutException:";
        QTest::newRow("no token") << 3 << "Not authenticated";
        QTest::newRow("no connection") << 4 << "Network error: SocketException:";
    }
    void styleM()
    {
        QFETCH(int, scenario);
        QFETCH(QString, message);
        ApiFixture f;
        if (scenario != 3)
            f.signIn();
        if (scenario == 4)
            ApiService::setBaseUrlForTesting(FakeHttpServer::closedOrigin() + QStringLiteral("/api"));
        const QString path = ApiFixture::api("/m");
        if (scenario == 0)
            f.server.on("GET", path, Reply::json(500, obj({{"success", false}, {"message", "Nope"}, {"extra", 1}})));
        if (scenario == 1)
            f.server.on("GET", path, Reply::raw(500, "<html></html>"));
        if (scenario == 2)
            f.server.on("GET", path, Reply::json(200, obj({{"success", true}})).held());
        LogCapture log;
        const QVariantMap result = await(ApiService::requestM(
            {.verb = "GET", .path = QStringLiteral("/m"), .auth = ApiAuth::Required,
             .timeout = api_timeouts::short10s}, QStringLiteral("❌ Error m: ")));
        QCOMPARE(result.value("success"), QVariant(false));
        QVERIFY2(result.value("message").toString().startsWith(message), qPrintable(result.value("message").toString()));
        // A readable reply is handed over whole, extra keys included. In the other scenarios the
        // map is made by the client and holds just success and message.
        if (scenario == 0)
            QCOMPARE(result.value("extra"), QVariant(1));
        else
            QCOMPARE(result.size(), 2);
        if (scenario == 3)
            QCOMPARE(f.server.requestCount(), 0);
        if (scenario == 1 || scenario == 2)
            QVERIFY(log.joined().contains(QStringLiteral("❌ Error m: ")));
        f.server.releaseHeld();
    }

    // A missing token and an unreadable reply throw, while a readable refusal such as this 403 is
    // returned as a map, so the caller has to look at the body to notice it.
    void styleR()
    {
        ApiFixture f;
        QCOMPARE(failureOf(ApiService::requestR({.path = QStringLiteral("/r"), .auth = ApiAuth::Required}, QStringLiteral("❌ r: "))),
                 std::optional<QString>(QStringLiteral("Exception: Not authenticated")));
        f.signIn();
        f.server.on("GET", ApiFixture::api("/r"), Reply::json(403, obj({{"success", false}, {"message", "no"}})));
        const QVariantMap body = await(ApiService::requestR({.path = QStringLiteral("/r"), .auth = ApiAuth::Required}, QStringLiteral("❌ r: ")));
        QCOMPARE(body.value("message"), QVariant("no"));
        f.server.on("GET", ApiFixture::api("/r"), Reply::raw(200, "oops"));
        const auto failure = failureOf(ApiService::requestR({.path = QStringLiteral("/r")}, QStringLiteral("❌ r: ")));
        QVERIFY(failure && failure->startsWith(QStringLiteral("FormatException:")));
    }

    // A held reply times out; when it arrives later it changes nothing.
    void timeoutThenLateReply()
    {
        ApiFixture f;
        f.server.on("GET", ApiFixture::api("/slow"), Reply::json(200, obj({{"success", true}})).held());
        const auto failure = failureOf(ApiService::requestT({.path = QStringLiteral("/slow"), .timeout = api_timeouts::short10s},
                                                            {.defaultText = QStringLiteral("x")}));
        QCOMPARE(failure, std::optional<QString>(QStringLiteral("TimeoutException: no reply within 10 s")));
        f.server.releaseHeld();
        // qWait runs the event loop, which is what lets the late data be processed before the next
        // request; a plain sleep would not.
        QTest::qWait(50);
        // The connection still serves the next request.
        f.server.on("GET", ApiFixture::api("/slow"), Reply::json(200, obj({{"n", 2}})));
        // The late reply had no n, so the 2 shows that this answer belongs to the second request.
        QCOMPARE(await(ApiService::requestT({.path = QStringLiteral("/slow")}, {.defaultText = QStringLiteral("x")})).value("n"), QVariant(2));
    }

    // Without a time-out the operation waits as long as the reply takes.
    void noTimeoutWaits()
    {
        ApiFixture f;
        f.server.on("GET", ApiFixture::api("/slow"), Reply::json(200, obj({{"ok", 1}})).delayed(300));
        QCOMPARE(await(ApiService::requestT({.path = QStringLiteral("/slow")}, {.defaultText = QStringLiteral("x")})).value("ok"), QVariant(1));
    }

    void charsetDecoding()
    {
        ApiFixture f;
        // FC and DF are ü and ß in ISO-8859-1 and are not valid UTF-8 here, so the text comes out
        // right only if the charset in the header is obeyed. The final e is written as \x65
        // because a plain e after \xDF would be read as a further hex digit.
        f.server.on("GET", ApiFixture::api("/latin"),
                    Reply::raw(400, QByteArray("{\"message\":\"Gr\xFC\xDF\x65\"}"), "application/json; charset=ISO-8859-1"));
        QCOMPARE(failureOf(ApiService::requestT({.path = QStringLiteral("/latin")}, {.defaultText = QStringLiteral("x")})),
                 std::optional<QString>(QStringLiteral("Exception: Grüße")));
    }

    // The client asks for compressed replies (the network layer adds the header when nobody
    // sets one) and reads them as plain ones; a compressed reply cut short is a failure, never a
    // shorter list.
    void compressedReplies_data()
    {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<bool>("cut");
        QTest::newRow("gzip") << QByteArray("gzip") << false;
        QTest::newRow("deflate") << QByteArray("deflate") << false;
        QTest::newRow("gzip cut short") << QByteArray("gzip") << true;
    }
    void compressedReplies()
    {
        QFETCH(QByteArray, encoding);
        QFETCH(bool, cut);
        QVariantList items;
        for (int i = 0; i < 2000; ++i)
            items << obj({{"id", i}, {"name", QStringLiteral("Product %1").arg(i)}});
        const QByteArray plain = QJsonDocument::fromVariant(QVariantMap{{"items", items}}).toJson(QJsonDocument::Compact);
        const QByteArray body = encoded(plain, encoding);
        QVERIFY(body.size() < plain.size() / 4);
        ApiFixture f;
        Reply reply = Reply::raw(200, body, "application/json").withHeader("Content-Encoding", encoding);
        // Half of the compressed bytes can still unpack to the start of the list, so a client that
        // did not notice the missing end could return fewer items.
        if (cut)
            reply.cutAfterBytes(int(body.size() / 2));
        f.server.on("GET", ApiFixture::api("/products"), reply);
        // Made once for both branches: a task can only be moved, so exactly one branch takes it
        // over and awaits it.
        auto task = ApiService::requestT({.path = QStringLiteral("/products")}, {.defaultText = QStringLiteral("x")});
        if (cut) {
            QVERIFY(failureOf(std::move(task)).has_value());
        } else {
            const QVariantList got = await(std::move(task)).value("items").toList();
            QCOMPARE(got.size(), 2000);
            QCOMPARE(got.last().toMap().value("name").toString(), QStringLiteral("Product 1999"));
        }
        // Qt unpacks replies by itself only if the application leaves Accept-Encoding alone; once
        // it is set by hand, the caller gets the raw compressed bytes.
        QVERIFY2(f.server.lastRequest().header("Accept-Encoding").contains("gzip"),
                 f.server.lastRequest().header("Accept-Encoding").constData());
    }

    void keepAliveAndClose()
    {
        ApiFixture f;
        // The queued reply is used once, then the standing one answers, so the four calls see 1,
        // 2, 2, 2. The calls after the first must work although that reply was marked as closing.
        f.server.enqueue("GET", ApiFixture::api("/k"), Reply::json(200, obj({{"n", 1}})).closing());
        f.server.on("GET", ApiFixture::api("/k"), Reply::json(200, obj({{"n", 2}})));
        for (int expected : {1, 2, 2, 2})
            QCOMPARE(await(ApiService::requestT({.path = QStringLiteral("/k")}, {.defaultText = QStringLiteral("x")})).value("n"),
                     QVariant(expected));
        QCOMPARE(f.server.requestCount(), 4);
    }

    // Closing the connection without a reply is a transport failure, not a status.
    void droppedConnection()
    {
        ApiFixture f;
        f.server.on("GET", ApiFixture::api("/drop"), Reply::dropConnection());
        const auto failure = failureOf(ApiService::send({.path = QStringLiteral("/drop")}));
        QVERIFY(failure && failure->startsWith(QStringLiteral("SocketException: ")));
    }

    // toString() puts "Exception: " in front of the bare text, and what() gives the same as UTF-8;
    // a standard exception is printed as its what() text, without a prefix.
    void printableForms()
    {
        QCOMPARE(ApiException(QStringLiteral("Out of stock")).toString(), QStringLiteral("Exception: Out of stock"));
        QCOMPARE(QString::fromUtf8(ApiException(QStringLiteral("Grüße")).what()), QStringLiteral("Exception: Grüße"));
        QCOMPARE(printableFailure(std::runtime_error("boom")), QStringLiteral("boom"));
    }

    void tokensNeverLogged()
    {
        LogCapture log;
        {
            ApiFixture f;
            const QString token = jwt(R"({"username":"anna"})");
            f.signIn(token);
            f.server.on("GET", ApiFixture::api("/x"), Reply::json(200, obj({{"success", true}})));
            await(ApiService::send({.path = QStringLiteral("/x"), .auth = ApiAuth::Required}));
            await(ApiService::saveToken(QStringLiteral("second-token-xyz")));
            QVERIFY(ApiService::currentUsername() == std::nullopt);
            await(ApiService::clearToken());
            // Looks for the payload part by itself as well, since it could be logged without the
            // rest of the token.
            log.verifyNoSecret({token, token.section(QLatin1Char('.'), 1, 1), QStringLiteral("second-token-xyz")});
        }
        // Guards the check above: with nothing captured, a search for secrets would find none and
        // pass.
        QVERIFY(!log.lines().isEmpty());
    }
};

// Starts a QCoreApplication, which gives the network code its event loop without needing a
// display.
QTEST_GUILESS_MAIN(TstApiFrame)
#include "tst_api_frame.moc"
