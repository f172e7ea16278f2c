#include "feed/values/feed_index.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "utils/category_names.h"

namespace feed {

double distanceKm(double lat1, double lon1, double lat2, double lon2) {
    constexpr double earthRadiusKm = 6371.0;
    constexpr double toRadians = std::numbers::pi / 180.0;
    const double dLat = (lat2 - lat1) * toRadians;
    const double dLon = (lon2 - lon1) * toRadians;
    const double sinLat = std::sin(dLat / 2);
    const double sinLon = std::sin(dLon / 2);
    const double a = sinLat * sinLat + std::cos(lat1 * toRadians) * std::cos(lat2 * toRadians) * sinLon * sinLon;
    return 2 * std::atan2(std::sqrt(a), std::sqrt(1 - a)) * earthRadiusKm;
}

namespace {

// Ranks of texts in their sorted order; equal texts share a rank.
template <typename Text>
QList<int> ranksOf(qsizetype count, Text textAt) {
    QList<int> order(count);
    for (int i = 0; i < count; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return textAt(a) < textAt(b); });
    QList<int> ranks(count);
    int rank = 0;
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0 && textAt(order[i - 1]) < textAt(order[i]))
            ++rank;
        ranks[order[i]] = rank;
    }
    return ranks;
}

}  // namespace

void FeedIndex::rebuild(const catalogue::ProductList& products) {
    m_source = products;
    m_entries.clear();
    m_entries.reserve(products.size());
    m_categoryNames.clear();
    QSet<QString> categoriesSeen;
    catalogue::StringPool lower;   // names and descriptions recur: one lower-case copy each
    for (const catalogue::ProductPtr& p : products) {
        Entry e;
        QString text = p->name + QLatin1Char('\n') + p->description + QLatin1Char('\n') + p->cardSeller;
        if (p->sellerName != p->cardSeller)
            text += QLatin1Char('\n') + p->sellerName;
        e.categories.reserve(1 + p->variants.size());
        e.categories << p->ownCategory;
        for (const catalogue::ProductVariant& v : p->variants) {
            e.categories << v.mainCategory;
            text += QLatin1Char('\n') + v.title;
        }
        e.searchLower = lower.intern(text.toLower());
        for (const QString& c : std::as_const(e.categories))
            if (!c.isEmpty() && !categoriesSeen.contains(c)) {
                categoriesSeen.insert(c);
                m_categoryNames << c;
            }
        e.hasPlace = p->latitude.has_value() && p->longitude.has_value();
        if (e.hasPlace) {
            e.lat = *p->latitude;
            e.lng = *p->longitude;
        }
        e.incoterm = lower.intern(p->incoterm.trimmed().toUpper());
        e.priceMinor = p->feedPriceMinor;
        m_entries.append(std::move(e));
    }
    const QList<int> names = ranksOf(products.size(), [&](int i) -> const QString& { return products[i]->name; });
    const QList<int> units = ranksOf(products.size(), [&](int i) -> const QString& { return products[i]->unit; });
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        m_entries[i].nameRank = names[i];
        m_entries[i].unitRank = units[i];
    }
}

QList<int> FeedIndex::filter(const FilterInputs& in) const {
    const QString query = in.searchQuery.toLower();
    // The categories whose name holds the query, in English or in the buyer's language: a product
    // of such a category is found even when its own texts do not name it ("cheese" finds Camembert).
    QSet<QString> namedCategories;
    if (!query.isEmpty())
        for (const QString& c : m_categoryNames)
            if (c.toLower().contains(query) ||
                (!in.languageCode.isEmpty() && category_names::localizedName(c, in.languageCode).toLower().contains(query)))
                namedCategories.insert(c);
    const bool radiusApplies = in.radiusKm < 9999 && in.userLatitude && in.userLongitude;
    QList<int> out;
    out.reserve(m_entries.size());
    for (int i = 0; i < m_entries.size(); ++i) {
        const Entry& e = m_entries.at(i);
        if (!query.isEmpty() && !e.searchLower.contains(query) &&
            std::none_of(e.categories.cbegin(), e.categories.cend(),
                         [&](const QString& c) { return namedCategories.contains(c); }))
            continue;
        if (!in.categories.isEmpty() &&
            std::none_of(e.categories.cbegin(), e.categories.cend(),
                         [&](const QString& c) { return in.categories.contains(c); }))
            continue;
        if (radiusApplies) {
            if (!e.hasPlace)
                continue;
            // A place given as 0 is unknown rather than in the Gulf of Guinea: keep it visible.
            if (e.lat != 0 && e.lng != 0 &&
                !(distanceKm(*in.userLatitude, *in.userLongitude, e.lat, e.lng) <= in.radiusKm))
                continue;
        }
        if (!in.incoterms.isEmpty() && (e.incoterm.isEmpty() || !in.incoterms.contains(e.incoterm)))
            continue;
        out.append(i);
    }
    return out;
}

void FeedIndex::sort(QList<int>& positions, const QString& option) const {
    const auto& e = m_entries;
    if (option == QLatin1String("price_asc"))
        std::stable_sort(positions.begin(), positions.end(), [&](int a, int b) { return e[a].priceMinor < e[b].priceMinor; });
    else if (option == QLatin1String("price_desc"))
        std::stable_sort(positions.begin(), positions.end(), [&](int a, int b) { return e[b].priceMinor < e[a].priceMinor; });
    else if (option == QLatin1String("name_asc"))
        std::stable_sort(positions.begin(), positions.end(), [&](int a, int b) { return e[a].nameRank < e[b].nameRank; });
    else if (option == QLatin1String("name_desc"))
        std::stable_sort(positions.begin(), positions.end(), [&](int a, int b) { return e[b].nameRank < e[a].nameRank; });
    else if (option == QLatin1String("unit"))
        std::stable_sort(positions.begin(), positions.end(), [&](int a, int b) { return e[a].unitRank < e[b].unitRank; });
}

catalogue::ProductList FeedIndex::productsAt(const QList<int>& positions) const {
    catalogue::ProductList out;
    out.reserve(positions.size());
    for (int i : positions)
        out.append(m_source.at(i));
    return out;
}

QStringList FeedIndex::incoterms() const {
    QSet<QString> terms;
    for (const Entry& e : m_entries)
        if (!e.incoterm.isEmpty())
            terms.insert(e.incoterm);
    QStringList sorted(terms.begin(), terms.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

}  // namespace feed
