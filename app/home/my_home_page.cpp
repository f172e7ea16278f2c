#include "home/my_home_page.h"

#include "home/live_updates.h"
#include "orders/values/orders_store.h"

#include <cmath>

#include <QDebug>
#include <QEvent>
#include <QLocale>
#include <QPainter>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include "home/desktop_workspace.h"
#include "profile/values/address.h"
#include "engine/app_host.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_text_field.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "l10n/app_localizations.h"
#include "my_app.h"
#include "services/api_service.h"
#include "services/device_storage.h"
#include "services/profile_api.h"
#include "services/record_readers.h"
#include "services/safe_prefs.h"
#include "services/settings_service.h"
#include "sheet_openers.h"
#include "home/session_home_host.h"
#include "toolkit/animation.h"
#include "utils/money.h"
#include "utils/date_text.h"
#include "utils/money_display.h"
#include "utils/number_formatters.h"
#include "services/waiting.h"

namespace {
MyHomePageState* g_registered = nullptr;
double g_timeScale = 1.0;
std::function<QDateTime()> g_clock;
bool g_startupEnabled = true;

QString prefOrSystem(const PrefsStore* store, const QString& key) {
    if (!store)
        return QStringLiteral("system");
    return store->getString(key).value_or(QStringLiteral("system"));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Test seams

void MyHomePageState::setTimeScaleForTesting(double factor) { g_timeScale = factor; }

int MyHomePageState::scaledMs(int milliseconds) { return qMax(0, int(milliseconds * g_timeScale)); }

void MyHomePageState::setClockForTesting(std::function<QDateTime()> clock) { g_clock = std::move(clock); }

QDateTime MyHomePageState::now() { return g_clock ? g_clock() : QDateTime::currentDateTime(); }

void MyHomePageState::setStartupEnabledForTesting(bool enabled) { g_startupEnabled = enabled; }

// ---------------------------------------------------------------------------------------------
// Lifecycle

MyHomePageState::MyHomePageState(MyHomePage* page)
    : QObject(page),
      ordersPage(SheetOpeners::standard().ordersViews(*this, display, [this] { notifyChanged(Change::Orders); })),
      orders(ordersPage->views()),
      m_page(page) {
    searchController = new NuvexTextController({}, this);
    m_signInHost = std::make_unique<HomeSignInHost>(this);
    m_signInFlow = SheetOpeners::standard().sessionFlows(m_signInHost.get(), this);
    // The stores say which records changed; the home's views redraw for the kind.
    connect(&session, &SessionStore::changed, this, [this] {
        if (m_sessionHeld == 0)
            notifyChanged(Change::Session);
    });
    connect(&payments, &PaymentsStore::changed, this, [this] { notifyChanged(Change::Session); });
    connect(&cart, &CartStore::countChanged, this, [this] { notifyChanged(Change::Cart); });
    connect(&favourites, &FavouritesStore::productsChanged, this, [this] { notifyChanged(Change::Favourites); });
    connect(&m_feed, &feed::FeedState::changed, this, [this] { notifyChanged(Change::Catalogue); });
    connect(&favourites, &FavouritesStore::sellersChanged, this, [this] { notifyChanged(Change::Favourites); });
    connect(&display, &DisplaySettings::changed, this, [this] { notifyChanged(Change::Display); });
    // Every screen formats amounts with the one display: it follows the display settings before
    // any view redraws for them.
    connect(this, &MyHomePageState::changed, this, [this](ChangeKinds kinds) {
        if (kinds.testFlag(Change::Display))
            MoneyDisplay::setCurrent(MoneyDisplay::forCurrency(resolveCurrency(), display.exchangeRate(), resolveNumberFormat()));
    });
}

MyHomePageState::~MyHomePageState() {
    delete m_signInFlow;   // before the host it works on
    m_signInFlow = nullptr;
    // The kept orders request and the hidden orders are the session's: they go with its page.
    OrdersStore::instance()->discardRequest();
    OrdersStore::instance()->setHidden({});
    if (g_registered == this) {
        g_registered = nullptr;
        SheetOpeners::standard().setSellerProductOpener({});
    }
}

MyHomePageState* MyHomePageState::registered() { return g_registered; }

void MyHomePageState::initState() {
    g_registered = this;
    // Every screen writes a date in the pattern chosen here, else the language's.
    date_text::setPatternSource([] { return g_registered ? g_registered->resolveDateFormat() : QString(); });
    // A seller's product opens here while this is the home page.
    SheetOpeners::standard().setSellerProductOpener([self = QPointer<MyHomePageState>(this)](const catalogue::ProductPtr& product) {
        if (self && self->mounted() && product)
            self->showProductDetails(product);
    });
    // Settings that resolve "system" by the desktop's locale are read again when it changes.
    if (MyAppState* app = MyAppState::registered())
        connect(app, &MyAppState::platformLocalesChanged, this, [this] {
            if (mounted())
                loadAppearanceSettings();
        });
}

void MyHomePageState::startSetUp() {
    if (m_setUpStarted || !mounted())
        return;
    m_setUpStarted = true;
    if (!g_startupEnabled)
        return;
    // None of these is awaited: each runs until its first wait and the next one starts.
    m_signInFlow->initDeepLinkListener();
    initializeAuth();
    initializePushNotifications();
    loadDesktopChromePrefs();
}

void MyHomePageState::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    for (QTimer* timer : {cartCountDebounce, cartCountRetryTimer, followedUsersRetryTimer, productsRetryTimer})
        if (timer)
            timer->stop();
    dataImageCache.clear();
    if (g_registered == this) {
        g_registered = nullptr;
        SheetOpeners::standard().setSellerProductOpener({});
    }
    m_page = nullptr;
}

void MyHomePageState::startRetryTimer(QTimer*& timer, int ms, std::function<void()> onFire) {
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
    }
    timer->disconnect();
    connect(timer, &QTimer::timeout, this, std::move(onFire));
    timer->start(scaledMs(ms));
}

QCoro::Task<void> MyHomePageState::runAfterDelay(int ms, std::function<void()> fn) {
    QPointer<MyHomePageState> self = this;
    // Ends with the page.
    waiting::Pause wait(std::chrono::milliseconds(scaledMs(ms)), this);
    co_await wait;
    if (self && self->mounted())
        fn();
}

// ---------------------------------------------------------------------------------------------
// Display settings

QCoro::Task<void> MyHomePageState::loadAppearanceSettings() {
    if (!mounted())
        co_return;
    QPointer<MyHomePageState> self = this;
    try {
        const LocalSettings settings = co_await SettingsService::loadLocalSettings();
        if (!self || !self->mounted())
            co_return;
        DisplayValues next = display.values();
        next.theme = settings.value(DisplayKeys::theme).toString();
        next.textSize = settings.value(DisplayKeys::textSize).toString();
        next.language = settings.value(DisplayKeys::language).toString();
        next.numberFormat = settings.value(DisplayKeys::numberFormat).toString();
        next.currency = settings.value(DisplayKeys::currency).toString();
        next.dockEnabled = settings.value(DisplayKeys::dockEnabled, true).toBool();

        PrefsStore* store = SafePrefs::instanceIfOpen();
        if (!store)
            store = co_await PrefsStore::shared();
        if (!self || !self->mounted())
            co_return;
        next.distanceUnit = prefOrSystem(store, DisplayKeys::distanceUnit);
        next.weightUnit = prefOrSystem(store, DisplayKeys::weightUnit);
        next.dateFormat = prefOrSystem(store, DisplayKeys::dateFormat);
        useNumberFormat(DisplaySettings::resolvedNumberFormat(next));
        // Euro amounts show at the euro rate; any other currency shows the dollar amounts.
        next.exchangeRate = DisplaySettings::resolvedCurrency(next) == QLatin1String("eur") ? MoneyDisplay::kEuroRate : 1.0;
        // What "system" comes to may have changed with the desktop's locale though no setting did.
        const bool unchanged = next == display.values();
        display.replace(next);
        if (unchanged)
            emit changed(Change::Display);
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Appearance settings not loaded:" << e.what();
    }
}

QString MyHomePageState::resolveDateFormat() const { return display.resolvedDateFormat(); }

QString MyHomePageState::formatDatePreview(const QDate& date, const QString& format) {
    return MyApp::formatDateGlobally(date, format);
}

QString MyHomePageState::resolveCurrency() const { return display.resolvedCurrency(); }

QString MyHomePageState::resolveNumberFormat() const { return display.resolvedNumberFormat(); }

QString MyHomePageState::formatCurrency(const Money& amount) const {
    return display.formatMoney(amount);
}

void MyHomePageState::loadExchangeRate() { display.setExchangeRate(MoneyDisplay::kEuroRate); }

// ---------------------------------------------------------------------------------------------
// Start-up

QCoro::Task<void> MyHomePageState::initializeAuth() {
    QPointer<MyHomePageState> self = this;
    // Each step is awaited; a failing step is logged and the next one runs. Biometric
    // availability, the stored sign-in and automatic sign-in come with the sign-in flows.
    const auto step = [](const char* name, const std::exception& e) {
        qDebug().noquote() << "⚠️ Start-up step" << name << "failed:" << e.what();
    };
    co_await m_signInFlow->checkBiometricAvailability();
    if (!self || !self->mounted())
        co_return;
    co_await m_signInFlow->loadStoredCredentials();
    if (!self || !self->mounted())
        co_return;
    try { co_await loadAppearanceSettings(); } catch (const std::exception& e) { step("settings", e); }
    if (!self || !self->mounted())
        co_return;
    try { co_await loadStoredRadius(); } catch (const std::exception& e) { step("radius", e); }
    if (!self || !self->mounted())
        co_return;
    try { co_await loadUserLocation(); } catch (const std::exception& e) { step("location", e); }
    if (!self || !self->mounted())
        co_return;
    try { co_await loadFavoritesFromPrefs(); } catch (const std::exception& e) { step("favourites", e); }
    if (!self || !self->mounted())
        co_return;
    try { co_await loadFollowedUsersFromPrefs(); } catch (const std::exception& e) { step("followed", e); }
    if (!self || !self->mounted())
        co_return;
    try { co_await ordersPage->loadDismissedOrderIds(std::nullopt); } catch (const std::exception& e) { step("dismissed", e); }
    if (!self || !self->mounted())
        co_return;
    // Automatic sign-in reads the keyring, which may be slow to answer (a locked keyring's prompt
    // stays open): it runs beside the timed loads, so the first screen and the catalogue do not
    // wait for it.
    [](QPointer<MyHomePageState> state, decltype(step) failed) -> QCoro::Task<void> {
        try {
            if (state) co_await state->m_signInFlow->tryAutoLogin();
        } catch (const std::exception& e) {
            failed("auto-login", e);
        }
    }(self, step);
    startupTrace << QStringLiteral("restored");

    if (session->isLoggedIn) {
        if (session->currentUser)
            m_signInFlow->loadPaymentMethods();
        loadFavoritesFromServer();
        loadFollowedUsersFromServer();
        runAfterDelay(200, [this] { calculateUserProductCount(); });
    }
    // The timed loads, counted from here.
    runAfterDelay(500, [this] { loadDataSequentially(); });
    runAfterDelay(3000, [this] {
        startupTrace << QStringLiteral("loadSellerNotificationSettings");
        loadSellerNotificationSettings();
    });
    runAfterDelay(5000, [this] {
        if (session->isLoggedIn && ApiService::hasToken()) {
            startupTrace << QStringLiteral("loadFollowedUsersFromServer");
            loadFollowedUsersFromServer();
        }
    });
}

QCoro::Task<void> MyHomePageState::loadDataSequentially() {
    QPointer<MyHomePageState> self = this;
    try {
        startupTrace << QStringLiteral("loadProducts");
        loadProducts();
        // The pauses end with the page.
        waiting::Pause first(std::chrono::milliseconds(scaledMs(2000)), this);
        co_await first;
        if (!self || !self->mounted())
            co_return;
        if (session->isLoggedIn) {
            startupTrace << QStringLiteral("loadCartCount");
            loadCartCount();
            waiting::Pause second(std::chrono::milliseconds(scaledMs(1000)), this);
            co_await second;
            if (!self || !self->mounted())
                co_return;
        }
        startupTrace << QStringLiteral("loadFavoritesFromPrefs");
        loadFavoritesFromPrefs();
    } catch (...) {
        waiting::rethrowIfCancelled();
    }
}

QCoro::Task<void> MyHomePageState::initializePushNotifications() {
    if (pushInitialized)
        co_return;
    pushInitialized = true;
    // The cloud client is never configured here, so asking it for push messaging always fails.
    qDebug().noquote() << "⚠️ Push initialization failed: " + QStringLiteral("[core/no-app] No Firebase App has been created");
}

QCoro::Task<void> MyHomePageState::loadDesktopChromePrefs() {
    QPointer<MyHomePageState> self = this;
    try {
        PrefsStore* store = SafePrefs::instanceIfOpen();
        if (!store)
            store = co_await SafePrefs::getInstance();
        if (self && self->mounted() && store) {
            const std::optional<double> width = store->getDouble(QStringLiteral("granivo_desktop_right_panel_width"));
            if (width && acceptsStoredPanelWidth(*width)) {
                rightPanelWidth = *width;
                emit changed(Change::Shell);
            }
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Right panel width not read:" << e.what();
    }
    if (!self || !self->mounted())
        co_return;
    // The window is compared only this once, after the first frame.
    m_page->runAfterNextFrame([self] {
        if (!self || !self->mounted())
            return;
        const double max = self->maxRightPanelWidth();
        if (self->rightPanelWidth > max) {
            self->rightPanelWidth = max;
            emit self->changed(Change::Shell);
        }
    });
}

QCoro::Task<void> MyHomePageState::loadUserLocation() {
    QPointer<MyHomePageState> self = this;
    const auto setDefault = [this] {
        userLatitude = 52.52;
        userLongitude = 13.405;
        qDebug().noquote() << "📍 Using default location (Berlin): " << *userLatitude << *userLongitude;
        filterProducts();
    };
    if (!session->isLoggedIn) {
        setDefault();
        co_return;
    }
    try {
        const QList<profile::Address> addresses = co_await profile::fetchAddresses();
        if (!self || !self->mounted())
            co_return;
        for (const profile::Address& address : addresses) {
            // The server marks the selected address with true; older replies said 1.
            if (!address.isSelectedEither() || !address.lat || !address.lng)
                continue;
            userLatitude = address.lat->value;
            userLongitude = address.lng->value;
            qDebug().noquote() << "📍 User location loaded from selected address: " + QString::number(*userLatitude) +
                                      ", " + QString::number(*userLongitude);
            filterProducts();
            co_return;
        }
        setDefault();
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Error loading user location: " << e.what();
        if (self && self->mounted())
            setDefault();
    }
}

void MyHomePageState::setRadiusKm(double km) {
    m_feed.radiusKm = km;
    QPointer<MyHomePageState> self = this;
    [](QPointer<MyHomePageState> state, double value) -> QCoro::Task<void> {
        try {
            PrefsStore* store = SafePrefs::instanceIfOpen();
            if (!store)
                store = co_await SafePrefs::getInstance();
            if (state && store)
                co_await store->setDouble(QString::fromLatin1(radiusPrefsKey), value);
        } catch (const std::exception& e) {
            qDebug().noquote() << "⚠️ Radius not saved:" << e.what();
        }
    }(self, km);
}

QCoro::Task<void> MyHomePageState::loadStoredRadius() {
    QPointer<MyHomePageState> self = this;
    PrefsStore* store = SafePrefs::instanceIfOpen();
    if (!store)
        store = co_await SafePrefs::getInstance();
    if (!self || !self->mounted() || !store)
        co_return;
    const std::optional<double> km = store->getDouble(QString::fromLatin1(radiusPrefsKey));
    if (km && *km > 0 && std::isfinite(*km) && *km != m_feed.radiusKm) {
        m_feed.radiusKm = *km;
        filterProducts();
    }
}

QCoro::Task<void> MyHomePageState::loadSellerNotificationSettings() { co_await favourites.loadSellerNotificationsFromDevice(); }

void MyHomePageState::editSessionAndRedraw(const std::function<void(SignInSession&)>& change) {
    {
        HeldSession held(this);
        session.edit(change);
    }
    emit changed(Change::Session);
}

// ---------------------------------------------------------------------------------------------
// Shell

bool MyHomePageState::isWideScreen() const {
    if (!m_page)
        return false;
    const QWidget* window = m_page->window();
    return isWideWidth(window ? window->width() : m_page->width());
}

double MyHomePageState::maxRightPanelWidthFor(double windowWidth, double sidebarWidth) {
    return std::clamp(windowWidth - (sidebarWidth + 354.0), 340.0, 960.0);
}

double MyHomePageState::maxRightPanelWidth() const {
    double windowWidth = 1280;
    if (m_page)
        windowWidth = m_page->window() ? m_page->window()->width() : m_page->width();
    return maxRightPanelWidthFor(windowWidth, showIntro ? introSidebarWidth : 72.0);
}

int MyHomePageState::clampPageIndex(int index) const { return std::clamp(index, 0, highestPageIndex()); }

void MyHomePageState::showSignIn() {
    // A stored sign-in that is still offered is the way in: its choice, not the password form.
    if (m_signInFlow && m_signInFlow->offerStoredSignIn()) return;
    selectSidebarEntry(1);
}

void MyHomePageState::selectSidebarEntry(int index) {
    const int page = clampPageIndex(index);
    sidebarIndex = page;
    currentPageIndex = page;
    if (activeTabIndex >= 0 && activeTabIndex < desktopTabs.size())
        desktopTabs[activeTabIndex] = page;
    emit changed(Change::Shell);
}

void MyHomePageState::onPageShown(int page) {
    if (page == currentPageIndex && sidebarIndex == page)
        return;
    currentPageIndex = page;
    if (activeTabIndex >= 0 && activeTabIndex < desktopTabs.size())
        desktopTabs[activeTabIndex] = page;
    if ((session->isLoggedIn && page < 5) || (!session->isLoggedIn && page < 3))
        sidebarIndex = page;
    emit changed(Change::Shell);
}

void MyHomePageState::setSignedIn(bool signedIn) {
    if (session->isLoggedIn == signedIn)
        return;
    {
        HeldSession held(this);   // told with the pages below
        session.edit([&](SignInSession& next) { next.isLoggedIn = signedIn; });
    }
    // The radius is measured from the account's selected address (from the default point once
    // nobody is signed in). The session's token is set just after this call: read it next turn.
    QTimer::singleShot(0, this, [this] {
        if (mounted())
            loadUserLocation();
    });
    if (!signedIn) {
        currentPageIndex = 0;
        sidebarIndex = 0;
    } else {
        // Signed out, page 1 is the account page; signed in it is page 4 (page 1 is Orders). The
        // user who signed in there stays there, and so do the tabs that showed it.
        constexpr int signedOutAccount = 1, signedInAccount = 4;
        const auto moved = [](int page) { return page == signedOutAccount ? signedInAccount : page; };
        currentPageIndex = moved(currentPageIndex);
        sidebarIndex = moved(sidebarIndex);
        for (int& tab : desktopTabs)
            tab = moved(tab);
    }
    emit changed(Change::Session | Change::Shell);
}

void MyHomePageState::startIntroEnd() {
    if (!showIntro)
        return;
    QPointer<MyHomePageState> self = this;
    const auto finish = [self] {
        if (!self || !self->showIntro)
            return;
        self->showIntro = false;
        self->introOverlayOpacity = 0;
        self->introSidebarWidth = 72;
        emit self->changed(Change::Shell);
        emit self->introFinished();
    };
    QVariantAnimation* anim = toolkit::animate(this, scaledMs(600), toolkit::curves::easeInOutCubic(), [self](qreal t) {
        if (!self)
            return;
        self->introOverlayOpacity = 1.0 - t;
        self->introLogoScale = 1.0 + 0.08 * t;
        self->introSidebarWidth = 72.0 * t;
        emit self->changed(Change::Shell);
    });
    if (anim)
        connect(anim, &QVariantAnimation::finished, this, finish);
    else
        finish();
}

void MyHomePageState::showBottomMessage(const QString& message, bool isError, bool isSuccess) {
    Q_UNUSED(isSuccess);
    if (!mounted())
        return;
    if (isError)
        TopNotification::error(m_page, message);
    else
        TopNotification::success(m_page, message);
}

// ---------------------------------------------------------------------------------------------
// Sign-in entry points of the account page.

void MyHomePageState::notAvailableYet(const QString& what) {
    qDebug().noquote() << "ℹ️" << what << "is not available yet";
    if (mounted())
        TopNotification::info(m_page, AppLocalizations::of(m_page).t(QStringLiteral("feature_not_available_yet")).replace(QStringLiteral("{what}"), what));
}

void MyHomePageState::login() { m_signInFlow->login(); }
void MyHomePageState::logout() { m_signInFlow->logout(); }
void MyHomePageState::showRegister() {
    if (!mounted())
        return;
    QPointer<MyHomePageState> self(this);
    SheetOpeners::standard().openRegistration(m_page, {.formatDate = [self](const QDate& date) {
        return self ? formatDatePreview(date, self->resolveDateFormat()) : date.toString(QStringLiteral("yyyy-MM-dd"));
    }});
}
void MyHomePageState::signInWithGoogle() { m_signInFlow->signInWithGoogle(); }
void MyHomePageState::showForgotPassword() {
    if (mounted())
        SheetOpeners::standard().openPasswordReset(m_page);
}

void MyHomePageState::togglePasswordVisible() {
    m_signInHost->setPasswordVisible(!m_signInHost->passwordVisible());
    emit changed(Change::Session);
}

NuvexTextController* MyHomePageState::loginIdInput() const { return m_signInHost->loginIdInput(); }

NuvexTextController* MyHomePageState::passwordInput() const { return m_signInHost->passwordInput(); }

// ---------------------------------------------------------------------------------------------
// The page

QWidget* createHomePage() { return new MyHomePage; }

MyHomePage::MyHomePage(QWidget* parent) : QWidget(parent), m_state(new MyHomePageState(this)) {
    setObjectName(QStringLiteral("MyHomePage"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_lastDark = isDark();
    GranivoDesktopLayout::applyDesktopUiTextScaler(this);
    m_workspace = new DesktopWorkspace(m_state, this);
    // The sheets the home page's screens open through its state.
    SheetOpeners::standard().installOrderSheetParts();
    // What changes on the server while the window is shown reaches the open views.
    m_live = new LiveUpdates(this);
    m_intro = new HomeIntroLayer(m_state, this);
    connect(m_state, &MyHomePageState::changed, this, &MyHomePage::render);
    connect(GranivoDesktopSheetStackController::instance(), &GranivoDesktopSheetStackController::changed, this,
            &MyHomePage::layoutChildren);
    // The theme notifier also speaks for overrides set on subtrees, such as a page being built:
    // only a change of the home page's own brightness redraws it.
    connect(NuvexTheme::instance(), &NuvexTheme::changed, this, [this] {
        if (isDark() != m_lastDark)
            render(MyHomePageState::Change::Display);
    });
    // The page's scaler derives from the text size around it: a new text size puts it again and
    // redraws what is on screen. Overrides set on other subtrees leave the factor as it is.
    m_lastTextScale = toolkit::TextScale::of(this).factor;
    connect(toolkit::TextScale::instance(), &toolkit::TextScale::changed, this, &MyHomePage::followTextScale);
    m_state->initState();
    render();
}

MyHomePage::~MyHomePage() {
    // The panel closes its tabs as it goes, after this page has stopped being one.
    disconnect(GranivoDesktopSheetStackController::instance(), nullptr, this, nullptr);
    m_state->dispose();
}

void MyHomePage::followTextScale() {
    GranivoDesktopLayout::applyDesktopUiTextScaler(this);   // re-enters once when the factor moves
    const qreal factor = toolkit::TextScale::of(this).factor;
    if (qFuzzyCompare(factor, m_lastTextScale))
        return;
    m_lastTextScale = factor;
    render(MyHomePageState::Change::Display);
}

bool MyHomePage::isDark() const { return !NuvexTheme::isLight(this); }

void MyHomePage::runAfterNextFrame(std::function<void()> fn) {
    m_afterFrame.append(std::move(fn));
    update();
}

void MyHomePage::render(MyHomePageState::ChangeKinds kinds) {
    const bool dark = isDark();
    const int width = int(m_state->rightPanelWidth);
    if (!m_state->showIntro) {
        if (!m_panel) {
            m_panel = NuvexBottomSheet::buildDesktopPanelHost(dark, width, this);
            m_panel->show();
        } else if (dark != m_lastDark || width != m_lastPanelWidth) {
            NuvexBottomSheet::updateDesktopPanelHost(m_panel, dark, width);
        }
        m_lastPanelWidth = width;
    }
    m_lastDark = dark;
    m_workspace->render(kinds);
    // Only the shell and the display settings change the frame around the pages.
    if (!(kinds & (MyHomePageState::Change::Shell | MyHomePageState::Change::Display)))
        return;
    m_intro->setVisible(m_state->showIntro);
    if (m_state->showIntro)
        m_intro->update();
    layoutChildren();
    update();
}

void MyHomePage::layoutChildren() {
    const QRect r = rect();
    if (m_state->showIntro) {
        m_workspace->setGeometry(0, 0, int(m_state->introSidebarWidth), r.height());
        m_intro->setGeometry(r);
        m_intro->raise();
        return;
    }
    // An empty panel folds away and leaves the pages the window; the first sheet brings it back.
    const bool panelShown = m_panel && GranivoDesktopSheetStackController::instance()->count() > 0;
    const int panelWidth = panelShown ? m_panel->width() : 0;
    if (m_panel) {
        m_panel->setVisible(panelShown);
        if (panelShown)
            m_panel->setGeometry(r.width() - panelWidth, 0, panelWidth, r.height());
    }
    m_workspace->setGeometry(0, 0, qMax(0, r.width() - panelWidth), r.height());
}

void MyHomePage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), isDark() ? Qt::black : Qt::white);
    if (!m_framePainted) {
        m_framePainted = true;
        // The intro ends once the first frame is on screen.
        QTimer::singleShot(0, m_state, [state = QPointer<MyHomePageState>(m_state)] {
            if (state && state->mounted())
                state->startIntroEnd();
        });
    }
    if (!m_afterFrame.isEmpty()) {
        auto callbacks = std::exchange(m_afterFrame, {});
        QTimer::singleShot(0, this, [callbacks] {
            for (const auto& fn : callbacks)
                fn();
        });
    }
}

void MyHomePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_state->startSetUp();
    m_live->refreshPresence();
}

void MyHomePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

bool MyHomePage::event(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        QTimer::singleShot(0, this, [this] { render(MyHomePageState::Change::Display); });
    if (event->type() == QEvent::ParentChange) {
        // The text size around the page may differ where it now lives.
        QTimer::singleShot(0, this, &MyHomePage::followTextScale);
        // The pages take their texts when built: follow the language of the scope we now live in.
        disconnect(m_localeConnection);
        if (AppLocalizationsScope* scope = AppLocalizationsScope::find(this))
            m_localeConnection =
                connect(scope, &AppLocalizationsScope::localeChanged, this, [this] { render(MyHomePageState::Change::Display); });
    }
    return QWidget::event(event);
}
