// Accepting a driver's bid: shipping facts, the capacity split, the payment step or the
// confirmation, and the acceptance itself.

#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "auction/auction_section.h"
#include "auction/auction_ui.h"
#include "auction/values/auction_values.h"
#include "auction/auction_host.h"
#include "orders/values/order_readings.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/auction_api.h"
#include "toolkit/page_stack.h"
#include "services/failure_text.h"
#include "services/record_readers.h"

namespace od = orderdetails;

using OI = SheetIcon;
using Sheet = AuctionHostPtr;

namespace {

// The handle is tested before the host is asked, so a null handle answers false instead of being
// dereferenced. The coroutines below repeat this check after their waits, because the sheet can
// close while a reply is on its way.
bool shown(const Sheet& s) { return s && s->isShown(); }

QString driverName(const auction::Bid& bid, const AppLocalizations& l10n) {
    return bid.driverName.isEmpty() ? l10n.driver() : bid.driverName;
}

// The id of the loaded auction wins over the one the bid carries. The result is still empty when
// neither has one, so afterSplit tests it before it sends anything.
std::optional<qint64> auctionIdFor(const AuctionHost& s, const auction::Bid& bid) {
    if (s.bidding().auction && s.bidding().auction->id)
        return s.bidding().auction->id;
    return bid.auctionId;
}

// A text the order holds in place of a value: absent when empty, as the bid had none.

// The payment step when the buyer pays a positive shipping cost, else the confirmation.
QCoro::Task<void> nextStep(Sheet s, auction::Bid bid, bool buyerPays, Money cost, QString incoterm) {
    if (!shown(s))
        co_return;
    // With the buyer paying and a cost of 25 this opens the payment step; with a cost of 0, or
    // with the seller paying, it goes straight to the confirmation.
    if (buyerPays && cost.isPositive())
        co_await AuctionSection::showShippingPaymentModal(s, bid, incoterm, cost);
    else
        co_await AuctionSection::showDriverConfirmationModal(s, bid, incoterm);
}

// Continues the acceptance once the split sheet calls back. Only a split the server reports as
// done leads on to nextStep; each earlier exit leaves the bid unaccepted. The arguments are taken
// by value because the coroutine outlives the callback that starts it.
QCoro::Task<void> afterSplit(Sheet s, auction::Bid bid, std::optional<qint64> auctionId, double fitting, double remaining,
                             QString unit, bool buyerPays, Money cost, QString incoterm) {
    if (!shown(s))
        co_return;
    // Zero and negative ids are refused like a missing one: going on without a split would accept
    // the driver for more than the vehicle carries.
    if (!auctionId || *auctionId <= 0) {
        qWarning().noquote() << "Auction: no auction id for the split:" << (auctionId ? QString::number(*auctionId) : QStringLiteral("null"));
        TopNotification::error(s, AppLocalizations::of(s).t(QStringLiteral("split_failed_driver_not_confirmed")));
        co_return;
    }
    const qint64 section = bid.sectionIndex.value_or(0);
    try {
        // Mind the order: splitForBid takes the remaining quantity before the fitting one, the
        // reverse of this function's own parameters. Both are doubles, so a swap would compile and
        // ask for the wrong cut.
        const auction::ReplyOutcome reply =
            co_await auction::splitForBid(*auctionId, section, unit, remaining, fitting);
        if (!shown(s))
            co_return;
        if (!reply.success) {
            const QString text = reply.message.isEmpty() ? reply.error : reply.message;
            TopNotification::error(s, auctionui::replyFailure(text, AppLocalizations::of(s).t(QStringLiteral("split_failed_driver_not_confirmed"))));
            co_return;
        }
        // The server has cut the order: its quantities and totals are the ones to show now, here
        // and in the list, which also gains the new part.
        s->refreshOrderData();
        s->notifyOrderUpdated();
    } catch (const std::exception&) {
        if (shown(s))
            TopNotification::error(s, AppLocalizations::of(s).t(QStringLiteral("split_request_failed_driver_not_confirmed")));
        co_return;
    }
    // Kept outside the try block, so a failure in the payment or confirmation step is not reported
    // as a failed split.
    co_await nextStep(s, bid, buyerPays, cost, incoterm);
}

}  // namespace

// Prepares an acceptance without sending it: it fetches the shipping facts, stores them on the
// sheet, then either opens the split sheet or goes on to nextStep. On the confirmation path the
// request itself leaves only after the buyer has pressed confirm.
QCoro::Task<void> AuctionSection::acceptBid(AuctionHost* sheet, auction::Bid bid) {
    Sheet s(sheet);
    // Without the shipping facts nobody can say who pays or whether the vehicle fits, so nothing
    // is accepted blind: the buyer is told and can press accept again.
    const QString unreadable = AppLocalizations::of(s).t(QStringLiteral("shipping_not_loaded_driver_not_accepted"));
    try {
        const auction::ShippingInfoReply info = co_await auction::fetchShippingInfo(s->order().id, bid.id);
        if (!shown(s))
            co_return;
        if (!info.outcome.success) {
            TopNotification::error(s, auctionui::replyFailure(info.outcome.message, unreadable));
            co_return;
        }
        const auction::ShippingInfo& shipping = info.info;
        const bool buyerPays = shipping.buyerPays;
        const Money cost = shipping.cost;
        const QString incoterm = shipping.incoterm;
        // The facts go to the sheet before the next step opens, because
        // showDriverConfirmationModal reads who pays from delivery() and not from an argument.
        s->delivery().buyerPaysShipping = buyerPays;
        s->delivery().shippingCost = cost;
        s->delivery().incoterm = incoterm;
        s->rebuild();
        const auto [qty, unit] = od::totalQuantityAndUnit(s->order());
        // An empty hint means no split is called for, and the whole order goes to nextStep; a hint
        // carries the unit and the two quantities offered to the buyer.
        const auto hint = auction::suggestedSplit(qty, unit, bid);
        if (hint) {
            const auto& splitHook = DriverSheets::installed().showDriverSplitModal;
            if (!splitHook) {
                // A vehicle that cannot carry the order is never accepted for all of it.
                TopNotification::error(s, auction::overCapacityText(*hint, qty));
                co_return;
            }
            const auto auctionId = auctionIdFor(*s, bid);
            const QString name = driverName(bid, AppLocalizations::of(s));
            // The callback holds copies of all it needs, since it can run long after this
            // coroutine has ended. It passes on the quantities and unit it is called with, not
            // those of the hint.
            splitHook(*s, drivers::NearbyDriver::named(name), s->isDark(), hint->unit,
                      hint->fittingQty, hint->remainingQty, bid.sectionIndex,
                      [s, bid, auctionId, buyerPays, cost, incoterm](double fitting, double remaining, QString u) {
                          afterSplit(s, bid, auctionId, fitting, remaining, u, buyerPays, cost, incoterm);
                      });
            // From here the callback carries the flow; falling through to nextStep would ask for a
            // confirmation before the split was settled.
            co_return;
        }
        co_await nextStep(s, bid, buyerPays, cost, incoterm);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Auction: preparing the acceptance failed:" << e.what();
        if (shown(s))
            TopNotification::error(s, unreadable);
    }
}

// Shows the confirmation page and sleeps until it closes; the acceptance follows in the same
// coroutine, so no state has to be kept on the sheet between the question and the answer.
QCoro::Task<void> AuctionSection::showDriverConfirmationModal(AuctionHost* sheet, auction::Bid bid, QString incoterm) {
    Sheet s(sheet);
    const bool dark = s->isDark();
    const AppLocalizations& l10n = AppLocalizations::of(s);
    QWidget* page = auctionui::sheetPage(dark, QStringLiteral("driverConfirmationSheet"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(sheetui::row({new SheetIconView(OI::Box, 24, sheetui::ink(dark)),
                                 sheetui::text(l10n.confirmDriverSelection(), 20, 700, sheetui::ink(dark))},
                                10));
    QLabel* incotermText = sheetui::text(l10n.incotermLabel(incoterm.toUpper()), 14, 600, sheetui::ink(dark));
    incotermText->setObjectName(QStringLiteral("confirmIncoterm"));
    // The buyer may owe the shipping with nothing to pay (a cost of 0): then the seller pays nothing either.
    const bool buyerPays = s->delivery().buyerPaysShipping;
    QWidget* payer = sheetui::pill(buyerPays ? l10n.buyerPays() : l10n.sellerPays(), buyerPays ? sheetui::kBlue : sheetui::kGreen);
    payer->setObjectName(QStringLiteral("confirmPayer"));
    column->addWidget(sheetui::row({new SheetIconView(OI::Seal, 18, sheetui::inkAt(dark, 0.6)), incotermText, payer}, 8));
    // This amount is the bid's own price, not the shipping cost stored in delivery().
    auto* driverRow = new sheetui::InfoRow(dark, OI::Person, sheetui::ink(dark), driverName(bid, l10n),
                                        l10n.shippingCostAmount(s->formatCurrency(bid.price())));
    driverRow->setObjectName(QStringLiteral("confirmDriverRow"));
    column->addWidget(sheetui::card(driverRow, dark));
    // When nextStep leads here with the buyer paying, the cost was not positive, so the note can
    // say that nothing is due.
    QLabel* note = sheetui::text(buyerPays ? l10n.noShippingCostDueForDriver() : l10n.theSellerWillPayForTheShippingCostsAccordi(),
                              13, 400, sheetui::inkAt(dark, 0.7), true);
    note->setObjectName(QStringLiteral("confirmNote"));
    note->setAlignment(Qt::AlignHCenter);
    column->addWidget(note);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(auctionui::wideButton(QStringLiteral("confirmDriverCancel"), l10n.cancel(),
                                             [page] { auctionui::closeWith(page, QVariant(false)); }, std::nullopt, true), 1);
    buttons->addWidget(auctionui::wideButton(QStringLiteral("confirmDriverButton"), l10n.confirmDriver(),
                                             [page] { auctionui::closeWith(page, QVariant(true)); }), 2);
    column->addLayout(buttons);
    column->addStretch(1);
    NuvexSheetOptions sheetOptions{.isDismissible = true};
    const toolkit::PageResult answer = co_await NuvexBottomSheet::show(page, s, sheetOptions);
    // Only an explicit true counts. A dismissed page may bring no answer, and the type is tested
    // before toBool() because a QVariant converts: a text such as "yes" would also read as true.
    if (!shown(s) || !answer || answer->typeId() != QMetaType::Bool || !answer->toBool())
        co_return;
    co_await confirmBidAcceptance(s, bid);
}

QCoro::Task<void> AuctionSection::confirmBidAcceptance(AuctionHost* sheet, auction::Bid bid) {
    Sheet s(sheet);
    // On false there is nothing left to say here: sendBidAcceptance has shown the failure itself
    // if the sheet was still open.
    if (co_await sendBidAcceptance(s, bid))
        finishAcceptance(s);
}

void AuctionSection::finishAcceptance(AuctionHost* sheet, bool closeSheet) {
    Sheet s(sheet);
    if (!shown(s))
        return;
    s->notifyOrderUpdated();
    if (!closeSheet)
        return;
    // On the next frame the top-most sliding sheet closes; a desktop panel tab holds only its
    // own page, so nothing closes there.
    QTimer::singleShot(0, s, [s] {
        if (!shown(s))
            return;
        if (GranivoDesktopSheetStackController::instance()->isPanelAttached())
            return;
        if (auto* stack = toolkit::PageStack::of(s); stack && stack->canPop())
            stack->pop();
    });
}

// True means the server accepted the bid and the sheet was still shown when the reply came. False
// is not proof of a refusal: it is also returned when the sheet closed during the wait, whatever
// the server decided.
QCoro::Task<bool> AuctionSection::sendBidAcceptance(AuctionHost* sheet, auction::Bid bid) {
    Sheet s(sheet);
    try {
        const auction::BidAcceptance reply = co_await auction::acceptBid(s->order().id, bid.id);
        if (!shown(s))
            co_return false;
        const AppLocalizations& l10n = AppLocalizations::of(s);
        if (!reply.accepted) {
            TopNotification::error(s, auctionui::replyFailure(reply.failure, l10n.failedToAcceptBid()));
            co_return false;
        }
        s->amendOrder({.status = QStringLiteral("accepted"), .driverId = bid.driverId, .driverUsername = bid.driverUsername});
        // The sheet's copy of the auction has its winner too, so the completed view with the
        // shipping status shows at once rather than the running auction.
        if (s->bidding().auction) {
            s->bidding().auction->status = QStringLiteral("accepted");
            s->bidding().auction->acceptedBidId = bid.id;
            s->bidding().auction->winningBidId = bid.id;
            // The winner must be among the bids, since the completed view looks it up there by id;
            // a bid already listed is not added twice.
            if (!s->bidding().auction->bidWithId(bid.id))
                s->bidding().auction->bids << bid;
        }
        const std::optional<auction::ShippingCharge>& charge = reply.charge;
        const QString& paymentStatus = reply.paymentStatus;
        if (!paymentStatus.isEmpty()) {
            s->delivery().shippingPaymentStatus = paymentStatus;
            // Only "pending" leaves the buyer owing; "paid" and every other status clear the flag.
            s->delivery().buyerPaysShipping = paymentStatus == u"pending";
            if (charge && charge->amount)
                s->delivery().shippingCost = *charge->amount;
            if (paymentStatus == u"paid" && charge)
                s->delivery().shippingPaymentType = charge->method.isEmpty() ? std::nullopt : std::optional<QString>(charge->method);
        }
        s->rebuild();
        if (charge && charge->paid) {
            TopNotification::success(s, l10n.driverSelected() + QStringLiteral(" · $") +
                                            (charge->amount ? charge->amount->toPlainText() : QString()) + QLatin1Char(' ') +
                                            l10n.shippingPaymentPaid() + QStringLiteral(" (") + charge->method + QLatin1Char(')'));
        } else {
            TopNotification::success(s, l10n.driverSelected() + QStringLiteral(" · ") + driverName(bid, l10n));
        }
        co_return true;
    } catch (const std::exception& e) {
        if (shown(s))
            TopNotification::error(s, AppLocalizations::of(s).errorAcceptingBid(userFailureText(e, QString(), AppLocalizations::of(s))));
    }
    co_return false;
}
