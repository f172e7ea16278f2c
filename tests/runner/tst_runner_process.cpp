#include <QTest>

#include "runner_fixture.h"

namespace {

// Lines holding only spaces are dropped as well as empty ones, so that the count of lines is a
// count of messages.
QStringList meaningfulLines(const QByteArray& text) {
    QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.removeIf([](const QString& l) { return l.trimmed().isEmpty(); });
    return lines;
}

} // namespace

class TstRunnerProcess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Whether the library is missing (found before the window exists) or cannot start (found
    // after its first frame): one line on the standard error stream, no window left, exit code 1.
    void exitsWithOneWhenTheApplicationCannotStart_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("exitValue");
        QTest::addColumn<QString>("reason");
        // An empty library makes setUp copy nothing, so data/ exists but holds no app.so.
        QTest::newRow("no data/app.so") << QString() << QString() << QStringLiteral("app.so is missing");
        // "text" is a marker and not a path: the test sets the folder up without a library and
        // writes a plain text file as data/app.so.
        QTest::newRow("not a library") << QStringLiteral("text") << QString()
                                       << QStringLiteral("cannot create the engine view: ");
        QTest::newRow("no entry point") << QStringLiteral(GRANIVO_FAKE_APP_NO_ENTRY) << QString()
                                        << QStringLiteral("no entry point granivo_app_main");
        QTest::newRow("entry point refuses") << QStringLiteral(GRANIVO_FAKE_APP) << QStringLiteral("3")
                                             << QStringLiteral("entry point returned 3");
    }
    void exitsWithOneWhenTheApplicationCannotStart() {
        QFETCH(QString, library);
        QFETCH(QString, exitValue);
        QFETCH(QString, reason);
        RunnerFixture fx;
        const bool text = library == QLatin1String("text");
        QVERIFY(fx.setUp(text ? QString() : library));
        if (text) {
            QFile file(fx.path(QStringLiteral("data/app.so")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not an ELF file\n");
        }
        QProcessEnvironment env = fx.environment();
        if (!exitValue.isEmpty()) env.insert(QStringLiteral("GRANIVO_FAKE_APP_EXIT"), exitValue);
        const ProgramRun r = fx.run({}, env);
        // A run that does not end within the fixture's limit comes back as CrashExit with -1, so a
        // hang fails here.
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exitCode, 1);
        const QStringList lines = meaningfulLines(r.stderrText);
        // Must come before the calls to first(), which need a list that is not empty.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QLatin1String("granivo_new: ")), qPrintable(lines.first()));
        QVERIFY2(lines.first().contains(reason), qPrintable(lines.first()));
    }

    void exitsWithZeroAfterTheWindowCloses() {
        RunnerFixture fx;
        QVERIFY(fx.setUp(QStringLiteral(GRANIVO_FAKE_APP)));
        const QProcessEnvironment env = fx.environmentClosingOn(QStringLiteral("shown"));
        // The three arguments are logged in hexadecimal: "a" becomes 61, the empty one leaves
        // nothing after "arg ", and u-umlaut becomes its two UTF-8 bytes, c3bc.
        const ProgramRun r = fx.run({QStringLiteral("a"), QString(), QStringLiteral("\u00fc")}, env);
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exitCode, 0);
        // The application got the three arguments as UTF-8, and the window was shown.
        const QStringList log = fx.log();
        QVERIFY2(log.contains(QStringLiteral("args 3")), qPrintable(log.join('|')));
        const qsizetype first = log.indexOf(QStringLiteral("args 3"));
        QCOMPARE(log.mid(first + 1, 3), (QStringList{"arg 61", "arg ", "arg c3bc"}));
        QVERIFY(log.contains(QStringLiteral("shown")));
        QVERIFY(log.contains(QStringLiteral("initial (null)")));
    }

    void startedWithoutArgumentsHandsNone() {
        RunnerFixture fx;
        QVERIFY(fx.setUp(QStringLiteral(GRANIVO_FAKE_APP)));
        const QProcessEnvironment env = fx.environmentClosingOn(QStringLiteral("shown"));
        const ProgramRun r = fx.run({}, env);
        QCOMPARE(r.exitCode, 0);
        QVERIFY(fx.log().contains(QStringLiteral("args 0")));
    }

    void startupProbeEndsAfterTheFirstFrame() {
        RunnerFixture fx;
        QVERIFY(fx.setUp(QStringLiteral(GRANIVO_FAKE_APP)));
        QProcessEnvironment env = fx.environment();
        env.insert(QStringLiteral("GRANIVO_STARTUP_PROBE"), QStringLiteral("1"));
        const ProgramRun r = fx.run({}, env);
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.stdoutText.contains("granivo-first-frame"));
    }
};

QTEST_GUILESS_MAIN(TstRunnerProcess)
#include "tst_runner_process.moc"
