#pragma once

#include "platform/win32.h"

#include <QDBusVariant>

namespace platform {

// The desktop's colour-scheme preference: the XDG desktop portal's "color-scheme" setting when a
// portal answers, else the GTK theme (GTK_THEME, then the GTK settings files).
class DesktopThemeSource : public ThemeSource {
    Q_OBJECT
public:
    explicit DesktopThemeSource(QObject* parent = nullptr);
    std::optional<DWORD> appsUseLightTheme() override;

    // Portal value (0 no preference, 1 prefer dark, 2 prefer light) → theme value.
    static std::optional<DWORD> fromPortalColorScheme(uint value);
    // A GTK theme name such as "Adwaita-dark" or "Adwaita:dark".
    static std::optional<DWORD> fromGtkThemeName(const QString& name);
    // The text of a GTK settings.ini file.
    static std::optional<DWORD> fromGtkSettings(const QString& iniText);
    // GTK_THEME, then $XDG_CONFIG_HOME/gtk-4.0 and gtk-3.0 settings.ini.
    static std::optional<DWORD> fromGtkEnvironment();

    // Whether the portal's change signal is connected.
    bool isListening() const;

private Q_SLOTS:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    std::optional<uint> readPortal();
    void readPortalLater();
    std::optional<DWORD> resolve() const;
    // Stores a portal value; announces it when the preference it gives differs.
    void setPortalValue(std::optional<uint> value);
    bool m_listening = false;
    bool m_portalChecked = false;
    std::optional<uint> m_portalValue;
};

} // namespace platform
