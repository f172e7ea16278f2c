// The orders and conversations stores: what a reply's record reads as, which changes ask the
// buyer to act, which ids a change names, and what ends with the account.
#include <QSignalSpy>
#include <QSignalSpy>
#include <QTest>

#include "home/live_updates.h"
#include "services/account_scope.h"
#include "messaging/values/conversations_store.h"
#include "orders/values/orders_store.h"

using orders::OrderAction;
using orders::OrderRecord;

// Lets lists of actions travel through QVariant, which the "actions" data column relies on. The
// macro has to stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(QList<OrderAction>)

namespace {
// The id and status go in last, so they win over the same keys in extra. The map is taken by
// value, so the caller's copy stays as it was.
QVariantMap order(qint64 id, const QString& status, QVariantMap extra = {}) {
    extra.insert(QStringLiteral("id"), id);
    extra.insert(QStringLiteral("status"), status);
    return extra;
}
// The result of read() is dereferenced unchecked, so the arguments must form a readable record.
// Each message has sender 7, which the preview test later expects back as text.
messages::MessageRecord message(qint64 id, const QString& at, const QString& content) {
    return *messages::MessageRecord::read(
        QVariantMap{{"id", id}, {"sender_id", 7}, {"content", content}, {"message_type", "text"}, {"created_at", at}});
}
// The id doubles as the other user's name. No sender of the last message is given, so a sender
// found on the row later has come from a message.
messages::ConversationRecord conversation(const QString& id, const QString& last, const QString& at) {
    return *messages::ConversationRecord::read(
        QVariantMap{{"conversation_id", id}, {"other_user_username", id}, {"last_message", last}, {"last_message_time", at}});
}
}  // namespace

// QTest runs the private slots in turn, and a slot with a _data partner runs once for each of its
// rows. The stores are process-wide instances, so what one slot leaves in them would reach the
// next without init().
class TstLiveStores : public QObject {
    Q_OBJECT
private slots:
    // QTest calls this before each test function and each data row, so signal counts and ids in
    // the store tests start from empty stores.
    void init() {
        OrdersStore::instance()->clear();
        ConversationsStore::instance()->clear();
    }

    // In rows where "read" is false the later columns are only fillers: readsOrder() returns
    // before it compares them.
    void readsOrder_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("live");
        QTest::addColumn<qint64>("waitingMinor");
        QTest::addColumn<QList<qint64>>("family");
        QTest::newRow("no record") << QVariant(QStringLiteral("12")) << false << "" << false << qint64(0) << QList<qint64>{};
        QTest::newRow("no id") << QVariant(QVariantMap{{"status", "pending"}}) << false << "" << false << qint64(0) << QList<qint64>{};
        // An id given as text is accepted, and the status is compared in lower case whatever the
        // reply's spelling. Confirmed alone is not live.
        QTest::newRow("id as text, status upper") << QVariant(QVariantMap{{"id", "12"}, {"status", "CONFIRMED"}}) << true << "confirmed"
                                                   << false << qint64(0) << QList<qint64>{};
        QTest::newRow("no status is pending") << QVariant(QVariantMap{{"id", 3}}) << true << "pending" << false << qint64(0)
                                              << QList<qint64>{};
        // The same confirmed status as above turns live through the running auction.
        QTest::newRow("auction running") << QVariant(order(4, "confirmed", {{"auction_status", "active"}})) << true << "confirmed"
                                         << true << qint64(0) << QList<qint64>{};
        QTest::newRow("driver assigned") << QVariant(order(5, "accepted", {{"driver_id", 70}})) << true << "accepted" << true
                                         << qint64(0) << QList<qint64>{};
        QTest::newRow("driver arrived") << QVariant(order(6, "buyer_check_in")) << true << "buyer_check_in" << true << qint64(0)
                                        << QList<qint64>{};
        // Text amounts are read too, and rounded to the nearest minor unit: 17.505 becomes 1751,
        // where cutting off the rest would give 1750.
        QTest::newRow("waiting charges as text") << QVariant(order(7, "accepted", {{"buyer_waiting_charges", "17.505"}}))
                                                 << true << "accepted" << true << qint64(1751) << QList<qint64>{};
        // A finished order is not live, even though its driver is still set.
        QTest::newRow("delivered with a driver") << QVariant(order(8, "delivered", {{"driver_id", 70}})) << true << "delivered"
                                                 << false << qint64(0) << QList<qint64>{};
        // Linked orders may come as a number, as a map with an id or as text. Of 9, 10 and 11 the
        // order's own id 9 is dropped, which leaves 10 and 11.
        QTest::newRow("split family, self left out")
            << QVariant(order(9, "pending", {{"linked_split_orders", QVariantList{9, QVariantMap{{"id", 10}}, "11"}}})) << true
            << "pending" << false << qint64(0) << QList<qint64>{10, 11};
    }
    void readsOrder() {
        QFETCH(QVariant, value);
        QFETCH(bool, read);
        const std::optional<OrderRecord> r = OrderRecord::read(value);
        QCOMPARE(r.has_value(), read);
        // An empty optional must not be dereferenced, so rows without a record end here.
        if (!r)
            return;
        QTEST(r->status, "status");
        QTEST(r->isLive(), "live");
        QTEST(r->waitingCharges.minor(), "waitingMinor");
        QTEST(r->splitOrderIds, "family");
        // The raw map is kept untouched beside the parsed values: for the "CONFIRMED" row, status
        // reads "confirmed" while fields still holds the upper-case text.
        QCOMPARE(r->fields, value.toMap());
    }

    void actionsBetweenReadings_data() {
        QTest::addColumn<QVariantMap>("before");
        QTest::addColumn<QVariantMap>("after");
        QTest::addColumn<QList<OrderAction>>("actions");
        QTest::newRow("driver arrives") << order(1, "in_transit") << order(1, "buyer_check_in")
                                        << QList<OrderAction>{OrderAction::DriverArrived};
        // The extra key makes the two records differ, yet the status has not moved, so a mere
        // difference is no action.
        QTest::newRow("still arrived") << order(1, "buyer_check_in") << order(1, "buyer_check_in", {{"x", 1}})
                                       << QList<OrderAction>{};
        // The step from zero to a positive amount counts, here 0 to 0.5.
        QTest::newRow("waiting charges start")
            << order(1, "buyer_check_in", {{"buyer_waiting_charges", 0}})
            << order(1, "buyer_check_in", {{"buyer_waiting_charges", 0.5}}) << QList<OrderAction>{OrderAction::WaitingChargesStarted};
        QTest::newRow("paid charges are no news")
            << order(1, "buyer_check_in", {{"buyer_waiting_charges", 0}})
            << order(1, "buyer_check_in", {{"buyer_waiting_charges", 2}, {"waiting_charges_paid", true}}) << QList<OrderAction>{};
        // The auction leaves "active" in this row and the next; only "ended" asks the buyer to
        // act, while "accepted" means an offer was already chosen.
        QTest::newRow("auction ends by itself") << order(1, "confirmed", {{"auction_status", "active"}})
                                                << order(1, "confirmed", {{"auction_status", "ended"}})
                                                << QList<OrderAction>{OrderAction::AuctionEndedWithOffers};
        QTest::newRow("auction taken") << order(1, "confirmed", {{"auction_status", "active"}})
                                       << order(1, "accepted", {{"auction_status", "accepted"}}) << QList<OrderAction>{};
        QTest::newRow("payment asked") << order(1, "accepted") << order(1, "accepted", {{"shipping_payment_status", "pending"}})
                                       << QList<OrderAction>{OrderAction::PaymentNeeded};
        // The lists are compared in order, so the arrival has to come before the charges. The
        // earlier record has no charges key at all, which counts as no charges.
        QTest::newRow("two at once") << order(1, "in_transit")
                                     << order(1, "buyer_check_in", {{"buyer_waiting_charges", 1}})
                                     << QList<OrderAction>{OrderAction::DriverArrived, OrderAction::WaitingChargesStarted};
    }
    void actionsBetweenReadings() {
        QFETCH(QVariantMap, before);
        QFETCH(QVariantMap, after);
        // Both readings are dereferenced unchecked, so every row needs maps that read() accepts;
        // order() supplies the id.
        QTEST(orders::actionsBetween(*OrderRecord::read(before), *OrderRecord::read(after)), "actions");
    }

    // Each reply names the ids it changed; the same record again changes nothing; news of an
    // order already held asks the buyer to act, the first sight of it does not.
    void ordersStoreNamesWhatChanged() {
        OrdersStore* store = OrdersStore::instance();
        QSignalSpy changed(store, &OrdersStore::ordersChanged);
        QSignalSpy list(store, &OrdersStore::listChanged);
        QSignalSpy actions(store, &OrdersStore::actionNeeded);
        // The entry that is no record is skipped without spoiling the rest: ids 1 and 2 are taken,
        // and only order 2, in transit with a driver, is live.
        store->takeList({order(1, "confirmed"), order(2, "in_transit", {{"driver_id", 70}}), QVariant(QStringLiteral("junk"))});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<QList<qint64>>(), (QList<qint64>{1, 2}));
        QCOMPARE(list.count(), 1);
        QCOMPARE(store->listIds(), (QList<qint64>{1, 2}));
        QCOMPARE(store->liveIds(), (QList<qint64>{2}));
        QCOMPARE(actions.count(), 0);
        const quint64 revision = store->revision();

        // The result is true although nothing changes, so it cannot be used as a sign of change;
        // the signal count and the revision show that.
        QVERIFY(store->takeOrder(order(1, "confirmed")));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(store->revision(), revision);

        // Order 2 goes from in_transit to buyer_check_in, which names id 2 alone and raises one
        // action. The list signal stays at one, since the update touches a single order.
        QVERIFY(store->takeOrder(order(2, "buyer_check_in", {{"driver_id", 70}})));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(1).at(0).value<QList<qint64>>(), QList<qint64>{2});
        QCOMPARE(actions.count(), 1);
        QCOMPARE(actions.at(0).at(1).value<OrderAction>(), OrderAction::DriverArrived);
        QCOMPARE(store->order(2)->status, QStringLiteral("buyer_check_in"));
        QCOMPARE(list.count(), 1);

        // A list without order 1 drops it.
        store->takeList({order(2, "buyer_check_in", {{"driver_id", 70}})});
        // Order 2 comes in unchanged, so the last signal names only the dropped id 1.
        QCOMPARE(changed.at(changed.count() - 1).at(0).value<QList<qint64>>(), QList<qint64>{1});
        QVERIFY(!store->contains(1));
        QCOMPARE(list.count(), 2);

        // The first offers seen for an order raise no action; they only set what later readings
        // are compared with.
        store->takeBids(2, {11});
        QCOMPARE(actions.count(), 1);
        store->takeBids(2, {11});
        store->takeBids(2, {});
        QCOMPARE(actions.count(), 1);
        // Offer 12 was not in the reading before, so it is news, whereas the repeated 11 and the
        // empty list above were not.
        store->takeBids(2, {12});
        QCOMPARE(actions.count(), 2);
        QCOMPARE(actions.at(1).at(1).value<OrderAction>(), OrderAction::NewBid);
        // The banner counts the offers the auction holds, in the words of the count.
        store->takeBids(2, {12, 13, 14});
        QCOMPARE(store->bidCount(2), 3);
        QCOMPARE(LiveUpdates::actionTitle(nullptr, OrderAction::NewBid, store->bidCount(2)), QStringLiteral("3 offers available"));
        store->takeBids(2, {12});
        QCOMPARE(LiveUpdates::actionTitle(nullptr, OrderAction::NewBid, store->bidCount(2)), QStringLiteral("1 offer available"));
    }

    // The open conversation's newest message is its row's preview; a list read before that
    // message came keeps it; the account's end leaves nothing behind.
    void conversationPreviewFollowsNewestMessage() {
        ConversationsStore* store = ConversationsStore::instance();
        QSignalSpy rows(store, &ConversationsStore::conversationsChanged);
        QSignalSpy chats(store, &ConversationsStore::messagesChanged);
        const QList<messages::ConversationRecord> list{conversation("hofmann_farm", "Hello", "2025-03-05T10:00:00Z"),
                                                       conversation("alpen_dairy", "Milk?", "2025-03-04T10:00:00Z")};
        store->takeConversations(list);
        QCOMPARE(rows.count(), 1);
        // The message has the text and time the row already shows, so the messages signal fires
        // but the row is not announced again.
        QVERIFY(store->takeMessages("hofmann_farm", {message(1, "2025-03-05T10:00:00Z", "Hello")}));
        QCOMPARE(chats.count(), 1);
        QCOMPARE(rows.count(), 1);
        // Unlike takeOrder() above, the result here tells whether anything changed: the same
        // message again gives false.
        QVERIFY(!store->takeMessages("hofmann_farm", {message(1, "2025-03-05T10:00:00Z", "Hello")}));
        // Message 2 is five minutes newer than the row's preview, so the row takes its text, time
        // and sender, and one more row change is announced.
        QVERIFY(store->takeMessages("hofmann_farm", {message(1, "2025-03-05T10:00:00Z", "Hello"),
                                                     message(2, "2025-03-05T10:05:00Z", "Sacks are ready")}));
        QCOMPARE(rows.count(), 2);
        QCOMPARE(rows.at(1).at(0).toStringList(), QStringList{"hofmann_farm"});
        QCOMPARE(store->conversation("hofmann_farm")->lastMessage.value_or(QString()), QStringLiteral("Sacks are ready"));
        QCOMPARE(store->conversation("hofmann_farm")->lastMessageTime, QDateTime::fromString("2025-03-05T10:05:00Z", Qt::ISODate));
        QCOMPARE(store->conversation("hofmann_farm")->lastMessageSender.value_or(QString()), QStringLiteral("7"));
        // The older list comes in after the message: the row keeps the newer one.
        store->takeConversations(list);
        // The list still says "Hello" at 10:00, which is older than the held 10:05, so it must not
        // overwrite the preview. The other row has no messages and keeps the list's text.
        QCOMPARE(store->conversation("hofmann_farm")->lastMessage.value_or(QString()), QStringLiteral("Sacks are ready"));
        QCOMPARE(store->conversation("alpen_dairy")->lastMessage.value_or(QString()), QStringLiteral("Milk?"));

        // Gives the orders store something to lose, so the checks after the account's end cover
        // both stores.
        OrdersStore::instance()->takeList({order(3, "confirmed")});
        AccountScope::setCurrent(QStringLiteral("anna"));
        // Neither store is cleared by hand here; ending the account alone has to empty them, lists
        // and single records alike.
        AccountScope::end();
        QVERIFY(!store->hasList());
        QVERIFY(!store->hasMessages("hofmann_farm"));
        QVERIFY(!OrdersStore::instance()->hasList());
        QVERIFY(!OrdersStore::instance()->contains(3));
    }
};

// Runs the slots under a QCoreApplication, so no test here may create a widget. The moc include
// below is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TstLiveStores)
#include "tst_live_stores.moc"
