// The sandbox's stand-ins for the map services: road routes, address search and map tiles.
#include "sandbox_process.h"

#include <QImage>
#include <QJsonArray>
#include <QtTest>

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
};

QTEST_GUILESS_MAIN(TstSandboxMaps)
#include "tst_sandbox_maps.moc"
