// The cart's reading of lines and products: ids, the normalised line, the two price rules, the
// quantity steps, the subtotal and unit count and the money and quantity texts.

#include <QtTest>

#include "cart/values/cart_lines.h"
#include "cart/cart_modal.h"
#include "utils/number_formatters.h"

namespace {
QVariantMap m(std::initializer_list<std::pair<QString, QVariant>> pairs) {
    QVariantMap r;
    for (const auto& [k, v] : pairs)
        r.insert(k, v);
    return r;
}
const cart::LineTexts kTexts{QStringLiteral("Unknown Product"), QStringLiteral("Unknown Seller")};
}  // namespace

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
        QTest::newRow("digits among letters") << QVariant(QStringLiteral("prod-1x2")) << qint64(12);
        QTest::newRow("no digit") << QVariant(QStringLiteral("abc")) << qint64(-1);
        QTest::newRow("null") << QVariant::fromValue(nullptr) << qint64(-1);
        QTest::newRow("absent") << QVariant() << qint64(-1);
    }
    void productIds() {
        QFETCH(QVariant, raw);
        QFETCH(qint64, expected);
        QCOMPARE(cart::lineProductId(raw).value_or(-1), expected);
    }

    void variantIndexes_data() {
        QTest::addColumn<QVariant>("raw");
        QTest::addColumn<qint64>("expected");   // -1: not a whole number
        QTest::newRow("absent") << QVariant() << qint64(0);
        QTest::newRow("null") << QVariant::fromValue(nullptr) << qint64(0);
        QTest::newRow("integer") << QVariant(qint64(2)) << qint64(2);
        QTest::newRow("integral double") << QVariant(1.0) << qint64(1);
        QTest::newRow("fraction") << QVariant(1.5) << qint64(-1);
        QTest::newRow("text") << QVariant(QStringLiteral("1")) << qint64(-1);
    }
    void variantIndexes() {
        QFETCH(QVariant, raw);
        QFETCH(qint64, expected);
        QCOMPARE(cart::lineVariantIndex(raw).value_or(-1), expected);
    }

    void normalisedLine_data() {
        QTest::addColumn<QVariantMap>("product");
        QTest::addColumn<qint64>("variantIdx");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("price");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("seller");
        QTest::addColumn<QString>("category");
        const QVariantList two{m({{"title", "Gala"}, {"price", 2.5}, {"unit", "lb"}}),
                               m({{"title", "Elstar"}, {"price", "3.10"}, {"unit", "crate"}})};
        QTest::newRow("variant with title")
            << m({{"name", "Apples"}, {"variants", two}, {"username", "joe"}, {"category", "Fruit"}}) << qint64(1)
            << "Apples - Elstar" << QVariant("3.10") << "crate" << "joe" << "Fruit";
        QTest::newRow("index past the end takes the first variant, not its title")
            << m({{"name", "Apples"}, {"variants", two}}) << qint64(5) << "Apples" << QVariant(2.5) << "lb"
            << "Unknown Seller" << "General";
        QTest::newRow("no variants: always kg")
            << m({{"name", "Honey"}, {"price", "4.20"}, {"unit", "jar"}}) << qint64(0) << "Honey" << QVariant("4.20")
            << "kg" << "Unknown Seller" << "General";
        QTest::newRow("variant without price or unit")
            << m({{"name", "Oats"}, {"price", 9}, {"variants", QVariantList{m({{"title", ""}})}}}) << qint64(0) << "Oats"
            << QVariant(9) << "kg" << "Unknown Seller" << "General";
        QTest::newRow("empty record") << QVariantMap{} << qint64(0) << "Unknown Product" << QVariant("0.00") << "kg"
                                      << "Unknown Seller" << "General";
    }
    void normalisedLine() {
        QFETCH(QVariantMap, product);
        QFETCH(qint64, variantIdx);
        const QVariantMap server = m({{"productId", 3}, {"quantity", "2,5"}, {"addedAt", "2026-01-02T03:04:05Z"}});
        const QVariantMap line = cart::normalisedLine(3, variantIdx, server, product, kTexts);
        QTEST(line.value("name").toString(), "name");
        QTEST(line.value("price"), "price");
        QTEST(line.value("unit").toString(), "unit");
        QTEST(line.value("seller").toString(), "seller");
        QTEST(line.value("category").toString(), "category");
        QCOMPARE(line.value("productId").toLongLong(), 3);
        QCOMPARE(line.value("variantIdx").toLongLong(), variantIdx);
        QCOMPARE(line.value("quantity").toDouble(), 2.5);
        QCOMPARE(line.value("addedAt").toString(), QStringLiteral("2026-01-02T03:04:05Z"));
    }

    // The subtotal's unit price and the row's are one figure, also for an empty variants list.
    void priceRules_data() {
        QTest::addColumn<QVariantMap>("product");
        QTest::addColumn<qint64>("variantIdx");
        QTest::addColumn<double>("unitPrice");
        QTest::addColumn<double>("rowPrice");
        QTest::newRow("plain product, text price") << m({{"price", "12.50"}}) << qint64(0) << 12.5 << 12.5;
        QTest::newRow("variant price") << m({{"price", 1}, {"variants", QVariantList{m({{"price", 4}}), m({{"price", "6"}})}}})
                                       << qint64(1) << 6.0 << 6.0;
        QTest::newRow("index past the end: first variant")
            << m({{"price", 1}, {"variants", QVariantList{m({{"price", 4}})}}}) << qint64(3) << 4.0 << 4.0;
        QTest::newRow("empty variants list") << m({{"price", 7}, {"variants", QVariantList{}}}) << qint64(0) << 7.0 << 7.0;
        QTest::newRow("unparsable text") << m({{"price", "ask us"}}) << qint64(0) << 0.0 << 0.0;
    }
    void priceRules() {
        QFETCH(QVariantMap, product);
        QFETCH(qint64, variantIdx);
        QTEST(cart::lineUnitPrice(product, variantIdx).toMajor(), "unitPrice");
        QTEST(cart::rowPrice(product, variantIdx).toMajor(), "rowPrice");
    }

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
        QTest::addColumn<QVariantList>("lines");
        QTest::addColumn<QVariantMap>("products");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("numberFormat");
        QTest::addColumn<double>("subtotal");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<double>("units");
        const QVariantList twoLines{m({{"productId", 1}, {"quantity", 2}}), m({{"productId", 2}, {"quantity", 1.5}})};
        const QVariantMap twoProducts{{"1", m({{"price", "12.50"}})}, {"2", m({{"price", 4}})}};
        QTest::newRow("usd") << twoLines << twoProducts << "usd" << 1.0 << "en" << 31.0 << "$31.00" << 3.5;
        QTest::newRow("eur at 0.85") << twoLines << twoProducts << "eur" << 0.85 << "en" << 31.0 << "€26.35" << 3.5;
        const QVariantList big{m({{"productId", 1}, {"quantity", 1}})};
        const QVariantMap bigProduct{{"1", m({{"price", 1234.5}})}};
        QTest::newRow("thousands, usd en") << big << bigProduct << "usd" << 1.0 << "en" << 1234.5 << "$1,234.50" << 1.0;
        QTest::newRow("thousands, eur de") << big << bigProduct << "eur" << 0.85 << "de" << 1234.5 << "€1.049,33" << 1.0;
        QTest::newRow("other currencies show dollars") << big << bigProduct << "gbp" << 0.5 << "en" << 1234.5 << "$1,234.50" << 1.0;
        const QVariantList units{m({{"productId", 1}, {"quantity", "2,5"}}), m({{"productId", 3}, {"quantity", 3}})};
        QTest::newRow("a line without its product adds nothing")
            << units << QVariantMap{{"1", m({{"price", 2}})}} << "usd" << 1.0 << "en" << 5.0 << "$5.00" << 5.5;
        const QVariantList missingQuantity{m({{"productId", 1}}), m({{"productId", 2}, {"quantity", 2}})};
        QTest::newRow("a missing quantity counts nothing")
            << missingQuantity << QVariantMap{{"1", m({{"price", 2}})}, {"2", m({{"price", 3}})}} << "usd" << 1.0 << "en" << 6.0
            << "$6.00" << 2.0;
    }
    void subtotal() {
        QFETCH(QVariantList, lines);
        QFETCH(QVariantMap, products);
        QFETCH(QString, currency);
        QFETCH(double, rate);
        QFETCH(QString, numberFormat);
        CartModalState sheet({.currency = currency, .exchangeRate = rate, .numberFormat = numberFormat});
        sheet.cartItems = lines;
        for (auto it = products.cbegin(); it != products.cend(); ++it)
            sheet.productDetails.insert(it.key(), it.value().toMap());
        QTEST(sheet.calculateSubtotal().toMajor(), "subtotal");
        QTEST(sheet.formatCurrency(sheet.calculateSubtotal()), "shown");
        QTEST(sheet.getTotalItemCount(), "units");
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
        QTest::newRow("misplaced grouping") << "en" << "12,34,5" << qint64(-1);
        QTest::newRow("two decimal marks") << "en" << "1.2.3" << qint64(-1);
        QTest::newRow("unit typed along") << "en" << "12kg" << qint64(-1);
        QTest::newRow("negative") << "en" << "-3" << qint64(-1);
        QTest::newRow("zero") << "en" << "0.00" << qint64(-1);
        QTest::newRow("below a hundredth") << "en" << "0.004" << qint64(-1);
        QTest::newRow("empty") << "en" << "" << qint64(-1);
        QTest::newRow("point alone") << "en" << "." << qint64(-1);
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
        QCOMPARE(cart::quantityText(1234.5, "en"), QStringLiteral("1234.5"));
        QCOMPARE(cart::quantityText(1234.5, "en", true), QStringLiteral("1,234.5"));
        QCOMPARE(cart::quantityText(1234.5, "de", true), QStringLiteral("1.234,5"));
        const QVariantList lines{m({{"quantity", 2.5}, {"unit", "kg"}}), m({{"quantity", "1,5"}, {"unit", "lb"}}),
                                 m({{"quantity", 10}, {"unit", "kg"}}), m({{"quantity", "lots"}, {"unit", "t"}})};
        QCOMPARE(cart::quantitiesByUnit(lines, "en"), QStringLiteral("12.5 kg, 1.5 lb"));
        QCOMPARE(cart::quantitiesByUnit(lines, "de"), QStringLiteral("12,5 kg, 1,5 lb"));
        QCOMPARE(cart::quantitiesByUnit({}, "en"), QString());
    }
};

QTEST_MAIN(TestCartLines)
#include "tst_cart_lines.moc"
