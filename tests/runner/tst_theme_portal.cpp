// The desktop's colour-scheme preference through the portal, against a fake portal on a private
// session bus: read at start, followed live on SettingChanged, and read when the portal starts
// after the program.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include "platform/desktop_theme_source.h"

using platform::DesktopThemeSource;
using Value = std::optional<platform::DWORD>;

namespace {
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");

bool portalRegistered() {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(kPortal);
}

// The fake portal process, stopped when the value goes.
struct FakePortal {
    QProcess process;
    explicit FakePortal(uint colorScheme) {
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral(GRANIVO_FAKE_PORTAL), {QString::number(colorScheme)});
    }
    ~FakePortal() {
        process.kill();
        process.waitForFinished(5000);
        QTRY_VERIFY_WITH_TIMEOUT(!portalRegistered(), 5000);
    }
    // What a user's change in the desktop settings does.
    void setColorScheme(uint value) {
        QDBusMessage call = QDBusMessage::createMethodCall(kPortal, QStringLiteral("/control"),
                                                           QStringLiteral("org.granivo.test.FakePortal"),
                                                           QStringLiteral("SetColorScheme"));
        call << value;
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    }
};
} // namespace

class TstThemePortal : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "no session bus: run under dbus-run-session");
        qputenv("GTK_THEME", "Adwaita");   // the fallback without a portal value: light
    }

    // The value at start, then each change the desktop announces, at once.
    void followsTheDesktopLive_data() {
        QTest::addColumn<uint>("initial");
        QTest::addColumn<Value>("initialValue");
        QTest::addColumn<uint>("changedTo");
        QTest::addColumn<Value>("changedValue");
        QTest::newRow("dark to light") << 1u << Value(0) << 2u << Value(1);
        QTest::newRow("light to dark") << 2u << Value(1) << 1u << Value(0);
        QTest::newRow("dark to no preference") << 1u << Value(0) << 0u << Value(1);
    }
    void followsTheDesktopLive() {
        QFETCH(uint, initial);
        QFETCH(uint, changedTo);
        FakePortal portal(initial);
        QTRY_VERIFY_WITH_TIMEOUT(portalRegistered(), 5000);

        DesktopThemeSource source;
        QVERIFY(source.isListening());
        QTEST(source.appsUseLightTheme(), "initialValue");
        QSignalSpy changed(&source, &DesktopThemeSource::changed);
        portal.setColorScheme(changedTo);
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 5000);
        QTEST(source.appsUseLightTheme(), "changedValue");

        // And back again.
        portal.setColorScheme(initial);
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, 5000);
        QTEST(source.appsUseLightTheme(), "initialValue");
    }

    // A portal that starts after the program is read when it appears, and followed from then on.
    void portalStartingLaterIsReadAndFollowed() {
        QVERIFY(!portalRegistered());
        DesktopThemeSource source;
        QVERIFY(source.isListening());
        QCOMPARE(source.appsUseLightTheme(), Value(1));   // the GTK theme's answer
        QSignalSpy changed(&source, &DesktopThemeSource::changed);

        FakePortal portal(1);
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 5000);
        QCOMPARE(source.appsUseLightTheme(), Value(0));
        portal.setColorScheme(2);
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, 5000);
        QCOMPARE(source.appsUseLightTheme(), Value(1));
    }
};

QTEST_GUILESS_MAIN(TstThemePortal)
#include "tst_theme_portal.moc"
