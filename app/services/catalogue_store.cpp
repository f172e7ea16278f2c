#include "services/catalogue_store.h"

#include <memory>

#include <QPointer>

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

}  // namespace

Snapshot CatalogueStore::read(const QByteArray& utf8, const Baseline& before) {
    Snapshot out;
    const auto pool = std::make_shared<StringPool>();
    QString error;
    const bool ok = records::forEachListItem(
        utf8, QStringLiteral("products"),
        [&](QVariant&& item, QByteArrayView text) {
            Product product = readProduct(item.toMap(), pool);
            product.digest = qHashBits(text.data(), size_t(text.size()));
            out.products.append(std::make_shared<const Product>(std::move(product)));
        },
        &out.rest, &out.listed, &error);
    if (!ok) {
        out = Snapshot{};
        out.formatError = error;
        return out;
    }
    out.products.squeeze();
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
