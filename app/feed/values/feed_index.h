#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "services/product_record.h"

// The feed's search, filters and sorts over the catalogue in memory. Built once per catalogue
// (off the UI thread for a loaded one): a key typed in the search field scans plain lower-case
// texts, and a sort orders positions by ranks and cents read in advance.
namespace feed {

// Haversine distance in kilometres on a sphere of radius 6371 km.
double distanceKm(double lat1, double lon1, double lat2, double lon2);

struct FilterInputs {
    QString searchQuery;              // as typed; compared in lower case, not trimmed
    QString languageCode;             // category names match in this language too
    QSet<QString> categories;         // English names; empty: all
    QSet<QString> incoterms;          // upper case; empty: all
    double radiusKm = 50.0;           // 9999 or more: everywhere
    std::optional<double> userLatitude;
    std::optional<double> userLongitude;
};

class FeedIndex {
public:
    struct Entry {
        // Name, description, seller and variant titles, lower case, one per line, in UTF-8: what
        // a typed word is looked for in, beside the category names. A byte search over UTF-8
        // finds exactly the code points a search over the text would, at half the bytes.
        QByteArray searchLower;
        QStringList categories;       // the product's category and every variant's mainCategory
        bool hasPlace = false;        // both coordinates present
        double lat = 0, lng = 0;
        QString incoterm;             // trimmed, upper case
        qint64 priceMinor = 0;
        int priceRank = 0;            // place of the price among the catalogue's prices
        int nameRank = 0;             // place of the name among the catalogue's names
        int unitRank = 0;             // place of the first variant's unit among the units
    };
    // Makes the entries of products one after another, sharing their recurring texts; used on one
    // thread at a time (the one that reads a catalogue can make them as its products come).
    class EntryMaker {
    public:
        Entry make(const catalogue::Product& product);

    private:
        catalogue::StringPool m_lower;   // names and descriptions recur: one lower-case copy each
        QSet<QByteArray> m_searchTexts;  // the same for the search texts
    };

    // entries: the products' own, in their order, when made already; else they are made here.
    void rebuild(const catalogue::ProductList& products, QList<Entry> entries = {});
    int size() const { return int(m_entries.size()); }

    // Positions of the products that pass every test, in catalogue order.
    QList<int> filter(const FilterInputs& inputs) const;
    // Reorders positions by the sort option ("name_asc", "name_desc", "price_asc", "price_desc",
    // "unit"); any other option keeps the order. Equal keys keep their order.
    void sort(QList<int>& positions, const QString& sortOption) const;
    // The products at the positions.
    catalogue::ProductList productsAt(const QList<int>& positions) const;
    // The incoterms of the catalogue, trimmed, in upper case, sorted.
    QStringList incoterms() const;

private:
    // The last searches' inputs and results: a query that holds one of their queries (a key typed
    // at its end, or anywhere) can only narrow its result, so it looks only among those.
    struct LastFilter {
        FilterInputs inputs;
        QList<int> positions;
    };
    catalogue::ProductList m_source;
    QStringList m_categoryNames;      // every category of the catalogue, once
    QList<Entry> m_entries;
    int m_priceRanks = 0, m_nameRanks = 0, m_unitRanks = 0;   // distinct ranks of each
    mutable QList<LastFilter> m_last;   // a few, the latest first; kept by the thread that filters
};

}  // namespace feed
