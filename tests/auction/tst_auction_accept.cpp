// Bids, the assistant's pick and accepting a bid against a fake backend: the bids sheet's sort,
// the confirmation with the backend's automatic charge, the shipping payment step with its
// paths, and paying the shipping later from the status row.

#include <QAccessible>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>

#include "auction_test_support.h"
#include "auction/bids_sheet.h"
#include "auction/shipping_payment_sheets.h"
#include "checkout/card_widgets.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "kit/nuvex_text_field.h"
#include "l10n/app_localizations.h"
#include "utils/money_display.h"

using namespace auctiontest;

namespace {
// The paths are built for order 5 and, in the shipping info, bid 12. A test that should get past
// the shipping info therefore has to accept a bid with id 12, or the reply registered under this
// path will not be the one requested.
const QString kInfo = QStringLiteral("/api/orders/5/auction/shipping-info/12");
const QString kAccept = QStringLiteral("/api/orders/5/auction/accept");
const QString kPay = QStringLiteral("/api/api/movanta/orders/5/pay-shipping");
const QString kUsage = QStringLiteral("/api/stripe/monthly-payment-terms-usage");
const QString kEligibility = QStringLiteral("/api/stripe/check-business-eligibility");

// The auction ends 600 seconds after kNow, so it is still running by the fixture's clock. Its id
// is 40, which the split-order route in the over-capacity test relies on.
QVariantMap activeWith(const QVariantList& bids) {
    return obj({{"success", true}, {"auction", activeAuction(600)}, {"bids", bids}});
}

// Returns the ids in child order, which the sort test takes as the order of the cards. Unlike
// child(), it does not filter out hidden cards, so flushing the deletions first is what keeps
// replaced ones out of the list.
QStringList cardIds(QWidget* sheet) {
    settle();
    QStringList ids;
    for (QWidget* c : sheet->findChildren<QWidget*>("bidCard"))
        ids << c->property("bidId").toString();
    return ids;
}
}  // namespace

// Follows a bid from the loaded auction to paid shipping. Each test has its own fixture and
// registers its replies before the request that needs them. It then compares up to three things:
// the banner the buyer reads, the requests the backend received, and the order and delivery state
// held by the sheet. Tests that call acceptBid directly skip the bids sheet, and those that open a
// payment sheet directly skip the steps before it. A slot ending in _data supplies the rows for
// the slot of the same name, which runs once per row.
class TestAuctionAccept : public QObject {
    Q_OBJECT

private slots:
    // The bids sheet's texts and its tab's title follow a change of the language while it is open.
    void bidsTabFollowsTheLanguage() {
        AuctionFixture f;
        f.serveAuction(activeWith({bid("a", 150)}));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionActiveView"));
        click(button(sheet, "viewDriversButton"));
        // A QPointer turns null if the sheet is destroyed, so the later check on it proves that
        // the open sheet was updated in place and not closed and opened again.
        QPointer<BidsSheet> bids = f.find<BidsSheet>("bidsSheet");
        QVERIFY(bids);
        // Finds the tab by comparing content pointers, not titles, because the title is what is
        // expected to change. An empty string means that no tab holds the sheet.
        const auto tabTitle = [&bids] {
            for (const DesktopSheetTabEntryPtr& entry : GranivoDesktopSheetStackController::instance()->entries())
                if (entry->content == bids.data())
                    return entry->title;
            return QString();
        };
        QTRY_COMPARE(tabTitle(), QStringLiteral("Available Drivers"));
        // The locale is global to the process, so it is put back even when a check returns early.
        // The guard is declared after the fixture and so runs before the fixture is torn down. The
        // zero wait lets the posted event be delivered before the next test starts.
        const auto restore = qScopeGuard([] {
            AppLocalizations::setCurrentLocale(AppLocale(QStringLiteral("en")));
            QCoreApplication::postEvent(qApp, new QEvent(QEvent::LanguageChange));
            QTest::qWait(0);
        });
        AppLocalizations::setCurrentLocale(AppLocale(QStringLiteral("de")));
        // Setting the locale and announcing it are separate steps here. The event must be
        // allocated with new, because the queue takes ownership of it.
        QCoreApplication::postEvent(qApp, new QEvent(QEvent::LanguageChange));
        const AppLocalizations de{AppLocale(QStringLiteral("de"))};
        // If German had the same text as English, the title comparison that follows would pass
        // without any change having happened.
        QVERIFY(de.availableDrivers() != QStringLiteral("Available Drivers"));
        QTRY_COMPARE(tabTitle(), de.availableDrivers());
        QVERIFY(bids);
        QCOMPARE(child<QLabel>(bids, "bidsCount")->text(), de.offersAvailable(1));
    }

    // The chips are clicked in order on a sheet that opens sorted by price, lowest first. Clicking
    // the active chip reverses its direction, which is why a single click on price already gives
    // a, b, none. Clicking the other chip switches to it in its own starting direction: highest
    // first for rating, lowest first for price.
    void bidsSort_data() {
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("opens by price up") << QStringList{} << QStringList{"none", "b", "a"};
        QTest::newRow("price again goes down") << QStringList{"price"} << QStringList{"a", "b", "none"};
        QTest::newRow("rating starts best first") << QStringList{"rating"} << QStringList{"b", "a", "none"};
        QTest::newRow("rating twice goes up") << QStringList{"rating", "rating"} << QStringList{"none", "a", "b"};
        QTest::newRow("then price starts up") << QStringList{"rating", "price"} << QStringList{"none", "b", "a"};
    }
    void bidsSort() {
        QFETCH(QStringList, chips);
        QFETCH(QStringList, ids);
        AuctionFixture f;
        // Bid a sends its rating as "rating" and b as "avg_rating", and both have to be read: b
        // wins with 4.8 against 4.1 even with a review count of 0. The third bid has nothing but
        // an id; its missing price and rating sort as the lowest value, so it comes first going up
        // and last going down.
        f.serveAuction(activeWith({bid("a", 150, {{"rating", 4.1}, {"review_count", 3}}),
                                   bid("b", 100, {{"avg_rating", 4.8}, {"review_count", 0}}), obj({{"id", "none"}})}));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionActiveView"));
        click(button(sheet, "viewDriversButton"));
        auto* bids = f.find<BidsSheet>("bidsSheet");
        QVERIFY(bids);
        // The chip is looked up again for each click, since a redraw after the previous click may
        // have replaced it.
        for (const QString& key : chips)
            click(button(bids, "sortChip_" + key));
        QCOMPARE(cardIds(bids), ids);
        // The recommendation is the cheapest bid whatever the sort, never simply the first card.
        QWidget* recommended = nullptr;
        // Bid b is the cheapest with a price, 100 against 150. The bid without an amount must not
        // be recommended, although sorting by price upwards puts it first.
        for (QWidget* c : bids->findChildren<QWidget*>("bidCard"))
            if (c->property("bidId").toString() == QLatin1String("b"))
                recommended = c;
        QVERIFY(recommended);
        QVERIFY(child<QWidget>(recommended, "recommendedBanner"));
        // The search covers the whole sheet, so a second banner on another card would fail here.
        QCOMPARE(bids->findChildren<QWidget*>("recommendedBanner").size(), 1);
        QCOMPARE(child<QLabel>(bids, "bidsCount")->text(), QStringLiteral("3 offers available"));
        QVERIFY(child<QWidget>(bids, "livePill"));
    }

    // The reply mixes numbers and numeric texts: "12.5" must be read as 12.50 and "12" as 12
    // deliveries. Without a driver_username the card falls back to "Driver". With a review count
    // of 0 the rating line says there are no reviews, although an average of 4.8 was sent.
    void bidCardTexts() {
        AuctionFixture f;
        f.serveAuction(activeWith({obj({{"id", 1}, {"bid_amount", "12.5"}, {"price_type", "per_km"}, {"avg_rating", 4.8}, {"review_count", 0},
                                        {"completed_deliveries", "12"}, {"estimated_delivery_time", 45}, {"message", "On my way"}})}));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionActiveView"));
        click(button(sheet, "viewDriversButton"));
        auto* bids = f.find<BidsSheet>("bidsSheet");
        QVERIFY(bids);
        QCOMPARE(child<QLabel>(bids, "bidDriverName")->text(), QStringLiteral("Driver"));
        QCOMPARE(child<QLabel>(bids, "bidAmount")->text(), QStringLiteral("$12.50"));
        QCOMPARE(child<QLabel>(bids, "bidUnit")->text(), QStringLiteral("/km"));
        QVERIFY(child<QLabel>(bids, "bidRatingLine")->text().contains("No reviews yet"));
        QVERIFY(child<QLabel>(bids, "bidRatingLine")->text().contains("12 deliveries"));
        // Below an hour the duration stays in minutes; the rows of bidCardNamesAndDurations cover
        // hours and days.
        QCOMPARE(child<QLabel>(bids, "bidEta")->text(), QStringLiteral("~45 min"));
        QCOMPARE(child<QLabel>(bids, "bidMessage")->text(), QStringLiteral("\"On my way\""));
    }

    // A bid's amount is money like every other on the order sheet: in the display currency and
    // the number format in force, never a dollar sign before US digits.
    void bidAmountFollowsTheDisplay_data() {
        // The number format decides the separators and the currency decides the sign and the
        // conversion, so the rows cross the two. The euro rows expect 1,049.33 for 1,234.50, a
        // rate of about 0.85, and have to be changed together with MoneyDisplay::kEuroRate.
        QTest::addColumn<QString>("numberFormat");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("shown");
        QTest::newRow("dollars, US digits") << "en" << "usd" << "$1,234.50";
        QTest::newRow("dollars, German digits") << "de" << "usd" << "$1.234,50";
        QTest::newRow("euros at the rate") << "de" << "eur" << "€1.049,33";
        QTest::newRow("euros, US digits") << "en" << "eur" << "€1,049.33";
    }
    void bidAmountFollowsTheDisplay() {
        QFETCH(QString, numberFormat);
        QFETCH(QString, currency);
        QFETCH(QString, shown);
        AuctionFixture f;
        // Rate and currency are both set before the sheet opens, so the card is drawn with them
        // from the start. For dollars the rate is 1, which leaves the amount as it was sent.
        f.state->display.setExchangeRate(currency == u"eur" ? MoneyDisplay::kEuroRate : 1.0);
        f.state->display.setCurrency(currency);
        // The guard holds a reference to the fixture and is declared after it, so it runs while
        // the fixture still exists, also when a check ends the test early.
        const auto restore = qScopeGuard([&f] {
            f.state->display.setCurrency(QStringLiteral("usd"));
            f.state->display.setExchangeRate(1.0);
        });
        f.serveAuction(activeWith({bid("a", 1234.5)}));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder(), numberFormat);
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionActiveView"));
        click(button(sheet, "viewDriversButton"));
        auto* bids = f.find<BidsSheet>("bidsSheet");
        QVERIFY(bids);
        QCOMPARE(child<QLabel>(bids, "bidAmount")->text(), shown);
    }

    // Identifiers and long trips are written for people: names, hours and days.
    void bidCardNamesAndDurations_data() {
        // Durations arrive in minutes: 1203 is 20 × 60 + 3, so 20 h 3 min, and 3120 is 52 hours,
        // so 2 d 4 h. A part that is zero is left out, as "~1 h" for 60 shows, and that row also
        // sends its number as text. Two different vehicle identifiers may share one name, as
        // box_truck and flatbed do.
        QTest::addColumn<QVariant>("vehicle");
        QTest::addColumn<QVariant>("eta");
        QTest::addColumn<QString>("vehicleText");
        QTest::addColumn<QString>("etaText");
        // The catalogue's names of the body types.
        QTest::newRow("box truck, 20 hours") << QVariant("box_truck") << QVariant(1203) << "Dry Goods" << "~20 h 3 min";
        QTest::newRow("oil tanker, 2 days") << QVariant("vegetable_oil") << QVariant(3120) << "Oil / Bitumen" << "~2 d 4 h";
        QTest::newRow("exactly an hour") << QVariant("flatbed") << QVariant("60") << "Dry Goods" << "~1 h";
    }
    void bidCardNamesAndDurations() {
        QFETCH(QVariant, vehicle);
        QFETCH(QVariant, eta);
        QFETCH(QString, vehicleText);
        QFETCH(QString, etaText);
        AuctionFixture f;
        f.serveAuction(activeWith({obj({{"id", 1}, {"bid_amount", 90}, {"vehicle_type", vehicle}, {"estimated_delivery_time", eta}})}));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionActiveView"));
        click(button(sheet, "viewDriversButton"));
        auto* bids = f.find<BidsSheet>("bidsSheet");
        QVERIFY(bids);
        QCOMPARE(child<QLabel>(bids, "bidVehicle")->text(), vehicleText);
        QCOMPARE(child<QLabel>(bids, "bidEta")->text(), etaText);
        // States the rule for names apart from the exact texts: a raw identifier such as box_truck
        // must not reach the card, even if the expected names are changed later.
        QVERIFY(!child<QLabel>(bids, "bidVehicle")->text().contains('_'));
    }

    // With no bids the button changes its label but still opens the sheet. The sheet then shows
    // its empty state, and the live pill is absent although the auction itself is active.
    void noBidsShowsTheEmptyState() {
        AuctionFixture f;
        f.serveAuction(activeWith({}));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionActiveView"));
        QCOMPARE(button(sheet, "viewDriversButton")->params().label, QStringLiteral("Waiting for Drivers..."));
        click(button(sheet, "viewDriversButton"));
        auto* bids = f.find<BidsSheet>("bidsSheet");
        QVERIFY(bids);
        QCOMPARE(child<QLabel>(bids, "bidsCount")->text(), QStringLiteral("No offers yet"));
        QVERIFY(child<QWidget>(bids, "bidsEmptyState"));
        QVERIFY(!child<QWidget>(bids, "livePill"));
        QVERIFY(cardIds(bids).isEmpty());
    }

    void acceptWithConfirmationAndAutoCharge() {
        AuctionFixture f;
        f.serveAuction(activeWith({bid(12, 180)}));
        // buyer_pays_shipping set to false leads to the plain confirmation; with true and a cost
        // above zero the payment choice opens instead. The incoterm is sent in lower case and
        // shown in capitals.
        f.api.server.on("GET", kInfo, Reply::json(200, obj({{"success", true}, {"buyer_pays_shipping", false}, {"shipping_cost", 180}, {"incoterm", "fca"}})));
        // The acceptance reply itself reports a charge made by the backend. The client has to take
        // amount, method and status from it for the banner and for the delivery state.
        f.api.server.on("POST", kAccept,
                        Reply::json(200, obj({{"success", true},
                                              {"shipping_payment_status", "paid"},
                                              {"auto_charge", obj({{"paid", true}, {"amount", 180}, {"method", "wallet"}})}})));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionActiveView"));
        click(button(sheet, "viewDriversButton"));
        click(button(f.find<BidsSheet>("bidsSheet"), "acceptBidButton"));
        QWidget* confirm = f.find("driverConfirmationSheet");
        QVERIFY(confirm);
        QCOMPARE(child<QLabel>(confirm, "confirmIncoterm")->text(), QStringLiteral("Incoterm: FCA"));
        // Opening the confirmation must not accept anything yet; the request belongs to the button
        // inside it.
        QCOMPARE(f.count("POST", kAccept), 0);
        click(button(confirm, "confirmDriverButton"));
        QTRY_COMPARE(f.count("POST", kAccept), 1);
        QCOMPARE(f.lastBody("POST", kAccept).value("bid_id").toInt(), 12);
        QTRY_COMPARE(f.banner(), QStringLiteral("Driver Selected · $180.00 Shipping Paid (wallet)"));
        // The acceptance reply names neither the new order status nor a driver, so the sheet sets
        // both itself, the driver's name coming from the bid.
        QCOMPARE(sheet->order().statusAsSent, QStringLiteral("accepted"));
        QCOMPARE(sheet->order().driverUsername, QStringLiteral("lena"));
        QCOMPARE(sheet->delivery().shippingPaymentStatus.value_or(QString()), QStringLiteral("paid"));
        QCOMPARE(sheet->delivery().shippingPaymentType.value_or(QString()), QStringLiteral("wallet"));
        // Money counts in minor units, so the 180 in the reply has to equal 18000.
        QCOMPARE(sheet->delivery().shippingCost, Money::fromMinor(18000));
        // The sheet's owner must hear of the change exactly once, even though status, driver and
        // payment all changed.
        QCOMPARE(f.updates, 1);
    }

    // Without the shipping facts nothing is accepted blind; with them the confirmation decides.
    void acceptWithoutShippingInfoIsRefused_data() {
        // Both rows answer with HTTP 200 and success false, so the body decides, not the status
        // code. A message from the server is shown as it is; without one the buyer reads the
        // screen's own sentence.
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QString>("bannerText");
        QTest::newRow("refused with a message") << obj({{"success", false}, {"message", "Bid withdrawn"}}) << "Bid withdrawn";
        QTest::newRow("refused bare") << obj({{"success", false}})
                                      << "The shipping details could not be loaded, so the driver was not accepted. Please try again.";
    }
    void acceptWithoutShippingInfoIsRefused() {
        QFETCH(QVariantMap, info);
        QFETCH(QString, bannerText);
        AuctionFixture f;
        f.serveAuction(activeWith({bid(12, 90)}));
        f.api.server.on("GET", kInfo, Reply::json(200, info));
        // The accept route would succeed if it were called, so an acceptance sent by mistake shows
        // up in the request count and in the order status instead of failing unnoticed.
        f.api.server.on("POST", kAccept, Reply::json(200, obj({{"success", true}})));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionActiveView"));
        AuctionSection::acceptBid(sheet, auction::Bid::read(bid(12, 90)));
        QTRY_COMPARE(f.banner(), bannerText);
        // An absence can be checked only after giving a late request time to arrive. Without the
        // wait, the zero count could be read too early and prove nothing.
        QTest::qWait(30);
        QCOMPARE(f.count("POST", kAccept), 0);
        QVERIFY(!f.findNow<QWidget>(f.window.get(), "driverConfirmationSheet"));
        QCOMPARE(sheet->order().statusAsSent, QStringLiteral("confirmed"));
    }

    // A bid whose id is no integer sends nothing, and the buyer reads what failed in the screen's
    // own words, never the client's "Invalid order or bid ID".
    void bidWithoutAUsableIdSendsNothing_data() {
        // The banner depends on where the id is found unusable. acceptBid needs the shipping
        // details first, so there the failure reads as missing details, while sendBidAcceptance is
        // already past that step and reports a failed acceptance. The fraction 4.5 must be refused
        // and not cut down to bid 4.
        QTest::addColumn<QVariant>("bidId");
        QTest::addColumn<bool>("fromConfirmation");   // the acceptance itself, past the confirmation
        QTest::addColumn<QString>("bannerText");
        const QString noInfo =
            QStringLiteral("The shipping details could not be loaded, so the driver was not accepted. Please try again.");
        QTest::newRow("text id") << QVariant("abc") << false << noInfo;
        QTest::newRow("fraction") << QVariant(4.5) << false << noInfo;
        QTest::newRow("no id") << QVariant() << false << noInfo;
        QTest::newRow("text id at the acceptance") << QVariant("abc") << true << "Failed to accept bid";
        QTest::newRow("no id at the acceptance") << QVariant() << true << "Failed to accept bid";
    }
    void bidWithoutAUsableIdSendsNothing() {
        QFETCH(QVariant, bidId);
        QFETCH(bool, fromConfirmation);
        QFETCH(QString, bannerText);
        AuctionFixture f;
        // The auction itself holds a valid bid, so the block loads normally. The broken bid is
        // handed straight to the acceptance code further down.
        f.serveAuction(activeWith({bid(12, 90)}));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionActiveView"));
        // Drops the requests made while loading, so the loop over the log sees just what the
        // attempt itself caused.
        f.api.server.clearRequests();
        const QVariantMap broken = bid(bidId, 90);
        if (fromConfirmation)
            AuctionSection::sendBidAcceptance(sheet, auction::Bid::read(broken));
        else
            AuctionSection::acceptBid(sheet, auction::Bid::read(broken));
        QTRY_COMPARE(f.banner(), bannerText);
        // The paths are searched for fragments and not counted by their full text, because a bad
        // id would appear in the shipping-info path and make it differ from kInfo.
        for (const auto& request : f.api.server.requests())
            QVERIFY2(!request.path.contains(QStringLiteral("/auction/accept")) && !request.path.contains(QStringLiteral("shipping-info")),
                     qPrintable(request.path));
        QVERIFY(!f.findNow<QWidget>(f.window.get(), "driverConfirmationSheet"));
        QCOMPARE(sheet->order().statusAsSent, QStringLiteral("confirmed"));
    }

    // A refused or failed acceptance reads as one sentence: the server's where it sent one, else
    // the screen's own; never the client's diagnostic.
    void acceptOutcomes_data() {
        // Each row gives one answer to the acceptance request. The server's sentence is taken from
        // "error" or from "message", whichever it sent, and also from the body of a 500. A bare
        // refusal and an empty 500 read the same, while a dropped connection has its own sentence
        // about reaching the server.
        QTest::addColumn<int>("status");   // 0: the connection drops
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("bannerText");
        // Without an auto_charge in the reply, the success banner names the driver; with one, as
        // in acceptWithConfirmationAndAutoCharge, it names the amount and the method.
        QTest::newRow("accepted") << 200 << QByteArray(R"({"success":true})") << true << "Driver Selected · lena";
        QTest::newRow("refused with error") << 200 << QByteArray(R"({"success":false,"error":"Bid expired"})") << false
                                            << "Bid expired";
        QTest::newRow("refused bare") << 200 << QByteArray(R"({"success":false})") << false << "Failed to accept bid";
        QTest::newRow("500 with server message") << 500 << QByteArray(R"({"message":"Warehouse offline"})") << false
                                                 << "Warehouse offline";
        QTest::newRow("500 without body") << 500 << QByteArray() << false << "Failed to accept bid";
        QTest::newRow("network failure") << 0 << QByteArray() << false << "The Granivo server cannot be reached. Check your connection and try again.";
    }
    void acceptOutcomes() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, accepted);
        QFETCH(QString, bannerText);
        AuctionFixture f;
        f.serveAuction(activeWith({bid(12, 90)}));
        f.api.server.on("GET", kInfo, Reply::json(200, obj({{"success", true}, {"buyer_pays_shipping", false}, {"shipping_cost", 90}})));
        // The body is sent raw so that a row can answer with no body at all, which a JSON reply
        // could not express.
        f.api.server.on("POST", kAccept, status == 0 ? Reply::dropConnection() : Reply::raw(status, body, "application/json"));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionActiveView"));
        AuctionSection::acceptBid(sheet, auction::Bid::read(bid(12, 90)));
        QWidget* confirm = f.find("driverConfirmationSheet");
        QVERIFY(confirm);
        click(button(confirm, "confirmDriverButton"));
        QTRY_COMPARE(f.banner(), bannerText);
        // A dropped connection may be tried once more by the network layer.
        QVERIFY(f.count("POST", kAccept) == 1 || (status == 0 && f.count("POST", kAccept) == 2));
        QCOMPARE(sheet->order().statusAsSent == "accepted", accepted);
        // Whoever listens for updates is told about a successful acceptance alone; a refusal
        // leaves the order unchanged and must stay quiet.
        QCOMPARE(f.updates, accepted ? 1 : 0);
    }

    // Owing the shipping with nothing to pay is not "the seller pays".
    void confirmationNamesWhoPays_data() {
        // Both rows have a shipping cost of 0, so the flag is the single difference between them.
        // That shows the payer is read from buyer_pays_shipping and not inferred from the amount.
        QTest::addColumn<bool>("buyerPays");
        QTest::addColumn<QString>("payer");
        QTest::newRow("seller pays") << false << "Seller pays";
        QTest::newRow("buyer pays nothing") << true << "Buyer pays";
    }
    void confirmationNamesWhoPays() {
        QFETCH(bool, buyerPays);
        QFETCH(QString, payer);
        AuctionFixture f;
        f.serveAuction(activeWith({bid(12, 90)}));
        f.api.server.on("GET", kInfo, Reply::json(200, obj({{"success", true}, {"buyer_pays_shipping", buyerPays}, {"shipping_cost", 0}})));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionActiveView"));
        AuctionSection::acceptBid(sheet, auction::Bid::read(bid(12, 90)));
        // With nothing to pay, the buyer who owes the shipping also lands on the plain
        // confirmation and not on the payment choice.
        QWidget* confirm = f.find("driverConfirmationSheet");
        QVERIFY(confirm);
        QCOMPARE(child<QWidget>(confirm, "confirmPayer")->findChild<QLabel*>()->text(), payer);
        QCOMPARE(child<QLabel>(confirm, "confirmNote")->text().startsWith("The seller will pay"), !buyerPays);
    }

    // A vehicle that cannot carry the order is refused while no split sheet can be offered.
    void overCapacityBidIsRefused() {
        AuctionFixture f;
        // The capacity is in kilograms and the order in tonnes, so the comparison must convert
        // first: 24000 kg is 24 t, less than the 30 t ordered. Comparing the bare numbers, 24000
        // against 30, would let this bid through.
        const QVariantMap truck = bid(12, 90, {{"payload_capacity", 24000}, {"payload_unit", "kg"}});
        f.serveAuction(activeWith({truck}));
        f.api.server.on("GET", kInfo, Reply::json(200, obj({{"success", true}, {"buyer_pays_shipping", false}, {"shipping_cost", 90}})));
        f.api.server.on("POST", kAccept, Reply::json(200, obj({{"success", true}})));
        // The installed sheets are shared between tests, so the current function is copied here
        // and put back in the last line. An empty function is how the code learns that no split
        // can be offered.
        const auto kept = DriverSheets::installed().showDriverSplitModal;
        DriverSheets::installed().showDriverSplitModal = {};
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder({{"total_quantity", 30}, {"quantity_unit", "t"}}));
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionActiveView"));
        AuctionSection::acceptBid(sheet, auction::Bid::read(truck));
        // The banner gives both figures in the order's unit, although the bid stated its capacity
        // in kilograms.
        QTRY_COMPARE(f.banner(), QStringLiteral("This vehicle carries 24 t of the 30 t ordered, so the driver was not accepted. "
                                                "Choose a driver with a larger vehicle."));
        QTest::qWait(30);
        QCOMPARE(f.count("POST", kAccept), 0);
        QVERIFY(!f.findNow<QWidget>(f.window.get(), "driverConfirmationSheet"));
        DriverSheets::installed().showDriverSplitModal = kept;
    }

    // With the split sheet installed the over-capacity bid goes through it: the driver takes what
    // fits, the backend splits off the rest, then the driver is confirmed.
    void overCapacityBidGoesThroughTheSplitSheet() {
        AuctionFixture f;
        const QVariantMap truck = bid(12, 90, {{"payload_capacity", 24000}, {"payload_unit", "kg"}});
        f.serveAuction(activeWith({truck}));
        f.api.server.on("GET", kInfo, Reply::json(200, obj({{"success", true}, {"buyer_pays_shipping", false}, {"shipping_cost", 90}})));
        // The 40 is the auction's id from activeAuction, not the order's; the split is sent for
        // the auction.
        f.api.server.on("POST", "/api/auctions/40/split-order", Reply::json(200, obj({{"success", true}})));
        f.api.server.on("POST", kAccept, Reply::json(200, obj({{"success", true}})));
        const auto kept = DriverSheets::installed().showDriverSplitModal;
        double fitting = 0, remaining = 0;
        // Holds the callback that the split sheet would call on confirmation, so that the test can
        // check the state before the split and then trigger it itself.
        std::function<void(double, double, QString)> confirmSplit;
        // A fake split sheet that shows nothing and records what it was given. It captures the
        // locals by reference, so it must not be called after this test; the last line puts the
        // former function back.
        DriverSheets::installed().showDriverSplitModal = [&](DriversHost&, drivers::NearbyDriver, bool, QString, double fit, double rest,
                                                                 std::optional<qint64>, std::function<void(double, double, QString)> done) {
            fitting = fit;
            remaining = rest;
            confirmSplit = std::move(done);
        };
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder({{"total_quantity", 30}, {"quantity_unit", "t"}}));
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionActiveView"));
        AuctionSection::acceptBid(sheet, auction::Bid::read(truck));
        QTRY_VERIFY(bool(confirmSplit));
        // Both amounts are in the order's tonnes: 24000 kg gives the 24 that fit, and 30 - 24
        // leaves 6.
        QCOMPARE(fitting, 24.0);
        QCOMPARE(remaining, 6.0);
        QCOMPARE(f.count("POST", kAccept), 0);
        // Confirming the split sends it first, and the driver confirmation follows after it. The
        // acceptance still waits for the button there, so the split alone does not accept the bid.
        confirmSplit(24, 6, "t");
        QTRY_COMPARE(f.count("POST", "/api/auctions/40/split-order"), 1);
        // The overflow is the part the driver cannot take, 6 t, and not the 24 t that fit.
        QCOMPARE(f.lastBody("POST", "/api/auctions/40/split-order").value("overflow_quantity").toDouble(), 6.0);
        QWidget* confirm = f.find("driverConfirmationSheet");
        QVERIFY(confirm);
        click(button(confirm, "confirmDriverButton"));
        QTRY_COMPARE(f.count("POST", kAccept), 1);
        DriverSheets::installed().showDriverSplitModal = kept;
    }

    // Net terms for the shipping are offered only to an account the server has enabled for them;
    // a status that cannot be read offers none.
    void termsOfferedOnlyWhereEnabled_data() {
        // Only a boolean true counts as enabled: the text "true" offers nothing, and neither does
        // a failing status request. In doubt the buyer sees no terms at all.
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<bool>("offered");
        QTest::newRow("enabled") << 200 << obj({{"success", true}, {"enabled", true}, {"limit", 75000}}) << true;
        QTest::newRow("not enabled") << 200 << obj({{"success", true}, {"enabled", false}, {"limit", 0}}) << false;
        QTest::newRow("enabled as text") << 200 << obj({{"success", true}, {"enabled", "true"}}) << false;
        QTest::newRow("status fails") << 500 << obj({{"success", false}}) << false;
    }
    void termsOfferedOnlyWhereEnabled() {
        QFETCH(int, status);
        QFETCH(QVariantMap, reply);
        QFETCH(bool, offered);
        AuctionFixture f;
        f.serveAuction(activeWith({bid(12, 25)}));
        f.api.server.on("GET", kInfo, Reply::json(200, obj({{"success", true}, {"buyer_pays_shipping", true}, {"shipping_cost", 25}})));
        f.api.server.on("GET", "/api/stripe/payment-methods",
                        Reply::json(200, obj({{"success", true}, {"paymentMethods", QVariantList{obj({{"id", "pm_1"}, {"type", "card"}, {"last4", "4242"}})}}})));
        f.api.server.on("GET", "/api/payment-methods/terms/status", Reply::json(status, reply));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionActiveView"));
        AuctionSection::acceptBid(sheet, auction::Bid::read(bid(12, 25)));
        auto* choice = f.find<ShippingPaymentChoiceSheet>("shippingPaymentChoiceSheet");
        QVERIFY(choice);
        // One request for the status has to serve both terms options.
        QCOMPARE(f.count("GET", "/api/payment-methods/terms/status"), 1);
        // The lookup ignores visibility, so an option that was built and merely hidden would fail
        // the rows where terms are not offered.
        QCOMPARE(choice->findChild<QWidget*>("option_net_30") != nullptr, offered);
        QCOMPARE(choice->findChild<QWidget*>("option_net_60") != nullptr, offered);
        // The card stays on offer in each row, so a failing terms status must not take the rest of
        // the choice with it.
        QVERIFY(choice->findChild<QWidget*>("option_card"));
    }

    // A saved card is a named choice, checked while chosen, and its tick leaves the default badge
    // uncovered.
    void savedCardTileIsNamedAndLeavesItsBadge() {
        AuctionFixture f;
        f.serveAuction(activeWith({bid(12, 25)}));
        f.api.server.on("GET", kInfo, Reply::json(200, obj({{"success", true}, {"buyer_pays_shipping", true}, {"shipping_cost", 25}})));
        f.api.server.on("GET", "/api/stripe/payment-methods",
                        Reply::json(200, obj({{"success", true},
                                              {"paymentMethods", QVariantList{obj({{"id", "pm_1"}, {"type", "card"}, {"brand", "visa"},
                                                                                   {"last4", "4242"}, {"is_default", true}})}}})));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionActiveView"));
        AuctionSection::acceptBid(sheet, auction::Bid::read(bid(12, 25)));
        auto* choice = f.find<ShippingPaymentChoiceSheet>("shippingPaymentChoiceSheet");
        QVERIFY(choice);
        QWidget* tile = choice->findChild<QWidget*>("savedTile_saved_card");
        QVERIFY(tile);
        // The tick's rectangle depends on the tile's size, so the geometry is read only after the
        // tile is shown and has a width.
        QTRY_VERIFY(tile->isVisible() && tile->width() > 0);
        // Asks through the accessibility interface, which is what a screen reader sees. The tile
        // paints its content, so it must provide its name, role and checked state itself.
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(tile);
        QVERIFY(control);
        QCOMPARE(control->text(QAccessible::Name), QStringLiteral("VISA •••• 4242"));
        QCOMPARE(control->role(), QAccessible::RadioButton);
        // The saved card is chosen when the sheet opens, so it is checked without a click.
        QVERIFY(control->state().checked);
        auto* card = tile->findChild<CreditCardWidget*>();
        QVERIFY(card && card->showsDefaultBadge());
        QWidget* tick = tile->findChild<QWidget*>("selectionFrame");
        QVERIFY(tick);
        // The frame gives the rectangle of the tick it draws as a property. It is compared
        // directly with the tile's rectangle, so the frame is expected to share the tile's
        // coordinates.
        const QRectF drawn = tick->property("tickRect").toRectF();
        QVERIFY(!drawn.isEmpty());
        QVERIFY(QRectF(tile->rect()).contains(drawn));
        // badgeRect is in the card's own coordinates; adding the card's position moves it into
        // those of the card's parent, where the comparison with the tick makes sense.
        QVERIFY(!drawn.intersects(card->badgeRect().translated(card->pos())));
        // The other ways are choices too, none of them checked while the card is.
        QAccessibleInterface* other = QAccessible::queryAccessibleInterface(choice->findChild<QWidget*>("option_card"));
        QVERIFY(other);
        QCOMPARE(other->role(), QAccessible::RadioButton);
        QVERIFY(!other->state().checked);
    }

    // Every path of the payment step accepts the bid and then charges the shipping for real with
    // the chosen method, as "Pay Driver Now" does; typed card or bank data is saved and charged.
    void buyerPaysChargesTheChosenMethod_data() {
        // "methods" is the saved list the backend returns, and "path" is the option to click,
        // empty to keep the preselected saved card. "entrySheet", "typed" and "savePath" describe
        // the sheet that opens next, the field=value pairs to type there and the route that stores
        // the new method. "charge" is the full body expected in the final payment request.
        QTest::addColumn<QVariantList>("methods");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("entrySheet");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("savePath");
        QTest::addColumn<QVariantMap>("charge");
        // The two cards come in the two shapes the client has to read, with brand and last4 at the
        // top level or inside a "card" object. Both must become tiles, and the first one is
        // preselected, so pm_1 is charged.
        QTest::newRow("saved card")
            << QVariantList{obj({{"id", "pm_1"}, {"type", "card"}, {"brand", "visa"}, {"last4", "4242"}}),
                            obj({{"id", "pm_2"}, {"type", "card"}, {"card", obj({{"brand", "mastercard"}, {"last4", "5555"}})}})}
            << "" << "" << QStringList{} << ""
            << obj({{"payment_type", "card"}, {"payment_method_id", "pm_1"}, {"seller_username", "sam"}});
        // The charge must use pm_new, the id returned when the typed card was saved, so saving has
        // to finish before the payment is sent. The expiry 1230 is typed without its slash.
        QTest::newRow("new card") << QVariantList{} << "card" << "shippingCardSheet"
                                  << QStringList{"cardNumberField=4242424242424242", "expiryField=1230", "cvcField=123", "cardholderField=Mia Brandt"}
                                  << "/api/stripe/payment-methods"
                                  << obj({{"payment_type", "card"}, {"payment_method_id", "pm_new"}, {"seller_username", "sam"}});
        // The saved method has a type that is not offered as a tile, so the sheet falls back to a
        // new card although the list is not empty. The wire account is stored through the ach
        // route but charged as "wire".
        QTest::newRow("new wire account") << QVariantList{obj({{"id", "pm_9"}, {"type", "wise"}})} << "wire" << "shippingWireSheet"
                                          << QStringList{"holderField=Mia Brandt", "swiftField=DEUTDEFF", "accountField=12345678"}
                                          << "/api/payment-methods/ach"
                                          << obj({{"payment_type", "wire"}, {"payment_method_id", "pm_new"}, {"seller_username", "sam"}});
    }
    void buyerPaysChargesTheChosenMethod() {
        QFETCH(QVariantList, methods);
        QFETCH(QString, path);
        QFETCH(QString, entrySheet);
        QFETCH(QStringList, typed);
        QFETCH(QString, savePath);
        QFETCH(QVariantMap, charge);
        AuctionFixture f;
        f.serveAuction(activeWith({bid(12, 25)}));
        f.api.server.on("GET", kInfo, Reply::json(200, obj({{"success", true}, {"buyer_pays_shipping", true}, {"shipping_cost", 25}})));
        f.api.server.on("GET", "/api/stripe/payment-methods", Reply::json(200, obj({{"success", true}, {"paymentMethods", methods}})));
        // Both save routes return this same reply, and its type follows the row, so the saved
        // method matches the way that was picked.
        const QVariantMap saved = obj({{"success", true}, {"paymentMethod", obj({{"id", "pm_new"}, {"type", charge.value("payment_type")}})}});
        f.api.server.on("POST", "/api/stripe/payment-methods", Reply::json(200, saved));
        f.api.server.on("POST", "/api/payment-methods/ach", Reply::json(200, saved));
        // "pending" tells the client that the backend has not charged anything, so it has to send
        // the payment itself.
        f.api.server.on("POST", kAccept, Reply::json(200, obj({{"success", true}, {"shipping_payment_status", "pending"}})));
        f.api.server.on("POST", kPay, Reply::json(200, obj({{"success", true}, {"amount", 25}, {"payment_method", obj({{"last4", "4242"}})}})));
        f.api.server.on("POST", "/api/orders/5/send-invoice", Reply::json(200, obj({{"success", true}})));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionActiveView"));
        AuctionSection::acceptBid(sheet, auction::Bid::read(bid(12, 25)));
        auto* choice = f.find<ShippingPaymentChoiceSheet>("shippingPaymentChoiceSheet");
        QVERIFY(choice);
        // The loading sheet must be gone by the time the choice is up, or it would cover it.
        QVERIFY(!f.findNow<QWidget>(f.window.get(), "auctionLoadingSheet"));
        if (path.isEmpty()) {
            QCOMPARE(choice->chosenMethod(), QStringLiteral("saved_card"));
            QCOMPARE(choice->selectedSaved()->id, QStringLiteral("pm_1"));
            QCOMPARE(choice->findChildren<QWidget*>("savedTile_saved_card").size(), 2);
        } else {
            // Nothing saved that is offered: a new card is chosen; an empty list is asked for again.
            QCOMPARE(choice->chosenMethod(), QStringLiteral("card"));
            QCOMPARE(f.count("GET", "/api/stripe/payment-methods"), methods.isEmpty() ? 2 : 1);
            QCOMPARE(button(choice, "choiceConfirmButton")->params().label, QStringLiteral("Pay $25.00"));
            click(child<QWidget>(choice, "option_" + path));
        }
        // Picking a method in the choice sheet must not accept the bid yet; that starts with the
        // confirm button or, for new data, with the entry sheet's pay button.
        QCOMPARE(f.count("POST", kAccept), 0);
        click(button(choice, "choiceConfirmButton"));
        if (!entrySheet.isEmpty()) {
            QWidget* entry = f.find(entrySheet);
            QVERIFY(entry);
            // The text before the first equals sign names the field and everything after it is
            // typed, so a value may itself contain that sign but a field name may not.
            for (const QString& field : typed)
                typeInto(entry, field.section('=', 0, 0), field.section('=', 1));
            click(button(entry, "entryPayButton"));
            QTRY_COMPARE(f.count("POST", savePath), 1);
        }
        QTRY_COMPARE(f.count("POST", kPay), 1);
        // Counted after the payment has arrived, so a second acceptance sent on the way to it
        // would show.
        QCOMPARE(f.count("POST", kAccept), 1);
        // The whole map is compared, so an additional key in the request fails as well as a
        // missing or wrong one.
        QCOMPARE(f.lastBody("POST", kPay), charge);
        QTRY_COMPARE(f.count("POST", "/api/orders/5/send-invoice"), 1);
        QCOMPARE(sheet->delivery().shippingPaymentStatus.value_or(QString()), QStringLiteral("paid"));
        QCOMPARE(sheet->delivery().shippingPaymentType.value_or(QString()), charge.value("payment_type").toString());
        // Sending the invoice is the last step, and its banner is the one left standing after
        // those of the acceptance and the payment.
        QTRY_COMPARE(f.banner(), QStringLiteral("Invoice has been sent to your email"));
    }

    // The chosen saved card's check mark sits beside its "DEFAULT" badge, never over it.
    void defaultBadgeIsNotCoveredByTheTick_data() {
        // The two rows place the tick differently: beside the badge where there is one, and at the
        // tile's right edge where there is none.
        QTest::addColumn<bool>("isDefault");
        QTest::newRow("default card") << true;
        QTest::newRow("other card") << false;
    }
    void defaultBadgeIsNotCoveredByTheTick() {
        QFETCH(bool, isDefault);
        AuctionFixture f;
        f.serveAuction(activeWith({bid(12, 25)}));
        f.api.server.on("GET", kInfo, Reply::json(200, obj({{"success", true}, {"buyer_pays_shipping", true}, {"shipping_cost", 25}})));
        const QVariantList methods{obj({{"id", "pm_1"}, {"type", "card"}, {"brand", "visa"}, {"last4", "4242"}, {"is_default", isDefault}})};
        f.api.server.on("GET", "/api/stripe/payment-methods", Reply::json(200, obj({{"success", true}, {"paymentMethods", methods}})));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionActiveView"));
        AuctionSection::acceptBid(sheet, auction::Bid::read(bid(12, 25)));
        auto* choice = f.find<ShippingPaymentChoiceSheet>("shippingPaymentChoiceSheet");
        QVERIFY(choice);
        QWidget* tile = child<QWidget>(choice, "savedTile_saved_card");
        auto* card = tile->findChild<CreditCardWidget*>();
        QWidget* frame = tile->findChild<QWidget*>("selectionFrame");
        QVERIFY(card && frame);
        QCOMPARE(card->showsDefaultBadge(), isDefault);
        // The property stays without a valid rectangle until the frame has worked out its tick, so
        // this waits before reading it.
        QTRY_VERIFY(frame->property("tickRect").toRectF().isValid());
        const QRectF tick = frame->property("tickRect").toRectF();
        QVERIFY(QRectF(tile->rect()).contains(tick));
        if (isDefault) {
            const QRectF badge = card->badgeRect().translated(card->pos());
            QVERIFY(!badge.intersects(tick));
            // Equal vertical centres put tick and badge on one line; not overlapping alone would
            // also allow one above the other.
            QCOMPARE(tick.center().y(), badge.center().y());
        } else {
            // Without a badge to make room for, the tick must end within 20 pixels of the right
            // edge.
            QVERIFY(tick.right() > tile->width() - 20);
        }
    }

    // A refused charge is never reported as paid; "Pay Driver Now" then pays it, once.
    void failedChargeIsNotSuccessAndRetryPaysOnce() {
        AuctionFixture f;
        f.serveAuction(activeWith({bid(12, 25)}));
        f.api.server.on("GET", kInfo, Reply::json(200, obj({{"success", true}, {"buyer_pays_shipping", true}, {"shipping_cost", 25}})));
        f.api.server.on("GET", "/api/stripe/payment-methods",
                        Reply::json(200, obj({{"success", true}, {"paymentMethods", QVariantList{obj({{"id", "pm_1"}, {"type", "card"}, {"brand", "visa"}, {"last4", "4242"}})}}})));
        // Names the card used for shipping by its id, so that the picker behind "Pay Driver Now"
        // has a method ready to charge.
        f.api.server.on("GET", "/api/wallet/defaults", Reply::json(200, obj({{"default_payment_shipping", "pm_1"}})));
        f.api.server.on("POST", kAccept, Reply::json(200, obj({{"success", true}, {"shipping_payment_status", "pending"}})));
        // The queued reply answers the first charge with a refusal, and the standing reply below
        // it answers the second one. That makes the same route fail once and then succeed.
        f.api.server.enqueue("POST", kPay, Reply::json(402, obj({{"success", false}, {"message", "Your card was declined."}})));
        f.api.server.on("POST", kPay, Reply::json(200, obj({{"success", true}, {"amount", 25}, {"payment_method", obj({{"last4", "4242"}})}})));
        f.api.server.on("POST", "/api/orders/5/send-invoice", Reply::json(200, obj({{"success", true}})));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionActiveView"));
        AuctionSection::acceptBid(sheet, auction::Bid::read(bid(12, 25)));
        auto* choice = f.find<ShippingPaymentChoiceSheet>("shippingPaymentChoiceSheet");
        QVERIFY(choice);
        click(button(choice, "choiceConfirmButton"));
        // Every banner on the way is seen: none may claim success.
        QStringList seen;
        // Polls like a plain wait but also notes each new banner text it sees. A check of the last
        // banner alone would miss a success message that was replaced by the refusal a moment
        // later.
        const auto watching = [&](const std::function<bool()>& done, int timeoutMs) {
            return QTest::qWaitFor([&] {
                const QString text = f.banner();
                if (!text.isEmpty() && !seen.contains(text))
                    seen << text;
                return done();
            }, timeoutMs);
        };
        // Three things have to hold together: the charge was sent, it is no longer running, and
        // its refusal is on show. Waiting for the request alone would stop before the answer was
        // handled.
        QVERIFY(watching([&] { return f.count("POST", kPay) == 1 && !sheet->bidding().isChargingShipping && f.banner() == QStringLiteral("Your card was declined."); },
                         5000));
        // A little longer: nothing after the refusal claims success either.
        watching([] { return false; }, 100);
        for (const QString& text : seen)
            QVERIFY2(!text.contains("successful", Qt::CaseInsensitive) && !text.startsWith("✅"), qPrintable(text));
        // The two steps are kept apart: the acceptance stands although the charge failed, so the
        // order is accepted while its shipping is still to be paid.
        QCOMPARE(sheet->delivery().shippingPaymentStatus.value_or(QString()), QStringLiteral("pending"));
        QCOMPARE(sheet->order().statusAsSent, QStringLiteral("accepted"));
        // The sheet stays on the status row with its button.
        QTRY_VERIFY(button(sheet, "payDriverNowButton"));
        click(button(sheet, "payDriverNowButton"));
        QWidget* picker = f.find("shippingPickerSheet");
        QVERIFY(picker);
        click(button(picker, "pickerPayButton"));
        QTRY_COMPARE(f.banner(), QStringLiteral("✅ Shipping paid: $25.00 ••••4242"));
        // Two charges in all, the refused one and the one that went through. The acceptance count
        // below stays at one, because the second attempt pays for a driver who is already
        // accepted.
        QCOMPARE(f.count("POST", kPay), 2);
        QCOMPARE(f.count("POST", kAccept), 1);
        QCOMPARE(sheet->delivery().shippingPaymentStatus.value_or(QString()), QStringLiteral("paid"));
        // Once paid, the button has to go, or the buyer could start a further charge.
        QTRY_VERIFY(!button(sheet, "payDriverNowButton"));
    }

    // A charge the backend made on acceptance is not made twice.
    void backendChargeOnAcceptanceIsNotRepeated() {
        AuctionFixture f;
        f.serveAuction(activeWith({bid(12, 25)}));
        f.api.server.on("GET", kInfo, Reply::json(200, obj({{"success", true}, {"buyer_pays_shipping", true}, {"shipping_cost", 25}})));
        f.api.server.on("GET", "/api/stripe/payment-methods",
                        Reply::json(200, obj({{"success", true}, {"paymentMethods", QVariantList{obj({{"id", "pm_1"}, {"type", "card"}})}}})));
        // Here the acceptance reports the shipping as paid, where the other payment tests answer
        // "pending". The client must see this and skip its own charge, even though the buyer has
        // just chosen a card.
        f.api.server.on("POST", kAccept,
                        Reply::json(200, obj({{"success", true}, {"shipping_payment_status", "paid"},
                                              {"auto_charge", obj({{"paid", true}, {"amount", 25}, {"method", "wallet"}})}})));
        f.api.server.on("POST", "/api/orders/5/send-invoice", Reply::json(200, obj({{"success", true}})));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionActiveView"));
        AuctionSection::acceptBid(sheet, auction::Bid::read(bid(12, 25)));
        auto* choice = f.find<ShippingPaymentChoiceSheet>("shippingPaymentChoiceSheet");
        QVERIFY(choice);
        click(button(choice, "choiceConfirmButton"));
        // The invoice is sent at the end of the flow, so once it has arrived a payment request
        // would already have been counted.
        QTRY_COMPARE(f.count("POST", "/api/orders/5/send-invoice"), 1);
        QCOMPARE(f.count("POST", kPay), 0);
        QCOMPARE(sheet->delivery().shippingPaymentStatus.value_or(QString()), QStringLiteral("paid"));
    }

    // A refused acceptance charges nothing and sends no invoice.
    void refusedAcceptanceChargesNothing() {
        AuctionFixture f;
        f.serveAuction(activeWith({bid(12, 25)}));
        f.api.server.on("GET", kInfo, Reply::json(200, obj({{"success", true}, {"buyer_pays_shipping", true}, {"shipping_cost", 25}})));
        f.api.server.on("GET", "/api/stripe/payment-methods",
                        Reply::json(200, obj({{"success", true}, {"paymentMethods", QVariantList{obj({{"id", "pm_1"}, {"type", "card"}})}}})));
        // The refusal arrives with HTTP 200, so the payment step has to look at "success" before
        // it goes on to charge.
        f.api.server.on("POST", kAccept, Reply::json(200, obj({{"success", false}, {"error", "Bid expired"}})));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionActiveView"));
        AuctionSection::acceptBid(sheet, auction::Bid::read(bid(12, 25)));
        auto* choice = f.find<ShippingPaymentChoiceSheet>("shippingPaymentChoiceSheet");
        QVERIFY(choice);
        click(button(choice, "choiceConfirmButton"));
        QTRY_COMPARE(f.banner(), QStringLiteral("Bid expired"));
        // Charge and invoice would follow the refusal a little later, so the counts are read after
        // a short wait.
        QTest::qWait(50);
        QCOMPARE(f.count("POST", kPay), 0);
        QCOMPARE(f.count("POST", "/api/orders/5/send-invoice"), 0);
    }

    // Typed card data that is not a whole card stays in the sheet; nothing is sent.
    void incompleteCardStaysInTheSheet() {
        // No auction is served here: the card sheet is opened directly and needs just the order's
        // sheet, a bid and an amount.
        AuctionFixture f;
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        AuctionSection::showCardPaymentSheetForShipping(*sheet, false, auction::Bid::read(bid(12, 25)), Money::fromMinor(2500));
        QWidget* entry = f.find("shippingCardSheet");
        QVERIFY(entry);
        // Four digits with no expiry date or security code; one banner covers all three fields.
        typeInto(entry, "cardNumberField", "4242");
        click(button(entry, "entryPayButton"));
        QTRY_COMPARE(f.banner(), QStringLiteral("Please enter the card number, expiry date and security code."));
        // The sheet has to stay open so that the buyer can complete what was typed.
        QVERIFY(f.findNow<QWidget>(f.window.get(), "shippingCardSheet"));
        QCOMPARE(f.count("POST", "/api/stripe/payment-methods"), 0);
        QCOMPARE(f.count("POST", kAccept), 0);
    }

    // The fields tidy the input as it is typed. The number drops the letter, cuts the 17 digits to
    // 16 and groups them in fours; the expiry keeps four digits of 12265 and puts a slash between
    // month and year.
    void cardEntryFields() {
        AuctionFixture f;
        f.serveAuction(activeWith({bid(12, 1234.5)}));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        // The amount on the button comes from the Money passed here, 123450 minor units shown as
        // $1,234.50, including the thousands separator.
        AuctionSection::showCardPaymentSheetForShipping(*sheet, false, auction::Bid::read(bid(12, 1234.5)), Money::fromMinor(123450));
        QWidget* entry = f.find("shippingCardSheet");
        QVERIFY(entry);
        QCOMPARE(button(entry, "entryPayButton")->params().label, QStringLiteral("Pay $1,234.50"));
        typeInto(entry, "cardNumberField", "42424242x424242421");
        QCOMPARE(child<QWidget>(entry, "cardNumberField")->findChild<QLineEdit*>()->text(), QStringLiteral("4242 4242 4242 4242"));
        typeInto(entry, "expiryField", "12265");
        QCOMPARE(child<QWidget>(entry, "expiryField")->findChild<QLineEdit*>()->text(), QStringLiteral("12/26"));
    }

    // The security code follows the card: four digits for American Express, three otherwise.
    void securityCodeLength_data() {
        // In each row the same five digits are typed into the code field, and what remains shows
        // the limit in force. The two four-digit rows cover the prefixes 34 and 37 separately.
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("code");
        QTest::newRow("Visa takes three") << "4242424242424242" << "123";
        QTest::newRow("Amex 37 takes four") << "378282246310005" << "1234";
        QTest::newRow("Amex 34 takes four") << "343434343434343" << "1234";
    }
    void securityCodeLength() {
        QFETCH(QString, number);
        QFETCH(QString, code);
        AuctionFixture f;
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        AuctionSection::showCardPaymentSheetForShipping(*sheet, false, auction::Bid::read(bid(12, 25)), Money::fromMinor(2500));
        QWidget* entry = f.find("shippingCardSheet");
        QVERIFY(entry);
        // The number goes in first because the code's length depends on it; the other way round,
        // the limit would be applied before the card type was known.
        typeInto(entry, "cardNumberField", number);
        typeInto(entry, "cvcField", "12345");
        QCOMPARE(child<QWidget>(entry, "cvcField")->findChild<QLineEdit*>()->text(), code);
    }

    // "filled" lists the fields that get a text; the others stay empty. The first row lacks both
    // postal code and city, so its banner shows which one is asked for first. The second lacks
    // just the house number and must pass; an empty banner text marks it as the passing row.
    void netTermsValidation_data() {
        QTest::addColumn<QStringList>("filled");
        QTest::addColumn<QString>("bannerText");
        QTest::newRow("city asked before postal code")
            << QStringList{"name", "tax", "mail", "phone", "street", "house", "country"} << "Please enter your city";
        QTest::newRow("house number optional") << QStringList{"name", "tax", "mail", "phone", "street", "postal", "city", "country"} << "";
    }
    void netTermsValidation() {
        QFETCH(QStringList, filled);
        QFETCH(QString, bannerText);
        AuctionFixture f;
        f.serveAuction(activeWith({bid(12, 480)}));
        f.api.server.on("GET", kUsage, Reply::json(200, obj({{"success", true}, {"total_usage", 7600}})));
        // An approved business needs no further verification, so the flow goes straight on to the
        // acceptance.
        f.api.server.on("POST", kEligibility, Reply::json(200, obj({{"success", true}, {"status", "approved"}, {"business", obj({{"business_name", "x"}})}})));
        f.api.server.on("POST", kAccept, Reply::json(200, obj({{"success", true}, {"shipping_payment_status", "pending"}})));
        // "deferred" means that no money moves now; the shipping is put on terms and must not be
        // recorded as paid.
        f.api.server.on("POST", kPay, Reply::json(200, obj({{"success", true}, {"deferred", true}, {"payment_type", "net_30"},
                                                             {"due_date", "2025-04-04T10:00:00Z"}, {"message", "Deferred to net terms"}})));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        // Maps the short names used in the rows to the controllers, which belong to the sheet's
        // bidding state and not to the terms sheet. They can therefore be filled before that sheet
        // is opened.
        const QHash<QString, NuvexTextController*> fields{{"name", sheet->bidding().businessNameController}, {"tax", sheet->bidding().taxIdController},
                                                          {"mail", sheet->bidding().emailController},       {"phone", sheet->bidding().phoneController},
                                                          {"street", sheet->bidding().streetController},     {"house", sheet->bidding().houseNumberController},
                                                          {"postal", sheet->bidding().postalCodeController}, {"city", sheet->bidding().cityController},
                                                          {"country", sheet->bidding().countryController}};
        // A single letter is enough for each field, email and tax id included, so the passing row
        // shows that the form asks for presence and not for a format.
        for (const QString& key : filled)
            fields.value(key)->setText("x");
        AuctionSection::showBusinessInfoSheetForShipping(*sheet, auction::Bid::read(bid(12, 480)), false, "payment_30_days", Money::fromMinor(48000));
        auto* net = f.find<ShippingNetPaymentSheet>("shippingNetPaymentSheet");
        QVERIFY(net);
        QCOMPARE(f.count("GET", kUsage), 1);
        QStringList days;
        for (QLabel* l : net->findChildren<QLabel*>("penaltyDay"))
            days << l->text();
        // The penalty examples start on the day the term ends and go on in steps of two days.
        QCOMPARE(days, QStringList({"Day 30", "Day 32", "Day 34"}));
        QStringList figures;
        for (QLabel* l : net->findChildren<QLabel*>("statValue"))
            figures << l->text();
        // What is already on terms is no longer available.
        QCOMPARE(figures, QStringList({"30 days", "$480.00", "$75,000.00", "$67,400.00"}));
        // The 480 fits well within the 67,400 left, so no extra fee may be mentioned.
        QVERIFY(!child<QLabel>(net, "overLimitText"));
        click(button(net, "netContinueButton"));
        // Page 0 shows the figures and page 1 the form with the terms; only page 1 has the submit
        // button used below.
        QCOMPARE(net->currentPage(), 1);
        QVERIFY(child<QLabel>(net, "netTermsText")->text().contains("Payment due within 30 days"));
        click(button(net, "netSubmitButton"));
        if (bannerText.isEmpty()) {
            // Past the checks: the business check, the acceptance, then the shipping on terms.
            QTRY_COMPARE(f.count("POST", kPay), 1);
            QCOMPARE(f.count("POST", kEligibility), 1);
            QCOMPARE(f.count("POST", kAccept), 1);
            // The sheet was opened with "payment_30_days", but the backend expects "net_30", so
            // the name is translated on the way.
            QCOMPARE(f.lastBody("POST", kPay).value("payment_type").toString(), QStringLiteral("net_30"));
            QTRY_COMPARE(sheet->delivery().shippingPaymentStatus.value_or(QString()), QStringLiteral("deferred"));
        } else {
            QTRY_COMPARE(f.banner(), bannerText);
            QTest::qWait(60);
            // The form is checked before anything is sent, so an incomplete one must not even
            // reach the business check.
            QCOMPARE(f.count("POST", kEligibility), 0);
            QCOMPARE(f.count("POST", kAccept), 0);
            // The buyer stays on the form page, where the missing field can be filled in.
            QCOMPARE(net->currentPage(), 1);
        }
    }

    // A business the check rejects gets no terms: nothing is accepted or charged.
    void netTermsRejectedBusiness() {
        AuctionFixture f;
        f.serveAuction(activeWith({bid(12, 480)}));
        f.api.server.on("GET", kUsage, Reply::json(200, obj({{"success", true}, {"total_usage", 0}})));
        // A "pending" status does not settle the matter, so the data is submitted for verification
        // next, and the answer to that request decides.
        f.api.server.on("POST", kEligibility, Reply::json(200, obj({{"success", true}, {"status", "pending"}})));
        f.api.server.on("POST", "/api/stripe/submit-business-verification",
                        Reply::json(200, obj({{"success", true}, {"status", "rejected"}, {"message", "Tax id not recognised"}})));
        f.api.server.on("POST", kAccept, Reply::json(200, obj({{"success", true}})));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        // Fills all fields of the form except the optional house number, so that the rejection
        // comes from the server and not from the form's own checks.
        for (NuvexTextController* c : {sheet->bidding().businessNameController, sheet->bidding().taxIdController, sheet->bidding().emailController, sheet->bidding().phoneController,
                                       sheet->bidding().streetController, sheet->bidding().postalCodeController, sheet->bidding().cityController, sheet->bidding().countryController})
            c->setText("x");
        AuctionSection::showBusinessInfoSheetForShipping(*sheet, auction::Bid::read(bid(12, 480)), false, "payment_60_days", Money::fromMinor(48000));
        auto* net = f.find<ShippingNetPaymentSheet>("shippingNetPaymentSheet");
        QVERIFY(net);
        click(button(net, "netContinueButton"));
        click(button(net, "netSubmitButton"));
        // The server's reason is shown as sent, and the two zero counts after it confirm that the
        // rejection stops the flow before the acceptance.
        QTRY_COMPARE(f.banner(), QStringLiteral("Tax id not recognised"));
        QTest::qWait(50);
        QCOMPARE(f.count("POST", kAccept), 0);
        QCOMPARE(f.count("POST", kPay), 0);
    }

    // Without the usage the credit is unknown: said so, never shown as the full limit.
    void netTermsUsageUnreadable() {
        // Opens the sheet without waiting for the auction, since none is served and the terms step
        // asks for the usage by itself.
        AuctionFixture f;
        f.api.server.on("GET", kUsage, Reply::json(500, obj({{"message", "down"}})));
        OrderDetailsModalState* sheet = f.open(movantaOrder());
        AuctionSection::showBusinessInfoSheetForShipping(*sheet, auction::Bid::read(bid(12, 480)), false, "payment_30_days", Money::fromMinor(48000));
        QTRY_COMPARE(f.banner(), QStringLiteral("Your net-terms credit could not be loaded. Please try again."));
        // The terms sheet must not open at all, because its figures for available credit depend on
        // the usage.
        QVERIFY(!f.findNow<QWidget>(f.window.get(), "shippingNetPaymentSheet"));
    }

    // A shipping of 10,000 on terms past the weekly limit of 75,000: the fee is 1 % of the part
    // above what was left, and an account already past the limit reads how far over it is.
    void netTermsOverLimit_data() {
        // With 70,000 used, 5,000 is left; the shipping of 10,000 passes that by 5,000, and 1 % of
        // it is 50. With 82,329.57 used, nothing is left, so the whole 10,000 counts and the fee
        // is 100. The 7,329.57 already over the limit is shown but not charged again.
        QTest::addColumn<double>("usage");
        QTest::addColumn<QString>("available");
        QTest::addColumn<QString>("fee");
        QTest::newRow("the shipping passes the limit") << 70000.0 << "$5,000.00" << "Over Limit: +$50.00 (1.0%)";
        QTest::newRow("already over the limit") << 82329.57 << "$7,329.57 over the limit" << "Over Limit: +$100.00 (1.0%)";
    }
    void netTermsOverLimit() {
        QFETCH(double, usage);
        QFETCH(QString, available);
        QFETCH(QString, fee);
        AuctionFixture f;
        f.api.server.on("GET", kUsage, Reply::json(200, obj({{"success", true}, {"total_usage", usage}})));
        OrderDetailsModalState* sheet = f.open(movantaOrder());
        AuctionSection::showBusinessInfoSheetForShipping(*sheet, auction::Bid::read(bid(12, 10000)), false, "payment_60_days", Money::fromMinor(1000000));
        auto* net = f.find<ShippingNetPaymentSheet>("shippingNetPaymentSheet");
        QVERIFY(net);
        QCOMPARE(child<QLabel>(net, "overLimitText")->text(), fee);
        QStringList figures;
        for (QLabel* l : net->findChildren<QLabel*>("statValue"))
            figures << l->text();
        QCOMPARE(figures, QStringList({"60 days", "$10,000.00", "$75,000.00", available}));
        // An overdrawn credit is put into words, so no figure on the sheet may carry a minus sign.
        for (const QString& t : std::as_const(figures))
            QVERIFY2(!t.contains(QLatin1Char('-')), qPrintable(t));
        // The penalty examples begin at the end of the chosen term, day 60 here against day 30 in
        // the 30-day case.
        QCOMPARE(net->findChildren<QLabel*>("penaltyDay").first()->text(), QStringLiteral("Day 60"));
    }

    // A success is either paid now or deferred, each with its own banner and status. Among the
    // failures, the code no_payment_method has a sentence of its own that tells the buyer what to
    // do. Any other code shows the server's message if there is one and a general sentence if not.
    // Failures leave the status at "pending".
    void laterPayment_data() {
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<QString>("bannerText");
        QTest::addColumn<QString>("status");
        QTest::newRow("paid by card") << obj({{"success", true}, {"amount", 180}, {"payment_method", obj({{"last4", "4242"}})}})
                                      << "✅ Shipping paid: $180.00 ••••4242" << "paid";
        QTest::newRow("deferred") << obj({{"success", true}, {"deferred", true}, {"message", "Due in 7 days"}, {"due_date", "2025-03-12T10:00:00Z"}})
                                  << "📅 Due in 7 days" << "deferred";
        QTest::newRow("no payment method")
            << obj({{"success", false}, {"error", "no_payment_method"}})
            << "Please add a payment method in Payment Settings so the shipping fee can be charged automatically." << "pending";
        // A bare failure code is no sentence for the buyer.
        QTest::newRow("other failure") << obj({{"success", false}, {"error", "card_declined"}})
                                       << "An error occurred. Please try again." << "pending";
        QTest::newRow("other failure with message")
            << obj({{"success", false}, {"error", "card_declined"}, {"message", "Your card was declined."}})
            << "Your card was declined." << "pending";
    }
    void laterPayment() {
        QFETCH(QVariantMap, reply);
        QFETCH(QString, bannerText);
        QFETCH(QString, status);
        AuctionFixture f;
        // The auction is over and bid 12 has won, but the shipping is still owed by the buyer.
        // This is the state in which the status row offers its button.
        f.serveAuction(obj({{"success", true},
                            {"auction", obj({{"status", "completed"}, {"winning_bid_id", 12}})},
                            {"bids", QVariantList{bid(12, 180)}},
                            {"incoterm", "DAP"},
                            {"buyer_pays_shipping", true},
                            {"shipping_payment_status", "pending"}}));
        f.api.server.on("GET", kInfo, Reply::json(200, obj({{"success", true}, {"buyer_pays_shipping", true}, {"shipping_cost", 180}, {"incoterm", "DAP"}})));
        // The default is given here as a type, "card", and has to lead to the saved card pm_1; the
        // failed-charge test gives the id instead.
        f.api.server.on("GET", "/api/wallet/defaults", Reply::json(200, obj({{"default_payment_shipping", "card"}})));
        f.api.server.on("GET", "/api/stripe/payment-methods",
                        Reply::json(200, obj({{"success", true}, {"paymentMethods", QVariantList{obj({{"id", "pm_1"}, {"type", "card"}, {"brand", "visa"}, {"last4", "4242"}})}}})));
        f.api.server.on("POST", kPay, Reply::json(200, reply));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionCompletedView"));
        QTRY_VERIFY(button(sheet, "payDriverNowButton"));
        auto* row = child<sheetui::InfoRow>(sheet, "shippingStatusRow");
        QCOMPARE(row->title(), QStringLiteral("Shipping Payment Required"));
        QCOMPARE(row->subtitle(), QStringLiteral("$180.00  ·  DAP"));
        // The amount appears both in the row and on the button, and the two have to agree with the
        // cost of 180.
        QCOMPARE(button(sheet, "payDriverNowButton")->params().label, QStringLiteral("Pay Driver Now $180.00"));
        click(button(sheet, "payDriverNowButton"));
        QWidget* picker = f.find("shippingPickerSheet");
        QVERIFY(picker);
        QCOMPARE(child<sheetui::InfoRow>(picker, "pickerMethodRow")->title(), QStringLiteral("visa ••4242"));
        click(button(picker, "pickerPayButton"));
        QTRY_COMPARE(f.banner(), bannerText);
        QVariantMap body;
        // Keeps the last matching request, so the body belongs to the most recent charge.
        for (const auto& r : f.api.server.requests())
            if (r.method == "POST" && r.path.endsWith("/pay-shipping"))
                body = r.json().toMap();
        // The method shown is the method charged.
        QCOMPARE(body, obj({{"payment_type", "card"}, {"payment_method_id", "pm_1"}, {"seller_username", "sam"}}));
        QCOMPARE(sheet->delivery().shippingPaymentStatus.value_or(QString()), status);
        // The state of the button is judged only after the charge has ended, because the row may
        // look different while it runs.
        QTRY_VERIFY(!sheet->bidding().isChargingShipping);
        // The button survives exactly where money is still owed: after a failure it is there for
        // another try, after a payment or a deferral it is gone.
        QCOMPARE(button(sheet, "payDriverNowButton") != nullptr, status == "pending");
    }

    void sellerSeesNoPayButton() {
        AuctionFixture f;
        // Replaces the token set by the fixture, which signs in mia. It has to happen before the
        // sheet opens, so that the block is drawn for sam, the seller named on the order.
        ApiService::setAccessToken(tokenFor("sam"));
        f.serveAuction(obj({{"success", true},
                            {"auction", obj({{"status", "completed"}, {"winning_bid_id", 12}})},
                            {"bids", QVariantList{bid(12, 180)}},
                            {"shipping_payment_status", "pending"}}));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        // Waiting for the row first makes the next check meaningful: the button is missing from a
        // finished row, not from a block that has yet to load.
        QTRY_VERIFY(child<sheetui::InfoRow>(sheet, "shippingStatusRow"));
        QVERIFY(!button(sheet, "payDriverNowButton"));
    }

    // The pick's reply carries its own copy of the bid, and the sheet shows that copy: 12.50 and
    // not the 90 from the loaded auction, and "Driver" because the copy has no name. Its id is 12,
    // so the acceptance continues with the shipping info registered below.
    void assistantPick() {
        AuctionFixture f;
        f.serveAuction(activeWith({bid(12, 90)}));
        f.api.server.on("GET", api("/orders/5/auction/ai-pick"),
                        Reply::json(200, obj({{"success", true}, {"best_bid", obj({{"id", 12}, {"bid_amount", "12.5"}, {"ai_score", 87.5}})}})));
        f.api.server.on("GET", kInfo, Reply::json(200, obj({{"success", true}, {"buyer_pays_shipping", false}, {"shipping_cost", 12.5}})));
        f.api.server.on("POST", kAccept, Reply::json(200, obj({{"success", true}})));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionActiveView"));
        // The button is absent until the feature is switched on, even though the auction is active
        // and has a bid.
        QVERIFY(!button(sheet, "zentoPickButton"));
        sheet->bidding().zentoPickEnabled = true;
        // Setting the field does not redraw anything by itself, so the sheet is rebuilt to make
        // the button appear.
        sheet->rebuild();
        click(button(sheet, "zentoPickButton"));
        QWidget* pick = f.find("zentoRecommendationSheet");
        QVERIFY(pick);
        // The pick still counts as running while its recommendation is open, and not just while
        // the request is on its way.
        QVERIFY(sheet->bidding().isRunningZentoPick);
        QCOMPARE(child<QLabel>(pick, "zentoDriverName")->text(), QStringLiteral("Driver"));
        QCOMPARE(child<QLabel>(pick, "zentoPrice")->text(), QStringLiteral("$12.50"));
        QCOMPARE(child<QWidget>(pick, "zentoScore")->findChild<QLabel*>()->text(), QStringLiteral("Score: 87.5"));
        // Taking the recommendation leads to the same confirmation as a bid chosen by hand; the
        // assistant cannot accept a driver on its own.
        click(button(pick, "zentoAcceptButton"));
        QWidget* confirm = f.find("driverConfirmationSheet");
        QVERIFY(confirm);
        click(button(confirm, "confirmDriverButton"));
        QTRY_COMPARE(f.count("POST", kAccept), 1);
        QVERIFY(!sheet->bidding().isRunningZentoPick);
    }

    // The two rows differ in where they fail: in one the backend declines, in the other it reports
    // success but sends no bid. The second must be caught as well, or an empty bid would be
    // recommended.
    void assistantPickFailures_data() {
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<QString>("bannerText");
        QTest::newRow("refused") << obj({{"success", false}}) << "Zento AI could not select a driver";
        QTest::newRow("no best bid") << obj({{"success", true}}) << "Zento AI Error: no best bid in the reply";
    }
    void assistantPickFailures() {
        QFETCH(QVariantMap, reply);
        QFETCH(QString, bannerText);
        AuctionFixture f;
        f.api.server.on("GET", api("/orders/5/auction/ai-pick"), Reply::json(200, reply));
        OrderDetailsModalState* sheet = f.open(movantaOrder());
        // Calls the pick directly, so neither a loaded auction nor the enabled button is needed.
        AuctionSection::runZentoAiPick(sheet, false);
        QTRY_COMPARE(f.banner(), bannerText);
        // A failed pick has to clear the running flag too; otherwise the sheet would go on
        // treating the pick as in progress.
        QTRY_VERIFY(!sheet->bidding().isRunningZentoPick);
    }
};

// Supplies main with an application object and runs the slots of the class. The moc file is
// included after it because a class with Q_OBJECT defined in a .cpp file needs its generated code
// in the same translation unit.
QTEST_MAIN(TestAuctionAccept)
#include "tst_auction_accept.moc"
