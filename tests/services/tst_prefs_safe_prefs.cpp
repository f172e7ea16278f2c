#include <QTest>

#include <QCoro/QCoroTask>

#include "log_capture.h"
#include "task_wait.h"
#include "services/safe_prefs.h"

namespace {

// Starts getInstance and records when and with what it completes.
struct Caller {
    bool done = false;
    PrefsStore* result = reinterpret_cast<PrefsStore*>(1);
    int order = 0;
};

QCoro::Task<void> ask(Caller* caller, int* counter) {
    caller->result = co_await SafePrefs::getInstance();
    caller->done = true;
    caller->order = ++*counter;
}

} // namespace

class TstPrefsSafePrefs : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    // Points the store into a folder that cannot be made: a plain file stands at its name.
    // Returns that file's path.
    QString storeBehindFile(const QString& name) {
        const QString blocker = m_dir.filePath(name);
        QFile f(blocker);
        if (!f.open(QIODevice::WriteOnly)) return {};
        f.close();
        SafePrefs::resetForTesting(blocker + QStringLiteral("/prefs.json"));
        return blocker;
    }

private Q_SLOTS:
    void init() { SafePrefs::setDelayFactorForTesting(0.2); }

    void callersDuringTheOpeningShareOneHandle() {
        const QString path = m_dir.filePath(QStringLiteral("shared/prefs.json"));
        SafePrefs::resetForTesting(path);
        SafePrefs::setDelayFactorForTesting(1.0);
        QVERIFY(SafePrefs::instanceIfOpen() == nullptr);

        int counter = 0;
        Caller first, second, third;
        ask(&first, &counter);
        ask(&second, &counter);
        QCoreApplication::processEvents();   // still within the 100 ms opening delay
        QVERIFY(!first.done);
        ask(&third, &counter);
        QTRY_VERIFY(first.done && second.done && third.done);

        QVERIFY(first.result != nullptr);
        QCOMPARE(second.result, first.result);
        QCOMPARE(third.result, first.result);
        QCOMPARE(first.order, 1);   // waiters complete in the order they arrived
        QVERIFY(second.order < third.order);
        QCOMPARE(SafePrefs::instanceIfOpen(), first.result);
        QCOMPARE(first.result->filePath(), path);

        // Once open, the handle comes back at once, and it is the store's own shared handle too.
        QCOMPARE(test::wait(SafePrefs::getInstance()), first.result);
        QCOMPARE(test::wait(PrefsStore::shared()), first.result);
    }

    void failedOpeningGivesNothingToEveryoneAndIsRetried() {
        const QString blocker = storeBehindFile(QStringLiteral("blocker"));
        QVERIFY(!blocker.isEmpty());

        LogCapture log;
        int counter = 0;
        Caller first, second;
        ask(&first, &counter);
        ask(&second, &counter);
        QTRY_VERIFY(first.done && second.done);
        QVERIFY(first.result == nullptr);
        QVERIFY(second.result == nullptr);
        QVERIFY(SafePrefs::instanceIfOpen() == nullptr);
        QCOMPARE(log.lines().filter(QStringLiteral("⚠️")).size(), 1);   // one opening, one line

        // The folder becomes available: the next call opens the store afresh.
        QVERIFY(QFile::remove(blocker));
        PrefsStore* store = test::wait(SafePrefs::getInstance());
        QVERIFY(store != nullptr);
        QCOMPARE(SafePrefs::instanceIfOpen(), store);
    }

    // A failure whose text names a "channel-error" is expected before the toolkit is ready and
    // stays out of the log.
    void channelErrorIsNotLogged() {
        const QString blocker = storeBehindFile(QStringLiteral("channel-error"));
        QVERIFY(!blocker.isEmpty());
        LogCapture log;
        QVERIFY(test::wait(SafePrefs::getInstance()) == nullptr);
        QVERIFY(log.lines().filter(QStringLiteral("⚠️")).isEmpty());
        QFile::remove(blocker);
    }

    void resetStartsAFreshStore() {
        const QString path = m_dir.filePath(QStringLiteral("fresh/prefs.json"));
        SafePrefs::resetForTesting(path);
        PrefsStore* store = test::wait(SafePrefs::getInstance());
        QVERIFY(store);
        QVERIFY(test::wait(store->setString(QStringLiteral("k"), QStringLiteral("v"))));
        SafePrefs::resetForTesting(path);
        QVERIFY(SafePrefs::instanceIfOpen() == nullptr);
        PrefsStore* again = test::wait(SafePrefs::getInstance());
        QVERIFY(again);
        QCOMPARE(again->getString(QStringLiteral("k")), std::optional<QString>(QStringLiteral("v")));
    }
};

QTEST_GUILESS_MAIN(TstPrefsSafePrefs)
#include "tst_prefs_safe_prefs.moc"
