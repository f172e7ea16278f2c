/*
 * Checks how desktop settings become an optional light-theme number: 1 is light, 0 is dark, and an
 * empty value means the setting gives no answer. The first tests feed DesktopThemeSource's static
 * parsers from tables of rows. A later one sets real environment variables and a settings file to
 * see which wins, and the last replaces the theme source and reads it back through RegGetValueW.
 */
#include <QTest>

#include "platform/desktop_theme_source.h"
#include "support/test_fixtures.h"

using platform::DesktopThemeSource;
using Value = std::optional<platform::DWORD>;

class TstThemeSource : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void portalColorScheme_data() {
        QTest::addColumn<uint>("scheme");
        QTest::addColumn<Value>("expected");
        QTest::newRow("no preference") << 0u << Value();
        QTest::newRow("prefer dark") << 1u << Value(0);
        QTest::newRow("prefer light") << 2u << Value(1);
        // A number outside 0 to 2 gives no answer, just as 0 does, instead of being taken as light
        // or dark.
        QTest::newRow("unknown") << 7u << Value();
    }
    void portalColorScheme() {
        QFETCH(uint, scheme);
        QFETCH(Value, expected);
        QCOMPARE(DesktopThemeSource::fromPortalColorScheme(scheme), expected);
    }

    void gtkThemeName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Value>("expected");
        QTest::newRow("Adwaita") << "Adwaita" << Value(1);
        QTest::newRow("Adwaita-dark") << "Adwaita-dark" << Value(0);
        QTest::newRow("Adwaita:dark") << "Adwaita:dark" << Value(0);
        QTest::newRow("Yaru-dark-blue") << "Yaru-dark-blue" << Value(0);
        // "dark" counts only as a separate part after a dash or colon, so a name that merely
        // begins with those letters stays light.
        QTest::newRow("Darkly is not a variant") << "Darkly" << Value(1);
        QTest::newRow("empty") << "" << Value();
    }
    void gtkThemeName() {
        QFETCH(QString, name);
        QFETCH(Value, expected);
        QCOMPARE(DesktopThemeSource::fromGtkThemeName(name), expected);
    }

    void gtkSettings_data() {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<Value>("expected");
        QTest::newRow("dark theme name") << "[Settings]\ngtk-theme-name=Adwaita-dark\n" << Value(0);
        QTest::newRow("quoted light name") << "[Settings]\ngtk-theme-name = \"Adwaita\"\n" << Value(1);
        // The name alone would give 1, as in the row above; the preference flag overrides it and
        // gives 0.
        QTest::newRow("prefers dark wins")
            << "[Settings]\ngtk-theme-name=Adwaita\ngtk-application-prefer-dark-theme=1\n"
            << Value(0);
        QTest::newRow("other section ignored") << "[Other]\ngtk-theme-name=Adwaita-dark\n" << Value();
        QTest::newRow("nothing") << "" << Value();
    }
    void gtkSettings() {
        QFETCH(QString, ini);
        QFETCH(Value, expected);
        QCOMPARE(DesktopThemeSource::fromGtkSettings(ini), expected);
    }

    void gtkEnvironmentReadsSettingsFile() {
        // GTK_THEME takes precedence over the file, so it has to be unset before the file's effect
        // can be seen.
        qunsetenv("GTK_THEME");
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        QCOMPARE(DesktopThemeSource::fromGtkEnvironment(), Value());
        QDir(config.path()).mkpath("gtk-3.0");
        QFile f(config.filePath("gtk-3.0/settings.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Settings]\ngtk-theme-name=Adwaita-dark\n");
        f.close();
        QCOMPARE(DesktopThemeSource::fromGtkEnvironment(), Value(0));
        // The file still names the dark theme, so an answer of 1 can only come from the variable.
        qputenv("GTK_THEME", "Adwaita");
        QCOMPARE(DesktopThemeSource::fromGtkEnvironment(), Value(1));
        qunsetenv("GTK_THEME");
    }

    void registryValueComesFromTheSource() {
        class Fixed : public platform::ThemeSource {
        public:
            std::optional<platform::DWORD> appsUseLightTheme() override { return 0; }
        } fixed;
        platform::SetThemeSourceForTesting(&fixed);
        // Starts at 9, so the 0 expected below proves that the call wrote the value.
        platform::DWORD v = 9, size = sizeof(v);
        const QString key =
            QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize");
        QCOMPARE(platform::RegGetValueW(platform::HKEY_CURRENT_USER, key, QStringLiteral("AppsUseLightTheme"),
                                        platform::RRF_RT_REG_DWORD, nullptr, &v, &size),
                 platform::ERROR_SUCCESS);
        QCOMPARE(v, platform::DWORD(0));
        QCOMPARE(platform::RegGetValueW(platform::HKEY_CURRENT_USER, key, QStringLiteral("Other"),
                                        platform::RRF_RT_REG_DWORD, nullptr, &v, &size),
                 platform::ERROR_FILE_NOT_FOUND);
        // The source is a local object, so its pointer must be withdrawn before this function
        // returns.
        platform::SetThemeSourceForTesting(nullptr);
    }
};

QTEST_GUILESS_MAIN(TstThemeSource)
#include "tst_theme_source.moc"
