// The sheets of an order in German, Greek and Russian: the order's sections in its states, the
// auction and its payment sheets, the bank transfers and the driver sheets. No text they show or
// name for a screen reader may be the English text of a key, nor an English text of no key (a
// literal in the code). One picture per sheet and language.

#include <QDir>
#include <QScrollArea>
#include <QTest>

#include "auction/auction_test_support.h"
#include "auction/bids_sheet.h"
#include "auction/shipping_payment_sheets.h"
#include "bank_transfer/bank_transfer_sheet.h"
#include "bank_transfer/bank_transfer_views.h"
#include "drivers/driver_capacity_sheet.h"
#include "drivers/driver_find_panel.h"
#include "drivers/driver_request.h"
#include "drivers/driver_split_sheet.h"
#include "drivers/expanded_driver_map.h"
#include "drivers/live_location_modal.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "kit/nuvex_bottom_sheet.h"
#include "l10n/app_localizations.h"
#include "netterms/netterms_test_support.h"
#include "orderdetails/order_details_test_support.h"
#include "services/routing_service.h"
#include "support/english_texts.h"

namespace {

// Opens the sheets against fake servers in a chosen language and collects each text that still
// reads as English. A test row sets the locale, makes a Scan and hands it to one group function.
// The group builds a fixture, points the Scan's window at the fixture's window, serves the replies
// and opens sheets one after another. For each, check() waits for the sheet and inspect() reads
// its texts and saves a picture. Findings gather in one list that is judged after the group ends,
// so a single run shows them together.
auto* controller() { return GranivoDesktopSheetStackController::instance(); }

// Null while no sheet is open; the selected index is used only when there are entries.
QWidget* selectedSheet() {
    const auto entries = controller()->entries();
    if (entries.isEmpty())
        return nullptr;
    return entries.at(controller()->selectedIndex())->content;
}

// Names, places and goods of the fixtures' records that read like a key's text.
bool isRecordData(const QString& text) {
    // The whole text must match once its spaces are simplified: "Germany" is let through, a
    // sentence that contains the word is not.
    static const QStringList data{QStringLiteral("Germany")};
    return data.contains(text.simplified());
}

// A text that reads like a key's English text but means something else: the payment pill's "OPEN"
// is unpaid, where the table's "open" is the verb ("Öffnen").
bool isHomonym(const QString& text, const QString& key) { return key == u"open" && text == u"OPEN"; }

// Collects, sheet by sheet, the English texts that have the language's own text.
struct Scan {
    // The key texts are loaded for the same language code, so a Scan serves one language only.
    explicit Scan(const QString& code) : language(code), keys(code) {}
    QString language;
    // Not owned. It belongs to the fixture in use, so a group sets it again after building each
    // new fixture and before its first check, because inspect() grabs it for the picture.
    QWidget* window = nullptr;
    english::KeyTexts keys;
    // Sheets that did not open and pictures that were not saved are noted here too, so an empty
    // list also means that the sheets asked for were really read.
    QStringList found;

    // The sheet selected in the panel once it has settled.
    void check(const QString& name, QWidget* expected = nullptr) {
        QWidget* sheet = nullptr;
        // Waits up to 5 seconds for a sheet that is selected, visible, laid out and has at least
        // one text. Without the last condition a sheet still loading would be read as having
        // nothing English on it. If a widget is expected, another selected sheet does not count.
        const bool up = QTest::qWaitFor([&] {
            sheet = selectedSheet();
            return sheet && (!expected || sheet == expected) && sheet->isVisible() && !sheet->size().isEmpty() &&
                   !english::controlTexts(sheet).isEmpty();
        }, 5000);
        if (!up) {
            // Noted instead of asserted, so the group goes on to its remaining sheets.
            found << name + QStringLiteral(": did not open with its texts");
            return;
        }
        inspect(name, sheet);
    }
    void inspect(const QString& name, QWidget* sheet) {
        QTest::qWait(40);   // the last relayouts
        // The sheet may have closed itself during the short wait; its texts would then say nothing
        // about what a user sees.
        if (!sheet->isVisible()) {
            found << name + QStringLiteral(": closed before it was read");
            return;
        }
        // The record filter runs before the painted texts are added, so it applies to the texts of
        // controls only.
        QStringList texts = english::controlTexts(sheet);
        texts.removeIf(isRecordData);
        texts << english::paintedTexts(sheet);
        // A text found both on a control and in the painting is reported once.
        texts.removeDuplicates();
        // A text with a key is reported as that key's English; one without a key is reported only
        // if it looks English. The pill "OPEN" has the key "open", so the homonym test drops it
        // from the first case and the key it has keeps it out of the second.
        for (const QString& text : std::as_const(texts))
            if (const QString key = keys.keyOf(text); !key.isEmpty() && !isHomonym(text, key))
                found << QStringLiteral("%1: \"%2\" (%3)").arg(name, text, key);
            else if (key.isEmpty() && keys.looksEnglish(text))
                found << QStringLiteral("%1: \"%2\" (no key)").arg(name, text);
        // For German and "order_pending" the file is l10n_sheets_de_order_pending.png. A name used
        // twice in a language would overwrite the first picture, so names must differ across the
        // groups.
        const QString path = QStringLiteral(GRANIVO_SCREENSHOT_DIR "/l10n_sheets_%1_%2.png").arg(language, name);
        // The picture shows the whole window, with the sheet in its place in the panel.
        if (!window->grab().save(path))
            found << QStringLiteral("picture not saved: ") + path;
    }
    // For content that the test builds itself: shows it, reads it as the expected sheet and closes
    // it again.
    void checkShown(const QString& name, QWidget* content, QWidget* context) {
        // The small coroutine takes the task over and waits for its result, so this call returns
        // while the sheet is still open and check() can read it. The task is a parameter, not a
        // capture, and so lives in the coroutine's own frame.
        [](QCoro::Task<toolkit::PageResult> t) -> QCoro::Task<void> { co_await std::move(t); }(NuvexBottomSheet::show(content, context));
        check(name, content);
        closeSelected();
    }
    static void close(QWidget* content) {
        // Hiding may delete the widget. The guarded pointer turns null then, and the wait ends on
        // either outcome.
        QPointer<QWidget> sheet = content;
        NuvexBottomSheet::hide(content);
        (void)QTest::qWaitFor([&] { return !sheet || !sheet->isVisible(); }, 5000);
    }
    // Closes whichever sheet is selected and does nothing on an empty stack. Unlike close() it
    // does not wait for the widget to go, it only lets the pending events run.
    static void closeSelected() {
        const auto entries = controller()->entries();
        if (!entries.isEmpty())
            controller()->closeEntry(entries.at(controller()->selectedIndex()));
        QCoreApplication::processEvents();
    }
    QByteArray report() const {
        // Puts the count first and then one finding per line, for example "2 English texts:"
        // followed by two indented lines.
        return (QStringLiteral("%1 English texts:\n  ").arg(found.size()) + found.join(QStringLiteral("\n  "))).toUtf8();
    }
};

using hometest::obj;

// The order sheet in the states its sections differ in.
void orderSections(Scan& s) {
    // The first value names the pictures and also picks the extra steps at the end of the loop.
    // The order awaiting its transfer is dated 30 hours before now, so its age is the same on
    // whatever day the test runs.
    const QList<std::pair<QString, QVariantMap>> orders{
        {"order_awaiting_transfer",
         odtest::order(1207, "awaiting", {{"payment_method_type", "sepa"},
                                          {"order_date", QDateTime::currentDateTime().addSecs(-30 * 3600).toString(Qt::ISODate)},
                                          {"sepa_details", obj({{"virtual_iban", "DE89 3704 0044 0532 0130 00"}, {"bic", "COBADEFFXXX"},
                                                                {"account_holder", "Granivo Escrow"}})}})},
        {"order_pending", odtest::order(1208, "pending", {{"payment_method_type", "card"}, {"payment_received", true}})},
        {"order_shipped", odtest::order(1209, "shipped", {{"payment_method_type", "card"}, {"payment_received", true},
                                                          {"tracking_number", "DHL 0034 4321"}, {"shipping_type", "standard"}})},
        {"order_handover", odtest::order(4821, "buyer_check_in", {{"movanta", 1}, {"security_code", "7391"}, {"payment_received", true},
                                                                  {"payment_method_type", "card"}, {"buyer_waiting_charges", 12.5},
                                                                  {"buyer_waiting_seconds", 1500}, {"waiting_rate_per_hour", 30},
                                                                  {"driver_id", 12}})},
        {"order_delivered", odtest::order(3310, "delivered", {{"movanta", 1}, {"payment_received", true}, {"payment_method_type", "card"},
                                                              {"received_date", "2025-03-07T16:20:00"}})},
        {"order_split_part", odtest::order(513, "pending", {{"parent_order_id", 500}, {"split_order_part", 2}, {"movanta", 1},
                                                            {"payment_method_type", "net_terms"}, {"net_terms_days", 30}})},
        {"order_cancelled", odtest::order(1210, "cancelled", {{"payment_method_type", "card"}})},
        {"order_net_terms",
         odtest::order(1211, "accepted", {{"payment_method_type", "payment_30_days"},
                                          {"payment_terms_details", obj({{"term_days", 30}, {"due_date", "2025-04-04"},
                                                                         {"business_info", obj({{"business_name", "Hofgut Anger GmbH"},
                                                                                                {"verification_status", "approved"},
                                                                                                {"tax_id", "DE123456789"}})}})}})},
    };
    for (const auto& [name, order] : orders) {
        odtest::DetailsFixture f;
        // The reply must be in place before open(), since the sheet asks the server for its order.
        f.serveOrder(order);
        s.window = f.window.get();
        OrderDetailsModalState* sheet = f.open(order);
        QVERIFY(sheet);
        // Waits until the sheet has sent its request for this order, so that the reading does not
        // start before the order was even asked for.
        QTRY_VERIFY_WITH_TIMEOUT(f.count("GET", odtest::api("/orders/") + order.value("id").toString()) >= 1, 5000);
        QScrollArea* scroll = sheet->findChild<QScrollArea*>("orderDetailsScroll");
        if (scroll && scroll->widget())
            scroll->widget()->resize(scroll->widget()->sizeHint());   // the parts below the fold count too
        s.check(name, sheet);
        // The rows open the items, payment, delivery and contact sheets.
        for (const QString part : {"items", "payment", "delivery", "contact"}) {
            // Looks once without waiting: a state that does not offer the row is skipped and is no
            // failure.
            QWidget* w = f.findNow(sheet, part + QStringLiteral("Row"));
            if (!w)
                continue;
            odtest::click(w);
            // With no driver on the road, the contact row opens the seller's message form itself.
            const QString own = part + QStringLiteral("Sheet");
            QWidget* sub = nullptr;
            // The condition also stores what it finds, so sub is set as soon as either sheet turns
            // up within 5 seconds. Only the contact row accepts a second name.
            QTRY_VERIFY_WITH_TIMEOUT((sub = f.findNow(f.window.get(), own)) ||
                                         (part == QLatin1String("contact") && (sub = f.findNow(f.window.get(), QStringLiteral("orderMessageSheet")))),
                                     5000);
            QVERIFY2(sub, qPrintable(part));
            // The row's name is added to the order's, as in "order_shipped_items", which keeps the
            // pictures of the states apart.
            s.check(name + QLatin1Char('_') + part, sub);
            // The row's sheet has to go before the next row is clicked, or the two would be
            // stacked.
            Scan::closeSelected();
        }
        // The invoice choice is opened by a direct call, and only on the delivered order.
        if (name == QLatin1String("order_delivered")) {
            sheet->showInvoiceSelectionSheet();
            s.check("order_invoice_choice", f.find("invoiceChoiceSheet"));
            Scan::closeSelected();
        }
        if (name == QLatin1String("order_pending")) {
            sheet->showManualSplitFlow(false);
            // With no expected widget, check() reads the sheet that the panel has selected.
            s.check("order_manual_split");
            Scan::closeSelected();
        }
    }
}

// A Movanta order's auction in each state, the bids, the driver's confirmation, the shipping
// payment's choice with each method's entry and the net terms for the shipping.
void auctionSheets(Scan& s) {
    using auctiontest::bid;
    using Reply = FakeHttpServer::Reply;
    // The three replies differ in the auction only: null while the buyer still chooses, completed
    // with bid 12 as the winner, and expired without bids.
    const QList<std::pair<QString, QVariantMap>> states{
        {"auction_choosing", obj({{"success", true}, {"auction", QVariant()}})},
        {"auction_completed", obj({{"success", true}, {"auction", obj({{"status", "completed"}, {"winning_bid_id", 12}})},
                                   {"bids", QVariantList{bid("12", 90)}}})},
        {"auction_expired", obj({{"success", true}, {"auction", obj({{"status", "expired"}})}})},
    };
    for (const auto& [name, reply] : states) {
        auctiontest::AuctionFixture f;
        f.serveAuction(reply);
        s.window = f.window.get();
        OrderDetailsModalState* sheet = f.openLoaded(auctiontest::movantaOrder());
        QVERIFY(sheet);
        s.check(name, sheet);
    }
    {
        auctiontest::AuctionFixture f;
        // The reply has no auction at all. The state comes from the order itself, which already
        // has driver 70 and the status "direct_assigned".
        f.serveAuction(obj({{"success", true}}));
        s.window = f.window.get();
        OrderDetailsModalState* sheet = f.openLoaded(auctiontest::movantaOrder({{"driver_id", 70}, {"auction_status", "direct_assigned"}}));
        QVERIFY(sheet);
        s.check("auction_locked", sheet);
    }
    {
        // The bids of one part of a split order carry the split notice.
        auctiontest::AuctionFixture f;
        f.serveAuction(obj({{"success", true}, {"auction", auctiontest::activeAuction(600)}, {"bids", QVariantList{bid(12, 90)}}}));
        s.window = f.window.get();
        OrderDetailsModalState* sheet = f.openLoaded(auctiontest::movantaOrder({{"split_order", true}, {"split_order_part", 2}}));
        QVERIFY(sheet);
        // The button clicked next belongs to the active view, which appears only after the served
        // auction has been read.
        QVERIFY(QTest::qWaitFor([&] { return auctiontest::AuctionFixture::viewName(sheet) == "auctionActiveView"; }, 5000));
        auctiontest::click(auctiontest::button(sheet, "viewDriversButton"));
        s.check("auction_bids_split_part", f.find<BidsSheet>("bidsSheet"));
    }
    // From here on one fixture serves the rest of the function, because the bids, the confirmation
    // and the payments follow from the same open order.
    auctiontest::AuctionFixture f;
    s.window = f.window.get();
    // One bid has a full profile and a total of 180, the other little data and 2.4 per kilometre,
    // so both ways of pricing are read. The message is in German, as a driver's own words: record
    // data that no table translates.
    const QVariantList bids{bid(12, 180, {{"driver_username", "lena"}, {"avg_rating", 4.8}, {"review_count", 23},
                                          {"completed_deliveries", 140}, {"estimated_delivery_time", 45},
                                          {"vehicle_type", "Tautliner 24 t"}, {"message", "Kann morgen um 8 Uhr laden."}}),
                            bid(13, 2.4, {{"driver_username", "jonas"}, {"price_type", "per_km"}, {"rating", 4.2}})};
    f.serveAuction(obj({{"success", true}, {"auction", auctiontest::activeAuction(600)}, {"bids", bids}}));
    // For bid 12 the buyer does not pay the shipping, and accepting it leads to the driver's
    // confirmation. Bid 14 below has the buyer pay, which leads to the choice of a payment method.
    f.api.server.on("GET", "/api/orders/5/auction/shipping-info/12",
                    Reply::json(200, obj({{"success", true}, {"buyer_pays_shipping", false}, {"shipping_cost", 180}, {"incoterm", "fca"}})));
    // This bid is not in the list the server sends; it is passed straight to the accepting call
    // below.
    const QVariantMap buyerPays = bid(14, 25, {{"driver_username", "amir"}});
    f.api.server.on("GET", "/api/orders/5/auction/shipping-info/14",
                    Reply::json(200, obj({{"success", true}, {"buyer_pays_shipping", true}, {"shipping_cost", 25}})));
    f.api.server.on("GET", "/api/stripe/payment-methods", Reply::json(200, obj({{"success", true}, {"paymentMethods", QVariantList{}}})));
    f.api.server.on("GET", "/api/stripe/monthly-payment-terms-usage", Reply::json(200, obj({{"success", true}, {"total_usage", 7600}})));
    OrderDetailsModalState* sheet = f.openLoaded(auctiontest::movantaOrder());
    QVERIFY(sheet);
    QVERIFY(QTest::qWaitFor([&] { return auctiontest::AuctionFixture::viewName(sheet) == "auctionActiveView"; }, 5000));
    s.check("auction_active", sheet);
    auctiontest::click(auctiontest::button(sheet, "viewDriversButton"));
    // Guarded, because accepting a bid may close and delete this sheet; the pointer is tested
    // again before it is closed below.
    QPointer<BidsSheet> bidsSheet = f.find<BidsSheet>("bidsSheet");
    QVERIFY(bidsSheet);
    s.check("auction_bids", bidsSheet);
    QWidget* lenasCard = nullptr;
    // The card is found by its bid's id, so the order in which the sheet sorts the bids does not
    // matter.
    for (QWidget* card : bidsSheet->findChildren<QWidget*>("bidCard"))
        if (card->property("bidId").toInt() == 12)
            lenasCard = card;
    QVERIFY(lenasCard);
    auctiontest::click(auctiontest::button(lenasCard, "acceptBidButton"));
    QWidget* confirm = f.find("driverConfirmationSheet");
    QVERIFY(confirm);
    s.check("auction_confirm_driver", confirm);
    // Closed with the wait, so that the lookups below do not find a sheet that is on its way out.
    Scan::close(confirm);
    if (bidsSheet)
        Scan::close(bidsSheet);
    for (const QString method : {"card", "sepa", "ach", "wire"}) {
        // Each round starts from the accepted bid again, since confirming the choice moves on to
        // the entry of one method.
        AuctionSection::acceptBid(sheet, auction::Bid::read(buyerPays));
        auto* choice = f.find<ShippingPaymentChoiceSheet>("shippingPaymentChoiceSheet");
        QVERIFY(choice);
        // The choice looks the same in each round, so it is read only in the first.
        if (method == "card")
            s.check("shipping_payment_choice", choice);
        choice->choose(method);
        choice->confirm();
        // Builds the object name from the method: "sepa" gives "S" and "epa", hence
        // "shippingSepaSheet".
        const QString name = QStringLiteral("shipping%1Sheet").arg(method.left(1).toUpper() + method.mid(1));
        QWidget* entry = f.find(name);
        QVERIFY2(entry, qPrintable(name));
        s.check(QStringLiteral("shipping_entry_") + method, entry);
        Scan::close(entry);
    }
    // The amount is in minor units: 48000 is 480.00 in a currency with two decimals.
    AuctionSection::showBusinessInfoSheetForShipping(*sheet, auction::Bid::read(buyerPays), false, "payment_30_days", Money::fromMinor(48000));
    auto* net = f.find<ShippingNetPaymentSheet>("shippingNetPaymentSheet");
    QVERIFY(net);
    s.check("shipping_net_terms", net);
    // The form is the second page of the same widget, so it is checked again under a name of its
    // own.
    net->setPage(1);
    s.check("shipping_net_terms_form", net);
}

// The checkout's bank transfers per rail, the validated account and the orders placed.
void bankTransferSheets(Scan& s) {
    nettest::NetFixture f;
    s.window = f.window.get();
    // One reply holds the routing and account numbers as well as the IBAN, so it can serve each of
    // the three rails.
    f.serveVirtualAccount(obj({{"success", true}, {"routing_number", nettest::kRouting}, {"account_number", nettest::kAccount},
                               {"iban", nettest::kIban}}));
    CheckoutModalState* c = f.open(f.params({checkouttest::line(1, 2, 5, "Apples")}, 10));
    QVERIFY(c);
    // Pairs each rail's name with the method that opens its sheet; the loop calls it on the
    // checkout through the member pointer.
    const std::pair<const char*, void (CheckoutModalState::*)()> rails[] = {{"ach", &CheckoutModalState::showAchPaymentSheet},
                                                                            {"wire", &CheckoutModalState::showWirePaymentSheet},
                                                                            {"sepa", &CheckoutModalState::showSepaPaymentSheet}};
    for (const auto& [name, show] : rails) {
        (c->*show)();
        auto* sheet = f.waitFor<BankTransferSheet>();
        QVERIFY(sheet);
        s.check(QStringLiteral("bank_transfer_%1").arg(QLatin1String(name)), sheet);
        // Only this rail goes on to a validated account. The holder's name is set first, and the
        // validation must have succeeded before the second reading, which is about the sheet's
        // changed state.
        if (QLatin1String(name) == QLatin1String("sepa")) {
            sheet->holderNameController->setText(QStringLiteral("Anna Kowalska"));
            hometest::await(sheet->validate());
            QVERIFY(sheet->isAccountValidated);
            s.check("bank_transfer_sepa_account", sheet);
        }
        // The next round looks a sheet up by its type, so it would find this one if it were still
        // there; hence the wait for it to disappear.
        Scan::closeSelected();
        (void)QTest::qWaitFor([&] { return !f.window->findChild<BankTransferSheet*>(); }, 5000);
    }
    // Shown directly, without placing orders. Two order numbers are given, and 123450 minor units
    // stand for 1234.50.
    bank_transfer::showOrderSuccessDialog(c, bank_transfer::Rail::Sepa, {QStringLiteral("1041"), QStringLiteral("1042")},
                                          {{}, {}, nettest::kIban, "Anna Kowalska"}, Money::fromMinor(123450));
    s.check("bank_transfer_success", f.waitFor<QWidget>("transferSuccessDialog"));
}

// The checkout on net terms: the overview, the business form, the review, and the registry's
// answers that ask the buyer (a close match, a name that does not match, a check that failed).
void netTermsSheets(Scan& s) {
    // Each reply must bring the sheet to the question for the buyer. The last one reports success
    // but has no confidence, which stands for a check that gave no answer.
    const QList<std::pair<QString, QVariantMap>> answers{
        {"net_terms_close_match", obj({{"confidence", "medium"}, {"foundName", "Hofgut Anger GmbH & Co. KG"}})},
        {"net_terms_low_match", obj({{"confidence", "low"}, {"foundName", "Anger Agrar AG"}})},
        {"net_terms_not_found", obj({{"confidence", "not_found"}, {"einValid", false}, {"zipValid", false}})},
        {"net_terms_check_unavailable", obj({{"success", true}})},
    };
    // The overview, form and review do not depend on the registry's answer, so they are read in
    // the first round only.
    bool pagesSeen = false;
    for (const auto& [name, answer] : answers) {
        nettest::NetFixture f;
        s.window = f.window.get();
        // Served before the checkout opens, as the click on the verify button below triggers the
        // request.
        f.api.server.on("POST", checkouttest::api("/stripe/verify-business-realtime"), FakeHttpServer::Reply::json(200, answer));
        CheckoutModalState* c = f.open(f.params({checkouttest::line(1, 2, 5, "Apples")}, 10));
        QVERIFY(c);
        // The business data are set on the checkout's own controllers before the sheet is opened.
        // The postal code is text, so the leading zero of 02110 is kept.
        c->businessNameController->setText(QStringLiteral("Hofgut Anger"));
        c->taxIdController->setText(QStringLiteral("12-3456789"));
        c->streetController->setText(QStringLiteral("Main St"));
        c->houseNumberController->setText(QStringLiteral("5"));
        c->postalCodeController->setText(QStringLiteral("02110"));
        c->cityController->setText(QStringLiteral("Boston"));
        c->showBusinessInfoSheet(QStringLiteral("payment_30_days"));
        auto* sheet = f.waitFor<NetPaymentSheetContentState>();
        QVERIFY(sheet);
        if (!pagesSeen) {
            s.check("net_terms_overview");
            sheet->goToPage(1);
            s.check("net_terms_form");
        }
        // Done in each round, not just the first, because the verify button is on this page.
        sheet->goToPage(2);
        if (!pagesSeen)
            s.check("net_terms_review");
        pagesSeen = true;
        // The settlement is chosen before the button is clicked, as a step of the form the buyer
        // has to complete.
        sheet->chooseSettlement(QStringLiteral("sepa"));
        auto* verify = sheet->page(2)->findChild<NuvexButton*>(QStringLiteral("netTermsVerifyButton"));
        QVERIFY(verify);
        checkouttest::click(verify);
        // All four answers must end in this state; the texts that differ between them appear only
        // then.
        QVERIFY(QTest::qWaitFor([&] { return sheet->verifyState == BizVerifyUIState::needsConfirm; }, 5000));
        s.check(name);
        Scan::closeSelected();
    }
}

// The split of a load, the live location and the driver map with a route preview.
void driverSheets(Scan& s) {
    odtest::DetailsFixture f;
    s.window = f.window.get();
    // The load is 30 t, which the split below divides. The delivery point 52.39, 13.06 is the one
    // given to the driver map further down.
    const QVariantMap order = odtest::order(9, "confirmed", {{"movanta", 1}, {"total_quantity", 30}, {"quantity_unit", "t"},
                                                             {"pickup_lat", 52.52}, {"pickup_lng", 13.40},
                                                             {"delivery_lat", 52.39}, {"delivery_lng", 13.06}});
    f.serveOrder(order);
    OrderDetailsModalState* details = f.open(order);
    QVERIFY(details);
    // The driver takes 24 t and 6 t are left over, together the 30 t of the order.
    DriverSplitSheet::show(*details, {drivers::NearbyDriver::read(QVariantMap{{"id", 4}, {"name", "Lukas Berger"}, {"estimated_price", 70}}),
                                      false, "t", 24, 6, {}, {}});
    s.check("driver_split");
    Scan::closeSelected();
    s.checkShown("live_location", new LiveLocationModalState({9, orders::OrderRecord::readAny(QVariantMap{{"id", 9}, {"delivery_lat", 52.5}, {"delivery_lng", 13.4}}), false}), f.page);

    FakeHttpServer maps;
    // The server answers each request with 503. With the three origins set to it below, tiles,
    // routes and addresses are not fetched from a public service, and the test does not depend on
    // a network.
    maps.setFallback(FakeHttpServer::Reply::raw(503, ""));
    routing::Endpoints::setTileOriginForTesting(maps.origin());
    routing::Endpoints::setRoutingOriginForTesting(maps.origin());
    routing::Endpoints::setGeocodingOriginForTesting(maps.origin());
    routing::Endpoints::setTimeScaleForTesting(0.01);
    // Two sections, one free and one taken, so the texts for both can appear.
    const drivers::NearbyDriver driver = drivers::NearbyDriver::read(QVariantMap{{"id", 1}, {"driver_username", "anna"}, {"latitude", 52.55}, {"longitude", 13.30},
                             {"price_per_km", 1.5}, {"sections_count", 2},
                             {"vehicle_sections", QVariantList{QVariantMap{{"is_free", true}}, QVariantMap{{"is_free", false}}}}});
    // The driver is put into the sheet's state directly instead of being loaded, and the filter
    // for free drivers is switched off.
    details->delivery().availableDrivers = {driver};
    details->delivery().freeDriversOnly = false;
    DriverFindPanel::hooks().showExpandedDriverMap(*details, false, 52.39, 13.06);
    auto* map = f.find<ExpandedDriverMapSheet>(QStringLiteral("expandedDriverMap"));
    QVERIFY(map);
    s.check("driver_map", map);
    map->loadDriverRoutePreview(driver);
    // The routing server only answers 503, yet a summary has to appear within 5 seconds: the
    // preview must manage without a route from the server.
    QVERIFY(QTest::qWaitFor([&] { return map->routeSummary().has_value(); }, 5000));
    s.check("driver_route_preview");
    // These settings hold for the whole process. The server ends with this function, so the
    // origins must not go on pointing at it when the next row runs.
    routing::Endpoints::setTileOriginForTesting({});
    routing::Endpoints::setRoutingOriginForTesting({});
    routing::Endpoints::setGeocodingOriginForTesting({});
    routing::Endpoints::setTimeScaleForTesting(1);
}

// Choosing a driver: the find-driver panel, the capacity check, the request, the split's result
// and the offer to request again after a refusal.
void driverChoiceSheets(Scan& s) {
    auctiontest::AuctionFixture f;
    s.window = f.window.get();
    const QVariantMap order = auctiontest::movantaOrder({{"total_quantity", 30}, {"quantity_unit", "t"}});
    f.serveOrder(order);
    // The auction is null, so the order is still at the point where a driver can be chosen.
    f.serveAuction(obj({{"success", true}, {"auction", QVariant()}}));
    OrderDetailsModalState* details = f.openLoaded(order);
    QVERIFY(details);
    const drivers::NearbyDriver driver = drivers::NearbyDriver::read(QVariantMap{{"id", 4}, {"name", "Lukas Berger"}, {"username", "lukas.berger"}, {"rating", 4.8},
                             {"vehicle_type", "reefer"}, {"estimated_price", 70}, {"distance_km", 12},
                             {"price_per_km", 1.5}, {"sections_count", 2},
                             {"vehicle_sections", QVariantList{QVariantMap{{"is_free", true}}, QVariantMap{{"is_free", false}}}}});
    // The second driver is busy, so the panel has both a driver who can be asked and one who
    // cannot.
    details->delivery().availableDrivers = {driver, drivers::NearbyDriver::read(QVariantMap{{"id", 2}, {"name", "Bruno"}, {"busy", true}, {"distance_km", 5}})};
    details->delivery().driverMode = QStringLiteral("findDriver");
    // The values above are plain assignments to the state; the rebuild brings them into the
    // widgets before the panel is looked up.
    details->rebuild();
    QWidget* panel = f.find(QStringLiteral("findDriverPanel"));
    QVERIFY(panel);
    // The panel is found inside the window and read by itself with inspect(); check() would wait
    // for a selected sheet.
    s.inspect("find_driver", panel);
    // The numbers fit together: a load of 30 t on a vehicle for 24 t is 30 / 24 = 1.25, the 125
    // percent passed here.
    DriverCapacitySheet::show(*details, {driver, false, false, "t", "t", 125, 30, 30, 24, 24});
    s.check("driver_capacity");
    Scan::closeSelected();
    DriverFindPanel::showRegularDriverConfirmation(*details, driver, false, std::nullopt);
    s.check("driver_request");
    Scan::closeSelected();
    // The part is order 513, the second part of order 500, with 6 t. The charge is marked as paid,
    // so the result also has its payment texts.
    DriverSplitSheet::showResult(*details, {drivers::AutoCharge::read({{"paid", true}, {"amount", 70}, {"method", "wallet"}}), false,
                                            orders::OrderRecord::read(odtest::order(513, "pending", {{"parent_order_id", 500}, {"split_order_part", 2}})), "513", "t", 6});
    s.check("driver_split_result");
    Scan::closeSelected();
    // The split succeeds and the request to the driver then fails, the combination that leads to
    // the offer to ask again. The ids in both paths must match the auction and the order in use.
    f.api.server.on("POST", odtest::api("/auctions/12/split-order"),
                    odtest::Reply::json(200, QVariantMap{{"success", true}, {"split", QVariantMap{{"overflow_order_id", 31}}}}));
    f.api.server.on("POST", odtest::api("/orders/5/select-driver"),
                    odtest::Reply::json(200, QVariantMap{{"success", false}, {"message", "Driver busy"}}));
    // The served auction is null, so its id is set by hand; 12 is the id in the split's path
    // above.
    details->bidding().auction = auction::Auction::read(QVariantMap{{"id", 12}});
    // Again 6 t and 24 t, the two parts of the 30 t load.
    DriverRequest::selectDriverDirectlyWithSplit(details, driver, 0, "t", 6, 24);
    QVERIFY(f.find(QStringLiteral("driverRetrySheet")));
    s.check("driver_request_again");
}

using Group = void (*)(Scan&);

}  // namespace

// Lets Qt Test store the function pointer in a data column and fetch it back by type.
Q_DECLARE_METATYPE(Group)

class TstL10nSheets : public QObject {
    Q_OBJECT
private slots:
    // Saving a picture does not create the folder, so it has to exist before the first sheet.
    void initTestCase() { QDir().mkpath(QStringLiteral(GRANIVO_SCREENSHOT_DIR)); }
    // Runs after each row, also after a failed one, so the language set for one row does not reach
    // the next.
    void cleanup() { AppLocalizations::setCurrentLocale(QLocale(QLocale::English)); }

    void noEnglishLeft_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<Group>("group");
        // A new group function is run only if it is listed here; its name becomes part of the
        // row's name.
        const std::pair<const char*, Group> groups[] = {{"order sections", orderSections},  {"auction", auctionSheets},
                                                        {"bank transfer", bankTransferSheets}, {"net terms", netTermsSheets},
                                                        {"drivers", driverSheets},
                                                        {"driver choice", driverChoiceSheets}};
        // Three languages by six groups make 18 rows, named like "de auction", so one group can be
        // run alone in one language.
        for (const char* language : {"de", "el", "ru"})
            for (const auto& [name, group] : groups)
                QTest::addRow("%s %s", language, name) << QString::fromLatin1(language) << group;
    }
    void noEnglishLeft() {
        QFETCH(QString, language);
        QFETCH(Group, group);
        // The language holds from before the fixtures build their pages.
        AppLocalizations::setCurrentLocale(QLocale(language));
        Scan s{language};
        group(s);
        // A QVERIFY that fails inside a group leaves only the group function and control returns
        // here. The list is then incomplete, so it is not judged.
        if (QTest::currentTestFailed())
            return;
        // The whole list is printed first, without quoting, so that its line breaks stay readable;
        // the assertion below only points to it.
        if (!s.found.isEmpty())
            qInfo().noquote() << s.report();
        QVERIFY2(s.found.isEmpty(), "English texts on the sheets: see the list above");
    }
};

// The sheets are widgets, so this test needs the full application object.
QTEST_MAIN(TstL10nSheets)
#include "tst_l10n_sheets.moc"
