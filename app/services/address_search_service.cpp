#include "services/address_search_service.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>

#include "config/app_config.h"
#include "services/api_service.h"
#include "services/record_readers.h"

const QString AddressSearchService::defaultBaseUrl = QStringLiteral("https://nominatim.openstreetmap.org");
const QString AddressSearchService::userAgent = QStringLiteral("GranivoApp/1.0.0");

namespace {

QString& baseUrlOverride() {
    static QString url;
    return url;
}

double coordinate(const QVariantMap& result, const QString& key) {
    const std::optional<QString> text = records::textOf(result.value(key));
    if (!text) return 0;
    bool ok = false;
    const double value = text->trimmed().toDouble(&ok);
    return ok ? value : 0;
}

} // namespace

AddressSuggestion AddressSuggestion::fromJson(const QVariantMap& result) {
    return {coordinate(result, QStringLiteral("lat")), coordinate(result, QStringLiteral("lon"))};
}

void AddressSearchService::setBaseUrlForTesting(const QString& baseUrl) {
    baseUrlOverride() = baseUrl;
}

QString AddressSearchService::baseUrl() {
    // The geocoding service of the running program (the sandbox's stand-in on a machine
    // without the public one).
    return baseUrlOverride().isEmpty() ? AppConfig::geocodingOrigin() : baseUrlOverride();
}

QCoro::Task<QList<AddressSuggestion>> AddressSearchService::searchAddresses(QString query) {
    if (query.trimmed().isEmpty() || query.size() <= 2) co_return QList<AddressSuggestion>{};

    const QString target =
        baseUrl() + QStringLiteral("/search?q=") + ApiService::segment(query) +
        QStringLiteral("&format=json&limit=5&addressdetails=1&extratags=1&accept-language=en");
    QNetworkRequest request(QUrl::fromEncoded(target.toUtf8(), QUrl::TolerantMode));
    request.setRawHeader("User-Agent", userAgent.toUtf8());
    request.setRawHeader("Accept-Language", "en");

    qDebug().noquote() << "📤 Address search for" << query;
    QNetworkReply* reply = ApiService::networkAccessManager()->get(request);
    co_await qCoro(reply).waitForFinished();
    reply->deleteLater();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        qDebug().noquote() << "❌ Address search failed:" << status << reply->errorString();
        co_return QList<AddressSuggestion>{};
    }
    QVariant parsed;
    QString error;
    if (!records::parseJson(reply->readAll(), &parsed, &error) ||
        parsed.typeId() != QMetaType::QVariantList) {
        qDebug().noquote() << "❌ Address search: the reply is not a list" << error;
        co_return QList<AddressSuggestion>{};
    }
    QList<AddressSuggestion> suggestions;
    for (const QVariant& entry : parsed.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap) {
            qDebug().noquote() << "❌ Address search: a result is not an object";
            co_return QList<AddressSuggestion>{};
        }
        suggestions.append(AddressSuggestion::fromJson(entry.toMap()));
    }
    qDebug().noquote() << "📥 Address search:" << suggestions.size() << "results";
    co_return suggestions;
}
