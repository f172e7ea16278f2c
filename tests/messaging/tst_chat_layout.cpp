// What the conversation screen draws around its messages: the input box's height by its lines,
// the attach, options and PDF sheets sized to their buttons in the panel, the rows the options
// sheet offers, and the names the header shows.

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTest>

#include "kit/granivo_desktop_sheet_panel_host.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_text_field.h"
#include "my_app.h"
#include "messaging/chat_modal.h"
#include "messaging_test_support.h"
#include "services/messaging_api.h"

using namespace msgtest;

namespace {
// Answers with status 200 and a body holding "success": true plus the given pairs. insert()
// overwrites, so a pair named "success" would replace that entry.
Reply layoutOk(std::initializer_list<std::pair<QString, QVariant>> more = {}) {
    QVariantMap m{{QStringLiteral("success"), true}};
    for (const auto& [k, v] : more)
        m.insert(k, v);
    return Reply::json(200, m);
}

// The screen on the root page of a window whose right-hand side is the home page's sheet panel,
// so that every sheet it opens is a tab of that panel.
struct LayoutFixture : Fixture {
    std::unique_ptr<QWidget> panel;
    LayoutFixture() {
        // The routes are registered here because open() starts the loading. A test that needs
        // another answer registers the same path again between building the fixture and calling
        // open(), as the options test does with the block state.
        signIn();
        api.server.on("GET", msgtest::api("/messages/conversations/anna/messages"),
                      layoutOk({{"data", QVariantList{obj({{"id", 1}, {"sender_id", "anna"}, {"content", "Hello"}, {"current_user_id", "mia"}})}}}));
        api.server.on("GET", msgtest::api("/users/blocked/anna"), layoutOk({{"is_blocked", false}}));
        api.server.on("GET", msgtest::api("/messages/conversations"), layoutOk({{"data", QVariantList{}}}));
        // The colon of the key "group:1" travels percent-encoded in the path, so the route is
        // registered as group%3A1.
        api.server.on("GET", msgtest::api("/messages/conversations/group%3A1/messages"), layoutOk({{"data", QVariantList{}}}));
    }
    // Call this once per fixture: it installs a layout on root, and a widget accepts one layout
    // only.
    ChatModalState* open(const QString& partner = QStringLiteral("anna"), const QString& name = QStringLiteral("Anna Field")) {
        auto* row = new QHBoxLayout(root);
        row->setContentsMargins(0, 0, 0, 0);
        auto* chat = new ChatModalState({partner, name, false, {}});
        row->addWidget(chat, 1);
        // addWidget() gives the panel a parent while the unique_ptr goes on owning it. Members of
        // the derived struct are destroyed before the base part, so the panel is deleted first and
        // takes itself out of its parent; the other order would delete it twice.
        panel.reset(NuvexBottomSheet::buildDesktopPanelHost(false, 420));
        row->addWidget(panel.get());
        show();
        // A direct partner causes three requests (messages, block state, conversation list), a
        // group one. Counting them next to isLoading makes sure that none is still to come when
        // the test goes on. A timeout only warns, and the test's own checks then report what is
        // wrong.
        if (!QTest::qWaitFor([&] { return !chat->isLoading && api.server.requestCount() >= (partner.startsWith("group:") ? 1 : 3); }, 5000))
            qWarning("chat did not finish loading");
        return chat;
    }
    GranivoDesktopSheetPanelHost* host() const { return panel->findChild<GranivoDesktopSheetPanelHost*>(); }
};

// Counts lines as laid out, not as typed: a sentence wrapped over three lines is one block and
// counts 3, "a\nb" is two blocks and counts 2. A block whose layout has no lines yet counts as 1.
int shownLines(const QPlainTextEdit* edit) {
    int lines = 0;
    for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next())
        lines += b.layout() ? std::max(1, b.layout()->lineCount()) : 1;
    return lines;
}
}  // namespace

class TestChatLayout : public QObject {
    Q_OBJECT

private slots:
    // The program's fonts: the emoji family as every font's fallback, whose lines are taller
    // than the base font's metrics.
    void initTestCase() {
        const QString base = QApplication::font().family();
        // Without the emoji family installed the substitution is skipped, and the tests run with
        // the base font's own lines.
        if (QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji")))
            QFont::insertSubstitution(base, QStringLiteral("Noto Color Emoji"));
        QApplication::setFont(MyApp::withEmojiFallback(QApplication::font()));
    }

    void inputShowsUpToFourLinesWhole_data() {
        QTest::addColumn<QString>("text");
        // The number of lines in view, which stops at four. "five scroll" therefore expects 4
        // lines together with a scroll range.
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("one") << "Hello" << 1 << false;
        QTest::newRow("two") << "Hello\nthere" << 2 << false;
        QTest::newRow("three") << "a\nb\nc" << 3 << false;
        QTest::newRow("four") << "a\nb\nc\nd" << 4 << false;
        // Beside the worded Send button the field wraps this sentence over three lines.
        QTest::newRow("wrapped") << QString("Could you deliver twenty sacks of potatoes next Tuesday morning, and forty more on Friday, please?") << 3 << false;
        QTest::newRow("five scroll") << "a\nb\nc\nd\ne" << 4 << true;
    }
    void inputShowsUpToFourLinesWhole() {
        QFETCH(QString, text);
        QFETCH(int, lines);
        QFETCH(bool, scrolls);
        LayoutFixture f;
        auto* chat = f.open();
        QPlainTextEdit* edit = chat->inputField()->textEdit();
        QVERIFY(edit);
        edit->setFocus();
        // The first line is typed without a break before it, and each later piece after one
        // Shift+Enter: "a\nb\nc" becomes a, break, b, break, c. No break follows the last piece,
        // since it would add an empty line to the count.
        QTest::keyClicks(edit, text.section('\n', 0, 0));
        // Shift+Enter breaks the line (Enter sends).
        for (const QString& more : text.split('\n').mid(1)) {
            QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier);
            QTest::keyClicks(edit, more);
        }
        QCOMPARE(chat->messageController()->text(), text);
        // Measured on the first line as laid out, because the emoji fallback can make it taller
        // than the font's metrics say.
        const qreal lineHeight = edit->document()->begin().layout()->lineAt(0).height();
        QTRY_COMPARE(std::min(shownLines(edit), 4), lines);
        // The line height can be a fraction while the viewport has whole pixels, so the product is
        // rounded down: four lines of 17.6 px make 70.4, and 70 px pass.
        QTRY_VERIFY2(edit->viewport()->height() >= int(std::floor(lines * lineHeight)),
                     qPrintable(QStringLiteral("%1 px for %2 lines").arg(edit->viewport()->height()).arg(lines)));
        // The scroll bar has a range above 0 only when the text does not fit, so this tells four
        // whole lines from a cut-off fifth.
        QCOMPARE(edit->verticalScrollBar()->maximum() > 0, scrolls);
    }

    // In the panel a sheet's tab is as tall as the panel; its buttons keep their own height at
    // the top of it.
    void sheetsKeepTheirButtonsHeight_data() {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<int>("buttons");
        QTest::newRow("attach") << "attachSheet" << 2;
        QTest::newRow("options") << "chatOptionsSheet" << 3;
        QTest::newRow("pdf") << "pdfSheet" << 2;
    }
    void sheetsKeepTheirButtonsHeight() {
        QFETCH(QString, sheet);
        QFETCH(int, buttons);
        LayoutFixture f;
        auto* chat = f.open();
        if (sheet == "attachSheet") chat->showAttachSheet();
        if (sheet == "chatOptionsSheet") chat->showOptionsBottomSheet();
        if (sheet == "pdfSheet") chat->showPdfViewer(QStringLiteral("http://127.0.0.1:1/uploads/chat/a.pdf"), QStringLiteral("a.pdf"));
        QWidget* content = nullptr;
        // The lookup is repeated on each try, since the sheet may appear only after some turns of
        // the event loop. The && keeps isVisible() from being called on a null pointer.
        QTRY_VERIFY((content = f.window->findChild<QWidget*>(sheet)) && content->isVisible());
        QTRY_VERIFY(content->height() > 400);   // a panel tab, not a floating sheet
        QList<QWidget*> shown;
        // List tiles are recognised by class name through the meta-object. Hidden buttons are left
        // out, so the count is what the user sees.
        for (QWidget* w : content->findChildren<QWidget*>())
            if ((qobject_cast<NuvexButton*>(w) || w->inherits("NuvexListTile")) && w->isVisible()) shown << w;
        // The exact count also guards the loop below, which would pass without checking a thing if
        // no button were found.
        QCOMPARE(shown.size(), buttons);
        int bottom = 0;
        for (QWidget* w : shown) {
            // The limit is 48 px or the widget's own hint, whichever is larger: a hint of 56
            // allows 56, a hint of 40 still allows 48. A button stretched by the tall tab exceeds
            // it.
            QVERIFY2(w->height() <= std::max(48, w->sizeHint().height()),
                     qPrintable(QStringLiteral("%1 is %2 px tall").arg(w->objectName()).arg(w->height())));
            // Maps each lower edge into the sheet's coordinates, whatever the nesting, and keeps
            // the lowest. In a tab of 700 px it has to lie above 350.
            bottom = std::max(bottom, w->mapTo(content, QPoint(0, w->height())).y());
        }
        QVERIFY2(bottom < content->height() / 2, qPrintable(QStringLiteral("buttons reach %1 of %2 px").arg(bottom).arg(content->height())));
    }

    // The options sheet offers the file rows only where files can be sent.
    void optionsOfferWhatCanBeDone_data() {
        QTest::addColumn<QString>("partner");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("direct") << "anna" << false << QStringList{"SEND IMAGE", "SEND PDF", "BLOCK USER"};
        QTest::newRow("blocked partner") << "anna" << true << QStringList{"UNBLOCK USER"};
        QTest::newRow("group") << "group:1" << false << QStringList{"SEND IMAGE", "SEND PDF"};
    }
    void optionsOfferWhatCanBeDone() {
        QFETCH(QString, partner);
        QFETCH(bool, blocked);
        QFETCH(QStringList, rows);
        LayoutFixture f;
        f.api.server.on("GET", msgtest::api("/users/blocked/anna"), layoutOk({{"is_blocked", blocked}}));
        auto* chat = f.open(partner);
        // The sheet is opened only once the block state has come in, because its rows depend on
        // it.
        QTRY_COMPARE(chat->partnerBlocked, blocked);
        chat->showOptionsBottomSheet();
        QWidget* content = nullptr;
        QTRY_VERIFY((content = f.window->findChild<QWidget*>("chatOptionsSheet")) && content->isVisible());
        QStringList shown;
        for (NuvexButton* b : content->findChildren<NuvexButton*>())
            if (b->isVisible()) shown << b->params().label;
        // Compares the order as well as the labels.
        QCOMPARE(shown, rows);
    }

    // The header names the partner as people know them: a group by its name, never its key.
    void headerNamesThePartner_data() {
        QTest::addColumn<QString>("partner");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("handle");
        QTest::newRow("direct") << "anna" << "Anna Field" << "Anna Field" << "@anna";
        QTest::newRow("group") << "group:1" << "Greenfield Purchasing" << "Greenfield Purchasing" << "";
        // A group with no name falls back to the title "Groups", so that its key does not show.
        QTest::newRow("group without a name") << "group:1" << "" << "Groups" << "";
    }
    void headerNamesThePartner() {
        QFETCH(QString, partner);
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(QString, handle);
        LayoutFixture f;
        auto* chat = f.open(partner, name);
        QLabel* shown = nullptr;
        QTRY_VERIFY((shown = chat->findChild<QLabel*>(QStringLiteral("chatTitle"))) && shown->isVisible());
        QCOMPARE(shown->text(), title);
        QLabel* at = chat->findChild<QLabel*>(QStringLiteral("chatHandle"));
        // A group may have no handle label or an empty one; both read as an empty string here.
        QCOMPARE(at ? at->text() : QString(), handle);
        // Looks through every label of the screen, not just the title, for a key that slipped into
        // some other text.
        for (QLabel* l : chat->findChildren<QLabel*>())
            QVERIFY2(!l->text().contains(QStringLiteral("group:")), qPrintable(l->text()));
    }
};

// QTEST_MAIN creates the QApplication whose font initTestCase changes. The .moc include below is
// needed because a Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestChatLayout)
#include "tst_chat_layout.moc"
