#pragma once

#include <optional>

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include "feed/values/load_failure.h"
#include "services/product_record.h"

namespace feed {

// The English names of the categories the category sheet offers, in its order.
QStringList builtInCategoryNames();

// The feed's own state: what the buyer searches, filters and sorts by, and the list that gives.
// The feed's pages and sheets read and set it; whoever changes it calls notifyChanged(), and the
// views that show it follow changed().
class FeedState : public QObject {
    Q_OBJECT
public:
    explicit FeedState(QObject* parent = nullptr);

    // ---- the buyer's choice ---------------------------------------------------------------------
    QString searchQuery;
    bool hasSearchText = false;
    QSet<QString> selectedCategories;
    // The chosen categories in the order of choosing (the set itself keeps no order).
    QStringList categoryChoiceOrder;
    QSet<QString> selectedIncoterms;
    QString sortOption = QStringLiteral("name_asc");
    double radiusKm = 50.0;

    // ---- the list they give ---------------------------------------------------------------------
    catalogue::ProductList filteredProducts;
    int visibleProductCount = 10;
    bool isLoading = false;
    // Why the last catalogue load failed, shown where the grid is; none once a load has worked.
    std::optional<LoadFailure> productsLoadFailure;
    // With an empty feed: the products the filters pass outside the radius (0 otherwise).
    int productsHiddenByRadius = 0;
    // The catalogue positions filteredProducts was built from (while it is that list).
    QList<int> feedPositions;
    catalogue::ProductList feedBuiltList;
    quint64 feedBuiltGeneration = 0;   // of the catalogue those positions are in

    // The Home page's scroll position while the state lives (its page is rebuilt on theme and
    // language changes).
    int homeScrollOffset = 0;

    // selectedCategories in the order of choosing; those chosen otherwise come after, sorted.
    QStringList orderedSelectedCategories() const;
    // Adds a category at the end of the choice, or takes it out.
    void toggleCategory(const QString& category);
    void removeCategory(const QString& category);
    void clearCategories();

    void notifyChanged() { emit changed(); }

signals:
    // The choice or the list changed.
    void changed();
};

}  // namespace feed
