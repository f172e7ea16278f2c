/*
 * Puts a swipeable row through drags and checks how far it moves, when it arms, which side fires
 * and which haptics are counted. Several tests call the drag handlers directly with pixel steps
 * and a release speed in px/s, which keeps timing out of the result; others send mouse events to
 * the row's tap widget. Animation scale and haptic counts are shared by the whole process, so they
 * are reset before each test. The actions write to counters local to a test, so those are declared
 * before the row that uses them.
 */
#include "kit/nuvex_button.h"
#include "kit/nuvex_swipe_action.h"
#include "toolkit/haptics.h"
#include "kit_test_util.h"

#include <QLabel>
#include <QMouseEvent>
#include <QTest>

using toolkit::Haptics;

namespace {
// The lambda copies the pointer, not the number, so the int must outlive the row that holds this
// spec.
NuvexSwipeSpec spec(int* fired, const QString& label)
{
    NuvexSwipeSpec s;
    s.icon = toolkit::Glyph::Pin;
    s.label = label;
    s.onTriggered = [fired] { ++*fired; };
    return s;
}

// Sends a mouse event with an explicit timestamp so that the release velocity is known.
void send(QWidget* w, QEvent::Type type, QPointF pos, ulong ts, Qt::MouseButtons buttons)
{
    // In Qt a move names no button of its own; the held ones travel in buttons. A press and a
    // release name the left button.
    QMouseEvent e(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    e.setTimestamp(ts);
    // sendEvent delivers before it returns, so the event can live on the stack.
    QCoreApplication::sendEvent(w, &e);
}
} // namespace

class TstKitSwipeAction : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // With scale 0 a release has settled by the next line. A test that needs to see the
        // movement sets the scale itself.
        toolkit::setAnimationTimeScaleForTesting(0);
        Haptics::instance()->resetCounts();
    }

    void sidesWithoutAnActionStayPut()
    {
        int fired = 0;
        NuvexSwipeAction onlyTrailing(new QLabel("row"), {.trailing = spec(&fired, "Delete")});
        onlyTrailing.onDragStart();
        // The blocked 40 px must not be stored: the next step of -30 gives exactly -30, not a
        // remainder of the sum +10.
        onlyTrailing.onDragUpdate(40);
        QCOMPARE(onlyTrailing.offset(), 0.0);
        onlyTrailing.onDragUpdate(-30);
        QCOMPARE(onlyTrailing.offset(), -30.0);
        NuvexSwipeAction none(new QLabel("row"), {});
        none.onDragUpdate(50);
        none.onDragUpdate(-50);
        QCOMPARE(none.offset(), 0.0);
    }

    void partialDragSpringsBack()
    {
        // The spring has to take real time here, or isSettling() would already be over when it is
        // asked.
        toolkit::setAnimationTimeScaleForTesting(1);
        int fired = 0;
        NuvexSwipeAction row(new QLabel("row"), {.leading = spec(&fired, "Pin")});
        row.resize(300, 60);
        row.onDragStart();
        row.onDragUpdate(80);
        QCOMPARE(row.revealRect().width(), 80.0);
        QVERIFY(qAbs(row.progress() - 80.0 / 92) < 1e-9);   // about 0.87
        QVERIFY(!row.isArmed());
        // 80 px is short of the threshold of 92 and 100 px/s is too slow for a fling, so neither
        // way of firing applies.
        row.onDragEnd(100);
        QCOMPARE(fired, 0);
        QVERIFY(row.isSettling());
        QTRY_COMPARE_WITH_TIMEOUT(row.offset(), 0.0, 2000);
    }

    void armingClicksAndFires()
    {
        int fired = 0;
        NuvexSwipeAction row(new QLabel("row"), {.leading = spec(&fired, "Pin")});
        row.onDragStart();
        row.onDragUpdate(90);
        QCOMPARE(Haptics::instance()->count(Haptics::SelectionClick), 0);
        row.onDragUpdate(2);   // reaches 92
        QVERIFY(row.isArmed());
        QCOMPARE(Haptics::instance()->count(Haptics::SelectionClick), 1);
        QCOMPARE(row.iconScale(), 1.18);
        // 92 - 5 = 87 falls back under the threshold, and disarming clicks just as arming does.
        // The 5 px after it arm the row again, so a release at speed 0 fires.
        row.onDragUpdate(-5);
        QVERIFY(!row.isArmed());
        QCOMPARE(Haptics::instance()->count(Haptics::SelectionClick), 2);
        row.onDragUpdate(5);
        row.onDragEnd(0);
        QCOMPARE(fired, 1);
        QCOMPARE(Haptics::instance()->count(Haptics::MediumImpact), 1);
        QCOMPARE(row.offset(), 0.0);
    }

    void dampingPastThreshold()
    {
        int fired = 0;
        NuvexSwipeAction row(new QLabel("row"), {.leading = spec(&fired, "Pin")});
        row.onDragUpdate(92);
        QCOMPARE(row.offset(), 92.0);
        row.onDragUpdate(28);
        // Past 92 px the row follows at 0.35 of the finger: 92 + 28 * 0.35 = 101.8.
        QVERIFY(qAbs(row.offset() - 101.8) < 1e-9);
    }

    void flings()
    {
        int lead = 0, trail = 0;
        NuvexSwipeAction row(new QLabel("row"), {.leading = spec(&lead, "Pin"), .trailing = spec(&trail, "Delete")});
        row.onDragUpdate(10);
        // Only 10 px out, so it is the speed that fires, not the distance.
        row.onDragEnd(1300);
        QCOMPARE(lead, 1);
        row.onDragUpdate(30);   // a positive offset, then a fast flick to the left
        row.onDragEnd(-1300);
        QCOMPARE(trail, 1);
        // At 95 px the row is armed, and an armed side is settled before the flick's direction
        // counts. Without that order this release would fire trailing.
        row.onDragUpdate(95);   // beyond the threshold and a left flick: leading wins
        row.onDragEnd(-1500);
        QCOMPARE(lead, 2);
        QCOMPARE(trail, 1);
        row.onDragUpdate(-10);
        row.onDragEnd(-1200);   // exactly 1200 is not above it
        QCOMPARE(trail, 1);
    }

    // Five 8 px moves from x 20 to 60: 5 ms apart is 40 px in 25 ms (1600 px/s), 100 ms apart
    // is far below the fling speed.
    void mouseDragThroughTheRow_data()
    {
        QTest::addColumn<int>("stepMs");
        QTest::addColumn<int>("releaseMs");
        QTest::addColumn<int>("fired");
        // The 40 px are under the threshold in both rows, so only speed can decide. The last move
        // is at 1025 or 1500 ms, and the release follows 1 or 100 ms later.
        QTest::newRow("fling") << 5 << 1026 << 1;
        QTest::newRow("slow drag fires nothing") << 100 << 1600 << 0;
    }
    void mouseDragThroughTheRow()
    {
        QFETCH(int, stepMs);
        QFETCH(int, releaseMs);
        QFETCH(int, fired);
        int lead = 0;
        NuvexSwipeAction row(new QLabel("row"), {.leading = spec(&lead, "Pin")});
        row.resize(300, 60);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QWidget* tap = row.tap();
        send(tap, QEvent::MouseButtonPress, QPointF(20, 30), 1000, Qt::LeftButton);
        for (int i = 1; i <= 5; ++i)
            send(tap, QEvent::MouseMove, QPointF(20 + i * 8, 30), ulong(1000 + i * stepMs), Qt::LeftButton);
        send(tap, QEvent::MouseButtonRelease, QPointF(60, 30), ulong(releaseMs), Qt::NoButton);
        QCOMPARE(lead, fired);
    }

    void plainTap()
    {
        int taps = 0, fired = 0;
        NuvexSwipeAction row(new QLabel("row"), {.leading = spec(&fired, "Pin"), .onTap = [&] { ++taps; }});
        row.resize(300, 60);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QTest::mouseClick(row.tap(), Qt::LeftButton, {}, QPoint(100, 30));
        QCOMPARE(taps, 1);
        QCOMPARE(fired, 0);
        QCOMPARE(Haptics::instance()->count(Haptics::LightImpact), 1);
        // The row has no onTap, so a press must give no feedback. The haptic count is shared with
        // the row above and therefore has to stay at 1.
        NuvexSwipeAction inert(new QLabel("row"), {.leading = spec(&fired, "Pin")});
        inert.resize(300, 60);
        inert.show();
        QVERIFY(QTest::qWaitForWindowExposed(&inert));
        QTest::mousePress(inert.tap(), Qt::LeftButton, {}, QPoint(100, 30));
        kittest::flush();
        // Read while the button is still down, since a press effect would be gone after the
        // release.
        QCOMPARE(inert.tap()->scale(), 1.0);
        QTest::mouseRelease(inert.tap(), Qt::LeftButton, {}, QPoint(100, 30));
        QCOMPARE(Haptics::instance()->count(Haptics::LightImpact), 1);
    }

    void alternatePair()
    {
        NuvexSwipeSpec s;
        s.icon = toolkit::Glyph::Pin;
        s.label = "Pin";
        s.alternateIcon = toolkit::Glyph::PinOff;
        s.alternateLabel = "Unpin";
        QCOMPARE(s.shownLabel(), QStringLiteral("Pin"));
        s.useAlternate = true;
        QCOMPARE(s.shownLabel(), QStringLiteral("Unpin"));
        QVERIFY(s.shownIcon() == toolkit::Glyph(toolkit::Glyph::PinOff));
    }

    void actionMayDeleteTheRow()
    {
        auto* row = new NuvexSwipeAction(new QLabel("row"), {});
        NuvexSwipeSpec s;
        s.label = "Delete";
        s.onTriggered = [row] { delete row; };
        auto* victim = new NuvexSwipeAction(new QLabel("row"), {.trailing = s});
        delete row;
        int fired = 0;
        NuvexSwipeSpec del;
        del.label = "Delete";
        QPointer<NuvexSwipeAction> guard;
        // The lambda is made before the row exists, so it captures guard by reference and reads it
        // only when it fires.
        del.onTriggered = [&] { ++fired; delete guard.data(); };
        guard = new NuvexSwipeAction(new QLabel("row"), {.trailing = del});
        guard->onDragUpdate(-100);
        // The row is deleted inside its own onDragEnd(), so that method may touch no member after
        // it has called the action. The QPointer turns null and shows that the deletion took
        // place.
        guard->onDragEnd(0);
        QCOMPARE(fired, 1);
        QVERIFY(!guard);
        delete victim;
    }
};

// The Q_OBJECT class is defined in this .cpp, so its generated moc code must be included after it.
QTEST_MAIN(TstKitSwipeAction)
#include "tst_kit_swipe_action.moc"
