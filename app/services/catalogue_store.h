#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <QHash>
#include <QObject>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include "feed/values/feed_index.h"
#include "services/product_record.h"

struct ApiReply;

namespace catalogue {

// The store's records as a fetch found them, to tell what a new catalogue changes.
struct Baseline {
    ProductList products;
    QHash<qint64, qsizetype> byId;
    quint64 generation = 0;
};

// A catalogue read and indexed, ready to take the store's place in one move.
struct Snapshot {
    ProductList products;
    feed::FeedIndex index;
    QHash<qint64, qsizetype> byId;   // the first position of each id
    // The ids it changes against the store at that generation (told on the worker thread).
    std::optional<std::pair<quint64, QList<qint64>>> changes;
    QVariantMap rest;          // the reply's other members ("success", ...; "products" when it is neither a list nor null)
    bool listed = false;       // the reply held a list of products
    QString formatError;       // set when the reply was not a catalogue
};

// The catalogue: owns the products, their search, filter and sort index, and says which records
// changed. No widgets; the views read it and never change it.
class CatalogueStore : public QObject {
    Q_OBJECT
public:
    explicit CatalogueStore(QObject* parent = nullptr);

    const ProductList& products() const { return m_products; }
    const feed::FeedIndex& index() const { return m_index; }
    qsizetype size() const { return m_products.size(); }
    bool isEmpty() const { return m_products.isEmpty(); }
    ProductPtr product(qint64 id) const;
    // Counts the replaces: positions in index() hold while it stays the same.
    quint64 generation() const { return m_generation; }

    // The records now, for a fetch to compare a new catalogue with.
    Baseline baseline() const { return {m_products, m_byId, m_generation}; }

    // Reads a catalogue reply's text (a list, or an object with a "products" list) into records and
    // their index, and tells what it changes against before; runs on any thread.
    static Snapshot read(const QByteArray& utf8, const Baseline& before = {});
    // Fetches the catalogue; the reply is read, indexed and compared with before on a worker
    // thread. Fails as ApiService::getProducts does.
    static QCoro::Task<Snapshot> fetch(Baseline before = {});

    // How many threads read a large catalogue's records, each sharing the texts of those it reads.
    static int readerThreads();

    // Called on the thread that reads a fetched reply, before it reads it.
    static void setReadHookForTesting(std::function<void()> hook);

    // The moments of a fetch, for the catalogue benchmark's phases.
    enum class FetchMark { BodyDone, ReadStarted, Read, Indexed, HandedOver };
    // Called at each moment, on the thread where it happens. For Read, ns is the time the reader
    // took of the read (the rest expanded the text); else 0.
    static void setFetchMarkHookForTesting(std::function<void(FetchMark, qint64 ns)> hook);

    // Puts a catalogue in place (the index comes with it) and says what changed.
    void replace(Snapshot snapshot);
    // Puts these records in place, indexing them here: for small lists.
    void replace(ProductList products);
    void clear() { replace(ProductList{}); }

signals:
    // Ids of the records added, removed or changed by the last replace.
    void changed(const QList<qint64>& ids);

private:
    ProductList m_products;
    feed::FeedIndex m_index;
    QHash<qint64, qsizetype> m_byId;
    quint64 m_generation = 0;
};

}  // namespace catalogue
