// The product sheet's record: each field read once from the product's record, as the sheet's
// texts and sections show it.

#include <QTest>

#include <QJsonDocument>
#include <QJsonObject>

#include "product/values/followed_sellers.h"
#include "product/values/product_details_values.h"
#include "product/values/seller_profile_record.h"

using namespace product_values;
using seller_profile::ListedProduct;
using seller_profile::SellerRecord;

namespace {
// Builds a record from key and value pairs. The map sorts its keys, and a key given twice keeps
// its last value.
QVariantMap productMap(std::initializer_list<std::pair<QString, QVariant>> pairs) {
    QVariantMap m;
    for (const auto& [k, v] : pairs)
        m.insert(k, v);
    return m;
}
// Stands for a JSON null: the variant is valid, so tests that check isValid() insert the key with
// a null value. A plain QVariant() makes them leave the key out.
const QVariant kNull = QVariant::fromValue(nullptr);
}  // namespace

class TestProductValues : public QObject {
    Q_OBJECT

private slots:
    // A field is its text form when the key holds a value, none when it is missing or null; a
    // list or an object is there, with no text.
    void fields_data() {
        // Presence has its own column because value_or() turns a missing field into "", which
        // would look the same as a field holding an empty text.
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("text");
        QTest::newRow("text") << QVariant("Hamburg") << true << "Hamburg";
        QTest::newRow("empty text") << QVariant("") << true << "";
        QTest::newRow("integer") << QVariant(120) << true << "120";
        // A real keeps its decimal, so 12.0 reads "12.0" while the integer 120 reads "120".
        QTest::newRow("whole real") << QVariant(12.0) << true << "12.0";
        QTest::newRow("flag") << QVariant(true) << true << "true";
        QTest::newRow("object") << QVariant(productMap({{"a", 1}})) << true << "";
        QTest::newRow("null") << kNull << false << "";
        QTest::newRow("missing") << QVariant() << false << "";
    }
    void fields() {
        QFETCH(QVariant, value);
        QFETCH(bool, present);
        QFETCH(QString, text);
        QVariantMap record;
        // An invalid value leaves the record empty, which is the "missing" case; the null row
        // still inserts its key.
        if (value.isValid())
            record.insert(QStringLiteral("locationCity"), value);
        const SheetProduct p = SheetProduct::read(record);
        QCOMPARE(p.locationCity.has_value(), present);
        QCOMPARE(p.locationCity.value_or(QString()), text);
    }

    // Flags, the id and the variants list.
    void productFlags_data() {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<qint64>("id");            // -1: none
        QTest::addColumn<int>("tracking");         // -1: none, 0: no, 1: yes
        QTest::addColumn<bool>("cleaning");
        QTest::addColumn<bool>("variantList");
        QTest::addColumn<int>("variants");
        // The number 1 counts as yes for both flags, and even empty maps count as variants, giving
        // two.
        QTest::newRow("numbers") << productMap({{"id", 7}, {"tracking_available", 1}, {"cleaning_certificate", 1},
                                         {"variants", QVariantList{productMap({}), productMap({})}}})
                                 << qint64(7) << 1 << true << true << 2;
        // An id given as text is no id. An empty variants list still sets hasVariantList, so "has
        // a list" and "has variants" are separate questions.
        QTest::newRow("flags") << productMap({{"id", "7"}, {"tracking_available", false}, {"cleaning_certificate", true}, {"variants", QVariantList{}}})
                               << qint64(-1) << 0 << true << true << 0;
        // Even 7.0 is refused as an id; it has to be an integer. Text is never a yes here, but a
        // tracking value that is present and unreadable gives no (0), not unknown (-1).
        QTest::newRow("text flags") << productMap({{"id", 7.0}, {"tracking_available", "1"}, {"cleaning_certificate", "true"}})
                                    << qint64(-1) << 0 << false << false << 0;
        // A null tracking value is unknown, and a text under "variants" is not a list.
        QTest::newRow("absent") << productMap({{"tracking_available", kNull}, {"variants", "none"}}) << qint64(-1) << -1 << false << false << 0;
    }
    void productFlags() {
        QFETCH(QVariantMap, record);
        QFETCH(qint64, id);
        QFETCH(int, tracking);
        QFETCH(bool, cleaning);
        QFETCH(bool, variantList);
        QFETCH(int, variants);
        const SheetProduct p = SheetProduct::read(record);
        QCOMPARE(p.id.value_or(-1), id);
        // Folds the optional flag into one number: -1 when there is none, otherwise 0 or 1.
        QCOMPARE(p.trackingAvailable ? int(*p.trackingAvailable) : -1, tracking);
        QCOMPARE(p.cleaningCertificate, cleaning);
        QCOMPARE(p.hasVariantList, variantList);
        QCOMPARE(p.variants.size(), variants);
        // Asks one past the end: with two variants, 0 and 1 are valid and 2 gives null. A negative
        // index gives null too, so callers can pass an unchecked index if they test the result.
        QCOMPARE(p.variant(variants) == nullptr, true);
        QCOMPARE(p.variant(-1) == nullptr, true);
    }

    // A variant's price at its cent, its lists, its organic mark and its nutrition values.
    void variants_data() {
        QTest::addColumn<QVariantMap>("variant");
        // The price in cents, so that it is compared as a whole number without rounding noise.
        QTest::addColumn<qint64>("priceMinor");
        QTest::addColumn<QStringList>("features");
        QTest::addColumn<bool>("organic");
        QTest::addColumn<QString>("energy");
        // 2.345 is rounded to 235 cents, not cut to 234. A number within the feature list becomes
        // its text, "3".
        QTest::newRow("numbers") << productMap({{"price", 2.345}, {"features", QVariantList{"Vegan", 3}}, {"organic", 1}, {"nutr_energy_kcal", 340}})
                                 << qint64(235) << QStringList{"Vegan", "3"} << true << "340";
        // The price text is trimmed before it is read, so " 12.5 " gives 1250 cents. Features are
        // split at commas and trimmed, and the trailing comma leaves an empty last entry. The
        // organic mark does not accept the text "1", and an energy value that is no number is kept
        // as written.
        QTest::newRow("texts") << productMap({{"price", " 12.5 "}, {"features", "Vegan, Gluten free ,"}, {"organic", "1"}, {"nutr_energy_kcal", "n/a"}})
                               << qint64(1250) << QStringList{"Vegan", "Gluten free", ""} << false << "n/a";
        // A price that cannot be read becomes zero, and the text "null" gives no features, not one
        // feature called "null".
        QTest::newRow("unreadable") << productMap({{"price", "free"}, {"features", "null"}, {"organic", true}})
                                    << qint64(0) << QStringList{} << true << "";
        QTest::newRow("not a variant") << QVariantMap() << qint64(0) << QStringList{} << false << "";
    }
    void variants() {
        QFETCH(QVariantMap, variant);
        QFETCH(qint64, priceMinor);
        QFETCH(QStringList, features);
        QFETCH(bool, organic);
        QFETCH(QString, energy);
        // The second entry is no object but still takes its place in the list, so the position of
        // a variant stays the same as in the backend's list.
        const SheetProduct p = SheetProduct::read(productMap({{"variants", QVariantList{variant, "not an object"}}}));
        QCOMPARE(p.variants.size(), 2);
        const SheetVariant& v = p.variants.first();
        QCOMPARE(v.price, Money::fromMinor(priceMinor));
        QCOMPARE(v.features, features);
        QCOMPARE(v.organic, organic);
        QCOMPARE(v.energyKcal.value_or(QString()), energy);
        // The entry that was no object becomes a variant without a title.
        QVERIFY(!p.variants.last().title);
    }

    // A picture belongs to a variant when its mark equals the variant's as the backend compares
    // them: numbers by value, texts by text, none only with none.
    void imageMarks_data() {
        QTest::addColumn<QVariant>("image");
        QTest::addColumn<QVariant>("variant");
        QTest::addColumn<bool>("same");
        // Numbers are compared by value across their types, so 1 equals 1.0.
        QTest::newRow("integer and real") << QVariant(1) << QVariant(1.0) << true;
        QTest::newRow("other number") << QVariant(1) << QVariant(2) << false;
        // Kinds are not converted into each other: "1" is not 1, and in the flag row below true is
        // not 1.
        QTest::newRow("text and number") << QVariant("1") << QVariant(1) << false;
        QTest::newRow("texts") << QVariant("a") << QVariant("a") << true;
        QTest::newRow("flags") << QVariant(true) << QVariant(true) << true;
        QTest::newRow("flag and one") << QVariant(true) << QVariant(1) << false;
        // A missing key and a null both mean "no mark" and match each other, but in the next row
        // no mark does not match 0, the number of a real position.
        QTest::newRow("none and none") << QVariant() << kNull << true;
        QTest::newRow("none and zero") << QVariant() << QVariant(0) << false;
        // Lists do not serve as marks: even two equal ones are not the same.
        QTest::newRow("lists") << QVariant(QVariantList{1}) << QVariant(QVariantList{1}) << false;
    }
    void imageMarks() {
        QFETCH(QVariant, image);
        QFETCH(QVariant, variant);
        QFETCH(bool, same);
        // The two sides use different keys: "variant_idx" on the picture and "variantIdx" on the
        // variant.
        QVariantMap entry{{QStringLiteral("url"), QStringLiteral("a.png")}};
        if (image.isValid())
            entry.insert(QStringLiteral("variant_idx"), image);
        QVariantMap v;
        if (variant.isValid())
            v.insert(QStringLiteral("variantIdx"), variant);
        const SheetProduct p = SheetProduct::read(productMap({{"images", QVariantList{entry, "not an object"}}, {"variants", QVariantList{v}}}));
        QCOMPARE(p.images.size(), 2);
        QCOMPARE(p.images.first().source, QStringLiteral("a.png"));
        QCOMPARE(p.images.first().variantMark.sameAs(p.variants.first().imageMark), same);
        // Like the variants, a picture entry that is no object keeps its place. It has an empty
        // source and is flagged as having no text there.
        QCOMPARE(p.images.last().source, QString());
        QVERIFY(!p.images.last().sourceIsText);
    }

    // The user's record gives the names, the picture, the date and the phone; the seller's
    // products the place and the count.
    void sellerFromUser_data() {
        QTest::addColumn<QVariantMap>("user");
        QTest::addColumn<QVariantList>("products");
        QTest::addColumn<QString>("username");     // "-": none
        QTest::addColumn<QString>("createdAt");    // "-": none
        QTest::addColumn<bool>("showPhone");
        QTest::addColumn<QString>("place");        // city | country, "-" when not shown
        QTest::addColumn<qint64>("total");
        // The place is only in the first product, since none of the user maps has one; the count
        // takes in both.
        const QVariantList two{productMap({{"id", 1}, {"title", "Rye"}, {"city", "Ulm"}, {"country", "DE"}}), productMap({{"id", 2}, {"title", "Oats"}})};
        QTest::newRow("full") << productMap({{"username", "joe"}, {"createdAt", "2024-01-05"}, {"showPhone", true}, {"phone", "+49"}})
                              << two << "joe" << "2024-01-05" << true << "Ulm|DE" << qint64(2);
        // The map has no user name, so the name passed in is used. It is "Joe" with a capital,
        // unlike the "joe" of the full row, which shows where it came from. A null date is
        // unknown, and without products there is no place to show.
        QTest::newRow("no username, phone hidden") << productMap({{"showPhone", 0}, {"createdAt", kNull}}) << QVariantList{}
                                                     << "Joe" << "-" << false << "-" << qint64(0);
        // A user name that is present but no text gives none, and the passed name does not step
        // in. A numeric date becomes its text. "locationCity" wins over "city", so the place is
        // Linz with an empty country: "Linz|".
        QTest::newRow("username not text") << productMap({{"username", QVariantList{}}, {"createdAt", 20240105}})
                                           << QVariantList{productMap({{"id", 3}, {"locationCity", "Linz"}, {"city", "Wels"}})}
                                           << "-" << "20240105" << false << "Linz|" << qint64(1);
    }
    void sellerFromUser() {
        QFETCH(QVariantMap, user);
        QFETCH(QVariantList, products);
        QFETCH(QString, username);
        QFETCH(QString, createdAt);
        QFETCH(bool, showPhone);
        QFETCH(QString, place);
        QFETCH(qint64, total);
        const SellerRecord s = SellerRecord::fromUser(users::PublicUser::read(user), QStringLiteral("Joe"), catalogue::readProducts(products));
        QCOMPARE(s.username.value_or(QStringLiteral("-")), username);
        QCOMPARE(s.createdAt.value_or(QStringLiteral("-")), createdAt);
        QCOMPARE(s.showPhone, showPhone);
        // City and country are joined into one text to fit one column; "-" stands for a place that
        // is not shown, as opposed to an empty part of it.
        QCOMPARE(s.showLocation ? s.locationCity + QLatin1Char('|') + s.locationCountry : QStringLiteral("-"), place);
        QCOMPARE(s.totalProducts, total);
        QCOMPARE(s.products.size(), products.size());
    }

    // Without a user record the first product names the seller; without products nothing does.
    void sellerFromProducts() {
        // With no products the result is nullopt, so the caller has to choose what to show, for
        // instance the record that empty() gives.
        QVERIFY(!SellerRecord::fromProducts({}, QStringLiteral("Joe")));
        // The city is found under "businessCity" as well. The second product has no place, so what
        // is compared below comes from the first.
        const std::optional<SellerRecord> s = SellerRecord::fromProducts(
            catalogue::readProducts({productMap({{"id", 1}, {"businessCity", "Graz"}, {"country", "AT"}}), productMap({{"id", 2}})}), QStringLiteral("Joe"));
        QVERIFY(s);
        QCOMPARE(s->username, std::optional<QString>(QStringLiteral("Joe")));
        QCOMPARE(s->createdAt, std::optional<QString>(QString()));   // empty, not unknown
        QCOMPARE(s->locationCity, QStringLiteral("Graz"));
        QCOMPARE(s->locationCountry, QStringLiteral("AT"));
        QVERIFY(s->showLocation && !s->showPhone);
        QCOMPARE(s->totalProducts, 2);
        const SellerRecord none = SellerRecord::empty(QStringLiteral("Joe"));
        QCOMPARE(none.username, std::optional<QString>(QStringLiteral("Joe")));
        // Here the date is truly unknown, unlike the empty text that fromProducts() sets above.
        QVERIFY(!none.createdAt && !none.showLocation && none.products.isEmpty());
    }

    // A listed product's title, whether it is priced, and its picture.
    void listedProducts_data() {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<QString>("title");   // "-": none
        QTest::addColumn<bool>("priced");
        QTest::addColumn<QString>("picture");
        // The picture's address is trimmed, and the product's own price makes it priced.
        QTest::newRow("image entry") << productMap({{"id", 1}, {"title", "Rye"}, {"price", 2}, {"images", QVariantList{productMap({{"imageUrl", " https://a/1.png "}})}}})
                                     << "Rye" << true << "https://a/1.png";
        // A variant makes the product priced, even one that names no price. An entry of the image
        // list may also be a plain text and not an object.
        QTest::newRow("image text") << productMap({{"id", 2}, {"variants", QVariantList{productMap({})}}, {"images", QVariantList{"data:x"}}})
                                    << "-" << true << "data:x";
        // A title given as a number is read as its text. With no image list the product's "image"
        // key supplies the picture, and without price or variants the product is not priced.
        QTest::newRow("own picture") << productMap({{"id", 3}, {"title", 7}, {"image", "https://b"}}) << "7" << false << "https://b";
    }
    void listedProducts() {
        QFETCH(QVariantMap, record);
        QFETCH(QString, title);
        QFETCH(bool, priced);
        QFETCH(QString, picture);
        // value(0) returns a default value for an empty list, where at(0) would stop the program.
        const ListedProduct l = ListedProduct::read(catalogue::readProducts({record}).value(0));
        QVERIFY(l.product);
        QCOMPARE(l.title.value_or(QStringLiteral("-")), title);
        QCOMPARE(l.priced, priced);
        QCOMPARE(l.picture, picture);
    }
    // A stored followed entry is the seller's by id or by name, exactly: a numeric seller_id is
    // another seller's, an id given as a whole number reads as its text, and an entry that is no
    // JSON object is nobody's.
    void followedMatches_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("matches");   // of seller id "farmer_joe", name "Joe"
        QTest::newRow("seller id") << R"({"seller_id":"farmer_joe"})" << true;
        QTest::newRow("user name as the id when no seller id") << R"({"username":"farmer_joe"})" << true;
        QTest::newRow("id when neither") << R"({"id":"farmer_joe"})" << true;
        // The seller id belongs to someone else, yet the entry matches because its user name
        // equals the seller's display name, "Joe".
        QTest::newRow("another seller id, the name by user name") << R"({"seller_id":"x9","username":"Joe"})" << true;
        QTest::newRow("a numeric seller id is no text id") << R"({"seller_id":5,"username":"farmer_joe_2"})" << false;
        QTest::newRow("null seller id falls to the user name") << R"({"seller_id":null,"username":"farmer_joe"})" << true;
        // The name "Joe" does not help under the key "name"; the row above that matched by name
        // had it under "username".
        QTest::newRow("someone else") << R"({"seller_id":"anna","name":"Joe"})" << false;
        QTest::newRow("no JSON") << "not json" << false;
        // This is valid JSON and contains the right id, but only an object can be an entry.
        QTest::newRow("a list") << R"(["farmer_joe"])" << false;
    }
    void followedMatches() {
        QFETCH(QString, entry);
        QTEST(followed_sellers::matches(entry, "farmer_joe", "Joe"), "matches");
        // A whole number is compared as its text, so 7 matches "7"; 7.5 is not cut down to 7 and
        // matches nobody here.
        QVERIFY(followed_sellers::matches(R"({"id":7})", "7", "Joe"));
        QVERIFY(!followed_sellers::matches(R"({"id":7.5})", "7", "Joe"));
    }

    // Adding writes one entry with its keys in the stored order and adds nothing for a seller
    // already there; removing takes every entry of the seller and keeps the rest as stored.
    void followedAddAndRemove() {
        // The fields are filled by position: id, display name, user name, product count and bio,
        // as the entry written below shows.
        const followed_sellers::Seller joe{"farmer_joe", "Joe", "joe_user", 3, "Seller"};
        // One entry that cannot be read and one of another seller; both must come through adding
        // and removing unchanged.
        const QStringList stored{QStringLiteral("not json"), QStringLiteral(R"({"seller_id":"anna"})")};
        // The time is passed in, so the written entry can be compared as a fixed text.
        const std::optional<QStringList> added = followed_sellers::withSeller(stored, joe, "2025-03-05T10:11:12.123456");
        QVERIFY(added);
        QCOMPARE(added->size(), 3);
        QCOMPARE(added->mid(0, 2), stored);
        // Compared as raw text because the order of the keys is part of the result. A QJsonObject
        // would sort them by name, so writing the entry through one would change the stored form.
        QCOMPARE(added->at(2), QStringLiteral(
            R"({"id":"farmer_joe","username":"joe_user","name":"Joe","bio":"Seller","avatar":null,"avatar_url":null,)"
            R"("is_seller":true,"isBusiness":true,"seller_id":"farmer_joe","product_count":3,"isVerified":false,)"
            R"("followed_since":"2025-03-05T10:11:12.123456"})"));
        // The exact text above would also hold for broken JSON, so it is parsed once to show that
        // it is a readable object.
        QVERIFY(QJsonDocument::fromJson(added->at(2).toUtf8()).isObject());
        // nullopt means "already there, nothing to store". The next check gets the same answer for
        // an entry that matches just by name, so such a seller is not added twice.
        QVERIFY(!followed_sellers::withSeller(*added, joe, "later"));
        QVERIFY(!followed_sellers::withSeller({R"({"username":"Joe"})"}, joe, "later"));
        // Removing undoes adding exactly: the unreadable entry belongs to nobody and therefore
        // stays.
        QCOMPARE(followed_sellers::withoutSeller(*added, "farmer_joe", "Joe"), stored);
        // Both entries go, the first by its id and the second by its name despite a different
        // seller id, so removal does not stop at the first match.
        QCOMPARE(followed_sellers::withoutSeller({R"({"id":"farmer_joe"})", R"({"seller_id":"x","username":"Joe"})"}, "farmer_joe", "Joe"),
                 QStringList{});
        QCOMPARE(followed_sellers::withoutSeller({}, "farmer_joe", "Joe"), QStringList{});
    }
};

// Starts without a GUI application, which is enough for plain values. A test that creates widgets
// would need QTEST_MAIN.
QTEST_GUILESS_MAIN(TestProductValues)
#include "tst_product_values.moc"
