// The conversation sheet against a fake backend: what loading shows, sending texts and files
// with their pending entries, the file strip fed by a stub file selector, blocking and
// unblocking, and downloads into the downloads folder.

#include <QSignalSpy>
#include <QAccessible>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QImage>
#include <QLabel>
#include <QTest>

#include "support/settle.h"
#include "messaging/chat_modal.h"
#include "messaging/values/conversations_store.h"
#include "engine/method_channel.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_text_field.h"
#include "messaging_test_support.h"
#include "support/focus_ring.h"
#include "services/messaging_api.h"

using namespace msgtest;

namespace {
// The common start of the partner's routes; the tests append "/messages", "/messages/file" or
// "/messages/url" to it.
const QString kConvo = QStringLiteral("/messages/conversations/anna");

// A message as the server lists it, seen by "mia". The receiver follows from the sender: one from
// mia goes to anna, one from anybody else goes to mia. The time is fixed, so the rows read the
// same on every run.
QVariantMap msg(int id, const QString& sender, const QString& content, const QString& type = QStringLiteral("text")) {
    return obj({{"id", id}, {"sender_id", sender}, {"receiver_id", sender == "mia" ? "anna" : "mia"}, {"content", content},
                {"message_type", type}, {"created_at", "2025-01-01T10:00:00Z"}, {"current_user_id", "mia"}});
}
// A successful reply by default. Tests also pass "success": false among the pairs, which
// overwrites the entry, to get a 201 that refuses.
Reply ok(std::initializer_list<std::pair<QString, QVariant>> more = {}, int status = 200) {
    QVariantMap m{{QStringLiteral("success"), true}};
    for (const auto& [k, v] : more)
        m.insert(k, v);
    return Reply::json(status, m);
}

struct ChatFixture : Fixture {
    ChatFixture() {
        // Handlers are kept by channel name and outlive the temporary MethodChannel, so one set by
        // an earlier test would still answer. Both channels start empty here, and a test then sets
        // the one it needs.
        engine::MethodChannel(QStringLiteral("granivo/file_selector")).setMethodCallHandler({});
        engine::MethodChannel(QStringLiteral("granivo/url_launcher")).setMethodCallHandler({});
        signIn();
        api.server.on("GET", msgtest::api(kConvo + "/messages"), ok({{"data", QVariantList{msg(1, "anna", "Hello")}}}));
        api.server.on("GET", msgtest::api("/users/blocked/anna"), ok({{"is_blocked", false}}));
        api.server.on("GET", msgtest::api("/messages/conversations"), ok({{"data", QVariantList{}}}));
    }
    // Drops the selector's handler together with the queue of paths it holds.
    ~ChatFixture() { engine::MethodChannel(QStringLiteral("granivo/file_selector")).setMethodCallHandler({}); }
    ChatModalState* open(const QString& partner = QStringLiteral("anna"), const QString& image = {}) {
        auto* chat = place(new ChatModalState({partner, QStringLiteral("Anna Field"), false, image}));
        show();
        // The prefix is compared in lower case because one test opens "Group:9". Groups cause one
        // request and direct partners three; as the count starts with the fixture, open() has to
        // come before requests of the test's own.
        if (!QTest::qWaitFor([&] { return f_requests() >= (partner.toLower().startsWith("group:") ? 1 : 3) && !chat->isLoading; }, 5000))
            qWarning("chat did not finish loading");
        return chat;
    }
    int f_requests() const { return api.server.requestCount(); }
    // The file selector hands out these paths, one per pick.
    void pickerReturns(QStringList paths) {
        // The handler runs long after this function has returned and has to remember which paths
        // are used up, so the queue is shared by pointer. Once it is empty the handler answers
        // with a null QVariant, in other words no file was picked.
        auto queue = std::make_shared<QStringList>(std::move(paths));
        engine::MethodChannel(QStringLiteral("granivo/file_selector"))
            .setMethodCallHandler([queue](const QString&, const QVariant&) -> QCoro::Task<QVariant> {
                co_return queue->isEmpty() ? QVariant() : QVariant(queue->takeFirst());
            });
    }
    // Returns an empty path if the file cannot be opened. The QFile closes at the end of the
    // function, so the bytes are on disk before a caller hands the path to the selector.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return {};
        f.write(bytes);
        return path;
    }
};

// Each message's words; "*" marks a line being sent, "!" one not sent that waits for a retry.
QStringList chatTexts(const ChatModalState* chat) {
    QStringList out;
    // A line that failed still counts as pending, so pending is asked first: "Hello?" reads
    // "Hello?*" on its way, "Hello?!" after a failure and "Hello?" once confirmed. sendFailed
    // without pending leaves no mark.
    for (const auto& m : chat->messages())
        out << m.content + (m.pending ? (m.sendFailed ? "!" : "*") : "");
    return out;
}

// The message rows drawn, by the words of their bubbles, in order.
QList<QWidget*> rowWidgets(const ChatModalState* chat) {
    QList<QWidget*> out;
    QWidget* list = chat->messageList();
    if (!list || !list->layout()) return out;
    // What is returned is the layout's own widget, which is either the row itself or a wrapper
    // around it. Spacers have no widget and, like entries without a row inside, are passed over.
    // Tests compare these pointers to tell whether a row was kept or made anew.
    for (int i = 0; i < list->layout()->count(); ++i)
        if (QWidget* w = list->layout()->itemAt(i)->widget())
            if (w->objectName() == QLatin1String("messageRow") || w->findChild<QWidget*>(QStringLiteral("messageRow"))) out << w;
    return out;
}

// Ids run from 1 to n in list order, with odd ones from anna and even ones from mia, so both sides
// of the conversation are drawn.
QVariantList manyMessages(int n) {
    QVariantList out;
    for (int i = 1; i <= n; ++i)
        out << msg(i, i % 2 ? "anna" : "mia", QStringLiteral("Line %1").arg(i));
    return out;
}
}  // namespace

// Tests follow one pattern: register replies, open the screen, act, then check. A reply set with
// on() stands until the same route is set again, while enqueue() gives replies that are used once
// each, ahead of the standing one. Calls under await() have finished when the next line runs; what
// follows from clicks and keys may need the QTRY macros.
class TestChatModal : public QObject {
    Q_OBJECT

private slots:
    void loadingOutcomes_data() {
        QTest::addColumn<QString>("partner");
        QTest::addColumn<QVariantMap>("blockReply");
        QTest::addColumn<QVariantMap>("messagesReply");
        QTest::addColumn<int>("body");
        QTest::addColumn<bool>("input");
        // Expected requests for the block state, and for the conversation list too: a direct
        // partner asks for each once, a group for neither.
        QTest::addColumn<int>("blockRequests");
        const QVariantMap one = obj({{"success", true}, {"data", QVariantList{msg(1, "anna", "Hello")}}});
        const QVariantMap blocked = obj({{"success", true}, {"is_blocked", true}});
        // The block reply here has no "is_blocked" at all, which counts as not blocked.
        QTest::newRow("messages") << "anna" << obj({{"success", true}}) << one << int(ChatModalState::Body::Messages) << true << 1;
        QTest::newRow("blocked hides messages and input")
            << "anna" << blocked << one << int(ChatModalState::Body::Blocked) << false << 1;
        QTest::newRow("success false: the failure, no banner")
            << "anna" << obj({{"success", true}}) << obj({{"success", false}}) << int(ChatModalState::Body::Failed) << true << 1;
        QTest::newRow("empty data: empty")
            << "anna" << obj({{"success", true}}) << obj({{"success", true}, {"data", QVariantList{}}})
            << int(ChatModalState::Body::Empty) << true << 1;
        // A list of messages that is something else is a failure, never "no messages yet".
        QTest::newRow("data that is no list: the failure")
            << "anna" << obj({{"success", true}}) << obj({{"success", true}, {"data", obj({{"id", 1}})}})
            << int(ChatModalState::Body::Failed) << true << 1;
        // The block route would answer "blocked", yet the messages and the input show, because a
        // group key is recognised whatever its case and its block state is not asked for.
        QTest::newRow("group key in mixed case") << "Group:9" << blocked << one << int(ChatModalState::Body::Messages) << true << 0;
    }
    void loadingOutcomes() {
        QFETCH(QString, partner);
        QFETCH(QVariantMap, blockReply);
        QFETCH(QVariantMap, messagesReply);
        QFETCH(int, body);
        QFETCH(bool, input);
        QFETCH(int, blockRequests);
        ChatFixture f;
        // Routes are registered under the encoded segment, so that a key with a colon such as
        // "Group:9" matches the path the request carries.
        const QString key = messaging::segment(partner);
        f.api.server.on("GET", api("/messages/conversations/" + key + "/messages"), Reply::json(200, messagesReply));
        f.api.server.on("GET", api("/users/blocked/" + key), Reply::json(200, blockReply));
        auto* chat = f.open(partner);
        QTRY_COMPARE(int(chat->shownBody()), body);
        QCOMPARE(chat->inputRowShown(), input);
        QCOMPARE(f.count("GET", api("/users/blocked/" + key)), blockRequests);
        // The list is where the partner's picture is looked up, which a group does not need; hence
        // the same number as for the block state.
        QCOMPARE(f.count("GET", api("/messages/conversations")), blockRequests);
        // A failed load is told in the body of the screen, so even the rows that expect Failed
        // leave the banner empty.
        QCOMPARE(f.banner(), QString());
    }

    // "Open" on a PDF the desktop has no program for says so (the launcher answers that it
    // launched nothing).
    void pdfWithoutAViewerSaysSo() {
        ChatFixture f;
        QStringList asked;
        engine::MethodChannel(QStringLiteral("granivo/url_launcher"))
            .setMethodCallHandler([&asked](const QString& method, const QVariant&) -> QCoro::Task<QVariant> {
                asked << method;
                // Answers true to canLaunch and false to launch. The question beforehand passes,
                // so the banner can come only from the launch that did nothing.
                co_return QVariant(method == QLatin1String("canLaunch"));
            });
        ChatModalState* chat = f.open();
        await(chat->openPdf(QStringLiteral("https://files.granivo.example/delivery-note.pdf")));
        // The recorded order shows that the screen asked first and then did try to launch.
        QCOMPARE(asked, (QStringList{"canLaunch", "launch"}));
        QTRY_COMPARE(f.banner(), QStringLiteral("Could not open PDF"));
    }

    void partnerPictureComesFromTheList() {
        ChatFixture f;
        // "ben" stands first in the list, so a screen that took the first entry instead of
        // matching the conversation id would show the wrong picture.
        f.api.server.on("GET", api("/messages/conversations"),
                        ok({{"data", QVariantList{obj({{"conversation_id", "ben"}, {"profile_image", "/b.png"}}),
                                                  obj({{"conversation_id", "anna"}, {"profile_image", "/avatars/anna.png"}})}}}));
        auto* chat = f.open();
        // partnerImage is unset until the list's reply has been read, so value_or() stands in for
        // it while the macro waits.
        QTRY_COMPARE(chat->partnerImage.value_or(QString()), QStringLiteral("/avatars/anna.png"));
    }

    void sendButtonFollowsTheInput() {
        ChatFixture f;
        auto* chat = f.open();
        // The three checks run straight after each change, without a turn of the event loop: the
        // button has to follow the text at once, since a tap may come right behind the last key.
        QVERIFY(!chat->sendButton()->acceptsTap());
        chat->messageController()->setText(QStringLiteral("x"));
        QVERIFY(chat->sendButton()->acceptsTap());
        chat->messageController()->setText(QString());
        QVERIFY(!chat->sendButton()->acceptsTap());
    }

    void textIsConfirmedWithTheServerId() {
        ChatFixture f;
        f.api.server.on("POST", api(kConvo + "/messages"), ok({{"messageId", 77}}, 201));
        auto* chat = f.open();
        // The spaces around the words are there to be trimmed; both the bubble and the request
        // carry "Two crates".
        chat->messageController()->setText(QStringLiteral("  Two crates  "));
        await(chat->sendMessage());
        QCOMPARE(chatTexts(chat), (QStringList{"Hello", "Two crates"}));
        // On confirmation the pending entry takes the server's id. Later loads name the message by
        // that id, so an entry that kept another one could show up twice.
        QCOMPARE(chat->messages().last().id, 77);
        QCOMPARE(chat->messageController()->text(), QString());
        const auto post = f.requestsTo("POST", api(kConvo + "/messages"));
        QCOMPARE(post.size(), 1);
        // Compared byte for byte, so a further field in the request or another order of the keys
        // fails the test as well.
        QCOMPARE(post[0].body, QByteArray("{\"message_text\":\"Two crates\",\"message_type\":\"text\"}"));
        QVERIFY(!chat->isSending);
    }

    // A refused line and the files after it keep their words and their order, marked as not sent;
    // the field and the file strip are free for what comes next.
    void aRefusedLineStopsTheLinesAfterIt() {
        ChatFixture f;
        f.api.server.on("POST", api(kConvo + "/messages"), Reply::json(400, obj({{"success", false}})));
        // The selector gives out its paths in the order of the picks below: a.jpg for the picture,
        // b.pdf for the PDF file.
        f.pickerReturns({f.writeFile("a.jpg", "x"), f.writeFile("b.pdf", "%PDF")});
        auto* chat = f.open();
        await(chat->addImageToPreview());
        await(chat->addPdfToPreview());
        chat->messageController()->setText(QStringLiteral("See attached"));
        await(chat->sendMessage());
        QCOMPARE(chatTexts(chat), (QStringList{"Hello", "See attached!", "a.jpg!", "b.pdf!"}));
        // The text goes first, and its refusal ends the run: neither file is uploaded, although
        // both were chosen and both get a row.
        QCOMPARE(f.count("POST", api(kConvo + "/messages/file")), 0);
        QCOMPARE(f.banner(), QStringLiteral("Error sending message"));
        QCOMPARE(chat->messageController()->text(), QString());
        QVERIFY(chat->selectedFiles.isEmpty());
        // One retry button for each unsent line: the text and the two files.
        QCOMPARE(chat->findChildren<NuvexButton*>(QStringLiteral("messageRetry")).size(), 3);
    }

    // A text the server stored is not sent again when a file after it failed: the retry sends
    // only the file, and the conversation holds the text once.
    void textThenAFailedFileIsStoredOnce() {
        ChatFixture f;
        f.api.server.on("POST", api(kConvo + "/messages"), ok({{"messageId", 40}}, 201));
        // The queued 500 meets the first upload, and the standing 201 set two lines below meets
        // the retry. The text's route succeeds throughout, so the file alone is left waiting.
        f.api.server.enqueue("POST", api(kConvo + "/messages/file"), Reply::json(500, obj({{"success", false}})));
        f.api.server.enqueue("POST", api(kConvo + "/messages/url"), Reply::json(500, obj({{"success", false}})));
        f.api.server.on("POST", api(kConvo + "/messages/file"), ok({{"messageId", 41}, {"fileUrl", "uploads/chat/b.pdf"}}, 201));
        f.pickerReturns({f.writeFile("b.pdf", "%PDF")});
        auto* chat = f.open();
        await(chat->addPdfToPreview());
        chat->messageController()->setText(QStringLiteral("Invoice attached"));
        await(chat->sendMessage());
        QCOMPARE(f.banner(), QStringLiteral("Error sending message"));
        QCOMPARE(chat->messageController()->text(), QString());
        QVERIFY(chat->selectedFiles.isEmpty());
        QCOMPARE(chatTexts(chat), (QStringList{"Hello", "Invoice attached", "b.pdf!"}));
        // Only the file offers a retry, because the text before it already has its server id.
        QCOMPARE(chat->findChildren<NuvexButton*>(QStringLiteral("messageRetry")).size(), 1);
        await(chat->retrySend());
        // Still one request for the text after the retry. A second would store the same words
        // twice on the server.
        QCOMPARE(f.count("POST", api(kConvo + "/messages")), 1);
        QCOMPARE(chatTexts(chat), (QStringList{"Hello", "Invoice attached", "b.pdf"}));
        QVERIFY(chat->selectedFiles.isEmpty());
        QVERIFY(!chat->isSending);
    }

    // 201 with success false is a refusal: no entry stays "Sending…"; the line keeps its words,
    // marked as not sent.
    void textRefusedWithSuccessFalse() {
        ChatFixture f;
        // The status alone would pass for success. The body's "success": false decides, so the
        // line must end up as not sent and take no id.
        f.api.server.on("POST", api(kConvo + "/messages"), ok({{"success", false}, {"message", "Blocked"}}, 201));
        auto* chat = f.open();
        chat->messageController()->setText(QStringLiteral("Hello again"));
        await(chat->sendMessage());
        QCOMPARE(chatTexts(chat), (QStringList{"Hello", "Hello again!"}));
        QCOMPARE(chat->messageController()->text(), QString());
        QCOMPARE(f.banner(), QStringLiteral("Error sending message"));
        QVERIFY(!chat->isSending);
    }

    // A line the connection dropped says so in its own row, with its words and a retry.
    void textWithoutConnectionWaitsForARetry() {
        ChatFixture f;
        f.api.server.on("POST", api(kConvo + "/messages"), Reply::dropConnection());
        auto* chat = f.open();
        chat->messageController()->setText(QStringLiteral("Hello?"));
        await(chat->sendMessage());
        QCOMPARE(chatTexts(chat), (QStringList{"Hello", "Hello?!"}));
        QCOMPARE(f.banner(), QStringLiteral("Error sending message"));
        QCOMPARE(chat->messageController()->text(), QString());
        const QList<QWidget*> rows = rowWidgets(chat);
        // Two rows: the loaded "Hello" and the line that failed. rows[1] is the one checked below.
        QCOMPARE(rows.size(), 2);
        auto* note = rows[1]->findChild<QLabel*>(QStringLiteral("messageNotSent"));
        QVERIFY(note);
        // isVisibleTo() asks whether the label would show if the chat does, so the result does not
        // hang on the state of the window around it.
        QTRY_VERIFY(note->isVisibleTo(chat));
        QCOMPARE(note->text(), QStringLiteral("Not sent"));
        auto* retry = rows[1]->findChild<NuvexButton*>(QStringLiteral("messageRetry"));
        QVERIFY(retry && retry->acceptsTap());
        // The two notes exclude each other: a row that says "Not sent" may not say that it is
        // being sent as well.
        QVERIFY(!rows[1]->findChild<QLabel*>(QStringLiteral("messageSending")));
        // Pressed, it goes again and is confirmed in its row.
        f.api.server.on("POST", api(kConvo + "/messages"), ok({{"messageId", 9}}, 201));
        // A click on the button itself, not a call of retrySend(), so the wiring between the row
        // and the send is covered too. The route has been switched to success just before.
        QTest::mouseClick(retry, Qt::LeftButton, {}, retry->rect().center());
        QTRY_COMPARE(chatTexts(chat), (QStringList{"Hello", "Hello?"}));
        QTRY_VERIFY(!chat->findChild<NuvexButton*>(QStringLiteral("messageRetry")));
    }

    // A retry after a cut connection sends the waiting line again under its own key: one bubble,
    // confirmed by that request; a new text gets a key of its own.
    void textSentAgainAfterACutShowsOnce() {
        ChatFixture f;
        f.api.server.on("POST", api(kConvo + "/messages"), Reply::dropConnection());
        auto* chat = f.open();
        chat->messageController()->setText(QStringLiteral("Hello?"));
        await(chat->sendMessage());
        QCOMPARE(chatTexts(chat), (QStringList{"Hello", "Hello?!"}));
        // How many requests one press causes over a cut connection is up to the network layer, so
        // the number is read here instead of assumed.
        const int cut = f.count("POST", api(kConvo + "/messages"));
        // The queued replies come ahead of the standing cut: the first confirms the retry with id
        // 42, the second the new text with id 43.
        f.api.server.enqueue("POST", api(kConvo + "/messages"), ok({{"messageId", 42}}, 201));
        f.api.server.enqueue("POST", api(kConvo + "/messages"), ok({{"messageId", 43}}, 201));
        await(chat->retrySend());
        QCOMPARE(chatTexts(chat), (QStringList{"Hello", "Hello?"}));
        QCOMPARE(chat->messages().last().id, 42);
        QCOMPARE(chat->messageController()->text(), QString());
        // The same words as before, on purpose: the key has to belong to the entry and not to the
        // text, or the server would take this message for a repeat of the first.
        chat->messageController()->setText(QStringLiteral("Hello?"));
        await(chat->sendMessage());
        QCOMPARE(chatTexts(chat), (QStringList{"Hello", "Hello?", "Hello?"}));
        QCOMPARE(chat->messages().last().id, 43);
        // The network layer may try a cut request again by itself: every try of the first press
        // and the second press carry one key; the new text another.
        const auto sent = f.requestsTo("POST", api(kConvo + "/messages"));
        // With cut = 2, say, there are four requests: 0 and 1 from the first press, 2 from the
        // retry and 3 from the new text. The loop then compares 1 and 2 with 0, and sent[cut + 1]
        // is the new text with its other key.
        QCOMPARE(sent.size(), cut + 2);
        QVERIFY(!sent[0].header("Idempotency-Key").isEmpty());
        for (int i = 1; i <= cut; ++i)
            QCOMPARE(sent[i].header("Idempotency-Key"), sent[0].header("Idempotency-Key"));
        QVERIFY(sent[cut + 1].header("Idempotency-Key") != sent[0].header("Idempotency-Key"));
    }

    // Enter sends, Shift+Enter breaks the line.
    void enterSendsShiftEnterBreaksTheLine() {
        ChatFixture f;
        f.api.server.on("POST", api(kConvo + "/messages"), ok({{"messageId", 7}}, 201));
        auto* chat = f.open();
        // Keys have to go to the editor inside the field, which the field names as its focus
        // proxy.
        QWidget* editor = chat->inputField()->focusProxy();
        QVERIFY(editor);
        QTest::keyClicks(editor, "Two pallets");
        QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(editor, "on Friday");
        QCOMPARE(chat->messageController()->text(), QStringLiteral("Two pallets\non Friday"));
        // The break was taken as text: nothing has been sent so far, and the next Enter accounts
        // for the one request.
        QCOMPARE(f.count("POST", api(kConvo + "/messages")), 0);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(f.count("POST", api(kConvo + "/messages")), 1);
        QTRY_COMPARE(chatTexts(chat), (QStringList{"Hello", "Two pallets\non Friday"}));
        // The line break has to reach the server inside the text, not only show in the bubble.
        QCOMPARE(f.api.server.lastRequest().jsonObject().value(QStringLiteral("message_text")).toString(),
                 QStringLiteral("Two pallets\non Friday"));
    }

    // The send button reads as the action it is: named, as tall as the input row's controls, and
    // filled in a colour that stands out from the row around it (3:1, as a control must).
    void sendButtonLooksLikeItsAction() {
        ChatFixture f;
        auto* chat = f.open();
        auto* send = chat->findChild<NuvexButton*>(QStringLiteral("chatSend"));
        QVERIFY(send);
        QTRY_VERIFY(send->isVisible());
        QCOMPARE(send->accessibleName(), QStringLiteral("Send"));
        QVERIFY2(send->height() >= 40, qPrintable(QString::number(send->height())));
        QVERIFY2(send->width() >= send->height(), qPrintable(QString::number(send->width())));
        // The picture is taken of the parent row, because the colour around the button is painted
        // there. geometry() is given in the parent's coordinates, so it fits this picture without
        // any mapping.
        QWidget* row = send->parentWidget();
        const QImage image = row->grab().toImage();
        // Widget coordinates are logical, while QImage::pixel() counts device pixels; with a ratio
        // of 2 a point at x = 306 is read at 612. Without the factor the samples would miss the
        // button on a scaled display.
        const qreal dpr = image.devicePixelRatio();
        const QRect r = send->geometry();
        // The fill beside the label, and the row just outside the button.
        const QRgb fill = image.pixel((QPointF(r.left() + 6, r.center().y()) * dpr).toPoint());
        // A button that starts at x = 300 is sampled at 306 for its fill and at 297 for the row.
        // The std::max keeps the outer sample inside the picture when the button touches the row's
        // left edge.
        const QRgb around = image.pixel((QPointF(std::max(0, r.left() - 3), r.center().y()) * dpr).toPoint());
        QVERIFY2(focusring::contrast(fill, around) >= 3.0,
                 qPrintable(QStringLiteral("fill %1 on %2").arg(QColor(fill).name(), QColor(around).name())));
    }

    // However the input grew (lines broken by Shift+Enter, more of them than it shows, one long
    // line wrapping), it is one line high again once it is empty, whether sent or deleted.
    void inputShrinksBackWhenEmptied_data() {
        QTest::addColumn<int>("lines");   // broken with Shift+Enter; 0: one long line that wraps
        QTest::addColumn<bool>("sent");
        QTest::newRow("broken lines, sent") << 3 << true;
        QTest::newRow("broken lines, deleted") << 3 << false;
        QTest::newRow("more lines than it shows, sent") << 7 << true;
        QTest::newRow("wrapped line, sent") << 0 << true;
        QTest::newRow("wrapped line, deleted") << 0 << false;
    }
    void inputShrinksBackWhenEmptied() {
        QFETCH(int, lines);
        QFETCH(bool, sent);
        ChatFixture f;
        f.api.server.on("POST", api(kConvo + "/messages"), ok({{"messageId", 7}}, 201));
        auto* chat = f.open();
        NuvexTextField* input = chat->inputField();
        QWidget* editor = input->focusProxy();
        QVERIFY(editor);
        editor->setFocus();
        // Both heights are taken while the field is still empty, and the end of the test compares
        // with them. That way no pixel value has to be written down that would change with the
        // font or style.
        const int oneLine = input->height();
        const int rowHeight = input->parentWidget()->height();
        // Six repeats of 39 characters make one line of 234 without a break, long enough to wrap.
        // The loop below does nothing in this case, since lines is 0.
        if (lines == 0)
            QTest::keyClicks(editor, QStringLiteral("Two pallets of spelt on Friday morning ").repeated(6));
        // Each line ends with a break, so 3 leaves the cursor on an empty fourth line, and 7 goes
        // beyond the four lines the field shows.
        for (int i = 1; i <= lines; ++i) {
            QTest::keyClicks(editor, QStringLiteral("Pallet %1").arg(i));
            QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
        }
        // The field must have grown first; otherwise the comparison at the end would hold without
        // anything having shrunk. The row around it is checked as well, since it has a height of
        // its own to give back.
        QTRY_VERIFY(input->height() > oneLine);
        QTRY_VERIFY(input->parentWidget()->height() > rowHeight);
        if (sent) {
            QTest::keyClick(editor, Qt::Key_Return);
            QTRY_COMPARE(f.count("POST", api(kConvo + "/messages")), 1);
        } else {
            // Selecting all and deleting empties the field in one step and without a request, the
            // other way it can become empty.
            QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(editor, Qt::Key_Delete);
        }
        QTRY_COMPARE(chat->messageController()->text(), QString());
        QTRY_COMPARE(input->height(), oneLine);
        // The field may shrink while the row stays tall, so both have to return to where they
        // started.
        QTRY_COMPARE(input->parentWidget()->height(), rowHeight);
    }

    // Pictures and PDF files through the file selector: at most two, named after the last path
    // part, sent one after another and confirmed with the absolute address.
    void filesAreChosenAndSent() {
        ChatFixture f;
        // A real picture saved as PNG, in contrast to the other tests, whose few bytes only need a
        // file name.
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::green);
        const QString image = f.dir.filePath(QStringLiteral("crate-of-fresh-apples-2025.png"));
        QVERIFY(picture.save(image));
        const QString pdf = f.writeFile("invoice.pdf", "%PDF-1.4");
        // Three paths for three picks, but the strip holds two files: the third pick ends in the
        // banner and does not change the strip.
        f.pickerReturns({image, pdf, pdf});
        f.api.server.enqueue("POST", api(kConvo + "/messages/file"), ok({{"messageId", 10}, {"fileUrl", "uploads/chat/p.png"}}, 201));
        // The id comes as the number 11.0 and the address in full. The first reply has a whole
        // number and a relative path instead, so both forms of each field are read in one run.
        f.api.server.enqueue("POST", api(kConvo + "/messages/file"),
                             ok({{"messageId", 11.0}, {"fileUrl", "https://files.example.com/i.pdf"}}, 201));
        auto* chat = f.open();
        await(chat->addImageToPreview());
        await(chat->addPdfToPreview());
        await(chat->addPdfToPreview());
        QCOMPARE(f.banner(), QStringLiteral("Maximum 2 files allowed"));
        // The 30 characters of the picture's name are cut to the first 17 plus three dots, 20 in
        // all; "invoice.pdf" with its 11 stays whole. The cut is for the chip alone: the upload
        // and the message below carry the full name.
        QCOMPARE(chat->chipTexts(), (QStringList{"crate-of-fresh-ap...", "invoice.pdf"}));
        QCOMPARE(chat->fileStripTitle(), QStringLiteral("Selected files (2/2):"));
        // The field is empty, so it is the chosen files that make the button accept a tap.
        QVERIFY(chat->sendButton()->acceptsTap());
        await(chat->sendMessage());
        // With no text typed, no text message goes out; the files are sent by themselves.
        QCOMPARE(f.count("POST", api(kConvo + "/messages")), 0);
        const auto uploads = f.requestsTo("POST", api(kConvo + "/messages/file"));
        QCOMPARE(uploads.size(), 2);
        QVERIFY(uploads[0].body.contains("filename=\"crate-of-fresh-apples-2025.png\""));
        QVERIFY(uploads[1].body.contains("name=\"message_type\"\r\n\r\npdf"));
        QCOMPARE(chatTexts(chat), (QStringList{"Hello", "crate-of-fresh-apples-2025.png", "invoice.pdf"}));
        // The relative address is completed with the server's origin and a slash:
        // "uploads/chat/p.png" becomes origin + "/uploads/chat/p.png".
        QCOMPARE(chat->messages()[1].fileUrl, f.api.server.origin() + "/uploads/chat/p.png");
        QCOMPARE(chat->messages()[2].id, 11);
        // Once confirmed, the message refers to the server's copy and no longer to the file on
        // this computer.
        QVERIFY(chat->messages()[2].localFilePath.isEmpty());
        QVERIFY(chat->selectedFiles.isEmpty());
        QVERIFY(chat->chipTexts().isEmpty());
    }

    void uploadWithoutAddressIsNotSent() {
        ChatFixture f;
        f.pickerReturns({f.writeFile("b.pdf", "%PDF")});
        // A 201 with "success" and an id is not enough to confirm a file: without an address the
        // message could not be opened later, so the line counts as not sent.
        f.api.server.on("POST", api(kConvo + "/messages/file"), ok({{"messageId", 4}, {"fileUrl", ""}}, 201));
        auto* chat = f.open();
        await(chat->addPdfToPreview());
        await(chat->sendMessage());
        QCOMPARE(chatTexts(chat), (QStringList{"Hello", "b.pdf!"}));
        // The second step, which would post the address as a message, must not run either.
        QCOMPARE(f.count("POST", api(kConvo + "/messages/url")), 0);
        QCOMPARE(f.banner(), QStringLiteral("Error sending message"));
        QVERIFY(chat->selectedFiles.isEmpty());
    }

    void blockAndUnblock() {
        ChatFixture f;
        f.api.server.on("POST", api("/users/block"), ok({}, 201));
        f.api.server.on("DELETE", api("/users/unblock/anna"), ok());
        auto* chat = f.open();
        await(chat->blockUser());
        QVERIFY(chat->partnerBlocked);
        QCOMPARE(f.banner(), QStringLiteral("Anna Field has been blocked"));
        QCOMPARE(f.bannerType(), std::optional<NotificationType>(NotificationType::success));
        // The block is the latest request at this point. Read it before unblockUser() below, which
        // sends requests of its own.
        QCOMPARE(f.api.server.lastRequest().jsonObject().value(QStringLiteral("blocked_user_id")).toString(), QStringLiteral("anna"));
        QCOMPARE(chat->shownBody(), ChatModalState::Body::Blocked);
        // Counted after the block, so the comparison below covers only what the unblock causes:
        // exactly one new load, which brings the messages back.
        const int loads = f.count("GET", api(kConvo + "/messages"));
        await(chat->unblockUser());
        QVERIFY(!chat->partnerBlocked);
        QCOMPARE(f.banner(), QStringLiteral("Anna Field has been unblocked"));
        QTRY_COMPARE(f.count("GET", api(kConvo + "/messages")), loads + 1);
        QTRY_COMPARE(chat->shownBody(), ChatModalState::Body::Messages);
    }

    // A failed block reads as one sentence: the server's after the screen's words, else the
    // screen's own; never a status code.
    void blockFailureNamesTheError_data() {
        QTest::addColumn<int>("status");   // 0: the connection drops
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("banner");
        // The sentence used whenever the reply has no message of its own, with or without a body.
        // In that case the prefix "Error blocking user:" is left off too.
        const QString own = QStringLiteral("Could not block the user.");
        QTest::newRow("500 with server message") << 500 << QByteArray(R"({"success":false,"message":"Warehouse offline"})")
                                                 << "Error blocking user: Warehouse offline";
        QTest::newRow("500 without message") << 500 << QByteArray(R"({"success":false})") << own;
        QTest::newRow("500 without body") << 500 << QByteArray() << own;
        QTest::newRow("network failure") << 0 << QByteArray() << "Error blocking user: The Granivo server cannot be reached. Check your connection and try again.";
        // A status of 200 with "success": false is a failure like the 500s, and its message is
        // shown in the same way.
        QTest::newRow("refused with message") << 200 << QByteArray(R"({"success":false,"message":"Already blocked"})")
                                              << "Error blocking user: Already blocked";
    }
    void blockFailureNamesTheError() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, banner);
        ChatFixture f;
        // Status 0 is the table's sign for a dropped connection; no reply carries it. raw() sends
        // the bytes as they are, including an empty body that is not valid JSON.
        f.api.server.on("POST", api("/users/block"),
                        status == 0 ? Reply::dropConnection() : Reply::raw(status, body, "application/json"));
        auto* chat = f.open();
        await(chat->blockUser());
        QVERIFY(!chat->partnerBlocked);
        QCOMPARE(f.banner(), banner);
    }

    // The same for an unblock, with the list's own sentence when the server gave none.
    void unblockFailureNamesTheError_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("banner");
        QTest::newRow("500 with server message") << 500 << QByteArray(R"({"message":"Warehouse offline"})")
                                                 << "Error unblocking user: Warehouse offline";
        QTest::newRow("500 without body") << 500 << QByteArray() << "Failed to unblock user";
        QTest::newRow("network failure") << 0 << QByteArray() << "Error unblocking user: The Granivo server cannot be reached. Check your connection and try again.";
    }
    void unblockFailureNamesTheError() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, banner);
        ChatFixture f;
        f.api.server.on("POST", api("/users/block"), ok({}, 201));
        f.api.server.on("DELETE", api("/users/unblock/anna"),
                        status == 0 ? Reply::dropConnection() : Reply::raw(status, body, "application/json"));
        auto* chat = f.open();
        // The partner has to be blocked before an unblock can fail. This also leaves a success
        // banner behind, so the check at the end shows that the failure's banner took its place.
        await(chat->blockUser());
        QVERIFY(chat->partnerBlocked);
        await(chat->unblockUser());
        // After a failed unblock the screen still has to treat the partner as blocked, as the
        // server does.
        QVERIFY(chat->partnerBlocked);
        QCOMPARE(f.banner(), banner);
    }

    // A failed load says so where the messages would be, with a retry that loads them.
    void loadFailureTakesTheListsPlace_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("sentence");
        // The sentence every screen says for the failure's kind; the server's own where it sent one.
        QTest::newRow("500 with server message") << 500 << QByteArray(R"({"message":"Warehouse offline"})")
                                                 << "Warehouse offline.";
        QTest::newRow("500 without body") << 500 << QByteArray() << "The Granivo server ran into a problem. Please try again.";
        QTest::newRow("network failure") << 0 << QByteArray() << "The Granivo server cannot be reached. Check your connection and try again.";
    }
    void loadFailureTakesTheListsPlace() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, sentence);
        ChatFixture f;
        f.api.server.on("GET", api(kConvo + "/messages"),
                        status == 0 ? Reply::dropConnection() : Reply::raw(status, body, "application/json"));
        auto* chat = f.open();
        QTRY_COMPARE(chat->shownBody(), ChatModalState::Body::Failed);
        auto* title = chat->findChild<QLabel*>(QStringLiteral("loadFailureTitle"));
        auto* text = chat->findChild<QLabel*>(QStringLiteral("loadFailureText"));
        QVERIFY(title && text);
        QCOMPARE(title->text(), QStringLiteral("Failed to load messages"));
        // A hidden label counts as empty, so a sentence that is set but not shown fails the
        // comparison.
        QCOMPARE(text->isVisibleTo(chat) ? text->text() : QString(), sentence);
        // The new reply has to be in place before the click, because the retry starts its request
        // from the button.
        f.api.server.on("GET", api(kConvo + "/messages"), ok({{"data", QVariantList{msg(1, "anna", "Hello")}}}));
        auto* retry = chat->findChild<NuvexButton*>(QStringLiteral("loadFailureRetry"));
        QVERIFY(retry);
        QTest::mouseClick(retry, Qt::LeftButton, {}, retry->rect().center());
        QTRY_COMPARE(chat->shownBody(), ChatModalState::Body::Messages);
        QCOMPARE(chatTexts(chat), QStringList{"Hello"});
    }

    void downloadTriesTheTwinAndKeepsExistingFiles() {
        ChatFixture f;
        // The address as given answers 404 and its twin under /backend has the file, so a download
        // succeeds only by trying the second.
        f.api.server.on("GET", "/uploads/chat/r.pdf", Reply::raw(404, "no"));
        f.api.server.on("GET", "/backend/uploads/chat/r.pdf", Reply::raw(200, "%PDF-bytes", "application/pdf"));
        auto* chat = f.open();
        await(chat->downloadFile(QStringLiteral("uploads/chat/r.pdf"), QStringLiteral("r.pdf")));
        QCOMPARE(f.banner(), QStringLiteral("Downloaded to Downloads/r.pdf"));
        // A name with "../" in front is reduced to its last part, so the file cannot land outside
        // Downloads. r.pdf exists there from the first download, so this one becomes r_1.pdf and
        // the older file stays untouched.
        await(chat->downloadFile(QStringLiteral("/uploads/chat/r.pdf"), QStringLiteral("../r.pdf")));
        QCOMPARE(f.banner(), QStringLiteral("Downloaded to Downloads/r_1.pdf"));
        QFile saved(f.dir.filePath(QStringLiteral("Downloads/r_1.pdf")));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("%PDF-bytes"));
        // Now neither address gives the file: the first still answers 404 and the twin 403.
        f.api.server.on("GET", "/backend/uploads/chat/r.pdf", Reply::raw(403, "no"));
        await(chat->downloadFile(QStringLiteral("/uploads/chat/r.pdf"), QStringLiteral("r.pdf")));
        // One sentence, no status code.
        QCOMPARE(f.banner(), QStringLiteral("The file could not be downloaded."));
    }

    // A file is fetched from the backend's own origin only; one that a message places on another
    // host is never asked for (its server sees no request) and the download says it failed.
    void filesAreFetchedOnlyFromTheBackend_data() {
        QTest::addColumn<bool>("elsewhere");
        QTest::newRow("the backend's address in full") << false;
        QTest::newRow("another host") << true;
    }
    void filesAreFetchedOnlyFromTheBackend() {
        QFETCH(bool, elsewhere);
        ChatFixture f;
        // Both servers hold the file at the same path. If the other host were asked, the download
        // would succeed, so its failure can only come from the check of the address.
        FakeHttpServer other;
        for (FakeHttpServer* server : {&f.api.server, &other})
            server->on("GET", "/uploads/chat/r.pdf", Reply::raw(200, "%PDF-bytes", "application/pdf"));
        auto* chat = f.open();
        const QString origin = elsewhere ? other.origin() : f.api.server.origin();
        await(chat->downloadFile(origin + QStringLiteral("/uploads/chat/r.pdf"), QStringLiteral("r.pdf")));
        // The file staying away would not be enough: the request itself would already tell the
        // other host about the user, so it must not see even one.
        QCOMPARE(other.requestCount(), 0);
        QCOMPARE(QFile::exists(f.dir.filePath(QStringLiteral("Downloads/r.pdf"))), !elsewhere);
        QCOMPARE(f.banner(), elsewhere ? QStringLiteral("The file could not be downloaded.")
                                       : QStringLiteral("Downloaded to Downloads/r.pdf"));
    }

    // "Yes", Enter, "Tuesday works", Enter while the first is on its way: the field is empty after
    // each Enter, each line is its own bubble marked as sending, and the server gets them one
    // after the other, in order, once each.
    void linesTypedBackToBackGoOutInOrderOnce() {
        ChatFixture f;
        // A held reply lets the request arrive but keeps the answer back until releaseHeld(), so
        // the moment in which a line is on its way can be looked at for as long as needed.
        f.api.server.enqueue("POST", api(kConvo + "/messages"), ok({{"messageId", 50}}, 201).held());
        f.api.server.enqueue("POST", api(kConvo + "/messages"), ok({{"messageId", 51}}, 201).held());
        auto* chat = f.open();
        QWidget* editor = chat->inputField()->focusProxy();
        QVERIFY(editor);
        editor->setFocus();
        QTest::keyClicks(editor, "Yes");
        QTest::keyClick(editor, Qt::Key_Return);
        // Checked without waiting: the field has to be empty as soon as Enter is handled, or the
        // next keys would be added to "Yes".
        QCOMPARE(chat->messageController()->text(), QString());
        QCOMPARE(chatTexts(chat), (QStringList{"Hello", "Yes*"}));
        QTRY_COMPARE(f.api.server.heldCount(), 1);
        QTest::keyClicks(editor, "Tuesday works");
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(chat->messageController()->text(), QString());
        QCOMPARE(chatTexts(chat), (QStringList{"Hello", "Yes*", "Tuesday works*"}));
        const QList<QWidget*> rows = rowWidgets(chat);
        QCOMPARE(rows.size(), 3);
        for (int i : {1, 2})
            QVERIFY(rows[i]->findChild<QLabel*>(QStringLiteral("messageSending")));
        // The second waits for the first.
        QCOMPARE(f.count("POST", api(kConvo + "/messages")), 1);
        // Answering the first line lets the second go out, and that one is held in turn. The held
        // count is therefore 1 again while the requests have risen to 2.
        f.api.server.releaseHeld();
        QTRY_COMPARE(f.api.server.heldCount(), 1);
        QCOMPARE(f.count("POST", api(kConvo + "/messages")), 2);
        f.api.server.releaseHeld();
        QTRY_COMPARE(chatTexts(chat), (QStringList{"Hello", "Yes", "Tuesday works"}));
        QTRY_VERIFY(!chat->isSending);
        const auto sent = f.requestsTo("POST", api(kConvo + "/messages"));
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].jsonObject().value(QStringLiteral("message_text")).toString(), QStringLiteral("Yes"));
        QCOMPARE(sent[1].jsonObject().value(QStringLiteral("message_text")).toString(), QStringLiteral("Tuesday works"));
        // Two lines, two keys: with a shared one the server could take the second line for a
        // repeat of the first.
        QVERIFY(sent[0].header("Idempotency-Key") != sent[1].header("Idempotency-Key"));
        QCOMPARE(chat->messages()[1].id, 50);
        QCOMPARE(chat->messages()[2].id, 51);
        // Confirmed in place: the rows are those that showed the lines being sent.
        const QList<QWidget*> after = rowWidgets(chat);
        QCOMPARE(after.size(), 3);
        // The pointers are compared, not the words: the first row has to be the very widget that
        // was there before the sending ended.
        QCOMPARE(after[0], rows[0]);
        QVERIFY(!after[1]->findChild<QLabel*>(QStringLiteral("messageSending")));
    }

    // A poll's news adds the rows it names and leaves every other row the widget it was, with the
    // focus where it was; a message gone from the server takes only its own row.
    void newsTouchesOnlyTheRowsItNames() {
        ChatFixture f;
        // Together with the entry appended below, the server lists four messages with the ids 1 to
        // 4; the last is a PDF whose bubble takes the focus.
        QVariantList three{msg(1, "anna", "Hello"), msg(2, "mia", "Hi"), msg(3, "anna", "Two crates?")};
        three << obj({{"id", 4}, {"sender_id", "anna"}, {"content", "offer.pdf"}, {"message_type", "pdf"},
                      {"file_url", "/uploads/chat/offer.pdf"}, {"created_at", "2025-01-01T10:00:00Z"}, {"current_user_id", "mia"}});
        f.api.server.on("GET", api(kConvo + "/messages"), ok({{"data", three}}));
        auto* chat = f.open();
        QTRY_COMPARE(rowWidgets(chat).size(), 4);
        const QList<QWidget*> before = rowWidgets(chat);
        // A QPointer turns null when its widget is deleted, which tells a row that is gone from
        // one merely taken out of the layout.
        QList<QPointer<QWidget>> alive;
        for (QWidget* w : before) alive << w;
        auto* pdf = before[3]->findChild<QWidget*>(QStringLiteral("pdfMessage"));
        QVERIFY(pdf);
        // The bubble is made focusable for the test, so that setFocus() takes effect whatever its
        // own policy is.
        pdf->setFocusPolicy(Qt::StrongFocus);
        pdf->setFocus();
        QTRY_VERIFY(pdf->hasFocus());

        QVariantList next = three;
        // Removing index 1 takes out id 2, and id 5 joins at the end. The count stays at four, so
        // what matters is the shift: old rows 0, 2 and 3 become 0, 1 and 2, and the new row is the
        // fourth.
        next.removeAt(1);
        next << msg(5, "anna", "Friday then");
        // The list goes straight into the store, as a poll would deliver it, without a request.
        // The result has to be true, meaning that the store saw a change to pass on.
        QVERIFY(ConversationsStore::instance()->takeMessages(QStringLiteral("anna"), [&] {
            QList<messages::MessageRecord> list;
            for (const QVariant& v : next) list << *messages::MessageRecord::read(v);
            return list;
        }()));
        QTRY_COMPARE(rowWidgets(chat).size(), 4);
        // Rows are removed with a deferred delete, which waits for the event loop. Sending those
        // events now makes alive[1] null before it is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QList<QWidget*> after = rowWidgets(chat);
        QCOMPARE(after[0], before[0]);
        QCOMPARE(after[1], before[2]);
        QCOMPARE(after[2], before[3]);
        QVERIFY(!alive[1]);   // the removed message's row went
        QVERIFY(pdf->hasFocus());
        QCOMPARE(chatTexts(chat), (QStringList{"Hello", "Two crates?", "offer.pdf", "Friday then"}));
    }

    // A long conversation makes rows for its newest messages; older ones get theirs as the list
    // is scrolled to its top, and the message read stays where it was.
    void rowsAreMadeAsTheyComeIntoView() {
        ChatFixture f;
        f.api.server.on("GET", api(kConvo + "/messages"), ok({{"data", manyMessages(500)}}));
        auto* chat = f.open();
        QTRY_COMPARE(chat->shownBody(), ChatModalState::Body::Messages);
        QCOMPARE(chat->messages().size(), 500);
        // Making 500 rows at once would slow the opening down, so one page of the newest is built,
        // although all 500 messages are held.
        QCOMPARE(chat->madeRows(), ChatModalState::rowsPerPage);
        QCOMPARE(rowWidgets(chat).size(), ChatModalState::rowsPerPage);
        auto* area = chat->findChild<QScrollArea*>(QStringLiteral("chatMessages"));
        QVERIFY(area);
        QScrollBar* bar = area->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        const QList<QWidget*> first = rowWidgets(chat);
        // The oldest row made so far. Its place in the view is checked at the end: the older rows
        // go in above it, so the scroll position has to move down by their height to keep it
        // within 40 px of the top.
        QWidget* oldest = first.first();
        bar->setValue(0);
        QTRY_COMPARE(chat->madeRows(), 2 * ChatModalState::rowsPerPage);
        const QList<QWidget*> grown = rowWidgets(chat);
        // The second page goes in front, so the rows from index rowsPerPage on have to be the same
        // widgets in the same order as before.
        QCOMPARE(grown.mid(ChatModalState::rowsPerPage), first);
        // The row that was at the top is still at the top of the view.
        QTRY_VERIFY(qAbs(oldest->mapTo(area->viewport(), QPoint(0, 0)).y()) < 40);
    }

    // A reply of another shape is a failure: said above the messages from before, which stay,
    // with a retry that loads them again.
    void aReplyOfAnotherShapeKeepsTheMessages_data() {
        QTest::addColumn<QByteArray>("body");
        // Each of these replies has status 200, so only the shape of the body can show that the
        // load failed.
        QTest::newRow("success false") << QByteArray(R"({"success":false})");
        QTest::newRow("data no list") << QByteArray(R"({"success":true,"data":{"id":1}})");
        QTest::newRow("no data") << QByteArray(R"({"success":true})");
        QTest::newRow("no object") << QByteArray(R"([1,2])");
    }
    void aReplyOfAnotherShapeKeepsTheMessages() {
        QFETCH(QByteArray, body);
        ChatFixture f;
        auto* chat = f.open();
        QTRY_COMPARE(chatTexts(chat), QStringList{"Hello"});
        f.api.server.on("GET", api(kConvo + "/messages"), Reply::raw(200, body, "application/json"));
        // The first load has succeeded with the fixture's reply; this second one meets the changed
        // body.
        await(chat->loadMessages());
        // On a first load the same replies lead to Body::Failed. Here there are messages to keep,
        // so the body stays and the failure is told in a notice above it.
        QCOMPARE(chat->shownBody(), ChatModalState::Body::Messages);
        QCOMPARE(chatTexts(chat), QStringList{"Hello"});
        QCOMPARE(rowWidgets(chat).size(), 1);
        auto* title = chat->findChild<QLabel*>(QStringLiteral("staleListTitle"));
        QVERIFY(title);
        QTRY_VERIFY(title->isVisibleTo(chat));
        QCOMPARE(title->text(), QStringLiteral("Failed to load messages"));
        auto* retry = chat->findChild<NuvexButton*>(QStringLiteral("staleListRetry"));
        QVERIFY(retry);
        f.api.server.on("GET", api(kConvo + "/messages"),
                        ok({{"data", QVariantList{msg(1, "anna", "Hello"), msg(2, "anna", "Still there?")}}}));
        QTest::mouseClick(retry, Qt::LeftButton, {}, retry->rect().center());
        QTRY_COMPARE(chatTexts(chat), (QStringList{"Hello", "Still there?"}));
        // The notice goes with the load that succeeds, so it does not call a fresh list out of
        // date.
        QTRY_VERIFY(!chat->findChild<QWidget*>(QStringLiteral("staleListNotice")));
    }

    // A bubble reads as who wrote it, when, and what; a line being sent or not sent says so too.
    void bubblesNameTheirSenderAndTime() {
        ChatFixture f;
        // Two hours after the time msg() gives its messages. With the clock fixed, the time in the
        // row does not depend on the day the test runs.
        messages::setClockForTesting([] { return QDateTime(QDate(2025, 1, 1), QTime(12, 0), Qt::UTC); });
        f.api.server.on("POST", api(kConvo + "/messages"), Reply::dropConnection());
        auto* chat = f.open();
        chat->messageController()->setText(QStringLiteral("Two crates"));
        await(chat->sendMessage());
        QList<QWidget*> bubbles;
        // Bubbles are found by the end of their object name, so those of any kind of message are
        // taken in, in the order of the rows.
        for (QWidget* row : rowWidgets(chat))
            for (QWidget* b : row->findChildren<QWidget*>())
                if (b->objectName().endsWith(QLatin1String("Bubble"))) bubbles << b;
        QCOMPARE(bubbles.size(), 2);
        const QString time = chat->findChildren<QLabel*>(QStringLiteral("messageTime")).value(0)->text();
        QVERIFY(!time.isEmpty());
        QCOMPARE(bubbles[0]->accessibleName(), QStringLiteral("Message from Anna Field, %1: Hello").arg(time));
        // The second bubble's time is not compared, only what stands before and after it: the
        // sender "You", the words and the state.
        QVERIFY2(bubbles[1]->accessibleName().startsWith(QStringLiteral("Message from You, ")), qPrintable(bubbles[1]->accessibleName()));
        QVERIFY2(bubbles[1]->accessibleName().endsWith(QStringLiteral(": Two crates (Not sent)")), qPrintable(bubbles[1]->accessibleName()));
        // Reads what a screen reader would get: the role of a list item, and the same name as the
        // widget's accessible name.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(bubbles[0]);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::ListItem);
        QCOMPARE(a->text(QAccessible::Name), bubbles[0]->accessibleName());
    }

    void closedScreenIgnoresTheReply() {
        ChatFixture f;
        f.api.server.on("POST", api(kConvo + "/messages"), ok({{"messageId", 3}}, 201).held());
        auto* chat = f.open();
        chat->messageController()->setText(QStringLiteral("bye"));
        // Started without await(): the reply is held, so waiting for the end here would block the
        // test. The send stays suspended while the screen is deleted below.
        chat->sendMessage();
        // Three requests from opening the screen and the text as the fourth.
        QVERIFY(f.api.server.waitForRequests(4));
        QTRY_COMPARE(f.api.server.heldCount(), 1);
        // Placed after the opening requests have finished and before the screen goes, so it counts
        // only the held request, whether that is answered or aborted.
        QSignalSpy answered(&f.api.manager, &QNetworkAccessManager::finished);
        delete chat;
        f.api.server.releaseHeld();
        QTRY_VERIFY2(answered.count() >= 1, "the reply came in or was dropped");
        testfx::settle();   // whatever it set off has run
        // The rest of the send must neither touch the deleted screen nor report an error for it.
        QCOMPARE(f.banner(), QString());
    }
};

QTEST_MAIN(TestChatModal)
#include "tst_chat_modal.moc"
