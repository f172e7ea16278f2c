// The sandbox backend: HTTP routes over one SQLite state file.
#pragma once
#include "db.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace sandbox {

// A text field of the account routes and the most characters it may hold.
struct FieldLimit {
    const char* field;
    int max;
};
const std::vector<FieldLimit>& accountFieldLimits();

// The most of one product a cart line or an order line may hold, in the product's unit.
constexpr double kMaxLineQuantity = 1e7;
// The most one order, a wallet top-up or a payment may come to, in cents ($10,000,000): a figure
// beyond it is a slip or a forgery, never a purchase of this market.
constexpr qint64 kMaxOrderCents = 1000000000;

struct Options {
    std::string host = "127.0.0.1";
    int port = 8765;
    std::string dbPath;
    bool reset = false;
    bool testRoutes = false;
    double timeScale = 1.0; // > 1 makes auctions and driver trips run faster
    int threads = 64;
    bool quiet = false;     // no request log lines (the load check)
    int products = 0;       // > 0: a new state file's catalogue holds this many products
};

// A refusal that a handler raises; the route wrapper turns it into a JSON reply.
struct HttpError {
    int status;
    QString message;
    QJsonObject extra;
};

struct User {
    qint64 id = 0;
    QString username;
    QString email;
    QJsonObject row;
};

enum class Auth { None, Required, Optional };

class Sandbox;

struct CatalogueBodies {
    std::string plain;
    std::string gzip;
};

struct Ctx {
    const httplib::Request& req;
    httplib::Response& res;
    Sandbox& sb;
    QJsonObject body;
    std::optional<User> user;

    QString match(int i) const { return QString::fromStdString(req.matches[static_cast<size_t>(i)].str()); }
    qint64 id(int i) const;
    const User& me() const { return *user; }
    void json(int status, const QJsonObject& obj);
    // A JSON body as it is, or already gzipped; either way the HTTP library does not compress it.
    void sendJson(std::string body, bool gzipped);
    // The catalogue's kept reply, written from the cache as it is: a copy of a large reply would
    // cost as long as its sending.
    void sendCatalogue(std::shared_ptr<const CatalogueBodies> bodies, bool gzipped);
    bool acceptsGzip() const { return req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos; }
    void ok(const QJsonObject& obj) { json(200, obj); }
    void ok(const QString& message) { json(200, QJsonObject{{"success", true}, {"message", message}}); }
    // Required fields: raise a 400 when absent or of the wrong kind.
    QString str(const char* key, bool allowEmpty = false) const;
    double num(const char* key) const;
    // A required amount in whole cents. A real that stands for a cent amount is taken as that
    // amount (95.69999999999999 is 95.70); one that names a fraction of a cent (40.145) is
    // refused with a 400, as is an absent or non-numeric one: no figure is rounded into another.
    qint64 amountCents(const char* key) const;
    qint64 integer(const char* key) const;
    QString optStr(const char* key) const { return body.value(QLatin1String(key)).toString(); }
    QString query(const char* key) const
    {
        return req.has_param(key) ? QString::fromStdString(req.get_param_value(key)) : QString();
    }
};

// A fault's body made while it is sent: prefix, then the item `times` times with the separator
// between, then suffix. A reply of 50 MB or a list of a million elements costs no memory.
struct GeneratedBody {
    std::string prefix, item, separator, suffix;
    std::size_t times = 0;
    std::size_t size() const
    {
        return prefix.size() + times * item.size() + (times > 0 ? (times - 1) * separator.size() : 0) + suffix.size();
    }
    // Up to `length` bytes from `offset`.
    std::string slice(std::size_t offset, std::size_t length) const;
};

struct Fault {
    std::string method; // empty: any
    std::string path;   // exact path, or a prefix ending in '*'
    std::string mode;   // status | delay | non_json | cut
    int status = 500;
    int delayMs = 0;
    std::string body;
    std::shared_ptr<const GeneratedBody> generated;   // instead of body
    int remaining = 1;
};
// The largest fault body the sandbox serves (64 MiB).
constexpr std::size_t kMaxFaultBody = 64u * 1024 * 1024;

class Sandbox {
public:
    explicit Sandbox(Options options);
    bool open(std::string* error);
    int bind();    // returns the bound port, or -1
    void run();    // blocks until stop(); the clock runs meanwhile
    void stop() { svr_.stop(); }

    // The server's clock. What runs by itself (bids arriving, auctions ending, trips) advances on
    // its ticks whoever reads, each task under the state's lock. A task keeps what the time has
    // made of the records; it sees nothing of the requests.
    void onClock(std::function<void(qint64 nowMs)> task) { clockTasks_.push_back(std::move(task)); }
    // Runs every task once, now (the state's lock held by the caller).
    void tickClock(qint64 nowMs);
    // What the time makes of an order between two ticks (a driver's position, waiting that
    // grows), for a reply: the record as the clock has it at this moment. Changes nothing stored.
    void orderAtNow(QJsonObject& data, QString& status) const
    {
        if (orderClock_)
            orderClock_(data, status, epochNow());
    }
    void setOrderClock(std::function<void(QJsonObject&, QString&, qint64)> f) { orderClock_ = std::move(f); }

    Db& db() { return db_; }
    const Options& options() const { return opt_; }
    QString origin() const { return origin_; }

    // Helpers for the route files.
    static QString now();
    static QString isoIn(qint64 seconds);
    static qint64 epochNow();
    static QString randomDigits(int n);
    static QString randomToken(int bytes);
    QString issueToken(const User& user, const char* type, qint64 ttlSeconds);
    std::optional<User> userFromToken(const std::string& token, const char* type);
    std::optional<User> userById(qint64 id);
    std::optional<User> userByName(const QString& username);
    QJsonObject userRecord(const User& u);
    QJsonObject publicUser(const User& u);
    static QString hashPassword(const QString& password, const QString& salt);
    bool checkPassword(const User& u, const QString& password);
    // Opens a check with a fresh code and mails it; mail false opens the check without a code,
    // for a step whose code the client asks for next (reissueCode then mails the one code).
    QString issueCode(const QString& username, const char* kind, int digits, bool mail = true);
    // A new code for a check that is open (issued and not expired); false when none is open.
    bool reissueCode(const QString& username, const char* kind, int digits);
    enum class CodeCheck { Taken, Wrong, Ended };
    // Ended: no check is open, it expired, or this was its last allowed wrong try.
    CodeCheck checkCode(const QString& username, const char* kind, const QString& code);
    bool takeCode(const QString& username, const char* kind, const QString& code)
    {
        return checkCode(username, kind, code) == CodeCheck::Taken;
    }
    static constexpr int kCodeTries = 5;
    void log(const QString& line);
    QJsonObject productRecord(const QJsonObject& row);
    QJsonObject orderRecord(const QJsonObject& row);
    std::optional<QJsonObject> ownOrder(const Ctx& c, qint64 id, bool sellerToo = true);
    void saveOrder(qint64 id, const QJsonObject& data, const QString& status);
    QString imageUrl(qint64 productId, int variant) const;
    // Wallet balances and entries, in whole cents.
    qint64 walletCents(qint64 userId);
    // Open net-terms amounts in cents: unpaid terms orders and delivery costs deferred to terms.
    qint64 termsUsedCents(qint64 userId);
    // A positive amount; a "payment" takes it off the balance, every other type adds it.
    void walletBookCents(qint64 userId, const QString& type, qint64 amountCents, const QString& description);
    // The layout of the state file (PRAGMA user_version); 2 keeps money in INTEGER cents, 3 also
    // an auction's limits.
    static constexpr int kSchemaVersion = 3;
    void bumpCatalogue() { catalogueVersion_++; }

    void route(const char* method, const std::string& pattern, Auth auth, std::function<void(Ctx&)> fn);

private:
    void seed();
    void schema();
    void dropTables();
    void registerAccount();
    void registerShop();
    void registerOrders();
    void registerDelivery();
    void registerMessages();
    void registerSandboxRoutes();
    // The fault that answers this request, taken off its count (none: the route answers).
    std::optional<Fault> takeFault(const httplib::Request& req);
    // true when the fault answered in the route's place.
    bool serveFault(const Fault& f, const httplib::Request& req, httplib::Response& res);
    std::optional<QString> idempotencyKey(const httplib::Request& req, const Ctx& c) const;
    bool replayIdempotent(const httplib::Request& req, httplib::Response& res, const Ctx& c, const QString& key);
    void keepIdempotent(const httplib::Request& req, const httplib::Response& res, const Ctx& c, const QString& key);

    Options opt_;
    Db db_;
    httplib::Server svr_;
    QString origin_;
    QByteArray key_;
    std::mutex faultMutex_;
    std::vector<Fault> faults_;
    std::vector<std::function<void(qint64)>> clockTasks_;
    std::function<void(QJsonObject&, QString&, qint64)> orderClock_;
    std::thread clock_;
    std::mutex clockMutex_;
    std::condition_variable clockWake_;
    bool clockStop_ = false;
    // Every request as it came in (test routes only): who sent it and what it carried.
    void recordRequest(const httplib::Request& req, const Fault* fault);
    std::mutex requestLogMutex_;
    std::vector<QJsonObject> requestLog_;
    qint64 requestSeq_ = 0;
    // What the stand-in mail service sent (test routes read it): to whom, which kind of code.
    void recordMail(const QString& to, const char* kind);
    struct Grant {
        QJsonObject payload;
        qint64 expiresAt = 0;
    };
    std::mutex grantMutex_;
    std::map<QString, Grant> grants_;   // callback codes of the external sign-in
    std::mutex mailMutex_;
    std::vector<QJsonObject> mailLog_;
    std::atomic<int> catalogueVersion_{0};
    std::mutex cacheMutex_;
    int cachedVersion_ = -1;
    std::shared_ptr<const CatalogueBodies> cachedProducts_;
    std::mutex imageMutex_;
    std::map<std::string, std::string> imageCache_;
    friend struct Ctx;

public:
    // The catalogue's reply, kept until a product changes, plain and gzip-compressed once.
    std::shared_ptr<const CatalogueBodies> cachedCatalogue(int* version);
    std::shared_ptr<const CatalogueBodies> storeCatalogue(int version, std::string body);
    int catalogueVersion() const { return catalogueVersion_; }
    std::string productImage(qint64 id, int variant);
};

std::string makePng(int width, int height, unsigned rgb, unsigned accent);
QJsonObject parseObject(const QString& text);
QString toText(const QJsonObject& obj);

} // namespace sandbox
