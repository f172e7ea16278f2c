// Starts granivo-sandbox on a free loopback port with a private state file and talks JSON to it.
#pragma once
#include <QByteArray>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <httplib.h>

#include <memory>

#include <signal.h>
#include <sys/prctl.h>
#include <string>

struct SandboxReply {
    int status = 0;   // 0: no reply (connection failed or cut)
    QJsonObject json;
    std::string body;
    std::string contentType;
    httplib::Headers headers;
    std::string failure;   // why there is no reply, for a test's message
};

class SandboxProcess {
public:
    ~SandboxProcess() { stop(); }

    // The state file the server keeps (a test may lay one out before the first start).
    QString statePath()
    {
        if (dbPath_.isEmpty())
            dbPath_ = dir_.filePath("state.db");
        return dbPath_;
    }

    // Starts the server; the same state file is reused by later starts unless reset.
    // port 0 picks a free one; a given port brings a stopped server back where clients look for it.
    bool start(bool reset = true, const QStringList& extra = {}, int port = 0)
    {
        QStringList args = {"--port", QString::number(port), "--db", statePath(), "--test-routes", "--time-scale", "600"};
        if (reset)
            args << "--reset";
        args << extra;
        out_.clear();
        proc_ = std::make_unique<QProcess>();
        proc_->setProcessChannelMode(QProcess::SeparateChannels);
        // The server goes when the test goes, even when the test crashes.
        proc_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        proc_->start(QStringLiteral(GRANIVO_SANDBOX_BIN), args);
        if (!proc_->waitForStarted(5000))
            return false;
        static const QRegularExpression re(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)/api"));
        // A time limit, not a count of reads: every line of output ends a read early, and a
        // loaded machine may take many seconds to seed the state file.
        const QDeadlineTimer deadline(30000);
        while (port_ == 0 && !deadline.hasExpired()) {
            proc_->waitForReadyRead(100);
            out_ += proc_->readAllStandardOutput();
            const auto m = re.match(QString::fromUtf8(out_));
            if (m.hasMatch())
                port_ = m.captured(1).toInt();
            if (proc_->state() != QProcess::Running)
                break;
        }
        return port_ != 0;
    }

    void stop()
    {
        if (proc_ && proc_->state() == QProcess::Running) {
            proc_->terminate();
            if (!proc_->waitForFinished(5000))
                proc_->kill();
            proc_->waitForFinished(1000);
        }
        if (proc_)
            out_ += proc_->readAllStandardOutput();
        proc_.reset();
        port_ = 0;
    }

    QByteArray output()
    {
        if (proc_) {
            proc_->waitForReadyRead(50);
            out_ += proc_->readAllStandardOutput();
        }
        return out_;
    }

    int port() const { return port_; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/api").arg(port_); }

    SandboxReply call(const std::string& method, const std::string& path, const QJsonObject* body = nullptr,
                      const QString& token = {}, httplib::Headers headers = {})
    {
        httplib::Client cli("127.0.0.1", port_);
        cli.set_read_timeout(10, 0);
        if (!token.isEmpty())
            headers.emplace("Authorization", "Bearer " + token.toStdString());
        const std::string payload = body ? QJsonDocument(*body).toJson(QJsonDocument::Compact).toStdString() : std::string();
        httplib::Result r = [&] {
            if (method == "GET")
                return cli.Get(path, headers);
            if (method == "POST")
                return cli.Post(path, headers, payload, "application/json");
            if (method == "PUT")
                return cli.Put(path, headers, payload, "application/json");
            if (method == "PATCH")
                return cli.Patch(path, headers, payload, "application/json");
            return cli.Delete(path, headers, payload, "application/json");
        }();
        SandboxReply reply;
        if (!r) {
            reply.failure = httplib::to_string(r.error());
            return reply;
        }
        reply.status = r->status;
        reply.body = r->body;
        reply.contentType = r->get_header_value("Content-Type");
        reply.headers = r->headers;
        reply.json = QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object();
        return reply;
    }
    SandboxReply get(const std::string& path, const QString& token = {}) { return call("GET", path, nullptr, token); }
    SandboxReply post(const std::string& path, const QJsonObject& body, const QString& token = {}) { return call("POST", path, &body, token); }
    SandboxReply put(const std::string& path, const QJsonObject& body, const QString& token = {}) { return call("PUT", path, &body, token); }
    SandboxReply patch(const std::string& path, const QJsonObject& body, const QString& token = {}) { return call("PATCH", path, &body, token); }
    SandboxReply del(const std::string& path, const QString& token = {}) { return call("DELETE", path, nullptr, token); }
    SandboxReply raw(const std::string& method, const std::string& path, const std::string& body, const QString& token = {})
    {
        httplib::Client cli("127.0.0.1", port_);
        httplib::Headers headers;
        if (!token.isEmpty())
            headers.emplace("Authorization", "Bearer " + token.toStdString());
        auto r = method == "PUT" ? cli.Put(path, headers, body, "application/json") : cli.Post(path, headers, body, "application/json");
        SandboxReply reply;
        if (r) {
            reply.status = r->status;
            reply.body = r->body;
            reply.json = QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object();
        }
        return reply;
    }

    // Signs a demo account in as the client does (accounts without a second factor): the
    // password, then the e-mailed code, whose reply carries the tokens.
    SandboxReply signIn(const QString& user, const QString& password)
    {
        const auto r = post("/api/auth/login", QJsonObject{{"email", user}, {"password", password}});
        if (r.status != 200 || !r.json.value("success").toBool())
            return r;
        const QString name = r.json.value("username").toString(user);
        // The password step opens the check; the code is mailed when the client asks for it.
        const auto sent = post("/api/auth/send-login-email-code", QJsonObject{{"username", name}});
        if (sent.status != 200)
            return sent;
        const QString emailed = code(name, QStringLiteral("login"));
        return post("/api/auth/verify-login-email-code", QJsonObject{{"username", name}, {"code", emailed}});
    }
    QString login(const QString& user, const QString& password)
    {
        return signIn(user, password).json.value("accessToken").toString();
    }
    // A fresh verified account of its own, for tests that must not share state.
    QString newUser(const QString& name)
    {
        return post("/__sandbox/users", QJsonObject{{"username", name}}).json.value("accessToken").toString();
    }
    // A card payment of the account; its reference, or empty when it was refused.
    QString pay(const QString& token, double amount, const QString& card = QStringLiteral("4242424242424242"), const QString& key = {})
    {
        QJsonObject body{{"amount", amount}, {"currency", "usd"},
                         {"payment_data", QJsonObject{{"type", "new_card"}, {"card_number", card}, {"expiry_date", "12/39"}, {"cvv", "123"}}}};
        if (!key.isEmpty())
            body.insert("idempotency_key", key);
        return post("/api/stripe/create-payment-intent", body, token).json.value("paymentIntent").toObject().value("payment_intent_id").toString();
    }
    // An order of goods from the catalogue as the checkout sends it, paid by the payment it names.
    SandboxReply order(const QString& token, int productId, double quantity, const QString& payment, const QString& method = QStringLiteral("card"),
                       const QString& shipping = QStringLiteral("movanta"))
    {
        return post("/api/orders/create",
                    QJsonObject{{"items", QJsonArray{QJsonObject{{"productId", productId}, {"quantity", quantity}, {"variantIdx", 0}}}},
                                {"paymentIntentId", payment}, {"payment_method_type", method}, {"shipping_type", shipping},
                                {"shippingAddress", QJsonObject{{"address", "Torstraße 101, Berlin"}, {"lat", 52.529}, {"lng", 13.401}}}},
                    token);
    }
    QString code(const QString& user, const QString& kind)
    {
        return get("/__sandbox/codes?username=" + user.toStdString()).json.value("codes").toObject().value(kind).toString();
    }

private:
    QTemporaryDir dir_;
    QString dbPath_;
    std::unique_ptr<QProcess> proc_;
    QByteArray out_;
    int port_ = 0;
};

inline const QString kAnnaPassword = QStringLiteral("Anna-Demo-2024");
inline const QString kBenPassword = QStringLiteral("Ben-Demo-2024");
inline const QString kGreenPassword = QStringLiteral("Greenfield-Demo-2024");
