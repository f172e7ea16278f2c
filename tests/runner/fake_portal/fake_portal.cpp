// A stand-in for the desktop portal's settings service, for tests on a private session bus: it
// owns org.freedesktop.portal.Desktop, answers ReadOne and Read for the appearance colour scheme,
// and on SetColorScheme (object /control) stores a new value and announces it with SettingChanged,
// as the real portal does. Usage: granivo_fake_portal <initial colour-scheme value>.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <cstdio>

namespace {
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
} // namespace

class Settings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint value = 0;

public Q_SLOTS:
    QDBusVariant ReadOne(const QString& group, const QString& key, const QDBusMessage& message) {
        if (group != kAppearance || key != kColorScheme) {
            QDBusConnection::sessionBus().send(
                message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found")));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(value));
    }
    // The older call wraps the value in a second variant.
    QDBusVariant Read(const QString& group, const QString& key, const QDBusMessage& message) {
        const QDBusVariant inner = ReadOne(group, key, message);
        return QDBusVariant(QVariant::fromValue(inner));
    }
};

class Control : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.granivo.test.FakePortal")
public:
    explicit Control(Settings* settings) : m_settings(settings) {}

public Q_SLOTS:
    void SetColorScheme(uint value) {
        m_settings->value = value;
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
        signal << kAppearance << kColorScheme << QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)));
        QDBusConnection::sessionBus().send(signal);
    }
    void Quit() { QCoreApplication::quit(); }

private:
    Settings* m_settings;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Settings settings;
    settings.value = argc > 1 ? QByteArray(argv[1]).toUInt() : 0;
    Control control(&settings);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(kPath, &settings, QDBusConnection::ExportAllSlots) ||
        !bus.registerObject(QStringLiteral("/control"), &control, QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "fake portal: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    return app.exec();
}

#include "fake_portal.moc"
