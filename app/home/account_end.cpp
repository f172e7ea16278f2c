// The end of an account on this device, as the home page holds it (account/account_data.h lists
// what else the account leaves behind).
#include "home/account_end.h"

#include <QDebug>
#include <QStringList>
#include <QTimer>

#include "orders/values/orders_store.h"
#include "services/account_scope.h"
#include "home/my_home_page.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "kit/nuvex_text_field.h"
#include "services/safe_prefs.h"
#include "sheet_openers.h"
#include "toolkit/image_loader.h"
#include "toolkit/page_stack.h"

namespace account_data {

namespace {

// Every sheet and page opened over the home page closes, with no result.
void closeOpenSheets(MyHomePageState* home) {
    GranivoDesktopSheetStackController::instance()->closeAll();
    if (home && home->page()) {
        if (toolkit::PageStack* root = toolkit::PageStack::rootOf(home->page())) {
            while (root->canPop())
                if (!root->pop())
                    break;
        }
    }
}

void clearHomeState(MyHomePageState* h) {
    // The session: every field but the sign-in flag, which the shell flips itself; one change.
    h->session.edit([](SignInSession& next) {
        const bool signedIn = next.isLoggedIn;
        next = SignInSession{};
        next.isLoggedIn = signedIn;
    });
    // Sheets are closed.
    h->isSheetOpen = false;
    h->isAddPaymentSheetOpen = false;
    h->isGroupsSheetOpen = false;
    // Cart, favourites and followed sellers.
    h->cart.clear();
    for (QTimer* timer : {h->cartCountDebounce, h->cartCountRetryTimer, h->followedUsersRetryTimer})
        if (timer)
            timer->stop();
    h->cartCountRetries = 0;
    h->favourites.clear();
    h->lastFollowedUsersLoad.reset();
    // Orders, their statistics, payment methods and transactions. The hidden orders of the
    // account stay stored under its name; the in-memory set is the account's own.
    OrdersStore::instance()->discardRequest();
    OrdersStore::instance()->setHidden({});
    h->payments.clear();
    h->ordersPage->resetFilters();
    // The home's search, filters, radius and sort were the account's choice: the next user (or
    // nobody) starts from the defaults.
    h->feedState().searchQuery.clear();
    h->feedState().hasSearchText = false;
    if (h->searchController)
        h->searchController->setText(QString());
    h->feedState().clearCategories();
    h->feedState().selectedIncoterms.clear();
    h->feedState().sortOption = QStringLiteral("name_asc");
    h->setRadiusKm(50.0);
    h->filterProducts();
}

} // namespace

QCoro::Task<void> endAccount(MyHomePageState* home) {
    QPointer<MyHomePageState> self(home);
    // The shop's own sheets and the followed sellers first: they read the account while open.
    co_await SheetOpeners::standard().closeShopForSignOut(&home->favourites);
    if (!self)
        co_return;
    closeOpenSheets(home);
    // The account's profile pictures leave the picture cache, in memory and on disk.
    for (const std::optional<QString>& source : {home->session->userProfileImage,
                                                 home->resolveCurrentUserProfileImage()})
        if (source && !source->isEmpty())
            ImageLoader::instance()->forget(SheetOpeners::standard().profilePictureUrl(*source));
    // Group cache and grace period, then what other screens registered (their open sheets'
    // data, the assistant page); the generation changes, so late answers are dropped.
    SheetOpeners::standard().forgetAccount();
    const QString account = AccountScope::current();
    AccountScope::end();
    if (self) {
        {
            MyHomePageState::HeldSession held(self);   // told with the rest, once
            clearHomeState(self);
        }
        emit self->changed();
    }
    try {
        if (PrefsStore* store = co_await SafePrefs::getInstance()) {
            // The account's keys and its conversation with the assistant (questions it asked here).
            for (const QString& key : SheetOpeners::standard().accountPreferenceKeys(account))
                co_await store->remove(key);
            // The follow marks of single sellers.
            for (const QString& key : store->getKeys())
                if (key.startsWith(QLatin1String("following_")))
                    co_await store->remove(key);
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Stored account data not removed:" << e.what();
    }
    qDebug().noquote() << "🗑️ Account data of this session cleared";
}

} // namespace account_data
