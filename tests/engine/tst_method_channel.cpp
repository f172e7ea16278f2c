/*
 * Checks calls and events that travel over named channels. Handlers are kept by channel name for
 * the whole process, not in the MethodChannel object, so any object with the same name reaches
 * them. A test that sets a handler therefore removes it again by setting an empty one.
 */
#include <QSignalSpy>
#include <QTest>

#include <QCoro/QCoroTask>

#include "engine/method_channel.h"

namespace {

// Waits for the call to finish and returns its result. A ChannelError becomes an invalid QVariant,
// with "code|message" written to error if the caller passed a pointer; other exceptions pass
// through.
QVariant callOrError(const QString& channel, const QString& method, const QVariant& args = {},
                     QString* error = nullptr) {
    // Capturing by reference is fine here because waitFor() returns only after the coroutine has
    // ended.
    return QCoro::waitFor([&]() -> QCoro::Task<QVariant> {
        try {
            co_return co_await engine::MethodChannel(channel).invokeMethod(method, args);
        } catch (const engine::ChannelError& e) {
            if (error) *error = e.code() + QLatin1Char('|') + e.message();
            co_return QVariant();
        }
    }());
}

} // namespace

class TstMethodChannel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unhandledChannelFailsWithNotImplemented_data() {
        QTest::addColumn<QString>("channel");
        QTest::newRow("payment sheet") << QStringLiteral("granivo/stripe_payment_sheet");
        QTest::newRow("unknown") << QStringLiteral("granivo/nobody");
    }
    void unhandledChannelFailsWithNotImplemented() {
        QFETCH(QString, channel);
        QString error;
        callOrError(channel, QStringLiteral("presentPaymentSheet"), {}, &error);
        // The text names both method and channel, so a missing handler can be found from the
        // message alone.
        QCOMPARE(error,
                 QStringLiteral("unimplemented|not implemented: presentPaymentSheet on channel ") + channel);
    }

    void handlerGetsMethodAndArguments() {
        engine::MethodChannel ch(QStringLiteral("test/echo"));
        ch.setMethodCallHandler([](const QString& m, const QVariant& a) -> QCoro::Task<QVariant> {
            co_return QVariant(m + QLatin1Char(':') + a.toMap().value("x").toString());
        });
        QCOMPARE(callOrError("test/echo", "say", QVariantMap{{"x", "hi"}}).toString(),
                 QStringLiteral("say:hi"));
        // An empty handler unregisters the channel, and later calls fail as if none had ever been
        // set.
        ch.setMethodCallHandler({});
        QString error;
        callOrError("test/echo", "say", {}, &error);
        QVERIFY(error.startsWith("unimplemented|"));
    }

    void handlerErrorReachesTheCaller() {
        engine::MethodChannel ch(QStringLiteral("test/fail"));
        ch.setMethodCallHandler([](const QString&, const QVariant&) -> QCoro::Task<QVariant> {
            // The co_return after the throw is never reached, but it makes the lambda a coroutine.
            // Without it the exception would leave the handler call directly instead of travelling
            // inside the task.
            throw engine::ChannelError("Busy", "try later");
            co_return QVariant();
        });
        QString error;
        callOrError("test/fail", "x", {}, &error);
        QCOMPARE(error, QStringLiteral("Busy|try later"));
        ch.setMethodCallHandler({});
    }

    void callMadeBeforeTheHandlerRegistersReachesIt() {
        // The application's entry point may call a plug-in before the runner registered it.
        auto task = engine::MethodChannel(QStringLiteral("test/late")).invokeMethod("ping");
        engine::MethodChannel(QStringLiteral("test/late"))
            .setMethodCallHandler(
                [](const QString&, const QVariant&) -> QCoro::Task<QVariant> { co_return "pong"; });
        // The call was made while the channel had no handler. It must look for one only later, not
        // fail at once, or the "pong" would never arrive.
        QCOMPARE(QCoro::waitFor(task).toString(), QStringLiteral("pong"));
        engine::MethodChannel(QStringLiteral("test/late")).setMethodCallHandler({});
    }

    void eventsReachListenersOfTheirNameOnly() {
        engine::EventChannel a(QStringLiteral("test/events"));
        engine::EventChannel b(QStringLiteral("test/other"));
        QSignalSpy spyA(&a, &engine::EventChannel::eventReceived);
        QSignalSpy spyB(&b, &engine::EventChannel::eventReceived);
        // Listeners are called during emitEvent() itself, so the counts can be checked without
        // turning the event loop.
        engine::EventChannel::emitEvent("test/events", "granivo://x");
        QCOMPARE(spyA.count(), 1);
        QCOMPARE(spyA.first().first().toString(), QStringLiteral("granivo://x"));
        QCOMPARE(spyB.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TstMethodChannel)
#include "tst_method_channel.moc"
