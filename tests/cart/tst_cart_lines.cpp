// The cart's reading of lines and products: ids, the line record and its price rule, the
// quantity steps, the subtotal and unit count and the money and quantity texts.

#include <QTest>

#include "cart/values/cart_lines.h"
#include "cart/cart_modal.h"
#include "cart/values/cart_store.h"
#include "services/product_record.h"
#include "utils/number_formatters.h"

namespace {
// Lets the tables spell entries and records much like the JSON they stand for. insert replaces, so
// a key given twice keeps its last value. Numbers keep the type of their literal: 3 is stored as
// an int and 2.5 as a double, so the readers under test meet both.
QVariantMap m(std::initializer_list<std::pair<QString, QVariant>> pairs) {
    QVariantMap r;
    for (const auto& [k, v] : pairs)
        r.insert(k, v);
    return r;
}
// The fallback wording is handed to the readers, so these tests can compare names and sellers
// without depending on the language in use.
const cart::LineTexts kTexts{QStringLiteral("Unknown Product"), QStringLiteral("Unknown Seller")};
}  // namespace

// Test tables store each cell by its metatype. The declaration has to stand outside any namespace
// and ahead of the column that uses the type, here the expected quantity in quantities_data.
Q_DECLARE_METATYPE(std::optional<double>)

class TestCartLines : public QObject {
    Q_OBJECT

private slots:
    void productIds_data() {
        QTest::addColumn<QVariant>("raw");
        QTest::addColumn<qint64>("expected");   // -1: skipped
        QTest::newRow("integer") << QVariant(qint64(12)) << qint64(12);
        QTest::newRow("integral double") << QVariant(12.0) << qint64(12);
        QTest::newRow("digits as text") << QVariant(QStringLiteral("12")) << qint64(12);
        // Digits are gathered from the whole text and joined, so 1 and 2 around the x make 12. The
        // dash before them is not taken as a minus sign.
        QTest::newRow("digits among letters") << QVariant(QStringLiteral("prod-1x2")) << qint64(12);
        QTest::newRow("no digit") << QVariant(QStringLiteral("abc")) << qint64(-1);
        // A JSON null and an absent key arrive as two different values, one holding nullptr and
        // one invalid. Both rows are needed, since a check for validity alone would let the null
        // through.
        QTest::newRow("null") << QVariant::fromValue(nullptr) << qint64(-1);
        QTest::newRow("absent") << QVariant() << qint64(-1);
    }
    void productIds() {
        QFETCH(QVariant, raw);
        QFETCH(qint64, expected);
        // An empty optional becomes the table's -1, which lets the column stay a plain qint64.
        QCOMPARE(cart::lineProductId(raw).value_or(-1), expected);
    }

    void variantIndexes_data() {
        QTest::addColumn<QVariant>("raw");
        QTest::addColumn<qint64>("expected");   // -1: not a whole number
        // Unlike a product id, an index that is not there has a meaning: absent and null both
        // stand for variant 0.
        QTest::newRow("absent") << QVariant() << qint64(0);
        QTest::newRow("null") << QVariant::fromValue(nullptr) << qint64(0);
        QTest::newRow("integer") << QVariant(qint64(2)) << qint64(2);
        QTest::newRow("integral double") << QVariant(1.0) << qint64(1);
        // An index is not rounded and not parsed from text. 1.5 is refused instead of becoming 1
        // or 2, and the text "1" is refused although the same kind of text is accepted as a
        // product id.
        QTest::newRow("fraction") << QVariant(1.5) << qint64(-1);
        QTest::newRow("text") << QVariant(QStringLiteral("1")) << qint64(-1);
    }
    void variantIndexes() {
        QFETCH(QVariant, raw);
        QFETCH(qint64, expected);
        QCOMPARE(cart::lineVariantIndex(raw).value_or(-1), expected);
    }

    // A server entry and its product's record read into one line; the unit price is the row's,
    // the subtotal's and the order's one figure, also for an empty variants list.
    void readLine_data() {
        QTest::addColumn<QVariantMap>("product");
        QTest::addColumn<qint64>("variantIdx");
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("unitPrice");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("seller");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("image");
        // The two variants differ on purpose in how they hold their data: the first has a numeric
        // price and image_url, the second a text price and primary_image. Index 1 therefore has to
        // parse "3.10" to 3.1 and find the picture under the other key.
        const QVariantList two{m({{"title", "Gala"}, {"price", 2.5}, {"unit", "lb"}, {"image_url", "gala.png"}}),
                               m({{"title", "Elstar"}, {"price", "3.10"}, {"unit", "crate"}, {"primary_image", "elstar.png"}})};
        QTest::newRow("variant with title")
            << m({{"name", "Apples"}, {"variants", two}, {"username", "joe"}, {"category", "Fruit"}}) << qint64(1)
            << "Apples - Elstar" << 3.1 << "crate" << "joe" << "Fruit" << "elstar.png";
        // With two variants, index 5 matches none. Price 2.5 and unit lb come from the first one,
        // but the name stays "Apples" without "Gala" and the picture is the product's own, so the
        // row does not claim a variant nobody chose.
        QTest::newRow("index past the end takes the first variant, not its title or picture")
            << m({{"name", "Apples"}, {"variants", two}, {"image_url", "apples.png"}}) << qint64(5) << "Apples" << 2.5 << "lb"
            << "Unknown Seller" << "General" << "apples.png";
        // The record says "jar", yet the line reads kg: the unit of a product without variants is
        // not used. The picture comes from the first entry of the images list.
        QTest::newRow("no variants: always kg")
            << m({{"name", "Honey"}, {"price", "4.20"}, {"unit", "jar"}, {"images", QVariantList{m({{"url", "jar.png"}})}}})
            << qint64(0) << "Honey" << 4.2 << "kg" << "Unknown Seller" << "General" << "jar.png";
        // An empty title adds no suffix, so the name is "Oats" and not "Oats - ". With no price in
        // the variant, the product's 9 is used.
        QTest::newRow("variant without price or unit")
            << m({{"name", "Oats"}, {"price", 9}, {"variants", QVariantList{m({{"title", ""}})}}}) << qint64(0) << "Oats"
            << 9.0 << "kg" << "Unknown Seller" << "General" << "";
        // This pins the order of the price fallback. Variant 1 has no price, so the first
        // variant's 4 is taken before the product's own 1 is considered.
        QTest::newRow("a variant without price takes the first's")
            << m({{"name", "Rye"}, {"price", 1}, {"variants", QVariantList{m({{"price", 4}}), m({{"title", "Fine"}})}}})
            << qint64(1) << "Rye - Fine" << 4.0 << "kg" << "Unknown Seller" << "General" << "";
        QTest::newRow("empty variants list") << m({{"name", "Salt"}, {"price", 7}, {"variants", QVariantList{}}}) << qint64(0)
                                             << "Salt" << 7.0 << "kg" << "Unknown Seller" << "General" << "";
        // The title stands in for a name that is not there, and a price that is no number reads as
        // 0 without failing the line.
        QTest::newRow("a title where no name") << m({{"title", "Leeks"}, {"price", "ask us"}}) << qint64(0) << "Leeks" << 0.0
                                               << "kg" << "Unknown Seller" << "General" << "";
        QTest::newRow("empty record") << QVariantMap{} << qint64(0) << "Unknown Product" << 0.0 << "kg"
                                      << "Unknown Seller" << "General" << "";
    }
    void readLine() {
        QFETCH(QVariantMap, product);
        QFETCH(qint64, variantIdx);
        // The server entry is the same in each row, so a difference in the result can come from
        // the product or the index alone. Its quantity is text with a comma, which must read as
        // 2.5.
        const QVariantMap server = m({{"productId", 3}, {"quantity", "2,5"}, {"addedAt", "2026-01-02T03:04:05Z"}});
        const cart::CartLine line = cart::readLine(3, variantIdx, server, product, kTexts);
        // QTEST compares with the named column of the current row and needs that column to have
        // the type of the actual value, which is why the price is turned into a double first.
        QTEST(line.name, "name");
        QTEST(line.unitPrice.toMajor(), "unitPrice");
        QTEST(line.unit, "unit");
        QTEST(line.seller, "seller");
        QTEST(line.category, "category");
        QTEST(line.image, "image");
        QCOMPARE(line.productId, 3);
        QCOMPARE(line.variantIdx, variantIdx);
        // The id keeps the index that was asked for, even where the first variant supplied the
        // data: index 5 gives "3/5". Store signals and row updates name lines by this id.
        QCOMPARE(line.id(), QStringLiteral("3/%1").arg(variantIdx));
        QCOMPARE(line.quantity.value_or(-1), 2.5);
        QCOMPARE(line.addedAt.toString(), QStringLiteral("2026-01-02T03:04:05Z"));
        QVERIFY(line.detailsLoaded);
    }

    // The line a product sheet adds reads the product as the catalogue holds it, as readLine
    // reads its record, with the quantity added.
    void addedLine() {
        const QVariantMap record = m({{"id", 3}, {"name", "Apples"}, {"username", "joe"},
                                      {"variants", QVariantList{m({{"title", "Gala"}, {"price", "2.50"}, {"unit", "lb"}})}}});
        const catalogue::Product product = catalogue::readProduct(record, {});
        const cart::CartLine line = cart::addedLine(3, 0, 1.5, product, kTexts);
        // The same record takes two routes, through the catalogue's product and straight through
        // readLine, and whole lines are compared. A field filled on one route alone shows up here.
        // The checks below pin actual values, so the two routes cannot agree on a wrong reading
        // unnoticed.
        QCOMPARE(line, cart::readLine(3, 0, m({{"quantity", 1.5}}), record, kTexts));
        QCOMPARE(line.name, QStringLiteral("Apples - Gala"));
        QCOMPARE(line.unitPrice, Money::fromMinor(250));
        QCOMPARE(line.quantity.value_or(-1), 1.5);
        QCOMPARE(line.seller, QStringLiteral("joe"));
    }

    // A line whose product did not load keeps what the cart entry holds; an unreadable quantity
    // stays as the server sent it, so that the checkout refuses it too.
    void lineFromCartOnly() {
        // No product record is involved here: name, price and unit are the entry's own. Variant
        // index 2 adds nothing to the name, since the entry carries no variant title.
        const cart::CartLine held = cart::lineFromEntry(
            cart::readCartEntry(31, 2, m({{"name", "Wheat"}, {"price", "2.40"}, {"unit", "t"}, {"quantity", "lots"}})), kTexts);
        QCOMPARE(held.name, QStringLiteral("Wheat"));
        QCOMPARE(held.unitPrice, Money::fromMinor(240));
        QCOMPARE(held.unit, QStringLiteral("t"));
        QCOMPARE(held.seller, QStringLiteral("Unknown Seller"));
        QVERIFY(!held.detailsLoaded);
        // The two fields work as a pair: quantity is empty because "lots" is no number, while
        // quantitySent still holds the raw text.
        QVERIFY(!held.quantity);
        QCOMPARE(held.quantitySent, QVariant(QStringLiteral("lots")));
        // An entry with no keys at all still gives a line that can be shown: fallback name, kg and
        // a price of zero.
        const cart::CartLine bare = cart::lineFromEntry(cart::readCartEntry(31, 0, {}), kTexts);
        QCOMPARE(bare.name, QStringLiteral("Unknown Product"));
        QCOMPARE(bare.unit, QStringLiteral("kg"));
        QVERIFY(bare.unitPrice.isZero());
    }

    // A step adds or takes a whole unit and gives the result in whole hundredths. 0.333 plus 1 is
    // 1.333, so 133; 1.01 minus 1 leaves 1; 0.125 plus 1 is 112.5 hundredths, which becomes 113.
    // The eighth is exact in binary, so that row tests a true half.
    void quantitySteps_data() {
        QTest::addColumn<double>("quantity");
        QTest::addColumn<int>("delta");
        QTest::addColumn<qint64>("hundredths");
        QTest::newRow("2.5 plus") << 2.5 << 1 << qint64(350);
        QTest::newRow("2.5 minus") << 2.5 << -1 << qint64(150);
        QTest::newRow("0.333 plus") << 0.333 << 1 << qint64(133);
        QTest::newRow("1.01 minus") << 1.01 << -1 << qint64(1);
        QTest::newRow("half rounds up") << 0.125 << 1 << qint64(113);
    }
    void quantitySteps() {
        QFETCH(double, quantity);
        QFETCH(int, delta);
        QTEST(cart::hundredthsAfterStep(quantity, delta), "hundredths");
    }

    // The one quantity reader: what it cannot read is no quantity (never 1).
    void quantities_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<std::optional<double>>("expected");
        QTest::newRow("number") << QVariant(2.5) << std::optional<double>(2.5);
        QTest::newRow("comma text") << QVariant(QStringLiteral(" 2,5 ")) << std::optional<double>(2.5);
        QTest::newRow("point text") << QVariant(QStringLiteral("3.25")) << std::optional<double>(3.25);
        QTest::newRow("unparsable text") << QVariant(QStringLiteral("lots")) << std::optional<double>();
        // Zero and negative numbers end up the same way as absent or unreadable values: the
        // optional is empty, so callers need a single check before they multiply.
        QTest::newRow("missing") << QVariant() << std::optional<double>();
        QTest::newRow("other type") << QVariant(QVariantList{1}) << std::optional<double>();
        QTest::newRow("zero") << QVariant(0) << std::optional<double>();
        QTest::newRow("negative text") << QVariant(QStringLiteral("-2")) << std::optional<double>();
    }
    void quantities() {
        QFETCH(QVariant, value);
        QTEST(cart::lineQuantity(value), "expected");
    }

    void subtotal_data() {
        QTest::addColumn<QList<double>>("quantities");   // -1: cannot be read
        QTest::addColumn<QList<double>>("prices");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("numberFormat");
        QTest::addColumn<double>("subtotal");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<double>("units");
        // 2 x 12.50 + 1.5 x 4 = 31.00, and the units are 2 + 1.5 = 3.5. The subtotal column stays
        // in dollars in each row; the rate acts on the shown text alone, so the next row still has
        // 31.0 but shows 31 x 0.85 = 26.35.
        QTest::newRow("usd") << QList<double>{2, 1.5} << QList<double>{12.5, 4} << "usd" << 1.0 << "en" << 31.0 << "$31.00" << 3.5;
        QTest::newRow("eur at 0.85") << QList<double>{2, 1.5} << QList<double>{12.5, 4} << "eur" << 0.85 << "en" << 31.0
                                     << "€26.35" << 3.5;
        QTest::newRow("thousands, usd en") << QList<double>{1} << QList<double>{1234.5} << "usd" << 1.0 << "en" << 1234.5
                                           << "$1,234.50" << 1.0;
        // 1,234.50 x 0.85 is 1,049.325, so this row also fixes that half a cent is rounded up when
        // converted.
        QTest::newRow("thousands, eur de") << QList<double>{1} << QList<double>{1234.5} << "eur" << 0.85 << "de" << 1234.5
                                           << "€1.049,33" << 1.0;
        // The rate of 0.5 must have no effect here: a currency without its own display shows the
        // unconverted dollar amount.
        QTest::newRow("other currencies show dollars") << QList<double>{1} << QList<double>{1234.5} << "gbp" << 0.5 << "en"
                                                       << 1234.5 << "$1,234.50" << 1.0;
        // Each line is rounded before it is added: 0.333 gives 0.33 twice, so 0.66. Rounding the
        // sum of 0.666 would give 0.67 and disagree with the line totals. The unit count is not
        // rounded.
        QTest::newRow("each line to the cent once") << QList<double>{0.333, 0.333} << QList<double>{1, 1} << "usd" << 1.0
                                                    << "en" << 0.66 << "$0.66" << 0.666;
        QTest::newRow("a quantity that cannot be read counts nothing")
            << QList<double>{-1, 2} << QList<double>{2, 3} << "usd" << 1.0 << "en" << 6.0 << "$6.00" << 2.0;
    }
    void subtotal() {
        QFETCH(QList<double>, quantities);
        QFETCH(QList<double>, prices);
        QFETCH(QString, currency);
        QFETCH(double, rate);
        QFETCH(QString, numberFormat);
        // The sheet is built alone, without window or server, because the sums need just its store
        // and its display settings.
        CartModalState sheet({.currency = currency, .exchangeRate = rate, .numberFormat = numberFormat});
        cart::CartLines lines;
        for (int i = 0; i < quantities.size(); ++i) {
            cart::CartLine line;
            line.productId = i + 1;
            // A -1 in the table leaves the optional empty, the state an unreadable quantity has
            // after reading.
            if (quantities[i] > 0)
                line.quantity = quantities[i];
            line.unitPrice = Money::fromMajor(prices[i]);
            lines << line;
        }
        sheet.store()->setLines(lines);
        QTEST(sheet.calculateSubtotal().toMajor(), "subtotal");
        QTEST(sheet.formatCurrency(sheet.calculateSubtotal()), "shown");
        QTEST(sheet.getTotalItemCount(), "units");
    }

    // A line's total beside its unit price multiplies the unit price as shown: in euros the
    // converted price (to the cent) times the quantity, never the converted dollar total.
    void lineTotal_data() {
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("quantity");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("numberFormat");
        QTest::addColumn<QString>("unitShown");
        QTest::addColumn<QString>("totalShown");
        // 238.51 x 0.85 = 202.7335, shown as 202.73; times 10.5 that is 2,128.665, shown as
        // 2,128.67. Converting the dollar total instead would give 2,128.70, which a buyer could
        // not get from the unit price on screen.
        QTest::newRow("euros: 202.73 x 10.5") << 238.51 << 10.5 << "eur" << "en" << "€202.73" << "€2,128.67";
        QTest::newRow("euros, German") << 238.51 << 10.5 << "eur" << "de" << "€202,73" << "€2.128,67";
        // 2.35 x 0.85 = 1.9975 shows as 2.00, and three of those are 6.00. Converting 7.05 dollars
        // would give 5.99.
        QTest::newRow("euros: 2.00 x 3, not 5.99") << 2.35 << 3.0 << "eur" << "en" << "€2.00" << "€6.00";
        QTest::newRow("dollars: the line's own total") << 238.51 << 10.5 << "usd" << "en" << "$238.51" << "$2,504.36";
    }
    void lineTotal() {
        QFETCH(double, price);
        QFETCH(double, quantity);
        QFETCH(QString, currency);
        QFETCH(QString, numberFormat);
        const Money unit = Money::fromMajor(price);
        QTEST(cart::formatMoney(unit, currency, 0.85, numberFormat), "unitShown");
        QTEST(cart::formatLineTotal(unit, quantity, currency, 0.85, numberFormat), "totalShown");
        // Puts the number format back to English, so that a German row does not affect the tests
        // that run later.
        useNumberFormat(QStringLiteral("en"));
    }

    // Quantities are US English whatever number format the amounts use.
    void quantityText() {
        useNumberFormat(QStringLiteral("de"));
        QCOMPARE(cart::formatQuantity(2.5), QStringLiteral("2.50"));
        QCOMPARE(cart::formatQuantity(1234), QStringLiteral("1,234.00"));
        useNumberFormat(QStringLiteral("en"));
    }

    // A typed quantity in hundredths: the format's decimal mark, the other one where it groups
    // thousands and as the decimal mark anywhere else; nothing that is not a positive number.
    void typedQuantities_data() {
        // What follows a mark decides its meaning. In English "2,5" has one digit after the comma
        // and reads as 2.5, while "1,250" has three and reads as 1250. German mirrors this with
        // the point: "2.5" is 2.5 and "2.500" is 2500.
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("hundredths");   // -1: refused
        QTest::newRow("whole") << "en" << " 12 " << qint64(1200);
        QTest::newRow("point") << "en" << "2.5" << qint64(250);
        QTest::newRow("leading point") << "en" << ".5" << qint64(50);
        QTest::newRow("trailing point") << "en" << "3." << qint64(300);
        QTest::newRow("third decimal rounds up") << "en" << "2.555" << qint64(256);
        QTest::newRow("third decimal rounds down") << "en" << "2.554" << qint64(255);
        QTest::newRow("comma as the decimal mark") << "en" << "2,5" << qint64(250);
        QTest::newRow("comma grouping") << "en" << "1,250" << qint64(125000);
        QTest::newRow("grouping and decimals") << "en" << "1,234,567.25" << qint64(123456725);
        QTest::newRow("German comma") << "de" << "12,5" << qint64(1250);
        QTest::newRow("German point as decimal") << "de" << "2.5" << qint64(250);
        QTest::newRow("German grouping") << "de" << "1.234,5" << qint64(123450);
        QTest::newRow("German point grouping") << "de" << "2.500" << qint64(250000);
        // The groups are not three digits long and there are two commas, so neither reading fits
        // and the text is refused instead of guessed at.
        QTest::newRow("misplaced grouping") << "en" << "12,34,5" << qint64(-1);
        QTest::newRow("two decimal marks") << "en" << "1.2.3" << qint64(-1);
        QTest::newRow("unit typed along") << "en" << "12kg" << qint64(-1);
        QTest::newRow("negative") << "en" << "-3" << qint64(-1);
        QTest::newRow("zero") << "en" << "0.00" << qint64(-1);
        // 0.004 is positive but rounds to 0 hundredths, and a quantity of 0 must not be sent.
        QTest::newRow("below a hundredth") << "en" << "0.004" << qint64(-1);
        QTest::newRow("empty") << "en" << "" << qint64(-1);
        QTest::newRow("point alone") << "en" << "." << qint64(-1);
        // The length of the whole part is limited: seven digits pass in the row with 1,234,567.25,
        // ten are refused.
        QTest::newRow("ten whole digits") << "en" << "1234567890" << qint64(-1);
        QTest::newRow("exponent") << "en" << "1e3" << qint64(-1);
    }
    void typedQuantities() {
        QFETCH(QString, format);
        QFETCH(QString, typed);
        QFETCH(qint64, hundredths);
        QCOMPARE(cart::typedQuantityHundredths(typed, format).value_or(-1), hundredths);
    }

    // Quantities as the buyer types them, and the subtotal's quantities summed per unit.
    void shownQuantities() {
        QCOMPARE(cart::quantityText(12.0, "en"), QStringLiteral("12"));
        QCOMPARE(cart::quantityText(2.5, "en"), QStringLiteral("2.5"));
        QCOMPARE(cart::quantityText(2.5, "de"), QStringLiteral("2,5"));
        QCOMPARE(cart::quantityText(0.05, "en"), QStringLiteral("0.05"));
        // Grouping is off unless the third argument asks for it, so the text for an input field
        // has no thousands mark.
        QCOMPARE(cart::quantityText(1234.5, "en"), QStringLiteral("1234.5"));
        QCOMPARE(cart::quantityText(1234.5, "en", true), QStringLiteral("1,234.5"));
        QCOMPARE(cart::quantityText(1234.5, "de", true), QStringLiteral("1.234,5"));
        cart::CartLines lines;
        // All four lines share product id 1, which shows that the sum goes by unit: 2.5 + 10 gives
        // 12.5 kg. Units come in the order they first appear, and the unreadable "lots" drops out
        // together with its unit instead of showing "0 t".
        for (const QVariantMap& entry : {m({{"quantity", 2.5}, {"unit", "kg"}}), m({{"quantity", "1,5"}, {"unit", "lb"}}),
                                         m({{"quantity", 10}, {"unit", "kg"}}), m({{"quantity", "lots"}, {"unit", "t"}})})
            lines << cart::lineFromEntry(cart::readCartEntry(1, 0, entry), kTexts);
        QCOMPARE(cart::quantitiesByUnit(lines, "en"), QStringLiteral("12.5 kg, 1.5 lb"));
        QCOMPARE(cart::quantitiesByUnit(lines, "de"), QStringLiteral("12,5 kg, 1,5 lb"));
        QCOMPARE(cart::quantitiesByUnit({}, "en"), QString());
    }
};

// Creates the application object before the slots run. The subtotal test constructs a
// CartModalState, which is a widget and cannot exist without one.
QTEST_MAIN(TestCartLines)
#include "tst_cart_lines.moc"
