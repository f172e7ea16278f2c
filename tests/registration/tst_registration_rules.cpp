/*
 * Checks the registration rules as plain function calls: country lookup, phone and tax number
 * formatting, input filters, step validation and the request body. A slot ending in _data fills a
 * table, and the slot of the same name without that ending runs once per row and fetches its
 * columns. The phone tests feed formatted text back into the rules, because the formatted text is
 * what gets judged later. A Form is the shared input of validateStep, which answers with a message
 * or nothing, and of buildRegistration, which trims and converts the fields for sending.
 */
#include <QTest>

#include "l10n/app_localizations.h"
#include "services/registration_rules.h"

using namespace registration;

// Lets a Form be stored in a QVariant, which addColumn<Form> and QFETCH(Form) in the step tests
// rely on. The macro stands at global scope with the qualified name, since it specialises a Qt
// template.
Q_DECLARE_METATYPE(registration::Form)

class TstRegistrationRules : public QObject {
    Q_OBJECT

    static Form validStep1(const QString& iso = QStringLiteral("US"), const QString& phone = QStringLiteral("5551234567"))
    {
        // Fills just what step index 0 asks for. The phone is stored exactly as given, so callers
        // can pass blanks or grouped text and see how validation copes with it. Password, address
        // and company fields keep their defaults.
        Form f;
        f.firstName = QStringLiteral("Anna");
        f.lastName = QStringLiteral("Berg");
        f.email = QStringLiteral("anna@example.com");
        f.phone = phone;
        f.iso = iso;
        return f;
    }

private slots:
    void countryList()
    {
        QCOMPARE(countries().size(), 13);
        QCOMPARE(countries().first().iso, QStringLiteral("US"));
        QCOMPARE(countryByIso("PT").dial, QStringLiteral("+351"));
        // An unknown code gives the US entry instead of an empty one, so callers always get a
        // usable country back for "XX".
        QCOMPARE(countryByIso("XX").iso, QStringLiteral("US"));
        QCOMPARE(countryByIso("GB").englishName, QStringLiteral("United Kingdom"));
    }

    void phoneRules_data()
    {
        QTest::addColumn<QString>("iso");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("shown");
        // US numbers are grouped 3, 3 and then the rest in one block, so ten digits read 555 123
        // 4567. Nine digits are still grouped while being typed, but do not pass.
        QTest::newRow("US 10") << "US" << "5551234567" << true << "555 123 4567";
        QTest::newRow("US 9") << "US" << "555123456" << false << "555 123 456";
        QTest::newRow("US 5 shown") << "US" << "55512" << false << "555 12";
        // The eleventh digit is cut before judging. 55512345678 becomes 5551234567, and that is
        // valid although the typed text was too long.
        QTest::newRow("US cut 11") << "US" << "55512345678" << true << "555 123 4567";
        QTest::newRow("CA 10") << "CA" << "4165551234" << true << "416 555 1234";
        QTest::newRow("DE 11") << "DE" << "15123456789" << true << "151 234 567 89";
        QTest::newRow("DE 9") << "DE" << "151234567" << false << "151 234 567";
        // DE groups by three with a single digit left over: 3 + 3 + 3 + 3 + 1 makes 13, the DE
        // maximum. The next row types 14 digits and must end up with the same text.
        QTest::newRow("DE 13") << "DE" << "1512345678901" << true << "151 234 567 890 1";
        QTest::newRow("DE cut 14") << "DE" << "15123456789012" << true << "151 234 567 890 1";
        QTest::newRow("AT 10") << "AT" << "6641234567" << true << "664 123 456 7";
        // CH uses groups of 3, 3 and 2 with the rest behind them, so the ninth digit stands alone:
        // 791 234 56 7.
        QTest::newRow("CH 9") << "CH" << "791234567" << true << "791 234 56 7";
        QTest::newRow("CH 8") << "CH" << "79123456" << false << "791 234 56";
        QTest::newRow("CH cut 10") << "CH" << "7912345678" << true << "791 234 56 7";
        QTest::newRow("GB 10") << "GB" << "7911123456" << true << "791 112 345 6";
        // For GB the leading zero decides whether eleven digits are accepted: 07911123456 passes,
        // while 79111234567 two rows below does not. The GB maximum of 13 lets both through the
        // cut, so here it is validation that refuses, not formatting.
        QTest::newRow("GB 11 with 0") << "GB" << "07911123456" << true << "079 111 234 56";
        QTest::newRow("GB 9") << "GB" << "791112345" << false << "791 112 345";
        QTest::newRow("GB 11 without 0") << "GB" << "79111234567" << false << "791 112 345 67";
        QTest::newRow("GB 12") << "GB" << "079111234567" << false << "079 111 234 567";
        QTest::newRow("FR 9") << "FR" << "612345678" << true << "612 345 678";
        QTest::newRow("FR 10") << "FR" << "0612345678" << true << "061 234 567";
        QTest::newRow("ES 8") << "ES" << "61234567" << false << "612 345 67";
        QTest::newRow("NL 9") << "NL" << "612345678" << true << "612 345 678";
        QTest::newRow("PL 9") << "PL" << "512345678" << true << "512 345 678";
        QTest::newRow("IT 10") << "IT" << "3123456789" << true << "312 345 678 9";
        QTest::newRow("IT 6") << "IT" << "312345" << false << "312 345";
        QTest::newRow("MX 14") << "MX" << "12345678901234" << true << "123 456 789 012 34";
        QTest::newRow("PT 9") << "PT" << "912345678" << true << "912 345 678";
        // Separators typed by hand are removed before grouping. The blank and the dash vanish,
        // nine digits remain, and they are grouped afresh as 512 345 678.
        QTest::newRow("blanks kept out") << "PL" << "512 345-678" << true << "512 345 678";
        // The phone rule itself accepts an empty number. A missing phone is reported by
        // validateStep instead, as the row "1 no phone" shows.
        QTest::newRow("empty") << "DE" << "" << true << "";
    }
    void phoneRules()
    {
        QFETCH(QString, iso);
        QFETCH(QString, typed);
        QFETCH(bool, valid);
        QFETCH(QString, shown);
        // Formatting comes first because it may shorten the number. Judging the typed text instead
        // would turn rows such as "US cut 11" around.
        const QString formatted = formatPhoneForCountry(typed, iso);
        QCOMPARE(formatted, shown);
        // What the field shows is what step 1 judges.
        QCOMPARE(isValidPhoneForCountry(formatted, iso), valid);
    }

    void phoneMaximum_data()
    {
        QTest::addColumn<QString>("iso");
        QTest::addColumn<int>("max");
        // These limits must agree with the cut rows in phoneRules: US stops at 10, CH at 9 and DE
        // at 13. A changed limit has to be changed in both tables.
        const QList<std::pair<const char*, int>> rows{{"US", 10}, {"CA", 10}, {"DE", 13}, {"AT", 13}, {"CH", 9},
                                                      {"GB", 13}, {"FR", 9},  {"ES", 9},  {"NL", 9},  {"PL", 9},
                                                      {"IT", 14}, {"MX", 14}, {"PT", 14}};
        for (const auto& [iso, max] : rows)
            QTest::newRow(iso) << QString::fromLatin1(iso) << max;
    }
    void phoneMaximum()
    {
        QFETCH(QString, iso);
        QFETCH(int, max);
        QCOMPARE(phoneMaxDigitsForCountry(iso), max);
        // Twenty digits exceed the largest limit in the table, 14, so the count left after
        // formatting is the cut itself. digitsOnly takes the group blanks out before counting.
        QCOMPARE(digitsOnly(formatPhoneForCountry(QString(20, QLatin1Char('1')), iso)).size(), max);
    }

    void switchingCountryRegroups_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("shown");
        // Thirteen DE digits are cut to the nine CH allows, 151234567, and regrouped as 3, 3, 2
        // and 1. The four digits dropped at the end are gone for good, since formatting works on
        // the shown text alone.
        QTest::newRow("DE 13 to CH") << "DE" << "1512345678901" << "CH" << "151 234 56 7";
        QTest::newRow("US to DE") << "US" << "5551234567" << "DE" << "555 123 456 7";
        // Cut from 13 to 10 digits and regrouped the US way, with the last four together: 151 234
        // 5678.
        QTest::newRow("DE to US") << "DE" << "1512345678901" << "US" << "151 234 5678";
        QTest::newRow("GB to FR") << "GB" << "07911123456" << "FR" << "079 111 234";
    }
    void switchingCountryRegroups()
    {
        QFETCH(QString, from);
        QFETCH(QString, typed);
        QFETCH(QString, to);
        QFETCH(QString, shown);
        // The inner call gives the text shown for the first country, blanks included. The outer
        // call must strip those blanks before it cuts, or they would count as digits.
        QCOMPARE(formatPhoneForCountry(formatPhoneForCountry(typed, from), to), shown);
    }

    void groupPhoneDigitsSplitsAndKeepsRest()
    {
        // The list names the leading groups, and what is left forms one last block: 123, 456, then
        // 7890. With "12" the first group is not even full, and no trailing blank may appear.
        QCOMPARE(groupPhoneDigits("1234567890", {3, 3}), QStringLiteral("123 456 7890"));
        QCOMPARE(groupPhoneDigits("12", {3, 3}), QStringLiteral("12"));
        QCOMPARE(groupPhoneDigits("", {3}), QString());
    }

    void phoneInputFilter()
    {
        QCOMPARE(filterPhoneInput({}, "+49 (151) 23-45"), QStringLiteral("491512345"));
        // While typing, the cap is 14 digits, the largest country limit in phoneMaximum. The
        // tighter limit of a country is applied by formatPhoneForCountry.
        QCOMPARE(filterPhoneInput({}, QString(20, QLatin1Char('7'))).size(), 14);
    }

    void taxIds_data()
    {
        QTest::addColumn<QString>("iso");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("valid");
        // The US form is two digits, an optional dash and seven more. "12-345678" has only eight
        // digits and fails.
        QTest::newRow("US dashed") << "US" << "12-3456789" << true;
        QTest::newRow("US plain") << "US" << "123456789" << true;
        QTest::newRow("US short") << "US" << "12-345678" << false;
        // Letter case does not matter for the prefix, so "de" passes like "DE". The ten-digit tax
        // number is accepted with slashes or without, as the next two rows show.
        QTest::newRow("DE vat lower") << "DE" << "de123456789" << true;
        QTest::newRow("DE tax number") << "DE" << "12/345/67890" << true;
        QTest::newRow("DE digits") << "DE" << "1234567890" << true;
        QTest::newRow("DE wrong") << "DE" << "DE12345" << false;
        QTest::newRow("AT uid") << "AT" << "ATU12345678" << true;
        QTest::newRow("AT digits") << "AT" << "123456789" << true;
        QTest::newRow("AT short uid") << "AT" << "ATU1234" << false;
        QTest::newRow("CH dotted") << "CH" << "che-123.456.789" << true;
        QTest::newRow("CH digits") << "CH" << "123456789" << true;
        QTest::newRow("CH short") << "CH" << "CHE123" << false;
        // FR, GB and PL have no pattern of their own in these rows and show a looser rule: "FR 12
        // 345" passes with blanks inside, two characters are too few, and a comma is refused.
        QTest::newRow("FR generic") << "FR" << "FR 12 345" << true;
        QTest::newRow("FR two chars") << "FR" << "FR" << false;
        QTest::newRow("GB generic") << "GB" << "GB123456789" << true;
        QTest::newRow("PL with comma") << "PL" << "12,345" << false;
        // Blanks alone fail here, yet an empty tax field passes its step ("3 empty"). Leaving the
        // field out is therefore decided in validateStep, not in this function.
        QTest::newRow("blank") << "US" << "   " << false;
        QTest::newRow("trimmed") << "US" << "  12-3456789 " << true;
    }
    void taxIds()
    {
        QFETCH(QString, iso);
        QFETCH(QString, value);
        QFETCH(bool, valid);
        QCOMPARE(isValidTaxIdForCountry(value, iso), valid);
    }

    void taxLabelsAndHints_data()
    {
        QTest::addColumn<QString>("iso");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("hint");
        QTest::newRow("US") << "US" << "EIN" << "12-3456789";
        QTest::newRow("DE") << "DE" << "USt-IdNr. / Tax Number" << "DE123456789 or 12/345/67890";
        QTest::newRow("AT") << "AT" << "UID (ATU...)" << "ATU12345678";
        QTest::newRow("CH") << "CH" << "CHE Number / VAT" << "CHE-123.456.789";
        // PL gets the general text, and its label and hint read the same. The rules return
        // translation keys, so the wording is looked up in AppLocalizations.
        QTest::newRow("PL") << "PL" << "VAT / Tax ID" << "VAT / Tax ID";
    }
    void taxLabelsAndHints()
    {
        QFETCH(QString, iso);
        QFETCH(QString, label);
        QFETCH(QString, hint);
        const AppLocalizations en;
        QCOMPARE(en.t(taxLabelKey(iso)), label);
        QCOMPARE(en.t(taxHintKey(iso)), hint);
    }

    void taxIdWhileTyping_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("two digits") << "12" << "12";
        // The dash appears with the third digit, not after the second. With "12" nothing is added
        // yet, so deleting back to two digits does not bring up a dash again.
        QTest::newRow("third digit") << "123" << "12-3";
        QTest::newRow("nine digits") << "123456789" << "12-3456789";
        // Text that already holds a dash is left alone, even where the dash is in an unusual
        // place. "12 345" has none, so the blank is dropped and 12345 becomes 12-345.
        QTest::newRow("has dash") << "1-23" << "1-23";
        QTest::newRow("others dropped") << "12 345" << "12-345";
    }
    void taxIdWhileTyping()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QCOMPARE(formatUsTaxIdWhileTyping(typed), shown);
    }

    void inputFilters()
    {
        // Dash, dot, slash and blank must survive, because the accepted DE, CH and FR forms use
        // them. The trailing blank stays as well: trimming belongs to validation, not to typing.
        QCOMPARE(filterTaxIdInput({}, "AB-1.2/3 ä#"), QStringLiteral("AB-1.2/3 "));
        QCOMPARE(filterTaxIdInput({}, QString(50, QLatin1Char('1'))).size(), 40);
        // Capitals are dropped, not lowered: from "AnNa.B_1-ü" the A, N, B, dash and ü go, which
        // leaves na._1. Lowering is what normalizedUsername does, below.
        QCOMPARE(filterUsernameInput({}, "AnNa.B_1-ü"), QStringLiteral("na._1"));
    }

    void usernames()
    {
        QCOMPARE(normalizedUsername("  Anna.B "), QStringLiteral("anna.b"));
        QVERIFY(canCheckUsername("ab"));
        // A name needs at least two allowed characters before it is looked up. The dash in "a-b"
        // rules it out although it is long enough.
        QVERIFY(!canCheckUsername("a"));
        QVERIFY(!canCheckUsername("a-b"));
    }

    void websites_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<bool>("valid");
        QTest::newRow("no scheme") << "example.com" << "https://example.com" << true;
        QTest::newRow("http kept") << "http://example.com" << "http://example.com" << true;
        QTest::newRow("https kept") << " https://example.com " << "https://example.com" << true;
        // The scheme is already there, so nothing is put in front, and the address fails for want
        // of a host. An empty field passes, as the website is optional.
        QTest::newRow("no host") << "https://" << "https://" << false;
        QTest::newRow("empty") << "" << "" << true;
    }
    void websites()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        QFETCH(bool, valid);
        // value_or makes a missing result and an empty one look alike, so the row "empty" does not
        // tell which of the two is returned.
        QCOMPARE(normalizedWebsite(typed).value_or(QString()), sent);
        QCOMPARE(isValidWebsite(typed), valid);
    }

    void stepValidation_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<Form>("form");
        QTest::addColumn<bool>("checking");
        QTest::addColumn<QString>("message");
        // Steps count from 0 while the row names count from 1. Each row stores a copy of f as it
        // is at that moment, so the later edits to f leave earlier rows untouched. The order of
        // edits and rows therefore matters.
        Form f;
        QTest::newRow("1 empty") << 0 << f << false << "Please fill in all required fields";
        f = validStep1();
        f.email = "anna@example";
        QTest::newRow("1 email") << 0 << f << false << "Invalid email address";
        f = validStep1("US", "  ");
        QTest::newRow("1 no phone") << 0 << f << false << "Phone number is required";
        f = validStep1("US", "555 123 456");
        QTest::newRow("1 US 9") << 0 << f << false << "Invalid phone format for United States";
        f = validStep1("GB", "791 112 345");
        QTest::newRow("1 GB 9") << 0 << f << false << "Invalid phone format for United Kingdom";
        f = validStep1("GB", "079 111 234 56");
        QTest::newRow("1 GB 11") << 0 << f << false << "";
        QTest::newRow("1 ok") << 0 << validStep1() << false << "";
        QTest::newRow("2 empty") << 1 << Form{} << false << "";
        f = Form{};
        // The address is all or nothing: no field at all passes, but a city alone makes street,
        // house number and postal code required too.
        f.city = "Berlin";
        QTest::newRow("2 partial") << 1 << f << false << "Please complete all address fields";
        f.street = "Main";
        f.houseNumber = "1";
        f.postalCode = "10115";
        QTest::newRow("2 full") << 1 << f << false << "";
        QTest::newRow("3 empty") << 2 << Form{} << false << "";
        f = Form{};
        // No country is set here, and the EIN message shows that a fresh Form counts as US.
        // Setting DE afterwards changes the label inside the message.
        f.taxId = "12-345678";
        QTest::newRow("3 US tax") << 2 << f << false << "Please enter a valid EIN";
        f.iso = "DE";
        f.taxId = "DE12";
        QTest::newRow("3 DE tax") << 2 << f << false << "Please enter a valid USt-IdNr. / Tax Number";
        f = Form{};
        f.website = "https://";
        QTest::newRow("3 site") << 2 << f << false << "Please enter a valid company website";
        f = Form{};
        QTest::newRow("4 empty") << 3 << f << false << "Please fill in all required fields";
        f.username = "Anna";
        f.password = "secret-12";
        f.confirmation = "secret-12";
        QTest::newRow("4 upper") << 3 << f << false << "Username must be lowercase only";
        f.username = "an-na";
        QTest::newRow("4 pattern") << 3 << f << false
                                   << "Username can only contain lowercase letters, numbers, _ and .";
        f.username = "anna";
        // Everything in the form is valid at this point. It is the running name check alone that
        // holds the step back.
        QTest::newRow("4 checking") << 3 << f << true << "Please wait, username is being checked";
        // The two passwords are compared as typed. The trailing blank is a mismatch, although
        // trimming would make them equal.
        f.confirmation = "secret-12 ";
        QTest::newRow("4 mismatch") << 3 << f << false << "Passwords do not match";
        // The server's 8-character rule is said at this step, not after the account was sent.
        f.password = f.confirmation = "secret1";
        QTest::newRow("4 seven characters") << 3 << f << false << "Password must be at least 8 characters";
        // Nine characters as typed, but seven once trimmed. The length is counted on the trimmed
        // text, which is also what buildRegistration sends.
        f.password = f.confirmation = " secret1 ";
        QTest::newRow("4 seven with blanks") << 3 << f << false << "Password must be at least 8 characters";
        f.password = f.confirmation = "secret-12";
        f.username = "a";
        // One letter passes this step, although canCheckUsername refuses to look it up.
        QTest::newRow("4 one letter") << 3 << f << false << "";
    }
    void stepValidation()
    {
        QFETCH(int, step);
        QFETCH(Form, form);
        QFETCH(bool, checking);
        QFETCH(QString, message);
        UsernameState u;
        u.checking = checking;
        const AppLocalizations en;
        // No message means the step is passed, so an empty string in the table stands for success.
        QCOMPARE(validateStep(step, form, u, en).value_or(QString()), message);
    }

    void takenNameRefusedBeforeAnyRequest()
    {
        Form f;
        f.username = "anna";
        // "pw" also breaks the eight-character rule. Getting the name message shows that a taken
        // name is reported before the password is judged.
        f.password = f.confirmation = "pw";
        UsernameState u{false, QStringLiteral("anna"), false};
        QCOMPARE(validateStep(3, f, u, AppLocalizations()).value_or(QString()),
                 QStringLiteral("This username already exists"));
    }

    void countryNameInMessageFollowsLanguage()
    {
        const AppLocalizations de(AppLocale(QStringLiteral("de")));
        // Three digits are too few for the US, so the message must name the country. It is
        // compared with the German text for that country, looked up through the same table, so a
        // new translation does not break the test.
        const QString msg = validateStep(0, validStep1("US", "555"), {}, de).value_or(QString());
        QVERIFY2(msg.contains(de.t("country_us")), qPrintable(msg));
    }

    void requestBody()
    {
        Form f = validStep1("DE", "151 234 567 89");
        f.firstName = " Anna ";
        f.password = " pw ";
        f.confirmation = " pw ";
        f.username = " anna ";
        f.birthDate = QDate(1990, 3, 5);
        f.website = "example.com";
        const ApiRegistration r = buildRegistration(f);
        QCOMPARE(r.name.value_or(QString()), QStringLiteral("Anna"));
        QCOMPARE(r.password.value_or(QString()), QStringLiteral("pw"));
        QCOMPARE(r.username.value_or(QString()), QStringLiteral("anna"));
        // The dial code is joined to the bare digits: +49 and 15123456789, with the group blanks
        // removed.
        QCOMPARE(r.phone.value_or(QString()), QStringLiteral("+4915123456789"));
        QCOMPARE(r.birthdate, std::optional<QDate>(QDate(1990, 3, 5)));
        QCOMPARE(r.companyWebsite.value_or(QString()), QStringLiteral("https://example.com"));
        QVERIFY(!r.companyName);
        QVERIFY(!r.companyDescription);
        // An empty tax field is sent as an empty string, unlike the company name above, which is
        // left out. The fallback "x" would show up here if the value were missing.
        QCOMPARE(r.taxId.value_or(QStringLiteral("x")), QString());
        // The form never set a size, so this is the default that gets sent.
        QCOMPARE(r.businessSize.value_or(QString()), QStringLiteral("1-10"));
        QVERIFY(!r.profileImage);
        // No address given: nothing made of separators.
        QVERIFY(!r.address);
        // The country goes out by its English name, and it is sent even though there is no
        // address.
        QCOMPARE(r.country.value_or(QString()), QStringLiteral("Germany"));
    }

    void addressLineWhenGiven()
    {
        Form f;
        f.iso = "AT";
        f.street = " Ring ";
        f.houseNumber = "1";
        f.postalCode = "1010";
        f.city = "Wien";
        // The order is country, city, street with house number, postal code. The parts are trimmed
        // first, so " Ring " leaves no double blank before the 1.
        QCOMPARE(addressLine(f).value_or(QString()), QStringLiteral("Austria, Wien, Ring 1, 1010"));
    }

    void noDigitsSendsNullPhone()
    {
        Form f;
        // Without digits the phone is left out entirely, so a dial code is never sent alone.
        QVERIFY(!buildRegistration(f).phone);
    }

    void exceptionPrefixRemoved()
    {
        // The prefix is removed as often as it is repeated, not just once.
        QCOMPARE(withoutExceptionPrefix("Exception: Exception: taken"), QStringLiteral("taken"));
    }
};

// Starts a core application without a GUI, so no widget may be created in these tests.
QTEST_GUILESS_MAIN(TstRegistrationRules)
#include "tst_registration_rules.moc"
