#pragma once

// A private copy of the program's folder for tests that start granivo_new as a real process:
// the program itself, and data/app.so taken from the given library (or none).
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

// How one run of the program ended; exit code -1 and a crash when it did not end in time.
struct ProgramRun {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray stdoutText;
    QByteArray stderrText;
};

class RunnerFixture {
public:
    bool setUp(const QString& appLibrary) {
        if (!m_dir.isValid()) return false;
        m_program = m_dir.filePath(QStringLiteral("granivo_new"));
        if (!QFile::copy(QStringLiteral(GRANIVO_NEW_BIN), m_program)) return false;
        QFile::setPermissions(m_program, QFile::permissions(QStringLiteral(GRANIVO_NEW_BIN)));
        QDir(m_dir.path()).mkpath(QStringLiteral("data"));
        QDir(m_dir.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (!appLibrary.isEmpty() && !QFile::copy(appLibrary, m_dir.filePath(QStringLiteral("data/app.so"))))
            return false;
        return true;
    }

    QString program() const { return m_program; }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString logPath() const { return m_dir.filePath(QStringLiteral("app.log")); }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("GRANIVO_FAKE_APP_LOG"), logPath());
        env.remove(QStringLiteral("GRANIVO_FAKE_APP_CLOSE"));
        env.remove(QStringLiteral("GRANIVO_FAKE_APP_EXIT"));
        return env;
    }

    // The environment with the stand-in application told when to close its window.
    QProcessEnvironment environmentClosingOn(const QString& event) const {
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("GRANIVO_FAKE_APP_CLOSE"), event);
        return env;
    }

    // Runs the program to its end (killed after 20 s), started from a folder that is not its own:
    // data/ is found beside the program.
    ProgramRun run(const QStringList& args, const QProcessEnvironment& env) const {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(QDir::tempPath());
        p.start(m_program, args);
        ProgramRun r;
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.exitCode = p.exitCode();
        r.status = p.exitStatus();
        r.stdoutText = p.readAllStandardOutput();
        r.stderrText = p.readAllStandardError();
        return r;
    }

    QStringList log() const {
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_dir;
    QString m_program;
};
