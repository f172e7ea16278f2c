// The workspace's page tabs and split view: adding, selecting, closing and dropping tabs, the split
// positions, the divider, the tab labels, the action sheet and the refresh of the page on screen.

#include <QLabel>
#include <QMimeData>
#include <QTest>

#include "home/desktop_tab_bar.h"
#include "orders/values/orders_store.h"
#include "home/desktop_workspace.h"
#include "home_test_support.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_list_tile.h"

using namespace hometest;
using Reply = FakeHttpServer::Reply;

namespace {

using Split = std::optional<std::pair<int, int>>;

// Writes the state's fields directly and then emits changed() by hand, since plain assignments
// notify nobody. `tabs` holds page entries, while `active` and `split` are positions in that list:
// with {0, 3, 1} and active 1 the active page is 3. Neither currentPageIndex nor sidebarIndex is
// set here, and without a split the old split positions stay in place.
void setTabs(MyHomePageState* s, QList<int> tabs, int active, Split split = std::nullopt) {
    s->desktopTabs = std::move(tabs);
    s->activeTabIndex = active;
    s->isSplitView = split.has_value();
    if (split) {
        s->splitPrimaryTab = split->first;
        s->splitSecondaryTab = split->second;
    }
    emit s->changed();
}

// Folds the three split fields into one comparable value. Positions left over from an earlier
// split are ignored once isSplitView is false, so a closed split equals nullopt whatever they
// hold.
Split splitOf(const MyHomePageState* s) {
    return s->isSplitView ? Split(std::pair{s->splitPrimaryTab, s->splitSecondaryTab}) : std::nullopt;
}

// Waits up to five seconds for the sheet stack's panel to attach, and gives false on timeout so
// that the caller's QVERIFY fails in the test itself.
bool panelReady() {
    return QTest::qWaitFor([] { return GranivoDesktopSheetStackController::instance()->isPanelAttached(); }, 5000);
}

} // namespace

// addColumn and QFETCH need Split to be a registered metatype. The alias also keeps the commas of
// the pair type out of the macro's argument, where they would split it in two.
Q_DECLARE_METATYPE(Split)

class TestHomeTabs : public QObject {
    Q_OBJECT

private slots:
    // Positions and page entries are easy to mix up in these rows: `active`, `close` and the split
    // pairs are positions, the lists and `pageAfter` hold entries. In the first row position 1
    // stays active after position 0 goes, but it now holds entry 1 instead of 3. In the second,
    // active position 2 would lie past the end of {3, 1}, so it becomes 1 and the page is still 1.
    void closeTab_data() {
        QTest::addColumn<QList<int>>("tabs");
        QTest::addColumn<int>("active");
        QTest::addColumn<Split>("split");
        QTest::addColumn<int>("close");
        QTest::addColumn<QList<int>>("tabsAfter");
        QTest::addColumn<int>("activeAfter");
        QTest::addColumn<Split>("splitAfter");
        QTest::addColumn<int>("pageAfter");
        const Split none;
        QTest::newRow("before the active one: its neighbour moves in")
            << QList<int>{0, 3, 1, 4} << 1 << none << 0 << QList<int>{3, 1, 4} << 1 << none << 1;
        QTest::newRow("active was last: stays on the same tab")
            << QList<int>{0, 3, 1} << 2 << none << 0 << QList<int>{3, 1} << 1 << none << 1;
        // Both split tabs survive here and each slides down by one, {1, 2} to {0, 1}. The closed
        // tab is also the active one, so position 0 now shows entry 3.
        QTest::newRow("split positions after it move down")
            << QList<int>{0, 3, 1, 4} << 0 << Split({1, 2}) << 0 << QList<int>{3, 1, 4} << 0 << Split({0, 1}) << 3;
        QTest::newRow("a split tab closes: the split ends")
            << QList<int>{0, 3, 1, 4} << 0 << Split({1, 2}) << 1 << QList<int>{0, 1, 4} << 0 << none << 0;
        QTest::newRow("the only tab stays") << QList<int>{3} << 0 << none << 0 << QList<int>{3} << 0 << none << 3;
    }
    void closeTab() {
        QFETCH(QList<int>, tabs);
        QFETCH(int, active);
        QFETCH(Split, split);
        QFETCH(int, close);
        HomeFixture f;
        f.signIn();
        setTabs(f.state, tabs, active, split);
        // setTabs leaves the page fields alone, so they are aligned with the active tab first. The
        // only-tab row depends on it: nothing closes there, yet page 3 is expected afterwards.
        f.state->currentPageIndex = tabs.at(active);
        f.state->sidebarIndex = tabs.at(active);
        f.state->closeDesktopTab(close);
        QTEST(f.state->desktopTabs, "tabsAfter");
        QTEST(f.state->activeTabIndex, "activeAfter");
        QTEST(splitOf(f.state), "splitAfter");
        QTEST(f.state->currentPageIndex, "pageAfter");
        // The sidebar is checked against the same column as the page, because the two must agree
        // after a close.
        QTEST(f.state->sidebarIndex, "pageAfter");
    }

    // The tab dropped on goes to the left pane, the dragged one to the right and becomes active.
    void dropStartsSplit() {
        HomeFixture f;
        f.signIn();
        setTabs(f.state, {0, 3, 1}, 0);
        // An off-centre ratio makes the later check meaningful: only a reset by the new split can
        // bring it to 0.5.
        f.state->splitRatio = 0.7;
        // The dragged position comes first and the drop target second, so (2, 0) yields the pair
        // {0, 2}.
        f.state->startDesktopSplit(2, 0);
        QCOMPARE(splitOf(f.state), Split({0, 2}));
        QCOMPARE(f.state->activeTabIndex, 2);
        QCOMPARE(f.state->splitRatio, 0.5);
        // A drop on itself takes the first other tab; with one tab nothing happens.
        f.state->startDesktopSplit(1, 1);
        QCOMPARE(splitOf(f.state), Split({1, 0}));
        // Setting a single tab without a split also clears the split of the previous step, so the
        // check below sees only what the next call does.
        setTabs(f.state, {0}, 0);
        f.state->startDesktopSplit(0, 0);
        QVERIFY(!f.state->isSplitView);
    }

    void dividerAndPaneWidths() {
        HomeFixture f;
        f.state->splitRatio = 0.5;
        // Drags far wider than the 1212 pixel view push the ratio to its limits, 0.25 on the left
        // and 0.75 on the right.
        f.state->dragDesktopSplitDivider(-5000, 1212);
        QCOMPARE(f.state->splitRatio, 0.25);
        f.state->dragDesktopSplitDivider(5000, 1212);
        QCOMPARE(f.state->splitRatio, 0.75);
        // The plain half of 1212 is 606, but the pane gets 600, so code that needs the left width
        // must ask leftWidthFor instead of multiplying by the ratio.
        QCOMPARE(DesktopSplitView::leftWidthFor(1212, 0.5), 600);
    }

    // The same entry means different pages depending on the session: entry 1 is Orders when signed
    // in and Profile when signed out. Entry 4, valid only among the signed-in pages, must still
    // get a label when a tab outlives the session.
    void labels_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("label");
        QTest::newRow("home") << true << 0 << "Home";
        QTest::newRow("orders") << true << 1 << "Orders";
        QTest::newRow("messages") << true << 2 << "Messages";
        QTest::newRow("favourites") << true << 3 << "Favorites";
        QTest::newRow("account") << true << 4 << "Account";
        QTest::newRow("signed out home") << false << 0 << "Home";
        QTest::newRow("signed out profile") << false << 1 << "Profile";
        QTest::newRow("kept from signed in: profile") << false << 4 << "Profile";
    }
    void labels() {
        QFETCH(bool, signedIn);
        QFETCH(int, entry);
        HomeFixture f;
        if (signedIn)
            f.signIn();
        QTEST(f.state->getDesktopTabLabel(entry), "label");
    }

    // The active position is 1, which holds entry 3, so the copy adds a second 3. Duplicate
    // entries are legal in the list, which is why tabs are addressed by position and not by entry.
    void addTabCopiesTheActivePage() {
        HomeFixture f;
        f.signIn();
        setTabs(f.state, {0, 3}, 1);
        f.state->addDesktopTab();
        QCOMPARE(f.state->desktopTabs, (QList<int>{0, 3, 3}));
        QCOMPARE(f.state->activeTabIndex, 2);
    }

    // One tab: no close mark and no "Close Tab" row; both split rows refuse with the notice.
    void actionSheetWithOneTab() {
        HomeFixture f;
        f.show();
        QVERIFY(panelReady());
        setTabs(f.state, {0}, 0);
        auto* bar = f.page->findChild<DesktopTabBar*>();
        QVERIFY(bar);
        QCOMPARE(bar->chips().size(), 1);
        QVERIFY(!bar->chips().first()->params().closable);
        f.state->showDesktopTabActions(0);
        QWidget* sheet = nullptr;
        // The sheet is searched for under the window, not the page, and polled because it need not
        // exist as soon as showDesktopTabActions returns. The lambda keeps the found pointer for
        // the row checks below.
        QVERIFY(QTest::qWaitFor([&] { return (sheet = f.window->findChild<QWidget*>("desktopTabActions")) != nullptr; }, 5000));
        QVERIFY(!sheet->findChild<NuvexListTile*>("closeTab"));
        QVERIFY(!sheet->findChild<NuvexListTile*>("exitSplit"));
        for (const char* row : {"splitLeft", "splitRight"}) {
            // The state is called directly, with true for the left side and false for the right.
            // Both directions must refuse before touching isSplitView.
            f.state->splitDesktopTab(0, QByteArray(row) == "splitLeft");
            QCOMPARE(f.banner(), QStringLiteral("Create at least 2 tabs for split screen"));
            QVERIFY(!f.state->isSplitView);
        }
    }

    // The bar: a chip per tab with close marks from two tabs on, a drop on a chip starts the split,
    // the split view shows both pages, and a tap selects.
    void tabBarAndSplitView() {
        HomeFixture f;
        f.signIn();
        f.show();
        QVERIFY(panelReady());
        setTabs(f.state, {0, 3, 1}, 0);
        auto* bar = f.page->findChild<DesktopTabBar*>();
        QVERIFY(bar);
        QCOMPARE(bar->chips().size(), 3);
        for (DesktopTabChip* chip : bar->chips())
            QVERIFY(chip->isVisible());
        QVERIFY(bar->chips().at(1)->params().closable);
        // Position 1 holds entry 3, which the signed-in labels call Favorites.
        QCOMPARE(bar->chips().at(1)->params().label, QStringLiteral("Favorites"));

        // Drag tab 2 onto tab 0.
        DesktopTabChip* target = bar->chips().at(0);
        QMimeData mime;
        // The drag payload is the dragged tab's position written as text, here the third tab.
        mime.setData(DesktopTabChip::mimeType, "2");
        // Drag events are built and sent by hand, since a real QDrag would run its own event loop
        // and need pointer input. sendEvent delivers synchronously, so acceptance and the hover
        // state can be read straight away.
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        QVERIFY(target->isDropHovered());
        QDropEvent drop(QPointF(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        // The split is awaited rather than read at once, which allows the state to change after
        // the drop handler has returned.
        QVERIFY(QTest::qWaitFor([&] { return f.state->isSplitView; }, 2000));
        QCOMPARE(splitOf(f.state), Split({0, 2}));
        QVERIFY(bar->splitBadge()->isVisible());
        auto* split = f.page->findChild<DesktopSplitView*>();
        QVERIFY(split && split->isVisible());
        QVERIFY(split->leftPane() && split->rightPane());
        QCOMPARE(split->leftPane()->geometry().width(), DesktopSplitView::leftWidthFor(split->width(), 0.5));
        f.window->grab().save(QStringLiteral(GRANIVO_SCREENSHOT_DIR "/home_tabs_split.png"));

        // A chip refuses its own tab.
        QMimeData self;
        // The payload names the position of the very chip it is sent to, so the enter event must
        // stay unaccepted.
        self.setData(DesktopTabChip::mimeType, "1");
        QDragEnterEvent own(QPoint(5, 5), Qt::MoveAction, &self, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar->chips().at(1), &own);
        QVERIFY(!own.isAccepted());

        // A tap on the Favourites chip selects it.
        DesktopTabChip* favourites = bar->chips().at(1);
        QTest::mouseClick(favourites, Qt::LeftButton, {}, QPoint(20, favourites->height() / 2));
        QVERIFY(QTest::qWaitFor([&] { return f.state->activeTabIndex == 1; }, 2000));
        // Selecting position 1 must also move the page and the sidebar to the entry stored there,
        // 3.
        QCOMPARE(f.state->currentPageIndex, 3);
        QCOMPARE(f.state->sidebarIndex, 3);

        f.state->exitDesktopSplit();
        QVERIFY(!split->isVisible() || !f.page->findChild<DesktopSplitView*>()->isVisible());
    }

    // Only the page on screen reloads: Messages only redraws, Home reloads the catalogue, the
    // favourites page reloads favourites and followed sellers.
    void refresh_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("messages") << 2 << QStringList{};
        QTest::newRow("home") << 0 << QStringList{"/api/products"};
        QTest::newRow("orders") << 1 << QStringList{"/api/orders"};
    }
    void refresh() {
        QFETCH(int, page);
        QFETCH(QStringList, paths);
        HomeFixture f;
        f.signIn();
        f.api.server.on("GET", apitest::ApiFixture::api("/products"),
                        Reply::json(200, obj({{"success", true}, {"products", QVariantList{}}})));
        f.api.server.on("GET", apitest::ApiFixture::api("/orders"),
                        Reply::json(200, obj({{"success", true}, {"orders", QVariantList{}}})));
        f.state->currentPageIndex = page;
        // Counted after sign-in, so the requests made by signing in are left out of the
        // comparison.
        const int before = f.api.server.requestCount();
        // The current request is kept to compare identity later: a reload of the orders replaces
        // it, other pages must leave it as it is.
        const auto orders = OrdersStore::instance()->request();
        await(f.state->refreshCurrentDesktopPage());
        QStringList seen;
        const auto requests = f.api.server.requests();
        // Only expected paths are collected, each once, so repeated or unrelated requests do not
        // disturb the comparison.
        for (int i = before; i < requests.size(); ++i)
            if (!seen.contains(requests.at(i).path) && paths.contains(requests.at(i).path))
                seen << requests.at(i).path;
        QCOMPARE(seen, paths);
        // With no expected paths the list above is always empty, so the Messages case is proved by
        // the request count instead.
        if (page == 2)
            QCOMPARE(f.api.server.requestCount(), before);
        QCOMPARE(OrdersStore::instance()->request() != orders, page == 1);
    }

    void refreshButton_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("page");
        QTest::newRow("signed out, home") << false << 0;
        QTest::newRow("signed out, profile") << false << 1;
        QTest::newRow("signed in, home") << true << 0;
        QTest::newRow("signed in, orders") << true << 1;
        QTest::newRow("signed in, messages") << true << 2;
    }
    // Pressed through the button itself: its press re-renders the bar, which swaps the button's
    // own handler while that handler runs. Twice, so the restored handler is pressed as well.
    void refreshButton() {
        QFETCH(bool, signedIn);
        QFETCH(int, page);
        HomeFixture f;
        if (signedIn)
            f.signIn();
        f.api.server.on("GET", apitest::ApiFixture::api("/products"),
                        Reply::json(200, obj({{"success", true}, {"products", QVariantList{}}})));
        f.api.server.on("GET", apitest::ApiFixture::api("/orders"),
                        Reply::json(200, obj({{"success", true}, {"orders", QVariantList{}}})));
        f.show();
        f.state->currentPageIndex = page;
        // The page index was assigned directly, so the bar learns of it only through this signal.
        emit f.state->changed();
        for (int round = 0; round < 2; ++round) {
            // Looked up again in each round, so the click goes to the button that the last render
            // left in the window.
            auto* button = f.window->findChild<NuvexButton*>(QStringLiteral("desktopRefresh"));
            QVERIFY(button);
            // A click counts only while the button takes taps, so the test waits for that instead
            // of clicking into a busy button.
            QTRY_VERIFY(button->acceptsTap());
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            QCoreApplication::processEvents();
            // The lookup is repeated and checked for null on each poll, as the re-render may still
            // be under way. Waiting here also ends the round with a button ready for the second
            // press.
            QTRY_VERIFY(f.window->findChild<NuvexButton*>(QStringLiteral("desktopRefresh")) &&
                        f.window->findChild<NuvexButton*>(QStringLiteral("desktopRefresh"))->acceptsTap());
        }
    }

    // Signed out, the Profile page's refresh restarts the orders load, which needs no request.
    void refreshSignedOutProfile() {
        HomeFixture f;
        f.state->currentPageIndex = 1;
        // The store is a single instance shared by the tests, and refresh() leaves a request in
        // it, so this confirms that it starts empty here.
        QVERIFY(!OrdersStore::instance()->request());
        await(f.state->refreshCurrentDesktopPage());
        QVERIFY(OrdersStore::instance()->request());
        // Nothing signs in here, so the count covers the server's whole life and not just the
        // refresh.
        QCOMPARE(f.api.server.requestCount(), 0);
    }
};

// The test class with Q_OBJECT is defined in this .cpp, so the moc output has to be included at
// the end, after the class is complete.
QTEST_MAIN(TestHomeTabs)
#include "tst_home_tabs.moc"
