/*
 * Checks how links given on the command line or over a local socket reach the running application.
 * Some tests work inside this process: they call the link functions directly, or register the
 * plugin on an engine that loads the fake application and write raw bytes to its socket. The
 * others start real programs through RunnerFixture and judge them by exit code and by the lines
 * they append to a shared log. Those tests wait for a log line before starting the next program,
 * because the outcome depends on which one holds the socket first.
 */
#include <QSignalSpy>
#include <QTest>

#include <QLocalSocket>

#include "deep_links/deep_links_plugin.h"
#include "engine/engine.h"
#include "runner_fixture.h"

namespace {

// Matches a whole log entry, not a part of one, by rereading the log about every 20 ms. Returns
// false once the time is up, so callers wrap it in a check that prints the log.
bool waitForLogLine(const RunnerFixture& fx, const QString& line, int ms = 15000) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (fx.log().contains(line)) return true;
        QTest::qWait(20);
    }
    return false;
}

// Sends the bytes exactly as given, so the caller supplies the closing newline. A failed
// connection gives "no connection", which keeps it distinct from an empty result, meaning that no
// reply came.
QByteArray sendRaw(const QString& path, const QByteArray& bytes) {
    QLocalSocket s;
    s.connectToServer(path);
    if (!s.waitForConnected(2000)) return "no connection";
    s.write(bytes);
    s.waitForBytesWritten(2000);
    QByteArray reply;
    QDeadlineTimer deadline(3000);
    // Ends at a full reply line, at a disconnect or after 3 seconds, whichever comes first.
    while (!reply.contains('\n') && s.state() == QLocalSocket::ConnectedState && !deadline.hasExpired()) {
        // The answering plugin lives in this same process, so blocking on the socket alone could
        // starve it. Short waits alternate with event processing to let it accept, read and reply.
        if (s.waitForReadyRead(100))
            reply += s.readAll();
        else
            QCoreApplication::processEvents();
    }
    // Picks up bytes that arrived together with the disconnect, which ends the loop before they
    // are read.
    reply += s.readAll();
    return reply.trimmed();
}

} // namespace

// Qt Test runs the private slots in order of declaration, after initTestCase, and calls a test
// once for each row of the slot with the same name plus "_data".
class TstDeepLinks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // The variable must be set by whoever starts the test. The directory is created if needed
        // and then limited to its owner, since mkpath alone leaves the mode to the umask.
        const QString run = qEnvironmentVariable("XDG_RUNTIME_DIR");
        QVERIFY(!run.isEmpty());
        QDir().mkpath(run);
        QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void acceptedLinks_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("auth callback") << "granivo://auth-callback?token=abc" << true;
        QTest::newRow("auth/callback") << "granivo://auth/callback?code=1" << true;
        QTest::newRow("upper-case scheme") << "GRANIVO://auth-callback" << true;
        QTest::newRow("other scheme") << "https://granivo.com" << false;
        QTest::newRow("plain argument") << "--verbose" << false;
        QTest::newRow("control character") << "granivo://a\nb" << false;
        // 10 characters of scheme and slashes plus 5000 make 5010, beyond the 4096 bytes named in
        // a later test.
        QTest::newRow("too long") << QStringLiteral("granivo://") + QString(5000, 'a') << false;
        // The path ends like a good link, so this row fails if the check looks at the path without
        // the host.
        QTest::newRow("host the program does not answer") << "granivo://evil.example/auth/callback" << false;
        // Without the two slashes the rest of the URL is a path and the host is empty.
        QTest::newRow("no host") << "granivo:auth-callback" << false;
        QTest::newRow("upper-case host") << "granivo://AUTH/callback?code=1" << true;
    }
    void acceptedLinks() {
        QFETCH(QString, link);
        QFETCH(bool, accepted);
        QCOMPARE(DeepLinksIsAcceptedLink(link), accepted);
    }

    void initialLinkIsTheFirstLinkArgument() {
        // "x" is passed over and the first link is returned although another follows. An empty
        // list gives an empty optional, and forwarding without a link reports false.
        QCOMPARE(DeepLinksFindLink({"x", "granivo://auth-callback?t=1", "granivo://second"}),
                 std::optional<QString>("granivo://auth-callback?t=1"));
        QCOMPARE(DeepLinksFindLink({}), std::optional<QString>());
        QVERIFY(!DeepLinksForwardToRunningInstance({"no link here"}));
    }

    void serverTakesOnlyLinksOfOurs() {
        engine::EngineProject p = engine::EngineProject::fromDataFolder("data");
        p.aotLibraryPath = QStringLiteral(GRANIVO_FAKE_APP);
        p.dartEntrypointArguments = {"granivo://auth-callback?token=first"};
        auto controller = engine::ViewController::create(100, 100, engine::Engine::create(p));
        QVERIFY(controller);
        DeepLinksPluginRegisterWithRegistrar(controller->engine()->getRegistrarForPlugin("DeepLinksPlugin"));

        // The call is asynchronous; waitFor runs the event loop until the answer is there. The
        // link comes from the entrypoint arguments set above.
        const QVariant initial =
            QCoro::waitFor(engine::MethodChannel("granivo/deep_links").invokeMethod("getInitialLink"));
        QCOMPARE(initial.toString(), QStringLiteral("granivo://auth-callback?token=first"));

        engine::EventChannel events("granivo/deep_links/events");
        // The spy has to exist before anything is sent, or it would miss events.
        QSignalSpy spy(&events, &engine::EventChannel::eventReceived);
        const QString path = DeepLinksSocketPath();
        // Other users may neither read nor write the socket; the group bits are not checked.
        QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        QCOMPARE(sendRaw(path, "https://elsewhere.example\n"), QByteArray("rejected"));
        // 5000 bytes without a newline get no reply at all, unlike the complete but foreign line
        // above, which is answered with "rejected".
        QCOMPARE(sendRaw(path, QByteArray(5000, 'g')), QByteArray());
        QCOMPARE(spy.count(), 0);
        QCOMPARE(sendRaw(path, "granivo://auth/callback?code=2\n"), QByteArray("ok"));
        // The reply and the event travel separately, so the event may come after "ok" and is
        // waited for.
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.first().first().toString(), QStringLiteral("granivo://auth/callback?code=2"));
        QCOMPARE(QCoro::waitFor(engine::MethodChannel("granivo/deep_links").invokeMethod("getLatestLink"))
                     .toString(),
                 QStringLiteral("granivo://auth/callback?code=2"));
    }

    void socketLeftByAnEndedProgramIsTakenOver() {
        const QString path = DeepLinksSocketPath();
        // An ordinary file at the socket path plays the leftover: it exists, but nothing listens
        // behind it.
        QFile::remove(path);
        QFile stale(path);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        // This must come before the registration below, after which this process itself would
        // answer on the path.
        QVERIFY(!DeepLinksForwardToRunningInstance({"granivo://auth-callback"})); // nobody answers

        engine::EngineProject p = engine::EngineProject::fromDataFolder("data");
        p.aotLibraryPath = QStringLiteral(GRANIVO_FAKE_APP);
        auto controller = engine::ViewController::create(100, 100, engine::Engine::create(p));
        QVERIFY(controller);
        DeepLinksPluginRegisterWithRegistrar(controller->engine()->getRegistrarForPlugin("DeepLinksPlugin"));
        QCOMPARE(sendRaw(path, "granivo://auth-callback\n"), QByteArray("ok"));
    }

    // Two real programs: the second one hands its link to the first over the local socket and ends.
    void secondProgramForwardsItsLink() {
        RunnerFixture fx;
        QVERIFY(fx.setUp(QStringLiteral(GRANIVO_FAKE_APP)));
        // The first program closes when it logs a link, so its exit also shows that the link
        // arrived.
        const QProcessEnvironment env = fx.environmentClosingOn(QStringLiteral("link"));

        QProcess first;
        first.setProcessEnvironment(env);
        first.start(fx.program(), QStringList{});
        QVERIFY(first.waitForStarted());
        // Starting the second program earlier could let it find no listener and run as the first.
        QVERIFY2(waitForLogLine(fx, QStringLiteral("shown")), qPrintable(fx.log().join('|')));
        QVERIFY(QFileInfo::exists(fx.path(QStringLiteral("run/granivo_new-links"))));

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(fx.program(), {QStringLiteral("granivo://auth-callback?token=abc")});
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        // The first program saw the link on its stream and then closed its window as told.
        QVERIFY(first.waitForFinished(15000));
        QCOMPARE(first.exitCode(), 0);
        const QStringList log = fx.log();
        QVERIFY2(log.contains(QStringLiteral("link granivo://auth-callback?token=abc")),
                 qPrintable(log.join('|')));
        // Only the first program ran the application.
        QCOMPARE(log.filter(QRegularExpression("^args ")).size(), 1);
        // Comparing the whole list proves two things: the first program began without a link, and
        // the second never logged an initial one.
        QCOMPARE(log.filter(QRegularExpression("^initial ")), QStringList{"initial (null)"});
    }

    // A second start without a link or with a refused one never runs the application nor
    // touches the socket: the first program keeps getting the links afterwards.
    void secondStartLeavesTheSocketToTheFirst_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        // Starts that carry no link end quietly with 0; a link that is refused ends with 2 and a
        // reason on stderr.
        QTest::newRow("no link") << QStringList{} << 0 << QString();
        QTest::newRow("plain argument") << QStringList{"--verbose"} << 0 << QString();
        QTest::newRow("bad host") << QStringList{"granivo://evil.example/callback"} << 2
                                  << QStringLiteral("names no part of Granivo");
        // The host is a good one, so only the length can refuse it: 29 characters plus 4100 make
        // 4129.
        QTest::newRow("over 4096 bytes") << QStringList{QStringLiteral("granivo://auth-callback?data=") + QString(4100, 'a')}
                                         << 2 << QStringLiteral("longer than 4096 bytes");
    }
    void secondStartLeavesTheSocketToTheFirst() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        RunnerFixture fx;
        QVERIFY(fx.setUp(QStringLiteral(GRANIVO_FAKE_APP)));
        const QProcessEnvironment env = fx.environmentClosingOn(QStringLiteral("link"));
        QProcess first;
        first.setProcessEnvironment(env);
        first.start(fx.program(), QStringList{});
        QVERIFY(first.waitForStarted());
        QVERIFY2(waitForLogLine(fx, QStringLiteral("shown")), qPrintable(fx.log().join('|')));

        const ProgramRun second = fx.run(args, env);
        QCOMPARE(second.status, QProcess::NormalExit);
        QCOMPARE(second.exitCode, exitCode);
        if (!says.isEmpty())
            QVERIFY2(QString::fromLocal8Bit(second.stderrText).contains(says), second.stderrText.constData());
        QCOMPARE(fx.log().filter(QRegularExpression("^args ")).size(), 1);
        // The first program closes on a link, so still running means that nothing was delivered to
        // it.
        QVERIFY(first.state() == QProcess::Running);

        // The first program still owns the socket: a later link reaches it.
        const ProgramRun third = fx.run({QStringLiteral("granivo://auth-callback?token=later")}, env);
        QCOMPARE(third.exitCode, 0);
        QVERIFY(first.waitForFinished(15000));
        QVERIFY2(fx.log().contains(QStringLiteral("link granivo://auth-callback?token=later")),
                 qPrintable(fx.log().join('|')));
        QCOMPARE(fx.log().filter(QRegularExpression("^args ")).size(), 1);
        // Only the later link was logged; the arguments of the second start never reached the
        // stream.
        QCOMPARE(fx.log().filter(QRegularExpression("^link ")).size(), 1);
    }

    // A program killed outright leaves its socket file behind; the next start finds nobody
    // holding the links, replaces the socket and takes the links from then on.
    void staleSocketOfAKilledProgramIsReplaced() {
        RunnerFixture fx;
        QVERIFY(fx.setUp(QStringLiteral(GRANIVO_FAKE_APP)));
        QProcess killed;
        // The plain environment names no closing line, so the program stays up until it is killed.
        killed.setProcessEnvironment(fx.environment());
        killed.start(fx.program(), QStringList{});
        QVERIFY(killed.waitForStarted());
        QVERIFY2(waitForLogLine(fx, QStringLiteral("shown")), qPrintable(fx.log().join('|')));
        killed.kill();
        QVERIFY(killed.waitForFinished(5000));
        // Confirms that the leftover is really there, without which the rest would prove nothing.
        QVERIFY(QFileInfo::exists(fx.path(QStringLiteral("run/granivo_new-links"))));

        const QProcessEnvironment env = fx.environmentClosingOn(QStringLiteral("link"));
        QProcess next;
        next.setProcessEnvironment(env);
        next.start(fx.program(), {QStringLiteral("granivo://auth/callback?code=1")});
        QVERIFY(next.waitForStarted());
        // The next program takes its own argument as the initial link. Waiting for that line keeps
        // the following start from racing it.
        QVERIFY2(waitForLogLine(fx, QStringLiteral("initial granivo://auth/callback?code=1")), qPrintable(fx.log().join('|')));
        const ProgramRun forwarded = fx.run({QStringLiteral("granivo://auth/callback?code=2")}, env);
        QCOMPARE(forwarded.exitCode, 0);
        QVERIFY(next.waitForFinished(15000));
        QVERIFY2(fx.log().contains(QStringLiteral("link granivo://auth/callback?code=2")), qPrintable(fx.log().join('|')));
        // The log spans all the runs: one line from the killed program, one from its successor and
        // none from the start that only forwarded.
        QCOMPARE(fx.log().filter(QRegularExpression("^args ")).size(), 2);
    }

    void linkWithoutARunningProgramIsTheInitialLink() {
        RunnerFixture fx;
        QVERIFY(fx.setUp(QStringLiteral(GRANIVO_FAKE_APP)));
        // No second program sends a link here, so the close is tied to "shown" instead, which lets
        // the run end by itself.
        const ProgramRun r =
            fx.run({QStringLiteral("granivo://auth/callback?code=9")}, fx.environmentClosingOn(QStringLiteral("shown")));
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(fx.log().contains(QStringLiteral("initial granivo://auth/callback?code=9")),
                 qPrintable(fx.log().join('|')));
    }
};

// The class is declared in a source file, so the generated moc code has to be included below it.
QTEST_MAIN(TstDeepLinks)
#include "tst_deep_links.moc"
