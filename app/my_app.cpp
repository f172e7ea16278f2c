/*
 * Holds the app's root: a state object turns the stored settings and the platform's brightness,
 * text scale and locales into the current look and language, and the main window applies them. The
 * state emits changed after the settings load or a followed platform value moves, and
 * MyApp::rebuild answers by recomputing theme, text scale, locale, palette and font. Static calls
 * reach the state through one registered pointer, set in initState. The window also hosts the page
 * stack, the banner overlay and a tooltip popup, which it drives from an event filter on the whole
 * application.
 */
#include "my_app.h"

#include <QApplication>
#include <QDebug>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHelpEvent>
#include <QProxyStyle>
#include <QTimer>
#include <QPainter>
#include <QPointer>
#include <QtMath>
#include <QVBoxLayout>

#include "kit/standing_notice.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "services/display_settings.h"
#include "services/credential_store.h"
#include "services/settings_service.h"
#include "toolkit/page_stack.h"
#include "toolkit/text_scale.h"
#include "utils/date_text.h"

// --- locales ---------------------------------------------------------------------------------------

LocaleCode LocaleCode::fromQLocale(const QLocale& locale) {
    LocaleCode l;
    // The C locale names no language, so it gives an empty code, which toQLocale turns back into
    // C.
    if (locale.language() == QLocale::C)
        return l;
    l.languageCode = QLocale::languageToCode(locale.language()).toLower();
    if (locale.territory() != QLocale::AnyTerritory)
        l.countryCode = QLocale::territoryToCode(locale.territory()).toUpper();
    return l;
}

QLocale LocaleCode::toQLocale() const {
    if (languageCode.isEmpty())
        return QLocale::c();
    // Language "de" with country "AT" builds "de_AT"; without a country the language goes alone
    // and QLocale picks the territory.
    return QLocale(countryCode.isEmpty() ? languageCode : languageCode + '_' + countryCode);
}

namespace SupportedLocales {

const QList<LocaleCode>& all() {
    // Built once, on the first call. The order carries meaning: resolve keeps the first entry for
    // a language or country, so plain "en" gives en_US, country CA leads to en_CA rather than
    // fr_CA, and en_US is also the last resort.
    static const QList<LocaleCode> locales = [] {
        const QList<QPair<QString, QStringList>> table = {
            {"en", {"US", "CA"}}, {"de", {"DE", "AT", "CH"}}, {"fr", {"FR", "CA"}}, {"es", {"ES", "MX"}},
            {"ru", {"RU"}}, {"it", {"IT"}}, {"pt", {"PT"}}, {"pl", {"PL"}}, {"nl", {"NL", "BE"}},
            {"sv", {"SE"}}, {"nb", {"NO"}}, {"da", {"DK"}}, {"fi", {"FI"}}, {"el", {"GR", "CY"}},
            {"cs", {"CZ"}}, {"hu", {"HU"}}, {"ro", {"RO"}}, {"bg", {"BG"}}, {"hr", {"HR"}},
            {"sk", {"SK"}}, {"sl", {"SI"}}, {"et", {"EE"}}, {"lv", {"LV"}}, {"lt", {"LT"}},
        };
        QList<LocaleCode> list;
        for (const auto& [language, countries] : table) {
            for (const QString& country : countries)
                list.append({language, country});
        }
        return list;
    }();
    return locales;
}

LocaleCode resolve(const QList<LocaleCode>& preferred) { return resolve(preferred, all()); }

// Walks the user's locales in rank order and tries a full match, then the language, then the
// country. With the app's own list, de_LU before fr_FR gives de_DE at once; de_LU before de_AT
// waits one step and gives de_AT; ja_CH alone gives de_CH through its country; an empty preferred
// list gives en_US.
LocaleCode resolve(const QList<LocaleCode>& preferred, const QList<LocaleCode>& supported) {
    if (supported.isEmpty())
        return {};
    // First supported locale wins for each key.
    QHash<QString, LocaleCode> exact, byLanguageAndCountry, byLanguage, byCountry;
    for (const LocaleCode& s : supported) {
        if (!exact.contains(s.toString()))
            exact.insert(s.toString(), s);
        const QString lc = s.languageCode + '_' + s.countryCode;
        if (!byLanguageAndCountry.contains(lc))
            byLanguageAndCountry.insert(lc, s);
        if (!byLanguage.contains(s.languageCode))
            byLanguage.insert(s.languageCode, s);
        if (!s.countryCode.isEmpty() && !byCountry.contains(s.countryCode))
            byCountry.insert(s.countryCode, s);
    }

    // Candidates kept while a closer match may still come. After the loop the language beats the
    // country, whichever was found first: ja_CH and then fr_BE gives fr_FR, not de_CH.
    std::optional<LocaleCode> languageMatch, countryMatch;
    for (int i = 0; i < preferred.size(); ++i) {
        const LocaleCode& user = preferred[i];
        if (auto it = exact.constFind(user.toString()); it != exact.constEnd())
            return *it;
        if (!user.countryCode.isEmpty()) {
            if (auto it = byLanguageAndCountry.constFind(user.languageCode + '_' + user.countryCode);
                it != byLanguageAndCountry.constEnd())
                return *it;
        }
        // A language match of a higher-ranked locale stands unless this one matched better above.
        if (languageMatch)
            return *languageMatch;
        if (auto it = byLanguage.constFind(user.languageCode); it != byLanguage.constEnd()) {
            languageMatch = *it;
            // The first preferred locale takes its language match at once, unless the next one
            // has the same language and may match more closely.
            const bool nextSameLanguage = i + 1 < preferred.size() && preferred[i + 1].languageCode == user.languageCode;
            if (i == 0 && !nextSameLanguage)
                return *languageMatch;
        }
        if (!countryMatch && !user.countryCode.isEmpty()) {
            if (auto it = byCountry.constFind(user.countryCode); it != byCountry.constEnd())
                countryMatch = *it;
        }
    }
    if (languageMatch)
        return *languageMatch;
    if (countryMatch)
        return *countryMatch;
    return supported.first();
}

} // namespace SupportedLocales

// --- theme -----------------------------------------------------------------------------------------

namespace {

NuvexTextStyle style(qreal size, int weight, std::optional<qreal> spacing, QColor color, qreal height = 0) {
    return NuvexTextStyle{toolkit::TextStyle{size, weight, spacing, height}, color};
}

// Sets the alpha outright, whatever the colour had before; c is a copy, so the caller's colour
// stays as it was.
QColor withAlpha(QColor c, qreal opacity) {
    c.setAlphaF(float(opacity));
    return c;
}

} // namespace

GranivoDesktopTheme desktopThemeForGranivo(engine::Brightness brightness, QColor primaryColor) {
    // Black or white against the background. The action style alone takes primaryColor, and the
    // tab label is this colour at 0.88 alpha.
    const QColor label = brightness == engine::Brightness::Dark ? QColor(Qt::white) : QColor(Qt::black);
    constexpr qreal kSize = 13.5;
    constexpr qreal kSpacing = -0.15;
    constexpr qreal kHeight = 1.38;
    GranivoDesktopTheme theme;
    theme.brightness = brightness;
    theme.primaryColor = primaryColor;
    theme.textTheme.textStyle = style(kSize, 400, kSpacing, label, kHeight);
    theme.textTheme.actionTextStyle = style(kSize, 600, kSpacing, primaryColor, kHeight);
    theme.textTheme.tabLabelTextStyle = style(12.5, 500, kSpacing, withAlpha(label, 0.88), kHeight);
    theme.textTheme.navTitleTextStyle = style(15, 600, kSpacing, label, kHeight);
    theme.textTheme.navLargeTitleTextStyle = style(22, 800, -0.4, label, kHeight);
    theme.textTheme.pickerTextStyle = style(kSize, 400, kSpacing, label, kHeight);
    theme.textTheme.dateTimePickerTextStyle = style(kSize, 400, kSpacing, label, kHeight);
    return theme;
}

// Derives the whole frame from the theme's brightness; primaryColor is not read. MyAppState::theme
// passes the same white on dark and black on light, so the two agree.
GranivoPageFrameTheme pageFrameThemeFor(const GranivoDesktopTheme& theme) {
    GranivoPageFrameTheme f;
    f.dark = theme.brightness == engine::Brightness::Dark;
    f.textColor = f.dark ? QColor(Qt::white) : withAlpha(QColor(Qt::black), 0.87);

    GranivoColorScheme& cs = f.colorScheme;
    cs.dark = f.dark;
    cs.primary = f.dark ? QColor(Qt::white) : QColor(Qt::black);
    cs.onPrimary = f.dark ? QColor(Qt::black) : QColor(Qt::white);
    cs.secondary = cs.primary;
    cs.onSecondary = cs.onPrimary;
    cs.error = QColor::fromRgba(0xFFB00020);
    cs.onError = Qt::white;
    cs.surface = f.dark ? QColor::fromRgba(0xFF050506) : QColor(Qt::white);
    cs.onSurface = cs.primary;

    // The tooltip is inverted against the page, light on a dark frame and dark on a light one, so
    // its text colour flips too.
    f.tooltip.background = f.dark ? withAlpha(QColor(Qt::white), 0.92) : withAlpha(QColor(Qt::black), 0.90);
    f.tooltip.cornerRadius = 8;
    f.tooltip.textStyle = style(12, 400, {}, f.dark ? QColor(Qt::black) : QColor(Qt::white), 1.25);
    f.tooltip.waitMs = 350;
    f.tooltip.showMs = 4000;

    f.titleMedium = style(15, 600, {}, f.textColor);
    f.bodyLarge = style(13.5, 400, {}, f.textColor, 1.38);
    f.bodyMedium = style(13.5, 400, {}, f.textColor, 1.38);
    // withAlpha does not multiply, so the text's own alpha is put in here: 0.87 × 0.82 is about
    // 0.71 on a light frame, and 1 × 0.82 on a dark one.
    f.bodySmall = style(12.5, 400, {}, withAlpha(f.textColor, f.textColor.alphaF() * 0.82), 1.32);
    f.labelLarge = style(13.5, 500, {}, f.textColor);
    f.defaultTextStyle = style(13.5, 400, {}, f.textColor, 1.38);
    return f;
}

QPalette GranivoPageFrameTheme::palette() const {
    QPalette p;
    const GranivoColorScheme& cs = colorScheme;
    // The inactive group gets the same colours as the active one, so the window looks the same
    // when it loses focus.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, cs.surface);
        p.setColor(group, QPalette::Base, cs.surface);
        p.setColor(group, QPalette::AlternateBase, cs.surface);
        p.setColor(group, QPalette::WindowText, textColor);
        p.setColor(group, QPalette::Text, textColor);
        p.setColor(group, QPalette::ButtonText, textColor);
        p.setColor(group, QPalette::Button, cs.surface);
        p.setColor(group, QPalette::Highlight, cs.primary);
        p.setColor(group, QPalette::HighlightedText, cs.onPrimary);
        p.setColor(group, QPalette::ToolTipBase, tooltip.background);
        p.setColor(group, QPalette::ToolTipText, tooltip.textStyle.color);
        p.setColor(group, QPalette::PlaceholderText, withAlpha(textColor, 0.4));
        p.setColor(group, QPalette::BrightText, cs.onError);
    }
    // Has to follow the loop, which also writes full-strength text to the disabled group. On a
    // light frame the text's alpha goes from 0.87 to 0.38.
    p.setColor(QPalette::Disabled, QPalette::WindowText, withAlpha(textColor, 0.38));
    p.setColor(QPalette::Disabled, QPalette::Text, withAlpha(textColor, 0.38));
    return p;
}

// --- app root state --------------------------------------------------------------------------------

namespace {
// The state the static calls act on, not owned here. It is null until initState runs and again
// once that object is destroyed.
MyAppState* g_registeredApp = nullptr;
}

MyAppState::MyAppState(engine::AppHost* host, QObject* parent) : QObject(parent), m_host(host) {
    // A starting value until the stored settings are applied.
    m_textScale = host ? host->platformTextScale() : 1.0;
}

MyAppState::~MyAppState() {
    // Another instance may have registered itself since, and its registration must outlast this
    // one.
    if (g_registeredApp == this)
        g_registeredApp = nullptr;
}

MyAppState* MyAppState::registered() { return g_registeredApp; }

void MyAppState::initState() {
    g_registeredApp = this;
    if (m_host) {
        connect(m_host, &engine::AppHost::platformBrightnessChanged, this, &MyAppState::onBrightnessChanged);
        connect(m_host, &engine::AppHost::platformTextScaleChanged, this, &MyAppState::onTextScaleChanged);
        connect(m_host, &engine::AppHost::platformLocalesChanged, this, &MyAppState::onLocalesChanged);
    }
    // The task is not awaited: the load may finish after initState returns, and until then the
    // initial values hold. The platform signals are connected first, so a change during the load
    // is heard.
    loadAppSettings();
}

engine::Brightness MyAppState::resolveAmbientBrightness(const QWidget*) const {
    // The state's own host comes first, then the process-wide one; with neither, the answer is
    // light.
    if (m_host)
        return m_host->platformBrightness();
    if (const engine::AppHost* host = engine::AppHost::instance())
        return host->platformBrightness();
    return engine::Brightness::Light;
}

engine::Brightness MyAppState::brightness() const {
    // A fixed mode wins. System leaves the switch and asks the platform on each call, so no stored
    // brightness can go stale.
    switch (m_themeMode) {
    case ThemeMode::Light: return engine::Brightness::Light;
    case ThemeMode::Dark: return engine::Brightness::Dark;
    case ThemeMode::System: break;
    }
    return resolveAmbientBrightness();
}

GranivoDesktopTheme MyAppState::theme() const {
    const engine::Brightness b = brightness();
    return desktopThemeForGranivo(b, b == engine::Brightness::Dark ? QColor(Qt::white) : QColor(Qt::black));
}

LocaleCode MyAppState::resolvedLocale() const {
    QList<LocaleCode> preferred;
    // A chosen language is the whole preference list and has no country: "de" reaches de_DE
    // through the language match, and an unsupported code ends at en_US. The platform's list
    // counts only while no language is chosen.
    if (m_appLocale) {
        preferred.append(LocaleCode{*m_appLocale, {}});
    } else {
        const QList<QLocale> platform = m_host ? m_host->platformLocales() : QList<QLocale>{QLocale::system()};
        for (const QLocale& l : platform)
            preferred.append(LocaleCode::fromQLocale(l));
    }
    return SupportedLocales::resolve(preferred);
}

QString MyAppState::normalizeLanguageCode(const QString& code) {
    // "de-AT" and " DE_at " both become "de_at" here and "de" at the end; blank text counts as
    // "system".
    QString c = code.trimmed().replace(QLatin1Char('-'), QLatin1Char('_')).toLower();
    if (c.isEmpty() || c == QLatin1String("system"))
        return QStringLiteral("system");
    return c.section(QLatin1Char('_'), 0, 0);
}

void MyAppState::setLanguage(const QString& normalized) {
    // Expects what normalizeLanguageCode returns, since only the exact text "system" is
    // recognised. The flag and the optional move together: the flag is true exactly when no
    // language is held.
    m_followsSystemLocale = normalized == QLatin1String("system");
    m_appLocale = m_followsSystemLocale ? std::nullopt : std::optional<QString>(normalized);
}

void MyAppState::applySettings(const QString& theme, const QString& textSize, const QString& language) {
    // Text other than "light" or "dark" means System.
    m_themeMode = theme == QLatin1String("light") ? ThemeMode::Light
                  : theme == QLatin1String("dark") ? ThemeMode::Dark
                                                   : ThemeMode::System;
    // Remembered for onTextScaleChanged, which must leave a size the user fixed alone.
    m_followsSystemTextScale = textSize == QLatin1String("system");
    m_textScale = SettingsService::getTextScaleFactor(textSize, m_host ? m_host->platformTextScale() : 1.0);
    setLanguage(normalizeLanguageCode(language));
    // Sent once, after all the values are in place, because rebuild runs inside this emit and
    // reads them together.
    emit changed();
}

QCoro::Task<void> MyAppState::loadAppSettings() {
    // The state can be destroyed while the load is suspended, so this guard is checked before a
    // member is touched again.
    QPointer<MyAppState> self = this;
    LocalSettings settings;
    try {
        settings = co_await SettingsService::loadLocalSettings();
    } catch (const std::exception&) {
        co_return;   // keep the initial values
    }
    if (!self)
        co_return;
    // A key that is not stored reads as "system", so with empty settings theme, text size and
    // language all follow the platform.
    applySettings(settings.value(DisplayKeys::theme, QStringLiteral("system")).toString(),
                  settings.value(DisplayKeys::textSize, QStringLiteral("system")).toString(),
                  settings.value(DisplayKeys::language, QStringLiteral("system")).toString());
}

QCoro::Task<void> MyAppState::updateTheme() {
    // Reloads all the settings, text size and language included, from what is stored, so a caller
    // has to store its change first. Without a registered state nothing happens.
    if (MyAppState* app = registered())
        co_await app->loadAppSettings();
}

void MyAppState::updateLocale(const QString& languageCode) {
    MyAppState* app = registered();
    if (!app)
        return;
    // Takes effect in memory and stores nothing; the next loadAppSettings goes back to the stored
    // language.
    app->setLanguage(normalizeLanguageCode(languageCode));
    emit app->changed();
}

void MyAppState::onBrightnessChanged() {
    // Under a fixed theme the platform's brightness does not alter the look, so no rebuild is
    // started.
    if (m_themeMode == ThemeMode::System)
        emit changed();
}

void MyAppState::onTextScaleChanged() {
    if (!m_followsSystemTextScale || !m_host)
        return;
    const double platform = m_host->platformTextScale();
    // An unchanged scale sends no signal, which spares a rebuild of the whole window.
    if (!qFuzzyCompare(platform, m_textScale)) {
        m_textScale = platform;
        emit changed();
    }
}

void MyAppState::onLocalesChanged() {
    // A language the user chose does not depend on the platform's list, so only a followed one
    // needs a rebuild. The second signal goes out in both cases.
    if (m_followsSystemLocale)
        emit changed();
    emit platformLocalesChanged();
}

// --- app root view ---------------------------------------------------------------------------------

// The app's tooltip: rounded, in the frame's colours, kept for the theme's show time.
class GranivoTooltip : public QWidget {
public:
    explicit GranivoTooltip(QWidget* owner) : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint) {
        setObjectName(QStringLiteral("GranivoTooltip"));
        setAttribute(Qt::WA_TranslucentBackground);
        // The popup stays out of input: showing it leaves the focus where the user types, and the
        // mouse passes through it to what lies below.
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Starting a running timer begins its time anew, so a text that replaces another gets the
        // full show time.
        m_hideTimer.setSingleShot(true);
        QObject::connect(&m_hideTimer, &QTimer::timeout, this, &QWidget::hide);
    }

    QString text() const { return m_text; }

    void showText(const QPoint& globalPos, const QString& text, const GranivoTooltipTheme& theme, const QWidget* context) {
        m_text = text;
        m_theme = theme;
        m_font = theme.textStyle.font(context);
        const QFontMetricsF fm(m_font);
        // A font sized in points reports a pixel size of -1; its line height is then worked out
        // from the metrics.
        const qreal lineHeight = m_font.pixelSize() > 0 ? m_font.pixelSize() * 1.25 : fm.height() * 1.25 / 1.15;
        const QStringList lines = text.split(QLatin1Char('\n'));
        qreal width = 0;
        for (const QString& line : lines)
            width = std::max(width, fm.horizontalAdvance(line));
        m_lineHeight = std::max(lineHeight, fm.height());
        // A 12-pixel font gives 15 per line, so two lines take 30 plus 8 of padding, 38 in all, as
        // long as the font's own height is not above 15. Rounding up keeps a fraction of a pixel
        // from cutting the text.
        resize(qCeil(width) + 2 * kPadH, qCeil(m_lineHeight * lines.size()) + 2 * kPadV);
        move(globalPos + QPoint(0, 20));
        show();
        // show() does nothing for a popup already on screen, so a new text of the same size needs
        // this repaint.
        update();
        m_hideTimer.start(theme.showMs);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_theme.background);
        p.drawRoundedRect(QRectF(rect()), m_theme.cornerRadius, m_theme.cornerRadius);
        p.setPen(m_theme.textStyle.color);
        p.setFont(m_font);
        // Uses the same line split, padding and line height with which showText sized the popup;
        // the two have to change together.
        qreal y = kPadV;
        for (const QString& line : m_text.split(QLatin1Char('\n'))) {
            p.drawText(QRectF(kPadH, y, width() - 2 * kPadH, m_lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += m_lineHeight;
        }
    }

private:
    static constexpr int kPadH = 8;
    static constexpr int kPadV = 4;
    QString m_text;
    GranivoTooltipTheme m_theme;
    QFont m_font;
    qreal m_lineHeight = 15;
    QTimer m_hideTimer;
};

// Puts the emoji family last, so it draws only what the families before it lack. A font that
// already lists it comes back unchanged, so repeated calls add nothing. For example, "Sans Serif"
// resolving to "DejaVu Sans" gives those two in that order, then the emoji family.
QFont MyApp::withEmojiFallback(const QFont& font) {
    if (!QFontDatabase::families().contains(emojiFamily))
        return font;
    QStringList families = font.families();
    if (families.isEmpty())
        families << font.family();
    if (families.contains(emojiFamily))
        return font;
    // The listed name may be an alias ("Sans Serif") that no installed family answers to; then the
    // next entry would draw every letter, digit and space, so the family it resolves to goes first.
    const QString resolved = QFontInfo(font).family();
    if (!resolved.isEmpty() && resolved.compare(emojiFamily, Qt::CaseInsensitive) != 0 &&
        !families.contains(resolved, Qt::CaseInsensitive))
        families << resolved;
    QFont result = font;
    result.setFamilies(families << emojiFamily);
    return result;
}

MyApp::MyApp(engine::AppHost* host, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MyApp"));
    // Status marks and assistant answers carry emoji; without a fallback they show as boxes.
    // The substitution also reaches fonts that name the default family themselves, and the
    // application font reaches windows outside this one (sheets, menus).
    if (QFontDatabase::families().contains(emojiFamily)) {
        const QString base = QApplication::font().family();
        // The family the default name resolves to stays ahead of the emoji font in the
        // substitution, or text in that name would be drawn from the emoji font's own digits.
        const QString text = QFontInfo(QApplication::font()).family();
        // Substitutions belong to the whole process, so without this check a second MyApp would
        // append the same families again.
        if (!QFont::substitutes(base).contains(emojiFamily, Qt::CaseInsensitive)) {
            QStringList substitutes;
            if (!text.isEmpty() && text.compare(base, Qt::CaseInsensitive) != 0 &&
                text.compare(emojiFamily, Qt::CaseInsensitive) != 0)
                substitutes << text;
            QFont::insertSubstitutions(base, substitutes << emojiFamily);
        }
        QApplication::setFont(withEmojiFallback(QApplication::font()));
    }
    setWindowTitle(title);
    m_state = new MyAppState(host, this);
    m_localizations = new AppLocalizationsScope(this, AppLocale());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pageStack = new toolkit::PageStack(this);
    layout->addWidget(m_pageStack);

    // Connected before initState starts the load, so the changed signal that ends the load reaches
    // rebuild.
    connect(m_state, &MyAppState::changed, this, &MyApp::rebuild);
    m_state->initState();

    // The state is registered by now, so a home page that calls updateTheme or updateLocale while
    // it is built reaches it.
    m_homePage = createHomePage();
    m_pageStack->pushPage(m_homePage);

    // Banners live above every page stack, so a banner outlives the sheet that raised it.
    m_overlay = new TopNotificationOverlay(this);
    m_overlay->setAsApplicationOverlay();
    // Without a keyring the sign-in cannot be kept; the credential store tells once per run.
    QPointer<MyApp> app(this);
    // It stays until read, under no banner, and offers to try again while a sign-in waits.
    CredentialStore::setMissingStoreNotice([app] {
        if (!app) return;
        std::optional<StandingNotice::Action> again;
        // The button appears only when there is something to retry. The click asks again, because
        // the notice can stay up for long and the waiting sign-in may have gone by then.
        if (CredentialStore::retry())
            again = StandingNotice::Action{AppLocalizations::of(app).retry(), [] {
                                               if (const std::function<void()> retry = CredentialStore::retry()) retry();
                                           }};
        StandingNotice::show(app, QStringLiteral("keyring"),
                             CredentialStore::unkeptText(CredentialStore::reportedKind(), AppLocalizations::of(app)),
                             again);
    });

    // Has to exist before the next line, since from there on eventFilter sees the application's
    // events and reads m_tooltip.
    m_tooltip = new GranivoTooltip(this);
    qApp->installEventFilter(this);
    // Gives the window its first look without waiting for the settings; the load brings another
    // rebuild through changed.
    rebuild();
}

MyApp::~MyApp() {
    // qApp is null when the application object is destroyed before this window.
    if (qApp)
        qApp->removeEventFilter(this);
}

void MyApp::rebuild() {
    const GranivoDesktopTheme theme = m_state->theme();
    m_frameTheme = pageFrameThemeFor(theme);
    NuvexTheme::setAppBrightness(m_frameTheme.dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
    toolkit::TextScale::setAppScaler(toolkit::TextScaler{m_state->textScale()});
    const LocaleCode locale = m_state->resolvedLocale();
    const AppLocale appLocale(locale.languageCode, QString(), locale.countryCode);
    AppLocalizations::setCurrentLocale(appLocale);
    // Compared before setLocale, after which both would be equal and no language change would be
    // posted. It stays false when just the theme or text size changed, so views then keep their
    // texts. The event is posted rather than sent, so it is delivered after this rebuild.
    const bool newLanguage = m_localizations->localizations().locale() != appLocale;
    m_localizations->setLocale(appLocale);
    // Every open view hears Qt's language change, sheets in the panel included, and takes its
    // texts again.
    if (newLanguage)
        QCoreApplication::postEvent(qApp, new QEvent(QEvent::LanguageChange));

    setPalette(m_frameTheme.palette());
    setAutoFillBackground(true);
    // The theme's font takes the place of the application font in this window, so the emoji
    // fallback has to be added again.
    setFont(withEmojiFallback(m_frameTheme.defaultTextStyle.font(this)));
    // The constructor runs initState before it creates the overlay, so a rebuild may come while
    // there is none. Raising it keeps banners above the page stack.
    if (m_overlay) {
        m_overlay->relayout();
        m_overlay->raise();
    }
    update();
}

void MyApp::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_firstFrameSeen)
        return;
    // Set before the timer starts, so hiding and showing the window again does not schedule
    // another rebuild.
    m_firstFrameSeen = true;
    // After the first frame the window's own brightness is known.
    QPointer<MyApp> self = this;
    // A zero timer fires once control is back in the event loop. Under a fixed theme the
    // platform's brightness does not matter, and the rebuild is skipped.
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_state->themeMode() == ThemeMode::System)
            self->rebuild();
    });
}

void MyApp::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The overlay is not in the window's layout, so it has to be told of each new size.
    if (m_overlay)
        m_overlay->relayout();
}

bool MyApp::eventFilter(QObject* watched, QEvent* event) {
    // The filter sits on qApp and also meets objects that are no widgets, which the cast below
    // could not take. The popup's own events are left alone, so they cannot hide it.
    if (!watched->isWidgetType() || watched == m_tooltip)
        return QWidget::eventFilter(watched, event);
    auto* w = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::ToolTip:
        // The app's pages show their tooltips in the frame's style.
        if (isAncestorOf(w) && !w->toolTip().isEmpty()) {
            auto* help = static_cast<QHelpEvent*>(event);
            m_tooltip->showText(help->globalPos(), w->toolTip(), m_frameTheme.tooltip, this);
            // Ends the event here, so Qt does not show its own tooltip as well. isAncestorOf holds
            // only within one window, so separate windows such as dialogs keep Qt's tooltip.
            return true;
        }
        break;
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::KeyPress:
        // Hides the popup but lets the event go on, so the click or key still reaches its widget.
        if (m_tooltip->isVisible() && (w == this || isAncestorOf(w)))
            m_tooltip->hide();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

QWidget* MyApp::tooltipPopup() const { return m_tooltip; }

QString MyApp::formatDateGlobally(const QDate& date, const QString& pattern) {
    return date_text::format(date, pattern);
}

QString MyApp::formatDateGlobally(const QDateTime& date, const QString& pattern) {
    // The time is dropped without a zone conversion: the day is the one in the value's own time
    // zone.
    return formatDateGlobally(date.date(), pattern);
}

QString MyApp::getCurrentDateFormat() {
    const QString fallback = QStringLiteral("dd.MM.yyyy");
    const DisplaySettings* display = DisplaySettings::current();
    // Without settings or with an empty format the answer is dd.MM.yyyy. A chosen pattern is
    // returned as it stands, and "system" gives the resolved pattern, or dd.MM.yyyy when that is
    // empty.
    if (!display || display->dateFormat().isEmpty())
        return fallback;
    if (display->dateFormat() != QLatin1String("system"))
        return display->dateFormat();
    const QString resolved = display->resolvedDateFormat();
    return resolved.isEmpty() ? fallback : resolved;
}
