// The checkout's readings of amounts, quantities, prices, addresses, delivery terms and cards.

#include <limits>

#include <QtTest>

#include "checkout/values/cart_quantity.h"
#include "checkout/values/checkout_values.h"
#include "l10n/app_localizations.h"

using namespace checkout;

namespace {
QVariantMap obj(std::initializer_list<std::pair<QString, QVariant>> pairs) {
    QVariantMap m;
    for (const auto& [k, v] : pairs)
        m.insert(k, v);
    return m;
}
QVariantMap twoVariants() {
    return obj({{"name", "Apples"}, {"price", 9},
                {"variants", QVariantList{obj({{"title", "Small"}, {"price", 2}}), obj({{"title", "Large"}, {"price", "3.5"}})}}});
}
}  // namespace

class TestCheckoutValues : public QObject {
    Q_OBJECT

private slots:
    void currency_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("expected");
        QTest::newRow("us") << 1234.5 << "en" << "$1,234.50";
        QTest::newRow("german") << 1234.5 << "de" << "$1.234,50";
        QTest::newRow("negative") << -5.0 << "en" << "$-5.00";
    }
    void currency() {
        QFETCH(double, amount);
        QFETCH(QString, format);
        QFETCH(QString, expected);
        QCOMPARE(formatCurrency(Money::fromMajor(amount), format), expected);
    }

    // The older reading some payment flows still use: a decimal comma, and 1 when unreadable.
    void quantities_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<double>("cart");
        QTest::newRow("comma text") << QVariant(QStringLiteral(" 2,5 ")) << 2.5;
        QTest::newRow("dot text") << QVariant(QStringLiteral("1.5")) << 1.5;
        QTest::newRow("integer") << QVariant(3) << 3.0;
        QTest::newRow("junk") << QVariant(QStringLiteral("abc")) << 1.0;
        QTest::newRow("missing") << QVariant() << 1.0;
        QTest::newRow("null") << QVariant::fromValue(nullptr) << 1.0;
    }
    void quantities() {
        QFETCH(QVariant, value);
        QFETCH(double, cart);
        QCOMPARE(parseCartQuantity(value), cart);
    }

    // The one reader of cart, summary, shipping and orders: a line it cannot read is refused.
    void cartQuantityReader_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<double>("expected");   // 0: refused
        QTest::newRow("decimal comma") << QVariant(QStringLiteral(" 2,5 ")) << 2.5;
        QTest::newRow("decimal point") << QVariant(QStringLiteral("1.5")) << 1.5;
        QTest::newRow("integer") << QVariant(3) << 3.0;
        QTest::newRow("real") << QVariant(0.25) << 0.25;
        QTest::newRow("whole text") << QVariant(QStringLiteral("7")) << 7.0;
        QTest::newRow("us grouping") << QVariant(QStringLiteral("1,234.5")) << 1234.5;
        QTest::newRow("german grouping") << QVariant(QStringLiteral("1.234,5")) << 1234.5;
        QTest::newRow("grouping only") << QVariant(QStringLiteral("1,234,567")) << 1234567.0;
        QTest::newRow("junk") << QVariant(QStringLiteral("abc")) << 0.0;
        QTest::newRow("number and unit") << QVariant(QStringLiteral("2 kg")) << 0.0;
        QTest::newRow("two commas, not groups") << QVariant(QStringLiteral("2,5,1")) << 0.0;
        QTest::newRow("empty text") << QVariant(QStringLiteral("  ")) << 0.0;
        QTest::newRow("missing") << QVariant() << 0.0;
        QTest::newRow("null") << QVariant::fromValue(nullptr) << 0.0;
        QTest::newRow("flag") << QVariant(true) << 0.0;
        QTest::newRow("zero") << QVariant(0) << 0.0;
        QTest::newRow("negative text") << QVariant(QStringLiteral("-2")) << 0.0;
        QTest::newRow("exponent") << QVariant(QStringLiteral("1e3")) << 0.0;
        QTest::newRow("infinite") << QVariant(std::numeric_limits<double>::infinity()) << 0.0;
    }
    void cartQuantityReader() {
        QFETCH(QVariant, value);
        QFETCH(double, expected);
        const std::optional<double> q = readCartQuantity(value);
        if (expected == 0)
            QVERIFY2(!q, qPrintable(QString::number(q.value_or(0))));
        else
            QCOMPARE(q.value_or(-1), expected);
    }

    void shipping_data() {
        QTest::addColumn<QVariant>("costs");
        QTest::addColumn<QVariant>("quantity");
        QTest::addColumn<double>("expected");
        QTest::newRow("integer rate, comma quantity") << QVariant(R"({"movanta": 12, "standard": 8})") << QVariant("2,5") << 30.0;
        QTest::newRow("text rate") << QVariant(R"({"movanta": "7.5"})") << QVariant(2) << 15.0;
        QTest::newRow("other type only") << QVariant(R"({"standard": 4})") << QVariant(2) << 0.0;
        QTest::newRow("number, not an object") << QVariant(12) << QVariant(2) << 0.0;
        QTest::newRow("text without brace") << QVariant("movanta: 3") << QVariant(2) << 0.0;
        QTest::newRow("broken json") << QVariant("{movanta") << QVariant(2) << 0.0;
        QTest::newRow("unparsable rate") << QVariant(R"({"movanta": "free"})") << QVariant(2) << 0.0;
        QTest::newRow("decoded object") << QVariant(obj({{"movanta", 4}})) << QVariant(3) << 12.0;
        // Whole cents, rounded once per line: in reals 0.23 x 10 is 2.3000000000000003.
        QTest::newRow("cents of a real product") << QVariant(R"({"movanta": 0.23})") << QVariant(10) << 2.30;
        QTest::newRow("half a cent up") << QVariant(R"({"movanta": 1.10})") << QVariant(12.25) << 13.48;   // 13.475
        QTest::newRow("unreadable quantity ships nothing") << QVariant(R"({"movanta": 12})") << QVariant("abc") << 0.0;
    }
    void shipping() {
        QFETCH(QVariant, costs);
        QFETCH(QVariant, quantity);
        QFETCH(double, expected);
        const QHash<QString, QVariantMap> products{{QStringLiteral("5"), obj({{"shippingCosts", costs}})}};
        const QVariantList lines{obj({{"productId", 5}, {"quantity", quantity}}), obj({{"productId", 6}, {"quantity", 4}})};
        const QVariantMap line = lines.first().toMap();
        const QVariantMap product = products.value(QStringLiteral("5"));
        QCOMPARE(lineShippingEstimate(line, &product, QStringLiteral("movanta")), Money::fromMajor(expected));
        // The delivery service's figure is an estimate: the checkout charges none of it.
        QCOMPARE(shippingCost(lines, products, {}), Money());
        QCOMPARE(lineShippingCost(line, &product, QStringLiteral("movanta")), Money());
    }

    // What reaches the user is one clean sentence: no exception marks, no wrapping prefixes.
    void cleanFailures_data() {
        QTest::addColumn<QString>("printable");
        QTest::addColumn<QString>("expected");
        QTest::newRow("declined card") << "Exception: Payment creation failed: Exception: Your card was declined."
                                       << "Your card was declined.";
        QTest::newRow("order refused") << "Exception: Error creating order: Exception: Out of stock" << "Out of stock.";
        QTest::newRow("already wrapped") << "Payment failed: Exception: Insufficient wallet balance"
                                         << "Insufficient wallet balance.";
        QTest::newRow("no connection") << "Exception: Error creating order: SocketException: Connection refused"
                                       << "The Granivo server cannot be reached. Check your connection and try again.";
        QTest::newRow("time-out") << "TimeoutException: 30 s" << "Request timeout - server took too long to respond";
        QTest::newRow("unreadable reply") << "FormatException: not JSON"
                                          << "The Granivo server sent a reply that could not be read. Please try again.";
        QTest::newRow("plain") << "Please fill in all payment fields" << "Please fill in all payment fields.";
    }
    void cleanFailures() {
        QFETCH(QString, printable);
        QFETCH(QString, expected);
        QCOMPARE(cleanFailureText(printable), expected);
    }

    void productIds_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<qint64>("expected");   // -1: none
        QTest::newRow("integer") << QVariant(qint64(7)) << qint64(7);
        QTest::newRow("text with letters") << QVariant("p-12") << qint64(12);
        QTest::newRow("no digits") << QVariant("none") << qint64(-1);
        QTest::newRow("missing") << QVariant() << qint64(-1);
    }
    void productIds() {
        QFETCH(QVariant, value);
        QFETCH(qint64, expected);
        QCOMPARE(productIdOf(value).value_or(-1), expected);
    }

    // Each place has its own price rule; a variant out of range or priced 0 falls back differently.
    void unitPrices_data() {
        QTest::addColumn<QVariantMap>("line");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<double>("card");
        QTest::addColumn<QString>("cardTitle");
        QTest::addColumn<double>("summary");
        QTest::addColumn<double>("order");
        QTest::newRow("second variant") << obj({{"name", "A"}, {"price", 1}, {"variantIdx", 1}}) << true << 3.5
                                        << "Apples - Large" << 3.5 << 3.5;
        QTest::newRow("variant out of range") << obj({{"name", "A"}, {"price", "10"}, {"variantIdx", 2}}) << true << 10.0
                                              << "A" << 10.0 << 10.0;
        QTest::newRow("no variant") << obj({{"name", "A"}, {"price", 1}}) << true << 9.0 << "A" << 1.0 << 1.0;
        QTest::newRow("not loaded") << obj({{"price", "4.25"}, {"variantIdx", 1}}) << false << 4.25 << "Product" << 4.25 << 4.25;
    }
    void unitPrices() {
        QFETCH(QVariantMap, line);
        QFETCH(bool, loaded);
        QFETCH(double, card);
        QFETCH(QString, cardTitle);
        QFETCH(double, summary);
        QFETCH(double, order);
        const QVariantMap product = twoVariants();
        const QVariantMap* p = loaded ? &product : nullptr;
        const CardPrice c = itemCardPrice(line, p, QStringLiteral("Product"));
        QCOMPARE(c.unitPrice, Money::fromMajor(card));
        QCOMPARE(c.title, cardTitle);
        QCOMPARE(summaryUnitPrice(line, p), Money::fromMajor(summary));
        QCOMPARE(orderUnitPrice(line, p), Money::fromMajor(order));
    }

    // A variant priced 0 is not sold for nothing: card, summary and order all use the line's price.
    void zeroVariantPrice() {
        const QVariantMap product = obj({{"name", "Honey"}, {"variants", QVariantList{obj({{"title", "Jar"}, {"price", 0}})}}});
        const QVariantMap l = obj({{"price", "6"}, {"variantIdx", 0}});
        QCOMPARE(itemCardPrice(l, &product, QStringLiteral("Product")).unitPrice, Money::fromMajor(6.0));
        QCOMPARE(summaryUnitPrice(l, &product), Money::fromMajor(6.0));
        QCOMPARE(orderUnitPrice(l, &product), Money::fromMajor(6.0));
    }

    void addresses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("expected");
        QTest::newRow("country first") << "Germany, Hauptstr. 5, Berlin" << "Germany" << "Hauptstr. 5, Berlin, Germany";
        QTest::newRow("country added") << "Main St 5, Boston" << "USA" << "Main St 5, Boston, USA";
        QTest::newRow("already there") << "Berlin, Germany" << "Germany" << "Berlin, Germany";
        QTest::newRow("nothing") << "" << "" << "No address provided";
        QTest::newRow("two-letter country") << "UK, 1 High St" << "UK" << "UK, 1 High St";
    }
    void addresses() {
        QFETCH(QString, text);
        QFETCH(QString, country);
        QFETCH(QString, expected);
        QCOMPARE(formatAddressDisplay(obj({{"address", text}, {"country", country}}), QStringLiteral("No address provided")),
                 expected);
    }

    void incoterms_data() {
        QTest::addColumn<QVariant>("incoterm");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("description");
        QTest::newRow("lower case") << QVariant("fob") << "FOB" << "Free on Board - Seller delivers goods on board vessel";
        QTest::newRow("unknown") << QVariant("XYZ") << "XYZ" << "Standard delivery terms";
        QTest::newRow("missing") << QVariant() << "EXW" << "Ex Works - Seller makes goods available at their premises";
    }
    void incoterms() {
        QFETCH(QVariant, incoterm);
        QFETCH(QString, code);
        QFETCH(QString, description);
        QVariantMap product;
        if (incoterm.isValid())
            product.insert(QStringLiteral("incoterm"), incoterm);
        QCOMPARE(incotermCode(&product), code);
        QCOMPARE(incotermDescription(code, AppLocalizations::current()), description);
    }

    void brands_data() {
        QTest::addColumn<QString>("digits");
        QTest::addColumn<QString>("brand");
        QTest::newRow("empty") << "" << "card";
        QTest::newRow("4 alone") << "4" << "visa";
        QTest::newRow("51") << "51" << "mastercard";
        QTest::newRow("55") << "5500" << "mastercard";
        QTest::newRow("50") << "50" << "card";
        QTest::newRow("56") << "56" << "card";
        QTest::newRow("5 alone") << "5" << "card";
        QTest::newRow("34") << "34" << "amex";
        QTest::newRow("37") << "3700" << "amex";
        QTest::newRow("35") << "35" << "card";
        QTest::newRow("6") << "6011" << "discover";
    }
    void brands() {
        QFETCH(QString, digits);
        QFETCH(QString, brand);
        QCOMPARE(detectCardBrand(digits), brand);
    }

    void gradients() {
        QCOMPARE(cardGradient(QStringLiteral("visa"), false).first(), QColor::fromRgba(0xFF1A1F71));
        QCOMPARE(cardGradient(QStringLiteral("card"), true).first(), QColor::fromRgba(0xFF2C3E50));
        QCOMPARE(cardGradient(QStringLiteral("card"), false).last(), QColor::fromRgba(0xFF8B5CF6));
    }

    void cardTexts_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("formatted");
        QTest::addColumn<QString>("masked");
        QTest::newRow("empty") << "" << "" << "**** **** **** ****";
        QTest::newRow("three digits") << "412" << "412" << "**** **** **** ****";
        QTest::newRow("eight digits") << "41111111" << "4111 1111" << "**** **** **** 1111";
        QTest::newRow("sixteen") << "4242424242424242" << "4242 4242 4242 4242" << "**** **** **** 4242";
    }
    void cardTexts() {
        QFETCH(QString, typed);
        QFETCH(QString, formatted);
        QFETCH(QString, masked);
        QCOMPARE(formatCardNumber(typed), formatted);
        QCOMPARE(maskedCardNumber(formatted), masked);
    }

    void expiry_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("four digits") << "1225" << "12/25";
        QTest::newRow("one digit") << "1" << "1";
        QTest::newRow("with slash and letters") << "12a/3" << "12/3";
    }
    void expiry() {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QCOMPARE(formatExpiry(typed), expected);
    }

    void selectionPassesUnchanged() { QCOMPARE(formatCardNumber(QStringLiteral("12345"), false), QStringLiteral("12345")); }

    void decimals_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0 << "0.0";
        QTest::newRow("half") << 12.5 << "12.5";
        QTest::newRow("whole") << 30.0 << "30.0";
        QTest::newRow("binary fraction") << 0.1 + 0.2 << "0.30000000000000004";
    }
    void decimals() {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(shortestDecimal(value), expected);
    }

    // Only the boolean true marks a default card.
    void savedCardFields() {
        const QVariantMap nested = obj({{"card", obj({{"brand", "visa"}, {"last4", "4242"}})}, {"brand", "amex"}, {"is_default", 1}});
        QCOMPARE(savedCardValue(nested, QStringLiteral("brand")).toString(), QStringLiteral("visa"));
        QCOMPARE(savedCardValue(obj({{"card_last4", "1111"}}), QStringLiteral("last4")).toString(), QStringLiteral("1111"));
        QVERIFY(!savedCardValue(obj({}), QStringLiteral("exp_month")).isValid());
        QVERIFY(!savedCardIsDefault(nested));
        QVERIFY(savedCardIsDefault(obj({{"isDefault", true}})));
    }
};

QTEST_GUILESS_MAIN(TestCheckoutValues)
#include "tst_checkout_values.moc"
