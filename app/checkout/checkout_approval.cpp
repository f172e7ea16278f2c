// Purchases that the user's purchasing group must approve, and the removal of the bought lines
// from the server cart after a purchase.

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QSet>
#include <QVBoxLayout>

#include "checkout/checkout_modal.h"
#include "kit/checkout_ui.h"
#include "services/checkout_values.h"
#include "services/order_requests.h"
#include "services/payment_requests.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_card.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/failure_text.h"
#include "services/record_readers.h"

using namespace checkout_ui;
using checkout_ui::Icon;

// Returns false only when the groups were read and none of them requires this buyer's approval, so
// the normal purchase may go on. Every other way out returns true, meaning that the purchase has
// been handled or stopped here. The steps are: find the group, ask the buyer, check the cart,
// place one order per line, then send a single request covering them all. The sheet may be
// destroyed during a wait, so the guarded pointer is tested after each one before a member is
// touched.
QCoro::Task<bool> CheckoutModalState::checkGroupApprovalRequired() {
    QPointer<CheckoutModalState> self(this);
    profile::Group group;
    Money orderValue;
    // A purchase that may need the group's approval goes ahead only once the groups have been
    // read: when they cannot be, nothing is bought and the buyer may try again.
    auto refuse = [&](const std::exception& why) {
        // The failure is logged even when the sheet is gone or hidden; the notice needs a sheet
        // still on screen.
        qDebug().noquote() << "❌ Error checking group approval: " + printableFailure(why);
        if (self && self->isShown())
            TopNotification::error(
                self, failureNotice(AppLocalizations::of(self).t(QStringLiteral("approval_rules_not_checked")), why,
                                    AppLocalizations::of(self).t(QStringLiteral("approval_rules_not_checked_try_again"))));
    };
    try {
        const checkout::CheckoutGroups reply = co_await checkout::fetchCheckoutGroups();
        if (!self)
            co_return true;
        if (!reply.succeeded) {
            const QString message = reply.message;
            refuse(ApiException(message.isEmpty() ? QStringLiteral("no success") : message, 200, !message.isEmpty()));
            co_return true;
        }
        bool found = false;
        // The first group that requires approval is used; later ones are not asked as well.
        for (const profile::Group& g : reply.groups()) {
            if (g.requiresMyApproval) {
                group = g;
                found = true;
                break;
            }
        }
        if (!found)
            co_return false;
        // Comes before the total is worked out, so that no amount is offered for approval while a
        // quantity cannot be read.
        if (refuseUnreadableQuantity())
            co_return true;
        // Kept from before the dialog, so that the request sent later carries the same amount the
        // buyer agreed to.
        orderValue = checkoutTotal();
        const bool send = co_await showApprovalRequiredDialog(group, orderValue);
        if (!self)
            co_return true;
        // Declining closes the whole checkout and still returns true, or the caller would go on to
        // buy without approval.
        if (!send) {
            closeCheckout();
            co_return true;
        }
        // The approval orders are orders too: made only from lines the cart still holds.
        if (const std::optional<QString> refusal = co_await cartRefusal()) {
            if (self && self->isShown())
                TopNotification::error(self, *refusal);
            co_return true;
        }
        if (!self)
            co_return true;
    } catch (const std::exception& e) {
        refuse(e);
        co_return true;
    }

    // Looked up at each use: the language may change while the requests run.
    auto texts = [this]() -> const AppLocalizations& { return AppLocalizations::of(this); };
    // One copy serves the whole run. Its indexes also select the address, the shipping type and
    // the remembered approval order, so the order of the lines must not change in between.
    const cart::CartLines lines = cartLines();
    const QString token = this->token();
    QString failure;
    bool failed = false;
    std::exception_ptr caught;
    try {
        // Checked before the first order is placed, so an unusable group id leaves nothing to
        // undo.
        const std::optional<qint64> groupId = group.id.strict();
        if (!groupId)
            throw ApiException(QStringLiteral("Group id is not an integer"));
        for (int i = 0; i < lines.size(); ++i) {
            // Made by an earlier attempt whose request failed: not made twice.
            if (m_approvalOrderIds.contains(i))
                continue;
            const cart::CartLine& line = lines.at(i);
            const std::optional<profile::Address> address = selectedAddresses.value(i);
            if (!address)   // a sentence for the buyer, shown as the server's would be
                throw ApiException(texts().pleaseSelectDeliveryAddressForAllItems(), 0, true);
            const QString type = checkout::shippingTypeOf(selectedShippingTypes, i);
            const double quantity = line.quantity.value_or(0);
            const checkout::LineProduct* product = checkout::productFor(line, productDetails);
            const Money unitPrice = checkout::orderUnitPrice(line, product);
            // The same shipping figure as the summary, the request and a paid order.
            const Money shipping = checkout::lineShippingCost(line, product, type);
            // A unit price of 12.50 and a quantity of 3 give 37.50; shipping is kept apart in its
            // own field.
            const Money subtotal = unitPrice.times(quantity);
            checkout::ApprovalOrderRequest order;
            order.item = checkout::OrderItem::of(line, unitPrice, quantity);
            order.shippingAddress = *address;
            order.subtotal = subtotal;
            order.shippingCost = shipping;
            order.shippingType = type;
            order.groupId = *groupId;
            // Named before the await; the same key for every retry of this approval's orders.
            const QByteArray key = checkout::orderRequestKey(press(QStringLiteral("approval")).key, i, order);
            const checkout::ApprovalOrder made = co_await checkout::placeApprovalOrder(order, token, key);
            if (!self)
                co_return true;
            if (!made.succeeded)
                continue;
            const std::optional<QString> id = made.id;
            if (id)
                qDebug().noquote() << "📝 Approval order created:" << *id;
            // Stored even when the reply has no id, because the entry alone keeps a retry from
            // ordering the line twice. Without a number, however, undoApprovalOrders cannot close
            // it and reports that not all were undone.
            m_approvalOrderIds.insert(i, id.value_or(QString()));
        }
        checkout::PurchaseApprovalRequest approval;
        approval.groupId = *groupId;
        for (const cart::CartLine& line : lines)
            approval.items.append(checkout::OrderItem::of(line, line.unitPrice, line.quantity.value_or(0)));
        // The request has room for one address and takes that of the first line, while each order
        // above carries its own.
        if (!selectedAddresses.isEmpty() && selectedAddresses.first())
            approval.shippingAddress = *selectedAddresses.first();
        approval.shippingCost = shippingCost();
        approval.total = orderValue;
        const checkout::Outcome reply = co_await checkout::requestPurchaseApproval(approval);
        if (!self)
            co_return true;
        if (reply.succeeded) {
            if (isShown()) {
                // Waits for the cart to be cleared before the completion callback runs and the
                // sheet closes.
                co_await removePurchasedItemsFromCart();
                if (!self || !self->isShown())
                    co_return true;
                const QString sent = texts().approvalRequestSent();
                // The window is remembered before the callback and the closing, as the notice
                // should outlive this sheet; the guarded pointer covers the window going away too.
                QPointer<QWidget> place(window());
                if (m_params.onOrderComplete)
                    m_params.onOrderComplete();
                closeCheckout();
                // Last, so that the home page's order-placed notice does not stand for a request.
                TopNotification::success(place ? place.data() : nullptr, sent);
            }
            co_return true;
        }
        // No request stands behind the orders: they are closed again, so that none waits for an
        // approval nobody was asked for.
        const bool undone = co_await undoApprovalOrders();
        if (!self)
            co_return true;
        if (isShown()) {
            const QString message = reply.message;
            // Two outcomes are told apart: with all orders closed again the buyer hears that
            // nothing was saved, otherwise the notice reports the failed request with the server's
            // sentence if there is one.
            TopNotification::error(this, undone ? texts().approvalRequestNotSaved()
                                                : failureNotice(texts().errorSendingRequest(),
                                                                ApiException(message, 200, !message.isEmpty())));
        }
        co_return true;
    } catch (const std::exception& e) {
        // C++ does not allow co_await inside a catch block, so the failure is only recorded here
        // and the orders are undone after it.
        failed = true;
        failure = printableFailure(e);
        caught = std::current_exception();
    }
    if (failed && self && !m_approvalOrderIds.isEmpty()) {
        const bool undone = co_await undoApprovalOrders();
        // Only a complete undo ends here with its own notice. If an order stayed open, control
        // falls through to the general error below.
        if (self && undone && self->isShown()) {
            TopNotification::error(this, AppLocalizations::of(this).approvalRequestNotSaved());
            co_return true;
        }
    }
    if (failed) {
        qDebug().noquote() << "❌ Error creating approval orders: " + failure;
        // The key's words before its placeholder, and the server's sentence.
        if (self && self->isShown())
            TopNotification::error(this, failureNotice(AppLocalizations::of(this).errorSavingOrder(QString()), caught));
    }
    co_return true;
}

// Closes the remembered orders one by one and returns true only if each was closed; with none
// remembered it returns true at once. A failure does not stop the loop, so the remaining orders
// still get their attempt.
QCoro::Task<bool> CheckoutModalState::undoApprovalOrders() {
    // The press is over once its orders close: the next one is a new request under a new key.
    m_presses.remove(QStringLiteral("approval"));
    QPointer<CheckoutModalState> self(this);
    bool all = true;
    // Iterates over a copy, because entries are removed from the member inside the loop and other
    // code may run during each wait.
    const QMap<int, QString> made = m_approvalOrderIds;
    for (auto it = made.begin(); it != made.end(); ++it) {
        bool ok = false;
        // An id that is empty or not a whole number fails to convert; no request is sent for it
        // and it counts as not closed.
        const qint64 id = it.value().toLongLong(&ok);
        bool closed = false;
        if (ok) {
            try {
                closed = (co_await checkout::closeOrder(id)).succeeded;
            } catch (const std::exception& e) {
                qDebug().noquote() << "❌ Approval order not closed again: " + printableFailure(e);
            }
        }
        if (!self)
            co_return false;
        // A closed order is no longer kept for a retry; one that stayed is, so it is not made twice.
        if (closed)
            m_approvalOrderIds.remove(it.key());
        all = all && closed;
    }
    co_return all;
}

// Shows the group and the amount and waits for the buyer's answer, true meaning send. The group is
// taken by value because a coroutine keeps its own copy across the wait, where a reference might
// no longer be valid.
QCoro::Task<bool> CheckoutModalState::showApprovalRequiredDialog(profile::Group group, Money orderValue) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool dark = !NuvexTheme::isLight(this);
    auto* dialog = new QWidget;
    dialog->setObjectName(QStringLiteral("checkoutApprovalDialog"));
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    auto* badgeRow = new QHBoxLayout;
    badgeRow->addStretch(1);
    badgeRow->addWidget(badge(36, 72, orange(), icon(Icon::Seal), dialog));
    badgeRow->addStretch(1);
    column->addLayout(badgeRow);
    QLabel* title = label(l10n.approvalRequired(), 22, 700, ink(dark), dialog);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    QLabel* sentence = label(l10n.t(QStringLiteral("approval_needed_as_member"))
                                 .replace(QStringLiteral("{group}"), group.name),
                             14, 400, hint(dark), dialog);
    sentence->setObjectName(QStringLiteral("checkoutApprovalSentence"));
    sentence->setAlignment(Qt::AlignHCenter);
    column->addWidget(sentence);
    auto* panel = new QWidget;
    auto* pr = new QHBoxLayout(panel);
    pr->setContentsMargins(0, 0, 0, 0);
    pr->addWidget(new NuvexIcon(icon(Icon::Bag), 22, orange(), panel));
    auto* values = new QVBoxLayout;
    values->addWidget(label(l10n.orderValue(), 12, 400, hint(dark), panel));
    QLabel* value = label(checkout::plainDollars(orderValue), 20, 700, ink(dark), panel);
    value->setObjectName(QStringLiteral("checkoutApprovalValue"));
    values->addWidget(value);
    pr->addLayout(values, 1);
    // Counts cart lines, not pieces: two lines of five pieces each are shown as "2 items".
    const int n = int(cartLines().size());
    QLabel* count = label(QString::number(n) + (n == 1 ? QStringLiteral(" item") : QStringLiteral(" items")), 12, 600,
                          orange(), panel);
    count->setObjectName(QStringLiteral("checkoutApprovalCount"));
    count->setWordWrap(false);
    pr->addWidget(count);
    column->addWidget(new NuvexCard(panel, {.padding = QMarginsF(14, 14, 14, 14),
                                            .color = NuvexTheme::withOpacity(orange(), 0.1)}));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    // The button handlers hold a guarded pointer, so a press after the dialog is gone does
    // nothing. The value they pop with is the answer awaited at the end.
    QPointer<QWidget> guard(dialog);
    auto* cancel = new NuvexButton({.label = l10n.cancel(),
                                    .onPressed = [guard] { if (guard) toolkit::PageStack::popFrom(guard, QVariant(false)); },
                                    .isSecondary = true, .width = NuvexButton::unboundedWidth, .height = 50},
                                   dialog);
    cancel->setObjectName(QStringLiteral("checkoutApprovalCancel"));
    auto* send = new NuvexButton({.label = l10n.sendRequest(),
                                  .onPressed = [guard] { if (guard) toolkit::PageStack::popFrom(guard, QVariant(true)); },
                                  .width = NuvexButton::unboundedWidth, .height = 50},
                                 dialog);
    send->setObjectName(QStringLiteral("checkoutApprovalSend"));
    buttons->addWidget(cancel, 1);
    buttons->addWidget(send, 2);
    column->addLayout(buttons);
    NuvexSheetOptions options;
    // The sheet cannot be waved away, so the buyer is led to one of the two buttons.
    options.isDismissible = false;
    const std::optional<bool> result = co_await NuvexBottomSheet::showAs<bool>(dialog, this, options);
    // A sheet that closes without an answer counts as cancelled, so no request goes out without a
    // press on send.
    co_return result.value_or(false);
}

// The flag has to be set before the removal starts, since the cart may report its changes while
// the removal is still being awaited.
QCoro::Task<void> CheckoutModalState::removePurchasedItemsFromCart() {
    m_ordering = true;   // this sheet's own lines leave the cart: it does not follow them out
    co_await removeLinesFromCart(cartLines());
}
