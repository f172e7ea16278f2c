/*
 * Tests the frame drawn around a desktop sheet: its size, its maximize and close buttons, its
 * reactions to keys and clicks, and the stored maximize choice. Sheets open either as a route on
 * the window's page stack, through openRoute(), or as a tab in a side panel, through openTab().
 * The maximize choice, the preferences, the panel controller and the theme brightness are shared
 * by the whole process, so init() and cleanup() reset the first three around each run.
 */
#include <QHBoxLayout>
#include <QListWidget>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "kit/desktop_sheet_content.h"
#include "kit/granivo_desktop_sheet_panel_host.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_theme.h"
#include "services/safe_prefs.h"
#include "toolkit/animation.h"

#include "sheet_fixture.h"

using toolkit::PageStack;

namespace {

// The route pointer does not own the page, so frame() may be used only while the sheet is open.
struct RouteSheet {
    std::shared_ptr<ResultWatch> result;
    BouncingBottomSheetRoute* route;
    DesktopSheetContent* frame() const { return route->frame(); }
};

RouteSheet openRoute(TestWindow& w, QWidget* content, NuvexSheetOptions options = {})
{
    auto result = watch(NuvexBottomSheet::show(content, w.home, options));
    // Read right after show(), so the sheet has to be on the stack by the time that call returns.
    // The cast gives null if something else is on top.
    auto* route = qobject_cast<BouncingBottomSheetRoute*>(w.root->topPage());
    return {result, route};
}

// The box is owned here but also becomes a child of the window's home page. It has to be destroyed
// before the window, so a PanelTab is declared after its TestWindow; otherwise both would delete
// it.
struct PanelTab {
    std::unique_ptr<QWidget> panelBox;
    std::shared_ptr<ResultWatch> result;
    DesktopStackedSheetPage* page;
};

PanelTab openTab(TestWindow& w, QWidget* content, NuvexSheetOptions options = {})
{
    // A widget accepts only one layout, so this helper can be used once per window.
    auto* row = new QHBoxLayout(w.home);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    // The host has to exist before show() is called. Its presence is what sends the sheet into a
    // tab instead of onto the page stack.
    std::unique_ptr<QWidget> box(NuvexBottomSheet::buildDesktopPanelHost(false, 400));
    row->addWidget(box.get());
    auto result = watch(NuvexBottomSheet::show(content, w.home, options));
    auto* panel = box->findChild<GranivoDesktopSheetPanelHost*>();
    auto* page = panel->currentPage();
    return {std::move(box), result, page};
}

QString prefsPath()
{
    // The process id keeps test runs going on at the same time from sharing a file.
    return QDir::temp().filePath(QStringLiteral("tst_sheets_frame_prefs_%1.json").arg(QCoreApplication::applicationPid()));
}

// A fresh process as far as the maximize choice goes, with the preferences at prefsPath().
void restartProcessState()
{
    DesktopSheetContent::resetProcessStateForTesting();
    SafePrefs::resetForTesting(prefsPath());
}

} // namespace

class TstSheetsFrame : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void routeWidths_data();
    void routeWidths();
    void maximizedHeightIgnoresShortContent();
    void escape_data();
    void escape();
    void otherKeysPassThrough();
    void routeCloseButtonClosesEvenNonDismissible();
    void tapsOutsideAndInside_data();
    void tapsOutsideAndInside();
    void maximizeChoiceCarriesToTheNextSheet();
    void storedChoiceSeedsTheFirstSheetAfterRestart();
    void missingPreferenceCountsAsNotMaximized();
    void windowButtonsHoverTint_data();
    void windowButtonsHoverTint();
    void mouseDragScrollsAListInASheet();
    void routeFollowsTheWindowSize();
};

void TstSheetsFrame::initTestCase()
{
    // Set once for the whole run, so that tests can check final sizes without waiting for
    // animations or preference delays.
    toolkit::setAnimationTimeScaleForTesting(0);
    SafePrefs::setDelayFactorForTesting(0);
}

void TstSheetsFrame::init()
{
    // Deleted before the reset, so the preferences start out without a file. A test that wants a
    // stored choice writes the file itself and then calls restartProcessState() again.
    QFile::remove(prefsPath());
    restartProcessState();
}

void TstSheetsFrame::cleanup()
{
    // The controller is a single instance for the process. A panel left attached by one test would
    // draw the next test's sheets into it.
    if (GranivoDesktopSheetStackController::instance()->isPanelAttached()) {
        GranivoDesktopSheetStackController::instance()->setPanelAttached(false);
    }
    drainEvents();
}

void TstSheetsFrame::cleanupTestCase()
{
    QFile::remove(prefsPath());
}

void TstSheetsFrame::routeWidths_data()
{
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<int>("normal");
    QTest::addColumn<int>("maximized");
    // The rows agree with a normal width of 32 % of the window, kept between 300 and 420, and a
    // maximized width of 48 %, kept between 360 and 640. For 800 that is 256, raised to 300, and
    // 384.
    QTest::newRow("800") << 800 << 300 << 384;
    QTest::newRow("1000") << 1000 << 320 << 480;
    QTest::newRow("2000") << 2000 << 420 << 640;
    QTest::newRow("600: both floors") << 600 << 300 << 360;
}

void TstSheetsFrame::routeWidths()
{
    QFETCH(int, windowWidth);
    QFETCH(int, normal);
    QFETCH(int, maximized);
    QCOMPARE(DesktopSheetContent::normalWidth(windowWidth), qreal(normal));
    QCOMPARE(DesktopSheetContent::maximizedWidth(windowWidth), qreal(maximized));

    TestWindow w({windowWidth, 700});
    w.show();
    auto sheet = openRoute(w, new FixedContent(100));
    drainEvents();
    const QRect box = sheet.frame()->sheetGeometry();
    QCOMPARE(box.width(), normal);
    // QRect::right() is the last column inside the box, hence the added one. In a window 1000 wide
    // the box covers 668 to 987, and 988 = 1000 - 12.
    QCOMPARE(box.right() + 1, windowWidth - 12);   // against the right edge, 12 from it
    QCOMPARE(sheet.frame()->content()->width(), normal - 40);

    QTest::mouseClick(sheet.frame()->maximizeButton(), Qt::LeftButton);
    QVERIFY(sheet.frame()->isMaximized());
    QVERIFY(sheet.frame()->maximizeButton()->showsRestoreIcon());
    QCOMPARE(sheet.frame()->sheetGeometry().width(), maximized);
}

void TstSheetsFrame::maximizedHeightIgnoresShortContent()
{
    TestWindow w({1000, 700});
    w.show();
    auto sheet = openRoute(w, new FixedContent(60), {.maxHeight = 200.0});
    drainEvents();
    // The fixed height the frame adds to that of its content.
    const int chrome = 6 + DesktopSheetContent::buttonRowHeight + 20;
    QCOMPARE(sheet.frame()->sheetGeometry().height(), 60 + chrome);
    sheet.frame()->toggleMaximized();
    // Maximized, the sheet is 676 high although its content needs only 60 and maxHeight says 200;
    // neither counts in this state.
    QCOMPARE(sheet.frame()->sheetGeometry().height(), 700 - 24);
    // Between the two margins of 8 there are 684, and the sheet takes 676. The remaining 8 are
    // split evenly, so the top is at 8 + 4 = 12.
    QCOMPARE(sheet.frame()->sheetGeometry().top(), 12);   // centred between 8 above and 8 below
    sheet.frame()->toggleMaximized();
    QCOMPARE(sheet.frame()->sheetGeometry().height(), 60 + chrome);

    auto tall = openRoute(w, new FixedContent(900), {.maxHeight = 200.0});
    // The limit applies to the whole sheet with its chrome, not to the content alone. The sheet
    // opens unmaximized because the first one was toggled back.
    QCOMPARE(tall.frame()->sheetGeometry().height(), 200);
}

void TstSheetsFrame::escape_data()
{
    QTest::addColumn<bool>("embedded");
    QTest::addColumn<bool>("dismissible");
    QTest::newRow("tab, dismissible") << true << true;
    QTest::newRow("tab, not dismissible") << true << false;
    QTest::newRow("route, dismissible") << false << true;
    QTest::newRow("route, not dismissible") << false << false;
}

void TstSheetsFrame::escape()
{
    QFETCH(bool, embedded);
    QFETCH(bool, dismissible);
    TestWindow w;
    w.show();
    auto* content = new FixedContent(100);
    std::shared_ptr<ResultWatch> result;
    DesktopSheetContent* frame = nullptr;
    // Declared outside the branch so that the panel lives until the end of the test.
    PanelTab tab;
    if (embedded) {
        tab = openTab(w, content, {.isDismissible = dismissible});
        result = tab.result;
        frame = tab.page->frame();
    } else {
        auto sheet = openRoute(w, content, {.isDismissible = dismissible});
        result = sheet.result;
        frame = sheet.frame();
    }
    QCOMPARE(frame->isEmbedded(), embedded);
    // Built by hand so that its accepted state can be read after delivery. A sheet that may not be
    // dismissed has to leave Escape unaccepted.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(frame, &press);
    QCOMPARE(press.isAccepted(), dismissible);
    // The opener's continuation may run from queued work, so the result is read only after
    // draining.
    drainEvents();
    QCOMPARE(result->done, dismissible);
    if (dismissible) {
        QVERIFY(!result->value.has_value());
    }
    // The page stack also counts the home page, which is taken off here; the controller counts
    // only sheets.
    const int open = embedded ? GranivoDesktopSheetStackController::instance()->count() : w.root->depth() - 1;
    QCOMPARE(open, dismissible ? 0 : 1);
}

void TstSheetsFrame::otherKeysPassThrough()
{
    TestWindow w;
    w.show();
    auto sheet = openRoute(w, new FixedContent(100));
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(sheet.frame(), &other);
    QVERIFY(!other.isAccepted());
    // Only the press of Escape closes a sheet. A release alone must leave both pages, home and
    // sheet, in place.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(sheet.frame(), &release);
    QCOMPARE(w.root->depth(), 2);
}

void TstSheetsFrame::routeCloseButtonClosesEvenNonDismissible()
{
    TestWindow w;
    w.show();
    // The option governs Escape and clicks outside. The close button works regardless of it.
    auto sheet = openRoute(w, new FixedContent(100), {.isDismissible = false});
    QTest::mouseClick(sheet.frame()->closeButton(), Qt::LeftButton);
    // Checked before draining: the page has to leave the stack during the click itself.
    QCOMPARE(w.root->depth(), 1);
    drainEvents();
    QVERIFY(sheet.result->done);
    QVERIFY(!sheet.result->value.has_value());
}

void TstSheetsFrame::tapsOutsideAndInside_data()
{
    QTest::addColumn<bool>("dismissible");
    QTest::addColumn<bool>("outside");
    QTest::addColumn<bool>("closes");
    // Only a click outside a dismissible sheet closes it; the other three combinations leave it
    // open.
    QTest::newRow("outside, dismissible") << true << true << true;
    QTest::newRow("outside, not dismissible") << false << true << false;
    QTest::newRow("inside, dismissible") << true << false << false;
    QTest::newRow("inside, not dismissible") << false << false << false;
}

void TstSheetsFrame::tapsOutsideAndInside()
{
    QFETCH(bool, dismissible);
    QFETCH(bool, outside);
    QFETCH(bool, closes);
    TestWindow w;
    w.show();
    auto* content = new FixedContent(100);
    auto sheet = openRoute(w, content, {.isDismissible = dismissible});
    drainEvents();
    const QRect box = sheet.frame()->sheetGeometry();
    QWidget* target = sheet.frame();
    // Near the top left corner, while the sheet lies against the right edge, so this point is
    // outside it.
    QPoint at(40, 40);
    if (!outside) {
        // On the sheet's surface (between the buttons and the content) and on the content.
        target = sheet.frame()->childAt(box.left() + 5, box.top() + 5);
        QVERIFY(target);
        // The click is sent straight to the child found at that spot, so the point has to be
        // converted from the frame's coordinates to the child's.
        at = target->mapFrom(sheet.frame(), QPoint(box.left() + 5, box.top() + 5));
        QTest::mouseClick(content->label, Qt::LeftButton);
    }
    QTest::mouseClick(target, Qt::LeftButton, {}, at);
    drainEvents();
    QCOMPARE(w.root->depth(), closes ? 1 : 2);
    QCOMPARE(sheet.result->done, closes);
}

void TstSheetsFrame::maximizeChoiceCarriesToTheNextSheet()
{
    TestWindow w;
    w.show();
    auto first = openRoute(w, new FixedContent(100));
    // The stored choice arrives after the sheet has opened. Waiting for it keeps the toggle below
    // from competing with the load.
    QTRY_VERIFY(DesktopSheetContent::maximizedPreferenceLoaded());
    QVERIFY(!first.frame()->isMaximized());
    first.frame()->toggleMaximized();
    QVERIFY(DesktopSheetContent::processMaximized());
    NuvexBottomSheet::hide(first.frame());
    drainEvents();

    auto second = openRoute(w, new FixedContent(100));
    // Checked without waiting, since the second sheet has to take the choice from the process's
    // own flag and not from the file.
    QVERIFY(second.frame()->isMaximized());
    QCOMPARE(second.frame()->sheetGeometry().height(), 700 - 24);
    // The choice was written for the next run.
    QTRY_COMPARE(SafePrefs::instanceIfOpen()->getBool(QStringLiteral("nx_sheet_maximized")), std::optional<bool>(true));

    // A panel tab seeds from the same flag and has no maximize button.
    auto tab = openTab(w, new FixedContent(100));
    QCOMPARE(tab.page->frame()->maximizeButton(), nullptr);
}

void TstSheetsFrame::storedChoiceSeedsTheFirstSheetAfterRestart()
{
    {
        PrefsStore store(prefsPath());
        store.load();
        QVERIFY(QCoro::waitFor(store.setBool(QStringLiteral("nx_sheet_maximized"), true)));
    }
    // Needed again because init() reset the state before this file was written.
    restartProcessState();
    TestWindow w;
    w.show();
    auto sheet = openRoute(w, new FixedContent(100));
    // The sheet opens before the preference has been read and so starts unmaximized. Once the
    // value arrives, the open sheet has to follow it.
    QVERIFY(!DesktopSheetContent::maximizedPreferenceLoaded());
    QTRY_VERIFY(sheet.frame()->isMaximized());
    QVERIFY(DesktopSheetContent::processMaximized());
    QCOMPARE(sheet.frame()->sheetGeometry().height(), 700 - 24);

    // Un-maximizing is stored as well.
    sheet.frame()->toggleMaximized();
    QTRY_COMPARE(SafePrefs::instanceIfOpen()->getBool(QStringLiteral("nx_sheet_maximized")), std::optional<bool>(false));
}

void TstSheetsFrame::missingPreferenceCountsAsNotMaximized()
{
    TestWindow w;
    w.show();
    auto sheet = openRoute(w, new FixedContent(100));
    // The checks below would also pass before loading, when nothing is maximized yet. Only after
    // this wait do they say something about a missing entry.
    QTRY_VERIFY(DesktopSheetContent::maximizedPreferenceLoaded());
    QVERIFY(!DesktopSheetContent::processMaximized());
    QVERIFY(!sheet.frame()->isMaximized());
    QVERIFY(!sheet.frame()->maximizeButton()->showsRestoreIcon());
}

void TstSheetsFrame::windowButtonsHoverTint_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QColor>("hoverTint");
    // Black at 14 % on a light theme, white at 18 % on a dark one.
    QTest::newRow("light") << false << QColor::fromRgbF(0, 0, 0, 0.14f);
    QTest::newRow("dark") << true << QColor::fromRgbF(1, 1, 1, 0.18f);
}

void TstSheetsFrame::windowButtonsHoverTint()
{
    QFETCH(bool, dark);
    QFETCH(QColor, hoverTint);
    // Applies to the whole process and is set before the sheet is created. The last line of the
    // test returns it to light.
    NuvexTheme::setAppBrightness(dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
    TestWindow w;
    w.show();
    auto sheet = openRoute(w, new FixedContent(100));
    auto* close = sheet.frame()->closeButton();
    QCOMPARE(close->size(), QSize(32, 24));
    QCOMPARE(close->cursor().shape(), Qt::PointingHandCursor);
    // Fully transparent: the box behind the icon shows only while the button is hovered.
    QCOMPARE(close->targetBoxColor().alpha(), 0);
    const QColor ink = dark ? QColor(Qt::white) : QColor(Qt::black);
    QCOMPARE(close->iconColor(), NuvexTheme::withOpacity(ink, 0.54));

    // Sent by hand, so the result does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), close->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(close, &enter);
    // sendEvent() returns after delivery, so a change made inside the handler would already show
    // here. The button has to switch in a later turn of the event loop.
    QVERIFY2(!close->isHovered(), "hover is applied after the pointer update, not during it");
    QTRY_VERIFY(close->isHovered());
    QCOMPARE(close->targetBoxColor(), hoverTint);
    QCOMPARE(close->iconColor(), NuvexTheme::withOpacity(ink, 0.87));

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(close, &leave);
    QTRY_VERIFY(!close->isHovered());
    NuvexTheme::setAppBrightness(NuvexBrightness::Light);
}

void TstSheetsFrame::mouseDragScrollsAListInASheet()
{
    TestWindow w;
    w.show();
    auto* list = new QListWidget;
    // Far more rows than fit into a sheet limited to 300, so there is something to scroll.
    for (int i = 0; i < 200; ++i) {
        list->addItem(QStringLiteral("Row %1").arg(i));
    }
    auto sheet = openRoute(w, list, {.maxHeight = 300.0});
    drainEvents();
    auto* viewport = list->viewport();
    QCOMPARE(list->verticalScrollBar()->value(), 0);
    const QPoint start(50, viewport->height() - 10);
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    for (int step = 1; step <= 10; ++step) {
        // A move has no button of its own, hence NoButton, but reports the left one as held, which
        // makes it a drag. Ten steps of 15 carry it 150 upwards, the point where the button is
        // released.
        QMouseEvent move(QEvent::MouseMove, QPointF(start - QPoint(0, step * 15)), viewport->mapToGlobal(QPointF(start - QPoint(0, step * 15))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, start - QPoint(0, 150));
    // Dragging upwards moves the content up with the pointer, so the scroll bar leaves 0 towards
    // larger values.
    QVERIFY(list->verticalScrollBar()->value() > 0);
}

void TstSheetsFrame::routeFollowsTheWindowSize()
{
    TestWindow w({1000, 700});
    w.show();
    auto sheet = openRoute(w, new FixedContent(2000));
    QCOMPARE(sheet.frame()->sheetGeometry().width(), 320);
    // 85 % of the window's 700. The content asks for 2000, so the limit decides and not the
    // content.
    QCOMPARE(sheet.frame()->sheetGeometry().height(), 595);
    w.window.resize(2000, 1000);
    drainEvents();
    // After the resize the same rules give new figures for the open sheet: 420 as in the width
    // table for 2000, and 85 % of 1000.
    QCOMPARE(sheet.frame()->targetSheetGeometry().width(), 420);
    QCOMPARE(sheet.frame()->targetSheetGeometry().height(), 850);
}

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TstSheetsFrame)
#include "tst_sheets_frame.moc"
