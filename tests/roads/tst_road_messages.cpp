// Roads of the Messages page: anna opens her conversation with a seller from the list and writes
// to him, opens the hidden conversations, the blocked users and the user search from the list's
// menu and the assistant from its row; a text with a PDF whose upload fails once; and the attach
// sheet of one of two open conversations, which returns to its own conversation when it closes.
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>

#include "engine/method_channel.h"
#include "roads/road_harness.h"

namespace {
const QString kMessagesSeller = QStringLiteral("hofmann_farm");

// How many of anna's stored messages have this content and kind.
int storedMessages(road::Road& road, const QString& content, const QString& type = QStringLiteral("text"))
{
    int n = 0;
    for (const QJsonValue& m : road.serverState(QStringLiteral("anna")).value(QStringLiteral("messages")).toArray())
        if (m[QStringLiteral("content")].toString() == content && m[QStringLiteral("message_type")].toString() == type)
            ++n;
    return n;
}

// Signed in as anna, with her conversation with the seller open.
bool openSellerConversation(road::Road& road)
{
    road.launch();
    road.signIn(QStringLiteral("anna"));
    road.openPage(QStringLiteral("messages"));
    road.waitForWidget(QStringLiteral("conversation:") + kMessagesSeller, 20000);
    road.step(QStringLiteral("list"));
    road.click(QStringLiteral("conversation:") + kMessagesSeller);
    road.waitForWidget(QStringLiteral("chatModal"));
    // Her own first message, which the list's preview does not show.
    return road.waitForText(QStringLiteral("Hello, are the potatoes available in 25 kg sacks?"));
}
} // namespace

class TstRoadMessages : public QObject {
    Q_OBJECT
private slots:
    void conversationAndTheListsMenu()
    {
        road::Road road;
        QVERIFY(openSellerConversation(road));
        road.waitForText(QStringLiteral("Hofmann Hof"));
        road.step(QStringLiteral("conversation"));

        const QString text = QStringLiteral("Could you deliver 20 sacks next Tuesday?");
        road.type(QStringLiteral("chatInput"), text);
        road.click(QStringLiteral("chatSend"));
        road.waitUntil([&] { return storedMessages(road, text) == 1; }, QStringLiteral("the text stored on the server"));
        road.waitForGone(QStringLiteral("Sending..."));
        road.waitForText(text);
        road.step(QStringLiteral("sent"));
        QCOMPARE(storedMessages(road, text), 1);

        road.click(QStringLiteral("Back"));
        road.waitForGone(QStringLiteral("chatModal"));
        // The list reloads when the conversation closes: the new text is the row's preview.
        road.waitForText(text);

        const auto fromMenu = [&road](const QString& row, const QString& sheet, const QString& stepName) {
            road.click(QStringLiteral("messagesOptions"));
            road.waitForWidget(QStringLiteral("messageOptionsSheet"));
            road.click(QStringLiteral("menu:") + row);
            road.waitForWidget(sheet);
            road.step(stepName);
        };
        fromMenu(QStringLiteral("Deleted Chats"), QStringLiteral("deletedChatsModal"), QStringLiteral("hidden-conversations"));
        road.waitForText(QStringLiteral("No deleted chats"));
        fromMenu(QStringLiteral("Blocked Users"), QStringLiteral("blockedUsersModal"), QStringLiteral("blocked-users"));
        fromMenu(QStringLiteral("Find Users"), QStringLiteral("findUsersModal"), QStringLiteral("find-users-open"));
        road.type(QStringLiteral("findUsersField"), QStringLiteral("alpen"));
        road.waitForWidget(QStringLiteral("user:alpen_dairy"));
        road.step(QStringLiteral("find-users"));

        road.click(QStringLiteral("chatbotRow"));
        road.waitForWidget(QStringLiteral("zentoChatPage"));
        road.step(QStringLiteral("assistant"));
    }

    // A reload of the list that fails (the workspace's Refresh answered 500, then the notice's
    // own retry answered 429) keeps the list on screen with the failure said above it, and goes
    // on working: a retry that succeeds takes the notice away and the conversation opens.
    void aFailedReloadSaysTheListIsFromBefore()
    {
        road::Road road;
        road.launch();
        road.signIn(QStringLiteral("anna"));
        road.openPage(QStringLiteral("messages"));
        road.waitForWidget(QStringLiteral("conversation:") + kMessagesSeller, 20000);
        const QString notice = QStringLiteral("Error loading data");
        const QString list = QStringLiteral("/api/messages/conversations");
        road.fault(list, QStringLiteral("GET"), 500);
        road.click(QStringLiteral("desktopRefresh"));
        road.waitForWidget(QStringLiteral("staleListNotice"), 20000);
        road.waitForText(notice);
        road.waitForWidget(QStringLiteral("conversation:") + kMessagesSeller);
        road.step(QStringLiteral("from-before-500"));
        road.fault(list, QStringLiteral("GET"), 429);
        // The retry's reload takes the notice away while it runs; its failure brings a new one.
        const QPointer<QWidget> first = road.find(QStringLiteral("staleListNotice"));
        road.click(QStringLiteral("staleListRetry"));
        road.waitUntil([&] { return !first && road.find(QStringLiteral("staleListNotice")); },
                       QStringLiteral("the notice of the failed retry"), 20000);
        road.waitForWidget(QStringLiteral("conversation:") + kMessagesSeller);
        road.step(QStringLiteral("from-before-429"));
        road.click(QStringLiteral("staleListRetry"));
        road.waitForGone(notice, 20000);
        road.click(QStringLiteral("conversation:") + kMessagesSeller);
        road.waitForWidget(QStringLiteral("chatModal"));
        road.step(QStringLiteral("conversation-after"));
    }

    // Two conversations open, the first in front: its attach sheet, closed, shows the first again.
    void attachSheetReturnsToItsConversation();

    // The text is stored when the file's upload then fails; the failure is said, the file stays
    // chosen, and sending again sends the file alone.
    void textWithAFileThatFailsOnce()
    {
        road::Road road;
        const QString pdf = road.home() + QStringLiteral("/price-list.pdf");
        {
            QFile f(pdf);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");
        }
        // The system's file dialog is not part of the program: it hands back this file.
        const engine::MethodChannel picker(QStringLiteral("granivo/file_selector"));
        picker.setMethodCallHandler([pdf](const QString&, const QVariant&) -> QCoro::Task<QVariant> { co_return pdf; });
        const auto unset = qScopeGuard([&picker] { picker.setMethodCallHandler({}); });
        QVERIFY(openSellerConversation(road));
        const QString text = QStringLiteral("Here is our price list for the season.");
        road.type(QStringLiteral("chatInput"), text);
        road.click(QStringLiteral("chatAttach"));
        road.waitForWidget(QStringLiteral("attachSheet"));
        road.step(QStringLiteral("attach"));
        road.click(QStringLiteral("PDF"));
        road.waitForText(QStringLiteral("price-list.pdf"));
        road.step(QStringLiteral("chosen"));

        road.fault(QStringLiteral("/api/messages/conversations/") + kMessagesSeller + QStringLiteral("/messages/file"),
                   QStringLiteral("POST"), 500);
        road.click(QStringLiteral("chatSend"));
        road.waitForBanner(QStringLiteral("Error sending message"));
        road.waitForText(text);
        road.step(QStringLiteral("file-failed"));
        QCOMPARE(storedMessages(road, text), 1);
        QCOMPARE(storedMessages(road, QStringLiteral("price-list.pdf"), QStringLiteral("pdf")), 0);
        // The file is a line of its own, not sent, with its retry; the strip is free.
        road.waitForText(QStringLiteral("Not sent"));
        road.waitForGone(QStringLiteral("Selected files (1/2):"));

        road.click(QStringLiteral("messageRetry"));
        road.waitUntil([&] { return storedMessages(road, QStringLiteral("price-list.pdf"), QStringLiteral("pdf")) == 1; },
                       QStringLiteral("the PDF stored on the server"));
        road.waitForGone(QStringLiteral("Not sent"));
        road.waitForGone(QStringLiteral("Sending..."));
        // The conversation shows the text once and the PDF under it.
        road.waitForText(QStringLiteral("Hofmann Hof"));
        road.waitForWidget(QStringLiteral("pdfMessage"));
        road.step(QStringLiteral("retried"));
        QCOMPARE(storedMessages(road, text), 1);
        QCOMPARE(storedMessages(road, QStringLiteral("price-list.pdf"), QStringLiteral("pdf")), 1);
    }
};

// Open only while in view: the chat of this conversation (its own first line shown).
QWidget* chatShowing(road::Road& road, const QString& line)
{
    for (QWidget* chat : road.window()->findChildren<QWidget*>(QStringLiteral("chatModal")))
        if (chat->isVisibleTo(road.window()))
            for (const QLabel* label : chat->findChildren<QLabel*>())
                if (label->isVisibleTo(road.window()) && label->text() == line)
                    return chat;
    return nullptr;
}

void TstRoadMessages::attachSheetReturnsToItsConversation()
{
    road::Road road;
    road.launch();
    // A second conversation, with another seller.
    const QString token = road.sandbox().login(QStringLiteral("anna"), road::Road::demoPassword(QStringLiteral("anna")));
    const QString other = QStringLiteral("Do you sell butter by the kilo?");
    QCOMPARE(road.sandbox()
                 .post("/api/messages/conversations/alpen_dairy/messages", QJsonObject{{"message_text", other}}, token)
                 .status,
             201);
    const QString mine = QStringLiteral("Hello, are the potatoes available in 25 kg sacks?");
    road.signIn(QStringLiteral("anna"));
    road.openPage(QStringLiteral("messages"));
    road.waitForWidget(QStringLiteral("conversation:") + kMessagesSeller, 20000);
    road.waitForWidget(QStringLiteral("conversation:alpen_dairy"));
    road.click(QStringLiteral("conversation:") + kMessagesSeller);
    road.waitUntil([&] { return chatShowing(road, mine); }, QStringLiteral("the seller's conversation"));
    road.click(QStringLiteral("conversation:alpen_dairy"));
    road.waitUntil([&] { return chatShowing(road, other); }, QStringLiteral("the dairy's conversation"));
    // The first again, from the list: its tab comes forward, no second one opens.
    road.click(QStringLiteral("conversation:") + kMessagesSeller);
    road.waitUntil([&] { return chatShowing(road, mine); }, QStringLiteral("the seller's conversation in front"));
    QCOMPARE(road.window()->findChildren<QWidget*>(QStringLiteral("chatModal")).size(), 2);
    road.step(QStringLiteral("two-conversations"));

    road.click([&]() -> QWidget* {
        QWidget* chat = chatShowing(road, mine);
        return chat ? chat->findChild<QWidget*>(QStringLiteral("chatAttach")) : nullptr;
    }, QStringLiteral("the attach button of the seller's conversation"));
    road.waitForWidget(QStringLiteral("attachSheet"));
    road.step(QStringLiteral("attach"));
    road.press(Qt::Key_Escape);
    road.waitForGone(QStringLiteral("attachSheet"));
    road.waitUntil([&] { return chatShowing(road, mine) && !chatShowing(road, other); },
                   QStringLiteral("the conversation the attach sheet was opened from"));
    road.step(QStringLiteral("back-to-its-conversation"));
}

QTEST_MAIN(TstRoadMessages)
#include "tst_road_messages.moc"
