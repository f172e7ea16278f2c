#include "services/catalogue_store.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <QCoro/QCoroFuture>

#include "services/api_service.h"
#include "services/gzip_body.h"
#include "services/off_thread.h"
#include "services/record_readers.h"

namespace catalogue {

CatalogueStore::CatalogueStore(QObject* parent) : QObject(parent) {}

ProductPtr CatalogueStore::product(qint64 id) const {
    const auto hit = m_byId.constFind(id);
    return hit == m_byId.constEnd() ? ProductPtr() : m_products.at(*hit);
}

namespace {

QHash<qint64, qsizetype> positionsById(const ProductList& products) {
    QHash<qint64, qsizetype> byId;
    byId.reserve(products.size());
    for (qsizetype i = 0; i < products.size(); ++i)
        if (!byId.contains(products.at(i)->id))   // the first of an id is the one found
            byId.insert(products.at(i)->id, i);
    return byId;
}

// The ids of records new, gone or different in now against before.
QList<qint64> changesBetween(const ProductList& before, const QHash<qint64, qsizetype>& beforeById,
                             const ProductList& now, const QHash<qint64, qsizetype>& nowById) {
    QList<qint64> ids;
    for (const ProductPtr& p : now) {
        const auto hit = beforeById.constFind(p->id);
        const Product* old = hit == beforeById.constEnd() ? nullptr : before.at(*hit).get();
        if (!old || old->digest != p->digest || (p->digest == 0 && !(old->record == p->record)))
            ids.append(p->id);
    }
    for (const ProductPtr& old : before)
        if (!nowById.contains(old->id))
            ids.append(old->id);
    return ids;
}

// Records read in batches: while the reply's text is parsed on one thread, the records already
// parsed are read on others (the reading, not the parsing, is most of the time a catalogue takes).
constexpr qsizetype kBatchSize = 256;

struct Batch {
    std::vector<std::pair<QVariant, QByteArrayView>> items;   // views into the reply's text
    ProductList products;
    std::exception_ptr failure;

    void readAll(const std::shared_ptr<StringPool>& pool) {
        try {
            products.reserve(qsizetype(items.size()));
            for (auto& [item, text] : items) {
                Product product = readProduct(item.toMap(), pool);
                product.digest = qHashBits(text.data(), size_t(text.size()));
                products.append(std::make_shared<const Product>(std::move(product)));
                item = QVariant();   // freed as soon as read
            }
        } catch (...) {
            failure = std::current_exception();
        }
        items = {};
    }
};

QThreadPool& readerThreads() {
    static QThreadPool* threads = [] {
        auto* pool = new QThreadPool;
        pool->setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 3));
        pool->setExpiryTimeout(5000);
        return pool;
    }();
    return *threads;
}

// Batches from the parsing thread to the readers. Each reader keeps one string pool for all the
// batches it reads (a pool is used on one thread at a time).
class Readers {
public:
    // Hands a batch over; waits while the readers are far behind (parsed records wait in memory).
    void add(std::shared_ptr<Batch> batch) {
        if (m_shared->readers == 0)
            start();
        std::unique_lock lock(m_shared->mutex);
        m_shared->room.wait(lock, [&] { return m_shared->queue.size() < kQueued; });
        m_shared->queue.push_back(std::move(batch));
        m_shared->ready.notify_one();
    }
    // Waits until every batch handed over is read.
    ~Readers() {
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->closed = true;
            m_shared->ready.notify_all();
        }
        m_shared->finished.acquire(m_shared->readers);
    }

private:
    static constexpr size_t kQueued = 4;
    struct Shared {
        std::mutex mutex;
        std::condition_variable ready, room;
        std::deque<std::shared_ptr<Batch>> queue;
        bool closed = false;
        int readers = 0;
        QSemaphore finished;
    };

    void start() {
        m_shared->readers = readerThreads().maxThreadCount();
        for (int i = 0; i < m_shared->readers; ++i)
            // Shares the state, so that the last reader to end never touches a gone frame.
            readerThreads().start([shared = m_shared] {
                const auto pool = std::make_shared<StringPool>();
                for (;;) {
                    std::shared_ptr<Batch> batch;
                    {
                        std::unique_lock lock(shared->mutex);
                        shared->ready.wait(lock, [&] { return shared->closed || !shared->queue.empty(); });
                        if (shared->queue.empty())
                            break;
                        batch = std::move(shared->queue.front());
                        shared->queue.pop_front();
                        shared->room.notify_one();
                    }
                    batch->readAll(pool);
                }
                shared->finished.release();
            });
    }

    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

}  // namespace

Snapshot CatalogueStore::read(const QByteArray& utf8, const Baseline& before) {
    Snapshot out;
    QString error;
    std::vector<std::shared_ptr<Batch>> batches;
    auto current = std::make_shared<Batch>();
    bool ok = false;
    {
        Readers readers;
        ok = records::forEachListItem(
            utf8, QStringLiteral("products"),
            [&](QVariant&& item, QByteArrayView text) {
                current->items.emplace_back(std::move(item), text);
                if (qsizetype(current->items.size()) == kBatchSize) {
                    batches.push_back(current);
                    readers.add(std::exchange(current, std::make_shared<Batch>()));
                }
            },
            &out.rest, &out.listed, &error);
        // The last records (all of a short catalogue) are read here.
        if (ok && !current->items.empty()) {
            current->readAll(std::make_shared<StringPool>());
            batches.push_back(std::move(current));
        }
    }   // every batch read
    if (!ok) {
        out = Snapshot{};
        out.formatError = error;
        return out;
    }
    qsizetype count = 0;
    for (const auto& batch : batches) {
        if (batch->failure)
            std::rethrow_exception(batch->failure);
        count += batch->products.size();
    }
    out.products.reserve(count);
    for (const auto& batch : batches)
        out.products.append(std::move(batch->products));
    out.index.rebuild(out.products);
    out.byId = positionsById(out.products);
    out.changes.emplace(before.generation, changesBetween(before.products, before.byId, out.products, out.byId));
    return out;
}

namespace {

std::function<void()>& readHook() {
    static std::function<void()> hook;
    return hook;
}

}  // namespace

QCoro::Task<Snapshot> CatalogueStore::fetch(Baseline before) {
    Snapshot snapshot;
    // Named rather than temporaries of the co_await expressions: the compiler may destroy such a
    // temporary twice.
    const std::function<QCoro::Task<void>(const ApiReply&)> readOffThread =
        [&snapshot, &before](const ApiReply& reply) -> QCoro::Task<void> {
        // The reply's text is expanded, decoded, read and indexed away from the UI thread, on a
        // copy of the reply (the worker may outlive this frame).
        auto work = [reply = ApiReply(reply), before, hook = readHook()] {
            if (hook)
                hook();
            if (!gzip_body::isCompressed(reply.body))
                return read(reply.utf8(), before);
            try {
                return read(gzip_body::expandedReply(reply).utf8(), before);
            } catch (const FormatException& e) {
                Snapshot failed;
                failed.formatError = e.detail();
                return failed;
            }
        };
        QFuture<Snapshot> pending = offThread<Snapshot>(std::move(work));
        snapshot = co_await pending;
        if (!snapshot.formatError.isEmpty())
            throw FormatException(snapshot.formatError);
    };
    co_await ApiService::getProductsWith(readOffThread);
    co_return snapshot;
}

void CatalogueStore::setReadHookForTesting(std::function<void()> hook) { readHook() = std::move(hook); }

void CatalogueStore::replace(Snapshot snapshot) {
    if (snapshot.byId.isEmpty() && !snapshot.products.isEmpty())
        snapshot.byId = positionsById(snapshot.products);
    // Told on the worker against these records; else (the store changed meanwhile) here.
    QList<qint64> changedIds = snapshot.changes && snapshot.changes->first == m_generation
                                   ? std::move(snapshot.changes->second)
                                   : changesBetween(m_products, m_byId, snapshot.products, snapshot.byId);
    m_products = std::move(snapshot.products);
    m_index = std::move(snapshot.index);
    m_byId = std::move(snapshot.byId);
    ++m_generation;
    if (!changedIds.isEmpty())
        emit changed(changedIds);
}

void CatalogueStore::replace(ProductList products) {
    Snapshot snapshot;
    snapshot.products = std::move(products);
    snapshot.index.rebuild(snapshot.products);
    snapshot.byId = positionsById(snapshot.products);
    replace(std::move(snapshot));
}

}  // namespace catalogue
