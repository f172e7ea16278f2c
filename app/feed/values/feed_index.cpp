/*
 * Turns the catalogue into an index that can be searched, filtered and sorted by position instead
 * of by product. A rebuild derives one entry per product, with its lower-cased search text and its
 * ranks by name, unit and price. Filtering then yields positions in catalogue order, sorting
 * reorders them by the ready ranks, and productsAt turns them back into products. Positions mean
 * something only until the next rebuild, which replaces the source list, the entries and the kept
 * filter results together.
 */
#include "feed/values/feed_index.h"

#include <cstring>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <QHash>

#include "utils/category_names.h"

namespace feed {

// Great-circle distance by the haversine formula, with the arguments in degrees. One degree along
// a meridian gives 6371 × π / 180, about 111.2 km.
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

// Ranks of keys in their sorted order; equal keys share a rank. *distinct: how many ranks.
template <typename Key>
QList<int> ranksOf(qsizetype count, Key textAt, int* distinct) {
    QList<int> order(count);
    for (int i = 0; i < count; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return textAt(a) < textAt(b); });
    QList<int> ranks(count);
    int rank = 0;
    for (qsizetype i = 0; i < count; ++i) {
        // The order is sorted, so "previous is less" is enough to tell a new value from a repeated
        // one. Prices 500, 300, 500 give the order 1, 0, 2, then the ranks 1, 0, 1 and two
        // distinct ranks.
        if (i > 0 && textAt(order[i - 1]) < textAt(order[i]))
            ++rank;
        ranks[order[i]] = rank;
    }
    *distinct = count ? rank + 1 : 0;
    return ranks;
}

// The same for texts, which recur (a catalogue has a few hundred names and units for thousands of
// products): the distinct texts are sorted, not every product's.
template <typename Text>
QList<int> textRanksOf(qsizetype count, Text textAt, int* distinct) {
    QHash<QString, int> places;
    QList<int> placeOf(count);
    QStringList texts;
    for (qsizetype i = 0; i < count; ++i) {
        const QString& text = textAt(i);
        auto hit = places.constFind(text);
        if (hit == places.constEnd()) {
            // A text's place is its index in the list of distinct texts, so the number must be
            // taken before the text is appended. Units "kg", "box", "kg" get the places 0, 1, 0;
            // the distinct texts rank 1, 0, and the products therefore 1, 0, 1.
            hit = places.insert(text, int(texts.size()));
            texts << text;
        }
        placeOf[i] = *hit;
    }
    const QList<int> textRanks = ranksOf(texts.size(), [&](int i) -> const QString& { return texts[i]; }, distinct);
    QList<int> ranks(count);
    for (qsizetype i = 0; i < count; ++i)
        ranks[i] = textRanks[placeOf[i]];
    return ranks;
}

// Positions reordered by their rank (of rankCount), ascending or descending; equal ranks keep their
// order. A counting sort: linear in the positions and the ranks, however the positions lie.
template <typename Rank>
void sortByRank(QList<int>& positions, int rankCount, bool descending, Rank rankOf) {
    if (positions.size() < 2 || rankCount < 2)
        return;
    // Counts go one slot above their rank, so that the running sum leaves in each slot the first
    // index of that rank. Positions 0, 1, 2 with ranks 1, 0, 1 give 0, 1, 3 and the result 1, 0,
    // 2. Descending mirrors the rank instead of reversing the result, which keeps ties in their
    // incoming order: 0, 2, 1.
    std::vector<int> starts(size_t(rankCount) + 1, 0);
    for (int p : std::as_const(positions)) {
        const int r = rankOf(p);
        ++starts[size_t(descending ? rankCount - 1 - r : r) + 1];
    }
    for (size_t r = 1; r < starts.size(); ++r)
        starts[r] += starts[r - 1];
    QList<int> sorted(positions.size());
    for (int p : std::as_const(positions)) {
        const int r = rankOf(p);
        sorted[starts[size_t(descending ? rankCount - 1 - r : r)]++] = p;
    }
    positions = std::move(sorted);
}

// Decides whether an earlier result may be narrowed for a new query. Every input that filter reads
// besides the query must be compared here; one left out would let products rejected under another
// choice stay missing.
bool sameExceptQuery(const FilterInputs& a, const FilterInputs& b) {
    return a.languageCode == b.languageCode && a.categories == b.categories && a.incoterms == b.incoterms &&
           a.radiusKm == b.radiusKm && a.userLatitude == b.userLatitude && a.userLongitude == b.userLongitude;
}

}  // namespace

FeedIndex::Entry FeedIndex::EntryMaker::make(const catalogue::Product& p) {
    Entry e;
    // The line breaks between the fields keep a query from matching across the end of one text and
    // the start of the next.
    QString text = p.name + QLatin1Char('\n') + p.description + QLatin1Char('\n') + p.cardSeller;
    if (p.sellerName != p.cardSeller)
        text += QLatin1Char('\n') + p.sellerName;
    e.categories.reserve(1 + p.variants.size());
    e.categories << p.ownCategory;
    for (const catalogue::ProductVariant& v : p.variants) {
        e.categories << v.mainCategory;
        text += QLatin1Char('\n') + v.title;
    }
    QByteArray search = text.toLower().toUtf8();
    // Products with equal search texts share one byte array through Qt's implicit sharing, as long
    // as the same maker builds them.
    auto kept = m_searchTexts.constFind(search);
    if (kept == m_searchTexts.cend())
        kept = m_searchTexts.insert(std::move(search));
    e.searchLower = *kept;
    e.hasPlace = p.latitude.has_value() && p.longitude.has_value();
    if (e.hasPlace) {
        e.lat = *p.latitude;
        e.lng = *p.longitude;
    }
    // Trimmed and upper-cased, so " fob " is kept as "FOB". The filter compares exactly, so the
    // chosen terms must have this form too.
    e.incoterm = m_lower.intern(p.incoterm.trimmed().toUpper());
    e.priceMinor = p.feedPriceMinor;
    return e;
}

void FeedIndex::rebuild(const catalogue::ProductList& products, QList<Entry> entries) {
    m_source = products;
    // Ready entries are accepted on their count alone, so they must stand in the order of the
    // products: entry i is taken to describe product i. With any other count, such as an empty
    // list for a filled catalogue, they are made here.
    if (entries.size() != products.size()) {
        entries.clear();
        entries.reserve(products.size());
        EntryMaker maker;
        for (const catalogue::ProductPtr& p : products)
            entries.append(maker.make(*p));
    }
    m_entries = std::move(entries);
    // Each category name is kept once, so a search translates and compares it once rather than for
    // every product carrying it.
    m_categoryNames.clear();
    QSet<QString> categoriesSeen;
    for (const Entry& e : std::as_const(m_entries))
        for (const QString& c : e.categories)
            if (!c.isEmpty() && !categoriesSeen.contains(c)) {
                categoriesSeen.insert(c);
                m_categoryNames << c;
            }
    const QList<int> names =
        textRanksOf(products.size(), [&](qsizetype i) -> const QString& { return products[i]->name; }, &m_nameRanks);
    const QList<int> units =
        textRanksOf(products.size(), [&](qsizetype i) -> const QString& { return products[i]->unit; }, &m_unitRanks);
    const QList<int> prices = ranksOf(products.size(), [&](int i) { return m_entries[i].priceMinor; }, &m_priceRanks);
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        m_entries[i].nameRank = names[i];
        m_entries[i].unitRank = units[i];
        m_entries[i].priceRank = prices[i];
    }
    // The kept results are positions in the previous list and would point at other products now.
    m_last.clear();
}

// Returns the positions passing every given condition, in catalogue order. An empty query,
// category set or incoterm set sets no condition. The method is const but writes the kept results,
// so concurrent calls on one index need a lock.
QList<int> FeedIndex::filter(const FilterInputs& in) const {
    const QString query = in.searchQuery.toLower();
    // The categories whose name holds the query, in English or in the buyer's language: a product
    // of such a category is found even when its own texts do not name it ("cheese" finds Camembert).
    // A category named in the buyer's language also stands for its English name in the products'
    // texts, which the sellers write in English: "Käse" finds the Emmental described as "a cheese".
    QSet<QString> namedCategories;
    QList<QByteArray> englishTerms;
    if (!query.isEmpty())
        for (const QString& c : m_categoryNames) {
            const bool inEnglish = c.toLower().contains(query);
            const bool inLanguage = !in.languageCode.isEmpty() &&
                                    category_names::localizedName(c, in.languageCode).toLower().contains(query);
            if (inEnglish || inLanguage)
                namedCategories.insert(c);
            // A category whose English name already holds the query needs no term: a text with
            // "cheese" in it also holds "chee".
            if (inLanguage && !inEnglish)
                englishTerms.append(c.toLower().toUtf8());
        }
    // A radius of 9999 or more, or a missing user coordinate, turns the distance test off;
    // products without a place then pass as well.
    const bool radiusApplies = in.radiusKm < 9999 && in.userLatitude && in.userLongitude;
    const QByteArray queryUtf8 = query.toUtf8();
    const auto passes = [&](int i) {
        const Entry& e = m_entries.at(i);
        const auto textHolds = [&e](const QByteArray& term) {
            // Both sides are lower-cased UTF-8, so comparing bytes is enough and no text is
            // converted per product.
            return memmem(e.searchLower.constData(), size_t(e.searchLower.size()), term.constData(), size_t(term.size())) != nullptr;
        };
        if (!query.isEmpty() && !textHolds(queryUtf8) &&
            std::none_of(e.categories.cbegin(), e.categories.cend(),
                         [&](const QString& c) { return namedCategories.contains(c); }) &&
            std::none_of(englishTerms.cbegin(), englishTerms.cend(), textHolds))
            return false;
        if (!in.categories.isEmpty() &&
            std::none_of(e.categories.cbegin(), e.categories.cend(),
                         [&](const QString& c) { return in.categories.contains(c); }))
            return false;
        if (radiusApplies) {
            if (!e.hasPlace)
                return false;
            // A place given as 0 is unknown rather than in the Gulf of Guinea: keep it visible.
            if (e.lat != 0 && e.lng != 0 &&
                !(distanceKm(*in.userLatitude, *in.userLongitude, e.lat, e.lng) <= in.radiusKm))
                return false;
        }
        if (!in.incoterms.isEmpty() && (e.incoterm.isEmpty() || !in.incoterms.contains(e.incoterm)))
            return false;
        return true;
    };
    QList<int> out;
    // A query holding the last one finds only what the last one found (its categories' names hold
    // the last query too), in the same order.
    const LastFilter* narrowest = nullptr;
    // Of the usable earlier results the shortest is scanned. After "che", the query "chees" tests
    // only the hits of "che"; an earlier empty query serves any later one, since every text
    // contains the empty one.
    for (const LastFilter& last : std::as_const(m_last))
        if (sameExceptQuery(last.inputs, in) && query.contains(last.inputs.searchQuery.toLower()) &&
            (!narrowest || last.positions.size() < narrowest->positions.size()))
            narrowest = &last;
    if (narrowest) {
        out.reserve(narrowest->positions.size());
        for (int i : narrowest->positions)
            if (passes(i))
                out.append(i);
    } else {
        out.reserve(m_entries.size());
        for (int i = 0; i < m_entries.size(); ++i)
            if (passes(i))
                out.append(i);
    }
    constexpr qsizetype kKept = 4;
    // Prepending may move the list's elements, so the narrowest pointer must not be used from here
    // on. The result is stored before the caller sorts its copy, which keeps the stored positions
    // in catalogue order.
    m_last.prepend(LastFilter{in, out});
    if (m_last.size() > kKept)
        m_last.removeLast();
    return out;
}

// Reorders positions from the current build in place. An unknown option leaves them as they came,
// and equal ranks keep their incoming order in both directions.
void FeedIndex::sort(QList<int>& positions, const QString& option) const {
    const auto& e = m_entries;
    if (option == QLatin1String("price_asc"))
        sortByRank(positions, m_priceRanks, false, [&](int p) { return e[p].priceRank; });
    else if (option == QLatin1String("price_desc"))
        sortByRank(positions, m_priceRanks, true, [&](int p) { return e[p].priceRank; });
    else if (option == QLatin1String("name_asc"))
        sortByRank(positions, m_nameRanks, false, [&](int p) { return e[p].nameRank; });
    else if (option == QLatin1String("name_desc"))
        sortByRank(positions, m_nameRanks, true, [&](int p) { return e[p].nameRank; });
    else if (option == QLatin1String("unit"))
        sortByRank(positions, m_unitRanks, false, [&](int p) { return e[p].unitRank; });
}

// Each position must be a valid index into the list of the last rebuild; the order of the
// positions becomes the order of the products.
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
    // A QSet has no defined order, so the terms are sorted to give the same list each time.
    QStringList sorted(terms.begin(), terms.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

}  // namespace feed
