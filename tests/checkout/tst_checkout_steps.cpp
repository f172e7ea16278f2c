// The checkout's opening loads, step 1 (item cards, summary, group card, address sheet), the move
// to the payment step, the group approval path and the cart clean-up.

#include <QAccessible>
#include <QTest>

#include "checkout_test_support.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_switch.h"
#include "l10n/app_localizations.h"

using namespace checkouttest;


class TestCheckoutSteps : public QObject {
    Q_OBJECT

private slots:
    // One product request per product, the main address is the first whose isSelected is the
    // number 1, the holder is the trimmed user name, the first group is kept.
    void loadsEverythingOnOpening() {
        CheckoutFixture f;
        f.serveAddresses({address(1, "Main St 5, Boston", "USA", true), address(2, "Hauptstr. 5, Berlin", "Germany", 1)});
        f.serveGroups({obj({{"id", 4}, {"name", "Farm co-op"}}), obj({{"id", 5}, {"name", "Second"}})});
        f.serveProduct(12, obj({{"name", "Honey"}, {"price", 5}}));
        CheckoutModalState* c = f.open(f.params({line(12, 1, 5, "Honey"), line(12, 2, 5, "Honey"), line(13, 1, 3, "Loose")}, 18));
        QVERIFY(c);
        QCOMPARE(f.productRequests(), 2);
        QVERIFY(c->productDetails.contains(QStringLiteral("12")));
        QCOMPARE(c->selectedAddresses.size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(int(c->selectedAddresses.value(i)->id.value.value_or(0)), 2);
        QCOMPARE(c->selectedShippingTypes.value(2), QStringLiteral("movanta"));
        QCOMPARE(c->cardholderNameController->text(), QStringLiteral("Mia Farmer"));
        QVERIFY(c->userGroup);
        QCOMPARE(c->userGroup->name, QStringLiteral("Farm co-op"));
        QCOMPARE(labelText(c, "checkoutGroupMeta"), QStringLiteral("0 members · Member"));
        QCOMPARE(f.banner(), QString());
    }

    void mainAddressChoice_data() {
        QTest::addColumn<QVariant>("firstFlag");
        QTest::addColumn<QVariant>("secondFlag");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("none selected") << QVariant(0) << QVariant(0) << qint64(1);
        QTest::newRow("true does not count") << QVariant(0) << QVariant(true) << qint64(1);
        QTest::newRow("second is 1") << QVariant(0) << QVariant(1) << qint64(2);
    }
    void mainAddressChoice() {
        QFETCH(QVariant, firstFlag);
        QFETCH(QVariant, secondFlag);
        QFETCH(qint64, expected);
        CheckoutFixture f;
        f.serveAddresses({address(1, "A st 1", "USA", firstFlag), address(2, "B st 2", "USA", secondFlag)});
        CheckoutModalState* c = f.open(f.params({line(1, 1, 2, "One")}, 2));
        QVERIFY(c);
        QCOMPARE(c->selectedAddresses.value(0)->id.value.value_or(0), expected);
    }

    // Addresses that did not load are said so where they would be, with a retry that loads them;
    // never "No addresses available", which only an empty address book shows.
    void failedAddressLoadSaysSoWithARetry_data() {
        QTest::addColumn<int>("status");   // 0: the connection drops
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        QTest::newRow("500 with the server's message") << 500 << QByteArray(R"({"message":"Warehouse offline"})")
                                                       << "Error loading addresses: Warehouse offline";
        QTest::newRow("500 without a body") << 500 << QByteArray()
                                            << "Error loading addresses: An error occurred. Please try again.";
        QTest::newRow("refused in a 200") << 200 << QByteArray(R"({"success":false,"message":"Address service paused"})")
                                          << "Error loading addresses: Address service paused";
        QTest::newRow("network failure") << 0 << QByteArray() << "Error loading addresses: The Granivo server cannot be reached. Check your connection and try again.";
    }
    void failedAddressLoadSaysSoWithARetry() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        CheckoutFixture f;
        f.api.server.on("GET", api("/addresses"),
                        status == 0 ? FakeHttpServer::Reply::dropConnection()
                                    : FakeHttpServer::Reply::raw(status, body, "application/json"));
        CheckoutModalState* c = f.open(f.params({line(1, 1, 2, "One")}, 2));
        QVERIFY(c);
        QCOMPARE(labelText(c, "checkoutAddressesFailed"), shown);
        QVERIFY(labelText(c, "checkoutNoAddresses").isEmpty());
        QVERIFY(!c->selectedAddresses.value(0));
        auto* retry = c->findChild<NuvexButton*>("checkoutAddressesRetry");
        QVERIFY(retry);
        QCOMPARE(retry->params().label, QStringLiteral("Try Again"));
        f.serveAddresses({address(1, "Main St 5, Boston", "USA")});
        click(retry);
        QTRY_VERIFY_WITH_TIMEOUT(c->selectedAddresses.value(0).has_value(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!c->isLoadingAddresses, 5000);
        QVERIFY(!c->addressesLoadFailure);
        QVERIFY(labelText(c, "checkoutAddressesFailed").isEmpty());
        QCOMPARE(int(c->selectedAddresses.value(0)->id.value.value_or(0)), 1);
    }

    // No addresses, no user, no group: nothing selected, nothing prefilled, and the main button
    // refuses to go on every time.
    void emptyAccountCannotLeaveStepOne() {
        CheckoutFixture f;
        f.serveAddresses({});
        CheckoutModalState* c = f.open(f.params({line(1, 1, 2, "One")}, 2, "en", std::nullopt));
        QVERIFY(c);
        QVERIFY(!c->selectedAddresses.value(0));
        QVERIFY(c->cardholderNameController->text().isEmpty());
        QVERIFY(!c->userGroup);
        QVERIFY(!c->findChild<QWidget*>("checkoutGroupCard"));
        QCOMPARE(labelText(c, "checkoutNoAddresses"), QStringLiteral("No addresses available. Please add one."));
        QVERIFY(!c->backButton());
        for (int press = 0; press < 2; ++press) {
            TopNotification::resetForTesting();
            click(c->mainButton());
            QVERIFY(f.waitForBanner());
            QCOMPARE(f.banner(), QStringLiteral("Please select delivery address for all items"));
        }
        QCOMPARE(c->currentStep, 0);
        QCOMPARE(f.requests("GET", "/groups"), 1);   // no approval check was made
    }

    // Continue pressed while the addresses are still on their way neither refuses ("Please select
    // delivery address") nor goes on without them: the button is busy until they come, then the
    // press goes on. A load that fails keeps step 1 with its notice where the addresses would be.
    void continueWhileAddressesLoadWaitsForThem_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("stepAfter");
        QTest::newRow("addresses come") << 200 << 1;
        QTest::newRow("address load fails") << 500 << 0;
    }
    void continueWhileAddressesLoadWaitsForThem() {
        QFETCH(int, status);
        QFETCH(int, stepAfter);
        CheckoutFixture f;
        const QByteArray body = status == 200
            ? QByteArray("{\"success\":true,\"addresses\":[{\"id\":1,\"address\":\"Main St 5, Boston\",\"country\":\"USA\",\"isSelected\":1}]}")
            : QByteArray("{\"message\":\"Warehouse offline\"}");
        f.api.server.on("GET", api("/addresses"), FakeHttpServer::Reply::raw(status, body, "application/json").held());
        [](QCoro::Task<toolkit::PageResult> t) -> QCoro::Task<void> { co_await std::move(t); }(
            CheckoutModal::open(f.page, f.params({line(1, 1, 2, "One")}, 2)));
        CheckoutModalState* c = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (c = f.window->findChild<CheckoutModalState*>()) != nullptr; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return f.api.server.heldCount() == 1; }, 5000));
        QVERIFY(c->isLoadingAddresses);
        // The button says what it waits for before and after the press.
        QCOMPARE(c->mainButton()->params().label, QStringLiteral("Loading addresses…"));
        QTest::qWait(50);
        TopNotification::resetForTesting();
        click(c->mainButton());
        QTest::qWait(50);
        QCOMPARE(f.banner(), QString());
        QCOMPARE(c->currentStep, 0);
        QVERIFY(c->mainButton()->params().isLoading);
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(c->mainButton());
        QVERIFY(button);
        QVERIFY(button->state().busy);
        QCOMPARE(button->text(QAccessible::Name), QStringLiteral("Loading addresses…"));
        f.api.server.releaseHeld();
        QTRY_VERIFY_WITH_TIMEOUT(!c->isLoadingAddresses, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(c->currentStep, stepAfter, 5000);
        QTest::qWait(50);
        QCOMPARE(f.banner(), QString());
        QVERIFY(!c->mainButton()->params().isLoading);
        QVERIFY(c->mainButton()->params().label != QStringLiteral("Loading addresses…"));
        if (stepAfter == 0) {
            QCOMPARE(labelText(c, "checkoutAddressesFailed"), QStringLiteral("Error loading addresses: Warehouse offline"));
        } else {
            QCOMPARE(int(c->selectedAddresses.value(0)->id.value.value_or(0)), 1);
        }
    }

    // Step 1 → 2 through the approval check (no group needs it), labels and Back follow the step.
    void movesToPaymentAndBack() {
        CheckoutFixture f;
        CheckoutModalState* c = f.open(f.params({line(1, 1, 2, "One")}, 2));
        QVERIFY(c);
        QCOMPARE(c->mainButton()->params().label, QStringLiteral("Continue to Payment"));
        click(c->mainButton());
        QVERIFY(QTest::qWaitFor([&] { return c->currentStep == 1; }, 5000));
        QCOMPARE(f.requests("GET", "/groups"), 2);
        QCOMPARE(c->mainButton()->params().label, QStringLiteral("Complete Order"));
        QVERIFY(c->backButton());
        click(c->backButton());
        QCOMPARE(c->currentStep, 0);
        QVERIFY(!c->backButton());
    }

    // The open checkout follows the language and the display settings the moment they change: its
    // heading, its tab's title, the steps' texts and the amounts; the step and what was typed stay.
    void sheetFollowsTheDisplaySettings_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("numberFormat");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("total");
        QTest::newRow("products, German and euros") << 0 << "de" << "de" << "eur" << "Kasse" << "€17,00";
        QTest::newRow("payment, German and euros") << 1 << "de" << "de" << "eur" << "Kasse" << "€17,00";
        QTest::newRow("payment, German digits") << 1 << "en" << "de" << "usd" << "Checkout" << "$20,00";
    }
    void sheetFollowsTheDisplaySettings() {
        QFETCH(int, step);
        QFETCH(QString, language);
        QFETCH(QString, numberFormat);
        QFETCH(QString, currency);
        QFETCH(QString, tab);
        QFETCH(QString, total);
        CheckoutFixture f;
        DisplaySettings& settings = f.state->display;
        const auto dollars = hometest::inDollars(settings);
        CheckoutModalState* c = f.open(f.params({line(1, 2, "10", "One")}, 20));
        QVERIFY(c);
        c->goToStep(step);
        c->cardholderNameController->setText(QStringLiteral("Mia Farmer"));
        QTRY_COMPARE(hometest::tabTitleOf(c), QStringLiteral("Checkout"));
        QCOMPARE(labelText(c, step == 0 ? "checkoutSummaryTotal" : "checkoutChargeTotal"), step == 0 ? QStringLiteral("$20.00") : QStringLiteral("Total: $20.00"));

        const auto english = hometest::showLanguage(language);
        settings.setNumberFormat(numberFormat);
        settings.setCurrency(currency);
        const AppLocalizations l10n{AppLocale(language)};
        QTRY_COMPARE(hometest::tabTitleOf(c), tab);
        QTRY_COMPARE(labelText(c, step == 0 ? "checkoutSummaryTotal" : "checkoutChargeTotal"),
                     step == 0 ? total : l10n.totalWithAmount(total));
        QCOMPARE(labelText(c, "checkoutTitle"), tab);
        QCOMPARE(labelTexts(c, "checkoutStepLabel"), QStringList({l10n.productInfo(), l10n.payment()}));
        QCOMPARE(c->mainButton()->params().label, step == 0 ? l10n.continueToPayment() : l10n.completeOrder());
        QCOMPARE(c->currentStep, step);
        QCOMPARE(c->cardholderNameController->text(), QStringLiteral("Mia Farmer"));
    }

    // Summary rows read the comma quantity, the variant price (else the line's) and the shipping;
    // subtotal and total are the rows' sum, the figure that is charged; the item card reads the
    // quantity with the same reader. Quantities take the number format's marks, as amounts do,
    // and name their unit.
    void orderSummary() {
        CheckoutFixture f;
        f.serveProduct(7, obj({{"name", "Apples"}, {"shippingCosts", R"({"movanta": 2})"},
                               {"variants", QVariantList{obj({{"title", "Small"}, {"price", 0}}),
                                                         obj({{"title", "Large"}, {"price", 4}})}}}));
        f.serveProduct(8, obj({{"name", "Pears"}}));
        CheckoutModalState* c = f.open(f.params({line(7, "1,5", 3, "Apples - Large", 1), line(7, "2", 3, "Apples - Small", 0),
                                                 line(8, 1, "2.5", "Pears")},
                                                20.5, "de"));
        QVERIFY(c);
        QCOMPARE(labelTexts(c, "checkoutSummaryLineLabel"),
                 QStringList({"1,50 kg Apples - Large", "2,00 kg Apples - Small", "1,00 kg Pears"}));
        QCOMPARE(labelTexts(c, "checkoutSummaryLine"), QStringList({"$6,00", "$6,00", "$2,50"}));
        QCOMPARE(labelText(c, "checkoutSummarySubtotal"), QStringLiteral("$14,50"));
        // The delivery service's shipping, (1.5 + 2) × 2, is an estimate: shown apart, never charged
        // here, since the driver's price is charged once a driver is chosen.
        QCOMPARE(c->shippingCost(), Money());
        QCOMPARE(labelText(c, "checkoutSummaryShipping"), QString());
        QCOMPARE(labelText(c, "checkoutSummaryShippingEstimate"), QStringLiteral("$7,00"));
        QCOMPARE(labelText(c, "checkoutSummaryTotal"), QStringLiteral("$14,50"));
        QCOMPARE(c->checkoutTotal(), Money::fromMinor(1450));
        QCOMPARE(labelText(c->findChild<QWidget*>("checkoutItem0"), "checkoutItemQuantity"), QStringLiteral("Quantity: 1,50 kg"));
        QCOMPARE(labelText(c->findChild<QWidget*>("checkoutItem0"), "checkoutItemShipping"), QStringLiteral("$3,00"));
        QCOMPARE(labelText(c->findChild<QWidget*>("checkoutItem0"), "checkoutItemTitle"), QStringLiteral("Apples - Large"));
    }

    void noShippingNoRow() {
        CheckoutFixture f;
        CheckoutModalState* c = f.open(f.params({line(1, 2, 3, "One")}, 6));
        QVERIFY(c);
        QCOMPARE(labelText(c, "checkoutSummaryShipping"), QString());
        QCOMPARE(labelText(c, "checkoutSummaryTotal"), QStringLiteral("$6.00"));
    }

    // The cleaning certificate shows its fee for information only.
    void cleaningCertificate() {
        CheckoutFixture f;
        f.serveProduct(3, obj({{"name", "Wheat"}, {"price", 10}, {"offers_cleaning_certificate", 1},
                               {"cleaning_certificate_fee", 25}, {"incoterm", "fob"}}));
        CheckoutModalState* c = f.open(f.params({line(3, 2, 10, "Wheat")}, 20));
        QVERIFY(c);
        QCOMPARE(labelText(c, "checkoutCleaningInfo"), QStringLiteral("Optional cleaning certificate (+$25.00)"));
        QCOMPARE(labelText(c, "checkoutIncoterm"), QStringLiteral("FOB"));
        auto* toggle = c->findChild<NuvexSwitch*>("checkoutCleaningSwitch");
        QVERIFY(toggle);
        click(toggle);
        QVERIFY(c->selectedCleaningCertificates.value(0));
        QCOMPARE(labelText(c, "checkoutCleaningFee"), QStringLiteral("Additional fee: $25.00"));
        QCOMPARE(labelText(c, "checkoutItemTotal"), QStringLiteral("$20.00"));
        QCOMPARE(labelText(c, "checkoutSummaryTotal"), QStringLiteral("$20.00"));
    }

    // The address sheet changes only the line it was opened for.
    void addressSheetChangesOneLine() {
        CheckoutFixture f;
        CheckoutModalState* c = f.open(f.params({line(1, 1, 1, "A"), line(2, 1, 1, "B"), line(3, 1, 1, "C")}, 3));
        QVERIFY(c);
        tapTile(c->findChild<QWidget*>("checkoutAddressRow1"));
        QWidget* sheet = f.waitFor<QWidget>("checkoutAddressSheet");
        QVERIFY(sheet);
        auto* second = sheet->findChild<NuvexListTile*>("checkoutAddressOption1");
        QVERIFY(second);
        QCOMPARE(second->titleLabel()->text(), QStringLiteral("Hauptstr. 5, Berlin, Germany"));
        // The line's address is the checked option, the others are not.
        for (int i = 0; i < 2; ++i) {
            auto* option = sheet->findChild<NuvexListTile*>(QStringLiteral("checkoutAddressOption%1").arg(i));
            QVERIFY(option && option->hoverable());
            QAccessibleInterface* control = QAccessible::queryAccessibleInterface(option->hoverable());
            QCOMPARE(control->role(), QAccessible::RadioButton);
            QCOMPARE(bool(control->state().checked), i == 0);
        }
        tapTile(second);
        QCOMPARE(int(c->selectedAddresses.value(1)->id.value.value_or(0)), 2);
        QCOMPARE(int(c->selectedAddresses.value(0)->id.value.value_or(0)), 1);
        QCOMPARE(int(c->selectedAddresses.value(2)->id.value.value_or(0)), 1);
        QVERIFY(QTest::qWaitFor([&] { return !f.window->findChild<QWidget*>("checkoutAddressSheet"); }, 5000));
    }

    // Cancelling the approval dialog closes the checkout; nothing is created.
    void approvalCancelled() {
        CheckoutFixture f;
        f.serveGroups({obj({{"id", 4}, {"name", "First"}}), obj({{"id", 9}, {"name", "Buyers"}, {"i_require_approval", 1}})});
        CheckoutModalState* c = f.open(f.params({line(1, 2, 3, "One")}, 6));
        QVERIFY(c);
        QPointer<CheckoutModalState> guard(c);
        click(c->mainButton());
        QWidget* dialog = f.waitFor<QWidget>("checkoutApprovalDialog");
        QVERIFY(dialog);
        QCOMPARE(labelText(dialog, "checkoutApprovalSentence"),
                 QStringLiteral("As a member of \"Buyers\", you need approval from the group owner for this purchase."));
        QCOMPARE(labelText(dialog, "checkoutApprovalValue"), QStringLiteral("$6.00"));
        QCOMPARE(labelText(dialog, "checkoutApprovalCount"), QStringLiteral("1 item"));
        click(dialog->findChild<NuvexButton*>("checkoutApprovalCancel"));
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, 5000));
        QCOMPARE(f.requests("POST", "/orders/create"), 0);
        QCOMPARE(f.requests("POST", "/groups/9/approvals"), 0);
        QCOMPARE(f.spy->orderComplete, 0);
    }

    // The dialog's sentence is the buyer's language, with the group's name as the group wrote it.
    void approvalSentenceInTheLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("German") << "de"
                                << "Als Mitglied von \"Einkauf Süd\" benötigen Sie für diesen Kauf die Genehmigung des Gruppeninhabers.";
        QTest::newRow("Greek") << "el"
                               << "Ως μέλος της ομάδας \"Einkauf Süd\", χρειάζεστε έγκριση από τον κάτοχο της ομάδας για αυτή την αγορά.";
    }
    void approvalSentenceInTheLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, sentence);
        AppLocalizations::setCurrentLocale(AppLocale(language));
        const auto english = qScopeGuard([] { AppLocalizations::setCurrentLocale(AppLocale(QStringLiteral("en"))); });
        CheckoutFixture f;
        f.serveGroups({obj({{"id", 9}, {"name", "Einkauf Süd"}, {"i_require_approval", 1}})});
        CheckoutModalState* c = f.open(f.params({line(1, 2, 3, "One")}, 6));
        QVERIFY(c);
        click(c->mainButton());
        QWidget* dialog = f.waitFor<QWidget>("checkoutApprovalDialog");
        QVERIFY(dialog);
        QCOMPARE(labelText(dialog, "checkoutApprovalSentence"), sentence);
        click(dialog->findChild<NuvexButton*>("checkoutApprovalCancel"));
    }

    // Sending the request: one approval order per line with the checkout's one shipping figure,
    // the request with the same figures, the clean-up of the cart, the home page told, the
    // checkout closed, and the request's own banner last (not the home page's order notice).
    void approvalSent() {
        CheckoutFixture f;
        f.serveGroups({obj({{"id", 9}, {"name", "Buyers"}, {"i_require_approval", true}})});
        f.serveProduct(1, obj({{"name", "Oats"}, {"movanta_shipping_cost", "20"}, {"shippingCosts", R"({"movanta": 2})"},
                               {"unit", "t"}}));
        f.api.server.on("POST", api("/groups/9/approvals"), Reply::json(200, obj({{"success", true}})));
        f.api.server.on("DELETE", api("/cart/remove/1"), Reply::json(200, obj({{"success", true}})));
        f.api.server.on("DELETE", api("/cart/remove/2"), Reply::json(200, obj({{"success", true}})));
        f.enqueueOrders({"71", "72"});
        cart::CartLine oats = line(1, 3, "4", "Oats");
        oats.unit = QStringLiteral("t");
        CheckoutModal p = f.params({oats, line(2, "1,5", 2, "Rye", 2), line(1, 1, 4, "Oats")}, 15);
        QPointer<QWidget> window(f.window.get());
        std::function<void()> count = p.onOrderComplete;
        p.onOrderComplete = [count, window] {
            count();
            TopNotification::success(window, QStringLiteral("Order placed successfully!"));   // as the home page does
        };
        CheckoutModalState* c = f.open(std::move(p));
        QVERIFY(c);
        QPointer<CheckoutModalState> guard(c);
        click(c->mainButton());
        QWidget* dialog = f.waitFor<QWidget>("checkoutApprovalDialog");
        QVERIFY(dialog);
        QCOMPARE(labelText(dialog, "checkoutApprovalCount"), QStringLiteral("3 items"));
        click(dialog->findChild<NuvexButton*>("checkoutApprovalSend"));
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, 5000));
        const QList<Request> orders = f.bodiesOf("POST", "/orders/create");
        QCOMPARE(orders.size(), 3);
        const QVariantMap first = orders[0].jsonObject();
        // The delivery service's 3 × 2 is an estimate, charged as the driver's price later: not in the order.
        QCOMPARE(first.value("shippingCost").toDouble(), 0.0);
        QCOMPARE(first.value("totalAmount").toDouble(), 12.0);
        QCOMPARE(first.value("status").toString(), QStringLiteral("approval_requested"));
        QCOMPARE(first.value("payment_method_type").toString(), QStringLiteral("approval_request"));
        QCOMPARE(first.value("movanta").toLongLong(), 1);
        QCOMPARE(first.value("groupId").toLongLong(), 9);
        QVERIFY(first.value("paymentIntentId").isNull());
        const QVariantMap item = first.value("items").toList().first().toMap();
        QCOMPARE(item.value("unit").toString(), QStringLiteral("t"));
        QCOMPARE(item.value("seller_username").toString(), QStringLiteral("joe"));
        QCOMPARE(orders[1].jsonObject().value("productSubtotal").toDouble(), 3.0);
        const QList<Request> approvals = f.bodiesOf("POST", "/groups/9/approvals");
        QCOMPARE(approvals.size(), 1);
        const QVariantMap request = approvals[0].jsonObject();
        QCOMPARE(request.value("shipping_cost").toDouble(), 0.0);   // the orders' charged shipping
        double ordersSum = 0;
        for (const Request& r : orders)
            ordersSum += r.jsonObject().value("totalAmount").toDouble();
        QCOMPARE(request.value("total_amount").toDouble(), ordersSum);   // 12 + 3 + 4
        QCOMPARE(ordersSum, 19.0);
        QCOMPARE(request.value("cart_items").toList().size(), 3);
        QCOMPARE(request.value("cart_items").toList()[1].toMap().value("quantity").toDouble(), 1.5);
        QCOMPARE(request.value("shipping_address").toMap().value("id").toLongLong(), 1);
        // Two distinct pairs: 1:0 once, 2:2.
        QCOMPARE(f.requests("DELETE", "/cart/remove/1"), 1);
        QCOMPARE(f.bodiesOf("DELETE", "/cart/remove/2").value(0).query, QStringLiteral("variantIdx=2"));
        QCOMPARE(f.banner(), QStringLiteral("Orders saved & approval request sent! 📤"));
        QCOMPARE(f.spy->orderComplete, 1);
    }

    // A line without address inside the approval path: the error with its full text, no request,
    // the checkout stays on step 1.
    void approvalWithoutAddress() {
        CheckoutFixture f;
        f.serveGroups({obj({{"id", 9}, {"name", "Buyers"}, {"i_require_approval", 1}})});
        CheckoutModalState* c = f.open(f.params({line(1, 1, 3, "One"), line(2, 1, 3, "Two")}, 6));
        QVERIFY(c);
        c->selectedAddresses[1] = std::nullopt;
        // The payment step's own button runs the same check first.
        c->goToStep(1);
        c->selectedPaymentMethod = QStringLiteral("wallet");
        click(c->mainButton());
        QWidget* dialog = f.waitFor<QWidget>("checkoutApprovalDialog");
        QVERIFY(dialog);
        click(dialog->findChild<NuvexButton*>("checkoutApprovalSend"));
        QVERIFY(f.waitForBanner("Error saving order"));
        QCOMPARE(f.banner(), "Error saving order: " + AppLocalizations().pleaseSelectDeliveryAddressForAllItems());
        QCOMPARE(f.requests("POST", "/orders/create"), 1);
        QCOMPARE(f.requests("POST", "/groups/9/approvals"), 0);
        QCOMPARE(f.requests("POST", "/wallet/pay"), 0);
        QVERIFY(c->isShown());
    }

    // The group check cannot be made: nothing is bought (no step 2, no order, no payment), the
    // buyer is told and may try again; the next press that can read the groups goes on.
    void groupCheckFailsClosed_data() {
        const QString refused = QStringLiteral("Your purchasing group's approval rules could not be checked, so nothing was bought");
        const QString general = refused + QStringLiteral(". Please try again.");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("shown");
        QTest::newRow("500 with a sentence") << Reply::json(500, obj({{"success", false}, {"message", "Warehouse offline"}}))
                                             << refused + ": Warehouse offline";
        // A refusal with nothing to read is no network failure: the screen's own words alone.
        QTest::newRow("500 without body") << Reply::raw(500, QByteArray()) << general;
        QTest::newRow("cut-off reply") << Reply::raw(200, R"({"success":true,"groups":[]})", "application/json").cutAfterBytes(9)
                                       << refused + ": " + AppLocalizations().serverCannotBeReached();
        QTest::newRow("no success") << Reply::json(200, obj({{"success", false}})) << general;
        QTest::newRow("no success with a sentence") << Reply::json(200, obj({{"success", false}, {"message", "Groups are paused"}}))
                                                    << refused + ": Groups are paused";
        QTest::newRow("groups not a list") << Reply::json(200, obj({{"success", true}, {"groups", "nine"}})) << general;
    }
    void groupCheckFailsClosed() {
        QFETCH(Reply, reply);
        QFETCH(QString, shown);
        CheckoutFixture f;
        f.serveGroups({obj({{"id", 9}, {"name", "Buyers"}, {"i_require_approval", 1}})});
        f.api.server.on("POST", api("/wallet/pay"), Reply::json(200, obj({{"success", true}})));
        CheckoutModalState* c = f.open(f.params({line(1, 1, 3, "One")}, 3));
        QVERIFY(c);
        f.api.server.on("GET", api("/groups"), reply);
        const QString refused = shown;
        click(c->mainButton());
        QVERIFY(f.waitForBanner());
        QCOMPARE(f.banner(), refused);
        QCOMPARE(c->currentStep, 0);
        // The payment step's own button checks the same way.
        TopNotification::resetForTesting();
        c->goToStep(1);
        c->selectPaymentOption(QStringLiteral("wallet"));
        click(c->mainButton());
        QVERIFY(f.waitForBanner());
        QCOMPARE(f.banner(), refused);
        QCOMPARE(f.requests("POST", "/wallet/pay"), 0);
        QCOMPARE(f.requests("POST", "/orders/create"), 0);
        QVERIFY(!f.window->findChild<QWidget*>("checkoutApprovalDialog"));
        // Readable again: the approval path takes over.
        f.serveGroups({obj({{"id", 9}, {"name", "Buyers"}, {"i_require_approval", 1}})});
        QTRY_VERIFY_WITH_TIMEOUT(!c->isProcessing, 5000);
        click(c->mainButton());
        QVERIFY(f.waitFor<QWidget>("checkoutApprovalDialog"));
        QCOMPARE(f.requests("POST", "/wallet/pay"), 0);
    }

    // The approval request fails after its orders were made. They are closed again, so that none
    // waits for a request nobody got, and the buyer is told nothing was saved; the retry makes them
    // anew. Where closing fails too, they are kept and the retry sends the request again without
    // making them twice.
    void approvalRequestFails_data() {
        QTest::addColumn<bool>("closable");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<int>("ordersMade");
        QTest::newRow("orders closed again")
            << true << "The approval request could not be sent, so nothing was saved. Please try again." << 4;
        QTest::newRow("orders cannot be closed") << false << "Error sending request: Try later" << 2;
    }
    void approvalRequestFails() {
        QFETCH(bool, closable);
        QFETCH(QString, notice);
        QFETCH(int, ordersMade);
        CheckoutFixture f;
        f.serveGroups({obj({{"id", 9}, {"name", "Buyers"}, {"i_require_approval", 1}})});
        f.api.server.enqueue("POST", api("/groups/9/approvals"), Reply::json(500, obj({{"success", false}, {"message", "Try later"}})));
        f.api.server.on("POST", api("/groups/9/approvals"), Reply::json(200, obj({{"success", true}})));
        for (const char* id : {"71", "72"})
            f.api.server.on("DELETE", api(QStringLiteral("/orders/%1").arg(QLatin1String(id))),
                            closable ? Reply::json(200, obj({{"success", true}})) : Reply::json(500, obj({{"message", "down"}})));
        f.enqueueOrders({"71", "72", "73", "74"});
        CheckoutModalState* c = f.open(f.params({line(1, 1, 3, "One"), line(2, 1, 3, "Two")}, 6));
        QVERIFY(c);
        QPointer<CheckoutModalState> guard(c);
        click(c->mainButton());
        QWidget* dialog = f.waitFor<QWidget>("checkoutApprovalDialog");
        QVERIFY(dialog);
        click(dialog->findChild<NuvexButton*>("checkoutApprovalSend"));
        QVERIFY(f.waitForBanner(notice.left(10)));
        QCOMPARE(f.banner(), notice);
        QCOMPARE(f.requests("POST", "/orders/create"), 2);
        QCOMPARE(f.requests("DELETE", "/orders/71") + f.requests("DELETE", "/orders/72"), 2);
        QVERIFY(c->isShown());
        TopNotification::resetForTesting();
        QVERIFY(QTest::qWaitFor([&] { return !f.window->findChild<QWidget*>("checkoutApprovalDialog"); }, 5000));
        click(c->mainButton());
        dialog = f.waitFor<QWidget>("checkoutApprovalDialog");
        QVERIFY(dialog);
        click(dialog->findChild<NuvexButton*>("checkoutApprovalSend"));
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, 5000));
        QCOMPARE(f.requests("POST", "/orders/create"), ordersMade);
        QCOMPARE(f.requests("POST", "/groups/9/approvals"), 2);
    }

    // A line whose quantity cannot be read is refused with a message before anything is sent,
    // on both steps; it is never bought as 1.
    void unreadableQuantityRefused() {
        CheckoutFixture f;
        f.api.server.on("POST", api("/wallet/pay"), Reply::json(200, obj({{"success", true}})));
        CheckoutModalState* c = f.open(f.params({line(1, "two", 3, "Honey"), line(2, 1, 3, "Two")}, 6));
        QVERIFY(c);
        const QString refused = QStringLiteral("The quantity of Honey cannot be read. Change it in the cart and try again.");
        QCOMPARE(labelText(c->findChild<QWidget*>("checkoutItem0"), "checkoutItemQuantity"), refused);
        QCOMPARE(labelTexts(c, "checkoutSummaryLineLabel").value(0), QStringLiteral("? Honey"));
        QCOMPARE(labelText(c, "checkoutSummaryTotal"), QStringLiteral("$3.00"));
        c->goToStep(1);
        c->selectPaymentOption(QStringLiteral("wallet"));
        click(c->mainButton());
        QVERIFY(f.waitForBanner());
        QCOMPARE(f.banner(), refused);
        QCOMPARE(f.requests("POST", "/wallet/pay"), 0);
        QCOMPARE(f.requests("POST", "/orders/create"), 0);
    }

    // The delivery-term chip always shows its whole code; the address row names its country once.
    void incotermChipAndAddressCountry() {
        CheckoutFixture f;
        f.serveProduct(3, obj({{"name", "Wheat"}, {"price", 10}, {"incoterm", "fob"}}));
        CheckoutModalState* c = f.open(f.params({line(3, 2, 10, "Wheat")}, 20));
        QVERIFY(c);
        f.window->resize(360, f.window->height());
        QTest::qWait(30);
        auto* chip = c->findChild<QLabel*>("checkoutIncoterm");
        QVERIFY(chip);
        QCOMPARE(chip->text(), QStringLiteral("FOB"));
        QTRY_VERIFY_WITH_TIMEOUT(chip->isVisible(), 5000);
        QVERIFY2(chip->width() >= chip->fontMetrics().horizontalAdvance(QStringLiteral("FOB")) + 16,
                 qPrintable(QString::number(chip->width())));
        auto* row = qobject_cast<NuvexListTile*>(c->findChild<QWidget*>("checkoutAddressRow0"));
        QVERIFY(row);
        QCOMPARE(row->titleLabel()->text(), QStringLiteral("Main St 5, Boston, USA"));
        QVERIFY(!row->subtitleLabel() || row->subtitleLabel()->text().isEmpty() || !row->subtitleLabel()->isVisibleTo(row));
    }

    // A removal that fails does not stop the clean-up.
    void cleanUpSkipsAndContinues() {
        CheckoutFixture f;
        f.api.server.on("DELETE", api("/cart/remove/4"), Reply::json(500, obj({{"message", "down"}})));
        f.api.server.on("DELETE", api("/cart/remove/5"), Reply::json(200, obj({{"success", true}})));
        CheckoutModalState* c = f.open(f.params({line(4, 1, 1, "Y"), line(5, 1, 1, "Z")}, 2));
        QVERIFY(c);
        apitest::await(c->removePurchasedItemsFromCart());
        QCOMPARE(f.requests("DELETE", "/cart/remove/4"), 1);
        QCOMPARE(f.requests("DELETE", "/cart/remove/5"), 1);
        int removals = 0;
        for (const auto& r : f.api.server.requests())
            removals += r.method == "DELETE";
        QCOMPARE(removals, 2);
    }

    // A checkout closed before its replies arrive changes nothing and shows nothing.
    void closedBeforeReplies() {
        CheckoutFixture f;
        f.api.server.on("GET", api("/addresses"),
                        Reply::json(200, obj({{"success", true}, {"addresses", QVariantList{address(1, "A", "B")}}})).held());
        [](QCoro::Task<toolkit::PageResult> t) -> QCoro::Task<void> { co_await std::move(t); }(
            CheckoutModal::open(f.page, f.params({line(1, 1, 1, "A")}, 1)));
        CheckoutModalState* c = f.waitFor<CheckoutModalState>();
        QVERIFY(c);
        QVERIFY(f.api.server.waitForRequests(1));
        QPointer<CheckoutModalState> guard(c);
        c->closeCheckout();
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return f.api.server.heldCount() == 1; }, 5000));
        f.api.server.releaseHeld();
        QTest::qWait(50);
        QCOMPARE(f.banner(), QString());
    }
};

QTEST_MAIN(TestCheckoutSteps)
#include "tst_checkout_steps.moc"
