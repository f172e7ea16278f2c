// The card, expiry, IBAN and amount formatters of the payment screens, each as its field's whole
// chain runs it.

#include <QtTest>

#include "utils/card_formatters.h"

using namespace card_formatters;

namespace {

// Types the characters one by one into an empty field, as the field hands each edit to its chain.
QString typeInto(QString (*chain)(const QString&, const QString&), const QString& keys, QString shown = {}) {
    for (QChar c : keys)
        shown = chain(shown, shown + c);
    return shown;
}

}  // namespace

class TestPaymentsFormatters : public QObject {
    Q_OBJECT

private slots:
    void cardNumber_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("sixteen digits") << "4111111111111111" << "4111 1111 1111 1111";
        QTest::newRow("a 17th digit is dropped") << "41111111111111119" << "4111 1111 1111 1111";
        QTest::newRow("five digits, no trailing blank") << "12345" << "1234 5";
        QTest::newRow("four digits") << "1234" << "1234";
        QTest::newRow("letters and signs are dropped") << "42a4-2" << "4242";
        QTest::newRow("amex length") << "378282246310005" << "3782 8224 6310 005";
    }
    void cardNumber() {
        QFETCH(QString, typed);
        QTEST(typeInto(addMethodCardNumberChain, typed), "shown");
    }

    void cardNumberBackspace() {
        // Deleting the 5 of "1234 5" leaves "1234 " for the chain: no trailing blank remains.
        QCOMPARE(addMethodCardNumberChain("1234 5", "1234 "), QStringLiteral("1234"));
    }

    void expiry_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("two digits stay") << "12" << "12";
        QTest::newRow("slash before the third") << "123" << "12/3";
        QTest::newRow("four digits") << "1234" << "12/34";
        QTest::newRow("a fifth digit is dropped") << "12345" << "12/34";
        QTest::newRow("letters are dropped") << "1a2b3" << "12/3";
    }
    void expiry() {
        QFETCH(QString, typed);
        QTEST(typeInto(addMethodExpiryChain, typed), "shown");
    }

    void expiryBackspace() {
        QCOMPARE(addMethodExpiryChain("12/3", "12/"), QStringLiteral("12"));
        QCOMPARE(addMethodExpiryChain("1", ""), QString());
    }

    void iban_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("grouped, upper case") << "de89370400440532013000" << "DE89 3704 0044 0532 0130 00";
        QTest::newRow("signs removed") << "de89-3704 0044/05" << "DE89 3704 0044 05";
        QTest::newRow("at most 34") << QString(40, u'a') << groupInFours(QString(34, u'A'));
    }
    void iban() {
        QFETCH(QString, typed);
        QTEST(typeInto(ibanChain, typed), "shown");
    }

    void lengthLimitKeepsAFullField() {
        // An entry inside a full field leaves it as it was.
        QCOMPARE(lengthLimit("1234", "12934", 4), QStringLiteral("1234"));
        QCOMPARE(lengthLimit("12", "12345", 4), QStringLiteral("1234"));
    }

    void currencyInput_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("5") << "5" << "0.05";
        QTest::newRow("50") << "50" << "0.50";
        QTest::newRow("500") << "500" << "5.00";
        QTest::newRow("thousands") << "123456" << "1,234.56";
        QTest::newRow("millions") << "100000000" << "1,000,000.00";
        QTest::newRow("letters dropped") << "12a3" << "1.23";
        QTest::newRow("typing 0 after 0.05") << "0.050" << "0.50";
        QTest::newRow("backspace at the end of 1,234.56") << "1,234.5" << "123.45";
        QTest::newRow("backspace at the end of 0.05") << "0.0" << "0.00";
        QTest::newRow("beyond 64 bits") << QString(19, u'9') << "0.00";
        QTest::newRow("largest 64-bit") << "9223372036854775807" << "92,233,720,368,547,758.07";
        QTest::newRow("empty") << "" << "";
    }
    void currencyInput() {
        QFETCH(QString, text);
        QTEST(card_formatters::currencyInput(text), "shown");
    }

    void currencyRtl_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("5") << "5" << "0.05";
        QTest::newRow("100") << "100" << "1.00";
        QTest::newRow("leading zeros") << "0005" << "0.05";
        QTest::newRow("ten thousand") << "1000000" << "10,000.00";
        QTest::newRow("ten digits") << "1234567890" << "12,345,678.90";
        QTest::newRow("an eleventh digit") << "12,345,678.901" << "12,345,678.90";
        QTest::newRow("backspace") << "0.0" << "0.00";
        QTest::newRow("empty") << "" << "";
    }
    void currencyRtl() {
        QFETCH(QString, text);
        QTEST(card_formatters::currencyRtl(text), "shown");
    }
};

QTEST_GUILESS_MAIN(TestPaymentsFormatters)
#include "tst_payments_formatters.moc"
