/*
 * Looks up address suggestions over HTTP and turns the JSON list into coordinates. search() does
 * the work: it filters short queries, sends the request, waits with a limit and checks status,
 * JSON form and entries in that order. searchAddresses() wraps it and drops the failure mark. The
 * network manager and the time-out scaling are shared with ApiService.
 */
#include "services/address_search_service.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>

#include "config/app_config.h"
#include "services/api_service.h"
#include "services/reply_wait.h"
#include "services/record_readers.h"

const QString AddressSearchService::defaultBaseUrl = QStringLiteral("https://nominatim.openstreetmap.org");
const QString AddressSearchService::userAgent = QStringLiteral("GranivoApp/1.0.0");

namespace {

QString& baseUrlOverride() {
    static QString url;
    return url;
}

// Goes through the text form, so a coordinate sent as "52.5" and one sent as a number are read
// alike. Missing or unparsable text gives none.
std::optional<double> coordinate(const QVariantMap& result, const QString& key) {
    const std::optional<QString> text = records::textOf(result.value(key));
    if (!text) return std::nullopt;
    bool ok = false;
    const double value = text->trimmed().toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

} // namespace

AddressSuggestion AddressSuggestion::fromJson(const QVariantMap& result) {
    const std::optional<double> lat = coordinate(result, QStringLiteral("lat"));
    const std::optional<double> lon = coordinate(result, QStringLiteral("lon"));
    // The flag separates a real position at 0, 0 from the zeros filled in for missing values. With
    // only "lat" readable, the latitude is kept, the longitude is 0 and hasCoordinates is false.
    return {lat.value_or(0), lon.value_or(0), lat.has_value() && lon.has_value()};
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
    const Outcome outcome = co_await search(std::move(query));
    co_return outcome.hits;
}

QCoro::Task<AddressSearchService::Outcome> AddressSearchService::search(QString query) {
    // A query that is too short is no failure: the outcome is empty with failed unset, and no
    // request is made.
    if (query.trimmed().isEmpty() || query.size() <= 2) co_return Outcome{};

    // The query is percent-encoded, so an "&" or "#" typed by the user stays part of the search
    // text instead of starting another parameter or a fragment. fromEncoded then takes these
    // escapes as they are.
    const QString target =
        baseUrl() + QStringLiteral("/search?q=") + ApiService::segment(query) +
        QStringLiteral("&format=json&limit=5&addressdetails=1&extratags=1&accept-language=en");
    QNetworkRequest request(QUrl::fromEncoded(target.toUtf8(), QUrl::TolerantMode));
    request.setRawHeader("User-Agent", userAgent.toUtf8());
    request.setRawHeader("Accept-Language", "en");

    qDebug().noquote() << "📤 Address search for" << query;
    QNetworkReply* reply = ApiService::networkAccessManager()->get(request);
    // A search that never answers must not hold the form.
    const bool finished = co_await ReplyWait(reply, ApiService::effectiveTimeout(timeout));
    if (!finished) {
        qDebug().noquote() << "❌ Address search timed out";
        // The search is given up for good here, so the transfer is stopped before the reply is
        // scheduled for deletion.
        reply->abort();
        reply->deleteLater();
        co_return Outcome{.hits = {}, .failed = true};
    }
    reply->deleteLater();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Without an HTTP answer the attribute is missing and toInt() gives 0, so a lost connection
    // ends in this branch as well.
    if (status != 200) {
        qDebug().noquote() << "❌ Address search failed:" << status << reply->errorString();
        co_return Outcome{.hits = {}, .failed = true};
    }
    QVariant parsed;
    QString error;
    if (!records::parseJson(reply->readAll(), &parsed, &error) ||
        parsed.typeId() != QMetaType::QVariantList) {
        qDebug().noquote() << "❌ Address search: the reply is not a list" << error;
        co_return Outcome{.hits = {}, .failed = true};
    }
    Outcome outcome;
    for (const QVariant& entry : parsed.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap) {
            qDebug().noquote() << "❌ Address search: a result is not an object";
            // One entry that is no object fails the whole search; hits gathered before it are
            // discarded rather than returned as a partial list.
            co_return Outcome{.hits = {}, .failed = true};
        }
        outcome.hits.append(AddressSuggestion::fromJson(entry.toMap()));
    }
    qDebug().noquote() << "📥 Address search:" << outcome.hits.size() << "results";
    co_return outcome;
}
