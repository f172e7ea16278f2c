// The order's actions from its details sheet against a fake backend: cancelling with its
// question, confirming receipt, paying waiting charges, downloading invoices and the manual split.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <QScopeGuard>

#include "engine/desktop_open.h"
#include "l10n/app_localizations.h"
#include "order_details/order_details_sheets.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_text_field.h"
#include "order_details_test_support.h"

using namespace odtest;

namespace {
// Serves as both the body the fake server sends and the content the saved file is compared with.
// Refusal rows reuse it where the body must not be the reason for refusing.
const QByteArray kPdf = "%PDF-1.4\n1 0 obj <<>> endobj\ntrailer <<>>\n%%EOF\n";

// Returns the first descendant with that object name, or null when there is none. click() turns a
// null into a test failure, but `in` is dereferenced here and must not be null. Nothing is waited
// for, so the parent has to be built already; use f.find() for sheets that are still opening.
NuvexButton* button(QWidget* in, const char* name) { return in->findChild<NuvexButton*>(QLatin1String(name)); }
}  // namespace

// Each test body builds its own DetailsFixture, whose constructor empties the shared orders store
// and whose destructor closes open sheets and resets the static hooks of OrderDetailsModalState.
// Server answers are registered before the action that asks for them. Effects that arrive through
// the event loop are awaited with the QTRY_ macros; a plain QCOMPARE or QVERIFY after them checks
// what must hold by then.
class TestOrderDetailsActions : public QObject {
    Q_OBJECT

private slots:
    // Both forms of the id have to end in the same path: the number 1234 and the text "1234" each
    // cancel through /orders/1234.
    void cancelAsksFirst_data() {
        QTest::addColumn<QVariant>("id");
        QTest::addColumn<QString>("path");
        QTest::newRow("integer id") << QVariant(1234) << "/orders/1234";
        QTest::newRow("id as text") << QVariant("1234") << "/orders/1234";
    }

    // An id that is no whole number cancels nothing: "ORD-77" is not order 77.
    void cancelRefusesAnIdThatIsNoNumber() {
        DetailsFixture f;
        // Held in a QPointer because cancelling can close and delete the sheet; the pointer then
        // turns null instead of dangling.
        QPointer<OrderDetailsModalState> sheet = f.open(order(QVariant("ORD-77"), "pending"));
        click(button(sheet, "cancelOrderButton"));
        QWidget* question = f.find("cancelOrderQuestion");
        QVERIFY(question);
        click(button(question, "confirmCancelButton"));
        QTRY_COMPARE(f.banner(), QStringLiteral("Invalid order ID"));
        // Looks at the method of every recorded request rather than counting one path, so a DELETE
        // to /orders/77, with the number cut out of the text, would be caught as well.
        for (const auto& r : f.api.server.requests())
            QVERIFY2(r.method != "DELETE", qPrintable(r.path));
        QCOMPARE(f.updates, 0);
        // A refusal leaves the sheet open and clears the busy flag, so the pointer must still be
        // set here, the opposite of a successful cancellation.
        QTRY_VERIFY(sheet && !sheet->isCancellingOrder);
    }
    void cancelAsksFirst() {
        QFETCH(QVariant, id);
        QFETCH(QString, path);
        DetailsFixture f;
        f.api.server.on("DELETE", api(path), Reply::json(200, obj({{"success", true}})));
        QPointer<OrderDetailsModalState> sheet = f.open(order(id, "pending"));
        // Counted while the details sheet is open and before the question appears. After success
        // the count must be one lower, for example 1 becoming 0, which shows that the details
        // sheet closed along with the question.
        const int sheets = DetailsFixture::openSheets();
        click(button(sheet, "cancelOrderButton"));
        QWidget* question = f.find("cancelOrderQuestion");
        QVERIFY(question);
        // Opening the question must send nothing; the DELETE belongs to the confirm button.
        QCOMPARE(f.count("DELETE", api(path)), 0);
        click(button(question, "confirmCancelButton"));
        QTRY_COMPARE(f.banner(), QStringLiteral("Order closed successfully"));
        QCOMPARE(f.count("DELETE", api(path)), 1);
        QCOMPARE(f.updates, 1);
        QTRY_COMPARE(DetailsFixture::openSheets(), sheets - 1);
        // Deletion may come later than removal from the stack, so the pointer is polled until it
        // turns null.
        QTRY_VERIFY(!sheet);
    }

    // A paid order's cancellation says what went back and where, the amount read at its cent in
    // any of the amount's forms; none or nothing positive is the plain notice.
    void cancelSaysTheRefund_data() {
        QTest::addColumn<QVariantMap>("refund");
        QTest::addColumn<QString>("banner");
        const AppLocalizations& l10n = AppLocalizations::current();
        QTest::newRow("to the wallet") << obj({{"amount", 12.5}, {"method", "wallet"}}) << l10n.orderCancelledRefundWallet("$12.50");
        // The text amount has a thousands comma, which must be read as grouping: "1,234.50" is
        // 1234.50 and not 1.
        QTest::newRow("grouped text, to the card") << obj({{"amount", "1,234.50"}, {"method", "card"}})
                                                   << l10n.orderCancelledRefundCard("$1,234.50");
        // Half a cent rounds up, so 40.145 is shown as $40.15. The reply names no method here, and
        // the card wording is what is expected then.
        QTest::newRow("off the cent") << obj({{"amount", 40.145}}) << l10n.orderCancelledRefundCard("$40.15");
        // The amount decides before the method does: with 0 the wallet is not mentioned.
        QTest::newRow("nothing went back") << obj({{"amount", 0}, {"method", "wallet"}}) << l10n.orderClosedSuccess();
        QTest::newRow("no amount") << QVariantMap{} << l10n.orderClosedSuccess();
    }
    void cancelSaysTheRefund() {
        QFETCH(QVariantMap, refund);
        QFETCH(QString, banner);
        DetailsFixture f;
        QVariantMap reply = obj({{"success", true}});
        // An empty map stands for a reply without the "refund" key at all, which is a different
        // case from a refund of 0.
        if (!refund.isEmpty())
            reply.insert("refund", refund);
        f.api.server.on("DELETE", api("/orders/8"), Reply::json(200, reply));
        OrderDetailsModalState* sheet = f.open(order(8, "pending"));
        // Calls the sheet's own entry point instead of clicking its button; the same question
        // comes up, and f.find() waits for it.
        sheet->closeOrder();
        click(button(f.find("cancelOrderQuestion"), "confirmCancelButton"));
        QTRY_COMPARE(f.banner(), banner);
        QCOMPARE(f.updates, 1);
    }

    // Covers two ways of leaving the question without confirming: its keep button, and hiding the
    // question from outside with no button pressed.
    void keepingOrDismissingChangesNothing() {
        DetailsFixture f;
        OrderDetailsModalState* sheet = f.open(order(5, "confirmed"));
        click(button(sheet, "cancelOrderButton"));
        click(button(f.find("cancelOrderQuestion"), "keepOrderButton"));
        // The first question has to be gone before the second is opened, or f.find() below could
        // return the old one while it is still closing.
        QTRY_VERIFY(!f.findNow<QWidget>(f.window.get(), "cancelOrderQuestion"));
        sheet->closeOrder();
        QWidget* question = f.find("cancelOrderQuestion");
        NuvexBottomSheet::hide(question);
        // There is no event to wait for when nothing should happen, so the event loop gets 30 ms
        // in which an unwanted request or busy flag could show up.
        QTest::qWait(30);
        QVERIFY(!sheet->isCancellingOrder);
        QCOMPARE(f.count("DELETE", api("/orders/5")), 0);
        QCOMPARE(f.updates, 0);
    }

    // Cancelling shows the reply's "error" text. A reply with just a "message" gives the general
    // sentence, unlike confirming receipt, where the message itself is shown.
    void cancelFailures_data() {
        QTest::addColumn<QVariant>("id");
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<QString>("banner");
        QTest::newRow("refused with a reason") << QVariant(6) << 400 << obj({{"success", false}, {"error", "Order already shipped"}})
                                               << "Order already shipped";
        QTest::newRow("refused with a message only") << QVariant(6) << 401 << obj({{"message", "Session expired"}}) << "Failed to close order";
        // The answer is registered for /orders/6, so this row's status and reply play no part: the
        // id is refused before anything is sent.
        QTest::newRow("no number in the id") << QVariant("ORD") << 200 << QVariantMap{} << "Invalid order ID";
    }
    void cancelFailures() {
        QFETCH(QVariant, id);
        QFETCH(int, status);
        QFETCH(QVariantMap, reply);
        QFETCH(QString, banner);
        DetailsFixture f;
        f.api.server.on("DELETE", api("/orders/6"), Reply::json(status, reply));
        OrderDetailsModalState* sheet = f.open(order(id, "pending"));
        sheet->closeOrder();
        click(button(f.find("cancelOrderQuestion"), "confirmCancelButton"));
        QTRY_COMPARE(f.banner(), banner);
        // The flag is released after the banner is up, or at least may be, so it is polled. The
        // checks after it make sure that the user can try again: the button takes taps, no update
        // was reported and the sheet stays shown.
        QTRY_VERIFY(!sheet->isCancellingOrder);
        QVERIFY(button(sheet, "cancelOrderButton")->acceptsTap());
        QCOMPARE(f.updates, 0);
        QVERIFY(sheet->isShown());
    }

    // Unpaid waiting charges block the receipt; after paying them the same button works.
    void receiptWaitsForWaitingCharges() {
        DetailsFixture f;
        // The sheet loads its order from the server after opening, so the served order carries the
        // same unpaid charge as the one passed to open(). Without it the reload could replace the
        // order with one that has no charge to block on.
        f.serveOrder(order(21, "confirmed", {{"buyer_waiting_charges", 12.5}}));
        // api() puts "/api" in front of a path that already starts with it, so the answer is
        // registered at /api/api/orders/21/pay-buyer-waiting-charges. The receipt path below has
        // the prefix once.
        f.api.server.on("POST", api("/api/orders/21/pay-buyer-waiting-charges"), Reply::json(200, obj({{"success", true}})));
        f.api.server.on("PUT", api("/orders/21/received"), Reply::json(200, obj({{"success", true}})));
        OrderDetailsModalState* sheet = f.open(order(21, "confirmed", {{"buyer_waiting_charges", 12.5}}));
        // Waits for the first load's request so that the count starts from a known 1; the reload
        // after the receipt then has to bring it to 2.
        QTRY_COMPARE(f.count("GET", api("/orders/21")), 1);
        click(button(sheet, "confirmReceiptButton"));
        QTRY_COMPARE(f.banner(), QStringLiteral("Waiting Charges — $12.50 must be paid before completing the order"));
        // The block works before sending: the banner alone would not prove that no receipt request
        // went out.
        QCOMPARE(f.count("PUT", api("/orders/21/received")), 0);

        click(button(sheet, "payWaitingButton"));
        QTRY_COMPARE(f.banner(), QStringLiteral("✅ Waiting Charges Paid · $12.50"));
        // Payment has to show in three places without reopening the sheet: the flag, the badge
        // text, and the pay button, which is removed rather than disabled.
        QVERIFY(sheet->waitingChargesPaid);
        QCOMPARE(sheet->findChild<QWidget*>("waitingBadge")->findChild<QLabel*>("pillText")->text(), QStringLiteral("Paid"));
        QVERIFY(!sheet->findChild<QWidget*>("payWaitingButton"));

        // The server holds the order received from now on: the sheet's later reload (2 s scaled,
        // which a busy machine may reach before the next check) reads it so.
        f.serveOrder(order(21, "completed", {{"buyer_waiting_charges", 12.5}, {"waiting_charges_paid", true}}));
        click(button(sheet, "confirmReceiptButton"));
        QTRY_COMPARE(f.banner(), QStringLiteral("Order marked as received successfully!"));
        // The PUT reply carries no order, so "completed" comes from the sheet's own update or from
        // the reload, and the served order was switched beforehand so that both agree.
        QCOMPARE(sheet->order().statusAsSent, QStringLiteral("completed"));
        // Paying and confirming together report one update to the opener, not one each.
        QCOMPARE(f.updates, 1);
        // The order is loaded again shortly after (2 s, scaled down here).
        QTRY_COMPARE(f.count("GET", api("/orders/21")), 2);
        QVERIFY(!sheet->isMarkingReceived);
    }

    // A 200 reply with success false counts as a failure just like a 409 or 500. The banner takes
    // the server's "error" or "message" text when there is one and falls back to the general
    // sentence otherwise.
    void receiptFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<QString>("banner");
        QTest::newRow("not done") << 200 << obj({{"success", false}}) << "Could not complete order";
        QTest::newRow("server message") << 200 << obj({{"success", false}, {"message", "Not yet delivered"}}) << "Not yet delivered";
        QTest::newRow("refused status") << 409 << obj({{"error", "Order locked"}}) << "Order locked";
        QTest::newRow("server down, its sentence") << 500 << obj({{"message", "Warehouse offline"}}) << "Warehouse offline";
        QTest::newRow("server down, nothing said") << 500 << obj({}) << "Could not complete order";
    }
    void receiptFailures() {
        QFETCH(int, status);
        QFETCH(QVariantMap, reply);
        QFETCH(QString, banner);
        DetailsFixture f;
        f.api.server.on("PUT", api("/orders/22/received"), Reply::json(status, reply));
        OrderDetailsModalState* sheet = f.open(order(22, "confirmed"));
        click(button(sheet, "confirmReceiptButton"));
        QTRY_COMPARE(f.banner(), banner);
        QTRY_VERIFY(!sheet->isMarkingReceived);
        // A failed receipt must not leave the order looking completed: the status stays as it was
        // sent, and the opener hears of no update.
        QCOMPARE(sheet->order().statusAsSent, QStringLiteral("confirmed"));
        QCOMPARE(f.updates, 0);
    }

    void waitingChargeFailures_data() {
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<QString>("banner");
        QTest::newRow("reason") << obj({{"success", false}, {"error", "Card declined"}}) << "Card declined";
        QTest::newRow("nothing said") << obj({{"success", false}}) << "Payment Failed";
    }
    void waitingChargeFailures() {
        QFETCH(QVariantMap, reply);
        QFETCH(QString, banner);
        DetailsFixture f;
        // Both rows come with status 402, so the reason has to be read from the body of a refused
        // request too.
        f.api.server.on("POST", api("/api/orders/23/pay-buyer-waiting-charges"), Reply::json(402, reply));
        OrderDetailsModalState* sheet = f.open(order(23, "delivered", {{"buyer_waiting_charges", 4}}));
        click(button(sheet, "payWaitingButton"));
        QTRY_COMPARE(f.banner(), banner);
        // The banner's title is checked apart from its text, because the text is the server's own
        // sentence and does not by itself mark a failure.
        QCOMPARE(TopNotification::current()->title(), QStringLiteral("Error"));
        QVERIFY(!sheet->waitingChargesPaid);
        QVERIFY(button(sheet, "payWaitingButton")->acceptsTap());
    }

    // Each invoice is asked for as itself (the driver's names its type) and saved under its own
    // name in the documents folder, whose place the banner tells; a second download overwrites.
    void invoiceDownload_data() {
        // "opened" carries the opener's result as an int, cast back to OpenResult inside the
        // test's opener. In "banner", %1 is left for the saved path, which is unknown until the
        // temporary folder exists.
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("opened");
        QTest::addColumn<QString>("banner");
        QTest::newRow("product, opened") << "productInvoiceRow" << "Product_Invoice_88.pdf" << int(OrderDetailsModalState::OpenResult::Done)
                                         << "Product invoice saved to %1";
        QTest::newRow("driver, no viewer") << "driverInvoiceRow" << "Driver_Invoice_88.pdf" << int(OrderDetailsModalState::OpenResult::NoApp)
                                           << "Invoice saved. No app to open PDF files.";
        QTest::newRow("driver, opening failed") << "driverInvoiceRow" << "Driver_Invoice_88.pdf"
                                                << int(OrderDetailsModalState::OpenResult::Failed) << "Invoice saved to: %1";
    }
    void invoiceDownload() {
        QFETCH(QString, row);
        QFETCH(QString, file);
        QFETCH(int, opened);
        QFETCH(QString, banner);
        DetailsFixture f;
        QTemporaryDir docs;
        OrderDetailsModalState::setInvoiceFolderForTesting(docs.path() + "/Documents");
        QStringList openedPaths;
        // The opener records into a local list by reference, so the download must have ended
        // before the test returns; the last wait in this test sees to that.
        OrderDetailsModalState::setFileOpenerForTesting([&](const QString& p) {
            openedPaths << p;
            return OrderDetailsModalState::OpenResult(opened);
        });
        f.api.server.on("GET", api("/orders/88/invoice"), Reply::raw(200, kPdf, "application/pdf"));
        OrderDetailsModalState* sheet = f.open(order(88, "delivered"));
        const QString path = docs.path() + "/Documents/" + file;
        // The old file is 65 bytes and the PDF 48. Writing without truncating would leave 17 old
        // bytes at the end, and the comparison of the content would fail. The folder has to be
        // made first, since QFile does not create directories.
        QFile stale(path);
        QVERIFY(QDir().mkpath(docs.path() + "/Documents"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("old content that is longer than the new one, to see the overwrite");
        stale.close();
        // Tapping the invoice row downloads nothing yet; it brings up the product and driver rows,
        // and the choice between them decides the query and the file name.
        sheet->findChild<sheetui::InfoRow*>("invoiceRow")->tap();
        auto* choice = f.find<sheetui::InfoRow>(row);
        QVERIFY(choice);
        choice->tap();
        // For the "no app" sentence, which has no %1, arg() returns the text unchanged and Qt logs
        // a warning about the missing placeholder.
        QTRY_COMPARE(f.banner(), banner.arg(path));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), kPdf);
        QCOMPARE(openedPaths, QStringList{path});
        // Exactly one file may be left, which rules out a numbered copy or a leftover partial file
        // beside the invoice.
        QCOMPARE(QDir(docs.path() + "/Documents").entryList(QDir::Files), QStringList{file});
        // The starting text keeps "never requested" apart from "requested without a query", since
        // the product invoice is expected to have an empty query.
        QString query = QStringLiteral("(none)");
        for (const auto& r : f.api.server.requests())
            if (r.path == api("/orders/88/invoice"))
                query = r.query;
        QCOMPARE(query, row == "driverInvoiceRow" ? QStringLiteral("type=driver") : QString());
        QTRY_VERIFY(!sheet->isDownloadingInvoice);
    }

    // Without a test opener the sheet asks the desktop, and a started opener that found no PDF
    // viewer is no opening: the banner says so, with the file saved all the same.
    void invoiceThroughTheDesktop_data() {
        QTest::addColumn<int>("desktop");
        QTest::addColumn<QString>("banner");
        QTest::newRow("a viewer took it") << int(engine::DesktopOpen::Opened) << "Product invoice saved to %1";
        QTest::newRow("no PDF viewer") << int(engine::DesktopOpen::NoApp) << "Invoice saved. No app to open PDF files.";
        QTest::newRow("opener failed") << int(engine::DesktopOpen::Failed) << "Invoice saved to: %1";
    }
    void invoiceThroughTheDesktop() {
        QFETCH(int, desktop);
        QFETCH(QString, banner);
        DetailsFixture f;
        QTemporaryDir docs;
        OrderDetailsModalState::setInvoiceFolderForTesting(docs.path());
        // An empty opener makes the sheet go through the engine's desktop opener, which is
        // replaced below so that no real viewer starts.
        OrderDetailsModalState::setFileOpenerForTesting({});
        QList<QUrl> asked;
        engine::setDesktopOpenerForTesting([&](const QUrl& url) {
            asked << url;
            return engine::DesktopOpen(desktop);
        });
        // The fixture does not reset the engine's opener, so this guard does, also when a check
        // returns early. Being declared after `asked`, it runs before the list captured by
        // reference is destroyed.
        const auto restore = qScopeGuard([] { engine::setDesktopOpenerForTesting({}); });
        f.api.server.on("GET", api("/orders/88/invoice"), Reply::raw(200, kPdf, "application/pdf"));
        OrderDetailsModalState* sheet = f.open(order(88, "delivered"));
        sheet->downloadInvoice("product");
        const QString path = docs.path() + "/Product_Invoice_88.pdf";
        QTRY_COMPARE(f.banner(), banner.arg(path));
        // The desktop gets a file URL built from the saved path, once, whatever result it reports
        // back.
        QCOMPARE(asked, QList<QUrl>{QUrl::fromLocalFile(path)});
        QVERIFY(QFile::exists(path));
        QTRY_VERIFY(!sheet->isDownloadingInvoice);
    }

    void invoiceRefusals_data() {
        QTest::addColumn<QVariant>("id");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("banner");
        // Status 200 is not enough to accept a body. The banner repeats itself because the fixed
        // prefix is followed by the general reason, which has the same wording.
        QTest::newRow("an HTML page is no PDF") << QVariant(88) << 200 << QByteArray("<html>login</html>")
                                                << "Error downloading invoice: Error downloading invoice";
        QTest::newRow("server error") << QVariant(88) << 404 << QByteArray("{\"error\": \"Invoice not ready\"}")
                                      << "Error downloading invoice: Invoice not ready";
        // A hostile id never reaches a file name: the request and the file need a number.
        QTest::newRow("path in the id") << QVariant("../../.bashrc") << 200 << kPdf << "Error downloading invoice: Invalid order ID";
    }
    void invoiceRefusals() {
        QFETCH(QVariant, id);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, banner);
        DetailsFixture f;
        QTemporaryDir docs;
        OrderDetailsModalState::setInvoiceFolderForTesting(docs.path());
        bool opened = false;
        OrderDetailsModalState::setFileOpenerForTesting([&](const QString&) {
            opened = true;
            return OrderDetailsModalState::OpenResult::Done;
        });
        f.api.server.on("GET", api("/orders/88/invoice"), Reply::raw(status, body, "text/html"));
        OrderDetailsModalState* sheet = f.open(order(id, "completed"));
        sheet->downloadInvoice("product");
        QTRY_COMPARE(f.banner(), banner);
        QVERIFY(!opened);
        // QDir::Hidden is needed because a name such as .bashrc starts with a dot and would be
        // left out of the listing otherwise.
        QVERIFY(QDir(docs.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        QVERIFY(!QFile::exists(docs.path() + "/../.bashrc"));
        QTRY_VERIFY(!sheet->isDownloadingInvoice);
        QVERIFY(sheet->findChild<sheetui::InfoRow*>("invoiceRow")->tappable());
    }

    void splitPresetsAndChecks_data() {
        QTest::addColumn<QVariantMap>("keys");
        QTest::addColumn<QStringList>("presets");
        QTest::addColumn<QString>("hint");
        // The presets are a half, a third and two thirds of the total: 12 gives 6, 4 and 8, and
        // the hint suggests the half.
        QTest::newRow("12 kg") << obj({{"items", QVariantList{obj({{"quantity", 12}, {"unit", "kg"}})}}}) << QStringList{"6", "4", "8"}
                               << "Enter quantity (e.g. 6)";
        // The order still has its default item of 12 kg, so this row also shows that the order's
        // own total_quantity and unit win over its items. Thirds are rounded to two decimals: 10
        // gives 3.33 and 6.67.
        QTest::newRow("10 t") << obj({{"total_quantity", 10}, {"quantity_unit", "t"}}) << QStringList{"5", "3.33", "6.67"}
                              << "Enter quantity (e.g. 5)";
    }
    void splitPresetsAndChecks() {
        QFETCH(QVariantMap, keys);
        QFETCH(QStringList, presets);
        QFETCH(QString, hint);
        DetailsFixture f;
        QVariantMap o = order(31, "pending");
        for (auto it = keys.begin(); it != keys.end(); ++it)
            o.insert(it.key(), it.value());
        OrderDetailsModalState* sheet = f.open(o);
        click(sheet->findChild<NuvexButton*>("splitOrderPill"));
        auto* split = f.find<OrderSplitSheet>("orderSplitSheet");
        QVERIFY(split);
        QCOMPARE(split->findChild<NuvexTextField*>("splitQuantityField")->params().hintText, hint);
        QStringList written;
        for (int i = 0; i < 3; ++i) {
            click(split->findChild<NuvexButton*>(QStringLiteral("splitPreset%1").arg(i)));
            // The text is read after the preset is reported as chosen, so that a late click does
            // not record the previous preset's value.
            QTRY_COMPARE(split->chosenPreset(), i);
            written << split->quantityController()->text();
        }
        QCOMPARE(written, presets);
        const QString total = presets.first() == "6" ? "12 kg" : "10 t";
        // Both ends are excluded: 0 would split off nothing, and the full total, the "12" cut from
        // "12 kg", would leave nothing for the other order. "lots" covers text that is no number.
        for (const QString& wrong : {QStringLiteral("0"), total.section(' ', 0, 0), QStringLiteral("lots")}) {
            // The three refusals use the same sentence, so the previous banner is cleared first;
            // otherwise it could pass for the new one.
            TopNotification::resetForTesting();
            split->quantityController()->setText(wrong);
            split->create();
            QCOMPARE(f.banner(), QStringLiteral("Please enter a valid quantity between 0 and ") + total);
            QVERIFY(!split->isBusy());
        }
        QCOMPARE(f.count("POST", api("/orders/31/auction")), 0);
    }

    void splitWithoutQuantityOpensNothing() {
        DetailsFixture f;
        // An empty item list and no total_quantity leave no quantity to split; the order's
        // total_amount is money and does not count.
        OrderDetailsModalState* sheet = f.open(order(32, "pending", {{"items", QVariantList{}}}));
        const int sheets = DetailsFixture::openSheets();
        sheet->showManualSplitFlow(false);
        QCOMPARE(f.banner(), QStringLiteral("Cannot split order: no quantity available"));
        QCOMPARE(DetailsFixture::openSheets(), sheets);
    }

    // Start an auction, split it at the typed quantity, load the new order and hand it on.
    // The split alone: one request to split the order, no auction started for it.
    void splitRequests() {
        DetailsFixture f;
        f.api.server.on("POST", api("/orders/33/split"),
                        Reply::json(200, obj({{"success", true}, {"split", obj({{"overflow_order_id", 34}})},
                                              {"overflow_order", obj({{"id", 34}, {"status", "pending"}})}})));
        // Loading the new order fails on purpose. The record handed on must then come from the
        // split reply, which already holds order 34.
        f.api.server.on("GET", api("/orders/34"), Reply::json(500, obj({{"message", "later"}})));
        std::optional<orders::OrderRecord> handedOn;
        double remainder = 0;
        // The hook sits in a shared object and writes to locals by reference, so it is emptied
        // again once the hand-over has been seen.
        DriverSheets::installed().showRemainderOrderSheet =
            [&](DriversHost&, std::optional<drivers::AutoCharge>, bool, std::optional<orders::OrderRecord> record, std::optional<qint64>,
                QString, double rest) -> QCoro::Task<void> {
            handedOn = record;
            remainder = rest;
            co_return;
        };
        OrderDetailsModalState* sheet = f.open(order(33, "confirmed"));
        sheet->showManualSplitFlow(false);
        auto* split = f.find<OrderSplitSheet>("orderSplitSheet");
        // A decimal comma is accepted: "2,5" is 2.5. That is the part this order keeps, and the
        // request carries the rest as overflow, 12 - 2.5 = 9.5.
        split->quantityController()->setText("2,5");
        split->create();
        // Checked straight after create(), before the event loop runs: the sheet must be busy from
        // the start so that a second tap cannot send another split.
        QVERIFY(split->isBusy());
        QTRY_VERIFY(handedOn.has_value());
        DriverSheets::installed().showRemainderOrderSheet = {};
        QCOMPARE(handedOn->id, 34);
        // The next sheet gets the same remainder that was posted, 9.5, and not the typed 2.5.
        QCOMPARE(remainder, 9.5);
        QCOMPARE(f.updates, 1);
        QVariantMap body;
        for (const auto& r : f.api.server.requests())
            if (r.path == api("/orders/33/split"))
                body = r.jsonObject();
        QCOMPARE(body.value("overflow_quantity").toDouble(), 9.5);
        QCOMPARE(body.value("split_unit").toString(), QStringLiteral("kg"));
        QCOMPARE(f.count("POST", api("/orders/33/split")), 1);
        QCOMPARE(f.count("POST", api("/orders/33/auction")), 0);
        // The sheet reloads its order after the split, so it shows the split state.
        QTRY_VERIFY(f.count("GET", api("/orders/33")) >= 1);
    }

    void splitRefusals_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariantMap>("splitReply");
        QTest::addColumn<QString>("banner");
        // The server's reason, which says what to do, is the banner.
        QTest::newRow("auction running") << 409
                                         << obj({{"success", false}, {"message", "A driver auction runs for this order; cancel it to split the order"}})
                                         << "A driver auction runs for this order; cancel it to split the order";
        // A 200 with success false is a refusal too, with the reason in "error" here and in
        // "message" in the row above; with neither, the general sentence is shown.
        QTest::newRow("split refused") << 200 << obj({{"success", false}, {"error", "Too small"}}) << "Too small";
        QTest::newRow("refused silently") << 200 << obj({{"success", false}}) << "Split failed";
    }
    void splitRefusals() {
        QFETCH(int, status);
        QFETCH(QVariantMap, splitReply);
        QFETCH(QString, banner);
        DetailsFixture f;
        f.api.server.on("POST", api("/orders/35/split"), Reply::json(status, splitReply));
        OrderDetailsModalState* sheet = f.open(order(35, "pending"));
        sheet->showManualSplitFlow(false);
        auto* split = f.find<OrderSplitSheet>("orderSplitSheet");
        // 4 lies between 0 and the item's 12 kg, so it passes the sheet's own check and the
        // refusal has to come from the server.
        split->quantityController()->setText("4");
        split->create();
        QTRY_COMPARE(f.banner(), banner);
        // The sheet stays open and can be used again.
        QTRY_VERIFY(!split->isBusy());
        QVERIFY(split->createButton()->acceptsTap());
        QCOMPARE(f.updates, 0);
        QCOMPARE(f.count("POST", api("/orders/35/auction")), 0);
    }
};

// QTEST_MAIN supplies main() with the application object that widgets need. The .moc file is
// included below because a Q_OBJECT class defined in a .cpp needs its generated code in the same
// unit.
QTEST_MAIN(TestOrderDetailsActions)
#include "tst_order_details_actions.moc"
