/*
 * Turns typed calls into messages on named platform channels: arguments go into a string-keyed
 * map, the reply is awaited as a QVariant and then reduced to a bool or an optional text. The
 * functions share no state, since each call makes its own channel object. A null reply reads as
 * false, or as no file chosen.
 */
#include "services/native_calls.h"

#include <QVariantMap>

#include "engine/method_channel.h"

namespace native {

QCoro::Task<std::optional<QString>> pickFile(QStringList extensions) {
    const QVariantMap args{{QStringLiteral("acceptedExtensions"), extensions}};
    const engine::MethodChannel channel(QStringLiteral("granivo/file_selector"));
    const QVariant path = co_await channel.invokeMethod(QStringLiteral("openFile"), args);
    // A null reply and an empty path are folded into one result, so a caller that gets a path
    // knows it is not empty.
    if (path.isNull() || path.toString().isEmpty())
        co_return std::nullopt;
    co_return path.toString();
}

QCoro::Task<bool> authenticate(QString reason) {
    const QVariantMap args{{QStringLiteral("localizedReason"), reason},
                           {QStringLiteral("biometricOnly"), true},
                           {QStringLiteral("useErrorDialogs"), true},
                           {QStringLiteral("stickyAuth"), true},
                           {QStringLiteral("sensitiveTransaction"), true}};
    const engine::MethodChannel channel(QStringLiteral("granivo/local_auth"));
    co_return (co_await channel.invokeMethod(QStringLiteral("authenticate"), QVariant(args))).toBool();
}

QCoro::Task<bool> biometricsEnrolled() {
    const engine::MethodChannel channel(QStringLiteral("granivo/local_auth"));
    const bool supported = (co_await channel.invokeMethod(QStringLiteral("isDeviceSupported"))).toBool();
    const QVariant enrolled = co_await channel.invokeMethod(QStringLiteral("getAvailableBiometrics"));
    // Both questions are asked even when the first is answered with no. A null or empty list
    // counts as nothing enrolled.
    co_return supported && !enrolled.toList().isEmpty();
}

QCoro::Task<bool> canLaunch(QString url) {
    const QVariantMap args{{QStringLiteral("url"), url}};
    const engine::MethodChannel launcher(QStringLiteral("granivo/url_launcher"));
    co_return (co_await launcher.invokeMethod(QStringLiteral("canLaunch"), QVariant(args))).toBool();
}

QCoro::Task<bool> launch(QString url, LaunchMode mode) {
    // InAppBrowserView is the one mode tested for; a further value added to LaunchMode would go
    // out as externalApplication until it gets its own branch.
    const QVariantMap args{{QStringLiteral("url"), url},
                           {QStringLiteral("mode"), mode == LaunchMode::InAppBrowserView
                                                        ? QStringLiteral("inAppBrowserView")
                                                        : QStringLiteral("externalApplication")}};
    const engine::MethodChannel launcher(QStringLiteral("granivo/url_launcher"));
    co_return (co_await launcher.invokeMethod(QStringLiteral("launch"), QVariant(args))).toBool();
}

}  // namespace native
