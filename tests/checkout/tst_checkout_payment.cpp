// The payment step's main button: the checks, one payment intent for the whole total, one order
// per cart line with the same payment reference, the success dialog and the end of the purchase;
// the failure texts, the Fundara wallet and the device wallet; no card data or secret in the log.

#include <QRegularExpression>
#include <QTest>

#include "../api/api_test_support.h"
#include "checkout_test_support.h"
#include "checkout/checkout_device_wallet.h"
#include "engine/method_channel.h"
#include "kit/kit_accessibility.h"
#include "kit/nuvex_list_tile.h"
#include "l10n/app_localizations.h"

using namespace checkouttest;


namespace {

// Only the id and the default flag vary; brand and last four digits are fixed, both at the top
// level and inside the nested card object. A test with two saved cards therefore tells them apart
// by id alone.
QVariantMap paymentSavedCard(const QString& id, bool isDefault) {
    return obj({{"id", id}, {"type", "card"}, {"last4", "4242"}, {"brand", "visa"}, {"is_default", isDefault},
                {"card", obj({{"brand", "visa"}, {"last4", "4242"}, {"exp_month", 4}, {"exp_year", 2031}})}});
}

// The three-line cart of the main case: 2,5 × 10 with shipping 4 a unit, 1 × 3, 2 × 1.5.
cart::CartLines threeLines() {
    // The goods come to 2.5 × 10 + 1 × 3 + 2 × 1.5 = 25 + 3 + 3 = 31, the subtotal the tests pass
    // along with this cart. The first quantity and price are text, the quantity with a decimal
    // comma, while the other lines hold numbers, so both kinds of input pass through the same run.
    return {line(7, "2,5", "10", "Wheat"), line(8, 1, 3, "Rye"), line(9, 2, 1.5, "Oats")};
}

// Opens a checkout on the payment step with every line addressed.
CheckoutModalState* openOnPayment(CheckoutFixture& f, const cart::CartLines& lines, double subtotal) {
    // Opening can give a null state. The check here is a plain if because QVERIFY returns without
    // a value and so cannot stand in a function that returns a pointer; the callers put QVERIFY(c)
    // right after the call instead.
    CheckoutModalState* c = f.open(f.params(lines, subtotal));
    if (c)
        c->goToStep(1);
    return c;
}

QVariantMap body(const Request& r) { return r.jsonObject(); }

// Banners a screen reader was told of.
QStringList g_announced;
// Handed over as a plain function pointer, which can capture nothing, so the names are gathered in
// the file-wide list. The type check makes the static_cast valid, and the accessible name is
// copied when the event arrives, so the widget may be gone by the time the list is read.
void listen(QAccessibleEvent* event) {
    if (event->object() && event->object()->isWidgetType())
        g_announced << static_cast<QWidget*>(event->object())->accessibleName();
}

// The wallet option's line under its title, as shown.
QString walletSubtitle(const QPointer<CheckoutModalState>& checkout) {
    // The row is looked up anew on each call, so a caller that polls follows a row that was
    // rebuilt in between. A closed checkout, a missing row or a row without subtitle all give the
    // text in parentheses, which no test expects, so a comparison fails with a readable value
    // instead of a crash.
    auto* tile = checkout ? qobject_cast<NuvexListTile*>(checkout->paymentOptionRow(QStringLiteral("wallet"))) : nullptr;
    return tile && tile->subtitleLabel() ? tile->subtitleLabel()->text() : QStringLiteral("(no wallet option)");
}

}  // namespace

// Qt Test runs the private slots as tests, a slot once for each row of the function with the same
// name and "_data". Nearly all follow one path: set the fake server's replies, open the checkout
// on the payment step, choose a method, press the main button, wait for the success dialog or a
// banner, then read the requests the server recorded. Replies have to be in place before the
// checkout opens or the button is pressed, since the requests go out from there.
class TestCheckoutPayment : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test and each data row, also after a failed one. The handler
    // is registered under the channel's name and not tied to a test's locals, so without this a
    // payment sheet set up by one test would still answer in the next, and the test that expects
    // no device wallet would find one.
    void cleanup() { engine::MethodChannel(DevicePaymentSheet::channelName).setMethodCallHandler({}); }

    // The order-placed sheet follows the language and the display settings while it is open: its
    // heading, its tab's title, its texts and the total paid.
    void successSheetFollowsTheDisplaySettings() {
        CheckoutFixture f;
        DisplaySettings& settings = f.state->display;
        // Kept in a named local so that it lives until the test ends. It is declared after the
        // fixture and so destroyed before it, while the display settings it was given still exist.
        const auto dollars = hometest::inDollars(settings);
        f.serveSavedCards({paymentSavedCard("pm_1", true)});
        f.enqueueOrders({"501"});
        f.api.server.on("DELETE", api(QStringLiteral("/cart/remove/7")), Reply::json(200, obj({{"success", true}})));
        CheckoutModalState* c = openOnPayment(f, {line(7, 2, "10", "Wheat")}, 20);
        QVERIFY(c);
        click(c->mainButton());
        QWidget* dialog = f.waitFor<QWidget>("checkoutSuccessDialog");
        QVERIFY(dialog);
        QCOMPARE(labelText(dialog, "checkoutSuccessTitle"), QStringLiteral("Order placed successfully!"));
        QCOMPARE(labelText(dialog, "checkoutSuccessTotal"), QStringLiteral("$20.00"));
        // The tab's title is polled while the labels above are read directly: the dialog being
        // there does not mean that the title has been set.
        QTRY_VERIFY(hometest::tabTitleOf(dialog).startsWith(QStringLiteral("Order placed successfully!")));

        // Language, number format and currency are switched one after another while the dialog
        // stays open, so the same dialog pointer is read before and after. What is checked below
        // is a redraw of the open dialog, not a newly built one.
        const auto english = hometest::showLanguage(QStringLiteral("de"));
        settings.setNumberFormat(QStringLiteral("de"));
        settings.setCurrency(QStringLiteral("eur"));
        QTRY_COMPARE(labelText(dialog, "checkoutSuccessTitle"), QStringLiteral("Bestellung erfolgreich aufgegeben!"));
        QTRY_COMPARE(hometest::tabTitleOf(dialog), QStringLiteral("Bestellung erfolgreich aufgegeben!"));
        // The purchase of 2 × 10 dollars read $20.00 and now reads 17 euros, which corresponds to
        // 0.85 euro for a dollar. The comma comes with the German number format. Once this polled
        // total has changed, the remaining texts are read without waiting.
        QTRY_COMPARE(labelText(dialog, "checkoutSuccessTotal"), QStringLiteral("€17,00"));
        QCOMPARE(labelText(dialog, "checkoutSuccessTotalLabel"), QStringLiteral("Bezahlt gesamt"));
        QCOMPARE(dialog->findChild<NuvexButton*>("checkoutSuccessDone")->params().label, QStringLiteral("Fertig"));
        // The description is built from the order numbers followed by the total, so only its end
        // is compared here; the point is that the text for screen readers is redrawn along with
        // the visible labels.
        QVERIFY(dialog->findChild<NuvexButton*>("checkoutSuccessDone")->accessibleDescription().endsWith(QStringLiteral("Bezahlt gesamt €17,00")));
        QCOMPARE(labelTexts(dialog, "checkoutSuccessOrderId"), QStringList({"• 501"}));
    }

    // A saved card pays the total once; three orders follow in line order, each with its
    // notification and the same reference; Done ends the purchase.
    void savedCardPaysOncePerCheckout() {
        CheckoutFixture f;
        // The default card is deliberately second in the list. A checkout that simply took the
        // first card would select pm_2 and fail the check on the selected card below.
        f.serveSavedCards({paymentSavedCard("pm_2", false), paymentSavedCard("pm_1", true)});
        // The shipping costs are JSON text inside a string field, not a nested object. At 4 a unit
        // the first line would add 2.5 × 4 = 10, so a charge that included delivery would read 41
        // rather than 31.
        f.serveProduct(7, obj({{"name", "Wheat"}, {"shippingCosts", R"({"movanta": 4})"}}));
        f.enqueueOrders({"501", "502", "503"});
        for (int id : {7, 8, 9})
            f.api.server.on("DELETE", api(QStringLiteral("/cart/remove/%1").arg(id)), Reply::json(200, obj({{"success", true}})));
        CheckoutModalState* c = openOnPayment(f, threeLines(), 31);
        QVERIFY(c);
        QCOMPARE(c->selectedPaymentMethod, QStringLiteral("saved_card"));
        QCOMPARE(c->selectedSavedCard->id.toString(), QStringLiteral("pm_1"));
        // The pointer c is not usable once the checkout has been destroyed. The QPointer turns
        // null at that moment, which makes it the means to wait for the end of the purchase.
        QPointer<CheckoutModalState> guard(c);
        click(c->mainButton());
        QWidget* dialog = f.waitFor<QWidget>("checkoutSuccessDialog");
        QVERIFY(dialog);

        const QList<Request> intents = f.bodiesOf("POST", "/stripe/create-payment-intent");
        // Three cart lines give one intent: the charge is for the whole checkout, and the orders
        // created afterwards share its reference.
        QCOMPARE(intents.size(), 1);
        const QVariantMap intent = body(intents[0]);
        QCOMPARE(intent.value("amount").toDouble(), 31.0);   // the goods: the delivery estimate (2.5 × 4) is not charged
        QCOMPARE(intent.value("currency").toString(), QStringLiteral("usd"));
        QCOMPARE(intent.value("payment_method").toString(), QStringLiteral("saved_card"));
        QCOMPARE(intent.value("description").toString(), QStringLiteral("Granivo Order - 3 items"));
        QCOMPARE(intent.value("customer_email").toString(), QStringLiteral("mia@farm.example"));
        // The whole map is compared, so an additional key fails as well as a wrong value. The
        // count and both rates are sent as text, "3" and "0.0", not as numbers.
        QCOMPARE(intent.value("metadata").toMap(),
                 obj({{"order_items_count", "3"}, {"shipping_cost", "0.0"}, {"commission_rate", "0.0"}}));
        // Comparing the whole map also pins down what is not sent: for a saved card the payment
        // data hold its id, brand and last four digits and nothing more, in particular no expiry
        // date.
        QCOMPARE(intent.value("payment_data").toMap(),
                 obj({{"type", "saved_card"}, {"saved_card_id", "pm_1"}, {"last4", "4242"}, {"brand", "visa"}}));

        // Order, notification, order, notification, ... in line order.
        QStringList sequence;
        // The server's log is in order of arrival and other requests are filtered out. The
        // alternating result shows that an order's notification is sent before the next order is
        // requested, so the orders are made one at a time and not in parallel.
        for (const auto& r : f.api.server.requests())
            if (r.method == "POST" && (r.path.endsWith("/orders/create") || r.path.endsWith("/order-success")))
                sequence << (r.path.endsWith("/orders/create") ? QStringLiteral("order") : QStringLiteral("notice"));
        QCOMPARE(sequence, QStringList({"order", "notice", "order", "notice", "order", "notice"}));
        const QList<Request> orders = f.bodiesOf("POST", "/orders/create");
        // The sequence checked above contains three orders, so indexing the list here cannot go
        // past its end.
        const QVariantMap first = body(orders[0]);
        QCOMPARE(first.value("paymentIntentId").toString(), QStringLiteral("pi_123"));
        QCOMPARE(first.value("paymentMethodId").toString(), QStringLiteral("pm_1"));
        QCOMPARE(first.value("status").toString(), QStringLiteral("confirmed"));
        QCOMPARE(first.value("payment_status").toString(), QStringLiteral("paid"));
        // The order carries its own line's figures, 2.5 × 10 = 25, and not the 31 of the whole
        // charge. The seller's amount equals the total, with nothing taken off, which agrees with
        // the commission rate of 0.0 in the intent.
        QCOMPARE(first.value("subtotal").toDouble(), 25.0);
        QCOMPARE(first.value("shipping_cost").toDouble(), 0.0);
        QCOMPARE(first.value("totalAmount").toDouble(), 25.0);
        QCOMPARE(first.value("seller_amount").toDouble(), 25.0);
        QCOMPARE(first.value("requires_cleaning_certificate").toLongLong(), 0);
        QCOMPARE(first.value("shippingAddress").toMap().value("id").toLongLong(), 1);
        // These two keys must be absent altogether; a key sent with a null or empty value would
        // fail here too.
        QVERIFY(!first.contains("business_info"));
        QVERIFY(!first.contains("split_order"));
        const QVariantMap item = first.value("items").toList().first().toMap();
        QCOMPARE(item.value("quantity").toDouble(), 2.5);
        QCOMPARE(item.value("price").toDouble(), 10.0);
        QCOMPARE(item.value("seller").toString(), QStringLiteral("joe"));
        // Compared as a QVariant and not through toInt(), so that a missing key fails: an absent
        // value would convert to 0 and look like the first variant.
        QCOMPARE(item.value("variantIdx"), QVariant(0));
        QCOMPARE(item.value("productId"), QVariant(7));
        QCOMPARE(item.value("name").toString(), QStringLiteral("Wheat"));
        for (const Request& r : orders)
            QCOMPARE(body(r).value("paymentIntentId").toString(), QStringLiteral("pi_123"));
        // The notification belongs to one order: it names 501 with that order's 25, not the total
        // of the checkout.
        const QVariantMap notice = body(f.bodiesOf("POST", "/notifications/order-success")[0]);
        QCOMPARE(notice.value("orderId").toString(), QStringLiteral("501"));
        QCOMPARE(notice.value("totalAmount").toDouble(), 25.0);

        QCOMPARE(labelText(dialog, "checkoutSuccessSentence"), QStringLiteral("3 separate orders have been created"));
        QCOMPARE(labelTexts(dialog, "checkoutSuccessOrderId"), QStringList({"• 501", "• 502", "• 503"}));
        QCOMPARE(labelText(dialog, "checkoutSuccessTotal"), QStringLiteral("$31.00"));
        // The Done button's description repeats the order numbers and the total, so that a screen
        // reader on the button gives the result of the purchase without visiting the labels.
        QCOMPARE(dialog->findChild<NuvexButton*>("checkoutSuccessDone")->accessibleDescription(),
                 QStringLiteral("Order #501, Order #502, Order #503, Total Paid $31.00"));
        // The bought lines leave the cart as soon as their orders exist, not on Done.
        for (int id : {7, 8, 9})
            QCOMPARE(f.requests("DELETE", QStringLiteral("/cart/remove/%1").arg(id)), 1);
        // The completion is already reported while the dialog is still open. The same counts are
        // read again after Done to show that pressing it neither removes the lines a second time
        // nor reports the purchase twice.
        QCOMPARE(f.spy->orderComplete, 1);
        click(dialog->findChild<NuvexButton*>("checkoutSuccessDone"));
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, 5000));
        for (int id : {7, 8, 9})
            QCOMPARE(f.requests("DELETE", QStringLiteral("/cart/remove/%1").arg(id)), 1);
        QCOMPARE(f.spy->orderComplete, 1);
        // The banner is read after the checkout is gone, so it has to be shown by something that
        // outlives the checkout's own state.
        QVERIFY(f.waitForBanner());
        QCOMPARE(f.banner(), QStringLiteral("3 orders placed successfully! Total: $31.00"));
    }

    // One order reads as one and several as several, in the dialog and in the one banner that
    // ends the purchase.
    void oneOrderOrSeveral_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("banner");
        // The totals follow from the first lines of the three-line cart: 25 for one line, 25 + 3 =
        // 28 for two. The titles also differ in their capitals, and the comparison is exact, so a
        // change in either text has to be made here as well.
        QTest::newRow("one") << 1 << "Order placed successfully!" << "1 order has been created"
                             << "1 order placed successfully! Total: $25.00";
        QTest::newRow("two") << 2 << "Orders Placed Successfully!" << "2 separate orders have been created"
                             << "2 orders placed successfully! Total: $28.00";
    }
    void oneOrderOrSeveral() {
        QFETCH(int, lines);
        CheckoutFixture f;
        f.serveSavedCards({paymentSavedCard("pm_1", true)});
        // Both order numbers are queued for both rows; with one line the second reply and the
        // second removal are simply not asked for.
        f.enqueueOrders({"501", "502"});
        for (int id : {7, 8})
            f.api.server.on("DELETE", api(QStringLiteral("/cart/remove/%1").arg(id)), Reply::json(200, obj({{"success", true}})));
        // mid(0, lines) takes the first one or two lines of the cart, and the subtotal passed
        // along has to match them.
        CheckoutModalState* c = openOnPayment(f, threeLines().mid(0, lines), lines == 1 ? 25 : 28);
        QVERIFY(c);
        // The default saved card is selected once the list of cards has arrived, so the press
        // waits for that. Pressing earlier could run with a different method.
        QTRY_COMPARE(c->selectedPaymentMethod, QStringLiteral("saved_card"));
        QPointer<CheckoutModalState> guard(c);
        // The list outlives a test, so what an earlier row recorded is cleared first. The observer
        // goes in before the press, so the count below covers the dialog, its closing and the
        // banner together.
        g_announced.clear();
        NuvexAccessibility::setAnnouncementObserverForTesting(&listen);
        click(c->mainButton());
        QWidget* dialog = f.waitFor<QWidget>("checkoutSuccessDialog");
        QVERIFY(dialog);
        QTEST(labelText(dialog, "checkoutSuccessTitle"), "title");
        QTEST(labelText(dialog, "checkoutSuccessSentence"), "sentence");
        click(dialog->findChild<NuvexButton*>("checkoutSuccessDone"));
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, 5000));
        QVERIFY(f.waitForBanner());
        QTEST(f.banner(), "banner");
        // The short wait gives a second, late announcement time to arrive; without it the count of
        // one could be read too early. The observer is taken out before the comparison because a
        // failing QCOMPARE returns at once.
        QTest::qWait(50);
        NuvexAccessibility::setAnnouncementObserverForTesting(nullptr);
        QCOMPARE(g_announced.size(), 1);
    }

    // SEPA orders wait for the money; every other method is paid at once.
    void statusByMethod_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("paymentStatus");
        QTest::addColumn<QString>("dataType");
        // In the last column the card is the exception: typed card data travel as "new_card",
        // while the bank methods use the same word for the method and for the type of the payment
        // data.
        QTest::newRow("sepa") << "sepa" << "waiting" << "pending" << "sepa";
        QTest::newRow("ach") << "ach" << "confirmed" << "paid" << "ach";
        QTest::newRow("wire") << "wire" << "confirmed" << "paid" << "wire";
        QTest::newRow("card") << "card" << "confirmed" << "paid" << "new_card";
    }
    void statusByMethod() {
        QFETCH(QString, method);
        QFETCH(QString, status);
        QFETCH(QString, paymentStatus);
        QFETCH(QString, dataType);
        CheckoutFixture f;
        CheckoutModalState* c = openOnPayment(f, {line(1, 1, 5, "One")}, 5);
        QVERIFY(c);
        // One record serves all rows: it carries the last digits of an IBAN and of an account
        // number side by side, and only its type changes with the row.
        const QVariantMap account = obj({{"id", "ba_1"}, {"type", method}, {"iban_last4", "3000"},
                                         {"account_number_last4", "6789"}, {"account_holder_name", "Mia"}});
        c->applySavedMethod(checkout::SavedPayment::read(account));
        // For the card row the saved entry applied above is dropped again and the form is filled
        // in, so the payment runs with typed card data. The check that follows confirms that the
        // method is still "card" after this detour.
        if (method == QLatin1String("card")) {
            c->clearSavedSelection();
            fillCard(c);
        }
        QCOMPARE(c->selectedPaymentMethod, method);
        click(c->mainButton());
        QVERIFY(f.waitFor<QWidget>("checkoutSuccessDialog"));
        // value(0) gives an empty request if none was sent, so a missing order shows up as a
        // failed comparison, whereas indexing an empty list would abort the test program.
        const QVariantMap order = body(f.bodiesOf("POST", "/orders/create").value(0));
        QCOMPARE(order.value("status").toString(), status);
        QCOMPARE(order.value("payment_status").toString(), paymentStatus);
        QCOMPARE(order.value("payment_method_type").toString(), method);
        // The order names a payment method id only where a saved card paid, as in the main case.
        // For a bank account the order's field stays null and the id ba_1 travels in the intent's
        // payment data instead.
        QVERIFY(order.value("paymentMethodId").isNull());
        const QVariantMap data = body(f.bodiesOf("POST", "/stripe/create-payment-intent").value(0)).value("payment_data").toMap();
        QCOMPARE(data.value("type").toString(), dataType);
        if (method != QLatin1String("card"))
            QCOMPARE(data.value("payment_method_id").toString(), QStringLiteral("ba_1"));
    }

    // The checks before any request: each stops with its own banner.
    void refusedBeforePaying_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("withSavedCards");
        QTest::addColumn<bool>("addressed");
        QTest::addColumn<QString>("expected");
        // The wallet has no fields to fill in and no account to choose, so in this row the missing
        // address is the one thing left to refuse.
        QTest::newRow("no address") << "wallet" << false << false << "Please select a delivery address for all items";
        QTest::newRow("empty card") << "card" << false << true << "Please fill in all payment fields";
        // A saved card exists but is not the default, so none is chosen. This differs from having
        // no saved cards at all, where the run goes on as a new card and gives another message.
        QTest::newRow("saved card not chosen") << "saved_card" << true << true << "Please select a saved card";
        QTest::newRow("no sepa account") << "sepa" << false << true << "Please select a SEPA payment method";
        QTest::newRow("no ach account") << "ach" << false << true << "Please select an ACH payment method";
        QTest::newRow("no wire account") << "wire" << false << true << "Please select a Wire Transfer method";
    }
    void refusedBeforePaying() {
        QFETCH(QString, method);
        QFETCH(bool, withSavedCards);
        QFETCH(bool, addressed);
        QFETCH(QString, expected);
        CheckoutFixture f;
        if (withSavedCards)
            f.serveSavedCards({paymentSavedCard("pm_1", false)});
        CheckoutModalState* c = openOnPayment(f, {line(1, 1, 5, "One")}, 5);
        QVERIFY(c);
        if (!addressed)
            c->selectedAddresses[0] = std::nullopt;
        // Selection and method are written straight into the state, past the handlers of the
        // option rows, so that the button's own checks are met with a combination the rows might
        // not allow.
        c->selectedSavedCard.reset();
        c->selectedPaymentMethod = method;
        click(c->mainButton());
        QVERIFY(f.waitForBanner());
        QCOMPARE(f.banner(), expected);
        // The wallet and the other methods charge through different endpoints, so both are checked
        // to show that nothing was charged. The cleared busy flag then shows that the refused
        // press has ended.
        QCOMPARE(f.requests("POST", "/stripe/create-payment-intent"), 0);
        QCOMPARE(f.requests("POST", "/wallet/pay"), 0);
        QVERIFY(!c->isProcessing);
    }

    // No saved cards and "saved_card": the run goes on as a new card, whose fields are checked
    // first; empty fields charge nothing.
    void savedCardWithoutCardsPaysAsNewCard_data() {
        QTest::addColumn<bool>("filled");
        QTest::newRow("empty fields") << false;
        QTest::newRow("filled fields") << true;
    }
    void savedCardWithoutCardsPaysAsNewCard() {
        QFETCH(bool, filled);
        CheckoutFixture f;
        CheckoutModalState* c = openOnPayment(f, {line(1, 1, 5, "One")}, 5);
        QVERIFY(c);
        // With no cards served, the method names a saved card that cannot exist. The filled row
        // ends with "card" as the method and "new_card" as the data type, so the switch reaches
        // the request and not just the form.
        c->selectedPaymentMethod = QStringLiteral("saved_card");
        if (filled)
            fillCard(c);
        click(c->mainButton());
        if (!filled) {
            QVERIFY(f.waitForBanner());
            QCOMPARE(f.banner(), QStringLiteral("Please fill in all payment fields"));
            QCOMPARE(f.requests("POST", "/stripe/create-payment-intent"), 0);
            QVERIFY(!c->isProcessing);
            return;
        }
        QVERIFY(f.waitFor<QWidget>("checkoutSuccessDialog"));
        const QVariantMap intent = body(f.bodiesOf("POST", "/stripe/create-payment-intent").value(0));
        QCOMPARE(intent.value("payment_method").toString(), QStringLiteral("card"));
        QCOMPARE(intent.value("payment_data").toMap().value("type").toString(), QStringLiteral("new_card"));
    }

    // A failure shows one clean sentence; what was created stays, only the ordered lines leave the
    // cart and the checkout stays open on the payment step. A refused order after the charge says the money
    // was taken and how to finish without paying again.
    void failureTexts_data() {
        QTest::addColumn<bool>("intentRefused");
        QTest::addColumn<int>("orderStatus");   // the second order's reply
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("orders");
        // The order status in this row has no effect, since a refused charge ends the run before
        // an order is requested. The server's text has no full stop; the banner adds it.
        QTest::newRow("intent refused") << true << 409 << "Payment failed: Card declined." << 0;
        QTest::newRow("second order failed on the way: a retry can make it")
            << false << 503
            << "Your payment of $31.00 went through, but the order could not be created (Out of stock). Press Complete "
               "Order to finish it; you will not be charged again."
            << 2;
        // A refused order cannot be made by a retry: what no order holds comes back at once, in
        // the server's figure.
        QTest::newRow("second order refused: refunded at once")
            << false << 409 << "The order could not be created, so $6.00 was refunded to your payment method." << 2;
    }
    void failureTexts() {
        QFETCH(bool, intentRefused);
        QFETCH(int, orderStatus);
        QFETCH(QString, expected);
        QFETCH(int, orders);
        CheckoutFixture f;
        if (intentRefused)
            f.api.server.on("POST", api("/stripe/create-payment-intent"), Reply::json(402, obj({{"message", "Card declined"}})));
        // The queued reply answers the first order request and the standing reply the ones after
        // it. So the first line gets order 601, the second fails, and the run stops there: two
        // order requests for three lines, not three.
        f.api.server.enqueue("POST", api("/orders/create"), Reply::json(201, obj({{"success", true}, {"orderId", "601"}})));
        f.api.server.on("POST", api("/orders/create"), Reply::json(orderStatus, obj({{"message", "Out of stock"}})));
        f.api.server.on("POST", api("/stripe/refund"), Reply::json(200, obj({{"success", true}, {"amount", 6.0}})));
        CheckoutModalState* c = openOnPayment(f, threeLines(), 31);
        QVERIFY(c);
        c->selectedPaymentMethod = QStringLiteral("card");
        fillCard(c);
        click(c->mainButton());
        // The first eight characters, "Payment ", "Your pay" and "The orde", are enough to tell
        // the three banners apart. Waiting for that start skips other banners, and the full text
        // is compared afterwards.
        QVERIFY(f.waitForBanner(expected.left(8)));
        QCOMPARE(f.banner(), expected);
        QCOMPARE(f.requests("POST", "/orders/create"), orders);
        QCOMPARE(f.requests("POST", "/stripe/create-payment-intent"), 1);
        int removals = 0;
        for (const auto& r : f.api.server.requests())
            removals += r.method == "DELETE";
        // With two order requests, one order was made and one line leaves the cart: 2 - 1 = 1.
        // With a refused charge there are no requests, and max() keeps the expected number at 0
        // instead of -1.
        QCOMPARE(removals, std::max(0, orders - 1));   // the line of each order made, the refused one's not
        // A refund needs both a charge that went through and a final refusal of the order. The 503
        // row is charged too but keeps the money for a retry, and in the first row there is
        // nothing to give back.
        QCOMPARE(f.requests("POST", "/stripe/refund"), !intentRefused && orderStatus == 409 ? 1 : 0);
        QVERIFY(!f.window->findChild<QWidget*>("checkoutSuccessDialog"));
        QVERIFY(c->isShown());
        QCOMPARE(c->currentStep, 1);
        QVERIFY(!c->isProcessing);
        QCOMPARE(f.spy->orderComplete, 0);
    }

    // Complete Order again after an order failed behind a charge: no second charge, only the
    // missing orders, with the same reference and bodies; then the purchase ends as usual.
    void retryAfterChargeMakesOnlyMissingOrders() {
        CheckoutFixture f;
        // The four replies form one queue across both presses: 601 and the failure answer the
        // first press, 602 and 603 the second. Their order is what ties order 602 to the line that
        // failed.
        f.api.server.enqueue("POST", api("/orders/create"), Reply::json(201, obj({{"success", true}, {"orderId", "601"}})));
        f.api.server.enqueue("POST", api("/orders/create"), Reply::json(500, obj({{"message", "Database busy"}})));
        f.enqueueOrders({"602", "603"});
        CheckoutModalState* c = openOnPayment(f, threeLines(), 31);
        QVERIFY(c);
        c->selectedPaymentMethod = QStringLiteral("card");
        fillCard(c);
        click(c->mainButton());
        QVERIFY(f.waitForBanner("Your payment"));
        // The banner can appear before the run has cleared its busy flag, so the second press
        // waits for the flag as well as for the text.
        QTRY_VERIFY_WITH_TIMEOUT(!c->isProcessing, 5000);
        QCOMPARE(f.requests("POST", "/orders/create"), 2);
        // The run is kept in the state after the failure, with the charge marked as done. It has
        // to survive until the next press, because it carries the reference and the lines still
        // without an order.
        QVERIFY(c->paymentRun && c->paymentRun->charged);
        // The card data are not kept once the card has paid.
        QVERIFY(c->cardNumberController->text().isEmpty());
        QVERIFY(c->cvvController->text().isEmpty());
        TopNotification::resetForTesting();
        click(c->mainButton());
        QWidget* dialog = f.waitFor<QWidget>("checkoutSuccessDialog");
        QVERIFY(dialog);
        // The count covers both presses, and it is still one intent: the second press went
        // straight on to the orders, although the card fields were empty by then.
        QCOMPARE(f.requests("POST", "/stripe/create-payment-intent"), 1);
        const QList<Request> orders = f.bodiesOf("POST", "/orders/create");
        QCOMPARE(orders.size(), 4);   // 601, refused, then only the two missing lines
        QCOMPARE(body(orders[2]).value("items").toList().first().toMap().value("name").toString(), QStringLiteral("Rye"));
        QCOMPARE(body(orders[3]).value("items").toList().first().toMap().value("name").toString(), QStringLiteral("Oats"));
        for (const Request& r : orders)
            QCOMPARE(body(r).value("paymentIntentId").toString(), QStringLiteral("pi_123"));
        // The retry of the refused request is the same press: it repeats that request's key; every
        // other order has a key of its own.
        const QByteArray refusedKey = orders[1].header("Idempotency-Key");
        QVERIFY(!refusedKey.isEmpty());
        QCOMPARE(orders[2].header("Idempotency-Key"), refusedKey);
        QVERIFY(orders[0].header("Idempotency-Key") != refusedKey);
        QVERIFY(orders[3].header("Idempotency-Key") != refusedKey);
        QCOMPARE(labelTexts(dialog, "checkoutSuccessOrderId"), QStringList({"• 601", "• 602", "• 603"}));
        QCOMPARE(f.requests("POST", "/stripe/refund"), 0);
    }

    // A declined card ends its press: paying again with another card is a new press under a new
    // key (the declined key would be answered with the decline again).
    void newCardAfterDeclineIsANewPress() {
        CheckoutFixture f;
        // Only the first intent is declined. The second falls through to the fixture's usual
        // reply, so the same button press succeeds with nothing changed on the server.
        f.api.server.enqueue("POST", api("/stripe/create-payment-intent"), Reply::json(402, obj({{"message", "Your card was declined."}})));
        f.enqueueOrders({"701", "702", "703"});
        CheckoutModalState* c = openOnPayment(f, threeLines(), 31);
        QVERIFY(c);
        c->selectedPaymentMethod = QStringLiteral("card");
        fillCard(c);
        click(c->mainButton());
        QVERIFY(f.waitForBanner("Payment failed"));
        QTRY_VERIFY_WITH_TIMEOUT(!c->isProcessing, 5000);
        TopNotification::resetForTesting();
        fillCard(c);
        click(c->mainButton());
        QVERIFY(f.waitFor<QWidget>("checkoutSuccessDialog"));
        const QList<Request> intents = f.bodiesOf("POST", "/stripe/create-payment-intent");
        // This is the counterpart of the retry after a charge: nothing was paid here, so the
        // second press has to send an intent of its own.
        QCOMPARE(intents.size(), 2);
        const QString first = body(intents[0]).value("idempotency_key").toString();
        const QString second = body(intents[1]).value("idempotency_key").toString();
        QVERIFY(!first.isEmpty());
        QVERIFY(first != second);
        // The key travels twice, in the body and as a header, and the two must agree.
        QCOMPARE(intents[1].header("Idempotency-Key"), second.toUtf8());
    }

    // The sheet closed with a charge whose orders are missing: what the payment holds beyond its
    // orders is refunded, and the buyer is told.
    void closedAfterFailedOrdersRefunds() {
        CheckoutFixture f;
        f.api.server.on("POST", api("/wallet/pay"), Reply::json(200, obj({{"success", true}})));
        // A standing reply, not a queued one: however often the order is tried, it fails, so the
        // payment is left without any order.
        f.api.server.on("POST", api("/orders/create"), Reply::json(500, obj({{"message", "Database busy"}})));
        f.api.server.on("POST", api("/wallet/refund"), Reply::json(200, obj({{"success", true}, {"amount", 10.0}})));
        CheckoutModalState* c = openOnPayment(f, {line(1, 2, 5, "One")}, 10);
        QVERIFY(c);
        c->selectPaymentOption(QStringLiteral("wallet"));
        click(c->mainButton());
        QVERIFY(f.waitForBanner("Your payment of $10.00 went through"));
        QTRY_VERIFY_WITH_TIMEOUT(!c->isProcessing, 5000);
        // The reference is copied before closing, because the state and its payment run are
        // destroyed with the checkout, while the refund request is compared afterwards.
        const QString reference = c->paymentRun->reference;
        QPointer<CheckoutModalState> guard(c);
        c->closeCheckout();
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return f.requests("POST", "/wallet/refund") == 1; }, 5000));
        QCOMPARE(body(f.bodiesOf("POST", "/wallet/refund").value(0)).value("reference_id").toString(), reference);
        QVERIFY(f.waitForBanner("The order could not be created"));
        // The sentence names where the money went. For the wallet it is the wallet itself; a
        // refunded card charge says "your payment method" instead.
        QCOMPARE(f.banner(), QStringLiteral("The order could not be created, so $10.00 was refunded to your Fundara wallet."));
        QCOMPARE(f.requests("POST", "/wallet/pay"), 1);
    }

    // A refund that failed too says so in one sentence with the payment's reference: the
    // server's reason where it is a sentence, never a developer's text or a bare code.
    void failedRefundSaysOneSentence_data() {
        QTest::addColumn<FakeHttpServer::Reply>("refund");
        QTest::addColumn<QString>("reason");   // "" : no reason in parentheses
        // The replies come with status 200 and success false, so the refusal has to be read from
        // the body. The sentence loses its full stop on the way, since it is placed in parentheses
        // in the middle of the banner.
        QTest::newRow("refused with a sentence")
            << Reply::json(200, obj({{"success", false}, {"message", "Refund window closed."}})) << "Refund window closed";
        QTest::newRow("refused with a developer's text")
            << Reply::json(200, obj({{"success", false}, {"message", "SQLSTATE[HY000]: General error"}})) << "";
        QTest::newRow("refused bare") << Reply::json(200, obj({{"success", false}})) << "";
    }
    void failedRefundSaysOneSentence() {
        QFETCH(FakeHttpServer::Reply, refund);
        QFETCH(QString, reason);
        CheckoutFixture f;
        f.api.server.on("POST", api("/wallet/pay"), Reply::json(200, obj({{"success", true}})));
        f.api.server.on("POST", api("/orders/create"), Reply::json(500, obj({{"message", "Database busy"}})));
        f.api.server.on("POST", api("/wallet/refund"), refund);
        CheckoutModalState* c = openOnPayment(f, {line(1, 2, 5, "One")}, 10);
        QVERIFY(c);
        c->selectPaymentOption(QStringLiteral("wallet"));
        click(c->mainButton());
        QVERIFY(f.waitForBanner("Your payment of $10.00 went through"));
        QTRY_VERIFY_WITH_TIMEOUT(!c->isProcessing, 5000);
        const QString reference = c->paymentRun->reference;
        QPointer<CheckoutModalState> guard(c);
        c->closeCheckout();
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, 5000));
        QVERIFY(f.waitForBanner("The order could not be created and the payment could not be refunded"));
        // With a reason the middle part reads " (Refund window closed). ", without one just ". ".
        // Either way the banner goes on with the contact sentence and the reference, which was
        // copied before the checkout was destroyed.
        const QString expected = QStringLiteral("The order could not be created and the payment could not be refunded") +
                                 (reason.isEmpty() ? QStringLiteral(". ") : QStringLiteral(" (%1). ").arg(reason)) +
                                 QStringLiteral("Please contact support with payment reference %1.").arg(reference);
        QCOMPARE(f.banner(), expected);
    }

    // The Fundara wallet: the reference is "wallet_" and the milliseconds of the payment.
    void fundaraWalletPays() {
        CheckoutFixture f;
        // The clock is fixed before the checkout opens, so the reference can be compared in full
        // rather than by its pattern alone. The value is in milliseconds and does not fit in 32
        // bits, hence the qint64.
        CheckoutModalState::setClockForTesting([] { return qint64(1767225600123); });
        f.api.server.on("POST", api("/wallet/pay"), Reply::json(200, obj({{"success", true}})));
        CheckoutModalState* c = openOnPayment(f, {line(1, 2, 5, "One")}, 10);
        QVERIFY(c);
        c->selectPaymentOption(QStringLiteral("wallet"));
        click(c->mainButton());
        QVERIFY(f.waitFor<QWidget>("checkoutSuccessDialog"));
        QCOMPARE(body(f.bodiesOf("POST", "/wallet/pay").value(0)).value("amount").toDouble(), 10.0);
        // The charge is kept under the reference the orders carry.
        QCOMPARE(body(f.bodiesOf("POST", "/wallet/pay").value(0)).value("reference_id").toString(),
                 QStringLiteral("wallet_1767225600123"));
        QCOMPARE(f.requests("POST", "/stripe/create-payment-intent"), 0);
        const QVariantMap order = body(f.bodiesOf("POST", "/orders/create").value(0));
        // The pattern asks for exactly 13 digits after the prefix, the length of a present-day
        // time in milliseconds; a time in seconds would have 10. The comparison after it ties the
        // value to the fixed clock.
        QVERIFY(QRegularExpression(QStringLiteral("^wallet_\\d{13}$")).match(order.value("paymentIntentId").toString()).hasMatch());
        QCOMPARE(order.value("paymentIntentId").toString(), QStringLiteral("wallet_1767225600123"));
        QCOMPARE(order.value("payment_method_type").toString(), QStringLiteral("wallet"));
        QCOMPARE(order.value("status").toString(), QStringLiteral("confirmed"));
        QCOMPARE(order.value("payment_status").toString(), QStringLiteral("paid"));
    }

    // The wallet option names the balance the server holds; an unknown balance shows no figure
    // rather than a wrong one.
    void walletOptionShowsTheBalance_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<QString>("subtitle");
        // The figure is formatted as money, with a thousands separator and two decimals: 1250.5
        // becomes $1,250.50.
        QTest::newRow("balance") << 200 << obj({{"success", true}, {"wallet", obj({{"balance", 1250.5}})}}) << "Balance: $1,250.50";
        QTest::newRow("server error") << 500 << obj({{"message", "Ledger offline"}}) << "Balance";
        QTest::newRow("no figure") << 200 << obj({{"success", true}, {"wallet", obj({})}}) << "Balance";
        // This reply does carry a balance of 99, but with success false it must not be shown. The
        // other rows without a figure have none to show in the first place.
        QTest::newRow("refused") << 200 << obj({{"success", false}, {"wallet", obj({{"balance", 99}})}}) << "Balance";
    }
    void walletOptionShowsTheBalance() {
        QFETCH(int, status);
        QFETCH(QVariantMap, reply);
        QFETCH(QString, subtitle);
        CheckoutFixture f;
        f.api.server.on("GET", api("/wallet"), Reply::json(status, reply));
        CheckoutModalState* c = openOnPayment(f, {line(1, 2, 5, "One")}, 10);
        QVERIFY(c);
        QPointer<CheckoutModalState> guard(c);
        const auto shown = [&] { return walletSubtitle(guard); };
        // The request is awaited first, so that the subtitle is judged after the checkout has
        // asked for the balance, and then polled until the answer has been drawn.
        QTRY_VERIFY(f.requests("GET", "/wallet") >= 1);
        QTRY_COMPARE(shown(), subtitle);
        QTest::qWait(50);   // a late redraw keeps it
        QCOMPARE(shown(), subtitle);
    }

    // While the wallet answers, its option says the balance loads: no "$0.00", no bare "Balance".
    void walletOptionSaysWhileTheBalanceLoads() {
        CheckoutFixture f;
        // held() keeps the reply back until releaseHeld() is called, which freezes the checkout in
        // the state between question and answer.
        f.api.server.on("GET", api("/wallet"),
                        Reply::json(200, obj({{"success", true}, {"wallet", obj({{"balance", 12}})}})).held());
        CheckoutModalState* c = openOnPayment(f, {line(1, 2, 5, "One")}, 10);
        QVERIFY(c);
        QPointer<CheckoutModalState> guard(c);
        const auto shown = [&] { return walletSubtitle(guard); };
        // One held reply means that the request has arrived and is unanswered. The loading text
        // can therefore be compared directly, without polling, since nothing can replace it until
        // the release.
        QTRY_COMPARE(f.api.server.heldCount(), 1);
        QCOMPARE(shown(), QStringLiteral("Loading balance..."));
        f.api.server.releaseHeld();
        QTRY_COMPARE(shown(), QStringLiteral("Balance: $12.00"));
    }

    // A quantity below the product's (or its variant's) minimum order is refused before anything
    // is charged, with the minimum named; at the minimum the purchase goes on.
    void belowTheMinimumIsRefused_data() {
        QTest::addColumn<QVariantMap>("product");
        QTest::addColumn<cart::CartLine>("cartLine");
        QTest::addColumn<QString>("refusal");   // empty: none
        const QVariantMap apples = obj({{"name", "Gala Apples"}, {"unit", "kg"}, {"minOrder", 10}});
        QTest::newRow("below the product's minimum") << apples << line(1, 3.5, 2, "Gala Apples")
                                                     << "The minimum order for Gala Apples is 10 kg.";
        // The minimum itself is allowed: 10 of 10 passes, while 3.5 in the row above is refused.
        QTest::newRow("at the minimum") << apples << line(1, 10, 2, "Gala Apples") << "";
        // The last argument of line() picks the variant, counted from 0. Variant 1 asks for 25, so
        // 24 is refused although the product's own minimum of 1 is met. The next row keeps product
        // and quantity and picks variant 0, whose minimum is 1, so the same 24 passes.
        QTest::newRow("below the variant's minimum")
            << obj({{"name", "Barley"}, {"unit", "t"}, {"minOrder", 1}, {"variants", QVariantList{obj({{"minOrder", 1}}), obj({{"minOrder", 25}})}}})
            << line(1, 24, 2, "Barley", 1) << "The minimum order for Barley is 25 t.";
        QTest::newRow("the other variant's minimum does not count")
            << obj({{"name", "Barley"}, {"unit", "t"}, {"minOrder", 1}, {"variants", QVariantList{obj({{"minOrder", 1}}), obj({{"minOrder", 25}})}}})
            << line(1, 24, 2, "Barley", 0) << "";
    }
    void belowTheMinimumIsRefused() {
        QFETCH(QVariantMap, product);
        QFETCH(cart::CartLine, cartLine);
        QFETCH(QString, refusal);
        CheckoutFixture f;
        f.serveProduct(1, product);
        f.api.server.on("POST", api("/wallet/pay"), Reply::json(200, obj({{"success", true}})));
        // The lines of all rows cost 2 a unit, so the subtotal is the quantity times 2, for
        // example 3.5 × 2 = 7. The quantity has to hold a value here, as it is dereferenced
        // without a check.
        CheckoutModalState* c = openOnPayment(f, {cartLine}, *cartLine.quantity * 2);
        QVERIFY(c);
        c->selectPaymentOption(QStringLiteral("wallet"));
        click(c->mainButton());
        if (refusal.isEmpty()) {
            QVERIFY(f.waitFor<QWidget>("checkoutSuccessDialog"));
            QCOMPARE(f.requests("POST", "/wallet/pay"), 1);
            return;
        }
        QVERIFY(f.waitForBanner());
        QCOMPARE(f.banner(), refusal);
        // The refusal has to come before the charge and not between charge and orders, so both
        // payment endpoints and the order endpoint must have stayed untouched.
        QCOMPARE(f.requests("POST", "/wallet/pay"), 0);
        QCOMPARE(f.requests("POST", "/stripe/create-payment-intent"), 0);
        QCOMPARE(f.requests("POST", "/orders/create"), 0);
        QVERIFY(!c->isProcessing);
    }

    // Only the value true is a success; the refusal's text comes from the reply.
    void fundaraWalletRefused_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<QString>("expected");
        // The rows cover where the text comes from: "message" here, "error" in the row with
        // success as text, and a general sentence when the reply has neither. A full stop is added
        // to the server's words.
        QTest::newRow("insufficient balance")
            << 400 << obj({{"success", false}, {"message", "Insufficient balance"}}) << "Payment failed: Insufficient balance.";
        // The number 1 and the text "true" would both turn into true if the value were merely
        // converted to bool. Taking either as a success would create orders without a confirmed
        // payment.
        QTest::newRow("success as 1") << 200 << obj({{"success", 1}}) << "Payment failed: Wallet payment failed.";
        QTest::newRow("success as text") << 200 << obj({{"success", "true"}, {"error", "Wallet locked"}})
                                         << "Payment failed: Wallet locked.";
        QTest::newRow("nothing") << 200 << QVariantMap() << "Payment failed: Wallet payment failed.";
    }
    void fundaraWalletRefused() {
        QFETCH(int, status);
        QFETCH(QVariantMap, reply);
        QFETCH(QString, expected);
        CheckoutFixture f;
        f.api.server.on("POST", api("/wallet/pay"), Reply::json(status, reply));
        CheckoutModalState* c = openOnPayment(f, {line(1, 2, 5, "One")}, 10);
        QVERIFY(c);
        c->selectPaymentOption(QStringLiteral("wallet"));
        click(c->mainButton());
        QVERIFY(f.waitForBanner("Payment failed"));
        QCOMPARE(f.banner(), expected);
        QCOMPARE(f.requests("POST", "/orders/create"), 0);
        QVERIFY(c->isShown());
        QVERIFY(!c->isProcessing);
    }

    // No native payment sheet on the desktop: Google Pay is not offered, and a run that asks for
    // it anyway charges nothing (no intent), says so in the buyer's language and clears the busy
    // flag.
    void deviceWalletNotAvailable_data() {
        QTest::addColumn<QLocale>("language");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("English") << QLocale(QLocale::English)
                                 << "Google Pay is not available on this device. Choose another payment method.";
        QTest::newRow("German") << QLocale(QLocale::German)
                                << "Google Pay ist auf diesem Gerät nicht verfügbar. Wählen Sie eine andere Zahlungsmethode.";
    }
    void deviceWalletNotAvailable() {
        QFETCH(QLocale, language);
        QFETCH(QString, sentence);
        // The language is set before the fixture is built, so the checkout starts in it. The scope
        // guard sets English back even when a check returns early; otherwise later tests would
        // compare their English texts with German ones. Being declared before the fixture, it runs
        // after the fixture is gone.
        AppLocalizations::setCurrentLocale(language);
        const auto english = qScopeGuard([] { AppLocalizations::setCurrentLocale(QLocale(QLocale::English)); });
        CheckoutFixture f;
        CheckoutModalState* c = openOnPayment(f, {line(1, 2, 5, "One")}, 10);
        QVERIFY(c);
        // No handler is registered on the channel in this test, and cleanup() has removed that of
        // any earlier one, so nothing answers for a payment sheet.
        QVERIFY(!c->deviceWalletAvailable);
        QVERIFY(!c->paymentOptionRow(QStringLiteral("google_pay")));
        // The wallet's row proves that the options have been drawn, so that the missing Google Pay
        // row means it is not offered and not just that it is not there yet.
        QVERIFY(c->paymentOptionRow(QStringLiteral("wallet")));
        TopNotification::resetForTesting();
        c->selectPaymentOption(QStringLiteral("google_pay"));
        QVERIFY(f.waitForBanner());
        QCOMPARE(f.banner(), sentence);
        QVERIFY(c->selectedPaymentMethod != QLatin1String("google_pay"));
        // Both attempts end in the same sentence. Without the reset, the first banner could
        // satisfy the wait for the second.
        TopNotification::resetForTesting();
        // Selecting the option was refused above, so the method is written into the state directly
        // to bring the button's run to the same check. Only the end of that banner is compared,
        // because the run may put words of its own before the sentence.
        c->selectedPaymentMethod = QStringLiteral("google_pay");
        click(c->mainButton());
        QVERIFY(f.waitForBanner());
        QVERIFY2(f.banner().endsWith(sentence), qPrintable(f.banner()));
        QCOMPARE(f.requests("POST", "/stripe/create-payment-intent"), 0);
        QCOMPARE(f.requests("POST", "/orders/create"), 0);
        QVERIFY(!c->isProcessing);
        QVERIFY(c->isShown());
    }

    // With a sheet behind the channel: its settings, a cancel by the buyer, a completed payment
    // and a reply without client secret.
    void deviceWalletSheet_data() {
        QTest::addColumn<QString>("outcome");   // paid, cancelled, no-secret
        QTest::addColumn<QString>("banner");
        QTest::addColumn<int>("orders");
        QTest::newRow("paid") << "paid" << "" << 1;
        QTest::newRow("cancelled") << "cancelled" << "Payment failed: The payment flow has been canceled." << 0;
        QTest::newRow("no client secret") << "no-secret" << "Payment failed: Client secret not received from server." << 0;
    }
    void deviceWalletSheet() {
        QFETCH(QString, outcome);
        QFETCH(QString, banner);
        QFETCH(int, orders);
        CheckoutFixture f;
        if (outcome == QLatin1String("no-secret"))
            f.api.server.on("POST", api("/stripe/create-payment-intent"),
                            Reply::json(200, obj({{"success", true}, {"paymentIntent", obj({{"payment_intent_id", "pi_9"}})}})));
        // The handler stays registered until cleanup(), after this function has returned. Holding
        // the list through a shared pointer lets the handler keep it alive; a reference to a local
        // would be left dangling.
        auto calls = std::make_shared<QList<std::pair<QString, QVariant>>>();
        engine::MethodChannel(DevicePaymentSheet::channelName)
            .setMethodCallHandler([calls, outcome](const QString& method, const QVariant& args) -> QCoro::Task<QVariant> {
                // Every call is recorded before it is answered, so a cancelled presentation still
                // counts among the calls checked below.
                calls->append({method, args});
                // The buyer's cancel arrives as an error thrown from presentPaymentSheet, not as a
                // return value, and its text ends up in the banner. Other calls get an empty
                // answer, which is enough for the option to be offered.
                if (method == QLatin1String("presentPaymentSheet") && outcome == QLatin1String("cancelled"))
                    throw engine::ChannelError(DevicePaymentSheet::providerErrorCode, QStringLiteral("The payment flow has been canceled"));
                co_return QVariant();
            });
        CheckoutModalState* c = openOnPayment(f, {line(1, 2, 5, "One")}, 10);
        QVERIFY(c);
        // Whether a sheet exists is asked through the channel and answered later, so the row may
        // appear only after the checkout has opened.
        QTRY_VERIFY_WITH_TIMEOUT(c->paymentOptionRow(QStringLiteral("google_pay")), 5000);   // a sheet answers
        c->selectPaymentOption(QStringLiteral("google_pay"));
        click(c->mainButton());
        if (orders) {
            QVERIFY(f.waitFor<QWidget>("checkoutSuccessDialog"));
            QCOMPARE(body(f.bodiesOf("POST", "/orders/create").value(0)).value("paymentIntentId").toString(), QStringLiteral("pi_123"));
            QCOMPARE(body(f.bodiesOf("POST", "/orders/create").value(0)).value("payment_method_type").toString(),
                     QStringLiteral("google_pay"));
        } else {
            QVERIFY(f.waitForBanner("Payment failed"));
            QCOMPARE(f.banner(), banner);
            QVERIFY(!c->isProcessing);
        }
        QCOMPARE(f.requests("POST", "/orders/create"), orders);
        // The availability questions aside, the sheet's own calls.
        calls->removeIf([](const auto& call) { return call.first == QLatin1String("isPlatformPaySupported"); });
        // Without a client secret the run stops before the sheet is set up: not even
        // initPaymentSheet may have been called.
        if (outcome == QLatin1String("no-secret")) {
            QVERIFY(calls->isEmpty());
            return;
        }
        // The sheet is first set up and then presented, exactly once each. This holds for the
        // cancelled row as well, since the cancel comes from the second call.
        QCOMPARE(calls->size(), 2);
        QCOMPARE(calls->at(0).first, QStringLiteral("initPaymentSheet"));
        const QVariantMap settings = calls->at(0).second.toMap();
        QCOMPARE(settings.value("paymentIntentClientSecret").toString(), QStringLiteral("pi_123_secret_zz9"));
        QCOMPARE(settings.value("merchantDisplayName").toString(), QStringLiteral("Granivo"));
        QCOMPARE(settings.value("customFlow").toBool(), false);
        QCOMPARE(settings.value("allowsDelayedPaymentMethods").toBool(), false);
        // The whole map is compared, so a further setting fails too. The currency code is in
        // capitals here, unlike the lower-case "usd" of the payment intent.
        QCOMPARE(settings.value("googlePay").toMap(),
                 obj({{"merchantCountryCode", "US"}, {"currencyCode", "USD"}, {"testEnv", true}}));
        QVERIFY(!settings.contains("applePay"));
        QCOMPARE(calls->at(1).first, QStringLiteral("presentPaymentSheet"));
    }

    // The checkout closed while the charge runs: the orders are still created for what was paid,
    // the bought lines still leave the cart and the home page is told; nothing is shown.
    void closedWhilePaying() {
        CheckoutFixture f;
        f.api.server.on("POST", api("/stripe/create-payment-intent"),
                        Reply::json(200, obj({{"success", true}, {"paymentIntent", obj({{"payment_intent_id", "pi_7"}})}})).held());
        f.enqueueOrders({"801", "802"});
        CheckoutModalState* c = openOnPayment(f, {line(1, 1, 5, "One"), line(2, 1, 5, "Two")}, 10);
        QVERIFY(c);
        c->selectedPaymentMethod = QStringLiteral("card");
        fillCard(c);
        QPointer<CheckoutModalState> guard(c);
        click(c->mainButton());
        // A held reply means that the charge has been requested and not yet answered, so the
        // checkout is closed exactly in between.
        QVERIFY(QTest::qWaitFor([&] { return f.api.server.heldCount() == 1; }, 5000));
        c->closeCheckout();
        // The reply is released only after the state has been destroyed. From here on the run has
        // to work from what it holds itself; reading from the checkout's state would touch a
        // deleted object.
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, 5000));
        f.api.server.releaseHeld();
        // A notification follows its order, so two of them mean that both orders have been
        // through. The reference pi_7 comes from the released reply, which shows that the orders
        // belong to the charge that outlived the checkout.
        QVERIFY(QTest::qWaitFor([&] { return f.requests("POST", "/notifications/order-success") == 2; }, 5000));
        const QList<Request> orders = f.bodiesOf("POST", "/orders/create");
        QCOMPARE(orders.size(), 2);
        QCOMPARE(body(orders[1]).value("paymentIntentId").toString(), QStringLiteral("pi_7"));
        QVERIFY(!f.window->findChild<QWidget*>("checkoutSuccessDialog"));
        QCOMPARE(f.banner(), QString());
        // The completion comes at the end of the run and is polled for, as the last notification
        // may arrive before it.
        QTRY_COMPARE_WITH_TIMEOUT(f.spy->orderComplete, 1, 5000);
        QCOMPARE(f.requests("DELETE", "/cart/remove/1"), 1);
        QCOMPARE(f.requests("DELETE", "/cart/remove/2"), 1);
    }

    // Card data, client secrets and tokens never reach the log, whatever the outcome.
    void noSecretInLog() {
        // The capture begins before the fixture is built and is read after the inner block has
        // destroyed it, so lines written while opening and closing down are searched as well.
        apitest::LogCapture log;
        {
            CheckoutFixture f;
            engine::MethodChannel(DevicePaymentSheet::channelName)
                .setMethodCallHandler([](const QString&, const QVariant&) -> QCoro::Task<QVariant> { co_return QVariant(); });
            // One failed order followed by the usual reply takes the run through both outcomes: a
            // charge with a failure banner, then a second press, now with Google Pay selected,
            // that ends in the success dialog.
            f.api.server.enqueue("POST", api("/orders/create"), Reply::json(503, obj({{"message", "Out of stock"}})));
            CheckoutModalState* c = openOnPayment(f, {line(1, 2, 5, "One")}, 10);
            QVERIFY(c);
            c->selectedPaymentMethod = QStringLiteral("card");
            fillCard(c);
            click(c->mainButton());
            QVERIFY(f.waitForBanner("Your payment"));
            QTRY_VERIFY_WITH_TIMEOUT(!c->isProcessing, 5000);
            TopNotification::resetForTesting();
            c->selectPaymentOption(QStringLiteral("google_pay"));
            click(c->mainButton());
            QVERIFY(f.waitFor<QWidget>("checkoutSuccessDialog"));
        }
        // This guards against an empty result: if the capture had missed the payment's log lines,
        // the searches below would find nothing and pass without having checked anything.
        QVERIFY(log.joined().contains(QStringLiteral("Creating payment intent")));
        // The card number is searched for with and without spaces, since it could be logged either
        // as typed or as sent.
        log.verifyNoSecret({QStringLiteral("4242 4242 4242 4242"), QStringLiteral("4242424242424242"), QStringLiteral("pi_123_secret_zz9"),
                            QStringLiteral("tok-secret-123")});
        // The security code alone, not as part of a port or a time stamp.
        const QRegularExpression code(QStringLiteral("(?<!\\d)8642(?!\\d)"));
        for (const QString& l : log.lines())
            QVERIFY2(!code.match(l).hasMatch(), qPrintable(l));
    }
};

// Supplies main(), which creates the application object and runs the slots above. The class is
// declared in a .cpp file, so moc's output for Q_OBJECT has to be included at the end of this same
// file.
QTEST_MAIN(TestCheckoutPayment)
#include "tst_checkout_payment.moc"
