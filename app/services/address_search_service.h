#pragma once

#include <chrono>

#include <QList>
#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

// One geocoding hit.
struct AddressSuggestion {
    double latitude = 0;
    double longitude = 0;
    // Both coordinates were given as numbers; a hit without them locates nothing.
    bool hasCoordinates = false;

    // From one Nominatim result: "lat" and "lon" read as decimal text; missing or unparsable → 0.
    static AddressSuggestion fromJson(const QVariantMap& result);
};

// Address suggestions from the public Nominatim search API.
class AddressSearchService {
public:
    AddressSearchService() = delete;

    static const QString defaultBaseUrl;   // the public Nominatim service
    static const QString userAgent;        // Nominatim's usage policy asks every client to name itself

    // As many hits as the service returns (it is asked for five); an empty list stands for no hit
    // and for every failure. Queries of two characters or fewer, or only blanks, send nothing.
    static QCoro::Task<QList<AddressSuggestion>> searchAddresses(QString query);

    // The same search, telling a failed search (no connection, time-out, a refusal or a reply
    // that cannot be read) apart from one that found nothing.
    struct Outcome {
        QList<AddressSuggestion> hits;
        bool failed = false;
    };
    static QCoro::Task<Outcome> search(QString query);
    static constexpr std::chrono::milliseconds timeout{10'000};

    static void setBaseUrlForTesting(const QString& baseUrl);   // empty: AppConfig::geocodingOrigin()
    static QString baseUrl();
};
