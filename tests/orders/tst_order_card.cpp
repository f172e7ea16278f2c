// Order cards: status badges, numbers of split parts, dates, item lines; the split family handed
// to the order sheet; the per-user storage of hidden finished orders.

#include <QTest>

#include "orders_test_support.h"
#include "orders/values/orders_store.h"

using namespace orderstest;

namespace {
// The tests turn backend-shaped maps into records, build cards through the home page state and
// compare the shown badge, date, item rows and total with a table of expected values. Numbers and
// split families are checked on OrdersViews directly, without a card. The helper here passes an
// empty list of other orders, so a card built with it knows no split family; the test of the
// details button builds its card with the full list instead. Card tests set display format, clock
// and currency on their own home fixture before building the card. The last tests cover the hidden
// order ids, which go from OrdersStore to the preferences file and back, under a key made from the
// user's name.
OrderCard* cardFor(hometest::HomeFixture& f, const QVariantMap& o) {
    return qobject_cast<OrderCard*>(f.state->orders.buildOrderCard(false, rec(o), {}, f.window.get()));
}
} // namespace

class TestOrderCard : public QObject {
    Q_OBJECT

private slots:
    // The "final" column is not read from the card: it is what OrdersViews::isFinalOrderStatus
    // says of the status alone, so the payment status has no say in it. The icon travels as an
    // int, which a test column can hold without registering the enum.
    void badge_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QVariant>("payment");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("icon");
        QTest::addColumn<bool>("final");
        // An invalid QVariant stands for an order without a payment status. The test then leaves
        // the key out of the map, which is a different input from sending an empty text.
        const QVariant none;
        // The status is passed on as written here, to the card and to isFinalOrderStatus, so both
        // have to ignore case by themselves.
        QTest::newRow("Delivered in mixed case") << "DeLiVeReD" << none << "DELIVERED" << OrderCard::green()
                                                  << int(OrderIcon::CheckCircle) << true;
        QTest::newRow("completed") << "completed" << none << "DELIVERED" << OrderCard::green() << int(OrderIcon::CheckCircle) << true;
        // Paid but not yet delivered: not final, so it cannot be swiped away.
        QTest::newRow("succeeded") << "succeeded" << none << "PAYMENT SUCCESSFUL" << OrderCard::green()
                                   << int(OrderIcon::CreditCard) << false;
        // A confirmed order that is paid reads "PAID", the step its sheet shows.
        QTest::newRow("confirmed and paid") << "confirmed" << QVariant("paid") << "PAID" << OrderCard::green()
                                            << int(OrderIcon::Seal) << false;
        // "completed" means two things: as a payment status it makes a confirmed order read PAID,
        // while as the order's own status, two rows up the table, it reads DELIVERED and is final.
        QTest::newRow("confirmed, payment completed") << "confirmed" << QVariant("completed") << "PAID"
                                                      << OrderCard::green() << int(OrderIcon::Seal) << false;
        QTest::newRow("confirmed, PAID in capitals") << "confirmed" << QVariant("PAID") << "PAID"
                                                     << OrderCard::green() << int(OrderIcon::Seal) << false;
        // A confirmed order needs a payment status to count as paid; with the key missing it falls
        // to the waiting side, with the same text, colour and icon as the status "waiting" further
        // down.
        QTest::newRow("confirmed without payment status") << "confirmed" << none << "AWAITING PAYMENT" << OrderCard::orange()
                                                          << int(OrderIcon::Clock) << false;
        QTest::newRow("accepted") << "accepted" << none << "ACCEPTED" << OrderCard::blue() << int(OrderIcon::ThumbUp) << false;
        QTest::newRow("ready_for_pickup") << "ready_for_pickup" << none << "READY FOR PICKUP" << OrderCard::teal()
                                          << int(OrderIcon::Box) << false;
        QTest::newRow("in_transit") << "in_transit" << none << "SHIPPED" << OrderCard::blue() << int(OrderIcon::Box) << false;
        QTest::newRow("driver at the door") << "buyer_check_in" << none << "DRIVER ARRIVED" << OrderCard::blue() << int(OrderIcon::Flag) << false;
        QTest::newRow("pending") << "pending" << none << "PROCESSING" << OrderCard::orange() << int(OrderIcon::Clock) << false;
        // The words are looked up, not derived: upper-casing the status would give "APPROVAL
        // REQUESTED", not the expected "AWAITING APPROVAL".
        QTest::newRow("approval_requested") << "approval_requested" << none << "AWAITING APPROVAL" << OrderCard::orange()
                                            << int(OrderIcon::Clock) << false;
        QTest::newRow("payment_failed") << "payment_failed" << none << "PAYMENT FAILED" << OrderCard::red()
                                        << int(OrderIcon::ErrorCircle) << false;
        // The status comes in with one "l" and is shown with two. It is final, whereas the failed
        // payment above is red as well and is not, so the colour does not tell whether an order is
        // finished.
        QTest::newRow("canceled") << "canceled" << none << "CANCELLED" << OrderCard::red() << int(OrderIcon::CancelCircle) << true;
        QTest::newRow("refunded") << "refunded" << none << "REFUNDED" << OrderCard::purple() << int(OrderIcon::Refund) << true;
        // Every status the backend sends has its word and colour; only one it never sent is grey.
        QTest::newRow("bank transfer waiting") << "waiting" << none << "AWAITING PAYMENT" << OrderCard::orange()
                                               << int(OrderIcon::Clock) << false;
        QTest::newRow("processing") << "processing" << none << "PROCESSING" << OrderCard::orange() << int(OrderIcon::Clock) << false;
        QTest::newRow("paid") << "paid" << none << "PAID" << OrderCard::green() << int(OrderIcon::Seal) << false;
        QTest::newRow("ready") << "ready" << none << "READY" << OrderCard::teal() << int(OrderIcon::Box) << false;
        QTest::newRow("picked_up") << "picked_up" << none << "PICKED UP" << OrderCard::blue() << int(OrderIcon::Box) << false;
        QTest::newRow("failed") << "failed" << none << "FAILED" << OrderCard::red() << int(OrderIcon::ErrorCircle) << false;
        // It shares colour and icon with "canceled" but is not final, so finality has to be asked
        // of the status and not be read off the badge.
        QTest::newRow("rejected") << "rejected" << none << "REJECTED" << OrderCard::red() << int(OrderIcon::CancelCircle) << false;
        // This grey belongs to a known status. What sets it apart from the unknown one below is
        // the icon and that it is final.
        QTest::newRow("closed") << "closed" << none << "CLOSED" << OrderCard::grey() << int(OrderIcon::CancelCircle) << true;
        // The fallback for an unknown status: underscores become blanks and the text is
        // upper-cased, so "on_hold" reads "ON HOLD". It is not final, so an unknown state does not
        // count as finished.
        QTest::newRow("a status never sent before") << "on_hold" << none << "ON HOLD" << OrderCard::grey()
                                                    << int(OrderIcon::QuestionCircle) << false;
    }
    void badge() {
        QFETCH(QString, status);
        QFETCH(QVariant, payment);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        QFETCH(int, icon);
        QFETCH(bool, final);
        hometest::HomeFixture f;
        QVariantMap o = order(412, status, "2025-01-02T10:00:00Z", 10);
        // The order() helper puts payment_status "pending" into its maps. Without this removal the
        // rows with no payment status would test a pending payment instead of a missing one.
        o.remove(QStringLiteral("payment_status"));
        if (payment.isValid())
            o.insert(QStringLiteral("payment_status"), payment);
        OrderCard* card = cardFor(f, o);
        QCOMPARE(card->badge().text, text);
        QCOMPARE(card->badge().color, colour);
        QCOMPARE(int(card->badge().icon), icon);
        QCOMPARE(OrdersViews::isFinalOrderStatus(status), final);
    }

    // A missing status reads as pending.
    void missingStatusIsProcessing() {
        hometest::HomeFixture f;
        QVariantMap o = order(1, "x", "", 1);
        // The "x" above only fills the helper's parameter. The key has to go altogether, since a
        // status that is present but unknown would take the grey fallback and read "X".
        o.remove(QStringLiteral("status"));
        QCOMPARE(cardFor(f, o)->badge().text, QStringLiteral("PROCESSING"));
    }

    // The headline uses the parent's id when there is one, else the order's own, and adds the part
    // after a dot when it is above zero. Id 415 with parent 412 and part 2 gives 412.2.
    void displayNumber_data() {
        QTest::addColumn<QVariantMap>("o");
        QTest::addColumn<QString>("headline");
        QTest::newRow("plain order") << obj({{"id", 412}}) << "Order #412";
        QTest::newRow("split part") << obj({{"id", 415}, {"parent_order_id", 412}, {"split_order_part", 2}}) << "Order #412.2";
        // Part 0 drops only the suffix. The parent's number still replaces the order's own 415.
        QTest::newRow("part 0 is no part") << obj({{"id", 415}, {"parent_order_id", 412}, {"split_order_part", 0}}) << "Order #412";
        QTest::newRow("numbers as texts") << obj({{"id", "415"}, {"parent_order_id", "412"}, {"split_order_part", "3"}})
                                          << "Order #412.3";
        // There is no parent here, so the order's own id leads. The real 415.0 must come out as
        // 415 without its decimals, followed by the part.
        QTest::newRow("a real id counts its whole part") << obj({{"id", 415.0}, {"split_order_part", 1}}) << "Order #415.1";
        // Without a usable id there is no order to head.
        QTest::newRow("no usable id") << obj({{"id", "A-1"}, {"parent_order_id", 412}}) << "";
        QTest::newRow("missing id") << obj({{"status", "pending"}}) << "";
    }
    void displayNumber() {
        QFETCH(QVariantMap, o);
        QFETCH(QString, headline);
        const std::optional<orders::OrderRecord> r = orders::OrderRecord::read(o);
        // An order that could not be read has no record to format, so it is compared as an empty
        // text. That is why the rows without a usable id expect "".
        QCOMPARE(r ? OrdersViews::formatOrderHeadline(*r) : QString(), headline);
    }

    void splitFamily_data() {
        QTest::addColumn<QVariantMap>("o");
        QTest::addColumn<QVariantList>("all");
        QTest::addColumn<QStringList>("family");
        const QVariantMap parent = obj({{"id", 412}, {"status", "completed"}, {"total_amount", 100}});
        // Part 1 has the higher id, 414 against 413 for part 2. Sorting by id alone would turn the
        // two round, so the expected order proves that the part number is compared first.
        const QVariantMap part1 = obj({{"id", 414}, {"parent_order_id", 412}, {"split_order_part", 1}, {"total_amount", "60"}});
        // The parent id is a text here and a number in part 1. Both must be read to the same 412
        // or the family would fall apart.
        const QVariantMap part2 = obj({{"id", 413}, {"parent_order_id", "412"}, {"split_order_part", 2}, {"amount", 40}});
        const QVariantMap twin = obj({{"id", 411}, {"parent_order_id", 412}, {"split_order_part", 2}});
        const QVariantMap other = obj({{"id", 500}, {"status", "pending"}});
        // The list is deliberately out of order and holds an unrelated order, so the result has to
        // be both filtered and sorted.
        const QVariantList all{other, part2, parent, part1};
        QTest::newRow("from the parent: parts first, the parent last") << parent << all << QStringList{"414", "413", "412"};
        QTest::newRow("from a part: the same family") << part2 << all << QStringList{"414", "413", "412"};
        // The twin also has part 2, so 411 and 413 tie on the part and the lower id comes first.
        // The parent stays last although 412 lies between them.
        QTest::newRow("equal parts by ascending id") << part1 << (all + QVariantList{twin})
                                                     << QStringList{"414", "411", "413", "412"};
        // A lone order gives a family of one, itself. OrdersStore::family answers the same case
        // with an empty list, so the two results cannot be swapped for each other.
        QTest::newRow("an order of no family is alone") << other << all << QStringList{"500"};
    }
    void splitFamily() {
        QFETCH(QVariantMap, o);
        QFETCH(QVariantList, all);
        QFETCH(QStringList, family);
        QCOMPARE(ids(OrdersViews::extractSplitOrderFamilyEntries(rec(o), recs(all))), family);
    }

    // The members: id, status as sent (pending when missing), amount, parent and part.
    void splitFamilyEntries() {
        // Same order as the listed one below but with a total of 1, so the amount in the result
        // tells which copy was used: 100.5 from the list becomes 10050 minor units.
        const QVariantMap given = obj({{"id", "412"}, {"total_amount", 1}});
        const QVariantMap listed = obj({{"id", 412}, {"total_amount", "100.5"}, {"split_order", true}});
        const QVariantMap part = obj({{"id", 413}, {"parent_order_id", "412"}, {"split_order_part", "1"}, {"total_amount", "40"},
                                      {"status", "Pending"}});
        const QList<orders::SplitMember> entries = OrdersViews::extractSplitOrderFamilyEntries(rec(given), recs({listed, part}));
        QCOMPARE(entries.size(), 2);
        const orders::SplitMember& first = entries.at(0);
        QCOMPARE(first.id, qint64(413));
        // The member keeps the capital letter the backend sent, while a record's status is
        // lower-cased. Code that compares member statuses must allow for that.
        QCOMPARE(first.status, QStringLiteral("Pending"));
        QCOMPARE(first.amount, Money::fromMinor(4000));
        QCOMPARE(first.parentOrderId, std::optional<qint64>(412));
        QCOMPARE(first.part, std::optional<qint64>(1));
        // The list's copy replaces the order given.
        const orders::SplitMember& root = entries.at(1);
        QCOMPARE(root.id, qint64(412));
        QCOMPARE(root.status, QStringLiteral("pending"));
        QCOMPARE(root.amount, Money::fromMinor(10050));
        QVERIFY(!root.parentOrderId);
        QVERIFY(!root.part);
    }

    void dateText_data() {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("text");   // %1: the day as the language writes it (no format chosen)
        QTest::addColumn<QDate>("day");
        // Now: 2025-03-10 00:10 UTC.
        QTest::newRow("yesterday 23:50 is less than a day back") << "2025-03-09T23:50:00Z" << "system" << "Today, 23:50" << QDate();
        // 26 hours and 5 minutes back is one whole day, hence "Yesterday", although the calendar
        // says two days.
        QTest::newRow("a day back") << "2025-03-08T22:05:00Z" << "system" << "Yesterday, 22:05" << QDate();
        // Three days, 12 hours and 10 minutes back; the rest is cut off, not rounded up to four,
        // and the time of day is no longer shown.
        QTest::newRow("three days") << "2025-03-06T12:00:00Z" << "system" << "3 days ago" << QDate();
        // Dates ahead of now get no relative words: the written day and the time are shown, as for
        // dates long past.
        QTest::newRow("two days ahead") << "2025-03-12T01:00:00Z" << "system" << "%1 01:00" << QDate(2025, 3, 12);
        // "system" follows the language, as the account's dates do.
        QTest::newRow("forty days, stored system") << "2025-01-29T09:05:00Z" << "system" << "%1 09:05" << QDate(2025, 1, 29);
        QTest::newRow("forty days, month first") << "2025-01-29T09:05:00Z" << "MM/dd/yyyy" << "01/29/2025 09:05" << QDate();
        QTest::newRow("forty days, ISO") << "2025-01-29T09:05:00Z" << "yyyy-MM-dd" << "2025-01-29 09:05" << QDate();
        QTest::newRow("forty days, German") << "2025-01-29T09:05:00Z" << "dd.MM.yyyy" << "29.01.2025 09:05" << QDate();
        // 11:05 at two hours ahead of UTC is 09:05 UTC, so the shown time depends neither on the
        // sent offset nor on the machine's time zone.
        QTest::newRow("an offset is shown in UTC") << "2025-01-29T11:05:00+02:00" << "dd/MM/yyyy" << "29/01/2025 09:05" << QDate();
    }
    void dateText() {
        QFETCH(QString, date);
        QFETCH(QString, format);
        QFETCH(QString, text);
        QFETCH(QDate, day);
        hometest::HomeFixture f;
        // The clock is fixed before the card is built, because the words depend on the distance to
        // now: ten minutes past midnight is what separates elapsed days from calendar days in the
        // rows.
        MyHomePageState::setClockForTesting([] { return QDateTime(QDate(2025, 3, 10), QTime(0, 10), Qt::UTC); });
        f.state->display.setDateFormat(format);
        // Only the rows with a valid day hold a %1. Their day is written with the format the state
        // resolves, so the expectation follows the language the test runs in; calling arg() on the
        // other texts would make Qt warn of a missing placeholder.
        if (day.isValid())
            text = text.arg(MyHomePageState::formatDatePreview(day, f.state->resolveDateFormat()));
        QCOMPARE(cardFor(f, order(1, "pending", date, 1))->dateText(), text);
    }

    void unreadableDateShowsNone() {
        hometest::HomeFixture f;
        // A date in another notation is not guessed at: the card shows no date at all. The empty
        // date below makes order() leave the key out, which covers the missing date too.
        QVERIFY(cardFor(f, order(1, "pending", "31/01/2025", 1))->dateText().isEmpty());
        QVERIFY(cardFor(f, order(1, "pending", "", 1))->dateText().isEmpty());
    }

    // Each row names the goods with their quantity in its unit and what the line costs: the
    // server's line amount, else the unit price times the quantity.
    void items_data() {
        QTest::addColumn<QVariantList>("items");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("prices");
        QTest::addColumn<QString>("more");
        // The third item has neither name, quantity nor unit: it reads "Unknown Product", counts
        // as 1 and shows no unit. The prices are 2 x 10, 2.5 x 4.5 and 1 x 1. The title counts all
        // four items, though only three get a row.
        QTest::newRow("four items: three rows and one more")
            << QVariantList{item("Oats", 2, 10), item("Rye", 2.5, "4.5"), obj({{"price", 1}}), item("Spelt", 1, 1)}
            << "Items (4)" << QStringList{"• Oats 2 kg", "• Rye 2.5 kg", "• Unknown Product 1"}
            << QStringList{"$20.00", "$11.25", "$1.00"} << "+1 more item";
        QTest::newRow("five items") << QVariantList{item("A", 1, 1), item("B", 1, 1), item("C", 1, 1), item("D", 1, 1), item("E", 1, 1)}
                                    << "Items (5)" << QStringList{"• A 1 kg", "• B 1 kg", "• C 1 kg"}
                                    << QStringList{"$1.00", "$1.00", "$1.00"} << "+2 more items";
        // The parts of a split name what they carry in the goods' unit.
        QTest::newRow("parts in tonnes")
            << QVariantList{obj({{"name", "Malting Barley"}, {"quantity", 24}, {"unit", "t"}, {"price", 240}}),
                            obj({{"name", "Malting Barley"}, {"quantity", 6}, {"unit", "t"}, {"price", 240}})}
            << "Items (2)" << QStringList{"• Malting Barley 24 t", "• Malting Barley 6 t"}
            << QStringList{"$5,760.00", "$1,440.00"} << "";
        // The line's own amount wins over price times quantity (3.5 kg at $3.18 is $11.13).
        QTest::newRow("the server's line amount")
            << QVariantList{obj({{"name", "Young Edam - Organic"}, {"quantity", 3.5}, {"unit", "kg"}, {"price", 3.18}, {"amount", 11.13}})}
            << "Items (1)" << QStringList{"• Young Edam - Organic 3.5 kg"} << QStringList{"$11.13"} << "";
        // An empty list empties the title as well, rather than giving "Items (0)".
        QTest::newRow("no items: no block") << QVariantList{} << "" << QStringList{} << QStringList{} << "";
    }
    void items() {
        QFETCH(QVariantList, items);
        QFETCH(QString, title);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, prices);
        QFETCH(QString, more);
        hometest::HomeFixture f;
        // Currency and number format are fixed here because the expected texts spell out the
        // dollar sign, the grouping comma and the decimal point.
        f.state->display.setCurrency(QStringLiteral("usd"));
        f.state->display.setNumberFormat(QStringLiteral("en"));
        // The items given as an extra key replace the wheat item that order() puts in by default.
        OrderCard* card = cardFor(f, order(1, "pending", "", "1234.5", {{"items", items}}));
        QCOMPARE(card->itemsTitle(), title);
        QCOMPARE(card->itemLines(), lines);
        QCOMPARE(card->itemPrices(), prices);
        QCOMPARE(card->moreItemsText(), more);
        // The total comes from total_amount and is not added up from the rows, so it stays
        // $1,234.50 for each of the item lists, the empty one included.
        QCOMPARE(card->totalText(), QStringLiteral("$1,234.50"));
    }

    // An item without its own unit reads the order's.
    void itemTakesTheOrdersUnit() {
        hometest::HomeFixture f;
        // The unit stands on the order and not on the item. The reader has to hand it down, or the
        // row would end at "5".
        OrderCard* card = cardFor(f, order(1, "pending", "", "10", {{"quantity_unit", "kg"},
                                                                  {"items", QVariantList{obj({{"name", "Quark"}, {"quantity", 5}, {"price", 2}})}}}));
        QCOMPARE(card->itemLines(), QStringList{"• Quark 5 kg"});
    }

    void viewDetailsOpensTheOrder() {
        hometest::HomeFixture f;
        f.show();
        // While this object lives it takes the place of the program's sheet openers, so the click
        // is recorded and no sheet opens. It is declared after the fixture and so is destroyed
        // before it.
        RecordingOrderSheets sheets;
        f.state->display.setNumberFormat(QStringLiteral("de"));
        const QVariantMap part = order(415, "pending", "", 1, {{"parent_order_id", 412}, {"split_order_part", 1}});
        const QVariantList all{order(412, "completed", "", 2), part};
        auto* card = qobject_cast<OrderCard*>(f.state->orders.buildOrderCard(false, rec(part), recs(all), f.window.get()));
        // Nothing lays the card out in this window, so it gets a size by hand; the click goes to
        // the centre of the button, which needs a real place to be hit.
        card->resize(600, card->sizeHint().height());
        card->show();
        click(card->viewDetailsButton());
        QCOMPARE(sheets.opened.size(), 1);
        QCOMPARE(sheets.opened.first().orderId, qint64(415));
        // The sheet receives the family already sorted, the part before its parent, although the
        // list passed to the card began with the parent.
        QCOMPARE(ids(sheets.opened.first().splitFamily), (QStringList{"415", "412"}));
        QCOMPARE(sheets.opened.first().numberFormat, QStringLiteral("de"));
    }

    // The name is taken from the first source that has one: the name given, then the session's,
    // then the user record's. It is trimmed and lower-cased before it becomes the end of the key.
    void storageKey_data() {
        QTest::addColumn<QVariant>("given");
        QTest::addColumn<QString>("session");
        QTest::addColumn<QVariant>("recordName");
        QTest::addColumn<QString>("key");
        QTest::newRow("given name, lower case") << QVariant("Buyer_01") << "" << QVariant() << "dismissed_order_ids_buyer_01";
        QTest::newRow("blanks around it are dropped") << QVariant("  Buyer ") << "" << QVariant() << "dismissed_order_ids_buyer";
        QTest::newRow("the session's name") << QVariant() << " Mia " << QVariant() << "dismissed_order_ids_mia";
        // A session name of blanks alone counts as no name, so the search goes on to the user
        // record instead of ending in a key without a name.
        QTest::newRow("the user record's name") << QVariant() << "  " << QVariant("Olga") << "dismissed_order_ids_olga";
        QTest::newRow("no name, no key") << QVariant() << "" << QVariant() << "";
    }
    void storageKey() {
        QFETCH(QVariant, given);
        QFETCH(QString, session);
        QFETCH(QVariant, recordName);
        QFETCH(QString, key);
        hometest::HomeFixture f;
        f.state->session.edit([&](SignInSession& next) { next.userUsername = session; });
        if (recordName.isValid())
            f.state->session.edit([&](SignInSession& next) { next.currentUser = signin::SessionUser::read(obj({{"username", recordName}})); });
        const std::optional<QString> made =
            f.state->orders.dismissedOrderStorageKey(given.isValid() ? std::optional<QString>(given.toString()) : std::nullopt);
        QCOMPARE(made.value_or(QString()), key);
    }

    // Stored under the user's key; a restart with the same user brings them back, another user
    // has a list of his own, and "Buyer " and "buyer" share one list.
    void hiddenIdsPersistPerUser() {
        hometest::HomeFixture f;
        f.state->session.edit([&](SignInSession& next) { next.userUsername = QStringLiteral(" Buyer "); });
        OrdersStore::instance()->setHidden({QStringLiteral("412"), QStringLiteral("7")});
        // The save is a task. Waiting for it makes sure the preferences hold the ids before the
        // next line reads them.
        hometest::await(f.state->orders.saveDismissedOrderIds());
        QCOMPARE(f.prefs()->getStringList("dismissed_order_ids_buyer").value_or(QStringList{}),
                 (QStringList{"412", "7"}));

        // A restart: the store is opened again from its file.
        SafePrefs::resetForTesting(f.dir.filePath(QStringLiteral("prefs.json")));
        // The held ids are emptied first, so that what is found afterwards can only come from the
        // file.
        OrdersStore::instance()->setHidden({});
        hometest::await(f.state->orders.loadDismissedOrderIds(QStringLiteral("buyer")));
        QCOMPARE(OrdersStore::instance()->hiddenIds(), (QSet<QString>{"412", "7"}));

        // Loading replaces the held ids and does not add to them; otherwise the first user's
        // hidden orders would be hidden for the second one too.
        hometest::await(f.state->orders.loadDismissedOrderIds(QStringLiteral("someone_else")));
        QVERIFY(OrdersStore::instance()->hiddenIds().isEmpty());
    }

    void nothingStoredWithoutName() {
        hometest::HomeFixture f;
        OrdersStore::instance()->setHidden({QStringLiteral("412")});
        hometest::await(f.state->orders.saveDismissedOrderIds());
        // The prefix is searched rather than one exact key, so a key with an empty name at its end
        // would be found as well.
        for (const QString& key : f.prefs()->getKeys())
            QVERIFY2(!key.startsWith("dismissed_order_ids"), qPrintable(key));
    }
};

// Makes the application object the widgets need and runs the private slots. The generated moc file
// is included after it because the test class is declared in this source file and not in a header.
QTEST_MAIN(TestOrderCard)
#include "tst_order_card.moc"
