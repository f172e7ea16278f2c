#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "cart/values/cart_store.h"
#include "services/favourites_store.h"
#include "feed/values/feed_index.h"
#include "feed/values/feed_host.h"
#include "payments/values/payments_store.h"
#include "account/account_shell.h"
#include "account/settings_shell.h"
#include "orders/orders_shell.h"
#include "services/catalogue_store.h"
#include "services/display_settings.h"
#include "signin/values/session_store.h"
#include "utils/money.h"

class MyHomePage;
class NuvexTextController;
class QTimer;
class DesktopWorkspace;
class HomeIntroLayer;
class LiveUpdates;
class HomeSignInHost;
class OrdersPageViews;
class OrdersViews;
class SessionFlows;
struct SettingsOption;
namespace toolkit { class Glyph; }

// The home page's state: the desktop shell and the session, composing the stores of the
// catalogue, the cart, the favourites and the display settings. Registers itself as the one home
// page while it lives. Every change it or one of its stores makes emits changed() with what
// changed, so each view redraws only for what it shows.
// A category of the feed's filter: its name and its form in an address.
struct HomeCategory {
    QString name;
    QString slug;
};

class MyHomePageState : public QObject,
                        public FeedHost,
                        public OrdersShell,
                        public SettingsShell,
                        public AccountShell {
    Q_OBJECT
public:
    // What a change touched. A view redraws when a kind it shows is among them; a change that
    // names none (the default) counts as all of them.
    enum class Change : unsigned {
        Session = 0x01,      // sign-in state, the session store, payment methods, sign-in form
        Catalogue = 0x02,    // products, filters, search, sorting, location
        Cart = 0x04,         // the cart count
        Favourites = 0x08,   // favourite products, followed sellers, the favourites segment
        Orders = 0x10,       // the orders request, its filters and the hidden orders
        Display = 0x20,      // display settings: currency, formats, units, theme, language
        Shell = 0x40,        // pages, tabs, split view, sidebar, right panel, intro, open sheets
        All = 0x7f,
    };
    Q_DECLARE_FLAGS(ChangeKinds, Change)
    Q_FLAG(ChangeKinds)

    explicit MyHomePageState(MyHomePage* page);
    ~MyHomePageState() override;

    static MyHomePageState* registered();
    static MyHomePageState* instance() { return registered(); }

    // Registers the state (at construction of the page).
    void initState();
    // The rest of the set-up, once, when the page is first shown: the start-up, the push
    // start-up and the panel width, none awaited.
    void startSetUp();
    // Stops the timers and ends the registration; the page calls it when it is torn down.
    void dispose();
    // The page is still on screen (it has not been torn down).
    bool mounted() const { return !m_page.isNull(); }
    MyHomePage* page() const { return m_page; }

    // ---- test seams -------------------------------------------------------------------------
    // Scales every delay of the home page (1.0 = as shipped); the constants stay as they are.
    static void setTimeScaleForTesting(double factor);
    static int scaledMs(int milliseconds);
    // Replaces the clock the throttles read (empty function: the real clock).
    static void setClockForTesting(std::function<QDateTime()> clock);
    static QDateTime now();
    // Off: set-up registers the state but starts no start-up work (tests drive it by hand).
    static void setStartupEnabledForTesting(bool enabled);

    // ---- desktop shell ----------------------------------------------------------------------
    int currentPageIndex = 0;
    int activeTabIndex = 0;
    QList<int> desktopTabs{0};
    bool isSplitView = false;
    int splitPrimaryTab = 0;
    int splitSecondaryTab = 0;
    double splitRatio = 0.5;
    int sidebarIndex = 0;
    bool showIntro = true;
    double introOverlayOpacity = 1.0;
    double introLogoScale = 1.0;
    double introSidebarWidth = 0.0;
    double rightPanelWidth = 520.0;
    bool pushInitialized = false;

    // ---- session ----------------------------------------------------------------------------
    // Who is signed in, the user's record and names, the token and the account's flags. Its
    // changes are told as Change::Session.
    SessionStore session;
    // Session changes made while one lives are not told on their own: the holder tells them with
    // what else it changed, in one change.
    class HeldSession {
    public:
        explicit HeldSession(MyHomePageState* state) : m_state(state) { ++m_state->m_sessionHeld; }
        ~HeldSession() {
            if (m_state)
                --m_state->m_sessionHeld;
        }
        HeldSession(const HeldSession&) = delete;
        HeldSession& operator=(const HeldSession&) = delete;

    private:
        QPointer<MyHomePageState> m_state;
    };
    // Changes the session and redraws its views once, also when nothing changed: a switch that
    // moved on its own goes back to what the session holds.
    void editSessionAndRedraw(const std::function<void(SignInSession&)>& change);
    // The sign-in's flags beside the session (the form itself is the sign-in host's).
    bool biometricAvailable = false;
    bool isSigningIn = false;
    std::optional<QString> accountReloadFailure;   // the account page's notice of a failed reload
    bool isSheetOpen = false;
    bool isAddPaymentSheetOpen = false;

    // ---- catalogue --------------------------------------------------------------------------
    // The products themselves, their index and their changes.
    catalogue::CatalogueStore catalogue;
    QList<HomeCategory> categories;
    QHash<QString, QByteArray> dataImageCache;
    NuvexTextController* searchController = nullptr;
    std::optional<QDateTime> lastProductsLoad;
    QTimer* productsRetryTimer = nullptr;   // owned; single shot
    // The search filters the feed once typing pauses this long.
    QTimer* searchDebounce = nullptr;       // owned; single shot
    static constexpr int searchDebounceMs = 150;
    // The feed's search, filters, sort and list (the feed's pages take it through FeedHost).
    feed::FeedState& feedState() override { return m_feed; }
    const catalogue::CatalogueStore& catalogueStore() const override { return catalogue; }

    // ---- cart -------------------------------------------------------------------------------
    CartStore cart;
    QTimer* cartCountDebounce = nullptr;    // owned; single shot
    QTimer* cartCountRetryTimer = nullptr;  // owned; the 2 s retry after a rate-limit answer
    int cartCountRetries = 0;               // rate-limit retries in a row
    static constexpr int maxCartCountRetries = 3;

    // ---- favourites and followed sellers -----------------------------------------------------
    FavouritesStore favourites;
    bool isLoadingFollowedUsers = false;
    std::optional<QDateTime> lastFollowedUsersLoad;
    QTimer* followedUsersRetryTimer = nullptr;   // owned; single shot
    int favouritesSegment = 0;

    // ---- the account's saved payment methods and transactions --------------------------------
    PaymentsStore payments;

    // ---- display settings, filled by loadAppearanceSettings ---------------------------------
    DisplaySettings display;
    std::optional<double> userLatitude;
    std::optional<double> userLongitude;

    // ---- orders: the page's filters and actions over the orders store --------------------------
    // Built through SheetOpeners; the shell drives them through ordersPage, and the code that
    // includes orders/orders_views.h reaches the same views as orders.
    const std::unique_ptr<OrdersPageViews> ordersPage;
    OrdersViews& orders;

    QCoro::Task<void> loadAppearanceSettings();
    // The date pattern in force; "system" chooses by the platform locale's country.
    QString resolveDateFormat() const override;
    static QString formatDatePreview(const QDate& date, const QString& format);
    QString resolveCurrency() const;
    QString resolveNumberFormat() const;
    // Two decimals in the display currency: euros at the display rate, otherwise the dollars charged.
    QString formatCurrency(const Money& amount) const;
    void loadExchangeRate();

    // ---- start-up ---------------------------------------------------------------------------
    // Restores what the device remembers, then starts the timed loads.
    QCoro::Task<void> initializeAuth();
    QCoro::Task<void> initializePushNotifications();
    QCoro::Task<void> loadDesktopChromePrefs();
    // Products, then (signed in) the cart count 2 s later, then the cached favourites 1 s after.
    QCoro::Task<void> loadDataSequentially();
    QCoro::Task<void> loadUserLocation();
    // The feed's radius: the chosen one is kept in the preferences for the next start.
    void setRadiusKm(double km) override;
    QCoro::Task<void> loadStoredRadius();
    static constexpr const char* radiusPrefsKey = "feed_radius_km";
    QCoro::Task<void> loadSellerNotificationSettings();
    // Records each start-up step as it starts ("loadProducts", "loadCartCount", ...), for tests
    // and the debug console.
    QStringList startupTrace;

    // ---- shell operations ---------------------------------------------------------------------
    // Window wider than 900 logical pixels.
    bool isWideScreen() const override;
    static bool isWideWidth(double width) { return width > 900; }
    double maxRightPanelWidth() const;
    static double maxRightPanelWidthFor(double windowWidth, double sidebarWidth);
    static bool acceptsStoredPanelWidth(double width) { return width >= 340 && width <= 980; }
    int highestPageIndex() const { return session->isLoggedIn ? 4 : 1; }
    int clampPageIndex(int index) const;
    // The sidebar's tap on entry i.
    void selectSidebarEntry(int index);
    // The page view reports that it shows page p.
    void onPageShown(int page);
    // Signs the shell in or out: on sign-out the page and the sidebar go back to Home.
    void setSignedIn(bool signedIn);
    // The intro's logo fades and the sidebar slides in (600 ms), then the normal layout shows.
    void startIntroEnd();

    // A success banner, or an error banner when isError is set (isSuccess changes nothing).
    void showBottomMessage(const QString& message, bool isError = false, bool isSuccess = false) override;
    void retryAccountReload() override;
    void dismissAccountReloadFailure() override;

    // ---- cart ---------------------------------------------------------------------------------
    QCoro::Task<void> loadCartCount();
    void onCartChanged();
    void showCartModal() override;

    // ---- cart and checkout sheets (my_home_page_cart.cpp) ---------------------------------------
    // Opens the checkout with the cart's lines and subtotal; the dark flag is not used.
    void showCheckoutModal(bool dark, cart::CartLines cartLines, Money subtotal);

    // ---- product sheet (my_home_page_product.cpp) --------------------------------------------
    // Counts a view of the product (when it has an id) and starts a catalogue reload, then opens
    // the product sheet with the home page's callbacks and favourite list; does not wait for it.
    QCoro::Task<void> showProductDetails(catalogue::ProductPtr product);

    // ---- Orders page (its views above; the shell's part in my_home_page_orders.cpp) ------------
    // What the Orders page asks of the shell.
    QWidget* sheetContext() const override;
    QString accountName() const override;
    QDateTime currentTime() const override { return now(); }
    // Opens the order's sheet through the sheet openers with the number format ("de" or "en").
    void openOrderDetails(qint64 orderId, const QList<orders::SplitMember>& splitFamily,
                          std::function<void()> onOrderUpdated) override;
    // "Today 09:05", "3 days ago", "2 weeks ago" ... or the day and time; "No date" without one.
    QString formatDate(const std::optional<QDateTime>& date) const override;

    // ---- catalogue ----------------------------------------------------------------------------
    QCoro::Task<void> loadProducts(bool force = false);
    static QStringList fallbackCategoryNames();
    static QList<HomeCategory> fallbackCategories();
    // The feed price in the display currency.
    QString getProductDisplayPrice(const catalogue::Product& product) const;
    QCoro::Task<void> calculateUserProductCount();
    QCoro::Task<void> incrementProductViews(qint64 productId);

    // ---- favourites and followed sellers --------------------------------------------------------
    QCoro::Task<void> toggleFavorite(qint64 productId);
    void onFavoriteToggleFromModal(qint64 productId);
    QCoro::Task<void> saveFavoritesToPrefs();
    QCoro::Task<void> loadFavoritesFromServer();
    QCoro::Task<void> loadFavoritesFromPrefs();
    QCoro::Task<void> loadFollowedUsersFromServer();
    QCoro::Task<void> loadFollowedUsersFromPrefs();
    QCoro::Task<void> saveFollowedUsersToPrefs();
    QCoro::Task<void> unfollowSeller(favourites::FollowedSeller seller) override;
    // Filters the feed again; the filters themselves come with the product grid.
    void filterProducts() override;

    // ---- feed filters, sorting and their sheets
    // Reorders filteredProducts by sortOption; every later filter keeps that order.
    void applySorting() override;
    // The products that pass the search and filters, in the order of sortOption.
    catalogue::ProductList filteredAndSorted();
    // Great-circle distance in kilometres between two points given in degrees.
    static double calculateDistance(double lat1, double lon1, double lat2, double lon2);
    // "km" or "miles"; "system" decides by the platform's region.
    QString resolveDistanceUnit() const override;
    // The display language code: the setting, or for "system" one of en/de/es/fr/ru/it/pt.
    QString resolveLanguage() const;
    // A category's English name in the display language, and its emoji.
    QString getCategoryLocalizedName(const QString& name) const;
    static QString getCategoryEmoji(const QString& name);
    void showCategoryModal(bool dark) override;
    void showIncotermsModal(bool dark) override;
    void showRadiusSettings(bool dark) override;
    // The delivery terms of the whole catalogue, trimmed, upper case, distinct and sorted.
    QStringList getAvailableIncoterms() const;

    // ---- home feed page, product cards and favourites page
    // The pages of the workspace, built under their parent (theme and language come from there).
    // Both follow changed().
    QWidget* buildHomePage(bool dark, QWidget* parent = nullptr);
    QWidget* buildFavouritesPage(bool dark, QWidget* parent = nullptr);
    void onSearchChanged(const QString& text) override;
    void clearSearch() override;
    // Forced reload of the catalogue; signed in, also the cart count and the favourites.
    QCoro::Task<void> refreshHomePage() override;
    // Decoded bytes of a data-URL picture, kept for the 24 most recently drawn sources.
    std::optional<QByteArray> decodeDataImageCached(const QString& source);
    QStringList dataImageCacheOrder;   // least recently used first
    static constexpr int dataImageCacheLimit = 24;
    QString getSellerName(const catalogue::Product& product) const override;
    // What the product cards ask of the page.
    const FavouritesStore& favouritesStore() const override { return favourites; }
    bool isSignedIn() const override { return session.isSignedIn(); }
    QString displayPrice(const catalogue::Product& product) const override { return getProductDisplayPrice(product); }
    QString categoryName(const QString& name) const override { return getCategoryLocalizedName(name); }
    std::optional<QByteArray> decodeDataImage(const QString& source) override { return decodeDataImageCached(source); }
    void toggleFavourite(qint64 productId) override { toggleFavorite(productId); }
    void openProduct(const catalogue::ProductPtr& product) override { showProductDetails(product); }
    // What else the feed's pages ask of the shell.
    QObject* languageContext() const override;
    QString signedInUsername() const override { return session->userUsername; }
    NuvexTextController* feedSearchController() const override { return searchController; }
    void showSignIn() override;
    int cartCount() const override { return cart.count(); }
    int shownFavouritesSegment() const override { return favouritesSegment; }
    void showFavouritesSegment(int segment) override;

    // ---- page tabs and split view ---------------------------------------------------------------
    // The tab label of a page index (clamped to the pages of the current sign-in state).
    QString getDesktopTabLabel(int pageIndex) const;
    // The page a tab shows: its entry, clamped.
    int desktopTabPage(int position) const;
    // A new tab showing the active tab's page; it becomes the active one.
    void addDesktopTab();
    void selectDesktopTab(int position);
    // Needs two tabs at least; the split ends when one of its tabs closes.
    void closeDesktopTab(int position);
    // A tab dropped on another: the target in the left pane, the dragged tab in the right.
    void startDesktopSplit(int dragged, int target);
    std::optional<int> firstOtherDesktopTabIndex(int position) const;
    // The action sheet's "Split Left" / "Split Right" for a tab.
    void splitDesktopTab(int position, bool left);
    void exitDesktopSplit();
    // The split view is shown: set, and both of its positions name tabs.
    bool hasValidDesktopSplit() const;
    // The divider dragged by dx in a workspace `width` wide.
    void dragDesktopSplitDivider(double dx, double width);
    static constexpr double minSplitRatio = 0.25;
    static constexpr double maxSplitRatio = 0.75;
    void showDesktopTabActions(int position);
    // Reloads the page on screen (only currentPageIndex counts, not the split's panes).
    QCoro::Task<void> refreshCurrentDesktopPage();

    // ---- account sheets: profile, password, addresses, purchasing group (my_home_page_profile.cpp)
    // Opens the profile sheet with the user record; a saved result updates the record, the names
    // and the e-mail, then the profile is loaded again from the backend.
    QCoro::Task<void> showProfileEdit() override;
    // With an access token the password sheet, else the error notice "Please login first".
    void showChangePasswordModal() override;
    // The address book with the access token, at most 80 % of the window height.
    void showAddresses() override;
    // The purchasing group sheet; isGroupsSheetOpen is set while it is open.
    QCoro::Task<void> showGroups() override;
    bool isGroupsSheetOpen = false;
    // The profile picture as a JPEG data URL of at most 128 pixels a side, or none.
    static std::optional<QString> encodeProfileImageForUpload(const QByteArray& bytes);
    // Loads the profile and takes its user record (the sheets' saves call it).
    QCoro::Task<void> reloadUserProfile();

    // ---- sign-in entry points of the account page ---------------------------------------------
    // login, logout and signInWithGoogle run the sign-in flows.
    SessionFlows* signInFlow() const { return m_signInFlow; }
    void login() override;
    void logout() override;
    void showRegister() override;
    void signInWithGoogle() override;
    void showForgotPassword() override;
    void togglePasswordVisible() override;

    // ---- account page, security, settings sheet and account deletion (my_home_page_account.cpp)
    // The account page, built under its parent; it follows changed().
    QWidget* buildAccountPage(bool dark, QWidget* parent = nullptr);
    // What the account page asks of the shell.
    void followAccountChanges(QObject* receiver, std::function<void()> onChange) override;
    AccountFacts accountFacts() const override;
    // The sign-in form is the sign-in host's.
    NuvexTextController* loginIdInput() const override;
    NuvexTextController* passwordInput() const override;
    void openSheetsChanged() override;
    // "@user · Business", else the name or the e-mail, else "Unknown User".
    QString getAccountDisplayLabel() const override;
    // "09:05 (12 min ago)", "Yesterday at 09:05", "Thu at 09:05" or "02.03.2025 09:05"; the time
    // is shown as stored, with no conversion to local time.
    QString formatLastLoginDate(const QDateTime& time) const override;
    std::optional<QString> resolveCurrentUserProfileImage() const override;
    // The avatar's tap: pick a JPG or PNG, shrink it and send it as the profile picture.
    QCoro::Task<void> changeProfilePhoto() override;

    // Biometric sign-in on this device and the account's second factor.
    QCoro::Task<void> toggleBiometricSetting(bool value) override;
    QCoro::Task<void> show2FACode() override;
    QCoro::Task<void> refresh2FAStateFromServer();
    QWidget* build2FAManagementModal();
    void showSetup2FAModal(bool isUpdate = false) override;
    QWidget* build2FASetupModal(bool isUpdate);
    // Sends the code (never stored or logged here) and switches the second factor on. Yields the
    // failure's one sentence, empty once the server has taken the code.
    QCoro::Task<QString> save2FACodeToDatabase(QString code, bool isUpdate) override;
    void showDisable2FAConfirmation() override;
    QCoro::Task<void> disable2FA() override;
    // The second-factor sheet on screen (management, setup or confirmation), for closing and tests.
    QPointer<QWidget> twoFactorSheet;

    // The settings sheet and its pickers.
    QWidget* buildSettingsModal();
    // Opens the settings sheet at most 90 % of the window high.
    void showSettings() override;
    // A picker: one row per option, the current one marked; a tap closes it, then selects.
    void showSettingsModal(const QString& currentValue, bool dark, std::function<void(QString)> onSelected,
                           const QList<SettingsOption>& options, const QString& title) override;
    QCoro::Task<void> closeSettingsSheetSafely() override;
    // Saves one of "theme", "textSize", "language", "numberFormat", "currency" and applies it.
    QCoro::Task<void> updateAppearanceSetting(QString key, QString value) override;
    // "date_format", "weight_unit" or "distance_unit": the field at once, the store without waiting.
    void updateDisplayPreference(const QString& key, const QString& value) override;
    QCoro::Task<void> openLegalPage(QString anchor) override;
    QCoro::Task<void> openHelpPage() override;
    // The web site's origin (GRANIVO_WEB_ORIGIN in the environment, else the public site).
    static QString websiteOrigin();
    QPointer<QWidget> settingsSheet;
    QPointer<QWidget> settingsPicker;

    // The account page's payment sheets and the order history, opened through SheetOpeners.
    void showPaymentMethods() override;
    void showAddPaymentMethodSheet();
    void showTransactionHistory() override;

    // Account deletion: a password sheet, then the request; success signs this device out.
    void showDeleteAccountModal() override;
    QCoro::Task<void> deleteAccount(QPointer<QWidget> sheet, QString password) override;
    QPointer<QWidget> deleteAccountSheet;

signals:
    // Listeners that take no argument still connect as before.
    void changed(MyHomePageState::ChangeKinds kinds = MyHomePageState::Change::All);
    // The intro has ended and the normal layout shows.
    void introFinished();

private:
    void notifyChanged(ChangeKinds kinds = Change::All) { emit changed(kinds); }
    void startRetryTimer(QTimer*& timer, int ms, std::function<void()> onFire);
    void notAvailableYet(const QString& what);
    QCoro::Task<void> runAfterDelay(int ms, std::function<void()> fn);

    QPointer<MyHomePage> m_page;
    feed::FeedState m_feed;
    int m_sessionHeld = 0;
    bool m_disposed = false;
    bool m_setUpStarted = false;
    std::unique_ptr<HomeSignInHost> m_signInHost;
    SessionFlows* m_signInFlow = nullptr;   // owned
};

Q_DECLARE_OPERATORS_FOR_FLAGS(MyHomePageState::ChangeKinds)

// The home page: the intro, then the desktop shell (sidebar, workspace, right sheet panel).
class MyHomePage : public QWidget {
    Q_OBJECT
public:
    explicit MyHomePage(QWidget* parent = nullptr);
    ~MyHomePage() override;

    MyHomePageState* state() const { return m_state; }
    bool isDark() const;
    DesktopWorkspace* workspace() const { return m_workspace; }
    QWidget* panelHost() const { return m_panel; }
    HomeIntroLayer* introLayer() const { return m_intro; }
    LiveUpdates* liveUpdates() const { return m_live; }
    bool hasPaintedFrame() const { return m_framePainted; }
    // Runs fn once the next frame of the page has been drawn, while the page lives.
    void runAfterNextFrame(std::function<void()> fn);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void render(MyHomePageState::ChangeKinds kinds = MyHomePageState::Change::All);
    void layoutChildren();
    void followTextScale();

    MyHomePageState* m_state = nullptr;
    DesktopWorkspace* m_workspace = nullptr;
    QWidget* m_panel = nullptr;
    HomeIntroLayer* m_intro = nullptr;
    LiveUpdates* m_live = nullptr;
    bool m_framePainted = false;
    bool m_lastDark = false;
    qreal m_lastTextScale = 1.0;
    QMetaObject::Connection m_localeConnection;
    int m_lastPanelWidth = -1;
    QList<std::function<void()>> m_afterFrame;
};
