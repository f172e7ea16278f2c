// libFuzzer target: the links the program takes from its command line and from a second start
// (DeepLinksRefusal), then what the sign-in does with an accepted callback link: its query, the
// Base64 or percent-encoded data in it, and the JSON that holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtGlobal>

#include <QByteArray>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

#include "deep_links/deep_links_plugin.h"
#include "services/record_readers.h"

// The readers log what they refuse; millions of runs would only fill the screen.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString refusal = DeepLinksRefusal(text);
    if (DeepLinksIsAcceptedLink(text) != refusal.isEmpty()) std::abort();
    (void)DeepLinksFindLink({QStringLiteral("--flag"), text});
    if (!refusal.isEmpty()) return 0;
    if (text.toUtf8().size() > DeepLinksMaxBytes) std::abort();
    const QUrl url(text);
    if (url.scheme().compare(QLatin1String("granivo"), Qt::CaseInsensitive) != 0) std::abort();
    const QUrlQuery query(url);
    const QString value = query.queryItemValue(QStringLiteral("data"), QUrl::FullyDecoded);
    QVariant parsed;
    if (const auto bytes = QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors))
        records::parseJson(*bytes, &parsed, nullptr);
    records::parseJson(QUrl::fromPercentEncoding(value.toUtf8()).toUtf8(), &parsed, nullptr);
    return 0;
}
