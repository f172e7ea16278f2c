/*
 * Renders sample sheets in light and dark and writes window grabs as PNG files. Each test sets the
 * application brightness, fills a window with a page body, opens sheets through
 * NuvexBottomSheet::show() and hands the window to save(). The pictures are not compared with
 * anything; a test fails when a file cannot be written or the tab count is wrong. Brightness and
 * the stack controller are shared by the whole process, so each row has to clean up before the
 * next one starts.
 */
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "kit/desktop_sheet_content.h"
#include "kit/granivo_desktop_sheet_panel_host.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_theme.h"
#include "services/safe_prefs.h"
#include "toolkit/animation.h"

#include "sheet_fixture.h"

namespace {

// Returns a widget without a parent, which the tests pass on to show(). The labels become children
// of the sheet through its layout.
QWidget* sampleSheet(const QString& heading, const QStringList& lines, bool dark)
{
    auto* sheet = new QWidget;
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const QString ink = dark ? QStringLiteral("white") : QStringLiteral("black");
    auto* title = new QLabel(heading);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 800; color: %1;").arg(ink));
    column->addWidget(title);
    for (const QString& line : lines) {
        auto* label = new QLabel(line);
        label->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(ink));
        column->addWidget(label);
    }
    // Takes the spare height so the labels stay packed at the top; a widget added to the layout
    // later lands below this gap.
    column->addStretch(1);
    return sheet;
}

// Colours home as a side effect and returns a label that has no parent until the caller adds it to
// a layout.
QWidget* pageBody(QWidget* home, bool dark)
{
    // A child widget does not paint its palette's Window colour by itself, so without this the
    // background set below would not show.
    home->setAutoFillBackground(true);
    QPalette pal = home->palette();
    pal.setColor(QPalette::Window, dark ? QColor(0x12, 0x12, 0x12) : QColor(0xF4, 0xF4, 0xF4));
    home->setPalette(pal);
    auto* label = new QLabel(QStringLiteral("Product feed"));
    label->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: 800; color: %1; padding: 24px;")
                             .arg(dark ? QStringLiteral("white") : QStringLiteral("black")));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

void save(QWidget& window, const QString& name)
{
    // Pending show and layout work has to run before the grab.
    drainEvents();
    const QString path = QDir(QStringLiteral(GRANIVO_SCREENSHOT_DIR)).filePath(name);
    // A failure here leaves only this helper, so the calling test carries on with its cleanup. The
    // message names the path, since saving also fails when the directory does not exist.
    QVERIFY2(window.grab().save(path), qPrintable(path));
}

} // namespace

class TstSheetsScreenshots : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Pictures are taken after draining events, not after a timed wait, so animations must not
        // need real time.
        toolkit::setAnimationTimeScaleForTesting(0);
        SafePrefs::setDelayFactorForTesting(0);
        SafePrefs::resetForTesting(QDir::temp().filePath(QStringLiteral("tst_sheets_screenshots_prefs.json")));
    }
    void panelWithThreeTabs_data();
    void panelWithThreeTabs();
    void routeOverAPage_data();
    void routeOverAPage();
};

void TstSheetsScreenshots::panelWithThreeTabs_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TstSheetsScreenshots::panelWithThreeTabs()
{
    QFETCH(bool, dark);
    NuvexTheme::setAppBrightness(dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
    {
        // The braces end the window's life before the final drainEvents() and the brightness
        // reset.
        TestWindow w({1100, 680});
        auto* row = new QHBoxLayout(w.home);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        // Stretch 1 gives the page body the spare width beside the panel.
        row->addWidget(pageBody(w.home, dark), 1);
        auto* panel = NuvexBottomSheet::buildDesktopPanelHost(dark, 420);
        row->addWidget(panel);
        w.show();
        watch(NuvexBottomSheet::show(sampleSheet(QStringLiteral("Cart"), {QStringLiteral("2 x Durum wheat, 25 kg"), QStringLiteral("Subtotal 118.00")}, dark),
                                     w.home, {.sheetTitle = QStringLiteral("Cart")}));
        // The three sheets differ on purpose: a short title, a long title on a sheet that cannot
        // be dismissed, and default options without a title.
        watch(NuvexBottomSheet::show(sampleSheet(QStringLiteral("Order #1042"), {QStringLiteral("Status: shipped")}, dark), w.home,
                                     {.isDismissible = false, .sheetTitle = QStringLiteral("Order #1042 with a rather long title")}));
        watch(NuvexBottomSheet::show(sampleSheet(QStringLiteral("Settings"), {QStringLiteral("Language"), QStringLiteral("Text size")}, dark),
                                     w.home));
        // Fixes the active tab, so the picture does not depend on which one the calls above left
        // selected.
        GranivoDesktopSheetStackController::instance()->select(0);
        // Also catches leftovers from the previous row: one sheet surviving the light row would
        // make this 4 in the dark row.
        QCOMPARE(GranivoDesktopSheetStackController::instance()->count(), 3);
        save(w.window, dark ? QStringLiteral("sheets_panel_three_tabs_dark.png") : QStringLiteral("sheets_panel_three_tabs_light.png"));
    }
    drainEvents();
    NuvexTheme::setAppBrightness(NuvexBrightness::Light);
}

void TstSheetsScreenshots::routeOverAPage_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TstSheetsScreenshots::routeOverAPage()
{
    QFETCH(bool, dark);
    NuvexTheme::setAppBrightness(dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
    {
        // Unlike the panel test, no panel host is built in this window before show() is called.
        TestWindow w({1100, 680});
        auto* column = new QVBoxLayout(w.home);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(pageBody(w.home, dark));
        w.show();
        auto* content = sampleSheet(QStringLiteral("Sign in"), {QStringLiteral("E-mail"), QStringLiteral("Password")}, dark);
        // Goes in after the stretch, so the input field sits at the bottom of the sheet.
        content->layout()->addWidget(new QLineEdit);
        watch(NuvexBottomSheet::show(content, w.home));
        save(w.window, dark ? QStringLiteral("sheets_route_dark.png") : QStringLiteral("sheets_route_light.png"));
    }
    drainEvents();
    NuvexTheme::setAppBrightness(NuvexBrightness::Light);
}

QTEST_MAIN(TstSheetsScreenshots)
#include "tst_sheets_screenshots.moc"
