/*
 * Wraps one SQLite connection: SQL goes in with positional parameters, and rows come back as JSON
 * objects keyed by column name. run and query both prepare a statement, bind through bindAll and
 * step it to the end; one and scalar are narrower readings of query. After opening, SQLite
 * failures surface as DbError, while open itself reports through its return value and error text.
 */
#include "db.h"

#include <QJsonValue>
#include <sqlite3.h>

namespace sandbox {

namespace {

// Finalizes on every way out, including a throw from bindAll. Finalizing null is harmless, so a
// failed prepare needs no special case. Do not copy it, or the statement is finalized twice.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    ~Stmt() { sqlite3_finalize(s); }
};

void bindAll(sqlite3* db, sqlite3_stmt* s, const Params& params)
{
    for (int i = 0; i < static_cast<int>(params.size()); ++i) {
        QVariant v = params[static_cast<size_t>(i)];
        if (v.typeId() == QMetaType::QJsonValue)
            v = v.toJsonValue().toVariant();
        // JSON numbers arrive as doubles; whole ones are bound as integers.
        if (v.typeId() == QMetaType::Double && v.toDouble() == static_cast<double>(v.toLongLong()))
            v = QVariant(v.toLongLong());
        int rc = SQLITE_OK;
        if (!v.isValid() || v.isNull()) {
            rc = sqlite3_bind_null(s, i + 1);
        } else {
            switch (v.typeId()) {
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
                rc = sqlite3_bind_int64(s, i + 1, v.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(s, i + 1, v.toDouble());
                break;
            default: {
                const QByteArray text = v.toString().toUtf8();
                // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because text dies
                // at the end of this block, before the statement is stepped.
                rc = sqlite3_bind_text(s, i + 1, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            }
            }
        }
        if (rc != SQLITE_OK)
            throw DbError(sqlite3_errmsg(db));
    }
}

} // namespace

Db::~Db()
{
    if (db_)
        sqlite3_close(db_);
}

bool Db::open(const std::string& path, std::string* error)
{
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr)
        != SQLITE_OK) {
        if (error)
            *error = db_ ? sqlite3_errmsg(db_) : "cannot open";
        return false;
    }
    sqlite3_busy_timeout(db_, 5000);
    try {
        script("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
    } catch (const DbError& e) {
        if (error)
            *error = e.what();
        return false;
    }
    return true;
}

void Db::script(const char* sql)
{
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        std::string text = msg ? msg : "sqlite error";
        sqlite3_free(msg);
        throw DbError(text);
    }
}

// Only the first statement in sql is compiled; use script for several. The result counts rows
// changed by the latest INSERT, UPDATE or DELETE, so other statements leave an earlier count in
// place.
int Db::run(const char* sql, const Params& params)
{
    Stmt st;
    if (sqlite3_prepare_v2(db_, sql, -1, &st.s, nullptr) != SQLITE_OK)
        throw DbError(sqlite3_errmsg(db_));
    bindAll(db_, st.s, params);
    int rc;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        throw DbError(sqlite3_errmsg(db_));
    return sqlite3_changes(db_);
}

std::vector<QJsonObject> Db::query(const char* sql, const Params& params)
{
    Stmt st;
    if (sqlite3_prepare_v2(db_, sql, -1, &st.s, nullptr) != SQLITE_OK)
        throw DbError(sqlite3_errmsg(db_));
    bindAll(db_, st.s, params);
    std::vector<QJsonObject> rows;
    int rc;
    const int cols = sqlite3_column_count(st.s);
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        QJsonObject row;
        for (int c = 0; c < cols; ++c) {
            // Columns sharing a name overwrite each other and the last one wins, so joins need
            // aliases.
            const QString name = QString::fromUtf8(sqlite3_column_name(st.s, c));
            switch (sqlite3_column_type(st.s, c)) {
            case SQLITE_INTEGER:
                row.insert(name, static_cast<qint64>(sqlite3_column_int64(st.s, c)));
                break;
            case SQLITE_FLOAT:
                row.insert(name, sqlite3_column_double(st.s, c));
                break;
            case SQLITE_NULL:
                row.insert(name, QJsonValue::Null);
                break;
            default:
                row.insert(name, QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.s, c)),
                                                   sqlite3_column_bytes(st.s, c)));
            }
        }
        rows.push_back(row);
    }
    if (rc != SQLITE_DONE)
        throw DbError(sqlite3_errmsg(db_));
    return rows;
}

std::optional<QJsonObject> Db::one(const char* sql, const Params& params)
{
    auto rows = query(sql, params);
    if (rows.empty())
        return std::nullopt;
    return rows.front();
}

// Select a single column: the JSON object is ordered by key, not by column position. No row or
// NULL gives the fallback, and a fraction is cut off, so 1.9 becomes 1.
qint64 Db::scalar(const char* sql, const Params& params, qint64 fallback)
{
    auto rows = query(sql, params);
    if (rows.empty() || rows.front().isEmpty())
        return fallback;
    const QJsonValue v = rows.front().begin().value();
    return v.isNull() ? fallback : static_cast<qint64>(v.toDouble());
}

// Read it right after the insert, since a later insert on this connection replaces it.
qint64 Db::lastId() const { return sqlite3_last_insert_rowid(db_); }

} // namespace sandbox
