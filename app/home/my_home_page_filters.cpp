// The feed's filters and sorting, distances, category names, and the sheets that set the filters.

#include <algorithm>

#include <QDebug>
#include <QLocale>
#include <QTimer>

#include "engine/app_host.h"
#include "kit/nuvex_bottom_sheet.h"
#include "l10n/app_localizations.h"
#include "my_app.h"
#include "home/my_home_page.h"
#include "services/record_readers.h"
#include "sheet_openers.h"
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
    inputs.searchQuery = m_feed.searchQuery;
    inputs.languageCode = resolveLanguage();
    inputs.categories = m_feed.selectedCategories;
    inputs.incoterms = m_feed.selectedIncoterms;
    inputs.radiusKm = m_feed.radiusKm;
    inputs.userLatitude = userLatitude;
    inputs.userLongitude = userLongitude;
    m_feed.feedPositions = index.filter(inputs);
    // An empty feed says when the radius alone hides products: how many the whole map would show.
    m_feed.productsHiddenByRadius = 0;
    if (m_feed.feedPositions.isEmpty() && m_feed.radiusKm < 9999 && userLatitude && userLongitude) {
        feed::FilterInputs everywhere = inputs;
        everywhere.radiusKm = 9999;
        m_feed.productsHiddenByRadius = int(index.filter(everywhere).size());
    }
    index.sort(m_feed.feedPositions, m_feed.sortOption);
    m_feed.feedBuiltList = index.productsAt(m_feed.feedPositions);
    m_feed.feedBuiltGeneration = catalogue.generation();
    return m_feed.feedBuiltList;
}

void MyHomePageState::filterProducts() {
    if (searchDebounce)
        searchDebounce->stop();
    m_feed.filteredProducts = filteredAndSorted();
    m_feed.visibleProductCount = 20;
    m_feed.notifyChanged();
}

void MyHomePageState::applySorting() {
    // The list the feed built: its positions sort on the keys already read.
    if (m_feed.feedBuiltGeneration == catalogue.generation() && !m_feed.filteredProducts.isEmpty() &&
        m_feed.filteredProducts.isSharedWith(m_feed.feedBuiltList)) {
        catalogue.index().sort(m_feed.feedPositions, m_feed.sortOption);
        m_feed.feedBuiltList = catalogue.index().productsAt(m_feed.feedPositions);
        m_feed.filteredProducts = m_feed.feedBuiltList;
        m_feed.notifyChanged();
        return;
    }
    catalogue::ProductList sorted = m_feed.filteredProducts;
    using P = catalogue::ProductPtr;
    if (m_feed.sortOption == QLatin1String("price_asc"))
        std::stable_sort(sorted.begin(), sorted.end(), [](const P& a, const P& b) { return a->feedPriceMinor < b->feedPriceMinor; });
    else if (m_feed.sortOption == QLatin1String("price_desc"))
        std::stable_sort(sorted.begin(), sorted.end(), [](const P& a, const P& b) { return b->feedPriceMinor < a->feedPriceMinor; });
    else if (m_feed.sortOption == QLatin1String("name_asc"))
        std::stable_sort(sorted.begin(), sorted.end(), [](const P& a, const P& b) { return a->name < b->name; });
    else if (m_feed.sortOption == QLatin1String("name_desc"))
        std::stable_sort(sorted.begin(), sorted.end(), [](const P& a, const P& b) { return b->name < a->name; });
    else if (m_feed.sortOption == QLatin1String("unit"))
        std::stable_sort(sorted.begin(), sorted.end(), [](const P& a, const P& b) { return a->unit < b->unit; });
    m_feed.filteredProducts = std::move(sorted);
    m_feed.notifyChanged();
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

void MyHomePageState::showCategoryModal(bool dark) {
    Q_UNUSED(dark);
    if (!mounted())
        return;
    QWidget* sheet = SheetOpeners::standard().categorySheet(this);
    openFilterSheet(this, sheet, page()->window()->height() * 0.88);
}

void MyHomePageState::showIncotermsModal(bool dark) {
    Q_UNUSED(dark);
    if (!mounted())
        return;
    // Taken once: a reload while the sheet is open does not change its chips.
    QWidget* sheet = SheetOpeners::standard().incotermsSheet(this, getAvailableIncoterms());
    openFilterSheet(this, sheet, std::nullopt);
}

void MyHomePageState::showRadiusSettings(bool dark) {
    Q_UNUSED(dark);
    if (!mounted())
        return;
    QWidget* sheet = SheetOpeners::standard().radiusSheet(this);
    openFilterSheet(this, sheet, std::nullopt);
}
