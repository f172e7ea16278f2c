// Net terms in the checkout against a fake backend: the weekly usage, the application sheet's
// figures, form checks and country choice, the review page's states by registry reply, the
// business check's outcomes, the net-terms orders with fee shares, dates and reminders, their
// failures, and pictures of the sheet.

#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include "bank_transfer/bank_transfer_orders.h"
#include "l10n/app_localizations.h"

#include "utils/date_text.h"
#include "net_terms/values/net_terms_values.h"
#include "kit/nuvex_theme.h"
#include "netterms_test_support.h"

using namespace nettest;

namespace {

// Asks the checkout for the sheet of one term and waits until its content state exists. A failure
// here shows up as a null pointer: QVERIFY leaves a function with a bare return, so it can't stand
// in a helper that returns a value, and the tests check the result themselves.
NetPaymentSheetContentState* openSheet(NetFixture& f, CheckoutModalState* c, const QString& type = "payment_30_days") {
    c->showBusinessInfoSheet(type);
    return f.waitFor<NetPaymentSheetContentState>();
}

// Writes straight into the checkout's own text controllers, not into fields of the sheet, so it
// works before a sheet is open and the sheet then finds a complete form. The D-U-N-S number is
// left empty on purpose: the form still passes its checks without it. The phone is a parameter so
// that a test can hand in one that is too short.
void fillBusiness(CheckoutModalState* c, const QString& phone = "+1 (617) 555-0100") {
    c->businessNameController->setText("Acme Foods");
    c->taxIdController->setText("12-3456789");
    c->streetController->setText("Main St");
    c->houseNumberController->setText("5");
    c->postalCodeController->setText("02110");
    c->cityController->setText("Boston");
    c->countryController->setText("United States");
    c->phoneController->setText(phone);
    c->emailController->setText("ap@acme.example");
    c->dunsNumberController->setText("");
}

// A business for the tests that start at the order step: put into the checkout's businessInfo, it
// stands in for the form, the registry request and the business check. Country and D-U-N-S number
// are not set, so no test using it may expect them in a request.
netterms::BusinessInfo approvedBusiness() {
    netterms::BusinessInfo b;
    b.businessName = "Acme";
    b.taxId = "12-3456789";
    b.email = "ap@acme.example";
    b.verificationStatus = "approved";
    return b;
}

}  // namespace

// The tests share no state but the application-wide theme and language, which is why those two are
// put back. A test scripts the replies in a fixture of its own, opens a checkout, and then enters
// the flow at the point it is about: the sheet's pages, submitBusinessInfo for the business check,
// or processPaymentTermsPayment for the orders. Later steps read what earlier ones left on the
// checkout, above all weeklyUsage, the text controllers and businessInfo. Results are read from
// widgets found by object name and from the requests the fake server received.
class TstNetTermsTerms : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and again before each data row. A screenshot row
    // that stops early in dark mode therefore can't change the theme of the next row, and
    // sheetFigures can compare the usage bar with fixed colours.
    void init() { NuvexTheme::setAppBrightness(NuvexBrightness::Light); }

    // The usage load: a number is taken, an unreadable one counts as 0, a reply without success
    // leaves the value (the backend client reports a failed read that way).
    void weeklyUsage_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<double>("usage");
        QTest::newRow("number") << 200 << obj({{"success", true}, {"total_usage", 1200.5}}) << 1200.5;
        QTest::newRow("not a number") << 200 << obj({{"success", true}, {"total_usage", "lots"}}) << 0.0;
        // The reply does carry a figure, 9, but without success it must not be used: the 5 put in
        // before the load stays. The next row reaches the same result through an error status.
        QTest::newRow("no success") << 200 << obj({{"success", false}, {"total_usage", 9.0}}) << 5.0;
        QTest::newRow("server error") << 500 << obj({{"error", "down"}}) << 5.0;
    }
    void weeklyUsage() {
        QFETCH(int, status);
        QFETCH(QVariantMap, reply);
        QFETCH(double, usage);
        NetFixture f;
        // Opening the checkout starts a usage load of its own. A figure that appears in none of
        // the rows shows when that first load is over.
        f.serveUsage(64000);
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5));
        QVERIFY(c);
        QVERIFY(QTest::qWaitFor([&] { return c->weeklyUsage == Money::fromMajor(64000); }, 5000));
        // Replaced after the first load has arrived, so the row's reply can answer only the load
        // started by hand below.
        f.api.server.on("GET", checkouttest::api("/stripe/monthly-payment-terms-usage"), Reply::json(status, reply));
        // A known value set just before the load tells "left alone" (5) apart from "read as zero"
        // (0). Set any earlier, it could be overwritten by the load that opening the checkout
        // began.
        c->weeklyUsage = Money::fromMajor(5);
        apitest::await(c->loadWeeklyUsage());
        QCOMPARE(c->weeklyUsage, Money::fromMajor(usage));
    }

    // The sheet's figures against the weekly limit and the overview they give.
    void sheetFigures_data() {
        QTest::addColumn<double>("usage");
        QTest::addColumn<double>("subtotal");
        QTest::addColumn<bool>("over");
        QTest::addColumn<QString>("fee");
        QTest::addColumn<QString>("available");
        QTest::addColumn<QString>("barColour");
        // The weekly limit behind these rows is 75,000: 75,000 - 60,000 leaves 15,000. The usage
        // is exactly 0.8 of the limit, and the bar still has its normal colour, so the warning
        // colour starts above 0.8 and not at it.
        QTest::newRow("within") << 60000.0 << 1000.0 << false << "" << "$15,000.00 Available" << "#000000";
        // One cent more than the row before: 60,000.01 is past 0.8 of the limit and turns the bar
        // to the warning colour, while the order is still within the limit and bears no fee.
        QTest::newRow("just past 0.8") << 60000.01 << 1000.0 << false << "" << "$14,999.99 Available" << "#f57c00";
        // The usage alone is past the limit, so the whole order of 1,000 bears the 1% fee, 10.00.
        // The amount over the limit is 80,000 - 75,000 = 5,000: the order about to be placed is
        // not counted in it.
        QTest::newRow("over") << 80000.0 << 1000.0 << true << "+$10.00" << "$5,000.00 over the limit" << "#f57c00";
    }
    void sheetFigures() {
        QFETCH(double, usage);
        QFETCH(double, subtotal);
        QFETCH(bool, over);
        QFETCH(QString, fee);
        QFETCH(QString, available);
        QFETCH(QString, barColour);
        NetFixture f;
        f.serveUsage(usage);
        CheckoutModalState* c = f.open(f.params({line(1, 1, subtotal, "One")}, subtotal));
        QVERIFY(c);
        // The sheet takes its figures from the checkout's usage, so it is opened only once the
        // served value has arrived. Opened earlier, it could be built from the value before the
        // load.
        QVERIFY(QTest::qWaitFor([&] { return c->weeklyUsage == Money::fromMajor(usage); }, 5000));
        NetPaymentSheetContentState* s = openSheet(f, c);
        QVERIFY(s);
        QCOMPARE(s->params().isOverLimit, over);
        QCOMPARE(labelText(s->page(0), "netTermsOverLimitFee"), fee);
        QCOMPARE(labelText(s->page(0), "netTermsAvailable"), available);
        // The bar paints itself, so its colour is read from a property and compared by name, which
        // gives the lower-case "#rrggbb" form used in the rows.
        auto* bar = s->page(0)->findChild<QWidget*>("netTermsUsageBar");
        QVERIFY(bar);
        QCOMPARE(bar->property("fillColor").value<QColor>().name(), barColour);
        // The order total on the sheet stays the plain subtotal even in the row over the limit;
        // the fee has a label of its own.
        QCOMPARE(labelText(s->page(0), "netTermsOrderTotal"), c->formatCurrency(Money::fromMajor(subtotal)));
    }

    // An approved business is not asked again: with every detail on file the sheet opens on the
    // review, its saved rail chosen; with one missing it starts from the overview, the rest filled.
    void knownCustomerOpensOnReview_data() {
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QVariant>("rail");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("complete, saved SEPA") << true << QVariant("sepa") << 2 << "sepa";
        QTest::newRow("complete, saved ACH") << true << QVariant("ach") << 2 << "ach";
        // An invalid QVariant means the settlement key is left out of the reply altogether, and
        // the review then opens with no rail chosen.
        QTest::newRow("complete, no saved account") << true << QVariant() << 2 << "";
        // One missing detail is enough to start from the overview, but the saved rail is still
        // taken over, so the buyer doesn't have to choose it again.
        QTest::newRow("no tax id on file") << false << QVariant("sepa") << 0 << "sepa";
    }
    void knownCustomerOpensOnReview() {
        QFETCH(bool, complete);
        QFETCH(QVariant, rail);
        QFETCH(int, page);
        QFETCH(QString, chosen);
        NetFixture f;
        QVariantMap business = obj({{"business_name", "Keller GmbH"}, {"email", "ap@keller.example"}, {"phone", "+49 30 1234567"},
                                    {"street", "Invalidenstraße"}, {"house_number", "12a"}, {"postal_code", "10115"},
                                    {"city", "Berlin"}, {"country", "Germany"}});
        if (complete)
            business.insert("tax_id", "DE814562390");
        QVariantMap status = obj({{"success", true}, {"enabled", true}, {"business", business}});
        if (rail.isValid())
            status.insert("settlement_type", rail);
        f.api.server.on("GET", api("/payment-methods/terms/status"), Reply::json(200, status));
        CheckoutModalState* c = f.open(f.params({line(1, 1, 600, "Spelt")}, 600));
        QVERIFY(c);
        NetPaymentSheetContentState* s = openSheet(f, c);
        QVERIFY(s);
        // The status reply arrives on its own time, so the first filled field is waited for. The
        // checks after it rely on the other fields, the page and the rail being set by then.
        QTRY_COMPARE(c->businessNameController->text(), QStringLiteral("Keller GmbH"));
        QCOMPARE(c->cityController->text(), QStringLiteral("Berlin"));
        QCOMPARE(s->currentPage, page);
        // The flag and the opening page go together: a business counts as known here just when the
        // sheet opened on page 2, the review.
        QCOMPARE(s->knownCustomer, page == 2);
        QCOMPARE(s->settlementType.value_or(QString()), chosen);
        // The remaining checks are about the review page, which the incomplete row does not open
        // on.
        if (page != 2)
            return;
        QWidget* review = s->page(2);
        QVERIFY(review && review->isVisible());
        auto* verify = review->findChild<QWidget*>("netTermsVerifyButton");
        // Enabled straight away, including in the row without a saved rail: a missing choice is
        // reported when the button is pressed, as reviewStates checks, not by greying it out.
        QVERIFY(verify && verify->isVisible() && verify->isEnabled());
        QVERIFY(review->findChild<QWidget*>("netTermsEditLink"));
        QVERIFY(labelTexts(review, "reviewRowValue").contains(QStringLiteral("Keller GmbH")));
    }

    // A 60-day sheet: its title, due date, invoice step, late-fee days and terms line.
    void termTexts_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("title");
        QTest::newRow("net 30") << "payment_30_days" << 30 << "Net 30";
        QTest::newRow("net 60") << "payment_60_days" << 60 << "Net 60";
    }
    void termTexts() {
        QFETCH(QString, type);
        QFETCH(int, days);
        QFETCH(QString, title);
        NetFixture f;
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5));
        QVERIFY(c);
        NetPaymentSheetContentState* s = openSheet(f, c, type);
        QVERIFY(s);
        QCOMPARE(labelText(s->page(0), "netTermsTitle"), title);
        // Worked out with the same text function as the sheet uses, so the comparison is about the
        // number of days added and not about how a date is written.
        const QString due = netterms::sheetDateText(QDateTime::currentDateTime().addDays(days).date());
        QCOMPARE(labelText(s->page(0), "netTermsDueDate"), due);
        // The late-fee steps hang on the term: the due day, two days later and four days later, so
        // 30, 32, 34 for Net 30 and 60, 62, 64 for Net 60. The order details in netTermsOrders
        // must agree with these, with legal action on day 64.
        QCOMPARE(labelTexts(s->page(0), "lateFeeDay"),
                 (QStringList{QStringLiteral("Day %1").arg(days), QStringLiteral("Day %1").arg(days + 2),
                              QStringLiteral("Day %1").arg(days + 4)}));
        QCOMPARE(labelTexts(s->page(0), "lateFeeValue"), (QStringList{"+5%", "+15%", "Lawsuit Filed"}));
        QVERIFY(labelTexts(s->page(0), "howItWorksText")
                    .contains(QStringLiteral("You'll receive an invoice with payment due in %1 days.").arg(days)));
        // The same date text must appear in the steps list as in the due-date label, so the two
        // can't drift apart.
        QVERIFY(labelTexts(s->page(0), "howItWorksLabel").contains(QStringLiteral("Pay by ") + due));
        QVERIFY(labelTexts(s->page(1), "netTermsTermsLine").contains(QStringLiteral("• Payment due within %1 days").arg(days)));
    }

    // The form's Continue: the first error as a banner and no move; a good form goes to review.
    void formContinue_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<int>("page");
        // Both fields are wrong in this row: six digits are too few for a phone and the e-mail is
        // empty. Only the phone's message is expected, which fixes the order of the checks.
        QTest::newRow("short phone wins over e-mail") << "123-456" << "" << "Please enter your business phone" << 1;
        QTest::newRow("no e-mail") << "+1 (617) 555-0100" << "" << "Please enter your business email" << 1;
        QTest::newRow("good") << "+1 (617) 555-0100" << "ap@acme.example" << "" << 2;
    }
    void formContinue() {
        QFETCH(QString, phone);
        QFETCH(QString, email);
        QFETCH(QString, banner);
        QFETCH(int, page);
        NetFixture f;
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5));
        QVERIFY(c);
        fillBusiness(c, phone);
        // Set after fillBusiness, which would otherwise put its own e-mail back over the row's
        // value.
        c->emailController->setText(email);
        NetPaymentSheetContentState* s = openSheet(f, c);
        QVERIFY(s);
        // The pages are walked with their own buttons instead of goToPage, since goToPage would
        // skip the check that is being tested. The overview's button moves on without looking at
        // the form.
        click(s->page(0)->findChild<NuvexButton*>("netTermsOverviewContinue"));
        QCOMPARE(s->currentPage, 1);
        click(s->page(1)->findChild<NuvexButton*>("netTermsFormContinue"));
        // A refused form stays on page 1; a good one lands on page 2, the review.
        QCOMPARE(s->currentPage, page);
        if (!banner.isEmpty())
            QVERIFY(f.waitForBanner(banner));
    }

    // Choosing a country: the phone gets the prefix only when it holds too little, the tax id is
    // emptied and its hint and format follow the country.
    void countryChoice_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("phoneAfter");
        // Three digits count as no real number yet, so the whole text, including the digits typed,
        // gives way to the chosen country's prefix.
        QTest::newRow("plus and three digits") << "+123" << "+49";
        // Seven digits are taken as a number the buyer typed, and it stays as it is, even though
        // its prefix is not the chosen country's.
        QTest::newRow("plus and seven digits") << "+1234567" << "+1234567";
    }
    void countryChoice() {
        QFETCH(QString, phone);
        QFETCH(QString, phoneAfter);
        NetFixture f;
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5));
        QVERIFY(c);
        c->phoneController->setText(phone);
        c->taxIdController->setText("12-3456789");
        NetPaymentSheetContentState* s = openSheet(f, c);
        QVERIFY(s);
        s->goToPage(1);
        auto* tile = s->page(1)->findChild<NuvexListTile*>("netTermsCountryTile");
        QVERIFY(tile);
        s->showCountrySelector();
        QWidget* selector = f.waitFor<QWidget>("netTermsCountrySelector");
        QVERIFY(selector);
        const QList<NuvexListTile*> rows = selector->findChildren<NuvexListTile*>("netTermsCountryRow");
        // The rows are picked by position below, so the length and the order of the country list
        // matter here: index 1 has to be Germany. A change to the list must be followed in this
        // test.
        QCOMPARE(rows.size(), 20);
        tapTile(rows.at(1));
        QCOMPARE(c->countryController->text(), QStringLiteral("Germany"));
        QCOMPARE(c->phoneController->text(), phoneAfter);
        // What was typed stays, every digit of it, laid out by the chosen country's pattern.
        QCOMPARE(c->taxIdController->text(), QStringLiteral("123/4567/89"));
        auto* taxField = s->page(1)->findChild<NuvexTextField*>("netTermsTaxId");
        QVERIFY(taxField);
        // The hint shows the pattern that the formatter below applies: groups of three, four and
        // four, eleven digits in all. The nine digits already typed fill it only in part and come
        // out as 123/4567/89.
        QCOMPARE(taxField->params().hintText, QStringLiteral("XXX/XXXX/XXXX"));
        auto* edit = taxField->findChild<QLineEdit*>();
        QVERIFY(edit);
        // The text is replaced through real key presses, because the formatting is to be checked
        // as the buyer types. Setting the controller's text would test a different path.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        // Eleven bare digits, exactly what the pattern holds; the slashes must come from the
        // field.
        QTest::keyClicks(edit, "12345678901");
        QCOMPARE(c->taxIdController->text(), QStringLiteral("123/4567/8901"));
    }

    // The registry request: the fields as typed, the country's code, no bearer token.
    void registryRequest() {
        NetFixture f;
        f.api.server.on("POST", checkouttest::api("/stripe/verify-business-realtime"),
                        Reply::json(200, obj({{"success", true}, {"confidence", "medium"}})));
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5));
        QVERIFY(c);
        fillBusiness(c);
        // The spaces around the name are meant to reach the registry as typed, as the expected
        // body below shows. The D-U-N-S number in the submission test is handled differently and
        // loses its spaces.
        c->businessNameController->setText(" Acme Foods ");
        // An empty city doesn't stop the request and isn't part of its body.
        c->cityController->setText("");
        // With no country typed, the request still carries a code: "US" is the value expected
        // below.
        c->countryController->setText("");
        NetPaymentSheetContentState* s = openSheet(f, c);
        QVERIFY(s);
        // Goes straight to the review, past the form's Continue, which might not let an empty city
        // or country through.
        s->goToPage(2);
        s->chooseSettlement("sepa");
        QVERIFY(labelTexts(s->page(2), "reviewRowValue").contains("SEPA"));
        click(s->page(2)->findChild<NuvexButton*>("netTermsVerifyButton"));
        // A medium match ends in the state that asks the buyer, so reaching it shows that the
        // reply has been handled and the request log can be read.
        QVERIFY(QTest::qWaitFor([&] { return s->verifyState == BizVerifyUIState::needsConfirm; }, 5000));
        const QList<Request> sent = f.bodiesOf("POST", "/stripe/verify-business-realtime");
        QCOMPARE(sent.size(), 1);
        QVERIFY(!sent[0].hasHeader("Authorization"));
        // The whole object is compared, so a field added to this request, such as the e-mail or
        // the phone, makes the test fail as surely as a missing one.
        QCOMPARE(sent[0].jsonObject(), obj({{"businessName", " Acme Foods "}, {"taxId", "12-3456789"}, {"postalCode", "02110"},
                                            {"country", "US"}}));
    }

    // The review writes the address's country in the language, as the form's picker shows it (the
    // form keeps the English name for the registry).
    void reviewNamesTheCountryInTheLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("address");
        QTest::newRow("English") << "en" << "Main St, 5, 02110, Boston, Germany";
        QTest::newRow("German") << "de" << "Main St, 5, 02110, Boston, Deutschland";
        QTest::newRow("Russian") << "ru" << "Main St, 5, 02110, Boston, Германия";
    }
    void reviewNamesTheCountryInTheLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, address);
        // Set before the checkout is opened, so that its texts are built in the row's language
        // from the start.
        AppLocalizations::setCurrentLocale(AppLocale(language));
        // The language belongs to the whole application. The guard puts English back even when a
        // QVERIFY leaves the function early, which matters because the other tests compare English
        // texts. It is declared before the fixture and so runs after the fixture has been
        // destroyed.
        const auto english = qScopeGuard([] { AppLocalizations::setCurrentLocale(AppLocale(QStringLiteral("en"))); });
        NetFixture f;
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5));
        QVERIFY(c);
        fillBusiness(c);
        c->countryController->setText("Germany");
        NetPaymentSheetContentState* s = openSheet(f, c);
        QVERIFY(s);
        s->goToPage(2);
        // On a failure the message lists the values the review did show, since a plain "contains"
        // would say only that the address was not among them.
        QVERIFY2(labelTexts(s->page(2), "reviewRowValue").contains(address),
                 qPrintable(labelTexts(s->page(2), "reviewRowValue").join(QStringLiteral(" | "))));
        // Only the display is translated. The controller must keep the English name, from which
        // the country's code for the requests is worked out.
        QCOMPARE(c->countryController->text(), QStringLiteral("Germany"));
    }

    // The review page by registry reply: which replies go on to the submission, which ask.
    void reviewStates_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<bool>("submits");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("action");
        QTest::newRow("high") << 200 << obj({{"confidence", "high"}, {"foundName", "Acme Foods LLC"}, {"jurisdiction", "us_ma"}}) << true
                              << "Business verified" << "";
        // The confidence is low, which would normally ask the buyer, but the small-private flag
        // among the checks outranks it and the order goes on by itself.
        QTest::newRow("small private") << 200 << obj({{"confidence", "low"}, {"checks", obj({{"smallPrivateFallback", true}})}})
                                       << true << "Small private business" << "";
        QTest::newRow("low") << 200 << obj({{"confidence", "low"}}) << false << "Name doesn't match closely"
                             << "Proceed (manual review)";
        QTest::newRow("medium") << 200 << obj({{"confidence", "medium"}}) << false << "Close match found — please confirm"
                                << "Yes, place order";
        // A reply other than 200 has a title of its own, different from the one for a 200 reply
        // whose confidence is missing or unknown. Both end with the same choice of manual review.
        QTest::newRow("non-200") << 503 << obj({{"error", "busy"}}) << false << "Could not validate business"
                                 << "Proceed (manual review)";
        // A check that could not be made is no approval: the buyer decides, with manual review.
        QTest::newRow("no confidence") << 200 << obj({{"success", true}}) << false << "Verification service unavailable"
                                       << "Proceed (manual review)";
        QTest::newRow("other confidence") << 200 << obj({{"confidence", "odd"}}) << false << "Verification service unavailable"
                                          << "Proceed (manual review)";
    }
    void reviewStates() {
        QFETCH(int, status);
        QFETCH(QVariantMap, reply);
        QFETCH(bool, submits);
        QFETCH(QString, title);
        QFETCH(QString, action);
        NetFixture f;
        f.api.server.on("POST", checkouttest::api("/stripe/verify-business-realtime"), Reply::json(status, reply));
        // The check after an approval is left unanswered: the page is looked at while it runs.
        f.api.server.on("POST", checkouttest::api("/stripe/check-business-eligibility"),
                        Reply::json(200, obj({{"status", "approved"}})).held());
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5));
        QVERIFY(c);
        fillBusiness(c);
        NetPaymentSheetContentState* s = openSheet(f, c);
        QVERIFY(s);
        s->goToPage(2);
        QWidget* review = s->page(2);
        // First without a settlement rail: the press must bring the message and leave the state
        // idle, so no registry check has been started.
        click(review->findChild<NuvexButton*>("netTermsVerifyButton"));
        QVERIFY(f.waitForBanner("Please choose ACH or SEPA for Net invoice settlement."));
        QCOMPARE(s->verifyState, BizVerifyUIState::idle);
        s->chooseSettlement("ach");
        // Looked up again from the page rather than kept from the first press, because choosing a
        // rail may have changed what the page holds.
        click(s->page(2)->findChild<NuvexButton*>("netTermsVerifyButton"));
        // Passing "idle" alone is not enough, as the state goes through "loading" while the
        // registry is asked. The wait ends on a state that depends on the reply.
        QVERIFY(QTest::qWaitFor([&] { return s->verifyState != BizVerifyUIState::idle && s->verifyState != BizVerifyUIState::loading; },
                                5000));
        QCOMPARE(s->verifyState, submits ? BizVerifyUIState::autoApproved : BizVerifyUIState::needsConfirm);
        QCOMPARE(labelText(s->page(2), "netTermsVerifyTitle"), title);
        auto* actionButton = s->page(2)->findChild<NuvexButton*>("netTermsVerifyAction");
        // An automatic approval has no action button, and the null pointer then gives the empty
        // label that those rows expect.
        QCOMPARE(actionButton ? actionButton->params().label : QString(), action);
        // Editing is offered just where the buyer is asked. Once the submission has started by
        // itself, the link has to be gone.
        QCOMPARE(bool(s->page(2)->findChild<NuvexButton*>("netTermsEditLink")), !submits);
        if (submits) {
            // The eligibility reply is held back, so the page stays in its "placing" state and the
            // button for it can be found. With an answer, the flow would run on and could close
            // the sheet.
            QVERIFY(QTest::qWaitFor([&] { return f.requests("POST", "/stripe/check-business-eligibility") == 1; }, 5000));
            QVERIFY(s->page(2)->findChild<NuvexButton*>("netTermsPlacingButton"));
        } else {
            // Something that must not happen can't be waited for, so a short spell of event
            // processing gives a wrongly started submission the chance to show up in the count.
            QTest::qWait(50);
            QCOMPARE(f.requests("POST", "/stripe/check-business-eligibility"), 0);
        }
        // In the rows that ask, the buyer's press is what starts the submission: the count goes
        // from 0 to 1, and the state records that the buyer confirmed.
        if (actionButton) {
            click(actionButton);
            QCOMPARE(s->verifyState, BizVerifyUIState::confirmed);
            QVERIFY(QTest::qWaitFor([&] { return f.requests("POST", "/stripe/check-business-eligibility") == 1; }, 5000));
        }
    }

    // "Edit details" drops the reply and goes back to the form.
    void editDetails() {
        NetFixture f;
        f.api.server.on("POST", checkouttest::api("/stripe/verify-business-realtime"),
                        Reply::json(200, obj({{"confidence", "medium"}, {"foundName", "Acme"}})));
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5));
        QVERIFY(c);
        fillBusiness(c);
        NetPaymentSheetContentState* s = openSheet(f, c);
        QVERIFY(s);
        s->goToPage(2);
        s->chooseSettlement("ach");
        // Called directly and awaited, so the state can be checked on the next line without
        // polling.
        apitest::await(s->runVerification());
        QCOMPARE(s->verifyState, BizVerifyUIState::needsConfirm);
        click(s->page(2)->findChild<NuvexButton*>("netTermsEditDetails"));
        QCOMPARE(s->verifyState, BizVerifyUIState::idle);
        // The old reply has to go together with the state: the details may change on the form, and
        // an answer about the former ones must not be shown or used for them.
        QVERIFY(!s->verifyResult);
        QCOMPARE(s->currentPage, 1);
    }

    // The business check's outcomes: what businessInfo records and what follows.
    void submission_data() {
        QTest::addColumn<QVariantMap>("eligibility");
        QTest::addColumn<QVariantMap>("verification");
        QTest::addColumn<QString>("recordedName");
        QTest::addColumn<QString>("recordedStatus");
        QTest::addColumn<QString>("orderStatus");   // empty: no order
        QTest::addColumn<QString>("banner");
        // Approved at the first check, so the second request isn't needed. The recorded name is
        // the registry's, "ACME FOODS LLC", and not the "Acme Foods" of the form.
        QTest::newRow("eligible") << obj({{"status", "approved"}, {"business", obj({{"business_name", "ACME FOODS LLC"}, {"tax_id", "123456789"}})}})
                                  << QVariantMap() << "ACME FOODS LLC" << "approved" << "confirmed" << "1 order confirmed on Net 30 terms. Invoice due in 30 days.";
        // A first check that ends in "error" is not final: the details go on to the verification
        // request. A pending answer there still makes the order, but with status "pending" and a
        // banner that says created, not confirmed.
        QTest::newRow("pending verification") << obj({{"status", "error"}})
                                              << obj({{"success", true}, {"status", "pending"}}) << "Acme Foods" << "pending"
                                              << "pending" << "1 order created! Invoice due in 30 days.";
        // "review" leads on to the verification just as "error" does. Approved there, the order is
        // confirmed, and the recorded name is the one typed, as that reply brings no business.
        QTest::newRow("verified") << obj({{"status", "review"}}) << obj({{"success", true}, {"status", "approved"}}) << "Acme Foods"
                                  << "approved" << "confirmed" << "1 order confirmed on Net 30 terms. Invoice due in 30 days.";
        QTest::newRow("refused verification") << obj({{"status", "error"}}) << obj({{"success", false}}) << "" << "" << ""
                                              << "Failed to submit verification";
        // An approval must bring the business it approves. Without one there is nothing to record,
        // so the flow ends in the general error and makes no order.
        QTest::newRow("approved without business") << obj({{"status", "approved"}}) << QVariantMap() << "" << "" << ""
                                                   << "An error occurred. Please try again.";
    }
    void submission() {
        QFETCH(QVariantMap, eligibility);
        QFETCH(QVariantMap, verification);
        QFETCH(QString, recordedName);
        QFETCH(QString, recordedStatus);
        QFETCH(QString, orderStatus);
        QFETCH(QString, banner);
        NetFixture f;
        f.api.server.on("POST", checkouttest::api("/stripe/check-business-eligibility"), Reply::json(200, eligibility));
        f.api.server.on("POST", checkouttest::api("/stripe/submit-business-verification"), Reply::json(200, verification));
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5));
        // Finishing the flow may delete the checkout as well as hide it. The guarded pointer turns
        // null in that case, so the last check can accept either outcome.
        QPointer<CheckoutModalState> closedCheck(c);
        QVERIFY(c);
        fillBusiness(c);
        // Spaces on both sides, to check that they are trimmed in the record, in the order's terms
        // and in the verification request alike.
        c->dunsNumberController->setText(" 123456789 ");
        NetPaymentSheetContentState* s = openSheet(f, c);
        QVERIFY(s);
        QPointer<NetPaymentSheetContentState> sheet(s);
        // Enters the flow where the review page would hand over, so the registry check of the
        // sheet plays no part in these rows.
        business_details::submitBusinessInfo(c, s, "payment_30_days", QStringLiteral("ach"));
        if (orderStatus.isEmpty()) {
            QVERIFY(f.waitForBanner(banner));
            // After a failure the sheet stays open with the buyer's input, and neither an order
            // nor a businessInfo may be left behind that a later attempt could take for an
            // approval.
            QVERIFY(sheet && !sheet->isClosed());
            QCOMPARE(f.orderBodies().size(), 0);
            QVERIFY(!c->businessInfo);
            return;
        }
        QWidget* success = f.waitFor<QWidget>("netTermsSuccessDialog");
        QVERIFY(success);
        // On success the sheet must be out of the way by the time the dialog shows. Either it has
        // been deleted, which empties the guarded pointer, or it still exists but is closed.
        QVERIFY(!sheet || sheet->isClosed());
        QVERIFY(c->businessInfo);
        QCOMPARE(c->businessInfo->businessName, recordedName);
        QCOMPARE(c->businessInfo->verificationStatus, recordedStatus);
        QCOMPARE(c->businessInfo->dunsNumber, QStringLiteral("123456789"));
        QCOMPARE(c->businessInfo->country, QStringLiteral("United States"));
        QCOMPARE(f.orderBodies().value(0).value("status").toString(), orderStatus);
        // The order's terms carry the business as recorded.
        const QVariantMap sentBusiness =
            f.orderBodies().value(0).value("payment_terms_details").toMap().value("business_info").toMap();
        // This is the value the server gets, compared separately from the checkout's record above:
        // the two could differ if the terms were built from the form again.
        QCOMPARE(sentBusiness.value("business_name").toString(), recordedName);
        QCOMPARE(sentBusiness.value("duns_number").toString(), QStringLiteral("123456789"));
        QCOMPARE(sentBusiness.value("verification_status").toString(), recordedStatus);
        // An empty reply marks the row that should be approved by the first check, where there is
        // no verification body to look at.
        if (!verification.isEmpty()) {
            const QVariantMap sent = f.bodiesOf("POST", "/stripe/submit-business-verification").value(0).jsonObject();
            // The form holds "United States" and the record keeps that name; only the request
            // carries the two-letter code.
            QCOMPARE(sent.value("country").toString(), QStringLiteral("US"));
            QCOMPARE(sent.value("dunsNumber").toString(), QStringLiteral("123456789"));
            QCOMPARE(sent.value("state").toString(), QString());
        }
        // The checks that read the checkout's fields stand before this press, because closing the
        // dialog ends the checkout and the plain pointer must not be used after it.
        click(success->findChild<NuvexButton*>("netTermsSuccessDone"));
        QVERIFY(f.waitForBanner(banner));
        QCOMPARE(f.spy->orderComplete, 1);
        // A closed checkout is gone once its orders are made.
        QVERIFY(!closedCheck || !closedCheck->isShown());
    }

    // A rejection: the sheet closes, the notice follows, no order is made.
    void rejection_data() {
        QTest::addColumn<QVariant>("emailSent");
        QTest::addColumn<QString>("mailLine");
        QTest::newRow("mail sent") << QVariant(true) << "Check your email for details and next steps.";
        // A missing flag is treated like a mail that was not sent: the notice must not promise an
        // e-mail the server didn't confirm.
        QTest::newRow("mail flag missing") << QVariant() << "Rejection email could not be sent. Please check mail configuration.";
    }
    void rejection() {
        QFETCH(QVariant, emailSent);
        QFETCH(QString, mailLine);
        NetFixture f;
        QVariantMap verification = obj({{"success", true}, {"status", "rejected"}, {"message", "Tax ID belongs to another company."}});
        if (emailSent.isValid())
            verification.insert("email_sent", emailSent);
        f.api.server.on("POST", checkouttest::api("/stripe/check-business-eligibility"), Reply::json(200, obj({{"status", "denied"}})));
        // Status 201 here where the submission test uses 200: both have to be read as an answer
        // and not as a failure.
        f.api.server.on("POST", checkouttest::api("/stripe/submit-business-verification"), Reply::json(201, verification));
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5));
        QVERIFY(c);
        fillBusiness(c);
        NetPaymentSheetContentState* s = openSheet(f, c);
        QVERIFY(s);
        business_details::submitBusinessInfo(c, s, "payment_60_days", QStringLiteral("sepa"));
        QWidget* notice = f.waitFor<QWidget>("businessRejectedDialog");
        QVERIFY(notice);
        QCOMPARE(labelText(notice, "businessRejectedMessage"), QStringLiteral("Tax ID belongs to another company."));
        QCOMPARE(labelText(notice, "businessRejectedMail"), mailLine);
        // Unlike a failed submission, a rejection is recorded. The order step can then tell that
        // this business was turned down.
        QCOMPARE(c->businessInfo->verificationStatus, QStringLiteral("rejected"));
        // The flow must stop before the bank account is asked for, not merely before the order,
        // since an account created for a rejected business would be left over on the server.
        QCOMPARE(f.requests("POST", "/stripe/generate-virtual-account"), 0);
        QCOMPARE(f.orderBodies().size(), 0);
        click(notice->findChild<NuvexButton*>("businessRejectedOk"));
        QVERIFY(QTest::qWaitFor([&] { return !notice->isVisible(); }, 5000));
        // The checkout stays open behind the notice, so the buyer can go on with another way to
        // pay.
        QVERIFY(c->isShown());
    }

    // The request log of a retry after a dropped reply: the order request of each route carries
    // its first try's key (so the server answers it with the first order, never a second order
    // or a second terms debt), with the same body.
    void retryAfterADroppedReplyKeepsTheKey_data() {
        QTest::addColumn<QString>("route");
        QTest::newRow("ACH transfer") << "ach";
        QTest::newRow("wire transfer") << "wire";
        QTest::newRow("net 30") << "payment_30_days";
        QTest::newRow("net 60") << "payment_60_days";
    }
    void retryAfterADroppedReplyKeepsTheKey() {
        QFETCH(QString, route);
        NetFixture f;
        // The order is made but its reply is cut off on the way.
        f.api.server.enqueue("POST", api("/orders/create"),
                             Reply::raw(201, R"({"success":true,"orderId":"701"})", "application/json").cutAfterBytes(8));
        // The cut-off reply is first in the queue and meets the first try; this one answers the
        // second. Both name order 701, as a server would that recognised the key.
        f.enqueueOrders({"701"});
        CheckoutModalState* c = f.open(f.params({line(1, 1, 600, "Spelt")}, 600));
        QVERIFY(c);
        // Needed by the two net-terms routes, which read the business from the checkout; the
        // transfer routes bring their own bank details.
        c->businessInfo = approvedBusiness();
        // Both tries run through the same call with the same arguments, so a difference between
        // the two requests can only come from the checkout itself.
        const auto press = [&] {
            if (route == QLatin1String("ach"))
                bank_transfer::createTransferOrders(c, bank_transfer::Rail::Ach, {kRouting, kAccount, {}, "Ann"});
            else if (route == QLatin1String("wire"))
                bank_transfer::createTransferOrders(c, bank_transfer::Rail::Wire, {kRouting, kAccount, {}, "Ann"});
            else
                net_terms_orders::processPaymentTermsPayment(c, route, true, QStringLiteral("ach"));
        };
        press();
        QVERIFY(f.waitForBanner());
        // The first try must be over before the second press. isProcessing going back to false
        // also shows that the dropped reply doesn't leave the checkout stuck.
        QTRY_VERIFY(!c->isProcessing);
        press();
        QTRY_COMPARE(f.orderBodies().size(), 2);
        const QList<Request> orders = f.bodiesOf("POST", "/orders/create");
        QCOMPARE(orders.size(), 2);
        // Checked on its own, because two missing keys would also be equal to each other.
        QVERIFY(!orders[0].header("Idempotency-Key").isEmpty());
        QCOMPARE(orders[1].header("Idempotency-Key"), orders[0].header("Idempotency-Key"));
        // Compared byte for byte, so a time stamp or reference made anew for the second try would
        // show up here.
        QCOMPARE(orders[1].body, orders[0].body);
    }

    // Over the weekly limit: the fee split over the lines, the dates, the reminders, the success
    // sheet's figures and the raised usage.
    void netTermsOrders() {
        NetFixture f;
        // The limit is 75,000, so 500 is left for an order of 1,000 and the limit is crossed in
        // the middle of the first line. That makes the fee differ from line to line.
        f.serveUsage(74500);
        f.serveVirtualAccount(obj({{"success", true}, {"type", "sepa"}, {"account_holder", "Granivo Payments"}, {"iban", kIban},
                                   {"bic", "COBADEFF"}}));
        f.enqueueOrders({"701", "702"});
        CheckoutModalState* c = f.open(f.params({line(1, 1, 600, "Spelt"), line(2, 1, 400, "Honey")}, 1000));
        QVERIFY(c);
        // The split of the fee depends on how much of the limit is left. Started before the usage
        // has arrived, the orders would be worked out from another figure.
        QVERIFY(QTest::qWaitFor([&] { return c->weeklyUsage == Money::fromMajor(74500); }, 5000));
        c->businessInfo = approvedBusiness();
        net_terms_orders::processPaymentTermsPayment(c, "payment_60_days", true, QStringLiteral("sepa"));
        QWidget* success = f.waitFor<QWidget>("netTermsSuccessDialog");
        QVERIFY(success);

        const QVariantMap account = f.bodiesOf("POST", "/stripe/generate-virtual-account").value(0).jsonObject();
        // The test's business has no country, yet the account for the SEPA rail is asked for with
        // "DE".
        QCOMPARE(account, obj({{"payment_type", "sepa"}, {"business_name", "Acme"}, {"business_email", "ap@acme.example"},
                               {"country", "DE"}}));
        const QList<QVariantMap> bodies = f.orderBodies();
        QCOMPARE(bodies.size(), 2);
        // Each order's fee as the server books it: the first pays on its 100 past the 500 left,
        // the second on all of its 400.
        const QList<double> totals{601, 404}, shares{1, 4};
        for (int i = 0; i < 2; ++i) {
            const QVariantMap b = bodies[i];
            QCOMPARE(b.value("totalAmount").toDouble(), totals[i]);
            QCOMPARE(b.value("seller_amount").toDouble(), totals[i]);
            QCOMPARE(b.value("status").toString(), QStringLiteral("confirmed"));
            QCOMPARE(b.value("payment_method_type").toString(), QStringLiteral("payment_60_days"));
            const QVariantMap d = b.value("payment_terms_details").toMap();
            QCOMPARE(d.value("over_limit_fee").toDouble(), shares[i]);
            QCOMPARE(d.value("is_over_limit").toBool(), true);
            QCOMPARE(d.value("term_days").toInt(), 60);
            // The four dates are counted from 2026-03-02 10:15:30.125 and keep its time of day: 60
            // days lead to May 1, the second late fee follows at day 62 and legal action at day
            // 64. The reminder is on day 25, March 27. Fixed texts work only while the orders'
            // current time is held at that moment.
            QCOMPARE(d.value("due_date").toString(), QStringLiteral("2026-05-01T10:15:30.125"));
            QCOMPARE(d.value("reminder_date").toString(), QStringLiteral("2026-03-27T10:15:30.125"));
            QCOMPARE(d.value("second_late_fee_date").toString(), QStringLiteral("2026-05-03T10:15:30.125"));
            QCOMPARE(d.value("legal_action_date").toString(), QStringLiteral("2026-05-05T10:15:30.125"));
            QCOMPARE(d.value("virtual_iban").toString(), kIban);
            QCOMPARE(d.value("virtual_bic").toString(), QStringLiteral("COBADEFF"));
            // A SEPA account is described by IBAN and BIC. The key for an account number must be
            // absent, not present with an empty value.
            QVERIFY(!d.contains("virtual_account_number"));
            QCOMPARE(d.value("late_fee_schedule").toMap().value("legal_action").toMap().value("day").toInt(), 64);
        }
        // One reminder for each order, tied to the id the server returned for it. The amount
        // includes that order's fee share, and the mail goes to the customer's address, not to the
        // one of the business.
        const QList<Request> reminders = f.bodiesOf("POST", "/stripe/schedule-payment-reminder");
        QCOMPARE(reminders.size(), 2);
        QCOMPARE(reminders[1].jsonObject().value("order_id").toString(), QStringLiteral("702"));
        QCOMPARE(reminders[1].jsonObject().value("total_amount").toDouble(), 404.0);
        QCOMPARE(reminders[1].jsonObject().value("customer_email").toString(), QStringLiteral("mia@farm.example"));

        QCOMPARE(labelText(success, "netTermsSuccessTotal"), QStringLiteral("$1,005.00"));
        QCOMPARE(labelText(success, "netTermsSuccessFeeChip"), QStringLiteral("Includes $5.00 over-limit fee"));
        QCOMPARE(labelText(success, "netTermsSuccessTerms"), QStringLiteral("Net 60 Payment Terms"));
        QCOMPARE(labelText(success, "netTermsSuccessDue"), date_text::day(QDate(2026, 5, 1)));
        QCOMPARE(labelText(success, "netTermsSuccessCount"), QStringLiteral("2"));
        QCOMPARE(labelTexts(success, "netTermsSuccessId"), (QStringList{"• 701", "• 702"}));
        // The usage now includes the new orders: 75,505 - 75,000 = 505 over.
        QCOMPARE(labelText(success, "netTermsSuccessRemaining"), QStringLiteral("$505.00 over the limit"));   // never a negative remainder
        // 74,500 + 1,005: the fee counts towards the weekly usage along with the goods. The
        // checkout raises the figure itself, so a further order would be measured against it.
        QCOMPARE(c->weeklyUsage, Money::fromMajor(75505.0));
        QVERIFY(c->isShown());
        f.saveShot(QStringLiteral("netterms_success_light.png"));
    }

    // Each line of the success sheet says what it adds in the buyer's words: the seller's own
    // shipping as shipping, and nothing for the delivery service's, which is charged later.
    void successLinesNameTheirShipping() {
        NetFixture f;
        // The shipping costs are a JSON text inside the product, not a nested object. This product
        // offers the delivery service alone.
        f.serveProduct(1, obj({{"variants", QVariantList{obj({{"price", 7}})}}, {"shippingCosts", R"({"movanta": 5})"}}));
        // Two ways to ship, one price given as a number and one as a text; the seller's "standard"
        // is the one used below.
        f.serveProduct(2, obj({{"shippingCosts", R"({"movanta": 9, "standard": "1.5"})"}}));
        f.serveVirtualAccount(obj({{"success", true}, {"type", "ach"}, {"routing_number", kRouting}, {"account_number", kAccount}}));
        f.enqueueOrders({"801", "802"});
        // The second quantity is written with a decimal comma and has to be read as 2.5. The
        // subtotal is 3 × 7 + 2.5 × 4 = 31.
        CheckoutModalState* c = f.open(f.params({line(1, 3, 7, "Spelt", 0), line(2, "2,5", 4, "Honey")}, 31));
        QVERIFY(c);
        // The index counts from zero, so this is the second line, the one with honey.
        c->selectedShippingTypes[1] = QStringLiteral("standard");
        c->businessInfo = approvedBusiness();
        net_terms_orders::processPaymentTermsPayment(c, "payment_30_days", true, QStringLiteral("ach"));
        QWidget* success = f.waitFor<QWidget>("netTermsSuccessDialog");
        QVERIFY(success);
        // Shipping is charged by quantity: 2.5 × 1.50 = 3.75. The first line names no shipping at
        // all, though its product has a delivery price of 5. Whole quantities are written without
        // decimals, others with two.
        QCOMPARE(labelTexts(success, "netTermsSuccessLineMeta"), (QStringList{"3 × $7.00", "2.50 × $4.00 + $3.75 shipping"}));
    }

    // Failures before any order: no settlement choice, a refused account, a line without address.
    void orderFailures_data() {
        QTest::addColumn<QVariant>("settlement");
        QTest::addColumn<int>("accountStatus");
        QTest::addColumn<bool>("secondAddress");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<int>("orders");
        QTest::newRow("no settlement") << QVariant() << 200 << true
                                       << "Error: Please choose ACH or SEPA for Net invoice settlement." << 0;
        // The buyer sees a general sentence, not the "no" from the server's reply.
        QTest::newRow("account refused") << QVariant("ach") << 500 << true
                                         << "Error: The account for this transfer could not be created. Please try again." << 0;
        QTest::newRow("no address for line 2") << QVariant("ach") << 200 << false
                                               << "Error creating the net terms order: Missing address for item 2" << 1;
    }
    void orderFailures() {
        QFETCH(QVariant, settlement);
        QFETCH(int, accountStatus);
        QFETCH(bool, secondAddress);
        QFETCH(QString, banner);
        QFETCH(int, orders);
        NetFixture f;
        // For status 200 the fixture's own account reply stays in place.
        if (accountStatus != 200)
            f.serveVirtualAccount(obj({{"error", "no"}}), accountStatus);
        CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One"), line(2, 1, 5, "Two")}, 10));
        QVERIFY(c);
        // Taken away after the checkout has opened, when the address of each line has been set.
        if (!secondAddress)
            c->selectedAddresses[1] = std::nullopt;
        c->businessInfo = approvedBusiness();
        // Kept to compare against, as the usage must not rise when the run ends in an error,
        // including the row in which one order was already sent.
        const Money usage = c->weeklyUsage;
        net_terms_orders::processPaymentTermsPayment(
            c, "payment_30_days", false, settlement.isValid() ? std::optional<QString>(settlement.toString()) : std::nullopt);
        QVERIFY(f.waitForBanner(banner));
        QCOMPARE(f.orderBodies().size(), orders);
        QCOMPARE(c->weeklyUsage, usage);
        // Has to be reset on each of the failing paths, or the checkout would stay busy and the
        // buyer couldn't try again.
        QVERIFY(!c->isProcessing);
        QVERIFY(c->isShown());
    }

    // Tax ids, phone numbers and the bank values of the orders never reach the log.
    void logScan() {
        // Starts before the fixture exists and outlives it. The inner block ends the fixture
        // first, so lines logged while it is taken down are scanned too.
        apitest::LogCapture log;
        {
            NetFixture f;
            f.api.server.on("POST", checkouttest::api("/stripe/check-business-eligibility"), Reply::json(200, obj({{"status", "error"}})));
            f.api.server.on("POST", checkouttest::api("/stripe/submit-business-verification"),
                            Reply::json(200, obj({{"success", true}, {"status", "pending"}})));
            CheckoutModalState* c = f.open(f.params({line(1, 1, 5, "One")}, 5));
            QVERIFY(c);
            fillBusiness(c);
            // Another value than the one fillBusiness uses, typed in like a real change, so the
            // search below is for exactly what this test entered.
            c->taxIdController->setText("98-7654321");
            NetPaymentSheetContentState* s = openSheet(f, c);
            QVERIFY(s);
            business_details::submitBusinessInfo(c, s, "payment_30_days", QStringLiteral("ach"));
            QVERIFY(f.waitFor<QWidget>("netTermsSuccessDialog"));
        }
        // Without this check the scan would also pass on a log that captured nothing.
        QVERIFY(!log.lines().isEmpty());
        // The phone is searched for from the middle of the area code on, so it is found even if
        // the country prefix was cut off or written differently. The bank values are those the
        // orders of this run would carry.
        log.verifyNoSecret({"98-7654321", "617) 555-0100", kAccount, kRouting, "tok-secret-123"});
    }

    void screenshots_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void screenshots() {
        QFETCH(bool, dark);
        // Set before the checkout is built, so its widgets take their colours from the right theme
        // from the start.
        NuvexTheme::setAppBrightness(dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
        const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
        NetFixture f;
        // 52,000 of 75,000 is about 0.69, and the order of 2,500 still fits, so the overview is
        // pictured in its normal state without a fee.
        f.serveUsage(52000);
        f.api.server.on("POST", checkouttest::api("/stripe/verify-business-realtime"),
                        Reply::json(200, obj({{"confidence", "medium"}, {"foundName", "Acme Foods LLC"}})));
        CheckoutModalState* c = f.open(f.params({line(1, 2, "1250", "Organic Spelt")}, 2500));
        QVERIFY(c);
        QVERIFY(QTest::qWaitFor([&] { return c->weeklyUsage == Money::fromMajor(52000); }, 5000));
        fillBusiness(c);
        NetPaymentSheetContentState* s = openSheet(f, c, "payment_60_days");
        QVERIFY(s);
        f.saveShot(QStringLiteral("netterms_sheet_overview_%1.png").arg(suffix));
        s->goToPage(1);
        f.saveShot(QStringLiteral("netterms_sheet_form_%1.png").arg(suffix));
        s->goToPage(2);
        s->chooseSettlement("ach");
        // Awaited, so the picture shows the page asking about the close match and not the loading
        // state.
        apitest::await(s->runVerification());
        f.saveShot(QStringLiteral("netterms_sheet_review_%1.png").arg(suffix));
        NuvexTheme::setAppBrightness(NuvexBrightness::Light);
    }
};

QTEST_MAIN(TstNetTermsTerms)
#include "tst_netterms_terms.moc"
