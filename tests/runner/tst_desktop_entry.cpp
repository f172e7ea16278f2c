/*
 * Compares single lines of the built desktop entry with the text they must have, then runs the
 * file through desktop-file-validate where that tool is installed.
 */
#include <QProcess>
#include <QTest>

#include <QStandardPaths>

class TstDesktopEntry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void registersTheLinkScheme() {
        QFile f(QStringLiteral(GRANIVO_DESKTOP_FILE));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Whole lines are kept, so each check below needs an exact match: a trailing space or an
        // extra MIME type would fail it.
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        // The menu names the program as its window does, not by its file name.
        QVERIFY(lines.contains(QStringLiteral("Name=Granivo")));
        QVERIFY(lines.contains(QStringLiteral("MimeType=x-scheme-handler/granivo;")));
        // The output folder is joined in at compile time, so the entry must hold the absolute path
        // of this build's program. %u is where the launcher puts the clicked link.
        QVERIFY(lines.contains(QStringLiteral("Exec=" GRANIVO_OUT_DIR "/granivo_new %u")));
        QVERIFY(lines.contains(QStringLiteral("Icon=granivo_new")));
        QVERIFY(lines.contains(QStringLiteral("X-Granivo-Version=1.0.0+8")));
    }
    void isValid() {
        const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (validate.isEmpty()) QSKIP("desktop-file-validate is not installed");
        QProcess p;
        p.start(validate, {QStringLiteral(GRANIVO_DESKTOP_FILE)});
        QVERIFY(p.waitForFinished(10000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardOutput().constData());
    }
};

QTEST_GUILESS_MAIN(TstDesktopEntry)
#include "tst_desktop_entry.moc"
