// The program's own screens behind SheetOpeners: the one place outside the features that
// includes them for the home page.

#include "sheet_openers.h"

#include "account/account_data.h"
#include "account/account_page.h"
#include "account/account_sheets.h"
#include "account/settings_sheet.h"
#include "auction/auction_section.h"
#include "cart/cart_modal.h"
#include "checkout/checkout_modal.h"
#include "drivers/driver_find_panel.h"
#include "feed/category_sheet.h"
#include "feed/delivery_term_sheets.h"
#include "feed/favourites_page.h"
#include "feed/home_feed_page.h"
#include "feed/shop_sign_out.h"
#include "messaging/assistant_chat_page.h"
#include "messaging/message_notices.h"
#include "messaging/messages_page.h"
#include "order_details/order_details_modal.h"
#include "orders/orders_page.h"
#include "orders/orders_views.h"
#include "orders/values/orders_store.h"
#include "payments/add_payment_method_sheet.h"
#include "payments/payment_methods_modal.h"
#include "payments/transaction_history_modal.h"
#include "product/product_details_modal.h"
#include "product/seller_profile_sheet.h"
#include "profile/address_book_modal.h"
#include "profile/change_password_modal.h"
#include "profile/group_modal.h"
#include "profile/profile_edit_modal.h"
#include "signin/password_reset_modal.h"
#include "signin/registration_wizard.h"
#include "signin/session_flows.h"

namespace {

// The product sheet is built apart from the seller sheet; its seller row opens the profile
// through this hook, installed with the program's sheets.
const bool sellerProfileOpenerInstalled = [] {
    // This runs while the program's static objects are being initialised, normally before main(),
    // so the setter must do no more than store the function: no application object can be counted
    // on yet, nor the statics of other source files.
    ProductDetailsModal::setSellerProfileOpener([](QWidget* context, const QString& sellerId, const QString& sellerName) {
        // The sheet's task is handed to a small coroutine that awaits it and drops the result, so
        // the hook returns without waiting for the sheet to close. The task is a parameter because
        // parameters are kept in the coroutine's frame; a capture would be destroyed with the
        // lambda at the end of this statement, while the coroutine may still be suspended.
        [](QCoro::Task<toolkit::PageResult> sheet) -> QCoro::Task<void> { co_await std::move(sheet); }(
            SellerProfileModal::show(context, sellerId, sellerName));
    });
    // The value carries no information; it gives the namespace-scope constant something to be
    // initialised with, which is what makes the lambda run.
    return true;
}();

// Not owned. While it is null, standard() answers with the program's own sheets.
SheetOpeners* g_replacement = nullptr;

}  // namespace

// The choice is made anew on each call, so a reference kept from before a replacement still leads
// to the earlier object. The program's sheets are created by the first call, even when a
// replacement is already set.
SheetOpeners& SheetOpeners::standard() {
    static ProgramSheets sheets;
    return g_replacement ? *g_replacement : sheets;
}

// The object must stay alive until another call takes it out again; passing nullptr brings the
// program's own sheets back. The previous replacement is neither returned nor deleted.
void SheetOpeners::replaceForTesting(SheetOpeners* sheets) { g_replacement = sheets; }

// ---- pages --------------------------------------------------------------------------------------

QWidget* ProgramSheets::homeFeedPage(FeedHost* host, QWidget* parent) { return new HomeFeedPage(host, parent); }

QWidget* ProgramSheets::favouritesPage(FeedHost* host, QWidget* parent) { return new FavouritesPage(host, parent); }

QWidget* ProgramSheets::accountPage(AccountShell* shell, QWidget* parent) { return new AccountPage(shell, parent); }

QWidget* ProgramSheets::messagesList(bool signedIn, bool dark, QWidget* parent) {
    return buildMessagesPage(signedIn, dark, parent);
}

QCoro::Task<void> ProgramSheets::reloadMessages(QWidget* list) {
    // A null pointer or a widget of another class fails the cast, and the task then completes
    // without loading anything. The widget is not touched here after the wait.
    if (auto* conversations = qobject_cast<ChatOverviewPageState*>(list))
        co_await conversations->loadConversations();
}

// No pointer to the notices is kept, so this class cannot stop them later, and a second call for
// the same page creates a second object.
void ProgramSheets::followMessages(QWidget* page) { new MessageNotices(page); }

// Finds the page's class by trying the casts in turn and renders the first match. Null or a widget
// of another class gives false, which tells the caller that nothing was rendered; a new kind of
// page needs its own branch here.
bool ProgramSheets::renderPage(QWidget* page) {
    if (auto* home = qobject_cast<HomeFeedPage*>(page))
        home->render();
    else if (auto* favourites = qobject_cast<FavouritesPage*>(page))
        favourites->render();
    else if (auto* orders = qobject_cast<OrdersPage*>(page))
        orders->renderNow();
    else if (auto* account = qobject_cast<AccountPage*>(page))
        account->render();
    else
        return false;
    return true;
}

// ---- the feed and the shop ----------------------------------------------------------------------

QWidget* ProgramSheets::categorySheet(FeedHost* host) { return new CategorySheet(host); }

QWidget* ProgramSheets::incotermsSheet(FeedHost* host, QStringList available) {
    return new IncotermsSheet(host, std::move(available));
}

QWidget* ProgramSheets::radiusSheet(FeedHost* host) { return new RadiusSheet(host); }

void ProgramSheets::openProduct(QWidget* context, ProductSheet sheet) {
    // The sheet's fields are carried over one by one, so a field added to ProductSheet reaches the
    // modal only when it is also copied here. The sheet is this function's own copy, which is why
    // its callbacks and values can be moved out.
    ProductDetailsModalParams params;
    params.product = std::move(sheet.product);
    params.onFavoriteToggle = std::move(sheet.onFavoriteToggle);
    params.onShowMessage = std::move(sheet.onShowMessage);
    params.onCartChanged = std::move(sheet.onCartChanged);
    params.favoriteIds = std::move(sheet.favoriteIds);
    params.isLoggedIn = sheet.isLoggedIn;
    params.numberFormat = std::move(sheet.numberFormat);
    ProductDetailsModal::open(context, std::move(params));
}

void ProgramSheets::setSellerProductOpener(std::function<void(const catalogue::ProductPtr&)> open) {
    // An empty function has to be passed on as empty. Wrapped in the lambda below it would look
    // like a set opener, and calling it would throw std::bad_function_call.
    if (!open) {
        SellerProfileModal::setPageProductOpener({});
        return;
    }
    // The modal's opener also receives a widget, which is dropped here because the caller's
    // function takes just the product.
    SellerProfileModal::setPageProductOpener(
        [open = std::move(open)](QWidget*, const catalogue::ProductPtr& product) { open(product); });
}

// Defined on SheetOpeners itself rather than on ProgramSheets, and read from CartModal so that the
// key is spelled in one place.
QString SheetOpeners::cartRecordKey() { return CartModal::recordKey(); }

QCoro::Task<toolkit::PageResult> ProgramSheets::openCart(QWidget* context, CartSheet sheet) {
    // Designated initialisers must follow the order in which CartModal declares its fields. This
    // function is no coroutine: its sheet parameter ends with the call, not with the closing of
    // the cart, so the contents are moved into the modal and the modal's task is returned
    // directly.
    return CartModal::open(context, CartModal{
                                        .onShowMessage = std::move(sheet.onShowMessage),
                                        .onCartChanged = std::move(sheet.onCartChanged),
                                        .onCheckout = std::move(sheet.onCheckout),
                                        .currency = std::move(sheet.currency),
                                        .exchangeRate = sheet.exchangeRate,
                                        .numberFormat = std::move(sheet.numberFormat),
                                    });
}

QCoro::Task<toolkit::PageResult> ProgramSheets::openCheckout(QWidget* context, CheckoutSheet sheet) {
    // The total is passed on as given and is not added up from the lines here, so the caller must
    // keep the two in agreement.
    return CheckoutModal::open(context, CheckoutModal{
                                            .lines = std::move(sheet.lines),
                                            .totalAmount = sheet.totalAmount,
                                            .accessToken = std::move(sheet.accessToken),
                                            .user = std::move(sheet.user),
                                            .onOrderComplete = std::move(sheet.onOrderComplete),
                                            .numberFormat = std::move(sheet.numberFormat),
                                        });
}

bool ProgramSheets::openOrderDetails(QWidget* context, OrderSheet sheet) {
    // The order is looked up in the store by its id and no request is sent for it. An id the store
    // does not hold gives false and opens nothing.
    std::optional<orders::OrderRecord> order = OrdersStore::instance()->order(sheet.orderId);
    if (!order)
        return false;
    // Awaited by a coroutine of its own, as with the seller profile above: the function returns at
    // once, and the task lives on in that coroutine's frame. The order found is moved into the
    // modal, so the local optional must not be read afterwards.
    [](QCoro::Task<toolkit::PageResult> shown) -> QCoro::Task<void> { co_await std::move(shown); }(
        OrderDetailsModal::open(context, OrderDetailsModal{.order = std::move(*order),
                                                           .splitFamily = std::move(sheet.splitFamily),
                                                           .onOrderUpdated = std::move(sheet.onOrderUpdated),
                                                           .numberFormat = std::move(sheet.numberFormat)}));
    // True means that the sheet was opened, not that it has been closed or that the order was
    // changed.
    return true;
}

std::unique_ptr<OrdersPageViews> ProgramSheets::ordersViews(OrdersShell& shell, DisplaySettings& display,
                                                            std::function<void()> onChanged) {
    auto views = std::make_unique<OrdersViews>(shell, display);
    // The views are both sender and context of the connection, so it ends when they are deleted.
    // Until then onChanged may be called, and whatever it captures must stay valid that long.
    QObject::connect(views.get(), &OrdersViews::changed, views.get(), std::move(onChanged));
    // The pointer is converted to the base class here, so the views are later deleted through
    // OrdersPageViews, which needs a virtual destructor for that.
    return views;
}

// Unlike the seller profile hook at the top, these two parts are not installed at program start
// but when this is called.
void ProgramSheets::installOrderSheetParts() {
    AuctionSection::install();
    DriverFindPanel::install();
}

// ---- sign-in ------------------------------------------------------------------------------------

void ProgramSheets::openRegistration(QWidget* context, RegistrationSheet sheet) {
    RegistrationWizardModal::open(context, {.formatDate = std::move(sheet.formatDate)});
}

void ProgramSheets::openPasswordReset(QWidget* context) { PasswordResetModal::open(context); }

// ---- the account's sheets -----------------------------------------------------------------------

QCoro::Task<std::optional<profile::ProfileEdits>> ProgramSheets::openProfileEdit(QWidget* context, profile::UserProfile user) {
    return ProfileEditModal::open(context, std::move(user));
}

QCoro::Task<void> ProgramSheets::openChangePassword(QWidget* context, QString accessToken) {
    return ChangePasswordModal::open(context, std::move(accessToken));
}

QCoro::Task<void> ProgramSheets::openAddresses(QWidget* context, QString accessToken, double heightShare) {
    return AddressesModal::open(context, std::move(accessToken), heightShare);
}

QCoro::Task<void> ProgramSheets::openGroups(QWidget* context, bool dark, QString displayName) {
    return GroupsModal::open(context, dark, std::move(displayName));
}

// Setting up and updating share one sheet class and differ in its flag: SetUp passes false, Update
// passes true. Managing and disabling have classes of their own.
QWidget* ProgramSheets::twoFactorSheet(AccountShell* shell, TwoFactorStep step) {
    switch (step) {
    case TwoFactorStep::Manage: return new TwoFactorManagementSheet(shell);
    case TwoFactorStep::SetUp: return new TwoFactorSetupSheet(shell, false);
    case TwoFactorStep::Update: return new TwoFactorSetupSheet(shell, true);
    case TwoFactorStep::Disable: return new DisableTwoFactorSheet(shell);
    }
    // Reached by a step without a case above. Leaving out a default label lets compilers warn when
    // a new step is not handled, and callers get nullptr for it.
    return nullptr;
}

// Goes by the widget's actual class, so it recognises the sheet made for TwoFactorStep::Manage;
// null gives false.
bool ProgramSheets::isTwoFactorManagement(const QWidget* sheet) const {
    return qobject_cast<const TwoFactorManagementSheet*>(sheet) != nullptr;
}

QWidget* ProgramSheets::deleteAccountSheet(AccountShell* shell) { return new DeleteAccountSheet(shell); }

void ProgramSheets::setDeletionBusy(QWidget* sheet, bool busy) {
    // A null pointer or a sheet of another class is ignored without a message.
    if (auto* deletion = qobject_cast<DeleteAccountSheet*>(sheet))
        deletion->setBusy(busy);
}

QWidget* ProgramSheets::settingsSheet(SettingsShell& shell, const DisplaySettings& display) {
    return new SettingsSheet(shell, display);
}

QWidget* ProgramSheets::settingsPicker(const QString& title, const QList<SettingsOption>& options,
                                       const QString& currentValue, std::function<void(QString)> onTap) {
    return new SettingsPickerSheet(title, options, currentValue, std::move(onTap));
}

QCoro::Task<void> ProgramSheets::openPaymentMethods(QWidget* context, std::function<void()> onAddMethod) {
    return PaymentMethodsModal::open(context, std::move(onAddMethod));
}

QCoro::Task<void> ProgramSheets::openAddPaymentMethod(QWidget* context, std::function<void()> onSaved) {
    return AddPaymentMethodSheet::open(context, std::move(onSaved));
}

QCoro::Task<void> ProgramSheets::openTransactionHistory(QWidget* context, QString numberFormat, double boxHeight) {
    return TransactionHistoryModal::open(context, std::move(numberFormat), boxHeight);
}

// ---- the account's end --------------------------------------------------------------------------

QCoro::Task<void> ProgramSheets::closeShopForSignOut(FavouritesStore* favourites) {
    return shop::clearForSignOut(favourites);
}

// Called on the class, so it needs no open groups sheet.
void ProgramSheets::forgetAccount() { GroupsModalState::forgetAccount(); }

// Collects the keys and removes nothing itself. The keys that do not depend on the account come
// first; the assistant chat's history key follows when there is one for this account, so the list
// is longer by at most one entry.
QStringList ProgramSheets::accountPreferenceKeys(const QString& account) {
    QStringList keys = account_data::unkeyedPreferenceKeys();
    if (const std::optional<QString> history = ZentoChatPageState::historyKeyFor(account))
        keys << *history;
    return keys;
}

QString ProgramSheets::profilePictureUrl(const QString& source) {
    // The source is resolved against the backend's origin, and of the result only the address is
    // handed on.
    return account_picture::resolve(source, account_picture::backendOrigin()).url;
}

// ---- the sign-in flows --------------------------------------------------------------------------

SessionFlows* ProgramSheets::sessionFlows(SignInHost* host, QObject* parent) { return new SignInFlow(host, parent); }
