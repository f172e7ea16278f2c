// Stand-ins for the three map services the client calls besides the backend, so that maps work on
// one machine: road routes (the OSRM route API's shape), address search (Nominatim's shape) over
// a gazetteer of the places the seed uses, and raster map tiles drawn here.
#include "maps.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace sandbox {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Latitude comes first here, while the route request and the GeoJSON reply put longitude first;
// route() swaps the order on the way in and out.
struct LatLng {
    double lat, lng;
};

// ---- gazetteer: the seed's cities, streets and postcodes ---------------------------------------

struct Place {
    const char* street;   // empty for a city entry
    const char* zip;
    const char* city;
    const char* country;
    const char* countryCode;
    double lat, lng;
};

// Order matters: the city entries must stay together at the front, because nodeAt, nodeName,
// nearestCity and the tile loops address them by index. The position is also used for place_id and
// decides ties in search. The strings are UTF-8 and have to be read with fromUtf8.
const Place kPlaces[] = {
    // cities (centres)
    {"", "10117", "Berlin", "Germany", "de", 52.5200, 13.4050},
    {"", "14467", "Potsdam", "Germany", "de", 52.3906, 13.0645},
    {"", "20095", "Hamburg", "Germany", "de", 53.5511, 9.9937},
    {"", "80331", "Munich", "Germany", "de", 48.1351, 11.5820},
    {"", "50667", "Cologne", "Germany", "de", 50.9375, 6.9603},
    {"", "60311", "Frankfurt", "Germany", "de", 50.1109, 8.6821},
    {"", "1010", "Vienna", "Austria", "at", 48.2082, 16.3738},
    {"", "69002", "Lyon", "France", "fr", 45.7640, 4.8357},
    {"", "20121", "Milan", "Italy", "it", 45.4642, 9.1900},
    {"", "00-001", "Warsaw", "Poland", "pl", 52.2297, 21.0122},
    {"", "3011", "Rotterdam", "Netherlands", "nl", 51.9244, 4.4777},
    // streets of the demo accounts, the sellers and a few more to try
    {"Torstraße", "10119", "Berlin", "Germany", "de", 52.5290, 13.4010},
    {"Unter den Linden", "10117", "Berlin", "Germany", "de", 52.5170, 13.3889},
    {"Friedrichstraße", "10117", "Berlin", "Germany", "de", 52.5163, 13.3882},
    {"Alexanderplatz", "10178", "Berlin", "Germany", "de", 52.5219, 13.4132},
    {"Kurfürstendamm", "10719", "Berlin", "Germany", "de", 52.5020, 13.3280},
    {"Am Kanal", "14467", "Potsdam", "Germany", "de", 52.3989, 13.0657},
    {"Mönckebergstraße", "20095", "Hamburg", "Germany", "de", 53.5505, 10.0010},
    {"Jungfernstieg", "20354", "Hamburg", "Germany", "de", 53.5530, 9.9930},
    {"Viktualienmarkt", "80331", "Munich", "Germany", "de", 48.1350, 11.5763},
    {"Leopoldstraße", "80802", "Munich", "Germany", "de", 48.1600, 11.5860},
    {"Hohe Straße", "50667", "Cologne", "Germany", "de", 50.9370, 6.9560},
    {"Domkloster", "50667", "Cologne", "Germany", "de", 50.9413, 6.9583},
    {"Hanauer Landstraße", "60314", "Frankfurt", "Germany", "de", 50.1109, 8.7200},
    {"Zeil", "60313", "Frankfurt", "Germany", "de", 50.1145, 8.6850},
    {"Naschmarkt", "1010", "Vienna", "Austria", "at", 48.1986, 16.3633},
    {"Quai Saint-Antoine", "69002", "Lyon", "France", "fr", 45.7630, 4.8310},
    {"Via Montenapoleone", "20121", "Milan", "Italy", "it", 45.4685, 9.1950},
    {"Nowy Świat", "00-001", "Warsaw", "Poland", "pl", 52.2330, 21.0180},
    {"Binnenrotte", "3011", "Rotterdam", "Netherlands", "nl", 51.9225, 4.4880},
};

// The coordinates are only the anchor of the name drawn on wide views; address search takes its
// countries from kPlaces instead.
struct Country {
    const char* name;
    double lat, lng;
};
const Country kCountries[] = {{"Germany", 51.2, 10.2}, {"France", 46.8, 2.6}, {"Italy", 43.2, 12.4},
                              {"Poland", 52.1, 19.2}, {"Austria", 47.5, 14.3}, {"Netherlands", 52.3, 5.6},
                              {"Switzerland", 46.8, 8.2}, {"Czechia", 49.8, 15.4}, {"Belgium", 50.6, 4.6}};

// Coarse seas so that a user sees the coasts at country zoom; every seed place lies inland.
const std::vector<std::vector<LatLng>>& seas() {
    // Built once on first use. The rings are not closed by repeating the first point, since
    // drawPolygon joins the last point to it.
    static const std::vector<std::vector<LatLng>> s = {
        // North Sea
        {{53.40, 4.80}, {53.45, 6.00}, {53.70, 7.20}, {53.85, 8.30}, {54.40, 8.60}, {55.10, 8.40}, {56.50, 8.10},
         {57.60, 9.90}, {58.50, 8.00}, {59.50, 5.20}, {59.50, -3.00}, {51.00, 1.40}, {51.30, 2.60}, {51.60, 3.50},
         {52.30, 4.50}, {52.95, 4.70}},
        // Baltic Sea
        {{54.20, 10.90}, {54.10, 11.80}, {54.50, 12.60}, {54.40, 13.70}, {54.05, 14.30}, {54.25, 15.50},
         {54.60, 16.60}, {54.80, 18.30}, {54.40, 18.70}, {54.50, 19.60}, {55.30, 21.10}, {57.50, 21.50},
         {60.00, 21.50}, {60.00, 18.50}, {58.50, 16.80}, {56.20, 16.10}, {55.40, 13.00}, {56.00, 12.60},
         {56.60, 10.60}, {55.50, 10.00}, {54.80, 10.00}},
        // Gulf of Lion, Ligurian and Tyrrhenian Sea
        {{42.50, 3.10}, {43.20, 3.30}, {43.50, 4.60}, {43.30, 5.40}, {43.10, 6.20}, {43.55, 7.10}, {43.80, 7.80},
         {44.40, 8.90}, {44.10, 9.80}, {43.60, 10.30}, {42.90, 10.50}, {42.30, 11.40}, {41.30, 13.20},
         {40.60, 14.40}, {40.00, 15.60}, {38.00, 15.60}, {37.00, 10.00}, {38.00, 2.00}, {41.00, 1.00},
         {41.70, 2.90}},
        // Adriatic Sea
        {{45.70, 13.70}, {45.40, 12.40}, {44.80, 12.30}, {44.00, 12.60}, {43.60, 13.50}, {42.50, 14.40},
         {41.90, 15.80}, {41.20, 16.90}, {40.50, 18.30}, {40.00, 19.20}, {41.80, 19.50}, {43.00, 17.40},
         {44.40, 15.30}, {45.30, 14.30}}};
    return s;
}

// Brings query and gazetteer text to one spelling so that they can be compared as plain
// substrings. "Torstraße 12" is lowered, becomes "torstrasse 12" and then "torstr 12"; "Torstr.
// 12" ends the same.
QString folded(QString text) {
    text = text.toLower();
    static const std::pair<const char*, const char*> kMap[] = {{"ß", "ss"}, {"ä", "a"}, {"ö", "o"}, {"ü", "u"},
                                                             {"é", "e"}, {"è", "e"}, {"ś", "s"}, {"ł", "l"},
                                                             {"ó", "o"}, {"ż", "z"}, {"ń", "n"}, {"ę", "e"}};
    for (const auto& [from, to] : kMap)
        text.replace(QString::fromUtf8(from), QString::fromLatin1(to));
    // Has to follow the letter replacements, because only they turn "straße" into "strasse".
    text.replace(QStringLiteral("strasse"), QStringLiteral("str"));
    text.replace(QStringLiteral("str."), QStringLiteral("str"));
    // Each run of other characters becomes one space, so the postcode "00-001" folds to "00 001".
    // Accented letters missing from kMap are lost here too, on both sides of a comparison.
    text.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral(" "));
    return text.simplified();
}

// How well a place answers the query parts; 0: not at all.
int score(const Place& p, const QString& street, const QString& city, const QString& zip, const QString& country) {
    // Takes query parts already passed through folded(). An empty part is ignored, while a given
    // part that does not fit rejects the place whatever the others say. For the city "berlin"
    // alone, the city entry scores 3 + 1 = 4 and each Berlin street 3, so the city comes first.
    int s = 0;
    const QString pStreet = folded(QString::fromUtf8(p.street));
    const QString pCity = folded(QString::fromUtf8(p.city));
    if (!street.isEmpty()) {
        // Containment is tested both ways, so a shortened name and a longer text around the name
        // both match. The isEmpty test is needed because a string contains the empty string, which
        // would let a city entry match whatever street was asked for.
        if (pStreet.isEmpty() || !(street.contains(pStreet) || pStreet.contains(street)))
            return 0;
        s += 4;
    }
    if (!city.isEmpty()) {
        if (!(city.contains(pCity) || pCity.contains(city)))
            return 0;
        s += 3;
    }
    if (!zip.isEmpty()) {
        // A street needs its exact postcode. A city entry also accepts one that shares its first
        // two characters, so "10115" finds Berlin, listed as 10117, through the "10".
        if (folded(QString::fromUtf8(p.zip)) != zip && !(pStreet.isEmpty() && zip.startsWith(folded(QString::fromUtf8(p.zip)).left(2))))
            return 0;
        s += 2;
    }
    if (!country.isEmpty()) {
        // The name may be given in part, such as "germ", but the two-letter code must match in
        // full.
        if (!folded(QString::fromUtf8(p.country)).contains(country) && folded(QString::fromUtf8(p.countryCode)) != country)
            return 0;
        s += 1;
    }
    if (street.isEmpty() && pStreet.isEmpty())
        s += 1;   // a city asked for: the city itself first
    return s;
}

// Free text: each word must be found somewhere in the place.
int scoreFree(const Place& p, const QString& query) {
    const QString hay = folded(QStringLiteral("%1 %2 %3 %4 %5")
                                   .arg(QString::fromUtf8(p.street), QString::fromUtf8(p.zip), QString::fromUtf8(p.city),
                                        QString::fromUtf8(p.country), QString::fromUtf8(p.countryCode)));
    // Folding the query like the haystack makes the words comparable. For "Torstraße 12" they are
    // "torstr" and "12": the first adds its 6 letters, the second is not found but is a short
    // number and is skipped, and the street bonus of 2 makes 8.
    const QStringList words = folded(query).split(' ', Qt::SkipEmptyParts);
    int matched = 0, s = 0;
    for (const QString& w : words) {
        bool number = false;
        w.toInt(&number);
        if (hay.contains(w)) {
            ++matched;
            s += w.size();
        } else if (!number || w.size() > 3) {
            return 0;   // an unknown name or postcode; a house number alone may be anything
        }
    }
    // Reached when the query has no usable words, or only short numbers that were skipped; without
    // it such a query would still give every street the bonus of 2 and match.
    if (matched == 0)
        return 0;
    return s + (QString::fromUtf8(p.street).isEmpty() ? 0 : 2);
}

// Returns the first standalone run of one to four digits with an optional letter, or a null
// string. The word boundaries keep it from cutting a piece out of a five-digit postcode: "10119
// Berlin" yields nothing, "Torstraße 12a" yields "12a".
QString houseNumberIn(const QString& text) {
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\b(\\d{1,4}[a-zA-Z]?)\\b")).match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

QJsonObject hit(const Place& p, const QString& house, int rank) {
    const bool isStreet = *p.street != 0;
    // House numbers spread along the street, a few metres each.
    const double n = house.toDouble();
    // House 12 in Torstraße moves by 12 * 0.00003 to latitude 52.52936 and by 12 * 0.00004 to
    // longitude 13.40148. The remainders keep large numbers within about 0.003 and 0.004 degrees
    // of the street's point. A missing number or one with a letter converts to 0 and stays on that
    // point.
    const double lat = p.lat + (isStreet ? std::fmod(n, 97) * 0.00003 : 0);
    const double lng = p.lng + (isStreet ? std::fmod(n, 89) * 0.00004 : 0);
    QJsonObject address{{"city", QString::fromUtf8(p.city)}, {"postcode", QString::fromUtf8(p.zip)},
                        {"country", QString::fromUtf8(p.country)}, {"country_code", QString::fromUtf8(p.countryCode)}};
    QStringList display;
    if (isStreet) {
        address.insert("road", QString::fromUtf8(p.street));
        if (!house.isEmpty()) {
            address.insert("house_number", house);
            display << house;
        }
        display << QString::fromUtf8(p.street);
    }
    display << QString::fromUtf8(p.zip) << QString::fromUtf8(p.city) << QString::fromUtf8(p.country);
    // The rank passed in is the index in kPlaces, not the position in the result, so a place keeps
    // its place_id whatever was asked. Coordinates go out as strings, as Nominatim sends them.
    return QJsonObject{{"place_id", 900000 + rank},
                       {"licence", "Sandbox gazetteer (demo places only)"},
                       {"lat", QString::number(lat, 'f', 7)},
                       {"lon", QString::number(lng, 'f', 7)},
                       {"class", isStreet ? "highway" : "place"},
                       {"type", isStreet ? "residential" : "city"},
                       {"importance", isStreet ? 0.45 : 0.75},
                       {"display_name", display.join(QStringLiteral(", "))},
                       {"address", address}};
}

// A non-blank q wins and the structured fields are then ignored; only without it are street, city,
// postalcode and country read.
QJsonArray search(const httplib::Request& req) {
    auto param = [&req](const char* key) {
        return req.has_param(key) ? QString::fromStdString(req.get_param_value(key)) : QString();
    };
    int limit = param("limit").toInt();
    // A missing or unreadable limit converts to 0 and gets the default. A value above 50 also
    // becomes 10 rather than being cut to 50.
    if (limit <= 0 || limit > 50)
        limit = 10;
    std::vector<std::pair<int, int>> ranked;   // score, index
    const QString q = param("q");
    const QString street = param("street");
    QString house;
    const int count = int(sizeof kPlaces / sizeof kPlaces[0]);
    if (!q.trimmed().isEmpty()) {
        // Read from the raw text, so the reply shows the number as typed, with "12A" keeping its
        // capital.
        house = houseNumberIn(q);
        for (int i = 0; i < count; ++i)
            if (const int s = scoreFree(kPlaces[i], q); s > 0)
                ranked.push_back({s, i});
    } else {
        house = houseNumberIn(street);
        QString streetName = folded(street);
        // The number must leave the name before matching: "torstr 12" is neither contained in
        // "torstr" for every street nor helpful in a partial match. What remains is trimmed to
        // "torstr" on the next line.
        streetName.remove(QRegularExpression(QStringLiteral("\\b\\d{1,4}[a-z]?\\b")));
        streetName = streetName.simplified();
        const QString city = folded(param("city")), zip = folded(param("postalcode")), country = folded(param("country"));
        // A country alone is not enough to search by and gives an empty list, since it would match
        // all the entries of that country.
        if (!streetName.isEmpty() || !city.isEmpty() || !zip.isEmpty())
            for (int i = 0; i < count; ++i)
                if (const int s = score(kPlaces[i], streetName, city, zip, country); s > 0)
                    ranked.push_back({s, i});
    }
    // The stable sort leaves equal scores in table order, so repeated requests list ties the same
    // way and city entries precede streets.
    std::stable_sort(ranked.begin(), ranked.end(), [](auto a, auto b) { return a.first > b.first; });
    QJsonArray out;
    for (const auto& [s, i] : ranked) {
        if (out.size() >= limit)
            break;
        out.append(hit(kPlaces[i], house, i));
    }
    return out;
}

// ---- roads --------------------------------------------------------------------------------------

double kmBetween(LatLng a, LatLng b) {
    const double r = 6371.0088, d = kPi / 180;
    const double dLat = (b.lat - a.lat) * d, dLng = (b.lng - a.lng) * d;
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(a.lat * d) * std::cos(b.lat * d) * std::sin(dLng / 2) * std::sin(dLng / 2);
    // Rounding can push the root slightly above 1 for opposite points of the globe, where asin
    // would return NaN.
    return 2 * r * std::asin(std::min(1.0, std::sqrt(h)));
}

// A road between two points: a few blocks of street grid at each end and a winding road between,
// the same for the same two points, so routes and the drawn roads agree.
std::vector<LatLng> roadBetween(LatLng a, LatLng b) {
    const double km = kmBetween(a, b);
    std::vector<LatLng> out{a};
    // Under 50 metres there is no room for blocks and bends, so the two points are joined
    // directly.
    if (km < 0.05) {
        out.push_back(b);
        return out;
    }
    // A degree of longitude is shorter than one of latitude by this factor. The lower bound of 0.2
    // keeps the divisions below from stretching the road without limit near the poles.
    const double cosLat = std::max(0.2, std::cos((a.lat + b.lat) / 2 * kPi / 180));
    // Grid blocks at the ends: first along the latitude, then along the longitude.
    const double block = std::min(0.7, km * 0.12) / 111.0;
    // The signs point each end's blocks towards the other end. The block length is 12% of the
    // distance but at most 0.7 km: 2 km gives 0.24 km and 100 km gives 0.7 km, converted at 111 km
    // per degree of latitude.
    const double sLat = b.lat > a.lat ? 1 : -1, sLng = b.lng > a.lng ? 1 : -1;
    const LatLng a1{a.lat + sLat * block, a.lng};
    const LatLng a2{a1.lat, a.lng + sLng * block / cosLat};
    const LatLng b1{b.lat - sLat * block, b.lng};
    const LatLng b2{b1.lat, b.lng - sLng * block / cosLat};
    out.push_back(a1);
    out.push_back(a2);
    // The winding part, offset sideways by a smooth wave that depends on the two points.
    const double seed = std::fmod(std::abs(a.lat * 12.9898 + a.lng * 78.233 + b.lat * 37.719 + b.lng * 4.581), 6.283);
    // Longitude is scaled to the size of latitude degrees first, so that the length and the
    // sideways direction are true on the ground.
    const double dx = (b2.lng - a2.lng) * cosLat, dy = b2.lat - a2.lat;
    const double len = std::hypot(dx, dy);
    // One point for about every 1.5 km: 150 km gives 100 steps, 6 km is raised from 4 to 6, and
    // from 240 km on the count stays at 160.
    const int steps = std::clamp(int(km / 1.5), 6, 160);
    for (int i = 1; i < steps; ++i) {
        const double t = double(i) / steps;
        // A broad bend and two finer ripples. The amplitudes add up to 0.079, so a stretch of 100
        // km never strays more than 7.9 km from the straight line. The seed depends on the order
        // of the two points, so swapping them can give another road.
        const double wave = 0.055 * std::sin(kPi * t) * std::sin(seed + 0.7) + 0.018 * std::sin(3 * kPi * t + seed) +
                            0.006 * std::sin(11 * kPi * t + 2 * seed);
        const double off = wave * len;
        // The unit vector at right angles to the straight line, or zero when both ends coincide,
        // which avoids dividing by zero.
        const double nx = len > 0 ? -dy / len : 0, ny = len > 0 ? dx / len : 0;
        out.push_back({a2.lat + dy * t + ny * off, a2.lng + (dx * t + nx * off) / cosLat});
    }
    // The far end mirrors the near one, so the blocks of b are added from the outside in and the
    // line ends exactly on b.
    out.push_back(b2);
    out.push_back(b1);
    out.push_back(b);
    return out;
}

// Sums the segments of a line; a line with fewer than two points has length 0.
double lengthKm(const std::vector<LatLng>& line) {
    double km = 0;
    for (size_t i = 1; i < line.size(); ++i)
        km += kmBetween(line[i - 1], line[i]);
    return km;
}

// The country roads: a lattice of east-west roads every kRoadLat degrees and north-south roads
// every kRoadLng degrees (about 4.4 by 4.1 km in Germany). Routes run on these and on the motorways
// between the towns, and the tiles draw exactly these, so a route always lies on a drawn road.
constexpr double kRoadLat = 0.04;
constexpr double kRoadLng = 0.06;
// Must equal the number of entries with an empty street at the front of kPlaces. The street grid
// and city loops in renderTile spell out 11 themselves, so adding a city means changing those as
// well.
constexpr int kCities = 11;   // the city entries at the start of kPlaces

// Snaps to the nearest lattice line: 52.5290 / 0.04 is 1313.2, which rounds to 1313 and gives
// 52.52.
double roadLat(double lat) { return std::round(lat / kRoadLat) * kRoadLat; }
double roadLng(double lng) { return std::round(lng / kRoadLng) * kRoadLng; }

// The motorway network: the gazetteer's cities and the towns their real corridors pass through,
// so that Munich to Berlin runs by Nuremberg and Leipzig as a lorry drives it.
struct Junction {
    const char* name;
    double lat, lng;
};
// An entry's node number is kCities plus its position here. The names must be spelled exactly as
// in kCorridors, because the edges are looked up by name.
const Junction kJunctions[] = {
    {"Nuremberg", 49.4521, 11.0767}, {"Leipzig", 51.3397, 12.3731}, {"Hanover", 52.3759, 9.7320},
    {"Stuttgart", 48.7758, 9.1829},  {"Dortmund", 51.5136, 7.4653}, {"Kassel", 51.3127, 9.4797},
    {"Dresden", 51.0504, 13.7373},   {"Poznan", 52.4064, 16.9252},  {"Linz", 48.3069, 14.2858},
    {"Salzburg", 47.8095, 13.0550},  {"Innsbruck", 47.2692, 11.4041}, {"Verona", 45.4384, 10.9916},
    {"Basel", 47.5596, 7.5886},      {"Mannheim", 49.4875, 8.4660}, {"Turin", 45.0703, 7.6869},
    {"Geneva", 46.2044, 6.1432},     {"Bremen", 53.0793, 8.8017},   {"Osnabrueck", 52.2799, 8.0472},
    {"Arnhem", 51.9851, 5.8987},     {"Villach", 46.6101, 13.8558}, {"Katowice", 50.2649, 19.0238},
    {"Brno", 49.1951, 16.6068},      {"Prague", 50.0755, 14.4378},  {"Erfurt", 50.9848, 11.0299},
    {"Wroclaw", 51.1079, 17.0385},   {"Zurich", 47.3769, 8.5417},   {"Bern", 46.9480, 7.4474},
    {"Dijon", 47.3220, 5.0415},      {"Metz", 49.1193, 6.1757},     {"Luxembourg", 49.6116, 6.1319},
    {"Liege", 50.6326, 5.5797},      {"Antwerp", 51.2194, 4.4025},  {"Saarbruecken", 49.2402, 6.9969},
};
constexpr int kNodes = kCities + int(sizeof kJunctions / sizeof kJunctions[0]);

// Nodes below kCities are the city entries of kPlaces, the rest are junctions; i must lie between
// 0 and kNodes - 1.
LatLng nodeAt(int i) {
    return i < kCities ? LatLng{kPlaces[i].lat, kPlaces[i].lng} : LatLng{kJunctions[i - kCities].lat, kJunctions[i - kCities].lng};
}

const char* nodeName(int i) { return i < kCities ? kPlaces[i].city : kJunctions[i - kCities].name; }

// The corridors the tiles draw, as the real motorways join these towns.
const std::vector<std::pair<int, int>>& motorways() {
    // The names are resolved to node numbers once, on first use. C++ guarantees that a static is
    // initialised by one thread while others wait, so concurrent requests may call this.
    static const std::vector<std::pair<int, int>> edges = [] {
        static const char* const kCorridors[][2] = {
            {"Berlin", "Potsdam"}, {"Berlin", "Hamburg"}, {"Potsdam", "Leipzig"}, {"Berlin", "Leipzig"},
            {"Berlin", "Dresden"}, {"Berlin", "Poznan"}, {"Berlin", "Hanover"}, {"Potsdam", "Hanover"},
            {"Hamburg", "Hanover"}, {"Hamburg", "Bremen"}, {"Bremen", "Osnabrueck"}, {"Osnabrueck", "Dortmund"},
            {"Bremen", "Hanover"}, {"Hanover", "Dortmund"}, {"Hanover", "Kassel"}, {"Kassel", "Frankfurt"},
            {"Kassel", "Erfurt"}, {"Erfurt", "Leipzig"}, {"Erfurt", "Nuremberg"}, {"Leipzig", "Nuremberg"},
            {"Leipzig", "Dresden"}, {"Dresden", "Prague"}, {"Dresden", "Wroclaw"}, {"Nuremberg", "Munich"},
            {"Nuremberg", "Frankfurt"}, {"Frankfurt", "Cologne"}, {"Cologne", "Dortmund"}, {"Frankfurt", "Mannheim"},
            {"Mannheim", "Stuttgart"}, {"Stuttgart", "Munich"}, {"Mannheim", "Basel"}, {"Basel", "Lyon"},
            {"Lyon", "Geneva"}, {"Geneva", "Basel"}, {"Lyon", "Turin"}, {"Turin", "Milan"}, {"Milan", "Verona"},
            {"Verona", "Innsbruck"}, {"Innsbruck", "Munich"}, {"Munich", "Salzburg"}, {"Salzburg", "Linz"},
            {"Linz", "Vienna"}, {"Salzburg", "Villach"}, {"Villach", "Vienna"}, {"Verona", "Villach"},
            {"Vienna", "Brno"}, {"Brno", "Prague"}, {"Prague", "Nuremberg"}, {"Brno", "Katowice"},
            {"Katowice", "Warsaw"}, {"Poznan", "Warsaw"}, {"Wroclaw", "Poznan"}, {"Wroclaw", "Katowice"},
            {"Cologne", "Arnhem"}, {"Arnhem", "Rotterdam"}, {"Arnhem", "Osnabrueck"}, {"Rotterdam", "Cologne"},
            {"Milan", "Basel"}, {"Prague", "Linz"}, {"Munich", "Zurich"}, {"Zurich", "Basel"}, {"Zurich", "Bern"},
            {"Bern", "Geneva"}, {"Lyon", "Dijon"}, {"Dijon", "Basel"}, {"Dijon", "Metz"}, {"Metz", "Luxembourg"},
            {"Luxembourg", "Liege"}, {"Liege", "Cologne"}, {"Liege", "Antwerp"}, {"Antwerp", "Rotterdam"},
            {"Metz", "Saarbruecken"}, {"Saarbruecken", "Mannheim"}, {"Zurich", "Milan"},
        };
        const auto index = [](const char* name) {
            for (int i = 0; i < kNodes; ++i)
                if (std::strcmp(nodeName(i), name) == 0)
                    return i;
            std::abort();   // a corridor names a town the network lacks
        };
        std::vector<std::pair<int, int>> e;
        for (const auto& c : kCorridors) {
            const int i = index(c[0]), j = index(c[1]);
            // Smaller index first, because roadBetween gives a different line when its ends are
            // swapped. roadRoute orders its pairs the same way and so gets the line the tiles
            // show.
            e.push_back({std::min(i, j), std::max(i, j)});
        }
        return e;
    }();
    return edges;
}

// Where a town's motorways end: the crossing of country roads nearest its centre.
LatLng cityNode(int i) {
    // Berlin at 52.5200, 13.4050 snaps to 52.52, 13.38. Motorways end at this point, so the
    // country roads of a route can join them there, while labels keep the true centre.
    const LatLng c = nodeAt(i);
    return {roadLat(c.lat), roadLng(c.lng)};
}

// The motorway town a route enters from a point: the nearest one.
int nearestNode(LatLng p) {
    // Compares distances to the true centres, not to the snapped nodes; on a tie the lower index
    // stays.
    int best = 0;
    for (int i = 1; i < kNodes; ++i)
        if (kmBetween(p, nodeAt(i)) < kmBetween(p, nodeAt(best)))
            best = i;
    return best;
}

// Looks only at the gazetteer's cities, not at the junctions; the tiles use it to keep invented
// towns away from the big names.
int nearestCity(LatLng p) {
    int best = 0;
    for (int i = 1; i < kCities; ++i)
        if (kmBetween(p, {kPlaces[i].lat, kPlaces[i].lng}) < kmBetween(p, {kPlaces[best].lat, kPlaces[best].lng}))
            best = i;
    return best;
}

// The motorway of an edge, from its first city's node to its second's.
std::vector<LatLng> motorwayLine(int i, int j) { return roadBetween(cityNode(i), cityNode(j)); }

// Skips a point that repeats the end of the line, so joining pieces that share an end leaves no
// zero-length segment. The tolerance of 1e-9 degrees absorbs rounding.
void append(std::vector<LatLng>& out, const std::vector<LatLng>& more) {
    for (const LatLng& p : more)
        if (out.empty() || std::abs(out.back().lat - p.lat) > 1e-9 || std::abs(out.back().lng - p.lng) > 1e-9)
            out.push_back(p);
}

// From a point to another over the country roads: to the nearest east-west road, along it to the
// north-south road nearest the target, along that to the target's east-west road, and on to it.
std::vector<LatLng> overCountryRoads(LatLng a, LatLng b) {
    const double la = roadLat(a.lat), lb = roadLat(b.lat), ln = roadLng(b.lng);
    std::vector<LatLng> out;
    // From Torstraße (52.5290, 13.4010) to Kurfürstendamm (52.5020, 13.3280) both ends snap to
    // latitude 52.52 and the target to longitude 13.32. The two crossings then coincide, append
    // drops one, and five points remain.
    append(out, {a, {la, a.lng}, {la, ln}, {lb, ln}, {lb, b.lng}, b});
    return out;
}

// The road route: country roads to the nearest town's motorway node, the shortest chain of
// motorways to the town nearest the target, country roads from there; country roads alone when
// both ends share their nearest town.
std::vector<LatLng> roadRoute(LatLng a, LatLng b) {
    // Nearby points often share a town; the motorways are then left out instead of sending the
    // route through that town's node and back.
    const int from = nearestNode(a), to = nearestNode(b);
    if (from == to)
        return overCountryRoads(a, b);
    // Dijkstra over the motorway corridors.
    std::vector<double> dist(kNodes, 1e18);
    // -1 marks a town without a predecessor: one not reached so far, or the start itself.
    std::vector<int> prev(kNodes, -1);
    std::vector<bool> done(kNodes, false);
    dist[size_t(from)] = 0;
    for (int round = 0; round < kNodes; ++round) {
        int u = -1;
        // Picks the unfinished town with the smallest distance by a plain scan, which is enough
        // for a network of a few dozen towns and needs no priority queue.
        for (int i = 0; i < kNodes; ++i)
            if (!done[size_t(i)] && (u < 0 || dist[size_t(i)] < dist[size_t(u)]))
                u = i;
        // If even the nearest unfinished town is still at the initial distance, the remaining ones
        // cannot be reached from the start.
        if (u < 0 || dist[size_t(u)] >= 1e18)
            break;
        done[size_t(u)] = true;
        // Edges are stored once but can be driven both ways, so the current town may be either
        // end.
        for (const auto& [i, j] : motorways()) {
            if (i != u && j != u)
                continue;
            const int v = i == u ? j : i;
            // Weighs an edge by its winding line, not by the straight distance, so the chosen
            // chain is the shortest by the same measure that route() reports.
            const double d = dist[size_t(u)] + lengthKm(motorwayLine(i, j));
            if (d < dist[size_t(v)]) {
                dist[size_t(v)] = d;
                prev[size_t(v)] = u;
            }
        }
    }
    // The towns differ here, so a missing predecessor means that no chain of corridors leads to
    // the target.
    if (prev[size_t(to)] < 0)
        return overCountryRoads(a, b);
    // The predecessors lead backwards from the target to the start, hence the reversal after the
    // loop.
    std::vector<int> chain{to};
    while (chain.back() != from)
        chain.push_back(prev[size_t(chain.back())]);
    std::reverse(chain.begin(), chain.end());
    // The first leg ends on the start town's node, where the first motorway begins; append removes
    // the doubled point.
    std::vector<LatLng> out = overCountryRoads(a, cityNode(from));
    for (size_t k = 1; k < chain.size(); ++k) {
        const int u = chain[k - 1], v = chain[k];
        // Built in the stored order and then turned round if driven the other way. Calling
        // motorwayLine(u, v) with u above v would give a road that the tiles do not draw.
        std::vector<LatLng> line = motorwayLine(std::min(u, v), std::max(u, v));
        if (u > v)
            std::reverse(line.begin(), line.end());
        append(out, line);
    }
    append(out, overCountryRoads(cityNode(to), b));
    return out;
}

// Expects "lng,lat;lng,lat", for example "13.4010,52.5290;13.3280,52.5020". An empty object means
// the text was malformed or out of range, and the handler answers it with status 400.
QJsonObject route(const std::string& coords) {
    static const QRegularExpression re(
        QStringLiteral("^(-?[0-9.eE+-]+),(-?[0-9.eE+-]+);(-?[0-9.eE+-]+),(-?[0-9.eE+-]+)$"));
    const QRegularExpressionMatch m = re.match(QString::fromStdString(coords));
    bool ok[4] = {false, false, false, false};
    // Reading the captures before testing the match is harmless: without a match they are empty
    // strings, which fail to convert and leave the flags false.
    const double v[4] = {m.captured(1).toDouble(&ok[0]), m.captured(2).toDouble(&ok[1]), m.captured(3).toDouble(&ok[2]),
                         m.captured(4).toDouble(&ok[3])};
    if (!m.hasMatch() || !ok[0] || !ok[1] || !ok[2] || !ok[3] || std::abs(v[1]) > 90 || std::abs(v[3]) > 90 ||
        std::abs(v[0]) > 180 || std::abs(v[2]) > 180)
        return {};
    const LatLng a{v[1], v[0]}, b{v[3], v[2]};
    const std::vector<LatLng> line = roadRoute(a, b);
    const double km = lengthKm(line);
    // Town streets at 30 km/h for the first and last kilometres, the open road at 75 km/h.
    const double town = std::min(km, 4.0);
    // A route of 154 km takes 4 km at 30 km/h, 480 s, and 150 km at 75 km/h, 7200 s, together 7680
    // s. A route of 4 km or less is driven at town speed throughout.
    const double seconds = town / 30.0 * 3600 + (km - town) / 75.0 * 3600;
    QJsonArray coordinates;
    // GeoJSON wants longitude before latitude. Six decimals keep about a tenth of a metre and
    // shorten the reply.
    for (const LatLng& p : line)
        coordinates.append(QJsonArray{std::round(p.lng * 1e6) / 1e6, std::round(p.lat * 1e6) / 1e6});
    // Two waypoints make a single leg, so its distance and duration equal those of the whole route
    // and have to change together with them.
    const QJsonObject leg{{"distance", std::round(km * 1000 * 10) / 10}, {"duration", std::round(seconds * 10) / 10},
                          {"summary", ""}, {"weight", std::round(seconds * 10) / 10}, {"steps", QJsonArray()}};
    const QJsonObject r{{"geometry", QJsonObject{{"type", "LineString"}, {"coordinates", coordinates}}},
                        {"distance", std::round(km * 1000 * 10) / 10},
                        {"duration", std::round(seconds * 10) / 10},
                        {"weight_name", "routability"},
                        {"weight", std::round(seconds * 10) / 10},
                        {"legs", QJsonArray{leg}}};
    // The route starts and ends on the requested points themselves, so nothing is snapped and the
    // distance is 0.
    auto waypoint = [](LatLng p) {
        return QJsonObject{{"name", ""}, {"location", QJsonArray{p.lng, p.lat}}, {"distance", 0}};
    };
    return QJsonObject{{"code", "Ok"}, {"routes", QJsonArray{r}}, {"waypoints", QJsonArray{waypoint(a), waypoint(b)}}};
}

// ---- tiles --------------------------------------------------------------------------------------

struct Palette {
    // paletteFor fills these by position, so a colour added or moved here must be added or moved
    // in both of its lists.
    QColor land, water, grid, motorway, motorwayCasing, street, streetCasing, label, halo, dot;
};

Palette paletteFor(bool dark) {
    if (dark)
        return {QColor(0x23, 0x25, 0x29), QColor(0x12, 0x1c, 0x27), QColor(255, 255, 255, 22), QColor(0x6b, 0x5b, 0x3a),
                QColor(0x17, 0x18, 0x1b), QColor(0x44, 0x47, 0x4d), QColor(0x1a, 0x1b, 0x1e), QColor(0xd8, 0xd8, 0xd8),
                QColor(0x10, 0x10, 0x12, 220), QColor(0xe6, 0xe6, 0xe6)};
    return {QColor(0xf4, 0xf1, 0xea), QColor(0xaa, 0xd3, 0xdf), QColor(0, 0, 0, 18), QColor(0xf6, 0xc4, 0x6b),
            QColor(0xd6, 0x9b, 0x3c), QColor(0xff, 0xff, 0xff), QColor(0xd5, 0xd0, 0xc6), QColor(0x33, 0x33, 0x33),
            QColor(255, 255, 255, 230), QColor(0x44, 0x44, 0x44)};
}

// World pixel of a point at zoom z (256 px tiles).
QPointF worldPx(LatLng p, int z) {
    // Web Mercator: the world is a square of 256 * 2^z pixels with y growing southwards. At zoom 0
    // the point 0, 0 lands on 128, 128. Latitude is clamped to the edge of that square, as the
    // formula runs to infinity at the poles.
    const double n = 256.0 * std::pow(2.0, z);
    const double lat = std::clamp(p.lat, -85.05112878, 85.05112878) * kPi / 180;
    return {(p.lng + 180.0) / 360.0 * n, (1 - std::log(std::tan(lat) + 1 / std::cos(lat)) / kPi) / 2 * n};
}

// The inverse of worldPx, used to find which latitudes and longitudes a tile covers.
LatLng fromWorldPx(QPointF px, int z) {
    const double n = 256.0 * std::pow(2.0, z);
    const double lng = px.x() / n * 360.0 - 180.0;
    const double lat = std::atan(std::sinh(kPi * (1 - 2 * px.y() / n))) * 180 / kPi;
    return {lat, lng};
}

void label(QPainter& p, QPointF at, const QString& text, const QFont& font, const Palette& pal, bool above = true) {
    const QFontMetricsF fm(font);
    // addText takes the left end of the baseline, not the top corner. Half the text width centres
    // it, and the ascent is added below the point so that the letters clear the dot.
    const QPointF origin(at.x() - fm.horizontalAdvance(text) / 2, above ? at.y() - 7 : at.y() + fm.ascent() + 6);
    QPainterPath path;
    path.addText(origin, font, text);
    // The halo goes first and the letters over it. The pen is centred on the outline, so about 1.6
    // pixels of it remain visible around each letter.
    p.setPen(QPen(pal.halo, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(pal.label);
    p.drawPath(path);
}

std::string renderTile(bool dark, int z, int x, int y, int scale) {
    const Palette pal = paletteFor(dark);
    // For @2x the image has 512 pixels a side, while the painter's scale keeps all the drawing
    // below in units of a 256-pixel tile. Lines and text come out sharper, not smaller.
    const int size = 256 * scale;
    QImage img(size, size, QImage::Format_RGB32);
    img.fill(pal.land);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    // The tile's top left corner in world pixels; toTile subtracts it, so every shape is placed by
    // the same formula on neighbouring tiles and continues across the seam.
    const QPointF origin(x * 256.0, y * 256.0);
    auto toTile = [&](LatLng ll) { return worldPx(ll, z) - origin; };
    const QRectF tile(0, 0, 256, 256);
    // A name centred outside the tile can still reach into it. Each tile draws the names of this
    // wider area and its edge cuts them, so neighbours together show the whole word.
    const QRectF margin = tile.adjusted(-160, -60, 160, 60);

    // Seas.
    p.setPen(Qt::NoPen);
    p.setBrush(pal.water);
    for (const auto& sea : seas()) {
        QPolygonF poly;
        for (const LatLng& ll : sea)
            poly << toTile(ll);
        if (poly.boundingRect().intersects(tile))
            p.drawPolygon(poly);
    }

    // Graticule, finer as the map zooms in.
    const double step = z <= 4 ? 10 : z <= 6 ? 2 : z <= 8 ? 1 : z <= 10 ? 0.25 : z <= 12 ? 0.05 : z <= 14 ? 0.01 : 0.0025;
    // Latitude falls as y grows, so the loops over latitude run from se up to nw.
    const LatLng nw = fromWorldPx(origin, z), se = fromWorldPx(origin + QPointF(256, 256), z);
    p.setPen(QPen(pal.grid, 1));
    // Starting at a multiple of the step, not at the tile's edge, puts the lines at the same
    // longitudes on every tile. On this projection meridians and parallels are straight, so two
    // points are enough.
    for (double lng = std::floor(nw.lng / step) * step; lng <= se.lng + step; lng += step)
        p.drawLine(QPointF(toTile({0, lng}).x(), 0), QPointF(toTile({0, lng}).x(), 256));
    for (double lat = std::floor(se.lat / step) * step; lat <= nw.lat + step; lat += step)
        p.drawLine(QPointF(0, toTile({lat, 0}).y()), QPointF(256, toTile({lat, 0}).y()));

    // Draws a road in two passes, first the casing 1.6 pixels wider and then the fill, which
    // leaves an edge of 0.8 pixels on each side.
    auto drawLine = [&](const std::vector<LatLng>& line, const QColor& casing, const QColor& fill, double width) {
        QPolygonF poly;
        for (const LatLng& ll : line)
            poly << toTile(ll);
        // The box is widened by the road's width so that a road just beyond the edge still shows
        // its rim. A level or upright road also needs this, since its box has no height or width
        // and would count as not intersecting.
        if (!poly.boundingRect().adjusted(-width, -width, width, width).intersects(tile))
            return;
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(casing, width + 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(poly);
        p.setPen(QPen(fill, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(poly);
    };

    // Town streets: a grid around each city centre once the map is close enough to read it.
    if (z >= 11) {
        const double width = z >= 15 ? 5 : z >= 13 ? 3 : 1.6;
        // The grid spans 0.12 degrees of latitude, so a spacing of 0.007 gives 18 lines each way
        // and 0.0035 gives 35.
        const double spacing = z >= 14 ? 0.0035 : 0.007;
        for (int i = 0; i < 11; ++i) {
            const LatLng c{kPlaces[i].lat, kPlaces[i].lng};
            const double reach = 0.06;
            // The corners are north-west and south-east because y grows southwards; swapped, the
            // box would have a negative height. The factor of 1.5 makes up for the shorter degrees
            // of longitude.
            const QRectF box(toTile({c.lat + reach, c.lng - reach * 1.5}), toTile({c.lat - reach, c.lng + reach * 1.5}));
            if (!box.intersects(tile))
                continue;
            for (double d = -reach; d <= reach + 1e-9; d += spacing) {
                // The small offset at the far end tilts the grid slightly against the country
                // roads.
                drawLine({{c.lat + d, c.lng - reach * 1.5}, {c.lat + d + 0.002, c.lng + reach * 1.5}}, pal.streetCasing,
                         pal.street, width);
                drawLine({{c.lat - reach, c.lng + d * 1.5}, {c.lat + reach, c.lng + d * 1.5 - 0.003}}, pal.streetCasing,
                         pal.street, width);
            }
        }
    }

    // Country roads, the lattice the routes run on, from the zoom at which they can be told apart.
    if (z >= 8) {
        const double width = z >= 15 ? 6 : z >= 13 ? 4 : z >= 12 ? 3 : z >= 11 ? 2.2 : z >= 10 ? 1.6 : z >= 9 ? 1.1 : 0.7;
        const QColor fill = pal.street;
        // Repeated addition gathers rounding errors, so each line is snapped again with roadLat or
        // roadLng and gets the coordinates that the routes use. One extra line on each side covers
        // roads whose width reaches into the tile.
        for (double lat = std::floor(se.lat / kRoadLat) * kRoadLat; lat <= nw.lat + kRoadLat; lat += kRoadLat)
            drawLine({{roadLat(lat), nw.lng - kRoadLng}, {roadLat(lat), se.lng + kRoadLng}}, pal.streetCasing, fill, width);
        for (double lng = std::floor(nw.lng / kRoadLng) * kRoadLng; lng <= se.lng + kRoadLng; lng += kRoadLng)
            drawLine({{nw.lat + kRoadLat, roadLng(lng)}, {se.lat - kRoadLat, roadLng(lng)}}, pal.streetCasing, fill, width);
    }

    // Motorways between the cities.
    const double mw = z <= 5 ? 1.4 : z <= 8 ? 2.4 : z <= 11 ? 3.6 : 6;
    // Takes the same lines as roadRoute, which is what keeps a route on the drawn motorway;
    // drawLine drops those that miss the tile.
    for (const auto& [i, j] : motorways())
        drawLine(motorwayLine(i, j), pal.motorwayCasing, pal.motorway, mw);

    // Where this family is not installed, the style hint asks Qt for another sans serif font.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);

    // Country names at the widest views.
    if (z <= 7) {
        font.setPixelSize(z <= 4 ? 11 : 13);
        font.setBold(true);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
        for (const Country& c : kCountries) {
            const QPointF at = toTile({c.lat, c.lng});
            if (margin.contains(at))
                label(p, at, QString::fromUtf8(c.name).toUpper(), font, pal, false);
        }
        // The same font object serves all the later labels, so the wide spacing has to be undone.
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    }

    // Street names and postcodes close in.
    if (z >= 13) {
        font.setBold(false);
        font.setPixelSize(11);
        for (const Place& pl : kPlaces) {
            if (*pl.street == 0)
                continue;
            const QPointF at = toTile({pl.lat, pl.lng});
            if (!margin.contains(at))
                continue;
            // Only a point is known for each street, so a short piece 0.008 degrees of longitude
            // long is drawn through it to give the name a road.
            drawLine({{pl.lat, pl.lng - 0.004}, {pl.lat + 0.0004, pl.lng + 0.004}}, pal.streetCasing, pal.street,
                     z >= 15 ? 7 : 4.5);
            label(p, at, QStringLiteral("%1 · %2").arg(QString::fromUtf8(pl.street), QString::fromUtf8(pl.zip)), font,
                  pal, false);
        }
    }

    // Towns at some crossings of the country roads, named and dotted once the roads are drawn wide
    // enough to read. Their names sit below the dot, where a map pin (which stands above its point)
    // leaves them readable.
    if (z >= 10) {
        static const char* const kHead[] = {"Alt", "Neu", "Ober", "Unter", "Gross", "Klein", "Wald", "Berg", "Bach",
                                            "Ried", "Linden", "Eich", "Birken", "Sonnen", "Rosen", "Hohen"};
        static const char* const kTail[] = {"dorf", "feld", "hausen", "au", "heim", "stedt", "bach", "berg",
                                            "tal", "brück", "hof", "ingen", "rode", "walde"};
        font.setBold(false);
        font.setPixelSize(z >= 13 ? 13 : 11);
        // Lattice indices of the visible area, one further out on each side so that names from
        // crossings just outside are included.
        const int i0 = int(std::floor(se.lat / kRoadLat)) - 1, i1 = int(std::ceil(nw.lat / kRoadLat)) + 1;
        const int j0 = int(std::floor(nw.lng / kRoadLng)) - 1, j1 = int(std::ceil(se.lng / kRoadLng)) + 1;
        for (int i = i0; i <= i1; ++i)
            for (int j = j0; j <= j1; ++j) {
                // Mixes the two indices into a number that depends on the crossing alone, so the
                // same town appears on every tile and zoom. Unsigned arithmetic wraps by
                // definition, so large products and negative indices are fine.
                const unsigned h = unsigned(i) * 73856093u ^ unsigned(j) * 19349663u;
                if (h % 5 != 0)
                    continue;
                // The index times the spacing is the position roadLat and roadLng snap to, so the
                // dot sits on a drawn crossing.
                const LatLng at{i * kRoadLat, j * kRoadLng};
                // No town inside a city: its own name is shown there.
                if (kmBetween(at, {kPlaces[nearestCity(at)].lat, kPlaces[nearestCity(at)].lng}) < 9)
                    continue;
                const QPointF px = toTile(at);
                if (!margin.contains(px))
                    continue;
                p.setPen(QPen(pal.halo, 1.2));
                p.setBrush(pal.dot);
                p.drawEllipse(px, 2.6, 2.6);
                // h is a multiple of 5 here, so h / 5 loses nothing; its remainder by 16 picks the
                // head and its quotient the tail. For h = 1285 that is 257 % 16 = 1, "Neu", and 16
                // % 14 = 2, "hausen".
                const QString name = QString::fromUtf8(kHead[(h / 5) % 16]) + QString::fromUtf8(kTail[(h / 80) % 14]);
                label(p, px, name, font, pal, false);
            }
    }

    // Cities: a dot and the name.
    if (z >= 4) {
        // Cities are drawn last, so their names lie on top of roads and other labels.
        font.setBold(true);
        font.setPixelSize(z <= 6 ? 11 : z <= 10 ? 13 : 15);
        for (int i = 0; i < 11; ++i) {
            const QPointF at = toTile({kPlaces[i].lat, kPlaces[i].lng});
            if (!margin.contains(at))
                continue;
            p.setPen(QPen(pal.halo, 1.5));
            p.setBrush(pal.dot);
            p.drawEllipse(at, 3.5, 3.5);
            label(p, at, QString::fromUtf8(kPlaces[i].city), font, pal, false);
        }
    }
    // The painter has to finish with the image before it is saved.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes.toStdString();
}

} // namespace

void registerMapRoutes(httplib::Server& svr)
{
    // The handlers below capture this by copy, because they run long after registerMapRoutes has
    // returned.
    auto json = [](httplib::Response& res, int status, const QJsonDocument& doc) {
        res.status = status;
        res.set_content(doc.toJson(QJsonDocument::Compact).toStdString(), "application/json");
    };

    svr.Get(R"(/maps/osrm/route/v1/driving/([^/?]+))", [json](const httplib::Request& req, httplib::Response& res) {
        const QJsonObject reply = route(req.matches[1].str());
        if (reply.isEmpty()) {
            json(res, 400, QJsonDocument(QJsonObject{{"code", "InvalidQuery"}, {"message", "Query string malformed"}}));
            return;
        }
        json(res, 200, QJsonDocument(reply));
    });

    svr.Get("/maps/nominatim/search", [json](const httplib::Request& req, httplib::Response& res) {
        json(res, 200, QJsonDocument(search(req)));
    });

    // Static because the handler outlives this call, and so that all request threads share one
    // cache and one lock.
    static std::mutex tileMutex;
    static std::map<std::string, std::string> tileCache;
    svr.Get(R"(/maps/tiles/(rastertiles/voyager|dark_all)/(\d{1,2})/(\d+)/(\d+)(@2x)?\.png)",
            [](const httplib::Request& req, httplib::Response& res) {
                const bool dark = req.matches[1].str() == "dark_all";
                const int z = std::stoi(req.matches[2].str());
                const long long x = std::stoll(req.matches[3].str()), y = std::stoll(req.matches[4].str());
                const int scale = req.matches[5].matched ? 2 : 1;
                // The zoom is tested first, as two digits allow up to 99 and the shift would then
                // exceed 64 bits. Zoom z has 2^z tiles each way, so at zoom 3 the last one is 7.
                // Past this check x and y fit an int.
                if (z > 19 || x >= (1LL << z) || y >= (1LL << z)) {
                    res.status = 404;
                    res.set_content("no such tile", "text/plain");
                    return;
                }
                // The path holds style, zoom, position and the @2x mark, which is all that
                // renderTile depends on.
                const std::string key = req.path;
                std::string png;
                {
                    // One painter at a time; a drawn tile is kept.
                    std::lock_guard<std::mutex> lock(tileMutex);
                    auto it = tileCache.find(key);
                    if (it == tileCache.end()) {
                        // The whole cache is dropped rather than its oldest entries. The test
                        // comes before the insertion, so at most 4001 tiles are held.
                        if (tileCache.size() > 4000)
                            tileCache.clear();
                        it = tileCache.emplace(key, renderTile(dark, z, int(x), int(y), scale)).first;
                    }
                    // Copied while the lock is held, since another request may clear the map as
                    // soon as it is released.
                    png = it->second;
                }
                res.set_content(png, "image/png");
                res.set_header("Cache-Control", "max-age=3600");
            });
}

} // namespace sandbox
