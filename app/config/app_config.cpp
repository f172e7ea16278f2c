/*
 * Decides where requests to the backend and to the three map services go, and which addresses are
 * acceptable. The backend address is a build constant that the compiler checks. A map service goes
 * through a Setting: the value set at run time wins, then the environment variable, then the build
 * default. current() makes that choice anew on each read, so a setter takes effect from the next
 * call. Setters and environment share the same trimming and the same acceptance test, and the
 * settings are plain globals without a lock.
 */
#include "config/app_config.h"

#include <string_view>

#include <QDebug>
#include <QUrl>

#include "app_config_build.h"
#include "l10n/app_localizations.h"

namespace {

constexpr std::string_view kApiUrl = GRANIVO_API_URL_VALUE;

constexpr bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A wrong value would move every request of the application, so catch it at build time.
static_assert(endsWith(kApiUrl, "/api"), "GRANIVO_API_URL must end in /api");
// The colon after the loopback names ends the host, so a longer host name that merely begins with
// "localhost" does not pass.
static_assert(kApiUrl.starts_with("https://") || kApiUrl.starts_with("http://127.0.0.1:") ||
                  kApiUrl.starts_with("http://localhost:"),
              "GRANIVO_API_URL must be an https:// origin (plain http only for a local sandbox)");

struct Setting {
    const char* envName;
    const char* buildDefault;
    QString value;   // set at run time; empty: the environment's, else the build's
};

Setting g_routing{"GRANIVO_ROUTING_ORIGIN", GRANIVO_ROUTING_ORIGIN_VALUE, {}};
Setting g_geocoding{"GRANIVO_GEOCODING_ORIGIN", GRANIVO_GEOCODING_ORIGIN_VALUE, {}};
Setting g_tiles{"GRANIVO_TILE_ORIGIN", GRANIVO_TILE_ORIGIN_VALUE, {}};

QString trimmedOrigin(QString origin) {
    origin = origin.trimmed();
    while (origin.endsWith('/'))
        origin.chop(1);
    return origin;
}

QString current(const Setting& s) {
    if (!s.value.isEmpty())
        return s.value;
    const QString fromEnv = trimmedOrigin(qEnvironmentVariable(s.envName));
    if (!fromEnv.isEmpty()) {
        if (AppConfig::isAcceptableOrigin(fromEnv))
            return fromEnv;
        // One flag for the three settings: current() runs on each read, and a refused variable
        // would otherwise log every time.
        static bool warned = false;
        if (!warned)
            qWarning().noquote() << "⚠️" << s.envName << "is not an https:// origin (or loopback http://); ignored";
        warned = true;
    }
    return trimmedOrigin(QString::fromUtf8(s.buildDefault));
}

bool set(Setting& s, const QString& origin) {
    const QString value = trimmedOrigin(origin);
    // An empty value skips the test, which would refuse it, because it has to reach the assignment
    // to clear the run-time value.
    if (!value.isEmpty() && !AppConfig::isAcceptableOrigin(value))
        return false;
    s.value = value;
    return true;
}

} // namespace

const QString AppConfig::apiUrl =
    QString::fromUtf8(kApiUrl.data(), static_cast<qsizetype>(kApiUrl.size()));

bool AppConfig::isAcceptableOrigin(const QString& origin) {
    // "{s}" is a placeholder of the tile origin, not part of a host name.
    QString probe = origin;
    // Strict parsing rejects braces in a host, so "{s}.host" is tested as "a.host".
    probe.replace(QStringLiteral("{s}"), QStringLiteral("a"));
    const QUrl url(probe, QUrl::StrictMode);
    // A path is let through, since the sandbox origins carry one ("/maps/osrm"). A query or
    // fragment is not: paths are appended to the origin as text.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") &&
           (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost"));
}

QString AppConfig::routingOrigin() { return current(g_routing); }
QString AppConfig::geocodingOrigin() { return current(g_geocoding); }
QString AppConfig::tileOrigin() { return current(g_tiles); }

QString AppConfig::tileAttribution() {
    const QString host = QUrl(tileOrigin().replace(QStringLiteral("{s}"), QStringLiteral("a"))).host();
    if (host.endsWith(QLatin1String("cartocdn.com")))
        return QStringLiteral("© OpenStreetMap contributors © CARTO");
    if (host.endsWith(QLatin1String("openstreetmap.org")))
        return QStringLiteral("© OpenStreetMap contributors");
    if (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost"))
        return AppLocalizations::current().t(QStringLiteral("map_attribution_sandbox"));
    return AppLocalizations::current().t(QStringLiteral("map_tiles_by_host")).replace(QStringLiteral("{host}"), host);
}

bool AppConfig::setRoutingOrigin(const QString& origin) { return set(g_routing, origin); }
bool AppConfig::setGeocodingOrigin(const QString& origin) { return set(g_geocoding, origin); }
bool AppConfig::setTileOrigin(const QString& origin) { return set(g_tiles, origin); }

bool AppConfig::useSandboxMapServices(const QString& sandboxOrigin) {
    const QString base = trimmedOrigin(sandboxOrigin);
    if (!isAcceptableOrigin(base))
        return false;
    // The base has passed the test and the suffixes add just a path, so the chain does not stop
    // with one service moved and the others not.
    return setRoutingOrigin(base + QStringLiteral("/maps/osrm")) &&
           setGeocodingOrigin(base + QStringLiteral("/maps/nominatim")) &&
           setTileOrigin(base + QStringLiteral("/maps/tiles"));
}
