/*
 * Answers "canLaunch" and "launch" on its channel with a bool. Both calls take their link from the
 * arguments in the same way and apply the same test, so a link reaches the desktop only if
 * "canLaunch" would also answer true.
 */
#include "url_launcher/url_launcher_plugin.h"

#include "engine/desktop_open.h"
#include "engine/engine.h"

#include <QDebug>
#include <QUrl>

namespace {
const QString kChannel = QStringLiteral("granivo/url_launcher");

// Takes the link as a bare string or as the "url" entry of a map. Anything else gives an empty
// text, whose QUrl is invalid and so is refused.
QUrl urlOf(const QVariant& arguments) {
    const QString text = arguments.typeId() == QMetaType::QString
                             ? arguments.toString()
                             : arguments.toMap().value(QStringLiteral("url")).toString();
    return QUrl(text.trimmed(), QUrl::StrictMode);
}
} // namespace

bool UrlLauncherIsLaunchable(const QUrl& url) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return !url.host().isEmpty();
    return scheme == QLatin1String("mailto") && !url.path().isEmpty();
}

void UrlLauncherPluginRegisterWithRegistrar(engine::PluginRegistrar* registrar) {
    registrar->setMethodCallHandler(
        kChannel, [](const QString& method, const QVariant& args) -> QCoro::Task<QVariant> {
            const QUrl url = urlOf(args);
            if (method == QLatin1String("canLaunch")) co_return QVariant(UrlLauncherIsLaunchable(url));
            if (method == QLatin1String("launch")) {
                if (!UrlLauncherIsLaunchable(url)) {
                    qWarning() << "url_launcher: refused a link of scheme" << url.scheme();
                    co_return QVariant(false);
                }
                // Launched only when a program took the link: an opener that found none is no launch.
                QCoro::Task<engine::DesktopOpen> opening = engine::openWithDesktop(url);
                co_return QVariant(co_await std::move(opening) == engine::DesktopOpen::Opened);
            }
            throw engine::ChannelError(
                QStringLiteral("unimplemented"),
                QStringLiteral("not implemented: %1 on channel %2").arg(method, kChannel));
        });
}
