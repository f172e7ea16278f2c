#pragma once

#include <optional>

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QPalette>
#include <QPointer>
#include <QFont>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "engine/app_host.h"
#include "kit/nuvex_theme.h"

namespace toolkit {
class PageStack;
}
class TopNotificationOverlay;
class AppLocalizationsScope;
class GranivoTooltip;

// A locale as language and optional country code ("de", "AT"); QLocale always fills in a country,
// which a language-only choice must not have.
struct LocaleCode {
    QString languageCode;
    QString countryCode;

    static LocaleCode fromQLocale(const QLocale& locale);
    QLocale toQLocale() const;
    QString toString() const { return countryCode.isEmpty() ? languageCode : languageCode + '_' + countryCode; }
    bool operator==(const LocaleCode&) const = default;
};

// The 31 supported locales in their fixed order, and the standard resolution against them:
// for each preferred locale an exact match, then language + country; a language match of the
// first preferred locale counts at once, of a later one when nothing better follows; then a
// country match; else the first supported locale.
namespace SupportedLocales {
const QList<LocaleCode>& all();
LocaleCode resolve(const QList<LocaleCode>& preferred);
LocaleCode resolve(const QList<LocaleCode>& preferred, const QList<LocaleCode>& supported);
} // namespace SupportedLocales

// The iOS-styled theme of the app root and the page frame around every page.
struct GranivoTextTheme {
    NuvexTextStyle textStyle;
    NuvexTextStyle actionTextStyle;
    NuvexTextStyle tabLabelTextStyle;
    NuvexTextStyle navTitleTextStyle;
    NuvexTextStyle navLargeTitleTextStyle;
    NuvexTextStyle pickerTextStyle;
    NuvexTextStyle dateTimePickerTextStyle;
};

struct GranivoDesktopTheme {
    engine::Brightness brightness = engine::Brightness::Light;
    QColor primaryColor;
    GranivoTextTheme textTheme;
};

GranivoDesktopTheme desktopThemeForGranivo(engine::Brightness brightness, QColor primaryColor);

struct GranivoColorScheme {
    bool dark = false;
    QColor primary, onPrimary, secondary, onSecondary, error, onError, surface, onSurface;
};

struct GranivoTooltipTheme {
    QColor background;
    qreal cornerRadius = 8;
    NuvexTextStyle textStyle;
    int waitMs = 350;
    int showMs = 4000;
};

struct GranivoPageFrameTheme {
    bool dark = false;
    QColor textColor;
    GranivoColorScheme colorScheme;
    GranivoTooltipTheme tooltip;
    NuvexTextStyle titleMedium, bodyLarge, bodyMedium, bodySmall, labelLarge;
    NuvexTextStyle defaultTextStyle;

    QPalette palette() const;
};

GranivoPageFrameTheme pageFrameThemeFor(const GranivoDesktopTheme& theme);

enum class ThemeMode { System, Light, Dark };

// The app root's state: theme mode, text scale and locale, following the platform where the user
// chose "system". A change emits changed(), on which the view re-applies everything.
class MyAppState : public QObject {
    Q_OBJECT
public:
    explicit MyAppState(engine::AppHost* host, QObject* parent = nullptr);
    ~MyAppState() override;

    // Registers the state, observes the platform and starts loading the stored settings.
    void initState();
    static MyAppState* registered();

    ThemeMode themeMode() const { return m_themeMode; }
    double textScale() const { return m_textScale; }
    std::optional<QString> appLocale() const { return m_appLocale; }
    bool followsSystemLocale() const { return m_followsSystemLocale; }
    bool followsSystemTextScale() const { return m_followsSystemTextScale; }

    engine::AppHost* host() const { return m_host; }
    engine::Brightness resolveAmbientBrightness(const QWidget* place = nullptr) const;
    // The brightness in force: the platform's for System.
    engine::Brightness brightness() const;
    GranivoDesktopTheme theme() const;
    // The app locale (or the platform's locales) resolved against the supported list.
    LocaleCode resolvedLocale() const;

    QCoro::Task<void> loadAppSettings();
    static QCoro::Task<void> updateTheme();
    static void updateLocale(const QString& languageCode);
    static QString normalizeLanguageCode(const QString& code);

    // Applies the three app-root values as loadAppSettings does (exposed for the settings sheet).
    void applySettings(const QString& theme, const QString& textSize, const QString& language);

signals:
    void changed();
    // The desktop's locales changed: settings that resolve "system" by them are read again.
    void platformLocalesChanged();

private:
    void setLanguage(const QString& normalized);
    void onBrightnessChanged();
    void onTextScaleChanged();
    void onLocalesChanged();

    QPointer<engine::AppHost> m_host;
    ThemeMode m_themeMode = ThemeMode::System;
    double m_textScale = 1.0;
    std::optional<QString> m_appLocale;
    bool m_followsSystemLocale = true;
    bool m_followsSystemTextScale = true;
};

// The home page the app root shows (a MyHomePage; the home page's own folder makes it).
QWidget* createHomePage();

// The app root: frames the home page with the theme, the text scale and the locale, and holds the
// window-level overlay in which top notifications live above every page stack.
class MyApp : public QWidget {
    Q_OBJECT
public:
    explicit MyApp(engine::AppHost* host, QWidget* parent = nullptr);
    ~MyApp() override;

    static inline const QString title = QStringLiteral("Granivo");
    // Draws emoji where the text font has none.
    static inline const QString emojiFamily = QStringLiteral("Noto Color Emoji");
    // font with the emoji family as its last fallback, when that family is installed.
    static QFont withEmojiFallback(const QFont& font);

    MyAppState* state() const { return m_state; }
    toolkit::PageStack* pageStack() const { return m_pageStack; }
    // The MyHomePage.
    QWidget* homePage() const { return m_homePage; }
    TopNotificationOverlay* notificationOverlay() const { return m_overlay; }
    const GranivoPageFrameTheme& frameTheme() const { return m_frameTheme; }
    // The popup that shows the tooltips of the app's pages.
    QWidget* tooltipPopup() const;

    // Day and month with two digits, the year as its plain number.
    static QString formatDateGlobally(const QDateTime& date, const QString& pattern);
    static QString formatDateGlobally(const QDate& date, const QString& pattern);
    static QString getCurrentDateFormat();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    MyAppState* m_state = nullptr;
    toolkit::PageStack* m_pageStack = nullptr;
    QWidget* m_homePage = nullptr;
    TopNotificationOverlay* m_overlay = nullptr;
    AppLocalizationsScope* m_localizations = nullptr;
    GranivoTooltip* m_tooltip = nullptr;
    GranivoPageFrameTheme m_frameTheme;
    bool m_firstFrameSeen = false;
};
