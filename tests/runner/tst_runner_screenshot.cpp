#include <QtTest>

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

        // The script waits for the window to be mapped; each wait is bounded. A sanitizer build on a
        // machine running the whole suite may take well over 10 s to map it.
        const QString script = QStringLiteral(R"(
"$PROG" & P=$!
i=0
until xwininfo -name Granivo 2>/dev/null | grep -q 'Map State: IsViewable'; do
  i=$((i+1)); [ $i -gt 800 ] && { echo "no window" >&2; kill $P; exit 3; }
  sleep 0.05
done
xwininfo -name Granivo > "$OUT/wininfo.txt"
id=$(awk '/Window id:/{print $4}' "$OUT/wininfo.txt")
x=$(awk '/Absolute upper-left X:/{print $4}' "$OUT/wininfo.txt")
y=$(awk '/Absolute upper-left Y:/{print $4}' "$OUT/wininfo.txt")
xprop -id "$id" WM_NAME _GTK_THEME_VARIANT > "$OUT/xprop.txt"
# Mapped is not painted: on a busy machine the first frame can come seconds later, so shoot
# until the window holds more than one colour (bounded).
k=0
while :; do
  import -window root "$PNG"
  n=$(convert "$PNG" -crop "1280x720+$x+$y" +repage -format %k info: 2>/dev/null)
  [ "${n:-1}" -gt 1 ] && break
  k=$((k+1)); [ $k -gt 120 ] && break
  sleep 0.25
done
kill $P
wait $P
exit 0
)");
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
        QVERIFY(p.waitForFinished(90000));
        const QByteArray err = p.readAllStandardError();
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
