/*
 * Builds the URLs for the route, geocoding and tile services, sends the requests and turns the
 * answers into points, segments or bytes. Each request goes through one HTTP helper that waits on
 * ReplyWait with a scaled time limit and separates "no answer" from "answered with some status";
 * the callers base their fallbacks on that difference. Routes fall back to a straight-line
 * estimate, geocoding goes from a structured query to free text, and tiles are asked for again
 * after a 503. The origins and the time scale are file-wide state read anew for each request, so a
 * test must set them before it starts one. A waiting::Cancelled thrown during a wait is not caught
 * here and reaches the awaiting caller.
 */
#include "services/routing_service.h"

#include <charconv>
#include <cmath>

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <QCoro/QCoroTimer>

#include "config/app_config.h"
#include "services/api_service.h"
#include "services/reply_wait.h"
#include "drivers/values/driver_metrics.h"
#include "services/record_readers.h"
#include "services/waiting.h"

namespace routing {

namespace {

// Empty means no override: the Endpoints getters then read AppConfig.
QString g_routingOrigin;
QString g_geocodingOrigin;
QString g_tileOrigin;
// Stays above zero, since its setter turns other values into 1.
double g_timeScale = 1.0;

// The floor of 1 ms keeps a small scale from rounding a limit down to zero, which would end a wait
// on the next turn: 500 ms at a scale of 0.0001 is 0.05, rounds to 0 and becomes 1.
std::chrono::milliseconds scaled(int ms) {
    return std::chrono::milliseconds(std::max<qint64>(1, std::llround(ms * g_timeScale)));
}

// Callers dereference both optionals once this returns true, so it has to reject a pair with
// either one missing.
bool usable(std::optional<double> lat, std::optional<double> lng) {
    return drivers::isValidCoordinatePair(lat, lng);
}

// An HTTP error is not a failure in this sense: a 404 leaves failed false and status 404.
struct HttpResult {
    bool failed = false;   // no reply: time-out, no connection
    int status = 0;
    QByteArray body;
};

// The arguments are taken by value because the coroutine frame must own them across the wait. An
// empty accept leaves the header unset.
QCoro::Task<HttpResult> httpGet(QUrl url, QByteArray userAgent, QByteArray accept, std::chrono::milliseconds limit) {
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", userAgent);
    if (!accept.isEmpty())
        request.setRawHeader("Accept", accept);
    QNetworkReply* reply = ApiService::networkAccessManager()->get(request);
    ReplyWait wait(reply, limit);
    const bool finished = co_await wait;
    HttpResult result;
    if (!finished) {
        // abort() emits finished, so the deletion has to be connected before it is called.
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        reply->abort();
        result.failed = true;
        co_return result;
    }
    // Deletion waits for the event loop and nothing below suspends, so the status and the body can
    // still be read from the reply.
    reply->deleteLater();
    // A missing attribute converts to 0, which no real HTTP status uses.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (result.status == 0)
        result.failed = true;   // no HTTP answer at all
    result.body = reply->readAll();
    co_return result;
}

// Alternative spellings of each address field, in order of preference: the first key with a usable
// value wins.
const QStringList kStreet{"street", "address_line1", "line1"};
const QStringList kHouse{"house_number", "houseNo"};
const QStringList kPostal{"postal_code", "zip_code", "zipCode", "zip"};
const QStringList kCity{"city", "town"};
const QStringList kCountry{"country"};
const QStringList kFull{"address", "full_address"};

// Blank values and the text "null" in any case count as missing, so the search moves on to the
// next key: with zip_code "null" and zip " 1010 ", the postal keys give "1010".
QString pick(const QVariantMap& address, const QStringList& keys) {
    for (const QString& key : keys) {
        const QVariant v = address.value(key);
        if (!drivers::isPresent(v))
            continue;
        const QString text = v.toString().trimmed();
        if (!text.isEmpty() && text.compare(QLatin1String("null"), Qt::CaseInsensitive) != 0)
            return text;
    }
    return {};
}

// The two ways of having no point steer the caller: after NoPoint it may try another query, after
// Failed it gives up.
enum class GeoOutcome { Point, NoPoint, Failed };
struct GeoResult {
    GeoOutcome outcome = GeoOutcome::NoPoint;
    LatLng point;
};

// No answer or unparsable JSON is Failed. A status outside 200–299, an empty list, valid JSON of
// another shape or an unusable coordinate is NoPoint.
QCoro::Task<GeoResult> geocodeRequest(QList<std::pair<QString, QString>> pairs, QByteArray userAgent,
                                      std::chrono::milliseconds limit) {
    // The query is already percent-encoded, so the URL is built from encoded bytes.
    const QUrl url = QUrl::fromEncoded(Endpoints::geocodingOrigin().toUtf8() + "/search?" + encodeQuery(pairs));
    const HttpResult http = co_await httpGet(url, userAgent, "application/json", limit);
    GeoResult result;
    if (http.failed) {
        result.outcome = GeoOutcome::Failed;
        co_return result;
    }
    if (http.status < 200 || http.status > 299)
        co_return result;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(http.body, &error);
    if (error.error != QJsonParseError::NoError) {
        result.outcome = GeoOutcome::Failed;
        co_return result;
    }
    const QVariantList list = doc.isArray() ? doc.toVariant().toList() : QVariantList{};
    if (list.isEmpty() || list.first().typeId() != QMetaType::QVariantMap)
        co_return result;
    // The queries ask for one result at most, so only the first entry is read.
    const QVariantMap first = list.first().toMap();
    const auto lat = drivers::parseCoordinate(first.value("lat"));
    const auto lon = drivers::parseCoordinate(first.value("lon"));
    if (!usable(lat, lon))
        co_return result;
    result.outcome = GeoOutcome::Point;
    result.point = {*lat, *lon};
    co_return result;
}

} // namespace

// ---- endpoints ----
QString Endpoints::routingOrigin() {
    return g_routingOrigin.isEmpty() ? AppConfig::routingOrigin() : g_routingOrigin;
}
QString Endpoints::geocodingOrigin() {
    return g_geocodingOrigin.isEmpty() ? AppConfig::geocodingOrigin() : g_geocodingOrigin;
}
QString Endpoints::tileOrigin() { return g_tileOrigin.isEmpty() ? AppConfig::tileOrigin() : g_tileOrigin; }
void Endpoints::setRoutingOriginForTesting(const QString& origin) { g_routingOrigin = origin; }
void Endpoints::setGeocodingOriginForTesting(const QString& origin) { g_geocodingOrigin = origin; }
void Endpoints::setTileOriginForTesting(const QString& origin) { g_tileOrigin = origin; }
// Zero, negative and NaN factors all fail the comparison and give 1.
void Endpoints::setTimeScaleForTesting(double factor) { g_timeScale = factor > 0 ? factor : 1.0; }
double Endpoints::timeScale() { return g_timeScale; }

// ---- routes ----
QVariantMap RouteSegment::toMap() const {
    QVariantList list;
    for (const LatLng& p : points)
        list << QVariantMap{{"lat", p.lat}, {"lng", p.lng}};
    return {{"points", list}, {"distanceKm", distanceKm}, {"durationMin", durationMin}, {"straightLine", straightLine}};
}

// The time is derived from the rounded distance: 110,300 m gives 110 km and 120 min, while 400 m
// gives 0 km and 0 min. A missing or non-finite geodesic result also gives zeros, but the two
// points are kept.
RouteSegment straightLineSegment(LatLng a, LatLng b) {
    RouteSegment s;
    s.points = {a, b};
    double km = 0;
    if (const auto metres = geodesy::vincentyMetres(a, b); metres && std::isfinite(*metres))
        km = std::round(*metres / 1000.0);
    s.distanceKm = km;
    s.durationMin = km > 0 ? km / 55.0 * 60.0 : 0;
    s.straightLine = true;
    return s;
}

// to_chars ignores the locale, so the decimal separator is a dot even where the user's is a comma;
// the route URL uses commas between coordinates. Zero is kept out of the exponent form and gives
// "0.0".
QString coordinateText(double value) {
    char buffer[64];
    const bool tiny = value != 0 && std::abs(value) < 0.000001;
    const auto res = std::to_chars(buffer, buffer + sizeof buffer, value,
                                   tiny ? std::chars_format::scientific : std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, res.ptr - buffer);
    if (tiny) {
        // "5e-07" → "5e-7"
        const qsizetype e = text.indexOf('e');
        QString mantissa = text.left(e);
        QString exponent = text.mid(e + 1);
        const bool negative = exponent.startsWith('-');
        exponent.remove(0, (negative || exponent.startsWith('+')) ? 1 : 0);
        // Stops at one digit, so the exponent never becomes empty.
        while (exponent.size() > 1 && exponent.startsWith('0'))
            exponent.remove(0, 1);
        return mantissa + 'e' + (negative ? "-" : "+") + exponent;
    }
    if (!text.contains('.'))
        text += QStringLiteral(".0");
    return text;
}

// The route service takes longitude before latitude, the reverse of LatLng: a point at lat 48.2,
// lng 16.37 is written "16.37,48.2". The geojson option matters, as the answer's geometry is read
// as a coordinate list.
QUrl routeUrl(LatLng a, LatLng b) {
    const QString path = QStringLiteral("/route/v1/driving/%1,%2;%3,%4")
                             .arg(coordinateText(a.lng), coordinateText(a.lat), coordinateText(b.lng),
                                  coordinateText(b.lat));
    return QUrl(Endpoints::routingOrigin() + path + "?overview=full&geometries=geojson&alternatives=false");
}

QCoro::Task<RouteSegment> fetchRouteSegmentPreview(LatLng a, LatLng b) {
    // Computed before any request, so each early exit has a complete segment to return, and
    // missing figures in a good answer can be filled from it.
    RouteSegment fallback = straightLineSegment(a, b);
    if (!usable(a.lat, a.lng) || !usable(b.lat, b.lng))
        co_return fallback;
    const HttpResult http = co_await httpGet(routeUrl(a, b), kRoutingUserAgent, "application/json", scaled(kRouteTimeoutMs));
    if (http.failed || http.status != 200)
        co_return fallback;
    const QJsonDocument doc = QJsonDocument::fromJson(http.body);
    if (!doc.isObject())
        co_return fallback;
    const QVariantMap body = doc.toVariant().toMap();
    const QVariant routes = body.value("routes");
    // An HTTP 200 is not enough: the body must also report "Ok" and hold at least one route
    // object.
    if (body.value("code").toString() != QLatin1String("Ok") || routes.typeId() != QMetaType::QVariantList ||
        routes.toList().isEmpty() || routes.toList().first().typeId() != QMetaType::QVariantMap)
        co_return fallback;
    const QVariantMap route = routes.toList().first().toMap();

    RouteSegment segment;
    const QVariantList coords = route.value("geometry").toMap().value("coordinates").toList();
    // A malformed or unusable entry is dropped by itself and the rest of the line is kept. Each
    // pair holds longitude first.
    for (const QVariant& entry : coords) {
        if (entry.typeId() != QMetaType::QVariantList)
            continue;
        const QVariantList pair = entry.toList();
        if (pair.size() < 2)
            continue;
        const auto lng = drivers::parseCoordinate(pair.at(0));
        const auto lat = drivers::parseCoordinate(pair.at(1));
        if (!usable(lat, lng))
            continue;
        segment.points << LatLng{*lat, *lng};
    }
    // Keeps the promise that points are never empty, even if no entry survived.
    if (segment.points.isEmpty())
        segment.points = {a, b};
    const auto metres = drivers::parseCoordinate(route.value("distance"));
    const auto seconds = drivers::parseCoordinate(route.value("duration"));
    // Distance and duration fall back separately. The road figures are not rounded: 12,500 m gives
    // 12.5 km and 930 s gives 15.5 min.
    segment.distanceKm = metres ? *metres / 1000.0 : fallback.distanceKm;
    // Without the road's own length the distance is only the estimate.
    segment.straightLine = !metres;
    segment.durationMin = seconds ? *seconds / 60.0 : fallback.durationMin;
    co_return segment;
}

QString formatRouteDuration(std::optional<double> minutes) {
    if (!minutes || !std::isfinite(*minutes))
        return QStringLiteral("—");
    // Rounding comes before the split into hours, so 59.6 minutes becomes "1h" and not "60 min";
    // 125.4 becomes "2h 5m".
    const qint64 n = std::llround(*minutes);
    if (n < 60)
        return QStringLiteral("%1 min").arg(n);
    const qint64 h = n / 60, m = n % 60;
    if (m == 0)
        return QStringLiteral("%1h").arg(h);
    return QStringLiteral("%1h %2m").arg(h).arg(m);
}

// ---- geocoding ----
AddressParts addressPartsFrom(const QVariantMap& address) {
    // The values are positional and must follow the field order of AddressParts.
    return {pick(address, kStreet), pick(address, kHouse),   pick(address, kPostal),
            pick(address, kCity),   pick(address, kCountry), pick(address, kFull)};
}

// The three fixed pairs come first in both orders; the geocoders compare the size with 3 to see
// whether any address part was added, so a change to their number must be made there too.
QList<std::pair<QString, QString>> structuredQuery(const AddressParts& parts, StructuredOrder order) {
    QList<std::pair<QString, QString>> q{{"format", "json"}, {"limit", "1"}, {"addressdetails", "1"}};
    // The trim removes the joining space when one half is missing: a house number "5" alone gives
    // "5".
    const QString street = (parts.street + ' ' + parts.houseNumber).trimmed();
    auto add = [&q](const char* key, const QString& value) {
        if (!value.isEmpty())
            q.append({QString::fromLatin1(key), value});
    };
    add("street", street);
    if (order == StructuredOrder::OrderSheet) {
        add("postalcode", parts.postalCode);
        add("city", parts.city);
    } else {
        add("city", parts.city);
        add("postalcode", parts.postalCode);
    }
    add("country", parts.country);
    return q;
}

// Gives text such as "Main Street, 5, 1010, Vienna", leaving out empty parts. The full address is
// used only when all five parts are empty.
QString freeTextQuery(const AddressParts& parts) {
    QStringList kept;
    for (const QString* p : {&parts.street, &parts.houseNumber, &parts.postalCode, &parts.city, &parts.country})
        if (!p->isEmpty())
            kept << *p;
    const QString text = kept.join(QStringLiteral(", ")).trimmed();
    return text.isEmpty() ? parts.fullAddress : text;
}

QByteArray encodeQuery(const QList<std::pair<QString, QString>>& pairs) {
    QByteArrayList items;
    for (const auto& [key, value] : pairs) {
        // Spaces are exempt from the encoding so they can be replaced afterwards. A plus sign in
        // the value is already "%2B" by then and stays distinct: "A+B C" becomes "A%2BB+C".
        QByteArray encoded = value.toUtf8().toPercentEncoding(" ");
        encoded.replace(' ', '+');
        items << key.toUtf8().toPercentEncoding() + '=' + encoded;
    }
    return items.join('&');
}

QCoro::Task<std::optional<LatLng>> geocodeDeliveryCoordinates(AddressParts parts) {
    const auto structured = structuredQuery(parts, StructuredOrder::OrderSheet);
    // More than the three fixed pairs means there is an address part to search for; otherwise the
    // structured request is skipped.
    if (structured.size() > 3) {
        const GeoResult r = co_await geocodeRequest(structured, kOrderGeocodeUserAgent, scaled(kOrderGeocodeTimeoutMs));
        if (r.outcome == GeoOutcome::Point)
            co_return r.point;
        // The free text would go to the same service, and could cost a second full time limit.
        if (r.outcome == GeoOutcome::Failed)
            co_return std::nullopt;
    }
    const QString text = freeTextQuery(parts);
    if (text.isEmpty())
        co_return std::nullopt;
    const QList<std::pair<QString, QString>> freeText{{"format", "json"}, {"limit", "1"}, {"q", text}};
    const GeoResult r = co_await geocodeRequest(freeText, kOrderGeocodeUserAgent, scaled(kOrderGeocodeTimeoutMs));
    if (r.outcome == GeoOutcome::Point)
        co_return r.point;
    co_return std::nullopt;
}

QCoro::Task<LatLng> resolveDeliveryCoordinatesForMap(std::optional<LatLng> fromSavedAddresses, LatLng orderOwn,
                                                     AddressParts deliveryAddress) {
    // The sources are tried from cheapest to dearest; only the geocoder needs the network.
    if (fromSavedAddresses)
        co_return *fromSavedAddresses;
    // An exact comparison: a point even slightly off the default counts as the order's own.
    const bool isDefault =
        orderOwn.lat == drivers::kDefaultDelivery.lat && orderOwn.lng == drivers::kDefaultDelivery.lng;
    if (usable(orderOwn.lat, orderOwn.lng) && !isDefault)
        co_return orderOwn;
    const auto geocoded = co_await geocodeDeliveryCoordinates(deliveryAddress);
    if (geocoded)
        co_return *geocoded;
    // This may still be the default or an unusable point, so the caller cannot take the result as
    // valid.
    co_return orderOwn;
}

// The address may be a map or a string holding a JSON object. Plain text such as "Main Street 5"
// does not parse as one and leaves all parts empty, in which case geocodeDeliveryCoords returns
// without a request.
AddressParts extractDeliveryAddressParts(const QVariantMap& order) {
    const QVariant value = order.value("address");
    QVariantMap address;
    if (value.typeId() == QMetaType::QVariantMap) {
        address = value.toMap();
    } else if (value.typeId() == QMetaType::QString && !value.toString().trimmed().isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(value.toString().trimmed().toUtf8());
        if (doc.isObject())
            address = doc.toVariant().toMap();
    }
    return addressPartsFrom(address);
}

// Takes the same steps as geocodeDeliveryCoordinates, with its own pair order, User-Agent and
// limit. The result has both values or neither.
QCoro::Task<std::pair<std::optional<double>, std::optional<double>>> geocodeDeliveryCoords(AddressParts parts) {
    using Pair = std::pair<std::optional<double>, std::optional<double>>;
    const auto structured = structuredQuery(parts, StructuredOrder::LiveSheet);
    // A geocoder that never answers must not hold the live sheet.
    const std::chrono::milliseconds limit = scaled(kLiveGeocodeTimeoutMs);
    if (structured.size() > 3) {
        const GeoResult r = co_await geocodeRequest(structured, kLiveGeocodeUserAgent, limit);
        if (r.outcome == GeoOutcome::Point) {
            Pair found(r.point.lat, r.point.lng);
            co_return found;
        }
        if (r.outcome == GeoOutcome::Failed)
            co_return Pair();
    }
    const QString text = freeTextQuery(parts);
    if (text.isEmpty())
        co_return Pair();
    const QList<std::pair<QString, QString>> freeText{{"format", "json"}, {"limit", "1"}, {"q", text}};
    const GeoResult r = co_await geocodeRequest(freeText, kLiveGeocodeUserAgent, limit);
    if (r.outcome == GeoOutcome::Point) {
        Pair found(r.point.lat, r.point.lng);
        co_return found;
    }
    co_return Pair();
}

// ---- tiles ----
QUrl tileUrl(bool dark, int z, int x, int y, double devicePixelRatio) {
    static const char* const kSubdomains[] = {"a", "b", "c", "d"};
    // The remainder of a negative sum is negative in C++, so it is shifted back into 0–3: x = -5,
    // y = 2 gives -3, then 1, host "b". The same tile gets the same host each time, which keeps
    // its URL stable.
    const int index = ((x + y) % 4 + 4) % 4;
    const QString style = dark ? QStringLiteral("dark_all") : QStringLiteral("rastertiles/voyager");
    const QString path = QStringLiteral("/%1/%2/%3/%4%5.png")
                             .arg(style)
                             .arg(z)
                             .arg(x)
                             .arg(y)
                             .arg(devicePixelRatio > 1 ? QStringLiteral("@2x") : QString());
    QString origin = Endpoints::tileOrigin();
    // An origin without the placeholder is left as it is.
    origin.replace(QStringLiteral("{s}"), QLatin1String(kSubdomains[index]));
    return QUrl(origin + path);
}

// Sends at most four requests, with waits of 500, 750 and 1125 ms between them before scaling.
// Only a 503 is repeated; a time-out or another status returns at once. After a fourth 503 the
// bytes are empty and unreachable is false, because the server did answer.
QCoro::Task<TileResult> fetchTileResult(QUrl url) {
    int waitMs = 500;
    for (int attempt = 0;; ++attempt) {
        const HttpResult http = co_await httpGet(url, kTileUserAgent, QByteArray(), scaled(kTileTimeoutMs));
        TileResult result;
        if (!http.failed && http.status == 200) {
            result.bytes = http.body;
            co_return result;
        }
        result.unreachable = http.failed;
        if (http.failed || http.status != 503 || attempt == 3)
            co_return result;
        waiting::Pause wait(scaled(waitMs), nullptr);
        co_await wait;
        // Multiplying first matters in integer arithmetic, where 3 / 2 alone would be 1 and the
        // wait would not grow.
        waitMs = waitMs * 3 / 2;
    }
}

// Drops the unreachable flag: a caller that must tell a refused tile from a silent server needs
// fetchTileResult.
QCoro::Task<QByteArray> fetchTile(QUrl url) {
    const TileResult r = co_await fetchTileResult(std::move(url));
    co_return r.bytes;
}

} // namespace routing
