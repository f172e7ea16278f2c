#include "bank_transfer/bank_transfer_orders.h"

#include <QDebug>
#include <QHash>
#include <QRegularExpression>

#include "bank_transfer/bank_transfer_views.h"
#include "net_terms/checkout_host.h"
#include "services/checkout_values.h"
#include "services/order_requests.h"
#include "kit/top_notification.h"
#include "services/api_service.h"
#include "services/failure_text.h"
#include "l10n/app_localizations.h"
#include "utils/number_formatters.h"

namespace bank_transfer {

namespace {
std::function<QDateTime()> g_clock;

// The log's words and the table's keys of what the user is told, per rail.
struct RailTexts {
    const char* logPrefix;
    const char* errorPrefix;   // keys from here on
    QString (AppLocalizations::*success)(qint64 count, const QString& amount) const;   // the counted banner
    const char* notCreated;    // the notice when the server gave no sentence of its own
};
RailTexts textsOf(Rail rail) {
    switch (rail) {
    case Rail::Ach:
        return {"❌ ACH order creation error: ", "error_creating_ach_order", &AppLocalizations::achOrdersCreatedTransfer, "ach_order_not_created"};
    case Rail::Wire:
        return {"❌ Wire order creation error: ", "error_creating_wire_order", &AppLocalizations::wireOrdersCreatedTransfer, "wire_order_not_created"};
    case Rail::Sepa:
        break;
    }
    return {"❌ SEPA order creation error: ", "error_creating_sepa_order", &AppLocalizations::sepaOrdersCreatedTransfer, "sepa_order_not_created"};
}
QString railText(const char* key) { return AppLocalizations::current().t(QString::fromLatin1(key)); }

// A reply that names no order: whether one was made is unknown, so the run stops as failed.
struct NoOrderId : ApiException {
    NoOrderId() : ApiException(QStringLiteral("orderId not received from server")) {}
};

// The user's notice for a failed order: the server's sentence after the rail's words, or the
// rail's own sentence when the failure carries none (a reply without an order id, a bare 500).
QString orderFailureNotice(const RailTexts& texts, const QString& printable) {
    // The order call wraps the failure in its own words; the rail's words replace them, so the
    // failure inside is judged on its own (a transport failure, an unreadable reply, a sentence).
    QString inner = printable.trimmed();
    static const QString link = QStringLiteral("Exception: ");
    static const QString callWords = QStringLiteral("Error creating order: ");
    if (inner.startsWith(link + callWords))
        inner = inner.mid(link.size() + callWords.size());
    const QString clean = inner.isEmpty() ? QString() : cleanFailureText(inner).trimmed();
    if (clean.isEmpty())
        return railText(texts.notCreated);
    return failureNotice(railText(texts.errorPrefix), clean);
}

// Everything the requests of one run need, taken before the first one: the orders are still
// created when the checkout goes away meanwhile.
struct RunPlan {
    QString token;
    QList<std::optional<checkout::OrderRequest>> requests;   // none: the line has no address
};

RunPlan planRun(const CheckoutHost& c, Rail rail, const TransferAccount& account, const QString& due) {
    RunPlan plan;
    plan.token = c.token();
    for (int i = 0; i < c.cartLines().size(); ++i) {
        const cart::CartLine& line = c.cartLines().at(i);
        const std::optional<profile::Address> address = c.chosenAddresses().value(i);
        if (!address) {
            plan.requests.append(std::nullopt);
            continue;
        }
        const checkout::LineProduct* product = checkout::productFor(line, c.lineProducts());
        const QString type = checkout::shippingTypeOf(c.chosenShippingTypes(), i);
        const double quantity = checkout::lenientQuantity(line);
        const Money unitPrice = checkout::orderUnitPrice(line, product);
        checkout::OrderRequest order;
        order.item = checkout::OrderItem::of(line, unitPrice, quantity);
        order.shippingAddress = *address;
        order.shippingCost = checkout::lineShippingCost(line, product, type);
        order.subtotal = unitPrice.times(quantity);
        order.total = order.subtotal + order.shippingCost;
        order.shippingType = type;
        order.status = QStringLiteral("waiting");
        order.paymentMethodType = methodName(rail);
        order.transfer = checkout::TransferTerms{.rail = rail, .account = account, .dueDate = due};
        plan.requests.append(order);
    }
    return plan;
}
}  // namespace

void setClockForTesting(std::function<QDateTime()> clock) { g_clock = std::move(clock); }
QDateTime now() { return g_clock ? g_clock() : QDateTime::currentDateTime(); }

// Each rail asks for its own kind of account: a wire transfer needs wire instructions.
QString paymentTypeSent(Rail rail) { return methodName(rail); }

std::optional<QString> maskedAccount(const QString& number) {
    QString compact = number;
    compact.remove(QRegularExpression(QStringLiteral("\\s+")));
    if (compact.size() < 4)
        return std::nullopt;
    return QStringLiteral("****") + compact.right(4);
}

QString transferAmountText(Rail rail, const Money& total, const TransferAccount& account, const CheckoutHost* checkout) {
    const QString dollars = checkout->formatCurrency(total);   // also picks the separators
    if (rail != Rail::Sepa || !account.eurPerUsd)
        return dollars;
    const Money euros = account.amountDue(rail, total);
    const QString euroText = QStringLiteral("€") + formatNumberUS(euros.toMajor(), 2);
    return AppLocalizations::of(checkout->sheetWidget()).transferInEurosOf(euroText, dollars);
}

QString logTail(const QString& secret) {
    if (secret.size() < 8)
        return QStringLiteral("(%1 characters)").arg(secret.size());
    return QStringLiteral("…") + secret.right(4);
}

QString dueDateText(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")); }

namespace {
// Orders already created for this checkout's lines, so that a run after a failure creates only
// the rest; kept on the checkout itself and gone with it.
constexpr const char* kCreatedProperty = "_granivoTransferOrders";
using CreatedOrders = QHash<QString, QString>;   // line key -> order id
CreatedOrders createdOn(const QObject* checkout) { return checkout->property(kCreatedProperty).value<CreatedOrders>(); }

QString lineKey(Rail rail, int index, const cart::CartLine& line) {
    const QVariant quantity = line.quantity ? QVariant(*line.quantity) : line.quantitySent;
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(methodName(rail))
        .arg(index)
        .arg(QString::number(line.productId), QString::number(line.variantIdx), quantity.toString());
}
}  // namespace

QCoro::Task<void> createTransferOrders(CheckoutHostPtr checkout, Rail rail, TransferAccount account) {
    if (!checkout)
        co_return;
    // One run at a time: a second press while the orders are being created does nothing.
    if (checkout->processing())
        co_return;
    // Orders are made only from lines the cart still holds.
    if (const std::optional<QString> refusal = co_await checkout->cartRefusal()) {
        if (checkout && checkout->isShown())
            TopNotification::error(checkout, *refusal);
        co_return;
    }
    if (!checkout || checkout->processing())
        co_return;
    const RailTexts texts = textsOf(rail);
    checkout->processing() = true;
    checkout->rebuild();
    QString failure;
    bool failed = false;
    try {
        const Money total = checkout->totalAmount() + checkout->shippingCost();
        const QString due = dueDateText(now().addSecs(48 * 3600));
        qDebug().noquote() << QStringLiteral("🏦 %1 transfer of %2 into account %3 (%4 lines)")
                                  .arg(methodName(rail).toUpper(), total.toPlainText(),
                                       logTail(rail == Rail::Sepa ? account.iban : account.accountNumber))
                                  .arg(checkout->cartLines().size());
        const RunPlan plan = planRun(*checkout, rail, account, due);
        const cart::CartLines lines = checkout->cartLines();
        QStringList ids;
        for (int i = 0; i < plan.requests.size(); ++i) {
            const QString key = lineKey(rail, i, lines.value(i));
            const CreatedOrders created = createdOn(checkout);
            if (created.contains(key)) {
                // Made by an earlier run that stopped later on: not ordered twice.
                ids.append(created.value(key));
                continue;
            }
            if (!plan.requests[i])
                throw ApiException(AppLocalizations::current().t(QStringLiteral("missing_address_for_item")).replace(QStringLiteral("{item}"), QString::number(i + 1)));
            qDebug().noquote() << QStringLiteral("📦 Creating transfer order %1 of %2").arg(i + 1).arg(plan.requests.size());
            const checkout::OrderRequest order = *plan.requests[i];
            const QString token = plan.token;
            // One key per line of this rail's press, kept for its retries: a lost reply is not a second order.
            const QByteArray requestKey = checkout::orderRequestKey(checkout->press(QStringLiteral("transfer:") + methodName(rail)).key, i, order);
            const std::optional<QString> orderId = co_await checkout::placeTransferOrder(order, token, requestKey);
            if (!orderId)
                throw NoOrderId();
            ids.append(*orderId);
            if (checkout) {
                CreatedOrders kept = createdOn(checkout);
                kept.insert(key, *orderId);
                checkout->sheetWidget()->setProperty(kCreatedProperty, QVariant::fromValue(kept));
            }
            qDebug().noquote() << "✅ Transfer order created: " + *orderId;
        }
        qDebug().noquote() << QStringLiteral("✅ %1 transfer orders created").arg(ids.size());
        if (checkout && checkout->isShown()) {
            showOrderSuccessDialog(checkout, rail, ids, account, total);
            co_await checkout->removePurchasedItemsFromCart();
            if (checkout && checkout->isShown()) {
                const std::function<void()> onOrderComplete = checkout->orderCompleteCallback();
                QPointer<QWidget> place(checkout->sheetWidget()->window());
                checkout->closeCheckout();
                if (onOrderComplete)
                    onOrderComplete();
                // A SEPA transfer is asked in the euros it is made in.
                const bool inEuros = rail == Rail::Sepa && account.eurPerUsd;
                const QString amount = (inEuros ? QStringLiteral("€") : QStringLiteral("$")) + account.amountDue(rail, total).toPlainText();
                TopNotification::success(place ? place.data() : nullptr,
                                         (AppLocalizations::current().*texts.success)(ids.size(), amount));
            }
        }
    } catch (const NoOrderId& e) {
        failed = true;
        qDebug().noquote() << QString::fromUtf8(texts.logPrefix) + printableFailure(e);
    } catch (const std::exception& e) {
        failed = true;
        failure = printableFailure(e);
        qDebug().noquote() << QString::fromUtf8(texts.logPrefix) + failure;
    }
    if (failed) {
        if (checkout && checkout->isShown()) {
            const int made = static_cast<int>(createdOn(checkout).size());
            QString message = orderFailureNotice(texts, failure);
            if (made > 0)
                message += QLatin1Char(' ') + AppLocalizations::of(checkout)
                                                  .t(QStringLiteral("orders_partly_created"))
                                                  .replace(QStringLiteral("{made}"), QString::number(made))
                                                  .replace(QStringLiteral("{total}"), QString::number(checkout->cartLines().size()));
            TopNotification::error(checkout, message);
        }
    }
    if (checkout && checkout->isShown()) {
        checkout->processing() = false;
        checkout->rebuild();
    }
}

}  // namespace bank_transfer
