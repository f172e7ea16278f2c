// The delivery block of a Movanta order against a fake backend: which view each reply leads to,
// the countdown and its reload, the start request, cancelling, resetting and own shipping.

#include <QAccessible>
#include <QPointer>
#include <QTest>

#include "auction_test_support.h"
#include "auction/auction_ui.h"
#include "kit/nuvex_bottom_sheet.h"

using namespace auctiontest;

// Drives the delivery block through a real sheet: a slot sets the fake backend's replies, opens an
// order, clicks or moves the clock, and then checks the view name, the banner and the number of
// requests. Replies are swapped before the step that triggers the next load, because that load
// must find the new one. Slots named with _data supply the rows for the slot of the same name.
// Fixtures are local to a slot, but the countdown tick is static, so a slot that shortens it has
// to put it back.
class TestAuctionSection : public QObject {
    Q_OBJECT

private slots:
    // A row pairs an order and a backend reply with the object name of the view they must lead to.
    // Time counts as well as status: an auction still "active" but 10 seconds past its end shows
    // as expired when there are no bids.
    void viewFromReply_data() {
        QTest::addColumn<QVariantMap>("shownOrder");
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<QString>("view");
        const QVariantMap order = movantaOrder();
        QTest::newRow("no auction") << order << obj({{"success", true}, {"auction", QVariant()}}) << "auctionChoosingView";
        // A refused load is no "no auction": the block says it failed rather than offer a start.
        QTest::newRow("refused") << order << obj({{"success", false}, {"message", "nope"}}) << "auctionLoadFailureView";
        QTest::newRow("active") << order << obj({{"success", true}, {"auction", activeAuction()}, {"bids", QVariantList{}}}) << "auctionActiveView";
        // The winner is named by the number 12 while the bid carries the text "12", so this row
        // also covers ids of mixed types.
        QTest::newRow("closed with winner")
            << order
            << obj({{"success", true}, {"auction", obj({{"status", "completed"}, {"winning_bid_id", 12}})}, {"bids", QVariantList{bid("12", 90)}}})
            << "auctionCompletedView";
        QTest::newRow("expired") << order << obj({{"success", true}, {"auction", obj({{"status", "expired"}})}}) << "auctionExpiredView";
        QTest::newRow("ended while active")
            << order << obj({{"success", true}, {"auction", activeAuction(-10)}}) << "auctionExpiredView";
        // Offers in when the time ran out stay to choose from: no "No driver was selected".
        QTest::newRow("ended with offers")
            << order << obj({{"success", true}, {"auction", activeAuction(-10)}, {"bids", QVariantList{bid("12", 90)}}}) << "auctionActiveView";
        // The reply holds no auction here, so the locked view has to come from the order's own
        // driver_id and auction_status.
        QTest::newRow("driver requested directly")
            << movantaOrder({{"driver_id", 70}, {"auction_status", "direct_assigned"}}) << obj({{"success", true}}) << "auctionLockedView";
    }
    void viewFromReply() {
        QFETCH(QVariantMap, shownOrder);
        QFETCH(QVariantMap, reply);
        QFETCH(QString, view);
        AuctionFixture f;
        f.serveAuction(reply);
        OrderDetailsModalState* sheet = f.openLoaded(shownOrder);
        QVERIFY(sheet);
        // Loading is asynchronous, so the check polls until the expected view appears or the time
        // runs out.
        QTRY_COMPARE(AuctionFixture::viewName(sheet), view);
    }

    // A driver chosen directly is assigned by the server at once: the block says he is selected,
    // never that it waits for his response or his confirmation.
    void directDriverReadsAssigned_data() {
        // The two rows share the title but not the subtitle: without an auction the locked view
        // speaks, while with a settled one the completed view does, although the order itself is
        // the same.
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("no auction behind him") << obj({{"success", true}}) << "auctionLockedView" << "Driver Selected"
                                               << "A driver has been assigned to your order";
        QTest::newRow("an auction settled before")
            << obj({{"success", true}, {"auction", obj({{"status", "completed"}, {"winning_bid_id", 12}})}, {"bids", QVariantList{bid("12", 90)}}})
            << "auctionCompletedView" << "Driver Selected" << "Driver assignment is active for this order";
    }
    void directDriverReadsAssigned() {
        QFETCH(QVariantMap, reply);
        QFETCH(QString, view);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        AuctionFixture f;
        f.serveAuction(reply);
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder({{"driver_id", 70}, {"auction_status", "direct_assigned"}}));
        QVERIFY(sheet);
        QTRY_COMPARE(AuctionFixture::viewName(sheet), view);
        QWidget* shown = nullptr;
        // More than one widget may bear the view's name, so hidden ones are passed over. isHidden
        // looks at the widget's own flag and, unlike isVisible, does not depend on its parents
        // being shown.
        for (QWidget* w : sheet->findChildren<QWidget*>(view))
            if (!w->isHidden())
                shown = w;
        QVERIFY(shown);
        QStringList texts;
        for (auto* l : shown->findChildren<QLabel*>())
            texts << l->text();
        // The joined texts become the failure message, so a wrong wording can be read straight
        // from the test log.
        QVERIFY2(texts.contains(title), qPrintable(texts.join(" | ")));
        QVERIFY2(texts.contains(subtitle), qPrintable(texts.join(" | ")));
        // Each label of the view is checked, so a waiting phrase fails the test even when the
        // right title and subtitle stand beside it.
        for (const QString& t : texts)
            QVERIFY2(!t.contains(QStringLiteral("Awaiting")) && !t.contains(QStringLiteral("request sent")) &&
                         !t.contains(QStringLiteral("locked until")),
                     qPrintable(t));
    }

    // A failed load says so in the block's place, in one sentence, with a retry that loads it.
    void loadFailureTakesTheBlocksPlace_data() {
        // A server message is put after "Error loading data: ", a reply without a body gives the
        // general sentence, and a dropped connection gets a sentence of its own after the same
        // prefix.
        QTest::addColumn<int>("status");   // 0: the connection drops
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("500 with server message") << 500 << QByteArray(R"({"message":"Warehouse offline"})")
                                                 << "Error loading data: Warehouse offline";
        QTest::newRow("500 without body") << 500 << QByteArray() << "An error occurred. Please try again.";
        QTest::newRow("network failure") << 0 << QByteArray() << "Error loading data: The Granivo server cannot be reached. Check your connection and try again.";
    }
    void loadFailureTakesTheBlocksPlace() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, sentence);
        AuctionFixture f;
        // Status 0 is no HTTP status but the row's sign for a dropped connection; other values are
        // sent as they are with the row's raw body.
        f.api.server.on("GET", AuctionFixture::auctionPath(),
                        status == 0 ? Reply::dropConnection() : Reply::raw(status, body, "application/json"));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QVERIFY(sheet);
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionLoadFailureView"));
        auto* text = child<QLabel>(sheet, "auctionLoadFailureText");
        QVERIFY(text);
        QCOMPARE(text->text(), sentence);
        // The good reply must be in place before the retry is clicked, or the retry would meet the
        // failure again.
        f.serveAuction(obj({{"success", true}, {"auction", activeAuction()}, {"bids", QVariantList{}}}));
        click(button(sheet, "auctionLoadRetry"));
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionActiveView"));
        // The stored failure must be cleared as well as the view replaced, so that no old sentence
        // remains in the state.
        QVERIFY(sheet->bidding().auctionLoadFailure.isEmpty());
    }

    void orderWithoutServiceLoadsNothing() {
        AuctionFixture f;
        // The backend would offer an active auction if asked, so the choosing view also shows that
        // its reply was not used.
        f.serveAuction(obj({{"success", true}, {"auction", activeAuction()}}));
        OrderDetailsModalState* sheet = f.open(movantaOrder({{"movanta", ""}}));
        QVERIFY(sheet);
        // The empty text still places the block, which offers the choice without asking.
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionChoosingView"));
        // A count of 0 checked at once would pass before a late request could arrive; the 50 ms
        // give such a request time to show up.
        QTest::qWait(50);
        QCOMPARE(f.count("GET", AuctionFixture::auctionPath()), 0);
    }

    // Two replies take part in turn. The auction reply names bid 12 as accepted, which makes the
    // sheet ask for the shipping info of that id; the second reply then overrides part of what the
    // first one set.
    void winningBidFillsShippingAndInfoFollows() {
        AuctionFixture f;
        f.serveAuction(obj({{"success", true},
                            {"auction", obj({{"status", "completed"}, {"accepted_bid_id", 12}})},
                            {"bids", QVariantList{bid("12", 90)}},
                            {"incoterm", "fca"},
                            {"buyer_pays_shipping", true},
                            {"shipping_payment_status", "pending"}}));
        // This reply contradicts the first on who pays (false against true) and on the cost (0
        // against the bid's 90), so the checks below can tell which of the two won.
        f.api.server.on("GET", api("/orders/5/auction/shipping-info/12"),
                        Reply::json(200, obj({{"success", true}, {"buyer_pays_shipping", false}, {"shipping_cost", 0}})));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QVERIFY(sheet);
        QTRY_COMPARE(f.count("GET", api("/orders/5/auction/shipping-info/12")), 1);
        // The later shipping info replaces the bid's amount, also with 0, and empties the incoterm.
        QTRY_COMPARE(sheet->delivery().incoterm.value_or("x"), QString());
        QCOMPARE(sheet->delivery().shippingCost, Money());
        QCOMPARE(sheet->delivery().buyerPaysShipping, false);
        // The shipping info says nothing about the payment status, so the value from the auction
        // reply has to survive it.
        QCOMPARE(sheet->delivery().shippingPaymentStatus.value_or(QString()), QStringLiteral("pending"));
    }

    // The fixture's clock is moved by hand, so a countdown of 65 seconds is tested without waiting
    // for it: at 0 seconds it reads 1:05, at 60 it reads 0:05, and at 70 the end has passed.
    void countdownRedrawsThenReloadsAtTheEnd() {
        AuctionFixture f;
        f.serveAuction(obj({{"success", true}, {"auction", activeAuction(65)}, {"bids", QVariantList{bid(1, 80)}}}));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QVERIFY(sheet);
        QTRY_COMPARE(child<QLabel>(sheet, "auctionCountdown")->text(), QStringLiteral("1:05"));
        QCOMPARE(button(sheet, "viewDriversButton")->params().label, QStringLiteral("View 1 Driver"));
        // Only the clock changes here; the label follows at the next timer tick. The tick keeps
        // its normal length in this test, hence the longer limit of 3000 ms.
        f.clock = kNow.addSecs(60);
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(sheet, "auctionCountdown")->text(), QStringLiteral("0:05"), 3000);
        // The count is taken before the clock passes the end, so the check asks for one load more
        // than before, however many there were. The expired reply is set first because the reload
        // may come with the very next tick.
        const int loads = f.count("GET", AuctionFixture::auctionPath());
        f.serveAuction(obj({{"success", true}, {"auction", obj({{"status", "expired"}, {"end_time", iso(65)}})}}));
        f.clock = kNow.addSecs(70);
        QTRY_COMPARE_WITH_TIMEOUT(f.count("GET", AuctionFixture::auctionPath()), loads + 1, 3000);
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionExpiredView"));
        // Once the auction has expired the timer must be gone, or it would go on ticking for a
        // countdown that has ended.
        QVERIFY(!sheet->bidding().auctionTimer);
    }

    // New bids show while the sheet is open, without a manual refresh.
    void bidsArriveWithoutARefresh() {
        AuctionFixture f;
        // countdownTickMs returns a reference to a shared setting, so the assignment below changes
        // it for later tests too. The old value is kept to be written back at the end.
        const int kept = AuctionSection::countdownTickMs();
        AuctionSection::countdownTickMs() = 20;
        f.serveAuction(obj({{"success", true}, {"auction", activeAuction(600)}, {"bids", QVariantList{}}}));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionActiveView"));
        // With no bids the button carries a waiting text instead of "View 0 Drivers".
        QCOMPARE(button(sheet, "viewDriversButton")->params().label, QStringLiteral("Waiting for Drivers..."));
        QVariantList six;
        for (int i = 1; i <= 6; ++i)
            six << bid(i, 80 + i);
        // Nothing is clicked after this swap, so the new label can only come from a reload the
        // sheet makes by itself.
        f.serveAuction(obj({{"success", true}, {"auction", activeAuction(600)}, {"bids", six}}));
        QTRY_COMPARE(button(sheet, "viewDriversButton")->params().label, QStringLiteral("View 6 Drivers"));
        // The reload is quiet: the loading view never replaces the auction.
        QCOMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionActiveView"));
        AuctionSection::countdownTickMs() = kept;
    }

    // Bids arriving one after another redraw the delivery block only: every accessible object of
    // the sheet outside it stays the object it was, and none is left to a screen reader half-read.
    void bidsKeepTheSheetsOtherAccessibleObjects() {
        // Takes a snapshot of the widgets outside the delivery block together with their
        // accessible interfaces, then lets six bids arrive one by one and compares the snapshot
        // after each. A rebuild of the whole sheet would delete or replace some of them and fail
        // the test.
        AuctionFixture f;
        const int kept = AuctionSection::countdownTickMs();
        AuctionSection::countdownTickMs() = 20;
        f.serveAuction(obj({{"success", true}, {"auction", activeAuction(600)}, {"bids", QVariantList{}}}));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionActiveView"));
        settle();
        QWidget* slot = child<QWidget>(sheet, QStringLiteral("driverAuctionSlot"));
        QVERIFY(slot);
        // The QPointer turns null when its widget is deleted, which makes a replaced widget
        // detectable. The interface pointer is kept only to compare addresses and is not
        // dereferenced, as it could be stale by then.
        struct Shown {
            QPointer<QWidget> widget;
            QAccessibleInterface* face;
        };
        QList<Shown> outside;
        // The slot and everything in it are left out, since redrawing them is expected. Qt caches
        // the interface it creates for a widget, so a later query returns the same pointer as long
        // as the widget lives.
        for (QWidget* w : sheet->findChildren<QWidget*>())
            if (w != slot && !slot->isAncestorOf(w) && !w->isHidden())
                if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w))
                    outside.append({w, face});
        // Guards the comparison below: with an empty or tiny list the loop would pass without
        // proving anything.
        QVERIFY(outside.size() > 20);
        QVariantList bids;
        for (int i = 1; i <= 6; ++i) {
            bids << bid(i, 80 + i);
            f.serveAuction(obj({{"success", true}, {"auction", activeAuction(600)}, {"bids", bids}}));
            // The label is singular for one bid and plural from two on. Waiting for it proves that
            // this round's reload has been drawn before the snapshot is compared.
            const QString label = i == 1 ? QStringLiteral("View 1 Driver") : QStringLiteral("View %1 Drivers").arg(i);
            QTRY_COMPARE(button(sheet, "viewDriversButton")->params().label, label);
            settle();
            for (const Shown& shown : std::as_const(outside)) {
                // The null check has to come first, because the two checks after it use the
                // widget.
                QVERIFY2(shown.widget, "an object outside the delivery block was replaced");
                // A widget may survive and yet have been taken out of the sheet, which the null
                // check alone would not notice.
                QVERIFY(sheet->isAncestorOf(shown.widget));
                QCOMPARE(QAccessible::queryAccessibleInterface(shown.widget.data()), shown.face);
            }
        }
        AuctionSection::countdownTickMs() = kept;
    }

    // An auction the backend keeps "active" past its end is asked again ever less often.
    void overdueAuctionIsNotReloadedEverySecond() {
        AuctionFixture f;
        const int kept = AuctionSection::countdownTickMs();
        AuctionSection::countdownTickMs() = 10;
        // The auction ended 30 seconds ago but is still reported as "active", and its one bid
        // keeps the active view, so each reload finds it overdue again.
        f.serveAuction(obj({{"success", true}, {"auction", activeAuction(-30)}, {"bids", QVariantList{bid(1, 80)}}}));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QVERIFY(sheet);
        // The load made on opening is counted here, so that only the repeated ones enter the
        // difference below.
        const int before = f.count("GET", AuctionFixture::auctionPath());
        // 60 ticks: every tick would be 60 loads; pauses of 1, 2, 4, 8, 16 ticks are at most 5.
        QTest::qWait(600);
        const int loads = f.count("GET", AuctionFixture::auctionPath()) - before;
        // Pauses of 1, 2, 4, 8 and 16 ticks add up to 31, and a sixth of 32 would end at tick 63,
        // past the 60 waited for. The upper bound of 7 leaves some room for timing; the lower
        // bound of 2 fails if the sheet stops asking.
        QVERIFY2(loads >= 2 && loads <= 7, qPrintable(QString::number(loads)));
        QVERIFY(sheet->bidding().auctionOverdueReloads >= 2);
        AuctionSection::countdownTickMs() = kept;
    }

    // The steps are a small script, one action per entry with its parts split by colons:
    // "type:minBidsField:2" types 2 into the field minBidsField. The second column is the exact
    // body the start request must have.
    void startBody_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QVariantMap>("body");
        QTest::newRow("default hour") << QStringList{} << obj({{"duration_minutes", 60}});
        QTest::newRow("preset 15") << QStringList{"chip:15"} << obj({{"duration_minutes", 15}});
        // The second "custom" closes the custom entry again, and the 45 typed before must still be
        // what is sent.
        QTest::newRow("custom 45 then off") << QStringList{"custom", "type:customDurationField:45", "custom"} << obj({{"duration_minutes", 45}});
        // Digits fill the price field from the cents up, so 15000 becomes 150.00 and is sent as
        // the number 150.0.
        QTest::newRow("max bid typed as cents")
            << QStringList{"rule:maxBidRule", "type:maxBidField:15000"} << obj({{"duration_minutes", 60}, {"max_bid_price", 150.0}});
        QTest::newRow("min bids 2") << QStringList{"rule:minBidsRule", "type:minBidsField:2"} << obj({{"duration_minutes", 60}, {"min_bids", 2}});
        // Switching the rule off again has to remove its key from the body altogether, not send it
        // as 0 or null.
        QTest::newRow("rule off sends nothing")
            << QStringList{"rule:maxBidRule", "type:maxBidField:900", "rule:maxBidRule"} << obj({{"duration_minutes", 60}});
        QTest::newRow("assistant pick") << QStringList{"rule:zentoRule"} << obj({{"duration_minutes", 60}, {"zento_ai_enabled", true}});
    }
    void startBody() {
        QFETCH(QStringList, steps);
        QFETCH(QVariantMap, body);
        AuctionFixture f;
        f.serveAuction(obj({{"success", true}, {"auction", QVariant()}}));
        f.api.server.on("POST", AuctionFixture::auctionPath(), Reply::json(200, obj({{"success", true}, {"auction", activeAuction()}})));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionChoosingView"));
        for (const QString& step : steps) {
            const QStringList parts = step.split(':');
            if (parts[0] == "chip")
                click(button(sheet, "durationChip" + parts[1]));
            else if (parts[0] == "custom")
                click(button(sheet, "customDurationButton"));
            else if (parts[0] == "rule")
                toggleRule(sheet, parts[1]);
            else if (parts[0] == "type")
                typeInto(sheet, parts[1], parts[2]);
        }
        // From here on the backend reports the auction as active, so a load after the start agrees
        // with it. Set any earlier, the start panel might not have been there to fill in.
        f.serveAuction(obj({{"success", true}, {"auction", activeAuction()}}));
        click(button(sheet, "startAuctionButton"));
        QTRY_COMPARE(f.count("POST", AuctionFixture::auctionPath()), 1);
        // The whole body is compared, so a key too many fails as surely as a missing or wrong one.
        QCOMPARE(f.lastBody("POST", AuctionFixture::auctionPath()), body);
        QTRY_COMPARE(f.banner(), QStringLiteral("Auction started! Drivers can now submit bids."));
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionActiveView"));
        // A started auction must have its timer running, or the countdown would stand still and
        // new bids would not show.
        QVERIFY(sheet->bidding().auctionTimer);
    }

    // A rule switched on must say something sound; the auction does not start without it.
    void startRuleRefusals_data() {
        // The rows cover a rule left empty, a number out of range, a number of the wrong kind and
        // two rules that contradict each other. Each has its own sentence.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("bannerText");
        QTest::newRow("auto-accept on but empty") << QStringList{"rule:autoAcceptRule"}
                                                  << "Enter an auto-accept price above $0.00, or switch the rule off.";
        QTest::newRow("min bids 0") << QStringList{"rule:minBidsRule", "type:minBidsField:0"} << "The minimum number of bids must be at least 1.";
        // 3.5 counts as no number of bids at all and gets the request to enter one, while 0 in the
        // row above is read as a number and refused as too low.
        QTest::newRow("min bids not whole") << QStringList{"rule:minBidsRule", "type:minBidsField:3.5"}
                                            << "Enter the minimum number of bids, or switch the rule off.";
        // On, 900 typed, off, on again: the rule ends up switched on, but its value must be gone,
        // so it is refused as empty.
        QTest::newRow("rule off forgets its value")
            << QStringList{"rule:maxBidRule", "type:maxBidField:900", "rule:maxBidRule", "rule:maxBidRule"}
            << "Enter a maximum bid above $0.00, or switch the rule off.";
        // Both prices are sound by themselves, 100.00 as the maximum and 150.00 for auto-accept;
        // only the comparison between them refuses the start.
        QTest::newRow("auto-accept above max bid")
            << QStringList{"rule:maxBidRule", "type:maxBidField:10000", "rule:autoAcceptRule", "type:autoAcceptField:15000"}
            << "The auto-accept price cannot be above the maximum bid.";
    }
    void startRuleRefusals() {
        QFETCH(QStringList, steps);
        QFETCH(QString, bannerText);
        AuctionFixture f;
        f.serveAuction(obj({{"success", true}, {"auction", QVariant()}}));
        // The backend would accept a start, so the count of 0 below shows that the refusal came
        // before anything was sent.
        f.api.server.on("POST", AuctionFixture::auctionPath(), Reply::json(200, obj({{"success", true}, {"auction", activeAuction()}})));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionChoosingView"));
        for (const QString& step : steps) {
            const QStringList parts = step.split(':');
            if (parts[0] == "rule")
                toggleRule(sheet, parts[1]);
            else
                typeInto(sheet, parts[1], parts[2]);
        }
        click(button(sheet, "startAuctionButton"));
        QTRY_COMPARE(f.banner(), bannerText);
        QCOMPARE(f.count("POST", AuctionFixture::auctionPath()), 0);
        // A refused start must not leave the busy flag set; the start and reset tests check this
        // same flag.
        QVERIFY(!sheet->bidding().isCancellingAuction);
    }

    // Off is grey, on is green: an unused rule is no warning.
    void ruleSwitchColours() {
        AuctionFixture f;
        f.serveAuction(obj({{"success", true}, {"auction", QVariant()}}));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionChoosingView"));
        auto* off = child<QWidget>(sheet, "maxBidRule")->findChild<NuvexSwitch*>();
        QVERIFY(off);
        QVERIFY(!off->value());
        QCOMPARE(off->targetTrackColor(), auctionui::switchOffColor(false));
        toggleRule(sheet, "maxBidRule");
        // The switch is looked up afresh, because toggling may redraw the block and leave the
        // earlier pointer dangling.
        auto* on = child<QWidget>(sheet, "maxBidRule")->findChild<NuvexSwitch*>();
        QVERIFY(on->value());
        QCOMPARE(on->targetTrackColor(), QColor(NuvexSwitch::defaultActive));
    }

    // An empty first column leaves the duration alone and lets the request go out; 4 and 181 lie
    // just outside the range of 5 to 180 and must be stopped before it, hence the 0 posts.
    void startRefusals_data() {
        QTest::addColumn<QString>("custom");
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<QString>("bannerText");
        QTest::addColumn<int>("posts");
        QTest::newRow("custom 4") << "4" << QVariantMap() << "Please enter a valid duration between 5 and 180 minutes" << 0;
        QTest::newRow("custom 181") << "181" << QVariantMap() << "Please enter a valid duration between 5 and 180 minutes" << 0;
        QTest::newRow("backend error") << "" << obj({{"success", false}, {"error", "Order already has an auction"}})
                                       << "Order already has an auction" << 1;
        // Only the error key is shown to the user. A reply with just a message gets the block's
        // own words, and the text in it stays unseen.
        QTest::newRow("message only") << "" << obj({{"success", false}, {"message", "Network error: refused"}}) << "Failed to start auction" << 1;
        // An error that is an object instead of text leads to a different sentence from a missing
        // one, and its content is not shown.
        QTest::newRow("error not a text") << "" << obj({{"success", false}, {"error", obj({{"code", 9}})}}) << "Error starting auction" << 1;
    }
    void startRefusals() {
        QFETCH(QString, custom);
        QFETCH(QVariantMap, reply);
        QFETCH(QString, bannerText);
        QFETCH(int, posts);
        AuctionFixture f;
        f.serveAuction(obj({{"success", true}}));
        // Even the refusals come with status 200, so the block has to judge by the success field
        // and not by the HTTP status.
        f.api.server.on("POST", AuctionFixture::auctionPath(), Reply::json(200, reply));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionChoosingView"));
        if (!custom.isEmpty()) {
            click(button(sheet, "customDurationButton"));
            // The custom field opens with the default hour already filled in, and typeInto then
            // has to replace it.
            QCOMPARE(child<QWidget>(sheet, "customDurationField")->findChild<QLineEdit*>()->text(), QStringLiteral("60"));
            typeInto(sheet, "customDurationField", custom);
        }
        click(button(sheet, "startAuctionButton"));
        QTRY_COMPARE(f.banner(), bannerText);
        QCOMPARE(f.count("POST", AuctionFixture::auctionPath()), posts);
        // The flag may clear slightly after the banner appears, so it is polled. The panel must
        // then still be there, ready for another try.
        QTRY_VERIFY(!sheet->bidding().isCancellingAuction);
        QCOMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionChoosingView"));
    }

    // A 404 on cancelling means there is no auction left to cancel, which is what the user wanted.
    // The banner reports success, and the server's "gone" is not shown.
    void cancelCountsNotFoundAsDone() {
        AuctionFixture f;
        f.serveAuction(obj({{"success", true}, {"auction", activeAuction()}}));
        f.api.server.on("DELETE", AuctionFixture::auctionPath(), Reply::json(404, obj({{"error", "gone"}})));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionActiveView"));
        // Set before the click, so that a load following the cancellation finds no auction and the
        // block returns to the choice.
        f.serveAuction(obj({{"success", true}, {"auction", QVariant()}}));
        click(button(sheet, "cancelDriverRequestButton"));
        QTRY_COMPARE(f.banner(), QStringLiteral("Auction cancelled"));
        QCOMPARE(f.count("DELETE", AuctionFixture::auctionPath()), 1);
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionChoosingView"));
    }

    // A failed reset keeps the auction shown and says why in one sentence: the server's where it
    // sent one, else the block's own words.
    void reset_data() {
        // The failure rows expect the expired view to stay. A server message is shown as it is,
        // without the prefix a failed load puts before it.
        QTest::addColumn<int>("status");   // 0: the connection drops
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("bannerText");
        QTest::addColumn<QString>("view");
        QTest::newRow("done") << 200 << QByteArray(R"({"success":true})") << "Auction reset. You can start a new auction."
                              << "auctionChoosingView";
        QTest::newRow("500 with server message") << 500 << QByteArray(R"({"message":"Warehouse offline"})")
                                                 << "Warehouse offline" << "auctionExpiredView";
        QTest::newRow("500 without body") << 500 << QByteArray() << "Failed to reset auction" << "auctionExpiredView";
        QTest::newRow("backend unreachable") << 0 << QByteArray() << "The Granivo server cannot be reached. Check your connection and try again." << "auctionExpiredView";
    }
    void reset() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, bannerText);
        QFETCH(QString, view);
        AuctionFixture f;
        // The GET reply stays "expired" for the whole test, so in the "done" row the change to the
        // choosing view has to come from the reset itself and not from what a load reports.
        f.serveAuction(obj({{"success", true}, {"auction", obj({{"status", "expired"}})}}));
        f.api.server.on("DELETE", AuctionFixture::auctionPath(), Reply::json(200, obj({{"success", true}})));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionExpiredView"));
        // The row's own DELETE reply takes the place of the successful one before the button is
        // clicked; status 0 again stands for a dropped connection.
        f.api.server.on("DELETE", AuctionFixture::auctionPath(),
                        status == 0 ? Reply::dropConnection() : Reply::raw(status, body, "application/json"));
        click(button(sheet, "startNewAuctionButton"));
        QTRY_COMPARE(f.banner(), bannerText);
        // The view is compared only after the busy flag has cleared, when the reset has run its
        // course whether it worked or not.
        QTRY_VERIFY(!sheet->bidding().isCancellingAuction);
        QCOMPARE(AuctionFixture::viewName(sheet), view);
    }

    // The patches column serves three checks: the number of requests, the number of order updates,
    // and whether the block is still there at the end.
    void ownShipping_data() {
        QTest::addColumn<bool>("approval");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<int>("patches");
        QTest::addColumn<QString>("bannerText");
        QTest::newRow("confirmed") << false << true << 1 << "Movanta disabled. Please coordinate shipping with the seller.";
        QTest::newRow("cancelled question") << false << false << 0 << "";
        // The question is confirmed and the backend would agree, yet an order awaiting group
        // approval must be refused without any request being sent.
        QTest::newRow("group approval order") << true << true << 0 << "Failed to disable Movanta shipping";
    }
    void ownShipping() {
        QFETCH(bool, approval);
        QFETCH(bool, confirm);
        QFETCH(int, patches);
        QFETCH(QString, bannerText);
        AuctionFixture f;
        f.serveAuction(obj({{"success", true}}));
        f.api.server.on("PATCH", api("/orders/5/movanta"), Reply::json(200, obj({{"success", true}})));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder({{"is_approval_request", approval}}));
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionChoosingView"));
        click(button(sheet, "disableMovantaButton"));
        QWidget* question = f.find("ownShippingQuestion");
        QVERIFY(question);
        click(button(question, confirm ? "ownShippingConfirm" : "ownShippingCancel"));
        // A cancelled question shows no banner to wait for, so a short pause gives a wrongly sent
        // request time to be counted.
        if (!bannerText.isEmpty())
            QTRY_COMPARE(f.banner(), bannerText);
        else
            QTest::qWait(50);
        QCOMPARE(f.count("PATCH", api("/orders/5/movanta")), patches);
        // With one request its body must hold movanta as false, and false equals patches == 0.
        // With none there is no such value, so the default true is taken and matches as well.
        QCOMPARE(f.lastBody("PATCH", api("/orders/5/movanta")).value("movanta", true).toBool(), patches == 0);
        QCOMPARE(f.updates, patches);
        // Once the service is disabled the delivery block disappears altogether, for which
        // viewName returns "(no block)"; otherwise the choice is still offered.
        QTRY_COMPARE(AuctionFixture::viewName(sheet), patches ? QStringLiteral("(no block)") : QStringLiteral("auctionChoosingView"));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the generated moc code has to be included
// after it.
QTEST_MAIN(TestAuctionSection)
#include "tst_auction_section.moc"
