/*
 * Runs a local HTTP server that answers a client from one SQLite state file and serves generated
 * pictures and injected faults. The calls come in the order open(), bind(), run(): the first
 * readies tables and token key, the second registers handlers and fixes the port, the third blocks
 * while serving. A request first meets the fault and log hook, then a handler; those made by
 * route() parse the body, take the database lock, find the user, replay or run, and turn
 * exceptions into JSON. Side logs, caches and faults have mutexes of their own, taken after the
 * database lock and never before it.
 */
#include "sandbox.h"
#include "cents.h"
#include "maps.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdio>
#include <thread>

namespace sandbox {

// Malformed text, or JSON that is no object, gives an empty object rather than an error, so
// callers read the absent fields as their defaults.
QJsonObject parseObject(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// The counterpart of parseObject for the text columns that hold JSON: compact, so no line breaks
// or indentation reach the state file.
QString toText(const QJsonObject& obj)
{
    return QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Compact));
}

// ---- Ctx ------------------------------------------------------------------------------------

qint64 Ctx::id(int i) const
{
    // A pattern such as (\d+) does not bound the length: twenty nines match it but overflow
    // qint64, and only this flag tells that from a real 0.
    bool ok = false;
    const qint64 v = match(i).toLongLong(&ok);
    if (!ok)
        throw HttpError{400, "Invalid id", {}};
    return v;
}

namespace {

// Compresses in one call and reports failure as an empty string. Even empty input gives a gzip
// header and trailer, so an empty result cannot be mistaken for a good one.
std::string gzipped(const std::string& plain)
{
    z_stream z{};
    // 15 + 16: a gzip wrapper; level 6 compresses 27 MB in about half a second.
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound gives the largest size the packed data can reach, which is what lets a single
    // deflate call with Z_FINISH do the whole job without a loop that grows the buffer.
    std::string out(deflateBound(&z, static_cast<uLong>(plain.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int done = deflate(&z, Z_FINISH);
    // The buffer was sized for the worst case; total_out is the number of bytes really written,
    // and the padding after it must not be sent.
    out.resize(z.total_out);
    deflateEnd(&z);
    // Anything but Z_STREAM_END means the stream lacks its end and no client could unpack it.
    return done == Z_STREAM_END ? out : std::string();
}

} // namespace

// Serialises the object and picks the form: a body of 2048 bytes or more goes out packed if the
// client accepts gzip, a body of 2047 goes out plain. If packing fails, the plain body is still at
// hand and is sent instead.
void Ctx::json(int status, const QJsonObject& obj)
{
    res.status = status;
    std::string body = QJsonDocument(obj).toJson(QJsonDocument::Compact).toStdString();
    // Left to the HTTP library, every reply would be compressed, with brotli where the client
    // accepts it, at a setting that costs more time than a small reply saves.
    constexpr std::size_t kCompressFrom = 2048;
    if (body.size() >= kCompressFrom && acceptsGzip()) {
        // body is only read here, not moved, because the fallback below may need it.
        std::string packed = gzipped(body);
        if (!packed.empty())
            return sendJson(std::move(packed), true);
    }
    sendJson(std::move(body), false);
}

// The last step for both forms of a JSON reply. Vary is set on the plain one too: a cache must
// learn from either form that the answer depends on Accept-Encoding, or it could hand a packed
// body to a client that cannot read it.
void Ctx::sendJson(std::string body, bool gzipped)
{
    // A type that names its charset is one the HTTP library leaves alone.
    res.set_header("Vary", "Accept-Encoding");
    if (gzipped)
        res.set_header("Content-Encoding", "gzip");
    res.set_content(std::move(body), "application/json; charset=utf-8");
}

// Sends the catalogue out of the shared cache entry without copying it into the response, so many
// requests at once can share one large body. The caller says which form the client takes.
void Ctx::sendCatalogue(std::shared_ptr<const CatalogueBodies> bodies, bool gzipped)
{
    res.set_header("Vary", "Accept-Encoding");
    if (gzipped)
        res.set_header("Content-Encoding", "gzip");
    // A reference into the shared bodies, not a copy. It stays valid after this method returns
    // because the provider below captures the shared_ptr by value beside it, even if a newer
    // catalogue replaces the cached one meanwhile.
    const std::string& body = gzipped ? bodies->gzip : bodies->plain;
    // The provider holds the bodies until the reply is written.
    res.set_content_provider(body.size(), "application/json; charset=utf-8",
                             [bodies, &body](size_t offset, size_t length, httplib::DataSink& sink) {
                                 // The min keeps a request for more than what is left from reading
                                 // past the end of the body.
                                 return sink.write(body.data() + offset, std::min(length, body.size() - offset));
                             });
}

// A blank text is refused unless allowEmpty is set, but the value comes back untrimmed: " a "
// passes and keeps its spaces. With allowEmpty the key must still be there and hold a string; a
// number or null is refused either way.
QString Ctx::str(const char* key, bool allowEmpty) const
{
    const QJsonValue v = body.value(QLatin1String(key));
    if (!v.isString() || (!allowEmpty && v.toString().trimmed().isEmpty()))
        throw HttpError{400, QStringLiteral("Missing or invalid field: %1").arg(QLatin1String(key)), {}};
    return v.toString();
}

// Takes a JSON number or a text that is a number in full: 12.5 and "12.5" both give 12.5, while
// "12 kg", "" and true end in a 400.
double Ctx::num(const char* key) const
{
    const QJsonValue v = body.value(QLatin1String(key));
    if (v.isDouble())
        return v.toDouble();
    if (v.isString()) {
        bool ok = false;
        const double d = v.toString().toDouble(&ok);
        if (ok)
            return d;
    }
    throw HttpError{400, QStringLiteral("Missing or invalid field: %1").arg(QLatin1String(key)), {}};
}

// Turns an amount in dollars into whole cents, so that no later sum is made in floating point:
// 12.34 gives 1234. It reads the body itself instead of through num(), which would let a text
// pass.
qint64 Ctx::amountCents(const char* key) const
{
    // An amount is a JSON number: the text "10" is no amount.
    const QJsonValue v = body.value(QLatin1String(key));
    if (!v.isDouble())
        throw HttpError{400, QStringLiteral("Missing or invalid field: %1 (a number)").arg(QLatin1String(key)), {}};
    const double dollars = v.toDouble();
    // An empty result means the number has no value in cents that can be kept; that is refused
    // first, so the check for whole cents below only meets amounts that can be rounded.
    const std::optional<qint64> c = cents::round(dollars);
    if (!c)
        throw HttpError{400, QStringLiteral("Missing or invalid field: %1").arg(QLatin1String(key)), {}};
    // The rounded value is never used to mend the input: 12.345 is refused, so the client is not
    // charged an amount it did not send.
    if (!cents::isWhole(dollars))
        throw HttpError{400, QStringLiteral("%1 must be whole cents (at most two decimals)").arg(QLatin1String(key)), {}};
    return *c;
}

qint64 Ctx::integer(const char* key) const
{
    const double d = num(key);
    if (d != static_cast<double>(static_cast<qint64>(d)))
        throw HttpError{400, QStringLiteral("Field must be an integer: %1").arg(QLatin1String(key)), {}};
    return static_cast<qint64>(d);
}

// ---- Sandbox ----------------------------------------------------------------------------------

Sandbox::Sandbox(Options options) : opt_(std::move(options)) {}

// UTC text of fixed width with milliseconds, so two such values compare as text in the same order
// as in time.
QString Sandbox::now() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }
// The same format as now(), for a moment the given seconds ahead; a negative count gives a past
// one.
QString Sandbox::isoIn(qint64 seconds)
{
    return QDateTime::currentDateTimeUtc().addSecs(seconds).toString(Qt::ISODateWithMs);
}
// Milliseconds, unlike the iat and exp of a token, which are in seconds; compare the two only
// after dividing by 1000.
qint64 Sandbox::epochNow() { return QDateTime::currentMSecsSinceEpoch(); }

// Builds text and not a number, so that leading zeros survive: a six-digit code may be 004217.
QString Sandbox::randomDigits(int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += QChar('0' + static_cast<int>(QRandomGenerator::system()->bounded(10)));
    return s;
}

// The argument counts random bytes, the result is their hex text and so twice as long: 8 bytes
// give 16 characters, 32 give 64.
QString Sandbox::randomToken(int bytes)
{
    QByteArray raw(bytes, '\0');
    for (auto& ch : raw)
        ch = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

void Sandbox::log(const QString& line)
{
    if (opt_.quiet)
        return;
    // Joined into one buffer and printed by one call, so that lines from several worker threads do
    // not mix. The flush shows the line at once even where stdout is a pipe or a file.
    const QByteArray text = (QDateTime::currentDateTimeUtc().toString("HH:mm:ss.zzz ") + line).toUtf8();
    std::fprintf(stdout, "%s\n", text.constData());
    std::fflush(stdout);
}

void Sandbox::dropTables()
{
    db_.script("PRAGMA foreign_keys=OFF;");
    for (const auto& t : db_.query("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'")) {
        // A table name cannot be a bound parameter, so it is put into the statement as a quoted
        // identifier. The query leaves out sqlite_ names, which SQLite keeps for itself and does
        // not let be dropped.
        const std::string drop = "DROP TABLE IF EXISTS \"" + t.value("name").toString().toStdString() + "\"";
        db_.script(drop.c_str());
    }
    db_.script("PRAGMA foreign_keys=ON;");
}

// Brings the state file to a usable condition: optional reset, check of the layout, tables, seed,
// token key. The order matters, as each step relies on the one before. A database error ends it
// with false and the reason in *error, if the caller gave one.
bool Sandbox::open(std::string* error)
{
    if (!db_.open(opt_.dbPath, error))
        return false;
    auto lock = db_.lock();
    try {
        if (opt_.reset)
            dropTables();
        // The users table stands for "there is state". A new file has no tables and user_version
        // 0; without this test it would be announced as one of an older layout.
        const bool stateKept = db_.scalar("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='users'") > 0;
        const qint64 version = db_.scalar("PRAGMA user_version");
        if (stateKept && version != kSchemaVersion) {
            // A state file of an older layout (money in reals) would be read wrongly: start afresh.
            log(QStringLiteral("🔁 the state file has schema %1, this sandbox keeps schema %2: seeding it afresh")
                    .arg(version).arg(kSchemaVersion));
            dropTables();
        }
        // Runs on kept files as well as on empty ones, so it must cope with tables that are
        // already there. The update after it may also run at each start: 1700000000 becomes
        // 1700000000000, which is above its upper limit, so the next start leaves it alone.
        schema();
        // Tokens are voided to the millisecond now; a state file that kept the moment in seconds
        // keeps it, in milliseconds (no second of 1973 or later is as small as its millisecond).
        db_.script("UPDATE users SET tokens_valid_after = tokens_valid_after * 1000 "
                   "WHERE tokens_valid_after > 0 AND tokens_valid_after < 100000000000");
        db_.script(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
        // True for a new file and after either drop above; a kept file with accounts is left as it
        // is.
        if (db_.scalar("SELECT COUNT(*) FROM users") == 0)
            seed();
        // The signing key lives in the state file, so tokens issued before a restart still verify
        // after it. A reset drops the table with it, and with the key the tokens signed by it.
        auto key = db_.one("SELECT value FROM meta WHERE key='token_key'");
        if (!key) {
            // The hex text itself is the key, 64 characters, not the 32 bytes it spells. The
            // branch below reads the same text back, so both give the same signatures.
            key_ = randomToken(32).toLatin1();
            db_.run("INSERT INTO meta(key, value) VALUES('token_key', ?)", {QString::fromLatin1(key_)});
        } else {
            key_ = key->value("value").toString().toLatin1();
        }
    } catch (const DbError& e) {
        if (error)
            *error = e.what();
        return false;
    }
    return true;
}

// Sets up the server and takes the port, but answers nothing yet: run() starts that. Returns the
// port in use, or -1 if it could not be bound. Handlers are registered before the port is taken,
// so none can be absent when the first request is served.
int Sandbox::bind()
{
    // The library takes ownership of the pool this returns. The thread count is copied into the
    // lambda, which is called later, when listening starts.
    svr_.new_task_queue = [n = opt_.threads] { return new httplib::ThreadPool(static_cast<size_t>(n)); };
    svr_.set_keep_alive_max_count(1000);
    // Idle connections are dropped soon, so that stopping never waits long for them.
    svr_.set_keep_alive_timeout(2);
    // 20 MiB, or 20,971,520 bytes; the library refuses a longer body itself, before a handler
    // runs.
    svr_.set_payload_max_length(20 * 1024 * 1024);
    // Runs ahead of every route, the plain ones on svr_ included. That makes it the one place
    // where a fault can strike any path and where each request can be logged.
    svr_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (!opt_.quiet)
            log(QStringLiteral("📥 %1 %2").arg(QString::fromStdString(req.method), QString::fromStdString(req.path)));
        // Asked exactly once per request, because takeFault uses up one of the fault's counted
        // hits.
        const std::optional<Fault> fault = takeFault(req);
        // Every request is logged, the faulted ones with their fault, before anything answers.
        if (opt_.testRoutes)
            recordRequest(req, fault ? &*fault : nullptr);
        // A "delay" fault makes serveFault return false after its pause, so the request goes on to
        // its normal handler just as one without a fault does.
        return fault && serveFault(*fault, req, res) ? httplib::Server::HandlerResponse::Handled
                                                     : httplib::Server::HandlerResponse::Unhandled;
    });
    svr_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // Fills in only replies that have no body. Errors from route() bring a message of their
        // own and keep it; a handler that sets just a status, as the uploads one does with 404,
        // gets its JSON here.
        if (res.body.empty()) {
            const char* msg = res.status == 404 ? "Not found" : "Request failed";
            res.set_content(QJsonDocument(QJsonObject{{"success", false}, {"message", msg}}).toJson(QJsonDocument::Compact).toStdString(),
                            "application/json");
        }
    });
    // The last net for exceptions that route() does not catch and for those of handlers registered
    // straight on svr_. The reason goes to the log, the client sees a general message only.
    svr_.set_exception_handler([this](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        QString what = "Internal error";
        try {
            // An exception_ptr cannot be looked into; throwing it again is the way to reach its
            // type and text. Something not derived from std::exception keeps the default wording.
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = QString::fromUtf8(e.what());
        } catch (...) {
        }
        log("❌ " + what);
        res.status = 500;
        res.set_content(QJsonDocument(QJsonObject{{"success", false}, {"message", "Internal server error"}}).toJson(QJsonDocument::Compact).toStdString(),
                        "application/json");
    });

    // The library tries patterns in the order of registration and the first match answers, so
    // where two patterns fit one path the order of these calls decides.
    registerAccount();
    registerShop();
    registerOrders();
    registerDelivery();
    registerMessages();
    registerSandboxRoutes();

    // The library listens with a tiny backlog; a burst of connections would wait for SYN retries.
    // Keep the socket and widen the backlog once it listens.
    auto listenSocket = std::make_shared<int>(-1);
    // Setting this callback replaces the library's own, so its default options are applied by hand
    // first. The number is held in a shared_ptr because the callback lives on in svr_ after this
    // method has returned.
    svr_.set_socket_options([listenSocket](socket_t sock) {
        httplib::default_socket_options(sock);
        *listenSocket = static_cast<int>(sock);
    });
    int port = opt_.port;
    // Port 0 asks the system for a free port; the one it gives is what is returned and put into
    // origin_.
    if (port == 0) {
        port = svr_.bind_to_any_port(opt_.host.c_str());
        if (port <= 0)
            return -1;
    } else if (!svr_.bind_to_port(opt_.host.c_str(), port)) {
        return -1;
    }
    // The socket listens already once bound by the library. Calling listen again on it changes
    // only the backlog, which the system may still cap below 1024.
    if (*listenSocket >= 0)
        ::listen(*listenSocket, 1024);
    // Picture URLs in the records are built on this, and with port 0 it is not known any earlier
    // than here.
    origin_ = QStringLiteral("http://%1:%2").arg(QString::fromStdString(opt_.host)).arg(port);
    return port;
}

// Blocks the calling thread until the server is stopped, with a second thread driving the timed
// tasks meanwhile. bind() must have succeeded first.
void Sandbox::run()
{
    // A tick every 50 ms of real time: at the roads' time scale of 600 that is half a minute of
    // the platform's, finer than any step the client shows.
    clock_ = std::thread([this] {
        // wait_for returns true once clockStop_ is set and false when 50 ms have passed, so the
        // loop body runs on each timeout and the loop ends at the stop signal without sitting out
        // the interval.
        std::unique_lock<std::mutex> wait(clockMutex_);
        while (!clockWake_.wait_for(wait, std::chrono::milliseconds(50), [this] { return clockStop_; })) {
            // Released during the work so that stopping can set the flag while a tick runs, and so
            // that this thread never holds clockMutex_ while it waits for the database.
            wait.unlock();
            {
                // Taken for one tick at a time; requests get their turn between ticks.
                auto lock = db_.lock();
                tickClock(epochNow());
            }
            wait.lock();
        }
    });
    svr_.listen_after_bind();
    {
        // The flag is set under the mutex the clock thread waits with. Otherwise the change could
        // fall between its test of the flag and its sleep, and the wake-up would be lost for that
        // round.
        std::lock_guard<std::mutex> g(clockMutex_);
        clockStop_ = true;
    }
    clockWake_.notify_all();
    // The thread must be joined before run() returns: it works on members of this object, and
    // destroying a std::thread that is still joinable ends the program.
    clock_.join();
}

// Runs the timed tasks in the order they were added. The caller holds the database lock, as run()
// does. A task that fails with one of the two known errors is logged and the rest still run; a
// task must throw nothing else, since that would leave the clock thread and end the process.
void Sandbox::tickClock(qint64 nowMs)
{
    for (const auto& task : clockTasks_) {
        try {
            task(nowMs);
        } catch (const DbError& e) {
            log(QStringLiteral("❌ clock: %1").arg(QString::fromUtf8(e.what())));
        } catch (const HttpError& e) {
            log(QStringLiteral("❌ clock: %1").arg(e.message));
        }
    }
}

namespace {

// No text of any request is longer than the longest a client sends (the assistant's briefing);
// the account routes hold their fields to tighter limits of their own.
constexpr qsizetype kLongestText = 20000;

// Walks the whole body, however deep. The length counts UTF-16 units: 20000 pass, 20001 are
// refused. The field name is carried along only to word the error, so the outermost call needs
// none.
void checkTextLengths(const QJsonValue& value, const QString& field = {})
{
    if (value.isString() && value.toString().size() > kLongestText)
        throw HttpError{400, QStringLiteral("%1 may hold at most %2 characters").arg(field.isEmpty() ? QStringLiteral("A text") : field).arg(kLongestText), {}};
    // Elements have no name of their own, so a text too long in a list is reported under the name
    // of the list.
    if (value.isArray())
        for (const QJsonValue& v : value.toArray())
            checkTextLengths(v, field);
    if (value.isObject()) {
        const QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            checkTextLengths(it.value(), it.key());
    }
}

} // namespace

// Wraps a handler in what the API routes have in common: parse and bound the JSON, lock the
// database, find the user, replay a keyed request or run the handler and keep its reply. The
// handler may therefore rely on the lock being held and on c.user being set for Auth::Required,
// and reports a refusal by throwing HttpError.
void Sandbox::route(const char* method, const std::string& pattern, Auth auth, std::function<void(Ctx&)> fn)
{
    auto handler = [this, auth, fn = std::move(fn)](const httplib::Request& req, httplib::Response& res) {
        // Starts with an empty body and no user. A request without a body thus reaches the handler
        // with an empty object, and the field getters name what is absent.
        Ctx c{req, res, *this, {}, std::nullopt};
        try {
            // A body sent with GET is ignored. Multipart is not JSON and stays untouched in req
            // for the handler.
            if (!req.body.empty() && req.method != "GET") {
                const std::string ct = req.get_header_value("Content-Type");
                if (ct.find("multipart/") == std::string::npos) {
                    QJsonParseError perr{};
                    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(req.body), &perr);
                    // An array or a bare value is well-formed JSON and still refused, because the
                    // getters of Ctx look fields up by name.
                    if (perr.error != QJsonParseError::NoError || !doc.isObject())
                        throw HttpError{400, "Malformed JSON body: an object is expected", {}};
                    c.body = doc.object();
                    // A fault's body may be a hostile reply of any length up to its own cap.
                    if (req.path != "/__sandbox/faults")
                        checkTextLengths(c.body);
                }
            }
            // Taken after parsing, so a large body being read does not hold up others, and before
            // the token check, which queries the users table. It is held until the reply is filled
            // in and kept; on a throw it is released before the catch blocks run.
            auto lock = db_.lock();
            // Auth::None does not look at the header at all. On other routes a token that is sent
            // must be good: a bad one gets 401 even where signing in is optional, so the client
            // learns that it expired instead of silently being treated as a guest.
            if (auth != Auth::None) {
                const std::string header = req.get_header_value("Authorization");
                const std::string prefix = "Bearer ";
                // rfind with position 0 tests only the start of the text. "Bearer " with nothing
                // after it counts as no token, not as a bad one.
                if (header.rfind(prefix, 0) == 0 && header.size() > prefix.size()) {
                    c.user = userFromToken(header.substr(prefix.size()), "access");
                    if (!c.user)
                        throw HttpError{401, "Invalid or expired token", {}};
                } else if (auth == Auth::Required) {
                    throw HttpError{401, "Authentication required", {}};
                }
            }
            // Must come after the user is known, since keys are kept per user.
            const std::optional<QString> onceKey = idempotencyKey(req, c);
            if (onceKey && replayIdempotent(req, res, c, *onceKey))
                return;
            fn(c);
            // Done under the same lock as the change itself, so a resend that arrives while the
            // first is at work waits and then finds the reply. A handler that throws skips this.
            if (onceKey)
                keepIdempotent(req, res, c, *onceKey);
        } catch (const HttpError& e) {
            // The extra fields go in first, so that success and message always hold the values set
            // here even if extra has the same keys.
            QJsonObject obj = e.extra;
            obj.insert("success", false);
            obj.insert("message", e.message);
            c.json(e.status, obj);
        } catch (const DbError& e) {
            log(QStringLiteral("❌ database: %1").arg(QString::fromUtf8(e.what())));
            c.json(500, QJsonObject{{"success", false}, {"message", "Internal server error"}});
        }
    };
    // A method name other than these five registers nothing and raises no error.
    const std::string m = method;
    if (m == "GET")
        svr_.Get(pattern, handler);
    else if (m == "POST")
        svr_.Post(pattern, handler);
    else if (m == "PUT")
        svr_.Put(pattern, handler);
    else if (m == "DELETE")
        svr_.Delete(pattern, handler);
    else if (m == "PATCH")
        svr_.Patch(pattern, handler);
}

// ---- idempotency keys ---------------------------------------------------------------------------
// A request that changes something may carry an Idempotency-Key. The first successful reply is kept
// per user and key; the same request again (a resend after a dropped connection) gets that reply
// and changes nothing, the key on another request is refused. Failed replies are not kept, so a
// repeat after a refusal is tried afresh.

namespace {
QString requestFingerprint(const httplib::Request& req)
{
    // The digest keeps the stored text short whatever the size of the body: method, path and 64
    // hex digits, separated by spaces. One changed byte in the body makes it another request.
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(req.body), QCryptographicHash::Sha256);
    return QString::fromStdString(req.method) + QLatin1Char(' ') + QString::fromStdString(req.path) + QLatin1Char(' ') +
           QString::fromLatin1(digest.toHex());
}
} // namespace

// Gives no key for reads, for requests without a user and for those without the header; these run
// as usual. An unusable key is refused instead of ignored, because a client that relies on it
// would otherwise repeat its change on a resend.
std::optional<QString> Sandbox::idempotencyKey(const httplib::Request& req, const Ctx& c) const
{
    if (req.method == "GET" || !c.user || !req.has_header("Idempotency-Key"))
        return std::nullopt;
    const std::string raw = req.get_header_value("Idempotency-Key");
    // Bounds that leave out the space, control characters, DEL and bytes beyond ASCII, whether
    // char is signed or not.
    const bool visible = std::all_of(raw.begin(), raw.end(), [](char ch) { return ch > 0x20 && ch < 0x7f; });
    if (raw.empty() || raw.size() > 255 || !visible)
        throw HttpError{400, "Idempotency-Key must be 1 to 255 visible ASCII characters", {}};
    return QString::fromStdString(raw);
}

// Returns false if the key is new, and the handler should run. Returns true if the response has
// been filled from the stored reply, and it must not. Needs the database lock and a user;
// idempotencyKey gives no key without one.
bool Sandbox::replayIdempotent(const httplib::Request& req, httplib::Response& res, const Ctx& c, const QString& key)
{
    auto known = db_.one("SELECT * FROM idempotent_replies WHERE user_id = ? AND key = ?", {c.me().id, key});
    if (!known)
        return false;
    // The same key with a different method, path or body is most likely a mix-up in the client.
    // Answering with the old reply would make it believe that the new request was carried out.
    if (known->value("request").toString() != requestFingerprint(req))
        throw HttpError{422, "This Idempotency-Key was already used for another request", {}};
    res.status = known->value("status").toInt();
    res.set_content(known->value("body").toString().toStdString(), known->value("content_type").toString().toStdString());
    // Lets the client tell a repeated reply from a fresh one, as status and body alone look the
    // same.
    res.set_header("Idempotent-Replayed", "true");
    log(QStringLiteral("🔁 %1 %2 repeated with its key: the first reply again")
            .arg(QString::fromStdString(req.method), QString::fromStdString(req.path)));
    return true;
}

void Sandbox::keepIdempotent(const httplib::Request& req, const httplib::Response& res, const Ctx& c, const QString& key)
{
    if (res.status < 200 || res.status >= 300)
        return;
    // The fingerprint is stored beside the reply for replayIdempotent to compare.
    db_.run("INSERT OR REPLACE INTO idempotent_replies(user_id, key, request, status, content_type, body, created_at) VALUES(?, ?, ?, ?, ?, ?, ?)",
            {c.me().id, key, requestFingerprint(req), res.status, QString::fromStdString(res.get_header_value("Content-Type")),
             QString::fromStdString(res.body), now()});
}

// Called from the hook ahead of the routes, where no lock is held yet, so it takes the database
// lock itself. That lock is let go before requestLogMutex_ is taken. The route that reads the log
// takes the two in the order database, then log; holding the log mutex here while asking for the
// database could make both wait forever.
void Sandbox::recordRequest(const httplib::Request& req, const Fault* fault)
{
    QString username;
    const std::string header = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    if (header.rfind(prefix, 0) == 0 && header.size() > prefix.size()) {
        auto lock = db_.lock();
        // Three cases stay apart in the log: a name for a good token, this marker for a bad one,
        // and an empty text if none was sent.
        if (auto u = userFromToken(header.substr(prefix.size()), "access"))
            username = u->username;
        else
            username = QStringLiteral("(invalid token)");
    }
    QString query;
    // Rebuilt from the parsed parameters, so names and values are already decoded and the order
    // need not be that of the URL.
    for (const auto& [key, value] : req.params)
        query += (query.isEmpty() ? QString() : QStringLiteral("&")) + QString::fromStdString(key) + QLatin1Char('=') +
                 QString::fromStdString(value);
    const bool multipart = req.get_header_value("Content-Type").find("multipart/") != std::string::npos;
    QJsonObject entry{{"method", QString::fromStdString(req.method)}, {"path", QString::fromStdString(req.path)},
                      {"query", query}, {"user", username},
                      {"body", multipart ? QStringLiteral("(multipart)") : QString::fromUtf8(QByteArray::fromStdString(req.body.substr(0, 8192)))}};
    // These two modes never use the fault's status, so it is logged as null. A request without a
    // fault gets the key too, with null, so readers find it in each entry.
    if (fault)
        entry.insert("fault", QJsonObject{{"mode", QString::fromStdString(fault->mode)},
                                          {"status", fault->mode == "delay" || fault->mode == "cut" ? QJsonValue() : QJsonValue(fault->status)},
                                          {"delay_ms", fault->delayMs}});
    else
        entry.insert("fault", QJsonValue());
    std::lock_guard<std::mutex> g(requestLogMutex_);
    // Number and append happen under one lock, so the list is ordered by seq, and a reader can ask
    // for what came after the last number it saw.
    entry.insert("seq", ++requestSeq_);
    requestLog_.push_back(entry);
    // Trimmed in blocks: the 20001st entry drops the oldest 5000 and leaves 15001, so the costly
    // erase at the front is rare. Numbers are not reused; a reader that fell far behind sees a
    // gap.
    if (requestLog_.size() > 20000)
        requestLog_.erase(requestLog_.begin(), requestLog_.begin() + 5000);
}

// ---- tokens, passwords, codes -----------------------------------------------------------------

namespace {
QByteArray b64url(const QByteArray& raw)
{
    // The URL alphabet without padding is the form a JWT asks for. Issuing and checking both go
    // through here, which lets the signatures be compared as text.
    return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}
} // namespace

// Makes a signed JWT. Issued at 1,000,500 ms with a lifetime of 900 seconds, it carries iat 1000,
// iat_ms 1000500 and exp 1900. The type keeps a token made for one purpose from being accepted for
// another, and the random jti makes two tokens of the same millisecond differ.
QString Sandbox::issueToken(const User& user, const char* type, qint64 ttlSeconds)
{
    const qint64 issuedMs = epochNow();
    const qint64 iat = issuedMs / 1000;
    const QJsonObject header{{"alg", "HS256"}, {"typ", "JWT"}};
    const QJsonObject payload{{"sub", user.id},
                              {"username", user.username},
                              {"email", user.email},
                              {"typ", QLatin1String(type)},
                              {"iat", iat},
                              {"iat_ms", issuedMs},
                              {"exp", iat + ttlSeconds},
                              {"jti", randomToken(8)}};
    // The encoded text is made once, signed and then sent. Signing one serialisation and sending
    // another could break the signature over a mere difference in key order.
    const QByteArray signingInput = b64url(QJsonDocument(header).toJson(QJsonDocument::Compact)) + "."
        + b64url(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    const QByteArray sig = QMessageAuthenticationCode::hash(signingInput, key_, QCryptographicHash::Sha256);
    return QString::fromLatin1(signingInput + "." + b64url(sig));
}

// Checks form, signature, type, expiry, account and void moment, in that order, and reads the
// payload only after its signature has held. Each failure gives the same empty result, so the
// caller cannot say which it was. It reads the users table, so the caller must hold the database
// lock.
std::optional<User> Sandbox::userFromToken(const std::string& token, const char* type)
{
    const QByteArray t = QByteArray::fromStdString(token);
    // split keeps empty parts: "a.b." has three, and its empty signature then fails the length
    // test below.
    const QList<QByteArray> parts = t.split('.');
    if (parts.size() != 3)
        return std::nullopt;
    // Computed with HMAC-SHA256 whatever the token's header claims; the alg field is never
    // consulted.
    const QByteArray expected = b64url(QMessageAuthenticationCode::hash(parts[0] + "." + parts[1], key_, QCryptographicHash::Sha256));
    // Constant-time comparison of the signature.
    if (expected.size() != parts[2].size())
        return std::nullopt;
    // Collects the differing bits of all bytes with no early exit, so the time taken does not show
    // how many leading characters were right. It stays 0 only if each pair is equal.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < expected.size(); ++i)
        diff |= static_cast<unsigned char>(expected[i] ^ parts[2][i]);
    if (diff != 0)
        return std::nullopt;
    const QJsonObject payload =
        QJsonDocument::fromJson(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding)).object();
    if (payload.value("typ").toString() != QLatin1String(type))
        return std::nullopt;
    // Both sides are in whole seconds and the last one still counts: exp 1900 is accepted during
    // second 1900 and refused from 1901.
    if (static_cast<qint64>(payload.value("exp").toDouble()) < epochNow() / 1000)
        return std::nullopt;
    // Name and id must belong together. After a reseed the same id can belong to another account,
    // and a token that names the old one must not open it.
    auto u = userById(static_cast<qint64>(payload.value("sub").toDouble()));
    if (!u || u->username != payload.value("username").toString())
        return std::nullopt;
    // A token minted before the last password reset or account deletion is void, to the millisecond.
    const qint64 issuedMs = payload.contains("iat_ms") ? static_cast<qint64>(payload.value("iat_ms").toDouble())
                                                       : static_cast<qint64>(payload.value("iat").toDouble()) * 1000;
    // A token minted in the very millisecond of the void moment still passes. One without iat_ms
    // is dated to the start of its second: minted at 1,000,500 ms it counts as 1,000,000, so a
    // reset at 1,000,200 voids it. The rounding errs towards asking for a new sign-in.
    if (issuedMs < static_cast<qint64>(u->row.value("tokens_valid_after").toDouble()))
        return std::nullopt;
    return u;
}

// A deleted account is the same as none to the callers. The full row travels along in User, so
// role, profile or password hash can be read without a second query.
std::optional<User> Sandbox::userById(qint64 id)
{
    auto row = db_.one("SELECT * FROM users WHERE id = ? AND deleted = 0", {id});
    if (!row)
        return std::nullopt;
    return User{id, row->value("username").toString(), row->value("email").toString(), *row};
}

// Accepts a name or an address, with blanks around it ignored. SQLite's NOCASE folds ASCII letters
// only, so accented letters must match exactly.
std::optional<User> Sandbox::userByName(const QString& username)
{
    auto row = db_.one("SELECT * FROM users WHERE (username = ? COLLATE NOCASE OR email = ? COLLATE NOCASE) AND deleted = 0",
                       {username.trimmed(), username.trimmed()});
    if (!row)
        return std::nullopt;
    return User{static_cast<qint64>(row->value("id").toDouble()), row->value("username").toString(),
                row->value("email").toString(), *row};
}

// 4000 rounds and 32 bytes, given as 64 hex digits. Neither number is stored with the hash, so
// changing one would make each stored password fail.
QString Sandbox::hashPassword(const QString& password, const QString& salt)
{
    return QString::fromLatin1(
        QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt.toLatin1(), 4000, 32).toHex());
}

bool Sandbox::checkPassword(const User& u, const QString& password)
{
    const QByteArray want = u.row.value("password_hash").toString().toLatin1();
    const QByteArray got = hashPassword(password, u.row.value("salt").toString()).toLatin1();
    // The computed hash has 64 characters, so an account with an empty or cut stored hash cannot
    // be entered with any password. The loop below also relies on equal lengths.
    if (want.size() != got.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < want.size(); ++i)
        diff |= static_cast<unsigned char>(want[i] ^ got[i]);
    return diff == 0;
}

// Opens a check for this name and kind and drops an earlier one, so only the newest code counts
// and the tries start again at 0. Without mail the check is opened with an empty code, which
// checkCode never accepts; reissueCode can give it a real one later. The return value is then
// empty too.
QString Sandbox::issueCode(const QString& username, const char* kind, int digits, bool mail)
{
    const QString code = mail ? randomDigits(digits) : QString();
    db_.run("DELETE FROM codes WHERE username = ? COLLATE NOCASE AND kind = ?", {username, QLatin1String(kind)});
    // Expires in 15 * 60 * 1000 = 900,000 ms, a quarter of an hour. This column is in
    // milliseconds, as the checks compare it with epochNow().
    db_.run("INSERT INTO codes(username, kind, code, expires_at, attempts, created_at) VALUES(?, ?, ?, ?, 0, ?)",
            {username, QLatin1String(kind), code, epochNow() + 15 * 60 * 1000, now()});
    if (mail)
        recordMail(username, kind);
    // The sandbox stands in for the mail service: the code goes to its own console only.
    if (mail && !opt_.quiet) {
        const QByteArray line = QStringLiteral("📧 [mail to %1] %2 code: %3").arg(username, QLatin1String(kind), code).toUtf8();
        std::fprintf(stdout, "%s\n", line.constData());
        std::fflush(stdout);
    }
    return code;
}

// Returns false if there is no open check to renew, because it never existed, ran out of time or
// used up its tries. Nothing is written or mailed then.
bool Sandbox::reissueCode(const QString& username, const char* kind, int digits)
{
    auto row = db_.one("SELECT * FROM codes WHERE username = ? COLLATE NOCASE AND kind = ?", {username, QLatin1String(kind)});
    if (!row || static_cast<qint64>(row->value("expires_at").toDouble()) < epochNow()
        || row->value("attempts").toInt() >= kCodeTries)
        return false;
    // A new code within the open check: its deadline and its count of wrong tries stay.
    const QString code = randomDigits(digits);
    // Only the code changes. Were the tries or the deadline renewed here, asking for a new code
    // again and again would give unlimited guesses.
    db_.run("UPDATE codes SET code = ? WHERE id = ?", {code, row->value("id")});
    recordMail(username, kind);
    if (!opt_.quiet) {
        const QByteArray line = QStringLiteral("📧 [mail to %1] %2 code: %3").arg(username, QLatin1String(kind), code).toUtf8();
        std::fprintf(stdout, "%s\n", line.constData());
        std::fflush(stdout);
    }
    return true;
}

// Notes that a mail was sent, without its code. The address is put in lower case because the
// lookup by the mail route compares lower-case text exactly. The list lives in memory and is gone
// after a restart.
void Sandbox::recordMail(const QString& to, const char* kind)
{
    std::lock_guard<std::mutex> g(mailMutex_);
    mailLog_.push_back(QJsonObject{{"to", to.toLower()}, {"kind", QLatin1String(kind)}, {"at", now()}});
}

// Wrong means the user may try again, Ended that a new check must be opened, Taken that the code
// was right. A row is removed on Ended and on Taken, so no code works twice. The name must be the
// one given to issueCode, apart from case.
Sandbox::CodeCheck Sandbox::checkCode(const QString& username, const char* kind, const QString& code)
{
    auto row = db_.one("SELECT * FROM codes WHERE username = ? COLLATE NOCASE AND kind = ?", {username, QLatin1String(kind)});
    if (!row)
        return CodeCheck::Ended;
    const qint64 id = static_cast<qint64>(row->value("id").toDouble());
    // Expiry is noticed only when someone asks: a stale row stays until a check meets it here or a
    // new code replaces it.
    if (static_cast<qint64>(row->value("expires_at").toDouble()) < epochNow() || row->value("attempts").toInt() >= kCodeTries) {
        db_.run("DELETE FROM codes WHERE id = ?", {id});
        return CodeCheck::Ended;
    }
    // A check opened without a code yet matches nothing, an empty entry included.
    const QString stored = row->value("code").toString();
    if (stored.isEmpty() || stored != code.trimmed()) {
        // The stored count does not yet include this entry, hence the + 1: with N tries allowed,
        // the Nth wrong entry ends the check at once instead of reporting Wrong with no try left.
        if (row->value("attempts").toInt() + 1 >= kCodeTries) {
            db_.run("DELETE FROM codes WHERE id = ?", {id});
            return CodeCheck::Ended;
        }
        db_.run("UPDATE codes SET attempts = attempts + 1 WHERE id = ?", {id});
        return CodeCheck::Wrong;
    }
    db_.run("DELETE FROM codes WHERE id = ?", {id});
    return CodeCheck::Taken;
}

// ---- records ----------------------------------------------------------------------------------

QJsonObject Sandbox::userRecord(const User& u)
{
    // The free-form profile is the base and the columns are written over it, so a profile that
    // happens to hold a key such as role or id cannot override the real one.
    QJsonObject r = parseObject(u.row.value("profile").toString());
    r.insert("id", u.id);
    r.insert("username", u.username);
    r.insert("email", u.email);
    r.insert("role", u.row.value("role"));
    r.insert("isBusiness", u.row.value("is_business").toInt() != 0);
    r.insert("has_2fa_enabled", u.row.value("has_2fa").toInt() != 0);
    r.insert("createdAt", u.row.value("created_at"));
    r.insert("lastLogin", u.row.value("last_login"));
    r.insert("stripeCustomerId", QStringLiteral("cus_sbx_%1").arg(u.id));
    // A path without the origin, where publicUser gives a full URL; a picture the user has set is
    // kept.
    if (!r.contains("profilePic"))
        r.insert("profilePic", QStringLiteral("/media/avatars/%1.png").arg(u.id));
    // Each value under every key the record names for it, as the client sent it under one.
    const auto alias = [&r](const char* stored, const char* other) {
        // A field the profile lacks is not added under its second name either, so the record gains
        // no null entries. Only the first name of each pair is read: it must be the stored one.
        if (r.contains(QLatin1String(stored)))
            r.insert(QLatin1String(other), r.value(QLatin1String(stored)));
    };
    alias("businessSize", "business_size");
    alias("businessCountry", "business_country");
    alias("house_number", "houseNumber");
    alias("postal_code", "postalCode");
    alias("firstname", "first_name");
    alias("lastname", "last_name");
    return r;
}

// What other users may see of an account. It starts empty and picks fields one by one, unlike
// userRecord, so a new profile field stays private until it is added here.
QJsonObject Sandbox::publicUser(const User& u)
{
    const QJsonObject p = parseObject(u.row.value("profile").toString());
    QJsonObject r{{"id", u.id},
                  {"username", u.username},
                  {"name", p.value("name")},
                  {"profilePic", p.contains("profilePic") ? p.value("profilePic") : QJsonValue(QStringLiteral("%1/media/avatars/%2.png").arg(origin_).arg(u.id))},
                  {"isBusiness", u.row.value("is_business").toInt() != 0},
                  {"businessName", p.value("businessName")},
                  {"role", u.row.value("role")},
                  {"createdAt", u.row.value("created_at")},
                  {"showPhone", p.value("showPhone").toBool(false)},
                  {"showEmail", p.value("showEmail").toBool(false)},
                  {"showLocation", p.value("showLocation").toBool(true)}};
    // The followed-sellers page shows a seller's bio under the name.
    if (p.contains("businessDescription"))
        r.insert("bio", p.value("businessDescription"));
    // A hidden field is left out altogether instead of sent as null. The defaults, phone and email
    // hidden and place shown, stand here and in the flags above; both must change together, or the
    // flag would contradict the data.
    if (p.value("showPhone").toBool(false))
        r.insert("phone", p.value("phone"));
    if (p.value("showEmail").toBool(false))
        r.insert("email", u.email);
    if (p.value("showLocation").toBool(true))
        r.insert("city", p.value("city"));
    return r;
}

// The path must keep the form that the picture route parses: product 12, variant 0 ends in
// /media/products/12-0.png.
QString Sandbox::imageUrl(qint64 productId, int variant) const
{
    return QStringLiteral("%1/media/products/%2-%3.png").arg(origin_).arg(productId).arg(variant);
}

// The row must come from a query that also selects seller_username and seller_display. Columns are
// written over the stored data, so the id, the views and the seller come from the table.
QJsonObject Sandbox::productRecord(const QJsonObject& row)
{
    QJsonObject p = parseObject(row.value("data").toString());
    const qint64 id = static_cast<qint64>(row.value("id").toDouble());
    p.insert("id", id);
    p.insert("views", row.value("views"));
    p.insert("seller_id", row.value("seller_id"));
    p.insert("username", row.value("seller_username"));
    p.insert("sellerName", row.value("seller_display"));
    // The seller profile's product rows read the product's title.
    if (!p.contains("title"))
        p.insert("title", p.value("name"));
    p.insert("image_url", imageUrl(id, 0));
    QJsonArray images;
    // A product without variants still gets one picture, index 0; with three variants the indices
    // are 0, 1 and 2.
    const int variants = p.value("variants").toArray().size();
    for (int v = 0; v < std::max(1, variants); ++v)
        images.append(QJsonObject{{"image_url", imageUrl(id, v)}, {"variant_index", v}});
    p.insert("images", images);
    return p;
}

// Builds the order as a client sees it from the stored data and the columns. The row must carry
// the joined buyer and seller names, as the query in ownOrder selects them.
QJsonObject Sandbox::orderRecord(const QJsonObject& row)
{
    QJsonObject o = parseObject(row.value("data").toString());
    QString status = row.value("status").toString();
    // Runs before anything is filled in, so that the record shows the data and the status as this
    // call leaves them. trip_progress is working data of the order and is taken out only
    // afterwards.
    orderAtNow(o, status);
    o.remove("trip_progress");
    o.insert("id", row.value("id"));
    o.insert("status", status);
    o.insert("username", row.value("buyer_username"));
    o.insert("seller_username", row.value("seller_username"));
    o.insert("created_at", row.value("created_at"));
    o.insert("order_date", row.value("created_at"));
    // Padded to six digits: id 42 gives GRV-000042, while a longer id such as 1234567 is shown in
    // full. A number already in the data wins.
    if (!o.contains("order_number"))
        o.insert("order_number", QStringLiteral("GRV-%1").arg(static_cast<qint64>(row.value("id").toDouble()), 6, 10, QChar('0')));
    // Each item carries its product's picture, as the catalogue shows it.
    QJsonArray items = o.value("items").toArray();
    for (qsizetype i = 0; i < items.size(); ++i) {
        QJsonObject item = items[i].toObject();
        // Falls back from productId to id and then to 0, which means no known product: such an
        // item gets no picture.
        const qint64 product = static_cast<qint64>(item.value("productId").toDouble(item.value("id").toDouble()));
        if (product > 0 && !item.contains("image_url")) {
            item.insert("image_url", imageUrl(product, item.value("variantIdx").toInt()));
            // item is a copy; without putting it back the change would be lost, as would that of
            // items without the insert after the loop. An order without items does not gain an
            // empty list.
            items[i] = item;
        }
    }
    if (!items.isEmpty())
        o.insert("items", items);
    return o;
}

// Fetches an order only for someone it belongs to: its buyer, or also its seller if sellerToo is
// set. The LEFT JOIN keeps an order that has no seller, with a null name.
std::optional<QJsonObject> Sandbox::ownOrder(const Ctx& c, qint64 id, bool sellerToo)
{
    auto row = db_.one("SELECT o.*, b.username AS buyer_username, s.username AS seller_username FROM orders o "
                       "JOIN users b ON b.id = o.buyer_id LEFT JOIN users s ON s.id = o.seller_id WHERE o.id = ?",
                       {id});
    if (!row)
        return std::nullopt;
    const qint64 uid = c.me().id;
    const bool mine = static_cast<qint64>(row->value("buyer_id").toDouble()) == uid
        || (sellerToo && static_cast<qint64>(row->value("seller_id").toDouble()) == uid);
    // Someone else's order looks the same as a missing one.
    if (!mine)
        return std::nullopt;
    return row;
}

// Replaces the stored data as a whole, so the caller must pass the complete object it read and
// changed; a partial one would wipe the other fields.
void Sandbox::saveOrder(qint64 id, const QJsonObject& data, const QString& status)
{
    db_.run("UPDATE orders SET data = ?, status = ?, updated_at = ? WHERE id = ?", {toText(data), status, now(), id});
}

// An account gets its wallet row with its first booking, so no row simply means 0.
qint64 Sandbox::walletCents(qint64 userId)
{
    auto row = db_.one("SELECT balance_cents FROM wallets WHERE user_id = ?", {userId});
    return row ? cents::stored(row->value("balance_cents")) : 0;
}

// amountCents is given unsigned and the type sets the direction: "payment" takes money out, any
// other type puts it in. With 5000 on the wallet, a payment of 1250 leaves 3750 and is listed as
// 1250, so a reader of the list must look at the type for the sign.
void Sandbox::walletBookCents(qint64 userId, const QString& type, qint64 amountCents, const QString& description)
{
    const qint64 signedCents = type == "payment" ? -amountCents : amountCents;
    // Creates the wallet with this amount or adds to it; excluded is the row that could not be
    // inserted, so its balance_cents is signedCents. Adding inside the statement needs no earlier
    // read of the balance.
    db_.run("INSERT INTO wallets(user_id, balance_cents) VALUES(?, ?) "
            "ON CONFLICT(user_id) DO UPDATE SET balance_cents = balance_cents + excluded.balance_cents",
            {userId, signedCents});
    db_.run("INSERT INTO wallet_tx(user_id, type, amount_cents, description, created_at) VALUES(?, ?, ?, ?, ?)",
            {userId, type, amountCents, description, now()});
}

// ---- catalogue cache and images -------------------------------------------------------------------

std::shared_ptr<const CatalogueBodies> Sandbox::cachedCatalogue(int* version)
{
    // On a miss the caller still gets the version and should read the products only after this
    // call. If a product changes during the build, the version has moved on, and the list stored
    // under the old number is not served to later requests.
    std::lock_guard<std::mutex> g(cacheMutex_);
    *version = catalogueVersion_;
    if (cachedVersion_ == *version)
        return cachedProducts_;
    return nullptr;
}


// Keeps both forms ready, so the cost of packing is paid once per catalogue version and not per
// request. The packing is done before the mutex is taken, so readers of the cache do not wait for
// it.
std::shared_ptr<const CatalogueBodies> Sandbox::storeCatalogue(int version, std::string body)
{
    auto bodies = std::make_shared<CatalogueBodies>();
    // Has to come before the move in the next line, which leaves body empty.
    bodies->gzip = gzipped(body);
    bodies->plain = std::move(body);
    std::lock_guard<std::mutex> g(cacheMutex_);
    // A slow builder may arrive late: with version 7 cached, bodies of version 6 are not stored.
    // They still go back to that caller, whose request began before the change.
    if (version >= cachedVersion_) {
        cachedVersion_ = version;
        cachedProducts_ = bodies;
    }
    return bodies;
}

// Draws a picture on first use and keeps it. The mutex is held while drawing, so two requests for
// the same new picture do not both draw it.
std::string Sandbox::productImage(qint64 id, int variant)
{
    const std::string key = std::to_string(id) + "-" + std::to_string(variant);
    std::lock_guard<std::mutex> g(imageMutex_);
    auto it = imageCache_.find(key);
    if (it != imageCache_.end())
        return it->second;
    static const unsigned palette[] = {0x8BC34A, 0xFFC107, 0x795548, 0x4CAF50, 0xFF7043, 0x03A9F4, 0xE91E63, 0x9C27B0, 0x009688, 0xCDDC39};
    // Colours follow from the numbers alone, so a product looks the same after each restart. Id
    // 12, variant 0 takes entry 2 as base and entry (12 + 0 + 3) % 10 = 5 as accent; the two
    // coincide only where variant + 3 is a multiple of ten.
    const unsigned base = palette[static_cast<size_t>(id) % 10];
    const unsigned accent = palette[static_cast<size_t>(id + variant + 3) % 10];
    std::string png = makePng(160, 120, base, accent);
    imageCache_[key] = png;
    return png;
}

// ---- faults -----------------------------------------------------------------------------------

std::string GeneratedBody::slice(std::size_t offset, std::size_t length) const
{
    // Yields any stretch of prefix, repeated items and suffix without ever building the whole.
    // Take "[", "ab" three times with ",", and "]", which is [ab,ab,ab]: a slice of 4 from offset
    // 5 is "b,ab". Each round of the loop adds the part that one piece can give, and the next goes
    // on from there.
    std::string out;
    out.reserve(length);
    // The repeating step, 3 in that example. item must not be empty, which the route that makes
    // these bodies checks; with an empty separator too, the remainder below would divide by zero.
    const std::size_t unit = item.size() + separator.size();
    const std::size_t middle = size() - prefix.size() - suffix.size();
    while (out.size() < length) {
        const std::size_t at = offset + out.size();
        const std::size_t want = length - out.size();
        if (at < prefix.size()) {
            // append stops at the end of its source, so want may be larger than what is left of
            // the prefix. The suffix relies on the same.
            out.append(prefix, at, want);
        } else if (at - prefix.size() < middle) {
            const std::size_t rel = at - prefix.size();
            // The place inside the current item and separator. Offset 5 lies 4 into the middle,
            // and 4 % 3 = 1 points at the "b".
            const std::size_t within = rel % unit;
            // The last item has no separator after it; the middle ends there.
            const std::size_t end = std::min(unit, within + (middle - rel));
            // From within = 1 and end = 3 two bytes are left, "b" and ",". The next round starts
            // at rel 6 with only 2 of the middle's 8 bytes to go, so end is 2 and no comma follows
            // the last item.
            const std::size_t n = std::min(want, end - within);
            if (within < item.size()) {
                const std::size_t fromItem = std::min(n, item.size() - within);
                out.append(item, within, fromItem);
                if (n > fromItem)
                    out.append(separator, 0, n - fromItem);
            } else {
                out.append(separator, within - item.size(), n);
            }
        } else if (at - prefix.size() - middle < suffix.size()) {
            out.append(suffix, at - prefix.size() - middle, want);
        } else {
            // Past the end of the body: the result is then shorter than asked for, or empty.
            break;
        }
    }
    return out;
}

// Picks the oldest fault that fits and uses up one hit. Searching and counting down happen under
// one lock, so a fault with count 1 strikes one request even if two arrive together.
std::optional<Fault> Sandbox::takeFault(const httplib::Request& req)
{
    std::lock_guard<std::mutex> g(faultMutex_);
    auto it = std::find_if(faults_.begin(), faults_.end(), [&](const Fault& x) {
        if (!x.method.empty() && x.method != req.method)
            return false;
        auto matches = [&](const std::string& p) {
            // A star at the end matches by prefix, anything else must be the whole path:
            // "/orders*" fits /orders/5, "/orders" does not.
            if (!p.empty() && p.back() == '*')
                return req.path.rfind(p.substr(0, p.size() - 1), 0) == 0;
            return req.path == p;
        };
        // The route may be given without the /api prefix, so "/orders*" also strikes
        // /api/orders/5.
        return matches(x.path) || matches("/api" + x.path);
    });
    if (it == faults_.end())
        return std::nullopt;
    // Copied before the erase below, which would leave the iterator pointing at nothing. With
    // count 3 the third hit removes the fault.
    Fault f = *it;
    if (--it->remaining <= 0)
        faults_.erase(it);
    return f;
}

// Returns true if the response is the fault's own and false if the request should go on to its
// handler. The pause comes first and applies in any mode. It occupies this worker thread, but no
// lock is held, so other requests keep moving.
bool Sandbox::serveFault(const Fault& f, const httplib::Request& req, httplib::Response& res)
{
    log(QStringLiteral("⚠ fault %1 on %2").arg(QString::fromStdString(f.mode), QString::fromStdString(req.path)));
    if (f.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(f.delayMs));
    if (f.mode == "delay")
        return false; // then answer as usual
    if (f.mode == "cut") {
        // Announce a body and then drop the connection before any of it is sent.
        res.status = 200;
        // The reply promises 1024 bytes, and the provider gives up at its first call. The library
        // then closes the connection, which the client sees as a reply cut off after its headers.
        res.set_content_provider(
            1024, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
        return true;
    }
    res.status = f.status;
    const char* type = f.mode == "non_json" ? "text/html" : "application/json";
    // Comes before the mode's default text, so a generated body is sent in both remaining modes;
    // the mode then decides only the content type.
    if (f.generated) {
        // Sent in pieces as it is made.
        std::shared_ptr<const GeneratedBody> body = f.generated;
        // The lambda holds its own share of the body, since the fault may be gone from the list
        // before the sending ends. At most 256 KiB are made per call, so a large reply never
        // stands in memory as a whole. An empty piece returns false and ends the transfer instead
        // of looping without progress.
        res.set_content_provider(body->size(), type, [body](size_t offset, size_t length, httplib::DataSink& sink) {
            const std::string piece = body->slice(offset, std::min<size_t>(length, 256 * 1024));
            return !piece.empty() && sink.write(piece.data(), piece.size());
        });
    } else if (f.mode == "non_json") {
        res.set_content(f.body.empty() ? "<html><body><h1>Bad Gateway</h1></body></html>" : f.body, type);
    } else {
        const std::string body = f.body.empty()
            ? QJsonDocument(QJsonObject{{"success", false}, {"message", QStringLiteral("Injected failure %1").arg(f.status)}})
                  .toJson(QJsonDocument::Compact)
                  .toStdString()
            : f.body;
        res.set_content(body, type);
    }
    return true;
}

// Handlers set on svr_ directly pass by route(): no token, no database lock, no JSON errors. They
// serve pictures and uploads, which a client loads by plain URL. Those under /__sandbox exist only
// if testRoutes is on.
void Sandbox::registerSandboxRoutes()
{
    registerMapRoutes(svr_);
    svr_.Get("/health", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"ok\":true}", "application/json");
    });
    svr_.Get(R"(/media/products/(\d+)-(\d+)\.png)", [this](const httplib::Request& req, httplib::Response& res) {
        // Needs no database: any id and variant give a picture, whether there is such a product or
        // not. As it never changes for the same numbers, the client may keep it for a day, 86,400
        // seconds.
        res.set_content(productImage(std::stoll(req.matches[1].str()), std::stoi(req.matches[2].str())), "image/png");
        res.set_header("Cache-Control", "max-age=86400");
    });
    svr_.Get(R"(/media/avatars/(\d+)\.png)", [](const httplib::Request& req, httplib::Response& res) {
        const unsigned id = static_cast<unsigned>(std::stoul(req.matches[1].str()));
        // The remainder is below 0x404040, so the sum stays between 0x607D8B and 0xA0BDCA, muted
        // tones on which white shows. Id 1 gives 0x7FACCA.
        res.set_content(makePng(64, 64, 0x607D8B + (id * 0x1F2F3F) % 0x404040, 0xFFFFFF), "image/png");
    });
    // Takes the lock itself, as route() is not there to do it. The row is found by the name
    // without its extension, and the content type comes from the row, not from the URL. The data
    // is stored as base64 text and decoded for each request.
    svr_.Get(R"(/uploads/chat/([A-Za-z0-9_-]+)\.(png|jpg|jpeg|pdf|bin))", [this](const httplib::Request& req, httplib::Response& res) {
        auto lock = db_.lock();
        auto row = db_.one("SELECT content_type, data FROM uploads WHERE name = ?", {QString::fromStdString(req.matches[1].str())});
        if (!row) {
            res.status = 404;
            return;
        }
        res.set_content(QByteArray::fromBase64(row->value("data").toString().toLatin1()).toStdString(),
                        row->value("content_type").toString().toStdString());
    });

    // Everything after this return can read or change any account without signing in, so it must
    // stay behind this option.
    if (!opt_.testRoutes)
        return;

    route("GET", "/__sandbox/codes", Auth::None, [this](Ctx& c) {
        const QString username = c.query("username");
        QJsonObject codes;
        auto user = userByName(username);
        // A name that belongs to no account is looked up as given, because a check can be opened
        // for a name before the account exists.
        const QString key = user ? user->username : username;
        for (const auto& row : db_.query("SELECT kind, code FROM codes WHERE username = ? COLLATE NOCASE", {key}))
            codes.insert(row.value("kind").toString(), row.value("code"));
        // Codes are filed under whatever text issueCode was given, which may be the address. For a
        // kind found under both, the one under the address wins.
        if (user && !user->email.isEmpty())
            for (const auto& row : db_.query("SELECT kind, code FROM codes WHERE username = ? COLLATE NOCASE", {user->email}))
                codes.insert(row.value("kind").toString(), row.value("code"));
        c.ok(QJsonObject{{"success", true}, {"username", key}, {"codes", codes}});
    });
    // The mails the stand-in mail service sent to an account (its name or address), oldest first.
    route("GET", "/__sandbox/mail", Auth::None, [this](Ctx& c) {
        auto user = userByName(c.query("username"));
        // The text asked for is searched in any case, so mails to an address without an account
        // are found as well.
        QStringList to{c.query("username").toLower()};
        if (user)
            to << user->username.toLower() << user->email.toLower();
        QJsonArray mails;
        {
            // mailMutex_ is taken while route() holds the database lock. recordMail takes it for
            // its own append only and asks for no other lock meanwhile, so the two cannot block
            // each other.
            std::lock_guard<std::mutex> g(mailMutex_);
            for (const QJsonObject& mail : mailLog_)
                if (to.contains(mail.value("to").toString()))
                    mails.append(mail);
        }
        c.ok(QJsonObject{{"success", true}, {"mails", mails}});
    });
    // What the server holds for one account, in one read: road tests check it after the user's steps.
    route("GET", "/__sandbox/state", Auth::None, [this](Ctx& c) {
        auto user = userByName(c.query("username"));
        if (!user)
            throw HttpError{404, "User not found", {}};
        const qint64 id = user->id;
        QJsonArray cart, orders, payments, walletTx, messages, methods, addresses, groups, approvals;
        for (const auto& row : db_.query("SELECT product_id, variant_idx, quantity FROM cart_items WHERE user_id = ? ORDER BY added_at", {id}))
            cart.append(row);
        for (const auto& row : db_.query("SELECT * FROM orders WHERE buyer_id = ? ORDER BY id", {id}))
            orders.append(orderRecord(row));
        // Copied per row, not bound as const, because cents::answer works on the row itself before
        // it is added to the answer. The two loops below do the same.
        for (QJsonObject row : db_.query("SELECT id, amount_cents, currency, status, method, created_at FROM payment_intents WHERE user_id = ? ORDER BY created_at", {id})) {
            cents::answer(row, "amount");
            payments.append(row);
        }
        for (QJsonObject row : db_.query("SELECT type, amount_cents, description, created_at FROM wallet_tx WHERE user_id = ? ORDER BY id", {id})) {
            cents::answer(row, "amount");
            walletTx.append(row);
        }
        for (QJsonObject row : db_.query("SELECT id, group_id, total_amount_cents, data, status FROM approvals WHERE requester_id = ? ORDER BY id", {id})) {
            cents::answer(row, "total_amount");
            // take removes the raw JSON text from the row; its fields are then spread beside the
            // columns. They are inserted last, so a field with the name of a column replaces it.
            const QJsonObject data = parseObject(row.take("data").toString());
            for (auto it = data.begin(); it != data.end(); ++it)
                row.insert(it.key(), it.value());
            approvals.append(row);
        }
        for (const auto& row : db_.query("SELECT id, type, is_default FROM payment_methods WHERE user_id = ? ORDER BY created_at", {id}))
            methods.append(row);
        for (const auto& row : db_.query("SELECT id, data, is_selected FROM addresses WHERE user_id = ? ORDER BY id", {id})) {
            QJsonObject a = parseObject(row.value("data").toString());
            a.insert("id", row.value("id"));
            a.insert("is_selected", row.value("is_selected").toInt() != 0);
            addresses.append(a);
        }
        for (const auto& row : db_.query("SELECT m.group_id, m.role, g.name FROM group_members m JOIN purchase_groups g ON g.id = m.group_id "
                                         "WHERE m.user_id = ? ORDER BY m.group_id", {id}))
            groups.append(row);
        for (const auto& row : db_.query("SELECT id, sender_id, receiver_id, group_id, order_id, content, message_type FROM messages "
                                         "WHERE sender_id = ? OR receiver_id = ? ORDER BY id", {id, id}))
            messages.append(row);
        c.ok(QJsonObject{{"success", true}, {"username", user->username}, {"cart", cart}, {"orders", orders},
                         {"payments", payments}, {"paymentMethods", methods},
                         {"wallet", QJsonObject{{"balance", cents::json(walletCents(id))}, {"transactions", walletTx}}}, {"approvals", approvals},
                         {"messages", messages}, {"profile", parseObject(user->row.value("profile").toString())},
                         {"settings", parseObject(user->row.value("settings").toString())},
                         {"addresses", addresses}, {"groups", groups}});
    });
    // Every column of the state file with its declared type and how many of its values are reals:
    // tests check that money is kept in whole cents only.
    route("GET", "/__sandbox/columns", Auth::None, [this](Ctx& c) {
        // Asks SQLite itself instead of a fixed list, so a table added later is covered without a
        // change here.
        QJsonArray columns;
        for (const auto& t : db_.query("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name")) {
            const QString table = t.value("name").toString();
            const std::string info = "PRAGMA table_info(\"" + table.toStdString() + "\")";
            for (const auto& col : db_.query(info.c_str())) {
                const QString name = col.value("name").toString();
                // Counts the type of each stored value, because SQLite lets a column hold a value
                // of another type than it declares. Identifiers cannot be bound, hence the quoted
                // names.
                const std::string count = "SELECT COUNT(*) FROM \"" + table.toStdString() + "\" WHERE typeof(\"" +
                                          name.toStdString() + "\") = 'real'";
                columns.append(QJsonObject{{"table", table}, {"column", name}, {"type", col.value("type")},
                                           {"rows", db_.scalar(("SELECT COUNT(*) FROM \"" + table.toStdString() + "\"").c_str())},
                                           {"reals", db_.scalar(count.c_str())}});
            }
        }
        c.ok(QJsonObject{{"success", true}, {"schema_version", db_.scalar("PRAGMA user_version")}, {"columns", columns}});
    });
    // Ages an account's pending codes past their expiry, as a quarter of an hour would.
    route("POST", "/__sandbox/codes/expire", Auth::None, [this](Ctx& c) {
        // One millisecond in the past is enough, since both checks test for less than now. The
        // rows stay, so the next checkCode goes through the real path for an expired code. Here
        // the name must be the stored one; an address is not resolved to its account.
        const int n = db_.run("UPDATE codes SET expires_at = ? WHERE username = ? COLLATE NOCASE", {epochNow() - 1, c.str("username")});
        c.ok(QJsonObject{{"success", true}, {"expired", n}});
    });
    route("POST", "/__sandbox/faults", Auth::None, [this](Ctx& c) {
        Fault f;
        f.path = c.str("route").toStdString();
        f.method = c.optStr("method").toUpper().toStdString();
        // Without a mode the fault answers with a status. Modes are checked here because
        // serveFault treats a name it does not know as "status".
        f.mode = c.body.contains("mode") ? c.str("mode").toStdString() : "status";
        if (f.mode != "status" && f.mode != "delay" && f.mode != "non_json" && f.mode != "cut")
            throw HttpError{400, "mode must be status, delay, non_json or cut", {}};
        // The default follows the mode: 502 for non_json, whose default text is a gateway's error
        // page, and 500 otherwise. For delay and cut the value is not used.
        f.status = c.body.contains("status") ? static_cast<int>(c.integer("status")) : (f.mode == "non_json" ? 502 : 500);
        f.delayMs = c.body.contains("delay_ms") ? static_cast<int>(c.integer("delay_ms")) : 0;
        f.body = c.optStr("body").toStdString();
        f.remaining = c.body.contains("count") ? static_cast<int>(c.integer("count")) : 1;
        // A pause of up to 120,000 ms, two minutes, is allowed. The count must be at least 1, as
        // takeFault would otherwise still serve the fault once before removing it.
        if (f.status < 100 || f.status > 599 || f.delayMs < 0 || f.delayMs > 120000 || f.remaining < 1)
            throw HttpError{400, "status, delay_ms or count out of range", {}};
        // A body of any size up to the cap: {"prefix", "repeat", "times", "separator", "suffix"}.
        if (c.body.contains("generate")) {
            if (!c.body.value("generate").isObject() || !f.body.empty())
                throw HttpError{400, "generate must be an object, and stands instead of body", {}};
            const QJsonObject g = c.body.value("generate").toObject();
            const QJsonValue times = g.value("times");
            // times may be 0. It must be whole and at most 1e12, a range in which a double is
            // exact and the cast to size_t below loses nothing.
            if (!g.value("repeat").isString() || g.value("repeat").toString().isEmpty() || !times.isDouble() ||
                times.toDouble() < 0 || times.toDouble() != std::floor(times.toDouble()) || times.toDouble() > 1e12)
                throw HttpError{400, "generate needs a text to repeat and a whole number of times", {}};
            auto body = std::make_shared<GeneratedBody>();
            body->prefix = g.value("prefix").toString().toStdString();
            body->item = g.value("repeat").toString().toStdString();
            body->separator = g.value("separator").toString().toStdString();
            body->suffix = g.value("suffix").toString().toStdString();
            body->times = static_cast<std::size_t>(times.toDouble());
            f.generated = body;
        }
        // Known from the lengths alone, so a body that is too large is refused before any of it is
        // made.
        const std::size_t size = f.generated ? f.generated->size() : f.body.size();
        if (size > kMaxFaultBody)
            throw HttpError{413, QStringLiteral("A fault body may hold at most %1 bytes (64 MiB); this one would hold %2")
                                     .arg(kMaxFaultBody).arg(size),
                            {{"error", "fault_body_too_large"}, {"max_bytes", static_cast<qint64>(kMaxFaultBody)}}};
        // Added at the end, and takeFault takes the first that fits: faults for the same path
        // strike in the order in which they were set.
        std::lock_guard<std::mutex> g(faultMutex_);
        faults_.push_back(f);
        c.ok(QJsonObject{{"success", true}, {"pending", static_cast<int>(faults_.size())}});
    });
    // The requests logged since a sequence number: method, path, query, the token's user, body.
    route("GET", "/__sandbox/requests", Auth::None, [this](Ctx& c) {
        // An absent or unreadable number gives 0, which returns the whole log that is still held.
        const qint64 since = c.query("since").toLongLong();
        QJsonArray list;
        qint64 last = since;
        {
            std::lock_guard<std::mutex> g(requestLogMutex_);
            for (const QJsonObject& entry : requestLog_) {
                const qint64 seq = entry.value("seq").toInteger();
                // The readings of this log are left out of the list but still move last on. From
                // since = 40, with 41 a client request and 42 this reading, the list holds 41 and
                // last is 42, so the next call starts after both.
                if (seq > since && entry.value("path").toString() != QLatin1String("/__sandbox/requests"))
                    list.append(entry);
                last = std::max(last, seq);
            }
        }
        c.ok(QJsonObject{{"success", true}, {"requests", list}, {"last", last}});
    });
    route("DELETE", "/__sandbox/faults", Auth::None, [this](Ctx& c) {
        std::lock_guard<std::mutex> g(faultMutex_);
        faults_.clear();
        c.ok("Faults cleared");
    });
    // Creates a ready account (for tests and the load check) and hands back its token.
    route("POST", "/__sandbox/users", Auth::None, [this](Ctx& c) {
        const QString username = c.str("username").trimmed().toLower();
        const QString password = c.body.contains("password") ? c.str("password") : QStringLiteral("Sandbox-Pass-1");
        // userByName also looks at addresses, so a name equal to another account's address is
        // refused too.
        if (userByName(username))
            throw HttpError{409, "Username already taken", {}};
        const QString salt = randomToken(8);
        // Stored as verified, so the account can sign in with no mailed code. The salt is new for
        // each account; equal passwords therefore give different hashes.
        db_.run("INSERT INTO users(username, email, password_hash, salt, verified, role, profile, created_at) VALUES(?, ?, ?, ?, 1, 'buyer', ?, ?)",
                {username, username + "@example.test", hashPassword(password, salt), salt,
                 toText(QJsonObject{{"name", username}}), now()});
        // lastId must be read before any other insert. Reading the account back gives the same
        // User that a sign-in would, and the token from it runs for 7 * 86400 = 604,800 seconds.
        auto u = userById(db_.lastId());
        c.ok(QJsonObject{{"success", true}, {"accessToken", issueToken(*u, "access", 7 * 86400)}, {"user", userRecord(*u)}});
    });
    // Places an order for an account as the checkout would have left it (tests only).
    route("POST", "/__sandbox/orders", Auth::None, [this](Ctx& c) {
        auto buyer = userByName(c.str("username"));
        if (!buyer)
            throw HttpError{404, "User not found", {}};
        // An unknown seller is no error: the order is stored without one, as the null below shows.
        // The buyer has to exist.
        auto seller = userByName(c.body.contains("seller") ? c.str("seller") : QStringLiteral("danube_grain"));
        const QString status = c.body.contains("status") ? c.str("status") : QStringLiteral("confirmed");
        db_.run("INSERT INTO orders(buyer_id, seller_id, data, status, created_at, updated_at) VALUES(?, ?, ?, ?, ?, ?)",
                {buyer->id, seller ? QVariant(seller->id) : QVariant(), toText(c.body.value("data").toObject()), status, now(), now()});
        c.ok(QJsonObject{{"success", true}, {"id", db_.lastId()}});
    });
    // A seller raises (or lowers) a product's minimum order, for it and each variant, after buyers
    // put it in their carts (tests only).
    route("POST", R"(/__sandbox/products/(\d+)/min-order)", Auth::None, [this](Ctx& c) {
        auto row = db_.one("SELECT data FROM products WHERE id = ?", {c.id(1)});
        if (!row)
            throw HttpError{404, "Product not found", {}};
        const double minimum = c.num("minOrder");
        QJsonObject p = parseObject(row->value("data").toString());
        // The minimum stands on the product and again on each variant; both are set so that they
        // agree whichever one a reader looks at.
        p.insert("minOrder", minimum);
        QJsonArray variants = p.value("variants").toArray();
        for (qsizetype i = 0; i < variants.size(); ++i) {
            QJsonObject v = variants.at(i).toObject();
            v.insert("minOrder", minimum);
            // v is a copy of the entry, so it has to be put back into the array, and the array
            // into the product after the loop.
            variants.replace(i, v);
        }
        if (!variants.isEmpty())
            p.insert("variants", variants);
        db_.run("UPDATE products SET data = ? WHERE id = ?", {toText(p), c.id(1)});
        // Moves the catalogue on, so the cached list with the old minimum is no longer served.
        bumpCatalogue();
        c.ok(QJsonObject{{"success", true}});
    });
    // A message from one account to another, as the sender's own client would have sent it.
    route("POST", "/__sandbox/messages", Auth::None, [this](Ctx& c) {
        // Either side may be given by name or address, as userByName takes both; the message is
        // refused if one of them is unknown.
        auto from = userByName(c.str("from"));
        auto to = userByName(c.str("to"));
        if (!from || !to)
            throw HttpError{404, "User not found", {}};
        const QString content = c.str("content");
        if (content.trimmed().isEmpty() || content.size() > 5000)
            throw HttpError{400, "content must be 1 to 5000 characters", {}};
        db_.run("INSERT INTO messages(sender_id, receiver_id, content, message_type, created_at) VALUES(?, ?, ?, 'text', ?)",
                {from->id, to->id, content, now()});
        c.ok(QJsonObject{{"success", true}, {"id", db_.lastId()}});
    });
    route("POST", R"(/__sandbox/orders/(\d+)/status)", Auth::None, [this](Ctx& c) {
        const qint64 id = c.id(1);
        const QString status = c.str("status");
        // The status is written as given, with no check that the order could reach it, so a test
        // can put an order into any state. The order's data stays as it was. Zero changed rows
        // means there is no such id.
        if (db_.run("UPDATE orders SET status = ?, updated_at = ? WHERE id = ?", {status, now(), id}) == 0)
            throw HttpError{404, "Order not found", {}};
        c.ok("Status set");
    });
}

} // namespace sandbox
