#pragma once

#include <optional>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// The feed's search, filters and sorts over the catalogue in memory. The keys each test reads are
// taken out of the product maps once per catalogue, so that a key typed in the search field or a
// sort costs a scan of plain strings and numbers, not a walk through every record.
namespace feed {

// The feed's price of a product: the first variant's price when present, else the product's own
// price; text parsed as a decimal (0 when it does not parse); nothing gives 0.
double productPrice(const QVariantMap& product);

// Haversine distance in kilometres on a sphere of radius 6371 km.
double distanceKm(double lat1, double lon1, double lat2, double lon2);

struct FilterInputs {
    QString searchQuery;              // as typed; compared in lower case, not trimmed
    QSet<QString> categories;         // English names; empty: all
    QSet<QString> incoterms;          // upper case; empty: all
    double radiusKm = 50.0;           // 9999 or more: everywhere
    std::optional<double> userLatitude;
    std::optional<double> userLongitude;
};

class FeedIndex {
public:
    // Reads the keys of every product of the list (kept shared, not copied).
    void rebuild(const QVariantList& products);
    // Whether the index was built from this very list (any change to the list detaches it).
    bool isBuiltFrom(const QVariantList& products) const;
    int size() const { return int(m_entries.size()); }

    // Positions of the products that pass every test, in catalogue order.
    QList<int> filter(const FilterInputs& inputs) const;
    // Reorders positions by the sort option ("name_asc", "name_desc", "price_asc", "price_desc",
    // "unit"); any other option keeps the order. Equal keys keep their order.
    void sort(QList<int>& positions, const QString& sortOption) const;
    // The products at the positions, as the same map objects.
    QVariantList productsAt(const QList<int>& positions) const;

private:
    struct Entry {
        QString name;                 // as text, "" when absent
        QString nameLower;
        QString descriptionLower;
        QStringList categories;       // the product's category and every variant's mainCategory
        bool hasPlace = false;        // both coordinates present
        double lat = 0, lng = 0;
        QString incoterm;             // trimmed, upper case
        double price = 0;
        QString unit;                 // the first variant's unit
    };
    QVariantList m_source;
    QList<Entry> m_entries;
};

}  // namespace feed
