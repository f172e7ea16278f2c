// A file handed to the desktop counts as opened only when a program took it: the opener's exit
// status decides, not its start. A stand-in xdg-open on PATH answers as the desktop would.

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include "engine/desktop_open.h"

namespace {

// Runs the task to its end while the event loop keeps turning. If no outcome arrives within 10 s,
// the result reads as Failed.
engine::DesktopOpen await(QCoro::Task<engine::DesktopOpen> task) {
    std::optional<engine::DesktopOpen> out;
    // Task and target are passed as parameters because a coroutine copies its parameters into its
    // own frame. Captures would live in this temporary lambda, which is gone after the statement.
    [](QCoro::Task<engine::DesktopOpen> t, std::optional<engine::DesktopOpen>* into) -> QCoro::Task<void> {
        *into = co_await std::move(t);
    }(std::move(task), &out);
    if (!QTest::qWaitFor([&] { return out.has_value(); }, 10000))
        return engine::DesktopOpen::Failed;
    return *out;
}

}  // namespace

// Lets Qt Test carry the enum in a data column.
Q_DECLARE_METATYPE(engine::DesktopOpen)

class TstDesktopOpen : public QObject {
    Q_OBJECT
    QTemporaryDir m_bin;
    // The original PATH, put back once all tests have run.
    QByteArray m_path;

    // An xdg-open that notes what it was given and exits with the code.
    void opener(int exitCode) {
        QFile script(m_bin.filePath(QStringLiteral("xdg-open")));
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // printf '%s' adds no newline, so the noted argument can be compared exactly. Only the
        // first argument is noted, so a path split at its blanks would show up as cut short.
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\nexit %2\n")
                         .arg(m_bin.filePath(QStringLiteral("given")))
                         .arg(exitCode)
                         .toUtf8());
        script.close();
        // Without the execute permission the script could not be started as a program.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QString given() const {
        QFile f(m_bin.filePath(QStringLiteral("given")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private Q_SLOTS:
    void initTestCase() {
        m_path = qgetenv("PATH");
        // PATH is replaced, not extended, so that an xdg-open installed on the machine can never
        // be found. The script still runs, since it names /bin/sh by its full path.
        qputenv("PATH", QFile::encodeName(m_bin.path()));
    }
    void cleanupTestCase() { qputenv("PATH", m_path); }

    void exitStatusDecides_data() {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<engine::DesktopOpen>("outcome");
        // Status 0 means opened, 3 and 4 mean that no program is available, and 1 stands for a
        // failure.
        QTest::newRow("a viewer took it") << 0 << engine::DesktopOpen::Opened;
        QTest::newRow("a tool is missing") << 3 << engine::DesktopOpen::NoApp;
        QTest::newRow("no program for the file") << 4 << engine::DesktopOpen::NoApp;
        QTest::newRow("the viewer failed") << 1 << engine::DesktopOpen::Failed;
    }
    void exitStatusDecides() {
        QFETCH(int, exitCode);
        QFETCH(engine::DesktopOpen, outcome);
        opener(exitCode);
        const QString file = m_bin.filePath(QStringLiteral("wallet receipt 17.pdf"));
        QCOMPARE(await(engine::openWithDesktop(QUrl::fromLocalFile(file))), outcome);
        QCOMPARE(given(), file);   // the path itself, blanks and all
    }

    // A web link must keep its percent-encoding: "a%20b.pdf" arrives unchanged, whereas a local
    // file above arrives as a plain path with real blanks.
    void linksGoAsWritten() {
        opener(0);
        QCOMPARE(await(engine::openWithDesktop(QUrl(QStringLiteral("https://granivo.example/files/a%20b.pdf")))),
                 engine::DesktopOpen::Opened);
        QCOMPARE(given(), QStringLiteral("https://granivo.example/files/a%20b.pdf"));
    }

    // With the script gone, PATH holds no opener at all. That has to give the same outcome as exit
    // statuses 3 and 4, not Failed.
    void withoutAnOpenerNothingOpens() {
        QFile::remove(m_bin.filePath(QStringLiteral("xdg-open")));
        QCOMPARE(await(engine::openWithDesktop(QUrl::fromLocalFile(m_bin.filePath(QStringLiteral("x.pdf"))))),
                 engine::DesktopOpen::NoApp);
    }
};

QTEST_GUILESS_MAIN(TstDesktopOpen)
#include "tst_desktop_open.moc"
