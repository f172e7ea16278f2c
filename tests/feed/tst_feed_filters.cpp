// The feed's filters over the catalogue in memory (search, categories, radius, delivery terms),
// the sorts, distances and the distance unit.

#include <algorithm>
#include <memory>

#include <QSignalSpy>
#include <QTest>

#include "engine/app_host.h"
#include "feed/values/feed_index.h"
#include "home/home_test_support.h"

using namespace hometest;

namespace {

// Keeps the order of the list, so a comparison with the result checks the order of the products as
// well as which ones are there.
QStringList names(const catalogue::ProductList& list) {
    QStringList out;
    for (const catalogue::ProductPtr& p : list)
        out << p->name;
    return out;
}

// The names in the feed's default order, A to Z by character codes.
QStringList aToZ(QStringList list) {
    // QString's operator< compares code units, so upper case goes before lower case: "Brie",
    // "Mixed box", "lowercase", "No category" comes out as Brie, Mixed box, No category,
    // lowercase. Rows can therefore list their expected names in whatever order reads best.
    std::stable_sort(list.begin(), list.end());
    return list;
}

// readProducts() takes a QVariantList, and the braces in the tests give maps; this puts one into
// the other and keeps their order, which is the order of the catalogue.
QVariantList catalogueOf(std::initializer_list<QVariantMap> products) {
    QVariantList list;
    for (const QVariantMap& p : products)
        list << p;
    return list;
}

// Berlin's Alexanderplatz: the user's place in the radius cases.
constexpr double berlinLat = 52.5219;
constexpr double berlinLng = 13.4132;

}  // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus _data. Most cases take
// one path: replace the catalogue, write the filter fields of feedState(), call filterProducts()
// and read filteredProducts. Those cases build a HomeFixture of their own, so one row's filters
// don't reach the next. The cases on FeedIndex and calculateDistance() do without the home page.
class TestFeedFilters : public QObject {
    Q_OBJECT

private slots:
    // Each row is a query, the display language and the names it must find. The column names are
    // the keys that QFETCH in search() looks up, so the two have to change together.
    void search_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("expected");
        // In the order of the sort shown (A to Z).
        QTest::newRow("empty shows all") << "" << "en" << QStringList{"Camembert", "Cheddar", "Crème fraîche", "Emmental", "Green Apples", "Pear juice", "Plums"};
        // Two fields at work: Green Apples matches by its name, Pear juice only by the "APPLE" in
        // its description.
        QTest::newRow("name, any case") << "apple" << "en" << QStringList{"Green Apples", "Pear juice"};
        QTest::newRow("upper-case query") << "APPLE" << "en" << QStringList{"Green Apples", "Pear juice"};
        // The query isn't trimmed. "apple " is in "Pressed with APPLE and pear", but in "Green
        // Apples" an s follows the e, so that product drops out.
        QTest::newRow("trailing blank is sought") << "apple " << "en" << QStringList{"Pear juice"};
        // The mirror case: " apples" is in "Green Apples", while Pear juice has " apple " with no
        // s.
        QTest::newRow("leading blank is sought") << " apples" << "en" << QStringList{"Green Apples"};
        QTest::newRow("description only") << "aged" << "en" << QStringList{"Cheddar"};
        // A product is found by its category, its seller and its variants' titles too.
        QTest::newRow("category and seller") << "orchard" << "en" << QStringList{"Plums"};
        // Three ways to the same word: Cheddar has it as its category, Camembert through its
        // variant's mainCategory, and Emmental, filed under Dairy & Eggs, only in the description
        // "Swiss, a cheese".
        QTest::newRow("category by its name") << "cheese" << "en" << QStringList{"Camembert", "Cheddar", "Emmental"};
        QTest::newRow("variant's category") << "honey" << "en" << QStringList{"Green Apples"};
        QTest::newRow("variant's title") << "bulk pack" << "en" << QStringList{"Pear juice"};
        // Camembert's sellerName is "Holland Kaas"; nothing else in that product contains the
        // query.
        QTest::newRow("seller's shown name") << "holland" << "en" << QStringList{"Camembert"};
        // The category in the buyer's language, also for the goods whose English text names it;
        // another language's word finds nothing.
        QTest::newRow("category in German") << "käse" << "de" << QStringList{"Camembert", "Cheddar", "Emmental"};
        // Part of a translated word is enough, as with English text: "käs" finds the same three as
        // "käse".
        QTest::newRow("part of the German name") << "käs" << "de" << QStringList{"Camembert", "Cheddar", "Emmental"};
        QTest::newRow("category in Lithuanian") << "sūris" << "lt" << QStringList{"Camembert", "Cheddar", "Emmental"};
        QTest::newRow("category in Estonian") << "JUUST" << "et" << QStringList{"Camembert", "Cheddar", "Emmental"};
        // The same query as in the German row with only the language changed: a translated
        // category name counts just while its language is the one displayed.
        QTest::newRow("German word, English display") << "käse" << "en" << QStringList{};
        QTest::newRow("category in French") << "fromage" << "fr" << QStringList{"Camembert", "Cheddar", "Emmental"};
        QTest::newRow("nothing matches") << "tractor" << "en" << QStringList{};
        // Letters beyond ASCII, in any case, and across a word break; an accent is no other letter.
        QTest::newRow("accented letters") << "ème fr" << "en" << QStringList{"Crème fraîche"};
        QTest::newRow("accented, upper case") << "FRAÎCHE" << "en" << QStringList{"Crème fraîche"};
        // Case is folded but accents are not: "fraiche" with a plain i doesn't match "fraîche",
        // although "FRAÎCHE" in the row above does.
        QTest::newRow("accent is a letter") << "fraiche" << "en" << QStringList{};
        QTest::newRow("three-byte letter") << "€" << "en" << QStringList{"Crème fraîche"};
    }
    void search() {
        QFETCH(QString, query);
        QFETCH(QString, language);
        QFETCH(QStringList, expected);
        HomeFixture f;
        // The language decides which translated category names the query can hit; the products
        // themselves are the same in every row.
        f.state->display.setLanguage(language);
        f.state->catalogue.replace(catalogue::readProducts(catalogueOf({
            obj({{"name", "Green Apples"}, {"description", "Crisp, hand-picked"},
                 {"variants", QVariantList{obj({{"title", "Standard"}, {"mainCategory", "Honey"}})}}}),
            obj({{"name", "Pear juice"}, {"description", "Pressed with APPLE and pear"},
                 {"variants", QVariantList{obj({{"title", "Bulk pack"}})}}}),
            obj({{"name", "Cheddar"}, {"description", "Aged 12 months"}, {"category", "Cheese"}}),
            obj({{"name", "Emmental"}, {"description", "Swiss, a cheese"}, {"category", "Dairy & Eggs"}}),
            obj({{"name", "Camembert"}, {"category", "Dairy"}, {"sellerName", "Holland Kaas"},
                 {"variants", QVariantList{obj({{"title", "Wheel"}, {"mainCategory", "Cheese"}})}}}),
            obj({{"name", "Plums"}, {"category", "Orchard fruit"}, {"seller", "orchard"}}),
            obj({{"name", "Crème fraîche"}, {"description", "Cultured, 2 € a tub"}}),
        })));
        // The query is written into the feed's state first, and filterProducts() then reads it
        // from there together with the other filters.
        f.state->feedState().searchQuery = query;
        f.state->filterProducts();
        // The catalogue above isn't in A to Z order (Green Apples, Pear juice, Cheddar and so on),
        // so this also checks that the feed sorts by name when no other sort was chosen.
        QCOMPARE(names(f.state->feedState().filteredProducts), aToZ(expected));
    }

    // Choosing nothing means no category filter, so the product without a category shows in that
    // row and in no other.
    void categories_data() {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("none chosen") << QStringList{} << QStringList{"Brie", "Mixed box", "lowercase", "No category"};
        // Mixed box is filed under Dairy & Eggs and gets in through its second variant, so the
        // filter has to look past the first variant.
        QTest::newRow("by category or variant") << QStringList{"Cheese"} << QStringList{"Brie", "Mixed box"};
        QTest::newRow("variant only") << QStringList{"Honey"} << QStringList{"Mixed box"};
        // Unlike the search, the category filter compares whole names exactly: "cheese" finds the
        // product filed under "cheese" and leaves out those under "Cheese".
        QTest::newRow("case-sensitive") << QStringList{"cheese"} << QStringList{"lowercase"};
        // Chosen categories widen the result: one match is enough. Brie has only Cheese, and Mixed
        // box matches both but is listed once.
        QTest::newRow("two chosen") << QStringList{"Honey", "Cheese"} << QStringList{"Brie", "Mixed box"};
        QTest::newRow("no product in it") << QStringList{"Beverages"} << QStringList{};
    }
    void categories() {
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, expected);
        HomeFixture f;
        f.state->catalogue.replace(catalogue::readProducts(catalogueOf({
            obj({{"name", "Brie"}, {"category", "Cheese"}}),
            obj({{"name", "Mixed box"},
                 {"category", "Dairy & Eggs"},
                 {"variants", QVariantList{obj({{"mainCategory", "Honey"}}), obj({{"mainCategory", "Cheese"}})}}}),
            obj({{"name", "lowercase"}, {"category", "cheese"}}),
            obj({{"name", "No category"}}),
        })));
        // The feed holds the choice as a set, so the order in which a row names its categories has
        // no effect on the filter.
        f.state->feedState().selectedCategories = QSet<QString>(chosen.begin(), chosen.end());
        f.state->filterProducts();
        QCOMPARE(names(f.state->feedState().filteredProducts), aToZ(expected));
    }

    // Three outcomes for a place: a readable one is measured against the radius, a zero or
    // unreadable one stays visible, and a missing one is dropped as soon as a radius applies.
    void radius_data() {
        QTest::addColumn<double>("radius");
        QTest::addColumn<bool>("located");
        QTest::addColumn<QStringList>("expected");
        const QStringList all{"Mitte",       "Potsdam", "Paris",     "No place", "On the equator",
                              "Unreadable", "Null lat", "Lat only"};
        // Without the user's position there is nothing to measure from, so the 50 km are ignored
        // and even products without coordinates are shown.
        QTest::newRow("no user location") << 50.0 << false << all;
        QTest::newRow("everywhere") << 9999.0 << true << all;
        // From 9999 upwards the radius is off rather than just very large. "No place" and "Lat
        // only" show this: they have no complete position and would be dropped under a real
        // radius.
        QTest::newRow("above everywhere") << 20000.0 << true << all;
        // Mitte is under 1 km away, Potsdam about 28 km and "Null lat" about 25 km. "No place" and
        // "Lat only" are missing here because a coordinate is absent, not because they are far.
        QTest::newRow("50 km around Berlin")
            << 50.0 << true << QStringList{"Mitte", "Potsdam", "On the equator", "Unreadable", "Null lat"};
        // Paris, at about 878 km, is the only product that joins compared with the 50 km row.
        QTest::newRow("1000 km around Berlin")
            << 1000.0 << true << QStringList{"Mitte", "Potsdam", "Paris", "On the equator", "Unreadable", "Null lat"};
        // Potsdam and "Null lat" now lie outside. "On the equator" stays, though latitude 0 taken
        // at its word would be some 5,800 km away.
        QTest::newRow("5 km around Berlin") << 5.0 << true << QStringList{"Mitte", "On the equator", "Unreadable"};
    }
    void radius() {
        QFETCH(double, radius);
        QFETCH(bool, located);
        QFETCH(QStringList, expected);
        HomeFixture f;
        f.state->catalogue.replace(catalogue::readProducts(catalogueOf({
            // Coordinates as text are read as numbers.
            obj({{"name", "Mitte"}, {"lat", "52.5200"}, {"lng", " 13.4050 "}}),
            obj({{"name", "Potsdam"}, {"latitude", 52.3906}, {"longitude", 13.0645}}),
            obj({{"name", "Paris"}, {"lat", 48.8566}, {"lng", 2.3522}}),
            obj({{"name", "No place"}}),
            // 0 stands for an unknown place and stays visible.
            obj({{"name", "On the equator"}, {"lat", 0}, {"lng", 13.4}}),
            obj({{"name", "Unreadable"}, {"lat", "north"}, {"lng", 13.4}}),
            // A null lat falls back to latitude.
            obj({{"name", "Null lat"}, {"lat", QVariant::fromValue(nullptr)}, {"latitude", 52.40}, {"lng", 13.1}}),
            obj({{"name", "Lat only"}, {"lat", 52.52}}),
        })));
        f.state->feedState().radiusKm = radius;
        // Only the located rows write a position; the other rows run with the fixture's own start
        // values.
        if (located) {
            f.state->userLatitude = berlinLat;
            f.state->userLongitude = berlinLng;
        }
        f.state->filterProducts();
        QCOMPARE(names(f.state->feedState().filteredProducts), aToZ(expected));
    }

    // Checks that the radius is inclusive: a product exactly at the radius is shown, and one a
    // tenth of a kilometre beyond it is not.
    void radiusIncludesItsEdge() {
        HomeFixture f;
        const double lat = berlinLat + 0.449661;   // about 50 km due north
        f.state->catalogue.replace(catalogue::readProducts(catalogueOf({obj({{"name", "Edge"}, {"lat", lat}, {"lng", berlinLng}})})));
        f.state->userLatitude = berlinLat;
        f.state->userLongitude = berlinLng;
        const double distance = MyHomePageState::calculateDistance(berlinLat, berlinLng, lat, berlinLng);
        // Confirms the offset: one degree of latitude is about 111.195 km, and 0.449661 times that
        // is 50.0 km.
        QVERIFY(qAbs(distance - 50.0) < 0.01);
        // The radius is the measured distance itself, not 50.0, so both sides of the comparison
        // are the same double. With 50.0 the result would hang on rounding far behind the decimal
        // point.
        f.state->feedState().radiusKm = distance;
        f.state->filterProducts();
        QCOMPARE(names(f.state->feedState().filteredProducts), QStringList{"Edge"});
        f.state->feedState().radiusKm = distance - 0.1;
        f.state->filterProducts();
        QCOMPARE(names(f.state->feedState().filteredProducts), QStringList{});
    }

    // The chosen terms are in upper case, while a product's own term is trimmed and compared
    // without regard to case.
    void deliveryTerms_data() {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QStringList>("expected");
        // Products with no term or a blank one appear only in this row; choosing a term, whichever
        // it is, drops them.
        QTest::newRow("none chosen") << QStringList{} << QStringList{"padded", "upper", "exw", "none", "blank"};
        QTest::newRow("trimmed, any case") << QStringList{"FCA"} << QStringList{"padded", "upper"};
        // Several terms widen the result, as with categories: a product needs one of them.
        QTest::newRow("two terms") << QStringList{"FCA", "EXW"} << QStringList{"padded", "upper", "exw"};
        QTest::newRow("term nobody offers") << QStringList{"DAP"} << QStringList{};
    }
    void deliveryTerms() {
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, expected);
        HomeFixture f;
        f.state->catalogue.replace(catalogue::readProducts(catalogueOf({
            obj({{"name", "padded"}, {"incoterm", "  fca "}}),
            obj({{"name", "upper"}, {"incoterm", "FCA"}}),
            obj({{"name", "exw"}, {"incoterm", "exw"}}),
            obj({{"name", "none"}}),
            obj({{"name", "blank"}, {"incoterm", "   "}}),
        })));
        f.state->feedState().selectedIncoterms = QSet<QString>(chosen.begin(), chosen.end());
        f.state->filterProducts();
        QCOMPARE(names(f.state->feedState().filteredProducts), aToZ(expected));
    }

    // The terms on offer are trimmed, put in upper case, freed of duplicates and sorted: " exw"
    // and "EXW" become one entry, and DAP comes first though its product is last in the catalogue.
    void availableTermsComeFromTheWholeCatalogue() {
        HomeFixture f;
        f.state->catalogue.replace(catalogue::readProducts(catalogueOf({obj({{"incoterm", " exw"}}), obj({{"incoterm", "EXW"}}), obj({{"incoterm", "fca"}}),
                                       obj({{"name", "none"}}), obj({{"incoterm", "DAP"}, {"name", "filtered out"}})})));
        f.state->feedState().searchQuery = QStringLiteral("nothing matches");
        f.state->filterProducts();
        // With nothing left in the filtered list, the terms found below can only come from the
        // catalogue. Without this check the test could pass on the wrong source.
        QVERIFY(f.state->feedState().filteredProducts.isEmpty());
        QCOMPARE(f.state->getAvailableIncoterms(), (QStringList{"DAP", "EXW", "FCA"}));
    }

    // Each of the four other products fails exactly one filter: the far one the radius, the EXW
    // one the term, Forest cheese the category and Meadow honey the search. If one filter stopped
    // working, one more name would appear.
    void filtersCombineAndResetTheVisibleCount() {
        HomeFixture f;
        f.state->catalogue.replace(catalogue::readProducts(catalogueOf({
            obj({{"name", "Forest honey"}, {"category", "Honey"}, {"incoterm", "FCA"}, {"lat", 52.5}, {"lng", 13.4}}),
            obj({{"name", "Forest honey, far"}, {"category", "Honey"}, {"incoterm", "FCA"}, {"lat", 48.8}, {"lng", 2.3}}),
            obj({{"name", "Forest honey, EXW"}, {"category", "Honey"}, {"incoterm", "EXW"}, {"lat", 52.5}, {"lng", 13.4}}),
            obj({{"name", "Forest cheese"}, {"category", "Cheese"}, {"incoterm", "FCA"}, {"lat", 52.5}, {"lng", 13.4}}),
            obj({{"name", "Meadow honey"}, {"category", "Honey"}, {"incoterm", "FCA"}, {"lat", 52.5}, {"lng", 13.4}}),
        })));
        // A value other than 20, so that the reset to the first 20 products can be seen below.
        f.state->feedState().visibleProductCount = 30;
        f.state->feedState().searchQuery = QStringLiteral("forest");
        f.state->feedState().selectedCategories = {QStringLiteral("Honey")};
        f.state->feedState().selectedIncoterms = {QStringLiteral("FCA")};
        f.state->userLatitude = berlinLat;
        f.state->userLongitude = berlinLng;
        // Set up after the catalogue and the fields are written, so it counts only the signals
        // that filterProducts() sends.
        QSignalSpy redraws(f.state, &MyHomePageState::changed);
        f.state->filterProducts();
        QCOMPARE(names(f.state->feedState().filteredProducts), QStringList{"Forest honey"});
        QCOMPARE(f.state->feedState().visibleProductCount, 20);
        // One pass over four filters must redraw the page once, not once per filter.
        QCOMPARE(redraws.size(), 1);
        // Filtering picks from the catalogue and takes nothing out of it, so widening a filter can
        // bring products back.
        QCOMPARE(f.state->catalogue.size(), 5);
    }

    // The rows share five products, one of them without a name, which appears as "" in the lists.
    void sorting_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QStringList>("expected");
        // Names by character codes: upper case before lower case, a missing name as "".
        QTest::newRow("name_asc") << "name_asc" << QStringList{"", "Banana", "Zucchini", "apple", "kiwi"};
        // The exact reverse of the row above, which is possible because the five names differ;
        // equal names have their own test below.
        QTest::newRow("name_desc") << "name_desc" << QStringList{"kiwi", "apple", "Zucchini", "Banana", ""};
        // Prices by the first variant, else the product's own; no price counts as 0.
        QTest::newRow("price_asc") << "price_asc" << QStringList{"", "Banana", "apple", "kiwi", "Zucchini"};
        // apple's price is the text "4.00" in its first variant and kiwi's is the number 4 on the
        // product, so the two tie. apple's second variant costs 1, which must not count.
        QTest::newRow("price_desc") << "price_desc" << QStringList{"Zucchini", "apple", "kiwi", "Banana", ""};
        // The first variant's unit; no variants or no unit sort as "".
        QTest::newRow("unit") << "unit" << QStringList{"apple", "", "kiwi", "Zucchini", "Banana"};
        // The list as the feed built it (A to Z) stays as it is.
        QTest::newRow("unknown keeps the order") << "rating" << QStringList{"", "Banana", "Zucchini", "apple", "kiwi"};
    }
    void sorting() {
        QFETCH(QString, option);
        QFETCH(QStringList, expected);
        HomeFixture f;
        f.state->catalogue.replace(catalogue::readProducts(catalogueOf({
            obj({{"name", "Zucchini"}, {"price", 9.5}, {"variants", QVariantList{obj({{"unit", "kg"}})}}}),
            obj({{"name", "apple"}, {"variants", QVariantList{obj({{"price", "4.00"}}), obj({{"price", 1}, {"unit", "a"}})}}}),
            obj({{"name", "Banana"}, {"price", 1.25}, {"variants", QVariantList{obj({{"unit", "pallet"}})}}}),
            obj({{"price", QVariant::fromValue(nullptr)}, {"variants", QVariantList{obj({{"unit", "box"}})}}}),
            obj({{"name", "kiwi"}, {"price", 4}, {"variants", QVariantList{obj({{"unit", "box"}})}}}),
        })));
        // applySorting() reorders the filtered list, so the list has to be filled first. The sort
        // option is set only afterwards, and the list therefore starts out A to Z.
        f.state->filterProducts();
        f.state->feedState().sortOption = option;
        QSignalSpy redraws(f.state, &MyHomePageState::changed);
        f.state->applySorting();
        QCOMPARE(redraws.size(), 1);
        const QStringList sorted = names(f.state->feedState().filteredProducts);
        // apple and kiwi tie on price, and kiwi and the nameless product tie on the unit "box";
        // names have no ties here and are compared directly.
        if (option.startsWith(QLatin1String("price")) || option == QLatin1String("unit")) {
            // Equal keys may come in either order: compare the keys, then the members.
            QCOMPARE(QSet<QString>(sorted.begin(), sorted.end()), QSet<QString>(expected.begin(), expected.end()));
            QStringList keys, expectedKeys;
            // Turns both lists into their keys. With price_asc, kiwi before apple passes too, as
            // both give the key for 4, but Zucchini before either of them fails. Comparing the
            // lists of keys also catches a product that appears twice, which the sets above would
            // hide.
            for (const QString& n : sorted)
                keys << keyOf(f, option, n);
            for (const QString& n : expected)
                expectedKeys << keyOf(f, option, n);
            QCOMPARE(keys, expectedKeys);
        } else {
            QCOMPARE(sorted, expected);
        }
    }

    // A sort orders the positions it is given, however they lie (a list sorted before), and equal
    // keys keep the order they came in: what a stable sort on the keys gives.
    void sortKeepsTheOrderOfEqualKeys_data() {
        QTest::addColumn<QString>("option");
        // The options serve as row names as well, so a failure names the sort it happened in.
        for (const char* option : {"name_asc", "name_desc", "price_asc", "price_desc", "unit"})
            QTest::newRow(option) << QString::fromLatin1(option);
    }
    void sortKeepsTheOrderOfEqualKeys() {
        QFETCH(QString, option);
        QVariantList list;
        // In this test "names" is this list and hides the helper function of the same name.
        const QStringList names{"pear", "Apple", "pear", "", "kiwi", "Apple"};
        const QStringList units{"kg", "box", "", "kg", "box"};
        // The lists have 6 names, 5 units and 4 prices (0, 3, 2, 1 in turn), so among 24 products
        // each key repeats, and products that tie on one key mostly differ on the others.
        for (int i = 0; i < 24; ++i)
            list << obj({{"id", i}, {"name", names.at(i % names.size())},
                         {"variants", QVariantList{obj({{"price", (i * 7) % 4}, {"unit", units.at(i % units.size())}})}}});
        const catalogue::ProductList products = catalogue::readProducts(list);
        feed::FeedIndex index;
        index.rebuild(products);
        QList<int> positions;
        // Since 5 and 24 share no factor, this visits each position once in a scattered order: 0,
        // 5, 10, 15, 20, 1 and so on. Ties then don't come in catalogue order, and a sort that
        // falls back on the position would be caught.
        for (int i = 0; i < 24; ++i)
            positions << (i * 5) % 24;
        // Takes out position 15, so the index has to sort a part of the catalogue and not assume
        // that each position is present.
        positions.removeAt(3);
        using P = const catalogue::Product&;
        // The yardstick reads the products directly, without the index, and compares one key only.
        // A second key here would settle ties that must stay open.
        const auto before = [&](int a, int b) {
            P x = *products.at(a);
            P y = *products.at(b);
            if (option == QLatin1String("name_asc"))
                return x.name < y.name;
            // Descending swaps the operands instead of reversing a sorted list. Reversing would
            // also turn round the order of equal names.
            if (option == QLatin1String("name_desc"))
                return y.name < x.name;
            if (option == QLatin1String("price_asc"))
                return x.feedPriceMinor < y.feedPriceMinor;
            if (option == QLatin1String("price_desc"))
                return y.feedPriceMinor < x.feedPriceMinor;
            return x.unit < y.unit;
        };
        // Copied before the sort below, which changes positions in place; both sorts must start
        // from the same order.
        QList<int> expected = positions;
        std::stable_sort(expected.begin(), expected.end(), before);
        index.sort(positions, option);
        QCOMPARE(positions, expected);
        // Sorted again by another key, the ties keep this order.
        const QString other = option == QLatin1String("unit") ? QStringLiteral("price_asc") : QStringLiteral("unit");
        // Starts from the sorted list, not the scattered one. Products with the same unit must
        // keep the price or name order from the first sort.
        QList<int> again = positions;
        index.sort(again, other);
        QList<int> expectedAgain = positions;
        std::stable_sort(expectedAgain.begin(), expectedAgain.end(), [&](int a, int b) {
            return other == QLatin1String("unit") ? products.at(a)->unit < products.at(b)->unit
                                                  : products.at(a)->feedPriceMinor < products.at(b)->feedPriceMinor;
        });
        QCOMPARE(again, expectedAgain);
    }

    // A search typed key by key, shortened, changed in the middle, or with a category chosen
    // between two keys finds at every step what the same search finds in a fresh index.
    void searchKeyByKey() {
        // "pear" is spread over several fields: a name, a description (Spelt) and a variant's
        // title (Cheddar), while "Pearl barley" only begins with it. Peach drops out at the fourth
        // letter.
        const catalogue::ProductList products = catalogue::readProducts(catalogueOf({
            obj({{"name", "Pear juice"}, {"category", "Juice"}}),
            obj({{"name", "Pearl barley"}, {"category", "Cereal Products"}}),
            obj({{"name", "Spelt"}, {"description", "like pearl barley"}, {"category", "Cereal Products"}}),
            obj({{"name", "Camembert"}, {"category", "Cheese"}}),
            obj({{"name", "Cheddar"}, {"category", "Cheese"}, {"variants", QVariantList{obj({{"title", "Pear-shaped"}})}}}),
            obj({{"name", "Peach"}, {"category", "Juice"}}),
        }));
        // This one index goes through all the steps, so anything it keeps from an earlier query is
        // put to the test by the next one.
        feed::FeedIndex index;
        index.rebuild(products);
        // The order matters. "pear" back to "pea" must bring Peach back, "ea" drops the first
        // letter, "pear" without Juice must widen again, and "xcheddar" puts a letter in front, so
        // the results for "cheddar" are no starting point although the text only grew.
        const QList<QPair<QString, QSet<QString>>> steps{
            {"p", {}},     {"pe", {}},          {"pea", {}},   {"pear", {}}, {"pea", {}},   {"ea", {}},
            {"pear", {"Juice"}}, {"pear ", {"Juice"}}, {"pear", {}}, {"", {}},     {"ch", {}},   {"che", {}},
            {"chee", {}},  {"cheese", {}},      {"chees", {}}, {"cheddar", {}}, {"xcheddar", {}}, {"d", {}}};
        for (const auto& [query, categories] : steps) {
            feed::FilterInputs in;
            in.searchQuery = query;
            in.categories = categories;
            in.languageCode = QStringLiteral("en");
            // 9999 switches the radius off, so that only the text and the category decide.
            in.radiusKm = 9999;
            // An index without a past gives the reference result for each step.
            feed::FeedIndex fresh;
            fresh.rebuild(products);
            QCOMPARE(index.filter(in), fresh.filter(in));
        }
    }

    // The sort shown is the order of the list: filtering after a sort keeps it.
    void filteringKeepsTheChosenSort() {
        HomeFixture f;
        f.state->catalogue.replace(catalogue::readProducts(catalogueOf({obj({{"name", "b"}, {"price", 3}}), obj({{"name", "a"}, {"price", 1}}),
                                       obj({{"name", "c"}, {"price", 2}})})));
        f.state->filterProducts();
        QCOMPARE(names(f.state->feedState().filteredProducts), (QStringList{"a", "b", "c"}));
        f.state->feedState().sortOption = QStringLiteral("price_asc");
        f.state->applySorting();
        // By price: a costs 1, c 2 and b 3. The order differs from A to Z, so a fall back to the
        // default sort would show below.
        QCOMPARE(names(f.state->feedState().filteredProducts), (QStringList{"a", "c", "b"}));
        // Sorting leaves the number of visible products alone, while filterProducts() sets it back
        // to 20.
        f.state->feedState().visibleProductCount = 30;
        f.state->applySorting();
        QCOMPARE(f.state->feedState().visibleProductCount, 30);
        f.state->feedState().searchQuery = QStringLiteral("");
        // The filter builds the list anew and has to apply price_asc again itself; nobody calls
        // applySorting() here.
        f.state->filterProducts();
        QCOMPARE(names(f.state->feedState().filteredProducts), (QStringList{"a", "c", "b"}));
        QCOMPARE(f.state->feedState().sortOption, QStringLiteral("price_asc"));
    }

    // The keys read for filtering follow the catalogue: a product changed in place is found by
    // its new name.
    void keysFollowTheCatalogue() {
        HomeFixture f;
        f.state->catalogue.replace(catalogue::readProducts(catalogueOf({obj({{"name", "Oats"}}), obj({{"name", "Rye"}})})));
        f.state->feedState().searchQuery = QStringLiteral("oat");
        f.state->filterProducts();
        QCOMPARE(names(f.state->feedState().filteredProducts), QStringList{"Oats"});
        // The new catalogue has the same size and the same first product, and the query stays
        // "oat". Neither the count nor the query shows that anything changed, so keys or results
        // kept from before would miss "Oat bran".
        f.state->catalogue.replace(catalogue::readProducts(catalogueOf({obj({{"name", "Oats"}}), obj({{"name", "Oat bran"}})})));
        f.state->filterProducts();
        // "Oat bran" comes first because a blank has a lower code than the s of "Oats".
        QCOMPARE(names(f.state->feedState().filteredProducts), (QStringList{"Oat bran", "Oats"}));
    }

    // The first load shows what the chips say: the radius and the sort apply at once, so a search
    // finds what was on screen; a reload keeps the order.
    void loadAppliesTheFiltersAndSortShown() {
        HomeFixture f;
        // The reply must be in place before loadProducts() sends its request. Pears come first
        // here, so the order checked below can't be the server's.
        f.api.server.on("GET", "/api/products",
                        FakeHttpServer::Reply::json(200, obj({{"success", true},
                                                              {"products", QVariantList{
                                                                   obj({{"name", "Pears"}, {"lat", 52.50}, {"lng", 13.40}}),
                                                                   obj({{"name", "Gala Apples"}, {"lat", 52.45}, {"lng", 13.45}}),
                                                                   obj({{"name", "Far Apples"}, {"lat", 48.1}, {"lng", 11.5}}),
                                                               }}})));
        // The position is set before the load, so the first list is already cut to the radius.
        f.state->userLatitude = berlinLat;
        f.state->userLongitude = berlinLng;
        await(f.state->loadProducts());
        // "Far Apples" is about 510 km away and falls outside the radius the feed starts with; the
        // other two are within 10 km.
        QCOMPARE(names(f.state->feedState().filteredProducts), (QStringList{"Gala Apples", "Pears"}));
        f.state->feedState().searchQuery = QStringLiteral("apple");
        f.state->filterProducts();
        QCOMPARE(names(f.state->feedState().filteredProducts), QStringList{"Gala Apples"});
        f.state->feedState().searchQuery.clear();
        f.state->feedState().sortOption = QStringLiteral("name_desc");
        f.state->applySorting();
        f.state->filterProducts();
        QCOMPARE(names(f.state->feedState().filteredProducts), (QStringList{"Pears", "Gala Apples"}));
        // A reload fetches the products again and must keep name_desc instead of going back to A
        // to Z.
        await(f.state->loadProducts(true));
        QCOMPARE(names(f.state->feedState().filteredProducts), (QStringList{"Pears", "Gala Apples"}));
        // Two requests show that the second load went to the server and didn't just reuse the
        // first list.
        QCOMPARE(f.count("GET", "/api/products"), 2);
    }

    // The city pairs allow for rounded reference values; the exact cases are held to 0.01 km or
    // less.
    void distance_data() {
        QTest::addColumn<double>("lat1");
        QTest::addColumn<double>("lon1");
        QTest::addColumn<double>("lat2");
        QTest::addColumn<double>("lon2");
        QTest::addColumn<double>("km");
        QTest::addColumn<double>("tolerance");
        QTest::newRow("same place") << 52.52 << 13.405 << 52.52 << 13.405 << 0.0 << 1e-9;
        QTest::newRow("Berlin - Paris") << 52.5200 << 13.4050 << 48.8566 << 2.3522 << 878.0 << 2.0;
        QTest::newRow("London - New York") << 51.5074 << -0.1278 << 40.7128 << -74.0060 << 5570.0 << 5.0;
        QTest::newRow("Sydney - Tokyo") << -33.8688 << 151.2093 << 35.6762 << 139.6503 << 7823.0 << 10.0;
        // From 179.5 to -179.5 is one degree, 111.19 km on the equator. Subtracting the longitudes
        // gives 359 degrees, which must not be taken for the long way round.
        QTest::newRow("across the date line") << 0.0 << 179.5 << 0.0 << -179.5 << 111.19 << 0.01;
        // Half the circumference of a sphere with a radius of 6371 km: 6371 times pi is 20015.09.
        // The tolerance is tight enough to notice another radius.
        QTest::newRow("pole to pole") << 90.0 << 0.0 << -90.0 << 0.0 << 20015.09 << 0.01;
    }
    void distance() {
        QFETCH(double, lat1);
        QFETCH(double, lon1);
        QFETCH(double, lat2);
        QFETCH(double, lon2);
        QFETCH(double, km);
        QFETCH(double, tolerance);
        const double there = MyHomePageState::calculateDistance(lat1, lon1, lat2, lon2);
        // The distance must not depend on which end is named first.
        const double back = MyHomePageState::calculateDistance(lat2, lon2, lat1, lon1);
        QVERIFY2(qAbs(there - km) <= tolerance, qPrintable(QString::number(there)));
        QVERIFY(qAbs(there - back) < 1e-6);
    }

    // A unit chosen in the settings wins over the platform; "system" asks for the country of the
    // platform's locale.
    void distanceUnit_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("expected");
        QTest::newRow("km set, US platform") << "km" << "en_US" << "km";
        QTest::newRow("miles set, German platform") << "miles" << "de_DE" << "miles";
        QTest::newRow("system, US") << "system" << "en_US" << "miles";
        QTest::newRow("system, GB") << "system" << "en_GB" << "miles";
        QTest::newRow("system, Myanmar") << "system" << "my_MM" << "miles";
        QTest::newRow("system, Liberia") << "system" << "en_LR" << "miles";
        QTest::newRow("system, Germany") << "system" << "de_DE" << "km";
        // English alone doesn't mean miles: en_CA and en_IE give km, en_US and en_GB miles, so the
        // country decides and not the language.
        QTest::newRow("system, Canada") << "system" << "en_CA" << "km";
        QTest::newRow("system, Ireland") << "system" << "en_IE" << "km";
        QTest::newRow("not loaded yet counts as system") << "" << "en_US" << "miles";
    }
    void distanceUnit() {
        QFETCH(QString, setting);
        QFETCH(QString, platform);
        QFETCH(QString, expected);
        HomeFixture f;
        engine::AppHost host;
        // Gives the app a platform locale for the test, so the result doesn't depend on the
        // machine it runs on.
        host.setPlatformLocales({QLocale(platform)});
        f.state->display.setDistanceUnit(setting);
        QCOMPARE(f.state->resolveDistanceUnit(), expected);
    }

private:
    // Gives the sort key of the shown product with this name, as text. It takes the first match,
    // which is enough because the names in sorting() are unique.
    static QString keyOf(HomeFixture& f, const QString& option, const QString& name) {
        // as_const keeps the range-for from detaching, and so copying, Qt's shared list.
        for (const catalogue::ProductPtr& p : std::as_const(f.state->feedState().filteredProducts)) {
            if (p->name != name)
                continue;
            if (option == QLatin1String("unit"))
                return p->unit;
            return p->feedPrice().toPlainText();
        }
        // Stands for a name that isn't in the list. sorting() compares the two sets of names
        // first, so it doesn't get this far with an unknown one.
        return QStringLiteral("?");
    }
};

// Supplies main() with an application object. The .moc line after it is needed because a class
// with Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(TestFeedFilters)
#include "tst_feed_filters.moc"
