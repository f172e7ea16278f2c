/*
 * Holds the home page's display preferences and turns the stored date format into a concrete
 * pattern. The page creates its state as a child and registers it in one file-wide pointer,
 * through which registered() hands it out. Loading reads the local settings first and the
 * preference store second, checks after each wait that the page still exists, and then emits
 * changed(). The page's destructor ends the registration, which also stops a load that is still
 * waiting.
 */
#include "my_home_page.h"

#include <QDebug>
#include <QLocale>

#include "engine/app_host.h"
#include "my_app.h"
#include "services/safe_prefs.h"
#include "services/settings_service.h"

namespace {
MyHomePageState* g_registered = nullptr;

// A missing store and a missing key both give "system". A stored empty string comes back as it is,
// and resolveDateFormat treats it like "system".
QString prefOrSystem(const PrefsStore* store, const QString& key) {
    if (!store)
        return QStringLiteral("system");
    return store->getString(key).value_or(QStringLiteral("system"));
}
} // namespace

MyHomePageState::MyHomePageState(MyHomePage* page) : QObject(page), m_page(page) {}

MyHomePageState::~MyHomePageState() {
    // Another page may have registered since, so only the state's own registration is cleared.
    if (g_registered == this)
        g_registered = nullptr;
}

MyHomePageState* MyHomePageState::registered() { return g_registered; }

void MyHomePageState::initState() { g_registered = this; }

void MyHomePageState::dispose() {
    if (g_registered == this)
        g_registered = nullptr;
    // Makes mounted() false, so a load resumed after this leaves without writing fields or
    // emitting.
    m_page = nullptr;
}

QCoro::Task<void> MyHomePageState::loadAppearanceSettings() {
    if (!mounted())
        co_return;
    // The state can be deleted while the coroutine waits, so self must be tested before any member
    // is touched again.
    QPointer<MyHomePageState> self = this;
    try {
        const LocalSettings settings = co_await SettingsService::loadLocalSettings();
        if (!self || !self->mounted())
            co_return;
        themeSetting = settings.value(LocalSettingsKeys::theme).toString();
        textSizeSetting = settings.value(LocalSettingsKeys::textSize).toString();
        languageSetting = settings.value(LocalSettingsKeys::language).toString();
        numberFormat = settings.value(LocalSettingsKeys::numberFormat).toString();
        currency = settings.value(LocalSettingsKeys::currency).toString();
        // Without a stored value the dock counts as enabled.
        dockEnabled = settings.value(LocalSettingsKeys::dockEnabled, true).toBool();

        // A store that is already open is used without waiting.
        PrefsStore* store = SafePrefs::instanceIfOpen();
        if (!store)
            store = co_await PrefsStore::shared();
        if (!self || !self->mounted())
            co_return;
        distanceUnit = prefOrSystem(store, QStringLiteral("distance_unit"));
        weightUnit = prefOrSystem(store, QStringLiteral("weight_unit"));
        dateFormat = prefOrSystem(store, QStringLiteral("date_format"));
        emit changed();
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Appearance settings not loaded:" << e.what();
    }
}

QString MyHomePageState::resolveDateFormat() const {
    if (dateFormat != QLatin1String("system") && !dateFormat.isEmpty())
        return dateFormat;
    // The first platform locale wins over the system locale when the host reports one. Only its
    // country matters: de_AT gives "AT" and so "dd.MM.yyyy", while fr_FR matches no case and gets
    // "dd/MM/yyyy".
    QLocale locale = QLocale::system();
    if (const engine::AppHost* host = engine::AppHost::instance(); host && !host->platformLocales().isEmpty())
        locale = host->platformLocales().first();
    const QString country = LocaleCode::fromQLocale(locale).countryCode.toUpper();
    if (country == QLatin1String("US"))
        return QStringLiteral("MM/dd/yyyy");
    if (country == QLatin1String("GB"))
        return QStringLiteral("dd-MM-yyyy");
    if (country == QLatin1String("DE") || country == QLatin1String("AT") || country == QLatin1String("CH"))
        return QStringLiteral("dd.MM.yyyy");
    return QStringLiteral("dd/MM/yyyy");
}

QString MyHomePageState::formatDatePreview(const QDate& date, const QString& format) {
    return MyApp::formatDateGlobally(date, format);
}

MyHomePage::MyHomePage(QWidget* parent) : QWidget(parent), m_state(new MyHomePageState(this)) {
    setObjectName(QStringLiteral("MyHomePage"));
    m_state->initState();
}

// The state is a child object, deleted only later by the base class destructor, so it is still
// valid here.
MyHomePage::~MyHomePage() { m_state->dispose(); }
