// The assistant chat against a fake backend: the stored conversation, answers from the backend
// or from the local rules, clearing, and the page's width.

#include <QSignalSpy>
#include <QJsonDocument>
#include <QLabel>
#include <QTest>

#include "support/settle.h"
#include "services/account_scope.h"
#include "messaging/assistant_chat_page.h"
#include "messaging/values/assistant_answers.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_text_field.h"
#include "messaging_test_support.h"

using namespace msgtest;

namespace {
const QString kZento = QStringLiteral("/chat/zento");
const QString kGreeting = QStringLiteral("Hey! I'm Zento, your AI assistant. How can I help you today?");
// The page works for the account signed in; each account keeps its own conversation.
const QString kHistory = QStringLiteral("zento_chat_history_ada");

// A missing key and text that is no JSON both come back as an empty list, so a test that must know
// whether anything was stored asks containsKey() as well.
QVariantList stored(Fixture& f) {
    const auto text = f.prefs()->getString(kHistory);
    return text ? QJsonDocument::fromJson(text->toUtf8()).toVariant().toList() : QVariantList{};
}
QStringList contents(const QVariantList& list) {
    QStringList out;
    for (const auto& v : list)
        out << v.toMap().value(QStringLiteral("content")).toString();
    return out;
}
// Same shape as the overload for stored entries, so what is shown and what is saved can be
// compared directly.
QStringList contents(const ZentoChatPageState* page) {
    QStringList out;
    for (const auto& m : page->messages)
        out << m.content;
    return out;
}
// The conversation arrives after the constructor returns, hence the wait for a first message. A
// timeout only warns and still returns the page, leaving the test's own checks to fail.
ZentoChatPageState* openPage(Fixture& f) {
    auto* page = f.place(new ZentoChatPageState({false}));
    if (!QTest::qWaitFor([page] { return !page->messages.isEmpty(); }, 5000)) qWarning("no conversation shown");
    return page;
}
// Returns once the whole exchange is over, question and answer included. Tests that hold the reply
// back cannot use it: the await would not end before the release, so they call sendMessage()
// themselves.
void ask(ZentoChatPageState* page, const QString& text) {
    page->messageController()->setText(text);
    await(page->sendMessage());
}
}  // namespace

// Tests set up the stored history and the backend's reply first, then open the page, because it
// reads its history on opening. Message counts include the welcome: after one question there are 3
// entries, with the welcome at index 0, the question at 1 and the answer at 2.
class TestAssistantPage : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test and every data row, so the account is set before a page opens.
    void init() { AccountScope::setCurrent(QStringLiteral("Ada")); }
    // Runs after a failed test too, so an account switched halfway through does not reach the next
    // one.
    void cleanup() { AccountScope::resetForTesting(); }

    void firstQuestionIsStoredAfterTheWelcome() {
        Fixture f;
        // The 500 makes the page answer from its local rules, which is where the late fee text
        // comes from.
        f.api.server.on("POST", api(kZento), Reply::json(500, obj({})));
        auto* page = openPage(f);
        QCOMPARE(contents(page), QStringList{kGreeting});
        // Showing the welcome writes nothing; the key first appears once a question is asked.
        QVERIFY(!f.prefs()->containsKey(kHistory));
        ask(page, QStringLiteral("  What is the late fee?  "));
        QCOMPARE(page->messages.size(), 3);
        QCOMPARE(page->messages[1].role, QStringLiteral("user"));
        QCOMPARE(page->messages[1].content, QStringLiteral("What is the late fee?"));
        QVERIFY(page->messages[2].content.startsWith("**The 15% Late Fee Policy:**"));
        QCOMPARE(contents(stored(f)), contents(page));
        // The first question goes out with the welcome and itself as history.
        QCOMPARE(f.api.server.lastRequest().jsonObject().value(QStringLiteral("history")).toList().size(), 2);
        QVERIFY(!page->isLoading && !page->isTyping);
    }

    void answers_data() {
        QTest::addColumn<int>("kind");   // status; -1 = no connection
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("answer");
        const QString local = QStringLiteral("Hello! How can I assist you with your business needs today?");
        QTest::newRow("backend answer") << 200 << QByteArray("{\"response\":\"Fine, **thanks**.\"}") << "Fine, **thanks**.";
        // A null response still counts as an answer from the backend and gets its own text; the
        // failures below fall back to the local greeting rule for "hello".
        QTest::newRow("null response") << 200 << QByteArray("{\"response\":null}") << "I couldn't generate a response.";
        QTest::newRow("server error") << 500 << QByteArray("{}") << local;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << local;
        QTest::newRow("no connection") << -1 << QByteArray() << local;
    }
    void answers() {
        QFETCH(int, kind);
        QFETCH(QByteArray, body);
        QFETCH(QString, answer);
        Fixture f;
        if (kind < 0)
            ApiService::setBaseUrlForTesting(FakeHttpServer::closedOrigin() + QStringLiteral("/api"));
        else
            f.api.server.on("POST", api(kZento), Reply::raw(kind, body, "application/json"));
        auto* page = openPage(f);
        ask(page, QStringLiteral("hello"));
        QCOMPARE(page->messages.last().content, answer);
        // Falling back to the local rules is silent: no row may raise a banner.
        QCOMPARE(f.banner(), QString());
    }

    // The answer's Markdown is shown as formatted text that links nowhere; what it says stays.
    void markdownAsText_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("rich");
        QTest::newRow("bold") << "Fine, **thanks**." << "Fine, <b>thanks</b>.";
        QTest::newRow("italic") << "an *important* _note_" << "an <i>important</i> <i>note</i>";
        QTest::newRow("code") << "pay with `net 30`" << "pay with <code>net 30</code>";
        QTest::newRow("heading") << "## Late fees" << "<b>Late fees</b>";
        QTest::newRow("bullets") << "- one\n* two" << "&nbsp;&nbsp;• one<br>&nbsp;&nbsp;• two";
        // Both number styles come out alike: "2)" is rewritten as "2.".
        QTest::newRow("numbered") << "1. first\n2) second" << "&nbsp;&nbsp;1. first<br>&nbsp;&nbsp;2. second";
        QTest::newRow("a link keeps its words only") << "see [the terms](https://elsewhere.example/x)" << "see the terms";
        // Markup in the answer is escaped, so the tags in the result are those made from Markdown.
        QTest::newRow("html is text") << "<a href='x'>y</a> & <b>" << "&lt;a href='x'&gt;y&lt;/a&gt; &amp; &lt;b&gt;";
        // An underscore inside a word is no emphasis, unlike the pair around _note_ above.
        QTest::newRow("names with underscores") << "snake_case_name" << "snake_case_name";
        QTest::newRow("a star alone") << "5 * 3 = 15" << "5 * 3 = 15";
    }
    void markdownAsText() {
        QFETCH(QString, markdown);
        QTEST(assistant::markdownToRichText(markdown), "rich");
    }

    void answerBubbleShowsFormattedText() {
        Fixture f;
        f.api.server.on("POST", api(kZento),
                        Reply::raw(200, QByteArray("{\"response\":\"Fine, **thanks**. See [the terms](https://elsewhere.example).\"}"),
                                   "application/json"));
        auto* page = openPage(f);
        ask(page, QStringLiteral("hello"));
        // The bubbles are waited for apart from the messages. With three of them, last() is the
        // answer and size() - 2 gives index 1, the question.
        QTRY_VERIFY(page->bubbles().size() >= 3);
        auto* text = page->bubbles().last()->findChild<QLabel*>(QStringLiteral("bubbleText"));
        QVERIFY(text);
        QCOMPARE(text->textFormat(), Qt::RichText);
        QVERIFY(!text->openExternalLinks());
        QVERIFY(text->text().contains(QStringLiteral("<b>thanks</b>")));
        QVERIFY(!text->text().contains(QStringLiteral("**")));
        // The address must be gone from the whole rich text, not merely hidden in an href.
        QVERIFY(!text->text().contains(QStringLiteral("elsewhere")));
        // The question is shown as typed.
        auto* question = page->bubbles()[page->bubbles().size() - 2]->findChild<QLabel*>(QStringLiteral("bubbleText"));
        QCOMPARE(question->textFormat(), Qt::PlainText);
    }

    // Enter asks, Shift+Enter breaks the line.
    void enterAsksShiftEnterBreaksTheLine() {
        Fixture f;
        f.api.server.on("POST", api(kZento), Reply::raw(200, QByteArray("{\"response\":\"Yes.\"}"), "application/json"));
        auto* page = openPage(f);
        // The field hands its focus to an inner editor, and that is the widget the keys must go
        // to.
        QWidget* editor = page->inputField()->focusProxy();
        QVERIFY(editor);
        QTest::keyClicks(editor, "Which cheeses");
        QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(editor, "do you have?");
        QCOMPARE(page->messageController()->text(), QStringLiteral("Which cheeses\ndo you have?"));
        QCOMPARE(f.api.server.requestCount(), 0);
        QTest::keyClick(editor, Qt::Key_Return);
        // The key press leaves no task to await, so the exchange is polled for.
        QTRY_COMPARE(page->messages.size(), 3);
        QCOMPARE(page->messages[1].content, QStringLiteral("Which cheeses\ndo you have?"));
        QCOMPARE(page->messages[2].content, QStringLiteral("Yes."));
    }

    void blankQuestionSendsNothing() {
        Fixture f;
        auto* page = openPage(f);
        page->messageController()->setText(QStringLiteral("   \n "));
        QVERIFY(!page->hasText);
        QVERIFY(!page->sendButton()->acceptsTap());
        // Calling sendMessage() directly goes past the disabled button and shows that it checks
        // for blank text itself.
        await(page->sendMessage());
        QCOMPARE(page->messages.size(), 1);
        QCOMPARE(f.api.server.requestCount(), 0);
        page->messageController()->setText(QStringLiteral(" a "));
        QVERIFY(page->sendButton()->acceptsTap());
    }

    void unreadableHistoryIsReplacedByTheNextSave() {
        Fixture f;
        QVERIFY(await(f.prefs()->setString(kHistory, QStringLiteral("{not a list"))));
        f.api.server.on("POST", api(kZento), Reply::json(200, obj({{"response", "ok"}})));
        auto* page = openPage(f);
        QCOMPARE(contents(page), QStringList{kGreeting});
        // Opening the page leaves the unreadable text in place; only the save that follows a
        // question overwrites it.
        QCOMPARE(*f.prefs()->getString(kHistory), QStringLiteral("{not a list"));
        ask(page, QStringLiteral("q"));
        QCOMPARE(contents(stored(f)), (QStringList{kGreeting, "q", "ok"}));
    }

    void closingWhileWaitingKeepsTheQuestion() {
        Fixture f;
        f.api.server.on("POST", api(kZento), Reply::json(200, obj({{"response", "late"}})).held());
        auto* page = openPage(f);
        page->messageController()->setText(QStringLiteral("anyone?"));
        // The task is dropped on purpose. The coroutine runs at once up to its first wait, so the
        // flags can be checked on the next line.
        page->sendMessage();
        QVERIFY(page->isLoading && page->isTyping);
        // isVisibleTo() answers for a page that is not on screen, which matters here because the
        // window is never shown.
        QVERIFY(!page->sendButton()->isVisibleTo(page));
        // The request must have reached the server before the page goes, or there would be no
        // reply to release.
        QTRY_COMPARE(f.api.server.heldCount(), 1);
        // Set up before the page is deleted, so a finish caused by the deletion itself is counted
        // too.
        QSignalSpy answered(&f.api.manager, &QNetworkAccessManager::finished);
        delete page;
        f.api.server.releaseHeld();
        QTRY_VERIFY2(answered.count() >= 1, "the reply came in or was dropped");
        testfx::settle();   // whatever it set off has run
        // The question was saved before the answer came, and the late answer added nothing.
        QCOMPARE(contents(stored(f)), (QStringList{kGreeting, "anyone?"}));
        // The next visit ends with the question.
        auto* again = openPage(f);
        QCOMPARE(contents(again), (QStringList{kGreeting, "anyone?"}));
    }

    void clearingStartsAgain() {
        Fixture f;
        f.api.server.on("POST", api(kZento), Reply::json(200, obj({{"response", "ok"}})));
        auto* page = openPage(f);
        f.show();
        ask(page, QStringLiteral("q"));
        page->confirmClearChat();
        NuvexButton* confirm = nullptr;
        // The assignment sits inside the polled condition, so the lookup repeats until the button
        // exists.
        QTRY_VERIFY((confirm = f.window->findChild<NuvexButton*>(QStringLiteral("clearConfirm"))) != nullptr);
        confirm->params().onPressed();
        QTRY_COMPARE(contents(page), QStringList{kGreeting});
        // Clearing removes the key instead of saving a list with only the welcome, the same state
        // as before a first question.
        QVERIFY(!f.prefs()->containsKey(kHistory));
    }

    void eachAccountReadsOnlyItsOwnConversation() {
        Fixture f;
        // Two histories that Ada must not see: one of another account, and one under the key
        // without a name.
        QVERIFY(await(f.prefs()->setString(QStringLiteral("zento_chat_history_carla"),
                                           QStringLiteral("[{\"role\":\"user\",\"content\":\"carla asks\",\"timestamp\":\"\"}]"))));
        QVERIFY(await(f.prefs()->setString(QStringLiteral("zento_chat_history"),
                                           QStringLiteral("[{\"role\":\"user\",\"content\":\"nobody's\",\"timestamp\":\"\"}]"))));
        auto* page = openPage(f);
        QCOMPARE(contents(page), QStringList{kGreeting});
        // Each page is deleted before the account changes, so it serves a single account for its
        // whole life.
        delete page;
        AccountScope::setCurrent(QStringLiteral("carla"));
        auto* other = openPage(f);
        QCOMPARE(contents(other), QStringList{QStringLiteral("carla asks")});
        delete other;
        // Signed out, the page shows the welcome and stores nothing.
        AccountScope::setCurrent(QString());
        f.api.server.on("POST", api(kZento), Reply::json(200, obj({{"response", "ok"}})));
        auto* anonymous = openPage(f);
        ask(anonymous, QStringLiteral("q"));
        // The signed-out page does not pick up the history under the nameless key either: it
        // starts from the welcome.
        QCOMPARE(contents(anonymous), (QStringList{kGreeting, "q", "ok"}));
        QVERIFY(!f.prefs()->containsKey(kHistory));
        QCOMPARE(contents(stored(f)), QStringList());
    }

    void theLatestEntriesGoWithTheQuestion() {
        Fixture f;
        QVariantList old;
        for (int i = 1; i <= 14; ++i)
            old.append(QVariantMap{{"role", i % 2 ? "user" : "assistant"}, {"content", QStringLiteral("m%1").arg(i)}, {"timestamp", ""}});
        QVERIFY(await(f.prefs()->setString(kHistory, QString::fromUtf8(QJsonDocument::fromVariant(old).toJson()))));
        f.api.server.on("POST", api(kZento), Reply::json(200, obj({{"response", "ok"}})));
        auto* page = openPage(f);
        ask(page, QStringLiteral("newest"));
        const QVariantList history = f.api.server.lastRequest().jsonObject().value(QStringLiteral("history")).toList();
        // 14 stored entries and the new question make 15. Starting at m6 leaves out m1 to m5 and
        // sends m6 to m14 plus the question, 10 in all.
        QCOMPARE(history.size(), ZentoChatPageState::historyLimit);
        QCOMPARE(contents(history).first(), QStringLiteral("m6"));
        QCOMPARE(contents(history).last(), QStringLiteral("newest"));
    }

    void anEndedAccountTakesItsConversationAlong() {
        Fixture f;
        f.api.server.on("POST", api(kZento), Reply::json(200, obj({{"response", "late answer"}})).held());
        auto* page = openPage(f);
        page->messageController()->setText(QStringLiteral("private question"));
        // The task is kept this time, so that the test can await its end after the release and
        // know that the late answer has been dealt with.
        QCoro::Task<void> sending = page->sendMessage();
        QTRY_COMPARE(f.api.server.heldCount(), 1);
        AccountScope::end();
        // Checked without waiting: ending the account empties an open page at once.
        QVERIFY(page->messages.isEmpty());
        f.api.server.releaseHeld();
        await(std::move(sending));
        // The answer for the ended account is neither shown nor stored under anyone's name.
        QVERIFY(!contents(page).contains(QStringLiteral("late answer")));
        // The question was saved while the account was still current, so it stays under that
        // account's key.
        QCOMPARE(contents(stored(f)), (QStringList{kGreeting, "private question"}));
        // Looks through all keys, since a late save could also land under the nameless key or
        // another name.
        for (const QString& key : f.prefs()->getKeys())
            QVERIFY2(!key.startsWith(QLatin1String("zento_chat_history")) || key == kHistory, qPrintable(key));
    }

    void columnWidthFollowsTheWindow_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("column");
        // The column stops at 820 and leaves 380 of the 1200 free; at 900 it takes the full width.
        QTest::newRow("wide") << 1200 << 820;
        QTest::newRow("900 or less") << 900 << 900;
    }
    void columnWidthFollowsTheWindow() {
        QFETCH(int, width);
        QFETCH(int, column);
        Fixture f;
        auto* page = openPage(f);
        f.window->resize(width, 700);
        f.show();
        // The page's own width is settled first: the fixture's layouts have no margins, so it
        // equals the window's, and the column is then measured against a known width.
        QTRY_COMPARE(page->width(), width);
        QTRY_COMPARE(page->contentColumn()->width(), column);
    }
};

// The class is declared in this .cpp file, so the moc output has to be included below it for the
// test to link.
QTEST_MAIN(TestAssistantPage)
#include "tst_assistant_page.moc"
