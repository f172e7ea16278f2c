/*
 * Reads the replies to the checkout's requests into small records and sends the wallet charge and
 * the refund. The coroutines await an ApiService call and hand its reply to the matching reader.
 * Readers of replies with a success flag test it first and then fill either the result or the
 * message, so a caller has to look at succeeded before using the rest. A missing payment reference
 * or order id is raised as an ApiException. Nothing is kept here between calls.
 */
#include "services/payment_requests.h"

#include <QDebug>

#include "services/checkout_values.h"
#include "services/api_service.h"
#include "services/record_readers.h"

namespace checkout {

namespace {
// A reply value that must be text.
QString requiredText(const std::optional<QString>& value, const QString& key) {
    // Absence is what throws; an empty string counts as a value and is returned. The key becomes
    // part of the failure's text, so a missing orderId reads "orderId not received from server",
    // which own_failure_texts.cpp looks up word for word.
    if (!value)
        throw ApiException(key + QStringLiteral(" not received from server"));
    return *value;
}

// Takes no conversions: an id sent as the number 42 is treated like a missing one, and
// createdOrderIdOf would then throw. A missing key gives an invalid QVariant, which fails the type
// check too.
std::optional<QString> textValue(const QVariantMap& reply, const QString& key) {
    const QVariant v = reply.value(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}
}  // namespace

// A missing reference does not fail here. It surfaces when reference() is called, so a caller that
// needs just the client secret can read the reply without one.
PaymentCharge PaymentCharge::read(const QVariantMap& reply) {
    PaymentCharge c;
    c.paymentIntentId = textValue(reply, QStringLiteral("payment_intent_id"));
    c.clientSecret = textValue(reply, QStringLiteral("client_secret"));
    if (c.clientSecret && c.clientSecret->isEmpty())
        c.clientSecret.reset();
    return c;
}

QString PaymentCharge::reference() const { return requiredText(paymentIntentId, QStringLiteral("payment_intent_id")); }

WalletCharge WalletCharge::read(const QVariantMap& reply) {
    WalletCharge c;
    c.succeeded = isTrue(reply.value(QStringLiteral("success")));
    if (!c.succeeded)
        c.message = records::text(reply, {QStringLiteral("message"), QStringLiteral("error")}, QStringLiteral("Wallet payment failed"));
    return c;
}

Refund Refund::read(const QVariantMap& reply) {
    Refund r;
    r.succeeded = isTrue(reply.value(QStringLiteral("success")));
    // A refund that did not succeed leaves amount at its default, so amount says something only
    // together with succeeded.
    if (r.succeeded)
        r.amount = Money::read(reply.value(QStringLiteral("amount")));
    else
        r.message = records::text(reply, {QStringLiteral("message")});
    return r;
}

// None means that the balance is unknown, which is not the same as an empty wallet. Callers have
// to keep the two apart.
std::optional<Money> walletBalanceOf(const QVariantMap& reply) {
    if (!isTrue(reply.value(QStringLiteral("success"))))
        return std::nullopt;
    return Money::fromValue(records::map(reply, {QStringLiteral("wallet")}).value(QStringLiteral("balance")));
}

QCoro::Task<std::optional<Money>> fetchWalletBalance() {
    co_return walletBalanceOf(co_await ApiService::getWallet());
}

QString createdOrderIdOf(const QVariantMap& reply) {
    return requiredText(textValue(reply, QStringLiteral("orderId")), QStringLiteral("orderId"));
}

Outcome Outcome::read(const QVariantMap& reply) {
    Outcome o;
    o.succeeded = isTrue(reply.value(QStringLiteral("success")));
    if (!o.succeeded)
        o.message = records::text(reply, {QStringLiteral("message")});
    return o;
}

ApprovalOrder ApprovalOrder::read(const QVariantMap& reply) {
    ApprovalOrder o;
    o.succeeded = isTrue(reply.value(QStringLiteral("success")));
    // Leaves before the ids are read, so a refused order has no id even if the reply carries one.
    if (!o.succeeded)
        return o;
    o.id = records::optText(records::map(reply, {QStringLiteral("order")}), {QStringLiteral("id")});
    // The top-level orderId is consulted when order.id gave nothing. Both can be missing, so
    // succeeded may be true while id is none.
    if (!o.id)
        o.id = records::optText(reply, {QStringLiteral("orderId")});
    return o;
}

CheckoutGroups CheckoutGroups::read(const QVariantMap& reply) {
    CheckoutGroups g;
    g.succeeded = isTrue(reply.value(QStringLiteral("success")));
    if (!g.succeeded) {
        g.message = records::text(reply, {QStringLiteral("message")});
        return g;
    }
    // A failure to read the groups is stored instead of raised, so the rest of the checkout can go
    // on. succeeded stays true in that case, and the caller learns of the failure when it asks for
    // groups().
    try {
        // The list is assigned after the whole reply has been read, so a failure halfway leaves
        // m_groups empty rather than partly filled.
        g.m_groups = profile::GroupsReply::read(reply).groups;
    } catch (const std::exception&) {
        g.unreadable = std::current_exception();
    }
    return g;
}

// Raises the stored failure again at each call. After a reply that did not succeed nothing is
// stored and the list is empty, which looks the same as a buyer without groups; check succeeded
// first. The reference points into this record and must not outlive it.
const QList<profile::Group>& CheckoutGroups::groups() const {
    if (unreadable)
        std::rethrow_exception(unreadable);
    return m_groups;
}

QVariantMap DeviceSheetSettings::arguments() const {
    QVariantMap args{{QStringLiteral("paymentIntentClientSecret"), clientSecret},
                     {QStringLiteral("merchantDisplayName"), merchantDisplayName},
                     {QStringLiteral("customFlow"), customFlow},
                     {QStringLiteral("allowsDelayedPaymentMethods"), allowsDelayedPaymentMethods}};
    // The entry for a device wallet is present just when its flag is set; a switched-off one is
    // left out of the map rather than sent as false.
    if (googlePay)
        args.insert(QStringLiteral("googlePay"), QVariantMap{{QStringLiteral("merchantCountryCode"), QStringLiteral("US")},
                                                             {QStringLiteral("currencyCode"), QStringLiteral("USD")},
                                                             {QStringLiteral("testEnv"), true}});
    if (applePay)
        args.insert(QStringLiteral("applePay"), QVariantMap{{QStringLiteral("merchantCountryCode"), QStringLiteral("US")}});
    return args;
}

QCoro::Task<QList<SavedPayment>> fetchSavedPayments() {
    co_return SavedPayment::readAll(co_await ApiService::getUserPaymentMethods());
}

QCoro::Task<QList<SavedPayment>> fetchSavedCards(QString token) {
    co_return SavedPayment::readAll(co_await ApiService::getSavedCards(std::move(token)));
}

QCoro::Task<QString> fetchDefaultPayment() { co_return defaultPaymentOf(co_await ApiService::getPaymentDefaults()); }

QCoro::Task<std::optional<LineProduct>> fetchLineProduct(qint64 productId) {
    co_return LineProduct::readReply(co_await ApiService::getProduct(productId));
}

QCoro::Task<CheckoutGroups> fetchCheckoutGroups() { co_return CheckoutGroups::read(co_await ApiService::getGroups()); }

QCoro::Task<Outcome> closeOrder(qint64 orderId) { co_return Outcome::read(co_await ApiService::closeOrder(orderId)); }

// Both parameters are taken by value so that they live in the coroutine's frame while the request
// is under way; references could dangle once the caller has moved on.
QCoro::Task<WalletCharge> payFromWalletWithReference(Money amount, QString reference) {
    const QVariantMap body{{QStringLiteral("amount"), amount.toVariant()},
                           {QStringLiteral("description"), QStringLiteral("Granivo checkout payment")},
                           {QStringLiteral("reference_type"), QStringLiteral("order_checkout")},
                           {QStringLiteral("reference_id"), reference}};
    qDebug().noquote() << "💰 Paying" << amount.toPlainText() << "from the wallet";
    ApiRequest request{.verb = "POST", .path = QStringLiteral("/wallet/pay"), .auth = ApiAuth::Required, .body = body};
    co_return WalletCharge::read(co_await ApiService::requestR(std::move(request), QStringLiteral("❌ Error paying from wallet: ")));
}

QCoro::Task<Refund> refundCheckoutPayment(QString reference, QString token) {
    // This one test picks the path, the kind of authorisation and the name of the id field, and
    // the three must agree. "wallet_17" goes to /wallet/refund as reference_id, "pi_17" to
    // /stripe/refund as payment_intent_id. The prefix is case-sensitive, and a reference without
    // it is treated as a payment intent.
    const bool wallet = reference.startsWith(QLatin1String("wallet_"));
    // The body carries the reference and no amount, so how much goes back is settled by the server
    // and reported in the Refund.
    ApiRequest request{.verb = "POST",
                       .path = wallet ? QStringLiteral("/wallet/refund") : QStringLiteral("/stripe/refund"),
                       .auth = wallet ? ApiAuth::Required : ApiAuth::Given,
                       .token = token,
                       .body = QVariantMap{{wallet ? QStringLiteral("reference_id") : QStringLiteral("payment_intent_id"), reference}},
                       .timeout = api_timeouts::short10s};
    qDebug().noquote() << "↩️ Refunding what the checkout payment holds beyond its orders";
    co_return Refund::read(co_await ApiService::requestR(std::move(request), QStringLiteral("❌ Error refunding the checkout payment: ")));
}

}  // namespace checkout
