// Screenshots of the payment sheets and the order history, light and dark.

#include "payments_test_support.h"

#include "payments/add_payment_method_sheet.h"
#include "payments/transaction_history_modal.h"
#include "payments/wallet_card.h"
#include <QScrollArea>
#include <QScrollBar>

#include "kit/nuvex_text_field.h"
#include "kit/nuvex_theme.h"

using namespace paytest;

namespace {

// One method of each kind the sheet is shown with: card, sepa, wire and wise. The id "pm_visa" has
// to stay the same as the default_payment_product served in sheets(), or the default would point
// at no listed method. Ids come both as text and as numbers.
QVariantList methods() {
    return {obj({{"id", "pm_visa"}, {"type", "card"}, {"is_default", true}, {"cardholder_name", "Mia Berg"},
                 {"card", obj({{"brand", "visa"}, {"last4", "4242"}, {"exp_month", 3}, {"exp_year", 2027}})}}),
            obj({{"id", 7}, {"type", "sepa"}, {"iban_last4", "3000"}, {"account_holder_name", "Berg Mühle GmbH"}}),
            obj({{"id", 8}, {"type", "wire"}, {"account_number_last4", "6789"}, {"account_holder_name", "Berg Mühle GmbH"},
                 {"swift_bic", "CHASUS33XXX"}}),
            obj({{"id", "w1"}, {"type", "wise"}, {"account_number_last4", "5678"}, {"account_holder_name", "Mia Berg"}, {"order_id", 42}})};
}

// The entries differ in what they lack: only the first has a date, only the second a description,
// and the refund has no id. Amounts have both signs, so the pictures show rows with and without
// each part.
QVariantList transactions() {
    return {obj({{"id", 1}, {"type", "topup"}, {"amount", 500}, {"created_at", "2025-03-05T10:00:00Z"}}),
            obj({{"id", 2}, {"type", "payment"}, {"amount", -140.5}, {"description", "Order #1042 · Spelt flour"}}),
            obj({{"type", "refund"}, {"amount", 40}}),
            obj({{"id", 4}, {"type", "payment"}, {"amount", -75}}),
            obj({{"id", 5}, {"type", "bonus"}, {"amount", 10}})};
}

}  // namespace

// Each row opens one sheet against prepared replies, waits until it has settled, and saves its
// picture. The checks before a picture make sure that it shows the state its name promises, not a
// sheet that is still loading.
class TestPaymentsScreenshots : public QObject {
    Q_OBJECT

private slots:
    void sheets_data() {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<bool>("dark");
        // Nine names in two brightnesses make 18 rows. The name also steers sheets(): it is
        // matched by prefix there and becomes part of the file name. A new name that fits no
        // prefix ends up in the history branch, where all but "history" itself gets an empty list.
        for (const char* name : {"methods", "methods_empty", "methods_failed", "wallet_failed", "add_card", "add_wire", "top_up", "history", "history_empty"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 light").arg(QLatin1String(name)))) << QString::fromLatin1(name) << false;
            QTest::newRow(qPrintable(QStringLiteral("%1 dark").arg(QLatin1String(name)))) << QString::fromLatin1(name) << true;
        }
    }
    void sheets() {
        QFETCH(QString, sheet);
        QFETCH(bool, dark);
        // The brightness is set before the row's fixture exists, so its widgets are built under
        // the right one. The window's palette is set separately from the same flag.
        NuvexTheme::setAppBrightness(dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
        {
            // The inner block ends the fixture, and with it the window, before the brightness goes
            // back to light for whatever follows.
            PaymentsFixture f;
            f.window->setPalette(NuvexTheme::palette(dark ? NuvexBrightness::Dark : NuvexBrightness::Light));
            if (sheet.startsWith("methods") || sheet.startsWith("wallet") || sheet == "top_up") {
                // Empty: the wallet's answer is still on its way, so the sheet has nothing to list.
                const bool empty = sheet == "methods_empty";
                const bool walletFailed = sheet == "wallet_failed";
                // The credit figures add up as real ones would: 18250 used and 56750 available
                // make the limit of 75000.
                f.serveMethods(empty ? QVariantList{} : methods(),
                               obj({{"enabled", true}, {"used", 18250}, {"limit", 75000}, {"available", 56750}, {"daysUntilDue", 12}}),
                               obj({{"default_payment_product", "pm_visa"}, {"default_payment_shipping", "wallet"}}));
                // Both payment method addresses answer 503 with the same sentence, so the text
                // checked further down does not depend on which of the two failures the sheet
                // reports. This comes after serveMethods, which has set up good replies.
                if (sheet == "methods_failed")
                    f.api.server.on("GET", api("/stripe/payment-methods"), Reply::json(503, obj({{"message", "Warehouse offline"}})));
                if (sheet == "methods_failed")
                    f.api.server.on("GET", api("/payment-methods"), Reply::json(503, obj({{"message", "Warehouse offline"}})));
                // The wallet's reply is held back and its content does not matter for the picture.
                // It is let go by releaseHeld at the end of the row.
                if (empty)
                    f.api.server.on("GET", api("/wallet"), Reply::json(200, obj({{"success", false}})).held());
                else if (walletFailed)
                    f.api.server.on("GET", api("/wallet"), Reply::dropConnection());
                else
                    f.serveWallet(1284.5, transactions());
                PaymentsFixture::start(PaymentMethodsModal::open(f.page, [] {}));
                auto* s = f.waitFor<PaymentMethodsModalState>();
                QVERIFY(s);
                // In the empty case the wallet's reply is held, so waiting for it would run into
                // the timeout; there the end of isLoading is enough. The other cases also wait
                // until the wallet has either loaded or failed.
                QVERIFY(QTest::qWaitFor([&] { return !s->isLoading && (empty || s->walletLoaded || s->walletFailure); }, 5000));
                if (empty)
                    QCOMPARE(s->body()->objectName(), QStringLiteral("paymentMethodsEmptyState"));
                if (sheet == "methods_failed") {
                    QCOMPARE(s->body()->objectName(), QStringLiteral("paymentMethodsLoadFailed"));
                    QCOMPARE(visibleTexts(s->body(), "paymentMethodsLoadFailedText"), QStringList{"Warehouse offline"});
                }
                if (walletFailed) {
                    QCOMPARE(visibleTexts(s->body(), "walletLoadFailedText"), QStringList{"The Granivo server cannot be reached. Check your connection and try again."});
                    QVERIFY(s->body()->findChild<QWidget*>("walletRetryButton")->isVisible());
                }
                if (sheet == "methods") {
                    auto* area = qobject_cast<QScrollArea*>(s->body());
                    QVERIFY(area);
                    // The long sheet does not fit into one picture, so three more are taken at a
                    // third, two thirds and the end: with a maximum of 900 that is 300, 600 and
                    // 900. The maximum is read anew each time, after a short wait in which the
                    // layout can change it.
                    for (int step = 1; step <= 3; ++step) {
                        QTest::qWait(30);
                        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() * step / 3);
                        saveShot(f.window.get(), QStringLiteral("payments_methods_%1_%2.png").arg(step).arg(dark ? "dark" : "light"));
                    }
                    // Back to the top, because the picture saved at the end of the row is meant to
                    // show the beginning of the sheet.
                    area->verticalScrollBar()->setValue(0);
                }
                if (sheet == "top_up") {
                    // The top-up sheet is opened from the loaded sheet's state, so this has to
                    // come after the wait above. The amount is filled in directly, without a click
                    // on the button.
                    s->showTopUpSheet();
                    auto* top = f.waitFor<WalletTopUpSheet>();
                    QVERIFY(top);
                    top->fillQuickAmount(100);
                }
            } else if (sheet.startsWith("add_")) {
                PaymentsFixture::start(AddPaymentMethodSheet::open(f.page, [] {}));
                auto* s = f.waitFor<AddPaymentMethodSheetState>();
                QVERIFY(s);
                if (sheet == "add_card") {
                    s->cardNumberController->setText("5555 4444 3333 1111");
                    s->expiryController->setText("11/29");
                    s->cardholderController->setText("Mia Berg");
                } else {
                    // The type is chosen before the bank fields are filled, since the sheet has to
                    // leave the card form first; the card case sets its fields without choosing a
                    // type.
                    s->selectType("wire");
                    s->routingController->setText("CHASUS33XXX");
                    s->accountNumberController->setText("000123456789");
                }
            } else {
                // A fixed clock keeps whatever depends on today the same in every run. Seen from
                // 12 June 2025, the orders served below are from the same day, the day before and
                // ten days earlier. It has to be set before the modal opens.
                TransactionHistoryModalState::setClockForTesting([] { return QDateTime(QDate(2025, 6, 12), QTime(14, 30)); });
                if (sheet == "history") {
                    f.api.server.on("GET", api("/orders"),
                                    Reply::json(200, obj({{"success", true},
                                                          {"orders", QVariantList{
                                                                         obj({{"order_number", "GR-1042"}, {"status", "delivered"}, {"total_amount", 1234.5},
                                                                              {"created_at", "2025-06-12T08:15:00"},
                                                                              {"items", QVariantList{obj({{"name", "Spelt flour 25 kg"}, {"quantity", 4}}),
                                                                                                     obj({{"name", "Rye grain"}, {"quantity", 2}}),
                                                                                                     obj({{"name", "Oat flakes"}})}}}),
                                                                         obj({{"order_number", "GR-1041"}, {"status", "in_transit"}, {"total_amount", 89},
                                                                              {"created_at", "2025-06-11T17:40:00"},
                                                                              {"items", QVariantList{obj({{"title", "Sunflower oil"}, {"qty", 12}})}}}),
                                                                         obj({{"order_number", "GR-1039"}, {"status", "cancelled"}, {"total_amount", 310},
                                                                              {"created_at", "2025-06-02T09:00:00"}})}}})));
                } else {
                    // A success with an empty list, so the picture shows a history without orders
                    // and not a failed load.
                    f.api.server.on("GET", api("/orders"), Reply::json(200, obj({{"success", true}, {"orders", QVariantList{}}})));
                }
                PaymentsFixture::start(TransactionHistoryModal::open(f.page, "en", 540));
                auto* s = f.waitFor<TransactionHistoryModalState>();
                QVERIFY(s);
                QVERIFY(QTest::qWaitFor([&] { return !s->loading; }, 5000));
            }
            // The file name joins the row's two values, for example payments_add_wire_dark.png.
            saveShot(f.window.get(), QStringLiteral("payments_%1_%2.png").arg(sheet, dark ? "dark" : "light"));
            // The clock is static and would otherwise carry over into the next row. Clearing it
            // does no harm in the rows that did not set it.
            TransactionHistoryModalState::setClockForTesting({});
            // The held wallet reply is let go while the fixture still exists, so no request is
            // left open when the server is taken down.
            f.api.server.releaseHeld();
        }
        NuvexTheme::setAppBrightness(NuvexBrightness::Light);
    }
};

QTEST_MAIN(TestPaymentsScreenshots)
#include "tst_payments_screenshots.moc"
