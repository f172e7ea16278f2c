#include <QProcess>
#include <QTest>

#include <QImage>
#include <QStandardPaths>

// Starts the program from the build folder on a virtual X display, checks its window's title (Granivo)
// and title-bar variant and keeps a screenshot.
class TstRunnerScreenshot : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowOnVirtualDisplay() {
        const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
        if (xvfbRun.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            QSKIP("Xvfb is not installed");
        for (const char* tool : {"xwininfo", "xprop", "import"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);

        QTemporaryDir work;
        QDir(work.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(work.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString png = QStringLiteral(GRANIVO_SCREENSHOT_DIR "/runner_window.png");
        QFile::remove(png);

        // The script waits for the window to be mapped, then for it to be painted. The waits are
        // bounded by the clock, not by a count of tries: on a machine running the whole suite under
        // the sanitizers each try (a process start) can take a tenth of a second, and the program
        // may take well over 10 s to map its window. Each step is told on stderr, so that a failure
        // says where it stopped.
        const QString script = QStringLiteral(R"sh(
t0=$(date +%s)
elapsed() { echo $(( $(date +%s) - t0 )); }
say() { echo "$(elapsed) s: $*" >&2; }
"$PROG" & P=$!
until xwininfo -name Granivo 2>/dev/null | grep -q 'Map State: IsViewable'; do
  kill -0 $P 2>/dev/null || { say "the program ended before it showed a window"; exit 4; }
  [ "$(elapsed)" -ge 100 ] && { say "no window"; kill $P; exit 3; }
  sleep 0.1
done
say "window mapped"
xwininfo -name Granivo > "$OUT/wininfo.txt"
id=$(awk '/Window id:/{print $4}' "$OUT/wininfo.txt")
xprop -id "$id" WM_NAME _GTK_THEME_VARIANT > "$OUT/xprop.txt"
# Mapped is not painted: on a busy machine the first frame can come seconds later, so look at the
# window alone until it holds more than one colour (bounded), then shoot the whole screen.
while :; do
  n=$(import -window "$id" miff:- 2>/dev/null | convert - -format %k info: 2>/dev/null)
  [ "${n:-1}" -gt 1 ] && { say "window painted"; break; }
  [ "$(elapsed)" -ge 150 ] && { say "the window stayed one colour"; break; }
  sleep 0.25
done
import -window root "$PNG"
say "screen shot"
kill $P
wait $P
exit 0
)sh");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("GTK_THEME"), QStringLiteral("Adwaita:dark"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), work.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("PROG"), QStringLiteral(GRANIVO_OUT_DIR "/granivo_new"));
        env.insert(QStringLiteral("OUT"), work.path());
        env.insert(QStringLiteral("PNG"), png);
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        p.setProcessEnvironment(env);
        p.start(xvfbRun,
                {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1600x1000x24"),
                 QStringLiteral("sh"), QStringLiteral("-c"), script});
        const bool finished = p.waitForFinished(200000);
        const QByteArray err = p.readAllStandardError();
        if (!finished) p.kill();
        QVERIFY2(finished, err.constData());
        QVERIFY2(p.exitCode() == 0, err.constData());

        QFile wininfo(work.filePath(QStringLiteral("wininfo.txt")));
        QVERIFY(wininfo.open(QIODevice::ReadOnly));
        const QByteArray info = wininfo.readAll();
        QVERIFY2(info.contains("\"Granivo\""), info.constData());
        QVERIFY2(info.contains("Width: 1280") && info.contains("Height: 720"), info.constData());

        QFile xprop(work.filePath(QStringLiteral("xprop.txt")));
        QVERIFY(xprop.open(QIODevice::ReadOnly));
        const QByteArray props = xprop.readAll();
        QVERIFY2(props.contains("WM_NAME") && props.contains("\"Granivo\""), props.constData());
        QVERIFY2(props.contains("_GTK_THEME_VARIANT(UTF8_STRING) = \"dark\""), props.constData());

        QImage shot(png);
        QVERIFY2(!shot.isNull(), qPrintable(png));
        QCOMPARE(shot.size(), QSize(1600, 1000));
        // The window shows something: somewhere in it a pixel differs from the bare root beyond it.
        // (One fixed pixel will not do: a dark page can be as black as the root.)
        const auto at = [&info](const char* label) {
            const qsizetype from = info.indexOf(label);
            return from < 0 ? -1 : info.mid(from + qsizetype(qstrlen(label))).trimmed().split('\n').first().toInt();
        };
        const QRect window(at("Absolute upper-left X:"), at("Absolute upper-left Y:"), 1280, 720);
        QVERIFY2(window.x() >= 0 && window.y() >= 0, info.constData());
        const QRgb root = shot.pixel(1500, 950);
        bool drawn = false;
        for (int y = window.top(); y <= window.bottom() && !drawn && y < shot.height(); y += 4)
            for (int x = window.left(); x <= window.right() && !drawn && x < shot.width(); x += 4)
                drawn = shot.pixel(x, y) != root;
        QVERIFY(drawn);
    }
};

QTEST_GUILESS_MAIN(TstRunnerScreenshot)
#include "tst_runner_screenshot.moc"
