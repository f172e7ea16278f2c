/*
 * Sends the payment sheet's requests over one named engine channel, turning an error that carries
 * the provider's code into PaymentSheetProviderError and passing other failures on, except in the
 * availability query, which answers false instead.
 */
#include "checkout/checkout_device_wallet.h"

#include "engine/method_channel.h"

// The base class is initialised before m_message, so the text is copied into runtime_error before
// the move empties the parameter.
PaymentSheetProviderError::PaymentSheetProviderError(QString localizedMessage)
    : std::runtime_error(localizedMessage.toStdString()), m_message(std::move(localizedMessage)) {}

const QString DevicePaymentSheet::channelName = QStringLiteral("granivo/stripe_payment_sheet");
const QString DevicePaymentSheet::providerErrorCode = QStringLiteral("StripeException");

namespace {
QCoro::Task<void> call(QString method, QVariant arguments) {
    try {
        co_await engine::MethodChannel(DevicePaymentSheet::channelName).invokeMethod(method, arguments);
    } catch (const engine::ChannelError& e) {
        if (e.code() == DevicePaymentSheet::providerErrorCode)
            throw PaymentSheetProviderError(e.message());
        throw;
    }
}
}  // namespace

QCoro::Task<bool> DevicePaymentSheet::isAvailable() {
    try {
        const QVariant reply = co_await engine::MethodChannel(channelName)
                                   .invokeMethod(QStringLiteral("isPlatformPaySupported"), QVariant());
        // Only a boolean false means no: an empty reply or one of another type still counts as
        // available.
        co_return !(reply.typeId() == QMetaType::Bool && !reply.toBool());
    } catch (const std::exception&) {
        co_return false;
    }
}

QCoro::Task<void> DevicePaymentSheet::initPaymentSheet(Settings settings) {
    co_await call(QStringLiteral("initPaymentSheet"), settings.arguments());
}

QCoro::Task<void> DevicePaymentSheet::presentPaymentSheet() {
    co_await call(QStringLiteral("presentPaymentSheet"), QVariant());
}
