#include "kit/kit_accessibility.h"

#include "kit/nuvex_button.h"
#include "kit/nuvex_card.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_switch.h"
#include "toolkit/interactive_widget.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>

namespace {

// What a control says of itself, read afresh at every question: the control changes while shown.
struct Facts {
    QAccessible::Role role = QAccessible::Button;
    bool pressable = false;
    std::optional<bool> checked;
    std::optional<bool> selected;
    bool busy = false;
};

Facts factsOf(QObject* object)
{
    Facts f;
    if (auto* control = dynamic_cast<NuvexAccessibleControl*>(object)) {
        f.role = control->accessibleRole();
        f.pressable = control->accessiblePressable();
        f.checked = control->accessibleChecked();
        f.selected = control->accessibleSelected();
        return f;
    }
    auto* w = qobject_cast<toolkit::InteractiveWidget*>(object);
    if (!w) return f;
    f.pressable = w->acceptsTap();
    if (auto* s = qobject_cast<NuvexSwitch*>(w)) {
        f.role = QAccessible::CheckBox;
        f.checked = s->value();
    } else if (qobject_cast<HoverableTile*>(w) || qobject_cast<TappableCard*>(w)) {
        f.role = QAccessible::ListItem;
    } else if (auto* tap = qobject_cast<NuvexTap*>(w)) {
        f.role = tap->callbacks().onTap ? QAccessible::Button : QAccessible::Grouping;
    } else if (auto* b = qobject_cast<NuvexButton*>(w)) {
        f.busy = b->params().isLoading;
    }
    return f;
}

// The press of a screen reader is the keyboard's: Space down and up on the control.
void press(QWidget* w)
{
    if (auto* control = dynamic_cast<NuvexAccessibleControl*>(w)) {
        control->accessiblePress();
        return;
    }
    QPointer<QWidget> target(w);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(w, &down);
    if (!target) return;
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(w, &up);
}

class ControlAccessible : public QAccessibleWidget {
public:
    explicit ControlAccessible(QWidget* w) : QAccessibleWidget(w, factsOf(w).role) {}

    QAccessible::Role role() const override { return factsOf(object()).role; }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const Facts f = factsOf(object());
        if (!f.pressable) s.disabled = true;
        if (f.checked) {
            s.checkable = true;
            s.checked = *f.checked;
        }
        if (f.selected) {
            s.selectable = true;
            s.selected = *f.selected;
        }
        s.busy = f.busy;
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        const Facts f = factsOf(object());
        if (f.pressable && f.role != QAccessible::Grouping) {
            names << pressAction();
            if (f.checked) names << toggleAction();
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        if (name == pressAction() || name == toggleAction()) {
            // The press runs after the request has returned: its action may close the screen
            // that holds the control, and with it this interface.
            QPointer<QWidget> target = widget();
            QMetaObject::invokeMethod(
                target.data(),
                [target] {
                    if (target && factsOf(target.data()).pressable) press(target.data());
                },
                Qt::QueuedConnection);
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* controlFactory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType()) return nullptr;
    if (!dynamic_cast<NuvexAccessibleControl*>(object) && !qobject_cast<toolkit::InteractiveWidget*>(object))
        return nullptr;
    return new ControlAccessible(static_cast<QWidget*>(object));
}

// Loading the kit registers the interfaces, before any control can be asked about.
[[maybe_unused]] const bool kInstalled = [] {
    NuvexAccessibility::install();
    return true;
}();

} // namespace

namespace NuvexAccessibility {

void install()
{
    static const bool once = [] {
        QAccessible::installFactory(controlFactory);
        return true;
    }();
    Q_UNUSED(once);
}

void notifyStateChanged(QObject* control, bool checked, bool selected)
{
    if (!control || !QAccessible::isActive()) return;
    QAccessible::State changed;
    changed.checked = checked;
    changed.selected = selected;
    QAccessibleStateChangeEvent event(control, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace NuvexAccessibility
