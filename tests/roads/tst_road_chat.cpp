// Roads of writing: Enter sends in a conversation and asks the assistant (Shift+Enter breaks the
// line), a text sent again after the connection was cut shows once and is confirmed by the
// server, and a card number edited in the middle keeps its digits and its caret.
#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "roads/road_harness.h"

namespace {
const QString kSeller = QStringLiteral("hofmann_farm");

// How many of anna's stored messages have this text.
int storedCount(road::Road& road, const QString& content)
{
    int n = 0;
    for (const QJsonValue& m : road.serverState(QStringLiteral("anna")).value(QStringLiteral("messages")).toArray())
        if (m[QStringLiteral("content")].toString() == content && m[QStringLiteral("message_type")].toString() == QLatin1String("text"))
            ++n;
    return n;
}

// How many shown labels of the conversation read exactly this text (its bubbles).
int bubblesReading(road::Road& road, const QString& text)
{
    QWidget* chat = road.find(QStringLiteral("chatModal"));
    int n = 0;
    if (chat)
        for (QLabel* label : chat->findChildren<QLabel*>())
            n += label->isVisible() && road::textOf(label) == text ? 1 : 0;
    return n;
}

// What the conversation's input field holds.
QString inputText(road::Road& road)
{
    QWidget* field = road.find(QStringLiteral("chatInput"));
    return field && field->focusProxy() ? road::textOf(field->focusProxy()) : QStringLiteral("<no field>");
}

// Signed in as anna, her conversation with the seller open and loaded.
void openHofmannConversation(road::Road& road)
{
    road.launch();
    road.signIn(QStringLiteral("anna"));
    road.openPage(QStringLiteral("messages"));
    road.waitForWidget(QStringLiteral("conversation:") + kSeller, 20000);
    road.click(QStringLiteral("conversation:") + kSeller);
    road.waitForWidget(QStringLiteral("chatModal"));
    road.waitForText(QStringLiteral("Hello, are the potatoes available in 25 kg sacks?"));
}

// Keys into the field that has the focus, where its caret stands.
void typeHere(const QString& text)
{
    if (QWidget* focus = QApplication::focusWidget())
        QTest::keyClicks(focus, text);
    QTest::qWait(0);
}
} // namespace

class TstRoadChat : public QObject {
    Q_OBJECT
private slots:
    void enterSendsAndATextSentAgainAfterACutShowsOnce()
    {
        road::Road road;
        openHofmannConversation(road);

        // Shift+Enter breaks the line, Enter sends; the input grows with the lines and is one line
        // high again once the text is sent.
        const int oneLine = road.find(QStringLiteral("chatInput"))->height();
        road.type(QStringLiteral("chatInput"), QStringLiteral("Could you deliver 20 sacks"));
        road.press(Qt::Key_Return, Qt::ShiftModifier);
        typeHere(QStringLiteral("next Tuesday?"));
        road.waitUntil([&] { return road.find(QStringLiteral("chatInput"))->height() > oneLine; }, QStringLiteral("the input grown"));
        QCOMPARE(storedCount(road, QStringLiteral("Could you deliver 20 sacks")), 0);
        road.press(Qt::Key_Return);
        const QString twoLines = QStringLiteral("Could you deliver 20 sacks\nnext Tuesday?");
        road.waitUntil([&] { return storedCount(road, twoLines) == 1; }, QStringLiteral("the text sent with Enter"));
        road.waitForGone(QStringLiteral("Sending..."));
        road.waitUntil([&] { return bubblesReading(road, twoLines) == 1; }, QStringLiteral("its bubble"));
        road.waitUntil([&] { return road.find(QStringLiteral("chatInput"))->height() == oneLine; },
                       QStringLiteral("the input one line high again"));
        road.step(QStringLiteral("sent-with-enter"));

        // The connection drops before the reply: the line keeps its words, says it was not sent
        // and offers to send it again; the field is free.
        const QString text = QStringLiteral("Are the sacks on pallets?");
        const auto cut = road.sandbox().post("/__sandbox/faults",
                                             QJsonObject{{"route", QStringLiteral("/messages/conversations/") + kSeller + QStringLiteral("/messages")},
                                                         {"method", "POST"}, {"mode", "cut"}});
        QCOMPARE(cut.status, 200);
        road.type(QStringLiteral("chatInput"), text);
        road.press(Qt::Key_Return);
        road.waitForBanner(QStringLiteral("Error sending message"));
        road.waitForText(QStringLiteral("Not sent"));
        road.step(QStringLiteral("connection-cut"));
        QCOMPARE(storedCount(road, text), 0);
        road.waitUntil([&] { return bubblesReading(road, text) == 1; }, QStringLiteral("one waiting bubble"));
        QCOMPARE(inputText(road), QString());

        // Its retry sends it again: one bubble, confirmed, and the server holds it once.
        road.click(QStringLiteral("messageRetry"));
        road.waitUntil([&] { return storedCount(road, text) == 1; }, QStringLiteral("the text stored on the server"));
        road.waitForGone(QStringLiteral("Sending..."));
        road.waitUntil([&] { return bubblesReading(road, text) == 1; }, QStringLiteral("one bubble of the text"));
        road.step(QStringLiteral("sent-again"));
        QCOMPARE(storedCount(road, text), 1);
    }

    // Three lines typed back to back, each Enter while the one before is still on its way, while
    // the seller writes three: six bubbles, in the server's order, and the server holds each of
    // the three lines once.
    void linesTypedBackToBackWhileTheSellerWrites()
    {
        road::Road road;
        openHofmannConversation(road);
        const QStringList mine{QStringLiteral("Yes"), QStringLiteral("Tuesday works"), QStringLiteral("Ten sacks, please")};
        const QStringList theirs{QStringLiteral("Which day suits you?"), QStringLiteral("Noted for Tuesday"),
                                 QStringLiteral("Ten sacks it is")};
        for (int i = 0; i < 3; ++i) {
            if (i == 0)
                road.type(QStringLiteral("chatInput"), mine[i]);
            else
                typeHere(mine[i]);
            road.press(Qt::Key_Return);
            // The field is free at once, and the line is a bubble of its own.
            QCOMPARE(inputText(road), QString());
            QCOMPARE(bubblesReading(road, mine[i]), 1);
            QCOMPARE(road.sandbox().post("/__sandbox/messages",
                                         QJsonObject{{"from", kSeller}, {"to", "anna"}, {"content", theirs[i]}}).status, 200);
        }
        road.step(QStringLiteral("typed-back-to-back"));
        // The server's order of the six.
        const auto serverOrder = [&] {
            QStringList order;
            for (const QJsonValue& m : road.serverState(QStringLiteral("anna")).value(QStringLiteral("messages")).toArray()) {
                const QString content = m[QStringLiteral("content")].toString();
                if (mine.contains(content) || theirs.contains(content)) order << content;
            }
            return order;
        };
        // The bubbles' words from the top of the conversation down.
        const auto shownOrder = [&] {
            QWidget* chat = road.find(QStringLiteral("chatModal"));
            QList<QPair<int, QString>> shown;
            if (chat)
                for (QLabel* label : chat->findChildren<QLabel*>(QStringLiteral("messageText")))
                    if (label->isVisible() && (mine.contains(label->text()) || theirs.contains(label->text())))
                        shown.append({label->mapTo(chat, QPoint(0, 0)).y(), label->text()});
            std::sort(shown.begin(), shown.end());
            QStringList order;
            for (const auto& [y, text] : shown) order << text;
            return order;
        };
        road.waitUntil([&] { return serverOrder().size() == 6; }, QStringLiteral("six messages on the server"), 15000);
        road.waitForGone(QStringLiteral("Sending..."));
        road.waitUntil([&] { return shownOrder() == serverOrder(); }, QStringLiteral("six bubbles in the server's order"), 15000);
        road.step(QStringLiteral("six-bubbles"));
        QCOMPARE(shownOrder().size(), 6);
        for (const QString& line : mine)
            QCOMPARE(storedCount(road, line), 1);
        QVERIFY(road.visibleTexts().filter(QStringLiteral("Not sent")).isEmpty());
    }

    // The assistant opens as a sheet beside the sidebar, Enter asks, and the sandbox's stand-in
    // answers the question from the catalogue, its Markdown shown as text.
    void enterAsksTheAssistant()
    {
        road::Road road;
        road.launch();
        road.signIn(QStringLiteral("anna"));
        road.openPage(QStringLiteral("messages"));
        road.waitForWidget(QStringLiteral("chatbotRow"), 20000);
        road.click(QStringLiteral("chatbotRow"));
        road.waitForWidget(QStringLiteral("zentoChatPage"));
        QVERIFY(road.find(QStringLiteral("sidebar_orders")));
        // A line broken and taken back: the input grows and is one line high again.
        const auto inputHeight = [&] { return road.find(QStringLiteral("zentoInput"))->height(); };
        const int oneLine = inputHeight();
        road.type(QStringLiteral("zentoInput"), QStringLiteral("Which cheeses do you have?"));
        road.press(Qt::Key_Return, Qt::ShiftModifier);
        road.waitUntil([&] { return inputHeight() > oneLine; }, QStringLiteral("the input grown by a line"));
        road.press(Qt::Key_Backspace);
        road.waitUntil([&] { return inputHeight() == oneLine; }, QStringLiteral("the input one line high again"));
        road.press(Qt::Key_Return);
        road.waitUntil([&] { return inputHeight() == oneLine; }, QStringLiteral("the input one line high once sent"));
        road.waitUntil([&] { return road.isShown(QStringLiteral("Hi anna!")) || road.find(QStringLiteral("assistantBubble")); },
                       QStringLiteral("the assistant's answer"), 15000);
        const auto answer = [&] {
            QString all;
            for (QWidget* bubble : road.window()->window()->findChildren<QWidget*>(QStringLiteral("assistantBubble")))
                for (QLabel* label : bubble->findChildren<QLabel*>(QStringLiteral("bubbleText")))
                    all += road::textOf(label) + QLatin1Char('\n');
            return all;
        };
        road.waitUntil([&] { return answer().contains(QStringLiteral("Alpine Mountain Cheese")); },
                       QStringLiteral("the catalogue's cheeses in the answer"), 15000);
        road.step(QStringLiteral("assistant-answer"));
        QVERIFY2(answer().contains(QStringLiteral("Camembert")), qPrintable(answer()));
        QVERIFY2(!answer().contains(QStringLiteral("**")), qPrintable(answer()));
    }

    // In the add-card sheet: "12345678", then "9" and "0" typed after "12".
    void cardNumberEditedInTheMiddle()
    {
        road::Road road;
        road.launch();
        road.signIn(QStringLiteral("anna"));
        road.openPage(QStringLiteral("Account"));
        road.clickButton(QStringLiteral("Payment"));
        road.waitForWidget(QStringLiteral("paymentMethodsModal"));
        road.click(QStringLiteral("addMethodFooterButton"));
        road.waitForWidget(QStringLiteral("addPaymentMethodSheet"));
        road.type(QStringLiteral("Card Number"), QStringLiteral("12345678"));
        auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(field);
        QCOMPARE(field->text(), QStringLiteral("1234 5678"));
        road.press(Qt::Key_Home);
        road.press(Qt::Key_Right);
        road.press(Qt::Key_Right);
        typeHere(QStringLiteral("9"));
        QCOMPARE(field->text(), QStringLiteral("1293 4567 8"));
        QCOMPARE(field->cursorPosition(), 3);
        typeHere(QStringLiteral("0"));
        QCOMPARE(field->text(), QStringLiteral("1290 3456 78"));
        QCOMPARE(field->cursorPosition(), 4);
        road.step(QStringLiteral("card-number-edited"));
    }
};

QTEST_MAIN(TstRoadChat)
#include "tst_road_chat.moc"
