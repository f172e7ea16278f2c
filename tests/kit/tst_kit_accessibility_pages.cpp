// The main pages and the sign-in sheets as a screen reader and a keyboard user meet them: every
// visible control has a role other than a filler, a name, a press action when it can be pressed,
// and Tab reaches it; Enter presses the focused control.

#include "../home/home_test_support.h"
#include "account/account_page.h"
#include "home/desktop_tab_bar.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "kit/nuvex_button.h"
#include "signin/sign_in_sheets.h"
#include "kit/kit_accessibility.h"
#include "l10n/app_localizations.h"
#include "toolkit/interactive_widget.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QSet>
#include <QVBoxLayout>

using namespace hometest;

namespace {

// Everything that fails this test is checked by audit() for its cursor alone and is never expected
// in the Tab walk, so a new kind of control has to be recognised here before its role, name and
// focus are tested.
bool isControl(QWidget* w)
{
    return (dynamic_cast<NuvexAccessibleControl*>(w) || qobject_cast<toolkit::InteractiveWidget*>(w)) || qobject_cast<QLineEdit*>(w) ||
           qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QAbstractButton*>(w);
}

// isVisible() holds only once the window itself is shown, so activeWindow() must run before
// anything that relies on this. A widget scrolled out of view or covered by another still counts
// as shown.
bool shown(QWidget* w) { return w->isVisibleTo(w->window()) && w->isVisible(); }

// The quoted name is the accessibleName property, which can be blank even where the accessible
// interface works out a name of its own.
QString describe(QWidget* w)
{
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->accessibleName(), w->objectName());
}

// The visible controls below root that can be used now.
QList<QWidget*> controls(QWidget* root)
{
    QList<QWidget*> out;
    // Disabled controls are left out because Tab skips them, and verifyReachable() would otherwise
    // report them as missed.
    for (QWidget* w : root->findChildren<QWidget*>())
        if (isControl(w) && shown(w) && w->isEnabled()) out << w;
    return out;
}

// What a screen reader would miss: controls without a role, a name, a press action or Tab focus,
// and clickable areas that are no control at all.
QStringList audit(QWidget* root)
{
    QStringList problems;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!shown(w)) continue;
        if (!isControl(w)) {
            // A hand cursor of its own promises a click: such a widget must be a control.
            bool insideControl = false;
            // An icon or label inside a control may show the hand cursor, since the press belongs
            // to the control around it. The whole parent chain is searched, not just the direct
            // parent.
            for (QWidget* up = w->parentWidget(); up && !insideControl; up = up->parentWidget())
                insideControl = isControl(up);
            // Without WA_SetCursor, cursor() gives the shape inherited from the parent, so every
            // plain child of a clickable area would be reported along with it.
            if (w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor && !insideControl)
                problems << QStringLiteral("clickable but no control: ") + describe(w);
            continue;
        }
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        if (!iface) {
            problems << QStringLiteral("no interface: ") + describe(w);
            continue;
        }
        const QAccessible::Role role = iface->role();
        // Client is the role Qt gives a plain widget by default, so it tells a screen reader
        // nothing. The checks go on after this one, and a single widget can add several problems.
        if (role == QAccessible::Client || role == QAccessible::NoRole)
            problems << QStringLiteral("filler role: ") + describe(w);
        if (role == QAccessible::Grouping) continue;   // a wrapper without an action of its own
        // This stands before the disabled check on purpose of order: a disabled control is still
        // read out and needs a name, while a press action and Tab focus are asked only of enabled
        // ones. A name of blanks counts as none.
        if (iface->text(QAccessible::Name).trimmed().isEmpty()) problems << QStringLiteral("no name: ") + describe(w);
        if (!w->isEnabled() || iface->state().disabled) continue;
        // Only the kit's and toolkit's own controls are asked for a press action; line edits, text
        // editors and other Qt buttons pass without this check.
        if ((dynamic_cast<NuvexAccessibleControl*>(w) || qobject_cast<toolkit::InteractiveWidget*>(w)) &&
            !iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()))
            problems << QStringLiteral("no press action: ") + describe(w);
        // The policy is a set of flags: StrongFocus includes the TabFocus bit and passes,
        // ClickFocus alone does not. This tests the setting only; tabWalk() shows whether focus
        // really arrives.
        if (!(w->focusPolicy() & Qt::TabFocus)) problems << QStringLiteral("not reachable with Tab: ") + describe(w);
    }
    return problems;
}

// The widgets that take focus while Tab is pressed round the whole window once.
QSet<QWidget*> tabWalk(QWidget* window, int maxSteps)
{
    QSet<QWidget*> reached;
    // The walk does not stop when it comes back to its start; further rounds only insert widgets
    // the set already holds.
    for (int i = 0; i < maxSteps; ++i) {
        // The key goes to the widget that has focus, as a real key press would, and to the window
        // only while nothing has focus yet.
        QWidget* at = QApplication::focusWidget();
        QTest::keyClick(at ? at : window, Qt::Key_Tab);
        QCoreApplication::processEvents();
        if (QWidget* now = QApplication::focusWidget()) reached.insert(now);
    }
    return reached;
}

// A failing QVERIFY in here returns from this helper only: the test is marked as failed, but the
// calling test function carries on with its next line.
void verifyReachable(QWidget* window, QWidget* root)
{
    const QList<QWidget*> all = controls(root);
    // With no controls the loop below would find nothing missed and the check would pass without
    // testing anything.
    QVERIFY(!all.isEmpty());
    // The window cannot have more Tab stops than widgets, so this many presses are enough for one
    // round when each press moves focus on. The whole window is walked, as controls outside root
    // share the same Tab chain.
    const QSet<QWidget*> reached = tabWalk(window, int(window->findChildren<QWidget*>().size()));
    QStringList missed;
    for (QWidget* w : all)
        if (!reached.contains(w)) missed << describe(w);
    QVERIFY2(missed.isEmpty(), qPrintable(missed.join(QStringLiteral("\n"))));
}

// Focus checks need an active window, so this waits for activation and returns null on a timeout,
// which makes the caller's QVERIFY fail.
QWidget* activeWindow(QWidget* window)
{
    window->show();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window) ? window : nullptr;
}

// Returns the first shown match or null; an empty name accepts any shown T. It compares the
// accessibleName property, not the interface's text, and asks neither for a control nor for an
// enabled one.
template <typename T>
T* shownChild(QWidget* root, const QString& name = {})
{
    for (T* w : root->findChildren<T*>())
        if (shown(w) && (name.isEmpty() || w->accessibleName() == name)) return w;
    return nullptr;
}

} // namespace

class TstKitAccessibilityPages : public QObject {
    Q_OBJECT

private slots:
    void pages_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("expected");   // names of controls that must be there
        QTest::newRow("home") << true << 0 << QStringList{"Home", "Orders", "Account"};
        QTest::newRow("orders") << true << 1 << QStringList{"Orders"};
        QTest::newRow("account") << true << 4 << QStringList{"Log Out"};
        // Entry 1 is used both for the orders row and here; being signed out is what makes this
        // row expect the form.
        QTest::newRow("sign-in form") << false << 1
                                      << QStringList{"Username or Email", "Password", "Show password", "Sign In",
                                                     "Create Account", "Continue with Google"};
    }
    void pages()
    {
        QFETCH(bool, signedIn);
        QFETCH(int, page);
        QFETCH(QStringList, expected);
        HomeFixture f;
        if (signedIn) f.signIn();
        QVERIFY(activeWindow(f.window.get()));
        f.state->selectSidebarEntry(page);
        // The page change is waited for, and pending events then get a turn, so that the controls
        // examined below belong to the chosen page.
        QTRY_COMPARE(f.state->currentPageIndex, page);
        QCoreApplication::processEvents();

        for (const QString& name : expected) {
            bool found = false;
            // The name must match exactly as the interface reports it, and controls() lists
            // enabled widgets only, so an expected control that is disabled counts as not found.
            for (QWidget* w : controls(f.page))
                found = found || QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name) == name;
            QVERIFY2(found, qPrintable(QStringLiteral("no control named ") + name));
        }
        const QStringList problems = audit(f.page);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("\n"))));
        verifyReachable(f.window.get(), f.page);
    }

    // Each page's title is a heading, the first one read on the page, in the user's language.
    void pageHeadings_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("page");
        QTest::addColumn<QLocale>("language");
        QTest::addColumn<QString>("heading");
        const QLocale en(QLocale::English);
        QTest::newRow("home, signed out") << false << 0 << en << "Welcome to Granivo!";
        QTest::newRow("home") << true << 0 << en << "Welcome back, @mia!";
        QTest::newRow("orders") << true << 1 << en << "My Orders";
        QTest::newRow("messages") << true << 2 << en << "Messages";
        QTest::newRow("favorites") << true << 3 << en << "Favorites";
        QTest::newRow("account") << true << 4 << en << "My Account";
        QTest::newRow("home, German") << true << 0 << QLocale(QLocale::German) << "Willkommen zur\u00FCck, @mia!";
        QTest::newRow("favorites, Greek") << true << 3 << QLocale(QLocale::Greek) << "\u0391\u03B3\u03B1\u03C0\u03B7\u03BC\u03AD\u03BD\u03B1";
    }
    void pageHeadings()
    {
        QFETCH(bool, signedIn);
        QFETCH(int, page);
        QFETCH(QLocale, language);
        QFETCH(QString, heading);
        // The language is set before the fixture is built, so its texts are made in that language
        // from the start.
        AppLocalizations::setCurrentLocale(language);
        // The locale is shared by the whole program and other tests compare English names. The
        // guard restores it even when a check returns early, and, being declared before the
        // fixture, only after the fixture is gone.
        const auto english = qScopeGuard([] { AppLocalizations::setCurrentLocale(QLocale(QLocale::English)); });
        HomeFixture f;
        if (signedIn) f.signIn();
        QVERIFY(activeWindow(f.window.get()));
        f.state->selectSidebarEntry(page);
        QTRY_COMPARE(f.state->currentPageIndex, page);
        // The shown headings, top to bottom.
        const auto headings = [&f] {
            QList<QWidget*> found;
            for (QWidget* w : f.page->findChildren<QWidget*>())
                if (shown(w) && QAccessible::queryAccessibleInterface(w)->role() == QAccessible::Heading) found << w;
            // Global positions make headings with different parents comparable: one at y 40 sorts
            // before one at y 120, whatever the order they were created in. Equal heights keep the
            // order of findChildren().
            std::stable_sort(found.begin(), found.end(), [](QWidget* a, QWidget* b) {
                return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y();
            });
            QStringList names;
            for (QWidget* w : found) names << QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
            return names;
        };
        // The lambda searches the page afresh on each call, so this can wait for a heading that
        // appears late. It also ensures that constFirst() below has an element.
        QTRY_VERIFY2(!headings().isEmpty(), "no heading on the page");
        QCOMPARE(headings().constFirst(), heading);
    }

    // Page tabs: their role, the shown one selected, and a press through the interface switches.
    void pageTabs()
    {
        HomeFixture f;
        f.signIn();
        QVERIFY(activeWindow(f.window.get()));
        f.state->desktopTabs = {0, 1};
        f.state->activeTabIndex = 0;
        // The fields above are written directly, so the signal has to be sent by hand for
        // listeners to learn of the new tabs.
        emit f.state->changed();
        auto* bar = f.page->findChild<DesktopTabBar*>();
        QVERIFY(bar);
        // Both chips must exist before at(0) and at(1) are read.
        QTRY_COMPARE(bar->chips().size(), 2);
        QAccessibleInterface* first = QAccessible::queryAccessibleInterface(bar->chips().at(0));
        QAccessibleInterface* second = QAccessible::queryAccessibleInterface(bar->chips().at(1));
        QCOMPARE(first->role(), QAccessible::PageTab);
        QVERIFY(first->state().selected);
        QVERIFY(!second->state().selected);
        QCOMPARE(second->text(QAccessible::Name), QStringLiteral("Orders"));
        second->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // activeTabIndex is a position in desktopTabs and currentPageIndex the page found there;
        // with the tabs {0, 1} the second tab gives 1 for both.
        QTRY_COMPARE(f.state->activeTabIndex, 1);
        QTRY_COMPARE(f.state->currentPageIndex, 1);
    }

    // Keyboard sign-in: Tab from the name field reaches the password field and "Sign In"; Enter
    // on "Sign In" starts the sign-in (the empty form answers with its banner).
    void signInFormWithKeys()
    {
        HomeFixture f;
        QVERIFY(activeWindow(f.window.get()));
        f.state->selectSidebarEntry(1);
        auto* account = f.page->findChild<AccountPage*>();
        // The sign-in button is asked for only after the null check and once the form is showing,
        // which may take a few events after the entry is selected.
        QTRY_VERIFY(account && account->showsSignInForm() && shown(account->signInButton()));
        account->loginField()->editor()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(account->loginField()->editor()->hasFocus());
        QWidget* target = account->signInButton();
        // The limit of 20 presses turns a broken Tab chain into a failed comparison below instead
        // of an endless loop.
        for (int i = 0; i < 20 && QApplication::focusWidget() != target; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), target);
        QVERIFY(QAccessible::queryAccessibleInterface(target)->state().focused);
        QTest::keyClick(target, Qt::Key_Return);
        QTRY_COMPARE(f.banner(), QStringLiteral("Please enter username and password"));
    }

    // The sign-in sheets: the code sheet, the automatic sign-in choice and its password sheet.
    void signInSheets_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("e-mailed code") << 0 << QStringList{"Resend Code", "Sign In"};
        QTest::newRow("choice") << 1 << QStringList{"Use 2FA Code", "Sign in with username and password"};
        QTest::newRow("password") << 2 << QStringList{"Password", "Show password", "Sign In", "Cancel"};
    }
    void signInSheets()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, expected);
        // Every callback adds to this one counter through a reference. It is declared before the
        // window, so it outlives the sheet that holds the callbacks.
        int presses = 0;
        QWidget window;
        auto* lay = new QVBoxLayout(&window);
        QWidget* sheet = nullptr;
        NuvexButton* last = nullptr;
        if (kind == 0) {
            auto* s = new SignInEmailCodeSheet(QStringLiteral("mia@farm.example"),
                                               {.onVerify = [&](const QString&) { ++presses; }, .onResend = [&] { ++presses; }});
            sheet = s;
            last = s->resendButton();
        } else if (kind == 1) {
            auto* s = new SignInChoiceSheet({.offerTwoFactor = true, .onBiometric = {}, .onTwoFactor = [&] { ++presses; },
                                             .onPassword = [&] { ++presses; }});
            sheet = s;
            last = s->passwordButton();
        } else {
            auto* s = new SignInPasswordSheet(QStringLiteral("mia"),
                                              {.onSubmit = [&](const QString&) { ++presses; }, .onCancel = [&] { ++presses; }});
            sheet = s;
            last = s->cancelButton();
        }
        // The sheet was made without a parent; adding it to the layout makes it a child of the
        // window, which deletes it at the end of the test.
        lay->addWidget(sheet);
        window.resize(480, 520);
        QVERIFY(activeWindow(&window));
        for (const QString& name : expected)
            QVERIFY2(shownChild<QWidget>(sheet, name), qPrintable(QStringLiteral("no control named ") + name));
        const QStringList problems = audit(sheet);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("\n"))));
        verifyReachable(&window, sheet);

        QVERIFY(last);
        // The Tab walk left focus on some other widget, so the button to be pressed is focused
        // again first.
        last->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(last->hasFocus());
        QTest::keyClick(last, Qt::Key_Space);
        // The counter runs from the start of the test, so a callback set off during the Tab walk
        // would make this 2 and fail, as would a press that fires twice.
        QTRY_COMPARE(presses, 1);
    }
};

QTEST_MAIN(TstKitAccessibilityPages)
#include "tst_kit_accessibility_pages.moc"
