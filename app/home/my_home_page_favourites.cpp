// Favourite products and followed sellers, mirrored in the preferences store for offline use.

#include <QDebug>
#include <QTimer>

#include "l10n/app_localizations.h"
#include "home/my_home_page.h"
#include "services/action_answer.h"
#include "services/favourite_replies.h"
#include "services/api_service.h"
#include "services/failure_text.h"
#include "services/device_storage.h"
#include "services/record_readers.h"
#include "services/safe_prefs.h"

namespace {
// Product ids are kept under this key as decimal strings. saveFavoritesToPrefs() writes them and
// loadFavoritesFromPrefs() parses them back, so both must keep to the same format.
const QString kFavoriteProducts = QStringLiteral("favorite_products");
const QString kFollowedUsers = QStringLiteral("followed_users");

// Works on the failure's text, not on a status code. In loadFollowedUsersFromServer() a match
// schedules a later retry instead of falling back to the stored list.
bool isRateLimit(const QString& text) {
    return text.contains(QLatin1String("429")) || text.contains(QLatin1String("Too many requests"), Qt::CaseInsensitive);
}

// Sends the single toggle request so that the server ends up holding `wanted`, as far as its
// answers tell: a 409 on adding means it already holds the product, and an answer whose
// isFavorite differs means the server was out of step, so one more toggle puts it right.
QCoro::Task<void> sendFavoriteState(qint64 productId, bool wanted) {
    ActionAnswer answer;
    try {
        answer = co_await favourites::sendFavourite(productId, wanted);
    } catch (const ApiException& e) {
        // The add answer for a product the server already holds (409).
        if (wanted && (e.text().contains(QLatin1String("bereits")) || e.text().contains(QLatin1String("already"), Qt::CaseInsensitive)))
            co_return;
        // Other refusals go on to toggleFavorite(), which undoes the change on screen.
        throw;
    }
    // An answer without isFavorite counts as agreement; only an explicit contradiction goes
    // further.
    if (!answer.isFavorite || *answer.isFavorite == wanted)
        co_return;
    qDebug().noquote() << "🔁 Favourite" << productId << "was out of step on the server; toggling once more";
    const ActionAnswer again = co_await favourites::sendFavourite(productId, true);
    if (again.isFavorite && *again.isFavorite != wanted)
        throw ApiException(QStringLiteral("Favourite state did not change"));
}
} // namespace

// Changes the page first and asks the server afterwards, restoring the old state on failure. For a
// product that is not yet a favourite, wasFavorite is false and wanted is true; if the request
// throws, the entry is set back to false and the error banner shows.
QCoro::Task<void> MyHomePageState::toggleFavorite(qint64 productId) {
    const AppLocalizations& l10n = AppLocalizations::of(m_page);
    if (!session->isLoggedIn) {
        showBottomMessage(l10n.pleaseLoginToFollow(), true);
        co_return;
    }
    const bool wasFavorite = favourites.isFavourite(productId);
    const bool wanted = !wasFavorite;
    favourites.setFavourite(productId, wanted);

    // The state object can be destroyed during any co_await below, so self is tested after each
    // one before a member is touched.
    QPointer<MyHomePageState> self = this;
    bool sent = false;
    std::exception_ptr failure;
    try {
        // Without a token the server cannot be told: that is no success.
        if (!ApiService::hasToken())
            throw ApiException(QStringLiteral("Not logged in"));
        // Skip the request when the server already holds what the user asked for.
        if (favourites.serverHolds(productId) != wanted) {
            // Recorded before the request is awaited, so a second tap made meanwhile is compared
            // with the state being asked for, not with the old one.
            favourites.setServerHolds(productId, wanted);
            sent = true;
            co_await sendFavoriteState(productId, wanted);
        }
        // Tests only self, not mounted(): the accepted change is still stored when the page is no
        // longer showing. Just the banner further down needs a mounted page.
        if (!self)
            co_return;
        co_await saveFavoritesToPrefs();
        if (!self || !self->mounted())
            co_return;
        showBottomMessage(wasFavorite ? AppLocalizations::of(m_page).removedFromFavorites()
                                      : AppLocalizations::of(m_page).addedToFavorites());
        co_return;
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Error updating favourite" << productId << ":" << printableFailure(e);
        failure = std::current_exception();
        // Only a request that was really started makes the server record doubtful. A missing token
        // throws while sent is still false and leaves the record alone. Keeping the wanted value
        // after a failure would make the next attempt skip its request.
        if (self && sent)
            favourites.forgetServer(productId);   // unknown again
    }
    if (!self)
        co_return;
    favourites.setFavourite(productId, wasFavorite);
    showBottomMessage(failureNotice(AppLocalizations::of(m_page).errorUpdatingFavorites(), failure), true);
}

void MyHomePageState::onFavoriteToggleFromModal(qint64 productId) {
    // The product sheet has already told the server.
    const bool nowFavorite = !favourites.isFavourite(productId);
    // The server record and the page's own entry move together, so a later toggleFavorite() sees a
    // difference and sends its request.
    favourites.setServerHolds(productId, nowFavorite);
    favourites.setFavourite(productId, nowFavorite);
    saveFavoritesToPrefs();
    // Rebuilds the feed list, which also puts the visible product count back to 20 and stops a
    // pending search timer.
    filterProducts();
}

// Throws when the store is missing or refuses the write. toggleFavorite() and
// loadFavoritesFromServer() await it inside their try blocks, so a failed write takes the same
// path there as a failed request.
QCoro::Task<void> MyHomePageState::saveFavoritesToPrefs() {
    // The ids are copied out before the first co_await. After that no member is used, which is why
    // this coroutine needs no QPointer to the state.
    QStringList texts;
    for (qint64 id : favourites.productIds())
        texts << QString::number(id);
    PrefsStore* store = co_await SafePrefs::getInstance();
    if (!store)
        throw std::runtime_error("preferences store not available");
    if (!co_await store->setStringList(kFavoriteProducts, texts))
        throw std::runtime_error("favourites not stored");
}

QCoro::Task<void> MyHomePageState::loadFavoritesFromServer() {
    if (!ApiService::hasToken())
        co_return;
    QPointer<MyHomePageState> self = this;
    try {
        const std::optional<QList<qint64>> ids = co_await favourites::fetchFavouriteIds();
        if (!self)
            co_return;
        // A reply without a usable list is turned into a failure, so it leads to the stored copy
        // and not to an emptied list.
        if (!ids)
            throw ApiException(QStringLiteral("Invalid response from favorites API"));
        // Both records take the same ids. With 3 and 8 from the server, a tap on 8 wants false
        // while the server record says it is held, so a request goes out.
        favourites.setServerHoldsExactly(*ids);
        favourites.replaceProducts(*ids);
        co_await saveFavoritesToPrefs();
        co_return;
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Favourites not synced:" << printableFailure(e);
    }
    if (!self)
        co_return;
    // Placed after the handler because C++ does not allow co_await inside a catch block.
    co_await loadFavoritesFromPrefs();
    if (self && self->mounted())
        showBottomMessage(AppLocalizations::of(m_page).couldNotSyncFavoritesUsingOfflineData(), true);
}

QCoro::Task<void> MyHomePageState::loadFavoritesFromPrefs() {
    QPointer<MyHomePageState> self = this;
    try {
        PrefsStore* store = co_await SafePrefs::getInstance();
        if (!self || !store)
            co_return;
        QList<qint64> ids;
        // A key that was never written reads as an empty list, and the favourites are then
        // replaced by nothing.
        for (const QString& text : store->getStringList(kFavoriteProducts).value_or(QStringList{})) {
            bool ok = false;
            const qint64 id = text.toLongLong(&ok);
            if (!ok) {
                qDebug().noquote() << "⚠️ Stored favourites unreadable; kept as they were";
                // One bad entry gives up the whole load. With "12", "x", "15" the loop stops at
                // "x" and replaceProducts() is not reached, so no partial list appears.
                co_return;
            }
            ids.append(id);
        }
        favourites.replaceProducts(ids);
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Stored favourites not loaded:" << e.what();
    }
}

QCoro::Task<void> MyHomePageState::loadFollowedUsersFromServer() {
    const QDateTime started = now();
    // Less than ten seconds since the last start means no request: after 4,200 ms the call returns
    // and logs 4 s, while at exactly 10,000 ms it goes on.
    if (lastFollowedUsersLoad && lastFollowedUsersLoad->msecsTo(started) < 10'000) {
        qDebug().noquote() << "⏳ Followed users rate limited: last load was" << lastFollowedUsersLoad->msecsTo(started) / 1000
                           << "s ago";
        co_return;
    }
    for (QTimer* timer : {followedUsersRetryTimer, productsRetryTimer})
        if (timer)
            timer->stop();
    if (isLoadingFollowedUsers) {
        qDebug().noquote() << "⏳ Already loading followed users, skipping duplicate request";
        co_return;
    }
    // Stamped at the start, not on success, so failed attempts also count towards the ten seconds.
    lastFollowedUsersLoad = started;
    isLoadingFollowedUsers = true;
    emit changed(Change::Favourites);

    QPointer<MyHomePageState> self = this;
    // Two minutes is well past the ten-second limit above, so the retry is not turned away by it.
    // The token is checked again on firing because the user may have logged out by then.
    const auto scheduleRetry = [this] {
        startRetryTimer(followedUsersRetryTimer, 120'000, [this] {
            if (mounted() && ApiService::hasToken())
                loadFollowedUsersFromServer();
        });
    };
    // Handlers only set this flag, as they cannot co_await; the stored list is read once, after
    // the try block.
    bool fallBackToPrefs = false;
    try {
        if (!ApiService::hasToken()) {
            fallBackToPrefs = true;
        } else {
            const QString me = (co_await DeviceStorage::getString(QStringLiteral("stored_username"))).value_or(QString());
            if (!self)
                co_return;
            QString failure;
            std::optional<QList<favourites::FollowedSeller>> sellers;
            bool failed = false;
            // This inner try keeps a failed fetch apart from failures in the steps around it,
            // since only here does a "404" leave the current list as it is.
            try {
                sellers = co_await favourites::fetchFollowedSellers();
            } catch (const std::exception& e) {
                failed = true;
                failure = printableFailure(e);
            }
            if (!self)
                co_return;
            if (failed) {
                qDebug().noquote() << "⚠️ Followed users not loaded:" << failure;
                // Three outcomes: a rate limit keeps the list and schedules a retry, a 404 keeps
                // it without a retry, and other failures load the device's copy.
                if (isRateLimit(failure))
                    scheduleRetry();
                else if (!failure.contains(QLatin1String("404")) && !failure.contains(QLatin1String("Not Found")))
                    fallBackToPrefs = true;
            } else if (sellers) {
                // The user's own account is left out of the followed sellers. If no stored
                // username exists, me is empty and only entries with an empty username are
                // dropped.
                QList<favourites::FollowedSeller> kept;
                for (const favourites::FollowedSeller& seller : std::as_const(*sellers))
                    if (seller.username != me)
                        kept.append(seller);
                favourites.replaceSellers(kept);
                co_await saveFollowedUsersToPrefs();
            }
        }
    } catch (const std::exception& e) {
        const QString failure = printableFailure(e);
        qDebug().noquote() << "⚠️ Followed users load failed:" << failure;
        if (isRateLimit(failure))
            scheduleRetry();
        else
            fallBackToPrefs = true;
    }
    if (!self)
        co_return;
    if (fallBackToPrefs)
        co_await loadFollowedUsersFromPrefs();
    if (self && self->mounted()) {
        // Overlapping calls are turned away until this is cleared, so it comes last, after a
        // possible fallback has finished.
        isLoadingFollowedUsers = false;
        emit changed(Change::Favourites);
    }
}

QCoro::Task<void> MyHomePageState::loadFollowedUsersFromPrefs() { co_await favourites.loadSellersFromDevice(); }

// Unlike saveFavoritesToPrefs(), a missing store or refused write is passed over without an
// exception.
QCoro::Task<void> MyHomePageState::saveFollowedUsersToPrefs() {
    const QStringList texts = favourites::storedSellerTexts(favourites.sellers());
    PrefsStore* store = co_await SafePrefs::getInstance();
    if (store)
        co_await store->setStringList(kFollowedUsers, texts);
}

// Takes the seller by value because the coroutine still needs it after the caller's copy may be
// gone. Unlike toggleFavorite(), it changes the list only once the server has confirmed.
QCoro::Task<void> MyHomePageState::unfollowSeller(favourites::FollowedSeller seller) {
    const QString username = seller.username;
    if (username.isEmpty())
        co_return;
    QPointer<MyHomePageState> self = this;
    bool confirmed = false;
    std::exception_ptr failure;
    try {
        const ActionAnswer answer = co_await favourites::unfollow(username);
        confirmed = answer.succeeded;
        // A reply that arrives but reports no success is thrown, so it reaches the same banner as
        // a failed request.
        if (!confirmed)
            throw ApiException(answer.sentence, 200, !answer.sentence.isEmpty());
    } catch (const std::exception& e) {
        // Not shown as done: the server may still list the seller.
        qDebug().noquote() << "❌ Unfollow failed:" << printableFailure(e);
        failure = std::current_exception();
    }
    if (!self || !self->mounted())
        co_return;
    if (!confirmed) {
        showBottomMessage(failureNotice(AppLocalizations::of(m_page).failedToUnfollowUser(), failure), true);
        co_return;
    }
    favourites.removeSeller(username);
    co_await saveFollowedUsersToPrefs();
    // Each seller also has a key of its own, such as "following_shop7" for the username shop7.
    // Only locals are used here, so it is removed even if the page has gone meanwhile.
    if (PrefsStore* store = co_await SafePrefs::getInstance())
        co_await store->remove(QStringLiteral("following_") + username);
    if (!self || !self->mounted())
        co_return;
    showBottomMessage(QStringLiteral("Unfollowed ") + seller.shownName());
}
