#pragma once

#include <QList>

class QWidget;

// The keyboard's way through a window, the way GNOME and KDE applications go:
// - Tab and Shift+Tab follow the reading order of what is on screen: each container's children
//   top to bottom, and left to right within a line, whatever order they were built in; the
//   control reached is scrolled into view;
// - F6 and Shift+F6 move between the window's regions (sidebar, page, tab bar, sheet panel), back
//   to the control last focused in each;
// - a sheet in front of the page (over a barrier) keeps Tab inside it;
// - a closed sheet gives focus back to the control that opened it.
namespace NuvexFocus {

enum class Region { Sidebar = 0, Page = 1, TabBar = 2, SheetPanel = 3 };

// Installs the window-wide keys (done when the kit loads; safe to repeat).
void install();

void setRegion(QWidget* widget, Region region);
// A sheet over a barrier: Tab stays inside it while it shows.
void setModal(QWidget* widget);
// Marks a sheet's frame and remembers the control focused now as its opener.
void beginSheet(QWidget* sheet);
// The sheet is going: focus goes back to its opener (or, gone, to the opener's own sheet's
// opener, else to the page) unless another sheet has taken it meanwhile.
void endSheet(QWidget* sheet);

// The control last focused inside the sheet, when it can take the focus again now (a sheet shown
// again after the one it opened has closed gives it back).
QWidget* lastFocusIn(QWidget* sheet);

// The control a sheet's focus lands on when it opens (its main action), instead of the first
// control in reading order.
void setFirstFocus(QWidget* control);
// Where a sheet that opens puts the focus: its marked control when it can take the focus, else
// the first Tab stop of the content in reading order; null when it has none.
QWidget* firstFocusIn(QWidget* content);

// Whether Tab may stop on the widget now.
bool isTabStop(const QWidget* widget);
// The Tab stops below root (root included) in reading order.
QList<QWidget*> readingOrder(QWidget* root);
// Scrolls every scroll area that holds the widget so that it shows.
void scrollIntoView(QWidget* widget);

} // namespace NuvexFocus
