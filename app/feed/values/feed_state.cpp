/*
 * Keeps the buyer's category choice in two containers that must agree: selectedCategories says
 * what is chosen, categoryChoiceOrder in which sequence. The functions that change the choice
 * update both, and orderedSelectedCategories() still gives a complete list when other code has
 * filled the set alone. Nothing here emits changed(); the caller does that through notifyChanged()
 * once its edits are done.
 */
#include "feed/values/feed_state.h"

#include <algorithm>

namespace feed {

QStringList builtInCategoryNames() {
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

FeedState::FeedState(QObject* parent) : QObject(parent) {}

QStringList FeedState::orderedSelectedCategories() const {
    QStringList ordered;
    for (const QString& name : categoryChoiceOrder)
        if (selectedCategories.contains(name) && !ordered.contains(name))
            ordered.append(name);
    // Chosen elsewhere than through the sheet: after the others, in a stable order.
    QStringList rest;
    // A QSet iterates in an unspecified order, hence the sort below. With the order list Honey,
    // Cheese and the set Cheese, Honey, Beverages the result is Honey, Cheese, Beverages.
    for (const QString& name : selectedCategories)
        if (!ordered.contains(name))
            rest.append(name);
    std::sort(rest.begin(), rest.end());
    return ordered + rest;
}

void FeedState::toggleCategory(const QString& category) {
    // Done in both cases, so a leftover entry cannot keep its old place when the category is
    // chosen again.
    categoryChoiceOrder.removeAll(category);
    if (selectedCategories.remove(category))
        return;
    selectedCategories.insert(category);
    categoryChoiceOrder.append(category);
}

void FeedState::removeCategory(const QString& category) {
    selectedCategories.remove(category);
    categoryChoiceOrder.removeAll(category);
}

void FeedState::clearCategories() {
    selectedCategories.clear();
    categoryChoiceOrder.clear();
}

}  // namespace feed
