// The home page's loads: the cart count and the product catalogue with its preprocessing.

#include <cmath>

#include <QDebug>
#include <QTimer>

#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "account/values/account_scope.h"
#include "home/my_home_page.h"
#include "services/api_service.h"
#include "services/record_readers.h"
#include "services/safe_prefs.h"

namespace {
const QString kCachedCartCount = QStringLiteral("cached_cart_count");

bool isRateLimit(const QString& text) {
    return text.contains(QLatin1String("429")) || text.contains(QLatin1String("Too many requests"), Qt::CaseInsensitive);
}

// A number, or numeric text; nullopt for anything else.
std::optional<double> numericValue(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        const double v = value.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(v))
            return v;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// Text parsed as a decimal number; 0 when it does not parse.
double parsedPrice(const QVariant& value) {
    bool ok = false;
    const double v = value.toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

// A variant's quantity (stock, minimum order): numbers and numeric text count, truncated; anything
// else counts 0 so that one odd record does not cost the whole catalogue.
qint64 quantityOf(const QVariantMap& variant, const QString& key, qint64 productId) {
    const QVariant raw = variant.value(key);
    if (records::isNull(raw))
        return 0;
    if (const std::optional<double> v = numericValue(raw))
        return qint64(std::trunc(*v));
    qDebug().noquote() << "⚠️ Product" << productId << "has a" << key << "that is not a number; counted as 0";
    return 0;
}

bool flagSet(const QVariant& value) { return records::flagOf(value, records::FlagForms::Strict); }

// The signed-in user's own products in a catalogue: by user name, by the e-mail's local part, or by
// seller id given as text.
int ownProductCount(const QVariantList& catalogue, const QString& userName, const QString& userEmail,
                    const QVariantMap& currentUser) {
    const QString localPart = userEmail.section(QLatin1Char('@'), 0, 0);
    const QVariant userId = currentUser.value(QStringLiteral("id"));
    const QString userIdText = records::isNull(userId) ? QString() : userId.toString();
    int count = 0;
    for (const QVariant& entry : catalogue) {
        const QVariantMap product = entry.toMap();
        const QVariant username = product.value(QStringLiteral("username"));
        const QVariant sellerId = product.value(QStringLiteral("seller_id"));
        const bool byName = username.typeId() == QMetaType::QString &&
                            (username.toString() == userName || username.toString() == localPart);
        bool bySeller = false;
        if (records::isNull(userId))
            bySeller = records::isNull(sellerId);
        else
            bySeller = sellerId.typeId() == QMetaType::QString && sellerId.toString() == userIdText;
        if (byName || bySeller)
            ++count;
    }
    return count;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Cart count

QString MyHomePageState::cartBadgeText(int count) {
    return count < 100 ? QString::number(count) : QStringLiteral("99+");
}

QCoro::Task<void> MyHomePageState::loadCartCount() {
    QPointer<MyHomePageState> self = this;
    // A count that comes back after its account ended is not the next account's.
    const quint64 account = AccountScope::generation();
    QString failure;
    try {
        const QVariantMap reply = co_await ApiService::getCartSummary();
        if (!self || !self->mounted() || AccountScope::generation() != account)
            co_return;
        if (reply.value(QStringLiteral("success")) != QVariant(true)) {
            cartCountRetries = 0;
            co_return;
        }
        const QVariant total = reply.value(QStringLiteral("totalItems"));
        qint64 n = 0;
        if (!records::isNull(total)) {
            const bool isInteger = total.typeId() == QMetaType::Int || total.typeId() == QMetaType::LongLong ||
                                   (total.typeId() == QMetaType::Double && std::trunc(total.toDouble()) == total.toDouble() &&
                                    std::isfinite(total.toDouble()));
            if (!isInteger)
                throw ApiException(QStringLiteral("totalItems is not an integer"));
            n = qint64(total.toDouble());
        }
        cartCountRetries = 0;
        cartItemCount = int(n);
        emit changed(Change::Cart);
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
    if (AccountScope::generation() != account || !isLoggedIn)
        co_return;
    try {
        PrefsStore* store = co_await SafePrefs::getInstance();
        if (!self || !self->mounted())
            co_return;
        cartItemCount = int(store ? store->getInt(kCachedCartCount).value_or(0) : 0);
        emit changed(Change::Cart);
    } catch (...) {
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

QStringList MyHomePageState::fallbackCategoryNames() {
    return {QStringLiteral("Fruits & Vegetables"), QStringLiteral("Dairy & Eggs"), QStringLiteral("Meat & Sausages"),
            QStringLiteral("Bakery Products"), QStringLiteral("Jams & Spreads"), QStringLiteral("Honey"),
            QStringLiteral("Cereal Products"), QStringLiteral("Beverages"), QStringLiteral("Spices & Oils"),
            QStringLiteral("Fish & Seafood"), QStringLiteral("Cheese"), QStringLiteral("Snacks & Sweets"),
            QStringLiteral("Ice Cream"), QStringLiteral("Bakery Products (frozen)"), QStringLiteral("Soups & Ready Meals"),
            QStringLiteral("Salads & Delicacies"), QStringLiteral("Plants & Herbs"), QStringLiteral("Non-Food"),
            QStringLiteral("Canned & Preserved"), QStringLiteral("Pasta & Noodles"), QStringLiteral("Sauces & Dips"),
            QStringLiteral("Vegan & Vegetarian"), QStringLiteral("Organic Products"), QStringLiteral("Regional Specialties"),
            QStringLiteral("Gift Items")};
}

QVariantList MyHomePageState::fallbackCategories() {
    QVariantList list;
    for (const QString& name : fallbackCategoryNames()) {
        QString slug = name.toLower();
        slug.replace(QLatin1Char(' '), QLatin1Char('-'));
        slug.replace(QLatin1String("&"), QLatin1String("and"));
        list.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("slug"), slug}});
    }
    return list;
}

QCoro::Task<void> MyHomePageState::loadProducts(bool force) {
    if (isLoading)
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
    isLoading = true;
    categories = fallbackCategories();
    emit changed(Change::Catalogue);

    QPointer<MyHomePageState> self = this;
    QString failure;
    feed::LoadFailure described;
    try {
        const QVariantMap reply = co_await ApiService::getProducts();
        if (!self || !self->mounted())
            co_return;
        QVariantList loaded = records::list(reply, {QStringLiteral("products")});
        preprocessProducts(loaded);
        products = loaded;
        // The search, filters and sort the chips show apply to a new catalogue at once.
        filteredProducts = filteredAndSorted();
        productsLoadFailure.reset();
        isLoading = false;
        qDebug().noquote() << "✅ Products loaded:" << products.size() << "- categories:" << categories.size();
        emit changed(Change::Catalogue);
        // Counted in the catalogue just loaded: a second download of it would double the load.
        if (isLoggedIn && currentUser && !userName.isEmpty() && reply.value(QStringLiteral("success")) == QVariant(true)) {
            currentUser->insert(QStringLiteral("product_count"), ownProductCount(products, userName, userEmail, *currentUser));
            emit changed(Change::Session);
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
    productsLoadFailure = described;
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
    isLoading = false;
    emit changed(Change::Catalogue);
}

void MyHomePageState::preprocessProducts(QVariantList& list) const {
    for (QVariant& entry : list) {
        QVariantMap product = entry.toMap();
        if (product.contains(QStringLiteral("_c_processed")))
            continue;
        const qint64 productId = records::integer(product, {QStringLiteral("id")});
        const QVariantList variants = product.value(QStringLiteral("variants")).toList();
        const bool hasVariants = product.value(QStringLiteral("variants")).typeId() == QMetaType::QVariantList &&
                                 !variants.isEmpty();
        const QString imageUrl = records::text(product, {QStringLiteral("image_url")});
        double lowest = 0, highest = 0;
        bool anyPrice = false;
        if (hasVariants) {
            const QVariantMap first = variants.first().toMap();
            QString image = imageUrl;
            const QVariantList images = first.value(QStringLiteral("images")).toList();
            if (image.isEmpty() && !images.isEmpty())
                image = images.first().toString();
            product.insert(QStringLiteral("_c_imageUrl"), image);
            product.insert(QStringLiteral("_c_unit"), records::text(first, {QStringLiteral("unit")}));
            product.insert(QStringLiteral("_c_sellerName"),
                           records::text(product, {QStringLiteral("seller_name"), QStringLiteral("sellerName"),
                                                   QStringLiteral("seller"), QStringLiteral("username")}));
            QString category = records::text(first, {QStringLiteral("mainCategory")});
            if (category.isEmpty() && !records::has(first, {QStringLiteral("mainCategory")}))
                category = records::text(product, {QStringLiteral("category")});
            product.insert(QStringLiteral("_c_category"), category);
            bool always = false, organic = false;
            qint64 stock = 0;
            for (const QVariant& v : variants) {
                const QVariantMap variant = v.toMap();
                always = always || flagSet(variant.value(QStringLiteral("alwaysAvailable")));
                organic = organic || flagSet(variant.value(QStringLiteral("organic")));
                stock += quantityOf(variant, QStringLiteral("stock"), productId);
                const QVariant rawPrice = variant.value(QStringLiteral("price"));
                double price = 0;
                if (rawPrice.typeId() == QMetaType::QString)
                    price = parsedPrice(rawPrice);
                else if (const std::optional<double> n = numericValue(rawPrice))
                    price = *n;
                if (price > 0) {
                    lowest = anyPrice ? std::min(lowest, price) : price;
                    highest = anyPrice ? std::max(highest, price) : price;
                    anyPrice = true;
                }
            }
            product.insert(QStringLiteral("_c_alwaysAvailable"), always);
            product.insert(QStringLiteral("_c_minOrder"), quantityOf(first, QStringLiteral("minOrder"), productId));
            product.insert(QStringLiteral("_c_totalStock"), stock);
            product.insert(QStringLiteral("_c_isOrganic"), organic);
        } else {
            product.insert(QStringLiteral("_c_imageUrl"), imageUrl);
            product.insert(QStringLiteral("_c_unit"), QString());
            product.insert(QStringLiteral("_c_sellerName"), QString());
            product.insert(QStringLiteral("_c_category"), QString());
            product.insert(QStringLiteral("_c_alwaysAvailable"), false);
            product.insert(QStringLiteral("_c_minOrder"), qint64(0));
            product.insert(QStringLiteral("_c_totalStock"), qint64(0));
            product.insert(QStringLiteral("_c_isOrganic"), false);
        }
        QString priceText;
        if (!anyPrice)
            priceText = formatCurrency(getProductPrice(product));
        else if (lowest == highest)
            priceText = QStringLiteral("$") + QString::number(lowest, 'f', 2);
        else
            priceText = QStringLiteral("$") + QString::number(lowest, 'f', 2) + QStringLiteral("–$") +
                        QString::number(highest, 'f', 2);
        product.insert(QStringLiteral("_c_priceStr"), priceText);
        product.insert(QStringLiteral("_c_processed"), true);
        entry = product;
    }
}

double MyHomePageState::getProductPrice(const QVariantMap& product) { return feed::productPrice(product); }

QString MyHomePageState::getProductDisplayPrice(const QVariantMap& product) const {
    return formatCurrency(getProductPrice(product));
}


QCoro::Task<void> MyHomePageState::calculateUserProductCount() {
    if (!currentUser || userName.isEmpty())
        co_return;
    QPointer<MyHomePageState> self = this;
    try {
        const QVariantMap reply = co_await ApiService::getProducts();
        if (!self || !self->mounted() || !currentUser)
            co_return;
        if (reply.value(QStringLiteral("success")) != QVariant(true) ||
            reply.value(QStringLiteral("products")).typeId() != QMetaType::QVariantList)
            co_return;
        currentUser->insert(QStringLiteral("product_count"),
                            ownProductCount(reply.value(QStringLiteral("products")).toList(), userName, userEmail, *currentUser));
        emit changed(Change::Session);
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Product count not loaded:" << e.what();
    }
}

QCoro::Task<void> MyHomePageState::incrementProductViews(qint64 productId) {
    try {
        co_await ApiService::incrementProductView(productId);
    } catch (...) {
    }
}
