#pragma once

// A table of operations × cases shared by the endpoint tests: each row names one operation with
// the request it must send and the failure behaviour of its style.

#include <functional>

#include <QTest>

#include "api_test_support.h"

namespace apitest {

enum class AuthSent { None, Held, Given };

struct OpCase {
    std::function<QCoro::Task<QVariant>()> call{};
    QByteArray verb{};
    QString path{};               // after "/api", encoded as on the wire
    QString query{};              // raw query text, "" for none
    AuthSent auth = AuthSent::None;
    QStringList bodyKeys{};       // the exact key set; empty: no body
    QString noTokenText{};        // Auth required: the failure without a token ("" otherwise)
    bool noTokenAsMap = false;    // that failure comes as a result map instead of an exception
    bool styleT = true;           // server message, default text and non-JSON rows apply
    QString defaultText{};        // style T: the text for a failure reply without "message"
    int timeoutSeconds = 0;       // 0: no time-out
    QString timeoutExpect{};      // rows that are not style T: how a time-out shows (prefix of the
                                  // thrown text or of the result's "message"; "<none>" for no result)
    QVariantMap okReply = {{QStringLiteral("success"), true}, {QStringLiteral("message"), QStringLiteral("ok")}};
    int okStatus = 200;
    QList<QPair<QByteArray, QByteArray>> extraHeaders = {};
};

inline QVariant toVariant(const QVariantMap& v) { return v; }
inline QVariant toVariant(const QVariantList& v) { return v; }
inline QVariant toVariant(const std::optional<QVariantMap>& v) { return v ? QVariant(*v) : QVariant(); }
template<typename T>
QVariant toVariant(const QList<T>& v) { return QVariant::fromValue(v.size()); }

template<typename F>
QCoro::Task<QVariant> runWrapped(F f)
{
    auto result = co_await f();
    co_return toVariant(result);
}

// Wraps an operation call (a lambda returning its task) as a table entry.
template<typename F>
std::function<QCoro::Task<QVariant>()> op(F f)
{
    return [f] { return runWrapped(f); };
}

// An operation without a result, as a table entry: {"message": "done"} once it has finished.
inline QCoro::Task<QVariantMap> doneAfter(QCoro::Task<void> task)
{
    co_await std::move(task);
    QVariantMap done;
    done.insert(QStringLiteral("message"), QStringLiteral("done"));
    co_return done;
}

inline const QString kToken = QStringLiteral("tok-secret-123");
inline const QString kGivenToken = QStringLiteral("given-secret-456");

// Card, bank and tax values the payment-side tests send and then look for in the log.
inline const QString kCard = QStringLiteral("4242424242424242");
inline const QString kCvc = QStringLiteral("987");
inline const QString kIban = QStringLiteral("DE89370400440532013000");
inline const QString kAccount = QStringLiteral("000123456789");
inline const QString kRouting = QStringLiteral("110000000");
inline const QString kTaxId = QStringLiteral("DE811907980");
inline const QString kClientSecret = QStringLiteral("pi_1_secret_abcdef");

// The checks every table test runs; each test file fills the table with addRows().
class OpTableChecks {
public:
    static void addColumn() { QTest::addColumn<OpCase>("c"); }

    static void requestShape(const OpCase& c)
    {
        ApiFixture f;
        f.signIn(kToken);
        f.server.on(c.verb, ApiFixture::api(c.path), FakeHttpServer::Reply::json(c.okStatus, c.okReply));
        LogCapture log;
        const QVariant result = await(c.call());
        QCOMPARE(f.server.requestCount(), 1);
        const auto req = f.server.lastRequest();
        QCOMPARE(req.method, c.verb);
        QCOMPARE(req.path, ApiFixture::api(c.path));
        QCOMPARE(req.query, c.query);
        QCOMPARE(req.header("Content-Type"), QByteArray("application/json"));
        switch (c.auth) {
        case AuthSent::None: QVERIFY(!req.hasHeader("Authorization")); break;
        case AuthSent::Held: QCOMPARE(req.header("Authorization"), "Bearer " + kToken.toUtf8()); break;
        case AuthSent::Given: QCOMPARE(req.header("Authorization"), "Bearer " + kGivenToken.toUtf8()); break;
        }
        for (const auto& h : c.extraHeaders)
            QCOMPARE(req.header(h.first), h.second);
        if (c.bodyKeys.isEmpty()) {
            QVERIFY2(req.body.isEmpty(), req.body.constData());
        } else {
            QStringList sent = req.jsonObject().keys();
            QStringList expected = c.bodyKeys;
            sent.sort();
            expected.sort();
            QCOMPARE(sent, expected);
        }
        QVERIFY(result.isValid());
        log.verifyNoSecret({kToken, kGivenToken});
    }

    static void noToken(const OpCase& c)
    {
        if (c.noTokenText.isEmpty())
            QSKIP("no token needed");
        ApiFixture f;
        if (c.noTokenAsMap) {
            const QVariantMap r = await(c.call()).toMap();
            QCOMPARE(r, ApiService::failureMap(c.noTokenText));
        } else {
            QCOMPARE(failureOf(c.call()), std::optional<QString>(QStringLiteral("Exception: ") + c.noTokenText));
        }
        QCOMPARE(f.server.requestCount(), 0);
    }

    static void serverMessage(const OpCase& c)
    {
        if (!c.styleT)
            QSKIP("not a throwing row");
        ApiFixture f;
        f.signIn(kToken);
        f.server.on(c.verb, ApiFixture::api(c.path),
                    FakeHttpServer::Reply::json(400, obj({{"success", false}, {"message", "Out of stock"}})));
        QCOMPARE(failureOf(c.call()), std::optional<QString>(QStringLiteral("Exception: Out of stock")));
    }

    static void defaultText(const OpCase& c)
    {
        if (!c.styleT)
            QSKIP("not a throwing row");
        ApiFixture f;
        f.signIn(kToken);
        f.server.on(c.verb, ApiFixture::api(c.path), FakeHttpServer::Reply::json(500, QVariantMap{}));
        QCOMPARE(failureOf(c.call()), std::optional<QString>(QStringLiteral("Exception: ") + c.defaultText));
    }

    static void nonJson(const OpCase& c)
    {
        if (!c.styleT)
            QSKIP("not a throwing row");
        ApiFixture f;
        f.signIn(kToken);
        f.server.on(c.verb, ApiFixture::api(c.path), FakeHttpServer::Reply::raw(500, "<html><body>Bad gateway</body></html>"));
        const auto failure = failureOf(c.call());
        QVERIFY2(failure && failure->startsWith(QStringLiteral("FormatException: ")), qPrintable(failure.value_or("none")));
    }

    // A row with a time-out fails on a held reply; a row without one waits for a late reply.
    static void timeout(const OpCase& c)
    {
        ApiFixture f;
        f.signIn(kToken);
        if (c.timeoutSeconds == 0) {
            f.server.on(c.verb, ApiFixture::api(c.path), FakeHttpServer::Reply::json(c.okStatus, c.okReply).delayed(150));
            QVERIFY(await(c.call()).isValid());
            return;
        }
        f.server.on(c.verb, ApiFixture::api(c.path), FakeHttpServer::Reply::json(c.okStatus, c.okReply).held());
        const QString text = QStringLiteral("TimeoutException: no reply within %1 s").arg(c.timeoutSeconds);
        std::optional<QString> failure;
        QVariant result;
        try {
            result = await(c.call());
        } catch (const std::exception& e) {
            failure = printableFailure(e);
        }
        if (c.styleT) {
            QCOMPARE(failure, std::optional<QString>(text));
        } else {
            const QString seen = failure ? *failure
                : result.isValid() ? result.toMap().value(QStringLiteral("message")).toString() : QStringLiteral("<none>");
            QVERIFY2(seen.startsWith(c.timeoutExpect), qPrintable(seen));
        }
        f.server.releaseHeld();
    }
};

}  // namespace apitest

Q_DECLARE_METATYPE(apitest::OpCase)

// Declares the six table tests of a test class over its static addRows().
#define API_OP_TABLE_TESTS                                                                          \
    void requestShape_data() { apitest::OpTableChecks::addColumn(); addRows(); }                   \
    void requestShape() { QFETCH(apitest::OpCase, c); apitest::OpTableChecks::requestShape(c); }   \
    void noToken_data() { apitest::OpTableChecks::addColumn(); addRows(); }                        \
    void noToken() { QFETCH(apitest::OpCase, c); apitest::OpTableChecks::noToken(c); }             \
    void serverMessage_data() { apitest::OpTableChecks::addColumn(); addRows(); }                  \
    void serverMessage() { QFETCH(apitest::OpCase, c); apitest::OpTableChecks::serverMessage(c); } \
    void defaultText_data() { apitest::OpTableChecks::addColumn(); addRows(); }                    \
    void defaultText() { QFETCH(apitest::OpCase, c); apitest::OpTableChecks::defaultText(c); }     \
    void nonJson_data() { apitest::OpTableChecks::addColumn(); addRows(); }                        \
    void nonJson() { QFETCH(apitest::OpCase, c); apitest::OpTableChecks::nonJson(c); }             \
    void timeout_data() { apitest::OpTableChecks::addColumn(); addRows(); }                        \
    void timeout() { QFETCH(apitest::OpCase, c); apitest::OpTableChecks::timeout(c); }
