// The workspace's page tabs and split view: which tabs exist, which one is active, the two panes
// of the split, the tab action sheet and the refresh of the page on screen.

#include "home/my_home_page.h"

#include <QDebug>
#include <QVBoxLayout>

#include "home/desktop_workspace.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_list_tile.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "sheet_openers.h"

// The index is clamped before it is read, so a stale or out-of-range one still gets a label.
// Signed out there are just two labels: page 0 is home and each other page reads as the profile.
QString MyHomePageState::getDesktopTabLabel(int pageIndex) const {
    const AppLocalizations& l10n = AppLocalizations::of(m_page);
    const int page = clampPageIndex(pageIndex);
    if (!session->isLoggedIn)
        return page == 0 ? l10n.t(QStringLiteral("home")) : l10n.profile();
    switch (page) {
    case 0:
        return l10n.home();
    case 1:
        return l10n.orders();
    case 2:
        return l10n.t(QStringLiteral("messages"));
    case 3:
        return l10n.t(QStringLiteral("favorites"));
    default:
        return l10n.account();
    }
}

// Tabs hold page indexes, and two tabs may hold the same page. A position outside the list falls
// back to the page now shown, so callers always get a clamped page.
int MyHomePageState::desktopTabPage(int position) const {
    if (position < 0 || position >= desktopTabs.size())
        return clampPageIndex(currentPageIndex);
    return clampPageIndex(desktopTabs.at(position));
}

// The new tab copies the active tab's page and goes to the end: pages [0, 3] with tab 1 active
// become [0, 3, 3] with tab 2 active. If the active index is out of range, the current page is
// copied instead.
void MyHomePageState::addDesktopTab() {
    const int source = (activeTabIndex >= 0 && activeTabIndex < desktopTabs.size()) ? desktopTabs.at(activeTabIndex)
                                                                                     : currentPageIndex;
    desktopTabs.append(clampPageIndex(source));
    activeTabIndex = int(desktopTabs.size()) - 1;
    emit changed(Change::Shell);
}

// The active tab, the current page and the sidebar entry have to agree, so all three are set
// before the one signal goes out. An out-of-range position changes nothing.
void MyHomePageState::selectDesktopTab(int position) {
    if (position < 0 || position >= desktopTabs.size())
        return;
    const int page = desktopTabPage(position);
    activeTabIndex = position;
    currentPageIndex = page;
    sidebarIndex = page;
    emit changed(Change::Shell);
}

// The last remaining tab cannot be closed, so the list never becomes empty here.
void MyHomePageState::closeDesktopTab(int position) {
    if (desktopTabs.size() < 2 || position < 0 || position >= desktopTabs.size())
        return;
    desktopTabs.removeAt(position);
    // Closing the last tab in the row while it is active leaves the index one past the end: with
    // three tabs and tab 2 active, closing tab 2 makes tab 1 active.
    if (activeTabIndex > int(desktopTabs.size()) - 1)
        activeTabIndex = int(desktopTabs.size()) - 1;
    // The split keeps positions, not pages, so a removal has to be carried into it. Closing a tab
    // that fills a pane ends the split. Otherwise panes to its right move down by one: panes 0 and
    // 2 become 0 and 1 when tab 1 closes.
    if (isSplitView) {
        if (position == splitPrimaryTab || position == splitSecondaryTab) {
            isSplitView = false;
        } else {
            if (splitPrimaryTab > position)
                --splitPrimaryTab;
            if (splitSecondaryTab > position)
                --splitSecondaryTab;
        }
    }
    // Read only after the removal and the index correction, as positions mean something else
    // before them.
    const int page = desktopTabPage(activeTabIndex);
    currentPageIndex = page;
    sidebarIndex = page;
    emit changed(Change::Shell);
}

// Gives the lowest position that differs from the given one, or nothing when no other tab exists.
// Both ways of starting a split use it to find a partner.
std::optional<int> MyHomePageState::firstOtherDesktopTabIndex(int position) const {
    for (int i = 0; i < desktopTabs.size(); ++i)
        if (i != position)
            return i;
    return std::nullopt;
}

// The target takes the primary pane; the dragged tab takes the secondary one and becomes active.
void MyHomePageState::startDesktopSplit(int dragged, int target) {
    if (target < 0 || target >= desktopTabs.size() || dragged < 0 || dragged >= desktopTabs.size())
        return;
    // A tab dropped on itself needs a partner. With three tabs, dropping tab 1 on itself pairs it
    // with tab 0, giving primary 1 and secondary 0; with a single tab nothing happens.
    if (dragged == target) {
        const std::optional<int> other = firstOtherDesktopTabIndex(target);
        if (!other)
            return;
        dragged = *other;
    }
    isSplitView = true;
    splitPrimaryTab = target;
    splitSecondaryTab = dragged;
    activeTabIndex = dragged;
    splitRatio = 0.5;
    emit changed(Change::Shell);
}

// Fills the other pane with the first other tab: position 2 with left false gives primary 0 and
// secondary 2. Unlike a drag, this leaves the active tab as it was.
void MyHomePageState::splitDesktopTab(int position, bool left) {
    const std::optional<int> other = firstOtherDesktopTabIndex(position);
    if (!other) {
        if (mounted())
            TopNotification::info(m_page, AppLocalizations::of(m_page).t(QStringLiteral("split_screen_needs_two_tabs")));
        return;
    }
    isSplitView = true;
    splitPrimaryTab = left ? position : *other;
    splitSecondaryTab = left ? *other : position;
    splitRatio = 0.5;
    emit changed(Change::Shell);
}

void MyHomePageState::exitDesktopSplit() {
    if (!isSplitView)
        return;
    isSplitView = false;
    emit changed(Change::Shell);
}

// The flag alone is not enough, since the pane positions may no longer fit the tab list. Both are
// checked against its present size.
bool MyHomePageState::hasValidDesktopSplit() const {
    const auto valid = [this](int p) { return p >= 0 && p < desktopTabs.size(); };
    return isSplitView && valid(splitPrimaryTab) && valid(splitSecondaryTab);
}

// A drag distance becomes a share of the width: from 0.5, 100 across a width of 1000 gives 0.6,
// then held between the two limits. A width of zero or less is refused because it is the divisor.
void MyHomePageState::dragDesktopSplitDivider(double dx, double width) {
    if (width <= 0)
        return;
    splitRatio = std::clamp(splitRatio + dx / width, minSplitRatio, maxSplitRatio);
    emit changed(Change::Shell);
}

void MyHomePageState::showDesktopTabActions(int position) {
    if (!mounted() || position < 0 || position >= desktopTabs.size())
        return;
    const AppLocalizations& l10n = AppLocalizations::of(m_page);
    const int page = desktopTabPage(position);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("desktopTabActions"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(2);
    // A row can be tapped after the page state or the sheet has gone, so the callbacks hold both
    // through guarded pointers.
    QPointer<MyHomePageState> self(this);
    QPointer<QWidget> sheet(content);
    // Each row closes the action sheet first; the home page stays.
    const auto closeThen = [self, sheet](std::function<void()> action) {
        // The state is checked here, after the sheet is hidden, which is why the row actions below
        // use self without a check of their own.
        return [self, sheet, action = std::move(action)] {
            if (sheet)
                NuvexBottomSheet::hide(sheet);
            if (self)
                action();
        };
    };
    // Adding a row to the layout makes the content widget its parent, so the rows live and die
    // with the sheet.
    auto addRow = [&](const QString& objectName, NuvexListTile* row) {
        row->setObjectName(objectName);
        column->addWidget(row);
    };
    addRow(QStringLiteral("openTab"),
           NuvexListTile::navigation(toolkit::Glyph::ChevronRight, closeThen([self, position, page] {
               // The list may have shrunk while the sheet was open. This check must come before
               // the indexed write below, as selectDesktopTab checks the position only afterwards.
               if (position >= self->desktopTabs.size())
                   return;
               self->desktopTabs[position] = page;
               self->selectDesktopTab(position);
           }), l10n.openTab()));
    addRow(QStringLiteral("splitLeft"),
           new NuvexListTile({.title = l10n.splitLeft(),
                              .leading = new NuvexIcon(toolkit::Glyph::Sidebar, 20),
                              .onTap = closeThen([self, position] { self->splitDesktopTab(position, true); })}));
    addRow(QStringLiteral("splitRight"),
           new NuvexListTile({.title = l10n.splitRight(),
                              .leading = new NuvexIcon(toolkit::Glyph::Sidebar, 20),
                              .onTap = closeThen([self, position] { self->splitDesktopTab(position, false); })}));
    if (isSplitView)
        addRow(QStringLiteral("exitSplit"),
               new NuvexListTile({.title = l10n.exitSplitScreen(),
                                  .leading = new NuvexIcon(toolkit::Glyph::Close, 20),
                                  .onTap = closeThen([self] { self->exitDesktopSplit(); })}));
    // Mirrors the rule in closeDesktopTab, which tests it again at the tap because the count can
    // change in between.
    if (desktopTabs.size() >= 2)
        addRow(QStringLiteral("closeTab"),
               new NuvexListTile({.title = l10n.closeTab(),
                                  .leading = new NuvexIcon(toolkit::Glyph::Close, 20),
                                  .onTap = closeThen([self, position] { self->closeDesktopTab(position); })}));
    column->addStretch(1);
    NuvexBottomSheet::show(content, m_page, {.maxHeight = 340.0});
}

// The state can be destroyed during an await, so code that runs after one goes through the guarded
// pointer.
QCoro::Task<void> MyHomePageState::refreshCurrentDesktopPage() {
    QPointer<MyHomePageState> self(this);
    switch (clampPageIndex(currentPageIndex)) {
    case 0:
        co_await refreshHomePage();
        break;
    case 1:
        // Signed out this is the Profile page; the orders load restarts all the same.
        co_await ordersPage->refreshOrders();
        break;
    // If the workspace or its Messages page is not there, nothing is reloaded, but the change is
    // still announced.
    case 2:
        // The conversations list of the Messages page loads again.
        if (DesktopWorkspace* workspace = page() ? page()->workspace() : nullptr)
            if (auto* messages = qobject_cast<MessagesPage*>(workspace->builtPage(2)))
                co_await SheetOpeners::standard().reloadMessages(messages->content());
        if (self)
            emit self->changed(Change::Shell);
        break;
    // The two loads run one after the other; the second starts only if the state outlived the
    // first.
    case 3:
        co_await loadFavoritesFromServer();
        if (self)
            co_await self->loadFollowedUsersFromServer();
        break;
    default:
        if (m_signInFlow)
            co_await m_signInFlow->loadRealData();
        break;
    }
}
