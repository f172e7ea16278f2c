// The sandbox's stand-ins for the map services: road routes, address search and map tiles.
#include "sandbox_process.h"

#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QTest>

#include <cmath>

namespace {
double kmBetween(double lat1, double lng1, double lat2, double lng2)
{
    const double d = M_PI / 180, r = 6371.0;
    const double h = std::pow(std::sin((lat2 - lat1) * d / 2), 2) +
                     std::cos(lat1 * d) * std::cos(lat2 * d) * std::pow(std::sin((lng2 - lng1) * d / 2), 2);
    return 2 * r * std::asin(std::sqrt(h));
}
} // namespace

class TstSandboxMaps : public QObject {
    Q_OBJECT
    SandboxProcess sb;

private slots:
    void initTestCase() { QVERIFY(sb.start()); }

    // A road route in the OSRM reply shape: more than a straight line, a little longer than one,
    // from the first point to the second.
    void routeIsARoad()
    {
        const auto r = sb.get("/maps/osrm/route/v1/driving/13.4010,52.5290;13.0657,52.3989?overview=full&geometries=geojson&alternatives=false");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json.value("code").toString(), QStringLiteral("Ok"));
        const QJsonObject route = r.json.value("routes").toArray().first().toObject();
        const QJsonArray coords = route.value("geometry").toObject().value("coordinates").toArray();
        QVERIFY(coords.size() > 8);
        QCOMPARE(coords.first().toArray().at(0).toDouble(), 13.401);
        QCOMPARE(coords.first().toArray().at(1).toDouble(), 52.529);
        QCOMPARE(coords.last().toArray().at(1).toDouble(), 52.3989);
        const double straight = kmBetween(52.5290, 13.4010, 52.3989, 13.0657);
        const double km = route.value("distance").toDouble() / 1000;
        QVERIFY2(km > straight * 1.03 && km < straight * 1.6, qPrintable(QString::number(km)));
        const double minutes = route.value("duration").toDouble() / 60;
        QVERIFY(minutes > km / 90 * 60 && minutes < km / 20 * 60);
        // The same two points always give the same road.
        QCOMPARE(sb.get("/maps/osrm/route/v1/driving/13.4010,52.5290;13.0657,52.3989").body, r.body);
        QCOMPARE(sb.get("/maps/osrm/route/v1/driving/200,52;13,52").status, 400);
        QCOMPARE(sb.get("/maps/osrm/route/v1/driving/x,y;1,2").status, 400);
    }

    // Every two of the seed's cities are joined as a lorry drives: the road is at most 1.4 times
    // the straight line (Munich to Berlin by Nuremberg and Leipzig, not by Vienna).
    void cityRoutesAreDirect_data()
    {
        struct City {
            const char* name;
            double lat, lng;
        };
        static const City cities[] = {
            {"Berlin", 52.5200, 13.4050},  {"Potsdam", 52.3906, 13.0645}, {"Hamburg", 53.5511, 9.9937},
            {"Munich", 48.1351, 11.5820},  {"Cologne", 50.9375, 6.9603},  {"Frankfurt", 50.1109, 8.6821},
            {"Vienna", 48.2082, 16.3738},  {"Lyon", 45.7640, 4.8357},     {"Milan", 45.4642, 9.1900},
            {"Warsaw", 52.2297, 21.0122},  {"Rotterdam", 51.9244, 4.4777},
        };
        QTest::addColumn<double>("fromLat");
        QTest::addColumn<double>("fromLng");
        QTest::addColumn<double>("toLat");
        QTest::addColumn<double>("toLng");
        for (const City& a : cities)
            for (const City& b : cities)
                if (&a < &b)
                    QTest::addRow("%s to %s", a.name, b.name) << a.lat << a.lng << b.lat << b.lng;
    }
    void cityRoutesAreDirect()
    {
        QFETCH(double, fromLat);
        QFETCH(double, fromLng);
        QFETCH(double, toLat);
        QFETCH(double, toLng);
        const auto r = sb.get(QStringLiteral("/maps/osrm/route/v1/driving/%1,%2;%3,%4")
                                  .arg(fromLng, 0, 'f', 4).arg(fromLat, 0, 'f', 4).arg(toLng, 0, 'f', 4).arg(toLat, 0, 'f', 4)
                                  .toStdString());
        QCOMPARE(r.status, 200);
        const QJsonObject route = r.json.value("routes").toArray().first().toObject();
        const double km = route.value("distance").toDouble() / 1000;
        const double straight = kmBetween(fromLat, fromLng, toLat, toLng);
        QVERIFY2(km >= straight && km <= 1.4 * straight,
                 qPrintable(QStringLiteral("%1 km by road, %2 km straight").arg(km, 0, 'f', 0).arg(straight, 0, 'f', 0)));
        // Hours at lorry speeds, not a detour's.
        const double hours = route.value("duration").toDouble() / 3600;
        QVERIFY2(hours <= km / 60, qPrintable(QString::number(hours)));
    }
    void munichToBerlinRunsByLeipzig()
    {
        const auto r = sb.get("/maps/osrm/route/v1/driving/11.5820,48.1351;13.4050,52.5200?overview=full&geometries=geojson");
        QCOMPARE(r.status, 200);
        const QJsonObject route = r.json.value("routes").toArray().first().toObject();
        const QJsonArray coords = route.value("geometry").toObject().value("coordinates").toArray();
        const auto passes = [&](double lat, double lng) {
            for (const QJsonValue& v : coords)
                if (kmBetween(v.toArray().at(1).toDouble(), v.toArray().at(0).toDouble(), lat, lng) < 10)
                    return true;
            return false;
        };
        QVERIFY(passes(49.4521, 11.0767));    // Nuremberg
        QVERIFY(passes(51.3397, 12.3731));    // Leipzig
        QVERIFY(!passes(48.2082, 16.3738));   // Vienna
        const double km = route.value("distance").toDouble() / 1000;
        QVERIFY2(km > 504 && km < 640, qPrintable(QString::number(km)));
    }

    // A route lies on the roads the tiles draw: every point of it but the short ways onto the
    // road at either end is drawn in a road's colour, not the land's, at the zooms the map sheets
    // use, in both looks.
    void routeRunsOnTheDrawnRoads_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<bool>("dark");
        QTest::newRow("across Berlin, z13") << "13.3280,52.5020" << "13.4132,52.5219" << 13 << false;
        QTest::newRow("Berlin to Potsdam, z11") << "13.4010,52.5290" << "13.0657,52.3989" << 11 << false;
        QTest::newRow("Berlin to Potsdam, z11 dark") << "13.4010,52.5290" << "13.0657,52.3989" << 11 << true;
        QTest::newRow("a driver outside Hamburg to Berlin, z9") << "9.8500,53.4700" << "13.4010,52.5290" << 9 << false;
    }
    void routeRunsOnTheDrawnRoads()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, zoom);
        QFETCH(bool, dark);
        const auto r = sb.get(("/maps/osrm/route/v1/driving/" + from + ";" + to + "?overview=full&geometries=geojson").toStdString());
        QCOMPARE(r.status, 200);
        const QJsonArray coords =
            r.json.value("routes").toArray().first().toObject().value("geometry").toObject().value("coordinates").toArray();
        QVERIFY(coords.size() >= 4);
        QHash<QString, QImage> tiles;
        // The pixel at a point and the eight around it (a thin road drawn between two pixel rows
        // blends into both).
        const auto pixels = [&](double lat, double lng) -> QList<QRgb> {
            const double n = 256.0 * std::pow(2.0, zoom);
            const double x = (lng + 180.0) / 360.0 * n;
            const double rad = lat * M_PI / 180;
            const double y = (1 - std::log(std::tan(rad) + 1 / std::cos(rad)) / M_PI) / 2 * n;
            const int tx = int(x / 256), ty = int(y / 256);
            const QString path = QStringLiteral("/maps/tiles/%1/%2/%3/%4.png")
                                     .arg(dark ? "dark_all" : "rastertiles/voyager").arg(zoom).arg(tx).arg(ty);
            if (!tiles.contains(path)) {
                const auto tile = sb.get(path.toStdString());
                QImage image;
                image.loadFromData(QByteArray::fromStdString(tile.body), "PNG");
                tiles.insert(path, image);
            }
            QList<QRgb> out;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    out << tiles[path].pixel(std::clamp(int(x) - tx * 256 + dx, 0, 255), std::clamp(int(y) - ty * 256 + dy, 0, 255));
            return out;
        };
        const QColor land = dark ? QColor(0x23, 0x25, 0x29) : QColor(0xf4, 0xf1, 0xea);
        int checked = 0;
        // The first and the last segment are the ways from the points onto the roads.
        for (qsizetype i = 2; i + 1 < coords.size(); ++i) {
            const QJsonArray a = coords[i - 1].toArray(), b = coords[i].toArray();
            for (double t : {0.25, 0.5, 0.75}) {
                const double lng = a[0].toDouble() + (b[0].toDouble() - a[0].toDouble()) * t;
                const double lat = a[1].toDouble() + (b[1].toDouble() - a[1].toDouble()) * t;
                int off = 0;
                for (QRgb rgb : pixels(lat, lng)) {
                    const QColor c = QColor::fromRgb(rgb);
                    off = std::max(off, std::abs(c.red() - land.red()) + std::abs(c.green() - land.green()) + std::abs(c.blue() - land.blue()));
                }
                QVERIFY2(off > 12, qPrintable(QStringLiteral("%1,%2 is land").arg(lat).arg(lng)));
                ++checked;
            }
        }
        QVERIFY(checked >= 3);
    }

    // Address search in Nominatim's shape over the places the seed uses.
    void searchFindsSeedPlaces_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("hits");
        QTest::addColumn<QString>("city");
        QTest::newRow("free text street") << "q=Torstra%C3%9Fe+101%2C+10119+Berlin" << 1 << "Berlin";
        QTest::newRow("free text, no accents") << "q=torstrasse+101+berlin" << 1 << "Berlin";
        QTest::newRow("structured") << "street=Hohe+Stra%C3%9Fe+52&postalcode=50667&city=Cologne&country=Germany" << 1 << "Cologne";
        QTest::newRow("city only") << "city=Frankfurt" << 1 << "Frankfurt";
        QTest::newRow("postcode") << "q=60313" << 1 << "Frankfurt";
        QTest::newRow("unknown place") << "q=Atlantis+Road+7" << 0 << "";
        QTest::newRow("unknown street in a known city") << "street=Nowhere+Lane+3&city=Berlin" << 0 << "";
    }
    void searchFindsSeedPlaces()
    {
        QFETCH(QString, query);
        QFETCH(int, hits);
        QFETCH(QString, city);
        const auto r = sb.get("/maps/nominatim/search?format=json&limit=1&" + query.toStdString());
        QCOMPARE(r.status, 200);
        const QJsonArray list = QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).array();
        QCOMPARE(list.size(), hits);
        if (!hits)
            return;
        const QJsonObject first = list.first().toObject();
        bool ok = false;
        QVERIFY(first.value("lat").toString().toDouble(&ok) > 40 && ok);
        QVERIFY(first.value("lon").toString().toDouble(&ok) > 0 && ok);
        QCOMPARE(first.value("address").toObject().value("city").toString(), city);
        QVERIFY(first.value("display_name").toString().contains(city));
    }

    // Tiles drawn here: PNGs of the asked size, light and dark, not one flat colour.
    void tilesAreDrawn_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("size");
        QTest::newRow("light") << "/maps/tiles/rastertiles/voyager/7/68/41.png" << 256;
        QTest::newRow("dark retina") << "/maps/tiles/dark_all/12/2200/1343@2x.png" << 512;
    }
    void tilesAreDrawn()
    {
        QFETCH(QString, path);
        QFETCH(int, size);
        const auto r = sb.get(path.toStdString());
        QCOMPARE(r.status, 200);
        QCOMPARE(QString::fromStdString(r.contentType), QStringLiteral("image/png"));
        QImage image;
        QVERIFY(image.loadFromData(QByteArray::fromStdString(r.body), "PNG"));
        QCOMPARE(image.size(), QSize(size, size));
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4)
                colours.insert(image.pixel(x, y));
        QVERIFY2(colours.size() > 8, qPrintable(QString::number(colours.size())));
        QCOMPARE(sb.get("/maps/tiles/dark_all/3/9/1.png").status, 404);
    }

    // A city's name lies below its dot: a map pin stands above its point and would cover a name
    // written there. Read from the drawn tile around Berlin, in both themes.
    void cityNamesSitBelowTheirDot_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void cityNamesSitBelowTheirDot()
    {
        QFETCH(bool, dark);
        const double lat = 52.52 * M_PI / 180, lng = 13.405;
        // The zoom whose tile holds Berlin well inside, so that its name is drawn on that tile, and
        // close enough that no other city's name comes near.
        for (int z = 10; z <= 12; ++z) {
            const double n = 256.0 * std::pow(2.0, z);
            const QPointF world((lng + 180.0) / 360.0 * n, (1 - std::log(std::tan(lat) + 1 / std::cos(lat)) / M_PI) / 2 * n);
            const int tx = int(world.x() / 256), ty = int(world.y() / 256);
            const QPoint at = (world - QPointF(tx * 256.0, ty * 256.0)).toPoint();
            if (at.x() < 40 || at.x() > 216 || at.y() < 30 || at.y() > 226)
                continue;
            const std::string path = (dark ? "/maps/tiles/dark_all/" : "/maps/tiles/rastertiles/voyager/") + std::to_string(z) +
                                     "/" + std::to_string(tx) + "/" + std::to_string(ty) + ".png";
            const auto r = sb.get(path);
            QCOMPARE(r.status, 200);
            QImage image;
            QVERIFY(image.loadFromData(QByteArray::fromStdString(r.body), "PNG"));
            // The name's ink: dark grey on the light land, light grey on the dark.
            const auto ink = [&](int x, int y) {
                const QColor c = image.pixelColor(x, y);
                return dark ? c.red() > 0xb0 && c.green() > 0xb0 && c.blue() > 0xb0
                            : c.red() < 0x60 && c.green() < 0x60 && c.blue() < 0x60;
            };
            const auto inkIn = [&](int top, int bottom) {
                int count = 0;
                for (int y = std::max(0, top); y <= std::min(image.height() - 1, bottom); ++y)
                    for (int x = std::max(0, at.x() - 30); x <= std::min(image.width() - 1, at.x() + 30); ++x)
                        count += ink(x, y) ? 1 : 0;
                return count;
            };
            QVERIFY2(inkIn(at.y() + 6, at.y() + 24) > 20, qPrintable(QString::fromStdString(path)));
            QCOMPARE(inkIn(at.y() - 26, at.y() - 6), 0);
            return;
        }
        QFAIL("no zoom holds Berlin inside a tile");
    }
};

QTEST_GUILESS_MAIN(TstSandboxMaps)
#include "tst_sandbox_maps.moc"
