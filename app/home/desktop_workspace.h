#pragma once

#include "kit/kit_accessibility.h"
#include <functional>
#include <optional>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "home/my_home_page.h"
#include "toolkit/animation.h"
#include "toolkit/glyph.h"

class QStackedWidget;
class QLabel;
class NuvexButton;
class AccountPage;
class DesktopTabBar;
class DesktopSplitView;

// The sidebar's pictures, drawn as outline (unselected) or filled (selected) glyphs.
enum class SidebarIcon { House, Document, ChatBubble, Heart, Person };
void paintSidebarIcon(QPainter& p, const QRectF& box, SidebarIcon icon, bool filled, const QColor& color);
// The icon set's glyph for a sidebar picture; none for the house and the document, which the set
// has only filled, so both keep their own drawing.
std::optional<toolkit::Glyph> sidebarGlyph(SidebarIcon icon, bool filled);

// The program's mark and word-mark, drawn for the light or the dark theme.
void paintGranivoMark(QPainter& p, const QRectF& box, bool dark);
void paintGranivoWordMark(QPainter& p, const QPointF& centre, qreal height, bool dark);

// One sidebar entry: selected, its filled icon on a rounded field; otherwise the outline icon.
// The label shows as its tooltip.
class SidebarItem : public QWidget, public NuvexAccessibleControl {
    Q_OBJECT
public:
    static constexpr int iconSize = 22;
    static constexpr int animationMs = 200;
    static constexpr int tooltipDelayMs = 400;

    SidebarItem(int pageIndex, SidebarIcon icon, const QString& label, QWidget* parent = nullptr);
    int pageIndex() const { return m_pageIndex; }
    SidebarIcon icon() const { return m_icon; }
    QString label() const { return m_label; }
    bool isSelected() const { return m_selected; }
    bool isHovered() const { return m_hovered; }
    void setSelected(bool selected);
    QSize sizeHint() const override { return {48, 48}; }

    QAccessible::Role accessibleRole() const override { return QAccessible::PageTab; }
    bool accessiblePressable() const override { return true; }
    std::optional<bool> accessibleSelected() const override { return m_selected; }
    void accessiblePress() override { emit tapped(m_pageIndex); }

signals:
    void tapped(int pageIndex);

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    int m_pageIndex;
    SidebarIcon m_icon;
    QString m_label;
    bool m_selected = false;
    bool m_hovered = false;
    bool m_pressed = false;
    toolkit::AnimatedValue<qreal> m_selection;
    class QTimer* m_tipTimer = nullptr;
};

// The sidebar: the logo, then one entry per page of the current sign-in state.
class DesktopSidebar : public QWidget {
    Q_OBJECT
public:
    explicit DesktopSidebar(MyHomePageState* state, QWidget* parent = nullptr);
    QList<SidebarItem*> items() const { return m_items; }
    void render();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QString sidebarKey() const;
    void rebuildItems();
    void layoutItems();

    MyHomePageState* m_state;
    QList<SidebarItem*> m_items;
    QString m_builtFor;   // sign-in state and interface language the items were built for
};

// The Messages page: the conversations list when signed in, otherwise the sign-in hint. The list
// keeps its own loading; the page is built again only when the sign-in state, theme or language
// changes.
class MessagesPage : public QWidget {
    Q_OBJECT
public:
    explicit MessagesPage(MyHomePageState* state, QWidget* parent = nullptr);
    QWidget* content() const { return m_content; }

private:
    QWidget* m_content = nullptr;
};

// A page whose screen comes with later work (Orders, Favourites): its title and a short note.
class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    PlaceholderPage(MyHomePageState* state, QString title, std::function<QString()> note, QWidget* parent = nullptr);
    void render();

private:
    MyHomePageState* m_state;
    std::function<QString()> m_note;
    QLabel* m_noteLabel;
};

// The sidebar and the workspace with its page view. The page view holds the pages of the
// current sign-in state in index order and follows the state's current page without animation.
// A page is built the first time it is shown; a change of the home state redraws the pages on
// screen that show what changed, and a page off screen is redrawn when it is next shown.
class DesktopWorkspace : public QWidget {
    Q_OBJECT
public:
    static constexpr int sidebarWidth = 72;
    static constexpr int maxWorkspaceWidth = 1380;
    using ChangeKinds = MyHomePageState::ChangeKinds;
    enum class PageKind { Home, Orders, Messages, Favourites, Account };

    explicit DesktopWorkspace(MyHomePageState* state, QWidget* parent = nullptr);
    DesktopSidebar* sidebar() const { return m_sidebar; }
    QStackedWidget* pageView() const { return m_pages; }
    QWidget* currentPage() const;
    int pageCount() const;
    // The page an index stands for in the current sign-in state (indices are clamped).
    QString pageNameFor(int index) const;
    // A new page for an index of the current sign-in state (clamped), under parent.
    QWidget* buildDesktopPageByIndex(int index, QWidget* parent);
    // Redraws a page built by buildDesktopPageByIndex from the state.
    static void renderPage(QWidget* page);
    // What a page shows of the home state: a change of another kind leaves it as it is.
    static ChangeKinds kindsShownBy(PageKind kind);
    static ChangeKinds kindsShownBy(const QWidget* page);
    PageKind pageKindFor(int index) const;
    // The page at an index of the page view once it has been built, else null.
    QWidget* builtPage(int index) const;
    DesktopTabBar* tabBar() const { return m_tabBar; }
    DesktopSplitView* splitView() const { return m_split; }
    void render(ChangeKinds kinds = MyHomePageState::Change::All);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent* event) override;

private:
    // Drops the built pages and leaves an empty slot per page of the sign-in state; keepHome
    // keeps the Home page, which follows the sign-in state by redrawing.
    void resetPages(bool keepHome);
    // Builds the page at index if its slot is still empty; true when it was built now.
    bool ensurePage(int index);
    void restoreScroll(QWidget* page, int offset);
    void renderNow(ChangeKinds kinds);
    QString homeSessionKey() const;
    void layoutParts();
    QString buildKey() const;

    MyHomePageState* m_state;
    DesktopSidebar* m_sidebar;
    QWidget* m_area;
    QStackedWidget* m_pages;
    DesktopTabBar* m_tabBar = nullptr;
    DesktopSplitView* m_split = nullptr;
    QString m_builtFor;
    std::optional<bool> m_builtSignedIn;
    // What changed, per built page, while the page was off screen.
    QHash<QWidget*, ChangeKinds> m_stale;
    // Where each page was scrolled when the pages were built again (a new theme, language or
    // text size): the new page opens there, not at the top.
    QHash<int, int> m_keptScroll;
    bool m_syncing = false;
    bool m_rendering = false;
    ChangeKinds m_pendingKinds;
    bool m_drawnHidden = false;
    QString m_homeSessionSeen;   // the session as the Home page last drew it
};

// The intro: a layer over the window with the word-mark, faded and scaled by the state.
class HomeIntroLayer : public QWidget {
    Q_OBJECT
public:
    explicit HomeIntroLayer(MyHomePageState* state, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    MyHomePageState* m_state;
};
