/*
 * Checks the two forms a bottom sheet can take: a tab in the docked desktop panel while a panel is
 * attached, and a route pushed on a PageStack otherwise. Tests open sheets with
 * NuvexBottomSheet::show, wrap the returned task in watch(), act through the controller, chips,
 * frames or keys, and then compare entries, stack depth and the recorded result. A result reaches
 * its opener through the event loop, so drainEvents() has to run between closing a sheet and
 * checking what was received. The controller is shared by the whole process, so cleanup() detaches
 * any panel left over and checks that no entry remains. Animations run at time scale 0, except in
 * the test that watches a slide.
 */
#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "kit/desktop_sheet_content.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/granivo_desktop_sheet_panel_host.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "kit/kit_accessibility.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_theme.h"
#include "kit/scroll_edge_arrows.h"
#include "l10n/app_localizations.h"
#include "services/safe_prefs.h"
#include "toolkit/animation.h"

#include "sheet_fixture.h"

using toolkit::PageResult;
using toolkit::PageStack;

namespace {

// Shared by the tests and by the panel they build. It does not belong to any window here, so
// entries left in it would be carried into the next test.
GranivoDesktopSheetStackController* controller()
{
    return GranivoDesktopSheetStackController::instance();
}

// The home page with its workspace row: the main area and the right-hand panel.
struct HomeWithPanel : TestWindow {
    // Passed to show() as the opener's context. It lies on the home page and in no tab, so hide()
    // called with it cannot reach a tab's stack.
    QWidget* mainArea;
    QWidget* panelBox;
    GranivoDesktopSheetPanelHost* panel;

    // Only the main area has a stretch factor, so the panel keeps its 400 pixels and the main area
    // gets the rest: 800 of the default 1200. The window is shown last, once the row is complete,
    // so a test can measure sizes and open tabs as soon as the object exists.
    explicit HomeWithPanel(bool dark = false, QSize size = {1200, 800}) : TestWindow(size)
    {
        auto* row = new QHBoxLayout(home);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        mainArea = new QLabel(QStringLiteral("workspace"));
        row->addWidget(mainArea, 1);
        panelBox = NuvexBottomSheet::buildDesktopPanelHost(dark, 400);
        row->addWidget(panelBox);
        // The builder returns an outer box, and the host is looked up inside it. Both pointers
        // only refer to children of the window: deleting panelBox leaves this one dangling as
        // well.
        panel = panelBox->findChild<GranivoDesktopSheetPanelHost*>();
        show();
    }
    // The index is a position in the strip, so it shifts when an earlier tab closes. The strip
    // appears with the second entry, so call this only while at least two tabs are open.
    DesktopSheetTabChip* chip(int i) const { return panel->tabStrip()->chipAt(i); }
    // Goes from position to entry id to page, so the index must lie within the current entries.
    // Once an earlier tab has closed, the same index means another sheet.
    DesktopStackedSheetPage* page(int i) const { return panel->pageFor(controller()->entries().at(i)->id); }
};

// Reads the titles stored in the entries, not those drawn on the chips, so it also works with a
// single tab, when no strip is shown.
QStringList titles()
{
    QStringList list;
    for (const auto& entry : controller()->entries()) {
        list << entry->title;
    }
    return list;
}

// Needs a chip that has a close mark. On the chip of a sheet that cannot be dismissed the mark's
// rectangle is empty, and its centre would be no meaningful point.
void clickCloseMark(DesktopSheetTabChip* chip)
{
    QTest::mouseClick(chip, Qt::LeftButton, {}, chip->closeMarkRect().center());
}

} // namespace

// Qt Test runs the private slots as test functions. A slot ending in _data fills the table for the
// slot of the same name, which then runs once per row, with cleanup() after each run.
class TstSheetsNavigation : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    // Choosing the form
    void withoutPanelShowPushesARouteEvenWithATitle();
    void withPanelShowOpensATab();

    // Titles
    void tabTitles_data();
    void tabTitles();
    void aTitleReadsWhileItsChipFades_data();
    void aTitleReadsWhileItsChipFades();
    void untitledSheetsAreNumberedByTheCountAtOpening();
    void sheetsNamedByTheirContentKeepThatName();
    void untitledSheetsAreNamedByTheirHeading_data();
    void untitledSheetsAreNamedByTheirHeading();
    void entryIdsAreUniqueAndShaped();

    // Strip and placeholder
    void stripOnlyFromTwoEntries();
    void selectionAfterClosing_data();
    void selectionAfterClosing();
    void closingReturnsToTheTabThatOpenedIt();
    void closingReturnsToTheNearestOpenerStillOpen();
    void selectOutsideTheListIsIgnored();
    void chipTapSelectsAndCloseMarkClosesWithNothing();
    void tabsKeepTheirStateAcrossSelectAndClose();

    // Results
    void popWithValueCompletesShowWithExactlyThatValue_data();
    void popWithValueCompletesShowWithExactlyThatValue();
    void closingTwiceCompletesOnce();
    void nonDismissibleTabClosesOnlyFromItsContent();
    void pagesPushedInsideATabStayInIt();
    void removingThePanelCompletesAllInOpeningOrder();
    void resultOfTheWrongTypeFails();

    // Routes
    void routeResultAndHide();
    void routeHeightIsAtMost85PercentOfTheWindow_data();
    void routeHeightIsAtMost85PercentOfTheWindow();
    void tabFillsThePanelWhateverItsMaximumHeight();
    void hideOnTheHomePageDoesNothing();
    void useRootNavigatorPushesOnTheRootStack();
    void secondEscapeWhileLeavingKeepsThePageBelow();
    void escapeFromAFieldInsideTheSheetReachesTheFrame();
    void escapeFromOutsideClosesTheSheetInFront_data();
    void escapeFromOutsideClosesTheSheetInFront();
    void sheetTitleReadsAsHeading_data();
    void sheetTitleReadsAsHeading();
    void longTitlesAreEllipsised();
    void tabKeyGoesOnPastTheTab();
    void stripScrollsToTheSelectedTab();
    void routeAnimatesInAndOutWithoutHoldingTheResult();

    // Theme
    void routeFollowsTheTheme();
    void panelChangesColourInPlace();
};

void TstSheetsNavigation::initTestCase()
{
    // At scale 0 the toolkit's transitions take no time, so tests can compare geometry and stack
    // depth right after show(). A test that needs real motion sets its own scale and must put 0
    // back for the tests after it.
    toolkit::setAnimationTimeScaleForTesting(0);
    SafePrefs::setDelayFactorForTesting(0);
    SafePrefs::resetForTesting(QDir::temp().filePath(QStringLiteral("tst_sheets_navigation_prefs.json")));
}

void TstSheetsNavigation::cleanup()
{
    // Every test leaves the process-wide controller as it found it.
    if (controller()->isPanelAttached()) {
        // Detaching comes before draining, so that results completed by it are delivered here and
        // not in the middle of the next test.
        controller()->setPanelAttached(false);
    }
    drainEvents();
    QCOMPARE(controller()->count(), 0);
}

// A chip that gives up the selection fades from the ink fill to the light tint: on every frame
// its title is drawn in a colour that reads on the fill as it is then (a light title while the
// fill is still dark, a dark one once it is light), never dark on dark.
void TstSheetsNavigation::aTitleReadsWhileItsChipFades_data()
{
    QTest::addColumn<bool>("settled");
    QTest::newRow("the moment it is deselected") << false;
    QTest::newRow("once the fade is over") << true;
}

void TstSheetsNavigation::aTitleReadsWhileItsChipFades()
{
    QFETCH(bool, settled);
    QWidget host;
    host.resize(400, 60);
    // The chip starts out selected, so the setSelected(false) below is what sets off the fade. It
    // stands on a bare host without panel or controller, so nothing else changes its selection.
    auto* chip = new DesktopSheetTabChip(false, QStringLiteral("Παραγγελία #2"), true, {}, {}, &host);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    chip->setSelected(false);
    // Without this wait the grab catches the chip just after it lost the selection, while the fill
    // is still close to its starting colour. With it, the chip is drawn in its resting colours.
    if (settled)
        QTest::qWait(600);
    const QImage image = chip->grab().toImage();
    // The fill at the chip's left edge, and the title's ink: the pixels that differ from it most.
    const QColor fill = image.pixelColor(2, image.height() / 2);
    int contrast = 0;
    // Only the middle half of the width is scanned, to stay clear of the chip's ends: for an image
    // 160 pixels wide, columns 40 to 119. The strongest difference found there is taken as the
    // title's contrast.
    for (int y = 0; y < image.height(); ++y)
        for (int x = image.width() / 4; x < image.width() * 3 / 4; ++x)
            contrast = std::max(contrast, std::abs(image.pixelColor(x, y).lightness() - fill.lightness()));
    // Lightness runs from 0 to 255. A title of 240 on a fill of 20 gives 220 and passes, while 60
    // on 20 gives 40 and fails, which is the dark on dark case.
    QVERIFY2(contrast > 100, qPrintable(QStringLiteral("fill lightness %1, strongest title contrast %2").arg(fill.lightness()).arg(contrast)));
}

void TstSheetsNavigation::withoutPanelShowPushesARouteEvenWithATitle()
{
    TestWindow w;
    w.show();
    QVERIFY(!controller()->isPanelAttached());
    auto result = watch(NuvexBottomSheet::show(new FixedContent(120), w.home, {.sheetTitle = QStringLiteral("Cart")}));
    // Depth 2 is the home page plus the sheet's route. With no panel attached the sheet goes on
    // the stack, and a title in the options does not change that.
    QCOMPARE(w.root->depth(), 2);
    auto* route = qobject_cast<BouncingBottomSheetRoute*>(w.root->topPage());
    QVERIFY(route);
    QVERIFY(!route->isOpaque());
    QVERIFY(w.home->isVisible());   // the page below stays on screen
    QCOMPARE(controller()->count(), 0);
    // The options' title serves to name a tab. A route has no tab, so no label in the whole window
    // may show it.
    for (auto* label : w.window.findChildren<QLabel*>()) {
        QVERIFY(!label->text().contains(QStringLiteral("Cart")));
    }
    QCOMPARE(route->barrierColor(), QColor::fromRgbF(0, 0, 0, 0.38f));
    // The transitions take no time in this test, so their lengths are compared as constants
    // instead of being measured.
    QCOMPARE(BouncingBottomSheetRoute::forwardTransitionMs, 300);
    QCOMPARE(BouncingBottomSheetRoute::reverseTransitionMs, 200);
    QVERIFY(route->barrierDismissible());
}

void TstSheetsNavigation::withPanelShowOpensATab()
{
    HomeWithPanel home;
    QCOMPARE(home.panelBox->width(), 400);
    QVERIFY(controller()->isPanelAttached());
    auto* content = new FixedContent(100);
    // useRootNavigator is set on purpose: an attached panel takes precedence over it. The sheet
    // becomes a tab and the root stack stays at depth 1.
    watch(NuvexBottomSheet::show(content, home.mainArea, {.useRootNavigator = true}));
    QCOMPARE(home.root->depth(), 1);
    QCOMPARE(controller()->count(), 1);
    // The entry records the width of the whole window at opening, 1200, not the 800 of the main
    // area or the 400 of the panel.
    QCOMPARE(controller()->entries().at(0)->openingWidth, 1200.0);
    QCOMPARE(home.panel->currentPage(), home.page(0));
    QVERIFY(home.page(0)->isAncestorOf(content));
    QVERIFY(content->isVisible());
    // The scope is found from a widget inside the sheet. The main area lies outside any sheet, so
    // the same lookup gives null there, which lets content tell whether it is shown in a sheet.
    auto* scope = NuvexBottomSheetScope::of(content);
    QVERIFY(scope);
    QVERIFY(!scope->isDark());
    QCOMPARE(NuvexBottomSheetScope::of(home.mainArea), nullptr);
}

void TstSheetsNavigation::tabTitles_data()
{
    // A QVariant column keeps "no title" apart from "empty title": an invalid variant leaves the
    // option unset, while a null QString is passed on as a title. Both must end in the numbered
    // fallback.
    QTest::addColumn<QVariant>("given");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("language");
    QTest::newRow("none") << QVariant() << QStringLiteral("Sheet 1") << "en";
    QTest::newRow("empty") << QVariant(QString()) << QStringLiteral("Sheet 1") << "en";
    QTest::newRow("only spaces") << QVariant(QStringLiteral("   \t ")) << QStringLiteral("Sheet 1") << "en";
    QTest::newRow("surrounding spaces") << QVariant(QStringLiteral("  Order details \n")) << QStringLiteral("Order details") << "en";
    QTest::newRow("plain") << QVariant(QStringLiteral("Cart")) << QStringLiteral("Cart") << "en";
    QTest::newRow("none, German") << QVariant() << QStringLiteral("Bereich 1") << "de";
    QTest::newRow("none, French") << QVariant() << QStringLiteral("Panneau 1") << "fr";
    QTest::newRow("plain, German") << QVariant(QStringLiteral("Warenkorb")) << QStringLiteral("Warenkorb") << "de";
}

void TstSheetsNavigation::tabTitles()
{
    QFETCH(QVariant, given);
    QFETCH(QString, expected);
    QFETCH(QString, language);
    // The language is set before the sheet opens because the fallback name is built from the
    // localizations in force: "Sheet 1", "Bereich 1" or "Panneau 1". A title that was given stays
    // as it is in any language.
    AppLocalizations::setCurrentLocale(QLocale(language));
    // The locale is global and other tests expect "Sheet 1". The guard restores English even when
    // a failed comparison returns from the test early.
    const auto english = qScopeGuard([] { AppLocalizations::setCurrentLocale(QLocale(QLocale::English)); });
    HomeWithPanel home;
    std::optional<QString> title;
    if (given.isValid()) {
        title = given.toString();
    }
    watch(NuvexBottomSheet::show(new FixedContent(80), home.mainArea, {.sheetTitle = title}));
    QCOMPARE(titles(), QStringList{expected});
    // A single tab shows no strip, so the chip appears with the second one.
    watch(NuvexBottomSheet::show(new FixedContent(80), home.mainArea, {.sheetTitle = QStringLiteral("Other")}));
    QCOMPARE(home.chip(0)->title(), expected);
}

// The number is the count of open tabs at opening plus one, and it is never recalculated. With
// "Sheet 1" closed one tab remains, so the next sheet becomes "Sheet 2" again. Equal titles are
// therefore possible, and tabs must be told apart by id.
void TstSheetsNavigation::untitledSheetsAreNumberedByTheCountAtOpening()
{
    HomeWithPanel home;
    watch(NuvexBottomSheet::show(new FixedContent(80), home.mainArea));
    watch(NuvexBottomSheet::show(new FixedContent(80), home.mainArea));
    QCOMPARE(titles(), (QStringList{QStringLiteral("Sheet 1"), QStringLiteral("Sheet 2")}));
    clickCloseMark(home.chip(0));
    QCOMPARE(titles(), QStringList{QStringLiteral("Sheet 2")});
    watch(NuvexBottomSheet::show(new FixedContent(80), home.mainArea));
    QCOMPARE(titles(), (QStringList{QStringLiteral("Sheet 2"), QStringLiteral("Sheet 2")}));
}

// A sheet opened from a sheet with no title of its own in the options shows its content's name.
void TstSheetsNavigation::sheetsNamedByTheirContentKeepThatName()
{
    HomeWithPanel home;
    auto* first = new FixedContent(80);
    first->setWindowTitle(QStringLiteral("Address Book"));
    watch(NuvexBottomSheet::show(first, home.mainArea));
    auto* second = new FixedContent(80);
    second->setWindowTitle(QStringLiteral("  Edit Address "));
    // The context is a label inside the first sheet, and the new sheet still opens as a tab of the
    // same panel, not inside the first tab. The spaces around the window title are trimmed, as for
    // a title from the options.
    watch(NuvexBottomSheet::show(second, first->label));
    // The options' title still wins over the content's.
    auto* third = new FixedContent(80);
    third->setWindowTitle(QStringLiteral("Ignored"));
    watch(NuvexBottomSheet::show(third, second->label, {.sheetTitle = QStringLiteral("Delete Address")}));
    QCOMPARE(titles(), (QStringList{QStringLiteral("Address Book"), QStringLiteral("Edit Address"),
                                    QStringLiteral("Delete Address")}));
    QCOMPARE(home.chip(1)->title(), QStringLiteral("Edit Address"));
}

// Without a title from the opener or the content, the tab takes the sheet's heading: its first
// bold, large text that is shown and holds a letter.
void TstSheetsNavigation::untitledSheetsAreNamedByTheirHeading_data()
{
    QTest::addColumn<QStringList>("texts");   // "size weight [hidden] | text", in building order
    QTest::addColumn<QString>("title");
    // "QUANTITY" comes first but is too small at 12 pixels, so the 22 pixel text gives the name.
    // The later "lena" would also be large and bold enough, but the search has already ended.
    QTest::newRow("heading") << QStringList{"12 700 | QUANTITY", "22 800 | Available Drivers", "20 700 | lena"}
                             << "Available Drivers";
    // The price is the largest text but has no letter, so it is passed over. In the next one the
    // outer spaces are dropped and the double space inside shrinks to one: "Pay Shipping".
    QTest::newRow("a price is no name") << QStringList{"48 800 | $245.00", "20 700 |  Pay  Shipping "} << "Pay Shipping";
    QTest::newRow("body text is no name") << QStringList{"16 400 | Select a payment method"} << "Sheet 1";
    // Weight 600 at 18 pixels already counts as a heading, and the larger hidden text before it
    // does not get in the way.
    QTest::newRow("hidden heading") << QStringList{"22 800 hidden | Loading", "18 600 | Block User"} << "Block User";
    QTest::newRow("a sentence is no name")
        << QStringList{"18 700 | The whole conversation will be deleted and cannot be restored, not even by support."} << "Sheet 1";
    QTest::newRow("rich text is no name") << QStringList{"20 700 | <b>Note</b>"} << "Sheet 1";
}

void TstSheetsNavigation::untitledSheetsAreNamedByTheirHeading()
{
    QFETCH(QStringList, texts);
    QFETCH(QString, title);
    HomeWithPanel home;
    auto* content = new FixedContent(120);
    for (const QString& spec : texts) {
        // Splits the part before the bar on spaces, so "22 800 hidden" gives the pixel size, the
        // weight and an optional third word.
        const QStringList form = spec.section(QLatin1Char('|'), 0, 0).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Takes what follows the first bar and drops just the one space after it. Further spaces
        // belong to the text under test, so " Pay  Shipping " reaches the label unchanged.
        auto* label = new QLabel(spec.section(QLatin1Char('|'), 1).mid(1), content);
        QFont font = label->font();
        font.setPixelSize(form.at(0).toInt());
        font.setWeight(QFont::Weight(form.at(1).toInt()));
        label->setFont(font);
        // A widget hidden explicitly stays hidden when its parent is shown later, so this label is
        // still out of sight once the sheet is open.
        if (form.contains(QStringLiteral("hidden")))
            label->hide();
        content->layout()->addWidget(label);
    }
    watch(NuvexBottomSheet::show(content, home.mainArea));
    QCOMPARE(titles(), QStringList{title});
}

void TstSheetsNavigation::entryIdsAreUniqueAndShaped()
{
    HomeWithPanel home;
    for (int i = 0; i < 3; ++i) {
        watch(NuvexBottomSheet::show(new FixedContent(80), home.mainArea));
    }
    const auto entries = controller()->entries();
    QSet<QString> ids;
    for (int i = 0; i < entries.size(); ++i) {
        const QString id = entries.at(i)->id;
        // An id is "ds_", at least 16 digits, an underscore and the sheet's index, so the three
        // sheets here end in _0, _1 and _2. The index keeps ids apart even if the digits before it
        // are the same.
        QVERIFY2(QRegularExpression(QStringLiteral("^ds_\\d{16,}_%1$").arg(i)).match(id).hasMatch(), qPrintable(id));
        ids.insert(id);
        // The id is also how the parts are found: the page carries it as its object name, and the
        // page's scope carries it with "_page" added. Changing the form of an id changes these
        // names too.
        QCOMPARE(home.panel->pageFor(id)->objectName(), id);
        QCOMPARE(home.panel->pageFor(id)->scope()->objectName(), id + QStringLiteral("_page"));
    }
    QCOMPARE(ids.size(), 3);
}

// Walks through the three states of the panel and back: no entry shows the placeholder, one entry
// shows its page alone, and two or more add the strip.
void TstSheetsNavigation::stripOnlyFromTwoEntries()
{
    HomeWithPanel home;
    auto strip = home.panel->tabStrip();
    QVERIFY(home.panel->placeholder()->isVisible());
    QVERIFY(!strip->isVisible());
    QCOMPARE(home.panel->currentPage(), nullptr);

    watch(NuvexBottomSheet::show(new FixedContent(80), home.mainArea));
    QVERIFY(!strip->isVisible());
    QVERIFY(!home.panel->placeholder()->isVisible());

    watch(NuvexBottomSheet::show(new FixedContent(80), home.mainArea));
    QVERIFY(strip->isVisible());
    QCOMPARE(strip->chips().size(), 2);

    clickCloseMark(home.chip(1));
    QVERIFY(!strip->isVisible());
    QCOMPARE(controller()->count(), 1);

    // With one tab left there is no chip to click, so the sheet is closed from its own content.
    // That widget lies inside the tab, so hide() finds the tab's stack.
    NuvexBottomSheet::hide(home.page(0)->frame()->content());
    QCOMPARE(controller()->count(), 0);
    QVERIFY(home.panel->placeholder()->isVisible());
}

void TstSheetsNavigation::selectionAfterClosing_data()
{
    QTest::addColumn<int>("open");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("closed");
    // An index in the list after closing. It differs from the opening order once an earlier tab
    // has gone: with four tabs and the first one closed, sheet 1 moves to index 0.
    QTest::addColumn<int>("expectedIndex");
    QTest::addColumn<int>("expectedOpening");   // which sheet (by opening order) is shown then
    // Each sheet here is opened while the one before it is in view: that one is its opener.
    QTest::newRow("left of the selected: the selected stays in view") << 4 << 1 << 0 << 0 << 1;
    QTest::newRow("the selected last one: its opener") << 3 << 2 << 2 << 1 << 1;
    // Sheets 0, 1 and 2 are open and 1 is closed. Sheet 2 moves into its place at index 1, but
    // sheet 0 opened the closed one, so index 0 is selected.
    QTest::newRow("the selected middle one: its opener, not its neighbour") << 3 << 1 << 1 << 0 << 0;
    QTest::newRow("right of the selected: unchanged") << 3 << 0 << 2 << 0 << 0;
    // Sheet 0 was opened with no tab in view, so it has no opener to return to. Sheet 1 moves to
    // index 0 and is shown.
    QTest::newRow("the first, opened from the workspace: its neighbour") << 3 << 0 << 0 << 0 << 1;
    // -1 stands for no page at all. The selected index is then 0 even though the list is empty, so
    // an index of 0 alone does not prove that a tab exists.
    QTest::newRow("the only one") << 1 << 0 << 0 << 0 << -1;
}

void TstSheetsNavigation::selectionAfterClosing()
{
    QFETCH(int, open);
    QFETCH(int, selected);
    QFETCH(int, closed);
    QFETCH(int, expectedIndex);
    QFETCH(int, expectedOpening);
    HomeWithPanel home;
    QStringList ids;
    for (int i = 0; i < open; ++i) {
        watch(NuvexBottomSheet::show(new FixedContent(80), home.mainArea));
        // Keeps the ids in opening order, so that the sheet shown after closing can be recognised
        // although the positions have shifted.
        ids << controller()->entries().last()->id;
    }
    QCOMPARE(controller()->selectedIndex(), open - 1);   // a new sheet is selected
    controller()->select(selected);
    controller()->closeEntry(controller()->entries().at(closed));
    QCOMPARE(controller()->selectedIndex(), expectedIndex);
    if (expectedOpening < 0) {
        QCOMPARE(home.panel->currentPage(), nullptr);
    } else {
        QCOMPARE(home.panel->currentPage()->entry()->id, ids.at(expectedOpening));
        // With fewer than two entries there is no strip, and so no chip to ask.
        if (controller()->count() >= 2) {
            QVERIFY(home.chip(expectedIndex)->isSelected());
        }
    }
}

void TstSheetsNavigation::closingReturnsToTheTabThatOpenedIt()
{
    // Two conversations open; the first opens a sheet from its own content while the buyer has
    // moved on to the second, and more tabs open after it.
    HomeWithPanel home;
    auto* first = new FixedContent(80);
    auto* inFirst = new QPushButton(QStringLiteral("attach"), first);
    watch(NuvexBottomSheet::show(first, home.mainArea));
    watch(NuvexBottomSheet::show(new FixedContent(80), home.mainArea));
    const QString firstId = controller()->entries().at(0)->id;
    QTRY_VERIFY(home.panel->pageFor(firstId));
    // The button inside the first sheet is the context, so the first sheet becomes the opener
    // although the second is in view. Opening from mainArea would instead make the tab in view the
    // opener.
    watch(NuvexBottomSheet::show(new FixedContent(80), inFirst));
    const DesktopSheetTabEntryPtr attach = controller()->entries().last();
    watch(NuvexBottomSheet::show(new FixedContent(80), home.mainArea));
    // The fourth sheet took the selection when it opened, so the third has to be selected again
    // before closing it can decide which tab comes next. Its neighbours at indices 1 and 3 would
    // both be wrong answers; the opener is at index 0.
    controller()->select(int(controller()->entries().indexOf(attach)));
    QCOMPARE(home.panel->currentPage()->entry(), attach);

    controller()->closeEntry(attach);
    QCOMPARE(home.panel->currentPage()->entry()->id, firstId);
    QCOMPARE(controller()->selectedIndex(), 0);
    QVERIFY(home.chip(0)->isSelected());
}

void TstSheetsNavigation::closingReturnsToTheNearestOpenerStillOpen()
{
    HomeWithPanel home;
    watch(NuvexBottomSheet::show(new FixedContent(80), home.mainArea));   // A
    watch(NuvexBottomSheet::show(new FixedContent(80), home.mainArea));   // B, opened from A's view
    watch(NuvexBottomSheet::show(new FixedContent(80), home.mainArea));   // C, opened from B's view
    // A copy of the list, so its indices keep meaning A, B and C while the controller's own list
    // shrinks. The shared pointers also keep closed entries alive for the checks below.
    const auto entries = controller()->entries();
    controller()->closeEntry(entries.at(1));   // B goes while C is in view: C stays
    QCOMPARE(home.panel->currentPage()->entry(), entries.at(2));
    controller()->closeEntry(entries.at(2));   // C's opener is gone: B's opener comes back
    QCOMPARE(home.panel->currentPage()->entry(), entries.at(0));
    QVERIFY(!entries.at(2)->opener);   // a closed tab holds no other
}

void TstSheetsNavigation::selectOutsideTheListIsIgnored()
{
    HomeWithPanel home;
    watch(NuvexBottomSheet::show(new FixedContent(80), home.mainArea));
    watch(NuvexBottomSheet::show(new FixedContent(80), home.mainArea));
    // The spy starts after both sheets are open, so it counts only what select() emits. With two
    // tabs the valid indices are 0 and 1, which puts -1 and 2 just outside on either side.
    QSignalSpy changed(controller(), &GranivoDesktopSheetStackController::changed);
    controller()->select(-1);
    controller()->select(2);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(controller()->selectedIndex(), 1);
    controller()->select(0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(controller()->selectedIndex(), 0);
}

void TstSheetsNavigation::chipTapSelectsAndCloseMarkClosesWithNothing()
{
    HomeWithPanel home;
    auto first = watch(NuvexBottomSheet::show(new FixedContent(80), home.mainArea));
    watch(NuvexBottomSheet::show(new FixedContent(80), home.mainArea));
    QVERIFY(home.chip(1)->isSelected());
    // A point near the chip's left end, well away from the close mark, so that the click selects
    // the tab and does not close it.
    QTest::mouseClick(home.chip(0), Qt::LeftButton, {}, QPoint(16, home.chip(0)->height() / 2));
    QCOMPARE(controller()->selectedIndex(), 0);
    QVERIFY(home.chip(0)->isSelected());
    QVERIFY(!home.chip(1)->isSelected());
    QCOMPARE(home.panel->currentPage(), home.page(0));

    clickCloseMark(home.chip(0));
    QCOMPARE(controller()->count(), 1);
    // The entry leaves the list at once, but the opener is resumed only when the event loop runs.
    // Code that closes a tab can therefore finish before the opener reacts.
    QVERIFY(!first->done);
    drainEvents();
    QVERIFY(first->done);
    // Closing by the mark gives an empty optional. This is not the same as a sheet that answered
    // with a null value, where the optional holds an invalid QVariant.
    QVERIFY(!first->value.has_value());
}

void TstSheetsNavigation::tabsKeepTheirStateAcrossSelectAndClose()
{
    HomeWithPanel home;
    // The field is the sheet's whole content. The pointer stays usable throughout because leaving
    // a tab only hides its widgets, so the text typed survives.
    auto* edit = new QLineEdit;
    watch(NuvexBottomSheet::show(edit, home.mainArea));
    QTest::keyClicks(edit, QStringLiteral("half-typed"));
    watch(NuvexBottomSheet::show(new FixedContent(80), home.mainArea));
    watch(NuvexBottomSheet::show(new FixedContent(80), home.mainArea));
    QVERIFY(!edit->isVisible());
    controller()->select(0);
    QVERIFY(edit->isVisible());
    // Closes from the right, so that index 1 still means the second sheet in the next line.
    clickCloseMark(home.chip(2));
    clickCloseMark(home.chip(1));
    drainEvents();
    QCOMPARE(controller()->count(), 1);
    QVERIFY(edit->isVisible());
    QCOMPARE(edit->text(), QStringLiteral("half-typed"));
}

void TstSheetsNavigation::popWithValueCompletesShowWithExactlyThatValue_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("flag") << QVariant(true);
    QTest::newRow("text") << QVariant(QStringLiteral("saved"));
    QTest::newRow("record") << QVariant(QVariantMap{{QStringLiteral("orderId"), 17}});
    // Popping an invalid QVariant still counts as an answer. The opener must get an optional that
    // holds it, not an empty one, so a sheet can deliberately return null.
    QTest::newRow("null value") << QVariant();
}

void TstSheetsNavigation::popWithValueCompletesShowWithExactlyThatValue()
{
    QFETCH(QVariant, value);
    for (bool panel : {true, false}) {
        std::unique_ptr<TestWindow> w = panel ? std::make_unique<HomeWithPanel>() : std::make_unique<TestWindow>();
        // HomeWithPanel shows its window in its constructor; a plain TestWindow has to be shown
        // here.
        if (!panel) {
            w->show();
        }
        QWidget* opener = w->home;
        auto* content = new FixedContent(90);
        auto result = watch(NuvexBottomSheet::show(content, opener));
        // The pop starts from a widget inside the sheet, so the same call works for both forms: it
        // closes the tab in the panel or takes the route off the root stack.
        QVERIFY(PageStack::popFrom(content->label, value));
        QVERIFY2(!result->done, "completed inside the pop");
        QCOMPARE(controller()->count(), 0);
        QCOMPARE(w->root->depth(), 1);
        drainEvents();
        QVERIFY(result->done);
        QVERIFY(result->value.has_value());
        QCOMPARE(*result->value, value);
        // The panel round comes first and must leave no panel attached, or the second round would
        // open a tab instead of a route. Destroying the window here lets the drain below deal with
        // whatever that leaves in the event queue.
        w.reset();
        drainEvents();
    }
}

void TstSheetsNavigation::closingTwiceCompletesOnce()
{
    HomeWithPanel home;
    auto result = watch(NuvexBottomSheet::show(new FixedContent(80), home.mainArea));
    // The shared pointer keeps the entry valid after it has left the controller, which is what
    // makes a second close possible at all.
    const auto entry = controller()->entries().at(0);
    controller()->closeEntry(entry, QVariant(1));
    QSignalSpy changed(controller(), &GranivoDesktopSheetStackController::changed);
    // The second close emits changed() again but cannot replace the answer: the opener still gets
    // 1, not 2. A button and a key that both close the same sheet therefore do no harm.
    controller()->closeEntry(entry, QVariant(2));
    QCOMPARE(changed.count(), 1);   // still tells the listeners
    drainEvents();
    QCOMPARE(*result->value, QVariant(1));
}

void TstSheetsNavigation::nonDismissibleTabClosesOnlyFromItsContent()
{
    HomeWithPanel home;
    auto* content = new FixedContent(80);
    auto result = watch(NuvexBottomSheet::show(content, home.mainArea, {.isDismissible = false}));
    watch(NuvexBottomSheet::show(new FixedContent(80), home.mainArea));
    QVERIFY(!home.chip(0)->hasCloseMark());
    QVERIFY(home.chip(0)->closeMarkRect().isEmpty());
    QVERIFY(home.chip(1)->hasCloseMark());
    controller()->select(0);

    auto* frame = home.page(0)->frame();
    // No window X that would do nothing; the dismissible tab keeps its own.
    QVERIFY(frame->closeButton()->isHidden());
    QVERIFY(!home.page(1)->frame()->closeButton()->isHidden());
    // Sent by hand straight to the frame, so that the accepted flag can be read afterwards. A
    // frame that may not close leaves the key unaccepted, free for others to handle.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(frame, &escape);
    QVERIFY(!escape.isAccepted());
    QTest::mouseClick(frame->closeButton(), Qt::LeftButton);
    drainEvents();
    QCOMPARE(controller()->count(), 2);
    QVERIFY(!result->done);

    // isDismissible blocks the ways the user could leave: chip mark, window button and Escape. The
    // content's own hide() still closes the tab, and the opener gets no value.
    NuvexBottomSheet::hide(content->label);
    QCOMPARE(controller()->count(), 1);
    drainEvents();
    QVERIFY(result->done);
    QVERIFY(!result->value.has_value());
}

void TstSheetsNavigation::pagesPushedInsideATabStayInIt()
{
    HomeWithPanel home;
    auto* content = new FixedContent(80);
    auto sheet = watch(NuvexBottomSheet::show(content, home.mainArea));
    // A tab has a page stack of its own, and it is the nearest one to anything inside the sheet.
    // Pages pushed from the content land there and leave the root stack at depth 1.
    auto* tabStack = PageStack::of(content);
    QCOMPARE(tabStack, home.page(0)->pageStack());
    auto* detail = new QLabel(QStringLiteral("detail"));
    auto inner = watch(tabStack->push(detail));
    QVERIFY(home.page(0)->isAncestorOf(detail));
    QCOMPARE(home.root->depth(), 1);
    // The context lies on the pushed page, so only that page goes. A second hide() from the
    // sheet's first page would be needed to close the tab itself.
    NuvexBottomSheet::hide(detail);
    drainEvents();
    QVERIFY(inner->done);
    QCOMPARE(controller()->count(), 1);
    QVERIFY(!sheet->done);
}

void TstSheetsNavigation::removingThePanelCompletesAllInOpeningOrder()
{
    auto home = std::make_unique<HomeWithPanel>();
    QStringList order;
    QList<std::shared_ptr<ResultWatch>> results;
    for (const QString& name : {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}) {
        // With a list and a name, watch() also notes the order in which the results arrive.
        results << watch(NuvexBottomSheet::show(new FixedContent(80), home->mainArea), &order, name);
    }
    // Selecting the middle tab shows that results follow the opening order and that the selected
    // tab is not served first.
    controller()->select(1);
    // The home page switches to a layout without the panel.
    delete home->panelBox;
    // The deletion alone detaches the panel and empties the list. From here on home->panel and
    // home->panelBox dangle, so the rest of the test uses only the main area and the root stack.
    QVERIFY(!controller()->isPanelAttached());
    QCOMPARE(controller()->count(), 0);
    QCOMPARE(controller()->selectedIndex(), 0);
    QVERIFY(order.isEmpty());
    drainEvents();
    QCOMPARE(order, (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));
    for (const auto& r : results) {
        QVERIFY(!r->value.has_value());
    }
    // Later sheets slide in as routes.
    watch(NuvexBottomSheet::show(new FixedContent(80), home->mainArea));
    QVERIFY(qobject_cast<BouncingBottomSheetRoute*>(home->root->topPage()));
}

namespace {
// Turns the three possible endings of a typed sheet into text: the number, "nothing" for an empty
// result, or "type error" for the exception. A QCoro task starts running when it is called, so the
// sheet is already open when the call returns. The outcome is written later, when the coroutine
// resumes, so the string must outlive the next drainEvents().
QCoro::Task<void> expectIntSheet(QWidget* content, QWidget* context, QString* outcome)
{
    try {
        const std::optional<int> value = co_await NuvexBottomSheet::showAs<int>(content, context);
        *outcome = value ? QString::number(*value) : QStringLiteral("nothing");
    } catch (const NuvexSheetResultTypeError&) {
        *outcome = QStringLiteral("type error");
    }
}
} // namespace

void TstSheetsNavigation::resultOfTheWrongTypeFails()
{
    HomeWithPanel home;
    QString good, wrong, none;
    auto* a = new FixedContent(80);
    expectIntSheet(a, home.mainArea, &good);
    PageStack::popFrom(a, QVariant(5));
    auto* b = new FixedContent(80);
    expectIntSheet(b, home.mainArea, &wrong);
    // The text "5" could be converted to a number by QVariant, but showAs<int> does not convert: a
    // value of another type ends in the exception.
    PageStack::popFrom(b, QVariant(QStringLiteral("5")));
    auto* c = new FixedContent(80);
    expectIntSheet(c, home.mainArea, &none);
    NuvexBottomSheet::hide(c);
    drainEvents();
    QCOMPARE(good, QStringLiteral("5"));
    QCOMPARE(wrong, QStringLiteral("type error"));
    QCOMPARE(none, QStringLiteral("nothing"));
}

void TstSheetsNavigation::routeResultAndHide()
{
    TestWindow w;
    w.show();
    // From inside the sheet.
    auto* content = new FixedContent(100);
    auto first = watch(NuvexBottomSheet::show(content, w.home));
    // The result stays empty, as with a tab, so an opener need not know which form its sheet took.
    NuvexBottomSheet::hide(content->label);
    QCOMPARE(w.root->depth(), 1);
    drainEvents();
    QVERIFY(first->done);
    QVERIFY(!first->value.has_value());
    // From the opener's own context: pops the top of its stack, which is the route.
    auto second = watch(NuvexBottomSheet::show(new FixedContent(100), w.home));
    NuvexBottomSheet::hide(w.home);
    QCOMPARE(w.root->depth(), 1);
    drainEvents();
    QVERIFY(second->done);
    QVERIFY(!second->value.has_value());
}

void TstSheetsNavigation::routeHeightIsAtMost85PercentOfTheWindow_data()
{
    QTest::addColumn<int>("contentHeight");
    QTest::addColumn<QVariant>("maxHeight");
    QTest::addColumn<int>("expectedHeight");
    const int chrome = 6 + DesktopSheetContent::buttonRowHeight + 20;
    // The window is 700 high, so 85 percent is 595. A maximum of 900 is cut to 595, while 300 is
    // below the limit and is used as it stands.
    QTest::newRow("tall content, no maximum") << 2000 << QVariant() << 595;
    QTest::newRow("tall content, larger maximum") << 2000 << QVariant(900.0) << 595;
    QTest::newRow("tall content, smaller maximum") << 2000 << QVariant(300.0) << 300;
    // Content that fits is not stretched: the sheet is the content's 100 pixels plus the fixed
    // rows around it.
    QTest::newRow("short content") << 100 << QVariant() << 100 + chrome;
}

void TstSheetsNavigation::routeHeightIsAtMost85PercentOfTheWindow()
{
    QFETCH(int, contentHeight);
    QFETCH(QVariant, maxHeight);
    QFETCH(int, expectedHeight);
    TestWindow w({1000, 700});
    w.show();
    NuvexSheetOptions options;
    // The option is set only for rows that give a maximum, so the others go through the case in
    // which it is absent.
    if (maxHeight.isValid()) {
        options.maxHeight = maxHeight.toReal();
    }
    watch(NuvexBottomSheet::show(new FixedContent(contentHeight), w.home, options));
    auto* route = qobject_cast<BouncingBottomSheetRoute*>(w.root->topPage());
    QVERIFY(route);
    QCOMPARE(route->heightLimit(), maxHeight.isValid() ? std::min(maxHeight.toReal(), 595.0) : 595.0);
    QCOMPARE(route->frame()->sheetGeometry().height(), expectedHeight);
    QVERIFY(route->frame()->content()->height() <= expectedHeight);
}

void TstSheetsNavigation::tabFillsThePanelWhateverItsMaximumHeight()
{
    HomeWithPanel home;
    // The maximum of 120 is far below the panel's height. The page keeps the number as its limit,
    // but it applies only to the sliding form, so the tab still fills the panel.
    watch(NuvexBottomSheet::show(new FixedContent(50), home.mainArea, {.maxHeight = 120.0}));
    auto* page = home.page(0);
    QCOMPARE(page->heightLimit(), 120.0);
    QCOMPARE(page->height(), home.panel->height());
    QCOMPARE(page->frame()->height(), home.panel->height());
    // The content gets the panel's width and the height below the close row, less the padding.
    QCOMPARE(page->frame()->content()->width(), 400 - 28);
    QCOMPARE(page->frame()->content()->height(), home.panel->height() - DesktopSheetContent::embeddedChromeHeight - 18);
}

void TstSheetsNavigation::hideOnTheHomePageDoesNothing()
{
    TestWindow w;
    w.show();
    // The home page is the last one on its stack and must not be popped. An opener may therefore
    // call hide() when no sheet is open, and nothing changes.
    NuvexBottomSheet::hide(w.home);
    QCOMPARE(w.root->depth(), 1);
    QCOMPARE(w.root->topPage(), w.home);
    QVERIFY(w.home->isVisible());
    // With a panel too: the opener's context does not reach a tab.
    HomeWithPanel home;
    watch(NuvexBottomSheet::show(new FixedContent(80), home.mainArea));
    NuvexBottomSheet::hide(home.mainArea);
    QCOMPARE(controller()->count(), 1);
    QCOMPARE(home.root->depth(), 1);
}

void TstSheetsNavigation::useRootNavigatorPushesOnTheRootStack()
{
    TestWindow w;
    auto* inner = new PageStack;
    auto* innerHome = new QLabel;
    // The root stack holds the home page and the nested stack, which makes depth 2. The first
    // sheet goes on the nearest stack, the nested one; the second asks for the root and brings it
    // to depth 3.
    inner->pushPage(innerHome);
    w.root->pushPage(inner);
    w.show();
    watch(NuvexBottomSheet::show(new FixedContent(80), innerHome));
    QCOMPARE(inner->depth(), 2);
    watch(NuvexBottomSheet::show(new FixedContent(80), innerHome, {.useRootNavigator = true}));
    QCOMPARE(w.root->depth(), 3);
    QVERIFY(qobject_cast<BouncingBottomSheetRoute*>(w.root->topPage()));
}

void TstSheetsNavigation::secondEscapeWhileLeavingKeepsThePageBelow()
{
    TestWindow w;
    auto* details = new QLabel(QStringLiteral("details"));
    w.root->pushPage(details);
    w.show();
    auto result = watch(NuvexBottomSheet::show(new FixedContent(80), details));
    auto* frame = qobject_cast<BouncingBottomSheetRoute*>(w.root->topPage())->frame();
    // The loop does not let the event loop run between the keys, so the second one reaches a frame
    // whose sheet has already been popped. It must not take the details page too: the stack goes
    // from 3 to 2 and no further. The frame has to outlive its pop until the events are drained.
    for (int i = 0; i < 2; ++i) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(frame, &escape);
    }
    drainEvents();
    QCOMPARE(w.root->depth(), 2);
    QCOMPARE(w.root->topPage(), details);
    QVERIFY(result->done);
}

void TstSheetsNavigation::escapeFromAFieldInsideTheSheetReachesTheFrame()
{
    TestWindow w;
    w.show();
    auto* field = new QLineEdit;
    auto result = watch(NuvexBottomSheet::show(field, w.home));
    // The key goes to the field, not to the frame. A line edit leaves Escape unhandled, so the
    // event travels up through its parents until the frame takes it.
    QTest::keyClick(field, Qt::Key_Escape);
    QCOMPARE(w.root->depth(), 1);
    drainEvents();
    QVERIFY(result->done);
}

// Escape that the page does not take, with the focus on the page or nowhere, closes the sheet in
// front as if it had the focus: the opener has the focus again. A sheet that does not close by
// Escape keeps its way, wherever the key came from.
void TstSheetsNavigation::escapeFromOutsideClosesTheSheetInFront_data()
{
    QTest::addColumn<bool>("panel");
    QTest::addColumn<bool>("dismissible");
    // Chooses where the key arrives: at the window itself while no widget has the focus, or at a
    // search field on the page outside the sheet.
    QTest::addColumn<bool>("focusNowhere");
    QTest::newRow("panel tab, focus on the page") << true << true << false;
    QTest::newRow("panel tab, focus nowhere") << true << true << true;
    QTest::newRow("sliding sheet, focus behind it") << false << true << false;
    QTest::newRow("sliding sheet, focus nowhere") << false << true << true;
    QTest::newRow("panel tab that stays") << true << false << false;
    QTest::newRow("sliding sheet that stays") << false << false << true;
}

void TstSheetsNavigation::escapeFromOutsideClosesTheSheetInFront()
{
    QFETCH(bool, panel);
    QFETCH(bool, dismissible);
    QFETCH(bool, focusNowhere);
    std::unique_ptr<TestWindow> w(panel ? new HomeWithPanel : new TestWindow);
    QWidget* page = panel ? static_cast<HomeWithPanel*>(w.get())->mainArea : w->home;
    auto* opener = new QPushButton(QStringLiteral("Open"), page);
    auto* search = new QLineEdit(page);
    // The two widgets are in no layout, so the field is moved down to keep it from covering the
    // button.
    search->move(0, 40);
    opener->show();
    search->show();
    w->show();
    QApplication::setActiveWindow(&w->window);
    // Keyboard focus is given only in the active window, so the focus checks below would be
    // unreliable before this point.
    QVERIFY(QTest::qWaitForWindowActive(&w->window));
    // The opener must hold the focus when the sheet opens, because that is the widget the focus
    // has to return to after closing.
    opener->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(opener->hasFocus());
    auto* content = new FixedContent(80);
    auto result = watch(NuvexBottomSheet::show(content, page, {.isDismissible = dismissible}));
    drainEvents();
    QVERIFY(content->isVisible());
    if (focusNowhere) {
        if (QApplication::focusWidget()) QApplication::focusWidget()->clearFocus();
        QTRY_VERIFY(!QApplication::focusWidget());
        QTest::keyClick(&w->window, Qt::Key_Escape);
    } else {
        search->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(search->hasFocus());
        QTest::keyClick(search, Qt::Key_Escape);
    }
    drainEvents();
    QCOMPARE(result->done, dismissible);
    if (!dismissible) {
        QVERIFY(content->isVisible());
        // The sheet ignored the key, so it is closed through its content, which works for both
        // forms. The focus check below applies only to sheets that closed by Escape.
        NuvexBottomSheet::hide(content);
        drainEvents();
        return;
    }
    QCOMPARE(controller()->count(), 0);
    QCOMPARE(w->root->depth(), 1);
    // This has to be the opener even in the rows where the search field held the focus when the
    // key was pressed.
    QTRY_COMPARE(QApplication::focusWidget(), opener);
}

// A sheet's title reads as a heading, in the panel and sliding in: the line that names its tab,
// also when the body comes later, and only the content's own heading when it marked one.
void TstSheetsNavigation::sheetTitleReadsAsHeading_data()
{
    QTest::addColumn<bool>("panel");
    QTest::addColumn<int>("kind");   // 0 title built first, 1 title built after showing, 2 the content's own heading
    QTest::addColumn<QString>("heading");
    for (bool panel : {true, false}) {
        const char* form = panel ? "panel" : "sliding";
        // addRow() builds the row name from a format, such as "panel, title", so a failure says
        // which form it belongs to.
        QTest::addRow("%s, title", form) << panel << 0 << "Shopping Cart";
        QTest::addRow("%s, title after a load", form) << panel << 1 << "Shopping Cart";
        QTest::addRow("%s, own heading", form) << panel << 2 << "Order #12";
    }
}

void TstSheetsNavigation::sheetTitleReadsAsHeading()
{
    QFETCH(bool, panel);
    QFETCH(int, kind);
    QFETCH(QString, heading);
    std::unique_ptr<TestWindow> w(panel ? new HomeWithPanel : new TestWindow);
    if (!panel) w->show();
    QWidget* page = panel ? static_cast<HomeWithPanel*>(w.get())->mainArea : w->home;
    auto* content = new FixedContent(160, QStringLiteral("2 items"));
    // Builds a bold label at the end of the sheet's layout and returns it, so that a caller can
    // also mark it as a heading.
    const auto title = [&](const QString& text, int px) {
        auto* label = new QLabel(text, content);
        QFont font = label->font();
        font.setPixelSize(px);
        font.setWeight(QFont::Bold);
        label->setFont(font);
        content->layout()->addWidget(label);
        return label;
    };
    if (kind == 0) title(QStringLiteral("Shopping Cart"), 20);
    if (kind == 2) {
        // Larger than "Order #12" and built first, so it would win by looks. Because the content
        // has marked a heading itself, this label must not become a second one.
        title(QStringLiteral("Seller"), 22);
        NuvexAccessibility::markHeading(title(QStringLiteral("Order #12"), 18));
    }
    watch(NuvexBottomSheet::show(content, page));
    drainEvents();
    if (kind == 1) {
        // Stands in for content that arrives after the sheet is on screen. The new title must be
        // recognised without another call to show(), once the events have run.
        title(QStringLiteral("Shopping Cart"), 20);
        drainEvents();
    }
    QStringList headings;
    // Collects the name of any descendant that reports the heading role. Comparing the whole list
    // shows both that the right text is a heading and that it is the only one.
    for (QWidget* child : content->findChildren<QWidget*>()) {
        QAccessibleInterface* i = QAccessible::queryAccessibleInterface(child);
        if (i && i->role() == QAccessible::Heading) headings << i->text(QAccessible::Name);
    }
    QCOMPARE(headings, QStringList{heading});
    NuvexBottomSheet::hide(content);
    drainEvents();
}

void TstSheetsNavigation::longTitlesAreEllipsised()
{
    HomeWithPanel home;
    const QString longTitle = QStringLiteral("Purchase approval request for the northern warehouse group");
    watch(NuvexBottomSheet::show(new FixedContent(80), home.mainArea, {.sheetTitle = longTitle}));
    // This tab has no close mark and, being opened last, is also the selected one.
    watch(NuvexBottomSheet::show(new FixedContent(80), home.mainArea, {.isDismissible = false, .sheetTitle = longTitle}));
    auto* withClose = home.chip(0);
    auto* withoutClose = home.chip(1);
    QCOMPARE(withClose->title(), longTitle);
    // Only the drawn text is shortened; title() keeps the full string. U+2026 is the single
    // ellipsis character.
    QVERIFY(withClose->shownTitle().endsWith(QChar(0x2026)));
    // The title may take 152 pixels beside a close mark and 176 without one; the extra half pixel
    // allows for fractional text widths. The sums below give at most 216 and 222 for the whole
    // chip.
    QVERIFY(QFontMetricsF(withClose->titleFont()).horizontalAdvance(withClose->shownTitle()) <= 152.5);
    QVERIFY(QFontMetricsF(withoutClose->titleFont()).horizontalAdvance(withoutClose->shownTitle()) <= 176.5);
    QVERIFY(withClose->width() <= 12 + 15 + 6 + 152 + 6 + 12 + 12 + 1);
    QVERIFY(withoutClose->width() <= 12 + 15 + 6 + 176 + 12 + 1);
    // Selected titles are bold, the others medium.
    QCOMPARE(withoutClose->titleFont().weight(), QFont::Bold);
    QCOMPARE(withClose->titleFont().weight(), QFont::Medium);
}

void TstSheetsNavigation::stripScrollsToTheSelectedTab()
{
    HomeWithPanel home;
    for (int i = 0; i < 8; ++i) {
        watch(NuvexBottomSheet::show(new FixedContent(80), home.mainArea, {.sheetTitle = QStringLiteral("Order details %1").arg(i)}));
    }
    drainEvents();
    auto* bar = home.panel->tabStrip()->horizontalScrollBar();
    QVERIFY(bar->maximum() > 0);   // no limit on tabs: the row scrolls
    // The newest tab is selected, so the row must have scrolled all the way to its right end.
    QCOMPARE(bar->value(), bar->maximum());
    // The older tabs out of sight are not out of reach: an arrow says they are there.
    auto* arrows = home.panel->tabStrip()->findChild<ScrollEdgeArrows*>();
    QVERIFY(arrows);
    QTRY_VERIFY(arrows->leftArrow()->isVisible());
    QVERIFY(!arrows->rightArrow()->isVisible());
    // Selecting through the controller also scrolls the strip. At the left end the arrows change
    // roles: tabs are now hidden on the right only.
    controller()->select(0);
    drainEvents();
    QCOMPARE(bar->value(), 0);
    QTRY_VERIFY(arrows->rightArrow()->isVisible());
    QVERIFY(!arrows->leftArrow()->isVisible());
    // A press on the arrow brings the newer tabs into sight.
    QTest::mouseClick(arrows->rightArrow(), Qt::LeftButton, {}, arrows->rightArrow()->rect().center());
    QTRY_VERIFY(bar->value() > 0);
    QTRY_VERIFY(arrows->leftArrow()->isVisible());
}

void TstSheetsNavigation::tabKeyGoesOnPastTheTab()
{
    HomeWithPanel home;
    auto* outside = new QLineEdit(home.mainArea);
    // A child added to a window that is already visible stays hidden until it is shown, and a
    // hidden field cannot take the focus.
    outside->show();
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    auto* first = new QLineEdit;
    auto* second = new QLineEdit;
    column->addWidget(first);
    column->addWidget(second);
    watch(NuvexBottomSheet::show(form, home.mainArea));
    home.window.activateWindow();
    first->setFocus();
    QTRY_VERIFY(first->hasFocus());
    QTest::keyClick(first, Qt::Key_Tab);
    QVERIFY(second->hasFocus());
    // The panel's sheet is no trap: Tab goes on through the window, to the page outside too ...
    bool reachedOutside = false;
    // Other controls may come between the sheet and the field, so the test allows up to ten steps
    // instead of fixing their number. The key goes to whichever widget has the focus at that
    // moment.
    for (int i = 0; i < 10 && !reachedOutside; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reachedOutside = outside->hasFocus();
    }
    QVERIFY(reachedOutside);
    // ... and F6 takes the keyboard back to the panel, Shift+Tab back to the sheet's last field.
    QTest::keyClick(outside, Qt::Key_F6);
    // F6 only has to land somewhere in the panel, so the loop below walks backwards from there
    // until it meets the sheet's last field.
    QVERIFY(home.panel->isAncestorOf(QApplication::focusWidget()));
    bool backInTheSheet = false;
    for (int i = 0; i < 10 && !backInTheSheet; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        backInTheSheet = second->hasFocus();
    }
    QVERIFY(backInTheSheet);
}

void TstSheetsNavigation::routeAnimatesInAndOutWithoutHoldingTheResult()
{
    // Runs the transitions at their normal speed, so that the states in between can be observed.
    toolkit::setAnimationTimeScaleForTesting(1);
    TestWindow w;
    w.show();
    auto result = watch(NuvexBottomSheet::show(new FixedContent(80), w.home));
    // A QPointer becomes null when the route is deleted, which is how the end of the slide out is
    // detected further down.
    QPointer<BouncingBottomSheetRoute> route = qobject_cast<BouncingBottomSheetRoute*>(w.root->topPage());
    QVERIFY(route->transitionValue() < 1.0);
    QVERIFY(route->scope()->x() > 0);   // still sliding in from the right
    QTRY_COMPARE(route->transitionValue(), 1.0);
    QCOMPARE(route->scope()->x(), 0);
    // No graphics effect may be left on the scope once the slide has ended, so the sheet at rest
    // is painted directly.
    QCOMPARE(route->scope()->graphicsEffect(), nullptr);

    // The maximize toggle glides to its new size.
    route->frame()->toggleMaximized();
    // The target is set at once while the actual geometry follows, so the new width is checked
    // first and the glide is then awaited.
    QCOMPARE(route->frame()->targetSheetGeometry().width(), 480);
    QTRY_COMPARE(route->frame()->sheetGeometry(), route->frame()->targetSheetGeometry());
    route->frame()->toggleMaximized();

    // Slowed down, so that the slide out outlasts the events drained on a busy machine.
    toolkit::setAnimationTimeScaleForTesting(10);
    QVERIFY(w.root->pop(QVariant(3)));
    drainEvents();
    QVERIFY(result->done);   // delivered while the sheet is still sliding out
    QCOMPARE(*result->value, QVariant(3));
    QVERIFY(route);
    // The leaving sheet is still on screen but disabled, so a click during the slide cannot
    // trigger anything in content whose result has already been delivered.
    QVERIFY(!route->frame()->isEnabled());
    // At scale 10 the 200 ms slide out takes about 2 seconds, and the timeout leaves a wide margin
    // above that for a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(route.isNull(), 20000);
    // The time scale applies to the whole process, and the tests that run after this one rely on
    // 0.
    toolkit::setAnimationTimeScaleForTesting(0);
}

void TstSheetsNavigation::routeFollowsTheTheme()
{
    TestWindow w;
    w.show();
    auto* content = new FixedContent(80);
    watch(NuvexBottomSheet::show(content, w.home));
    auto* route = qobject_cast<BouncingBottomSheetRoute*>(w.root->topPage());
    QCOMPARE(route->frame()->config().background, QColor(Qt::white));
    QVERIFY(!NuvexBottomSheetScope::of(content)->isDark());
    QSignalSpy darkChanged(NuvexBottomSheetScope::of(content), &NuvexBottomSheetScope::darkChanged);
    // The sheet is already open when the brightness changes, and the checks follow without
    // draining events: the frame and the scope must have changed by the time this call returns.
    NuvexTheme::setAppBrightness(NuvexBrightness::Dark);
    QCOMPARE(route->frame()->config().background, QColor(0xFF080808u));
    QVERIFY(!route->frame()->config().light);
    QVERIFY(NuvexBottomSheetScope::of(content)->isDark());
    QCOMPARE(darkChanged.count(), 1);
    NuvexBottomSheetScope::of(content)->setDark(true);
    QCOMPARE(darkChanged.count(), 1);   // same flag: nothing to tell
    // The brightness belongs to the whole application, so it is set back to light for the tests
    // that follow.
    NuvexTheme::setAppBrightness(NuvexBrightness::Light);
    QVERIFY(!NuvexBottomSheetScope::of(content)->isDark());
}

void TstSheetsNavigation::panelChangesColourInPlace()
{
    HomeWithPanel home;
    auto* edit = new QLineEdit;
    auto result = watch(NuvexBottomSheet::show(edit, home.mainArea));
    watch(NuvexBottomSheet::show(new FixedContent(80), home.mainArea));
    // Updates the existing host instead of building a new one. Replacing the panel would detach it
    // and complete the open sheets, while here both tabs stay and the first one's result is still
    // pending.
    NuvexBottomSheet::updateDesktopPanelHost(home.panelBox, true, 360);
    QCOMPARE(home.panelBox->width(), 360);
    QCOMPARE(controller()->count(), 2);
    QVERIFY(!result->done);
    QVERIFY(home.panel->isDark());
    QVERIFY(NuvexBottomSheetScope::of(edit)->isDark());
    // A tab's frame paints no background of its own, so the panel's colour shows behind it, unlike
    // the sliding form with its solid white or near black.
    QCOMPARE(home.page(0)->frame()->config().background, QColor(Qt::transparent));
    // The second sheet is the selected one, so this is the colour of an unselected title on dark:
    // white at 70 percent.
    QCOMPARE(home.chip(0)->foreground(), NuvexTheme::withOpacity(Qt::white, 0.70));
}

// Creates the QApplication that widgets need and runs the slots. The moc output is included below
// because the Q_OBJECT class is declared in this source and not in a header.
QTEST_MAIN(TstSheetsNavigation)
#include "tst_sheets_navigation.moc"
