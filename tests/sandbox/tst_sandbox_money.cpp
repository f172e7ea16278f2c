// The sandbox keeps money to the cent: an amount it receives is whole cents (a real with a binary
// tail is its cent; a third decimal is refused, never rounded into another amount), and sums it
// makes itself come back as exact two-decimal numbers.
#include "sandbox_process.h"

#include <QJsonArray>

#include <cmath>
#include <QtTest>

namespace {
QJsonObject cardPayment(const QJsonValue& amount)
{
    return QJsonObject{{"amount", amount}, {"currency", "usd"}, {"payment_method", "card"},
                       {"payment_data", QJsonObject{{"type", "new_card"}, {"card_number", "4242424242424242"}, {"expiry_date", "12/39"},
                                                    {"cvv", "123"}, {"cardholder_name", "Test"}}},
                       {"customer_email", "t@example.test"}, {"description", "Granivo Order - 2 items"}};
}
QJsonObject termsOrder(double total)
{
    return QJsonObject{{"totalAmount", total},
                       {"items", QJsonArray{QJsonObject{{"id", 3}, {"productId", 3}, {"name", "Winter Rye"}, {"price", total},
                                                        {"quantity", 1}, {"seller", "danube_grain"}, {"variantIdx", 0}}}},
                       {"shippingAddress", QJsonObject{{"address", "Torstraße 101, Berlin"}, {"lat", 52.529}, {"lng", 13.401}}},
                       {"status", "pending"}, {"payment_method_type", "payment_30_days"}, {"shipping_type", "movanta"}};
}
// The text of a JSON member as the reply wrote it ("95.7"), so a binary tail cannot hide.
QString written(const std::string& body, const QString& key)
{
    const QString text = QString::fromStdString(body);
    const QString mark = QStringLiteral("\"%1\":").arg(key);
    const qsizetype at = text.indexOf(mark);
    if (at < 0)
        return {};
    qsizetype end = at + mark.size();
    while (end < text.size() && text[end] != ',' && text[end] != '}')
        ++end;
    return text.mid(at + mark.size(), end - at - mark.size());
}
} // namespace

class TstSandboxMoney : public QObject {
    Q_OBJECT
    SandboxProcess sb;

private slots:
    void initTestCase() { QVERIFY(sb.start()); }

    void cardCharges_data()
    {
        QTest::addColumn<QJsonValue>("amount");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("stored");   // as the reply writes it
        QTest::newRow("sum with a binary tail") << QJsonValue(95.69999999999999) << 200 << "95.7";
        QTest::newRow("two decimals") << QJsonValue(66.3) << 200 << "66.3";
        QTest::newRow("numeric text") << QJsonValue("29.40") << 200 << "29.4";
        QTest::newRow("a fraction of a cent") << QJsonValue(40.145) << 400 << "";
        QTest::newRow("a fraction of a cent as text") << QJsonValue("1.005") << 400 << "";
        QTest::newRow("0.1+0.2") << QJsonValue(0.1 + 0.2) << 200 << "0.3";
        QTest::newRow("117.00000000000001") << QJsonValue(117.00000000000001) << 200 << "117";
        QTest::newRow("below a cent") << QJsonValue(0.004) << 400 << "";   // nothing to charge
    }
    void cardCharges()
    {
        QFETCH(QJsonValue, amount);
        QFETCH(int, status);
        QFETCH(QString, stored);
        static const QString t = sb.newUser("cents_cards");
        const auto r = sb.post("/api/stripe/create-payment-intent", cardPayment(amount), t);
        QCOMPARE(r.status, status);
        if (status != 200)
            return;
        QCOMPARE(written(r.body, "amount"), stored);
        const auto state = sb.get("/__sandbox/state?username=cents_cards");
        QVERIFY(QString::fromStdString(state.body).contains("\"amount\":" + stored + ","));
    }

    // Top-ups of 0.10 and 0.20 and a payment of 0.05 leave 0.25, not 0.25000000000000006.
    void walletStaysOnTheCent()
    {
        const QString t = sb.newUser("cents_wallet");
        QCOMPARE(sb.post("/api/payment-methods/card", {{"cardNumber", "4242424242424242"}, {"expiryMonth", 1}, {"expiryYear", 2040}, {"cvv", "123"}}, t).status, 200);
        QCOMPARE(sb.post("/api/wallet/topup", {{"amount", 0.1}}, t).status, 200);
        const auto second = sb.post("/api/wallet/topup", {{"amount", 0.2}}, t);
        QCOMPARE(written(second.body, "balance"), QString("0.3"));
        const auto paid = sb.post("/api/wallet/pay", {{"amount", 0.05}, {"description", "Granivo checkout payment"}}, t);
        QCOMPARE(paid.status, 200);
        QCOMPARE(written(paid.body, "balance"), QString("0.25"));
        // 0.105 names no cent amount: refused, and the balance is untouched.
        QCOMPARE(sb.post("/api/wallet/topup", {{"amount", 0.105}}, t).status, 400);
        const auto third = sb.post("/api/wallet/topup", {{"amount", 0.11}}, t);
        QCOMPARE(written(third.body, "balance"), QString("0.36"));
    }

    // A line's amount is the price times the quantity rounded once, half away from zero, as the
    // client reckons it: a product whose exact amount ends on half a cent is the cent above, even
    // where the binary product of the two lies just below it (1,234.5 cents read 1,234).
    void lineOnHalfACent()
    {
        const QString t = sb.newUser("cents_lines");
        const QJsonArray products = sb.get("/api/products").json.value("products").toArray();
        qint64 productId = 0, priceCents = 0, thousandths = 0;
        for (const QJsonValue& p : products) {
            const QJsonObject first = p.toObject().value("variants").toArray().first().toObject();
            const qint64 cents = qRound64(first.value("price").toDouble() * 100);
            const qint64 from = qRound64(first.value("minOrder").toDouble(1) * 1000);
            for (qint64 k = from; k < from + 9000 && !thousandths; ++k)
                if ((cents * k) % 1000 == 500 && std::llround(static_cast<double>(cents) * (static_cast<double>(k) / 1000.0)) != (cents * k + 500) / 1000)
                    productId = p.toObject().value("id").toInteger(), priceCents = cents, thousandths = k;
            if (thousandths)
                break;
        }
        QVERIFY2(thousandths, "no catalogue price and quantity whose binary product falls below the half cent");
        const QString intent = sb.post("/api/stripe/create-payment-intent", {{"amount", 1000000}, {"currency", "usd"}, {"payment_data", QJsonObject{{"type", "stripe"}}}}, t)
                                   .json.value("paymentIntent").toObject().value("payment_intent_id").toString();
        const QJsonObject body{{"paymentIntentId", intent},
                               {"items", QJsonArray{QJsonObject{{"productId", productId}, {"quantity", static_cast<double>(thousandths) / 1000.0}, {"variantIdx", 0}}}},
                               {"shippingAddress", QJsonObject{{"address", "Torstraße 101, Berlin"}, {"lat", 52.529}, {"lng", 13.401}}},
                               {"status", "pending"}, {"payment_method_type", "card"}, {"shipping_type", "movanta"}};
        const auto created = sb.post("/api/orders/create", body, t);
        QCOMPARE(created.status, 200);
        const qint64 exact = (priceCents * thousandths + 500) / 1000;
        const QString expected = QString::number(static_cast<double>(exact) / 100.0, 'g', QLocale::FloatingPointShortest);
        QCOMPARE(written(created.body, "amount"), expected);
        QCOMPARE(written(created.body, "subtotal"), expected);
        QCOMPARE(written(created.body, "total_amount"), expected);
    }

    // The open net-terms amounts are added in cents. The orders' totals are the server's own
    // (the catalogue's price times the quantity), whatever total the client names.
    void termsUsageInCents()
    {
        const QString green = sb.login("greenfield", kGreenPassword);
        const double before = sb.get("/api/payment-methods/terms/status", green).json.value("used").toDouble();
        const auto first = sb.post("/api/orders/create", termsOrder(66.3), green);
        const auto second = sb.post("/api/orders/create", termsOrder(29.4), green);
        QCOMPARE(first.status, 200);
        QCOMPARE(second.status, 200);
        const qint64 orderedCents = qRound64(first.json.value("order").toObject().value("total_amount").toDouble() * 100) +
                                    qRound64(second.json.value("order").toObject().value("total_amount").toDouble() * 100);
        const auto status = sb.get("/api/payment-methods/terms/status", green);
        const qint64 usedCents = qRound64(status.json.value("used").toDouble() * 100);
        QCOMPARE(usedCents, qRound64(before * 100) + orderedCents);
        QCOMPARE(written(status.body, "used"), QString::number(static_cast<double>(usedCents) / 100.0, 'g', QLocale::FloatingPointShortest));
    }
};

QTEST_GUILESS_MAIN(TstSandboxMoney)
#include "tst_sandbox_money.moc"
