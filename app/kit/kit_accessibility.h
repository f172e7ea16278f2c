#pragma once

#include <QAccessible>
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
    // Runs the control's action the way Enter or Space does.
    virtual void accessiblePress() = 0;
};

namespace NuvexAccessibility {
// Registers the interfaces with Qt's accessibility (done when the kit loads; safe to repeat).
void install();
// Tells listening screen readers that a control's checked or selected state changed.
void notifyStateChanged(QObject* control, bool checked, bool selected);
} // namespace NuvexAccessibility
