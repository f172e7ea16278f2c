// The order details sheet's header, progress block and content builder.

#include <QHBoxLayout>
#include "kit/kit_accessibility.h"
#include <QPainter>
#include <QVBoxLayout>

#include "order_details/order_details_modal.h"
#include "kit/sheet_blocks.h"
#include "l10n/status_words.h"
#include "orders/values/order_readings.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_slider.h"
#include "l10n/app_localizations.h"
#include "l10n/language_names.h"

namespace od = orderdetails;

namespace {
// A square badge in the ink colour with an icon in the opposite colour.
QWidget* inkBadge(bool dark, SheetIcon icon) {
    auto* badge = sheetui::card(new SheetIconView(icon, 20, sheetui::surface(dark)), dark, sheetui::ink(dark), 10, 8);
    // The fixed size keeps the badge square whatever row it is inserted into; 36 is the 20 icon
    // plus twice the 8 passed above, so these numbers change together.
    badge->setFixedSize(36, 36);
    return badge;
}

// The progress bar: a track and a fill in the ink colour.
class ThinBar : public QWidget {
public:
    // Clamping here means painting never has to deal with a fill wider than the track or a
    // negative width: 1.2 is stored as 1.0 and -0.5 as 0.0. The fraction has no setter, so a new
    // value needs a new bar.
    ThinBar(qreal fraction, bool dark) : m_fraction(std::clamp(fraction, 0.0, 1.0)), m_dark(dark) {
        setObjectName(QStringLiteral("progressBar"));
        setFixedHeight(6);
        // Said for the redraw's comparison of builds: the fill is painted.
        setProperty("fraction", m_fraction);
    }
    qreal fraction() const { return m_fraction; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(sheetui::inkAt(m_dark, 0.1));
        // The track has to be painted before the fill, which covers its left part. The radius of 3
        // is half the fixed height of 6, which gives fully round ends.
        p.drawRoundedRect(QRectF(rect()), 3, 3);
        p.setBrush(sheetui::ink(m_dark));
        // The fill is worked out from the current width on each paint, so a resized bar stays
        // right: a fraction of 0.6 in a bar 300 wide fills 180.
        p.drawRoundedRect(QRectF(0, 0, width() * m_fraction, height()), 3, 3);
    }

private:
    qreal m_fraction;
    bool m_dark;
};

// A wrapping row of chips.
class FlowBox : public QWidget {
public:
    explicit FlowBox(int spacing = 6) : m_spacing(spacing) {}
    void add(QWidget* w) {
        // Reparenting hands ownership to this box, and m_items keeps only plain pointers in the
        // order of adding. Nothing is positioned here, so add the chips before the box gets its
        // size; a chip added later stays unplaced until the next resize.
        w->setParent(this);
        m_items << w;
    }
    // Makes the parent layout ask heightForWidth for the real width. Without it the height would
    // come from sizeHint, which assumes 300, and a narrower box would cut off its lower rows.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override { return QSize(300, heightForWidth(300)); }
    QSize minimumSizeHint() const override { return QSize(80, heightForWidth(300)); }

protected:
    // The box has no QLayout of its own, so this is where its chips get their geometry.
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

private:
    // One pass serves both measuring and placing, so the height promised to the layout matches the
    // rows that are drawn. With apply false nothing moves; an empty box gives 0. For example, at
    // width 300 and spacing 6, chips 120, 120 and 100 wide and 28 high start at x 0 and 126, then
    // the third would end at 352, so it wraps to y 34 and the result is 62.
    int place(int width, bool apply) const {
        int x = 0, y = 0, lineHeight = 0;
        for (QWidget* w : m_items) {
            const QSize s = w->sizeHint();
            // The x > 0 test keeps a chip wider than the whole row on the line it starts, instead
            // of leaving an empty line above it. The gap after the last chip is not counted, so a
            // chip that ends exactly at the width still fits.
            if (x > 0 && x + s.width() > width) {
                x = 0;
                y += lineHeight + m_spacing;
                lineHeight = 0;
            }
            if (apply)
                w->setGeometry(x, y, s.width(), s.height());
            x += s.width() + m_spacing;
            lineHeight = std::max(lineHeight, s.height());
        }
        return y + lineHeight;
    }
    int m_spacing;
    QList<QWidget*> m_items;
};
}  // namespace

// ---- header ----------------------------------------------------------------------------------

QWidget* OrderDetailsModalState::buildMovantaSheetHeader(bool dark) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Built without a parent, so the caller has to put the returned box into a layout or delete
    // it. The header reads the order once, while it is built: a changed status, driver or auction
    // shows only after building it again.
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("orderDetailsHeader"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(20, 16, 20, 8);
    column->setSpacing(4);
    column->addWidget(sheetui::text(l10n.orderDetails(), 13, 600, sheetui::inkAt(dark, 0.5)));
    QLabel* number = sheetui::text(l10n.orderNumberHeadline(order().displayNumber()), 44, 700, sheetui::ink(dark));
    number->setObjectName(QStringLiteral("orderNumber"));
    NuvexAccessibility::markHeading(number);
    column->addWidget(number);
    // The status exactly as sent decides on the split button and on whether there is a chip at
    // all; the step lookup further down uses order().status instead. Keep the two apart when
    // changing either.
    const QString rawStatus = order().statusAsSent;
    // A running auction is the order's transport being arranged: splitting then would start a
    // second one, so the offer goes while it runs.
    const bool auctionRunning = m_bidding.auction && m_bidding.auction->isActive();
    // All conditions must hold: an early status, no driver yet and no active auction. A confirmed
    // order that already has a driver gets no split button.
    if ((rawStatus == u"pending" || rawStatus == u"confirmed") && !order().hasDriver && !auctionRunning) {
        auto* splitPill = new NuvexButton({.label = l10n.splitOrder(),
                                           .onPressed = [this, dark] { showManualSplitFlow(dark); },
                                           .backgroundColor = sheetui::kOrange,
                                           .foregroundColor = QColor(Qt::white),
                                           .icon = toolkit::Glyph(sheetQIcon(SheetIcon::Branch)),
                                           .height = 30,
                                           .borderRadius = NuvexBorderRadius::circular(15)});
        splitPill->setObjectName(QStringLiteral("splitOrderPill"));
        column->addWidget(splitPill, 0, Qt::AlignLeft);
    }
    column->addWidget(sheetui::text(formatOrderDate(), 13, 500, sheetui::inkAt(dark, 0.5)));
    // The switcher needs at least two orders to choose between, so an order that was not split
    // shows none. The size check also guarantees that ids is not empty below.
    if (const QList<orders::OrderRecord> family = splitFamily(); family.size() >= 2) {
        QStringList labels;
        QList<qint64> ids;
        for (const orders::OrderRecord& m : family) {
            labels << m.displayNumber();
            // An order without a positive id still gets an entry, -1, so that ids and labels stay
            // the same length and a slider index means the same order in both.
            ids << (m.id > 0 ? m.id : -1);
        }
        const std::optional<qint64> currentId = order().id > 0 ? std::optional<qint64>(order().id) : std::nullopt;
        int selected = -1;
        // Candidates in order of preference: the order picked in the switcher, the one on show,
        // then the first of the family. An id that is not in the family gives -1 from indexOf, and
        // the next candidate is tried. With ids 41, 42, 43, a picked 99 and a current 42, the
        // slider starts at index 1.
        for (const std::optional<qint64>& wanted : {selectedSplitOrderId, currentId, std::optional<qint64>(ids.value(0))})
            if (selected < 0 && wanted)
                selected = int(ids.indexOf(*wanted));
        // The callback runs long after this method has returned, so it holds its own copy of ids;
        // a reference to the local list would dangle. The index is checked against that copy
        // before it is used.
        auto* slider = new NuvexSlider(labels, std::max(0, selected), [this, ids](int index) {
            if (index >= 0 && index < ids.size())
                switchToSplitOrder(ids.at(index));
        });
        slider->setObjectName(QStringLiteral("splitSwitcher"));
        column->addSpacing(6);
        column->addWidget(slider);
    }
    if (!rawStatus.isEmpty()) {
        // One status for the order: where the progress shows, the chip names the step it marks
        // (a paid order's "Paid", a shipped one's "In Transit"); an ended order its own word.
        QString shown = formatStatusText(rawStatus);
        const QString status = order().status;
        // Statuses whose own word stays on the chip, because looking them up as a step would show
        // a stage of the journey instead. They are compared with order().status, so the spelling
        // has to match exactly.
        static const QSet<QString> ended{QStringLiteral("cancelled"), QStringLiteral("canceled"), QStringLiteral("rejected"),
                                         QStringLiteral("failed"), QStringLiteral("refunded"), QStringLiteral("completed"),
                                         QStringLiteral("closed")};
        if (!ended.contains(status)) {
            // With no steps to look up, the chip keeps the formatted status word; the check also
            // keeps at() from being called on an empty list.
            const QList<od::ProgressStep> steps = od::progressSteps(order());
            if (!steps.isEmpty())
                shown = l10n.t(steps.at(od::currentStepIndex(status, int(steps.size()))).labelKey);
        }
        QWidget* chip = sheetui::pill(shown, sheetui::inkAt(dark, 0.6), std::nullopt, sheetui::surfaceMuted(this));
        chip->setObjectName(QStringLiteral("statusChip"));
        column->addSpacing(4);
        column->addWidget(chip, 0, Qt::AlignLeft);
    }
    return box;
}

// ---- progress --------------------------------------------------------------------------------

QWidget* OrderDetailsModalState::buildProgressBar(bool dark, const QString& status) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("progressBlock"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(sheetui::sectionLabel(this, l10n.currentStatus()));
    // This one list and index drive the card, the counter, the bar and the chips, so all four
    // agree on the current step. The steps come from order() but the index from the status
    // argument, so callers must pass that same order's status, as buildSections does.
    const QList<od::ProgressStep> steps = od::progressSteps(order());
    const int index = od::currentStepIndex(status, int(steps.size()));
    // A completed order gets a card of its own, with the success text in place of a step label,
    // while the counter and chips below are still built from the steps.
    if (status == u"completed") {
        // The received date may be missing; the row then gets an empty subtitle and formatDate is
        // not called.
        const QString received = order().receivedDate;
        auto* r = new sheetui::InfoRow(dark, std::nullopt, {}, l10n.orderReceivedSuccess(),
                                    received.isEmpty() ? QString() : formatDate(QVariant(received)),
                                    sheetui::pill(l10n::upperCase(l10n.done(), l10n.lang()), sheetui::ink(dark)));
        r->setObjectName(QStringLiteral("currentStepCard"));
        // The row is created without an icon, and the badge goes in at position 0, ahead of the
        // texts. The cast is unchecked, so InfoRow must keep a QHBoxLayout as its own layout; the
        // same holds wherever this file inserts into a row.
        static_cast<QHBoxLayout*>(r->layout())->insertWidget(0, inkBadge(dark, SheetIcon::Seal));
        column->addWidget(sheetui::card(r, dark));
    } else {
        const od::ProgressStep& step = steps.at(index);
        // The last step reached is done, not under way: a delivered order wears no "active" pill,
        // nor does one that ended on the way (closed, refunded): it wears its own word.
        const bool last = index == int(steps.size()) - 1;
        // The terminal check comes first, so a refunded order shows its own word even if its index
        // happens to be the last step. Otherwise, with five steps, index 4 reads as done and index
        // 2 as active. The language is passed along because upper-casing differs between
        // languages.
        const QString pillText = od::isTerminalStatus(status) ? l10n::statusWordUpper(l10n, status)
                                 : l10n::upperCase(last ? l10n.done() : l10n.statusActive(), l10n.lang());
        auto* r = new sheetui::InfoRow(dark, std::nullopt, {}, l10n.t(step.labelKey), l10n.currentStatus(),
                                    sheetui::pill(pillText, sheetui::ink(dark)));
        r->setObjectName(QStringLiteral("currentStepCard"));
        static_cast<QHBoxLayout*>(r->layout())->insertWidget(0, inkBadge(dark, step.icon));
        column->addWidget(sheetui::card(r, dark));
    }
    // Step counter with its bar.
    const int count = int(steps.size());
    auto* counter = new QWidget;
    auto* counterColumn = new QVBoxLayout(counter);
    counterColumn->setContentsMargins(0, 0, 0, 0);
    counterColumn->setSpacing(8);
    // The index counts from 0 and the text from 1: index 2 of five steps is shown as step 3 of 5.
    QLabel* stepText = sheetui::text(AppLocalizations::of(this).registrationStepOfTotal(index + 1, count), 13, 600, sheetui::ink(dark));
    stepText->setObjectName(QStringLiteral("stepCounter"));
    // The percentage comes from od::progressPercent, while the bar below works out its own
    // fraction, so a change to either formula has to be matched in the other.
    QLabel* percent = sheetui::text(QString::number(od::progressPercent(index, count)) + QLatin1Char('%'), 13, 700, sheetui::ink(dark));
    percent->setObjectName(QStringLiteral("stepPercent"));
    auto* line = new QHBoxLayout;
    line->addWidget(stepText, 1);
    line->addWidget(percent);
    counterColumn->addLayout(line);
    // The step under way counts as filled: index 2 of 5 gives 3 / 5 = 0.6. The cast to double
    // prevents integer division, and the count check gives an empty bar instead of dividing by
    // zero.
    counterColumn->addWidget(new ThinBar(count > 0 ? double(index + 1) / count : 0, dark));
    column->addWidget(sheetui::card(counter, dark));
    // One chip per step.
    auto* chips = new FlowBox;
    chips->setObjectName(QStringLiteral("stepChips"));
    for (int i = 0; i < count; ++i) {
        // The current step counts as reached. With index 2, chips 0 and 1 show a check mark, chip
        // 2 keeps its own icon in bold text, and the later ones are dimmed with their own icons.
        const bool reached = i <= index;
        // Dimmed, still readable (at 0.4 the later steps fell below 4.5:1 in both looks).
        const QColor color = reached ? sheetui::ink(dark) : sheetui::inkAt(dark, 0.6);
        auto* chip = new QWidget;
        chip->setObjectName(QStringLiteral("stepChip"));
        auto* layout = new QHBoxLayout(chip);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        layout->addWidget(new SheetIconView(i < index ? SheetIcon::Check : steps.at(i).icon, 13, color));
        layout->addWidget(sheetui::text(l10n.t(steps.at(i).labelKey), 12, i == index ? 700 : 500, color));
        // The box receives the frame, not the inner chip. The "reached" property therefore sits on
        // the frame, while the object name "stepChip" is on the widget inside it.
        QWidget* framed = sheetui::card(chip, dark, reached ? sheetui::surfaceMuted(this) : sheetui::inkAt(dark, 0.03), 10, 6);
        framed->setProperty("reached", reached);
        chips->add(framed);
    }
    column->addWidget(chips);
    return box;
}

// ---- content ---------------------------------------------------------------------------------

QWidget* OrderDetailsModalState::buildCancelledCard(bool dark, bool rejected) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Serves both endings that buildSections cuts short; rejected switches only the title and the
    // message, the rest is shared.
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("cancelledCard"));
    auto* column = new QVBoxLayout(box);
    column->setSpacing(10);
    auto* circle = sheetui::card(new SheetIconView(SheetIcon::Cross, 28, sheetui::kRed), dark,
                              sheetui::tint(sheetui::kRed, 0.12), 30, 16);
    // Fixed at 60, which is the 28 icon plus twice the 16 passed above, with 30 as half of it;
    // change one of these and the others must follow for the circle to stay round.
    circle->setFixedSize(60, 60);
    column->addWidget(circle, 0, Qt::AlignHCenter);
    QLabel* title = sheetui::text(rejected ? l10n.orderRejected() : l10n.orderCancelled(), 20, 700, sheetui::ink(dark));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    QLabel* message = sheetui::text(rejected ? l10n.thisOrderHasBeenRejectedAndWillNotBeProce() : l10n.thisOrderHasBeenCancelled(),
                                 14, 400, sheetui::inkAt(dark, 0.6), true);
    message->setAlignment(Qt::AlignHCenter);
    column->addWidget(message);
    // A paid order that was cancelled says what went back, as the server booked it.
    if (od::paymentState(order()) == od::PaymentState::Refunded) {
        // Without a booked refund amount the order total is shown. With a total of 120 and a
        // booked refund of 50 the line reads 50; with none booked it reads 120.
        QLabel* refund = sheetui::text(l10n.refunded() + QStringLiteral(" · ") +
                                        formatCurrency(order().refundAmount.value_or(order().totalAmount)),
                                    15, 600, sheetui::ink(dark));
        refund->setObjectName(QStringLiteral("cancelledRefund"));
        refund->setAlignment(Qt::AlignHCenter);
        column->addWidget(refund);
    }
    // This button closes the sheet through closeSheet; the cancel button in buildSections calls
    // closeOrder instead, so the two must not be swapped.
    auto* close = new NuvexButton({.label = l10n.close(), .onPressed = [this] { closeSheet(); }, .isSecondary = true,
                                   .width = NuvexButton::unboundedWidth});
    close->setObjectName(QStringLiteral("closeButton"));
    column->addWidget(close);
    return sheetui::card(box, dark);
}

// Builds the sheet's body as a list of keyed widgets, in the order in which they are added. Flags
// such as isMarkingReceived and isDownloadingInvoice are read while building, so a change to them
// shows only after the sections are built again. The widgets created here have no parent, and the
// caller takes them over.
QList<OrderDetailsModalState::Section> OrderDetailsModalState::buildSections(bool dark) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QString status = order().status;
    const QList<orders::OrderItem> items = order().items;
    QList<Section> out;
    const auto add = [&out](const char* key, QWidget* widget) { out.append({QLatin1String(key), widget}); };
    // An ended order shows this card alone. The early return keeps payment, invoice and cancel
    // actions away from it, and also means buildProgressBar is not called for these two statuses.
    if (status == u"rejected" || status == u"cancelled") {
        add("ended", buildCancelledCard(dark, status == u"rejected"));
        return out;
    }
    add("progress", buildProgressBar(dark, status));
    // Shared by the hand-over and the receipt button, which differ only in object name. Their
    // statuses exclude each other, so one build contains at most one of them. Capturing by
    // reference is fine because this helper is called only before the method returns; the press
    // handler outlives it and captures just this.
    auto confirmButton = [&](const char* name) {
        // While a confirmation is running the button gets an empty handler along with the loading
        // look, so a second press has nothing to start.
        auto* button = new NuvexButton({.label = l10n.confirm(),
                                        .onPressed = isMarkingReceived ? std::function<void()>() : [this] { markAsReceived(); },
                                        .icon = toolkit::Glyph::Check,
                                        .isLoading = isMarkingReceived,
                                        .width = NuvexButton::unboundedWidth});
        button->setObjectName(QLatin1String(name));
        return button;
    };
    if (status == u"buyer_check_in") {
        add("checkIn", buildBuyerCheckInVerificationCard(dark));
        add("handOver", confirmButton("handOverConfirmButton"));
    }
    if (status == u"approval_approved")
        add("approvalPayment", buildApprovalPaymentSection(dark));
    if (status == u"waiting" || status == u"awaiting") {
        // The countdown may be null when there is nothing to count down; no section is added then,
        // while the transfer button below appears regardless.
        if (QWidget* deadline = buildPaymentDeadlineCountdown(dark))
            add("deadline", deadline);
        auto* waiting = new NuvexButton({.label = l10n.waitingForBankTransfer(),
                                         .onPressed = [this, dark] { showPaymentSheet(dark); },
                                         .icon = toolkit::Glyph(sheetQIcon(SheetIcon::ArrowRight)),
                                         .isSecondary = true,
                                         .width = NuvexButton::unboundedWidth});
        waiting->setObjectName(QStringLiteral("waitingForTransferButton"));
        add("waitingForTransfer", waiting);
    }
    // A pending order qualifies only on net terms; the other four statuses qualify whatever the
    // payment terms.
    const bool auctionStatus = status == u"confirmed" || status == u"succeeded" || status == u"accepted" || status == u"shipped" ||
                               (status == u"pending" && order().isNetTerms());
    if (od::isMovantaForContent(order()) && auctionStatus) {
        // The delivery block belongs to the driver auction work; its slot stays empty until then.
        auto* slot = new QWidget;
        slot->setObjectName(QStringLiteral("driverAuctionSlot"));
        auto* slotLayout = new QVBoxLayout(slot);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        // Two checks, because the hook may not be installed and an installed one may return null.
        // The slot is added in both cases, so the "delivery" key is there for each order that
        // meets the condition above.
        if (const auto& hook = AuctionSections::installed().buildDriverAuctionSection)
            if (QWidget* section = hook(*this, dark))
                slotLayout->addWidget(section);
        add("delivery", slot);
    }
    // Added for every order that gets past the early return, whatever its status.
    add("summary", buildSummaryCard(dark, items));
    static const QStringList invoiceStatuses{QStringLiteral("accepted"), QStringLiteral("ready_for_pickup"), QStringLiteral("ready"),
                                             QStringLiteral("picked_up"), QStringLiteral("shipped"), QStringLiteral("delivered"),
                                             QStringLiteral("completed")};
    // Trimmed first, so spaces around the status do not hide the invoice; the comparison is
    // otherwise exact, including case.
    if (invoiceStatuses.contains(status.trimmed())) {
        QWidget* trailing = isDownloadingInvoice ? sheetui::smallSpinner(dark)
                                                 : static_cast<QWidget*>(new SheetIconView(SheetIcon::Download, 18, sheetui::inkAt(dark, 0.6)));
        // While a download runs, the row swaps its icon for a spinner and gets no tap handler, so
        // tapping it cannot open the selection again.
        auto* invoice = new sheetui::InfoRow(dark, SheetIcon::Document, sheetui::ink(dark), l10n.downloadInvoice(), QStringLiteral("PDF"),
                                          trailing, isDownloadingInvoice ? std::function<void()>() : [this] { showInvoiceSelectionSheet(); });
        invoice->setObjectName(QStringLiteral("invoiceRow"));
        add("invoice", sheetui::card(invoice, dark));
    }
    // The counterpart of the delivery slot: a confirmed order gets the slot if isMovantaForContent
    // holds and this button if not, never both. A received timestamp that counts as meaningful
    // removes the button, as receipt is already recorded.
    if (status == u"confirmed" && !od::isMovantaForContent(order()) && !orderHasMeaningfulReceivedTimestamp())
        add("confirmReceipt", confirmButton("confirmReceiptButton"));
    // Cancelling is offered only in these early statuses; from shipped on there is no button. A
    // confirmed order can show this below the receipt button. As with confirming, the handler is
    // left empty while a cancellation is running.
    if (status == u"pending" || status == u"waiting" || status == u"awaiting" || status == u"confirmed") {
        auto* cancel = new NuvexButton({.label = l10n.cancelOrder(),
                                        .onPressed = isCancellingOrder ? std::function<void()>() : [this] { closeOrder(); },
                                        .isLoading = isCancellingOrder,
                                        .isSecondary = true,
                                        .width = NuvexButton::unboundedWidth});
        cancel->setObjectName(QStringLiteral("cancelOrderButton"));
        add("cancel", cancel);
    }
    if (showsWaitingCard())
        add("waitingCharges", buildBuyerWaitingChargesCard(dark));
    return out;
}

QWidget* OrderDetailsModalState::buildSummaryCard(bool dark, const QList<orders::OrderItem>& items) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QString status = order().status;
    // Formatted once and used in both the items row and the payment row, so the two show the same
    // total.
    const QString amount = formatCurrency(order().totalAmount);
    const od::PaymentState state = od::paymentState(order());
    const bool paid = state == od::PaymentState::Paid;
    const std::optional<Money> back = order().refundAmount;
    // Any state other than paid or refunded reads as unpaid. A refund shows the booked amount if
    // there is one and the order total otherwise, the same rule as on the cancelled card.
    const QString paymentSummary = paid ? l10n.paid() + QStringLiteral(" · ") + amount
                                   : state == od::PaymentState::Refunded
                                       ? l10n.refunded() + QStringLiteral(" · ") + (back ? formatCurrency(*back) : amount)
                                       : l10n.unpaid() + QStringLiteral(" · ") + amount;
    const orders::OrderAddress address = order().address;
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("summaryCard"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Adds one tappable row. The handlers passed in run after this method has returned, so they
    // hold copies of dark, items and address; items in particular refers to a list that is local
    // to buildSections.
    auto add = [&](const char* name, SheetIcon icon, std::optional<QColor> iconColor, const QString& title,
                   const QString& subtitle, std::function<void()> onTap) {
        auto* r = new sheetui::InfoRow(dark, std::nullopt, {}, title, subtitle, sheetui::trailingChevron(this), std::move(onTap));
        r->setObjectName(QLatin1String(name));
        static_cast<QHBoxLayout*>(r->layout())->insertWidget(0, sheetui::leadingIcon(this, icon, iconColor));
        // The line is added before each row except the first, so none is left hanging at either
        // end: four rows make seven widgets. The check has to come before the row itself is added.
        if (column->count() > 0)
            column->addWidget(sheetui::hairline(dark));
        column->addWidget(r);
    };
    add("itemsRow", SheetIcon::Bag, std::nullopt, l10n.orderItemsCount(items.size()), amount,
        [this, dark, items] { showItemsSheet(dark, items); });
    // Only a paid order gets the check mark and the ink colour; a refunded one keeps the card
    // icon, like an unpaid one.
    add("paymentRow", paid ? SheetIcon::Check : SheetIcon::Card,
        paid ? std::optional<QColor>(sheetui::ink(dark)) : std::nullopt, l10n.payment(),
        paymentSummary,
        [this, dark] { showPaymentSheet(dark); });
    add("deliveryRow", SheetIcon::Box, std::nullopt, l10n.deliveryInformation1(), getDeliveryCountdown(),
        [this, dark, address] { showDeliverySheet(dark, address); });
    // Picked up, shipped, in transit: the driver is reachable too.
    const bool onTheRoad = od::statusRank(status) == 4;
    // Only the subtitle depends on the driver being reachable; the tap opens the same contact
    // sheet either way.
    add("contactRow", SheetIcon::Person, std::nullopt, l10n.sectionContact(),
        onTheRoad ? l10n.contactSellerAndDriver() : l10n.contactSeller(), [this, dark] { showContactSheet(dark); });
    return sheetui::card(box, dark, std::nullopt, 14, 6);
}
