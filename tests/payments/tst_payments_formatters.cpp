// The card, expiry, IBAN and amount formatters of the payment screens, each as its field's whole
// chain runs it.

#include <QTest>

#include "utils/card_formatters.h"

using namespace card_formatters;

namespace {

// Types the characters one by one into an empty field, as the field hands each edit to its chain.
QString typeInto(QString (*chain)(const QString&, const QString&), const QString& keys, QString shown = {}) {
    // Each pass hands the chain its own last result plus one key, so an error in one step carries
    // into the next. For the card chain, "12345" offers "1", "12", "123", "1234" and then "12345",
    // and the last becomes "1234 5". A key the chain drops leaves the field as it was for the next
    // key.
    for (QChar c : keys)
        shown = chain(shown, shown + c);
    return shown;
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the rows for the slot
// named before it. A row's values must follow the order and types of its addColumn calls, since
// they are streamed in by position.
class TestPaymentsFormatters : public QObject {
    Q_OBJECT

private slots:
    void cardNumber_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("sixteen digits") << "4111111111111111" << "4111 1111 1111 1111";
        // The last key reaches the chain as "4111 1111 1111 11119", with the blanks already in the
        // text, so the limit has to count digits and not characters.
        QTest::newRow("a 17th digit is dropped") << "41111111111111119" << "4111 1111 1111 1111";
        QTest::newRow("five digits, no trailing blank") << "12345" << "1234 5";
        QTest::newRow("four digits") << "1234" << "1234";
        QTest::newRow("letters and signs are dropped") << "42a4-2" << "4242";
        // Fifteen digits are still cut in fours from the left, which leaves a last group of three.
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

    // An edit anywhere in the number: the digits stay, the caret stays after the digit it followed.
    // Each row is the text and caret before the edit, then what the field offers after it.
    void cardNumberCaret_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("beforeCaret");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("afterCaret");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("caret");
        QTest::newRow("letters dropped, caret after the last digit") << "" << 0 << "12ab34" << 6 << "1234" << 4;
        // The two 19s agree by chance: nineteen digits are pasted, while the result is sixteen
        // digits plus three blanks, so the caret sits at the end.
        QTest::newRow("nineteen digits pasted") << "" << 0 << "4242424242424242999" << 19 << "4242 4242 4242 4242" << 19;
        // Three digits stand before the caret after the edit, so it lands behind the third digit
        // of the regrouped text, while the digits to its right move along by one place.
        QTest::newRow("9 typed after 12") << "1234 5678" << 2 << "12934 5678" << 3 << "1293 4567 8" << 3;
        // The caret follows the fourth digit and rests before the blank, at 4 and not at 5.
        QTest::newRow("then 0 typed after 129") << "1293 4567 8" << 3 << "12903 4567 8" << 4 << "1290 3456 78" << 4;
        // Only the blank was removed, so the digits are the same and the blank returns. The caret
        // still moves from 5 to 4, so that a further backspace reaches the 4 instead of meeting
        // the blank again.
        QTest::newRow("backspace right after the blank") << "1234 5678" << 5 << "12345678" << 4 << "1234 5678" << 4;
        QTest::newRow("the 5 deleted") << "1234 5678" << 6 << "1234 678" << 5 << "1234 678" << 4;
        // Five digits precede the caret, and with the blank between the fourth and the fifth that
        // makes position 6.
        QTest::newRow("a digit typed after the blank") << "1234 5678" << 5 << "1234 95678" << 6 << "1234 9567 8" << 6;
        QTest::newRow("a digit typed at the start") << "1234" << 0 << "91234" << 1 << "9123 4" << 1;
        // A seventeenth digit brings back the whole earlier value. The caret stays at 5, behind
        // the blank, where counting the four digits before it would have given 4.
        QTest::newRow("a digit into a full number changes nothing")
            << "4242 4242 4242 4242" << 5 << "4242 94242 4242 4242" << 6 << "4242 4242 4242 4242" << 5;
        QTest::newRow("empty") << "1" << 1 << "" << 0 << "" << 0;
    }
    void cardNumberCaret() {
        QFETCH(QString, before);
        QFETCH(int, beforeCaret);
        QFETCH(QString, after);
        QFETCH(int, afterCaret);
        const TextEditingValue shown =
            addMethodCardNumberEdit(TextEditingValue::withCaret(before, beforeCaret), TextEditingValue::withCaret(after, afterCaret));
        QTEST(shown.text, "shown");
        QTEST(shown.selectionExtent, "caret");
        // The result must be a bare caret, with both ends of the selection at one place and
        // nothing selected.
        QCOMPARE(shown.selectionBase, shown.selectionExtent);
    }

    // Typing the digits one by one with the caret at the end, as the field hands each edit over.
    void cardNumberTypedAtTheEnd() {
        TextEditingValue shown;
        // Both ends are set to 0 so that the first edit starts from a caret in an empty text,
        // whatever the struct's defaults are.
        shown.selectionBase = shown.selectionExtent = 0;
        for (QChar c : QStringLiteral("41111111111111119")) {
            const QString next = shown.text + c;
            shown = addMethodCardNumberEdit(shown, TextEditingValue::withCaret(next, int(next.size())));
        }
        QCOMPARE(shown.text, QStringLiteral("4111 1111 1111 1111"));
        // Sixteen digits and three blanks; the refused seventeenth digit does not move the caret.
        QCOMPARE(shown.selectionExtent, 19);
    }

    void expiryCaret_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("beforeCaret");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("afterCaret");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("caret");
        QTest::newRow("two digits") << "1" << 1 << "12" << 2 << "12" << 2;
        // The caret counts the new slash too: three digits and one slash make 4.
        QTest::newRow("the third brings the slash") << "12" << 2 << "123" << 3 << "12/3" << 4;
        // The backspace took the 3, and with two digits left the slash goes as well. Otherwise the
        // user would have to delete a character never typed.
        QTest::newRow("backspace at the end of 12/3") << "12/3" << 4 << "12/" << 3 << "12" << 2;
        // All four digits remain, so the slash comes back, and the caret stops before it, behind
        // the second digit.
        QTest::newRow("the slash deleted") << "12/34" << 3 << "1234" << 2 << "12/34" << 2;
        // The digits 1, 9, 2, 3 are split anew after the second, so the old 2 moves behind the
        // slash while the caret stays behind the typed 9.
        QTest::newRow("a digit typed before the slash") << "12/3" << 1 << "192/3" << 2 << "19/23" << 2;
        QTest::newRow("a digit typed after the slash") << "12/3" << 3 << "12/93" << 4 << "12/93" << 4;
        // The fifth digit is refused even at the start of the text, and the earlier caret at 0
        // comes back with the earlier text.
        QTest::newRow("a fifth digit changes nothing") << "12/34" << 0 << "012/34" << 1 << "12/34" << 0;
    }
    void expiryCaret() {
        QFETCH(QString, before);
        QFETCH(int, beforeCaret);
        QFETCH(QString, after);
        QFETCH(int, afterCaret);
        const TextEditingValue shown =
            addMethodExpiryEdit(TextEditingValue::withCaret(before, beforeCaret), TextEditingValue::withCaret(after, afterCaret));
        QTEST(shown.text, "shown");
        QTEST(shown.selectionExtent, "caret");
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
        // The expected text is built with groupInFours itself, so this row checks the limit of 34
        // and the upper case; the first row of this table spells the grouping out.
        QTest::newRow("at most 34") << QString(40, u'a') << groupInFours(QString(34, u'A'));
    }
    void iban() {
        QFETCH(QString, typed);
        QTEST(typeInto(ibanChain, typed), "shown");
    }

    void lengthLimitKeepsAFullField() {
        // An entry inside a full field leaves it as it was.
        QCOMPARE(lengthLimit("1234", "12934", 4), QStringLiteral("1234"));
        // An old text with room left takes the new text cut to its first four characters.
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
        // The text's digits are read as a count of cents, whatever separators stand between them:
        // "0.050" gives 0050, which is 50 cents.
        QTest::newRow("typing 0 after 0.05") << "0.050" << "0.50";
        // Losing the last character shifts the point: the digits 12345 are now 123.45.
        QTest::newRow("backspace at the end of 1,234.56") << "1,234.5" << "123.45";
        QTest::newRow("backspace at the end of 0.05") << "0.0" << "0.00";
        // Nineteen nines exceed the largest signed 64-bit number, and the result is then zero, not
        // a wrapped or shortened amount. The next row is the largest number that still fits.
        QTest::newRow("beyond 64 bits") << QString(19, u'9') << "0.00";
        QTest::newRow("largest 64-bit") << "9223372036854775807" << "92,233,720,368,547,758.07";
        // An empty field stays empty, while a lone zero digit would show an amount.
        QTest::newRow("empty") << "" << "";
    }
    void currencyInput() {
        QFETCH(QString, text);
        // Inside the class the slot's name hides the function of the same name, so the namespace
        // must be written out despite the using directive above.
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
        // Eleven digits are offered and the first ten are kept, so the shown amount does not
        // change.
        QTest::newRow("an eleventh digit") << "12,345,678.901" << "12,345,678.90";
        QTest::newRow("backspace") << "0.0" << "0.00";
        QTest::newRow("empty") << "" << "";
    }
    void currencyRtl() {
        QFETCH(QString, text);
        QTEST(card_formatters::currencyRtl(text), "shown");
    }
};

// The formatters need no window, so this main creates no GUI application and the test runs without
// a display.
QTEST_GUILESS_MAIN(TestPaymentsFormatters)
#include "tst_payments_formatters.moc"
