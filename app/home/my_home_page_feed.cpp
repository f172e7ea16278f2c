// The home feed's operations on the home page state: search, refresh, the data-URL picture cache
// and the seller name of the favourites page.

#include <QDebug>
#include <QRegularExpression>
#include <QTimer>

#include "kit/nuvex_text_field.h"
#include "l10n/app_localizations.h"
#include "home/my_home_page.h"
#include "services/record_readers.h"
#include "services/waiting.h"
#include "sheet_openers.h"

// Carries the feed's user actions into the page state and hands the page widgets their pictures
// and seller names. Typed text goes into m_feed at once, while the filtering waits for a pause;
// clearing the search filters immediately. A refresh loads products first and then, for a
// logged-in user, the cart count and the favourites, one after another. Decoded data-URL pictures
// are kept in a map plus an order list, which must hold the same keys for eviction to work.
QWidget* MyHomePageState::buildHomePage(bool dark, QWidget* parent) {
    Q_UNUSED(dark)   // the page takes its colours from the theme where it is placed
    return SheetOpeners::standard().homeFeedPage(this, parent);
}

QWidget* MyHomePageState::buildFavouritesPage(bool dark, QWidget* parent) {
    Q_UNUSED(dark)
    return SheetOpeners::standard().favouritesPage(this, parent);
}

QObject* MyHomePageState::languageContext() const { return m_page; }

void MyHomePageState::showFavouritesSegment(int segment) {
    favouritesSegment = segment;
    emit changed(Change::Favourites);
    // The device's copy is requested before the server's, so sellers can appear even when the
    // server load is turned away by its ten-second limit.
    if (segment == 1) {
        loadFollowedUsersFromPrefs();
        loadFollowedUsersFromServer();
    }
}

void MyHomePageState::onSearchChanged(const QString& text) {
    // Stored before the timer runs, so a filterProducts() call from elsewhere already uses the new
    // text.
    m_feed.searchQuery = text;
    m_feed.hasSearchText = !text.isEmpty();
    m_feed.notifyChanged();
    // Typing filters once it pauses: a burst of keys costs one pass over the catalogue.
    if (!searchDebounce) {
        searchDebounce = new QTimer(this);
        searchDebounce->setSingleShot(true);
        connect(searchDebounce, &QTimer::timeout, this, [this] {
            if (mounted())
                filterProducts();
        });
    }
    // Starting a running timer restarts it, so each key pushes the filtering back.
    searchDebounce->start(scaledMs(searchDebounceMs));
}

void MyHomePageState::clearSearch() {
    if (searchController)
        searchController->clear();
    m_feed.searchQuery.clear();
    m_feed.hasSearchText = false;
    m_feed.notifyChanged();
    // Runs without the typing delay and stops a search timer still pending.
    filterProducts();
}

QCoro::Task<void> MyHomePageState::refreshHomePage() {
    if (productsRetryTimer)
        productsRetryTimer->stop();
    lastProductsLoad.reset();
    QPointer<MyHomePageState> self = this;
    co_await loadProducts(true);
    if (!self || !self->session->isLoggedIn)
        co_return;
    // A failed cart count must not keep the favourites from loading, so the handler lets through
    // only what rethrowIfCancelled() throws again.
    try {
        co_await loadCartCount();
    } catch (...) {
        waiting::rethrowIfCancelled();
    }
    if (!self)
        co_return;
    try {
        co_await loadFavoritesFromServer();
    } catch (...) {
        waiting::rethrowIfCancelled();
    }
}

std::optional<QByteArray> MyHomePageState::decodeDataImageCached(const QString& source) {
    if (dataImageCache.isEmpty())
        dataImageCacheOrder.clear();   // emptied at disposal
    const auto hit = dataImageCache.constFind(source);
    if (hit != dataImageCache.constEnd()) {
        // Moving a hit to the end keeps the least recently used picture at the front, where
        // eviction takes it.
        dataImageCacheOrder.removeOne(source);
        dataImageCacheOrder.append(source);
        return *hit;
    }
    // Everything after the first comma is the payload. No comma, or nothing behind it, gives
    // nullopt.
    const qsizetype comma = source.indexOf(QLatin1Char(','));
    if (comma < 0 || comma == source.size() - 1)
        return std::nullopt;
    QString payload = source.mid(comma + 1);
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    // The strict decoding below would reject line breaks inside the payload.
    payload.remove(whitespace);
    if (payload.isEmpty())
        return std::nullopt;
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Failures are not kept: the next draw tries again.
    if (!decoded)
        return std::nullopt;
    dataImageCache.insert(source, *decoded);
    dataImageCacheOrder.removeOne(source);
    dataImageCacheOrder.append(source);
    // The limit counts pictures, not bytes. With a limit of 2, storing A and B, reading A and then
    // storing C removes B.
    while (dataImageCacheOrder.size() > dataImageCacheLimit)
        dataImageCache.remove(dataImageCacheOrder.takeFirst());
    return *decoded;
}

QString MyHomePageState::getSellerName(const catalogue::Product& product) const {
    if (!product.sellerName.isEmpty())
        return product.sellerName;
    return AppLocalizations::of(m_page).unknownSeller();
}
