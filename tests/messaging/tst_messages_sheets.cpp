// The three sheets of the messages menu against a fake backend: hidden conversations with
// their restore, blocked users with unblocking, and the user search with its debounce.

#include <QLabel>
#include <QTest>

#include "messaging/messages_blocked_sheet.h"
#include "messaging/messages_find_users_sheet.h"
#include "messaging/messages_hidden_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_text_field.h"
#include "messaging_test_support.h"

using namespace msgtest;

namespace {
// Drives the hidden-chats, blocked-users and user-search sheets against the fake server, each on
// its own without the conversation page. A test prepares tokens, stored ids and replies, places a
// sheet, waits for its load or search, and then reads its body, rows, labels and requests. The
// failure tests share one pattern: the sheet tells the failure where its list would be, the
// server's reply is exchanged for a good one, and a click on the retry must bring the list. The
// sheets differ in the token they need, so it matters whether a test calls signIn, fills device
// storage or does both.
const QString kSheetsList = QStringLiteral("/messages/conversations");
// Carries the id and names alone, without time or type, since the hidden sheet is checked for
// which conversations it lists and in what order.
QVariantMap sheetConv(const QString& id) {
    return obj({{"conversation_id", id}, {"other_user_username", id}, {"other_user_name", id.toUpper()}});
}
QStringList sheetIds(const QList<messages::ConversationRecord>& list) {
    QStringList out;
    for (const auto& e : list)
        out << e.id;
    return out;
}
// Collects the texts of all labels at any depth below the widget. It does not ask whether a label
// is visible, so a text found here exists but need not be on screen.
QStringList labels(const QWidget* w) {
    QStringList out;
    for (auto* l : w->findChildren<QLabel*>())
        out << l->text();
    return out;
}
}  // namespace

// Each slot builds its own fixture, so replies, stored lists and request counts start afresh for
// every test and every table row.
class TestMessagesSheets : public QObject {
    Q_OBJECT

private slots:
    // ---- hidden conversations -------------------------------------------------------------

    void hiddenSheetListsAndRestores() {
        Fixture f;
        f.signIn();
        // "gone" is hidden but missing from the server's reply, and "c" is in the reply but not
        // hidden. What the sheet lists has to be in both.
        QVERIFY(await(f.prefs()->setStringList(messages::kHiddenKey, {"b", "gone", "a"})));
        f.api.server.on("GET", api(kSheetsList), Reply::json(200, obj({{"success", true}, {"data", QVariantList{sheetConv("a"), sheetConv("b"), sheetConv("c")}}})));
        auto* sheet = f.place(new DeletedChatsModalState({false}));
        // Read straight after creation, before the event loop has run, so the reply cannot have
        // arrived and the count still stands at zero.
        QCOMPARE(sheet->countLine(), QStringLiteral("0 deleted chats"));
        QTRY_VERIFY(!sheet->isLoading);
        // The order is the server's, "a" before "b", and not that of the stored ids, where "b"
        // comes first.
        QCOMPARE(sheetIds(sheet->hiddenConversations), (QStringList{"a", "b"}));
        QCOMPARE(sheet->countLine(), QStringLiteral("2 deleted chats"));
        QVERIFY(!f.api.server.lastRequest().hasHeader("X-Username"));
        // The list hid "q" while the sheet was open.
        QVERIFY(await(f.prefs()->setStringList(messages::kHiddenKey, {"b", "gone", "a", "q"})));
        // Restoring has to read the stored list again and take out the one id. Writing back what
        // the sheet read at its start would lose "q", which was hidden since.
        await(sheet->restoreChat(QStringLiteral("a")));
        QCOMPARE(f.prefs()->getStringList(messages::kHiddenKey).value(), (QStringList{"b", "gone", "q"}));
        // One chat takes the singular, while zero and two take the plural.
        QCOMPARE(sheet->countLine(), QStringLiteral("1 deleted chat"));
        QCOMPARE(f.banner(), QStringLiteral("Chat restored"));
        await(sheet->restoreChat(QStringLiteral("b")));
        // The sheet is empty once its last listed chat is restored, even though "gone" and "q" are
        // still stored as hidden: it counts what it can show, not what is stored.
        QVERIFY(sheet->showsEmptyState());
        QCOMPARE(sheet->countLine(), QStringLiteral("0 deleted chats"));
    }

    // Nothing hidden and no token show the empty list; a failed load says so in its place with
    // a retry, never "no deleted chats", and no banner on top.
    void hiddenSheetFailuresShowTheFailure_data() {
        QTest::addColumn<int>("kind");   // status, 0 = time-out, -1 = connection drops, -2 = success false, -3 = no token at all
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("sentence");   // empty: the empty state
        // Here the load itself succeeds and returns "a", but no id is stored as hidden, so the
        // empty state is the right answer.
        QTest::newRow("nothing hidden") << 200 << QByteArray() << "";
        QTest::newRow("no token") << -3 << QByteArray() << "";
        QTest::newRow("success false") << -2 << QByteArray() << "An error occurred. Please try again.";
        // The server's sentence is shown as it came. The conversation page adds a full stop to the
        // same text, so the expected strings differ between the two.
        QTest::newRow("500 with server message") << 500 << QByteArray(R"({"message":"Warehouse offline"})") << "Warehouse offline";
        QTest::newRow("500 without body") << 500 << QByteArray() << "An error occurred. Please try again.";
        QTest::newRow("network failure") << -1 << QByteArray() << "The Granivo server cannot be reached. Check your connection and try again.";
        QTest::newRow("time-out") << 0 << QByteArray() << "The Granivo server did not answer in time. Please try again.";
    }
    void hiddenSheetFailuresShowTheFailure() {
        QFETCH(int, kind);
        QFETCH(QByteArray, body);
        QFETCH(QString, sentence);
        Fixture f;
        // Stores the token on the device without calling signIn. The sheet must find it there, and
        // the Authorization header checked below shows that it did.
        if (kind != -3) await(DeviceStorage::setString(QStringLiteral("auth_token"), QStringLiteral("stored")));
        if (kind == 200) f.api.server.on("GET", api(kSheetsList), Reply::json(200, obj({{"success", true}, {"data", QVariantList{sheetConv("a")}}})));
        if (kind == -2) f.api.server.on("GET", api(kSheetsList), Reply::json(200, obj({{"success", false}})));
        if (kind == 500) f.api.server.on("GET", api(kSheetsList), Reply::raw(500, body, "application/json"));
        if (kind == -1) f.api.server.on("GET", api(kSheetsList), Reply::dropConnection());
        // The held reply is never delivered while the sheet waits, so the sheet has to give up by
        // its own time limit.
        if (kind == 0) f.api.server.on("GET", api(kSheetsList), Reply::json(200, obj({{"success", true}})).held());
        // Apart from the "nothing hidden" row, one id is hidden. A failed load that showed the
        // empty state would then be plainly wrong, and the retry has a chat to list.
        if (kind != 200) QVERIFY(await(f.prefs()->setStringList(messages::kHiddenKey, {"a"})));
        auto* sheet = f.place(new DeletedChatsModalState({true}));
        QTRY_VERIFY(!sheet->isLoading);
        // An empty expected sentence stands for the empty state, so the table needs no separate
        // column for it.
        QCOMPARE(sheet->showsEmptyState(), sentence.isEmpty());
        QCOMPARE(sheet->loadFailure, sentence);
        auto* text = sheet->findChild<QLabel*>(QStringLiteral("loadFailureText"));
        // The label exists only with the failure view. A missing label is read as an empty text,
        // which lets one comparison cover both outcomes.
        QCOMPARE(text ? text->text() : QString(), sentence);
        // A dropped connection may be tried once more by the network layer.
        const int asked = f.count("GET", api(kSheetsList));
        // Without a token nothing may be sent at all. The other rows allow exactly one request,
        // and two are accepted for the dropped connection alone.
        QVERIFY(asked == (kind == -3 ? 0 : 1) || (kind == -1 && asked == 2));
        if (kind != -3) QCOMPARE(f.api.server.requests().first().header("Authorization"), QByteArray("Bearer stored"));
        QCOMPARE(f.banner(), QString());
        f.api.server.releaseHeld();
        // The rows that end in the empty state have no failure view and so no retry to press.
        if (sentence.isEmpty()) return;
        // The retry loads again and lists what the server now has.
        f.api.server.on("GET", api(kSheetsList), Reply::json(200, obj({{"success", true}, {"data", QVariantList{sheetConv("a")}}})));
        auto* retry = sheet->findChild<NuvexButton*>(QStringLiteral("loadFailureRetry"));
        QVERIFY(retry);
        QTest::mouseClick(retry, Qt::LeftButton, {}, retry->rect().center());
        // The retry finds "a" both in the new reply and among the hidden ids, so one chat is
        // listed.
        QTRY_COMPARE(sheet->hiddenConversations.size(), 1);
        QVERIFY(sheet->loadFailure.isEmpty());
    }

    // ---- blocked users --------------------------------------------------------------------

    void blockedUsersRows() {
        Fixture f;
        f.signIn();
        // 5 * 3600 + 60 makes 18,060 seconds, a minute past five hours. The margin keeps the text
        // at "5 hours ago" when the age is rounded down, and a slow test run is far from reaching
        // six.
        const QString fiveHours = QDateTime::currentDateTimeUtc().addSecs(-5 * 3600 - 60).toString(Qt::ISODate);
        f.api.server.on("GET", api("/users/blocked"),
                        Reply::json(200, obj({{"success", true},
                                              {"data", QVariantList{obj({{"username", "green_farm"}, {"name", "Green Farm"}, {"blocked_at", fiveHours}}),
                                                                    obj({{"username", "joe"}})}}})));
        auto* sheet = f.place(new BlockedUsersModalState({false}));
        QTRY_VERIFY(!sheet->isLoading);
        QCOMPARE(sheet->rows().size(), 2);
        QVERIFY(labels(sheet->rows()[0]).contains(QStringLiteral("Blocked 5 hours ago")));
        // This entry has a username and nothing else. The username stands in for the missing name,
        // and the handle is shown beside it.
        const QStringList joe = labels(sheet->rows()[1]);
        QVERIFY(joe.contains(QStringLiteral("joe")) && joe.contains(QStringLiteral("@joe")));
        // Without a blocking time the row has no time label at all, rather than one with an empty
        // or invented age.
        QVERIFY(!sheet->rows()[1]->findChild<QLabel*>(QStringLiteral("blockedTime")));
        QVERIFY(!f.api.server.lastRequest().hasHeader("X-Username"));
    }

    // Only a successful reply shows the empty list; a failed load says so in the list's place
    // with a retry, and no banner on top.
    void blockedUsersLoadOutcomes_data() {
        QTest::addColumn<int>("status");   // 0: the connection drops
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QString>("sentence");   // under the failure's title; empty: the title alone
        // A reply with success and no data at all counts as an empty list. That is the one case
        // where missing data is not a failure; data of the wrong kind is, as a row below shows.
        QTest::newRow("success without data") << 200 << QByteArray(R"({"success":true})") << true << "";
        QTest::newRow("success false") << 200 << QByteArray(R"({"success":false})") << false << "";
        // Data of another kind is a failure, never "nobody is blocked".
        QTest::newRow("data that is no list") << 200 << QByteArray(R"({"success":true,"data":{"username":"x"}})") << false << "";
        QTest::newRow("401") << 401 << QByteArray(R"({"success":false})") << false << "";
        QTest::newRow("500 with server message") << 500 << QByteArray(R"({"message":"Warehouse offline"})") << false
                                                 << "Warehouse offline";
        QTest::newRow("500 without body") << 500 << QByteArray() << false << "";
        // A lost connection has its own sentence, while the failures without a message from the
        // server show the title alone.
        QTest::newRow("network failure") << 0 << QByteArray() << false << "The Granivo server cannot be reached. Check your connection and try again.";
    }
    void blockedUsersLoadOutcomes() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, empty);
        QFETCH(QString, sentence);
        Fixture f;
        f.signIn();
        f.api.server.on("GET", api("/users/blocked"),
                        status == 0 ? Reply::dropConnection() : Reply::raw(status, body, "application/json"));
        // The sheet starts its load when it is created, so the reply has to be registered before
        // this.
        auto* sheet = f.place(new BlockedUsersModalState({false}));
        QTRY_VERIFY(!sheet->isLoading);
        QCOMPARE(sheet->showsEmptyState(), empty);
        QCOMPARE(f.banner(), QString());
        auto* title = sheet->findChild<QLabel*>(QStringLiteral("loadFailureTitle"));
        // The failure title and the empty state exclude each other: exactly one of them is there
        // once the load is over.
        QCOMPARE(title != nullptr, !empty);
        if (empty)
            return;
        QCOMPARE(title->text(), QStringLiteral("Failed to load blocked users"));
        auto* text = sheet->findChild<QLabel*>(QStringLiteral("loadFailureText"));
        QVERIFY(text);
        // The label exists even when there is no sentence and is merely hidden then. isVisibleTo
        // asks whether it would show if the sheet were shown, so the check works although this
        // test does not show the window.
        QCOMPARE(text->isVisibleTo(sheet) ? text->text() : QString(), sentence);
        // The retry loads again and shows what the server now has.
        f.api.server.on("GET", api("/users/blocked"),
                        Reply::json(200, obj({{"success", true}, {"data", QVariantList{obj({{"username", "joe"}})}}})));
        auto* retry = sheet->findChild<NuvexButton*>(QStringLiteral("loadFailureRetry"));
        QVERIFY(retry);
        QTest::mouseClick(retry, Qt::LeftButton, {}, retry->rect().center());
        // Waits for the row, because the click only starts the new load and its reply comes later.
        QTRY_COMPARE(sheet->rows().size(), 1);
        QVERIFY(sheet->loadFailure.isEmpty());
    }

    // The loads column counts requests for the blocked list. The first comes from opening the
    // sheet, and a successful unblocking adds a second; after a refusal or a lost connection the
    // list is not asked for again.
    void unblockOutcomes_data() {
        QTest::addColumn<int>("kind");   // status, -1 = connection dropped
        QTest::addColumn<QString>("banner");
        QTest::addColumn<int>("loads");
        QTest::newRow("unblocked") << 200 << "Green Farm has been unblocked" << 2;
        QTest::newRow("refused") << 500 << "Failed to unblock user" << 1;
        QTest::newRow("connection down") << -1 << "Error unblocking user: The Granivo server cannot be reached. Check your connection and try again." << 1;
    }
    void unblockOutcomes() {
        QFETCH(int, kind);
        QFETCH(QString, banner);
        QFETCH(int, loads);
        Fixture f;
        f.signIn();
        f.show();
        f.api.server.on("GET", api("/users/blocked"),
                        Reply::json(200, obj({{"success", true}, {"data", QVariantList{obj({{"username", "green_farm"}, {"name", "Green Farm"}})}}})));
        // The status and the success flag agree in each row: 200 comes with true and 500 with
        // false. A negative kind drops the connection instead.
        f.api.server.on("DELETE", api("/users/unblock/green_farm"),
                        kind < 0 ? Reply::dropConnection() : Reply::json(kind, obj({{"success", kind == 200}})));
        auto* sheet = f.place(new BlockedUsersModalState({false}));
        QTRY_VERIFY(!sheet->isLoading);
        await(sheet->unblockUser(QStringLiteral("green_farm"), QStringLiteral("Green Farm")));
        QCOMPARE(f.banner(), banner);
        QTRY_COMPARE(f.count("GET", api("/users/blocked")), loads);
        // The busy sign has to go away in all three outcomes, or a failed unblocking would leave
        // the sheet blocked.
        QTRY_VERIFY(!f.window->findChild<QWidget*>(QStringLiteral("unblockBusy")));
        QTRY_VERIFY(!sheet->isLoading);
        // One row remains even after a success, because the fake server goes on listing the same
        // user. The rows come from the server's last answer and are not removed on the sheet's own
        // account.
        QCOMPARE(sheet->rows().size(), 1);
    }

    // ---- user search ----------------------------------------------------------------------

    void searchWaitsForTheTypingToStop() {
        Fixture f;
        // Shortens the wait between the last key press and the search. The scale is static, so the
        // end of the test sets it back.
        FindUsersModalState::setTimeScaleForTesting(0.01);
        // The search takes its token from this key in device storage. signIn is not called here,
        // so the header checked below can come from nowhere else.
        await(DeviceStorage::setString(QStringLiteral("access_token"), QStringLiteral("acc")));
        f.api.server.on("GET", api("/users/search"),
                        Reply::json(200, obj({{"success", true},
                                              {"users", QVariantList{obj({{"username", "gf"}, {"name", "Green Farm"}, {"isBusiness", true}}),
                                                                     obj({{"username", "ann"}, {"avatar", "/a.png"}}),
                                                                     obj({{"username", "bo"}, {"avatar", "b.png"}})}}})));
        // Each started conversation adds three texts in a row: username, name and picture.
        QStringList started;
        auto* sheet = f.place(new FindUsersModalState(
            {false, [&](const QString& u, const QString& n, const QString& picture) { started << u << n << picture; }}));
        QCOMPARE(sheet->shownBody(), FindUsersModalState::Body::Start);
        // The test puts the text into the field and then reports the change itself, as typing
        // would. A single blank is too short to be searched.
        sheet->searchController()->setText(QStringLiteral(" "));
        sheet->onSearchChanged(QStringLiteral(" "));
        sheet->searchController()->setText(QStringLiteral(" b"));
        sheet->onSearchChanged(QStringLiteral(" b"));
        // Two changes came in quick succession, and the count that follows shows that just one
        // request was sent, for the later text.
        QTRY_COMPARE(sheet->searchResults.size(), 3);
        QCOMPARE(f.count("GET", api("/users/search")), 1);
        const auto req = f.requestsTo("GET", api("/users/search")).first();
        // The blank before the letter is sent as %20 and not trimmed. It also counts towards the
        // length: " b" has two characters and is searched, while "b" further down is not.
        QCOMPARE(req.query, QStringLiteral("q=%20b"));
        QCOMPARE(req.header("Authorization"), QByteArray("Bearer acc"));
        QCOMPARE(sheet->shownBody(), FindUsersModalState::Body::Results);
        QVERIFY(sheet->rows()[0]->findChild<QWidget*>(QStringLiteral("businessAvatar")));
        // Avatars are fetched after the rows appear, so both counts are waited for. "/a.png" and
        // "b.png" must each reach the fake server exactly once.
        QTRY_COMPARE(f.count("GET", "/a.png"), 1);
        QTRY_COMPARE(f.count("GET", "/b.png"), 1);   // a path without "/" stays on the backend's host
        // The conversation is named as the row was: the display name where there is one.
        // ... and with the picture the row showed.
        sheet->startConversation(QStringLiteral("gf"));
        // "gf" has a name but no avatar, so the picture is an empty text.
        QCOMPARE(started, (QStringList{"gf", "Green Farm", ""}));
        started.clear();
        sheet->startConversation(QStringLiteral("ann"));
        // "ann" has no name, so the username is passed twice, and her relative avatar path arrives
        // as a full address on the backend's host.
        QCOMPARE(started, (QStringList{"ann", "ann", f.api.server.origin() + "/a.png"}));
        // A new text says nothing found only once its own search has answered.
        f.api.server.on("GET", api("/users/search"), Reply::json(200, obj({{"success", true}, {"users", QVariantList{}}})));
        sheet->searchController()->setText(QStringLiteral("zz"));
        sheet->onSearchChanged(QStringLiteral("zz"));
        // The earlier results stay up while the new search is still waiting or under way, so the
        // sheet does not claim too soon that nobody was found.
        QCOMPARE(sheet->shownBody(), FindUsersModalState::Body::Results);
        QTRY_COMPARE(f.count("GET", api("/users/search")), 2);
        QTRY_COMPARE(sheet->shownBody(), FindUsersModalState::Body::NoResults);
        // One character: no request, and no "No users found" either.
        sheet->searchController()->setText(QStringLiteral("b"));
        sheet->onSearchChanged(QStringLiteral("b"));
        // Falling below two characters brings back the start view at once, without a wait. The old
        // results are cleared as well, and the request count stays at 2.
        QCOMPARE(sheet->shownBody(), FindUsersModalState::Body::Start);
        QTRY_VERIFY(sheet->searchResults.isEmpty());
        QCOMPARE(sheet->shownBody(), FindUsersModalState::Body::Start);
        QCOMPARE(f.count("GET", api("/users/search")), 2);
        sheet->searchController()->setText(QString());
        sheet->onSearchChanged(QString());
        QCOMPARE(sheet->shownBody(), FindUsersModalState::Body::Start);
        FindUsersModalState::setTimeScaleForTesting(1.0);
    }

    // A search that could not run says so in the list's place, with the server's sentence where
    // it sent one, and a retry that runs it again; never "No users found".
    void searchFailuresShowTheFailure_data() {
        // The token column decides whether device storage holds an access token. Without one the
        // search must fail before it sends anything, hence zero requests in that row.
        QTest::addColumn<bool>("token");
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("sentence");
        const QString general = QStringLiteral("An error occurred. Please try again.");
        QTest::newRow("success false") << true << 200 << obj({{"success", false}}) << 1 << general;
        QTest::newRow("refused with the server's sentence") << true << 503 << obj({{"message", "Search is resting"}}) << 1
                                                            << "Search is resting";
        QTest::newRow("server error") << true << 502 << obj({}) << 1 << general;
        // A successful reply without its user list is a failure. An empty list, by contrast, is a
        // real answer and leads to the "no results" body.
        QTest::newRow("users missing") << true << 200 << obj({{"success", true}}) << 1 << general;
        QTest::newRow("no stored token") << false << 200 << obj({}) << 0 << general;
    }
    void searchFailuresShowTheFailure() {
        QFETCH(bool, token);
        QFETCH(int, status);
        QFETCH(QVariantMap, reply);
        QFETCH(int, requests);
        QFETCH(QString, sentence);
        Fixture f;
        f.signIn();   // the in-memory token is not what the search uses
        if (token) await(DeviceStorage::setString(QStringLiteral("access_token"), QStringLiteral("acc")));
        f.api.server.on("GET", api("/users/search"), Reply::json(status, reply));
        auto* sheet = f.place(new FindUsersModalState({false, {}}));
        sheet->searchController()->setText(QStringLiteral("green"));
        // Calling performSearch directly passes by onSearchChanged, so the test fills the field
        // and sets this flag itself to match what typing would have left behind.
        sheet->hasQuery = true;
        await(sheet->performSearch(QStringLiteral("green")));
        QCOMPARE(sheet->shownBody(), FindUsersModalState::Body::Failed);
        QCOMPARE(f.count("GET", api("/users/search")), requests);
        const QStringList shown = labels(sheet);
        // The labels are joined into the message, so a failing check prints what the sheet did
        // show.
        QVERIFY2(shown.contains(QStringLiteral("Search failed")), qPrintable(shown.join(" | ")));
        QVERIFY2(shown.contains(sentence), qPrintable(shown.join(" | ")));
        QVERIFY(!shown.contains(QStringLiteral("No users found")));
        // The retry runs the same search again; once it answers, its users are shown.
        await(DeviceStorage::setString(QStringLiteral("access_token"), QStringLiteral("acc")));
        f.api.server.on("GET", api("/users/search"),
                        Reply::json(200, obj({{"success", true}, {"users", QVariantList{obj({{"username", "gf"}, {"name", "Green Farm"}})}}})));
        auto* retry = sheet->findChild<NuvexButton*>(QStringLiteral("loadFailureRetry"));
        QVERIFY(retry);
        QTest::mouseClick(retry, Qt::LeftButton, {}, retry->rect().center());
        QTRY_COMPARE(sheet->shownBody(), FindUsersModalState::Body::Results);
        // The retry adds exactly one request: two in total where the first search was sent, one
        // where it had no token.
        QCOMPARE(f.count("GET", api("/users/search")), requests + 1);
        QCOMPARE(sheet->rows().size(), 1);
    }

    // An older search that answers after a newer one shows nothing of its own.
    void aLateOlderSearchIsDropped() {
        Fixture f;
        f.signIn();
        await(DeviceStorage::setString(QStringLiteral("access_token"), QStringLiteral("acc")));
        // Makes a reply with a single user whose username and name are the same, so the results
        // tell which of the two searches they belong to.
        const auto users = [](const char* name) {
            return obj({{"success", true}, {"users", QVariantList{obj({{"username", name}, {"name", name}})}}});
        };
        // Queued replies are handed out in order: the first request gets the held one and the
        // second is answered at once. That makes the older search finish last.
        f.api.server.enqueue("GET", api("/users/search"), Reply::json(200, users("gregor")).held());
        f.api.server.enqueue("GET", api("/users/search"), Reply::json(200, users("greenfield")));
        auto* sheet = f.place(new FindUsersModalState({false, {}}));
        // The field already holds the newer text, which is the one whose results must stay.
        sheet->searchController()->setText(QStringLiteral("green"));
        sheet->hasQuery = true;
        // The coroutine runs up to its first wait as soon as it is called. The task is kept so
        // that the test can wait for its end later.
        QCoro::Task<void> older = sheet->performSearch(QStringLiteral("gre"));
        // Makes sure that the older request has reached the server and taken the held reply.
        // Without this wait the newer request could arrive first and the two replies would be
        // swapped.
        QTRY_COMPARE(f.api.server.heldCount(), 1);
        await(sheet->performSearch(QStringLiteral("green")));
        QCOMPARE(sheet->searchResults.size(), 1);
        QCOMPARE(sheet->searchResults[0].username, QStringLiteral("greenfield"));
        f.api.server.releaseHeld();
        // Waits until the older search has run to its end, so the checks below see the results
        // after its late answer was dealt with and not just before. A task can be moved but not
        // copied, hence the move.
        await(std::move(older));
        QCOMPARE(sheet->searchResults.size(), 1);
        QCOMPARE(sheet->searchResults[0].username, QStringLiteral("greenfield"));
    }
};

// Gives these tests a main function and so a program of their own, apart from the page's tests.
QTEST_MAIN(TestMessagesSheets)
#include "tst_messages_sheets.moc"
