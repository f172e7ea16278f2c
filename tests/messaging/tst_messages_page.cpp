// The conversation list against a fake backend: filter and order of a good reply, the cached
// copy after each kind of failure, pinning and hiding on this device, and the rows it draws.

#include <QJsonDocument>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTest>

#include "messaging/chat_modal.h"
#include "messaging/messages_find_users_sheet.h"
#include "messaging/messages_page.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_swipe_action.h"
#include "messaging_test_support.h"

using namespace msgtest;

namespace {
// Drives the conversation page against a fake HTTP server and reads back what it shows, stores and
// requests. A test builds a fixture, signs in where a token is wanted, registers the server's
// reply and seeds the stored lists, and as a rule creates the page last, because creating it
// starts the first load. It then waits for that load to end before looking at the list, the rows,
// the body or the banner. Hidden ids, pinned ids and the cached copy lie in the fixture's
// preferences, so a test can change them behind the page's back. Clock, automatic loading, time
// scale and base address are program-wide settings that outlive a single page.
const QString kList = QStringLiteral("/messages/conversations");

// Builds one entry as the server would send it. A larger hoursAgo means an older last message, so
// conv("carl", 30) sorts below conv("anna", 1) unless a pin lifts it. The name is the id in
// capitals, which lets a row title show whether the name or the username was used.
QVariantMap conv(const QString& id, int hoursAgo, std::initializer_list<std::pair<QString, QVariant>> more = {}) {
    QVariantMap m{{QStringLiteral("conversation_id"), id},
                  {QStringLiteral("other_user_username"), id},
                  {QStringLiteral("other_user_name"), id.toUpper()},
                  {QStringLiteral("last_message_time"),
                   QDateTime::currentDateTimeUtc().addSecs(-3600LL * hoursAgo).toString(Qt::ISODateWithMs)}};
    // Inserting under an existing key replaces its value, so the extra pairs can override the
    // defaults as well as add to them: {"other_user_name", "dora"} takes the place of "DORA".
    for (const auto& [k, v] : more)
        m.insert(k, v);
    return m;
}
// Keeps the list's order, so a comparison with the result checks the sorting as well as which
// conversations are there.
QStringList ids(const QList<messages::ConversationRecord>& list) {
    QStringList out;
    for (const auto& e : list)
        out << e.id;
    return out;
}
// Wraps the entries in the envelope the page accepts as a good reply: success as a real boolean
// and data as a list. An empty list is still a good reply, not a failure.
Reply listReply(const QVariantList& data) {
    return Reply::json(200, obj({{"success", true}, {"data", data}}));
}
// Writes the cache in the page's own storage form: one compact JSON text per conversation, and
// beside it the time of writing in milliseconds since the epoch. Both keys are needed, since the
// age decides whether the entries may be used.
void seedCache(Fixture& f, const QList<QVariantMap>& entries, qint64 writtenAt) {
    QStringList texts;
    for (const auto& e : entries)
        texts << QString::fromUtf8(QJsonDocument::fromVariant(e).toJson(QJsonDocument::Compact));
    QVERIFY(await(f.prefs()->setStringList(messages::kCacheKey, texts)));
    QVERIFY(await(f.prefs()->setInt(messages::kCacheTimeKey, writtenAt)));
}
// Creates the light page inside the fixture's window. Unless automatic loading is switched off,
// the load begins without a further call, so replies and stored lists have to be in place before
// this.
ChatOverviewPageState* openMessages(Fixture& f) {
    auto* page = f.place(new ChatOverviewPageState({false}));
    return page;
}
}  // namespace

// Qt Test runs the private slots one after another. A slot whose name ends in _data fills a table
// for the slot of the same name, which then runs once per row with a new fixture each time.
class TestMessagesPage : public QObject {
    Q_OBJECT

private slots:
    // The dark list lies on the workspace's black: its scrolled content paints no panel of the
    // window colour (it drew rgb(5,5,6) over the whole page).
    void darkPageDrawsNoPanel() {
        Fixture f;
        f.signIn();
        f.api.server.on("GET", api(kList), listReply({conv("anna", 1)}));
        // The backdrop paints itself black while its palette's window colour is set to (5, 5, 6)
        // below. A panel that the page filled from the palette would therefore differ from the
        // backdrop and be caught by the pixel check.
        struct Backdrop : QWidget {
            void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::black); }
        } host;
        QPalette pal = host.palette();
        pal.setColor(QPalette::Window, QColor(5, 5, 6));
        host.setPalette(pal);
        host.resize(600, 500);
        // The page is a child of the backdrop, which is declared after the fixture. Locals are
        // destroyed in reverse order, so the backdrop goes first and takes the page with it while
        // the fixture still stands.
        auto* page = new ChatOverviewPageState({true}, &host);
        page->setGeometry(host.rect());
        host.show();
        // Waits for the row as well as the end of loading, so the picture is taken of the scrolled
        // list and not of a page that is still being filled.
        QTRY_VERIFY(!page->isLoading && page->rowTitles() == QStringList{"ANNA"});
        const QImage img = host.grab().toImage();
        // The grabbed image is measured in device pixels. With a ratio of 2 the point (300, 470)
        // lies at pixel (600, 940), so the points below are scaled before they are read.
        const qreal dpr = img.devicePixelRatio();
        // Three spots in the lower part of the 600 by 500 page, where a single row leaves the
        // list's background bare.
        for (const QPoint at : {QPoint(300, 470), QPoint(40, 400), QPoint(560, 300)})
            QCOMPARE(img.pixelColor(at * dpr).rgb(), QColor(Qt::black).rgb());
    }

    // Eight entries go in and five come out. "ben" is hidden, and "truck" and "mv" fall out by
    // their conversation type, while "dora" stays because a driver's user role is no reason to
    // drop her. The assistant leads although it is 90 hours old, then comes the pinned "carl" at
    // 30 hours, then the rest from newest to oldest: 1, 2 and 5 hours.
    void goodReplyIsFilteredSortedAndCached() {
        Fixture f;
        f.signIn();
        QVERIFY(await(f.prefs()->setStringList(messages::kHiddenKey, {"ben", "group:7", "ben"})));
        QVERIFY(await(f.prefs()->setStringList(messages::kPinnedKey, {"carl"})));
        f.api.server.on("GET", api(kList),
                        listReply({conv("anna", 1), conv("ben", 1), conv("carl", 30), conv("zento", 90, {{"is_chatbot", true}}),
                                   conv("group:7", 2, {{"is_group", true}}), conv("truck", 1, {{"conversation_type", "driver"}}),
                                   conv("mv", 1, {{"conversation_type", "movanta"}}), conv("dora", 5, {{"user_role", "driver"}})}));
        auto* page = openMessages(f);
        // The request count belongs to the wait: a page that has not asked yet does not pass, and
        // neither does one that asked twice.
        QTRY_VERIFY(!page->isLoading && f.count("GET", api(kList)) == 1);
        QCOMPARE(ids(page->conversations), (QStringList{"zento", "carl", "anna", "group:7", "dora"}));
        // Loading also tidies the stored hidden list. The second "ben" goes, and so does
        // "group:7", because a group cannot be hidden and is listed in spite of its stored id.
        QCOMPARE(f.prefs()->getStringList(messages::kHiddenKey).value(), QStringList{"ben"});
        // The cache holds the five conversations that passed the filter, not the eight the server
        // sent.
        QCOMPARE(f.prefs()->getStringList(messages::kCacheKey)->size(), 5);
        QCOMPARE(page->shownBody(), ChatOverviewPageState::Body::List);
        // The assistant's row is titled with its handle although the entry carries the name
        // "ZENTO"; the other rows use the name.
        QCOMPARE(page->rowTitles(), (QStringList{"@zento", "CARL", "ANNA", "GROUP:7", "DORA"}));
        const auto req = f.api.server.lastRequest();
        // The page's own request names the user in this header. The hidden-chats sheet asks the
        // same path without it, so the two requests must not be merged carelessly.
        QCOMPARE(req.header("X-Username"), QByteArray("mia"));
    }

    // Besides the kinds listed below, -3 is a 200 reply whose body is HTML and -4 a reply cut off
    // after 20 bytes. The 401 row is the one that expects the stored token to be removed.
    void failuresFallBackToTheCache_data() {
        QTest::addColumn<int>("kind");   // HTTP status, 0 = time-out, -1 = no connection, -2 = success false
        QTest::addColumn<QString>("banner");
        QTest::addColumn<bool>("authTokenRemoved");
        QTest::newRow("401") << 401 << "Please login again" << true;
        QTest::newRow("500") << 500 << "The Granivo server ran into a problem. Please try again." << false;
        QTest::newRow("503") << 503 << "The Granivo server ran into a problem. Please try again." << false;
        QTest::newRow("success false") << -2 << "The Granivo server sent a reply that could not be read. Please try again." << false;
        QTest::newRow("time-out") << 0 << "The Granivo server did not answer in time. Please try again." << false;
        QTest::newRow("no connection") << -1 << "The Granivo server cannot be reached. Check your connection and try again." << false;
        QTest::newRow("429") << 429 << "The Granivo server is busy with too many requests. Please try again in a moment." << false;
        QTest::newRow("not JSON") << -3 << "The Granivo server sent a reply that could not be read. Please try again." << false;
        // A reply that breaks off counts as a lost connection, unlike a complete reply with a
        // wrong body, which is reported as unreadable.
        QTest::newRow("cut reply") << -4 << "The Granivo server cannot be reached. Check your connection and try again." << false;
    }
    // Each kind of failure must end in the same place: the cached rows, a notice above them with
    // the banner's sentence, and a retry that brings the server's list back.
    void failuresFallBackToTheCache() {
        QFETCH(int, kind);
        QFETCH(QString, banner);
        QFETCH(bool, authTokenRemoved);
        Fixture f;
        f.signIn();
        // This copy of the token lies in device storage, apart from the one signIn gives the
        // running app. Having both lets the test see which of them a 401 takes away.
        await(DeviceStorage::setString(QStringLiteral("auth_token"), QStringLiteral("stored-token")));
        // Stored in the last good reply's order, with an entry hidden since: both stay as stored.
        QVERIFY(await(f.prefs()->setStringList(messages::kHiddenKey, {"old"})));
        // Written one second ago, so the copy is fresh enough to use. "old" stands before the
        // assistant on purpose: sorting again would put "zento" first, and the expected order
        // shows that it does not happen. "mv" is dropped by its type even when it comes from the
        // cache.
        seedCache(f, {conv("old", 50), conv("zento", 1, {{"is_chatbot", true}}), conv("mv", 1, {{"conversation_type", "movanta"}})},
                  QDateTime::currentMSecsSinceEpoch() - 1000);
        // Sets up the failure for this row. Kind -2 sends success as the text "true" with an empty
        // list: that is not the boolean, so it must count as a failure and not as a good reply
        // without conversations. Kind -1 points the app at a closed port, so the request does not
        // reach the fake server.
        if (kind == -1)
            ApiService::setBaseUrlForTesting(FakeHttpServer::closedOrigin() + QStringLiteral("/api"));
        else if (kind == 0)
            f.api.server.on("GET", api(kList), listReply({}).held());
        else if (kind == -2)
            f.api.server.on("GET", api(kList), Reply::json(200, obj({{"success", "true"}, {"data", QVariantList{}}})));
        else if (kind == -3)
            f.api.server.on("GET", api(kList), Reply::raw(200, "<html><body>Bad gateway</body></html>"));
        else if (kind == -4)
            f.api.server.on("GET", api(kList), listReply({conv("new", 1)}).cutAfterBytes(20));
        else
            f.api.server.on("GET", api(kList), Reply::json(kind, obj({{"success", false}})));
        auto* page = openMessages(f);
        QTRY_VERIFY(!page->isLoading);
        QCOMPARE(ids(page->conversations), (QStringList{"old", "zento"}));
        QCOMPARE(f.banner(), banner);
        // A 401 clears the stored token but leaves the one in memory, as the check after the
        // comparison shows for every kind, so the session can go on to the retry.
        const bool stillStored = await(DeviceStorage::getString(QStringLiteral("auth_token"))).has_value();
        QCOMPARE(stillStored, !authTokenRemoved);
        QVERIFY(ApiService::hasToken());
        // Above the list: it is the one from before, why, and a retry that loads it again.
        QCOMPARE(page->shownBody(), ChatOverviewPageState::Body::List);
        auto* title = page->findChild<QLabel*>(QStringLiteral("staleListTitle"));
        auto* why = page->findChild<QLabel*>(QStringLiteral("staleListText"));
        QVERIFY(title && why);
        QCOMPARE(title->text(), QStringLiteral("Error loading data"));
        QCOMPARE(why->text(), banner);
        // Lets go of the reply held back for the time-out before the retry is prepared.
        f.api.server.releaseHeld();
        // The closed address has to be undone before the click, or the retry would fail for the
        // same reason as the first load.
        if (kind == -1)
            ApiService::setBaseUrlForTesting(f.api.server.origin() + QStringLiteral("/api"));
        f.api.server.on("GET", api(kList), listReply({conv("new", 1)}));
        auto* retry = page->findChild<NuvexButton*>(QStringLiteral("staleListRetry"));
        QVERIFY(retry);
        QTest::mouseClick(retry, Qt::LeftButton, {}, retry->rect().center());
        // The good reply replaces the cached rows rather than joining them: "old" and "zento" are
        // gone and "new" stands alone.
        QTRY_COMPARE(ids(page->conversations), QStringList{"new"});
        QTRY_VERIFY(!page->findChild<QWidget*>(QStringLiteral("staleListNotice")));
        QVERIFY(page->staleFailure.isEmpty());
    }

    // A list on screen that cannot be loaded again (no stored copy of it is left) stays, marked
    // as the list from before; it is never swapped for "no conversations" or a failure page.
    // A 200 reply of another shape is such a failure too, and the rows shown stay the rows they were.
    void aShownListStaysWhenItsReloadFails_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("500") << 500 << QByteArray(R"({"success":false})");
        QTest::newRow("200, success false") << 200 << QByteArray(R"({"success":false})");
        QTest::newRow("200, no data") << 200 << QByteArray(R"({"success":true})");
        // The data is a single conversation object instead of a list. It must be refused as a
        // whole, not read as one entry or as an empty list.
        QTest::newRow("200, data no list") << 200 << QByteArray(R"({"success":true,"data":{"conversation_id":"x"}})");
    }
    // Loads a list once, takes its stored copy away and lets the next load fail, so the rows on
    // screen are all the page has to fall back on.
    void aShownListStaysWhenItsReloadFails() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        Fixture f;
        f.signIn();
        f.api.server.on("GET", api(kList), listReply({conv("anna", 1)}));
        auto* page = openMessages(f);
        QTRY_COMPARE(ids(page->conversations), QStringList{"anna"});
        // A QPointer turns null when its widget is deleted. The last check therefore fails if the
        // row was rebuilt, even if the new row landed at the old address.
        const QPointer<QWidget> row = page->rows().value(0);
        QVERIFY(row);
        // The good load has just written the cache. Without this step the page could fall back on
        // that copy, and the test would repeat the one before it.
        QVERIFY(await(f.prefs()->remove(messages::kCacheKey)));
        f.api.server.on("GET", api(kList), Reply::raw(status, body, "application/json"));
        await(page->loadConversations());
        QCOMPARE(ids(page->conversations), QStringList{"anna"});
        QCOMPARE(page->shownBody(), ChatOverviewPageState::Body::List);
        QVERIFY(page->findChild<QWidget*>(QStringLiteral("staleListNotice")));
        QVERIFY(page->findChild<NuvexButton*>(QStringLiteral("staleListRetry")));
        QCOMPARE(page->rows().value(0), row.data());
    }

    // The store's news touches only the rows it names: a changed conversation gets a new row, a
    // new one comes in at its place, a gone one leaves; the others stay the widgets they were,
    // with the focus where it was.
    void newsTouchesOnlyTheRowsItNames() {
        Fixture f;
        f.signIn();
        f.api.server.on("GET", api(kList), listReply({conv("anna", 1), conv("ben", 2), conv("cleo", 3)}));
        auto* page = openMessages(f);
        // The window has to be shown, because a widget in a hidden window cannot hold the keyboard
        // focus that is checked below.
        f.show();
        QTRY_COMPARE(ids(page->conversations), (QStringList{"anna", "ben", "cleo"}));
        // These are plain pointers to the first set of rows. After the update only the one for
        // "ben" may still be used as a widget; the one for "anna" is merely compared.
        const QList<QWidget*> before = page->rows();
        QPointer<QWidget> gone = before[2];
        QCOMPARE(before[1]->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        before[1]->setFocus();
        QTRY_VERIFY(before[1]->hasFocus());
        QList<messages::ConversationRecord> next;
        // "dora" has the newest time, zero hours ago, so her row belongs at the top, and the rows
        // that stay have to move down without being rebuilt.
        next << *messages::ConversationRecord::read(conv("dora", 0, {{"last_message", "New here"}, {"last_message_sender", "dora"}}));
        // The loop variable is a copy, so changing the preview of "anna" alters the new list
        // alone. The store still holds the old text and can tell that the conversation changed.
        for (messages::ConversationRecord c : ConversationsStore::instance()->conversations()) {
            if (c.id == QLatin1String("cleo")) continue;
            if (c.id == QLatin1String("anna")) c.lastMessage = QStringLiteral("Two crates");
            next << c;
        }
        ConversationsStore::instance()->takeConversations(next);
        QTRY_COMPARE(ids(page->conversations), (QStringList{"dora", "anna", "ben"}));
        // A row removed with deleteLater is deleted when its event is delivered. Delivering those
        // events here makes sure that the pointer to the row of "cleo" is null before it is
        // checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QList<QWidget*> after = page->rows();
        QCOMPARE(after.size(), 3);
        QVERIFY(after[2] == before[1]);  // ben: as it was
        QVERIFY(after[1] != before[0]);  // anna: its preview changed
        QVERIFY(!gone);                  // cleo: gone
        QVERIFY(before[1]->hasFocus());
        QCOMPARE(page->rowTitles(), (QStringList{"DORA", "ANNA", "BEN"}));
    }

    // Without kept conversations a failed load says so where the list would be, never "no
    // conversations"; its retry loads the list.
    void failureWithoutCacheTakesTheListsPlace_data() {
        QTest::addColumn<int>("status");   // 0: the connection drops
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("sentence");
        // The server's own sentence is used, with the missing full stop added: "Warehouse offline"
        // becomes "Warehouse offline."
        QTest::newRow("500 with server message") << 500 << QByteArray(R"({"message":"Warehouse offline"})")
                                                 << "Warehouse offline.";
        QTest::newRow("500 without body") << 500 << QByteArray() << "The Granivo server ran into a problem. Please try again.";
        QTest::newRow("network failure") << 0 << QByteArray() << "The Granivo server cannot be reached. Check your connection and try again.";
    }
    void failureWithoutCacheTakesTheListsPlace() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, sentence);
        Fixture f;
        f.signIn();
        // No cache is seeded and no list was shown before, so the failure takes the whole body
        // instead of a notice above the rows.
        f.api.server.on("GET", api(kList), status == 0 ? Reply::dropConnection() : Reply::raw(status, body, "application/json"));
        auto* page = openMessages(f);
        QTRY_VERIFY(!page->isLoading);
        QCOMPARE(page->shownBody(), ChatOverviewPageState::Body::Failed);
        // The page already tells the failure in the list's place, so there is no banner to repeat
        // it.
        QCOMPARE(f.banner(), QString());
        auto* title = page->findChild<QLabel*>(QStringLiteral("loadFailureTitle"));
        auto* text = page->findChild<QLabel*>(QStringLiteral("loadFailureText"));
        QVERIFY(title && text);
        QCOMPARE(title->text(), QStringLiteral("Error loading data"));
        QCOMPARE(text->text(), sentence);
        f.api.server.on("GET", api(kList), listReply({conv("anna", 1)}));
        auto* retry = page->findChild<NuvexButton*>(QStringLiteral("loadFailureRetry"));
        QVERIFY(retry);
        QTest::mouseClick(retry, Qt::LeftButton, {}, retry->rect().center());
        QTRY_COMPARE(page->shownBody(), ChatOverviewPageState::Body::List);
        QCOMPARE(ids(page->conversations), QStringList{"anna"});
    }

    // A day is 24 * 60 * 60 * 1000 = 86,400,000 milliseconds. A copy of exactly that age still
    // counts, and one millisecond more makes it too old.
    void cacheOlderThanADayIsNotUsed_data() {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<int>("entries");
        QTest::newRow("exactly a day") << qint64(86'400'000) << 1;
        QTest::newRow("a day and a millisecond") << qint64(86'400'001) << 0;
    }
    void cacheOlderThanADayIsNotUsed() {
        QFETCH(qint64, age);
        QFETCH(int, entries);
        Fixture f;
        const QDateTime now = QDateTime::currentDateTime();
        // The clock stands still at the captured moment. With a running clock the time spent
        // between seeding and reading would push the "exactly a day" row over the limit.
        messages::setClockForTesting([now] { return now; });
        // Keeps the new page from loading by itself, so the explicit call below is the one that
        // reads the cache. The switch is static, so it goes back on as soon as the page exists.
        ChatOverviewPageState::setAutoLoadForTesting(false);
        auto* page = openMessages(f);
        ChatOverviewPageState::setAutoLoadForTesting(true);
        seedCache(f, {conv("anna", 1)}, now.toMSecsSinceEpoch() - age);
        QCOMPARE(await(page->loadCachedConversations()).size(), entries);
    }

    // A token that lies only in device storage does not count as signed in here. The page sends
    // nothing and shows the empty body, and it leaves even the fresh cached copy unused.
    void withoutTokenNothingIsRequested() {
        Fixture f;
        seedCache(f, {conv("anna", 1)}, QDateTime::currentMSecsSinceEpoch());
        await(DeviceStorage::setString(QStringLiteral("access_token"), QStringLiteral("only-on-disk")));
        auto* page = openMessages(f);
        QTRY_VERIFY(!page->isLoading);
        QCOMPARE(f.api.server.requestCount(), 0);
        QVERIFY(page->conversations.isEmpty());
        QCOMPARE(page->shownBody(), ChatOverviewPageState::Body::Empty);
    }

    void pinningMovesBelowTheAssistant() {
        Fixture f;
        f.signIn();
        f.api.server.on("GET", api(kList),
                        listReply({conv("zento", 0, {{"is_chatbot", true}}), conv("anna", 1), conv("ben", 20), conv("carl", 40)}));
        auto* page = openMessages(f);
        QTRY_VERIFY(!page->isLoading);
        // Pinning lifts "carl" from the end to just below the assistant, although his last message
        // is the oldest at 40 hours.
        await(page->togglePin(QStringLiteral("carl")));
        QCOMPARE(ids(page->conversations), (QStringList{"zento", "carl", "anna", "ben"}));
        // "ben" at 20 hours is newer than "carl" at 40 and goes above him, and both stay above the
        // unpinned "anna".
        await(page->togglePin(QStringLiteral("ben")));
        QCOMPARE(ids(page->conversations), (QStringList{"zento", "ben", "carl", "anna"}));
        // A second toggle takes the pin away again, and "ben" falls back to his place by time,
        // below "anna".
        await(page->togglePin(QStringLiteral("ben")));
        QCOMPARE(ids(page->conversations), (QStringList{"zento", "carl", "anna", "ben"}));
        QCOMPARE(f.prefs()->getStringList(messages::kPinnedKey).value(), QStringList{"carl"});
    }

    void hidingKeepsWhatTheOtherSheetRestored() {
        Fixture f;
        f.signIn();
        f.api.server.on("GET", api(kList), listReply({conv("anna", 1), conv("ben", 2), conv("group:3", 3, {{"is_group", true}})}));
        auto* page = openMessages(f);
        QTRY_VERIFY(!page->isLoading);
        // The hidden-chats sheet restored "x" and another window hid "ben" meanwhile.
        QVERIFY(await(f.prefs()->setStringList(messages::kHiddenKey, {"ben"})));
        // "ben" is already in the stored list, put there after the page had loaded. Hiding him
        // must start from what is stored now and must not add him twice.
        await(page->hideConversation(QStringLiteral("ben")));
        // Hiding a group has no effect: it stays in the list and its id is not stored.
        await(page->hideConversation(QStringLiteral("group:3")));
        QCOMPARE(ids(page->conversations), (QStringList{"anna", "group:3"}));
        QCOMPARE(f.prefs()->getStringList(messages::kHiddenKey).value(), QStringList{"ben"});
        // Done as asked: a success, never an error's colour.
        QCOMPARE(f.banner(), QStringLiteral("Chat deleted locally"));
        QCOMPARE(f.bannerType(), std::optional<NotificationType>(NotificationType::success));
    }

    void rowsShowBadgesAndSwipeSides() {
        Fixture f;
        f.signIn();
        f.api.server.on("GET", api(kList),
                        listReply({conv("dora", 1, {{"user_role", "driver"}, {"other_user_name", "dora"}, {"has_unread", true}}),
                                   conv("group:3", 3, {{"is_group", true}})}));
        auto* page = openMessages(f);
        f.show();
        QTRY_VERIFY(!page->isLoading);
        // The name of "dora" was overridden to equal her username, so the title is the handle.
        // That is also why no separate handle line is expected in her row below.
        QCOMPARE(page->rowTitles(), (QStringList{"@dora", "GROUP:3"}));
        auto* dora = qobject_cast<NuvexSwipeAction*>(page->rows().at(0));
        auto* group = qobject_cast<NuvexSwipeAction*>(page->rows().at(1));
        QVERIFY(dora && group);
        QVERIFY(dora->hasLeading() && dora->hasTrailing());
        // The leading side is uncovered by dragging to the right and pins. A group has no trailing
        // side, in keeping with groups not being hidden.
        QVERIFY(group->hasLeading() && !group->hasTrailing());
        QVERIFY(!dora->findChild<QWidget*>(QStringLiteral("conversationHandle")));
        QVERIFY(dora->findChild<QWidget*>(QStringLiteral("unreadDot")));
        QStringList texts;
        for (auto* l : dora->findChildren<QLabel*>())
            texts << l->text();
        QVERIFY(texts.contains(QStringLiteral("Driver")));
        QVERIFY(texts.contains(QStringLiteral("1h")));
        // Dragging the group row to the left does nothing; to the right pins it.
        group->onDragStart();
        // Negative distances go to the left. The group has nothing on that side, so even a long
        // drag with a strong end must leave the list as it was.
        group->onDragUpdate(-200);
        group->onDragEnd(-2000);
        group->onDragStart();
        group->onDragUpdate(200);
        group->onDragEnd(2000);
        // The pin arrives after the drag has ended, hence the wait. The size check that follows
        // shows that the earlier drag to the left removed nothing.
        QTRY_VERIFY(page->pinnedConversationIds.contains(QStringLiteral("group:3")));
        QCOMPARE(page->conversations.size(), 2);
    }

    void signedOutSeesThePrompt() {
        Fixture f;
        // Both flags are false here, which gives the prompt; with both true the same function
        // gives the conversation page. The request count is read before that page is built, so it
        // speaks for the prompt alone.
        QWidget* prompt = f.place(buildMessagesPage(false, false, nullptr));
        QCOMPARE(prompt->objectName(), QStringLiteral("messagesSignInPrompt"));
        QStringList texts;
        for (auto* l : prompt->findChildren<QLabel*>())
            texts << l->text();
        QCOMPARE(texts, (QStringList{"Please sign in", "To view your messages, you need to sign in first."}));
        QCOMPARE(f.api.server.requestCount(), 0);
        QVERIFY(qobject_cast<ChatOverviewPageState*>(f.place(buildMessagesPage(true, true, nullptr))));
    }

    // Follows the whole path: page, search sheet, chat sheet and back, where closing the chat
    // makes the page load its list again.
    void foundUserOpensAConversation() {
        Fixture f;
        f.signIn();
        // Shortens the page's timed steps for this test. The scale is static, so it is set back to
        // 1.0 at the end.
        ChatOverviewPageState::setTimeScaleForTesting(0.01);
        f.api.server.on("GET", api(kList), listReply({}));
        auto* page = openMessages(f);
        f.show();
        QTRY_VERIFY(!page->isLoading);
        page->showUserSearchModal();
        FindUsersModalState* search = nullptr;
        QTRY_VERIFY((search = f.window->findChild<FindUsersModalState*>()) != nullptr);
        search->startConversation(QStringLiteral("farmer_joe"));
        ChatModalState* chat = nullptr;
        QTRY_VERIFY((chat = f.window->findChild<ChatModalState*>()) != nullptr);
        QCOMPARE(chat->params().partnerId, QStringLiteral("farmer_joe"));
        // No search was run, so there is no result to take a display name from, and the username
        // serves as the name.
        QCOMPARE(chat->params().partnerName, QStringLiteral("farmer_joe"));
        QTRY_VERIFY(!f.window->findChild<FindUsersModalState*>());
        // Counted before the chat closes, so the wait below needs a further request and is not
        // satisfied by the first load.
        const int loads = f.count("GET", api(kList));
        NuvexBottomSheet::hide(chat);
        QTRY_VERIFY(f.count("GET", api(kList)) > loads);
        ChatOverviewPageState::setTimeScaleForTesting(1.0);
    }
};

// Supplies this test's own main function, so the file becomes a separate program. The class with
// Q_OBJECT is declared in this source file, which is why its moc output is included after it.
QTEST_MAIN(TestMessagesPage)
#include "tst_messages_page.moc"
