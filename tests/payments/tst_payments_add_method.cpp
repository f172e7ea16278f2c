// The add payment method sheet: the checks of each form, the requests of each type, the live
// preview, the forms sharing their inputs, a second tap while saving, and a log free of card data.

#include "payments_test_support.h"

#include <QLineEdit>

#include "payments/add_payment_method_sheet.h"
#include "payments/payment_methods_artwork.h"
#include "kit/nuvex_text_field.h"

using namespace paytest;

namespace {

struct Form {
    QString type;
    QStringList texts;   // card: number, expiry, cvv, holder; sepa: iban, holder, bank; ach/wire: routing, account, holder
};

// The type is selected first, so the texts go into the form the test means to check. Texts are
// matched by position, and value() yields an empty string for one left out. ACH and wire share the
// last branch because they use the same three controllers.
void fill(AddPaymentMethodSheetState& s, const Form& form) {
    s.selectType(form.type);
    const QStringList& t = form.texts;
    if (form.type == u"card") {
        s.cardNumberController->setText(t.value(0));
        s.expiryController->setText(t.value(1));
        s.cvvController->setText(t.value(2));
        s.cardholderController->setText(t.value(3));
    } else if (form.type == u"sepa") {
        s.ibanController->setText(t.value(0));
        s.sepaHolderController->setText(t.value(1));
        s.bankNameController->setText(t.value(2));
    } else {
        s.routingController->setText(t.value(0));
        s.accountNumberController->setText(t.value(1));
        s.accountHolderController->setText(t.value(2));
    }
}

// Passes each card check as long as December 2031 is not past; the expiry is compared with the
// current date.
const QStringList goodCard{"4242 4242 4242 4242", "12/31", "123", "Mia Farmer"};

// What a test observes of one opened sheet: whether its open() has finished, how often the saved
// callback ran, and the sheet's state. The state pointer is only borrowed from the window's widget
// tree.
struct AddMethodSheet {
    std::shared_ptr<bool> closed;
    AddPaymentMethodSheetState* state = nullptr;
    int saved = 0;
};

// The struct lives on the heap because the callback keeps its raw address: returning the
// unique_ptr moves the ownership but not the object. The state is null if no sheet appeared in
// time, so tests can check it before use.
std::unique_ptr<AddMethodSheet> openAddMethod(PaymentsFixture& f) {
    auto s = std::make_unique<AddMethodSheet>();
    AddMethodSheet* raw = s.get();
    s->closed = PaymentsFixture::start(AddPaymentMethodSheet::open(f.page, [raw] { ++raw->saved; }));
    s->state = f.waitFor<AddPaymentMethodSheetState>();
    return s;
}

}  // namespace

// Lets Form be stored in a QVariant, which addColumn and QFETCH rely on. The macro has to stand at
// global scope, hence after the anonymous namespace is closed.
Q_DECLARE_METATYPE(Form)

class TestPaymentsAddMethod : public QObject {
    Q_OBJECT

private slots:
    // Each row breaks one rule and leaves the fields checked before it valid, so the message names
    // the rule under test. An empty message marks input that must pass.
    void checks_data() {
        QTest::addColumn<Form>("form");
        QTest::addColumn<QString>("message");   // empty: passes
        QTest::newRow("expiry of three digits") << Form{"card", {"4242424242424242", "12/3", "123", "Mia"}}
                                                << "Please enter a valid expiry date (MM/YY)";
        QTest::newRow("month 13") << Form{"card", {"4242424242424242", "13/31", "123", "Mia"}} << "Invalid expiry date";
        QTest::newRow("month 00") << Form{"card", {"4242424242424242", "00/31", "123", "Mia"}} << "Invalid expiry date";
        // Month 01 is valid in itself; the row fails because January 2020 is past.
        QTest::newRow("expired") << Form{"card", {"4242424242424242", "01/20", "123", "Mia"}} << "Invalid expiry date";
        QTest::newRow("12 digits") << Form{"card", {"4242 4242 4242", "12/31", "123", "Mia"}} << "Please enter a valid card number";
        // The shortest length accepted. The number also satisfies the Luhn check: six doubled twos
        // give 24, the other six twos 12 and the leading 4 makes 40, a multiple of 10.
        QTest::newRow("13 digits pass") << Form{"card", {"4222 2222 2222 2", "12/31", "123", "Mia"}} << "";
        // The Luhn sum of 4242 4242 4242 4242 is 80; ending in 1 makes it 79, so the length is
        // right and only the check digit is wrong.
        QTest::newRow("check digit wrong") << Form{"card", {"4242 4242 4242 4241", "12/31", "123", "Mia"}}
                                           << "Please enter a valid card number";
        QTest::newRow("cvv of two") << Form{"card", {"4242424242424242", "12/31", "12", "Mia"}} << "Please enter a valid CVV";
        // The accepted CVV length depends on the brand: four digits fail here but are what the
        // Amex card in the log test carries.
        QTest::newRow("cvv of four for a visa") << Form{"card", {"4242424242424242", "12/31", "1234", "Mia"}} << "Please enter a valid CVV";
        QTest::newRow("holder of blanks") << Form{"card", {"4242424242424242", "12/31", "123", "   "}} << "Please enter cardholder name";
        // With everything empty several rules fail at once, so this row fixes the order: the
        // expiry message comes before those for number, CVV and holder.
        QTest::newRow("expiry checked first") << Form{"card", {"", "", "", ""}} << "Please enter a valid expiry date (MM/YY)";
        // Spaces do not count towards the length: 14 characters remain once they are removed.
        QTest::newRow("iban of 14") << Form{"sepa", {"DE89 3704 0044 05", "Mia", ""}} << "Please enter a valid IBAN";
        // IBAN check digits are tested modulo 97, where a valid number leaves 1. DE88 in place of
        // DE89 lowers the remainder to 0, although length and country are unchanged.
        QTest::newRow("iban check digits wrong") << Form{"sepa", {"DE88 3704 0044 0532 0130 00", "Mia", ""}} << "Please enter a valid IBAN";
        QTest::newRow("sepa holder") << Form{"sepa", {"DE89 3704 0044 0532 0130 00", " ", ""}} << "Please enter account holder name";
        QTest::newRow("routing of 8") << Form{"ach", {"12345678", "000123", "Mia"}} << "Routing number must be 9 digits";
        // Nine digits are enough for the routing number to pass on to the account check, and an
        // account number of blanks counts as empty.
        QTest::newRow("ach account") << Form{"ach", {"123456789", " ", "Mia"}} << "Please enter account number";
        QTest::newRow("ach holder") << Form{"ach", {"123456789", "000123", ""}} << "Please enter account holder name";
        QTest::newRow("wire swift") << Form{"wire", {" ", "000123", "Mia"}} << "Please enter routing number (SWIFT/BIC)";
        // For a wire the routing field only has to be non-blank; neither the nine-digit rule of
        // ACH nor a SWIFT length applies.
        QTest::newRow("wire short swift passes") << Form{"wire", {"C", "000123", "Mia"}} << "";
        QTest::newRow("wire account") << Form{"wire", {"CHASUS33", "", "Mia"}} << "Please enter account number";
    }
    void checks() {
        QFETCH(Form, form);
        QFETCH(QString, message);
        // The state is built with an empty callback and without a page or server, since the checks
        // read only the controllers.
        AddPaymentMethodSheetState sheet({});
        fill(sheet, form);
        // validationError() returns no value when the form passes, which value_or turns into the
        // empty message used by the table.
        QCOMPARE(sheet.validationError().value_or(QString()), message);
    }

    // A failed check sends nothing, shows its message and keeps the sheet as it was.
    void failedCheckSendsNothing() {
        PaymentsFixture f;
        auto s = openAddMethod(f);
        QVERIFY(s->state);
        fill(*s->state, {"card", {"4242424242424242", "12/3", "123", "Mia"}});
        click(s->state->saveButton());
        QTRY_COMPARE(f.banner(), QStringLiteral("Please enter a valid expiry date (MM/YY)"));
        QCOMPARE(f.bannerType(), std::optional<NotificationType>(NotificationType::error));
        // Counts requests of any kind, so it also shows that opening the sheet asks the server for
        // nothing.
        QCOMPARE(f.api.server.requestCount(), 0);
        QVERIFY(!s->state->isSaving);
        QCOMPARE(s->state->expiryController->text(), QStringLiteral("12/3"));
        QCOMPARE(s->saved, 0);
    }

    // One row per payment type with the address and the body its save must produce. "12/31" is
    // sent as the numbers 12 and 2031, while card, routing and account numbers travel as text,
    // which keeps leading zeros such as those of "000123456789".
    void requests_data() {
        QTest::addColumn<Form>("form");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QVariantMap>("body");
        QTest::newRow("card") << Form{"card", goodCard} << "/stripe/payment-methods"
                              << obj({{"type", "card"},
                                      {"card", obj({{"number", "4242424242424242"}, {"exp_month", 12}, {"exp_year", 2031}, {"cvc", "123"}})},
                                      {"billing_details", obj({{"name", "Mia Farmer"}})}});
        // The IBAN goes out without its spaces and the holder trimmed, while a bank name of blanks
        // becomes null instead of an empty string.
        QTest::newRow("sepa, blank bank is null") << Form{"sepa", {"DE89 3704 0044 0532 0130 00", " Mia GmbH ", "   "}} << "/payment-methods/sepa"
                                                  << obj({{"iban", "DE89370400440532013000"}, {"accountHolderName", "Mia GmbH"},
                                                          {"bankName", QVariant::fromValue(nullptr)}, {"setAsDefault", false}});
        QTest::newRow("ach") << Form{"ach", {"123456789", "000123456789", "Mia"}} << "/payment-methods/ach"
                             << obj({{"routingNumber", "123456789"}, {"accountNumber", "000123456789"}, {"accountHolderName", "Mia"},
                                     {"bankName", QVariant::fromValue(nullptr)}, {"setAsDefault", false}, {"paymentType", "ach"}});
        // A wire goes to the same address as ACH; only paymentType in the body tells the two
        // apart.
        QTest::newRow("wire, swift in upper case") << Form{"wire", {"chasus33xxx", " 000123 ", "Mia"}} << "/payment-methods/ach"
                                                   << obj({{"routingNumber", "CHASUS33XXX"}, {"accountNumber", "000123"},
                                                           {"accountHolderName", "Mia"}, {"bankName", QVariant::fromValue(nullptr)},
                                                           {"setAsDefault", false}, {"paymentType", "wire"}});
    }
    void requests() {
        QFETCH(Form, form);
        QFETCH(QString, path);
        QFETCH(QVariantMap, body);
        PaymentsFixture f;
        // The route has to be in place before the save is tapped, as the sheet closes only on a
        // successful answer.
        f.api.server.on("POST", api(path), Reply::json(200, obj({{"success", true}})));
        auto s = openAddMethod(f);
        QVERIFY(s->state);
        fill(*s->state, form);
        click(s->state->saveButton());
        // Waiting for the sheet's task to finish means the request, the saved callback and the
        // banner can be read straight after.
        QTRY_VERIFY(*s->closed);
        QCOMPARE(f.requests("POST", path), 1);
        QVariantMap sent = f.last("POST", path).json().toMap();
        if (form.type == u"card")
            sent.remove("setAsDefault");
        // Goes through the expected keys and looks each one up in the body that was sent.
        for (auto it = body.cbegin(); it != body.cend(); ++it) {
            // Null is tested with isNull(). The other values are compared as QJsonValue, so that a
            // number matches whether its QVariant holds an integer or a double.
            if (it.value().typeId() == QMetaType::Nullptr)
                QVERIFY2(sent.value(it.key()).isNull(), qPrintable(it.key()));
            else
                QCOMPARE(QJsonValue::fromVariant(sent.value(it.key())), QJsonValue::fromVariant(it.value()));
        }
        QCOMPARE(s->saved, 1);
        QCOMPARE(f.banner(), QStringLiteral("Payment method saved successfully!"));
    }

    // A refused or failed save names the screen's words and the server's sentence where its body
    // carries one; the form stays as typed.
    void refusedSave_data() {
        QTest::addColumn<int>("status");   // 0: the connection drops
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("banner");
        QTest::newRow("no message") << 400 << QByteArray(R"({"success":false})") << "Failed to save payment method";
        QTest::newRow("server's message") << 400 << QByteArray(R"({"success":false,"message":"IBAN rejected"})")
                                          << "Failed to save payment method: IBAN rejected";
        // The status decides, not the body: a 400 stays a failure although its success field reads
        // "true".
        QTest::newRow("success as text") << 400 << QByteArray(R"({"success":"true"})") << "Failed to save payment method";
        QTest::newRow("500 with the server's message") << 500 << QByteArray(R"({"message":"Warehouse offline"})")
                                                       << "Failed to save payment method: Warehouse offline";
        // With no body there is no sentence to add, so the screen's own words stand alone, without
        // a trailing colon.
        QTest::newRow("500 without a body") << 500 << QByteArray() << "Failed to save payment method";
        QTest::newRow("network failure") << 0 << QByteArray() << "Failed to save payment method: The Granivo server cannot be reached. Check your connection and try again.";
        // A message that reads like a database error is held back, so the user sees only the
        // general sentence, unlike the "Warehouse offline" row with the same status.
        QTest::newRow("developer's text") << 500 << QByteArray(R"({"message":"SQLSTATE[HY000]: General error"})")
                                          << "Failed to save payment method";
    }
    void refusedSave() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        PaymentsFixture f;
        // Status 0 stands for no HTTP answer at all: the server drops the connection instead of
        // sending a reply.
        f.api.server.on("POST", api("/payment-methods/sepa"),
                        status ? Reply::raw(status, body, "application/json") : Reply::dropConnection());
        auto s = openAddMethod(f);
        fill(*s->state, {"sepa", {"DE89370400440532013000", "Mia", ""}});
        click(s->state->saveButton());
        // Waits for the request first and for isSaving to clear second, so the banner is read only
        // after the attempt has ended.
        QVERIFY(QTest::qWaitFor([&] { return f.requests("POST", "/payment-methods/sepa") == 1; }, 5000));
        QTRY_VERIFY(!s->state->isSaving);
        QTEST(f.banner(), "banner");
        QCOMPARE(f.bannerType(), std::optional<NotificationType>(NotificationType::error));
        QVERIFY(!*s->closed);
        QCOMPARE(s->saved, 0);
        // The text is the IBAN as filled in, so the user can correct it and tap again without
        // retyping.
        QCOMPARE(s->state->ibanController->text(), QStringLiteral("DE89370400440532013000"));
    }

    // The form is valid, so the save gets past the checks and stops at the missing login, before
    // any request leaves. One digit is enough for the account number.
    void signedOut() {
        PaymentsFixture f(false);
        auto s = openAddMethod(f);
        fill(*s->state, {"ach", {"123456789", "1", "Mia"}});
        click(s->state->saveButton());
        QTRY_COMPARE(f.banner(), QStringLiteral("Failed to save payment method: Please login first"));
        QCOMPARE(f.api.server.requestCount(), 0);
    }

    void secondTapWhileSaving() {
        PaymentsFixture f;
        // The 300 ms delay keeps the first request open while the second tap arrives; with an
        // instant answer the sheet could already be closing.
        f.api.server.on("POST", api("/payment-methods/ach"), Reply::json(200, obj({{"success", true}})).delayed(300));
        auto s = openAddMethod(f);
        fill(*s->state, {"ach", {"123456789", "1", "Mia"}});
        click(s->state->saveButton());
        // isSaving is set within the tap itself, before the event loop runs again, which is what
        // lets the second tap be turned away.
        QVERIFY(s->state->isSaving);
        click(s->state->saveButton());
        QTRY_VERIFY(*s->closed);
        QCOMPARE(f.requests("POST", "/payment-methods/ach"), 1);
        QCOMPARE(s->saved, 1);
    }

    // The fields run their chains as the user types.
    void typing() {
        PaymentsFixture f;
        auto s = openAddMethod(f);
        // Keys are sent to the real line edit, not set on the controller, so the formatting runs
        // after each keystroke and the caret can be checked.
        QLineEdit* number = s->state->fieldOf(s->state->cardNumberController)->lineEdit();
        QTest::keyClicks(number, "12345678");
        // Two digits typed after "12": both stay where they were typed, the caret after them.
        number->setCursorPosition(2);
        // The digits become 1290345678 and are grouped anew as "1290 3456 78". The caret at 4
        // stands right after the typed 0, in front of the new space.
        QTest::keyClicks(number, "90");
        QCOMPARE(s->state->cardNumberController->text(), QStringLiteral("1290 3456 78"));
        QCOMPARE(number->cursorPosition(), 4);
        number->selectAll();
        QTest::keyClick(number, Qt::Key_Backspace);
        QCOMPARE(s->state->cardNumberController->text(), QString());
        // Seventeen digits are typed, but the field stops at sixteen, so the final 9 is dropped.
        QTest::keyClicks(number, "41111111111111119");
        QCOMPARE(s->state->cardNumberController->text(), QStringLiteral("4111 1111 1111 1111"));
        QLineEdit* expiry = s->state->fieldOf(s->state->expiryController)->lineEdit();
        // The slash is put in by the field after the second digit; the user types digits only.
        QTest::keyClicks(expiry, "123");
        QCOMPARE(s->state->expiryController->text(), QStringLiteral("12/3"));
        QVERIFY(s->state->fieldOf(s->state->cvvController)->isObscured());
        s->state->selectType("sepa");
        QLineEdit* iban = s->state->fieldOf(s->state->ibanController)->lineEdit();
        // Letters are raised to upper case, the hyphen is dropped and the rest is grouped in
        // fours.
        QTest::keyClicks(iban, "de89-3704");
        QCOMPARE(s->state->ibanController->text(), QStringLiteral("DE89 3704"));
    }

    void cardPreview() {
        AddPaymentMethodSheetState sheet({});
        // Asks for the preview on each call instead of keeping a pointer, so every check reads the
        // widget that is current after the last change.
        auto art = [&] { return qobject_cast<payart::CreditCardWidget*>(sheet.preview()); };
        QVERIFY(art());
        QCOMPARE(payart::CreditCardWidget::brandLabel(art()->brand()), QStringLiteral("CARD"));
        QCOMPARE(art()->last4(), QStringLiteral("••••"));
        // Nothing typed: the field's own hint, never a made-up month.
        QCOMPARE(art()->expiryText(), QStringLiteral("MM/YY"));
        QVERIFY(art()->cardholderName().isEmpty());
        sheet.cardNumberController->setText("4242");
        QCOMPARE(payart::CreditCardWidget::brandLabel(art()->brand()), QStringLiteral("VISA"));
        QCOMPARE(art()->last4(), QStringLiteral("4242"));
        // Missing digits are filled with dots one by one: "12/3" shows as "12/3•", and a lone "1"
        // as "1•/••". The holder's surrounding blanks are trimmed.
        sheet.expiryController->setText("12/3");
        sheet.cardholderController->setText("  Mia  ");
        QCOMPARE(art()->expiryText(), QStringLiteral("12/3•"));
        sheet.expiryController->setText("1");
        QCOMPARE(art()->expiryText(), QStringLiteral("1•/••"));
        QCOMPARE(art()->cardholderName(), QStringLiteral("Mia"));
    }

    // The first digit alone separates these rows: 4, 5 or 2, 3 and 6 each lead to a brand, while
    // any other start or an empty number falls back to "card".
    void brands_data() {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("brand");
        QTest::newRow("4") << "4111" << "visa";
        QTest::newRow("5") << "5500" << "mastercard";
        QTest::newRow("2") << "2221" << "mastercard";
        QTest::newRow("3") << "3782" << "amex";
        QTest::newRow("6") << "6011" << "discover";
        QTest::newRow("other") << "9999" << "card";
        QTest::newRow("empty") << "" << "card";
    }
    void brands() {
        QFETCH(QString, number);
        QTEST(AddPaymentMethodSheetState::detectBrand(number), "brand");
    }

    void bankPreviews() {
        AddPaymentMethodSheetState sheet({});
        sheet.selectType("sepa");
        // Three characters are too few for a last four, so the preview shows dots instead of a
        // shortened ending.
        sheet.ibanController->setText("DE8");
        auto* sepa = qobject_cast<payart::BankAccountWidget*>(sheet.preview());
        QVERIFY(sepa);
        QCOMPARE(sepa->last4(), QStringLiteral("••••"));
        QCOMPARE(sepa->holderText(), QStringLiteral("ACCOUNT HOLDER"));
        // ACH and wire share their inputs: the routing digits become the SWIFT/BIC text.
        sheet.selectType("ach");
        sheet.routingController->setText("123456789");
        // The blanks are trimmed before the last four characters are taken; otherwise the trailing
        // one would give "789 ".
        sheet.accountNumberController->setText(" 000123456789 ");
        auto* ach = qobject_cast<payart::BankAccountWidget*>(sheet.preview());
        QCOMPARE(ach->type(), QStringLiteral("ach"));
        QCOMPARE(ach->last4(), QStringLiteral("6789"));
        QCOMPARE(ach->routingNumber(), std::optional<QString>("123456789"));
        sheet.selectType("wire");
        // Changing the type does not clear the shared controller, so digits typed for ACH are
        // still there in the wire form.
        QCOMPARE(sheet.fieldOf(sheet.routingController)->text(), QStringLiteral("123456789"));
        // The wire preview shows the code in upper case, the same form in which a save sends it.
        sheet.routingController->setText("chasus33");
        auto* wire = qobject_cast<payart::BankAccountWidget*>(sheet.preview());
        QCOMPARE(wire->routingNumber(), std::optional<QString>("CHASUS33"));
        // An emptied field hides the routing line altogether instead of leaving a blank one.
        sheet.routingController->setText("");
        QVERIFY(!qobject_cast<payart::BankAccountWidget*>(sheet.preview())->showsRouting());
    }

    // Nothing typed into the card or bank fields reaches the log, saved or refused.
    void logHoldsNoCardData() {
        // Declared outside the inner block so that it also records what is logged while the sheets
        // and the fixture are torn down.
        apitest::LogCapture log;
        {
            PaymentsFixture f;
            // The first address answers 404 and the second accepts, so the card is saved through
            // the fallback. The sheet closing below shows that both were tried, and the log covers
            // both.
            f.api.server.on("POST", api("/stripe/payment-methods"), Reply::json(404, obj({{"success", false}})));
            f.api.server.on("POST", api("/payment-methods/card"), Reply::json(200, obj({{"success", true}})));
            f.api.server.on("POST", api("/payment-methods/sepa"), Reply::json(400, obj({{"success", false}, {"message", "no"}})));
            auto s = openAddMethod(f);
            // 7391 serves as the CVV because it appears in none of the other numbers, so finding
            // it in the log could only mean that the CVV was written there.
            fill(*s->state, {"card", {"3782 8224 6310 005", "11/29", "7391", "Mia"}});   // an Amex: a four-digit CVV
            click(s->state->saveButton());
            QTRY_VERIFY(*s->closed);
            // A second sheet is opened because the first one closed on success. The refused SEPA
            // save leaves this one open, so the ACH attempt can reuse it.
            auto t = openAddMethod(f);
            fill(*t->state, {"sepa", {"DE89 3704 0044 0532 0130 00", "Mia", ""}});
            click(t->state->saveButton());
            QVERIFY(QTest::qWaitFor([&] { return f.requests("POST", "/payment-methods/sepa") == 1; }, 5000));
            QTRY_VERIFY(!t->state->isSaving);
            t->state->selectType("ach");
            fill(*t->state, {"ach", {"021000021", "99887766554433", "Mia"}});
            click(t->state->saveButton());
            QVERIFY(QTest::qWaitFor([&] { return f.requests("POST", "/payment-methods/ach") == 1; }, 5000));
            QTRY_VERIFY(!t->state->isSaving);
        }
        // Shows that the capture works and a save was logged; without this an empty log would pass
        // the check below.
        QVERIFY(log.joined().contains("Saving payment method: type=card"));
        // Numbers are searched for both bare and in their grouped form, since a line could carry
        // the text as typed or as sent.
        log.verifyNoSecret({"378282246310005", "3782 8224", "7391", "11/29", "DE89370400440532013000", "DE89 3704",
                            "99887766554433", "021000021", "tok-secret-123"});
    }
};

QTEST_MAIN(TestPaymentsAddMethod)
#include "tst_payments_add_method.moc"
