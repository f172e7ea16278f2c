// Kit controls as screen readers see them: role, name, states and press action through Qt's
// accessibility interfaces, and the keyboard: Tab reaches them, Enter and Space press them, and
// a focused control draws its ring.

#include "kit/granivo_desktop_sheet_panel_host.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_card.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_switch.h"
#include "kit/nuvex_text_field.h"
#include "kit_test_util.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QTest>
#include <functional>
#include <memory>

namespace {

// Builds one control; `presses` counts its action, `lastValue` is what a switch asked for.
struct Probe {
    int presses = 0;
    std::optional<bool> lastValue;
};
using Factory = std::function<QWidget*(Probe*)>;

QAccessibleInterface* ifaceOf(QWidget* w) { return QAccessible::queryAccessibleInterface(w); }

QAccessibleActionInterface* actionsOf(QWidget* w)
{
    QAccessibleInterface* i = ifaceOf(w);
    return i ? i->actionInterface() : nullptr;
}

} // namespace

Q_DECLARE_METATYPE(Factory)
Q_DECLARE_METATYPE(QAccessible::Role)

class TstKitAccessibility : public QObject {
    Q_OBJECT
    kittest::InstantAnimations m_instant;

private slots:
    void init() { kittest::lightThemeNoHaptics(); }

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
        QTest::newRow("icon button") << Factory([](Probe* p) {
            auto* b = NuvexButton::icon(toolkit::Glyph::Refresh, [p] { ++p->presses; }, 44);
            b->setAccessibleName(QStringLiteral("Refresh"));
            return b;
        }) << QAccessible::PushButton << "Refresh" << -1 << -1;
        QTest::newRow("switch on") << Factory([](Probe* p) {
            auto* s = new NuvexSwitch(true, [p](bool v) { ++p->presses; p->lastValue = v; });
            s->setAccessibleName(QStringLiteral("Dark mode"));
            return s;
        }) << QAccessible::CheckBox << "Dark mode" << 1 << -1;
        QTest::newRow("switch off") << Factory([](Probe* p) {
            return new NuvexSwitch(false, [p](bool v) { ++p->presses; p->lastValue = v; });
        }) << QAccessible::CheckBox << "Switch" << 0 << -1;
        QTest::newRow("navigation row") << Factory([](Probe* p) -> QWidget* {
            auto* tile = NuvexListTile::navigation(toolkit::Glyph::Settings, [p] { ++p->presses; },
                                                   QStringLiteral("Settings"));
            return tile->findChild<HoverableTile*>();
        }) << QAccessible::ListItem << "Settings" << -1 << -1;
        QTest::newRow("card") << Factory([](Probe* p) -> QWidget* {
            auto* card = new NuvexCard(new QLabel(QStringLiteral("Wallet")), NuvexCardParams{.onTap = [p] { ++p->presses; }});
            auto* tap = card->findChild<TappableCard*>();
            if (tap) tap->setAccessibleName(QStringLiteral("Wallet"));
            return tap ? static_cast<QWidget*>(tap) : card;
        }) << QAccessible::ListItem << "Wallet" << -1 << -1;
        QTest::newRow("tap wrapper") << Factory([](Probe* p) {
            auto* t = new NuvexTap(new QLabel(QStringLiteral("Apples")), NuvexTap::Callbacks{.onTap = [p] { ++p->presses; }});
            t->setAccessibleName(QStringLiteral("Apples"));
            return t;
        }) << QAccessible::Button << "Apples" << -1 << -1;
        QTest::newRow("sheet tab") << Factory([](Probe* p) {
            return new DesktopSheetTabChip(false, QStringLiteral("Cart"), true, [p] { ++p->presses; }, {});
        }) << QAccessible::PageTab << "Cart" << -1 << 1;
        QTest::newRow("other sheet tab") << Factory([](Probe* p) {
            return new DesktopSheetTabChip(false, QStringLiteral("Orders"), false, [p] { ++p->presses; }, [] {});
        }) << QAccessible::PageTab << "Orders" << -1 << 0;
    }
    void roleNameAndPress()
    {
        QFETCH(Factory, make);
        QFETCH(QAccessible::Role, role);
        QFETCH(QString, name);
        QFETCH(int, checked);
        QFETCH(int, selected);
        Probe probe;
        std::unique_ptr<QWidget> w(make(&probe));
        QVERIFY(w);
        w->resize(w->sizeHint().expandedTo(QSize(120, 40)));
        w->show();
        QAccessibleInterface* iface = ifaceOf(w.get());
        QVERIFY(iface);
        QCOMPARE(iface->role(), role);
        QCOMPARE(iface->text(QAccessible::Name), name);
        const QAccessible::State state = iface->state();
        QVERIFY(!state.disabled);
        QVERIFY(state.focusable);
        QCOMPARE(int(state.checkable), checked >= 0 ? 1 : 0);
        if (checked >= 0) QCOMPARE(int(state.checked), checked);
        QCOMPARE(int(state.selectable), selected >= 0 ? 1 : 0);
        if (selected >= 0) QCOMPARE(int(state.selected), selected);

        QAccessibleActionInterface* actions = iface->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        QCOMPARE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()), checked >= 0);
        actions->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE_WITH_TIMEOUT(probe.presses, 1, 2000);
        if (checked >= 0) QCOMPARE(probe.lastValue, std::optional<bool>(checked == 0));
    }

    // A control whose action is missing or running cannot be pressed, and says so.
    void disabledAndBusy()
    {
        std::unique_ptr<NuvexButton> noAction(new NuvexButton({.label = QStringLiteral("Pay")}));
        noAction->show();
        QAccessibleInterface* iface = ifaceOf(noAction.get());
        QVERIFY(iface->state().disabled);
        QVERIFY(!iface->state().focusable);
        QVERIFY(!iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

        int presses = 0;
        std::unique_ptr<NuvexButton> loading(
            new NuvexButton({.label = QStringLiteral("Pay"), .onPressed = [&] { ++presses; }, .isLoading = true}));
        loading->show();
        iface = ifaceOf(loading.get());
        QVERIFY(iface->state().busy);
        QVERIFY(iface->state().disabled);
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCoreApplication::processEvents();
        QCOMPARE(presses, 0);

        loading->setLoading(false);
        QVERIFY(!iface->state().busy);
        QVERIFY(!iface->state().disabled);
        QVERIFY(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

        std::unique_ptr<NuvexSwitch> inert(new NuvexSwitch(true, {}));
        inert->show();
        QVERIFY(ifaceOf(inert.get())->state().disabled);
        QVERIFY(ifaceOf(inert.get())->state().checked);
    }

    void switchStateFollowsValue()
    {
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
        QCOMPARE(field->focusProxy(), editor);
        QAccessibleInterface* iface = ifaceOf(editor);
        QCOMPARE(iface->role(), QAccessible::EditableText);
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
        auto* field = new NuvexTextField({.controller = &controller, .hintText = QStringLiteral("E-mail")}, &window);
        auto* a = new NuvexButton({.label = QStringLiteral("First"), .onPressed = [&] { ++first; }}, &window);
        auto* off = new NuvexButton({.label = QStringLiteral("Disabled")}, &window);
        auto* b = new NuvexButton({.label = QStringLiteral("Second"), .onPressed = [&] { ++second; }}, &window);
        auto* s = new NuvexSwitch(false, [&](bool v) { asked = v; }, &window);
        for (QWidget* w : {static_cast<QWidget*>(field), static_cast<QWidget*>(a), static_cast<QWidget*>(off),
                           static_cast<QWidget*>(b), static_cast<QWidget*>(s)})
            lay->addWidget(w);
        window.resize(300, 300);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(field->editor()->hasFocus());

        const QImage resting = a->grab().toImage();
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
        QTest::keyClick(s, Qt::Key_Enter);
        QTRY_COMPARE(asked, std::optional<bool>(true));
        QCOMPARE(first, 1);
        QCOMPARE(second, 1);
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
        chip->clearFocus();
        QTRY_VERIFY(!chip->hasFocus());
        const QImage resting = chip->grab().toImage();
        chip->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(chip->hasFocus());
        QVERIFY(chip->grab().toImage() != resting);
        QTest::keyClick(chip, Qt::Key_Return);
        QCOMPARE(taps, 1);
        QTest::keyClick(chip, Qt::Key_Space);
        QCOMPARE(taps, 2);
        QTest::keyClick(chip, Qt::Key_Delete);
        QCOMPARE(closes, 1);
    }

    // A press that closes the screen holding the control is safe: the action runs after the
    // request has returned.
    void pressThatDeletesTheControl()
    {
        auto* holder = new QWidget;
        QPointer<QWidget> alive(holder);
        auto* b = new NuvexButton({.label = QStringLiteral("Close"), .onPressed = [&] { delete alive.data(); }}, holder);
        holder->show();
        actionsOf(b)->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(!alive);
    }
};

QTEST_MAIN(TstKitAccessibility)
#include "tst_kit_accessibility.moc"
