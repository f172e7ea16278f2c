/*
 * Works out whether applications should use the light theme: 1 for light, 0 for dark, empty when
 * unknown. The desktop portal's colour scheme decides when it states a preference; otherwise the
 * GTK_THEME variable and then GTK's settings files do. The portal's value is cached, first by a
 * blocking read when the theme is asked for, later by change signals and asynchronous reads, which
 * both go through setPortalValue. The GTK sources are not cached but read again each time they are
 * needed.
 */
#include "platform/desktop_theme_source.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform {
namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// The portal wraps the value in one or two variants depending on its version.
QVariant unwrap(QVariant v) {
    // A plain value leaves the loop at once; the bound allows one layer more than the two
    // expected.
    for (int i = 0; i < 3; ++i) {
        if (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
            v = v.value<QDBusVariant>().variant();
        else if (v.userType() == qMetaTypeId<QDBusArgument>()) {
            // A value still in D-Bus's marshalled form has to be read out as a variant before its
            // content can be seen.
            QDBusVariant inner;
            v.value<QDBusArgument>() >> inner;
            v = inner.variant();
        } else
            break;
    }
    return v;
}

} // namespace

namespace {
// Without a session bus there is no portal: do not start the bus machinery at all.
bool sessionBusAvailable() {
    // An address in the environment is taken at its word; callers still check isConnected().
    // Otherwise the bus socket must exist in the runtime folder.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}
} // namespace

DesktopThemeSource::DesktopThemeSource(QObject* parent) : ThemeSource(parent) {
    // Without a bus nothing is followed, and the GTK sources alone decide.
    if (!sessionBusAvailable()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // QtDBus matches the slot's arguments to the signal by type name, and a type is known by name
    // only once it is registered: unregistered, QDBusVariant makes the connection fail silently
    // (anything that happened to register it first, such as D-Bus debug output, hid this).
    qRegisterMetaType<QDBusVariant>();
    // Listen before the first read, so that a change between the two is not lost.
    m_listening = bus.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"),
                              QStringLiteral("ssv"), this, SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    if (!m_listening)
        qWarning("⚠️ The desktop's colour-scheme changes cannot be followed");
    // A portal that starts after the program (it is started on demand) is read when it appears.
    auto* watcher = new QDBusServiceWatcher(kPortalService, bus, QDBusServiceWatcher::WatchForRegistration, this);
    // Only the portal's arrival is watched, so the last value read stays in force when the portal
    // goes away.
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &DesktopThemeSource::readPortalLater);
}

bool DesktopThemeSource::isListening() const { return m_listening; }

// Asks without blocking the event loop, for at most 1000 ms. An error, a timeout or a value that
// is not a number leaves the cached one as it was.
void DesktopThemeSource::readPortalLater() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface,
                                                       QStringLiteral("ReadOne"));
    call << kAppearance << kColorScheme;
    auto* watch = new QDBusPendingCallWatcher(bus.asyncCall(call, 1000), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        // Deferred, because the watcher is still emitting the signal this runs in.
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
        bool ok = false;
        const uint value = unwrap(reply.arguments().constFirst()).toUInt(&ok);
        if (ok) setPortalValue(value);
    });
}

void DesktopThemeSource::setPortalValue(std::optional<uint> value) {
    // Both are taken before the members change, as resolve() reads m_portalValue. The signal
    // follows the resolved theme, not the raw value: going from 1 to 0 under a dark GTK theme
    // gives dark before and after, so nothing is emitted. The first value known is announced in
    // any case.
    const bool known = m_portalChecked;
    const std::optional<DWORD> before = resolve();
    m_portalChecked = true;
    m_portalValue = value;
    if (!known || resolve() != before) Q_EMIT changed();
}

std::optional<DWORD> DesktopThemeSource::appsUseLightTheme() {
    if (!m_portalChecked) {
        // Set whatever the read brings, so a portal that gave nothing is not asked again here and
        // the blocking read happens at most once.
        m_portalChecked = true;
        m_portalValue = readPortal();
    }
    return resolve();
}

std::optional<DWORD> DesktopThemeSource::resolve() const {
    // A portal value without a preference, such as 0, falls through to GTK just as a missing one
    // does.
    if (m_portalValue)
        if (auto v = fromPortalColorScheme(*m_portalValue)) return v;
    return fromGtkEnvironment();
}

std::optional<uint> DesktopThemeSource::readPortal() {
    if (!sessionBusAvailable()) return std::nullopt;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Only ask a portal that is already running: starting one could hold up the first window.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kPortalService))
        return std::nullopt;
    // "Read" is the older method, tried when "ReadOne" gives nothing usable. Each call blocks for
    // up to 1000 ms, so a portal that does not answer can hold the caller for about two seconds.
    for (const QString& method : {QStringLiteral("ReadOne"), QStringLiteral("Read")}) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, method);
        call << kAppearance << kColorScheme;
        const QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) continue;
        bool ok = false;
        const uint value = unwrap(reply.arguments().constFirst()).toUInt(&ok);
        if (ok) return value;
    }
    return std::nullopt;
}

void DesktopThemeSource::onSettingChanged(const QString& group, const QString& key,
                                          const QDBusVariant& value) {
    // The signal is sent for every portal setting, so the others are dropped here.
    if (group != kAppearance || key != kColorScheme) return;
    bool ok = false;
    const uint v = unwrap(value.variant()).toUInt(&ok);
    // An unreadable value clears the cached one, which hands the decision back to GTK.
    setPortalValue(ok ? std::optional<uint>(v) : std::nullopt);
}

std::optional<DWORD> DesktopThemeSource::fromPortalColorScheme(uint value) {
    // The two scales run opposite ways: the portal's 1 means dark, while a result of 1 means
    // light.
    switch (value) {
    case 1:
        return 0; // prefers dark
    case 2:
        return 1; // prefers light
    default:
        return std::nullopt;
    }
}

std::optional<DWORD> DesktopThemeSource::fromGtkThemeName(const QString& name) {
    // Lower-casing first lets "Foo-Dark-Blue" match "-dark-" and "Foo:dark" match its suffix. A
    // name without such a mark counts as light; only an empty one is unknown.
    const QString n = name.trimmed().toLower();
    if (n.isEmpty()) return std::nullopt;
    if (n.endsWith(QLatin1String(":dark")) || n.endsWith(QLatin1String("-dark")) ||
        n.endsWith(QLatin1String("_dark")) || n.contains(QLatin1String("-dark-")))
        return 0;
    return 1;
}

std::optional<DWORD> DesktopThemeSource::fromGtkSettings(const QString& iniText) {
    std::optional<DWORD> byName;
    std::optional<DWORD> byPreference;
    bool inSettings = false;
    const QStringList lines = iniText.split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Each section header switches this on or off, so keys outside [Settings] are ignored.
            inSettings = line.compare(QLatin1String("[Settings]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inSettings || eq < 0) continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("gtk-application-prefer-dark-theme")) {
            const QString v = value.toLower();
            // Only a wish for dark is recorded. A value of 0 leaves the choice to the theme name,
            // so "Foo-dark" still gives dark.
            if (v == QLatin1String("1") || v == QLatin1String("true")) byPreference = 0;
        } else if (key == QLatin1String("gtk-theme-name")) {
            QString theme = value;
            // The size test keeps a lone quotation mark from counting as both the opening and the
            // closing one.
            if (theme.size() >= 2 && theme.startsWith(QLatin1Char('"')) && theme.endsWith(QLatin1Char('"')))
                theme = theme.mid(1, theme.size() - 2);
            byName = fromGtkThemeName(theme);
        }
    }
    // The preference wins over the name, in whichever order the two lines appear.
    return byPreference ? byPreference : byName;
}

std::optional<DWORD> DesktopThemeSource::fromGtkEnvironment() {
    const QString env = qEnvironmentVariable("GTK_THEME");
    // A GTK_THEME that is set settles the matter, and the files are not opened.
    if (!env.isEmpty()) return fromGtkThemeName(env);
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty()) configHome = QDir::homePath() + QStringLiteral("/.config");
    // The GTK 3 file is read only when the GTK 4 one cannot be opened or names neither a dark
    // preference nor a theme.
    for (const char* dir : {"gtk-4.0", "gtk-3.0"}) {
        QFile f(configHome + QLatin1Char('/') + QLatin1String(dir) + QStringLiteral("/settings.ini"));
        if (f.open(QIODevice::ReadOnly))
            if (auto v = fromGtkSettings(QString::fromUtf8(f.readAll()))) return v;
    }
    return std::nullopt;
}

} // namespace platform
