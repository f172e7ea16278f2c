#include "local_auth/local_auth_plugin.h"

#include "engine/engine.h"

namespace {
const QString kChannel = QStringLiteral("granivo/local_auth");
}

void LocalAuthPluginRegisterWithRegistrar(engine::PluginRegistrar* registrar) {
    registrar->setMethodCallHandler(
        kChannel, [](const QString& method, const QVariant&) -> QCoro::Task<QVariant> {
            if (method == QLatin1String("isDeviceSupported") ||
                method == QLatin1String("deviceSupportsBiometrics"))
                co_return QVariant(false);
            if (method == QLatin1String("getAvailableBiometrics")) co_return QVariant(QVariantList{});
            if (method == QLatin1String("stopAuthentication")) co_return QVariant(false);
            if (method == QLatin1String("authenticate"))
                throw engine::ChannelError(
                    QStringLiteral("NotAvailable"),
                    QStringLiteral("Biometric authentication is not available on this device"));
            throw engine::ChannelError(
                QStringLiteral("unimplemented"),
                QStringLiteral("not implemented: %1 on channel %2").arg(method, kChannel));
        });
}
