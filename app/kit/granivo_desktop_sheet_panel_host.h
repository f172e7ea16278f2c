#pragma once

#include <functional>

#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include "kit/granivo_desktop_sheet_stack.h"
#include "kit/kit_accessibility.h"
#include "toolkit/animation.h"

class QStackedLayout;
class QHBoxLayout;
class DesktopSheetContent;
class NuvexBottomSheetScope;
class DesktopSheetPlaceholder;

// One tab of the panel's strip: a stacked-pages icon, the title and, for dismissible sheets, a
// close mark. Enter or Space selects it, Delete closes it.
class DesktopSheetTabChip : public QWidget, public NuvexAccessibleControl {
    Q_OBJECT
public:
    static constexpr int animationMs = 180;

    DesktopSheetTabChip(bool dark, const QString& title, bool selected, std::function<void()> onTap,
                        std::function<void()> onClose, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    bool isSelected() const { return m_selected; }
    bool hasCloseMark() const { return bool(m_onClose); }
    bool isHovered() const { return m_hovered; }
    void setTitle(const QString& title);
    void setSelected(bool selected);
    void setActions(std::function<void()> onTap, std::function<void()> onClose);
    void setDark(bool dark);

    QColor targetFill() const;
    QColor foreground() const;
    QColor foreground(bool selected) const;
    // Whether the fill as drawn now is the selected chip's ink (a light title reads on it).
    bool fillIsInk() const;
    QFont titleFont() const;
    QString shownTitle() const;      // the title as drawn, ellipsised to its width
    QRect closeMarkRect() const;     // empty without a close mark
    QSize sizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::PageTab; }
    bool accessiblePressable() const override { return bool(m_onTap); }
    std::optional<bool> accessibleSelected() const override { return m_selected; }
    void accessiblePress() override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    qreal titleWidth() const;
    QSizeF naturalSize() const;
    void refresh(bool animated);

    bool m_dark;
    QString m_title;
    bool m_selected;
    std::function<void()> m_onTap;
    std::function<void()> m_onClose;
    bool m_hovered = false;
    bool m_pressed = false;
    bool m_pressOnClose = false;
    toolkit::AnimatedValue<QColor> m_fill;
    toolkit::AnimatedValue<qreal> m_width;
};

// The row of chips, in opening order, scrolling sideways when it is wider than the panel.
class DesktopSheetTabStrip : public QScrollArea {
    Q_OBJECT
public:
    explicit DesktopSheetTabStrip(bool dark, QWidget* parent = nullptr);
    ~DesktopSheetTabStrip() override;
    void setDark(bool dark);
    void sync(const QList<DesktopSheetTabEntryPtr>& entries, int selectedIndex);
    QList<DesktopSheetTabChip*> chips() const;
    DesktopSheetTabChip* chipAt(int index) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_dark;
    QWidget* m_row;
    QHBoxLayout* m_layout;
    QHash<QString, QPointer<DesktopSheetTabChip>> m_chips;
};

// The page of one tab: the sheet's content in its frame, as the only page of a page stack of its
// own, so pushes and pops inside the sheet stay inside the tab. Popping that page closes the tab.
class DesktopStackedSheetPage : public QWidget {
    Q_OBJECT
public:
    DesktopStackedSheetPage(DesktopSheetTabEntryPtr entry, bool dark, QWidget* parent = nullptr);

    const DesktopSheetTabEntryPtr& entry() const { return m_entry; }
    toolkit::PageStack* pageStack() const { return m_stack; }
    DesktopSheetContent* frame() const { return m_frame; }
    NuvexBottomSheetScope* scope() const { return m_scope; }
    qreal heightLimit() const;
    void setDark(bool dark);
    // Tab and Backtab cycle within the tab and the panel's tab chips: focus never wanders into the
    // workspace or into other tabs' content.
    bool focusNextPrevChild(bool next) override;

protected:
    void resizeEvent(QResizeEvent*) override;
    // The sheet's title is its tab's: a retitled sheet (new language, new record) renames its tab.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DesktopSheetTabEntryPtr m_entry;
    toolkit::PageStack* m_stack;
    NuvexBottomSheetScope* m_scope;
    DesktopSheetContent* m_frame;
};

// The right-hand panel of the home page. While it exists, sheets open as its tabs; when it goes,
// every open tab is closed with no result.
class GranivoDesktopSheetPanelHost : public QWidget {
    Q_OBJECT
public:
    explicit GranivoDesktopSheetPanelHost(bool dark, QWidget* parent = nullptr);
    ~GranivoDesktopSheetPanelHost() override;

    bool isDark() const { return m_dark; }
    // Redraws the strip and the tabs' frames for the new panel colour; the sheets stay as they are.
    void setDark(bool dark);
    DesktopSheetTabStrip* tabStrip() const { return m_strip; }
    DesktopSheetPlaceholder* placeholder() const { return m_placeholder; }
    DesktopStackedSheetPage* pageFor(const QString& entryId) const { return m_pages.value(entryId); }
    // The page on screen, or nullptr while the placeholder shows.
    DesktopStackedSheetPage* currentPage() const;

protected:
    // Tab on a tab chip goes round like Tab inside the tab on screen.
    bool focusNextPrevChild(bool next) override;

private:
    void sync();

    bool m_dark;
    QPointer<GranivoDesktopSheetStackController> m_controller;
    DesktopSheetTabStrip* m_strip;
    QStackedLayout* m_stackLayout;
    DesktopSheetPlaceholder* m_placeholder;
    QHash<QString, QPointer<DesktopStackedSheetPage>> m_pages;
};
