// Waiting for a reply with a time limit: whichever of "finished" and "time is up" comes first
// decides, the other is ignored, and nothing runs on behalf of the waiter once it has resumed,
// also when both come in the same turn of the event loop. The limit counts silence: data that
// keeps arriving restarts it, up to ten limits in all. A reply deleted before its waiter
// resumes ends the waiter with a cancellation: no code after the wait runs, and its frame goes.

#include <QTest>
#include <QElapsedTimer>
#include <QNetworkReply>

#include <QCoro/QCoroTask>

#include "services/reply_wait.h"
#include "services/waiting.h"
#include "support/scripted_reply.h"
#include "support/settle.h"

namespace {

struct Outcome {
    bool done = false;
    bool finished = false;
    bool failureHandled = false;   // a catch of std::exception ran
    bool frameGone = false;        // the waiting coroutine's frame was destroyed
};

// Marks the frame's end.
struct FrameSentinel {
    std::shared_ptr<Outcome> out;
    ~FrameSentinel() { out->frameGone = true; }
};

QCoro::Task<void> waitFor(QNetworkReply* reply, std::chrono::milliseconds limit, std::shared_ptr<Outcome> out) {
    FrameSentinel sentinel{out};
    try {
        ReplyWait wait(reply, limit);
        out->finished = co_await wait;
        out->done = true;
    } catch (const std::exception&) {
        out->failureHandled = true;
    }
}

} // namespace

class TestReplyWait : public QObject {
    Q_OBJECT

private slots:
    // The reply finishes and the limit passes in one turn: the reply wins, once.
    void finishedInTheSameTurnAsTheLimit() {
        auto* reply = new ScriptedReply(this);
        auto out = std::make_shared<Outcome>();
        waitFor(reply, std::chrono::milliseconds{0}, out);
        QVERIFY(!out->done);
        reply->finishNow();
        QTRY_VERIFY(out->done);
        QVERIFY(out->finished);
        delete reply;
        testfx::settle();   // the limit's own call, already due, reaches nobody
        QVERIFY(out->finished);
    }

    // The limit passes first; the reply's later end and its deletion reach nobody.
    void limitFirstThenTheReplyEnds() {
        auto* reply = new ScriptedReply(this);
        auto out = std::make_shared<Outcome>();
        waitFor(reply, std::chrono::milliseconds{1}, out);
        QTRY_VERIFY(out->done);
        QVERIFY(!out->finished);
        reply->finishNow();
        delete reply;
        testfx::settle();
        QVERIFY(!out->finished);
    }

    // Deleted between its end and the resumption: the waiter ends without it.
    void deletedBeforeTheWaiterResumes() {
        auto* reply = new ScriptedReply(this);
        auto out = std::make_shared<Outcome>();
        waitFor(reply, std::chrono::milliseconds{-1}, out);
        reply->finishNow();
        delete reply;
        QTRY_VERIFY(out->frameGone);
        QVERIFY(!out->done);
        QVERIFY(!out->failureHandled);
    }

    // A large body still arriving after the limit is waited for; once the server falls silent
    // for the limit, the wait ends without the reply.
    void arrivingDataRestartsTheLimit() {
        auto* reply = new ScriptedReply(this);
        auto out = std::make_shared<Outcome>();
        waitFor(reply, std::chrono::milliseconds{1000}, out);
        QElapsedTimer clock;
        clock.start();
        qint64 received = 0;
        while (clock.elapsed() < 3000) {
            received += 4096;
            emit reply->downloadProgress(received, -1);
            // The server's pace, a tenth of the limit: the wait must stay open through each pause.
            QVERIFY2(!QTest::qWaitFor([&] { return out->done; }, 100),
                     qPrintable(QStringLiteral("ended after %1 ms of arriving data").arg(clock.elapsed())));
        }
        QTRY_VERIFY_WITH_TIMEOUT(out->done, 5000);
        QVERIFY(!out->finished);
        delete reply;
    }

    // A server that sends a byte now and then never holds the wait past ten limits.
    void aTrickleEndsAtTenLimits() {
        auto* reply = new ScriptedReply(this);
        auto out = std::make_shared<Outcome>();
        waitFor(reply, std::chrono::milliseconds{100}, out);
        QElapsedTimer clock;
        clock.start();
        qint64 received = 0;
        while (!out->done && clock.elapsed() < 10000) {
            emit reply->downloadProgress(++received, -1);
            (void)QTest::qWaitFor([&] { return out->done; }, 20);   // a byte every 20 ms, until the wait gives up
        }
        QVERIFY(out->done);
        QVERIFY(!out->finished);
        QVERIFY2(clock.elapsed() >= 900, qPrintable(QStringLiteral("ended after %1 ms").arg(clock.elapsed())));
        delete reply;
    }

    void alreadyFinishedAndNoLimit() {
        auto* reply = new ScriptedReply(this);
        reply->finishNow();
        auto out = std::make_shared<Outcome>();
        waitFor(reply, std::chrono::milliseconds{-1}, out);
        QVERIFY(out->done);
        QVERIFY(out->finished);

        auto* open = new ScriptedReply(this);
        auto later = std::make_shared<Outcome>();
        waitFor(open, std::chrono::milliseconds{-1}, later);
        testfx::settle();
        QVERIFY(!later->done);
        // Deleted without an end (its manager went away): the waiter ends without using it.
        delete open;
        QTRY_VERIFY(later->frameGone);
        QVERIFY(!later->done);
        QVERIFY(!later->failureHandled);
        delete reply;
    }
};

QTEST_MAIN(TestReplyWait)
#include "tst_reply_wait.moc"
