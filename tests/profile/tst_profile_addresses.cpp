// The address book: its card lines, the main address first, set-main and delete with their
// banners, and the add flow through the form.

#include "support/settle.h"
#include "profile_test_support.h"

#include "profile/group_views.h"

#include "profile/address_book_modal.h"
#include "profile/address_form_sheet.h"
#include "kit/nuvex_list_tile.h"
#include "toolkit/page_stack.h"

using namespace profiletest;

namespace {

// The records differ on purpose in how the id and the main flag are written: number 1 with flag 0,
// number 2 with flag true, text "3" with text "1". The main address stands second, so a book that
// puts it first shows an order other than the served one.
QVariantList threeAddresses() {
    return {obj({{"id", 1}, {"street", "Side St"}, {"city", "Bonn"}, {"isSelected", 0}}),
            obj({{"id", 2}, {"street", "Main St"}, {"house_number", "5"}, {"zip_code", "12345"}, {"city", "Springfield"},
                 {"country", "Germany"}, {"isSelected", true}}),
            obj({{"id", "3"}, {"street", "Text Id Rd"}, {"city", "Köln"}, {"isSelected", "1"}})};
}

// The sheet pointer is plain and goes stale once the book is destroyed, as in the add flow; closed
// outlives the sheet and can still be read then.
struct Book {
    std::shared_ptr<bool> closed;
    AddressesModalState* sheet = nullptr;
};

// Starts the book without waiting for it to close, then waits for its first load. The token is a
// value of its own, so a test can tell from the Authorization header that a request carried what
// was passed in here.
Book openBook(ProfileFixture& f) {
    Book b;
    b.closed = ProfileFixture::start(AddressesModal::open(f.page, QStringLiteral("book-token")));
    b.sheet = f.waitFor<AddressesModalState>();
    // Neither a missing sheet nor a timeout fails here: callers check the sheet and the loaded
    // state themselves.
    if (b.sheet)
        (void)QTest::qWaitFor([&] { return !b.sheet->isLoading; }, 5000);
    testfx::settle();   // the rebuilt list is shown on the next turn of the event loop
    return b;
}

// The reply stays in place for reloads, so after a set-main or a delete the book gets the same
// list again. The failure test calls this after registering a failing reply and relies on the
// later one being served.
void serveAddresses(ProfileFixture& f, const QVariantList& list) {
    f.api.server.on("GET", api("/addresses"), Reply::json(200, obj({{"success", true}, {"addresses", list}})));
}

}  // namespace

// Qt Test runs each private slot as a test, once per row where a slot with the suffix _data
// exists. A failing QVERIFY or QCOMPARE returns from the slot at once, so the lines after it don't
// run.
class TestProfileAddresses : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, so the shortened time scale already holds when a book is
    // opened.
    void initTestCase() { AddressesModal::setTimeScaleForTesting(0.01); }

    // Each row gives a raw record and the line expected from it. House number joins the street and
    // postal code joins the city with a blank; these parts and the country are then joined with ",
    // ".
    void cardLine_data() {
        QTest::addColumn<QVariantMap>("address");
        QTest::addColumn<QString>("line");
        QTest::newRow("all parts") << obj({{"street", "Main St"}, {"house_number", "5"}, {"postal_code", "12345"},
                                           {"city", "Springfield"}, {"country", "Germany"}})
                                   << "Main St 5, 12345 Springfield, Germany";
        // A house number means nothing alone, so 5 is left out and the city is all that remains.
        QTest::newRow("number without street is dropped") << obj({{"number", "5"}, {"city", "Bonn"}}) << "Bonn";
        // The expected text ends in a blank, which is the one that parts postal code and city; the
        // city after it is empty.
        QTest::newRow("postal code without city") << obj({{"street", "A"}, {"zip", "999"}}) << "A, 999 ";
        QTest::newRow("numeric house number") << obj({{"street", "A"}, {"house_number", 7}}) << "A 7";
        // With neither street nor city the free text is used. The leading "Germany" is cut, double
        // blanks and double commas shrink to one, and the country is put back at the end. The
        // blank before the comma after Berlin stays.
        QTest::newRow("only a country: the cleaned text") << obj({{"country", "Germany"}, {"address", "Germany,  Berlin ,, Alexanderplatz 1"}})
                                                          << "Berlin , Alexanderplatz 1, Germany";
        QTest::newRow("country as a plain prefix") << obj({{"address", "Germanyweg 3, Bonn"}}) << "weg 3, Bonn, Germany";
        QTest::newRow("no parts, no text") << QVariantMap() << "No address";
        // Without a country to move, only the cleaning is left: outer blanks go, the double blank
        // becomes one and ",," becomes ",".
        QTest::newRow("no country at the start") << obj({{"address", "  Rue  de la Paix,, 1 "}}) << "Rue de la Paix, 1";
    }
    // The sheet is built without a fixture or a server, as the line depends on the address alone.
    // Going through Address::read tests the accepted key names along with the format.
    void cardLine() {
        QFETCH(QVariantMap, address);
        AddressesModalState sheet(QStringLiteral("t"), nullptr);
        QTEST(sheet.cardLine(profile::Address::read(address)), "line");
    }

    // The main addresses come first with their badge; a text "1" is no main mark.
    void listsTheMainAddressFirst() {
        ProfileFixture f;
        serveAddresses(f, threeAddresses());
        Book b = openBook(f);
        QVERIFY(b.sheet);
        QCOMPARE(b.sheet->cards().size(), 3);
        // The main address was served second, so finding its line on the first card proves the
        // reordering.
        QCOMPARE(visibleTexts(b.sheet->cards().first(), "addressLine"), QStringList{"Main St 5, 12345 Springfield, Germany"});
        QCOMPARE(visibleTexts(b.sheet, "mainAddressBadge"), QStringList{"MAIN ADDRESS"});
        QCOMPARE(b.sheet->addresses.first().id.value, std::optional<qint64>(1));   // the stored list keeps its order
    }

    // A list that did not load says so where the addresses would be, never "No addresses
    // found", with a retry that loads again.
    void loadFailures_data() {
        QTest::addColumn<int>("status");   // 0: the connection drops; -1: signed out
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        QTest::newRow("500 with the server's message") << 500 << QByteArray(R"({"message":"Warehouse offline"})")
                                                       << "Error loading addresses: Warehouse offline";
        QTest::newRow("500 without a body") << 500 << QByteArray()
                                            << "Error loading addresses: An error occurred. Please try again.";
        QTest::newRow("network failure") << 0 << QByteArray() << "Error loading addresses: The Granivo server cannot be reached. Check your connection and try again.";
        // The fixture starts without a session, so the load fails with the general text even
        // though openBook hands the book a token.
        QTest::newRow("signed out") << -1 << QByteArray() << "Error loading addresses: An error occurred. Please try again.";
    }
    // The status column also steers the setup: below 0 the fixture is signed out and no reply is
    // registered, 0 drops the connection, and a positive value is sent as the HTTP status with the
    // row's body.
    void loadFailures() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        ProfileFixture f(status >= 0);
        if (status >= 0)
            f.api.server.on("GET", api("/addresses"), status ? Reply::raw(status, body, "application/json") : Reply::dropConnection());
        Book b = openBook(f);
        QVERIFY(b.sheet);
        QCOMPARE(b.sheet->loadFailure.value_or(QString()), shown);
        auto* failed = b.sheet->findChild<group_views::ErrorView*>("addressesLoadFailed");
        QVERIFY(failed && failed->isVisible());
        QCOMPARE(failed->findChild<QLabel*>("errorMessage")->text(), shown);
        // findChild also finds hidden widgets, so the empty state must not exist at all, not just
        // be out of sight.
        QVERIFY(!b.sheet->findChild<QWidget*>("addressesEmptyState"));
        // Has to come before the retry, which would otherwise fail for the same reason as the
        // first load.
        if (status < 0)
            f.api.signIn();
        // Registered only after the failure was checked, so the three cards can come from nothing
        // but the retry.
        serveAddresses(f, threeAddresses());
        click(failed->retryButton());
        QVERIFY(QTest::qWaitFor([&] { return b.sheet->cards().size() == 3; }, 5000));
        QVERIFY(!b.sheet->loadFailure);
    }

    void setMain() {
        ProfileFixture f;
        serveAddresses(f, threeAddresses());
        f.api.server.on("PUT", api("/addresses/1/select"), Reply::json(200, obj({{"success", true}})));
        Book b = openBook(f);
        // The index counts cards, not stored records: the main address has moved to 0, which puts
        // id 1 at 1.
        click(b.sheet->actionsButton(1));   // Side St, not main
        auto* actions = f.waitFor<AddressActionsSheet>();
        QVERIFY(actions);
        QVERIFY(actions->row("main"));
        click(static_cast<NuvexListTile*>(actions->row("main"))->hoverable());
        QVERIFY(QTest::qWaitFor([&] { return f.requests("PUT", "/addresses/1/select") == 1; }, 5000));
        // Two reads: the one on opening and the reload after the change.
        QVERIFY(QTest::qWaitFor([&] { return f.requests("GET", "/addresses") == 2; }, 5000));
        QCOMPARE(f.last("PUT", api("/addresses/1/select")).header("Authorization"), QByteArray("Bearer book-token"));
        QCOMPARE(f.banner(), QStringLiteral("Main address updated successfully"));
        // The actions sheet has closed and the book is still open.
        QCOMPARE(ProfileFixture::openSheets(), 1);
    }

    // Card 0 is the main address, so there is nothing to set; editing and deleting stay on offer.
    void mainAddressHasNoSetMainRow() {
        ProfileFixture f;
        serveAddresses(f, threeAddresses());
        Book b = openBook(f);
        click(b.sheet->actionsButton(0));
        auto* actions = f.waitFor<AddressActionsSheet>();
        QVERIFY(actions && !actions->row("main") && actions->row("edit") && actions->row("delete"));
    }

    // A text id is refused before any request, with the operation's banner.
    void textIdIsRefused() {
        ProfileFixture f;
        serveAddresses(f, threeAddresses());
        Book b = openBook(f);
        b.sheet->selectAddress(profile::Address::read(threeAddresses()[2]));
        testfx::settle();
        QVERIFY(f.banner().startsWith(QStringLiteral("Error selecting address: ")));
        QCOMPARE(f.requests("PUT", "/addresses/3/select"), 0);
        b.sheet->selectAddress(profile::Address::read(obj({{"street", "no id"}})));
        testfx::settle();
        // The total is compared, not a path, because an address without an id has no path to look
        // for. The one request is the book's first load, so neither attempt sent anything.
        QCOMPARE(f.api.server.requestCount(), 1);
    }

    // Only the delete button may lead to a request; the cancel button and closing the sheet with
    // neither button both count as no.
    void deleteAsksFirst_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("deletes");
        QTest::newRow("delete") << "delete" << 1;
        QTest::newRow("cancel") << "cancel" << 0;
        QTest::newRow("dismissed") << "dismiss" << 0;
    }
    void deleteAsksFirst() {
        QFETCH(QString, answer);
        ProfileFixture f;
        serveAddresses(f, threeAddresses());
        f.api.server.on("DELETE", api("/addresses/2"), Reply::json(200, obj({{"success", true}})));
        Book b = openBook(f);
        b.sheet->deleteAddress(profile::Address::read(threeAddresses()[1]));
        auto* confirm = f.waitFor<AddressDeleteConfirmSheet>();
        QVERIFY(confirm);
        if (answer == "delete")
            click(confirm->deleteButton());
        else if (answer == "cancel")
            click(confirm->cancelButton());
        else
            toolkit::PageStack::popFrom(confirm);
        // A request that must not come can't be waited for, so the zero rows let the event loop
        // settle first. The exact comparison afterwards also catches a second delete.
        QFETCH(int, deletes);
        if (deletes)
            QVERIFY(QTest::qWaitFor([&] { return f.requests("DELETE", "/addresses/2") == deletes; }, 5000));
        else
            testfx::settle();
        QCOMPARE(f.requests("DELETE", "/addresses/2"), deletes);
        if (answer == "delete") {
            QVERIFY(QTest::qWaitFor([&] { return !f.banner().isEmpty(); }, 5000));
            QCOMPARE(f.banner(), QStringLiteral("Address deleted successfully"));
            QVERIFY(QTest::qWaitFor([&] { return f.requests("GET", "/addresses") == 2; }, 5000));
        }
    }

    void deleteFailureShowsTheServerText() {
        ProfileFixture f;
        serveAddresses(f, threeAddresses());
        f.api.server.on("DELETE", api("/addresses/2"), Reply::json(404, obj({{"message", "Address not found"}})));
        Book b = openBook(f);
        b.sheet->deleteAddress(profile::Address::read(threeAddresses()[1]));
        click(f.waitFor<AddressDeleteConfirmSheet>()->deleteButton());
        QVERIFY(QTest::qWaitFor([&] { return !f.banner().isEmpty(); }, 5000));
        QCOMPARE(f.banner(), QStringLiteral("Error deleting address: Address not found"));
        // A refused delete changes nothing on the server, so the list isn't read again.
        QCOMPARE(f.requests("GET", "/addresses"), 1);
    }

    // Add: the book closes, the form opens, and after a save a new book shows the list.
    void addFlowReopensTheBook() {
        ProfileFixture f;
        serveAddresses(f, {});
        f.api.server.on("POST", api("/addresses"), Reply::json(200, obj({{"success", true}})));
        f.api.server.on("GET", "/search", Reply::json(200, QVariantList{obj({{"lat", "30.27"}, {"lon", "-97.74"}})}));
        Book b = openBook(f);
        // The guarded pointer turns null when the book is destroyed, which shows that it is really
        // gone and not just hidden behind the form. From then on b.sheet must not be used.
        QPointer<AddressesModalState> first = b.sheet;
        click(b.sheet->addButton());
        auto* form = f.waitFor<AddressFormBottomSheetState>();
        QVERIFY(form);
        QVERIFY(!first);
        QCOMPARE(ProfileFixture::openSheets(), 1);
        form->streetController->setText(QStringLiteral("Congress Ave"));
        form->cityController->setText(QStringLiteral("Austin"));
        click(form->submitButton());
        // The first book no longer exists, so whichever one is found here was opened after the
        // save.
        QVERIFY(QTest::qWaitFor([&] { return f.window->findChild<AddressesModalState*>() != nullptr; }, 5000));
        QCOMPARE(f.last("POST", api("/addresses")).header("Authorization"), QByteArray("Bearer book-token"));
        QVERIFY(*b.closed);
    }

    // Closing the form without submitting ends the whole flow: the book doesn't come back, and no
    // sheet is left open.
    void addFlowEndsWhenTheFormIsClosed() {
        ProfileFixture f;
        serveAddresses(f, {});
        Book b = openBook(f);
        click(b.sheet->addButton());
        auto* form = f.waitFor<AddressFormBottomSheetState>();
        QVERIFY(form);
        toolkit::PageStack::popFrom(form);
        QTRY_COMPARE(ProfileFixture::openSheets(), 0);
    }
};

// Supplies main(). The class is declared in a .cpp file, so its moc output has to be included
// below.
QTEST_MAIN(TestProfileAddresses)
#include "tst_profile_addresses.moc"
