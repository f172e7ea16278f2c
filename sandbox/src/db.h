// One SQLite connection shared by all request threads; callers hold lock() around their work.
#pragma once
#include <QJsonObject>
#include <QVariant>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace sandbox {

using Params = std::vector<QVariant>;

class Db {
public:
    Db() = default;
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    bool open(const std::string& path, std::string* error);
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }

    // Runs one or more statements without parameters (schema set-up).
    void script(const char* sql);
    // Runs one statement with bound parameters; returns the number of changed rows.
    int run(const char* sql, const Params& params = {});
    std::vector<QJsonObject> query(const char* sql, const Params& params = {});
    std::optional<QJsonObject> one(const char* sql, const Params& params = {});
    qint64 scalar(const char* sql, const Params& params = {}, qint64 fallback = 0);
    qint64 lastId() const;

    void begin() { script("BEGIN IMMEDIATE"); }
    void commit() { script("COMMIT"); }

private:
    sqlite3* db_ = nullptr;
    std::mutex mutex_;
};

struct DbError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace sandbox
