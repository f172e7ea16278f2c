// A sheet already open when the text size changes takes the new size at once: it draws its
// texts as large as the same sheet opened after the change, in the right-hand panel and as a
// sheet of its own over the window.

#include <QHash>
#include <QVBoxLayout>
#include <QTest>

#include "../support/painted_texts.h"
#include "account/settings_sheet.h"
#include "home/home_test_support.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "kit/nuvex_bottom_sheet.h"
#include "signin/security_verification_modal.h"
#include "signin/sign_in_sheets.h"
#include "signin/sign_out_confirm_sheet.h"
#include "toolkit/page_stack.h"
#include "toolkit/text_scale.h"

namespace {

using Build = std::function<QWidget*(MyHomePageState*)>;

auto* controller() { return GranivoDesktopSheetStackController::instance(); }

void open(QWidget* content, QWidget* context) {
    // The lambda is a coroutine that takes the task by value, so the task lives in the coroutine's
    // own frame and open() returns while the sheet is still up. It captures nothing, which matters
    // because the closure itself is gone at the end of the statement.
    [](QCoro::Task<toolkit::PageResult> t) -> QCoro::Task<void> { co_await std::move(t); }(
        NuvexBottomSheet::show(content, context, {}));
}

// The texts a shown sheet draws, once it has settled.
QList<painted::Text> settledTexts(QWidget* sheet) {
    // A sheet that is not visible with a real size within 5 s gives an empty list, which the tests
    // catch by checking that the first reading is not empty.
    if (!QTest::qWaitFor([&] { return sheet->isVisible() && !sheet->size().isEmpty(); }, 5000))
        return {};
    // A short turn of the event loop lets pending layout and paint events run before the texts are
    // read.
    QTest::qWait(30);
    return painted::textsOf(sheet);
}

// Texts of `now` that differ in size from the same text in `expected`.
QStringList sizeDifferences(const QList<painted::Text>& now, const QList<painted::Text>& expected) {
    QStringList out;
    QHash<QString, int> seen;   // a text drawn twice (a title and a button) is matched in order
    for (const painted::Text& e : expected) {
        // Takes the number of equal texts met earlier and then counts this one. For the second
        // "Log Out" skip is 1: the first match in `now` lowers it to 0 and is passed over, the
        // second is taken. The counter drops for equal texts alone, since the comparison of the
        // text comes first.
        int skip = seen[e.text]++;
        const auto it = std::find_if(now.begin(), now.end(), [&](const painted::Text& t) { return t.text == e.text && skip-- == 0; });
        if (it == now.end())
            out << QStringLiteral("\"%1\" not drawn").arg(e.text);
        else if (qAbs(it->pointSize - e.pointSize) > 0.15)
            out << QStringLiteral("\"%1\" at %2 pt, a new sheet draws it at %3 pt").arg(e.text).arg(it->pointSize).arg(e.pointSize);
    }
    return out;
}

// The size a text is drawn at; a wrapped text is drawn a line at a time, its first line counts.
qreal sizeOf(const QList<painted::Text>& texts, const QString& text) {
    // A drawn piece counts when it has at least five characters and the sought text starts with
    // it, so "Choose Authentication" would stand for the whole title. Without the limit an empty
    // piece would match, as every string starts with it.
    for (const painted::Text& t : texts)
        if (t.text.trimmed().size() >= 5 && text.startsWith(t.text.trimmed()))
            return t.pointSize;
    return 0;
}

}  // namespace

// Lets a Build travel through a test data column. The macro specialises a Qt template and so has
// to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Build)

class TstSheetsTextSize : public QObject {
    Q_OBJECT

    static void signInSheets() {
        // A row holds a function and not a widget, because each test builds the same sheet twice,
        // before and after the change. The three builders here ignore the state, so the floating
        // test can pass them nullptr.
        QTest::addColumn<Build>("build");
        QTest::addColumn<QString>("title");
        QTest::newRow("sign-in choice") << Build([](MyHomePageState*) -> QWidget* {
            return new SignInChoiceSheet({.offerBiometric = false, .offerTwoFactor = true, .onBiometric = {}, .onTwoFactor = {},
                                          .onPassword = {}});
        }) << "Choose Authentication Method";
        QTest::newRow("second factor") << Build([](MyHomePageState*) -> QWidget* { return new SecurityVerificationModal({}); })
                                       << "Security Verification";
        QTest::newRow("sign out") << Build([](MyHomePageState*) -> QWidget* { return new SignOutConfirmSheet({}, {}); })
                                  << "Log Out";
    }
    static void sheets() {
        signInSheets();
        // This sheet dereferences the state and therefore needs the home fixture. Its empty title
        // skips the check of the growth ratio.
        QTest::newRow("settings") << Build([](MyHomePageState* state) -> QWidget* { return new SettingsSheet(*state, state->display); }) << "";
    }

private slots:
    // Runs after every data row, failed ones included, so the application-wide scale does not leak
    // into the next row.
    void cleanup() { toolkit::TextScale::setAppScaler(toolkit::TextScaler{1.0}); }

    void panelSheetFollows_data() { sheets(); }
    void panelSheetFollows() {
        QFETCH(Build, build);
        QFETCH(QString, title);
        toolkit::TextScale::setAppScaler(toolkit::TextScaler{1.0});
        hometest::HomeFixture f;
        f.show();
        QVERIFY(QTest::qWaitFor([] { return controller()->isPanelAttached(); }, 5000));
        f.signIn();

        QWidget* before = build(f.state);
        open(before, f.page);
        const QList<painted::Text> atMedium = settledTexts(before);
        QVERIFY(!atMedium.isEmpty());
        toolkit::TextScale::setAppScaler(toolkit::TextScaler{1.15});
        QCoreApplication::processEvents();
        const QList<painted::Text> followed = settledTexts(before);
        if (!title.isEmpty()) {
            QVERIFY(sizeOf(atMedium, title) > 0);
            // A title drawn at 20 pt has to come out near 23 pt, between 22.6 and 23.4.
            QVERIFY2(qAbs(sizeOf(followed, title) / sizeOf(atMedium, title) - 1.15) < 0.02, qPrintable(title));
        }
        // The first sheet has to go before the second is built, so that the second is created with
        // 1.15 already in force.
        controller()->closeAll();
        QCoreApplication::processEvents();

        QWidget* after = build(f.state);
        open(after, f.page);
        const QStringList differences = sizeDifferences(followed, settledTexts(after));
        QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QLatin1Char('\n'))));
        controller()->disposeAllEntries();
    }

    void floatingSheetFollows_data() { signInSheets(); }
    void floatingSheetFollows() {
        QFETCH(Build, build);
        QFETCH(QString, title);
        toolkit::TextScale::setAppScaler(toolkit::TextScaler{1.0});
        toolkit::setAnimationTimeScaleForTesting(0);
        QWidget window;
        window.resize(1000, 700);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* root = new toolkit::PageStack(&window);
        layout->addWidget(root);
        auto* home = new QWidget;
        root->pushPage(home);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The pointer clears itself when the sheet is destroyed, which is what the wait after
        // hide() watches for.
        QPointer<QWidget> before = build(nullptr);
        open(before, home);
        const QList<painted::Text> atMedium = settledTexts(before);
        QVERIFY(!atMedium.isEmpty());
        toolkit::TextScale::setAppScaler(toolkit::TextScaler{1.15});
        QCoreApplication::processEvents();
        const QList<painted::Text> followed = settledTexts(before);
        // If the title was not found at first, the floating-point division by 0 gives infinity or
        // NaN; the comparison is then false and the test fails.
        if (!title.isEmpty())
            QVERIFY2(qAbs(sizeOf(followed, title) / sizeOf(atMedium, title) - 1.15) < 0.02, qPrintable(title));
        NuvexBottomSheet::hide(before);
        QVERIFY(QTest::qWaitFor([&] { return !before; }, 5000));

        QWidget* after = build(nullptr);
        open(after, home);
        const QStringList differences = sizeDifferences(followed, settledTexts(after));
        QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QLatin1Char('\n'))));
        NuvexBottomSheet::hide(after);
        toolkit::setAnimationTimeScaleForTesting(1.0);
    }
};

QTEST_MAIN(TstSheetsTextSize)
#include "tst_sheets_text_size.moc"
