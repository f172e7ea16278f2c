/*
 * Holds the account's orders by id, with the ids of the last list in its order, and signals when
 * either changes. Whole lists reach merge() through takeRecords() or takeRead(), single replies
 * come through takeOrder(), and both paths hand records to put(), which compares them with what is
 * held and collects what the buyer must act on. m_revision counts changes and m_changedAt notes
 * the revision at which an order last changed, so that a list read on a worker can be matched with
 * what happened meanwhile. Signals go out after the maps are updated, so slots may read the store.
 */
#include "orders/values/orders_store.h"

#include <algorithm>

#include <QCoreApplication>
#include <QPointer>

#include <QCoro/QCoroFuture>

#include "services/account_scope.h"
#include "orders/values/order_readings.h"
#include "orders/values/orders_future.h"
#include "services/api_service.h"
#include "services/off_thread.h"
#include "services/record_readers.h"

// The QPointer goes null when the store is destroyed, so a later call builds and connects a new
// one instead of returning a dangling pointer.
OrdersStore* OrdersStore::instance() {
    static QPointer<OrdersStore> store;
    if (!store) {
        store = new OrdersStore(QCoreApplication::instance());
        // What the account held ends with it.
        QObject::connect(AccountScope::instance(), &AccountScope::ended, store, &OrdersStore::clear);
    }
    return store;
}

std::optional<orders::OrderRecord> OrdersStore::order(qint64 id) const {
    const auto it = m_orders.constFind(id);
    if (it == m_orders.constEnd())
        return std::nullopt;
    return *it;
}

QList<orders::OrderRecord> OrdersStore::listed() const {
    QList<orders::OrderRecord> out;
    out.reserve(m_listIds.size());
    for (qint64 id : m_listIds)
        if (const auto it = m_orders.constFind(id); it != m_orders.constEnd())
            out << *it;
    return out;
}

bool OrdersStore::hasLiveOrder() const {
    return std::any_of(m_orders.cbegin(), m_orders.cend(), [](const orders::OrderRecord& o) { return o.isLive(); });
}

QList<qint64> OrdersStore::liveIds() const {
    QList<qint64> out;
    for (auto it = m_orders.cbegin(); it != m_orders.cend(); ++it)
        if (it->isLive())
            out << it.key();
    // The hash has no fixed order; sorting lets callers compare two results directly.
    std::sort(out.begin(), out.end());
    return out;
}

// Returns whether what is held changed. With keepStep, chosenReloadStatus weighs the last status
// the server sent against the new one; when the old one wins, the record is edited back to it and
// the rest of the reply is still taken. The weighing uses m_saidStatus and not the held record,
// because edit() changes the record and leaves m_saidStatus alone.
bool OrdersStore::put(orders::OrderRecord record, QList<QPair<qint64, orders::OrderAction>>& actions, bool keepStep) {
    // The buyer's own edits are no step here: the server's next word stands against them.
    if (const auto said = m_saidStatus.constFind(record.id); keepStep && said != m_saidStatus.constEnd()) {
        const QString kept = said->toLower();
        if (orderdetails::chosenReloadStatus(kept, record.statusAsSent.toLower()) == kept &&
            kept != record.statusAsSent.toLower())
            record = orders::edited(record, {.status = *said});
    }
    // Noted even when the record turns out equal below, so the next call weighs against the latest
    // word.
    m_saidStatus.insert(record.id, record.statusAsSent);
    const auto it = m_orders.find(record.id);
    if (it == m_orders.end()) {
        // A first reading has nothing before it to compare with, so it raises no action.
        m_orders.insert(record.id, std::move(record));
        return true;
    }
    if (it->fields == record.fields)
        return false;
    for (orders::OrderAction a : orders::actionsBetween(*it, record))
        actions << qMakePair(record.id, a);
    *it = std::move(record);
    return true;
}

void OrdersStore::announce(const QList<qint64>& changed, const QList<QPair<qint64, orders::OrderAction>>& actions) {
    if (!changed.isEmpty())
        emit ordersChanged(changed);
    for (const auto& [id, action] : actions)
        emit actionNeeded(id, action);
}

void OrdersStore::takeList(const QVariantList& list, std::optional<quint64> askedAt) {
    QList<orders::OrderRecord> records;
    records.reserve(list.size());
    for (const QVariant& entry : list)
        if (std::optional<orders::OrderRecord> r = orders::OrderRecord::read(entry))
            records << std::move(*r);
    takeRecords(std::move(records), askedAt);
}

void OrdersStore::takeRecords(QList<orders::OrderRecord> records, std::optional<quint64> askedAt,
                              const QSet<qint64>& unchanged, quint64 unchangedAt) {
    QList<qint64> order;
    order.reserve(records.size());
    QHash<qint64, qsizetype> at;
    at.reserve(records.size());
    QHash<qint64, QString> said;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const qint64 id = records.at(i).id;
        if (at.contains(id))
            continue;
        order << id;
        if (unchanged.contains(id))
            said.insert(id, records.at(i).statusAsSent);
        else
            at.insert(id, i);
    }
    merge(order, [&](qint64 id) -> orders::OrderRecord* {
        const auto it = at.constFind(id);
        return it == at.constEnd() ? nullptr : &records[*it];
    }, said, askedAt, unchangedAt);
}

// Makes the held list match order. fresh gives the record to take for an id, or null; equal names
// the ids found the same as held, with the status sent, and equalAt is the revision that finding
// rests on. What fresh points to is moved from, so the caller's records must live until the call
// ends.
void OrdersStore::merge(const QList<qint64>& order, const std::function<orders::OrderRecord*(qint64)>& fresh,
                        const QHash<qint64, QString>& equal, std::optional<quint64> askedAt, quint64 equalAt) {
    QList<qint64> ids, changed;
    QSet<qint64> seen;
    ids.reserve(order.size());
    seen.reserve(order.size());
    QList<QPair<qint64, orders::OrderAction>> actions;
    // Used to stamp changes in the loop, but stored in m_revision only if the list brought news.
    const quint64 next = m_revision + 1;
    for (qint64 id : order) {
        if (seen.contains(id))
            continue;
        orders::OrderRecord* r = fresh(id);
        const auto e = equal.constFind(id);
        // Found equal to what was held when read, and untouched here since: what put() would
        // conclude, without comparing again.
        if (e != equal.constEnd()) {
            // With equalAt 7, an order stamped 7 or lower is still what was compared; one stamped
            // 8 has changed since. An id no longer held matches neither branch and drops out of
            // the list.
            if (m_changedAt.value(id, 0) <= equalAt && m_orders.contains(id)) {
                seen.insert(id);
                ids << id;
                m_saidStatus.insert(id, *e);
            } else if (m_orders.contains(id)) {
                // Changed here since the reading: it stays as it is now.
                seen.insert(id);
                ids << id;
            }
            continue;
        }
        if (!r)
            continue;
        seen.insert(id);
        ids << id;
        // The held record stays, and its id, already added above, keeps its place in the list and
        // is spared by the removal below.
        if (predatesEdit(id, askedAt) && m_orders.contains(id))
            continue;
        if (put(std::move(*r), actions, false)) {
            changed << id;
            m_changedAt.insert(id, next);
        }
    }
    // An order that left the list (another account's session, a removed order) is no longer held.
    for (qint64 id : std::as_const(m_listIds))
        if (!seen.contains(id) && m_orders.remove(id) > 0) {
            // Only ids of the former list get here; an order held through takeOrder() alone stays.
            m_saidStatus.remove(id);
            m_changedAt.remove(id);
            changed << id;
        }
    // True for the first list even when it is empty, so that views learn it has come, and for the
    // same ids in another order, such as 5, 3 after 3, 5.
    const bool listMoved = !m_hasList || ids != m_listIds;
    m_listIds = std::move(ids);
    m_hasList = true;
    if (changed.isEmpty() && !listMoved)
        return;
    m_revision = next;
    announce(changed, actions);
    if (listMoved)
        emit listChanged();
}

// The second half of takeListOffThread(): turns the worker's lists into the lookups merge() wants.
// heldAt is the revision of the worker's copy.
void OrdersStore::takeRead(QList<qint64> order, QList<orders::OrderRecord> records,
                           const QList<QPair<qint64, QString>>& unchanged, std::optional<quint64> askedAt, quint64 heldAt) {
    QHash<qint64, QString> said;
    said.reserve(unchanged.size());
    for (const auto& [id, status] : unchanged)
        said.insert(id, status);
    QHash<qint64, qsizetype> at;
    at.reserve(records.size());
    for (qsizetype i = 0; i < records.size(); ++i)
        at.insert(records.at(i).id, i);
    merge(order, [&](qint64 id) -> orders::OrderRecord* {
        const auto it = at.constFind(id);
        return it == at.constEnd() ? nullptr : &records[*it];
    }, said, askedAt, heldAt);
}

QCoro::Task<bool> OrdersStore::takeListOffThread(QVariantList list, std::optional<quint64> askedAt,
                                                 std::function<bool()> current) {
    // A short list costs less than the trip to a worker.
    if (list.size() < 200) {
        instance()->takeList(list, askedAt);
        co_return true;
    }
    // The records read, but of those equal to what is held only the id and the status sent: they
    // go on the worker with the reading, which is let go there too.
    struct Read {
        QList<orders::OrderRecord> records;
        QList<QPair<qint64, QString>> unchanged;
        QList<qint64> order;
    };
    // The records as held now; the worker reads its own copy (the store's is copied on write).
    QHash<qint64, orders::OrderRecord> held = instance()->m_orders;
    // Taken with the copy above and no await between, so the number belongs to exactly the records
    // the worker compares with.
    const quint64 heldAt = instance()->m_revision;
    QFuture<std::shared_ptr<Read>> pending = offThread<std::shared_ptr<Read>>([list = std::move(list), held = std::move(held)]() mutable {
        auto read = std::make_shared<Read>();
        read->records.reserve(list.size());
        read->order.reserve(list.size());
        for (const QVariant& entry : list) {
            std::optional<orders::OrderRecord> r = orders::OrderRecord::read(entry);
            if (!r)
                continue;
            read->order << r->id;
            if (const auto it = held.constFind(r->id); it != held.constEnd() && it->fields == r->fields)
                read->unchanged.append({r->id, r->statusAsSent});
            else
                read->records << std::move(*r);
        }
        // Let go here, before the answer: the store's records, shared until now, would be copied
        // whole on the window's thread at its first change, and the reading freed there.
        held = {};
        list = {};
        return read;
    });
    std::shared_ptr<Read> read = co_await pending;
    // Asked after the wait, when the answer may no longer be wanted; false then means nothing was
    // taken. The short path has no wait and does not ask.
    if (current && !current())
        co_return false;
    instance()->takeRead(std::move(read->order), std::move(read->records), read->unchanged, askedAt, heldAt);
    co_return true;
}

// True says that the value was a record with a usable id, even when the held one was kept or
// nothing differed.
bool OrdersStore::takeOrder(const QVariant& value, std::optional<quint64> askedAt) {
    std::optional<orders::OrderRecord> r = orders::OrderRecord::read(value);
    if (!r)
        return false;
    const qint64 id = r->id;
    if (predatesEdit(id, askedAt) && m_orders.contains(id))
        return true;
    QList<QPair<qint64, orders::OrderAction>> actions;
    if (put(std::move(*r), actions, true)) {
        m_changedAt.insert(id, ++m_revision);
        announce({id}, actions);
    }
    return true;
}

bool OrdersStore::edit(qint64 id, const orders::OrderEdit& edit) {
    const auto it = m_orders.find(id);
    if (it == m_orders.end() || edit.isEmpty())
        return false;
    orders::OrderRecord next = orders::edited(*it, edit);
    if (next.fields == it->fields)
        return false;
    // The buyer's own change asks nothing of the buyer: no action is raised for it.
    *it = std::move(next);
    // Two separate counts: m_edits numbers the buyer's edits alone, while m_revision also moves
    // with the server's changes and keeps merge() from trusting a comparison made before this
    // edit.
    m_editedAt.insert(id, ++m_edits);
    m_changedAt.insert(id, ++m_revision);
    emit ordersChanged({id});
    return true;
}

QCoro::Task<bool> OrdersStore::reload(qint64 id) {
    // The reply reaches the store inside getOrder, with the edit mark of its asking.
    const QVariantMap reply = co_await ApiService::getOrder(id);
    co_return records::flag(reply, {QStringLiteral("success")}) &&
        reply.value(QStringLiteral("order")).typeId() == QMetaType::QVariantMap;
}

// The order passed in stands for itself, even if the store holds another reading of it. A member
// not held becomes a bare record of id and status. Fewer than two entries make no family and give
// an empty list.
QList<orders::OrderRecord> OrdersStore::family(const orders::OrderRecord& order,
                                               const QList<orders::SplitMember>& named) const {
    const QList<orderdetails::FamilyEntry> entries = orderdetails::resolveLinkedSplitOrders(order, named);
    QList<orders::OrderRecord> out;
    if (entries.size() < 2)
        return out;
    for (const orderdetails::FamilyEntry& entry : entries) {
        if (entry.id == order.id)
            out << order;
        else if (const auto it = m_orders.constFind(entry.id); it != m_orders.constEnd())
            out << *it;
        else
            out << orders::OrderRecord::readAny(
                QVariantMap{{QStringLiteral("id"), entry.id},
                            {QStringLiteral("status"), entry.status.isEmpty() ? QStringLiteral("pending") : entry.status}});
    }
    std::stable_sort(out.begin(), out.end(), [](const orders::OrderRecord& a, const orders::OrderRecord& b) {
        // A member without a part counts as 999 and so lands after parts 1 and 2; equal parts go
        // by id.
        const qint64 pa = a.splitOrderPart.value_or(999), pb = b.splitOrderPart.value_or(999);
        return pa != pb ? pa < pb : a.id < b.id;
    });
    return out;
}

// The parameters are copies because references could dangle while the coroutine waits. Members are
// asked for one after another; an exception not derived from std::exception ends the loop and
// reaches the awaiter.
QCoro::Task<void> OrdersStore::reloadFamily(orders::OrderRecord order, QList<orders::SplitMember> named) {
    // The ids are taken before the first answer: an answer may name the family anew.
    QList<qint64> ids;
    for (const orderdetails::FamilyEntry& entry : orderdetails::resolveLinkedSplitOrders(order, named))
        ids << entry.id;
    if (ids.size() < 2)
        co_return;
    for (qint64 id : std::as_const(ids)) {
        try {
            co_await reload(id);
        } catch (const std::exception&) {
            // The member stays as held.
        }
    }
}

void OrdersStore::takeBids(qint64 orderId, const QList<qint64>& bidIds) {
    const QSet<qint64> now(bidIds.cbegin(), bidIds.cend());
    const auto it = m_bids.find(orderId);
    if (it == m_bids.end()) {
        // The first look at an auction is no news: the buyer sees its bids as they are.
        m_bids.insert(orderId, now);
        return;
    }
    // Held 1, 2 and now 2, 3 leaves 3, which is news; now only 2 leaves nothing. The set is
    // replaced either way, so a bid that goes and returns counts as new again.
    const bool fresh = !(now - *it).isEmpty();
    *it = now;
    if (fresh)
        emit actionNeeded(orderId, orders::OrderAction::NewBid);
}

void OrdersStore::clear() {
    QList<qint64> gone = m_orders.keys();
    m_orders.clear();
    m_bids.clear();
    m_editedAt.clear();
    m_saidStatus.clear();
    m_changedAt.clear();
    m_listIds.clear();
    m_hasList = false;
    // Counts on instead of restarting: a worker's reading with revision 40 would otherwise take a
    // later change stamped 1 for an older one.
    ++m_revision;
    if (!gone.isEmpty())
        emit ordersChanged(gone);
    emit listChanged();
}

void OrdersStore::setRequest(std::shared_ptr<OrdersFuture> request) {
    // Compares the pointers, so a new request object is announced even if its reply is the same.
    if (m_request == request)
        return;
    m_request = std::move(request);
    emit requestChanged();
}

void OrdersStore::hide(const QString& id) {
    if (id.isEmpty() || m_hidden.contains(id))
        return;
    m_hidden.insert(id);
    emit hiddenChanged({id});
}

// Going from a, b to b, c names a and c in the signal: those shown again and those newly hidden,
// sorted because a set has no order.
void OrdersStore::setHidden(const QSet<QString>& ids) {
    QStringList changed;
    for (const QString& id : ids)
        if (!m_hidden.contains(id))
            changed << id;
    for (const QString& id : std::as_const(m_hidden))
        if (!ids.contains(id))
            changed << id;
    if (changed.isEmpty())
        return;
    m_hidden = ids;
    std::sort(changed.begin(), changed.end());
    emit hiddenChanged(changed);
}
