// libFuzzer target: the preferences file as the store reads it at start-up. Whatever the file
// holds, loading never crashes; a value reads back only in the type it was stored with.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtGlobal>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "services/safe_prefs.h"

// The readers log what they refuse; millions of runs would only fill the screen.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.json"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    PrefsStore store(path);
    store.load();
    for (const QString& key : store.getKeys()) {
        const auto type = store.typeOf(key);
        if (!type) std::abort();
        const bool asString = store.getString(key).has_value();
        const bool asList = store.getStringList(key).has_value();
        if (asString != (*type == PrefsStore::Type::String)) std::abort();
        if (asList != (*type == PrefsStore::Type::StringList)) std::abort();
        (void)store.getBool(key);
        (void)store.getInt(key);
        (void)store.getDouble(key);
    }
    // A file set aside is not kept by the fuzzer's runs.
    for (const QString& name : QDir(dir.path()).entryList({QStringLiteral("prefs.json.damaged*")}, QDir::Files))
        QFile::remove(dir.filePath(name));
    QFile::remove(path);
    return 0;
}
