// A control's handler may replace the control's own handler (a screen that re-renders on press) or
// delete the control (a list rebuilt on tap). The closure that is running must survive both, and
// the control must not touch itself once it is gone.
#include "kit/nuvex_button.h"
#include "kit/nuvex_card.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_slider.h"
#include "kit/nuvex_switch.h"
#include "kit_test_util.h"

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>

namespace {

// What a running handler observed about its own closure.
struct Watch {
    // Address of the Sentinel inside the closure now executing, or null when none is. It is
    // compared as an address and not dereferenced.
    const void* runningClosure = nullptr;
    bool destroyedWhileRunning = false;
    int calls = 0;
    QString seen;
};

// Lives inside the handler's closure; tells the watch when the closure that is running dies.
struct Sentinel {
    explicit Sentinel(Watch* w) : watch(w) {}
    // Copies share just the watch pointer. std::function copies closures on the way into a
    // control, and each copy must be told apart by its own address.
    Sentinel(const Sentinel& o) : watch(o.watch) {}
    Sentinel& operator=(const Sentinel&) = delete;
    ~Sentinel()
    {
        // An idle copy dying during the run has another address, and a closure dying after its
        // handler finished finds runningClosure null, so neither sets the flag.
        if (watch->runningClosure == this) watch->destroyedWhileRunning = true;
    }
    Watch* watch;
};

enum class Control { Button, IconButton, Tap, Switch, Card, ListTile, Slider };
enum class Move { ReplaceHandler, DeleteControl };
enum class Input { Mouse, Keyboard };

// The control under test inside a host window, with the two things a handler may do to it.
struct Fixture {
    QWidget host;
    // QPointer turns null when the widget is destroyed, so the test can detect the deletion
    // without touching freed memory.
    QPointer<QWidget> control;     // what the handler replaces or deletes
    QPointer<QWidget> target;      // what receives the press
    // Stays empty for Card, ListTile and Slider. Calling an empty std::function throws, so the
    // data rows pair those kinds with DeleteControl.
    std::function<void()> replaceHandler;
};

// Creates one control as a child of the host, so a control that its handler did not delete goes
// away with the fixture. The fixture lives on the heap because its QWidget member can be neither
// copied nor moved, and the handler needs a stable address.
std::unique_ptr<Fixture> build(Control kind, std::function<void()> handler)
{
    auto f = std::make_unique<Fixture>();
    f->host.resize(320, 120);
    QWidget* w = nullptr;
    switch (kind) {
    case Control::Button: {
        NuvexButtonParams p;
        p.label = QStringLiteral("Refresh");
        p.onPressed = handler;
        auto* b = new NuvexButton(p, &f->host);
        f->replaceHandler = [b] { b->setOnPressed({}); };
        w = f->target = b;
        break;
    }
    case Control::IconButton: {
        auto* b = NuvexButton::icon(toolkit::Glyph::Refresh, handler, 36, true, &f->host);
        f->replaceHandler = [b] { b->setOnPressed({}); };
        w = f->target = b;
        break;
    }
    case Control::Tap: {
        auto* t = new NuvexTap(new QLabel(QStringLiteral("Row")), NuvexTapCallbacks{handler}, &f->host);
        f->replaceHandler = [t] { t->setCallbacks({}); };
        w = f->target = t;
        break;
    }
    case Control::Switch: {
        // The wrapper drops the bool and owns a copy of handler, so the sentinel dies together
        // with the wrapper.
        auto* s = new NuvexSwitch(false, [handler](bool) { handler(); }, &f->host);
        f->replaceHandler = [s] { s->setOnChanged({}); };
        w = f->target = s;
        break;
    }
    case Control::Card: {
        NuvexCardParams p;
        p.onTap = handler;
        auto* c = new NuvexCard(new QLabel(QStringLiteral("Card")), p, &f->host);
        w = c;
        // The press goes to the inner tappable widget, while the handler deletes the card itself.
        f->target = c->tappable();
        break;
    }
    case Control::ListTile: {
        auto* t = NuvexListTile::navigation(toolkit::Glyph::Refresh, handler, QStringLiteral("Orders"),
                                            QMarginsF(12, 12, 12, 12), {}, &f->host);
        w = t;
        // findChild returns null when there is no such descendant, which is why the test checks
        // target before sending input.
        f->target = t->findChild<toolkit::InteractiveWidget*>();
        break;
    }
    case Control::Slider: {
        auto* s = new NuvexSlider({QStringLiteral("Day"), QStringLiteral("Week")}, 0,
                                  [handler](int) { handler(); }, {}, {}, &f->host);
        w = f->target = s;
        break;
    }
    }
    f->control = w;
    // The host has no layout, so the control gets its place by hand, within the 320 by 120 host.
    w->setGeometry(0, 0, 300, 100);
    f->host.show();
    return f;
}

// Returns a point in the target's own coordinates. With two segments and a width of 300, the
// slider is pressed at x = 225, past the boundary at 150.
QPoint pressPoint(Control kind, QWidget* target)
{
    // The slider's second segment: a tap on the selected one does nothing.
    if (kind == Control::Slider) return QPoint(target->width() * 3 / 4, target->height() / 2);
    return target->rect().center();
}

} // namespace

class TestKitReentrantHandlers : public QObject {
    Q_OBJECT
private slots:
    void init() { kittest::lightThemeNoHaptics(); }

    void handlerOutlivesItsReplacement_data()
    {
        // Column names must match the variable names given to QFETCH in the test function.
        QTest::addColumn<Control>("kind");
        QTest::addColumn<Move>("move");
        QTest::addColumn<Input>("input");
        QTest::newRow("button replaced by mouse") << Control::Button << Move::ReplaceHandler << Input::Mouse;
        QTest::newRow("button replaced by key") << Control::Button << Move::ReplaceHandler << Input::Keyboard;
        QTest::newRow("button deleted by mouse") << Control::Button << Move::DeleteControl << Input::Mouse;
        QTest::newRow("button deleted by key") << Control::Button << Move::DeleteControl << Input::Keyboard;
        QTest::newRow("icon button replaced") << Control::IconButton << Move::ReplaceHandler << Input::Mouse;
        QTest::newRow("icon button deleted") << Control::IconButton << Move::DeleteControl << Input::Mouse;
        QTest::newRow("tap replaced") << Control::Tap << Move::ReplaceHandler << Input::Mouse;
        QTest::newRow("tap deleted") << Control::Tap << Move::DeleteControl << Input::Mouse;
        QTest::newRow("switch replaced") << Control::Switch << Move::ReplaceHandler << Input::Mouse;
        QTest::newRow("switch deleted by key") << Control::Switch << Move::DeleteControl << Input::Keyboard;
        QTest::newRow("card deleted") << Control::Card << Move::DeleteControl << Input::Mouse;
        QTest::newRow("list tile deleted") << Control::ListTile << Move::DeleteControl << Input::Mouse;
        QTest::newRow("slider deleted") << Control::Slider << Move::DeleteControl << Input::Mouse;
    }

    void handlerOutlivesItsReplacement()
    {
        QFETCH(Control, kind);
        QFETCH(Move, move);
        QFETCH(Input, input);
        // Declared before the fixture and therefore destroyed after it: sentinels still held by a
        // control read the watch when they die.
        Watch watch;
        Fixture* fixture = nullptr;
        // A heap-held capture: reading it after the closure died is what the sanitizer reports.
        const QString capturedText = QStringLiteral("still here after the re-render");
        // The handler has to exist before build can make the fixture, so it captures the fixture
        // pointer by reference and sees the value assigned later, before the first press.
        std::function<void()> handler = [sentinel = Sentinel(&watch), capturedText, move, &fixture] {
            // Copied to the stack first, so the watch can be reached even if the closure and its
            // captures are destroyed by the next steps.
            Watch* w = sentinel.watch;
            w->runningClosure = &sentinel;
            ++w->calls;
            if (move == Move::ReplaceHandler) fixture->replaceHandler();
            else delete fixture->control.data();
            w->seen = capturedText;
            // Ends the watched period, so the closure's ordinary destruction later is not counted.
            w->runningClosure = nullptr;
        };
        auto f = build(kind, handler);
        // Drops the test's own copy. What remains is held by the control, so replacing the handler
        // or deleting the control really can destroy the closure.
        handler = {};
        fixture = f.get();
        QVERIFY(f->target);
        // This raw pointer serves the input events alone. Afterwards the widget may be gone, and
        // the checks go through the fixture's QPointer.
        QWidget* target = f->target;
        const QPoint at = pressPoint(kind, target);
        if (input == Input::Mouse) {
            QTest::mousePress(target, Qt::LeftButton, {}, at);
            kittest::flush();
            QTest::mouseRelease(target, Qt::LeftButton, {}, at);
        } else {
            target->setFocus(Qt::TabFocusReason);
            QTest::keyPress(target, Qt::Key_Space);
            QTest::keyRelease(target, Qt::Key_Space);
        }
        kittest::flush();
        QCOMPARE(watch.calls, 1);
        QVERIFY(!watch.destroyedWhileRunning);
        QCOMPARE(watch.seen, capturedText);
        // Both directions count: the control must be gone after DeleteControl and still there
        // after ReplaceHandler.
        QCOMPARE(f->control.isNull(), move == Move::DeleteControl);
    }

    void replacedHandlerRunsOnTheNextPress()
    {
        // The replacement takes effect: the next press runs the new handler, not the old one.
        int first = 0, second = 0;
        NuvexButtonParams p;
        p.label = QStringLiteral("Refresh");
        NuvexButton b(p);
        b.resize(200, 48);
        // The inner lambda refers to the test's locals, not to captures stored in the outer
        // closure, so it stays valid once the outer one has been replaced.
        b.setOnPressed([&] {
            ++first;
            b.setOnPressed([&] { ++second; });
        });
        b.show();
        QSignalSpy tapped(&b, &toolkit::InteractiveWidget::tapped);
        QTest::mouseClick(&b, Qt::LeftButton, {}, b.rect().center());
        kittest::flush();
        QTest::mouseClick(&b, Qt::LeftButton, {}, b.rect().center());
        kittest::flush();
        QCOMPARE(first, 1);
        QCOMPARE(second, 1);
        // The signal is emitted for both clicks, including the one whose handler replaced itself.
        QCOMPARE(tapped.count(), 2);
    }
};

QTEST_MAIN(TestKitReentrantHandlers)
#include "tst_kit_reentrant_handlers.moc"
