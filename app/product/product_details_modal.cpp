// The product sheet's state: parameters, loads, current product and variant, favourite toggle.
// The screen is in product_details_screen.cpp, the sections in product_details_sections.cpp, the
// keypad in quantity_keypad.cpp.

#include "product/product_details_modal.h"

#include <QDebug>

#include "product/values/product_details_values.h"
#include "l10n/app_localizations.h"
#include "services/action_answer.h"
#include "services/favourite_replies.h"
#include "services/api_records.h"
#include "services/api_service.h"
#include "toolkit/haptics.h"

using namespace product_values;

bool ProductIngredients::isEmpty() const {
    return ingredients.isEmpty() && origin.isEmpty() && bioControlNr.isEmpty() && features.isEmpty() && allergens.isEmpty();
}

ProductDetailsModalState::ProductDetailsModalState(ProductDetailsModalParams params, ProductDetailsModal* view)
    : QObject(view), m_params(std::move(params)), m_view(view) {
    // Reads m_params because params has already been moved from. Without a product the given sheet
    // keeps its default values.
    if (m_params.product)
        m_givenSheet = SheetProduct::of(*m_params.product);
    // A weight in kilograms times the factor gives the weight in that unit, and dividing goes
    // back: 2 kg is 70.548 oz. Aliases of one unit must carry the same factor.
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
    // A second call does nothing, so showing the sheet again starts no second round of loads.
    if (m_started)
        return;
    m_started = true;
    // The tasks are started and not awaited. Each runs up to its first suspension and then returns
    // here, so the order in which their answers arrive is open.
    checkLoginStatus();
    initializeFavoriteState();
    loadProductDetails();
    if (hasSellerUsername())
        loadSellerProfileImage(m_givenSheet.username.value_or(QString()));
}

QCoro::Task<void> ProductDetailsModalState::checkLoginStatus() {
    // Only an explicit false from the opener settles the matter; true or no value still asks the
    // service.
    if (m_params.isLoggedIn.has_value() && !*m_params.isLoggedIn) {
        isLoggedIn = false;
        refresh();
        co_return;
    }
    // Closing the sheet deletes this object while the task waits. The guarded pointer turns null
    // then, and it must be tested after each co_await before a member is touched.
    QPointer<ProductDetailsModalState> self(this);
    const bool answer = co_await ApiService::isLoggedInAsync();
    if (!self)
        co_return;
    isLoggedIn = answer;
    refresh();
}

// Leaves the mark as it is when the opener gave no list or the product has no id. Runs once on the
// opener's record and again after a load, since the loaded record then supplies the id.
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
    // Without an id nothing is requested, and the code below still ends the loading state. A
    // failed request ends the same way: product stays null and the opener's record remains on
    // screen.
    if (id) {
        try {
            product = co_await api_records::product(*id);
        } catch (const std::exception& e) {
            qDebug().noquote() << "⚠️ Product" << *id << "not loaded:" << printableFailure(e);
        }
    }
    // Placed after the try block so that it covers an answer as well as an exception.
    if (!self)
        co_return;
    if (product) {
        loadedProduct = std::move(product);
        // Set together with loadedProduct, with no suspension in between, because sheetProduct()
        // switches to this sheet as soon as loadedProduct is set.
        m_loadedSheet = SheetProduct::of(*loadedProduct);
        isLoading = false;
        initializeFavoriteState();
    } else {
        isLoading = false;
    }
    refresh();
}

// The name is taken by value: startUp passes a temporary, and the task needs its own copy after it
// has suspended.
QCoro::Task<void> ProductDetailsModalState::loadSellerProfileImage(QString username) {
    QPointer<ProductDetailsModalState> self(this);
    try {
        const std::optional<users::PublicUser> user = co_await api_records::publicUser(username);
        if (!self || !user)
            co_return;
        // Picture and business name are judged separately, so a profile with only one of them
        // still supplies that one.
        if (isUsable(user->profilePic))
            sellerProfilePic = user->profilePic;
        if (isUsable(user->businessName))
            sellerBusinessName = user->businessName;
        refresh();
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Seller picture not loaded:" << printableFailure(e);
    }
}

// The mark flips only after the server has confirmed, so there is nothing to roll back on failure.
// The request asks for the opposite of the current mark.
QCoro::Task<void> ProductDetailsModalState::toggleFavorite() {
    QPointer<ProductDetailsModalState> self(this);
    // Copied now: the callbacks outlive nothing of the sheet's, but the sheet may go meanwhile.
    const auto onShowMessage = m_params.onShowMessage;
    const auto onFavoriteToggle = m_params.onFavoriteToggle;
    const QString errorText = AppLocalizations::of(m_view.data()).errorTitle();
    try {
        // A missing id is thrown so that it ends in the same notice as a failed request.
        const std::optional<qint64> id = sheetProduct().id;
        if (!id)
            throw std::runtime_error("product id is not an integer");
        // Chosen before the co_await: GCC 12 destroys a task chosen inside it too early.
        QCoro::Task<ActionAnswer> request = favourites::sendFavourite(*id, !isFavorite);
        const ActionAnswer answer = co_await std::move(request);
        if (!self)
            co_return;
        if (!answer.successIsFlag)
            throw std::runtime_error("success is not a flag");
        // A plain refusal ends quietly: the mark stays and no notice appears, unlike an answer
        // whose success is not a flag.
        if (!answer.succeeded)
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
    // Only failures get here, since the other paths have returned. The sheet may have closed
    // during the request, and then no notice is shown.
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

// The result points into the record's own variant list, so it must not be kept longer than the
// record. An index outside the list gives null.
const catalogue::ProductVariant* ProductDetailsModalState::shownVariant() const {
    const catalogue::ProductPtr shown = product();
    if (!shown || selectedVariantIndex < 0 || selectedVariantIndex >= shown->variants.size())
        return nullptr;
    return &shown->variants.at(selectedVariantIndex);
}

// The reference stays on the sheet it was taken from; ask again after a load to get the loaded
// one.
const SheetProduct& ProductDetailsModalState::sheetProduct() const { return loadedProduct ? m_loadedSheet : m_givenSheet; }

const SheetVariant* ProductDetailsModalState::sheetVariant() const { return sheetProduct().variant(selectedVariantIndex); }

// Zero until the load has answered, even if the opener's record has variants.
qsizetype ProductDetailsModalState::loadedVariantCount() const {
    return loadedProduct ? m_loadedSheet.variants.size() : 0;
}

bool ProductDetailsModalState::isOutOfStock() const {
    const catalogue::ProductVariant* variant = shownVariant();
    // Tested first, so an always available variant is in stock even with a stock of 0 or none
    // sent.
    if (variant && variant->alwaysAvailable)
        return false;
    const SheetVariant* fields = sheetVariant();
    // Both readings of the variant are needed: the sheet's tells whether a stock was sent, the
    // catalogue's gives the number to compare.
    if (!variant || !fields || !fields->stock)
        return true;
    return variant->stock <= 0;
}

void ProductDetailsModalState::selectVariant(int index) {
    selectedVariantIndex = index;
    // The new variant may show a different list of pictures, in which the old position could lie
    // past the end.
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

QList<catalogue::ImageEntry> ProductDetailsModalState::shownImages() const {
    const QList<catalogue::ImageEntry>& images = sheetProduct().images;
    // Filtering needs the loaded record and its variant list; until then the opener's pictures are
    // shown unfiltered.
    if (!loadedProduct || !m_loadedSheet.hasVariantList)
        return images;
    const SheetVariant* variant = m_loadedSheet.variant(selectedVariantIndex);
    if (!variant)
        return images;
    QList<catalogue::ImageEntry> matching;
    // Keeps the record's order. With pictures marked A, A and B, a variant marked B shows one
    // picture, and a variant marked C matches none and shows all three.
    for (const catalogue::ImageEntry& entry : images)
        if (entry.variantMark.sameAs(variant->imageMark))
            matching << entry;
    qDebug().noquote() << "🖼️ Gallery shows" << (matching.isEmpty() ? images.size() : matching.size()) << "of"
                       << images.size() << "images";
    return matching.isEmpty() ? images : matching;
}
