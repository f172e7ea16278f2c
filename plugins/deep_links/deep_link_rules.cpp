#include "deep_links/deep_links_plugin.h"

#include <QUrl>

// What the program takes as a link: apart from the plug-in's sockets and channels, so that it can
// be checked (and fuzzed) with Qt Core alone.

QString DeepLinksRefusal(const QString& text) {
    if (text.isEmpty()) return QStringLiteral("the link is empty");
    if (text.toUtf8().size() > DeepLinksMaxBytes)
        return QStringLiteral("the link is longer than %1 bytes").arg(DeepLinksMaxBytes);
    for (QChar c : text)
        if (c.category() == QChar::Other_Control) return QStringLiteral("the link holds a control character");
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) return QStringLiteral("the link is not a valid address");
    if (url.scheme().compare(QLatin1String("granivo"), Qt::CaseInsensitive) != 0)
        return QStringLiteral("the link is not a granivo link");
    // The program answers sign-in callbacks only.
    const QString host = url.host().toLower();
    if (host != QLatin1String("auth-callback") && host != QLatin1String("auth"))
        return QStringLiteral("the link names no part of Granivo (%1)").arg(host.isEmpty() ? QStringLiteral("no host") : host);
    return {};
}

bool DeepLinksIsAcceptedLink(const QString& text) { return DeepLinksRefusal(text).isEmpty(); }

std::optional<QString> DeepLinksFindLinkAttempt(const QStringList& arguments) {
    for (const QString& a : arguments)
        if (a.startsWith(QLatin1String("granivo:"), Qt::CaseInsensitive)) return a;
    return std::nullopt;
}

std::optional<QString> DeepLinksFindLink(const QStringList& arguments) {
    for (const QString& a : arguments)
        if (DeepLinksIsAcceptedLink(a)) return a;
    return std::nullopt;
}

