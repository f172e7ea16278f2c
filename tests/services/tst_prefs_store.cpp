/*
 * Exercises a preference store that keeps typed values in a JSON file. The tests share one path
 * inside a temporary folder, and the file there is deleted before each test. A typical test fills
 * a store, waits for its writes, then loads a second store from the same path, so that what it
 * reads comes from the disk and not from the first store's memory. Failures are provoked with the
 * process's file size limit, with files written by hand, or with a path that cannot exist.
 */
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTest>

#include <QCoro/QCoroTask>

#include "log_capture.h"
#include "task_wait.h"
#include "services/safe_prefs.h"

namespace {

// Lowers the largest file this process may write, for the duration of a scope.
class FileSizeLimit {
public:
    // Lowers only the soft limit. The hard limit stays as it was, so an unprivileged process can
    // still raise the soft one again in the destructor.
    explicit FileSizeLimit(rlim_t bytes) {
        // Must come before the change: these are the values the destructor puts back.
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }

private:
    rlimit m_saved{};
};

// Gives an empty array for a missing or unopenable file as well as for an empty one, so a
// comparison with earlier content means something only when that content was not empty.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace

// Qt Test runs the private slots as tests in the order they are declared. A slot with the suffix
// _data fills the table for the slot of the same name, which then runs once per row, with init()
// before each run.
class TstPrefsStore : public QObject {
    Q_OBJECT
private:
    // Lives as long as the test object, so files left by one test are still there for the next.
    // Only the preferences file is cleared by init().
    QTemporaryDir m_dir;
    // Nothing creates the granivo subfolder in advance: the store's first write has to do it, and
    // tests that write the file by hand call mkpath first.
    QString path() const { return m_dir.filePath(QStringLiteral("granivo/prefs.json")); }

    // A store with one value of every type, persisted.
    std::unique_ptr<PrefsStore> filledStore() {
        // Without this, keys saved earlier in the same test could survive next to the five written
        // below.
        QFile::remove(path());
        auto store = std::make_unique<PrefsStore>(path());
        store->load();
        // Each write is waited for before the next begins, and the chain stops at the first one
        // that reports false.
        const bool ok = test::wait(store->setString(QStringLiteral("s"), QStringLiteral("anna"))) &&
                        test::wait(store->setBool(QStringLiteral("b"), true)) &&
                        test::wait(store->setInt(QStringLiteral("i"), 42)) &&
                        test::wait(store->setDouble(QStringLiteral("d"), 1.5)) &&
                        test::wait(store->setStringList(
                            QStringLiteral("l"), {QStringLiteral("x"), QStringLiteral("y")}));
        // QVERIFY cannot be used here because it leaves the function with a plain return, while
        // this one returns a pointer. Aborting keeps later checks from running on a half-filled
        // store.
        if (!ok)
            qFatal("could not fill the store");
        return store;
    }

private Q_SLOTS:
    void init() { QFile::remove(path()); }

    void defaultLocationIsUnderTheUserConfigFolder() {
        const QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
        // The test depends on the environment it is started in. With the variable unset it stops
        // here instead of comparing against a path that begins at the root.
        QVERIFY(!config.isEmpty());
        QCOMPARE(PrefsStore::defaultFilePath(), config + QStringLiteral("/granivo/prefs.json"));
    }

    void valuesSurviveAReopening() {
        // The returned store is dropped at once, so it is already destroyed when the file is
        // loaded again.
        filledStore();
        PrefsStore reopened(path());
        reopened.load();
        // Comparing optionals makes an absent value fail just as a wrong one does, without
        // dereferencing an empty optional.
        QCOMPARE(reopened.getString(QStringLiteral("s")), std::optional<QString>(QStringLiteral("anna")));
        QCOMPARE(reopened.getBool(QStringLiteral("b")), std::optional<bool>(true));
        QCOMPARE(reopened.getInt(QStringLiteral("i")), std::optional<qint64>(42));
        QCOMPARE(reopened.getDouble(QStringLiteral("d")), std::optional<double>(1.5));
        QCOMPARE(reopened.getStringList(QStringLiteral("l")),
                 std::optional<QStringList>(QStringList{QStringLiteral("x"), QStringLiteral("y")}));
        QStringList keys = reopened.getKeys();
        // Sorted first so that the test does not depend on the order in which the store lists its
        // keys.
        keys.sort();
        QCOMPARE(keys, (QStringList{QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("i"),
                                    QStringLiteral("l"), QStringLiteral("s")}));
    }

    // The file names accounts and settings: the user's alone, also when an older file was
    // readable by others.
    void fileIsTheUsersAlone_data() {
        QTest::addColumn<bool>("olderFileOpen");
        QTest::newRow("new file") << false;
        QTest::newRow("older file readable by all") << true;
    }
    void fileIsTheUsersAlone() {
        QFETCH(bool, olderFileOpen);
        // Corresponds to mode 0600.
        constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
        if (olderFileOpen) {
            filledStore();
            QVERIFY(QFile::setPermissions(path(), ownerOnly | QFile::ReadGroup | QFile::ReadOther));
        }
        // In the second row this store loads the file whose rights were just widened, so its next
        // write has to narrow them again, not merely create a new file correctly.
        PrefsStore store(path());
        store.load();
        QVERIFY(test::wait(store.setString(QStringLiteral("stored_username"), QStringLiteral("anna"))));
        // Qt reports the current user's rights as separate ReadUser and WriteUser flags beside the
        // owner's. A 0600 file therefore yields four flags, and the mask removes two of them
        // before the comparison.
        QCOMPARE(QFile::permissions(path()) & ~(QFile::ReadUser | QFile::WriteUser), ownerOnly);
        QCOMPARE(QFile::permissions(path()) & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
    }

    void extremeValuesKeepTheirExactValue_data() {
        QTest::addColumn<qint64>("value");
        QTest::newRow("max") << std::numeric_limits<qint64>::max();
        QTest::newRow("min") << std::numeric_limits<qint64>::min();
        // 2^53 + 1 = 9007199254740993 is the first positive integer a double cannot hold; it would
        // come back as 9007199254740992. The row fails if the value passes through a
        // floating-point JSON number on its way to the file or back.
        QTest::newRow("above 2^53") << (qint64(1) << 53) + 1;
    }
    void extremeValuesKeepTheirExactValue() {
        QFETCH(qint64, value);
        {
            // The inner scope destroys the writing store before the second one loads.
            PrefsStore store(path());
            store.load();
            QVERIFY(test::wait(store.setInt(QStringLiteral("n"), value)));
        }
        PrefsStore reopened(path());
        reopened.load();
        QCOMPARE(reopened.getInt(QStringLiteral("n")), std::optional<qint64>(value));
    }

    void wrongTypeReadsAsAbsentWithALogLine_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("askedAs");
        // Each key of filledStore() also stands for the type it holds, so one list serves for both
        // columns. Five keys asked as the four other types give 20 rows.
        const QStringList keys{QStringLiteral("s"), QStringLiteral("b"), QStringLiteral("i"),
                               QStringLiteral("d"), QStringLiteral("l")};
        for (const QString& key : keys) {
            // Numbers are not exempt: the row "i as d" asks for the integer 42 as a double and
            // still expects nothing, so no conversion between the two is allowed.
            for (const QString& asked : keys) {
                if (asked != key)
                    QTest::addRow("%s as %s", qPrintable(key), qPrintable(asked)) << key << asked;
            }
        }
    }
    void wrongTypeReadsAsAbsentWithALogLine() {
        QFETCH(QString, key);
        QFETCH(QString, askedAs);
        auto store = filledStore();
        // Started after the store was filled, so that only lines logged by the one getter call are
        // counted.
        LogCapture log;
        bool present = true;
        if (askedAs == QLatin1String("s"))
            present = store->getString(key).has_value();
        else if (askedAs == QLatin1String("b"))
            present = store->getBool(key).has_value();
        else if (askedAs == QLatin1String("i"))
            present = store->getInt(key).has_value();
        else if (askedAs == QLatin1String("d"))
            present = store->getDouble(key).has_value();
        else
            present = store->getStringList(key).has_value();
        QVERIFY(!present);
        // Exactly one line per failed read, and it has to name the key.
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(log.lines().first().contains(key));
        QVERIFY(store->containsKey(key));   // the value itself is kept
    }

    void absentKeyReadsAsAbsentSilently() {
        PrefsStore store(path());
        store.load();
        // Started after load(), so whatever loading a missing file may log does not count. Only
        // the reads of the absent key have to be silent, unlike reads with the wrong type.
        LogCapture log;
        QVERIFY(!store.getString(QStringLiteral("nope")));
        QVERIFY(!store.getBool(QStringLiteral("nope")));
        QVERIFY(log.lines().isEmpty());
    }

    void removeDropsTheKeyAndAbsentKeyIsNoError() {
        auto store = filledStore();
        QVERIFY(test::wait(store->remove(QStringLiteral("s"))));
        // Removing an unknown key still reports true, so callers need not check for the key first.
        QVERIFY(test::wait(store->remove(QStringLiteral("never-there"))));
        QVERIFY(!store->containsKey(QStringLiteral("s")));
        // The reopened store shows that the removal reached the file. That "b" is still there
        // shows that only the one key went.
        PrefsStore reopened(path());
        reopened.load();
        QVERIFY(!reopened.containsKey(QStringLiteral("s")));
        QVERIFY(reopened.containsKey(QStringLiteral("b")));
    }

    void overwritingChangesTheType() {
        auto store = filledStore();
        // The key held the string "anna". A setter replaces type and value together and is not
        // bound to the type stored before.
        QVERIFY(test::wait(store->setBool(QStringLiteral("s"), false)));
        QCOMPARE(store->getBool(QStringLiteral("s")), std::optional<bool>(false));
        QCOMPARE(store->typeOf(QStringLiteral("s")), std::optional(PrefsStore::Type::Bool));
    }

    // The write fails part-way (the disk refuses more bytes): the old file stays as it was, the
    // caller hears false, and memory does not claim a value the disk does not hold.
    void failedWriteLeavesTheOldFileIntact() {
        auto store = filledStore();
        const QByteArray before = readAll(path());
        QVERIFY(!before.isEmpty());
        // 65536 characters take at least as many bytes in the file, far beyond the old size plus
        // 16 that is allowed below.
        const QString big(64 * 1024, QLatin1Char('x'));
        bool persisted = true;
        {
            // Writing past the limit raises SIGXFSZ, which by default kills the process. Ignored,
            // it lets the write call fail with an error, which the store then has to report.
            const auto previous = std::signal(SIGXFSZ, SIG_IGN);
            // Slightly above the old size, so the write is not refused from its first byte but
            // breaks off after some data has gone out.
            FileSizeLimit limit(before.size() + 16);
            persisted = test::wait(store->setString(QStringLiteral("s"), big));
            std::signal(SIGXFSZ, previous);
        }
        // Checked after the block, when the limit is lifted again. It holds for every regular file
        // the process writes, a test log included.
        QVERIFY(!persisted);
        QCOMPARE(readAll(path()), before);
        QCOMPARE(store->getString(QStringLiteral("s")), std::optional<QString>(QStringLiteral("anna")));
        QDir dir(QFileInfo(path()).absolutePath());
        // No visible leftover, such as a partly written temporary file, may remain beside the
        // preferences.
        QCOMPARE(dir.entryList(QDir::Files), QStringList{QStringLiteral("prefs.json")});
    }

    // A batch is one file write; it holds every value it was given, and only the user may read it.
    void batchIsOneUserOnlyWrite() {
        auto store = filledStore();
        // Taken after filling, because that already wrote the file several times. Only the
        // difference counts.
        const int writes = store->fileWriteCount();
        PrefsStore::Batch batch;
        // The setters return the batch, which allows the chain. It covers all five value types,
        // each with a value that differs from the stored one.
        batch.setString(QStringLiteral("s"), QStringLiteral("berta"))
            .setBool(QStringLiteral("b"), false)
            .setInt(QStringLiteral("i"), 7)
            .setDouble(QStringLiteral("d"), 2.5)
            .setStringList(QStringLiteral("l"), {QStringLiteral("z")});
        QVERIFY(test::wait(store->apply(batch)));
        QCOMPARE(store->fileWriteCount(), writes + 1);
        // The two user flags are masked out because Qt reports them in addition to the owner's.
        QCOMPARE(QFileInfo(path()).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);

        PrefsStore reopened(path());
        reopened.load();
        QCOMPARE(reopened.getString(QStringLiteral("s")), std::optional<QString>(QStringLiteral("berta")));
        QCOMPARE(reopened.getBool(QStringLiteral("b")), std::optional<bool>(false));
        QCOMPARE(reopened.getInt(QStringLiteral("i")), std::optional<qint64>(7));
        QCOMPARE(reopened.getDouble(QStringLiteral("d")), std::optional<double>(2.5));
        QCOMPARE(reopened.getStringList(QStringLiteral("l")), std::optional<QStringList>(QStringList{QStringLiteral("z")}));
    }

    // A batch whose write fails changes nothing, neither on disk nor in memory.
    void failedBatchChangesNothing() {
        auto store = filledStore();
        const QByteArray before = readAll(path());
        PrefsStore::Batch batch;
        // The small change to "b" would fit on its own; only the big string breaks the limit. A
        // store that applied entries one by one would be left with "b" false, which the checks
        // below would catch.
        batch.setBool(QStringLiteral("b"), false)
            .setString(QStringLiteral("new"), QString(64 * 1024, QLatin1Char('x')));
        bool persisted = true;
        {
            // Ignoring the signal turns the broken limit into a failed write instead of the end of
            // the test process.
            const auto previous = std::signal(SIGXFSZ, SIG_IGN);
            FileSizeLimit limit(before.size() + 16);
            persisted = test::wait(store->apply(batch));
            std::signal(SIGXFSZ, previous);
        }
        QVERIFY(!persisted);
        QCOMPARE(readAll(path()), before);
        QCOMPARE(store->getBool(QStringLiteral("b")), std::optional<bool>(true));
        QVERIFY(!store->containsKey(QStringLiteral("new")));
    }

    // The process dies in the middle of writing the file: after a restart every old value is there.
    void crashMidWriteLosesNothing() {
        filledStore();
        const QByteArray before = readAll(path());
        // The child gets a copy of this process and shares the files on disk, so it can die in the
        // middle of a write while the parent lives on to inspect the result.
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            PrefsStore store(path());
            store.load();
            // Signal dispositions are inherited across fork, so the default is set explicitly
            // here.
            std::signal(SIGXFSZ, SIG_DFL);   // exceeding the limit kills the process mid-write
            rlimit limit{};
            // Set directly instead of through FileSizeLimit, since the child ends without ever
            // needing the old limit back.
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = static_cast<rlim_t>(before.size() + 16);
            setrlimit(RLIMIT_FSIZE, &limit);
            // The task is not waited for, and the child runs no event loop afterwards. The test
            // therefore relies on the write taking place inside this call.
            auto task = store.setString(QStringLiteral("s"), QString(64 * 1024, QLatin1Char('x')));
            // Ends the child without running exit handlers or flushing output buffers copied from
            // the parent, and keeps it from going on into the remaining tests.
            _exit(0);   // not reached when the write was cut off
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        // Proves that the child really died in the write. A normal exit would mean the limit was
        // never hit, and the checks below would show nothing.
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGXFSZ);

        QCOMPARE(readAll(path()), before);
        PrefsStore reopened(path());
        reopened.load();
        QCOMPARE(reopened.getString(QStringLiteral("s")), std::optional<QString>(QStringLiteral("anna")));
        QCOMPARE(reopened.getInt(QStringLiteral("i")), std::optional<qint64>(42));
    }

    // Sorted by name, which the test below takes as order of age. Qt Test does not run this slot
    // as a test because it returns a value.
    QStringList setAside() const {
        const QFileInfo info(path());
        return QDir(info.absolutePath()).entryList({QStringLiteral("prefs.json.damaged*")}, QDir::Files, QDir::Name);
    }

    // A file the store cannot use (cut JSON, or far larger than any it writes) is set aside under
    // a dated name and the store starts empty; five such starts keep the last three files, each
    // with its own bytes.
    void unusableFilesAreSetAsideAndTheLastThreeKept_data() {
        QTest::addColumn<QByteArray>("content");
        // Breaks off after the colon, so it cannot be parsed.
        QTest::newRow("cut JSON") << QByteArray("{\"version\": 1, \"values\": {\"a\": ");
        QByteArray huge = "{\"version\":1,\"values\":{\"big\":{\"type\":\"string\",\"value\":\"";
        // The finished text is well-formed JSON with 20971520 characters in one value. Only its
        // size makes it unusable.
        huge += QByteArray(20 * 1024 * 1024, 'x');
        huge += "\"}}}";
        QTest::newRow("20 MB") << huge;
    }
    void unusableFilesAreSetAsideAndTheLastThreeKept() {
        QFETCH(QByteArray, content);
        // The file is written by hand before any store has had a chance to create the folder.
        QDir().mkpath(QFileInfo(path()).absolutePath());
        // Files set aside by an earlier row that stopped at a failed check would upset the count.
        for (const QString& name : setAside())
            QFile::remove(QFileInfo(path()).absoluteDir().filePath(name));
        for (int round = 0; round < 5; ++round) {
            QFile f(path());
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Round n appends n blanks, which changes neither kind of content in substance but
            // gives each file its own size.
            f.write(content + QByteArray(round, ' '));
            f.close();
            LogCapture log;
            PrefsStore store(path());
            store.load();
            QVERIFY(store.getKeys().isEmpty());
            // The file has to be moved away, not copied, so that its old place is free.
            QVERIFY(!QFile::exists(path()));
            QVERIFY2(log.joined().contains(QStringLiteral("set aside")), qPrintable(log.joined()));
            // After setting a file aside the store has to be usable at once, not merely empty.
            QVERIFY(test::wait(store.setBool(QStringLiteral("ok"), true)));
            QFile::remove(path());
        }
        const QStringList kept = setAside();
        QCOMPARE(kept.size(), 3);
        // The newest three: the rounds 2, 3 and 4, told apart by their trailing blanks.
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(kept.at(i).startsWith(QStringLiteral("prefs.json.damaged-20")), qPrintable(kept.at(i)));
            // The cut JSON has 31 bytes, so the kept files must measure 33, 34 and 35; the 31 and
            // 32 of rounds 0 and 1 are gone. This needs names that sort in order of creation even
            // when several rounds fall within one second.
            QCOMPARE(QFileInfo(QFileInfo(path()).absoluteDir().filePath(kept.at(i))).size(), content.size() + 2 + i);
        }
        for (const QString& name : kept)
            QFile::remove(QFileInfo(path()).absoluteDir().filePath(name));
    }

    // A write that would make the file larger than 1 MiB fails and leaves the store as it was.
    void aWriteThatWouldPassTheSizeCapFails() {
        auto store = filledStore();
        const QByteArray before = readAll(path());
        LogCapture log;
        // 1100 * 1024 = 1126400 characters, against a cap of 1048576 bytes.
        QVERIFY(!test::wait(store->setString(QStringLiteral("big"), QString(1100 * 1024, QLatin1Char('x')))));
        QVERIFY(!store->containsKey(QStringLiteral("big")));
        QCOMPARE(readAll(path()), before);
        QVERIFY(log.joined().contains(QStringLiteral("not saved")));
        // The refusal must not block the store: a value that fits is saved right afterwards.
        QVERIFY(test::wait(store->setString(QStringLiteral("small"), QString(1000, QLatin1Char('x')))));
    }

    void malformedEntriesAreDropped() {
        QDir().mkpath(QFileInfo(path()).absolutePath());
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Each bad entry fails in its own way: letters after the digits of an integer kept as
        // text, a number inside a string list, a missing type, and an entry that is no object.
        f.write(R"({"version":1,"values":{
            "good":{"type":"string","value":"v"},
            "badInt":{"type":"int","value":"12abc"},
            "badList":{"type":"stringList","value":["a",3]},
            "noType":{"value":"x"},
            "notAnObject":5}})");
        f.close();
        PrefsStore store(path());
        store.load();
        // One bad entry costs only itself, so the file is not discarded as a whole. The list with
        // one wrong element is dropped entirely, not shortened to "a".
        QCOMPARE(store.getKeys(), QStringList{QStringLiteral("good")});
    }

    void unreadableLocationThrows() {
        // A regular file where the folder should be: no permission bit can help (even for root).
        const QString blocker = m_dir.filePath(QStringLiteral("blocker"));
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        PrefsStore store(blocker + QStringLiteral("/granivo/prefs.json"));
        // An unreachable path is an error and must not pass for a missing file, which loads as an
        // empty store.
        QVERIFY_THROWS_EXCEPTION(StorageError, store.load());
        // A store whose load failed can still be called. The write reports false and leaves memory
        // unchanged.
        QVERIFY(!test::wait(store.setBool(QStringLiteral("x"), true)));
        QVERIFY(!store.containsKey(QStringLiteral("x")));
    }
};

// Sets up a QCoreApplication, which provides an event loop without needing a display.
QTEST_GUILESS_MAIN(TstPrefsStore)
#include "tst_prefs_store.moc"
