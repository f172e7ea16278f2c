#include "services/safe_prefs.h"

#include <algorithm>
#include <coroutine>
#include <chrono>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include "services/waiting.h"

namespace {

constexpr int kFormatVersion = 1;
// The file holds settings and small lists: one past this size is no file the program wrote, and
// reading it would cost its size several times over in memory. A write that would pass it fails.
constexpr qint64 kMaxFileBytes = 1 << 20;
// Damaged files set aside, newest first; older ones are removed.
constexpr int kKeptDamagedFiles = 3;

// Moves an unreadable file aside under a dated name, keeping the last few of them.
QString setAside(const QString& path) {
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString aside = path + QStringLiteral(".damaged-") + stamp;
    for (int n = 1; QFile::exists(aside); ++n)
        aside = path + QStringLiteral(".damaged-") + stamp + QStringLiteral("-%1").arg(n);
    if (!QFile::rename(path, aside)) {
        QFile::remove(path);
        return {};
    }
    const QFileInfo info(path);
    QStringList kept = QDir(info.absolutePath())
                           .entryList({info.fileName() + QStringLiteral(".damaged*")}, QDir::Files, QDir::Name);
    while (kept.size() > kKeptDamagedFiles)
        QFile::remove(info.absoluteDir().filePath(kept.takeFirst()));
    return aside;
}

QString typeName(PrefsStore::Type type) {
    switch (type) {
    case PrefsStore::Type::String: return QStringLiteral("string");
    case PrefsStore::Type::Bool: return QStringLiteral("bool");
    case PrefsStore::Type::Int: return QStringLiteral("int");
    case PrefsStore::Type::Double: return QStringLiteral("double");
    case PrefsStore::Type::StringList: return QStringLiteral("stringList");
    }
    return {};
}

std::optional<PrefsStore::Type> typeFromName(const QString& name) {
    for (auto t : {PrefsStore::Type::String, PrefsStore::Type::Bool, PrefsStore::Type::Int,
                   PrefsStore::Type::Double, PrefsStore::Type::StringList}) {
        if (typeName(t) == name)
            return t;
    }
    return std::nullopt;
}

QJsonObject entry(PrefsStore::Type type, const QJsonValue& value) {
    return QJsonObject{{QStringLiteral("type"), typeName(type)}, {QStringLiteral("value"), value}};
}

// An entry read from disk is kept only when its value has the shape its type promises, so a
// hand-edited or damaged entry reads as absent instead of as garbage.
bool entryIsWellFormed(const QJsonValue& v) {
    if (!v.isObject())
        return false;
    const QJsonObject o = v.toObject();
    const auto type = typeFromName(o.value(QStringLiteral("type")).toString());
    if (!type)
        return false;
    const QJsonValue value = o.value(QStringLiteral("value"));
    switch (*type) {
    case PrefsStore::Type::String: return value.isString();
    case PrefsStore::Type::Bool: return value.isBool();
    case PrefsStore::Type::Int: {
        bool ok = false;
        value.toString().toLongLong(&ok);
        return value.isString() && ok;
    }
    case PrefsStore::Type::Double: return value.isDouble() || value.isString();
    case PrefsStore::Type::StringList: {
        if (!value.isArray())
            return false;
        const QJsonArray a = value.toArray();
        return std::all_of(a.begin(), a.end(), [](const QJsonValue& s) { return s.isString(); });
    }
    }
    return false;
}

// Non-finite reals have no JSON form; they travel as text.
QJsonValue encodeDouble(double d) {
    if (std::isfinite(d))
        return d;
    return QString::number(d);
}

double decodeDouble(const QJsonValue& v) {
    if (v.isString())
        return v.toString().toDouble();
    return v.toDouble();
}

} // namespace

PrefsStore::PrefsStore(const QString& filePath, QObject* parent)
    : QObject(parent), m_filePath(filePath) {}

PrefsStore::~PrefsStore() = default;

QString PrefsStore::defaultFilePath() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/granivo/prefs.json");
}

void PrefsStore::load() {
    const QFileInfo info(m_filePath);
    if (!QDir().mkpath(info.absolutePath()))
        throw StorageError(QStringLiteral("cannot create the folder %1").arg(info.absolutePath()));
    QFile file(m_filePath);
    if (!file.exists()) {
        m_values = {};
        return;
    }
    if (!file.open(QIODevice::ReadOnly))
        throw StorageError(QStringLiteral("cannot read %1: %2").arg(m_filePath, file.errorString()));
    if (file.size() > kMaxFileBytes) {
        file.close();
        const QString aside = setAside(m_filePath);
        qWarning().noquote() << "⚠️ Preferences file is larger than" << kMaxFileBytes / 1024
                             << "KiB; it was not read and has been set aside as" << aside;
        m_values = {};
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        // An unreadable file would otherwise block the store for good. Keep it aside for the
        // user and start empty.
        const QString aside = setAside(m_filePath);
        qWarning().noquote() << "⚠️ Preferences file was damaged and has been set aside as" << aside;
        m_values = {};
        return;
    }
    QJsonObject values;
    const QJsonObject stored = doc.object().value(QStringLiteral("values")).toObject();
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        if (entryIsWellFormed(it.value()))
            values.insert(it.key(), it.value());
        else
            qWarning().noquote() << "⚠️ Preferences: ignoring malformed entry" << it.key();
    }
    m_values = values;
}

bool PrefsStore::persist() {
    const QFileInfo info(m_filePath);
    if (!QDir().mkpath(info.absolutePath())) {
        qWarning().noquote() << "⚠️ Preferences: cannot create" << info.absolutePath();
        return false;
    }
    const QJsonObject root{{QStringLiteral("version"), kFormatVersion},
                           {QStringLiteral("values"), m_values}};
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    if (bytes.size() > kMaxFileBytes) {
        qWarning().noquote() << "⚠️ Preferences: not saved, the file would be larger than" << kMaxFileBytes / 1024
                             << "KiB";
        return false;
    }

    // QSaveFile writes a temporary file next to the target and renames it over the target only
    // when every byte is on disk, so a crash or a full disk leaves the previous file intact.
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "⚠️ Preferences: cannot write" << m_filePath << file.errorString();
        return false;
    }
    // The user's alone: the file names accounts and settings (a kept file's mode is carried over).
    constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    file.setPermissions(ownerOnly);
    if (file.write(bytes) != bytes.size()) {
        qWarning().noquote() << "⚠️ Preferences: write failed:" << file.errorString();
        file.cancelWriting();
        file.commit();
        return false;
    }
    if (!file.commit()) {
        qWarning().noquote() << "⚠️ Preferences: saving failed:" << file.errorString();
        return false;
    }
    ++m_fileWrites;
    if (QFile::permissions(m_filePath) != ownerOnly)
        QFile::setPermissions(m_filePath, ownerOnly);
    return true;
}

bool PrefsStore::put(const QString& key, const QJsonObject& newEntry) {
    return putAll({{key, newEntry}});
}

bool PrefsStore::putAll(const QList<std::pair<QString, QJsonObject>>& entries) {
    const QJsonObject before = m_values;
    for (const auto& [key, newEntry] : entries)
        m_values.insert(key, newEntry);
    if (persist())
        return true;
    m_values = before;
    return false;
}

PrefsStore::Batch& PrefsStore::Batch::setString(const QString& key, const QString& value) {
    m_entries.append({key, entry(Type::String, value)});
    return *this;
}

PrefsStore::Batch& PrefsStore::Batch::setBool(const QString& key, bool value) {
    m_entries.append({key, entry(Type::Bool, value)});
    return *this;
}

PrefsStore::Batch& PrefsStore::Batch::setInt(const QString& key, qint64 value) {
    m_entries.append({key, entry(Type::Int, QString::number(value))});
    return *this;
}

PrefsStore::Batch& PrefsStore::Batch::setDouble(const QString& key, double value) {
    m_entries.append({key, entry(Type::Double, encodeDouble(value))});
    return *this;
}

PrefsStore::Batch& PrefsStore::Batch::setStringList(const QString& key, const QStringList& value) {
    m_entries.append({key, entry(Type::StringList, QJsonArray::fromStringList(value))});
    return *this;
}

QCoro::Task<bool> PrefsStore::apply(const Batch& batch) {
    if (batch.isEmpty())
        co_return true;
    co_return putAll(batch.m_entries);
}

std::optional<QJsonValue> PrefsStore::valueOf(const QString& key, Type wanted) const {
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    const QJsonObject o = it.value().toObject();
    const QString stored = o.value(QStringLiteral("type")).toString();
    if (stored != typeName(wanted)) {
        qWarning().noquote() << "⚠️ Preferences: key" << key << "holds a value of type" << stored
                             << "but was read as" << typeName(wanted) << "- read as absent";
        return std::nullopt;
    }
    return o.value(QStringLiteral("value"));
}

std::optional<QString> PrefsStore::getString(const QString& key) const {
    if (auto v = valueOf(key, Type::String))
        return v->toString();
    return std::nullopt;
}

std::optional<bool> PrefsStore::getBool(const QString& key) const {
    if (auto v = valueOf(key, Type::Bool))
        return v->toBool();
    return std::nullopt;
}

std::optional<qint64> PrefsStore::getInt(const QString& key) const {
    if (auto v = valueOf(key, Type::Int))
        return v->toString().toLongLong();
    return std::nullopt;
}

std::optional<double> PrefsStore::getDouble(const QString& key) const {
    if (auto v = valueOf(key, Type::Double))
        return decodeDouble(*v);
    return std::nullopt;
}

std::optional<QStringList> PrefsStore::getStringList(const QString& key) const {
    if (auto v = valueOf(key, Type::StringList)) {
        QStringList list;
        for (const QJsonValue& s : v->toArray())
            list << s.toString();
        return list;
    }
    return std::nullopt;
}

std::optional<PrefsStore::Type> PrefsStore::typeOf(const QString& key) const {
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return typeFromName(it.value().toObject().value(QStringLiteral("type")).toString());
}

bool PrefsStore::containsKey(const QString& key) const { return m_values.contains(key); }

QStringList PrefsStore::getKeys() const { return m_values.keys(); }

QCoro::Task<bool> PrefsStore::setString(const QString& key, const QString& value) {
    co_return put(key, entry(Type::String, value));
}

QCoro::Task<bool> PrefsStore::setBool(const QString& key, bool value) {
    co_return put(key, entry(Type::Bool, value));
}

QCoro::Task<bool> PrefsStore::setInt(const QString& key, qint64 value) {
    // As text: JSON numbers lose integers above 2^53.
    co_return put(key, entry(Type::Int, QString::number(value)));
}

QCoro::Task<bool> PrefsStore::setDouble(const QString& key, double value) {
    co_return put(key, entry(Type::Double, encodeDouble(value)));
}

QCoro::Task<bool> PrefsStore::setStringList(const QString& key, const QStringList& value) {
    co_return put(key, entry(Type::StringList, QJsonArray::fromStringList(value)));
}

QCoro::Task<bool> PrefsStore::remove(const QString& key) {
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        co_return true;
    const QJsonValue old = it.value();
    m_values.remove(key);
    if (persist())
        co_return true;
    m_values.insert(key, old);
    co_return false;
}

// --- the shared handle ------------------------------------------------------------------------

namespace {

struct SharedState {
    PrefsStore* store = nullptr;
    QString filePathOverride;
};

SharedState& shared() {
    static SharedState state;
    return state;
}

} // namespace

QCoro::Task<PrefsStore*> PrefsStore::shared() {
    auto& state = ::shared();
    if (state.store)
        co_return state.store;
    const QString path =
        state.filePathOverride.isEmpty() ? defaultFilePath() : state.filePathOverride;
    auto store = std::make_unique<PrefsStore>(path);
    store->load();   // throws StorageError
    state.store = store.release();
    co_return state.store;
}

namespace {

// One per caller that arrives during an opening; resumed with the opener's result on a later
// turn, or with a cancellation when the opening itself ends that way (the program ending) or is
// dropped by a reset.
struct Waiter {
    std::coroutine_handle<> handle;
    PrefsStore* result = nullptr;
    bool cancelled = false;
};

void resume(const std::shared_ptr<Waiter>& waiter, PrefsStore* store, bool cancelled) {
    waiting::later([waiter, store, cancelled](bool dropped) {
        waiter->result = store;
        waiter->cancelled = cancelled || dropped;
        if (waiter->handle)
            waiter->handle.resume();
    });
}

struct AwaitOpening {
    std::shared_ptr<Waiter> waiter;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { waiter->handle = handle; }
    PrefsStore* await_resume() const {
        if (waiter->cancelled)
            throw waiting::Cancelled{};
        return waiter->result;
    }
};

struct Opening {
    bool inProgress = false;
    std::vector<std::shared_ptr<Waiter>> waiters;   // in arrival order
    double delayFactor = 1.0;
    int generation = 0;
};

Opening& opening() {
    static Opening o;
    return o;
}

constexpr int kOpenDelayMs = 100;

} // namespace

QCoro::Task<PrefsStore*> SafePrefs::getInstance() {
    auto& o = opening();
    if (PrefsStore* store = ::shared().store)
        co_return store;

    if (o.inProgress) {
        // Queue behind the opening under way and take its result.
        AwaitOpening opened{std::make_shared<Waiter>()};
        o.waiters.push_back(opened.waiter);
        PrefsStore* store = co_await opened;
        co_return store;
    }

    o.inProgress = true;
    const int generation = o.generation;
    PrefsStore* result = nullptr;
    QString failure;
    try {
        // The toolkit's binding is the application object the caller already runs in.
        if (!QCoreApplication::instance())
            throw StorageError(QStringLiteral("no application object"));
        waiting::Pause wait(std::chrono::milliseconds(static_cast<qint64>(kOpenDelayMs * o.delayFactor)), nullptr);
        co_await wait;
        result = co_await PrefsStore::shared();
    } catch (const waiting::Cancelled&) {
        // The program ends: those waiting behind this opening end with it.
        if (generation == o.generation) {
            auto waiters = std::move(o.waiters);
            o.waiters.clear();
            o.inProgress = false;
            for (const auto& waiter : waiters)
                resume(waiter, nullptr, true);
        }
        throw;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
        if (failure.isEmpty())
            failure = QStringLiteral("unknown error");
        result = nullptr;
    }
    if (generation != o.generation)   // reset for testing while this opening waited
        co_return result;

    if (!failure.isEmpty() && !failure.contains(QStringLiteral("channel-error")))
        qWarning().noquote() << "⚠️ Preferences store is unavailable:" << failure;

    // Complete every waiter in arrival order, then empty the list. The flag is cleared first so
    // a waiter that asks again at once sees the cached handle or starts a fresh opening.
    auto waiters = std::move(o.waiters);
    o.waiters.clear();
    o.inProgress = false;
    for (const auto& waiter : waiters)
        resume(waiter, result, false);
    co_return result;
}

PrefsStore* SafePrefs::instanceIfOpen() { return ::shared().store; }

void SafePrefs::resetForTesting(const QString& filePath) {
    auto& state = ::shared();
    // Retired, not deleted: a coroutine of the previous test may still hold the old handle and
    // resume after the reset.
    static std::vector<std::unique_ptr<PrefsStore>> retired;
    if (state.store)
        retired.emplace_back(state.store);
    state.store = nullptr;
    state.filePathOverride = filePath;
    auto& o = opening();
    o.inProgress = false;
    // Nobody completes the ones still waiting: they end.
    for (const auto& waiter : std::exchange(o.waiters, {}))
        resume(waiter, nullptr, true);
    ++o.generation;
}

void SafePrefs::setDelayFactorForTesting(double factor) { opening().delayFactor = factor; }

