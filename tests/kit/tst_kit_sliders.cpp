/*
 * Checks the segmented sliders, the continuous value slider and the painter that draws the latter.
 * Pointer positions and keys become a segment index or a value, which goes to the callback; the
 * segmented slider leaves its selection alone until the owner sets it. Geometry is tested in both
 * directions, from value to thumb position and from pointer position to value. The painter is also
 * tested alone, as plain data that yields rectangles and sizes without a widget.
 */
#include "kit/nuvex_slider.h"
#include "kit/nuvex_theme.h"
#include "kit/nuvex_value_slider.h"
#include "toolkit/haptics.h"
#include "kit_test_util.h"

#include <QHBoxLayout>
#include <QTest>

using toolkit::Haptics;

// The InstantAnimations member covers every test, so thumb and press values can be read straight
// after the input that changes them.
class TstKitSliders : public QObject {
    Q_OBJECT
    kittest::InstantAnimations m_instant;

private slots:
    void init() { kittest::lightThemeNoHaptics(); }

    void fixedMetrics()
    {
        // The 52 and 16 passed in do not alter the result: the height stays 44.
        NuvexSlider s({"Cards", "Wallet"}, 0, [](int) {}, 52, 16);
        QCOMPARE(s.height(), 44);
        QCOMPARE(NuvexSlider::drawnRadius, 12.0);
        QCOMPARE(s.sizeHint().width(), 160);   // 80 per label when nothing bounds it
    }

    void segmentsAndThumb()
    {
        NuvexSlider s({"A", "B"}, 1, [](int) {});
        s.resize(300, 44);
        QCOMPARE(s.segmentWidth(), 150.0);
        // Segment 1 starts at 150, and the thumb is inset by 4 on every side: 150 - 8 = 142 wide
        // and 44 - 8 = 36 high.
        QCOMPARE(s.targetThumbRect(), QRectF(4 + 150, 4, 142, 36));
        // A new slider starts with its thumb already at the selected segment, not travelling
        // there.
        QCOMPARE(s.thumbRect(), s.targetThumbRect());
        QCOMPARE(s.labelColor(true), QColor(Qt::white));
        QCOMPARE(s.labelColor(false), QColor(0xFF676767));
        NuvexSliderExpanded e({"A", "B"}, 0, [](int) {}, 16);
        e.resize(332, 44);
        // The inset of 16 is taken from both sides: 332 - 32 = 300, which leaves two segments of
        // 150.
        QCOMPARE(e.frameRect(), QRectF(16, 0, 300, 44));
        QCOMPARE(e.segmentWidth(), 150.0);
        QCOMPARE(e.labelColor(false), QColor(0xFF686868));
    }

    void tapsAndKeys()
    {
        QList<int> chosen;
        NuvexSlider s({"Pickup", "Delivery", "Freight"}, 0, [&](int i) { chosen << i; });
        s.resize(300, 44);
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s));
        QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(50, 22));   // the selected one
        QVERIFY(chosen.isEmpty());
        QCOMPARE(Haptics::instance()->count(Haptics::SelectionClick), 0);
        // Press and release are sent apart so that the pressed segment can be read in between.
        // Segments are 100 wide, so x = 150 falls in index 1.
        QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(150, 22));
        QCOMPARE(s.pressedIndex(), std::optional<int>(1));
        QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(150, 22));
        QCOMPARE(chosen, QList<int>{1});
        QCOMPARE(Haptics::instance()->count(Haptics::SelectionClick), 1);
        QCOMPARE(s.selectedIndex(), 0);   // the screen decides
        s.setSelectedIndex(1);
        QCOMPARE(s.thumbRect().left(), 4 + 100.0);
        s.setFocus(Qt::TabFocusReason);
        QTest::keyClick(&s, Qt::Key_Right);
        QCOMPARE(chosen.last(), 2);
        // Left gives 0, not 1: the callback never applied the 2 asked for before, so the step
        // still starts from index 1.
        QTest::keyClick(&s, Qt::Key_Left);
        QCOMPARE(chosen.last(), 0);
        QTest::mouseMove(&s, QPoint(250, 22));
        QCOMPARE(s.hoveredIndex(), std::optional<int>(2));
    }

    void darkColours()
    {
        QWidget host;
        NuvexThemeOverride dark(&host, NuvexBrightness::Dark);
        auto* s = new NuvexSlider({"A", "B"}, 0, [](int) {}, {}, {}, &host);
        QCOMPARE(s->thumbColor(), QColor(Qt::white));
        QCOMPARE(s->labelColor(true), QColor(Qt::black));
        QCOMPARE(s->labelColor(false), NuvexTheme::withOpacity(Qt::white, 0.45));
    }

    // --- value slider ---
    void positionAndLabel_data()
    {
        QTest::addColumn<qreal>("value");
        QTest::addColumn<qreal>("t");
        QTest::addColumn<QString>("label");
        QTest::newRow("min") << 5.0 << 0.0 << "5.0";
        QTest::newRow("max") << 1610.0 << 1.0 << "1610.0";
        // The position is clamped to the range, but the label still shows the value as given.
        QTest::newRow("beyond") << 9999.0 << 1.0 << "9999.0";
        // The position is (25 - 5) / (1610 - 5).
        QTest::newRow("25") << 25.0 << 20.0 / 1605 << "25.0";
    }
    void positionAndLabel()
    {
        QFETCH(qreal, value);
        QFETCH(qreal, t);
        QFETCH(QString, label);
        NuvexValueSlider s(value, [](qreal) {}, 5, 1610);
        s.resize(400, 54);
        QVERIFY(qAbs(s.position() - t) < 1e-12);
        QCOMPARE(s.labelText(), label);
        const PremiumSliderPainter p = s.painter();
        // The thumb's centre travels between 16.2 and width - 16.2, so at either end it stays
        // clear of the widget's edge.
        if (t == 1.0) QVERIFY(qAbs(p.thumbX(400) - (400 - 16.2)) < 1e-9);
        if (t == 0.0) QVERIFY(qAbs(p.thumbX(400) - 16.2) < 1e-9);
    }

    void reporting_data()
    {
        QTest::addColumn<qreal>("x");
        QTest::addColumn<qreal>("reported");
        QTest::newRow("left inset") << 16.2 << 5.0;
        QTest::newRow("far left") << 0.0 << 5.0;
        QTest::newRow("right inset") << 400 - 16.2 << 1610.0;
        QTest::newRow("far right") << 400.0 << 1610.0;
        // The inverse of thumbX: the middle of the travel is half the range, 5 + 0.5 * 1605 =
        // 807.5. Positions outside the insets clamp to the ends.
        QTest::newRow("middle") << 200.0 << 807.5;
    }
    void reporting()
    {
        QFETCH(qreal, x);
        QFETCH(qreal, reported);
        NuvexValueSlider s(5, [](qreal) {}, 5, 1610);
        s.resize(400, 54);
        QVERIFY(qAbs(s.valueAt(x) - reported) < 1e-9);
    }

    void tapShowsNoBubbleDragDoes()
    {
        QList<qreal> got;
        NuvexValueSlider s(5, [&](qreal v) { got << v; }, 5, 1610);
        s.resize(400, 54);
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s));
        // y = 37 is the height of the track in a control 54 high.
        QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(200, 37));
        QCOMPARE(got.size(), 1);
        QVERIFY(qAbs(got.last() - 807.5) < 1e-9);
        QCOMPARE(s.pressValue(), 0.0);
        QCOMPARE(Haptics::instance()->count(Haptics::SelectionClick), 1);
        QCOMPARE(Haptics::instance()->count(Haptics::LightImpact), 0);
        QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(100, 37));
        // Moving 20 pixels with the button held turns the press into a drag, which raises
        // pressValue and gives the first LightImpact.
        QTest::mouseMove(&s, QPoint(120, 37));
        QVERIFY(s.isDragging());
        QCOMPARE(s.pressValue(), 1.0);
        QCOMPARE(Haptics::instance()->count(Haptics::LightImpact), 1);
        // The pointer is now beyond the 400 pixels of the control, and the reported value stops at
        // the maximum.
        QTest::mouseMove(&s, QPoint(500, 37));
        QCOMPARE(got.last(), 1610.0);
        QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(500, 37));
        QCOMPARE(s.pressValue(), 0.0);
        QCOMPARE(Haptics::instance()->count(Haptics::LightImpact), 2);
    }

    void bubbleStaysInside_data()
    {
        QTest::addColumn<qreal>("t");
        QTest::newRow("left") << 0.0;
        QTest::newRow("right") << 1.0;
    }
    void bubbleStaysInside()
    {
        QFETCH(qreal, t);
        PremiumSliderPainter p;
        p.t = t;
        p.pressT = 1;
        p.label = QStringLiteral("1610.0");
        const QSizeF size(300, 54);
        const QRectF b = p.bubbleRect(size);
        QVERIFY(b.left() >= 4 - 1e-9);
        QVERIFY(b.right() <= 300 - 4 + 1e-9);
        QVERIFY(b.top() >= -1e-9);
        // Rearranged, this says that the bubble's centre lies at or above 37 - 9 - 4 = 24.
        QVERIFY(b.bottom() <= PremiumSliderPainter::trackY(54) - 9 - 4 + b.height() / 2 + 1e-9);
        // Fully pressed, the resting 18 by 18 thumb is 1.7 times as wide and 0.85 times as high,
        // and the dot shrinks to 0.4 of its radius.
        QCOMPARE(p.thumbSize(), QSizeF(30.6, 15.3));
        QVERIFY(qAbs(p.dotRadius() - 0.792) < 1e-9);
        PremiumSliderPainter rest;
        QCOMPARE(rest.thumbSize(), QSizeF(18, 18));
        QVERIFY(qAbs(rest.dotRadius() - 1.98) < 1e-9);
        QCOMPARE(PremiumSliderPainter::trackY(54), 37.0);
    }

    void shouldRepaint()
    {
        PremiumSliderPainter a, b;
        QVERIFY(!a.shouldRepaint(b));
        b.label = "x";
        QVERIFY(b.shouldRepaint(a));
        // Copying a back clears the label difference, so the dot colour is the one thing that
        // differs in the next check.
        b = a;
        b.dotColor = Qt::red;   // the dot colour alone does not call for a repaint
        QVERIFY(!b.shouldRepaint(a));
        b.pressT = 0.5;
        QVERIFY(b.shouldRepaint(a));
    }

    void keyboardSteps()
    {
        QList<qreal> got;
        NuvexValueSlider s(805, [&](qreal v) { got << v; }, 5, 1610);
        s.show();
        s.setFocus(Qt::TabFocusReason);
        QTest::keyClick(&s, Qt::Key_Right);
        // One key step is a hundredth of the range: 805 + 1605 / 100 = 821.05.
        QVERIFY(qAbs(got.last() - 821.05) < 1e-9);
        QTest::keyClick(&s, Qt::Key_Home);
        QCOMPARE(got.last(), 5.0);
        QTest::keyClick(&s, Qt::Key_End);
        QCOMPARE(got.last(), 1610.0);
    }

    void narrowControlReportsLowerEnd()
    {
        NuvexValueSlider s(5, [](qreal) {}, 5, 1610);
        // The two insets need 32.4 pixels, more than the 30 available, so no travel is left to
        // divide by and the lower end is reported.
        s.resize(30, 54);
        QCOMPARE(s.valueAt(20), 5.0);
    }
};

QTEST_MAIN(TstKitSliders)
#include "tst_kit_sliders.moc"
