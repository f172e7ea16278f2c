#pragma once

#include <QString>

// Where the backend and the map services are.
//
// The backend URL is fixed when the application is built (CMake cache variable GRANIVO_API_URL).
// The three map services (road routing: an OSRM route API; geocoding: a Nominatim search API;
// raster map tiles: an XYZ server) are run-time settings: their defaults come from the build
// (the public servers in a release, the local sandbox in the dev preset), and the environment
// variables GRANIVO_ROUTING_ORIGIN, GRANIVO_GEOCODING_ORIGIN and GRANIVO_TILE_ORIGIN, or the
// setters below, move them while the program runs, so a machine without the public servers
// (offline, behind a firewall) can still show maps.
class AppConfig {
public:
    AppConfig() = delete;

    // The backend's origin followed by "/api", without a trailing "/": every path appended to it
    // begins with "/".
    static const QString apiUrl;

    // Origins without a trailing "/"; the service's own paths ("/route/v1/driving/…", "/search",
    // "/<style>/{z}/{x}/{y}.png") are appended. The tile origin may hold "{s}", which stands for
    // one of the subdomains a–d.
    static QString routingOrigin();
    static QString geocodingOrigin();
    static QString tileOrigin();
    // The credit line a map shows for the tiles of the tile origin in use.
    static QString tileAttribution();

    // An empty value goes back to the default. A value that is neither an https:// origin nor a
    // plain http:// one on the loopback host is refused (false) and changes nothing.
    static bool setRoutingOrigin(const QString& origin);
    static bool setGeocodingOrigin(const QString& origin);
    static bool setTileOrigin(const QString& origin);
    // All three at the stand-ins of a local sandbox backend ("http://127.0.0.1:<port>").
    static bool useSandboxMapServices(const QString& sandboxOrigin);

    // True for an https:// origin, or an http:// one on 127.0.0.1 or localhost.
    static bool isAcceptableOrigin(const QString& origin);
};
