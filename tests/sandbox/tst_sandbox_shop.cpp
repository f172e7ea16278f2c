// Catalogue, cart, favourites, addresses and purchasing groups of the sandbox, and state that survives a restart.
#include "sandbox_process.h"

#include <cmath>

#include <QJsonArray>
#include <QSet>
#include <QTest>

// One sandbox process serves all the tests, so what a test stores is still there for the next. The
// tests that write carts, addresses, groups or payments therefore mostly create an account of
// their own and look only at its records. stateSurvivesRestart stops and finally resets the shared
// process, so it has to stay the last slot: the accounts and tokens made before it no longer work
// afterwards.
class TstSandboxShop : public QObject {
    Q_OBJECT
    SandboxProcess sb;

private slots:
    void initTestCase() { QVERIFY(sb.start()); }

    // Checks the default seed with lower bounds instead of exact counts, so the catalogue can grow
    // without touching this test. Exact counts are checked only for a catalogue of a requested
    // size, in seedsTheAskedNumberOfProducts.
    void catalogueIsSeeded()
    {
        const auto r = sb.get("/api/products");
        QCOMPARE(r.status, 200);
        const QJsonArray products = r.json.value("products").toArray();
        QVERIFY(products.size() >= 60);
        // Sets, so that repeated names count once and the sizes below are numbers of distinct
        // sellers, categories and cities.
        QSet<QString> sellers, categories, cities;
        int withVariants = 0;
        for (const QJsonValue& v : products) {
            const QJsonObject p = v.toObject();
            sellers << p.value("username").toString();
            categories << p.value("category").toString();
            cities << p.value("locationCity").toString();
            if (p.value("variants").toArray().size() > 1)
                ++withVariants;
            // A rough box around Europe. A missing latitude reads as 0 and falls outside it; a
            // missing longitude also reads as 0 but lies inside, so only the latitude shows that
            // coordinates are there.
            QVERIFY(p.value("lat").toDouble() > 35 && p.value("lat").toDouble() < 60);
            QVERIFY(p.value("lng").toDouble() > -10 && p.value("lng").toDouble() < 30);
            QVERIFY(p.value("price").toDouble() > 0);
            // shippingCosts is a string that itself holds JSON, so it is parsed a second time.
            // Text that does not parse gives an empty object and fails here, just like an object
            // without entries.
            QVERIFY(!QJsonDocument::fromJson(p.value("shippingCosts").toString().toUtf8()).object().isEmpty());
        }
        QVERIFY(sellers.size() >= 5);
        QVERIFY(categories.size() >= 8);
        QVERIFY(cities.size() >= 5);
        QVERIFY(withVariants >= 20);

        // Images are served by the sandbox itself.
        const QString url = products.first().toObject().value("image_url").toString();
        // The link has to carry the port of this run; one stored from a run on another port would
        // point nowhere.
        QVERIFY(url.startsWith(QStringLiteral("http://127.0.0.1:%1/").arg(sb.port())));
        const auto img = sb.get(url.mid(url.indexOf('/', 8)).toStdString());
        QCOMPARE(img.status, 200);
        QCOMPARE(QString::fromStdString(img.contentType), QString("image/png"));
        // rfind with position 0 tests only the start of the body, so this is a "starts with" check
        // on the PNG signature. It catches a reply that is labelled as an image but holds
        // something else.
        QVERIFY(img.body.rfind("\x89PNG", 0) == 0);
    }

    // JSON replies travel compressed to a client that accepts it (the catalogue is most of the
    // bytes), and plain to one that does not; decoded, both are the same reply.
    void repliesCompressedWhenAsked_data()
    {
        // An empty accept means that the request carries no Accept-Encoding header from the test,
        // and an empty encoding means that the reply must carry no Content-Encoding.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("accept");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<int>("status");
        const QString catalogue = QStringLiteral("/api/products");
        QTest::newRow("gzip") << catalogue << QStringLiteral("gzip, deflate") << QStringLiteral("gzip") << 200;
        // Brotli at the library's setting took over a minute for a large catalogue.
        QTest::newRow("brotli accepted too: gzip") << catalogue << QStringLiteral("br, gzip, deflate") << QStringLiteral("gzip") << 200;
        // Deflate on its own is not used, although it is offered together with gzip in the rows
        // above.
        QTest::newRow("deflate only: plain") << catalogue << QStringLiteral("deflate") << QString() << 200;
        QTest::newRow("none asked") << catalogue << QString() << QString() << 200;
        // Every other reply: gzip when it is large, never brotli, and a small one plain.
        QTest::newRow("one product, brotli accepted: gzip")
            << QStringLiteral("/api/products/1") << QStringLiteral("br, gzip, deflate") << QStringLiteral("gzip") << 200;
        QTest::newRow("one product, brotli only: plain") << QStringLiteral("/api/products/1") << QStringLiteral("br") << QString() << 200;
        // The status is part of the row because this reply is an error: the product does not
        // exist, and its short JSON body is still expected plain.
        QTest::newRow("small reply: plain") << QStringLiteral("/api/products/999999") << QStringLiteral("gzip") << QString() << 404;
    }
    // Fetches the same route three times: once plain as the reference, once with the row's header
    // and the body left as it came over the wire, and once with a client that decodes. The second
    // shows what was sent, the third that it decodes to the reference.
    void repliesCompressedWhenAsked()
    {
        QFETCH(QString, path);
        QFETCH(QString, accept);
        QFETCH(QString, encoding);
        QFETCH(int, status);
        const std::string route = path.toStdString();
        httplib::Client plainClient("127.0.0.1", sb.port());
        // Without this the client would unpack a compressed body by itself, and the sizes compared
        // below would not be those on the wire.
        plainClient.set_decompress(false);
        const auto plain = plainClient.Get(route);
        // The result is false when no reply came at all, so it is tested before the status is read
        // through it.
        QVERIFY(plain && plain->status == status);
        QVERIFY(!plain->has_header("Content-Encoding"));

        httplib::Headers headers;
        // An empty header value is not the same request as no header, so the header is added only
        // when the row names an encoding.
        if (!accept.isEmpty())
            headers.emplace("Accept-Encoding", accept.toStdString());
        httplib::Client wire("127.0.0.1", sb.port());
        wire.set_decompress(false);
        const auto sent = wire.Get(route, headers);
        QVERIFY(sent && sent->status == status);
        // get_header_value gives an empty string for a missing header, so the rows that expect a
        // plain reply compare empty with empty.
        QCOMPARE(QString::fromStdString(sent->get_header_value("Content-Encoding")), encoding);
        // Only the catalogue has to shrink to less than a quarter: 400000 plain bytes must arrive
        // as fewer than 100000. A single product is too short to promise such a ratio, so for it
        // the header and the decoded body are enough.
        if (encoding.isEmpty())
            QCOMPARE(sent->body.size(), plain->body.size());
        else if (path == QLatin1String("/api/products"))
            QVERIFY2(sent->body.size() * 4 < plain->body.size(),
                     qPrintable(QStringLiteral("%1 of %2 bytes").arg(sent->body.size()).arg(plain->body.size())));

        httplib::Client reader("127.0.0.1", sb.port()); // decodes what it receives
        const auto decoded = reader.Get(route, headers);
        QVERIFY(decoded && decoded->status == status);
        // Compared byte for byte, so the sandbox has to write the same record the same way each
        // time, with its fields in a stable order, and reading it must not change it.
        QVERIFY(decoded->body == plain->body);
    }

    // What the product sheet reads: pictures per variant, the variant's own information, the
    // record's delivery and trade keys, and a seller picture it can fetch.
    void productRecordForTheSheet()
    {
        // Product 1 must have several variants; with a single one the checks on index and order
        // below would prove little.
        const QJsonObject p = sb.get("/api/products/1").json.value("product").toObject();
        const QJsonArray variants = p.value("variants").toArray();
        QVERIFY(variants.size() > 1);
        const QJsonArray images = p.value("images").toArray();
        // There is one picture per variant and they come in the same order, which lets the loop
        // use one index for both lists.
        QCOMPARE(images.size(), variants.size());
        for (int i = 0; i < variants.size(); ++i) {
            const QJsonObject v = variants.at(i).toObject();
            // The default of -1 matters for the first variant: with the usual default of 0, a
            // missing index would pass when i is 0.
            QCOMPARE(v.value("variantIdx").toInt(-1), i);
            QCOMPARE(images.at(i).toObject().value("variant_index").toInt(-1), i);
            QVERIFY(!v.value("ingredients").toString().isEmpty());
            QVERIFY(!v.value("features").toString().isEmpty());
            QVERIFY(v.value("dailyProduction").toDouble() > 0);
        }
        QVERIFY(!p.value("deliveryTime").toString().isEmpty());
        // Checks the type, not the value, so an explicit false is accepted while a missing key is
        // not.
        QVERIFY(p.value("tracking_available").isBool());
        QVERIFY(!p.value("country").toString().isEmpty());
        QVERIFY(!p.value("wagon_type").toString().isEmpty());
        QCOMPARE(p.value("temperature_unit").toString(), QString("celsius"));
        const QJsonObject seller = sb.get("/api/users/by-username/" + p.value("username").toString().toStdString()).json.value("user").toObject();
        QVERIFY(seller.value("profilePic").toString().startsWith(QStringLiteral("http://127.0.0.1:%1/media/avatars/").arg(sb.port())));
    }

    // Even a path that no route matches must answer with the usual JSON shape, so a client can
    // parse every refusal in one way. The default of true makes a missing success field fail.
    void unknownRoutesAnswerJson()
    {
        const auto r = sb.get("/api/no/such/route");
        QCOMPARE(r.status, 404);
        QCOMPARE(r.json.value("success").toBool(true), false);
        QCOMPARE(r.json.value("message").toString(), QString("Not found"));
    }

    // The count is read first because its starting value is up to the seed. The step of exactly
    // one also shows that fetching a product is not counted as a view; only the POST to the view
    // route is.
    void singleProductAndViews()
    {
        const auto p = sb.get("/api/products/7");
        QCOMPARE(p.status, 200);
        const int views = p.json.value("product").toObject().value("views").toInt();
        QCOMPARE(sb.post("/api/products/7/view", {}).status, 200);
        QCOMPARE(sb.get("/api/products/7").json.value("product").toObject().value("views").toInt(), views + 1);
        QCOMPARE(sb.get("/api/products/99999").status, 404);
        QCOMPARE(sb.post("/api/products/99999/view", {}).status, 404);
    }

    // Follows one cart from the first line to an empty list. Adding the same product and variant
    // again joins the existing line: 2.5 plus 1 gives one line of 3.5. Product 1 makes a second
    // line, and the summary's totalItems counts lines, so it is 2 and not 4.5.
    void cartMainPath()
    {
        const QString t = sb.newUser("cart_main");
        QCOMPARE(sb.post("/api/cart/add", {{"productId", 3}, {"quantity", 2.5}, {"variantIdx", 0}}, t).status, 200);
        QCOMPARE(sb.post("/api/cart/add", {{"productId", 3}, {"quantity", 1}, {"variantIdx", 0}}, t).status, 200);
        QCOMPARE(sb.post("/api/cart/add", {{"productId", 1}, {"quantity", 1}, {"variantIdx", 1}}, t).status, 200);
        QCOMPARE(sb.get("/api/cart/summary", t).json.value("totalItems").toInt(), 2);
        // Lines added within one millisecond share their time, so find the line by product.
        const auto lineOf = [](const QJsonArray& lines, int productId) {
            for (const QJsonValue& v : lines)
                if (v.toObject().value("productId").toInt() == productId) return v.toObject();
            // A product that is not in the cart gives an empty object, whose quantity reads as 0,
            // so the comparisons below fail instead of reading a wrong line.
            return QJsonObject();
        };
        QJsonArray items = sb.get("/api/cart", t).json.value("cartItems").toArray();
        QCOMPARE(items.size(), 2);
        QCOMPARE(lineOf(items, 3).value("quantity").toDouble(), 3.5);
        QVERIFY(!lineOf(items, 3).value("addedAt").toString().isEmpty());
        // Updates come in hundredths of the unit.
        QCOMPARE(sb.put("/api/cart/update", {{"productId", 3}, {"quantity", 250}, {"variantIdx", 0}}, t).status, 200);
        items = sb.get("/api/cart", t).json.value("cartItems").toArray();
        // 250 hundredths are 2.5 units. The update replaces the 3.5 that was there, whereas an add
        // would have raised it.
        QCOMPARE(lineOf(items, 3).value("quantity").toDouble(), 2.5);
        // Product and variant together name the line to remove. The second, identical call finds
        // nothing and answers 404, so removal is not silently repeatable, unlike clearing an empty
        // cart in cartsAreSeparate.
        QCOMPARE(sb.del("/api/cart/remove/1?variantIdx=1", t).status, 200);
        QCOMPARE(sb.del("/api/cart/remove/1?variantIdx=1", t).status, 404);
        QCOMPARE(sb.get("/api/cart/summary", t).json.value("totalItems").toInt(), 1);
        QCOMPARE(sb.del("/api/cart/clear", t).status, 200);
        QCOMPARE(sb.get("/api/cart", t).json.value("cartItems").toArray().size(), 0);
    }

    // The bodies are raw text because the malformed one could not be built as a QJsonObject. The
    // row without a token has a valid body, so its 401 can only come from the missing token.
    void cartRefusals_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<int>("status");
        QTest::newRow("no token") << QByteArray(R"({"productId":1,"quantity":1,"variantIdx":0})") << false << 401;
        QTest::newRow("malformed") << QByteArray(R"({"productId":1,)") << true << 400;
        QTest::newRow("missing product") << QByteArray(R"({"quantity":1})") << true << 400;
        // A fractional id has to be refused and not cut down to 1, which would put a different
        // product in the cart than the one asked for.
        QTest::newRow("fractional id") << QByteArray(R"({"productId":1.5,"quantity":1})") << true << 400;
        QTest::newRow("zero quantity") << QByteArray(R"({"productId":1,"quantity":0})") << true << 400;
        QTest::newRow("variant out of range") << QByteArray(R"({"productId":2,"quantity":1,"variantIdx":9})") << true << 400;
        QTest::newRow("unknown product") << QByteArray(R"({"productId":4242,"quantity":1})") << true << 404;
    }
    void cartRefusals()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, withToken);
        QFETCH(int, status);
        // The function runs once for each row, and static keeps one account for all of them. It is
        // created when the first row runs.
        static const QString t = sb.newUser("cart_refusals");
        const auto r = sb.raw("POST", "/api/cart/add", body.toStdString(), withToken ? t : QString());
        QCOMPARE(r.status, status);
        QCOMPARE(r.json.value("success").toBool(true), false);
        QVERIFY(!r.json.value("message").toString().isEmpty());
    }

    // Limits on every figure a client sends: a quantity within the product's minimum and stock
    // (or the upper bound of a product always available), a JSON number, never text; an order's
    // total within the market's bound; an amount that is a number.
    // {stock}: the stock of product 1's first variant; {always}: a product that is always available.
    void figuresOutOfBounds_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // The common end of the order bodies. It starts with a comma and closes the outermost
        // brace, so a row that uses it must open the object and leave it open.
        const QString sepa = QStringLiteral(R"(,"payment_method_type":"sepa","shipping_type":"standard","shippingAddress":{"address":"Torstraße 101, Berlin","lat":52.529,"lng":13.401}})");
        QTest::newRow("cart: above the stock") << "/api/cart/add" << R"({"productId":{limited},"quantity":{stock+1}})" << 400 << "above_available_quantity";
        QTest::newRow("cart: 1e9 of a product always available") << "/api/cart/add" << R"({"productId":{always},"quantity":1e9})" << 400 << "above_available_quantity";
        QTest::newRow("cart: below the minimum") << "/api/cart/add" << R"({"productId":{limited},"quantity":0.0001})" << 400 << "below_minimum_order";
        QTest::newRow("cart: a text") << "/api/cart/add" << R"({"productId":{limited},"quantity":"5"})" << 400 << "invalid_quantity";
        QTest::newRow("cart: a flag") << "/api/cart/add" << R"({"productId":{limited},"quantity":true})" << 400 << "invalid_quantity";
        QTest::newRow("cart: negative") << "/api/cart/add" << R"({"productId":{limited},"quantity":-3})" << 400 << "invalid_quantity";
        // The test sends this body twice. With a stock of 25 the figure is 12 + 1 = 13: the first
        // 13 fit, the second 13 would make 26 and are refused. It checks that the limit is applied
        // to the joined line and not to a single add.
        QTest::newRow("cart: repeated adds past the stock") << "/api/cart/add" << R"({"productId":{limited},"quantity":{stock/2+1}})" << 400
                                                            << "above_available_quantity";
        // Updates are in hundredths, so with a stock of 25 this is 2600, or 26 units: one more
        // than there is.
        QTest::newRow("cart update: above the stock") << "/api/cart/update" << R"({"productId":{limited},"quantity":{stock*100+100},"variantIdx":0})" << 400
                                                      << "above_available_quantity";
        // As an update, 1 means one hundredth of a tonne, which is below the minimum of 1 t. The
        // same figure sent to the add route would be a whole tonne and valid.
        QTest::newRow("cart update: below the minimum") << "/api/cart/update" << R"({"productId":{limited},"quantity":1,"variantIdx":0})" << 400
                                                        << "below_minimum_order";
        QTest::newRow("cart update: a text") << "/api/cart/update" << R"({"productId":{limited},"quantity":"250","variantIdx":0})" << 400
                                             << "invalid_quantity";
        QTest::newRow("order: 1e7 units by bank transfer") << "/api/orders/create"
                                                           << R"({"items":[{"productId":{limited},"quantity":1e7,"variantIdx":0}])" + sepa << 400
                                                           << "above_available_quantity";
        // 9e6 has to stay within the quantity allowed for a product that is always available, or
        // the order would be refused for its quantity, as the cart row with 1e9 is, before the
        // total is looked at.
        QTest::newRow("order: a total past the bound") << "/api/orders/create"
                                                       << R"({"items":[{"productId":{always},"quantity":9e6,"variantIdx":0}])" + sepa << 400
                                                       << "order_total_too_large";
        // An empty error means that only the status and the success field are checked for the row.
        QTest::newRow("top-up: the amount as text") << "/api/wallet/topup" << R"({"amount":"10"})" << 400 << "";
        QTest::newRow("top-up: above the bound") << "/api/wallet/topup" << R"({"amount":100000.01})" << 400 << "";
        QTest::newRow("payment: the amount as text") << "/api/stripe/create-payment-intent"
                                                     << R"({"amount":"10","currency":"usd","payment_data":{"type":"new_card","card_number":"4242424242424242","expiry_date":"12/39","cvv":"123"}})"
                                                     << 400 << "";
        QTest::newRow("wallet payment: the amount as text") << "/api/wallet/pay" << R"({"amount":"10"})" << 400 << "";
    }
    // Fills the row's placeholders with figures from the live catalogue, brings the cart or the
    // saved cards to the state the row needs, sends the body as raw text, and then reads the
    // account's stored state to see that the refusal kept nothing.
    void figuresOutOfBounds()
    {
        QFETCH(QString, path);
        QFETCH(QString, body);
        QFETCH(int, status);
        QFETCH(QString, error);
        static const QString t = sb.newUser("figures");
        // {limited}: a product of limited stock ({stock}, its minimum 1 t); {always}: one always available.
        static double stock = 0;
        // Static, so the search through the catalogue is done by the first row and its result is
        // used by the later ones.
        static int always = 0, limited = 0;
        if (stock == 0) {
            for (const QJsonValue& v : sb.get("/api/products").json.value("products").toArray()) {
                const QJsonObject variant = v.toObject().value("variants").toArray().at(0).toObject();
                // The rows count on this choice: with a minimum of exactly 1 t, 0.0001 is too
                // little and the 2 t added before an update are accepted.
                const bool tonnes = variant.value("unit").toString() == "t" && variant.value("minOrder").toDouble() == 1;
                if (!always && tonnes && variant.value("alwaysAvailable").toBool())
                    always = v.toObject().value("id").toInt();
                if (!limited && tonnes && !variant.value("alwaysAvailable").toBool()) {
                    limited = v.toObject().value("id").toInt();
                    stock = variant.value("stock").toDouble();
                }
            }
        }
        // More than 2 t must be in stock, since the update rows first put 2 t in the cart. The
        // check also stops the test when the catalogue offers no suitable product.
        QVERIFY(stock > 2 && always > 0 && limited > 0);
        // Each placeholder is replaced with its braces, so {stock+1} and {stock/2+1} cannot be
        // mistaken for one another and the order of the replacements does not matter.
        body.replace("{stock+1}", QString::number(stock + 1)).replace("{stock/2+1}", QString::number(std::floor(stock / 2) + 1));
        // The cast to an integer writes the digits out: a stock of 25000 gives 2500100, where a
        // double would be written as 2.5001e+06.
        body.replace("{stock*100+100}", QString::number(qint64(stock * 100 + 100))).replace("{always}", QString::number(always));
        body.replace("{limited}", QString::number(limited));
        // The rows share one account, so lines left by an earlier row would be added to this one's
        // quantity and change which limit is hit.
        QCOMPARE(sb.del("/api/cart/clear", t).status, 200);
        // The row is recognised by the word "repeated" in its name; renaming it would drop the
        // first add and the single one left would be accepted.
        if (QByteArray(QTest::currentDataTag()).contains("repeated"))
            QCOMPARE(sb.raw("POST", path.toStdString(), body.toStdString(), t).status, 200);   // the first half is taken
        // An update needs a line to act on. Without it the request could be refused for the
        // missing line before its quantity matters.
        if (path == "/api/cart/update")
            QCOMPARE(sb.post("/api/cart/add", {{"productId", limited}, {"quantity", 2}}, t).status, 200);
        // Without a saved card a top-up is refused with 400 as well, and the row would pass
        // without its amount having been looked at.
        if (path == "/api/wallet/topup")
            QCOMPARE(sb.post("/api/payment-methods/card", {{"cardNumber", "4242424242424242"}, {"expiryMonth", 1}, {"expiryYear", 2040}, {"cvv", "123"}}, t).status, 200);
        const auto r = sb.raw(path == "/api/cart/update" ? "PUT" : "POST", path.toStdString(), body.toStdString(), t);
        QCOMPARE(r.status, status);
        QCOMPARE(r.json.value("success").toBool(true), false);
        if (!error.isEmpty())
            QCOMPARE(r.json.value("error").toString(), error);
        // Nothing of a refused figure is kept.
        const QJsonObject state = sb.get("/__sandbox/state?username=figures").json;
        // The cart need not be empty: the repeated add keeps its first half, and the update rows
        // keep their 2 t. What must hold is that no line exceeds the stock.
        for (const QJsonValue& line : state.value("cart").toArray())
            QVERIFY(line.toObject().value("quantity").toDouble() <= stock);
        // The account is shared by the rows, so these two lines also cover the rows before: no
        // order and no money may have been left by any of them.
        QCOMPARE(state.value("orders").toArray().size(), 0);
        QCOMPARE(state.value("wallet").toObject().value("balance").toDouble(), 0.0);
    }

    // A top-up takes the money from a saved method: the charge stands in the payment history
    // beside the wallet's entry; without a saved method there is no top-up.
    void topUpChargesASavedMethod()
    {
        const QString t = sb.newUser("topper");
        // Tried before a card is saved. The history further down holds exactly one charge, which
        // shows that this refused attempt did not leave one.
        const auto none = sb.post("/api/wallet/topup", {{"amount", 50}}, t);
        QCOMPARE(none.status, 400);
        QCOMPARE(none.json.value("error").toString(), QString("no_payment_method"));
        QCOMPARE(sb.post("/api/payment-methods/card", {{"cardNumber", "4242424242424242"}, {"expiryMonth", 1}, {"expiryYear", 2040}, {"cvv", "123"}}, t).status, 200);
        const auto up = sb.post("/api/wallet/topup", {{"amount", 125.5}}, t);
        QCOMPARE(up.status, 200);
        QCOMPARE(up.json.value("balance").toDouble(), 125.5);
        const QJsonArray history = sb.get("/api/stripe/transactions", t).json.value("transactions").toArray();
        QCOMPARE(history.size(), 1);
        const QJsonObject charge = history.at(0).toObject();
        QCOMPARE(charge.value("amount").toDouble(), 125.5);
        QCOMPARE(charge.value("status").toString(), QString("succeeded"));
        QCOMPARE(charge.value("payment_method").toString(), QString("card"));
        QCOMPARE(charge.value("description").toString(), QString("Wallet top-up"));
        // The same id in the top-up's reply and in the history shows that the two describe one
        // charge, and not merely two entries of equal amount.
        QCOMPARE(charge.value("id").toString(), up.json.value("payment_intent_id").toString());
    }

    // Account b asks for the removal and the clearing of what is only in a's cart. Removing
    // answers 404, while clearing an empty cart is a success, so the last line is needed to show
    // that a's cart was left alone.
    void cartsAreSeparate()
    {
        const QString a = sb.newUser("cart_a"), b = sb.newUser("cart_b");
        QCOMPARE(sb.post("/api/cart/add", {{"productId", 5}, {"quantity", 1}}, a).status, 200);
        QCOMPARE(sb.get("/api/cart", b).json.value("cartItems").toArray().size(), 0);
        QCOMPARE(sb.del("/api/cart/remove/5?variantIdx=0", b).status, 404);
        QCOMPARE(sb.del("/api/cart/clear", b).status, 200);
        QCOMPARE(sb.get("/api/cart", a).json.value("cartItems").toArray().size(), 1);
    }

    // One POST route both sets and unsets the mark, so the result depends on the calls before. The
    // defaults differ on purpose: false for the first call and true for the second, so that a
    // missing isFavorite fails in both.
    void favouritesToggle()
    {
        const QString t = sb.newUser("fav");
        QCOMPARE(sb.get("/api/users/favorites").status, 401);
        QVERIFY(sb.post("/api/products/4/favorite", {}, t).json.value("isFavorite").toBool());
        QJsonArray favs = sb.get("/api/users/favorites", t).json.value("favorites").toArray();
        QCOMPARE(favs.size(), 1);
        QCOMPARE(favs.at(0).toObject().value("product_id").toInt(), 4);
        QVERIFY(!sb.post("/api/products/4/favorite", {}, t).json.value("isFavorite").toBool(true));
        QCOMPARE(sb.get("/api/users/favorites", t).json.value("favorites").toArray().size(), 0);
        QCOMPARE(sb.post("/api/products/4444/favorite", {}, t).status, 404);
    }

    // Follows the main address through creation, selection, editing and deletion. Exactly one of
    // the two is selected at each point checked, and the list keeps the order of creation, which
    // is why positions 0 and 1 can be relied on.
    void addresses()
    {
        const QString t = sb.newUser("addr"), other = sb.newUser("addr_other");
        // isSelected is sent as false, yet the first address of an account becomes the main one
        // all the same.
        QJsonObject body{{"address", "Zeil 1, 60313 Frankfurt"}, {"country", "Germany"}, {"isSelected", false}, {"lat", 50.11},
                         {"lng", 8.68}, {"street", "Zeil"}, {"house_number", QJsonValue::Null}, {"zip_code", "60313"}, {"city", "Frankfurt"}};
        const auto first = sb.post("/api/addresses", body, t);
        QCOMPARE(first.status, 200);
        QVERIFY(first.json.value("address").toObject().value("isSelected").toBool()); // the first one is the main one
        body["address"] = "Römerberg 2, Frankfurt";
        const int second = sb.post("/api/addresses", body, t).json.value("address").toObject().value("id").toInt();
        QCOMPARE(sb.put("/api/addresses/" + std::to_string(second) + "/select", {}, t).status, 200);
        QJsonArray list = sb.get("/api/addresses", t).json.value("addresses").toArray();
        QCOMPARE(list.size(), 2);
        QVERIFY(!list.at(0).toObject().value("isSelected").toBool());
        QVERIFY(list.at(1).toObject().value("isSelected").toBool());
        body["city"] = "Offenbach";
        QCOMPARE(sb.put("/api/addresses/" + std::to_string(second), body, t).status, 200);
        QCOMPARE(sb.get("/api/addresses", t).json.value("addresses").toArray().at(1).toObject().value("city").toString(), QString("Offenbach"));

        // Someone else's address is not there for another user.
        QCOMPARE(sb.put("/api/addresses/" + std::to_string(second), body, other).status, 404);
        QCOMPARE(sb.del("/api/addresses/" + std::to_string(second), other).status, 404);
        QCOMPARE(sb.get("/api/addresses", other).json.value("addresses").toArray().size(), 0);
        QJsonObject bad = body;
        // A coordinate sent as text must be refused, not read as 0.
        bad["lat"] = "north";
        QCOMPARE(sb.post("/api/addresses", bad, t).status, 400);
        QCOMPARE(sb.del("/api/addresses/" + std::to_string(second), t).status, 200);
        // The deleted address was the selected one, so the one that remains has to take over; an
        // account with addresses is not left without a main one.
        QVERIFY(sb.get("/api/addresses", t).json.value("addresses").toArray().at(0).toObject().value("isSelected").toBool());
    }

    // Three accounts stand for three positions: the owner as admin, a member who joins by code,
    // and an outsider. A request on the group answers 404 to the outsider and 403 to a member who
    // lacks the right, so the two statuses are not interchangeable here.
    void purchasingGroups()
    {
        const QString owner = sb.newUser("grp_owner"), member = sb.newUser("grp_member"), outsider = sb.newUser("grp_out");
        const auto created = sb.post("/api/groups", {{"name", "Kitchen"}, {"description", "Canteen buyers"}, {"image_url", QJsonValue::Null}}, owner);
        QCOMPARE(created.status, 200);
        const QJsonObject group = created.json.value("group").toObject();
        QCOMPARE(group.value("my_role").toString(), QString("admin"));
        const std::string gid = std::to_string(group.value("id").toInt());
        QCOMPARE(sb.post("/api/groups/join-by-code", {{"invite_code", "NOPE1234"}}, member).status, 404);
        QCOMPARE(sb.post("/api/groups/join-by-code", {{"invite_code", group.value("invite_code").toString()}}, member).status, 200);
        // Joining again with the same code is a conflict and must not add the member twice; the
        // member_count of 2 below confirms it.
        QCOMPARE(sb.post("/api/groups/join-by-code", {{"invite_code", group.value("invite_code").toString()}}, member).status, 409);
        const QJsonObject mine = sb.get("/api/groups", member).json.value("groups").toArray().at(0).toObject();
        QCOMPARE(mine.value("member_count").toInt(), 2);
        QVERIFY(mine.value("i_require_approval").toBool());

        QJsonObject request{{"cart_items", QJsonArray{QJsonObject{{"product_id", 3}, {"product_name", "Winter Rye"}, {"quantity", 2}, {"price", 210}, {"seller_username", "danube_grain"}}}},
                            {"total_amount", 420}, {"shipping_cost", 0}};
        QCOMPARE(sb.post("/api/groups/" + gid + "/approvals", request, outsider).status, 404);
        // The request has a total but no cart_items. It and the outsider's are refused, so the
        // owner's pending list below holds just the one valid request.
        QCOMPARE(sb.post("/api/groups/" + gid + "/approvals", {{"total_amount", 1}}, member).status, 400);
        QCOMPARE(sb.post("/api/groups/" + gid + "/approvals", request, member).status, 200);
        const QJsonArray pending = sb.get("/api/groups/my-pending-approvals", owner).json.value("approvals").toArray();
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending.at(0).toObject().value("requester_username").toString(), QString("grp_member"));
        QCOMPARE(pending.at(0).toObject().value("cart_items").toArray().at(0).toObject().value("product_name").toString(), QString("Winter Rye"));
        const std::string aid = std::to_string(pending.at(0).toObject().value("id").toInt());
        // The refused attempts come first because a decision is final: once the owner has
        // approved, any further status answers 409, even a different one. Before that, the member
        // gets 403 and an unknown status 400.
        QCOMPARE(sb.put("/api/groups/" + gid + "/approvals/" + aid, {{"status", "approved"}}, member).status, 403);
        QCOMPARE(sb.put("/api/groups/" + gid + "/approvals/" + aid, {{"status", "maybe"}}, owner).status, 400);
        QCOMPARE(sb.put("/api/groups/" + gid + "/approvals/" + aid, {{"status", "approved"}}, owner).status, 200);
        QCOMPARE(sb.put("/api/groups/" + gid + "/approvals/" + aid, {{"status", "rejected"}}, owner).status, 409);
        QCOMPARE(sb.get("/api/groups/my-pending-approvals", owner).json.value("approvals").toArray().size(), 0);

        // The owner cannot leave the group, only delete it, which the member in turn may not do.
        // The member leaves before the group is deleted.
        QCOMPARE(sb.post("/api/groups/" + gid + "/leave", {}, owner).status, 400);
        QCOMPARE(sb.del("/api/groups/" + gid, member).status, 403);
        QCOMPARE(sb.post("/api/groups/" + gid + "/leave", {}, member).status, 200);
        QCOMPARE(sb.del("/api/groups/" + gid, outsider).status, 404);
        QCOMPARE(sb.del("/api/groups/" + gid, owner).status, 200);
        QCOMPARE(sb.get("/api/groups", owner).json.value("groups").toArray().size(), 0);
        QCOMPARE(sb.get("/api/groups").status, 401);
    }

    // The catalogue speaks the client's categories: each of the fixed 25 finds products, and a
    // variant's main category is one of them too. Product rows carry the title the seller
    // profile reads.
    void catalogueUsesTheClientsCategories()
    {
        // The names are compared exactly, including case and the "&", so a category renamed in the
        // seed has to be changed here too.
        const QStringList fixed{"Fruits & Vegetables", "Dairy & Eggs", "Meat & Sausages", "Bakery Products", "Jams & Spreads",
                                "Honey", "Cereal Products", "Beverages", "Spices & Oils", "Fish & Seafood", "Cheese",
                                "Snacks & Sweets", "Ice Cream", "Bakery Products (frozen)", "Soups & Ready Meals",
                                "Salads & Delicacies", "Plants & Herbs", "Non-Food", "Canned & Preserved", "Pasta & Noodles",
                                "Sauces & Dips", "Vegan & Vegetarian", "Organic Products", "Regional Specialties", "Gift Items"};
        QHash<QString, int> perCategory;
        for (const QJsonValue& v : sb.get("/api/products").json.value("products").toArray()) {
            const QJsonObject p = v.toObject();
            // The check goes both ways: here no product may use a name outside the list, and the
            // loop after this one makes sure that no name in the list is left without products.
            QVERIFY2(fixed.contains(p.value("category").toString()), qPrintable(p.value("category").toString()));
            for (const QJsonValue& variant : p.value("variants").toArray())
                QVERIFY(fixed.contains(variant.toObject().value("mainCategory").toString()));
            QCOMPARE(p.value("title").toString(), p.value("name").toString());
            ++perCategory[p.value("category").toString()];
        }
        for (const QString& name : fixed)
            QVERIFY2(perCategory.value(name) > 0, qPrintable(name));
    }

    // Gala Apples grow within the feed's default 50 km of the demo buyer's address in Berlin.
    void demoBuyerFindsApplesNearby()
    {
        // Uses the seeded demo account instead of a new one, because its stored address is what
        // the distance is measured from.
        const QString t = sb.login("anna", kAnnaPassword);
        QJsonObject home;
        for (const QJsonValue& a : sb.get("/api/addresses", t).json.value("addresses").toArray())
            if (a.toObject().value("isSelected").toBool())
                home = a.toObject();
        QVERIFY(!home.isEmpty());
        // Without this flag the test would pass on a catalogue that has no Gala Apples at all.
        bool found = false;
        for (const QJsonValue& v : sb.get("/api/products").json.value("products").toArray()) {
            const QJsonObject p = v.toObject();
            if (p.value("name").toString() != "Gala Apples")
                continue;
            // The haversine formula, which takes its angles in radians and gives the distance
            // along the earth's surface.
            const double toRad = 3.14159265358979 / 180;
            const double lat1 = home.value("lat").toDouble() * toRad, lat2 = p.value("lat").toDouble() * toRad;
            const double dLat = lat2 - lat1, dLng = (p.value("lng").toDouble() - home.value("lng").toDouble()) * toRad;
            const double a = std::sin(dLat / 2) * std::sin(dLat / 2) + std::cos(lat1) * std::cos(lat2) * std::sin(dLng / 2) * std::sin(dLng / 2);
            // 6371 is the earth's mean radius in km. A difference of 0.4 degrees in latitude alone
            // comes to about 44.5 km and passes, while 0.5 degrees comes to about 55.6 km and
            // fails. Every product of this name has to lie within range, not just one.
            const double km = 2 * std::atan2(std::sqrt(a), std::sqrt(1 - a)) * 6371;
            QVERIFY2(km < 50, qPrintable(QString::number(km)));
            found = true;
        }
        QVERIFY(found);
    }

    // --products N seeds a catalogue of N products from varied sellers, categories, prices and places.
    void seedsTheAskedNumberOfProducts()
    {
        // A second sandbox with its own catalogue runs beside the shared one, so the other tests
        // keep the default seed.
        SandboxProcess big;
        QVERIFY(big.start(true, {"--products", "600"}));
        const SandboxReply listed = big.get("/api/products");
        QVERIFY2(listed.status == 200, listed.failure.c_str());
        const QJsonArray products = listed.json.value("products").toArray();
        QCOMPARE(products.size(), 600);
        QSet<QString> sellers, categories, cities, names;
        QSet<double> prices;
        for (const QJsonValue& v : products) {
            const QJsonObject p = v.toObject();
            sellers << p.value("username").toString();
            categories << p.value("category").toString();
            cities << p.value("locationCity").toString();
            names << p.value("name").toString();
            prices << p.value("price").toDouble();
        }
        // Sellers, categories and cities are fixed sets that 600 products must use in full, so
        // their counts are exact. Names and prices only need to vary: more than half of the
        // products must differ in each.
        QCOMPARE(sellers.size(), 8);
        QCOMPARE(categories.size(), 25);
        QCOMPARE(cities.size(), 8);
        QVERIFY(names.size() > 300);
        QVERIFY(prices.size() > 300);
        // Ids run from 1 to the number asked for, so 600 is the last that exists and 601 the first
        // that does not.
        QCOMPARE(big.get("/api/products/600").status, 200);
        QCOMPARE(big.get("/api/products/601").status, 404);
    }

    // start(false) keeps the stored data and start(true) wipes it. The token taken before the
    // first stop serves as the probe: it still opens the cart after the plain restart and is
    // refused after the reset.
    void stateSurvivesRestart()
    {
        const QString t = sb.login("anna", kAnnaPassword);
        // The count of 1 after the restart relies on the demo account's cart having been empty
        // before this line, so other tests should not add to it.
        QCOMPARE(sb.post("/api/cart/add", {{"productId", 12}, {"quantity", 40}}, t).status, 200);
        // Taken before the stop, so that seeding again on top of the stored catalogue would show
        // as a larger number.
        const qsizetype seeded = sb.get("/api/products").json.value("products").toArray().size();
        sb.stop();
        QVERIFY(sb.start(false));
        // Same signing key, same cart, same seed (not doubled).
        QCOMPARE(sb.get("/api/cart", t).json.value("cartItems").toArray().size(), 1);
        QCOMPARE(sb.get("/api/products").json.value("products").toArray().size(), seeded);
        sb.stop();
        QVERIFY(sb.start(true));
        QCOMPARE(sb.get("/api/cart", t).status, 401); // a reset makes a new signing key
    }
};

// Starts the tests with a QCoreApplication only, so they run on a machine without a display.
QTEST_GUILESS_MAIN(TstSandboxShop)
#include "tst_sandbox_shop.moc"
