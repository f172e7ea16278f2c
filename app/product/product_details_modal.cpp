// The product sheet's state: parameters, loads, current product and variant, favourite toggle.
// The screen is in product_details_screen.cpp, the sections in product_details_sections.cpp, the
// keypad in quantity_keypad.cpp.

#include "product/product_details_modal.h"

#include <QDebug>

#include "product/values/product_details_values.h"
#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/record_readers.h"
#include "toolkit/haptics.h"

using namespace product_values;

bool ProductIngredients::isEmpty() const {
    return ingredients.isEmpty() && origin.isEmpty() && bioControlNr.isEmpty() && features.isEmpty() && allergens.isEmpty();
}

ProductDetailsModalState::ProductDetailsModalState(ProductDetailsModalParams params, ProductDetailsModal* view)
    : QObject(view), m_params(std::move(params)), m_view(view) {
    if (m_params.product) {
        m_givenRecord = m_params.product->toMap();
        m_givenSheet = SheetProduct::read(m_givenRecord);
    }
    unitFactors = {{"kg", 1.0},           {"kilogram", 1.0},   {"g", 1000.0},          {"gram", 1000.0},
                   {"grams", 1000.0},     {"lbs", 2.20462},    {"lb", 2.20462},        {"pound", 2.20462},
                   {"pounds", 2.20462},   {"oz", 35.274},      {"ounce", 35.274},      {"ounces", 35.274},
                   {"t", 0.001},          {"ton", 0.001},      {"tons", 0.001},        {"mg", 1000000.0},
                   {"milligram", 1000000.0}, {"milligrams", 1000000.0}};
}

void ProductDetailsModalState::showMessage(const QString& text, bool isError, bool isSuccess) const {
    if (m_params.onShowMessage)
        m_params.onShowMessage(text, isError, isSuccess);
}

// ---------------------------------------------------------------------------------------------
// Set-up and loads

void ProductDetailsModalState::startUp() {
    if (m_started)
        return;
    m_started = true;
    checkLoginStatus();
    initializeFavoriteState();
    loadProductDetails();
    if (hasSellerUsername())
        loadSellerProfileImage(m_givenSheet.username.value_or(QString()));
}

QCoro::Task<void> ProductDetailsModalState::checkLoginStatus() {
    if (m_params.isLoggedIn.has_value() && !*m_params.isLoggedIn) {
        isLoggedIn = false;
        refresh();
        co_return;
    }
    QPointer<ProductDetailsModalState> self(this);
    const bool answer = co_await ApiService::isLoggedInAsync();
    if (!self)
        co_return;
    isLoggedIn = answer;
    refresh();
}

void ProductDetailsModalState::initializeFavoriteState() {
    if (!m_params.favoriteIds)
        return;
    const std::optional<qint64> id = sheetProduct().id;
    if (!id)
        return;
    isFavorite = m_params.favoriteIds().contains(*id);
}

QCoro::Task<void> ProductDetailsModalState::loadProductDetails() {
    QPointer<ProductDetailsModalState> self(this);
    const std::optional<qint64> id = m_givenSheet.id;
    catalogue::ProductPtr product;
    if (id) {
        try {
            const QVariantMap reply = co_await ApiService::getProduct(*id);
            const QVariant full = reply.value(QStringLiteral("product"));
            if (reply.value(QStringLiteral("success")) == QVariant(true) && full.typeId() == QMetaType::QVariantMap)
                product = std::make_shared<const catalogue::Product>(catalogue::readProduct(full.toMap(), {}));
        } catch (const std::exception& e) {
            qDebug().noquote() << "⚠️ Product" << *id << "not loaded:" << printableFailure(e);
        }
    }
    if (!self)
        co_return;
    if (product) {
        loadedProduct = std::move(product);
        m_loadedRecord = loadedProduct->toMap();
        m_loadedSheet = SheetProduct::read(m_loadedRecord);
        isLoading = false;
        initializeFavoriteState();
    } else {
        isLoading = false;
    }
    refresh();
}

QCoro::Task<void> ProductDetailsModalState::loadSellerProfileImage(QString username) {
    QPointer<ProductDetailsModalState> self(this);
    try {
        const std::optional<QVariantMap> answer = co_await ApiService::getUserByUsername(username);
        if (!self || !answer || answer->value(QStringLiteral("success")) != QVariant(true))
            co_return;
        const QVariantMap user = answer->value(QStringLiteral("user")).toMap();
        const QString picture = textOr(user, "profilePic");
        const QString business = textOr(user, "businessName");
        if (isUsable(picture))
            sellerProfilePic = picture;
        if (isUsable(business))
            sellerBusinessName = business;
        refresh();
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Seller picture not loaded:" << printableFailure(e);
    }
}

QCoro::Task<void> ProductDetailsModalState::toggleFavorite() {
    QPointer<ProductDetailsModalState> self(this);
    // Copied now: the callbacks outlive nothing of the sheet's, but the sheet may go meanwhile.
    const auto onShowMessage = m_params.onShowMessage;
    const auto onFavoriteToggle = m_params.onFavoriteToggle;
    const QString errorText = AppLocalizations::of(m_view.data()).errorTitle();
    try {
        const std::optional<qint64> id = strictInteger(currentProduct().value(QStringLiteral("id")));
        if (!id)
            throw std::runtime_error("product id is not an integer");
        QVariantMap reply;
        if (isFavorite)
            reply = co_await ApiService::removeFromFavorites(*id);
        else
            reply = co_await ApiService::addToFavorites(*id);
        if (!self)
            co_return;
        const QVariant success = reply.value(QStringLiteral("success"));
        if (success.typeId() != QMetaType::Bool)
            throw std::runtime_error("success is not a flag");
        if (!success.toBool())
            co_return;
        isFavorite = !isFavorite;
        refresh();
        if (onFavoriteToggle)
            onFavoriteToggle(*id);
        toolkit::Haptics::mediumImpact();
        co_return;
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Favourite toggle failed:" << printableFailure(e);
    }
    if (!self)
        co_return;
    if (onShowMessage)
        onShowMessage(errorText, true, false);
}

// ---------------------------------------------------------------------------------------------
// Current product and variant

catalogue::ProductPtr ProductDetailsModalState::product() const {
    return loadedProduct ? loadedProduct : m_params.product;
}

const QVariantMap& ProductDetailsModalState::currentProduct() const {
    return loadedProduct ? m_loadedRecord : m_givenRecord;
}

const catalogue::ProductVariant* ProductDetailsModalState::shownVariant() const {
    const catalogue::ProductPtr shown = product();
    if (!shown || selectedVariantIndex < 0 || selectedVariantIndex >= shown->variants.size())
        return nullptr;
    return &shown->variants.at(selectedVariantIndex);
}

const SheetProduct& ProductDetailsModalState::sheetProduct() const { return loadedProduct ? m_loadedSheet : m_givenSheet; }

const SheetVariant* ProductDetailsModalState::sheetVariant() const { return sheetProduct().variant(selectedVariantIndex); }

QVariantList ProductDetailsModalState::loadedVariants() const {
    if (!loadedProduct)
        return {};
    const QVariant variants = m_loadedRecord.value(QStringLiteral("variants"));
    return variants.typeId() == QMetaType::QVariantList ? variants.toList() : QVariantList{};
}

bool ProductDetailsModalState::isOutOfStock() const {
    const catalogue::ProductVariant* variant = shownVariant();
    if (variant && variant->alwaysAvailable)
        return false;
    const SheetVariant* fields = sheetVariant();
    if (!variant || !fields || !fields->stock)
        return true;
    return variant->stock <= 0;
}

void ProductDetailsModalState::selectVariant(int index) {
    selectedVariantIndex = index;
    currentImageIndex = 0;
    toolkit::Haptics::lightImpact();
    refresh();
}

void ProductDetailsModalState::setCurrentImageIndex(int index) {
    if (currentImageIndex == index)
        return;
    currentImageIndex = index;
    // Only the gallery shows it, and it already does: no redraw that would cut its slide short.
    emit imageIndexChanged(index);
}

// ---------------------------------------------------------------------------------------------
// Gallery

QString ProductDetailsModalState::imageSourceOf(const QVariant& entry) {
    if (entry.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap map = entry.toMap();
    for (const char* key : {"image_url", "imageUrl", "url"}) {
        const QVariant v = map.value(QLatin1String(key));
        if (!records::isNull(v))
            return v.typeId() == QMetaType::QString ? v.toString() : records::textOf(v).value_or(QString());
    }
    return {};
}

QVariantList ProductDetailsModalState::shownImages() const {
    const QVariant imagesValue = currentProduct().value(QStringLiteral("images"));
    const QVariantList images = imagesValue.typeId() == QMetaType::QVariantList ? imagesValue.toList() : QVariantList{};
    if (!loadedProduct || m_loadedRecord.value(QStringLiteral("variants")).typeId() != QMetaType::QVariantList)
        return images;
    const QVariantList variants = loadedVariants();
    if (selectedVariantIndex < 0 || selectedVariantIndex >= variants.size())
        return images;
    const QVariant mark = variants.at(selectedVariantIndex).toMap().value(QStringLiteral("variantIdx"));
    QVariantList matching;
    for (const QVariant& entry : images) {
        QVariant own;
        if (entry.typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = entry.toMap();
            own = records::value(map, {QStringLiteral("variant_index"), QStringLiteral("variantIndex"),
                                        QStringLiteral("variant_idx")});
        }
        if (sameValue(own, mark))
            matching << entry;
    }
    qDebug().noquote() << "🖼️ Gallery shows" << (matching.isEmpty() ? images.size() : matching.size()) << "of"
                       << images.size() << "images";
    return matching.isEmpty() ? images : matching;
}
