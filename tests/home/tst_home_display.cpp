// Text size and theme on the workspace: the pages on screen take a new text size or theme at
// once, both panes of a split view included; a page off screen takes it when it is shown.

#include <QTest>

#include "home/desktop_tab_bar.h"
#include "home/desktop_workspace.h"
#include "home_test_support.h"
#include "kit/nuvex_theme.h"
#include "support/painted_texts.h"
#include "toolkit/text_scale.h"

using namespace hometest;

namespace {

bool drawnIn(const painted::Text& t, const QColor& colour) { return t.color.rgb() == colour.rgb() && t.color.alpha() > 0; }

// The first text the page draws in black or white ink, to find again after the change.
std::optional<painted::Text> inkText(QWidget* page) {
    for (const painted::Text& t : painted::textsOf(page))
        if ((drawnIn(t, Qt::black) || drawnIn(t, Qt::white)) && t.pointSize > 0)
            return t;
    return std::nullopt;
}

// The page draws the sample's text larger by factor and in the other ink (black text on white
// turns white on black, and the reverse for text on an inked pill).
void verifyFollowed(QWidget* page, const painted::Text& before, qreal factor) {
    QVERIFY(page);
    const QColor ink = drawnIn(before, Qt::black) ? QColor(Qt::white) : QColor(Qt::black);
    QStringList seen;
    for (const painted::Text& t : painted::textsOf(page)) {
        if (t.text != before.text)
            continue;
        if (qAbs(t.pointSize - before.pointSize * factor) < 0.05 && drawnIn(t, ink))
            return;
        seen << QStringLiteral("%1 pt %2").arg(t.pointSize).arg(t.color.name(QColor::HexArgb));
    }
    QFAIL(qPrintable(QStringLiteral("\"%1\" (%2 pt) not drawn at %3 pt in %4; drawn: %5")
                         .arg(before.text)
                         .arg(before.pointSize)
                         .arg(before.pointSize * factor)
                         .arg(ink.name())
                         .arg(seen.join(QStringLiteral(", ")))));
}

} // namespace

class TestHomeDisplay : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        toolkit::TextScale::setAppScaler(toolkit::TextScaler{1.0});
        NuvexTheme::setAppBrightness(NuvexBrightness::Light);
    }

    // The page on screen follows a new text size and theme at once, whichever page it is; so do
    // the tab bar above it.
    void pageOnScreenFollowsAtOnce_data() {
        QTest::addColumn<int>("page");
        QTest::newRow("home") << 0;
        QTest::newRow("orders") << 1;
        QTest::newRow("messages") << 2;
        QTest::newRow("favourites") << 3;
        QTest::newRow("account") << 4;
    }
    void pageOnScreenFollowsAtOnce() {
        QFETCH(int, page);
        HomeFixture f;
        signedInOnHome(f);
        DesktopWorkspace* ws = f.page->workspace();
        f.state->selectSidebarEntry(page);
        QVERIFY(ws->builtPage(page));
        QTRY_VERIFY(inkText(ws->currentPage()));
        const painted::Text before = *inkText(ws->currentPage());
        auto* tabs = f.page->findChild<DesktopTabBar*>();
        QVERIFY(tabs);
        const std::optional<painted::Text> tab = inkText(tabs);
        QVERIFY(tab);

        toolkit::TextScale::setAppScaler(toolkit::TextScaler{1.15});
        NuvexTheme::setAppBrightness(NuvexBrightness::Dark);
        verifyFollowed(ws->currentPage(), before, 1.15);
        verifyFollowed(tabs, *tab, 1.15);
    }

    // Both panes of a split view follow at once.
    void bothSplitPanesFollowAtOnce() {
        HomeFixture f;
        signedInOnHome(f);
        f.state->desktopTabs = {0, 1};
        f.state->activeTabIndex = 0;
        f.state->isSplitView = true;
        f.state->splitPrimaryTab = 0;
        f.state->splitSecondaryTab = 1;
        emit f.state->changed(MyHomePageState::Change::Shell);
        auto* split = f.page->findChild<DesktopSplitView*>();
        QVERIFY(split && split->isVisible());
        QTRY_VERIFY(inkText(split->leftPane()) && inkText(split->rightPane()));
        const painted::Text left = *inkText(split->leftPane());
        const painted::Text right = *inkText(split->rightPane());

        toolkit::TextScale::setAppScaler(toolkit::TextScaler{0.85});
        NuvexTheme::setAppBrightness(NuvexBrightness::Dark);
        verifyFollowed(split->leftPane(), left, 0.85);
        verifyFollowed(split->rightPane(), right, 0.85);
    }

    // A page off screen is left alone by the change and shows it when it is shown.
    void pageOffScreenCatchesUpWhenShown() {
        HomeFixture f;
        signedInOnHome(f);
        DesktopWorkspace* ws = f.page->workspace();
        f.state->selectSidebarEntry(4);
        QTRY_VERIFY(inkText(ws->currentPage()));
        const painted::Text account = *inkText(ws->currentPage());
        f.state->selectSidebarEntry(0);

        toolkit::TextScale::setAppScaler(toolkit::TextScaler{1.15});
        NuvexTheme::setAppBrightness(NuvexBrightness::Dark);
        QVERIFY(!ws->builtPage(4));   // built again when it is next shown
        f.state->selectSidebarEntry(4);
        verifyFollowed(ws->currentPage(), account, 1.15);
    }

    // The page's own scaler stays 0.88 of the text size around it, however often that changes.
    void pageScalerFollowsTheTextSize_data() {
        QTest::addColumn<qreal>("factor");
        QTest::newRow("small") << 0.85;
        QTest::newRow("large") << 1.15;
        QTest::newRow("back to medium") << 1.0;
    }
    void pageScalerFollowsTheTextSize() {
        QFETCH(qreal, factor);
        HomeFixture f;
        f.show();
        toolkit::TextScale::setAppScaler(toolkit::TextScaler{1.3});
        toolkit::TextScale::setAppScaler(toolkit::TextScaler{factor});
        QVERIFY(qAbs(toolkit::TextScale::of(f.page).factor - factor * 0.88) < 1e-9);
    }
};

QTEST_MAIN(TestHomeDisplay)
#include "tst_home_display.moc"
