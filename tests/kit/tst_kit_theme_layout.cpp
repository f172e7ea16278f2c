/*
 * Checks the theme's colours and overrides, the desktop layout's scaling, padding and scrolling,
 * and small helpers such as the velocity tracker and the easing curves. Theme and text scale are
 * looked up from a widget through its parents, with one application-wide value behind them, so the
 * tests build small widget trees and compare what a child sees. The application-wide values are
 * reset before each test because some tests change them. Scrolling and deferred building are
 * tested on shown windows with real events.
 */
#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_theme.h"
#include "toolkit/animation.h"
#include "toolkit/text_scale.h"
#include "toolkit/velocity_tracker.h"
#include "kit_test_util.h"

#include <QListWidget>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

class TstKitThemeLayout : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Both values belong to the process. darkOverrideInsideLightApp leaves the application
        // dark and desktopTextScaler leaves its scaler set, so the next test relies on this reset.
        NuvexTheme::setAppBrightness(NuvexBrightness::Light);
        toolkit::TextScale::setAppScaler({1.0});
    }

    void darkOverrideInsideLightApp()
    {
        QWidget root;
        auto* inner = new QWidget(&root);
        // The leaf is one level below the widget that gets the override, so its colour proves the
        // lookup through the parents.
        auto* leaf = new QWidget(inner);
        QCOMPARE(NuvexTheme::textColor(leaf), QColor(Qt::black));
        QSignalSpy changed(NuvexTheme::instance(), &NuvexTheme::changed);
        QSignalSpy local(NuvexTheme::instance(), &NuvexTheme::overrideChanged);
        {
            // The override lasts as long as this object: the inner block ends it, and the leaf is
            // light again right after.
            NuvexThemeOverride dark(inner, NuvexBrightness::Dark);
            QVERIFY(!NuvexTheme::isLight(leaf));
            QCOMPARE(NuvexTheme::textColor(leaf), QColor(Qt::white));
            QCOMPARE(NuvexTheme::backgroundColor(leaf), QColor(Qt::black));
            QVERIFY(NuvexTheme::isLight(&root));
            // Setting the same override again changes nothing and says nothing.
            NuvexTheme::setOverride(inner, NuvexBrightness::Dark);
        }
        QVERIFY(NuvexTheme::isLight(leaf));
        // A local override is no app-wide change.
        QCOMPARE(changed.count(), 0);
        // One signal for setting the override and one for its removal; the repeated call in
        // between adds none.
        QCOMPARE(local.count(), 2);
        QCOMPARE(local.at(0).at(0).value<QWidget*>(), inner);
        NuvexTheme::setAppBrightness(NuvexBrightness::Dark);
        QCOMPARE(NuvexTheme::textColor(leaf), QColor(Qt::white));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(local.count(), 2);
    }

    void hintAndBodyColours()
    {
        QWidget w;
        QCOMPARE(NuvexTheme::hintColor(&w), NuvexTheme::fillColor(&w, 0.4));
        QCOMPARE(NuvexTheme::bodySmall(&w).color, NuvexTheme::hintColor(&w, 0.6));
        // Opacity sets the alpha; it does not multiply it.
        QVERIFY(qAbs(NuvexTheme::withOpacity(NuvexTheme::hintColor(&w), 0.3).alphaF() - 0.3) < 1e-3);
        QCOMPARE(NuvexTheme::inputHintStyle(&w).color, NuvexTheme::hintColor(&w, 0.3));
        QCOMPARE(NuvexTheme::titleMedium(&w).metrics.size, 18.0);
        QCOMPARE(NuvexTheme::titleMedium(&w).metrics.weight, 800);
        QCOMPARE(*NuvexTheme::titleLarge(&w).metrics.letterSpacing, -0.65);
    }

    // A surface tint stands out from a black page more than from a white one: white at 0.03 on
    // black would be rgb(8,8,8), which does not show.
    void surfaceTintShowsOnBothThemes_data()
    {
        // The expected values on black fit 2.5 times the light opacity, capped at 1: 0.03 gives
        // 0.075 * 255 = 19, 0.1 gives 0.25 * 255 = 64, and 0.5 would give 1.25, so it is full
        // white.
        QTest::addColumn<qreal>("lightOpacity");
        QTest::addColumn<int>("onBlack");
        QTest::newRow("card") << 0.03 << 19;
        QTest::newRow("icon box") << 0.1 << 64;
        QTest::newRow("strong") << 0.5 << 255;
    }
    void surfaceTintShowsOnBothThemes()
    {
        QFETCH(qreal, lightOpacity);
        // Blends one channel of the tint over the page. Red is enough because the pages used are
        // black and white. A black tint at 0.1 on white gives 255 * 0.9, about 230.
        const auto over = [](const QColor& tint, const QColor& page) {
            const qreal a = tint.alphaF();
            return qRound(tint.red() * a + page.red() * (1 - a));
        };
        QFETCH(int, onBlack);
        QWidget w;
        // Within one step: the alpha channel holds 256 levels.
        QVERIFY(qAbs(over(NuvexTheme::surfaceTint(&w, lightOpacity), Qt::white) - qRound(255 * (1 - lightOpacity))) <= 1);
        // It needs a name to last until the end of the test; an unnamed temporary would take the
        // override back at once.
        NuvexThemeOverride dark(&w, NuvexBrightness::Dark);
        QVERIFY(qAbs(over(NuvexTheme::surfaceTint(&w, lightOpacity), Qt::black) - onBlack) <= 1);
    }

    void radiiSharedOrFresh()
    {
        // Equal addresses show that the call returns a reference to one shared object and not a
        // new one each time.
        QCOMPARE(&NuvexTheme::borderRadiusLarge(), &NuvexTheme::borderRadiusLarge());
        QCOMPARE(NuvexTheme::borderRadiusLarge().topLeft, 18.0);
        QCOMPARE(NuvexTheme::borderRadiusMedium().bottomRight, 14.0);
        QCOMPARE(NuvexTheme::borderRadiusXL().topRight, 24.0);
        const NuvexBorderRadius a = NuvexTheme::inputSurfaceBorderRadius();
        const NuvexBorderRadius b = NuvexTheme::inputSurfaceBorderRadius();
        QCOMPARE(a, b);
        QVERIFY(&a != &b);
        QCOMPARE(a.topLeft, 10.0);
    }

    void desktopTextScaler_data()
    {
        QTest::addColumn<qreal>("surrounding");
        QTest::addColumn<qreal>("factor");
        // The desktop factor multiplies the scale already in force: 1.2 * 0.88 = 1.056, so a
        // user's larger text stays larger.
        QTest::newRow("default") << 1.0 << 0.88;
        QTest::newRow("user 1.2") << 1.2 << 1.056;
    }
    void desktopTextScaler()
    {
        QFETCH(qreal, surrounding);
        QFETCH(qreal, factor);
        toolkit::TextScale::setAppScaler({surrounding});
        QWidget home;
        auto* child = new QWidget(&home);
        // Asking for the scaler changes nothing yet. Only applying it to home makes the child see
        // it, and the child must get the factor once, not 0.88 twice.
        QVERIFY(qAbs(GranivoDesktopLayout::desktopUiTextScaler(&home).factor - factor) < 1e-9);
        GranivoDesktopLayout::applyDesktopUiTextScaler(&home);
        QVERIFY(qAbs(toolkit::TextScale::of(child).factor - factor) < 1e-9);
        if (surrounding == 1.0) {
            // 14 * 0.88 = 12.32.
            QVERIFY(qAbs(toolkit::TextScale::of(child).scale(14) - 12.32) < 1e-9);
            const QFont f = toolkit::scaledFont(child, {14, 500, {}});
            // QFontInfo reports the font that was really matched, whose size may differ a little
            // from the one asked for.
            QVERIFY(qAbs(QFontInfo(f).pointSizeF() - QFont(f).pointSizeF()) < 0.6);
        }
    }

    void paddingSameOnEveryWidth()
    {
        QWidget narrow, wide;
        narrow.resize(320, 400);
        wide.resize(1600, 900);
        QCOMPARE(GranivoDesktopLayout::pageContentPadding(&narrow), QMargins(16, 12, 16, 0));
        QCOMPARE(GranivoDesktopLayout::pageContentPadding(&wide), GranivoDesktopLayout::pageContentPadding(&narrow));
        QCOMPARE(GranivoDesktopLayout::cardCornerRadius, 14.0);
        const GranivoScrollPhysics ph = GranivoDesktopLayout::adaptiveScrollPhysics(&wide);
        QVERIFY(ph.clampAtEnds && ph.alwaysScrollable);
    }

    void mouseDragScrollsList()
    {
        QListWidget list;
        for (int i = 0; i < 100; ++i) list.addItem(QStringLiteral("Row %1").arg(i));
        list.resize(200, 200);
        GranivoDesktopLayout::applyScrollPhysics(&list, GranivoDesktopLayout::adaptiveScrollPhysics(&list));
        DesktopScrollBehavior::apply(&list);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QWidget* vp = list.viewport();
        QCOMPARE(list.verticalScrollBar()->value(), 0);
        QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(100, 150));
        // The pointer goes from y 150 to 50, and the bar must end at exactly 100: the content
        // follows one to one and the bar counts pixels, not rows.
        for (int y = 140; y >= 50; y -= 10) QTest::mouseMove(vp, QPoint(100, y));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(100, 50));
        QCOMPARE(list.verticalScrollBar()->value(), 100);
        // Dragging past the top clamps instead of bouncing.
        QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(100, 20));
        // A pull of 170 px from a position of 100 would end at -70, so it has to stop at 0.
        for (int y = 30; y <= 190; y += 10) QTest::mouseMove(vp, QPoint(100, y));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(100, 190));
        QCOMPARE(list.verticalScrollBar()->value(), 0);
    }

    void placeholderColours()
    {
        QWidget root;
        auto* ph = new DesktopSheetPlaceholder(&root);
        QCOMPARE(ph->iconColor(), NuvexTheme::withOpacity(Qt::black, 0.26));
        NuvexTheme::setOverride(&root, NuvexBrightness::Dark);
        // No flush is needed, because the colour is worked out from the theme when it is asked
        // for.
        QCOMPARE(ph->iconColor(), NuvexTheme::withOpacity(Qt::white, 0.24));
    }

    void loadingIndicatorKeepsSpinnerRadius()
    {
        GranivoLoadingIndicator small(16), big(60);
        QCOMPARE(small.size(), QSize(16, 16));
        QCOMPARE(big.size(), QSize(60, 60));
        QCOMPARE(GranivoLoadingIndicator::spinnerRadius, 10.0);
    }

    void mapSlotBuildsAfterFirstFrame()
    {
        int built = 0;
        QWidget host;
        host.resize(300, 200);
        auto* slot = new LayoutSafeMapSlot(QColor(0xFFE0E0E0), [&](QWidget*) { ++built; return new QWidget; }, &host);
        slot->setGeometry(host.rect());
        // Creating the slot and giving it a size must not build the content yet; that waits for
        // the window to be shown.
        QVERIFY(!slot->isReady());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTRY_VERIFY(slot->isReady());
        QCOMPARE(built, 1);
        QVERIFY(slot->child());
        // The builder returns a plain widget without a size, so fitting it to the slot is the
        // slot's task.
        QCOMPARE(slot->child()->size(), slot->size());
    }

    void mapSlotRemovedBeforeFrameNeverBuilds()
    {
        int built = 0;
        QWidget host;
        host.resize(300, 200);
        QPointer<LayoutSafeMapSlot> slot = new LayoutSafeMapSlot(Qt::black, [&](QWidget*) { ++built; return new QWidget; }, &host);
        slot->setGeometry(host.rect());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Deleting the slot has to cancel the build that is still pending. The flush then gives a
        // left-over deferred call its chance to run, which would show in built.
        delete slot.data();
        kittest::flush();
        QCOMPARE(built, 0);
    }

    void refreshControlRunsCallbackUntilDone()
    {
        QListWidget list;
        for (int i = 0; i < 50; ++i) list.addItem(QStringLiteral("Row %1").arg(i));
        list.resize(200, 300);
        int calls = 0;
        // The callback ends without suspending, so the refresh is over as soon as the control gets
        // to its result. It counts through a reference, so calls must outlive the control's use of
        // it.
        auto* rc = new GranivoSliverRefreshControl(&list, [&]() -> QCoro::Task<void> {
            ++calls;
            co_return;
        });
        QSignalSpy finished(rc, &GranivoSliverRefreshControl::refreshFinished);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QWidget* vp = list.viewport();
        QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(100, 10));
        QTest::mouseMove(vp, QPoint(100, 60));
        QCOMPARE(calls, 0);   // 50 pulled: not yet
        // The pull is now 95 - 10 = 85 px, against 50 before, so the trigger distance lies between
        // the two.
        QTest::mouseMove(vp, QPoint(100, 95));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(100, 95));
        QCOMPARE(calls, 1);
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(!rc->isRefreshing());
    }

    void velocityTracker()
    {
        toolkit::VelocityTracker vt;
        // Eleven samples, 15 px every 10 ms, make 1500 px/s; the last one is at 1100 ms.
        for (int i = 0; i <= 10; ++i) vt.addPosition(1000 + i * 10, QPointF(i * 15.0, 0));
        QVERIFY(qAbs(vt.velocity().x() - 1500) < 1);
        QVERIFY(qAbs(vt.velocity(1100).x() - 1500) < 1);
        // A release 40 ms after the last sample counts as a pause, so a drag that was fast earlier
        // must not turn into a fling.
        QCOMPARE(vt.velocity(1100 + 40).x(), 0.0);   // rested before release
        vt.reset();
        vt.addPosition(5, {});
        // One sample has no time span to divide by, so the answer is zero.
        QCOMPARE(vt.velocity(), QPointF());
    }

    void curvesEndpoints()
    {
        for (const QEasingCurve& c : {toolkit::curves::easeOutCubic(), toolkit::curves::easeInOut(), toolkit::curves::easeOutBack(),
                                      toolkit::curves::easeInOutCubic(), toolkit::curves::easeOut()}) {
            QVERIFY(qAbs(c.valueForProgress(0.0)) < 1e-6);
            QVERIFY(qAbs(c.valueForProgress(1.0) - 1.0) < 1e-6);
        }
        // Ease-out cubic is well ahead of linear half-way; ease-out-back overshoots.
        QVERIFY(toolkit::curves::easeOutCubic().valueForProgress(0.5) > 0.8);
        // Values above 1 are normal for this curve on its way, so whatever it drives has to accept
        // them; it still ends at 1, as checked above.
        QVERIFY(toolkit::curves::easeOutBack().valueForProgress(0.7) > 1.0);
    }
};

QTEST_MAIN(TstKitThemeLayout)
#include "tst_kit_theme_layout.moc"
