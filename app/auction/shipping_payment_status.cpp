// The shipping status row of an order with a driver, and paying the shipping later with the
// user's default method for shipping.

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "auction/auction_section.h"
#include "auction/auction_ui.h"
#include "auction/values/auction_values.h"
#include "auction/auction_host.h"
#include "orders/values/order_readings.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/top_notification.h"
#include "l10n/status_words.h"
#include "l10n/app_localizations.h"
#include "utils/money_display.h"
#include "services/api_service.h"
#include "services/shipping_api.h"

using OI = SheetIcon;
using Sheet = AuctionHostPtr;

namespace {

// Shows how an order's shipping payment stands and charges it for a user who still owes it. The
// status row is drawn from the delivery state; its button opens a picker that loads the default
// method, waits for a confirming tap and passes that method to the charge. The charge writes the
// new status into the same delivery state and rebuilds the host. isChargingShipping links both
// ends: it disables the button and turns away a second charge. The host may close while a
// coroutine waits, so this helper tests it before further use.
bool shown(const Sheet& s) { return s && s->isShown(); }

// Turns a failed load into an empty result, so the picker can await it without a handler of its
// own and still open.
QCoro::Task<std::optional<QString>> tryPreference() {
    try {
        co_return co_await shipping::fetchShippingPreference();
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

// An empty optional means the load failed, which stays distinct from a list that loaded with no
// methods in it.
QCoro::Task<std::optional<QList<auction::ShippingMethod>>> tryMethods() {
    try {
        co_return co_await shipping::fetchPaymentMethods();
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

SheetIcon methodIcon(const auction::ResolvedMethod& m) {
    // A resolved saved method knows its own type best, so that type decides between the bank
    // icons. The wallet is tested on the resolved type and comes first, whatever saved method is
    // attached. Everything else, including a failed load, gets the card icon.
    const QString type = m.method ? m.method->type : m.type;
    if (m.type == u"wallet")
        return OI::Dollar;
    if (type == u"sepa")
        return OI::Arrows;
    if (type == u"ach")
        return OI::Bank;
    return OI::Card;
}

}  // namespace

// Builds the row from the current delivery and bidding state, so a change there shows only after
// the row is built again. The details are collected in order and joined with dots, the amount
// first when there is one.
QWidget* AuctionSection::buildShippingStatusRow(AuctionHost& sheet, bool dark) {
    const AppLocalizations& l10n = AppLocalizations::of(sheet.sheetWidget());
    // A missing status becomes an empty one, which matches none of the known words and ends in the
    // payment required branch.
    const QString status = sheet.delivery().shippingPaymentStatus.value_or(QString());
    const QString amount = auction::shippingAmountText(sheet.delivery().shippingCost);
    QStringList items;
    if (!amount.isEmpty())
        items << amount;
    QString title;
    SheetIcon icon = OI::ErrorCircle;
    QColor color = sheetui::kOrange;
    if (status == u"paid") {
        title = l10n.shippingPaymentPaid();
        icon = OI::Seal;
        color = sheetui::kGreen;
        if (sheet.delivery().shippingPaymentType && !sheet.delivery().shippingPaymentType->isEmpty())
            items << l10n::statusWordUpper(l10n, *sheet.delivery().shippingPaymentType);
    } else if (status == u"seller_pays") {
        title = l10n.sellerPaysShipping();
        icon = OI::Box;
        color = sheetui::kBlue;
        if (sheet.delivery().incoterm && !sheet.delivery().incoterm->isEmpty())
            items << *sheet.delivery().incoterm;
    } else if (status == u"deferred") {
        title = l10n.shippingDeferredTitle();
        icon = OI::Calendar;
        color = sheetui::kBlue;
        if (sheet.delivery().shippingPaymentDueDate) {
            const QString date = auction::dueDateText(*sheet.delivery().shippingPaymentDueDate);
            // If the due date cannot be turned into a readable one, the stored text is shown as it
            // is, without the lead-in words.
            items << (date.isEmpty() ? *sheet.delivery().shippingPaymentDueDate : l10n.shippingDeferredDueOn() + QLatin1Char(' ') + date);
        }
    } else {
        title = l10n.shippingPaymentRequired();
        if (sheet.delivery().incoterm && !sheet.delivery().incoterm->isEmpty())
            items << *sheet.delivery().incoterm;
    }
    QWidget* trailing = nullptr;
    const QString user = ApiService::currentUsername().value_or(QString());
    // The button appears only if the signed-in user is the one who owes the shipping in this
    // status; otherwise the row has no trailing widget.
    if (auction::owesShipping(status, user, sheet.order())) {
        Sheet s(&sheet);
        // Copied for the click handler, which runs later. A cost that is not positive is passed on
        // as no amount, so at zero the picker shows neither a figure nor a sum on its button.
        const Money cost = sheet.delivery().shippingCost;
        auto* pay = new NuvexButton({.label = amount.isEmpty() ? l10n.payDriverNow() : l10n.payDriverNow() + QLatin1Char(' ') + amount,
                                     .onPressed = sheet.bidding().isChargingShipping ? std::function<void()>()
                                                                           : [s, dark, cost] {
                                                                                 if (s)
                                                                                     showShippingPaymentPicker(s, dark, cost.isPositive() ? std::optional<Money>(cost) : std::nullopt);
                                                                             },
                                     .backgroundColor = sheet.bidding().isChargingShipping ? std::optional<QColor>(QColor(0x9E, 0x9E, 0x9E)) : std::nullopt,
                                     .isLoading = sheet.bidding().isChargingShipping,
                                     .height = 36});
        pay->setObjectName(QStringLiteral("payDriverNowButton"));
        // Busy means not pressable, also for the keyboard and assistive tools.
        pay->setEnabled(!sheet.bidding().isChargingShipping);
        trailing = pay;
    }
    auto* row = new sheetui::InfoRow(dark, icon, color, title, items.join(QStringLiteral("  ·  ")), trailing);
    row->setObjectName(QStringLiteral("shippingStatusRow"));
    return sheetui::card(row, dark, sheetui::tint(color, 0.08));
}

// Loads the default method, shows it with the amount and charges it after a confirming tap.
// Dismissing the sheet charges nothing.
QCoro::Task<void> AuctionSection::showShippingPaymentPicker(AuctionHost* sheet, bool dark, std::optional<Money> amount) {
    Sheet s(sheet);
    // Both loads run together; a failed one leaves the card type.
    auto preferenceTask = tryPreference();
    // A QCoro task starts when it is called, so both requests are under way before the first
    // await. Awaiting each call directly would run them one after the other.
    auto methodsTask = tryMethods();
    const std::optional<QString> preference = co_await preferenceTask;
    const std::optional<QList<auction::ShippingMethod>> methods = co_await methodsTask;
    const auction::ResolvedMethod resolved = auction::resolveShippingMethod(preference, methods);
    if (!shown(s))
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(s);
    // What the payment charges, in the dollars it is charged in, at its cent.
    const QString amountText = amount ? MoneyDisplay::charged(*amount) : QString();
    QWidget* page = auctionui::sheetPage(dark, QStringLiteral("shippingPickerSheet"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(sheetui::text(AppLocalizations::of(page).payDriverNow(), 20, 700, sheetui::ink(dark)));
    if (amount) {
        QLabel* a = sheetui::text(amountText, 18, 700, sheetui::kOrange);
        a->setObjectName(QStringLiteral("pickerAmount"));
        column->addWidget(a);
    }
    column->addWidget(sheetui::text(l10n.defaultPaymentMethod(), 13, 600, sheetui::inkAt(dark, 0.6)));
    auto* methodRow = new sheetui::InfoRow(dark, methodIcon(resolved), sheetui::ink(dark),
                                        auction::methodLabel(resolved, l10n.fundaraWallet(), l10n.payNowCard()), l10n.savedTapBelowToPay(),
                                        sheetui::pill(l10n.defaultLabel(), sheetui::kGreen));
    methodRow->setObjectName(QStringLiteral("pickerMethodRow"));
    column->addWidget(sheetui::card(methodRow, dark));
    // Type and id are taken out before the sheet opens, so what is charged after the answer is
    // what the row displayed.
    const QString type = resolved.type;
    // The method shown is the method charged, not merely one of its kind.
    std::optional<QString> methodId;
    // The wallet needs no method id, and an empty id is left unset instead of being sent as if it
    // named a method.
    if (resolved.method && type != u"wallet") {
        if (!resolved.method->id.isEmpty())
            methodId = resolved.method->id;
    }
    column->addWidget(auctionui::wideButton(QStringLiteral("pickerPayButton"),
                                            amount ? AppLocalizations::of(page).payDriverNow() + QStringLiteral(" · ") + amountText
                                                   : AppLocalizations::of(page).payDriverNow(),
                                            [page] { auctionui::closeWith(page, QVariant(true)); }));
    column->addStretch(1);
    NuvexSheetOptions sheetOptions{.isDismissible = true, .maxHeight = 0.6, .useRootNavigator = true};
    const toolkit::PageResult answer =
        co_await NuvexBottomSheet::show(page, s, sheetOptions);
    // Only a true answer, which the pay button gives, goes on to the charge. A sheet closed
    // without one ends here.
    if (!shown(s) || !answer || !answer->toBool())
        co_return;
    co_await chargeShipping(s, type, methodId);
}

// Sends one charge, writes its result into the delivery state and tells the user. Returns true
// when the reply reports success, which includes a deferred payment; false covers a refusal, an
// exception, a host that is gone and a charge already running.
QCoro::Task<bool> AuctionSection::chargeShipping(AuctionHost* sheet, QString paymentType, std::optional<QString> paymentMethodId) {
    Sheet s(sheet);
    if (!shown(s) || s->bidding().isChargingShipping)
        co_return false;
    bool charged = false;
    // The order id and the seller are copied before the rebuild and the request, so neither
    // depends on the host afterwards.
    const qint64 orderId = s->order().id;
    const QString seller = s->order().sellerUsername;
    // Set before the first await, so a second call finds it and returns; the rebuild lets the pay
    // button show the busy state.
    s->bidding().isChargingShipping = true;
    s->rebuild();
    try {
        std::optional<QString> sellerName;
        if (!seller.isEmpty())
            sellerName = seller;
        const auction::ShippingPaymentReply reply = co_await shipping::chargeShipping(orderId, paymentType, sellerName, paymentMethodId);
        if (!shown(s))
            co_return false;
        const AppLocalizations& l10n = AppLocalizations::of(s);
        const QString& message = reply.message;
        if (reply.success) {
            charged = true;
            // A deferred charge takes its type and due date from the reply, while a paid one keeps
            // the type that was asked for. The fields are written before the rebuild, because
            // buildShippingStatusRow() reads them.
            if (reply.deferred) {
                s->delivery().shippingPaymentStatus = QStringLiteral("deferred");
                s->delivery().shippingPaymentType = reply.paymentType;
                s->delivery().shippingPaymentDueDate = reply.dueDate;
                s->rebuild();
                TopNotification::success(s, QStringLiteral("📅 ") + (message.isEmpty() ? AppLocalizations::of(s).t(QStringLiteral("shipping_deferred")) : message));
            } else {
                s->delivery().shippingPaymentStatus = QStringLiteral("paid");
                s->delivery().shippingPaymentType = paymentType;
                s->rebuild();
                TopNotification::success(s, auction::chargeSuccessText(paymentType, reply.charge));
            }
        } else {
            const QString& error = reply.error;
            // The fallback is left empty on purpose of the test that follows: each error code can
            // then supply its own wording when the reply has no usable message. A missing payment
            // method always gets its fixed text.
            const QString said = auctionui::replyFailure(message, QString());
            if (error == u"insufficient_balance")
                s->showErrorDialog(l10n.insufficientBalance(),
                                   (said.isEmpty() ? l10n.t(QStringLiteral("not_enough_funds")) : said) + QLatin1Char('\n') + l10n.topUpFirst());
            else if (error == u"no_wallet")
                s->showErrorDialog(l10n.fundaraWallet(), said.isEmpty() ? l10n.t(QStringLiteral("no_wallet_top_up_first")) : said);
            else if (error == u"no_payment_method")
                s->showErrorDialog(l10n.noPaymentMethodTitle(), l10n.noPaymentMethodDescription());
            else
                s->showErrorDialog(l10n.paymentFailed(),
                                   said.isEmpty() ? l10n.anErrorOccurredPleaseTryAgain() : said);
        }
    } catch (const std::exception& e) {
        // An exception shows the same payment failed title as an unknown error code, then goes on
        // below to clear the flag.
        if (shown(s))
            s->showErrorDialog(AppLocalizations::of(s).paymentFailed(), auctionui::failureSentence(e));
    }
    // Shared end for success, refusal and exception. The flag is cleared before the rebuild, so a
    // row built from it can offer the button again if the shipping is still owed.
    if (!shown(s))
        co_return charged;
    s->bidding().isChargingShipping = false;
    s->rebuild();
    co_return charged;
}
