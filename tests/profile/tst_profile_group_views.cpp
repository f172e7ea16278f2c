// What the group views read from the records, the invite code card's copy and the two forms.

#include <QApplication>
#include <QClipboard>

#include "support/settle.h"
#include "profile_test_support.h"

#include "profile/group_views.h"
#include "l10n/app_localizations.h"
#include "kit/nuvex_slider.h"
#include "kit/nuvex_text_field.h"

using namespace profiletest;
using namespace group_views;

namespace {

// Names and quantities both count up from 1, so P3 goes with ×3 and a chip built from the wrong
// entry, or with the wrong quantity, shows in the compared text.
QVariantList items(int n) {
    QVariantList list;
    for (int i = 0; i < n; ++i)
        list << obj({{"product_name", QStringLiteral("P%1").arg(i + 1)}, {"quantity", i + 1}});
    return list;
}

}  // namespace

// QtTest calls a slot once for each row its _data slot adds, and the fetched column names and
// types must match those declared there. The tests call the views' static text helpers where they
// can and build a widget only for chips, capitals, copying and the forms.
class TestProfileGroupViews : public QObject {
    Q_OBJECT

private slots:
    // The rows sit on both sides of the limit of four chips. Four items are listed in full; with
    // five the fifth becomes "+1", and with ten the list is four names and then 10 - 4 = "+6".
    void itemChips_data() {
        QTest::addColumn<QVariantList>("cartItems");
        QTest::addColumn<QStringList>("chips");
        QTest::newRow("four") << items(4) << QStringList{"P1 ×1", "P2 ×2", "P3 ×3", "P4 ×4"};
        QTest::newRow("five") << items(5) << QStringList{"P1 ×1", "P2 ×2", "P3 ×3", "P4 ×4", "+1"};
        QTest::newRow("ten") << items(10) << QStringList{"P1 ×1", "P2 ×2", "P3 ×3", "P4 ×4", "+6"};
        // An empty record still makes a chip: the name reads as empty and the quantity as 1, so
        // the label starts with the space that would follow a name.
        QTest::newRow("missing name and quantity") << QVariantList{QVariantMap()} << QStringList{" ×1"};
        QTest::newRow("none") << QVariantList{} << QStringList{};
    }
    void itemChips() {
        QFETCH(QVariantList, cartItems);
        // The list goes through PurchaseApproval::read first, so a change in how records are
        // parsed can fail this test as well as a change in the chip text.
        QTEST(ApprovalRow::itemChips(profile::PurchaseApproval::read(obj({{"cart_items", cartItems}}))), "chips");
    }

    // Letter and title fall back differently. The letter comes from the first name, then the last
    // name, and is "?" when only a user name is known; the title does use the user name.
    void requester_data() {
        QTest::addColumn<QVariantMap>("sent");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("amount");
        // The letter is capitalised while the title keeps the case that was sent. The amount
        // arrives as text here and as a number in other rows, and both forms must read alike.
        QTest::newRow("first and last name") << obj({{"requester_firstname", "ola"}, {"requester_lastname", "Nord"}, {"total_amount", "120.50"}})
                                             << "O" << "ola Nord" << "$120.50";
        // Rounding carries into the whole dollars: 99.999 becomes 100.00.
        QTest::newRow("user name only") << obj({{"requester_username", "kim"}, {"total_amount", 99.999}}) << "?" << "kim"
                                        << "$100.00";
        QTest::newRow("thousands") << obj({{"requester_username", "kim"}, {"total_amount", 1200.5}}) << "?" << "kim"
                                   << "$1,200.50";
        // The double nearest to 2.675 lies slightly below it, so rounding the binary value would
        // give 2.67. The expected 2.68 needs the short decimal form, rounded half up.
        QTest::newRow("half a cent reads the cent above") << obj({{"requester_username", "kim"}, {"total_amount", 2.675}}) << "?" << "kim"
                                                          << "$2.68";
        // Read at the cent from the written amount, never through a real.
        QTest::newRow("1.005") << obj({{"requester_username", "kim"}, {"total_amount", 1.005}}) << "?" << "kim" << "$1.01";
        // The sum is stored as 0.30000000000000004, and the tail must vanish at the cent.
        QTest::newRow("0.1+0.2") << obj({{"requester_username", "kim"}, {"total_amount", 0.1 + 0.2}}) << "?" << "kim" << "$0.30";
        QTest::newRow("117.00000000000001") << obj({{"requester_username", "kim"}, {"total_amount", 117.00000000000001}}) << "?"
                                            << "kim" << "$117.00";
        // Doubles of this size are 1/64 apart, which is more than a cent, so the text has to be
        // rounded as decimal digits: .935 becomes .94.
        QTest::newRow("long text") << obj({{"requester_username", "kim"}, {"total_amount", "90071992547409.935"}}) << "?" << "kim"
                                   << "$90,071,992,547,409.94";
        QTest::newRow("unreadable text") << obj({{"requester_username", "kim"}, {"total_amount", "inf"}}) << "?" << "kim" << "–";
        // An empty first name counts as missing: the letter moves on to the last name and the
        // title gets no leading space.
        QTest::newRow("no amount") << obj({{"requester_lastname", "Nord"}, {"requester_firstname", ""}}) << "N" << "Nord" << "–";
        QTest::newRow("nothing") << QVariantMap() << "?" << "" << "–";
    }
    void requester() {
        QFETCH(QVariantMap, sent);
        const profile::PurchaseApproval approval = profile::PurchaseApproval::read(sent);
        QTEST(ApprovalRow::avatarLetter(approval), "letter");
        QTEST(ApprovalRow::titleText(approval), "title");
        QTEST(ApprovalRow::amountText(approval), "amount");
    }

    void heroValues_data() {
        QTest::addColumn<QVariantMap>("sent");
        QTest::addColumn<int>("members");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("subtitle");
        // The count may come as text: "4" reads as 4.
        QTest::newRow("description") << obj({{"name", "mill"}, {"description", "Our buyers"}, {"member_count", "4"}}) << 4 << "M"
                                     << "Our buyers";
        // An empty description gives way to the creation date, cut before the T. With no
        // member_count sent, the count is 1.
        QTest::newRow("empty description: created date") << obj({{"name", "x"}, {"description", ""}, {"created_at", "2026-01-02T10:00:00Z"}})
                                                         << 1 << "X" << "Account Created: 2026-01-02";
        // A count that is not a number also falls back to 1, and a missing name gives the letter
        // G.
        QTest::newRow("date without a T") << obj({{"created_at", "2026-01-02"}, {"member_count", "many"}}) << 1 << "G"
                                          << "Account Created: 2026-01-02";
        // With neither description nor date the subtitle is empty, without a label left standing
        // alone.
        QTest::newRow("neither") << obj({{"name", ""}}) << 1 << "G" << "";
    }
    void heroValues() {
        QFETCH(QVariantMap, sent);
        const profile::Group group = profile::Group::read(sent);
        QTEST(HeroCard::memberCount(group), "members");
        QTEST(HeroCard::avatarLetter(group), "letter");
        QTEST(HeroCard::subtitle(group, QStringLiteral("Account Created")), "subtitle");
    }

    // The second chip needs both the admin role and a count above 0. The member row keeps 3
    // pending, so there it is the role that hides the chip.
    void heroChips_data() {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QVariant>("pending");
        QTest::addColumn<int>("chips");
        QTest::newRow("admin with pending") << true << QVariant(3) << 2;
        QTest::newRow("admin without") << true << QVariant(0) << 1;
        QTest::newRow("member") << false << QVariant(3) << 1;
    }
    void heroChips() {
        QFETCH(bool, admin);
        QFETCH(QVariant, pending);
        HeroCard card(profile::Group::read(obj({{"name", "Mill"}, {"pending_approvals", pending}})), admin);
        QTEST(int(card.chips().size()), "chips");
        QCOMPARE(card.chips().first()->label(), QStringLiteral("Member"));   // one member
        HeroCard three(profile::Group::read(obj({{"name", "Mill"}, {"member_count", 3}})), admin);
        // The first chip carries the label only for a single member; with three its label is
        // empty.
        QCOMPARE(three.chips().first()->label(), QString());
        QCOMPARE(card.badgeText(), admin ? QStringLiteral("ADMIN") : QStringLiteral("MEMBER"));
        QCOMPARE(card.titleText(), QStringLiteral("MILL"));
    }

    // The group's name and the role badge in capitals by the language's rules: Greek drops the
    // tonos, German writes ß as SS.
    void heroCapitals_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("badge");
        QTest::newRow("Greek") << "el" << "Αγρότες Θεσσαλίας" << "ΑΓΡΟΤΕΣ ΘΕΣΣΑΛΙΑΣ" << "ΜΕΛΟΣ";
        QTest::newRow("German") << "de" << "Mühle Großhandel" << "MÜHLE GROSSHANDEL" << "MITGLIED";
    }
    void heroCapitals() {
        QFETCH(QString, language);
        QFETCH(QString, name);
        AppLocalizations::setCurrentLocale(AppLocale(language));
        // The locale is global and QTEST returns from the slot when it fails, so the guard puts
        // English back on that path too. Otherwise later tests would compare against the wrong
        // language.
        const auto english = qScopeGuard([] { AppLocalizations::setCurrentLocale(AppLocale(QStringLiteral("en"))); });
        HeroCard card(profile::Group::read(obj({{"name", name}})), false);
        QTEST(card.titleText(), "title");
        QTEST(card.badgeText(), "badge");
    }

    void inviteCode() {
        // Two spaces between characters are for display only; the click below must put the
        // unspaced code on the clipboard.
        QCOMPARE(InviteCodeCard::spacedCode(QStringLiteral("AB12CD34")), QStringLiteral("A  B  1  2  C  D  3  4"));
        ProfileFixture f;
        auto* card = new InviteCodeCard(QStringLiteral("AB12CD34"), false, f.page);
        card->show();
        click(card->copyButton());
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("AB12CD34"));
        QCOMPARE(f.banner(), QStringLiteral("Code copied!"));
        auto* pending = new InviteCodeCard(InviteCodeCard::pendingPlaceholder(), true, f.page);
        // copy() is called directly here, and its result replaces the code the first card left on
        // the clipboard.
        pending->copy();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("· · · · · · · ·"));
    }

    // The forms share the sheet's texts; the busy button neither acts nor hides the other form's.
    void forms() {
        // The controllers belong to the test and are declared before the view that points to them,
        // so they are destroyed after it and their text can be read whichever tab is showing.
        NuvexTextController name, description, code;
        int creates = 0;
        int joins = 0;
        NoGroupView view({.nameController = &name, .descriptionController = &description, .codeController = &code,
                          .creating = true, .joining = false, .onCreate = [&] { ++creates; }, .onJoin = [&] { ++joins; }});
        view.resize(400, 600);
        view.show();
        QCOMPARE(view.selectedTab(), 0);
        QVERIFY(!view.createButton()->acceptsTap());
        name.setText(QStringLiteral("Mill"));
        view.setSelectedTab(1);
        // The pointer is tested first because the join button may not be there until the tab
        // change has gone through. It accepts a tap although a create is still marked as running.
        QTRY_VERIFY(view.joinButton() && view.joinButton()->acceptsTap());
        code.setText(QStringLiteral("ab"));
        click(view.joinButton());
        QCOMPARE(joins, 1);
        view.setSelectedTab(0);
        testfx::settle();
        QCOMPARE(name.text(), QStringLiteral("Mill"));
        QCOMPARE(code.text(), QStringLiteral("ab"));
        // With both busy flags cleared the same create button works again, and its one click is
        // the only one counted.
        view.setBusy(false, false);
        click(view.createButton());
        QCOMPARE(creates, 1);
    }
};

QTEST_MAIN(TestProfileGroupViews)
#include "tst_profile_group_views.moc"
