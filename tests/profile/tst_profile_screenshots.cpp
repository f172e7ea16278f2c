// Pictures of each account sheet in the home page's panel, light and dark.

#include "profile_test_support.h"

#include "profile/address_book_modal.h"
#include "profile/address_form_sheet.h"
#include "profile/change_password_modal.h"
#include "profile/group_modal.h"
#include "profile/profile_edit_modal.h"
#include "kit/nuvex_date_field.h"
#include "kit/nuvex_theme.h"

#include <QScrollArea>

using namespace profiletest;

namespace {

// Sets up both replies for the groups sheet, and has to run before the sheet is opened and starts
// loading. The approval belongs to group 5, the id of the group served for groups_admin. It is
// served for groups_empty too, where no group matches it.
void serveGroups(ProfileFixture& f, const QVariantList& groups) {
    f.api.server.on("GET", api("/groups"), Reply::json(200, obj({{"success", true}, {"groups", groups}})));
    f.api.server.on("GET", api("/groups/my-pending-approvals"),
                    Reply::json(200, obj({{"success", true},
                                          {"approvals", QVariantList{obj({{"id", 11}, {"group_id", 5}, {"requester_firstname", "Ola"},
                                                                          {"requester_lastname", "Nord"}, {"total_amount", "1240.50"},
                                                                          {"cart_items", QVariantList{obj({{"product_name", "Rye Flour"}, {"quantity", 20}}),
                                                                                                      obj({{"product_name", "Honey"}, {"quantity", 4}})}}})}}})));
}

}  // namespace

// Each row opens one sheet in a fixture of its own, brings it into the state worth seeing and
// saves a picture. The class compares no pictures itself: a row fails when a sheet doesn't appear,
// doesn't finish loading or, for the birthdate picker, doesn't fit.
class TestProfileScreenshots : public QObject {
    Q_OBJECT

private slots:
    void sheets_data() {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<bool>("dark");
        // Seven names in two brightnesses make 14 rows. A name does two jobs: it picks the branch
        // in sheets() and becomes part of the picture's file name. A new name without a branch of
        // its own would end in the last one and show the groups.
        for (const char* name : {"profile_edit", "birthdate_picker", "change_password", "address_book", "address_form", "groups_empty", "groups_admin"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 light").arg(QLatin1String(name)))) << QString::fromLatin1(name) << false;
            QTest::newRow(qPrintable(QStringLiteral("%1 dark").arg(QLatin1String(name)))) << QString::fromLatin1(name) << true;
        }
    }
    void sheets() {
        QFETCH(QString, sheet);
        QFETCH(bool, dark);
        // Set before the fixture builds any widget, so that whatever reads the brightness while it
        // is being built gets the right one. The window's palette is set separately below.
        NuvexTheme::setAppBrightness(dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
        // This state belongs to the class and not to one sheet, so it outlives the fixture.
        // Without the reset, groups loaded in one row could still be there in the next.
        GroupsModalState::resetCacheForTesting();
        {
            // The fixture lives in an inner block, so the window and its sheet are gone before the
            // brightness is switched back at the end.
            ProfileFixture f;
            f.window->setPalette(NuvexTheme::palette(dark ? NuvexBrightness::Dark : NuvexBrightness::Light));
            if (sheet == "birthdate_picker") {
                // The birthdate field with its picker open, scrolled into view; it fits the sheet.
                ProfileFixture::start(ProfileEditModal::open(
                    f.page, profile::UserProfile::read(
                                obj({{"username", "mia"}, {"name", "Mia Berg"}, {"email", "mia@farm.example"}, {"birthdate", "1990-04-02"}}))));
                // Opening doesn't hand back the sheet directly; the fixture waits until its state
                // object exists. The check after it guards the pointer used in the following
                // lines.
                auto* s = f.waitFor<ProfileEditModalState>();
                QVERIFY(s);
                s->selectBirthdate();
                NuvexDateField* field = s->birthdateField();
                QVERIFY(field->isPickerOpen());
                QCOMPARE(field->picker()->title(), QStringLiteral("April 1990"));
                // The picker's corner is mapped into the viewport's coordinates, so that its
                // rectangle can be compared with the visible area. The check repeats until it
                // holds or times out, because the scrolling may need a few turns of the event
                // loop.
                auto* area = s->findChild<QScrollArea*>();
                QVERIFY(area);
                // Opening scrolls the picker into view.
                QTRY_VERIFY(area->viewport()->rect().contains(
                    QRect(field->picker()->mapTo(area->viewport(), QPoint(0, 0)), field->picker()->size())));
                QVERIFY(field->picker()->width() <= area->viewport()->width());
                // Being inside the visible area isn't enough: a picker squeezed to fit would pass
                // that check. The grid must also get at least the height it asks for.
                QVERIFY(field->picker()->grid()->height() >= field->picker()->grid()->sizeHint().height());
            } else if (sheet == "profile_edit") {
                ProfileFixture::start(ProfileEditModal::open(
                    f.page, profile::UserProfile::read(obj({{"username", "mia"}, {"name", "Mia Berg"}, {"email", "mia@farm.example"},
                                                            {"phone", "+49 170 1234"}, {"birthdate", "1990-04-02"},
                                                            {"street", "Hauptstr."}, {"house_number", "5"}, {"city", "Berlin"},
                                                            {"country", "Germany"}, {"business_size", "11-50"}}))));
                QVERIFY(f.waitFor<ProfileEditModalState>());
            } else if (sheet == "change_password") {
                ProfileFixture::start(ChangePasswordModal::open(f.page, QStringLiteral("t")));
                auto* s = f.waitFor<ChangePasswordModalState>();
                QVERIFY(s);
                // Only the new password is filled in before the submit, so the picture shows the
                // sheet's answer to an incomplete form and not the untouched form. Nothing is
                // waited for between the submit and the picture.
                s->newPasswordController->setText(QStringLiteral("abc"));
                s->changePassword();
            } else if (sheet == "address_book") {
                // Three kinds of entry in one picture: an address in parts, one marked as the main
                // address, and one that has only its single line of text. The marked one comes
                // second, so its place in the list alone doesn't explain how it looks.
                f.api.server.on("GET", api("/addresses"),
                                Reply::json(200, obj({{"success", true},
                                                      {"addresses", QVariantList{obj({{"id", 1}, {"street", "Side St"}, {"house_number", "12"},
                                                                                      {"zip_code", "53111"}, {"city", "Bonn"}, {"country", "Germany"}}),
                                                                                 obj({{"id", 2}, {"street", "Congress Ave"}, {"house_number", "100"},
                                                                                      {"zip_code", "78701"}, {"city", "Austin"},
                                                                                      {"country", "United States"}, {"isSelected", true}}),
                                                                                 obj({{"id", 3}, {"address", "Germany, Berlin, Alexanderplatz 1"}})}}})));
                ProfileFixture::start(AddressesModal::open(f.page, QStringLiteral("t")));
                auto* s = f.waitFor<AddressesModalState>();
                QVERIFY(s);
                // Waits up to 5000 ms while events are handled, so that the picture shows the
                // addresses and not the loading state. The reply needs a running event loop to
                // arrive.
                QVERIFY(QTest::qWaitFor([&] { return !s->isLoading; }, 5000));
            } else if (sheet == "address_form") {
                // The address has an id but no country, so the picture shows the form for an
                // existing entry with one part missing.
                ProfileFixture::start(AddressFormBottomSheet::open(
                    f.page,
                    profile::Address::read(obj({{"id", 2}, {"street", "Congress Ave"}, {"house_number", "100"}, {"zip_code", "78701"},
                                                {"city", "Austin"}})),
                    QStringLiteral("t")));
                QVERIFY(f.waitFor<AddressFormBottomSheetState>());
            } else {
                // Reached by groups_empty and groups_admin. The admin's group says
                // pending_approvals 1, which agrees with the single approval that serveGroups()
                // sends.
                serveGroups(f, sheet == "groups_empty" ? QVariantList{}
                                                       : QVariantList{obj({{"id", 5}, {"name", "Mill Buyers"}, {"description", "Bakeries of the Rhine valley"},
                                                                           {"invite_code", "AB12CD34"}, {"my_role", "admin"}, {"member_count", 4},
                                                                           {"pending_approvals", 1}})});
                ProfileFixture::start(GroupsModal::open(f.page, dark, QStringLiteral("Mia")));
                auto* s = f.waitFor<GroupsModalState>();
                QVERIFY(s);
                QVERIFY(QTest::qWaitFor([&] { return !s->loading; }, 5000));
            }
            // The name is made of sheet and brightness, for example profile_groups_admin_dark.png,
            // so no row overwrites the picture of another.
            saveShot(f.window.get(), QStringLiteral("profile_%1_%2.png").arg(sheet, dark ? "dark" : "light"));
        }
        // A failed check returns before this line. The next row isn't affected, since it sets its
        // own brightness first.
        NuvexTheme::setAppBrightness(NuvexBrightness::Light);
    }
};

QTEST_MAIN(TestProfileScreenshots)
#include "tst_profile_screenshots.moc"
