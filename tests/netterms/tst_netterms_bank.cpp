// The bank-transfer sheets of the checkout and their orders against a fake backend: the texts of
// each rail, what the virtual account is asked for, validation outcomes, the order bodies, a line
// without an address, the success sheet and a log free of account numbers.

#include <QClipboard>
#include <QScopeGuard>
#include <QPointer>
#include <QGuiApplication>
#include <QTest>

#include "bank_transfer/bank_transfer_views.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "netterms_test_support.h"

using namespace nettest;
using bank_transfer::Rail;

// Makes Rail known to Qt's meta-type system, so that the data tables can hold it in a column and
// QFETCH can read it back. The macro specialises a Qt template and therefore has to stay at global
// scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(bank_transfer::Rail)

namespace {

// Opens the sheet through the checkout's own entry point for the rail, then waits for the widget
// to appear. A value other than Ach or Wire falls through to SEPA, so a new rail needs its own
// branch here. The result may be null. The check is left to the callers, because a QVERIFY in a
// helper would return from the helper and not from the test.
BankTransferSheet* openBankSheet(NetFixture& f, CheckoutModalState* c, Rail rail) {
    if (rail == Rail::Ach)
        c->showAchPaymentSheet();
    else if (rail == Rail::Wire)
        c->showWirePaymentSheet();
    else
        c->showSepaPaymentSheet();
    return f.waitFor<BankTransferSheet>();
}

// Collects the texts of the labels below root in the order findChildren gives them; root itself is
// not among them. Both label classes have to be asked for, as a text may sit in either.
QStringList visibleTexts(QWidget* root) {
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // isVisibleTo asks whether the widget would show if root did, so parts hidden inside the
        // sheet are left out while the answer does not depend on root being on screen itself.
        if (!w->isVisibleTo(root))
            continue;
        if (auto* l = qobject_cast<QLabel*>(w))
            out << l->text();
        else if (auto* e = qobject_cast<toolkit::ElidedLabel*>(w))
            out << e->text();
    }
    return out;
}

// Sets the text on the controller instead of sending key events, which replaces whatever the field
// held; an empty text therefore clears it.
void typeHolder(BankTransferSheet* s, const QString& text) { s->holderNameController->setText(text); }

}  // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot once for each row
// of the slot with the same name plus _data. Tests build their own NetFixture as a local, so
// backend replies and the window are not carried from one row to the next. What does outlive a row
// is process-wide: the theme, the current locale and the clipboard. The usual path is to open a
// checkout, open a rail's sheet, click once to validate, click again to confirm, and then read the
// banner, the success sheet and the recorded order bodies.
class TstNetTermsBank : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function and each data row, so a dark screenshot row that fails before
    // its own reset does not darken the tests after it.
    void init() { NuvexTheme::setAppBrightness(NuvexBrightness::Light); }

    // Entry texts of each rail and the confirm label once validated; the option stays unselected.
    void sheetTexts_data() {
        // The header column is written in capitals because the test upper-cases the sheet's texts
        // before it searches them. For ACH the subtitle and the processing text are the same
        // sentence; the other two rails explain the processing at more length.
        QTest::addColumn<Rail>("rail");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("processing");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("confirm");
        QTest::newRow("ach") << Rail::Ach << "ACH Direct Debit" << "1-3 business days processing" << "1-3 business days processing"
                             << "ACCOUNT HOLDER" << "Confirm Transfer";
        QTest::newRow("wire") << Rail::Wire << "Wire Transfer" << "Same or next business day"
                              << "Wire transfers are processed the same or next business day. Ideal for large domestic and "
                                 "international payments."
                              << "ACCOUNT HOLDER NAME" << "Confirm Wire Transfer";
        QTest::newRow("sepa") << Rail::Sepa << "SEPA Direct Debit" << "1-3 business days processing"
                              << "SEPA Direct Debit transfers are processed within 1-3 business days. Your order will be confirmed "
                                 "once payment is received."
                              << "ACCOUNT HOLDER NAME" << "Confirm SEPA Transfer";
    }
    // Checks the sheet in both of its states: the entry texts first, then, after one click, the
    // instructions with the account's numbers. The main button is the same widget throughout and
    // changes its label from validating to confirming.
    void sheetTexts() {
        QFETCH(Rail, rail);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, processing);
        QFETCH(QString, header);
        QFETCH(QString, confirm);
        NetFixture f;
        // One reply carries the routing number, the account number and the IBAN, so the same setup
        // serves the three rails and each sheet picks the fields it needs.
        f.serveVirtualAccount(obj({{"success", true}, {"routing_number", kRouting}, {"account_number", kAccount}, {"iban", kIban}}));
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5));
        QVERIFY(c);
        // Has to be read before the sheet opens, since the comparison below shows that opening a
        // sheet leaves the chosen payment method alone.
        const QString before = c->selectedPaymentMethod;
        BankTransferSheet* s = openBankSheet(f, c, rail);
        QVERIFY(s);
        QCOMPARE(c->selectedPaymentMethod, before);
        QCOMPARE(labelText(s, "bankTransferTitle"), title);
        QCOMPARE(labelText(s, "bankTransferSubtitle"), subtitle);
        QCOMPARE(labelText(s, "bankTransferProcessing"), processing);
        const QStringList texts = visibleTexts(s);
        // The texts are joined and upper-cased first, so the check does not depend on which label
        // holds the header or on how it is capitalised. On failure the joined texts are printed.
        QVERIFY2(texts.join('|').toUpper().contains(header), qPrintable(texts.join('|')));
        QCOMPARE(s->mainButton()->params().label, QStringLiteral("Validate Account"));
        click(s->mainButton());
        // The account arrives as a network reply, so the flag turns true some time after the
        // click. qWaitFor keeps the event loop running meanwhile and gives up after five seconds.
        QVERIFY(QTest::qWaitFor([&] { return s->isAccountValidated; }, 5000));
        QCOMPARE(s->mainButton()->params().label, confirm);
        QVERIFY(s->findChild<QWidget*>("transferInstructions"));
        // SEPA shows an IBAN and the US rails show a routing and an account number, in labels with
        // different object names, so the lookup has to follow the rail.
        if (rail == Rail::Sepa) {
            QCOMPARE(labelText(s, "transferIban"), kIban);
        } else {
            QCOMPARE(labelText(s, "transferRoutingNumber"), kRouting);
            QCOMPARE(labelText(s, "transferAccountNumber"), kAccount);
        }
        // The buyer's own account is never collected.
        if (rail == Rail::Ach)
            QVERIFY(visibleTexts(s).contains(QStringLiteral("Not Available")));
    }

    // What the account is asked for: the holder, the e-mail, the payment type and the country.
    void accountRequest_data() {
        // The column typed is what the test puts into the holder field, name is what the request
        // must carry and fieldAfter is what the field shows afterwards. They differ where blanks
        // are trimmed or an empty field is filled in. An empty user map stands for a checkout
        // without a session user.
        QTest::addColumn<Rail>("rail");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QVariantMap>("user");
        QTest::addColumn<bool>("withAddress");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("fieldAfter");
        // The macro expands to a string literal, so the expected addresses follow the configured
        // domain and need no change here when it does.
        const QString domain = QStringLiteral(GRANIVO_PLACEHOLDER_MAIL_DOMAIN);
        // Blanks around the name are cut for the request but stay in the field: "  Ann Lee " is
        // sent as "Ann Lee" and still shown as typed. The user's own e-mail wins over one built
        // from the name.
        QTest::newRow("ach typed with blanks") << Rail::Ach << "  Ann Lee " << obj({{"email", "ann@x.example"}}) << true << "Ann Lee"
                                               << "ann@x.example" << "ach" << "US" << "  Ann Lee ";
        // With nothing typed, first and last name are joined and also written into the field.
        // Without an e-mail, one is built from the name in lower case with a dot for the space:
        // "Mia Farmer" gives mia.farmer at the placeholder domain.
        QTest::newRow("ach names fill the field") << Rail::Ach << "" << obj({{"firstname", "Mia"}, {"lastname", "Farmer"}}) << true
                                                  << "Mia Farmer" << "mia.farmer@" + domain << "ach" << "US" << "Mia Farmer";
        // Wire passes on the country as the address spells it, here "USA". The ACH rows above are
        // served the same default addresses and still expect "US".
        QTest::newRow("wire country of the address") << Rail::Wire << "Ann" << QVariantMap() << true << "Ann" << "ann@" + domain
                                                      << "wire" << "USA" << "Ann";
        // Neither a typed name, a user nor an address is there, so the general customer name is
        // used, and the e-mail is derived from it by the same rule. The country falls back to
        // "US".
        QTest::newRow("wire without address") << Rail::Wire << "" << QVariantMap() << false << "Granivo Customer"
                                              << "granivo.customer@" + domain << "wire" << "US" << "Granivo Customer";
        // The fallback country depends on the rail: without an address SEPA asks for "DE", where
        // wire in the row above asks for "US".
        QTest::newRow("sepa without address") << Rail::Sepa << "Ann" << QVariantMap() << false << "Ann" << "ann@" + domain << "sepa"
                                              << "DE" << "Ann";
    }
    void accountRequest() {
        QFETCH(Rail, rail);
        QFETCH(QString, typed);
        QFETCH(QVariantMap, user);
        QFETCH(bool, withAddress);
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, type);
        QFETCH(QString, country);
        QFETCH(QString, fieldAfter);
        NetFixture f;
        f.serveVirtualAccount(obj({{"success", true}, {"routing_number", kRouting}, {"account_number", kAccount}, {"iban", kIban}}));
        // Set up before the checkout opens, so that it finds an empty address list from the start.
        if (!withAddress)
            f.serveAddresses({});
        // An empty map becomes nullopt, which means no user at all; reading it would instead give
        // a user whose fields are blank, which is a different case.
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5, "en",
                                                user.isEmpty() ? std::nullopt : std::optional(signin::SessionUser::read(user))));
        QVERIFY(c);
        BankTransferSheet* s = openBankSheet(f, c, rail);
        QVERIFY(s);
        // Done after the sheet is open, so a row with an empty text also clears any name the sheet
        // may have filled in by itself.
        typeHolder(s, typed);
        click(s->mainButton());
        QVERIFY(QTest::qWaitFor([&] { return s->isAccountValidated; }, 5000));
        const QList<Request> sent = f.bodiesOf("POST", "/stripe/generate-virtual-account");
        // One click must lead to exactly one request. The check also guards the access to sent[0]
        // below, because QCOMPARE leaves the test when it fails.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].header("Authorization"), QByteArray("Bearer tok-secret-123"));
        const QVariantMap body = sent[0].jsonObject();
        QCOMPARE(body.value("business_name").toString(), name);
        QCOMPARE(body.value("business_email").toString(), email);
        QCOMPARE(body.value("payment_type").toString(), type);
        QCOMPARE(body.value("country").toString(), country);
        // Read after validation, as this is when an empty field has received the name that was
        // sent.
        QCOMPARE(s->holderNameController->text(), fieldAfter);
    }

    // Replies that give no usable account: one sentence in the user's language (the server's
    // reason where it gave one, never the client's stand-ins or a status), back to entry.
    void validationFailures_data() {
        // The rows vary the rail, the HTTP status and the body. A success status is not enough,
        // and neither is "success": true: the numbers the rail needs must be there and not empty.
        QTest::addColumn<Rail>("rail");
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("banner");
        const QString notCreated = QStringLiteral("The account for this transfer could not be created. Please try again.");
        // An empty account number counts as a missing one, even though the routing number is
        // present and the reply claims success.
        QTest::newRow("ach empty account number")
            << Rail::Ach << 200 << obj({{"success", true}, {"routing_number", kRouting}, {"account_number", ""}}) << "en"
            << notCreated;
        QTest::newRow("wire no numbers") << Rail::Wire << 200 << obj({{"success", true}}) << "en" << notCreated;
        // SEPA needs the IBAN. An account number in the reply does not take its place, and the
        // status 201 makes no difference.
        QTest::newRow("sepa no iban") << Rail::Sepa << 201 << obj({{"success", true}, {"account_number", kAccount}}) << "en"
                                      << notCreated;
        QTest::newRow("sepa no iban, in German") << Rail::Sepa << 201 << obj({{"success", true}}) << "de"
                                                 << "Das Konto für diese Überweisung konnte nicht erstellt werden. Bitte "
                                                    "versuchen Sie es erneut.";
        // The server's "error" text is appended to a sentence of the client. The row below has the
        // same status without a text and gets the general sentence.
        QTest::newRow("refused with the server's reason") << Rail::Ach << 500 << obj({{"error", "Stripe is down"}}) << "en"
                                                          << "Could not create the account for this transfer: Stripe is down";
        QTest::newRow("refused without a reason") << Rail::Sepa << 500 << QVariantMap() << "en" << notCreated;
        // Here the HTTP status is fine and the body itself says that no account was made; without
        // a reason this reads like any other failure.
        QTest::newRow("not created without a reason") << Rail::Wire << 200 << obj({{"success", false}}) << "en" << notCreated;
    }
    void validationFailures() {
        QFETCH(Rail, rail);
        QFETCH(int, status);
        QFETCH(QVariantMap, reply);
        QFETCH(QString, language);
        QFETCH(QString, banner);
        // The locale is process-wide and decides the language of the texts, so it is set before
        // the checkout and its sheet are built.
        AppLocalizations::setCurrentLocale(QLocale(language));
        // A failing check returns from the test early. The guard restores English on that path
        // too, since the tests that follow compare English texts.
        const auto english = qScopeGuard([] { AppLocalizations::setCurrentLocale(QLocale(QLocale::English)); });
        NetFixture f;
        f.serveVirtualAccount(reply, status);
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5));
        QVERIFY(c);
        BankTransferSheet* s = openBankSheet(f, c, rail);
        QVERIFY(s);
        typeHolder(s, "Ann");
        click(s->mainButton());
        // The banner marks the end of the attempt; the state of the sheet is checked after it so
        // that a request still under way is not mistaken for the final state.
        QVERIFY(f.waitForBanner());
        QCOMPARE(f.banner(), banner);
        QVERIFY(!s->isAccountValidated);
        QVERIFY(!s->isGeneratingAccount);
        QCOMPARE(s->holderNameController->text(), QStringLiteral("Ann"));
        // The expected label comes from the localizations of the row's language, so the German row
        // is covered without a second text column.
        QCOMPARE(s->mainButton()->params().label, AppLocalizations(AppLocale(language)).validateAccount());
        // A handler must be set again, otherwise the buyer could not press the button for another
        // try. The typed name has been kept for the same purpose.
        QVERIFY(s->mainButton()->params().onPressed);
    }

    // Confirming an ACH transfer: the sheet closes, one waiting order per line priced afresh, no
    // order notification, the success sheet with the ids, the checkout closes and says so. The
    // delivery service's shipping is an estimate charged once a driver is chosen; the seller's own
    // shipping is paid with the goods.
    void achOrders() {
        NetFixture f;
        // The product now has a variant at 7 while the cart line says 6, which shows that the
        // order takes the fresh price. The shipping costs are a string holding JSON, not a nested
        // object.
        f.serveProduct(1, obj({{"variants", QVariantList{obj({{"price", 7}})}}, {"shippingCosts", R"({"movanta": 5})"}}));
        // The rate for "standard" is itself text inside that JSON, so both the outer string and
        // the inner number have to be parsed.
        f.serveProduct(2, obj({{"shippingCosts", R"({"movanta": 9, "standard": "1.5"})"}}));
        f.enqueueOrders({"901", "902"});
        // The second quantity is text with a decimal comma and counts as 2.5. The subtotal of 28
        // is made of the cart's own prices: 3 × 6 + 2.5 × 4.
        CheckoutModalState* c = f.open(f.params({line(1, 3, 6, "Spelt", 0), line(2, "2,5", 4, "Honey")}, 28));
        // Closing may delete the checkout. The QPointer then turns null, so the last check can ask
        // about it without touching a dead object.
        QPointer<CheckoutModalState> closedCheck(c);
        QVERIFY(c);
        // The keys are line positions from zero, so this changes the second line. The first keeps
        // its choice, which its order body below reports as "movanta".
        c->selectedShippingTypes[1] = QStringLiteral("standard");
        BankTransferSheet* s = openBankSheet(f, c, Rail::Ach);
        QVERIFY(s);
        typeHolder(s, " Ann Lee ");
        click(s->mainButton());
        QVERIFY(QTest::qWaitFor([&] { return s->isAccountValidated; }, 5000));
        // The second click on the same button confirms. It must not come before validation has
        // finished, because until then the button does not stand for confirming.
        click(s->mainButton());
        QWidget* success = f.waitFor<QWidget>("transferSuccessDialog");
        QVERIFY(success);
        QVERIFY(QTest::qWaitFor([&] { return f.spy->orderComplete == 1; }, 5000));
        // The sheet may be deleted already or merely hidden; either counts as closed.
        QVERIFY(!f.window->findChild<BankTransferSheet*>() || !f.window->findChild<BankTransferSheet*>()->isVisible());

        const QList<QVariantMap> bodies = f.orderBodies();
        QCOMPARE(bodies.size(), 2);
        // The due time is compared down to the millisecond, which can only match while the time
        // the order code sees is held fixed.
        const QString due = QStringLiteral("2026-03-04T10:15:30.125");
        const QVariantMap a = bodies[0];
        QCOMPARE(a.value("status").toString(), QStringLiteral("waiting"));
        QCOMPARE(a.value("payment_method_type").toString(), QStringLiteral("ach"));
        QCOMPARE(a.value("subtotal").toDouble(), 21.0);      // the variant's 7 × 3
        QCOMPARE(a.value("shipping_cost").toDouble(), 0.0);   // the driver's price comes later
        QCOMPARE(a.value("totalAmount").toDouble(), 21.0);
        // The seller is credited with the full total and the commission is zero, so the two
        // amounts add up to totalAmount.
        QCOMPARE(a.value("seller_amount").toDouble(), 21.0);
        QCOMPARE(a.value("platform_commission").toDouble(), 0.0);
        QCOMPARE(a.value("shipping_type").toString(), QStringLiteral("movanta"));
        QCOMPARE(a.value("payment_due_date").toString(), due);
        // The key itself must be absent; an empty value would not do. The order says that it is
        // waiting through "status" alone.
        QVERIFY(!a.contains("payment_status"));
        const QVariantMap item = a.value("items").toList().value(0).toMap();
        QCOMPARE(item.value("price").toDouble(), 7.0);
        QCOMPARE(item.value("quantity").toDouble(), 3.0);
        QCOMPARE(item.value("seller").toString(), QStringLiteral("joe"));
        // The whole map is compared, so an additional key fails as well as a wrong value. The
        // customer's numbers are sent as empty strings, and the holder typed as " Ann Lee "
        // arrives trimmed.
        QCOMPARE(a.value("ach_details").toMap(),
                 obj({{"virtual_account_number", kAccount}, {"virtual_routing_number", kRouting}, {"account_holder", "Ann Lee"},
                      {"customer_account_number", ""}, {"customer_routing_number", ""}, {"transfer_due_date", due}}));
        const QVariantMap b = bodies[1];
        QCOMPARE(b.value("subtotal").toDouble(), 10.0);       // 4 × 2.5
        QCOMPARE(b.value("shipping_cost").toDouble(), 3.75);  // a rate given as text, times 2.5
        QCOMPARE(b.value("shipping_type").toString(), QStringLiteral("standard"));
        QCOMPARE(f.requests("POST", "/notifications/order-success"), 0);

        // Ids are listed in the order of the cart lines. The extra parentheses keep the macro from
        // splitting its arguments at the comma inside the braces.
        QCOMPARE(labelTexts(success, "transferSuccessId"), (QStringList{"• 901", "• 902"}));
        QCOMPARE(labelText(success, "transferSuccessIdsTitle"), QStringLiteral("Order IDs (2):"));
        // Checkout subtotal 28 plus the seller's shipping 3.75, written with two decimals and no grouping.
        QVERIFY(f.waitForBanner("2 orders created! Please transfer $31.75 via ACH within 48 hours."));
        // A closed checkout is gone once its orders are made.
        QVERIFY(!closedCheck || !closedCheck->isShown());
    }

    // Wire and SEPA bodies: their details key and the due date only for SEPA.
    void railBodies_data() {
        // The details column is the full expected map and bannerEnd is the part of the banner that
        // differs between the rails. Wire's details hold no due date, matching its false in
        // hasDue.
        QTest::addColumn<Rail>("rail");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("detailsKey");
        QTest::addColumn<QVariantMap>("details");
        QTest::addColumn<bool>("hasDue");
        QTest::addColumn<QString>("bannerEnd");
        const QString due = QStringLiteral("2026-03-04T10:15:30.125");
        QTest::newRow("wire") << Rail::Wire << "wire" << "wire_details"
                              << obj({{"virtual_routing_number", kRouting}, {"virtual_account_number", kAccount},
                                      {"account_holder", "Ann"}, {"customer_routing_number", ""}, {"customer_account_number", ""}})
                              << false << " via wire to complete payment.";
        QTest::newRow("sepa") << Rail::Sepa << "sepa" << "sepa_details"
                              << obj({{"virtual_iban", kIban}, {"account_holder", "Ann"}, {"customer_iban", ""},
                                      {"transfer_due_date", due}})
                              << true << " within 48 hours. Status changes to paid only after transfer confirmation.";
    }
    void railBodies() {
        QFETCH(Rail, rail);
        QFETCH(QString, method);
        QFETCH(QString, detailsKey);
        QFETCH(QVariantMap, details);
        QFETCH(bool, hasDue);
        QFETCH(QString, bannerEnd);
        NetFixture f;
        f.serveVirtualAccount(obj({{"success", true}, {"routing_number", kRouting}, {"account_number", kAccount}, {"iban", kIban}}));
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5));
        QVERIFY(c);
        BankTransferSheet* s = openBankSheet(f, c, rail);
        QVERIFY(s);
        typeHolder(s, "Ann");
        click(s->mainButton());
        QVERIFY(QTest::qWaitFor([&] { return s->isAccountValidated; }, 5000));
        click(s->mainButton());
        // SEPA is asked for in dollars here too, because the served account names neither a
        // currency nor a rate. The amount is the single line's 1 × 5.
        QVERIFY(f.waitForBanner("1 order created! Please transfer $5.00"));
        QVERIFY(f.banner().endsWith(bannerEnd));
        // value(0) gives an empty map when no order was recorded, so the checks below fail with a
        // message instead of reading past the end of the list.
        const QVariantMap body = f.orderBodies().value(0);
        QCOMPARE(body.value("payment_method_type").toString(), method);
        QCOMPARE(body.value(detailsKey).toMap(), details);
        QCOMPARE(body.contains("payment_due_date"), hasDue);
        // Counting the keys catches fields that no other check names. The due date is the one
        // additional key, hence 13 with it and 12 without; adding a field to the order body means
        // changing both numbers.
        QCOMPARE(body.size(), hasDue ? 13 : 12);
    }

    // A SEPA transfer is made in euros: the account's rate turns the invoice's dollars into the
    // euros asked for, on the account sheet, the success sheet and the banner, with the dollars
    // beside them. An account without a usable rate, and the US rails, ask for the dollars.
    void transferAmountCurrency_data() {
        QTest::addColumn<Rail>("rail");
        QTest::addColumn<QVariantMap>("account");
        QTest::addColumn<QString>("numberFormat");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("bannerStart");
        const QVariantMap sepa = obj({{"success", true}, {"iban", kIban}});
        // The map is taken by value, so each call extends a copy and the base account stays
        // without currency and rate for the row that needs it so.
        const auto with = [](QVariantMap m, const QVariant& currency, const QVariant& rate) {
            m.insert("currency", currency);
            m.insert("exchange_rate", rate);
            return m;
        };
        // 1234 × 0.85 = 1048.90. The sheets group the thousands while the banner writes the plain
        // number, so the two expected texts differ. The currency code is accepted in lower case.
        QTest::newRow("sepa at the account's rate") << Rail::Sepa << with(sepa, "eur", 0.85) << "en" << "€1,048.90 (invoice $1,234.00)"
                                                    << "1 order created! Please transfer €1048.90 ";
        // The rate may also come as text and the code in capitals. German separators apply to the
        // sheets, whereas the banner keeps its decimal point.
        QTest::newRow("sepa, German separators") << Rail::Sepa << with(sepa, "EUR", "0.85") << "de" << "€1.048,90 (invoice $1.234,00)"
                                                 << "1 order created! Please transfer €1048.90 ";
        QTest::newRow("sepa without a rate") << Rail::Sepa << sepa << "en" << "$1,234.00" << "1 order created! Please transfer $1234.00 ";
        QTest::newRow("sepa, rate not a number") << Rail::Sepa << with(sepa, "eur", "soon") << "en" << "$1,234.00"
                                                 << "1 order created! Please transfer $1234.00 ";
        // A rate counts only if it belongs to euros. With 0.8 for another currency the amount
        // stays in dollars rather than being converted with the wrong rate.
        QTest::newRow("sepa, rate of another currency") << Rail::Sepa << with(sepa, "chf", 0.8) << "en" << "$1,234.00"
                                                        << "1 order created! Please transfer $1234.00 ";
        // The account offers the same euro rate as the first row, which shows that the rail
        // decides and not just the presence of a rate.
        QTest::newRow("wire is dollars") << Rail::Wire
                                         << with(obj({{"success", true}, {"routing_number", kRouting}, {"account_number", kAccount}}), "eur", 0.85)
                                         << "en" << "$1,234.00" << "1 order created! Please transfer $1234.00 ";
    }
    void transferAmountCurrency() {
        QFETCH(Rail, rail);
        QFETCH(QVariantMap, account);
        QFETCH(QString, numberFormat);
        QFETCH(QString, shown);
        QFETCH(QString, bannerStart);
        NetFixture f;
        f.serveVirtualAccount(account);
        // The third argument sets only how numbers are written; the sentences stay English in the
        // German row as well.
        CheckoutModalState* c = f.open(f.params({line(1, 1, 1234, "Spelt")}, 1234, numberFormat));
        QVERIFY(c);
        BankTransferSheet* s = openBankSheet(f, c, rail);
        QVERIFY(s);
        typeHolder(s, "Ann");
        click(s->mainButton());
        QVERIFY(QTest::qWaitFor([&] { return s->isAccountValidated; }, 5000));
        QCOMPARE(labelText(s, "transferAmount"), shown);
        click(s->mainButton());
        QWidget* success = f.waitFor<QWidget>("transferSuccessDialog");
        QVERIFY(success);
        // Both sheets name this label alike, so the lookup starts from the success sheet to be
        // sure that its own amount is read.
        QCOMPARE(labelText(success, "transferAmount"), shown);
        QVERIFY(f.waitForBanner());
        // The expected start ends in a blank after the amount, so further digits behind it would
        // not pass. The actual banner is printed on failure.
        QVERIFY2(f.banner().startsWith(bannerStart), qPrintable(f.banner()));
        // The orders stay in the invoice's dollars.
        QCOMPARE(f.orderBodies().value(0).value("totalAmount").toDouble(), 1234.0);
    }

    // The second of three lines has no address: one order, the error names item 2, the cart and
    // the checkout stay.
    void missingAddress() {
        NetFixture f;
        // Three ids are queued although one order is expected. A run that wrongly went on past the
        // gap would therefore succeed and show up in the count of bodies.
        f.enqueueOrders({"901", "902", "903"});
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One"), line(2, 1, 5, "Two"), line(3, 1, 5, "Three")}, 15));
        QVERIFY(c);
        // Position 1 is the second line, since positions count from zero; the message counts from
        // one and calls it item 2.
        c->selectedAddresses[1] = std::nullopt;
        // Calls the order step directly, without sheet or validation. The braces hold the routing
        // number, the account number, the IBAN and the holder in that order; ACH leaves the IBAN
        // empty.
        bank_transfer::createTransferOrders(c, Rail::Ach, {kRouting, kAccount, {}, "Ann"});
        QVERIFY(f.waitForBanner("Error creating ACH order: Missing address for item 2"));
        // The order of the first line had gone out before the gap was met. Lines are handled one
        // after another, so the third is not sent either.
        QCOMPARE(f.orderBodies().size(), 1);
        QVERIFY(c->isShown());
        // The flag must be released after an error, or the checkout would stay busy and the buyer
        // could not confirm again.
        QVERIFY(!c->isProcessing);
        QCOMPARE(f.spy->orderComplete, 0);
        QVERIFY(!f.waitFor<QWidget>("transferSuccessDialog"));
    }

    // A run that stopped half way keeps what it made; the next run creates only the rest, so no
    // line is ordered twice, and a press while a run goes on starts none.
    void runAfterFailureCreatesOnlyTheRest() {
        NetFixture f;
        f.enqueueOrders({"901", "902", "903"});
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One"), line(2, 1, 5, "Two"), line(3, 1, 5, "Three")}, 15));
        QVERIFY(c);
        // Keeps a copy before the entry is cleared, so that the second run can work with the very
        // same address.
        const auto address = c->selectedAddresses.value(1);
        c->selectedAddresses[1] = std::nullopt;
        bank_transfer::createTransferOrders(c, Rail::Ach, {kRouting, kAccount, {}, "Ann"});
        QVERIFY(f.waitForBanner("Error creating ACH order: Missing address for item 2 (1 of 3 orders were created and are kept; confirming again creates only the rest.)"));
        // Only 901 is used up so far, which leaves 902 and 903 in the queue for the second run.
        QCOMPARE(f.orderBodies().size(), 1);
        // Removes the cause of the failure and nothing else. The checkout itself has to remember
        // that the first line is done.
        c->selectedAddresses[1] = address;
        bank_transfer::createTransferOrders(c, Rail::Ach, {kRouting, kAccount, {}, "Ann"});
        // A second press while this run goes on does nothing.
        bank_transfer::createTransferOrders(c, Rail::Ach, {kRouting, kAccount, {}, "Ann"});
        QWidget* success = f.waitFor<QWidget>("transferSuccessDialog");
        QVERIFY(success);
        // One order from the first run, two from the second and none from the third call make
        // three. Repeating the first line would give four.
        QCOMPARE(f.orderBodies().size(), 3);
        // The success sheet lists the ids of both runs in line order, including 901 from the run
        // that had failed.
        QCOMPARE(labelTexts(success, "transferSuccessId"), (QStringList{"• 901", "• 902", "• 903"}));
    }

    // A refused order, a failed reply and a reply without an order id end the run with one clean
    // sentence: the server's where it sent one, else the rail's own; never a success.
    void refusedOrders_data() {
        // Status 0 is this table's own mark for a dropped connection and is never sent as an HTTP
        // status. The other rows are real replies with that status and body.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");   // empty with status 0: the connection drops
        QTest::addColumn<QString>("banner");
        const QByteArray json = "application/json";
        QTest::newRow("refused") << 400 << QByteArray(R"({"success":false,"message":"Out of stock"})")
                                 << "Error creating Wire order: Out of stock";
        QTest::newRow("500 with server message") << 500 << QByteArray(R"({"message":"Warehouse offline"})")
                                                 << "Error creating Wire order: Warehouse offline";
        // Without a message from the server the whole sentence is the rail's own, so the "Error
        // creating Wire order:" prefix disappears too.
        QTest::newRow("500 without body") << 500 << QByteArray()
                                          << "The wire transfer's order could not be created. Please try again.";
        // The reason comes from the client's own localizations here, as no reply arrived that
        // could carry one.
        QTest::newRow("network failure") << 0 << QByteArray()
                                         << "Error creating Wire order: " + AppLocalizations::current().serverCannotBeReached();
        // Success with the id as a JSON number is refused just like a missing id in the next row:
        // the id has to be a string.
        QTest::newRow("numeric id") << 201 << QByteArray(R"({"success":true,"orderId":901})")
                                    << "The wire transfer's order could not be created. Please try again.";
        QTest::newRow("no id") << 201 << QByteArray(R"({"success":true})")
                               << "The wire transfer's order could not be created. Please try again.";
    }
    void refusedOrders() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, banner);
        NetFixture f;
        // Decides the reply to order creation for this row; a null status selects the dropped
        // connection and leaves the body unused.
        f.api.server.on("POST", checkouttest::api("/orders/create"),
                        status == 0 ? Reply::dropConnection() : Reply::raw(status, body, "application/json"));
        // Two lines are needed so that a run which carried on after the first failure would be
        // noticed by the number of bodies.
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One"), line(2, 1, 5, "Two")}, 10));
        QVERIFY(c);
        bank_transfer::createTransferOrders(c, Rail::Wire, {kRouting, kAccount, {}, "Ann"});
        QVERIFY(f.waitForBanner());
        QCOMPARE(f.banner(), banner);
        // One line was asked for; a dropped connection may be tried once more by the network layer.
        QVERIFY(f.orderBodies().size() == 1 || (status == 0 && f.orderBodies().size() == 2));
        QVERIFY(c->isShown());
        QVERIFY(!f.waitFor<QWidget>("transferSuccessDialog"));
        QCOMPARE(f.spy->orderComplete, 0);
    }

    // The success sheet's copy buttons still work after the checkout closed; Done closes only it.
    void successSheet() {
        // Shows the success sheet on its own, without any order having been made, to check that it
        // does not depend on the checkout living on behind it.
        NetFixture f;
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5, "de"));
        QVERIFY(c);
        // The id list is empty and the amount is given in minor units: 123450 stands for 1234.50,
        // shown below with German separators.
        bank_transfer::showOrderSuccessDialog(c, Rail::Sepa, {}, {{}, {}, kIban, "Ann"}, Money::fromMinor(123450));
        QWidget* success = f.waitFor<QWidget>("transferSuccessDialog");
        QVERIFY(success);
        QCOMPARE(labelText(success, "transferSuccessIdsTitle"), QStringLiteral("Order IDs (0):"));
        QVERIFY(labelTexts(success, "transferSuccessId").isEmpty());
        QCOMPARE(labelText(success, "transferAmount"), QStringLiteral("$1.234,50"));
        // Counted while both the checkout and the success sheet are open. One less after closing
        // means that exactly the checkout went and the success sheet stayed.
        const int before = NetFixture::openSheets();
        c->closeCheckout();
        QVERIFY(QTest::qWaitFor([&] { return NetFixture::openSheets() == before - 1; }, 5000));
        auto* copy = success->findChild<QWidget*>("copyButton");
        QVERIFY(copy);
        // The click goes to the button inside the found widget. It happens after the checkout has
        // closed, so the copy action must not rely on it.
        click(copy->findChild<NuvexButton*>());
        QCOMPARE(QGuiApplication::clipboard()->text(), kIban);
        QVERIFY(f.waitForBanner("IBAN copied to clipboard"));
        // Counted afresh, because the number taken earlier still included the checkout.
        const int open = NetFixture::openSheets();
        click(success->findChild<NuvexButton*>("transferSuccessDone"));
        QVERIFY(QTest::qWaitFor([&] { return NetFixture::openSheets() == open - 1; }, 5000));
    }

    // Account numbers, routing numbers and IBANs never reach the log.
    void logScan() {
        // The capture is declared outside the inner block and so outlives the fixture. Lines
        // written while the fixture is torn down are scanned as well.
        apitest::LogCapture log;
        {
            NetFixture f;
            f.serveVirtualAccount(obj({{"success", true}, {"routing_number", kRouting}, {"account_number", kAccount}, {"iban", kIban}}));
            CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5));
            QVERIFY(c);
            // ACH brings the routing and account number into play, SEPA the IBAN. ACH is only
            // validated and then closed, so a single order results, which is what the banner below
            // the loop confirms.
            for (Rail rail : {Rail::Ach, Rail::Sepa}) {
                BankTransferSheet* s = openBankSheet(f, c, rail);
                QVERIFY(s);
                click(s->mainButton());
                QVERIFY(QTest::qWaitFor([&] { return s->isAccountValidated; }, 5000));
                if (rail == Rail::Sepa)
                    click(s->mainButton());
                else
                    NuvexBottomSheet::hide(s);
                // Lets the event loop run for a moment so that closing or confirming can proceed
                // before the next sheet is looked up by its type.
                QTest::qWait(50);
            }
            QVERIFY(f.waitForBanner("1 order created!"));
        }
        // An empty capture would pass the search below without proving anything, so something must
        // have been logged first.
        QVERIFY(!log.lines().isEmpty());
        // The session token is searched for along with the bank numbers, since the account request
        // carries it in its header.
        log.verifyNoSecret({kAccount, kRouting, kIban, QStringLiteral("tok-secret-123")});
    }

    void screenshots_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    // Takes the entry, validated and success states in turn and saves one picture of each per
    // theme, with the theme in the file name so that the rows do not overwrite each other. The
    // pictures are not compared here; the test fails only if a state is not reached.
    void screenshots() {
        QFETCH(bool, dark);
        // Set before the fixture builds its widgets, so that they are created in the row's
        // colours.
        NuvexTheme::setAppBrightness(dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
        const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
        NetFixture f;
        // The price is given as text, and 2 × 12.50 makes the subtotal of 25 that is passed along.
        CheckoutModalState* c = f.open(f.params({line(1, 2, "12.50", "Organic Spelt")}, 25));
        QVERIFY(c);
        BankTransferSheet* s = openBankSheet(f, c, Rail::Ach);
        QVERIFY(s);
        f.saveShot(QStringLiteral("netterms_ach_entry_%1.png").arg(suffix));
        typeHolder(s, "Mia Farmer");
        click(s->mainButton());
        QVERIFY(QTest::qWaitFor([&] { return s->isAccountValidated; }, 5000));
        f.saveShot(QStringLiteral("netterms_ach_validated_%1.png").arg(suffix));
        click(s->mainButton());
        QVERIFY(f.waitFor<QWidget>("transferSuccessDialog"));
        f.saveShot(QStringLiteral("netterms_ach_success_%1.png").arg(suffix));
        NuvexTheme::setAppBrightness(NuvexBrightness::Light);
    }
};

// Generates main with the application object that widgets need. The moc file has to be included
// after it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TstNetTermsBank)
#include "tst_netterms_bank.moc"
