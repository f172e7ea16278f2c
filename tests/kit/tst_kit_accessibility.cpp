// Kit controls as screen readers see them: role, name, states and press action through Qt's
// accessibility interfaces, and the keyboard: Tab reaches them, Enter and Space press them, and
// a focused control draws its ring.

#include "kit/granivo_desktop_layout.h"
#include "kit/granivo_desktop_sheet_panel_host.h"
#include "kit/nuvex_bar_chart.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_card.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_slider.h"
#include "kit/nuvex_switch.h"
#include "kit/nuvex_text_field.h"
#include "kit/nuvex_value_slider.h"
#include "kit/desktop_sheet_content.h"
#include "kit/kit_accessibility.h"
#include "kit/kit_focus.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "kit_test_util.h"
#include "../support/focus_ring.h"
#include "toolkit/interactive_widget.h"

#include <QDir>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <QTest>
#include <cmath>
#include <functional>
#include <memory>

namespace {

// Builds one control; `presses` counts its action, `lastValue` is what a switch asked for.
struct Probe {
    // Counts across every callback the factory wired to this probe. The callbacks keep a raw
    // pointer to it, so the probe has to outlive the control.
    int presses = 0;
    // Stays unset until a switch's callback runs, which tells "never asked" apart from "asked for
    // false".
    std::optional<bool> lastValue;
};
using Factory = std::function<QWidget*(Probe*)>;

// Qt caches the interface and owns it, so callers must not delete it. The result can be null,
// which is why tests check it before going on.
QAccessibleInterface* ifaceOf(QWidget* w) { return QAccessible::queryAccessibleInterface(w); }

// Alerts the kit announced: their role and name at the moment they were sent.
QStringList& announced()
{
    // A function-local static, because listen() is a plain function without captures and has no
    // other way to hand its findings to the test. It outlives a test, so a test that reads it must
    // clear it first.
    static QStringList list;
    return list;
}

// Installed by bannersAreAnnounced() as the kit's announcement observer. It reads the name while
// the event is being delivered, when the banner behind it still exists.
void listen(QAccessibleEvent* event)
{
    // Other events, such as a focus or name change, would add entries that the test's exact
    // comparison does not expect.
    if (event->type() != QAccessible::Alert) return;
    QAccessibleInterface* i = event->accessibleInterface();
    // An alert without an interface, or with another role, is recorded as "?" and not dropped, so
    // the comparison fails with a visible entry.
    announced() << (i && i->role() == QAccessible::Notification ? i->text(QAccessible::Name) : QStringLiteral("?"));
}

// A tap base with no action: what the screens build static chips and boxes from.
class Plain : public toolkit::InteractiveWidget {
public:
    // A base class constructor cannot reach this class's acceptsTap(), so interactivity is
    // refreshed here, after m_tappable has its value. Moving the call ahead of the member would
    // read it uninitialised.
    explicit Plain(bool tappable) : m_tappable(tappable) { refreshInteractivity(); }
    // The single difference between the two variants: with false the widget is expected to be a
    // Grouping without a press action, with true a Button with one.
    bool acceptsTap() const override { return m_tappable; }

private:
    bool m_tappable;
};

// Null when the widget has no interface, and also when its interface offers no actions.
QAccessibleActionInterface* actionsOf(QWidget* w)
{
    QAccessibleInterface* i = ifaceOf(w);
    return i ? i->actionInterface() : nullptr;
}

// The widget of the subtree that Tab stops on.
QWidget* tabStopIn(QWidget* root)
{
    // A bit test, not an equality: Qt::StrongFocus and Qt::WheelFocus contain the TabFocus bit and
    // count, while Qt::ClickFocus and Qt::NoFocus do not. The root comes first because a button is
    // its own stop, while a list row or a card may hold the stop in a child.
    if (root->focusPolicy() & Qt::TabFocus) return root;
    for (QWidget* w : root->findChildren<QWidget*>())
        if (w->focusPolicy() & Qt::TabFocus) return w;
    // The caller checks for null, so a control that the keyboard cannot reach fails its row there.
    return nullptr;
}

} // namespace

// Lets a Factory travel through a QTest data column, which stores its values as QVariant. The
// macro specialises a Qt template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Factory)
Q_DECLARE_METATYPE(QAccessible::Role)

class TstKitAccessibility : public QObject {
    Q_OBJECT
    kittest::InstantAnimations m_instant;

private slots:
    // QTest calls this before each test function and again before each data row. The theme and the
    // haptic counts are process-wide, so a row that stopped early in the dark theme does not pass
    // it on to the next one.
    void init() { kittest::lightThemeNoHaptics(); }

    // The rows carry factories and not widgets: QTest builds the whole table before it runs the
    // first row, and each row needs a fresh control wired to its own probe.
    void roleNameAndPress_data()
    {
        QTest::addColumn<Factory>("make");
        QTest::addColumn<QAccessible::Role>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("checked");   // -1: not checkable
        QTest::addColumn<int>("selected");  // -1: not selectable
        QTest::newRow("button") << Factory([](Probe* p) {
            return new NuvexButton({.label = QStringLiteral("Sign In"), .onPressed = [p] { ++p->presses; }});
        }) << QAccessible::PushButton << "Sign In" << -1 << -1;
        // An icon has no text to be read, so the name has to be given, as a screen would do it.
        QTest::newRow("icon button") << Factory([](Probe* p) {
            auto* b = NuvexButton::icon(toolkit::Glyph::Refresh, [p] { ++p->presses; }, 44);
            b->setAccessibleName(QStringLiteral("Refresh"));
            return b;
        }) << QAccessible::PushButton << "Refresh" << -1 << -1;
        QTest::newRow("switch on") << Factory([](Probe* p) {
            // The callback records the value it is handed; roleNameAndPress() later expects it to
            // be the opposite of the starting one.
            auto* s = new NuvexSwitch(true, [p](bool v) { ++p->presses; p->lastValue = v; });
            s->setAccessibleName(QStringLiteral("Dark mode"));
            return s;
        }) << QAccessible::CheckBox << "Dark mode" << 1 << -1;
        // A switch nobody named is read by the text of its row, as it is seen.
        QTest::newRow("switch off, beside its text") << Factory([](Probe* p) -> QWidget* {
            auto* row = new QWidget;
            auto* line = new QHBoxLayout(row);
            line->addWidget(new QLabel(QStringLiteral("Cleaning certificate")));
            auto* s = new NuvexSwitch(false, [p](bool v) { ++p->presses; p->lastValue = v; });
            line->addWidget(s);
            // The test shows the returned switch alone. The row is that switch's window, so
            // without this call the label beside it would stay hidden.
            row->show();
            return s;
        }) << QAccessible::CheckBox << "Cleaning certificate" << 0 << -1;
        QTest::newRow("navigation row") << Factory([](Probe* p) -> QWidget* {
            auto* tile = NuvexListTile::navigation(toolkit::Glyph::Settings, [p] { ++p->presses; },
                                                   QStringLiteral("Settings"));
            // The role and the action sit on the hoverable tile inside the row, not on the row
            // widget itself. The row is still freed, because the test deletes the tile's window.
            return tile->findChild<HoverableTile*>();
        }) << QAccessible::ListItem << "Settings" << -1 << -1;
        QTest::newRow("card") << Factory([](Probe* p) -> QWidget* {
            auto* card = new NuvexCard(new QLabel(QStringLiteral("Wallet")), NuvexCardParams{.onTap = [p] { ++p->presses; }});
            auto* tap = card->findChild<TappableCard*>();
            if (tap) tap->setAccessibleName(QStringLiteral("Wallet"));
            // When no tap area is found the card itself goes back, so the checks run on a real
            // widget and the card still gets an owner.
            return tap ? static_cast<QWidget*>(tap) : card;
        }) << QAccessible::ListItem << "Wallet" << -1 << -1;
        QTest::newRow("tap wrapper") << Factory([](Probe* p) {
            auto* t = new NuvexTap(new QLabel(QStringLiteral("Apples")), NuvexTap::Callbacks{.onTap = [p] { ++p->presses; }});
            t->setAccessibleName(QStringLiteral("Apples"));
            return t;
        }) << QAccessible::Button << "Apples" << -1 << -1;
        QTest::newRow("sheet tab") << Factory([](Probe* p) {
            // The last argument is the close action. It is empty here and set in the next row, so
            // the chip's role and press are checked both with and without one.
            return new DesktopSheetTabChip(false, QStringLiteral("Cart"), true, [p] { ++p->presses; }, {});
        }) << QAccessible::PageTab << "Cart" << -1 << 1;
        QTest::newRow("other sheet tab") << Factory([](Probe* p) {
            return new DesktopSheetTabChip(false, QStringLiteral("Orders"), false, [p] { ++p->presses; }, [] {});
        }) << QAccessible::PageTab << "Orders" << -1 << 0;
    }
    // Checks one control from the outside, through its accessibility interface: first what it
    // reports about itself, then that the press action reaches the callback. The probe that the
    // factory wired in shows the result.
    void roleNameAndPress()
    {
        QFETCH(Factory, make);
        QFETCH(QAccessible::Role, role);
        QFETCH(QString, name);
        QFETCH(int, checked);
        QFETCH(int, selected);
        // Declared ahead of the owner below, so it is destroyed after it: the control and the
        // callbacks that point here go first.
        Probe probe;
        QWidget* w = make(&probe);
        QVERIFY(w);
        // The whole tree the factory built goes at the end (a row's tile holds its label).
        std::unique_ptr<QWidget> owner(w->window());
        // Takes the larger value in each direction: a hint of 90 x 52 becomes 120 x 52. This gives
        // small controls a usable area without squeezing large ones.
        w->resize(w->sizeHint().expandedTo(QSize(120, 40)));
        w->show();
        QAccessibleInterface* iface = ifaceOf(w);
        QVERIFY(iface);
        QCOMPARE(iface->role(), role);
        QCOMPARE(iface->text(QAccessible::Name), name);
        // A copy taken before the press; it does not follow the control afterwards, so the checks
        // below describe the resting state.
        const QAccessible::State state = iface->state();
        QVERIFY(!state.disabled);
        QVERIFY(state.focusable);
        // The flags are one-bit fields, so they are converted to match the table's int. With
        // "checked" at -1 the control must not be checkable; with 0 or 1 it must be, and the next
        // line then compares the value itself.
        QCOMPARE(int(state.checkable), checked >= 0 ? 1 : 0);
        if (checked >= 0) QCOMPARE(int(state.checked), checked);
        QCOMPARE(int(state.selectable), selected >= 0 ? 1 : 0);
        if (selected >= 0) QCOMPARE(int(state.selected), selected);

        QAccessibleActionInterface* actions = iface->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        // Toggle is offered by checkable controls and by no others here: the two switches must
        // list it, while a button or a tab must not.
        QCOMPARE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()), checked >= 0);
        actions->doAction(QAccessibleActionInterface::pressAction());
        // The control runs its action after doAction() has returned, so the count is polled while
        // the event loop turns. Comparing at once would still see 0.
        QTRY_COMPARE_WITH_TIMEOUT(probe.presses, 1, 2000);
        // A press asks for the other value: the switch that starts on (1) must ask for false, the
        // one that starts off (0) for true.
        if (checked >= 0) QCOMPARE(probe.lastValue, std::optional<bool>(checked == 0));
    }

    // A control whose action is missing or running cannot be pressed, and says so.
    void disabledAndBusy()
    {
        // No onPressed is given, and that alone makes the button disabled, takes it out of the Tab
        // order and removes the press action.
        std::unique_ptr<NuvexButton> noAction(new NuvexButton({.label = QStringLiteral("Pay")}));
        noAction->show();
        QAccessibleInterface* iface = ifaceOf(noAction.get());
        QVERIFY(iface->state().disabled);
        QVERIFY(!iface->state().focusable);
        QVERIFY(!iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

        int presses = 0;
        // The callback is set, so what blocks the press here is the loading state and not a
        // missing action.
        std::unique_ptr<NuvexButton> loading(
            new NuvexButton({.label = QStringLiteral("Pay"), .onPressed = [&] { ++presses; }, .isLoading = true}));
        loading->show();
        iface = ifaceOf(loading.get());
        QVERIFY(iface->state().busy);
        QVERIFY(iface->state().disabled);
        // Assistive software can call this without looking at the action names first, so the
        // request itself must be refused too.
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // Presses are delivered through the event loop. Without this turn the count would be 0
        // even if a press had been queued by mistake.
        QCoreApplication::processEvents();
        QCOMPARE(presses, 0);

        loading->setLoading(false);
        // The same interface object is asked again: it has to report the button's present state,
        // not the one it had when it was first queried.
        QVERIFY(!iface->state().busy);
        QVERIFY(!iface->state().disabled);
        QVERIFY(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

        // An empty callback disables the switch, but it must still tell whether it is on: a reader
        // needs the value even where it cannot be changed.
        std::unique_ptr<NuvexSwitch> inert(new NuvexSwitch(true, {}));
        inert->show();
        QVERIFY(ifaceOf(inert.get())->state().disabled);
        QVERIFY(ifaceOf(inert.get())->state().checked);
    }

    void switchStateFollowsValue()
    {
        // The callback does nothing but has to be there, since a switch without one counts as
        // disabled.
        std::unique_ptr<NuvexSwitch> s(new NuvexSwitch(false, [](bool) {}));
        s->show();
        QVERIFY(!ifaceOf(s.get())->state().checked);
        s->setValue(true);
        QVERIFY(ifaceOf(s.get())->state().checked);
    }

    void textFieldIsEditableText()
    {
        NuvexTextController controller;
        std::unique_ptr<NuvexTextField> field(
            new NuvexTextField({.controller = &controller, .hintText = QStringLiteral("Password"), .obscureText = true}));
        field->show();
        QWidget* editor = field->editor();
        QVERIFY(editor);
        // Focus given to the field lands on its inner editor. That is why the role, the name and
        // the focus state are read from the editor and not from the field around it.
        QCOMPARE(field->focusProxy(), editor);
        QAccessibleInterface* iface = ifaceOf(editor);
        QCOMPARE(iface->role(), QAccessible::EditableText);
        // The hint doubles as the name of a field that has no other label, and it must be readable
        // although the text typed into it is obscured.
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Password"));
        QVERIFY(iface->state().focusable);
    }

    // Tab walks the controls in order, the focused one reports focus and draws its ring, and
    // Enter or Space presses it.
    void keyboard()
    {
        QWidget window;
        auto* lay = new QVBoxLayout(&window);
        int first = 0, second = 0;
        std::optional<bool> asked;
        NuvexTextController controller;
        // The first stop in the window: the test starts from here, so the first Tab has a known
        // place to leave.
        auto* field = new NuvexTextField({.controller = &controller, .hintText = QStringLiteral("E-mail")}, &window);
        auto* a = new NuvexButton({.label = QStringLiteral("First"), .onPressed = [&] { ++first; }}, &window);
        auto* off = new NuvexButton({.label = QStringLiteral("Disabled")}, &window);
        auto* b = new NuvexButton({.label = QStringLiteral("Second"), .onPressed = [&] { ++second; }}, &window);
        auto* s = new NuvexSwitch(false, [&](bool v) { asked = v; }, &window);
        // The casts give the braced list one element type; a list of mixed pointer types would not
        // compile. The order of this list is the order on screen, and so the Tab order the test
        // expects.
        for (QWidget* w : {static_cast<QWidget*>(field), static_cast<QWidget*>(a), static_cast<QWidget*>(off),
                           static_cast<QWidget*>(b), static_cast<QWidget*>(s)})
            lay->addWidget(w);
        window.resize(300, 300);
        window.show();
        QApplication::setActiveWindow(&window);
        // Qt gives the keyboard focus to a widget only while its window is active, so each focus
        // check below depends on this.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(field->editor()->hasFocus());

        // Taken while the text field has the focus, so the button is drawn without its ring and
        // can be compared with the focused picture.
        const QImage resting = a->grab().toImage();
        // Sent to whichever widget holds the focus, which is the editor inside the field and not
        // the field itself.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_VERIFY(a->hasFocus());
        QVERIFY(a->hasKeyboardFocus());
        QVERIFY(ifaceOf(a)->state().focused);
        QVERIFY(a->grab().toImage() != resting);   // the ring shows

        QTest::keyClick(a, Qt::Key_Space);
        QTRY_COMPARE(first, 1);
        QTest::keyClick(a, Qt::Key_Tab);   // skips the disabled button
        QTRY_VERIFY(b->hasFocus());
        QTest::keyClick(b, Qt::Key_Return);
        QTRY_COMPARE(second, 1);
        QTest::keyClick(b, Qt::Key_Tab);
        QTRY_VERIFY(s->hasFocus());
        // Qt::Key_Enter is the key on the number pad and Qt::Key_Return the main one pressed
        // above; controls must accept both.
        QTest::keyClick(s, Qt::Key_Enter);
        QTRY_COMPARE(asked, std::optional<bool>(true));
        // Counted again at the end: the keys sent to later controls must not have pressed the
        // earlier ones a second time.
        QCOMPARE(first, 1);
        QCOMPARE(second, 1);
    }

    // The ring of the focused control stands out from what lies under it (3:1, as WCAG asks of a
    // focus indicator) and goes round the control, in the light and in the dark theme: a filled
    // button must not hide a ring in its own colour.
    void focusRingInBothThemes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<Factory>("make");
        QTest::addColumn<QSize>("around");   // the ring's smallest extent
        // Each control comes with the smallest width and height its ring must span. The eight
        // controls here and the two sheet parts further down, each in two themes, make 20 rows.
        const QList<std::pair<const char*, std::pair<Factory, QSize>>> controls{
            {"primary button", {[](Probe*) -> QWidget* { return new NuvexButton({.label = QStringLiteral("Pay"), .onPressed = [] {}}); }, {100, 24}}},
            {"secondary button", {[](Probe*) -> QWidget* {
                 return new NuvexButton({.label = QStringLiteral("Cancel"), .onPressed = [] {}, .isSecondary = true});
             }, {100, 24}}},
            {"icon button", {[](Probe*) -> QWidget* { return NuvexButton::icon(toolkit::Glyph::Settings, [] {}, 32); }, {24, 24}}},
            {"list row", {[](Probe*) -> QWidget* {
                 return NuvexListTile::navigation(toolkit::Glyph::Settings, [] {}, QStringLiteral("Theme"), QMarginsF(12, 12, 12, 12),
                                                  QStringLiteral("Dark"));
             }, {150, 30}}},
            {"switch", {[](Probe*) -> QWidget* { return new NuvexSwitch(true, [](bool) {}); }, {30, 18}}},
            {"card", {[](Probe*) -> QWidget* {
                 auto* card = new NuvexCard(new QLabel(QStringLiteral("Wallet")), NuvexCardParams{.onTap = [] {}});
                 // Larger than the 120 x 40 asked of its ring, so the size of a short label does
                 // not decide the outcome.
                 card->setMinimumSize(160, 60);
                 return card;
             }, {120, 40}}},
            {"segments", {[](Probe*) -> QWidget* {
                 return new NuvexSlider({QStringLiteral("Card"), QStringLiteral("SEPA"), QStringLiteral("Wire")}, 0, [](int) {});
             }, {150, 24}}},
            {"value slider", {[](Probe*) -> QWidget* { return new NuvexValueSlider(50, [](qreal) {}, 0, 100); }, {20, 20}}},
        };
        for (bool dark : {false, true})
            for (const auto& [name, row] : controls)
                QTest::addRow("%s, %s", dark ? "dark" : "light", name) << dark << row.first << row.second;
        // The sheet parts stand apart because they take their theme as a constructor argument, so
        // the factory has to capture it; the controls above are built without one.
        for (bool dark : {false, true}) {
            QTest::addRow("%s, sheet tab", dark ? "dark" : "light")
                << dark << Factory([dark](Probe*) -> QWidget* { return new DesktopSheetTabChip(dark, QStringLiteral("Cart"), true, [] {}, [] {}); })
                << QSize(60, 20);
            // This flag runs the other way from the chip's: it is true in the light theme.
            QTest::addRow("%s, sheet close", dark ? "dark" : "light")
                << dark << Factory([dark](Probe*) -> QWidget* { return new WindowsCloseButton(!dark); }) << QSize(20, 14);
        }
    }
    // Takes a picture of the same area without and with keyboard focus and measures what changed.
    // Everything except the focus has to stay the same between the two, or the difference would
    // count as ring.
    void focusRingInBothThemes()
    {
        QFETCH(bool, dark);
        QFETCH(Factory, make);
        QFETCH(QSize, around);
        NuvexTheme::setAppBrightness(dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
        QWidget window;
        // With a filled window in plain black or white, the ring is measured against a known
        // background and not against the platform's palette.
        window.setAutoFillBackground(true);
        QPalette pal = window.palette();
        pal.setColor(QPalette::Window, dark ? Qt::black : Qt::white);
        window.setPalette(pal);
        auto* lay = new QVBoxLayout(&window);
        // Leaves room around the control for a ring drawn outside its edges. The height given to
        // the window below adds the same margins: a hint of 44 makes 44 + 48 = 92.
        lay->setContentsMargins(24, 24, 24, 24);
        Probe probe;
        QWidget* control = make(&probe);
        lay->addWidget(control);
        window.resize(320, control->sizeHint().height() + 48);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // In a list row or a card the widget that takes the focus may be a child, while the
        // picture is taken around the whole control.
        QWidget* stop = tabStopIn(control);
        QVERIFY(stop);
        // Eight pixels more on each side, still inside the 24 pixel margin: a control at (24, 24)
        // of 272 x 44 gives an area at (16, 16) of 288 x 60.
        const QRect area = control->geometry().adjusted(-8, -8, 8, 8);
        // At rest: the window gave its first control the focus when it came up, not the keyboard.
        if (QApplication::focusWidget()) QApplication::focusWidget()->clearFocus();
        QTRY_VERIFY(!stop->hasFocus());
        // Lets queued hover and press steps finish, so a late change of look does not end up in
        // one picture and not in the other.
        kittest::flush();
        // Both pictures are brought to one pixel format without alpha, so equal colours compare as
        // equal values.
        const QImage resting = window.grab(area).toImage().convertToFormat(QImage::Format_RGB32);
        // The reason matters: it makes this count as focus from the keyboard, which is what the
        // ring is for.
        stop->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(stop->hasFocus());
        kittest::flush();
        const QImage focused = window.grab(area).toImage().convertToFormat(QImage::Format_RGB32);
        // The pictures are compared point by point, which needs equal sizes.
        QCOMPARE(focused.size(), resting.size());

        // The pixels the ring turned to a colour that stands out from the one they had.
        const focusring::Ring r = focusring::measure(resting, focused);
        const int strong = r.strong;
        const QRect ring = r.box;
        // Comes before the checks, since a failed check leaves the function and a failing row is
        // the one whose pictures are wanted.
        focusring::save(resting, focused, QStringLiteral("kit"), QString::fromLatin1(QTest::currentDataTag()));

        // Asks for a third of the outline of the smallest extent, in whole numbers: for 100 x 24
        // that is 2 * 124 / 3 = 82 pixels. Corners and softened edges may fall short of the
        // contrast without failing the row.
        QVERIFY2(strong >= 2 * (around.width() + around.height()) / 3,
                 qPrintable(QStringLiteral("%1 pixels stand out").arg(strong)));
        // The count alone would accept a line under the control: 100 strong pixels in one row pass
        // the 82 above, but their box is 1 high where 24 is asked.
        QVERIFY2(ring.width() >= around.width() && ring.height() >= around.height(),
                 qPrintable(QStringLiteral("the ring spans %1 x %2").arg(ring.width()).arg(ring.height())));
        NuvexTheme::setAppBrightness(NuvexBrightness::Light);
    }

    // A value slider its screen did not name is read in the language shown; one it named keeps
    // that name.
    void valueSliderName_data()
    {
        QTest::addColumn<QLocale>("language");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("name");
        QTest::newRow("English") << QLocale(QLocale::English) << "" << "Value";
        QTest::newRow("German") << QLocale(QLocale::German) << "" << "Wert";
        QTest::newRow("named by its screen") << QLocale(QLocale::German) << "Radius" << "Radius";
    }
    void valueSliderName()
    {
        QFETCH(QLocale, language);
        QFETCH(QString, given);
        QFETCH(QString, name);
        AppLocalizations::setCurrentLocale(language);
        // A failed comparison returns from the function, so the language is put back by a guard.
        // Without it German would stay set for the tests that follow.
        const auto english = qScopeGuard([] { AppLocalizations::setCurrentLocale(QLocale(QLocale::English)); });
        NuvexValueSlider slider(25, [](qreal) {}, 0, 100);
        if (!given.isEmpty()) slider.setAccessibleName(given);
        QAccessibleInterface* iface = ifaceOf(&slider);
        QCOMPARE(iface->role(), QAccessible::Slider);
        QCOMPARE(iface->text(QAccessible::Name), name);
    }

    // The kit's drawings (a chart, a spinner, the pull-to-refresh mark) have their role and, when
    // their screen named them not, a name in the language shown.
    void drawingsNamedInTheLanguageShown_data()
    {
        QTest::addColumn<Factory>("make");
        QTest::addColumn<QLocale>("language");
        QTest::addColumn<QAccessible::Role>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("busy");
        // The factories of this table ignore their probe, and the test passes them a null one; a
        // factory that counts presses cannot be added here without changing that.
        const Factory chart = [](Probe*) { return new NuvexBarChart({3, 5, 2}, true, [](qreal v) { return QString::number(v); }); };
        const Factory spinner = [](Probe*) { return new GranivoLoadingIndicator(24); };
        const Factory refresh = [](Probe*) -> QWidget* {
            auto* area = new QScrollArea;
            // The refresh task ends as soon as it starts. The test does not pull, it reads what
            // the mark says at rest.
            return new GranivoSliverRefreshControl(area, []() -> QCoro::Task<void> { co_return; });
        };
        QTest::newRow("chart") << chart << QLocale(QLocale::English) << QAccessible::Chart << "Bar chart" << false;
        QTest::newRow("chart, German") << chart << QLocale(QLocale::German) << QAccessible::Chart << "Balkendiagramm" << false;
        QTest::newRow("spinner") << spinner << QLocale(QLocale::English) << QAccessible::Animation << "Loading" << true;
        QTest::newRow("spinner, French") << spinner << QLocale(QLocale::French) << QAccessible::Animation << "Chargement" << true;
        QTest::newRow("pull to refresh, Polish") << refresh << QLocale(QLocale::Polish) << QAccessible::Animation
                                                 << "Poci\u0105gnij, aby od\u015Bwie\u017Cy\u0107" << false;
    }
    void drawingsNamedInTheLanguageShown()
    {
        QFETCH(Factory, make);
        QFETCH(QLocale, language);
        QFETCH(QAccessible::Role, role);
        QFETCH(QString, name);
        QFETCH(bool, busy);
        // Set before the drawing is built, so the name is right whether it is looked up at
        // construction or when asked for.
        AppLocalizations::setCurrentLocale(language);
        const auto english = qScopeGuard([] { AppLocalizations::setCurrentLocale(QLocale(QLocale::English)); });
        QWidget* w = make(nullptr);
        std::unique_ptr<QWidget> owner(w->window());
        QAccessibleInterface* iface = ifaceOf(w);
        QVERIFY(iface);
        QCOMPARE(iface->role(), role);
        QCOMPARE(iface->text(QAccessible::Name), name);
        // Of the three, just the spinner stands for work in progress. The pull-to-refresh mark
        // shares its Animation role but is not busy until something refreshes.
        QCOMPARE(bool(iface->state().busy), busy);
        // What its screen calls it wins.
        w->setAccessibleName(QStringLiteral("Spending per day"));
        // Read through the interface obtained earlier, so a name given later must replace the
        // default at once.
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Spending per day"));
    }

    // Enter on a sheet's tab chip selects it, Delete closes it, and it draws a ring while focused.
    void sheetTabChipKeyboard()
    {
        int taps = 0, closes = 0;
        QWidget window;
        auto* lay = new QVBoxLayout(&window);
        auto* chip = new DesktopSheetTabChip(false, QStringLiteral("Cart"), false, [&] { ++taps; }, [&] { ++closes; }, &window);
        lay->addWidget(chip);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(chip->focusPolicy() & Qt::TabFocus);
        // The chip is the only control, so the window may hand it the focus on coming up. It is
        // cleared to get a picture without the ring.
        chip->clearFocus();
        QTRY_VERIFY(!chip->hasFocus());
        const QImage resting = chip->grab().toImage();
        chip->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(chip->hasFocus());
        QVERIFY(chip->grab().toImage() != resting);
        QTest::keyClick(chip, Qt::Key_Return);
        // Compared without waiting, unlike the button presses in keyboard(): the chip has to act
        // while it handles the key.
        QCOMPARE(taps, 1);
        QTest::keyClick(chip, Qt::Key_Space);
        QCOMPARE(taps, 2);
        QTest::keyClick(chip, Qt::Key_Delete);
        // Delete runs the close action, the second callback; a chip that took it for a press would
        // leave this at 0.
        QCOMPARE(closes, 1);
    }

    // What only shows is no button: no action, not "disabled", not focusable; a control that
    // can be pressed is a button still, its name read from what it shows when nobody named it.
    void staticThingsAreNoButtons_data()
    {
        QTest::addColumn<Factory>("make");
        QTest::addColumn<QAccessible::Role>("role");
        QTest::addColumn<bool>("pressable");
        QTest::addColumn<QString>("name");
        QTest::newRow("chip without action") << Factory([](Probe*) -> QWidget* { return new Plain(false); })
                                             << QAccessible::Grouping << false << "";
        QTest::newRow("box without action") << Factory([](Probe*) -> QWidget* {
            // A tap wrapper built without callbacks has nothing to run, so it counts as a plain
            // box although its class can take taps.
            return new NuvexTap(new QLabel(QStringLiteral("Organic")));
        }) << QAccessible::Grouping << false << "";
        QTest::newRow("card, named by its text") << Factory([](Probe*) -> QWidget* {
            auto* card = new NuvexCard(new QLabel(QStringLiteral("Seller")), NuvexCardParams{.onTap = [] {}});
            return card->findChild<TappableCard*>();
        }) << QAccessible::ListItem << true << "Seller";
        // Nobody names this one, so its labels are joined in order with a comma and their markup
        // is dropped: "Fresh Farm" and "<b>4.8</b> rating" become "Fresh Farm, 4.8 rating".
        QTest::newRow("pressable, named by its texts") << Factory([](Probe*) -> QWidget* {
            auto* w = new Plain(true);
            auto* lay = new QVBoxLayout(w);
            lay->addWidget(new QLabel(QStringLiteral("Fresh Farm")));
            lay->addWidget(new QLabel(QStringLiteral("<b>4.8</b> rating")));
            return w;
        }) << QAccessible::Button << true << "Fresh Farm, 4.8 rating";
    }
    void staticThingsAreNoButtons()
    {
        QFETCH(Factory, make);
        QFETCH(QAccessible::Role, role);
        QFETCH(bool, pressable);
        QFETCH(QString, name);
        Probe probe;
        QWidget* w = make(&probe);
        std::unique_ptr<QWidget> owner(w->window());   // a card's frame holds its tap area
        w->show();
        QAccessibleInterface* iface = ifaceOf(w);
        QCOMPARE(iface->role(), role);
        // Holds for both kinds. "Disabled" would tell a reader that there is something to press
        // which is out of reach at the moment.
        QCOMPARE(iface->state().disabled, false);
        QCOMPARE(iface->state().focusable, pressable);
        // The action interface is there for static things as well; what differs is whether it
        // lists the press action.
        QCOMPARE(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()), pressable);
        if (!name.isEmpty()) QCOMPARE(iface->text(QAccessible::Name), name);
    }

    // Settings rows carry their value, picker options and toggles their checked state, titles the
    // heading role.
    void valuesStatesAndHeadings()
    {
        // The inner tile carries the name and the value, so it is the one asked. The value is the
        // row's last argument, kept apart from the name so that a reader can say both.
        std::unique_ptr<NuvexListTile> row(
            NuvexListTile::navigation(toolkit::Glyph::Settings, [] {}, QStringLiteral("Theme"), QMarginsF(12, 12, 12, 12),
                                      QStringLiteral("Light")));
        row->show();
        QAccessibleInterface* tile = ifaceOf(row->hoverable());
        QCOMPARE(tile->text(QAccessible::Name), QStringLiteral("Theme"));
        QCOMPARE(tile->text(QAccessible::Value), QStringLiteral("Light"));

        std::unique_ptr<Plain> option(new Plain(true));
        // Replaces the Button role that a pressable widget has by default. The checked state is
        // set separately and makes the widget checkable as well.
        NuvexAccessibility::setRole(option.get(), QAccessible::RadioButton);
        NuvexAccessibility::setChecked(option.get(), true);
        option->show();
        QCOMPARE(ifaceOf(option.get())->role(), QAccessible::RadioButton);
        QVERIFY(ifaceOf(option.get())->state().checkable);
        QVERIFY(ifaceOf(option.get())->state().checked);

        std::unique_ptr<Plain> heart(new Plain(true));
        heart->setAccessibleName(QStringLiteral("Favorite, Gala Apples"));
        NuvexAccessibility::setChecked(heart.get(), false);
        heart->show();
        // No role is set on this one, so it stays a button and works as a toggle: its checked
        // state is reported as "pressed" too, and both follow setChecked().
        QVERIFY(!ifaceOf(heart.get())->state().pressed);
        NuvexAccessibility::setChecked(heart.get(), true);
        QCOMPARE(ifaceOf(heart.get())->role(), QAccessible::Button);
        QVERIFY(ifaceOf(heart.get())->state().pressed);
        QVERIFY(ifaceOf(heart.get())->state().checked);

        std::unique_ptr<QLabel> title(new QLabel(QStringLiteral("Shopping <b>Cart</b>")));
        NuvexAccessibility::markHeading(title.get());
        title->show();
        QCOMPARE(ifaceOf(title.get())->role(), QAccessible::Heading);
        // The name is the text as it is seen, without the tags of the label's markup.
        QCOMPARE(ifaceOf(title.get())->text(QAccessible::Name), QStringLiteral("Shopping Cart"));

        // A title that paints itself says what it shows at the moment it is asked.
        QString painted = QStringLiteral("Welcome back, @mia!");
        std::unique_ptr<QWidget> greeting(new QWidget);
        // The callback holds a reference to the local text, so that string is declared first and
        // outlives the widget.
        NuvexAccessibility::markHeading(greeting.get(), [&painted] { return painted; });
        greeting->show();
        QCOMPARE(ifaceOf(greeting.get())->role(), QAccessible::Heading);
        QCOMPARE(ifaceOf(greeting.get())->text(QAccessible::Name), painted);
        painted = QStringLiteral("Willkommen zur\u00FCck, @mia!");
        // No call tells the widget that the text changed: the callback has to be asked on each
        // read, and a stored name would still be the English one.
        QCOMPARE(ifaceOf(greeting.get())->text(QAccessible::Name), painted);
    }

    // A banner is an alert named by its text, and it is announced when it shows, an error as a
    // success.
    void bannersAreAnnounced_data()
    {
        // The type travels as an int, which QTest can store without registering the enum, and is
        // cast back where the banner is shown.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("error") << int(NotificationType::error) << "Your card was declined.";
        QTest::newRow("success") << int(NotificationType::success) << "Added to cart";
    }
    void bannersAreAnnounced()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        // The list is shared by the rows, so the text from the row before would otherwise still be
        // in it.
        announced().clear();
        // Installed before the banner is shown, or its announcement could pass unheard.
        NuvexAccessibility::setAnnouncementObserverForTesting(listen);
        TopNotification::setTimeFactorForTesting(0.01);
        QWidget host;
        host.resize(600, 400);
        // The host is the parent and deletes the overlay; no pointer is kept because the banner is
        // reached through TopNotification::current().
        new TopNotificationOverlay(&host);
        host.show();
        TopNotification::show(&host, text, NotificationType(type));
        TopNotificationWidget* banner = TopNotification::current();
        QVERIFY(banner);
        QTRY_VERIFY(banner->isVisible());
        QCOMPARE(ifaceOf(banner)->role(), QAccessible::Notification);
        QCOMPARE(ifaceOf(banner)->text(QAccessible::Name), text);
        // Compares the whole list, so at that moment it must hold this one text and nothing else.
        // It is polled because the announcement may come after the banner turns visible.
        QTRY_COMPARE(announced(), QStringList{text});
        // The observer, the current banner and the time factor are global, so they are put back
        // for the tests that follow.
        NuvexAccessibility::setAnnouncementObserverForTesting(nullptr);
        TopNotification::resetForTesting();
        TopNotification::setTimeFactorForTesting(1.0);
    }

    // Tab goes by what the screen shows, not by the order things were built in; the control it
    // reaches in a list is scrolled into view, below a bar laid over the list's top.
    void tabFollowsReadingOrder()
    {
        QWidget window;
        window.resize(400, 300);
        auto* area = new QScrollArea(&window);
        area->setGeometry(0, 0, 400, 300);
        // A scroll area normally takes the focus itself and would be an extra stop between the
        // buttons.
        area->setFocusPolicy(Qt::NoFocus);
        auto* content = new QWidget;
        // Four times the height of the window, so the row at 1100 lies out of view until the list
        // is scrolled.
        content->resize(380, 1200);
        QList<NuvexButton*> built;
        // Built bottom row first, right before left.
        const QList<QPoint> places{{200, 1100}, {10, 1100}, {200, 60}, {10, 60}};
        for (const QPoint& at : places) {
            auto* b = new NuvexButton({.label = QStringLiteral("%1,%2").arg(at.x()).arg(at.y()), .onPressed = [] {}}, content);
            b->setGeometry(at.x(), at.y(), 150, 40);
            built << b;
        }
        area->setWidget(content);
        auto* bar = new QWidget(&window);   // laid over the top of the list
        bar->setGeometry(0, 0, 380, 50);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Top row first, left before right: (10, 60), (200, 60), (10, 1100), (200, 1100), which is
        // exactly the reverse of the order they were built in.
        const QList<QWidget*> expected{built[3], built[2], built[1], built[0]};
        QCOMPARE(NuvexFocus::readingOrder(&window), expected);
        built[3]->setFocus(Qt::TabFocusReason);
        for (int i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // Compared after each key, so a wrong turn is reported at the step where it happens.
            QCOMPARE(QApplication::focusWidget(), expected[i]);
        }
        // The last one was scrolled into view; Shift+Tab back to the top row shows it below the bar.
        const QRect viewport(area->viewport()->mapTo(&window, QPoint()), area->viewport()->size());
        // Mapped to the window, so the position includes how far the list has been scrolled and
        // can be compared with the visible area.
        const QRect last(built[0]->mapTo(&window, QPoint()), built[0]->size());
        QVERIFY2(viewport.contains(last), qPrintable(QStringLiteral("at %1").arg(last.top())));
        // Two steps back from the last button: over its left neighbour to the right button of the
        // top row.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), built[2]);
        const QRect shown(built[2]->mapTo(&window, QPoint()), built[2]->size());
        // The bar covers 0 to 49, so a button scrolled just to the edge of the viewport, at 0 to
        // 39, would be in view for the scroll area and yet hidden. The second condition keeps it
        // above the lower edge of the window.
        QVERIFY2(shown.top() >= bar->geometry().bottom() && shown.bottom() < 300, qPrintable(QStringLiteral("at %1").arg(shown.top())));
    }

    // The control with the focus goes (deleted, not hidden: a sheet torn down at once): the focus
    // does not fall to nothing while the window is active, the window holds it and Tab goes on
    // from its first control.
    void focusNeverFallsToNothing()
    {
        QWidget window;
        window.resize(400, 200);
        auto* first = new NuvexButton({.label = QStringLiteral("First"), .onPressed = [] {}}, &window);
        first->setGeometry(10, 10, 150, 40);
        auto* doomed = new NuvexButton({.label = QStringLiteral("Doomed"), .onPressed = [] {}}, &window);
        doomed->setGeometry(10, 80, 150, 40);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        doomed->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), doomed);
        // Deleted on the spot and not with deleteLater(), so the focus is lost in the middle of
        // the call, with no event in between that could move it on beforehand.
        delete doomed;
        QTRY_VERIFY2(QApplication::focusWidget() != nullptr, "the focus somewhere in the window once the control went");
        // The window itself takes the focus, not a neighbouring control, so no button draws a ring
        // or reacts to Enter without the user having gone there.
        QCOMPARE(QApplication::focusWidget(), &window);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), first);
    }

    // A segmented selector is a tab list: each segment a named page tab, the chosen one selected,
    // and a press on another one chooses it.
    void segmentsArePageTabs()
    {
        // Starts outside the range of valid segments, so a callback that reports 0 is not mistaken
        // for none at all.
        int chosen = -1;
        std::unique_ptr<NuvexSlider> slider(new NuvexSlider({QStringLiteral("Card"), QStringLiteral("SEPA"), QStringLiteral("ACH"),
                                                             QStringLiteral("Wire")},
                                                            0, [&](int i) { chosen = i; }));
        slider->resize(400, 44);
        slider->show();
        QAccessibleInterface* list = ifaceOf(slider.get());
        QCOMPARE(list->role(), QAccessible::PageTabList);
        // The list's value is the label of the chosen segment, so a reader can say the choice
        // without walking the tabs.
        QCOMPARE(list->text(QAccessible::Value), QStringLiteral("Card"));
        QCOMPARE(list->childCount(), 4);
        const QStringList names{"Card", "SEPA", "ACH", "Wire"};
        for (int i = 0; i < 4; ++i) {
            QAccessibleInterface* tab = list->child(i);
            QVERIFY(tab);
            QCOMPARE(tab->role(), QAccessible::PageTab);
            QCOMPARE(tab->text(QAccessible::Name), names.at(i));
            QCOMPARE(bool(tab->state().selected), i == 0);
            // Both directions must agree: a reader uses the index to say which of the four tabs it
            // is on.
            QCOMPARE(list->indexOfChild(tab), i);
        }
        // Index 2 is "ACH", a segment that was not chosen. The press goes through the tab's own
        // action interface, and the callback is waited for because it may come later.
        list->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(chosen, 2);
    }

    // A press that closes the screen holding the control is safe: the action runs after the
    // request has returned.
    void pressThatDeletesTheControl()
    {
        // Held by a bare pointer because the button's callback deletes it; a smart pointer here
        // would delete it a second time.
        auto* holder = new QWidget;
        // Turns null when the widget is destroyed, by whatever route, so it shows the deletion
        // without touching freed memory.
        QPointer<QWidget> alive(holder);
        // Deleting the holder also deletes this button, its child, together with the callback that
        // is running.
        auto* b = new NuvexButton({.label = QStringLiteral("Close"), .onPressed = [&] { delete alive.data(); }}, holder);
        holder->show();
        // If the action ran inside this call, the button and its interface would be gone before
        // the call returned to them.
        actionsOf(b)->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(!alive);
    }
};

// Creates the application object the widgets need and runs the slots. The moc output is included
// after it because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TstKitAccessibility)
#include "tst_kit_accessibility.moc"
