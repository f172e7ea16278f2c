// The order details sheet against a fake backend: the reload and its status rule, the blocks each
// status shows, progress, the split family switcher, payment, hand-over code, waiting charges,
// items, address, delivery and contacts.

#include <QApplication>
#include <QClipboard>
#include <QLayout>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>

#include "services/display_settings.h"
#include "utils/money_display.h"
#include "utils/date_text.h"
#include "order_details/order_qr_view.h"
#include "order_details/order_details_sheets.h"
#include "orders/orders_views.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "kit/nuvex_section_header.h"
#include "kit/nuvex_slider.h"
#include "kit/nuvex_text_field.h"
#include "order_details_test_support.h"
#include "orders/values/order_readings.h"
#include "l10n/app_localizations.h"
#include "support/english_texts.h"

using namespace odtest;
namespace od = orderdetails;

namespace {
// Collects titles at any depth below the widget, in the order findChildren gives them, which the
// address test compares as an exact list. isHidden() is true only for widgets hidden themselves,
// so rows count even if a parent is not on screen yet.
QStringList titlesIn(QWidget* in) {
    QStringList out;
    for (auto* r : in->findChildren<sheetui::InfoRow*>())
        if (!r->isHidden())
            out << r->title();
    return out;
}

// A missing label and an empty one both give an empty string. The refund test relies on this: it
// expects an empty text when the label is not there at all.
QString labelText(QWidget* in, const QString& name) {
    auto* label = in->findChild<QLabel*>(name);
    return label ? label->text() : QString();
}

// One widget of that name that is not hidden is enough. Looking at the whole list matters because
// findChild alone could return a hidden namesake and miss the one shown.
bool hasVisible(QWidget* in, const QString& name) {
    for (QWidget* w : in->findChildren<QWidget*>(name))
        if (!w->isHidden())
            return true;
    return false;
}
}  // namespace

// Most tests here follow one path: build a DetailsFixture, tell its fake server what to answer,
// open the sheet with an order map, then read widgets by object name. The map passed to open() is
// what the sheet shows first, and a served reply may change it later, so tests about the reply
// wait with QTRY macros before comparing. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row.
class TestOrderDetailsSheet : public QObject {
    Q_OBJECT

private slots:
    // A reload never moves the status back to a lower rank, but an order the backend ended shows
    // as ended; the waiting keys follow the reply.
    void reloadKeepsTheHigherStatus_data() {
        // "shown" is the status the sheet opens with, "reply" the one the server sends, and
        // "expected" what must stand after the reload. The first row is the only one where the
        // reply loses.
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("expected");
        QTest::newRow("pending reply keeps accepted") << "accepted" << "pending" << "accepted";
        QTest::newRow("delivered replaces accepted") << "accepted" << "delivered" << "delivered";
        QTest::newRow("cancelled replaces confirmed") << "confirmed" << "cancelled" << "cancelled";
        QTest::newRow("rejected replaces accepted") << "accepted" << "rejected" << "rejected";
    }
    void reloadKeepsTheHigherStatus() {
        QFETCH(QString, shown);
        QFETCH(QString, reply);
        QFETCH(QString, expected);
        DetailsFixture f;
        // The reply differs from the opened order in more than its status: it adds an incoterm and
        // the shipping flag, lowers the free minutes from 30 to 20, and leaves out the waiting
        // charges.
        f.serveOrder(order(7, reply, {{"incoterm", "fob"}, {"buyer_pays_shipping", true}, {"waiting_free_minutes", 20}}));
        OrderDetailsModalState* sheet = f.open(order(7, shown, {{"buyer_waiting_charges", 5}, {"waiting_free_minutes", 30}}));
        QVERIFY(sheet);
        QCOMPARE(sheet->waitingFreeMinutes, 30);
        // The incoterm comes only with the reply, so waiting for it proves the reply was taken in.
        // Comparing the status earlier would let the "pending reply keeps accepted" row pass
        // without any reload.
        QTRY_COMPARE(sheet->delivery().incoterm.value_or(QString()), QStringLiteral("fob"));
        QCOMPARE(sheet->order().statusAsSent, expected);
        QVERIFY(sheet->delivery().buyerPaysShipping);
        QCOMPARE(sheet->waitingFreeMinutes, 20);
        // A reply without the charges key keeps the card.
        QCOMPARE(sheet->buyerWaitingCharges, Money::fromMinor(500));
        // An ended order shows its end, not the journey's cards.
        if (!od::isTerminalStatus(expected))
            QVERIFY(hasVisible(sheet, "waitingChargesCard"));
        else
            QVERIFY(!hasVisible(sheet, "cancelOrderButton"));
        // The reload is asked for exactly once, so taking in the reply does not start another one.
        QCOMPARE(f.count("GET", api("/orders/7")), 1);
    }

    // The Orders page hands over the order, its family and the number format through the opener.
    void openedFromTheOrdersPage() {
        DetailsFixture f;
        // Opening a delivered order also asks whether it has been reviewed. The answer is prepared
        // first, because the last check waits for it to reach hasReviewed.
        f.api.server.on("GET", api("/reviews/status/41"), Reply::json(200, obj({{"hasReviewed", true}})));
        const QVariantMap part = order(41, "delivered", {{"parent_order_id", 40}, {"split_order_part", 2}});
        const QVariantMap root = order(40, "delivered", {{"split_order_part", 1}});
        // Both orders go into the shared store before the page opens one of them, since the family
        // passed on comes from the store's list: order 40 as part 1 and order 41 as part 2.
        OrdersStore::instance()->takeList({root, part});
        f.state->orders.showOrderDetails(*orders::OrderRecord::read(part), OrdersStore::instance()->listed());
        OrderDetailsModalState* sheet = nullptr;
        // The assignment sits inside the macro so that the lookup is repeated until the sheet
        // exists; a single lookup beforehand could come too early.
        QTRY_VERIFY((sheet = f.window->findChild<OrderDetailsModalState*>()) != nullptr);
        QCOMPARE(sheet->params().order.id, qint64(41));
        // The raw map must arrive unchanged beside the parsed record, so keys that the record does
        // not read are still there for the sheet.
        QCOMPARE(sheet->params().order.fields, part);
        QCOMPARE(sheet->params().splitFamily.size(), 2);
        QVERIFY(sheet->params().onOrderUpdated);
        QVERIFY(sheet->params().numberFormat == u"en" || sheet->params().numberFormat == u"de");
        // Set by the review reply, which arrives after the sheet has been opened, hence the
        // waiting check.
        QTRY_VERIFY(sheet->hasReviewed);
    }

    // The delivery point from the saved addresses: a read that failed is said once per failure,
    // never taken for an address book without the address; an order with its own point asks
    // nothing.
    void deliveryPointFromTheAddresses_data() {
        QTest::addColumn<int>("status");   // 0: the connection drops
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ownPoint");
        QTest::addColumn<QString>("said");
        QTest::newRow("500 with the server's message") << 500 << QByteArray(R"({"message":"Warehouse offline"})") << false
                                                       << "Error loading addresses: Warehouse offline";
        QTest::newRow("500 without a body") << 500 << QByteArray() << false
                                            << "Error loading addresses: An error occurred. Please try again.";
        QTest::newRow("network failure") << 0 << QByteArray() << false << "Error loading addresses: The Granivo server cannot be reached. Check your connection and try again.";
        QTest::newRow("own delivery point") << 500 << QByteArray() << true << "";
    }
    void deliveryPointFromTheAddresses() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ownPoint);
        QFETCH(QString, said);
        DetailsFixture f;
        // Only the row with its own point carries delivery coordinates; the other rows leave the
        // saved addresses as the sole source.
        const QVariantMap o = ownPoint ? order(9, "confirmed", {{"delivery_lat", 48.1}, {"delivery_lng", 11.5}})
                                       : order(9, "confirmed");
        f.serveOrder(o);
        OrderDetailsModalState* sheet = f.open(o);
        QVERIFY(sheet);
        // The address reply is set after opening, and the counters below are read at that moment.
        // The test then compares differences, so requests or banners from the opening itself do
        // not disturb it.
        f.api.server.on("GET", api("/addresses"), status == 0 ? Reply::dropConnection() : Reply::raw(status, body, "application/json"));
        const int before = f.requests("GET", api("/addresses"));
        const qsizetype shown = f.banners.messages.size();
        const auto point = hometest::await(sheet->resolveDeliveryFromUserAddresses());
        if (ownPoint) {
            // resolveDeliveryFromUserAddresses() gives an optional pair, so the expected value is
            // wrapped the same way. The order's 48.1 and 11.5 must come back with no new address
            // request and no new banner.
            const std::optional<QPair<double, double>> expected = QPair<double, double>(48.1, 11.5);
            QCOMPARE(point, expected);
            QCOMPARE(f.requests("GET", api("/addresses")), before);
            QCOMPARE(f.banners.messages.size(), shown);
            return;
        }
        // A failed read gives no point and exactly one banner. The banner text is the fixed prefix
        // followed by the server's message, or by a general text when there is none.
        QVERIFY(!point);
        QTRY_COMPARE(f.banners.messages.size(), shown + 1);
        QCOMPARE(f.banner(), said);
        // The same failure again is not said twice; a read that works gives the saved point.
        QVERIFY(!hometest::await(sheet->resolveDeliveryFromUserAddresses()));
        QCOMPARE(f.banners.messages.size(), shown + 1);
        // From here the same path answers with one selected address, which shows that an earlier
        // failure is not remembered as the result: the third call asks again and finds a point.
        f.api.server.on("GET", api("/addresses"),
                        Reply::json(200, obj({{"success", true},
                                              {"addresses", QVariantList{obj({{"id", 1}, {"isSelected", 1},
                                                                              {"latitude", 50.1}, {"longitude", 8.6}})}}})));
        const auto saved = hometest::await(sheet->resolveDeliveryFromUserAddresses());
        QVERIFY(saved);
        // A successful read adds no banner, so the count is still one above where it started.
        QCOMPARE(f.banners.messages.size(), shown + 1);
    }

    // A charge of 0 in the reply removes the card, whereas a reply without the key keeps it, as
    // the status test shows. The opened order carries the charge as the text "12.5", which is read
    // like a number.
    void reloadWithZeroChargesHidesTheCard() {
        DetailsFixture f;
        f.serveOrder(order(8, "confirmed", {{"buyer_waiting_charges", 0}}));
        OrderDetailsModalState* sheet = f.open(order(8, "confirmed", {{"buyer_waiting_charges", "12.5"}}));
        QVERIFY(hasVisible(sheet, "waitingChargesCard"));
        QTRY_VERIFY(!hasVisible(sheet, "waitingChargesCard"));
        // Neither the opened order nor the reply names the free minutes, so the default of 15
        // applies.
        QCOMPARE(sheet->waitingFreeMinutes, 15);
    }

    void blocksByStatus_data() {
        QTest::addColumn<QVariantMap>("shownOrder");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        // The list of block names that the rows are measured against. A new block has to be added
        // here, otherwise no row notices when it appears where it does not belong.
        const QStringList all{"cancelOrderButton", "confirmReceiptButton", "invoiceRow",       "handOverCheck",
                              "paymentDeadline",   "driverAuctionSlot",    "cancelledCard",    "approvalPaymentSection",
                              "summaryCard",       "splitOrderPill",       "waitingForTransferButton"};
        // Gives the names not listed as present, so a row states only what it expects to see and
        // the absence of the others is checked with it. With two names present, nine of the eleven
        // must be absent.
        auto rest = [&](const QStringList& present) {
            QStringList out = all;
            for (const QString& p : present)
                out.removeAll(p);
            return out;
        };
        QStringList p;
        // Without a status the order reads as pending; the split entry wants the stored status.
        p = {"summaryCard", "cancelOrderButton"};
        QTest::newRow("no status is pending") << order(1, "", {{"status", QVariant()}}) << p << rest(p);
        p = {"cancelledCard"};
        // The status is matched without regard to case here, and the cancelled card stands alone:
        // even the summary card is gone.
        QTest::newRow("CANCELLED in capitals") << order(1, "CANCELLED") << p << rest(p);
        p = {"summaryCard"};
        // This spelling does not bring the cancelled card, yet the order counts as one that can no
        // longer be cancelled or split, so the summary is left by itself.
        QTest::newRow("canceled with one l") << order(1, "canceled") << p << rest(p);
        p = {"summaryCard", "cancelOrderButton", "confirmReceiptButton", "splitOrderPill"};
        // A date of zeros counts as not received, so the receipt can still be confirmed. The next
        // row has a real date and loses just that button.
        QTest::newRow("confirmed, zero receipt date") << order(1, "confirmed", {{"received_date", "0000-00-00 00:00:00"}}) << p << rest(p);
        p = {"summaryCard", "cancelOrderButton", "splitOrderPill"};
        QTest::newRow("confirmed, received") << order(1, "confirmed", {{"received_date", "2025-03-06T09:00:00Z"}}) << p << rest(p);
        p = {"summaryCard", "cancelOrderButton", "driverAuctionSlot", "splitOrderPill"};
        QTest::newRow("confirmed, movanta empty text") << order(1, "confirmed", {{"movanta", ""}}) << p << rest(p);
        p = {"summaryCard", "cancelOrderButton", "splitOrderPill"};
        // With movanta set and a pending status the payment method decides: by card there is no
        // driver auction yet, while the next row, on 30-day terms, gets the auction slot.
        QTest::newRow("movanta pending by card") << order(1, "pending", {{"movanta", 1}, {"payment_method_type", "card"}}) << p << rest(p);
        p = {"summaryCard", "cancelOrderButton", "driverAuctionSlot", "splitOrderPill"};
        QTest::newRow("movanta pending on net 30") << order(1, "pending", {{"movanta", 1}, {"payment_method_type", "payment_30_days"}}) << p
                                                    << rest(p);
        p = {"summaryCard", "cancelOrderButton", "paymentDeadline", "waitingForTransferButton"};
        // Waiting for a bank transfer adds the deadline and the transfer button. The split pill is
        // missing because "awaiting" is not a status that can be split.
        QTest::newRow("awaiting a transfer") << order(1, "awaiting", {{"payment_method_type", "ach"}}) << p << rest(p);
        p = {"summaryCard", "handOverCheck"};
        // At the door the hand-over check replaces the earlier actions: the order can be neither
        // cancelled nor split, and there is no invoice row yet.
        QTest::newRow("driver at the door") << order(1, "buyer_check_in", {{"security_code", "4821"}}) << p << rest(p);
        p = {"summaryCard", "approvalPaymentSection", "paymentDeadline"};
        // An approved group order shows the deadline together with its own payment section, not
        // the transfer button, and it has no cancel button.
        QTest::newRow("group approval") << order(1, "approval_approved") << p << rest(p);
        p = {"summaryCard", "invoiceRow"};
        QTest::newRow("shipped with a driver") << order(1, "shipped", {{"driver_id", 3}}) << p << rest(p);
    }
    void blocksByStatus() {
        QFETCH(QVariantMap, shownOrder);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        DetailsFixture f;
        // The test serves no order of its own, so the blocks are judged by the map passed to
        // open().
        OrderDetailsModalState* sheet = f.open(shownOrder);
        QVERIFY(sheet);
        // The block name goes into the message because one row checks eleven of them, and a bare
        // failure would not say which one was wrong.
        for (const QString& name : present)
            QVERIFY2(hasVisible(sheet, name), qPrintable(name + " missing"));
        for (const QString& name : absent)
            QVERIFY2(!hasVisible(sheet, name), qPrintable(name + " shown"));
    }

    // Unlike the cancelled card, the pill compares the status exactly, so "Pending" does not get
    // it. The text "null" as driver id counts as no driver, while the number 9 counts as one and
    // removes the pill.
    void splitPillNeedsExactStatusAndNoDriver_data() {
        QTest::addColumn<QVariantMap>("shownOrder");
        QTest::addColumn<bool>("pill");
        QTest::newRow("pending") << order(1, "pending") << true;
        QTest::newRow("Pending capital") << order(1, "Pending") << false;
        QTest::newRow("driver text null") << order(1, "confirmed", {{"driver_id", "null"}}) << true;
        QTest::newRow("driver set") << order(1, "pending", {{"driver_id", 9}}) << false;
    }
    void splitPillNeedsExactStatusAndNoDriver() {
        QFETCH(QVariantMap, shownOrder);
        QFETCH(bool, pill);
        DetailsFixture f;
        OrderDetailsModalState* sheet = f.open(shownOrder);
        QCOMPARE(hasVisible(sheet, "splitOrderPill"), pill);
    }

    void headerAndProgress() {
        DetailsFixture f;
        // A null parent and part 0 do not make a split order, so the header shows the plain number
        // without a part suffix.
        OrderDetailsModalState* sheet = f.open(order(120, "shipped", {{"parent_order_id", QVariant()}, {"split_order_part", 0}}));
        QCOMPARE(labelText(sheet, "orderNumber"), QStringLiteral("Order #120"));
        QVERIFY(titlesIn(sheet).contains(QStringLiteral("In Transit")));
        // Shipped is the fifth of seven steps. The percentage is 5 / 7 = 71.4, shown without
        // decimals as 71%.
        QCOMPARE(labelText(sheet, "stepCounter"), QStringLiteral("Step 5 of 7"));
        QCOMPARE(labelText(sheet, "stepPercent"), QStringLiteral("71%"));
        // The chip names the step the progress marks, not a second status beside it.
        QCOMPARE(sheet->findChild<QWidget*>("statusChip")->findChild<QLabel*>("pillText")->text(), QStringLiteral("In Transit"));
        // One chip per step, so this number has to agree with the "of 7" in the counter.
        QVERIFY(sheet->findChildren<QWidget*>("stepChip").size() == 7);
    }

    void oneStatusAndNoActivePillOnTheLastStep_data() {
        QTest::addColumn<QVariantMap>("shownOrder");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("pill");
        // A confirmed order that is paid has moved on to the Paid step, and both the chip and the
        // step card say so. The next row differs only in its payment status and stays at
        // Confirmed.
        QTest::newRow("paid, confirmed") << order(2, "confirmed", {{"payment_status", "paid"}}) << "Paid" << "Paid" << "ACTIVE";
        QTest::newRow("unpaid, confirmed") << order(3, "confirmed", {{"payment_status", "pending"}}) << "Confirmed"
                                           << "Confirmed" << "ACTIVE";
        QTest::newRow("delivered") << order(4, "delivered", {{"payment_status", "paid"}}) << "Delivered" << "Delivered" << "DONE";
        // Ended before the last step: its own word, never "active".
        QTest::newRow("closed unpaid") << order(5, "closed", {{"payment_status", "pending"}}) << "Closed" << "Pending" << "CLOSED";
        QTest::newRow("refunded") << order(6, "refunded", {{"payment_status", "paid"}}) << "Refunded" << "Pending" << "REFUNDED";
    }
    void oneStatusAndNoActivePillOnTheLastStep() {
        QFETCH(QVariantMap, shownOrder);
        QFETCH(QString, chip);
        QFETCH(QString, step);
        QFETCH(QString, pill);
        DetailsFixture f;
        OrderDetailsModalState* sheet = f.open(shownOrder);
        QCOMPARE(sheet->findChild<QWidget*>("statusChip")->findChild<QLabel*>("pillText")->text(), chip);
        QWidget* current = sheet->findChild<QWidget*>("currentStepCard");
        QVERIFY(current);
        // The step card has several labels, so their texts are gathered and searched instead of
        // being tied to a position. Joined, they also serve as the failure message.
        QStringList texts;
        for (QLabel* l : current->findChildren<QLabel*>())
            texts << l->text();
        QVERIFY2(texts.contains(step), qPrintable(texts.join(" | ")));
        QVERIFY2(texts.contains(pill), qPrintable(texts.join(" | ")));
        // Guards against two pills at once. An ACTIVE row must not also say DONE, and every other
        // row, such as CLOSED or REFUNDED, must not say ACTIVE.
        QVERIFY(!texts.contains(pill == "ACTIVE" ? "DONE" : "ACTIVE"));
    }

    void completedCard() {
        DetailsFixture f;
        // Completed is the end of the journey, so the progress reads 100%, and the receipt date
        // brings the line saying that the order was received.
        OrderDetailsModalState* done = f.open(order(5, "completed", {{"movanta", 1}, {"received_date", "2025-03-06T09:05:00Z"}}));
        const QStringList titles = titlesIn(done);
        QVERIFY(titles.contains(QStringLiteral("Order marked as received successfully!")));
        QCOMPARE(labelText(done, "stepPercent"), QStringLiteral("100%"));
    }

    // A cancelled order that was paid says what went back (the server's refund, else its total);
    // one that was never paid says nothing of money.
    void cancelledCardSaysWhatWentBack_data() {
        QTest::addColumn<QVariantMap>("shownOrder");
        QTest::addColumn<QString>("refund");
        // Amounts in the order map are in whole currency units, so 700 reads $700.00. The second
        // row has no refund amount and falls back to the total of 13.2, shown with two decimals as
        // $13.20.
        QTest::newRow("wallet refund booked")
            << order(1, "cancelled", {{"payment_status", "refunded"}, {"refund_amount", 700}, {"total_amount", 700}})
            << QStringLiteral("Refunded · $700.00");
        QTest::newRow("refund without its amount reads the total")
            << order(1, "cancelled", {{"payment_status", "refunded"}, {"total_amount", 13.2}}) << QStringLiteral("Refunded · $13.20");
        QTest::newRow("never paid") << order(1, "cancelled", {{"payment_status", "pending"}, {"total_amount", 13.2}}) << QString();
    }
    void cancelledCardSaysWhatWentBack() {
        QFETCH(QVariantMap, shownOrder);
        QFETCH(QString, refund);
        DetailsFixture f;
        OrderDetailsModalState* sheet = f.open(shownOrder);
        QVERIFY(sheet);
        QVERIFY(hasVisible(sheet, "cancelledCard"));
        // The label must be visible exactly when a text is expected. For the unpaid row both sides
        // are false, and labelText() gives the empty string the next line wants.
        QCOMPARE(hasVisible(sheet, "cancelledRefund"), !refund.isEmpty());
        QCOMPARE(labelText(sheet, "cancelledRefund"), refund);
    }

    // A part order with a parent forms a family of two: both load, the switcher shows their
    // numbers and a segment switches the sheet to that order.
    void splitFamilySwitcher() {
        DetailsFixture f;
        const QVariantMap part = order(121, "confirmed", {{"parent_order_id", 120}, {"split_order_part", 2}});
        const QVariantMap parent = order(120, "pending", {{"split_order_part", 1}});
        f.serveOrder(part);
        f.serveOrder(parent);
        OrderDetailsModalState* sheet = f.open(part);
        // Before the family is loaded the parts are unknown, so the header joins the plain order
        // numbers 120 and 121. Once both are there it switches to the parent's number with the
        // part appended, 120.1 and 120.2.
        QCOMPARE(sheet->splitHeaderLabel(), QStringLiteral("120 & 121"));
        NuvexSlider* slider = nullptr;
        QTRY_VERIFY((slider = sheet->findChild<NuvexSlider*>("splitSwitcher")) != nullptr);
        QCOMPARE(slider->labels(), (QStringList{"120.1", "120.2"}));
        // The sheet was opened with order 121, which is part 2, so the second segment is selected
        // at the start.
        QCOMPARE(slider->selectedIndex(), 1);
        QCOMPARE(sheet->splitHeaderLabel(), QStringLiteral("120.1 & 120.2"));
        // The click goes to the middle of segment 0, worked out from the slider's own geometry, so
        // it stays right when the slider changes width. That segment stands for order 120.
        QTest::mouseClick(slider, Qt::LeftButton, {}, slider->segmentRect(0).center().toPoint());
        QTRY_COMPARE(sheet->order().id, 120);
        QCOMPARE(*sheet->selectedSplitOrderId, 120);
    }

    // The family is the store's: a member whose load fails shows as the list brought it, each
    // member is asked for once, and a member's news redraws the switcher.
    void splitFamilyFromTheStore() {
        DetailsFixture f;
        const QVariantMap part = order(121, "confirmed", {{"parent_order_id", 120}, {"split_order_part", 2}});
        const QVariantMap parent = order(120, "pending", {{"split_order_part", 1}});
        // The store knows both orders before the sheet opens. This is what the sheet falls back on
        // for order 120, whose own load is answered with a 500 below.
        OrdersStore::instance()->takeList({parent, part});
        f.serveOrder(part);
        f.api.server.on("GET", api("/orders/120"), Reply::json(500, obj({{"message", "Database busy"}})));
        OrderDetailsModalState* sheet = f.open(part);
        NuvexSlider* slider = nullptr;
        QTRY_VERIFY((slider = sheet->findChild<NuvexSlider*>("splitSwitcher")) != nullptr);
        QCOMPARE(slider->labels(), (QStringList{"120.1", "120.2"}));
        // The parent comes first in the family and keeps the status from the list, since its
        // failed load brought nothing newer.
        QCOMPARE(sheet->splitFamily().first().status, QStringLiteral("pending"));
        // A failed load is not tried again just because the switcher is built: still one request
        // for the parent.
        QCOMPARE(f.count("GET", api("/orders/120")), 1);
        QVariantMap moved = parent;
        // Giving the parent part 3 puts it behind order 121, so the labels become 120.2 and 120.3.
        // They are sorted by part and not by order number, where 120 would still come first.
        moved.insert("split_order_part", 3);
        OrdersStore::instance()->takeOrder(moved);
        QTRY_COMPARE(sheet->findChild<NuvexSlider*>("splitSwitcher")->labels(), (QStringList{"120.2", "120.3"}));
    }

    // The store's news of the order redraws the blocks whose content changed: the other blocks
    // stay the widgets they were, focus included.
    void storeNewsRedrawsOnlyChangedBlocks() {
        DetailsFixture f;
        const QVariantMap shown = order(7, "confirmed");
        f.serveOrder(shown);
        OrderDetailsModalState* sheet = f.open(shown);
        // The reload has to be over before any widget is remembered. If its reply arrived later,
        // it could replace blocks and the comparisons below would blame the store's news for it.
        QTRY_COMPARE(f.count("GET", api("/orders/7")), 1);
        QTest::qWait(50);
        // QPointer turns null when its widget is deleted. With a plain pointer, a new block
        // created at the same address could pass for the old one.
        QPointer<QWidget> header = sheet->findChild<QWidget*>("orderDetailsHeader");
        QPointer<QWidget> progress = sheet->findChild<QWidget*>("progressBlock");
        QPointer<QWidget> summary = sheet->findChild<QWidget*>("summaryCard");
        QPointer<QWidget> cancel = sheet->findChild<QWidget*>("cancelOrderButton");
        QVERIFY(header && progress && summary && cancel);
        // Focus is put on a block that must survive the first change. If the button were rebuilt,
        // even as an identical one, the focus would be lost and the later check would show it.
        cancel->setFocus();
        QTRY_VERIFY(cancel->hasFocus());

        QVariantMap dearer = shown;
        // Only the total changes, so only the summary may be rebuilt; its payment row then reads
        // $99.50.
        dearer.insert("total_amount", 99.5);
        OrdersStore::instance()->takeOrder(dearer);
        // Compared without waiting: takeOrder() must have updated the sheet by the time it
        // returns.
        QCOMPARE(sheet->findChild<sheetui::InfoRow*>("paymentRow")->subtitle(), QStringLiteral("Unpaid · $99.50"));
        QVERIFY(sheet->findChild<QWidget*>("summaryCard") != summary.data());
        QCOMPARE(sheet->findChild<QWidget*>("orderDetailsHeader"), header.data());
        QCOMPARE(sheet->findChild<QWidget*>("progressBlock"), progress.data());
        QCOMPARE(sheet->findChild<QWidget*>("cancelOrderButton"), cancel.data());
        QVERIFY(cancel->hasFocus());

        // A step on: the header and the progress say it, the cancel button goes.
        QVariantMap accepted = dearer;
        accepted.insert("status", "accepted");
        OrdersStore::instance()->takeOrder(accepted);
        QVERIFY(sheet->findChild<QWidget*>("orderDetailsHeader") != header.data());
        QVERIFY(sheet->findChild<QWidget*>("progressBlock") != progress.data());
        // The button has to be gone altogether, not merely hidden, which is why this looks for the
        // widget itself and not through hasVisible().
        QVERIFY(!sheet->findChild<QWidget*>("cancelOrderButton"));
        QVERIFY(hasVisible(sheet, "invoiceRow"));
        // The blocks stand in the build's order: progress, summary, then the new invoice row.
        QLayout* column = sheet->findChild<QWidget*>("orderDetailsContent")->layout();
        // Turns the column into a list of names in layout order. The invoice row and the summary
        // card lie inside wrapper widgets, so they are recognised by what a wrapper contains;
        // other blocks go by their own name. Layout items without a widget, such as spacers, are
        // passed over.
        QStringList names;
        for (int i = 0; i < column->count(); ++i)
            if (QWidget* w = column->itemAt(i)->widget())
                names << (w->findChild<QWidget*>("invoiceRow")    ? QStringLiteral("invoice")
                          : w->findChild<QWidget*>("summaryCard") ? QStringLiteral("summaryCard")
                                                                  : w->objectName());
        QVERIFY2(names.indexOf("progressBlock") == 0 && names.indexOf("summaryCard") > 0 &&
                     names.indexOf("invoice") > names.indexOf("summaryCard"),
                 qPrintable(names.join(", ")));
    }

    void failedSwitchShowsBannerAndKeepsOrder() {
        DetailsFixture f;
        OrderDetailsModalState* sheet = f.open(order(121, "confirmed"));
        f.api.server.on("GET", api("/orders/130"), Reply::json(500, obj({{"message", "Database busy"}})));
        // Order 130 answers with a 500. The banner joins the fixed prefix and the server's
        // message, and the sheet keeps showing 121.
        sheet->switchToSplitOrder(130);
        QTRY_COMPARE(f.banner(), QStringLiteral("Failed to load order: Database busy"));
        QCOMPARE(TopNotification::current()->type(), NotificationType::error);
        QCOMPARE(sheet->order().id, 121);
        // The selection records which order was asked for and the shown order records what was
        // loaded. After a failure the two differ, so code must not read one for the other.
        QCOMPARE(*sheet->selectedSplitOrderId, 130);
    }

    void summaryRows() {
        DetailsFixture f;
        // The total comes as text with a decimal comma and is read as 1234.5. Shown with German
        // digits it gets a point for thousands and a comma for decimals: 1.234,50.
        OrderDetailsModalState* sheet = f.open(order(3, "picked_up", {{"payment_received", 1}, {"total_amount", "1234,5"}}), {}, "de");
        auto* payment = sheet->findChild<sheetui::InfoRow*>("paymentRow");
        // payment_received alone does not make the order paid; the row still says Unpaid.
        QCOMPARE(payment->subtitle(), QStringLiteral("Unpaid · $1.234,50"));
        QCOMPARE(sheet->findChild<sheetui::InfoRow*>("contactRow")->subtitle(), QStringLiteral("Contact Seller & Driver"));
        QCOMPARE(sheet->findChild<sheetui::InfoRow*>("itemsRow")->title(), QStringLiteral("Order Items (1)"));
    }

    // An open sheet follows the display settings the moment they change: the number format and
    // the shown currency (which the home page applies on the same change).
    void amountsFollowTheDisplaySettings_data() {
        QTest::addColumn<QString>("numberFormat");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("shown");
        // The total of 1234.5 dollars becomes 1,049.33 euros, which corresponds to a rate of about
        // 0.85. Number format and currency are independent, so the last row has the euro amount
        // with German digits.
        QTest::newRow("German digits") << "de" << "usd" << "Unpaid · $1.234,50";
        QTest::newRow("euros") << "en" << "eur" << "Unpaid · €1,049.33";
        QTest::newRow("euros, German digits") << "de" << "eur" << "Unpaid · €1.049,33";
    }
    void amountsFollowTheDisplaySettings() {
        QFETCH(QString, numberFormat);
        QFETCH(QString, currency);
        QFETCH(QString, shown);
        DetailsFixture f;
        DisplaySettings& settings = f.state->display;
        // A known starting point, because display settings may differ from what this test assumes;
        // every row starts from $1,234.50.
        settings.setNumberFormat(QStringLiteral("en"));
        settings.setExchangeRate(MoneyDisplay::kEuroRate);
        // The guard runs even when a failing comparison returns early, so the next test finds
        // dollars and English digits. It is declared after the fixture and therefore runs before
        // the fixture is destroyed, while the settings it refers to still exist.
        const auto restore = qScopeGuard([&settings] {
            settings.setCurrency(QStringLiteral("usd"));
            settings.setNumberFormat(QStringLiteral("en"));
        });
        OrderDetailsModalState* sheet = f.open(order(3, "picked_up", {{"payment_received", 1}, {"total_amount", "1234.5"}}), {}, "en");
        QCOMPARE(sheet->findChild<sheetui::InfoRow*>("paymentRow")->subtitle(), QStringLiteral("Unpaid · $1,234.50"));
        // Both settings are changed with the sheet open. The check waits for the final text, since
        // after the first change alone the amount may briefly have the new digits and the old
        // currency.
        settings.setNumberFormat(numberFormat);
        settings.setCurrency(currency);
        QTRY_COMPARE(sheet->findChild<sheetui::InfoRow*>("paymentRow")->subtitle(), shown);
        QCOMPARE(sheet->numberFormat(), numberFormat);
    }

    void paymentSheetForNetTerms() {
        DetailsFixture f;
        // The terms carry values that look like rows but must not all become one: the over-limit
        // flag is set with a fee of 0, and the late-fee schedule has a single entry.
        const QVariantMap terms = obj({{"term_days", 60},
                                       {"business_info", obj({{"business_name", "Hof Weber"}, {"verification_status", "APPROVED"},
                                                              {"email", "hof@example.com"}, {"street", "Feldweg"}, {"city", "Ulm"}})},
                                       {"virtual_account_number", "000123"},
                                       {"is_over_limit", true},
                                       {"over_limit_fee", 0},
                                       {"late_fee_schedule", obj({{"legal_action", obj({{"day", 4}, {"fee_percent", 15}, {"action", "Legal"}})}})}});
        OrderDetailsModalState* sheet = f.open(order(4, "confirmed", {{"payment_method_type", "ach"}, {"payment_intent_id", "pi_1"},
                                                                       {"payment_terms_details", terms}}));
        sheet->findChild<sheetui::InfoRow*>("paymentRow")->tap();
        QWidget* page = f.find("paymentSheet");
        QVERIFY(page);
        // The title is built from term_days, so 60 gives "Net 60".
        QCOMPARE(page->findChild<sheetui::InfoRow*>("termsRow")->title(), QStringLiteral("Net 60"));
        // An approved business is verified; the terms are not paid yet.
        QCOMPARE(page->findChild<sheetui::InfoRow*>("termsRow")->findChild<QLabel*>("pillText")->text(), QStringLiteral("Verified"));
        // Payment terms take the place of the ordinary payment details. The order has a bank
        // method and a payment id, yet neither gets a row, and the transfer block is left out too.
        QVERIFY(!page->findChild<QWidget*>("methodRow"));
        QVERIFY(!page->findChild<QWidget*>("paymentIdRow"));
        QVERIFY(!page->findChild<QWidget*>("bankTransferDetails"));
        // A fee of 0 leaves the over-limit row out even though the flag is true, and the one
        // schedule entry gives exactly one late-fee row.
        QVERIFY(!page->findChild<QWidget*>("overLimitRow"));
        QCOMPARE(page->findChildren<QWidget*>("lateFeeRow").size(), 1);
        QVERIFY(titlesIn(page).contains(QStringLiteral("Feldweg, Ulm")));
        // The virtual account number copies with its label.
        auto* field = page->findChild<sheetui::InfoRow*>("copyableField");
        field->tap();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("000123"));
        QCOMPARE(f.banner(), QStringLiteral("Account Number copied"));
    }

    void paymentSheetForACardOrder() {
        DetailsFixture f;
        const QString id = QStringLiteral("pi_3Nabcdefghijklmnopq");   // 21 characters
        // The order says "card" but also carries bank details, and the details win: the method row
        // names the direct debit. The payment id is given under the camel-case key here and under
        // payment_intent_id in the net-terms test; the id has to be read from either.
        OrderDetailsModalState* sheet = f.open(order(4, "confirmed", {{"payment_method_type", "card"}, {"sepa_details", obj({{"virtual_iban", "DE89 3704"}})},
                                                                       {"paymentIntentId", id}}));
        sheet->showPaymentSheet(false);
        QWidget* page = f.find("paymentSheet");
        QCOMPARE(page->findChild<sheetui::InfoRow*>("methodRow")->title(), QStringLiteral("SEPA Direct Debit"));
        auto* idRow = page->findChild<sheetui::InfoRow*>("paymentIdRow");
        // The row shows 17 of the 21 characters and three dots. The tap must copy the whole id,
        // not the shortened text on the row.
        QCOMPARE(idRow->title(), id.left(17) + "...");
        idRow->tap();
        QCOMPARE(QApplication::clipboard()->text(), id);
        QCOMPARE(f.banner(), QStringLiteral("Payment ID copied to clipboard"));
        auto* bank = page->findChild<QWidget*>("bankTransferDetails");
        QVERIFY(bank);
        QCOMPARE(bank->findChild<QWidget*>("bankRow")->property("value").toString(), QStringLiteral("DE89 3704"));
    }

    // A placeholder of the bank block has no copy button beside it; a real value has one that
    // copies, with "Copied!".
    void bankRowsCopy() {
        {
            DetailsFixture f;
            // A bank order without bank details has only placeholders to show, so there must not
            // be a single copy button.
            OrderDetailsModalState* sheet = f.open(order(4, "awaiting", {{"payment_method_type", "ach"}}));
            sheet->showPaymentSheet(false);
            QVERIFY(f.find("paymentSheet")->findChildren<QWidget*>("copyButton").isEmpty());
        }
        DetailsFixture g;
        OrderDetailsModalState* known = g.open(order(5, "awaiting", {{"payment_method_type", "card"},
                                                                     {"sepa_details", obj({{"virtual_iban", "DE89 3704"}})}}));
        known->showPaymentSheet(false);
        // The only value known is the IBAN, so the first copy button has to belong to it.
        const auto buttons = g.find("paymentSheet")->findChildren<QWidget*>("copyButton");
        QVERIFY(!buttons.isEmpty());
        click(buttons.at(0));
        QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("DE89 3704"));
        QCOMPARE(g.banner(), QStringLiteral("Copied!"));
    }

    void paymentDeadlineBlock_data() {
        QTest::addColumn<qint64>("placedAgo");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("units");
        // The buyer has 48 hours. One minute after placing, 1 day 23 hours 59 minutes are left;
        // after 30 hours, 18 : 00 without the day part; after 47 h 59 min, the last minute, 00 :
        // 01. At 49 hours the time is over and no units are shown.
        QTest::newRow("a minute ago") << qint64(60) << "Time remaining to pay" << "1 : 23 : 59";
        QTest::newRow("30 hours ago") << qint64(30 * 3600) << "Less than 24 hours remaining" << "18 : 00";
        QTest::newRow("47h59m ago") << qint64(47 * 3600 + 59 * 60) << "Urgent: payment required soon" << "00 : 01";
        QTest::newRow("49 hours ago") << qint64(49 * 3600) << "Payment deadline expired" << "";
    }
    void paymentDeadlineBlock() {
        QFETCH(qint64, placedAgo);
        QFETCH(QString, text);
        QFETCH(QString, units);
        // The clock is fixed before the sheet is opened, because the remaining time is worked out
        // from it while the block is built. The order date is written from the same local time, so
        // no time zone comes between the two.
        const QDateTime now(QDate(2025, 3, 10), QTime(12, 0));
        OrderDetailsModalState::setClockForTesting([now] { return now; });
        DetailsFixture f;
        OrderDetailsModalState* sheet = f.open(order(50, "waiting", {{"order_date", now.addSecs(-placedAgo).toString(Qt::ISODate)}}));
        QWidget* deadline = sheet->findChild<QWidget*>("paymentDeadline");
        QVERIFY(deadline);
        QCOMPARE(labelText(deadline, "deadlineText"), text);
        // The units widget is missing once the deadline has passed, so a missing one is compared
        // as an empty text.
        QWidget* shown = deadline->findChild<QWidget*>("deadlineUnits");
        QCOMPARE(shown ? shown->property("shown").toString() : QString(), units);
        // Units and closing card exclude each other: the card appears exactly in the row without
        // units.
        QCOMPARE(deadline->findChild<QWidget*>("orderClosingCard") != nullptr, units.isEmpty());
    }

    void handOverCodeWithQr() {
        DetailsFixture f;
        // The code is sent as a number here and has to end up as the text "4821" in the QR code,
        // the label and the clipboard.
        OrderDetailsModalState* sheet = f.open(order(9, "buyer_check_in", {{"security_code", 4821}}));
        auto* qr = sheet->findChild<OrderQrView*>();
        QVERIFY(qr);
        QCOMPARE(qr->payload(), QStringLiteral("4821"));
        QVERIFY(!qr->image().isNull());
        // Dark modules in the top-left finder pattern, white quiet area around it.
        QCOMPARE(qr->image().pixelColor(0, 0), QColor(Qt::black));
        // The label spreads the digits with two spaces for reading aloud. The copy button must use
        // the plain code, as the clipboard check below shows.
        QCOMPARE(labelText(sheet, "verificationCode"), QStringLiteral("4  8  2  1"));
        click(sheet->findChild<QWidget*>("copyCodeButton"));
        QTRY_COMPARE(f.banner(), QStringLiteral("Code copied!"));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("4821"));
        QCOMPARE(*f.bannerType(), NotificationType::success);
    }

    // Without a security code the QR text is encoded as sent, and there are no digits to show, so
    // the code card is absent.
    void handOverWithQrOnly() {
        DetailsFixture f;
        OrderDetailsModalState* sheet = f.open(order(9, "buyer_check_in", {{"qr_code", "HANDOVER-9"}}));
        QCOMPARE(sheet->findChild<OrderQrView*>()->payload(), QStringLiteral("HANDOVER-9"));
        QVERIFY(!sheet->findChild<QWidget*>("verificationCodeCard"));
    }

    void waitingChargesLines_data() {
        QTest::addColumn<QVariantMap>("keys");
        QTest::addColumn<QStringList>("lines");
        // 1500 seconds are 25 minutes, less 15 free leaves 10 to charge. In the next row 600
        // seconds lie within the free time, so the chargeable part stops at 0s, and a rate of 0
        // drops its line.
        QTest::newRow("25 min with rate") << obj({{"buyer_waiting_seconds", 1500}, {"waiting_rate_per_hour", 30}})
                                          << QStringList{"Free Waiting=15 min", "Waited (delivery)=25m 0s", "Chargeable=10m 0s", "Rate/hr=$30.00"};
        QTest::newRow("rate 0 hidden") << obj({{"buyer_waiting_seconds", "600"}, {"waiting_rate_per_hour", 0}})
                                       << QStringList{"Free Waiting=15 min", "Waited (delivery)=10m 0s", "Chargeable=0s"};
        // 3725 seconds are 1 h 2 min 5 s, and from an hour on the seconds are not shown. Less 5
        // free minutes, 3425 seconds remain, which is 57m 5s.
        QTest::newRow("an hour, 5 free") << obj({{"buyer_waiting_seconds", 3725}, {"waiting_free_minutes", 5}})
                                         << QStringList{"Free Waiting=5 min", "Waited (delivery)=1h 2m", "Chargeable=57m 5s"};
    }
    void waitingChargesLines() {
        QFETCH(QVariantMap, keys);
        QFETCH(QStringList, lines);
        DetailsFixture f;
        QVariantMap o = order(9, "delivered", {{"buyer_waiting_charges", 12.5}});
        for (auto it = keys.begin(); it != keys.end(); ++it)
            o.insert(it.key(), it.value());
        OrderDetailsModalState* sheet = f.open(o);
        QStringList shown;
        // Each line widget offers its label and value as properties, so the test compares content
        // and order without depending on how the line is laid out.
        for (QWidget* w : sheet->findChildren<QWidget*>("waitingLine"))
            shown << w->property("label").toString() + "=" + w->property("value").toString();
        QCOMPARE(shown, lines);
        // A delivered order shows the charge as the server gave it. The first row would come to
        // $5.00 for 10 minutes at $30 an hour, but the button still says $12.50.
        QCOMPARE(sheet->findChild<NuvexButton*>("payWaitingButton")->params().label, QStringLiteral("Pay $12.50"));
    }

    // With the driver at the door the waiting time and its charge count on each second from the
    // arrival the server gave, the free minutes included; each second sets the card's labels and
    // leaves the card the widget it was.
    void waitingClockCountsFromTheArrival_data() {
        QTest::addColumn<qint64>("waitedAtOpening");
        QTest::addColumn<QStringList>("linesAtOpening");
        QTest::addColumn<QString>("badgeAtOpening");
        QTest::addColumn<QStringList>("linesLater");
        QTest::addColumn<QString>("badgeLater");
        // Both rows look twice, 60 seconds apart. Here 5 and 6 minutes both lie inside the free
        // 15, so time runs on while the charge stays at $0.00.
        QTest::newRow("in the free minutes") << qint64(5 * 60) << QStringList{"Free Waiting=15 min", "Waited (delivery)=5m 0s", "Chargeable=0s", "Rate/hr=$30.00"}
                                             << "$0.00" << QStringList{"Free Waiting=15 min", "Waited (delivery)=6m 0s", "Chargeable=0s", "Rate/hr=$30.00"}
                                             << "$0.00";
        // 23m 52s less 15 minutes leaves 532 seconds; at $30 an hour that is 532 x 30 / 3600 =
        // 4.43. A minute later 592 seconds give 4.93.
        QTest::newRow("charged") << qint64(23 * 60 + 52) << QStringList{"Free Waiting=15 min", "Waited (delivery)=23m 52s", "Chargeable=8m 52s", "Rate/hr=$30.00"}
                                 << "$4.43" << QStringList{"Free Waiting=15 min", "Waited (delivery)=24m 52s", "Chargeable=9m 52s", "Rate/hr=$30.00"}
                                 << "$4.93";
    }
    void waitingClockCountsFromTheArrival() {
        QFETCH(qint64, waitedAtOpening);
        QFETCH(QStringList, linesAtOpening);
        QFETCH(QString, badgeAtOpening);
        QFETCH(QStringList, linesLater);
        QFETCH(QString, badgeLater);
        // The clock function holds this variable by reference, so assigning to it later moves the
        // sheet's time without opening anything anew. The time is in UTC and the arrival goes out
        // as milliseconds since the epoch, which keeps the local time zone out of it.
        QDateTime now(QDate(2025, 3, 10), QTime(12, 0), Qt::UTC);
        OrderDetailsModalState::setClockForTesting([&now] { return now; });
        DetailsFixture f;
        // The server's own figures are those of an earlier reading: the clock does not wait for them.
        const QVariantMap o = order(9, "buyer_check_in", {{"arrived_at", double(now.addSecs(-waitedAtOpening).toMSecsSinceEpoch())},
                                                          {"buyer_waiting_seconds", 60}, {"buyer_waiting_charges", 0},
                                                          {"waiting_rate_per_hour", 30}});
        f.serveOrder(o);
        OrderDetailsModalState* sheet = f.open(o);
        QTRY_COMPARE(f.count("GET", api("/orders/9")), 1);
        // Hidden lines are skipped, so only what the card shows at the moment of the call is read.
        // Being a function, it can be repeated by the waiting checks.
        const auto lines = [sheet] {
            QStringList shown;
            for (QWidget* w : sheet->findChildren<QWidget*>("waitingLine"))
                if (!w->isHidden() && w->parentWidget())
                    shown << w->property("label").toString() + "=" + w->property("value").toString();
            return shown;
        };
        const auto badge = [sheet] { return sheet->findChild<QWidget*>("waitingBadge")->findChild<QLabel*>("pillText")->text(); };
        QTRY_COMPARE(lines(), linesAtOpening);
        QCOMPARE(badge(), badgeAtOpening);
        // Remembered before time moves on, so that the last check can tell updated labels from a
        // rebuilt card.
        QPointer<QWidget> card = sheet->findChild<QWidget*>("waitingChargesCard");
        QVERIFY(card);
        // A minute passes for the sheet at once. The new figures appear when the sheet next reads
        // the clock, so the test waits for them instead of comparing directly.
        now = now.addSecs(60);
        QTRY_COMPARE(lines(), linesLater);
        QCOMPARE(badge(), badgeLater);
        // The amount stands in the badge and on the button, and both have to move together, or the
        // buyer would be asked for a different sum from the one shown.
        QCOMPARE(sheet->findChild<NuvexButton*>("payWaitingButton")->params().label, "Pay " + badgeLater);
        QCOMPARE(sheet->findChild<sheetui::InfoRow*>("waitingRow")->subtitle(), linesLater.at(1).section('=', 1));
        QCOMPARE(sheet->findChild<QWidget*>("waitingChargesCard"), card.data());
    }

    void itemsSheet() {
        DetailsFixture f;
        // Items that are hard to read: a quantity with a decimal comma and a unit inside the text,
        // names under three different keys, the same name twice, and two empty maps.
        QVariantList items{obj({{"name", "Oats"}, {"qty", "2,5 kg"}, {"unit", "kg"}, {"price", "EUR 10"}}),
                           obj({{"product_name", "Rye"}}), obj({{"title", "Oats"}, {"quantity", 1}}), obj({}), obj({})};
        OrderDetailsModalState* sheet = f.open(order(11, "delivered", {{"items", items}, {"requires_cleaning_certificate", "1"},
                                                                        {"cleaning_certificate_fee", 45}}));
        // delivery() gives access to the sheet's own data, so the terms are set directly. This has
        // to happen before the tap, since the items page is built from them when it opens.
        sheet->delivery().incoterm = QStringLiteral("fob");
        sheet->delivery().buyerPaysShipping = true;
        sheet->findChild<sheetui::InfoRow*>("itemsRow")->tap();
        QWidget* page = f.find("itemsSheet");
        QVERIFY(page);
        // Lowered before comparing, so the check holds however the header writes its capitals.
        QCOMPARE(page->findChild<NuvexSectionHeader*>("itemsHeader")->titleLabel()->text().toLower(), QStringLiteral("order items (5)"));
        const auto rows = page->findChildren<sheetui::InfoRow*>("itemRow");
        // One row per item: the two with the same name are not merged and the empty ones are not
        // dropped.
        QCOMPARE(rows.size(), 5);
        // "2,5 kg" is read as 2.5, and the unit appears once, not once from the text and once from
        // its own key.
        QCOMPARE(rows.at(0)->subtitle(), QStringLiteral("Qty: 2.50 kg"));
        QCOMPARE(rows.at(1)->title(), QStringLiteral("Rye"));
        QCOMPARE(rows.at(3)->title(), QStringLiteral("Unknown Product"));
        // An item without any data falls back to an unknown product with quantity 1 in kg.
        QCOMPARE(rows.at(3)->subtitle(), QStringLiteral("Qty: 1.00 kg"));
        QCOMPARE(page->findChild<sheetui::InfoRow*>("incotermRow")->title(), QStringLiteral("FOB"));
        QCOMPARE(labelText(page, "certificateFee"), QStringLiteral("$45.00"));
    }

    void addressSection_data() {
        QTest::addColumn<QVariantMap>("keys");
        QTest::addColumn<QStringList>("rows");
        // The address is JSON inside a text and is taken apart. The city of the delivery address
        // replaces the one in it, while the postal code, sent as a number, is kept. The two halves
        // of the name come from differently spelled keys.
        QTest::newRow("json address with delivery city")
            << obj({{"address", "{\"street\": \"Hauptstr.\", \"house_number\": \"4\", \"city\": \"Ulm\", \"postal_code\": 89073}"},
                    {"delivery_address", obj({{"city", "Bonn"}})}, {"firstname", "Ana"}, {"last_name", "Lee"}})
            << QStringList{"Ana Lee", "Hauptstr. 4", "89073 Bonn"};
        // Text that is not JSON is not shown as it stands; a single row says that there is no
        // address information.
        QTest::newRow("plain text address") << obj({{"address", "Main Street 5, Springfield"}}) << QStringList{"Address information not available"};
        // Without a city the postal code has a row to itself, and the key "zip" serves as well as
        // "postal_code".
        QTest::newRow("postal code only") << obj({{"shipping_address", obj({{"zip", "80331"}, {"country", "DE"}})}})
                                          << QStringList{"80331", "DE"};
    }
    void addressSection() {
        QFETCH(QVariantMap, keys);
        QFETCH(QStringList, rows);
        DetailsFixture f;
        QVariantMap o = order(12, "shipped");
        // The row's keys are laid over a complete order, so a row names just what it is about.
        for (auto it = keys.begin(); it != keys.end(); ++it)
            o.insert(it.key(), it.value());
        OrderDetailsModalState* sheet = f.open(o);
        sheet->findChild<sheetui::InfoRow*>("deliveryRow")->tap();
        QWidget* page = f.find("deliverySheet");
        QVERIFY(page);
        // Compares the whole list, so an extra or misplaced row fails as well as a missing one.
        QCOMPARE(titlesIn(page->findChild<QWidget*>("addressSection")), rows);
    }

    void deliverySheet_data() {
        QTest::addColumn<QVariantMap>("keys");
        QTest::addColumn<QString>("statusTitle");
        QTest::addColumn<bool>("shipped");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("tracking");
        // Zero is a value here, not a gap: driver id 0 gives the live location button and tracking
        // number 0 gives the tracking section. With a receipt date the title is that date and
        // time.
        QTest::newRow("DELIVERED with date") << obj({{"status", "DELIVERED"}, {"received_date", "2025-03-06T09:05:00Z"}, {"driver_id", 0},
                                                     {"tracking_number", 0}})
                                             << date_text::day(QDate(2025, 3, 6)) + " 09:05" << false << true << true;
        // A null tracking number leaves the tracking section out. The shipping date is known but
        // has no row once the order is delivered.
        QTest::newRow("delivered without date") << obj({{"status", "delivered"}, {"shipped_date", "2025-03-05T10:00:00Z"},
                                                        {"tracking_number", QVariant::fromValue(nullptr)}})
                                                << "Delivered" << false << false << false;
        // A driver id of "null" as text is no driver, so there is no live location, while the
        // shipping date is shown because the order is still on its way.
        QTest::newRow("shipped, driver text null") << obj({{"status", "shipped"}, {"shipped_date", "2025-03-05T10:00:00Z"}, {"driver_id", "null"}})
                                                   << "Delivery overdue" << true << false << false;
        // Delivered is delivered: never "overdue" or days remaining.
        QTest::newRow("completed with driver") << obj({{"status", "completed"}, {"driver_id", 4}}) << "Delivered" << false << false << false;
    }
    void deliverySheet() {
        QFETCH(QVariantMap, keys);
        QFETCH(QString, statusTitle);
        QFETCH(bool, shipped);
        QFETCH(bool, live);
        QFETCH(bool, tracking);
        DetailsFixture f;
        QVariantMap o = order(13, "shipped");
        for (auto it = keys.begin(); it != keys.end(); ++it)
            o.insert(it.key(), it.value());
        OrderDetailsModalState* sheet = f.open(o);
        // Opened directly with the order's own address, so the test does not depend on the
        // delivery row.
        sheet->showDeliverySheet(false, sheet->order().address);
        QWidget* page = f.find("deliverySheet");
        QVERIFY(page);
        QCOMPARE(page->findChild<sheetui::InfoRow*>("deliveryStatusRow")->title(), statusTitle);
        // The three checks compare existence with the expected flag, so one line covers both the
        // rows that want the widget and those that do not.
        QCOMPARE(page->findChild<QWidget*>("shippedDateRow") != nullptr, shipped);
        QCOMPARE(page->findChild<QWidget*>("liveLocationButton") != nullptr, live);
        QCOMPARE(page->findChild<QWidget*>("trackingSection") != nullptr, tracking);
        // The tap shows that a tracking number of 0 also survives as the text "0" on its way to
        // the clipboard.
        if (tracking) {
            page->findChild<sheetui::InfoRow*>("trackingRow")->tap();
            QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("0"));
            QCOMPARE(f.banner(), QStringLiteral("Tracking number copied"));
        }
    }

    void subSheetsFollowLanguageAndLook_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("opener");   // the row or button of the order sheet that opens it
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("titleKey");
        QTest::addColumn<QString>("field");    // a text field whose text and focus stay, or none
        QTest::newRow("delivery") << "shipped" << "deliveryRow" << "deliverySheet" << "delivery_information_1" << "";
        QTest::newRow("payment") << "shipped" << "paymentRow" << "paymentSheet" << "payment" << "";
        QTest::newRow("items") << "shipped" << "itemsRow" << "itemsSheet" << "orderItemsCount" << "";
        QTest::newRow("contact") << "in_transit" << "contactRow" << "contactSheet" << "section_contact" << "";
        QTest::newRow("split") << "confirmed" << "splitOrderPill" << "orderSplitSheet" << "split_order" << "splitQuantityField";
        QTest::newRow("message") << "pending" << "contactRow" << "orderMessageSheet" << "send_message" << "messageField";
    }
    // A sub-sheet left open in its tab speaks the new language and wears the new look: the same
    // sheet in the same tab, drawn again, its tab named anew, no English left where German has its
    // own text; what was typed into it stays, with the focus.
    void subSheetsFollowLanguageAndLook() {
        QFETCH(QString, status);
        QFETCH(QString, opener);
        QFETCH(QString, name);
        QFETCH(QString, titleKey);
        QFETCH(QString, field);
        DetailsFixture f;
        OrderDetailsModalState* sheet = f.open(order(15, status));
        QVERIFY(sheet);
        // Some sub-sheets open from a row of the order sheet and the split sheet from a button, so
        // the opener is looked up as a row first and clicked as a button otherwise.
        if (auto* row = sheet->findChild<sheetui::InfoRow*>(opener))
            row->tap();
        else
            click(sheet->findChild<NuvexButton*>(opener));
        // A QPointer, because the test claims that the same sheet survives the redraw: it would
        // turn null if the sheet were replaced by a new one.
        QPointer<QWidget> sub = f.find(name);
        QVERIFY(sub);
        // Finds the tab by the widget it holds and not by its title, since the title is what
        // changes. Without such a tab it gives an empty string, which fails the comparison with
        // the German text.
        const auto tabTitle = [&] {
            for (const DesktopSheetTabEntryPtr& e : GranivoDesktopSheetStackController::instance()->entries())
                if (e->content == sub)
                    return e->title;
            return QString();
        };
        const AppLocalizations de{AppLocale(QStringLiteral("de"))};
        // The items title contains a number and has its own function; the other titles are plain
        // lookups by key.
        const QString german = titleKey == u"orderItemsCount" ? de.orderItemsCount(1) : de.t(titleKey);
        // The title must not be German yet, or the wait further down would succeed without any
        // change of language.
        QVERIFY(tabTitle() != german);
        // The sheet's own surface: its page where it scrolls one, else the sheet.
        const auto surface = [&] {
            QWidget* page = sub ? sub->findChild<QWidget*>(name + QStringLiteral("Page")) : nullptr;
            page = page ? page : sub.data();
            return page ? page->palette().color(QPalette::Window) : QColor();
        };
        QCOMPARE(surface(), QColor(Qt::white));
        // Looked up afresh on each call, because the redraw may replace the field inside the
        // sheet. A hidden namesake is passed over.
        const auto typed = [&]() -> NuvexTextField* {
            for (auto* w : sub->findChildren<NuvexTextField*>(field))
                if (!w->isHidden())
                    return w;
            return nullptr;
        };
        if (!field.isEmpty()) {
            QVERIFY(typed());
            typed()->setFocus();
            // The field hands its focus to an inner editor through the focus proxy, so both the
            // focus check and the typing go there.
            QTRY_VERIFY(typed()->focusProxy()->hasFocus());
            // A digit suits the quantity field as well as the message field, so one input serves
            // both rows.
            QTest::keyClicks(typed()->focusProxy(), "4");
        }

        // The locale is switched before the event is posted, because widgets fetch their texts
        // while handling it. The event waits in the queue until the event loop runs, hence the
        // waiting checks that follow.
        AppLocalizations::setCurrentLocale(AppLocale(QStringLiteral("de")));
        QCoreApplication::postEvent(qApp, new QEvent(QEvent::LanguageChange));
        QTRY_COMPARE(sub ? sub->windowTitle() : QString(), german);
        QTRY_COMPARE(tabTitle(), german);
        // Texts from controls and texts painted directly are both searched, since a painted one
        // belongs to no label. What is left in English is gathered first, so one failure lists it
        // all.
        const english::KeyTexts keys(QStringLiteral("de"));
        QStringList english;
        for (const QString& t : english::controlTexts(sub) + english::paintedTexts(sub))
            if (!keys.keyOf(t).isEmpty())
                english << t;
        QVERIFY2(english.isEmpty(), qPrintable(english.join(QStringLiteral(" | "))));
        // The look changes after the language, on the same open sheet, and must reach its surface:
        // white at first, black now.
        NuvexTheme::setAppBrightness(NuvexBrightness::Dark);
        QTRY_COMPARE(surface(), QColor(Qt::black));
        QVERIFY(sub);
        if (!field.isEmpty()) {
            QVERIFY(typed());
            // The typed digit and the focus are checked after both redraws, so losing them in
            // either one is noticed.
            QCOMPARE(typed()->text(), QStringLiteral("4"));
            QTRY_VERIFY(typed()->focusProxy()->hasFocus());
        }
        // Language and brightness apply to the whole process, so they are put back for the tests
        // that follow. The event is posted again, and the short wait lets it be delivered while
        // the fixture still exists.
        AppLocalizations::setCurrentLocale(AppLocale(QStringLiteral("en")));
        NuvexTheme::setAppBrightness(NuvexBrightness::Light);
        QCoreApplication::postEvent(qApp, new QEvent(QEvent::LanguageChange));
        QTest::qWait(0);
    }

    void contactRowsByStatus_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("driver");
        // Capitals make no difference for the contact row. At check-in the driver has arrived, and
        // from there on only the seller is offered.
        QTest::newRow("SHIPPED") << "SHIPPED" << true;
        QTest::newRow("picked_up") << "picked_up" << true;
        QTest::newRow("in_transit") << "in_transit" << true;
        QTest::newRow("buyer_check_in") << "buyer_check_in" << false;
        QTest::newRow("delivered") << "delivered" << false;
    }
    // With a driver on the road (picked up, shipped, in transit) the contact row names both and its
    // sheet offers both; otherwise the seller's message form is the one sheet that opens.
    void contactRowsByStatus() {
        QFETCH(QString, status);
        QFETCH(bool, driver);
        DetailsFixture f;
        OrderDetailsModalState* sheet = f.open(order(14, status, {{"seller_username", "hofmann_farm"}}));
        QCOMPARE(sheet->findChild<sheetui::InfoRow*>("contactRow")->subtitle(),
                 driver ? QStringLiteral("Contact Seller & Driver") : QStringLiteral("Contact Seller"));
        // Counted before the call, so the check is about one sheet more and not about how many
        // were open already.
        const int before = DetailsFixture::openSheets();
        sheet->showContactSheet(false);
        QTRY_COMPARE(DetailsFixture::openSheets(), before + 1);
        if (driver) {
            QWidget* page = f.find("contactSheet");
            QVERIFY(page->findChild<QWidget*>("contactSellerRow"));
            QVERIFY(page->findChild<QWidget*>("contactDriverRow"));
            return;
        }
        // Without a driver there is nothing to choose, so the message form opens at once,
        // addressed to the seller by user name.
        auto* form = f.find<OrderMessageSheet>("orderMessageSheet");
        QVERIFY(form);
        QCOMPARE(form->recipientType(), QStringLiteral("seller"));
        QCOMPARE(form->findChild<QLabel*>("messageRecipient")->text(), QStringLiteral("Message to hofmann_farm"));
    }

    void sellerAndDriverPhones() {
        DetailsFixture f;
        // The order carries a phone number for the seller and a display name, which the form uses
        // as its recipient. It has no number for the driver.
        OrderDetailsModalState* sheet = f.open(order(15, "shipped", {{"phone", "+49 30 123"}, {"seller_name", "Hofmann Hof"}}));
        const int before = DetailsFixture::openSheets();
        sheet->contactSeller();
        // One sheet: the form with the seller's name and phone.
        QTRY_COMPARE(DetailsFixture::openSheets(), before + 1);
        QWidget* seller = f.find("orderMessageSheet");
        QCOMPARE(seller->findChild<QLabel*>("messageRecipient")->text(), QStringLiteral("Message to Hofmann Hof"));
        auto* phone = seller->findChild<sheetui::InfoRow*>("sellerPhoneRow");
        QCOMPARE(phone->title(), QStringLiteral("+49 30 123"));
        QCOMPARE(phone->subtitle(), QStringLiteral("Tap to call"));
        QVERIFY(phone->tappable());
        // The driver's sheet must say that there is no number and not borrow the one given for the
        // seller.
        sheet->contactDriver();
        QWidget* driver = f.find("driverContactSheet");
        QCOMPARE(driver->findChild<sheetui::InfoRow*>("driverPhoneRow")->title(), QStringLiteral("No phone number"));
    }

    void sellerWithoutPhone() {
        DetailsFixture f;
        OrderDetailsModalState* bare = f.open(order(16, "pending"));
        bare->contactSeller();
        auto* none = f.find("orderMessageSheet")->findChild<sheetui::InfoRow*>("sellerPhoneRow");
        // Without a number the row stays as a plain note, and it must not be tappable, as there is
        // nothing to call.
        QCOMPARE(none->title(), QStringLiteral("Phone Number"));
        QCOMPARE(none->subtitle(), QStringLiteral("Not available"));
        QVERIFY(!none->tappable());
    }

    // Enter sends the message, Shift+Enter breaks its line.
    void enterSendsShiftEnterBreaksTheLine() {
        DetailsFixture f;
        OrderDetailsModalState* sheet = f.open(order(18, "pending"));
        // The reply is ready before anything is typed, so a message sent too early by Shift+Enter
        // would be accepted by the server and show up in the count of 0 below.
        f.api.server.on("POST", api("/messages/order/18"), Reply::json(201, obj({{"success", true}})));
        sheet->showMessageModal("seller");
        auto* message = f.find<OrderMessageSheet>("orderMessageSheet");
        QVERIFY(message);
        // Keys go to the inner editor, which holds the focus for the field; the handling of Enter
        // is tested where a user's keys arrive.
        QWidget* editor = message->findChild<NuvexTextField*>("messageField")->focusProxy();
        QVERIFY(editor);
        QTest::keyClicks(editor, "Two pallets");
        QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(editor, "on Friday");
        QCOMPARE(message->messageController()->text(), QStringLiteral("Two pallets\non Friday"));
        // Neither the typing nor the line break has sent anything so far. Enter then sends exactly
        // one message, with the line break kept in its text.
        QCOMPARE(f.count("POST", api("/messages/order/18")), 0);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(f.count("POST", api("/messages/order/18")), 1);
        QCOMPARE(f.api.server.requests().last().jsonObject().value("message").toString(), QStringLiteral("Two pallets\non Friday"));
    }

    // Blank messages are refused; a message is sent trimmed to the order's seller or driver; a
    // failure keeps the sheet and the text.
    void messages() {
        DetailsFixture f;
        OrderDetailsModalState* sheet = f.open(order(17, "shipped"));
        sheet->showMessageModal("driver");
        auto* message = f.find<OrderMessageSheet>("orderMessageSheet");
        QVERIFY(message);
        // Three spaces are as good as nothing: the form says so and no request goes out.
        message->messageController()->setText("   ");
        message->send();
        QCOMPARE(f.banner(), QStringLiteral("Please enter a message"));
        QCOMPARE(f.count("POST", api("/messages/order/17")), 0);

        // The 500 is queued for the first real attempt; the 201 is set only after the failure has
        // been seen, so the two attempts cannot swap their replies.
        f.api.server.enqueue("POST", api("/messages/order/17"), Reply::json(500, obj({{"message", "Mailbox full"}})));
        message->messageController()->setText("  Gate code 12  ");
        message->send();
        // send() returns while the request is still running. This state is what turns away the
        // second call on the next line, and the count of 1 below confirms it.
        QVERIFY(message->isSending());
        message->send();   // a second tap while it runs sends nothing
        QTRY_COMPARE(f.banner(), QStringLiteral("Failed to send message: Mailbox full"));
        QVERIFY(!message->isSending());
        // After a failure the text stays exactly as typed, with its outer spaces, and the form is
        // free to send again. Trimming applies to what is sent, not to the field.
        QCOMPARE(message->messageController()->text(), QStringLiteral("  Gate code 12  "));
        QCOMPARE(f.count("POST", api("/messages/order/17")), 1);

        f.api.server.on("POST", api("/messages/order/17"), Reply::json(201, obj({{"success", true}})));
        QPointer<OrderMessageSheet> guard(message);
        // Success closes the form, so one sheet fewer than now is expected afterwards. The failed
        // attempt had left it open.
        const int before = DetailsFixture::openSheets();
        message->send();
        QTRY_COMPARE(f.banner(), QStringLiteral("✅ Message sent successfully!"));
        QTRY_COMPARE(DetailsFixture::openSheets(), before - 1);
        // The last request is the successful one. Its text has lost the outer spaces, and its
        // recipient is the "driver" given when the form was opened.
        const auto sent = f.api.server.requests().last();
        QCOMPARE(sent.jsonObject().value("message").toString(), QStringLiteral("Gate code 12"));
        QCOMPARE(sent.jsonObject().value("recipientType").toString(), QStringLiteral("driver"));
    }
};

// Provides main() with an application object, which widgets need before any is created. The moc
// file is included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(TestOrderDetailsSheet)
#include "tst_order_details_sheet.moc"
