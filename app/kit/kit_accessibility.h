#pragma once

#include <QAccessible>
#include <functional>
#include <optional>

// Screen readers (AT-SPI) see the kit's custom-drawn controls as real controls: buttons, check
// boxes, list items and page tabs with their states and a press action, instead of anonymous
// fillers. Every toolkit::InteractiveWidget is covered (the kit's classes get their own roles);
// another custom control derives from NuvexAccessibleControl as well.
class NuvexAccessibleControl {
public:
    virtual ~NuvexAccessibleControl() = default;
    virtual QAccessible::Role accessibleRole() const = 0;
    // Whether a press does something now; a control that cannot be pressed reads as disabled.
    virtual bool accessiblePressable() const = 0;
    // Check boxes and switches: on or off.
    virtual std::optional<bool> accessibleChecked() const { return std::nullopt; }
    // Page tabs: whether this is the shown one.
    virtual std::optional<bool> accessibleSelected() const { return std::nullopt; }
    // What the control is set to now ("Light" for a theme row); empty when it holds no value.
    virtual QString accessibleValue() const { return {}; }
    // Runs the control's action the way Enter or Space does.
    virtual void accessiblePress() = 0;
};

namespace NuvexAccessibility {
// Registers the interfaces with Qt's accessibility (done when the kit loads; safe to repeat).
void install();
// Tells listening screen readers that a control's checked or selected state changed.
void notifyStateChanged(QObject* control, bool checked, bool selected);

// For controls of the screens that need no class of their own (all read afresh at every question):
// the role a control plays (a picker option is a radio button, a heart a toggle button) ...
void setRole(QWidget* control, QAccessible::Role role);
// ... whether it is on: a checked option, a pressed toggle ...
void setChecked(QWidget* control, bool checked);
// ... and the value it shows ("Light" for the theme row).
void setValue(QWidget* control, const QString& value);
// A page's or sheet's title: read as a heading. It carries no level: Qt 6.4's AT-SPI bridge answers
// every object's GetAttributes (where readers look for "level") with an empty set and offers no
// interface to fill it; the description is read as prose, not as a level.
void markHeading(QWidget* title);
// A title that paints its text itself: `text` says what it shows now.
void markHeading(QWidget* title, std::function<QString()> text);
bool isHeading(const QWidget* widget);
// Tells listening screen readers to read a banner that has just come up.
void announce(QWidget* banner);
// Sees every announcement, as a screen reader would (tests; none by default).
using AnnouncementObserver = void (*)(QAccessibleEvent* event);
void setAnnouncementObserverForTesting(AnnouncementObserver observer);
} // namespace NuvexAccessibility
