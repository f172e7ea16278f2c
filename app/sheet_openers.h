#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include "cart/values/cart_line.h"
#include "orders/values/order_record.h"
#include "profile/values/user_profile.h"
#include "services/product_record.h"
#include "signin/values/sign_in_records.h"
#include "toolkit/page_stack.h"
#include "utils/money.h"

class AccountShell;
class DisplaySettings;
class FavouritesStore;
class FeedHost;
class OrdersShell;
class OrdersViews;
class QObject;
class QWidget;
class SettingsShell;
class SignInHost;
struct SettingsOption;

// The sign-in flows as the home page drives them: signing in and out, the restore at start and
// the session's data after a sign-in. The sign-in feature's SignInFlow is the one in use.
class SessionFlows {
public:
    virtual ~SessionFlows() = default;
    virtual QCoro::Task<void> login() = 0;
    virtual void logout() = 0;
    virtual QCoro::Task<void> signInWithGoogle() = 0;
    virtual QCoro::Task<void> completeLogin(signin::LoginResult result) = 0;
    virtual QCoro::Task<void> loadRealData() = 0;
    virtual QCoro::Task<void> loadPaymentMethods() = 0;
    virtual QCoro::Task<void> checkBiometricAvailability() = 0;
    virtual QCoro::Task<void> loadStoredCredentials() = 0;
    virtual QCoro::Task<void> tryAutoLogin() = 0;
    virtual QCoro::Task<void> initDeepLinkListener() = 0;
    virtual QCoro::Task<void> clearStoredCredentials() = 0;
    // The header's Sign In: the stored sign-in's own way in while it is offered (false: none).
    virtual bool offerStoredSignIn() { return false; }
};

// The Orders page as the home page drives it: the page, its kept request, its filters and the
// account's hidden orders. The orders feature's OrdersViews is the one in use.
class OrdersPageViews {
public:
    virtual ~OrdersPageViews() = default;
    // The views themselves, for the code that includes their header.
    virtual OrdersViews& views() = 0;
    virtual QWidget* buildOrdersPage(bool dark, QWidget* parent) = 0;
    // A new kept request, waited for.
    virtual QCoro::Task<void> refreshOrders() = 0;
    // The page then starts a new request.
    virtual void discardOrdersRequest() = 0;
    // Back to all months, newest first, every order.
    virtual void resetFilters() = 0;
    // The hidden orders the device keeps for the user (the signed-in one without a name).
    virtual QCoro::Task<void> loadDismissedOrderIds(std::optional<QString> username) = 0;
};

// The screens the home page shows and opens, each built by its own feature: the home page says
// which screen with what and passes its callbacks, and includes none of them.
class SheetOpeners {
public:
    virtual ~SheetOpeners() = default;
    // The openers in use: the program's own sheets, unless a test put others in place.
    static SheetOpeners& standard();
    // The record key of the one cart sheet (while it is open, its tab comes forward instead).
    static QString cartRecordKey();
    // Tests: these openers until the call with none, which restores the program's own.
    static void replaceForTesting(SheetOpeners* sheets);

    // ---- the workspace's pages, built under parent -----------------------------------------
    virtual QWidget* homeFeedPage(FeedHost* host, QWidget* parent) = 0;
    virtual QWidget* favouritesPage(FeedHost* host, QWidget* parent) = 0;
    virtual QWidget* accountPage(AccountShell* shell, QWidget* parent) = 0;
    // The Messages page's conversation list for the sign-in state it is built in.
    virtual QWidget* messagesList(bool signedIn, bool dark, QWidget* parent) = 0;
    // Loads the list's conversations again; nothing for another widget.
    virtual QCoro::Task<void> reloadMessages(QWidget* list) = 0;
    // Announces new messages in the page's window (a banner, a desktop notice) while it lives.
    virtual void followMessages(QWidget* page) = 0;
    // Redraws a feature's page (the feed, favourites, Orders or account page) from what it
    // follows; false for a widget that is none of them.
    virtual bool renderPage(QWidget* page) = 0;

    // ---- the feed's filter sheets over the host's choice, unparented; the caller shows them ----
    virtual QWidget* categorySheet(FeedHost* host) = 0;
    // The delivery terms to offer are taken once: a reload while the sheet is open keeps them.
    virtual QWidget* incotermsSheet(FeedHost* host, QStringList available) = 0;
    virtual QWidget* radiusSheet(FeedHost* host) = 0;

    // A notice: the text, isError, isSuccess.
    using ShowMessage = std::function<void(const QString& message, bool isError, bool isSuccess)>;

    struct ProductSheet {
        catalogue::ProductPtr product;
        // Told after the server confirmed a favourite toggle.
        std::function<void(qint64)> onFavoriteToggle;
        ShowMessage onShowMessage;
        // Told after a line was added to the cart.
        std::function<void()> onCartChanged;
        // The favourite ids, read live.
        std::function<QList<qint64>()> favoriteIds;
        bool isLoggedIn = false;
        QString numberFormat;
    };
    // Opens the product sheet; does not wait for it.
    virtual void openProduct(QWidget* context, ProductSheet sheet) = 0;
    // A tap on one of a seller's products in the seller's profile opens it here while this opener
    // is set; an empty one takes it back.
    virtual void setSellerProductOpener(std::function<void(const catalogue::ProductPtr&)> open) = 0;

    struct CartSheet {
        ShowMessage onShowMessage;
        // The sheet changed the server cart.
        std::function<void()> onCartChanged;
        // Opens the checkout with the lines and their subtotal in US dollars.
        std::function<void(bool dark, cart::CartLines lines, Money subtotal)> onCheckout;
        QString currency;
        double exchangeRate = 1.0;
        QString numberFormat;
    };
    // Resolves when the cart closes.
    virtual QCoro::Task<toolkit::PageResult> openCart(QWidget* context, CartSheet sheet) = 0;

    struct CheckoutSheet {
        cart::CartLines lines;
        Money totalAmount;   // the products' subtotal, no shipping
        std::optional<QString> accessToken;
        std::optional<signin::SessionUser> user;   // the signed-in user
        // Told once the purchase is done.
        std::function<void()> onOrderComplete;
        QString numberFormat;
    };
    // Resolves when the checkout closes.
    virtual QCoro::Task<toolkit::PageResult> openCheckout(QWidget* context, CheckoutSheet sheet) = 0;

    struct OrderSheet {
        qint64 orderId = 0;                       // an order the orders store holds
        QList<orders::SplitMember> splitFamily;   // as the list shows it (may be empty)
        // Told after every change made on the backend from the sheet.
        std::function<void()> onOrderUpdated;
        QString numberFormat;
    };
    // Opens the order's sheet on the root navigator at 0.92 of the window height (one tab per
    // order); does not wait for it. False when the store holds no such order.
    virtual bool openOrderDetails(QWidget* context, OrderSheet sheet) = 0;

    // The parts the order sheet takes from the delivery features (the auction, the drivers), once.
    virtual void installOrderSheetParts() = 0;
    // The Orders page's views over the shell and its display settings; onChanged is told when
    // their filters, hidden orders or request change. The caller owns them.
    virtual std::unique_ptr<OrdersPageViews> ordersViews(OrdersShell& shell, DisplaySettings& display,
                                                         std::function<void()> onChanged) = 0;

    // ---- sign-in ------------------------------------------------------------------------------
    struct RegistrationSheet {
        // A birth date as the date format in force writes it.
        std::function<QString(const QDate&)> formatDate;
    };
    // Both return at once.
    virtual void openRegistration(QWidget* context, RegistrationSheet sheet) = 0;
    virtual void openPasswordReset(QWidget* context) = 0;

    // ---- the account's sheets -------------------------------------------------------------------
    // The profile form over the user's record; resolves with what was saved, none when closed.
    virtual QCoro::Task<std::optional<profile::ProfileEdits>> openProfileEdit(QWidget* context, profile::UserProfile user) = 0;
    virtual QCoro::Task<void> openChangePassword(QWidget* context, QString accessToken) = 0;
    // The address book, at most heightShare of the window high.
    virtual QCoro::Task<void> openAddresses(QWidget* context, QString accessToken, double heightShare) = 0;
    virtual QCoro::Task<void> openGroups(QWidget* context, bool dark, QString displayName) = 0;

    // The second factor's sheets, unparented; the caller shows them.
    enum class TwoFactorStep { Manage, SetUp, Update, Disable };
    virtual QWidget* twoFactorSheet(AccountShell* shell, TwoFactorStep step) = 0;
    // True for the management sheet (the one a setup replaces).
    virtual bool isTwoFactorManagement(const QWidget* sheet) const = 0;
    // The password sheet of the account's deletion, and its busy look while the request runs.
    virtual QWidget* deleteAccountSheet(AccountShell* shell) = 0;
    virtual void setDeletionBusy(QWidget* sheet, bool busy) = 0;
    // The settings sheet of the display settings as they are now, and one setting's picker:
    // a tap runs onTap with the chosen value.
    virtual QWidget* settingsSheet(SettingsShell& shell, const DisplaySettings& display) = 0;
    virtual QWidget* settingsPicker(const QString& title, const QList<SettingsOption>& options,
                                    const QString& currentValue, std::function<void(QString)> onTap) = 0;

    // The payment sheets; each resolves when it closes.
    virtual QCoro::Task<void> openPaymentMethods(QWidget* context, std::function<void()> onAddMethod) = 0;
    virtual QCoro::Task<void> openAddPaymentMethod(QWidget* context, std::function<void()> onSaved) = 0;
    virtual QCoro::Task<void> openTransactionHistory(QWidget* context, QString numberFormat, double boxHeight) = 0;

    // ---- the account's end on this device ------------------------------------------------------
    // The shop's sheets close and the followed sellers are forgotten (never fails).
    virtual QCoro::Task<void> closeShopForSignOut(FavouritesStore* favourites) = 0;
    // The features' caches of the account go (the purchasing group's).
    virtual void forgetAccount() = 0;
    // The preference keys the account leaves behind that are not stored under its name, and the
    // assistant's conversation of that account.
    virtual QStringList accountPreferenceKeys(const QString& account) = 0;
    // The address the picture cache keeps a profile picture under.
    virtual QString profilePictureUrl(const QString& source) = 0;

    // ---- the sign-in flows over the home page's host; the caller owns them ---------------------
    virtual SessionFlows* sessionFlows(SignInHost* host, QObject* parent) = 0;
};

// The program's own screens behind SheetOpeners. A test that watches some of them derives from
// it and keeps the others.
class ProgramSheets : public SheetOpeners {
public:
    QWidget* homeFeedPage(FeedHost* host, QWidget* parent) override;
    QWidget* favouritesPage(FeedHost* host, QWidget* parent) override;
    QWidget* accountPage(AccountShell* shell, QWidget* parent) override;
    QWidget* messagesList(bool signedIn, bool dark, QWidget* parent) override;
    QCoro::Task<void> reloadMessages(QWidget* list) override;
    void followMessages(QWidget* page) override;
    bool renderPage(QWidget* page) override;

    QWidget* categorySheet(FeedHost* host) override;
    QWidget* incotermsSheet(FeedHost* host, QStringList available) override;
    QWidget* radiusSheet(FeedHost* host) override;
    void openProduct(QWidget* context, ProductSheet sheet) override;
    void setSellerProductOpener(std::function<void(const catalogue::ProductPtr&)> open) override;
    QCoro::Task<toolkit::PageResult> openCart(QWidget* context, CartSheet sheet) override;
    QCoro::Task<toolkit::PageResult> openCheckout(QWidget* context, CheckoutSheet sheet) override;
    bool openOrderDetails(QWidget* context, OrderSheet sheet) override;
    void installOrderSheetParts() override;
    std::unique_ptr<OrdersPageViews> ordersViews(OrdersShell& shell, DisplaySettings& display,
                                                 std::function<void()> onChanged) override;

    void openRegistration(QWidget* context, RegistrationSheet sheet) override;
    void openPasswordReset(QWidget* context) override;

    QCoro::Task<std::optional<profile::ProfileEdits>> openProfileEdit(QWidget* context, profile::UserProfile user) override;
    QCoro::Task<void> openChangePassword(QWidget* context, QString accessToken) override;
    QCoro::Task<void> openAddresses(QWidget* context, QString accessToken, double heightShare) override;
    QCoro::Task<void> openGroups(QWidget* context, bool dark, QString displayName) override;
    QWidget* twoFactorSheet(AccountShell* shell, TwoFactorStep step) override;
    bool isTwoFactorManagement(const QWidget* sheet) const override;
    QWidget* deleteAccountSheet(AccountShell* shell) override;
    void setDeletionBusy(QWidget* sheet, bool busy) override;
    QWidget* settingsSheet(SettingsShell& shell, const DisplaySettings& display) override;
    QWidget* settingsPicker(const QString& title, const QList<SettingsOption>& options, const QString& currentValue,
                            std::function<void(QString)> onTap) override;
    QCoro::Task<void> openPaymentMethods(QWidget* context, std::function<void()> onAddMethod) override;
    QCoro::Task<void> openAddPaymentMethod(QWidget* context, std::function<void()> onSaved) override;
    QCoro::Task<void> openTransactionHistory(QWidget* context, QString numberFormat, double boxHeight) override;

    QCoro::Task<void> closeShopForSignOut(FavouritesStore* favourites) override;
    void forgetAccount() override;
    QStringList accountPreferenceKeys(const QString& account) override;
    QString profilePictureUrl(const QString& source) override;
    SessionFlows* sessionFlows(SignInHost* host, QObject* parent) override;
};
