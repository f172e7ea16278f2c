// The address form: what a save sends, the geocoding queries in their order, stored coordinates,
// the country in the interface language and the refusals.

#include <QLabel>

#include "profile_test_support.h"

#include "profile/address_form_sheet.h"
#include "profile/profile_edit_modal.h"
#include "l10n/app_localizations.h"

using namespace profiletest;

namespace {

// The result of one opened form and its widget. `saved` is shared with the coroutine that fills it
// and stays empty until the opener finishes; `sheet` is a plain pointer into the window's widget
// tree and is null if no form appeared in time.
struct Form {
    std::shared_ptr<std::optional<bool>> saved;
    AddressFormBottomSheetState* sheet = nullptr;
};

// Without an address the form starts blank and saves with POST; with one it edits that record and
// saves with PUT to the record's id.
Form openForm(ProfileFixture& f, std::optional<QVariantMap> address = std::nullopt) {
    Form o;
    // The record as the book reads it from the server's list.
    const std::optional<profile::Address> record =
        address ? std::optional<profile::Address>(profile::Address::read(*address)) : std::nullopt;
    // The token passed here has to come back in the save request as "Bearer form-token", which
    // geocodingOrder checks.
    o.saved = ProfileFixture::start(AddressFormBottomSheet::open(f.page, record, QStringLiteral("form-token")));
    o.sheet = f.waitFor<AddressFormBottomSheetState>();
    return o;
}

// Sets all four controllers directly, without key events. Empty arguments clear what a stored
// record had put there, so the test that edits a stored address sets only street and city itself.
void fill(AddressFormBottomSheetState* s, const QString& street, const QString& number, const QString& postal,
          const QString& city) {
    s->streetController->setText(street);
    s->houseNumberController->setText(number);
    s->postalCodeController->setText(postal);
    s->cityController->setText(city);
}

// A search answer with a single hit. The coordinates are strings and the longitude is called
// "lon", whereas the saved address carries numbers under "lat" and "lng".
QVariant hit(const char* lat, const char* lon) { return QVariantList{obj({{"lat", lat}, {"lon", lon}})}; }

// The search texts in the order the server received them. Full decoding turns escaped blanks and
// commas back, so they compare with plain strings.
QStringList searched(const ProfileFixture& f) {
    QStringList queries;
    for (const auto& r : f.api.server.requests())
        if (r.path == QStringLiteral("/search"))
            queries << r.queryItems().queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
    return queries;
}

}  // namespace

// Qt Test runs each slot once per row of its _data partner, and each test builds its own fixture.
// The usual path is: register replies, open the form, fill it, tap the button, wait for either the
// saved result or a banner, then check the requests.
class TestProfileAddressForm : public QObject {
    Q_OBJECT

private slots:
    // Runs after every row, failed ones included. The locale is process-wide, so a German row
    // would otherwise change the banner texts and country names that later tests expect.
    void cleanup() { AppLocalizations::setCurrentLocale(QLocale(QLocale::English)); }

    // Each field is named by what it holds, above it and for a screen reader, in the user's
    // language; the example stays only as the placeholder.
    void fieldsAreNamed_data() {
        QTest::addColumn<QLocale::Language>("language");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("streetExample");
        QTest::newRow("English") << QLocale::English << QStringList{"Street", "House Number", "Postal Code", "City"}
                                 << "e.g. Congress Ave";
        QTest::newRow("German") << QLocale::German << QStringList{"Straße", "Hausnummer", "Postleitzahl", "Stadt"}
                                << AppLocalizations(QLocale(QLocale::German)).t(QStringLiteral("street_example_hint"));
    }
    void fieldsAreNamed() {
        QFETCH(QLocale::Language, language);
        QFETCH(QStringList, names);
        QFETCH(QString, streetExample);
        // Set before the form is opened, so that its captions, hints and accessible names are
        // built in this language.
        AppLocalizations::setCurrentLocale(QLocale(language));
        ProfileFixture f;
        Form o = openForm(f);
        // The form is built again once shown; the first build's fields leave on the next turn.
        QTRY_COMPARE(o.sheet->findChildren<QWidget*>(QStringLiteral("addressFieldBox")).size(), names.size());
        const QList<QWidget*> boxes = o.sheet->findChildren<QWidget*>(QStringLiteral("addressFieldBox"));
        // The boxes are matched to the names by position, so this also fixes the order street,
        // house number, postal code, city.
        for (qsizetype i = 0; i < boxes.size(); ++i) {
            auto* caption = boxes.at(i)->findChild<QLabel*>(QStringLiteral("addressFieldLabel"));
            auto* field = boxes.at(i)->findChild<NuvexTextField*>(QStringLiteral("addressField"));
            QVERIFY(caption && field);
            QCOMPARE(caption->text(), names.at(i));
            QVERIFY(caption->isVisibleTo(o.sheet));
            // The buddy link ties the caption to its own field, beyond the two merely sharing a
            // box.
            QCOMPARE(caption->buddy(), field);
            QCOMPARE(field->lineEdit()->accessibleName(), names.at(i));
        }
        QCOMPARE(boxes.first()->findChild<NuvexTextField*>(QStringLiteral("addressField"))->params().hintText, streetExample);
    }

    // Queries run one after another until one finds the place; its first hit gives the coordinates.
    void geocodingOrder_data() {
        QTest::addColumn<QStringList>("parts");   // street, number, postal code, city
        // How many searches are answered with an empty list before one succeeds.
        QTest::addColumn<int>("emptyAnswers");
        QTest::addColumn<QStringList>("queries");
        QTest::addColumn<QString>("line");
        QTest::newRow("first query hits") << QStringList{"Congress Ave", "100", "78701", "Austin"} << 0
                                          << QStringList{"Congress Ave 100, 78701 Austin, United States"}
                                          << "Congress Ave 100, 78701 Austin, United States";
        // The first two queries get empty lists and the third, city and country alone, gets the
        // hit. The saved line still holds the full address: falling back widens the search, not
        // what is stored.
        QTest::newRow("falls back to postal code, then city")
            << QStringList{"Congress Ave", "100", "78701", "Austin"} << 2
            << QStringList{"Congress Ave 100, 78701 Austin, United States", "78701 Austin, United States",
                           "Austin, United States"}
            << "Congress Ave 100, 78701 Austin, United States";
        // Without a postal code neither of the first two queries is sent, even though street and
        // number are known; the search starts at the city.
        QTest::newRow("no postal code") << QStringList{"Congress Ave", "100", "", "Austin"} << 0
                                        << QStringList{"Austin, United States"} << "Congress Ave 100 Austin, United States";
        // The query keeps the blank before the comma ("Congress Ave , 78701"), while the saved
        // line drops it ("Congress Ave, 78701").
        QTest::newRow("no number keeps the blank") << QStringList{"Congress Ave", "", "78701", "Austin"} << 0
                                                   << QStringList{"Congress Ave , 78701 Austin, United States"}
                                                   << "Congress Ave, 78701 Austin, United States";
    }
    void geocodingOrder() {
        QFETCH(QStringList, parts);
        QFETCH(int, emptyAnswers);
        ProfileFixture f;
        // Queued replies are used up first, one per request; after them the standing reply below
        // answers. With emptyAnswers 2, the third search is the first to get the hit.
        for (int i = 0; i < emptyAnswers; ++i)
            f.api.server.enqueue("GET", "/search", Reply::json(200, QVariantList{}));
        f.api.server.on("GET", "/search", Reply::json(200, hit("30.2672", "-97.7431")));
        f.api.server.on("POST", api("/addresses"), Reply::json(200, obj({{"success", true}})));
        Form o = openForm(f);
        QCOMPARE(o.sheet->selectedCountry, QStringLiteral("United States"));
        fill(o.sheet, parts[0], parts[1], parts[2], parts[3]);
        click(o.sheet->submitButton());
        // The result arrives only after search and save have both been answered, so the requests
        // can be read from here on.
        QVERIFY(QTest::qWaitFor([&] { return o.saved->has_value(); }, 5000));
        // Two dereferences: the shared pointer gives the optional, the optional gives the bool the
        // form returned.
        QVERIFY(**o.saved);
        QTEST(searched(f), "queries");
        const QVariantMap body = f.last("POST", api("/addresses")).jsonObject();
        QTEST(body.value("address").toString(), "line");
        QCOMPARE(body.value("lat").toDouble(), 30.2672);
        QCOMPARE(body.value("lng").toDouble(), -97.7431);
        QCOMPARE(body.value("country").toString(), QStringLiteral("United States"));
        QCOMPARE(body.value("isSelected").toBool(), false);
        QCOMPARE(f.last("POST", api("/addresses")).header("Authorization"), QByteArray("Bearer form-token"));
    }

    // Parts left blank stay in the body as explicit nulls instead of being left out or sent as
    // empty strings.
    void emptyPartsAreSentAsNull() {
        ProfileFixture f;
        f.api.server.on("GET", "/search", Reply::json(200, hit("1", "2")));
        f.api.server.on("POST", api("/addresses"), Reply::json(200, obj({{"success", true}})));
        Form o = openForm(f);
        fill(o.sheet, QStringLiteral("Congress Ave"), {}, {}, QStringLiteral("Austin"));
        click(o.sheet->submitButton());
        QVERIFY(QTest::qWaitFor([&] { return o.saved->has_value(); }, 5000));
        const QVariantMap body = f.last("POST", api("/addresses")).jsonObject();
        // The exact count includes the two null parts; leaving either key out would give 8.
        QCOMPARE(body.keys().size(), 9);
        // isNull() alone would prove nothing, because value() on a missing key returns an invalid
        // QVariant that is null as well. Hence contains() first.
        QVERIFY(body.contains("house_number") && body.value("house_number").isNull());
        QVERIFY(body.contains("zip_code") && body.value("zip_code").isNull());
    }

    // An edited address keeps its coordinates while its place stays; a changed place is located
    // again and saved with the new place's coordinates.
    void editedAddressCoordinates_data() {
        QTest::addColumn<QString>("street");
        QTest::addColumn<QString>("city");
        // Whether the save has to ask the geocoder. If not, the stored latitude 52.3989 is sent;
        // if so, the hit's 48.137.
        QTest::addColumn<bool>("located");
        QTest::addColumn<double>("lat");
        QTest::newRow("place unchanged") << "Am Kanal" << "Potsdam" << false << 52.3989;
        QTest::newRow("other city") << "Am Kanal" << "Munich" << true << 48.137;
        QTest::newRow("other street") << "Havelufer" << "Potsdam" << true << 48.137;
    }
    void editedAddressCoordinates() {
        QFETCH(QString, street);
        QFETCH(QString, city);
        QFETCH(bool, located);
        QFETCH(double, lat);
        ProfileFixture f;
        // Registered for the unchanged row too: a needless search would then succeed and show up
        // both in the request log and as latitude 48.137.
        f.api.server.on("GET", "/search", Reply::json(200, hit("48.137", "11.575")));
        f.api.server.on("PUT", api("/addresses/7"), Reply::json(200, obj({{"success", true}})));
        // Written as the server's list would give it: the id is a string that ends up in the path
        // /addresses/7, and isSelected is the number 1, which must be read as true.
        Form o = openForm(f, obj({{"id", "7"}, {"street", "Am Kanal"}, {"house_number", "4"}, {"zip_code", "14467"},
                                  {"city", "Potsdam"}, {"country", "Germany"}, {"lat", 52.3989}, {"lng", 13.0657},
                                  {"isSelected", 1}}));
        QCOMPARE(o.sheet->title(), QStringLiteral("Edit Address"));
        QVERIFY(o.sheet->isMainAddress);
        o.sheet->streetController->setText(street);
        o.sheet->cityController->setText(city);
        click(o.sheet->submitButton());
        QVERIFY(QTest::qWaitFor([&] { return o.saved->has_value(); }, 5000));
        // A search must happen exactly when the place changed, so both a missing and a needless
        // one fail.
        QCOMPARE(!searched(f).isEmpty(), located);
        const QVariantMap body = f.last("PUT", api("/addresses/7")).jsonObject();
        QCOMPARE(body.value("street").toString(), street);
        QCOMPARE(body.value("city").toString(), city);
        QCOMPARE(body.value("lat").toDouble(), lat);
        // Editing must not drop the main-address mark the record came with.
        QCOMPARE(body.value("isSelected").toBool(), true);
    }

    // A hit whose coordinates are no numbers locates nothing: never (0, 0).
    void hitsWithoutCoordinatesAreSkipped() {
        ProfileFixture f;
        // Neither hit is usable: the first has a latitude that is no number, the second has none
        // at all. The answer therefore counts as empty and the form goes on to its next query.
        f.api.server.enqueue("GET", "/search",
                             Reply::json(200, QVariantList{obj({{"lat", "north"}, {"lon", "2"}}), obj({{"lon", "3"}})}));
        f.api.server.on("GET", "/search", Reply::json(200, hit("30.25", "-97.75")));
        f.api.server.on("POST", api("/addresses"), Reply::json(200, obj({{"success", true}})));
        Form o = openForm(f);
        fill(o.sheet, QStringLiteral("Congress Ave"), QStringLiteral("1"), QStringLiteral("78701"), QStringLiteral("Austin"));
        click(o.sheet->submitButton());
        QVERIFY(QTest::qWaitFor([&] { return o.saved->has_value(); }, 5000));
        // "Congress Ave 1, 78701 Austin, United States" gets the unusable hits and "78701 Austin,
        // United States" the good one; the city query is no longer needed.
        QCOMPARE(searched(f).size(), 2);
        const QVariantMap body = f.last("POST", api("/addresses")).jsonObject();
        QCOMPARE(body.value("lat").toDouble(), 30.25);
        QCOMPARE(body.value("lng").toDouble(), -97.75);
    }

    // A search that fails says so, apart from one that found no such place.
    void failedSearchIsToldApart_data() {
        QTest::addColumn<int>("kind");   // 0 nothing found, 1 server error, 2 no connection, 3 no answer in time
        QTest::addColumn<QString>("banner");
        // Three of the four kinds share this text, because for the user they mean the same: the
        // search gave no answer, which says nothing about the address.
        const QString unreachable = AppLocalizations::current().t(QString::fromLatin1(AddressFormBottomSheetState::searchUnreachableKey));
        QTest::newRow("nothing found") << 0 << AppLocalizations::current().t(QString::fromLatin1(AddressFormBottomSheetState::notFoundKey));
        QTest::newRow("server error") << 1 << unreachable;
        QTest::newRow("no connection") << 2 << unreachable;
        QTest::newRow("no answer in time") << 3 << unreachable;
    }
    void failedSearchIsToldApart() {
        QFETCH(int, kind);
        QFETCH(QString, banner);
        ProfileFixture f;
        // This has to follow the fixture, whose constructor sets the search base URL that kind 2
        // replaces with a closed one.
        if (kind == 0)
            f.api.server.on("GET", "/search", Reply::json(200, QVariantList{}));
        else if (kind == 1)
            f.api.server.on("GET", "/search", Reply::json(503, obj({})));
        else if (kind == 2)
            AddressSearchService::setBaseUrlForTesting(FakeHttpServer::closedOrigin());
        else {
            // The reply would be a good hit but is held back, so only the client's timeout can end
            // the search.
            f.api.server.on("GET", "/search", Reply::json(200, hit("1", "2")).held());
            // Shrinks the client's timeouts to a hundredth, so that the request expires well
            // within the 5 s wait below.
            ApiService::setTimeoutScaleForTesting(0.01);
        }
        Form o = openForm(f);
        fill(o.sheet, QStringLiteral("Congress Ave"), {}, {}, QStringLiteral("Austin"));
        click(o.sheet->submitButton());
        QVERIFY(QTest::qWaitFor([&] { return !f.banner().isEmpty(); }, 5000));
        // Put back before the comparisons below, since a failing one leaves the function at once
        // and the scale would stay shortened for later tests.
        ApiService::setTimeoutScaleForTesting(1.0);
        QCOMPARE(f.banner(), banner);
        // Both flags must be down and the button live again, or the user could not retry after a
        // failed search.
        QVERIFY(!o.sheet->isLocating && !o.sheet->isSaving);
        QVERIFY(o.sheet->submitButton()->acceptsTap());
        QCOMPARE(f.requests("POST", "/addresses"), 0);
        // Lets go of the reply kept back for kind 3; the other kinds hold none.
        f.api.server.releaseHeld();
    }

    // The button takes no second press while a save runs: the address is added once.
    void doublePressAddsOnce() {
        ProfileFixture f;
        f.api.server.on("GET", "/search", Reply::json(200, hit("1", "2")));
        // Holding the reply keeps the save in flight for as long as the test needs to press again.
        f.api.server.on("POST", api("/addresses"), Reply::json(200, obj({{"success", true}})).held());
        Form o = openForm(f);
        fill(o.sheet, QStringLiteral("Congress Ave"), {}, {}, QStringLiteral("Austin"));
        click(o.sheet->submitButton());
        // A held POST means the search is already over and the form is in its saving phase, so the
        // checks below do not race with it.
        QVERIFY(QTest::qWaitFor([&] { return f.api.server.heldCount() == 1; }, 5000));
        QVERIFY(o.sheet->isSaving);
        QVERIFY(!o.sheet->submitButton()->acceptsTap());
        click(o.sheet->submitButton());
        // Calls the method directly, past the button: the guard has to be in save() itself and not
        // only in the disabled control.
        o.sheet->save();
        f.api.server.releaseHeld();
        QVERIFY(QTest::qWaitFor([&] { return o.saved->has_value(); }, 5000));
        QCOMPARE(f.requests("POST", "/addresses"), 1);
    }

    void refusals_data() {
        QTest::addColumn<QVariantMap>("address");
        QTest::addColumn<QString>("street");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<int>("searches");
        // An empty map stands for a new address. The missing street is refused before any search
        // goes out, hence 0.
        QTest::newRow("no street") << QVariantMap() << "" << "Please enter at least street and city" << 0;
        // Without a postal code only the city query is sent, so a single empty answer is enough to
        // refuse.
        QTest::newRow("nothing found") << QVariantMap() << "Nowhere Rd"
                                       << "Address coordinates could not be determined. Please refine street/zip/city and try again."
                                       << 1;
        // A latitude without a longitude is no stored position, so the form searches once, and the
        // empty answer refuses the save.
        QTest::newRow("one coordinate is geocoded") << obj({{"id", 4}, {"lat", 1.5}}) << "Nowhere Rd"
                                                    << "Address coordinates could not be determined. Please refine street/zip/city and try again."
                                                    << 1;
        // Street, city and country equal what the test fills in and both coordinates are present,
        // so no search is due. That leaves the id as the only thing that can stop the save.
        QTest::newRow("id that is no number") << obj({{"id", "x7"}, {"street", "Nowhere Rd"}, {"city", "Austin"},
                                                      {"country", "United States"}, {"lat", 1.5}, {"lng", 2.5}})
                                              << "Nowhere Rd"
                                              << "An error occurred. Please try again." << 0;
    }
    void refusals() {
        QFETCH(QVariantMap, address);
        QFETCH(QString, street);
        ProfileFixture f;
        f.api.server.on("GET", "/search", Reply::json(200, QVariantList{}));
        Form o = openForm(f, address.isEmpty() ? std::nullopt : std::optional<QVariantMap>(address));
        // Street and city are written over a stored record as well; number and postal code are
        // cleared.
        fill(o.sheet, street, {}, {}, QStringLiteral("Austin"));
        click(o.sheet->submitButton());
        QVERIFY(QTest::qWaitFor([&] { return !f.banner().isEmpty(); }, 5000));
        QTEST(f.banner(), "banner");
        // The cast gives the comparison the int type of the "searches" column; QTEST needs both
        // sides to have the same type.
        QTEST(int(searched(f).size()), "searches");
        QVERIFY(!o.sheet->isLocating);
        // The form must still be open after a refusal, so that the input can be corrected.
        QCOMPARE(ProfileFixture::openSheets(), 1);
        QCOMPARE(f.requests("POST", "/addresses"), 0);
    }

    // When the backend turns the address down, its own message is shown and the form stays open
    // with the text as typed.
    void backendRefusalKeepsTheInput() {
        ProfileFixture f;
        // The search has to succeed, otherwise the form would refuse on its own and the backend
        // would not be asked.
        f.api.server.on("GET", "/search", Reply::json(200, hit("1", "2")));
        f.api.server.on("POST", api("/addresses"), Reply::json(422, obj({{"message", "Invalid postal code"}})));
        Form o = openForm(f);
        fill(o.sheet, QStringLiteral("A St"), {}, QStringLiteral("x"), QStringLiteral("Austin"));
        click(o.sheet->submitButton());
        QVERIFY(QTest::qWaitFor([&] { return !f.banner().isEmpty(); }, 5000));
        QCOMPARE(f.banner(), QStringLiteral("Invalid postal code"));
        QCOMPARE(o.sheet->postalCodeController->text(), QStringLiteral("x"));
        // Still empty means the opener has not finished, so the caller has not been told of any
        // outcome.
        QVERIFY(!o.saved->has_value());
    }

    // The list and the row speak the interface language; the backend gets the English name.
    void countryInAnotherLanguage() {
        // Set before the form is opened, so that its country names are German from the start.
        AppLocalizations::setCurrentLocale(QLocale(QLocale::German));
        ProfileFixture f;
        f.api.server.on("GET", "/search", Reply::json(200, hit("52.5", "13.4")));
        f.api.server.on("POST", api("/addresses"), Reply::json(200, obj({{"success", true}})));
        Form o = openForm(f);
        // Opens the country list as a further sheet while the form stays in place and later takes
        // the choice.
        o.sheet->showCountrySelector();
        auto* list = f.waitFor<ProfileChoiceSheet>();
        QVERIFY(list);
        QCOMPARE(list->rowCount(), 34);
        // The highlight is on row 0 before any choice; picking row 3 therefore has to change the
        // selection.
        QVERIFY(list->isHighlighted(0));
        list->choose(3);   // Germany
        // The choice reaches the form through the event loop, so the test waits for it instead of
        // comparing at once.
        QVERIFY(QTest::qWaitFor([&] { return o.sheet->selectedCountry == QStringLiteral("Deutschland"); }, 5000));
        // Blanks around the name are ignored, and a name that is already English comes back
        // unchanged, even in the German interface.
        QCOMPARE(o.sheet->countryToEnglish(QStringLiteral(" Deutschland ")), QStringLiteral("Germany"));
        QCOMPARE(o.sheet->countryToEnglish(QStringLiteral(" Germany ")), QStringLiteral("Germany"));
        fill(o.sheet, QStringLiteral("Unter den Linden"), QStringLiteral("1"), {}, QStringLiteral("Berlin"));
        click(o.sheet->submitButton());
        QVERIFY(QTest::qWaitFor([&] { return o.saved->has_value(); }, 5000));
        // With no postal code the city query is the only one, and it carries "Germany" although
        // the form shows "Deutschland".
        QCOMPARE(searched(f), QStringList{"Berlin, Germany"});
        QCOMPARE(f.last("POST", api("/addresses")).jsonObject().value("country").toString(), QStringLiteral("Germany"));
    }
};

// Provides main() with the application object that widgets need. The class is declared in this
// .cpp, so its moc output has to be included below.
QTEST_MAIN(TestProfileAddressForm)
#include "tst_profile_address_form.moc"
