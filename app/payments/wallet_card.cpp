// The Fundara wallet: its fetch, the card on the payment methods sheet, the top-up with its
// receipt offer, the receipt download and the list of all transactions.

#include "payments/wallet_card.h"

#include <cmath>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "payments/payment_methods_modal.h"
#include "payments/payment_methods_ui.h"
#include "kit/nuvex_bar_chart.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_card.h"
#include "kit/nuvex_divider.h"
#include "kit/nuvex_text_field.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/payments_api.h"
#include "services/failure_text.h"
#include "services/wallet_receipts.h"
#include "toolkit/page_stack.h"
#include "utils/card_formatters.h"
#include "utils/money_display.h"
#include "utils/number_formatters.h"
#include "utils/date_text.h"

namespace {

// Marks money coming in: the amount of an incoming row, and the tick on the sheet that offers a
// receipt.
const QColor kGreen(0x34, 0xC7, 0x59);

// The starting options of the sheets opened below. Each caller gets its own copy, so a title set
// on one sheet does not reach another.
NuvexSheetOptions rootSheet() {
    NuvexSheetOptions o;
    o.useRootNavigator = true;
    return o;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Fetch

QCoro::Task<void> PaymentMethodsModalState::fetchWalletBalance() {
    // The modal can close while the request is under way, which destroys this state. The pointer
    // is taken before the first co_await, and members are touched after it only once self has been
    // checked.
    QPointer<PaymentMethodsModalState> self(this);
    if (walletFailure) {
        // A retry: the card says it is loading again, not the failure it is answering.
        walletFailure.reset();
        // While isLoading is set, this method changes the members and asks for no rebuild, here
        // and at both of its ends.
        if (!isLoading)
            rebuild();
    }
    QString failure;
    try {
        auto request = payments::fetchWallet();
        const payments::WalletReply wallet = co_await std::move(request);
        // This comes before the reply is looked at, because both the good path and the rebuild
        // write to members of a state that may be gone.
        if (!self)
            co_return;
        if (wallet.ok) {
            walletBalance = wallet.balance;
            walletTransactions = wallet.transactions;
            walletLoaded = true;
            // Cleared a second time because fetches can overlap: topUp() starts one without
            // waiting, and another may have failed while this one was waiting. A failure left
            // standing would hide the balance just read.
            walletFailure.reset();
            qDebug().noquote() << "💰 Wallet balance set to $" + walletBalance.toPlainText();
            if (!isLoading)
                rebuild();
            co_return;
        }
        // A reply that is not ok and a thrown exception both leave their text in this local and
        // meet after the try, so the card gets its failure sentence in one place.
        failure = wallet.failure;
        qDebug().noquote() << "⚠️ Wallet load failed: " + failure;
    } catch (const std::exception& e) {
        failure = printableFailure(e);
        qDebug().noquote() << "❌ Error loading wallet balance: " + failure;
    }
    // The exception path arrives here without having checked self, so the check is needed again
    // before walletFailure is written.
    if (!self)
        co_return;
    // A balance that could not be read is never shown as $0.00.
    walletFailure = payui::failureSentence(failure);
    if (!isLoading)
        rebuild();
}

// ---------------------------------------------------------------------------------------------
// Reading transactions

QString PaymentMethodsModalState::txTypeLabel(const QString& type) const {
    // The four known types get a translated label. Any other type is returned as it came, so a row
    // of a new kind still has a title, though an untranslated one.
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (type == u"topup") return l10n.walletTopup();
    if (type == u"payment") return l10n.walletPayment();
    if (type == u"refund") return l10n.walletRefund();
    if (type == u"bonus") return l10n.walletBonus();
    return type;
}

// Direction is decided by the type alone. "payment" and any type not listed here count as
// outgoing, which sets the arrow, the sign and the colour of a row.
bool PaymentMethodsModalState::isIncoming(const QString& type) {
    return type == u"topup" || type == u"refund" || type == u"bonus";
}

// Turns the transactions into bar heights, last entry first, without their signs. Amounts of
// 20.00, -5.50 and 0.00 in that order give 5.5 and 20: the zero gets no bar. chartLabels() must
// walk and skip in the same way.
QList<qreal> PaymentMethodsModalState::chartValues(const QList<payments::WalletTransaction>& transactions) {
    QList<qreal> out;
    for (auto it = transactions.crbegin(); it != transactions.crend(); ++it) {
        // Each bar at its cent: the label the chart writes over it is read back from the height.
        Money amount = it->amount;
        if (amount.isNegative())
            amount = -amount;
        if (amount.isPositive())
            out.append(amount.toMajor());
    }
    return out;
}

// Runs in step with chartValues(): the same backward walk and the same zero amounts left out, so
// that the label at an index belongs to the bar at that index. Changing the filter in one of them
// shifts days onto the wrong bars.
QStringList PaymentMethodsModalState::chartLabels(const QList<payments::WalletTransaction>& transactions) {
    QStringList out;
    for (auto it = transactions.crbegin(); it != transactions.crend(); ++it) {
        // chartValues() drops the sign and keeps what is positive, which is the same as leaving
        // out zero here. A missing date must not be skipped as well: it takes a dash, or the later
        // labels would move up by one bar.
        if (it->amount.isZero())
            continue;
        // "16.12." under its bar: the day and month of the date the rows show in full.
        out.append(it->createdOn.isValid() ? date_text::dayMonth(it->createdOn) : QStringLiteral("–"));
    }
    return out;
}

// The sign shown comes from the type, not from the amount, so the amount's own sign is removed
// first. A payment stored as -5.50 or as 5.50 reads the same: with a minus in the full list and
// with no sign in the compact one. Incoming types have a plus in both.
QString PaymentMethodsModalState::amountText(const payments::WalletTransaction& transaction, bool full) {
    Money amount = transaction.amount;
    if (amount.isNegative())
        amount = -amount;
    const bool incoming = isIncoming(transaction.type);
    const QString money = MoneyDisplay::current().show(amount);
    if (incoming)
        return QStringLiteral("+") + money;
    return full ? QStringLiteral("-") + money : money;
}

// An invalid date gives an empty string, which buildTransactionRow() takes as the sign to leave
// the date line out.
QString PaymentMethodsModalState::fullRowDate(const QDate& day) { return day.isValid() ? date_text::day(day) : QString(); }

// Builds one row in two sizes: full for the history sheet, compact for the card. The row is made
// without a parent, so the caller has to put it into a layout or give it a parent, as both callers
// here do. Its parts are children of the row and go with it.
QWidget* PaymentMethodsModalState::buildTransactionRow(const payments::WalletTransaction& transaction, bool full) {
    const QString type = transaction.type;
    const bool incoming = isIncoming(type);
    auto* row = new QWidget;
    row->setObjectName(full ? QStringLiteral("walletFullRow") : QStringLiteral("walletCompactRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, full ? 10 : 6, 0, full ? 10 : 6);
    line->setSpacing(10);
    const int box = full ? 36 : 28;
    // The inner sizes follow the box, so the two tiles keep the same proportions: a box of 36
    // gives 18 and 10.8, a box of 28 gives 14 and 8.4.
    line->addWidget(payui::iconTile(incoming ? PaymentIcon::ArrowDownLeft : PaymentIcon::ArrowUpRight, box, box * 0.5,
                                    payui::ink(this), payui::ink(this, 0.07), box * 0.3, row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // The type's label stands in only when the description is absent. A description that is
    // present but empty stays as it is and leaves the title blank.
    const QString title = transaction.description.value_or(txTypeLabel(type));
    QLabel* titleLabel = payui::text(title, full ? 14 : 13, 600, payui::ink(this), row, full);
    titleLabel->setObjectName(QStringLiteral("walletRowTitle"));
    if (!full) {
        // The small minimum lets the layout narrow the title below the width of its text, which
        // leaves room for the amount and the receipt button.
        titleLabel->setMinimumWidth(40);
        // Cut once, at 220 pixels, when the row is built; it is not measured again when the row
        // changes its width. The label's own font has to be set by then, or the cut would fall in
        // the wrong place.
        titleLabel->setText(QFontMetrics(titleLabel->font()).elidedText(title, Qt::ElideRight, 220));
    } else {
        // Height for two lines of the label's font and 2 pixels more, so a long description wraps
        // once and cannot stretch the row further.
        titleLabel->setMaximumHeight(QFontMetrics(titleLabel->font()).lineSpacing() * 2 + 2);
    }
    texts->addWidget(titleLabel);
    if (full) {
        const QString date = fullRowDate(transaction.createdOn);
        if (!date.isEmpty()) {
            QLabel* d = payui::text(date, 12, 400, payui::ink(this, 0.5), row);
            d->setObjectName(QStringLiteral("walletRowDate"));
            texts->addWidget(d);
        }
    }
    line->addLayout(texts, 1);
    QLabel* amount = payui::text(amountText(transaction, full), full ? 15 : 13, 700, incoming ? kGreen : payui::ink(this), row);
    amount->setObjectName(QStringLiteral("walletRowAmount"));
    line->addWidget(amount);
    // The id is what downloadReceipt() asks for, so a transaction without one has no receipt
    // button.
    if (transaction.id) {
        QPointer<PaymentMethodsModalState> self(this);
        // Copied, because transaction is a reference into a list that a later fetch can replace
        // while the row and its button are still on screen.
        const QString id = *transaction.id;
        auto onReceipt = [self, id] {
            if (self)
                self->downloadReceipt(id);
        };
        NuvexButton* receipt = nullptr;
        if (full) {
            receipt = new NuvexButton({.label = AppLocalizations::of(this).receiptVoucher(),
                                       .onPressed = onReceipt,
                                       .icon = paymentGlyph(PaymentIcon::Document),
                                       .isSecondary = true,
                                       .height = 32},
                                      row);
        } else {
            // The compact button shows just its icon. With an empty label, the accessible name is
            // what tells a screen reader what the button does.
            receipt = new NuvexButton({.label = {},
                                       .onPressed = onReceipt,
                                       .icon = paymentGlyph(PaymentIcon::Document),
                                       .isSecondary = true,
                                       .width = 30,
                                       .height = 30,
                                       .accessibleName = AppLocalizations::of(this).receiptVoucher()},
                                      row);
        }
        receipt->setObjectName(QStringLiteral("walletReceiptButton"));
        line->addWidget(receipt);
    }
    return row;
}

// ---------------------------------------------------------------------------------------------
// Card

QWidget* PaymentMethodsModalState::buildWalletCard(bool dark) {
    // The card has three forms, tested in this order: the fetch failed, no balance has been read
    // yet, the balance is known. The failure comes first because walletBalance keeps its old value
    // after a failed fetch, and that value must not be shown as current. The top-up button belongs
    // to the last form alone.
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(payui::iconTile(PaymentIcon::DollarCircle, 48, 24, payui::ink(this), payui::ink(this, 0.08), 12, content));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(payui::text(l10n.fundaraWallet(), 16, 800, payui::ink(this), content));
    titles->addWidget(payui::text(l10n.walletBalance(), 12, 500, payui::ink(this, 0.5), content));
    header->addLayout(titles, 1);
    // The buttons' handlers hold this pointer and not the bare this, so a press that arrives after
    // the state is gone does nothing.
    QPointer<PaymentMethodsModalState> self(this);
    if (walletFailure) {
        column->addLayout(header);
        QLabel* failed = payui::text(*walletFailure, 14, 500, payui::ink(this, 0.7), content, true);
        failed->setObjectName(QStringLiteral("walletLoadFailedText"));
        column->addWidget(failed);
        // Pressing it runs fetchWalletBalance(), which clears walletFailure and rebuilds before it
        // sends the request, so the sentence above goes away at once.
        auto* retry = new NuvexButton({.label = l10n.tryAgain(),
                                       .onPressed = [self] {
                                           if (self)
                                               self->fetchWalletBalance();
                                       },
                                       .icon = toolkit::Glyph::Refresh,
                                       .isSecondary = true,
                                       .width = 140,
                                       .height = 38},
                                      content);
        retry->setObjectName(QStringLiteral("walletRetryButton"));
        column->addWidget(retry, 0, Qt::AlignLeft);
        auto* card = new NuvexCard(content, {.padding = QMarginsF(18, 18, 18, 18), .color = payui::ink(this, 0.04)});
        card->setObjectName(QStringLiteral("walletCard"));
        return card;
    }
    if (!walletLoaded) {
        // Until the wallet answers its balance is unknown: $0.00 here would read as an empty wallet.
        column->addLayout(header);
        QLabel* loading = payui::text(l10n.walletBalanceLoading(), 14, 500, payui::ink(this, 0.7), content, true);
        loading->setObjectName(QStringLiteral("walletLoadingText"));
        column->addWidget(loading);
        auto* card = new NuvexCard(content, {.padding = QMarginsF(18, 18, 18, 18), .color = payui::ink(this, 0.04)});
        card->setObjectName(QStringLiteral("walletCard"));
        return card;
    }
    auto* topUpButton = new NuvexButton({.label = l10n.topUp(),
                                         .onPressed = [self] {
                                             if (self)
                                                 self->showTopUpSheet();
                                         },
                                         .isSecondary = true,
                                         .width = 96,
                                         .height = 38},
                                        content);
    topUpButton->setObjectName(QStringLiteral("walletTopUpButton"));
    // Added to the header after the titles, which have the stretch, so the button sits at the
    // right edge.
    header->addWidget(topUpButton);
    column->addLayout(header);
    QLabel* balance = payui::text(MoneyDisplay::current().show(walletBalance), 40, 900, payui::ink(this), content);
    balance->setObjectName(QStringLiteral("walletBalanceLabel"));
    column->addWidget(balance);
    // A wallet without transactions ends at the balance: the chart, the divider and the list with
    // its "view all" button are left out together.
    if (!walletTransactions.isEmpty()) {
        // The function turns a bar's height back into Money, so a bar of 5.5 is written in the
        // same form as the amounts in the rows. There can be fewer bars than transactions, since
        // zero amounts have none.
        auto* chart = new NuvexBarChart(chartValues(walletTransactions), !dark, [](qreal v) { return MoneyDisplay::current().show(Money::fromMajor(v)); }, 50,
                                        content);
        chart->setObjectName(QStringLiteral("walletChart"));
        chart->setHeadlineShown(false);   // the balance above is the card's headline
        // Each bar named by its day, as the orders' chart names its bars by order.
        chart->setLabels(chartLabels(walletTransactions));
        // Room for the axis, the bar's figure and the labels over a plot a person can read.
        chart->setFixedHeight(110);
        column->addWidget(chart);
        column->addWidget(new NuvexDivider(QMarginsF(0, 6, 0, 6), content));
        auto* recent = new QHBoxLayout;
        recent->addWidget(payui::text(l10n.recentTransactions(), 14, 700, payui::ink(this), content), 1);
        auto* viewAll = new NuvexButton({.label = l10n.viewAll(),
                                         .onPressed = [self] {
                                             if (self)
                                                 self->showAllTransactionsSheet();
                                         },
                                         .isSecondary = true,
                                         .width = 84,
                                         .height = 30},
                                        content);
        viewAll->setObjectName(QStringLiteral("walletViewAllButton"));
        recent->addWidget(viewAll);
        column->addLayout(recent);
        // The first five entries of the list, or fewer if there are not that many: two
        // transactions give two rows. The type is spelled out because 5 is an int and size() is a
        // qsizetype, and std::min needs both to be the same.
        for (qsizetype i = 0; i < std::min<qsizetype>(5, walletTransactions.size()); ++i)
            column->addWidget(buildTransactionRow(walletTransactions[i], false));
    }
    auto* card = new NuvexCard(content, {.padding = QMarginsF(18, 18, 18, 18), .color = payui::ink(this, 0.04)});
    card->setObjectName(QStringLiteral("walletCard"));
    return card;
}

// ---------------------------------------------------------------------------------------------
// Top-up

QCoro::Task<void> PaymentMethodsModalState::showTopUpSheet() {
    // Only cards can pay for a top-up, so other saved methods are filtered out here. The sheet
    // gets its own list and the balance as a value, and a reload of savedMethods behind it does
    // not change what it offers.
    QList<payments::SavedMethod> cards;
    for (const payments::SavedMethod& m : std::as_const(savedMethods))
        if (m.isCard())
            cards.append(m);
    auto* sheet = new WalletTopUpSheet(this, cards, walletBalance);
    topUpSheet = sheet;
    NuvexSheetOptions options = rootSheet();
    options.sheetTitle = AppLocalizations::of(this).topUpWallet();
    // Resumes when the sheet closes. Nothing of this state is used after that, so no QPointer is
    // needed here.
    co_await NuvexBottomSheet::show(sheet, this, options);
}

// Runs one top-up from the sheet's button: check the input, mark the sheet busy, send the charge,
// then either close the sheet and refresh the wallet or give the sheet back for another try. The
// sheet and this state can each go away during the request, so they are checked separately
// afterwards.
QCoro::Task<void> PaymentMethodsModalState::topUp(QPointer<WalletTopUpSheet> sheet) {
    // The busy test is what stops a second press from sending a second charge while the first is
    // still waiting for its reply.
    if (!sheet || sheet->isBusy() || !sheet->selectedCard())
        co_return;
    // The text may hold commas as grouping marks, which are taken out before it is parsed:
    // "1,250.00" becomes "1250.00".
    QString typed = sheet->amount()->text();
    typed.remove(u',');
    // Read to the cent, as it is charged.
    const std::optional<Money> typedAmount = Money::parse(typed);
    // The lowest top-up is 100 minor units, which is 1.00. Text that cannot be parsed, an empty
    // field or 0.99 ends here without a message, and the sheet stays as it was.
    if (!typedAmount || *typedAmount < Money::fromMinor(100))
        co_return;
    const Money amount = *typedAmount;
    QPointer<PaymentMethodsModalState> self(this);
    // Set after the checks, so that none of the early returns above can leave the button loading,
    // and before the request, so that the button is already blocked while it runs.
    sheet->setBusy(true);
    // Taken before the wait. The chips still react while the sheet is busy, so the selection can
    // change during the request, and the charge must stay with the card it was started for.
    const std::optional<QString> methodId = sheet->selectedCard()->id;
    try {
        auto request = payments::topUpWallet(methodId, amount);
        const payments::TopUpReply reply = co_await std::move(request);
        if (!self)
            co_return;
        if (reply.ok) {
            // A reply without a balance keeps the figure shown so far, until the fetch started
            // below brings the new one.
            walletBalance = reply.balance.value_or(walletBalance);
            // The sheet may have been closed by hand while the request ran. Then there is nothing
            // to pop, but the success is still announced.
            if (sheet)
                toolkit::PageStack::popFrom(sheet);
            showSnackBar(AppLocalizations::of(this).topUpSuccess() + QStringLiteral(" +") + MoneyDisplay::current().show(amount));
            // Started without co_await: a QCoro task begins at once and carries on when its handle
            // is dropped. It brings the new list of transactions, which the top-up reply is not
            // used for.
            fetchWalletBalance();
            if (reply.transactionId) {
                // The offer needs an id to download by, so without one it is left out. With this
                // as the timer's context object, Qt drops the call if the state is destroyed
                // during the delay, which is why the lambda can hold this directly.
                const QString id = *reply.transactionId;
                QTimer::singleShot(PaymentMethodsModal::scaled(PaymentMethodsModal::receiptOfferDelayMs), this,
                                   [this, id, amount] { showReceiptAvailableSheet(id, amount); });
            }
            loadData();
            co_return;
        }
        // The sheet stays open after a refusal, with the typed amount and the chosen card kept,
        // and its button works again.
        if (sheet)
            sheet->setBusy(false);
        // A refused top-up is a failure whatever its wording: always the error banner.
        TopNotification::error(this, payui::failureSentence(reply.failure));
    } catch (const std::exception& e) {
        // Unlike the path above, this one is reached before self has been checked. The busy mark
        // is lifted even if the state is gone, as long as the sheet is still there.
        const QString text = printableFailure(e);
        if (sheet)
            sheet->setBusy(false);
        if (self)
            TopNotification::error(self, payui::failureSentence(text));
    }
}

// Offers the receipt of a finished top-up and starts the download if it is accepted. The arguments
// are taken by value because they are needed after the wait, when the caller's own variables may
// no longer exist.
QCoro::Task<void> PaymentMethodsModalState::showReceiptAvailableSheet(QString transactionId, Money amount) {
    QPointer<PaymentMethodsModalState> self(this);
    auto* sheet = new WalletReceiptSheet(amount);
    receiptSheet = sheet;
    const toolkit::PageResult result = co_await NuvexBottomSheet::show(sheet, this, rootSheet());
    // "receipt" is the result the sheet's action button closes with. Its "Close" button gives no
    // result, and then nothing is downloaded.
    if (self && result && result->toString() == u"receipt")
        self->downloadReceipt(transactionId);
}

// Fetches the PDF, saves it to the documents folder and has it opened, in that order, since
// opening needs the path of the saved file. An exception from any of these steps ends in the one
// error banner below.
QCoro::Task<void> PaymentMethodsModalState::downloadReceipt(QString transactionId) {
    QPointer<PaymentMethodsModalState> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Read before the first wait, so the error path does not have to look it up through a state
    // that may be gone.
    const QString receiptError = l10n.receiptError();
    showSnackBar(l10n.preparingReceipt());
    try {
        QCoro::Task<QByteArray> request = WalletReceipts::download(transactionId);
        const QByteArray pdf = co_await std::move(request);
        // From here to the check of self, only locals and static functions are used. A receipt
        // whose download has finished is therefore saved and opened even if the modal was closed
        // in the meantime.
        const QString path = WalletReceipts::save(PaymentMethodsModal::documentsFolder(), transactionId, pdf);
        QCoro::Task<PaymentMethodsModal::OpenResult> opening = PaymentMethodsModal::openFile(path, QStringLiteral("application/pdf"));
        const PaymentMethodsModal::OpenResult opened = co_await std::move(opening);
        if (!self)
            co_return;
        // No program showed it: say where it is, with the way to its folder.
        if (opened != PaymentMethodsModal::OpenResult::Opened)
            showReceiptSavedSheet(path);
    } catch (const std::exception& e) {
        const QString text = printableFailure(e);
        // "Receipt error" holds neither "Error" nor "Failed": the error banner is chosen here.
        if (self)
            TopNotification::error(self, failureNotice(receiptError, text));
    }
}

// The fallback for a receipt that was saved but that no program opened. It shows where the file is
// and, if asked, opens the folder.
QCoro::Task<void> PaymentMethodsModalState::showReceiptSavedSheet(QString path) {
    QPointer<PaymentMethodsModalState> self(this);
    auto* sheet = new WalletReceiptSavedSheet(path);
    receiptSavedSheet = sheet;
    NuvexSheetOptions options = rootSheet();
    options.sheetTitle = AppLocalizations::of(this).receiptSaved();
    const toolkit::PageResult result = co_await NuvexBottomSheet::show(sheet, this, options);
    // "folder" is the result of the sheet's action button. Closing the sheet in another way ends
    // here and leaves the file where it was saved.
    if (!self || !result || result->toString() != u"folder")
        co_return;
    // The folder is the path without its last part: "/home/u/Documents/a.pdf" gives
    // "/home/u/Documents".
    const QString folder = QFileInfo(path).absolutePath();
    QCoro::Task<PaymentMethodsModal::OpenResult> opening = PaymentMethodsModal::openFile(folder, std::nullopt);
    const PaymentMethodsModal::OpenResult opened = co_await std::move(opening);
    // The last resort when the folder does not open either: the full path is put into a notice,
    // written with the separators of the platform.
    if (self && opened != PaymentMethodsModal::OpenResult::Opened)
        TopNotification::info(self, AppLocalizations::of(self).receiptSaved() + QStringLiteral(": ") + QDir::toNativeSeparators(path));
}

// The sheet builds its rows from the list as it is now. A fetch that ends while it is open does
// not change them; the sheet has to be opened again to show new entries.
QCoro::Task<void> PaymentMethodsModalState::showAllTransactionsSheet() {
    auto* sheet = new WalletTransactionsSheet(this, walletTransactions);
    NuvexSheetOptions options = rootSheet();
    options.sheetTitle = AppLocalizations::of(this).transactionHistory();
    co_await NuvexBottomSheet::show(sheet, this, options);
}

// ---------------------------------------------------------------------------------------------
// Sheets

WalletTopUpSheet::WalletTopUpSheet(PaymentMethodsModalState* owner, QList<payments::SavedMethod> cards, Money balance, QWidget* parent)
    : QWidget(parent), m_owner(owner), m_cards(std::move(cards)), m_amount(new NuvexTextController({}, this)) {
    setObjectName(QStringLiteral("walletTopUpSheet"));
    // The first card is chosen in advance, so the top-up button works without a tap on a chip.
    // Without cards m_selected stays empty, and refreshButton() leaves the button without an
    // action.
    if (!m_cards.isEmpty())
        m_selected = m_cards.first();
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* area = new QScrollArea(this);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(area);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(12);
    column->addWidget(payui::text(l10n.topUpWallet(), 22, 800, payui::ink(this), content));
    QLabel* current = payui::text(l10n.currentBalanceAmount(formatNumberUS(balance.toMajor(), 2)), 14, 500, payui::ink(this, 0.6), content);
    current->setObjectName(QStringLiteral("topUpCurrentBalance"));
    column->addWidget(current);
    column->addWidget(payui::text(l10n.paymentMethods() + QStringLiteral(" · Stripe"), 14, 700, payui::ink(this), content));
    column->addWidget(payui::text(l10n.topUpViaCard(), 13, 400, payui::ink(this, 0.55), content, true));
    // The strip and its row exist only when there are cards. Otherwise a hint to add a card takes
    // their place, and rebuildChips() relies on m_stripRow being null then.
    if (!m_cards.isEmpty()) {
        m_strip = new QWidget(content);
        m_strip->setFixedHeight(56);
        m_stripRow = new QHBoxLayout(m_strip);
        m_stripRow->setContentsMargins(0, 0, 0, 0);
        m_stripRow->setSpacing(8);
        column->addWidget(m_strip);
        rebuildChips();
    } else {
        auto* info = new payui::Panel(payui::ink(this, 0.05), payui::ink(this, 0.1), 12, content);
        info->setObjectName(QStringLiteral("topUpNoCardInfo"));
        auto* row = new QHBoxLayout(info);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(10);
        auto* icon = new NuvexIcon(toolkit::Glyph::Info, 18, payui::ink(this, 0.7), info);
        row->addWidget(icon);
        row->addWidget(payui::text(l10n.addCardFirstTopUp(), 13, 500, payui::ink(this, 0.8), info, true), 1);
        column->addWidget(info);
    }
    auto* quick = new QHBoxLayout;
    quick->setSpacing(8);
    // One button of equal width for each preset amount. A press only fills the field; the charge
    // still needs the top-up button. The buttons are inside the sheet and go with it, so their
    // handlers can hold this directly.
    for (int dollars : quickAmounts) {
        auto* b = new NuvexButton({.label = QStringLiteral("$%1").arg(dollars),
                                   .onPressed = [this, dollars] { fillQuickAmount(dollars); },
                                   .isSecondary = true,
                                   .width = NuvexButton::unboundedWidth,
                                   .height = 40},
                                  content);
        b->setObjectName(QStringLiteral("quickAmount%1").arg(dollars));
        m_quick.append(b);
        quick->addWidget(b, 1);
    }
    column->addLayout(quick);
    // After each edit the whole text is passed through currencyInput(), and its result replaces
    // what was typed. fillQuickAmount() uses the same function, so preset and typed amounts look
    // alike and topUp() can read both in one way.
    NuvexLabeledTextField* field = NuvexTextField::withLabel(
        m_amount, QStringLiteral("0.00"),
        {[](const QString&, const QString& after) { return card_formatters::currencyInput(after); }},
        NuvexKeyboardType::Number, l10n.topUpAmount(),
        NuvexPrefixIcon{.glyph = paymentGlyph(PaymentIcon::DollarCircle), .size = 20, .color = payui::ink(this, 0.4)}, false,
        {}, content);
    m_field = field->field();
    m_field->setObjectName(QStringLiteral("topUpAmountField"));
    column->addWidget(field);
    // Made without an action on purpose: refreshButton() sets it, depending on the chosen card and
    // the busy mark.
    m_topUp = new NuvexButton({.label = l10n.topUp(), .width = NuvexButton::unboundedWidth, .height = 50}, content);
    m_topUp->setObjectName(QStringLiteral("topUpConfirmButton"));
    column->addWidget(m_topUp);
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    footer->addWidget(new payui::IconView(PaymentIcon::ShieldLock, 16, payui::ink(this, 0.5), content));
    footer->addWidget(payui::text(l10n.chargedViaStripe(), 12, 500, payui::ink(this, 0.5), content));
    footer->addStretch(1);
    column->addLayout(footer);
    column->addStretch(1);
    area->setWidget(content);
    // Has to come after m_topUp is created, since it uses that pointer without a check.
    refreshButton();
}

// Replaces the whole strip of chips, so that the old and the new selection both get their right
// colours. Called from the constructor and after each change of the card.
void WalletTopUpSheet::rebuildChips() {
    if (!m_stripRow)
        return;
    // Out of the list before a hide can move the focus and re-enter.
    const auto old = std::exchange(m_chips, {});
    // This often runs inside a tap on one of these very chips, by way of select(). Deleting the
    // chip there would destroy the object whose handler is still running, so it is hidden now and
    // deleted later by the event loop.
    for (NuvexTap* chip : old) {
        chip->hide();
        chip->deleteLater();
    }
    // Deleting a layout item does not delete its widget, which deleteLater() above sees to. The
    // loop also takes out the stretch from the last build; otherwise the stretches would pile up.
    while (QLayoutItem* item = m_stripRow->takeAt(0))
        delete item;
    const QString selectedId =
        m_selected ? m_selected->idText() : QString();
    for (int i = 0; i < m_cards.size(); ++i) {
        const payments::SavedMethod& card = m_cards[i];
        // The chosen card is found by its id text and not by its place in the list, since
        // m_selected is a copy of the card and keeps no index.
        const bool on = m_selected && card.idText() == selectedId;
        const QColor fg = on ? payui::surface(this) : payui::ink(this);
        // The selected chip swaps the colours: a fill of solid ink with the label and icon in the
        // surface colour, and no visible border.
        auto* chip = new payui::Panel(on ? payui::ink(this) : payui::ink(this, 0.06), on ? Qt::transparent : payui::ink(this, 0.1), 14);
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(14, 0, 14, 0);
        row->setSpacing(8);
        row->addWidget(new payui::IconView(PaymentIcon::CreditCard, 18, fg, chip));
        QLabel* label = payui::text(PaymentMethodsModalState::getMethodShortLabel(card), 13, 700, fg, chip);
        label->setObjectName(QStringLiteral("topUpChipLabel"));
        row->addWidget(label);
        auto* tap = new NuvexTap(chip, {.onTap = [this, i] { select(i); }}, m_strip);
        tap->setObjectName(on ? QStringLiteral("topUpChipSelected") : QStringLiteral("topUpChip"));
        m_chips.append(tap);
        m_stripRow->addWidget(tap);
    }
    // Takes up the space that is left, so that a few chips stay at the left edge and are not
    // spread over the strip.
    m_stripRow->addStretch(1);
}

// An index outside the list is ignored and the selection stays. Otherwise the chips are rebuilt
// and the button is set again, because both depend on m_selected.
void WalletTopUpSheet::select(int index) {
    if (index < 0 || index >= m_cards.size())
        return;
    m_selected = m_cards[index];
    rebuildChips();
    refreshButton();
}

// Called by topUp() around its request. It changes the button alone: the field and the chips can
// still be used while the charge is under way.
void WalletTopUpSheet::setBusy(bool busy) {
    m_busy = busy;
    refreshButton();
}

// The button has an action only with a card chosen and no request running. The amount is not
// looked at here; topUp() checks it when the button is pressed.
void WalletTopUpSheet::refreshButton() {
    m_topUp->setLoading(m_busy);
    if (m_selected && !m_busy) {
        QPointer<WalletTopUpSheet> self(this);
        // The press is handed to the owner, which does the charging and gets this sheet as a
        // QPointer, because the sheet may be closed before the reply comes.
        m_topUp->setOnPressed([self] {
            if (self && self->m_owner)
                self->m_owner->topUp(self);
        });
    } else {
        m_topUp->setOnPressed({});
    }
}

// The formatter is given the amount in cents, as plain digits: 20 dollars become "2000" before
// currencyInput() writes them as an amount.
void WalletTopUpSheet::fillQuickAmount(int dollars) {
    const QString text = card_formatters::currencyInput(QString::number(qRound64(dollars * 100.0)));
    m_amount->setText(text);
    // Puts the cursor behind the last digit, so that typing goes on at the end of the filled
    // amount.
    if (m_field && m_field->lineEdit())
        m_field->lineEdit()->setCursorPosition(int(text.size()));
}

namespace {

// The column both receipt sheets are: an icon tile and a title, centred, the sheet's own lines,
// then the action button and a secondary "Close", both full width. The action closes the sheet
// with actionResult.
struct ReceiptColumn {
    // Both buttons are children of the sheet, which owns them. The struct just hands the pointers
    // back, so that each sheet can give them its own object names.
    NuvexButton* action = nullptr;
    NuvexButton* close = nullptr;
};
// The icon tile and the lines are made by the caller with the sheet as their parent; here they are
// placed and centred. The sheet must not have a layout yet, since this function installs one.
ReceiptColumn buildReceiptColumn(QWidget* sheet, QWidget* iconTile, const QString& title, const QList<QLabel*>& lines,
                                 const QString& actionLabel, toolkit::Glyph actionIcon, const QString& actionResult) {
    const AppLocalizations& l10n = AppLocalizations::of(sheet);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(20, 24, 20, 20);
    column->setSpacing(12);
    column->addWidget(iconTile, 0, Qt::AlignHCenter);
    QLabel* heading = payui::text(title, 18, 800, payui::ink(sheet), sheet, true);
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    for (QLabel* line : lines) {
        line->setAlignment(Qt::AlignHCenter);
        column->addWidget(line);
    }
    ReceiptColumn out;
    // actionResult travels from here through popFrom() to the code that awaits the sheet, which
    // compares it as text. The lambda keeps its own copy, because the reference it came by is gone
    // when the button is pressed.
    out.action = new NuvexButton({.label = actionLabel,
                                  .onPressed = [sheet, actionResult] { toolkit::PageStack::popFrom(sheet, QVariant(actionResult)); },
                                  .icon = actionIcon,
                                  .width = NuvexButton::unboundedWidth,
                                  .height = 48},
                                 sheet);
    column->addWidget(out.action);
    // Pops without a value, which the waiting code treats as a refusal.
    out.close = new NuvexButton({.label = l10n.close(),
                                 .onPressed = [sheet] { toolkit::PageStack::popFrom(sheet); },
                                 .isSecondary = true,
                                 .width = NuvexButton::unboundedWidth,
                                 .height = 48},
                                sheet);
    column->addWidget(out.close);
    column->addStretch(1);
    return out;
}

}  // namespace

WalletReceiptSheet::WalletReceiptSheet(Money amount, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("walletReceiptSheet"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // A copy, because kGreen is constant: the tile's background is the same green as its icon at
    // 12 percent opacity.
    QColor tint = kGreen;
    tint.setAlphaF(0.12f);
    QLabel* line = payui::text(MoneyDisplay::current().show(amount) + QStringLiteral(" ") + l10n.walletTopup(), 15, 600, payui::ink(this, 0.6), this);
    line->setObjectName(QStringLiteral("receiptSheetAmount"));
    // The word "receipt" must stay the same as the one showReceiptAvailableSheet() compares with,
    // or the button would close the sheet and download nothing.
    const ReceiptColumn column =
        buildReceiptColumn(this, payui::iconTile(PaymentIcon::CheckCircle, 64, 34, kGreen, tint, 18, this), l10n.topUpSuccess(),
                           {line}, l10n.receiptVoucher(), paymentGlyph(PaymentIcon::DocumentDownload), QStringLiteral("receipt"));
    m_receipt = column.action;
    m_receipt->setObjectName(QStringLiteral("receiptSheetReceiptButton"));
    m_close = column.close;
    m_close->setObjectName(QStringLiteral("receiptSheetCloseButton"));
}

WalletReceiptSavedSheet::WalletReceiptSavedSheet(const QString& path, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("walletReceiptSavedSheet"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Used to split the path into the file name and its folder, which get a line each.
    const QFileInfo file(path);
    QLabel* name = payui::text(file.fileName(), 15, 700, payui::ink(this), this, true);
    name->setObjectName(QStringLiteral("receiptSavedFile"));
    // The whole folder, selectable, so that it can be copied.
    QLabel* folder = payui::text(QDir::toNativeSeparators(file.absolutePath()), 13, 500, payui::ink(this, 0.6), this, true);
    folder->setWordWrap(true);
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    folder->setObjectName(QStringLiteral("receiptSavedFolder"));
    // The button is labelled "open" but returns "folder": showReceiptSavedSheet() waits for that
    // word and then opens the folder, not the file.
    const ReceiptColumn column = buildReceiptColumn(
        this, payui::iconTile(PaymentIcon::Document, 64, 34, payui::ink(this), payui::ink(this, 0.08), 18, this), l10n.receiptSaved(),
        {name, folder}, l10n.open(), paymentGlyph(PaymentIcon::ArrowUpRight), QStringLiteral("folder"));
    m_openFolder = column.action;
    m_openFolder->setObjectName(QStringLiteral("receiptOpenFolderButton"));
    m_close = column.close;
    m_close->setObjectName(QStringLiteral("receiptSavedCloseButton"));
}

WalletTransactionsSheet::WalletTransactionsSheet(PaymentMethodsModalState* owner,
                                                 const QList<payments::WalletTransaction>& transactions,
                                                 QWidget* parent)
    : QWidget(parent) {
    // Lists the transactions it is given as full rows, in the order of the list, under a header
    // with their count. The owner is needed just while the rows are built and is not kept; a row's
    // receipt button holds its own pointer to it.
    setObjectName(QStringLiteral("walletTransactionsSheet"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 16, 20, 16);
    outer->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->addWidget(payui::text(l10n.transactionHistory(), 20, 800, payui::ink(this), this), 1);
    QLabel* count = payui::text(l10n.walletEntriesCount(transactions.size()), 13, 600, payui::ink(this, 0.5), this);
    count->setObjectName(QStringLiteral("walletEntriesCount"));
    header->addWidget(count);
    outer->addLayout(header);
    auto* area = new QScrollArea(this);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (int i = 0; i < transactions.size(); ++i) {
        // A divider goes before each row but the first, so three rows have two dividers and none
        // stands at an edge.
        if (i > 0)
            column->addWidget(new NuvexDivider(QMarginsF(0, 6, 0, 6), content));
        // The row comes without a parent and is given the scrolled content as one here, so that it
        // is deleted together with the sheet.
        QWidget* row = owner->buildTransactionRow(transactions[i], true);
        row->setParent(content);
        column->addWidget(row);
    }
    // Keeps a short list at the top; without it, the rows would be stretched over the whole height
    // of the area.
    column->addStretch(1);
    area->setWidget(content);
    outer->addWidget(area, 1);
}
