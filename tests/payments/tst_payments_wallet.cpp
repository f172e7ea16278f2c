// The wallet card and its sheets: transaction readings, the card's chart and rows, the top-up with
// its amount rules, outcomes and receipt offer, and the receipt download with names from the server.

#include "payments_test_support.h"

#include "payments/wallet_card.h"
#include "kit/nuvex_bar_chart.h"
#include "l10n/app_localizations.h"
#include "kit/nuvex_text_field.h"
#include "services/wallet_receipts.h"
#include "utils/number_formatters.h"

#include <QLineEdit>

using namespace paytest;

namespace {

// A card in the nested form, with the brand and digits inside the card object. The brand is the
// same for each card, so tests tell them apart by id and last four digits.
QVariantMap savedCard(const QString& id, const QString& last4) {
    return obj({{"id", id}, {"type", "card"}, {"card", obj({{"brand", "visa"}, {"last4", last4}})}});
}

// The six entries are picked for what the tests count. Six is one more than the compact card
// shows, the zero bonus must drop out of the chart, the refund has no id and so no receipt, and
// only the first has a date. Changing an entry changes the expected values in several tests.
QVariantList sixTransactions() {
    return {obj({{"id", 1}, {"type", "topup"}, {"amount", 100}, {"created_at", "2025-03-05T10:00:00Z"}}),
            obj({{"id", 2}, {"type", "payment"}, {"amount", -40}, {"description", "Order #12"}}),
            obj({{"type", "refund"}, {"amount", 40}}),
            obj({{"id", 4}, {"type", "bonus"}, {"amount", 0}}),
            obj({{"id", 5}, {"type", "fee"}, {"amount", 3}}),
            obj({{"id", 6}, {"type", "topup"}, {"amount", 25}})};
}

// What a test needs to work with an opened sheet. The state is not owned and is null when the
// sheet did not appear, so tests check it or run into trouble on first use.
struct WalletSheet {
    std::shared_ptr<bool> closed;
    PaymentMethodsModalState* state = nullptr;
};

// Opens the payment methods sheet and waits until both the methods and the wallet are in. The
// replies must be served beforehand. The result of the wait is dropped on purpose of simplicity in
// the helper: after a timeout the sheet is returned as it stands, and the caller's own checks
// fail.
WalletSheet openWallet(PaymentsFixture& f) {
    WalletSheet s;
    s.closed = PaymentsFixture::start(PaymentMethodsModal::open(f.page, [] {}));
    s.state = f.waitFor<PaymentMethodsModalState>();
    if (s.state)
        (void)QTest::qWaitFor([&] { return !s.state->isLoading && s.state->walletLoaded; }, 5000);
    QTest::qWait(20);
    return s;
}

// Needs a sheet whose state is not null. The result is whatever waitFor finds, so callers check it
// before use.
WalletTopUpSheet* openTopUp(PaymentsFixture& f, WalletSheet& s) {
    s.state->showTopUpSheet();
    return f.waitFor<WalletTopUpSheet>();
}

// Sends the digits as single key presses, so they pass through the field's own input handling as
// they would for a user; that is what turns "099" into 0.99. An empty text presses nothing and
// leaves the field empty.
void typeAmount(WalletTopUpSheet* sheet, const QString& digits) {
    QLineEdit* edit = sheet->amountField()->lineEdit();
    edit->setFocus();
    for (QChar c : digits)
        QTest::keyClick(edit, c.toLatin1());
}

}  // namespace

class TestPaymentsWallet : public QObject {
    Q_OBJECT

private slots:
    void readings_data() {
        QTest::addColumn<QVariantMap>("transaction");
        QTest::addColumn<QString>("compact");
        QTest::addColumn<QString>("full");
        QTest::addColumn<QString>("date");
        // The compact form leaves out the minus of a payment, while the full form shows it.
        QTest::newRow("payment -40") << obj({{"type", "payment"}, {"amount", -40}}) << "$40.00" << "-$40.00" << "";
        QTest::newRow("refund 40") << obj({{"type", "refund"}, {"amount", 40}}) << "+$40.00" << "+$40.00" << "";
        // The sign follows the type and not the amount: a fee sent as a positive 3.5 is shown as
        // -$3.50 in the full form. Money coming in, such as a refund, has its plus in both forms.
        QTest::newRow("other type, text amount") << obj({{"type", "fee"}, {"amount", "3.5"}}) << "$3.50" << "-$3.50" << "";
        QTest::newRow("UTC late evening") << obj({{"type", "topup"}, {"amount", 1}, {"created_at", "2025-03-05T23:30:00Z"}})
                                          << "+$1.00" << "+$1.00" << "03/05/2025";
        // The entry has no amount, which reads as zero and still gets the plus of its type. The
        // date is the UTC day, the 5th, although the text says the 6th.
        QTest::newRow("offset converts to UTC") << obj({{"type", "bonus"}, {"created_at", "2025-03-06T01:00:00+02:00"}})
                                                << "+$0.00" << "+$0.00" << "03/05/2025";
        QTest::newRow("unparsable date") << obj({{"type", "topup"}, {"created_at", "yesterday"}}) << "+$0.00" << "+$0.00" << "";
    }
    void readings() {
        QFETCH(QVariantMap, transaction);
        // The expected texts use English separators, so the format is set here and does not depend
        // on what ran before.
        useNumberFormat(QStringLiteral("en"));
        const payments::WalletTransaction read = payments::WalletTransaction::read(transaction);
        QTEST(PaymentMethodsModalState::amountText(read, false), "compact");
        QTEST(PaymentMethodsModalState::amountText(read, true), "full");
        QTEST(PaymentMethodsModalState::fullRowDate(read.createdOn), "date");
    }

    void typeLabels_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("label");
        QTest::newRow("topup") << "topup" << "Top-up";
        QTest::newRow("payment") << "payment" << "Payment";
        QTest::newRow("refund") << "refund" << "Refund";
        QTest::newRow("bonus") << "bonus" << "Bonus";
        // A type without a label of its own is shown exactly as the server sent it.
        QTest::newRow("other") << "cashback" << "cashback";
    }
    void typeLabels() {
        QFETCH(QString, type);
        // The labels need no opened sheet, so a bare state with an empty argument is enough.
        PaymentMethodsModalState state({});
        QTEST(state.txTypeLabel(type), "label");
    }

    void chartValues() {
        // Newest last, absolute values, zeros left out.
        const auto six = payments::WalletTransaction::readAll(sixTransactions());
        // The entries are 100, -40, 40, 0, 3 and 25. Turned round, with the zero dropped and the
        // sign removed, they give 25, 3, 40, 40, 100.
        QCOMPARE(PaymentMethodsModalState::chartValues(six), (QList<qreal>{25, 3, 40, 40, 100}));
        // An entry with amount 0 and one without an amount both count as zero, so no bar remains
        // and the list is empty.
        QVERIFY(PaymentMethodsModalState::chartValues(payments::WalletTransaction::readAll({obj({{"amount", 0}}), obj({})})).isEmpty());
        // One label per bar, its day; a bar without a readable date says so with a dash.
        QCOMPARE(PaymentMethodsModalState::chartLabels(six), (QStringList{"–", "–", "–", "–", "03/05"}));
    }

    // Balance, chart, the first five rows; a receipt button only where there is an id.
    void walletCard() {
        PaymentsFixture f;
        f.serveMethods({});
        f.serveWallet(1234.5, sixTransactions());
        WalletSheet s = openWallet(f);
        QVERIFY(s.state);
        QWidget* body = s.state->body();
        QCOMPARE(visibleTexts(body, "walletBalanceLabel"), QStringList{"$1,234.50"});
        auto* chart = body->findChild<NuvexBarChart*>("walletChart");
        QVERIFY(chart);
        QCOMPARE(chart->values(), (QList<qreal>{25, 3, 40, 40, 100}));
        QVERIFY(chart->showsLabels());
        QCOMPARE(chart->labels().last(), QStringLiteral("03/05"));
        const auto rows = visible<QWidget>(body, "walletCompactRow");
        // Six entries were served, so the count shows that the card stops at five.
        QCOMPARE(rows.size(), 5);
        // A description is preferred as the row's title; the next row has none and shows the label
        // of its type.
        QCOMPARE(visibleTexts(rows[1], "walletRowTitle"), QStringList{"Order #12"});
        QCOMPARE(visibleTexts(rows[2], "walletRowTitle"), QStringList{"Refund"});
        // The refund was sent without an id, and without one there is no address to fetch a
        // receipt from.
        QVERIFY(visible<NuvexButton>(rows[2], "walletReceiptButton").isEmpty());
        QCOMPARE(visible<NuvexButton>(rows[0], "walletReceiptButton").size(), 1);
        // The card uses the compact amount, without the minus; the full list below shows the same
        // payment as -$40.00.
        QCOMPARE(visibleTexts(rows[1], "walletRowAmount"), QStringList{"$40.00"});
    }

    void allTransactionsSheet() {
        PaymentsFixture f;
        f.serveMethods({});
        f.serveWallet(0, sixTransactions());
        WalletSheet s = openWallet(f);
        s.state->showAllTransactionsSheet();
        auto* sheet = f.waitFor<WalletTransactionsSheet>();
        QVERIFY(sheet);
        // The sheet lists all six entries, including the zero bonus that the chart leaves out.
        QCOMPARE(visibleTexts(sheet, "walletEntriesCount"), QStringList{"6 Entries"});
        const auto rows = visible<QWidget>(sheet, "walletFullRow");
        QCOMPARE(rows.size(), 6);
        QCOMPARE(visibleTexts(rows[1], "walletRowAmount"), QStringList{"-$40.00"});
        QCOMPARE(visibleTexts(rows[0], "walletRowDate"), QStringList{"03/05/2025"});
        // Six rows but five buttons, because the refund has no id.
        QCOMPARE(visible<NuvexButton>(sheet, "walletReceiptButton").size(), 5);
    }

    void topUpAmounts_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("quick");      // 0: none
        QTest::addColumn<QString>("shown");
        QTest::addColumn<double>("sent");    // 0: no request
        // The field fills from the cents upwards, so the keys 0, 9, 9 give 0.99. That is below one
        // dollar, and the button sends nothing.
        QTest::newRow("0.99 is ignored") << "099" << 0 << "0.99" << 0.0;
        // Exactly one dollar is the smallest amount that goes out; with the row above it pins the
        // limit from both sides.
        QTest::newRow("1.00 is sent") << "100" << 0 << "1.00" << 1.0;
        QTest::newRow("quick 500") << "" << 500 << "500.00" << 500.0;
        // The separator is for display only: the field shows 1,234.56 while the request carries
        // the number 1234.56.
        QTest::newRow("thousands") << "123456" << 0 << "1,234.56" << 1234.56;
        QTest::newRow("empty") << "" << 0 << "" << 0.0;
    }
    void topUpAmounts() {
        QFETCH(QString, typed);
        QFETCH(int, quick);
        QFETCH(double, sent);
        PaymentsFixture f;
        // One card and one bank method are served, because only cards can be charged here. The
        // check for a single entry in cards() depends on this mix.
        f.serveMethods({savedCard("pm_1", "4242"), obj({{"id", "s"}, {"type", "sepa"}})});
        f.serveWallet(10, {});
        // The server refuses on purpose. After a success the sheet would close, and its state
        // after the reply could not be checked.
        f.api.server.on("POST", api("/wallet/topup"), Reply::json(200, obj({{"success", false}, {"message", "Card declined"}})));
        WalletSheet s = openWallet(f);
        WalletTopUpSheet* sheet = openTopUp(f, s);
        QVERIFY(sheet);
        QCOMPARE(sheet->cards().size(), 1);
        typeAmount(sheet, typed);
        // The buttons are found by name, quickAmount500 for 500. The row that uses one types
        // nothing, so the shown amount comes from the button alone.
        if (quick)
            click(sheet->findChild<NuvexButton*>(QStringLiteral("quickAmount%1").arg(quick)));
        QTEST(sheet->amount()->text(), "shown");
        click(sheet->topUpButton());
        if (sent == 0) {
            // That nothing is sent cannot be waited for, so a short pause gives an unwanted
            // request the time to arrive before the count is taken.
            QTest::qWait(50);
            QCOMPARE(f.requests("POST", "/wallet/topup"), 0);
            return;
        }
        QVERIFY(QTest::qWaitFor([&] { return f.requests("POST", "/wallet/topup") == 1; }, 5000));
        const QVariantMap body = f.last("POST", "/wallet/topup").json().toMap();
        // The amount travels in dollars and not in cents, and the id is that of the only card.
        QCOMPARE(body.value("amount").toDouble(), sent);
        QCOMPARE(body.value("paymentMethodId").toString(), QStringLiteral("pm_1"));
        // Refused: the server's text as an error banner, the sheet stays with its amount.
        QTRY_COMPARE(f.banner(), QStringLiteral("Card declined"));
        QCOMPARE(f.bannerType(), std::optional<NotificationType>(NotificationType::error));
        // After a refusal the sheet must be usable again: not busy and still open, so the user can
        // try once more.
        QVERIFY(!sheet->isBusy());
        QVERIFY(sheet->isVisible());
    }

    // Without a card the sheet explains itself and its button takes no tap, yet an amount can
    // still be filled in. The bank method is served to show that it does not count as a way to
    // pay.
    void noCardToCharge() {
        PaymentsFixture f;
        f.serveMethods({obj({{"id", "s"}, {"type", "sepa"}})});
        f.serveWallet(10, {});
        WalletSheet s = openWallet(f);
        WalletTopUpSheet* sheet = openTopUp(f, s);
        QVERIFY(sheet);
        QVERIFY(sheet->findChild<QWidget*>("topUpNoCardInfo"));
        QVERIFY(!sheet->topUpButton()->acceptsTap());
        click(sheet->findChild<NuvexButton*>("quickAmount25"));
        QCOMPARE(sheet->amount()->text(), QStringLiteral("25.00"));
    }

    void chipSelection() {
        PaymentsFixture f;
        f.serveMethods({savedCard("a", "1111"), savedCard("b", "2222")});
        f.serveWallet(0, {});
        WalletSheet s = openWallet(f);
        WalletTopUpSheet* sheet = openTopUp(f, s);
        QVERIFY(sheet);
        // The first card is chosen without any click.
        QCOMPARE(sheet->selectedCard()->idText(), QStringLiteral("a"));
        QCOMPARE(visibleTexts(sheet, "topUpChipLabel"), (QStringList{"VISA ••1111", "VISA ••2222"}));
        // value(1) gives a null pointer when there are too few chips, where indexing would be out
        // of range.
        click(sheet->chips().value(1));
        QCOMPARE(sheet->selectedCard()->idText(), QStringLiteral("b"));
        // Exactly one chip is marked after the click: the mark has moved and was not added to a
        // second chip. The check is repeated for a while because the chips may be redrawn later.
        QTRY_COMPARE(visible<QWidget>(sheet, "topUpChipSelected").size(), 1);
    }

    // Success: the balance from the reply at once, the sheet closes, the banner, a full reload and,
    // with a transaction id, the receipt offer.
    void topUpSuccess_data() {
        QTest::addColumn<QVariant>("transactionId");
        QTest::addColumn<bool>("offer");
        // An id of 0 still leads to the receipt offer; a check for truth instead of presence would
        // drop it.
        QTest::newRow("number 0") << QVariant(qint64(0)) << true;
        QTest::newRow("text") << QVariant("tx_9") << true;
        QTest::newRow("absent") << QVariant() << false;
    }
    void topUpSuccess() {
        QFETCH(QVariant, transactionId);
        QFETCH(bool, offer);
        PaymentsFixture f;
        f.serveMethods({savedCard("pm_1", "4242")});
        f.serveWallet(10, {});
        QVariantMap reply = obj({{"success", true}, {"balance", "125.5"}});
        // For the "absent" row the key is left out of the reply, so there is no id and no offer.
        if (transactionId.isValid())
            reply.insert("transaction_id", transactionId);
        f.api.server.on("POST", api("/wallet/topup"), Reply::json(200, reply));
        WalletSheet s = openWallet(f);
        WalletTopUpSheet* sheet = openTopUp(f, s);
        QVERIFY(sheet);
        // From here on the wallet's own reply is held, so the new balance can only come from the
        // top-up's reply. It must be set after the sheet has loaded, because openWallet waits for
        // the first wallet reply.
        f.api.server.on("GET", api("/wallet"), Reply::json(200, obj({{"success", true}})).held());
        click(sheet->findChild<NuvexButton*>("quickAmount25"));
        click(sheet->topUpButton());
        // The balance "125.5" was sent as text and is 12550 cents. It replaces the old one and is
        // not the old $10 plus the $25.
        QTRY_COMPARE(s.state->walletBalance, Money::fromMinor(12550));
        QTRY_COMPARE(f.banner(), QStringLiteral("Wallet topped up successfully +$25.00"));
        QTRY_VERIFY(!s.state->topUpSheet);
        // One request from opening the sheet and one from the reload after the top-up.
        QTRY_COMPARE(f.requests("GET", "/stripe/payment-methods"), 2);
        QTRY_VERIFY(!s.state->isLoading);
        // Time for a late change to show itself: the balance must not fall back during the reload,
        // and in the row without an id no offer may turn up.
        QTest::qWait(50);
        QCOMPARE(visibleTexts(s.state->body(), "walletBalanceLabel"), QStringList{"$125.50"});
        QCOMPARE(bool(s.state->receiptSheet), offer);
        if (offer) {
            QVERIFY(QTest::qWaitFor([&] { return s.state->receiptSheet && s.state->receiptSheet->isVisible(); }, 3000));
            // The offer names the amount that was topped up, $25.00, and not the new balance.
            QCOMPARE(visibleTexts(s.state->receiptSheet, "receiptSheetAmount"), QStringList{"$25.00 Top-up"});
            // The address uses the id as the record reader turns it into text, so the number 0
            // asks for /wallet/receipt/0. The reply has to be in place before the button is
            // clicked.
            const QString path = QStringLiteral("/wallet/receipt/") + records::textOf(transactionId).value_or(QString());
            f.api.server.on("GET", api(path), Reply::raw(200, "%PDF", "application/pdf"));
            click(s.state->receiptSheet->findChild<NuvexButton*>("receiptSheetReceiptButton"));
            QVERIFY(QTest::qWaitFor([&] { return f.requests("GET", path) == 1; }, 5000));
            QTRY_COMPARE(f.opened.size(), 1);
            // The offer closes by itself once the receipt has been fetched and opened.
            QTRY_VERIFY(!s.state->receiptSheet);
        }
    }

    // A failed top-up: one clean sentence as the error banner, the balance and sheet as they were.
    void topUpFailures_data() {
        QTest::addColumn<int>("status");   // 0: the connection drops
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("banner");
        // A message in the body is shown as it is, even with status 500; without a body a general
        // sentence takes its place.
        QTest::newRow("500 with the server's message") << 500 << QByteArray(R"({"message":"Warehouse offline"})")
                                                       << "Warehouse offline";
        QTest::newRow("500 without a body") << 500 << QByteArray() << "An error occurred. Please try again.";
        QTest::newRow("network failure") << 0 << QByteArray() << "The Granivo server cannot be reached. Check your connection and try again.";
    }
    void topUpFailures() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        PaymentsFixture f;
        f.serveMethods({savedCard("pm_1", "4242")});
        f.serveWallet(10, {});
        // Status 0 is no HTTP status but the mark for a dropped connection, so that both kinds of
        // failure fit into one table.
        f.api.server.on("POST", api("/wallet/topup"), status ? Reply::raw(status, body, "application/json") : Reply::dropConnection());
        WalletSheet s = openWallet(f);
        WalletTopUpSheet* sheet = openTopUp(f, s);
        QVERIFY(sheet);
        click(sheet->findChild<NuvexButton*>("quickAmount50"));
        click(sheet->topUpButton());
        QFETCH(QString, banner);
        QTRY_COMPARE(f.banner(), banner);
        QCOMPARE(f.bannerType(), std::optional<NotificationType>(NotificationType::error));
        // Still the $10.00 the wallet was opened with: a failed top-up must not touch the balance.
        QCOMPARE(s.state->walletBalance, Money::fromMinor(1000));
        QVERIFY(!sheet->isBusy());
        QVERIFY(sheet->isVisible());
    }

    void topUpWithoutToken() {
        PaymentsFixture f;
        f.serveMethods({savedCard("pm_1", "4242")});
        f.serveWallet(10, {});
        WalletSheet s = openWallet(f);
        WalletTopUpSheet* sheet = openTopUp(f, s);
        // The session is dropped only after the sheets have opened and loaded, so the top-up is
        // the first call that finds no login.
        ApiService::resetForTesting();
        click(sheet->findChild<NuvexButton*>("quickAmount50"));
        click(sheet->topUpButton());
        // The client's own "Not authenticated" reads as the table's sentence.
        QTRY_COMPARE(f.banner(), AppLocalizations().pleaseLoginFirst());
        QCOMPARE(f.bannerType(), std::optional<NotificationType>(NotificationType::error));
        QCOMPARE(s.state->walletBalance, Money::fromMinor(1000));
        QVERIFY(!sheet->isBusy());
    }

    void receiptNames_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("file");
        QTest::newRow("number") << "17" << "wallet_receipt_17.pdf";
        QTest::newRow("plain text") << "tx_9-a.b" << "wallet_receipt_tx_9-a.b.pdf";
        // The first dot and each slash become an underscore, while later dots stay: "../../evil"
        // turns into "_._.._evil" behind the prefix. Without its slashes the id can no longer name
        // another folder.
        QTest::newRow("path climb") << "../../evil" << "wallet_receipt__._.._evil.pdf";
        QTest::newRow("absolute") << "/etc/passwd" << "wallet_receipt__etc_passwd.pdf";
        // The null character is added separately because it cannot be seen in a literal. It and
        // the backslash each become an underscore, so a\b with a null gives a_b_.
        QTest::newRow("backslash and nul") << QStringLiteral("a\\b") + QChar(0) << "wallet_receipt_a_b_.pdf";
        // Only the leading dot is replaced, so ".." becomes "_."; the second dot followed by
        // ".pdf" explains the two dots in the result.
        QTest::newRow("dots only") << ".." << "wallet_receipt__..pdf";
    }
    void receiptNames() {
        QFETCH(QString, id);
        QFETCH(QString, file);
        QCOMPARE(WalletReceipts::fileName(id), file);
        // A fresh folder for each row, so the listing below contains nothing but what save() has
        // written.
        QTemporaryDir dir;
        const QString path = WalletReceipts::save(dir.path(), id, "%PDF");
        // Checks where the file really landed, not just its name: its parent must be the given
        // folder itself, and the folder must hold this one file.
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(dir.path()).absolutePath());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{file});
    }

    // The receipt is fetched with the id as one encoded path segment and saved under the safe name.
    void receiptDownload_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("banner");
        // The expected opener result is stored as an int, which needs no meta-type declaration,
        // and is cast back in the test.
        QTest::newRow("opened") << "17" << "/wallet/receipt/17" << int(PaymentMethodsModal::OpenResult::Opened) << "Preparing receipt…";
        QTest::newRow("no app") << "17" << "/wallet/receipt/17" << int(PaymentMethodsModal::OpenResult::NoApp)
                                << "Preparing receipt…";
        // The slash in the id is sent as %2F, so the whole id remains one segment of the address.
        // The same id is cleaned differently for the file name, which the test takes from
        // WalletReceipts::fileName.
        QTest::newRow("hostile id") << "../x" << "/wallet/receipt/..%2Fx" << int(PaymentMethodsModal::OpenResult::Failed)
                                    << "Preparing receipt…";
    }
    void receiptDownload() {
        QFETCH(QString, id);
        QFETCH(QString, path);
        QFETCH(int, result);
        QFETCH(QString, banner);
        PaymentsFixture f;
        // Tells the fixture's opener what to answer; no real program is started. It has to be set
        // before the download, which calls the opener at its end.
        f.openResult = PaymentMethodsModal::OpenResult(result);
        f.serveMethods({});
        f.serveWallet(0, {});
        f.api.server.on("GET", api(path), Reply::raw(200, "%PDF-1.7 receipt", "application/pdf"));
        WalletSheet s = openWallet(f);
        await(s.state->downloadReceipt(id));
        QCOMPARE(f.requests("GET", path), 1);
        QCOMPARE(f.last("GET", path).header("Authorization"), QByteArray("Bearer tok-secret-123"));
        const QString saved = f.documents.filePath(WalletReceipts::fileName(id));
        // The opener is given the full path of the saved file, and it is called once, whichever
        // result it returns.
        QCOMPARE(f.opened, QStringList{saved});
        QCOMPARE(f.openedTypes.value(0), std::optional<QString>(QStringLiteral("application/pdf")));
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("%PDF-1.7 receipt"));
        // One file only, so neither a partial download nor a second copy is left behind.
        QCOMPARE(QDir(f.documents.path()).entryList(QDir::Files).size(), 1);
        // The banner stays the same in all three rows: when no program opens the file that is no
        // receipt error, and the sheet checked next tells the user instead.
        QCOMPARE(f.banner(), banner);
        // Opened: nothing more; otherwise the sheet says where the file went.
        const bool opened = PaymentMethodsModal::OpenResult(result) == PaymentMethodsModal::OpenResult::Opened;
        // NoApp and Failed are treated alike; both bring up the sheet that says where the file is.
        QCOMPARE(bool(s.state->receiptSavedSheet), !opened);
        if (!opened) {
            QTRY_VERIFY(s.state->receiptSavedSheet->isVisible());
            QCOMPARE(visibleTexts(s.state->receiptSavedSheet, "receiptSavedFile"), QStringList{WalletReceipts::fileName(id)});
            QCOMPARE(visibleTexts(s.state->receiptSavedSheet, "receiptSavedFolder"),
                     QStringList{QDir::toNativeSeparators(f.documents.path())});
        }
    }

    // "Open" hands the receipt's folder to the desktop; where that fails too, the banner names the file.
    void receiptFolder_data() {
        QTest::addColumn<int>("folderResult");
        QTest::addColumn<QString>("banner");
        QTest::newRow("folder opened") << int(PaymentMethodsModal::OpenResult::Opened) << "Preparing receipt…";
        // The folder is a temporary one, so the full banner is not known here. "Saved: " is a mark
        // that the last line of the test completes with the real path.
        QTest::newRow("no file manager") << int(PaymentMethodsModal::OpenResult::NoApp) << "Saved: ";
    }
    void receiptFolder() {
        QFETCH(int, folderResult);
        QFETCH(QString, banner);
        PaymentsFixture f;
        // The first opening has to fail, because the sheet with the folder button appears only
        // then.
        f.openResult = PaymentMethodsModal::OpenResult::NoApp;
        f.serveMethods({});
        f.serveWallet(0, {});
        f.api.server.on("GET", api("/wallet/receipt/17"), Reply::raw(200, "%PDF-1.7 receipt", "application/pdf"));
        WalletSheet s = openWallet(f);
        await(s.state->downloadReceipt("17"));
        QTRY_VERIFY(s.state->receiptSavedSheet && s.state->receiptSavedSheet->isVisible());
        // The opener's answer is changed between the two calls: it has already refused the file
        // and now decides about the folder.
        f.openResult = PaymentMethodsModal::OpenResult(folderResult);
        auto* sheet = qobject_cast<WalletReceiptSavedSheet*>(s.state->receiptSavedSheet.data());
        QVERIFY(sheet);
        QCOMPARE(sheet->openFolderButton()->params().label, QStringLiteral("Open"));
        click(sheet->openFolderButton());
        QTRY_VERIFY(!s.state->receiptSavedSheet);
        // The first call was for the file and the second is for its folder, which is passed
        // without a content type.
        QTRY_COMPARE(f.opened.size(), 2);
        QCOMPARE(f.opened.at(1), f.documents.path());
        QCOMPARE(f.openedTypes.at(1), std::optional<QString>());
        const QString saved = QDir::toNativeSeparators(f.documents.filePath("wallet_receipt_17.pdf"));
        QTRY_COMPARE(f.banner(), banner == QLatin1String("Saved: ") ? banner + saved : banner);
    }

    // On a desktop without a PDF viewer the opener starts and finds no program: the receipt is
    // saved all the same, and the sheet says where, with the way to its folder; without a file
    // manager either, the banner names the file.
    void receiptWithoutAViewer() {
        PaymentsFixture f;
        // This follows the fixture's creation, so that it is the last word on which opener is
        // used; an empty one brings back the desktop's own.
        PaymentMethodsModal::setFileOpenerForTesting({});   // the desktop's own opener
        QTemporaryDir bin;
        QFile script(bin.filePath(QStringLiteral("xdg-open")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexit 3\n");   // xdg-open: no program for this file
        // The script must be closed before it runs: that writes its content out, and Linux refuses
        // to execute a file that is still open for writing.
        script.close();
        // Without the execute permission the script could not be started, and the test would meet
        // a missing opener instead of one that finds no program.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        // PATH is replaced and not extended, so a real xdg-open on the machine cannot be found.
        // The script still runs because it names its shell by full path. The old value is kept for
        // the end of the test.
        qputenv("PATH", QFile::encodeName(bin.path()));
        f.serveMethods({});
        f.serveWallet(0, {});
        f.api.server.on("GET", api("/wallet/receipt/17"), Reply::raw(200, "%PDF-1.7 receipt", "application/pdf"));
        WalletSheet s = openWallet(f);
        await(s.state->downloadReceipt("17"));
        QTRY_VERIFY(s.state->receiptSavedSheet && s.state->receiptSavedSheet->isVisible());
        // The file has to be there although nothing could open it: saving comes before opening and
        // does not depend on it.
        QVERIFY(QFile::exists(f.documents.filePath(QStringLiteral("wallet_receipt_17.pdf"))));
        QCOMPARE(visibleTexts(s.state->receiptSavedSheet, "receiptSavedFile"), QStringList{QStringLiteral("wallet_receipt_17.pdf")});
        QCOMPARE(visibleTexts(s.state->receiptSavedSheet, "receiptSavedFolder"),
                 QStringList{QDir::toNativeSeparators(f.documents.path())});
        auto* sheet = qobject_cast<WalletReceiptSavedSheet*>(s.state->receiptSavedSheet.data());
        QVERIFY(sheet);
        click(sheet->openFolderButton());
        const QString saved = QDir::toNativeSeparators(f.documents.filePath(QStringLiteral("wallet_receipt_17.pdf")));
        // The same script answers for the folder and fails again, so the banner is the last place
        // that can name the file.
        QTRY_COMPARE(f.banner(), QStringLiteral("Saved: ") + saved);
        // The environment belongs to the whole process, so the old value goes back for the tests
        // that follow.
        qputenv("PATH", path);
    }

    void receiptNotReady_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("banner");
        // Status 200 alone does not make a receipt: the content is JSON, so it is read as an error
        // and not saved as a PDF.
        QTest::newRow("json with 200") << 200 << QByteArray("application/json") << QByteArray(R"({"error":"Not yet"})")
                                       << "Receipt error: Not yet";
        QTest::newRow("404 with message") << 404 << QByteArray("application/json") << QByteArray(R"({"message":"Gone"})")
                                          << "Receipt error: Gone";
        // Valid JSON with neither error nor message gets a fixed sentence behind the usual prefix.
        QTest::newRow("neither key") << 500 << QByteArray("application/json") << QByteArray("{}")
                                     << "Receipt error: Receipt not available yet";
        // A body that is not JSON is not shown to the user; the general sentence appears, without
        // the "Receipt error" prefix. An empty body is treated the same way.
        QTest::newRow("not JSON") << 502 << QByteArray("text/html") << QByteArray("<html>")
                                  << "An error occurred. Please try again.";
        QTest::newRow("500 with the server's message") << 500 << QByteArray("application/json")
                                                       << QByteArray(R"({"message":"Warehouse offline"})")
                                                       << "Receipt error: Warehouse offline";
        QTest::newRow("500 without a body") << 500 << QByteArray("application/json") << QByteArray()
                                            << "An error occurred. Please try again.";
    }
    void receiptNotReady() {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        PaymentsFixture f;
        f.serveMethods({});
        f.serveWallet(0, {});
        f.api.server.on("GET", api("/wallet/receipt/5"), Reply::raw(status, body, contentType));
        WalletSheet s = openWallet(f);
        await(s.state->downloadReceipt("5"));
        QTEST(f.banner(), "banner");
        QCOMPARE(f.bannerType(), std::optional<NotificationType>(NotificationType::error));
        // No file may be left and the opener must not be called, or the user would be handed an
        // error text as a PDF.
        QVERIFY(QDir(f.documents.path()).entryList(QDir::Files).isEmpty());
        QVERIFY(f.opened.isEmpty());
    }

    // An id of dots alone would make the address climb out of the receipts path: refused.
    void receiptDotSegments_data() {
        QTest::addColumn<QString>("id");
        QTest::newRow("..") << "..";
        QTest::newRow(".") << ".";
        // An empty id would leave an address that ends at the receipts path itself and names no
        // receipt.
        QTest::newRow("empty") << "";
    }
    void receiptDotSegments() {
        QFETCH(QString, id);
        PaymentsFixture f;
        f.serveMethods({});
        f.serveWallet(0, {});
        WalletSheet s = openWallet(f);
        // Opening the sheet has already made requests, so the count is taken just before the
        // download. An equal count afterwards shows that the id was refused before anything was
        // sent.
        const int before = f.api.server.requestCount();
        await(s.state->downloadReceipt(id));
        QCOMPARE(f.api.server.requestCount(), before);
        QCOMPARE(f.banner(), QStringLiteral("Receipt error: Invalid transaction id"));
    }

    void receiptWithoutToken() {
        PaymentsFixture f;
        f.serveMethods({});
        f.serveWallet(0, {});
        WalletSheet s = openWallet(f);
        // The session goes only after the sheet has loaded. The download must then stop before any
        // request, and the login sentence gets the receipt prefix, which the top-up's banner does
        // not have.
        ApiService::resetForTesting();
        const int before = f.api.server.requestCount();
        await(s.state->downloadReceipt("5"));
        QCOMPARE(f.banner(), "Receipt error: " + AppLocalizations().pleaseLoginFirst());
        QCOMPARE(f.api.server.requestCount(), before);
    }
};

// The sheets are real widgets, so this needs the full application that QTEST_MAIN sets up.
QTEST_MAIN(TestPaymentsWallet)
#include "tst_payments_wallet.moc"
