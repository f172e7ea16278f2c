// The quantity keypad: entry in its three modes, unit conversion, pattern formatting, reading
// decimals, and adding to the cart through the sheet with the fake backend.

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QSignalSpy>
#include <QTest>

#include "cart/values/cart_store.h"

#include "product/product_details_modal.h"
#include "product/quantity_keypad.h"
#include "kit/desktop_sheet_content.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "product_test_support.h"

using namespace producttest;

namespace {
// Stubs and request counts share this path, so a test that expects no add looks at exactly the
// address where one would arrive.
const QString kAdd = QStringLiteral("/api/cart/add");

// Index 1, "Bulk", is the variant whose unit a test chooses. Its index, its title and its price of
// 2.0 come back in the checks on the request body and on the cart line.
QVariantMap product(const QString& unit = QStringLiteral("kg")) {
    return obj({{"id", 7}, {"title", "Wheat"}, {"variants", list({variant("Standard", 5, 2.5), variant("Bulk", 50, 2.0, unit)})}});
}

// Mode keys to press (0, 1 or 2) then the digits, then add; the keypad fields come from the state.
struct Entry {
    // The mode key cycles, so from a fresh keypad 0 stays in quantity entry, 1 reaches the
    // multiplier and 2 the unit converter.
    int modePresses;
    QString digits;
};

// Drives the state directly, without the widgets. It clears nothing first and counts mode presses
// from the current mode, so start from a reset keypad when the mode matters. An open keypad widget
// needs redraw() before its labels are read.
void type(ProductDetailsModalState* s, const Entry& e) {
    for (int i = 0; i < e.modePresses; ++i)
        s->pressModeKey();
    for (QChar c : e.digits) {
        // Whatever is not a point goes to pressDigit unchecked, so the entry strings hold only
        // digits and points.
        if (c == QLatin1Char('.'))
            s->pressDecimalPoint();
        else
            s->pressDigit(QString(c));
    }
}

// Opens the sheet with "Bulk" chosen and no keypad widget shown. The returned QPointer turns null
// once the sheet is destroyed, so a test can hold it across a close.
QPointer<ProductDetailsModal> openSheet(ProductFixture& f, const QString& unit = QStringLiteral("kg"),
                                        std::optional<QString> numberFormat = QStringLiteral("en")) {
    f.serveProduct(7, product(unit));
    auto sheet = f.open(f.fullParams(product(unit), true, numberFormat));
    // The variant is chosen before the reset because resetKeypad sets productUnit again. In the
    // other order the unit could still be that of the variant selected before.
    sheet->state()->selectedVariantIndex = 1;
    sheet->state()->resetKeypad();
    return sheet;
}
} // namespace

// Qt Test runs each _data slot first and then calls the slot of the same name once per row, so
// every row builds its own fixture. Some tests call the sheet's state directly, which checks the
// arithmetic and the request; others go through the window with clicks and keys, which checks
// focus, closing and labels.
class TestProductKeypad : public QObject {
    Q_OBJECT

private slots:
    void patternFormat_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en_US") << 1234567.891 << "en_US" << "1,234,567.89";
        QTest::newRow("en") << 1000.0 << "en" << "1,000.00";
        QTest::newRow("de") << 1000.0 << "de" << "1.000,00";
        QTest::newRow("small") << 0.45359 << "de" << "0,45";
        // 0.125 is exact in binary, so this is a true tie. Rounding half to even would give 0.12,
        // and the row holds the formatter to rounding up.
        QTest::newRow("half up") << 0.125 << "en_US" << "0.13";
        QTest::newRow("zero") << 0.0 << "en" << "0.00";
        QTest::newRow("negative") << -1234.5 << "en" << "-1,234.50";
        // Eight whole digits and two decimals must come through without being rounded up to
        // 100,000,000.00.
        QTest::newRow("ten nines") << 99999999.99 << "en_US" << "99,999,999.99";
    }
    void patternFormat() {
        QFETCH(double, value);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        // The pattern asks for at least one whole digit, groups of three and exactly two decimals.
        // The locale supplies the separators, so 1000 is 1,000.00 in "en" and 1.000,00 in "de".
        QCOMPARE(formatDecimalPattern(value, QStringLiteral("#,##0.00"), locale), expected);
    }

    // The parser is given no locale. When both separators occur, the later one is the decimal
    // mark, so 1.234,56 and 1,234.56 are the same number; a single separator is read as the
    // decimal mark.
    void parseFlexibleDecimal_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        QTest::newRow("german") << "1.234,56" << 1234.56;
        QTest::newRow("english") << "1,234.56" << 1234.56;
        QTest::newRow("comma") << "12,5" << 12.5;
        QTest::newRow("point") << "12.5" << 12.5;
        // Repeated commas without a point are not taken as grouping: the result is 0, not 1234567.
        QTest::newRow("two commas") << "1,234,567" << 0.0;
        // Text that cannot be read gives 0 as well, so a caller cannot tell it from a typed zero.
        QTest::newRow("blanks") << "   " << 0.0;
        QTest::newRow("word") << "abc" << 0.0;
    }
    void parseFlexibleDecimal() {
        QFETCH(QString, text);
        QFETCH(double, expected);
        // QCOMPARE allows a tiny relative difference between doubles, but against 0.0 that leaves
        // no room, so the unreadable rows must give exactly zero.
        QCOMPARE(ProductDetailsModalState::parseFlexibleDecimal(text), expected);
    }

    // Surrounding blanks and letter case do not matter, and the spelled-out names in these rows
    // map to their short forms.
    void normalizeUnit_data() {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Kilograms") << " Kilograms " << "kg";
        QTest::newRow("KG") << "KG" << "kg";
        QTest::newRow("pounds") << "Pounds" << "lbs";
        QTest::newRow("ounce") << "ounce" << "oz";
        QTest::newRow("tons") << "tons" << "t";
        QTest::newRow("milligram") << "milligram" << "mg";
        QTest::newRow("grams") << "grams" << "g";
        // A name that is not recognised comes back as it is. The "g into tonne as kg" row of
        // entry_data relies on this, since "tonne" does not become "t" there.
        QTest::newRow("tonne stays") << "tonne" << "tonne";
    }
    void normalizeUnit() {
        QFETCH(QString, unit);
        QFETCH(QString, expected);
        QCOMPARE(ProductDetailsModalState::normalizeUnit(unit), expected);
    }

    // What the display shows and what the add sends, or which refusal it shows.
    void entry_data() {
        QTest::addColumn<int>("modePresses");
        QTest::addColumn<QString>("digits");
        // The unit the number is typed in. It matters only in converter mode, where the result is
        // in productUnit.
        QTest::addColumn<QString>("converterUnit");
        QTest::addColumn<QString>("productUnit");
        // "-" means that the sheet is opened without any number format.
        QTest::addColumn<QString>("numberFormat");
        QTest::addColumn<QString>("display");
        // Empty means that the converted value is not checked, as in the quantity and multiplier
        // rows.
        QTest::addColumn<QString>("converted");
        QTest::addColumn<double>("quantity");   // 0: refused
        QTest::addColumn<QString>("refusal");
        // The entry is the number as typed, with one decimal point and two decimals at most.
        QTest::newRow("twelve is twelve") << 0 << "12" << "lbs" << "kg" << "en" << "12" << "" << 12.0 << "";
        QTest::newRow("2.5") << 0 << "2.5" << "lbs" << "kg" << "en" << "2.5" << "" << 2.5 << "";
        QTest::newRow("point first") << 0 << ".5" << "lbs" << "kg" << "en" << "0.5" << "" << 0.5 << "";
        QTest::newRow("second point ignored") << 0 << "2..5" << "lbs" << "kg" << "en" << "2.5" << "" << 2.5 << "";
        QTest::newRow("third decimal ignored") << 0 << "1.255" << "lbs" << "kg" << "en" << "1.25" << "" << 1.25 << "";
        // A point alone counts as an entry worth zero, so it is refused as invalid. With nothing
        // typed the refusal asks for a quantity instead, although the display then reads "0" just
        // as it does for a typed zero.
        QTest::newRow("point alone") << 0 << "." << "lbs" << "kg" << "en" << "0." << "" << 0.0 << "Invalid quantity";
        QTest::newRow("lone zero") << 0 << "0" << "lbs" << "kg" << "en" << "0" << "" << 0.0 << "Invalid quantity";
        QTest::newRow("two zeros") << 0 << "00" << "lbs" << "kg" << "en" << "0" << "" << 0.0 << "Invalid quantity";
        QTest::newRow("leading zeros") << 0 << "0001" << "lbs" << "kg" << "en" << "1" << "" << 1.0 << "";
        // The entry is grouped for display but not padded to two decimals: 1234.5 shows as
        // 1,234.5, while converted values do carry two decimals.
        QTest::newRow("thousands grouped") << 0 << "1234.5" << "lbs" << "kg" << "en" << "1,234.5" << "" << 1234.5 << "";
        // Eleven nines are typed and the eleventh is dropped. The grouped text is 13 characters
        // long, the length that has its own row in displayFontSize_data.
        QTest::newRow("ten digits at most") << 0 << "99999999999" << "lbs" << "kg" << "en" << "9,999,999,999" << "" << 9999999999.0 << "";
        QTest::newRow("empty") << 0 << "" << "lbs" << "kg" << "en" << "0" << "" << 0.0 << "Please enter a quantity";
        QTest::newRow("multiplier 12") << 1 << "12" << "lbs" << "kg" << "en" << "12x" << "" << 12.0 << "";
        // The multiplier stops at three digits, so the 4 is dropped and 123 is sent.
        QTest::newRow("multiplier fourth digit") << 1 << "1234" << "lbs" << "kg" << "en" << "123x" << "" << 123.0 << "";
        QTest::newRow("multiplier empty") << 1 << "" << "lbs" << "kg" << "en" << "0x" << "" << 0.0 << "Please enter a quantity";
        QTest::newRow("multiplier zero") << 1 << "0" << "lbs" << "kg" << "en" << "0x" << "" << 0.0 << "Invalid multiplier";
        QTest::newRow("multiplier 007") << 1 << "007" << "lbs" << "kg" << "en" << "7x" << "" << 7.0 << "";
        QTest::newRow("multiplier has no point") << 1 << "1.2" << "lbs" << "kg" << "en" << "12x" << "" << 12.0 << "";
        // One pound is about 0.4536 kg. The rounded 0.45 is both shown and sent, so the cart gets
        // the number the user saw.
        QTest::newRow("lbs to kg, en") << 2 << "1" << "lbs" << "kg" << "en" << "1" << "0.45" << 0.45 << "";
        QTest::newRow("lbs to kg, de") << 2 << "1" << "lbs" << "kg" << "de" << "1" << "0,45" << 0.45 << "";
        QTest::newRow("2.5 lbs to kg") << 2 << "2.5" << "lbs" << "kg" << "en" << "2.5" << "1.13" << 1.13 << "";
        QTest::newRow("t to kg, en") << 2 << "1" << "t" << "kg" << "en" << "1" << "1,000.00" << 1000.0 << "";
        // The German text 1.000,00 must still be sent as 1000. Reading its point as a decimal mark
        // would order 1 kg.
        QTest::newRow("t to kg, de") << 2 << "1" << "t" << "kg" << "de" << "1" << "1.000,00" << 1000.0 << "";
        QTest::newRow("oz to g") << 2 << "1" << "oz" << "g" << "en" << "1" << "28.35" << 28.35 << "";
        // The typed number is not zero, but the converted one rounds to 0.00, and that rounded
        // value decides the refusal.
        QTest::newRow("rounds to zero") << 2 << "0.01" << "mg" << "t" << "en" << "0.01" << "0.00" << 0.0 << "Invalid quantity";
        // "pcs" is handled as kilograms: 1 g is 0.001 kg, which rounds to 0.00 and is refused.
        QTest::newRow("unknown unit as kg") << 2 << "1" << "g" << "pcs" << "en" << "1" << "0.00" << 0.0 << "Invalid quantity";
        // With "tonne" handled as kilograms, 1000 g gives 1.00. Handled as "t" it would round to
        // 0.00.
        QTest::newRow("g into tonne as kg") << 2 << "1000" << "g" << "tonne" << "en" << "1,000" << "1.00" << 1.0 << "";
        QTest::newRow("no number format") << 2 << "1" << "t" << "kg" << "-" << "1" << "1,000.00" << 1000.0 << "";
    }
    void entry() {
        QFETCH(int, modePresses);
        QFETCH(QString, digits);
        QFETCH(QString, converterUnit);
        QFETCH(QString, productUnit);
        QFETCH(QString, numberFormat);
        QFETCH(QString, display);
        QFETCH(QString, converted);
        QFETCH(double, quantity);
        QFETCH(QString, refusal);
        ProductFixture f;
        f.api.signIn();
        f.api.server.on("POST", kAdd, Reply::json(200, obj({{"success", true}, {"message", "Added to cart"}})));
        // The "-" marker becomes an empty optional here; as a plain string it would be passed on
        // as a locale name.
        auto sheet = openSheet(f, productUnit, numberFormat == QLatin1String("-") ? std::nullopt : std::optional<QString>(numberFormat));
        ProductDetailsModalState* s = sheet->state();
        // Confirms that the reset took the unit of the chosen variant and kept even names it does
        // not know, before any conversion relies on it.
        QCOMPARE(s->productUnit, productUnit);
        type(s, {modePresses, digits});
        // Set after openSheet, whose reset would put the unit back to its default. Coming after
        // the typing does no harm, as the conversion is read later.
        s->converterUnit = converterUnit;
        QCOMPARE(s->getDisplayValue(), display);
        if (!converted.isEmpty())
            QCOMPARE(s->getConvertedValue(), converted);
        // Awaiting the add means that its request and message are complete, so the checks below
        // need no retries.
        await(s->addToCartFromBottomSheet());
        if (quantity > 0) {
            QCOMPARE(f.count("POST", kAdd), 1);
            const QVariantMap body = f.api.server.lastRequest().jsonObject();
            QCOMPARE(body.value("productId").toLongLong(), 7);
            QCOMPARE(body.value("variantIdx").toLongLong(), 1);
            QCOMPARE(body.value("quantity").toDouble(), quantity);
            QCOMPARE(f.messageTexts(), QStringList{"Added to cart"});
            QVERIFY(f.messages.first().isSuccess && !f.messages.first().isError);
        } else {
            // A refusal is decided before anything is sent, so the server sees no request at all.
            QCOMPARE(f.count("POST", kAdd), 0);
            QCOMPARE(f.messageTexts(), QStringList{refusal});
            QVERIFY(f.messages.first().isError && !f.messages.first().isSuccess);
        }
    }

    // A line the server took joins the cart store's lines, read as the cart reads them.
    void addedLineJoinsTheCart() {
        ProductFixture f;
        f.api.signIn();
        f.api.server.on("POST", kAdd, Reply::json(200, obj({{"success", true}, {"message", "Added to cart"}})));
        // The store is not handed to the sheet; the added line has to reach it without the test's
        // help.
        CartStore store;
        store.setLines({});
        auto sheet = openSheet(f);
        ProductDetailsModalState* s = sheet->state();
        type(s, {0, "3"});
        // Attached after setLines, so the spy counts only the change that the add causes.
        QSignalSpy told(&store, &CartStore::linesChanged);
        await(s->addToCartFromBottomSheet());
        QCOMPARE(told.size(), 1);
        // The signal names the changed line by product id and variant index: product 7, variant 1.
        QCOMPARE(told[0][0].toStringList(), QStringList{QStringLiteral("7/1")});
        QCOMPARE(store.lines().size(), 1);
        const cart::CartLine& line = store.lines().first();
        // The reply holds just a flag and a message, so these details cannot come from it. The
        // name joins the product and variant titles, and the price of 2.0 becomes 200 minor units.
        QCOMPARE(line.name, QStringLiteral("Wheat - Bulk"));
        // The -1 makes a line without a quantity fail the comparison.
        QCOMPARE(line.quantity.value_or(-1), 3.0);
        QCOMPARE(line.unitPrice, Money::fromMinor(200));
        QCOMPARE(line.unit, QStringLiteral("kg"));
    }

    // Mode key: quantity → multiplier → converter → quantity, entries emptied, unit kept.
    void modeCycle() {
        ProductFixture f;
        auto sheet = openSheet(f);
        ProductDetailsModalState* s = sheet->state();
        s->converterUnit = QStringLiteral("oz");
        // The haptics object is shared across the process, so counts left by earlier tests would
        // otherwise be added to these.
        toolkit::Haptics::instance()->resetCounts();
        type(s, {0, "5"});
        s->pressModeKey();
        QVERIFY(s->isMultiplierMode && !s->isConverterMode);
        s->pressModeKey();
        QVERIFY(s->isConverterMode && !s->isMultiplierMode);
        // The 5 typed in quantity mode must not appear here, as each mode change starts with an
        // empty entry.
        QCOMPARE(s->getDisplayValue(), QStringLiteral("0"));
        QCOMPARE(s->getConvertedValue(), QStringLiteral("0.00"));
        QCOMPARE(s->converterUnit, QStringLiteral("oz"));
        s->pressModeKey();
        QVERIFY(!s->isConverterMode && !s->isMultiplierMode);
        QCOMPARE(toolkit::Haptics::instance()->count(toolkit::Haptics::MediumImpact), 3);
        // Delete removes the last digit with a tick; on an empty entry nothing happens.
        type(s, {0, "12"});
        // Cleared after the typing, so that only the delete presses below are counted.
        toolkit::Haptics::instance()->resetCounts();
        s->pressDelete();
        QCOMPARE(s->quantityInput, QStringLiteral("1"));
        s->pressDelete();
        s->pressDelete();
        // Three presses but two ticks: the first two remove the 2 and the 1, and the third finds
        // the entry empty.
        QCOMPARE(toolkit::Haptics::instance()->count(toolkit::Haptics::LightImpact), 2);
    }

    // The length is that of the displayed text, separators included. Most rows sit at the edge of
    // a size step, for example 6 characters at 72 and 7 at 64.
    void displayFontSize_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("size");
        QTest::newRow("6") << 6 << 72;
        QTest::newRow("7") << 7 << 64;
        QTest::newRow("10") << 10 << 56;
        QTest::newRow("12") << 12 << 48;
        QTest::newRow("13 (ten nines)") << 13 << 42;
        QTest::newRow("16") << 16 << 36;
        QTest::newRow("17") << 17 << 32;
    }
    void displayFontSize() {
        QFETCH(int, length);
        QFETCH(int, size);
        QCOMPARE(QuantityKeypadSheet::displayFontSize(length), size);
    }

    // A product without variants uses kg whatever its own unit says.
    void unitWithoutVariants() {
        ProductFixture f;
        const QVariantMap bare = obj({{"id", 7}, {"unit", "t"}, {"alwaysAvailable", 1}});
        f.serveProduct(7, bare);
        auto sheet = f.open(f.fullParams(bare));
        // The dummy value proves that kg comes from the reset below and was not simply left over
        // from opening the sheet.
        sheet->state()->productUnit = QStringLiteral("x");
        sheet->state()->resetKeypad();
        QCOMPARE(sheet->state()->productUnit, QStringLiteral("kg"));
    }

    // Through the screens: the button opens the keypad, the keys type, Add sends. Only a
    // successful add closes the keypad and the product sheet; a refusal or a failure says what
    // failed and leaves the entry in the open keypad.
    void addThroughSheet_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QStringList>("messages");
        // The reply has no message, so "Added to cart" is the sheet's own wording.
        QTest::newRow("success") << 200 << obj({{"success", true}}) << true << QStringList{"Added to cart"};
        // Status 200 does not decide success: a false flag is a refusal, and the server's message
        // is shown unchanged.
        QTest::newRow("success false") << 200 << obj({{"success", false}, {"message", "Only 2 t left"}}) << false
                                       << QStringList{"Only 2 t left"};
        QTest::newRow("success false, no message") << 200 << obj({{"success", false}}) << false
                                                   << QStringList{"The product could not be added to the cart."};
        // A message that arrives with an error status is shown as a sentence with a full stop,
        // unlike one that comes with status 200.
        QTest::newRow("server error") << 500 << obj({{"message", "boom"}}) << false << QStringList{"boom."};
        QTest::newRow("refused as too much") << 400 << obj({{"message", "quantity must be a positive number"}}) << false
                                             << QStringList{"quantity must be a positive number."};
        // Without the flag the reply counts as unreadable, so its "ok" is neither shown nor taken
        // as success.
        QTest::newRow("no success flag") << 200 << obj({{"message", "ok"}}) << false
                                         << QStringList{"The Granivo server sent a reply that could not be read. Please try again."};
    }
    void addThroughSheet() {
        QFETCH(int, status);
        QFETCH(QVariantMap, reply);
        QFETCH(bool, closes);
        QFETCH(QStringList, messages);
        ProductFixture f;
        f.api.server.on("POST", kAdd, Reply::json(status, reply));
        f.serveProduct(7, product());
        auto sheet = f.open(f.fullParams(product()));
        QTest::mouseClick(sheet->actionButton(), Qt::LeftButton);
        drain();
        QPointer<QuantityKeypadSheet> keypad = f.window.findChild<QuantityKeypadSheet*>();
        QVERIFY(keypad);
        QCOMPARE(keypad->titleText(), QStringLiteral("QUANTITY"));
        // The keypad has the keyboard, on its Add to Cart: typed digits go in, and so do its own keys.
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->objectName() == QLatin1String("keypadAddButton"));
        QVERIFY(keypad->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("2"));
        // The point is pressed before the 5, so the 2 typed on the keyboard grows to 2.5. Keyboard
        // digits and the keypad's own keys thus feed one entry.
        for (QWidget* key : {keypad->pointKey(), keypad->digitKey(5)}) {
            key->setFocus();
            QTest::keyClick(key, Qt::Key_Space);
        }
        QCOMPARE(keypad->displayLabel()->text(), QStringLiteral("2.5"));
        QTest::keyClick(keypad->addButton(), Qt::Key_Space);
        drain();
        QTRY_COMPARE(f.count("POST", kAdd), 1);
        QCOMPARE(f.api.server.lastRequest().jsonObject().value("quantity").toDouble(), 2.5);
        QTRY_COMPARE(f.messageTexts(), messages);
        drain();
        // The cart-changed callback fires once for a successful add and not at all for a refusal
        // or a failure.
        QCOMPARE(f.cartChanged, closes ? 1 : 0);
        if (closes) {
            // The sheets are not destroyed at once, so both checks retry until the QPointers turn
            // null.
            QTRY_VERIFY(!keypad);
            QTRY_VERIFY(!sheet);
        } else {
            // Gives a mistaken close time to happen. Without the pause the checks below could pass
            // before the keypad had gone.
            QTest::qWait(20);
            QVERIFY(keypad);
            QVERIFY(keypad->isVisible());
            QCOMPARE(keypad->displayLabel()->text(), QStringLiteral("2.5"));
            QVERIFY(sheet);
        }
    }

    // The keypad starts at the variant's minimum order; the first key starts the entry anew; less
    // than the minimum is refused with the minimum named and nothing is sent.
    void minimumOrder_data() {
        QTest::addColumn<QString>("typed");   // empty: the starting value as it is
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("message");
        QTest::newRow("the minimum as it starts") << "" << "10" << "Added to cart";
        // The first key replaces the starting 10, so the entry is 3.5 and not 103.5.
        QTest::newRow("below it") << "3.5" << "3.5" << "Minimum order: 10 kg";
        QTest::newRow("above it") << "12.5" << "12.5" << "Added to cart";
    }
    void minimumOrder() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, message);
        ProductFixture f;
        f.api.server.on("POST", kAdd, Reply::json(200, obj({{"success", true}})));
        // The minimum belongs to the variant, not to the product, and the refusal uses the
        // variant's unit as well: "Minimum order: 10 kg".
        QVariantMap honey = obj({{"id", 7}, {"title", "Forest Honey"},
                                 {"variants", list({obj({{"title", "Jar"}, {"stock", 50}, {"price", 14.0}, {"unit", "kg"}, {"minOrder", 10}})})}});
        f.serveProduct(7, honey);
        auto sheet = f.open(f.fullParams(honey));
        QTest::mouseClick(sheet->actionButton(), Qt::LeftButton);
        drain();
        QPointer<QuantityKeypadSheet> keypad = f.window.findChild<QuantityKeypadSheet*>();
        QVERIFY(keypad);
        QCOMPARE(keypad->displayLabel()->text(), QStringLiteral("10"));
        // An empty text presses nothing, which leaves the starting value of 10 in place for the
        // first row.
        type(keypad->state(), {0, typed});
        // The keys went straight to the state, so the label still shows the old value until the
        // keypad is redrawn.
        keypad->redraw();
        QCOMPARE(keypad->displayLabel()->text(), shown);
        keypad->pressAdd();
        // Waiting for the message first is what gives the count below its meaning: a count of 0
        // taken earlier might only mean that the request had not arrived yet.
        QTRY_COMPARE(f.messageTexts(), QStringList{message});
        const bool added = message == QLatin1String("Added to cart");
        QCOMPARE(f.count("POST", kAdd), added ? 1 : 0);
        // The shown text can be read back as a number because these values are too small to have a
        // grouping separator.
        if (added)
            QCOMPARE(f.api.server.lastRequest().jsonObject().value("quantity").toDouble(), shown.toDouble());
        else
            QVERIFY(keypad);   // open, the entry kept to mend
    }

    // The keypad gives the keyboard back to "Add to Cart" when it closes without an add, opened by
    // keys or by a click, closed by Escape or by its Close; after an add the product sheet closes
    // too, and the control that opened the product sheet has the keyboard.
    // In a window of 1280 × 720 the keypad opens with the focus on its Add to Cart, which shows
    // whole inside the window.
    void addToCartFirstAndInTheWindow() {
        ProductFixture f;
        // Resized before the sheets open, so that they are laid out for this height.
        f.window.resize(1280, 720);
        f.serveProduct(7, product());
        auto sheet = f.open(f.fullParams(product()));
        QVERIFY(sheet);
        QTest::mouseClick(sheet->actionButton(), Qt::LeftButton);
        drain();
        QPointer<QuantityKeypadSheet> keypad = f.window.findChild<QuantityKeypadSheet*>();
        QVERIFY(keypad);
        // QCOMPARE needs both sides to have the same type, hence the cast to QWidget.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(keypad->addButton()));
        QTRY_VERIFY(keypad->addButton()->isVisible());
        // The button's rectangle in window coordinates. contains() is true only if all of it lies
        // inside, so a button cut off at the bottom edge fails.
        const QRect shown(keypad->addButton()->mapTo(&f.window, QPoint(0, 0)), keypad->addButton()->size());
        QVERIFY2(f.window.rect().contains(shown), qPrintable(QStringLiteral("Add to Cart at y %1..%2 in a %3 px window")
                                                                 .arg(shown.top()).arg(shown.bottom()).arg(f.window.height())));
    }

    void keypadGivesTheFocusBack_data() {
        QTest::addColumn<bool>("openedByKeys");
        QTest::addColumn<int>("close");   // 0 Escape, 1 the Close button by keys, 2 an add
        QTest::newRow("keys, Escape") << true << 0;
        QTest::newRow("click, Escape") << false << 0;
        QTest::newRow("keys, Close") << true << 1;
        QTest::newRow("click, Close") << false << 1;
        QTest::newRow("keys, added") << true << 2;
    }
    void keypadGivesTheFocusBack() {
        QFETCH(bool, openedByKeys);
        QFETCH(int, close);
        ProductFixture f;
        f.api.server.on("POST", kAdd, Reply::json(200, obj({{"success", true}})));
        // Stands in for the control that opens the product sheet. It must have the focus before
        // f.open, so that there is somewhere for the focus to return to.
        auto* card = new NuvexButton({.label = QStringLiteral("Wheat"), .onPressed = [] {}}, f.home);
        card->show();
        // Keyboard focus is given only in an active window, so the focus checks would fail without
        // this and the wait after it.
        QApplication::setActiveWindow(&f.window);
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        card->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(card->hasFocus());
        f.serveProduct(7, product());
        auto sheet = f.open(f.fullParams(product()));
        QVERIFY(sheet);
        // A plain pointer into the sheet, valid only while the sheet lives. After an add it is not
        // used again.
        NuvexButton* add = sheet->actionButton();
        if (openedByKeys) {
            add->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(add->hasFocus());
            QTest::keyClick(add, Qt::Key_Return);
        } else {
            QTest::mouseClick(add, Qt::LeftButton);
        }
        drain();
        QPointer<QuantityKeypadSheet> keypad = f.window.findChild<QuantityKeypadSheet*>();
        QVERIFY(keypad);
        // The keypad may take the focus a little after it appears, and the keys below go to
        // whichever widget has it.
        QTRY_VERIFY(keypad->isAncestorOf(QApplication::focusWidget()) || keypad->hasFocus());
        if (close == 0) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else if (close == 1) {
            DesktopSheetContent* frame = nullptr;
            // The Close button belongs to the frame around the keypad, so the loop climbs the
            // parents to the nearest DesktopSheetContent.
            for (QWidget* up = keypad; up && !frame; up = up->parentWidget())
                frame = qobject_cast<DesktopSheetContent*>(up);
            QVERIFY(frame && frame->closeButton());
            frame->closeButton()->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(frame->closeButton()->hasFocus());
            QTest::keyClick(frame->closeButton(), Qt::Key_Return);
        } else {
            // Something has to be typed first, since an empty entry would be refused and the
            // keypad would stay open.
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("3"));
            QTest::keyClick(keypad->addButton(), Qt::Key_Space);
        }
        drain();
        QTRY_VERIFY(!keypad);
        if (close == 2) {
            // The button that opened the keypad goes away with the product sheet, so the focus has
            // to pass over it to the card.
            QTRY_VERIFY(!sheet);
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(card));
        } else {
            QVERIFY(sheet);
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(add));
        }
    }

    // The unit picker sets the converter's unit and returns to the keypad.
    void unitPicker() {
        ProductFixture f;
        f.serveProduct(7, product());
        auto sheet = f.open(f.fullParams(product()));
        sheet->showQuantityBottomSheet();
        drain();
        QPointer<QuantityKeypadSheet> keypad = f.window.findChild<QuantityKeypadSheet*>();
        QVERIFY(keypad);
        // Two presses go from quantity through multiplier to converter, which the title below
        // confirms.
        QTest::keyClick(keypad->modeKey(), Qt::Key_Space);
        QTest::keyClick(keypad->modeKey(), Qt::Key_Space);
        QCOMPARE(keypad->titleText(), QStringLiteral("UNIT CONVERTER"));
        keypad->showUnitPicker();
        drain();
        QPointer<QuantityUnitPicker> picker = f.window.findChild<QuantityUnitPicker*>();
        QVERIFY(picker);
        picker->choose(QStringLiteral("oz"));
        drain();
        // Choosing a unit closes the picker alone; the keypad underneath must still be there.
        QTRY_VERIFY(!picker);
        QVERIFY(keypad);
        QCOMPARE(sheet->state()->converterUnit, QStringLiteral("oz"));
        // One ounce is about 0.0283 kg, shown as 0.03. With the default pounds it would read 0.45,
        // so this proves that the chosen unit is in use.
        sheet->state()->pressDigit(QStringLiteral("1"));
        keypad->redraw();
        QCOMPARE(keypad->convertedLabel()->text(), QStringLiteral("0.03"));
        // Reopening resets every field, the unit too.
        NuvexBottomSheet::hide(keypad);
        // Lets the closing finish before the keypad is opened again.
        drain();
        sheet->showQuantityBottomSheet();
        // The reset on opening puts the unit back to pounds, whereas the mode key keeps a chosen
        // unit, as modeCycle checks.
        QCOMPARE(sheet->state()->converterUnit, QStringLiteral("lbs"));
        QVERIFY(sheet->state()->converterInput.isEmpty());
        QVERIFY(!sheet->state()->isConverterMode);
    }
};

// Supplies main() with the application object that the widgets need. The .moc include after it is
// required because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestProductKeypad)
#include "tst_product_keypad.moc"
