#pragma once

#include <optional>
#include <utility>

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include "services/storage_error.h"

// The per-user preferences store: typed values in a JSON file under the user's config folder
// (XDG_CONFIG_HOME/granivo/prefs.json), all kept in memory. Reads answer at once; writes update
// memory at once and complete when the file is replaced atomically.
//
// On disk every value carries its type, so a text never reads back as a number and an integer
// keeps all 64 bits:  {"version": 1, "values": {"key": {"type": "int", "value": "42"}}}
class PrefsStore : public QObject {
    Q_OBJECT
public:
    enum class Type { String, Bool, Int, Double, StringList };

    explicit PrefsStore(const QString& filePath, QObject* parent = nullptr);
    ~PrefsStore() override;

    // The store's own shared opening: every caller gets the one process-wide handle.
    // Throws StorageError when the file cannot be read or its folder cannot be created.
    static QCoro::Task<PrefsStore*> shared();
    static QString defaultFilePath();

    // Loads the file (a missing file is an empty store). Throws StorageError.
    void load();

    QString filePath() const { return m_filePath; }

    // A value of another type than asked reads as absent and leaves a log line.
    std::optional<QString> getString(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;
    std::optional<Type> typeOf(const QString& key) const;
    bool containsKey(const QString& key) const;
    QStringList getKeys() const;

    // true once persisted; false when the file could not be written (memory is then left as it
    // was before the call).
    QCoro::Task<bool> setString(const QString& key, const QString& value);
    QCoro::Task<bool> setBool(const QString& key, bool value);
    QCoro::Task<bool> setInt(const QString& key, qint64 value);
    QCoro::Task<bool> setDouble(const QString& key, double value);
    QCoro::Task<bool> setStringList(const QString& key, const QStringList& value);
    QCoro::Task<bool> remove(const QString& key);   // removing an absent key is no error

    // Several values written to the file at once: all of them persist or none does.
    class Batch {
    public:
        Batch& setString(const QString& key, const QString& value);
        Batch& setBool(const QString& key, bool value);
        Batch& setInt(const QString& key, qint64 value);
        Batch& setDouble(const QString& key, double value);
        Batch& setStringList(const QString& key, const QStringList& value);
        bool isEmpty() const { return m_entries.isEmpty(); }

    private:
        friend class PrefsStore;
        QList<std::pair<QString, QJsonObject>> m_entries;   // in call order; a later key wins
    };
    // true once persisted in one file write; false when it failed (memory left as it was).
    QCoro::Task<bool> apply(const Batch& batch);

    // How many times the file has been replaced since this store was made.
    int fileWriteCount() const { return m_fileWrites; }

private:
    bool put(const QString& key, const QJsonObject& entry);
    bool putAll(const QList<std::pair<QString, QJsonObject>>& entries);
    bool persist();
    std::optional<QJsonValue> valueOf(const QString& key, Type wanted) const;

    QString m_filePath;
    QJsonObject m_values;   // key → {"type", "value"}
    int m_fileWrites = 0;
};

// Opens the preferences store once at start-up; callers that ask during the opening share it.
class SafePrefs {
public:
    // The shared handle, or nullptr when the store cannot be opened (a later call tries again).
    static QCoro::Task<PrefsStore*> getInstance();
    // Synchronous peek: nullptr before the first successful opening.
    static PrefsStore* instanceIfOpen();
    // Drops the shared handle; the next opening uses filePath (or the default location).
    static void resetForTesting(const QString& filePath = {});
    // Scales the opening delay (1.0 = as shipped).
    static void setDelayFactorForTesting(double factor);
};
