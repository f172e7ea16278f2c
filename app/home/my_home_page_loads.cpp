// The home page's loads: the cart count and the product catalogue with its preprocessing.

#include <cmath>

#include <QDebug>
#include <QTimer>

#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "services/account_scope.h"
#include "home/my_home_page.h"
#include "services/api_service.h"
#include "services/catalogue_reply.h"
#include "services/home_api.h"
#include "services/record_readers.h"
#include "services/safe_prefs.h"
#include "services/waiting.h"

namespace {
const QString kCachedCartCount = QStringLiteral("cached_cart_count");

bool isRateLimit(const QString& text) {
    return text.contains(QLatin1String("429")) || text.contains(QLatin1String("Too many requests"), Qt::CaseInsensitive);
}

// The signed-in user's own products in a catalogue: by user name, by the e-mail's local part, or by
// seller id given as text.
int ownProductCount(const catalogue::ProductList& catalogue, const QString& userName, const QString& userEmail,
                    const signin::SessionUser& currentUser) {
    const QString localPart = userEmail.section(QLatin1Char('@'), 0, 0);
    int count = 0;
    for (const catalogue::ProductPtr& product : catalogue) {
        const bool byName = product->usernameText && (*product->usernameText == userName || *product->usernameText == localPart);
        bool bySeller = false;
        if (!currentUser.idText)
            bySeller = product->sellerIdAbsent;
        else
            bySeller = product->sellerIdText && *product->sellerIdText == *currentUser.idText;
        if (byName || bySeller)
            ++count;
    }
    return count;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Cart count

QCoro::Task<void> MyHomePageState::loadCartCount() {
    QPointer<MyHomePageState> self = this;
    // A count that comes back after its account ended is not the next account's.
    const quint64 account = AccountScope::generation();
    QString failure;
    try {
        const std::optional<qint64> count = co_await home_api::fetchCartCount();
        if (!self || !self->mounted() || AccountScope::generation() != account)
            co_return;
        if (!count) {
            cartCountRetries = 0;
            co_return;
        }
        const qint64 n = *count;
        cartCountRetries = 0;
        cart.setCount(int(n));
        PrefsStore* store = co_await SafePrefs::getInstance();
        if (store && AccountScope::generation() == account)
            co_await store->setInt(kCachedCartCount, n);
        co_return;
    } catch (const std::exception& e) {
        failure = printableFailure(e);
    }
    if (!self || !self->mounted())
        co_return;
    qDebug().noquote() << "⚠️ Cart count not loaded:" << failure;
    // The stored count is the signed-in account's; signed out there is none to show.
    if (AccountScope::generation() != account || !session->isLoggedIn)
        co_return;
    try {
        PrefsStore* store = co_await SafePrefs::getInstance();
        if (!self || !self->mounted())
            co_return;
        cart.setCount(int(store ? store->getInt(kCachedCartCount).value_or(0) : 0));
    } catch (...) {
        waiting::rethrowIfCancelled();
    }
    if (!isRateLimit(failure))
        co_return;
    // The retry is ours: it stops with the page and gives up after a few rate-limit answers in a row.
    if (cartCountRetries >= maxCartCountRetries) {
        qDebug().noquote() << "⏳ Cart count still rate limited; no further retry";
        co_return;
    }
    ++cartCountRetries;
    startRetryTimer(cartCountRetryTimer, 2000, [this] {
        if (mounted())
            loadCartCount();
    });
}

void MyHomePageState::onCartChanged() {
    if (!cartCountDebounce) {
        cartCountDebounce = new QTimer(this);
        cartCountDebounce->setSingleShot(true);
        connect(cartCountDebounce, &QTimer::timeout, this, [this] {
            if (mounted())
                loadCartCount();
        });
    }
    cartCountDebounce->start(scaledMs(300));
}

// showCartModal and showCheckoutModal: my_home_page_cart.cpp.

// ---------------------------------------------------------------------------------------------
// Catalogue

QStringList MyHomePageState::fallbackCategoryNames() { return feed::builtInCategoryNames(); }

QList<HomeCategory> MyHomePageState::fallbackCategories() {
    QList<HomeCategory> list;
    for (const QString& name : fallbackCategoryNames()) {
        QString slug = name.toLower();
        slug.replace(QLatin1Char(' '), QLatin1Char('-'));
        slug.replace(QLatin1String("&"), QLatin1String("and"));
        list.append({name, slug});
    }
    return list;
}

QCoro::Task<void> MyHomePageState::loadProducts(bool force) {
    if (m_feed.isLoading)
        co_return;
    const QDateTime started = now();
    if (!force && lastProductsLoad) {
        const qint64 passedUs = lastProductsLoad->msecsTo(started) * 1000;
        if (passedUs < 10'000'000) {
            qDebug().noquote() << "⏳ Products rate limited: Last load was " + QString::number(passedUs / 1'000'000) +
                                      "s ago, cooldown is " + QString::number(10) + "s";
            co_return;
        }
    }
    lastProductsLoad = started;
    m_feed.isLoading = true;
    categories = fallbackCategories();
    m_feed.notifyChanged();

    QPointer<MyHomePageState> self = this;
    QString failure;
    feed::LoadFailure described;
    try {
        // Read and indexed on a worker thread; taken over here in one move.
        // Compared with the records now on the worker too; the hand-over below is a swap.
        QCoro::Task<catalogue::Snapshot> fetch = catalogue::CatalogueStore::fetch(catalogue.baseline());
        catalogue::Snapshot loaded = co_await std::move(fetch);
        if (!self || !self->mounted())
            co_return;
        if (std::optional<failures::LoadFailure> wrong = catalogue::shapeFailureOf(loaded)) {
            qDebug().noquote() << "❌ Error loading products: a reply of the wrong shape";
            m_feed.productsLoadFailure = std::move(*wrong);
            m_feed.isLoading = false;
            m_feed.notifyChanged();
            co_return;
        }
        const bool succeeded = catalogue::successOf(loaded).value_or(false);
        catalogue.replace(std::move(loaded));
        // The search, filters and sort the chips show apply to a new catalogue at once.
        m_feed.filteredProducts = filteredAndSorted();
        m_feed.productsLoadFailure.reset();
        m_feed.isLoading = false;
        qDebug().noquote() << "✅ Products loaded:" << catalogue.size() << "- categories:" << categories.size();
        m_feed.notifyChanged();
        // Counted in the catalogue just loaded: a second download of it would double the load.
        if (session->isLoggedIn && session->currentUser && !session->userName.isEmpty() && succeeded) {
            session.edit([&](SignInSession& next) {
                next.currentUser->productCount = ownProductCount(catalogue.products(), session->userName, session->userEmail, *session->currentUser);
            });
        }
        co_return;
    } catch (const std::exception& e) {
        failure = printableFailure(e);
        described = feed::describeFailure(e);
    }
    qDebug().noquote() << "❌ Error loading products:" << failure;
    if (!self || !self->mounted())
        co_return;
    // Said where the grid is, with a retry: a failed load never looks like an empty catalogue.
    m_feed.productsLoadFailure = described;
    if (described.kind == feed::FailureKind::RateLimited) {
        qDebug().noquote() << "❌ Products API call failed due to rate limiting (429)";
        if (!force && !(productsRetryTimer && productsRetryTimer->isActive())) {
            startRetryTimer(productsRetryTimer, 120'000, [this] {
                if (!mounted())
                    return;
                qDebug().noquote() << "🔄 Retrying products load after rate limit cooldown";
                loadProducts();
            });
        }
    }
    m_feed.isLoading = false;
    m_feed.notifyChanged();
}

QString MyHomePageState::getProductDisplayPrice(const catalogue::Product& product) const {
    return formatCurrency(Money::fromMinor(product.feedPriceMinor));
}

QCoro::Task<void> MyHomePageState::calculateUserProductCount() {
    if (!session->currentUser || session->userName.isEmpty())
        co_return;
    QPointer<MyHomePageState> self = this;
    try {
        const catalogue::Snapshot reply = co_await catalogue::CatalogueStore::fetch();
        if (!self || !self->mounted() || !session->currentUser)
            co_return;
        if (!catalogue::successOf(reply).value_or(false) || !reply.listed)
            co_return;
        session.edit([&](SignInSession& next) {
            next.currentUser->productCount = ownProductCount(reply.products, session->userName, session->userEmail, *session->currentUser);
        });
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Product count not loaded:" << e.what();
    }
}

QCoro::Task<void> MyHomePageState::incrementProductViews(qint64 productId) {
    try {
        co_await ApiService::incrementProductView(productId);
    } catch (...) {
        waiting::rethrowIfCancelled();
    }
}
