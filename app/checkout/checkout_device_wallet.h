#pragma once

// The card-payment provider's payment sheet, reached through the "granivo/stripe_payment_sheet"
// engine channel. The desktop build has no native handler behind the channel, so every call
// fails with the channel's "not implemented" error; a handler registered on the channel (a
// plug-in, or a test) takes the calls.

#include <stdexcept>

#include <QString>

#include <QCoro/QCoroTask>

#include "services/payment_requests.h"

// A failure the provider itself reports (the buyer cancelled, the payment was refused), with
// the provider's localised message. Any other failure (no sheet on this platform, not set up)
// is thrown as it comes.
class PaymentSheetProviderError : public std::runtime_error {
public:
    explicit PaymentSheetProviderError(QString localizedMessage);
    const QString& localizedMessage() const { return m_message; }

private:
    QString m_message;
};

class DevicePaymentSheet {
public:
    static const QString channelName;   // "granivo/stripe_payment_sheet"
    // Error code with which a handler reports a provider failure; its message is the provider's.
    static const QString providerErrorCode;   // "StripeException"

    using Settings = checkout::DeviceSheetSettings;

    // Whether the provider's sheet can take a payment here: asks the channel; no handler (as on
    // this desktop build), a refusal or an explicit false mean no.
    static QCoro::Task<bool> isAvailable();
    static QCoro::Task<void> initPaymentSheet(Settings settings);
    static QCoro::Task<void> presentPaymentSheet();
};
