// The checkout's readings of amounts, quantities, prices, addresses, delivery terms and cards.

#include <limits>

#include <QTest>

#include "cart/values/cart_quantity.h"
#include "services/checkout_values.h"
#include "utils/entry_checks.h"
#include "services/payment_requests.h"
#include "services/api_service.h"
#include "l10n/app_localizations.h"

// Feeds raw values as a server or a user would supply them into the checkout's reading and
// formatting functions and compares each result with a literal. Most tests are a pair of slots:
// the one ending in _data fills a table, and Qt Test then runs its partner once for each row,
// handing it the columns by name. The helpers in the unnamed namespace build the product maps and
// cart lines that the rows need. No state passes from one test to another, so their order does not
// matter. The metatype declared here lets an optional quantity be a table column, as the shipping
// test needs.
Q_DECLARE_METATYPE(std::optional<double>)

using namespace checkout;

namespace {
// Builds a server-style record from key and value pairs. A key given twice keeps its last value,
// since insert replaces, and the map orders its keys whatever order they are written in.
QVariantMap fields(std::initializer_list<std::pair<QString, QVariant>> pairs) {
    QVariantMap m;
    for (const auto& [k, v] : pairs)
        m.insert(k, v);
    return m;
}
// A cart line as the cart holds it.
cart::CartLine cartLine(qint64 productId, std::optional<double> quantity, Money unitPrice = {}, qint64 variantIdx = 0,
                        const QString& name = QStringLiteral("A")) {
    // Only these five members are set. A test that depends on another one, such as quantitySent,
    // has to fill it in itself.
    cart::CartLine line;
    line.productId = productId;
    line.variantIdx = variantIdx;
    line.quantity = quantity;
    line.unitPrice = unitPrice;
    line.name = name;
    return line;
}
// The product has its own price of 9, which differs from both variant prices and from every line
// price used with it, so a result of 9.00 would show that the wrong source was read. One variant
// price is a number and the other is text, so both forms get read.
QVariantMap twoVariants() {
    return fields({{"name", "Apples"}, {"price", 9},
                {"variants", QVariantList{fields({{"title", "Small"}, {"price", 2}}), fields({{"title", "Large"}, {"price", "3.5"}})}}});
}
}  // namespace

class TestCheckoutValues : public QObject {
    Q_OBJECT

private slots:
    // Card and bank entry as typed: Fine, Incomplete (said only when used) or Invalid (said at once).
    void entryChecks_data() {
        // QFETCH finds a column by its name and needs the same type, so a renamed or retyped
        // column must be changed in entryChecks() too.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("other");   // the card number for a CVV
        // The verdict travels as an int, so the enum needs no metatype or printer of its own; a
        // failure therefore shows the enumerator's number, not its name.
        QTest::addColumn<int>("verdict");
        using V = entry_checks::Verdict;
        const auto row = [](const char* name, const char* kind, const char* typed, const char* other, V v) {
            QTest::newRow(name) << QString::fromUtf8(kind) << QString::fromUtf8(typed) << QString::fromUtf8(other) << int(v);
        };
        // The check digit follows the Luhn sum: every second digit from the right is doubled. Here
        // the eight 4s become 8s and give 64, the eight 2s add 16, and 80 divides by 10. Ending in
        // 1 instead, the next row sums to 79 and fails.
        row("visa, valid", "card", "4242 4242 4242 4242", "", V::Fine);
        row("visa, check digit wrong", "card", "4242 4242 4242 4241", "", V::Invalid);
        // A Visa number may also have 13 digits. The Luhn sum is 4 + 6 x 2 + 6 x 4 = 40, so the
        // number is complete as it stands and must not be reported as half typed.
        row("visa, 13 digits valid", "card", "4222222222222", "", V::Fine);
        row("visa, half typed", "card", "4242 42", "", V::Incomplete);
        row("mastercard, valid", "card", "5555 5555 5555 4444", "", V::Fine);
        row("mastercard, check digit wrong", "card", "5555 5555 5555 4445", "", V::Invalid);
        row("amex, 15 digits valid", "card", "3782 822463 10005", "", V::Fine);
        row("amex, check digit wrong", "card", "3782 822463 10006", "", V::Invalid);
        row("amex, 16 digits", "card", "3782 8224 6310 0055", "", V::Invalid);
        // This is as short as a half-typed number but is already Invalid, because no further
        // typing can mend a letter.
        row("not digits", "card", "4242 42a2", "", V::Invalid);
        // A card is good through the whole month printed on it. With the fixed date of 18 December
        // 2026, 12/26 still passes and 11/26 does not.
        row("expiry, this month", "expiry", "12/26", "", V::Fine);
        row("expiry, last month", "expiry", "11/26", "", V::Invalid);
        row("expiry, last year", "expiry", "12/25", "", V::Invalid);
        row("expiry, month 13", "expiry", "13/27", "", V::Invalid);
        // Two digits are enough to refuse this one, since no month is 00. A single 0 could still
        // become 01 to 09, so the row after it is only Incomplete.
        row("expiry, month 00", "expiry", "00", "", V::Invalid);
        row("expiry, half typed", "expiry", "0", "", V::Incomplete);
        row("expiry, next year", "expiry", "01/27", "", V::Fine);
        // The length of the code depends on the card number in the third column: three digits for
        // this Visa number, four for the Amex one. The same 123 is therefore Fine here and
        // Incomplete for Amex, while 1234 goes from Invalid to Fine.
        row("cvv, three for visa", "cvv", "123", "4242424242424242", V::Fine);
        row("cvv, two", "cvv", "12", "4242424242424242", V::Incomplete);
        row("cvv, four for visa", "cvv", "1234", "4242424242424242", V::Invalid);
        row("cvv, three for amex", "cvv", "123", "378282246310005", V::Incomplete);
        row("cvv, four for amex", "cvv", "1234", "378282246310005", V::Fine);
        // An IBAN is proved by moving its first four characters to the end, turning letters into
        // numbers (A is 10) and dividing by 97, which must leave 1. Changing 89 to 88 in the next
        // row lowers the remainder to 0.
        row("iban, German valid", "iban", "DE89 3704 0044 0532 0130 00", "", V::Fine);
        row("iban, check digits wrong", "iban", "DE88 3704 0044 0532 0130 00", "", V::Invalid);
        row("iban, lower case", "iban", "gb82 west 1234 5698 7654 32", "", V::Fine);
        // Too short for a German IBAN, which has 22 characters, so it can still be completed. The
        // next row has 23, which more typing cannot put right.
        row("iban, half typed", "iban", "DE89 3704", "", V::Incomplete);
        row("iban, one too many", "iban", "DE89 3704 0044 0532 0130 001", "", V::Invalid);
        // An IBAN starts with two letters for the country, so digits there are refused at once,
        // although the text is as short as the half-typed row.
        row("iban, no country", "iban", "1289 3704", "", V::Invalid);
        // These 20 characters leave 1 when divided by 97, so the entry passes.
        row("iban, unknown country valid length", "iban", "XK05 1212 0123 4567 8906", "", V::Fine);
    }
    void entryChecks() {
        QFETCH(QString, kind);
        QFETCH(QString, typed);
        QFETCH(QString, other);
        QFETCH(int, verdict);
        // The expiry rows are written around this date. Using the clock instead would make them
        // fail as time goes on.
        const QDate today(2026, 12, 18);
        entry_checks::Verdict got = entry_checks::Verdict::Fine;
        // Kinds other than card, expiry and cvv end in the last branch, so a misspelt kind in the
        // table would be checked as an IBAN.
        if (kind == QLatin1String("card"))
            got = entry_checks::cardNumber(typed);
        else if (kind == QLatin1String("expiry"))
            got = entry_checks::expiry(typed, today);
        else if (kind == QLatin1String("cvv"))
            got = entry_checks::cvv(typed, other);
        else
            got = entry_checks::iban(typed);
        QCOMPARE(int(got), verdict);
    }

    void currency_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("expected");
        // The format changes only the separators: 1234.5 keeps its dollar sign in front under both
        // en and de.
        QTest::newRow("us") << 1234.5 << "en" << "$1,234.50";
        QTest::newRow("german") << 1234.5 << "de" << "$1.234,50";
        // The minus sign stands between the currency sign and the digits, not before the currency
        // sign.
        QTest::newRow("negative") << -5.0 << "en" << "$-5.00";
    }
    void currency() {
        QFETCH(double, amount);
        QFETCH(QString, format);
        QFETCH(QString, expected);
        // The amount goes through Money first, so what is formatted is a figure in cents: 1234.5
        // becomes 123450 cents and is shown with two decimals.
        QCOMPARE(formatCurrency(Money::fromMajor(amount), format), expected);
    }

    // The older reading some payment flows still use: a decimal comma, and 1 when unreadable.
    void quantities_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<double>("cart");
        QTest::newRow("comma text") << QVariant(QStringLiteral(" 2,5 ")) << 2.5;
        QTest::newRow("dot text") << QVariant(QStringLiteral("1.5")) << 1.5;
        QTest::newRow("integer") << QVariant(3) << 3.0;
        // Unreadable text counts as one piece here, whereas readCartQuantity refuses the same
        // text. The two readings must not be swapped for each other.
        QTest::newRow("junk") << QVariant(QStringLiteral("abc")) << 1.0;
        QTest::newRow("missing") << QVariant() << 1.0;
        // A QVariant holding nullptr is valid, unlike the default-constructed one in the row
        // above, so a check of isValid() alone would not catch it. Both have to give 1.
        QTest::newRow("null") << QVariant::fromValue(nullptr) << 1.0;
    }
    void quantities() {
        QFETCH(QVariant, value);
        QFETCH(double, cart);
        QCOMPARE(parseCartQuantity(value), cart);
    }

    // Those flows read a line's quantity as bought, else what the server sent by that reading.
    void lenientLineQuantities_data() {
        QTest::addColumn<QVariant>("sent");
        QTest::addColumn<double>("expected");
        QTest::newRow("readable") << QVariant(QStringLiteral("2,5")) << 2.5;
        // The strict reader refuses a flag, so this line reaches the fallback, which makes it 1.
        QTest::newRow("flag") << QVariant(true) << 1.0;
        QTest::newRow("junk") << QVariant(QStringLiteral("abc")) << 1.0;
        // The fallback to 1 is for values that cannot be read. A negative number can be read, so
        // it comes through as -2 and not as 1.
        QTest::newRow("negative") << QVariant(-2) << -2.0;
        QTest::newRow("missing") << QVariant() << 1.0;
    }
    void lenientLineQuantities() {
        QFETCH(QVariant, sent);
        QFETCH(double, expected);
        // The line is set up in two steps: the strict reader fills quantity, and only when it
        // refuses is the raw value kept in quantitySent. For "abc" quantity is empty, quantitySent
        // holds the text, and lenientQuantity turns it into 1.
        cart::CartLine line = cartLine(1, readCartQuantity(sent));
        if (!line.quantity)
            line.quantitySent = sent;
        QCOMPARE(lenientQuantity(line), expected);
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
        // When both separators occur, the last one is the decimal sign and the other merely
        // groups: 1,234.5 and 1.234,5 are both 1234.5.
        QTest::newRow("us grouping") << QVariant(QStringLiteral("1,234.5")) << 1234.5;
        QTest::newRow("german grouping") << QVariant(QStringLiteral("1.234,5")) << 1234.5;
        // A separator that occurs more than once cannot be a decimal sign, so it must be grouping,
        // and then the groups after the first need three digits. 1,234,567 fits; 2,5,1 further
        // down does not and is refused.
        QTest::newRow("grouping only") << QVariant(QStringLiteral("1,234,567")) << 1234567.0;
        QTest::newRow("junk") << QVariant(QStringLiteral("abc")) << 0.0;
        // The whole text has to be a number. Taking the leading 2 would silently drop the unit.
        QTest::newRow("number and unit") << QVariant(QStringLiteral("2 kg")) << 0.0;
        QTest::newRow("two commas, not groups") << QVariant(QStringLiteral("2,5,1")) << 0.0;
        QTest::newRow("empty text") << QVariant(QStringLiteral("  ")) << 0.0;
        QTest::newRow("missing") << QVariant() << 0.0;
        QTest::newRow("null") << QVariant::fromValue(nullptr) << 0.0;
        // A QVariant holding true converts to the number 1, so the reader has to look at the type
        // and not just try the conversion.
        QTest::newRow("flag") << QVariant(true) << 0.0;
        // Zero, negative and infinite quantities are refused along with junk, so a quantity that
        // is present is above zero and finite. That is why 0 can stand for a refusal in the
        // expected column.
        QTest::newRow("zero") << QVariant(0) << 0.0;
        QTest::newRow("negative text") << QVariant(QStringLiteral("-2")) << 0.0;
        QTest::newRow("exponent") << QVariant(QStringLiteral("1e3")) << 0.0;
        QTest::newRow("infinite") << QVariant(std::numeric_limits<double>::infinity()) << 0.0;
    }
    void cartQuantityReader() {
        QFETCH(QVariant, value);
        QFETCH(double, expected);
        const std::optional<double> q = readCartQuantity(value);
        // A refusal is an empty optional, not a quantity of 0, so it needs its own check; the
        // message shows the number that was read by mistake. In the other branch -1 stands for an
        // empty result, as no row expects it.
        if (expected == 0)
            QVERIFY2(!q, qPrintable(QString::number(q.value_or(0))));
        else
            QCOMPARE(q.value_or(-1), expected);
    }

    void shipping_data() {
        QTest::addColumn<QVariant>("costs");
        QTest::addColumn<std::optional<double>>("quantity");
        QTest::addColumn<double>("expected");
        // The rate is the one stored under the delivery type asked for, times the quantity: 12 x
        // 2.5 = 30.00. The 8 under the other key plays no part.
        QTest::newRow("integer rate") << QVariant(R"({"movanta": 12, "standard": 8})") << std::optional<double>(2.5) << 30.0;
        QTest::newRow("text rate") << QVariant(R"({"movanta": "7.5"})") << std::optional<double>(2.0) << 15.0;
        // A rate for another delivery type is not borrowed; the estimate is zero. The next four
        // rows also end at zero, for costs that are not an object, cannot be parsed or hold no
        // number.
        QTest::newRow("other type only") << QVariant(R"({"standard": 4})") << std::optional<double>(2.0) << 0.0;
        QTest::newRow("number, not an object") << QVariant(12) << std::optional<double>(2.0) << 0.0;
        QTest::newRow("text without brace") << QVariant("movanta: 3") << std::optional<double>(2.0) << 0.0;
        QTest::newRow("broken json") << QVariant("{movanta") << std::optional<double>(2.0) << 0.0;
        QTest::newRow("unparsable rate") << QVariant(R"({"movanta": "free"})") << std::optional<double>(2.0) << 0.0;
        // The costs may also arrive as a map already decoded instead of JSON text, and must give
        // the same kind of result: 4 x 3 = 12.00.
        QTest::newRow("decoded object") << QVariant(fields({{"movanta", 4}})) << std::optional<double>(3.0) << 12.0;
        // Whole cents, rounded once per line: in reals 0.23 x 10 is 2.3000000000000003.
        QTest::newRow("cents of a real product") << QVariant(R"({"movanta": 0.23})") << std::optional<double>(10.0) << 2.30;
        // 110 cents x 12.25 is 1347.5 cents, and the half goes up to 1348.
        QTest::newRow("half a cent up") << QVariant(R"({"movanta": 1.10})") << std::optional<double>(12.25) << 13.48;   // 13.475
        // An empty quantity must not fall back to 1 here, which would give an estimate of 12.00.
        QTest::newRow("unreadable quantity ships nothing") << QVariant(R"({"movanta": 12})") << std::optional<double>() << 0.0;
    }
    void shipping() {
        QFETCH(QVariant, costs);
        QFETCH(std::optional<double>, quantity);
        QFETCH(double, expected);
        // Only product 5 is in the table. The second line asks for product 6, so productFor has to
        // return null for it, and shippingCost is also run with a line that has no product.
        const QHash<QString, LineProduct> products{{QStringLiteral("5"), LineProduct::read(fields({{"shippingCosts", costs}}))}};
        const cart::CartLines lines{cartLine(5, quantity), cartLine(6, 4)};
        const cart::CartLine& line = lines.first();
        QCOMPARE(productFor(lines.last(), products), nullptr);
        // A copy that lives until the end of the test, so its address can be passed to the two
        // calls below.
        const LineProduct product = products.value(QStringLiteral("5"));
        QCOMPARE(lineShippingEstimate(line, &product, QStringLiteral("movanta")), Money::fromMajor(expected));
        // The delivery service's figure is an estimate: the checkout charges none of it.
        QCOMPARE(shippingCost(lines, products, {}), Money());
        QCOMPARE(lineShippingCost(line, &product, QStringLiteral("movanta")), Money());
    }

    // What reaches the user is one clean sentence: no exception marks, no wrapping prefixes.
    void cleanFailures_data() {
        QTest::addColumn<QString>("printable");
        QTest::addColumn<QString>("expected");
        // Prefixes are taken off at every depth, not just the first, and a sentence that already
        // ends in a full stop does not get a second one. The next row has none and gains one.
        QTest::newRow("declined card") << "Exception: Payment creation failed: Exception: Your card was declined."
                                       << "Your card was declined.";
        QTest::newRow("order refused") << "Exception: Error creating order: Exception: Out of stock" << "Out of stock.";
        QTest::newRow("already wrapped") << "Payment failed: Exception: Insufficient wallet balance"
                                         << "Insufficient wallet balance.";
        // The exception's name sits behind two prefixes, yet it decides the outcome: the text is
        // replaced as a whole and "Connection refused" is not shown.
        QTest::newRow("no connection") << "Exception: Error creating order: SocketException: Connection refused"
                                       << "The Granivo server cannot be reached. Check your connection and try again.";
        // This fixed sentence has no full stop at its end, and none is added, unlike for the texts
        // that are cleaned up.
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

    // Each place has its own price rule; a variant out of range or priced 0 falls back differently.
    void unitPrices_data() {
        QTest::addColumn<cart::CartLine>("line");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<double>("card");
        QTest::addColumn<QString>("cardTitle");
        QTest::addColumn<double>("summary");
        QTest::addColumn<double>("order");
        // The index counts from 0, so 1 picks Large. Its price of 3.50 wins over the 1.00 stored
        // in the line, and the title joins the product's and the variant's names.
        QTest::newRow("second variant") << cartLine(5, 1, Money::fromMinor(100), 1) << true << 3.5 << "Apples - Large" << 3.5 << 3.5;
        QTest::newRow("first variant") << cartLine(5, 1, Money::fromMinor(100), 0) << true << 2.0 << "Apples - Small" << 2.0 << 2.0;
        // With two variants the valid indexes are 0 and 1, so 2 finds none. Price and title then
        // both come from the line, 10.00 and "A", and not from the product's 9 and "Apples". The
        // next row checks that -1 is treated the same way.
        QTest::newRow("variant out of range") << cartLine(5, 1, Money::fromMinor(1000), 2) << true << 10.0 << "A" << 10.0 << 10.0;
        QTest::newRow("negative variant") << cartLine(5, 1, Money::fromMinor(1000), -1) << true << 10.0 << "A" << 10.0 << 10.0;
        // Without a product the line has to supply everything, so the card can still be drawn from
        // the stored 4.25 and the stored name.
        QTest::newRow("not loaded") << cartLine(5, 1, Money::fromMinor(425), 1, QStringLiteral("Product")) << false << 4.25
                                    << "Product" << 4.25 << 4.25;
    }
    void unitPrices() {
        QFETCH(cart::CartLine, line);
        QFETCH(bool, loaded);
        QFETCH(double, card);
        QFETCH(QString, cardTitle);
        QFETCH(double, summary);
        QFETCH(double, order);
        const LineProduct product = LineProduct::read(twoVariants());
        // A null pointer is how a product that is not loaded is passed to the price functions, so
        // each of them must accept it.
        const LineProduct* p = loaded ? &product : nullptr;
        const CardPrice c = itemCardPrice(line, p);
        QCOMPARE(c.unitPrice, Money::fromMajor(card));
        QCOMPARE(c.title, cardTitle);
        QCOMPARE(summaryUnitPrice(line, p), Money::fromMajor(summary));
        QCOMPARE(orderUnitPrice(line, p), Money::fromMajor(order));
    }

    // A variant priced 0 is not sold for nothing: card, summary and order all use the line's price.
    void zeroVariantPrice() {
        const LineProduct product = LineProduct::read(fields({{"name", "Honey"}, {"variants", QVariantList{fields({{"title", "Jar"}, {"price", 0}})}}}));
        // The variant exists at index 0 but costs 0, so the 600 cents stored in the line are used
        // in all three places.
        const cart::CartLine l = cartLine(5, 1, Money::fromMinor(600), 0);
        QCOMPARE(itemCardPrice(l, &product).unitPrice, Money::fromMajor(6.0));
        QCOMPARE(summaryUnitPrice(l, &product), Money::fromMajor(6.0));
        QCOMPARE(orderUnitPrice(l, &product), Money::fromMajor(6.0));
    }

    // What the checkout takes of a line's product, read once: the certificate, the minimum
    // orders, the delivery terms and the variants.
    void lineProducts_data() {
        QTest::addColumn<QVariantMap>("product");
        QTest::addColumn<bool>("cleaning");
        QTest::addColumn<qint64>("feeMinor");
        QTest::addColumn<double>("minimum");         // 0: none
        QTest::addColumn<double>("variantMinimum");  // of the first variant, 0: none
        QTest::addColumn<QString>("incoterm");
        // The number 1 is accepted as a yes for the certificate, the fee of 25 becomes 2500 cents,
        // and the lower-case term is returned in capitals.
        QTest::newRow("numbers") << fields({{"offers_cleaning_certificate", 1}, {"cleaning_certificate_fee", 25}, {"minOrder", 10},
                                         {"incoterm", "fca"}, {"variants", QVariantList{fields({{"minOrder", 2.5}})}}})
                                 << true << qint64(2500) << 10.0 << 2.5 << "FCA";
        // Fee and minimum are read from text too, but the text "true" is not a yes for the
        // certificate. The variant's "x" gives no minimum, and the absent term becomes EXW.
        QTest::newRow("texts") << fields({{"offers_cleaning_certificate", "true"}, {"cleaning_certificate_fee", "12.50"}, {"minOrder", "4"},
                                       {"variants", QVariantList{fields({{"minOrder", "x"}})}}})
                               << false << qint64(1250) << 4.0 << 0.0 << "EXW";
        // A minimum of 0 means there is none, while a minimum of true reads as 1. An empty term is
        // treated like an absent one.
        QTest::newRow("flag and zero") << fields({{"offers_cleaning_certificate", true}, {"minOrder", 0}, {"incoterm", ""},
                                               {"variants", QVariantList{fields({{"minOrder", true}})}}})
                                       << true << qint64(0) << 0.0 << 1.0 << "EXW";
    }
    void lineProducts() {
        QFETCH(QVariantMap, product);
        QFETCH(bool, cleaning);
        QFETCH(qint64, feeMinor);
        QFETCH(double, minimum);
        QFETCH(double, variantMinimum);
        QFETCH(QString, incoterm);
        const LineProduct p = LineProduct::read(product);
        QCOMPARE(p.offersCleaningCertificate, cleaning);
        QCOMPARE(p.cleaningCertificateFee, Money::fromMinor(feeMinor));
        QCOMPARE(p.minOrder.value_or(0), minimum);
        // QCOMPARE leaves the test when it fails, so first() on the next line is not reached with
        // an empty list.
        QCOMPARE(p.variants.size(), 1);
        QCOMPARE(p.variants.first().minOrder.value_or(0), variantMinimum);
        QCOMPARE(incotermCode(&p), incoterm);
        QCOMPARE(incotermCode(nullptr), QStringLiteral("EXW"));
    }

    void addresses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("expected");
        // The country is moved from the front to the end, not added a second time. If it is
        // missing, as in the next row, it is appended; if it already stands last, the text stays
        // as it is.
        QTest::newRow("country first") << "Germany, Hauptstr. 5, Berlin" << "Germany" << "Hauptstr. 5, Berlin, Germany";
        QTest::newRow("country added") << "Main St 5, Boston" << "USA" << "Main St 5, Boston, USA";
        QTest::newRow("already there") << "Berlin, Germany" << "Germany" << "Berlin, Germany";
        QTest::newRow("nothing") << "" << "" << "No address provided";
        // A country of two letters is left where it stands, unlike Germany in the first row.
        QTest::newRow("two-letter country") << "UK, 1 High St" << "UK" << "UK, 1 High St";
    }
    void addresses() {
        QFETCH(QString, text);
        QFETCH(QString, country);
        QFETCH(QString, expected);
        QCOMPARE(formatAddressDisplay(profile::Address::read(fields({{"address", text}, {"country", country}})), QStringLiteral("No address provided")),
                 expected);
    }

    void incoterms_data() {
        QTest::addColumn<QVariant>("incoterm");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("description");
        QTest::newRow("lower case") << QVariant("fob") << "FOB" << "Free on Board - Seller delivers goods on board vessel";
        // An unknown term keeps its own code and gets a general description; only a missing one is
        // replaced by EXW.
        QTest::newRow("unknown") << QVariant("XYZ") << "XYZ" << "Standard delivery terms";
        QTest::newRow("missing") << QVariant() << "EXW" << "Ex Works - Seller makes goods available at their premises";
    }
    void incoterms() {
        QFETCH(QVariant, incoterm);
        QFETCH(QString, code);
        QFETCH(QString, description);
        QVariantMap product;
        // The missing row leaves the key out altogether, as a server that does not send it would,
        // instead of storing an empty value under it.
        if (incoterm.isValid())
            product.insert(QStringLiteral("incoterm"), incoterm);
        const LineProduct read = LineProduct::read(product);
        QCOMPARE(incotermCode(&read), code);
        // The expected sentences are in English, so this holds only while the current localization
        // is English.
        QCOMPARE(incotermDescription(code, AppLocalizations::current()), description);
    }

    void brands_data() {
        QTest::addColumn<QString>("digits");
        QTest::addColumn<QString>("brand");
        QTest::newRow("empty") << "" << "card";
        // One digit settles Visa, but Mastercard needs two, from 51 to 55. A lone 5 therefore
        // stays "card", and 50 and 56 mark the edges just outside the range.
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
        // The values are in the order alpha, red, green, blue, so the leading FF means fully
        // opaque; without it the comparison would be with a transparent colour.
        QCOMPARE(cardGradient(QStringLiteral("visa"), false).first(), QColor::fromRgba(0xFF1A1F71));
        QCOMPARE(cardGradient(QStringLiteral("card"), true).first(), QColor::fromRgba(0xFF2C3E50));
        QCOMPARE(cardGradient(QStringLiteral("card"), false).last(), QColor::fromRgba(0xFF8B5CF6));
    }

    void cardTexts_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("formatted");
        QTest::addColumn<QString>("masked");
        QTest::newRow("empty") << "" << "" << "**** **** **** ****";
        // With fewer than four digits nothing is revealed. From the eight-digit row on, the last
        // four show, and the mask has sixteen places however many digits were typed.
        QTest::newRow("three digits") << "412" << "412" << "**** **** **** ****";
        QTest::newRow("eight digits") << "41111111" << "4111 1111" << "**** **** **** 1111";
        QTest::newRow("sixteen") << "4242424242424242" << "4242 4242 4242 4242" << "**** **** **** 4242";
    }
    void cardTexts() {
        QFETCH(QString, typed);
        QFETCH(QString, formatted);
        QFETCH(QString, masked);
        QCOMPARE(formatCardNumber(typed), formatted);
        // The mask is given the grouped text, spaces included, so it has to cope with them.
        QCOMPARE(maskedCardNumber(formatted), masked);
    }

    void expiry_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("four digits") << "1225" << "12/25";
        QTest::newRow("one digit") << "1" << "1";
        // Anything but digits is dropped first, leaving 123, and the slash is then put back after
        // the second digit. Whether the month exists is not judged here but by
        // entry_checks::expiry.
        QTest::newRow("with slash and letters") << "12a/3" << "12/3";
    }
    void expiry() {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QCOMPARE(formatExpiry(typed), expected);
    }

    // With false as the second argument the digits are not grouped; otherwise 12345 would become
    // 1234 5.
    void selectionPassesUnchanged() { QCOMPARE(formatCardNumber(QStringLiteral("12345"), false), QStringLiteral("12345")); }

    void decimals_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0 << "0.0";
        QTest::newRow("half") << 12.5 << "12.5";
        QTest::newRow("whole") << 30.0 << "30.0";
        // The text has as many digits as are needed to read back the same double, and this sum is
        // not the double nearest to 0.3. Whole numbers keep one decimal, so 30 gives 30.0.
        QTest::newRow("binary fraction") << 0.1 + 0.2 << "0.30000000000000004";
    }
    void decimals() {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(shortestDecimal(value), expected);
    }

    // A saved record is read once: card values nested, else flat, else prefixed; only the boolean
    // true marks a default; what the payment data send back stays as the server sent it.
    void savedPayments_data() {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<QString>("brand");      // "-": none
        QTest::addColumn<QString>("last4");
        QTest::addColumn<QString>("expMonth");
        QTest::addColumn<bool>("isDefault");
        QTest::addColumn<bool>("defaultCard");
        QTest::addColumn<QVariant>("last4Sent");
        // The nested card wins for brand and last4, but last4Sent is the flat field, still the
        // number 1111 and not text. A default of 1 does not count as true.
        QTest::newRow("nested first") << fields({{"card", fields({{"brand", "visa"}, {"last4", "4242"}})}, {"brand", "amex"}, {"last4", 1111}, {"is_default", 1}})
                                      << "visa" << "4242" << "-" << false << false << QVariant(1111);
        // The month arrives as the number 4 and is read as text. Here is_default is the boolean
        // true, which sets both default flags.
        QTest::newRow("flat") << fields({{"brand", "amex"}, {"last4", "0005"}, {"exp_month", 4}, {"is_default", true}})
                              << "amex" << "0005" << "4" << true << true << QVariant("0005");
        // The key isDefault sets isDefault but not defaultCard, which follows is_default only. The
        // prefixed digits are shown but are not carried into last4Sent.
        QTest::newRow("prefixed") << fields({{"card_brand", "discover"}, {"card_last4", "1111"}, {"isDefault", true}})
                                  << "discover" << "1111" << "-" << true << false << QVariant();
        // A null inside the nested card counts as absent, so the search goes on to the prefixed
        // name.
        QTest::newRow("null nested value") << fields({{"card", fields({{"brand", QVariant::fromValue(nullptr)}})}, {"card_brand", "visa"}})
                                           << "visa" << "-" << "-" << false << false << QVariant();
        QTest::newRow("card not an object") << fields({{"card", "visa"}, {"is_default", "true"}})
                                            << "-" << "-" << "-" << false << false << QVariant();
    }
    void savedPayments() {
        QFETCH(QVariantMap, record);
        QFETCH(QString, brand);
        QFETCH(QString, last4);
        QFETCH(QString, expMonth);
        QFETCH(bool, isDefault);
        QFETCH(bool, defaultCard);
        QFETCH(QVariant, last4Sent);
        const SavedPayment s = SavedPayment::read(record);
        QCOMPARE(s.brand.value_or(QStringLiteral("-")), brand);
        QCOMPARE(s.last4.value_or(QStringLiteral("-")), last4);
        QCOMPARE(s.expMonth.value_or(QStringLiteral("-")), expMonth);
        QCOMPARE(s.isDefault, isDefault);
        QCOMPARE(s.defaultCard, defaultCard);
        QCOMPARE(s.last4Sent, last4Sent);
    }

    // The bank values and the id: the wire's code is swift_bic, else routing_number; the id is
    // compared and sent back as it came.
    void savedAccounts() {
        // No swift_bic is given, so the routing number also serves as the bank code. The id stays
        // the number 7 in id, while idText() gives it as text.
        const SavedPayment wire = SavedPayment::read(fields({{"id", 7}, {"type", "wire"}, {"routing_number", "110000000"},
                                                          {"account_number_last4", "6789"}, {"account_holder_name", "Mia"}}));
        QCOMPARE(wire.bankCode, std::optional<QString>(QStringLiteral("110000000")));
        QCOMPARE(wire.routingNumber, std::optional<QString>(QStringLiteral("110000000")));
        QCOMPARE(wire.accountNumberLast4Sent, QVariant("6789"));
        QCOMPARE(wire.accountHolderName, QStringLiteral("Mia"));
        QCOMPARE(wire.id, QVariant(7));
        QCOMPARE(wire.idText(), std::optional<QString>(QStringLiteral("7")));
        QVERIFY(wire.isCheckoutKind());
        // Two records are the same when their ids match, whatever their types: the card with id 7
        // equals this wire account.
        QVERIFY(wire.sameAs(SavedPayment::read(fields({{"id", 7}, {"type", "card"}}))));
        QVERIFY(!wire.sameAs(SavedPayment::read(fields({{"id", 8}}))));
        const SavedPayment swift = SavedPayment::read(fields({{"swift_bic", "DEUTDEFF"}, {"routing_number", "1"}, {"type", "wise"}}));
        QCOMPARE(swift.bankCode, std::optional<QString>(QStringLiteral("DEUTDEFF")));
        QVERIFY(!swift.isCheckoutKind());
        QVERIFY(!swift.id.isValid());
        // A null id is read like an absent one, so a test of isValid() covers both.
        QVERIFY(!SavedPayment::read(fields({{"id", QVariant::fromValue(nullptr)}})).id.isValid());
    }

    // The replies of the checkout's charges, read once: a reference and a secret only as text,
    // success only as true, amounts in cents.
    void chargeReplies() {
        // An empty secret counts as no secret, so callers need only ask whether there is one.
        const PaymentCharge card = PaymentCharge::read(fields({{"payment_intent_id", "pi_1"}, {"client_secret", ""}}));
        QCOMPARE(card.reference(), QStringLiteral("pi_1"));
        QVERIFY(!card.clientSecret);
        // A numeric reference does not stop the reading: the secret is still available, and the
        // exception comes only when reference() is called.
        const PaymentCharge numbered = PaymentCharge::read(fields({{"payment_intent_id", 17}, {"client_secret", "cs_2"}}));
        QCOMPARE(numbered.clientSecret, std::optional<QString>(QStringLiteral("cs_2")));
        QVERIFY_THROWS_EXCEPTION(ApiException, numbered.reference());

        QVERIFY(WalletCharge::read(fields({{"success", true}})).succeeded);
        // The number 1 is not accepted as success, so the charge counts as refused, and the
        // server's error text becomes the message. With an empty reply the message is a fixed one.
        const WalletCharge refused = WalletCharge::read(fields({{"success", 1}, {"error", "Balance too low"}}));
        QVERIFY(!refused.succeeded);
        QCOMPARE(refused.message, QStringLiteral("Balance too low"));
        QCOMPARE(WalletCharge::read({}).message, QStringLiteral("Wallet payment failed"));

        // The refunded amount may come as text: "95.70" becomes 9570 cents.
        const Refund back = Refund::read(fields({{"success", true}, {"amount", "95.70"}}));
        QVERIFY(back.succeeded);
        QCOMPARE(back.amount, Money::fromMinor(9570));
        const Refund kept = Refund::read(fields({{"success", "true"}, {"message", "Refund window closed"}}));
        QVERIFY(!kept.succeeded);
        QCOMPARE(kept.message, QStringLiteral("Refund window closed"));

        QCOMPARE(walletBalanceOf(fields({{"success", true}, {"wallet", fields({{"balance", 40.15}})}})),
                 std::optional<Money>(Money::fromMinor(4015)));
        // A balance is believed only in a successful reply. When it cannot be read, as in the next
        // check, the result is empty and not zero, so an unknown balance cannot pass for an empty
        // wallet.
        QVERIFY(!walletBalanceOf(fields({{"success", false}, {"wallet", fields({{"balance", 40}})}})));
        QVERIFY(!walletBalanceOf(fields({{"success", true}, {"wallet", fields({{"balance", "lots"}})}})));

        QCOMPARE(createdOrderIdOf(fields({{"orderId", "701"}})), QStringLiteral("701"));
        // An order id sent as a number raises an exception and is not turned into text.
        QVERIFY_THROWS_EXCEPTION(ApiException, createdOrderIdOf(fields({{"orderId", 701}})));

        // Approval orders and groups count on the boolean true only; groups that do not read
        // are raised when they are asked for.
        QCOMPARE(ApprovalOrder::read(fields({{"success", true}, {"order", fields({{"id", "31"}})}, {"orderId", "32"}})).id,
                 std::optional<QString>(QStringLiteral("31")));
        QCOMPARE(ApprovalOrder::read(fields({{"success", true}, {"orderId", "32"}})).id, std::optional<QString>(QStringLiteral("32")));
        QVERIFY(!ApprovalOrder::read(fields({{"success", 1}, {"orderId", "32"}})).succeeded);
        const Outcome notSaved = Outcome::read(fields({{"success", false}, {"message", "Group closed"}}));
        QVERIFY(!notSaved.succeeded);
        QCOMPARE(notSaved.message, QStringLiteral("Group closed"));
        // The entries are numbers where groups should be objects. Reading the reply still
        // succeeds, and the exception waits for groups(), so a caller has to be ready for it
        // there.
        const CheckoutGroups unreadable = CheckoutGroups::read(fields({{"success", true}, {"groups", QVariantList{1, 2}}}));
        QVERIFY(unreadable.succeeded);
        QVERIFY_THROWS_EXCEPTION(std::exception, unreadable.groups());
        QVERIFY(!CheckoutGroups::read(fields({{"success", "true"}, {"groups", QVariantList{}}})).succeeded);

        // A product reply counts on the boolean true only; the payment default as text.
        QVERIFY(!LineProduct::readReply(fields({{"success", 1}, {"product", fields({{"name", "Oats"}})}})));
        // The name is taken from the nested product object, not from the reply around it.
        QCOMPARE(LineProduct::readReply(fields({{"success", true}, {"product", fields({{"name", "Oats"}})}}))->name,
                 QStringLiteral("Oats"));
        QCOMPARE(defaultPaymentOf(fields({{"default_payment_product", "wallet"}})), QStringLiteral("wallet"));
        // Without the field the default is an empty string, so a caller can tell that none is set
        // without an exception.
        QCOMPARE(defaultPaymentOf({}), QString());
    }
};

// Starts the tests without a GUI application; QColor is a plain value and does not need one. The
// generated include after it is required because the class with Q_OBJECT is defined in a source
// file and not in a header.
QTEST_GUILESS_MAIN(TestCheckoutValues)
#include "tst_checkout_values.moc"
