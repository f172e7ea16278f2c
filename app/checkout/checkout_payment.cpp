// Paying for the checkout: the checks of the main button, one charge for the whole total (card,
// saved method, device wallet or Fundara wallet), one order per cart line with the same payment
// reference, the success dialog and the end of the purchase. Card data, client secrets and tokens
// never reach the log.

#include <QDateTime>
#include <QSet>
#include <QUuid>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "checkout/checkout_device_wallet.h"
#include "cart/values/cart_store.h"
#include "checkout/checkout_modal.h"
#include "kit/checkout_ui.h"
#include "cart/values/cart_quantity.h"
#include "services/checkout_values.h"
#include "services/order_requests.h"
#include "services/payment_requests.h"
#include "kit/display_follow.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_card.h"
#include "kit/nuvex_text_field.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/failure_text.h"
#include "services/record_readers.h"
#include "services/waiting.h"
#include "toolkit/language_follow.h"

using namespace checkout_ui;

namespace {

// Empty in normal running, so nowMs falls through to the system clock. It is one variable for the
// whole process rather than a member, so a clock set for one sheet applies to the others too.
std::function<qint64()> g_clock;

qint64 nowMs() { return g_clock ? g_clock() : QDateTime::currentMSecsSinceEpoch(); }

// The place of order i among the orders of one card payment; the first order's id as sent.
checkout::SplitPart splitPart(int i, const QString& firstOrderId) {
    // Parts count from one, while i counts from zero. For the first order no id exists yet, so the
    // text is empty, the conversion fails and the parent stays unset. With i = 1 and a first order
    // id of "123" the result is part 2 with parent 123.
    checkout::SplitPart part{.part = i + 1, .parentId = std::nullopt};
    bool ok = false;
    const qint64 parent = firstOrderId.toLongLong(&ok);
    // An id that is not a whole number leaves the parent unset instead of sending 0, which
    // toLongLong returns on failure.
    if (ok)
        part.parentId = parent;
    return part;
}

QString failureTextOf(const std::exception& e) { return printableFailure(e); }

// One clean sentence of a failure for the user.
QString cleanText(const std::exception& e) { return checkout::cleanFailureText(printableFailure(e)); }

// The provider's sheet is not there: nothing may be charged for it.
class DeviceWalletUnavailable : public ApiException {
public:
    explicit DeviceWalletUnavailable(const QString& sentence) : ApiException(sentence) {}
};

}  // namespace

// Passing an empty function brings the system clock back, because nowMs tests g_clock before
// calling it.
void CheckoutModalState::setClockForTesting(std::function<qint64()> clock) { g_clock = std::move(clock); }

// ---------------------------------------------------------------------------------------------
// Requests

checkout::PaymentIntentRequest CheckoutModalState::paymentIntentRequest(checkout::PaymentData paymentData, const Money& total,
                                                                      const QString& currency, const QString& method) const {
    // The idempotency key is not set here: payUnderRunKey adds it just before sending. The amount
    // is whatever the caller passes, which on the payment routes is the run's own sum, while the
    // line count and shipping cost are read from the sheet as it stands at the call.
    checkout::PaymentIntentRequest request;
    request.amount = total;
    request.currency = currency;
    request.method = method;
    request.data = std::move(paymentData);
    if (m_params.user)
        request.customerEmail = m_params.user->profile.email;
    request.lineCount = int(cartLines().size());
    request.shippingCost = shippingCost();
    return request;
}

// Reads the text fields directly, so it has to run before clearCardFields empties the number,
// expiry date and CVV.
checkout::PaymentData CheckoutModalState::newCardPaymentData() const {
    return checkout::PaymentData::newCard({cardNumberController->text(), expiryDateController->text(), cvvController->text(),
                                           cardholderNameController->text()});
}

// Checks nothing itself: a saved card or bank account is passed on as selected, even when none is.
// processPayment refuses the missing selections first. It also sends the wallet, google_pay and
// apple_pay methods elsewhere, so they do not reach the empty result at the end.
checkout::PaymentData CheckoutModalState::paymentDataForMethod() const {
    using checkout::PaymentData;
    const QString& m = selectedPaymentMethod;
    if (m == QLatin1String("card"))
        return newCardPaymentData();
    if (m == QLatin1String("saved_card"))
        return PaymentData::savedCard(selectedSavedCard);
    if (m == QLatin1String("sepa"))
        return PaymentData::sepa(selectedSepaAccount);
    if (m == QLatin1String("ach"))
        return PaymentData::bankAccount(m, selectedAchAccount);
    if (m == QLatin1String("wire"))
        return PaymentData::bankAccount(m, selectedWireAccount);
    if (m == QLatin1String("stripe"))
        return PaymentData::typeOnly(m);
    return {};
}

// Freezes the cart into parallel lists: index i means the same cart line in lines, names,
// lineTotals and requests. The plan is then kept in the run, so later changes to the cart or the
// selections do not alter what is ordered. The cardSheet flag changes the split, method and
// status, but not the sums.
CheckoutModalState::OrderPlan CheckoutModalState::planOrders(bool cardSheet) const {
    OrderPlan plan;
    plan.token = token();
    // Orders are linked as parts of one payment just for the card sheet with two or more lines. A
    // single line, or payment through the main button, gives plain orders without a part number or
    // parent.
    plan.split = cardSheet && cartLines().size() > 1;
    const QString method = cardSheet ? QStringLiteral("card") : selectedPaymentMethod;
    // A SEPA payment through the main button is recorded as not yet settled: its orders are
    // "waiting" with payment "pending". The other methods give "confirmed" and "paid". The card
    // sheet ignores the selected method, so it gives "confirmed" even if SEPA is selected behind
    // it.
    const bool pending = !cardSheet && method == QLatin1String("sepa");
    plan.lines = cartLines();
    for (int i = 0; i < cartLines().size(); ++i) {
        const cart::CartLine& line = cartLines().at(i);
        const checkout::LineProduct* product = checkout::productFor(line, productDetails);
        const QString type = checkout::shippingTypeOf(selectedShippingTypes, i);
        // Unreadable quantities are refused before any plan is made.
        const double quantity = line.quantity.value_or(0);
        const Money unitPrice = checkout::orderUnitPrice(line, product);
        const Money shipping = checkout::lineShippingCost(line, product, type);
        // Shipping is added once per line, not per unit. A unit price of 12.50, a quantity of 4
        // and shipping of 10.00 give a subtotal of 50.00 and a line total of 60.00.
        const Money subtotal = unitPrice.times(quantity);
        const Money total = subtotal + shipping;
        plan.names.append(line.name);
        plan.lineTotals.append(total);
        const std::optional<profile::Address> address = selectedAddresses.value(i);
        if (!address) {
            // The empty entry holds the line's place so that the indexes stay aligned. The line's
            // name and total are already in the plan, so it still counts in the sum, and creating
            // its order later throws the missing-address error. The payment routes therefore check
            // the addresses before they charge.
            plan.requests.append(std::nullopt);
            continue;
        }
        checkout::OrderRequest order;
        order.item = checkout::OrderItem::of(line, unitPrice, quantity);
        order.shippingAddress = *address;
        order.total = total;
        order.subtotal = subtotal;
        order.shippingCost = shipping;
        order.shippingType = type;
        order.status = pending ? QStringLiteral("waiting") : QStringLiteral("confirmed");
        order.paymentMethodType = method;
        const bool cleaning = selectedCleaningCertificates.value(i, false);
        checkout::OrderRequest::Paid paid;
        if (!cardSheet && method == QLatin1String("saved_card") && selectedSavedCard)
            paid.paymentMethodId = selectedSavedCard->id;
        paid.paymentStatus = pending ? QStringLiteral("pending") : QStringLiteral("paid");
        paid.cleaningCertificate = cleaning;
        // The fee the certificate card shows, read the same way.
        paid.cleaningCertificateFee = cleaning && product ? product->cleaningCertificateFee : Money();
        order.paid = paid;
        order.businessInfo = businessInfo;
        plan.requests.append(order);
    }
    return plan;
}

// Places the orders strictly one after another, because with a split the later parts carry the id
// returned for the first. A failure on the way throws, so the ids gathered until then do not reach
// the caller. makeMissingOrders, in contrast, records each id in the run and can be continued.
QCoro::Task<QStringList> CheckoutModalState::createPlannedOrders(OrderPlan plan, QString paymentReference) {
    QStringList ids;
    std::optional<QString> parentId;
    for (int i = 0; i < plan.requests.size(); ++i) {
        if (!plan.requests[i])
            throw ApiException(AppLocalizations::current().t(QStringLiteral("missing_address_for_item")).replace(QStringLiteral("{item}"), QString::number(i + 1)));
        checkout::OrderRequest order = *plan.requests[i];
        order.paymentIntentId = paymentReference;
        if (plan.split)
            order.split = splitPart(i, parentId.value_or(QString()));
        const QString orderId = co_await checkout::placeOrder(order, plan.token);
        ids.append(orderId);
        if (i == 0)
            parentId = orderId;
        co_await ApiService::sendOrderNotification(plan.token, orderId, plan.names.value(i), plan.lineTotals.value(i));
    }
    co_return ids;
}

// ---------------------------------------------------------------------------------------------
// Payment runs

Money CheckoutModalState::OrderPlan::total() const {
    // This sum is both what gets charged and what beginRun compares to decide whether a press
    // repeats an earlier attempt.
    return sumOf(lineTotals);
}

// An empty id stands for an order not made yet: beginRun fills the list with empty strings and
// makeMissingOrders replaces them one by one. With three requests, the ids "41", "" and "43" are
// incomplete. A plan without requests counts as complete.
bool CheckoutModalState::PaymentRun::isComplete() const {
    if (orderIds.size() != plan.requests.size())
        return false;
    for (const QString& id : orderIds)
        if (id.isEmpty())
            return false;
    return true;
}

// Builds a full plan just to add it up, so that the total shown and the total charged come from
// the same calculation.
Money CheckoutModalState::checkoutTotal() const { return planOrders(false).total(); }

// The variant's own minimum wins over the product's. An index outside the variant list, or a
// variant without a minimum, falls back to the product. Without product details there is no
// minimum, and quantityRefusal lets the quantity through.
std::optional<double> CheckoutModalState::minimumOrderOf(const cart::CartLine& line) const {
    const checkout::LineProduct* product = checkout::productFor(line, productDetails);
    if (!product)
        return std::nullopt;
    if (line.variantIdx >= 0 && line.variantIdx < product->variants.size())
        if (const std::optional<double> minimum = product->variants.at(int(line.variantIdx)).minOrder)
            return minimum;
    return product->minOrder;
}

// Returns the sentence for the first line that fails, or nothing when the quantities pass. It
// shows nothing itself, since its callers differ: the main button shows a notification, while the
// card sheet throws the sentence.
std::optional<QString> CheckoutModalState::quantityRefusal() const {
    for (const cart::CartLine& line : cartLines()) {
        const std::optional<double> quantity = line.quantity;
        if (!quantity)
            return checkout::unreadableQuantityMessage(line.name);
        const std::optional<double> minimum = minimumOrderOf(line);
        // The small tolerance keeps floating-point rounding from refusing a quantity equal to the
        // minimum. With a minimum of 3, a quantity of 2.9999999999 passes and 2.5 is refused.
        if (minimum && *quantity + 1e-9 < *minimum) {
            const checkout::LineProduct* product = checkout::productFor(line, productDetails);
            const QString unit = product ? product->unit : QString();
            return AppLocalizations::of(this).minimumOrderFor(
                line.name, QString::number(*minimum) + (unit.isEmpty() ? QString() : QStringLiteral(" ") + unit));
        }
    }
    return std::nullopt;
}

// The answer does not depend on the sheet being visible: a hidden sheet still refuses, just
// without a notification.
bool CheckoutModalState::refuseUnreadableQuantity() {
    const std::optional<QString> refusal = quantityRefusal();
    if (refusal && isShown())
        TopNotification::error(this, *refusal);
    return refusal.has_value();
}

// Decides whether a press repeats an unfinished attempt or is a new purchase. An uncharged run
// with the same method and sum is reused, so its idempotency key and wallet reference survive. If
// a payment of 60.00 got no reply, pressing again at 60.00 sends the same key, while a cart that
// now comes to 75.00 gets a new run and key. A charged run is never reused here; callers that want
// to continue one pass it on directly.
std::shared_ptr<CheckoutModalState::PaymentRun> CheckoutModalState::beginRun(const QString& method, OrderPlan plan) {
    if (paymentRun && !paymentRun->charged && paymentRun->method == method &&
        paymentRun->amount() == plan.total()) {
        paymentRun->plan = std::move(plan);   // same sum: the addresses as they stand now
        // The new plan may have another number of requests, and makeMissingOrders writes to
        // orderIds by index, so the list is sized again. No order is lost by this, because on the
        // routes here orders are made after the run is charged.
        paymentRun->orderIds = QStringList(paymentRun->plan.requests.size(), QString());
        return paymentRun;
    }
    auto run = std::make_shared<PaymentRun>();
    run->method = method;
    run->plan = std::move(plan);
    run->orderIds = QStringList(run->plan.requests.size(), QString());
    run->idempotencyKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The wallet charge is sent under a reference chosen on this side, so it must exist before the
    // request. With the clock at 1000 it is "wallet_1000". The other methods get their reference
    // from the reply to the charge.
    if (method == QLatin1String("wallet"))
        run->reference = QStringLiteral("wallet_") + QString::number(nowMs());
    // The callback, window and number format are copied into the run because settleRun and
    // refundRun may need them after the sheet has closed.
    run->onOrderComplete = m_params.onOrderComplete;
    run->place = window();
    run->numberFormat = m_params.numberFormat;
    paymentRun = run;
    return run;
}

// Builds the text for money taken but orders missing, naming the button that continues the
// purchase. One closing full stop is cut from the reason because it is placed inside a longer
// sentence: "Out of stock." goes in as "Out of stock".
QString CheckoutModalState::ordersFailedAfterChargeText(const std::exception& e, const QString& retryLabel) const {
    const Money amount = paymentRun ? paymentRun->amount() : Money();
    QString reason = cleanText(e);
    if (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    return AppLocalizations::of(this)
        .t(QStringLiteral("payment_went_through_order_not_created"))
        .replace(QStringLiteral("{amount}"), formatCurrency(amount))
        .replace(QStringLiteral("{reason}"), reason)
        .replace(QStringLiteral("{button}"), retryLabel);
}

namespace {
// Marks a run busy while one of its requests is under way.
struct BusyMark {
    // Clearing the flag in the destructor covers exceptions as well as normal ends. Marks on the
    // same run must not overlap, since the inner one would clear the flag while the outer is still
    // at work. That is why the payment calls sit in their own block, closed before
    // makeMissingOrders sets its mark.
    explicit BusyMark(bool& flag) : m_flag(flag) { m_flag = true; }
    ~BusyMark() { m_flag = false; }
    bool& m_flag;
};

// The payment of one press, sent under the run's key (in the body and as the request's key). A
// refused payment (a declined card) ends that press: the next attempt, with another card, is a
// new press with a new key. A payment whose reply never came keeps its key, so that its retry is
// answered with the first outcome instead of paying twice.
QCoro::Task<checkout::PaymentCharge> payUnderRunKey(std::shared_ptr<CheckoutModalState::PaymentRun> run,
                                                    checkout::PaymentIntentRequest request) {
    request.idempotencyKey = run->idempotencyKey;
    std::optional<checkout::PaymentCharge> reply;
    bool refused = false;
    std::exception_ptr error;
    try {
        reply = co_await checkout::createPayment(std::move(request), run->plan.token);
    } catch (const ApiException& e) {
        // A status of 402 counts as refused and gives the run a new key; 503 does not, so the next
        // attempt goes out under the old key.
        refused = e.status() >= 400 && e.status() < 500;
        error = std::current_exception();
    } catch (...) {
        error = std::current_exception();
    }
    if (refused)
        run->idempotencyKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (error)
        std::rethrow_exception(error);
    // Reached only when createPayment returned normally, so the reply holds a value.
    co_return *reply;
}
}  // namespace

// Can be called again on the same run: it skips the lines that have an id and stops at the first
// failure. If the second of three orders fails, the ids are "41", "" and ""; the next call starts
// at index 1 and still uses 41 as the parent. The payment must be done first, because the orders
// carry the run's reference.
QCoro::Task<void> CheckoutModalState::makeMissingOrders(std::shared_ptr<PaymentRun> run) {
    BusyMark busy(run->busy);
    // The reference stays valid across the awaits because the run is a parameter and so lives in
    // the coroutine's frame. beginRun swaps the plan of uncharged runs only, and the callers mark
    // the run as charged before coming here.
    const OrderPlan& plan = run->plan;
    for (int i = 0; i < plan.requests.size(); ++i) {
        if (!run->orderIds.value(i).isEmpty())
            continue;
        if (!plan.requests[i])
            throw ApiException(AppLocalizations::current().t(QStringLiteral("missing_address_for_item")).replace(QStringLiteral("{item}"), QString::number(i + 1)));
        checkout::OrderRequest order = *plan.requests[i];
        order.paymentIntentId = run->reference;
        if (plan.split)
            order.split = splitPart(i, run->orderIds.value(0));
        // A named key: a temporary inside an awaited call is not safe here.
        const QByteArray key = checkout::orderRequestKey(run->idempotencyKey, i, order);
        const QString orderId = co_await checkout::placeOrder(order, plan.token, key);
        // The id is stored before the next await. Should the notification or the cart removal
        // fail, the order already counts as made and a later call does not place it again.
        run->orderIds[i] = orderId;
        co_await ApiService::sendOrderNotification(plan.token, orderId, plan.names.value(i), plan.lineTotals.value(i));
        // An ordered line leaves the cart at once, not on a later press and whatever becomes of
        // the other lines: a stale cart must not offer it again.
        if (i < plan.lines.size()) {
            const cart::CartLines ordered{plan.lines.at(i)};   // named: no temporary across the await
            co_await removeLinesFromCart(ordered);
        }
    }
}

// Announces a finished purchase once, however often it is called; a run with orders still missing
// is left alone. It uses nothing but the run, so it works after the sheet is gone.
QCoro::Task<void> CheckoutModalState::settleRun(std::shared_ptr<PaymentRun> run) {
    if (!run->isComplete())
        co_return;
    if (!run->told) {
        // Set before the callback runs, so a callback that leads back here does not announce the
        // purchase twice.
        run->told = true;
        if (run->onOrderComplete)
            run->onOrderComplete();
        // The sheet that would say it has been closed meanwhile: the purchase is still told.
        if (run->ownerGone)
            TopNotification::success(run->place.data(), AppLocalizations::current().ordersPlacedCount(run->orderIds.size()));
    }
}

// Separates refusals that a repeat would meet again from failures that may pass. A 422 is final. A
// 408 (timeout), a 429 (too many requests), a 503 or an exception that is not an ApiException
// leaves the payment in place for another try.
bool CheckoutModalState::cannotSucceed(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        const int status = e.status();
        return status >= 400 && status < 500 && status != 408 && status != 429;
    } catch (...) {
    }
    return false;
}

// Gives back what the payment holds beyond its orders and tells the buyer how that went. It does
// nothing for a run that is uncharged, already handled here, or has its full set of orders. A
// failed refund does not throw: it becomes a notice, so callers can go on to rethrow the error
// that brought them here.
QCoro::Task<void> CheckoutModalState::refundRun(std::shared_ptr<PaymentRun> run) {
    if (run->refunded || !run->charged || run->isComplete())
        co_return;
    // Set before the request is awaited, so a second call in the meantime returns at once instead
    // of asking for another refund.
    run->refunded = true;
    QString message;
    bool ok = false;
    try {
        const checkout::Refund refund = co_await checkout::refundCheckoutPayment(run->reference, run->plan.token);
        ok = refund.succeeded;
        if (ok) {
            // The request names just the payment, not a sum, so the amount shown is the one the
            // reply reports. It can be less than the charge when some of the orders were made.
            const Money back = refund.amount;
            message = AppLocalizations::current()
                          .t(run->method == QLatin1String("wallet") ? QStringLiteral("order_not_created_refunded_wallet")
                                                                    : QStringLiteral("order_not_created_refunded_method"))
                          .replace(QStringLiteral("{amount}"), checkout::formatCurrency(back, run->numberFormat));
        } else {
            const QString said = refund.message;
            qDebug().noquote() << "❌ Checkout payment not refunded: " + (said.isEmpty() ? QStringLiteral("Refund failed") : said);
            // The server's reason when it is a sentence; a developer's text is no reason to show.
            message = ::cleanFailureText(said);
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Checkout payment not refunded: " + printableFailure(e);
        message = cleanText(e);
    }
    if (!ok) {
        if (message.endsWith(QLatin1Char('.')))
            message.chop(1);
        // With no readable reason a separate sentence is used, so the text has no gap where the
        // reason would stand.
        message = AppLocalizations::current()
                      .t(message.isEmpty() ? QStringLiteral("order_not_created_not_refunded")
                                           : QStringLiteral("order_not_created_not_refunded_reason"))
                      .replace(QStringLiteral("{reason}"), message)
                      .replace(QStringLiteral("{reference}"), run->reference);
    }
    // Kept in the run even when the window is gone and no notification can be shown.
    run->refundNotice = message;
    if (run->place) {
        if (ok)
            TopNotification::info(run->place, message);
        else
            TopNotification::error(run->place, message);
    }
}

// Takes the lines by value, so the list stays alive across the awaits. A removal that fails is
// logged and skipped: the order already exists, and a cart problem must not make it look failed.
// The returned ids cover successful removals only.
QCoro::Task<QStringList> CheckoutModalState::removeLinesFromCart(cart::CartLines lines) {
    QStringList removed;
    QSet<QString> handled;
    for (const cart::CartLine& line : std::as_const(lines)) {
        // Product and variant together identify what is removed, so two lines for product 7,
        // variant 1 share the key "7:1" and cause one request.
        const QString pair = QStringLiteral("%1:%2").arg(line.productId).arg(line.variantIdx);
        if (handled.contains(pair))
            continue;
        handled.insert(pair);
        try {
            co_await ApiService::removeFromCart(line.productId, line.variantIdx);
            removed << line.id();
        } catch (const std::exception& e) {
            qDebug().noquote() << QStringLiteral("⚠️ Failed to remove cart item %1 after checkout: %2").arg(pair, printableFailure(e));
        }
    }
    // Every view of the cart follows; another checkout of these lines learns they were bought.
    if (CartStore* store = CartStore::current(); store && !removed.isEmpty())
        store->markOrdered(removed);
    co_return removed;
}

// The cardholder's name stays in its field. Without the other three, a further new-card payment is
// refused until they are typed again.
void CheckoutModalState::clearCardFields() {
    for (NuvexTextController* c : {cardNumberController, expiryDateController, cvvController})
        if (c)
            c->setText(QString());
}

// ---------------------------------------------------------------------------------------------
// The main button of the payment step

QCoro::Task<void> CheckoutModalState::processPayment() {
    // Two flags keep a second press out: m_mainActionRunning covers the awaits of the checks, and
    // isProcessing covers the payment itself.
    if (m_mainActionRunning || isProcessing)
        co_return;
    // The sheet can be destroyed during any await below, so members may be touched again only
    // after this pointer has been tested.
    QPointer<CheckoutModalState> self(this);
    m_mainActionRunning = true;
    const bool handled = co_await checkGroupApprovalRequired();
    if (!self)
        co_return;
    m_mainActionRunning = false;
    if (handled || !isShown())
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    for (int i = 0; i < cartLines().size(); ++i) {
        if (!selectedAddresses.value(i)) {
            TopNotification::error(this, l10n.selectDeliveryAddress());
            co_return;
        }
    }
    if (refuseUnreadableQuantity())
        co_return;
    const std::shared_ptr<PaymentRun> earlier = paymentRun;
    if (earlier && earlier->charged && earlier->isComplete()) {
        // Bought already (the card sheet finished while it was no longer shown).
        closeCheckout();
        co_return;
    }
    // The money is taken but orders are missing, for example two of three were made. This press
    // then skips the payment fields, the cart check and the charge, and goes straight to
    // finishPurchase with the earlier run.
    const bool resume = earlier && earlier->charged && !earlier->refunded;
    if (!resume) {
        auto anyCardFieldEmpty = [this] {
            return cardNumberController->text().isEmpty() || expiryDateController->text().isEmpty() ||
                   cvvController->text().isEmpty() || cardholderNameController->text().isEmpty();
        };
        // With saved cards to choose from, the buyer is asked to pick one. With none, the method
        // becomes a new card, and the next check then demands its fields.
        if (selectedPaymentMethod == QLatin1String("saved_card") && !selectedSavedCard) {
            if (!savedCards.isEmpty()) {
                TopNotification::error(this, l10n.pleaseSelectASavedCard());
                co_return;
            }
            selectedPaymentMethod = QStringLiteral("card");
        }
        // Also after the switch above: a new card is never charged with empty fields.
        if (selectedPaymentMethod == QLatin1String("card") && anyCardFieldEmpty()) {
            TopNotification::error(this, l10n.fillAllPaymentFields());
            co_return;
        }
        if (selectedPaymentMethod == QLatin1String("sepa") && !selectedSepaAccount) {
            TopNotification::error(this, l10n.pleaseSelectASepaPaymentMethod());
            co_return;
        }
        if (selectedPaymentMethod == QLatin1String("ach") && !selectedAchAccount) {
            TopNotification::error(this, l10n.pleaseSelectAnAchPaymentMethod());
            co_return;
        }
        if (selectedPaymentMethod == QLatin1String("wire") && !selectedWireAccount) {
            TopNotification::error(this, l10n.pleaseSelectAWireTransferMethod());
            co_return;
        }
    }

    if (!resume) {
        // Once money has moved the run's own lines are bought; before, the cart must still hold them.
        m_mainActionRunning = true;
        const std::optional<QString> refusal = co_await cartRefusal();
        if (!self)
            co_return;
        m_mainActionRunning = false;
        if (!isShown())
            co_return;
        if (refusal) {
            TopNotification::error(this, *refusal);
            co_return;
        }
    }
    isProcessing = true;
    build();
    const Money total = checkoutTotal();
    const QString method = selectedPaymentMethod;
    QString failure;
    bool failed = false;
    try {
        if (resume)
            co_await finishPurchase(self, earlier);
        else if (method == QLatin1String("wallet"))
            co_await processFundaraWalletPayment(total);
        else if (method == QLatin1String("google_pay") || method == QLatin1String("apple_pay"))
            co_await processWalletPayment(total);
        else
            co_await completePayment(paymentDataForMethod(), total);
    } catch (const std::exception& e) {
        failed = true;
        qDebug().noquote() << "❌ Payment failed: " + failureTextOf(e);
        // The order of these tests matters. A refunded run is also charged and incomplete, so
        // testing that second would tell the buyer to complete an order whose payment has been
        // handed to the refund.
        if (self && self->paymentRun && self->paymentRun->refunded)
            failed = false;   // the refund's own notice said what happened and how much came back
        else if (self && self->paymentRun && self->paymentRun->charged && !self->paymentRun->isComplete())
            failure = self->ordersFailedAfterChargeText(e, AppLocalizations::of(self).completeOrder());
        else
            failure = AppLocalizations::of(self).paymentFailedWithError(cleanText(e));
    }
    // After a successful purchase finishPurchase has closed the checkout, so the method normally
    // ends here and the reset below serves the failures.
    if (!self || !self->isShown())
        co_return;
    if (failed)
        TopNotification::error(this, failure);
    isProcessing = false;
    build();
}

// Route for the methods paid by one direct request, such as card, saved card and bank accounts:
// plan, run, charge, then orders. A failure before the charge is recorded leaves the run
// uncharged, so the next press at the same sum repeats it.
QCoro::Task<void> CheckoutModalState::completePayment(checkout::PaymentData paymentData, Money total) {
    Q_UNUSED(total);   // the charge is the orders' sum
    QPointer<CheckoutModalState> self(this);
    // Taken now: the orders are created for what the buyer saw, even if the sheet goes.
    const QString method = selectedPaymentMethod;
    const std::shared_ptr<PaymentRun> run = beginRun(method, planOrders(false));
    checkout::PaymentIntentRequest request = paymentIntentRequest(std::move(paymentData), run->amount(), QStringLiteral("usd"), method);
    checkout::PaymentCharge charge;
    {
        BusyMark busy(run->busy);
        charge = co_await payUnderRunKey(run, request);
    }
    // Reference and mark are set right after the reply, with no await between. From here on a
    // failure leads to resuming this run rather than to a second charge.
    run->reference = charge.reference();
    run->charged = true;
    // A new card's data have done their work: they are not kept.
    if (self && method == QLatin1String("card"))
        self->clearCardFields();
    co_await finishPurchase(self, run);
}

// For a payment already made elsewhere: nothing is charged here, and the given reference goes on
// the orders. The run is marked as charged at once, so a failure while creating orders can be
// resumed like on the other routes.
QCoro::Task<void> CheckoutModalState::completeOrderCreation(QString paymentReference, Money total) {
    Q_UNUSED(total);
    const std::shared_ptr<PaymentRun> run = beginRun(selectedPaymentMethod, planOrders(false));
    run->reference = std::move(paymentReference);
    run->charged = true;
    return finishPurchase(QPointer<CheckoutModalState>(this), run);
}

// Common end of the main button's routes. The sheet comes as a guarded pointer because the work
// must outlast it: creating orders and settling use the run alone, and only the success dialog and
// the closing need the sheet.
QCoro::Task<void> CheckoutModalState::finishPurchase(QPointer<CheckoutModalState> self, std::shared_ptr<PaymentRun> run) {
    // The error is carried out of the catch block because C++ does not allow co_await inside a
    // handler, and the refund has to be awaited.
    std::exception_ptr error;
    try {
        co_await makeMissingOrders(run);
        co_await settleRun(run);
    } catch (...) {
        waiting::rethrowIfCancelled();
        error = std::current_exception();
    }
    if (error) {
        // Nobody is left to retry, or a retry cannot make the refused order: what the payment
        // holds beyond its orders goes back at once.
        const bool refused = cannotSucceed(error);
        // A passing failure, such as a 503 with the sheet still open, refunds nothing: the run
        // stays charged and the next press picks it up.
        if (run->ownerGone || refused)
            co_await refundRun(run);
        if (self && refused && run->refunded)
            self->followCart();   // the ordered lines have left it; the refused ones stay to mend
        std::rethrow_exception(error);
    }
    if (!self || !self->isShown())
        co_return;
    // Taken from the run, not from checkoutTotal, because the ordered lines have been leaving the
    // cart in the meantime.
    const Money total = run->amount();
    co_await self->showMultiOrderSuccessDialog(run->orderIds, total);
    if (!self || !self->isShown())
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(self);
    const QString message = l10n.ordersPlacedCount(run->orderIds.size()) + QLatin1Char(' ') + l10n.totalWithAmount(self->formatCurrency(total));
    // The window is fetched and the message finished before the checkout closes, since neither may
    // rely on the sheet afterwards.
    QPointer<QWidget> place(self->window());
    self->closeCheckout();
    TopNotification::success(place ? place.data() : nullptr, message);
}
// Builds the dialog with empty texts and leaves the wording to drawTexts, so the first drawing and
// later language changes share one piece of code. The ids and total come as values, so the
// coroutine owns them while the dialog is open.
QCoro::Task<void> CheckoutModalState::showMultiOrderSuccessDialog(QStringList orderIds, Money total) {
    const bool dark = !NuvexTheme::isLight(this);
    auto* dialog = new QWidget;
    dialog->setObjectName(QStringLiteral("checkoutSuccessDialog"));
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    auto* badgeRow = new QHBoxLayout;
    badgeRow->addStretch(1);
    badgeRow->addWidget(badge(44, 88, green(), toolkit::Glyph(toolkit::Glyph::Check), dialog));
    badgeRow->addStretch(1);
    column->addLayout(badgeRow);
    QLabel* title = label(QString(), 22, 700, ink(dark), dialog);
    title->setObjectName(QStringLiteral("checkoutSuccessTitle"));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    QLabel* sentence = label(QString(), 14, 400, hint(dark), dialog);
    sentence->setObjectName(QStringLiteral("checkoutSuccessSentence"));
    sentence->setAlignment(Qt::AlignHCenter);
    column->addWidget(sentence);
    auto* idsBox = new QWidget;
    auto* idsColumn = new QVBoxLayout(idsBox);
    idsColumn->setContentsMargins(0, 0, 0, 0);
    idsColumn->setSpacing(4);
    QLabel* idsHeading = label(QString(), 13, 600, ink(dark), idsBox);
    idsColumn->addWidget(idsHeading);
    for (const QString& id : orderIds) {
        QLabel* idLabel = label(QStringLiteral("• ") + id, 13, 400, ink(dark), idsBox);
        idLabel->setObjectName(QStringLiteral("checkoutSuccessOrderId"));
        QFont mono = idLabel->font();
        mono.setFamily(QStringLiteral("monospace"));
        // If the system has no family of that name, the hint makes Qt choose another fixed-width
        // font.
        mono.setStyleHint(QFont::Monospace);
        idLabel->setFont(mono);
        idsColumn->addWidget(idLabel);
    }
    column->addWidget(new NuvexCard(idsBox, {.padding = QMarginsF(14, 12, 14, 12),
                                             .color = NuvexTheme::withOpacity(ink(dark), 0.05)}));
    // drawTexts looks up the two labels of this row by this name and by the name with "Label"
    // added, so a rename has to be made in both places.
    QWidget* totalRow = amountRow(QString(), QString(), 18, 700, ink(dark), QStringLiteral("checkoutSuccessTotal"), dialog);
    column->addWidget(totalRow);
    // The button's callback may run when the dialog is already gone; the guarded pointer then
    // makes the press do nothing.
    QPointer<QWidget> guard(dialog);
    auto* done = new NuvexButton({.label = QString(), .onPressed = [guard] { if (guard) NuvexBottomSheet::hide(guard); },
                                  .width = NuvexButton::unboundedWidth, .height = 50},
                                 dialog);
    done->setObjectName(QStringLiteral("checkoutSuccessDone"));
    column->addWidget(done);
    column->addStretch(1);
    // Its texts, its tab's title and the total follow the language and the display settings while
    // it is open.
    const QPointer<CheckoutModalState> self(this);
    const int count = int(orderIds.size());
    // Captures copies, so a redraw does not depend on the cart or the run. The sheet is needed
    // just to format the amount; once it is gone, the total keeps its last text while the other
    // texts still change.
    const auto drawTexts = [=] {
        const AppLocalizations& l10n = AppLocalizations::of(dialog);
        title->setText(count == 1 ? l10n.orderPlacedSuccess() : l10n.ordersPlacedSuccessfully());
        dialog->setWindowTitle(title->text());
        sentence->setText(l10n.ordersCreatedCount(count));
        idsHeading->setText(l10n.orderIds1());
        totalRow->findChild<QLabel*>(QStringLiteral("checkoutSuccessTotalLabel"))->setText(l10n.totalPaid());
        if (self)
            totalRow->findChild<QLabel*>(QStringLiteral("checkoutSuccessTotal"))->setText(self->formatCurrency(total));
        done->setLabel(l10n.done());
        // Focus lands on Done: what it says after its name is what the sheet shows, the orders made
        // and what was paid, so a screen reader's user hears the numbers too.
        QStringList placed;
        for (const QString& id : orderIds)
            placed << l10n.orderNumberHeadline(id);
        done->setAccessibleDescription(placed.join(QStringLiteral(", ")) + QStringLiteral(", ") + l10n.totalPaid() + QStringLiteral(" ") +
                                       totalRow->findChild<QLabel*>(QStringLiteral("checkoutSuccessTotal"))->text());
    };
    toolkit::followLanguage(dialog, drawTexts);
    followDisplaySettings(dialog, drawTexts);
    co_await NuvexBottomSheet::show(dialog, this, {});
}

// ---------------------------------------------------------------------------------------------
// Wallets

QCoro::Task<void> CheckoutModalState::loadWalletBalance() {
    QPointer<CheckoutModalState> self(this);
    // Stays empty when the request fails. The method carries on regardless, so the loading state
    // ends either way and the previous amount is left untouched.
    std::optional<Money> amount;
    try {
        amount = co_await checkout::fetchWalletBalance();
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Error loading wallet balance for checkout: " + printableFailure(e);
    }
    if (!self || !self->isShown())
        co_return;
    walletBalanceLoading = false;
    // Unknown: the option shows no figure rather than a wrong one.
    if (amount)
        walletBalanceAmount = *amount;
    build();
}

// An unchanged answer returns early and saves a rebuild. When the device wallet turns out to be
// missing, a selected google_pay is moved to card so that no hidden option stays chosen.
QCoro::Task<void> CheckoutModalState::loadDeviceWalletAvailability() {
    QPointer<CheckoutModalState> self(this);
    const bool available = co_await DevicePaymentSheet::isAvailable();
    if (!self || !self->isShown() || available == deviceWalletAvailable)
        co_return;
    deviceWalletAvailable = available;
    if (!available && selectedPaymentMethod == QLatin1String("google_pay"))
        selectedPaymentMethod = QStringLiteral("card");
    build();
}

// Pays through the device's own sheet in two stages: the server first creates the payment and
// returns a client secret, then the buyer confirms it in the sheet. The availability test comes
// before beginRun, so an unavailable wallet creates neither a run nor a payment.
QCoro::Task<void> CheckoutModalState::processWalletPayment(Money total) {
    Q_UNUSED(total);   // the charge is the orders' sum
    QPointer<CheckoutModalState> self(this);
    const QString method = selectedPaymentMethod;
    // Read before the first await, while the sheet is certain to exist.
    const QString unavailable = AppLocalizations::of(this).googlePayUnavailable();
    std::exception_ptr error;
    std::optional<QString> providerMessage;
    try {
        // Nothing is charged for a sheet that cannot be shown.
        if (!co_await DevicePaymentSheet::isAvailable())
            throw DeviceWalletUnavailable(unavailable);
        if (!self)
            co_return;
        const std::shared_ptr<PaymentRun> run = beginRun(method, planOrders(false));
        checkout::PaymentIntentRequest request =
            paymentIntentRequest(checkout::PaymentData::typeOnly(method), run->amount(), QStringLiteral("usd"), method);
        const checkout::PaymentCharge charge = co_await payUnderRunKey(run, request);
        if (!charge.clientSecret)
            throw ApiException(QStringLiteral("Client secret not received from server"));
        DevicePaymentSheet::Settings settings;
        settings.clientSecret = *charge.clientSecret;
        settings.googlePay = method == QLatin1String("google_pay");
        settings.applePay = method == QLatin1String("apple_pay");
        co_await DevicePaymentSheet::initPaymentSheet(settings);
        co_await DevicePaymentSheet::presentPaymentSheet();
        // The run counts as charged only after the provider's sheet has returned without an
        // exception. If the buyer cancels, it stays uncharged, and another press with the same
        // method and sum reuses the run and its key.
        run->reference = charge.reference();
        run->charged = true;
        co_await finishPurchase(self, run);
    } catch (const PaymentSheetProviderError& e) {
        providerMessage = e.localizedMessage();
        error = std::current_exception();
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Device wallet payment failed: " + printableFailure(e);
        error = std::current_exception();
    }
    if (self && self->isShown()) {
        if (providerMessage)
            TopNotification::error(this, AppLocalizations::of(this).paymentCancelledOrFailed(*providerMessage));
        isProcessing = false;
        build();
    }
    // Rethrown for processPayment, which called this method and decides from the run's state what
    // to report.
    if (error)
        std::rethrow_exception(error);
}

// Charges the balance directly, without a payment request or client secret. The reference was set
// by beginRun, so a repeat at the same sum goes out under the same one.
QCoro::Task<void> CheckoutModalState::processFundaraWalletPayment(Money total) {
    Q_UNUSED(total);   // the charge is the orders' sum
    QPointer<CheckoutModalState> self(this);
    const std::shared_ptr<PaymentRun> run = beginRun(QStringLiteral("wallet"), planOrders(false));
    checkout::WalletCharge charge;
    {
        BusyMark busy(run->busy);
        // Under the reference the orders carry: the backend keeps the charge by it, and a repeat
        // after a lost reply charges nothing twice.
        charge = co_await checkout::payFromWalletWithReference(run->amount(), run->reference);
    }
    // A refusal arrives as a normal reply rather than an exception, so it is turned into one here,
    // before the run can be marked as charged.
    if (!charge.succeeded)
        throw ApiException(charge.message);
    run->charged = true;
    co_await finishPurchase(self, run);
}

// ---------------------------------------------------------------------------------------------
// The card sheet

QCoro::Task<bool> CheckoutModalState::processCardPaymentInSheet() {
    // Unlike processPayment, this route leaves the checkout open and throws its refusals for the
    // caller to show. It returns false when it stopped before paying, because of group approval or
    // a sheet that is gone, and true once the orders are made.
    QPointer<CheckoutModalState> self(this);
    const bool handled = co_await checkGroupApprovalRequired();
    if (handled || !self)
        co_return false;
    for (int i = 0; i < cartLines().size(); ++i) {
        const std::optional<profile::Address> address = selectedAddresses.value(i);
        if (!address || address->sent.isEmpty())
            throw ApiException(AppLocalizations::of(this).selectDeliveryAddress());
    }
    // Every line's quantity and minimum, as on every other route, before any money moves.
    if (const std::optional<QString> refusal = quantityRefusal())
        throw ApiException(*refusal);
    std::shared_ptr<PaymentRun> run = paymentRun;
    // When resuming, empty card fields are expected, because clearCardFields ran right after the
    // charge. The field check therefore applies to new payments only.
    const bool resume = run && run->charged && !run->refunded;
    if (!resume && (cardNumberController->text().isEmpty() || expiryDateController->text().isEmpty() ||
                    cvvController->text().isEmpty() || cardholderNameController->text().isEmpty()))
        throw ApiException(AppLocalizations::of(this).fillAllPaymentFields());
    if (!resume) {
        const std::optional<QString> refusal = co_await cartRefusal();
        if (!self || !self->isShown())
            co_return false;
        if (refusal)
            throw ApiException(*refusal);
    }
    isProcessing = true;
    build();
    std::exception_ptr error;
    try {
        if (!resume) {
            // The plan is made for the card sheet, so the orders say "card" whatever is selected
            // in the main list, and several lines become linked parts.
            run = beginRun(QStringLiteral("card"), planOrders(true));
            checkout::PaymentIntentRequest request =
                paymentIntentRequest(newCardPaymentData(), run->amount(), QStringLiteral("usd"), QStringLiteral("card"));
            QString digits = cardNumberController->text();
            // Must happen before the fields are cleared. "1234 5678 9012 3456" loses its spaces
            // and leaves "3456"; fewer than four digits leave the text empty.
            digits.remove(QLatin1Char(' '));
            paidCardLast4 = digits.size() < 4 ? QString() : digits.right(4);
            checkout::PaymentCharge charge;
            {
                BusyMark busy(run->busy);
                charge = co_await payUnderRunKey(run, request);
            }
            run->reference = charge.reference();
            run->charged = true;
            // The card data have done their work: they are not kept.
            if (self)
                clearCardFields();
        }
        co_await makeMissingOrders(run);
        co_await settleRun(run);
    } catch (...) {
        waiting::rethrowIfCancelled();
        error = std::current_exception();
    }
    // A failure of the charge itself skips this block, as there is nothing to give back, and goes
    // to the caller below.
    if (error && run && run->charged) {
        const bool refused = cannotSucceed(error);
        if (run->ownerGone || refused)
            co_await refundRun(run);
        if (self && refused && run->refunded)
            followCart();
    }
    // The results are stored as long as the object exists, even if it is not shown, while the
    // rebuild needs a visible sheet.
    if (self) {
        if (!error) {
            createdOrderIds = run->orderIds;
            createdOrdersTotal = run->amount();
        }
        if (self->isShown()) {
            isProcessing = false;
            build();
        }
    }
    if (error)
        std::rethrow_exception(error);
    co_return true;
}

// For a card payment already made by the caller: it creates the orders and stores the ids and
// total for the sheet, but opens no dialog and does not call settleRun, so the completion callback
// is not run from here. An error passes to the caller with the run still marked as charged.
QCoro::Task<void> CheckoutModalState::createOrdersWithoutClosing(QString paymentReference, Money total) {
    Q_UNUSED(total);
    QPointer<CheckoutModalState> self(this);
    const std::shared_ptr<PaymentRun> run = beginRun(QStringLiteral("card"), planOrders(true));
    run->reference = std::move(paymentReference);
    run->charged = true;
    co_await makeMissingOrders(run);
    if (!self)
        co_return;
    createdOrderIds = run->orderIds;
    createdOrdersTotal = run->amount();
}
