#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include "orders/values/order_record.h"

class OrdersFuture;

// The one owner of the signed-in buyer's orders. Every reply that carries an order hands it here
// (the list, a reload, a split's new part, a bid list), and every view of an order draws from
// here: the list, its sheet and the sheet's tab read the same record.
class OrdersStore : public QObject {
    Q_OBJECT
public:
    static OrdersStore* instance();

    std::optional<orders::OrderRecord> order(qint64 id) const;
    // The record in place, for reading through a long list at once; valid until the store next
    // changes. Null when none is held.
    const orders::OrderRecord* peek(qint64 id) const {
        const auto it = m_orders.constFind(id);
        return it == m_orders.constEnd() ? nullptr : &*it;
    }
    bool contains(qint64 id) const { return m_orders.contains(id); }
    // The ids of the last list the server sent, in its order; empty before the first.
    const QList<qint64>& listIds() const { return m_listIds; }
    bool hasList() const { return m_hasList; }
    // The records of the last list, each as this store holds it now.
    QList<orders::OrderRecord> listed() const;
    // Orders that are followed while signed in (see OrderRecord::isLive).
    QList<qint64> liveIds() const;
    bool hasLiveOrder() const;
    // Grows with every change; views compare it to know whether to redraw.
    quint64 revision() const { return m_revision; }

    // What a request takes as it is sent (see takeList, takeOrder): the count of edits made here.
    quint64 editMark() const { return m_edits; }
    // A list reply's orders: the list and each record take what it says. A record edited here
    // after the request was sent (askedAt, its editMark) keeps the edit: the reply tells of the
    // order before it.
    void takeList(const QVariantList& orders, std::optional<quint64> askedAt = std::nullopt);
    // The same for a list already read into records. `unchanged` names the records a reading
    // found equal to what this store held at revision `unchangedAt`; they are not compared again
    // unless they changed here since.
    void takeRecords(QList<orders::OrderRecord> records, std::optional<quint64> askedAt = std::nullopt,
                     const QSet<qint64>& unchanged = {}, quint64 unchangedAt = 0);
    // takeList for a long list: the records are read, and told apart from those held, on a worker
    // thread, so that the window does not wait for them. False, and nothing taken, when `current`
    // says after the reading that the list no longer counts (the session changed).
    static QCoro::Task<bool> takeListOffThread(QVariantList orders, std::optional<quint64> askedAt = std::nullopt,
                                               std::function<bool()> current = {});
    // One order from any reply, the same way. False when the value is no order. Such replies cross
    // (a reload, the poller's, a split's): one that lags behind a step of the order's journey an
    // earlier reply told keeps that step, while an order the server ended shows so at once. The
    // list is the server's whole answer and is taken as it says (a reopened order shows again).
    bool takeOrder(const QVariant& order, std::optional<quint64> askedAt = std::nullopt);
    // A change made here (a driver chosen, the order received) before the server tells of it.
    // False when no such order is held or the edit changes nothing; else every view hears of it.
    bool edit(qint64 id, const orders::OrderEdit& edit);
    // Asks the server for the order again; the answer comes in as any reply does (takeOrder), so
    // every view of it hears the news. False when the server answered without the order; a failed
    // request throws its failure.
    static QCoro::Task<bool> reload(qint64 id);

    // The members of the order's split family, each as held here (one not held stands in with its
    // id and the status it is named with), parts first by number, then by id. The family is the
    // order, the members it names and those given (as the list names them); empty when that is
    // fewer than two.
    QList<orders::OrderRecord> family(const orders::OrderRecord& order,
                                      const QList<orders::SplitMember>& named = {}) const;
    // Asks the server for each member of that family again. A member that fails to load stays as
    // held: the family is still shown.
    static QCoro::Task<void> reloadFamily(orders::OrderRecord order, QList<orders::SplitMember> named = {});

    // The auction's bids of an order as a reply listed them; a bid not seen before is news.
    void takeBids(qint64 orderId, const QList<qint64>& bidIds);
    // How many bids the order's auction holds as last read (0 before the first reading).
    int bidCount(qint64 orderId) const { return int(m_bids.value(orderId).size()); }
    // Sign-out: the account's orders go.
    void clear();

    // The list's kept request: made by the first draw of the Orders page while signed in, read by
    // every redraw; none before it or after a discard.
    std::shared_ptr<OrdersFuture> request() const { return m_request; }
    // Keeps this request in place of the one held (none drops it); says so when it differs.
    void setRequest(std::shared_ptr<OrdersFuture> request);
    void discardRequest() { setRequest(nullptr); }

    // Finished orders the buyer hid from the list, by id as the list names them.
    const QSet<QString>& hiddenIds() const { return m_hidden; }
    bool isHidden(const QString& id) const { return m_hidden.contains(id); }
    void hide(const QString& id);
    // The whole set, as the device kept it for the account; tells the ids that came or went.
    void setHidden(const QSet<QString>& ids);

signals:
    // The records of these ids changed (or appeared, or went).
    void ordersChanged(const QList<qint64>& ids);
    // The list's membership or order changed.
    void listChanged();
    // A change the buyer must act on.
    void actionNeeded(qint64 orderId, orders::OrderAction action);
    // The kept request was replaced or dropped.
    void requestChanged();
    // These orders were hidden or shown again.
    void hiddenChanged(const QStringList& ids);

private:
    using QObject::QObject;
    // Stores a reply's record; true when it differs from what was held. Collects the actions asked.
    // With keepStep, a reply that lags behind a step of the journey an earlier reply told keeps
    // that step.
    bool put(orders::OrderRecord record, QList<QPair<qint64, orders::OrderAction>>& actions, bool keepStep);
    // The reply was asked for before the record was last edited here.
    bool predatesEdit(qint64 id, std::optional<quint64> askedAt) const {
        return askedAt && m_editedAt.value(id, 0) > *askedAt;
    }
    // The list's ids in its order; `fresh` gives the record read for an id (none for those found
    // equal, named in `equal` with the status they were sent with, at revision equalAt).
    void merge(const QList<qint64>& order, const std::function<orders::OrderRecord*(qint64)>& fresh,
               const QHash<qint64, QString>& equal, std::optional<quint64> askedAt, quint64 equalAt);
    void takeRead(QList<qint64> order, QList<orders::OrderRecord> records, const QList<QPair<qint64, QString>>& unchanged,
                  std::optional<quint64> askedAt, quint64 heldAt);
    void announce(const QList<qint64>& changed, const QList<QPair<qint64, orders::OrderAction>>& actions);

    QHash<qint64, orders::OrderRecord> m_orders;
    QHash<qint64, QSet<qint64>> m_bids;
    quint64 m_edits = 0;
    QHash<qint64, quint64> m_editedAt;   // the edit count after each order's last edit
    QHash<qint64, QString> m_saidStatus; // the status each order's last reply came to, as sent
    QHash<qint64, quint64> m_changedAt;  // the revision each record last changed at
    QList<qint64> m_listIds;
    bool m_hasList = false;
    quint64 m_revision = 0;
    std::shared_ptr<OrdersFuture> m_request;
    QSet<QString> m_hidden;
};
