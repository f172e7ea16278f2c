// The purchasing group sheet: first load and its failures, create with its optimistic group and
// grace period, join, answering approvals, delete or leave, and the group conversation.

#include "support/settle.h"
#include "profile_test_support.h"

#include "messaging/chat_modal.h"
#include "profile/group_modal.h"
#include "profile/group_views.h"
#include "kit/nuvex_slider.h"
#include "toolkit/page_stack.h"

using namespace profiletest;
using namespace group_views;

namespace {

// The clock the sheet reads during these tests. It stands still until a test moves it, so the two
// minute limit can be checked to the second without waiting.
QDateTime g_now;

// The defaults agree with the rest of the test data: id 5 is the group_id in twoApprovals(), and
// the pending count of 2 matches its two entries. Tests that need another role, id or name change
// the returned map.
QVariantMap adminGroup(const QVariant& pending = 2) {
    return obj({{"id", 5}, {"name", "Mill Buyers"}, {"description", ""}, {"invite_code", "AB12CD34"}, {"my_role", "admin"},
                {"member_count", 3}, {"pending_approvals", pending}, {"created_at", "2026-01-02T10:00:00Z"}});
}

// The ids 11 and 12 appear in the paths of the PUT requests, so they tell which row was answered.
// The second entry has only a user name and no amount.
QVariantList twoApprovals() {
    return {obj({{"id", 11}, {"group_id", 5}, {"requester_firstname", "Ola"}, {"total_amount", "120.5"}}),
            obj({{"id", 12}, {"group_id", 5}, {"requester_username", "kim"}})};
}

// Sets the answers for both requests a load sends. Calling it again later replaces them, which is
// how a test lets the server recover after a failure.
void serveGroupsAndApprovals(ProfileFixture& f, const QVariantList& groups, const QVariantList& approvals = {}) {
    f.api.server.on("GET", api("/groups"), Reply::json(200, obj({{"success", true}, {"groups", groups}})));
    f.api.server.on("GET", api("/groups/my-pending-approvals"),
                    Reply::json(200, obj({{"success", true}, {"approvals", approvals}})));
}

// Pass false for waitForLoad to look at the sheet before its reload has finished. The sheet can be
// null if it never appears, and a load that runs past five seconds is not reported here, so the
// caller's own checks have to catch both.
GroupsModalState* openGroups(ProfileFixture& f, bool waitForLoad = true) {
    ProfileFixture::start(GroupsModal::open(f.page, false, QStringLiteral("Mia Berg")));
    GroupsModalState* sheet = f.waitFor<GroupsModalState>();
    if (sheet && waitForLoad)
        (void)QTest::qWaitFor([&] { return !sheet->loading; }, 5000);
    testfx::settle();
    return sheet;
}

// Closes every panel tab as the user does.
void closeSheets() {
    auto* stack = GranivoDesktopSheetStackController::instance();
    for (const auto& entry : stack->entries())
        stack->closeEntry(entry);
    // On a timeout this macro returns from closeSheets() only. The test is marked as failed, but
    // the calling slot runs on.
    QTRY_VERIFY(stack->entries().isEmpty());
    testfx::settle();   // the closed sheets are deleted
}

// The result is null when the sheet shows another view, so the cast also checks which view is up.
// Fetch it again after a change of state, since the sheet may have put a different body in place.
template <typename T>
T* bodyAs(GroupsModalState* sheet) {
    return qobject_cast<T*>(sheet->body());
}

}  // namespace

// The static members of GroupsModalState hold the cached group and approvals, the time of the last
// change and the running request, and they outlive a sheet. A first load sends two GET requests,
// so waitForRequests(3) in these tests means that the action's own request has reached the server.
class TestProfileGroups : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test and each data row. Without the reset, a group cached by one row would
    // show in the next, or its grace period would hold back the load that row expects.
    void init() {
        GroupsModalState::resetCacheForTesting();
        g_now = QDateTime(QDate(2026, 3, 1), QTime(12, 0));
        GroupsModalState::setClockForTesting([] { return g_now; });
        // An empty opener brings back the built-in one. conversation() installs its own, and
        // conversationSheetOpens() needs it gone again.
        GroupsModal::setConversationOpener({});
    }
    void cleanup() { GroupsModalState::setClockForTesting({}); }

    // An empty error column stands for a load that worked, and the test also uses it to decide
    // whether sLoaded must be set.
    void firstLoad_data() {
        QTest::addColumn<QVariantMap>("groupsReply");
        QTest::addColumn<QString>("view");
        QTest::addColumn<int>("approvalRows");
        QTest::addColumn<QString>("error");
        QTest::newRow("admin sees the approvals") << obj({{"success", true}, {"groups", QVariantList{adminGroup()}}}) << "groupView" << 2 << "";
        // The server offers two approvals in this row as well, so the 0 shows that the member role
        // keeps them off the screen.
        QTest::newRow("a member sees none") << obj({{"success", true}, {"groups", QVariantList{obj({{"id", 5}, {"my_role", "member"}})}}})
                                            << "groupView" << 0 << "";
        QTest::newRow("no group") << obj({{"success", true}, {"groups", QVariantList{}}}) << "noGroupView" << 0 << "";
        // The server's "Not authenticated" is not shown as sent: it is swapped for the app's own
        // wording and put after the loading prefix.
        QTest::newRow("refused with a message") << obj({{"success", false}, {"message", "Not authenticated"}}) << "groupsErrorView" << 0
                                                << "Error loading data: Please login first";
        QTest::newRow("refused without one") << obj({{"success", false}}) << "groupsErrorView" << 0
                                             << "An error occurred. Please try again.";
        // One entry that is not an object fails the whole load; it is not skipped, which would
        // have led to the form for users without a group.
        QTest::newRow("entry that is no object") << obj({{"success", true}, {"groups", QVariantList{7}}}) << "groupsErrorView" << 0
                                                 << "An error occurred. Please try again.";
    }
    void firstLoad() {
        QFETCH(QVariantMap, groupsReply);
        QFETCH(QString, view);
        QFETCH(QString, error);
        ProfileFixture f;
        f.api.server.on("GET", api("/groups"), Reply::json(200, groupsReply));
        f.api.server.on("GET", api("/groups/my-pending-approvals"),
                        Reply::json(200, obj({{"success", true}, {"approvals", twoApprovals()}})));
        GroupsModalState* sheet = openGroups(f);
        QVERIFY(sheet);
        QCOMPARE(sheet->body()->objectName(), view);
        // Rows are counted only where the group view is up. The no-group and error cases are
        // settled by the object name above.
        if (auto* g = bodyAs<GroupView>(sheet))
            QTEST(int(g->approvalRows().size()), "approvalRows");
        QCOMPARE(sheet->errorMessage.value_or(QString()), error);
        QCOMPARE(GroupsModalState::sLoaded, error.isEmpty());
        // Both requests go out exactly once in each row, so the approvals are asked for even when
        // the user is a member, has no group, or the group request is refused.
        QCOMPARE(f.count("GET", api("/groups")), 1);
        QCOMPARE(f.count("GET", api("/groups/my-pending-approvals")), 1);
    }

    // A first load that failed says so in place of the group, in one clean sentence, with a
    // retry; a failed reload keeps the group and says so in a banner.
    void loadFailures_data() {
        QTest::addColumn<int>("status");   // 0: the connection drops
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        QTest::newRow("500 with the server's message") << 500 << QByteArray(R"({"success":false,"message":"Warehouse offline"})")
                                                       << "Error loading data: Warehouse offline";
        // An unreadable reply came over a working connection: no network failure is named.
        QTest::newRow("500 without a body") << 500 << QByteArray() << "An error occurred. Please try again.";
        QTest::newRow("network failure") << 0 << QByteArray() << "Error loading data: The Granivo server cannot be reached. Check your connection and try again.";
    }
    void loadFailures() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        ProfileFixture f;
        // One Reply serves twice, for the first load and for the later reload, so both places must
        // word the same failure alike.
        const Reply failed = status ? Reply::raw(status, body, "application/json") : Reply::dropConnection();
        f.api.server.on("GET", api("/groups"), failed);
        // The approvals request succeeds here, without a list, so the failure shown can only come
        // from the groups request.
        f.api.server.on("GET", api("/groups/my-pending-approvals"), Reply::json(200, obj({{"success", true}})));
        GroupsModalState* sheet = openGroups(f);
        auto* error = bodyAs<ErrorView>(sheet);
        QVERIFY(error);
        QCOMPARE(error->findChild<QLabel*>("errorMessage")->text(), shown);
        QVERIFY(!error->findChild<QLabel*>("errorMessage")->text().contains("Exception"));
        // The answers must be changed before the click, because the retry sends its requests again
        // and would otherwise meet the same failure.
        serveGroupsAndApprovals(f, {adminGroup()});
        click(error->retryButton());
        QVERIFY(QTest::qWaitFor([&] { return bodyAs<GroupView>(sheet) != nullptr; }, 5000));
        // Loaded once: a failed reload keeps the group on screen and says so.
        f.api.server.on("GET", api("/groups"), failed);
        // load() is called directly, as the group view offers no retry button to click. No change
        // has been recorded in this test, so no grace period stops the request.
        hometest::await(sheet->load());
        QVERIFY(bodyAs<GroupView>(sheet));
        QCOMPARE(f.banner(), shown);
        QCOMPARE(f.bannerType(), std::optional<NotificationType>(NotificationType::error));
    }

    void retryAfterAFailedFirstLoad() {
        ProfileFixture f;
        // The queued reply is used up by the first load; after that the lasting one set on the
        // next line answers. This lets the retry succeed without touching the server in between.
        f.api.server.enqueue("GET", api("/groups"), Reply::json(200, obj({{"success", false}})));
        serveGroupsAndApprovals(f, {adminGroup()});
        GroupsModalState* sheet = openGroups(f);
        auto* error = bodyAs<ErrorView>(sheet);
        QVERIFY(error);
        click(error->retryButton());
        QVERIFY(QTest::qWaitFor([&] { return bodyAs<GroupView>(sheet) != nullptr; }, 5000));
        QVERIFY(!sheet->errorMessage);
    }

    // The new group shows at once; the server's group replaces it; a reopened sheet within two
    // minutes sends nothing and shows the cache.
    void createShowsTheGroupAtOnce() {
        ProfileFixture f;
        // An empty list makes the first load end at the create form. It also stays the server's
        // answer to the end of the test, so a real reload can be told from the cache: it would
        // remove the new group.
        serveGroupsAndApprovals(f, {});
        // The held reply keeps the create unfinished until releaseHeld(), which gives the test
        // time to look at the placeholder group. The server's group carries no role, which matters
        // further down.
        f.api.server.on("POST", api("/groups"),
                        Reply::json(200, obj({{"success", true},
                                              {"group", obj({{"id", 9}, {"name", "Mill Buyers"}, {"invite_code", "QW12ER34"}})}}))
                            .held());
        GroupsModalState* sheet = openGroups(f);
        auto* form = bodyAs<NoGroupView>(sheet);
        QVERIFY(form);
        sheet->nameController->setText(QStringLiteral("  Mill Buyers "));
        sheet->descriptionController->setText(QStringLiteral("   "));
        click(form->createButton());
        QVERIFY(f.api.server.waitForRequests(3));
        QCOMPARE(f.banner(), QString());   // no success before the server has it
        // sInFlight is static and creating belongs to the sheet. Both are set during the request,
        // but only the static one can still tell of it once the sheet has been closed.
        QVERIFY(sheet->group && sheet->creating && GroupsModalState::sInFlight);
        // No delete or leave for a group the server does not hold yet.
        sheet->deleteOrLeave();
        QVERIFY(!f.window->findChild<GroupLeaveConfirmSheet*>());
        // The placeholder record holds dashes as its code, while the card is expected to show its
        // own pending text. The owner is the name openGroups() passed in, since the server has not
        // named one yet.
        QCOMPARE(sheet->group->inviteCode, QStringLiteral("--------"));
        QCOMPARE(sheet->group->ownerUsername, QStringLiteral("Mia Berg"));
        GroupView* view = nullptr;
        // The body is fetched anew on each poll, because the form is replaced by the group view
        // while the test waits.
        QTRY_VERIFY((view = bodyAs<GroupView>(sheet)) && view->inviteCard());
        QCOMPARE(view->inviteCard()->shownCode(), InviteCodeCard::spacedCode(InviteCodeCard::pendingPlaceholder()));
        QVERIFY(sheet->nameController->text().isEmpty());
        const QVariantMap body = f.last("POST", api("/groups")).jsonObject();
        QCOMPARE(body.value("name").toString(), QStringLiteral("Mill Buyers"));
        // A description of blanks is sent as null. The contains() check is needed because a key
        // that is absent also reads as a null value, and the request must carry the key.
        QVERIFY(body.contains("description") && body.value("description").isNull());
        QVERIFY(body.contains("image_url") && body.value("image_url").isNull());

        f.api.server.releaseHeld();
        QVERIFY(QTest::qWaitFor([&] { return !GroupsModalState::sInFlight; }, 5000));
        QTRY_COMPARE(f.banner(), QStringLiteral("Group created successfully"));
        QCOMPARE(sheet->group->inviteCode, QStringLiteral("QW12ER34"));
        // The reply named no role, so admin has to be filled in by the sheet. Without it the
        // creator would be treated as a plain member.
        QCOMPARE(sheet->group->myRole, QStringLiteral("admin"));
        QVERIFY(!sheet->creating);

        closeSheets();
        // At 119 seconds the change is still inside the two minutes, so opening the sheet must
        // send nothing. Group 9 can then only come from the cache, since the server still lists no
        // groups.
        g_now = g_now.addSecs(119);
        const int before = f.api.server.requestCount();
        sheet = openGroups(f, false);
        QVERIFY(!sheet->loading);
        QCOMPARE(int(sheet->group->id.value.value_or(0)), 9);
        QCOMPARE(f.api.server.requestCount(), before);

        closeSheets();
        // One more second makes 120, and the grace period is over: the limit itself no longer
        // counts as inside. The reload sends its two requests behind the cached group, and the
        // server's empty list then takes the group away.
        g_now = g_now.addSecs(1);
        sheet = openGroups(f, false);
        QVERIFY(!sheet->loading);   // loaded once: no spinner
        QVERIFY(QTest::qWaitFor([&] { return !sheet->group; }, 5000));
        QCOMPARE(f.api.server.requestCount(), before + 2);
    }

    void createRefusedGoesBack() {
        ProfileFixture f;
        serveGroupsAndApprovals(f, {});
        f.api.server.on("POST", api("/groups"), Reply::json(200, obj({{"success", false}, {"message", "Name taken"}})));
        GroupsModalState* sheet = openGroups(f);
        sheet->nameController->setText(QStringLiteral("Mill"));
        sheet->createGroup();
        QVERIFY(QTest::qWaitFor([&] { return !GroupsModalState::sInFlight; }, 5000));
        QCOMPARE(f.banner(), QStringLiteral("Error creating group: Name taken"));
        // The placeholder has to leave the cache as well as the sheet, or the next sheet to open
        // would show a group the server refused.
        QVERIFY(!sheet->group && !GroupsModalState::sGroup);
        QVERIFY(bodyAs<NoGroupView>(sheet));
        // The refusal is the server's word: no grace period keeps a group that never was.
        QVERIFY(!GroupsModalState::inGracePeriod());
    }

    void blankNameIsRefused() {
        ProfileFixture f;
        serveGroupsAndApprovals(f, {});
        GroupsModalState* sheet = openGroups(f);
        sheet->nameController->setText(QStringLiteral("   "));
        sheet->descriptionController->setText(QStringLiteral("kept"));
        sheet->createGroup();
        // The name is checked after trimming and before anything changes: the other field keeps
        // its text, no change time is recorded and no request is sent.
        QCOMPARE(f.banner(), QStringLiteral("Please enter a group name"));
        QCOMPARE(sheet->descriptionController->text(), QStringLiteral("kept"));
        QVERIFY(!GroupsModalState::sLastChange);
        QCOMPARE(f.count("POST", api("/groups")), 0);
    }

    // Closed while the create runs: the cache takes the server's answer, never the placeholder
    // group (id -1).
    void closedWhileCreating_data() {
        // The cached id tells the cases apart: 9 is the server's group, 0 stands for an empty
        // cache, and the placeholder's -1 must turn up in neither.
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<int>("cachedId");   // 0: nothing cached
        QTest::newRow("created") << obj({{"success", true}, {"group", obj({{"id", 9}, {"invite_code", "QW12ER34"}})}}) << 9;
        QTest::newRow("refused") << obj({{"success", false}, {"message", "Name taken"}}) << 0;
    }
    void closedWhileCreating() {
        QFETCH(QVariantMap, reply);
        QFETCH(int, cachedId);
        ProfileFixture f;
        serveGroupsAndApprovals(f, {});
        f.api.server.on("POST", api("/groups"), Reply::json(200, reply).held());
        GroupsModalState* sheet = openGroups(f);
        sheet->nameController->setText(QStringLiteral("Mill"));
        sheet->createGroup();
        // The create must have reached the server before the sheet is closed, so that the answer
        // arrives with no sheet left to take it.
        QVERIFY(f.api.server.waitForRequests(3));
        // The pointer turns null when the sheet is deleted, which proves that the answer below is
        // handled without it.
        QPointer<GroupsModalState> closed = sheet;
        closeSheets();
        QVERIFY(!closed);
        f.api.server.releaseHeld();
        QVERIFY(QTest::qWaitFor([&] { return !GroupsModalState::sInFlight; }, 5000));
        QCOMPARE(GroupsModalState::sGroup.has_value(), cachedId != 0);
        if (cachedId)
            QCOMPARE(int(GroupsModalState::sGroup->id.value.value_or(0)), cachedId);
        // Opened without waiting, so this is what the cache alone gives. The new sheet must not
        // take over a creating state from the one that was closed.
        sheet = openGroups(f, false);
        QVERIFY(!sheet->creating);
        if (cachedId)
            QCOMPARE(sheet->group->inviteCode, QStringLiteral("QW12ER34"));
    }

    // A success empties the code field and reloads once. A refusal leaves the text just as typed,
    // blanks included, so the user can correct it, and sends no reload.
    void join_data() {
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<int>("reloads");
        QTest::addColumn<QString>("codeAfter");
        QTest::newRow("joined") << obj({{"success", true}}) << "Successfully joined! 🎉" << 1 << "";
        QTest::newRow("refused with a message") << obj({{"success", false}, {"message", "Group is full"}}) << "Group is full" << 0
                                                << " ab12cd34 ";
        QTest::newRow("refused without one") << obj({{"success", false}}) << "Invalid Code" << 0 << " ab12cd34 ";
    }
    void join() {
        QFETCH(QVariantMap, reply);
        ProfileFixture f;
        serveGroupsAndApprovals(f, {});
        f.api.server.on("POST", api("/groups/join-by-code"), Reply::json(200, reply));
        GroupsModalState* sheet = openGroups(f);
        auto* form = bodyAs<NoGroupView>(sheet);
        // A real mouse click on the second segment tests the slider's own path, which setting the
        // tab from code would pass by.
        QTest::mouseClick(form->slider(), Qt::LeftButton, {}, form->slider()->segmentRect(1).center().toPoint());
        QCOMPARE(form->selectedTab(), 1);
        QVERIFY(form->joinButton());
        sheet->codeController->setText(QStringLiteral(" ab12cd34 "));
        click(form->joinButton());
        // Both conditions are needed: joining is also false before the request starts, so on its
        // own it could end the wait too early.
        QVERIFY(QTest::qWaitFor([&] { return !sheet->joining && !f.banner().isEmpty(); }, 5000));
        QTEST(f.banner(), "banner");
        // The code is trimmed and put in capitals for the request only: " ab12cd34 " in the field
        // is sent as "AB12CD34".
        QCOMPARE(f.last("POST", api("/groups/join-by-code")).jsonObject().value("invite_code").toString(), QStringLiteral("AB12CD34"));
        testfx::settle();
        QFETCH(int, reloads);
        // The 1 is the first load, and a successful join adds one more. The server still lists no
        // groups then, so the form stays up and the same pointer can be used below.
        QCOMPARE(f.count("GET", api("/groups")), 1 + reloads);
        QTEST(sheet->codeController->text(), "codeAfter");
        QCOMPARE(form->selectedTab(), 1);   // the join form stays chosen
    }

    // The row goes and the count drops before the answer; a success does not reload.
    void approve() {
        ProfileFixture f;
        serveGroupsAndApprovals(f, {adminGroup()}, twoApprovals());
        // Holding the reply separates what the sheet does on its own from what it does once the
        // server has answered.
        f.api.server.on("PUT", api("/groups/5/approvals/11"), Reply::json(200, obj({{"success", true}})).held());
        GroupsModalState* sheet = openGroups(f);
        auto* view = bodyAs<GroupView>(sheet);
        QCOMPARE(view->approvalRows().size(), 2);
        click(view->approvalRows().first()->approveButton());
        QVERIFY(f.api.server.waitForRequests(3));
        QCOMPARE(sheet->approvals.size(), 1);
        // The count goes from 2 to 1 together with the row, so the hero card and the list agree
        // while the request is still running.
        QCOMPARE(int(sheet->group->pendingApprovals.value.value_or(0)), 1);
        QCOMPARE(f.last("PUT", api("/groups/5/approvals/11")).jsonObject(), obj({{"status", "approved"}}));
        f.api.server.releaseHeld();
        QVERIFY(QTest::qWaitFor([&] { return !f.banner().isEmpty(); }, 5000));
        QCOMPARE(f.banner(), QStringLiteral("Approved ✅"));
        // Gives a reload time to go out if one were started; without this wait the count below
        // could pass too early.
        testfx::settle();
        QCOMPARE(f.count("GET", api("/groups")), 1);
    }

    void refusedAnswerReloads() {
        ProfileFixture f;
        serveGroupsAndApprovals(f, {adminGroup()}, twoApprovals());
        f.api.server.on("PUT", api("/groups/5/approvals/12"), Reply::json(403, obj({{"success", false}})));
        GroupsModalState* sheet = openGroups(f);
        click(bodyAs<GroupView>(sheet)->approvalRows().last()->rejectButton());
        // The second GET is the reload that follows the refusal. The server's list never changed,
        // so it brings the rejected row back and the sheet ends with two approvals again.
        QVERIFY(QTest::qWaitFor([&] { return f.count("GET", api("/groups")) == 2; }, 5000));
        QCOMPARE(f.banner(), QStringLiteral("An error occurred. Please try again."));
        QCOMPARE(f.last("PUT", api("/groups/5/approvals/12")).jsonObject(), obj({{"status", "rejected"}}));
        QVERIFY(QTest::qWaitFor([&] { return sheet->approvals.size() == 2; }, 5000));
    }

    // During the grace period no reload brings a refused request back, so the sheet puts it back
    // itself, with its count.
    void refusedDuringTheGracePeriodStays() {
        ProfileFixture f;
        serveGroupsAndApprovals(f, {adminGroup()}, twoApprovals());
        f.api.server.on("PUT", api("/groups/5/approvals/12"), Reply::json(403, obj({{"success", false}, {"message", "Too late"}})));
        GroupsModalState* sheet = openGroups(f);
        const int pendingBefore = int(sheet->group->pendingApprovals.value.value_or(0));
        // Setting the time directly starts a grace period without a create or leave. The clock
        // stands still, so it lasts for the whole test.
        GroupsModalState::sLastChange = g_now;   // a change a moment ago
        click(bodyAs<GroupView>(sheet)->approvalRows().last()->rejectButton());
        QVERIFY(QTest::qWaitFor([&] { return !f.banner().isEmpty(); }, 5000));
        QCOMPARE(f.banner(), QStringLiteral("Too late"));
        QCOMPARE(sheet->approvals.size(), 2);
        QCOMPARE(int(sheet->group->pendingApprovals.value.value_or(0)), pendingBefore);
        // The static list must be restored too; otherwise the next sheet opened from the cache
        // would lack the request that was refused.
        QCOMPARE(GroupsModalState::sApprovals.size(), 2);
        QCOMPARE(f.count("GET", api("/groups")), 1);   // the grace period holds the reload back
    }

    // The count drops by one but never below 0, and a missing count reads as 0. The large case
    // guards the exact number: 10000 must become 9999.
    void pendingCountAfterAnAnswer_data() {
        QTest::addColumn<QVariant>("pending");
        QTest::addColumn<int>("after");
        QTest::newRow("last one") << QVariant(1) << 0;
        QTest::newRow("missing") << QVariant() << 0;
        QTest::newRow("already 0") << QVariant(0) << 0;
        QTest::newRow("10,000 or more") << QVariant(10000) << 9999;
    }
    void pendingCountAfterAnAnswer() {
        QFETCH(QVariant, pending);
        ProfileFixture f;
        QVariantMap group = adminGroup();
        // An invalid QVariant stands for a key the server did not send, so it is removed. Leaving
        // it alone would keep the default of 2 from adminGroup().
        if (pending.isValid())
            group.insert("pending_approvals", pending);
        else
            group.remove("pending_approvals");
        serveGroupsAndApprovals(f, {group}, twoApprovals());
        f.api.server.on("PUT", api("/groups/5/approvals/11"), Reply::json(200, obj({{"success", true}})));
        GroupsModalState* sheet = openGroups(f);
        // The count is read straight after the call, with no wait, so it must already have dropped
        // when approveOrReject() returns.
        sheet->approveOrReject(profile::PurchaseApproval::read(twoApprovals().first()), QStringLiteral("approved"));
        QTEST(int(sheet->group->pendingApprovals.value.value_or(0)), "after");
    }

    // The group leaves the screen at once; the banner follows the server's answer, and a refusal
    // brings the group back (the user is still in it).
    void deleteOrLeave_data() {
        // The role picks the request: an admin sends DELETE to the group, a member POST to its
        // leave path. The last column is true only if the server agreed, so the refused rows and
        // the cancelled one expect the group to remain.
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<bool>("gone");
        const QVariantMap ok = obj({{"success", true}});
        QTest::newRow("admin deletes") << "admin" << true << 200 << ok << "DELETE" << "/groups/5" << "Group deleted successfully" << true;
        QTest::newRow("member leaves") << "member" << true << 200 << ok << "POST" << "/groups/5/leave" << "Left group successfully" << true;
        QTest::newRow("leave refused") << "member" << true << 403
                                       << obj({{"success", false}, {"message", "Members with open approvals cannot leave"}}) << "POST"
                                       << "/groups/5/leave" << "Members with open approvals cannot leave" << false;
        QTest::newRow("delete fails without a message") << "admin" << true << 500 << obj({{"success", false}}) << "DELETE"
                                                        << "/groups/5" << "An error occurred. Please try again." << false;
        QTest::newRow("delete fails with the server's message") << "admin" << true << 500
                                                                << obj({{"success", false}, {"message", "Warehouse offline"}})
                                                                << "DELETE" << "/groups/5" << "Warehouse offline" << false;
        // The reply is set up as in the other rows but must never be asked for; the test counts 0
        // requests on this path.
        QTest::newRow("cancelled") << "member" << false << 200 << ok << "POST" << "/groups/5/leave" << "" << false;
    }
    void deleteOrLeave() {
        QFETCH(QString, role);
        QFETCH(bool, confirm);
        QFETCH(int, status);
        QFETCH(QVariantMap, reply);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(bool, gone);
        ProfileFixture f;
        QVariantMap group = adminGroup();
        group.insert("my_role", role);
        serveGroupsAndApprovals(f, {group});
        f.api.server.on(method.toLatin1(), api(path), Reply::json(status, reply).held());
        GroupsModalState* sheet = openGroups(f);
        auto* view = bodyAs<GroupView>(sheet);
        QCOMPARE(view->deleteOrLeaveTitle(), role == "admin" ? QStringLiteral("DELETE GROUP") : QStringLiteral("LEAVE GROUP"));
        // This only opens the question. Nothing is sent and the group stays until the confirm
        // button is clicked.
        sheet->deleteOrLeave();
        auto* question = f.waitFor<GroupLeaveConfirmSheet>();
        QVERIFY(question);
        click(confirm ? question->confirmButton() : question->cancelButton());
        if (confirm) {
            QVERIFY(f.api.server.waitForRequests(3));
            // Waits until the reply is really held, so that releaseHeld() has something to let go.
            QVERIFY(QTest::qWaitFor([&] { return f.api.server.heldCount() == 1; }, 5000));
            QVERIFY(!sheet->group);            // off the screen at once
            QCOMPARE(f.banner(), QString());   // but no word before the answer
            f.api.server.releaseHeld();
            // Waiting for the flag and the banner together means that the answer has been handled
            // in full before the group, the cache and the grace period are compared.
            QVERIFY(QTest::qWaitFor([&] { return !GroupsModalState::sInFlight && !f.banner().isEmpty(); }, 5000));
        } else {
            QVERIFY(QTest::qWaitFor([&] { return !f.window->findChild<GroupLeaveConfirmSheet*>(); }, 5000));
        }
        QCOMPARE(f.count(method.toLatin1(), api(path)), confirm ? 1 : 0);
        QTEST(f.banner(), "banner");
        // A cancelled question must leave no banner at all, so its type is compared with an empty
        // optional.
        QCOMPARE(f.bannerType(), confirm ? std::optional<NotificationType>(gone ? NotificationType::success : NotificationType::error)
                                         : std::nullopt);
        QCOMPARE(!sheet->group, gone);
        // The cache must agree with the sheet: gone after a success, and back in place after a
        // refusal.
        QCOMPARE(GroupsModalState::sGroup.has_value(), !gone);
        // Only a change the server accepted starts the grace period. After a refusal none may be
        // left, or reloads would be held back for a change that did not happen.
        QCOMPARE(GroupsModalState::inGracePeriod(), gone);
        QVERIFY(gone ? bodyAs<NoGroupView>(sheet) != nullptr : bodyAs<GroupView>(sheet) != nullptr);
        QVERIFY(!GroupsModalState::sInFlight);
    }

    // An id sent as text works like a number, and "12" gives the partner "group:12". A blank name
    // is replaced by the title "Groups". An id of 0 is turned away before the opener is called.
    void conversation_data() {
        QTest::addColumn<QVariant>("id");
        QTest::addColumn<QVariant>("name");
        QTest::addColumn<QString>("partner");
        QTest::addColumn<QString>("title");
        QTest::newRow("id as text of digits") << QVariant("12") << QVariant("Mill Buyers") << "group:12" << "Mill Buyers";
        QTest::newRow("blank name") << QVariant(5) << QVariant("  ") << "group:5" << "Groups";
        QTest::newRow("id 0 is refused") << QVariant(0) << QVariant("x") << "" << "";
    }
    void conversation() {
        QFETCH(QVariant, id);
        QFETCH(QVariant, name);
        ProfileFixture f;
        QVariantMap group = adminGroup();
        group.insert("id", id);
        group.insert("name", name);
        serveGroupsAndApprovals(f, {group});
        // The opener stays installed after this slot returns, until init() clears it. It shares
        // ownership of the list, so it never refers to a local that is gone.
        auto opened = std::make_shared<QList<GroupConversation>>();
        GroupsModal::setConversationOpener([opened](QWidget*, const GroupConversation& c) { opened->append(c); });
        GroupsModalState* sheet = openGroups(f);
        click(bodyAs<GroupView>(sheet)->messagesButton());
        QFETCH(QString, partner);
        if (partner.isEmpty()) {
            // Both halves matter: the user is told why, and no conversation is started with an id
            // that names no group.
            QVERIFY(opened->isEmpty());
            QCOMPARE(f.banner(), QStringLiteral("Invalid group"));
            return;
        }
        QCOMPARE(opened->size(), 1);
        QCOMPARE(opened->first().partnerId, partner);
        QTEST(opened->first().partnerName, "title");
    }

    // Without a replaced opener the conversation sheet opens above the group sheet.
    void conversationSheetOpens() {
        ProfileFixture f;
        serveGroupsAndApprovals(f, {adminGroup()});
        GroupsModalState* sheet = openGroups(f);
        click(bodyAs<GroupView>(sheet)->messagesButton());
        auto* chat = f.waitFor<ChatModalState>();
        QVERIFY(chat);
        QCOMPARE(chat->params().partnerId, QStringLiteral("group:5"));
        QCOMPARE(chat->params().partnerName, QStringLiteral("Mill Buyers"));
        // The count of two shows that the group sheet stays open beneath the chat.
        QCOMPARE(ProfileFixture::openSheets(), 2);
    }
};

QTEST_MAIN(TestProfileGroups)
#include "tst_profile_groups.moc"
