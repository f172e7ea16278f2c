// Anna's own data, as she changes it on the account page: a profile field she empties is emptied on
// the server too; an address moved to another city is stored at that city's place; a group leave
// the server refuses keeps her in the group, on screen as on the server.
#include <QJsonArray>
#include <QLabel>
#include <QTest>

#include <cmath>

#include "kit/nuvex_button.h"
#include "kit/nuvex_slider.h"
#include "roads/road_harness.h"

namespace {

// The first match wins, and no match gives an empty object, which callers test with isEmpty(). A
// number read from that empty object is 0, so a missing Munich entry would also fail the
// coordinate checks: 0 is 48.135 away from the expected latitude.
QJsonObject addressIn(const QJsonObject& state, const QString& city) {
    for (const auto& a : state.value("addresses").toArray())
        if (a.toObject().value("city").toString() == city)
            return a.toObject();
    return {};
}

// Exact, case-sensitive match on the name. A state without a "groups" array reads as an empty one
// and gives false.
bool memberOf(const QJsonObject& state, const QString& group) {
    for (const auto& g : state.value("groups").toArray())
        if (g.toObject().value("name").toString() == group)
            return true;
    return false;
}

// The "…" button of the address card whose line names the city.
QWidget* actionsOfCard(road::Road& road, const QString& city) {
    for (QWidget* card : road.window()->window()->findChildren<QWidget*>(QStringLiteral("addressCard"))) {
        // The search covers the whole top-level window, so it also finds cards that exist but are
        // not on display.
        if (!card->isVisible())
            continue;
        auto* line = card->findChild<QLabel*>(QStringLiteral("addressLine"));
        // A substring match, so the city may stand anywhere in the line. The button is looked up
        // without a name, which relies on the "…" button being the one findChild returns for the
        // card.
        if (line && line->text().contains(city))
            return card->findChild<NuvexButton*>();
    }
    // Null also means "not there yet", which lets callers poll this function inside waitUntil.
    return nullptr;
}

} // namespace

// Each slot launches its own Road and signs in again, so no slot relies on what another one
// changed.
class TstRoadProfile : public QObject {
    Q_OBJECT

private slots:
    void clearedFieldIsClearedOnTheServer()
    {
        road::Road road;
        road.launch();
        road.signIn("anna");
        road.openPage("Account");
        // Fixes the starting value: without it, an empty house number at the end would not prove
        // that the edit emptied it.
        QCOMPARE(road.serverState("anna").value("profile").toObject().value("house_number").toString(), QString("101"));
        road.clickButton("Edit Profile");
        road.waitForWidget("profileEditModal");
        road.waitForText("Torstraße");
        road.step("profile");
        road.retype("No.", "");
        road.step("house number cleared");
        road.click("saveProfileButton");
        road.waitForBanner("Profile updated successfully");
        road.waitForGone("profileEditModal");
        road.step("saved");

        const QJsonObject profile = road.serverState("anna").value("profile").toObject();
        // toString() gives an empty string for an empty value, a null or a missing key, so each of
        // these counts as cleared.
        QCOMPARE(profile.value("house_number").toString(), QString());
        QCOMPARE(profile.value("street").toString(), QString("Torstraße"));
        // What she did not touch stays as it was stored, spaces and all.
        QCOMPARE(profile.value("phone").toString(), QString("+49 30 1234567"));
    }

    void editedCityIsStoredWithItsCoordinates()
    {
        road::Road road;
        road.launch();
        road.signIn("anna");
        road.openPage("Account");
        road.click("Manage Addresses");
        road.waitForWidget("addressesModal");
        road.waitForText("Am Kanal");
        road.step("addresses");
        QWidget* actions = nullptr;
        // The lambda captures by reference and assigns as it polls, so the button that ended the
        // wait is the one clicked next.
        road.waitUntil([&] { return (actions = actionsOfCard(road, "Potsdam")) != nullptr; }, "the Potsdam address card");
        road.click(actions);
        road.click("Edit Address");
        road.waitForWidget("addressForm");
        road.retype("Street", "Viktualienmarkt");
        road.retype("House Number", "3");
        road.retype("Postal Code", "80331");
        road.retype("City", "Munich");
        road.step("moved to Munich");
        road.click("addressSubmitButton");
        road.waitForGone("addressForm", 15000);
        // The form closing does not show that the list has been redrawn, so the new card gets its
        // own wait.
        road.waitUntil([&] { return actionsOfCard(road, "Munich") != nullptr; }, "the Munich address card");
        road.step("saved");

        const QJsonObject state = road.serverState("anna");
        // The edit has to replace the entry; a second address added beside the old one would fail
        // here.
        QVERIFY(addressIn(state, "Potsdam").isEmpty());
        const QJsonObject munich = addressIn(state, "Munich");
        QCOMPARE(munich.value("street").toString(), QString("Viktualienmarkt"));
        // The Viktualienmarkt, not the old point in Potsdam (52.40, 13.07).
        QVERIFY2(std::abs(munich.value("lat").toDouble() - 48.1350) < 0.01, qPrintable(QString::number(munich.value("lat").toDouble())));
        // At this latitude 0.01 degrees of longitude is roughly 0.7 km. The old 13.07 is about
        // 1.49 degrees off, so coordinates left unchanged cannot pass.
        QVERIFY2(std::abs(munich.value("lng").toDouble() - 11.5763) < 0.01, qPrintable(QString::number(munich.value("lng").toDouble())));
        // The other address is as it was.
        QCOMPARE(addressIn(state, "Berlin").value("lat").toDouble(), 52.5290);
    }

    void refusedLeaveKeepsHerInTheGroup()
    {
        road::Road road;
        road.launch();
        road.signIn("anna");
        road.openPage("Account");
        road.clickButton("Groups");
        road.waitForWidget("noGroupView");
        auto* tabs = qobject_cast<NuvexSlider*>(road.find("noGroupView") ? road.find("noGroupView")->findChild<NuvexSlider*>() : nullptr);
        QVERIFY(tabs);
        // The segments are areas of one slider widget, so the click is aimed at the centre of
        // segment 1's rectangle. The invite code field is used straight after.
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->segmentRect(1).center().toPoint());
        road.type("inviteCodeField", "GREEN2024");
        road.click("joinGroupButton");
        road.waitForWidget("groupView");
        road.waitForText("Greenfield Purchasing");
        road.step("joined");
        QVERIFY(memberOf(road.serverState("anna"), "Greenfield Purchasing"));
        // Takes the first group, which is the joined one as long as she had none before. The id
        // builds the fault's route: 7 would give /api/groups/7/leave.
        const qint64 group = road.serverState("anna").value("groups").toArray().at(0).toObject().value("group_id").toInteger();

        // The server refuses the leave, once.
        const auto reply = road.sandbox().post(
            "/__sandbox/faults",
            QJsonObject{{"route", QStringLiteral("/api/groups/%1/leave").arg(group)}, {"method", "POST"}, {"status", 409},
                        {"body", R"({"success":false,"message":"You cannot leave while a purchase awaits approval"})"}});
        // The fault must be in place before the leave is clicked, or the request would not meet
        // the 409.
        QCOMPARE(reply.status, 200);
        road.click("deleteOrLeaveRow");
        road.waitForWidget("groupLeaveConfirm");
        road.step("confirm");
        road.click("Leave Group");
        // This is the message from the 409 body, so the banner has to show the server's own
        // reason.
        road.waitForBanner("You cannot leave while a purchase awaits approval");
        road.step("refused");
        QVERIFY2(!road.bannerText().contains("Exception"), qPrintable(road.bannerText()));
        QVERIFY(!road.bannerText().contains("Left group successfully"));
        road.waitForWidget("groupView");
        road.waitForText("Greenfield Purchasing");
        QVERIFY(!road.isShown("noGroupView"));
        // The screen alone could be stale, so membership is read from the server again.
        QVERIFY(memberOf(road.serverState("anna"), "Greenfield Purchasing"));
    }
};

QTEST_MAIN(TstRoadProfile)
#include "tst_road_profile.moc"
