// Messages announce themselves: a message of someone else that the store had not held gives a
// banner when its conversation is not the one on screen, and a desktop notice (sender and preview)
// while the window is not the active one; the user's own lines, a first list and the same message
// heard twice give none.

#include <QTest>

#include "messaging/chat_modal.h"
#include "messaging/message_notices.h"
#include "messaging/values/conversations_store.h"
#include "messaging_test_support.h"
#include "services/desktop_notifier.h"

using namespace msgtest;

namespace {

// The id doubles as the other user's username, and it picks the display name: "anna" gives Anna
// Field, whatever else gives Ben Ross. The banner titles checked below depend on that name.
QVariantMap entry(const QString& id, const QString& time, const QString& sender, const QString& text) {
    return obj({{"conversation_id", id}, {"other_user_username", id}, {"other_user_name", id == "anna" ? "Anna Field" : "Ben Ross"},
                {"last_message_time", time}, {"last_message_sender", sender}, {"last_message", text}});
}

// Each result of read is dereferenced unchecked, so entries passed here must be ones that read
// accepts.
QList<messages::ConversationRecord> list(const QVariantList& entries) {
    QList<messages::ConversationRecord> out;
    for (const QVariant& v : entries) out << *messages::ConversationRecord::read(v);
    return out;
}

// The current user is fixed as "mia", the same name the fixture signs in with, so a sender of
// "mia" makes the line the user's own.
messages::MessageRecord message(int id, const QString& sender, const QString& text, const QString& time) {
    return *messages::MessageRecord::read(obj({{"id", id}, {"sender_id", sender}, {"content", text}, {"message_type", "text"},
                                               {"created_at", time}, {"current_user_id", "mia"}}));
}

struct Notices : Fixture {
    // One pair per desktop notice, in order of arrival: the title first, the preview second.
    QList<QPair<QString, QString>> desktop;
    QWidget other;   // another program's window, to take the focus from ours
    Notices() {
        signIn(QStringLiteral("mia"));
        // The sink captures this and appends to a member, so it must not outlive the fixture.
        DesktopNotifier::setSinkForTesting([this](const QString& s, const QString& b) { desktop.append({s, b}); });
        ChatModalState::setAutoInitForTesting(false);
        new MessageNotices(root);
        show();
        other.resize(200, 100);
    }
    // Both settings are static and would carry over into the next test. The body runs before the
    // members are destroyed, so the sink is gone before the list it writes to.
    ~Notices() {
        DesktopNotifier::setSinkForTesting({});
        ChatModalState::setAutoInitForTesting(true);
    }
    // Waits until the window really has the focus, because activation is asynchronous and the
    // desktop notice depends on it.
    void activate(QWidget* w) {
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
    }
};

}  // namespace

class TestMessageNotices : public QObject {
    Q_OBJECT

private slots:
    // The two outcomes vary independently: the open conversation decides the banner, the active
    // window decides the desktop notice. With anna open and the window not active only the desktop
    // notice comes; with none open both do.
    void announcedWhereItIsNotSeen_data() {
        QTest::addColumn<bool>("windowActive");
        QTest::addColumn<QString>("openConversation");   // the conversation on screen; "" none
        QTest::addColumn<bool>("banner");
        QTest::addColumn<bool>("desktopNotice");
        QTest::newRow("active, another conversation open") << true << "ben" << true << false;
        QTest::newRow("active, none open") << true << "" << true << false;
        QTest::newRow("active, its conversation open") << true << "anna" << false << false;
        QTest::newRow("not active, its conversation open") << false << "anna" << false << true;
        QTest::newRow("not active, none open") << false << "" << true << true;
    }
    void announcedWhereItIsNotSeen() {
        QFETCH(bool, windowActive);
        QFETCH(QString, openConversation);
        QFETCH(bool, banner);
        QFETCH(bool, desktopNotice);
        Notices f;
        // The chat is opened before the focus is settled, so that showing it cannot change which
        // window is active afterwards.
        if (!openConversation.isEmpty()) {
            auto* chat = f.place(new ChatModalState({openConversation, QStringLiteral("Someone"), false, {}}));
            QTRY_VERIFY(chat->isVisible());
        }
        f.activate(windowActive ? f.window.get() : &f.other);
        ConversationsStore* store = ConversationsStore::instance();
        // This sets the baseline, and the store must not already hold a list, or it would not
        // count as a first one.
        store->takeConversations(list({entry("anna", "2025-01-01T10:00:00Z", "anna", "Hello"), entry("ben", "2025-01-01T09:00:00Z", "ben", "Hi")}));
        QCOMPARE(f.banner(), QString());   // a first list is no news
        // Only anna's entry moves, from 10:00 to 11:00 with a new text. Ben's is repeated
        // unchanged, so at most one notice may follow.
        store->takeConversations(list({entry("anna", "2025-01-01T11:00:00Z", "anna", "Tuesday works"),
                                       entry("ben", "2025-01-01T09:00:00Z", "ben", "Hi")}));
        QCOMPARE(f.banner(), banner ? QStringLiteral("Tuesday works") : QString());
        if (banner) QCOMPARE(TopNotification::current()->title(), QStringLiteral("New message from Anna Field"));
        // A failed QCOMPARE leaves the test function, so the size check also guards the index
        // below.
        QCOMPARE(f.desktop.size(), desktopNotice ? 1 : 0);
        if (desktopNotice) QCOMPARE(f.desktop[0], qMakePair(QStringLiteral("New message from Anna Field"), QStringLiteral("Tuesday works")));
    }

    // The user's own line and a message heard from the list and then from its conversation are
    // announced once, or not at all.
    void ownLinesAndRepeatsAreNotAnnounced() {
        Notices f;
        // With the other window active throughout, the number of desktop notices shows what was
        // announced.
        f.activate(&f.other);
        ConversationsStore* store = ConversationsStore::instance();
        store->takeConversations(list({entry("anna", "2025-01-01T10:00:00Z", "anna", "Hello")}));
        store->takeMessages(QStringLiteral("anna"), {message(1, "anna", "Hello", "2025-01-01T10:00:00Z")});
        // The time advances from 10:00 to 10:05, but the last sender is the signed-in user, so the
        // count stays 0.
        store->takeConversations(list({entry("anna", "2025-01-01T10:05:00Z", "mia", "Yes")}));
        QCOMPARE(f.desktop.size(), 0);
        store->takeConversations(list({entry("anna", "2025-01-01T10:10:00Z", "anna", "Tuesday?")}));
        QCOMPARE(f.desktop.size(), 1);
        // Message 3 has the sender, text and time of the 10:10 list entry, which carried no
        // message id. It must be recognised as already announced, and message 2 is the user's own,
        // so the count stays 1.
        store->takeMessages(QStringLiteral("anna"), {message(1, "anna", "Hello", "2025-01-01T10:00:00Z"),
                                                     message(2, "mia", "Yes", "2025-01-01T10:05:00Z"),
                                                     message(3, "anna", "Tuesday?", "2025-01-01T10:10:00Z")});
        QCOMPARE(f.desktop.size(), 1);
        // A newer one from the conversation's own reply.
        store->takeMessages(QStringLiteral("anna"), {message(1, "anna", "Hello", "2025-01-01T10:00:00Z"),
                                                     message(2, "mia", "Yes", "2025-01-01T10:05:00Z"),
                                                     message(3, "anna", "Tuesday?", "2025-01-01T10:10:00Z"),
                                                     message(4, "anna", "Or Wednesday", "2025-01-01T10:12:00Z")});
        // Message 4, at 10:12, is later than the announced 10:10 and never came through a list, so
        // the count goes from 1 to 2.
        QCOMPARE(f.desktop.size(), 2);
        QCOMPARE(f.desktop[1].second, QStringLiteral("Or Wednesday"));
    }
};

QTEST_MAIN(TestMessageNotices)
#include "tst_message_notices.moc"
