#pragma once

#include <functional>

#include <QList>
#include <QPointer>
#include <QWidget>

#include "home/my_home_page.h"
#include "kit/kit_accessibility.h"
#include "toolkit/animation.h"

class MyHomePageState;
class NuvexIconButton;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QTimer;

// One page tab: its page icon (or the split glyph while in the split), its label and, with two
// tabs or more, a close mark. A tap selects it; a double tap or a right click opens its actions;
// after a 500 ms press it can be dragged onto another tab, which starts the split view.
class DesktopTabChip : public QWidget, public NuvexAccessibleControl {
    Q_OBJECT
public:
    static constexpr int longPressMs = 500;
    static constexpr int animationMs = 180;
    static constexpr const char* mimeType = "application/x-granivo-desktop-tab";

    struct Params {
        int position = 0;
        int pageIndex = 0;
        QString label{};
        bool active = false;
        bool inSplit = false;
        bool closable = false;
        bool signedIn = true;   // chooses the page icons
    };
    struct Actions {
        std::function<void()> select{};
        std::function<void()> openActions{};
        std::function<void()> close{};
        std::function<void(int dragged)> dropped{};
    };

    DesktopTabChip(Params params, Actions actions, QWidget* parent = nullptr);
    const Params& params() const { return m_params; }
    bool isDropHovered() const { return m_dropHover; }
    bool isDragSource() const { return m_dragging; }
    QRectF closeRect() const;
    QColor targetBackground() const;
    QColor foreground() const;
    QSize sizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::PageTab; }
    bool accessiblePressable() const override { return bool(m_actions.select); }
    std::optional<bool> accessibleSelected() const override { return m_params.active; }
    void accessiblePress() override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragLeaveEvent(QDragLeaveEvent*) override;
    void dropEvent(QDropEvent*) override;

private:
    void refreshLook();
    void startDrag();
    QFont labelFont() const;

    Params m_params;
    Actions m_actions;
    bool m_hovered = false;
    bool m_pressed = false;
    bool m_dragArmed = false;
    bool m_dragging = false;
    bool m_dropHover = false;
    QTimer* m_longPress;
    toolkit::AnimatedValue<QColor> m_background;
};

// The bar above the workspace: the tabs in a sideways-scrolling strip, the "Split" badge while the
// split view shows, the refresh button and the add button.
class DesktopTabBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 52;

    explicit DesktopTabBar(MyHomePageState* state, QWidget* parent = nullptr);
    QList<DesktopTabChip*> chips() const { return m_chips; }
    NuvexIconButton* refreshButton() const { return m_refresh; }
    NuvexIconButton* addButton() const { return m_add; }
    QLabel* splitBadge() const { return m_badge; }
    bool isRefreshing() const { return m_refreshing; }
    void render();
    QSize sizeHint() const override;

private:
    QString renderKey() const;
    void rebuildChips();

    MyHomePageState* m_state;
    QScrollArea* m_scroll;
    QWidget* m_strip;
    QHBoxLayout* m_stripLayout;
    QList<DesktopTabChip*> m_chips;
    QLabel* m_badge;
    NuvexIconButton* m_refresh;
    NuvexIconButton* m_add;
    QString m_renderedFor;
    bool m_refreshing = false;
    std::function<void()> m_refreshAction;
};

// The divider between the split view's panes: a 12 wide strip with a rounded handle, dragged
// sideways to resize the panes.
class DesktopSplitDivider : public QWidget {
    Q_OBJECT
public:
    static constexpr int dividerWidth = 12;
    explicit DesktopSplitDivider(std::function<void(double dx)> onDrag, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {dividerWidth, 72}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    std::function<void(double)> m_onDrag;
    std::optional<double> m_lastX;
};

// Two pages side by side: the page of the left tab, the divider, the page of the right tab. The
// pages are built by the workspace's page factory and built again when a pane's page changes.
class DesktopSplitView : public QWidget {
    Q_OBJECT
public:
    using PageFactory = std::function<QWidget*(int pageIndex, QWidget* parent)>;
    DesktopSplitView(MyHomePageState* state, PageFactory factory, QWidget* parent = nullptr);
    QWidget* leftPane() const { return m_left; }
    QWidget* rightPane() const { return m_right; }
    DesktopSplitDivider* divider() const { return m_divider; }
    // The width of the left pane for a view `width` wide at `ratio`.
    static int leftWidthFor(int width, double ratio);
    // Builds the panes again when their pages or the build key changed, else redraws a pane
    // whose page shows one of the changed kinds; lays them out.
    void render(const QString& buildKey, MyHomePageState::ChangeKinds kinds = MyHomePageState::Change::All);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void layoutPanes();

    MyHomePageState* m_state;
    PageFactory m_factory;
    QPointer<QWidget> m_left;
    QPointer<QWidget> m_right;
    DesktopSplitDivider* m_divider;
    QString m_builtFor;
};
