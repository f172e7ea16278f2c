/*
 * Builds the checkout's two money requests, a wallet charge and a refund, and hands each to
 * ApiService::requestR, whose decoded map goes back to the caller unchanged. The payment reference
 * links them: the one sent with a charge is later enough to choose the refund route.
 */
#include "checkout/values/payment_requests.h"

#include <QDebug>

#include "services/api_service.h"

namespace checkout {

// The arguments come by value so that the coroutine keeps its own copies while it is suspended.
QCoro::Task<QVariantMap> payFromWalletWithReference(Money amount, QString reference) {
    const QVariantMap body{{QStringLiteral("amount"), amount.toVariant()},
                           {QStringLiteral("description"), QStringLiteral("Granivo checkout payment")},
                           {QStringLiteral("reference_type"), QStringLiteral("order_checkout")},
                           {QStringLiteral("reference_id"), reference}};
    qDebug().noquote() << "💰 Paying" << amount.toPlainText() << "from the wallet";
    ApiRequest request{.verb = "POST", .path = QStringLiteral("/wallet/pay"), .auth = ApiAuth::Required, .body = body};
    co_return co_await ApiService::requestR(std::move(request), QStringLiteral("❌ Error paying from wallet: "));
}

QCoro::Task<QVariantMap> refundCheckoutPayment(QString reference, QString token) {
    // This one test picks path, auth mode and body key together: "wallet_17" goes to
    // /wallet/refund as reference_id, any other text to /stripe/refund as payment_intent_id.
    const bool wallet = reference.startsWith(QLatin1String("wallet_"));
    ApiRequest request{.verb = "POST",
                       .path = wallet ? QStringLiteral("/wallet/refund") : QStringLiteral("/stripe/refund"),
                       .auth = wallet ? ApiAuth::Required : ApiAuth::Given,
                       .token = token,
                       .body = QVariantMap{{wallet ? QStringLiteral("reference_id") : QStringLiteral("payment_intent_id"), reference}},
                       .timeout = api_timeouts::short10s};
    qDebug().noquote() << "↩️ Refunding what the checkout payment holds beyond its orders";
    co_return co_await ApiService::requestR(std::move(request), QStringLiteral("❌ Error refunding the checkout payment: "));
}

}  // namespace checkout
