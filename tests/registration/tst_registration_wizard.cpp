/*
 * Drives the sign-up wizard in a real window through its four steps, from opening to the register
 * request, against a fake HTTP server that each networked test fills with canned replies. Tests
 * reach the wizard through its controllers and fields or by pressing its buttons, then read back
 * the step index, the banner, the status texts and the recorded requests. The helpers at the top
 * open the wizard and fill steps 1 and 4, so a test can start close to what it checks. The
 * debounce scale, animation scale and image picker are static settings shared by the tests: one
 * that changes them relies on a reset before the next runs.
 */
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLabel>

#include "reg_test_support.h"
#include "support/settle.h"

#include <QSignalSpy>

#include <QVariantAnimation>

#include "signin/email_verification_sheet.h"
#include "signin/registration_wizard.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_date_field.h"
#include "kit/nuvex_list_tile.h"
#include "l10n/app_localizations.h"
#include "services/profile_image_pipeline.h"

using namespace apitest;
using Reply = FakeHttpServer::Reply;
using F = RegistrationWizard::Field;

namespace {
// Encodes a real one-colour PNG in memory, so the photo code has to decode and scale it as it
// would a file from disk. QBuffer writes straight into the returned array.
QByteArray pngBytes(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Stands in for the file dialog. An empty optional plays a picker that gave no file, which differs
// from a file whose bytes are unusable. The bytes are captured by value, since the caller's
// argument is gone by the time the wizard asks for a photo.
RegistrationImagePicker pickerGiving(std::optional<QByteArray> bytes)
{
    return [bytes](QWidget*) -> QCoro::Task<std::optional<QByteArray>> { co_return std::optional<QByteArray>(bytes); };
}
} // namespace

// Qt Test runs each private slot as a test, takes rows from the slot of the same name ending in
// _data, and calls init() and cleanup() around each run. The helpers stand outside the slots
// section so that they are not run as tests.
class TstRegistrationWizard : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Opens the modal over the window's home and looks the wizard up in the object tree, so the
    // result is null if none was made. The fixed date format keeps the expected titles independent
    // of the machine's locale.
    RegistrationWizard* openWizard(RegWindow& w)
    {
        RegistrationWizardModal::open(w.home, {.formatDate = [](const QDate& d) { return d.toString("yyyy-MM-dd"); }});
        drainEvents();
        auto* wizard = w.window.findChild<RegistrationWizard*>();
        return wizard;
    }

    // The blanks around the first name and e-mail are deliberate: later tests expect them kept in
    // the fields but trimmed in the request. The phone is typed rather than set, so it passes
    // through the formatting done on input. The default has the ten digits a US number needs.
    void fillStep1(RegistrationWizard* wz, const QString& phone = QStringLiteral("5551234567"))
    {
        wz->controller(F::FirstName)->setText(" Anna ");
        wz->controller(F::LastName)->setText("Berg");
        wz->controller(F::Email)->setText(" anna@example.com ");
        typeInto(wz->field(F::Phone), phone);
    }

    // Typing the name sets off the live availability check once it has two letters; a one-letter
    // name skips it, which lets a test do without a check reply. The passwords carry blanks that
    // the request must not contain.
    void fillStep4(RegistrationWizard* wz, const QString& name = QStringLiteral("anna"))
    {
        typeInto(wz->field(F::Username), name);
        wz->controller(F::Password)->setText(" secret-12 ");
        wz->controller(F::Confirmation)->setText(" secret-12 ");
    }

    // Steps 1 to 3 filled and passed.
    RegistrationWizard* wizardOnStep4(RegWindow& w, const QString& phone = QStringLiteral("5551234567"))
    {
        // Steps 2 and 3 pass while empty because their fields are optional. The step reached is
        // not checked here: a phone the country refuses would leave the wizard on step 1, and the
        // caller's next checks would fail instead.
        RegistrationWizard* wz = openWizard(w);
        fillStep1(wz, phone);
        for (int i = 0; i < 3; ++i)
            wz->pressContinue();
        return wz;
    }

private slots:
    void initTestCase()
    {
        setUpRegistrationTests(m_dir);
        // At scale 0.2 the debounce is 90 ms, so unscaled it is 450 ms and at 0.02 about 9 ms.
        // That keeps the waits short while the timer still runs.
        registration::UsernameCheck::setDebounceScaleForTesting(0.02);
    }
    // A banner left by an earlier test would otherwise be read by the next bannerText()
    // comparison.
    void init() { clearBanner(); }
    void cleanup()
    {
        // A failed QVERIFY or QCOMPARE returns from the test at once, so settings undone at a
        // test's end could stay behind. Cleanup runs after a failure too and puts the picker and
        // the animation scale back.
        RegistrationWizardModal::setImagePickerForTesting({});
        toolkit::setAnimationTimeScaleForTesting(0);
    }

    void opensOnStepOneWithPresets()
    {
        RegWindow w;
        RegistrationWizard* wz = openWizard(w);
        QVERIFY(wz);
        // The step index counts from 0 while the caption counts from 1, so index 0 goes with "Step
        // 1 of 4".
        QCOMPARE(wz->currentStep(), 0);
        QCOMPARE(wz->stepCaption(), QStringLiteral("Step 1 of 4"));
        QCOMPARE(wz->backButton()->params().label, QStringLiteral("Cancel"));
        QCOMPARE(wz->primaryButton()->params().label, QStringLiteral("Continue"));
        QCOMPARE(wz->selectedIso(), QStringLiteral("US"));
        QCOMPARE(wz->selectedDial(), QStringLiteral("+1"));
        QCOMPARE(wz->countryRowTitle(), QStringLiteral("United States"));
        QCOMPARE(wz->businessSize(), QStringLiteral("1-10"));
        QCOMPARE(wz->birthDateTitle(), QStringLiteral("Select Birth Date"));
        // The sample number stays the same for each country tested and just the dial code in front
        // changes: Germany gives "+49 1512345678".
        QCOMPARE(wz->phoneHint(), QStringLiteral("e.g. +1 1512345678"));
    }

    void stepValidationAndNavigation()
    {
        RegWindow w;
        RegistrationWizard* wz = openWizard(w);
        wz->pressContinue();
        QCOMPARE(bannerText(), QStringLiteral("Please fill in all required fields"));
        QCOMPARE(wz->currentStep(), 0);
        clearBanner();
        // Nine digits, one short of a US number. The "7" typed further down is added to the end
        // and makes 5551234567, which passes.
        fillStep1(wz, "555123456");
        wz->pressContinue();
        QCOMPARE(bannerText(), QStringLiteral("Invalid phone format for United States"));
        QCOMPARE(wz->currentStep(), 0);
        typeInto(wz->field(F::Phone), "7");
        // The banner is cleared between presses so that a later comparison cannot be met by an
        // older message.
        clearBanner();
        wz->pressContinue();
        QCOMPARE(wz->currentStep(), 1);
        QCOMPARE(wz->stepCaption(), QStringLiteral("Step 2 of 4"));
        QCOMPARE(wz->backButton()->params().label, QStringLiteral("Back"));
        // Address is optional but all or nothing.
        wz->controller(F::City)->setText("Boston");
        wz->pressContinue();
        QCOMPARE(bannerText(), QStringLiteral("Please complete all address fields"));
        QCOMPARE(wz->currentStep(), 1);
        wz->controller(F::City)->clear();
        wz->pressContinue();
        QCOMPARE(wz->currentStep(), 2);
        clearBanner();
        // An EIN has two digits, a hyphen and seven digits; this one has six after the hyphen. The
        // field is optional, so clearing it lets the step pass, but a value that is present must
        // be well formed.
        wz->controller(F::TaxId)->setText("12-345678");
        wz->pressContinue();
        QCOMPARE(bannerText(), QStringLiteral("Please enter a valid EIN"));
        wz->controller(F::TaxId)->clear();
        wz->pressContinue();
        QCOMPARE(wz->currentStep(), 3);
        QCOMPARE(wz->primaryButton()->params().label, QStringLiteral("Create Account"));
        clearBanner();
        wz->pressContinue();
        QCOMPARE(bannerText(), QStringLiteral("Please fill in all required fields"));
        // Back keeps every value.
        wz->pressBack();
        wz->pressBack();
        wz->pressBack();
        QCOMPARE(wz->currentStep(), 0);
        QCOMPARE(wz->controller(F::FirstName)->text(), QStringLiteral(" Anna "));
        QPointer<RegistrationWizard> guard(wz);
        // On the first step the back button is Cancel, so this press closes the wizard. The
        // QPointer turns null when the object is destroyed, and the retry allows for a deletion
        // that comes through the event loop.
        wz->pressBack();
        drainEvents();
        QTRY_VERIFY(!guard);
    }

    void phoneFormattedWhileTyping()
    {
        RegWindow w;
        RegistrationWizard* wz = openWizard(w);
        // The letter is dropped, which leaves 13 digits; the first ten are kept and grouped 3-3-4.
        // The cursor belongs at 12, behind ten digits and two spaces, so that the next key still
        // lands at the end.
        typeInto(wz->field(F::Phone), "55512a34567899");
        QCOMPARE(wz->controller(F::Phone)->text(), QStringLiteral("555 123 4567"));
        QCOMPARE(wz->field(F::Phone)->lineEdit()->text(), QStringLiteral("555 123 4567"));
        QCOMPARE(wz->field(F::Phone)->lineEdit()->cursorPosition(), 12);
    }

    void germanyFromDialPickerDrivesAllSteps()
    {
        RegWindow w;
        RegistrationWizard* wz = openWizard(w);
        typeInto(wz->field(F::Phone), "15123456789");
        QCOMPARE(wz->controller(F::Phone)->text(), QStringLiteral("151 234 5678"));   // US: cut to 10
        wz->controller(F::Phone)->clear();
        typeInto(wz->field(F::Phone), "15123456789");
        wz->openCountryPicker(true);
        drainEvents();
        auto* row = w.window.findChild<NuvexListTile*>(QStringLiteral("country_DE"));
        QVERIFY(row);
        QVERIFY(row->titleLabel()->text().contains(QStringLiteral("Germany")));
        // The click goes to the tile's inner hover area when it has one, otherwise to the tile.
        // The cast gives both branches of the conditional the common type QWidget*.
        QTest::mouseClick(row->hoverable() ? static_cast<QWidget*>(row->hoverable()) : row, Qt::LeftButton);
        drainEvents();
        QTRY_COMPARE(wz->selectedIso(), QStringLiteral("DE"));
        QCOMPARE(wz->selectedDial(), QStringLiteral("+49"));
        QCOMPARE(wz->countryRowTitle(), QStringLiteral("Germany"));
        QCOMPARE(wz->taxLabelText(), QStringLiteral("USt-IdNr. / Tax Number (optional)"));
        QCOMPARE(wz->taxNoteText(), QStringLiteral("For Germany: enter USt-IdNr. or tax number (no EIN)."));
        QCOMPARE(wz->phoneHint(), QStringLiteral("e.g. +49 1512345678"));
        // Changing the country formats the number already entered again: the ten digits 1512345678
        // are cut to nine and grouped 3-3-2-1. Switzerland has no tax note of its own here and
        // falls back to the general sentence.
        wz->selectCountry("CH");
        QCOMPARE(wz->controller(F::Phone)->text(), QStringLiteral("151 234 56 7"));
        QCOMPARE(wz->taxNoteText(), QStringLiteral("Enter your tax ID in the format used in your country."));
    }

    // One way of marking: the note says optional fields carry "(optional)", so they do, and the
    // required phone carries no star of another scheme.
    void optionalFieldsAreMarkedOneWay_data()
    {
        QTest::addColumn<QString>("label");
        QTest::newRow("the note") << "Optional fields are marked with \"(optional)\".";
        QTest::newRow("required phone, unmarked") << "Phone Number";
        QTest::newRow("tax id, through the text table") << "EIN (optional)";
    }
    void optionalFieldsAreMarkedOneWay()
    {
        QFETCH(QString, label);
        RegWindow w;
        RegistrationWizard* wz = openWizard(w);
        QStringList texts;
        // findChildren also returns labels on pages that are not showing, so the tax label of step
        // 3 is found while the wizard stands on step 1.
        for (QLabel* l : wz->findChildren<QLabel*>())
            texts << l->text();
        QVERIFY2(texts.contains(label), qPrintable(texts.join(" | ")));
        for (const QString& t : std::as_const(texts))
            QVERIFY2(!t.trimmed().endsWith(QLatin1Char('*')), qPrintable(t));
        QCOMPARE(wz->field(F::Phone)->accessibleName().contains(QLatin1Char('*')), false);
    }

    void usTaxIdGetsHyphenWhileTyping()
    {
        RegWindow w;
        RegistrationWizard* wz = openWizard(w);
        wz->showStepForTesting(2);
        // The "#" is dropped and the hyphen goes in after the second digit, so nine digits become
        // 12-3456789.
        typeInto(wz->field(F::TaxId), "123456789#");
        QCOMPARE(wz->controller(F::TaxId)->text(), QStringLiteral("12-3456789"));
    }

    void usernameCheckWhileTyping()
    {
        // Declared before the window and so destroyed after it: the server and network manager are
        // still there while the wizard is torn down.
        ApiFixture f;
        f.server.on("GET", ApiFixture::api("/auth/check-username/anna"), Reply::json(200, obj({{"available", true}})));
        f.server.on("GET", ApiFixture::api("/auth/check-username/bob"), Reply::json(200, obj({{"available", false}})));
        RegWindow w;
        RegistrationWizard* wz = openWizard(w);
        wz->showStepForTesting(3);
        typeInto(wz->field(F::Username), "A");
        QCOMPARE(wz->controller(F::Username)->text(), QString());   // upper case dropped
        // One letter is too short to check, so no timer starts and no status shows. The next keys
        // are added to it and make "anna".
        typeInto(wz->field(F::Username), "a");
        QVERIFY(!wz->usernameCheck()->timerActive());
        QCOMPARE(wz->usernameStatusText(), QString());
        typeInto(wz->field(F::Username), "nna");
        QCOMPARE(wz->usernameStatusText(), QStringLiteral("Checking username…"));
        QTRY_COMPARE(wz->usernameStatusText(), QStringLiteral("Username is available"));
        // "an" and "ann" were long enough to be checked as well; each key restarts the debounce,
        // so a single request goes out.
        QCOMPARE(f.server.requestCount(), 1);   // one check for the whole word
        QCOMPARE(f.server.lastRequest().path, ApiFixture::api("/auth/check-username/anna"));
        wz->controller(F::Username)->clear();
        typeInto(wz->field(F::Username), "bob");
        QTRY_COMPARE(wz->usernameStatusText(), QStringLiteral("This username already exists"));
        // Both passwords are filled so that the required-fields message cannot be what stops the
        // press.
        wz->controller(F::Password)->setText("x");
        wz->controller(F::Confirmation)->setText("x");
        // The name is already known to be taken, so the press must be refused from the stored
        // answer. An unchanged request count proves that no second check was sent.
        const int before = f.server.requestCount();
        wz->pressContinue();
        QCOMPARE(bannerText(), QStringLiteral("This username already exists"));
        drainEvents();
        QCOMPARE(f.server.requestCount(), before);
    }

    void closingTheWizardCancelsThePendingCheck()
    {
        ApiFixture f;
        f.server.on("GET", ApiFixture::api("/auth/check-username/anna"), Reply::json(200, obj({{"available", true}})));
        // Longer than the scale used elsewhere, so that the timer is still running when the wizard
        // is closed.
        registration::UsernameCheck::setDebounceScaleForTesting(0.2);   // 90 ms
        RegWindow w;
        QPointer<RegistrationWizard> wz = openWizard(w);
        wz->showStepForTesting(3);
        typeInto(wz->field(F::Username), "anna");
        QVERIFY(wz->usernameCheck()->timerActive());
        QPointer<registration::UsernameCheck> check = wz->usernameCheck();
        // Back closes the wizard on the first step alone; from step 4 it would just go one step
        // back.
        wz->showStepForTesting(0);
        wz->pressBack();   // Cancel
        QTRY_VERIFY(!wz);
        QVERIFY2(!check, "the pending check outlived the wizard");   // its debounce went with it
        // Gives a request that had slipped out time to arrive, since a count of 0 taken at once
        // would prove little.
        testfx::settle();
        QCOMPARE(f.server.requestCount(), 0);
        registration::UsernameCheck::setDebounceScaleForTesting(0.02);
    }

    void lateReplyForOlderNameChangesNothing()
    {
        ApiFixture f;
        f.server.on("GET", ApiFixture::api("/auth/check-username/ab"), Reply::json(200, obj({{"available", false}})).held());
        f.server.on("GET", ApiFixture::api("/auth/check-username/abc"), Reply::json(200, obj({{"available", true}})));
        RegWindow w;
        RegistrationWizard* wz = openWizard(w);
        wz->showStepForTesting(3);
        typeInto(wz->field(F::Username), "ab");
        // The check for "ab" must be on its way before the next key. Otherwise the debounce would
        // swallow it and there would be no late reply to test.
        QVERIFY(f.server.waitForRequests(1));
        QSignalSpy answered(&f.manager, &QNetworkAccessManager::finished);
        typeInto(wz->field(F::Username), "c");
        QTRY_COMPARE(wz->usernameStatusText(), QStringLiteral("Username is available"));
        f.server.releaseHeld();
        // The spy counts finished replies, so 2 means the requests for both "ab" and "abc" have
        // ended. Without this wait the status could be compared before the older answer, "taken",
        // had a chance to overwrite it.
        QTRY_VERIFY2(answered.count() >= 2, "the late reply came in");
        testfx::settle();                    // and whatever it set off has run
        QCOMPARE(wz->usernameStatusText(), QStringLiteral("Username is available"));
        QCOMPARE(wz->usernameState().lastChecked, std::optional<QString>("abc"));
    }

    void registrationRequestAndVerificationSheet()
    {
        ApiFixture f;
        f.server.on("GET", ApiFixture::api("/auth/check-username/anna"), Reply::json(200, obj({{"available", true}})));
        f.server.on("POST", ApiFixture::api("/auth/register"), Reply::json(200, obj({{"success", true}, {"code", "12345678"}})));
        RegWindow w;
        RegistrationWizard* wz = openWizard(w);
        // The country is chosen before the phone is typed: under the US rules the eleven digits of
        // 15123456789 would be cut to ten, and the request would carry the wrong number.
        wz->selectCountry("DE");
        fillStep1(wz, "15123456789");
        wz->setBirthDate(QDate(1990, 3, 5));
        QCOMPARE(wz->birthDateTitle(), QStringLiteral("1990-03-05"));
        wz->pressContinue();
        wz->pressContinue();
        wz->controller(F::Website)->setText(" example.com ");
        wz->pressContinue();
        QCOMPARE(wz->currentStep(), 3);
        fillStep4(wz);
        // Pressing while the check is still running brings a "Please wait" banner instead of a
        // submit, so the answer has to be in first.
        QTRY_COMPARE(wz->usernameStatusText(), QStringLiteral("Username is available"));
        QPointer<RegistrationWizard> guard(wz);
        wz->pressContinue();
        QTRY_VERIFY(!guard);
        QList<FakeHttpServer::Request> posts;
        // The username check is recorded as well, so the POST requests are picked out. Exactly one
        // proves that the form was not sent twice.
        for (const auto& r : f.server.requests())
            if (r.method == "POST")
                posts.append(r);
        QCOMPARE(posts.size(), 1);
        const QVariantMap body = posts.first().jsonObject();
        QCOMPARE(body.value("name").toString(), QStringLiteral("Anna"));
        QCOMPARE(body.value("email").toString(), QStringLiteral("anna@example.com"));
        QCOMPARE(body.value("password").toString(), QStringLiteral("secret-12"));
        QCOMPARE(body.value("username").toString(), QStringLiteral("anna"));
        QCOMPARE(body.value("birthdate").toString(), QStringLiteral("1990-03-05"));
        QCOMPARE(body.value("company_website").toString(), QStringLiteral("https://example.com"));
        QCOMPARE(body.value("phone").toString(), QStringLiteral("+4915123456789"));
        QCOMPARE(body.value("country").toString(), QStringLiteral("Germany"));
        QCOMPARE(body.value("business_size").toString(), QStringLiteral("1-10"));
        QCOMPARE(body.value("tax_id").toString(), QString());
        // An address left out is sent as a key holding null, while a missing photo leaves its key
        // out altogether. The contains() test is needed because value() returns an invalid
        // QVariant for a missing key.
        QVERIFY(body.contains("address") && records::isNull(body.value("address")));
        QVERIFY(records::isNull(body.value("company_name")));
        QVERIFY(records::isNull(body.value("latitude")));
        QVERIFY(!body.contains("profileImage"));
        drainEvents();
        auto* sheet = w.window.findChild<EmailVerificationSheet*>();
        QVERIFY(sheet);
        QCOMPARE(sheet->email(), QStringLiteral("anna@example.com"));
        QCOMPARE(bannerText(), QStringLiteral("Verification code sent to your email"));
    }

    void countrySentInEnglishWhateverTheLanguage()
    {
        ApiFixture f;
        f.server.on("POST", ApiFixture::api("/auth/register"), Reply::json(200, obj({{"success", true}})));
        RegWindow w;
        // The scope is set up before the wizard opens, so its texts are built in German. The row
        // then shows the German country name while the request must carry the English one.
        AppLocalizationsScope scope(w.home, AppLocale(QStringLiteral("de")));
        RegistrationWizard* wz = openWizard(w);
        wz->selectCountry("AT");
        QCOMPARE(wz->countryRowTitle(), AppLocalizations(AppLocale(QStringLiteral("de"))).t("country_at"));
        fillStep1(wz, "6641234567");
        for (int i = 0; i < 3; ++i)
            wz->pressContinue();
        fillStep4(wz, "x");   // one letter: no availability check
        QPointer<RegistrationWizard> guard(wz);
        wz->pressContinue();
        QTRY_VERIFY(!guard);
        // A count of 1 shows that neither typing nor submitting the one-letter name asked the
        // server about it.
        QCOMPARE(f.server.requestCount(), 1);
        QCOMPARE(f.server.lastRequest().jsonObject().value("country").toString(), QStringLiteral("Austria"));
    }

    void refusedRegistrationKeepsValues_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<QString>("banner");
        QTest::newRow("success false") << 200 << obj({{"success", false}}) << "Registration failed";
        QTest::newRow("success false message") << 200 << obj({{"success", false}, {"message", "Email in use"}})
                                               << "Registration failed: Email in use";
        QTest::newRow("400 message") << 400 << obj({{"message", "Bad data"}}) << "Registration failed: Bad data";
        // A reply of 201 counts as a refusal even with success set to true, so being in the 2xx
        // range is not enough.
        QTest::newRow("201 refused") << 201 << obj({{"success", true}}) << "Registration failed";
    }
    void refusedRegistrationKeepsValues()
    {
        QFETCH(int, status);
        QFETCH(QVariantMap, reply);
        QFETCH(QString, banner);
        ApiFixture f;
        f.server.on("GET", ApiFixture::api("/auth/check-username/anna"), Reply::json(200, obj({{"available", true}})));
        f.server.on("POST", ApiFixture::api("/auth/register"), Reply::json(status, reply));
        RegWindow w;
        RegistrationWizard* wz = wizardOnStep4(w);
        fillStep4(wz);
        QTRY_COMPARE(wz->usernameStatusText(), QStringLiteral("Username is available"));
        wz->pressContinue();
        // Checked before the event loop runs again: the submitting state must be set within the
        // press itself, and the reply cannot have been handled yet. An empty onPressed is how the
        // back button is switched off meanwhile.
        QVERIFY(wz->isSubmitting());
        QCOMPARE(wz->primaryButton()->params().label, QStringLiteral("Creating..."));
        QVERIFY(!wz->backButton()->params().onPressed);
        QTRY_VERIFY(!wz->isSubmitting());
        QCOMPARE(bannerText(), banner);
        // After a refusal the wizard stays on the last step with its values, so the user can
        // correct them and try again.
        QCOMPARE(wz->currentStep(), 3);
        QCOMPARE(wz->controller(F::FirstName)->text(), QStringLiteral(" Anna "));
        QVERIFY(!w.window.findChild<EmailVerificationSheet*>());
    }

    void failedSubmitCheckStopsAndSecondPressWaits()
    {
        ApiFixture f;
        f.server.on("GET", ApiFixture::api("/auth/check-username/anna"), Reply::json(500, obj({{"message", "down"}})).held());
        RegWindow w;
        RegistrationWizard* wz = wizardOnStep4(w);
        fillStep4(wz);
        QVERIFY(f.server.waitForRequests(1));   // the live check, held
        wz->pressContinue();
        QCOMPARE(bannerText(), QStringLiteral("Please wait, username is being checked"));
        f.server.releaseHeld();
        // The failed live check ends without a verdict on the name. It must clear the checking
        // flag, or the next press would be told to wait again.
        QTRY_VERIFY(!wz->usernameState().checking);
        clearBanner();
        wz->pressContinue();   // check again at submit time; it fails
        QTRY_COMPARE(bannerText(), QStringLiteral("Could not check username right now"));
        f.server.releaseHeld();
        // An unanswered name check must stop the registration, so no POST may have gone out in
        // either attempt.
        for (const auto& r : f.server.requests())
            QVERIFY(r.method != "POST");
    }

    void photoPipelineInTheWizard()
    {
        ApiFixture f;
        f.server.on("POST", ApiFixture::api("/auth/register"), Reply::json(200, obj({{"success", true}})));
        RegWindow w;
        RegistrationWizard* wz = openWizard(w);
        // A picker that gives no file leaves the photo unset and shows no banner: it is not
        // treated as an error.
        RegistrationWizardModal::setImagePickerForTesting(pickerGiving(std::nullopt));
        wz->pickPhoto();
        drainEvents();
        QVERIFY(!wz->profileImageDataUrl());
        QCOMPARE(bannerText(), QString());
        RegistrationWizardModal::setImagePickerForTesting(pickerGiving(pngBytes({3000, 1500})));
        wz->pickPhoto();
        QTRY_VERIFY(wz->profileImageDataUrl().has_value());
        const QString url = *wz->profileImageDataUrl();
        // 3000 x 1500 becomes 128 x 64: the longer side is brought down to 128 and the 2:1 ratio
        // is kept.
        QCOMPARE(profile_image::decodeDataUrl(url).size(), QSize(128, 64));
        // An AVIF file is refused and the photo chosen before stays.
        RegistrationWizardModal::setImagePickerForTesting(
            pickerGiving(QByteArray("\x00\x00\x00\x1c" "ftypavif" "\x00\x00\x00\x00", 16)));
        wz->pickPhoto();
        QTRY_COMPARE(bannerText(), QStringLiteral("Please select JPG or PNG (AVIF is not supported)."));
        QCOMPARE(wz->profileImageDataUrl().value_or(QString()), url);
        clearBanner();
        // Bytes that are no image get a different sentence from a refused format, so the two
        // failures stay distinguishable.
        RegistrationWizardModal::setImagePickerForTesting(pickerGiving(QByteArray("garbage")));
        wz->pickPhoto();
        QTRY_COMPARE(bannerText(), QStringLiteral("Image could not be processed. Please use a smaller JPG/PNG."));
        fillStep1(wz);
        for (int i = 0; i < 3; ++i)
            wz->pressContinue();
        fillStep4(wz, "z");
        QPointer<RegistrationWizard> guard(wz);
        wz->pressContinue();
        QTRY_VERIFY(!guard);
        // The request carries the first photo, since the two failed picks after it did not replace
        // it.
        QCOMPARE(f.server.lastRequest().jsonObject().value("profileImage").toString(), url);
    }

    void passwordEyeToggles()
    {
        RegWindow w;
        RegistrationWizard* wz = openWizard(w);
        wz->showStepForTesting(3);
        NuvexTextField* pw = wz->field(F::Password);
        QVERIFY(pw->isObscured());
        auto* eye = pw->findChild<NuvexIconButton*>();
        QVERIFY(eye);
        // The handler is called directly, without a mouse click. Showing the password must leave
        // the confirmation hidden, as each field keeps its own state.
        eye->params().onPressed();
        QVERIFY(!pw->isObscured());
        QVERIFY(wz->field(F::Confirmation)->isObscured());
        eye->params().onPressed();
        QVERIFY(pw->isObscured());
    }

    void sizeAndDatePickers()
    {
        RegWindow w;
        RegistrationWizard* wz = openWizard(w);
        wz->showStepForTesting(2);
        wz->openSizePicker();
        drainEvents();
        auto* row = w.window.findChild<NuvexListTile*>(QStringLiteral("size_51-200"));
        QVERIFY(row);
        QTest::mouseClick(row->hoverable() ? static_cast<QWidget*>(row->hoverable()) : row, Qt::LeftButton);
        QTRY_COMPARE(wz->businessSize(), QStringLiteral("51-200"));
        wz->showStepForTesting(0);
        wz->openDatePicker();
        drainEvents();
        auto* done = w.window.findChild<NuvexButton*>(QStringLiteral("birthDateDone"));
        QVERIFY(done);
        // Done without a change takes the date the sheet opened with.
        done->params().onPressed();
        QTRY_VERIFY(wz->birthDate().has_value());
        // 567648000 seconds are 6570 days, or 18 times 365. Leap days are not counted, so the date
        // falls a few days later than the same day eighteen calendar years ago.
        QCOMPARE(*wz->birthDate(), QDateTime::currentDateTime().addSecs(-567648000).date());
    }

    // The birth-date sheet's field takes the date typed in the row's pattern, or one picked by
    // year, month and day; a text that is no date keeps the sheet open with its sentence.
    void birthDateTypedOrPicked()
    {
        RegWindow w;
        RegistrationWizard* wz = openWizard(w);
        QCOMPARE(wz->birthDatePattern(), QStringLiteral("yyyy-MM-dd"));
        wz->openDatePicker();
        drainEvents();
        auto* field = w.window.findChild<NuvexDateField*>(QStringLiteral("birthDateField"));
        QVERIFY(field);
        QVERIFY(field->isPickerOpen());
        const QDate start = QDateTime::currentDateTime().addSecs(-567648000).date();
        QCOMPARE(field->picker()->shownYear(), start.year());
        auto* done = w.window.findChild<NuvexButton*>(QStringLiteral("birthDateDone"));
        field->textField()->lineEdit()->setFocus();
        // The field already holds the start date; selecting it all makes the typed text replace it
        // instead of adding to it.
        field->textField()->lineEdit()->selectAll();
        // The text fits the pattern but February has no 30th day, so the check has to go beyond
        // the shape. The error shows, no date is stored and the sheet stays open.
        QTest::keyClicks(field->textField()->lineEdit(), QStringLiteral("1990-02-30"));
        done->params().onPressed();
        drainEvents();
        QCOMPARE(field->errorText(), QStringLiteral("Invalid date"));
        QVERIFY(!wz->birthDate());
        QVERIFY(w.window.findChild<NuvexDateField*>(QStringLiteral("birthDateField")));

        field->textField()->lineEdit()->selectAll();
        QTest::keyClicks(field->textField()->lineEdit(), QStringLiteral("1990-12-15"));
        done->params().onPressed();
        QTRY_COMPARE(wz->birthDate(), std::optional<QDate>(QDate(1990, 12, 15)));
        QCOMPARE(wz->birthDateTitle(), QStringLiteral("1990-12-15"));

        wz->openDatePicker();
        drainEvents();
        field = w.window.findChild<NuvexDateField*>(QStringLiteral("birthDateField"));
        QVERIFY(field);
        // Opened again, the picker starts at the month of the stored date rather than at the
        // default.
        QCOMPARE(field->picker()->title(), QStringLiteral("December 1990"));
        // The field and its whole day grid fit the sheet.
        QTRY_VERIFY(field->picker()->grid()->height() >= field->picker()->grid()->sizeHint().height());
        // The picker's rectangle is mapped into window coordinates before the comparison, because
        // its own geometry is relative to its parent.
        QVERIFY(field->window()->rect().contains(QRect(field->picker()->mapTo(field->window(), QPoint(0, 0)), field->picker()->size())));
        // Saving a picture does not create missing directories, so the path is made first.
        QDir().mkpath(GRANIVO_SCREENSHOT_DIR);
        QVERIFY(w.window.grab().save(QStringLiteral(GRANIVO_SCREENSHOT_DIR "/registration_birth_date.png")));
        field->picker()->pickYear(1985);
        field->picker()->pickMonth(7);
        field->picker()->pickDay(9);
        // The button is looked up again, since the pointer held in done came from the sheet opened
        // first. Months count from 1 here, so 7 is July.
        w.window.findChild<NuvexButton*>(QStringLiteral("birthDateDone"))->params().onPressed();
        QTRY_COMPARE(wz->birthDate(), std::optional<QDate>(QDate(1985, 7, 9)));
    }

    // Continue: bar 2 lights up over 180 ms and the pages slide over 220 ms; both start at once
    // and end in the new step's place. Time runs slow here and is moved to the end by hand.
    void stepBarsAndPagesMoveToTheNextStep()
    {
        RegWindow w;
        RegistrationWizard* wz = openWizard(w);
        fillStep1(wz);
        // Set after step 1 is filled and before the press, so it applies to the animations that
        // press starts. The bar's 180 ms become 18 s, too long to finish while the checks run.
        toolkit::setAnimationTimeScaleForTesting(100);
        wz->pressContinue();
        QCOMPARE(wz->currentStep(), 1);
        QVariantAnimation* bar = wz->stepBarAnimation(1);
        QVERIFY(bar && bar->state() == QAbstractAnimation::Running);
        QCOMPARE(bar->duration(), 180 * 100);
        QCOMPARE(wz->stepBarFill(1), 0.0);
        QCOMPARE(wz->stepBarFill(0), 1.0);
        QVariantAnimation* slide = wz->slideAnimation();
        QVERIFY(slide && slide->state() == QAbstractAnimation::Running);
        QCOMPARE(slide->duration(), RegistrationWizard::slideMs * 100);
        slide->setCurrentTime(slide->totalDuration() / 2);   // half-way both pages show
        QVERIFY(wz->stepPage(0)->isVisible() && wz->stepPage(1)->isVisible());
        // Half-way, the new page's left edge lies between 0 and its own width: it comes in from
        // the right.
        QVERIFY(wz->stepPage(1)->x() > 0 && wz->stepPage(1)->x() < wz->stepPage(1)->width());

        // Moving the time to the end finishes each animation, so the final state can be checked
        // without waiting out the slowed time.
        bar->setCurrentTime(bar->totalDuration());
        slide->setCurrentTime(slide->totalDuration());
        toolkit::setAnimationTimeScaleForTesting(0);
        QCOMPARE(wz->stepBarFill(1), 1.0);
        QCOMPARE(wz->stepBarFill(2), 0.0);
        QCOMPARE(wz->stepPage(1)->x(), 0);
        // The old page must be hidden once the slide is over; the retry allows for that happening
        // a little later.
        QTRY_VERIFY(!wz->stepPage(0)->isVisible());
    }

    // Closed while its bars and pages move, the wizard takes its animations with it.
    void closedWhileMoving()
    {
        RegWindow w;
        RegistrationWizard* wz = openWizard(w);
        fillStep1(wz);
        toolkit::setAnimationTimeScaleForTesting(100);
        wz->pressContinue();
        QPointer<QVariantAnimation> bar = wz->stepBarAnimation(1);
        QPointer<QVariantAnimation> slide = wz->slideAnimation();
        QVERIFY(bar && slide);
        bar->setCurrentTime(bar->totalDuration() / 2);
        // Deleted directly, not through a deferred close, so both pointers must be null as soon as
        // the destructor returns.
        delete wz;
        toolkit::setAnimationTimeScaleForTesting(0);
        QVERIFY(!bar);
        QVERIFY(!slide);
        // Runs whatever was still queued, so that a leftover callback into the deleted wizard
        // would come up inside this test.
        drainEvents();
    }

    void screenshotsOfEachStep()
    {
        RegWindow w(QSize(1100, 900));
        RegistrationWizard* wz = openWizard(w);
        // Hands the bytes over directly, without the picker, so that the photo appears in the
        // pictures.
        wz->applyPhotoBytes(pngBytes({400, 400}));
        wz->controller(F::FirstName)->setText("Anna");
        wz->controller(F::LastName)->setText("Berg");
        wz->controller(F::Email)->setText("anna@example.com");
        typeInto(wz->field(F::Phone), "5551234567");
        wz->controller(F::Street)->setText("Main Street");
        wz->controller(F::HouseNumber)->setText("12");
        wz->controller(F::PostalCode)->setText("02108");
        wz->controller(F::City)->setText("Boston");
        wz->controller(F::BusinessName)->setText("Green Fields Farm");
        wz->controller(F::Website)->setText("greenfields.example");
        wz->controller(F::TaxId)->setText("12-3456789");
        QDir().mkpath(GRANIVO_SCREENSHOT_DIR);
        for (int step = 0; step < 4; ++step) {
            // Jumps to the step without the checks Continue makes, so each page is captured
            // whatever the others hold.
            wz->showStepForTesting(step);
            drainEvents();
            // Waits until layout and painting have come to rest, or the picture could show a page
            // half changed. The file names count from 1, like the caption.
            testfx::settle();
            const QString path = QStringLiteral(GRANIVO_SCREENSHOT_DIR "/registration_step_%1.png").arg(step + 1);
            QVERIFY(w.window.grab().save(path));
        }
    }
};

// Provides a main() with a QApplication, which widgets need. The Q_OBJECT class is declared in
// this .cpp, so its moc output has to be included below it.
QTEST_MAIN(TstRegistrationWizard)
#include "tst_registration_wizard.moc"
