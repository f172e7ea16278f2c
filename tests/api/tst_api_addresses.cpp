/*
 * Tests the address book calls of ApiService and the address search of AddressSearchService, both
 * against the same kind of fake server. The address book part checks the request body and how a
 * list is found in replies of different shapes, where a failed read gives an empty list unless the
 * caller asks for an exception. The search part checks which queries are sent, how they are
 * encoded and how odd hits are read. The search has a base URL of its own that ApiFixture does not
 * touch, so each search test sets it and clears it again at its end.
 */
#include <QTest>

#include "api_op_table.h"
#include "services/address_search_service.h"

using namespace apitest;
using Reply = FakeHttpServer::Reply;

namespace {

// Every field set here has a value, including the optional house number and latitude, so a test
// can clear single ones and see what changes in the body.
ApiAddress sampleAddress()
{
    ApiAddress a;
    a.address = QStringLiteral("Hauptstr. 1, 10115 Berlin");
    a.country = QStringLiteral("DE");
    a.isSelected = true;
    a.city = QStringLiteral("Berlin");
    a.houseNumber = QStringLiteral("1");
    a.lat = 52.53;
    a.lng = 13.38;
    a.street = QStringLiteral("Hauptstr.");
    a.zipCode = QStringLiteral("10115");
    return a;
}

// The names as sent, which differ from the struct's: houseNumber becomes house_number and zipCode
// becomes zip_code. addressBodyNulls counts the same nine.
const QStringList kAddressKeys = {"address", "country", "isSelected", "lat", "lng", "street", "house_number", "zip_code", "city"};

// Coordinates are QVariant because a hit may carry them as text or as numbers. Nominatim itself
// sends text, and searchRequest uses that form.
QVariantMap nominatimHit(const QVariant& lat, const QVariant& lon)
{
    return obj({{"lat", lat}, {"lon", lon}, {"display_name", "somewhere"}});
}

}  // namespace

class TstApiAddresses : public QObject {
    Q_OBJECT

    static void addRows()
    {
        // Asks the same path as getUserAddresses but takes the token as an argument and has a
        // default error text, whereas getUserAddresses uses the held token.
        QTest::newRow("getAddresses") << OpCase{.call = op([] { return ApiService::getAddresses(kGivenToken); }),
            .verb = "GET", .path = "/addresses", .auth = AuthSent::Given, .defaultText = "Error loading addresses",
            .timeoutSeconds = 10};
        QTest::newRow("addAddress") << OpCase{.call = op([] { return ApiService::addAddress(kGivenToken, sampleAddress()); }),
            .verb = "POST", .path = "/addresses", .auth = AuthSent::Given, .bodyKeys = kAddressKeys, .defaultText = "Error adding address"};
        QTest::newRow("updateAddress") << OpCase{.call = op([] { return ApiService::updateAddress(kGivenToken, 4, sampleAddress()); }),
            .verb = "PUT", .path = "/addresses/4", .auth = AuthSent::Given, .bodyKeys = kAddressKeys, .defaultText = "Error updating address"};
        QTest::newRow("deleteAddress") << OpCase{.call = op([] { return ApiService::deleteAddress(kGivenToken, 4); }),
            .verb = "DELETE", .path = "/addresses/4", .auth = AuthSent::Given, .defaultText = "Error deleting address"};
        QTest::newRow("setMainAddress") << OpCase{.call = op([] { return ApiService::setMainAddress(kGivenToken, 4); }),
            .verb = "PUT", .path = "/addresses/4/select", .auth = AuthSent::Given, .defaultText = "Error setting main address"};
        // This call returns a list instead of the reply map, so the row brings its own successful
        // reply with one address in it.
        QTest::newRow("getUserAddresses") << OpCase{.call = op([] { return ApiService::getUserAddresses(); }),
            .verb = "GET", .path = "/addresses", .auth = AuthSent::Held, .noTokenText = "Not logged in", .styleT = false,
            .timeoutSeconds = 10, .okReply = obj({{"addresses", QVariantList{obj({{"id", 1}})}}})};
    }

private Q_SLOTS:
    API_OP_TABLE_TESTS

    void userAddresses_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count");
        QTest::newRow("empty addresses") << 200 << QByteArray(R"({"addresses":[]})") << 0;
        QTest::newRow("addresses") << 200 << QByteArray(R"({"addresses":[{"id":1},{"id":2},{"id":3}]})") << 3;
        // With no "addresses" key the list is looked for elsewhere in the reply: here under
        // "data", in the next row under a key with no special meaning.
        QTest::newRow("data list") << 200 << QByteArray(R"({"success":true,"data":[{"id":1},{"id":2}]})") << 2;
        QTest::newRow("other key") << 200 << QByteArray(R"({"success":true,"items":[{"id":1}]})") << 1;
        // "addresses" holds an object, so it is passed over and the list under "rows" is taken.
        // The count of 1 comes from that list.
        QTest::newRow("addresses not a list") << 200 << QByteArray(R"({"addresses":{"id":1},"rows":[{"id":9}]})") << 1;
        QTest::newRow("no list") << 200 << QByteArray(R"({"success":true,"count":0})") << 0;
        // One entry that is not an object spoils the whole list: the result is 0 entries, not the
        // 1 good one.
        QTest::newRow("entry not an object") << 200 << QByteArray(R"({"addresses":[{"id":1},7]})") << 0;
        // By default a server error, like an unreadable body, looks the same as an empty address
        // book. userAddressesLoudly covers the form that tells them apart.
        QTest::newRow("500") << 500 << QByteArray(R"({"message":"boom"})") << 0;
        QTest::newRow("html") << 200 << QByteArray("<html>") << 0;
    }
    void userAddresses()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        ApiFixture f;
        f.signIn();
        f.server.on("GET", ApiFixture::api("/addresses"), Reply::raw(status, body, "application/json"));
        const QVariantList list = await(ApiService::getUserAddresses());
        QCOMPARE(list.size(), count);
        for (const QVariant& entry : list)
            QCOMPARE(entry.typeId(), QMetaType::QVariantMap);
    }

    void userAddressesNoConnection()
    {
        ApiFixture f;
        f.signIn();
        ApiService::setBaseUrlForTesting(FakeHttpServer::closedOrigin() + "/api");
        QCOMPARE(await(ApiService::getUserAddresses()).size(), 0);
    }

    // Asked loudly, a read that failed throws instead of giving none.
    void userAddressesLoudly()
    {
        ApiFixture f;
        f.signIn();
        f.server.on("GET", ApiFixture::api("/addresses"), Reply::raw(500, R"({"message":"boom"})", "application/json"));
        QString thrown;
        // Caught by hand instead of through failureOf, because text() gives the bare message
        // without a prefix. If nothing is thrown, the string stays empty and the comparison fails.
        try {
            await(ApiService::getUserAddresses(true));
        } catch (const ApiException& e) {
            thrown = e.text();
        }
        QCOMPARE(thrown, QStringLiteral("boom"));
        // An empty address book is a valid answer, so even the loud form must return it without
        // throwing.
        f.server.on("GET", ApiFixture::api("/addresses"), Reply::raw(200, R"({"addresses":[]})", "application/json"));
        QCOMPARE(await(ApiService::getUserAddresses(true)).size(), 0);
    }

    void addressBodyNulls()
    {
        ApiFixture f;
        f.server.on("POST", ApiFixture::api("/addresses"), Reply::json(200, obj({{"success", true}})));
        ApiAddress a = sampleAddress();
        // Clears one optional text and one optional number, to show that both kinds go out as
        // null. The count of nine keys below proves that neither is dropped.
        a.houseNumber.reset();
        a.lat.reset();
        await(ApiService::addAddress(kGivenToken, a));
        const QVariantMap sent = f.server.lastRequest().jsonObject();
        QCOMPARE(sent.keys().size(), 9);
        QVERIFY(records::isNull(sent.value("house_number")));
        QVERIFY(records::isNull(sent.value("lat")));
        QCOMPARE(sent.value("lng").toDouble(), 13.38);
        QCOMPARE(sent.value("isSelected"), QVariant(true));
        QCOMPARE(sent.value("zip_code"), QVariant("10115"));
    }

    // --- address search over a fake Nominatim ---------------------------------------------
    void searchSkipsShortQueries_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("two letters") << "ab";
        // Three characters long but still skipped, so the length is judged after trimming. "abc"
        // in searchRequest shows that three real characters are enough.
        QTest::newRow("blanks") << "   ";
        QTest::newRow("empty") << "";
        QTest::newRow("blank and letter") << " a";
    }
    void searchSkipsShortQueries()
    {
        QFETCH(QString, query);
        ApiFixture f;
        AddressSearchService::setBaseUrlForTesting(f.server.origin());
        QCOMPARE(await(AddressSearchService::searchAddresses(query)).size(), 0);
        QCOMPARE(f.server.requestCount(), 0);
        AddressSearchService::setBaseUrlForTesting({});
    }

    void searchRequest()
    {
        ApiFixture f;
        // Signed in on purpose: without a token in the service, the missing Authorization header
        // checked below would prove nothing.
        f.signIn();
        AddressSearchService::setBaseUrlForTesting(f.server.origin());
        f.server.on("GET", "/search", Reply::json(200, QVariantList{nominatimHit("52.52", "13.40")}));
        const auto hits = await(AddressSearchService::searchAddresses(QStringLiteral("abc")));
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits.first().latitude, 52.52);
        QCOMPARE(hits.first().longitude, 13.40);
        const auto req = f.server.lastRequest();
        QCOMPARE(req.query, QStringLiteral("q=abc&format=json&limit=5&addressdetails=1&extratags=1&accept-language=en"));
        // Nominatim's usage rules ask clients to identify themselves, so this header is part of
        // the contract.
        QCOMPARE(req.header("User-Agent"), QByteArray("GranivoApp/1.0.0"));
        QCOMPARE(req.header("Accept-Language"), QByteArray("en"));
        QVERIFY(!req.hasHeader("Authorization"));   // never the backend token
        // Untrimmed, encoded as one value: no extra parameter can be slipped in.
        await(AddressSearchService::searchAddresses(QStringLiteral(" Hauptstr. 1&limit=50/x ")));
        // The blanks become %20, "&" becomes %26, "=" becomes %3D and "/" becomes %2F, so the
        // typed "limit=50" stays inside q and the real limit of 5 follows it.
        QVERIFY(f.server.lastRequest().query.startsWith(QStringLiteral("q=%20Hauptstr.%201%26limit%3D50%2Fx%20&format=json&limit=5&")));
        AddressSearchService::setBaseUrlForTesting({});
    }

    void searchReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<double>>("latitudes");
        // The request asks for five hits, but a server that sends six gets all six through: the
        // list is not cut on this side.
        QTest::newRow("six hits") << 200 << QByteArray(R"([{"lat":"1","lon":"1"},{"lat":"2","lon":"2"},{"lat":"3","lon":"3"},{"lat":"4","lon":"4"},{"lat":"5","lon":"5"},{"lat":"6","lon":"6"}])")
                                  << QList<double>{1, 2, 3, 4, 5, 6};
        // A latitude that is missing or cannot be read becomes 0 and the hit stays in the list, so
        // a caller can meet hits at latitude 0.
        QTest::newRow("lat not a number") << 200 << QByteArray(R"([{"lat":"north","lon":"13.4"}])") << QList<double>{0};
        QTest::newRow("lat missing") << 200 << QByteArray(R"([{"lon":"13.4"}])") << QList<double>{0};
        QTest::newRow("lat as number") << 200 << QByteArray(R"([{"lat":48.5,"lon":9}])") << QList<double>{48.5};
        QTest::newRow("no hits") << 200 << QByteArray("[]") << QList<double>{};
        QTest::newRow("status 500") << 500 << QByteArray("[]") << QList<double>{};
        QTest::newRow("object body") << 200 << QByteArray(R"({"error":"x"})") << QList<double>{};
        // As with the address book, one entry of the wrong type empties the whole result, although
        // the first hit is good.
        QTest::newRow("entry not an object") << 200 << QByteArray(R"([{"lat":"1","lon":"1"},"x"])") << QList<double>{};
        QTest::newRow("html") << 200 << QByteArray("<html>") << QList<double>{};
    }
    void searchReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QList<double>, latitudes);
        ApiFixture f;
        AddressSearchService::setBaseUrlForTesting(f.server.origin());
        f.server.on("GET", "/search", Reply::raw(status, body, "application/json"));
        const auto hits = await(AddressSearchService::searchAddresses(QStringLiteral("Berlin")));
        QList<double> seen;
        for (const auto& hit : hits)
            seen << hit.latitude;
        // Compares number and order of the hits by latitude alone; the longitudes are checked in
        // searchRequest.
        QCOMPARE(seen, latitudes);
        AddressSearchService::setBaseUrlForTesting({});
    }

    void searchNoConnection()
    {
        ApiFixture f;
        // A refused connection must end in an empty list, not in an exception, just like the error
        // replies above.
        AddressSearchService::setBaseUrlForTesting(FakeHttpServer::closedOrigin());
        QCOMPARE(await(AddressSearchService::searchAddresses(QStringLiteral("Berlin"))).size(), 0);
        AddressSearchService::setBaseUrlForTesting({});
    }
};

QTEST_GUILESS_MAIN(TstApiAddresses)
#include "tst_api_addresses.moc"
