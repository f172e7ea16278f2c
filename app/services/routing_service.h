#pragma once

#include <optional>
#include <utility>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include "drivers/values/driver_geodesy.h"
#include "services/address_parts.h"

// Road routing (OSRM route service), delivery geocoding (Nominatim search) and XYZ map tiles.
// No authentication; every request names the client in its User-Agent. Nothing is cached here.
namespace routing {

using geodesy::LatLng;

inline constexpr const char* kRoutingUserAgent = "GranivoApp/1.0";
inline constexpr const char* kOrderGeocodeUserAgent = "GranivoApp/1.0";
inline constexpr const char* kLiveGeocodeUserAgent = "granivo-app/1.0 (delivery geocode)";
inline constexpr const char* kTileUserAgent = "GranivoTileMap/1.0 (com.granivo.app)";

// The origins in use: the run-time settings of AppConfig unless a test has set its own.
struct Endpoints {
    static QString routingOrigin();     // e.g. "https://router.project-osrm.org"
    static QString geocodingOrigin();   // e.g. "https://nominatim.openstreetmap.org"
    static QString tileOrigin();        // may hold "{s}" for the subdomains a–d
    // Tests point the services at a loopback server (empty: the setting of AppConfig).
    static void setRoutingOriginForTesting(const QString& origin);
    static void setGeocodingOriginForTesting(const QString& origin);
    static void setTileOriginForTesting(const QString& origin);
    // Scales the time limits and the tile retry waits (1 in the product).
    static void setTimeScaleForTesting(double factor);
    static double timeScale();
};

// A road route between two points; points are never empty.
struct RouteSegment {
    QList<LatLng> points;
    double distanceKm = 0;
    double durationMin = 0;
    // No road was found (service unreachable, refused, unreadable, or a point unusable): the
    // figures are the straight-line estimate and must not be kept as a road leg.
    bool straightLine = false;
    // "points" (list of {lat, lng}), "distanceKm", "durationMin", "straightLine"
    QVariantMap toMap() const;
};

// Straight line (whole km) at 55 km/h, from a to b; marked as such.
RouteSegment straightLineSegment(LatLng a, LatLng b);
// Shortest text that reads back as the same double; whole numbers with ".0", tiny ones in exponent form.
QString coordinateText(double value);
QUrl routeUrl(LatLng a, LatLng b);
// Never fails: every failure gives the straight-line segment.
QCoro::Task<RouteSegment> fetchRouteSegmentPreview(LatLng a, LatLng b);
// "—", "N min", "Hh", "Hh Mm".
QString formatRouteDuration(std::optional<double> minutes);

// ---- geocoding ----
AddressParts addressPartsFrom(const QVariantMap& address);
enum class StructuredOrder { OrderSheet, LiveSheet };
// The ordered pairs of a structured query (format, limit, addressdetails and the non-empty keys).
QList<std::pair<QString, QString>> structuredQuery(const AddressParts& parts, StructuredOrder order);
QString freeTextQuery(const AddressParts& parts);
// Query text with values form-encoded (a space becomes "+").
QByteArray encodeQuery(const QList<std::pair<QString, QString>>& pairs);

// The order sheet's geocoder over its merged delivery address map: structured query, then free
// text; none on any failure (a failed structured query does not go on to the free text).
QCoro::Task<std::optional<LatLng>> geocodeDeliveryCoordinates(AddressParts deliveryAddress);
// The delivery point a map shows: the saved address's, else the order's own when it is not the
// default point, else the geocoder's, else the order's own.
QCoro::Task<LatLng> resolveDeliveryCoordinatesForMap(std::optional<LatLng> fromSavedAddresses, LatLng orderOwn,
                                                     AddressParts deliveryAddress);

// The live location sheet's geocoder over the order's `address` only (its parts are read with the
// order's record).
AddressParts extractDeliveryAddressParts(const QVariantMap& order);
QCoro::Task<std::pair<std::optional<double>, std::optional<double>>> geocodeDeliveryCoords(AddressParts parts);

// ---- tiles ----
// XYZ tile URL of the light or dark style; "@2x" for a device pixel ratio above 1.
QUrl tileUrl(bool dark, int z, int x, int y, double devicePixelRatio);
// The tile's bytes; empty when it cannot be loaded. A 503 is asked again up to three times;
// a server that does not answer within the time limit counts as unreachable.
struct TileResult {
    QByteArray bytes;
    bool unreachable = false;   // no HTTP answer at all (no connection, time-out)
};
QCoro::Task<TileResult> fetchTileResult(QUrl url);
QCoro::Task<QByteArray> fetchTile(QUrl url);
// Time limits of the requests (before a test's time scale).
inline constexpr int kRouteTimeoutMs = 20000;
inline constexpr int kOrderGeocodeTimeoutMs = 15000;
inline constexpr int kLiveGeocodeTimeoutMs = 15000;
inline constexpr int kTileTimeoutMs = 15000;

} // namespace routing
