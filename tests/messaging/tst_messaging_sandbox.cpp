// The messaging screens against the sandbox backend: a conversation between two seeded buyers
// with a text and a PDF file, the list that shows it, and the purchasing group's conversation
// reached through its encoded key.

#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

#include "../api/api_test_support.h"
#include "messaging/chat_modal.h"
#include "messaging/messages_page.h"
#include "kit/nuvex_text_field.h"
#include "kit/top_notification.h"
#include "sandbox/sandbox_process.h"
#include "services/device_storage.h"
#include "services/safe_prefs.h"
#include "support/in_memory_credential_store.h"
#include "toolkit/animation.h"

using apitest::await;

// Qt Test runs the slots in the order they are declared. Both tests talk to the one sandbox
// process started in initTestCase, so messages sent earlier are still there later; the recipient's
// half of the first test depends on that.
class TestMessagingSandbox : public QObject {
    Q_OBJECT
    SandboxProcess sb;
    QTemporaryDir dir;
    // ApiService is handed a plain pointer to this member, so cleanupTestCase sets the pointer
    // back to null before the test object is destroyed.
    QNetworkAccessManager manager;

    // Signing in takes two steps: the token goes to ApiService and the username to DeviceStorage.
    // A second call replaces both, which is how one test moves from the sender to the recipient.
    void signInAs(const QString& user, const QString& password) {
        const QString token = sb.login(user, password);
        QVERIFY(!token.isEmpty());
        ApiService::setAccessToken(token);
        await(DeviceStorage::setString(QStringLiteral("username"), user));
    }

private slots:
    void initTestCase() {
        // A failure here makes Qt Test skip the test functions, so none of them runs without a
        // backend.
        QVERIFY(sb.start());
        ApiService::setNetworkAccessManager(&manager);
        ApiService::resetForTesting();
        ApiService::setBaseUrlForTesting(sb.baseUrl());
        SafePrefs::resetForTesting(dir.filePath(QStringLiteral("prefs.json")));
        SafePrefs::setDelayFactorForTesting(0);
        InMemoryCredentialStore::install();
        toolkit::setAnimationTimeScaleForTesting(0);
        TopNotification::setTimeFactorForTesting(0.01);
    }
    void cleanupTestCase() {
        manager.clearConnectionCache();
        ApiService::setNetworkAccessManager(nullptr);
        ApiService::setBaseUrlForTesting({});
        ApiService::resetForTesting();
        CredentialStore::setInstanceForTesting(nullptr);
        SafePrefs::resetForTesting();
    }

    void textAndFileReachThePartner() {
        signInAs(QStringLiteral("anna"), kAnnaPassword);
        const QString pdf = dir.filePath(QStringLiteral("price list.pdf"));
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n% sandbox test\n");
        // Closing flushes the bytes to disk, which has to happen before the chat is given the path
        // to send.
        file.close();
        {
            // The inner block destroys anna's window, and the chat it owns, before the sign-in
            // changes to greenfield. No screen of hers is left working with his token.
            QWidget window;
            auto* chat = new ChatModalState({QStringLiteral("greenfield"), QStringLiteral("Greenfield Foods"), false, {}}, &window);
            window.show();
            QTRY_VERIFY_WITH_TIMEOUT(!chat->isLoading, 10000);
            // The file goes straight into the list as path, name and kind, with no file dialog.
            // The recipient's side later finds the same kind, "pdf", as the message type.
            chat->selectedFiles.append({pdf, QStringLiteral("price list.pdf"), QStringLiteral("pdf")});
            chat->messageController()->setText(QStringLiteral("Hello, here is the list"));
            await(chat->sendMessage());
            // One send with a text and one file makes two messages, text at index 0 and file at
            // index 1. The checks on both sides count on an empty conversation at the start and on
            // this order.
            QCOMPARE(chat->messages().size(), 2);
            for (const messages::MessageRecord& m : chat->messages())
                QVERIFY(!m.pending);
            QVERIFY(chat->messages()[1].fileUrl.startsWith(QStringLiteral("http://127.0.0.1:")));
        }
        signInAs(QStringLiteral("greenfield"), QStringLiteral("Greenfield-Demo-2024"));
        QWidget window;
        auto* page = new ChatOverviewPageState({false}, &window);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading, 10000);
        // Being optional, a conversation missing from the list fails at has_value() and is never
        // dereferenced.
        std::optional<messages::ConversationRecord> anna;
        for (const messages::ConversationRecord& e : page->conversations)
            if (e.id == QLatin1String("anna")) anna = e;
        QVERIFY(anna.has_value());
        QCOMPARE(anna->lastMessageSender.value_or(QString()), QStringLiteral("anna"));
        // Checked before the chat below opens, while greenfield has not yet looked at the
        // conversation.
        QVERIFY(anna->unread);
        auto* chat = new ChatModalState({QStringLiteral("anna"), QStringLiteral("Anna"), false, {}}, &window);
        QTRY_VERIFY_WITH_TIMEOUT(!chat->isLoading, 10000);
        QCOMPARE(chat->messages().size(), 2);
        QCOMPARE(chat->messages()[0].content, QStringLiteral("Hello, here is the list"));
        QCOMPARE(chat->messages()[1].type, QStringLiteral("pdf"));
    }

    void groupConversationThroughItsKey() {
        signInAs(QStringLiteral("carla"), QStringLiteral("Carla-Demo-2024"));
        const QVariantMap groups = await(ApiService::getGroups());
        const QVariantList list = groups.value(QStringLiteral("groups")).toList();
        QVERIFY(!list.isEmpty());
        // A group is addressed by "group:" and its id as text, so an id of 3 gives "group:3". The
        // key takes the place that a username has in the other test.
        const QString key = QStringLiteral("group:") + list.first().toMap().value(QStringLiteral("id")).toString();
        QWidget window;
        auto* chat = new ChatModalState({key, QStringLiteral("Group"), false, {}}, &window);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(!chat->isLoading, 10000);
        chat->messageController()->setText(QStringLiteral("Can we order more pears?"));
        await(chat->sendMessage());
        // A count of one holds because the group's conversation has no messages before this send.
        QCOMPARE(chat->messages().size(), 1);
        QVERIFY(!chat->messages()[0].pending);
        QCOMPARE(chat->messageController()->text(), QString());
    }
};

QTEST_MAIN(TestMessagingSandbox)
#include "tst_messaging_sandbox.moc"
