/*
 * Checks that an image upload ends with an empty result and a logged error, and that a callback
 * passed to scheduleAfterPointerUpdate() is put off until after the current event and frame. The
 * frame is simulated by a scheduler that stores its continuation for the test to call.
 */
#include <QTemporaryFile>
#include <QTest>

#include <QCoro/QCoroTask>

#include "log_capture.h"
#include "task_wait.h"
#include "services/pointer_safe.h"
#include "services/storage_service.h"

class TstDeviceStorageMisc : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An existing file and a missing one end the same way, each adding one error line, hence 2.
    void uploadImageAlwaysCompletesWithNothing() {
        QTemporaryFile image;
        QVERIFY(image.open());
        image.write("\x89PNG");
        image.close();
        LogCapture log;
        QCOMPARE(test::wait(StorageService::uploadImage(image.fileName(), QStringLiteral("chat"))),
                 std::optional<QString>());
        QCOMPARE(test::wait(StorageService::uploadImage(QStringLiteral("/no/such/file"), QString())),
                 std::optional<QString>());
        QCOMPARE(log.lines().filter(QStringLiteral("❌ Error uploading image: ")).size(), 2);
    }

    // The callback never runs inside the caller's event; it runs once the frame has passed.
    void callbackRunsAfterTheCurrentEventAndTheFrame() {
        QStringList order;
        std::function<void()> frameDone;
        setPostFrameScheduler([&](std::function<void()> afterFrame) { frameDone = std::move(afterFrame); });

        scheduleAfterPointerUpdate([&] { order << QStringLiteral("callback"); });
        order << QStringLiteral("rest of the event");
        // Lets the queued step run, which hands frameDone to the scheduler; the callback itself
        // must still wait.
        QCoreApplication::processEvents();
        QVERIFY(order == QStringList{QStringLiteral("rest of the event")});   // no frame yet
        QVERIFY(frameDone);

        // Only queues the callback, so the line added right after this call still comes first.
        frameDone();   // the frame has been drawn
        order << QStringLiteral("rest of the frame");
        QTRY_COMPARE(order, (QStringList{QStringLiteral("rest of the event"),
                                         QStringLiteral("rest of the frame"),
                                         QStringLiteral("callback")}));
        // The scheduler refers to the local frameDone, so it must not outlive this function; the
        // next test also needs none installed.
        setPostFrameScheduler({});
    }

    void withoutASchedulerTheNextTurnStandsInForTheFrame() {
        bool ran = false;
        scheduleAfterPointerUpdate([&] { ran = true; });
        QVERIFY(!ran);
        QTRY_VERIFY(ran);
    }
};

QTEST_GUILESS_MAIN(TstDeviceStorageMisc)
#include "tst_device_storage_misc.moc"
