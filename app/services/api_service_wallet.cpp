// Wallet endpoints: balance and entries, top-up, paying a checkout, card transactions.
#include "services/api_service.h"

#include <QDebug>

#include "services/record_readers.h"

namespace {

// Reads the wallet and its card transactions and moves money into and out of it. The four requests
// first await requireHeldToken, so a missing token reaches the caller as an ApiException. After
// that they differ: the two reads catch their failures and return an error map or an empty list,
// while the two payments leave the outcome to requestR, with a log prefix and an idempotency key
// of their own.
const QString kNotAuthenticated = QStringLiteral("Not authenticated");

// Every wallet row fails loudly without a token, outside its own failure handling.
QCoro::Task<void> requireHeldToken()
{
    const std::optional<QString> token = co_await ApiService::getToken();
    if (!token) {
        qDebug().noquote() << "❌ Wallet:" << kNotAuthenticated;
        throw ApiException(kNotAuthenticated);
    }
}

}  // namespace

QCoro::Task<QVariantMap> ApiService::getWallet()
{
    // Stays outside the try: inside it, the catch below would turn the missing token into an
    // ordinary error map.
    co_await requireHeldToken();
    try {
        ApiRequest request{.verb = "GET", .path = QStringLiteral("/wallet"), .auth = ApiAuth::Required};
        const ApiReply reply = co_await send(std::move(request));
        // The status is logged but not tested here, so the caller has to judge the result by the
        // body's own members.
        QVariantMap body = reply.jsonObject();
        qDebug().noquote() << "💰 Wallet: status" << reply.status << "- entries:"
                           << records::list(body, {QStringLiteral("transactions")}).size();
        co_return body;
    } catch (const std::exception& e) {
        const QString text = printableFailure(e);
        qDebug().noquote() << "❌ Error loading wallet: " + text;
        co_return QVariantMap{{QStringLiteral("success"), false}, {QStringLiteral("error"), text}};
    }
}

QCoro::Task<QVariantMap> ApiService::topUpWallet(std::optional<QString> paymentMethodId, Money amount)
{
    co_await requireHeldToken();
    QVariantMap body{{QStringLiteral("amount"), amount.toVariant()}};
    if (paymentMethodId)
        body.insert(QStringLiteral("paymentMethodId"), *paymentMethodId);
    qDebug().noquote() << "💰 Wallet top-up of" << amount.toPlainText() << (paymentMethodId ? "from a saved method" : "");
    // The key is made inside the call, so a caller that invokes this again sends another key and
    // not a repeat of the first.
    ApiRequest request{.verb = "POST", .path = QStringLiteral("/wallet/topup"), .auth = ApiAuth::Required,
                       .body = body, .idempotencyKey = newIdempotencyKey()};
    co_return co_await requestR(std::move(request), QStringLiteral("❌ Error topping up wallet: "));
}

QCoro::Task<QVariantMap> ApiService::payFromWallet(Money amount)
{
    co_await requireHeldToken();
    // reference_id is sent as an explicit null, so the member is present in the body though no
    // order is named.
    QVariantMap body{{QStringLiteral("amount"), amount.toVariant()},
                     {QStringLiteral("description"), QStringLiteral("Granivo checkout payment")},
                     {QStringLiteral("reference_type"), QStringLiteral("order_checkout")},
                     {QStringLiteral("reference_id"), QVariant::fromValue(nullptr)}};
    qDebug().noquote() << "💰 Paying" << amount.toPlainText() << "from the wallet";
    ApiRequest request{.verb = "POST", .path = QStringLiteral("/wallet/pay"), .auth = ApiAuth::Required,
                       .body = body, .idempotencyKey = newIdempotencyKey()};
    co_return co_await requestR(std::move(request), QStringLiteral("❌ Error paying from wallet: "));
}

QCoro::Task<QVariantList> ApiService::getTransactions()
{
    co_await requireHeldToken();
    try {
        ApiRequest request{.verb = "GET", .path = QStringLiteral("/stripe/transactions"), .auth = ApiAuth::Required};
        const ApiReply reply = co_await send(std::move(request));
        // Another status, a missing or null member, a value that is no list and an exception all
        // give the same empty list; the caller cannot tell them from a history without entries.
        if (reply.status != 200)
            co_return QVariantList{};
        const QVariantMap body = reply.jsonObject();
        const QVariant entries = body.value(QStringLiteral("transactions"));
        if (records::isNull(entries))
            co_return QVariantList{};
        if (entries.typeId() != QMetaType::QVariantList)
            co_return QVariantList{};
        co_return entries.toList();
    } catch (const std::exception&) {
        // An unreadable history is shown as an empty one.
    }
    co_return QVariantList{};
}
