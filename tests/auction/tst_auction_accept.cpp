// Bids, the assistant's pick and accepting a bid against a fake backend: the bids sheet's sort,
// the confirmation with the backend's automatic charge, the shipping payment step with its
// paths, and paying the shipping later from the status row.

#include <QtTest>

#include "auction_test_support.h"
#include "auction/bids_sheet.h"
#include "auction/shipping_payment_sheets.h"
#include "kit/nuvex_text_field.h"

using namespace auctiontest;

namespace {
const QString kInfo = QStringLiteral("/api/orders/5/auction/shipping-info/12");
const QString kAccept = QStringLiteral("/api/orders/5/auction/accept");

QVariantMap activeWith(const QVariantList& bids) {
    return obj({{"success", true}, {"auction", activeAuction(600)}, {"bids", bids}});
}

QStringList cardIds(QWidget* sheet) {
    settle();
    QStringList ids;
    for (QWidget* c : sheet->findChildren<QWidget*>("bidCard"))
        ids << c->property("bidId").toString();
    return ids;
}
}  // namespace

class TestAuctionAccept : public QObject {
    Q_OBJECT

private slots:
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
        f.serveAuction(activeWith({bid("a", 150, {{"rating", 4.1}, {"review_count", 3}}),
                                   bid("b", 100, {{"avg_rating", 4.8}, {"review_count", 0}}), obj({{"id", "none"}})}));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionActiveView"));
        click(button(sheet, "viewDriversButton"));
        auto* bids = f.find<BidsSheet>("bidsSheet");
        QVERIFY(bids);
        for (const QString& key : chips)
            click(button(bids, "sortChip_" + key));
        QCOMPARE(cardIds(bids), ids);
        // The first card is the recommended one, whatever the order.
        QWidget* first = child<QWidget>(bids, "bidCard");
        QVERIFY(child<QWidget>(first, "recommendedBanner"));
        QCOMPARE(bids->findChildren<QWidget*>("recommendedBanner").size(), 1);
        QCOMPARE(child<QLabel>(bids, "bidsCount")->text(), QStringLiteral("3 offer(s) available"));
        QVERIFY(child<QWidget>(bids, "livePill"));
    }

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
        QCOMPARE(child<QLabel>(bids, "bidEta")->text(), QStringLiteral("~45 min"));
        QCOMPARE(child<QLabel>(bids, "bidMessage")->text(), QStringLiteral("\"On my way\""));
    }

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
        f.api.server.on("GET", kInfo, Reply::json(200, obj({{"success", true}, {"buyer_pays_shipping", false}, {"shipping_cost", 180}, {"incoterm", "fca"}})));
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
        QCOMPARE(f.count("POST", kAccept), 0);
        click(button(confirm, "confirmDriverButton"));
        QTRY_COMPARE(f.count("POST", kAccept), 1);
        QCOMPARE(f.lastBody("POST", kAccept).value("bid_id").toInt(), 12);
        QTRY_COMPARE(f.banner(), QStringLiteral("Driver Selected · $180.00 Shipping Paid (wallet)"));
        QCOMPARE(sheet->currentOrder.value("status").toString(), QStringLiteral("accepted"));
        QCOMPARE(sheet->currentOrder.value("driver_username").toString(), QStringLiteral("lena"));
        QCOMPARE(sheet->shippingPaymentStatus.value_or(QString()), QStringLiteral("paid"));
        QCOMPARE(sheet->shippingPaymentType.value_or(QString()), QStringLiteral("wallet"));
        QCOMPARE(sheet->shippingCost, 180.0);
        QCOMPARE(f.updates, 1);
    }

    void acceptOutcomes_data() {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QVariantMap>("acceptReply");
        QTest::addColumn<QString>("bannerText");
        const QVariantMap noInfo = obj({{"success", false}, {"message", "nope"}});
        QTest::newRow("no shipping info: sent at once") << noInfo << obj({{"success", true}}) << "Driver lena accepted! Order confirmed.";
        QTest::newRow("refused with error") << noInfo << obj({{"success", false}, {"error", "Bid expired"}}) << "Bid expired";
        QTest::newRow("refused bare") << noInfo << obj({{"success", false}}) << "Failed to accept bid";
    }
    void acceptOutcomes() {
        QFETCH(QVariantMap, info);
        QFETCH(QVariantMap, acceptReply);
        QFETCH(QString, bannerText);
        AuctionFixture f;
        f.serveAuction(activeWith({bid(12, 90)}));
        f.api.server.on("GET", kInfo, Reply::json(200, info));
        f.api.server.on("POST", kAccept, Reply::json(200, acceptReply));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionActiveView"));
        AuctionSection::acceptBid(sheet, bid(12, 90));
        QTRY_COMPARE(f.banner(), bannerText);
        QCOMPARE(f.count("POST", kAccept), 1);
        QVERIFY(!f.findNow<QWidget>(f.window.get(), "driverConfirmationSheet"));
        QCOMPARE(sheet->currentOrder.value("status").toString() == "accepted", acceptReply.value("success").toBool());
    }

    void buyerPaysOpensThePaymentStep_data() {
        QTest::addColumn<QVariantList>("methods");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("entrySheet");
        QTest::newRow("saved card") << QVariantList{obj({{"id", "pm_1"}, {"type", "card"}, {"brand", "visa"}, {"last4", "4242"}}),
                                                    obj({{"id", "pm_2"}, {"type", "card"}, {"card", obj({{"brand", "mastercard"}, {"last4", "5555"}})}})}
                                    << "" << "";
        QTest::newRow("new card") << QVariantList{} << "card" << "shippingCardSheet";
        QTest::newRow("wire account") << QVariantList{obj({{"id", "pm_9"}, {"type", "wise"}})} << "wire" << "shippingWireSheet";
    }
    void buyerPaysOpensThePaymentStep() {
        QFETCH(QVariantList, methods);
        QFETCH(QString, path);
        QFETCH(QString, entrySheet);
        AuctionFixture f;
        f.serveAuction(activeWith({bid(12, 25)}));
        f.api.server.on("GET", kInfo, Reply::json(200, obj({{"success", true}, {"buyer_pays_shipping", true}, {"shipping_cost", 25}})));
        f.api.server.on("GET", "/api/stripe/payment-methods", Reply::json(200, obj({{"success", true}, {"paymentMethods", methods}})));
        f.api.server.on("POST", kAccept, Reply::json(200, obj({{"success", true}, {"shipping_payment_status", "pending"}})));
        f.api.server.on("POST", "/api/orders/5/send-invoice", Reply::json(200, obj({{"success", true}})));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionActiveView"));
        AuctionSection::acceptBid(sheet, bid(12, 25));
        auto* choice = f.find<ShippingPaymentChoiceSheet>("shippingPaymentChoiceSheet");
        QVERIFY(choice);
        QVERIFY(!f.findNow<QWidget>(f.window.get(), "auctionLoadingSheet"));
        if (path.isEmpty()) {
            QCOMPARE(choice->chosenMethod(), QStringLiteral("saved_card"));
            QCOMPARE(choice->selectedSaved()->value("id").toString(), QStringLiteral("pm_1"));
            QCOMPARE(choice->findChildren<QWidget*>("savedTile_saved_card").size(), 2);
        } else {
            // Nothing saved that is offered: a new card is chosen; an empty list is asked for again.
            QCOMPARE(choice->chosenMethod(), QStringLiteral("card"));
            QCOMPARE(f.count("GET", "/api/stripe/payment-methods"), methods.isEmpty() ? 2 : 1);
            QCOMPARE(button(choice, "choiceConfirmButton")->params().label, QStringLiteral("Pay $25.00"));
            click(child<QWidget>(choice, "option_" + path));
        }
        QCOMPARE(f.count("POST", kAccept), 0);
        click(button(choice, "choiceConfirmButton"));
        if (!entrySheet.isEmpty()) {
            QWidget* entry = f.find(entrySheet);
            QVERIFY(entry);
            click(button(entry, "entryPayButton"));
        }
        QTRY_COMPARE(f.count("POST", kAccept), 1);
        QTRY_COMPARE(f.count("POST", "/api/orders/5/send-invoice"), 1);
        QTRY_COMPARE(f.banner(), QStringLiteral("Invoice has been sent to your email"));
        QCOMPARE(sheet->shippingPaymentStatus.value_or(QString()), QStringLiteral("pending"));
    }

    void cardEntryFields() {
        AuctionFixture f;
        f.serveAuction(activeWith({bid(12, 1234.5)}));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        AuctionSection::showCardPaymentSheetForShipping(*sheet, false, bid(12, 1234.5), 1234.5);
        QWidget* entry = f.find("shippingCardSheet");
        QVERIFY(entry);
        QCOMPARE(button(entry, "entryPayButton")->params().label, QStringLiteral("Pay $1,234.50"));
        typeInto(entry, "cardNumberField", "42424242x424242421");
        QCOMPARE(child<QWidget>(entry, "cardNumberField")->findChild<QLineEdit*>()->text(), QStringLiteral("4242 4242 4242 4242"));
        typeInto(entry, "expiryField", "12265");
        QCOMPARE(child<QWidget>(entry, "expiryField")->findChild<QLineEdit*>()->text(), QStringLiteral("12/26"));
    }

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
        f.api.server.on("POST", kAccept, Reply::json(200, obj({{"success", true}})));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        const QHash<QString, NuvexTextController*> fields{{"name", sheet->businessNameController}, {"tax", sheet->taxIdController},
                                                          {"mail", sheet->emailController},       {"phone", sheet->phoneController},
                                                          {"street", sheet->streetController},     {"house", sheet->houseNumberController},
                                                          {"postal", sheet->postalCodeController}, {"city", sheet->cityController},
                                                          {"country", sheet->countryController}};
        for (const QString& key : filled)
            fields.value(key)->setText("x");
        AuctionSection::showBusinessInfoSheetForShipping(*sheet, bid(12, 480), false, "payment_30_days", 480);
        auto* net = f.find<ShippingNetPaymentSheet>("shippingNetPaymentSheet");
        QVERIFY(net);
        QStringList days;
        for (QLabel* l : net->findChildren<QLabel*>("penaltyDay"))
            days << l->text();
        QCOMPARE(days, QStringList({"Day 30", "Day 32", "Day 34"}));
        QVERIFY(!child<QLabel>(net, "overLimitText"));
        click(button(net, "netContinueButton"));
        QCOMPARE(net->currentPage(), 1);
        QVERIFY(child<QLabel>(net, "netTermsText")->text().contains("Payment due within 30 days"));
        click(button(net, "netSubmitButton"));
        if (bannerText.isEmpty()) {
            // Past the checks: the waits, then the acceptance; the details go nowhere.
            QTRY_COMPARE(f.count("POST", kAccept), 1);
            for (const auto& r : f.api.server.requests())
                QVERIFY(!r.body.contains("\"x\""));
        } else {
            QTRY_COMPARE(f.banner(), bannerText);
            QTest::qWait(60);
            QCOMPARE(f.count("POST", kAccept), 0);
            QCOMPARE(net->currentPage(), 1);
        }
    }

    void netTermsOverLimit() {
        AuctionFixture f;
        OrderDetailsModalState* sheet = f.open(movantaOrder());
        AuctionSection::showBusinessInfoSheetForShipping(*sheet, bid(12, 80000), false, "payment_60_days", 80000);
        auto* net = f.find<ShippingNetPaymentSheet>("shippingNetPaymentSheet");
        QVERIFY(net);
        QCOMPARE(child<QLabel>(net, "overLimitText")->text(), QStringLiteral("Over Limit: +$50.00 (1.0%)"));
        QCOMPARE(net->findChildren<QLabel*>("penaltyDay").first()->text(), QStringLiteral("Day 60"));
    }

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
        QTest::newRow("other failure") << obj({{"success", false}, {"error", "card_declined"}}) << "card_declined" << "pending";
    }
    void laterPayment() {
        QFETCH(QVariantMap, reply);
        QFETCH(QString, bannerText);
        QFETCH(QString, status);
        AuctionFixture f;
        f.serveAuction(obj({{"success", true},
                            {"auction", obj({{"status", "completed"}, {"winning_bid_id", 12}})},
                            {"bids", QVariantList{bid(12, 180)}},
                            {"incoterm", "DAP"},
                            {"buyer_pays_shipping", true},
                            {"shipping_payment_status", "pending"}}));
        f.api.server.on("GET", kInfo, Reply::json(200, obj({{"success", true}, {"buyer_pays_shipping", true}, {"shipping_cost", 180}, {"incoterm", "DAP"}})));
        f.api.server.on("GET", "/api/wallet/defaults", Reply::json(200, obj({{"default_payment_shipping", "card"}})));
        f.api.server.on("GET", "/api/stripe/payment-methods",
                        Reply::json(200, obj({{"success", true}, {"paymentMethods", QVariantList{obj({{"id", "pm_1"}, {"type", "card"}, {"brand", "visa"}, {"last4", "4242"}})}}})));
        f.api.server.on("POST", "/api/api/movanta/orders/5/pay-shipping", Reply::json(200, reply));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionCompletedView"));
        QTRY_VERIFY(button(sheet, "payDriverNowButton"));
        auto* row = child<odui::InfoRow>(sheet, "shippingStatusRow");
        QCOMPARE(row->title(), QStringLiteral("Shipping Payment Required"));
        QCOMPARE(row->subtitle(), QStringLiteral("$180.00  ·  DAP"));
        QCOMPARE(button(sheet, "payDriverNowButton")->params().label, QStringLiteral("Pay Driver Now $180.00"));
        click(button(sheet, "payDriverNowButton"));
        QWidget* picker = f.find("shippingPickerSheet");
        QVERIFY(picker);
        QCOMPARE(child<odui::InfoRow>(picker, "pickerMethodRow")->title(), QStringLiteral("visa ••4242"));
        click(button(picker, "pickerPayButton"));
        QTRY_COMPARE(f.banner(), bannerText);
        QVariantMap body;
        for (const auto& r : f.api.server.requests())
            if (r.method == "POST" && r.path.endsWith("/pay-shipping"))
                body = r.json().toMap();
        QCOMPARE(body, obj({{"payment_type", "card"}, {"seller_username", "sam"}}));
        QCOMPARE(sheet->shippingPaymentStatus.value_or(QString()), status);
        QTRY_VERIFY(!sheet->isChargingShipping);
        QCOMPARE(button(sheet, "payDriverNowButton") != nullptr, status == "pending");
    }

    void sellerSeesNoPayButton() {
        AuctionFixture f;
        ApiService::setAccessToken(tokenFor("sam"));
        f.serveAuction(obj({{"success", true},
                            {"auction", obj({{"status", "completed"}, {"winning_bid_id", 12}})},
                            {"bids", QVariantList{bid(12, 180)}},
                            {"shipping_payment_status", "pending"}}));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_VERIFY(child<odui::InfoRow>(sheet, "shippingStatusRow"));
        QVERIFY(!button(sheet, "payDriverNowButton"));
    }

    void assistantPick() {
        AuctionFixture f;
        f.serveAuction(activeWith({bid(12, 90)}));
        f.api.server.on("GET", api("/orders/5/auction/ai-pick"),
                        Reply::json(200, obj({{"success", true}, {"best_bid", obj({{"id", 12}, {"bid_amount", "12.5"}, {"ai_score", 87.5}})}})));
        f.api.server.on("GET", kInfo, Reply::json(200, obj({{"success", false}})));
        f.api.server.on("POST", kAccept, Reply::json(200, obj({{"success", true}})));
        OrderDetailsModalState* sheet = f.openLoaded(movantaOrder());
        QTRY_COMPARE(AuctionFixture::viewName(sheet), QStringLiteral("auctionActiveView"));
        QVERIFY(!button(sheet, "zentoPickButton"));
        sheet->zentoPickEnabled = true;
        sheet->rebuild();
        click(button(sheet, "zentoPickButton"));
        QWidget* pick = f.find("zentoRecommendationSheet");
        QVERIFY(pick);
        QVERIFY(sheet->isRunningZentoPick);
        QCOMPARE(child<QLabel>(pick, "zentoDriverName")->text(), QStringLiteral("Driver"));
        QCOMPARE(child<QLabel>(pick, "zentoPrice")->text(), QStringLiteral("$12.50"));
        QCOMPARE(child<QWidget>(pick, "zentoScore")->findChild<QLabel*>()->text(), QStringLiteral("Score: 87.5"));
        click(button(pick, "zentoAcceptButton"));
        QTRY_COMPARE(f.count("POST", kAccept), 1);
        QVERIFY(!sheet->isRunningZentoPick);
    }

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
        AuctionSection::runZentoAiPick(sheet, false);
        QTRY_COMPARE(f.banner(), bannerText);
        QTRY_VERIFY(!sheet->isRunningZentoPick);
    }
};

QTEST_MAIN(TestAuctionAccept)
#include "tst_auction_accept.moc"
