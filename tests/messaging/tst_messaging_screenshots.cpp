// Pictures of the conversation list, a conversation and the assistant, light and dark.

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTest>

#include "support/settle.h"
#include "messaging/assistant_chat_page.h"
#include "messaging/chat_modal.h"
#include "messaging/values/conversations_store.h"
#include "messaging/messages_page.h"
#include "messaging/messages_ui.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_text_field.h"
#include "messaging_test_support.h"

using namespace msgtest;

namespace {
// Times are counted back from now, so a row shows the same age whenever the pictures are taken.
// For example, 60 * 26 minutes gives a moment 26 hours ago. The LL suffix makes the product in
// seconds 64 bits wide.
QString agoMinutes(int minutes) { return QDateTime::currentDateTimeUtc().addSecs(-60LL * minutes).toString(Qt::ISODateWithMs); }

// Encodes a 120 by 90 image of one colour in memory, ready to be a reply body. PNG is lossless, so
// a test can later compare a pixel with exactly the colour passed in.
QByteArray png(const QColor& color) {
    QImage image(120, 90, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Settles first, so that outstanding redraws are in the grab. mkpath also succeeds when the
// directory already exists. The macro has to be a string literal, because it is joined to "/" by
// the preprocessor's literal concatenation.
void save(Fixture& f, const QString& name) {
    testfx::settle();
    QDir().mkpath(GRANIVO_SCREENSHOT_DIR);
    QVERIFY(f.window->grab().toImage().save(QStringLiteral(GRANIVO_SCREENSHOT_DIR "/") + name));
}

// Sets the brightness of the app's own theme and the Qt palette together, so both kinds of colour
// match. Both are application-wide and outlast a test, so each test sets them for its own row
// before it builds a page.
void theme(bool dark) {
    const NuvexBrightness b = dark ? NuvexBrightness::Dark : NuvexBrightness::Light;
    NuvexTheme::setAppBrightness(b);
    QApplication::setPalette(NuvexTheme::palette(b));
}
}  // namespace

class TestMessagingScreenshots : public QObject {
    Q_OBJECT

private slots:
    // Each row runs the whole test function once, with a fresh fixture, and the flag also picks
    // the name of the saved picture.
    void conversationList_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void conversationList() {
        QFETCH(bool, dark);
        Fixture f;
        theme(dark);
        f.signIn();
        // The routes and the pinned entry are set up before the page exists, so its first load
        // already finds them.
        f.api.server.on("GET", "/avatars/anna.png", Reply::raw(200, png(QColor(0xE0, 0x8E, 0x45)), "image/png"));
        QVERIFY(await(f.prefs()->setStringList(messages::kPinnedKey, {"green_farm"})));
        // Each entry shows a different kind of row: the chatbot with no message, an unread one
        // with a picture, a pinned one from 26 hours ago, a group with a "group:" key, and one
        // twelve days old with a time but no last message.
        const QVariantList data{
            obj({{"conversation_id", "zento"}, {"is_chatbot", true}}),
            obj({{"conversation_id", "anna"}, {"other_user_username", "anna"}, {"other_user_name", "Anna Field"}, {"user_role", "seller"},
                 {"profile_image", f.api.server.origin() + "/avatars/anna.png"}, {"last_message", "The apples are ready for pick-up"},
                 {"last_message_sender", "anna"}, {"last_message_time", agoMinutes(4)}, {"has_unread", true}}),
            obj({{"conversation_id", "green_farm"}, {"other_user_username", "green_farm"}, {"other_user_name", "Green Farm"},
                 {"user_role", "buyer"}, {"last_message", "Thanks, see you Monday"}, {"last_message_time", agoMinutes(60 * 26)}}),
            obj({{"conversation_id", "group:3"}, {"is_group", true}, {"other_user_name", "Alpine Co-op"},
                 {"last_message", "Order approved"}, {"last_message_sender", "mia"}, {"last_message_time", agoMinutes(90)}}),
            obj({{"conversation_id", "dora"}, {"other_user_username", "dora"}, {"other_user_name", "dora"}, {"user_role", "driver"},
                 {"last_message_time", agoMinutes(60 * 24 * 12)}}),
        };
        f.api.server.on("GET", api("/messages/conversations"), Reply::json(200, obj({{"success", true}, {"data", data}})));
        auto* page = f.place(new ChatOverviewPageState({dark}));
        f.show();
        QTRY_VERIFY(!page->isLoading);
        // One row for each of the five entries in the reply, the chatbot included.
        QCOMPARE(page->rows().size(), 5);
        // Anna's picture is on her row when the list is taken, not its empty circle while loading.
        // Looked up afresh each time: a second answer of the list draws its rows again.
        const auto annaPicture = [page]() -> messages_ui::CandidateImage* {
            // Anna's is the one entry with a picture, so exactly one image is expected. Any other
            // count, as may occur in the middle of a redraw, gives null and the waiting check
            // simply tries again.
            const auto pictures = page->findChildren<messages_ui::CandidateImage*>();
            return pictures.size() == 1 ? pictures.first() : nullptr;
        };
        QTRY_VERIFY(annaPicture() && annaPicture()->state() == messages_ui::CandidateImage::State::Shown);
        // The served picture has a single colour, so scaling does not change what this pixel
        // should be.
        QCOMPARE(annaPicture()->image().pixelColor(20, 20), QColor(0xE0, 0x8E, 0x45));
        save(f, dark ? QStringLiteral("messages_list_dark.png") : QStringLiteral("messages_list_light.png"));
    }

    void conversation_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void conversation() {
        QFETCH(bool, dark);
        Fixture f;
        theme(dark);
        f.signIn();
        f.api.server.on("GET", "/uploads/chat/crate.png", Reply::raw(200, png(QColor(0x6B, 0xA3, 0x4A)), "image/png"));
        // Builds one message as the server would send it. The current user is mia, so lines from
        // her are her own and lines from anna are the partner's. Any type but "text" gets the
        // crate picture's address, the pdf entry included.
        auto m = [](int id, const QString& from, const QString& content, const QString& type, int minutes) {
            return obj({{"id", id}, {"sender_id", from}, {"content", content}, {"message_type", type}, {"created_at", agoMinutes(minutes)},
                        {"current_user_id", "mia"}, {"file_url", type == "text" ? QVariant() : QVariant("/uploads/chat/crate.png")}});
        };
        // Listed oldest first, from 180 down to 58 minutes ago.
        const QVariantList data{m(1, "anna", "Good morning! Do you still need 40 crates of Gala apples?", "text", 180),
                                m(2, "mia", "Yes please, delivered on Monday if possible.", "text", 170),
                                m(3, "anna", "Fresh from today", "image", 60), m(4, "anna", "price-list-2025.pdf", "pdf", 58)};
        f.api.server.on("GET", api("/messages/conversations/anna/messages"), Reply::json(200, obj({{"success", true}, {"data", data}})));
        f.api.server.on("GET", api("/users/blocked/anna"), Reply::json(200, obj({{"success", true}, {"is_blocked", false}})));
        f.api.server.on("GET", api("/messages/conversations"), Reply::json(200, obj({{"success", true}, {"data", QVariantList{}}})));
        f.show();
        ChatModal::show(f.root, {QStringLiteral("anna"), QStringLiteral("Anna Field"), dark, {}});
        ChatModalState* chat = nullptr;
        // The modal's state is looked up in the window's object tree, and the lookup is repeated
        // until the modal has been built.
        QTRY_VERIFY((chat = f.window->findChild<ChatModalState*>()) != nullptr);
        // Waits for the loading flag to drop and also for at least four requests to have reached
        // the fake server, so the picture is not taken while the first answers are still being
        // fetched.
        QTRY_VERIFY(!chat->isLoading && f.api.server.requestCount() >= 4);
        // The record is read from a map like a server reply, then given a request key and put into
        // the store by hand. The conversation therefore shows an outgoing line without a send,
        // which could finish before the picture is taken.
        messages::MessageRecord pending = *messages::MessageRecord::read(QVariantMap{
            {"id", 5}, {"sender_id", "mia"}, {"content", "Perfect, I will confirm the order."}, {"message_type", "text"},
            {"current_user_id", "mia"}});
        pending.requestKey = QStringLiteral("screenshot-line");
        ConversationsStore::instance()->addOutgoing(QStringLiteral("anna"), pending);
        chat->selectedFiles.append({"/tmp/delivery-note.pdf", "delivery-note.pdf", "pdf"});
        // A throwaway entry. Appending to the list does not redraw the chat, but removing an entry
        // through the chat's own method does. Removing index 1 leaves the delivery note at index
        // 0.
        chat->selectedFiles.append({"/tmp/x", "x", "pdf"});
        chat->removeFileFromPreview(1);   // redraws with the pending entry and one chosen file
        chat->scrollToBottom();
        // This text is set but not sent, so the picture also holds a draft beside the chosen file.
        chat->messageController()->setText(QStringLiteral("See the note"));
        testfx::settle();   // the redraw and the scroll to the end (animations run at once here)
        save(f, dark ? QStringLiteral("messages_conversation_dark.png") : QStringLiteral("messages_conversation_light.png"));
    }

    void assistant_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void assistant() {
        QFETCH(bool, dark);
        Fixture f;
        theme(dark);
        // The assistant's backend answers with status 500, so the picture shows how the page looks
        // after a failed request.
        f.api.server.on("POST", api("/chat/zento"), Reply::json(500, obj({})));
        auto* page = f.place(new ZentoChatPageState({dark}));
        f.show();
        // The page puts up a first message without being asked; the question is sent after that,
        // so the order in the picture is fixed.
        QTRY_VERIFY(!page->messages.isEmpty());
        page->messageController()->setText(QStringLiteral("How do I pay for my order?"));
        await(page->sendMessage());
        // The second question stays in the field unsent, so the picture has both a finished
        // exchange and a filled input.
        page->messageController()->setText(QStringLiteral("And the credit limit?"));
        save(f, dark ? QStringLiteral("messages_assistant_dark.png") : QStringLiteral("messages_assistant_light.png"));
    }
};

QTEST_MAIN(TestMessagingScreenshots)
#include "tst_messaging_screenshots.moc"
