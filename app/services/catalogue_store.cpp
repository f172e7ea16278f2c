#include "services/catalogue_store.h"

#include <memory>

#include <QPointer>

#include <QCoro/QCoroFuture>

#include "services/api_service.h"
#include "services/off_thread.h"
#include "services/record_readers.h"

namespace catalogue {

CatalogueStore::CatalogueStore(QObject* parent) : QObject(parent) {}

ProductPtr CatalogueStore::product(qint64 id) const {
    const auto hit = m_byId.constFind(id);
    return hit == m_byId.constEnd() ? ProductPtr() : m_products.at(*hit);
}

Snapshot CatalogueStore::read(const QByteArray& utf8) {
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
    return out;
}

namespace {

std::function<void()>& readHook() {
    static std::function<void()> hook;
    return hook;
}

}  // namespace

QCoro::Task<Snapshot> CatalogueStore::fetch() {
    Snapshot snapshot;
    // Named rather than temporaries of the co_await expressions: the compiler may destroy such a
    // temporary twice.
    const std::function<QCoro::Task<void>(const ApiReply&)> readOffThread =
        [&snapshot](const ApiReply& reply) -> QCoro::Task<void> {
        // The reply's text is decoded, read and indexed away from the UI thread, on a copy of the
        // reply (the worker may outlive this frame).
        auto work = [reply = ApiReply(reply), hook = readHook()] {
            if (hook)
                hook();
            return read(reply.utf8());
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
    QHash<qint64, qsizetype> byId;
    byId.reserve(snapshot.products.size());
    for (qsizetype i = 0; i < snapshot.products.size(); ++i)
        if (!byId.contains(snapshot.products.at(i)->id))   // the first of an id is the one found
            byId.insert(snapshot.products.at(i)->id, i);
    QList<qint64> changedIds;
    for (qsizetype i = 0; i < snapshot.products.size(); ++i) {
        const Product& now = *snapshot.products.at(i);
        const ProductPtr before = product(now.id);
        if (!before || before->digest != now.digest || (now.digest == 0 && !(before->record == now.record)))
            changedIds.append(now.id);
    }
    for (const ProductPtr& old : std::as_const(m_products))
        if (!byId.contains(old->id))
            changedIds.append(old->id);
    m_products = std::move(snapshot.products);
    m_index = std::move(snapshot.index);
    m_byId = std::move(byId);
    ++m_generation;
    if (!changedIds.isEmpty())
        emit changed(changedIds);
}

void CatalogueStore::replace(ProductList products) {
    Snapshot snapshot;
    snapshot.products = std::move(products);
    snapshot.index.rebuild(snapshot.products);
    replace(std::move(snapshot));
}

}  // namespace catalogue
