// Coroutines waiting on something that goes away with its owner end: a pause whose owner is
// deleted, a completer nobody can complete any more, and every wait still open when the program
// ends resume once more with waiting::Cancelled. The whole chain of awaiting tasks unwinds, their
// frames are freed, and no code after a wait or in a std::exception handler runs for the owner.
// Each test makes its own application object, so that the program's end can be part of a test.

#include <QTest>
#include <QNetworkReply>

#include <QCoro/QCoroTask>

#include "services/reply_wait.h"
#include "services/waiting.h"
#include "toolkit/completer.h"
#include "support/scripted_reply.h"

namespace {

struct WaitOutcome {
    int framesGone = 0;          // frames of the chain destroyed
    bool resumed = false;        // code after the innermost wait ran
    bool outerGoesOn = false;    // code after the outer task's wait ran
    bool failureHandled = false; // a catch of std::exception ran
};

struct WaitFrameSentinel {
    std::shared_ptr<WaitOutcome> out;
    ~WaitFrameSentinel() { ++out->framesGone; }
};

enum class Wait { Pause, PauseWithoutOwner, Reply, Completer };

struct Subject {
    QObject* owner = nullptr;
    ScriptedReply* reply = nullptr;
    std::optional<toolkit::Completer<int>> completer;
};

QCoro::Task<void> inner(Wait kind, Subject* subject, std::shared_ptr<WaitOutcome> out) {
    WaitFrameSentinel sentinel{out};
    try {
        switch (kind) {
        case Wait::Pause: {
            waiting::Pause pause(std::chrono::milliseconds{50}, subject->owner);
            co_await pause;
            break;
        }
        case Wait::PauseWithoutOwner: {
            waiting::Pause pause(std::chrono::milliseconds{60000}, nullptr);
            co_await pause;
            break;
        }
        case Wait::Reply: {
            ReplyWait wait(subject->reply, std::chrono::milliseconds{-1});
            co_await wait;
            break;
        }
        case Wait::Completer: {
            auto task = subject->completer->future();
            co_await std::move(task);
            break;
        }
        }
        out->resumed = true;
    } catch (const std::exception&) {
        out->failureHandled = true;
    }
}

QCoro::Task<void> outer(Wait kind, Subject* subject, std::shared_ptr<WaitOutcome> out) {
    WaitFrameSentinel sentinel{out};
    try {
        auto task = inner(kind, subject, out);
        co_await std::move(task);
    } catch (...) {
        waiting::rethrowIfCancelled();
        out->failureHandled = true;
    }
    out->outerGoesOn = true;
}

int argc = 1;
char arg0[] = "tst_waiting";
char* argv[] = {arg0, nullptr};

void drain(int ms = 20) {
    QTest::qWait(ms);
}

} // namespace

Q_DECLARE_METATYPE(Wait)

class TestWaiting : public QObject {
    Q_OBJECT

private slots:
    // The owner goes while the chain waits: both frames end, nothing after a wait runs.
    void ownerGoingEndsTheChain_data() {
        QTest::addColumn<Wait>("kind");
        QTest::newRow("pause of a deleted owner") << Wait::Pause;
        QTest::newRow("reply deleted unfinished") << Wait::Reply;
        QTest::newRow("completer abandoned") << Wait::Completer;
    }
    void ownerGoingEndsTheChain() {
        QFETCH(Wait, kind);
        QCoreApplication app(argc, argv);
        Subject subject;
        subject.owner = new QObject;
        subject.reply = new ScriptedReply;
        subject.completer.emplace();
        auto out = std::make_shared<WaitOutcome>();
        outer(kind, &subject, out);
        drain();
        QCOMPARE(out->framesGone, 0);
        switch (kind) {
        case Wait::Pause: delete std::exchange(subject.owner, nullptr); break;
        case Wait::Reply: delete std::exchange(subject.reply, nullptr); break;
        case Wait::Completer: subject.completer.reset(); break;
        case Wait::PauseWithoutOwner: break;
        }
        QTRY_COMPARE(out->framesGone, 2);
        QVERIFY(!out->resumed);
        QVERIFY(!out->outerGoesOn);
        QVERIFY(!out->failureHandled);
        delete subject.owner;
        delete subject.reply;
    }

    // The same waits with their owners alive end normally and the code after them runs.
    void livingOwnerResumesNormally_data() {
        QTest::addColumn<Wait>("kind");
        QTest::newRow("pause") << Wait::Pause;
        QTest::newRow("reply") << Wait::Reply;
        QTest::newRow("completer") << Wait::Completer;
    }
    void livingOwnerResumesNormally() {
        QFETCH(Wait, kind);
        QCoreApplication app(argc, argv);
        QObject owner;
        ScriptedReply reply;
        Subject subject{&owner, &reply, toolkit::Completer<int>()};
        auto out = std::make_shared<WaitOutcome>();
        outer(kind, &subject, out);
        if (kind == Wait::Reply)
            reply.finishNow();
        if (kind == Wait::Completer)
            subject.completer->complete(7);
        QTRY_COMPARE(out->framesGone, 2);
        QVERIFY(out->resumed);
        QVERIFY(out->outerGoesOn);
    }

    // The program ends while the chain waits (the application object is destroyed without
    // another turn of its event loop): every kind of wait ends and frees its frames.
    void programEndEndsEveryWait_data() {
        QTest::addColumn<Wait>("kind");
        QTest::addColumn<bool>("settledFirst");   // the wait's outcome is known, its turn not come
        QTest::newRow("pause without owner") << Wait::PauseWithoutOwner << false;
        QTest::newRow("finished reply") << Wait::Reply << true;
        QTest::newRow("completed completer") << Wait::Completer << true;
        QTest::newRow("open completer kept past the program") << Wait::Completer << false;
    }
    void programEndEndsEveryWait() {
        QFETCH(Wait, kind);
        QFETCH(bool, settledFirst);
        auto out = std::make_shared<WaitOutcome>();
        Subject subject;
        {
            QCoreApplication app(argc, argv);
            subject.owner = new QObject;
            subject.reply = new ScriptedReply;
            subject.completer.emplace();
            outer(kind, &subject, out);
            drain();
            if (settledFirst) {
                switch (kind) {
                case Wait::Reply: subject.reply->finishNow(); break;
                case Wait::Completer: subject.completer->complete(1); break;
                default: break;
                }
            }
            QCOMPARE(out->framesGone, 0);
        }
        if (kind == Wait::Completer && !settledFirst) {
            QCOMPARE(out->framesGone, 0);
            subject.completer.reset();   // its last holder goes after the program
        }
        QCOMPARE(out->framesGone, 2);
        QVERIFY(!out->resumed);
        QVERIFY(!out->outerGoesOn);
        QVERIFY(!out->failureHandled);
        delete subject.owner;
        delete subject.reply;
    }
};

QTEST_APPLESS_MAIN(TestWaiting)
#include "tst_waiting.moc"
