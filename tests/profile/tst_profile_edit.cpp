// The profile sheet: what it takes from the user record, what a save sends and closes with, the
// required fields, failures, the selectors and the birthdate picker.

#include <QBuffer>
#include <QCollator>
#include <QLineEdit>

#include "support/settle.h"
#include "profile_test_support.h"

#include "kit/nuvex_date_field.h"
#include "l10n/app_localizations.h"
#include "kit/nuvex_entrance.h"
#include "profile/profile_edit_modal.h"
#include "toolkit/page_stack.h"

using namespace profiletest;


namespace {

// A record with every required field filled, so a save passes unless a test empties one. It mixes
// key styles, has a numeric house number and a birthdate with a time part, so what is sent shows
// how each was converted.
QVariantMap fullRecord() {
    return obj({{"username", "mia"}, {"firstname", "Mia"}, {"lastname", "Berg"}, {"email", "mia@farm.example"},
                {"phone", "+49 170 1234"}, {"street", "Hauptstr."}, {"house_number", 5}, {"postal_code", "10115"},
                {"city", "Berlin"}, {"country", "Germany"}, {"businessName", "Berg Mill"}, {"business_size", "11-50"},
                {"business_country", "Germany"}, {"birthdate", "1990-04-02T00:00:00.000Z"},
                {"profilePic", "https://cdn.example/mia.png"}});
}

// The outer optional stays empty until the sheet has closed; the inner one says whether it closed
// with edits. In the tests **o.result therefore goes through the shared pointer and the outer
// optional, and may be read only once has_value() is true.
struct Opened {
    std::shared_ptr<std::optional<std::optional<profile::ProfileEdits>>> result;
    ProfileEditModalState* sheet = nullptr;
};

// A 64 x 128 portrait: a red band on its top quarter, a green one on its bottom quarter, blue
// between. Cropped to a circle only blue shows; squeezed in, red and green show too.
QImage portrait() {
    QImage image(64, 128, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // Rows 0 to 31 are red, 32 to 95 blue and 96 to 127 green, so the blue band is exactly the
    // middle 64 x 64 square that a centred crop keeps.
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 64; ++x)
            if (y < 32 || y >= 96) image.setPixel(x, y, (y < 32 ? QColor(Qt::red) : QColor(Qt::green)).rgb());
    return image;
}

// Encodes in memory, so the tests need no picture file. The buffer writes straight into the
// returned array and must be open before the image is saved to it.
QByteArray pngOf(const QImage& image) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// Limits instead of an exact match, since drawing and scaling can shift a colour a little. Pure
// blue (0, 0, 255) passes, while a blend with much red or green doesn't.
bool isBlue(QRgb c) { return qBlue(c) > 180 && qRed(c) < 80 && qGreen(c) < 80; }

// Returns while the sheet is still open; the result fills in later. The sheet pointer is for use
// before a successful save, after which only the result may be read.
Opened openSheet(ProfileFixture& f, const QVariantMap& user) {
    Opened o;
    o.result = ProfileFixture::start(ProfileEditModal::open(f.page, profile::UserProfile::read(user)));
    o.sheet = f.waitFor<ProfileEditModalState>();
    return o;
}

}  // namespace

class TestProfileEdit : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test, so one that fails while the theme is dark doesn't pass it on to the
    // next.
    void init() { NuvexTheme::setAppBrightness(NuvexBrightness::Light); }

    // What each field starts from, for the record forms the backend sends.
    void setUpFromRecord_data() {
        QTest::addColumn<QVariantMap>("user");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("houseNumber");
        QTest::addColumn<bool>("hasPicture");
        // The name is split at its first blank, so everything after the first word becomes the
        // last name. A record without a phone starts with the code +49 and an empty number.
        QTest::newRow("three-word name") << obj({{"name", "Anna Maria Schmidt"}}) << "Anna" << "Maria Schmidt" << "+49" << ""
                                         << "" << false;
        QTest::newRow("one-word name") << obj({{"name", "Anna"}}) << "Anna" << "" << "+49" << "" << "" << false;
        // A first name of its own rules out the whole combined name: the last name stays empty and
        // doesn't become "Y".
        QTest::newRow("first name wins over name") << obj({{"name", "X Y"}, {"first_name", "Mia"}}) << "Mia" << "" << "+49"
                                                   << "" << "" << false;
        // The text is cut after the code: "+1" and "5551234".
        QTest::newRow("+1 is the United States") << obj({{"phone", "+15551234"}}) << "" << "" << "+1" << "5551234" << ""
                                                 << false;
        // The full four-character code has to be recognised, leaving "871234" as the number.
        QTest::newRow("+353 is not +35x") << obj({{"phone", "+353871234"}}) << "" << "" << "+353" << "871234" << "" << false;
        // The blank after the code is the code's: the number field never starts with one.
        QTest::newRow("blank after the code") << obj({{"phone", "+49 170 1234"}}) << "" << "" << "+49" << "170 1234"
                                                    << "" << false;
        // No code fits a number that starts with 0, so the box falls back to +49 and the stored
        // text stays whole in the number field.
        QTest::newRow("no known code keeps the number") << obj({{"phone", "0170 1234"}}) << "" << "" << "+49" << "0170 1234"
                                                        << "" << false;
        QTest::newRow("numeric house number") << obj({{"house_number", 12}}) << "" << "" << "+49" << "" << "12" << false;
        // The key that is present decides, even with an empty value: the 7 under the other key
        // isn't used as a substitute.
        QTest::newRow("empty house_number wins") << obj({{"house_number", ""}, {"houseNumber", "7"}}) << "" << "" << "+49"
                                                 << "" << "" << false;
        // A picture found only under this key isn't taken over, unlike the next row, where
        // profile_image is.
        QTest::newRow("picture only under profileImage") << obj({{"profileImage", "data:image/png;base64,AAAA"}}) << "" << ""
                                                         << "+49" << "" << "" << false;
        QTest::newRow("picture under profile_image") << obj({{"profile_image", "https://cdn.example/p.png"}}) << "" << ""
                                                     << "+49" << "" << "" << true;
    }
    // The controllers are filled by the constructor, so the sheet is neither shown nor given a
    // server here.
    void setUpFromRecord() {
        QFETCH(QVariantMap, user);
        ProfileEditModalState sheet(profile::UserProfile::read(user));
        QTEST(sheet.firstnameController->text(), "first");
        QTEST(sheet.lastnameController->text(), "last");
        QTEST(sheet.selectedPhoneCode, "code");
        QTEST(sheet.phoneController->text(), "number");
        QTEST(sheet.houseNumberController->text(), "houseNumber");
        QTEST(sheet.profileImage.has_value(), "hasPicture");
    }

    // The rows enter one after the other from the sheet's first show, each rising by a fifth of
    // its height; a theme change on the way rebuilds them where they stand, and once they have
    // entered a rebuild shows them at rest.
    void rowsEnterOneAfterTheOther() {
        // Built but not yet shown, so each row must still be waiting, fully transparent, with its
        // timing already set.
        ProfileEditModalState sheet(profile::UserProfile::read(fullRecord()));
        for (int i = 0; i < ProfileEditModalState::fieldAnimationCount; ++i) {
            auto* e = qobject_cast<NuvexEntrance*>(sheet.animatedRow(i));
            QVERIFY(e);
            // Later rows start later and take longer. Row 3, for example, waits 240 ms and runs
            // for 700 ms, so it ends at 940 ms.
            QCOMPARE(e->params().durationMs, 400 + 100 * i);
            QCOMPARE(e->params().delayMs, 80 * i);
            QCOMPARE(e->params().offset, QPointF());
            QCOMPARE(e->params().relativeOffset, QPointF(0, 0.2));
            QCOMPARE(e->params().slideCurve, toolkit::curves::easeOutCubic());
            QCOMPARE(e->params().fadeCurve, toolkit::curves::easeOut());
            QCOMPARE(e->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
            QVERIFY(e->isWaitingForShow());
            QCOMPARE(e->opacity(), 0.0);
        }
        sheet.resize(420, 900);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        auto* third = qobject_cast<NuvexEntrance*>(sheet.animatedRow(3));
        QVERIFY(third && third->isRunning());
        // Moves row 3 to the middle of its entrance: its delay of 3 x 80 = 240 ms plus half of its
        // 700 ms. That makes 0.5 the least progress the rebuilt row may show.
        third->animation()->setCurrentTime(240 + 350);
        const int at = third->animation()->currentTime();

        // The theme change replaces the row widgets. From here on the old pointer serves only for
        // comparing addresses and must not be followed.
        NuvexTheme::setAppBrightness(NuvexBrightness::Dark);
        auto* rebuilt = qobject_cast<NuvexEntrance*>(sheet.animatedRow(3));
        QVERIFY(rebuilt && rebuilt != third);
        QVERIFY(rebuilt->isRunning());
        // At least, not equal: the animation goes on running between the two readings.
        QVERIFY(rebuilt->animation()->currentTime() >= at);
        QVERIFY(rebuilt->progress() >= 0.5);

        // Jumps each row to its end instead of waiting, so that the next rebuild finds every
        // entrance finished.
        for (int i = 0; i < ProfileEditModalState::fieldAnimationCount; ++i) {
            auto* e = qobject_cast<NuvexEntrance*>(sheet.animatedRow(i));
            QVERIFY(e);
            e->animation()->setCurrentTime(e->animation()->totalDuration());
            QCOMPARE(e->opacity(), 1.0);
        }
        NuvexTheme::setAppBrightness(NuvexBrightness::Light);
        // After the entrance a rebuilt row comes without the animation wrapper, so the cast fails.
        // It keeps the fixed height policy, and the layout treats it as before.
        QVERIFY(!qobject_cast<NuvexEntrance*>(sheet.animatedRow(0)));
        QCOMPARE(sheet.animatedRow(0)->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    }

    // Several countries can share a code, as the United States and Canada do with +1, and the
    // first row wins. A code in no row, such as +999, also gets the flag of the United States.
    void phoneFlagFollowsTheFirstMatchingRow() {
        QCOMPARE(ProfileEditModalState::flagForCode(QStringLiteral("+1")), QStringLiteral("🇺🇸"));
        QCOMPARE(ProfileEditModalState::flagForCode(QStringLiteral("+49")), QStringLiteral("🇩🇪"));
        QCOMPARE(ProfileEditModalState::flagForCode(QStringLiteral("+999")), QStringLiteral("🇺🇸"));
    }

    void composedAddress_data() {
        QTest::addColumn<QStringList>("parts");   // country, city, street, number, postal code
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("all parts") << QStringList{"Germany", "Berlin", "Hauptstr.", "5", "10115"}
                                   << QVariant(QStringLiteral("Germany, Berlin, Hauptstr. 5, 10115"));
        // Each part is trimmed, and a number without a street stands alone in the street's place.
        QTest::newRow("number without street") << QStringList{"", " Bonn ", "", "5", ""} << QVariant(QStringLiteral("Bonn, 5"));
        // An invalid QVariant stands for no address at all, which is different from an empty text.
        QTest::newRow("nothing") << QStringList{" ", "", "", "", ""} << QVariant();
    }
    // The parts go into the controllers by position, so every row must keep the order country,
    // city, street, number, postal code.
    void composedAddress() {
        QFETCH(QStringList, parts);
        QFETCH(QVariant, expected);
        ProfileEditModalState sheet({});
        sheet.countryController->setText(parts[0]);
        sheet.cityController->setText(parts[1]);
        sheet.streetController->setText(parts[2]);
        sheet.houseNumberController->setText(parts[3]);
        sheet.postalCodeController->setText(parts[4]);
        const std::optional<QString> line = sheet.buildComposedAddress();
        // Presence is compared first; the text is read only when there is a line, as an empty
        // optional must not be dereferenced.
        QCOMPARE(line.has_value(), expected.isValid());
        if (line)
            QCOMPARE(*line, expected.toString());
    }

    // One save sends every field, an emptied optional one as "", and closes with the values.
    void saveSendsTheProfileAndClosesWithTheResult() {
        ProfileFixture f;
        f.api.server.on("PUT", api("/users/profile"), Reply::json(200, obj({{"success", true}})));
        Opened o = openSheet(f, fullRecord());
        QVERIFY(o.sheet);
        // Blanks alone count as empty, so the street must go out as "" and drop out of the
        // composed address.
        o.sheet->streetController->setText(QStringLiteral("   "));
        o.sheet->firstnameController->setText(QStringLiteral(" Mia "));
        click(o.sheet->saveButton());
        // Waits for the sheet to close, not just for the request, because the result is read
        // further down.
        QVERIFY(QTest::qWaitFor([&] { return o.result->has_value(); }, 5000));

        const QVariantMap body = f.last("PUT", api("/users/profile")).jsonObject();
        QCOMPARE(body.value("username").toString(), QStringLiteral("mia"));
        QCOMPARE(body.value("name").toString(), QStringLiteral("Mia Berg"));
        QCOMPARE(body.value("phone").toString(), QStringLiteral("+49 170 1234"));   // untouched: as stored
        // The stored time part "T00:00:00.000Z" is gone; only the day is sent.
        QCOMPARE(body.value("birthdate").toString(), QStringLiteral("1990-04-02"));
        QCOMPARE(body.value("house_number").toString(), QStringLiteral("5"));
        // The number 5 stays although its street was emptied, just as in the composed address rows
        // above.
        QCOMPARE(body.value("address").toString(), QStringLiteral("Germany, Berlin, 5, 10115"));
        // The record held the picture under profilePic; it is sent under profileImage.
        QCOMPARE(body.value("profileImage").toString(), QStringLiteral("https://cdn.example/mia.png"));
        // Checked separately, because reading a missing key would also give an empty string and
        // hide a field that was left out.
        QVERIFY(body.contains("street"));
        QCOMPARE(body.value("street").toString(), QString());

        const std::optional<profile::ProfileEdits> result = **o.result;
        QVERIFY(result);
        QCOMPARE(result->name, QStringLiteral("Mia Berg"));
        QCOMPARE(result->profileImage, std::optional<QString>(QStringLiteral("https://cdn.example/mia.png")));
        QCOMPARE(result->street, QString());
        QCOMPARE(result->houseNumber, QStringLiteral("5"));
        QCOMPARE(result->businessSize, QStringLiteral("11-50"));
        QCOMPARE(result->birthdate, std::optional<QString>(QStringLiteral("1990-04-02")));
        QCOMPARE(f.banner(), QStringLiteral("Profile updated successfully"));
        QCOMPARE(ProfileFixture::openSheets(), 0);
    }

    void emptyPhoneAndNoAddressParts() {
        ProfileFixture f;
        f.api.server.on("PUT", api("/users/profile"), Reply::json(200, obj({{"success", true}})));
        // The smallest record that can be saved: "A B" supplies both first and last name, so the
        // required fields are filled and all optional ones are missing.
        Opened o = openSheet(f, obj({{"username", "u"}, {"name", "A B"}, {"email", "a@b.c"}}));
        click(o.sheet->saveButton());
        QVERIFY(QTest::qWaitFor([&] { return o.result->has_value(); }, 5000));
        const QVariantMap body = f.last("PUT", api("/users/profile")).jsonObject();
        // No number is no phone, never a bare country code.
        QCOMPARE(body.value("phone").toString(), QString());
        QCOMPARE(body.value("address").toString(), QString());
        // A birthdate or picture that was never set is left out of the request, not sent as an
        // empty text.
        QVERIFY(!body.contains("birthdate"));
        QVERIFY(!body.contains("profileImage"));
        QVERIFY(!(**o.result)->profileImage);
        QVERIFY(!(**o.result)->address);
    }

    // Whatever optional field the user empties goes out emptied, so the server clears it.
    void anEmptiedFieldIsCleared_data() {
        QTest::addColumn<QString>("field");   // the key of the request body
        // One row per optional field, so a failure names the field that wasn't cleared.
        for (const char* key : {"street", "house_number", "postal_code", "city", "country", "businessName", "business_size"})
            QTest::newRow(key) << QString::fromLatin1(key);
    }
    void anEmptiedFieldIsCleared() {
        QFETCH(QString, field);
        ProfileFixture f;
        f.api.server.on("PUT", api("/users/profile"), Reply::json(200, obj({{"success", true}})));
        Opened o = openSheet(f, fullRecord());
        // Maps the record's key to the text controller behind it. A field added to the rows needs
        // an entry here too, as a missing key would yield a null controller.
        const QHash<QString, NuvexTextController*> fields{
            {"street", o.sheet->streetController},         {"house_number", o.sheet->houseNumberController},
            {"postal_code", o.sheet->postalCodeController}, {"city", o.sheet->cityController},
            {"country", o.sheet->countryController},       {"businessName", o.sheet->businessNameController},
            {"business_size", o.sheet->businessSizeController}};
        // The request spells this one key differently from the record: business_size goes out as
        // businessSize.
        const QString bodyKey = field == "business_size" ? QStringLiteral("businessSize") : field;
        fields.value(field)->setText(QString());
        click(o.sheet->saveButton());
        QVERIFY(QTest::qWaitFor([&] { return o.result->has_value(); }, 5000));
        const QVariantMap body = f.last("PUT", api("/users/profile")).jsonObject();
        QVERIFY2(body.contains(bodyKey), qPrintable(bodyKey));
        QCOMPARE(body.value(bodyKey).toString(), QString());
    }

    // The phone is sent as stored while the user leaves it alone; a change sends code and number.
    void phoneKeepsWhatTheUserDidNotChange_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");   // "-" leaves the number alone
        QTest::addColumn<QString>("sent");
        // Putting code and number together again would give "+4930 1234567", so the blank after
        // +49 shows that the stored text was sent.
        QTest::newRow("untouched with blanks") << "+49 30 1234567" << "-" << "+49 30 1234567";
        // The fallback code +49 is only on display here; adding it would turn the number into
        // "+490170 1234".
        QTest::newRow("untouched without a known code") << "0170 1234" << "-" << "0170 1234";
        // Code and typed number are joined without a blank: "+49" and "30 7654321" become "+4930
        // 7654321".
        QTest::newRow("changed") << "+49 30 1234567" << "30 7654321" << "+4930 7654321";
        QTest::newRow("emptied") << "+49 30 1234567" << "" << "";
    }
    void phoneKeepsWhatTheUserDidNotChange() {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        ProfileFixture f;
        f.api.server.on("PUT", api("/users/profile"), Reply::json(200, obj({{"success", true}})));
        QVariantMap record = fullRecord();
        record.insert("phone", stored);
        Opened o = openSheet(f, record);
        // The marker "-" is needed because an empty text is a real input in these rows: it clears
        // the number.
        if (typed != "-")
            o.sheet->phoneController->setText(typed);
        click(o.sheet->saveButton());
        QVERIFY(QTest::qWaitFor([&] { return o.result->has_value(); }, 5000));
        QCOMPARE(f.last("PUT", api("/users/profile")).jsonObject().value("phone").toString(), sent);
        // The caller gets the same phone text as the server, so the page can't show a different
        // one after the save.
        QCOMPARE((**o.result)->phone, sent);
    }

    void requiredFieldsAreChecked_data() {
        QTest::addColumn<QString>("emptied");
        QTest::newRow("username") << "username";
        QTest::newRow("first name") << "first";
        QTest::newRow("last name, blanks only") << "last";
        QTest::newRow("email") << "email";
    }
    void requiredFieldsAreChecked() {
        QFETCH(QString, emptied);
        ProfileFixture f;
        // All other fields are valid, so only the emptied one can be what stops the save.
        Opened o = openSheet(f, fullRecord());
        NuvexTextController* c = emptied == "username" ? o.sheet->usernameController
                                 : emptied == "first"  ? o.sheet->firstnameController
                                 : emptied == "last"   ? o.sheet->lastnameController
                                                       : o.sheet->emailController;
        c->setText(emptied == "last" ? QStringLiteral("  ") : QString());
        click(o.sheet->saveButton());
        testfx::settle();
        QCOMPARE(f.banner(), QStringLiteral("Please fill in all fields"));
        QCOMPARE(f.requests("PUT", "/users/profile"), 0);
        // The check must not leave the sheet marked as saving, or the user couldn't press save
        // again after filling the field.
        QVERIFY(!o.sheet->isSaving);
    }

    // In the first row the server's message follows the fixed prefix. In the second the 409 reply
    // is registered too, yet the banner asks for a login, so its text doesn't come from that
    // reply.
    void failedSaveKeepsTheSheetOpen_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("banner");
        QTest::newRow("server refuses") << true << "Failed to update profile: Email already taken";
        QTest::newRow("no token") << false << "Failed to update profile: Please login first";
    }
    void failedSaveKeepsTheSheetOpen() {
        QFETCH(bool, signedIn);
        ProfileFixture f(signedIn);
        f.api.server.on("PUT", api("/users/profile"), Reply::json(409, obj({{"message", "Email already taken"}})));
        Opened o = openSheet(f, fullRecord());
        click(o.sheet->saveButton());
        QVERIFY(QTest::qWaitFor([&] { return !f.banner().isEmpty(); }, 5000));
        QTEST(f.banner(), "banner");
        QVERIFY(!o.sheet->isSaving);
        // After a failure the user must be able to try again: the button takes presses, the typed
        // values are kept and the sheet is still open.
        QVERIFY(o.sheet->saveButton()->acceptsTap());
        QCOMPARE(o.sheet->firstnameController->text(), QStringLiteral("Mia"));
        QCOMPARE(ProfileFixture::openSheets(), 1);
        // The outer optional is empty, so the call that opened the sheet hasn't finished.
        QVERIFY(!o.result->has_value());
    }

    void secondPressWhileSavingSendsNothing() {
        ProfileFixture f;
        // The reply is held back until releaseHeld(), which keeps the sheet in its saving state
        // for as long as the test needs.
        f.api.server.on("PUT", api("/users/profile"), Reply::json(200, obj({{"success", true}})).held());
        Opened o = openSheet(f, fullRecord());
        click(o.sheet->saveButton());
        QVERIFY(f.api.server.waitForRequests(1));
        QVERIFY(o.sheet->isSaving);
        QCOMPARE(o.sheet->saveButton()->params().label, QStringLiteral("Saving..."));
        // Tries both ways in, the button and a direct call, since saveProfile() itself must refuse
        // a second run and not rely on the button being blocked.
        click(o.sheet->saveButton());
        o.sheet->saveProfile();
        // Gives a wrongly sent second request time to reach the server before the first one is
        // answered and the sheet closes.
        testfx::settle();
        f.api.server.releaseHeld();
        QVERIFY(QTest::qWaitFor([&] { return o.result->has_value(); }, 5000));
        QCOMPARE(f.requests("PUT", "/users/profile"), 1);
    }

    // Both "+1" rows light up; the chosen code shows the United States flag.
    void countryCodeSelector() {
        ProfileFixture f;
        Opened o = openSheet(f, fullRecord());
        click(o.sheet->phoneCodeBox());
        auto* choices = f.waitFor<ProfileChoiceSheet>();
        QVERIFY(choices);
        QCOMPARE(choices->rowCount(), 34);
        QVERIFY(choices->isHighlighted(14));   // Germany, +49
        choices->choose(1);                    // Canada, +1
        QVERIFY(QTest::qWaitFor([&] { return o.sheet->selectedPhoneCode == QStringLiteral("+1"); }, 5000));
        // Choosing a code leaves the number field as it was.
        QCOMPARE(o.sheet->phoneController->text(), QStringLiteral("170 1234"));
        o.sheet->showCountryCodeSelector();
        // The first list can still exist for a moment after a choice, so the test waits until
        // exactly one is left; otherwise it might look at the old one.
        QVERIFY(QTest::qWaitFor([&] { return f.window->findChildren<ProfileChoiceSheet*>().size() == 1; }, 5000));
        choices = f.waitFor<ProfileChoiceSheet>();
        QVERIFY(choices->isHighlighted(0) && choices->isHighlighted(1));
        QVERIFY(!choices->isHighlighted(14));
    }

    void countryAndBusinessSizeSelectors() {
        ProfileFixture f;
        Opened o = openSheet(f, fullRecord());
        click(o.sheet->countryBox());
        auto* countries = f.waitFor<ProfileChoiceSheet>();
        QVERIFY(countries);
        const QStringList names = countries->titles();
        QCOMPARE(names.size(), 36);
        // "Other" is sorted in among the names, between Norway and Poland, and not put at the end.
        // Code that looks for it should go by name, not by position.
        QCOMPARE(names.indexOf("Other"), names.indexOf("Norway") + 1);
        QCOMPARE(names.indexOf("Poland"), names.indexOf("Other") + 1);
        QVERIFY(countries->isHighlighted(names.indexOf("Germany")));
        countries->choose(names.indexOf("Other"));
        QVERIFY(QTest::qWaitFor([&] { return o.sheet->countryController->text() == QStringLiteral("Other"); }, 5000));
        // The country list must be gone before the next one opens, or the count of two below could
        // be reached with the wrong sheet.
        QVERIFY(QTest::qWaitFor([&] { return ProfileFixture::openSheets() == 1; }, 5000));

        click(o.sheet->businessSizeBox());
        QVERIFY(QTest::qWaitFor([&] { return ProfileFixture::openSheets() == 2; }, 5000));
        auto* sizes = f.waitFor<ProfileChoiceSheet>();
        QCOMPARE(sizes->titles(), ProfileEditModalState::businessSizes());
        // Index 2 is "11-50", the size in the record; index 6, chosen next, is "1001+".
        QVERIFY(sizes->isHighlighted(2));
        sizes->choose(6);
        QVERIFY(QTest::qWaitFor([&] { return o.sheet->businessSizeController->text() == QStringLiteral("1001+"); }, 5000));
    }

    // In another language both pickers and their fields show the language's names, the country
    // list in that language's alphabetical order, while the profile keeps the stored names.
    void selectorsInTheLanguage_data() {
        QTest::addColumn<QString>("code");
        QTest::newRow("German") << "de";
        QTest::newRow("Greek") << "el";
        QTest::newRow("Russian") << "ru";
        QTest::newRow("Polish") << "pl";
    }
    void selectorsInTheLanguage() {
        QFETCH(QString, code);
        // The locale is global, and a failed check returns early. The guard puts English back on
        // every way out, so later tests still find their English texts.
        const auto restore = qScopeGuard([] { AppLocalizations::setCurrentLocale(AppLocale(QStringLiteral("en"))); });
        AppLocalizations::setCurrentLocale(AppLocale(code));
        const AppLocalizations tr{AppLocale(code)};
        ProfileFixture f;
        QVariantMap record = fullRecord();
        // Chosen because it is the one size with a translated name; the remaining sizes are number
        // ranges that read the same in every language tested here.
        record.insert("business_size", "Self-employed");
        Opened o = openSheet(f, record);
        // The record says "Germany" in English, yet the box must show the name in the current
        // language.
        QCOMPARE(o.sheet->countryBox()->findChild<QLabel*>("selectionText")->text(), tr.countryDE());
        QCOMPARE(o.sheet->businessSizeBox()->findChild<QLabel*>("selectionText")->text(), tr.businessSizeSelfEmployed());
        click(o.sheet->countryBox());
        auto* countries = f.waitFor<ProfileChoiceSheet>();
        QVERIFY(countries);
        const QStringList names = countries->titles();
        QCOMPARE(names.size(), 36);
        // The pickers must hold none of these English names, which catches an entry that was left
        // untranslated.
        for (const QString& english : {QStringLiteral("Germany"), QStringLiteral("Greece"), QStringLiteral("Poland"),
                                       QStringLiteral("United Kingdom"), QStringLiteral("Other")})
            QVERIFY2(!names.contains(english), qPrintable(english));
        QVERIFY(names.contains(tr.countryGR()));
        QVERIFY(names.contains(tr.countryOther()));
        QCollator collator{QLocale(code)};
        // A sorted copy made with the language's own collator is the yardstick. Plain string order
        // goes by character code and would put a name starting with an accented letter after Z.
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end(), [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
        QCOMPARE(names, sorted);
        QVERIFY(countries->isHighlighted(names.indexOf(tr.countryDE())));
        countries->choose(names.indexOf(tr.countryPL()));
        // The pick is made by its translated name, but the controller holds the English one, which
        // is what the profile stores. The box then has to translate it back for display.
        QVERIFY(QTest::qWaitFor([&] { return o.sheet->countryController->text() == QStringLiteral("Poland"); }, 5000));
        QTRY_COMPARE(o.sheet->countryBox()->findChild<QLabel*>("selectionText")->text(), tr.countryPL());
        QVERIFY(QTest::qWaitFor([&] { return ProfileFixture::openSheets() == 1; }, 5000));

        click(o.sheet->businessSizeBox());
        QVERIFY(QTest::qWaitFor([&] { return ProfileFixture::openSheets() == 2; }, 5000));
        auto* sizes = f.waitFor<ProfileChoiceSheet>();
        QCOMPARE(sizes->titles().first(), tr.businessSizeSelfEmployed());
        // From the second entry on, the titles are the stored texts themselves.
        QCOMPARE(sizes->titles().mid(1), ProfileEditModalState::businessSizes().mid(1));
        QVERIFY(sizes->isHighlighted(0));
    }

    // The birthdate field: the picker opens on January 2000 without a date; Escape keeps none;
    // a year, a month and a day picked show in the user's pattern and are sent as yyyy-MM-dd.
    void birthdatePicker() {
        ProfileFixture f;
        // Set before the sheet opens, so the texts below are expected with the month first.
        f.state->display.setDateFormat(QStringLiteral("MM/dd/yyyy"));
        f.api.server.on("PUT", api("/users/profile"), Reply::json(200, obj({{"success", true}})));
        Opened o = openSheet(f, obj({{"username", "u"}, {"name", "A B"}, {"email", "a@b.c"}}));
        QCOMPARE(o.sheet->birthdateText(), QStringLiteral("Select birthdate"));
        NuvexDateField* field = o.sheet->birthdateField();
        QVERIFY(field);
        QCOMPARE(field->textField()->params().hintText, QStringLiteral("Select birthdate"));
        o.sheet->selectBirthdate();
        QVERIFY(field->isPickerOpen());
        QCOMPARE(field->picker()->shownYear(), 2000);
        QCOMPARE(field->picker()->shownMonth(), 1);
        // The key goes to the day grid, and closing the picker this way must leave the birthdate
        // unset.
        QTest::keyClick(field->picker()->grid(), Qt::Key_Escape);
        QVERIFY(!field->isPickerOpen());
        QVERIFY(!o.sheet->birthdate);

        // The second opening goes through the field's own button, so both ways to the picker are
        // covered.
        click(field->pickerButton());
        QVERIFY(field->isPickerOpen());
        field->picker()->pickYear(1985);
        field->picker()->pickMonth(7);
        // Picking the day completes the choice; the birthdate is set without a further
        // confirmation.
        field->picker()->pickDay(9);
        QVERIFY(o.sheet->birthdate.has_value());
        QCOMPARE(o.sheet->birthdate->date(), QDate(1985, 7, 9));
        // Day and month are both below 13, so swapping them would still give a valid date, 7
        // September, and only the exact comparison reveals it.
        QCOMPARE(o.sheet->birthdateText(), QStringLiteral("07/09/1985"));
        QCOMPARE(field->text(), QStringLiteral("07/09/1985"));
        // The display pattern doesn't affect what is sent: 07/09/1985 on screen is 1985-07-09 in
        // the result.
        QCOMPARE(o.sheet->buildResult().birthdate.value_or(QString()), QStringLiteral("1985-07-09"));
        click(o.sheet->saveButton());
        QVERIFY(QTest::qWaitFor([&] { return o.result->has_value(); }, 5000));
        QCOMPARE(f.last("PUT", api("/users/profile")).jsonObject().value("birthdate").toString(), QStringLiteral("1985-07-09"));
    }

    // A typed birthdate in the user's pattern is what a save sends; a text that is no date, or a
    // future one, is refused beside the field and stops the save, which sends nothing.
    void typedBirthdate_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");    // empty: nothing is sent
        QTest::addColumn<QString>("refusal");
        QTest::newRow("German") << "dd.MM.yyyy" << "15.12.1990" << "1990-12-15" << "";
        QTest::newRow("English") << "MM/dd/yyyy" << "12/15/1990" << "1990-12-15" << "";
        // The message names the expected form, which is the user's pattern in capitals.
        QTest::newRow("no date") << "dd.MM.yyyy" << "15 Dec" << "" << "Invalid date format (DD.MM.YYYY)";
        // The text fits the pattern but February has no day 30, so the refusal is a different one
        // from that for a text of the wrong form.
        QTest::newRow("no such day") << "MM/dd/yyyy" << "02/30/1990" << "" << "Invalid date";
        // Worked out at run time, so the row never goes out of date. Two days ahead keeps the date
        // in the future even if midnight passes during the test.
        QTest::newRow("future") << "dd.MM.yyyy" << QDate::currentDate().addDays(2).toString("dd.MM.yyyy") << ""
                                << "The date cannot be in the future";
    }
    void typedBirthdate() {
        QFETCH(QString, pattern);
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        QFETCH(QString, refusal);
        ProfileFixture f;
        f.state->display.setDateFormat(pattern);
        f.api.server.on("PUT", api("/users/profile"), Reply::json(200, obj({{"success", true}})));
        Opened o = openSheet(f, fullRecord());
        NuvexDateField* field = o.sheet->birthdateField();
        // The field starts with the record's date, which a refused entry must leave untouched.
        QCOMPARE(field->date(), std::optional<QDate>(QDate(1990, 4, 2)));
        QLineEdit* edit = field->textField()->lineEdit();
        edit->setFocus();
        // Selecting everything first makes the typed text replace the old date instead of adding
        // to it.
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        // No Enter is sent before this, so the save itself has to see to it that the typed text is
        // checked and taken over.
        click(o.sheet->saveButton());
        // A row without a refusal expects a finished save and ends here; the checks below are for
        // the refused entries.
        if (refusal.isEmpty()) {
            QVERIFY(QTest::qWaitFor([&] { return o.result->has_value(); }, 5000));
            QCOMPARE(f.last("PUT", api("/users/profile")).jsonObject().value("birthdate").toString(), sent);
            QCOMPARE((**o.result)->birthdate.value_or(QString()), sent);
            return;
        }
        QCOMPARE(field->errorText(), refusal);
        QVERIFY(field->errorLabel()->isVisible());
        // The same text also appears as a banner, in addition to the label beside the field.
        QCOMPARE(f.banner(), refusal);
        QVERIFY(!o.sheet->isSaving);
        // The sheet keeps its last valid date; the refused text is never taken as the birthdate.
        QCOMPARE(o.sheet->birthdate->date(), QDate(1990, 4, 2));
        QCOMPARE(f.requests("PUT", "/users/profile"), 0);
        QCOMPARE(ProfileFixture::openSheets(), 1);
    }

    // A picture stored as a path is loaded from the backend's origin.
    void relativePictureIsLoaded_data() {
        // A path with a leading slash is used as it is, one without gets the slash, and a bare
        // file name is looked up under /uploads/.
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("path");
        QTest::newRow("rooted path") << "/media/avatars/7.png" << "/media/avatars/7.png";
        QTest::newRow("uploads path") << "uploads/p7.png" << "/uploads/p7.png";
        QTest::newRow("file name") << "p7.png" << "/uploads/p7.png";
    }
    void relativePictureIsLoaded() {
        QFETCH(QString, reference);
        QFETCH(QString, path);
        ProfileFixture f;
        // Only the expected path has the picture, so a reference resolved in another way wouldn't
        // load it.
        f.api.server.on("GET", path, Reply::raw(200, pngOf(portrait()), "image/png"));
        QVariantMap user = fullRecord();
        user.insert("profilePic", reference);
        Opened o = openSheet(f, user);
        QVERIFY(o.sheet);
        QTRY_VERIFY(!o.sheet->avatarImage().isNull());
        // The loaded picture keeps its full size; cropping to the circle happens only when it is
        // drawn.
        QCOMPARE(o.sheet->avatarImage().size(), QSize(64, 128));
        // Building and showing the sheet must fetch the picture just once.
        QCOMPARE(f.count("GET", path), 1);
    }

    // A portrait fills the circle cropped, keeping its proportions.
    void portraitIsCroppedToTheCircle() {
        ProfileFixture f;
        QVariantMap user = fullRecord();
        // A data URI carries the picture in the record itself, so this test needs no reply from
        // the server.
        user.insert("profilePic", "data:image/png;base64," + QString::fromLatin1(pngOf(portrait()).toBase64()));
        Opened o = openSheet(f, user);
        QVERIFY(o.sheet);
        QWidget* avatar = nullptr;
        // The avatar is found by its accessible name, so changing that name breaks this test as
        // well as screen readers' wording.
        for (QWidget* w : o.sheet->findChildren<QWidget*>())
            if (w->accessibleName() == QLatin1String("Profile photo")) avatar = w;
        QVERIFY(avatar);
        QTRY_VERIFY(!o.sheet->avatarImage().isNull());
        // On a high-density screen the grabbed image has more pixels than the widget has units.
        // Scaling it to the widget's size makes the points below widget coordinates.
        const QImage drawn = avatar->grab().toImage().scaled(avatar->size());
        // The points lie near the top, bottom and left edge and in the centre. With (48, 48) as
        // the centre of a 96-pixel square, squeezing in 128 rows would show row 18 at the upper
        // point, which is red, and row 109 at the lower one, which is green.
        for (const QPoint at : {QPoint(48, 14), QPoint(48, 82), QPoint(10, 48), QPoint(48, 48)})
            QVERIFY2(isBlue(drawn.pixel(at)), qPrintable(QStringLiteral("(%1,%2) is %3").arg(at.x()).arg(at.y()).arg(QColor(drawn.pixel(at)).name())));
    }

    // The home page takes the saved names and e-mail, then loads the profile again.
    void homePageTakesTheResult() {
        ProfileFixture f;
        f.state->session.edit([&](SignInSession& next) { next.currentUser = signin::SessionUser::read(fullRecord()); });
        // An outdated name, so the comparison at the end can only pass if the page took over the
        // new one.
        f.state->session.edit([&](SignInSession& next) { next.userName = QStringLiteral("Old Name"); });
        f.state->session.edit([&](SignInSession& next) { next.userUsername = QStringLiteral("mia"); });   // the result holds no user name: it stays
        f.api.server.on("PUT", api("/users/profile"), Reply::json(200, obj({{"success", true}})));
        // The record read back has no e-mail. The address found in the session afterwards is
        // therefore the one from the save, and the reload must not wipe it.
        f.api.server.on("GET", api("/users/profile"),
                        Reply::json(200, obj({{"success", true}, {"user", obj({{"username", "mia"}, {"name", "Mia Stone"}})}})));
        auto done = ProfileFixture::start(f.state->showProfileEdit());
        auto* sheet = f.waitFor<ProfileEditModalState>();
        QVERIFY(sheet);
        sheet->lastnameController->setText(QStringLiteral("Stone"));
        sheet->emailController->setText(QStringLiteral("mia@stone.example"));
        click(sheet->saveButton());
        // The flow counts as done only when the reload after the save is over too, so the session
        // can be compared without further waiting.
        QVERIFY(QTest::qWaitFor([&] { return *done; }, 5000));
        QCOMPARE(f.state->session->userName, QStringLiteral("Mia Stone"));
        QCOMPARE(f.state->session->userEmail, QStringLiteral("mia@stone.example"));
        QCOMPARE(f.state->session->userUsername, QStringLiteral("mia"));
        QCOMPARE(f.requests("GET", "/users/profile"), 1);
        QCOMPARE(f.state->session->currentUser->profile.name, QStringLiteral("Mia Stone"));
    }

    // The save went through but the profile cannot be read back: the page keeps what was saved
    // and says that it could not load the server's record, in the error's colour.
    void failedReloadAfterASaveIsSaid_data() {
        // Three ways for the read to fail after a good save. An answer with status 200 but no user
        // in it counts as a failure as well, with the general text.
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("banner");
        QTest::newRow("server error") << Reply::json(500, obj({{"message", "Profile store offline"}}))
                                      << QStringLiteral("Error loading user data: Profile store offline");
        QTest::newRow("no user") << Reply::json(200, obj({{"success", true}}))
                                 << QStringLiteral("Error loading user data: An error occurred. Please try again.");
        QTest::newRow("cut connection") << Reply::dropConnection()
                                        << QStringLiteral("Error loading user data: The Granivo server cannot be reached. Check your connection and try again.");
    }
    void failedReloadAfterASaveIsSaid() {
        QFETCH(Reply, reply);
        QFETCH(QString, banner);
        ProfileFixture f;
        // Signs the home page in with the record that the edit sheet is then filled from.
        f.state->session.edit([&](SignInSession& next) { next.currentUser = signin::SessionUser::read(fullRecord()); });
        f.api.server.on("PUT", api("/users/profile"), Reply::json(200, obj({{"success", true}})));
        f.api.server.on("GET", api("/users/profile"), reply);
        auto done = ProfileFixture::start(f.state->showProfileEdit());
        auto* sheet = f.waitFor<ProfileEditModalState>();
        QVERIFY(sheet);
        sheet->lastnameController->setText(QStringLiteral("Stone"));
        click(sheet->saveButton());
        // A longer limit than elsewhere, because the repeated read after a cut connection belongs
        // to the same wait.
        QVERIFY(QTest::qWaitFor([&] { return *done; }, 10000));
        QVERIFY(f.requests("GET", "/users/profile") >= 1);   // a cut read is tried again once
        QCOMPARE(f.banner(), banner);
        QCOMPARE(f.bannerType(), std::optional<NotificationType>(NotificationType::error));
        // The last name just saved must survive the failed read and not fall back to "Berg".
        QVERIFY(f.state->session->userName.endsWith(QStringLiteral("Stone")));
    }

    // Without an access token the call puts up an error banner and opens no sheet. The banner is
    // there as soon as the call returns, so nothing is waited for.
    void passwordSheetNeedsAToken() {
        ProfileFixture f;
        f.state->session.edit([&](SignInSession& next) { next.accessToken.clear(); });
        f.state->showChangePasswordModal();
        QCOMPARE(f.banner(), QStringLiteral("Please login first"));
        QCOMPARE(f.bannerType(), std::optional<NotificationType>(NotificationType::error));
        QCOMPARE(ProfileFixture::openSheets(), 0);
    }
};

// Generates main() with a QApplication, which the widgets need; the moc output below belongs to
// the test class declared in this .cpp file.
QTEST_MAIN(TestProfileEdit)
#include "tst_profile_edit.moc"
