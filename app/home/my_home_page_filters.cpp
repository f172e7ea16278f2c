// The feed's filters and sorting, distances, category names, and the sheets that set the filters.

#include <algorithm>

#include <QDebug>
#include <QLocale>
#include <QTimer>

#include "feed/category_sheet.h"
#include "feed/delivery_term_sheets.h"
#include "engine/app_host.h"
#include "kit/nuvex_bottom_sheet.h"
#include "l10n/app_localizations.h"
#include "my_app.h"
#include "home/my_home_page.h"
#include "services/record_readers.h"
#include "utils/category_names.h"

namespace {

// Marks a sheet as open while it shows: set at once, cleared when it has closed.
QCoro::Task<void> clearSheetOpenWhenClosed(QPointer<MyHomePageState> state, QCoro::Task<toolkit::PageResult> sheet) {
    try {
        co_await std::move(sheet);
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Filter sheet ended with an error:" << e.what();
    }
    if (state && state->mounted()) {
        state->isSheetOpen = false;
        emit state->changed(MyHomePageState::Change::Shell);
    }
}

// The sheet takes the theme of the host it lands in, so the callers' dark flag is not needed here.
void openFilterSheet(MyHomePageState* state, QWidget* sheet, std::optional<qreal> maxHeight) {
    state->isSheetOpen = true;
    emit state->changed(MyHomePageState::Change::Shell);
    NuvexSheetOptions options;
    options.maxHeight = maxHeight;
    options.useRootNavigator = true;
    clearSheetOpenWhenClosed(state, NuvexBottomSheet::show(sheet, state->page(), options));
}

}  // namespace

catalogue::ProductList MyHomePageState::filteredAndSorted() {
    const feed::FeedIndex& index = catalogue.index();
    feed::FilterInputs inputs;
    inputs.searchQuery = searchQuery;
    inputs.languageCode = resolveLanguage();
    inputs.categories = selectedCategories;
    inputs.incoterms = selectedIncoterms;
    inputs.radiusKm = radiusKm;
    inputs.userLatitude = userLatitude;
    inputs.userLongitude = userLongitude;
    feedPositions = index.filter(inputs);
    // An empty feed says when the radius alone hides products: how many the whole map would show.
    productsHiddenByRadius = 0;
    if (feedPositions.isEmpty() && radiusKm < 9999 && userLatitude && userLongitude) {
        feed::FilterInputs everywhere = inputs;
        everywhere.radiusKm = 9999;
        productsHiddenByRadius = int(index.filter(everywhere).size());
    }
    index.sort(feedPositions, sortOption);
    feedBuiltList = index.productsAt(feedPositions);
    feedBuiltGeneration = catalogue.generation();
    return feedBuiltList;
}

void MyHomePageState::filterProducts() {
    if (searchDebounce)
        searchDebounce->stop();
    filteredProducts = filteredAndSorted();
    visibleProductCount = 20;
    emit changed(Change::Catalogue);
}

void MyHomePageState::applySorting() {
    // The list the feed built: its positions sort on the keys already read.
    if (feedBuiltGeneration == catalogue.generation() && !filteredProducts.isEmpty() &&
        filteredProducts.isSharedWith(feedBuiltList)) {
        catalogue.index().sort(feedPositions, sortOption);
        feedBuiltList = catalogue.index().productsAt(feedPositions);
        filteredProducts = feedBuiltList;
        emit changed(Change::Catalogue);
        return;
    }
    catalogue::ProductList sorted = filteredProducts;
    using P = catalogue::ProductPtr;
    if (sortOption == QLatin1String("price_asc"))
        std::stable_sort(sorted.begin(), sorted.end(), [](const P& a, const P& b) { return a->feedPriceMinor < b->feedPriceMinor; });
    else if (sortOption == QLatin1String("price_desc"))
        std::stable_sort(sorted.begin(), sorted.end(), [](const P& a, const P& b) { return b->feedPriceMinor < a->feedPriceMinor; });
    else if (sortOption == QLatin1String("name_asc"))
        std::stable_sort(sorted.begin(), sorted.end(), [](const P& a, const P& b) { return a->name < b->name; });
    else if (sortOption == QLatin1String("name_desc"))
        std::stable_sort(sorted.begin(), sorted.end(), [](const P& a, const P& b) { return b->name < a->name; });
    else if (sortOption == QLatin1String("unit"))
        std::stable_sort(sorted.begin(), sorted.end(), [](const P& a, const P& b) { return a->unit < b->unit; });
    filteredProducts = std::move(sorted);
    emit changed(Change::Catalogue);
}

double MyHomePageState::calculateDistance(double lat1, double lon1, double lat2, double lon2) {
    return feed::distanceKm(lat1, lon1, lat2, lon2);
}

QString MyHomePageState::resolveDistanceUnit() const { return display.resolvedDistanceUnit(); }

QString MyHomePageState::resolveLanguage() const { return display.resolvedLanguage(); }

QString MyHomePageState::getCategoryLocalizedName(const QString& name) const {
    const AppLocalizations& l10n = m_page ? AppLocalizations::of(m_page) : AppLocalizations::current();
    if (name == l10n.allCategories())
        return name;
    // In the language the page shows once a view's language change has reached it; before that
    // (or with no view), in the chosen one.
    QString language = l10n.lang();
    if (language == QLatin1String("en"))
        language = resolveLanguage();
    if (language == QLatin1String("en"))
        return name;
    return category_names::localizedName(name, language);
}

QString MyHomePageState::getCategoryEmoji(const QString& name) {
    return category_names::emoji(name);
}

QStringList MyHomePageState::getAvailableIncoterms() const { return catalogue.index().incoterms(); }

QStringList MyHomePageState::orderedSelectedCategories() const {
    QStringList ordered;
    for (const QString& name : categoryChoiceOrder)
        if (selectedCategories.contains(name) && !ordered.contains(name))
            ordered.append(name);
    // Chosen elsewhere than through the sheet: after the others, in a stable order.
    QStringList rest;
    for (const QString& name : selectedCategories)
        if (!ordered.contains(name))
            rest.append(name);
    std::sort(rest.begin(), rest.end());
    return ordered + rest;
}

QWidget* MyHomePageState::buildCategoriesButton(bool dark) {
    return new CategoriesButton(this, dark);
}

QWidget* MyHomePageState::buildIncotermsButton(bool dark) {
    return new IncotermsButton(this, dark);
}

void MyHomePageState::showCategoryModal(bool dark) {
    Q_UNUSED(dark);
    if (!mounted())
        return;
    auto* sheet = new CategorySheet(this);
    openFilterSheet(this, sheet, page()->window()->height() * 0.88);
}

void MyHomePageState::showIncotermsModal(bool dark) {
    Q_UNUSED(dark);
    if (!mounted())
        return;
    // Taken once: a reload while the sheet is open does not change its chips.
    auto* sheet = new IncotermsSheet(this, getAvailableIncoterms());
    openFilterSheet(this, sheet, std::nullopt);
}

void MyHomePageState::showRadiusSettings(bool dark) {
    Q_UNUSED(dark);
    if (!mounted())
        return;
    auto* sheet = new RadiusSheet(this);
    openFilterSheet(this, sheet, std::nullopt);
}

QWidget* MyHomePageState::buildMinimalRadiusOption(int km, std::function<void()> redrawSheet) {
    return new RadiusPresetButton(this, km, std::move(redrawSheet));
}
