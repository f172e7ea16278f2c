// Every tab of the panel names its sheet: each kind opened through its own opener gets its title
// (never "Sheet 3", never a lone initial), and two alike are told apart by the tab they were
// opened from ("Payment · Order #2").

#include <functional>

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "home_test_support.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "kit/nuvex_bottom_sheet.h"
#include "messaging/chat_modal.h"

using namespace hometest;

namespace {

using Opener = std::function<void(HomeFixture&)>;

GranivoDesktopSheetStackController* stack() { return GranivoDesktopSheetStackController::instance(); }

QStringList tabTitles() {
    QStringList out;
    for (const DesktopSheetTabEntryPtr& entry : stack()->entries())
        out << entry->title;
    return out;
}

// A sheet of labels as a feature builds one: the first large bold line is its heading.
QWidget* sheetOf(std::initializer_list<std::pair<QString, int>> lines) {
    auto* sheet = new QWidget;
    auto* column = new QVBoxLayout(sheet);
    for (const auto& [text, size] : lines) {
        auto* label = new QLabel(text, sheet);
        QFont font = label->font();
        font.setPixelSize(size);
        font.setWeight(QFont::Bold);
        label->setFont(font);
        column->addWidget(label);
    }
    return sheet;
}

ChatModalState* openChat(HomeFixture& f) {
    ChatModal::show(f.page, ChatModal{QStringLiteral("anna"), QStringLiteral("Anna Field"), false, {}});
    ChatModalState* chat = nullptr;
    (void)QTest::qWaitFor([&] { return (chat = f.window->findChild<ChatModalState*>()) != nullptr; }, 5000);
    return chat;
}

}  // namespace

Q_DECLARE_METATYPE(Opener)

class TestSheetTabTitles : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { stack()->disposeAllEntries(); }

    void eachKindHasItsTitle_data() {
        QTest::addColumn<Opener>("open");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("cart") << Opener([](HomeFixture& f) { f.state->showCartModal(); }) << QStringList{"Cart"};
        QTest::newRow("payment methods") << Opener([](HomeFixture& f) { f.state->showPaymentMethods(); })
                                         << QStringList{"Payment Methods"};
        QTest::newRow("transaction history") << Opener([](HomeFixture& f) { f.state->showTransactionHistory(); })
                                             << QStringList{"Order History"};
        QTest::newRow("settings") << Opener([](HomeFixture& f) { f.state->showSettings(); }) << QStringList{"Settings"};
        QTest::newRow("conversation") << Opener([](HomeFixture& f) { openChat(f); }) << QStringList{"Anna Field"};
        QTest::newRow("attach sheet") << Opener([](HomeFixture& f) {
            if (ChatModalState* chat = openChat(f))
                chat->showAttachSheet();
        }) << QStringList{"Anna Field", "Attach a file"};
        // A sheet whose first bold line is an avatar's initial is named by its heading.
        QTest::newRow("initial above the heading") << Opener([](HomeFixture& f) {
            NuvexBottomSheet::show(sheetOf({{"T", 28}, {"Confirm Driver Selection", 18}}), f.page, {});
        }) << QStringList{"Confirm Driver Selection"};
        // Two alike, each opened from its order's tab.
        QTest::newRow("two payments") << Opener([](HomeFixture& f) {
            QWidget* first = sheetOf({{"Order #1", 20}});
            QWidget* second = sheetOf({{"Order #2", 20}});
            NuvexBottomSheet::show(first, f.page, {});
            NuvexBottomSheet::show(second, f.page, {});
            NuvexBottomSheet::show(sheetOf({{"Payment", 20}}), first, {});
            NuvexBottomSheet::show(sheetOf({{"Payment", 20}}), second, {});
        }) << QStringList{"Order #1", "Order #2", "Payment", "Payment · Order #2"};
    }
    void eachKindHasItsTitle() {
        QFETCH(Opener, open);
        QFETCH(QStringList, titles);
        HomeFixture f;
        f.api.server.setFallback(FakeHttpServer::Reply::json(200, obj({{"success", true}})));
        signedInOnHome(f);
        QTRY_VERIFY(stack()->isPanelAttached());
        open(f);
        QTRY_COMPARE_WITH_TIMEOUT(tabTitles().size(), titles.size(), 5000);
        QCOMPARE(tabTitles(), titles);
        for (const QString& title : tabTitles()) {
            QVERIFY2(!title.startsWith(QStringLiteral("Sheet ")), qPrintable(title));
            QVERIFY2(title.size() > 1, qPrintable(title));
        }
    }
};

QTEST_MAIN(TestSheetTabTitles)
#include "tst_sheet_tab_titles.moc"
