/*
 * Buys the checkout's cart on payment terms: it gets a settlement account, places one order per
 * cart line, schedules each order's payment reminder and shows a success sheet.
 * processPaymentTermsPayment obtains the account and passes it to createPaymentTermsOrder, which
 * checks the cart and the week's usage before it sends an order. The functions share the
 * checkout's state: the busy flag, the usage figure and the property saying whether that figure is
 * known. As the checkout can close during any wait, the pointer is tested again before its next
 * use. The success sheet reads the usage already raised by the new orders, so it must come after
 * that update.
 */
#include "net_terms/net_terms_orders.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QPainter>
#include <QVBoxLayout>

#include "net_terms/checkout_host.h"
#include "kit/checkout_ui.h"
#include "services/checkout_values.h"
#include "services/order_requests.h"
#include "net_terms/net_terms_ui.h"
#include "net_terms/values/net_terms_requests.h"
#include "net_terms/values/net_terms_values.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/record_readers.h"
#include "services/failure_text.h"

using namespace checkout_ui;

namespace net_terms_orders {

namespace {
// Empty in normal running, which makes now() read the system clock. The clock is shared by the
// whole process.
std::function<QDateTime()> g_clock;
QDateTime now() { return g_clock ? g_clock() : QDateTime::currentDateTime(); }


// One line as the order needs it, taken before the first request.
struct LinePlan {
    // Empty when no address was chosen for the line. That is tested just before the line's order
    // is built.
    std::optional<profile::Address> address;
    QString shippingType;
    checkout::OrderItem item;
    // Unit price times quantity, without shipping or over-limit fee. Both are added later, per
    // line.
    Money subtotal;
    Money shipping;
};
}  // namespace

// An empty function brings the system clock back.
void setClockForTesting(std::function<QDateTime()> clock) { g_clock = std::move(clock); }

// Refreshes the checkout's usage figure and marks whether it can be relied on, then redraws.
// Nothing is thrown from here for a reply that did not succeed: callers learn of it by asking
// whether the usage is known.
QCoro::Task<void> loadWeeklyUsage(CheckoutHostPtr checkout) {
    if (!checkout || !checkout->isShown())
        co_return;
    // Read before the wait, since the checkout may be gone by the time the reply arrives.
    const QString token = checkout->token();
    const netterms::TermsUsage usage = co_await netterms::fetchTermsUsage(token);
    if (!checkout)
        co_return;
    if (!usage.succeeded) {
        // Not known is not zero: the sheets say so and a terms run loads it again first.
        qDebug().noquote() << "⚠️ Net terms usage could not be loaded";
        // The old figure in usedThisWeek stays as it was; only this mark tells that it must not be
        // used.
        checkout->sheetWidget()->setProperty(netterms::kUsageKnownProperty, false);
        if (checkout->isShown())
            checkout->rebuild();
        co_return;
    }
    // The usage is compared with the weekly limit; the reply's own limit is not used.
    checkout->usedThisWeek() = usage.total.value_or(Money());
    // A reply can succeed and still carry no total. The figure is then set to zero, but marked as
    // not known, so it is not taken for an unused limit.
    checkout->sheetWidget()->setProperty(netterms::kUsageKnownProperty, usage.total.has_value());
    if (checkout->isShown())
        checkout->rebuild();
}

// Returns "ach" or "sepa" and nothing else. An explicit choice wins in any letter case, so "SEPA"
// gives "sepa"; any other text counts as no choice and the buyer's country decides.
QString settlementFor(const std::optional<QString>& given, const std::optional<signin::SessionUser>& user) {
    const QString chosen = given.value_or(QString()).toLower();
    if (chosen == QLatin1String("ach") || chosen == QLatin1String("sepa"))
        return chosen;
    // Stands when there is no signed-in buyer or the buyer has no country.
    QString country = QStringLiteral("US");
    if (user && user->country)
        country = *user->country;
    // The country is brought to upper case without outer spaces first, so " de " is looked up as
    // "DE".
    return netterms::isSepaCountry(country.toUpper().trimmed()) ? QStringLiteral("sepa") : QStringLiteral("ach");
}

// First half of a purchase: gets the account the buyer will pay into, then lets
// createPaymentTermsOrder place the orders. The parameters are taken by value because the
// coroutine goes on using them after it has been suspended, when references to a caller's locals
// could dangle.
QCoro::Task<void> processPaymentTermsPayment(CheckoutHostPtr checkout, QString paymentType, bool verified,
                                             std::optional<QString> settlementType) {
    if (!checkout)
        co_return;
    // Carries an error out of the try block; empty means that nothing failed. A failure therefore
    // needs a text that is not empty, or the run would go on to the orders.
    QString failure;
    netterms::GeneratedAccount account;
    try {
        // For the two net-terms types the settlement must have been chosen: a missing one is
        // refused here, not derived from the buyer's country. The country fallback of
        // settlementFor is left for other payment types and for a choice it does not recognise.
        const bool netTerms = paymentType == QLatin1String("payment_30_days") || paymentType == QLatin1String("payment_60_days");
        if (netTerms && !settlementType)
            throw ApiException(QStringLiteral("Please choose ACH or SEPA before creating Net terms order."));
        const QString settlement = settlementFor(settlementType, checkout->buyer());
        // Without recorded business details the account is requested with an empty name and email.
        const netterms::BusinessInfo info = checkout->business().value_or(netterms::BusinessInfo());
        const QString token = checkout->token();
        const QString name = info.businessName;
        const QString email = info.email;
        // Follows the settlement type, not the buyer's address: a "sepa" account is requested for
        // DE and an "ach" account for US.
        const QString country = settlement == QLatin1String("sepa") ? QStringLiteral("DE") : QStringLiteral("US");
        account = co_await netterms::generateSettlementAccount(token, settlement, name, email, country);
        // Covers only a request that did not succeed. A successful reply whose account could not
        // be read passes this test and is raised in createPaymentTermsOrder.
        if (!account.succeeded)
            throw ApiException(QStringLiteral("Failed to generate virtual account"));
    } catch (const std::exception& e) {
        failure = printableFailure(e);
    }
    if (!failure.isEmpty()) {
        qDebug().noquote() << "❌ Net terms settlement error: " + failure;
        if (checkout && checkout->isShown())
            TopNotification::error(checkout, failureNotice(AppLocalizations::of(checkout).error(), failure));
        co_return;
    }
    // Outside the try block on purpose: the order step reports its own failures, so they do not
    // appear as settlement errors as well.
    co_await createPaymentTermsOrder(checkout, paymentType, account, verified);
}

// Second half of a purchase. The order of steps matters: cart check, busy flag, usage, then a plan
// of all lines, and only then the orders one by one. The first error ends the loop; orders placed
// before it remain, and a retry goes through the lines again under the same press key.
QCoro::Task<void> createPaymentTermsOrder(CheckoutHostPtr checkout, QString paymentType,
                                          netterms::GeneratedAccount generated, bool verified) {
    if (!checkout)
        co_return;
    // Orders are made only from lines the cart still holds.
    if (const std::optional<QString> refusal = co_await checkout->cartRefusal()) {
        // The busy flag is not set yet, so this exit has nothing to undo.
        if (checkout && checkout->isShown())
            TopNotification::error(checkout, *refusal);
        co_return;
    }
    if (!checkout)
        co_return;
    if (checkout->isShown()) {
        // From here on, each exit taken while the checkout is shown has to clear the flag again;
        // left set, it would block later presses.
        checkout->processing() = true;
        checkout->rebuild();
    }
    QString failure;
    // The general title serves until the account has been read; after that the prefix names the
    // net-terms order, so the notice tells which step failed.
    QString prefix = AppLocalizations::of(checkout).t(QStringLiteral("error_title")) + QStringLiteral(": ");
    if (!netterms::usageKnown(checkout)) {
        // The fee depends on the usage: without it the limit cannot be checked.
        co_await loadWeeklyUsage(checkout);
        if (!checkout)
            co_return;
        // One reload is tried. If the usage is still unknown, the purchase ends here, before any
        // order is sent.
        if (!netterms::usageKnown(checkout)) {
            if (checkout->isShown()) {
                TopNotification::error(checkout, AppLocalizations::of(checkout).t(QStringLiteral("usage_not_loaded_limit_unchecked")));
                checkout->processing() = false;
                checkout->rebuild();
            }
            co_return;
        }
    }
    try {
        // The account arrives either as a value or as the exception met while reading it.
        // Rethrowing inside this try block sends that error through the same notice as a failed
        // order. One of the two must be set, because rethrowing a null exception pointer is
        // undefined.
        if (!generated.account)
            std::rethrow_exception(generated.unreadable);
        const SettlementAccount account = *generated.account;
        prefix = AppLocalizations::of(checkout).t(QStringLiteral("error_creating_net_terms_order"));

        // Goods and shipping of the whole cart, before any fee. The figures made from it supply
        // the log line and the over-limit flag; the fees that are sent are worked out per line
        // further down.
        const Money orderTotal = checkout->totalAmount() + checkout->shippingCost();
        const netterms::LimitFigures figures = netterms::limitFigures(orderTotal, checkout->usedThisWeek());
        const int t = netterms::termDaysFor(paymentType);
        const QString token = checkout->token();
        const std::optional<netterms::BusinessInfo> businessInfo = checkout->business();
        const QString businessName = businessInfo ? businessInfo->businessName : QString();
        // The reminders go to the address in the buyer's profile, whereas the settlement account
        // was requested with the email of the business details.
        const QString email = checkout->buyer() ? checkout->buyer()->profile.email : QString();
        const QString status = verified ? QStringLiteral("confirmed") : QStringLiteral("pending");

        QList<LinePlan> lines;
        // Copies what the orders need out of the checkout while it is certain to exist: the order
        // loop waits on the network and does not touch the checkout. The index i ties a cart line
        // to its address, shipping type, fee share and request key, so all of them must follow the
        // cart's order.
        for (int i = 0; i < checkout->cartLines().size(); ++i) {
            const cart::CartLine& line = checkout->cartLines().at(i);
            LinePlan p;
            // QMap::value gives an empty optional for a line without an entry, so a missing
            // address raises no error at this point.
            p.address = checkout->chosenAddresses().value(i);
            p.shippingType = checkout::shippingTypeOf(checkout->chosenShippingTypes(), i);
            const checkout::LineProduct* product = checkout::productFor(line, checkout->lineProducts());
            const double quantity = checkout::lenientQuantity(line);
            const Money unitPrice = checkout::orderUnitPrice(line, product);
            p.shipping = checkout::lineShippingCost(line, product, p.shippingType);
            // The same unit price and quantity go into the order item, which keeps the two in
            // step. For example, 3 pieces at 12.50 give a subtotal of 37.50; with 5.00 shipping
            // the line's base is 42.50.
            p.subtotal = unitPrice.times(quantity);
            p.item = checkout::OrderItem::of(line, unitPrice, quantity);
            lines.append(p);
        }
        qDebug().noquote() << QStringLiteral("🧾 Net %1 purchase: %2 lines, total %3, fee %4, settlement %5")
                                  .arg(t)
                                  .arg(lines.size())
                                  .arg(figures.totalWithFee().toPlainText(), figures.overLimitFee.toPlainText(),
                                       account.type);

        // Each order carries the fee the server books for it, so what is sent is what is charged.
        QList<Money> lineBases;
        for (const LinePlan& p : std::as_const(lines))
            lineBases.append(p.subtotal + p.shipping);
        // The usage passed is the one before this purchase, and the bases are in cart order, so
        // share i belongs to line i.
        const QList<Money> feeShares = netterms::orderFees(lineBases, checkout->usedThisWeek());
        QStringList ids;
        // The server prices each order itself (its fee from the limit left when it is placed), so
        // the success sheet shows what it charged, not this estimate.
        Money charged, feeCharged;
        // Every try of this press sends the same bodies under the same keys.
        const CheckoutPress pressRoute = checkout->press(QStringLiteral("terms:") + paymentType, now());
        // The orders go out strictly one after another, each waiting for its reply. As the server
        // sets a fee from the limit left at that moment, sending them together would make the fees
        // depend on which arrived first.
        for (int i = 0; i < lines.size(); ++i) {
            const LinePlan& p = lines[i];
            if (!p.address)
                throw ApiException(AppLocalizations::current().t(QStringLiteral("missing_address_for_item")).replace(QStringLiteral("{item}"), QString::number(i + 1)));
            const Money lineBase = p.subtotal + p.shipping;
            const Money feeShare = feeShares.value(i);
            // A base of 42.50 with a fee share of 2.00 is sent as 44.50, while subtotal and
            // shipping are sent without the fee.
            const Money lineTotal = lineBase + feeShare;
            // The moment of the press's first try, not of this one: a retry made after midnight
            // still counts its terms from the original day.
            const QDateTime at = pressRoute.at;
            const netterms::TermDates dates = netterms::termDates(at, t);
            checkout::OrderRequest order;
            order.item = p.item;
            order.shippingAddress = *p.address;
            order.total = lineTotal;
            order.subtotal = p.subtotal;
            order.shippingCost = p.shipping;
            order.shippingType = p.shippingType;
            order.status = status;
            order.paymentMethodType = paymentType;
            // The fee is this line's own share, but the over-limit flag is judged on the whole
            // purchase and is the same for each line.
            order.terms = netterms::TermsDetails{.termDays = t,
                                                 .placed = at,
                                                 .businessInfo = businessInfo,
                                                 .overLimitFee = feeShare,
                                                 .isOverLimit = figures.isOverLimit,
                                                 .account = account};
            // One key per line of this press, kept for its retries: a lost reply is not a second
            // order nor a second terms debt.
            const QByteArray key = checkout::orderRequestKey(pressRoute.key, i, order);
            const netterms::CreatedTermsOrder created = co_await checkout::placeTermsOrder(order, token, key);
            // Without an id the order cannot be listed or given a reminder, so such a reply is
            // handled as a failure.
            if (!created.id)
                throw ApiException(QStringLiteral("orderId not received from server"));
            const QString id = *created.id;
            ids.append(id);
            // What this one line was charged, by the server's figure if it sent one and by the
            // estimate otherwise. Inside the loop the name hides the cart-wide orderTotal above.
            const Money orderTotal = created.total.value_or(lineTotal);
            charged += orderTotal;
            // The server's fee counts only when the reply was priced; otherwise the share that was
            // sent stands in for it.
            feeCharged += created.priced ? created.overLimitFee : feeShare;
            qDebug().noquote() << QStringLiteral("✅ Net terms order %1 created (%2 of %3)").arg(id).arg(i + 1).arg(lines.size());
            // Comes after the order because the reminder needs its id and the amount charged.
            co_await ApiService::schedulePaymentReminder(token, businessName, email, dates.due, id, dates.reminder, orderTotal);
        }
        if (checkout && checkout->isShown()) {
            // Raised once all lines are placed and before the success sheet opens, since the sheet
            // shows the remaining limit from it. A run that fails earlier does not add to the
            // figure.
            checkout->usedThisWeek() += charged;
            checkout->rebuild();
            co_await checkout->removePurchasedItemsFromCart();
            const QDateTime due = now().addDays(t);
            // Resumes when the buyer has closed the sheet; the checkout stays open beneath it
            // until then.
            co_await showPaymentTermsSuccessDialog(checkout, ids, t, due, verified, charged, feeCharged);
            if (checkout && checkout->isShown()) {
                // The callback and the window are fetched before closing, because the checkout may
                // no longer be usable afterwards. The guarded pointer turns null if the window
                // goes too.
                const std::function<void()> onOrderComplete = checkout->orderCompleteCallback();
                QPointer<QWidget> place(checkout->sheetWidget()->window());
                // Cleared before closing: the clean-up at the end of this function skips a
                // checkout that is no longer shown.
                checkout->processing() = false;
                checkout->closeCheckout();
                // The callback is optional, and calling an empty std::function would throw.
                if (onOrderComplete)
                    onOrderComplete();
                // Taken from the current language, not from the checkout, which has just been
                // closed.
                const AppLocalizations& l10n = AppLocalizations::current();
                const QString message = verified ? l10n.netTermsOrdersConfirmed(ids.size(), t)
                                                 : l10n.netTermsOrdersCreated(ids.size(), t);
                TopNotification::success(place ? place.data() : nullptr, message);
            }
        }
    } catch (const std::exception& e) {
        // Only the text is kept here; the notice is put up below, with the prefix of the step that
        // was reached.
        failure = printableFailure(e);
    }
    if (!failure.isEmpty()) {
        qDebug().noquote() << "❌ Payment Terms order error: " + failure;
        if (checkout && checkout->isShown())
            TopNotification::error(checkout, failureNotice(prefix, failure));
    }
    // Reached after an error, and after a success that left the checkout open. It makes the
    // purchase button usable again.
    if (checkout && checkout->isShown()) {
        checkout->processing() = false;
        checkout->rebuild();
    }
}

// ---------------------------------------------------------------------------------------------
// Success sheet

namespace {

// The weekly limit's ring: filled to the usage fraction, red once the limit is reached.
class UsageRing : public QWidget {
public:
    UsageRing(Money usage, bool dark, QWidget* parent) : QWidget(parent), m_usage(usage), m_dark(dark) {
        setObjectName(QStringLiteral("netTermsUsageRing"));
        setFixedSize(44, 44);
    }
    // Usage exactly equal to the limit already counts as reached and gives red.
    QColor arcColor() const { return m_usage >= netterms::weeklyLimit ? netterms_ui::red() : netterms_ui::blue(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Drawn 4 pixels inside the 44-pixel square, as half of the 5-pixel pen (2.5) falls
        // outside the outline and would be cut off at the edge.
        const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -4);
        // The faint full circle goes first, so that the coloured arc lies on top of it.
        p.setPen(QPen(NuvexTheme::withOpacity(ink(m_dark), 0.12), 5));
        p.drawEllipse(r);
        const double f = netterms::usageFraction(m_usage);
        p.setPen(QPen(arcColor(), 5, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, from three o'clock and anticlockwise. 90 * 16
        // therefore starts at the top, and the minus sign runs the arc clockwise: a fraction of
        // 0.25 gives -1440, a quarter turn ending at three o'clock.
        p.drawArc(r, 90 * 16, -int(f * 360 * 16));
    }

private:
    Money m_usage;
    bool m_dark;
};

// Whole quantities lose their decimals and others get two: 2.0 reads "2" and 2.5 reads "2.50".
QString quantityText(double q) {
    return q == std::floor(q) ? QString::number(q, 'f', 0) : QString::number(q, 'f', 2);
}

}  // namespace

// Builds the sheet in one go and then waits until it is closed. The invoice total and fee are
// those handed in by the caller, while the line cards are worked out again from the cart. A
// checkout that has already closed gets no sheet.
QCoro::Task<void> showPaymentTermsSuccessDialog(CheckoutHostPtr checkout, QStringList orderIds, int t,
                                                QDateTime dueDate, bool verified, Money totalWithFee, Money fee) {
    if (!checkout || !checkout->isShown())
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(checkout);
    const bool dark = !NuvexTheme::isLight(checkout);
    // A zero fee leaves out both the notice on the invoice card and the row in the totals.
    const bool hasFee = fee.isPositive();
    // A plain pointer is enough here: it is used only up to the wait at the end, and nothing
    // suspends before that.
    CheckoutHost* c = checkout;

    auto* dialog = new QWidget;
    dialog->setObjectName(QStringLiteral("netTermsSuccessDialog"));
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(10);
    auto* badgeRow = new QHBoxLayout;
    badgeRow->addStretch(1);
    badgeRow->addWidget(badge(40, 80, orange(), icon(Icon::Calendar), dialog));
    badgeRow->addStretch(1);
    outer->addLayout(badgeRow);
    QLabel* title = label(l10n.ordersCreated(), 24, 700, ink(dark), dialog);
    title->setAlignment(Qt::AlignCenter);
    outer->addWidget(title);
    QLabel* terms = label(l10n.netPaymentTerms(t), 15, 600, orange(), dialog);
    terms->setObjectName(QStringLiteral("netTermsSuccessTerms"));
    terms->setAlignment(Qt::AlignCenter);
    outer->addWidget(terms);
    {
        auto* chip = new QWidget;
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        // One colour for icon, text and box: green for a verified order, orange for one that is
        // still pending.
        const QColor colour = verified ? green() : orange();
        row->addWidget(new NuvexIcon(icon(verified ? Icon::Seal : Icon::Clock), 18, colour, chip));
        // On terms nothing is paid yet: a verified order is confirmed and its invoice is due later.
        QLabel* text = label(verified ? l10n.t(QStringLiteral("net_terms_order_confirmed_unpaid"))
                                           .replace(QStringLiteral("{days}"), QString::number(t))
                                     : l10n.t(QStringLiteral("net_terms_order_pending_verification")),
                             13, 600, colour, chip);
        text->setObjectName(QStringLiteral("netTermsSuccessStatus"));
        text->setWordWrap(false);
        row->addWidget(text);
        auto* centre = new QHBoxLayout;
        centre->addStretch(1);
        centre->addWidget(netterms_ui::tintedBox(chip, colour, dark, 0.12, QStringLiteral("netTermsStatusChip")));
        centre->addStretch(1);
        outer->addLayout(centre);
    }

    // Holds the part that scrolls. Badge, title and status stay above it and the button below it,
    // so both remain in view with a long cart.
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    {
        auto* note = new QWidget;
        auto* n = new QVBoxLayout(note);
        n->setContentsMargins(0, 0, 0, 0);
        auto* head = new QHBoxLayout;
        head->addWidget(new NuvexIcon(toolkit::Glyph(toolkit::Glyph::Info), 18, netterms_ui::blue(), note));
        head->addWidget(label(l10n.paymentTerms(), 14, 700, ink(dark), note), 1);
        n->addLayout(head);
        n->addWidget(label(l10n.invoiceDueWithinDays(t), 13, 400, ink(dark), note));
        column->addWidget(netterms_ui::tintedBox(note, netterms_ui::blue(), dark, 0.08, QStringLiteral("netTermsNote")));
    }
    {
        auto* card = new QWidget;
        auto* k = new QVBoxLayout(card);
        k->setContentsMargins(0, 0, 0, 0);
        k->setSpacing(6);
        k->addWidget(label(l10n.invoiceTotal(), 13, 500, hint(dark), card));
        QLabel* total = label(c->formatCurrency(totalWithFee), 32, 700, ink(dark), card);
        total->setObjectName(QStringLiteral("netTermsSuccessTotal"));
        k->addWidget(total);
        if (hasFee) {
            auto* feeRow = new QHBoxLayout;
            feeRow->addWidget(new NuvexIcon(netterms_ui::icon(netterms_ui::Icon::Warning), 16, orange(), card));
            QLabel* feeText = label(l10n.includesOverLimitFee(c->formatCurrency(fee)), 12, 600, orange(), card);
            feeText->setObjectName(QStringLiteral("netTermsSuccessFeeChip"));
            feeRow->addWidget(feeText, 1);
            k->addLayout(feeRow);
        }
        k->addWidget(netterms_ui::thinDivider(dark, card));
        auto* bottom = new QHBoxLayout;
        auto* dueColumn = new QVBoxLayout;
        dueColumn->addWidget(label(l10n.dueDate(), 12, 500, hint(dark), card));
        QLabel* due = label(netterms::plainDateText(dueDate.date()), 15, 700, ink(dark), card);
        due->setObjectName(QStringLiteral("netTermsSuccessDue"));
        dueColumn->addWidget(due);
        bottom->addLayout(dueColumn, 1);
        auto* countColumn = new QVBoxLayout;
        QLabel* ordersLabel = label(l10n.orders(), 12, 500, hint(dark), card);
        ordersLabel->setAlignment(Qt::AlignRight);
        countColumn->addWidget(ordersLabel);
        QLabel* count = label(QString::number(orderIds.size()), 15, 700, ink(dark), card);
        count->setObjectName(QStringLiteral("netTermsSuccessCount"));
        count->setAlignment(Qt::AlignRight);
        countColumn->addWidget(count);
        bottom->addLayout(countColumn);
        k->addLayout(bottom);
        column->addWidget(netterms_ui::tintedBox(card, ink(dark), dark, 0.04, QStringLiteral("netTermsInvoiceCard")));
    }
    column->addWidget(label(l10n.orderSummary(), 15, 700, ink(dark), inner));
    for (int i = 0; i < c->cartLines().size(); ++i) {
        const cart::CartLine& line = c->cartLines().at(i);
        const checkout::LineProduct* product = checkout::productFor(line, c->lineProducts());
        // The figures of the order that was placed for this line: its quantity, unit price and
        // shipping, so the cards add up to the invoice total.
        const QString shippingType = checkout::shippingTypeOf(c->chosenShippingTypes(), i);
        const double quantity = checkout::lenientQuantity(line);
        const Money price = checkout::orderUnitPrice(line, product);
        const Money lineShipping = checkout::lineShippingCost(line, product, shippingType);
        auto* card = new QWidget;
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        QLabel* number = label(QString::number(i + 1), 12, 700, ink(dark), card);
        number->setAlignment(Qt::AlignCenter);
        number->setFixedSize(24, 24);
        row->addWidget(number);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(elided(line.name, 14, 600, ink(dark), card));
        // The shipping type is the backend's key, not a word for the buyer: the line names the
        // shipping it adds, and none when the delivery service charges it later.
        QString metaText = quantityText(quantity) + QStringLiteral(" × ") + c->formatCurrency(price);
        if (lineShipping.isPositive())
            metaText += QLatin1Char(' ') + l10n.plusShippingAmount(c->formatCurrency(lineShipping));
        QLabel* meta = label(metaText, 12, 400, hint(dark), card);
        meta->setObjectName(QStringLiteral("netTermsSuccessLineMeta"));
        texts->addWidget(meta);
        row->addLayout(texts, 1);
        // The over-limit fee is left out of the card and has its own row in the totals. With 3 at
        // 12.50 and 5.00 shipping the card shows 42.50.
        QLabel* amount = label(c->formatCurrency(price.times(quantity) + lineShipping), 14, 700, ink(dark), card);
        amount->setWordWrap(false);
        row->addWidget(amount);
        column->addWidget(netterms_ui::tintedBox(card, ink(dark), dark, 0.04, QStringLiteral("netTermsSuccessLine")));
    }
    {
        auto* totals = new QWidget;
        auto* k = new QVBoxLayout(totals);
        k->setContentsMargins(0, 0, 0, 0);
        k->setSpacing(6);
        k->addWidget(amountRow(l10n.shippingCost(), c->formatCurrency(c->shippingCost()), 14, 400, ink(dark),
                               QStringLiteral("netTermsSuccessShipping"), totals));
        if (hasFee)
            k->addWidget(amountRow(l10n.overLimitFee(), c->formatCurrency(fee), 14, 600, orange(),
                                   QStringLiteral("netTermsSuccessFee"), totals));
        k->addWidget(netterms_ui::thinDivider(dark, totals));
        k->addWidget(amountRow(l10n.total(), c->formatCurrency(totalWithFee), 16, 700, ink(dark),
                               QStringLiteral("netTermsSuccessGrandTotal"), totals));
        column->addWidget(netterms_ui::tintedBox(totals, ink(dark), dark, 0.04, QStringLiteral("netTermsTotals")));
    }
    {
        auto* limit = new QWidget;
        auto* row = new QHBoxLayout(limit);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(new NuvexIcon(netterms_ui::icon(netterms_ui::Icon::Chart), 20, netterms_ui::blue(), limit));
        auto* texts = new QVBoxLayout;
        texts->addWidget(label(l10n.netTermsLimitThisMonth(), 14, 700, ink(dark), limit));
        // Past the limit it says by how much, never a negative remainder.
        const Money left = netterms::weeklyLimit - c->usedThisWeek();
        QLabel* remaining = label(left.isNegative() ? l10n.amountOverLimit(c->formatCurrency(-left))
                                                    : l10n.amountRemaining(c->formatCurrency(left)),
                                  13, 500, hint(dark), limit);
        remaining->setObjectName(QStringLiteral("netTermsSuccessRemaining"));
        texts->addWidget(remaining);
        row->addLayout(texts, 1);
        row->addWidget(new UsageRing(c->usedThisWeek(), dark, limit));
        column->addWidget(netterms_ui::tintedBox(limit, netterms_ui::blue(), dark, 0.06, QStringLiteral("netTermsWeeklyLimit")));
    }
    // The ids are listed only when there are several orders; a single order shows just the count
    // of 1 on the invoice card.
    if (orderIds.size() > 1) {
        column->addWidget(label(l10n.orderIds(), 14, 700, ink(dark), inner));
        for (const QString& id : orderIds) {
            QLabel* l = netterms_ui::monoLabel(QStringLiteral("• ") + id, 13, ink(dark), inner);
            l->setObjectName(QStringLiteral("netTermsSuccessId"));
            column->addWidget(l);
        }
    }
    // Takes up spare height, so that a short list stays at the top instead of being spread out.
    column->addStretch(1);
    outer->addWidget(scrollArea(inner, QStringLiteral("netTermsSuccessScroll")), 1);

    // The button's handler holds a guarded pointer, so a press that comes after the sheet was
    // destroyed does nothing.
    QPointer<QWidget> self(dialog);
    auto* done = new NuvexButton({.label = l10n.done(),
                                  .onPressed = [self] {
                                      if (self)
                                          NuvexBottomSheet::hide(self);
                                  },
                                  .width = NuvexButton::unboundedWidth,
                                  .height = 48},
                                 dialog);
    done->setObjectName(QStringLiteral("netTermsSuccessDone"));
    outer->addWidget(done);

    NuvexSheetOptions options;
    // The buyer leaves through the button. The caller closes the checkout only after this sheet
    // has ended, so it should not vanish through a stray tap outside.
    options.isDismissible = false;
    // Caps the sheet at nine tenths of the window, for example 720 in a window 800 high; anything
    // longer scrolls.
    if (QWidget* w = c->sheetWidget()->window())
        options.maxHeight = w->height() * 0.9;
    co_await NuvexBottomSheet::show(dialog, c->sheetWidget(), options);
}

}  // namespace net_terms_orders
