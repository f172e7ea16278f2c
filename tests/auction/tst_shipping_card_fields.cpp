// The shipping card sheet's number and expiry fields: the text they show and where the caret
// stands after an edit, as formatters of the whole editing value and as typed into the field.
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>

#include "auction/values/auction_values.h"
#include "kit/nuvex_text_field.h"

Q_DECLARE_METATYPE(TextEditingValue)

namespace {

using Edit = TextEditingValue (*)(const TextEditingValue&, const TextEditingValue&);

// A field with only the value formatter, as the sheet builds it.
struct Field {
    // The lambda keeps this, so a Field must stay at the address it was built at. The controller
    // is declared before the field that points to it and is therefore destroyed after it.
    explicit Field(Edit edit)
    {
        NuvexTextFieldParams params;
        params.controller = &controller;
        params.valueFormatters = {[edit, this](const TextEditingValue& before, const TextEditingValue& after) {
            // Stored before the formatter runs, so seen holds the raw edit as the field handed it
            // over, not the text that ends up shown.
            seen = after;
            return edit(before, after);
        }};
        field = std::make_unique<NuvexTextField>(params);
        field->resize(320, 48);
        field->show();
        line()->setFocus();
    }
    QLineEdit* line() const { return field->lineEdit(); }
    void type(const QString& keys) { QTest::keyClicks(line(), keys); }

    NuvexTextController controller;
    std::unique_ptr<NuvexTextField> field;
    TextEditingValue seen;
};

} // namespace

class TstShippingCardFields : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the text and caret as an edit leaves them, before any formatting. The row
    // names tell which keystroke would lead there.
    void formatters_data()
    {
        QTest::addColumn<bool>("cardNumber");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("shownCaret");
        // Card number: the caret stays after the digit it followed.
        QTest::newRow("letters dropped") << true << "12ab34" << 6 << "1234" << 4;
        // Digits past the sixteenth are cut. The caret stood after all 19, so it goes to the end
        // of what is left: 16 digits and 3 blanks make 19.
        QTest::newRow("19 digits pasted") << true << "4242424242424242999" << 19 << "4242 4242 4242 4242" << 19;
        // Three digits stand before the caret, 1, 2 and 9, and no blank falls among them, so it
        // stays at 3 while the later digits regroup.
        QTest::newRow("9 typed after 12") << true << "12934 5678" << 3 << "1293 4567 8" << 3;
        // Only the blank was removed, so the same text comes back. The caret has four digits
        // before it and stops ahead of the restored blank.
        QTest::newRow("backspace over the blank") << true << "12345678" << 4 << "1234 5678" << 4;
        // The typed caret is behind the blank, but only four digits precede it, so it is expected
        // at 4, ahead of the blank.
        QTest::newRow("5 deleted") << true << "1234 678" << 5 << "1234 678" << 4;
        QTest::newRow("empty") << true << "" << 0 << "" << 0;
        // A caret of -1 means no selection; the result still has to carry a real position, 0.
        QTest::newRow("no selection") << true << "1234" << -1 << "1234" << 0;
        // Expiry: the slash comes with the third digit and counts once the caret is past it.
        QTest::newRow("12") << false << "12" << 2 << "12" << 2;
        // Three digits precede the caret and the new slash adds one place, hence 4.
        QTest::newRow("then 3") << false << "123" << 3 << "12/3" << 4;
        QTest::newRow("five digits") << false << "12345" << 5 << "12/34" << 5;
        // With two digits left there is no slash, so the caret has to come back from 3 to the new
        // end, 2.
        QTest::newRow("backspace at the end of 12/3") << false << "12/" << 3 << "12" << 2;
        // The slash returns because four digits remain, and the caret at 2 stays in front of it.
        QTest::newRow("slash deleted") << false << "1234" << 2 << "12/34" << 2;
        QTest::newRow("9 typed after the slash") << false << "12/934" << 4 << "12/93" << 5;
        // The digits 01234 are cut to four, so the last one drops out: 0123 becomes 01/23.
        QTest::newRow("0 typed first") << false << "012/34" << 1 << "01/23" << 1;
    }
    void formatters()
    {
        QFETCH(bool, cardNumber);
        QFETCH(QString, typed);
        QFETCH(int, caret);
        QFETCH(QString, shown);
        QFETCH(int, shownCaret);
        TextEditingValue after = TextEditingValue::withCaret(typed, caret);
        // The whole typed text is marked as being composed. A formatter that handed back its
        // input, which would pass the text check for a row such as 12, then fails the isComposing
        // check below.
        after.composingStart = 0;
        after.composingEnd = int(typed.size());
        const Edit edit = cardNumber ? &auction::shippingCardNumberEdit : &auction::shippingExpiryEdit;
        // The value before the edit is left empty in every row, so the expected results follow
        // from the value after it alone.
        const TextEditingValue result = edit(TextEditingValue{}, after);
        QCOMPARE(result.text, shown);
        // Base and extent are both compared, since the result must be a plain caret and not a
        // selected range.
        QCOMPARE(result.selectionBase, shownCaret);
        QCOMPARE(result.selectionExtent, shownCaret);
        QVERIFY(!result.isComposing());   // a fresh value
        // The text is what the plain text formatters give.
        QCOMPARE(result.text, cardNumber ? auction::cardNumberFieldText(typed) : auction::expiryFieldText(typed));
    }

    // Here caretBefore counts in the formatted text: 12345678 already reads 1234 5678 when the
    // caret is placed, so 5 is just behind the blank.
    void typedIntoTheField_data()
    {
        QTest::addColumn<bool>("cardNumber");
        QTest::addColumn<QString>("first");
        QTest::addColumn<int>("caretBefore");
        QTest::addColumn<QString>("keys");   // "\b" for a backspace
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("shownCaret");
        QTest::newRow("card: 9 after 12") << true << "12345678" << 2 << "9" << "1293 4567 8" << 3;
        // The backspace takes out the blank alone, which leaves 12345678 with the caret at 4.
        // Formatting puts the blank back, so no digit is lost and only the caret moves.
        QTest::newRow("card: backspace after the blank") << true << "12345678" << 5 << "\b" << "1234 5678" << 4;
        // 1234567 is shown as 1234 567, eight characters, so 8 is the end of the text.
        QTest::newRow("card: at the end") << true << "1234567" << 8 << "8" << "1234 5678" << 9;
        QTest::newRow("expiry: 0 first") << false << "1234" << 0 << "0" << "01/23" << 1;
        QTest::newRow("expiry: 9 after the slash") << false << "1234" << 3 << "9" << "12/93" << 5;
        // The first four digits show as 12/34 and the caret at 3 is behind the slash. The key
        // removes the slash, the formatter restores it, and the caret ends in front of it.
        QTest::newRow("expiry: backspace over the slash") << false << "1234" << 3 << "\b" << "12/34" << 2;
    }
    void typedIntoTheField()
    {
        QFETCH(bool, cardNumber);
        QFETCH(QString, first);
        QFETCH(int, caretBefore);
        QFETCH(QString, keys);
        QFETCH(QString, shown);
        QFETCH(int, shownCaret);
        Field f(cardNumber ? &auction::shippingCardNumberEdit : &auction::shippingExpiryEdit);
        f.type(first);
        // Typing leaves the caret behind the last key, so it can only be placed once the first
        // text is in.
        f.line()->setCursorPosition(caretBefore);
        // The marker is compared with the whole string: a row holds either one backspace or text
        // to type, not a mix.
        if (keys == QLatin1String("\b"))
            QTest::keyClick(f.line(), Qt::Key_Backspace);
        else
            f.type(keys);
        QCOMPARE(f.line()->text(), shown);
        QCOMPARE(f.line()->cursorPosition(), shownCaret);
        // The controller is compared as well, so formatted text that reached only the line edit
        // would fail.
        QCOMPARE(f.controller.text(), shown);
    }

    // The field hands the formatter the input method's pre-edit with the committed text.
    void composingStateReachesTheFormatter()
    {
        Field f(&auction::shippingCardNumberEdit);
        f.type("12");
        QInputMethodEvent compose(QStringLiteral("34"), {});
        // One event both commits 3 and leaves 34 in pre-edit. The commit goes in behind 12, giving
        // 123 with the caret at 3.
        compose.setCommitString(QStringLiteral("3"));
        QCoreApplication::sendEvent(f.line(), &compose);
        QCOMPARE(f.seen.text, QString("123"));
        QCOMPARE(f.seen.selectionExtent, 3);
        QVERIFY(f.seen.isComposing());
        // The pre-edit is not part of the text, so its range starts at the caret, 3, and with two
        // characters ends at 5, beyond the three characters of 123.
        QCOMPARE(f.seen.composingStart, 3);
        QCOMPARE(f.seen.composingEnd, 5);
        // An empty pre-edit ends the composition, while the commit string still adds the 4.
        QInputMethodEvent commit(QString(), {});
        commit.setCommitString(QStringLiteral("4"));
        QCoreApplication::sendEvent(f.line(), &commit);
        QCOMPARE(f.line()->text(), QString("1234"));
        QVERIFY(!f.seen.isComposing());
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in a source file, not in a
// header.
QTEST_MAIN(TstShippingCardFields)
#include "tst_shipping_card_fields.moc"
