/*
 * Drives the kit's buttons and the tap wrapper with synthetic mouse, hover and key events, then
 * compares their geometry, colours, focus and callback counts. Sized cases come as data rows of
 * requested and drawn values, and the rest build a widget on the spot. Cases that send input first
 * show the widget and wait until it is exposed. State that follows a press or hover is read after
 * the event queue has been flushed, because part of that work is queued. Colours are compared with
 * a small tolerance, sizes directly.
 */
#include "kit/nuvex_button.h"
#include "kit/nuvex_theme.h"
#include "toolkit/haptics.h"
#include "kit_test_util.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using toolkit::Haptics;

namespace {
// Compares channel by channel, alpha included, so two blacks of different opacity count as
// different. One 8-bit step is about 0.004, so a difference of two steps passes and three (about
// 0.012) fail. The fills told apart below, such as 0.06, 0.09 and 0.14, lie further apart than
// that.
bool near(const QColor& a, const QColor& b)
{
    return qAbs(a.redF() - b.redF()) < 0.01 && qAbs(a.greenF() - b.greenF()) < 0.01 && qAbs(a.blueF() - b.blueF()) < 0.01 &&
           qAbs(a.alphaF() - b.alphaF()) < 0.01;
}
} // namespace

// One instance runs all the cases, so m_instant lives from the first to the last. The checks read
// end values of scale and fill right after a single flush, so they rely on no animation still
// being under way.
class TstKitButton : public QObject {
    Q_OBJECT
    kittest::InstantAnimations m_instant;

private slots:
    // Qt Test calls this before each test function and each data row. tapWrapper expects exactly
    // one light impact and the case after it expects none, so the count has to start from zero
    // each time.
    void init() { kittest::lightThemeNoHaptics(); }

    // 48 and 56 are drawn at 32, while 50, which lies between them, keeps its size. The mapping
    // therefore goes by particular heights and not by a range.
    void heightCompaction_data()
    {
        QTest::addColumn<qreal>("requested");
        QTest::addColumn<qreal>("drawn");
        QTest::newRow("48") << 48.0 << 32.0;
        QTest::newRow("56") << 56.0 << 32.0;
        QTest::newRow("44") << 44.0 << 44.0;
        QTest::newRow("50") << 50.0 << 50.0;
    }
    void heightCompaction()
    {
        QFETCH(qreal, requested);
        QFETCH(qreal, drawn);
        NuvexButton b({.label = "Save", .onPressed = [] {}, .height = requested});
        QCOMPARE(b.boxSize().height(), drawn);
        // The widget itself takes the drawn height before it is ever shown, so a layout reserves
        // 32 and not the requested 48.
        QCOMPARE(b.height(), int(drawn));
    }

    void widthDefaultsAndUnbounded()
    {
        QWidget host;
        host.resize(500, 100);
        auto* lay = new QHBoxLayout(&host);
        lay->setContentsMargins(0, 0, 0, 0);
        // No width is given, so the box falls back to 200 while the layout stretches the widget to
        // 500. The box then spans x = 150 to 350: the point at 20 below lies beside it and the one
        // at 250 inside it.
        auto* b = new NuvexButton({.label = "Continue", .onPressed = [] {}});
        lay->addWidget(b);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(b->boxRect().width(), 200.0);
        QCOMPARE(b->boxRect().center().x(), b->width() / 2.0);   // centred in what it gets
        QCOMPARE(b->width(), 500);

        // The empty space beside the centred box neither taps nor hovers.
        int sideTaps = 0;
        // Replaces the empty action from the constructor, so the count covers only the clicks that
        // follow.
        b->setOnPressed([&] { ++sideTaps; });
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(20, 16));
        QCOMPARE(sideTaps, 0);
        kittest::hover(b, QPoint(20, 16));
        QVERIFY(!b->isHovered());
        QTest::mouseMove(b, QPoint(250, 16));
        kittest::flush();
        QVERIFY(b->isHovered());
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(250, 16));
        QCOMPARE(sideTaps, 1);

        // Declared after the host and so destroyed before it, which takes it out of the host's
        // children in time. In the other order the host would delete an object on the stack.
        NuvexButton wide({.label = "Wide", .onPressed = [] {}, .width = NuvexButton::unboundedWidth}, &host);
        wide.resize(420, 32);
        QCOMPARE(wide.boxRect().width(), 420.0);
        QCOMPARE(b->contentPadding(), QMarginsF(18, 0, 18, 0));
        QCOMPARE(b->cornerRadius(), 10.0);
    }

    void iconOnlyIsCircleUnlessWidthGiven()
    {
        // The height of 48 is compacted to 32 as for a labelled button, and the width follows it,
        // so the radius is 32 / 2 = 16 and no padding is left.
        NuvexButton circle({.onPressed = [] {}, .icon = toolkit::Glyph::Plus, .height = 48});
        QVERIFY(circle.isIconOnly());
        QCOMPARE(circle.boxSize(), QSizeF(32, 32));
        QCOMPARE(circle.cornerRadius(), 16.0);
        QCOMPARE(circle.contentPadding(), QMarginsF());
        // An explicit width alone turns the same icon into an ordinary box with the fixed radius
        // of 10, and isIconOnly() goes false although there is still no label.
        NuvexButton rect({.onPressed = [] {}, .icon = toolkit::Glyph::Plus, .width = 120, .height = 48});
        QVERIFY(!rect.isIconOnly());
        QCOMPARE(rect.boxSize(), QSizeF(120, 32));
        QCOMPARE(rect.cornerRadius(), 10.0);
    }

    void clickRunsActionOnce()
    {
        int taps = 0;
        NuvexButton b({.label = "Go", .onPressed = [&] { ++taps; }});
        b.resize(200, 32);
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        QTest::mouseClick(&b, Qt::LeftButton, {}, b.rect().center());
        QCOMPARE(taps, 1);
        QCOMPARE(b.cursor().shape(), Qt::PointingHandCursor);
        // Nothing here sets an accessible name, so it has to come from the label.
        QVERIFY(b.accessibleName() == "Go");
    }

    void keyboardActivates()
    {
        int taps = 0;
        QWidget host;
        auto* lay = new QHBoxLayout(&host);
        // The two actions add 1 and 10, so the sum tells which button fired: 1 after Space on the
        // first, 11 after Return on the second. A double activation would show up as well.
        auto* first = new NuvexButton({.label = "One", .onPressed = [&] { taps += 1; }});
        auto* second = new NuvexButton({.label = "Two", .onPressed = [&] { taps += 10; }});
        lay->addWidget(first);
        lay->addWidget(second);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        first->setFocus(Qt::TabFocusReason);
        QTest::keyClick(first, Qt::Key_Space);
        QCOMPARE(taps, 1);
        // Sent to the host and not to a button: the window moves focus on from the widget that has
        // it, which is why the first button was focused before.
        QTest::keyClick(&host, Qt::Key_Tab);
        QVERIFY(second->hasFocus());
        QTest::keyClick(second, Qt::Key_Return);
        QCOMPARE(taps, 11);
    }

    void loadingAndDisabled()
    {
        int taps = 0;
        // The action is set, so it is the loading state alone that blocks the tap here. The button
        // further down covers the other case, a missing action.
        NuvexButton b({.label = "Pay", .onPressed = [&] { ++taps; }, .isLoading = true});
        b.resize(200, 32);
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        QVERIFY(!b.acceptsTap());
        QCOMPARE(b.cursor().shape(), Qt::ArrowCursor);
        // Press and release are sent apart so that the pressed state can be read between them.
        QTest::mousePress(&b, Qt::LeftButton, {}, b.rect().center());
        kittest::flush();
        QVERIFY(!b.isPressed());
        QTest::mouseRelease(&b, Qt::LeftButton, {}, b.rect().center());
        QCOMPARE(taps, 0);
        QVERIFY(near(b.currentFill(), NuvexTheme::withOpacity(Qt::black, 0.45)));
        QVERIFY(near(b.currentInk(), NuvexTheme::withOpacity(Qt::white, 0.55)));
        NuvexButton none({.label = "No action"});
        QVERIFY(!none.acceptsTap());
        // Without an action the button takes no focus either, so Tab passes over it.
        QCOMPARE(none.focusPolicy(), Qt::NoFocus);
    }

    void quietDarkHoverAndPress()
    {
        QWidget host;
        // Attached to the host before the button is created, so the button is under the dark theme
        // from the start. It is destroyed before the host, being declared after it.
        NuvexThemeOverride dark(&host, NuvexBrightness::Dark);
        auto* b = new NuvexButton({.label = "Cancel", .onPressed = [] {}, .isSecondary = true}, &host);
        b->resize(200, 32);
        host.resize(200, 32);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // At rest the fill shows on black, as the light theme's does on white.
        QVERIFY(near(b->currentFill(), NuvexTheme::withOpacity(Qt::white, 0.06)));
        // On dark, white gains opacity with each step: 0.06 at rest, 0.09 hovered, 0.14 pressed.
        // After the release the pointer is still over the button, so the resting value is checked
        // only after unhover.
        kittest::hover(b);
        QVERIFY(b->isHovered());
        QVERIFY(near(b->currentFill(), NuvexTheme::withOpacity(Qt::white, 0.09)));
        QTest::mousePress(b, Qt::LeftButton, {}, b->rect().center());
        kittest::flush();
        QVERIFY(b->isPressed());
        QVERIFY(near(b->currentFill(), NuvexTheme::withOpacity(Qt::white, 0.14)));
        QVERIFY(b->pressScale() < 1.0);
        QTest::mouseRelease(b, Qt::LeftButton, {}, b->rect().center());
        kittest::flush();
        QVERIFY(!b->isPressed());
        QCOMPARE(b->pressScale(), 1.0);
        kittest::unhover(b);
        QVERIFY(!b->isHovered());
        QVERIFY(near(b->currentFill(), NuvexTheme::withOpacity(Qt::white, 0.06)));
    }

    void solidCustomBackgroundTints()
    {
        // This QColor constructor ignores the alpha byte and makes the colour solid, so the
        // resting fill is compared at full opacity.
        const QColor green(0xFF34C759);
        NuvexButton b({.label = "OK", .onPressed = [] {}, .backgroundColor = green});
        b.resize(200, 32);
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        QVERIFY(near(b.currentFill(), green));
        kittest::hover(&b);
        // A solid fill goes the other way from a quiet one: it loses opacity, from 1 to 0.9 on
        // hover and 0.82 on press.
        QVERIFY(near(b.currentFill(), NuvexTheme::withOpacity(green, 0.9)));
        QTest::mousePress(&b, Qt::LeftButton, {}, b.rect().center());
        kittest::flush();
        QVERIFY(near(b.currentFill(), NuvexTheme::withOpacity(green, 0.82)));
        QTest::mouseRelease(&b, Qt::LeftButton, {}, b.rect().center());
    }

    void destructiveIsQuiet()
    {
        // Neither button in this case is shown, so fill and ink must be right straight after
        // construction. Destructive gives black ink on a faint fill, the plain button white ink on
        // solid black.
        NuvexButton b({.label = "Sign out", .onPressed = [] {}, .isDestructive = true});
        QVERIFY(b.isQuiet());
        QVERIFY(near(b.currentFill(), NuvexTheme::withOpacity(Qt::black, 0.05)));
        QVERIFY(near(b.currentInk(), Qt::black));
        NuvexButton solid({.label = "Buy", .onPressed = [] {}});
        QVERIFY(near(solid.currentFill(), Qt::black));
        QVERIFY(near(solid.currentInk(), Qt::white));
    }

    void removedBeforeDeferredHover()
    {
        auto* b = new NuvexButton({.label = "Gone", .onPressed = [] {}});
        b->resize(200, 32);
        b->show();
        QVERIFY(QTest::qWaitForWindowExposed(b));
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        // sendEvent delivers at once and does not run the queue, so the step queued by the enter
        // event is still waiting when the button is deleted. The case passes if the flush runs
        // through without touching the deleted button.
        QCoreApplication::sendEvent(b, &enter);
        delete b;
        kittest::flush();   // the queued step finds nothing and does nothing
    }

    // 40 and 38 both give 30, 44 gives 32, and 36 and 50 stay as requested.
    void iconButtonSizes_data()
    {
        QTest::addColumn<qreal>("requested");
        QTest::addColumn<qreal>("diameter");
        QTest::newRow("44") << 44.0 << 32.0;
        QTest::newRow("40") << 40.0 << 30.0;
        QTest::newRow("38") << 38.0 << 30.0;
        QTest::newRow("36") << 36.0 << 36.0;
        QTest::newRow("50") << 50.0 << 50.0;
    }
    void iconButtonSizes()
    {
        QFETCH(qreal, requested);
        QFETCH(qreal, diameter);
        // The button is made without a parent, so the unique_ptr is its only owner.
        std::unique_ptr<NuvexIconButton> b(NuvexButton::icon(toolkit::Glyph::Close, [] {}, requested));
        QCOMPARE(b->diameter(), diameter);
        QCOMPARE(b->size(), QSize(int(diameter), int(diameter)));
        QCOMPARE(b->cornerRadius(), diameter / 2);
    }

    void iconButtonShrinksAndTaps()
    {
        int taps = 0;
        std::unique_ptr<NuvexIconButton> b(NuvexButton::icon(toolkit::Glyph::Close, [&] { ++taps; }, 44, true));
        // An icon has no label to take a name from, so the caller supplies one.
        b->setAccessibleName("Close");
        b->show();
        QVERIFY(QTest::qWaitForWindowExposed(b.get()));
        QVERIFY(b->isQuiet());
        QTest::mousePress(b.get(), Qt::LeftButton, {}, b->rect().center());
        kittest::flush();
        QCOMPARE(b->pressScale(), 0.95);
        QTest::mouseRelease(b.get(), Qt::LeftButton, {}, b->rect().center());
        QCOMPARE(taps, 1);
        // An empty action leaves the icon button unable to take taps, as with the labelled one.
        std::unique_ptr<NuvexIconButton> off(NuvexButton::icon(toolkit::Glyph::Close, {}, 44));
        QVERIFY(!off->acceptsTap());
    }

    void tapWrapper()
    {
        int taps = 0;
        QList<qreal> dxs;
        // Marks that the end callback has not run yet; it is overwritten with the value the
        // callback receives.
        qreal endV = -1;
        NuvexTap tap(new QLabel("Row"), {.onTap = [&] { ++taps; },
                                         .onHorizontalDragUpdate = [&](qreal dx, QPointF) { dxs << dx; },
                                         .onHorizontalDragEnd = [&](qreal v) { endV = v; }});
        tap.resize(200, 40);
        tap.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tap));
        // The press goes to the wrapped label, and still the wrapper has to shrink and count the
        // tap.
        QTest::mousePress(tap.child(), Qt::LeftButton, {}, QPoint(50, 20));
        kittest::flush();
        QCOMPARE(tap.scale(), 0.97);
        QTest::mouseRelease(tap.child(), Qt::LeftButton, {}, QPoint(50, 20));
        QCOMPARE(taps, 1);
        QCOMPARE(Haptics::instance()->count(Haptics::LightImpact), 1);
        QCOMPARE(tap.scale(), 1.0);
        // A sideways move becomes a drag and no tap.
        QTest::mousePress(&tap, Qt::LeftButton, {}, QPoint(50, 20));
        QTest::mouseMove(&tap, QPoint(60, 20));
        QTest::mouseMove(&tap, QPoint(80, 20));
        QTest::mouseRelease(&tap, Qt::LeftButton, {}, QPoint(80, 20));
        QCOMPARE(taps, 1);
        QVERIFY(!dxs.isEmpty());
        qreal sum = 0;
        for (qreal d : dxs) sum += d;
        // The pointer goes from 50 by way of 60 to 80, so the updates must add up to 30. Movement
        // made before the drag was recognised may not be lost.
        QCOMPARE(sum, 30.0);
        QVERIFY(endV != -1);
    }

    void tapWithoutActionStillDrags()
    {
        int updates = 0;
        NuvexTap tap(new QLabel("Row"), {.onHorizontalDragUpdate = [&](qreal, QPointF) { ++updates; }});
        tap.resize(200, 40);
        tap.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tap));
        QTest::mousePress(&tap, Qt::LeftButton, {}, QPoint(50, 20));
        kittest::flush();
        // With no tap action the press gives no feedback, neither shrinking nor haptics, yet the
        // move of 20 that follows is still reported as a drag.
        QCOMPARE(tap.scale(), 1.0);
        QTest::mouseMove(&tap, QPoint(70, 20));
        QTest::mouseRelease(&tap, Qt::LeftButton, {}, QPoint(70, 20));
        QVERIFY(updates > 0);
        QCOMPARE(Haptics::instance()->count(Haptics::LightImpact), 0);
    }
};

// Supplies main() with a QApplication. The moc output is included below because the Q_OBJECT class
// is defined in this .cpp and not in a header.
QTEST_MAIN(TstKitButton)
#include "tst_kit_button.moc"
