// The profile's records as read from the server's replies: every key spelling, numbers sent as
// text, missing fields, the main marks each screen takes, and amounts to the cent.

#include "profile_test_support.h"

#include "profile/values/address.h"
#include "profile/values/group_records.h"
#include "profile/values/user_profile.h"
#include "services/api_service.h"

using namespace profiletest;

namespace records_test {
// A null sent by the server is a valid QVariant holding nullptr, unlike QVariant(), which is
// invalid. approvalAmounts() relies on the difference: isValid() is true for this one, so the key
// is sent with a null, while QVariant() leaves the key out.
const QVariant jsonNull = QVariant::fromValue(nullptr);
}  // namespace records_test
using records_test::jsonNull;

// Each test X takes its rows from X_data(). A row streams its values in the order of the
// addColumn() calls, and a wrong type or order makes the fetch fail. An optional without a value
// can't be written in a plain column, so the tests put "-" for a missing text, -1 for a missing
// number and NaN for a missing coordinate.
class TestProfileRecords : public QObject {
    Q_OBJECT

private slots:
    // Only the country and the one-line address can be missing here. Street, number, postal code
    // and city are plain texts, so a missing one is expected as "" and not as "-".
    void addressParts_data() {
        QTest::addColumn<QVariantMap>("sent");
        QTest::addColumn<QStringList>("parts");   // street, number, postal code, city, country ("-" none)
        QTest::addColumn<QString>("line");        // "-": none
        // The line is the text sent under "address" and isn't put together from the parts: the
        // rows below that send parts without "address" expect no line.
        QTest::newRow("every part") << obj({{"street", "Am Kanal"}, {"house_number", "4"}, {"zip_code", "14467"}, {"city", "Potsdam"},
                                            {"country", "Germany"}, {"address", "Am Kanal 4, 14467 Potsdam, Germany"}})
                                    << QStringList{"Am Kanal", "4", "14467", "Potsdam", "Germany"} << "Am Kanal 4, 14467 Potsdam, Germany";
        QTest::newRow("number for house_number") << obj({{"number", "12a"}}) << QStringList{"", "12a", "", "", "-"} << "-";
        QTest::newRow("house_number before number") << obj({{"house_number", "1"}, {"number", "2"}}) << QStringList{"", "1", "", "", "-"}
                                                    << "-";
        // A null counts as not sent, so the next spelling gets its turn: house_number null and
        // number "2" give "2".
        QTest::newRow("null house_number gives number") << obj({{"house_number", jsonNull}, {"number", "2"}})
                                                        << QStringList{"", "2", "", "", "-"} << "-";
        QTest::newRow("postal_code") << obj({{"postal_code", "10115"}}) << QStringList{"", "", "10115", "", "-"} << "-";
        QTest::newRow("zip") << obj({{"zip", "999"}}) << QStringList{"", "", "999", "", "-"} << "-";
        QTest::newRow("postalCode") << obj({{"postalCode", "75001"}}) << QStringList{"", "", "75001", "", "-"} << "-";
        // QVariantMap sorts its keys, so the order written here has no effect; the precedence
        // comes from read(). The row proves that zip_code goes before the other three, but says
        // nothing of the order among those.
        QTest::newRow("zip_code first") << obj({{"postalCode", "2"}, {"zip", "3"}, {"postal_code", "4"}, {"zip_code", "1"}})
                                        << QStringList{"", "", "1", "", "-"} << "-";
        // Numbers become the text a user would see: 53111 gives "53111" without decimals, and 1.5
        // keeps its fraction.
        QTest::newRow("numbers read as text") << obj({{"house_number", 7}, {"zip_code", 53111}, {"city", 1.5}})
                                              << QStringList{"", "7", "53111", "1.5", "-"} << "-";
        // Present but empty differs from missing: "" stays a country with no letters, while the
        // null and the list in the next two rows give no country at all.
        QTest::newRow("an empty country is a country") << obj({{"country", ""}}) << QStringList{"", "", "", "", ""} << "-";
        QTest::newRow("null country is none") << obj({{"country", jsonNull}}) << QStringList{"", "", "", "", "-"} << "-";
        QTest::newRow("a list for a country is none") << obj({{"country", QVariantList{1}}}) << QStringList{"", "", "", "", "-"} << "-";
        QTest::newRow("nothing") << QVariantMap() << QStringList{"", "", "", "", "-"} << "-";
    }
    void addressParts() {
        QFETCH(QVariantMap, sent);
        QFETCH(QStringList, parts);
        QFETCH(QString, line);
        const profile::Address a = profile::Address::read(sent);
        QCOMPARE(QStringList({a.street, a.houseNumber, a.postalCode, a.city, a.country.value_or(QStringLiteral("-"))}), parts);
        QCOMPARE(a.line.value_or(QStringLiteral("-")), line);
        QCOMPARE(a.sent, sent);   // carried back whole in an order's shippingAddress
    }

    // Which forms each screen takes as the main mark: the book and its form true or 1 of
    // isSelected, the checkout only the number 1 (also as text), the home page the first present
    // of isSelected and is_selected.
    void mainMarks_data() {
        // One reading of the map is asked by three methods, so a row shows side by side where the
        // screens disagree. A change that makes them agree would change what a screen shows as the
        // main address.
        QTest::addColumn<QVariantMap>("sent");
        QTest::addColumn<bool>("book");
        QTest::addColumn<bool>("checkout");
        QTest::addColumn<bool>("home");
        QTest::newRow("true") << obj({{"isSelected", true}}) << true << false << true;
        QTest::newRow("1") << obj({{"isSelected", 1}}) << true << true << true;
        // A real equal to 1 counts like the integer, so the type of the number doesn't matter,
        // only its value. The text "1" in the next row is taken by the checkout alone.
        QTest::newRow("1.0") << obj({{"isSelected", 1.0}}) << true << true << true;
        QTest::newRow("text 1") << obj({{"isSelected", "1"}}) << false << true << false;
        QTest::newRow("text true") << obj({{"isSelected", "true"}}) << false << false << false;
        QTest::newRow("0") << obj({{"isSelected", 0}}) << false << false << false;
        QTest::newRow("false") << obj({{"isSelected", false}}) << false << false << false;
        QTest::newRow("2") << obj({{"isSelected", 2}}) << false << false << false;
        QTest::newRow("absent") << QVariantMap() << false << false << false;
        // Only the home page's method knows the snake_case key. The book's and the checkout's
        // methods look at isSelected alone and answer false here.
        QTest::newRow("is_selected true alone") << obj({{"is_selected", true}}) << false << false << true;
        QTest::newRow("is_selected 1 beside a null") << obj({{"isSelected", jsonNull}, {"is_selected", 1}}) << false << false << true;
        // The first present key decides even when it says no: false is a value, so is_selected
        // isn't looked at. The null in the row above is no value, and there is_selected decides.
        QTest::newRow("isSelected false wins") << obj({{"isSelected", false}, {"is_selected", true}}) << false << false << false;
    }
    void mainMarks() {
        QFETCH(QVariantMap, sent);
        const profile::Address a = profile::Address::read(sent);
        // QTEST compares with the named column of the current row, so the expected flags need no
        // QFETCH of their own.
        QTEST(a.isMain(), "book");
        QTEST(a.isMarkedOne(), "checkout");
        QTEST(a.isSelectedEither(), "home");
    }

    // An id is kept in three readings: its value, its text, and whether it came as an integer in
    // the JSON. A coordinate likewise has a value read from a number or a text, and a stricter
    // stored form.
    void addressIdsAndCoordinates_data() {
        QTest::addColumn<QVariantMap>("sent");
        QTest::addColumn<qint64>("id");        // -1: none
        QTest::addColumn<bool>("jsonInteger");
        QTest::addColumn<QString>("idText");   // "-": none
        QTest::addColumn<double>("lat");       // NaN: none
        QTest::addColumn<bool>("stored");      // the form takes the coordinates as stored
        // NaN marks a missing latitude because -1 would be a real one. The test asks qIsNaN() and
        // doesn't compare with it.
        const double none = qQNaN();
        QTest::newRow("integers") << obj({{"id", 17}, {"lat", 52.5}, {"lng", 13}}) << qint64(17) << true << "17" << 52.5 << true;
        QTest::newRow("id as text") << obj({{"id", "17"}}) << qint64(17) << false << "17" << none << false;
        // The value is 17, but the text keeps the fraction as "17.0" and the id doesn't count as
        // an integer. Code that needs the id exactly as sent can't rebuild it from the value.
        QTest::newRow("id as a real") << obj({{"id", 17.0}}) << qint64(17) << false << "17.0" << none << false;
        QTest::newRow("id no number") << obj({{"id", "x7"}}) << qint64(-1) << false << "x7" << none << false;
        QTest::newRow("null id") << obj({{"id", jsonNull}}) << qint64(-1) << false << "-" << none << false;
        // A text is read as a number with the spaces around it ignored, so " 52.5 " gives 52.5. It
        // still isn't a stored coordinate; only numbers are, as in the first row.
        QTest::newRow("coordinates as text") << obj({{"lat", " 52.5 "}, {"lng", "13.4"}}) << qint64(-1) << false << "-" << 52.5 << false;
        QTest::newRow("coordinate no number") << obj({{"lat", "north"}, {"lng", 1}}) << qint64(-1) << false << "-" << none << false;
        // The latitude alone reads as 1.5, yet "stored" is false, because the check below wants
        // both storedLat() and storedLng().
        QTest::newRow("one coordinate") << obj({{"lat", 1.5}}) << qint64(-1) << false << "-" << 1.5 << false;
    }
    void addressIdsAndCoordinates() {
        QFETCH(QVariantMap, sent);
        QFETCH(qint64, id);
        QFETCH(double, lat);
        const profile::Address a = profile::Address::read(sent);
        QCOMPARE(a.id.value.value_or(-1), id);
        QTEST(a.id.isJsonInteger, "jsonInteger");
        QTEST(a.id.text.value_or(QStringLiteral("-")), "idText");
        QCOMPARE(a.lat.has_value(), !qIsNaN(lat));
        // Rows without a latitude stop here, since reading through an empty optional is undefined
        // behaviour. The comparison above has already made sure that the latitude is present
        // exactly when the row expects one.
        if (a.lat)
            QCOMPARE(a.lat->value, lat);
        QTEST(a.storedLat().has_value() && a.storedLng().has_value(), "stored");
    }

    // Two addresses are the same by id alone: a different street doesn't matter. The integer 1 and
    // the text "1" don't match, although both read as the value 1. Two addresses without an id are
    // never the same, so new entries can't be taken for each other.
    void sameId() {
        const profile::Address one = profile::Address::read(obj({{"id", 1}, {"street", "A"}}));
        QVERIFY(one.sameId(profile::Address::read(obj({{"id", 1}, {"street", "B"}}))));
        QVERIFY(!one.sameId(profile::Address::read(obj({{"id", "1"}}))));
        QVERIFY(!profile::Address::read(QVariantMap()).sameId(profile::Address::read(QVariantMap())));
    }

    void group_data() {
        QTest::addColumn<QVariantMap>("sent");
        QTest::addColumn<qint64>("members");    // -1: none
        QTest::addColumn<qint64>("pending");    // -1: none
        QTest::addColumn<bool>("pendingStrict");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<qint64>("thresholdCents");   // -1: none
        // The threshold is held in cents: 1500.5 gives 150050. pending_approvals came as a number,
        // so its strict reading is there too.
        QTest::newRow("as the server sends it")
            << obj({{"id", 5}, {"member_count", 3}, {"pending_approvals", 2}, {"my_role", "admin"}, {"approval_threshold", 1500.5}})
            << qint64(3) << qint64(2) << true << true << qint64(150050);
        // A count sent as text still has a value, 4 and 2 here, but the strict reading of
        // pending_approvals is empty. Code that uses strict() therefore sees no count in this row.
        QTest::newRow("counts as text") << obj({{"member_count", "4"}, {"pending_approvals", "2"}, {"my_role", "member"}})
                                        << qint64(4) << qint64(2) << false << false << qint64(-1);
        QTest::newRow("unreadable counts") << obj({{"member_count", "many"}, {"pending_approvals", jsonNull}}) << qint64(-1) << qint64(-1)
                                           << false << false << qint64(-1);
        // Half a cent goes up: 2500.005 is 250000.5 cents and becomes 250001.
        QTest::newRow("threshold as text, to the cent") << obj({{"approval_threshold", "2500.005"}}) << qint64(-1) << qint64(-1) << false
                                                        << false << qint64(250001);
        // The sum is 0.30000000000000004 as a real; the tiny excess must not reach the cents, so
        // 30 is expected.
        QTest::newRow("threshold 0.1 + 0.2") << obj({{"approval_threshold", 0.1 + 0.2}}) << qint64(-1) << qint64(-1) << false << false
                                             << qint64(30);
        QTest::newRow("threshold unreadable") << obj({{"approval_threshold", "soon"}}) << qint64(-1) << qint64(-1) << false << false
                                              << qint64(-1);
        QTest::newRow("a role that is no text") << obj({{"my_role", 1}}) << qint64(-1) << qint64(-1) << false << false << qint64(-1);
    }
    void group() {
        QFETCH(QVariantMap, sent);
        QFETCH(qint64, thresholdCents);
        const profile::Group g = profile::Group::read(sent);
        QTEST(g.memberCount.value_or(-1), "members");
        QTEST(g.pendingApprovals.value.value_or(-1), "pending");
        QTEST(g.pendingApprovals.strict().has_value(), "pendingStrict");
        QTEST(g.isAdmin(), "admin");
        // Both branches have to be qint64, since QCOMPARE wants the same type on both sides; a
        // bare -1 would be an int.
        QCOMPARE(g.approvalThreshold ? g.approvalThreshold->minor() : qint64(-1), thresholdCents);
    }

    // The fields differ in how much they accept. A name sent as the number 7 becomes the text "7",
    // while a description sent as 3 is dropped. Flags take true or the number 1, as
    // i_require_approval and require_approval_for_all show, but not a text.
    void groupTexts() {
        const profile::Group g = profile::Group::read(obj({{"name", 7}, {"description", 3}, {"invite_code", "QW12"}, {"owner_username", "mia"},
                                         {"created_at", "2026-01-02T10:00:00Z"}, {"image_url", jsonNull}, {"i_require_approval", 1},
                                         {"i_can_approve", "1"}, {"require_approval_for_all", true}}));
        QCOMPARE(g.name, QStringLiteral("7"));
        QVERIFY(!g.description);   // only a text is a description
        QCOMPARE(g.inviteCode, QStringLiteral("QW12"));
        QCOMPARE(g.ownerUsername, QStringLiteral("mia"));
        QCOMPARE(g.createdAt, QStringLiteral("2026-01-02T10:00:00Z"));
        QCOMPARE(g.imageUrl, QString());
        QVERIFY(g.requiresMyApproval);
        QVERIFY(!g.canApprove);   // the text "1" is no flag
        QVERIFY(g.approvalForAll);
    }

    // Totals to the cent as the server wrote them, never through a sum of reals.
    void approvalAmounts_data() {
        QTest::addColumn<QVariant>("total");
        QTest::addColumn<qint64>("cents");   // -1: none
        QTest::newRow("66.30 + 29.40 as a real") << QVariant(66.30 + 29.40) << qint64(9570);
        // Cutting off after two decimals would give 9569. Rounding to the nearest cent gives the
        // 9570 that was meant.
        QTest::newRow("95.69999999999999") << QVariant(95.69999999999999) << qint64(9570);
        QTest::newRow("text") << QVariant("120.50") << qint64(12050);
        QTest::newRow("whole number") << QVariant(40) << qint64(4000);
        // The nearest double to 2.675 lies slightly below it, so multiplying by 100 and rounding
        // would give 267. The expected 268 comes from rounding the decimal digits as written;
        // 1.005 in the next row is the same case, with 101 and not 100.
        QTest::newRow("half a cent up") << QVariant(2.675) << qint64(268);
        QTest::newRow("1.005") << QVariant(1.005) << qint64(101);
        QTest::newRow("null") << jsonNull << qint64(-1);
        QTest::newRow("absent") << QVariant() << qint64(-1);
        // Qt's own conversion from text to double accepts "inf", so a successful conversion alone
        // doesn't make an amount.
        QTest::newRow("unreadable") << QVariant("inf") << qint64(-1);
    }
    void approvalAmounts() {
        QFETCH(QVariant, total);
        QFETCH(qint64, cents);
        QVariantMap sent = obj({{"shipping_cost", "12.30"}});
        // The row "absent" has an invalid QVariant and must leave the key out entirely. The null
        // is valid and goes in, so both ways of sending no total are covered.
        if (total.isValid())
            sent.insert(QStringLiteral("total_amount"), total);
        const profile::PurchaseApproval a = profile::PurchaseApproval::read(sent);
        QCOMPARE(a.totalAmount ? a.totalAmount->minor() : qint64(-1), cents);
        // The shipping cost is sent in every row, to show that a missing or unreadable total
        // doesn't spoil the amount beside it.
        QCOMPARE(a.shippingCost, std::optional<Money>(Money::fromMinor(1230)));
    }

    void approvalFields() {
        const profile::PurchaseApproval a = profile::PurchaseApproval::read(
            obj({{"id", 11}, {"group_id", "5"}, {"requester_firstname", ""}, {"requester_lastname", 3}, {"requester_username", 42},
                 {"cart_items", QVariantList{obj({{"product_name", "Rye"}, {"quantity", 2.5}}), obj({{"product_name", "Oats"}}), 7}}}));
        QCOMPARE(a.id.strict(), std::optional<qint64>(11));
        QCOMPARE(a.groupId.value, std::optional<qint64>(5));
        // The id "5" has a value, but strict() gives nothing for a text. Whoever answers an
        // approval has to deal with an empty strict id, even when the value is there.
        QVERIFY(!a.groupId.strict());   // the answer takes no text id
        QCOMPARE(a.requesterFirstname, QString());
        QCOMPARE(a.requesterLastname, QString());   // a number is no name
        QCOMPARE(a.requesterUsername, QStringLiteral("42"));
        // A missing quantity counts as "1", and quantities are texts, so 2.5 stays "2.5". The
        // entry 7 is no object, yet it stays in the list as an item without a name, so the number
        // of items matches what was sent.
        const QList<profile::ApprovalItem> items{{"Rye", "2.5"}, {"Oats", "1"}, {"", "1"}};
        QCOMPARE(a.items, items);
    }

    void replies_data() {
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("groups");   // -1: the reply does not read
        QTest::addColumn<QString>("message");
        QTest::newRow("one group") << obj({{"success", true}, {"groups", QVariantList{obj({{"id", 5}})}}}) << true << 1 << "";
        QTest::newRow("no groups key") << obj({{"success", true}}) << true << 0 << "";
        QTest::newRow("null groups") << obj({{"success", true}, {"groups", jsonNull}}) << true << 0 << "";
        // A successful reply whose groups are neither missing, null nor a list throws
        // FormatException. So does a list with an entry that is no object, unlike the cart items
        // in approvalFields().
        QTest::newRow("groups no list") << obj({{"success", true}, {"groups", "x"}}) << true << -1 << "";
        QTest::newRow("an entry no object") << obj({{"success", true}, {"groups", QVariantList{1}}}) << true << -1 << "";
        // The same unreadable "x" does no harm in a refusal: ok is false, the groups stay empty,
        // and the message gets through to the user and isn't lost in an exception.
        QTest::newRow("refused") << obj({{"success", false}, {"message", "Locked"}, {"groups", "x"}}) << false << 0 << "Locked";
        QTest::newRow("success as the text true") << obj({{"success", "true"}}) << true << 0 << "";
        QTest::newRow("success 1") << obj({{"success", 1}}) << true << 0 << "";
        // Success is true, the text "true" or 1; "yes" is a refusal. The message 4 is read as
        // text.
        QTest::newRow("success yes") << obj({{"success", "yes"}, {"message", 4}}) << false << 0 << "4";
    }
    void replies() {
        QFETCH(QVariantMap, reply);
        QFETCH(int, groups);
        try {
            const profile::GroupsReply r = profile::GroupsReply::read(reply);
            // A reply that should have thrown but was read fails here, because its row has -1. The
            // other way round, an exception for a readable row fails in the catch below.
            QVERIFY(groups >= 0);
            QTEST(r.ok, "ok");
            QCOMPARE(int(r.groups.size()), groups);
            QTEST(r.message, "message");
        } catch (const FormatException&) {
            QCOMPARE(groups, -1);
        }
    }

    void answers() {
        const profile::GroupAnswer created = profile::GroupAnswer::read(obj({{"success", true}, {"group", obj({{"id", 9}, {"invite_code", "QW12ER34"}})}}));
        QVERIFY(created.ok);
        QCOMPARE(created.group.id.strict(), std::optional<qint64>(9));
        QCOMPARE(created.group.inviteCode, QStringLiteral("QW12ER34"));
        const profile::GroupAnswer refused = profile::GroupAnswer::read(obj({{"success", false}, {"message", "Name taken"}}));
        QVERIFY(!refused.ok);
        QCOMPARE(refused.message, QStringLiteral("Name taken"));
        // A refusal carries no group, so the field equals a default one. Callers must look at ok
        // before they use the group.
        QCOMPARE(refused.group, profile::Group());
        QVERIFY(profile::ApprovalsReply::read(obj({{"success", true}, {"approvals", QVariantList{obj({{"id", 1}})}}})).approvals.size() == 1);
        // Without a success key the reply isn't ok, even though it brings a list that could be
        // read.
        QVERIFY(!profile::ApprovalsReply::read(obj({{"approvals", QVariantList{obj({{"id", 1}})}}})).ok);
    }

    void userProfile_data() {
        QTest::addColumn<QVariantMap>("sent");
        QTest::addColumn<QStringList>("read");   // first, last, house number, postal code, country, business name, business country
        QTest::addColumn<QString>("image");      // "-": none
        // With no country of its own the profile takes business_country, so "Austria" stands in
        // both places. In the next row both keys are sent, and each field keeps its own.
        QTest::newRow("camel and snake") << obj({{"first_name", "Mia"}, {"last_name", "Berg"}, {"houseNumber", 5}, {"postalCode", 10115},
                                                 {"business_company", "Mill"}, {"business_country", "Austria"}, {"profile_image", "p.png"}})
                                         << QStringList{"Mia", "Berg", "5", "10115", "Austria", "Mill", "Austria"} << "p.png";
        // An empty profilePic is a present value and wins over profile_image, so the image is ""
        // and not "p.png". Only a null passes the turn to the next spelling, as the row after this
        // one shows for first_name.
        QTest::newRow("first spellings win") << obj({{"firstname", "A"}, {"first_name", "B"}, {"house_number", "1"}, {"houseNumber", "2"},
                                                     {"country", "Germany"}, {"business_country", "Austria"}, {"profilePic", ""},
                                                     {"profile_image", "p.png"}, {"businessName", "X"}, {"business_company", "Y"}})
                                             << QStringList{"A", "", "1", "", "Germany", "X", "Austria"} << "";
        QTest::newRow("null gives the next") << obj({{"firstname", jsonNull}, {"first_name", "B"}, {"profilePic", jsonNull}})
                                             << QStringList{"B", "", "", "", "", "", ""} << "-";
        QTest::newRow("nothing") << QVariantMap() << QStringList{"", "", "", "", "", "", ""} << "-";
    }
    void userProfile() {
        QFETCH(QVariantMap, sent);
        const profile::UserProfile u = profile::UserProfile::read(sent);
        QTEST(QStringList({u.firstname, u.lastname, u.houseNumber, u.postalCode, u.country, u.businessName, u.businessCountry}), "read");
        QTEST(u.profileImage.value_or(QStringLiteral("-")), "image");
    }
};

QTEST_MAIN(TestProfileRecords)
#include "tst_profile_records.moc"
