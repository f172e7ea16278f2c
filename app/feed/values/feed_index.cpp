#include "feed/values/feed_index.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "services/record_readers.h"

namespace feed {

namespace {

// Text parsed as a decimal number; 0 when it does not parse.
double parsedDecimal(const QVariant& value) {
    bool ok = false;
    const double v = value.toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

// A coordinate as the feed reads it: numbers unchanged, text parsed (0 when it does not parse).
double coordinate(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    default:
        return parsedDecimal(records::textOf(value).value_or(QString()));
    }
}

}  // namespace

double productPrice(const QVariantMap& product) {
    const QVariantList variants = product.value(QStringLiteral("variants")).toList();
    if (!variants.isEmpty()) {
        const QVariantMap first = variants.first().toMap();
        if (!records::isNull(first.value(QStringLiteral("price"))))
            return parsedDecimal(first.value(QStringLiteral("price")));
    }
    // The product's own price; its shipping cost is no price.
    if (!records::isNull(product.value(QStringLiteral("price"))))
        return parsedDecimal(product.value(QStringLiteral("price")));
    return 0;
}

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

void FeedIndex::rebuild(const QVariantList& products) {
    m_source = products;
    m_entries.clear();
    m_entries.reserve(products.size());
    const QString nameKey = QStringLiteral("name"), descriptionKey = QStringLiteral("description"),
                  categoryKey = QStringLiteral("category"), variantsKey = QStringLiteral("variants"),
                  mainCategoryKey = QStringLiteral("mainCategory"), incotermKey = QStringLiteral("incoterm"),
                  unitKey = QStringLiteral("unit");
    for (const QVariant& v : products) {
        const QVariantMap product = v.toMap();
        Entry e;
        e.name = records::text(product, {nameKey});
        e.nameLower = e.name.toLower();
        e.descriptionLower = records::text(product, {descriptionKey}).toLower();
        e.categories << records::text(product, {categoryKey});
        const QVariantList variants = records::list(product, {variantsKey});
        for (const QVariant& variant : variants)
            e.categories << records::text(variant.toMap(), {mainCategoryKey});
        if (!variants.isEmpty())
            e.unit = records::text(variants.first().toMap(), {unitKey});
        const QVariant lat = records::value(product, {QStringLiteral("lat"), QStringLiteral("latitude")});
        const QVariant lng = records::value(product, {QStringLiteral("lng"), QStringLiteral("longitude")});
        e.hasPlace = lat.isValid() && lng.isValid();
        if (e.hasPlace) {
            e.lat = coordinate(lat);
            e.lng = coordinate(lng);
        }
        e.incoterm = records::text(product, {incotermKey}).trimmed().toUpper();
        e.price = productPrice(product);
        m_entries.append(std::move(e));
    }
}

bool FeedIndex::isBuiltFrom(const QVariantList& products) const {
    return products.size() == m_source.size() && (products.isEmpty() || products.isSharedWith(m_source));
}

QList<int> FeedIndex::filter(const FilterInputs& in) const {
    const QString query = in.searchQuery.toLower();
    const bool radiusApplies = in.radiusKm < 9999 && in.userLatitude && in.userLongitude;
    QList<int> out;
    out.reserve(m_entries.size());
    for (int i = 0; i < m_entries.size(); ++i) {
        const Entry& e = m_entries.at(i);
        if (!query.isEmpty() && !e.nameLower.contains(query) && !e.descriptionLower.contains(query))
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
        std::stable_sort(positions.begin(), positions.end(), [&](int a, int b) { return e[a].price < e[b].price; });
    else if (option == QLatin1String("price_desc"))
        std::stable_sort(positions.begin(), positions.end(), [&](int a, int b) { return e[b].price < e[a].price; });
    else if (option == QLatin1String("name_asc"))
        std::stable_sort(positions.begin(), positions.end(), [&](int a, int b) { return e[a].name < e[b].name; });
    else if (option == QLatin1String("name_desc"))
        std::stable_sort(positions.begin(), positions.end(), [&](int a, int b) { return e[b].name < e[a].name; });
    else if (option == QLatin1String("unit"))
        std::stable_sort(positions.begin(), positions.end(), [&](int a, int b) { return e[a].unit < e[b].unit; });
}

QVariantList FeedIndex::productsAt(const QList<int>& positions) const {
    QVariantList out;
    out.reserve(positions.size());
    for (int i : positions)
        out.append(m_source.at(i));
    return out;
}

}  // namespace feed
